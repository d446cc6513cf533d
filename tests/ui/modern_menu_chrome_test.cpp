/*
 * Draws the menu's background, header, title panel, button glyphs, footer, icons and tabs one at a
 * time and checks what comes out. A test creates a menu, builds a target, gets a context from
 * aged() and calls one drawing function with it. A recording target is read back as draw commands,
 * for counts and exact corners, while a pixel target is read back as colours. The page age set by
 * aged() decides how far the slide-ins have come, so it has to be chosen before drawing.
 */
#include "ui/modern_menu_chrome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "canvas/ui_draw_list.h"
#include "canvas/ui_text.h"

namespace {

// Held in a unique_ptr so that a failed ASSERT, which returns from the test early, still destroys
// the menu.
struct menu_deleter {
    void operator()(modern_menu* menu) const { modern_menu_destroy(menu); }
};
using menu_ptr = std::unique_ptr<modern_menu, menu_deleter>;
struct list_deleter {
    void operator()(ui_draw_list* list) const { ui_draw_list_close(list); }
};
using list_ptr = std::unique_ptr<ui_draw_list, list_deleter>;

// A canvas of pixels, or one that only records into a draw list.
struct target {
    // Stays empty in a recording target, so at() may be called on a pixel target only.
    std::vector<uint32_t> pixels;
    ui_canvas canvas{};
    // Null in a pixel target, so count() and count_of() are for recording targets only.
    list_ptr list;
    // The canvas keeps pointing at the pixels or the list made here, so neither may be replaced
    // once the constructor is done.
    target(int32_t width, int32_t height, bool recording) {
        if (recording) {
            list.reset(ui_draw_list_create(4096, 16u * 1024u * 1024u));
            ui_canvas_init(&canvas, nullptr, width, height, width);
            ui_canvas_bind_sink(&canvas, ui_draw_list_sink(list.get()));
        } else {
            // A known opaque start colour. Its blue is 0x30 and its red 0x10, far from the sky,
            // gold and accent colours the tests look for.
            pixels.assign(size_t(width) * size_t(height), 0xFF102030u);
            ui_canvas_init(&canvas, pixels.data(), width, height, width);
        }
    }
    uint64_t count() const { return ui_draw_list_count(list.get()); }
    // Adds each comparison as 0 or 1, so the result is the number of commands of that kind.
    uint64_t count_of(uint32_t kind) const {
        uint64_t n = 0;
        for (uint64_t i = 0; i < count(); ++i) n += ui_draw_list_command(list.get(), i)->kind == kind;
        return n;
    }
    // Rows are stored one after another and the stride equals the width, so the canvas width is
    // enough to find a row. There is no bounds check.
    uint32_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(canvas.width) + size_t(x)]; }
};

// A context whose page clock has run `age` ticks.
mm_context aged(modern_menu* menu, const modern_menu_frame* frame, ui_canvas* canvas, uint32_t age) {
    mm_context c{};
    // The first call starts the page clock at tick 1000 and the second moves it to 1000 + age
    // under the same key 5, which makes the page age exactly `age`. Calling this again on the same
    // menu works too: the key stays 5, so the page start stays at 1000.
    mm_context_init(&c, menu, frame, nullptr, canvas, 1000, 5);
    mm_context_init(&c, menu, frame, nullptr, canvas, 1000 + age, 5);
    return c;
}

// Takes a pixel as 0xAARRGGBB. White labels fail on blue and the canvas's start colour fails on
// red.
bool goldish(uint32_t pixel) {
    const uint32_t r = (pixel >> 16) & 255u, g = (pixel >> 8) & 255u, b = pixel & 255u;
    return r > 220 && g > 170 && b < 90;
}

TEST(ModernMenuChrome, BackgroundSparklesAndRecordedCommand) {
    EXPECT_EQ(mm_background_sparkles(45, 45), 0u);  // 2025 pixels
    EXPECT_EQ(mm_background_sparkles(64, 32), 1u);  // exactly 2048
    // 1920 x 1080 is 2073600 pixels, and 2073600 / 2048 = 1012.5, rounded down to 1012.
    EXPECT_EQ(mm_background_sparkles(1920, 1080), 1012u);
    EXPECT_EQ(mm_background_sparkles(0, 1080), 0u);

    menu_ptr menu(modern_menu_create());
    modern_menu_frame frame{};
    // With a back end the field is one command carrying scale and seconds; sparkles follow
    // as 2x2 rectangles, some of the 1012 candidates lit.
    target big(1920, 1080, true);
    mm_context c = aged(menu.get(), &frame, &big.canvas, 0);
    mm_background(&c, 0);
    ASSERT_GE(big.count(), 2u);
    const ui_draw_command* first = ui_draw_list_command(big.list.get(), 0);
    EXPECT_EQ(first->kind, uint32_t(UI_DRAW_MENU_BACKGROUND));
    EXPECT_FLOAT_EQ(first->background.scale, 1.0f);
    // The seconds come from the running tick 1000, not from the page age, which is 0 here: 1000 /
    // 59.7275 is about 16.74.
    EXPECT_FLOAT_EQ(first->background.seconds, 1000.0f / 59.7275f);
    // Apart from the one field command, everything recorded is a rectangle.
    EXPECT_EQ(big.count(), big.count_of(UI_DRAW_RECT) + 1);
    EXPECT_GT(big.count_of(UI_DRAW_RECT), 200u);
    EXPECT_LT(big.count_of(UI_DRAW_RECT), 400u);
    // Sparkles change every 6 ticks, not between.
    std::vector<float> seen;
    // Divided by 6, ticks 1002 and 1003 both give 167 and 1008 gives 168, so the first two share a
    // pattern and the third starts the next one.
    for (uint32_t tick : {1002u, 1003u, 1008u}) {
        target t(1920, 1080, true);
        mm_context_init(&c, menu.get(), &frame, nullptr, &t.canvas, tick, 5);
        mm_background(&c, 0);
        float sum = 0;
        // Starts at 1 because command 0 is the field. The sum of the x positions stands for the
        // whole pattern: equal rectangles in equal order give exactly the same float, so EXPECT_EQ
        // is fine below.
        for (uint64_t i = 1; i < t.count(); ++i) sum += ui_draw_list_command(t.list.get(), i)->rect.x;
        seen.push_back(sum);
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);

    target small(40, 50, true);  // 2000 pixels: the field alone
    c = aged(menu.get(), &frame, &small.canvas, 0);
    mm_background(&c, 0);
    EXPECT_EQ(small.count(), 1u);

    // In software the field fills the canvas opaque: sky blue at the top, deeper at the bottom.
    target pixels(320, 180, false);
    c = aged(menu.get(), &frame, &pixels.canvas, 0);
    mm_background(&c, 0);
    for (uint32_t p : pixels.pixels) ASSERT_EQ(p >> 24, 0xFFu);
    // Two rows from each edge of the 180.
    const uint32_t top = pixels.at(300, 2), bottom = pixels.at(300, 177);
    EXPECT_GT((top >> 8) & 255u, (bottom >> 8) & 255u);
    // The start colour has blue 48, so a value above 200 can come only from the drawn sky.
    EXPECT_GT(top & 255u, 200u);
    EXPECT_GT(menu->background_capacity, 0u);
}

TEST(ModernMenuChrome, HeaderAndTitlePanelSlideInWithThePageAge) {
    menu_ptr menu(modern_menu_create());
    modern_menu_frame frame{};
    // The title panel's top-left corner: half a canvas to the right at age 0, in place at 22.
    const float expected_left[] = {0.42f * 1920 + 960, 0.42f * 1920, 0.42f * 1920};
    // Start of the slide, its end, and a later age that shows the panel stays where it arrived.
    const uint32_t ages[] = {0, 22, 40};
    for (int i = 0; i < 3; ++i) {
        target t(1920, 1080, true);
        mm_context c = aged(menu.get(), &frame, &t.canvas, ages[i]);
        // The second argument 1 adds the title panel; with 0, as in the test above, the background
        // has no convex shapes at all.
        mm_background(&c, 1);
        std::vector<const ui_draw_command*> quads;
        for (uint64_t k = 0; k < t.count(); ++k)
            if (ui_draw_list_command(t.list.get(), k)->kind == UI_DRAW_CONVEX)
                quads.push_back(ui_draw_list_command(t.list.get(), k));
        ASSERT_GE(quads.size(), 2u);
        // The shadow is drawn first, so the panel is the second quad. points[0] is the x of its
        // top-left corner: 0.42 * 1920 = 806.4 in place, and 1766.4 at age 0.
        EXPECT_NEAR(quads[1]->convex.points[0], expected_left[i], 0.01f) << ages[i];
        EXPECT_NEAR(quads[0]->convex.points[0], expected_left[i] - 26.0f, 0.01f) << ages[i];  // the shadow
    }
    // The header: nothing visible at age 0; at 14 its accent stands 52 units before the title
    // at visible left + 96.
    target at0(1920, 1080, false);
    mm_context c = aged(menu.get(), &frame, &at0.canvas, 0);
    // Copied before the header is drawn, so that every pixel can be compared afterwards.
    const std::vector<uint32_t> before = at0.pixels;
    mm_header(&c, "Single Player", "2 Players");
    EXPECT_EQ(at0.pixels, before);
    target at14(1920, 1080, false);
    c = aged(menu.get(), &frame, &at14.canvas, 14);
    mm_header(&c, "Single Player", nullptr);
    // The canvas has one pixel per unit and visible left is 0, so this reads (53, 84), a point
    // inside the accent.
    const uint32_t accent = at14.at(96 - 52 + 9, 104 - 20);
    EXPECT_GT((accent >> 16) & 255u, 190u);
    EXPECT_LT((accent >> 8) & 255u, 110u);
    // A null title draws nothing; an empty badge draws no pill.
    target none(640, 360, true), empty(640, 360, true), badge(640, 360, true);
    for (target* t : {&none, &empty, &badge}) {
        c = aged(menu.get(), &frame, &t->canvas, 30);
        // `none` gets neither title nor badge, `empty` a title with an empty badge text, and
        // `badge` a title with a real one.
        mm_header(&c, t == &none ? nullptr : "Mode", t == &badge ? "2 Players" : (t == &empty ? "" : nullptr));
    }
    EXPECT_EQ(none.count(), 0u);
    EXPECT_GT(badge.count(), empty.count());
    // The pill is the one rounded rectangle by which the two headers differ.
    EXPECT_EQ(badge.count_of(UI_DRAW_ROUND_RECT), empty.count_of(UI_DRAW_ROUND_RECT) + 1);
}

TEST(ModernMenuChrome, ButtonGlyphWidthsFollowTheInputKind) {
    menu_ptr menu(modern_menu_create());
    modern_menu_frame pad{}, keys{};
    // `keys` leaves this at 0 and so gets key names instead of gamepad glyphs.
    pad.gamepad_glyphs = 1;
    target t(640, 360, false);
    mm_context cp = aged(menu.get(), &pad, &t.canvas, 0), ck = aged(menu.get(), &keys, &t.canvas, 0);
    EXPECT_FLOAT_EQ(mm_button_glyph_width(&cp, 0, 46), 46.0f);
    EXPECT_FLOAT_EQ(mm_button_glyph_width(&cp, 1, 46), 46.0f);
    EXPECT_FLOAT_EQ(mm_button_glyph_width(&ck, 7, 46), 46.0f);
    ui_text_style_info label;
    // The key label is set at 0.62 of the glyph height, 28.52 units for a height of 46. The test
    // measures with the same style, or the widths would not agree.
    ui_text_style(&label, UI_FONT_BLACK, 0xFFFFFFFFu, 0.62f * 46);
    // A key cap is its label plus 0.7 of the height, here 32.2, and at least as wide as it is
    // high.
    EXPECT_FLOAT_EQ(mm_button_glyph_width(&ck, 0, 46), std::max(46.0f, 0.7f * 46 + ui_text_width(&label, "Enter")));
    // Glyph 9 has no picture even on a gamepad, so it becomes a cap labelled "?" with the same
    // width rule.
    EXPECT_FLOAT_EQ(mm_button_glyph_width(&cp, 9, 46), std::max(46.0f, 0.7f * 46 + ui_text_width(&label, "?")));
    EXPECT_GT(mm_button_glyph_width(&ck, 2, 46), 46.0f);  // "Space"
}

TEST(ModernMenuChrome, FooterOrdersHintsByKindNotByPlace) {
    menu_ptr menu(modern_menu_create());
    modern_menu_frame frame{};
    const mm_hint listed[3] = {{0, "OK"}, {3, "Rules"}, {1, "Back"}};
    const mm_hint back_first[3] = {{1, "Back"}, {3, "Rules"}, {0, "OK"}};
    // Both footers are drawn at the same age on equal canvases, so only the order of the hints can
    // make the pixels differ.
    target a(1920, 1080, false), b(1920, 1080, false);
    mm_context c = aged(menu.get(), &frame, &a.canvas, 30);
    mm_footer(&c, nullptr, listed, 3);
    c = aged(menu.get(), &frame, &b.canvas, 30);
    mm_footer(&c, nullptr, back_first, 3);
    EXPECT_EQ(a.pixels, b.pixels);
    // The back arrow leads at visible left + 48; the confirm label ends at visible right - 56.
    EXPECT_TRUE(goldish(a.at(48 + 10, 1080 - 48)));
    bool gold_before_end = false;
    // The label ends at 1920 - 56 = 1864, so this searches the last 64 columns before that.
    for (int32_t x = 1800; x < 1864; ++x)
        for (int32_t y = 1010; y < 1050; ++y) gold_before_end |= goldish(a.at(x, y));
    EXPECT_TRUE(gold_before_end);
    // Starts 4 pixels beyond the end of the label; from there to the canvas edge there may be no
    // gold.
    for (int32_t x = 1868; x < 1920; ++x)
        for (int32_t y = 1000; y < 1080; ++y) ASSERT_FALSE(goldish(a.at(x, y))) << x << "," << y;
}

TEST(ModernMenuChrome, IconsOutsideTheSetDrawNothing) {
    menu_ptr menu(modern_menu_create());
    modern_menu_frame frame{};
    // Icons 1 to 10 exist; 0 and 11 are the values just outside either end.
    for (uint32_t icon = 0; icon <= 11; ++icon) {
        target t(200, 200, true);
        mm_context c = aged(menu.get(), &frame, &t.canvas, 0);
        mm_icon(&c, icon, 0xFFFFFFFFu, 100, 100, 60, 1.0f);
        if (icon == 0 || icon == 11) {
            EXPECT_EQ(t.count(), 0u) << icon;
        } else {
            EXPECT_GT(t.count(), 0u) << icon;
        }
    }
}

TEST(ModernMenuChrome, SelectedTabGrowsAndItsMarkersBounce) {
    menu_ptr menu(modern_menu_create());
    modern_menu_frame frame{};
    // The first command is the tab's shadow chevron at (X + 4, Y + 10) units.
    float left[2], right[2];
    for (int selected = 0; selected < 2; ++selected) {
        target t(1920, 1080, true);
        mm_context c = aged(menu.get(), &frame, &t.canvas, 30);
        EXPECT_EQ(mm_tab(&c, "Grand Prix", nullptr, selected, 1, 0, 150, 290, 820, 118, 1.0f, 0), 0);
        const ui_draw_command* shadow = ui_draw_list_command(t.list.get(), 0);
        ASSERT_EQ(shadow->kind, uint32_t(UI_DRAW_CONVEX));
        // Points are stored as x, y pairs, so the x of point k is at 2 * k. The smallest and
        // largest give the chevron's extent.
        float lo = 1e9f, hi = -1e9f;
        for (uint32_t k = 0; k < shadow->convex.count; ++k) {
            lo = std::min(lo, shadow->convex.points[2 * k]);
            hi = std::max(hi, shadow->convex.points[2 * k]);
        }
        left[selected] = lo;
        right[selected] = hi;
        if (!selected) continue;
        // The markers' points: the leftmost and rightmost x of every convex drawn.
        float outer_left = 1e9f, outer_right = -1e9f;
        for (uint64_t i = 0; i < t.count(); ++i) {
            const ui_draw_command* cmd = ui_draw_list_command(t.list.get(), i);
            // The markers are four-point shapes; convex shapes with another number of points are
            // left out of the measurement.
            if (cmd->kind != UI_DRAW_CONVEX || cmd->convex.count != 4) continue;
            for (uint32_t k = 0; k < 4; ++k) {
                outer_left = std::min(outer_left, cmd->convex.points[2 * k]);
                outer_right = std::max(outer_right, cmd->convex.points[2 * k]);
            }
        }
        // A selected tab grows by 10 on both sides, from 150..970 to 140..980.
        const float tab_left = 150 - 10, tab_right = 150 + 820 + 10;
        // The bounce keeps the left marker's point 10 to 18 units outside the tab, between x 122
        // and 130.
        EXPECT_GE(tab_left - outer_left, 10.0f - 0.01f);
        EXPECT_LE(tab_left - outer_left, 18.0f + 0.01f);
        EXPECT_GE(outer_right - tab_right, 10.0f - 3.0f);  // the shadow copy sits 3 units right
        EXPECT_LE(outer_right - tab_right, 18.0f + 3.0f + 0.01f);
    }
    // The shadow's shift of 4 is in both values and drops out, leaving the 10 units of growth: 154
    // - 144.
    EXPECT_NEAR(left[0] - left[1], 10.0f, 0.01f);
    EXPECT_NEAR(right[1] - right[0], 10.0f, 0.01f);
    // Nothing at all at zero opacity.
    target t(1920, 1080, true);
    mm_context c = aged(menu.get(), &frame, &t.canvas, 30);
    // Selected and with a second label, so even the markers and the label must vanish with the
    // opacity.
    mm_tab(&c, "Battle", "1P", 1, 4, 0, 150, 290, 820, 118, 0.0f, 0);
    EXPECT_EQ(t.count(), 0u);
}

}  // namespace
