#include "frontend/results_screens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "menu_test_pack.h"
#include "pack/native_image.h"
#include "support/allocation_counter.h"
#include "support/golden_pictures.h"
#include "support/hud_payloads.h"

namespace {

using menu_test::frame_holder;

constexpr uint32_t BACK = 0xFF000000u;

// Bank k of the drawable art, widened by bit replication (alpha 0).
uint32_t bank(uint32_t k) { return color_to_rgb(hud_drawable_bank_colour(k)); }

struct art_fixture {
    hud_drawable_screens art;
    art_fixture() { hud_open_drawable_screens(art); }
    const orvane_gp_results_asset* results() const { return &art.results; }
};

// The scoreboard as its last reveal step leaves it: layout 1 at (9, 8), laps at column 9 on rows
// 1, 3, 5 and the total at column 8, row 7.
orvane_gp_results_flow final_scoreboard_flow() {
    orvane_gp_results_flow f{};
    f.reveal_rows = 8;
    f.score_layout = 1;
    f.score_column = 9;
    f.score_row = 8;
    f.time_entry_count = 4;
    for (uint8_t i = 0; i < 4; ++i) f.time_entries[i] = {i, static_cast<uint8_t>(i < 3 ? 9 : 8), static_cast<uint8_t>(2 * i + 1)};
    return f;
}

const uint16_t TIMES[4] = {100, 12345, 5999, 60000};

// --- GP scoreboard ---

TEST(Scoreboard, ComposesPiecesTimesAndTheHighlightBank) {
    art_fixture a;
    const orvane_gp_results_flow flow = final_scoreboard_flow();
    std::vector<uint16_t> map(1024, 0);
    ASSERT_EQ(compose_scoreboard(a.results(), &flow, TIMES, 3, map.data(), false), 1);
    // Lap 1 (piece 0) at column 9, row 1: label cells 0xC070.., then the time 0'01"00 at column 13.
    EXPECT_EQ(map[1 * 32 + 9], 0xC070);
    EXPECT_EQ(map[1 * 32 + 13], 0);
    EXPECT_EQ(map[1 * 32 + 14], 0xC030);  // minutes 0, upper glyph tile 0x30, bank 12
    EXPECT_EQ(map[1 * 32 + 15], 0xC05A);  // minutes mark
    EXPECT_EQ(map[1 * 32 + 17], 0xC031);
    EXPECT_EQ(map[2 * 32 + 17], 0xC041);  // lower half
    // The total (piece 3, highlighted): 60000 shows 9'59"99 in bank 10, one column right and one row down.
    const uint16_t total_upper[7] = {0xA039, 0xA05A, 0xA035, 0xA039, 0xA057, 0xA039, 0xA039};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(map[8 * 32 + 14 + k], total_upper[k]) << k;
    EXPECT_EQ(map[9 * 32 + 14], 0xA049);
    // Highlight 255 highlights none.
    std::vector<uint16_t> plain(1024, 0);
    ASSERT_EQ(compose_scoreboard(a.results(), &flow, TIMES, 255, plain.data(), false), 1);
    EXPECT_EQ(plain[8 * 32 + 14], 0xC039);
}

TEST(Scoreboard, RefusesFlowsOutsideTheirRanges) {
    art_fixture a;
    struct bad_case {
        const char* name;
        void (*change)(orvane_gp_results_flow&);
    };
    const bad_case cases[] = {
        {"reveal 0", [](orvane_gp_results_flow& f) { f.reveal_rows = 0; }},
        {"reveal 9", [](orvane_gp_results_flow& f) { f.reveal_rows = 9; }},
        {"7 entries", [](orvane_gp_results_flow& f) { f.time_entry_count = 7; }},
        {"layout 2", [](orvane_gp_results_flow& f) { f.score_layout = 2; }},
        {"piece 4", [](orvane_gp_results_flow& f) { f.time_entries[0].piece = 4; }},
        // Digits past column 24 or row 30 would leave the map.
        {"entry at column 21", [](orvane_gp_results_flow& f) { f.time_entries[1].column = 21; }},
        {"total at row 30", [](orvane_gp_results_flow& f) { f.time_entries[3].row = 30; }},
    };
    for (const bad_case& c : cases) {
        orvane_gp_results_flow flow = final_scoreboard_flow();
        c.change(flow);
        frame_holder f(240, 160);
        EXPECT_EQ(orvane_gp_results_render(a.results(), &flow, TIMES, 255, &f.frame), 0) << c.name;
        EXPECT_EQ(f.count(BACK), f.pixels.size()) << c.name;
    }
    orvane_gp_results_flow flow = final_scoreboard_flow();
    flow.time_entries[1].column = 20;  // the last column that fits
    frame_holder f(240, 160);
    EXPECT_EQ(orvane_gp_results_render(a.results(), &flow, TIMES, 255, &f.frame), 1);
}

TEST(Scoreboard, WhatAReaderSees) {
    art_fixture a;
    const orvane_gp_results_flow flow = final_scoreboard_flow();
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_gp_results_render(a.results(), &flow, TIMES, 3, &f.frame), 1);
    // Bank 12 is drawn with the rank palette: pixel value 1 shows rank colour 1 = bank colour 1.
    EXPECT_EQ(f.at(9 * 8, 1 * 8), bank(1));
    // The highlighted total in bank 10; its top-left pixel has value 1.
    EXPECT_EQ(f.at(14 * 8, 8 * 8), bank(10));
    EXPECT_EQ(f.at(14 * 8, 8 * 8) & 0xFF, 132u);  // channel 16 widens to 132
    EXPECT_EQ(f.at(14 * 8, 8 * 8) >> 24, 0u);     // alpha 0
    // The fixed background block (main map rows 16..18, columns 1..5, bank 4).
    EXPECT_EQ(f.at(8, 16 * 8), bank(4));
    // Wide frames: the left 240 columns only.
    frame_holder w(320, 160);
    ASSERT_EQ(orvane_gp_results_render(a.results(), &flow, TIMES, 3, &w.frame), 1);
    EXPECT_EQ(w.at(9 * 8, 8), bank(1));
    for (size_t x = 240; x < 320; ++x) ASSERT_EQ(w.at(x, 64), BACK);
    // Under an active depth target the layer leaves the frame and still succeeds.
    std::vector<uint32_t> depth(240 * 160, 0xFFFFFFFF);
    orvane_software_depth_target target{depth.data(), 240, 2, nullptr};
    frame_holder d(240, 160);
    d.frame.depth = &target;
    EXPECT_EQ(orvane_gp_results_render(a.results(), &flow, TIMES, 3, &d.frame), 1);
    EXPECT_EQ(d.count(BACK), d.pixels.size());
    // Missing or mis-sized art refuses with the frame untouched.
    orvane_gp_results_asset broken = a.art.results;
    broken.digit_glyph_count = 19;
    frame_holder b(240, 160);
    EXPECT_EQ(orvane_gp_results_render(&broken, &flow, TIMES, 3, &b.frame), 0);
    broken = a.art.results;
    broken.main_map = nullptr;
    EXPECT_EQ(orvane_gp_results_render(&broken, &flow, TIMES, 3, &b.frame), 0);
    EXPECT_EQ(b.count(BACK), b.pixels.size());
}

// --- exit wipe ---

orvane_gp_results_flow wipe_flow(uint8_t step) {
    orvane_gp_results_flow f{};
    f.wipe_visible = 1;
    f.wipe_step = step;
    return f;
}

TEST(ExitWipe, StepsAndBandsOutsideTheirRangesRefuse) {
    art_fixture a;
    struct wipe_case {
        const char* name;
        uint8_t step;
        orvane_gp_results_wipe_band band;
        int expected;
    };
    const wipe_case cases[] = {
        {"step 0", 0, {1, 2, 0}, 0},
        {"step 44", 44, {1, 2, 0}, 0},
        {"row 19 count 2", 5, {19, 2, 0}, 0},
        {"count 0", 5, {3, 0, 0}, 0},
        {"row 19 count 1", 5, {19, 1, 0}, 1},
        {"shift -40", 5, {1, 2, -40}, 1},
        {"step 43", 43, {1, 2, 0}, 1},
    };
    for (const wipe_case& c : cases) {
        orvane_gp_results_flow flow = wipe_flow(c.step);
        flow.wipe_band_count = 1;
        flow.wipe_bands[0] = c.band;
        frame_holder f(240, 160);
        EXPECT_EQ(orvane_gp_results_render_exit_wipe(a.results(), &flow, TIMES, 3, 255, &f.frame), c.expected) << c.name;
        if (c.expected == 0) { EXPECT_EQ(f.count(BACK), f.pixels.size()) << c.name; }
    }
    orvane_gp_results_flow flow = wipe_flow(5);
    frame_holder f(240, 160);
    EXPECT_EQ(orvane_gp_results_render_exit_wipe(a.results(), &flow, TIMES, 6, 255, &f.frame), 0);
    flow.wipe_visible = 0;
    EXPECT_EQ(orvane_gp_results_render_exit_wipe(a.results(), &flow, TIMES, 3, 255, &f.frame), 0);
}

TEST(ExitWipe, BandsPasteTheMainMapShifted) {
    art_fixture a;
    orvane_gp_results_flow flow = wipe_flow(5);
    flow.wipe_band_count = 1;
    flow.wipe_bands[0] = {1, 2, 3};  // rows 1..2: main map column k at column k + 3
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_gp_results_render_exit_wipe(a.results(), &flow, TIMES, 3, 255, &f.frame), 1);
    EXPECT_EQ(f.at(3 * 8, 8), bank(2));      // main map rows 0..4 are bank 2
    EXPECT_EQ(f.at(2 * 8, 8), BACK);         // columns 0..2 get nothing: no source column lands there
    EXPECT_EQ(f.at(0, 3 * 8), BACK);         // row 3 keeps only the scoreboard, empty at column 0
    EXPECT_EQ(f.at(9 * 8, 3 * 8), bank(1));  // lap 2 label (bank 12, rank colour 1)
    // -40 pastes nothing: rows 1..2 keep the lap 1 label.
    flow.wipe_bands[0] = {1, 2, -40};
    frame_holder g(240, 160);
    ASSERT_EQ(orvane_gp_results_render_exit_wipe(a.results(), &flow, TIMES, 3, 255, &g.frame), 1);
    EXPECT_EQ(g.at(9 * 8, 8), bank(1));
    EXPECT_EQ(g.at(0, 8), BACK);
}

TEST(ExitWipe, FiveLapBoardIsWipedRowByRow) {
    art_fixture a;
    const uint16_t times[6] = {1000, 2000, 3000, 4000, 5000, 15000};
    // The lap board of five laps: labels on rows 2..6, the total's label on row 7, column 8.
    orvane_gp_results_flow flow = wipe_flow(20);
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_gp_results_render_exit_wipe(a.results(), &flow, times, 5, 255, &f.frame), 1);
    for (int row = 2; row <= 6; ++row) EXPECT_EQ(f.at(9 * 8, row * 8), bank(1)) << row;  // lap labels
    EXPECT_EQ(f.at(8 * 8, 7 * 8), bank(1));                                              // the total's label
    EXPECT_EQ(f.at(14 * 8, 2 * 8), bank(1));                                             // small minutes digit of lap 1 (bank 12)
    // The flow's bands (here those of step 13 on) wipe every row the board shows, 1 to 9.
    const orvane_gp_results_wipe_band bands[5] = {{1, 2, 0}, {3, 2, 0}, {5, 2, 0}, {7, 1, 0}, {8, 2, 0}};
    flow.wipe_band_count = 5;
    for (int i = 0; i < 5; ++i) flow.wipe_bands[i] = bands[i];
    frame_holder g(240, 160);
    ASSERT_EQ(orvane_gp_results_render_exit_wipe(a.results(), &flow, times, 5, 255, &g.frame), 1);
    for (int row = 1; row <= 9; ++row) {
        const uint32_t expected = row <= 4 ? bank(2) : bank(1);  // the main map's own cells
        EXPECT_EQ(g.at(9 * 8, row * 8), expected) << row;
    }
    // Four laps too.
    frame_holder h(240, 160);
    EXPECT_EQ(orvane_gp_results_render_exit_wipe(a.results(), &flow, times, 4, 255, &h.frame), 1);
}

TEST(ExitWipe, ChecksumsHold) {
    art_fixture a;
    orvane_gp_results_flow flow = wipe_flow(9);
    flow.wipe_band_count = 3;
    flow.wipe_bands[0] = {1, 2, -9};
    flow.wipe_bands[1] = {3, 2, -6};
    flow.wipe_bands[2] = {5, 2, -3};
    const uint16_t times[6] = {1000, 2000, 3000, 4000, 5000, 15000};
    struct golden {
        uint32_t laps;
        uint8_t scale;
        uint32_t checksum;
    };
    const golden goldens[] = {{3, 1, 208273729u}, {3, 3, 1017718857u}, {5, 1, 3439558597u}};
    for (const golden& g : goldens) {
        frame_holder f(240, 160, g.scale);
        ASSERT_EQ(orvane_gp_results_render_exit_wipe(a.results(), &flow, times, g.laps, 3, &f.frame), 1);
        EXPECT_TRUE(same_frame("exit wipe " + std::to_string(g.laps) + " laps x" + std::to_string(g.scale), f.frame,
                               g.checksum, "{" + std::to_string(g.laps) + ", " + std::to_string(g.scale) + ", ", "},"));
    }
}

// --- record board ---

orvane_gp_results_flow record_flow() {
    orvane_gp_results_flow f{};
    f.record_visible = 1;
    f.record_count = 6;
    f.board_visible = 1;
    const uint8_t kinds[6] = {0, 1, 2, 3, 4, 6};
    for (uint8_t i = 0; i < 6; ++i) f.records[i] = {kinds[i], i, static_cast<uint16_t>(6000 * i + 1234), 0, 0};
    f.records[2].highlight = 1;
    f.records[5].time = 65535;
    for (uint8_t b = 0; b < 9; ++b) f.slide_bands[b] = {static_cast<uint8_t>(b < 5 ? 4 + 2 * b : (b == 5 ? 14 : 17)), 2, 0};
    f.slide_bands[6] = {0, 2, 0};
    f.slide_bands[7] = {2, 2, 0};
    f.slide_bands[8] = {15, 2, 0};
    f.slide_band_count = 9;
    return f;
}

TEST(RecordBoard, ComposesPositionPlateAndTime) {
    art_fixture a;
    orvane_gp_results_flow flow = record_flow();
    std::vector<uint16_t> map(1024, 0);
    ASSERT_EQ(compose_record_map(a.results(), &flow, map.data()), 1);
    // Kind 2 on rows 8 and 9, highlighted (bank 14): position glyph 0x103, 0x123.
    EXPECT_EQ(map[8 * 32 + 1], 0xE103);
    EXPECT_EQ(map[9 * 32 + 1], 0xE123);
    EXPECT_EQ(map[8 * 32 + 2], 0x7150 + 2 * 2);            // plate 2 cells 0..3 keep their bank
    EXPECT_EQ(map[8 * 32 + 6], 0xE000 | (0x150 + 2 * 2));  // cells 4..8 take the row's bank
    EXPECT_EQ(map[9 * 32 + 10], 0xE000 | (0x151 + 2 * 2));
    // 2 x 6000 + 1234 = 2'12"34.
    const uint16_t upper[7] = {0xE102, 0xE10A, 0xE101, 0xE102, 0xE10B, 0xE103, 0xE104};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(map[8 * 32 + 13 + k], upper[k]) << k;
    EXPECT_EQ(map[9 * 32 + 14], 0xE12A);
    // The best lap (kind 6) on rows 17 and 18, bank 15; 65535 shows 9'59"99.
    EXPECT_EQ(map[17 * 32 + 1], 0xF101);
    const uint16_t capped[7] = {0xF109, 0xF10A, 0xF105, 0xF109, 0xF10B, 0xF109, 0xF109};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(map[17 * 32 + 13 + k], capped[k]) << k;
    // Columns 11 and 12 stay the board's own.
    EXPECT_EQ(map[8 * 32 + 11], a.art.results.menu_map_top[8 * 32 + 11]);
    // Plate 10 or a kind whose rows start at 19 refuses.
    flow.records[1].plate = 10;
    EXPECT_EQ(compose_record_map(a.results(), &flow, map.data()), 0);
    flow = record_flow();
    flow.records[1].kind = 8;
    EXPECT_EQ(compose_record_map(a.results(), &flow, map.data()), 0);
    flow = record_flow();
    flow.record_count = 5;
    EXPECT_EQ(compose_record_map(a.results(), &flow, map.data()), 0);
}

struct pictures {
    std::vector<uint8_t> face_bytes = menu_test::solid_image(16, 16, 0xFF102030);
    std::vector<uint8_t> name_bytes = menu_test::solid_image(40, 16, 0xFF405060);
    std::vector<uint8_t> wide_bytes = menu_test::solid_image(17, 16, 0xFF708090);
    orvane_native_image face{}, name{}, wide{};
    pictures() {
        EXPECT_EQ(orvane_native_image_open(face_bytes.data(), face_bytes.size(), &face), 1);
        EXPECT_EQ(orvane_native_image_open(name_bytes.data(), name_bytes.size(), &name), 1);
        EXPECT_EQ(orvane_native_image_open(wide_bytes.data(), wide_bytes.size(), &wide), 1);
    }
};

TEST(RecordBoard, PicturesSitInMaskedHolesOfMatchingRows) {
    art_fixture a;
    pictures p;
    orvane_gp_results_flow flow = record_flow();
    flow.records[0].record_id = 11;
    flow.records[1].record_id = 12;
    flow.records[3].record_id = 14;
    flow.records[3].plate = 9;
    a.art.results.record_images[0] = {11, &p.face, &p.name};
    a.art.results.record_images[1] = {99, &p.face, &p.name};  // id does not match
    a.art.results.record_images[3] = {14, &p.face, nullptr};  // plate 9: no pictures
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_gp_results_render_record_setup(a.results(), &flow, &f.frame), 1);
    EXPECT_EQ(f.at(16, 32), 0xFF102030u);  // row 0 (kind 0): face at (16, 32)
    EXPECT_EQ(f.at(31, 47), 0xFF102030u);
    EXPECT_EQ(f.at(48, 32), 0xFF405060u);  // name at (48, 32)
    EXPECT_EQ(f.at(87, 47), 0xFF405060u);
    EXPECT_NE(f.at(16, 48), 0xFF102030u);  // row 1: id 12 against slot 99
    EXPECT_NE(f.at(16, 80), 0xFF102030u);  // row 3: plate 9
    EXPECT_EQ(f.at(8, 32), bank(15));      // the position glyph of row 0
    // A face 17 pixels wide refuses the whole board before anything is drawn.
    a.art.results.record_images[1] = {12, &p.wide, nullptr};
    frame_holder g(240, 160);
    EXPECT_EQ(orvane_gp_results_render_record_setup(a.results(), &flow, &g.frame), 0);
    EXPECT_EQ(g.count(BACK), g.pixels.size());
    // Empty picture slots draw the plates only.
    art_fixture plain;
    frame_holder h(240, 160);
    ASSERT_EQ(orvane_gp_results_render_record_setup(plain.results(), &flow, &h.frame), 1);
    EXPECT_EQ(h.at(16, 32), bank(7));  // plate cell 0 (bank 7)
}

TEST(RecordBoard, SlideMovesRowsAndTheirPictures) {
    art_fixture a;
    pictures p;
    orvane_gp_results_flow flow = record_flow();
    flow.slide_visible = 1;
    flow.slide_step = 10;
    flow.slide_bands[0].column = 12;  // rows 4..5
    flow.records[0].record_id = 11;
    a.art.results.record_images[0] = {11, &p.face, nullptr};
    std::vector<uint16_t> map(1024);
    ASSERT_EQ(compose_record_map(a.results(), &flow, map.data()), 1);
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_gp_results_render_record_slide(a.results(), &flow, &f.frame), 1);
    // Column 12 shows cell 0 of the row; only 18 cells fit (columns 12..29).
    EXPECT_EQ(f.at(12 * 8 + 8, 32), bank(15));  // cell 1: the position glyph
    EXPECT_EQ(f.at(11 * 8, 32), BACK);
    EXPECT_EQ(f.at(16 + 96, 32), 0xFF102030u);  // the face 96 pixels right of its place
    EXPECT_NE(f.at(16, 32), 0xFF102030u);
    // Band count 2 only; step 1..59.
    flow.slide_bands[3].count = 1;
    EXPECT_EQ(orvane_gp_results_render_record_slide(a.results(), &flow, &f.frame), 0);
    flow = record_flow();
    flow.slide_visible = 1;
    flow.slide_step = 60;
    EXPECT_EQ(orvane_gp_results_render_record_slide(a.results(), &flow, &f.frame), 0);
}

TEST(RecordBoard, MenuRevealSplitsTheWindowIntoQuarters) {
    art_fixture a;
    orvane_gp_results_flow flow = record_flow();
    flow.menu_reveal_visible = 1;
    flow.menu_reveal_step = 5;
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_gp_results_render_menu_reveal(a.results(), &flow, &f.frame), 1);
    // Rows 9..13 of the window on rows 8..12, rows 14..18 on rows 15..19; rows 13, 14 empty there.
    EXPECT_EQ(f.at(22 * 8, 8 * 8), bank(5));  // item 0 (window row 9)
    EXPECT_EQ(f.at(20 * 8, 8 * 8), bank(3));
    EXPECT_EQ(f.at(22 * 8, 13 * 8), BACK);
    EXPECT_EQ(f.at(22 * 8, 14 * 8), BACK);
    EXPECT_EQ(f.at(22 * 8, 15 * 8), bank(5));
    EXPECT_EQ(f.at(0, 13 * 8), bank(1));  // board columns 0..19 of row 13 stay
    EXPECT_EQ(f.at(0, 14 * 8), BACK);     // row 14 is not part of the board after its slide
    flow.menu_reveal_step = 6;
    EXPECT_EQ(orvane_gp_results_render_menu_reveal(a.results(), &flow, &f.frame), 0);
}

TEST(RecordBoard, FollowupNeedsItsThreeFlags) {
    art_fixture a;
    orvane_gp_results_flow flow{};
    flow.followup_visible[0] = flow.followup_visible[1] = 1;
    frame_holder f(240, 160);
    EXPECT_EQ(orvane_gp_results_render_followup_setup(a.results(), &flow, &f.frame), 0);
    EXPECT_EQ(f.count(BACK), f.pixels.size());
    flow.followup_visible[2] = 1;
    ASSERT_EQ(orvane_gp_results_render_followup_setup(a.results(), &flow, &f.frame), 1);
    EXPECT_EQ(f.at(20 * 8, 8 * 8), bank(3));
    EXPECT_EQ(f.at(0, 0), bank(1));
}

// --- results menu ---

TEST(ResultsMenu, PulseColoursRepeatAndBlend) {
    art_fixture a;
    uint16_t c0[16], c64[16], c1[16];
    ASSERT_EQ(orvane_gp_results_menu_colors(a.results(), 0, c0), 1);
    ASSERT_EQ(orvane_gp_results_menu_colors(a.results(), 64, c64), 1);
    ASSERT_EQ(orvane_gp_results_menu_colors(a.results(), 33, c1), 1);
    EXPECT_EQ(std::vector<uint16_t>(c0, c0 + 16), std::vector<uint16_t>(c64, c64 + 16));
    EXPECT_NE(c0[0], c1[0]);
    // Base 31 towards highlight 0 at weight 16384 gives 15 (31 + floor(-15.5)).
    hud_gp_results_art custom = hud_gp_results_drawable_art();
    custom.pulse_base_palette.assign(16, 31);
    custom.highlight_palette.assign(16, 0);
    custom.pulse_weights.assign(64, 16384);
    hud_drawable_screens art;
    hud_open_drawable_screens(art, custom);
    uint16_t out[16];
    ASSERT_EQ(orvane_gp_results_menu_colors(&art.results, 5, out), 1);
    EXPECT_EQ(out[0], 15);
    art.results.pulse_weight_count = 63;
    EXPECT_EQ(orvane_gp_results_menu_colors(&art.results, 5, out), 0);
}

orvane_gp_results_flow menu_flow(uint8_t cursor) {
    orvane_gp_results_flow f = record_flow();
    f.cursor = f.shown_cursor = cursor;
    f.cursor_pulse = 1;
    f.arrow_visible = 1;
    return f;
}

TEST(ResultsMenu, SelectionPulsesTheCursorItemAndShowsTheArrow) {
    art_fixture a;
    const uint32_t pulse0 = color_to_rgb(hud_drawable_bank_colour(9));  // weight 0 at tick 0: the base
    orvane_gp_results_flow flow = menu_flow(1);
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_gp_results_render_menu_selection(a.results(), &flow, 2, 0, &f.frame), 1);
    EXPECT_EQ(f.at(22 * 8, 11 * 8), pulse0);   // item 1 pulses even when highlighted
    EXPECT_EQ(f.at(22 * 8, 9 * 8), bank(5));   // item 0 plain
    EXPECT_EQ(f.at(21 * 8, 11 * 8), bank(6));  // the arrow
    // The terminal render keeps a highlighted item 1 in bank 4.
    flow.state = 13;
    flow.dispatched = 1;
    frame_holder t(240, 160);
    ASSERT_EQ(orvane_gp_results_render_terminal(a.results(), &flow, 2, 0, &t.frame), 1);
    EXPECT_EQ(t.at(22 * 8, 11 * 8), bank(4));
    EXPECT_EQ(t.at(21 * 8, 11 * 8), bank(3));  // no arrow
    flow.state = 12;
    EXPECT_EQ(orvane_gp_results_render_terminal(a.results(), &flow, 2, 0, &t.frame), 0);
    // A moving cursor hides pulse and arrow.
    flow = menu_flow(3);
    flow.cursor_moving = 1;
    frame_holder m(240, 160);
    ASSERT_EQ(orvane_gp_results_render_menu_selection(a.results(), &flow, 0, 0, &m.frame), 1);
    EXPECT_EQ(m.at(22 * 8, 15 * 8), bank(5));
    EXPECT_EQ(m.at(21 * 8, 15 * 8), bank(3));
    flow.cursor = 5;
    EXPECT_EQ(orvane_gp_results_render_menu_selection(a.results(), &flow, 0, 0, &m.frame), 0);
}

TEST(ResultsMenu, SetupBoxAndItsBounds) {
    art_fixture a;
    orvane_gp_results_flow flow{};
    flow.menu_visible[0] = flow.menu_visible[1] = flow.menu_visible[2] = 1;
    flow.menu_box_enabled = flow.menu_box_present = 1;
    flow.menu_box_column = 22;
    flow.menu_box_row = 11;
    flow.menu_box_width = 7;
    flow.menu_box_height = 2;
    flow.menu_box_bank = 4;
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_gp_results_render_menu_setup(a.results(), &flow, &f.frame), 1);
    EXPECT_EQ(f.at(22 * 8, 11 * 8), bank(4));
    EXPECT_EQ(f.at(22 * 8, 9 * 8), bank(5));
    flow.menu_box_column = 13;
    flow.menu_box_width = 20;  // 33 columns
    frame_holder g(240, 160);
    EXPECT_EQ(orvane_gp_results_render_menu_setup(a.results(), &flow, &g.frame), 0);
    EXPECT_EQ(g.count(BACK), g.pixels.size());
}

TEST(ResultsMenu, StandAloneWindowAndItsOpening) {
    art_fixture a;
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_gp_results_render_action_window(a.results(), 2, 0, 0, &f.frame), 1);
    EXPECT_EQ(f.at(20 * 8, 8 * 8), bank(3));
    EXPECT_EQ(f.at(0, 0), BACK);
    EXPECT_EQ(f.at(22 * 8, 13 * 8), color_to_rgb(hud_drawable_bank_colour(9)));
    EXPECT_EQ(f.at(21 * 8, 13 * 8), bank(6));
    EXPECT_EQ(orvane_gp_results_render_action_window(a.results(), 5, 0, 0, &f.frame), 0);
    struct open_case {
        uint32_t step;
        int result;
        size_t cells;  // drawn 8 x 8 cells
    };
    for (const open_case& c : {open_case{0, 1, 0}, open_case{1, 1, 4}, open_case{6, 1, 120}, open_case{7, 0, 0}}) {
        frame_holder g(240, 160);
        ASSERT_EQ(orvane_gp_results_render_action_window_open(a.results(), c.step, 0, &g.frame), c.result) << c.step;
        size_t cells = 0;  // every drawable tile has its top-left pixel opaque
        for (size_t r = 0; r < 20; ++r)
            for (size_t col = 0; col < 30; ++col) cells += g.at(8 * col, 8 * r) != BACK;
        EXPECT_EQ(cells, c.cells) << c.step;
    }
    frame_holder one(240, 160);
    ASSERT_EQ(orvane_gp_results_render_action_window_open(a.results(), 1, 0, &one.frame), 1);
    EXPECT_EQ(one.at(24 * 8, 13 * 8), bank(3));  // the window's corners at rows 13..14, columns 24..25
    EXPECT_EQ(one.at(25 * 8, 14 * 8), bank(3));
    EXPECT_EQ(one.at(23 * 8, 13 * 8), BACK);
}

// Art whose first tile is not empty (as the importer's may be): the window and its opening paint
// only their own cells, so the board drawn under them stays in view.
TEST(ResultsMenu, WindowLeavesThePictureOutsideItAlone) {
    art_fixture a;
    orvane_gp_results_asset art = *a.results();
    std::vector<uint8_t> tiles(art.menu_tiles, art.menu_tiles + art.menu_tile_bytes);
    std::fill(tiles.begin(), tiles.begin() + 32, uint8_t(0x11));
    art.menu_tiles = tiles.data();
    const auto outside_untouched = [](const frame_holder& f) {
        for (size_t y = 0; y < 160; ++y)
            for (size_t x = 0; x < 240; ++x)
                if ((x < 160 || y < 64 || y >= 160) && f.at(x, y) != BACK) return false;
        return true;
    };
    frame_holder menu(240, 160);
    ASSERT_EQ(orvane_gp_results_render_action_window(&art, 2, 0, 0, &menu.frame), 1);
    EXPECT_TRUE(outside_untouched(menu));
    EXPECT_EQ(menu.at(20 * 8, 8 * 8), bank(3)) << "the window itself is drawn";
    for (uint32_t step : {1u, 4u, 6u}) {
        frame_holder open(240, 160);
        ASSERT_EQ(orvane_gp_results_render_action_window_open(&art, step, 0, &open.frame), 1);
        EXPECT_TRUE(outside_untouched(open)) << step;
    }
}

TEST(ResultsMenu, RendersAllocateNothing) {
    art_fixture a;
    orvane_gp_results_flow flow = menu_flow(2);
    orvane_gp_results_flow wipe = wipe_flow(7);
    frame_holder f(240, 160);
    allocation_count_begin();
    int drawn = orvane_gp_results_render_menu_selection(a.results(), &flow, 2, 17, &f.frame);
    drawn += orvane_gp_results_render_action_window_open(a.results(), 4, 1, &f.frame);
    drawn += orvane_gp_results_render_exit_wipe(a.results(), &wipe, TIMES, 3, 255, &f.frame);
    drawn += orvane_gp_results_render_record_setup(a.results(), &flow, &f.frame);
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(drawn, 4);
}

// --- lap board ---

orvane_gp_results_flow two_lap_flow() {
    orvane_gp_results_flow f{};
    f.reveal_rows = 8;
    f.score_layout = 1;
    f.score_column = 9;
    f.score_row = 8;
    f.time_entry_count = 3;
    f.time_entries[0] = {0, 9, 2};
    f.time_entries[1] = {1, 21, 3};  // column 21: label only
    f.time_entries[2] = {2, 8, 4};   // piece 2 = the total: the total's label, no small digits
    return f;
}

TEST(LapBoard, LabelsSmallDigitsAndRefusals) {
    art_fixture a;
    const uint16_t times[3] = {1234, 2345, 3579};
    orvane_gp_results_flow flow = two_lap_flow();
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_gp_results_render_laps(a.results(), &flow, times, 2, &f.frame), 1);
    EXPECT_EQ(f.at(9 * 8, 2 * 8), bank(1));   // lap 1 label (bank 12 through the rank colours)
    EXPECT_EQ(f.at(14 * 8, 2 * 8), bank(1));  // its small minutes digit at column + 5
    EXPECT_EQ(f.at(21 * 8, 3 * 8), bank(1));  // lap 2 label at column 21...
    EXPECT_EQ(f.at(26 * 8, 3 * 8), BACK);     // ...without digits
    EXPECT_EQ(f.at(8 * 8, 4 * 8), bank(1));   // the total's label
    EXPECT_EQ(f.at(13 * 8, 4 * 8), BACK);     // no small digits for the total
    EXPECT_EQ(f.at(14 * 8, 8 * 8), bank(1));  // the big total at (13, 8)
    EXPECT_EQ(f.at(8, 16 * 8), bank(4));      // background fixed block
    // Two laps with an entry for piece 3 refuse; so do lap counts 0 and 6.
    flow.time_entries[1].piece = 3;
    frame_holder g(240, 160);
    EXPECT_EQ(orvane_gp_results_render_laps(a.results(), &flow, times, 2, &g.frame), 0);
    flow = two_lap_flow();
    EXPECT_EQ(orvane_gp_results_render_laps(a.results(), &flow, times, 0, &g.frame), 0);
    EXPECT_EQ(orvane_gp_results_render_laps(a.results(), &flow, times, 6, &g.frame), 0);
    flow.time_entry_count = 4;  // more than laps + 1
    EXPECT_EQ(orvane_gp_results_render_laps(a.results(), &flow, times, 2, &g.frame), 0);
    flow = two_lap_flow();
    flow.score_column = 21;  // the total's digits would pass column 24
    EXPECT_EQ(orvane_gp_results_render_laps(a.results(), &flow, times, 2, &g.frame), 0);
    EXPECT_EQ(g.count(BACK), g.pixels.size());
}

struct hud_capture {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(240 * 160, ORVANE_LAP_HUD_EMPTY);
    hud_capture() {
        pixels[16 * 240 + 8] = 0xFF0000AA;    // region 0, source column 1, row 2
        pixels[16 * 240 + 0] = 0xFF0000BB;    // region 0, source column 0
        pixels[8 * 240 + 32] = 0xFF0000AB;    // region 1, source column 4, row 1
        pixels[96 * 240 + 176] = 0xFF0000CC;  // region 2, source column 22, row 12
        pixels[128 * 240 + 8] = 0xFF0000DD;   // region 3, source column 1, row 16
        pixels[8 * 240 + 0] = 0xFF0000EE;     // region 4, source column 0, row 1
    }
};

TEST(LapBoard, HudRegionsSlideWithTheReveal) {
    art_fixture a;
    hud_capture hud;
    orvane_gp_results_flow flow = final_scoreboard_flow();
    flow.reveal_rows = 1;
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_gp_results_render_laps_with_hud(a.results(), &flow, TIMES, 3, hud.pixels.data(), &f.frame), 1);
    EXPECT_EQ(f.at(0, 16), 0xFF0000AAu);  // the left strip one tile left: column 0 falls off
    EXPECT_EQ(f.count(0xFF0000BBu), 0u);
    EXPECT_EQ(f.at(32, 0), 0xFF0000ABu);     // the top strip one tile up
    EXPECT_EQ(f.at(184, 104), 0xFF0000CCu);  // the lower right block one tile right and down
    EXPECT_EQ(f.at(8, 128), 0xFF0000DDu);
    EXPECT_EQ(f.at(0, 8), 0xFF0000EEu);
    // The board does not show through the regions' empty pixels: the lap 1 label at (9, 1) lies
    // under the top strip.
    EXPECT_EQ(f.at(9 * 8, 8), BACK);
    EXPECT_EQ(f.at(9 * 8, 3 * 8), bank(1));  // lap 2 label outside every region
    flow.reveal_rows = 8;
    frame_holder g(240, 160);
    ASSERT_EQ(orvane_gp_results_render_laps_with_hud(a.results(), &flow, TIMES, 3, hud.pixels.data(), &g.frame), 1);
    EXPECT_EQ(g.at(8, 128), 0xFF0000DDu);  // only regions 3 and 4 remain
    EXPECT_EQ(g.at(0, 8), 0xFF0000EEu);
    for (uint32_t c : {0xFF0000AAu, 0xFF0000ABu, 0xFF0000BBu, 0xFF0000CCu}) EXPECT_EQ(g.count(c), 0u);
    EXPECT_EQ(g.at(9 * 8, 8), bank(1));  // the top strip has left: the label shows
}

TEST(LapBoard, WideFrameCentresTheBoardAndAnchorsTheBlockRight) {
    art_fixture a;
    hud_capture hud;
    orvane_gp_results_flow flow = final_scoreboard_flow();
    flow.reveal_rows = 1;
    frame_holder f(320, 160);
    ASSERT_EQ(orvane_gp_results_render_laps_with_hud(a.results(), &flow, TIMES, 3, hud.pixels.data(), &f.frame), 1);
    EXPECT_EQ(f.at(40 + 9 * 8, 3 * 8), bank(1));  // the board centred
    EXPECT_EQ(f.at(80 + 184, 104), 0xFF0000CCu);  // region 2 at the right edge
    EXPECT_EQ(f.at(0, 16), 0xFF0000AAu);          // the left strip at the left edge
    // Without a capture the board alone, centred, without background.
    frame_holder g(320, 160);
    ASSERT_EQ(orvane_gp_results_render_laps_with_hud(a.results(), &flow, TIMES, 3, nullptr, &g.frame), 1);
    EXPECT_EQ(g.at(40 + 9 * 8, 8), bank(1));
    EXPECT_EQ(g.at(40 + 8, 16 * 8), BACK);
}

TEST(LapBoard, ChecksumsHold) {
    art_fixture a;
    hud_capture hud;
    for (size_t i = 0; i < hud.pixels.size(); i += 7) hud.pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    const uint16_t times[6] = {1000, 2000, 3000, 4000, 5000, 15000};
    orvane_gp_results_flow five{};
    five.reveal_rows = 4;
    five.score_column = 12;
    five.score_row = 4;
    five.time_entry_count = 3;
    for (uint8_t i = 0; i < 3; ++i) five.time_entries[i] = {i, 12, static_cast<uint8_t>(i + 2)};
    struct golden {
        size_t width;
        uint8_t scale;
        uint32_t laps;
        uint32_t checksum;
    };
    const golden goldens[] = {{240, 1, 3, 3086729956u}, {240, 3, 3, 4164441254u}, {400, 1, 5, 3308769228u}, {400, 3, 5, 4013980438u}};
    for (const golden& g : goldens) {
        orvane_gp_results_flow flow = g.laps == 3 ? final_scoreboard_flow() : five;
        flow.reveal_rows = 4;
        frame_holder f(g.width, 160, g.scale, 0xFF203040u);
        ASSERT_EQ(orvane_gp_results_render_laps_with_hud(a.results(), &flow, times, g.laps, hud.pixels.data(), &f.frame), 1);
        const std::string key =
            std::to_string(g.width) + ", " + std::to_string(g.scale) + ", " + std::to_string(g.laps);
        EXPECT_TRUE(same_frame("laps with HUD " + std::to_string(g.width) + " x" + std::to_string(g.scale), f.frame,
                               g.checksum, "{" + key + ", ", "},"));
    }
}

TEST(ResultsScreens, RendersLeaveTheirInputsAlone) {
    art_fixture a;
    const orvane_gp_results_store before = *a.art.results_store;
    const orvane_gp_results_asset view_before = a.art.results;
    orvane_gp_results_flow flow = menu_flow(1);
    flow.wipe_visible = 1;
    flow.wipe_step = 12;
    flow.wipe_band_count = 2;
    flow.wipe_bands[0] = {1, 2, -3};
    flow.wipe_bands[1] = {3, 2, 4};
    flow.slide_visible = 1;
    flow.slide_step = 9;
    flow.menu_reveal_visible = 1;
    flow.menu_reveal_step = 3;
    const orvane_gp_results_flow flow_before = flow;
    uint16_t times[6] = {100, 200, 300, 400, 500, 600};
    std::vector<uint32_t> hud(240 * 160, 0xFF00FF00u);
    const std::vector<uint32_t> hud_before = hud;
    frame_holder f(240, 160);
    orvane_gp_results_flow board = final_scoreboard_flow();
    EXPECT_EQ(orvane_gp_results_render(a.results(), &board, times, 2, &f.frame), 1);
    EXPECT_EQ(orvane_gp_results_render_exit_wipe(a.results(), &flow, times, 5, 1, &f.frame), 1);
    EXPECT_EQ(orvane_gp_results_render_record_slide(a.results(), &flow, &f.frame), 1);
    EXPECT_EQ(orvane_gp_results_render_menu_reveal(a.results(), &flow, &f.frame), 1);
    EXPECT_EQ(orvane_gp_results_render_menu_selection(a.results(), &flow, 2, 9, &f.frame), 1);
    EXPECT_EQ(orvane_gp_results_render_action_window(a.results(), 1, 1, 9, &f.frame), 1);
    EXPECT_EQ(orvane_gp_results_render_laps_with_hud(a.results(), &board, times, 3, hud.data(), &f.frame), 1);
    EXPECT_EQ(std::memcmp(&before, a.art.results_store.get(), sizeof before), 0);
    EXPECT_EQ(std::memcmp(&view_before, &a.art.results, sizeof view_before), 0);
    EXPECT_EQ(std::memcmp(&flow_before, &flow, sizeof flow), 0);
    EXPECT_EQ(hud, hud_before);
    EXPECT_EQ(times[5], 600);
}

TEST(ResultsScreens, RecordBoardAndMenuChecksumsHold) {
    art_fixture a;
    pictures p;
    for (uint32_t i = 0; i < 6; ++i) a.art.results.record_images[i] = {100 + i, &p.face, i % 2 == 0 ? &p.name : nullptr};
    orvane_gp_results_flow flow = menu_flow(2);
    for (uint32_t i = 0; i < 6; ++i) flow.records[i].record_id = 100 + i;
    flow.slide_visible = 1;
    flow.slide_step = 30;
    for (uint8_t b = 0; b < 9; ++b) flow.slide_bands[b].column = static_cast<uint8_t>(3 * b);
    struct golden {
        uint8_t scale;
        uint32_t slide, menu;
    };
    const golden goldens[] = {{1, 2286192705u, 1022396033u}, {3, 983981257u, 1512450697u}};
    for (const golden& g : goldens) {
        frame_holder s(240, 160, g.scale);
        ASSERT_EQ(orvane_gp_results_render_record_slide(a.results(), &flow, &s.frame), 1);
        frame_holder m(240, 160, g.scale);
        ASSERT_EQ(orvane_gp_results_render_menu_selection(a.results(), &flow, 2, 21, &m.frame), 1);
        const std::string x = " x" + std::to_string(g.scale);
        const uint32_t slide = orvane_software_frame_checksum(&s.frame);
        const uint32_t menu = orvane_software_frame_checksum(&m.frame);
        const std::string row =
            "{" + std::to_string(g.scale) + ", " + golden_literal(slide) + ", " + golden_literal(menu) + "},";
        EXPECT_EQ(golden_picture_keep("record slide" + x, s.frame), 1);
        EXPECT_EQ(golden_picture_keep("menu selection" + x, m.frame), 1);
        EXPECT_TRUE(same_picture("record slide" + x, slide, g.slide, row));
        EXPECT_TRUE(same_picture("menu selection" + x, menu, g.menu, row));
    }
}

}  // namespace
