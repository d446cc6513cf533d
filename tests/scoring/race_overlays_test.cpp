/*
 * Tests the pictures drawn over a race: a finish banner, minimap markers and a recorded sprite.
 * Most tests build small synthetic art whose pixel values tell which tile they came from, render
 * into a frame that starts filled with BACK, and read back single pixels or the painted bounding
 * box. The renderers return 1 for success, even when nothing is visible, and 0 for a refusal. The
 * art structs hand out views that point into their own arrays, so each must stay alive and in
 * place while its view is used.
 */
#include "scoring/race_overlays.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "frontend/menu_test_pack.h"
#include "support/allocation_counter.h"
#include "support/golden_pictures.h"

namespace {

using menu_test::frame_holder;

// The top byte is set here and clear in the colours that rgb() and color_to_rgb() give, so even a
// painted black differs from an untouched pixel.
constexpr uint32_t BACK = 0xFF000000u;

// --- finish banner art: tile T (0..63) has every pixel value (T % 15) + 1 ---
struct banner_art {
    // 0x800 is 64 tiles x 32 bytes, two pixels a byte; a view that claims one byte less is
    // refused.
    std::array<uint8_t, 0x800> tiles{};
    std::array<uint16_t, 48> palette{};
    std::array<uint8_t, 16> entries{};
    orvane_gp_finish_banner_asset view{};

    banner_art() {
        for (size_t t = 0; t < 64; ++t) {
            const uint8_t v = static_cast<uint8_t>(t % 15 + 1);
            // Both halves of the byte hold the same value, so tile 35 is 0x66 throughout: 35 % 15
            // + 1 = 6. No value is 0, and tiles next to each other in a row or column differ.
            for (size_t b = 0; b < 32; ++b) tiles[32 * t + b] = static_cast<uint8_t>(v | (v << 4));
        }
        // The low five bits are red, so the 32 colours of banks 0 and 1 are 32 shades of red, each
        // telling its index.
        for (size_t i = 0; i < 48; ++i) palette[i] = static_cast<uint16_t>(i);  // red channel = index
        // In the last word the top four bits pick the bank and the low bits the tile, counted from
        // 160, so 164 is art tile 4. 0x4000 with 0xC000 is the wide 64 x 32 shape.
        set_entry(0, 1, 0x4000, 0xC000, 0x1000 | 164);                          // bank 1, base tile 4
        set_entry(1, 1, 0x4000, 0xC000, 0x0000 | 160);                          // bank 0, base tile 0
        view = {tiles.data(), tiles.size(), palette.data(), palette.size(), entries.data(), entries.size(), 160, 120, 63};
    }
    // Packs four 16-bit words low byte first, eight bytes an entry: 0x4000 is stored as 00 40, and
    // entry 1 starts at byte 8.
    void set_entry(int i, uint16_t present, uint16_t a0, uint16_t a1, uint16_t a2) {
        const uint16_t w[4] = {present, a0, a1, a2};
        for (int k = 0; k < 4; ++k) {
            entries[8 * i + 2 * k] = static_cast<uint8_t>(w[k]);
            entries[8 * i + 2 * k + 1] = static_cast<uint8_t>(w[k] >> 8);
        }
    }
};

// The painted bounding box of a frame (logical pixels differing from BACK).
struct box {
    // The corners start crossed so that the first painted pixel sets all four. With nothing
    // painted x1 stays -1, below x0.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
// Scans physical pixels, so at scale 3 the logical column 88 is reported as 264. The upper ends
// are inclusive: a 64-pixel banner from 88 ends at 151.
box painted(const frame_holder& f) {
    box b;
    const size_t w = f.frame.width * f.k(), h = f.frame.height * f.k();
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
            if (f.physical(x, y) != BACK) {
                b.x0 = std::min<int>(b.x0, static_cast<int>(x));
                b.y0 = std::min<int>(b.y0, static_cast<int>(y));
                b.x1 = std::max<int>(b.x1, static_cast<int>(x));
                b.y1 = std::max<int>(b.y1, static_cast<int>(y));
            }
    return b;
}

// Two conversions are in play and must not be swapped: the banner tests expect rgb(), the cirrel
// tests color_to_rgb(). A channel of 16 gives 16 x 255 / 31 = 131 in the first and 132 in the
// second.
TEST(Rgb, WidensEachChannelByTheFloorOf255Over31) {
    EXPECT_EQ(rgb(0x7FFF), 0x00FFFFFFu);
    EXPECT_EQ(rgb(0x4210), 0x00838383u);           // 16 gives 131
    EXPECT_EQ(color_to_rgb(0x4210), 0x00848484u);  // the tile layers' 132
    EXPECT_EQ(rgb(0x0000), 0x00000000u);
    EXPECT_EQ(rgb(0x001F), 0x00FF0000u);
    EXPECT_EQ(rgb(0x03E0), 0x0000FF00u);
    EXPECT_EQ(rgb(0x7C00), 0x000000FFu);
    EXPECT_EQ(rgb(0x0001), 0x00080000u);  // 255 / 31 = 8.2
    EXPECT_EQ(rgb(0x0003), 0x00180000u);  // 24.6
}

TEST(FinishBanner, NaturalSizeIsCentredAndSamplesTilesInRows) {
    banner_art art;
    frame_holder f(240, 160);
    // Zoom 256 is natural size. The position given is the centre, so the 64 x 32 banner spans 120
    // - 32 = 88 to 151 and 80 - 16 = 64 to 95.
    ASSERT_EQ(orvane_gp_finish_banner_render(&art.view, &f.frame, 0, 256, 120, 80), 1);
    const box b = painted(f);
    EXPECT_EQ(b.x0, 88);
    EXPECT_EQ(b.x1, 151);
    EXPECT_EQ(b.y0, 64);
    EXPECT_EQ(b.y1, 95);
    // Entry 0: base tile 4, bank 1. Tile column 0 row 0 is tile 4 (value 5); column 7 row 3 is
    // tile 4 + 24 + 7 = 35 (value 6); colour i of the art has red channel i.
    EXPECT_EQ(f.at(88, 64), rgb(16 + 5));
    EXPECT_EQ(f.at(88 + 56, 64 + 24), rgb(16 + 6));
    EXPECT_EQ(f.at(88 + 8, 64), rgb(16 + 6));   // tile 5
    EXPECT_EQ(f.at(88, 64 + 8), rgb(16 + 13));  // tile 12
}

// Zoom divides the size: the width is 64 x 256 / zoom, so 512 gives 32 columns, from 120 - 16 =
// 104 to 135. A larger zoom value means a smaller banner.
TEST(FinishBanner, ZoomDivisorScalesTheBanner) {
    struct zoom_case {
        uint16_t zoom;
        int x0, x1, y0, y1;
    };
    const zoom_case cases[] = {
        {512, 104, 135, 72, 87},  // half: 32 x 16
        {128, 56, 183, 48, 111},  // double: 128 x 64
        {256, 88, 151, 64, 95},
    };
    banner_art art;
    for (const zoom_case& c : cases) {
        frame_holder f(240, 160);
        ASSERT_EQ(orvane_gp_finish_banner_render(&art.view, &f.frame, 1, c.zoom, 120, 80), 1) << c.zoom;
        const box b = painted(f);
        EXPECT_EQ(b.x0, c.x0) << c.zoom;
        EXPECT_EQ(b.x1, c.x1) << c.zoom;
        EXPECT_EQ(b.y0, c.y0) << c.zoom;
        EXPECT_EQ(b.y1, c.y1) << c.zoom;
    }
}

TEST(FinishBanner, ScaledFrameSamplesEveryPhysicalPixel) {
    banner_art art;
    frame_holder f(240, 160, 3);
    ASSERT_EQ(orvane_gp_finish_banner_render(&art.view, &f.frame, 0, 256, 120, 80), 1);
    const box b = painted(f);
    EXPECT_EQ(b.x0, 3 * 88);
    EXPECT_EQ(b.x1, 3 * 152 - 1);
    // A zoom of 384 at scale 3 gives w = ceil(64 * 256 * 3 / 384) = 128 physical pixels.
    frame_holder g(240, 160, 3);
    ASSERT_EQ(orvane_gp_finish_banner_render(&art.view, &g.frame, 0, 384, 120, 80), 1);
    const box c = painted(g);
    // The centre is 3 x 120 = 360. 128 columns aren't a whole number of 3-pixel blocks, so the
    // edges fall inside logical pixels and the size has to be worked out in physical ones. The
    // height follows as 32 x 256 x 3 / 384 = 64.
    EXPECT_EQ(c.x0, 360 - 64);
    EXPECT_EQ(c.x1, 360 + 63);
    EXPECT_EQ(c.y1 - c.y0 + 1, 64);
}

TEST(FinishBanner, WideFrameTakesTheCentreColumnItIsGiven) {
    banner_art art;
    frame_holder f(400, 160);
    ASSERT_EQ(orvane_gp_finish_banner_render(&art.view, &f.frame, 0, 256, 200, 80), 1);
    const box b = painted(f);
    // 200 - 32 = 168: the position comes from the argument, so the caller must pass the middle of
    // a wide frame itself.
    EXPECT_EQ(b.x0, 168);
    EXPECT_EQ(b.x1, 231);
}

TEST(FinishBanner, RefusalsLeaveTheFrameUntouched) {
    struct bad_case {
        const char* name;
        uint32_t index;
        uint16_t zoom;
        // The four words for set_entry(). In the rows for index 2 and zoom 0 they are valid, which
        // leaves the argument as the only cause of the refusal.
        uint16_t present, a0, a1, a2;
    };
    const bad_case cases[] = {
        {"index 2", 2, 256, 1, 0x4000, 0xC000, 0x1000 | 164},
        {"zoom 0", 0, 0, 1, 0x4000, 0xC000, 0x1000 | 164},
        {"tile 193", 0, 256, 1, 0x4000, 0xC000, 193},
        {"tile 159", 0, 256, 1, 0x4000, 0xC000, 159},
        {"absent", 0, 256, 0, 0x4000, 0xC000, 160},
        {"square shape", 0, 256, 1, 0x0000, 0xC000, 160},
        {"size 2", 0, 256, 1, 0x4000, 0x8000, 160},
        {"bank 3", 0, 256, 1, 0x4000, 0xC000, 0x3000 | 160},
    };
    for (const bad_case& c : cases) {
        banner_art art;
        // Tile 193 is art tile 33, and the 32 tiles read from there would end at 64, one past the
        // last; 159 lies below the first tile. Bank 3 is past the palette's three banks of 16.
        art.set_entry(0, c.present, c.a0, c.a1, c.a2);
        frame_holder f(240, 160);
        EXPECT_EQ(orvane_gp_finish_banner_render(&art.view, &f.frame, c.index, c.zoom, 120, 80), 0) << c.name;
        EXPECT_EQ(f.count(BACK), f.pixels.size()) << c.name;
    }
    banner_art art;
    frame_holder f(240, 160);
    art.view.tile_bytes = 0x7FF;
    EXPECT_EQ(orvane_gp_finish_banner_render(&art.view, &f.frame, 0, 256, 120, 80), 0);
    // Each value is put back before the next one is broken, so every check has a single cause.
    art.view.tile_bytes = 0x800;
    art.view.height = 159;
    EXPECT_EQ(orvane_gp_finish_banner_render(&art.view, &f.frame, 0, 256, 120, 80), 0);
    art.view.height = 160;
    EXPECT_EQ(orvane_gp_finish_banner_render(nullptr, &f.frame, 0, 256, 120, 80), 0);
    EXPECT_EQ(orvane_gp_finish_banner_render(&art.view, nullptr, 0, 256, 120, 80), 0);
    EXPECT_EQ(f.count(BACK), f.pixels.size());
}

TEST(FinishBanner, OutsideTheFrameOrUnderDepthDrawsNothingButSucceeds) {
    banner_art art;
    frame_holder f(240, 160);
    EXPECT_EQ(orvane_gp_finish_banner_render(&art.view, &f.frame, 0, 256, 400, 80), 1);
    // Centred on -32 the banner covers columns -64 to -1, just outside the frame.
    EXPECT_EQ(orvane_gp_finish_banner_render(&art.view, &f.frame, 0, 256, -32, 80), 1);
    EXPECT_EQ(orvane_gp_finish_banner_render(&art.view, &f.frame, 0, 256, 120, -16), 1);
    EXPECT_EQ(f.count(BACK), f.pixels.size());
    std::vector<uint32_t> depth(240 * 160, 0xFFFFFFFF);
    orvane_software_depth_target target{depth.data(), 240, 5, nullptr};
    // With a depth target attached the banner is skipped, yet the call succeeds, so a caller can't
    // take the result as proof that something was painted.
    f.frame.depth = &target;
    EXPECT_EQ(orvane_gp_finish_banner_render(&art.view, &f.frame, 0, 256, 120, 80), 1);
    EXPECT_EQ(f.count(BACK), f.pixels.size());
    // Partly off the left edge: only the visible columns are written.
    f.frame.depth = nullptr;
    EXPECT_EQ(orvane_gp_finish_banner_render(&art.view, &f.frame, 0, 256, 0, 80), 1);
    const box b = painted(f);
    EXPECT_EQ(b.x0, 0);
    EXPECT_EQ(b.x1, 31);
}

// --- markers: tile 0 is value 1 everywhere, tile 1 value 2 ---
struct marker_art {
    std::array<uint8_t, 64> tiles{};
    std::array<uint16_t, 16> a{}, b{};
    orvane_gp_minimap_markers_asset view{};
    // Tile and palette can be read from one pixel: palette a gives red for tile 0 and green for
    // tile 1, palette b blue and white.
    marker_art() {
        for (size_t i = 0; i < 32; ++i) tiles[i] = 0x11;
        for (size_t i = 32; i < 64; ++i) tiles[i] = 0x22;
        a[1] = 0x001F;  // red
        a[2] = 0x03E0;  // green
        b[1] = 0x7C00;  // blue
        b[2] = 0x7FFF;  // white
        view = {tiles.data(), a.data(), b.data()};
    }
};

constexpr uint32_t RED = 0x00FF0000u, GREEN = 0x0000FF00u, BLUE = 0x000000FFu, WHITE = 0x00FFFFFFu;

TEST(RaceMarkers, PlacesMarkersInTheRightAnchoredViewWithTheirShift) {
    marker_art art;
    // An entry holds x, y, status, flags and a mark that is 1 for the player. Positions are fixed
    // point: 8 << 20 shifted right by 20 is 8, so the rival lands at 172 + 8 = 180.
    orvane_gp_marker_entry e[2] = {{0, 0, 0, 0, 1}, {8 << 20, 4 << 20, 0, 0, 0}};
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_gp_results_render_race_markers(&art.view, e, 2, 20, 0, &f.frame), 1);
    EXPECT_EQ(f.at(172, 92), BLUE);  // the player: tile 0, palette b
    EXPECT_EQ(f.at(179, 99), BLUE);
    EXPECT_EQ(f.at(180, 96), BLUE);  // the rival at (180, 96), tile 0 without status bit 15
    EXPECT_EQ(f.at(187, 103), BLUE);
    EXPECT_EQ(f.at(188, 104), BACK);
    frame_holder g(240, 160);
    ASSERT_EQ(orvane_gp_results_render_race_markers(&art.view, e, 2, 21, 0, &g.frame), 1);
    // (8 << 20) >> 21 = 4, so the rival moves to 172 + 4 = 176 and 92 + 2 = 94.
    EXPECT_EQ(g.at(176, 94), BLUE);  // half as far per unit
    EXPECT_EQ(g.at(183, 101), BLUE);
    EXPECT_EQ(g.at(184, 102), BACK);
    // 320 wide: the view is the right 240 columns.
    frame_holder w(320, 160);
    ASSERT_EQ(orvane_gp_results_render_race_markers(&art.view, e, 1, 20, 0, &w.frame), 1);
    // The frame has 320 - 240 = 80 extra columns on the left, so 172 becomes 252.
    EXPECT_EQ(w.at(252, 92), BLUE);
    EXPECT_EQ(w.at(172, 92), BACK);
    // Scale 2: blocks of 2 x 2, origin 344 + ((x * 2) >> 20).
    frame_holder s(240, 160, 2);
    ASSERT_EQ(orvane_gp_results_render_race_markers(&art.view, e, 2, 20, 0, &s.frame), 1);
    EXPECT_EQ(s.physical(344, 184), BLUE);
    // The offset is multiplied by the scale before the shift, which keeps half logical pixels that
    // shifting first would lose.
    EXPECT_EQ(s.physical(344 + 16, 184 + 8), BLUE);
    EXPECT_EQ(s.physical(343, 184), BACK);
}

// By default a marker takes palette b, tile 0. Status bit 5 gives palette a, tile 1; bit 15 gives
// tile 1 to rivals but not to the player; flag 16 gives the player palette a, tile 0, ahead of bit
// 5, and leaves rivals alone.
TEST(RaceMarkers, TileAndPaletteFollowFlagsAndStatus) {
    struct colour_case {
        const char* name;
        uint32_t player_status, rival_status;
        // The value 8 hides a rival while the player's own flag is clear; when both have it, both
        // are drawn with palette a, tile 1.
        uint8_t player_flags, rival_flags;
        uint32_t flags;
        uint32_t player_colour, rival_colour;  // BACK when not drawn
    };
    const colour_case cases[] = {
        {"plain", 0, 0, 0, 0, 0, BLUE, BLUE},
        {"rival status bit 15", 0, 0x8000, 0, 0, 0, BLUE, WHITE},
        {"player status bit 15 stays tile 0", 0x8000, 0, 0, 0, 0, BLUE, BLUE},
        {"status bit 5", 0x20, 0x20, 0, 0, 0, GREEN, GREEN},
        {"highlight wins over bit 5", 0x20, 0x20, 0, 0, 16, RED, GREEN},
        {"highlight", 0, 0x8000, 0, 0, 16, RED, WHITE},
        {"hidden rival", 0, 0, 0, 8, 0, BLUE, BACK},
        {"hidden both", 0, 0, 8, 8, 0, GREEN, GREEN},
    };
    for (const colour_case& c : cases) {
        marker_art art;
        // The rival sits 16 pixels to the right, clear of the player's 8, so each colour is read
        // without overlap.
        orvane_gp_marker_entry e[2] = {{0, 0, c.player_status, c.player_flags, 1},
                                       {16 << 20, 0, c.rival_status, c.rival_flags, 0}};
        frame_holder f(240, 160);
        ASSERT_EQ(orvane_gp_results_render_race_markers(&art.view, e, 2, 20, c.flags, &f.frame), 1) << c.name;
        EXPECT_EQ(f.at(172, 92), c.player_colour) << c.name;
        EXPECT_EQ(f.at(188, 92), c.rival_colour) << c.name;
    }
    // Without palette b the rivals take palette a.
    marker_art art;
    // Palette b may be missing, and palette a then stands in for it; a missing palette a is
    // refused.
    art.view.palette_b = nullptr;
    orvane_gp_marker_entry e[2] = {{0, 0, 0, 0, 1}, {16 << 20, 0, 0x8000, 0, 0}};
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_gp_results_render_race_markers(&art.view, e, 2, 20, 0, &f.frame), 1);
    EXPECT_EQ(f.at(172, 92), RED);
    EXPECT_EQ(f.at(188, 92), GREEN);
}

TEST(RaceMarkers, ThePlayerIsDrawnLastOnTop) {
    marker_art art;
    // Drawn 2, 1, 0: entry 2 at 178..185, entry 1 at 176..183, the player at 172..179.
    orvane_gp_marker_entry e[3] = {{0, 0, 0, 0, 1}, {4 << 20, 0, 0x20, 0, 0}, {6 << 20, 0, 0x8000, 0, 0}};
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_gp_results_render_race_markers(&art.view, e, 3, 20, 0, &f.frame), 1);
    // Column 179 is covered by all three markers, 180 by entries 1 and 2, and 184 by entry 2
    // alone, so the readings show which marker was painted last.
    EXPECT_EQ(f.at(176, 92), BLUE);
    EXPECT_EQ(f.at(179, 92), BLUE);
    EXPECT_EQ(f.at(180, 92), GREEN);
    EXPECT_EQ(f.at(184, 92), WHITE);
}

TEST(RaceMarkers, RefusesBadListsAndArguments) {
    marker_art art;
    orvane_gp_marker_entry ok[3] = {{0, 0, 0, 0, 1}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};
    // The next three lists break the rule that the player mark sits on entry 0 and nowhere else.
    // on_entry_2 has exactly one mark, but in the wrong place.
    orvane_gp_marker_entry on_two[3] = {{0, 0, 0, 0, 1}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 1}};
    orvane_gp_marker_entry on_entry_2[3] = {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 1}};
    orvane_gp_marker_entry none[3] = {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};
    frame_holder f(240, 160);
    EXPECT_EQ(orvane_gp_results_render_race_markers(&art.view, on_two, 3, 20, 0, &f.frame), 0);
    EXPECT_EQ(orvane_gp_results_render_race_markers(&art.view, on_entry_2, 3, 20, 0, &f.frame), 0);
    EXPECT_EQ(orvane_gp_results_render_race_markers(&art.view, none, 3, 20, 0, &f.frame), 0);
    EXPECT_EQ(orvane_gp_results_render_race_markers(&art.view, ok, 0, 20, 0, &f.frame), 0);
    // The array has three entries, so a count of 9 has to be refused before the entries are read.
    EXPECT_EQ(orvane_gp_results_render_race_markers(&art.view, ok, 9, 20, 0, &f.frame), 0);
    EXPECT_EQ(orvane_gp_results_render_race_markers(&art.view, ok, 3, 19, 0, &f.frame), 0);
    EXPECT_EQ(orvane_gp_results_render_race_markers(&art.view, ok, 3, 22, 0, &f.frame), 0);
    EXPECT_EQ(orvane_gp_results_render_race_markers(&art.view, nullptr, 3, 20, 0, &f.frame), 0);
    art.view.palette_a = nullptr;
    EXPECT_EQ(orvane_gp_results_render_race_markers(&art.view, ok, 3, 20, 0, &f.frame), 0);
    EXPECT_EQ(f.count(BACK), f.pixels.size());
}

TEST(RaceMarkers, ClipsAtTheViewEdges) {
    marker_art art;
    orvane_gp_marker_entry e[2] = {{64 << 20, 64 << 20, 0, 0, 1}, {-400 << 20, -200 << 20, 0, 0, 0}};
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_gp_results_render_race_markers(&art.view, e, 2, 20, 0, &f.frame), 1);
    // 172 + 64 = 236 and 92 + 64 = 156 leave a 4 x 4 corner in view. The rival, at 172 - 400 =
    // -228, is outside the frame and doesn't make the call fail.
    EXPECT_EQ(f.at(239, 159), BLUE);
    EXPECT_EQ(f.at(236, 156), BLUE);
    EXPECT_EQ(f.at(235, 155), BACK);
}

TEST(MinimapMarkers, BuildsTheListFromArrays) {
    marker_art art;
    // The array calls use shift 21, so 16 << 21 is 16 pixels and lands at 172 + 16 = 188. Index 0
    // is the player.
    const int32_t xs[8] = {0, 16 << 21, 32 << 21, 0, 0, 0, 0, 0};
    const int32_t ys[8] = {0, 0, 0, 40 << 21, 40 << 21, 40 << 21, 40 << 21, 40 << 21};
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_gp_results_render_minimap_markers_count(&art.view, xs, ys, 3, 0, 0, nullptr, &f.frame), 1);
    EXPECT_EQ(f.at(172, 92), BLUE);
    EXPECT_EQ(f.at(188, 92), WHITE);  // rivals get status 0x8000: tile 1
    EXPECT_EQ(f.at(204, 92), WHITE);
    frame_holder u(240, 160);
    ASSERT_EQ(orvane_gp_results_render_minimap_markers_count(&art.view, xs, ys, 3, 0, 1, nullptr, &u.frame), 1);
    EXPECT_EQ(u.at(188, 92), BLUE);  // uniform: every marker tile 0
    // Status words passed by the caller replace the default ones, so rival 1 with status 0 goes
    // back to tile 0.
    const uint32_t words[8] = {0x20, 0, 0x8000, 0, 0, 0, 0, 0};
    frame_holder w(240, 160);
    ASSERT_EQ(orvane_gp_results_render_minimap_markers(&art.view, xs, ys, 0, 0, words, &w.frame), 1);
    EXPECT_EQ(w.at(172, 92), GREEN);
    EXPECT_EQ(w.at(188, 92), BLUE);
    EXPECT_EQ(w.at(204, 92), WHITE);
    EXPECT_EQ(w.at(172, 132), BLUE);  // entries 3..7 at (0, 40)
    EXPECT_EQ(orvane_gp_results_render_minimap_markers_count(&art.view, nullptr, ys, 3, 0, 0, nullptr, &f.frame), 0);
    EXPECT_EQ(orvane_gp_results_render_minimap_markers_count(&art.view, xs, nullptr, 3, 0, 0, nullptr, &f.frame), 0);
    EXPECT_EQ(orvane_gp_results_render_minimap_markers_count(&art.view, xs, ys, 9, 0, 0, nullptr, &f.frame), 0);
    EXPECT_EQ(orvane_gp_results_render_minimap_markers_count(&art.view, xs, ys, 0, 0, 0, nullptr, &f.frame), 0);
}

// --- recorded race official: tile 320 + i of frame 0 has pixel value (column + i) % 15 + 1;
// frame 1 is all value 15 ---
struct cirrel_art {
    // Two frames of 768 bytes, 24 tiles of 32 bytes each, so sprite tiles 320 to 343 are in range.
    std::vector<uint8_t> tiles = std::vector<uint8_t>(2 * 768, 0);
    std::array<uint16_t, 16> palette{};
    orvane_gp_results_asset view{};
    cirrel_art() {
        for (size_t t = 0; t < 24; ++t)
            for (size_t row = 0; row < 8; ++row)
                for (size_t col = 0; col < 8; col += 2) {
                    // The even column goes in the low half of the byte. Values depend on tile and
                    // column but not on row: tile 321 column 7 is (7 + 1) % 15 + 1 = 9.
                    const uint8_t lo = static_cast<uint8_t>((col + t) % 15 + 1), hi = static_cast<uint8_t>((col + 1 + t) % 15 + 1);
                    tiles[32 * t + 4 * row + col / 2] = static_cast<uint8_t>(lo | (hi << 4));
                }
        for (size_t b = 768; b < 1536; ++b) tiles[b] = 0xFF;
        for (size_t i = 0; i < 16; ++i) palette[i] = static_cast<uint16_t>(i << 10);  // blue = index
        view.cirrel_tiles = tiles.data();
        view.cirrel_tile_bytes = tiles.size();
        view.cirrel_frame_count = 2;
        view.cirrel_palette = palette.data();
        view.cirrel_colour_count = 16;
    }
};

uint32_t cirrel_colour(uint32_t value) { return color_to_rgb(static_cast<uint16_t>(value << 10)); }

// Makes a one-sprite record with the identity matrix: 256 steps one sprite pixel per drawn pixel,
// and pb and pc stay 0. a0 carries y and shape, a1 x and size, a2 palette, priority and tile.
orvane_gp_cirrel_record one_sprite(uint16_t a0, uint16_t a1, uint16_t a2) {
    orvane_gp_cirrel_record r{};
    r.entry_count = 1;
    r.attributes[0][0] = a0;
    r.attributes[0][1] = a1;
    r.attributes[0][2] = a2;
    r.pa = r.pd = 256;
    return r;
}

// Palette 7 sits in the top four bits and priority 1 in the two bits from bit 10: 7 << 12 | 1 <<
// 10. Palette 6 and priority 2 are refused.
constexpr uint16_t PRIO_PAL7 = 0x7400;

TEST(CirrelRecord, PlainSpriteLaysTilesOutInRows) {
    cirrel_art art;
    // 16 x 16 (shape 0, size 1) at (10, 20), tile 320: tiles 320, 321 above 322, 323.
    const orvane_gp_cirrel_record r = one_sprite(20, 0x4000 | 10, PRIO_PAL7 | 320);
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_gp_results_render_cirrel_record(&art.view, &r, &f.frame), 1);
    EXPECT_EQ(f.at(10, 20), cirrel_colour(1));  // tile 320 column 0
    EXPECT_EQ(f.at(13, 20), cirrel_colour(4));  // tile 320 column 3
    EXPECT_EQ(f.at(18, 20), cirrel_colour(2));  // tile 321 column 0
    EXPECT_EQ(f.at(10, 28), cirrel_colour(3));  // tile 322
    EXPECT_EQ(f.at(18, 35), cirrel_colour(4));  // tile 323
    EXPECT_EQ(f.at(26, 20), BACK);
    EXPECT_EQ(f.at(10, 36), BACK);
    // Horizontal flip: column 0 shows sprite column 15 (tile 321 column 7).
    const orvane_gp_cirrel_record flipped = one_sprite(20, 0x5000 | 10, PRIO_PAL7 | 320);
    frame_holder g(240, 160);
    ASSERT_EQ(orvane_gp_results_render_cirrel_record(&art.view, &flipped, &g.frame), 1);
    EXPECT_EQ(g.at(10, 20), cirrel_colour(9));
    // Frame 1 of the art is value 15 everywhere.
    orvane_gp_cirrel_record second = r;
    // The tile numbers stay the same; the frame index moves the read 768 bytes on.
    second.frame_index = 1;
    frame_holder h(240, 160);
    ASSERT_EQ(orvane_gp_results_render_cirrel_record(&art.view, &second, &h.frame), 1);
    EXPECT_EQ(h.at(10, 20), cirrel_colour(15));
}

TEST(CirrelRecord, NegativePositionsWrapAndClip) {
    cirrel_art art;
    // y 250 is -6, x 0x1FC is -4: the 8 x 8 sprite shows its lower right 4 x 2 corner.
    const orvane_gp_cirrel_record r = one_sprite(250, 0x1FC, PRIO_PAL7 | 320);
    frame_holder f(240, 160, 2);
    ASSERT_EQ(orvane_gp_results_render_cirrel_record(&art.view, &r, &f.frame), 1);
    // y wraps at 256 and x at 512: 250 - 256 = -6 and 508 - 512 = -4, so sprite rows 6 and 7 and
    // columns 4 to 7 remain.
    EXPECT_EQ(f.at(0, 0), cirrel_colour(5));  // sprite column 4
    EXPECT_EQ(f.physical(1, 1), cirrel_colour(5));
    EXPECT_EQ(f.at(3, 1), cirrel_colour(8));
    EXPECT_EQ(f.at(4, 0), BACK);
    EXPECT_EQ(f.at(0, 2), BACK);
}

TEST(CirrelRecord, AffineSamplingRoundsTowardsMinusInfinity) {
    cirrel_art art;
    // Affine 8 x 8 at (40, 40), pa = 128 (twice as wide): sx = floor((c - 4) / 2) + 4.
    orvane_gp_cirrel_record r = one_sprite(0x100 | 40, 40, PRIO_PAL7 | 320);
    // The step becomes 128 / 256, half a sprite pixel per drawn pixel, measured from the centre at
    // column 4.
    r.pa = 128;
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_gp_results_render_cirrel_record(&art.view, &r, &f.frame), 1);
    EXPECT_EQ(f.at(40, 40), cirrel_colour(3));  // sx 2
    // Rounding towards zero would give sx 3 here, and would repeat sprite column 4 three times,
    // for drawn columns 3, 4 and 5.
    EXPECT_EQ(f.at(41, 40), cirrel_colour(3));  // floor(-1.5) + 4 = 2, not 3
    EXPECT_EQ(f.at(44, 40), cirrel_colour(5));  // sx 4
    EXPECT_EQ(f.at(47, 40), cirrel_colour(6));  // sx 5
    // Double size: the box is 16 x 16, the unscaled sprite in its middle.
    orvane_gp_cirrel_record d = one_sprite(0x300 | 40, 40, PRIO_PAL7 | 320);
    frame_holder g(240, 160);
    ASSERT_EQ(orvane_gp_results_render_cirrel_record(&art.view, &d, &g.frame), 1);
    EXPECT_EQ(g.at(43, 43), BACK);
    // The sprite starts at 40 + (16 - 8) / 2 = 44 inside its doubled box.
    EXPECT_EQ(g.at(44, 44), cirrel_colour(1));
    EXPECT_EQ(g.at(51, 51), cirrel_colour(8));
    EXPECT_EQ(g.at(52, 44), BACK);
}

TEST(CirrelRecord, RefusalsDrawNothing) {
    struct bad_case {
        const char* name;
        uint16_t a0, a1, a2;
    };
    const bad_case cases[] = {
        {"palette 6", 20, 10, 0x6400 | 320},
        {"priority 2", 20, 10, 0x7800 | 320},
        {"shape 3", 0xC000 | 20, 10, PRIO_PAL7 | 320},
        {"256 colours", 0x2000 | 20, 10, PRIO_PAL7 | 320},
    };
    for (const bad_case& c : cases) {
        cirrel_art art;
        orvane_gp_cirrel_record r = one_sprite(20, 10, PRIO_PAL7 | 320);
        r.entry_count = 2;  // the good entry 0 would be drawn last
        r.attributes[1][0] = c.a0;
        r.attributes[1][1] = c.a1;
        r.attributes[1][2] = c.a2;
        frame_holder f(240, 160);
        EXPECT_EQ(orvane_gp_results_render_cirrel_record(&art.view, &r, &f.frame), 0) << c.name;
        EXPECT_EQ(f.count(BACK), f.pixels.size()) << c.name;
    }
    cirrel_art art;
    frame_holder f(240, 160);
    orvane_gp_cirrel_record r = one_sprite(20, 10, PRIO_PAL7 | 320);
    r.entry_count = 4;
    EXPECT_EQ(orvane_gp_results_render_cirrel_record(&art.view, &r, &f.frame), 0);
    r.entry_count = 1;
    r.frame_index = 2;
    EXPECT_EQ(orvane_gp_results_render_cirrel_record(&art.view, &r, &f.frame), 0);
    r.frame_index = 1;
    art.view.cirrel_tile_bytes = 768;  // too short for frame 1
    EXPECT_EQ(orvane_gp_results_render_cirrel_record(&art.view, &r, &f.frame), 0);
    frame_holder narrow(239, 160);
    // Frame 0 fits in the 768 bytes still claimed, so the width of 239, one short of 240, is the
    // only cause.
    r.frame_index = 0;
    EXPECT_EQ(orvane_gp_results_render_cirrel_record(&art.view, &r, &narrow.frame), 0);
    EXPECT_EQ(f.count(BACK), f.pixels.size());
}

// Having nothing to draw counts as success: no entries, no art in the asset, or a depth target on
// the frame.
TEST(CirrelRecord, WithoutArtOrEntriesSucceedsEmpty) {
    cirrel_art art;
    frame_holder f(240, 160);
    orvane_gp_cirrel_record r = one_sprite(20, 10, PRIO_PAL7 | 320);
    r.entry_count = 0;
    EXPECT_EQ(orvane_gp_results_render_cirrel_record(&art.view, &r, &f.frame), 1);
    r.entry_count = 1;
    orvane_gp_results_asset bare{};
    EXPECT_EQ(orvane_gp_results_render_cirrel_record(&bare, &r, &f.frame), 1);
    std::vector<uint32_t> depth(240 * 160, 0xFFFFFFFF);
    orvane_software_depth_target target{depth.data(), 240, 5, nullptr};
    f.frame.depth = &target;
    EXPECT_EQ(orvane_gp_results_render_cirrel_record(&art.view, &r, &f.frame), 1);
    EXPECT_EQ(f.count(BACK), f.pixels.size());
}

TEST(CirrelRecord, StopsAtATileOutsideTheFrameKeepingWhatItDrew) {
    cirrel_art art;
    // 16 x 16 from tile 342: rows 0..7 use 342, 343; the lower tiles 344, 345 stop the render.
    const orvane_gp_cirrel_record r = one_sprite(20, 0x4000 | 10, PRIO_PAL7 | 342);
    frame_holder f(240, 160);
    // Here 0 doesn't mean an untouched frame: the bad tile is met while drawing, so the upper half
    // stays painted. Tile 343 is index 23, the last of the frame's 24.
    EXPECT_EQ(orvane_gp_results_render_cirrel_record(&art.view, &r, &f.frame), 0);
    EXPECT_EQ(f.at(10, 20), cirrel_colour(8));  // tile 342 (index 22): (0 + 22) % 15 + 1
    EXPECT_EQ(f.at(10, 28), BACK);
}

TEST(RaceOverlays, AllocateNothing) {
    banner_art banner;
    marker_art markers;
    cirrel_art cirrel;
    frame_holder f(400, 160, 2);
    const int32_t xs[8] = {}, ys[8] = {};
    const orvane_gp_cirrel_record r = one_sprite(20, 0x4000 | 10, PRIO_PAL7 | 320);
    // The art and the frame are built before counting starts, so their own allocations stay out of
    // the count.
    allocation_count_begin();
    const int a = orvane_gp_finish_banner_render(&banner.view, &f.frame, 0, 200, 200, 80);
    const int b = orvane_gp_results_render_minimap_markers(&markers.view, xs, ys, 16, 0, nullptr, &f.frame);
    const int c = orvane_gp_results_render_cirrel_record(&cirrel.view, &r, &f.frame);
    EXPECT_EQ(allocation_count_end(), 0u);
    // A sum of 3 shows that none of the calls was refused, so the zero count doesn't come from an
    // early refusal.
    EXPECT_EQ(a + b + c, 3);
}

TEST(RaceOverlays, ChecksumsHold) {
    banner_art banner;
    marker_art markers;
    cirrel_art cirrel;
    const int32_t xs[8] = {0, 3 << 21, -5 << 21, 7 << 21, 9 << 21, -11 << 21, 13 << 21, 2 << 21};
    const int32_t ys[8] = {0, 2 << 21, 4 << 21, -6 << 21, 8 << 21, 10 << 21, -12 << 21, 14 << 21};
    orvane_gp_cirrel_record r = one_sprite(0x300 | 60, 0x8000 | 100, PRIO_PAL7 | 320);
    r.pa = 200;
    r.pb = -60;
    r.pc = 60;
    r.pd = 200;
    struct golden {
        size_t width;
        uint8_t scale;
        uint32_t checksum;
    };
    // Each row fixes one picture by width, scale and checksum, so an intended change to any of the
    // three drawings needs new values here.
    const golden goldens[] = {{240, 1, 708703890u}, {240, 3, 3889207686u}, {400, 1, 1869735954u}};
    for (const golden& g : goldens) {
        frame_holder f(g.width, 160, g.scale);
        ASSERT_EQ(orvane_gp_finish_banner_render(&banner.view, &f.frame, 0, 300, static_cast<int32_t>(g.width / 2), 50), 1);
        ASSERT_EQ(orvane_gp_results_render_minimap_markers(&markers.view, xs, ys, 16, 0, nullptr, &f.frame), 1);
        ASSERT_EQ(orvane_gp_results_render_cirrel_record(&cirrel.view, &r, &f.frame), 1);
        const std::string key = std::to_string(g.width) + ", " + std::to_string(g.scale);
        EXPECT_TRUE(same_frame("race overlays " + std::to_string(g.width) + " x" + std::to_string(g.scale), f.frame,
                               g.checksum, "{" + key + ", ", "},"));
    }
}

}  // namespace
