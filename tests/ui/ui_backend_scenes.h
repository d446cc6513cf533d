// What the UI back end display tests share: the scenes they draw, recorded into a draw list and
// drawn by the software canvas as the reference, the read-back of a renderer's target, and the
// channel comparison.
#pragma once

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "canvas/ui_canvas.h"
#include "canvas/ui_draw_list.h"
#include "canvas/ui_shapes.h"

namespace ui_backend_test {

constexpr int W = 96, H = 64;

using scene = void (*)(ui_canvas*);

struct recorded {
    ui_draw_list* list = nullptr;
    std::vector<uint32_t> software = std::vector<uint32_t>(W * H, 0);
    ~recorded() { ui_draw_list_close(list); }
};

// Records the scene into a list and draws it in software into an opaque W x H canvas.
inline void record(scene draw, recorded* out) {
    out->list = ui_draw_list_create(4096, 1u << 20);
    ASSERT_NE(out->list, nullptr);
    ui_canvas sink_canvas{};
    ui_canvas_init(&sink_canvas, nullptr, W, H, 0);
    ui_canvas_bind_sink(&sink_canvas, ui_draw_list_sink(out->list));
    draw(&sink_canvas);
    ASSERT_STREQ(ui_draw_list_error(out->list), "");
    ui_canvas soft{};
    ui_canvas_init(&soft, out->software.data(), W, H, 0);
    draw(&soft);
}

// The renderer's current target (width x height) as ARGB rows; empty when it cannot be read.
inline std::vector<uint32_t> read_argb(SDL_Renderer* renderer, int width, int height) {
    std::vector<uint32_t> pixels;
    SDL_Surface* surface = SDL_RenderReadPixels(renderer, nullptr);
    SDL_Surface* argb = surface ? SDL_ConvertSurface(surface, SDL_PIXELFORMAT_ARGB8888) : nullptr;
    if (argb && argb->w == width && argb->h == height) {
        pixels.resize(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            std::memcpy(&pixels[size_t(y) * size_t(width)], static_cast<uint8_t*>(argb->pixels) + y * argb->pitch,
                        size_t(width) * 4u);
    }
    SDL_DestroySurface(argb);
    SDL_DestroySurface(surface);
    return pixels;
}

// A list over the caller's commands, as a back end reads one (no recording block behind it).
inline ui_draw_list bare_list(ui_draw_command* commands, uint64_t count) {
    ui_draw_list list{};
    list.commands = commands;
    list.command_count = count;
    return list;
}

// The largest difference of the red, green and blue channels.
inline int channel_difference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int s = 0; s < 24; s += 8) worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
    return worst;
}

// Clears, whole-pixel rectangles, a tint and a clip: drawn exactly by every back end.
inline void exact_scene(ui_canvas* c) {
    ui_canvas_clear(c, 0xFF203040u);
    ui_fill_rect(c, 0xFFE08010u, 10.4f, 6.6f, 30.2f, 20.5f, 1.0f);
    ui_fill_rect(c, 0xFF10C0F0u, 30.0f, 20.0f, 40.0f, 30.0f, 0.5f);
    ui_tint_rect(c, 5, 40, 90, 60, 0xFF00FF00u, 0.25f);
    ui_canvas_clip(c, 50, 0, 70, 64);
    ui_fill_rect(c, 0xFFFFFFFFu, 0.0f, 0.0f, 96.0f, 10.0f, 1.0f);
}

inline uint32_t image_pixels[4 * 4];
inline ui_image image{image_pixels, 4, 4};

// A 4 x 4 image with transparent texels, drawn plainly and as a silhouette tinted 0x80FF0000.
inline void image_scene(ui_canvas* c) {
    for (int i = 0; i < 16; ++i) image_pixels[i] = (i % 3 == 0) ? 0x00000000u : (0xFF000000u | uint32_t(i * 0x0F0B07));
    ui_canvas_clear(c, 0xFF000000u);
    ui_draw_image(c, &image, UI_IMAGE_NEAREST, 0xFFFFFFFFu, 8.0f, 8.0f, 32.0f, 32.0f, 1.0f, 0.0f);
    ui_draw_image(c, &image, UI_IMAGE_NEAREST | UI_IMAGE_SILHOUETTE, 0x80FF0000u, 50.0f, 8.0f, 32.0f, 32.0f, 1.0f,
                  0.0f);
}

}  // namespace ui_backend_test
