// The race session on the synthetic loop course: setup checks, countdown, the three route
// modes' lap rules, rescues and the race clock.
//
// The loop path at 4 pixels a tick is 600 ticks long; from the start (y = 560) the 13th move
// (512 -> 508) crosses the finish line at y = 512.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "race2d/race_session.h"
#include "support/synthetic_course_track.h"

namespace {

constexpr uint32_t kLoopTicks = 600;
constexpr uint32_t kTicksToLine = 13;

struct race {
    std::unique_ptr<synthetic_course_track> track;
    orvane_race_session session{};
    synthetic_course_position at{};
};

// Initialises the session and runs the countdown out.
std::unique_ptr<race> start_race(const synthetic_course_options& options,
                                 void (*edit)(orvane_race_session_setup&) = nullptr) {
    auto r = std::make_unique<race>();
    r->track = synthetic_course_make(options);
    if (edit != nullptr) edit(r->track->setup);
    EXPECT_EQ(orvane_race_session_init(&r->session, &r->track->setup), 1);
    r->at = {r->track->setup.start_x_q16, r->track->setup.start_y_q16};
    while (r->session.phase == ORVANE_RACE_PHASE_COUNTDOWN) {
        EXPECT_EQ(orvane_race_session_begin_tick(&r->session), 1u);
    }
    return r;
}

// One racing tick that moves the driver to `to`; false once the race has finished.
bool drive_to(race& r, synthetic_course_position to) {
    const uint32_t phase = orvane_race_session_begin_tick(&r.session);
    if (phase == ORVANE_RACE_PHASE_FINISHED) return false;
    EXPECT_EQ(phase, ORVANE_RACE_PHASE_RACING);
    const orvane_race_progress_sample s = synthetic_course_sample(*r.track, r.at, to);
    EXPECT_EQ(orvane_race_session_commit_motion(&r.session, &s), 1);
    r.at = to;
    return true;
}

// Drives path[first .. last) (indices of the loop path, whose entry 0 is the start).
bool drive_path(race& r, size_t first, size_t last) {
    static const std::vector<synthetic_course_position> path = synthetic_course_loop_path(4);
    for (size_t i = first; i < last && i < path.size(); ++i) {
        if (!drive_to(r, path[i])) return false;
    }
    return true;
}

bool drive_loops(race& r, int loops) {
    for (int i = 0; i < loops; ++i) {
        if (!drive_path(r, 1, kLoopTicks + 1)) return false;
    }
    return true;
}

synthetic_course_position px(int32_t x, int32_t y) { return {x << 16, y << 16}; }

}  // namespace

TEST(RaceSession, RefusesInvalidSetupsAndWritesNothing) {
    struct case_t {
        const char* name;
        uint32_t mode;
        void (*edit)(orvane_race_session_setup&);
    };
    static orvane_route_point wide_route[6];
    const case_t cases[] = {
        {"no points", 1, [](orvane_race_session_setup& s) { s.points = nullptr; }},
        {"one point", 1, [](orvane_race_session_setup& s) { s.point_count = 1; s.start_checkpoint = 0; }},
        {"65,536 points", 1, [](orvane_race_session_setup& s) { s.point_count = 65536; }},
        {"start checkpoint at the count", 1, [](orvane_race_session_setup& s) { s.start_checkpoint = 6; }},
        {"route mode 0", 1, [](orvane_race_session_setup& s) { s.route_mode = s.progress_mode = 0; }},
        {"route mode 4", 1, [](orvane_race_session_setup& s) { s.route_mode = s.progress_mode = 4; }},
        {"finish mode differs", 1, [](orvane_race_session_setup& s) { s.progress_mode = 2; }},
        {"start zone is not the start checkpoint", 2, [](orvane_race_session_setup& s) { s.start_checkpoint_raw = 0x84; }},
        {"no laps", 1, [](orvane_race_session_setup& s) { s.lap_count = 0; }},
        {"six laps", 2, [](orvane_race_session_setup& s) { s.lap_count = 6; }},
        {"laps in a battle arena", 2, [](orvane_race_session_setup& s) { s.route_mode = s.progress_mode = 3; s.lap_count = 1; }},
        {"no countdown", 1, [](orvane_race_session_setup& s) { s.countdown_ticks = 0; }},
        {"no rescue penalty", 1, [](orvane_race_session_setup& s) { s.rescue_penalty_ticks = 0; }},
        {"x beyond 16 bits", 1,
         [](orvane_race_session_setup& s) {
             std::memcpy(wide_route, s.points, sizeof wide_route);
             wide_route[3].x = 32768;
             s.points = wide_route;
         }},
        {"y below 16 bits", 1,
         [](orvane_race_session_setup& s) {
             std::memcpy(wide_route, s.points, sizeof wide_route);
             wide_route[0].y = -32769;
             s.points = wide_route;
         }},
    };
    for (const case_t& c : cases) {
        auto track = synthetic_course_make({c.mode});
        orvane_race_session_setup setup = track->setup;
        c.edit(setup);
        orvane_race_session session;
        std::memset(&session, 0xAB, sizeof session);
        orvane_race_session before;
        std::memcpy(&before, &session, sizeof session);
        EXPECT_EQ(orvane_race_session_init(&session, &setup), 0) << c.name;
        EXPECT_EQ(std::memcmp(&session, &before, sizeof session), 0) << c.name;
    }
    auto track = synthetic_course_make();
    orvane_race_session session{};
    EXPECT_EQ(orvane_race_session_init(nullptr, &track->setup), 0);
    EXPECT_EQ(orvane_race_session_init(&session, nullptr), 0);
}

TEST(RaceSession, InitCopiesTheSetupAndStartsTheCountdown) {
    auto track = synthetic_course_make({2, 3, 90, 60});
    track->setup.record_key.words[6] = 5;
    track->setup.record_key.content_digest[31] = 0xEE;
    track->setup.roster_driver = 12;
    orvane_race_session s;
    std::memset(&s, 0xAB, sizeof s);
    ASSERT_EQ(orvane_race_session_init(&s, &track->setup), 1);
    EXPECT_EQ(s.points, track->route.data());
    EXPECT_EQ(s.point_count, 6u);
    EXPECT_EQ(s.phase, ORVANE_RACE_PHASE_COUNTDOWN);
    EXPECT_EQ(s.countdown_remaining, 90);
    EXPECT_EQ(s.next_route_index, 5u);
    EXPECT_EQ(s.checkpoint_raw, 0x85);
    EXPECT_EQ(s.lap_raw, 0x7F);
    EXPECT_EQ(s.max_progress_raw, 0x7F85);
    EXPECT_EQ(s.checkpoint_next_index, 0);
    EXPECT_EQ(s.rescue_x_q16, 800 << 16);
    EXPECT_EQ(s.rescue_y_q16, 560 << 16);
    EXPECT_EQ(s.record_key.words[4], 2u);
    EXPECT_EQ(s.record_key.words[6], 5u);
    EXPECT_EQ(s.record_key.content_digest[31], 0xEE);
    EXPECT_EQ(s.roster_driver, 12u);
    EXPECT_EQ(s.elapsed_ticks, 0u);
    EXPECT_EQ(s.laps_completed, 0);
    EXPECT_EQ(s.motion_pending, 0);

    // Mode 1 ignores the start raster byte and tracks no zones.
    auto native = synthetic_course_make({1});
    native->setup.start_checkpoint_raw = 0x12;
    ASSERT_EQ(orvane_race_session_init(&s, &native->setup), 1);
    EXPECT_EQ(s.checkpoint_raw, 0);
    EXPECT_EQ(s.lap_raw, 0);
    EXPECT_EQ(s.max_progress_raw, 0);
    EXPECT_EQ(s.checkpoint_next_index, 5);
}

TEST(RaceSession, CountdownAndTickOpening) {
    auto track = synthetic_course_make({1, 3, 1, 60});
    orvane_race_session s{};
    ASSERT_EQ(orvane_race_session_init(&s, &track->setup), 1);
    EXPECT_EQ(orvane_race_session_begin_tick(&s), 1u);
    EXPECT_EQ(s.phase, ORVANE_RACE_PHASE_RACING);
    EXPECT_EQ(s.elapsed_ticks, 0u);
    EXPECT_EQ(orvane_race_session_begin_tick(&s), 2u);
    EXPECT_EQ(s.elapsed_ticks, 1u);
    // The racing tick never committed: every later tick is refused until a restart.
    EXPECT_EQ(orvane_race_session_begin_tick(&s), 0u);
    EXPECT_EQ(orvane_race_session_begin_tick(&s), 0u);
    EXPECT_EQ(s.elapsed_ticks, 1u);
    orvane_race_session_restart(&s);
    EXPECT_EQ(s.phase, ORVANE_RACE_PHASE_COUNTDOWN);
    EXPECT_EQ(s.motion_pending, 0);
    EXPECT_EQ(orvane_race_session_begin_tick(&s), 1u);

    const orvane_race_progress_sample sample{};
    EXPECT_EQ(orvane_race_session_commit_motion(&s, &sample), 0);  // nothing pending
    EXPECT_EQ(orvane_race_session_begin_tick(nullptr), 0u);
    EXPECT_EQ(orvane_race_session_commit_motion(nullptr, &sample), 0);
}

TEST(RaceSession, NativeLapNeedsTheLastCheckpointFirst) {
    // Start checkpoint 0: the driver starts behind it, so the first crossing is not armed.
    auto r = start_race({1}, [](orvane_race_session_setup& s) { s.start_checkpoint = 0; });
    ASSERT_TRUE(drive_path(*r, 1, kTicksToLine + 1));
    EXPECT_EQ(r->session.lap_started, 0);
    EXPECT_EQ(orvane_race_session_total_ticks(&r->session), 0u);
    ASSERT_TRUE(drive_path(*r, kTicksToLine + 1, kLoopTicks + 1));
    EXPECT_EQ(r->session.finish_armed, 1);
    EXPECT_EQ(r->session.lap_started, 0);
    EXPECT_EQ(orvane_race_session_total_ticks(&r->session), 0u);
    // The first crossing after the last checkpoint starts lap 1.
    ASSERT_TRUE(drive_path(*r, 1, kTicksToLine + 1));
    EXPECT_EQ(r->session.lap_started, 1);
    EXPECT_EQ(r->session.lap_start_ticks, kLoopTicks + kTicksToLine);
    EXPECT_EQ(r->session.laps_completed, 0);
    EXPECT_EQ(orvane_race_session_total_ticks(&r->session), 0u);
    ASSERT_TRUE(drive_path(*r, kTicksToLine + 1, kTicksToLine + 11));
    EXPECT_EQ(orvane_race_session_total_ticks(&r->session), 10u);
    EXPECT_EQ(orvane_race_session_current_lap_ticks(&r->session), 10u);
}

TEST(RaceSession, NativeProgressIgnoresPlacementsAndBackwardMoves) {
    auto r = start_race({1});
    orvane_race_session& s = r->session;
    ASSERT_EQ(s.next_route_index, 5u);
    // 10 pixels onto the segment of the next point: a placement, no progress.
    ASSERT_TRUE(drive_to(*r, px(800, 550)));
    EXPECT_EQ(s.next_route_index, 5u);
    EXPECT_EQ(s.finish_armed, 0);
    // 3 pixels each way is within each bound but longer than 4 pixels.
    ASSERT_TRUE(drive_to(*r, {(803 << 16), (547 << 16)}));
    EXPECT_EQ(s.next_route_index, 5u);
    // Backwards is no progress either.
    ASSERT_TRUE(drive_to(*r, px(803, 550)));
    EXPECT_EQ(s.next_route_index, 5u);
    // Exactly 4 pixels forward passes the last checkpoint and arms the finish line.
    ASSERT_TRUE(drive_to(*r, px(803, 546)));
    EXPECT_EQ(s.next_route_index, 0u);
    EXPECT_EQ(s.finish_armed, 1);
    // Standing still, or a sample without progress, changes nothing.
    ASSERT_TRUE(drive_to(*r, px(803, 546)));
    EXPECT_EQ(s.next_route_index, 0u);
}

TEST(RaceSession, NativeRaceTimesEveryLap) {
    auto r = start_race({1, 3});
    EXPECT_FALSE(drive_loops(*r, 4));
    const orvane_race_session& s = r->session;
    EXPECT_EQ(s.phase, ORVANE_RACE_PHASE_FINISHED);
    EXPECT_EQ(s.laps_completed, 3);
    EXPECT_EQ(s.lap_ticks[0], 600u);
    EXPECT_EQ(s.lap_ticks[1], 600u);
    EXPECT_EQ(s.lap_ticks[2], 600u);
    EXPECT_EQ(s.lap_ticks[3], 0u);
    // The clock started at the first crossing (tick 13), and the race ended on tick 1,813.
    EXPECT_EQ(s.elapsed_ticks, 1813u);
    EXPECT_EQ(orvane_race_session_total_ticks(&s), 1800u);
    EXPECT_EQ(orvane_race_session_current_lap_ticks(&s), 0u);
    EXPECT_EQ(orvane_race_session_begin_tick(&r->session), 3u);
    EXPECT_EQ(s.elapsed_ticks, 1813u);
    EXPECT_EQ(orvane_race_session_total_ticks(&s), 1800u);
}

TEST(RaceSession, RescuePenaltyLandsInTheCurrentLap) {
    auto r = start_race({1, 3, 3, 60});
    orvane_race_session& s = r->session;
    EXPECT_EQ(orvane_race_session_apply_rescue(nullptr), 0);
    ASSERT_TRUE(drive_loops(*r, 1));
    ASSERT_EQ(s.lap_started, 1);
    // Lap 2 is under way: drive up the right side and 60 ticks along the top.
    ASSERT_TRUE(drive_path(*r, 1, 151));
    ASSERT_EQ(s.laps_completed, 1);
    ASSERT_EQ(s.next_route_index, 2u);

    // Not while a tick's motion is pending.
    ASSERT_EQ(orvane_race_session_begin_tick(&s), 2u);
    EXPECT_EQ(orvane_race_session_apply_rescue(&s), 0);
    const orvane_race_progress_sample still = synthetic_course_sample(*r->track, r->at, r->at);
    ASSERT_EQ(orvane_race_session_commit_motion(&s, &still), 1);

    const uint32_t before = s.elapsed_ticks;
    ASSERT_EQ(orvane_race_session_apply_rescue(&s), 1);
    EXPECT_EQ(s.elapsed_ticks, before + 60);
    EXPECT_EQ(s.rescue_count, 1u);
    EXPECT_EQ(s.rescue_x_q16, 800 << 16);  // the point before the next one
    EXPECT_EQ(s.rescue_y_q16, 200 << 16);
    EXPECT_EQ(s.rescue_heading, 0xC000);  // toward the next point, to the left

    ASSERT_TRUE(drive_path(*r, 151, kLoopTicks + 1));
    EXPECT_FALSE(drive_loops(*r, 2));
    EXPECT_EQ(s.phase, ORVANE_RACE_PHASE_FINISHED);
    // The standing tick and the 60 penalty ticks are both in lap 2.
    EXPECT_EQ(s.lap_ticks[0], 600u);
    EXPECT_EQ(s.lap_ticks[1], 661u);
    EXPECT_EQ(s.lap_ticks[2], 600u);
    EXPECT_EQ(orvane_race_session_total_ticks(&s), 1861u);
    EXPECT_EQ(orvane_race_session_apply_rescue(&s), 0);  // not after the finish
}

TEST(RaceSession, SourceLapsIgnoreBackAndForthCrossings) {
    auto r = start_race({2, 2});
    orvane_race_session& s = r->session;
    ASSERT_TRUE(drive_path(*r, 1, kTicksToLine + 1));
    // 0x7F -> 0x80: the start line, lap 1 has begun but nothing is recorded.
    EXPECT_EQ(s.lap_raw, 0x80);
    EXPECT_EQ(s.lap_started, 1);
    EXPECT_EQ(s.laps_completed, 0);
    EXPECT_EQ(s.lap_start_ticks, 0u);
    EXPECT_EQ(s.max_progress_raw, 0x8000);
    EXPECT_EQ(s.checkpoint_raw, 0);
    EXPECT_EQ(s.checkpoint_next_index, 1);

    ASSERT_TRUE(drive_to(*r, px(800, 516)));  // back over the line
    EXPECT_EQ(s.lap_raw, 0x7F);
    EXPECT_EQ(s.checkpoint_raw, 5);
    ASSERT_TRUE(drive_to(*r, px(800, 508)));  // and forward again
    EXPECT_EQ(s.lap_raw, 0x80);
    EXPECT_EQ(s.max_progress_raw, 0x8000);
    EXPECT_EQ(s.laps_completed, 0);

    // The next real crossing records lap 1, counted from the start signal.
    ASSERT_TRUE(drive_path(*r, kTicksToLine + 1, kLoopTicks + 1));
    ASSERT_TRUE(drive_path(*r, 1, kTicksToLine + 1));
    EXPECT_EQ(s.laps_completed, 1);
    EXPECT_EQ(s.lap_raw, 0x81);
    EXPECT_EQ(s.elapsed_ticks, 615u);
    EXPECT_EQ(s.lap_ticks[0], 615u);
    EXPECT_EQ(s.lap_start_ticks, 615u);
}

TEST(RaceSession, SourceLapByteNeverDropsBelow0x74) {
    auto r = start_race({2});
    for (int i = 0; i < 16; ++i) {
        r->at = px(800, 508);
        ASSERT_TRUE(drive_to(*r, px(800, 516)));
    }
    EXPECT_EQ(r->session.lap_raw, 0x74);
    EXPECT_EQ(r->session.lap_started, 0);
}

TEST(RaceSession, SourceRaceTimesEveryLap) {
    auto r = start_race({2, 2});
    EXPECT_FALSE(drive_loops(*r, 3));
    orvane_race_session& s = r->session;
    EXPECT_EQ(s.phase, ORVANE_RACE_PHASE_FINISHED);
    EXPECT_EQ(s.laps_completed, 2);
    EXPECT_EQ(s.lap_ticks[0], 613u);  // includes the ticks before the start line
    EXPECT_EQ(s.lap_ticks[1], 600u);
    EXPECT_EQ(orvane_race_session_total_ticks(&s), 1213u);
    EXPECT_EQ(s.lap_raw, 0x82);

    // After the finish the zone keeps following the driver, but only through its own call.
    const orvane_race_progress_sample top = synthetic_course_sample(*r->track, px(400, 200), px(396, 200));
    EXPECT_EQ(orvane_race_session_resample_checkpoint(&s, &top), 0);
    ASSERT_EQ(orvane_race_session_update_finished_checkpoint(&s, &top), 1);
    EXPECT_EQ(s.checkpoint_raw, 2);
    EXPECT_EQ(s.checkpoint_next_index, 3);
}

TEST(RaceSession, BattleArenaTracksZonesWithoutLaps) {
    auto r = start_race({3, 0}, [](orvane_race_session_setup& s) { s.start_checkpoint_raw = 0x85; });
    orvane_race_session& s = r->session;
    ASSERT_TRUE(drive_loops(*r, 3));
    EXPECT_EQ(s.phase, ORVANE_RACE_PHASE_RACING);
    EXPECT_EQ(s.laps_completed, 0);
    EXPECT_EQ(s.lap_started, 0);
    EXPECT_EQ(s.lap_raw, 0x7F);
    EXPECT_EQ(s.checkpoint_raw, 5);
    EXPECT_EQ(s.checkpoint_next_index, 0);
    EXPECT_EQ(orvane_race_session_total_ticks(&s), 0u);
    ASSERT_TRUE(drive_path(*r, 1, 100));  // up the right side into zone 1
    EXPECT_EQ(s.checkpoint_raw, 1);
    EXPECT_EQ(s.checkpoint_next_index, 2);
}

TEST(RaceSession, ZoneSamplesAndTheRescueResample) {
    auto r = start_race({2});
    orvane_race_session& s = r->session;
    ASSERT_TRUE(drive_to(*r, px(800, 556)));

    orvane_race_progress_sample lifted = synthetic_course_sample(*r->track, px(200, 500), px(200, 500));
    ASSERT_EQ(lifted.sample_cell, 3);
    EXPECT_EQ(orvane_race_session_resample_checkpoint(&s, &lifted), 0);  // not the rescue lift
    lifted.sample_hop_mode = 6;
    ASSERT_EQ(orvane_race_session_resample_checkpoint(&s, &lifted), 1);
    EXPECT_EQ(s.checkpoint_raw, 3);
    EXPECT_EQ(s.checkpoint_next_index, 4);
    ASSERT_EQ(orvane_race_session_begin_tick(&s), 2u);
    EXPECT_EQ(orvane_race_session_resample_checkpoint(&s, &lifted), 0);  // motion pending
    EXPECT_EQ(orvane_race_session_update_finished_checkpoint(&s, &lifted), 0);

    // An airborne sample off the route row, outside the finish zones, says nothing.
    orvane_race_progress_sample high = synthetic_course_sample(*r->track, px(200, 200), px(204, 200));
    high.sample_source_row = -1;
    high.sample_height = 0x40001;
    ASSERT_EQ(orvane_race_session_commit_motion(&s, &high), 1);
    EXPECT_EQ(s.checkpoint_raw, 3);
    high.sample_height = 0x40000;
    ASSERT_EQ(orvane_race_session_begin_tick(&s), 2u);
    ASSERT_EQ(orvane_race_session_commit_motion(&s, &high), 1);
    EXPECT_EQ(s.checkpoint_raw, 2);

    // A raster byte that is not valid is not sampled at all.
    orvane_race_progress_sample blind = synthetic_course_sample(*r->track, px(800, 800), px(804, 800));
    blind.sample_cell_valid_again = 0;
    ASSERT_EQ(orvane_race_session_begin_tick(&s), 2u);
    ASSERT_EQ(orvane_race_session_commit_motion(&s, &blind), 1);
    EXPECT_EQ(s.checkpoint_raw, 2);

    auto native = start_race({1});
    lifted.sample_hop_mode = 6;
    EXPECT_EQ(orvane_race_session_resample_checkpoint(&native->session, &lifted), 0);
}

TEST(RaceSession, RestartKeepsTheSetup) {
    auto r = start_race({1, 3});
    ASSERT_TRUE(drive_loops(*r, 2));
    ASSERT_TRUE(drive_path(*r, 1, 151));
    ASSERT_EQ(orvane_race_session_apply_rescue(&r->session), 1);
    orvane_race_session& s = r->session;
    orvane_race_session_restart(&s);
    EXPECT_EQ(s.phase, ORVANE_RACE_PHASE_COUNTDOWN);
    EXPECT_EQ(s.countdown_remaining, 3);
    EXPECT_EQ(s.next_route_index, 5u);
    EXPECT_EQ(s.laps_completed, 0);
    EXPECT_EQ(s.lap_started, 0);
    EXPECT_EQ(s.finish_armed, 0);
    EXPECT_EQ(s.elapsed_ticks, 0u);
    EXPECT_EQ(s.lap_start_ticks, 0u);
    EXPECT_EQ(s.lap_ticks[0], 0u);
    EXPECT_EQ(s.rescue_count, 0u);
    EXPECT_EQ(s.rescue_x_q16, 800 << 16);
    EXPECT_EQ(s.rescue_y_q16, 560 << 16);
    EXPECT_EQ(s.rescue_heading, 0);
    EXPECT_EQ(s.lap_count, 3);
    EXPECT_EQ(s.record_key.words[4], 2u);
    orvane_race_session_restart(nullptr);
}
