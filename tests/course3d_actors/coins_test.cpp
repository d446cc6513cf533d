/*
 * Tests how a course's coins are opened, swept up, lost, turned into a speed limit and hashed. A
 * test edits a fixture course to add coin rules and coin objects, opens a config from it, and
 * initialises a state from that config before the first resolve or turn. A resolve takes the
 * racers before and after one tick, hands out coins, applies the losses and fills a separate
 * result, while the state carries held coins and scales on to the next call. The tests of bad
 * declarations and bad item ticks fill the output with a known pattern and compare it byte for
 * byte after the refusal.
 */
#include "course3d_actors/coins.h"

#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/course3d_fixture.h"
#include "support/kart_test_rules.h"
#include "support/sky_payloads.h"

namespace {

// Lengths are 16.16 fixed point, so M is one metre and M / 4 is 0x4000.
constexpr int32_t M = 0x10000;
constexpr int32_t TALL = 0x100000;  // 16 m: the z slab holds every sweep

using edit_fn = std::function<void(c3d_course&, std::vector<raw_pack_entry>&)>;

// Keeps the course beside the config opened from it, so both live as long as a test holds the
// pointer. ok stores the return value of the config open and leaves it to the caller to judge it.
struct coin_course {
    std::unique_ptr<sky_course> course;
    orvane_mesh_course_coins_config config{};
    char message[200] = {};
    int ok = 0;
};

// Coin 1 as two placements at x = 5 m, coin 2 alone at x = 10 m; rules 20.
void coins_edit(c3d_course& c, std::vector<raw_pack_entry>& entries, const mcr1_spec& rules = {}) {
    // The pair 105 and 20 stands both here and in the meta property below, which ties the course
    // to its rules entry. Change them together.
    entries.push_back(course_test_entry(105, 20, 1, mcr1_payload(rules)));
    c.add_meta_property("tova:coin-rules", 4, 105, 20);
    // The order fixes the placement indices 0, 1 and 2. The picked masks use one bit per
    // placement, so coin 1 shows up as bits 0 and 1, which is 3.
    add_coin_object(c, 1, 5 * M, 0, 0, M / 2, M, TALL);
    add_coin_object(c, 1, 5 * M, 0, 0, M / 2, M, TALL);
    add_coin_object(c, 2, 10 * M, 0, 0, M / 2, M, TALL);
}

// A course that does not open fails the test here, but the result of opening the coins is only
// recorded. standard() is the one that insists on 1.
std::unique_ptr<coin_course> open_coins(const edit_fn& edit) {
    auto out = std::make_unique<coin_course>();
    out->course = sky_fixture(-1, edit);
    EXPECT_EQ(out->course->opened, 1) << out->course->message;
    out->ok = orvane_mesh_course_coins_config_open(&out->course->course, &out->config, out->message,
                                                   sizeof out->message);
    return out;
}

std::unique_ptr<coin_course> standard(const mcr1_spec& rules = {}) {
    auto c = open_coins([&rules](c3d_course& course, std::vector<raw_pack_entry>& e) { coins_edit(course, e, rules); });
    EXPECT_EQ(c->ok, 1) << c->message;
    return c;
}

// Builds a racer standing 1 m up and facing +x, with M as the unit length of the heading. grounded
// is set after orvane_mesh_kart_init because that call fills the same kart.
orvane_mesh_time_trial racer_at(int32_t x, int32_t y = 0) {
    const orvane_mesh_kart_rules rules = template_kart_rules();
    orvane_mesh_time_trial r{};
    const int32_t p[3] = {x, y, M}, h[3] = {M, 0, 0};
    EXPECT_EQ(orvane_mesh_kart_init(&r.kart, &rules, p, h), 0);
    r.kart.grounded = 1;
    r.phase = orvane_mesh_phase_racing;
    return r;
}

// Input of one resolve. The test fills before and after for the first count racers. rows says how
// often each loss row strikes each racer, and the defaults stand for one racer in mode 1 without
// losses.
struct turn {
    orvane_mesh_time_trial before[8];
    orvane_mesh_time_trial after[8];
    uint32_t count = 1;
    uint8_t rows[ORVANE_MESH_COIN_ROWS][ORVANE_MESH_COIN_RACERS] = {};
    uint8_t collect = 0xFF;
    uint32_t mode = 1;
};

// Cuts collect down to the racers taking part: with count 2, 0xFF & 3 gives 3, so no bit names a
// racer beyond the count.
int resolve(const coin_course& c, orvane_mesh_course_coins_state& s, turn& t, orvane_mesh_coin_turn_result& out) {
    const orvane_mesh_kart_rules rules = template_kart_rules();
    char message[200];
    return orvane_mesh_course_coins_resolve(&c.config, &s, t.mode, &rules, nullptr, t.before, t.after, t.count,
                                            uint8_t(t.collect & ((1u << t.count) - 1)), t.rows, &out, message,
                                            sizeof message);
}

// A good course is checked field by field, then each bad one must be refused with its exact
// message. Apart from the course without rules, the bad ones are the standard course with one
// thing changed.
TEST(Coins, OpensPlacementsAndRefusesBadDeclarations) {
    auto c = standard();
    EXPECT_EQ(c->config.enabled, 1u);
    EXPECT_EQ(c->config.placement_count, 3u);
    EXPECT_EQ(c->config.placements[0].coin_id, 1);
    EXPECT_EQ(c->config.placements[2].position[0], 10 * M);
    EXPECT_EQ(c->config.cap, 10u);

    // Several values lie one step past a limit: half extent 0x100001 against the 0x100000 the
    // standard coins use, ratio 0x10001 against 1.0, loss 100 against 99, initial 11 against a cap
    // of 10. Coin 2 at 11 m clashes with coin 2 at 10 m, while coin 1 is declared twice with equal
    // values and opens.
    const struct {
        const char* what;
        edit_fn edit;
        std::string message;
    } cases[] = {
        {"coins without rules",
         [](c3d_course& course, std::vector<raw_pack_entry>&) { add_coin_object(course, 1, 0, 0, 0, M, M, M); },
         "3D course=300 object=0 coins: coin declaration without MCR1 rules"},
        {"conflicting duplicate id",
         [](c3d_course& course, std::vector<raw_pack_entry>& e) {
             coins_edit(course, e);
             add_coin_object(course, 2, 11 * M, 0, 0, M / 2, M, TALL);
         },
         "3D course=300 coins: invalid rules/placements or conflicting duplicate ID"},
        {"half extent too large",
         [](c3d_course& course, std::vector<raw_pack_entry>& e) {
             coins_edit(course, e);
             add_coin_object(course, 3, 0, 0, 0, M, 0x100001, M);
         },
         "3D course=300 coins: invalid coin half extent"},
        {"ratio above 1.0",
         [](c3d_course& course, std::vector<raw_pack_entry>& e) {
             mcr1_spec r;
             r.ratio[7] = 0x10001;
             coins_edit(course, e, r);
         },
         "3D course=300 coins: invalid MCR1 ratio"},
        {"loss above 99",
         [](c3d_course& course, std::vector<raw_pack_entry>& e) {
             mcr1_spec r;
             r.loss[4] = 100;
             coins_edit(course, e, r);
         },
         "3D course=300 coins: invalid MCR1 loss"},
        {"initial above the cap",
         [](c3d_course& course, std::vector<raw_pack_entry>& e) {
             mcr1_spec r;
             r.initial = 11;
             coins_edit(course, e, r);
         },
         "3D course=300 coins: invalid rules/placements or conflicting duplicate ID"},
        {"coin class without controller",
         [](c3d_course& course, std::vector<raw_pack_entry>& e) {
             coins_edit(course, e);
             // coins_edit has already added objects 0 to 2, so this row is object 3 in the
             // message.
             course.add_row("OBJS", std::vector<uint32_t>{0x20000001u, 96, COURSE3D_FIXTURE_MODEL_ID, 0, 0, 0, 0, 0, 0,
                                                          0x40000000, uint32_t(M), uint32_t(M), uint32_t(M),
                                                          0xFFFFFFFFu, 0, 0});
         },
         "3D course=300 object=3 coins: missing/invalid controller"},
    };
    for (const auto& k : cases) {
        auto bad = std::make_unique<coin_course>();
        bad->course = sky_fixture(-1, k.edit);
        // The course itself has to open, so that the refusal below comes from its coins.
        ASSERT_EQ(bad->course->opened, 1) << k.what << ": " << bad->course->message;
        // A nonzero pattern also reveals a failed open that clears the config, which a zeroed one
        // would hide.
        std::memset(&bad->config, 0x42, sizeof bad->config);
        const orvane_mesh_course_coins_config before = bad->config;
        EXPECT_EQ(orvane_mesh_course_coins_config_open(&bad->course->course, &bad->config, bad->message,
                                                       sizeof bad->message),
                  0)
            << k.what;
        EXPECT_EQ(bad->message, k.message) << k.what;
        EXPECT_EQ(std::memcmp(&before, &bad->config, sizeof before), 0) << k.what;
    }
}

// Each case resolves one turn from a fresh state. picked is a mask of placements but after counts
// coins: crossing coin 1 gives mask 3 yet raises the count only from 2 to 3. The sweep from 4 m to
// 11 m crosses both coins and takes just the nearer one.
TEST(Coins, ResolveCases) {
    auto c = standard();
    const struct {
        const char* what;
        uint32_t count;
        int32_t from[2], to[2];  // racer x before and after, metres
        uint8_t coins[2];        // held before
        uint32_t mode;
        // Row 8 strikes after collection: 2 held plus 1 picked makes 3, and losing 3 leaves 0.
        // Were the loss taken first, only 2 could go and the racer would end with 1.
        uint8_t row, row_count;  // a loss row struck for racer 0
        uint64_t picked[2];
        uint8_t after[2];
        uint8_t lost0;
    } cases[] = {
        {"sweeping through coin 1 takes both its placements", 1, {4, 0}, {6, 0}, {2, 0}, 1, 0, 0, {3, 0}, {3, 0}, 0},
        {"the earliest coin on the way", 1, {4, 0}, {11, 0}, {2, 0}, 1, 0, 0, {3, 0}, {3, 0}, 0},
        {"a racer at the cap passes through", 1, {4, 0}, {6, 0}, {10, 0}, 1, 0, 0, {0, 0}, {10, 0}, 0},
        {"the lower racer index collects first", 2, {4, 4}, {6, 6}, {2, 2}, 1, 0, 0, {3, 0}, {3, 2}, 0},
        {"kind 0 strikes with its count", 1, {0, 0}, {1, 0}, {5, 0}, 1, 0, 3, {0, 0}, {2, 0}, 3},
        {"kind 3 after collection", 1, {4, 0}, {6, 0}, {2, 0}, 1, 8, 1, {3, 0}, {0, 0}, 3},
        {"losses stop at zero", 1, {0, 0}, {1, 0}, {1, 0}, 1, 3, 2, {0, 0}, {0, 0}, 1},
        {"mode outside the mask", 1, {4, 0}, {6, 0}, {2, 0}, 32, 0, 0, {0, 0}, {0, 0}, 0},
    };
    for (const auto& k : cases) {
        orvane_mesh_course_coins_state s{};
        ASSERT_EQ(orvane_mesh_course_coins_init(&c->config, &s), 1);
        turn t;
        t.count = k.count;
        t.mode = k.mode;
        for (uint32_t r = 0; r < k.count; ++r) {
            // Racers are a quarter of a metre apart sideways, close enough for both paths to cross
            // coin 1, so the racer index decides who gets it.
            t.before[r] = racer_at(k.from[r] * M, int32_t(r) * M / 4);
            t.after[r] = racer_at(k.to[r] * M, int32_t(r) * M / 4);
            // Replaces the count that init gave, so this must come after it.
            s.coins[r] = k.coins[r];
        }
        t.rows[k.row][0] = k.row_count;
        orvane_mesh_coin_turn_result out{};
        const int ok = resolve(*c, s, t, out);
        // This case covers two things: mode 32 is refused outright, while mode 2 is accepted but
        // lies outside a mask of 1. The second resolve reuses the sweep through coin 1, so only
        // the mask keeps the racer from collecting.
        if (k.mode == 32) {
            EXPECT_EQ(ok, 0) << k.what << ": 32 is not a mode bit";
            t.mode = 2;
            mcr1_spec closed;
            closed.mode_mask = 1;
            auto narrow = standard(closed);
            orvane_mesh_course_coins_state n{};
            ASSERT_EQ(orvane_mesh_course_coins_init(&narrow->config, &n), 1);
            // Half scale is planted here so that the 0x10000 expected below can only have been
            // written by resolve.
            n.scale[0] = 0x8000;
            ASSERT_EQ(resolve(*narrow, n, t, out), 1);
            EXPECT_EQ(out.picked[0], 0u) << k.what;
            EXPECT_EQ(out.after[0], 0u) << k.what << ": the result stays zero";
            EXPECT_EQ(n.coins[0], 2u) << k.what;
            EXPECT_EQ(n.scale[0], 0x10000) << k.what << ": the scale is still recorded";
            continue;
        }
        ASSERT_EQ(ok, 1) << k.what;
        for (uint32_t r = 0; r < k.count; ++r) {
            EXPECT_EQ(out.picked[r], k.picked[r]) << k.what << " racer " << r;
            EXPECT_EQ(out.after[r], k.after[r]) << k.what << " racer " << r;
        }
        EXPECT_EQ(out.lost[0], k.lost0) << k.what;
        EXPECT_TRUE(orvane_mesh_course_coins_valid(&c->config, &s)) << k.what;
    }
}

// The same loss row strikes on each of 16 ticks, but it may only count once in eight. Two strikes
// at a loss of 2 make 4, well under the 10 coins held, so running out cannot hide an extra strike.
TEST(Coins, KindTwoStrikesOncePerEightTicks) {
    auto c = standard();
    orvane_mesh_course_coins_state s{};
    ASSERT_EQ(orvane_mesh_course_coins_init(&c->config, &s), 1);
    s.coins[0] = 10;
    uint32_t total = 0;
    for (int tick = 0; tick < 16; ++tick) {
        turn t;
        t.before[0] = racer_at(0);
        t.after[0] = racer_at(0);
        t.rows[2][0] = 1;
        orvane_mesh_coin_turn_result out{};
        ASSERT_EQ(resolve(*c, s, t, out), 1);
        total += out.lost[0];
        if (out.lost[0]) {
            // causes has one bit per loss kind, here bit 2 for kind 2.
            EXPECT_EQ(out.causes[0], 1u << 2);
        }
        // Stepping the state once after each resolve is what makes a pass of this loop one tick.
        ASSERT_EQ(orvane_mesh_course_coins_advance(&c->config, &s), 1);
    }
    EXPECT_EQ(total, 4u) << "two strikes of loss 2 in 16 ticks";
}

// Runs the full turn, which works out collection and losses from the item tick instead of taking
// them from the test.
TEST(Coins, TurnReadsTheItemTick) {
    auto c = standard();
    const orvane_mesh_kart_rules rules = template_kart_rules();
    orvane_mesh_course_coins_state s{};
    ASSERT_EQ(orvane_mesh_course_coins_init(&c->config, &s), 1);
    orvane_mesh_time_trial before[2] = {racer_at(4 * M), racer_at(4 * M, M / 4)};
    orvane_mesh_time_trial after[2] = {racer_at(6 * M), racer_at(6 * M, M / 4)};
    // The last number is the target racer. Racer 0 holds 2 coins and is asked for 1 by first_mask
    // and 1 by each of two damage outcomes, 3 in all, so it loses the 2 it has.
    orvane_mesh_coin_outcome outcomes[3] = {{3, 1, 0}, {3, 1, 0}, {7, 0, 1}};
    orvane_mesh_coin_item_tick items{};
    items.racers_before = items.racers_after = 2;
    items.marker_mask = 3;
    items.first_mask = 1;  // racer 0 is hit: no collection, loss kind 0
    items.source_lock_clock[1] = 128;
    items.outcomes = outcomes;
    items.outcome_count = 3;
    orvane_mesh_coin_turn_result out{};
    char message[200];
    ASSERT_EQ(orvane_mesh_course_coin_turn(&c->config, &s, 1, &rules, nullptr, before, after, 2, &items, 0, &out,
                                           message, sizeof message),
              1)
        << message;
    EXPECT_EQ(out.picked[0], 0u);
    EXPECT_EQ(out.picked[1], 3u) << "racer 1 takes coin 1";
    EXPECT_EQ(out.lost[0], 2u) << "kind 0 once, then two damage requests of kind 0 after collection (capped)";
    EXPECT_EQ(out.causes[0], 1u);
    EXPECT_EQ(out.lost[1], 0u) << "kind 7 spared racer 1 the clock loss";

    // Taken after the good turn, so each refusal is compared with the state that turn left behind.
    const orvane_mesh_course_coins_state kept = s;
    const struct {
        const char* what;
        orvane_mesh_coin_outcome outcome;
        uint16_t clock;
        const char* message;
    } bad[] = {
        {"kind 14", {14, 0, 1}, 0, "3D course=300 coins: invalid item outcome"},
        {"damage without target", {3, 0, 255}, 0, "3D course=300 coins: item outcome targets inactive racer"},
        {"clock 0x8000", {0, 0, 1}, 0x8000, "3D course=300 coins: invalid source lock clock"},
    };
    for (const auto& b : bad) {
        orvane_mesh_coin_item_tick i = items;
        i.outcomes = &b.outcome;
        i.outcome_count = 1;
        // Only the clock case puts a nonzero value here; its outcome is of kind 0 with an active
        // target, which leaves the clock as the reason for refusal.
        i.source_lock_clock[0] = b.clock;
        orvane_mesh_coin_turn_result r{};
        std::memset(&r, 0x6B, sizeof r);
        const orvane_mesh_coin_turn_result r_before = r;
        EXPECT_EQ(orvane_mesh_course_coin_turn(&c->config, &s, 1, &rules, nullptr, before, after, 2, &i, 0, &r,
                                               message, sizeof message),
                  0)
            << b.what;
        EXPECT_STREQ(message, b.message) << b.what;
        EXPECT_EQ(std::memcmp(&r, &r_before, sizeof r), 0) << b.what;
        EXPECT_EQ(std::memcmp(&s, &kept, sizeof s), 0) << b.what;
    }
}

TEST(Coins, SpeedCapAndHash) {
    mcr1_spec rules;
    // The ratio climbs by 0x400 per coin up to 20 coins and then stays at 0xD000. Two coins give
    // 0x8000 + 2 * 0x400 = 0x8800.
    for (uint32_t k = 0; k < 100; ++k) rules.ratio[k] = 0x8000 + 0x400 * (k < 20 ? k : 20);
    auto c = standard(rules);
    orvane_mesh_course_coins_state s{};
    ASSERT_EQ(orvane_mesh_course_coins_init(&c->config, &s), 1);
    orvane_mesh_kart_effects e{0x10000, 0x10000, 0, 0x10000, 0x10000, 0, 0, 0, 0, 0};
    ASSERT_EQ(orvane_mesh_course_coins_effect(&c->config, &s, 1, 0, &e), 1);
    EXPECT_EQ(e.speed_scale, 0x8800u) << "two coins: ratio[2]";
    // The first call lowered the scale, so it goes back to 1.0 before the boost case; otherwise
    // the old cap would still show.
    e.speed_scale = 0x10000;
    e.boost_active = 1;
    ASSERT_EQ(orvane_mesh_course_coins_effect(&c->config, &s, 1, 0, &e), 1);
    EXPECT_EQ(e.speed_scale, 0x10000u) << "a boost is not capped";
    EXPECT_EQ(orvane_mesh_course_coins_effect(&c->config, &s, 3, 0, &e), 0);

    const uint64_t h = orvane_mesh_course_coins_hash(&s, 0xCBF29CE484222325ull);
    // Zero is what the hash returns for an invalid state, as checked below, so a valid one must
    // differ from it.
    EXPECT_NE(h, 0u);
    orvane_mesh_course_coins_state other = s;
    // Racer 7 never drives here, yet its coins still count towards the hash.
    other.coins[7] = 3;
    EXPECT_NE(orvane_mesh_course_coins_hash(&other, 0xCBF29CE484222325ull), h);
    other.scale[0] = 100;
    EXPECT_EQ(orvane_mesh_course_coins_hash(&other, 0xCBF29CE484222325ull), 0u);
    // A zeroed state passes the seed through unchanged, so a course without coins does not alter a
    // running hash.
    const orvane_mesh_course_coins_state disabled{};
    EXPECT_EQ(orvane_mesh_course_coins_hash(&disabled, 77u), 77u);
}

}  // namespace
