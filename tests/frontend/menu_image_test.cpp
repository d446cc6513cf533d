/*
 * Exercises the menu image drawing functions: plain, scaled, palette, strip cell and rotating.
 * Most cases sit in one table whose rows pair a draw call with its expected result and a check of
 * the frame; a row without a check demands that the frame stay as it was. Separate tests cover the
 * depth comparison, the agreement of the rotating draw with the plain one, and the absence of
 * allocations. All of them read the same pack, built once, and draw into frames that start out
 * opaque black.
 */
#include "frontend/menu_image.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "frontend/menu_test_pack.h"
#include "support/allocation_counter.h"

namespace {

using menu_test::frame_holder;
using menu_test::pack_builder;

constexpr uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu, black = 0xFF000000u;

// Ids of the pictures in the shared test pack.
enum : uint32_t {
    solid10 = 1,     // 10 x 10 red, anchor (0, 0)
    anchored = 2,    // 4 x 2 blue, anchor (-2, -1)
    indexed = 3,     // 2 x 1: index 1 (own colour 31 = red) and index 255
    strip7 = 4,      // 4 x 100, not divisible into 7 cells
    strip4 = 5,      // 2 x 8: cells of 2 rows, cell c coloured c + 1 (blue channel)
    half_alpha = 6,  // 1 x 1, alpha 0x80
    broken = 7,      // not an image
    picture = 8,     // 300 x 200 gradient for the rotating draw comparison
};

pack_builder& shared_pack() {
    static pack_builder b = [] {
        pack_builder p;
        p.image(solid10, menu_test::solid_image(10, 10, red));
        p.image(anchored, menu_test::solid_image(4, 2, blue, -2, -1));
        // Own palette entry 1 is 0x001F, which has red in the low five bits. The second pixel uses
        // index 255, which is beyond both the two own colours and the replacement palette.
        p.image(indexed, menu_test::indexed_image(2, 1, {1, 255}, {0x7FFF, 0x001F}));
        p.image(strip7, menu_test::solid_image(4, 100, red));
        std::vector<uint32_t> cells;
        // Two pixels per row and two rows per cell: rows 4 and 5 get 4 / 2 + 1 = 3, so cell 2 has
        // colour 0xFF000003.
        for (uint32_t row = 0; row < 8; ++row) cells.insert(cells.end(), 2, 0xFF000000u | (row / 2 + 1));
        p.image(strip4, menu_test::direct_image(2, 8, cells));
        p.image(half_alpha, menu_test::solid_image(1, 1, 0x80FFFFFFu));
        p.image(broken, {1, 2, 3});
        std::vector<uint32_t> gradient;
        // x is shifted above the eight bits of y, and y stays below 200, so no two pixels share a
        // colour and a sample taken one pixel off shows in a comparison.
        for (uint32_t y = 0; y < 200; ++y)
            for (uint32_t x = 0; x < 300; ++x) gradient.push_back(0xFF000000u | (x << 8) | y);
        p.image(picture, menu_test::direct_image(300, 200, gradient, -3, -5));
        // The motion data must be in the pack before it is opened; the tests that rotate by an
        // angle load it from there.
        p.motion();
        p.open();
        return p;
    }();
    return b;
}

// One table row. The draw function returns the status: 0 for success, including a picture clipped
// away entirely, 1 for a bad argument, 2 for a missing picture and 3 for one that cannot be used.
struct draw_case {
    std::string name;
    size_t width = 240;
    uint8_t scale = 1;
    std::function<int(const orvane_asset_pack*, orvane_software_frame*)> draw;
    int expected;
    std::function<void(const frame_holder&)> check;  // null: the frame must be unchanged
};

TEST(MenuImage, PrimitivesTable) {
    const orvane_asset_pack* pack = &shared_pack().pack;
    orvane_frontend_motion motion{};
    ASSERT_EQ(orvane_frontend_motion_load(pack, &motion), 1);
    // 0x03E0 is full green in five bits per channel and becomes 0xFF00FF00. Both entries are
    // green, so the colour shows that a replacement took place.
    const uint16_t green_palette[2] = {0x03E0, 0x03E0};
    // Indexed by colour index: entry 1 is 0, so index 1 keeps the image's own red even though the
    // palette has a replacement for it.
    const uint8_t mask_keep_1[2] = {1, 0};
    const draw_case cases[] = {
        {"wholly outside the clip", 240, 1,
         [](auto p, auto f) { return orvane_frontend_image_draw(p, solid10, f, 50, 50, 0, 0, 40, 40); }, 0, nullptr},
        {"wholly outside the frame", 240, 1,
         [](auto p, auto f) { return orvane_frontend_image_draw(p, solid10, f, -10, 0, -100, 0, 240, 160); }, 0,
         nullptr},
        {"scale 0", 240, 1,
         [](auto p, auto f) { return orvane_frontend_image_draw_scaled(p, solid10, f, 0, 0, 0, 0, 240, 160, 0); }, 1,
         nullptr},
        {"scale 4097", 240, 1,
         [](auto p, auto f) { return orvane_frontend_image_draw_scaled(p, solid10, f, 0, 0, 0, 0, 240, 160, 4097); },
         1, nullptr},
        {"missing", 240, 1, [](auto p, auto f) { return orvane_frontend_image_draw(p, 99, f, 0, 0, 0, 0, 240, 160); },
         2, nullptr},
        {"invalid", 240, 1,
         [](auto p, auto f) { return orvane_frontend_image_draw(p, broken, f, 0, 0, 0, 0, 240, 160); }, 3, nullptr},
        {"frame scale 3: 10 x 10 covers 30 x 30", 240, 3,
         [](auto p, auto f) { return orvane_frontend_image_draw(p, solid10, f, 1, 2, 0, 0, 240, 160); }, 0,
         [](const frame_holder& h) {
             // Logical (1, 2) is physical (3, 6), and 30 pixels further the picture ends at (32,
             // 35). The black neighbours pin the left and right edges.
             EXPECT_EQ(h.count(red), 900u);
             EXPECT_EQ(h.physical(3, 6), red);
             EXPECT_EQ(h.physical(32, 35), red);
             EXPECT_EQ(h.physical(33, 35), black);
             EXPECT_EQ(h.physical(2, 6), black);
         }},
        {"anchor moves the picture up and left; scale 512 doubles it", 240, 1,
         [](auto p, auto f) { return orvane_frontend_image_draw_scaled(p, anchored, f, 10, 10, 0, 0, 240, 160, 512); },
         0,
         [](const frame_holder& h) {
             // The anchor scales with the picture: (-2, -1) doubles to (-4, -2), so the 8 x 4
             // result runs from (6, 8) to (13, 11).
             EXPECT_EQ(h.count(blue), 32u);
             EXPECT_EQ(h.at(6, 8), blue);
             EXPECT_EQ(h.at(13, 11), blue);
             EXPECT_EQ(h.at(5, 8), black);
         }},
        {"scale 1 shrinks to one pixel", 240, 1,
         [](auto p, auto f) { return orvane_frontend_image_draw_scaled(p, solid10, f, 7, 7, 0, 0, 240, 160, 1); }, 0,
         [](const frame_holder& h) {
             // 10 * 1 / 256 rounds down to 0, yet one pixel is drawn: a valid scale never makes a
             // picture vanish.
             EXPECT_EQ(h.count(red), 1u);
             EXPECT_EQ(h.at(7, 7), red);
         }},
        {"index 255 never drawn, palette replaces index 0 and 1", 240, 1,
         [&](auto p, auto f) {
             return orvane_frontend_image_draw_palette(p, indexed, f, 0, 0, 0, 0, 240, 160, green_palette, 2, nullptr);
         },
         0,
         [](const frame_holder& h) {
             // Pixel 0 has index 1 and takes the replacement; pixel 1 has index 255 and leaves the
             // background.
             EXPECT_EQ(h.at(0, 0), 0xFF00FF00u);
             EXPECT_EQ(h.at(1, 0), black);
         }},
        {"mask 0 keeps the image's own colour", 240, 1,
         [&](auto p, auto f) {
             return orvane_frontend_image_draw_palette(p, indexed, f, 0, 0, 0, 0, 240, 160, green_palette, 2,
                                                       mask_keep_1);
         },
         0, [](const frame_holder& h) { EXPECT_EQ(h.at(0, 0), red); }},
        {"partly transparent samples are not drawn", 240, 1,
         [](auto p, auto f) { return orvane_frontend_image_draw(p, half_alpha, f, 0, 0, 0, 0, 240, 160); }, 0,
         nullptr},
        {"7 cells over 100 rows", 240, 1,
         [](auto p, auto f) { return orvane_frontend_image_draw_atlas(p, strip7, f, 7, 0, 0, 0, 0, 0, 240, 160); }, 3,
         nullptr},
        {"cell index equal to the count", 240, 1,
         [](auto p, auto f) { return orvane_frontend_image_draw_atlas(p, strip4, f, 4, 4, 0, 0, 0, 0, 240, 160); }, 1,
         nullptr},
        {"33 cells", 240, 1,
         [](auto p, auto f) { return orvane_frontend_image_draw_atlas(p, strip4, f, 33, 0, 0, 0, 0, 0, 240, 160); },
         1, nullptr},
        {"strip cell 2 in 3 x 3 blocks, clipped at row 6", 240, 3,
         [](auto p, auto f) { return orvane_frontend_image_draw_atlas(p, strip4, f, 4, 2, 5, 5, 0, 0, 240, 6); }, 0,
         [](const frame_holder& h) {
             // Cell 2 would fill logical rows 5 and 6, but the clip ends before row 6. Row 5
             // starts at physical 5 * 3 = 15, and physical 18 is the first row cut off.
             EXPECT_EQ(h.count(0xFF000003u), 18u);  // one logical row of two pixels, 3 x 3 each
             EXPECT_EQ(h.physical(15, 15), 0xFF000003u);
             EXPECT_EQ(h.physical(15, 18), black);
         }},
        {"rotating draw: angle 1 without the sine table", 240, 1,
         [](auto p, auto f) {
             // A zeroed motion view has no sine table, so any turn has to be refused.
             orvane_frontend_motion none{};
             return orvane_frontend_image_draw_affine(p, solid10, f, &none, 0, 0, 0, 0, 256, 1, 240);
         },
         1, nullptr},
        {"rotating draw: null motion view, angle 512", 240, 1,
         [](auto p, auto f) {
             // A null view is refused here because of the angle; at angle 0 the comparison test
             // further down passes null and succeeds.
             return orvane_frontend_image_draw_affine(p, solid10, f, nullptr, 0, 0, 0, 0, 256, 512, 240);
         },
         1, nullptr},
        {"rotating draw: zoom 0", 240, 1,
         [&](auto p, auto f) { return orvane_frontend_image_draw_affine(p, solid10, f, &motion, 0, 0, 0, 0, 0, 0, 240); },
         1, nullptr},
        {"rotating draw: zoom 512 halves, angle 512 turns half a turn about the pivot", 240, 1,
         [&](auto p, auto f) {
             return orvane_frontend_image_draw_affine(p, solid10, f, &motion, 0, 0, 100, 100, 512, 512, 240);
         },
         0,
         [](const frame_holder& h) {
             // Zoom is an inverse scale, so 512 turns 10 x 10 into 5 x 5 = 25 pixels. A full turn
             // is 1024 steps; after half of one the picture extends up and left of the pivot, over
             // 96 to 100 both ways.
             EXPECT_EQ(h.count(red), 25u);
             EXPECT_EQ(h.at(100, 100), red);  // the pivot keeps its place
             EXPECT_EQ(h.at(96, 96), red);
             EXPECT_EQ(h.at(101, 100), black);
             EXPECT_EQ(h.at(95, 96), black);
         }},
    };
    for (const draw_case& c : cases) {
        SCOPED_TRACE(c.name);
        frame_holder h(c.width, 160, c.scale);
        // Copied before the draw so that rows without a check can compare the whole frame, which
        // catches a pixel written before an error was returned.
        const std::vector<uint32_t> before = h.pixels;
        EXPECT_EQ(c.draw(pack, &h.frame), c.expected);
        if (c.check)
            c.check(h);
        else
            EXPECT_EQ(h.pixels, before);
    }
}

TEST(MenuImage, DepthFiveOverStoredFourAndFive) {
    const orvane_asset_pack* pack = &shared_pack().pack;
    frame_holder h(240, 160);
    // Every stored depth equals the drawing depth 5 except the first two pixels, one nearer and
    // one farther. The copy starts at 0, so any write to it shows.
    std::vector<uint32_t> depth(240 * 160, 5), copy(240 * 160, 0);
    depth[0] = 4;
    depth[1] = 6;
    orvane_software_depth_target target{depth.data(), 240, 5, copy.data()};
    h.frame.depth = &target;
    EXPECT_EQ(orvane_frontend_image_draw(pack, solid10, &h.frame, 0, 0, 0, 0, 240, 160), 0);
    EXPECT_EQ(h.at(0, 0), black) << "stored 4 is nearer: kept";
    EXPECT_EQ(h.at(1, 0), red);
    // Stored 5 against drawn 5: an equal depth passes, so a later picture covers an earlier one at
    // the same depth.
    EXPECT_EQ(h.at(2, 0), red);
    EXPECT_EQ(depth[0], 4u);
    EXPECT_EQ(depth[1], 5u);
    // A pixel that passes writes its depth to both buffers; the one that fails leaves both as they
    // were.
    EXPECT_EQ(copy[1], 5u);
    EXPECT_EQ(copy[0], 0u);
}

TEST(MenuImage, RotatingDrawAtAngleZeroEqualsThePlainDrawCutToTheNativeArea) {
    const orvane_asset_pack* pack = &shared_pack().pack;
    for (uint8_t scale : {1, 2}) {
        SCOPED_TRACE(scale);
        frame_holder plain(320, 160, scale), turned(320, 160, scale);
        // With anchor (-3, -5) the picture starts at (4, 4) and would reach column 303, so the
        // clip at 240 really cuts it. The rotating draw gets no such clip, only 1000 as its last
        // argument, and must stop at column 240 by itself.
        EXPECT_EQ(orvane_frontend_image_draw(pack, picture, &plain.frame, 7, 9, 0, 0, 240, 160), 0);
        // The pivot at the anchor origin: (0, 0) in anchor space.
        EXPECT_EQ(orvane_frontend_image_draw_affine(pack, picture, &turned.frame, nullptr, 0, 0, 7, 9, 256, 0, 1000),
                  0);
        EXPECT_EQ(turned.pixels, plain.pixels);
        // Guards the comparison above: if the picture ended before column 240, equal frames would
        // prove nothing about the cut.
        frame_holder wide(320, 160, scale);
        EXPECT_EQ(orvane_frontend_image_draw(pack, picture, &wide.frame, 7, 9, 0, 0, 320, 160), 0);
        EXPECT_NE(wide.pixels, plain.pixels) << "the plain draw reaches past column 240 when allowed";
    }
}

TEST(MenuImage, NoDrawAllocates) {
    const orvane_asset_pack* pack = &shared_pack().pack;
    orvane_frontend_motion motion{};
    ASSERT_EQ(orvane_frontend_motion_load(pack, &motion), 1);
    frame_holder h(240, 160, 2);
    // The pack, the motion view and the frame are ready by now, so only the three draws are
    // counted. Angle 100 makes the rotating draw use the sine table.
    allocation_count_begin();
    orvane_frontend_image_draw_scaled(pack, solid10, &h.frame, 3, 3, 0, 0, 240, 160, 700);
    orvane_frontend_image_draw_affine(pack, picture, &h.frame, &motion, 20, 20, 50, 50, 213, 100, 240);
    orvane_frontend_image_draw_atlas(pack, strip4, &h.frame, 4, 1, 0, 0, 0, 0, 240, 160);
    EXPECT_EQ(allocation_count_end(), 0u);
}

}  // namespace
