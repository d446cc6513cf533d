// The start-up window and its loading screen. From the first moment of a start the player sees
// a window: it is created before the pack is read, shows the loading screen while a background
// job runs, and is finally handed to the game shell, which adopts it instead of making its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include <SDL3/SDL_render.h>
#include <SDL3/SDL_video.h>

#include "platform/load_job.h"
#include "platform/pack_cache.h"
#include "ui/modern_menu.h"

// The drawing state of one loading screen, owned by whoever draws; zero-initialised.
struct orvane_loading_screen {
    modern_menu* menu;
    SDL_Texture* texture;        // canvas-sized streaming ARGB8888, linear scaling, no blending
    uint32_t* static_pixels;     // the last full drawing of the static layer
    uint32_t* presented_pixels;  // static plus live layer, uploaded to the texture
    int32_t width, height;       // canvas size
    uint32_t last_cancel_state;
    uint8_t last_cancellable;
    uint8_t last_gamepad;
    const char* last_title;  // compared by pointer: a new title text means a full redraw
    const char* last_error;  // the same for the error text
    uint32_t frames_drawn;
    uint32_t capture_number;  // the process-wide screen number of this state's captures
};

// Frees the screen's menu, texture and buffers and zero-fills it.
void orvane_loading_screen_release(orvane_loading_screen* screen);

// The canvas for an output: scaled down in proportion (each side truncated, at least 1) when it
// exceeds 2,304,000 pixels. 0 for an output without area.
int orvane_loading_canvas_size(int32_t output_width, int32_t output_height, int32_t* width, int32_t* height);

// Creates the start-up window "TOVA Tivel - Loading" and shows its first frame: 1, or 1 at once
// when it exists already; 0 when SDL, the window or the renderer failed (nothing is left). A
// hidden window is never shown and draws with the software renderer.
int orvane_loading_begin(int hidden);

// Stops the lifecycle watch when a window exists, destroys renderer and window. Safe without one.
void orvane_loading_close(void);

// Hands the start-up window and renderer to the caller, who destroys them later: 1, or 0 when
// there is none.
int orvane_loading_take(SDL_Window** window, SDL_Renderer** renderer);

// Runs one background job behind the loading screen: 1 the job succeeded and every frame was
// drawn, 0 failure, -1 cancelled (Escape, the gamepad's east button, the back action), -2 the
// player asked to quit. A null window or renderer means the start-up window's.
int orvane_loading_run(SDL_Window* window, SDL_Renderer* renderer, const char* title, const char* const* phase_names,
                       uint32_t phase_count, orvane_load_job_fn job, void* user_data);
int orvane_loading_run_detail(SDL_Window* window, SDL_Renderer* renderer, const char* title, const char* detail,
                              const char* const* phase_names, uint32_t phase_count, orvane_load_job_fn job,
                              void* user_data);

// A start-up failure that ends the program: the line goes to stderr as written and is kept as
// the reason the error card shows (the last one reported wins). Callable from the content-load
// worker; the card reads it on the main thread after the job was joined.
void orvane_loading_report(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The last reported reason without its line end; "" when none.
const char* orvane_loading_reported(void);

// The loading screen's error card: `title` ("Your game could not start" when null) over `reason`,
// with a Close hint.
// In a window the player sees it stays until the player closes it (Escape, Enter, Space, the
// gamepad's south or east button, the back action, closing the window or quitting); a hidden
// window, or any window of SDL's dummy and offscreen drivers, draws it once. With TOVA_SCREEN_DIR set its first frame is captured as "loading-error".
// A null window or renderer means the start-up window's. 1 when drawn, 0 when there is nothing to
// draw on or a frame failed.
int orvane_loading_show_error(SDL_Window* window, SDL_Renderer* renderer, const char* title, const char* reason);

// The renderer of a start-up or setup window: hidden windows use the "software" renderer; shown
// ones try SDL's GPU renderer, then OpenGL ES 3.0, then 2.0, then SDL's default. Null on failure.
SDL_Renderer* orvane_loading_create_renderer(SDL_Window* window, int hidden);

// The renderer attempts an ordinary window skips because they failed in an earlier run, kept in
// "renderer-failures.txt" in the data folder as lines "KEYATTEMPT", KEY being
// "SDL_VERSION VIDEO_DRIVER " and ATTEMPT "gpu", "gles3" or "gles2". Parse gives a mask (bit 0
// gpu, 1 gles3, 2 gles2) of the lines under `key`; other keys and other lines are ignored.
unsigned orvane_renderer_failures_parse(const char* text, size_t length, const char* key);
// Appends one line (first ending an unterminated last line) to the `length` bytes of `text`;
// the new length, or 0 when it does not fit in `capacity` or the attempt is unknown.
size_t orvane_renderer_failures_append(char* text, size_t length, size_t capacity, const char* key, int attempt);
// The starts in a row on which an attempt (0 gpu, 1 gles3, 2 gles2) could not keep up, kept as
// a line "KEYATTEMPT slow N" (builds before it read such a line as no failure): N, or 0 without
// such a line under `key`.
unsigned orvane_renderer_failures_slow_starts(const char* text, size_t length, const char* key, int attempt);
// Replaces the attempt's slow lines under `key` by one of `slow_starts` (none for 0), every other
// line kept as it was; 1 with the new `*length`, 0 when it does not fit in `capacity` (then the
// text is not to be written).
int orvane_renderer_failures_set_slow(char* text, size_t* length, size_t capacity, const char* key, int attempt,
                                      unsigned slow_starts);
// The off-screen renderer of an aid run's hidden window: SDL's GPU renderer (`gpu`), else OpenGL
// ES 3.0, then 2.0. Null on failure.
SDL_Renderer* orvane_loading_create_aid_renderer(SDL_Window* window, int gpu);

// A renderer that cannot keep up is left. Over the start-up screens (loading, first run) the time
// each frame takes to draw and present is watched; a renderer whose frames all take more than
// 100 ms for two seconds (20 frames in a row) cannot keep up.
struct orvane_renderer_watch {
    uint32_t slow_frames;  // in a row
    uint64_t frame_start;  // the watch clock when the frame being watched began
    uint8_t fell_behind;   // the renderer could not keep up at some point
};
// Counts one frame of `frame_ns`; 1 when the renderer cannot keep up.
int orvane_renderer_watch_frame(orvane_renderer_watch* watch, uint64_t frame_ns);
// The watch's clock in nanoseconds: SDL's, unless a test installs its own to make the watched
// frames slow or fast on purpose (so that no test depends on how busy its machine is). Null puts
// SDL's clock back.
typedef uint64_t (*orvane_renderer_watch_clock_fn)(void);
void orvane_renderer_watch_set_clock(orvane_renderer_watch_clock_fn clock);
// A watched frame begins (drawing and presenting follow).
void orvane_renderer_watch_start(orvane_renderer_watch* watch);
// The frame begun by orvane_renderer_watch_start was presented: counts it as
// orvane_renderer_watch_frame does, with its time on the watch clock. 1 only while no renderer
// has been left for slowness in this run: when the next one is slow as well, the machine is busy.
int orvane_renderer_watch_end(orvane_renderer_watch* watch);
// The reason the watch gives; a renderer given up with it is left for this run only.
extern const char orvane_renderer_too_slow[];
// The watched frames of a start are over with `renderer`: when it kept up through them all, its
// slow starts are forgotten.
void orvane_renderer_watch_done(const orvane_renderer_watch* watch, SDL_Renderer* renderer);
// Whether `renderer` is one of the order's attempts made by orvane_loading_create_renderer that a
// later attempt can replace (SDL's default renderer and "software" are the last resort).
int orvane_renderer_replaceable(SDL_Renderer* renderer);
// Gives up an ordinary window's renderer that cannot keep up or lost its device, destroys it (the
// caller has released its textures) and returns the next renderer of the order for the window
// (null when none). A lost device is noted in "renderer-failures.txt" as a renderer that failed
// to start ("renderer NAME given up: REASON; using the next one" on stderr). One that cannot keep
// up (`reason` orvane_renderer_too_slow) is left for this run ("renderer NAME given up for this
// run: ..."), its slow start counted in the file; on the third start in a row it is noted as
// failed too, and the line names the file and what deleting it does.
SDL_Renderer* orvane_renderer_give_up(SDL_Window* window, SDL_Renderer* renderer, const char* reason);

// Why an ordinary window runs without the GPU and OpenGL ES renderers: one was given up as too slow
// for this run only (the next start tries it again by itself), they failed and are noted in
// "renderer-failures.txt" (deleting it brings them back), or neither (this display offers none).
enum : int {
    ORVANE_RENDERER_NOT_OFFERED = 0,
    ORVANE_RENDERER_LEFT_THIS_RUN = 1,
    ORVANE_RENDERER_FAILED_FOR_GOOD = 2,
};
int orvane_renderer_fallback_cause(void);

// The start-up pack cache reads behind this window (main installs it).
extern const orvane_startup_pack_screen orvane_loading_pack_screen;
