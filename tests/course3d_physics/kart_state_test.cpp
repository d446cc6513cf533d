/*
 * Checks the kart state and the functions that work on it without a mesh, from its initial values
 * and validity rules to countdown charge, boosts, slipstream, steering and effects. Most tests
 * take the rules from template_kart_rules, build a resting kart with fresh, change one thing and
 * compare the answer with an exact fixed-point integer, so even a change of rounding fails.
 * Functions that give a status answer bad input with 1, while the yes/no tests answer it with 0,
 * except that null effects count as valid. Some tests carry one state through several steps, so
 * the order of those steps matters.
 */
#include "course3d_physics/kart_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "support/kart_test_rules.h"

namespace {

// 1.0 in Q16, the scale of positions (metres) and speeds (m/s).
constexpr int32_t M = 0x10000;
// 1.0 in Q30, the scale of the direction vectors; a unit vector along an axis has exactly this
// component.
constexpr int32_t U = 0x40000000;

// A resting kart at (3, -2, 0.5) m. Its heading is one raw unit long, and init still has to scale
// it to a full unit vector along x, which the travel direction test relies on.
orvane_mesh_kart_state fresh(const orvane_mesh_kart_rules& rules) {
    const int32_t p[3] = {3 * M, -2 * M, M / 2}, h[3] = {1, 0, 0};
    orvane_mesh_kart_state s;
    // EXPECT rather than ASSERT, because a GoogleTest ASSERT returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_EQ(orvane_mesh_kart_init(&s, &rules, p, h), 0);
    return s;
}

}  // namespace

// Init has to accept the extreme positions, fill a state that passes validation, and on a refusal
// return 1 without writing to the output.
TEST(KartState, InitGivesAValidStateAndRefusesBadArguments) {
    const orvane_mesh_kart_rules rules = template_kart_rules();
    // Checked first because init refuses invalid rules, and every later failure would then point
    // at the wrong cause.
    ASSERT_EQ(orvane_mesh_kart_rules_valid(&rules), 1);
    // Other tests count on 24 m/s: the half-speed limit of the slipstream and the 256 m/s limit of
    // the effects are worked out from it.
    ASSERT_EQ(rules.top_speed, 24 * M);

    // 0x10000000 is 4096 m in Q16, the last accepted coordinate on either side; the bounds are
    // inclusive.
    const int32_t pos[3] = {0x10000000, -0x10000000, 5};
    const int32_t climb[3] = {3 * M, 0, 3 * M};  // a heading with a vertical component keeps it
    orvane_mesh_kart_state s;
    // Fills the state with junk so that a field init forgets to write keeps 0xA5 bytes instead of
    // passing as a zero.
    std::memset(&s, 0xA5, sizeof s);
    ASSERT_EQ(orvane_mesh_kart_init(&s, &rules, pos, climb), 0);
    EXPECT_EQ(orvane_mesh_kart_state_valid(&s), 1);
    EXPECT_EQ(s.position.x, 0x10000000);
    EXPECT_EQ(s.position.y, -0x10000000);
    // The heading (3, 0, 3) has length 3 times the square root of 2, so each component becomes
    // 2^30 / 1.41421356 = 759250125.
    EXPECT_EQ(s.forward.x, 759250125);
    EXPECT_EQ(s.forward.z, 759250125);
    EXPECT_EQ(s.forward.y, 0);
    // Up is vertical although the heading climbs by 45 degrees, so a fresh state does not promise
    // that forward and up are perpendicular.
    EXPECT_EQ(s.up.z, U);
    // The three floor fields start at -1, not 0, so a zero-filled state is not the same as an
    // initialised one.
    EXPECT_EQ(s.floor_triangle, -1);
    EXPECT_EQ(s.floor_surface, -1);
    EXPECT_EQ(s.floor_respawn, -1);
    // 49152 is 0.75 in Q16.
    EXPECT_EQ(s.grip, 49152u);
    EXPECT_EQ(s.speed, 0);
    EXPECT_EQ(s.air_ticks, 0u);

    orvane_mesh_kart_rules bad = rules;
    bad.top_speed = 0;
    // One raw unit past the 4096 m edge is enough for a refusal.
    const int32_t outside[3] = {0x10000001, 0, 0}, zero[3] = {0, 0, 0}, ahead[3] = {M, 0, 0};
    const struct {
        const char* name;
        const orvane_mesh_kart_rules* rules;
        const int32_t* position;
        const int32_t* heading;
    } refused[] = {
        {"invalid rules", &bad, pos, ahead},
        {"null rules", nullptr, pos, ahead},
        {"position outside", &rules, outside, ahead},
        {"zero heading", &rules, pos, zero},
        {"null position", &rules, nullptr, ahead},
        {"null heading", &rules, pos, nullptr},
    };
    // Each row has one bad argument and the rest good, so a refusal can only come from that
    // argument.
    for (const auto& c : refused) {
        orvane_mesh_kart_state before;
        std::memset(&before, 0x5A, sizeof before);
        orvane_mesh_kart_state out = before;
        // The output holds a known byte pattern beforehand, and comparing all its bytes shows that
        // a refused init leaves no half-written state behind.
        EXPECT_EQ(orvane_mesh_kart_init(&out, c.rules, c.position, c.heading), 1) << c.name;
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0) << c.name << ": output touched";
    }
    EXPECT_EQ(orvane_mesh_kart_init(nullptr, &rules, pos, ahead), 1);
}

// Each row makes one edit to a fresh state and gives the expected verdict. Where a limit is tested
// from outside, the value is mostly one raw unit past it, such as 0x1000001 for a velocity limit
// of 256 m/s.
TEST(KartState, ValidationOfEachRule) {
    const orvane_mesh_kart_rules rules = template_kart_rules();
    using edit = std::function<void(orvane_mesh_kart_state&)>;
    // The exact bounds of a unit vector's squared length: 2^60 + 2^50 is (2^30)^2 + (2^25)^2;
    // 2^60 - 2^50 itself (and one below it) is no sum of three squares, so the lower side uses
    // the nearest sums that are.
    const struct {
        const char* name;
        edit change;
        int valid;
    } cases[] = {
        {"fresh", [](orvane_mesh_kart_state&) {}, 1},
        {"squared length 2^60 + 2^50", [](orvane_mesh_kart_state& s) { s.forward = {U, 0x2000000, 0}; }, 1},
        {"squared length 2^60 + 2^50 + 1", [](orvane_mesh_kart_state& s) { s.forward = {U, 0x2000000, 1}; }, 0},
        {"squared length 2^60 - 2^50 + 1",
         [](orvane_mesh_kart_state& s) { s.forward = {1073217406, 57174, 29829}; }, 1},
        {"squared length 2^60 - 2^50 - 2",
         [](orvane_mesh_kart_state& s) { s.forward = {1073217399, 133810, 35757}; }, 0},
        {"component above 1.0", [](orvane_mesh_kart_state& s) { s.up = {0, 0, U + 1}; }, 0},
        {"zero up", [](orvane_mesh_kart_state& s) { s.up = {0, 0, 0}; }, 0},
        {"position at the domain edge", [](orvane_mesh_kart_state& s) { s.position.z = -0x10000000; }, 1},
        {"position past it", [](orvane_mesh_kart_state& s) { s.position.z = 0x10000001; }, 0},
        {"velocity past 256 m/s", [](orvane_mesh_kart_state& s) { s.velocity.y = 0x1000001; }, 0},
        {"steering past full", [](orvane_mesh_kart_state& s) { s.steering = -0x10001; }, 0},
        {"slip angle past a quarter", [](orvane_mesh_kart_state& s) { s.slip_angle = 0x4001; }, 0},
        {"drift charge 8193", [](orvane_mesh_kart_state& s) { s.drift_charge = 8193; }, 0},
        {"mini-turbo tier 3 8193", [](orvane_mesh_kart_state& s) { s.mini_turbo_ticks[2] = 8193; }, 0},
        {"air ticks unchecked", [](orvane_mesh_kart_state& s) { s.air_ticks = 0xFFFFFFFFu; }, 1},
        {"previous buttons 16", [](orvane_mesh_kart_state& s) { s.previous_buttons = 16; }, 0},
        {"drift direction 2", [](orvane_mesh_kart_state& s) { s.drift_direction = 2; }, 0},
        {"hop steer 30.0", [](orvane_mesh_kart_state& s) { s.hop_steer = -0x1E0000; }, 1},
        {"slide 82", [](orvane_mesh_kart_state& s) { s.slide_ticks = 82; }, 0},
        {"burnout 61", [](orvane_mesh_kart_state& s) { s.burnout_ticks = 61; }, 0},
        {"push past 64 m/s", [](orvane_mesh_kart_state& s) { s.pending_push.x = 0x400001; }, 0},
        {"wall cooldown 35", [](orvane_mesh_kart_state& s) { s.wall_hit_ticks = 35; }, 0},
        {"draft boost 136", [](orvane_mesh_kart_state& s) { s.draft_boost_ticks = 136; }, 0},
        {"trick direction -3", [](orvane_mesh_kart_state& s) { s.trick_direction = -3; }, 0},
        {"path up not unit", [](orvane_mesh_kart_state& s) { s.path_up = {0, 0, U / 2}; }, 0},
        {"path up unit", [](orvane_mesh_kart_state& s) { s.path_up = {0, -U, 0}; }, 1},
        {"spin ticks past the total",
         [](orvane_mesh_kart_state& s) {
             // Eleven ticks of a ten-tick spin: both values are small, so only the comparison
             // between the two fields can refuse this.
             s.spin_total = 10;
             s.spin_ticks = 11;
         },
         0},
        {"spin total 51", [](orvane_mesh_kart_state& s) { s.spin_total = s.spin_ticks = 51; }, 0},
        {"glide segment without a direction", [](orvane_mesh_kart_state& s) { s.glide_segment = 1; }, 0},
        {"glide segment whole",
         [](orvane_mesh_kart_state& s) {
             // Once the segment is set, its direction and up must be unit vectors; the row before
             // sets the segment alone and is refused.
             s.glide_segment = 1;
             s.glide_direction = {U, 0, 0};
             s.glide_up = {0, 0, U};
         },
         1},
        {"glide segment with a negative radius",
         [](orvane_mesh_kart_state& s) {
             // The same whole segment as in the accepted row, so the negative radius is the only
             // reason for the refusal.
             s.glide_segment = 1;
             s.glide_direction = {U, 0, 0};
             s.glide_up = {0, 0, U};
             s.glide_radius = -1;
         },
         0},
        {"gliding without a heading", [](orvane_mesh_kart_state& s) { s.path_mode = 2; }, 0},
        {"path mode 3", [](orvane_mesh_kart_state& s) { s.path_mode = 3; }, 0},
        {"not flying, any cannon start", [](orvane_mesh_kart_state& s) { s.cannon_start = {INT32_MIN, 0, 0}; }, 1},
        {"cannon tick at its length",
         [](orvane_mesh_kart_state& s) {
             // The tick counts from 0 up to one less than the length, so 5 of 5 is already past
             // the end and 4 of 5 is the last valid one.
             s.cannon_ticks = 5;
             s.cannon_tick = 5;
         },
         0},
        {"cannon tick within",
         [](orvane_mesh_kart_state& s) {
             s.cannon_ticks = 5;
             s.cannon_tick = 4;
         },
         1},
        {"flying from outside the domain",
         [](orvane_mesh_kart_state& s) {
             // The start point is checked only while cannon_ticks is not zero. The earlier row
             // with INT32_MIN passes because its kart is not flying.
             s.cannon_ticks = 5;
             s.cannon_start.y = 0x10000001;
         },
         0},
        {"surface up half", [](orvane_mesh_kart_state& s) { s.surface_up = {U / 2, 0, 0}; }, 0},
    };
    for (const auto& c : cases) {
        // A new state for each row keeps one row's edit from spoiling the next.
        orvane_mesh_kart_state s = fresh(rules);
        c.change(s);
        EXPECT_EQ(orvane_mesh_kart_state_valid(&s), c.valid) << c.name;
    }
    EXPECT_EQ(orvane_mesh_kart_state_valid(nullptr), 0);
}

// The three calls work on one state and show the precedence: surface_up wins over path_up, and
// path_up over the default of +z. A zero vector means not set.
TEST(KartState, UpVectorChoice) {
    const orvane_mesh_kart_rules rules = template_kart_rules();
    orvane_mesh_kart_state s = fresh(rules);
    orvane_fixed_3d_vec up{};
    orvane_mesh_kart_gravity_up(&s, &up);
    EXPECT_EQ(up.z, U);
    s.path_up = {0, U, 0};
    orvane_mesh_kart_gravity_up(&s, &up);
    EXPECT_EQ(up.y, U);
    s.surface_up = {U, 0, 0};
    orvane_mesh_kart_gravity_up(&s, &up);
    EXPECT_EQ(up.x, U);
    // path_up still points along y here, so a zero y shows that the surface vector replaces it and
    // the two are not blended.
    EXPECT_EQ(up.y, 0);
}

// Covers the whole start sequence: charging while accelerate is held, losing charge on release,
// turning the charge into a boost or a burnout at go, and timing the press for a wanted tier.
TEST(KartState, CountdownRocketTiersAndGo) {
    // Holding accelerate from a zero charge: the tier after n held ticks.
    const struct {
        uint32_t ticks;
        uint32_t tier;
    } held[] = {{90, 0}, {91, 1}, {115, 4}, {116, 5}, {120, 5}, {121, 6}};
    for (const auto& c : held) {
        // A zero-filled state has no valid up vector, yet the countdown and go functions work on
        // it; they depend only on the charge and not on a valid state.
        orvane_mesh_kart_state s{};
        uint32_t charge = 0;
        // The charge does not grow at a fixed rate: reaching 55379 in 91 ticks takes over 608 a
        // tick, but at that rate tier 6 (62260) would come well before tick 121.
        for (uint32_t n = 0; n < c.ticks; ++n) charge = orvane_mesh_kart_countdown(&s, 1);
        EXPECT_EQ(charge, s.rocket_charge);
        EXPECT_EQ(orvane_mesh_kart_rocket_tier(charge), c.tier) << c.ticks << " ticks";
    }
    EXPECT_EQ(orvane_mesh_kart_rocket_hold_ticks(1), 91u);
    EXPECT_EQ(orvane_mesh_kart_rocket_hold_ticks(5), 116u);
    EXPECT_EQ(orvane_mesh_kart_rocket_hold_ticks(6), 121u);
    // 0 stands for a tier that no hold can reach, so callers must not read it as "press now".
    EXPECT_EQ(orvane_mesh_kart_rocket_hold_ticks(7), 0u);

    // Releasing at full charge drops below tier 1 within 5 ticks.
    orvane_mesh_kart_state s{};
    s.rocket_charge = 0x10000;
    EXPECT_EQ(orvane_mesh_kart_countdown(&s, 1), 0x10000u);  // held at full, clamped
    // Four released ticks take a full charge down to tier 1 and the fifth takes it below, which
    // pins the rate of loss from both sides.
    for (int n = 0; n < 4; ++n) orvane_mesh_kart_countdown(&s, 0);
    EXPECT_EQ(orvane_mesh_kart_rocket_tier(s.rocket_charge), 1u);
    orvane_mesh_kart_countdown(&s, 2);  // brake alone is a release
    EXPECT_EQ(orvane_mesh_kart_rocket_tier(s.rocket_charge), 0u);

    // 55378 and 55379 lie on either side of the start of tier 1, and 62259 and 62260 of tier 6.
    // Tier 6 is an overcharge: it gives 60 ticks of burnout and no boost. A charge far above full
    // counts as tier 0 and is not clamped to tier 6.
    const struct {
        uint32_t charge;
        uint32_t tier;
        uint16_t boost;
        uint8_t burnout;
    } go[] = {
        {0, 0, 0, 0},
        {55378, 0, 0, 0},
        {55379, 1, 10, 0},
        {57345, 2, 20, 0},
        {58983, 3, 30, 0},
        {60294, 4, 45, 0},
        {61277, 5, 70, 0},
        {62259, 5, 70, 0},
        {62260, 6, 0, 60},
        {0x10000, 6, 0, 60},
        {0x80000000u, 0, 0, 0},
    };
    for (const auto& c : go) {
        EXPECT_EQ(orvane_mesh_kart_rocket_tier(c.charge), c.tier) << c.charge;
        orvane_mesh_kart_state k{};
        k.rocket_charge = c.charge;
        orvane_mesh_kart_go(&k);
        EXPECT_EQ(k.go_boost_ticks, c.boost) << c.charge;
        EXPECT_EQ(k.burnout_ticks, c.burnout) << c.charge;
        // Go uses up the charge, whatever its tier, so a second call cannot grant the boost again.
        EXPECT_EQ(k.rocket_charge, 0u);
    }

    // Tier 1 needs 91 held ticks, so the press starts with 91 left and not with 92; with 0 left
    // there is nothing to press for.
    const struct {
        uint32_t ticks_left, tier;
        int press;
    } buttons[] = {{0, 1, 0}, {91, 1, 1}, {92, 1, 0}, {1, 1, 1}, {121, 6, 1}, {1, 7, 0}};
    for (const auto& c : buttons)
        EXPECT_EQ(orvane_mesh_kart_rocket_buttons(c.ticks_left, c.tier), c.press) << c.ticks_left << " " << c.tier;
    // The press is the hold of the tier against the ticks left, for every tier and countdown.
    for (uint32_t tier = 0; tier < 10; ++tier)
        for (uint32_t left = 0; left < 400; ++left) {
            const uint32_t hold = orvane_mesh_kart_rocket_hold_ticks(tier);
            // The test for left is needed because a hold of 91 is also >= 0 and would press after
            // the countdown has ended.
            const int press = left != 0 && hold != 0 && hold >= left ? 1 : 0;
            ASSERT_EQ(orvane_mesh_kart_rocket_buttons(left, tier), press) << left << " " << tier;
        }
}

// Any one of eight timers with a single tick left counts as boosting.
TEST(KartState, BoostTest) {
    const orvane_mesh_kart_rules rules = template_kart_rules();
    const orvane_mesh_kart_state base = fresh(rules);
    EXPECT_EQ(orvane_mesh_kart_boosting(&base), 0);
    using edit = std::function<void(orvane_mesh_kart_state&)>;
    const edit boosts[] = {
        [](orvane_mesh_kart_state& s) { s.dash_ticks = 1; },
        [](orvane_mesh_kart_state& s) { s.go_boost_ticks = 1; },
        [](orvane_mesh_kart_state& s) { s.draft_boost_ticks = 1; },
        [](orvane_mesh_kart_state& s) { s.trick_boost_ticks = 1; },
        [](orvane_mesh_kart_state& s) { s.recovery_boost_ticks = 1; },
        [](orvane_mesh_kart_state& s) { s.mini_turbo_ticks[0] = 1; },
        [](orvane_mesh_kart_state& s) { s.mini_turbo_ticks[1] = 1; },
        [](orvane_mesh_kart_state& s) { s.mini_turbo_ticks[2] = 1; },
    };
    // Each timer is set alone on a copy of the resting state, so a timer dropped from the test
    // cannot hide behind another.
    for (const auto& b : boosts) {
        orvane_mesh_kart_state s = base;
        b(s);
        EXPECT_EQ(orvane_mesh_kart_boosting(&s), 1);
    }
    orvane_mesh_kart_state s = base;
    // Neither a burnout nor a draft charge is a boost; draft_charge must not be confused with
    // draft_boost_ticks, which is one.
    s.burnout_ticks = 60;
    s.draft_charge = 90;
    EXPECT_EQ(orvane_mesh_kart_boosting(&s), 0);
}

// A follower drafts when its centre lies in box k behind the leader, both karts are fast enough,
// and both states and rules are valid.
TEST(KartState, SlipstreamBox) {
    const orvane_mesh_kart_rules rules = template_kart_rules();  // body radius 0.5 m, top 24 m/s
    orvane_mesh_kart_state leader = fresh(rules);
    leader.position = {0, 0, 0};
    leader.speed = 20 * M;
    orvane_mesh_kart_state follower = leader;
    // The leader faces +x, so behind it is -x.
    follower.position = {-51735, 0, 0};  // directly behind, 0.79 m: the centre of box 0

    orvane_mesh_kart_rules tiny = rules;
    // 3277 is 0.05 m, and the large radius of 0x80000 is 8 m. The follower stays at the box centre
    // for both, so the distance of the boxes does not depend on the body radius.
    tiny.body_radius = 3277;
    orvane_mesh_kart_rules large = rules;
    large.body_radius = 0x80000;
    const orvane_mesh_kart_rules* radii[] = {&tiny, &rules, &large};
    for (const orvane_mesh_kart_rules* r : radii)
        EXPECT_EQ(orvane_mesh_kart_drafting(&follower, r, &leader, r, 0), 1) << r->body_radius;

    // Box k: centre 41388 k + 51735 behind; half size = follower radius + g_k + 13796, with
    // g_0 = 32768 and each step 1.2 times larger (g_4 = 67945) (saturating Q16 product).
    const struct {
        const char* name;
        int32_t x, y, z;
        uint32_t k;
        int inside;
    } boxes[] = {
        {"box 0 rear edge", -51735 - 79331, 0, 0, 0, 1},
        {"box 0 past the rear edge", -51735 - 79332, 0, 0, 0, 0},
        {"box 0 side edge", -51735, 79331, 0, 0, 1},
        {"box 0 past the side edge", -51735, 0, -79332, 0, 0},
        {"box 4 centre", -(41388 * 4 + 51735), 0, 0, 4, 1},
        {"box 4 side edge", -(41388 * 4 + 51735), 32768 + 67945 + 13796 - 1, 0, 4, 1},
        {"box 4 past it", -(41388 * 4 + 51735), 32768 + 67945 + 13796, 0, 4, 0},
        {"box 5", -51735, 0, 0, 5, 0},
        {"ahead of the leader", 51735, 0, 0, 0, 0},
    };
    // Box 0 has half size 32768 + 32768 + 13796 = 79332, and the comparison is strict: 79331 from
    // the centre is inside, 79332 outside. The kart ahead of the leader is 2 x 51735 = 103470 from
    // that centre, so it is outside too.
    for (const auto& c : boxes) {
        orvane_mesh_kart_state a = follower;
        a.position = {c.x, c.y, c.z};
        EXPECT_EQ(orvane_mesh_kart_drafting(&a, &rules, &leader, &rules, c.k), c.inside) << c.name;
    }

    // Speed: each kart must go faster than half its top speed.
    orvane_mesh_kart_state slow = leader;
    slow.speed = 12 * M;  // exactly half: 0x8000
    EXPECT_EQ(orvane_mesh_kart_drafting(&follower, &rules, &slow, &rules, 0), 0);
    // Dividing by 24 m/s in Q16 is dividing the raw speed by 24: (786432 + 23) / 24 truncates to
    // 32768, still exactly half, and 24 extra units give 32769, the first value above it.
    slow.speed = 12 * M + 23;
    EXPECT_EQ(orvane_mesh_kart_drafting(&follower, &rules, &slow, &rules, 0), 0);  // 0x8000 after truncation
    slow.speed = 12 * M + 24;
    EXPECT_EQ(orvane_mesh_kart_drafting(&follower, &rules, &slow, &rules, 0), 1);
    orvane_mesh_kart_state reversing = follower;
    // The speed is compared with its sign, so reversing at 20 m/s does not count as fast.
    reversing.speed = -20 * M;
    EXPECT_EQ(orvane_mesh_kart_drafting(&reversing, &rules, &leader, &rules, 0), 0);

    orvane_mesh_kart_state flying = leader;
    flying.cannon_ticks = 10;
    EXPECT_EQ(orvane_mesh_kart_drafting(&follower, &rules, &flying, &rules, 0), 0);
    // A kart cannot draft itself. This needs a rule of its own: the leader's centre is only 51735
    // from the centre of box 0, less than the half size of 79332, so the box test would accept it.
    EXPECT_EQ(orvane_mesh_kart_drafting(&leader, &rules, &leader, &rules, 0), 0);
    orvane_mesh_kart_state broken = leader;
    broken.up = {0, 0, 0};
    EXPECT_EQ(orvane_mesh_kart_drafting(&follower, &rules, &broken, &rules, 0), 0);
    orvane_mesh_kart_rules bad = rules;
    bad.top_speed = 0;
    EXPECT_EQ(orvane_mesh_kart_drafting(&follower, &bad, &leader, &rules, 0), 0);
    EXPECT_EQ(orvane_mesh_kart_drafting(nullptr, &rules, &leader, &rules, 0), 0);
}

// The travel direction is the heading turned by the slip angle, where 0x4000 is a quarter turn and
// positive is to the right. The projected speed is the velocity's dot product with that direction.
TEST(KartState, TravelDirectionAndProjectedSpeed) {
    const orvane_mesh_kart_rules rules = template_kart_rules();
    orvane_mesh_kart_state s = fresh(rules);
    // The directions here have no vertical part, so the 7 m/s along z must not show up in any
    // expected speed.
    s.velocity = {3 * M, -5 * M, 7 * M};
    const struct {
        int32_t slip;
        orvane_fixed_3d_vec direction;
        int32_t speed;
    } cases[] = {
        {0, {U, 0, 0}, 3 * M},
        {0x4000, {0, -U, 0}, 5 * M},  // slid a quarter turn to the right
        {-0x4000, {0, U, 0}, -5 * M},
        {0x2000, {759354588, -759145648, 0}, 370714},  // the angle's own sine and cosine
    };
    // For 0x2000 the speed is (3 x 759354588 + 5 x 759145648) / 2^14 = 370714 after truncation,
    // about 5.66 m/s. At -0x4000 the kart moves against the direction, so the result is negative.
    for (const auto& c : cases) {
        s.slip_angle = c.slip;
        orvane_fixed_3d_vec d{};
        ASSERT_EQ(orvane_mesh_kart_travel_direction(&s, &d), 0) << c.slip;
        EXPECT_EQ(d.x, c.direction.x) << c.slip;
        EXPECT_EQ(d.y, c.direction.y) << c.slip;
        EXPECT_EQ(d.z, c.direction.z) << c.slip;
        int32_t v = 0;
        ASSERT_EQ(orvane_mesh_kart_project_travel_speed(&s, &v), 0);
        EXPECT_EQ(v, c.speed) << c.slip;
    }

    orvane_fixed_3d_vec d{};
    int32_t v = 0;
    s.slip_angle = 0x4001;
    EXPECT_EQ(orvane_mesh_kart_travel_direction(&s, &d), 1);
    EXPECT_EQ(orvane_mesh_kart_project_travel_speed(&s, &v), 1);
    s.slip_angle = 0;
    // One raw unit over 256 m/s on z is refused, although z adds nothing to the projection here.
    s.velocity.z = 0x1000001;
    EXPECT_EQ(orvane_mesh_kart_project_travel_speed(&s, &v), 1);
    // Puts the velocity back in range so that the half-length forward vector is the only fault
    // left.
    s.velocity.z = 0;
    s.forward = {U / 2, 0, 0};
    EXPECT_EQ(orvane_mesh_kart_travel_direction(&s, &d), 1);
    EXPECT_EQ(orvane_mesh_kart_travel_direction(nullptr, &d), 1);
    EXPECT_EQ(orvane_mesh_kart_project_travel_speed(&s, nullptr), 1);
}

// The rate is linear up to x = 0.5, where it reaches 11216, then ramps to the maximum of 15409 at
// x = 7, and takes the sign of the speed.
TEST(KartState, TurnRateAndRadius) {
    const orvane_mesh_kart_rules rules = template_kart_rules();  // maximum turn rate 15409
    ASSERT_EQ(rules.turn_rate, 15409);
    const struct {
        int32_t speed;
        int32_t rate;
    } cases[] = {
        {0, 0},
        {102945, 11215},  // x = 0x7FFF: the linear part
        {-102945, -11215},
        {102946, 11216},    // x = 0x8000: the ramp starts at 11216
        {720622, 12109},    // x = 3.5: square ramp, f = 13959
        {-720622, -13151},  // reverse: straight ramp, f = 30247
        {1441295, 15409},   // x = 0x70000: past the ramp
        {13177092, 15409},
        {INT32_MIN, -15409},
    };
    // At x = 3.5 the straight ramp is 3 / 6.5 = 30247 in Q16, so reverse gives 11216 + 4193 x
    // 30247 / 65536 = 13151. Forward squares the fraction to 13959 and gives 12109. INT32_MIN has
    // no positive int32_t counterpart, so its magnitude needs a wider type.
    for (const auto& c : cases) EXPECT_EQ(orvane_mesh_kart_turn_rate(&rules, c.speed), c.rate) << c.speed;
    EXPECT_EQ(orvane_mesh_kart_min_turn_radius(&rules), 95735);
    // Null rules are accepted here and give the same radius as the template rules.
    EXPECT_EQ(orvane_mesh_kart_min_turn_radius(nullptr), 95735);
}

// Effects are checked together with the rules, since the top speed after all scales has to stay
// within 256 m/s.
TEST(KartState, EffectsValidity) {
    const orvane_mesh_kart_rules rules = template_kart_rules();
    // Scales at 1.0 and everything else zero; each row edits a copy of it.
    const orvane_mesh_kart_effects neutral{0x10000, 0x10000, 0, 0x10000, 0, 0, 0, 0, 0, 0};
    using edit = std::function<void(orvane_mesh_kart_effects&)>;
    const struct {
        const char* name;
        edit change;
        int valid;
    } cases[] = {
        {"neutral", [](orvane_mesh_kart_effects&) {}, 1},
        {"slowest speed", [](orvane_mesh_kart_effects& e) { e.speed_scale = 3277; }, 1},
        {"speed scale below", [](orvane_mesh_kart_effects& e) { e.speed_scale = 3276; }, 0},
        {"speed scale above 1.0", [](orvane_mesh_kart_effects& e) { e.speed_scale = 0x10001; }, 0},
        {"boost scale below 1.0", [](orvane_mesh_kart_effects& e) { e.boost_scale = 0xFFFF; }, 0},
        {"boost scale 4.0", [](orvane_mesh_kart_effects& e) { e.boost_scale = 0x40000; }, 1},
        {"boost accel past", [](orvane_mesh_kart_effects& e) { e.boost_accel = 0x4000001; }, 0},
        {"size past 1.0", [](orvane_mesh_kart_effects& e) { e.size_scale = 0x10001; }, 0},
        {"flag 2", [](orvane_mesh_kart_effects& e) { e.no_control = 2; }, 0},
        {"extra scale ignored when off", [](orvane_mesh_kart_effects& e) { e.extra_scale = 7; }, 1},
        {"extra scale checked when on",
         [](orvane_mesh_kart_effects& e) {
             // The scale is just under 1.0 and refused. The row with scale 7 passes only because
             // extra_active is off.
             e.extra_active = 1;
             e.extra_scale = 0xFFFF;
         },
         0},
        {"extra accel checked when on",
         [](orvane_mesh_kart_effects& e) {
             e.extra_active = 1;
             // A valid scale, so that the acceleration one raw unit past its limit is what gets
             // refused.
             e.extra_scale = 0x10000;
             e.extra_accel = 0x4000001;
         },
         0},
        // 24 m/s x 4.0 x 4.0 = 384 m/s: past 256 m/s.
        {"boosted past 256 m/s",
         [](orvane_mesh_kart_effects& e) {
             // Each scale is within its own limit of 4.0; only their product with the top speed is
             // too large.
             e.extra_active = 1;
             e.extra_scale = 0x40000;
             e.boost_active = 1;
             e.boost_scale = 0x40000;
         },
         0},
        // 24 m/s x 4.0 x 2.5 = 240 m/s.
        {"boosted within 256 m/s",
         [](orvane_mesh_kart_effects& e) {
             e.extra_active = 1;
             e.extra_scale = 0x40000;
             e.boost_active = 1;
             e.boost_scale = 0x28000;
         },
         1},
        // A slowed kart's boost counts from at least 0x17E06B (about 23.88 m/s); x 4.0 stays within 256 m/s.
        {"slowed and boosted",
         [](orvane_mesh_kart_effects& e) {
             // 3277 is about 0.05, the slowest scale allowed.
             e.speed_scale = 3277;
             e.boost_active = 1;
             e.boost_scale = 0x40000;
         },
         1},
    };
    for (const auto& c : cases) {
        orvane_mesh_kart_effects e = neutral;
        c.change(e);
        EXPECT_EQ(orvane_mesh_kart_effects_valid(&rules, &e), c.valid) << c.name;
    }
    // Null effects mean none and are valid, but the rules are still checked, as the next call
    // shows.
    EXPECT_EQ(orvane_mesh_kart_effects_valid(&rules, nullptr), 1);
    orvane_mesh_kart_rules bad = rules;
    bad.top_speed = 0;
    EXPECT_EQ(orvane_mesh_kart_effects_valid(&bad, nullptr), 0);
    EXPECT_EQ(orvane_mesh_kart_effects_valid(nullptr, &neutral), 0);

    // Neutral effects and a null pointer both count as inactive, while a size scale of one half
    // alone is enough to be active.
    EXPECT_EQ(orvane_mesh_kart_effects_active(&neutral), 0);
    EXPECT_EQ(orvane_mesh_kart_effects_active(nullptr), 0);
    orvane_mesh_kart_effects shrunk = neutral;
    shrunk.size_scale = 0x8000;
    EXPECT_EQ(orvane_mesh_kart_effects_active(&shrunk), 1);
}

// Values on either side of the known range, -1 and 5, share one fallback name, so a caller can
// print any status.
TEST(KartState, StatusNames) {
    const struct {
        int status;
        const char* name;
    } cases[] = {{0, "ok"},
                 {1, "invalid state/profile/mesh"},
                 {2, "unsupported mesh feature"},
                 {3, "collision iteration budget"},
                 {4, "outside driveable mesh"},
                 {5, "unknown mesh status"},
                 {-1, "unknown mesh status"}};
    // Converted to std::string to compare the text; two char pointers would be compared by
    // address.
    for (const auto& c : cases) EXPECT_EQ(std::string(orvane_mesh_status_name(c.status)), c.name);
}
