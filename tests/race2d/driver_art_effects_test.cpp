/*
 * Checks the scaling animation of the driver's art, which plays rows of horizontal scale, vertical
 * scale and tick count from a table chosen by kind. A request, or a pending squash picked up by
 * the tick, loads the first row; each tick then shows the current row, counts it down and moves on
 * when it runs out. A squash (5) continues into its recovery (6), and a stretch (7) reports the
 * end of its first row by returning 1. Invalid states or tables give -1, while absent tables give
 * 0.
 */
#include "race2d/driver_art_effects.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Kinds 1, 4, 5, 6 and 7; tests change the rows they need.
struct affine_fixture {
    // The views point into this object's own steps array, so a copied fixture would still read the
    // rows of its source. Each test builds a fresh one instead.
    orvane_driver_affine_tables tables{};
    affine_fixture() {
        const uint8_t kinds[5] = {1, 4, 5, 6, 7};
        const uint8_t rows[5] = {1, 3, 2, 1, 1};
        for (unsigned i = 0; i < 5; ++i) {
            for (unsigned r = 0; r < rows[i]; ++r) {
                // Values differ by kind and row so that a wrong lookup shows: row 1 of kind 5
                // (index 2) is 289 by 161 for 3 ticks.
                tables.steps[i][r] = orvane_driver_affine_step{static_cast<int16_t>(256 + 16 * i + r),
                                                               static_cast<int16_t>(128 + 16 * i + r),
                                                               static_cast<int8_t>(2 + r), 0};
            }
            tables.views[i] = orvane_driver_affine_table_view{kinds[i], rows[i], tables.steps[i]};
        }
    }
};

orvane_driver_affine_block idle() { return orvane_driver_affine_block{0, 0, 0, 0, 0, 0}; }

TEST(AffineRequest, StartsTheFirstRowOfTheKind) {
    affine_fixture f;
    orvane_driver_affine_block b = idle();
    ASSERT_EQ(orvane_driver_affine_request(&b, &f.tables, 4), 1);
    EXPECT_EQ(b.affine_mode, 4);
    EXPECT_EQ(b.affine_row, 0);
    // Row 0 lasts 2 + 0 ticks, and the request itself uses none of them.
    EXPECT_EQ(b.affine_remaining, 2);
    // A running stretch does not hold back the grow-back, unlike the kinds in the next test.
    b.affine_mode = 7;
    ASSERT_EQ(orvane_driver_affine_request(&b, &f.tables, 4), 1);
    EXPECT_EQ(b.affine_mode, 4);
}

TEST(AffineRequest, GrowBackWaitsWhileASquashOrItsRecoveryRuns) {
    affine_fixture f;
    for (uint8_t running : {1, 4, 5, 6}) {
        orvane_driver_affine_block b{300, 200, running, 1, 3, 0};
        const orvane_driver_affine_block before = b;
        EXPECT_EQ(orvane_driver_affine_request(&b, &f.tables, 4), 0) << int(running);
        // The refusal must not disturb the running animation, so the whole block is compared.
        EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0);
    }
    orvane_driver_affine_block b{300, 200, 5, 1, 3, 0};
    EXPECT_EQ(orvane_driver_affine_request(&b, &f.tables, 7), 1);  // only the grow-back waits
}

TEST(AffineRequest, MissingBlockTablesAndBadEntries) {
    affine_fixture f;
    orvane_driver_affine_block b = idle();
    EXPECT_EQ(orvane_driver_affine_request(nullptr, &f.tables, 4), -1);
    EXPECT_EQ(orvane_driver_affine_request(&b, nullptr, 4), 0);
    EXPECT_EQ(orvane_driver_affine_request(&b, &f.tables, 2), -1);  // no such entry
    // A pending value of 3 fails the request even though kind 4 is valid by itself, and it is
    // cleared so that it cannot fail the next one.
    b.affine_pending = 3;
    EXPECT_EQ(orvane_driver_affine_request(&b, &f.tables, 4), -1);
    EXPECT_EQ(b.affine_pending, 0);
    b.affine_pending = 5;
    EXPECT_EQ(orvane_driver_affine_request(&b, &f.tables, 7), 1);  // the pending squash is consumed
    EXPECT_EQ(b.affine_pending, 0);

    // Each fixture below spoils one property of the entry for kind 4, at index 1. The block is
    // left in mode 7 by the request above, a mode that does not block kind 4, so the -1 comes from
    // the table.
    affine_fixture zero_rows;
    zero_rows.tables.views[1].step_count = 0;
    EXPECT_EQ(orvane_driver_affine_request(&b, &zero_rows.tables, 4), -1);
    affine_fixture too_many;
    too_many.tables.views[1].step_count = 33;
    EXPECT_EQ(orvane_driver_affine_request(&b, &too_many.tables, 4), -1);
    affine_fixture no_frames;
    no_frames.tables.steps[1][0].ticks = 0;
    EXPECT_EQ(orvane_driver_affine_request(&b, &no_frames.tables, 4), -1);
    affine_fixture no_rows;
    no_rows.tables.views[1].steps = nullptr;
    EXPECT_EQ(orvane_driver_affine_request(&b, &no_rows.tables, 4), -1);
}

TEST(AffineTick, APendingSquashShowsItsFirstRowAtOnceAndChainsIntoItsRecovery) {
    affine_fixture f;  // squash: rows of 2 and 3 ticks; recovery: one row of 2
    orvane_driver_affine_block b = idle();
    b.affine_pending = 5;
    // This tick both loads row 0 and uses one of its 2 ticks, which leaves 1. The second tick ends
    // the row and loads row 1 with its full 3 ticks.
    ASSERT_EQ(orvane_driver_affine_tick(&b, &f.tables), 0);
    EXPECT_EQ(b.affine_pending, 0);
    EXPECT_EQ(b.affine_mode, 5);
    EXPECT_EQ(b.affine_x, 256 + 32);
    EXPECT_EQ(b.affine_y, 128 + 32);
    EXPECT_EQ(b.affine_remaining, 1);
    ASSERT_EQ(orvane_driver_affine_tick(&b, &f.tables), 0);
    EXPECT_EQ(b.affine_row, 1);
    EXPECT_EQ(b.affine_remaining, 3);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(orvane_driver_affine_tick(&b, &f.tables), 0);
    EXPECT_EQ(b.affine_x, 256 + 33);
    ASSERT_EQ(orvane_driver_affine_tick(&b, &f.tables), 0);  // the last row ends: recovery, no result
    EXPECT_EQ(b.affine_mode, 6);
    EXPECT_EQ(b.affine_row, 0);
    EXPECT_EQ(b.affine_remaining, 2);
    ASSERT_EQ(orvane_driver_affine_tick(&b, &f.tables), 0);
    ASSERT_EQ(orvane_driver_affine_tick(&b, &f.tables), 0);
    EXPECT_EQ(b.affine_mode, 0);
    // The scale keeps the last recovery row's value, 256 + 16 * 3 = 304, after the mode returns to
    // 0.
    EXPECT_EQ(b.affine_x, 256 + 48);
    EXPECT_EQ(orvane_driver_affine_tick(&b, &f.tables), 0);  // idle
}

TEST(AffineTick, AStretchReportsTheEndOfItsFirstRow) {
    affine_fixture one_row;  // kind 7: one row of 2 ticks
    orvane_driver_affine_block b = idle();
    ASSERT_EQ(orvane_driver_affine_request(&b, &one_row.tables, 7), 1);
    EXPECT_EQ(orvane_driver_affine_tick(&b, &one_row.tables), 0);
    EXPECT_EQ(orvane_driver_affine_tick(&b, &one_row.tables), 1);
    EXPECT_EQ(b.affine_mode, 0);

    // With a second row the report still comes at the end of row 0, while the mode stays 7. The
    // end of the whole animation then returns 0, so a caller sees the 1 just once per stretch.
    affine_fixture two_rows;
    two_rows.tables.views[4].step_count = 2;
    two_rows.tables.steps[4][1] = orvane_driver_affine_step{100, 100, 1, 0};
    b = idle();
    ASSERT_EQ(orvane_driver_affine_request(&b, &two_rows.tables, 7), 1);
    EXPECT_EQ(orvane_driver_affine_tick(&b, &two_rows.tables), 0);
    EXPECT_EQ(orvane_driver_affine_tick(&b, &two_rows.tables), 1);
    EXPECT_EQ(b.affine_mode, 7);
    EXPECT_EQ(b.affine_row, 1);
    EXPECT_EQ(orvane_driver_affine_tick(&b, &two_rows.tables), 0);
    EXPECT_EQ(b.affine_mode, 0);

    // Other kinds never report.
    b = idle();
    ASSERT_EQ(orvane_driver_affine_request(&b, &two_rows.tables, 1), 1);
    EXPECT_EQ(orvane_driver_affine_tick(&b, &two_rows.tables), 0);
    EXPECT_EQ(orvane_driver_affine_tick(&b, &two_rows.tables), 0);
    EXPECT_EQ(b.affine_mode, 0);
}

TEST(AffineTick, InvalidStatesAndTables) {
    affine_fixture f;
    EXPECT_EQ(orvane_driver_affine_tick(nullptr, &f.tables), -1);
    orvane_driver_affine_block b{0, 0, 4, 0, 2, 0};
    EXPECT_EQ(orvane_driver_affine_tick(&b, nullptr), 0);
    orvane_driver_affine_block pending = idle();
    pending.affine_pending = 6;
    EXPECT_EQ(orvane_driver_affine_tick(&pending, &f.tables), -1);
    // Kind 4 has rows 0 to 2, so row 3 is the first index past its end.
    orvane_driver_affine_block past{0, 0, 4, 3, 2, 0};
    EXPECT_EQ(orvane_driver_affine_tick(&past, &f.tables), -1);
    // A running mode with no ticks left is rejected rather than counted below zero.
    orvane_driver_affine_block spent{0, 0, 4, 0, 0, 0};
    EXPECT_EQ(orvane_driver_affine_tick(&spent, &f.tables), -1);
    orvane_driver_affine_block unknown{0, 0, 2, 0, 1, 0};
    EXPECT_EQ(orvane_driver_affine_tick(&unknown, &f.tables), -1);
    affine_fixture flat;
    flat.tables.steps[1][0].vertical = 0;
    EXPECT_EQ(orvane_driver_affine_tick(&b, &flat.tables), -1);
    affine_fixture no_recovery;
    // Renaming the entry for kind 6 leaves the squash without a recovery. The block is on its last
    // row with one tick left, so this tick needs the missing entry and fails.
    no_recovery.tables.views[3].id = 2;
    orvane_driver_affine_block squash{0, 0, 5, 1, 1, 0};
    EXPECT_EQ(orvane_driver_affine_tick(&squash, &no_recovery.tables), -1);
}

}  // namespace
