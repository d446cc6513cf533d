// The ui module: the modern menus. The menu object and its chrome, every page and overlay (options,
// mods, store, games, first-run setup, pause, results, transitions, loading) and the race screens
// the hosts show through `race_menu_calls`; the menu host that presents full screens and layers;
// and the back ends that draw the recorded canvas: SDL GPU (`ui_gpu`), SDL geometry
// (`ui_geometry*`, with `ui_render_layer` over SDL 3.2's texture repeat) and the GL ES glyph pass
// (`ui_gles_font`). A frame a back end cannot draw is drawn in software. Main thread only.
//
// The modern menu host: embedded in its owner, zero-filled, set up lazily on the first
// presentation. It owns the menu object, sizes a canvas for the renderer's output and chooses a
// back end for the renderer: the SDL GPU back end on a renderer with a GPU device, else the
// geometry back end, else none. With a back end the screen is recorded into a draw list, drawn
// into a UI target and composed over an optional backdrop; a frame the back end cannot draw is
// drawn in software instead (the reason printed once). Without one every frame is drawn in
// software. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_render.h>

#include "ui/modern_menu.h"
#include "ui/modern_menu_core.h"

struct ui_gpu;
struct ui_geometry;
struct ui_draw_list;
struct orvane_menu_driver_model;

struct modern_menu_host {
    modern_menu* menu;            // owned, created at the first need
    SDL_Texture* canvas_texture;  // streaming ARGB8888 receiving the CPU canvas
    int32_t texture_width, texture_height;
    uint32_t* canvas_pixels;     // the CPU canvas (owned, grows)
    size_t canvas_capacity;      // in pixels
    uint8_t canvas_holds_frame;  // the CPU pixels equal the last presented frame
    int32_t canvas_width, canvas_height;
    int32_t forced_width, forced_height;  // a fixed canvas size; 0 follows the output
    uint8_t gamepad_glyphs;
    SDL_Renderer* last_renderer;
    uint8_t last_frame_had_backdrop;
    ui_gpu* gpu;              // owned, may be absent
    SDL_Texture* ui_target;   // ARGB8888 render target the back end draws into
    ui_draw_list* draw_list;  // owned, exists only with a back end
    ui_geometry* geometry;    // owned, may be absent
    SDL_Renderer* backend_renderer;
    SDL_Texture* composed_texture;  // backdrop plus UI
    int32_t ui_texture_width, ui_texture_height;
    SDL_Texture* backdrop_texture;  // borrowed for one presentation, drawn beneath the UI
    float backdrop_rect[4];         // x, y, width, height in canvas pixels
    uint8_t cpu_forced;             // draw this frame in software
    uint8_t present_off;            // compose but do not show
    uint8_t fallback_off;           // a failed back-end frame fails instead of falling back
    uint8_t last_frame_composed;
    uint8_t backend_ready;  // the back-end choice was made for the back-end renderer
    uint8_t compositor_logged, fallback_logged;
    // The race screens' frozen race frame, results reveal and captures.
    uint32_t* frozen_pixels;  // owned, grows
    size_t frozen_capacity;   // in pixels
    int32_t pause_frozen_width, pause_frozen_height;
    int32_t results_frozen_width, results_frozen_height;
    uint8_t results_frozen;
    uint32_t results_start_tick;
    const char* capture_name;  // compared as a pointer
    uint32_t capture_start_tick;
    uint32_t pause_frames;
    uint32_t* card_pixels;  // owned, grows: the results drawn under the reveal card
    size_t card_capacity;
    SDL_Texture* race_texture;  // the frozen frame for a back end
    int32_t race_texture_width, race_texture_height;
    SDL_Texture* card_texture;
    int32_t card_texture_width, card_texture_height;
};

// Draws UI onto the canvas and may store a texture to be drawn beneath it; non-zero on success.
using modern_menu_layer_fn = int (*)(modern_menu* menu, ui_canvas* canvas, SDL_Renderer* renderer,
                                     SDL_Texture** backdrop, void* context);
// Draws a whole screen onto the canvas; non-zero on success.
using modern_menu_canvas_fn = int (*)(modern_menu* menu, ui_canvas* canvas, void* context);

constexpr int64_t MODERN_MENU_HOST_SOFTWARE_PIXELS = 3686400;
constexpr int64_t MODERN_MENU_HOST_BACKEND_PIXELS = 16777216;

// The canvas size for an output: at least 320 x 200 (the other side grows in proportion,
// rounded up), then shrunk by 3/4 steps while above 16384 on a side or the pixel budget.
// 0 for a non-positive output.
int modern_menu_host_canvas_size(int32_t output_width, int32_t output_height, int32_t* width, int32_t* height,
                                 int64_t budget = MODERN_MENU_HOST_SOFTWARE_PIXELS);

// The presentations: 1 when the frame was presented, else 0 (also for a null host, renderer,
// frame, view or callback).
int modern_menu_host_present(modern_menu_host* host, SDL_Renderer* renderer, const modern_menu_frame* frame);
int modern_menu_host_present_setup(modern_menu_host* host, SDL_Renderer* renderer, const modern_menu_setup_view* view);
int modern_menu_host_present_canvas(modern_menu_host* host, SDL_Renderer* renderer, modern_menu_canvas_fn draw,
                                    void* context);
int modern_menu_host_present_layer(modern_menu_host* host, SDL_Renderer* renderer, modern_menu_layer_fn draw,
                                   void* context);

// Creates the menu when absent, chooses the back end for the renderer and sizes the canvas, as
// every presentation does first; 0 on failure or for a null host or renderer.
int modern_menu_host_size(modern_menu_host* host, SDL_Renderer* renderer);

// Keys switch the hints to key glyphs, gamepad buttons and axes beyond 16000 to gamepad glyphs;
// a reset render device or lost render targets drop the back ends and every texture, so the next
// presentation chooses again (the menu and CPU pixels stay). Null host or event: nothing.
void modern_menu_host_event(modern_menu_host* host, const SDL_Event* event);

// Writes the last presented frame as a binary PPM; 0 for a null host or path, a host that never
// presented, or a failed read-back or write.
int modern_menu_host_write_ppm(modern_menu_host* host, const char* path);
// Writes the last presented frame as the named screen capture (when TOVA_SCREEN_DIR is set);
// 1 when written or nothing was to be done.
int modern_menu_host_capture(modern_menu_host* host, const char* name);

// Content (mods) changed: cached images are forgotten.
void modern_menu_host_content_changed(modern_menu_host* host);
// The menu's driver model preview, creating the menu first; null on failure or for a null host.
orvane_menu_driver_model* modern_menu_host_driver_model(modern_menu_host* host);

// ---- Race screens over the frozen race frame ----

struct orvane_software_frame;
struct orvane_pause_menu;

// fit_scaling 0 magnifies the race by whole numbers. Each returns 1 when presented (or the named
// capture's result where one is due), 0 on a refusal or failure.
int modern_menu_host_present_pause(modern_menu_host* host, SDL_Renderer* renderer, const orvane_software_frame* frame,
                                   int fit_scaling, const orvane_pause_menu* pause, const char* subtitle,
                                   const char* capture_name);
// The next pause freezes a new frame. Null is accepted.
void modern_menu_host_pause_closed(modern_menu_host* host);
int modern_menu_host_present_results(modern_menu_host* host, SDL_Renderer* renderer,
                                     const orvane_software_frame* frame, int fit_scaling,
                                     const modern_menu_results_view* view, const char* capture_name);
// Null is accepted.
void modern_menu_host_results_closed(modern_menu_host* host);
// frame may be null: the view's own image (or none) is used.
int modern_menu_host_present_transition(modern_menu_host* host, SDL_Renderer* renderer,
                                        const orvane_software_frame* frame, int fit_scaling,
                                        const modern_menu_transition_view* view, const char* capture_name);

// Frees everything and zero-fills the record; null is accepted.
void modern_menu_host_close(modern_menu_host* host);
// The live GPU objects of the host's UI back end beyond the textures of its image cache (which
// fills up to its bound as new pictures appear), and in `cached` the number of those; 0 without
// a back end.
uint64_t modern_menu_host_backend_objects(const modern_menu_host* host, uint64_t* cached);
