// A software frame that owns its pixels together with the SDL streaming texture it is shown
// through, and the step that shows a frame centred and letterboxed in the window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/software_frame.h"

struct SDL_Renderer;
struct SDL_Texture;

constexpr size_t ORVANE_RENDER_TARGET_MAX_WIDTH = 2048;
constexpr size_t ORVANE_RENDER_TARGET_MAX_HEIGHT = 640;
constexpr unsigned ORVANE_RENDER_TARGET_MAX_SCALE = 8;

// A zeroed record is a valid empty target. The frame always has stride 0 and no depth target.
struct orvane_software_render_target {
    orvane_software_frame frame;
    SDL_Texture* texture;
};

// Holds a frame of the logical size at the scale (0 or 1 mean 1), filtered linearly when
// `linear` is non-zero. A refusal or failure returns 0 and keeps the old target; the same size
// only changes the filter and keeps the picture.
int orvane_software_render_target_resize(SDL_Renderer* renderer, orvane_software_render_target* target, size_t width,
                                         size_t height, unsigned scale, int linear);
// Destroys the texture, frees the pixels and zeroes the record; null and empty are harmless.
void orvane_software_render_target_close(orvane_software_render_target* target);
// The logical width for a wide frame: a configured width as it is; 0 follows the output's aspect
// at a height of 160, from 240 to 1024.
size_t orvane_software_frame_window_width(SDL_Renderer* renderer, uint16_t aspect_width);
// Forces alpha to 0xFF, uploads the frame and draws it centred (integer steps, or fitted when
// `fit` is non-zero) over black bars, then the touch overlay. 1 when every step succeeded.
int orvane_software_frame_present(SDL_Renderer* renderer, SDL_Texture* texture, orvane_software_frame* frame, int fit);
