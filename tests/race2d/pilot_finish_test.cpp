// The pilot's closing stage: reduced-path response, latched effects, pending normal response,
// drift charge, the wrong-way watch and the modern drift and air rules.
#include <gtest/gtest.h>

#include <vector>

#include "race2d/pilot_finish.h"

namespace {

// Speeds and accelerations here are 16.16 fixed point, so the integer part is the upper half:
// 0x300 is 768. Half of the expected values below derive from this target.
constexpr int32_t kTarget = 0x3000000;  // 768.0
// Accelerate, the drift button and right held together. Dropping back to kAccelerate lets go of
// the drift button and of the steering at once, which is how the tests release a drift.
constexpr uint16_t kDriftRight = 0x8000 | 0x0010 | 0x0100;
constexpr uint16_t kAccelerate = 0x8000;

// Builds rules with three drift tiers, and with the air part filled in only on request. Without it
// r.air stays all zero from the value initialisation, and identity_2 tells the two kinds of rules
// apart.
orvane_modern_drift_rules built_in_rules(bool air) {
    orvane_modern_drift_rules r{};
    r.identity_1 = 0x4D440001;
    r.identity_2 = air ? 2 : 1;
    // The speed scales are in 256ths of the target: 288 is 1.125, 304 is 1.1875 and 320 is 1.25.
    // At a target of 768 they give 864, 912 and 960.
    const uint16_t charge[3] = {30, 90, 180}, boost[3] = {20, 40, 60}, scale[3] = {288, 304, 320};
    for (int i = 0; i < 3; ++i) {
        r.charge_ticks[i] = charge[i];
        r.boost_ticks[i] = boost[i];
        r.boost_speed_scale[i] = scale[i];
        // The steps are 3.0, 4.0 and 5.0 in 16.16, so the acceleration found after a tick tells
        // which tier supplied it.
        r.boost_acceleration[i] = 0x30000 + 0x10000 * i;
    }
    r.min_speed_scale = 128;
    // The air boost has the same 304 and 0x40000 as the second drift tier. Against a first-tier
    // drift boost it is therefore the stronger one, which the test of two running boosts relies
    // on.
    if (air) r.air = {2, 45, 30, 304, 128, 0x40000, 3};
    return r;
}

// A driver on the ground at the speed target, with full rules.
orvane_driver racing_driver() {
    // Value initialisation zeroes the timers, flags, hop mode and response status, and zero means
    // nothing is going on. A test then sets just the fields it is about.
    orvane_driver d{};
    d.full_rules = 1;
    d.kart.speed_q16 = kTarget;
    d.input.input_speed_target_q16 = kTarget;
    d.position.position_x_q16 = 100 << 16;
    d.position.position_y_q16 = 300 << 16;
    return d;
}

orvane_driver_tick_context context_for(uint16_t control_word) {
    orvane_driver_tick_context c{};
    c.control_word = control_word;
    // A test of the watch has to set this back to 0 and supply a valid cell as well.
    c.sample_status = 1;  // no material sample: the wrong-way watch stays quiet
    return c;
}

}  // namespace

// Charges a drift over many ticks, releases it in one tick and follows the boost for another tick.
// The same driver goes through every call, because the charge and the boost live in its
// modern_drift state.
TEST(PilotFinish, ReleasedModernDriftBoostsThroughTheDriver) {
    const orvane_modern_drift_rules rules = built_in_rules(false);
    orvane_driver_tables tables{};
    tables.modern_rules = &rules;
    orvane_driver d = racing_driver();
    // 130 ticks lie between the thresholds of 90 and 180, at least 40 from either, so the charge
    // is well inside tier 2 whether or not the first tick counts.
    for (int t = 0; t < 130; ++t) {
        orvane_driver_tick_context c = context_for(kDriftRight);
        ASSERT_EQ(pilot_finish_tick(&d, &tables, &c), 0);
        // The classic charge held bit never survives a modern closing stage.
        ASSERT_EQ(d.forward.forward_flags & 0x40, 0);
        ASSERT_EQ(d.steering.steering_response_flags & 0x40, 0);
        ASSERT_EQ(d.motion.motion_forward_flags & 0x40, 0);
    }
    EXPECT_EQ(d.modern_drift.modern_charge_tier, 2);
    // Reaching a tier is not an exit yet; the count rises only in the tick that releases the
    // drift.
    EXPECT_EQ(d.charged_exit_count, 0u);

    // The start speed must be above 912.0, the limit of this boost, or the tick would leave it
    // alone and the clamp would not show.
    d.kart.speed_q16 = 0x3E80000;  // 1000.0, above the tier-2 boost speed
    orvane_driver_tick_context c = context_for(kAccelerate);
    ASSERT_EQ(pilot_finish_tick(&d, &tables, &c), 0);
    EXPECT_EQ(d.charged_exit_count, 1u);
    EXPECT_EQ(d.charged_audio_cue_count, 1u);
    EXPECT_EQ(d.charged_particle_count, 1u);
    EXPECT_EQ(d.charged_particle_age, 1);
    EXPECT_EQ(d.kart.speed_q16, 0x3900000);  // 768.0 x 304 / 256
    EXPECT_EQ(d.kart.acceleration_q16, 0x40000);
    // The closing stage has to write its result into the copies kept by the other stages too. A
    // stale copy would let one of them work on with the speed or acceleration from before the
    // boost.
    EXPECT_EQ(d.auto_accel.auto_acceleration_q16, 0x40000);
    EXPECT_EQ(d.forward.forward_acceleration_q16, 0x40000);
    EXPECT_EQ(d.brake.brake_acceleration_q16, 0x40000);
    EXPECT_EQ(d.auto_accel.auto_speed_q16, 0x3900000);
    EXPECT_EQ(d.forward.forward_speed_q16, 0x3900000);
    EXPECT_EQ(d.brake.brake_speed_q16, 0x3900000);
    EXPECT_EQ(d.steering.steering_speed_q16, 0x3900000);

    // The boost goes on without new counts; a slower kart keeps its speed.
    d.kart.speed_q16 = 0x3000000;
    c = context_for(kAccelerate);
    ASSERT_EQ(pilot_finish_tick(&d, &tables, &c), 0);
    EXPECT_EQ(d.charged_exit_count, 1u);
    EXPECT_EQ(d.kart.speed_q16, 0x3000000);
    EXPECT_EQ(d.kart.acceleration_q16, 0x40000);
    EXPECT_EQ(d.modern_air.air_ticks, 0);  // no air part: the air state is never touched
}

// With both boosts running, the result is the larger acceleration and the larger limit, not a sum.
// The drift boost alone would give 0x30000 and 864.0, the air boost gives 0x40000 and 912.0.
TEST(PilotFinish, TheLargerOfTwoRunningBoostsWins) {
    const orvane_modern_drift_rules rules = built_in_rules(true);
    orvane_driver_tables tables{};
    tables.modern_rules = &rules;
    orvane_driver d = racing_driver();
    d.kart.speed_q16 = 0x7000000;
    // The boosts are put straight into the state with no release before them, so
    // charged_exit_count has to stay 0. Both timers still run down by one, including that of the
    // boost that loses.
    d.modern_drift.modern_boost_tier = 1;  // 0x30000 at 288 / 256
    d.modern_drift.modern_boost_ticks = 10;
    d.modern_air.air_boost_ticks = 10;  // 0x40000 at 304 / 256
    orvane_driver_tick_context c = context_for(kAccelerate);
    ASSERT_EQ(pilot_finish_tick(&d, &tables, &c), 0);
    EXPECT_EQ(d.kart.acceleration_q16, 0x40000);
    EXPECT_EQ(d.kart.speed_q16, 0x3900000);
    EXPECT_EQ(d.charged_exit_count, 0u);
    EXPECT_EQ(d.modern_drift.modern_boost_ticks, 9);
    EXPECT_EQ(d.modern_air.air_boost_ticks, 9);
}

// Calls the two input builders directly, without a closing tick, to pin down how driver and
// context fields become the inputs of the modern rules.
TEST(PilotFinish, ModernInputsFollowTheDriverAndTheTick) {
    orvane_driver d = racing_driver();
    orvane_driver_tick_context c = context_for(kDriftRight | 0x0004);
    // A launch is seen by comparing the hop mode at the start of the tick with the present one.
    // Going from 0 to 1 counts as launch kind 2 unless jump_launched says otherwise.
    c.entry_hop_mode = 0;
    d.motion.hop_mode = 1;  // a hop left the ground this tick
    orvane_modern_air_input air{};
    pilot_modern_air_input(&d, &c, &air);
    EXPECT_EQ(air.hop_pressed, 1);
    EXPECT_EQ(air.hop_held, 1);
    EXPECT_EQ(air.airborne, 1);
    EXPECT_EQ(air.launch, 2);
    EXPECT_EQ(air.eligible, 1);
    // A jump takes precedence over a hop: the hop modes still read 0 and 1, yet the launch kind
    // changes from 2 to 1.
    d.motion.jump_launched = 1;
    pilot_modern_air_input(&d, &c, &air);
    EXPECT_EQ(air.launch, 1);

    orvane_modern_drift_input drift{};
    pilot_modern_drift_input(&d, &c, &drift);
    EXPECT_EQ(drift.held, 1);
    // The hop mode is still 1 from above, so the drift button counts as held while the kart is off
    // the ground.
    EXPECT_EQ(drift.grounded, 0);
    EXPECT_EQ(drift.speed_q16, kTarget);
    EXPECT_EQ(drift.target_q16, kTarget);

    struct case_t {
        const char* name;
        void (*edit)(orvane_driver&, orvane_driver_tick_context&);
    };
    // Each entry makes one change to a driver that is otherwise fit to drift, so a failure points
    // at that single condition. The edits take both records because hold_motion belongs to the
    // tick and the rest to the driver.
    const case_t ineligible[] = {
        {"hold motion", [](orvane_driver&, orvane_driver_tick_context& k) { k.hold_motion = 1; }},
        {"hazard", [](orvane_driver& x, orvane_driver_tick_context&) { x.hazard_kind = 1; }},
        {"water", [](orvane_driver& x, orvane_driver_tick_context&) { x.water_active = 1; }},
        {"flattened", [](orvane_driver& x, orvane_driver_tick_context&) { x.flattened_64 = 1; }},
        {"lightning", [](orvane_driver& x, orvane_driver_tick_context&) { x.lightning_timer = 3; }},
        {"slowed", [](orvane_driver& x, orvane_driver_tick_context&) { x.shrink_timer = 3; }},
        {"boosting mode", [](orvane_driver& x, orvane_driver_tick_context&) { x.steering.steering_driver_mode = 8; }},
        {"spinning", [](orvane_driver& x, orvane_driver_tick_context&) { x.steering.steering_response_status = 5; }},
        {"no target", [](orvane_driver& x, orvane_driver_tick_context&) { x.input.input_speed_target_q16 = 0; }},
    };
    for (const case_t& k : ineligible) {
        orvane_driver x = racing_driver();
        orvane_driver_tick_context kc = context_for(kDriftRight);
        k.edit(x, kc);
        pilot_modern_drift_input(&x, &kc, &drift);
        EXPECT_EQ(drift.eligible, 0) << k.name;
    }
    // A status or mode other than zero does not rule out a drift by itself. Status 14 and mode 1
    // pass, while status 5 and mode 8 in the table above do not.
    orvane_driver x = racing_driver();
    x.steering.steering_response_status = 14;
    x.steering.steering_driver_mode = 1;
    pilot_modern_drift_input(&x, &c, &drift);
    EXPECT_EQ(drift.eligible, 1);
}

// A modern state that contradicts itself is reported with 2 instead of being repaired. The drift
// state and the air state are each broken alone, on separate drivers, so one cannot hide the
// other.
TEST(PilotFinish, InvalidModernStateFailsWithTwo) {
    const orvane_modern_drift_rules rules = built_in_rules(true);
    orvane_driver_tables tables{};
    tables.modern_rules = &rules;
    orvane_driver d = racing_driver();
    d.modern_drift.modern_charge_tier = 2;  // no charge behind it
    orvane_driver_tick_context c = context_for(kAccelerate);
    EXPECT_EQ(pilot_finish_tick(&d, &tables, &c), 2);

    orvane_driver e = racing_driver();
    e.modern_air.air_armed = 1;  // armed with no air ticks
    c = context_for(kAccelerate);
    EXPECT_EQ(pilot_finish_tick(&e, &tables, &c), 2);
}

// Runs the classic steps in a single tick; modern_rules stays null, so the classic drift charge
// counts.
TEST(PilotFinish, ClassicStepsInOrder) {
    orvane_driver_tables tables{};
    const int16_t alt_x[4] = {10, 20, 30, 40};
    const int16_t alt_y[4] = {-1, -2, -3, -4};
    tables.alternate_effect_x = alt_x;
    tables.alternate_effect_x_count = 4;
    tables.alternate_effect_y = alt_y;
    tables.alternate_effect_y_count = 4;

    orvane_driver d = racing_driver();
    d.vector_effect_latched = 1;
    // This latch selects the alternate tables for the effect. The second driver below lacks it and
    // needs material views instead.
    d.alternate_effect_latched = 1;
    // A quarter turn of the 16-bit angle selects entry 1 of both tables, hence 20 and -2. These go
    // to the kart and to the pose alike.
    d.steering.steering_heading = 0x4000;  // quadrant 1
    // The high byte marks the response as waiting. Applying it clears that byte and keeps the low
    // one, so 0x0101 becomes 0x0001.
    d.normal_response_pending = 0x0101;
    d.normal_response_acceleration = -0x20000;
    d.forward.forward_flags = 0x0081;
    orvane_driver_tick_context c = context_for(kDriftRight);
    ASSERT_EQ(pilot_finish_tick(&d, &tables, &c), 0);
    EXPECT_EQ(d.vector_effect_latched, 0);
    EXPECT_EQ(d.kart.motion_component_x, 20);
    EXPECT_EQ(d.kart.motion_component_y, -2);
    EXPECT_EQ(d.position.pose_component_x, 20);
    EXPECT_EQ(d.position.pose_component_y, -2);
    EXPECT_EQ(d.kart.acceleration_q16, -0x20000);
    EXPECT_EQ(d.normal_response_pending, 0x0001);
    EXPECT_EQ(d.drift_charge, 1);
    EXPECT_EQ(d.steering.steering_response_flags, 0x0081);
    EXPECT_EQ(d.motion.motion_forward_flags, 0x0081);

    // The hold-motion flag keeps the pending response; a latched effect that cannot apply fails.
    orvane_driver e = racing_driver();
    e.normal_response_pending = 0x0100;
    e.normal_response_acceleration = -0x20000;
    c = context_for(0);
    c.hold_motion = 1;
    ASSERT_EQ(pilot_finish_tick(&e, &tables, &c), 0);
    EXPECT_EQ(e.normal_response_pending, 0x0100);
    EXPECT_EQ(e.kart.acceleration_q16, 0);
    // The context still has hold_motion set, which puts off the pending response but does not
    // excuse a latched effect from being applied.
    e.vector_effect_latched = 1;  // an ordinary effect without material views
    EXPECT_EQ(pilot_finish_tick(&e, &tables, &c), 7);
}

// The charge starts at 60, so counting gives 61, clearing gives 0 and leaving it alone gives 60.
// In the fall case even the clear request is ignored. Water alone does not stop the count; it
// takes the rescue hop mode 6 as well.
TEST(PilotFinish, DriftChargeSparesTheHazardTimer) {
    orvane_driver_tables tables{};
    struct case_t {
        const char* name;
        uint8_t hazard;
        uint8_t water;
        uint8_t hop_mode;
        uint8_t clear;
        uint16_t expected;
    };
    const case_t cases[] = {
        {"counting", 0, 0, 0, 0, 61},
        {"cleared by a burnout", 0, 0, 0, 1, 0},
        {"fall timer", 1, 0, 2, 1, 60},
        {"water rescue", 0, 1, 6, 0, 60},
        {"in water on the ground", 0, 1, 0, 0, 61},
    };
    for (const case_t& k : cases) {
        orvane_driver d = racing_driver();
        d.drift_charge = 60;
        d.hazard_kind = k.hazard;
        d.water_active = k.water;
        d.motion.hop_mode = k.hop_mode;
        orvane_driver_tick_context c = context_for(kDriftRight);
        c.clear_drift_charge = k.clear;
        ASSERT_EQ(pilot_finish_tick(&d, &tables, &c), 0) << k.name;
        EXPECT_EQ(d.drift_charge, k.expected) << k.name;
    }
}

TEST(PilotFinish, ReducedPathSettlesTheResponseWithTheSlotRow) {
    // Four values make a row. Slot 1 starts at index 4 and its ramp step is the third value, 100,
    // so a response of 10 becomes 110.
    const int16_t rows[16] = {512, 64, 32, 16, 256, 64, 100, 16, 0, 0, 0, 0, 0, 0, 0, 0};
    orvane_driver_tables tables{};
    tables.steering_response = rows;
    tables.steering_response_count = 16;
    orvane_driver d = racing_driver();
    d.full_rules = 0;
    d.steering.steering_control_word = 0x0100;  // right
    d.steering.steering_response_slot = 1;
    d.forward.forward_response_q8 = 10;
    orvane_driver_tick_context c = context_for(0);
    ASSERT_EQ(pilot_finish_tick(&d, &tables, &c), 0);
    EXPECT_EQ(d.forward.forward_response_q8, 110);  // ramp step of row 1
    // Slot 4 would start at index 16, just past the 16 values. With the count cut to 4, slot 1 is
    // refused too and only slot 0 is still served.
    d.steering.steering_response_slot = 4;
    EXPECT_EQ(pilot_finish_tick(&d, &tables, &c), 6);
    tables.steering_response_count = 4;
    d.steering.steering_response_slot = 1;
    EXPECT_EQ(pilot_finish_tick(&d, &tables, &c), 6);
    d.steering.steering_response_slot = 0;
    EXPECT_EQ(pilot_finish_tick(&d, &tables, &c), 0);
    EXPECT_EQ(pilot_finish_tick(nullptr, &tables, &c), 1);
}

TEST(PilotFinish, WrongWayWatchRunsOnlyWhenEverythingAllows) {
    const std::vector<orvane_route_point> points{{100, 40}, {100, 300}};
    // A direction of 0 points straight up, so a driver turned by 0x8000, half a turn, faces
    // exactly the opposite way.
    const std::vector<int16_t> directions(128 * 8, 0);
    orvane_driver_tables tables{};
    tables.route_points = points.data();
    tables.route_point_count = points.size();
    tables.route_directions = directions.data();
    tables.route_direction_count = directions.size();

    struct case_t {
        const char* name;
        void (*edit)(orvane_driver&, orvane_driver_tick_context&);
        bool raised;
    };
    const case_t cases[] = {
        {"allowed", [](orvane_driver&, orvane_driver_tick_context&) {}, true},
        {"dropping after a rescue", [](orvane_driver& d, orvane_driver_tick_context&) { d.motion.hop_mode = 7; }, true},
        {"status 15", [](orvane_driver& d, orvane_driver_tick_context&) { d.steering.steering_response_status = 15; }, true},
        {"not an eighth tick", [](orvane_driver& d, orvane_driver_tick_context&) { d.eighth_tick = 0; }, false},
        {"reduced rules", [](orvane_driver& d, orvane_driver_tick_context&) { d.full_rules = 0; }, false},
        {"item slot", [](orvane_driver& d, orvane_driver_tick_context&) { d.item_slot_active = 1; }, false},
        {"spinning", [](orvane_driver& d, orvane_driver_tick_context&) { d.steering.steering_response_status = 6; }, false},
        {"airborne", [](orvane_driver& d, orvane_driver_tick_context&) { d.motion.hop_mode = 1; }, false},
        {"failed sample", [](orvane_driver&, orvane_driver_tick_context& c) { c.sample_status = 2; }, false},
        {"invalid cell", [](orvane_driver&, orvane_driver_tick_context& c) { c.sample_cell_valid = 0; }, false},
        {"cell beyond the route", [](orvane_driver&, orvane_driver_tick_context& c) { c.sample_cell = 0x82; }, false},
    };
    for (const case_t& k : cases) {
        // Every case starts from a driver for whom the watch would raise its request, and one edit
        // then takes a condition away or shows that it does not matter.
        orvane_driver d = racing_driver();  // at (100, 300), facing down: away from point 0
        d.eighth_tick = 1;
        d.steering.steering_angle = static_cast<int16_t>(0x8000);
        d.steering.steering_heading = static_cast<int16_t>(0x8000);
        orvane_driver_tick_context c = context_for(kAccelerate);
        c.sample_status = 0;
        c.sample_cell_valid = 1;
        // The low seven bits give the route point. The last case uses 0x82, which is point 2 in a
        // list of two.
        c.sample_cell = 0x80;  // finish side, route point 0 (straight up)
        k.edit(d, c);
        // A watch that does not run is no error: the tick returns 0 even for a failed sample or a
        // cell beyond the route.
        ASSERT_EQ(pilot_finish_tick(&d, &tables, &c), 0) << k.name;
        EXPECT_EQ(d.motion.recovery_requests == 0x1000, k.raised) << k.name;
    }
}
