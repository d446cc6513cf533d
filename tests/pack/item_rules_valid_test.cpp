/*
 * Checks the validators for the mushroom, green shell, red shell and banana rule records on both
 * sides of their field limits. Apart from the null and all-zero records, a test starts from values
 * that pass, changes them and expects 1 for accepted or 0 for refused. Where many fields are
 * covered, the changes come from small tables of lambdas or member pointers. The banana also needs
 * checks across fields, because its throw velocity, gravity and release lock together describe an
 * arc.
 */
#include "pack/item_rules_valid.h"

#include <gtest/gtest.h>

namespace {

// The values are positional, so reordering the fields of one of these structs would shift them.
// Each baseline has to pass on its own, or the refusals below would prove nothing.
orvane_green_shell_rules green() { return {0x200, 8, 10, 3, 20, 60, 0x30000, 0x2000}; }
orvane_red_shell_rules red() { return {0x100, 6, 12, 32, 20, 60, 3, 4, 5, 16, 8, 30, 600, 40, 0x30000, 0x2000}; }
orvane_banana_rules banana() { return {0x30000, 30, 0x10000, 0x800, 10, 40, 60, 0x30000, 0x2000}; }

constexpr orvane_mushroom_rules kMushroom = {300, 40, 600, 128, 0x400000};

TEST(MushroomRulesValid, RangesOfTheMushroomRecord) {
    EXPECT_EQ(orvane_mushroom_rules_valid(nullptr), 0);
    const orvane_mushroom_rules zero{};
    EXPECT_EQ(orvane_mushroom_rules_valid(&zero), 0);
    orvane_mushroom_rules r = kMushroom;
    EXPECT_EQ(orvane_mushroom_rules_valid(&r), 1);
    // Zero is accepted here but not in golden_actor_ticks below, so the two tick fields cannot
    // share one check.
    r.single_actor_ticks = 0;
    EXPECT_EQ(orvane_mushroom_rules_valid(&r), 1);
    r = kMushroom;
    r.golden_actor_ticks = 0;
    EXPECT_EQ(orvane_mushroom_rules_valid(&r), 0);
    r = kMushroom;
    // The limit is inclusive: 0x7E00000, which is 2016 x 0x10000, passes and one unit more fails.
    r.max_speed_q16 = 0x7E00001;
    EXPECT_EQ(orvane_mushroom_rules_valid(&r), 0);
    r.max_speed_q16 = 0x7E00000;
    EXPECT_EQ(orvane_mushroom_rules_valid(&r), 1);
    r.max_speed_q16 = 0;
    EXPECT_EQ(orvane_mushroom_rules_valid(&r), 0);
    r = kMushroom;
    r.boost_ticks = 0;
    EXPECT_EQ(orvane_mushroom_rules_valid(&r), 0);
    r = kMushroom;
    r.acceleration_units = 0;
    EXPECT_EQ(orvane_mushroom_rules_valid(&r), 0);
    // Zero and a negative value are both tried, since a test for zero alone would let -1 through.
    r.acceleration_units = -1;
    EXPECT_EQ(orvane_mushroom_rules_valid(&r), 0);
}

TEST(ItemRulesValid, NullAndZeroRecordsAreInvalid) {
    EXPECT_EQ(orvane_green_shell_rules_valid(nullptr), 0);
    EXPECT_EQ(orvane_red_shell_rules_valid(nullptr), 0);
    EXPECT_EQ(orvane_banana_rules_valid(nullptr), 0);
    const orvane_green_shell_rules g{};
    const orvane_red_shell_rules r{};
    const orvane_banana_rules b{};
    EXPECT_EQ(orvane_green_shell_rules_valid(&g), 0);
    EXPECT_EQ(orvane_red_shell_rules_valid(&r), 0);
    EXPECT_EQ(orvane_banana_rules_valid(&b), 0);
}

TEST(ItemRulesValid, GreenShellRanges) {
    orvane_green_shell_rules g = green();
    EXPECT_EQ(orvane_green_shell_rules_valid(&g), 1);
    struct edit {
        void (*apply)(orvane_green_shell_rules&);
        int valid;
    };
    // int16_t(0x8000) is -32768, so the first case is a negative bonus. Limits are tried on
    // neighbouring values: max_speed 255 passes and 256 fails, wall_contact_budget 7 passes and 8
    // fails. Zero is fine for the launch bonus but not for the speed, the wall budget, the release
    // lock or the destruction gravity.
    const edit cases[] = {
        {[](orvane_green_shell_rules& r) { r.launch_speed_bonus = int16_t(0x8000); }, 0},
        {[](orvane_green_shell_rules& r) { r.launch_speed_bonus = 0; }, 1},
        {[](orvane_green_shell_rules& r) { r.launch_speed_bonus = 32767; }, 1},
        {[](orvane_green_shell_rules& r) { r.max_speed = 0; }, 0},
        {[](orvane_green_shell_rules& r) { r.max_speed = 256; }, 0},
        {[](orvane_green_shell_rules& r) { r.max_speed = 255; }, 1},
        {[](orvane_green_shell_rules& r) { r.collision_grace_ticks = 65535; }, 1},
        {[](orvane_green_shell_rules& r) { r.wall_contact_budget = 8; }, 0},
        {[](orvane_green_shell_rules& r) { r.wall_contact_budget = 0; }, 0},
        {[](orvane_green_shell_rules& r) { r.wall_contact_budget = 7; }, 1},
        {[](orvane_green_shell_rules& r) { r.release_lock_ticks = 0; }, 0},
        {[](orvane_green_shell_rules& r) { r.cpu_hold_ticks = -1; }, 0},
        {[](orvane_green_shell_rules& r) { r.destruction_velocity_q16 = 0x1000000; }, 0},
        {[](orvane_green_shell_rules& r) { r.destruction_gravity_q16 = 0; }, 0},
        {[](orvane_green_shell_rules& r) { r.destruction_gravity_q16 = 0xFFFFFF; }, 1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Start again from the baseline, or an earlier refused edit would make the later cases
        // fail too.
        g = green();
        cases[i].apply(g);
        EXPECT_EQ(orvane_green_shell_rules_valid(&g), cases[i].valid) << "case " << i;
    }
}

TEST(ItemRulesValid, RedShellRangesAndTrapOrder) {
    orvane_red_shell_rules r = red();
    EXPECT_EQ(orvane_red_shell_rules_valid(&r), 1);
    // A trap may not arm before the release lock ends: 19 against 20 fails, while 20 against 20
    // passes.
    r.release_lock_ticks = 20;
    r.trap_arm_ticks = 19;
    EXPECT_EQ(orvane_red_shell_rules_valid(&r), 0);
    r.trap_arm_ticks = 20;
    EXPECT_EQ(orvane_red_shell_rules_valid(&r), 1);

    // Each field just outside its range; the trap arm stays above any release lock tried.
    uint32_t orvane_red_shell_rules::*const fields[] = {
        &orvane_red_shell_rules::launch_speed_bonus, &orvane_red_shell_rules::max_launch_speed,
        &orvane_red_shell_rules::collision_grace_ticks, &orvane_red_shell_rules::route_budget,
        &orvane_red_shell_rules::release_lock_ticks, &orvane_red_shell_rules::cpu_hold_ticks,
        &orvane_red_shell_rules::flight_speed_50, &orvane_red_shell_rules::flight_speed_100,
        &orvane_red_shell_rules::flight_speed_150, &orvane_red_shell_rules::acceleration,
        &orvane_red_shell_rules::deceleration, &orvane_red_shell_rules::trap_arm_ticks,
        &orvane_red_shell_rules::trap_lifetime_ticks, &orvane_red_shell_rules::trap_lock_ticks,
        &orvane_red_shell_rules::destruction_velocity_q16, &orvane_red_shell_rules::destruction_gravity_q16};
    // Entries pair with fields by index, so both arrays must keep the same order and length; the
    // loop takes its bound from fields alone.
    const uint32_t above[] = {32768, 256, 65536, 256, 32768, 32768, 256, 256,
                              256, 256, 256, 32768, 32768, 32768, 0x1000000, 0x1000000};
    for (size_t i = 0; i < std::size(fields); ++i) {
        r = red();
        r.*fields[i] = above[i];
        EXPECT_EQ(orvane_red_shell_rules_valid(&r), 0) << "field " << i << " above";
        // Index 0 is launch_speed_bonus and 2 is collision_grace_ticks; these numbers must follow
        // any reordering of fields.
        if (i == 0 || i == 2) continue;  // these accept 0
        r = red();
        r.*fields[i] = 0;
        EXPECT_EQ(orvane_red_shell_rules_valid(&r), 0) << "field " << i << " zero";
    }
}

TEST(ItemRulesValid, BananaThrowArc) {
    orvane_banana_rules b = banana();
    // V = 0x10000, G = 0x800, R = 40: n = 33, peak in range, still airborne at the lock's end.
    EXPECT_EQ(orvane_banana_rules_valid(&b), 1);
    // The fall over L ticks is G x L x (L - 1) / 2. At L = 40 that is 2048 x 780 = 1597440, below
    // 65536 x 40 + 65536 = 2686976; at L = 200 it is 40755200 against 13172736.
    b.release_lock_ticks = 200;  // lands before the lock ends
    EXPECT_EQ(orvane_banana_rules_valid(&b), 0);

    b = banana();
    b.throw_velocity_q16 = 0x30000;
    b.throw_gravity_q16 = 0x4000;
    b.release_lock_ticks = 30;  // m = 13; 0x4000 x 435 is not below 0x30000 x 30 + 0x10000
    EXPECT_EQ(orvane_banana_rules_valid(&b), 0);

    // Landing test at its boundary: with L = 2 the fall is G, which must stay below 2 V + 0x10000.
    b = banana();
    // With V = 1 the bound is 2 + 65536 = 65538, so G = 65537 passes and 65538, being equal,
    // fails.
    b.throw_velocity_q16 = 1;
    b.release_lock_ticks = 2;
    b.throw_gravity_q16 = 65537;
    EXPECT_EQ(orvane_banana_rules_valid(&b), 1);
    b.throw_gravity_q16 = 65538;
    EXPECT_EQ(orvane_banana_rules_valid(&b), 0);

    // Peak test alone: a fast, light throw held long rises past 32 bits.
    b = banana();
    b.throw_velocity_q16 = 0xFFFFFF;
    b.throw_gravity_q16 = 1;
    // The landing test cannot refuse this throw: the fall is 32767 x 32766 / 2 = 536821761, while
    // V x L is about 549 billion.
    b.release_lock_ticks = 32767;
    EXPECT_EQ(orvane_banana_rules_valid(&b), 0);
    b.release_lock_ticks = 100;  // peak 0xFFFFFF x 100 - 4950 + 0x10000 stays in range
    EXPECT_EQ(orvane_banana_rules_valid(&b), 1);
}

TEST(ItemRulesValid, BananaRanges) {
    uint32_t orvane_banana_rules::*const fields[] = {
        &orvane_banana_rules::throw_speed_q16, &orvane_banana_rules::cpu_flight_ticks,
        &orvane_banana_rules::throw_velocity_q16, &orvane_banana_rules::throw_gravity_q16,
        &orvane_banana_rules::collision_grace_ticks, &orvane_banana_rules::release_lock_ticks,
        &orvane_banana_rules::cpu_hold_ticks, &orvane_banana_rules::destruction_velocity_q16,
        &orvane_banana_rules::destruction_gravity_q16};
    const uint32_t above[] = {0x1000000, 32768, 0x1000000, 0x1000000, 65536, 32768, 32768, 0x1000000, 0x1000000};
    for (size_t i = 0; i < std::size(fields); ++i) {
        orvane_banana_rules b = banana();
        b.*fields[i] = above[i];
        EXPECT_EQ(orvane_banana_rules_valid(&b), 0) << "field " << i << " above";
        // Index 4 is collision_grace_ticks, the one field in this list that may be 0.
        if (i == 4) {
            b = banana();
            b.*fields[i] = 0;  // no collision grace is allowed
            EXPECT_EQ(orvane_banana_rules_valid(&b), 1);
            continue;
        }
        b = banana();
        b.*fields[i] = 0;
        EXPECT_EQ(orvane_banana_rules_valid(&b), 0) << "field " << i << " zero";
    }
}

}  // namespace
