/*
 * Moves the ceremony's actors through their stage: init places them, reveal sets a target, arrival
 * ticks drive them there, and hops, bounces and celebrations follow on the podium. The tests call
 * these steps in that order on one world and count the ticks until a step reports its end.
 * Positions are 16.16 fixed point, and actor 3 exists only when the player finished off the
 * podium. The tick functions return 0 while a movement runs and 1 when it ends, and several calls
 * return -1 for an actor that is not there.
 */
#include "frontend/ceremony_world.h"

#include <gtest/gtest.h>

#include "race2d/driver_art_effects.h"

namespace {

constexpr int32_t u(int32_t v) { return v * 65536; }

// Start positions i at (10 i, 20 i); P5.x = 100.0; podium spots (0, -16, 8), (-24, -8, 4), (24, -4, 2).
struct stage {
    orvane_ceremony_position p[ORVANE_CEREMONY_POSITIONS];
    stage() {
        for (int i = 0; i < 8; ++i) p[i] = {u(10 * i), u(20 * i), 0};
        // This replaces the 50.0 set by the loop, so a target taken from P5 cannot be mistaken for
        // one on the regular diagonal.
        p[5].x = u(100);
        // The podium spots are offsets from the middle, not stage positions: the hop test expects
        // actor 1 at middle_x - 24.
        p[8] = {u(0), u(-16), u(8)};
        p[9] = {u(-24), u(-8), u(4)};
        p[10] = {u(24), u(-4), u(2)};
    }
};

// The first three belong to the podium actors and the last to the player's racer when it is off
// the podium.
const uint8_t kCharacters[4] = {4, 6, 7, 1};

TEST(CeremonyWorld, InitByPlace) {
    const stage s;
    const struct {
        uint32_t place;
        uint8_t count, player;
    } cases[] = {{5, 4, 3}, {1, 3, 1}, {0, 3, 0}, {3, 4, 3}};
    for (const auto& c : cases) {
        orvane_ceremony_world w{};
        ASSERT_EQ(orvane_ceremony_world_init(&w, s.p, c.place, kCharacters), 1);
        EXPECT_EQ(w.actor_count, c.count) << c.place;
        EXPECT_EQ(w.player_actor, c.player) << c.place;
        EXPECT_EQ(w.actors[c.player].is_player, 1) << c.place;
        EXPECT_EQ(w.actors[1].pose_flags, 0x20u);
        EXPECT_EQ(w.actors[2].x, u(20));
    }
    orvane_ceremony_world w{};
    // M = midpoint of P6 (60, 120) and P7 (70, 140): (65, 130); the middle is 8.5 to its left.
    ASSERT_EQ(orvane_ceremony_world_init(&w, s.p, 0, kCharacters), 1);
    // 0x88000 is 8.5 in 16.16, so the middle lies at 56.5.
    EXPECT_EQ(w.middle_x, u(65) - 0x88000);
    EXPECT_EQ(w.middle_y, u(130));
    EXPECT_EQ(orvane_ceremony_world_init(&w, s.p, 8, kCharacters), 0);
    // Character 8 is refused, and so is place 8 above: both must be below 8.
    const uint8_t bad[4] = {4, 6, 8, 1};
    EXPECT_EQ(orvane_ceremony_world_init(&w, s.p, 0, bad), 0);
}

TEST(CeremonyWorld, RevealAndArrival) {
    const stage s;
    orvane_ceremony_world w{};
    ASSERT_EQ(orvane_ceremony_world_init(&w, s.p, 5, kCharacters), 1);
    ASSERT_EQ(orvane_ceremony_world_reveal(&w, s.p, 2), 1);
    EXPECT_EQ(w.actors[2].target_x, u(100) - 0x88000) << "91.5";
    EXPECT_EQ(w.actors[2].heading, 0x8000);
    // Podium actors drive up 0.5 a tick over 255 + 8a units.
    int ticks = 0;
    while (orvane_ceremony_world_arrival_tick(&w, 2) == 0 && ticks < 2000) ++ticks;
    EXPECT_EQ(ticks, 2 * (255 + 16)) << "y moves first; the tick after reports the arrival";
    // The mask has one bit per actor, here 1 << 2.
    EXPECT_EQ(w.arrived_mask, 4);
    // The player's racer comes from 30 units to the right at a quarter unit a tick.
    ASSERT_EQ(orvane_ceremony_world_reveal(&w, s.p, 3), 1);
    EXPECT_EQ(w.actors[3].x, w.actors[3].target_x + u(30));
    EXPECT_EQ(w.actors[3].target_y, u(120 + 12));
    ticks = 0;
    while (orvane_ceremony_world_arrival_tick(&w, 3) == 0 && ticks < 2000) ++ticks;
    // Thirty units at a quarter unit a tick take 120 ticks. Here the tick that completes the move
    // also reports the arrival, so the loop counts 119 and the last call is added.
    EXPECT_EQ(ticks + 1, 120);
    // Turning to face the camera.
    for (int t = 1; t < 33; ++t) ASSERT_EQ(orvane_ceremony_world_rotate_loser_tick(&w), 0);
    // After 32 turns of 0x200 the heading comes to 0x4000 - 0x4000 = 0, and the next tick reports
    // the end of the turn.
    EXPECT_EQ(w.actors[3].heading, uint16_t(32 * 0x200 - 0x4000));
    EXPECT_EQ(orvane_ceremony_world_rotate_loser_tick(&w), 1);
    orvane_ceremony_world podium{};
    ASSERT_EQ(orvane_ceremony_world_init(&podium, s.p, 1, kCharacters), 1);
    // With the player in second place there is no fourth actor, so turning gives -1 and revealing
    // actor 3 is refused.
    EXPECT_EQ(orvane_ceremony_world_rotate_loser_tick(&podium), -1);
    EXPECT_EQ(orvane_ceremony_world_reveal(&podium, s.p, 3), 0);
}

TEST(CeremonyWorld, HopLandsOnTheSpotAndBounces) {
    const stage s;
    orvane_ceremony_world w{};
    ASSERT_EQ(orvane_ceremony_world_init(&w, s.p, 0, kCharacters), 1);
    ASSERT_EQ(orvane_ceremony_world_reveal(&w, s.p, 1), 1);
    ASSERT_EQ(orvane_ceremony_world_hop_start(&w, s.p, 1), 1);
    int ticks = 0;
    while (orvane_ceremony_world_hop_tick(&w, 1, nullptr) == 0 && ticks < 100) {
        ++ticks;
        // The actor changes its drawing order during the flight: it is still behind at tick 23 and
        // in front once it has landed.
        if (ticks == 23) { EXPECT_EQ(w.hop_in_front, 0); }
    }
    // The loop counts the 32 calls that return 0; the 33rd reports the landing.
    EXPECT_EQ(ticks, 32);
    EXPECT_EQ(w.hop_in_front, 1);
    EXPECT_EQ(w.actors[1].x, w.middle_x + u(-24));
    EXPECT_EQ(w.actors[1].z, u(4));
    EXPECT_EQ(w.actors[1].heading, 0x8800);
    // The landing adds 0x40 to the 0x20 that init gave this actor.
    EXPECT_EQ(w.actors[1].pose_flags, 0x60u);
    EXPECT_EQ(w.landed_mask, 2);
    // The skip's placement reaches the same place.
    orvane_ceremony_world placed{};
    ASSERT_EQ(orvane_ceremony_world_init(&placed, s.p, 0, kCharacters), 1);
    // A skip does not play the hop, so the direct placement has to agree with where the hop ends,
    // or the tableau would differ between the two routes.
    ASSERT_EQ(orvane_ceremony_world_place_podium(&placed, s.p, 1), 1);
    EXPECT_EQ(placed.actors[1].x, w.actors[1].x);
    EXPECT_EQ(placed.actors[1].y, w.actors[1].y);
    // A bounce of 256 lifts by 0x30000; the 33rd tick puts it back and reports the end.
    ASSERT_EQ(orvane_ceremony_world_bounce_start(&w, 1), 1);
    for (int t = 1; t <= 32; ++t) {
        ASSERT_EQ(orvane_ceremony_world_bounce_tick(&w, 1, 256), 0);
        // The lift is added to the resting height on each tick and does not build up: z stays at 4
        // + 3 = 7.
        EXPECT_EQ(w.actors[1].z, u(4) + 0x30000);
    }
    EXPECT_EQ(orvane_ceremony_world_bounce_tick(&w, 1, 256), 1);
    EXPECT_EQ(w.actors[1].z, u(4));
    EXPECT_EQ(orvane_ceremony_world_hop_start(&w, s.p, 3), -1);
}

// Kinds 1, 4, 5, 6 and 7, one step each: kind k scales to (0x100 + k, 0x100 - k) for k + 1 ticks.
struct affine_fixture {
    orvane_driver_affine_tables tables{};
    affine_fixture() {
        const uint8_t kinds[5] = {1, 4, 5, 6, 7};
        for (uint32_t i = 0; i < 5; ++i) {
            const uint8_t k = kinds[i];
            tables.steps[i][0] = {int16_t(0x100 + k), int16_t(0x100 - k), int8_t(k + 1), 0};
            // The view points into this object's own steps, so a copied fixture would still refer
            // to the original's tables.
            tables.views[i] = {k, 1, tables.steps[i]};
        }
    }
};

TEST(CeremonyWorld, SquashWaitsForTheLandingAnimation) {
    const stage s;
    const affine_fixture f;
    orvane_ceremony_world w{};
    ASSERT_EQ(orvane_ceremony_world_init(&w, s.p, 0, kCharacters), 1);
    ASSERT_EQ(orvane_ceremony_world_hop_start(&w, s.p, 0), 1);
    orvane_ceremony_actor& a = w.actors[0];
    ASSERT_EQ(orvane_driver_affine_request(&a.affine, &f.tables, ORVANE_AFFINE_SQUASH), 1);
    ASSERT_EQ(orvane_ceremony_world_hop_tick(&w, 0, &f.tables), 0);
    EXPECT_EQ(a.affine.affine_mode, ORVANE_AFFINE_SQUASH) << "the kind-1 request is ignored";
    for (int i = 0; i < 6; ++i) ASSERT_EQ(orvane_ceremony_world_art_tick(&w, 0, nullptr, nullptr, &f.tables, 0x100), 1);
    EXPECT_EQ(a.affine.affine_mode, ORVANE_AFFINE_SQUASH_RECOVERY);
    // 0x105 is the x scale of the kind-5 step, which shows whose step was applied last.
    EXPECT_EQ(a.affine.affine_x, 0x105);
    // Without a running animation the hop asks for kind 1.
    a.affine.affine_mode = 0;
    ASSERT_EQ(orvane_ceremony_world_hop_tick(&w, 0, &f.tables), 0);
    EXPECT_EQ(a.affine.affine_mode, ORVANE_AFFINE_ROSTER);
}

TEST(CeremonyWorld, Celebrations) {
    const stage s;
    orvane_ceremony_world w{};
    ASSERT_EQ(orvane_ceremony_world_init(&w, s.p, 0, kCharacters), 1);
    // Records are triples of frame, duration and next record, with 0xFF as the end.
    const uint8_t bad_next[6] = {3, 2, 1, 4, 1, 2};  // record 1 names record 2 of two
    const uint8_t zero_first[3] = {3, 0, 0xFF};
    const uint8_t big_frame[3] = {34, 2, 0xFF};
    const uint8_t good[6] = {3, 2, 1, 4, 1, 0xFF};
    const struct {
        orvane_ceremony_celebration entry;
        int result;
    } cases[] = {{{2, bad_next}, -1}, {{1, zero_first}, -1}, {{1, big_frame}, -1}, {{0, good}, -1}, {{2, nullptr}, -1}, {{2, good}, 1}, {{2, good}, 0}};
    for (const auto& c : cases) EXPECT_EQ(orvane_ceremony_world_celebrate(&w, 0, &c.entry), c.result);
    // A missing entry is no error: it gives 0 and leaves the running celebration alone.
    EXPECT_EQ(orvane_ceremony_world_celebrate(&w, 0, nullptr), 0);
    EXPECT_EQ(w.actors[0].celebration_frame, 3);
    // The first record lasts 2 units, which become 4 ticks.
    EXPECT_EQ(w.actors[0].celebration_countdown, 4);
    EXPECT_EQ(orvane_ceremony_world_celebrate(&w, 3, &cases[5].entry), -1);
    // The pose is found without a lean table while the plain heading pose is forced.
    EXPECT_EQ(orvane_ceremony_world_art_tick(&w, 1, nullptr, nullptr, nullptr, 0x100), 1);
}

}  // namespace
