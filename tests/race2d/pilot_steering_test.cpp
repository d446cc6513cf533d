/*
 * Drives the steering stage of the pilot one tick at a time and checks the state it leaves behind.
 * A fixture owns small tables and points the table record at them; a test then sets a speed and a
 * response status and calls run with a control word. Results are read from the driver, where
 * status, acceleration and sound requests end up, and from the context, whose flags say how the
 * acceleration was decided. Driver and context live on between calls on one fixture, so a second
 * run continues from the first.
 */
#include "race2d/driver_steering.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Row values: drift threshold -64, drift step 256, base limit 4096, base step A 128,
// wind-back step 256, base step B 192, turn step 128, turn limit 1024.
constexpr int16_t kRow[8] = {-64, 256, 4096, 128, 256, 192, 128, 1024};

// The table record t points into the arrays of the same object. A copied fixture would still point
// at the arrays of the one it came from, so each test builds its own in place.
struct stage_fixture {
    orvane_driver_response_rules response{};
    std::array<uint16_t, 10> steering = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    // Rows of four values, one per response slot; the third is the ramp step, 200 in row 1. The
    // constructor does not attach this table, so the ramp takes part only where a test sets the
    // pointer.
    std::array<int16_t, 16> steering_response = {1000, 300, 100, 40, 2000, 600, 200, 80,
                                                 3000, 900, 300, 120, 4000, 1200, 400, 160};
    std::array<int16_t, 64> coast{};
    std::array<int16_t, 8> brake_a = {-20, -21, -22, -23, -24, -25, -26, -27};
    std::array<int16_t, 8> brake_b = {-40, -41, -42, -43, -44, -45, -46, -47};
    std::array<int16_t, 8> factors{};
    // The entries are all different, so the resulting acceleration shows which index was read. The
    // index is the integer speed shifted right by 6, and the entry is multiplied by 256 to give
    // 16.16.
    std::array<int16_t, 16> forward = {30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45};
    orvane_mushroom_rules mushroom = {300, 40, 600, 128, 0x400000};
    orvane_driver_tables t{};
    orvane_driver d{};
    orvane_driver_tick_context c{};

    stage_fixture() {
        // Every response row gets the same values, so the expected numbers do not depend on which
        // row a test ends up using.
        for (auto& row : response.coefficients)
            for (int i = 0; i < 8; ++i) row[i] = kRow[i];
        t.response_table = &response;
        t.steering = steering.data();
        t.steering_count = steering.size();
        t.coast_acceleration = coast.data();
        t.coast_acceleration_count = coast.size();
        t.brake_acceleration_a = brake_a.data();
        t.brake_acceleration_a_count = brake_a.size();
        t.brake_acceleration_b = brake_b.data();
        t.brake_acceleration_b_count = brake_b.size();
        t.forward_response_factors = factors.data();
        t.forward_response_factor_count = factors.size();
        t.forward_acceleration = forward.data();
        t.forward_acceleration_count = forward.size();
        t.mushroom_rules = &mushroom;
        d.full_rules = 1;
    }

    // Sets the kart speed and the copies of the other parts together. Setting only one would start
    // the tick from a state in which the parts disagree.
    void speed(int32_t s) {
        d.kart.speed_q16 = s;
        d.auto_accel.auto_speed_q16 = s;
        d.brake.brake_speed_q16 = s;
        d.forward.forward_speed_q16 = s;
        d.steering.steering_speed_q16 = s;
    }

    // Only the control word is replaced. Other context fields, such as hold_motion, stay as the
    // test or the previous run left them.
    int run(uint16_t control) {
        c.control_word = control;
        return pilot_update_steering_response(&d, &t, &c);
    }
};

// Takes the integer half of a 16.16 value through an unsigned shift, so a negative value comes out
// right: 0xFFF80000 gives 0xFFF8, which is -8. The fraction is dropped.
int16_t high(int32_t v) { return static_cast<int16_t>(static_cast<uint32_t>(v) >> 16); }

// A drift whose charge bit is set in both flag words leaves through the charged exit. Within this
// one call the exit is counted, its cues start, the status becomes 14 and the boost mode 12
// begins.
TEST(PilotSteeringStage, ChargedExitStartsTheChargedBoost) {
    stage_fixture f;
    f.speed(0x3000000);
    f.d.input.input_speed_target_q16 = 0x3000000;
    f.d.steering.steering_response_status = 1;
    f.d.steering.steering_response_row = 1;
    f.d.steering.steering_response_flags = 0x40;
    f.d.forward.forward_flags = 0x40;
    f.d.charged_exit_active = 1;
    // The low half is filled on purpose: the boost replaces only the integer half, so 0x00051111
    // turns into 0x00031111.
    f.d.kart.acceleration_q16 = 0x00051111;
    ASSERT_EQ(f.run(0x8000), 0);
    EXPECT_EQ(f.d.charged_exit_count, 1u);
    EXPECT_EQ(f.d.charged_audio_cue_count, 1u);
    EXPECT_EQ(f.d.charged_particle_count, 1u);
    EXPECT_EQ(f.d.charged_particle_age, 1);
    EXPECT_EQ(f.d.charged_exit_active, 0);
    EXPECT_EQ(f.d.steering.steering_response_status, 14);
    EXPECT_EQ(f.d.steering.steering_driver_mode, 12);
    EXPECT_EQ(f.d.auto_accel.auto_mode, 12);
    // The recompute ran the first charged boost tick.
    EXPECT_EQ(f.d.steering.steering_exit_timer, 47);
    EXPECT_EQ(f.d.kart.acceleration_q16, (3 << 16) | 0x1111);
    EXPECT_EQ(f.c.recompute_acceleration, 1);
    EXPECT_EQ(f.c.use_control_acceleration, 0);
    EXPECT_EQ(f.d.steering.steering_control_word, 0x8000);
}

TEST(PilotSteeringStage, BrakeEscapeFromASpinQueuesTheCueAndHandsBackToThePedals) {
    stage_fixture f;
    f.speed(0x2000000);
    f.d.steering.steering_response_status = 5;
    // The delay is far from over, so it is the brake in the control word that ends the spin early
    // and not the timer.
    f.d.steering.steering_spin_delay = 30;
    f.d.steering.steering_turn_angle = 3000;
    ASSERT_EQ(f.run(0x4000), 0);
    EXPECT_EQ(f.d.steering.steering_response_status, 14);
    EXPECT_EQ(f.d.steering.steering_turn_angle, 0);
    EXPECT_EQ(f.d.sound_request.serial, 1u);
    EXPECT_EQ(f.d.sound_request.sound, 165);
    EXPECT_EQ(f.d.sound_request.sound2, 180);
    EXPECT_EQ(f.d.sound_request.volume, 256);
    EXPECT_EQ(f.d.sound_request.pitch, 0);
    EXPECT_EQ(f.d.sound_request.flag, 1);
    EXPECT_EQ(f.d.sound_request.flag2, 1);
    // Status 14 drives on the forward table: integer speed 512 is index 8.
    EXPECT_EQ(f.d.kart.acceleration_q16, 38 * 256);
    EXPECT_EQ(f.d.brake.brake_acceleration_q16, 38 * 256);

    // A retired driver spins out silently.
    stage_fixture r;
    r.speed(0x2000000);
    // This bit marks the driver as retired. The delay of 1 runs out in this tick and the steering
    // cue 162 is still set, but it is not passed on as a sound request.
    r.d.steering.steering_state_flags = 0x20;
    r.d.steering.steering_response_status = 5;
    r.d.steering.steering_spin_delay = 1;
    ASSERT_EQ(r.run(0x8000), 0);
    EXPECT_EQ(r.d.steering.steering_audio_cue, 162);
    EXPECT_EQ(r.d.sound_request.serial, 0u);
}

TEST(PilotSteeringStage, SpinEndCueAndSpinBraking) {
    stage_fixture f;
    f.speed(0x4000000);
    f.d.steering.steering_response_status = 6;
    // The delay ends in this tick, which queues the cue and clears the collision response. The
    // status stays 6, so the spin goes on braking at -8 although accelerate is held.
    f.d.steering.steering_spin_delay = 1;
    f.d.normal_collision.response = 700;
    ASSERT_EQ(f.run(0x8000), 0);
    EXPECT_EQ(f.d.steering.steering_response_status, 6);
    EXPECT_EQ(f.d.normal_collision.response, 0);
    EXPECT_EQ(f.d.sound_request.sound, 162);
    EXPECT_EQ(f.d.sound_request.sound2, 0);
    EXPECT_EQ(f.d.sound_request.flag, 0);
    EXPECT_EQ(f.d.sound_request.flag2, 0);
    EXPECT_EQ(high(f.d.kart.acceleration_q16), -8);
    EXPECT_EQ(f.c.use_control_acceleration, 0);

    // Without a running delay no cue is queued again.
    ASSERT_EQ(f.run(0x8000), 0);
    EXPECT_EQ(f.d.sound_request.serial, 1u);
}

TEST(PilotSteeringStage, DriftSpinOutDropsTheAcceleration) {
    stage_fixture f;
    f.speed(0x3000000);
    f.d.input.input_speed_target_q16 = 0x3000000;
    f.d.steering.steering_response_status = 1;
    f.d.steering.steering_response_row = 1;
    // The field is unsigned but holds a signed angle: -31000 is stored as 34536. This far round,
    // the drift turns into a spin with status 8.
    f.d.steering.steering_drift_angle = static_cast<uint16_t>(-31000);
    f.d.kart.acceleration_q16 = 0x30000;
    f.d.forward.forward_acceleration_q16 = 0x30000;
    f.d.forward.forward_response_q8 = 500;
    // Set beforehand so that the tick has to clear it. Left on, it would have the pedals decide
    // the acceleration that the spin has just dropped.
    f.c.use_control_acceleration = 1;
    ASSERT_EQ(f.run(0x8200), 0);
    EXPECT_EQ(f.d.steering.steering_response_status, 8);
    EXPECT_EQ(f.d.kart.acceleration_q16, 0);
    EXPECT_EQ(f.d.auto_accel.auto_acceleration_q16, 0);
    EXPECT_EQ(f.d.forward.forward_acceleration_q16, 0);
    EXPECT_EQ(f.d.brake.brake_acceleration_q16, 0);
    EXPECT_EQ(f.d.forward.forward_response_q8, 0);
    EXPECT_EQ(f.c.use_control_acceleration, 0);
}

TEST(PilotSteeringStage, ResponseRampAndControlAcceleration) {
    stage_fixture f;
    f.t.steering_response = f.steering_response.data();
    f.t.steering_response_count = 16;
    f.speed(0x80000);  // steering band 0, below the drift speed
    f.d.input.input_speed_target_q16 = 0x4000000;
    f.d.steering.steering_response_slot = 1;
    // The start value shows that the order matters. Clearing first and then adding the step of 200
    // gives 200; without the clear it would be 300.
    f.d.forward.forward_response_q8 = 100;
    f.d.steering.steering_control_word = 0x8100;  // the steering tick obeys last tick's word
    f.c.use_control_acceleration = 1;
    ASSERT_EQ(f.run(0x8100), 0);
    // The steering tick cleared the response (table band), then the ramp of row 1 raised it.
    EXPECT_EQ(f.d.forward.forward_response_q8, 200);
    EXPECT_EQ(f.d.steering.steering_response_q8, 200);
    EXPECT_EQ(f.d.steering.steering_offset, 10);
    EXPECT_EQ(f.d.kart.heading, 10);
    // Accelerating below the target: forward index (8 >> 6) & 15 = 0.
    EXPECT_EQ(f.d.kart.acceleration_q16, 30 * 256);
    EXPECT_EQ(f.d.forward.forward_acceleration_q16, 30 * 256);

    // A one-row table only serves slot 0.
    f.t.steering_response_count = 8;
    EXPECT_EQ(f.run(0x8100), 6);
    f.d.steering.steering_response_slot = 0;
    f.t.steering_response_count = 3;
    EXPECT_EQ(f.run(0x8100), 6);
    f.t.steering_response_count = 16;
    f.d.steering.steering_response_slot = 4;
    EXPECT_EQ(f.run(0x8100), 6);
}

TEST(PilotSteeringStage, NormalResponseAndStatus14) {
    stage_fixture f;
    f.speed(0x80000);  // below 16.0 without accelerate: the response ends
    f.d.steering.steering_response_status = 11;
    f.d.steering.steering_driver_mode = 11;
    f.d.steering.steering_base_angle = 3000;
    f.d.normal_collision.mode = 11;
    f.d.normal_collision.status = 11;
    ASSERT_EQ(f.run(0), 0);
    EXPECT_EQ(f.d.normal_collision.base_angle, 0);
    EXPECT_EQ(f.d.normal_collision.mode, 0);
    EXPECT_EQ(f.d.normal_collision.status, 14);
    EXPECT_EQ(f.d.auto_accel.auto_mode, 0);
    EXPECT_EQ(f.d.steering.steering_response_status, 14);

    // Entering at status 14: the wind-back with row 0 and back to normal.
    stage_fixture g;
    g.speed(0x80000);
    g.d.steering.steering_response_status = 14;
    // The wind-back step of 256 is larger than the 200 left, so the angle is used up in this tick
    // and the status returns to 0. The automatic mode takes over the driver mode 3.
    g.d.steering.steering_base_angle = 200;
    g.d.steering.steering_driver_mode = 3;
    ASSERT_EQ(g.run(0), 0);
    EXPECT_EQ(g.d.steering.steering_response_status, 0);
    EXPECT_EQ(g.d.auto_accel.auto_mode, 3);

    // A large base angle at status 14 hands over to the normal response, whose table brakes
    // at once: min(19744, 0x3FFF) >> 11 is entry 7.
    stage_fixture h;
    const int32_t entries[8] = {-1, -2, -3, -4, -5, -6, -7, -8};
    const orvane_normal_response_table normal = {entries, 8};
    h.t.normal_response = &normal;
    h.speed(0x100000);
    h.d.steering.steering_response_status = 14;
    // One wind-back step leaves 20000 - 256 = 19744, still too large to go back to normal.
    h.d.steering.steering_base_angle = 20000;
    // 257 is 0x0101: the waiting mark in the high byte is used up and the low byte remains, which
    // leaves 1.
    h.d.normal_response_pending = 257;
    ASSERT_EQ(h.run(0), 0);
    EXPECT_EQ(h.d.steering.steering_response_status, 11);
    EXPECT_EQ(h.d.steering.steering_driver_mode, 11);
    EXPECT_EQ(h.d.normal_collision.base_angle, 19744);
    EXPECT_EQ(h.c.recompute_acceleration, 1);
    EXPECT_EQ(h.c.use_control_acceleration, 0);
    EXPECT_EQ(h.d.kart.acceleration_q16, -8 * 65536);
    EXPECT_EQ(h.d.normal_response_pending, 1);

    // Braking to a standstill stops the kart.
    h.speed(0x80000);
    h.d.steering.steering_response_status = 14;
    h.d.steering.steering_base_angle = 20000;
    ASSERT_EQ(h.run(0), 0);
    EXPECT_EQ(h.d.kart.speed_q16, 0);
    EXPECT_EQ(h.d.kart.acceleration_q16, 0);
}

// The burnout holds accelerate, brake and right at once and asks for the charge to be cleared
// through the context, which the closing stage reads later.
TEST(PilotSteeringStage, BurnoutClearsTheDriftChargeAndHoldMotionSkipsTheTurnSteps) {
    stage_fixture f;
    f.speed(0x800000);
    f.d.steering.steering_response_status = 15;
    f.d.steering.steering_response_q8 = 0;
    ASSERT_EQ(f.run(0xC100), 0);
    EXPECT_EQ(f.c.clear_drift_charge, 1);
    EXPECT_EQ(f.d.steering.steering_response_slot, 3);

    stage_fixture g;
    g.speed(0x3000000);
    g.d.input.input_speed_target_q16 = 0x3000000;
    g.d.steering.steering_response_status = 1;
    g.d.steering.steering_response_row = 1;
    g.d.steering.steering_control_word = 0x8200;
    // With motion held, the new word 0x8000 is not taken over: the stored 0x8200 stays and so does
    // the drift status. The steering offset is still worked out.
    g.c.hold_motion = 1;
    ASSERT_EQ(g.run(0x8000), 0);
    EXPECT_EQ(g.d.steering.steering_control_word, 0x8200);
    EXPECT_EQ(g.d.steering.steering_response_status, 1);
    EXPECT_EQ(g.d.steering.steering_offset, 0);  // fast: response / 8 of a zero response
}

TEST(PilotSteeringStage, ModernRulesDropTheClassicChargeAndFailuresReport) {
    stage_fixture f;
    // The rules are all zero, so it is the mere presence of the pointer that drops bit 0x40. The
    // neighbouring bits survive: 0xC0 becomes 0x80.
    orvane_modern_drift_rules modern{};
    f.t.modern_rules = &modern;
    f.speed(0x800000);
    f.d.forward.forward_flags = 0x41;
    f.d.steering.steering_response_flags = 0x40;
    f.d.motion.motion_forward_flags = 0xC0;
    ASSERT_EQ(f.run(0), 0);
    EXPECT_EQ(f.d.forward.forward_flags & 0x40, 0);
    EXPECT_EQ(f.d.steering.steering_response_flags & 0x40, 0);
    EXPECT_EQ(f.d.motion.motion_forward_flags, 0x80);

    stage_fixture g;
    // One entry short of the ten the steering table needs, which is refused with 6 whatever the
    // speed.
    g.t.steering_count = 9;
    EXPECT_EQ(g.run(0), 6);
    EXPECT_EQ(pilot_update_steering_response(nullptr, &g.t, &g.c), 1);

    // The control acceleration's own code comes back.
    stage_fixture h;
    // No pedal is held, so the control acceleration turns to the coast table, now too short. Its
    // code 3 differs from the stage's own 6 and tells a caller which part refused.
    h.t.coast_acceleration_count = 10;
    h.c.use_control_acceleration = 1;
    EXPECT_EQ(h.run(0), 3);
}

}  // namespace
