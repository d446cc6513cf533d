// Time Trials on fixture.pack's course, plain and mirrored, opened the way the hosts open them
// and driven by the steering aid from the countdown to the finish: every step of every tick
// succeeds, nothing allocates, the HUD shows lap 1 on the first tick, and the finished race has
// the course's laps with a race time that is the sum of its lap times. The aid leaves the course
// at several corners, so each race also runs whole rescues (lift, carry back, drop, set down).
#include <gtest/gtest.h>

#include <memory>

#include "pack/course_open.h"
#include "race2d/driving_aids.h"
#include "race2d/time_trial.h"
#include "race2d/time_trial_snapshot.h"
#include "support/allocation_counter.h"
#include "support/fixture_pack.h"

namespace {

TEST(TimeTrialFixture, AidedRacesOnTheFixtureCourse) {
    ASSERT_NE(fixture_pack_path(), nullptr) << "TOVA_FIXTURE_PACK is not set: run this test through ctest";
    const std::unique_ptr<fixture_pack_file> pack = fixture_pack_load(fixture_pack_path());
    ASSERT_EQ(pack->status, 0);
    for (int mirror = 0; mirror <= 1; ++mirror) {
        SCOPED_TRACE(mirror ? "mirrored" : "plain");
        orvane_content_selection selection{};
        ASSERT_EQ(orvane_content_registry_select(&pack->view, FIXTURE_PACK_COURSE_ID, 1, &selection),
                  ORVANE_CONTENT_OK);
        auto race_record = std::make_unique<orvane_recovered_race>();
        auto rules = std::make_unique<orvane_race_rules>();
        ASSERT_EQ(orvane_course_open_race(&pack->view, &selection, race_record.get(), rules.get(), mirror), 0);
        auto race = std::make_unique<orvane_recovered_time_trial>();
        ASSERT_EQ(orvane_recovered_time_trial_init(race.get(), rules.get()), 0);

        auto snapshot = std::make_unique<orvane_time_trial_snapshot>();
        allocation_count_begin();
        uint32_t ticks = 0;
        uint32_t bad = 0;
        uint32_t phase = 0;
        uint8_t first_lap_shown = 0;
        uint32_t rescues_set_down = 0;
        while (race->runtime.session.phase != ORVANE_RACE_PHASE_FINISHED && ticks < 60000) {
            const uint16_t word = race->runtime.session.phase == ORVANE_RACE_PHASE_RACING
                                      ? orvane_recovered_race_smoke_control(&race->runtime)
                                      : 0;
            if (orvane_recovered_time_trial_tick_source(race.get(), word, &phase) != 0) ++bad;
            if (++ticks == 1) first_lap_shown = race->lap_hud_displayed;
            if (race->cirrel.cirrel_coin_loss_kind == 2) ++rescues_set_down;
        }
        ASSERT_EQ(orvane_recovered_time_trial_snapshot(race.get(), snapshot.get()), 0);
        EXPECT_EQ(allocation_count_end(), 0u);

        EXPECT_EQ(bad, 0u);
        EXPECT_EQ(first_lap_shown, 1);
        EXPECT_EQ(snapshot->phase, 3u);
        EXPECT_EQ(snapshot->lap_count, 3u);
        EXPECT_EQ(snapshot->laps_completed, 3u);
        EXPECT_EQ(snapshot->total_ticks, snapshot->lap_ticks[0] + snapshot->lap_ticks[1] + snapshot->lap_ticks[2]);
        EXPECT_GT(snapshot->lap_ticks[2], 0u);
        EXPECT_GT(rescues_set_down, 0u);
        EXPECT_EQ(race->driver.motion.hop_mode, 0);
        EXPECT_EQ(snapshot->mushrooms_remaining, 3);
    }
}

}  // namespace
