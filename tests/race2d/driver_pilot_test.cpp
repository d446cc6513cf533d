// Pilot tick: its status codes (silent on every failure), what a failing tick has already
// changed, the neutral surface under an airborne driver, the drive after the finish, and the
// position advance and progress resample it is built from.
#include "race2d/driver_pilot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "race2d/driver_input.h"
#include "race2d/driver_reports.h"
#include "support/synthetic_course_track.h"

namespace {

// One driver at the start of the synthetic course. driving and driver are both built from *track,
// and members are initialised in declaration order, so track has to stay first. Tests edit the
// tables or the driver before they call the tick.
struct pilot_fixture {
    std::unique_ptr<synthetic_course_track> track = synthetic_course_make();
    std::unique_ptr<synthetic_course_driving> driving = synthetic_course_driving_make(*track);
    orvane_driver driver = synthetic_course_start_driver(*track);

    orvane_driver_tables& tables() { return driving->tables; }
    // Paints the terrain byte of the 8-pixel cell under whole-pixel (x, y) in the tables' grid.
    void paint(int32_t x, int32_t y, uint8_t byte) {
        // Rows come from y and columns from x: the start at (800, 560) is row 70, column 100. Both
        // coordinates must lie inside the grid, as nothing is checked here.
        driving->terrain_copy[static_cast<size_t>(y / 8) * SYNTHETIC_COURSE_TERRAIN_SIDE + x / 8] = byte;
    }
};

// Compares raw bytes, so a field added to the struct later is covered without a change here. The
// callers compare a driver with a copy taken before the tick.
bool same_driver(const orvane_driver& a, const orvane_driver& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

int refuse_progress(void*, orvane_race_progress_sample*) { return 0; }
// Copies the sample out through the context pointer, which must point to a sample that is still
// alive during the tick.
int accept_progress(void* context, orvane_race_progress_sample* sample) {
    *static_cast<orvane_race_progress_sample*>(context) = *sample;
    return 1;
}

TEST(DriverPilot, EveryStatusComesBackWithoutText) {
    // change gets the fixture to edit the driver or the tables, and the tables pointer by
    // reference so that a case can null the pointer itself.
    struct status_case {
        const char* name;
        int expected;
        uint16_t control;
        void (*change)(pilot_fixture&, const orvane_driver_tables*&);
    };
    // The short coast table is tried with control 0, since that table is read when neither pedal
    // is held. A contact parameter of 0 or 8193 fails and 8192 passes; with full_rules off the 0
    // is not refused.
    const status_case cases[] = {
        {"no tables", 1, 0x8000, [](pilot_fixture&, const orvane_driver_tables*& t) { t = nullptr; }},
        {"no raster", 1, 0x8000, [](pilot_fixture& f, const orvane_driver_tables*&) { f.tables().raster = nullptr; }},
        {"no response rows", 1, 0x8000,
         [](pilot_fixture& f, const orvane_driver_tables*&) { f.tables().response_table = nullptr; }},
        {"input lock", 2, 0x8000, [](pilot_fixture& f, const orvane_driver_tables*&) { f.driver.input.input_lock = 1; }},
        {"no mushroom rules", 2, 0x8000,
         [](pilot_fixture& f, const orvane_driver_tables*&) { f.tables().mushroom_rules = nullptr; }},
        {"short coast table", 3, 0, [](pilot_fixture& f, const orvane_driver_tables*&) { f.tables().coast_acceleration_count = 63; }},
        {"short sine table", 4, 0x8000,
         [](pilot_fixture& f, const orvane_driver_tables*&) { f.tables().sine_count = 1023; }},
        {"off the raster, not tolerated", 5, 0x8000,
         [](pilot_fixture& f, const orvane_driver_tables*&) {
             f.driver.off_raster_tolerated = 0;
             f.driver.position.position_x_q16 = 1024 << 16;
         }},
        {"short steering table", 6, 0x8000,
         [](pilot_fixture& f, const orvane_driver_tables*&) { f.tables().steering_count = 9; }},
        {"contact parameter 0", 7, 0x8000,
         [](pilot_fixture& f, const orvane_driver_tables*&) { f.driving->impact_parameters[5] = 0; }},
        {"contact parameter 8193", 7, 0x8000,
         [](pilot_fixture& f, const orvane_driver_tables*&) { f.driving->impact_parameters[0] = 8193; }},
        {"contact parameter 0, reduced path", 0, 0x8000,
         [](pilot_fixture& f, const orvane_driver_tables*&) {
             f.driving->impact_parameters[5] = 0;
             f.driver.full_rules = 0;
         }},
        {"contact parameter 8192", 0, 0x8000,
         [](pilot_fixture& f, const orvane_driver_tables*&) { f.driving->impact_parameters[0] = 8192; }},
        {"progress refused", 8, 0x8000,
         [](pilot_fixture& f, const orvane_driver_tables*&) { f.tables().progress_callback = refuse_progress; }},
    };
    for (const status_case& c : cases) {
        pilot_fixture f;
        const orvane_driver_tables* tables = &f.tables();
        c.change(f, tables);
        // The capture wraps only the tick, so the text compared below is the tick's own. Both
        // captures end before the first check, so that a failing check can print.
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const int status = orvane_driver_pilot_tick(&f.driver, c.control, tables);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.expected) << c.name;
        EXPECT_EQ(err, "") << c.name;
        EXPECT_EQ(out, "") << c.name;
    }
    EXPECT_EQ(orvane_driver_pilot_tick(nullptr, 0, nullptr), 1);
}

TEST(DriverPilot, MissingTablesChangeNothingButTheParticleAges) {
    struct age_case {
        uint8_t charged, boost, charged_after, boost_after;
    };
    // An age of 0 is not running and stays 0. A running age goes up by one until it has passed its
    // end: 20 still becomes 21 but 21 returns to 0, and for the boost 50 becomes 51 and 51 returns
    // to 0.
    const age_case ages[] = {{21, 51, 0, 0}, {20, 50, 21, 51}, {0, 0, 0, 0}, {1, 1, 2, 2}};
    for (const age_case& a : ages) {
        pilot_fixture f;
        f.tables().response_table = nullptr;
        f.driver.charged_particle_age = a.charged;
        f.driver.boost_particle_age = a.boost;
        // This leftover 3 has to survive: the missing table is noticed before the per-tick reset
        // of item_use_result.
        f.driver.item_use_result = 3;
        orvane_driver expected = f.driver;
        expected.charged_particle_age = a.charged_after;
        expected.boost_particle_age = a.boost_after;
        EXPECT_EQ(orvane_driver_pilot_tick(&f.driver, 0x8000, &f.tables()), 1);
        EXPECT_TRUE(same_driver(f.driver, expected)) << int(a.charged) << " " << int(a.boost);
    }
}

TEST(DriverPilot, FailuresKeepWhatTheTickAlreadyWrote) {
    // Leaving the raster untolerated: the per-tick resets and the move have happened.
    pilot_fixture f;
    f.driver.off_raster_tolerated = 0;
    f.driver.position.position_x_q16 = 1020 << 16;
    f.driver.position.pose_component_x = 0x800;  // 8 pixels
    // These four hold stale values; finding them at 0 after status 5 shows that the resets run
    // before the tick gives up on the raster.
    f.driver.item_use_result = 2;
    f.driver.impact_spawned = 1;
    f.driver.motion.landed = 1;
    f.driver.hazard_report_kind = 3;
    EXPECT_EQ(orvane_driver_pilot_tick(&f.driver, 0x8000, &f.tables()), 5);
    EXPECT_EQ(f.driver.position.position_x_q16, 1028 << 16);
    EXPECT_EQ(f.driver.position.pixel_x, 1028);
    EXPECT_EQ(f.driver.position.track_cell_valid, 0);
    EXPECT_EQ(f.driver.item_use_result, 0);
    EXPECT_EQ(f.driver.impact_spawned, 0);
    EXPECT_EQ(f.driver.motion.landed, 0);
    EXPECT_EQ(f.driver.hazard_report_kind, 0);

    // A refused progress sample: the driver has moved and the sample describes the move.
    pilot_fixture g;
    g.tables().progress_callback = refuse_progress;
    // Pose components are Q8 and positions Q16, so -0x200 * 256 moves y by -2.0, from 560 to 558.
    // The move is not undone on status 8, so repeating the tick would move the driver again.
    g.driver.position.pose_component_y = -0x200;  // 2 pixels up
    EXPECT_EQ(orvane_driver_pilot_tick(&g.driver, 0x8000, &g.tables()), 8);
    EXPECT_EQ(g.driver.position.position_y_q16, 558 << 16);
    EXPECT_EQ(g.driver.progress_sample.sample_from_y, 560 << 16);
    EXPECT_EQ(g.driver.progress_sample.sample_to_y, 558 << 16);
    EXPECT_EQ(g.driver.progress_sample.sample_cell, 0x85);
    EXPECT_EQ(g.driver.progress_sample.sample_cell_valid, 1);
}

TEST(DriverPilot, ProgressSampleReachesTheCallbackWithTheEntryState) {
    pilot_fixture f;
    orvane_race_progress_sample seen{};
    f.tables().progress_callback = accept_progress;
    f.tables().progress_context = &seen;
    f.driver.position.pose_component_x = 0x100;
    f.driver.position.position_z_q16 = 0x18000;
    f.driver.motion.recovery_height = 0x18000;
    f.driver.motion.hop_mode = 1;
    EXPECT_EQ(orvane_driver_pilot_tick(&f.driver, 0x8000, &f.tables()), 0);
    EXPECT_EQ(seen.sample_from_x, 800 << 16);
    EXPECT_EQ(seen.sample_to_x, 801 << 16);
    EXPECT_EQ(seen.sample_height, 0x18000);
    EXPECT_EQ(seen.sample_hop_mode, 1);
    EXPECT_EQ(seen.sample_cell, 0x85);
    EXPECT_EQ(seen.sample_cell_valid_again, 1);
    EXPECT_EQ(seen.sample_resample, 0);
    // The anchor holds the position before the move, 800, although the sample already ends at 801.
    EXPECT_EQ(f.driver.contact_anchor_x, 800);
    EXPECT_EQ(f.driver.contact_anchor_y, 560);
}

TEST(DriverPilot, DriverAboveFourPixelsSeesANeutralSurface) {
    struct height_case {
        int32_t height;
        uint8_t water;
        uint8_t material;
    };
    // 0x40000 is 4.0 and still counts as touching the surface; one Q16 step more hides the water
    // and gives material 0x40 in place of 0x22.
    const height_case cases[] = {{0, 1, 0x22}, {0x40000, 1, 0x22}, {0x40001, 0, 0x40}, {0x90000, 0, 0x40}};
    for (const height_case& c : cases) {
        pilot_fixture f;
        f.paint(800, 560, SYNTHETIC_COURSE_WATER_TERRAIN);
        f.driver.position.position_z_q16 = c.height;
        f.driver.motion.recovery_height = c.height;
        // Height 0 goes with hop mode 0 and the other heights with 1, so that the driver enters
        // the tick in a consistent state.
        f.driver.motion.hop_mode = c.height != 0 ? 1 : 0;
        orvane_driver_pilot_tick(&f.driver, 0x8000, &f.tables());
        EXPECT_EQ(f.driver.water_active, c.water) << c.height;
        EXPECT_EQ(f.driver.last_material, c.material) << c.height;
        EXPECT_EQ(f.driver.hazard_kind, 0) << c.height;
    }
}

TEST(DriverPilot, DriverOnTheGroundAboveFourPixelsDoesNotFallIntoAPit) {
    // Hazards are classified at entry hop mode 0; only a height above 4.0 turns the pit (0x20)
    // under the driver into the neutral surface.
    const int32_t heights[] = {0x40000, 0x40001};
    for (const int32_t height : heights) {
        pilot_fixture f;
        // The painted terrain byte is looked up in the material table, so remapping its entry to
        // 0x20 turns the painted water into a pit for this fixture only.
        f.driving->material_table[SYNTHETIC_COURSE_WATER_TERRAIN] = 0x20;
        f.paint(800, 560, SYNTHETIC_COURSE_WATER_TERRAIN);
        f.driver.rescue_route_index = 0;
        f.driver.position.position_z_q16 = height;
        f.driver.motion.recovery_height = height;
        ASSERT_EQ(orvane_driver_pilot_tick(&f.driver, 0x8000, &f.tables()), 0) << height;
        EXPECT_EQ(f.driver.hazard_kind, height == 0x40000 ? 1 : 0) << height;
        EXPECT_EQ(f.driver.motion.hop_mode, height == 0x40000 ? 2 : 0) << height;
        EXPECT_EQ(f.driver.last_material, height == 0x40000 ? 0x20 : 0x40) << height;
    }
}

TEST(DriverPilot, GroundDriverOnAPitFallsAndIsRescuedOntoTheRoute) {
    pilot_fixture f;
    f.driving->material_table[SYNTHETIC_COURSE_WATER_TERRAIN] = 0x20;  // a pit under the start
    f.paint(800, 560, SYNTHETIC_COURSE_WATER_TERRAIN);
    f.driver.rescue_route_index = 0;
    ASSERT_EQ(orvane_driver_pilot_tick(&f.driver, 0x8000, &f.tables()), 0);
    EXPECT_EQ(f.driver.hazard_kind, 1);
    EXPECT_EQ(f.driver.motion.hop_mode, 2);
    EXPECT_EQ(f.driver.hazard_report_kind, 1);
    EXPECT_EQ(f.driver.steering.steering_driver_mode, 2);
    // The rescue index is the zone under the pit (5); being the last route index, the rescue
    // target is the point before it, (800, 800).
    EXPECT_EQ(f.driver.rescue_route_index, 5);
    EXPECT_EQ(f.driver.rescue_target_x, 800);
    EXPECT_EQ(f.driver.rescue_target_y, 800);

    // The entry is reported on its own tick only.
    ASSERT_EQ(orvane_driver_pilot_tick(&f.driver, 0, &f.tables()), 0);
    EXPECT_EQ(f.driver.motion.hop_mode, 2);
    EXPECT_EQ(f.driver.motion.fell_in, 0);
    EXPECT_EQ(f.driver.hazard_report_kind, 0);

    // The fall, the lift and the drop bring it back to the ground at the target.
    int ticks = 0;
    // Waits until hop mode and hazard kind are 0 together. The 600 only keeps a rescue that does
    // not end from hanging the test; reaching it fails the check below.
    while (!(f.driver.motion.hop_mode == 0 && f.driver.hazard_kind == 0) && ticks < 600) {
        ASSERT_EQ(orvane_driver_pilot_tick(&f.driver, 0, &f.tables()), 0) << "tick " << ticks;
        ticks += 1;
    }
    EXPECT_LT(ticks, 600);
    EXPECT_EQ(f.driver.position.position_x_q16 >> 16, 800);
    EXPECT_EQ(f.driver.position.position_y_q16 >> 16, 800);
    EXPECT_EQ(f.driver.position.position_z_q16, 0);
}

TEST(DriverPilot, ItemSlotTakesOneItemPerRequestAndLatchesForATick) {
    // With the item slot in use: a set latch (bit 15) is only cleared; otherwise a request
    // (bit 0) is cleared and takes one item unless the kind's low nibble is 4 or none is left.
    struct item_case {
        const char* name;
        uint8_t slot_active;
        uint16_t flags;
        uint8_t kind;
        uint8_t count;
        uint16_t flags_after;
        uint8_t count_after;
        int32_t result;
    };
    // Taking an item sets the latch 0x8000, and a request that meets the latch waits: 0x8001
    // becomes 0x0001 and nothing is taken on that tick. Result 1 means an item was taken, 2 that
    // it was the last one. Kind 0x14 has low nibble 4, so its request is used up without setting
    // the latch.
    const item_case cases[] = {
        {"latch set", 1, 0x8001, 3, 3, 0x0001, 3, 0},
        {"request", 1, 0x0001, 3, 3, 0x8000, 2, 1},
        {"last item", 1, 0x0001, 3, 1, 0x8000, 0, 2},
        {"kind nibble 4", 1, 0x0001, 0x14, 3, 0x0000, 3, 0},
        {"none left", 1, 0x0001, 3, 0, 0x0000, 0, 0},
        {"no request", 1, 0x2000, 3, 3, 0x2000, 3, 0},
        {"slot not in use", 0, 0x8001, 3, 3, 0x8001, 3, 0},
    };
    for (const item_case& c : cases) {
        pilot_fixture f;
        f.driver.item_slot_active = c.slot_active;
        f.driver.recovery_flags_74 = c.flags;
        f.driver.item_kind = c.kind;
        f.driver.item_count = c.count;
        // 7 is not among the expected results, so the cases that expect 0 show that the tick reset
        // the field.
        f.driver.item_use_result = 7;
        ASSERT_EQ(orvane_driver_pilot_tick(&f.driver, 0x8000, &f.tables()), 0) << c.name;
        EXPECT_EQ(f.driver.recovery_flags_74, c.flags_after) << c.name;
        EXPECT_EQ(f.driver.item_count, c.count_after) << c.name;
        EXPECT_EQ(f.driver.item_use_result, c.result) << c.name;
    }
}

TEST(DriverPilot, FinishedBitWithoutARecordRunsTheNormalPath) {
    pilot_fixture f;
    orvane_driver_pilot_retire_selected(&f.driver);
    // The word kept in the steering block differs from the 0x8200 passed in below, so the checks
    // show which of the two was used.
    f.driver.steering.steering_control_word = 0x8000;
    orvane_driver normal = f.driver;
    ASSERT_EQ(orvane_driver_pilot_tick(&normal, 0x8200, &f.tables()), 0);
    EXPECT_EQ(normal.input.input_control_word, 0x8200);

    const orvane_finished_drive record{};
    orvane_driver after = f.driver;
    // Cleared so that the tick has to set it itself. The finished path also ignores the caller's
    // word: the left bit 0x0200 is gone and 0x8000 remains.
    after.finished_initialized = 0;
    ASSERT_EQ(orvane_driver_pilot_tick_with_finished(&after, 0x8200, &f.tables(), &record), 0);
    EXPECT_EQ(after.input.input_control_word, 0x8000);
    EXPECT_EQ(after.steering.steering_control_word, 0x8000);
    EXPECT_EQ(after.finished_initialized, 1);
}

TEST(DriverPilot, FinishedTickRefusesAnythingButARetiredFullRulesDriver) {
    pilot_fixture f;
    const orvane_finished_drive record{};
    const orvane_driver not_retired = f.driver;
    EXPECT_EQ(orvane_driver_pilot_finished_tick(&f.driver, &f.tables(), &record), 1);
    EXPECT_TRUE(same_driver(f.driver, not_retired));

    // From here the driver qualifies, so the refusals below have one cause each: no record, no
    // tables, no driver, full rules off. full_rules is restored before the comparison so that
    // another change would show, and the last call proves that this same driver is accepted.
    orvane_driver_pilot_retire_selected(&f.driver);
    const orvane_driver retired = f.driver;
    EXPECT_EQ(orvane_driver_pilot_finished_tick(&f.driver, &f.tables(), nullptr), 1);
    EXPECT_EQ(orvane_driver_pilot_finished_tick(&f.driver, nullptr, &record), 1);
    EXPECT_EQ(orvane_driver_pilot_finished_tick(nullptr, &f.tables(), &record), 1);
    f.driver.full_rules = 0;
    EXPECT_EQ(orvane_driver_pilot_finished_tick(&f.driver, &f.tables(), &record), 1);
    f.driver.full_rules = 1;
    EXPECT_TRUE(same_driver(f.driver, retired));
    EXPECT_EQ(orvane_driver_pilot_finished_tick(&f.driver, &f.tables(), &record), 0);
}

TEST(DriverPilot, FinishedDriveFollowsTheRouteWithRoundTargetAngles) {
    pilot_fixture f;
    orvane_driver_pilot_retire_selected(&f.driver);
    f.driver.rescue_route_index = 0;
    const orvane_finished_drive record{};
    // Collected over the whole loop and checked once, so that one fault does not print 400
    // failures. The low byte of the target angle must be 0 after each tick, which means the angle
    // is a multiple of 0x100.
    bool round = true;
    int bad = 0;
    for (int k = 0; k < 400; ++k) {
        if (orvane_driver_pilot_finished_tick(&f.driver, &f.tables(), &record) != 0) bad += 1;
        round = round && (f.driver.finished_target_angle_ca & 0xFF) == 0;
    }
    EXPECT_EQ(bad, 0);
    EXPECT_TRUE(round);
    // Accelerating up the right side toward the route points: well past the finish line.
    EXPECT_LT(f.driver.position.position_y_q16 >> 16, 400);
    EXPECT_GT(f.driver.kart.speed_q16, 0);
    EXPECT_EQ(f.driver.modern_drift.modern_charge_ticks, 0);
}

TEST(DriverPilot, FinishedRowByteIndexBeyondTheRowTableGivesEight) {
    // Mode 1 (no progress callback): the pilot reads the row itself in a plain zone.
    pilot_fixture f;
    const uint8_t rows[2] = {7, 9};
    orvane_finished_drive record{};
    record.row_table = rows;
    record.row_table_size = 2;
    f.driver.position.position_y_q16 = 300 << 16;  // zone 1
    // The first call runs on a copy, since the tick changes the driver and the second call has to
    // start from the same state. Row 0 in zone 1 is index 1, which holds 9.
    orvane_driver reading = f.driver;
    ASSERT_EQ(orvane_driver_pilot_tick_with_finished(&reading, 0x8000, &f.tables(), &record), 0);
    EXPECT_EQ(reading.source_speed_variant_19b, 9);
    EXPECT_EQ(reading.progress_sample.sample_source_row, 9);
    EXPECT_EQ(reading.rescue_route_index, 1);

    // A row takes six bytes, so row 1 in zone 1 is index 7, past the 2 bytes given. The tick then
    // fails with 8 and does not read beyond the table.
    record.row = 1;  // index 6 + 1
    EXPECT_EQ(orvane_driver_pilot_tick_with_finished(&f.driver, 0x8000, &f.tables(), &record), 8);
}

TEST(DriverPilot, PoseTickMovesByThePoseComponents) {
    const auto track = synthetic_course_make();
    orvane_driver_position_block p{};
    p.position_x_q16 = 800 << 16;
    p.position_y_q16 = 560 << 16;
    p.pose_component_x = 0x180;   // 1.5 pixels
    p.pose_component_y = -0x280;  // -2.5 pixels
    EXPECT_EQ(orvane_driver_pose_tick(&track->raster, &p), 0);
    EXPECT_EQ(p.position_x_q16, (800 << 16) + 0x18000);
    EXPECT_EQ(p.position_y_q16, (560 << 16) - 0x28000);
    EXPECT_EQ(p.pixel_x, 801);
    // 557.5 rounds down to 557; the half pixel stays in position_y_q16.
    EXPECT_EQ(p.pixel_y, 557);
    EXPECT_EQ(p.track_cell, 0x85);
    EXPECT_EQ(p.track_cell_valid, 1);

    p.position_y_q16 = 0;  // pixel -1 after the move still reads row 0 of the raster
    p.pose_component_y = -0x100;
    EXPECT_EQ(orvane_driver_pose_tick(&track->raster, &p), 0);
    EXPECT_EQ(p.pixel_y, -1);
    EXPECT_EQ(p.track_cell_valid, 1);
    // The previous move left y at -1.0, so 15.0 more upward makes -16. The call returns 2 but has
    // already moved the position and cleared the valid flag.
    p.pose_component_y = -0xF00;  // pixel -16: above the raster
    EXPECT_EQ(orvane_driver_pose_tick(&track->raster, &p), 2);
    EXPECT_EQ(p.pixel_y, -16);
    EXPECT_EQ(p.track_cell_valid, 0);
    EXPECT_EQ(orvane_driver_pose_tick(nullptr, &p), 1);
    EXPECT_EQ(orvane_driver_pose_tick(&track->raster, nullptr), 1);
}

TEST(DriverPilot, ResampleTakesTheDriverCellToTheCallback) {
    pilot_fixture f;
    f.driver.position.position_x_q16 = 200 << 16;
    // The cell is written by hand and not worked out from x 200; the sample must carry the
    // driver's stored cell as it is.
    f.driver.position.track_cell = 3;
    f.driver.position.track_cell_valid = 1;
    orvane_race_progress_sample sample{};
    EXPECT_EQ(sample_source_progress(&f.driver, &f.tables(), &sample), 1);
    EXPECT_EQ(sample.sample_to_x, 200 << 16);
    EXPECT_EQ(sample.sample_cell, 3);
    EXPECT_EQ(sample.sample_cell_valid, 1);
    f.tables().progress_callback = refuse_progress;
    // A refusal and a null driver give the same 0, so the caller cannot tell them apart.
    EXPECT_EQ(sample_source_progress(&f.driver, &f.tables(), &sample), 0);
    EXPECT_EQ(sample_source_progress(nullptr, &f.tables(), &sample), 0);
}

}  // namespace
