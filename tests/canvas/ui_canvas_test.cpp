/*
 * Pins the basic rules of the canvas: clipping, clearing, blending single pixels, tinting, and
 * mixing the stops of a paint. A canvas either writes 32-bit pixels itself or, once a sink is
 * bound, turns the same calls into commands and leaves its pixels alone, so several tests run a
 * call both ways. Opaque targets keep alpha at 255, while transparent ones hold colours
 * premultiplied by alpha. Expected values are exact, so a change in rounding shows up here.
 */
#include "canvas/ui_canvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "canvas/ui_draw_list.h"

namespace {

struct list_deleter {
    void operator()(ui_draw_list* list) const { ui_draw_list_close(list); }
};
using list_ptr = std::unique_ptr<ui_draw_list, list_deleter>;

TEST(UiCanvas, ClipClamps) {
    ui_canvas canvas;
    ui_canvas_init(&canvas, nullptr, 100, 80, 0);
    // A stride of 0 stands for the width.
    EXPECT_EQ(canvas.stride, 100);
    ui_canvas_clip(&canvas, -5, -5, 110, 90);
    EXPECT_EQ(canvas.clip_x0, 0);
    EXPECT_EQ(canvas.clip_x1, 100);
    EXPECT_EQ(canvas.clip_y0, 0);
    EXPECT_EQ(canvas.clip_y1, 80);
    // The right and bottom edges lie before the left and top ones. They are raised to meet them,
    // which gives an empty clip at (50, 60) and not a negative size.
    ui_canvas_clip(&canvas, 50, 60, 20, 10);
    EXPECT_EQ(canvas.clip_x0, 50);
    EXPECT_EQ(canvas.clip_x1, 50);
    EXPECT_EQ(canvas.clip_y0, 60);
    EXPECT_EQ(canvas.clip_y1, 60);
    // A nonzero mode is stored as 1, and the reset also widens the clip to the whole canvas again.
    ui_canvas_reset_mode(&canvas, 7);
    EXPECT_EQ(canvas.transparent, 1);
    EXPECT_EQ(canvas.clip_x0, 0);
    EXPECT_EQ(canvas.clip_x1, 100);
    ui_canvas_reset_mode(&canvas, 0);
    EXPECT_EQ(canvas.transparent, 0);
}

TEST(UiCanvas, ClearIgnoresClip) {
    std::vector<uint32_t> pixels(4 * 3, 0x12345678u);
    ui_canvas canvas;
    ui_canvas_init(&canvas, pixels.data(), 4, 3, 0);
    ui_canvas_clip(&canvas, 1, 1, 2, 2);
    ui_canvas_clear(&canvas, 0x80FF0000u);
    // The clip covers a single pixel, yet all twelve change. An opaque target drops the colour's
    // alpha of 0x80 and stores 0xFF.
    for (uint32_t p : pixels) EXPECT_EQ(p, 0xFFFF0000u);
    ui_canvas_init_transparent(&canvas, pixels.data(), 4, 3, 0);
    ui_canvas_clip(&canvas, 1, 1, 2, 2);
    ui_canvas_clear(&canvas, 0x80FF0000u);
    // Here the alpha is kept and red is premultiplied by it: 255 * 128 / 255 is 128, or 0x80.
    for (uint32_t p : pixels) EXPECT_EQ(p, 0x80800000u);
}

TEST(UiCanvas, StrideLeavesGapsAlone) {
    std::vector<uint32_t> pixels(6 * 2, 7u);
    ui_canvas canvas;
    // Rows are 6 pixels apart but 4 wide, so indexes 4 and 5 are the gap and index 6 starts the
    // second row.
    ui_canvas_init(&canvas, pixels.data(), 4, 2, 6);
    ui_canvas_clear(&canvas, 0xFF000000u);
    EXPECT_EQ(pixels[3], 0xFF000000u);
    EXPECT_EQ(pixels[4], 7u);
    EXPECT_EQ(pixels[6], 0xFF000000u);
}

TEST(UiCanvas, BlendRules) {
    using ui_canvas_detail::blend;
    for (uint8_t mode : {0, 1}) {
        // The colour's own alpha byte is 0 here and the result is still opaque: coverage comes
        // from the last argument alone, so a caller has to work the colour's alpha into it.
        EXPECT_EQ(blend(mode, 0x11223344u, 0x00ABCDEFu, 255), 0xFFABCDEFu);
        EXPECT_EQ(blend(mode, 0x11223344u, 0xFFABCDEFu, 0), 0x11223344u);
    }
    // On a transparent target the four channels scale alike, 255 * 128 / 255 = 128. On the opaque
    // one below, alpha stays at 255 and just the colour mixes.
    EXPECT_EQ(blend(1, 0, 0xFFFFFFFFu, 128), 0x80808080u);
    EXPECT_EQ(blend(0, 0xFF000000u, 0xFFFFFFFFu, 128), 0xFF808080u);
    // The exact division agrees with integer rounding over the whole range.
    for (uint32_t v = 0; v <= 255u * 255u; ++v) ASSERT_EQ(ui_canvas_detail::div255(v), (v + 127u) / 255u) << v;
}

TEST(UiCanvas, BlendPixel) {
    std::vector<uint32_t> pixels(4 * 4, 0xFF000000u);
    ui_canvas canvas;
    ui_canvas_init(&canvas, pixels.data(), 4, 4, 0);
    ui_canvas_clip(&canvas, 0, 0, 2, 2);
    ui_blend_pixel(&canvas, 2, 0, 0xFFFFFFFFu, 1.0f);  // x = x1 of the clip
    ui_blend_pixel(&canvas, 0, 0, 0xFFFFFFFFu, 0.0f);
    for (uint32_t p : pixels) EXPECT_EQ(p, 0xFF000000u);
    ui_blend_pixel(&canvas, 1, 1, 0xFFFFFFFFu, 3.0f);  // opacity limited to 1
    EXPECT_EQ(pixels[5], 0xFFFFFFFFu);
    ui_blend_pixel(&canvas, 0, 1, 0xFFFFFFFFu, 0.5f);  // alpha 128
    // 0.5 * 255 is 127.5, which rounds up to 128, so white over black gives 0x80.
    EXPECT_EQ(pixels[4], 0xFF808080u);

    list_ptr list(ui_draw_list_create(8, 1u << 16));
    ui_canvas_bind_sink(&canvas, ui_draw_list_sink(list.get()));
    ui_blend_pixel(&canvas, 2, 0, 0xFFFFFFFFu, 1.0f);
    ui_blend_pixel(&canvas, 0, 0, 0xFFFFFFFFu, 0.0f);
    // The pixel outside the clip and the one with no opacity are dropped before they reach the
    // sink, so neither takes up a command.
    EXPECT_EQ(ui_draw_list_count(list.get()), 0u);
    // Recorded as a rectangle of one pixel, with colour and opacity passed on separately and not
    // yet multiplied together.
    ui_blend_pixel(&canvas, 1, 0, 0x80123456u, 0.25f);
    ASSERT_EQ(ui_draw_list_count(list.get()), 1u);
    const ui_draw_command* c = ui_draw_list_command(list.get(), 0);
    EXPECT_EQ(c->kind, UI_DRAW_RECT);
    EXPECT_EQ(c->rect.x, 1.0f);
    EXPECT_EQ(c->rect.y, 0.0f);
    EXPECT_EQ(c->rect.width, 1.0f);
    EXPECT_EQ(c->rect.height, 1.0f);
    EXPECT_EQ(c->rect.opacity, 0.25f);
    EXPECT_EQ(c->rect.color, 0x80123456u);
    // With a sink bound the canvas's own pixel stays black.
    EXPECT_EQ(pixels[1], 0xFF000000u);
}

TEST(UiCanvas, TintRect) {
    std::vector<uint32_t> pixels(3 * 3, 0xFFFFFFFFu);
    ui_canvas canvas;
    ui_canvas_init(&canvas, pixels.data(), 3, 3, 0);
    // The rectangle is cut to columns 0 and 1 and the three rows. The colour's alpha of 0 is
    // ignored: opacity 0.5 becomes 128, which leaves 127 of white's 255, or 0x7F.
    ui_tint_rect(&canvas, -4, -4, 2, 9, 0x00000000u, 0.5f);
    EXPECT_EQ(pixels[0], 0xFF7F7F7Fu);
    EXPECT_EQ(pixels[7], 0xFF7F7F7Fu);
    EXPECT_EQ(pixels[2], 0xFFFFFFFFu);
    ui_tint_rect(&canvas, 2, 0, 3, 1, 0x00ABCDEFu, 1.0f);
    EXPECT_EQ(pixels[2], 0xFFABCDEFu);
    ui_tint_rect(&canvas, 0, 0, 3, 3, 0xFF000000u, 0.0f);
    EXPECT_EQ(pixels[8], 0xFFFFFFFFu);

    std::vector<uint32_t> clear(4, 0u);
    // White at half alpha in premultiplied form, so its colour channels are 0x80 too.
    clear[1] = 0x80808080u;
    ui_canvas_init_transparent(&canvas, clear.data(), 2, 2, 0);
    for (float opacity : {0.0f, 0.5f, 1.0f}) {
        ui_tint_rect(&canvas, 0, 0, 2, 2, 0xFFFF0000u, opacity);
        // A tint colours what is already there. A pixel with no alpha stays empty even at full
        // opacity.
        EXPECT_EQ(clear[0], 0u) << opacity;
    }
    // Full opacity over half-alpha white: red premultiplied by the pixel's alpha.
    EXPECT_EQ(clear[1], 0x80800000u);

    list_ptr list(ui_draw_list_create(8, 1u << 16));
    ui_canvas_bind_sink(&canvas, ui_draw_list_sink(list.get()));
    // The corners are in reverse order and the opacity is negative, yet nothing is clamped or
    // dropped. This differs from ui_blend_pixel, which filters before it records.
    ui_tint_rect(&canvas, 5, 6, 1, 2, 0x11223344u, -3.0f);  // recorded whatever the values
    ASSERT_EQ(ui_draw_list_count(list.get()), 1u);
    const ui_draw_command* c = ui_draw_list_command(list.get(), 0);
    EXPECT_EQ(c->kind, UI_DRAW_TINT_RECT);
    EXPECT_EQ(c->tint.x0, 5);
    EXPECT_EQ(c->tint.y0, 6);
    EXPECT_EQ(c->tint.x1, 1);
    EXPECT_EQ(c->tint.y1, 2);
    EXPECT_EQ(c->tint.color, 0x11223344u);
    EXPECT_EQ(c->tint.opacity, -3.0f);
}

TEST(UiCanvas, ClearRecords) {
    std::vector<uint32_t> pixels(4, 5u);
    ui_canvas canvas;
    ui_canvas_init(&canvas, pixels.data(), 2, 2, 0);
    list_ptr list(ui_draw_list_create(8, 1u << 16));
    ui_canvas_bind_sink(&canvas, ui_draw_list_sink(list.get()));
    ui_canvas_clear(&canvas, 0x40302010u);
    ASSERT_EQ(ui_draw_list_count(list.get()), 1u);
    EXPECT_EQ(ui_draw_list_command(list.get(), 0)->kind, UI_DRAW_CLEAR);
    EXPECT_EQ(ui_draw_list_command(list.get(), 0)->clear.color, 0x40302010u);
    // The colour is stored as given, and the command's mode tells that the target is opaque.
    EXPECT_EQ(ui_draw_list_command(list.get(), 0)->mode, 0);
    for (uint32_t p : pixels) EXPECT_EQ(p, 5u);
}

TEST(UiCanvas, Mix) {
    // Amounts below 0 or above 1 are held to the end colours.
    EXPECT_EQ(ui_mix(0x10203040u, 0xF0E0D0C0u, -1.0f), 0x10203040u);
    EXPECT_EQ(ui_mix(0x10203040u, 0xF0E0D0C0u, 2.0f), 0xF0E0D0C0u);
    // Alpha mixes like the other channels. 127.5 rounds to 0x80, and a quarter of 255, 63.75,
    // rounds to 0x40.
    EXPECT_EQ(ui_mix(0x00000000u, 0xFFFFFFFFu, 0.5f), 0x80808080u);
    EXPECT_EQ(ui_mix(0xFF000000u, 0xFF0000FFu, 0.25f), 0xFF000040u);
}

TEST(UiCanvas, PaintStops) {
    ui_paint paint{};
    // Stops are kept sorted by position, and an equal position goes after those already there.
    // Added as 0.5, 0.2, 0.2, the colours 1, 2, 3 end up as 2, 3, 1.
    ui_paint_stop(&paint, 1, 0.5f);
    ui_paint_stop(&paint, 2, 0.2f);
    ui_paint_stop(&paint, 3, 0.2f);
    ASSERT_EQ(paint.count, 3);
    EXPECT_EQ(paint.positions[0], 0.2f);
    EXPECT_EQ(paint.colors[0], 2u);
    EXPECT_EQ(paint.positions[1], 0.2f);
    EXPECT_EQ(paint.colors[1], 3u);
    EXPECT_EQ(paint.positions[2], 0.5f);
    EXPECT_EQ(paint.colors[2], 1u);
    ui_paint_stop(&paint, 4, 2.0f);  // not clamped
    EXPECT_EQ(paint.positions[3], 2.0f);
    // Four stops are the limit. A fifth is ignored, even though position 0 would have sorted it to
    // the front.
    ui_paint_stop(&paint, 5, 0.0f);
    EXPECT_EQ(paint.count, 4);
    EXPECT_EQ(paint.colors[0], 2u);
    EXPECT_EQ(paint.positions[0], 0.2f);

    ui_paint_solid(&paint, 0xFF112233u);
    EXPECT_EQ(paint.count, 1);
    // Starting a new paint also overwrites the slots it does not use, so stops from the earlier
    // one do not linger.
    EXPECT_EQ(paint.colors[1], 0u);
    EXPECT_EQ(paint.positions[1], 1.0f);
    EXPECT_EQ(paint.end_y, 1.0f);
    ui_paint_linear(&paint, 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(paint.count, 2);
    EXPECT_EQ(paint.colors[1], 2u);
    EXPECT_EQ(paint.positions[2], 1.0f);
    EXPECT_EQ(paint.start_x, 3.0f);
    EXPECT_EQ(paint.end_y, 6.0f);
}

TEST(UiCanvas, PaintMix) {
    using ui_canvas_detail::paint_mix;
    ui_paint paint;
    ui_paint_linear(&paint, 0xFF000000u, 0xFF0000FFu, 0, 0, 1, 0);
    EXPECT_EQ(paint_mix(&paint, 0.0f), 0xFF000000u);
    EXPECT_EQ(paint_mix(&paint, 0.5f), 0xFF000080u);
    // Positions past the last stop take its colour.
    EXPECT_EQ(paint_mix(&paint, 7.0f), 0xFF0000FFu);
    ui_paint_solid(&paint, 0xFF00FF00u);
    EXPECT_EQ(paint_mix(&paint, 0.9f), 0xFF00FF00u);
    // Two stops at one position switch without a blend.
    paint = ui_paint{};
    ui_paint_stop(&paint, 0xFFFF0000u, 0.0f);
    ui_paint_stop(&paint, 0xFFFF0000u, 0.5f);
    ui_paint_stop(&paint, 0xFF0000FFu, 0.5f);
    ui_paint_stop(&paint, 0xFF0000FFu, 1.0f);
    // Just before 0.5 the colour is still pure red and just after it pure blue, as the pair of
    // stops leaves no distance to mix over.
    EXPECT_EQ(paint_mix(&paint, 0.4999f), 0xFFFF0000u);
    EXPECT_EQ(paint_mix(&paint, 0.5001f), 0xFF0000FFu);
}

}  // namespace
