/*
 * Checks the three-layer sky: how map entries become pixels, how the layers scroll with the
 * heading, and how a motion record splits and blends them around the road row. Most tests draw a
 * synthetic sky whose colours encode tile, bank or column, so one pixel identifies the texel it
 * came from. Others draw the same picture by two routes and compare whole buffers. The last part
 * does this for the stacked renderers, which fill the backdrop and the layers in one call, against
 * clearing the rows and drawing back to front. Frame sizes, scrolls and bands are in logical
 * pixels, while the buffers hold physical ones, scale times as many in both directions.
 */
#include "present2d/sky_layers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "frame/software_frame.h"
#include "race2d/sky_motion.h"
#include "sky_road_art.h"

namespace {

// The frame points into the vector of the same object, so a copy would go on drawing into the
// original's pixels. Tests create these in place. The buffer holds width * height * scale * scale
// pixels, while the frame's width and height stay logical.
struct test_frame {
    std::vector<uint32_t> pixels;
    orvane_software_frame frame{};
    test_frame(size_t width, size_t height, uint8_t scale = 1, uint32_t fill = 0x00101010) {
        pixels.assign(width * height * scale * scale, fill);
        orvane_software_frame_init(&frame, pixels.data(), width, height);
        frame.scale = scale;
    }
    uint32_t at(size_t x, size_t y) const { return pixels[y * frame.width + x]; }  // scale 1 only
    // Takes physical coordinates. A physical row is width * scale pixels long, so at scale 3 row 1
    // of a 240-wide frame starts at pixel 720.
    uint32_t physical(size_t x, size_t y) const {
        return pixels[y * frame.width * orvane_software_frame_scale(&frame) + x];
    }
    uint32_t sum() const { return orvane_software_frame_checksum(&frame); }
};

// The test palette begins at colour index 96, so index 115 (bank 7, nibble 3) is its entry 19. An
// index below 96 would wrap around, so callers pass only indices inside the palette.
uint32_t sky_colour(uint32_t index) { return test_widen(test_sky_colour(index - 96)); }

// Expected result of the half-bright layer: half of the new colour is added to each channel and
// the sum stops at 255. A channel of 0x10 under 0xFF becomes 16 + 127 = 143, and one of 200 would
// reach 327 and is held at 255.
uint32_t add_half(uint32_t old, uint32_t colour) {
    uint32_t out = 0;
    for (int s = 0; s <= 16; s += 8) {
        const uint32_t v = ((old >> s) & 0xFF) + (((colour >> s) & 0xFF) >> 1);
        out |= (v > 255 ? 255 : v) << s;
    }
    return out;
}

// A motion record in use with everything at rest: all layers shown from A, B and C, road row 100.
orvane_sky_motion resting_motion() {
    // This record passes validation as it stands, so a test can change one field and blame the
    // outcome on it. A split row of -1 means no split. The whole and the 16.16 road rows agree at
    // 100, and both precise flags stay 0.
    orvane_sky_motion m{};
    m.sky_view_initialized = 1;
    m.sky_view_layer_mask = 7;
    m.sky_view_split_y = -1;
    m.sky_view_layer_source_0 = 0;
    m.sky_view_layer_source_1 = 1;
    m.sky_view_layer_source_2 = 2;
    m.sky_road_line = 100;
    m.sky_prior_road_line = 100;
    m.sky_road_line_q16 = 100 << 16;
    return m;
}

TEST(SkyLayers, WideningOfFifteenBitColours) {
    // The lowest five bits of the source end up in the highest of the three output channels.
    // Widening repeats the top bits of a channel at the bottom, so 31 becomes 255 and not 248.
    EXPECT_EQ(color_to_rgb(0x7FFF), 0x00FFFFFFu);
    EXPECT_EQ(color_to_rgb(0x001F), 0x00FF0000u);
    EXPECT_EQ(color_to_rgb(0x03E0), 0x0000FF00u);
    EXPECT_EQ(color_to_rgb(0x7C00), 0x000000FFu);
    EXPECT_EQ(color_to_rgb(0x0010), 0x00840000u);  // 16 -> 0x80 | 0x04
}

TEST(SkyLayers, FlippedTileInItsBank) {
    test_sky_art sky = make_blank_sky();
    // The whole layer is filled with one entry, so the first 8 x 8 pixels of the frame are exactly
    // one tile.
    sky.fill_layer(0, sky_entry(5, 7, true, true));
    test_frame f(240, 160, 1, 0x00ABCDEF);
    ASSERT_EQ(orvane_sky_render_front(&sky.view, &f.frame, 0, 0), 1);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            // Both flips: frame (x, y) shows tile pixel (7 - x, 7 - y), pattern (x + 2y) & 15.
            const uint32_t nibble = ((7 - x) + 2 * (7 - y)) & 15;
            SCOPED_TRACE(testing::Message() << x << "," << y);
            EXPECT_EQ(f.at(x, y), nibble == 0 ? 0x00ABCDEFu : sky_colour(112 + nibble));
        }
    EXPECT_EQ(f.at(7, 7), 0x00ABCDEFu);  // pixel (0, 0) of the tile, colour 112, transparent
}

TEST(SkyLayers, DrawableColourIndices) {
    // Bank b, solid tile n: colour index 16b + n. palette_first 96 and 63 colours.
    const struct {
        uint16_t bank;
        uint16_t tile;
        bool drawn;
    } cases[] = {
        {5, 15, false},  // 95: below the first palette entry
        {6, 1, true},    // 97
        {6, 15, true},   // 111
        {9, 14, true},   // 158: the last palette entry
        {9, 15, false},  // 159: beyond the palette
        {10, 1, false},  // 161
    };
    for (const auto& c : cases) {
        test_sky_art sky = make_blank_sky();
        sky.fill_layer(1, sky_entry(c.tile, c.bank));
        test_frame f(240, 160, 1, 0x00123456);
        ASSERT_EQ(orvane_sky_render_middle(&sky.view, &f.frame, 0, 0), 1);
        SCOPED_TRACE(c.bank * 16 + c.tile);
        // Sixty-three colours from 96 on end at 158. Outside that range the old pixel must stay,
        // and the conditional also keeps sky_colour from being asked for an index beyond the
        // palette.
        EXPECT_EQ(f.at(3, 3), c.drawn ? sky_colour(c.bank * 16u + c.tile) : 0x00123456u);
    }
}

// Layer maps whose tile column encodes x: tile 20 (pixel x shows nibble x + 1) in bank 7, and
// bank 8 in the last column of a 32-wide layer or the right block of a 64-wide one.
test_sky_art column_sky() {
    test_sky_art sky = make_blank_sky();
    // The nibbles of tile 20 run from 1 to 8 and so include no transparent 0. The bank then tells
    // the wrapped column or the right-hand block from the rest.
    for (uint32_t ty = 0; ty < 32; ++ty) {
        for (uint32_t tx = 0; tx < 32; ++tx) sky.set_entry(0, tx, ty, sky_entry(20, tx == 31 ? 8 : 7));
        for (uint32_t tx = 0; tx < 64; ++tx) sky.set_entry(1, tx, ty, sky_entry(20, tx >= 32 ? 8 : 7));
    }
    return sky;
}

TEST(SkyLayers, HorizontalWrapAndWideLayerBlocks) {
    test_sky_art sky = column_sky();
    {
        test_frame f(240, 160);
        // A 32-wide layer is 256 pixels across, so scroll -1 starts at column 255: tile 31, in
        // bank 8, with its last nibble 8.
        ASSERT_EQ(orvane_sky_render_front(&sky.view, &f.frame, -1, 0), 1);
        EXPECT_EQ(f.at(0, 5), sky_colour(128 + 8));  // layer column 255
        EXPECT_EQ(f.at(1, 5), sky_colour(112 + 1));  // layer column 0
    }
    {
        test_frame f(240, 160);
        // Column 250 is pixel 2 of tile 31, which has nibble 3. The left block supplies six more
        // pixels, and column 256 then opens the right block in bank 8.
        ASSERT_EQ(orvane_sky_render_middle(&sky.view, &f.frame, 250, 0), 1);
        for (uint32_t c = 0; c < 6; ++c) EXPECT_EQ(f.at(c, 0), sky_colour(112 + 3 + c)) << c;  // 250..255
        EXPECT_EQ(f.at(6, 0), sky_colour(128 + 1));                                            // column 0 of the right block
        EXPECT_EQ(f.at(6 + 255, 0 + 0), f.at(6 + 255, 0));
    }
    {
        // 64-wide layer: scroll -1 shows column 511, the right block's last pixel.
        test_frame f(240, 160);
        ASSERT_EQ(orvane_sky_render_middle(&sky.view, &f.frame, -1, 0), 1);
        EXPECT_EQ(f.at(0, 0), sky_colour(128 + 8));
    }
}

// The extra 428 - 240 = 188 pixels are shared equally, so the sky's column 0 moves to x = 94. The
// margins are filled by wrapping, which puts column 255 at x = 93.
TEST(SkyLayers, WideFramesKeepTheSkyCentred) {
    test_sky_art sky = column_sky();
    test_frame f(428, 160);
    ASSERT_EQ(orvane_sky_render_front(&sky.view, &f.frame, 0, 0), 1);
    EXPECT_EQ(f.at(94, 0), sky_colour(112 + 1));  // sky column 0
    EXPECT_EQ(f.at(93, 0), sky_colour(128 + 8));  // sky column 255
}

TEST(SkyLayers, RaceFrontOpaqueThenHalfBright) {
    test_sky_art sky = make_blank_sky();
    sky.fill_layer(0, sky_entry(3, 7));
    test_frame f(240, 160, 1, 0x00101010);
    // Row 73 is the last opaque row. From row 74 down the layer is added at half brightness, so
    // the backdrop shows through, and the four corner checks bracket that change.
    ASSERT_EQ(orvane_sky_render_race_front(&sky.view, &f.frame, 0), 1);
    const uint32_t c = sky_colour(112 + 3);
    EXPECT_EQ(f.at(0, 0), c);
    EXPECT_EQ(f.at(239, 73), c);
    EXPECT_EQ(f.at(0, 74), add_half(0x00101010, c));
    EXPECT_EQ(f.at(239, 159), add_half(0x00101010, c));

    // Yaw 0 draws layer A at x = -40: the same as the scrolled front at (-40, 70).
    test_sky_art cols = column_sky();
    test_frame a(240, 160), b(240, 160);
    ASSERT_EQ(orvane_sky_render_race_front(&cols.view, &a.frame, 0), 1);
    ASSERT_EQ(orvane_sky_render_race_front_scrolled(&cols.view, &b.frame, -40, 70), 1);
    EXPECT_EQ(a.pixels, b.pixels);
}

// The back layer moves by yaw / 256 and the middle one by yaw / 128, both cut toward zero. For yaw
// -100 the middle scroll is 0; an arithmetic right shift by 7 would give -1 and move the picture
// one pixel.
TEST(SkyLayers, YawDivisionsTruncateTowardZero) {
    test_sky_art sky = make_scene_sky();
    // With column colours in this layer, a one-pixel error in its horizontal scroll changes the
    // picture and so cannot pass the comparison.
    sky.maps[2] = column_sky().maps[0];  // layer C with column colours, so x scrolls show
    sky.refresh();
    const struct {
        int16_t yaw;
        int32_t back_x;
        int32_t middle_x;
    } cases[] = {{-100, 0, 0}, {-128, 0, -1}, {-256, -1, -2}, {255, 0, 1}, {-32768, -128, -256}};
    for (const auto& c : cases) {
        test_frame a(240, 160), b(240, 160);
        ASSERT_EQ(orvane_sky_render_race_back(&sky.view, &a.frame, c.yaw), 1);
        ASSERT_EQ(orvane_sky_render_race_back_scrolled(&sky.view, &b.frame, c.back_x, c.middle_x, 70, 70), 1);
        EXPECT_EQ(a.pixels, b.pixels) << c.yaw;
    }
}

TEST(SkyLayers, PreciseDrawingAtWholePixelsMatchesTheBlocks) {
    // At scale 3 the heading-driven layers draw sub-pixel scrolls; at whole-pixel positions they
    // match the plain layers drawn as 3 by 3 blocks.
    test_sky_art sky = make_scene_sky();
    test_frame a(240, 160, 3), b(240, 160, 3);
    // 1280 / 128 is exactly 10, so there is no fraction left to draw and the sub-pixel route has
    // to agree with the block route at (10, 70).
    ASSERT_EQ(orvane_sky_render_middle_yaw(&sky.view, &a.frame, 1280), 1);  // x = 10
    ASSERT_EQ(orvane_sky_render_middle(&sky.view, &b.frame, 10, 70), 1);
    EXPECT_EQ(a.pixels, b.pixels);

    // Half a pixel on: yaw 64 is x = 0.5, a shift of 1 or 2 physical columns at scale 3.
    test_sky_art cols = column_sky();
    test_frame c(240, 160, 3);
    // A scroll of 0.5 is 1.5 physical columns, cut to 1. One of the three columns of texel 0 is
    // lost on the left, so texel 1 fills columns 2 to 4 and texel 2 starts at 5.
    ASSERT_EQ(orvane_sky_render_middle_yaw(&cols.view, &c.frame, 64), 1);
    // Physical start column (0.5 * 3) = 1: texel 0 covers columns 0 and 1, texel 1 from column 2.
    EXPECT_EQ(c.physical(0, 0), sky_colour(112 + 1));
    EXPECT_EQ(c.physical(1, 0), sky_colour(112 + 1));
    EXPECT_EQ(c.physical(2, 0), sky_colour(112 + 2));
    EXPECT_EQ(c.physical(4, 0), sky_colour(112 + 2));
    EXPECT_EQ(c.physical(5, 0), sky_colour(112 + 3));
}

// The road row is 100. Above it the front pass draws layer 0, blended if the record asks for it.
// From it down, mode 2 draws the layer opaque and mode 0 at half brightness, both in the front
// pass, while modes 1 and 3 leave those rows to the back pass.
TEST(SkyLayers, MotionRoadModes) {
    test_sky_art sky = make_blank_sky();
    sky.fill_layer(0, sky_entry(3, 7));
    const uint32_t c = sky_colour(112 + 3), old = 0x00202020;
    const struct {
        uint8_t road_mode;
        uint8_t blend_on;
        // A 0 in this column stands for the blended colour, which the loop below works out from
        // the two weights.
        uint32_t row99_front;  // after the front pass alone
        uint32_t row100_front;
        uint32_t row100_back;  // after the back pass alone
    } cases[] = {
        {2, 1, 0, c, old},
        {2, 0, c, c, old},
        {0, 1, 0, add_half(old, c), old},
        {1, 0, c, old, c},
        {3, 0, c, old, c},
    };
    for (const auto& k : cases) {
        orvane_sky_motion m = resting_motion();
        // Only bit 0 is set, so layers 1 and 2 stay out and the back pass has nothing to draw
        // above the road.
        m.sky_view_layer_mask = 1;
        m.sky_road_mode = k.road_mode;
        m.sky_view_blend_mode = k.blend_on;
        m.sky_view_blend_a = 4;
        m.sky_view_blend_b = 12;
        SCOPED_TRACE(int(k.road_mode));
        // Separate frames show what one pass does without the other. Drawn into one frame, the
        // front pass could hide a wrong row left by the back pass.
        test_frame front(240, 160, 1, old), back(240, 160, 1, old);
        ASSERT_EQ(orvane_sky_render_motion_front(&sky.view, &front.frame, &m), 1);
        ASSERT_EQ(orvane_sky_render_motion_back(&sky.view, &back.frame, &m), 1);
        // Blend (4, 12): channels (4 * colour + 12 * 0x20) / 16.
        uint32_t blended = 0;
        // The weights are sixteenths. A channel of 255 over 0x20 gives (1020 + 384) / 16 = 87,
        // with the remainder dropped.
        for (int s = 0; s <= 16; s += 8) blended |= ((4 * ((c >> s) & 0xFF) + 12 * 0x20) / 16) << s;
        EXPECT_EQ(front.at(10, 99), k.row99_front == 0 ? blended : k.row99_front);
        EXPECT_EQ(front.at(10, 100), k.row100_front);
        EXPECT_EQ(front.at(10, 159), k.row100_front);
        EXPECT_EQ(back.at(10, 99), old);
        EXPECT_EQ(back.at(10, 100), k.row100_back);
    }
}

TEST(SkyLayers, MotionSplitRowSwitchesOneLayer) {
    test_sky_art sky = column_sky();
    orvane_sky_motion m = resting_motion();
    // Bit 1 selects layer 1 by itself, so the motion picture can be compared with the plain middle
    // layer drawn at the old and at the new scroll.
    m.sky_view_layer_mask = 2;
    m.sky_view_scroll_x_1 = 5;
    m.sky_view_scroll_y_1 = 3;
    m.sky_view_split_y = 50;
    m.sky_view_split_layer = 1;
    // From row 50 on, x changes from 5 to 37 while y stays at 3, because sky_split_vertical is 0.
    // Rows 49 and 50 below test the two sides of the cut.
    m.sky_view_split_scroll_x = 37;
    m.sky_split_scroll_y = 90;  // not used: the split replaces x
    test_frame f(240, 160), before(240, 160), after(240, 160);
    ASSERT_EQ(orvane_sky_render_motion_back(&sky.view, &f.frame, &m), 1);
    ASSERT_EQ(orvane_sky_render_middle(&sky.view, &before.frame, 5, 3), 1);
    ASSERT_EQ(orvane_sky_render_middle(&sky.view, &after.frame, 37, 3), 1);
    for (size_t r : {size_t{0}, size_t{49}, size_t{50}, size_t{159}})
        for (size_t x : {size_t{0}, size_t{7}, size_t{200}})
            EXPECT_EQ(f.at(x, r), r < 50 ? before.at(x, r) : after.at(x, r)) << r << "," << x;
}

// The function turns the road position into a physical row, or gives -1 for a null or invalid
// record and for scale 9. The precise position counts only when both precise flags are 1;
// otherwise the whole row is multiplied by the scale.
TEST(SkyLayers, MotionRoadFirstRow) {
    // sky_road_line stays at 100 in these records. The row argument goes into sky_prior_road_line,
    // which is checked along with the 16.16 value when the precise road is used.
    const auto precise = [](int16_t row, int32_t fixed) {
        orvane_sky_motion m = resting_motion();
        m.sky_precise_scrolls_valid = 1;
        m.sky_precise_road_valid = 1;
        m.sky_prior_road_line = row;
        m.sky_road_line_q16 = fixed;
        return m;
    };
    orvane_sky_motion plain = resting_motion();
    orvane_sky_motion at_160 = resting_motion();
    // Row 160, just below the picture, is accepted here and gives 320 at scale 2. The motion
    // passes are stricter and refuse a road row of 160, as a later test shows.
    at_160.sky_road_line = 160;
    orvane_sky_motion at_161 = resting_motion();
    at_161.sky_road_line = 161;
    orvane_sky_motion negative = resting_motion();
    negative.sky_road_line = -1;
    orvane_sky_motion flag_2 = resting_motion();
    flag_2.sky_precise_scrolls_valid = 2;
    orvane_sky_motion road_flag_2 = resting_motion();
    road_flag_2.sky_precise_road_valid = 2;
    // 0x00648000 is 100.5. At scale 3 that is 301.5 and the first road row is 302; at scale 2 it
    // is exactly 201. At scale 1 the answer is 100.
    orvane_sky_motion half = precise(100, 0x00648000);
    orvane_sky_motion road_only = precise(100, 0x00648000);
    road_only.sky_precise_scrolls_valid = 0;
    const orvane_sky_motion too_low = precise(161, 0x00648000);
    // 0xA00000 is 160.0, the largest precise row accepted. One unit of 1/65536 more is refused.
    const orvane_sky_motion too_far = precise(100, 0xA00001);
    const orvane_sky_motion at_end = precise(160, 0xA00000);
    const orvane_sky_motion below = precise(100, -1);
    // The cases hold pointers, so the records above are named variables that live until the loop
    // has finished.
    const struct {
        const orvane_sky_motion* m;
        uint32_t scale;
        int32_t row;
    } cases[] = {
        {nullptr, 1, -1},
        {&plain, 1, 100},
        {&plain, 3, 300},
        {&plain, 9, -1},
        {&at_160, 2, 320},
        {&at_161, 1, -1},
        {&negative, 1, -1},
        {&flag_2, 1, -1},
        {&road_flag_2, 1, -1},
        {&half, 3, 302},
        {&half, 2, 201},
        {&half, 1, 100},
        {&road_only, 3, 300},
        {&too_low, 3, -1},
        {&too_far, 3, -1},
        {&at_end, 8, 1280},
        {&below, 3, -1},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(orvane_sky_motion_road_first_row(cases[i].m, cases[i].scale), cases[i].row) << i;
}

TEST(SkyLayers, MotionCutInsideALogicalRow) {
    // Precise road at 100.5 on a scale-3 frame: road row 302, so physical rows 300 and 301 of
    // logical row 100 belong to the upper part and row 302 to the lower one.
    test_sky_art sky = make_blank_sky();
    sky.fill_layer(0, sky_entry(3, 7));
    orvane_sky_motion m = resting_motion();
    m.sky_view_layer_mask = 1;
    // In mode 0 the front pass draws both parts in different ways, so the cut shows as a change
    // from opaque to half-bright between two neighbouring physical rows.
    m.sky_road_mode = 0;
    m.sky_precise_scrolls_valid = 1;
    m.sky_precise_road_valid = 1;
    m.sky_road_line_q16 = 0x00648000;
    const uint32_t old = 0x00202020, c = sky_colour(112 + 3);
    test_frame f(240, 160, 3, old);
    ASSERT_EQ(orvane_sky_render_motion_front(&sky.view, &f.frame, &m), 1);
    EXPECT_EQ(f.physical(5, 301), c);
    EXPECT_EQ(f.physical(5, 302), add_half(old, c));
}

TEST(SkyLayers, BadInputLeavesTheFrameUntouched) {
    const test_sky_art good = make_scene_sky();
    test_frame reference(240, 160);
    // A frame of the same size and fill gives the checksum to compare with, so later checks need
    // no copy of the pixels.
    const uint32_t untouched = reference.sum();

    // Plain and heading-driven layers: 0 for each unusable sky.
    const auto broken = [&](int which) {
        test_sky_art s = make_scene_sky();
        switch (which) {
            case 0: s.view.tiles = nullptr; break;
            case 1: s.view.palette = nullptr; break;
            case 2: s.view.layer_maps[0] = nullptr; break;
            case 3: s.view.layer_widths[1] = 0; break;
            case 4: s.view.layer_maps[2] = nullptr; break;
            case 5: s.view.sky_word = 0; break;
        }
        return s;
    };
    for (int which = 0; which < 6; ++which) {
        test_sky_art s = broken(which);
        test_frame f(240, 160);
        // The three return values are added, so the sum is the number of calls that accepted the
        // sky. Without map A (case 2) only race_back succeeds; without a usable B or C (cases 3
        // and 4) only race_front does. The other cases stop all three.
        const int drawn = orvane_sky_render(&s.view, &f.frame, 0, 0) + orvane_sky_render_race_back(&s.view, &f.frame, 0) +
                          orvane_sky_render_race_front(&s.view, &f.frame, 0);
        // Only the layers a call draws must be usable: race_back never needs map A, and
        // race_front never needs B or C.
        const int expected = which == 2 ? 1 : (which == 3 || which == 4) ? 1
                                                                         : 0;
        EXPECT_EQ(drawn, expected) << which;
        if (expected == 0) {
            EXPECT_EQ(f.sum(), untouched) << which;
        }
    }
    test_frame f(240, 160);
    EXPECT_EQ(orvane_sky_render(nullptr, &f.frame, 0, 0), 0);
    EXPECT_EQ(orvane_sky_render(&good.view, nullptr, 0, 0), 0);
    // This copies the frame's description and not its pixels, so clearing the pointer leaves f
    // usable for the checks that follow.
    orvane_software_frame no_pixels = f.frame;
    no_pixels.pixels = nullptr;
    EXPECT_EQ(orvane_sky_render(&good.view, &no_pixels, 0, 0), 0);
    // 25 is the first offset refused. The call further down passes 24 and succeeds.
    EXPECT_EQ(orvane_sky_render_race_front_scrolled_offset(&good.view, &f.frame, 0, 0, 25), 0);
    EXPECT_EQ(f.sum(), untouched);

    // A map smaller than one map row draws nothing: plain layers succeed, motion passes fail.
    test_sky_art short_map = make_scene_sky();
    // A row of 32 two-byte entries takes 64 bytes, so 63 is one byte too short to hold a single
    // row.
    short_map.view.layer_map_bytes[0] = 63;
    EXPECT_EQ(orvane_sky_render_front(&short_map.view, &f.frame, 0, 0), 1);
    EXPECT_EQ(orvane_sky_render_race_front_scrolled_offset(&short_map.view, &f.frame, 0, 0, 24), 1);
    orvane_sky_motion m = resting_motion();
    EXPECT_EQ(orvane_sky_render_motion_front(&short_map.view, &f.frame, &m), 0);
    EXPECT_EQ(f.sum(), untouched);

    // Motion records out of range.
    const auto motion_case = [](int which) {
        orvane_sky_motion r = resting_motion();
        switch (which) {
            case 0: r.sky_view_initialized = 0; break;
            case 1: r.sky_view_layer_mask = 8; break;
            case 2: r.sky_view_blend_mode = 2; break;
            case 3: r.sky_view_blend_a = 17; break;
            case 4: r.sky_view_split_y = 160; break;
            case 5: r.sky_view_split_y = -2; break;
            case 6: r.sky_view_split_layer = 3; break;
            case 7: r.sky_split_vertical = 2; break;
            case 8: r.sky_road_line = 160; break;
            case 9: r.sky_road_mode = 4; break;
            case 10: r.sky_view_layer_source_2 = 3; break;
            case 11:
                r.sky_precise_road_valid = 1;
                r.sky_road_line_q16 = 0xA00001;
                break;
            case 12: r.sky_precise_scrolls_valid = 2; break;
        }
        return r;
    };
    for (int which = 0; which < 13; ++which) {
        // Both passes must refuse the record as a whole. A bad blend mode, for example, also stops
        // the back pass, so a caller does not end up with half a sky.
        const orvane_sky_motion r = motion_case(which);
        EXPECT_EQ(orvane_sky_render_motion_back(&good.view, &f.frame, &r), 0) << which;
        EXPECT_EQ(orvane_sky_render_motion_front(&good.view, &f.frame, &r), 0) << which;
    }
    EXPECT_EQ(orvane_sky_render_motion_back(&good.view, &f.frame, nullptr), 0);
    // The same frame has gone through all the refused calls since it was created, so a single
    // write by one of them would show up here.
    EXPECT_EQ(f.sum(), untouched);

    // A layer outside the tile data reads as transparent.
    test_sky_art far = make_blank_sky();
    // Tile 1000 lies beyond the end of the tile data. The call still returns 1, because a bad tile
    // number in a map is treated as an empty tile and not as an error.
    far.fill_layer(0, sky_entry(1000, 7));
    EXPECT_EQ(orvane_sky_render_front(&far.view, &f.frame, 0, 0), 1);
    EXPECT_EQ(f.sum(), untouched);
}

TEST(SkyLayers, MaskSkipsLayers) {
    const test_sky_art sky = make_scene_sky();
    orvane_sky_motion m = resting_motion();
    // With no layer selected there is nothing to draw, and both passes count that as success.
    m.sky_view_layer_mask = 0;
    test_frame f(240, 160);
    const uint32_t untouched = f.sum();
    EXPECT_EQ(orvane_sky_render_motion_back(&sky.view, &f.frame, &m), 1);
    EXPECT_EQ(orvane_sky_render_motion_front(&sky.view, &f.frame, &m), 1);
    EXPECT_EQ(f.sum(), untouched);
}

}  // namespace

namespace {

// A small deterministic generator for the records below.
struct lcg {
    uint32_t state;
    uint32_t next(uint32_t n) {
        // Unsigned arithmetic wraps modulo 2^32. The low bits of such a generator repeat after
        // short periods, so the lowest eight are dropped before the remainder is taken. n must not
        // be 0.
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    }
    // The + 1 makes both ends possible, so between(0, 159) can return 0 as well as 159. hi must
    // not be below lo.
    int32_t between(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(next(static_cast<uint32_t>(hi - lo + 1))); }
};

// A motion record with scrolls, a split, a layer mask, sources and a road from the generator.
orvane_sky_motion mixed_motion(lcg& g) {
    // The blend mode keeps its resting value of 0, because the stacked renderer refuses a blended
    // front layer. The fields changed below stay within the ranges the motion passes accept.
    orvane_sky_motion m = resting_motion();
    m.sky_view_layer_mask = static_cast<uint8_t>(g.next(8));
    // The sources are drawn independently, so two or all three layers may show the same map.
    m.sky_view_layer_source_0 = static_cast<uint8_t>(g.next(3));
    m.sky_view_layer_source_1 = static_cast<uint8_t>(g.next(3));
    m.sky_view_layer_source_2 = static_cast<uint8_t>(g.next(3));
    int16_t* whole[6] = {&m.sky_view_scroll_x_0, &m.sky_view_scroll_x_1, &m.sky_view_scroll_x_2,
                         &m.sky_view_scroll_y_0, &m.sky_view_scroll_y_1, &m.sky_view_scroll_y_2};
    // Each precise scroll is set to within one pixel of its whole-number partner and usually
    // differs from it, so using the wrong one of the pair can change the picture.
    int32_t* precise[6] = {&m.sky_view_scroll_x_0_q16, &m.sky_view_scroll_x_1_q16, &m.sky_view_scroll_x_2_q16,
                           &m.sky_view_scroll_y_0_q16, &m.sky_view_scroll_y_1_q16, &m.sky_view_scroll_y_2_q16};
    for (int i = 0; i < 6; ++i) {
        *whole[i] = static_cast<int16_t>(g.between(-700, 700));
        *precise[i] = *whole[i] * 65536 + g.between(-65535, 65535);
    }
    // About half of the records get a split. The others keep split row -1, and their split fields
    // are not filled in.
    if (g.next(2)) {
        m.sky_view_split_y = static_cast<int16_t>(g.between(0, 159));
        m.sky_view_split_layer = static_cast<uint8_t>(g.next(3));
        m.sky_split_vertical = static_cast<uint8_t>(g.next(2));
        m.sky_view_split_scroll_x = static_cast<int16_t>(g.between(-300, 300));
        m.sky_split_scroll_y = static_cast<int16_t>(g.between(-300, 300));
        m.sky_view_split_scroll_x_q16 = g.between(-300 << 16, 300 << 16);
        m.sky_split_scroll_y_q16 = g.between(-300 << 16, 300 << 16);
    }
    m.sky_road_mode = static_cast<uint8_t>(g.next(4));
    m.sky_road_line = static_cast<int16_t>(g.between(0, 159));
    m.sky_prior_road_line = static_cast<int16_t>(g.between(0, 159));
    m.sky_road_line_q16 = g.between(0, 159 << 16);
    m.sky_precise_scrolls_valid = static_cast<uint8_t>(g.next(2));
    m.sky_precise_road_valid = static_cast<uint8_t>(g.next(2));
    return m;
}

// Rows [first, last) of a frame cleared to a colour.
void clear_rows(orvane_software_frame* frame, size_t first, size_t last, uint32_t colour) {
    // Works on a copy of the frame's description that is narrowed to the wanted rows, so the
    // caller's frame keeps its size. last must not be below first, as the height would wrap
    // around.
    orvane_software_frame rows = *frame;
    const size_t s = orvane_software_frame_scale(frame), stride = orvane_software_frame_stride(frame);
    // Rows are logical and the stride counts physical pixels. For rows 3 to 77 at scale 2 with a
    // stride of 480, clearing starts at pixel 3 * 2 * 480 = 2880 and covers 74 logical rows.
    rows.pixels += first * s * stride;
    rows.height = last - first;
    rows.stride = stride;
    orvane_software_frame_clear(&rows, colour);
}

}  // namespace

// Stacking the layers front to back over the backdrop gives the picture of clearing to the
// backdrop and drawing the layers back to front, on every scaled frame, both widths, whole-pixel
// and precise scrolls, splits, masks, shared sources and road rows; rows outside the band are
// left.
TEST(SkyLayers, StackedLayersAreTheLayersDrawnInTurn) {
    const test_sky_art sky = make_scene_sky();
    constexpr uint32_t backdrop = 0x00101828, old = 0x00FF00FF;
    // A fixed seed gives the same scrolls and records on each run. The trace messages name the
    // width, scale and record of a failure.
    lcg g{12345};
    int motion_rows = 0;
    for (uint8_t scale = 2; scale <= 8; ++scale)
        for (size_t width : {240u, 428u}) {
            SCOPED_TRACE(testing::Message() << width << " wide at scale " << int(scale));
            // The plain layers, over a band of rows and over all of them.
            const int32_t x = g.between(-500, 500), y = g.between(-500, 500);
            for (const orvane_row_band band : {orvane_row_band{}, orvane_row_band{3, 77}}) {
                // The end of a default band is limited to the frame's 160 rows before it is used
                // for clearing.
                const size_t last = std::min<size_t>(band.last, 160);
                // a and b compare the full sky, c and d the middle and front layers without the
                // back one. All four start with the same odd colour, so a write outside the band
                // by one route makes the pair differ.
                test_frame a(width, 160, scale, old), b(width, 160, scale, old), c(width, 160, scale, old),
                    d(width, 160, scale, old);
                clear_rows(&a.frame, band.first, last, backdrop);
                ASSERT_EQ(orvane_sky_render(&sky.view, &a.frame, x, y, band), 1);
                ASSERT_EQ(orvane_sky_render_over(&sky.view, &b.frame, x, y, backdrop, band), 1);
                EXPECT_EQ(a.pixels, b.pixels) << "plain layers at " << x << ", " << y;
                clear_rows(&c.frame, band.first, last, backdrop);
                ASSERT_EQ(orvane_sky_render_middle(&sky.view, &c.frame, x, y, band), 1);
                ASSERT_EQ(orvane_sky_render_front(&sky.view, &c.frame, x, y, band), 1);
                ASSERT_EQ(orvane_sky_render_middle_front_over(&sky.view, &d.frame, x, y, backdrop, band), 1);
                EXPECT_EQ(c.pixels, d.pixels) << "middle and front at " << x << ", " << y;
            }
            // Motion records, with and without the front layer.
            for (int k = 0; k < 6; ++k) {
                orvane_sky_motion m = mixed_motion(g);
                const int with_front = k % 2;
                test_frame a(width, 160, scale, old), b(width, 160, scale, old);
                // This is the number of logical rows from the top that stacking can handle for
                // this record, so the reference is drawn for those rows alone.
                const size_t rows = orvane_sky_motion_over_rows(&m, &b.frame, with_front);
                SCOPED_TRACE(testing::Message() << "record " << k << ", " << rows << " rows");
                // Record 4 is limited to rows 5 to 60 to test a partial band; the other records
                // use the full height.
                const orvane_row_band band{k == 4 ? 5u : 0u, k == 4 ? 61u : 160u};
                const size_t last = std::min(band.last, rows);
                // When no row is left to draw, the reference stays untouched. The stacked call
                // must then return 1 and leave its frame untouched too.
                if (last > band.first) {
                    clear_rows(&a.frame, band.first, last, backdrop);
                    ASSERT_EQ(orvane_sky_render_motion_back(&sky.view, &a.frame, &m, {band.first, last}), 1);
                    if (with_front) {
                        ASSERT_EQ(orvane_sky_render_motion_front(&sky.view, &a.frame, &m, {band.first, last}), 1);
                    }
                    ++motion_rows;
                }
                ASSERT_EQ(orvane_sky_render_motion_over(&sky.view, &b.frame, &m, with_front, backdrop, band), 1);
                EXPECT_EQ(a.pixels, b.pixels);
            }
        }
    // There are 7 scales, 2 widths and 6 records, so 84 in all. Without this check the test could
    // pass by comparing mostly untouched frames.
    EXPECT_GT(motion_rows, 50) << "too few records had rows above the road";
}

// The stacking leaves what it cannot draw alone: a blended front layer, a frame at scale 1 or
// too wide, an active depth test, a missing layer map.
TEST(SkyLayers, StackingRefusesWhatItCannotDraw) {
    test_sky_art sky = make_scene_sky();
    orvane_sky_motion m = resting_motion();
    test_frame single(240, 160, 1, 0x00FF00FF);
    EXPECT_EQ(orvane_sky_motion_over_rows(&m, &single.frame, 1), 0u);
    EXPECT_EQ(orvane_sky_render_over(&sky.view, &single.frame, 0, 0, 0, {}), 0);
    EXPECT_EQ(orvane_sky_render_motion_over(&sky.view, &single.frame, &m, 1, 0, {}), 0);
    EXPECT_TRUE(std::all_of(single.pixels.begin(), single.pixels.end(), [](uint32_t p) { return p == 0x00FF00FFu; }));
    test_frame f(240, 160, 2, 0x00FF00FF);
    const std::vector<uint32_t> untouched = f.pixels;
    // The 100 rows above the road can be stacked. With the blended front below the count falls to
    // 0, and without the front layer it is 100 again.
    EXPECT_EQ(orvane_sky_motion_over_rows(&m, &f.frame, 1), 100u);
    m.sky_view_blend_mode = 1;
    EXPECT_EQ(orvane_sky_motion_over_rows(&m, &f.frame, 1), 0u);
    EXPECT_EQ(orvane_sky_motion_over_rows(&m, &f.frame, 0), 100u);
    EXPECT_EQ(orvane_sky_render_motion_over(&sky.view, &f.frame, &m, 1, 0, {}), 0);
    // The blend is switched off again so that the refusals that follow have their own cause.
    m.sky_view_blend_mode = 0;
    // 520 pixels at scale 8 make 4160 physical columns, which is refused. The test above stacks
    // 428 at scale 8, which is 3424.
    test_frame wide(520, 160, 8, 0x00FF00FF);
    EXPECT_EQ(orvane_sky_motion_over_rows(&m, &wide.frame, 1), 0u);
    EXPECT_EQ(orvane_sky_render_over(&sky.view, &wide.frame, 0, 0, 0, {}), 0);
    // The depth buffer matches the physical size of f, 480 x 320, so the refusal comes from the
    // depth test being active and not from a wrong size.
    std::vector<uint32_t> depth(480 * 320);
    orvane_software_depth_target target{depth.data(), 480, 5, nullptr};
    f.frame.depth = &target;
    EXPECT_EQ(orvane_sky_render_over(&sky.view, &f.frame, 0, 0, 0, {}), 0);
    // The depth target is detached before the next case, which leaves the missing map as the
    // reason for both refusals below.
    f.frame.depth = nullptr;
    sky.view.layer_maps[1] = nullptr;
    EXPECT_EQ(orvane_sky_render_over(&sky.view, &f.frame, 0, 0, 0, {}), 0);
    EXPECT_EQ(orvane_sky_render_motion_over(&sky.view, &f.frame, &m, 1, 0, {}), 0);
    // f has been through several refused calls by now. Comparing all its pixels shows that they
    // were turned down before the first write.
    EXPECT_EQ(f.pixels, untouched);
}
