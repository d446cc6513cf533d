// The Grand Prix race clock: counting by the step table, laps in order, capped read-out.
#include "gp2d/gp_clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "support/allocation_counter.h"

namespace {

// Drives the race clock through its life: init with a lap count, enable, one tick per frame, laps
// recorded in order, then the read-out. A tick adds the table entry at frame_index to clock, and a
// lap takes its time from that running count. The calls return 1 when they succeed and 0 when they
// refuse, and a refusal must leave the clock's bytes as they were. Tests that need a late race
// time write clock directly instead of ticking up to it.
std::vector<uint8_t> step_table() {
    std::vector<uint8_t> t(60);
    // The entries repeat 2, 2, 1, so the table holds forty 2s and twenty 1s: 80 + 20 = 100. A tick
    // that added a fixed 2 would reach 120 instead.
    for (int i = 0; i < 60; ++i) t[i] = static_cast<uint8_t>(i % 3 == 2 ? 1 : 2);  // 100 per pass
    return t;
}

orvane_gp_source_clock running(uint8_t laps) {
    orvane_gp_source_clock c;
    // EXPECT, not ASSERT: googletest's fatal macros return without a value, so they do not compile
    // in a function that returns a clock.
    EXPECT_EQ(orvane_gp_source_clock_init(&c, laps), 1);
    EXPECT_EQ(orvane_gp_source_clock_enable(&c), 1);
    return c;
}

}  // namespace

TEST(GpClock, CountsOnePassOfTheTablePerSixtyTicks) {
    const std::vector<uint8_t> table = step_table();
    orvane_gp_source_clock c;
    ASSERT_EQ(orvane_gp_source_clock_init(&c, 3), 1);
    // Disabled: succeeds and changes nothing, with or without a table.
    orvane_gp_source_clock before = c;
    EXPECT_EQ(orvane_gp_source_clock_tick(&c, table.data(), 60), 1);
    EXPECT_EQ(orvane_gp_source_clock_tick(&c, nullptr, 0), 1);
    EXPECT_EQ(std::memcmp(&c, &before, sizeof c), 0);
    ASSERT_EQ(orvane_gp_source_clock_enable(&c), 1);
    // The counted stretch takes in all 60 ticks, including the one that wraps the index, and none
    // of them may allocate.
    allocation_count_begin();
    for (int i = 0; i < 60; ++i) ASSERT_EQ(orvane_gp_source_clock_tick(&c, table.data(), table.size()), 1);
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(c.clock, 100u);
    // The index went from 59 back to 0, so the next tick reads entry 0 again and its 2 takes the
    // clock from 100 to 102.
    EXPECT_EQ(c.frame_index, 0);
    EXPECT_EQ(orvane_gp_source_clock_tick(&c, table.data(), 60), 1);
    EXPECT_EQ(c.clock, 102u);
    EXPECT_EQ(c.frame_index, 1);
}

TEST(GpClock, ThreeLapsReadOutWithTheTotalAfterThem) {
    orvane_gp_source_clock c = running(3);
    c.clock = 1234;
    ASSERT_EQ(orvane_gp_source_clock_record_lap(&c, 0), 1);
    c.clock = 61234 + 1234;  // a lap of 61,234 is stored as 59,999
    ASSERT_EQ(orvane_gp_source_clock_record_lap(&c, 1), 1);
    c.clock = 70000;
    ASSERT_EQ(orvane_gp_source_clock_record_lap(&c, 2), 1);
    EXPECT_EQ(c.lap_times[0], 1234);
    EXPECT_EQ(c.lap_times[1], 59999);
    // The lap is measured from the true clock at the previous lap, 62468, which gives 7532.
    // Measuring from the sum of the stored laps, 1234 + 59999 = 61233, would give 8767.
    EXPECT_EQ(c.lap_times[2], 70000 - 62468);
    EXPECT_EQ(c.total, 70000u);  // kept as counted
    // The 7s are markers: three laps fill out[0] to out[2], the total goes right after them, and
    // out[4] must still be 7.
    uint16_t out[6] = {7, 7, 7, 7, 7, 7};
    ASSERT_EQ(orvane_gp_source_clock_times(&c, out), 1);
    EXPECT_EQ(out[0], 1234);
    EXPECT_EQ(out[1], 59999);
    EXPECT_EQ(out[2], 7532);
    EXPECT_EQ(out[3], 59999);  // total of 70,000 read as 59,999
    EXPECT_EQ(out[4], 7);
    EXPECT_EQ(c.total, 70000u);
    // The clock keeps counting but takes no further lap.
    EXPECT_EQ(orvane_gp_source_clock_record_lap(&c, 3), 0);
}

TEST(GpClock, RefusalsChangeNothing) {
    const std::vector<uint8_t> table = step_table();
    struct refusal {
        const char* name;
        orvane_gp_source_clock clock;
        std::function<int(orvane_gp_source_clock*)> call;
    };
    orvane_gp_source_clock fresh;
    ASSERT_EQ(orvane_gp_source_clock_init(&fresh, 3), 1);
    orvane_gp_source_clock battle = running(0);
    orvane_gp_source_clock three = running(3);
    orvane_gp_source_clock bad_frame = three;
    // One past the last entry of a 60-entry table, so a tick that did not check the index would
    // read beyond it.
    bad_frame.frame_index = 60;
    orvane_gp_source_clock one_done = three;
    one_done.clock = 50;
    ASSERT_EQ(orvane_gp_source_clock_record_lap(&one_done, 0), 1);
    orvane_gp_source_clock six = three;
    // Written straight into the field, because init refuses a count of 6 and could not produce
    // this clock.
    six.lap_count = 6;
    uint16_t out[6] = {};
    const std::vector<refusal> cases = {
        {"lap count 6", three, [](orvane_gp_source_clock* c) { return orvane_gp_source_clock_init(c, 6); }},
        {"enable twice", three, [](orvane_gp_source_clock* c) { return orvane_gp_source_clock_enable(c); }},
        {"59-entry table", three, [&](orvane_gp_source_clock* c) { return orvane_gp_source_clock_tick(c, table.data(), 59); }},
        {"no table", three, [](orvane_gp_source_clock* c) { return orvane_gp_source_clock_tick(c, nullptr, 60); }},
        {"frame index 60", bad_frame, [&](orvane_gp_source_clock* c) { return orvane_gp_source_clock_tick(c, table.data(), 60); }},
        {"lap on a disabled clock", fresh, [](orvane_gp_source_clock* c) { return orvane_gp_source_clock_record_lap(c, 0); }},
        {"lap 1 before lap 0", three, [](orvane_gp_source_clock* c) { return orvane_gp_source_clock_record_lap(c, 1); }},
        {"lap 0 twice", one_done, [](orvane_gp_source_clock* c) { return orvane_gp_source_clock_record_lap(c, 0); }},
        {"lap index at the count", three, [](orvane_gp_source_clock* c) { return orvane_gp_source_clock_record_lap(c, 3); }},
        {"Battle never records a lap", battle, [](orvane_gp_source_clock* c) { return orvane_gp_source_clock_record_lap(c, 0); }},
        {"Battle never has times", battle, [&](orvane_gp_source_clock* c) { return orvane_gp_source_clock_times(c, out); }},
        {"lap count above 5", six, [](orvane_gp_source_clock* c) { return orvane_gp_source_clock_record_lap(c, 0); }},
        {"race not over", one_done, [&](orvane_gp_source_clock* c) { return orvane_gp_source_clock_times(c, out); }},
        {"no output", one_done, [](orvane_gp_source_clock* c) { return orvane_gp_source_clock_times(c, nullptr); }},
    };
    for (const refusal& r : cases) {
        SCOPED_TRACE(r.name);
        // The call works on a copy, which leaves r.clock as the reference for the byte comparison.
        orvane_gp_source_clock c = r.clock;
        EXPECT_EQ(r.call(&c), 0);
        EXPECT_EQ(std::memcmp(&c, &r.clock, sizeof c), 0);
    }
    EXPECT_EQ(orvane_gp_source_clock_init(nullptr, 1), 0);
    EXPECT_EQ(orvane_gp_source_clock_enable(nullptr), 0);
    EXPECT_EQ(orvane_gp_source_clock_tick(nullptr, table.data(), 60), 0);
    EXPECT_EQ(orvane_gp_source_clock_record_lap(nullptr, 0), 0);
    EXPECT_EQ(orvane_gp_source_clock_times(nullptr, out), 0);
    // Enabling an enabled clock leaves it counting.
    orvane_gp_source_clock c = three;
    EXPECT_EQ(orvane_gp_source_clock_enable(&c), 0);
    EXPECT_EQ(orvane_gp_source_clock_tick(&c, table.data(), 60), 1);
    EXPECT_EQ(c.clock, 2u);
}
