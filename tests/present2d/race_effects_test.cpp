/*
 * Draws the race's particle effects (lava smoke, recovery, surface trails, impacts and coins) into
 * small frames and reads back single pixels on both sides of an expected edge. The states start
 * zeroed with one or two slots filled in, so what is lit comes from those slots. A render call
 * returns 1 when the state can be drawn, even if nothing shows, and 0 when it asks for an age,
 * kind or frame the art does not have. Most cases use the art of particle_world; the last opens
 * the kit's own payloads and draws them through their whole lifetime.
 */
#include "present2d/race_effects.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "pack/asset_pack_kind.h"
#include "pack/effect_art.h"
#include "sprite_world.h"
#include "support/driver_payloads.h"
#include "support/effect_payloads.h"

namespace {

// A visible smoke state with puff 0 filled in; the other puffs stay zero.
orvane_lava_smoke_state smoke_with(int8_t offset, int8_t rise, uint8_t age) {
    orvane_lava_smoke_state s{};
    s.visible = 1;
    s.puffs[0] = {offset, rise, age};
    return s;
}

// The offset scales by 256 / depth: 10 * 256 / 512 = 5, so the puff's left edge is at 105. The
// three pixels read below pin its top left corner, with the one to the left and the one above
// still empty.
TEST(RaceEffects, LavaPuffOffsetShrinksWithTheKartsDepth) {
    particle_world p;
    // Offset 10 at depth 512 lands 5 pixels right of the anchor; age 1 shows the first cell,
    // rise base 0 at age 1 keeps the anchor's row.
    const orvane_lava_smoke_state smoke = smoke_with(10, 0, 1);
    const orvane_projected_point anchor{100, 50, 512};
    frame_buffer f(240, 160);
    ASSERT_EQ(orvane_race_scene_render_lava_smoke(&p.art, &smoke, &anchor, &f.frame), 1);
    EXPECT_EQ(f.at(104, 50), 0u);
    EXPECT_NE(f.at(105, 50), 0u);
    EXPECT_EQ(f.at(105, 49), 0u);
    // The same through the precise anchor (depth 512.0) on a scaled frame.
    const orvane_projected_point_precise precise{100 << 16, 50 << 16, 512 << 16};
    // At scale 2 the corner moves to physical (210, 100), twice (105, 50), and column 209 must
    // stay empty.
    frame_buffer g(240, 160, 2);
    ASSERT_EQ(render_lava_smoke_precise(&p.art, &smoke, &anchor, &g.frame, &precise), 1);
    EXPECT_EQ(g.at(209, 100), 0u);
    EXPECT_NE(g.at(210, 100), 0u);
}

// Pairs the last age that draws with the first that fails: 14 and 15 for smoke, 9 and 10 for the
// recovery puffs. The same state is used on both sides, so the age alone decides.
TEST(RaceEffects, PuffAgesBeyondTheirEffectFail) {
    particle_world p;
    const orvane_projected_point anchor{100, 50, 256};
    frame_buffer f(240, 160);
    const orvane_lava_smoke_state old_smoke = smoke_with(0, 0, 15);
    EXPECT_EQ(orvane_race_scene_render_lava_smoke(&p.art, &old_smoke, &anchor, &f.frame), 0);
    const orvane_lava_smoke_state oldest = smoke_with(0, 0, 14);
    EXPECT_EQ(orvane_race_scene_render_lava_smoke(&p.art, &oldest, &anchor, &f.frame), 1);

    const uint8_t rise[12] = {};
    orvane_recovery_fx_state recovery{};
    recovery.visible = 1;
    recovery.puffs[2] = {0, 0, 10};
    EXPECT_EQ(orvane_race_scene_render_recovery_fx(&p.art, &p.art, rise, &recovery, &anchor, &f.frame), 0);
    recovery.puffs[2].age = 9;
    EXPECT_EQ(orvane_race_scene_render_recovery_fx(&p.art, &p.art, rise, &recovery, &anchor, &f.frame), 1);
    recovery.visible = 0;
    recovery.puffs[2].age = 10;  // an inactive effect is not looked at
    EXPECT_EQ(orvane_race_scene_render_recovery_fx(&p.art, &p.art, rise, &recovery, &anchor, &f.frame), 1);
    // The effect is still hidden here, yet depth 0 makes the call fail, so the anchor is checked
    // before visibility.
    const orvane_projected_point flat{100, 50, 0};
    EXPECT_EQ(orvane_race_scene_render_recovery_fx(&p.art, &p.art, rise, &recovery, &flat, &f.frame), 0);
}

// The first art is the sparkle's and the second the puffs'. Each call passes null for the one its
// state does not use and must still succeed. The puff's top row is 50 - 4 = 46, the sparkle's 50 -
// 16 = 34.
TEST(RaceEffects, RecoverySparkleAndRisingPuffs) {
    particle_world p;
    uint8_t rise[12] = {};
    rise[3] = 4;  // age 1 rises 4 (rise base 0 - 4: four rows up at depth 256)
    orvane_recovery_fx_state recovery{};
    recovery.visible = 1;
    recovery.puffs[0] = {0, 0, 1};
    const orvane_projected_point anchor{100, 50, 256};
    frame_buffer f(240, 160);
    ASSERT_EQ(orvane_race_scene_render_recovery_fx(nullptr, &p.art, rise, &recovery, &anchor, &f.frame), 1);
    EXPECT_NE(f.at(100, 46), 0u);
    EXPECT_EQ(f.at(100, 45), 0u);
    // Switches the puff off, which is what allows the null puff art in the next call.
    recovery.puffs[0].age = 0;
    recovery.sparkle_counter = 1;  // frame index 2, 16 rows above the anchor
    frame_buffer g(240, 160);
    ASSERT_EQ(orvane_race_scene_render_recovery_fx(&p.art, nullptr, rise, &recovery, &anchor, &g.frame), 1);
    EXPECT_NE(g.at(100, 34), 0u);
    EXPECT_EQ(g.at(100, 33), 0u);
}

// Of the ages 1 to 31, those up to 29 that are not multiples of four leave a mark: 28 is skipped,
// 29 draws, 30 and 31 draw nothing. The call returns 1 for each of them, so a skipped mark is no
// failure.
TEST(RaceEffects, TrailMarksAgedMultiplesOfFourAreSkipped) {
    particle_world p;
    const orvane_race_particle_asset sets[5] = {p.art, p.art, p.art, p.art, p.art};
    orvane_surface_trail_asset rules{};
    for (uint8_t& a : rules.age_ranges) a = 29;  // always the first frame
    const orvane_projected_point anchor{100, 50, 256};
    for (uint8_t age = 1; age <= 31; ++age) {
        orvane_surface_trail trail{};
        trail.visible = 1;
        // Positions count 128 to the pixel, so 100 * 128 lands on column 100.
        trail.entries[3] = {100 * 128, 50 * 128, 0, age, 2};
        frame_buffer f(240, 160);
        ASSERT_EQ(orvane_race_scene_render_surface_trails(sets, &rules, &trail, &anchor, &f.frame), 1) << int(age);
        EXPECT_EQ(f.at(100, 50) != 0, age % 4 != 0 && age <= 29) << int(age);
    }
    orvane_surface_trail trail{};
    trail.visible = 1;
    trail.entries[0] = {0, 0, 0, 5, 6};  // kind beyond 5
    frame_buffer f(240, 160);
    EXPECT_EQ(orvane_race_scene_render_surface_trails(sets, &rules, &trail, &anchor, &f.frame), 0);
    // The kind is still 6, but the age is tested first, so the entry is passed over and the call
    // succeeds.
    trail.entries[0].age = 30;  // never visited
    EXPECT_EQ(orvane_race_scene_render_surface_trails(sets, &rules, &trail, &anchor, &f.frame), 1);
    // A frame past the set's two frames fails: thresholds below the age ask for frame 2.
    trail.entries[0] = {0, 0, 0, 5, 1};
    rules.age_ranges[0] = 1;
    rules.age_ranges[1] = 2;
    EXPECT_EQ(orvane_race_scene_render_surface_trails(sets, &rules, &trail, &anchor, &f.frame), 0);
}

TEST(RaceEffects, WiderFramesMoveScreenEffectsByTheCentringOffset) {
    particle_world p;
    const orvane_race_particle_asset sets[6] = {p.art, p.art, p.art, p.art, p.art, p.art};
    orvane_impact_slot impacts[ORVANE_DRIVER_IMPACT_SLOTS] = {};
    // A frame with duration d lasts d + 1 ticks, so durations 3 and 0 give 4 + 1 = 5: ages 1 to 4
    // show the first frame, age 5 the second, and age 6 has none.
    impacts[4] = {100, 50, 257, 256, 5, 2, 1};  // age 5: the second frame (durations 3 and 0)
    frame_buffer f(400, 160);
    ASSERT_EQ(orvane_race_scene_render_impact_effects(sets, impacts, &f.frame), 1);
    EXPECT_NE(f.at(196, 50), 0u);  // 80 + 100 + 16
    EXPECT_EQ(f.lit(), 64u);
    impacts[4].age = 6;  // beyond the set's five ticks
    EXPECT_EQ(orvane_race_scene_render_impact_effects(sets, impacts, &f.frame), 0);
    // Back to a valid age, so that the next failure comes from kind 6 alone; the six sets cover
    // kinds 0 to 5.
    impacts[4].age = 1;
    impacts[4].kind = 6;
    EXPECT_EQ(orvane_race_scene_render_impact_effects(sets, impacts, &f.frame), 0);
}

TEST(RaceEffects, DroppedCoinsOfKindThreeAreSkipped) {
    particle_world p;
    const orvane_race_particle_asset sets[2] = {p.art, p.art};
    orvane_coin_effect coins[ORVANE_COIN_EFFECT_SLOTS] = {};
    // Age 99 is far past the end of the art and would fail if it were looked at, so the success
    // below shows that the slot is skipped before its age is checked.
    coins[0].state = 3;
    coins[0].shown = 1;
    coins[0].age = 99;
    coins[1].state = 2;
    coins[1].shown = 1;
    coins[1].age = 1;
    coins[1].x = 30;
    coins[1].y = 40;
    coins[1].scale = 256;
    frame_buffer f(240, 160);
    ASSERT_EQ(orvane_race_scene_render_coin_effects(sets, coins, &f.frame), 1);
    EXPECT_EQ(f.lit(), 64u);
    EXPECT_NE(f.at(30, 40), 0u);
    // The same excess on the coin that is drawn does fail the call.
    coins[1].age = 6;
    EXPECT_EQ(orvane_race_scene_render_coin_effects(sets, coins, &f.frame), 0);
}

// The test kit's own impact art: every kind draws at every age its lifetime allows, so a race
// over the kit's packs never stops on an impact burst.
TEST(RaceEffects, KitImpactArtDrawsEveryKindAtEveryAge) {
    std::vector<effect_bytes> payloads;
    // The sets are used after the loop that opens them, so payloads and slots live for the whole
    // test. The slots sit on the heap, which keeps their addresses fixed while the vector grows.
    std::vector<std::unique_ptr<orvane_race_particle_slot>> slots;
    orvane_race_particle_asset sets[6] = {};
    for (uint32_t kind = 0; kind < 6; ++kind) {
        payloads.push_back(effect_particle_payload(effect_particle_lists(17 + kind)));
        slots.push_back(std::make_unique<orvane_race_particle_slot>());
        const orvane_asset_pack_section s = driver_section(ORVANE_KIND_RACE_EFFECT_ART, 17 + kind, 1, payloads.back());
        ASSERT_EQ(orvane_race_particle_asset_open(&s, slots.back().get(), 0, 0, &sets[kind]), 1) << kind;
    }
    const uint16_t lifetimes[6] = {2, 4, 6, 8, 10, 12};  // the kit's impact effect record
    for (uint32_t kind = 0; kind < 6; ++kind) {
        // The art's ticks must equal the lifetime in the record. Were they fewer, the last ages
        // would have no frame and the render call below would return 0.
        ASSERT_EQ(orvane_race_particle_sequence_ticks(&sets[kind]), lifetimes[kind]);
        for (uint16_t age = 1; age <= lifetimes[kind]; ++age) {
            orvane_impact_slot impacts[ORVANE_DRIVER_IMPACT_SLOTS] = {};
            impacts[0] = {120, 80, 257, 256, age, uint8_t(kind), 1};
            frame_buffer f(240, 160);
            ASSERT_EQ(orvane_race_scene_render_impact_effects(sets, impacts, &f.frame), 1) << kind << " " << age;
            EXPECT_GT(f.lit(), 0u) << kind << " " << age;
        }
    }
}

}  // namespace
