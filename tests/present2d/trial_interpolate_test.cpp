// Blending two Time Trial snapshots for display: what blends, what stays the current tick's, and
// the jumps that show the current tick unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "present2d/race_interpolate.h"
#include "race2d/driving_aids.h"
#include "race2d/time_trial.h"
#include "race2d/time_trial_snapshot.h"
#include "support/time_trial_loop.h"

namespace {

using snapshot = orvane_time_trial_snapshot;

// Two racing ticks: the kart moved 16.0 units along x and rose by 1.0.
struct pair_of_ticks {
    std::unique_ptr<snapshot> previous = std::make_unique<snapshot>();
    std::unique_ptr<snapshot> current = std::make_unique<snapshot>();
    std::unique_ptr<snapshot> out = std::make_unique<snapshot>();
    pair_of_ticks() {
        for (snapshot* s : {previous.get(), current.get()}) {
            // Every byte is set, padding included, because out_is_current compares whole snapshots
            // with memcmp.
            std::memset(s, 0, sizeof *s);
            // Both ticks share phase 2 and the same record key. A difference in either would count
            // as a jump and stop the blend.
            s->phase = 2;
            s->record_key.words[0] = 1;
            s->driver.position_y_q16 = 0x200000;
        }
        previous->elapsed_ticks = 100;
        current->elapsed_ticks = 101;
        previous->driver.position_x_q16 = 0x100000;
        current->driver.position_x_q16 = 0x200000;
        current->driver.position_z_q16 = current->driver.height_q16 = 0x10000;
        current->driver.speed_q16 = 0x300000;
        // The angles are 16 bits wide and wrap: from 0xFFF0 to 0x0010 is a step of 0x20, so the
        // halfway value is 0xFFF0 plus 0x10, which wraps to 0.
        previous->heading = static_cast<int16_t>(0xFFF0);
        current->heading = 0x0010;
        previous->view_yaw = 0x0000;
        current->view_yaw = 0x8000;
        previous->steering_heading = 0x1000;
        current->steering_heading = 0x2000;
        // A mouse shown in both ticks.
        for (snapshot* s : {previous.get(), current.get()}) {
            // The flag has to be set in both ticks, since a hazard that was inactive before is
            // shown at its current position.
            s->mice.count = 1;
            s->mice.instances[0].flags = 1;
        }
        current->mice.instances[0].x_q16 = 0x40000;
    }
    // The fraction is 16.16: 0 shows the previous tick's positions, 0x8000 the middle and 0x10000
    // the current tick. A return of 1 covers both a blend and an unchanged copy of the current
    // tick, so tests that expect a copy also check out_is_current.
    int blend(uint32_t fraction) { return orvane_trial_interpolate(previous.get(), current.get(), fraction, out.get()); }
    bool out_is_current() const { return std::memcmp(out.get(), current.get(), sizeof(snapshot)) == 0; }
};

TEST(TrialInterpolate, PlayerCameraAndFacingBlend) {
    pair_of_ticks t;
    ASSERT_EQ(t.blend(0x8000), 1);
    const snapshot& o = *t.out;
    // Halfway from 16.0 to 32.0 is 24.0, which is 0x180000. The y position is equal in both ticks
    // and so stays at 32.0.
    EXPECT_EQ(o.driver.position_x_q16, 0x180000);
    EXPECT_EQ(o.driver.position_y_q16, 0x200000);
    EXPECT_EQ(o.driver.position_z_q16, 0x8000);
    EXPECT_EQ(o.driver.height_q16, 0x8000);
    EXPECT_EQ(o.heading, 0x0000);   // 0xFFF0 to 0x0010 the short way
    EXPECT_EQ(o.view_yaw, 0x4000);  // half a turn apart moves forward
    EXPECT_EQ(o.steering_heading, 0x1800);
    EXPECT_EQ(o.mice.instances[0].x_q16, 0x20000);
    EXPECT_EQ(o.driver.speed_q16, 0x300000);  // everything else is the current tick's
    EXPECT_EQ(o.elapsed_ticks, 101u);

    // Fraction 0x18000 reads as 0x10000: the current tick exactly.
    ASSERT_EQ(t.blend(0x18000), 1);
    EXPECT_TRUE(t.out_is_current());
    ASSERT_EQ(t.blend(0), 1);
    EXPECT_EQ(t.out->driver.position_x_q16, 0x100000);

    // The output may be the current snapshot itself.
    ASSERT_EQ(orvane_trial_interpolate(t.previous.get(), t.current.get(), 0x8000, t.current.get()), 1);
    // The result is right although the output overwrites one of the inputs, so each blended field
    // must read its current value before storing the new one.
    EXPECT_EQ(t.current->driver.position_x_q16, 0x180000);
}

TEST(TrialInterpolate, MissingArguments) {
    pair_of_ticks t;
    EXPECT_EQ(orvane_trial_interpolate(t.previous.get(), nullptr, 0x8000, t.out.get()), 0);
    EXPECT_EQ(orvane_trial_interpolate(t.previous.get(), t.current.get(), 0x8000, nullptr), 0);
    // Only the previous snapshot may be missing: the current tick is then copied out and the call
    // succeeds. Without a current snapshot or an output it returns 0.
    ASSERT_EQ(orvane_trial_interpolate(nullptr, t.current.get(), 0x8000, t.out.get()), 1);
    EXPECT_TRUE(t.out_is_current());
}

TEST(TrialInterpolate, PlayerGate) {
    pair_of_ticks t;
    // The limit is inclusive: a step of 0x400000 from 0x100000 still blends, and half of it gives
    // 0x300000.
    t.current->driver.position_x_q16 = t.previous->driver.position_x_q16 + 0x400000;  // exactly 64.0 blends
    ASSERT_EQ(t.blend(0x8000), 1);
    EXPECT_EQ(t.out->driver.position_x_q16, 0x300000);
    // This step is negative, so the limit applies to the size of the move and not to its sign. The
    // x step is still exactly 64.0, which leaves y alone to trip the gate.
    t.current->driver.position_y_q16 = t.previous->driver.position_y_q16 - 0x400001;  // 64.0 and a little more
    ASSERT_EQ(t.blend(0x8000), 1);
    EXPECT_TRUE(t.out_is_current());  // nothing else blends either: not the mouse, not the heading
}

TEST(TrialInterpolate, JumpsShowTheCurrentTick) {
    struct jump {
        const char* name;
        void (*make)(snapshot& previous, snapshot& current);
    };
    // Each entry changes one field in one tick of an otherwise blendable pair. An overlay in
    // either tick is enough to stop the blend, and the clock case sets the previous tick to 102
    // against a current 101.
    const jump jumps[] = {
        {"another course", [](snapshot&, snapshot& c) { c.record_key.words[0] = 2; }},
        {"phase change", [](snapshot&, snapshot& c) { c.phase = 3; }},
        {"rescue", [](snapshot&, snapshot& c) { c.rescue_count = 1; }},
        {"sinking starts", [](snapshot&, snapshot& c) { c.sinking = 1; }},
        {"overlay before", [](snapshot& p, snapshot&) { p.results_overlay = 1; }},
        {"overlay now", [](snapshot&, snapshot& c) { c.results_overlay = 1; }},
        {"clock went back", [](snapshot& p, snapshot&) { p.elapsed_ticks = 102; }},
        {"finish camera switch", [](snapshot&, snapshot& c) { c.finish_camera_active = 1; }},
    };
    for (const jump& j : jumps) {
        // A fresh pair for each case keeps one jump from hiding whether the next one is noticed.
        pair_of_ticks t;
        j.make(*t.previous, *t.current);
        // A jump is not a failure: the call still returns 1 and hands out the current tick.
        ASSERT_EQ(t.blend(0x8000), 1) << j.name;
        EXPECT_TRUE(t.out_is_current()) << j.name;
    }
    // The same clock (a tick after the finish, or the countdown) still blends.
    pair_of_ticks t;
    // Both clocks are now 101. Only a clock that runs backwards counts as a jump.
    t.previous->elapsed_ticks = t.current->elapsed_ticks;
    ASSERT_EQ(t.blend(0x8000), 1);
    EXPECT_EQ(t.out->driver.position_x_q16, 0x180000);
}

TEST(TrialInterpolate, HazardsPropsSkyAndSnow) {
    pair_of_ticks t;
    snapshot& p = *t.previous;
    snapshot& c = *t.current;
    // A hazard inactive before shows its current position; thunderclouds never blend; unequal
    // counts blend nothing.
    p.crabs.count = c.crabs.count = 1;
    c.crabs.instances[0].flags = 1;
    c.crabs.instances[0].x_q16 = 0x40000;
    p.thunderclouds.count = c.thunderclouds.count = 1;
    p.thunderclouds.instances[0].flags = c.thunderclouds.instances[0].flags = 1;
    c.thunderclouds.instances[0].x_q16 = 0x40000;
    p.cannonballs.count = c.cannonballs.count = 1;
    p.cannonballs.instances[0].flags = c.cannonballs.instances[0].flags = 1;
    c.cannonballs.instances[0].y_q16 = 0x40000;
    c.cannonballs.instances[0].height_q16 = 0x20000;
    p.seagulls.count = 1;
    // The first seagull is active in both ticks and has moved, so the counts of 1 and 2 are the
    // only reason it does not blend.
    c.seagulls.count = 2;
    p.seagulls.instances[0].flags = c.seagulls.instances[0].flags = 1;
    c.seagulls.instances[0].x_q16 = 0x40000;
    // A shown prop and a teepee with its rider.
    p.props.count = c.props.count = 2;
    p.props.props[0].flags = c.props.props[0].flags = ORVANE_PROP_SHOWN;
    c.props.props[0].x_q16 = 0x40000;
    for (snapshot* s : {&p, &c}) {
        // The prop type sits in the upper 16 bits of the code. This prop is not flagged as shown,
        // so its rider blends by the rider state that both ticks share.
        s->props.props[1].code = uint32_t{ORVANE_PROP_TYPE_TEEPEE} << 16;
        s->props.props[1].rider_state = 1;
    }
    c.props.props[1].rider_x = 0x40000;
    // The sky view in the sky motion's layout, and two snow flakes.
    for (snapshot* s : {&p, &c}) {
        orvane_sky_motion m{};
        m.sky_precise_scrolls_valid = 1;
        m.sky_view_layer_mask = 7;
        m.sky_view_split_y = -1;
        m.sky_view_scroll_x_1_q16 = s == &p ? 0x100000 : 0x200000;
        // The snapshot keeps the sky view as raw bytes cut from the motion struct at a fixed
        // offset. Filling a whole struct and copying that window lets the fields be set by name,
        // and it ties the test to the struct's layout.
        std::memcpy(s->art.sky_view, reinterpret_cast<const uint8_t*>(&m) + ORVANE_SKY_VIEW_OFFSET, ORVANE_SKY_VIEW_BYTES);
        s->art.snow_render_enabled = s->art.snow_render_valid = 1;
        s->art.snow_render_count = 2;
        s->art.snow_render[0].shown = s->art.snow_render[1].shown = 1;
    }
    c.art.snow_render[0].y_q16 = 0x40000;
    c.art.snow_render[1].size = 2;  // another kind of flake
    c.art.snow_render[1].y_q16 = 0x40000;

    ASSERT_EQ(t.blend(0x8000), 1);
    const snapshot& o = *t.out;
    // The refusals here are local, unlike the player gate: the crab, the cloud and the seagull
    // stay at 0x40000 while the cannonball, the props, the sky and one flake in the same call
    // still blend.
    EXPECT_EQ(o.crabs.instances[0].x_q16, 0x40000);
    EXPECT_EQ(o.thunderclouds.instances[0].x_q16, 0x40000);
    EXPECT_EQ(o.cannonballs.instances[0].y_q16, 0x20000);
    EXPECT_EQ(o.cannonballs.instances[0].height_q16, 0x10000);
    EXPECT_EQ(o.seagulls.instances[0].x_q16, 0x40000);
    EXPECT_EQ(o.props.props[0].x_q16, 0x20000);
    EXPECT_EQ(o.props.props[1].rider_x, 0x20000);
    orvane_sky_motion sky{};
    // The bytes go back to the same offset in an empty motion struct, so the blended scroll can be
    // read by name. It lies midway between 0x100000 and 0x200000.
    std::memcpy(reinterpret_cast<uint8_t*>(&sky) + ORVANE_SKY_VIEW_OFFSET, o.art.sky_view, ORVANE_SKY_VIEW_BYTES);
    EXPECT_EQ(sky.sky_view_scroll_x_1_q16, 0x180000);
    EXPECT_EQ(o.art.snow_render[0].y_q16, 0x20000);
    EXPECT_EQ(o.art.snow_render[1].y_q16, 0x40000);
}

// Snapshots of a real race: two racing ticks blend halfway; nothing blends under an overlay.
TEST(TrialInterpolate, SnapshotsOfARace) {
    auto loop = time_trial_loop_make(1, 1);
    auto race = std::make_unique<orvane_recovered_time_trial>();
    ASSERT_EQ(orvane_recovered_time_trial_init(race.get(), loop->rules.get()), 0);
    pair_of_ticks t;
    uint32_t phase = 0;
    for (int k = 0; k < 400; ++k) {
        // The control word stays 0 until the race phase is reached, and from then on the smoke
        // control drives the kart.
        const uint16_t word = race->runtime.session.phase == ORVANE_RACE_PHASE_RACING
                                  ? orvane_recovered_race_smoke_control(&race->runtime)
                                  : 0;
        ASSERT_EQ(orvane_recovered_time_trial_tick_source(race.get(), word, &phase), 0);
        *t.previous = *t.current;
        // The last snapshot has just been moved to previous, so after each pass the two are one
        // tick apart. Taking the new snapshot first would leave them equal.
        ASSERT_EQ(orvane_recovered_time_trial_snapshot(race.get(), t.current.get()), 0);
    }
    ASSERT_EQ(t.current->phase, 2u);
    // The kart must have moved between the two ticks, or the halfway check below would hold
    // without any blending.
    ASSERT_NE(t.previous->driver.position_y_q16, t.current->driver.position_y_q16);
    EXPECT_EQ(t.current->results_overlay, 0);
    ASSERT_EQ(t.blend(0x8000), 1);
    // The division truncates toward zero, so a difference of -3 adds -1, where an arithmetic right
    // shift would add -2.
    EXPECT_EQ(t.out->driver.position_y_q16,
              t.previous->driver.position_y_q16 + (t.current->driver.position_y_q16 - t.previous->driver.position_y_q16) / 2);

    // The host raises the overlay while its pause screen is up.
    ASSERT_EQ(orvane_recovered_time_trial_set_paused(race.get(), 1), 0);
    *t.previous = *t.current;
    // No tick runs between these snapshots, so the positions would match and a blend could not be
    // noticed. Moving the previous one by 1.0, well inside the 64.0 gate, makes it visible.
    t.previous->driver.position_y_q16 -= 0x10000;
    ASSERT_EQ(orvane_recovered_time_trial_snapshot(race.get(), t.current.get()), 0);
    // The test does the host's part here by copying the paused flag into the overlay flag, which
    // is what stops the blend.
    t.current->results_overlay = t.current->paused;
    ASSERT_EQ(t.blend(0x8000), 1);
    EXPECT_TRUE(t.out_is_current());
}

}  // namespace
