/*
 * Checks the driver steering functions against numbers worked out by hand: the choice of a
 * response row, the tick that ramps the response, the tick that turns the driver, and the
 * composing of heading and angle. A test fills a zeroed block or input, makes the call, then
 * compares the return code and the fields written. The response tick builds up
 * steering_response_q8; the steering tick adds an eighth of it to steering_offset at high speed
 * and takes its step from a table at low speed. Zero means success, and several refused calls are
 * also checked for leaving the block as it was.
 */
#include "race2d/driver_steering.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// The row is selectors[index] plus class_offsets[selector_flags & 7]. Entry 4 holds -5 in an
// unsigned field, so the sum has to be taken as signed: -5 + 3 = -2, which becomes row 0. Entry 5
// with class 2 gives 8, a row that is refused.
orvane_driver_response_rules addend_table() {
    orvane_driver_response_rules t{};
    t.selectors[3] = 2;
    t.selectors[4] = static_cast<uint32_t>(-5);
    t.selectors[5] = 7;
    t.class_offsets[1] = 3;
    t.class_offsets[2] = 1;
    return t;
}

// The first case sets the retired state, the hop button and flag 0x02 together, so it fixes the
// order: state 0x20, then control 0x0010 or 0x4000 for row 7, then flag 0x02 for row 1, and last
// the sum from the table.
TEST(ResponseRowSelect, PriorityOfTheRowChoices) {
    const orvane_driver_response_rules table = addend_table();
    const struct {
        uint32_t state;
        uint16_t control;
        uint16_t flags;
        uint8_t index;
        uint8_t selector_flags;
        uint8_t slot;
        uint8_t row;
    } cases[] = {
        {0x20, 0x0010, 0x02, 3, 1, 2, 0},  // retired first
        {0, 0x0010, 0x02, 3, 1, 2, 7},     // hop held, whatever the surface
        {0, 0x4000, 0, 3, 1, 2, 7},        // brake held
        {0, 0x8000, 0x02, 3, 1, 1, 1},
        {0, 0x8000, 0, 3, 1, 0, 5},  // 2 + 3
        {0, 0x8000, 0, 3, 9, 0, 5},  // only the low three bits pick the row addend
        {0, 0x8000, 0, 4, 1, 0, 0},  // a negative sum is row 0
        {0, 0x8000, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        orvane_driver_steering_block b{};
        b.steering_state_flags = c.state;
        b.steering_response_flags = c.flags;
        b.steering_response_selector_index = c.index;
        b.steering_response_selector_flags = c.selector_flags;
        // 99 is not an expected row in any case, so a call that succeeds without writing the row
        // is noticed.
        b.steering_response_row = 99;
        ASSERT_EQ(orvane_driver_response_row_select(&b, c.control, &table), 0);
        EXPECT_EQ(b.steering_response_slot, c.slot) << c.control << " " << int(c.index);
        EXPECT_EQ(b.steering_response_row, c.row);
    }
    // Here the refusals begin. Sum 8 returns 1 and the old row 4 survives, whereas a negative sum
    // is quietly turned into row 0.
    orvane_driver_steering_block b{};
    b.steering_response_selector_index = 5;
    b.steering_response_selector_flags = 2;  // 7 + 1
    b.steering_response_row = 4;
    EXPECT_EQ(orvane_driver_response_row_select(&b, 0, &table), 1);
    EXPECT_EQ(b.steering_response_row, 4);
    b.steering_response_selector_index = 16;
    EXPECT_EQ(orvane_driver_response_row_select(&b, 0, &table), 1);
    EXPECT_EQ(orvane_driver_response_row_select(&b, 0, nullptr), 1);
    EXPECT_EQ(orvane_driver_response_row_select(nullptr, 0, &table), 1);
}

// The speed's magnitude shifted right by 20 picks the entry: 0x100000 gives entry 1, a step of 20,
// and 0x6FFFFF gives entry 6, a step of 70. The values all differ, so a wrong step shows which
// entry was read.
constexpr std::array<uint16_t, 10> kSteering = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};

// From 0x700000 upwards, or with flag 0x8000, the step is response / 8 and the response is kept.
// The division truncates: -401 / 8 is -50, where an arithmetic shift would give -51. Below that
// speed the table step is used and the response is cleared, except in source mode 4. Driving
// backwards negates either kind of step.
TEST(SteeringTick, SpeedBandsResponseAndSourceMode) {
    const struct {
        int32_t speed;
        uint8_t source_mode;
        uint16_t control;
        int16_t response;
        uint16_t flags;
        int16_t step;
        int16_t response_after;
    } cases[] = {
        {0x6FFFFF, 0, 0x0100, 400, 0, 70, 0},       // band 6 of the table; the response cleared
        {0x700000, 0, 0x0100, 400, 0, 50, 400},     // fast: response / 8
        {0x700000, 0, 0x0100, -401, 0, -50, -401},  // truncating
        {0x100000, 0, 0x0200, 400, 0, -20, 0},      // left
        {0x100000, 0, 0x0300, 0, 0, -20, 0},        // left wins
        {0x100000, 0, 0x0000, 0, 0, 0, 0},
        {0x100000, 4, 0x0100, 400, 0, 90, 400},       // source mode 4: entry 8, response kept
        {0x100000, 0, 0x0100, 400, 0x8000, 50, 400},  // airborne follows the response
        {-0x100000, 0, 0x0100, 0, 0, -20, 0},         // backwards the step is negated
        {-0x700000, 0, 0x0100, 400, 0, -50, 400},
    };
    for (const auto& c : cases) {
        orvane_driver_steering_block b{};
        b.steering_speed_q16 = c.speed;
        b.steering_source_mode = c.source_mode;
        b.steering_control_word = c.control;
        b.steering_response_q8 = c.response;
        b.steering_response_flags = c.flags;
        // Three different values keep the two results apart. With a step of 70 the offset becomes
        // 1070, the angle 1070 + 300 = 1370 and the heading 1070 - 200 = 870.
        b.steering_offset = 1000;
        b.steering_base_angle = 300;
        b.steering_turn_angle = 200;
        ASSERT_EQ(orvane_driver_steering_tick(&b, kSteering.data(), 10), 0);
        EXPECT_EQ(b.steering_offset, 1000 + c.step) << std::hex << c.speed << std::dec << " " << c.control;
        EXPECT_EQ(b.steering_response_q8, c.response_after);
        EXPECT_EQ(b.steering_angle, 1000 + c.step + 300);
        EXPECT_EQ(b.steering_heading, 1000 + c.step - 200);
    }
}

TEST(SteeringTick, AfterFinishAndShortTables) {
    orvane_driver_steering_block b{};
    b.steering_speed_q16 = 0x100000;
    b.steering_control_word = 0x0100;
    // State 0x2000 suppresses the table step, which would have made the offset 1020, and also
    // stops the angles from being rewritten. Their starting values 5 and 6 match no sum of the
    // other fields.
    b.steering_state_flags = 0x2000;
    b.steering_offset = 1000;
    b.steering_angle = 5;
    b.steering_heading = 6;
    ASSERT_EQ(orvane_driver_steering_tick(&b, kSteering.data(), 10), 0);
    EXPECT_EQ(b.steering_offset, 1000);
    EXPECT_EQ(b.steering_angle, 5);
    EXPECT_EQ(b.steering_heading, 6);

    // The response still moves the accumulator of a fast finished driver, not its angles.
    b.steering_speed_q16 = 0x800000;
    // 80 / 8 adds 10, so 1000 becomes 1010.
    b.steering_response_q8 = 80;
    ASSERT_EQ(orvane_driver_steering_tick(&b, kSteering.data(), 10), 0);
    EXPECT_EQ(b.steering_offset, 1010);
    EXPECT_EQ(b.steering_angle, 5);

    // Ten entries are required even on this fast path, which takes its step from the response and
    // not from the table. The refusal comes before the offset moves.
    EXPECT_EQ(orvane_driver_steering_tick(&b, kSteering.data(), 9), 2);
    EXPECT_EQ(b.steering_offset, 1010);
    EXPECT_EQ(orvane_driver_steering_tick(&b, nullptr, 10), 1);
    EXPECT_EQ(orvane_driver_steering_tick(nullptr, kSteering.data(), 10), 1);
}

// The limit is tested before the ramp is added, so -950 may overshoot to -1050, while a value
// already at or beyond the maximum is set to exactly 1000 in size. Steering against the current
// sign uses the larger reverse step: 50 - 300 = -250. With no direction held the response shrinks
// by 40 and stops at 0 without changing sign. Both directions held count as left.
TEST(SteeringResponseTick, RampReverseAndDecay) {
    const int16_t row[4] = {1000, 300, 100, 40};  // maximum, reverse, ramp, decay
    const struct {
        uint16_t control;
        int16_t response;
        int16_t expected;
    } cases[] = {
        {0x0200, 0, -100},
        {0x0200, -950, -1050},
        {0x0200, -1000, -1000},
        {0x0200, -1200, -1000},
        {0x0200, 50, -250},
        {0x0100, -50, 250},
        {0x0100, 0, 100},
        {0x0100, 950, 1050},
        {0x0100, 1000, 1000},
        {0x0100, 1300, 1000},
        {0x0000, 30, 0},
        {0x0000, 100, 60},
        {0x0000, -30, 0},
        {0x0000, -100, -60},
        {0x0300, 0, -100},
    };
    for (const auto& c : cases) {
        orvane_driver_steering_block b{};
        b.steering_control_word = c.control;
        b.steering_response_q8 = c.response;
        ASSERT_EQ(orvane_driver_steering_response_tick(&b, row, 4), 0);
        EXPECT_EQ(b.steering_response_q8, c.expected) << c.control << " " << c.response;
    }

    orvane_driver_steering_block b{};
    b.steering_control_word = 0x0200;
    b.steering_response_q8 = 500;
    // State 0x80 clears the response outright. Without it, left held against 500 would give 500 -
    // 300 = 200.
    b.steering_state_flags = 0x80;
    ASSERT_EQ(orvane_driver_steering_response_tick(&b, row, 4), 0);
    EXPECT_EQ(b.steering_response_q8, 0);

    // These status values freeze the response: the held left control has no effect and 500 stays.
    for (uint8_t status : {5, 6, 7, 8, 13}) {
        b = {};
        b.steering_control_word = 0x0200;
        b.steering_response_q8 = 500;
        b.steering_response_status = status;
        ASSERT_EQ(orvane_driver_steering_response_tick(&b, row, 4), 0);
        EXPECT_EQ(b.steering_response_q8, 500) << int(status);
    }
    b = {};
    b.steering_control_word = 0x0200;
    b.steering_response_q8 = 500;
    // Flag 0x200 freezes the response as well, but 0x400 set beside it lifts the freeze, and the
    // normal reverse step gives 200.
    b.steering_response_flags = 0x200;
    ASSERT_EQ(orvane_driver_steering_response_tick(&b, row, 4), 0);
    EXPECT_EQ(b.steering_response_q8, 500);
    b.steering_response_flags = 0x600;
    ASSERT_EQ(orvane_driver_steering_response_tick(&b, row, 4), 0);
    EXPECT_EQ(b.steering_response_q8, 200);

    EXPECT_EQ(orvane_driver_steering_response_tick(&b, row, 3), 3);
    EXPECT_EQ(b.steering_response_q8, 200);
    EXPECT_EQ(orvane_driver_steering_response_tick(&b, nullptr, 4), 1);
}

// Selector 15 reaches byte 295 + 8 * 15 = 415, the last of the 416. The other bytes stay zero, so
// reading a wrong one gives no movement.
std::array<uint8_t, 416> speed_rows(uint8_t selector, uint8_t step) {
    std::array<uint8_t, 416> rows{};
    rows[295 + 8 * selector] = step;
    return rows;
}

// Base angle 77, mode 3 and status 4 are markers: a test can tell whether a path cleared them or
// passed them through.
orvane_driver_angle_input angle_input(int16_t heading, int16_t angle, uint16_t target, const uint8_t* rows) {
    orvane_driver_angle_input in{};
    in.state.heading = heading;
    in.state.angle = angle;
    in.state.base_angle = 77;
    in.state.mode = 3;
    in.state.status = 4;
    in.target_angle = target;
    in.selector = 0x12;  // only the low four bits select
    in.speed_rows = rows;
    in.speed_rows_size = 416;
    return in;
}

// A non-zero target takes path 2. A difference from -512 to 511 snaps straight to the target;
// outside that range the heading moves 16 times the row's step byte, 5 * 16 = 80, towards it.
TEST(AngleCompose, TargetPath) {
    const std::array<uint8_t, 416> rows = speed_rows(2, 5);
    orvane_driver_angle_output out{};

    orvane_driver_angle_input in = angle_input(1000, 1000, 1511, rows.data());
    ASSERT_EQ(orvane_driver_angle_compose(&in, &out), 0);
    EXPECT_EQ(out.path, 2);
    EXPECT_EQ(out.state.heading, 1511);
    EXPECT_EQ(out.state.angle, 1511);
    EXPECT_EQ(out.state.base_angle, 77);

    in = angle_input(1000, 1000, 1512, rows.data());
    ASSERT_EQ(orvane_driver_angle_compose(&in, &out), 0);
    EXPECT_EQ(out.state.heading, 1080);
    EXPECT_EQ(out.state.angle, 1080);

    in = angle_input(1000, 1000, 487, rows.data());  // 513 the other way
    ASSERT_EQ(orvane_driver_angle_compose(&in, &out), 0);
    EXPECT_EQ(out.state.heading, 920);

    in = angle_input(1000, 1000, 488, rows.data());
    ASSERT_EQ(orvane_driver_angle_compose(&in, &out), 0);
    EXPECT_EQ(out.state.heading, 488);

    // The difference wraps as a signed 16-bit value: 0x7E00 lies 768 units behind 0x8100.
    in = angle_input(-32512, -32512, 0x7E00, rows.data());
    // 0x7E00 - 0x8100 wraps to -768, so the heading moves down by 80, from -32512 to -32592. An
    // unwrapped difference of 64768 would have turned it the other way.
    ASSERT_EQ(orvane_driver_angle_compose(&in, &out), 0);
    EXPECT_EQ(out.state.heading, -32592);

    // The size check covers the whole table: selector 2 reads only byte 311, yet 415 bytes are
    // refused.
    in.speed_rows_size = 415;
    EXPECT_EQ(orvane_driver_angle_compose(&in, &out), 3);
    int16_t h = 0;
    EXPECT_EQ(orvane_driver_angle_target_callback(0, 0, 0, nullptr, 416, &h), 2);
    EXPECT_EQ(orvane_driver_angle_target_callback(0, 0, 0, rows.data(), 416, nullptr), 1);
}

// With no target the angle chases the heading and the speed rows are not needed, so null is
// accepted. A gap of 2048 moves the angle by 1536 on path 4, and a gap of 2047 closes at once on
// path 3.
TEST(AngleCompose, CatchUpPath) {
    orvane_driver_angle_output out{};
    orvane_driver_angle_input in = angle_input(3000, 952, 0, nullptr);  // 2048 behind
    ASSERT_EQ(orvane_driver_angle_compose(&in, &out), 0);
    EXPECT_EQ(out.path, 4);
    EXPECT_EQ(out.state.angle, 952 + 1536);
    EXPECT_EQ(out.state.heading, 3000);

    in = angle_input(3000, 953, 0, nullptr);
    ASSERT_EQ(orvane_driver_angle_compose(&in, &out), 0);
    EXPECT_EQ(out.path, 3);
    EXPECT_EQ(out.state.angle, 3000);

    in = angle_input(-3000, 0, 0, nullptr);
    ASSERT_EQ(orvane_driver_angle_compose(&in, &out), 0);
    EXPECT_EQ(out.path, 4);
    EXPECT_EQ(out.state.angle, -1536);

    // Called directly, the update reports 3 when the two angles are already equal and 2 when flag
    // 0x0200 is set.
    int16_t a = 0;
    EXPECT_EQ(orvane_driver_angle_target_update(10, 10, 0, &a), 3);
    EXPECT_EQ(orvane_driver_angle_target_update(10, 20, 0x0200, &a), 2);
    EXPECT_EQ(orvane_driver_angle_target_update(10, 20, 0, nullptr), 1);
}

// Flag 0x0800 selects path 1. Each step adds the rate to the turn angle and, while the spin goes
// on, takes 64 from the rate: 300 becomes 236. The heading is the angle plus the turn, 500 + 300 =
// 800.
TEST(AngleCompose, LimitPathWindsASpinDown) {
    orvane_driver_angle_output out{};
    orvane_driver_angle_input in = angle_input(0, 500, 0, nullptr);
    in.state.flags = 0x0800 | 0x0100;
    in.state.rate = 300;
    in.state.turn_angle = 0;
    ASSERT_EQ(orvane_driver_angle_compose(&in, &out), 0);
    EXPECT_EQ(out.path, 1);
    EXPECT_EQ(out.state.turn_angle, 300);
    EXPECT_EQ(out.state.rate, 236);
    EXPECT_EQ(out.state.heading, 800);
    EXPECT_EQ(out.state.status, 4);

    // Below rate 256 the wider end stops the spin at 536, where a strong spin would go on.
    in.state.rate = 236;
    // 300 + 236 = 536 lies inside the end range and the rate is below 256, so the turn is zeroed.
    // The rate keeps its 236, and the spin flags give way to 0x0400.
    in.state.turn_angle = 300;
    ASSERT_EQ(orvane_driver_angle_compose(&in, &out), 0);
    EXPECT_EQ(out.state.turn_angle, 0);
    EXPECT_EQ(out.state.rate, 236);
    EXPECT_EQ(out.state.status, 0);
    EXPECT_EQ(out.state.flags, 0x0400);

    // 1100 + 100 = 1200 is past the range, so a full 1152 is taken off and the spin continues from
    // 48.
    in.state.rate = 100;
    in.state.turn_angle = 1100;
    ASSERT_EQ(orvane_driver_angle_compose(&in, &out), 0);
    EXPECT_EQ(out.state.turn_angle, 1200 - 1152);
    EXPECT_EQ(out.state.status, 4);

    // Inside -1152..1151 the spin ends.
    in.state.rate = 100;
    in.state.turn_angle = 1051;
    // The input flags are 0x4B42. Ending the spin clears 0x0B00 and sets 0x0400, while 0x4000 and
    // the low bits pass through, giving 0x4442.
    in.state.flags = 0x0A00 | 0x4000 | 0x0100 | 0x0042;
    ASSERT_EQ(orvane_driver_angle_compose(&in, &out), 0);
    EXPECT_EQ(out.state.turn_angle, 0);
    EXPECT_EQ(out.state.flags, 0x4442);
    EXPECT_EQ(out.state.base_angle, 0);
    EXPECT_EQ(out.state.mode, 0);
    EXPECT_EQ(out.state.status, 0);
    EXPECT_EQ(out.state.heading, 500);

    // Without flag 0x0100 the lower end of the range is -952. -1053 + 100 = -953 misses it and
    // winds up by 952 to -1; starting at -1052 lands on -952 and ends the spin with status 3.
    orvane_driver_angle_limit limit{};
    ASSERT_EQ(orvane_driver_angle_limit_callback(100, 0, -1053, &limit), 0);
    EXPECT_EQ(limit.turn_angle, -1);
    EXPECT_EQ(limit.status, 1);
    ASSERT_EQ(orvane_driver_angle_limit_callback(100, 0, -1052, &limit), 0);
    EXPECT_EQ(limit.status, 3);
    // One step turns at most 4096, but the rate still loses only its usual 64.
    ASSERT_EQ(orvane_driver_angle_limit_callback(5000, 0x100, 0, &limit), 0);
    EXPECT_EQ(limit.turn_angle, 4096);
    EXPECT_EQ(limit.rate, 4936);
    EXPECT_EQ(limit.status, 2);
    EXPECT_EQ(orvane_driver_angle_limit_callback(0, 0, 0, nullptr), 1);
    EXPECT_EQ(orvane_driver_angle_compose(nullptr, &out), 1);
}

}  // namespace
