// One page of every canvas call at three sizes on both kinds of target, pinned by hash, and
// the promise that drawing and recording allocate nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <memory>
#include <vector>

#include "base/fnv.h"
#include "canvas/ui_canvas.h"
#include "canvas/ui_draw_list.h"
#include "canvas/ui_shapes.h"
#include "canvas/ui_text.h"
#include "support/allocation_counter.h"
#include "support/golden_pictures.h"

namespace {

// Closes the list when its owner goes out of scope, including when a failed ASSERT leaves the test
// early.
struct list_deleter {
    void operator()(ui_draw_list* list) const { ui_draw_list_close(list); }
};
using list_ptr = std::unique_ptr<ui_draw_list, list_deleter>;

// Sixteen texels for a 4 by 4 image. Their alphas include opaque, 0x80, 0x40 and 0, so drawing the
// image exercises blending as well as copying; the texel with alpha 0 is white, which would show
// if its colour leaked through.
const uint32_t checker[16] = {
    0xFFE04030u,
    0xFF30A0E0u,
    0x80E04030u,
    0x00FFFFFFu,
    0xFF30A0E0u,
    0xFFE04030u,
    0xFF20C040u,
    0x8020C040u,
    0xFFFFFFFFu,
    0xFF000000u,
    0xFFE04030u,
    0xFF30A0E0u,
    0x40102030u,
    0xFF808080u,
    0xFF30A0E0u,
    0xFFE04030u,
};

// Every drawing call, laid out in units of the canvas width.
void draw_page(ui_canvas* canvas) {
    // One unit is a hundredth of the width, so the layout scales with it. The lowest shape ends at
    // 56 units, which still fits the 320 by 180 page, whose height is 56.25 units.
    const float u = static_cast<float>(canvas->width) / 100.0f;
    ui_canvas_clear(canvas, 0xC0203040u);
    ui_paint solid, ramp, stops;
    ui_paint_solid(&solid, 0xE0F0C020u);
    ui_paint_linear(&ramp, 0xFF1040A0u, 0x80F0F0F0u, 5 * u, 0, 60 * u, 20 * u);
    ui_paint_linear(&stops, 0xFFFF0000u, 0xFF0000FFu, 0, 10 * u, 0, 50 * u);
    // Falls between the two stops set by ui_paint_linear, so the gradient runs red, green, blue.
    ui_paint_stop(&stops, 0xFF00FF00u, 0.5f);
    // Four corners as x, y pairs, which is why the call below passes 4 and not 8.
    const float tri[8] = {4 * u, 4 * u, 30 * u, 8 * u, 26 * u, 30 * u, 6 * u, 22 * u};
    ui_fill_convex(canvas, tri, 4, &ramp, 1.0f, 0.9f);
    ui_fill_chevron_bar(canvas, &stops, 34 * u, 4 * u, 40 * u, 10 * u, 4 * u, 1.5f, 1.0f);
    ui_fill_round_rect(canvas, &ramp, 34 * u, 18 * u, 30 * u, 14 * u, 5 * u, 0.3f, 1.0f, 0.8f);
    ui_fill_circle(canvas, &solid, 80 * u, 12 * u, 9 * u, 1.0f, 1.0f);
    ui_fill_ellipse(canvas, &stops, 80 * u, 36 * u, 14 * u, 7 * u, 2.0f, 0.7f);
    ui_stroke_circle(canvas, 0xFFFFFFFFu, 80 * u, 12 * u, 9 * u - 1, 2.0f, 1.0f);
    ui_stroke_round_rect(canvas, 0xC0FF8000u, 4 * u, 34 * u, 26 * u, 12 * u, 3 * u, -0.2f, 2.5f, 1.0f);
    // The fractions keep the edges off the pixel grid. At width 100 the rectangle runs from x =
    // 2.4 to 22.7, so its borders cover parts of pixels.
    ui_fill_rect(canvas, 0x80FFFFFFu, 2.4f * u, 50 * u, 20.3f * u, 3.7f * u, 0.6f);
    const ui_image image{checker, 4, 4};
    ui_draw_image(canvas, &image, 0, 0xFFFFFFFFu, 26 * u, 40 * u, 16 * u, 16 * u, 1.0f, 3 * u);
    ui_draw_image(canvas, &image, UI_IMAGE_NEAREST | UI_IMAGE_GREYSCALE, 0xFFFFE0C0u, 44 * u, 40 * u, 12 * u,
                  12 * u, 0.9f, 0);
    ui_draw_image_region(canvas, &image, UI_IMAGE_SILHOUETTE, 0xC000FF80u, 1, 1, 2, 2, 58 * u, 40 * u, 10 * u,
                         10 * u, 1.0f, 0);
    // The clip takes whole pixels, so the casts cut off fractions. At width 320 it covers x 32 to
    // 288 and y 64 to 160.
    ui_canvas_clip(canvas, static_cast<int32_t>(10 * u), static_cast<int32_t>(20 * u), static_cast<int32_t>(90 * u),
                   static_cast<int32_t>(50 * u));
    // The centre lies on the clip's top left corner, so about a quarter of the circle is left to
    // draw.
    ui_fill_circle(canvas, &ramp, 10 * u, 20 * u, 12 * u, 3.0f, 0.5f);
    // The length is fixed at 20 pixels and not scaled. At width 100 the diagonal runs from (10,
    // 20) to (29, 39), inside the clip at the smallest size too.
    for (int i = 0; i < 20; ++i) ui_blend_pixel(canvas, static_cast<int32_t>(10 * u) + i, static_cast<int32_t>(20 * u) + i, 0xFFFFFFFFu, 0.7f);
    // Asks for the full height up to the right edge, so the clip has to cut it at the top, bottom
    // and right.
    ui_tint_rect(canvas, static_cast<int32_t>(70 * u), 0, canvas->width, canvas->height, 0xFF0000FFu, 0.4f);
    // The allocation test draws the text page on the same canvas next, and a clip left behind
    // would crop it.
    ui_canvas_unclip(canvas);
}

// Every text call over a plain background, in units of the canvas width.
void draw_text_page(ui_canvas* canvas) {
    const float u = static_cast<float>(canvas->width) / 100.0f;
    ui_canvas_clear(canvas, 0x80304050u);
    ui_text_style_info title;
    ui_text_style(&title, UI_FONT_BLACK_ITALIC, 0xFFFFD21Eu, 9 * u);
    // Outline and shadow are given in units as well, so they keep their proportion to the letters
    // at each size.
    title.outline_width = 0.6f * u;
    title.outline_color = 0xFF142B46u;
    title.shadow_x = 0.4f * u;
    title.shadow_y = 0.6f * u;
    title.shadow_blur = 1.5f * u;
    title.shadow_color = 0x90000000u;
    // The escapes are the UTF-8 bytes of a bullet and of an accented e, so the text includes
    // characters of three and two bytes.
    ui_text_draw(canvas, &title, 1, "Pallo GP \xE2\x80\xA2 Caf\xC3\xA9", 50 * u, 12 * u, 1.0f);
    ui_text_style_info body;
    ui_text_style(&body, UI_FONT_EXTRA_BOLD, 0xFFFFFFFFu, 4.5f * u);
    body.spacing = 0.1f * u;
    ui_text_draw_wrapped(canvas, &body, 3, 0, "Quick Run \xE2\x80\x94 four courses, seven rivals and one cup",
                         4 * u, 24 * u, 60 * u, 6 * u, 0.9f);
    ui_text_style_info label;
    ui_text_style(&label, UI_FONT_BLACK, 0xFF102B48u, 5 * u);
    ui_text_style_info fitted;
    // Derives a style from label for a width of 10 units and leaves label itself as the input. The
    // fitted style is the one drawn.
    ui_text_fit(&fitted, &label, "START", 10 * u);
    ui_text_draw_centered(canvas, &fitted, 2, "START", 96 * u, 50 * u, 1.0f);
    ui_canvas_clip(canvas, 0, 0, static_cast<int32_t>(30 * u), canvas->height);
    // The text starts at 20 units and the clip ends at 30, so it is cut at the right, possibly
    // through a letter.
    ui_text_draw(canvas, &body, 0, "Clipped AV text", 20 * u, 52 * u, 0.5f);
    ui_canvas_unclip(canvas);
}

// One size with the hash expected on an opaque target and the one expected on a transparent
// target.
struct size_case {
    int width, height;
    uint32_t opaque, transparent;
};

// Draws the page at each size on both kinds of target and compares the FNV-1a of the pixels; the
// opaque pages are the pictures kept for a look (support/golden_pictures.h).
void check_hashes(const size_case (&cases)[3], void (*draw)(ui_canvas*), const char* name) {
    for (const size_case& c : cases) {
        uint32_t hashes[2];
        // Mode 0 is the opaque target and mode 1 the transparent one. Each gets fresh zeroed
        // pixels, so neither can inherit what the other drew.
        for (int mode = 0; mode < 2; ++mode) {
            std::vector<uint32_t> pixels(size_t(c.width) * c.height, 0u);
            ui_canvas canvas;
            if (mode)
                ui_canvas_init_transparent(&canvas, pixels.data(), c.width, c.height, 0);
            else
                ui_canvas_init(&canvas, pixels.data(), c.width, c.height, 0);
            draw(&canvas);
            // The length is in bytes, four to a pixel. With a stride of 0 the rows are packed, so
            // the hash covers picture pixels and no padding.
            hashes[mode] = tova_fnv1a32(pixels.data(), pixels.size() * 4);
            const std::string picture =
                std::string(name) + "-" + std::to_string(c.width) + "x" + std::to_string(c.height);
            if (mode == 0) EXPECT_EQ(golden_picture_keep(picture, pixels.data(), c.width, c.height, c.width), 1);
        }
        const std::string what = std::string(name) + " " + std::to_string(c.width) + "x" + std::to_string(c.height);
        // Text in the form of a table entry, built from the hashes just computed and passed along
        // for the comparison's report. Both modes must have been drawn first, since the entry
        // holds both hashes.
        const std::string row = "{" + std::to_string(c.width) + ", " + std::to_string(c.height) + ", " +
                                golden_literal(hashes[0]) + ", " + golden_literal(hashes[1]) + "},";
        EXPECT_TRUE(same_picture(what + " opaque", hashes[0], c.opaque, row));
        EXPECT_TRUE(same_picture(what + " transparent", hashes[1], c.transparent, row));
    }
}

TEST(UiCanvasPage, PinnedHashes) {
    // A change in how a call on the page draws can alter these values at one size and not at
    // another, as edges fall differently on the grid.
    const size_case cases[] = {
        {100, 60, 0xCD1284CBu, 0xBC36D776u},
        {320, 180, 0x5E3AB5AAu, 0x580FFBB5u},
        {1280, 720, 0xF3BC76F0u, 0x907552F4u},
    };
    check_hashes(cases, draw_page, "canvas-page");
}

TEST(UiCanvasPage, PinnedTextHashes) {
    const size_case cases[] = {
        {100, 60, 0x932E4D59u, 0xAE5E7603u},
        {320, 180, 0x0C604886u, 0xBA7FF394u},
        {1280, 720, 0x644AF41Du, 0x14A97D9Eu},
    };
    check_hashes(cases, draw_text_page, "canvas-text");
}

TEST(UiCanvasPage, DrawingAndRecordingAllocateNothing) {
    std::vector<uint32_t> pixels(320 * 180, 0u);
    list_ptr list(ui_draw_list_create(4096, 16u * 1024u * 1024u));
    ASSERT_NE(list, nullptr);
    ui_canvas canvas, recorder;
    ui_canvas_init(&canvas, pixels.data(), 320, 180, 0);
    // The recorder needs no pixels, because with a sink bound its calls become commands.
    ui_canvas_init(&recorder, nullptr, 320, 180, 0);
    ui_canvas_bind_sink(&recorder, ui_draw_list_sink(list.get()));
    draw_text_page(&canvas);  // glyph fields are made once, on first use
    ui_draw_list_reset(list.get());
    // The count spans just the four page draws. Creating the list and making the glyph fields
    // happen before it, and the checks come after it.
    allocation_count_begin();
    draw_page(&canvas);
    draw_page(&recorder);
    draw_text_page(&canvas);
    draw_text_page(&recorder);
    EXPECT_EQ(allocation_count_end(), 0u);
    // The drawing calls here return nothing that is checked, so a command refused by the list
    // shows up in its error text.
    EXPECT_STREQ(ui_draw_list_error(list.get()), "");
    // draw_page makes 34 drawing calls, 20 of them from its pixel loop. The rest must come from
    // the text page, with more than 40 commands.
    EXPECT_GT(ui_draw_list_count(list.get()), 34u + 40u);
}

}  // namespace
