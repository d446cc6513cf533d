#include "scoring/results_layer.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "frontend/menu_test_pack.h"
#include "support/allocation_counter.h"
#include "support/hud_payloads.h"

namespace {

using menu_test::frame_holder;

constexpr uint32_t BACK = 0xFF000000u;

// Bank k of the drawable art: red 31 - 2k, green 2k, blue 16, widened by bit replication.
uint32_t bank(uint32_t k) { return color_to_rgb(hud_drawable_bank_colour(k)); }

TEST(ResultsLayer, DrawableBankColoursWidenSixteenTo132WithAlphaZero) {
    EXPECT_EQ(bank(12), 0x0039C684u);  // red 7, green 24, blue 16
    EXPECT_EQ(bank(0), 0x00FF0084u);
}

// Tiles of the unit tests: tile 1 has value 1 in its left column only, tile 2 value 2 in its top
// row only; everything else transparent.
struct small_tiles {
    std::array<uint8_t, 96> bytes{};
    std::array<uint16_t, 32> palette{};
    small_tiles() {
        for (int v = 0; v < 8; ++v) bytes[32 + 4 * v] = 0x01;
        for (int u = 0; u < 4; ++u) bytes[64 + u] = 0x22;
        palette[1] = 0x001F;       // bank 0 value 1: red
        palette[2] = 0x03E0;       // bank 0 value 2: green
        palette[16 + 1] = 0x7C00;  // bank 1 value 1: blue
    }
};

TEST(RenderMap, CellsFlipsBanksAndScale) {
    small_tiles t;
    std::vector<uint16_t> map(1024, 0);
    map[0] = 1;           // left column red
    map[1] = 1 | 0x400;   // flipped: right column
    map[2] = 0x1001;      // bank 1: blue
    map[32] = 2 | 0x800;  // vertical flip: bottom row
    frame_holder f(240, 160, 2);
    ASSERT_EQ(render_map_data_masked(t.bytes.data(), 96, t.palette.data(), 32, map.data(), &f.frame, nullptr), 1);
    EXPECT_EQ(f.at(0, 0), 0x00FF0000u);
    EXPECT_EQ(f.physical(1, 1), 0x00FF0000u);
    EXPECT_EQ(f.at(1, 0), BACK);
    EXPECT_EQ(f.at(15, 3), 0x00FF0000u);
    EXPECT_EQ(f.at(8, 3), BACK);
    EXPECT_EQ(f.at(16, 5), 0x000000FFu);
    EXPECT_EQ(f.at(3, 15), 0x0000FF00u);
    EXPECT_EQ(f.at(3, 8), BACK);
    EXPECT_EQ(f.count(0x00FF0000u), 2u * 8 * 4);  // two 8-pixel columns of 2 x 2 blocks
}

TEST(RenderMap, StopsAtATileOrBankBeyondTheArtKeepingEarlierRows) {
    small_tiles t;
    std::vector<uint16_t> map(1024, 0);
    map[0] = 1;
    map[3 * 32] = 1;
    map[3 * 32 + 5] = 600;  // tile 600 over 96 bytes: the render stops at pixel (40, 24)
    frame_holder f(240, 160);
    EXPECT_EQ(render_map_data_masked(t.bytes.data(), 96, t.palette.data(), 32, map.data(), &f.frame, nullptr), 0);
    EXPECT_EQ(f.at(0, 0), 0x00FF0000u);  // drawn before the stop
    EXPECT_EQ(f.at(0, 24), 0x00FF0000u);
    EXPECT_EQ(f.at(0, 25), BACK);
    map[3 * 32 + 5] = 0x2001;  // bank 2 needs 48 colours
    frame_holder g(240, 160);
    EXPECT_EQ(render_map_data_masked(t.bytes.data(), 96, t.palette.data(), 32, map.data(), &g.frame, nullptr), 0);
    EXPECT_EQ(g.at(0, 0), 0x00FF0000u);
    frame_holder narrow(239, 160);
    EXPECT_EQ(render_map_data_masked(t.bytes.data(), 96, t.palette.data(), 32, map.data(), &narrow.frame, nullptr), 0);
    EXPECT_EQ(narrow.count(BACK), narrow.pixels.size());
    // The big art: tile 600 over 0x4000 bytes stops too.
    hud_drawable_screens art;
    hud_open_drawable_screens(art);
    std::vector<uint16_t> big(1024, 0);
    big[10 * 32] = 600;
    frame_holder h(240, 160);
    EXPECT_EQ(render_map(&art.results, big.data(), &h.frame), 0);
    EXPECT_EQ(h.count(BACK), h.pixels.size());  // tile 0 is transparent in the drawable art
}

TEST(RenderMap, MasksWideFramesAndDepth) {
    small_tiles t;
    std::vector<uint16_t> map(1024, 1);
    orvane_results_mask_list masks{};
    masks.entries[0] = {nullptr, 8, 8, 16};
    masks.count = 1;
    frame_holder f(320, 160);
    ASSERT_EQ(render_map_data_masked(t.bytes.data(), 96, t.palette.data(), 32, map.data(), &f.frame, &masks), 1);
    EXPECT_EQ(f.at(0, 8), 0x00FF0000u);
    EXPECT_EQ(f.at(8, 8), BACK);  // masked: 8 <= x < 24, 8 <= y < 24
    EXPECT_EQ(f.at(16, 23), BACK);
    EXPECT_EQ(f.at(24, 8), 0x00FF0000u);
    EXPECT_EQ(f.at(8, 24), 0x00FF0000u);
    EXPECT_EQ(f.at(232, 0), 0x00FF0000u);
    EXPECT_EQ(f.at(240, 0), BACK);  // only the left 240 columns
    std::vector<uint32_t> depth(240 * 160, 0xFFFFFFFF);
    orvane_software_depth_target target{depth.data(), 240, 3, nullptr};
    frame_holder d(240, 160);
    d.frame.depth = &target;
    EXPECT_EQ(render_map_data_masked(t.bytes.data(), 96, t.palette.data(), 32, map.data(), &d.frame, nullptr), 1);
    EXPECT_EQ(d.count(BACK), d.pixels.size());
}

TEST(CopyPattern, StampsNonZeroCellsAndChecksTheSize) {
    std::vector<uint16_t> map(1024, 7);
    const uint16_t record[8] = {3, 2, 0x11, 0, 0x13, 0x14, 0x15, 0x16};
    EXPECT_EQ(copy_pattern(map.data(), record, 16, 30, 31), 1);
    EXPECT_EQ(map[31 * 32 + 30], 0x11);
    EXPECT_EQ(map[31 * 32 + 31], 7);  // zero cell keeps the map
    // Column 32 and row 32 are dropped: nothing wraps onto row 0.
    EXPECT_EQ(map[0], 7);
    EXPECT_EQ(copy_pattern(map.data(), record, 14, 0, 0), 0);
    EXPECT_EQ(copy_pattern(map.data(), record, 3, 0, 0), 0);
    EXPECT_EQ(copy_pattern(map.data(), nullptr, 16, 0, 0), 0);
    const uint16_t empty[2] = {0, 5};
    EXPECT_EQ(copy_pattern(map.data(), empty, 4, 0, 0), 1);
}

TEST(DrawTime, DigitsMarksAndTheCap) {
    uint16_t glyphs[20];
    for (uint16_t d = 0; d < 20; ++d) glyphs[d] = static_cast<uint16_t>(0x100 + d);
    struct time_case {
        uint16_t time;
        uint16_t upper[8], lower[8];
    };
    const time_case cases[] = {
        {60000, {0, 0xA109, 0xA05A, 0xA105, 0xA109, 0xA057, 0xA109, 0xA109}, {0, 0xA113, 0xFFFF, 0xA10F, 0xA113, 0xFFFF, 0xA113, 0xA113}},
        {65535, {0, 0xA109, 0xA05A, 0xA105, 0xA109, 0xA057, 0xA109, 0xA109}, {0, 0xA113, 0xFFFF, 0xA10F, 0xA113, 0xFFFF, 0xA113, 0xA113}},
        {0, {0, 0xA100, 0xA05A, 0xA100, 0xA100, 0xA057, 0xA100, 0xA100}, {0, 0xA10A, 0xFFFF, 0xA10A, 0xA10A, 0xFFFF, 0xA10A, 0xA10A}},
        {12345, {0, 0xA102, 0xA05A, 0xA100, 0xA103, 0xA057, 0xA104, 0xA105},  // 2'03"45
         {0, 0xA10C, 0xFFFF, 0xA10A, 0xA10D, 0xFFFF, 0xA10E, 0xA10F}},
    };
    for (const time_case& c : cases) {
        std::vector<uint16_t> map(1024, 0xFFFF);
        ASSERT_EQ(draw_time(map.data(), glyphs, c.time, 24, 30, 0xA000), 1);
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(map[30 * 32 + 24 + k], c.upper[k]) << c.time << " column " << k;
            EXPECT_EQ(map[31 * 32 + 24 + k], c.lower[k]) << c.time << " column " << k;
        }
    }
    // Past column 24 or row 30 the digits would leave the map: refused, nothing written.
    std::vector<uint16_t> map(1024, 0xFFFF);
    EXPECT_EQ(draw_time(map.data(), glyphs, 100, 25, 0, 0), 0);
    EXPECT_EQ(draw_time(map.data(), glyphs, 100, 0, 31, 0), 0);
    EXPECT_EQ(map, std::vector<uint16_t>(1024, 0xFFFF));
}

TEST(CopyBackground, BandMovesUpBlockMovesRightAndDown) {
    hud_drawable_screens art;
    hud_open_drawable_screens(art);
    const uint16_t* m = art.results.main_map;
    struct bg_case {
        uint32_t step;
        int band_rows;  // rows of the top band copied
    };
    for (const bg_case& c : {bg_case{0, 5}, bg_case{4, 1}, bg_case{5, 0}, bg_case{8, 0}}) {
        std::vector<uint16_t> map(1024, 0);
        copy_background(&art.results, map.data(), c.step);
        for (int r = 0; r < 5; ++r)
            EXPECT_EQ(map[r * 32 + 3], r < c.band_rows ? m[(r + c.step) * 32 + 3] : 0) << c.step << " row " << r;
        EXPECT_EQ(map[18], 0);                        // column 18 of the band is never copied
        EXPECT_EQ(map[17 * 32 + 1], m[17 * 32 + 1]);  // the fixed block
        if (c.step < 8) {
            // M row 12, column 22 lands at row 12 + step, column 22 + step.
            EXPECT_EQ(map[(12 + c.step) * 32 + 22 + c.step], m[12 * 32 + 22]) << c.step;
            EXPECT_EQ(map[(12 + c.step) * 32 + 21 + c.step], 0) << c.step;
        } else {
            for (int r = 12; r < 20; ++r) EXPECT_EQ(map[r * 32 + 29], 0);
        }
    }
}

TEST(RankPanel, ElevenTilesInRowsOfThreeThreeAndFive) {
    hud_drawable_screens art;
    hud_open_drawable_screens(art);
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_gp_results_render_rank(&art.results, 2, &f.frame), 1);
    // Tile j's top-left pixel has value 9 + j % 4, the interior value 1 + rank; value v is bank colour v.
    EXPECT_EQ(f.at(8, 128), bank(9));            // row 0 tile 0
    EXPECT_EQ(f.at(24, 128), bank(11));          // row 0 tile 2
    EXPECT_EQ(f.at(8, 136), bank(12));           // row 1 tile 0 = tile 3
    EXPECT_EQ(f.at(40, 144), bank(9 + 10 % 4));  // row 2 tile 4 = tile 10
    EXPECT_EQ(f.at(9, 129), bank(3));
    EXPECT_EQ(f.at(32, 128), BACK);  // row 0 has three tiles
    EXPECT_EQ(f.at(48, 144), BACK);
    EXPECT_EQ(f.at(7, 128), BACK);
    // A colour table replaces the values 9..12 of the rank.
    uint16_t table[32] = {};
    for (int i = 0; i < 32; ++i) table[i] = static_cast<uint16_t>(0x0400 * (i % 4) + i);
    frame_holder g(240, 160, 3);
    ASSERT_EQ(orvane_gp_results_render_rank_with_colors(&art.results, 2, table, &g.frame), 1);
    EXPECT_EQ(g.at(8, 128), color_to_rgb(table[8]));
    EXPECT_EQ(g.at(24, 128), color_to_rgb(table[10]));
    EXPECT_EQ(g.at(9, 129), bank(3));
    EXPECT_EQ(orvane_gp_results_render_rank(&art.results, 8, &f.frame), 0);
    orvane_gp_results_asset short_art = art.results;
    short_art.rank_tile_bytes = 0xAFF;
    EXPECT_EQ(orvane_gp_results_render_rank(&short_art, 0, &f.frame), 0);
}

TEST(CoinPanel, TwoDigitsBesideTheCoin) {
    hud_drawable_screens art;
    hud_open_drawable_screens(art);
    // A map-level check needs the tile numbers: draw with tiles whose top-left value names them.
    hud_gp_results_art custom = hud_gp_results_drawable_art();
    for (size_t b = 0; b < custom.tiles.size(); ++b) custom.tiles[b] = 0;
    for (uint32_t t : {0x10u, 0x15u, 0x20u}) custom.tiles[32 * t] = static_cast<uint8_t>(1 + (t & 0x0F));
    for (size_t i = 0; i < 256; ++i) custom.palette[i] = static_cast<uint16_t>(i);
    hud_drawable_screens tagged;
    hud_open_drawable_screens(tagged, custom);
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_gp_results_render_coins(&tagged.results, 5, &f.frame), 1);
    EXPECT_EQ(f.at(0, 8), color_to_rgb(0xC0 + 1));   // coin tile 0x20 in bank 12
    EXPECT_EQ(f.at(8, 8), color_to_rgb(0xB0 + 1));   // tile 0x10 in bank 11: the tens digit 0
    EXPECT_EQ(f.at(16, 8), color_to_rgb(0xB0 + 6));  // tile 0x15
    frame_holder g(240, 160);
    EXPECT_EQ(orvane_gp_results_render_coins(&art.results, 100, &g.frame), 0);
    EXPECT_EQ(g.count(BACK), g.pixels.size());
    ASSERT_EQ(orvane_gp_results_render_coins(&art.results, 99, &g.frame), 1);
    EXPECT_EQ(g.at(0, 8), bank(12));
    EXPECT_EQ(g.at(8, 8), bank(11));
}

TEST(ResultsLayer, PanelsAllocateNothingAndHonourDepth) {
    hud_drawable_screens art;
    hud_open_drawable_screens(art);
    frame_holder f(240, 160, 2);
    std::vector<uint16_t> map(art.results.main_map, art.results.main_map + 1024);
    allocation_count_begin();
    const int a = orvane_gp_results_render_rank(&art.results, 1, &f.frame);
    const int b = orvane_gp_results_render_coins(&art.results, 42, &f.frame);
    const int c = render_map(&art.results, map.data(), &f.frame);
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(a + b + c, 3);
    std::vector<uint32_t> depth(480 * 320, 0xFFFFFFFF);
    orvane_software_depth_target target{depth.data(), 480, 3, nullptr};
    frame_holder d(240, 160, 2);
    d.frame.depth = &target;
    EXPECT_EQ(orvane_gp_results_render_rank(&art.results, 1, &d.frame), 1);
    EXPECT_EQ(orvane_gp_results_render_coins(&art.results, 42, &d.frame), 1);
    EXPECT_EQ(d.count(BACK), d.pixels.size());
}

}  // namespace
