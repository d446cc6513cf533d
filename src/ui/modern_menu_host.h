// The modern menu host: embedded in its owner, zero-filled, set up lazily on the first
// presentation. It sizes a canvas for the renderer's output, has a screen drawn into it and
// presents it letterboxed. For now every frame is drawn in software.
#pragma once

#include <cstddef>
#include <cstdint>

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_render.h>

#include "ui/modern_menu.h"

struct modern_menu_host {
    modern_menu* menu;           // owned, created at the first need
    SDL_Texture* canvas_texture; // streaming ARGB8888 receiving the canvas
    int32_t texture_width, texture_height;
    uint32_t* canvas_pixels;     // the last presented frame (read for captures)
    size_t canvas_capacity;      // in pixels
    int32_t canvas_width, canvas_height;
    int32_t forced_width, forced_height;  // a fixed canvas size; 0 follows the output
    uint8_t gamepad_glyphs;
    SDL_Renderer* last_renderer;
};

// The canvas size for an output: at least 320 x 200 (the other side grows in proportion,
// rounded up), then shrunk by 3/4 steps while above 16384 on a side or 3,686,400 pixels.
// 0 for a non-positive output.
int modern_menu_host_canvas_size(int32_t output_width, int32_t output_height, int32_t* width, int32_t* height);

// Draws the first-run setup screen and presents it: 1 when presented, 0 on any failure or for a
// null host, renderer or view.
int modern_menu_host_present_setup(modern_menu_host* host, SDL_Renderer* renderer, const modern_menu_setup_view* view);

// Offers one SDL event to the host. A reset render device or lost render targets drop the
// canvas texture, so the next presentation makes it again; window size changes need nothing
// (the canvas follows the output at every presentation). Null host or event: nothing.
void modern_menu_host_event(modern_menu_host* host, const SDL_Event* event);

// Frees everything and zero-fills the record; null is accepted.
void modern_menu_host_close(modern_menu_host* host);
