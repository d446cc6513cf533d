// The SDL GPU back end of the 3D frame: draws an orvane_render_frame with the SDL GPU device the
// application's renderer already uses, into an offscreen colour target, with the hd2d finishing
// pass when any of its switches is on. SDL 3.2 cannot wrap a GPU texture in an SDL texture, so
// each draw downloads the finished image (one fence) into a streaming texture of its own, which
// it hands back. The same picture as the GL ES back end by the shared drawing rules
// (render3d/scene_rules.h), plus the billboard light grade of the hd2d light switch.
//
// Failures write "GPU scene: <stage>: <SDL error>" into the caller's text (nothing when null or
// size 0); success empties it. A failed draw keeps the targets and the cached content, and never
// leaves a command buffer open. Main thread only.
#pragma once

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>

#include "platform/settings.h"
#include "render3d/render_frame.h"

struct orvane_render_gpu;

orvane_render_gpu* orvane_render_gpu_create(SDL_Renderer* renderer, char* text, size_t text_size);
// Copies the hd2d switches (depth of field, bloom, occlusion, grade, haze, light) from the
// settings; null settings clear them all.
void orvane_render_gpu_set_hd2d(orvane_render_gpu* gpu, const orvane_settings* settings);
// The SDL texture (owned by the back end; valid until a draw of another size or close), or null.
SDL_Texture* orvane_render_gpu_draw(orvane_render_gpu* gpu, const orvane_render_frame* frame, size_t width,
                                    size_t height, char* text, size_t text_size);
// The last drawn image as 0xAARRGGBB words, top row first, `stride` pixels apart.
int orvane_render_gpu_read_pixels(orvane_render_gpu* gpu, uint32_t* destination, size_t stride, char* text,
                                  size_t text_size);
int orvane_render_gpu_wait_idle(orvane_render_gpu* gpu, char* text, size_t text_size);
uint32_t orvane_render_gpu_geometry_count(const orvane_render_gpu* gpu);
// The GPU objects, command buffers and renderer textures the back end made and has not released,
// beyond those its caches hold (their number in `cached`, when given): the same from frame to
// frame once a race runs.
uint64_t orvane_render_gpu_live_objects(const orvane_render_gpu* gpu, uint64_t* cached);
// Empties the content caches; the targets and the returned texture stay.
void orvane_render_gpu_forget_meshes(orvane_render_gpu* gpu);
void orvane_render_gpu_close(orvane_render_gpu* gpu);

// What the last draw built, for the tests of the finishing pass: whether the targets carry the
// scene colour target of the finishing pass, and how many times they were built.
struct orvane_render_gpu_targets {
    uint32_t finish_active;
    uint32_t has_scene_colour;
    uint32_t has_finish_pipeline;
    uint64_t builds;
};
orvane_render_gpu_targets orvane_render_gpu_target_state(const orvane_render_gpu* gpu);
