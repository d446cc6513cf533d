// The results configuration of a finished GP race: the player's total and best lap in
// hundredths, and the race states that refuse it.
#include <gtest/gtest.h>

#include <memory>

#include "present2d/finish_portraits.h"
#include "gp2d/gp_session.h"

namespace {

// A three-lap race the player has finished: 1000 ticks, laps of 300, 350 and 350.
std::unique_ptr<orvane_gp_race_session> finished_race() {
    // make_unique zeroes the session, so whatever is not set below is zero. The fields set here
    // are the ones the refusal test spoils one by one; the three laps add up to the 1000 elapsed
    // ticks.
    auto s = std::make_unique<orvane_gp_race_session>();
    orvane_race_session& race = s->runtime.session;
    race.phase = ORVANE_RACE_PHASE_FINISHED;
    race.lap_count = 3;
    race.laps_completed = 3;
    race.elapsed_ticks = 1000;
    race.lap_ticks[0] = 350;
    race.lap_ticks[1] = 300;
    race.lap_ticks[2] = 350;
    // Bit 0 is the only difference from the 0x84 that the refusal test uses for a roster that has
    // not ended.
    s->roster.finish_state = 0x85;
    s->roster.mode = 0x0110;
    s->roster.racers[0].flags = ORVANE_GP_RACER_FINISHED;
    s->roster.racers[0].character = 5;
    return s;
}

}  // namespace

TEST(GpResultsConfig, FinishedRaceReportsTotalAndBestLap) {
    auto s = finished_race();
    orvane_gp_race_results_config_record r{};
    ASSERT_EQ(orvane_gp_race_results_config(s.get(), &r), 0);
    EXPECT_EQ(r.header.race_state, 0x0110);
    EXPECT_EQ(r.header.zero, 0);
    EXPECT_EQ(r.header.one, 1);
    // A tick is about 1.67427 hundredths of a second and the fraction is dropped: 1000 ticks give
    // 1674 and 300 give 502.
    EXPECT_EQ(r.times[0], 1674);  // 1000 ticks
    // 59999 stands for no time. Unused rows also carry character 16 and valid 0.
    for (int i = 1; i < 6; ++i) EXPECT_EQ(r.times[i], 59999) << i;
    EXPECT_EQ(r.rows[0].character, 5u);
    EXPECT_EQ(r.rows[0].time, 1674);
    EXPECT_EQ(r.rows[0].valid, 1);
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(r.rows[i].character, 16u) << i;
        EXPECT_EQ(r.rows[i].time, 59999) << i;
        EXPECT_EQ(r.rows[i].valid, 0) << i;
    }
    // Row 5 is the best lap, with the player's character again.
    EXPECT_EQ(r.rows[5].character, 5u);
    EXPECT_EQ(r.rows[5].time, 502);  // the 300-tick lap
    EXPECT_EQ(r.rows[5].valid, 1);

    // A race of 35,836 ticks or more has no time to show.
    s->runtime.session.elapsed_ticks = 35836;
    ASSERT_EQ(orvane_gp_race_results_config(s.get(), &r), 0);
    EXPECT_EQ(r.times[0], 59999);
    // The last total that can be shown: 35,835 ticks come to 59997, and one more would reach
    // 59999, the value for no time.
    s->runtime.session.elapsed_ticks = 35835;
    ASSERT_EQ(orvane_gp_race_results_config(s.get(), &r), 0);
    EXPECT_EQ(r.times[0], 59997);
}

// Bad arguments return 1, a race in the wrong state returns 2.
TEST(GpResultsConfig, RefusesArgumentsAndUnfinishedRaces) {
    orvane_gp_race_results_config_record r{};
    auto good = finished_race();
    EXPECT_EQ(orvane_gp_race_results_config(nullptr, &r), 1);
    EXPECT_EQ(orvane_gp_race_results_config(good.get(), nullptr), 1);

    struct refusal {
        const char* name;
        // The lambdas capture nothing, so they convert to plain function pointers. The six-lap
        // case raises both counts together, so it is not just another race that is a lap short.
        void (*spoil)(orvane_gp_race_session&);
    } const refusals[] = {
        {"still racing", [](orvane_gp_race_session& s) { s.runtime.session.phase = ORVANE_RACE_PHASE_RACING; }},
        {"a lap short", [](orvane_gp_race_session& s) { s.runtime.session.laps_completed = 2; }},
        {"six laps",
         [](orvane_gp_race_session& s) { s.runtime.session.lap_count = s.runtime.session.laps_completed = 6; }},
        {"no total", [](orvane_gp_race_session& s) { s.runtime.session.elapsed_ticks = 0; }},
        {"roster not ended", [](orvane_gp_race_session& s) { s.roster.finish_state = 0x84; }},
        {"player not finished", [](orvane_gp_race_session& s) { s.roster.racers[0].flags = 0; }},
        {"a lap without a time", [](orvane_gp_race_session& s) { s.runtime.session.lap_ticks[2] = 0; }},
    };
    for (const refusal& c : refusals) {
        auto s = finished_race();
        c.spoil(*s);
        // A successful call writes 1 here, so a 7 that survives shows the record was left alone.
        r.header.one = 7;
        EXPECT_EQ(orvane_gp_race_results_config(s.get(), &r), 2) << c.name;
        EXPECT_EQ(r.header.one, 7) << c.name << ": the record was written";
    }
}
