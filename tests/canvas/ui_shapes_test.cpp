/*
 * Checks the canvas's shape and image calls in two ways: by the pixels they leave in a small
 * buffer, and by the commands they add to a draw list. Pixel tests draw into a target and read
 * single pixels whose value can be worked out by hand. Once a list's sink is bound to a canvas,
 * the same calls record commands and leave the pixels alone, so a test has to do its pixel drawing
 * before it binds.
 */
#include "canvas/ui_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "canvas/ui_canvas.h"
#include "canvas/ui_draw_list.h"

namespace {

struct list_deleter {
    void operator()(ui_draw_list* list) const { ui_draw_list_close(list); }
};
using list_ptr = std::unique_ptr<ui_draw_list, list_deleter>;

// Owns the pixels its canvas draws into. A copy would pair new pixels with a canvas set up for the
// first buffer, so use each target in place.
struct target {
    std::vector<uint32_t> pixels;
    ui_canvas canvas;
    // Opaque black is the default so that a white shape's channel value is its coverage times its
    // opacity.
    target(int w, int h, uint32_t fill = 0xFF000000u, bool transparent = false) : pixels(size_t(w) * h, fill) {
        if (transparent)
            ui_canvas_init_transparent(&canvas, pixels.data(), w, h, 0);
        else
            ui_canvas_init(&canvas, pixels.data(), w, h, 0);
    }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * canvas.width + x]; }
};

// Compares all four stops, even those past count, so unused stops have to match as well. Floats
// are compared exactly because a recorded paint is expected to be a copy.
bool same_paint(const ui_paint& a, const ui_paint& b) {
    for (int i = 0; i < 4; ++i)
        if (a.colors[i] != b.colors[i] || a.positions[i] != b.positions[i]) return false;
    return a.count == b.count && a.start_x == b.start_x && a.start_y == b.start_y && a.end_x == b.end_x &&
           a.end_y == b.end_y;
}

ui_paint white() {
    ui_paint p;
    ui_paint_solid(&p, 0xFFFFFFFFu);
    return p;
}

TEST(UiShapes, WindingDoesNotMatter) {
    const ui_paint paint = white();
    const float cw[6] = {3.2f, 2.7f, 28.1f, 9.9f, 7.5f, 25.3f};
    // The same corners in reverse order. The buffers must match bit for bit, soft edges included,
    // so the edge arithmetic may not depend on direction.
    const float ccw[6] = {7.5f, 25.3f, 28.1f, 9.9f, 3.2f, 2.7f};
    target a(32, 32), b(32, 32);
    ui_fill_convex(&a.canvas, cw, 3, &paint, 1.0f, 0.8f);
    ui_fill_convex(&b.canvas, ccw, 3, &paint, 1.0f, 0.8f);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_EQ(a.at(12, 12), 0xFFCCCCCCu);  // interior: alpha 204
    EXPECT_EQ(a.at(0, 31), 0xFF000000u);
}

TEST(UiShapes, DegeneratePolygonsDrawAndRecordNothing) {
    const ui_paint paint = white();
    const float line[6] = {0, 0, 10, 10, 20, 20};
    // 161 points form a real outline, yet are refused for their number. The last angle, 160 x
    // 0.039 = 6.24, stays below a full turn of 6.28, so the outline does not overlap itself.
    std::vector<float> many(161 * 2);
    for (int i = 0; i < 161; ++i) {
        many[2 * i] = 16 + 10 * std::cos(i * 0.039f);
        many[2 * i + 1] = 16 + 10 * std::sin(i * 0.039f);
    }
    target t(32, 32);
    ui_fill_convex(&t.canvas, line, 3, &paint, 1, 1);
    ui_fill_convex(&t.canvas, many.data(), 161, &paint, 1, 1);
    for (uint32_t p : t.pixels) ASSERT_EQ(p, 0xFF000000u);
    list_ptr list(ui_draw_list_create(8, 1u << 16));
    // From here on calls would be recorded instead of drawn, so a count of 0 shows that such
    // shapes are dropped before they reach the list.
    ui_canvas_bind_sink(&t.canvas, ui_draw_list_sink(list.get()));
    ui_fill_convex(&t.canvas, many.data(), 161, &paint, 1, 1);
    ui_fill_convex(&t.canvas, many.data(), 2, &paint, 1, 1);
    ui_fill_convex(&t.canvas, many.data(), 160, &paint, 1, 0);
    EXPECT_EQ(ui_draw_list_count(list.get()), 0u);
    EXPECT_STREQ(ui_draw_list_error(list.get()), "");
}

TEST(UiShapes, CircleEdgeCoverage) {
    const ui_paint paint = white();
    target t(48, 48);
    // Pixel centres lie at half coordinates. Column 30 has its centre at 30.5, exactly 10 from
    // 20.5, so its coverage is 0.5, and 0.5 x 255 = 127.5 rounds to 128 = 0x80. Columns 29 and 31
    // are a whole pixel inside and outside the circle.
    ui_fill_circle(&t.canvas, &paint, 20.5f, 20.5f, 10.0f, 1.0f, 1.0f);
    EXPECT_EQ(t.at(29, 20), 0xFFFFFFFFu);  // centre 9.5 away
    EXPECT_EQ(t.at(30, 20), 0xFF808080u);  // on the circle: coverage 0.5
    EXPECT_EQ(t.at(31, 20), 0xFF000000u);  // 10.5 away
    EXPECT_EQ(t.at(20, 11), 0xFFFFFFFFu);
    EXPECT_EQ(t.at(20, 10), 0xFF808080u);
    EXPECT_EQ(t.at(20, 9), 0xFF000000u);
}

TEST(UiShapes, RoundRectRadiusLimits) {
    const ui_paint paint = white();
    target capsule(64, 32), limited(64, 32), square(64, 32), zero(64, 32);
    // The radius is limited to half the shorter side, 10 / 2 = 5, so 100 gives the same capsule as
    // 5. The fractional origin puts edges between pixels, so partial coverage is compared too.
    ui_fill_round_rect(&capsule.canvas, &paint, 4.3f, 6.1f, 40, 10, 100, 0, 1, 1);
    ui_fill_round_rect(&limited.canvas, &paint, 4.3f, 6.1f, 40, 10, 5, 0, 1, 1);
    EXPECT_EQ(capsule.pixels, limited.pixels);
    ui_fill_round_rect(&square.canvas, &paint, 4.3f, 6.1f, 40, 10, -3, 0, 1, 1);
    ui_fill_round_rect(&zero.canvas, &paint, 4.3f, 6.1f, 40, 10, 0, 0, 1, 1);
    EXPECT_EQ(square.pixels, zero.pixels);
    // Without this the equalities above would also hold if the radius were ignored or nothing were
    // drawn.
    EXPECT_NE(square.pixels, capsule.pixels);
}

TEST(UiShapes, SkewShearsRows) {
    const ui_paint paint = white();
    target t(48, 48);
    // Each row moves sideways by skew times its height above the middle, y 20. Row 10 has its
    // centre at 10.5 and moves 0.5 x 9.5 = 4.75 right, spanning 14.75 to 34.75. Row 29 moves as
    // far left and spans 5.25 to 25.25.
    ui_fill_round_rect(&t.canvas, &paint, 10, 10, 20, 20, 0, 0.5f, 1, 1);
    // Top row: the centre line is near x 24.75; bottom row near x 15.25.
    EXPECT_NE(t.at(34, 10), 0xFF000000u);
    EXPECT_EQ(t.at(13, 10), 0xFF000000u);
    EXPECT_NE(t.at(5, 29), 0xFF000000u);
    EXPECT_EQ(t.at(26, 29), 0xFF000000u);
    EXPECT_EQ(t.at(20, 20), 0xFFFFFFFFu);
}

TEST(UiShapes, FillRectColumns) {
    target t(4, 1);
    // Edges round to whole columns and are not softened: 0.4 and 1.4 become 0 and 1, so column 0
    // is filled.
    ui_fill_rect(&t.canvas, 0xFFFFFFFFu, 0.4f, 0, 1, 1, 1);
    EXPECT_EQ(t.at(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(t.at(1, 0), 0xFF000000u);
    target u(4, 1);
    // Halves round up: 0.5 and 1.5 become 1 and 2, so only column 1 is filled.
    ui_fill_rect(&u.canvas, 0xFFFFFFFFu, 0.5f, 0, 1, 1, 1);
    EXPECT_EQ(u.at(0, 0), 0xFF000000u);
    EXPECT_EQ(u.at(1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(u.at(2, 0), 0xFF000000u);
}

TEST(UiShapes, StrokeCircleBand) {
    target t(48, 48);
    // The stroke lies wholly inside the radius, from 8 to 10, and is not centred on it. The
    // whole-number centre x puts pixel centres at 8.5 and 9.5, far enough from both borders to get
    // full colour.
    ui_stroke_circle(&t.canvas, 0xFFFFFFFFu, 20.0f, 20.5f, 10.0f, 2.0f, 1.0f);
    EXPECT_EQ(t.at(28, 20), 0xFFFFFFFFu);  // 8.5 from the centre
    EXPECT_EQ(t.at(29, 20), 0xFFFFFFFFu);  // 9.5
    EXPECT_EQ(t.at(27, 20), 0xFF000000u);  // 7.5
    EXPECT_EQ(t.at(30, 20), 0xFF000000u);  // 10.5
    EXPECT_EQ(t.at(20, 20), 0xFF000000u);
}

TEST(UiShapes, StrokeRoundRectBand) {
    target t(48, 48);
    // The band lies inside the rectangle: top 10 and width 2 give rows 10 and 11, with row 9
    // outside and row 12 already hollow.
    ui_stroke_round_rect(&t.canvas, 0xFFFFFFFFu, 10, 10, 20, 20, 4, 0, 2, 1);
    EXPECT_EQ(t.at(20, 10), 0xFFFFFFFFu);
    EXPECT_EQ(t.at(20, 11), 0xFFFFFFFFu);
    EXPECT_EQ(t.at(20, 12), 0xFF000000u);
    EXPECT_EQ(t.at(20, 9), 0xFF000000u);
    EXPECT_EQ(t.at(20, 20), 0xFF000000u);
    EXPECT_EQ(t.at(29, 20), 0xFFFFFFFFu);
}

TEST(UiShapes, EllipseCentreAndOutside) {
    const ui_paint paint = white();
    target t(64, 32);
    // The shape spans x 12 to 52 and y 8 to 24. Pixel (50, 16) is 18.5 from the centre and row 25
    // is 9.5 below it, so swapped radii would fail both checks.
    ui_fill_ellipse(&t.canvas, &paint, 32, 16, 20, 8, 1, 1);
    EXPECT_EQ(t.at(32, 16), 0xFFFFFFFFu);
    EXPECT_EQ(t.at(50, 16), 0xFFFFFFFFu);
    EXPECT_EQ(t.at(53, 16), 0xFF000000u);
    EXPECT_EQ(t.at(32, 25), 0xFF000000u);
    EXPECT_EQ(t.at(5, 2), 0xFF000000u);
}

TEST(UiShapes, GradientAcrossColumns) {
    ui_paint paint;
    ui_paint_linear(&paint, 0xFF000000u, 0xFF0000FFu, 0, 0, 64, 0);
    target t(64, 4, 0xFFFFFFFFu);
    // Reaches past the canvas on all sides, which keeps the rectangle's soft edges away from the
    // pixels that are read.
    ui_fill_round_rect(&t.canvas, &paint, -10, -10, 100, 100, 0, 0, 1, 1);
    EXPECT_EQ(t.at(0, 1), 0xFF000002u);  // t = 0.5 / 64
    EXPECT_EQ(t.at(63, 1), 0xFF0000FDu);
    // Past 511 evaluations the table takes over; its colours stay within one step.
    EXPECT_NEAR(double(t.at(32, 3) & 255u), 128.0, 1.0);
}

TEST(UiShapes, Images) {
    // Left half opaque red, right half fully transparent (with colour bits).
    uint32_t pixels[4] = {0xFFFF0000u, 0x0000FF00u, 0xFFFF0000u, 0x0000FF00u};
    const ui_image image{pixels, 2, 2};
    target t(8, 4);
    // Each texel covers 4 x 2 pixels. A silhouette takes its colour from the tint and only its
    // shape from the image's alpha, so the red half turns white.
    ui_draw_image(&t.canvas, &image, UI_IMAGE_NEAREST | UI_IMAGE_SILHOUETTE, 0xFFFFFFFFu, 0, 0, 8, 4, 1, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(t.at(x, y), x < 4 ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
    target plain(8, 4);
    ui_draw_image(&plain.canvas, &image, UI_IMAGE_NEAREST, 0xFFFFFFFFu, 0, 0, 8, 4, 1, 0);
    EXPECT_EQ(plain.at(1, 1), 0xFFFF0000u);
    EXPECT_EQ(plain.at(6, 1), 0xFF000000u);
    // Bilinear across the edge takes the opaque texel's colour, not the hidden green.
    target smooth(8, 4);
    // Pixel 4 has its centre at 4.5 / 4 = 1.125 texels, a mix of 0.375 left and 0.625 right.
    // Without weighting by alpha, 0.625 of the green would show.
    ui_draw_image(&smooth.canvas, &image, 0, 0xFFFFFFFFu, 0, 0, 8, 4, 1, 0);
    EXPECT_EQ(smooth.at(4, 1) & 0x0000FF00u, 0u);
    EXPECT_EQ(smooth.at(0, 1), 0xFFFF0000u);
    // Greyscale of pure red: (0.3 x 255) x 0.55 + 30 = 72.
    target grey(8, 4);
    ui_draw_image(&grey.canvas, &image, UI_IMAGE_NEAREST | UI_IMAGE_GREYSCALE, 0xFFFFFFFFu, 0, 0, 8, 4, 1, 0);
    EXPECT_EQ(grey.at(0, 0), 0xFF484848u);
    // Nothing for an absent image or opacity 0, recorded or drawn.
    list_ptr list(ui_draw_list_create(8, 1u << 16));
    ui_canvas_bind_sink(&t.canvas, ui_draw_list_sink(list.get()));
    ui_draw_image(&t.canvas, nullptr, 0, 0xFFFFFFFFu, 0, 0, 8, 4, 1, 0);
    ui_draw_image(&t.canvas, &image, 0, 0xFFFFFFFFu, 0, 0, 8, 4, 0, 0);
    ui_draw_image_region(&t.canvas, &image, 0, 0xFFFFFFFFu, 0, 0, 0, 1, 0, 0, 8, 4, 1, 0);
    EXPECT_EQ(ui_draw_list_count(list.get()), 0u);
}

TEST(UiShapes, RecordedCommandsCarryTheArguments) {
    list_ptr list(ui_draw_list_create(64, 1u << 20));
    std::vector<uint32_t> pixels(32 * 32, 0xFF102030u);
    const std::vector<uint32_t> before = pixels;
    ui_canvas canvas;
    ui_canvas_init(&canvas, pixels.data(), 32, 32, 0);
    ui_canvas_bind_sink(&canvas, ui_draw_list_sink(list.get()));
    ui_canvas_clip(&canvas, 1, 2, 30, 31);
    ui_paint paint;
    ui_paint_linear(&paint, 0xFF112233u, 0x80445566u, 1, 2, 3, 4);
    const float tri[6] = {1, 1, 20, 3, 5, 17};
    uint32_t image_pixels[2] = {0xFFFFFFFFu, 0xFF000000u};
    const ui_image image{image_pixels, 2, 1};

    ui_fill_convex(&canvas, tri, 3, &paint, 1.5f, 0.75f);
    ui_fill_chevron_bar(&canvas, &paint, 2, 3, 20, 8, 3, 1, 1);
    ui_fill_round_rect(&canvas, &paint, 1, 2, 3, 4, 5, 0.25f, 2, 0.5f);
    ui_fill_circle(&canvas, &paint, 10, 11, 4, 1, 1);
    ui_fill_ellipse(&canvas, &paint, 10, 11, 6, 3, 1.25f, 0.9f);
    ui_stroke_circle(&canvas, 0xFFABCDEFu, 7, 8, 9, 2, 0.5f);
    ui_stroke_round_rect(&canvas, 0xFF010203u, 1, 2, 13, 14, 3, -0.5f, 2.5f, 1);
    ui_fill_rect(&canvas, 0x80FFFFFFu, 0.5f, 1.5f, 2.5f, 3.5f, 0.3f);
    ui_draw_image_region(&canvas, &image, 5, 0xFF00FF00u, 0.5f, 0, 1, 1, 3, 4, 10, 5, 0.6f, 2);
    ui_draw_image(&canvas, &image, 1, 0xFFFFFFFFu, 0, 0, 4, 2, 1, 0);
    // Always recorded, whatever their values.
    ui_stroke_circle(&canvas, 0xFFFFFFFFu, 0, 0, -1, -1, -1);
    ui_fill_rect(&canvas, 0xFFFFFFFFu, 0, 0, -1, -1, -1);
    // Skipped: nothing would be drawn.
    ui_fill_round_rect(&canvas, &paint, 0, 0, 0, 4, 1, 0, 1, 1);
    ui_fill_circle(&canvas, &paint, 0, 0, 4, 1, 0);
    ui_fill_ellipse(&canvas, &paint, 0, 0, 4, 0, 1, 1);
    ui_stroke_round_rect(&canvas, 0xFFFFFFFFu, 0, 0, 4, 4, 1, 0, 0, 1);
    ui_stroke_round_rect(&canvas, 0xFFFFFFFFu, 0, 0, 4, -4, 1, 0, 1, 1);

    EXPECT_EQ(pixels, before);
    // Ten ordinary calls and the two with negative sizes make 12; the five skipped ones add
    // nothing. This is an ASSERT because the lookups below use indices up to 11.
    ASSERT_EQ(ui_draw_list_count(list.get()), 12u);
    const auto cmd = [&](uint64_t i) { return ui_draw_list_command(list.get(), i); };
    for (uint64_t i = 0; i < 12; ++i) {
        EXPECT_EQ(cmd(i)->clip_x0, 1);
        EXPECT_EQ(cmd(i)->clip_y1, 31);
        EXPECT_EQ(cmd(i)->mode, 0);
    }
    EXPECT_EQ(cmd(0)->kind, UI_DRAW_CONVEX);
    EXPECT_EQ(cmd(0)->convex.count, 3u);
    EXPECT_EQ(cmd(0)->convex.points[4], 5.0f);
    EXPECT_TRUE(same_paint(cmd(0)->convex.paint, paint));
    EXPECT_EQ(cmd(0)->convex.feather, 1.5f);
    EXPECT_EQ(cmd(0)->convex.opacity, 0.75f);
    EXPECT_EQ(cmd(1)->kind, UI_DRAW_CONVEX);
    EXPECT_EQ(cmd(1)->convex.count, 6u);
    // The box is x 2 to 22 and y 3 to 11. The tips sit at half height, 3 + 8 / 2 = 7, and the
    // other corners are inset by 3, to x 5 and 19.
    const float chevron[12] = {5, 3, 19, 3, 22, 7, 19, 11, 5, 11, 2, 7};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(cmd(1)->convex.points[i], chevron[i]) << i;
    const ui_draw_round_rect_params rr = cmd(2)->round_rect;
    EXPECT_EQ(cmd(2)->kind, UI_DRAW_ROUND_RECT);
    EXPECT_EQ(rr.x, 1.0f);
    EXPECT_EQ(rr.y, 2.0f);
    EXPECT_EQ(rr.width, 3.0f);
    EXPECT_EQ(rr.height, 4.0f);
    EXPECT_EQ(rr.radius, 5.0f);
    EXPECT_EQ(rr.skew, 0.25f);
    EXPECT_EQ(rr.feather, 2.0f);
    EXPECT_EQ(rr.opacity, 0.5f);
    EXPECT_EQ(rr.stroke_width, 0.0f);
    EXPECT_TRUE(same_paint(rr.paint, paint));
    EXPECT_EQ(cmd(3)->kind, UI_DRAW_ROUND_RECT);
    // A filled circle is recorded as a rounded square: centre (10, 11) minus radius 4 gives (6,
    // 7), with side 8 and corner radius 4.
    EXPECT_EQ(cmd(3)->round_rect.x, 6.0f);
    EXPECT_EQ(cmd(3)->round_rect.y, 7.0f);
    EXPECT_EQ(cmd(3)->round_rect.width, 8.0f);
    EXPECT_EQ(cmd(3)->round_rect.radius, 4.0f);
    EXPECT_EQ(cmd(3)->round_rect.skew, 0.0f);
    const ui_draw_ellipse_params el = cmd(4)->ellipse;
    EXPECT_EQ(cmd(4)->kind, UI_DRAW_ELLIPSE);
    EXPECT_EQ(el.center_x, 10.0f);
    EXPECT_EQ(el.radius_x, 6.0f);
    EXPECT_EQ(el.radius_y, 3.0f);
    EXPECT_EQ(el.feather, 1.25f);
    EXPECT_EQ(el.opacity, 0.9f);
    EXPECT_EQ(el.stroke_width, 0.0f);
    ui_paint stroke_paint;
    ui_paint_solid(&stroke_paint, 0xFFABCDEFu);
    const ui_draw_ellipse_params sc = cmd(5)->ellipse;
    EXPECT_EQ(cmd(5)->kind, UI_DRAW_STROKE_CIRCLE);
    EXPECT_EQ(sc.center_y, 8.0f);
    EXPECT_EQ(sc.radius_x, 9.0f);
    EXPECT_EQ(sc.radius_y, 9.0f);
    // The stroke calls take no feather argument, so a feather of 1 is filled in for them.
    EXPECT_EQ(sc.feather, 1.0f);
    EXPECT_EQ(sc.opacity, 0.5f);
    EXPECT_EQ(sc.stroke_width, 2.0f);
    EXPECT_TRUE(same_paint(sc.paint, stroke_paint));
    const ui_draw_round_rect_params sr = cmd(6)->round_rect;
    EXPECT_EQ(cmd(6)->kind, UI_DRAW_STROKE_ROUND_RECT);
    EXPECT_EQ(sr.width, 13.0f);
    EXPECT_EQ(sr.skew, -0.5f);
    EXPECT_EQ(sr.feather, 1.0f);
    EXPECT_EQ(sr.stroke_width, 2.5f);
    EXPECT_EQ(sr.paint.colors[0], 0xFF010203u);
    EXPECT_EQ(sr.paint.count, 1);
    const ui_draw_rect_params re = cmd(7)->rect;
    EXPECT_EQ(cmd(7)->kind, UI_DRAW_RECT);
    EXPECT_EQ(re.x, 0.5f);
    EXPECT_EQ(re.height, 3.5f);
    EXPECT_EQ(re.opacity, 0.3f);
    EXPECT_EQ(re.color, 0x80FFFFFFu);
    const ui_draw_image_params im = cmd(8)->image;
    EXPECT_EQ(cmd(8)->kind, UI_DRAW_IMAGE);
    // The command refers to an image record held by the list, not to the caller's variable.
    EXPECT_NE(im.image, &image);
    EXPECT_EQ(im.image->width, 2);
    EXPECT_EQ(im.image->pixels[1], 0xFF000000u);
    EXPECT_EQ(im.source_x, 0.5f);
    EXPECT_EQ(im.source_width, 1.0f);
    EXPECT_EQ(im.x, 3.0f);
    EXPECT_EQ(im.height, 5.0f);
    EXPECT_EQ(im.opacity, 0.6f);
    EXPECT_EQ(im.corner_radius, 2.0f);
    EXPECT_EQ(im.flags, 5u);
    EXPECT_EQ(im.tint, 0xFF00FF00u);
    // Drawing a whole image is recorded as a region that covers all of it, here 2 x 1.
    EXPECT_EQ(cmd(9)->image.source_width, 2.0f);
    EXPECT_EQ(cmd(9)->image.source_height, 1.0f);
    EXPECT_EQ(cmd(9)->image.image, im.image);  // one shared copy
    EXPECT_EQ(cmd(10)->kind, UI_DRAW_STROKE_CIRCLE);
    EXPECT_EQ(cmd(11)->kind, UI_DRAW_RECT);
}

}  // namespace
