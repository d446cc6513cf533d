/*
 * Steps a ghost's attack on a victim one tick at a time and compares each state with values worked
 * out by hand. A new ghost starts in phase 0, sinks in a widening orbit (1), begins the haunt (2),
 * circles (3), and leaves through 4 and 5 once the haunt timer is 0; a victim with a star sends it
 * to 6 and then 7 instead. The tick changes the ghost and sets the victim's haunt timer when the
 * haunt begins, while the tests play the owner who runs that timer down. The music function sees
 * just the phases before and after a tick, so tests save the earlier one.
 */
#include "race2d/fantel_attack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A synthetic ramp in place of the sine table: entry k holds 32 k, so every lookup shows which
// entry it read.
std::vector<int32_t> ramp_table() {
    // An entry covers 0x40 angle units, so angle 0x400 reads entry 16 = 512. The cosine is read at
    // 256 minus that entry: 240, which holds 7680.
    std::vector<int32_t> t(1024);
    for (int k = 0; k < 1024; ++k) t[k] = 32 * k;
    return t;
}

// The orbit length varies between tests because it sets how many ticks the descent and the ascent
// take. One orbit step of 0x400 moves 16 table entries, one bob step of 0x800 moves 32.
orvane_fantel_rules rules_with(uint16_t orbit_ticks) {
    orvane_fantel_rules r{};
    r.invisibility_ticks = 100;
    r.lock_ticks = 300;
    r.orbit_ticks = orbit_ticks;
    r.orbit_step = 0x400;
    r.bob_step = 0x800;
    r.repel_velocity_q16 = 0x10000;
    r.repel_gravity_q16 = 0x8000;
    return r;
}

// Positions are 16.16 fixed point: 0x640000 is 100 pixels and 0x320000 is 50.
constexpr int32_t kVx = 0x640000;
constexpr int32_t kVy = 0x320000;

orvane_fantel_victim victim_at(int32_t z) {
    orvane_fantel_victim v{};
    v.x_q16 = kVx;
    v.y_q16 = kVy;
    v.z_q16 = z;
    return v;
}

// The phase stays 0, so the first tick has to start the descent itself. The 2 in victim is a
// marker that the tick must leave alone.
orvane_fantel_attack new_ghost() {
    orvane_fantel_attack g{};
    g.active = 1;
    g.victim = 2;
    return g;
}

// Passes the full 1024-entry table on each tick; tests of other tables call the function directly.
class FantelAttack : public ::testing::Test {
protected:
    std::vector<int32_t> table = ramp_table();

    int tick(orvane_fantel_attack* g, orvane_fantel_victim* v, const orvane_fantel_rules& r) {
        return orvane_fantel_attack_tick(g, v, table.data(), table.size(), &r);
    }
};

// With a single orbit tick the descent starts and ends in the same call, so the phase goes from 0
// straight to 2.
TEST_F(FantelAttack, OneOrbitTickHauntsAtOnceSixPixelsUp) {
    const orvane_fantel_rules rules = rules_with(1);
    orvane_fantel_victim victim = victim_at(0x10000);
    orvane_fantel_attack g = new_ghost();
    ASSERT_EQ(tick(&g, &victim, rules), 1);
    EXPECT_EQ(g.phase, 2);
    EXPECT_EQ(orvane_fantel_attack_music_transition(0, g.phase), 2);
    // The timer takes the value of lock_ticks from the rules.
    EXPECT_EQ(victim.haunt_timer, 300);
    // The victim's own height counts: 0x10000 plus six pixels, 0x60000, gives 0x70000.
    EXPECT_EQ(g.height_q16, 0x70000);
    EXPECT_EQ(g.angle, 0x400);
    EXPECT_EQ(g.radius, 1);
    EXPECT_EQ(g.countdown, 0);
    // Orbit offset 3r cos/16, 3r sin/16 at entry 16: cos = entry 240.
    EXPECT_EQ(g.x_q16, kVx + 1440);
    EXPECT_EQ(g.y_q16, kVy + 96);
    EXPECT_EQ(g.art_word, 0x100);
    EXPECT_EQ(g.visible, 1);
    EXPECT_EQ(g.active, 1);
    EXPECT_EQ(g.far_side, 0);
    EXPECT_EQ(g.victim, 2);
}

TEST_F(FantelAttack, DescentHauntAndAscentEndOverTheVictim) {
    orvane_fantel_rules rules = rules_with(4);
    // The short lock time of 3 cannot be mistaken for the default of 300 when the timer is checked
    // below.
    rules.lock_ticks = 3;
    orvane_fantel_victim victim = victim_at(0);
    orvane_fantel_attack g = new_ghost();

    struct expected_tick {
        uint16_t angle;
        int16_t radius;
        int16_t countdown;
        int32_t height;
        uint8_t phase;
    };
    // Each tick adds 0x400 to the angle and 1 to the radius, and takes 1 from the countdown. The
    // height is six pixels plus 0x2000 per tick left: with 3 left, 0x60000 + 0x6000 = 0x66000.
    const expected_tick descent[] = {
        {0x400, 1, 3, 0x66000, 1},
        {0x800, 2, 2, 0x64000, 1},
        {0xC00, 3, 1, 0x62000, 1},
        {0x1000, 4, 0, 0x60000, 2},
    };
    uint8_t before = g.phase;
    for (const expected_tick& e : descent) {
        ASSERT_EQ(tick(&g, &victim, rules), 1);
        EXPECT_EQ(g.angle, e.angle);
        EXPECT_EQ(g.radius, e.radius);
        EXPECT_EQ(g.countdown, e.countdown);
        EXPECT_EQ(g.height_q16, e.height);
        EXPECT_EQ(g.phase, e.phase);
        // The value 2 is due on the one tick that enters phase 2, and 0 on the ticks before it.
        EXPECT_EQ(orvane_fantel_attack_music_transition(before, g.phase), e.phase == 2 ? 2 : 0);
        before = g.phase;
    }
    EXPECT_EQ(victim.haunt_timer, 3);
    // At angle 0x1000 the sine is entry 64 = 2048 and the cosine entry 192 = 6144. With radius 4
    // the offsets are 12 x 6144 / 16 = 4608 and 12 x 2048 / 16 = 1536.
    EXPECT_EQ(g.x_q16, kVx + 4608);
    EXPECT_EQ(g.y_q16, kVy + 1536);

    // Circling keeps the radius and bobs with the phase from before the tick.
    ASSERT_EQ(tick(&g, &victim, rules), 1);
    // Phase 2 lasts a single tick and becomes 3 while the haunt timer still runs.
    EXPECT_EQ(g.phase, 3);
    EXPECT_EQ(g.angle, 0x1400);
    EXPECT_EQ(g.x_q16, kVx + 4224);
    EXPECT_EQ(g.y_q16, kVy + 1920);
    // The bob phase was 0 before this tick and entry 0 holds 0, so the height has not moved yet
    // although the phase has already advanced.
    EXPECT_EQ(g.height_q16, 0x60000);
    EXPECT_EQ(g.bob_phase, 0x800);
    EXPECT_EQ(victim.haunt_timer, 3);  // counting down is the owner's job

    // Setting the timer to 0 stands for the owner's countdown reaching its end, which is what
    // sends the circling ghost to phase 4.
    victim.haunt_timer = 0;
    ASSERT_EQ(tick(&g, &victim, rules), 1);
    EXPECT_EQ(g.phase, 4);
    EXPECT_EQ(orvane_fantel_attack_music_transition(3, g.phase), -2);
    EXPECT_EQ(g.height_q16, 0x61000);  // 4 x entry 32
    EXPECT_EQ(g.bob_phase, 0x1000);

    // The countdown now runs up and the radius down. The bob stays frozen at 0x1000, entry 64,
    // which adds 4 x 2048 = 0x2000, so the first height is 0x60000 + 0x2000 + 0x2000 = 0x64000.
    const expected_tick ascent[] = {
        {0x1C00, 3, 1, 0x64000, 5},
        {0x2000, 2, 2, 0x66000, 5},
        {0x2400, 1, 3, 0x68000, 5},
        {0x2800, 0, 4, 0x6A000, 5},
    };
    for (const expected_tick& e : ascent) {
        // Checked before each tick, so a ghost freed before the last of the four ascent ticks
        // fails here.
        ASSERT_EQ(g.active, 1);
        ASSERT_EQ(tick(&g, &victim, rules), 1);
        EXPECT_EQ(g.angle, e.angle);
        EXPECT_EQ(g.radius, e.radius);
        EXPECT_EQ(g.countdown, e.countdown);
        EXPECT_EQ(g.height_q16, e.height);
        EXPECT_EQ(g.phase, e.phase);
        EXPECT_EQ(g.bob_phase, 0x1000);
    }
    EXPECT_EQ(g.active, 0);
    EXPECT_EQ(g.visible, 0);
    // The radius is back to 0, so the ghost ends exactly over the victim.
    EXPECT_EQ(g.x_q16, kVx);
    EXPECT_EQ(g.y_q16, kVy);

    // A freed slot refuses further ticks and keeps its last state byte for byte.
    const orvane_fantel_attack freed = g;
    EXPECT_EQ(tick(&g, &victim, rules), 0);
    EXPECT_EQ(std::memcmp(&g, &freed, sizeof g), 0);
}

TEST_F(FantelAttack, StarRepelsTheDescentAndTheGhostFliesOffAndSinks) {
    const orvane_fantel_rules rules = rules_with(3);
    orvane_fantel_victim victim = victim_at(0);
    victim.star_timer = 5;
    // An odd marker value: if a repelled ghost ever started the haunt, the timer would be
    // overwritten with 300.
    victim.haunt_timer = -7;
    victim.motion_x = 2;
    victim.motion_y = -3;
    orvane_fantel_attack g = new_ghost();

    for (int i = 0; i < 3; ++i) {
        const uint8_t before = g.phase;
        ASSERT_EQ(tick(&g, &victim, rules), 1);
        EXPECT_EQ(orvane_fantel_attack_music_transition(before, g.phase), 0);
    }
    // The star takes effect when the descent is complete, after all three orbit ticks: the ghost
    // reaches its lowest point and then enters 6 in place of 2.
    EXPECT_EQ(g.phase, 6);
    EXPECT_EQ(victim.haunt_timer, -7);
    EXPECT_EQ(g.height_q16, 0x60000);
    EXPECT_EQ(g.x_q16, kVx + 3744);

    ASSERT_EQ(tick(&g, &victim, rules), 1);
    EXPECT_EQ(g.phase, 7);
    EXPECT_EQ(g.art_word, 0xFF00);
    // The flight velocity is fixed from the victim's motion and the last orbit angle: 512 + 6656 =
    // 7168 per tick in x, and -768 + 1536 = 768 in y.
    EXPECT_EQ(g.repel_dx_q16, 2 * 256 + 6656);  // motion x 256 + cos of 0xC00
    EXPECT_EQ(g.repel_dy_q16, -3 * 256 + 1536);
    EXPECT_EQ(g.x_q16, kVx + 3744 + 7168);

    // It rises for two ticks, then falls, and is freed on the first tick below 0.
    const int32_t heights[] = {0x70000, 0x78000, 0x78000, 0x70000, 0x60000, 0x48000, 0x28000, 0x0, -0x30000};
    // The climb starts at 0x10000 per tick and loses 0x8000 each tick, so from 0x60000 the steps
    // are +0x10000, +0x8000, 0, -0x8000 and so on. A height of exactly 0 still keeps the ghost
    // active.
    for (size_t i = 0; i < std::size(heights); ++i) {
        // The tick that entered phase 7 already made the first flight step, so the loop starts
        // ticking at the second height.
        if (i > 0) {
            ASSERT_EQ(g.active, 1) << "flight tick " << i + 1;
            ASSERT_EQ(tick(&g, &victim, rules), 1);
        }
        EXPECT_EQ(g.height_q16, heights[i]) << "flight tick " << i + 1;
    }
    EXPECT_EQ(g.active, 0);
    EXPECT_EQ(g.visible, 0);
    EXPECT_EQ(g.x_q16, kVx + 3744 + 9 * 7168);
    EXPECT_EQ(victim.haunt_timer, -7);
}

TEST_F(FantelAttack, StarEndsACircling) {
    const orvane_fantel_rules rules = rules_with(3);
    orvane_fantel_victim victim = victim_at(0);
    // The haunt still has 50 ticks to go, so the star alone can end the circling here.
    victim.haunt_timer = 50;
    orvane_fantel_attack g = new_ghost();
    g.phase = 3;
    g.radius = 3;
    victim.star_timer = 1;
    ASSERT_EQ(tick(&g, &victim, rules), 1);
    EXPECT_EQ(g.phase, 6);
    EXPECT_EQ(orvane_fantel_attack_music_transition(3, g.phase), -2);
}

TEST_F(FantelAttack, NegativeAngleReadsEntryZeroAndOffsetsRoundTowardZero) {
    // Zero everywhere except the two entries that the right lookups read, so a wrong index gives
    // an offset of 0.
    std::vector<int32_t> sparse(1024, 0);
    sparse[0] = -8;
    sparse[256] = 320;
    orvane_fantel_rules rules = rules_with(10);
    rules.orbit_step = 1;
    orvane_fantel_victim victim = victim_at(0);
    orvane_fantel_attack g = new_ghost();
    g.phase = 1;
    // One step makes this 0xFFC1, which is -63 as a signed angle; divided by 64 toward zero it
    // gives entry 0. Read as unsigned it would give entry 1023, which holds 0 here.
    g.angle = 0xFFC0;
    g.countdown = 5;
    ASSERT_EQ(orvane_fantel_attack_tick(&g, &victim, sparse.data(), sparse.size(), &rules), 1);
    EXPECT_EQ(g.angle, 0xFFC1);
    // The radius grows from 0 to 1 on this tick, so the offset is 3 x 320 / 16 = 60.
    EXPECT_EQ(g.x_q16, kVx + 60);  // cos from entry 256
    EXPECT_EQ(g.y_q16, kVy - 1);   // 3 x -8 / 16 = -1.5 toward zero
}

TEST_F(FantelAttack, FarSideFollowsTheAngleAgainstTheHeading) {
    struct far_case {
        uint16_t angle_before;
        int16_t step;
        uint16_t heading;
        uint8_t far_side;
    };
    // What counts is the angle after the step minus the heading, in 16 bits: 0x4001 to 0xC000 is
    // the far side. In the fifth case 0x100 - 0x8000 wraps to 0x8100, which is far.
    const far_case cases[] = {
        {0, 0x4000, 0, 0},
        {0, 0x4001, 0, 1},
        {0x8000, 0x4000, 0, 1},
        {0x8000, 0x4001, 0, 0},
        {0, 0x100, 0x8000, 1},
        {0x7000, 0x1000, 0x8000, 0},
    };
    for (const far_case& c : cases) {
        orvane_fantel_rules rules = rules_with(3);
        rules.orbit_step = c.step;
        orvane_fantel_victim victim = victim_at(0);
        victim.heading = c.heading;
        // A running timer keeps the ghost in its circling phase for the tick under test.
        victim.haunt_timer = 10;
        orvane_fantel_attack g = new_ghost();
        g.phase = 3;
        g.angle = c.angle_before;
        ASSERT_EQ(tick(&g, &victim, rules), 1);
        EXPECT_EQ(g.far_side, c.far_side) << std::hex << c.angle_before << " + " << c.step << " vs " << c.heading;
    }
}

TEST_F(FantelAttack, RefusalsChangeNothing) {
    const orvane_fantel_rules good = rules_with(3);
    orvane_fantel_rules zero_orbit = good;
    zero_orbit.orbit_ticks = 0;
    orvane_fantel_rules wide_orbit = good;
    wide_orbit.orbit_ticks = 256;
    orvane_fantel_rules fast_repel = good;
    fast_repel.repel_velocity_q16 = 0x1000000;

    orvane_fantel_victim victim = victim_at(0x10000);
    victim.haunt_timer = 9;
    const orvane_fantel_victim victim_before = victim;
    orvane_fantel_attack g = new_ghost();
    // One tick short of the haunt, so a call that wrongly went ahead would change both the slot
    // and the victim's timer and show up in the comparisons.
    g.phase = 1;
    g.countdown = 1;
    g.x_q16 = 77;

    struct refusal {
        const char* name;
        const orvane_fantel_rules* rules;
        const int32_t* table;
        size_t count;
        bool victim_present;
        uint8_t active;
        uint8_t phase;
    };
    const refusal cases[] = {
        {"no rules", nullptr, table.data(), 1024, true, 1, 1},
        {"orbit ticks 0", &zero_orbit, table.data(), 1024, true, 1, 1},
        {"orbit ticks 256", &wide_orbit, table.data(), 1024, true, 1, 1},
        {"repel velocity too high", &fast_repel, table.data(), 1024, true, 1, 1},
        {"no table", &good, nullptr, 1024, true, 1, 1},
        {"short table", &good, table.data(), 1023, true, 1, 1},
        {"no victim", &good, table.data(), 1024, false, 1, 1},
        {"inactive slot", &good, table.data(), 1024, true, 0, 1},
        {"phase 8", &good, table.data(), 1024, true, 1, 8},
    };
    // Each case gets its own copy of the slot and one bad input, so a refusal can be traced to
    // that input alone.
    for (const refusal& c : cases) {
        orvane_fantel_attack slot = g;
        slot.active = c.active;
        slot.phase = c.phase;
        const orvane_fantel_attack slot_before = slot;
        EXPECT_EQ(orvane_fantel_attack_tick(&slot, c.victim_present ? &victim : nullptr, c.table, c.count, c.rules), 0)
            << c.name;
        EXPECT_EQ(std::memcmp(&slot, &slot_before, sizeof slot), 0) << c.name;
        EXPECT_EQ(std::memcmp(&victim, &victim_before, sizeof victim), 0) << c.name;
    }
    EXPECT_EQ(orvane_fantel_attack_tick(nullptr, &victim, table.data(), 1024, &good), 0);

    // The same slot with good arguments does advance (and begins the haunt).
    ASSERT_EQ(tick(&g, &victim, good), 1);
    EXPECT_EQ(g.phase, 2);
    EXPECT_EQ(victim.haunt_timer, 300);
}

TEST(FantelMusic, TransitionTable) {
    struct music_case {
        uint8_t before;
        uint8_t after;
        int expected;
    };
    // Entering phase 2 gives 2, and going from 2 or 3 to 4 or 6 gives -2. Steps within the haunt,
    // such as 2 to 3, give 0, and so does 1 to 6, where no haunt had begun.
    const music_case cases[] = {
        {1, 2, 2},
        {0, 2, 2},
        {3, 4, -2},
        {2, 6, -2},
        {3, 6, -2},
        {2, 4, -2},
        {1, 6, 0},
        {3, 3, 0},
        {2, 2, 0},
        {2, 3, 0},
        {4, 5, 0},
        {6, 7, 0},
    };
    for (const music_case& c : cases) {
        EXPECT_EQ(orvane_fantel_attack_music_transition(c.before, c.after), c.expected)
            << int{c.before} << " -> " << int{c.after};
    }
}

}  // namespace
