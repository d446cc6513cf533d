/*
 * Advances two speed boosts of a racer by one tick each: one charged by holding a drift and paid
 * out on release, the other earned by a trick during a launch and paid out on landing. The two
 * ticks keep separate states and share only the speed helpers and the output type. Each checks its
 * rules, input and stored state first, works on a local copy, and writes state and output together
 * at the end or on a brake reset. A result of 1 means both were written; 0 (no rules) and -1
 * (refused) leave them untouched. Since the stored state is checked again on entry, every path has
 * to leave one that the validators accept.
 */
#include "race2d/modern_drift_tick.h"

namespace {

// A threshold counts as reached when n equals it: with thresholds 30, 60 and 90, n = 29 gives tier
// 0, 30 gives 1 and 90 gives 3.
uint8_t charge_tier(const orvane_modern_drift_rules& r, uint32_t n) {
    if (n < r.charge_ticks[0]) return 0;
    if (n < r.charge_ticks[1]) return 1;
    if (n < r.charge_ticks[2]) return 2;
    return 3;
}

bool is_bit(uint8_t v) { return v <= 1; }

// A speed fraction of the target: scale 256 = 1.0, truncating toward zero, never negative.
int32_t boost_speed(int32_t target, uint16_t scale) {
    // The product is taken in 64 bits because target times scale can pass 32 bits. A target of
    // 65536 at scale 320 gives 81920, or 1.25 times the target.
    const int64_t v = static_cast<int64_t>(target) * scale / 256;
    if (v < 0) return 0;
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(v);
}

// Compares by cross-multiplying, so no fraction is lost to division: at scale 128 and target 1000,
// speed 500 passes and 499 does not. A target below 1 is never fast enough.
bool fast_enough(int32_t speed, int32_t target, uint16_t min_speed_scale) {
    return target >= 1 && static_cast<int64_t>(speed) * 256 >= static_cast<int64_t>(min_speed_scale) * target;
}

// Tells air rules that are switched off entirely from rules that merely lack a minimum air time,
// which the air tick refuses.
bool air_all_zero(const orvane_modern_air_rules& a) {
    return a.min_air_ticks == 0 && a.max_air_ticks == 0 && a.boost_ticks == 0 && a.boost_speed_scale == 0 &&
           a.min_speed_scale == 0 && a.boost_acceleration == 0 && a.launch_mask == 0;
}

}  // namespace

// Holds the drift invariants: the tier is the one its charge ticks give, a charge exists only
// while the drift was held last tick, and boost tier and boost ticks are both zero or both
// nonzero. The tier's upper bound is checked before it indexes boost_ticks.
int state_valid(const orvane_modern_drift_state* state, const orvane_modern_drift_rules* rules) {
    if (state == nullptr || rules == nullptr) return 0;
    const orvane_modern_drift_state& s = *state;
    const orvane_modern_drift_rules& r = *rules;
    if (s.modern_charge_ticks > r.charge_ticks[2]) return 0;
    if (!is_bit(s.modern_previous_held) || s.modern_last_applied_tier > 3) return 0;
    if (s.modern_charge_tier != charge_tier(r, s.modern_charge_ticks)) return 0;
    if (s.modern_previous_held == 0 && s.modern_charge_ticks != 0) return 0;
    if (s.modern_boost_tier > 3) return 0;
    if (s.modern_boost_tier == 0 || s.modern_boost_ticks == 0) {
        return s.modern_boost_tier == 0 && s.modern_boost_ticks == 0 ? 1 : 0;
    }
    return s.modern_boost_ticks <= r.boost_ticks[s.modern_boost_tier - 1] ? 1 : 0;
}

// A trick needs an armed hop, and an armed hop needs at least one air tick; the air tick must
// clear or set these fields together.
int air_state_valid(const orvane_modern_air_state* state, const orvane_modern_air_rules* air) {
    if (state == nullptr || air == nullptr) return 0;
    const orvane_modern_air_state& t = *state;
    if (!is_bit(t.air_armed) || !is_bit(t.air_tricked) || !is_bit(t.air_previous_hop) || !is_bit(t.air_last_applied)) {
        return 0;
    }
    if (t.air_boost_ticks > air->boost_ticks) return 0;
    if (t.air_tricked != 0 && t.air_armed == 0) return 0;
    if (t.air_armed != 0 && t.air_ticks == 0) return 0;
    return 1;
}

int orvane_modern_drift_tick(orvane_modern_drift_state* state, const orvane_modern_drift_rules* rules,
                             const orvane_modern_drift_input* input, orvane_modern_boost_output* output) {
    if (rules == nullptr) return 0;
    if (state == nullptr || input == nullptr || output == nullptr) return -1;
    if (orvane_modern_drift_rules_valid(rules) == 0) return -1;
    const orvane_modern_drift_input& in = *input;
    if (!is_bit(in.held) || !is_bit(in.grounded) || !is_bit(in.eligible) || !is_bit(in.brake)) return -1;
    if (state_valid(state, rules) == 0) return -1;

    const orvane_modern_drift_rules& r = *rules;
    orvane_modern_drift_state s = *state;
    orvane_modern_boost_output out{};

    // Braking or losing eligibility drops charge and running boost alike. The held flag is cleared
    // too, so a drift still held afterwards charges again from zero.
    if (in.brake != 0 || in.eligible == 0) {
        out.charge_lost = s.modern_previous_held != 0 || s.modern_charge_ticks != 0 || s.modern_boost_ticks != 0;
        s = orvane_modern_drift_state{};
        *state = s;
        *output = out;
        return 1;
    }

    // Falling below the minimum speed voids the charge, even on the tick of release, but a boost
    // already running goes on.
    if (!fast_enough(in.speed_q16, in.target_q16, r.min_speed_scale)) {
        out.charge_lost = s.modern_charge_ticks != 0;
        s.modern_charge_ticks = 0;
        s.modern_charge_tier = 0;
    } else if (in.held != 0) {
        if (in.grounded != 0) {
            // The charge stops at the last threshold, which state_valid also takes as its upper
            // limit. In the air a held drift keeps its charge without adding to it.
            if (s.modern_charge_ticks < r.charge_ticks[2]) s.modern_charge_ticks = static_cast<uint16_t>(s.modern_charge_ticks + 1);
            const uint8_t tier = charge_tier(r, s.modern_charge_ticks);
            // Compared with the stored tier before it is replaced, so the signal lasts only for
            // the tick that crosses a threshold.
            out.tier_up = tier > s.modern_charge_tier;
            s.modern_charge_tier = tier;
        }
    } else if (s.modern_charge_ticks > 0 && s.modern_previous_held != 0) {
        // The drift was released: a charged tier on the ground becomes a boost.
        s.modern_charge_ticks = 0;
        if (in.grounded != 0 && s.modern_charge_tier >= 1) {
            // A new boost replaces one still running, even one of a higher tier; the remaining
            // ticks are not added.
            s.modern_boost_ticks = r.boost_ticks[s.modern_charge_tier - 1];
            s.modern_boost_tier = s.modern_charge_tier;
            out.boost_started = 1;
        } else {
            out.charge_lost = 1;
        }
        s.modern_charge_tier = 0;
    }

    // Runs after the release step, so a boost already applies on the tick that starts it: 10 boost
    // ticks cover the release tick and the 9 after it.
    uint8_t applied = 0;
    if (s.modern_boost_ticks > 0) {
        const unsigned o = s.modern_boost_tier - 1u;
        out.boost_speed_q16 = boost_speed(in.target_q16, r.boost_speed_scale[o]);
        out.boost_acceleration_q16 = r.boost_acceleration[o];
        applied = s.modern_boost_tier;
        s.modern_boost_ticks = static_cast<uint16_t>(s.modern_boost_ticks - 1);
        // Tier and ticks must reach zero together, or state_valid would refuse the next tick.
        if (s.modern_boost_ticks == 0) s.modern_boost_tier = 0;
    }
    out.boost_applied = applied;
    s.modern_previous_held = in.held;
    s.modern_last_applied_tier = applied;
    *state = s;
    *output = out;
    return 1;
}

int orvane_modern_air_tick(orvane_modern_air_state* state, const orvane_modern_air_rules* air,
                           const orvane_modern_air_input* input, orvane_modern_boost_output* output) {
    if (air == nullptr) return 0;
    // Tested before the rules validator, so that all-zero rules report 0 (off) rather than -1.
    if (air->min_air_ticks == 0) return air_all_zero(*air) ? 0 : -1;
    if (orvane_modern_air_rules_valid(air) == 0) return -1;
    if (state == nullptr || input == nullptr || output == nullptr) return -1;
    const orvane_modern_air_input& in = *input;
    if (!is_bit(in.hop_pressed) || !is_bit(in.hop_held) || !is_bit(in.airborne) || in.launch > 2 ||
        !is_bit(in.landed) || !is_bit(in.eligible) || !is_bit(in.brake)) {
        return -1;
    }
    if (air_state_valid(state, air) == 0) return -1;

    const orvane_modern_air_rules& a = *air;
    orvane_modern_air_state t = *state;
    orvane_modern_boost_output out{};

    if (in.brake != 0 || in.eligible == 0) {
        out.charge_lost = t.air_previous_hop != 0 || t.air_boost_ticks != 0 || t.air_armed != 0;
        *state = orvane_modern_air_state{};
        *output = out;
        return 1;
    }

    const bool fast = fast_enough(in.speed_q16, in.target_q16, a.min_speed_scale);
    const uint16_t boost_running = t.air_boost_ticks;
    bool landing_boost = false;
    // A launch takes precedence over landing and restarts any hop in progress. Its values 1 and 2
    // serve as separate bits of launch_mask, so the rules choose which kinds arm a hop; the launch
    // tick itself counts as air tick 1.
    if (in.launch != 0) {
        t.air_ticks = 0;
        t.air_armed = 0;
        t.air_tricked = 0;
        if (fast && in.airborne != 0 && (a.launch_mask & in.launch) != 0) {
            t.air_ticks = 1;
            t.air_armed = 1;
        }
    } else if (in.airborne != 0 && t.air_armed != 0) {
        // Saturates, since wrapping to 0 would leave an armed hop without air ticks, which
        // air_state_valid rejects.
        if (t.air_ticks != 0xFFFF) t.air_ticks = static_cast<uint16_t>(t.air_ticks + 1);
        // The trick takes a fresh press: hop must not have been held on the previous tick. With a
        // minimum of 5, the fourth tick after the launch is the first that can count. An earlier
        // press costs nothing but must be released before another try.
        if (fast && in.hop_pressed != 0 && t.air_tricked == 0 && t.air_previous_hop == 0 &&
            t.air_ticks >= a.min_air_ticks) {
            // A press after the window leaves the hop untricked, and as air ticks only grow, later
            // presses in that hop fail as well.
            const uint8_t trick = t.air_ticks <= a.max_air_ticks ? 1 : 0;
            out.tier_up = trick;
            t.air_tricked = trick;
        }
    } else if (in.landed != 0) {
        if (fast && t.air_tricked != 0 && t.air_armed != 0) {
            // One tick is taken off because the landing tick already applies the boost: 20 boost
            // ticks store 19. A boost still running is replaced, not extended.
            t.air_boost_ticks = static_cast<uint16_t>(a.boost_ticks - 1);
            out.boost_started = 1;
            landing_boost = true;
        }
        // The landing ends the hop whether or not it earned a boost: an armed hop with no air
        // ticks left is not a valid state, and the next tick would refuse it.
        t.air_ticks = 0;
        t.air_armed = 0;
        t.air_tricked = 0;
    } else if (in.airborne == 0) {
        t.air_ticks = 0;
        t.air_armed = 0;
        t.air_tricked = 0;
    }

    uint8_t applied = 0;
    // A landing boost has already paid for this tick, so only a boost carried over from earlier is
    // decremented here; it runs on regardless of speed.
    if (landing_boost) {
        applied = 1;
    } else if (boost_running != 0) {
        applied = 1;
        t.air_boost_ticks = static_cast<uint16_t>(t.air_boost_ticks - 1);
    }
    if (applied != 0) {
        out.boost_acceleration_q16 = a.boost_acceleration;
        out.boost_speed_q16 = boost_speed(in.target_q16, a.boost_speed_scale);
    }
    out.boost_applied = applied;
    // Stores the held state rather than the press, which is what lets the next tick recognise a
    // fresh press.
    t.air_previous_hop = in.hop_held;
    t.air_last_applied = applied;
    *state = t;
    *output = out;
    return 1;
}
