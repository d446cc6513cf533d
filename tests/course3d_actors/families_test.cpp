// The obstacle families in source units: initialisers, one-tick advances on their closed loops,
// and the invariants each advanced instance keeps, over the Q15 sine rule table.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "course3d_actors/families.h"
#include "race2d/course_props.h"
#include "support/course_actor_payloads.h"

namespace {

// Built on the first call and kept for the whole run, so the data() pointers handed to the
// advances stay valid.
const std::vector<int32_t>& rule() {
    static const std::vector<int32_t> t = q15_sine_table();
    return t;
}

TEST(Families, InitialisersRefuseOutsideVariantsCoordinatesAndCheckpointBit7) {
    struct row {
        const char* name;
        // The macro's lambdas capture nothing, so they convert to this plain function pointer and
        // twelve different record types fit in one table. A refusal that changed bytes returns -1,
        // which matches neither the 1 nor the 0 expected below.
        int (*init)(int32_t, int32_t, uint8_t, uint16_t);
        uint16_t good, bad;
    };
    // Each initialiser through one record type; the refused call must leave the bytes alone.
#define FAMILY(T, fn)                                                  \
    [](int32_t x, int32_t y, uint8_t cp, uint16_t v) {                 \
        T r;                                                           \
        std::memset(&r, 0xA5, sizeof r);                               \
        T before = r;                                                  \
        const int ok = fn(&r, x, y, cp, v);                            \
        if (!ok && std::memcmp(&r, &before, sizeof r) != 0) return -1; \
        return ok;                                                     \
    }
    // Where variants count up from 0, good is the last one accepted and bad the next: 12 and 13
    // for lava, 11 and 12 for dolmar. Crab and mouse also use bit 15, so crab takes 0x8002 but not
    // 2, and mouse takes 0x8001 but not 0x8000.
    const row rows[] = {
        {"crab", FAMILY(orvane_crab, orvane_crab_init), 0x8002, 2},
        {"snowman", FAMILY(orvane_snowman, orvane_snowman_init), 0, 1},
        {"penguin", FAMILY(orvane_penguin, orvane_penguin_init), 1, 2},
        {"mouse", FAMILY(orvane_mouse, orvane_mouse_init), 0x8001, 0x8000},
        {"gulpa", FAMILY(orvane_gulpa, orvane_gulpa_init), 0, 1},
        {"seagull", FAMILY(orvane_seagull, orvane_seagull_init), 0, 1},
        {"lava", FAMILY(orvane_lava_bubble, orvane_lava_bubble_init), 12, 13},
        {"dolmar", FAMILY(orvane_dolmar, orvane_dolmar_init), 11, 12},
        {"cannonball", FAMILY(orvane_cannonball, orvane_cannonball_init), 3, 4},
        {"fantel", FAMILY(orvane_fantel, orvane_fantel_init), 1, 2},
        {"falling star", FAMILY(orvane_falling_star, orvane_falling_star_init), 5, 6},
        {"thundercloud", FAMILY(orvane_thundercloud, orvane_thundercloud_init), 3, 4},
    };
#undef FAMILY
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Puts x and the checkpoint at their largest accepted values, 0x8000000 and 127. The calls
        // after it each break a single argument, so a refusal can be traced to that argument.
        EXPECT_EQ(r.init(0x8000000, 0, 127, r.good), 1);
        EXPECT_EQ(r.init(0, 0, 0, r.bad), 0);
        EXPECT_EQ(r.init(0x8000001, 0, 0, r.good), 0);
        EXPECT_EQ(r.init(0, -1, 0, r.good), 0);
        EXPECT_EQ(r.init(0, 0, 128, r.good), 0);
    }
}

TEST(Families, LavaBubbleLeavesItsWaitOnItsDelay) {
    // Variant 0 (delay 0) leaves on tick 1 and shows from tick 2; variant 7 (delay 30) leaves on tick 30.
    const struct {
        uint16_t variant;
        int leave_tick;
    } cases[] = {{0, 1}, {7, 30}, {2, 180}};
    for (const auto& k : cases) {
        orvane_lava_bubble b{};
        ASSERT_EQ(orvane_lava_bubble_init(&b, 0x10000, 0x10000, 0, k.variant), 1);
        // The validity checks compare against the record as it was placed, so the copy has to be
        // taken before the first advance.
        const orvane_lava_bubble placed = b;
        int left = 0, shown = 0;
        for (int t = 1; t <= 400 && shown == 0; ++t) {
            ASSERT_EQ(orvane_lava_bubble_advance(&b, rule().data()), 1);
            ASSERT_EQ(lava_valid(&b, &placed, rule().data()), 1) << "tick " << t;
            // Keeps only the first tick in state 2. A delay of 0 still costs one tick, so variant
            // 0 leaves on tick 1, while a delay of 30 leaves on tick 30 and not 31.
            if (left == 0 && b.state == 2) left = t;
            if (b.flags & 1) shown = t;
        }
        EXPECT_EQ(left, k.leave_tick) << "variant " << k.variant;
        EXPECT_EQ(shown, k.leave_tick + 1) << "variant " << k.variant;
    }
}

TEST(Families, CannonballLaunchesAfterThirtyTwoTicksPerVariantAndBurstsOnTheFloor) {
    for (uint16_t v = 0; v <= 3; ++v) {
        orvane_cannonball c{};
        ASSERT_EQ(orvane_cannonball_init(&c, 0, 0, 0, v), 1);
        const orvane_cannonball placed = c;
        int launch = 0, landed = 0;
        for (int t = 1; t <= 400 && landed == 0; ++t) {
            // The launch is recognised by the state a tick starts from, which the advance
            // overwrites, so it has to be copied first.
            const orvane_cannonball before = c;
            ASSERT_EQ(orvane_cannonball_advance(&c), 1);
            ASSERT_EQ(cannonball_valid(&c, &placed, uint8_t(v)), 1) << "variant " << v << " tick " << t;
            // The tick that begins in state 1 with the timer at 0 is the launch. Variant 0 has
            // nothing to wait for and launches on tick 1; variant 3 waits 96 ticks and launches on
            // tick 97.
            if (before.state == 1 && before.timer == 0) launch = t;
            if (c.state == 4) landed = t;
        }
        EXPECT_EQ(launch, 32 * v + 1) << "variant " << v;  // variant 3: 96 ticks of waiting
        EXPECT_EQ(c.height, 0);
        EXPECT_EQ(c.scale, 256);
    }
}

TEST(Families, DolmarVariantZeroFirstLandsOnTick177) {
    orvane_dolmar d{};
    ASSERT_EQ(orvane_dolmar_init(&d, 0x100000, 0x100000, 0, 0), 1);
    const orvane_dolmar placed = d;
    int first = 0;
    int32_t peak = 0;
    for (int t = 1; t <= 400 && first == 0; ++t) {
        // Starts at 0 on every tick, so a landing reported earlier cannot be counted again.
        uint32_t landed = 0;
        ASSERT_EQ(orvane_dolmar_advance(&d, &landed), 1);
        ASSERT_EQ(dolmar_valid(&d, &placed), 1) << "tick " << t;
        if (d.height > peak) peak = d.height;
        if (landed) first = t;
    }
    // The loop stops at the first landing, so the height checked below is the one on tick 177
    // itself, after the peak of 0x208000 was passed.
    EXPECT_EQ(first, 177);
    EXPECT_EQ(peak, 0x208000);
    EXPECT_EQ(d.height, 0);
}

TEST(Families, DolmarProgramsRunTheirRoundsAndStayNearTheirPlacement) {
    for (uint16_t v = 4; v <= 11; ++v) {
        orvane_dolmar d{};
        // Half of the largest accepted coordinate, 0x8000000, which leaves the same room on each
        // side for a program that moves the actor away from its placement.
        ASSERT_EQ(orvane_dolmar_init(&d, 0x4000000, 0x4000000, 0, v), 1);
        const orvane_dolmar placed = d;
        int landings = 0;
        for (int t = 1; t <= 3000; ++t) {
            uint32_t landed = 0;
            ASSERT_EQ(orvane_dolmar_advance(&d, &landed), 1) << "variant " << v << " tick " << t;
            ASSERT_EQ(dolmar_valid(&d, &placed), 1) << "variant " << v << " tick " << t;
            landings += int(landed);
        }
        // Without this, a program that stayed valid but never came down would pass.
        EXPECT_GT(landings, 0) << "variant " << v;
    }
}

TEST(Families, FallingStarLandsAtHomeWithHeightZero) {
    for (uint16_t v = 0; v <= 5; ++v) {
        orvane_falling_star s{};
        ASSERT_EQ(orvane_falling_star_init(&s, 0x1000000, 0x100000, 0, v), 1);
        const orvane_falling_star placed = s;
        bool landed = false;
        for (int t = 1; t <= 400; ++t) {
            ASSERT_EQ(falling_star_step(&s), 1);
            ASSERT_EQ(falling_star_valid(&s, &placed), 1) << "variant " << v << " tick " << t;
            // State 3 with the timer at 0 marks the landing tick. The loop does not stop there, so
            // a later landing within the 400 ticks must also be at home with height 0.
            if (s.state == 3 && s.timer == 0) {
                EXPECT_EQ(s.x, placed.x);
                EXPECT_EQ(s.height, 0);
                landed = true;
            }
        }
        // The position checks sit inside a condition, so this one makes sure they ran at least
        // once.
        EXPECT_TRUE(landed) << "variant " << v;
    }
}

// Runs n ticks and checks the record is back where it started.
template <class R, class Step>
void expect_loop(R r, int n, Step step, const char* name) {
    const R start = r;
    for (int t = 1; t <= n; ++t) {
        ASSERT_EQ(step(r), 1) << name << " tick " << t;
        // The record has to differ on every earlier tick, which makes n the shortest period. A
        // crab that looped after 190 ticks would also match at 380, but would fail here.
        if (t < n) { EXPECT_NE(std::memcmp(&r, &start, sizeof r), 0) << name << " looped early at " << t; }
    }
    EXPECT_EQ(std::memcmp(&r, &start, sizeof r), 0) << name;
}

TEST(Families, WalkersAndCloudsLoopOnTheirPeriods) {
    orvane_crab crab{};
    ASSERT_EQ(orvane_crab_init(&crab, 0x400000, 0x400000, 0, 0x8001), 1);
    expect_loop(
        crab, 380, [](orvane_crab& c) { return orvane_crab_advance(&c, rule().data()); }, "crab");

    // The mouse's walk (position, velocity, clock) loops every 621 ticks; its stride does not.
    orvane_mouse mouse{};
    ASSERT_EQ(orvane_mouse_init(&mouse, 0x400000, 0x400000, 0, 0), 1);
    const orvane_mouse placed = mouse;
    // The walk is measured from the record after one advance, not from the freshly placed one, so
    // the 621 ticks below run from tick 1 to tick 622.
    ASSERT_EQ(orvane_mouse_advance(&mouse, rule().data()), 1);
    const orvane_mouse start = mouse;
    int32_t furthest = 0;
    for (int t = 1; t <= 621; ++t) {
        ASSERT_EQ(orvane_mouse_advance(&mouse, rule().data()), 1);
        ASSERT_EQ(mouse_valid(&mouse, &placed, rule().data()), 1) << "tick " << t;
        // Measured from the placement and not from start, so it gives the true reach of the walk,
        // 151 steps of 0x8000.
        furthest = mouse.x - placed.x > furthest ? mouse.x - placed.x : furthest;
        if (t < 621) { EXPECT_NE(mouse.clock, start.clock) << t; }
    }
    EXPECT_EQ(mouse.clock, start.clock);
    // One period is not a closed path: 151 steps out less 150 back leave the mouse one step,
    // 0x8000, further along x.
    EXPECT_EQ(mouse.x, start.x + 0x8000);  // 151 steps out, 150 back
    EXPECT_EQ(mouse.vx, start.vx);
    EXPECT_EQ(furthest, 151 * 0x8000);

    orvane_thundercloud cloud{};
    ASSERT_EQ(orvane_thundercloud_init(&cloud, 0, 0, 0, 2), 1);
    const orvane_thundercloud cloud_placed = cloud;
    uint8_t levels[2] = {};
    // Brings the cloud past its opening ticks first, because the loop is compared with the record
    // it starts from. The levels are carried from one step to the next as well.
    for (int t = 0; t < 40; ++t) ASSERT_EQ(thundercloud_step(&cloud, levels), 1);
    expect_loop(
        cloud, 242, [&](orvane_thundercloud& c) {
            // A broken invariant makes the lambda return false, which fails the step check in
            // expect_loop. The helper works on its own copy of the cloud, while levels is captured
            // by reference and can be read afterwards.
            return thundercloud_step(&c, levels) && thundercloud_valid(&c, &cloud_placed);
        },
        "thundercloud");
    EXPECT_EQ(levels[0], 0);
    EXPECT_GE(levels[1], 1);
}

TEST(Families, JumperMouseRisesThroughItsArc) {
    orvane_mouse m{};
    ASSERT_EQ(orvane_mouse_init(&m, 0x400000, 0x400000, 0, 0x8001), 1);
    const orvane_mouse placed = m;
    std::vector<int32_t> heights;
    for (int t = 1; t <= 200; ++t) {
        ASSERT_EQ(orvane_mouse_advance(&m, rule().data()), 1);
        ASSERT_EQ(mouse_valid(&m, &placed, rule().data()), 1) << "tick " << t;
        // Stores a height only when it tops the last one, so the list holds the rise and leaves
        // out the way down.
        if (m.height != 0 && (heights.empty() || heights.back() < m.height)) heights.push_back(m.height);
        // The height is also 0 before the jump, so the loop may stop only once a rise has been
        // seen.
        if (!heights.empty() && m.height == 0) break;
    }
    // The gain shrinks by 0x4000 a tick: 0x20000, then 0x1C000, 0x18000 and so on down to 0x4000,
    // which adds up to the top of 0x90000.
    const std::vector<int32_t> arc = {0x20000, 0x3C000, 0x54000, 0x68000, 0x78000, 0x84000, 0x8C000, 0x90000};
    EXPECT_EQ(heights, arc);
}

// Each record is first initialised successfully and then given one value out of range, so the
// refusal comes from that value.
TEST(Families, OutOfRangeStatesFailTheAdvance) {
    orvane_crab crab{};
    ASSERT_EQ(orvane_crab_init(&crab, 0, 0, 0, 0), 1);
    crab.frame = 10;
    EXPECT_EQ(orvane_crab_advance(&crab, rule().data()), 0);
    orvane_snowman snow{};
    ASSERT_EQ(orvane_snowman_init(&snow, 0, 0, 0, 0), 1);
    snow.state = 2;
    EXPECT_EQ(orvane_snowman_advance(&snow), 0);
    orvane_cannonball ball{};
    ASSERT_EQ(orvane_cannonball_init(&ball, 0, 0, 0, 0), 1);
    ball.timer = 1000;
    EXPECT_EQ(orvane_cannonball_advance(&ball), 0);
    orvane_thundercloud cloud{};
    ASSERT_EQ(orvane_thundercloud_init(&cloud, 0, 0, 0, 0), 1);
    // The cloud is left valid here; the level of 9 passed in is what the step refuses.
    uint8_t levels[2] = {9, 0};
    EXPECT_EQ(thundercloud_step(&cloud, levels), 0);
    orvane_falling_star star{};
    ASSERT_EQ(orvane_falling_star_init(&star, 0, 0, 0, 1), 1);
    star.throw_offset = 0x280000;  // odd variants throw the other way
    EXPECT_EQ(falling_star_step(&star), 0);
}

TEST(Families, KnockHopsFollowTheRuleTableAndEndGone) {
    orvane_penguin p{};
    ASSERT_EQ(orvane_penguin_init(&p, 0, 0, 0, 0), 1);
    // Sets up the knocked state by hand. Both fields are needed: the flag bit keeps the loop below
    // running, and the timer is the index the hop counts down.
    p.flags = 1;  // knocked: active cleared, index 32
    p.timer = 32;
    int32_t top = 0;
    int ticks = 0;
    while (p.flags & 1) {
        ASSERT_EQ(orvane_penguin_advance(&p, rule().data()), 1);
        top = p.height > top ? p.height : top;
        // Bounds the loop, so a flag that is never cleared fails the test instead of hanging it.
        ASSERT_LT(++ticks, 40);
    }
    // Indices 32 down to 0 make 33 ticks. The last one takes the unsigned timer below 0, so it
    // wraps to 0xFFFFFFFF.
    EXPECT_EQ(ticks, 33);
    // 32768 is 1.0 in Q15, so the hop's top is the sine table's peak times 48.
    EXPECT_EQ(top, 32768 * 48);
    EXPECT_EQ(p.timer, 0xFFFFFFFFu);
}

TEST(Families, BitingPlantBitesOnceArmedAndSeagullFliesItsArc) {
    orvane_gulpa g{};
    ASSERT_EQ(orvane_gulpa_init(&g, 0, 0, 0, 0), 1);
    const orvane_gulpa placed = g;
    // Set after placed is copied, so the invariants are held against the untouched placement and
    // not the armed plant.
    g.state = 16;
    g.armed = 1;
    int bites = 0;
    for (int t = 0; t < 40; ++t) {
        uint16_t sound = 0;
        ASSERT_EQ(orvane_gulpa_advance(&g, 0, &sound), 1);
        ASSERT_EQ(gulpa_valid(&g, &placed), 1) << "tick " << t;
        // Adds 1 on each tick that returns sound 378; exactly one in 40 ticks means the bite does
        // not repeat once armed.
        bites += sound == 378;
    }
    EXPECT_EQ(bites, 1);
    EXPECT_EQ(g.state, 1u);

    orvane_seagull s{};
    ASSERT_EQ(orvane_seagull_init(&s, 0, 0, 0, 0), 1);
    const orvane_seagull gull = s;
    s.state = 16;
    int flight = 0;
    // The count goes up after the advance that brings the state back to 0, so it equals the number
    // of ticks flown. The limit of 100 ends the loop if the gull never comes down.
    for (; flight < 100 && s.state != 0; ++flight) {
        ASSERT_EQ(orvane_seagull_advance(&s, rule().data()), 1);
        ASSERT_EQ(seagull_valid(&s, &gull, rule().data()), 1);
    }
    EXPECT_EQ(flight, 40);  // one 40-tick arc
    EXPECT_EQ(s.height, 0);
}

}  // namespace

namespace {

// Advances one prop alone (slot 0 of a one-prop set, as the actor tick presents it) and holds it
// to its family's invariants every tick.
template <class Valid>
void expect_prop_path(uint32_t code, uint16_t scale, Valid valid, int ticks, const char* name) {
    orvane_course_prop placed{};
    ASSERT_EQ(orvane_course_prop_init(&placed, 0x1000000, 0x1000000, code, scale, 0), 1) << name;
    // Written before the copy into the set, so the moving prop and its reference carry the same
    // checkpoint and order.
    placed.checkpoint = 3;
    placed.order = 9;
    // The placement has to satisfy its own invariants first; otherwise a failure in the loop could
    // come from the setup and not from the motion.
    ASSERT_EQ(valid(&placed, &placed, rule().data()), 1) << name;
    orvane_course_props set{};
    set.props[0] = placed;
    set.count = 1;
    for (int t = 1; t <= ticks; ++t) {
        ASSERT_EQ(orvane_course_props_advance(&set, rule().data(), rule().size()), 1) << name << " tick " << t;
        ASSERT_EQ(valid(&set.props[0], &placed, rule().data()), 1) << name << " tick " << t;
    }
}

TEST(Families, CourseProps2DMotionStaysOnTheirPaths) {
    // The low part of the code is the variant, so this runs rocks 0xA20000 to 0xA20003, each from
    // a fresh placement.
    for (uint32_t v = 0; v < 4; ++v) expect_prop_path(0xA20000 + v, 256, rock_valid, 800, "rock");
    expect_prop_path(0xA10000, 224, gearnot_valid, 800, "gearnot 0");
    expect_prop_path(0xA10001, 224, gearnot_valid, 800, "gearnot 1");
    expect_prop_path(0xA00000, 224, zebbin_valid, 800, "zebbin");
    expect_prop_path(0xA30000, 256, pier_valid, 800, "pier ghost");
    expect_prop_path(0x60000, 256, common_prop_valid, 50, "common prop");
    expect_prop_path(0x860000, 256, common_prop_valid, 50, "switch prop");
}

TEST(Families, KnockedPropsHopAndLeave) {
    const uint32_t codes[] = {0x60000, 0xA10000, 0xA30000, 0xA00000};
    for (uint32_t code : codes) {
        orvane_course_prop placed{};
        ASSERT_EQ(orvane_course_prop_init(&placed, 0x1000000, 0x1000000, code, 224, 0), 1);
        orvane_course_props set{};
        set.props[0] = placed;
        set.count = 1;
        // Applied to the copy in the set, so placed stays the unhurt reference the invariants are
        // checked against during the hop.
        orvane_course_prop_damage(&set.props[0]);
        for (int t = 1; t <= 120; ++t) {
            ASSERT_EQ(orvane_course_props_advance(&set, rule().data(), rule().size()), 1);
            const orvane_course_prop* p = &set.props[0];
            // The last branch takes whatever code is left, which is only 0xA00000 now. A code
            // added to the list needs its own branch, or it would be checked as a zebbin.
            const int ok = code == 0x60000    ? common_prop_valid(p, &placed, rule().data())
                           : code == 0xA10000 ? gearnot_valid(p, &placed, rule().data())
                           : code == 0xA30000 ? pier_valid(p, &placed, rule().data())
                                              : zebbin_valid(p, &placed, rule().data());
            ASSERT_EQ(ok, 1) << std::hex << code << std::dec << " tick " << t << " state " << int(p->state);
        }
    }
}

}  // namespace
