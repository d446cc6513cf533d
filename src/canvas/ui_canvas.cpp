/*
 * Carries out the basic canvas drawing calls in one of two ways. Clear, pixel and tint each build
 * a draw command and offer it to ui_canvas_emit; if a sink is bound the call ends there, otherwise
 * the same effect is painted into the pixel rows. The clip and the transparent flag live in the
 * canvas and steer both ways, so they must be set before the drawing they are meant for. Paints
 * are small sorted stop lists, built by the ui_paint calls and sampled by paint_mix.
 */
#include "canvas/ui_canvas.h"

#include <algorithm>
#include <cmath>

#include "canvas/ui_draw_list.h"

using ui_canvas_detail::blend;
using ui_canvas_detail::div255;

namespace {

// Negative sizes become 0, which keeps the clip bounds in order for the std::clamp calls in
// ui_canvas_clip and makes the row loops run zero times. Clearing the record also unbinds any sink
// and puts the clip origin at 0.
void init(ui_canvas* canvas, uint32_t* pixels, int32_t width, int32_t height, int32_t stride, uint8_t transparent) {
    if (!canvas) return;
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    *canvas = ui_canvas{};
    canvas->pixels = pixels;
    canvas->width = width;
    canvas->height = height;
    canvas->stride = stride < 1 ? width : stride;
    canvas->clip_x1 = width;
    canvas->clip_y1 = height;
    canvas->transparent = transparent;
}

uint32_t channel(uint32_t color, int shift) { return (color >> shift) & 255u; }

// Mixes all four channels, alpha included. f must lie in 0..1: then each result stays within
// 0..255 and cannot spill into its neighbour. Adding 0.5 before the truncating cast rounds, so
// halfway from 0 to 255 gives 128.
uint32_t mix_channels(uint32_t a, uint32_t b, float f) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float ca = static_cast<float>(channel(a, shift)), cb = static_cast<float>(channel(b, shift));
        out |= static_cast<uint32_t>(static_cast<int32_t>((cb - ca) * f + ca + 0.5f)) << shift;
    }
    return out;
}

}  // namespace

void ui_canvas_init(ui_canvas* canvas, uint32_t* pixels, int32_t width, int32_t height, int32_t stride) {
    init(canvas, pixels, width, height, stride, 0);
}

void ui_canvas_init_transparent(ui_canvas* canvas, uint32_t* pixels, int32_t width, int32_t height, int32_t stride) {
    init(canvas, pixels, width, height, stride, 1);
}

// Stores the pointer alone, so the sink must outlive its use by the canvas. A null sink returns
// the canvas to software drawing.
void ui_canvas_bind_sink(ui_canvas* canvas, ui_canvas_sink* sink) {
    if (canvas) canvas->sink = sink;
}

void ui_canvas_reset_mode(ui_canvas* canvas, int transparent) {
    if (!canvas) return;
    canvas->transparent = transparent != 0 ? 1 : 0;
    ui_canvas_unclip(canvas);
}

void ui_canvas_unclip(ui_canvas* canvas) {
    if (!canvas) return;
    canvas->clip_x0 = canvas->clip_y0 = 0;
    canvas->clip_x1 = canvas->width;
    canvas->clip_y1 = canvas->height;
}

// Replaces the current clip rather than intersecting with it, so a nested clip has to be
// intersected by the caller.
void ui_canvas_clip(ui_canvas* canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (!canvas) return;
    x0 = std::clamp(x0, 0, canvas->width);
    y0 = std::clamp(y0, 0, canvas->height);
    canvas->clip_x0 = x0;
    canvas->clip_y0 = y0;
    // Compared with the already clamped x0. On a canvas 100 wide, -10..30 becomes 0..30, -10..-5
    // becomes the empty 0..0, and 150..200 becomes the empty 100..100.
    canvas->clip_x1 = x1 < x0 ? x0 : std::min(x1, canvas->width);
    canvas->clip_y1 = y1 < y0 ? y0 : std::min(y1, canvas->height);
}

int ui_canvas_emit(ui_canvas* canvas, ui_draw_command* command) {
    if (!canvas || !canvas->sink) return 0;
    ui_canvas_sink* sink = canvas->sink;
    if (command) {
        command->clip_x0 = canvas->clip_x0;
        command->clip_y0 = canvas->clip_y0;
        command->clip_x1 = canvas->clip_x1;
        command->clip_y1 = canvas->clip_y1;
        command->mode = canvas->transparent;
    }
    // A missing callback counts as a refusal. The result below is 1 even for a failed sink, so a
    // recording canvas does not fall back to painting pixels halfway through a frame.
    if (!sink->failed && (sink->callback == nullptr || sink->callback(sink->context, command) == 0)) sink->failed = 1;
    return 1;
}

void ui_canvas_clear(ui_canvas* canvas, uint32_t color) {
    if (!canvas) return;
    ui_draw_command command{};
    command.kind = UI_DRAW_CLEAR;
    command.clear.color = color;
    if (ui_canvas_emit(canvas, &command) || !canvas->pixels) return;
    // An opaque target gets alpha 255 whatever the colour says. A transparent one stores the
    // colour premultiplied: 0x80FF0000 has alpha 128, its red becomes 255 * 128 / 255 = 128, and
    // the pixel is 0x80800000.
    uint32_t value = color | 0xFF000000u;
    if (canvas->transparent) {
        const uint32_t a = color >> 24;
        value = (a << 24) | (div255(channel(color, 16) * a) << 16) | (div255(channel(color, 8) * a) << 8) |
                div255(channel(color, 0) * a);
    }
    // Fills `width` pixels of each row, so any padding up to the stride keeps its contents.
    for (int32_t y = 0; y < canvas->height; ++y) std::fill_n(ui_canvas_detail::row(canvas, y), canvas->width, value);
}

void ui_blend_pixel(ui_canvas* canvas, int32_t x, int32_t y, uint32_t color, float opacity) {
    // Tested before a command is built, so a pixel outside the clip is not recorded either. The
    // negated comparison also turns away a NaN opacity.
    if (!canvas || x < canvas->clip_x0 || x >= canvas->clip_x1 || y < canvas->clip_y0 || y >= canvas->clip_y1 ||
        !(opacity > 0.0f))
        return;
    ui_draw_command command{};
    command.kind = UI_DRAW_RECT;
    command.rect = ui_draw_rect_params{static_cast<float>(x), static_cast<float>(y), 1.0f, 1.0f, opacity, color};
    if (ui_canvas_emit(canvas, &command) || !canvas->pixels) return;
    // The colour's own alpha scales the opacity: 0.5 with alpha 255 gives 128 after rounding. An
    // opacity above 1 counts as 1 here, while the recorded command carries it unchanged.
    const uint32_t a = static_cast<uint32_t>(std::min(opacity, 1.0f) * static_cast<float>(color >> 24) + 0.5f);
    uint32_t* pixel = ui_canvas_detail::row(canvas, y) + x;
    *pixel = blend(canvas->transparent, *pixel, color, a);
}

// The command takes the rectangle and opacity as given, with the clip stamped beside them;
// trimming to the clip is done for the software path alone. The tint colour's alpha plays no part
// in that path.
void ui_tint_rect(ui_canvas* canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color, float opacity) {
    if (!canvas) return;
    ui_draw_command command{};
    command.kind = UI_DRAW_TINT_RECT;
    command.tint = ui_draw_tint_rect_params{x0, y0, x1, y1, color, opacity};
    if (ui_canvas_emit(canvas, &command) || !canvas->pixels) return;
    x0 = std::max(x0, canvas->clip_x0);
    y0 = std::max(y0, canvas->clip_y0);
    x1 = std::min(x1, canvas->clip_x1);
    y1 = std::min(y1, canvas->clip_y1);
    if (x0 >= x1 || y0 >= y1) return;
    // std::clamp would let a NaN through, and converting that to an integer is undefined, so it is
    // turned into 0 first.
    const float o = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
    // B and iB add up to 255, so every weighted sum below stays within 255 * 255, the range div255
    // rounds exactly.
    const uint32_t B = static_cast<uint32_t>(o * 255.0f + 0.5f), iB = 255u - B;
    const uint32_t tr = channel(color, 16), tg = channel(color, 8), tb = channel(color, 0);
    if (!canvas->transparent) {
        if (B == 0) return;
        const uint32_t solid = color | 0xFF000000u;
        for (int32_t y = y0; y < y1; ++y) {
            uint32_t* p = ui_canvas_detail::row(canvas, y);
            for (int32_t x = x0; x < x1; ++x) {
                if (B == 255) {
                    p[x] = solid;
                    continue;
                }
                const uint32_t d = p[x];
                p[x] = 0xFF000000u | (div255(B * tr + iB * channel(d, 16)) << 16) |
                       (div255(B * tg + iB * channel(d, 8)) << 8) | div255(B * tb + iB * channel(d, 0));
            }
        }
        return;
    }
    for (int32_t y = y0; y < y1; ++y) {
        uint32_t* p = ui_canvas_detail::row(canvas, y);
        for (int32_t x = x0; x < x1; ++x) {
            const uint32_t d = p[x], A = d >> 24;
            // Pixels here are premultiplied, so the tint is first scaled by the pixel's alpha.
            // With A = 128 and full strength, a tint channel of 255 lands as 128, which does not
            // exceed the alpha.
            const uint32_t r = div255(B * div255(tr * A) + iB * channel(d, 16));
            const uint32_t g = div255(B * div255(tg * A) + iB * channel(d, 8));
            const uint32_t b = div255(B * div255(tb * A) + iB * channel(d, 0));
            p[x] = (A << 24) | (r << 16) | (g << 8) | b;
        }
    }
}

uint32_t ui_mix(uint32_t a, uint32_t b, float t) {
    const float f = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
    return mix_channels(a, b, f);
}

void ui_paint_solid(ui_paint* paint, uint32_t color) {
    if (!paint) return;
    *paint = ui_paint{{color, 0, 0, 0}, {0.0f, 1.0f, 1.0f, 1.0f}, 1, 0.0f, 0.0f, 0.0f, 1.0f};
}

void ui_paint_linear(ui_paint* paint, uint32_t color0, uint32_t color1, float start_x, float start_y, float end_x,
                     float end_y) {
    if (!paint) return;
    *paint = ui_paint{{color0, color1, 0, 0}, {0.0f, 1.0f, 1.0f, 1.0f}, 2, start_x, start_y, end_x, end_y};
}

// An insertion step: later stops move up one place until the new one fits, so adding 0.5 to stops
// at 0 and 1 gives 0, 0.5, 1. paint_mix relies on this order. The count check keeps the shift
// inside the four places.
void ui_paint_stop(ui_paint* paint, uint32_t color, float position) {
    if (!paint || paint->count >= 4) return;
    int at = paint->count;
    while (at > 0 && paint->positions[at - 1] > position) {
        paint->colors[at] = paint->colors[at - 1];
        paint->positions[at] = paint->positions[at - 1];
        --at;
    }
    paint->colors[at] = color;
    paint->positions[at] = position;
    ++paint->count;
}

// Finds the first segment whose end reaches t and mixes its two colours; t before the first stop
// or past the last takes the end colour. Black at 0 and white at 1 sampled at 0.25 give 64 per
// colour channel.
uint32_t ui_canvas_detail::paint_mix(const ui_paint* paint, float t) {
    if (paint->count < 2 || t <= paint->positions[0]) return paint->colors[0];
    const int count = std::min<int>(paint->count, 4);
    for (int i = 0; i + 1 < count; ++i) {
        if (paint->positions[i + 1] >= t) {
            const float d = paint->positions[i + 1] - paint->positions[i];
            // Stops closer than a millionth take the later colour instead of dividing by a tiny
            // distance.
            float f = d > 0.000001f ? (t - paint->positions[i]) / d : 1.0f;
            f = std::clamp(f, 0.0f, 1.0f);
            return mix_channels(paint->colors[i], paint->colors[i + 1], f);
        }
    }
    return paint->colors[count - 1];
}
