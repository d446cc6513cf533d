/*
 * Draws the GP standings screen and the time, battle, VS and GP time boards into software frames
 * and compares pixels with the palette bank expected there. The art comes from art_fixture and the
 * results from standings_session and board_rows; a test then changes a few fields to reach its
 * case. A refusal shows as a return of 0, and where the frame is checked too, it must hold nothing
 * but one flat colour. Which colour depends on the renderer, since the standings screen clears its
 * frame and the other boards draw over what is there. The last test pins whole pictures by
 * checksum.
 */
#include "frontend/results_boards.h"

#include <gtest/gtest.h>

#include <vector>

#include "menu_test_pack.h"
#include "pack/native_image.h"
#include "support/golden_pictures.h"
#include "support/hud_payloads.h"

namespace {

using menu_test::frame_holder;

// The colour a new frame_holder is expected to hold, so a count of BACK equal to the pixel count
// means that nothing was drawn.
constexpr uint32_t BACK = 0xFF000000u;

// Bank k of the drawable art with opaque alpha, as the boards store it.
uint32_t bank(uint32_t k) { return 0xFF000000u | color_to_rgb(hud_drawable_bank_colour(k)); }

// Opened anew in each test, so a picture pointer that one test puts into the art cannot reach
// another.
struct art_fixture {
    hud_drawable_screens art;
    art_fixture() { hud_open_drawable_screens(art); }
};

// Finish order 3, 0, 1, 2, 4, 5, 6, 7 (the player, slot 0, second); standings 0, 3, 1, ...
orvane_gp_standings_session standings_session() {
    orvane_gp_standings_session s{};
    s.record.engine_class = 1;
    const uint8_t finish[8] = {3, 0, 1, 2, 4, 5, 6, 7}, standing[8] = {0, 3, 1, 2, 4, 5, 6, 7};
    for (uint8_t i = 0; i < 8; ++i) {
        s.record.finish_order[i] = finish[i];
        s.record.standings[i] = standing[i];
    }
    // Rows and points are indexed by slot, not by position. For p = 0 the slot is 3, with 13
    // points shown and 4 pending; the player in slot 0 comes at p = 1 with 10 shown and 3 pending.
    // From p = 4 on nothing is pending.
    for (uint8_t p = 0; p < 8; ++p) {
        const uint8_t slot = finish[p];
        s.record.rows[slot] = {slot, static_cast<uint8_t>(7 - slot), p, 0, 0, 0, 0};
        s.points_shown[slot] = static_cast<uint8_t>(10 + slot);
        s.points_pending[slot] = static_cast<uint8_t>(p < 4 ? 4 - p : 0);
    }
    // Inverts the standings: standing[1] is 3, so slot 3 gets standing 1. This must come after the
    // loop above, which assigns whole rows and would overwrite it.
    for (uint8_t i = 0; i < 8; ++i) s.record.rows[standing[i]].standing = i;
    return s;
}

// Compares an 8-line band of one frame with a band of another that may lie elsewhere, so a test
// can say that row 16 now shows what belongs in row 15.
bool band_equals(const frame_holder& a, uint32_t row_band, const frame_holder& b, uint32_t source_band) {
    for (uint32_t l = 0; l < 8; ++l)
        for (uint32_t x = 0; x < 240; ++x)
            if (a.at(x, 8 * row_band + l) != b.at(x, 8 * source_band + l)) return false;
    return true;
}

bool band_is(const frame_holder& a, uint32_t row_band, uint32_t colour) {
    for (uint32_t l = 0; l < 8; ++l)
        for (uint32_t x = 0; x < 240; ++x)
            if (a.at(x, 8 * row_band + l) != colour) return false;
    return true;
}

TEST(StandingsScreen, RowsPlatesPointsAndThePlusSign) {
    art_fixture a;
    orvane_gp_standings_session s = standings_session();
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_gp_standings_render(&a.art.standings, &s, &f.frame), 1);
    EXPECT_EQ(f.at(0, 3 * 8), bank(0));        // cleared to palette 0, opaque
    EXPECT_EQ(f.at(8, 3 * 8), bank(15));       // position 0 (slot 3) glyph in bank 15
    EXPECT_EQ(f.at(8, 5 * 8), bank(14));       // position 1 is the player: bank 14
    // States one channel as a plain number, apart from bank(): 16 * 8 + 16 / 4 = 132, where a
    // shift alone would give 128.
    EXPECT_EQ(f.at(8, 5 * 8) & 0xFF, 132u);    // channel 16 widens to 132
    EXPECT_EQ(f.at(3 * 8, 3 * 8), bank(7));    // plate cells 0..3 keep their bank
    EXPECT_EQ(f.at(7 * 8, 3 * 8), bank(15));   // plate cells 4..8 take the row's bank
    EXPECT_EQ(f.at(23 * 8, 3 * 8), bank(15));  // points
    EXPECT_EQ(f.at(26 * 8, 3 * 8), bank(15));  // plus sign for positions up to 3
    EXPECT_EQ(f.at(26 * 8, 13 * 8), bank(0));  // position 5: no plus sign
    EXPECT_EQ(f.at(3 * 8, 152), bank(10));     // footer
    EXPECT_EQ(f.at(15 * 8, 8), bank(9));       // the class header
    // After the switch the plus sign and the points to add are gone.
    s.order_switched = 1;
    frame_holder g(240, 160);
    ASSERT_EQ(orvane_gp_standings_render(&a.art.standings, &s, &g.frame), 1);
    EXPECT_EQ(g.at(8, 3 * 8), bank(14));  // the player leads the standings
    for (int p = 0; p < 8; ++p) EXPECT_EQ(g.at(26 * 8, (3 + 2 * p) * 8), bank(0)) << p;
}

// Each case lists, for the 20 bands of the screen, which band of the unwiped picture must be seen
// there. In mode 22 at step 5, rows 3 to 15 are empty, row 16 shows band 15 and row 17 still shows
// its own. The reference picture is drawn before state becomes 4, so that it is not wiped itself.
TEST(StandingsScreen, WipeBandTable) {
    art_fixture a;
    orvane_gp_standings_session s = standings_session();
    frame_holder plain(240, 160);
    ASSERT_EQ(orvane_gp_standings_render(&a.art.standings, &s, &plain.frame), 1);
    const uint32_t empty = bank(0);
    s.state = 4;
    struct wipe_case {
        uint8_t mode, step;
        int8_t shown[20];  // source band per row, -1 empty
    };
    const wipe_case cases[] = {
        {16, 1, {0, 1, 2, -1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
        {16, 2, {0, 1, 2, -1, -1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
        {22, 5, {0, 1, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 15, 17, 18, 19}},
        {22, 18, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
        {17, 2, {0, 1, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 16, 17}},
        {21, 4, {0, 1, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 17, 18}},
        {23, 0, {0, 1, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    };
    for (const wipe_case& c : cases) {
        s.wipe_mode = c.mode;
        s.wipe_step = c.step;
        frame_holder f(240, 160);
        ASSERT_EQ(orvane_gp_standings_render(&a.art.standings, &s, &f.frame), 1);
        for (uint32_t r = 0; r < 20; ++r) {
            // The sign is tested before the cast, because -1 as a uint32_t would name a band far
            // outside the frame.
            if (c.shown[r] < 0)
                EXPECT_TRUE(band_is(f, r, empty)) << int(c.mode) << " step " << int(c.step) << " row " << r;
            else
                EXPECT_TRUE(band_equals(f, r, plain, static_cast<uint32_t>(c.shown[r])))
                    << int(c.mode) << " step " << int(c.step) << " row " << r;
        }
    }
}

// The byte vectors are members so that they live as long as the images opened from them. The art
// takes plain pointers to face and name, so this object must outlast the renders that use them.
struct pictures {
    std::vector<uint8_t> face_bytes, name_bytes;
    orvane_native_image face{}, name{};
    pictures() {
        std::vector<uint32_t> px(16 * 16, 0xFF102030);
        px[0] = 0x80FFFFFF;  // semi-transparent: never drawn
        face_bytes = menu_test::direct_image(16, 16, px);
        name_bytes = menu_test::solid_image(40, 16, 0xFF405060);
        // EXPECT is used because the ASSERT macros return from the function in a way a constructor
        // does not allow.
        EXPECT_EQ(orvane_native_image_open(face_bytes.data(), face_bytes.size(), &face), 1);
        EXPECT_EQ(orvane_native_image_open(name_bytes.data(), name_bytes.size(), &name), 1);
    }
};

// The face at x = 32 covers columns 4 and 5, where plate cells 1 and 2 would be. Its skipped pixel
// shows the clear colour, so the plate is left out beneath the face and not just painted over.
TEST(StandingsScreen, FaceWithoutNameAndOpaquePicturesOnly) {
    art_fixture a;
    pictures p;
    a.art.standings.face_images[3] = &p.face;  // slot 3 is position 0
    orvane_gp_standings_session s = standings_session();
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_gp_standings_render(&a.art.standings, &s, &f.frame), 1);
    EXPECT_EQ(f.at(3 * 8, 3 * 8), bank(7));   // plate cell 0
    EXPECT_EQ(f.at(33, 25), 0xFF102030u);     // the face at (32, 24)
    EXPECT_EQ(f.at(32, 24), bank(0));         // its semi-transparent pixel is skipped
    EXPECT_EQ(f.at(6 * 8, 3 * 8), bank(7));   // plate cell 3
    EXPECT_EQ(f.at(7 * 8, 3 * 8), bank(15));  // the row continues without a name picture
    // The name covers x = 56 to 95, the columns that plate cells 4 to 8 fill when there is no name
    // picture. So x = 96 is the first pixel past it.
    a.art.standings.name_images[3] = &p.name;
    frame_holder g(240, 160);
    ASSERT_EQ(orvane_gp_standings_render(&a.art.standings, &s, &g.frame), 1);
    EXPECT_EQ(g.at(56, 24), 0xFF405060u);
    EXPECT_EQ(g.at(96, 24), bank(0));  // columns 7..11 left to the 40-wide name
}

// The two entry points differ on refusal: orvane_gp_standings_render has already cleared the frame
// when it returns 0, while orvane_gp_standings_render_over leaves it as it was.
TEST(StandingsScreen, RefusesWideFramesBadSlotsAndClasses) {
    art_fixture a;
    orvane_gp_standings_session s = standings_session();
    frame_holder w(320, 160);
    EXPECT_EQ(orvane_gp_standings_render(&a.art.standings, &s, &w.frame), 0);
    EXPECT_EQ(w.count(bank(0)), w.pixels.size());  // cleared, then refused
    frame_holder f(240, 160);
    s.record.finish_order[4] = 8;
    EXPECT_EQ(orvane_gp_standings_render_over(&a.art.standings, &s, &f.frame), 0);
    // The session is built anew before each bad value, so each refusal has one cause. Slots run
    // from 0 to 7, which makes 8 the first one out of range.
    s = standings_session();
    s.record.rows[5].character = 8;
    EXPECT_EQ(orvane_gp_standings_render_over(&a.art.standings, &s, &f.frame), 0);
    s = standings_session();
    s.record.engine_class = 3;
    EXPECT_EQ(orvane_gp_standings_render_over(&a.art.standings, &s, &f.frame), 0);
    EXPECT_EQ(f.count(BACK), f.pixels.size());
}

// --- time boards ---

std::vector<orvane_time_board_row> board_rows(size_t count) {
    // Row i gets the value 1000 * i + 4567, so row 3 holds 7567. The last value is 1 for row 0
    // alone, the row the tests expect in bank 14.
    std::vector<orvane_time_board_row> rows;
    for (uint8_t i = 0; i < count; ++i)
        rows.push_back({static_cast<uint32_t>(1000 * i + 4567), i, static_cast<uint8_t>(7 - i), i, 1,
                        static_cast<uint8_t>(i == 0 ? 1 : 0)});
    return rows;
}

// This board does not clear the frame, so with 7 rows the footer line still shows BACK.
TEST(TimeBoard, RowsFooterAndRefusals) {
    art_fixture a;
    std::vector<orvane_time_board_row> rows = board_rows(8);
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_time_board_render(&a.art.standings, &a.art.results, rows.data(), 8, 1, &f.frame), 1);
    EXPECT_EQ(f.at(8, 24), bank(14));  // row 0 highlighted
    EXPECT_EQ(f.at(8, 40), bank(15));
    EXPECT_EQ(f.at(13 * 8, 24), bank(14));  // the time's minutes digit
    EXPECT_EQ(f.at(3 * 8, 152), bank(10));  // the footer with 8 rows
    EXPECT_EQ(f.at(13 * 8, 0), bank(8));    // board map tiles come from the menu tiles (0x20 + column < 78)
    frame_holder g(240, 160);
    ASSERT_EQ(orvane_time_board_render(&a.art.standings, &a.art.results, rows.data(), 7, 1, &g.frame), 1);
    EXPECT_EQ(g.at(3 * 8, 152), BACK);  // not with 7
    // A row out of range leaves the frame untouched.
    rows[3].glyph = 8;
    frame_holder h(240, 160);
    EXPECT_EQ(orvane_time_board_render(&a.art.standings, &a.art.results, rows.data(), 8, 1, &h.frame), 0);
    // Restoring the rows leaves one thing wrong per call: a glyph of 8, a value of 10 in a row of
    // kind 2, a count of 0, then a 3 after the count. The calls share h, so one count shows that
    // none of them drew.
    rows = board_rows(8);
    rows[2].kind = 2;
    rows[2].value = 10;
    EXPECT_EQ(orvane_time_board_render(&a.art.standings, &a.art.results, rows.data(), 8, 1, &h.frame), 0);
    rows = board_rows(8);
    EXPECT_EQ(orvane_time_board_render(&a.art.standings, &a.art.results, rows.data(), 0, 1, &h.frame), 0);
    EXPECT_EQ(orvane_time_board_render(&a.art.standings, &a.art.results, rows.data(), 8, 3, &h.frame), 0);
    EXPECT_EQ(h.count(BACK), h.pixels.size());
    frame_holder w(400, 160);
    EXPECT_EQ(orvane_time_board_render(&a.art.standings, &a.art.results, rows.data(), 8, 1, &w.frame), 0);
}

TEST(TimeBoard, SlideOffsetsMoveRowsAndPictures) {
    art_fixture a;
    pictures p;
    a.art.standings.face_images[2] = &p.face;
    std::vector<orvane_time_board_row> rows = board_rows(8);
    const uint8_t offsets[8] = {0, 0, 4, 0, 0, 0, 0, 2};
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_time_board_render_slide(&a.art.standings, &a.art.results, rows.data(), 8, 0, offsets, &f.frame), 1);
    EXPECT_EQ(f.at(8 + 32, 56), bank(15));  // row 2 glyph moved 32 px
    EXPECT_EQ(f.at(8, 56), BACK);
    EXPECT_EQ(f.at(33 + 32, 57), 0xFF102030u);   // its face too
    EXPECT_EQ(f.at(3 * 8 + 16, 152), bank(10));  // the lowest band moves with row 7
    EXPECT_EQ(f.at(13 * 8, 0), bank(8));         // header rows never move
}

TEST(TimeBoard, PulseColoursReplaceOnlyTheHighlightBank) {
    art_fixture a;
    std::vector<orvane_time_board_row> rows = board_rows(8);
    uint16_t pulse[16];
    for (uint16_t i = 0; i < 16; ++i) pulse[i] = uint16_t(0x7C00 | i);  // blues, unlike any fixture bank
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_time_board_render_slide(&a.art.standings, &a.art.results, rows.data(), 8, 1, nullptr, &f.frame,
                                             pulse),
              1);
    EXPECT_NE(f.at(8, 24), bank(14));  // row 0 is the player's, drawn in bank 14
    EXPECT_EQ(f.at(8, 24) & 0xFF000000u, 0xFF000000u);
    EXPECT_EQ(f.at(8, 5 * 8), bank(15));  // the other rows keep their colours
    // Without the pulse argument bank 14 is back, so the pulse colours hold for one call and do
    // not stay in the shared art. Null offsets leave the rows unshifted.
    frame_holder g(240, 160);
    ASSERT_EQ(orvane_time_board_render_slide(&a.art.standings, &a.art.results, rows.data(), 8, 1, nullptr, &g.frame), 1);
    EXPECT_EQ(g.at(8, 24), bank(14));
}

TEST(TimeBoard, BattleAndVsAdapters) {
    art_fixture a;
    orvane_race_results battle{};
    battle.form = ORVANE_RACE_RESULTS_BATTLE;
    battle.battle.count = 2;
    battle.battle.rows[0] = {0, 3, 2, 0};
    battle.battle.rows[1] = {1, 4, 0, 1};
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_battle_board_render(&a.art.standings, &a.art.results, &battle, 2, &f.frame), 1);
    EXPECT_EQ(f.at(13 * 8, 24), bank(14));  // balloon count of the player
    for (uint8_t count : {1, 5}) {
        battle.battle.count = count;
        frame_holder g(240, 160);
        EXPECT_EQ(orvane_battle_board_render(&a.art.standings, &a.art.results, &battle, 2, &g.frame), 0) << int(count);
        EXPECT_EQ(g.count(BACK), g.pixels.size());
    }
    battle.battle.count = 2;
    battle.battle.rows[1].balloons = 4;
    EXPECT_EQ(orvane_battle_board_render(&a.art.standings, &a.art.results, &battle, 2, &f.frame), 0);
    orvane_race_results vs{};
    vs.form = ORVANE_RACE_RESULTS_VS;
    vs.vs.count = 2;
    vs.vs.rows[0] = {12345, 1, 2, 0};
    vs.vs.rows[1] = {0, 0, 5, 1};  // unfinished: plate and pictures, no time
    frame_holder v(240, 160);
    // Row 0 is finished but not the player's, so its time is in bank 15. Row 1 is the player's:
    // its glyph is in bank 14, while the column for the time keeps BACK.
    ASSERT_EQ(orvane_vs_board_render(&a.art.standings, &a.art.results, &vs, 0, &v.frame), 1);
    EXPECT_EQ(v.at(13 * 8, 24), bank(15));
    EXPECT_EQ(v.at(13 * 8, 40), BACK);
    EXPECT_EQ(v.at(8, 40), bank(14));
    EXPECT_EQ(orvane_vs_board_render(&a.art.standings, &a.art.results, &battle, 0, &v.frame), 0);  // wrong form
}

// One board is moved through states 6, 9 and 10, with a new frame per render because old pixels
// would stay. The time fills columns 22 to 28 in state 6 and is gone at step 4 of state 9; state
// 10 draws points and plus signs there.
TEST(GpTimeBoard, TimesPointsWipesAndTheStateTenLimit) {
    art_fixture a;
    std::vector<orvane_time_board_row> rows = board_rows(8);
    const uint8_t points[8] = {30, 21, 12, 3, 4, 5, 6, 7}, earned[8] = {9, 6, 4, 3, 0, 0, 0, 0};
    orvane_gp_time_board board{};
    board.visible = 1;
    board.state = 6;
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_gp_time_board_render(&a.art.standings, rows.data(), points, earned, &board, 0, &f.frame), 1);
    for (uint32_t c = 22; c <= 28; ++c) EXPECT_EQ(f.at(8 * c, 24), bank(14)) << c;  // the time
    board.state = 9;
    board.wipe_step = 4;
    frame_holder g(240, 160);
    ASSERT_EQ(orvane_gp_time_board_render(&a.art.standings, rows.data(), points, earned, &board, 0, &g.frame), 1);
    for (uint32_t c = 21; c <= 28; ++c) EXPECT_EQ(g.at(8 * c, 24), BACK) << c;
    EXPECT_EQ(g.at(8, 24), bank(14));
    board.state = 10;
    board.wipe_step = 3;
    frame_holder h(240, 160);
    ASSERT_EQ(orvane_gp_time_board_render(&a.art.standings, rows.data(), points, earned, &board, 0, &h.frame), 1);
    EXPECT_EQ(h.at(23 * 8, 24), bank(14));          // points of slot 0
    EXPECT_EQ(h.at(26 * 8, 24), bank(14));          // plus sign (glyph 0)
    EXPECT_EQ(h.at(26 * 8, 4 * 2 * 8 + 24), BACK);  // glyph 4: none
    // In state 10 a lower step shows less: column 23 is drawn at step 3 but not at step 0, while
    // column 24 is there at step 0 already.
    board.wipe_step = 0;
    frame_holder k(240, 160);
    ASSERT_EQ(orvane_gp_time_board_render(&a.art.standings, rows.data(), points, earned, &board, 0, &k.frame), 1);
    EXPECT_EQ(k.at(23 * 8, 24), BACK);  // columns 20..23 and 26..29 cleared
    EXPECT_EQ(k.at(24 * 8, 24), bank(14));
    // A wipe step above 3 in state 10 is refused with the frame untouched.
    board.wipe_step = 4;
    frame_holder r(240, 160);
    EXPECT_EQ(orvane_gp_time_board_render(&a.art.standings, rows.data(), points, earned, &board, 0, &r.frame), 0);
    EXPECT_EQ(r.count(BACK), r.pixels.size());
    // The step is still 4, yet the call now returns 1: visibility is settled before the wipe step
    // can cause a refusal.
    board.visible = 0;
    EXPECT_EQ(orvane_gp_time_board_render(&a.art.standings, rows.data(), points, earned, &board, 0, &r.frame), 1);
    EXPECT_EQ(r.count(BACK), r.pixels.size());
}

TEST(GpTimeBoard, SlideOffsetsOnlyInStateFive) {
    art_fixture a;
    std::vector<orvane_time_board_row> rows = board_rows(8);
    const uint8_t points[8] = {}, earned[8] = {};
    orvane_gp_time_board board{};
    board.visible = 1;
    board.state = 5;
    for (int i = 0; i < 8; ++i) board.offsets[i] = 4;
    frame_holder f(240, 160);
    ASSERT_EQ(orvane_gp_time_board_render(&a.art.standings, rows.data(), points, earned, &board, 0, &f.frame), 1);
    EXPECT_EQ(f.at(8 + 32, 24), bank(14));
    // A footer that moved with the rows would start at x = 24 + 32 = 56. In
    // orvane_time_board_render_slide it does follow row 7.
    EXPECT_EQ(f.at(3 * 8, 152), bank(10));  // the lowest band does not move here
    EXPECT_EQ(f.at(15 * 8, 8), bank(9));
}

// Sets up pictures, a running wipe and slide offsets together, so the sums also cover pixels that
// the tests above do not sample. The sums differ between scales 1 and 3, so a wanted change in
// drawing needs new values for both.
TEST(Boards, ChecksumsHold) {
    art_fixture a;
    pictures p;
    a.art.standings.face_images[1] = &p.face;
    a.art.standings.name_images[2] = &p.name;
    orvane_gp_standings_session s = standings_session();
    s.state = 4;
    s.wipe_mode = 22;
    s.wipe_step = 9;
    std::vector<orvane_time_board_row> rows = board_rows(8);
    const uint8_t points[8] = {30, 21, 12, 3, 4, 5, 6, 7}, earned[8] = {9, 6, 4, 3, 0, 0, 0, 0};
    orvane_gp_time_board board{};
    board.visible = 1;
    board.state = 9;
    board.wipe_step = 2;
    struct golden {
        uint8_t scale;
        uint32_t standings, time_board, gp_time_board;
    };
    const golden goldens[] = {{1, 1325593797u, 3798467029u, 2246435541u}, {3, 3937436869u, 2004495893u, 3062390869u}};
    for (const golden& g : goldens) {
        frame_holder f(240, 160, g.scale);
        ASSERT_EQ(orvane_gp_standings_render(&a.art.standings, &s, &f.frame), 1);
        frame_holder t(240, 160, g.scale);
        const uint8_t offsets[8] = {0, 1, 2, 3, 4, 5, 6, 7};
        ASSERT_EQ(orvane_time_board_render_slide(&a.art.standings, &a.art.results, rows.data(), 8, 2, offsets, &t.frame), 1);
        frame_holder b(240, 160, g.scale);
        ASSERT_EQ(orvane_gp_time_board_render(&a.art.standings, rows.data(), points, earned, &board, 1, &b.frame), 1);
        const std::string x = " x" + std::to_string(g.scale);
        // The order here must match the fields of golden, because row is built from it in the form
        // of a line of the goldens table.
        const uint32_t sums[3] = {orvane_software_frame_checksum(&f.frame), orvane_software_frame_checksum(&t.frame),
                                  orvane_software_frame_checksum(&b.frame)};
        const std::string row = "{" + std::to_string(g.scale) + ", " + golden_literal(sums[0]) + ", " +
                                golden_literal(sums[1]) + ", " + golden_literal(sums[2]) + "},";
        // The frames are handed over before their sums are compared. A failed EXPECT does not end
        // the test, so the other boards and the next scale are still checked.
        EXPECT_EQ(golden_picture_keep("standings" + x, f.frame), 1);
        EXPECT_EQ(golden_picture_keep("time-board-slide" + x, t.frame), 1);
        EXPECT_EQ(golden_picture_keep("gp-time-board" + x, b.frame), 1);
        EXPECT_TRUE(same_picture("standings" + x, sums[0], g.standings, row));
        EXPECT_TRUE(same_picture("time board slide" + x, sums[1], g.time_board, row));
        EXPECT_TRUE(same_picture("GP time board" + x, sums[2], g.gp_time_board, row));
    }
}

}  // namespace
