/*
 * Checks the blending of two consecutive race ticks into an in-between record for display. Tests
 * on the whole record build a pair_of_ticks that blends cleanly, change one or more conditions,
 * call blend and read the out record. The sky, weather and rider tests call their helpers directly
 * on smaller structs, with the output first set to a copy of the current state. Nearly all cases
 * use the fraction 0x8000, so a blended value lands halfway between the ticks, while a refused
 * blend shows the current value unchanged.
 */
#include "present2d/race_interpolate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using record = orvane_gp_race_presentation;

// Two ticks of a race in progress: the player moved 16.0 units along x.
struct pair_of_ticks {
    // Value-initialised by std::make_unique, so fields a test leaves alone are equal in both ticks
    // and cannot cause a difference of their own.
    std::unique_ptr<record> previous = std::make_unique<record>();
    std::unique_ptr<record> current = std::make_unique<record>();
    std::unique_ptr<record> out = std::make_unique<record>();
    // The baseline has to pass every continuity check: same phase, a clock that goes forward, and
    // a player step of 0x100000, well under the 0x400000 gate. Changing these defaults could make
    // the tests that expect a refused blend pass for the wrong reason.
    pair_of_ticks() {
        for (record* r : {previous.get(), current.get()}) {
            r->race_phase = 2;
            r->player_y = 0x200000;
        }
        previous->race_clock = 100;
        current->race_clock = 101;
        previous->player_x = 0x100000;
        current->player_x = 0x200000;
        previous->player_z = 0;
        current->player_z = 0x10000;
    }
    // The fraction is 16.16 fixed point, where 0 is the previous tick and 0x10000 the current one.
    // The returned int is 1 when out was filled, and 0 when current or out is null.
    int blend(uint32_t fraction) { return orvane_race_interpolate(previous.get(), current.get(), fraction, out.get()); }
};

TEST(RaceInterpolate, PlayerBlendsAndFractionIsClamped) {
    pair_of_ticks t;
    ASSERT_EQ(t.blend(0x8000), 1);
    // Half of the step 0x200000 - 0x100000 is 0x80000, added to the previous 0x100000.
    EXPECT_EQ(t.out->player_x, 0x180000);
    EXPECT_EQ(t.out->player_y, 0x200000);
    EXPECT_EQ(t.out->player_z, 0x8000);
    EXPECT_EQ(t.out->race_clock, 101u);  // discrete fields are the current ones
    ASSERT_EQ(t.blend(0), 1);
    EXPECT_EQ(t.out->player_x, 0x100000);
    // 0x18000 is one and a half ticks. It is clamped to 0x10000 rather than extrapolated, so the
    // whole record must match the current tick, not just the player.
    ASSERT_EQ(t.blend(0x18000), 1);
    EXPECT_EQ(std::memcmp(t.out.get(), t.current.get(), sizeof(record)), 0);
    // Truncation toward zero: a step of -1 at half a tick stays put.
    t.previous->player_x = 0x200001;
    // The step is 0x200000 - 0x200001 = -1, and half of it truncates to 0. Rounding down, as an
    // arithmetic right shift does, would give -1 and move the result to 0x200000.
    ASSERT_EQ(t.blend(0x8000), 1);
    EXPECT_EQ(t.out->player_x, 0x200001);
}

TEST(RaceInterpolate, AnglesTurnTheShortWay) {
    pair_of_ticks t;
    // From 0xFFF0 to 0x0010 is +0x20 through the wrap, so half a tick adds 0x10 and lands on
    // 0x0000. A plain numeric average would give 0x8000, facing the opposite way.
    t.previous->camera_heading = 0xFFF0;
    t.current->camera_heading = 0x0010;
    // Exactly half a turn has no shorter side, and the expected 0x4000 fixes the direction as
    // positive. Reading the difference as a signed 16-bit value would make it -0x8000 and give
    // 0xC000 instead.
    t.previous->player_view_angle = 0x0000;
    t.current->player_view_angle = 0x8000;
    ASSERT_EQ(t.blend(0x8000), 1);
    EXPECT_EQ(t.out->camera_heading, 0x0000);
    EXPECT_EQ(t.out->player_view_angle, 0x4000);
}

TEST(RaceInterpolate, TeleportGateOnThePlayer) {
    // The gate is inclusive and symmetric: a step of 0x400000, or 64.0 units, still blends in
    // either direction, and one more raw unit refuses it.
    const struct {
        int32_t step;
        bool blends;
    } cases[] = {{0x400000, true}, {0x400001, false}, {-0x400000, true}, {-0x400001, false}};
    for (const auto& c : cases) {
        pair_of_ticks t;
        t.previous->player_x = 0x1000000;
        t.current->player_x = 0x1000000 + c.step;
        // A hazard that would blend on its own is held back with the rest.
        t.previous->crabs.count = t.current->crabs.count = 1;
        t.previous->crabs.instances[0] = {};
        t.previous->crabs.instances[0].flags = 1;
        t.current->crabs.instances[0] = t.previous->crabs.instances[0];
        // The hazard moves only 0x20000, far inside the gate, so when it stays at its current
        // place the cause is the player's jump. This shows that the player check governs the whole
        // record.
        t.current->crabs.instances[0].x_q16 = 0x20000;
        ASSERT_EQ(t.blend(0x8000), 1);
        SCOPED_TRACE(c.step);
        if (c.blends) {
            EXPECT_EQ(t.out->player_x, 0x1000000 + c.step / 2);
            EXPECT_EQ(t.out->crabs.instances[0].x_q16, 0x10000);
        } else {
            EXPECT_EQ(std::memcmp(t.out.get(), t.current.get(), sizeof(record)), 0);
        }
    }
}

TEST(RaceInterpolate, JumpsShowTheCurrentTick) {
    // Each pass breaks one condition on a fresh pair. The bound must grow with the switch, or an
    // added case would never run.
    for (int which = 0; which < 9; ++which) {
        pair_of_ticks t;
        switch (which) {
            case 0: t.current->race_phase = 3; break;
            case 1: t.previous->results_overlay = 1; break;
            case 2: t.current->results_overlay = 1; break;
            case 3: t.current->lift_mode = 1; break;
            case 4: t.current->finish_camera_active = 1; break;
            case 5: t.previous->race_clock = 102; break;  // a restart
            // The finish camera position is gated even though finish_camera_active is not set
            // here; one raw unit over the limit on either tested axis stops the blend.
            case 6: t.current->finish_camera_x = 0x400001; break;
            case 7: t.current->finish_camera_y = -0x400001; break;
            case 8: t.current->player_y = 0x200000 + 0x400001; break;
        }
        ASSERT_EQ(t.blend(0x8000), 1);
        // The baseline pair would give player_x 0x180000 against the current 0x200000, so this
        // comparison fails if the changed condition is ignored.
        EXPECT_EQ(std::memcmp(t.out.get(), t.current.get(), sizeof(record)), 0) << which;
    }
    pair_of_ticks t;
    // A missing previous record is a valid input, giving a plain copy of the current tick and a
    // return of 1. Without a current record or an output there is nothing to produce, so the next
    // two calls return 0.
    ASSERT_EQ(orvane_race_interpolate(nullptr, t.current.get(), 0x8000, t.out.get()), 1);
    EXPECT_EQ(std::memcmp(t.out.get(), t.current.get(), sizeof(record)), 0);
    EXPECT_EQ(orvane_race_interpolate(t.previous.get(), nullptr, 0x8000, t.out.get()), 0);
    EXPECT_EQ(orvane_race_interpolate(t.previous.get(), t.current.get(), 0x8000, nullptr), 0);
}

TEST(RaceInterpolate, GhostRacersAndItems) {
    pair_of_ticks t;
    record& p = *t.previous;
    record& c = *t.current;
    p.ghost_visible = c.ghost_visible = 1;
    // Ghost position and angle are decided separately, unlike the player, whose jump holds back
    // everything.
    p.ghost_x = 0;
    c.ghost_x = 0x500000;  // beyond the gate: position held, angle still blends
    p.ghost_view_angle = 0x1000;
    c.ghost_view_angle = 0x2000;
    p.racer_count = c.racer_count = 2;
    p.racers[0].visible = c.racers[0].visible = 1;
    c.racers[0].x = 0x40000;
    c.racers[0].z = 0x20000;
    p.racers[0].heading = 0xFFF0;
    c.racers[0].heading = 0x0010;
    c.racers[1].visible = 1;  // not visible before: shown as it is now
    c.racers[1].x = 0x40000;
    // The slot is in use in both ticks with the same last value, so x blends. The fifth value,
    // detail, changes from 0 to 5 without stopping the blend and is taken from the current tick.
    p.green_shells[3] = {0, 0, 0, 1, 0, 0};
    c.green_shells[3] = {0x40000, 0, 0, 1, 5, 0};
    // Only the last value tells the two shells apart. Blending them would draw a shell sliding
    // between the positions of two unrelated actors.
    p.red_shells[4] = {0, 0, 0, 1, 0, 0x8402};
    c.red_shells[4] = {0x40000, 0, 0, 1, 0, 0x8403};  // another actor in the slot
    p.bananas[5] = {0, 0, 0, 0, 0, 0};
    c.bananas[5] = {0x40000, 0, 0, 1, 0, 0};  // not active before
    ASSERT_EQ(t.blend(0x8000), 1);
    const record& o = *t.out;
    EXPECT_EQ(o.ghost_x, 0x500000);
    EXPECT_EQ(o.ghost_view_angle, 0x1800);
    EXPECT_EQ(o.racers[0].x, 0x20000);
    EXPECT_EQ(o.racers[0].z, 0x10000);
    EXPECT_EQ(o.racers[0].heading, 0x0000);
    EXPECT_EQ(o.racers[1].x, 0x40000);
    EXPECT_EQ(o.green_shells[3].x, 0x20000);
    EXPECT_EQ(o.green_shells[3].detail, 5);
    EXPECT_EQ(o.red_shells[4].x, 0x40000);
    EXPECT_EQ(o.bananas[5].x, 0x40000);

    // Unequal racer counts: no racer blends.
    c.racer_count = 3;
    // Writes over the earlier result in the same out record, where racers[0].x was 0x20000. The
    // racer is still visible in both ticks, so only the count mismatch can bring it to 0x40000.
    ASSERT_EQ(t.blend(0x8000), 1);
    EXPECT_EQ(t.out->racers[0].x, 0x40000);
}

TEST(RaceInterpolate, HazardsPropsAndFantelAttacks) {
    pair_of_ticks t;
    record& p = *t.previous;
    record& c = *t.current;
    p.mice.count = c.mice.count = 2;
    p.mice.instances[0].flags = c.mice.instances[0].flags = 1;
    c.mice.instances[0].x_q16 = 0x40000;
    c.mice.instances[0].height_q16 = 0x40000;
    c.mice.instances[1].flags = 1;  // inactive before
    c.mice.instances[1].x_q16 = 0x40000;
    p.snowmen.count = c.snowmen.count = 1;
    p.snowmen.instances[0].flags = c.snowmen.instances[0].flags = 1;
    c.snowmen.instances[0].y_q16 = 0x40000;
    // Set up just like the cannonball below, with equal counts, active flags and the same step, so
    // the different outcome depends on the hazard kind alone.
    p.thunderclouds.count = c.thunderclouds.count = 1;
    p.thunderclouds.instances[0].flags = c.thunderclouds.instances[0].flags = 1;
    c.thunderclouds.instances[0].x_q16 = 0x40000;
    p.seagulls.count = 1;  // counts differ
    c.seagulls.count = 2;
    // Instance 0 is active in both ticks and would qualify by itself; the unequal counts hold back
    // the whole list.
    p.seagulls.instances[0].flags = c.seagulls.instances[0].flags = 1;
    c.seagulls.instances[0].x_q16 = 0x40000;
    p.cannonballs.count = c.cannonballs.count = 1;
    p.cannonballs.instances[0].flags = c.cannonballs.instances[0].flags = 1;
    c.cannonballs.instances[0].x_q16 = 0x40000;

    p.props.count = c.props.count = 2;
    p.props.props[0].flags = c.props.props[0].flags = ORVANE_PROP_SHOWN;
    c.props.props[0].x_q16 = 0x40000;
    // A teepee with its rider.
    for (record* r : {&p, &c}) {
        // The prop type sits in the upper 16 bits of code. No flags are set on this prop, so its
        // rider blends without ORVANE_PROP_SHOWN.
        r->props.props[1].code = uint32_t{ORVANE_PROP_TYPE_TEEPEE} << 16;
        r->props.props[1].rider_state = 1;
    }
    c.props.props[1].rider_x = 0x40000;
    c.props.props[1].rider_height = 0x20000;

    p.fantel_attacks[2].active = p.fantel_attacks[2].visible = 1;
    c.fantel_attacks[2].active = c.fantel_attacks[2].visible = 1;
    c.fantel_attacks[2].x_q16 = 0x40000;
    p.fantel_attacks[3].active = p.fantel_attacks[3].visible = 1;
    // Copying the whole slot leaves phase and x_q16 as the only differences from the previous
    // tick, so the refused blend can be put down to the phase.
    c.fantel_attacks[3] = p.fantel_attacks[3];
    c.fantel_attacks[3].phase = 2;  // another phase
    c.fantel_attacks[3].x_q16 = 0x40000;

    ASSERT_EQ(t.blend(0x8000), 1);
    const record& o = *t.out;
    EXPECT_EQ(o.mice.instances[0].x_q16, 0x20000);
    EXPECT_EQ(o.mice.instances[0].height_q16, 0x20000);
    EXPECT_EQ(o.mice.instances[1].x_q16, 0x40000);
    EXPECT_EQ(o.snowmen.instances[0].y_q16, 0x20000);
    EXPECT_EQ(o.thunderclouds.instances[0].x_q16, 0x40000);  // never blended
    EXPECT_EQ(o.seagulls.instances[0].x_q16, 0x40000);
    EXPECT_EQ(o.cannonballs.instances[0].x_q16, 0x20000);
    EXPECT_EQ(o.props.props[0].x_q16, 0x20000);
    EXPECT_EQ(o.props.props[1].rider_x, 0x20000);
    EXPECT_EQ(o.props.props[1].rider_height, 0x10000);
    EXPECT_EQ(o.fantel_attacks[2].x_q16, 0x20000);
    EXPECT_EQ(o.fantel_attacks[3].x_q16, 0x40000);
}

TEST(RaceInterpolate, SkyBlendNeedsTheSameLayout) {
    // Gives both states the same layer layout and marks their precise values valid, which the
    // blend requires before it touches any scroll.
    auto prepare = [](orvane_sky_motion* m) {
        m->sky_precise_scrolls_valid = 1;
        m->sky_precise_road_valid = 1;
        m->sky_view_layer_mask = 7;
        m->sky_view_split_y = -1;
    };
    orvane_sky_motion p{}, c{};
    prepare(&p);
    prepare(&c);
    p.sky_view_scroll_x_0_q16 = 0x100000;
    c.sky_view_scroll_x_0_q16 = 0x200000;
    p.sky_view_scroll_y_2_q16 = 0;
    // The gate works per scroll value here: this one is held at 0x500000 while the others still
    // blend.
    c.sky_view_scroll_y_2_q16 = 0x500000;  // beyond the gate: the current value
    p.sky_view_split_scroll_x_q16 = 0;
    c.sky_view_split_scroll_x_q16 = -0x20000;
    p.sky_road_line_q16 = 0x4A0000;
    c.sky_road_line_q16 = 0x4B0000;
    c.sky_view_scroll_x_0 = 32;  // whole-pixel values stay the current ones
    // The output starts as the current state, so anything the helper does not blend already holds
    // the right value.
    orvane_sky_motion o = c;
    interpolate_sky(&p, &c, 0x8000, &o);
    EXPECT_EQ(o.sky_view_scroll_x_0_q16, 0x180000);
    EXPECT_EQ(o.sky_view_scroll_y_2_q16, 0x500000);
    EXPECT_EQ(o.sky_view_split_scroll_x_q16, -0x10000);
    EXPECT_EQ(o.sky_road_line_q16, 0x4A8000);
    EXPECT_EQ(o.sky_view_scroll_x_0, 32);

    for (int which = 0; which < 5; ++which) {
        // Only the previous state is altered, one field at a time. Each mismatch must stop the
        // whole sky blend, so an invalid road also holds the scrolls, and invalid scrolls also
        // hold the road line.
        orvane_sky_motion q = p;
        switch (which) {
            case 0: q.sky_precise_scrolls_valid = 0; break;
            case 1: q.sky_view_layer_mask = 3; break;
            case 2: q.sky_road_mode = 1; break;
            case 3: q.sky_view_layer_source_1 = 2; break;
            case 4: q.sky_precise_road_valid = 0; break;
        }
        orvane_sky_motion r = c;
        interpolate_sky(&q, &c, 0x8000, &r);
        EXPECT_EQ(std::memcmp(&r, &c, sizeof r), 0) << which;
    }
}

TEST(RaceInterpolate, WeatherBlendsVisibleFlakesOfTheSameKind) {
    orvane_snow_weather p{}, c{};
    for (orvane_snow_weather* w : {&p, &c}) {
        w->render_enabled = 1;
        w->render_valid = 1;
        w->render_count = 3;
        for (auto& e : w->render) e.shown = 1;
    }
    c.render[0].x_q16 = 0x40000;
    // Each axis has its own gate, so a flake can keep its current y while x goes to the halfway
    // 0x20000.
    c.render[0].y_q16 = 0x500000;  // y beyond the gate, x still blends
    c.render[1].size = 1;          // another kind
    c.render[1].x_q16 = 0x40000;
    // Hidden in the previous tick, so there is no earlier position to blend from and x stays at
    // 0x40000.
    p.render[2].shown = 0;
    c.render[2].x_q16 = 0x40000;
    orvane_snow_weather o = c;
    interpolate_weather(&p, &c, 0x8000, &o);
    EXPECT_EQ(o.render[0].x_q16, 0x20000);
    EXPECT_EQ(o.render[0].y_q16, 0x500000);
    EXPECT_EQ(o.render[1].x_q16, 0x40000);
    EXPECT_EQ(o.render[2].x_q16, 0x40000);

    p.render_count = 2;  // counts differ
    // The copy must be renewed, because render[0].x_q16 still holds 0x20000 from the first call
    // and would hide whether the second one left it alone.
    o = c;
    interpolate_weather(&p, &c, 0x8000, &o);
    EXPECT_EQ(o.render[0].x_q16, 0x40000);
}

TEST(RaceInterpolate, RidersOnlyOnTeepeesWithTheSameRider) {
    orvane_course_props p{}, c{};
    p.count = c.count = 3;
    for (orvane_course_props* s : {&p, &c}) {
        s->props[0].code = uint32_t{ORVANE_PROP_TYPE_TEEPEE} << 16;
        s->props[0].rider_state = 2;
        // Has the same rider state in both ticks, as props[0] does, so only the prop type keeps it
        // from blending.
        s->props[1].code = uint32_t{ORVANE_PROP_TYPE_GEARNOT} << 16;
        s->props[1].rider_state = 2;
        s->props[2].code = uint32_t{ORVANE_PROP_TYPE_TEEPEE} << 16;
    }
    // A teepee in both ticks, but the rider state goes from 1 to 2, which counts as a different
    // rider and shows the current position.
    p.props[2].rider_state = 1;
    c.props[2].rider_state = 2;
    // All three riders make the same small step, well inside the gate, so distance plays no part
    // in which of them blends.
    for (int i = 0; i < 3; ++i) c.props[i].rider_y = 0x40000;
    orvane_course_props o = c;
    riders(&p, &c, 0x8000, &o);
    EXPECT_EQ(o.props[0].rider_y, 0x20000);
    EXPECT_EQ(o.props[1].rider_y, 0x40000);
    EXPECT_EQ(o.props[2].rider_y, 0x40000);
}

}  // namespace
