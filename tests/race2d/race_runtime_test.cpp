// Race runtime: whole races of both lap modes driven by the steering aid on the synthetic loop
// course, init statuses, restart after a broken wall, failed ticks that leave the motion
// pending, route row indexes out of range, a pit rescue, the progress callback, a start from
// the race opener's rules, and no allocation after init.
#include "race2d/race_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "race2d/driver_input.h"
#include "race2d/driving_aids.h"
#include "support/allocation_counter.h"
#include "support/synthetic_course.h"
#include "support/synthetic_course_track.h"

namespace {

constexpr uint32_t kRaceTickLimit = 20000;

struct race {
    std::unique_ptr<synthetic_course_track> track;
    std::unique_ptr<synthetic_course_driving> driving;
    orvane_driver driver{};
    std::unique_ptr<orvane_race_runtime> runtime = std::make_unique<orvane_race_runtime>();

    int init() { return orvane_race_runtime_init_recovered(runtime.get(), &track->setup, &driver, &driving->tables); }
    orvane_race_session& session() { return runtime->session; }
};

std::unique_ptr<race> make_race(uint32_t mode) {
    auto r = std::make_unique<race>();
    synthetic_course_options o;
    o.route_mode = mode;
    o.route_at_zone_exits = mode == 2;  // the aid aims at the zone's own point in mode 2
    r->track = synthetic_course_make(o);
    r->driving = synthetic_course_driving_make(*r->track);
    r->driver = synthetic_course_start_driver(*r->track);
    return r;
}

bool same_driver(const orvane_driver& a, const orvane_driver& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// One tick driven as the developer run drives: the aid while racing, no buttons otherwise.
int aided_tick(race& r, uint32_t* phase) {
    const uint16_t word =
        r.session().phase == ORVANE_RACE_PHASE_RACING ? orvane_recovered_race_smoke_control(r.runtime.get()) : 0;
    return orvane_race_runtime_tick(r.runtime.get(), word, phase);
}

struct race_log {
    uint32_t racing_ticks = 0;
    uint32_t lap_start_elapsed = 0;  // elapsed_ticks when the first lap began
    uint32_t bad_status_ticks = 0;
    uint32_t ticks = 0;
};

// Ticks from the first racing tick to the finish (or the limit).
race_log race_to_finish(race& r) {
    race_log log;
    bool started = r.session().lap_started != 0;
    while (r.session().phase != ORVANE_RACE_PHASE_FINISHED && log.ticks < kRaceTickLimit) {
        uint32_t phase = 0;
        const int status = aided_tick(r, &phase);
        log.ticks += 1;
        if (status != 0) log.bad_status_ticks += 1;
        if (phase == ORVANE_RACE_PHASE_RACING) log.racing_ticks += 1;
        if (!started && r.session().lap_started != 0) {
            started = true;
            log.lap_start_elapsed = r.session().elapsed_ticks;
        }
    }
    return log;
}

class RaceRuntimeModes : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RaceRuntimeModes, AidedRaceRunsFromCountdownToFinishWithoutAllocating) {
    const uint32_t mode = GetParam();
    auto r = make_race(mode);
    ASSERT_EQ(r->init(), 0);
    const orvane_driver start = r->driver;

    // The counter sees allocations.
    allocation_count_begin();
    auto probe = std::make_unique<std::vector<int>>(16);
    ASSERT_GE(allocation_count_end(), 1u);
    probe.reset();

    allocation_count_begin();

    // The countdown: phase 1, the driver does not move.
    bool countdown_still = true;
    uint32_t countdown_phases = 0;
    for (uint16_t k = 0; k < r->track->setup.countdown_ticks; ++k) {
        uint32_t phase = 9;
        countdown_still = countdown_still && aided_tick(*r, &phase) == 0 && same_driver(r->driver, start);
        countdown_phases |= 1u << phase;
    }
    const race_log log = race_to_finish(*r);
    const orvane_race_session finished = r->session();

    // After the finish: mode 1 leaves the driver standing; in mode 2 the finish retired it into
    // the drive after the finish, which keeps it moving.
    const orvane_driver at_finish = r->driver;
    uint32_t after_phases = 0;
    uint32_t after_bad = 0;
    for (int k = 0; k < 30; ++k) {
        uint32_t phase = 9;
        if (aided_tick(*r, &phase) != 0) after_bad += 1;
        after_phases |= 1u << phase;
    }
    const orvane_driver after_finish = r->driver;
    // A restart and the countdown of the next race allocate nothing either.
    orvane_race_runtime_restart(r->runtime.get());
    uint32_t restart_bad = 0;
    for (int k = 0; k < 10; ++k) {
        uint32_t phase = 0;
        if (aided_tick(*r, &phase) != 0) restart_bad += 1;
    }
    const uint64_t allocations = allocation_count_end();
    EXPECT_EQ(restart_bad, 0u);

    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(countdown_still);
    EXPECT_EQ(countdown_phases, 1u << 1);
    EXPECT_EQ(log.bad_status_ticks, 0u);
    ASSERT_EQ(finished.phase, ORVANE_RACE_PHASE_FINISHED) << "no finish in " << log.ticks << " ticks";
    EXPECT_EQ(finished.laps_completed, 3);
    EXPECT_EQ(finished.rescue_count, 0u);
    EXPECT_EQ(finished.elapsed_ticks, log.racing_ticks);

    uint32_t sum = 0;
    for (int lap = 0; lap < 3; ++lap) {
        EXPECT_GT(finished.lap_ticks[lap], 0u) << "lap " << lap;
        sum += finished.lap_ticks[lap];
    }
    const uint32_t total = orvane_race_session_total_ticks(&finished);
    EXPECT_EQ(total, sum);
    if (mode == 1) {
        // Timing starts at the first crossing of the finish line.
        EXPECT_GT(log.lap_start_elapsed, 0u);
        EXPECT_EQ(total, log.racing_ticks - log.lap_start_elapsed);
    } else {
        // Lap 1 includes the ticks before the start line.
        EXPECT_EQ(total, log.racing_ticks);
    }

    EXPECT_EQ(after_bad, 0u);
    EXPECT_EQ(after_phases, 1u << 3);
    if (mode == 1) {
        EXPECT_TRUE(same_driver(after_finish, at_finish));
    } else {
        EXPECT_EQ(after_finish.steering.steering_state_flags & 0x2038u, 0x2038u);
        EXPECT_NE(after_finish.position.position_y_q16, at_finish.position.position_y_q16);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RaceRuntimeModes, ::testing::Values(1u, 2u));

TEST(RaceRuntime, FinishedDriverWithoutTheFinishedTablesStandsStill) {
    auto r = make_race(2);
    ASSERT_EQ(r->init(), 0);
    race_to_finish(*r);
    ASSERT_EQ(r->session().phase, ORVANE_RACE_PHASE_FINISHED);
    r->driving->tables.finished_speed_rows = nullptr;
    EXPECT_EQ(finished_owner_available(r->runtime.get()), 0);
    const orvane_driver at_finish = r->driver;
    for (int k = 0; k < 10; ++k) {
        uint32_t phase = 0;
        EXPECT_EQ(orvane_race_runtime_tick(r->runtime.get(), ORVANE_CONTROL_ACCELERATE, &phase), 0);
        EXPECT_EQ(phase, ORVANE_RACE_PHASE_FINISHED);
    }
    EXPECT_TRUE(same_driver(r->driver, at_finish));
}

TEST(RaceRuntime, InitRefusalsWriteNothing) {
    struct init_case {
        const char* name;
        int expected;
        void (*change)(race&, const orvane_race_session_setup*&, orvane_driver*&, const orvane_driver_tables*&);
    };
    const init_case cases[] = {
        {"null setup", 1, [](race&, const orvane_race_session_setup*& s, orvane_driver*&, const orvane_driver_tables*&) {
             s = nullptr;
         }},
        {"null driver", 1, [](race&, const orvane_race_session_setup*&, orvane_driver*& d, const orvane_driver_tables*&) { d = nullptr; }},
        {"null tables", 1, [](race&, const orvane_race_session_setup*&, orvane_driver*&, const orvane_driver_tables*& t) { t = nullptr; }},
        {"no raster", 1, [](race& r, const orvane_race_session_setup*&, orvane_driver*&, const orvane_driver_tables*&) {
             r.driving->tables.raster = nullptr;
         }},
        {"pristine plane shorter than the grid", 1, [](race& r, const orvane_race_session_setup*&, orvane_driver*&, const orvane_driver_tables*&) {
             r.driving->tables.cell_replacement_size -= 1;
         }},
        {"key word 4 not 2", 2, [](race& r, const orvane_race_session_setup*&, orvane_driver*&, const orvane_driver_tables*&) {
             r.track->setup.record_key.words[4] = 1;
         }},
        {"x one unit off", 2, [](race& r, const orvane_race_session_setup*&, orvane_driver*&, const orvane_driver_tables*&) {
             r.driver.position.position_x_q16 += 1;
         }},
        {"y one unit off", 2, [](race& r, const orvane_race_session_setup*&, orvane_driver*&, const orvane_driver_tables*&) {
             r.driver.position.position_y_q16 -= 1;
         }},
        {"heading one unit off", 2, [](race& r, const orvane_race_session_setup*&, orvane_driver*&, const orvane_driver_tables*&) {
             r.driver.kart.heading = 1;
         }},
        {"session refuses", 3, [](race& r, const orvane_race_session_setup*&, orvane_driver*&, const orvane_driver_tables*&) {
             r.track->setup.lap_count = 0;
         }},
    };
    for (const init_case& c : cases) {
        auto r = make_race(1);
        std::memset(r->runtime.get(), 0x5A, sizeof(orvane_race_runtime));
        const auto before = std::make_unique<orvane_race_runtime>(*r->runtime);
        const orvane_race_session_setup* setup = &r->track->setup;
        orvane_driver* driver = &r->driver;
        const orvane_driver_tables* tables = &r->driving->tables;
        c.change(*r, setup, driver, tables);
        EXPECT_EQ(orvane_race_runtime_init_recovered(r->runtime.get(), setup, driver, tables), c.expected) << c.name;
        EXPECT_EQ(std::memcmp(r->runtime.get(), before.get(), sizeof(orvane_race_runtime)), 0) << c.name;
    }
    auto r = make_race(1);
    EXPECT_EQ(orvane_race_runtime_init_recovered(nullptr, &r->track->setup, &r->driver, &r->driving->tables), 1);
}

TEST(RaceRuntime, RestartRestoresTheStateAndThePristineTerrainAfterABrokenWall) {
    auto r = make_race(1);
    // A row of replaceable wall cells across the road ahead of the start (8-pixel row 67,
    // pixels 536 to 543; the driver starts at y 560 heading up).
    constexpr uint32_t kRow = 67;
    for (uint32_t x = 96; x < 104; ++x) r->track->terrain[kRow * SYNTHETIC_COURSE_TERRAIN_SIDE + x] = SYNTHETIC_COURSE_WALL_TERRAIN;
    const std::vector<uint8_t> pristine = r->track->terrain;
    const std::vector<uint8_t> tables_copy = r->driving->terrain_copy;
    ASSERT_EQ(r->init(), 0);
    orvane_race_runtime& rt = *r->runtime;
    ASSERT_EQ(rt.terrain_plane_owned, 1);
    ASSERT_EQ(rt.terrain.size, pristine.size());
    EXPECT_EQ(std::memcmp(rt.terrain.cells, pristine.data(), pristine.size()), 0);

    uint32_t ticks = 0;
    while (r->driver.wall_mutation_count == 0 && ticks < 300) {
        uint32_t phase = 0;
        ASSERT_EQ(orvane_race_runtime_tick(&rt, ORVANE_CONTROL_ACCELERATE, &phase), 0) << "tick " << ticks;
        ticks += 1;
    }
    ASSERT_GT(r->driver.wall_mutation_count, 0u);
    const uint32_t cell = r->driver.wall_mutation_cell;
    EXPECT_EQ(cell / SYNTHETIC_COURSE_TERRAIN_SIDE, kRow);
    EXPECT_EQ(rt.terrain.cells[cell], SYNTHETIC_COURSE_ROAD_TERRAIN);
    EXPECT_EQ(pristine[cell], SYNTHETIC_COURSE_WALL_TERRAIN);
    // Neither the pristine plane nor the tables' own copy is written.
    EXPECT_EQ(r->track->terrain, pristine);
    EXPECT_EQ(r->driving->terrain_copy, tables_copy);

    rt.last_driver_status = 4;
    rt.water_entry = 1;
    orvane_race_runtime_restart(&rt);
    EXPECT_EQ(std::memcmp(rt.terrain.cells, pristine.data(), pristine.size()), 0);
    EXPECT_TRUE(same_driver(r->driver, rt.initial_driver));
    EXPECT_EQ(r->driver.wall_mutation_count, 0u);
    EXPECT_EQ(rt.last_driver_status, 0);
    EXPECT_EQ(rt.water_entry, 0);
    EXPECT_EQ(rt.session.phase, ORVANE_RACE_PHASE_COUNTDOWN);
    EXPECT_EQ(rt.session.elapsed_ticks, 0u);
    EXPECT_EQ(rt.session.countdown_remaining, r->track->setup.countdown_ticks);
    EXPECT_EQ(rt.session.next_route_index, r->track->setup.start_checkpoint);

    // The same race runs again and breaks the same wall on the same tick.
    uint32_t again = 0;
    while (r->driver.wall_mutation_count == 0 && again < 300) {
        uint32_t phase = 0;
        ASSERT_EQ(orvane_race_runtime_tick(&rt, ORVANE_CONTROL_ACCELERATE, &phase), 0);
        again += 1;
    }
    EXPECT_EQ(again, ticks);
    EXPECT_EQ(r->driver.wall_mutation_cell, cell);
}

TEST(RaceRuntime, RestartBeforeInitOrWithoutDriverDoesNothing) {
    auto r = make_race(1);
    std::memset(r->runtime.get(), 0, sizeof(orvane_race_runtime));
    orvane_race_runtime_restart(r->runtime.get());
    orvane_race_runtime_restart(nullptr);
    EXPECT_EQ(r->runtime->state, 0u);
    uint32_t phase = 7;
    EXPECT_EQ(orvane_race_runtime_tick(r->runtime.get(), 0, &phase), 1);
    EXPECT_EQ(phase, 7u);
    ASSERT_EQ(r->init(), 0);
    EXPECT_EQ(orvane_race_runtime_tick(r->runtime.get(), 0, nullptr), 1);
    EXPECT_EQ(orvane_race_runtime_tick(nullptr, 0, &phase), 1);
}

// Countdown ticks, then the first racing tick's status and phase.
int first_racing_tick(race& r, uint32_t* phase) {
    for (uint16_t k = 0; k < r.track->setup.countdown_ticks; ++k) {
        if (orvane_race_runtime_tick(r.runtime.get(), 0, phase) != 0 || *phase != ORVANE_RACE_PHASE_COUNTDOWN) return -1;
    }
    return orvane_race_runtime_tick(r.runtime.get(), ORVANE_CONTROL_ACCELERATE, phase);
}

TEST(RaceRuntime, FailedTicksLeaveTheMotionPendingUntilRestart) {
    struct fail_case {
        const char* name;
        uint16_t broken_parameter;  // impact parameter 3, or 30 for a narrow raster
        int expected;
        int driver_status;
        int material_status;
    };
    // A contact parameter of 0 fails the pilot (7); a raster narrower than the terrain makes
    // the runtime's material sample fail with 4 after the driver moved.
    const fail_case cases[] = {
        {"pilot fails", 0, 4, 7, 0},
        {"material sample fails", 30, 5, 0, 4},
    };
    for (const fail_case& c : cases) {
        auto r = make_race(1);
        orvane_track_raster narrow = r->track->raster;
        narrow.width = 32;
        r->driving->impact_parameters[3] = c.broken_parameter;
        if (c.expected == 5) r->driving->tables.raster = &narrow;
        ASSERT_EQ(r->init(), 0) << c.name;
        orvane_race_runtime& rt = *r->runtime;
        uint32_t phase = 0;
        EXPECT_EQ(first_racing_tick(*r, &phase), c.expected) << c.name;
        EXPECT_EQ(phase, ORVANE_RACE_PHASE_RACING) << c.name;
        EXPECT_EQ(rt.last_driver_status, c.driver_status) << c.name;
        EXPECT_EQ(rt.last_material_status, c.material_status) << c.name;
        EXPECT_EQ(rt.session.motion_pending, 1) << c.name;

        // Mended tables do not help: the session waits for a commit that never comes.
        r->driving->impact_parameters[3] = 30;
        r->driving->tables.raster = &r->track->raster;
        for (int k = 0; k < 3; ++k) {
            phase = 9;
            EXPECT_EQ(orvane_race_runtime_tick(&rt, ORVANE_CONTROL_ACCELERATE, &phase), 3) << c.name;
            EXPECT_EQ(phase, ORVANE_RACE_PHASE_NONE) << c.name;
        }
        orvane_race_runtime_restart(&rt);
        EXPECT_EQ(first_racing_tick(*r, &phase), 0) << c.name;
        EXPECT_EQ(phase, ORVANE_RACE_PHASE_RACING) << c.name;
        EXPECT_EQ(rt.session.motion_pending, 0) << c.name;
    }
}

TEST_P(RaceRuntimeModes, RouteRowIndexOutOfRangeGivesNoProgress) {
    // A row table of one byte: the first plain zone (zone 1, index 1) is out of range. In
    // mode 2 the progress callback refuses; in mode 1 the pilot's own lookup of the drive
    // after the finish does.
    const uint32_t mode = GetParam();
    auto r = make_race(mode);
    const uint8_t rows[1] = {0};
    r->track->setup.row_table = rows;
    r->track->setup.row_table_size = sizeof rows;
    ASSERT_EQ(r->init(), 0);
    int status = 0;
    uint32_t phase = 0;
    uint32_t ticks = 0;
    while (status == 0 && ticks < 2000) {
        status = aided_tick(*r, &phase);
        ticks += 1;
    }
    EXPECT_EQ(status, 3);
    EXPECT_EQ(r->runtime->last_driver_status, 8);
    EXPECT_EQ(r->driver.position.track_cell, 1);
    EXPECT_EQ(r->session().motion_pending, 1);
    EXPECT_EQ(aided_tick(*r, &phase), 3);
}

TEST_P(RaceRuntimeModes, PitFallIsRescuedAndTheRaceGoesOn) {
    // A pit across the start straight (8-pixel row 60, pixels 480 to 487), past the finish line.
    const uint32_t mode = GetParam();
    auto r = make_race(mode);
    r->driving->material_table[SYNTHETIC_COURSE_WATER_TERRAIN] = 0x20;
    for (uint32_t x = 90; x < 110; ++x) r->track->terrain[60 * SYNTHETIC_COURSE_TERRAIN_SIDE + x] = SYNTHETIC_COURSE_WATER_TERRAIN;
    ASSERT_EQ(r->init(), 0);
    uint32_t seen_hop_modes = 0;
    uint32_t bad = 0;
    uint32_t ticks = 0;
    while (ticks < 800 && !(seen_hop_modes & (1u << 7) && r->driver.motion.hop_mode == 0)) {
        uint32_t phase = 0;
        if (aided_tick(*r, &phase) != 0) bad += 1;
        seen_hop_modes |= 1u << r->driver.motion.hop_mode;
        ticks += 1;
    }
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(seen_hop_modes, (1u << 0) | (1u << 2) | (1u << 6) | (1u << 7));
    EXPECT_EQ(r->driver.hazard_report_kind, 0);
    // Put down on the rescue target past the pit, and racing on from there.
    EXPECT_EQ(r->driver.position.position_x_q16, r->driver.rescue_target_x << 16);
    EXPECT_EQ(r->driver.position.position_y_q16, r->driver.rescue_target_y << 16);
    EXPECT_LT(r->driver.rescue_target_y, 480);
    const uint64_t next = r->session().next_route_index;
    for (int k = 0; k < 300; ++k) {
        uint32_t phase = 0;
        if (aided_tick(*r, &phase) != 0) bad += 1;
    }
    EXPECT_EQ(bad, 0u);
    EXPECT_NE(r->session().next_route_index, next);
    EXPECT_EQ(r->session().motion_pending, 0);
}

// Runs the countdown with no buttons; false when a countdown tick misbehaves.
bool run_countdown(race& r) {
    for (uint16_t k = 0; k < r.track->setup.countdown_ticks; ++k) {
        uint32_t phase = 0;
        if (orvane_race_runtime_tick(r.runtime.get(), 0, &phase) != 0 || phase != ORVANE_RACE_PHASE_COUNTDOWN) return false;
    }
    return true;
}

TEST(RaceRuntime, DeepWaterWithWaterRulesOffIsAWaterEntryThatMakesNoProgress) {
    // Deep water over the start straight (8-pixel columns 96 to 103, rows 40 to 70: pixels
    // 768 to 831 by 320 to 567). A driver whose water rules are off drives across it; every
    // tick is a water entry, the sample is off the route and the mode-1 commit makes no
    // progress. The same run on the road leaves the start checkpoint behind.
    for (const bool water : {true, false}) {
        auto r = make_race(1);
        if (water) {
            for (uint32_t row = 40; row <= 70; ++row) {
                for (uint32_t col = 96; col < 104; ++col) {
                    r->track->terrain[row * SYNTHETIC_COURSE_TERRAIN_SIDE + col] = SYNTHETIC_COURSE_WATER_TERRAIN;
                }
            }
        }
        r->driver.water_enabled = 0;
        ASSERT_EQ(r->init(), 0);
        orvane_race_runtime& rt = *r->runtime;
        ASSERT_TRUE(run_countdown(*r));
        rt.route_row = 2;
        uint32_t water_entries = 0;
        for (int k = 0; k < 40; ++k) {
            uint32_t phase = 0;
            ASSERT_EQ(orvane_race_runtime_tick(&rt, ORVANE_CONTROL_ACCELERATE, &phase), 0) << k;
            EXPECT_EQ(rt.last_material_status, 0);
            EXPECT_EQ(rt.last_material_flags_valid, 1);
            EXPECT_EQ(rt.last_material_flags, water ? 0x22 : 0x40) << k;
            EXPECT_EQ(rt.boundary_exit, 0);
            water_entries += rt.water_entry;
        }
        EXPECT_EQ(rt.finished_drive.row, 2);
        EXPECT_EQ(r->driver.water_active, 0);
        EXPECT_LT(r->driver.position.position_y_q16, 556 << 16);  // moved up the straight
        if (water) {
            EXPECT_EQ(water_entries, 40u);
            EXPECT_EQ(rt.session.next_route_index, 5u);
        } else {
            EXPECT_EQ(water_entries, 0u);
            EXPECT_NE(rt.session.next_route_index, 5u);
        }
    }
}

TEST(RaceRuntime, LeavingTheGridWithHazardRulesOffIsABoundaryExit) {
    // From x 1020 the pose components (8 pixels right) take the driver to x 1028, past the
    // 1,024-pixel terrain grid: the sample is off the raster (status 2). Only a driver without
    // hazard rules reports a boundary exit; with them it is out of bounds (hazard kind 3).
    for (const uint8_t hazards : {uint8_t{0}, uint8_t{1}}) {
        auto r = make_race(1);
        r->driver.hazards_enabled = hazards;
        ASSERT_EQ(r->init(), 0);
        orvane_race_runtime& rt = *r->runtime;
        ASSERT_TRUE(run_countdown(*r));
        rt.last_material_flags = 0x40;
        rt.last_material_flags_valid = 1;
        r->driver.position.position_x_q16 = 1020 << 16;
        r->driver.position.pose_component_x = 0x800;
        uint32_t phase = 0;
        EXPECT_EQ(orvane_race_runtime_tick(&rt, ORVANE_CONTROL_ACCELERATE, &phase), 0) << int(hazards);
        EXPECT_EQ(phase, ORVANE_RACE_PHASE_RACING);
        EXPECT_EQ(r->driver.position.position_x_q16, 1028 << 16);
        EXPECT_EQ(rt.last_material_status, 2);
        EXPECT_EQ(rt.boundary_exit, hazards == 0 ? 1 : 0);
        EXPECT_EQ(r->driver.hazard_kind, hazards == 0 ? 0 : 3);
        EXPECT_EQ(rt.water_entry, 0);
        // The last successful sample is kept.
        EXPECT_EQ(rt.last_material_flags, 0x40);
        EXPECT_EQ(rt.last_material_flags_valid, 1);
        EXPECT_EQ(rt.session.motion_pending, 0);
    }
}

TEST(RaceRuntime, OwnersPlantsReachThePilot) {
    // A capture zone (material 0x2A) under the start and a grabbing plant (kind bit 0x02) on
    // it: the driver is captured on the first racing tick only when the owner has set the
    // runtime's plants, which the pilot receives in its table record.
    for (const bool plants_set : {true, false}) {
        auto r = make_race(1);
        r->driving->material_table[SYNTHETIC_COURSE_WATER_TERRAIN] = 0x2A;
        r->track->terrain[70 * SYNTHETIC_COURSE_TERRAIN_SIDE + 100] = SYNTHETIC_COURSE_WATER_TERRAIN;
        ASSERT_EQ(r->init(), 0);
        orvane_race_runtime& rt = *r->runtime;
        const orvane_capture_point grabber{800 << 16, 560 << 16, 0x02};
        const orvane_hazard_list plants{&grabber, 1};
        ASSERT_TRUE(run_countdown(*r));
        if (plants_set) rt.contact_plants = &plants;
        uint32_t phase = 0;
        EXPECT_EQ(orvane_race_runtime_tick(&rt, ORVANE_CONTROL_ACCELERATE, &phase), 0);
        EXPECT_EQ(r->driver.hazard_kind, plants_set ? 5 : 0);
        EXPECT_EQ(r->driver.motion.hop_mode, plants_set ? 8 : 0);
        EXPECT_EQ(rt.tables->hazard_list, nullptr);  // the race's tables are never written
    }
}

TEST(RaceRuntime, CallbackReadsTheRouteRowAndMovesTheRescueIndex) {
    auto r = make_race(2);
    const uint8_t rows[12] = {10, 11, 12, 13, 14, 15, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5};
    r->track->setup.row_table = rows;
    r->track->setup.row_table_size = sizeof rows;
    ASSERT_EQ(r->init(), 0);
    orvane_race_runtime& rt = *r->runtime;
    rt.route_row = 1;
    rt.session.phase = ORVANE_RACE_PHASE_RACING;
    rt.session.motion_pending = 1;

    orvane_race_progress_sample s{};
    s.sample_from_x = s.sample_to_x = 800 << 16;
    s.sample_from_y = 300 << 16;
    s.sample_to_y = 299 << 16;
    s.sample_cell = 1;
    s.sample_cell_valid = s.sample_cell_valid_again = 1;
    EXPECT_EQ(observe_source_progress(&rt, &s, nullptr), 1);
    EXPECT_EQ(s.sample_source_row, static_cast<int8_t>(0xF1));
    EXPECT_EQ(r->driver.source_speed_variant_19b, 0xF1);
    EXPECT_EQ(rt.session.checkpoint_raw, 1);
    EXPECT_EQ(r->driver.rescue_route_index, 1);
    EXPECT_EQ(rt.session.motion_pending, 0);
    // Without a pending motion the commit refuses, and so does the callback.
    EXPECT_EQ(observe_source_progress(&rt, &s, nullptr), 0);
}

}  // namespace

namespace {

TEST(RaceRuntime, StartsFromTheRaceOpenersRules) {
    auto pack = synthetic_course_pack_make(synthetic_course_full_spec());
    ASSERT_EQ(pack->status, 0);
    synthetic_course_race opened = synthetic_course_open(*pack);
    ASSERT_EQ(opened.status, 0);
    const orvane_race_rules& rules = *opened.rules;
    orvane_driver driver = rules.initial_driver;
    auto runtime = std::make_unique<orvane_race_runtime>();
    ASSERT_EQ(orvane_race_runtime_init_recovered(runtime.get(), &rules.setup, &driver, &rules.driver_tables), 0);

    // The race's own plane starts as the pristine plane the race record names.
    const orvane_terrain_grid& grid = opened.race->terrain_grid;
    ASSERT_EQ(runtime->terrain_plane_owned, 1);
    EXPECT_EQ(runtime->terrain.size, grid.width * grid.height);
    EXPECT_EQ(std::memcmp(runtime->terrain.cells, opened.race->terrain_plane_in_use, runtime->terrain.size), 0);
    EXPECT_NE(runtime->terrain.cells, grid.data);

    for (uint16_t k = 0; k < rules.setup.countdown_ticks; ++k) {
        uint32_t phase = 0;
        EXPECT_EQ(orvane_race_runtime_tick(runtime.get(), ORVANE_CONTROL_ACCELERATE, &phase), 0);
        EXPECT_EQ(phase, ORVANE_RACE_PHASE_COUNTDOWN);
    }
    // Racing: the driver accelerates up the start straight.
    for (int k = 0; k < 20; ++k) {
        uint32_t phase = 0;
        EXPECT_EQ(orvane_race_runtime_tick(runtime.get(), ORVANE_CONTROL_ACCELERATE, &phase), 0) << k;
        EXPECT_EQ(phase, ORVANE_RACE_PHASE_RACING);
    }
    EXPECT_LT(driver.position.position_y_q16, rules.setup.start_y_q16);
    EXPECT_EQ(driver.position.position_x_q16, rules.setup.start_x_q16);
}

}  // namespace
