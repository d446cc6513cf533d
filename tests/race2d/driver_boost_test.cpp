/*
 * Exercises the kart boosts from request to expiry, first through functions that work on loose
 * mode, timer and flag variables, then through a whole driver. A consume call turns a request bit
 * into mode 8, a running timer and flag 0x80; a tick call then steers speed and acceleration,
 * counts the timer down and clears mode and flags when it runs out. consume_mushroom_request does
 * the same for a driver and also queues particles, a voice and a sound. Variables are carried over
 * between checks inside a test, so the order of statements matters.
 */
#include "race2d/driver_boost.h"

#include <gtest/gtest.h>

namespace {

// The literals in the tests follow from these values: 300 becomes the timer, 128 the whole part of
// the acceleration, and 0x400000, which is 64.0 in Q16, the speed held during the boost.
constexpr orvane_mushroom_rules kRules = {300, 40, 600, 128, 0x400000};

// Driver and tables ready for consume_mushroom_request. Each fixture owns its rules and points its
// tables at that member, so a test can spoil them for itself alone; a copied fixture would still
// point at the rules of the one it came from.
struct boost_fixture {
    orvane_mushroom_rules rules = kRules;
    orvane_driver_tables t{};
    orvane_driver d{};

    boost_fixture() {
        t.mushroom_rules = &rules;
        // Two different ids show which voice was picked: the mushroom takes the first, the start
        // boost the second.
        t.boost_voice_first = 0x111;
        t.boost_voice_second = 0x222;
        d.full_rules = 1;
        d.position.position_z_q16 = 0x8000;
    }
};

TEST(MushroomBoost, BeginAndConsume) {
    uint8_t mode = 0;
    uint16_t timer = 0;
    uint16_t flags = 0x01;
    ASSERT_EQ(orvane_driver_mushroom_begin(&mode, &timer, &flags, &kRules), 0);
    EXPECT_EQ(mode, 8);
    EXPECT_EQ(timer, 300);
    // Begin only adds 0x80, so bit 0 survives here; the consume call below strips it.
    EXPECT_EQ(flags, 0x81);
    orvane_mushroom_rules bad = kRules;
    // One Q16 step above 2016.0, which begin refuses with 1.
    bad.max_speed_q16 = 0x7E00001;
    EXPECT_EQ(orvane_driver_mushroom_begin(&mode, &timer, &flags, &bad), 1);

    // Airborne, the request waits; on the ground it is taken.
    uint16_t requests = 0x8000;
    uint8_t status = 1;
    int16_t base = 900;
    mode = 0;
    timer = 0;
    // 0x25 is 0x20, 0x04 and 0x01. Taking away 0x21 leaves 0x04, and adding 0x80 gives the 0x84
    // expected once the boost is taken.
    flags = 0x25;
    // Waiting is not an error: the call returns 0 and keeps bit 0x8000, so the same word can be
    // offered again.
    ASSERT_EQ(orvane_driver_mushroom_consume(1, &requests, &mode, &timer, &flags, &status, &base, &kRules), 0);
    EXPECT_EQ(requests, 0x8000);
    EXPECT_EQ(mode, 0);
    ASSERT_EQ(orvane_driver_mushroom_consume(0, &requests, &mode, &timer, &flags, &status, &base, &kRules), 0);
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(mode, 8);
    EXPECT_EQ(timer, 300);
    EXPECT_EQ(status, 14);
    EXPECT_EQ(base, 0);
    EXPECT_EQ(flags, 0x84);  // gains 0x80, loses 0x21 because bit 0 was set

    // Refused during a hit or a spin; invalid rules fail whatever the request.
    for (uint16_t blocking : {0x0200, 0x0800, 0x1000}) {
        // Mode and timer still hold 8 and 300 from the boost above, so the surviving request bit
        // is what proves the refusal.
        requests = 0x8000;
        flags = blocking;
        status = 0;
        ASSERT_EQ(orvane_driver_mushroom_consume(0, &requests, &mode, &timer, &flags, &status, &base, &kRules), 0);
        EXPECT_EQ(requests, 0x8000) << blocking;
    }
    for (uint8_t spin : {5, 6, 7, 8, 13}) {
        requests = 0x8000;
        flags = 0;
        status = spin;
        ASSERT_EQ(orvane_driver_mushroom_consume(0, &requests, &mode, &timer, &flags, &status, &base, &kRules), 0);
        EXPECT_EQ(requests, 0x8000) << int(spin);
        EXPECT_EQ(status, spin);
    }
    // With no request left, the 1 from the next call can only come from checking the rules, which
    // happens even when there is nothing to consume.
    requests = 0;
    EXPECT_EQ(orvane_driver_mushroom_consume(0, &requests, &mode, &timer, &flags, &status, &base, &bad), 1);
    EXPECT_EQ(orvane_driver_mushroom_consume(0, &requests, &mode, &timer, &flags, &status, nullptr, &kRules), 1);
}

TEST(StartAndPanelBoosts, StartConditions) {
    uint16_t requests = 0x0001;
    uint8_t mode = 0;
    uint16_t timer = 0;
    uint16_t flags = 0;
    // 7 is neither outcome, so reading 1 afterwards proves that the call wrote the result.
    uint8_t started = 7;
    ASSERT_EQ(orvane_driver_start_boost_consume(0, &requests, &mode, &timer, &flags, &started), 0);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(mode, 8);
    EXPECT_EQ(timer, 24);
    EXPECT_EQ(flags, 0x80);

    // Bit 0 asks for the start boost. 0x8000 or 0x2000 beside it blocks the boost, and 0 asks for
    // nothing; the word must come back unchanged.
    for (uint16_t req : {0x8001, 0x2001, 0x0000}) {
        requests = req;
        mode = 0;
        ASSERT_EQ(orvane_driver_start_boost_consume(0, &requests, &mode, &timer, &flags, &started), 0);
        EXPECT_EQ(started, 0) << req;
        EXPECT_EQ(requests, req);
        EXPECT_EQ(mode, 0);
    }
    requests = 0x4001;  // other request bits do not stand in the way, and are cleared
    // The word 0x4001 outlives two refusals, one for flag 0x0800 and one for the nonzero first
    // argument, and is taken by the third call.
    flags = 0x0800;
    ASSERT_EQ(orvane_driver_start_boost_consume(0, &requests, &mode, &timer, &flags, &started), 0);
    EXPECT_EQ(started, 0);
    flags = 0;
    ASSERT_EQ(orvane_driver_start_boost_consume(2, &requests, &mode, &timer, &flags, &started), 0);
    EXPECT_EQ(started, 0);
    ASSERT_EQ(orvane_driver_start_boost_consume(0, &requests, &mode, &timer, &flags, &started), 0);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(requests, 0);
    // The result pointer is required here, while the panel call below accepts null for it.
    EXPECT_EQ(orvane_driver_start_boost_consume(0, &requests, &mode, &timer, &flags, nullptr), 1);

    // Boost panels: materials 0x06 and 0x16 only, not during a hit spin.
    for (uint8_t material : {0x06, 0x16}) {
        mode = 0;
        timer = 0;
        // Bit 0 goes and 0x80 comes, so 0x01 ends as exactly 0x80.
        flags = 0x01;
        uint8_t status = 1;
        ASSERT_EQ(orvane_driver_surface_boost(0, material, &mode, &timer, &flags, &status, &started), 0);
        EXPECT_EQ(started, 1);
        EXPECT_EQ(mode, 8);
        EXPECT_EQ(timer, 34);
        EXPECT_EQ(status, 14);
        EXPECT_EQ(flags, 0x80);
    }
    for (uint8_t status : {5, 6}) {
        mode = 0;
        uint8_t s = status;
        ASSERT_EQ(orvane_driver_surface_boost(0, 0x06, &mode, &timer, &flags, &s, &started), 0);
        EXPECT_EQ(started, 0);
        EXPECT_EQ(mode, 0);
        EXPECT_EQ(s, status);
    }
    uint8_t status = 0;
    mode = 0;
    // Neither an unlisted material nor a panel under an airborne kart touches the mode, so the 8
    // after the third call comes from that call alone.
    ASSERT_EQ(orvane_driver_surface_boost(0, 0x07, &mode, &timer, &flags, &status, nullptr), 0);
    ASSERT_EQ(orvane_driver_surface_boost(1, 0x06, &mode, &timer, &flags, &status, nullptr), 0);
    EXPECT_EQ(mode, 0);
    ASSERT_EQ(orvane_driver_surface_boost(0, 0x16, &mode, &timer, &flags, &status, nullptr), 0);
    EXPECT_EQ(mode, 8);
    EXPECT_EQ(orvane_driver_surface_boost(0, 0x16, &mode, nullptr, &flags, &status, nullptr), 1);
}

TEST(BoostTicks, MushroomHoldsTheBoostSpeedAndEnds) {
    uint8_t mode = 8;
    uint16_t timer = 5;
    uint16_t flags = 0xC1;
    orvane_kart_motion_block kart{};
    kart.speed_q16 = 0x3FFFFF;
    kart.acceleration_q16 = 0x00021111;
    // This tick returns true for failure. The whole part of 0x00021111 changes from 2 to 128 while
    // the fraction 0x1111 stays; the speed is one step below 64.0 and is left alone.
    EXPECT_FALSE(orvane_driver_mushroom_tick(&mode, &timer, &flags, &kart, &kart.acceleration_q16, &kRules));
    EXPECT_EQ(timer, 4);
    EXPECT_EQ(kart.acceleration_q16, (128 << 16) | 0x1111);
    EXPECT_EQ(kart.speed_q16, 0x3FFFFF);

    // Already faster: set to the boost speed in one tick.
    kart.speed_q16 = 0x6000000;
    EXPECT_FALSE(orvane_driver_mushroom_tick(&mode, &timer, &flags, &kart, &kart.acceleration_q16, &kRules));
    EXPECT_EQ(kart.speed_q16, 0x400000);
    EXPECT_EQ(kart.acceleration_q16, 0x1111);

    // Counting from 1 to 0 ends the boost: 0xC1 loses 0x80 and 0x40, and the unrelated bit 0
    // stays.
    timer = 1;
    EXPECT_FALSE(orvane_driver_mushroom_tick(&mode, &timer, &flags, &kart, &kart.acceleration_q16, &kRules));
    EXPECT_EQ(timer, 0);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(flags, 0x01);

    orvane_mushroom_rules bad = kRules;
    // Zero acceleration is refused even though the mode is already 0.
    bad.acceleration_units = 0;
    EXPECT_TRUE(orvane_driver_mushroom_tick(&mode, &timer, &flags, &kart, &kart.acceleration_q16, &bad));
    EXPECT_TRUE(orvane_driver_mushroom_tick(&mode, &timer, &flags, nullptr, &kart.acceleration_q16, &kRules));
}

TEST(BoostTicks, ChargedBoostRidesAboveTheSpeedTarget) {
    uint8_t mode = 12;
    uint16_t timer = 48;
    uint16_t flags = 0xC0;
    orvane_kart_motion_block kart{};
    // The target 0x2000000 is 512.0, which puts the limit at 736.0, or 0x2E00000. One step under
    // it the whole part of the acceleration becomes 3 and the speed is untouched.
    kart.speed_q16 = 0x2DFFFFF;  // just below target + 224.0
    kart.acceleration_q16 = 0x00051111;
    ASSERT_EQ(orvane_driver_charged_boost_tick(&mode, &timer, &flags, 0x2000000, &kart, &kart.acceleration_q16), 0);
    EXPECT_EQ(kart.acceleration_q16, (3 << 16) | 0x1111);
    EXPECT_EQ(kart.speed_q16, 0x2DFFFFF);
    EXPECT_EQ(timer, 47);

    // On reaching the limit the speed drops to 704.0, the target plus 192.0, rather than to the
    // limit itself, and the push stops.
    kart.speed_q16 = 0x2E00000;
    ASSERT_EQ(orvane_driver_charged_boost_tick(&mode, &timer, &flags, 0x2000000, &kart, &kart.acceleration_q16), 0);
    EXPECT_EQ(kart.speed_q16, 0x2C00000);
    EXPECT_EQ(kart.acceleration_q16, 0x1111);

    timer = 1;
    ASSERT_EQ(orvane_driver_charged_boost_tick(&mode, &timer, &flags, 0x2000000, &kart, &kart.acceleration_q16), 0);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(orvane_driver_charged_boost_tick(nullptr, &timer, &flags, 0, &kart, &kart.acceleration_q16), 1);
}

TEST(BoostRequests, MushroomRequestQueuesParticlesVoiceAndSound) {
    boost_fixture f;
    f.d.item_requests_b2 = 0x8000;
    f.d.item_cue_flags_58 = 0x10;
    // Bit 0 selects the second sound, 163. The boost clears this bit, so its old value has to be
    // known when the sound is queued.
    f.d.steering.steering_response_flags = 0x01;
    f.d.steering.steering_response_status = 1;
    // Here 1 means handled and 0 means failed, the reverse of the orvane_ consume calls.
    ASSERT_EQ(consume_mushroom_request(&f.d, 0, &f.t), 1);
    EXPECT_EQ(f.d.steering.steering_driver_mode, 8);
    // Mode and flags are stored in more than one block of the driver, and the copies must agree
    // after the call.
    EXPECT_EQ(f.d.auto_accel.auto_mode, 8);
    EXPECT_EQ(f.d.steering.steering_exit_timer, 300);
    EXPECT_EQ(f.d.forward.forward_flags, 0x80);
    EXPECT_EQ(f.d.motion.motion_forward_flags, 0x80);
    EXPECT_EQ(f.d.boost_particle_age, 1);
    EXPECT_EQ(f.d.boost_particle_birth_height_q16, 0x8000);
    EXPECT_EQ(f.d.boost_particle_count, 0);
    EXPECT_EQ(f.d.voice_request.serial, 1u);
    EXPECT_EQ(f.d.voice_request.sound, 0x111);
    EXPECT_EQ(f.d.voice_request.volume, 256);
    EXPECT_EQ(f.d.voice_request.flag, 1);
    EXPECT_EQ(f.d.sound_request.serial, 1u);
    EXPECT_EQ(f.d.sound_request.sound, 125);
    EXPECT_EQ(f.d.sound_request.sound2, 163);  // bit 0 was set before the boost
    EXPECT_EQ(f.d.sound_request.volume, 256);
    EXPECT_EQ(f.d.sound_request.pitch, 0);
    EXPECT_EQ(f.d.sound_request.flag, 1);
    EXPECT_EQ(f.d.sound_request.flag2, 0);

    // Nothing requested: done, nothing queued.
    ASSERT_EQ(consume_mushroom_request(&f.d, 0, &f.t), 1);
    // The serial rises with a queued request, so an unchanged 1 shows that no second sound was
    // added.
    EXPECT_EQ(f.d.sound_request.serial, 1u);
}

TEST(BoostRequests, StartBoostUsesTheSecondVoiceAndCountsParticles) {
    boost_fixture f;
    f.d.item_requests_b2 = 0x0001;
    ASSERT_EQ(consume_mushroom_request(&f.d, 0, &f.t), 1);
    EXPECT_EQ(f.d.steering.steering_exit_timer, 24);
    // The start boost counts a particle at once, where the mushroom leaves this at 0.
    EXPECT_EQ(f.d.boost_particle_count, 1);
    EXPECT_EQ(f.d.boost_particle_age, 1);
    EXPECT_EQ(f.d.voice_request.sound, 0x222);
    EXPECT_EQ(f.d.sound_request.sound, 125);
    EXPECT_EQ(f.d.sound_request.sound2, 0);

    // No voice set: only the sound.
    boost_fixture g;
    g.t.boost_voice_second = 0;
    g.d.item_requests_b2 = 0x0001;
    ASSERT_EQ(consume_mushroom_request(&g.d, 0, &g.t), 1);
    EXPECT_EQ(g.d.voice_request.serial, 0u);
    EXPECT_EQ(g.d.sound_request.serial, 1u);

    // A retired driver boosts silently.
    boost_fixture r;
    r.d.steering.steering_state_flags = 0x2038;
    r.d.item_requests_b2 = 0x0001;
    ASSERT_EQ(consume_mushroom_request(&r.d, 0, &r.t), 1);
    // Only the queues stay empty; the boost mode itself must still start.
    EXPECT_EQ(r.d.steering.steering_driver_mode, 8);
    EXPECT_EQ(r.d.voice_request.serial, 0u);
    EXPECT_EQ(r.d.sound_request.serial, 0u);

    // Invalid rules fail the request handling.
    boost_fixture b;
    // This changes the fixture's own rules, which its tables point at. No request bit is set, so
    // the failure does not depend on one.
    b.rules.boost_ticks = 0;
    EXPECT_EQ(consume_mushroom_request(&b.d, 0, &b.t), 0);
    EXPECT_EQ(consume_mushroom_request(nullptr, 0, &b.t), 0);
}

TEST(DriftCharge, GroundAndAirCounting) {
    const uint16_t held = 0x8000 | 0x0010 | 0x0100;
    uint16_t charge = 0;
    uint16_t flags = 0;
    // On the ground both calls add 1, so a tick is worth 2: after 59 ticks the charge is 118, and
    // the sixtieth brings it to 120 and sets 0x40.
    for (int tick = 0; tick < 60; ++tick) {
        ASSERT_EQ(orvane_driver_drift_charge_pre_tick(&charge, held, 0), 0);
        ASSERT_EQ(orvane_driver_drift_charge_post_tick(&charge, held, 0x2000000, 0x2000000, &flags), 0);
        if (tick == 58) {
            EXPECT_EQ(charge, 118);
            EXPECT_EQ(flags, 0);
        }
    }
    EXPECT_EQ(charge, 120);
    EXPECT_EQ(flags, 0x40);

    // Airborne only the closing stage counts.
    charge = 10;
    ASSERT_EQ(orvane_driver_drift_charge_pre_tick(&charge, held, 1), 0);
    EXPECT_EQ(charge, 10);
    ASSERT_EQ(orvane_driver_drift_charge_post_tick(&charge, held, 0, 0, &flags), 0);
    EXPECT_EQ(charge, 11);

    // Any missing input resets the charge.
    for (uint16_t control : {0x0110, 0x8100, 0x8010}) {
        // The three words lack 0x8000, 0x0010 and 0x0100 in turn. The charge is reloaded in
        // between because each call must reset it on its own.
        charge = 50;
        ASSERT_EQ(orvane_driver_drift_charge_pre_tick(&charge, control, 0), 0);
        EXPECT_EQ(charge, 0) << control;
        charge = 50;
        ASSERT_EQ(orvane_driver_drift_charge_post_tick(&charge, control, 0, 0, &flags), 0);
        EXPECT_EQ(charge, 0) << control;
    }

    // Too slow: the charge counts but is not held.
    charge = 119;
    flags = 0;
    ASSERT_EQ(orvane_driver_drift_charge_post_tick(&charge, 0x8200 | 0x10, 0x17FFFFF, 0x2000000, &flags), 0);
    EXPECT_EQ(charge, 120);
    EXPECT_EQ(flags, 0);
    charge = 119;
    ASSERT_EQ(orvane_driver_drift_charge_post_tick(&charge, 0x8200 | 0x10, 0x1800000, 0x2000000, &flags), 0);
    EXPECT_EQ(flags, 0x40);

    // 2 is not a valid airborne value and gives code 2, while a null pointer gives 1.
    EXPECT_EQ(orvane_driver_drift_charge_pre_tick(&charge, held, 2), 2);
    EXPECT_EQ(orvane_driver_drift_charge_pre_tick(nullptr, held, 0), 1);
    EXPECT_EQ(orvane_driver_drift_charge_post_tick(&charge, held, 0, 0, nullptr), 1);
}

}  // namespace
