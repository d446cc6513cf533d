// The host's result entry points over a Time Trial snapshot: a real three-lap race on the
// synthetic loop, raced by the steering aid to the finish, then judged and folded into a
// personal-best file.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "hosts/time_trial_results.h"
#include "race2d/driving_aids.h"
#include "race2d/time_trial.h"
#include "race2d/time_trial_snapshot.h"
#include "record_files_kit.h"
#include "support/time_trial_loop.h"

namespace {

using namespace record_kit;

// Snapshots of one aided race: one while racing, one after the finish.
struct finished_race {
    std::unique_ptr<orvane_time_trial_snapshot> racing = std::make_unique<orvane_time_trial_snapshot>();
    std::unique_ptr<orvane_time_trial_snapshot> finished = std::make_unique<orvane_time_trial_snapshot>();
    // Drives the whole race and keeps only the two snapshots. The checks are EXPECT because the
    // fatal ASSERT macros cannot be used in a constructor.
    finished_race() {
        auto loop = time_trial_loop_make(1, 3);
        // The driver slot and the roster driver are set before the race is initialised from these
        // rules. They differ, 4 and 9, so a mix-up of the two would show in the stored row.
        loop->rules->setup.record_key.words[6] = 4;  // driver slot 4
        loop->rules->setup.roster_driver = 9;
        auto race = std::make_unique<orvane_recovered_time_trial>();
        EXPECT_EQ(orvane_recovered_time_trial_init(race.get(), loop->rules.get()), 0);
        uint32_t phase = 0;
        // The limit of 20000 ticks ends the loop if the aid never reaches the finish. The phase
        // assertion in the validity test then fails instead of the test hanging.
        for (uint32_t ticks = 0; race->runtime.session.phase != ORVANE_RACE_PHASE_FINISHED && ticks < 20000; ++ticks) {
            // The steering aid is asked only while the race is running; in other phases the
            // control word is 0.
            const uint16_t word = race->runtime.session.phase == ORVANE_RACE_PHASE_RACING
                                      ? orvane_recovered_race_smoke_control(&race->runtime)
                                      : 0;
            EXPECT_EQ(orvane_recovered_time_trial_tick_source(race.get(), word, &phase), 0);
            // Taken after the tick has run, so this is the state after 501 ticks. The race must
            // still be going on here, since the tests use this snapshot as the unfinished run.
            if (ticks == 500) { EXPECT_EQ(orvane_recovered_time_trial_snapshot(race.get(), racing.get()), 0); }
        }
        EXPECT_EQ(orvane_recovered_time_trial_snapshot(race.get(), finished.get()), 0);
    }
    // The smallest of the three laps, worked out here without the code under test so that it can
    // serve as the expected value.
    uint32_t best_lap() const { return *std::min_element(finished->lap_ticks, finished->lap_ticks + 3); }
};

// The race is run once, on first use, and shared by the tests in this process. It is const, so a
// test that needs a changed snapshot makes its own copy.
const finished_race& race() {
    static const finished_race r;
    return r;
}

// Totals rise by 100 from row to row to keep the table in ascending order: targets(5000, 1500)
// gives 5000, 5100, 5200, 5300, 5400 and a lap of 1500.
std::vector<orvane_default_time_trial_record> targets(uint32_t total_cs, uint32_t lap_cs) {
    std::vector<orvane_default_time_trial_record> t(6);
    for (int i = 0; i < 5; ++i) t[i] = {static_cast<uint8_t>(i), 0, static_cast<uint16_t>(total_cs + 100 * i)};
    t[5] = {5, 0, static_cast<uint16_t>(lap_cs)};
    return t;
}

TEST(TimeTrialSnapshotResults, ValidityOfTheFinishedRun) {
    const orvane_time_trial_snapshot& s = *race().finished;
    // These stop the test early if the aid did not finish, since the later checks need a complete
    // run.
    ASSERT_EQ(s.phase, 3u);
    ASSERT_EQ(s.laps_completed, 3u);
    EXPECT_EQ(orvane_time_trial_result_is_valid(&s), 1);
    EXPECT_EQ(orvane_time_trial_result_is_valid(race().racing.get()), 0);
    EXPECT_EQ(orvane_time_trial_result_is_valid(nullptr), 0);

    auto two_laps = std::make_unique<orvane_time_trial_snapshot>(s);
    two_laps->laps_completed = 2;
    auto short_sum = std::make_unique<orvane_time_trial_snapshot>(s);
    // The total is left alone, so the laps now add up to one tick less than it.
    short_sum->lap_ticks[1] -= 1;
    auto zero_lap = std::make_unique<orvane_time_trial_snapshot>(s);
    zero_lap->lap_ticks[2] = 0;
    for (const auto* bad : {two_laps.get(), short_sum.get(), zero_lap.get()})
        EXPECT_EQ(orvane_time_trial_result_is_valid(bad), 0);
}

TEST(TimeTrialSnapshotResults, RecordDecisions) {
    const orvane_time_trial_snapshot& s = *race().finished;
    // The targets are built from the run's own times, converted by the same function, so ties are
    // exact whatever the aid's race took.
    const uint32_t total_cs = orvane_time_trial_centiseconds(s.total_ticks);
    const uint32_t lap_cs = orvane_time_trial_centiseconds(race().best_lap());
    const orvane_personal_best_table none{};

    // Against the targets: a tie on the total is a record; one centisecond faster a target is
    // not, unless the lap ties.
    EXPECT_EQ(orvane_time_trial_finish_record_with_defaults(&s, &none, targets(total_cs, lap_cs - 1).data()), 1);
    // Both targets are one centisecond faster than the run, so neither the total nor the lap
    // reaches a tie.
    EXPECT_EQ(orvane_time_trial_finish_record_with_defaults(&s, &none, targets(total_cs - 1, lap_cs - 1).data()), 0);
    EXPECT_EQ(orvane_time_trial_finish_record_with_defaults(&s, &none, targets(total_cs - 1, lap_cs).data()), 1);
    // Targets from 59000 upwards are very slow, so a finished run of ordinary length would pass
    // them; the 0 comes from the race being unfinished.
    EXPECT_EQ(orvane_time_trial_finish_record_with_defaults(race().racing.get(), &none,
                                                            targets(59000, 59000).data()),
              0);
    EXPECT_EQ(orvane_time_trial_finish_record_with_defaults(nullptr, &none, targets(59000, 59000).data()), 0);

    // Against the personal bests alone, in ticks, with the best lap.
    uint32_t best_lap = 1;
    EXPECT_EQ(orvane_time_trial_finish_record(&s, &none, &best_lap), 1);
    EXPECT_EQ(best_lap, race().best_lap());
    orvane_personal_best_table faster{};
    // Both rows have to be one tick faster, because matching either the total or the lap would
    // already make a record.
    faster.rows[0] = {s.total_ticks - 1, 0, 0};
    faster.rows[5] = {race().best_lap() - 1, 0, 0};
    EXPECT_EQ(orvane_time_trial_finish_record(&s, &faster, nullptr), 0);
    EXPECT_EQ(orvane_time_trial_finish_record_with_defaults(&s, &faster, nullptr), 0);
    EXPECT_EQ(orvane_time_trial_finish_record(nullptr, &none, &best_lap), 0);
    // The lap output is cleared even when there is no snapshot, so a caller does not keep the
    // value of an earlier call.
    EXPECT_EQ(best_lap, 0u);
}

TEST(TimeTrialSnapshotResults, PersonalBestUpdate) {
    temp_dir dir;
    const std::string path = dir.file("course-1.pb");
    const orvane_time_trial_snapshot& s = *race().finished;
    // Starting values that differ from the expected ones show that both outputs are written.
    uint32_t best = 1;
    uint32_t new_best = 0;
    ASSERT_EQ(orvane_time_trial_personal_best_update(path.c_str(), &s, &best, &new_best), ORVANE_TIME_TRIAL_STORE_OK);
    EXPECT_EQ(best, s.total_ticks);
    EXPECT_EQ(new_best, 1u);
    orvane_personal_best_table table{};
    // The table is read back from the file under the run's own record key, which proves the update
    // reached the disk.
    ASSERT_EQ(orvane_personal_best_load_table(path.c_str(), &s.record_key, &table), ORVANE_TIME_TRIAL_STORE_OK);
    EXPECT_EQ(table.rows[0].ticks, s.total_ticks);
    EXPECT_EQ(table.rows[0].driver, 4u);
    EXPECT_EQ(table.rows[0].roster_driver, 9u);
    EXPECT_EQ(table.rows[5].ticks, race().best_lap());

    // The same run again sets no new best; an unfinished run or missing arguments change nothing.
    ASSERT_EQ(orvane_time_trial_personal_best_update(path.c_str(), &s, &best, &new_best), ORVANE_TIME_TRIAL_STORE_OK);
    // Here an equal time is not a new best, unlike the record decision, where a tie counts. The
    // call still succeeds and reports the stored total.
    EXPECT_EQ(new_best, 0u);
    EXPECT_EQ(best, s.total_ticks);
    EXPECT_EQ(orvane_time_trial_personal_best_update(path.c_str(), race().racing.get(), &best, &new_best),
              ORVANE_TIME_TRIAL_STORE_INVALID);
    EXPECT_EQ(orvane_time_trial_personal_best_update(path.c_str(), nullptr, &best, &new_best),
              ORVANE_TIME_TRIAL_STORE_INVALID);
    EXPECT_EQ(orvane_time_trial_personal_best_update(path.c_str(), &s, nullptr, &new_best),
              ORVANE_TIME_TRIAL_STORE_INVALID);
}

}  // namespace
