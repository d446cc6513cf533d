/*
 * Drives the crush actors' rules, state and kart holds from payloads built in memory, with
 * expected results written out as numbers. A row set becomes AFR1 bytes, goes into a fixture
 * course and is opened as rules; those rules then admit a crush on a kart, and the crush state is
 * ticked until it runs out. Admission has to come before the ticks, since it sets the timer and
 * animation mode they work on. The rebound and strong-hit tests need no rules and work on the kart
 * or their own record alone.
 */
#include "course3d_actors/crush.h"

#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/kart_test_rules.h"
#include "support/sky_payloads.h"

namespace {

// One in Q16.16, so 3 * M is a speed of 3 and {0, 0, M} is a unit vector along z.
constexpr int32_t M = 0x10000;

using tables = std::vector<std::vector<afr1_row>>;

// Squash 2 x 10 ticks, flattened 100 ticks, recovery 2 x 5 ticks.
tables short_squash() {
    // The outer index plus 3 is the kind that plays: squash is table 2 and kind 5, flattened table
    // 3 and kind 6, recovery table 4 and kind 7. The last number of a row is its ticks, so squash
    // and flattened together fill 10 + 10 + 100 = 120 ticks, fewer than the 128 a crush lasts.
    return {{{300, 200, 4}}, {{256, 256, 2}}, {{320, 128, 10}, {300, 160, 10}}, {{340, 96, 100}}, {{200, 300, 5}, {240, 280, 5}}};
}

// A squash of 4 x 40 ticks: still playing when the crush timer runs out.
tables long_squash() {
    tables t = short_squash();
    // 160 ticks against a crush of 128 leave 32 ticks of squash to play after the timer is spent.
    t[2] = {{320, 128, 40}, {320, 128, 40}, {320, 128, 40}, {320, 128, 40}};
    return t;
}

struct rules_result {
    int ok = 0;
    orvane_mesh_course_crush rules{};
    char message[160] = {};
};

// Stores the payload as entry 81, 12 and adds a meta property with the same pair; the two must
// stay equal for the property to name this entry. Checks here are EXPECT because gtest's ASSERT
// macros need a function that returns void.
rules_result open_rules(const std::vector<uint8_t>& payload) {
    auto course = sky_fixture(-1, [&payload](c3d_course& c, std::vector<raw_pack_entry>& entries) {
        entries.push_back(course_test_entry(81, 12, 1, payload));
        c.add_meta_property("tova:actor-affine-rules", 4, 81, 12);
    });
    EXPECT_EQ(course->opened, 1) << course->message;
    rules_result r;
    // A refused open must leave this fill as it was, which the comparison with the copy below
    // checks for every refusal that goes through this helper.
    std::memset(&r.rules, 0x77, sizeof r.rules);
    const orvane_mesh_course_crush before = r.rules;
    r.ok = orvane_mesh_course_crush_rules_open(&course->course, &r.rules, r.message, sizeof r.message);
    if (!r.ok) { EXPECT_EQ(std::memcmp(&before, &r.rules, sizeof before), 0); }
    return r;
}

orvane_mesh_kart_state kart_at_rest() {
    const orvane_mesh_kart_rules rules = template_kart_rules();
    orvane_mesh_kart_state k{};
    const int32_t p[3] = {0, 0, M}, h[3] = {M, 0, 0};
    // The kart init reports success as 0, unlike the crush calls, which return 1.
    EXPECT_EQ(orvane_mesh_kart_init(&k, &rules, p, h), 0);
    k.grounded = 1;
    return k;
}

TEST(Crush, AffineRulesOpenAndRefuse) {
    const rules_result good = open_rules(afr1_payload(short_squash()));
    ASSERT_EQ(good.ok, 1) << good.message;
    EXPECT_EQ(good.rules.counts[2], 2);
    EXPECT_EQ(good.rules.tables[3][0].ticks, 100);
    EXPECT_TRUE(orvane_mesh_course_crush_rules_valid(&good.rules));

    std::vector<uint8_t> extra = afr1_payload(short_squash());
    extra.push_back(0);
    std::vector<uint8_t> reserve = afr1_payload(short_squash());
    // 8 header bytes, 8 bytes of table header and 5 more give offset 21, the last byte of the
    // first six-byte row, which has to be zero.
    reserve[8 + 8 + 5] = 1;
    tables wrong_order = short_squash();
    std::swap(wrong_order[0], wrong_order[1]);
    std::vector<uint8_t> swapped = afr1_payload(wrong_order);
    swapped[8] = 4;  // keeps ids 4, 4: the first table's id is wrong
    tables empty = short_squash();
    empty[4].clear();
    tables zero_scale = short_squash();
    zero_scale[3][0].vertical = 0;
    std::vector<uint8_t> cut = afr1_payload(short_squash());
    // The recovery table takes an 8-byte header and two 6-byte rows, so dropping 20 bytes ends the
    // payload exactly after the fourth table while the count still says five.
    cut.resize(cut.size() - 6 * 2 - 8);
    std::vector<uint8_t> four_tables = afr1_payload(short_squash());
    // Byte 4 is the table count. The five tables still follow it, so the count alone causes the
    // refusal.
    four_tables[4] = 4;
    const struct {
        const char* what;
        std::vector<uint8_t> payload;
        const char* message;
    } cases[] = {
        {"one extra byte", extra, "3D Dolmar crush: invalid affine rows"},
        {"reserve byte", reserve, "3D Dolmar crush: nonzero affine reserve"},
        {"wrong table id", swapped, "3D Dolmar crush: invalid affine table"},
        {"table without rows", afr1_payload(empty), "3D Dolmar crush: invalid affine table"},
        {"zero scale", afr1_payload(zero_scale), "3D Dolmar crush: invalid affine rows"},
        {"last table cut off", cut, "3D Dolmar crush: truncated affine table"},
        {"table count 4", four_tables, "3D Dolmar crush: missing or invalid actor-affine AFR1 rules"},
    };
    for (const auto& c : cases) {
        const rules_result r = open_rules(c.payload);
        EXPECT_EQ(r.ok, 0) << c.what;
        EXPECT_STREQ(r.message, c.message) << c.what;
    }
}

struct crush_run {
    uint32_t crushed_ticks = 0;
    uint8_t kind_after_crush = 0;
    bool flattened_followed_squash = false;
    bool recovery_first_row_done = false;
};

// Admits one crush on a moving kart, checks what admission changed at once, then gathers over 400
// ticks what differs between squash lengths. That span covers 128 crushed and 10 recovery ticks
// for the short rows, and 160 squash and 100 flattened ticks for the long ones.
crush_run run_crush(const tables& t) {
    const rules_result r = open_rules(afr1_payload(t));
    EXPECT_EQ(r.ok, 1) << r.message;
    orvane_mesh_kart_state kart = kart_at_rest();
    // The kart's up is z, so admission must take out the motion across it and keep the z part of
    // M.
    kart.velocity = {3 * M, -2 * M, M};
    kart.speed = 3 * M;
    orvane_mesh_course_crush_state s{};
    char message[160] = {};
    EXPECT_EQ(orvane_mesh_course_crush_admit(&r.rules, &s, &kart, message, sizeof message), 1) << message;
    // The timer has to go from 28672 to 0 in 128 crushed ticks, which is 224 a tick.
    EXPECT_EQ(s.timer, 28672);
    EXPECT_EQ(s.affine.affine_mode, 5);
    EXPECT_EQ(kart.velocity.x, 0);
    EXPECT_EQ(kart.velocity.z, M) << "only the motion along up stays";
    EXPECT_EQ(kart.speed, 0);
    crush_run out;
    uint8_t previous = s.affine.affine_mode;
    for (int i = 0; i < 400; ++i) {
        // 9 is no valid answer for either output. A tick that left crushed unwritten would add 9
        // to the sum and break the expected 128.
        uint32_t crushed = 9;
        int32_t animation = 9;
        EXPECT_EQ(orvane_mesh_course_crush_tick(&r.rules, &s, 0, &crushed, &animation, message, sizeof message), 1)
            << message;
        EXPECT_TRUE(orvane_mesh_course_crush_valid(&r.rules, &s)) << "tick " << i;
        out.crushed_ticks += crushed;
        // The index starts at 0, so 127 is the 128th tick, the last one that counts as crushed.
        if (i == 127) out.kind_after_crush = s.affine.affine_mode;
        // Needs the mode from the tick before, so that 5 turning into 6 is seen as a direct step
        // and not merely as both kinds turning up.
        if (previous == 5 && s.affine.affine_mode == 6) out.flattened_followed_squash = true;
        if (animation == 1) out.recovery_first_row_done = true;
        previous = s.affine.affine_mode;
    }
    EXPECT_EQ(s.timer, 0);
    return out;
}

TEST(Crush, CrushLastsTheTimerThenRecovers) {
    const crush_run quick = run_crush(short_squash());
    EXPECT_EQ(quick.crushed_ticks, 128u);
    EXPECT_TRUE(quick.flattened_followed_squash) << "kind 6 follows kind 5 by itself";
    EXPECT_EQ(quick.kind_after_crush, 7) << "the recovery starts when the crush ends";
    EXPECT_TRUE(quick.recovery_first_row_done);

    // The squash ends at tick 160, when the timer is already 0. Flattened still follows it, but
    // the animation output never becomes 1 within the 400 ticks.
    const crush_run slow = run_crush(long_squash());
    EXPECT_EQ(slow.crushed_ticks, 128u);
    EXPECT_EQ(slow.kind_after_crush, 5) << "a squash still playing keeps its place";
    EXPECT_FALSE(slow.recovery_first_row_done);
    EXPECT_TRUE(slow.flattened_followed_squash);
}

TEST(Crush, FailedCallsChangeNothing) {
    const rules_result r = open_rules(afr1_payload(short_squash()));
    ASSERT_EQ(r.ok, 1);
    orvane_mesh_kart_state kart = kart_at_rest();
    kart.up = {0, 0, 5};  // not a unit vector
    const orvane_mesh_kart_state kart_before = kart;
    orvane_mesh_course_crush_state s{};
    // The fill makes a stray write visible and also forms a state that the tick further down has
    // to refuse.
    std::memset(&s, 0x11, sizeof s);
    const orvane_mesh_course_crush_state before = s;
    char message[160];
    EXPECT_EQ(orvane_mesh_course_crush_admit(&r.rules, &s, &kart, message, sizeof message), 0);
    EXPECT_STREQ(message, "3D Dolmar crush: invalid crush admission");
    EXPECT_EQ(std::memcmp(&kart, &kart_before, sizeof kart), 0);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);

    uint32_t crushed = 5;
    int32_t animation = 5;
    EXPECT_EQ(orvane_mesh_course_crush_tick(&r.rules, &s, 0, &crushed, &animation, message, sizeof message), 0);
    EXPECT_STREQ(message, "3D Dolmar crush: invalid crush turn");
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    EXPECT_EQ(crushed, 5u);

    orvane_mesh_course_crush_state idle{};
    // Null rules are accepted here because the zeroed state has no crush to play; crushed is still
    // written, going from 5 to 0.
    EXPECT_EQ(orvane_mesh_course_crush_tick(nullptr, &idle, 0, &crushed, &animation, message, sizeof message), 1);
    EXPECT_EQ(crushed, 0u) << "without rules an idle state stays idle";
}

TEST(Crush, DolmarReboundReversesTheMotion) {
    const int32_t u = 4389;  // makes one source unit of motion per 1/1024 tick exactly one Q16.16 step
    const struct {
        int32_t vx, vy;
        int32_t x, y;
    } cases[] = {
        {0, 0, 64 * 1024, 64 * 1024},  // at rest: +128/2 in x and y
        {300 * 1024, -300 * 1024, -150 * 1024, 150 * 1024},
        {100 * 1024, -100 * 1024, -64 * 1024, 64 * 1024},      // small motions rebound at 128
        {2000 * 1024, -2000 * 1024, -512 * 1024, 512 * 1024},  // large ones at 1024
    };
    // Each of x and y is turned round on its own: its size is held between 128 and 1024, halved,
    // and given the opposite sign. 300 becomes -150, 100 is raised to 128 and becomes -64, and
    // -2000 is cut to 1024 and becomes 512. The z part is not touched.
    for (const auto& c : cases) {
        orvane_mesh_kart_state kart = kart_at_rest();
        kart.velocity = {c.vx, c.vy, 7};
        char message[160] = {};
        ASSERT_EQ(orvane_mesh_course_dolmar_rebound(&kart, u, message, sizeof message), 1) << message;
        EXPECT_EQ(kart.velocity.x, c.x) << c.vx;
        EXPECT_EQ(kart.velocity.y, c.y) << c.vy;
        EXPECT_EQ(kart.velocity.z, 7);
    }
    orvane_mesh_kart_state kart = kart_at_rest();
    const orvane_mesh_kart_state before = kart;
    char message[160];
    EXPECT_EQ(orvane_mesh_course_dolmar_rebound(&kart, 1310, message, sizeof message), 0);
    EXPECT_STREQ(message, "3D Dolmar crush: invalid rebound");
    EXPECT_EQ(std::memcmp(&kart, &before, sizeof kart), 0);
}

TEST(Crush, HoldsStopTheKart) {
    orvane_mesh_kart_state kart = kart_at_rest();
    kart.velocity = {M, M, 2 * M};
    kart.drift_charge = 9;
    kart.mini_turbo_ticks[1] = 3;
    orvane_mesh_kart_effects effects{0x10000, 0x12000, 5, 0x10000, 0x9000, 7, 1, 0, 0, 1};
    orvane_mesh_course_crush_hold(&kart, &effects);
    EXPECT_EQ(kart.velocity.x, 0);
    EXPECT_EQ(kart.velocity.z, 2 * M);
    EXPECT_EQ(kart.drift_charge, 0u);
    EXPECT_EQ(kart.mini_turbo_ticks[1], 0u);
    EXPECT_EQ(effects.no_control, 1);
    EXPECT_EQ(effects.cancel_drift, 1);
    EXPECT_EQ(effects.boost_active, 0);
    EXPECT_EQ(effects.boost_scale, 0x12000u) << "the crush hold keeps the boost scale";

    orvane_mesh_kart_state spun = kart_at_rest();
    spun.dash_ticks = 4;
    orvane_mesh_kart_effects e{0x10000, 0x12000, 5, 0x10000, 0x9000, 7, 1, 0, 0, 1};
    // The result is not a success flag: this call returns 0 although it clears the dash and
    // rewrites the effects. It sets the boost scale back to 0x10000, where the crush hold above
    // keeps 0x12000.
    EXPECT_EQ(orvane_mesh_course_strong_hit_hold(&spun, &e), 0);
    EXPECT_EQ(spun.dash_ticks, 0u);
    EXPECT_EQ(e.boost_scale, 0x10000u);
    EXPECT_EQ(e.extra_scale, 0x9000u);
    EXPECT_EQ(e.extra_accel, 7u);
    EXPECT_EQ(e.no_control, 1);
    EXPECT_EQ(orvane_mesh_course_strong_hit_hold(&spun, nullptr), 1);
}

TEST(StrongHit, SpinsEachWayAndSettles) {
    int16_t first_angle[2] = {};
    for (uint32_t variant = 0; variant < 2; ++variant) {
        orvane_mesh_course_strong_hit h{};
        ASSERT_TRUE(orvane_mesh_course_strong_hit_valid(&h));
        ASSERT_EQ(orvane_mesh_course_strong_hit_admit(&h, 0x2000, variant), 1);
        uint32_t spun = 0;
        ASSERT_EQ(orvane_mesh_course_strong_hit_tick(&h, 0, 0, &spun), 1);
        EXPECT_EQ(spun, 0u) << "a request waits for the start";
        ASSERT_EQ(orvane_mesh_course_strong_hit_tick(&h, 1, 0, &spun), 1);
        EXPECT_EQ(spun, 1u);
        // The first spinning tick already takes 64 off: 0x2000 is 8192, and 8192 - 64 = 8128.
        EXPECT_EQ(h.strength, 8128);
        first_angle[variant] = h.angle;
        EXPECT_EQ(orvane_mesh_course_strong_hit_admit(&h, 0x1000, 0), 0) << "no second hit while spinning";
        int ticks = 0;
        // The cap turns a spin that never settles into a failed check below instead of a hang.
        while (h.spinning && ticks < 1000) {
            ASSERT_EQ(orvane_mesh_course_strong_hit_tick(&h, 0, 0, &spun), 1);
            ++ticks;
        }
        EXPECT_EQ(h.spinning, 0);
        // The spin stops with 192 of strength left over, which stays until a tick with the third
        // argument set clears it.
        EXPECT_EQ(h.strength, 192);
        EXPECT_EQ(h.angle, 0);
        ASSERT_EQ(orvane_mesh_course_strong_hit_tick(&h, 0, 1, &spun), 1);
        EXPECT_EQ(h.strength, 0);
    }
    EXPECT_EQ(first_angle[1], 4096);
    EXPECT_EQ(first_angle[0], -4096) << "variant 0 turns the other way";

    orvane_mesh_course_strong_hit h{};
    EXPECT_EQ(orvane_mesh_course_strong_hit_admit(&h, 0x3000, 0), 0);
    EXPECT_EQ(orvane_mesh_course_strong_hit_admit(&h, 0x1000, 2), 0);
    // An otherwise zeroed record is valid, so the strength alone makes this one invalid.
    h.strength = 100;
    EXPECT_FALSE(orvane_mesh_course_strong_hit_valid(&h));
}

}  // namespace
