/*
 * Checks what hits and collisions do to a kart: how spins, flips and flattening start, run and
 * end, and how a bounce becomes a new heading, speed and response. For a bounce, motion goes
 * through the resultant when it comes from a contact, is turned into an angle and speed, is
 * applied to the driver, and then picks a braking entry by angle. collision_pending defers this
 * work to one of two passes. Angles are 16-bit and run clockwise from up: right is 0x4000, down
 * 0x8000, left 0xC000.
 */
#include "race2d/driver_hits.h"

#include <gtest/gtest.h>

#include <cstring>

#include "race2d/vector_effects.h"
#include "support/terrain_fixture.h"

namespace {

// Zeroes the whole struct, so a test sets only the fields it depends on. The memset is valid only
// while orvane_driver stays trivially copyable.
orvane_driver blank() {
    orvane_driver d;
    std::memset(&d, 0, sizeof d);
    d.full_rules = 1;
    return d;
}

TEST(QueuedHit, APlainHitSpinsAndCapsTheSpeedAt896) {
    orvane_driver_steering_block s{};
    s.steering_speed_q16 = 0x3C00000;  // 960.0
    // 0x1000 marks the queued hit and is used up by it; the unrelated 0x40 must survive, so 0x1040
    // ends as 0x40.
    s.steering_response_flags = 0x1040;
    s.steering_response_q8 = 300;
    s.steering_base_angle = 0x123;
    s.steering_driver_mode = 4;
    ASSERT_EQ(orvane_driver_queued_hit(&s), 0);
    EXPECT_EQ(s.steering_speed_q16, 0x3800000);
    EXPECT_EQ(s.steering_driver_mode, 0);
    EXPECT_EQ(s.steering_drift_angle, 60);
    // The turn angle picks the spin side: zero gives 6 here, and the negative angle in the next
    // case gives 5.
    EXPECT_EQ(s.steering_response_status, 6);
    EXPECT_EQ(s.steering_base_angle, 0);
    EXPECT_EQ(s.steering_response_q8, 0);
    EXPECT_EQ(s.steering_spin_delay, 60);
    EXPECT_EQ(s.steering_response_flags, 0x40);

    orvane_driver_steering_block left{};
    // 256.0 is under the cap and stays as it is, which shows that the hit limits the speed and
    // does not set it.
    left.steering_speed_q16 = 0x1000000;
    left.steering_turn_angle = -1;
    left.steering_response_flags = 0x1000;
    ASSERT_EQ(orvane_driver_queued_hit(&left), 0);
    EXPECT_EQ(left.steering_response_status, 5);
    EXPECT_EQ(left.steering_speed_q16, 0x1000000);

    orvane_driver_steering_block strong{};
    // 0x0200 beside 0x1000 makes the hit strong: status 13 and mode 10 instead of a plain spin,
    // and both bits stay set.
    strong.steering_response_flags = 0x1200;
    strong.steering_response_q8 = 9;
    ASSERT_EQ(orvane_driver_queued_hit(&strong), 0);
    EXPECT_EQ(strong.steering_response_status, 13);
    EXPECT_EQ(strong.steering_driver_mode, 10);
    EXPECT_EQ(strong.steering_response_q8, 0);
    EXPECT_EQ(strong.steering_response_flags, 0x1200);

    orvane_driver_steering_block both{};
    both.steering_response_flags = 0x1800;  // not a plain hit
    // Ignoring the combination still counts as success; only the null pointer gives 1.
    ASSERT_EQ(orvane_driver_queued_hit(&both), 0);
    EXPECT_EQ(both.steering_response_status, 0);
    EXPECT_EQ(orvane_driver_queued_hit(nullptr), 1);
}

TEST(SurfaceSpin, SpinSurfacesSpinFastDrivers) {
    // Each row gives the inputs first and the expected status and flags last. An expected status
    // of 0 means no spin, and the loop derives the delay and response checks from it.
    const struct {
        uint8_t material;
        uint8_t entry_hop_mode;
        uint32_t state_flags;
        uint16_t response_flags;
        // The spin needs at least 0x3000000, or 768.0; the row with 0x2FFFFFF sits one step below.
        int32_t speed;
        // A negative turn gives status 7, zero or positive gives 8.
        int16_t turn;
        uint8_t status;
        uint16_t flags_after;
    } cases[] = {
        {0x08, 0, 0, 0x1800, 0x3000000, 0, 8, 0},
        {0x18, 0, 0, 0, 0x3000000, -5, 7, 0},
        {0x0C, 0, 0, 0x0800, 0x4000000, 1, 8, 0},
        {0x1C, 0, 0x2000, 0x0800, 0x4000000, 1, 0, 0x0800},  // spared after the finish
        {0x08, 0, 0x2000, 0, 0x4000000, 1, 8, 0},
        {0x08, 0, 0, 0x1002, 0x4000000, 1, 0, 0x0002},  // bit 0x02 holds the spin back
        {0x08, 0, 0, 0x1000, 0x2FFFFFF, 1, 0, 0},       // too slow: only the hit bits go
        {0x08, 1, 0, 0x1000, 0x4000000, 1, 0, 0x1000},  // airborne
        {0x28, 0, 0, 0x1000, 0x4000000, 1, 0, 0x1000},
    };
    for (const auto& c : cases) {
        orvane_driver_steering_block s{};
        s.steering_state_flags = c.state_flags;
        s.steering_response_flags = c.response_flags;
        s.steering_speed_q16 = c.speed;
        s.steering_turn_angle = c.turn;
        // 77 is a marker: a spin resets it to 0, and in the other rows it must come through
        // unchanged.
        s.steering_response_q8 = 77;
        ASSERT_EQ(orvane_driver_surface_spin(&s, c.entry_hop_mode, c.material), 0);
        EXPECT_EQ(s.steering_response_status, c.status) << std::hex << int(c.material);
        EXPECT_EQ(s.steering_response_flags, c.flags_after) << std::hex << int(c.material);
        EXPECT_EQ(s.steering_spin_delay, c.status != 0 ? 60 : 0);
        EXPECT_EQ(s.steering_response_q8, c.status != 0 ? 0 : 77);
    }
    // Speed and material would start a spin, as the second row shows, but a delay already running
    // must not be restarted at 60.
    orvane_driver_steering_block running{};
    running.steering_speed_q16 = 0x3000000;
    running.steering_spin_delay = 12;
    ASSERT_EQ(orvane_driver_surface_spin(&running, 0, 0x08), 0);
    EXPECT_EQ(running.steering_spin_delay, 12);
    EXPECT_EQ(orvane_driver_surface_spin(nullptr, 0, 0x08), 1);
}

TEST(StrongSpin, SlowsBy64AndWindsDownBelow256) {
    orvane_driver_steering_block s{};
    s.steering_response_status = 13;
    // With 0x0100 set the angle grows by the rate; the case further down with no flags turns the
    // negative way.
    s.steering_response_flags = 0x100;
    uint16_t rate = 300;
    ASSERT_EQ(orvane_driver_strong_spin_tick(&s, &rate), 0);
    // 300 lies inside the window of plus or minus 384, yet the spin goes on, because the tick
    // began with a rate of 300, not yet below 256.
    EXPECT_EQ(s.steering_turn_angle, 300);
    EXPECT_EQ(rate, 236);
    // The rate is now under 256 and stops falling. 300 + 236 gives 536, outside the window, so
    // 1152 is taken off and the spin continues from -616.
    ASSERT_EQ(orvane_driver_strong_spin_tick(&s, &rate), 0);
    EXPECT_EQ(s.steering_turn_angle, -616);  // 536 - 1152
    EXPECT_EQ(s.steering_response_status, 13);
    EXPECT_EQ(rate, 236);

    orvane_driver_steering_block ending{};
    ending.steering_response_status = 13;
    // Ending the spin clears 0xB300 and sets 0x0400: 0xF3FF becomes 0x40FF, then 0x44FF.
    ending.steering_response_flags = 0xF3FF;
    ending.steering_driver_mode = 10;
    ending.steering_base_angle = 50;
    ending.steering_turn_angle = -200;
    uint16_t slow = 100;
    ASSERT_EQ(orvane_driver_strong_spin_tick(&ending, &slow), 0);  // -300: inside (-384, 384)
    EXPECT_EQ(ending.steering_turn_angle, 0);
    EXPECT_EQ(ending.steering_response_status, 0);
    EXPECT_EQ(ending.steering_driver_mode, 0);
    EXPECT_EQ(ending.steering_base_angle, 0);
    EXPECT_EQ(ending.steering_response_flags, 0x44FF);

    orvane_driver_steering_block fast{};
    fast.steering_response_status = 13;
    // The step is limited to 4096 per tick, but the stored rate is not: it loses the usual 64 and
    // becomes 4936.
    uint16_t big = 5000;
    ASSERT_EQ(orvane_driver_strong_spin_tick(&fast, &big), 0);
    EXPECT_EQ(fast.steering_turn_angle, -4096);
    EXPECT_EQ(big, 4936);

    orvane_driver_steering_block other{};
    // Only status 13 is handled; with another status the call returns 0 and changes neither angle
    // nor rate.
    other.steering_response_status = 6;
    uint16_t r = 300;
    ASSERT_EQ(orvane_driver_strong_spin_tick(&other, &r), 0);
    EXPECT_EQ(other.steering_turn_angle, 0);
    EXPECT_EQ(r, 300);
    EXPECT_EQ(orvane_driver_strong_spin_tick(&other, nullptr), 1);
}

TEST(LaunchFlip, TurnsWhileAirborneAndRecoversOnTheWayDown) {
    uint8_t status = 12;
    // With bit 0 clear the bits 0x2C are dropped, leaving 0x8000 for airborne and 0x2000 for the
    // forward direction of the flip.
    uint16_t flags = 0xA02C;
    int16_t turn = 0;
    ASSERT_EQ(orvane_driver_launch_flip_tick(&status, &flags, &turn, 10), 0);
    EXPECT_EQ(flags, 0xA000);
    EXPECT_EQ(turn, 2048);
    EXPECT_EQ(status, 12);
    ASSERT_EQ(orvane_driver_launch_flip_tick(&status, &flags, &turn, -1), 0);  // 2048 is not below 2048
    EXPECT_EQ(turn, 4096);
    EXPECT_EQ(status, 12);
    // Falling and below 2048, the flip snaps to 0 and hands over to status 14. While rising, a
    // small angle does not end it, as the first call showed.
    turn = 1000;
    ASSERT_EQ(orvane_driver_launch_flip_tick(&status, &flags, &turn, -1), 0);
    EXPECT_EQ(turn, 0);
    EXPECT_EQ(status, 14);

    status = 12;
    flags = 0x802D;  // bit 0 keeps bits 0x2C; without 0x2000 the flip turns backwards
    turn = 0;
    ASSERT_EQ(orvane_driver_launch_flip_tick(&status, &flags, &turn, 5), 0);
    EXPECT_EQ(flags, 0x802D);
    EXPECT_EQ(turn, -2048);

    status = 12;
    // Without 0x8000 the kart is no longer airborne, so the flip ends at once, even with a
    // positive vertical speed.
    flags = 0x002C;
    ASSERT_EQ(orvane_driver_launch_flip_tick(&status, &flags, &turn, 5), 0);
    EXPECT_EQ(status, 14);
    EXPECT_EQ(flags, 0);

    // A status other than 12 is an error here, code 2, unlike the strong spin, which ignores a
    // foreign status.
    status = 11;
    EXPECT_EQ(orvane_driver_launch_flip_tick(&status, &flags, &turn, 5), 2);
    EXPECT_EQ(orvane_driver_launch_flip_tick(nullptr, &flags, &turn, 5), 1);
}

TEST(DolmarHit, AFallingBlockFlattensForExactly128Ticks) {
    orvane_driver d = blank();
    d.kart.motion_component_x = 300;
    d.steering.steering_response_q8 = 5;
    d.steering.steering_control_word = 0x8000;
    d.forward.forward_flags = 0x802D;
    d.input.input_control_word = 0x8000;
    d.position.pose_component_x = 3;
    // Flattening needs both a height above 1.0, here by one Q16 step, and a negative vertical
    // speed.
    orvane_driver_pilot_dolmar_hit(&d, 0x10001, -1);
    EXPECT_EQ(d.kart.motion_component_x, 0);
    EXPECT_EQ(d.steering.steering_response_q8, 0);
    EXPECT_EQ(d.steering.steering_control_word, 0);
    // 0x802D loses 0x2C and becomes 0x8001. The same value has to reach the steering and motion
    // copies checked next.
    EXPECT_EQ(d.forward.forward_flags, 0x8001);
    EXPECT_EQ(d.steering.steering_response_flags, 0x8001);
    EXPECT_EQ(d.motion.motion_forward_flags, 0x8001);
    // The timer runs from 0x7000 down to 0x6F80, a distance of 0x80, which is where the 128 ticks
    // come from.
    EXPECT_EQ(d.contact_timer_38, 0x7000);
    EXPECT_EQ(d.flattened_64, 1);
    EXPECT_EQ(d.affine.affine_pending, 5);
    EXPECT_EQ(d.input.input_control_word, 0);
    EXPECT_EQ(d.position.pose_component_x, 0);

    // The contact-flag timers wear the flattening down; at 0x6F80 it ends with the squash.
    orvane_driver_affine_tables affine{};
    // One step of kind 5 matches the pending kind set by the hit. Its third value, 6, turns up
    // later as the remaining count.
    affine.steps[2][0] = orvane_driver_affine_step{300, 100, 6, 0};
    affine.views[2] = orvane_driver_affine_table_view{5, 1, affine.steps[2]};
    int ticks = 0;
    // The limit of 200 keeps a flattening that never ends from hanging the test. The timer must be
    // copied back from the temporary state each round, or it would never move.
    while (d.flattened_64 != 0 && ticks < 200) {
        orvane_contact_flag_state state{d.steering.steering_state_flags, d.contact_timer_38, d.contact_timer_62};
        ASSERT_EQ(orvane_driver_b550_finish_flags(0, 0, &state), 0);
        d.contact_timer_38 = state.contact_timer_38;
        orvane_driver_flattening_end(&d, &affine);
        ++ticks;
    }
    EXPECT_EQ(ticks, 128);
    EXPECT_EQ(d.contact_timer_38, 0);
    EXPECT_EQ(d.affine.affine_pending, 0);
    EXPECT_EQ(d.affine.affine_mode, 5);
    EXPECT_EQ(d.affine.affine_remaining, 6);
    // The art was found, so the countdown is not needed.
    EXPECT_EQ(d.squash_countdown, 0);
}

TEST(DolmarHit, AnythingElseRepelsTheKart) {
    // The kick is half the motion, reversed, and its size is kept between 64 and 512: 300 gives
    // -150, 100 would give -50 and becomes -64, 2000 would give -1000 and becomes -512. A kart at
    // rest is pushed by +64.
    const struct {
        int16_t in;
        int16_t out;
    } cases[] = {{0, 64}, {-100, 64}, {100, -64}, {300, -150}, {-300, 150}, {2000, -512}, {-2000, 512}};
    for (const auto& c : cases) {
        orvane_driver d = blank();
        d.kart.motion_component_x = c.in;
        d.kart.motion_component_y = c.in;
        orvane_driver_pilot_dolmar_hit(&d, 0x10000, -0x1000);  // exactly 1.0: repels
        EXPECT_EQ(d.kart.motion_component_x, c.out) << c.in;
        EXPECT_EQ(d.position.pose_component_y, c.out);
        EXPECT_EQ(d.flattened_64, 0);
    }
    orvane_driver rising = blank();
    // Height alone is not enough: at 5.0 with a vertical speed of 0 the kart is still repelled.
    orvane_driver_pilot_dolmar_hit(&rising, 0x50000, 0);
    EXPECT_EQ(rising.flattened_64, 0);
    EXPECT_EQ(rising.kart.motion_component_x, 64);
}

TEST(FlatteningEnd, ChoosesTheArtAndFallsBackToTheCountdown) {
    orvane_driver_affine_tables affine{};
    affine.steps[4][0] = orvane_driver_affine_step{300, 100, 4, 0};
    affine.views[4] = orvane_driver_affine_table_view{7, 1, affine.steps[4]};
    orvane_driver d = blank();
    d.flattened_64 = 1;
    d.contact_timer_38 = 0x6F80;
    // With no tables at all there is no art to play, so the plain countdown of 112 takes over.
    orvane_driver_flattening_end(&d, nullptr);
    EXPECT_EQ(d.squash_countdown, 112);
    EXPECT_EQ(d.flattened_64, 0);

    // With nothing pending, modes 0 and 6 switch to the kind-7 art while 4 stays. A pending 3 or 5
    // finds no art here and ends in mode 0.
    const struct {
        uint8_t pending;
        uint8_t mode_before;
        uint8_t mode_after;
    } cases[] = {{0, 0, 7}, {0, 6, 7}, {0, 4, 4}, {0, 7, 7}, {3, 0, 0}, {5, 0, 0}};
    for (const auto& c : cases) {
        orvane_driver e = blank();
        e.flattened_64 = 1;
        e.contact_timer_38 = 0x6F80;
        // A leftover countdown must be cleared whenever tables are present, even if no art starts.
        e.squash_countdown = 9;
        e.affine.affine_pending = c.pending;
        e.affine.affine_mode = c.mode_before;
        orvane_driver_flattening_end(&e, &affine);  // no kind-5 entry in this set
        EXPECT_EQ(e.affine.affine_mode, c.mode_after) << int(c.pending) << " " << int(c.mode_before);
        EXPECT_EQ(e.affine.affine_pending, 0);
        EXPECT_EQ(e.squash_countdown, 0);
    }
    orvane_driver early = blank();
    early.flattened_64 = 1;
    // One tick before 0x6F80 nothing may end yet.
    early.contact_timer_38 = 0x6F81;
    orvane_driver_flattening_end(&early, &affine);
    EXPECT_EQ(early.flattened_64, 1);
}

TEST(NormalCollision, BothComponentsZeroKeepTheModeAndStatusPassedIn) {
    orvane_normal_collision_result r{};
    // Without motion there is no bounce direction, so the third argument is used as the angle and
    // the base angle is 0. From the flags, only 0x1000 is removed: 0x11234 becomes 0x10234.
    ASSERT_EQ(orvane_driver_vector_effect_apply_normal_collision_source_angle(0, 0, 0x100, 0x11234, 0x2000, 0x300, 100,
                                                                              0x10000, 3, 4, &r),
              0);
    EXPECT_EQ(r.flags, 0x10234u);
    EXPECT_EQ(r.angle, 0x100);
    EXPECT_EQ(r.base_angle, 0);
    EXPECT_EQ(r.offset, 0x01000100);
    EXPECT_EQ(r.response, 256);  // 50, raised to 256
    EXPECT_EQ(r.speed_q16, 0);
    EXPECT_EQ(r.mode, 3);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.mode_valid, 0);
}

TEST(NormalCollision, AMovingKartTurnsAlongItsBounce) {
    orvane_normal_collision_result r{};
    // Motion to the right is direction 0x4000. The offset packs the old angle 0x1000 in its high
    // half and that direction in its low half; the response is half of 1000.
    ASSERT_EQ(orvane_driver_vector_effect_apply_normal_collision_source_angle(3, 0, 0x1000, 0x1000, 0x2000, 0x300, 1000,
                                                                              0x10000, 3, 4, &r),
              0);
    EXPECT_EQ(r.flags, 0u);
    EXPECT_EQ(r.angle, 0x2000);
    EXPECT_EQ(r.base_angle, 0x3000);  // 0x4000 - 0x1000
    EXPECT_EQ(r.offset, 0x10004000);
    EXPECT_EQ(r.response, 500);
    EXPECT_EQ(r.speed_q16, 3 << 16);
    EXPECT_EQ(r.mode, 11);
    EXPECT_EQ(r.status, 11);
    EXPECT_EQ(r.mode_valid, 1);

    // A negative speed argument keeps the angles and mode passed in.
    ASSERT_EQ(orvane_driver_vector_effect_apply_normal_collision_source_angle(-300, 40, 0x1000, 0, 0x2000, 0x300, 0,
                                                                              -1, 3, 4, &r),
              0);
    EXPECT_EQ(r.base_angle, 0x300);
    EXPECT_EQ(r.offset, 0x10002000);
    // The speed is the larger component, 300, not the length of the vector, which would be about
    // 302.
    EXPECT_EQ(r.speed_q16, 300 << 16);
    EXPECT_EQ(r.mode, 3);

    // This variant is given the bounce angle directly: 0x8000 minus 0x100 gives the base angle,
    // and the offset packs the two the other way round, 0x0100 above 0x8000.
    ASSERT_EQ(orvane_driver_vector_effect_apply_normal_collision(1, 1, 0x8000, 0x100, 0, 0, 0, 0, 0, 0, 0, &r), 0);
    EXPECT_EQ(r.base_angle, 0x7F00);
    EXPECT_EQ(r.offset, 0x01008000);
    EXPECT_EQ(orvane_driver_vector_effect_apply_normal_collision(1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(orvane_driver_vector_effect_apply_normal_collision_source_angle(1, 1, 0, 0, 0, 0, 0, 0, 0, 0, nullptr), 1);
}

TEST(NormalCollision, ApplyingMovesTheSteeringOnlyForAPushingContact) {
    orvane_driver d = blank();
    d.contact_active = 1;
    d.contact_push = 1;
    // Motion straight up is direction 0, so the base angle is 0 - 0x1000, and the packed offset
    // has only its high half filled.
    ASSERT_EQ(orvane_driver_pilot_apply_normal_collision_source_angle(&d, 0, -5, 0x1000, 0x1001, 0x2000, 0x300, 0,
                                                                      0x10000, 3, 4),
              0);
    EXPECT_EQ(d.normal_offset, static_cast<int32_t>(0x10000000));
    EXPECT_EQ(d.normal_base_angle, -0x1000);
    EXPECT_EQ(d.kart.speed_q16, 5 << 16);
    // Steering and kart heading both take the fifth angle argument, 0x2000, and must stay equal.
    EXPECT_EQ(d.steering.steering_angle, 0x2000);
    EXPECT_EQ(d.kart.heading, 0x2000);
    EXPECT_EQ(d.steering.steering_offset, 0x1000);
    EXPECT_EQ(d.steering.steering_base_angle, -0x1000);
    EXPECT_EQ(d.steering.steering_response_status, 11);
    EXPECT_EQ(d.steering.steering_driver_mode, 11);
    EXPECT_EQ(d.auto_accel.auto_mode, 11);
    EXPECT_EQ(d.steering.steering_state_flags, 0x1u);
    EXPECT_EQ(d.normal_collisions_applied, 1u);

    orvane_driver passive = blank();
    // contact_push is left at 0: the result is recorded, counted and the 0x1000 flag cleared, but
    // speed and steering status stay untouched.
    passive.contact_active = 1;
    passive.kart.speed_q16 = 77;
    ASSERT_EQ(orvane_driver_pilot_apply_normal_collision_source_angle(&passive, 0, -5, 0x1000, 0x1001, 0x2000, 0x300, 0,
                                                                      0x10000, 3, 4),
              0);
    EXPECT_EQ(passive.kart.speed_q16, 77);
    EXPECT_EQ(passive.steering.steering_response_status, 0);
    EXPECT_EQ(passive.steering.steering_state_flags, 0x1u);
    EXPECT_EQ(passive.normal_collisions_applied, 1u);
    EXPECT_EQ(passive.normal_base_angle, -0x1000);
    EXPECT_EQ(orvane_driver_pilot_apply_normal_collision_source_angle(nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(orvane_driver_pilot_apply_normal_collision(nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);
}

TEST(NormalCollision, TheResponseTableBrakesByTheBounceAngle) {
    terrain_fixture f;
    orvane_driver d = blank();
    d.normal_collision.mode_valid = 1;
    // 0xC800 is -0x3800 as a signed value. Entries are 0x800 wide, so its size picks entry 7,
    // which brakes by 80.0.
    d.normal_collision.base_angle = static_cast<int16_t>(0xC800);  // |angle| 0x3800: entry 7
    ASSERT_EQ(apply_normal_collision_response_table(&d, &f.tables), 0);
    EXPECT_EQ(d.normal_response_status, 11);
    EXPECT_EQ(d.normal_response_acceleration, -80 * 65536);
    EXPECT_EQ(d.normal_response_pending, 0x0101);

    orvane_driver straight = blank();
    straight.normal_collision.mode_valid = 1;
    ASSERT_EQ(apply_normal_collision_response_table(&straight, &f.tables), 0);
    EXPECT_EQ(straight.normal_response_status, 14);
    EXPECT_EQ(straight.normal_response_pending, 0);

    orvane_driver invalid = blank();
    // mode_valid is 0, so the angle is ignored and the status stays 0, still with a success code.
    invalid.normal_collision.base_angle = 0x800;
    ASSERT_EQ(apply_normal_collision_response_table(&invalid, &f.tables), 0);
    EXPECT_EQ(invalid.normal_response_status, 0);

    // Seven entries end at index 6, while this driver needs entry 7, so the lookup must fail
    // instead of reading past the table.
    orvane_normal_response_table short_table{f.normal_response.data(), 7};
    f.tables.normal_response = &short_table;
    EXPECT_EQ(apply_normal_collision_response_table(&d, &f.tables), 7);
}

TEST(NormalResultant, SlowFastAndFactorModes) {
    const int16_t xf[4] = {-256, 128, 256, 64};
    const int16_t yf[4] = {256, -128, 64, -256};
    int16_t x = 0;
    int16_t y = 0;
    orvane_normal_resultant_mode mode{};
    // Small components count only by sign and become 256, -256 or 0. This wins over the high speed
    // passed here, which would otherwise choose the fast mode.
    ASSERT_EQ(orvane_driver_b550_normal_resultant(191, -5, 0x6000000, 1, xf, 4, yf, 4, &x, &y, &mode), 0);
    EXPECT_EQ(x, 256);
    EXPECT_EQ(y, -256);
    EXPECT_EQ(mode.mode, 2);
    ASSERT_EQ(orvane_driver_b550_normal_resultant(0, -100, 0, 1, xf, 4, yf, 4, &x, &y, &mode), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, -256);
    // From 1280.0 on, the motion is quartered: 400 gives 100, and -301 gives -75 because the
    // fraction is cut towards zero.
    ASSERT_EQ(orvane_driver_b550_normal_resultant(400, -301, 0x5000000, 1, xf, 4, yf, 4, &x, &y, &mode), 0);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, -75);
    EXPECT_EQ(mode.mode, 1);
    // One step slower the factors of entry 1 apply, with 256 meaning 1.0: 400 * 128 / 256 is 200,
    // and -301 * -128 / 256 is 150 after cutting.
    ASSERT_EQ(orvane_driver_b550_normal_resultant(400, -301, 0x4FFFFFF, 1, xf, 4, yf, 4, &x, &y, &mode), 0);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 150);
    EXPECT_EQ(mode.mode, 0);
    EXPECT_EQ(mode.index, 1);
    // Index 4 is outside four factors and gives 2, as does a missing table; a missing output gives
    // 1. The outputs keep their earlier values on failure.
    EXPECT_EQ(orvane_driver_b550_normal_resultant(400, -301, 0, 4, xf, 4, yf, 4, &x, &y, &mode), 2);
    EXPECT_EQ(orvane_driver_b550_normal_resultant(400, -301, 0, 0, nullptr, 4, yf, 4, &x, &y, &mode), 2);
    EXPECT_EQ(orvane_driver_b550_normal_resultant(400, -301, 0, 0, xf, 4, yf, 4, nullptr, &y, &mode), 1);
    EXPECT_EQ(x, 200);
}

TEST(PendingCollision, TheFirstPassAppliesASnapshotCollision) {
    terrain_fixture f;
    orvane_driver d = blank();
    d.collision_pending = 1;
    d.contact_active = 1;
    d.contact_push = 1;
    d.keep_motion = 1;
    d.kart.motion_component_x = 0;
    d.kart.motion_component_y = 400;  // straight down: 0x8000
    d.kart.speed_q16 = 0x2000000;
    // Subtracting this offset from the downward direction 0x8000 gives the base angle 0x6000.
    d.steering.steering_offset = 0x2000;
    d.steering.steering_state_flags = 0x1000;
    // One call does the whole chain: it takes the motion, applies the collision and looks up the
    // braking entry.
    ASSERT_EQ(orvane_driver_pending_collision_first_pass(&d, &f.tables, 0, 0, 0), 0);
    EXPECT_EQ(d.collision_pending, 0);
    EXPECT_EQ(d.source_motion, 400 << 16);
    EXPECT_EQ(d.pending_normal_x, 0);
    EXPECT_EQ(d.pending_normal_y, 400);
    EXPECT_EQ(d.steering.steering_base_angle, 0x6000);
    EXPECT_EQ(d.kart.speed_q16, 400 << 16);
    EXPECT_EQ(d.steering.steering_state_flags, 0u);
    EXPECT_EQ(d.normal_response_status, 11);
    EXPECT_EQ(d.normal_response_acceleration, -80 * 65536);  // |0x6000| capped at 0x3FFF: entry 7
    EXPECT_EQ(d.kart.motion_component_y, 400);

    // From a contact it waits while the contact flag holds without the hold-motion flag.
    orvane_driver c = blank();
    c.collision_pending = 1;
    c.collision_from_contact = 1;
    c.contact_push = 1;
    c.kart.motion_component_x = 400;
    c.kart.motion_component_y = -300;
    c.contact_direction = 1;
    ASSERT_EQ(orvane_driver_pending_collision_first_pass(&c, &f.tables, 0, 1, 0), 0);
    EXPECT_EQ(c.collision_pending, 1);
    // The nonzero first flag alone also makes the collision wait, even with the contact flag
    // clear.
    ASSERT_EQ(orvane_driver_pending_collision_first_pass(&c, &f.tables, 1, 0, 0), 0);
    EXPECT_EQ(c.collision_pending, 1);
    // The resultant runs before the collision: with direction 1, 400 becomes 200 and -300 becomes
    // 150, and the collision then works on these new values.
    ASSERT_EQ(orvane_driver_pending_collision_first_pass(&c, &f.tables, 0, 0, 0), 0);
    EXPECT_EQ(c.collision_pending, 0);
    EXPECT_EQ(c.kart.motion_component_x, 200);  // through the resultant factors of direction 1
    EXPECT_EQ(c.kart.motion_component_y, 150);
    EXPECT_EQ(c.pending_normal_x, 200);
    EXPECT_EQ(c.normal_collisions_applied, 1u);
}

TEST(PendingCollision, TheSecondPassTakesContactCollisionsAndFlag1000) {
    terrain_fixture f;
    orvane_driver d = blank();
    d.collision_pending = 1;
    d.collision_from_contact = 1;
    d.kart.motion_component_x = -500;
    // The contact flag decides the pass: the first one takes a contact collision when it is clear,
    // this one when it is set.
    ASSERT_EQ(orvane_driver_pending_collision_second_pass(&d, &f.tables, 0, 0, 0), 0);
    EXPECT_EQ(d.collision_pending, 1);  // needs the contact flag on the full path
    ASSERT_EQ(orvane_driver_pending_collision_second_pass(&d, &f.tables, 0, 1, 1), 0);
    EXPECT_EQ(d.collision_pending, 1);  // and no hold
    ASSERT_EQ(orvane_driver_pending_collision_second_pass(&d, &f.tables, 0, 1, 0), 0);
    EXPECT_EQ(d.collision_pending, 0);
    EXPECT_EQ(d.pending_normal_x, -500);
    // Motion to the left is 0xC000, and with a steering offset of 0 it becomes the base angle
    // unchanged.
    EXPECT_EQ(d.normal_collision.base_angle, static_cast<int16_t>(0xC000));
    EXPECT_EQ(d.normal_collisions_applied, 1u);

    orvane_driver flagged = blank();
    // State flag 0x1000 triggers a collision without collision_pending. Applying it clears the
    // flag, so the repeated call finds nothing and the count stays at 1.
    flagged.steering.steering_state_flags = 0x1000;
    flagged.kart.motion_component_x = 10;
    ASSERT_EQ(orvane_driver_pending_collision_second_pass(&flagged, &f.tables, 0, 0, 0), 0);
    EXPECT_EQ(flagged.normal_collisions_applied, 1u);
    EXPECT_EQ(flagged.steering.steering_state_flags, 0u);
    ASSERT_EQ(orvane_driver_pending_collision_second_pass(&flagged, &f.tables, 0, 0, 0), 0);
    EXPECT_EQ(flagged.normal_collisions_applied, 1u);
    orvane_driver airborne = blank();
    airborne.steering.steering_state_flags = 0x1000;
    ASSERT_EQ(orvane_driver_pending_collision_second_pass(&airborne, &f.tables, 1, 0, 0), 0);
    EXPECT_EQ(airborne.normal_collisions_applied, 0u);
    orvane_driver both = blank();
    // 0x2000 beside 0x1000 holds the collision back.
    both.steering.steering_state_flags = 0x3000;
    ASSERT_EQ(orvane_driver_pending_collision_second_pass(&both, &f.tables, 0, 0, 0), 0);
    EXPECT_EQ(both.normal_collisions_applied, 0u);
}

}  // namespace
