/*
 * Checks three builders that turn the state of a finished race into a results table, and the
 * tick-driven opening animation of the quick results. For each builder a fixture makes a valid
 * race by hand; the tests then change a few fields and compare the rows or the status. A status of
 * 0 means the output was written, 1 that the input cannot be tabulated, and 2 that the race has
 * not ended yet. On a refusal the output must keep its bytes, so the refusal tests fill it with a
 * pattern and compare it before and after. The last test runs the same calls between two
 * allocation counter calls and expects a count of zero.
 */
#include "frontend/results_tables.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/allocation_counter.h"

namespace {

// A non-zero fill exposes two kinds of mistake: a refused build that still writes something, and a
// successful build that leaves an unused row as it found it.
orvane_race_results sentinel() {
    orvane_race_results r;
    std::memset(&r, 0xA5, sizeof r);
    return r;
}

// Compares the whole struct as bytes, so a change counts even in a table form or row that the test
// does not name.
bool same(const orvane_race_results& a, const orvane_race_results& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A three-lap Quick Run that the player won; racers 1..7 follow in order, all finished.
orvane_gp_race_end quick_run() {
    orvane_gp_race_end r;
    std::memset(&r, 0, sizeof r);
    r.checkpoints_per_lap = 10;
    r.lap_count = 3;
    r.engine_class = 2;
    r.mode_word = 0x110;
    r.roster_phase = 5;
    r.race_phase = 3;
    // Racer i stands at position i, and its rank slot is twice that position. The lap sums are
    // 9000 + i, which keeps the expected times distinct and shows which racer a row came from.
    for (uint8_t i = 0; i < 8; ++i) {
        r.standings[i] = i;
        r.racers[i].flags = 0x20;
        r.racers[i].character = uint8_t(7 - i);
        r.racers[i].rank_slot = uint16_t(2 * i);
        r.racers[i].lap_times[0] = uint16_t(3000 + i);
        r.racers[i].lap_times[1] = 3000;
        r.racers[i].lap_times[2] = 3000;
    }
    // The player's laps in the clock add up to 8850, while the laps stored for racer 0 add up to
    // 9000. Row 0 must show 8850, which proves that its time is taken from the clock.
    r.clock.lap_times[0] = 2900;
    r.clock.lap_times[1] = 2950;
    r.clock.lap_times[2] = 3000;
    r.clock.laps_recorded = 3;
    r.clock.lap_count = 3;
    // Base of the estimate for racers that are still driving; finished racers do not use it.
    r.clock.current = 2000;
    return r;
}

TEST(QuickRunResults, TimesOfFinishedAndEstimatedRacers) {
    orvane_gp_race_end race = quick_run();
    // Racer 6 is still on its second lap (lap byte 0x81) after checkpoint 4; racer 7 one
    // checkpoint further on.
    race.racers[6].flags = 0;
    // The estimate counts checkpoints still to go. With 10 per lap, racer 6 has 10 x 2 - 4 - 1 =
    // 15 left and racer 7 has 14.
    race.racers[6].lap = 0x81;
    race.racers[6].checkpoint = 4;
    race.racers[7].flags = 0;
    race.racers[7].lap = 0x81;
    race.racers[7].checkpoint = 5;
    // Racer 5's lap sum passes the cap.
    race.racers[5].lap_times[3] = 30000;
    // The sum is 3005 + 3000 + 3000 + 30000 + 30000 = 69005. Without this fifth entry it would be
    // 39005 and stay below the cap, so entries past the race's three laps are counted too. 69005
    // also exceeds 16 bits: a sum kept in a uint16_t would wrap to 3469 and miss the cap.
    race.racers[5].lap_times[4] = 30000;
    orvane_race_results out = sentinel();
    ASSERT_EQ(orvane_quick_run_results_build(&race, &out), 0);
    EXPECT_EQ(out.form, ORVANE_RACE_RESULTS_QUICK_RUN);
    EXPECT_EQ(out.quick.engine_class, 2);
    struct Row {
        uint16_t time;
        uint8_t racer, character, estimated;
    } const rows[8] = {
        {2900 + 2950 + 3000, 0, 7, 0},
        {9001, 1, 6, 0},
        {9002, 2, 5, 0},
        {9003, 3, 4, 0},
        {9004, 4, 3, 0},
        {59999, 5, 2, 0},
        // rank slot 12 / 2 + clock 2000 + 13 x (10 x (0x83 - 0x81) - 4 - 1)
        {6 + 2000 + 13 * 15, 6, 1, 1},
        // one checkpoint less to go: 13 less, despite the later rank slot's extra 1
        {7 + 2000 + 13 * 14, 7, 0, 1},
    };
    // Rows keep the order of the standings and are not sorted by time: racer 7 is estimated at
    // 2189 and still comes after racer 6 at 2201.
    for (int p = 0; p < 8; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(out.quick.rows[p].time, rows[p].time);
        EXPECT_EQ(out.quick.rows[p].racer, rows[p].racer);
        EXPECT_EQ(out.quick.rows[p].character, rows[p].character);
        EXPECT_EQ(out.quick.rows[p].estimated, rows[p].estimated);
    }
    // An estimate that passes the cap is capped too.
    race.clock.current = 59990;
    // Racer 6 would now get 6 + 59990 + 195 = 60191, which is above 59999.
    ASSERT_EQ(orvane_quick_run_results_build(&race, &out), 0);
    EXPECT_EQ(out.quick.rows[6].time, 59999);
}

// Each case spoils one thing in a valid race. Only the player must have finished: a cleared flag
// on racer 0 gives status 2, while the test above clears it on racers 6 and 7 and gets estimates.
// A checkpoint count of 65536 is tried because its low 16 bits are 0, so it would look like zero
// if it were narrowed before the check.
TEST(QuickRunResults, Refusals) {
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to a plain function pointer and the table
        // needs no std::function.
        void (*edit)(orvane_gp_race_end&);
        int status;
    } const cases[] = {
        {"checkpoint count 0", [](orvane_gp_race_end& r) { r.checkpoints_per_lap = 0; }, 1},
        {"checkpoint count 65536", [](orvane_gp_race_end& r) { r.checkpoints_per_lap = 65536; }, 1},
        {"class 3", [](orvane_gp_race_end& r) { r.engine_class = 3; }, 1},
        {"lap count 6", [](orvane_gp_race_end& r) { r.lap_count = 6; }, 1},
        {"lap count 0", [](orvane_gp_race_end& r) { r.lap_count = 0; }, 1},
        {"racer 0 unfinished", [](orvane_gp_race_end& r) { r.racers[0].flags = 0; }, 2},
        {"laps not all recorded", [](orvane_gp_race_end& r) { r.clock.laps_recorded = 2; }, 2},
        {"repeated racer", [](orvane_gp_race_end& r) { r.standings[7] = 6; }, 1},
        {"racer 8", [](orvane_gp_race_end& r) { r.standings[7] = 8; }, 1},
        {"character 8", [](orvane_gp_race_end& r) { r.racers[3].character = 8; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh race for every case keeps one edit from leaking into the next.
        orvane_gp_race_end race = quick_run();
        c.edit(race);
        orvane_race_results out = sentinel();
        const orvane_race_results before = out;
        EXPECT_EQ(orvane_quick_run_results_build(&race, &out), c.status);
        EXPECT_TRUE(same(out, before));
    }
    // Left uninitialised because only the status is checked here.
    orvane_race_results out;
    EXPECT_EQ(orvane_quick_run_results_build(nullptr, &out), 1);
}

// Three racers in the order 2, 0, 1, so that position and racer number differ in every row. Racer
// number r has character r + 4, balloons fall from 3 to 1 down the order, and the rank slot is
// twice the position.
orvane_gp_race_end battle() {
    orvane_gp_race_end r;
    std::memset(&r, 0, sizeof r);
    r.battle = 1;
    r.mode_word = 0x800;
    r.race_phase = 3;
    r.roster_phase = 0x45;
    r.racer_count = 3;
    const uint8_t order[3] = {2, 0, 1};
    for (uint8_t p = 0; p < 3; ++p) {
        orvane_gp_race_end_racer& racer = r.racers[order[p]];
        r.standings[p] = order[p];
        racer.character = uint8_t(order[p] + 4);
        racer.balloons = uint8_t(3 - p);
        racer.rank_slot = uint16_t(2 * p);
    }
    return r;
}

TEST(BattleResults, RowsInStandingsOrder) {
    const orvane_gp_race_end race = battle();
    orvane_race_results out = sentinel();
    ASSERT_EQ(orvane_battle_results_build(&race, &out), 0);
    EXPECT_EQ(out.form, ORVANE_RACE_RESULTS_BATTLE);
    EXPECT_EQ(out.battle.count, 3);
    // The rank is half the rank slot: racer 1 has slot 4 and rank 2. The fourth row lies beyond
    // the count of three and must be zeroed, since the output started out filled with the pattern.
    const uint8_t rows[4][4] = {{2, 6, 3, 0}, {0, 4, 2, 1}, {1, 5, 1, 2}, {0, 0, 0, 0}};
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(out.battle.rows[p].racer, rows[p][0]);
        EXPECT_EQ(out.battle.rows[p].character, rows[p][1]);
        EXPECT_EQ(out.battle.rows[p].balloons, rows[p][2]);
        EXPECT_EQ(out.battle.rows[p].rank, rows[p][3]);
    }
}

// The limits follow from the fixture's three racers: racer 3 is the first number out of range, and
// rank slot 6 halves to rank 3, one past the last valid rank. A count of 0x100 has a low byte of
// zero, which must not pass as an empty or small race.
TEST(BattleResults, Refusals) {
    struct Case {
        const char* name;
        void (*edit)(orvane_gp_race_end&);
        int status;
    } const cases[] = {
        {"five racers", [](orvane_gp_race_end& r) { r.racer_count = 5; }, 1},
        {"count byte 0 means eight", [](orvane_gp_race_end& r) { r.racer_count = 0x100; }, 1},
        {"one racer", [](orvane_gp_race_end& r) { r.racer_count = 1; }, 1},
        {"battle flag clear", [](orvane_gp_race_end& r) { r.battle = 0; }, 1},
        {"lap count 3", [](orvane_gp_race_end& r) { r.lap_count = 3; }, 1},
        {"mode bits 1", [](orvane_gp_race_end& r) { r.mode_word = 0x100; }, 1},
        {"race not finished", [](orvane_gp_race_end& r) { r.race_phase = 2; }, 2},
        {"roster not ended", [](orvane_gp_race_end& r) { r.roster_phase = 0x44; }, 2},
        {"racer beyond the count", [](orvane_gp_race_end& r) { r.standings[2] = 3; }, 1},
        {"repeated racer", [](orvane_gp_race_end& r) { r.standings[2] = 0; }, 1},
        {"character 8", [](orvane_gp_race_end& r) { r.racers[1].character = 8; }, 1},
        {"four balloons", [](orvane_gp_race_end& r) { r.racers[1].balloons = 4; }, 1},
        {"rank beyond the count", [](orvane_gp_race_end& r) { r.racers[1].rank_slot = 6; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orvane_gp_race_end race = battle();
        c.edit(race);
        orvane_race_results out = sentinel();
        const orvane_race_results before = out;
        EXPECT_EQ(orvane_battle_results_build(&race, &out), c.status);
        EXPECT_TRUE(same(out, before));
    }
}

// Standings are 1, 0, 2. The loop index serves as the position for the standings but as the racer
// number for the other fields, so racer r has character r + 1 and finish time 10000 + r wherever
// it is placed.
orvane_gp_race_end vs_race() {
    orvane_gp_race_end r;
    std::memset(&r, 0, sizeof r);
    r.mode_word = 0x400;
    r.roster_phase = 5;
    r.racer_count = 3;
    r.local_count = 3;
    const uint8_t order[3] = {1, 0, 2};
    for (uint8_t p = 0; p < 3; ++p) {
        r.standings[p] = order[p];
        r.racers[p].character = uint8_t(p + 1);
        r.racers[p].flags = 0x20;
        r.local_finish_times[p] = 10000u + p;
    }
    return r;
}

TEST(VsResults, ClosedOutRacerIsListedLastWithTimeZero) {
    orvane_gp_race_end race = vs_race();
    // Racer 1 leads the standings but was closed out before it finished.
    race.racers[1].flags = 0;
    race.local_closed_out[1] = 1;
    orvane_race_results out = sentinel();
    ASSERT_EQ(orvane_vs_results_build(&race, &out), 0);
    EXPECT_EQ(out.form, ORVANE_RACE_RESULTS_VS);
    EXPECT_EQ(out.vs.count, 3);
    // Racers 0 and 2 keep their standings order and move up, and racer 1 goes to the end. Its
    // stored finish time of 10001 must not appear: the row shows 0 and is marked unfinished.
    const uint32_t times[4] = {10000, 10002, 0, 0};
    const uint8_t rows[4][3] = {{0, 1, 0}, {2, 3, 0}, {1, 2, 1}, {0, 0, 0}};
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(out.vs.rows[p].time, times[p]);
        EXPECT_EQ(out.vs.rows[p].racer, rows[p][0]);
        EXPECT_EQ(out.vs.rows[p].character, rows[p][1]);
        EXPECT_EQ(out.vs.rows[p].unfinished, rows[p][2]);
    }
}

// The player count cases change both counts together, so the two numbers still agree and the
// refusal comes from the range itself. The case with differing counts changes only one of them.
TEST(VsResults, Refusals) {
    struct Case {
        const char* name;
        void (*edit)(orvane_gp_race_end&);
        int status;
    } const cases[] = {
        {"mode 0x410", [](orvane_gp_race_end& r) { r.mode_word = 0x410; }, 1},
        {"one player", [](orvane_gp_race_end& r) { r.local_count = 1; r.racer_count = 1; }, 1},
        {"five players", [](orvane_gp_race_end& r) { r.local_count = 5; r.racer_count = 5; }, 1},
        {"roster count differs", [](orvane_gp_race_end& r) { r.racer_count = 4; }, 1},
        {"roster not ended", [](orvane_gp_race_end& r) { r.roster_phase = 4; }, 2},
        {"racer beyond the count", [](orvane_gp_race_end& r) { r.standings[2] = 3; }, 1},
        {"repeated racer", [](orvane_gp_race_end& r) { r.standings[2] = 1; }, 1},
        {"character 8", [](orvane_gp_race_end& r) { r.racers[2].character = 8; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orvane_gp_race_end race = vs_race();
        c.edit(race);
        orvane_race_results out = sentinel();
        const orvane_race_results before = out;
        EXPECT_EQ(orvane_vs_results_build(&race, &out), c.status);
        EXPECT_TRUE(same(out, before));
    }
}

// Follows the state through 5, 6, 7, 9, 8 and 10, which is not numeric order. Row i waits 3 x i
// ticks and then slides in from offset 32, one unit per tick.
TEST(QuickResultsOpening, SlideInThenFlash) {
    orvane_quick_results_opening o;
    orvane_quick_results_opening_init(&o);
    EXPECT_EQ(o.state, 5);
    const uint8_t delays[8] = {0, 3, 6, 9, 12, 15, 18, 21};
    EXPECT_EQ(std::memcmp(o.delays, delays, 8), 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(o.offsets[i], 32);
    ASSERT_EQ(orvane_quick_results_opening_tick(&o, 0), 0);
    EXPECT_EQ(o.offsets[0], 31);
    EXPECT_EQ(o.offsets[1], 32);
    EXPECT_EQ(o.delays[1], 2);
    // Together with the tick above this makes 61 ticks, the full length of state 5 when there is
    // no input.
    for (int t = 1; t < 61; ++t) orvane_quick_results_opening_tick(&o, 0);
    EXPECT_EQ(o.state, 6);
    EXPECT_EQ(o.timer, 0);
    EXPECT_EQ(o.offsets[0], 0);
    EXPECT_EQ(o.offsets[7], 0);  // 21 ticks of delay, then 32 of slide: done within 61
    orvane_quick_results_opening_tick(&o, 0);
    EXPECT_EQ(o.state, 7);
    orvane_quick_results_opening_tick(&o, 0);
    EXPECT_EQ(o.state, 9);
    const uint8_t states[7] = {9, 9, 9, 9, 9, 8, 10};  // step 1..5, then 8, then 10
    for (uint8_t s : states) {
        orvane_quick_results_opening_tick(&o, 0);
        EXPECT_EQ(o.state, s);
    }
    EXPECT_EQ(o.step, 6);
    // State 10 is final: a further tick leaves it as it is.
    orvane_quick_results_opening_tick(&o, 0);
    EXPECT_EQ(o.state, 10);
}

// Input ends the slide early. The first tick still moves row 0 by one unit before the state
// changes, and the offsets reach 0 only in the ticks after it. Input in state 9 goes directly to 8
// with the step still at 0, so none of the five steps is played.
TEST(QuickResultsOpening, SkipSettlesThenSnaps) {
    orvane_quick_results_opening o;
    orvane_quick_results_opening_init(&o);
    ASSERT_EQ(orvane_quick_results_opening_tick(&o, 1), 0);
    EXPECT_EQ(o.state, 6);
    EXPECT_EQ(o.offsets[0], 31);
    EXPECT_EQ(o.offsets[7], 32);
    orvane_quick_results_opening_tick(&o, 1);
    orvane_quick_results_opening_tick(&o, 1);
    EXPECT_EQ(o.state, 9);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(o.offsets[i], 0);
    orvane_quick_results_opening_tick(&o, 1);
    EXPECT_EQ(o.state, 8);
    EXPECT_EQ(o.step, 0);

    // State 11 lies just past the last state, 10, and must be refused with status 2 without
    // changing a byte.
    o.state = 11;
    const orvane_quick_results_opening before = o;
    EXPECT_EQ(orvane_quick_results_opening_tick(&o, 0), 2);
    EXPECT_EQ(std::memcmp(&o, &before, sizeof o), 0);
    EXPECT_EQ(orvane_quick_results_opening_tick(nullptr, 0), 1);
}

TEST(RaceResults, NothingAllocates) {
    const orvane_gp_race_end quick = quick_run(), fight = battle(), vs = vs_race();
    orvane_race_results out;
    orvane_quick_results_opening o;
    // The fixtures are built before counting starts, so only the calls under test fall inside the
    // counted span.
    allocation_count_begin();
    orvane_quick_run_results_build(&quick, &out);
    orvane_battle_results_build(&fight, &out);
    orvane_vs_results_build(&vs, &out);
    orvane_quick_results_opening_init(&o);
    orvane_quick_results_opening_tick(&o, 0);
    EXPECT_EQ(allocation_count_end(), 0u);
}

}  // namespace
