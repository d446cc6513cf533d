// The two per-tick state machines of the modern driving rules, run by the pilot's closing stage
// for the player's driver: the drift tick charges a held drift through three tiers and turns
// its release into a boost; the air tick arms a hop for a trick and turns a trick into a boost
// on landing. Their state lives in the driver record; classic races have no rules and the
// ticks change nothing.
#pragma once

#include <cstdint>

#include "pack/driver.h"
#include "pack/modern_drift_rules.h"

// Built by the caller each tick; every byte 0 or 1.
struct orvane_modern_drift_input {
    uint8_t held;      // a direction with accelerate and hop all held
    uint8_t grounded;  // height 0 and hop mode 0
    uint8_t eligible;  // the driver may charge
    uint8_t brake;
    int32_t speed_q16;
    int32_t target_q16;  // input_speed_target_q16
};

// Built by the caller each tick; every byte 0 or 1 except launch.
struct orvane_modern_air_input {
    uint8_t hop_pressed;  // the hop was newly pressed this tick
    uint8_t hop_held;
    uint8_t airborne;  // hop mode 1
    uint8_t launch;    // 0 none, 1 a jump or protected hop launched this tick, 2 a hop left the ground
    uint8_t landed;
    uint8_t eligible;
    uint8_t brake;
    int32_t speed_q16;
    int32_t target_q16;
};

// What a tick reports; the same shape for both.
struct orvane_modern_boost_output {
    uint8_t tier_up;  // drift: a new charge tier was reached; air: a trick was given
    uint8_t boost_started;
    uint8_t charge_lost;
    uint8_t boost_applied;  // drift: the tier of the boost applied this tick; air: 1
    int32_t boost_acceleration_q16;
    int32_t boost_speed_q16;
};

// 1 when the drift state is consistent with the rules, else 0 (also for null).
int state_valid(const orvane_modern_drift_state* state, const orvane_modern_drift_rules* rules);

// 1 when the air state is consistent with the air rules, else 0 (also for null).
int air_state_valid(const orvane_modern_air_state* state, const orvane_modern_air_rules* air);

// 1 done; 0 no rules (nothing changes); -1 invalid rules, input or state, or a missing state,
// input or output.
int orvane_modern_drift_tick(orvane_modern_drift_state* state, const orvane_modern_drift_rules* rules,
                             const orvane_modern_drift_input* input, orvane_modern_boost_output* output);

// 1 done; 0 no rules or air disabled (nothing changes); -1 invalid rules, input or state, or a
// missing state, input or output.
int orvane_modern_air_tick(orvane_modern_air_state* state, const orvane_modern_air_rules* air,
                           const orvane_modern_air_input* input, orvane_modern_boost_output* output);
