/*
 * Checks how a three-lap Time Trial run is converted to centiseconds, judged valid, compared with
 * targets and personal bests, stored, and merged into a result list. run3 builds a run whose total
 * agrees with its laps, and targets builds a six-row table in which rows 0 to 4 hold race totals
 * and row 5 holds a single lap. Refusals are provoked by spoiling values in such a run or table.
 * Only the storing test writes to disk, in a temporary directory.
 */
#include "hosts/time_trial_results.h"

#include <gtest/gtest.h>

#include <vector>

#include "record_files_kit.h"

namespace {

using namespace record_kit;

orvane_time_trial_run run3(uint32_t a, uint32_t b, uint32_t c) {
    orvane_time_trial_run r{};
    r.phase = 3;
    r.laps_completed = 3;
    r.lap_count = 3;
    r.lap_ticks[0] = a;
    r.lap_ticks[1] = b;
    r.lap_ticks[2] = c;
    r.total_ticks = a + b + c;
    // The 2 given to key comes back as the stored driver in PersonalBestUpdate.
    r.key = {key(7, 2), 0};
    return r;
}

// The array reference accepts exactly six times, so a short table does not compile. Row i gets
// character class i.
std::vector<orvane_default_time_trial_record> targets(const uint32_t (&times)[6]) {
    std::vector<orvane_default_time_trial_record> t(6);
    for (int i = 0; i < 6; ++i) t[i] = {static_cast<uint8_t>(i), 0, static_cast<uint16_t>(times[i])};
    return t;
}

TEST(TimeTrialResults, Centiseconds) {
    EXPECT_EQ(orvane_time_trial_centiseconds(0), 0);
    EXPECT_EQ(orvane_time_trial_centiseconds(1000), 1674);
    EXPECT_EQ(orvane_time_trial_centiseconds(35835), 59997);
    EXPECT_EQ(orvane_time_trial_centiseconds(35836), 59999);
    // Results stop at 59999, so even the largest tick count gives a time that fits the 16-bit
    // field of a table row.
    EXPECT_EQ(orvane_time_trial_centiseconds(0xFFFFFFFFu), 59999);
}

TEST(TimeTrialResults, Validity) {
    EXPECT_EQ(orvane_time_trial_run_is_valid(nullptr), 0);
    auto r = run3(1000, 900, 1100);
    EXPECT_EQ(orvane_time_trial_run_is_valid(&r), 1);
    EXPECT_EQ(orvane_time_trial_run_best_lap(&r), 900u);
    auto laps = r;
    laps.laps_completed = 2;
    auto sum = r;
    sum.total_ticks -= 1;
    // The total is 3000 and matches the laps, so only the zero lap can make this run invalid.
    auto zero = run3(1000, 0, 2000);
    auto phase = r;
    phase.phase = 2;
    auto six = r;
    // Both counts are raised together: agreeing with each other is not enough when the run is not
    // three laps long.
    six.lap_count = six.laps_completed = 6;
    for (const auto* bad : {&laps, &sum, &zero, &phase, &six}) EXPECT_EQ(orvane_time_trial_run_is_valid(bad), 0);
}

TEST(TimeTrialResults, RecordDecisionWithTargets) {
    orvane_personal_best_table none{};
    // Run total 2990 ticks = 5006 cs; best lap 900 ticks = 1506 cs.
    const auto r = run3(1000, 900, 1090);
    const auto tie = targets({5006, 5100, 5200, 5300, 5400, 1000});
    const auto slower = targets({5005, 5100, 5200, 5300, 5400, 1000});
    // The total misses its target by one centisecond, 5006 against 5005, but the lap equals 1506,
    // and one tie is enough.
    const auto lap_tie = targets({5005, 5100, 5200, 5300, 5400, 1506});
    EXPECT_EQ(orvane_time_trial_run_sets_record_with_defaults(&r, &none, tie.data()), 1);  // ties are records
    EXPECT_EQ(orvane_time_trial_run_sets_record_with_defaults(&r, &none, slower.data()), 0);
    EXPECT_EQ(orvane_time_trial_run_sets_record_with_defaults(&r, &none, lap_tie.data()), 1);
    // A personal best lowers the reference.
    orvane_personal_best_table pb{};
    pb.rows[0] = {2989, 0, 0};
    // The total would beat 9000 easily and the lap target of 100 is out of reach, so the answer
    // rests on the personal best of 2989 ticks against the run's 2990.
    const auto easy = targets({9000, 9100, 9200, 9300, 9400, 100});
    EXPECT_EQ(orvane_time_trial_run_sets_record_with_defaults(&r, &pb, easy.data()), 0);
    EXPECT_EQ(orvane_time_trial_run_sets_record_with_defaults(&r, nullptr, easy.data()), 0);
    // A malformed target table decides 0 for every run.
    for (const auto& bad : {targets({0, 5100, 5200, 5300, 5400, 1000}), targets({60000, 60000, 60000, 60000, 60000, 1000}),
                            targets({5100, 5000, 5200, 5300, 5400, 1000})})
        EXPECT_EQ(orvane_time_trial_run_sets_record_with_defaults(&r, &none, bad.data()), 0);
    // Apart from this one row the table is easy to beat, so the 0 comes from character class 8
    // being refused.
    auto bad_driver = easy;
    bad_driver[2].character_class = 8;
    EXPECT_EQ(orvane_time_trial_run_sets_record_with_defaults(&r, &none, bad_driver.data()), 0);
}

TEST(TimeTrialResults, RecordDecisionWithoutTargets) {
    const auto r = run3(1000, 900, 1090);
    orvane_personal_best_table pb{};
    uint32_t best_lap = 0;
    EXPECT_EQ(orvane_time_trial_run_sets_record(&r, &pb, &best_lap), 1);
    EXPECT_EQ(best_lap, 900u);
    pb.rows[0] = {2990, 0, 0};
    // A lap best of 800 is faster than the run's 900, which leaves the total alone to decide the
    // next two checks.
    pb.rows[5] = {800, 0, 0};
    EXPECT_EQ(orvane_time_trial_run_sets_record(&r, &pb, nullptr), 1);  // equal total
    pb.rows[0].ticks = 2989;
    EXPECT_EQ(orvane_time_trial_run_sets_record(&r, &pb, nullptr), 0);
    pb.rows[5].ticks = 900;
    EXPECT_EQ(orvane_time_trial_run_sets_record(&r, &pb, nullptr), 1);  // equal lap
    // With no targets the decision falls back to the personal bests, where the lap still ties at
    // 900.
    EXPECT_EQ(orvane_time_trial_run_sets_record_with_defaults(&r, &pb, nullptr), 1);
}

TEST(TimeTrialResults, PersonalBestUpdate) {
    temp_dir dir;
    const std::string path = dir.file("course-7-solo.pb");
    auto r = run3(1000, 900, 1100);
    // The outputs start at values other than the expected ones, so the checks prove that the call
    // wrote them.
    uint32_t best = 1;
    uint32_t new_best = 0;
    ASSERT_EQ(orvane_time_trial_run_personal_best_update(path.c_str(), &r, &best, &new_best), ORVANE_TIME_TRIAL_STORE_OK);
    EXPECT_EQ(best, 3000u);
    EXPECT_EQ(new_best, 1u);
    orvane_personal_best_table table;
    ASSERT_EQ(orvane_personal_best_load_table(path.c_str(), &r.key.key, &table), ORVANE_TIME_TRIAL_STORE_OK);
    EXPECT_EQ(table.rows[5].ticks, 900u);
    EXPECT_EQ(table.rows[0].driver, 2u);
    // The total is now 3001 while the laps still add up to 3000, so the store refuses the run.
    r.total_ticks += 1;
    EXPECT_EQ(orvane_time_trial_run_personal_best_update(path.c_str(), &r, &best, &new_best),
              ORVANE_TIME_TRIAL_STORE_INVALID);
    EXPECT_EQ(orvane_time_trial_run_personal_best_update(path.c_str(), nullptr, &best, &new_best),
              ORVANE_TIME_TRIAL_STORE_INVALID);
}

TEST(TimeTrialResults, MergeListsTargetsFirstOnEqualTimes) {
    const auto t = targets({5000, 5100, 5200, 5300, 5400, 1000});
    // Rows with time 0 are empty and must not sort ahead of real times. Their character 16 equals
    // 0x10, which is also a target's character, so the time is what tells them apart.
    orvane_time_trial_result_row personal[6] = {
        {3, 4900, 1, 44}, {3, 5100, 0, 0}, {16, 0, 0, 0}, {16, 0, 0, 0}, {16, 0, 0, 0}, {3, 1000, 0, 0}};
    orvane_time_trial_result_row out[6];
    orvane_time_trial_results_merge(t.data(), personal, out);
    // Targets appear as 0x10 plus their class. The first five rows are the fastest of both lists:
    // 4900, 5000, 5100 from the target, 5100 from the player, then 5200. Row 5 is merged
    // separately, and its tie at 1000 also goes to the target.
    const uint32_t characters[6] = {3, 0x10, 0x11, 3, 0x12, 0x15};
    const uint16_t times[6] = {4900, 5000, 5100, 5100, 5200, 1000};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[i].character, characters[i]) << i;
        EXPECT_EQ(out[i].centiseconds, times[i]) << i;
    }
    EXPECT_EQ(out[0].extra, 44u);
    EXPECT_EQ(out[0].new_record, 1);

    orvane_time_trial_results_merge(nullptr, personal, out);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i].character, personal[i].character) << i;
    EXPECT_EQ(out[2].centiseconds, 0);
}

}  // namespace
