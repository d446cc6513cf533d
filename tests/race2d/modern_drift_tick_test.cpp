// The drift-tier and air-boost state machines of the modern driving rules, run with the rules
// of the built-in modern-with-air payload.
#include <gtest/gtest.h>

#include <cstring>

#include "race2d/modern_drift_tick.h"

namespace {

// The built-in rules: tiers at 30, 90, 180 ticks; boosts of 20, 40, 60 ticks at 288, 304, 320
// / 256 of the target with 0x30000, 0x40000, 0x50000; half the target to charge; air 2..45
// ticks, a 30-tick boost at 304 / 256 with 0x40000, launch mask 3.
orvane_modern_drift_rules built_in_rules() {
    orvane_modern_drift_rules r{};
    r.identity_1 = 0x4D440001;
    r.identity_2 = 2;
    // Index 0 belongs to tier 1. The thresholds must rise strictly: a set whose second value
    // equals the first is refused in NoRulesChangeNothingAndInvalidInputsFail.
    r.charge_ticks[0] = 30;
    r.charge_ticks[1] = 90;
    r.charge_ticks[2] = 180;
    r.boost_ticks[0] = 20;
    r.boost_ticks[1] = 40;
    r.boost_ticks[2] = 60;
    // Scales are in 256ths: 288, 304 and 320 give 1.125, 1.1875 and 1.25 times the target, so
    // 864.0, 912.0 and 960.0 for a target of 768.0.
    r.boost_speed_scale[0] = 288;
    r.boost_speed_scale[1] = 304;
    r.boost_speed_scale[2] = 320;
    r.min_speed_scale = 128;
    r.boost_acceleration[0] = 0x30000;
    r.boost_acceleration[1] = 0x40000;
    r.boost_acceleration[2] = 0x50000;
    // Filled by position: minimum and maximum air ticks, boost ticks, boost scale, minimum speed
    // scale, acceleration, launch mask. The 128 is the same half-target limit as min_speed_scale.
    r.air = {2, 45, 30, 304, 128, 0x40000, 3};
    return r;
}

constexpr int32_t kTarget = 0x3000000;  // 768.0
constexpr int32_t kFast = 0x3000000;

// Filled by position, with eligible, the third value, fixed at 1. Tests that need it 0 change the
// returned struct.
orvane_modern_drift_input drift(uint8_t held, int32_t speed = kFast, uint8_t grounded = 1, uint8_t brake = 0) {
    return {held, grounded, 1, brake, speed, kTarget};
}

// One driver's rules, state and last output. The state carries over from tick to tick, so the
// order of calls is the scenario; a new drift_run starts again from zero.
struct drift_run {
    orvane_modern_drift_rules rules = built_in_rules();
    orvane_modern_drift_state state{};
    orvane_modern_boost_output out{};

    // A failed ASSERT leaves only this method, not the calling test, which then goes on with
    // whatever state and output are there.
    void tick(const orvane_modern_drift_input& in) { ASSERT_EQ(orvane_modern_drift_tick(&state, &rules, &in, &out), 1); }
    void hold(int ticks) {
        for (int i = 0; i < ticks; ++i) tick(drift(1));
    }
};

}  // namespace

// Runs 20 ticks past the last threshold to show that the count stops at 180 and the tier at 3.
// tier_up is set only in the tick that crosses a threshold, and holding alone starts no boost.
TEST(ModernDriftTick, HeldDriftReachesTheThreeTiersAndStopsCounting) {
    drift_run run;
    for (int t = 1; t <= 200; ++t) {
        run.tick(drift(1));
        const uint8_t expected_tier = t < 30 ? 0 : t < 90 ? 1
                                               : t < 180  ? 2
                                                          : 3;
        ASSERT_EQ(run.state.modern_charge_tier, expected_tier) << "tick " << t;
        EXPECT_EQ(run.out.tier_up, (t == 30 || t == 90 || t == 180) ? 1 : 0) << "tick " << t;
        EXPECT_EQ(run.out.boost_applied, 0);
    }
    EXPECT_EQ(run.state.modern_charge_ticks, 180);
    EXPECT_EQ(run.state.modern_previous_held, 1);
}

TEST(ModernDriftTick, ReleaseAtTierTwoBoostsForFortyTicksCountingTheReleaseTick) {
    drift_run run;
    run.hold(90);
    ASSERT_EQ(run.state.modern_charge_tier, 2);
    run.tick(drift(0));
    EXPECT_EQ(run.out.boost_started, 1);
    // A charge turned into a boost is spent, not lost, so this flag stays 0 although the charge is
    // cleared.
    EXPECT_EQ(run.out.charge_lost, 0);
    EXPECT_EQ(run.state.modern_charge_ticks, 0);
    EXPECT_EQ(run.state.modern_charge_tier, 0);
    // The release tick is already the first of the 40 boosted ticks, so counting starts at 1.
    int applied_ticks = 1;
    EXPECT_EQ(run.out.boost_applied, 2);
    EXPECT_EQ(run.out.boost_speed_q16, 0x3900000);  // 768.0 x 304 / 256 = 912.0
    EXPECT_EQ(run.out.boost_acceleration_q16, 0x40000);
    EXPECT_EQ(run.state.modern_last_applied_tier, 2);
    // 39 boosted ticks are left. 50 passes go beyond them and show that the boost ends, its ticks
    // and tier clear, and the last applied tier falls back to 0.
    for (int i = 0; i < 50; ++i) {
        run.tick(drift(0));
        if (run.out.boost_applied != 0) ++applied_ticks;
    }
    EXPECT_EQ(applied_ticks, 40);
    EXPECT_EQ(run.state.modern_boost_ticks, 0);
    EXPECT_EQ(run.state.modern_boost_tier, 0);
    EXPECT_EQ(run.out.boost_speed_q16, 0);
    EXPECT_EQ(run.state.modern_last_applied_tier, 0);
}

TEST(ModernDriftTick, ReleaseBelowTierOneOrInTheAirLosesTheCharge) {
    drift_run run;
    // 29 is one tick short of tier 1, so the release has nothing to turn into a boost.
    run.hold(29);
    run.tick(drift(0));
    EXPECT_EQ(run.out.boost_started, 0);
    EXPECT_EQ(run.out.charge_lost, 1);
    EXPECT_EQ(run.out.boost_applied, 0);

    drift_run air;
    // 40 ticks is enough for tier 1, so the loss below is due to the release in the air and not to
    // a short charge.
    air.hold(40);
    air.tick(drift(1, kFast, 0));  // airborne: the charge keeps its value
    EXPECT_EQ(air.state.modern_charge_ticks, 40);
    air.tick(drift(0, kFast, 0));  // released in the air
    EXPECT_EQ(air.out.boost_started, 0);
    EXPECT_EQ(air.out.charge_lost, 1);
    EXPECT_EQ(air.state.modern_charge_tier, 0);
}

TEST(ModernDriftTick, TooSlowDiscardsTheChargeButKeepsARunningBoost) {
    drift_run run;
    run.hold(30);
    run.tick(drift(0));  // tier 1 boost: 20 ticks
    ASSERT_EQ(run.out.boost_started, 1);
    // A new charge can build while the earlier boost is still running; the two are counted
    // separately.
    run.hold(5);
    ASSERT_EQ(run.state.modern_charge_ticks, 5);
    // Exactly half the target still charges; one unit less is too slow.
    run.tick(drift(1, kTarget / 2));
    EXPECT_EQ(run.state.modern_charge_ticks, 6);
    // Half the target is 384.0. The limit itself passes, and one raw unit below it drops the
    // charge.
    run.tick(drift(1, kTarget / 2 - 1));
    EXPECT_EQ(run.out.charge_lost, 1);
    EXPECT_EQ(run.state.modern_charge_ticks, 0);
    EXPECT_EQ(run.out.boost_applied, 1);
    EXPECT_EQ(run.out.boost_speed_q16, 0x3600000);  // 768.0 x 288 / 256
    // The release tick leaves 19 of the 20 boost ticks. Five held ticks, the tick at half the
    // target and the too-slow tick take it to 14, 13 and 12.
    EXPECT_EQ(run.state.modern_boost_ticks, 12);
}

TEST(ModernDriftTick, BrakeOrIneligibilityCancelsEverythingAtOnce) {
    drift_run run;
    run.hold(90);
    run.tick(drift(0));
    ASSERT_EQ(run.state.modern_boost_ticks, 39);
    run.tick(drift(1, kFast, 1, 1));
    // The charge was already spent at the release, so the flag here reports that the running boost
    // was cut off.
    EXPECT_EQ(run.out.charge_lost, 1);
    EXPECT_EQ(run.out.boost_applied, 0);
    EXPECT_EQ(run.out.boost_speed_q16, 0);
    orvane_modern_drift_state zero{};
    // Comparing the whole struct also covers the previous-held field: it is cleared even though
    // the drift is held in this tick.
    EXPECT_EQ(std::memcmp(&run.state, &zero, sizeof zero), 0);

    run.hold(3);
    orvane_modern_drift_input in = drift(1);
    in.eligible = 0;
    run.tick(in);
    EXPECT_EQ(run.out.charge_lost, 1);
    EXPECT_EQ(std::memcmp(&run.state, &zero, sizeof zero), 0);
    run.tick(in);  // nothing left to lose
    EXPECT_EQ(run.out.charge_lost, 0);
}

TEST(ModernDriftTick, BoostSpeedIsNeverNegativeAndCapped) {
    orvane_modern_drift_rules r = built_in_rules();
    orvane_modern_drift_state s{};
    // A hand-made state in the middle of a tier 3 boost. The drift is not held, which does not
    // stop a boost once it runs.
    s.modern_boost_tier = 3;
    s.modern_boost_ticks = 5;
    orvane_modern_boost_output out{};
    // A huge target: 0x7FFFFFFF x 320 / 256 does not fit 32 bits.
    orvane_modern_drift_input in{0, 1, 1, 0, 0x7FFFFFFF, 0x7FFFFFFF};
    ASSERT_EQ(orvane_modern_drift_tick(&s, &r, &in, &out), 1);
    // 2147483647 x 1.25 is about 2684354558, above the largest signed 32-bit value, so the result
    // is held at 0x7FFFFFFF and does not wrap to a negative speed.
    EXPECT_EQ(out.boost_speed_q16, 0x7FFFFFFF);
    EXPECT_EQ(out.boost_applied, 3);
}

TEST(ModernDriftTick, NoRulesChangeNothingAndInvalidInputsFail) {
    orvane_modern_drift_rules r = built_in_rules();
    orvane_modern_drift_state s{};
    // A valid state that is not all zero, so that a refused call which cleared it would be
    // noticed. A charge above 0 needs the previous-held flag as well.
    s.modern_charge_ticks = 3;
    s.modern_previous_held = 1;
    const orvane_modern_drift_state before = s;
    orvane_modern_boost_output out{};
    orvane_modern_drift_input in = drift(1);
    // Without rules the tick returns 0 and leaves the state alone. Bad pointers, inputs, rules or
    // states give -1, and a tick that ran gives 1.
    EXPECT_EQ(orvane_modern_drift_tick(&s, nullptr, &in, &out), 0);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);

    EXPECT_EQ(orvane_modern_drift_tick(nullptr, &r, &in, &out), -1);
    EXPECT_EQ(orvane_modern_drift_tick(&s, &r, nullptr, &out), -1);
    EXPECT_EQ(orvane_modern_drift_tick(&s, &r, &in, nullptr), -1);
    in.held = 2;
    EXPECT_EQ(orvane_modern_drift_tick(&s, &r, &in, &out), -1);
    in = drift(1);
    orvane_modern_drift_rules bad = r;
    bad.charge_ticks[1] = 30;
    EXPECT_EQ(orvane_modern_drift_tick(&s, &bad, &in, &out), -1);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);

    struct state_case {
        const char* name;
        orvane_modern_drift_state state;
        int valid;
    };
    // State values in order: charge ticks, boost ticks, charge tier, boost tier, previous held,
    // last applied tier. The charge tier must match the charge ticks, and boost ticks and boost
    // tier must be both zero or both set, within that tier's length: 60 is accepted for tier 3,
    // while 21 is too long for tier 1 with its 20.
    const state_case cases[] = {
        {"zero", {0, 0, 0, 0, 0, 0}, 1},
        {"charging at tier 1", {30, 0, 1, 0, 1, 0}, 1},
        {"charge beyond the last threshold", {181, 0, 3, 0, 1, 0}, 0},
        {"tier that does not match the charge", {30, 0, 0, 0, 1, 0}, 0},
        {"charge without a held drift", {5, 0, 0, 0, 0, 0}, 0},
        {"previous held 2", {0, 0, 0, 0, 2, 0}, 0},
        {"last applied tier 4", {0, 0, 0, 0, 0, 4}, 0},
        {"boost at its full length", {0, 60, 0, 3, 0, 3}, 1},
        {"boost longer than its tier", {0, 21, 0, 1, 0, 1}, 0},
        {"boost ticks without a tier", {0, 5, 0, 0, 0, 0}, 0},
        {"boost tier without ticks", {0, 0, 0, 2, 0, 0}, 0},
        {"boost tier 4", {0, 5, 0, 4, 0, 0}, 0},
    };
    for (const state_case& c : cases) {
        EXPECT_EQ(state_valid(&c.state, &r), c.valid) << c.name;
        // The tick changes the state it is given, so it works on a copy of the constant row.
        orvane_modern_drift_state t = c.state;
        orvane_modern_drift_input i = drift(0);
        EXPECT_EQ(orvane_modern_drift_tick(&t, &r, &i, &out), c.valid ? 1 : -1) << c.name;
    }
}

namespace {

// The air counterpart of drift_run, holding only the air part of the rules. Its state is separate
// from the drift state, but the output type is the same.
struct air_run {
    orvane_modern_air_rules rules = built_in_rules().air;
    orvane_modern_air_state state{};
    orvane_modern_boost_output out{};

    // One tick; hop pressed implies hop held.
    void tick(uint8_t airborne, uint8_t launch, uint8_t landed, uint8_t pressed = 0, int32_t speed = kFast) {
        // The first two values are hop pressed and hop held, then come airborne, launch, landed,
        // eligible and brake. Since both hop values are 1 on repeated calls, a fresh press is told
        // from the previous hop kept in the state.
        const orvane_modern_air_input in{pressed, pressed, airborne, launch, landed, 1, 0, speed, kTarget};
        ASSERT_EQ(orvane_modern_air_tick(&state, &rules, &in, &out), 1);
    }
};

}  // namespace

TEST(ModernAirTick, TrickWindowOpensAtTheMinimumAndClosesAfterTheMaximum) {
    // The trick pressed in the launch tick itself is not tested.
    air_run run;
    run.tick(1, 1, 0, 1);
    EXPECT_EQ(run.state.air_armed, 1);
    EXPECT_EQ(run.state.air_ticks, 1);
    EXPECT_EQ(run.out.tier_up, 0);
    EXPECT_EQ(run.state.air_previous_hop, 1);
    // Still held on the next tick: not a fresh press.
    run.tick(1, 0, 0, 1);
    EXPECT_EQ(run.state.air_tricked, 0);

    // Released in the launch tick, pressed on the next: air ticks 2 (the minimum) counts.
    air_run early;
    // The launch tick is air tick 1, so the very next tick is number 2 and already inside the
    // window.
    early.tick(1, 1, 0);
    early.tick(1, 0, 0, 1);
    EXPECT_EQ(early.state.air_ticks, 2);
    // The air tick uses tier_up to announce a trick that counted.
    EXPECT_EQ(early.out.tier_up, 1);
    EXPECT_EQ(early.state.air_tricked, 1);

    // The 45th airborne tick still counts; the 46th misses.
    for (int last : {45, 46}) {
        air_run late;
        late.tick(1, 1, 0);
        // Air tick 1 is the launch and the press comes on tick last, so this fills ticks 2 to last
        // - 1: 43 of them for 45. The air count goes on to 46 although the window has closed.
        for (int t = 2; t < last; ++t) late.tick(1, 0, 0);
        late.tick(1, 0, 0, 1);
        EXPECT_EQ(late.state.air_ticks, last);
        EXPECT_EQ(late.state.air_tricked, last == 45 ? 1 : 0) << "airborne tick " << last;
    }
}

TEST(ModernAirTick, TrickedLandingBoostsForThirtyTicksOnlyWhenFast) {
    air_run run;
    run.tick(1, 1, 0);
    run.tick(1, 0, 0, 1);
    // One more tick without a press shows that the trick is remembered until the landing.
    run.tick(1, 0, 0);
    run.tick(0, 0, 1);
    EXPECT_EQ(run.out.boost_started, 1);
    EXPECT_EQ(run.out.boost_applied, 1);
    EXPECT_EQ(run.out.boost_speed_q16, 0x3900000);  // 768.0 x 304 / 256
    EXPECT_EQ(run.out.boost_acceleration_q16, 0x40000);
    EXPECT_EQ(run.state.air_armed, 0);
    EXPECT_EQ(run.state.air_tricked, 0);
    // The landing tick is the first boosted one. The 40 passes below cover the other 29 and the
    // end of the boost.
    int applied = 1;
    for (int i = 0; i < 40; ++i) {
        run.tick(0, 0, 0);
        applied += run.out.boost_applied;
    }
    EXPECT_EQ(applied, 30);
    EXPECT_EQ(run.state.air_boost_ticks, 0);
    EXPECT_EQ(run.state.air_last_applied, 0);

    air_run slow;
    slow.tick(1, 1, 0);
    slow.tick(1, 0, 0, 1);
    // The trick was made at full speed, but the speed on landing decides about the boost.
    slow.tick(0, 0, 1, 0, kTarget / 2 - 1);  // below half the target on landing
    EXPECT_EQ(slow.out.boost_started, 0);
    EXPECT_EQ(slow.out.boost_applied, 0);
    EXPECT_EQ(slow.state.air_boost_ticks, 0);
}

TEST(ModernAirTick, ALandingWithoutABoostEndsTheHopAndTheRaceGoesOn) {
    // An armed hop that lands untricked, and a tricked one that lands too slow: neither earns a
    // boost, and the ticks after the landing must still run (state with armed set and no air
    // ticks would be refused).
    struct landing_case {
        const char* name;
        bool trick;
        int32_t landing_speed;
    };
    const landing_case cases[] = {
        {"armed, no trick", false, kFast},
        {"tricked, too slow on landing", true, kTarget / 2 - 1},
    };
    for (const landing_case& c : cases) {
        air_run run;
        run.tick(1, 1, 0);
        run.tick(1, 0, 0, c.trick ? 1 : 0);
        ASSERT_EQ(run.state.air_armed, 1) << c.name;
        run.tick(0, 0, 1, 0, c.landing_speed);
        EXPECT_EQ(run.out.boost_started, 0) << c.name;
        EXPECT_EQ(run.state.air_ticks, 0) << c.name;
        EXPECT_EQ(run.state.air_armed, 0) << c.name;
        EXPECT_EQ(run.state.air_tricked, 0) << c.name;
        for (int i = 0; i < 3; ++i) {
            // Built by hand so that a refused tick is reported with the row's name, which the tick
            // helper can't do.
            const orvane_modern_air_input ground{0, 0, 0, 0, 0, 1, 0, kFast, kTarget};
            EXPECT_EQ(orvane_modern_air_tick(&run.state, &run.rules, &ground, &run.out), 1) << c.name;
            EXPECT_EQ(run.out.boost_applied, 0) << c.name;
        }
        // The next hop arms afresh.
        run.tick(1, 2, 0);
        EXPECT_EQ(run.state.air_armed, 1) << c.name;
        EXPECT_EQ(run.state.air_ticks, 1) << c.name;
    }
}

TEST(ModernAirTick, LaunchMaskAndSpeedDecideWhetherAHopIsArmed) {
    // The speed limit is also applied at launch: a hop begun one unit below half the target is not
    // armed.
    air_run slow;
    slow.tick(1, 1, 0, 0, kTarget / 2 - 1);
    EXPECT_EQ(slow.state.air_armed, 0);

    air_run masked;
    // Launch is tested against the mask bit by bit. With mask 1, launch 2 shares no bit and stays
    // unarmed, while launch 1 arms. The built-in mask 3 accepts both.
    masked.rules.launch_mask = 1;
    masked.tick(1, 2, 0);
    EXPECT_EQ(masked.state.air_armed, 0);
    masked.tick(1, 1, 0);
    EXPECT_EQ(masked.state.air_armed, 1);

    // Brake clears an armed hop and reports the loss.
    orvane_modern_air_input brake{0, 0, 1, 0, 0, 1, 1, kFast, kTarget};
    ASSERT_EQ(orvane_modern_air_tick(&masked.state, &masked.rules, &brake, &masked.out), 1);
    EXPECT_EQ(masked.out.charge_lost, 1);
    EXPECT_EQ(masked.state.air_armed, 0);
    EXPECT_EQ(masked.state.air_ticks, 0);
}

TEST(ModernAirTick, DisabledOrInvalidRulesAndStates) {
    orvane_modern_air_state s{};
    orvane_modern_boost_output out{};
    orvane_modern_air_input in{0, 0, 0, 0, 0, 1, 0, kFast, kTarget};
    // All-zero air rules mean the feature is off, which gives 0 like a null pointer. Rules with
    // only some values set are neither off nor complete and give -1.
    orvane_modern_air_rules off{};
    EXPECT_EQ(orvane_modern_air_tick(&s, nullptr, &in, &out), 0);
    EXPECT_EQ(orvane_modern_air_tick(&s, &off, &in, &out), 0);
    orvane_modern_air_rules half_off{};
    half_off.boost_ticks = 30;
    EXPECT_EQ(orvane_modern_air_tick(&s, &half_off, &in, &out), -1);
    orvane_modern_air_rules rules = built_in_rules().air;
    rules.launch_mask = 4;
    EXPECT_EQ(orvane_modern_air_tick(&s, &rules, &in, &out), -1);
    // Each wrong value is put right before the next is tried, so a refusal has a single cause.
    // Launch 3 is refused even under mask 3: a tick may name one launch kind, 1 or 2, or none. By
    // the table below, rules and input are valid again.
    rules.launch_mask = 3;
    in.launch = 3;
    EXPECT_EQ(orvane_modern_air_tick(&s, &rules, &in, &out), -1);
    in.launch = 0;
    in.landed = 2;
    EXPECT_EQ(orvane_modern_air_tick(&s, &rules, &in, &out), -1);
    in.landed = 0;
    EXPECT_EQ(orvane_modern_air_tick(&s, &rules, nullptr, &out), -1);

    struct state_case {
        const char* name;
        orvane_modern_air_state state;
        int valid;
    };
    // State values in order: air ticks, boost ticks, armed, tricked, previous hop, last applied.
    // Armed needs at least one air tick, tricked needs armed, and boost ticks may reach the 30 of
    // the rules but not 31.
    const state_case cases[] = {
        {"zero", {0, 0, 0, 0, 0, 0}, 1},
        {"armed in the air", {3, 0, 1, 1, 0, 0}, 1},
        {"armed with no air ticks", {0, 0, 1, 0, 0, 0}, 0},
        {"tricked without being armed", {3, 0, 0, 1, 0, 0}, 0},
        {"boost at its full length", {0, 30, 0, 0, 0, 1}, 1},
        {"boost longer than the rules", {0, 31, 0, 0, 0, 1}, 0},
        {"previous hop 2", {0, 0, 0, 0, 2, 0}, 0},
    };
    for (const state_case& c : cases) {
        EXPECT_EQ(air_state_valid(&c.state, &rules), c.valid) << c.name;
        orvane_modern_air_state t = c.state;
        // The shared input is neither airborne nor landed. The armed row still gives 1, so the
        // state is judged by itself and not against the input.
        EXPECT_EQ(orvane_modern_air_tick(&t, &rules, &in, &out), c.valid ? 1 : -1) << c.name;
    }
}
