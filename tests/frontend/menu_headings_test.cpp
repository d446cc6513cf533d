/*
 * Checks two menu drawings, the countdown lights and the animated page headings, against a small
 * pack of single-colour pictures. Because each picture has its own colour, reading one pixel or
 * counting a colour tells which picture was drawn, where, and how much of it was visible. The
 * countdown is driven by a table of phases and times; the heading tests start from one working
 * flow and change a field or two to reach the fallback, the silent cases and the error results. A
 * last test checks that neither drawing allocates memory.
 */
#include "frontend/menu_headings.h"

#include <gtest/gtest.h>

#include <memory>

#include "frontend/menu_test_pack.h"
#include "support/allocation_counter.h"

namespace {

using menu_test::frame_holder;
using menu_test::pack_builder;

constexpr uint32_t black = 0xFF000000u;

// Light i is filled with 0xFF000100 + i, which is how a test recognises it. Entry 0x603 holds two
// bytes that are no image and gives the "invalid piece" case its result 3; 0x700 and 0x999 are
// deliberately absent.
pack_builder& countdown_pack() {
    static pack_builder b = [] {
        pack_builder p;
        for (uint32_t i = 0; i < 7; ++i) p.image(ORVANE_COUNTDOWN_IMAGE + i, menu_test::solid_image(4, 40, 0xFF000100u + i));
        p.image(0x500, menu_test::solid_image(8, 8, 0xFFAA0000u, -4, -4));  // fallback, centred
        p.image(0x601, menu_test::solid_image(2, 2, 0xFF00AA00u));
        p.image(0x602, menu_test::solid_image(2, 2, 0x8000BB00u));  // half transparent
        p.image(0x603, {9, 9});
        p.open();
        return p;
    }();
    return b;
}

// The last row of column 164 holding colour c: the picture's top is that row - 39.
int picture_top(const frame_holder& h, uint32_t colour) {
    // Scanning upwards finds the bottom row first, which works even when the top is cut off: with
    // the top at -14 the last row is 25, and 25 - 39 = -14. The picture must end inside the frame
    // for this to hold.
    for (int y = 159; y >= 0; --y)
        if (h.at(164, static_cast<size_t>(y)) == colour) return y - 39;
    // No expected top is near 1000, so a light that was not drawn fails the comparison.
    return 1000;
}

TEST(MenuHeadings, Countdown) {
    const orvane_asset_pack* pack = &countdown_pack().pack;
    struct countdown_case {
        uint32_t phase, n, r, t;
        int result;
        int light;  // -1: nothing drawn
        int y;
    };
    // In phase 1 the picture starts at -14 and drops 2 rows a tick until it rests at 46: 9 ticks
    // in (r = 171) it is at -14 + 18 = 4, and after 30 ticks it stays. The light changes when r
    // reaches 120, 110, 60 and 50. In phase 2 it changes at t = 10, and after t = 60 the picture
    // rises 4 rows a tick: 46 - 4 * 19 = -30 at t = 79. From t = 80, and in phases 0 and 3,
    // nothing is drawn yet the result is still 1; r above n, or n = 0, gives 0.
    const countdown_case cases[] = {
        {1, 180, 180, 0, 1, 0, -14},
        {1, 180, 171, 0, 1, 0, 4},
        {1, 180, 150, 0, 1, 0, 46},
        {1, 180, 121, 0, 1, 0, 46},
        {1, 180, 120, 0, 1, 1, 46},
        {1, 180, 111, 0, 1, 1, 46},
        {1, 180, 110, 0, 1, 2, 46},
        {1, 180, 60, 0, 1, 3, 46},
        {1, 180, 51, 0, 1, 3, 46},
        {1, 180, 50, 0, 1, 4, 46},
        {1, 180, 0, 0, 1, 4, 46},
        {1, 0, 0, 0, 0, -1, 0},
        {1, 180, 181, 0, 0, -1, 0},
        {2, 0, 0, 0, 1, 5, 46},
        {2, 0, 0, 9, 1, 5, 46},
        {2, 0, 0, 10, 1, 6, 46},
        {2, 0, 0, 60, 1, 6, 46},
        {2, 0, 0, 61, 1, 6, 42},
        {2, 0, 0, 79, 1, 6, -30},
        {2, 0, 0, 80, 1, -1, 0},
        {0, 180, 100, 0, 1, -1, 0},
        {3, 180, 100, 0, 1, -1, 0},
    };
    for (const countdown_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phase << " r " << c.r << " t " << c.t);
        frame_holder h(240, 160, 2);
        const std::vector<uint32_t> before = h.pixels;
        EXPECT_EQ(orvane_gp_countdown_render(pack, c.phase, c.n, c.r, c.t, &h.frame), c.result);
        if (c.light < 0) {
            EXPECT_EQ(h.pixels, before);
            continue;
        }
        EXPECT_EQ(picture_top(h, 0xFF000100u + static_cast<uint32_t>(c.light)), c.y);
        // A logical pixel covers 2 x 2 physical ones at scale 2, and rows above the frame are
        // lost. A top of -14 leaves 26 rows, so 4 * 4 * 26 = 416 pixels differ from black; any
        // stray pixel would break the count.
        EXPECT_EQ(h.count(black), before.size() - 4u * 4 * static_cast<size_t>(40 + std::min(c.y, 0)));
    }
    // The phase and times are valid here, so the result 0 comes from the pack alone.
    pack_builder empty;
    empty.open();
    frame_holder h(240, 160);
    EXPECT_EQ(orvane_gp_countdown_render(&empty.pack, 1, 180, 100, 0, &h.frame), 0) << "missing picture";
    EXPECT_EQ(orvane_gp_countdown_render(nullptr, 1, 180, 100, 0, &h.frame), 0);
}

// A flow in which heading 1 is animating with two pieces. The rules' letter_count and the flow's
// heading_letter_count must agree, or the draw returns 3. Piece 0 covers columns 10 and 11, piece
// 1 columns 11 to 14, so they overlap in column 11.
std::unique_ptr<orvane_frontend_flow> heading_flow() {
    auto flow = std::make_unique<orvane_frontend_flow>();
    flow->motion_installed = 1;
    orvane_frontend_heading_group& g = flow->heading_rules.groups[1];
    g.letter_count = 2;
    g.strip_image_id = 0x500;
    g.letters[0] = {0x601, 0, 0};
    g.letters[1] = {0x602, 0, 0};
    flow->heading_active = 1;
    flow->heading_group = 1;
    flow->heading_letter_count = 2;
    flow->heading_letters[0] = {10, 20, 0, 0, 0, 256, 256, 0, 13};
    flow->heading_letters[1] = {11, 20, 0, 0, 0, 128, 256, 0, 13};  // half the inverse scale: twice as wide
    return flow;
}

TEST(MenuHeadings, HeadingPiecesAndFallback) {
    const orvane_asset_pack* pack = &countdown_pack().pack;
    {
        SCOPED_TRACE("pieces drawn last to first; soft pixels written as they are");
        auto flow = heading_flow();
        frame_holder h(240, 160, 2);
        EXPECT_EQ(orvane_frontend_heading_draw(pack, flow.get(), &h.frame, 1, 0x500, 120, 16), 0);
        EXPECT_EQ(h.at(10, 20), 0xFF00AA00u) << "piece 0 drawn last, over piece 1";
        EXPECT_EQ(h.at(11, 20), 0xFF00AA00u);
        // The half-transparent colour arrives unblended, alpha included; the plain image draw
        // would skip such a pixel.
        EXPECT_EQ(h.at(12, 21), 0x8000BB00u);
        EXPECT_EQ(h.at(14, 21), 0x8000BB00u) << "piece 1 is 4 logical pixels wide";
        EXPECT_EQ(h.at(15, 21), black);
        EXPECT_EQ(h.at(12, 22), black);
        EXPECT_EQ(h.count(0xFFAA0000u), 0u);
    }
    {
        SCOPED_TRACE("the static-heading bit shows the fallback whatever the animation");
        auto flow = heading_flow();
        // The field holds one bit per heading: 2 is bit 1, for heading 1, and the 1 set further
        // down is bit 0, which leaves heading 1 animated.
        flow->heading_art_changed = 2;
        frame_holder h(240, 160);
        EXPECT_EQ(orvane_frontend_heading_draw(pack, flow.get(), &h.frame, 1, 0x500, 120, 16), 0);
        EXPECT_EQ(h.count(0xFFAA0000u), 64u);
        // The fallback is 8 x 8 with anchor (-4, -4), so drawing it at (120, 16) puts its corner
        // at (116, 12).
        EXPECT_EQ(h.at(116, 12), 0xFFAA0000u);
        EXPECT_EQ(h.at(10, 20), black);
        flow->heading_art_changed = 1;
        frame_holder other(240, 160);
        EXPECT_EQ(orvane_frontend_heading_draw(pack, flow.get(), &other.frame, 1, 0x500, 120, 16), 0);
        EXPECT_EQ(other.count(0xFFAA0000u), 0u) << "another heading's bit";
    }
    {
        SCOPED_TRACE("no heading rules: the fallback");
        auto flow = heading_flow();
        flow->motion_installed = 0;
        frame_holder h(240, 160);
        EXPECT_EQ(orvane_frontend_heading_draw(pack, flow.get(), &h.frame, 1, 0x500, 120, 16), 0);
        EXPECT_EQ(h.count(0xFFAA0000u), 64u);
        EXPECT_EQ(orvane_frontend_heading_draw(pack, flow.get(), &h.frame, 1, 0x999, 120, 16), 2);
    }
    struct refusal {
        const char* name;
        void (*change)(orvane_frontend_flow&);
        uint32_t heading;
        int result;
    };
    // None of these rows draws anything, not even the fallback. Result 0 means there was nothing
    // to animate, 1 a heading out of range, 2 a missing picture and 3 unusable data. A count of
    // zero gives 0 although the rules hold two pieces, while a count of 1 is a mismatch and gives
    // 3.
    const refusal refusals[] = {
        {"heading 4", [](orvane_frontend_flow&) {}, 4, 1},
        {"another heading animating", [](orvane_frontend_flow&) {}, 2, 0},
        {"animation inactive", [](orvane_frontend_flow& f) { f.heading_active = 0; }, 1, 0},
        {"17 pieces", [](orvane_frontend_flow& f) { f.heading_letter_count = 17; }, 1, 3},
        {"count differs from the rules", [](orvane_frontend_flow& f) { f.heading_letter_count = 1; }, 1, 3},
        {"no pieces", [](orvane_frontend_flow& f) { f.heading_letter_count = 0; }, 1, 0},
        {"scale 0", [](orvane_frontend_flow& f) { f.heading_letters[1].scale_y = 0; }, 1, 3},
        {"missing piece", [](orvane_frontend_flow& f) { f.heading_rules.groups[1].letters[1].image_id = 0x700; }, 1, 2},
        {"invalid piece", [](orvane_frontend_flow& f) { f.heading_rules.groups[1].letters[1].image_id = 0x603; }, 1, 3},
    };
    for (const refusal& c : refusals) {
        SCOPED_TRACE(c.name);
        auto flow = heading_flow();
        c.change(*flow);
        frame_holder h(240, 160);
        const std::vector<uint32_t> before = h.pixels;
        EXPECT_EQ(orvane_frontend_heading_draw(pack, flow.get(), &h.frame, c.heading, 0x500, 120, 16), c.result);
        EXPECT_EQ(h.pixels, before);
    }
}

TEST(MenuHeadings, NoDrawAllocates) {
    const orvane_asset_pack* pack = &countdown_pack().pack;
    auto flow = heading_flow();
    frame_holder h(240, 160, 3);
    // Counting starts after the flow and the frame are built, since both allocate. With r = 100
    // the countdown really draws a light.
    allocation_count_begin();
    orvane_frontend_heading_draw(pack, flow.get(), &h.frame, 1, 0x500, 120, 16);
    orvane_gp_countdown_render(pack, 1, 180, 100, 0, &h.frame);
    EXPECT_EQ(allocation_count_end(), 0u);
}

}  // namespace
