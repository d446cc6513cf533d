// The GPU UI back end: draws a recorded UI draw list on a renderer that runs on the SDL GPU API,
// one quad per command whose pixels the UI fragment shader computes. Images and glyph fields are
// GPU textures kept in a bounded cache across frames.
//
// SDL 3.2 has no custom render states for its renderer, so this back end owns its pipelines on
// the renderer's device: it draws the frame into its own transparent target of the destination's
// size, reads it back and copies it once, unblended, into the renderer's current target. A later
// SDL with render states replaces only that part (ui_gpu.cpp, "frame submission").
#pragma once

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>

#include "canvas/ui_draw_list.h"

struct ui_gpu;

constexpr uint32_t UI_GPU_CACHE_ENTRIES = 1024;
constexpr uint64_t UI_GPU_CACHE_BYTES = 16u * 1024u * 1024u;

ui_gpu* ui_gpu_create(SDL_Renderer* renderer, char* error, size_t error_size);
// 1 when every command was prepared, else 0 with "GPU UI: step: reason".
int ui_gpu_prepare(ui_gpu* gpu, const ui_draw_list* list, int32_t width, int32_t height, char* error, size_t error_size);
// Draws the prepared frame into the destination rectangle of the renderer's current target;
// one prepare allows one draw. 0 without a prepare or on failure (failures with a message).
int ui_gpu_draw(ui_gpu* gpu, const float* destination, char* error, size_t error_size);
void ui_gpu_forget_images(ui_gpu* gpu);
uint64_t ui_gpu_uploaded_bytes(const ui_gpu* gpu);
// The GPU objects (textures, buffers, transfer buffers, samplers, shaders, pipelines, fences,
// command buffers) and renderer textures the back end has made and not yet released; 0 for null.
// Beyond the image cache's textures (`ui_gpu_cached_images`) it changes between frames only when
// the frame size or the number of commands grows.
uint64_t ui_gpu_live_objects(const ui_gpu* gpu);
uint64_t ui_gpu_cached_images(const ui_gpu* gpu);
void ui_gpu_close(ui_gpu* gpu);
