/*
 * Checks how a kart profile becomes driving rules, in 16.16 fixed point where 0x10000 is 1.0. A
 * profile holds pairs of end values, levels from 0 to 19 pick a value between the two ends, and
 * the resolver does this for one of three classes. The tests overwrite a few members of a copy of
 * the editor template, so an expected number can be worked out by hand. A refused call has to
 * return 0 and leave the caller's rules as they were.
 */
#include "course3d_format/kart_rules.h"

#include <gtest/gtest.h>

#include <cstring>

#include "course3d_format/editor_templates.h"

namespace {

// The workshop template's values, copied as the KPH1 decode copies them (value k = word 8 + k).
orvane_mesh_kart_profile template_profile() {
    orvane_mesh_kart_profile p{};
    p.profile_id = 300;
    p.profile_tag = static_cast<uint32_t>(editor_physics_tail[0]);
    // One copy of 213 four-byte words fills ranges and runs on into the members behind it,
    // base_levels among them, so their order and packing must match the word table.
    std::memcpy(&p.ranges, &editor_physics_tail[4], 213 * 4);
    return p;
}

orvane_mesh_kart_stats all_levels(int32_t level) {
    orvane_mesh_kart_stats s;
    for (int32_t& l : s.level) l = level;
    return s;
}

}  // namespace

TEST(KartRules, StatValueInterpolatesAndClamps) {
    // Level 19.0 (0x130000) gives the maximum, and levels outside 0 to 19 are clamped. For {1000,
    // 100} at 9.5 the value is 1000 - 900 x 9.5 / 19 = 550. The offset from the minimum is cut
    // toward zero, so {0, -1} at level 1 gives 0 and not -1.
    const struct {
        orvane_mesh_kart_pair pair;
        int32_t level;
        int32_t want;
    } cases[] = {
        {{100, 1000}, -5, 100},
        {{100, 1000}, 0, 100},
        {{100, 1000}, 0x130000, 1000},
        {{100, 1000}, 0x7FFFFFFF, 1000},
        {{1000, 100}, 0x98000, 550},
        {{0, -1}, 1, 0},
        {{0, 19}, 0x10000, 1},
        {{0, 19}, 0xFFFF, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(orvane_mesh_kart_stat_value(c.pair, c.level), c.want) << c.pair.minimum << " " << c.level;
}

TEST(KartRules, StatRangesAndLevels) {
    uint32_t first = 99, count = 99;
    orvane_mesh_kart_stat_ranges(4, &first, &count);
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(count, 12u);
    orvane_mesh_kart_stat_ranges(12, &first, &count);
    EXPECT_EQ(first, 32u);
    EXPECT_EQ(count, 3u);
    // Stats run from 0 to 12. A number past them gets an empty span instead of leaving the outputs
    // alone, and both outputs may be null.
    orvane_mesh_kart_stat_ranges(13, &first, &count);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(count, 0u);
    orvane_mesh_kart_stat_ranges(0, nullptr, nullptr);

    orvane_mesh_kart_profile p = template_profile();
    std::memset(p.variant_levels, 0, sizeof p.variant_levels);
    // Variants are numbered from 1: variant 8 reads entry 7 and adds 8.0 to the base of 9.0, while
    // 0 and 9 add nothing.
    for (uint32_t v = 0; v < 8; ++v) p.variant_levels[v][0] = static_cast<int32_t>(v + 1) * 0x10000;
    p.base_levels[1] = 0x120000;
    orvane_mesh_kart_stats mods{};
    mods.level[1] = 0x20000;
    orvane_mesh_kart_stats out;
    orvane_mesh_kart_stat_levels(&p, 0, nullptr, &out);
    EXPECT_EQ(out.level[0], 589824);
    orvane_mesh_kart_stat_levels(&p, 9, nullptr, &out);
    EXPECT_EQ(out.level[0], 589824);
    orvane_mesh_kart_stat_levels(&p, 8, &mods, &out);
    EXPECT_EQ(out.level[0], 589824 + 8 * 0x10000);
    EXPECT_EQ(out.level[1], 0x130000);  // clamped
    mods.level[2] = -0x7FFFFFFF;
    orvane_mesh_kart_stat_levels(&p, 1, &mods, &out);
    EXPECT_EQ(out.level[2], 0);
}

TEST(KartRules, TemplateProfileResolvesForEveryClass) {
    const orvane_mesh_kart_profile p = template_profile();
    ASSERT_EQ(orvane_mesh_kart_profile_valid(&p), 1);
    orvane_mesh_kart_stats stats;
    orvane_mesh_kart_stat_levels(&p, 0, nullptr, &stats);
    for (uint32_t c = 0; c < 3; ++c) {
        orvane_mesh_kart_rules r;
        ASSERT_EQ(orvane_mesh_kart_rules_resolve(&p, c, &stats, &r), 1) << c;
        EXPECT_EQ(orvane_mesh_kart_rules_valid(&r), 1);
        EXPECT_EQ(r.profile_id, 300u);
        EXPECT_EQ(r.profile_tag, 10u);
        EXPECT_EQ(r.base_scale, 0x10000);
        EXPECT_EQ(r.reverse_speed, 824060);
        EXPECT_EQ(r.drift_charge_step, 2);
        EXPECT_EQ(r.drift_charge_step_tight, 5);
        EXPECT_EQ(r.steer_rate, 655360);
        EXPECT_EQ(r.respawn_lift, 65536);
        // Level 9.0 as a share of 19 levels: 589824 / 19 = 31043, about 0.474 in 16.16.
        EXPECT_EQ(r.terrain_level, 589824 / 19);
        EXPECT_GT(r.reference_accel, 0);
    }
    orvane_mesh_kart_rules untouched{};
    untouched.top_speed = 77;
    EXPECT_EQ(orvane_mesh_kart_rules_resolve(&p, 3, &stats, &untouched), 0);
    EXPECT_EQ(untouched.top_speed, 77);
    EXPECT_EQ(orvane_mesh_kart_rules_resolve_unchecked(&p, 3, &stats, &untouched), 0);
    EXPECT_EQ(orvane_mesh_kart_profile_valid(nullptr), 0);
    EXPECT_EQ(orvane_mesh_kart_rules_valid(nullptr), 0);
}

TEST(KartRules, ResolutionDetails) {
    orvane_mesh_kart_profile p = template_profile();
    const orvane_mesh_kart_stats zero = all_levels(0);
    // Mini-turbo ticks 3 from ticks 1 and 2.
    p.ranges[10] = {100 << 16, 100 << 16};
    p.ranges[13] = {120 << 16, 120 << 16};
    orvane_mesh_kart_rules r;
    ASSERT_EQ(orvane_mesh_kart_rules_resolve_unchecked(&p, 2, &zero, &r), 1);
    EXPECT_EQ(r.mini_turbo_boost_ticks[0], 100);
    EXPECT_EQ(r.mini_turbo_boost_ticks[1], 120);
    // The third value repeats the step between the first two: 120 + (120 - 100) = 140. With 100
    // and 40 that would give -20, and the result stays at 40 instead.
    EXPECT_EQ(r.mini_turbo_boost_ticks[2], 140);
    p.ranges[13] = {40 << 16, 40 << 16};
    ASSERT_EQ(orvane_mesh_kart_rules_resolve_unchecked(&p, 2, &zero, &r), 1);
    EXPECT_EQ(r.mini_turbo_boost_ticks[2], 40);

    // Top speed, its derived speeds and the angular rates.
    p = template_profile();
    p.ranges[19] = {20 << 16, 20 << 16};
    p.class_scale[0] = 0x8000;
    p.ranges[23] = {0x4000, 0x4000};
    ASSERT_EQ(orvane_mesh_kart_rules_resolve_unchecked(&p, 0, &zero, &r), 1);
    // 20.0 halved by the class scale 0x8000. The product in the next check, 655360 x 57049, needs
    // 64 bits; it comes to 570490.
    EXPECT_EQ(r.top_speed, 10 << 16);
    EXPECT_EQ(r.reference_speed, static_cast<int32_t>((10ull << 16) * 57049 / 65536));
    EXPECT_EQ(r.turn_rate, 155745);  // 0x4000 x 622980 / 65536

    // A class scale that lifts the fastest corner past 128 m/s makes the profile invalid.
    p = template_profile();
    p.ranges[19].maximum = 0x800000;
    p.class_scale[2] = 0x20000;
    EXPECT_EQ(orvane_mesh_kart_profile_valid(&p), 0);

    // Orderings of the drift tiers.
    p = template_profile();
    p.ranges[8].minimum = p.ranges[7].minimum;
    EXPECT_EQ(orvane_mesh_kart_profile_valid(&p), 0);

    // A snap distance beyond the far one passes the value checks but fails through the rules.
    p = template_profile();
    p.fixed[12] = 7000;
    p.fixed[13] = 6554;
    EXPECT_EQ(orvane_mesh_kart_profile_valid(&p), 0);

    p = template_profile();
    p.profile_tag = 0;
    EXPECT_EQ(orvane_mesh_kart_profile_valid(&p), 0);
    p = template_profile();
    // One unit over 19.0. A sum of levels is clamped, but a stored base level out of range is
    // refused.
    p.base_levels[3] = 0x130001;
    EXPECT_EQ(orvane_mesh_kart_profile_valid(&p), 0);
    p = template_profile();
    p.class_spare[1] = 0x7FFF;
    EXPECT_EQ(orvane_mesh_kart_profile_valid(&p), 0);
}

TEST(KartRules, BodyScaling) {
    const orvane_mesh_kart_profile p = template_profile();
    orvane_mesh_kart_rules r;
    const orvane_mesh_kart_stats mid = all_levels(0x90000);
    ASSERT_EQ(orvane_mesh_kart_rules_resolve(&p, 2, &mid, &r), 1);
    const orvane_mesh_kart_rules before = r;
    EXPECT_EQ(orvane_mesh_kart_rules_scale_body(&r, 0x10000), 1);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
    EXPECT_EQ(orvane_mesh_kart_rules_scale_body(&r, 0), 0);
    EXPECT_EQ(orvane_mesh_kart_rules_scale_body(nullptr, 0x10000), 0);
    EXPECT_EQ(orvane_mesh_kart_rules_scale_body(&r, 0x8000), 1);
    EXPECT_EQ(r.body_radius, 16384);
    EXPECT_EQ(r.body_height, 11469);  // 22938 / 2 rounded to nearest
    // Scales build on the current body, so the 0x1000 below asks for a radius of 16384 / 16 =
    // 1024.
    const orvane_mesh_kart_rules half = r;
    // Too small a radius, too large, and a scale so large the product would wrap: all refused.
    EXPECT_EQ(orvane_mesh_kart_rules_scale_body(&r, 0x1000), 0);
    EXPECT_EQ(orvane_mesh_kart_rules_scale_body(&r, 0x7FFFFFFF), 0);
    EXPECT_EQ(std::memcmp(&r, &half, sizeof r), 0);
}
