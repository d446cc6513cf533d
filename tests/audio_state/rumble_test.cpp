/*
 * Checks the rumble step, which compares the driver audio block and two sound requests with what
 * its state kept from earlier steps and returns a pulse kind, or 0 for none. A separate table
 * turns that kind into two motor strengths and a duration. Race keeps state and inputs alive
 * between steps, so each expectation depends on the steps before it.
 */
#include "audio_state/driver_audio.h"

#include <gtest/gtest.h>

namespace {

struct Race {
    orvane_rumble_state state{};
    orvane_driver_audio_block block{};
    orvane_sound_request sound{};
    orvane_sound_request voice{};
    int step() {
        orvane_rumble_inputs inputs{&block, &sound, &voice};
        return orvane_rumble_step(&state, &inputs);
    }
};

TEST(Rumble, PulseTable) {
    struct Row {
        int kind;
        uint16_t low, high;
        uint32_t ms;
    };
    // Only kinds 1 to 6 pulse; 0 and the values just outside, 7 and -1, give all zeros.
    const Row rows[] = {{0, 0, 0, 0}, {1, 0x2000, 0x6000, 180}, {2, 0x6000, 0x2000, 90}, {3, 0x5000, 0x3000, 110}, {4, 0x9000, 0x5000, 350}, {5, 0xC000, 0x8000, 400}, {6, 0xFFFF, 0x9000, 500}, {7, 0, 0, 0}, {-1, 0, 0, 0}};
    for (const Row& row : rows) {
        orvane_rumble_pulse_values v = orvane_rumble_pulse(row.kind);
        EXPECT_EQ(v.low_frequency, row.low) << row.kind;
        EXPECT_EQ(v.high_frequency, row.high) << row.kind;
        EXPECT_EQ(v.duration_ms, row.ms) << row.kind;
    }
}

TEST(Rumble, FirstStepNeverPulsesAndRequestsPickTheKind) {
    Race race;
    race.sound.sequence = 1;
    race.sound.song = 125;
    race.block.ground_kind = 13;
    EXPECT_EQ(race.step(), 0);  // pending boost at the start
    race.sound.sequence = 2;
    race.sound.song = 125;
    race.voice.sequence = 1;
    EXPECT_EQ(race.step(), 1);  // boost and voice together
    // A changed sequence marks a new request. Song 133 alone gives nothing and pulses only when
    // the voice sequence moves in the same step.
    race.sound.sequence = 3;
    race.sound.song = 133;
    EXPECT_EQ(race.step(), 0);
    race.sound.sequence = 4;
    race.sound.song = 133;
    race.voice.sequence = 2;
    EXPECT_EQ(race.step(), 1);
    race.sound.sequence = 5;
    race.sound.song = 160;
    EXPECT_EQ(race.step(), 5);
    race.sound.sequence = 6;
    race.sound.song = 40;
    EXPECT_EQ(race.step(), 3);
    EXPECT_EQ(race.step(), 0);
}

TEST(Rumble, GroundFallSpinHazardAndChain) {
    Race race;
    race.block.ground_kind = 2;
    // This first step only primes the state; the move from ground 2 to 13 can then count as a
    // change.
    EXPECT_EQ(race.step(), 0);
    race.block.ground_kind = 13;
    EXPECT_EQ(race.step(), 5);
    EXPECT_EQ(race.step(), 0);
    race.block.ground_kind = 7;
    EXPECT_EQ(race.step(), 4);
    race.block.ground_kind = 8;
    EXPECT_EQ(race.step(), 0);
    race.block.fall_flag = 1;
    EXPECT_EQ(race.step(), 5);
    EXPECT_EQ(race.step(), 0);
    race.block.spin_timer = 30;
    EXPECT_EQ(race.step(), 5);
    race.block.spin_timer = 29;
    EXPECT_EQ(race.step(), 0);
    race.block.hazard_kind = 2;
    // A hazard pulses on each step while it lasts, unlike the ground and fall pulses, which come
    // once per change.
    for (int tick = 0; tick < 10; ++tick) EXPECT_EQ(race.step(), 6) << tick;
    race.block.hazard_kind = 0;
    // The chain pulse needs the latch of an earlier landing.
    race.block.chain_hit_flag = 1;
    EXPECT_EQ(race.step(), 0);
    race.block.chain_hit_flag = 0;
    race.block.landing_event = 1;
    EXPECT_EQ(race.step(), 0);
    race.block.landing_event = 0;
    race.block.chain_hit_flag = 1;
    EXPECT_EQ(race.step(), 2);
    EXPECT_EQ(race.step(), 0);  // the chain hit cleared the latch
}

TEST(Rumble, MissingInputsGiveNothing) {
    Race race;
    orvane_rumble_inputs partial{&race.block, &race.sound, nullptr};
    EXPECT_EQ(orvane_rumble_step(&race.state, &partial), 0);
    // The state stays unprimed, so the next complete step is still treated as the first.
    EXPECT_EQ(race.state.primed, 0);
    EXPECT_EQ(orvane_rumble_step(nullptr, &partial), 0);
    EXPECT_EQ(orvane_rumble_step(&race.state, nullptr), 0);
}

}  // namespace
