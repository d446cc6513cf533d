/*
 * Pins the exact results of the driver turn response one tick at a time, from drift entry through
 * spins, burnout and collision recovery back to normal steering. Each case fills a steering block,
 * runs one or more ticks and compares status, angles, flags and timers, so the block carries the
 * state from one call to the next. Speeds and targets are 16.16 fixed point, where 0x1000000 is
 * 256.0, and many cases sit one unit either side of a bound. The tick functions return 0 when they
 * ran and 1 when they refused their arguments. Expected angles come from the round coefficients in
 * kRow plus steps fixed in the code under test, so changing a coefficient shifts many
 * expectations.
 */
#include "race2d/driver_turn_response.h"

#include <gtest/gtest.h>

namespace {

// Row values: drift threshold -64, drift step 256, base limit 4096, base step A 128,
// wind-back step 256, base step B 192, turn step 128, turn limit 1024.
constexpr int16_t kRow[8] = {-64, 256, 4096, 128, 256, 192, 128, 1024};

orvane_driver_response_rules response_table() {
    orvane_driver_response_rules t{};
    // Every row gets the same coefficients, so a case may change its row number without changing
    // the step sizes it expects.
    for (auto& row : t.coefficients)
        for (int i = 0; i < 8; ++i) row[i] = kRow[i];
    return t;
}

orvane_driver_steering_block block(uint8_t status, int32_t speed, uint16_t control) {
    // Value initialisation zeroes every field not set below, and many cases rely on that for
    // angles, flags, timers and the driver mode.
    orvane_driver_steering_block b{};
    b.steering_response_status = status;
    b.steering_speed_q16 = speed;
    b.steering_control_word = control;
    // A non-zero row matters: with row 0 a drift on the accelerator alone drops to status 14.
    b.steering_response_row = 1;
    return b;
}

// Runs one tick against a shared constant table. Events go to a throwaway local unless the caller
// passes its own, so a case that ignores them needs no setup.
int turn(orvane_driver_steering_block& b, int32_t target, orvane_driver_turn_events* events = nullptr) {
    static const orvane_driver_response_rules table = response_table();
    orvane_driver_turn_events local{};
    return orvane_driver_source_turn_response_tick(&b, target, &table, events ? events : &local);
}

// With the enable byte set, 256.0 below the target still enters a drift and 304.0 does not.
// Without it the row's threshold of -64 decides: a speed 32.0 below the target passes if the
// response is hard enough, while 80.0 below fails at any response tried here. The response bounds
// are not symmetric: 768 enters, but on the negative side -768 does not and -769 does.
TEST(TurnResponse, DriftEntry) {
    const struct {
        uint8_t enable;
        int32_t speed;
        int32_t target;
        int16_t response;
        uint8_t status;
    } cases[] = {
        {1, 0x3000000, 0x4000000, 0, 1},    // within 288.0 of the target
        {1, 0x3000000, 0x4300000, 0, 0},    // 304.0 below
        {0, 0x3000000, 0x3000000, 0, 1},    // at the target
        {0, 0x3000000, 0x3200000, 768, 1},  // above the threshold while turning hard
        {0, 0x3000000, 0x3200000, 767, 0},
        {0, 0x3000000, 0x3200000, -769, 1},
        {0, 0x3000000, 0x3200000, -768, 0},
        {0, 0x3000000, 0x3500000, 768, 0},  // beyond the threshold
        {0, 0xFFFFFF, 0x800000, 0, 0},      // too slow without the drift enable byte
        {1, 0xFFFFFF, 0x800000, 0, 1},
    };
    for (const auto& c : cases) {
        // The control word has no direction bit, so entry here depends on speed, target, enable
        // byte and response alone.
        orvane_driver_steering_block b = block(0, c.speed, 0x8000);
        b.steering_drift_enable = c.enable;
        b.steering_response_q8 = c.response;
        // A non-zero start value shows that the drift angle is cleared whether or not the drift
        // begins.
        b.steering_drift_angle = 77;
        b.steering_turn_angle = 200;
        ASSERT_EQ(turn(b, c.target), 0);
        EXPECT_EQ(b.steering_response_status, c.status)
            << std::hex << c.speed << " " << c.target << std::dec << " " << c.response;
        EXPECT_EQ(b.steering_drift_angle, 0);
        // Without a drift the slide winds back.
        EXPECT_EQ(b.steering_turn_angle, c.status == 1 ? 200 : 72);
    }
}

TEST(TurnResponse, DriftHeldRightSpinsOutWithStatus7AndLosesTheCharge) {
    orvane_driver_steering_block b = block(1, 0x3000000, 0x8100 | 0x40);
    b.steering_response_flags = 0x40;
    int ticks = 0;
    // The cap turns a drift that never spins out into a failed tick count instead of a test that
    // hangs.
    while (b.steering_response_status == 1 && ticks < 500) {
        ASSERT_EQ(turn(b, 0x3000000), 0);
        ++ticks;
    }
    EXPECT_EQ(ticks, 125);
    EXPECT_EQ(b.steering_response_status, 7);
    EXPECT_EQ(b.steering_response_q8, 0);
    EXPECT_GT(static_cast<int16_t>(b.steering_drift_angle), 31231);
    EXPECT_EQ(b.steering_response_flags & 0x40, 0);
    EXPECT_EQ(b.steering_control_word, 0x8140);
    // Holding right drives the base angle to the negative base limit; the left case below ends at
    // +4096.
    EXPECT_EQ(b.steering_base_angle, -4096);
}

// Not a mirror of the right case: here the charge flag 0x40 survives and bit 0x40 of the control
// word is cleared, while a right spin-out does the reverse. The tick counts differ too, so the two
// directions can't be folded into one by flipping signs.
TEST(TurnResponse, DriftHeldLeftSpinsOutWithStatus8AndClearsTheControlBit) {
    orvane_driver_steering_block b = block(1, 0x3000000, 0x8200 | 0x40);
    b.steering_response_flags = 0x40;
    int ticks = 0;
    while (b.steering_response_status == 1 && ticks < 500) {
        ASSERT_EQ(turn(b, 0x3000000), 0);
        ++ticks;
    }
    EXPECT_EQ(ticks, 123);
    EXPECT_EQ(b.steering_response_status, 8);
    // The cast reads the 16 bits as signed: 0x8500 is 34048 unsigned and -31488 signed.
    EXPECT_EQ(static_cast<int16_t>(b.steering_drift_angle), -31488);
    EXPECT_EQ(b.steering_response_flags & 0x40, 0x40);
    EXPECT_EQ(b.steering_control_word, 0x8200);
    EXPECT_EQ(b.steering_base_angle, 4096);
}

TEST(TurnResponse, DriftStepsAnglesAndSlideDepth) {
    // Left with a positive turn angle: slide depth from the turn angle, then one step each.
    orvane_driver_steering_block b = block(1, 0x3000000, 0x8200);
    b.steering_turn_angle = 6144;
    b.steering_response_flags = 0x25 | 0x01;  // bit 0 keeps the depth bits through the entry
    b.steering_base_angle = -100;
    b.steering_drift_angle = 10;
    ASSERT_EQ(turn(b, 0x3000000), 0);
    // Bit 0 is used up by the entry, so 0x25 leaves 0x24.
    EXPECT_EQ(b.steering_response_flags, 0x24);
    EXPECT_EQ(b.steering_turn_angle, 6144 - 128);  // beyond the turn limit it turns back
    // The drift step of 256 comes from the row; the extra 224 is in none of its values. One tick
    // takes 10 to 490.
    EXPECT_EQ(b.steering_drift_angle, 10 + 256 + 224);
    // A base angle on the far side of zero from the held direction moves by base step B, so -100
    // becomes 92.
    EXPECT_EQ(b.steering_base_angle, -100 + 192);

    // Right with a negative turn angle inside the limit.
    b = block(1, 0x3000000, 0x8100);
    b.steering_turn_angle = -3073;
    b.steering_base_angle = 4000;
    ASSERT_EQ(turn(b, 0x3000000), 0);
    EXPECT_EQ(b.steering_response_flags, 0x04);
    // The turn step works back towards zero here, from -3073 to -2945, whereas a right drift that
    // starts at 0 moves to -128, as the last case shows.
    EXPECT_EQ(b.steering_turn_angle, -3073 + 128);
    EXPECT_EQ(static_cast<int16_t>(b.steering_drift_angle), -480);
    EXPECT_EQ(b.steering_base_angle, 4000 - 192);

    // The base angle is clamped to the base limit.
    b = block(1, 0x3000000, 0x8100);
    b.steering_base_angle = -4000;
    ASSERT_EQ(turn(b, 0x3000000), 0);
    // Either base step would overshoot from -4000, to -4128 or -4192, so the clamp decides the
    // result.
    EXPECT_EQ(b.steering_base_angle, -4096);
    EXPECT_EQ(b.steering_turn_angle, -128);
}

// A drift at 255.99 or slower falls to status 14 even with the accelerator and a direction held.
// Above that it needs a non-zero row or both pedal bits, 0x8000 and 0x4000, together.
TEST(TurnResponse, DriftHoldsOnlyWhileFastWithARowOrBothPedals) {
    orvane_driver_steering_block b = block(1, 0xFFFFFF, 0x8100);
    ASSERT_EQ(turn(b, 0), 0);
    EXPECT_EQ(b.steering_response_status, 14);

    b = block(1, 0x3000000, 0x8100);
    b.steering_response_row = 0;
    ASSERT_EQ(turn(b, 0x3000000), 0);
    EXPECT_EQ(b.steering_response_status, 14);

    b = block(1, 0x3000000, 0xC100);
    b.steering_response_row = 0;
    ASSERT_EQ(turn(b, 0x3000000), 0);
    EXPECT_EQ(b.steering_response_status, 1);

    // Off the accelerator the drift carries on only at 448.0 with hop held.
    b = block(1, 0x1C00000, 0x0110);
    ASSERT_EQ(turn(b, 0x1C00000), 0);
    EXPECT_EQ(b.steering_response_status, 1);
    EXPECT_EQ(static_cast<int16_t>(b.steering_drift_angle), -480);
    // One unit under 448.0 the hop bit no longer holds the drift.
    b = block(1, 0x1BFFFFF, 0x0110);
    b.steering_drift_angle = 600;
    ASSERT_EQ(turn(b, 0x1C00000), 0);
    EXPECT_EQ(b.steering_drift_angle, 600 - 480);  // the exit unwinds the drift angle
}

// A charge held when the direction is released turns into a boost: driver mode 12 with an exit
// timer of 48, and status 14 to unwind what is left.
TEST(TurnResponse, ChargedExitFromAHeldDrift) {
    orvane_driver_steering_block b = block(1, 0x3000000, 0x8000);  // direction released
    b.steering_response_flags = 0x40;
    b.steering_turn_angle = 100;
    b.steering_drift_angle = 300;
    orvane_driver_turn_events e{};
    ASSERT_EQ(turn(b, 0x3700000, &e), 0);  // 112.0 below the target is fast enough
    EXPECT_EQ(e.charged_audio_cue, 1);
    EXPECT_EQ(e.charged_particles, 1);
    EXPECT_EQ(e.charged_exit, 1);
    EXPECT_EQ(b.steering_response_status, 14);
    EXPECT_EQ(b.steering_base_angle, 0);
    EXPECT_EQ(b.steering_exit_timer, 48);
    EXPECT_EQ(b.steering_driver_mode, 12);
    EXPECT_EQ(b.steering_turn_angle, 0);
    // The exit subtracts the full 480 without stopping at zero, so 300 becomes -180.
    EXPECT_EQ(static_cast<int16_t>(b.steering_drift_angle), -180);  // the drift exit may cross 0

    // Burnout slot: no particles; a retired driver: no sound cue.
    b = block(1, 0x3000000, 0x8000);
    b.steering_response_flags = 0x40;
    b.steering_response_slot = 3;
    b.steering_state_flags = 0x20;
    // The same event struct is reused with its three fields still 1, so the zeros below also show
    // that each call resets it.
    ASSERT_EQ(turn(b, 0x3000000, &e), 0);
    EXPECT_EQ(e.charged_audio_cue, 0);
    EXPECT_EQ(e.charged_particles, 0);
    EXPECT_EQ(e.charged_exit, 1);
}

TEST(TurnResponse, ChargeKeptOffTheGroundLostWhenSlow) {
    // Off the ground neither boost nor loss.
    orvane_driver_steering_block b = block(1, 0x3000000, 0x8000);
    b.steering_response_flags = 0x40;
    b.steering_state_flags = 0x800;
    orvane_driver_turn_events e{};
    ASSERT_EQ(turn(b, 0x3000000, &e), 0);
    EXPECT_EQ(e.charged_exit, 0);
    EXPECT_EQ(b.steering_response_status, 1);
    EXPECT_EQ(b.steering_response_flags, 0x40);
    EXPECT_EQ(b.steering_driver_mode, 0);

    // More than 128.0 below the target: the charge is lost, the base angle left alone.
    b = block(1, 0x2000000, 0x8000);
    b.steering_response_flags = 0x40;
    b.steering_base_angle = 50;
    // The speed is 512.0 and the target one unit over 640.0, just past the 128.0 margin.
    ASSERT_EQ(turn(b, 0x2800001, &e), 0);
    EXPECT_EQ(e.charged_exit, 0);
    EXPECT_EQ(b.steering_response_flags, 0);
    EXPECT_EQ(b.steering_base_angle, 50);
    // Losing the charge takes up this tick: the slide stays in status 1 and the base angle doesn't
    // wind back.
    EXPECT_EQ(b.steering_response_status, 1);

    // A boost already running (mode 8) also loses it.
    b = block(1, 0x3000000, 0x8000);
    b.steering_response_flags = 0x40;
    b.steering_driver_mode = 8;
    ASSERT_EQ(turn(b, 0x3000000, &e), 0);
    EXPECT_EQ(b.steering_response_flags, 0);
    EXPECT_EQ(b.steering_driver_mode, 8);

    // Without a charge the slide just ends.
    b = block(1, 0x3000000, 0x8000);
    ASSERT_EQ(turn(b, 0x3000000, &e), 0);
    EXPECT_EQ(b.steering_response_status, 0);

    // A wind-back landing exactly on 0 ends the slide only on the next call.
    b = block(1, 0x3000000, 0x8000);
    // The end of the slide is tested before the wind-back step. The first call takes 256 to 0 and
    // keeps status 1; the second finds 0 and ends it.
    b.steering_base_angle = 256;
    ASSERT_EQ(turn(b, 0x3000000, &e), 0);
    EXPECT_EQ(b.steering_base_angle, 0);
    EXPECT_EQ(b.steering_response_status, 1);
    ASSERT_EQ(turn(b, 0x3000000, &e), 0);
    EXPECT_EQ(b.steering_response_status, 0);
}

// Status 5 turns by -2560 a tick and status 6 by +2560. A spin ends when that step changes the
// sign, with 0 counted as positive: 2559 to -1 ends status 5, but 2560 to 0 does not, while -2560
// to 0 does end status 6. The speed must also be under 768.0 and the drift angle zero.
TEST(TurnResponse, HitSpinsEnd) {
    const struct {
        uint8_t status;
        int16_t turn_angle;
        int32_t speed;
        uint16_t drift;
        uint8_t expected_status;
        int16_t expected_turn;
    } cases[] = {
        {5, 2559, 0x2FFFFFF, 0, 14, -1},
        {5, 0, 0x2000000, 0, 14, -2560},
        {5, 2560, 0x2000000, 0, 5, 0},
        {5, -1, 0x2000000, 0, 5, -2561},
        {5, 1000, 0x3000000, 0, 5, -1560},
        {5, 1000, 0x2000000, 3, 5, -1560},
        {6, -1, 0x2000000, 0, 14, 2559},
        {6, -2560, 0x2000000, 0, 14, 0},
        {6, -2561, 0x2000000, 0, 6, -1},
        {6, 0, 0x2000000, 0, 6, 2560},
    };
    for (const auto& c : cases) {
        orvane_driver_steering_block b = block(c.status, c.speed, 0x8000);
        b.steering_turn_angle = c.turn_angle;
        b.steering_drift_angle = c.drift;
        ASSERT_EQ(turn(b, 0), 0);
        // The cast to int prints the status as a number, since a uint8_t would stream as a
        // character.
        EXPECT_EQ(b.steering_response_status, c.expected_status) << int(c.status) << " " << c.turn_angle;
        EXPECT_EQ(b.steering_turn_angle, c.expected_turn);
        // An ending hit spin adds 0x400 to the 0x08 that a running one sets.
        EXPECT_EQ(b.steering_response_flags, c.expected_status == 14 ? 0x408 : 0x08);
        // During a hit spin the drift angle serves as a countdown that holds the spin open, losing
        // one each tick.
        if (c.drift) { EXPECT_EQ(b.steering_drift_angle, c.drift - 1); }
    }
    // Flag 0x02 ends the spin without turning.
    orvane_driver_steering_block b = block(6, 0x4000000, 0x8000);
    b.steering_turn_angle = 900;
    b.steering_response_flags = 0x02;
    ASSERT_EQ(turn(b, 0), 0);
    EXPECT_EQ(b.steering_response_status, 14);
    EXPECT_EQ(b.steering_response_flags, 0x40A);
    EXPECT_EQ(b.steering_turn_angle, 900);
}

// The step is 1152 and the speed bound 384.0. Landing exactly on 0 ends neither direction, unlike
// status 6: -1152 to 0 keeps status 8, and it takes -1151 to 1 to finish.
TEST(TurnResponse, SurfaceSpinsEnd) {
    const struct {
        uint8_t status;
        int16_t turn_angle;
        int32_t speed;
        uint8_t expected_status;
        int16_t expected_turn;
    } cases[] = {
        {7, 1151, 0x17FFFFF, 14, -1},
        {7, 0, 0x1000000, 14, -1152},
        {7, 1152, 0x1000000, 7, 0},
        {7, 1151, 0x1800000, 7, -1},
        {8, -1151, 0x1000000, 14, 1},
        {8, -1, 0x1000000, 14, 1151},
        {8, 0, 0x1000000, 8, 1152},
        {8, -1152, 0x1000000, 8, 0},
    };
    for (const auto& c : cases) {
        orvane_driver_steering_block b = block(c.status, c.speed, 0x8000);
        b.steering_turn_angle = c.turn_angle;
        ASSERT_EQ(turn(b, 0), 0);
        EXPECT_EQ(b.steering_response_status, c.expected_status) << int(c.status) << " " << c.turn_angle;
        EXPECT_EQ(b.steering_turn_angle, c.expected_turn);
        // Unlike a hit spin, the end of a surface spin doesn't add 0x400.
        EXPECT_EQ(b.steering_response_flags, 0x08);
    }
    orvane_driver_steering_block b = block(7, 0x1000000, 0x8000);
    b.steering_turn_angle = 500;
    b.steering_response_flags = 0x02;
    ASSERT_EQ(turn(b, 0), 0);
    EXPECT_EQ(b.steering_response_status, 14);
    EXPECT_EQ(b.steering_turn_angle, 500);
}

// While the spin delay runs, the turn angle swings by 1536 instead of taking the 2560 spin step,
// and the status holds.
TEST(TurnResponse, SpinDelayWobblesAndBrakeEscapes) {
    // The first delay tick wobbles by +1536.
    orvane_driver_steering_block b = block(6, 0x4000000, 0x8000);
    b.steering_spin_delay = 60;
    b.steering_audio_cue = 99;
    ASSERT_EQ(turn(b, 0), 0);
    EXPECT_EQ(b.steering_spin_delay, 59);
    EXPECT_EQ(b.steering_audio_cue, 0);
    EXPECT_EQ(b.steering_turn_angle, 1536);
    EXPECT_EQ(b.steering_response_status, 6);

    // The delay is counted down first and the new value picks the swing: 25 becomes 24 and adds
    // 1536, 24 becomes 23 and subtracts it, so 100 goes to -1436. At 16 the swing is over and -5
    // goes to 0.
    const struct {
        uint16_t delay;
        int16_t turn_angle;
        int16_t expected;
    } wobble[] = {{49, 0, -1536}, {41, 0, 1536}, {33, 0, -1536}, {25, 0, 1536}, {24, 100, -1436}, {17, -5, 0}, {16, 0, 0}};
    for (const auto& c : wobble) {
        b = block(5, 0x4000000, 0x8000);
        b.steering_spin_delay = c.delay;
        b.steering_turn_angle = c.turn_angle;
        ASSERT_EQ(turn(b, 0), 0);
        EXPECT_EQ(b.steering_turn_angle, c.expected) << c.delay;
        EXPECT_EQ(b.steering_response_status, 5);
    }

    // A hard spin cuts the delay at 59; the spin itself then turns on.
    b = block(6, 0x4000000, 0x8000);
    b.steering_spin_delay = 60;
    b.steering_turn_angle = -4864;
    ASSERT_EQ(turn(b, 0), 0);
    EXPECT_EQ(b.steering_spin_delay, 0);
    EXPECT_EQ(b.steering_audio_cue, 162);
    // The cut falls through to the normal spin step in the same call, with no wobble added: -4864
    // becomes -2304.
    EXPECT_EQ(b.steering_turn_angle, -4864 + 2560);

    // At 640.0 or slower the delay stops at once.
    b = block(5, 0x2800000, 0x8000);
    b.steering_spin_delay = 30;
    b.steering_drift_angle = 5;
    ASSERT_EQ(turn(b, 0), 0);
    EXPECT_EQ(b.steering_spin_delay, 0);
    EXPECT_EQ(b.steering_audio_cue, 162);

    // Brake alone escapes at once.
    b = block(5, 0x4000000, 0x4000);
    b.steering_spin_delay = 30;
    b.steering_turn_angle = 3000;
    ASSERT_EQ(turn(b, 0), 0);
    EXPECT_EQ(b.steering_spin_delay, 0);
    EXPECT_EQ(b.steering_audio_cue, 165);
    EXPECT_EQ(b.steering_response_status, 14);
    EXPECT_EQ(b.steering_turn_angle, 0);

    // Not with a direction, nor for a retired driver.
    for (uint32_t state : {0u, 0x20u}) {
        // Each pass leaves one obstacle: a direction bit for the active driver, or the retired
        // flag with the brake alone. In both the delay simply counts on from 30 to 29.
        b = block(5, 0x4000000, state ? 0x4000 : 0x4100);
        b.steering_state_flags = state;
        b.steering_spin_delay = 30;
        ASSERT_EQ(turn(b, 0), 0);
        EXPECT_EQ(b.steering_response_status, 5);
        EXPECT_EQ(b.steering_spin_delay, 29);
    }
}

// Burnout starts with both pedals at 256.0 or slower; one unit more, or driver mode 4, prevents
// it.
TEST(TurnResponse, Burnout) {
    orvane_driver_steering_block b = block(0, 0x1000000, 0xC000);
    ASSERT_EQ(turn(b, 0x4000000), 0);
    EXPECT_EQ(b.steering_response_status, 15);
    b = block(0, 0x1000001, 0xC000);
    ASSERT_EQ(turn(b, 0x4000000), 0);
    EXPECT_NE(b.steering_response_status, 15);
    b = block(0, 0x1000000, 0xC000);
    b.steering_driver_mode = 4;
    ASSERT_EQ(turn(b, 0x4000000), 0);
    EXPECT_NE(b.steering_response_status, 15);

    b = block(15, 0x800000, 0xC100);
    b.steering_response_q8 = 500;
    b.steering_turn_angle = 300;
    ASSERT_EQ(turn(b, 0x4000000), 0);
    EXPECT_EQ(b.steering_response_status, 15);
    EXPECT_EQ(b.steering_response_slot, 3);
    EXPECT_EQ(b.steering_response_q8, 500);
    // The turn angle unwinds by one turn step, 300 to 172, while a held direction preserves the
    // response.
    EXPECT_EQ(b.steering_turn_angle, 172);

    // The block carries on from the previous call. Releasing the direction clears the response but
    // keeps the burnout; releasing the brake afterwards ends it.
    b.steering_control_word = 0xC000;
    ASSERT_EQ(turn(b, 0x4000000), 0);
    EXPECT_EQ(b.steering_response_q8, 0);
    EXPECT_EQ(b.steering_response_status, 15);

    b.steering_response_q8 = 40;
    b.steering_control_word = 0x8000;
    ASSERT_EQ(turn(b, 0x4000000), 0);
    EXPECT_EQ(b.steering_response_status, 0);
    EXPECT_EQ(b.steering_response_q8, 0);
}

// The base and turn angles each move up to 1024 towards zero, and status 14 follows once both are
// there. Base 1024 reaches 0 but waits, because the turn angle only gets from -2000 to -976. Off
// the accelerator nothing unwinds at 16.0, and one unit slower ends the response at once.
TEST(TurnResponse, CollisionResponse) {
    const struct {
        uint16_t control;
        int32_t speed;
        int16_t base;
        int16_t turn_angle;
        uint8_t status;
        int16_t expected_base;
        int16_t expected_turn;
    } cases[] = {
        {0x8000, 0xFFFFFF, 3000, 500, 11, 0, 500},  // slow with accelerate: base cleared only
        {0x8000, 0x2000000, 3000, 500, 11, 1976, 0},
        {0x8000, 0x2000000, 1024, -2000, 11, 0, -976},
        {0x8000, 0x2000000, -1025, 0, 11, -1, 0},
        {0x8000, 0x2000000, -1024, 0, 14, 0, 0},
        {0x8000, 0x2000000, 500, 0, 14, 0, 0},
        {0x0000, 0x100000, 3000, 0, 11, 3000, 0},
        {0x0000, 0xFFFFF, 3000, 0, 14, 0, 0},
    };
    for (const auto& c : cases) {
        orvane_driver_steering_block b = block(11, c.speed, c.control);
        b.steering_driver_mode = 11;
        b.steering_base_angle = c.base;
        b.steering_turn_angle = c.turn_angle;
        ASSERT_EQ(orvane_driver_collision_response_tick(&b), 0);
        EXPECT_EQ(b.steering_response_status, c.status) << c.base << " " << std::hex << c.speed;
        // The driver mode is released together with the status, and stays 11 until then.
        EXPECT_EQ(b.steering_driver_mode, c.status == 14 ? 0 : 11);
        EXPECT_EQ(b.steering_base_angle, c.expected_base);
        EXPECT_EQ(b.steering_turn_angle, c.expected_turn);
    }
    EXPECT_EQ(orvane_driver_collision_response_tick(nullptr), 1);
}

// Here a wind-back that lands on 0 finishes in the same call, so 256 gives status 0 while 300
// leaves 44 and stays. An angle that is still too large goes to status and mode 11: -16641 is
// -16385 after one step, whereas -16384 comes down to -16128 and stays in status 14.
TEST(TurnResponse, Status14WindsBackToNormalOrHandsToTheNormalResponse) {
    const struct {
        int16_t base;
        uint8_t status;
        uint8_t mode;
    } cases[] = {{0, 0, 0}, {256, 0, 0}, {300, 14, 0}, {20000, 11, 11}, {-16384, 14, 0}, {-16641, 11, 11}};
    for (const auto& c : cases) {
        orvane_driver_steering_block b = block(14, 0x3000000, 0x8000);
        b.steering_base_angle = c.base;
        // Events start at 1 so that a zero proves the call cleared them.
        orvane_driver_turn_events e{1, 1, 1};
        ASSERT_EQ(orvane_driver_source_status14_tick(&b, 0x3000000, 1, 1, kRow, &e), 0);
        EXPECT_EQ(b.steering_response_status, c.status) << c.base;
        EXPECT_EQ(b.steering_driver_mode, c.mode);
        EXPECT_EQ(e.charged_exit, 0);
    }
    // A held charge at the end of the wind-back still gives the charged exit.
    orvane_driver_steering_block b = block(14, 0x3000000, 0x8000);
    b.steering_response_flags = 0x40;
    orvane_driver_turn_events e{};
    // The first of the two switches is 0 here and silences only the sound cue; particles and boost
    // still happen.
    ASSERT_EQ(orvane_driver_source_status14_tick(&b, 0x3000000, 0, 1, kRow, &e), 0);
    EXPECT_EQ(e.charged_audio_cue, 0);
    EXPECT_EQ(e.charged_particles, 1);
    EXPECT_EQ(e.charged_exit, 1);
    EXPECT_EQ(b.steering_driver_mode, 12);
    EXPECT_EQ(b.steering_exit_timer, 48);
}

TEST(TurnResponse, ArgumentsAndEntryClearing) {
    const orvane_driver_response_rules table = response_table();
    orvane_driver_turn_events e{1, 1, 1};
    orvane_driver_steering_block b = block(2, 0x3000000, 0);
    b.steering_response_flags = 0x2C | 0x40;
    ASSERT_EQ(orvane_driver_source_turn_response_tick(&b, 0, &table, &e), 0);
    EXPECT_EQ(e.charged_audio_cue + e.charged_particles + e.charged_exit, 0);
    // Without bit 0 the entry clears all of 0x2C, but the charge bit 0x40 must survive it.
    EXPECT_EQ(b.steering_response_flags, 0x40);

    b.steering_response_row = 8;
    EXPECT_EQ(orvane_driver_source_turn_response_tick(&b, 0, &table, &e), 1);
    // Row 7 is accepted, as the left variant's result shows, so the refusals in between come from
    // the null pointers.
    b.steering_response_row = 7;
    EXPECT_EQ(orvane_driver_source_turn_response_tick(nullptr, 0, &table, &e), 1);
    EXPECT_EQ(orvane_driver_source_turn_response_tick(&b, 0, nullptr, &e), 1);
    EXPECT_EQ(orvane_driver_source_left_turn_response_tick(&b, 0, &table), 0);
    EXPECT_EQ(orvane_driver_charged_steering_exit_tick(nullptr, 0, kRow, 1, 1, &e), 1);
    EXPECT_EQ(orvane_driver_source_status14_tick(&b, 0, 1, 1, nullptr, &e), 1);

    // The left variant runs the same machine.
    b = block(1, 0x3000000, 0x8000);
    b.steering_response_flags = 0x40;
    ASSERT_EQ(orvane_driver_source_left_turn_response_tick(&b, 0x3000000, &table), 0);
    EXPECT_EQ(b.steering_driver_mode, 12);

    // The drift exit only acts on a drifting kart.
    b = block(0, 0x3000000, 0x8000);
    b.steering_drift_angle = 600;
    // A block that isn't drifting still returns 0: the call is valid but leaves the drift angle at
    // 600.
    ASSERT_EQ(orvane_driver_charged_steering_exit_tick(&b, 0, kRow, 1, 1, &e), 0);
    EXPECT_EQ(b.steering_drift_angle, 600);
}

}  // namespace
