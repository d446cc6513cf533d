/*
 * Exercises the item status functions on records of per-racer countdown timers. Records come from
 * make(), are changed by activations, hits, lightning or a haunt lock, then read by prepare_drive,
 * which turns the timers into kart effects, and counted down by advance. The return codes checked
 * here are 0 for done, 1 for a bad argument, record or rule set, 2 for an activation or lock the
 * racer's state refuses, and 3 when no further golden window fits. Refused calls are compared
 * bytewise against a copy taken beforehand, since a refusal must leave the record as it was. The
 * plain functions take rules directly, while the _checked and _again forms take rules that passed
 * orvane_mesh_item_rules_check once.
 */
#include "race3d_state/item_status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "support/item_test_rules.h"
#include "support/allocation_counter.h"

namespace {

using status = orvane_mesh_item_status;

// The 0x33 fill puts junk in the record first, so a field that init fails to write shows up in
// later checks instead of passing as a lucky zero. It also gives two records made with the same
// arguments the same starting bytes, which the memcmp comparisons between records rely on.
status make(uint32_t count = 2, uint32_t humans = 1) {
    status s;
    std::memset(&s, 0x33, sizeof s);
    // EXPECT, not ASSERT: GoogleTest's ASSERT macros return without a value, so they don't compile
    // in a function that returns a status.
    EXPECT_EQ(orvane_mesh_item_status_init(&s, count, humans), 0u);
    return s;
}

// Runs the given number of ticks and returns the union of the racers whose golden window ended in
// them, bit i for racer i. With ticks 0 it returns 0 and leaves the record alone.
uint32_t advance(status& s, const orvane_mesh_item_rules& r, uint32_t ticks = 1) {
    uint32_t expired = 0, all = 0;
    for (uint32_t t = 0; t < ticks; ++t) {
        EXPECT_EQ(orvane_mesh_item_status_advance(&s, &r, &expired), 0u);
        // ORed together because expired reports one tick at a time; returning the last value would
        // lose an expiry that fell on an earlier tick.
        all |= expired;
    }
    return all;
}

}  // namespace

// Runs each item type from 0 to 9, plus the unknown type 10, on a fresh record. The table pairs a
// starting state with the return code and, for accepted items, the timers expected afterwards.
TEST(ItemStatus, Activations) {
    const orvane_mesh_item_rules rules = test_item_rules();
    // Racer 0 is human, racer 1 a CPU; `prep` readies racer 1 before the activation.
    using edit = std::function<void(orvane_mesh_item_racer_status&)>;
    using check = std::function<void(const orvane_mesh_item_racer_status&)>;
    // Star blocks the hold, shrink and ink types with 2, and a bullet blocks ink too. Type 2 gives
    // 2 as well when no golden window is open, whereas type 10 gives 1 because it is no item at
    // all.
    const struct {
        const char* name;
        uint32_t type;
        edit prep;
        uint32_t want;
        // Left null in the rows that expect a refusal. Calling an empty std::function throws, so
        // the loop must reach it only when want is 0.
        check after;
    } cases[] = {
        {"boost", 0, [](auto&) {}, 0, [](auto& x) { EXPECT_EQ(x.boost_request, 1); EXPECT_EQ(x.boost_left, 0); }},
        {"golden", 1, [](auto&) {}, 0, [](auto& x) { EXPECT_EQ(x.golden_left, 600); EXPECT_EQ(x.boost_request, 1); }},
        {"golden boost without a window", 2, [](auto&) {}, 2, nullptr},
        {"cpu star", 3, [](auto& x) { x.spin_left = 5; x.recover_left = 6; x.fantel_left = 7; x.hold_left = 8; }, 0,
         [](auto& x) {
             // Racer 1 is a CPU, so this is the CPU duration; the human one is checked after the
             // loop with a different number.
             EXPECT_EQ(x.star_left, 450);
             // An OR is zero only when each operand is zero, so one check shows that the star
             // cleared the four timers prep had set to 5, 6, 7 and 8.
             EXPECT_EQ(x.spin_left | x.recover_left | x.fantel_left | x.hold_left, 0);
         }},
        {"fantel", 4, [](auto&) {}, 0, [](auto& x) { EXPECT_EQ(x.fantel_left, 180); }},
        {"hold", 5, [](auto&) {}, 0, [](auto& x) { EXPECT_EQ(x.hold_left, 120); }},
        {"hold under star", 5, [](auto& x) { x.star_left = 1; }, 2, nullptr},
        {"actor hold", 6, [](auto&) {}, 0, [](auto& x) { EXPECT_EQ(x.hold_left, 360); }},
        {"actor hold under star", 6, [](auto& x) { x.star_left = 1; }, 2, nullptr},
        {"actor shrink beyond the rule's ticks", 7, [](auto&) {}, 0, [](auto& x) { EXPECT_EQ(x.shrink_left, 360); }},
        {"actor shrink under star", 7, [](auto& x) { x.star_left = 1; }, 2, nullptr},
        {"bullet", 8, [](auto& x) { x.shrink_left = 5; x.spin_left = 6; x.hold_left = 7; x.recover_left = 9; }, 0,
         [](auto& x) {
             EXPECT_EQ(x.bullet_left, 420);
             EXPECT_EQ(x.shrink_left | x.spin_left | x.hold_left, 0);
             // Unlike the star, the bullet leaves recovery running: the 9 set by prep must survive
             // while shrink, spin and hold are wiped.
             EXPECT_EQ(x.recover_left, 9);
         }},
        {"ink", 9, [](auto&) {}, 0, [](auto& x) { EXPECT_EQ(x.ink_left, 300); }},
        {"ink under star", 9, [](auto& x) { x.star_left = 3; }, 2, nullptr},
        {"ink under bullet", 9, [](auto& x) { x.bullet_left = 3; }, 2, nullptr},
        {"type 10", 10, [](auto&) {}, 1, nullptr},
    };
    for (const auto& c : cases) {
        status s = make();
        c.prep(s.racers[1]);
        // Proves that the prepared state is itself legal. Otherwise a return of 1 could come from
        // a broken setup and say nothing about the item.
        ASSERT_EQ(orvane_mesh_item_status_valid(&s, &rules), 1) << c.name;
        const status before = s;
        EXPECT_EQ(orvane_mesh_item_status_activate(&s, &rules, 1, c.type), c.want) << c.name;
        if (c.want != 0) {
            // Whether the refusal is 1 or 2, not a byte may change, so a caller can try an item
            // without saving the record first.
            EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0) << c.name;
        } else {
            c.after(s.racers[1]);
            EXPECT_EQ(orvane_mesh_item_status_valid(&s, &rules), 1) << c.name;
        }
    }
    // A human's star lasts the player ticks.
    orvane_mesh_item_rules short_star = rules;
    // Set to 300 so that it differs from the 450 a CPU gets; with equal values a mix-up of the two
    // rules would go unnoticed.
    short_star.rules[ORVANE_MESH_ITEM_STAR_TICKS_PLAYER] = 300;
    status s = make();
    ASSERT_EQ(orvane_mesh_item_status_activate(&s, &short_star, 0, 3), 0u);
    EXPECT_EQ(s.racers[0].star_left, 300);
    // The record has racers 0 and 1, so index 2 is a bad argument and gives 1, not the 2 used for
    // a racer whose state forbids the item.
    EXPECT_EQ(orvane_mesh_item_status_activate(&s, &rules, 2, 0), 1u);
}

// The haunt lock takes its length from the caller, not from the rules: 90 ticks asked for become
// hold_left 90. It stops the racer but gives no protection from hits.
TEST(ItemStatus, HauntLockHoldsAndNeverProtects) {
    const orvane_mesh_item_rules rules = test_item_rules();
    status s = make();
    ASSERT_EQ(orvane_mesh_item_status_source_haunt_lock(&s, &rules, 1, 90), 0u);
    EXPECT_EQ(s.racers[1].hold_left, 90);
    EXPECT_EQ(s.racers[1].star_left, 0);
    // 9 is none of the outcomes 0, 1 and 2, so a call that returned 0 without writing the outcome
    // would be caught.
    uint32_t outcome = 9;
    ASSERT_EQ(orvane_mesh_item_status_damage(&s, &rules, 1, 1, &outcome), 0u);
    EXPECT_EQ(outcome, 2u);  // a haunted racer is hit like any other

    status star = make();
    star.racers[1].star_left = 10;
    const status copy = star;
    // The three refusals run on one record: star gives 2, while a length of 0 and a racer past the
    // count give 1. The zero length is tried on racer 0, who has no star, so the length is the
    // only reason to refuse.
    EXPECT_EQ(orvane_mesh_item_status_source_haunt_lock(&star, &rules, 1, 90), 2u);
    EXPECT_EQ(orvane_mesh_item_status_source_haunt_lock(&star, &rules, 0, 0), 1u);
    EXPECT_EQ(orvane_mesh_item_status_source_haunt_lock(&star, &rules, 2, 5), 1u);
    EXPECT_EQ(std::memcmp(&star, &copy, sizeof star), 0);
}

// Outcome 0 means nothing happened, 1 that star or bullet blocked the hit, and 2 that it landed.
// All three return 0, because a hit without effect is still a valid call.
TEST(ItemStatus, DamageAndLightning) {
    const orvane_mesh_item_rules rules = test_item_rules();
    // damage (0) or lightning impact (1), the racer's state, hit flag, outcome.
    using edit = std::function<void(orvane_mesh_item_racer_status&)>;
    // The star row also has recovery running and expects 1, which fixes the order: star is tested
    // before the protection that gives 0. Recovery and fantel stop ordinary damage but not
    // lightning, while a bullet stops both.
    const struct {
        const char* name;
        int lightning;
        edit prep;
        uint32_t hit;
        uint32_t outcome;
    } cases[] = {
        {"no hit", 0, [](auto&) {}, 0, 0},
        {"plain hit", 0, [](auto& x) { x.boost_left = 5; x.boost_request = 1; x.hold_left = 4; }, 1, 2},
        {"star", 0, [](auto& x) { x.star_left = 1; x.recover_left = 30; }, 1, 1},
        {"bullet", 0, [](auto& x) { x.bullet_left = 1; }, 1, 1},
        {"recovering", 0, [](auto& x) { x.recover_left = 30; }, 1, 0},
        {"fantel", 0, [](auto& x) { x.fantel_left = 30; }, 1, 0},
        {"lightning through recovery", 1, [](auto& x) { x.recover_left = 30; }, 1, 2},
        {"lightning through fantel", 1, [](auto& x) { x.fantel_left = 30; }, 1, 2},
        {"lightning on a bullet", 1, [](auto& x) { x.bullet_left = 30; }, 1, 1},
        {"lightning no hit", 1, [](auto&) {}, 0, 0},
    };
    for (const auto& c : cases) {
        status s = make();
        c.prep(s.racers[1]);
        const status before = s;
        uint32_t outcome = 9;
        // Both functions take the same arguments, so one table covers them and the rows differ
        // only where lightning ignores recovery and fantel.
        const uint32_t r = c.lightning ? orvane_mesh_item_status_lightning_impact(&s, &rules, 1, c.hit, &outcome)
                                       : orvane_mesh_item_status_damage(&s, &rules, 1, c.hit, &outcome);
        ASSERT_EQ(r, 0u) << c.name;
        EXPECT_EQ(outcome, c.outcome) << c.name;
        // Outcomes 0 and 1 must leave the record untouched, even though the call itself succeeded.
        if (c.outcome != 2) {
            EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0) << c.name;
        } else {
            const auto& x = s.racers[1];
            // A landed hit starts spin and recovery together, 40 and 60 ticks, so the racer stays
            // protected for a while after the spin ends. In the lightning row that began with
            // recovery at 30, the 60 also shows that recovery restarts.
            EXPECT_EQ(x.spin_left, 40) << c.name;
            EXPECT_EQ(x.recover_left, 60) << c.name;
            // A hit drops a running boost, a waiting boost request and a hold. Code that wants a
            // boost after the spin must therefore ask for it after the hit.
            EXPECT_EQ(x.boost_left | x.boost_request | x.hold_left, 0) << c.name;
        }
    }

    // Under star a shell is blocked; right after the star, an older hit's protection ignores it.
    status s = make();
    s.racers[1].star_left = 1;
    s.racers[1].recover_left = 30;
    uint32_t outcome = 9;
    ASSERT_EQ(orvane_mesh_item_status_damage(&s, &rules, 1, 1, &outcome), 0u);
    EXPECT_EQ(outcome, 1u);
    // One tick takes star_left from 1 to 0 while recovery, begun at 30, still runs. The same hit
    // that was blocked with 1 is now ignored with 0.
    advance(s, rules);
    ASSERT_EQ(orvane_mesh_item_status_damage(&s, &rules, 1, 1, &outcome), 0u);
    EXPECT_EQ(outcome, 0u);

    // Lightning strikes every flagged racer but the user and those under star or Ramshot.
    status many = make(5, 1);
    many.racers[2].star_left = 5;
    many.racers[3].bullet_left = 5;
    many.racers[4].shrink_left = 7;
    // Every racer is flagged, the user included, so the exclusions below come from the function
    // and not from the flags.
    const uint8_t flags[5] = {1, 1, 1, 1, 1};
    uint32_t struck = 0;
    ASSERT_EQ(orvane_mesh_item_status_lightning(&many, &rules, 0, flags, 5, &struck), 0u);
    // 0x12 has bits 1 and 4 set. Racer 0 is the user, racer 2 has a star and racer 3 a bullet,
    // which leaves racers 1 and 4.
    EXPECT_EQ(struck, 0x12u);
    EXPECT_EQ(many.racers[0].shrink_left, 0);
    // 180 is the shrink that lightning gives, shorter than the 360 of item type 7.
    EXPECT_EQ(many.racers[1].shrink_left, 180);
    EXPECT_EQ(many.racers[4].shrink_left, 180);  // a running shrink restarts
    const status copy = many;
    // Flags must be 0 or 1. The 2 sits at racer 1, after a good entry, so the record comparison
    // below would reveal a strike applied before all flags were checked.
    const uint8_t bad[5] = {1, 2, 0, 0, 0};
    EXPECT_EQ(orvane_mesh_item_status_lightning(&many, &rules, 0, bad, 5, &struck), 1u);
    EXPECT_EQ(orvane_mesh_item_status_lightning(&many, &rules, 5, flags, 5, &struck), 1u);
    // The flag count must equal the record's five racers; a shorter array is refused instead of
    // being read as unflagged for the rest.
    EXPECT_EQ(orvane_mesh_item_status_lightning(&many, &rules, 0, flags, 4, &struck), 1u);
    EXPECT_EQ(orvane_mesh_item_status_damage(&many, &rules, 1, 2, &outcome), 1u);
    EXPECT_EQ(orvane_mesh_item_status_damage(&many, &rules, 5, 1, &outcome), 1u);
    EXPECT_EQ(std::memcmp(&many, &copy, sizeof many), 0);
    // Still the mask from the successful strike: a refused call writes neither the record nor its
    // output.
    EXPECT_EQ(struck, 0x12u);
}

// Each golden activation opens its own window and golden_left shows the one that ends first. After
// 10 ticks the first window has 590 left and the second starts at 600, so golden_left reads 590
// and the count is 2.
TEST(ItemStatus, GoldenGrants) {
    const orvane_mesh_item_rules rules = test_item_rules();
    status s = make();
    ASSERT_EQ(orvane_mesh_item_status_activate(&s, &rules, 1, 1), 0u);
    EXPECT_EQ(advance(s, rules, 10), 0u);
    ASSERT_EQ(orvane_mesh_item_status_activate(&s, &rules, 1, 1), 0u);
    EXPECT_EQ(s.racers[1].golden_left, 590);
    // Type 2 is accepted because a window is open, and the count of 2 just below shows that using
    // it closes neither window.
    EXPECT_EQ(orvane_mesh_item_status_activate(&s, &rules, 1, 2), 0u);
    uint32_t count = 0;
    ASSERT_EQ(orvane_mesh_item_status_auxiliary_count(&s, &rules, &count), 0u);
    EXPECT_EQ(count, 2u);
    // After 589 more ticks the windows have 1 and 11 left, and none has ended yet.
    EXPECT_EQ(advance(s, rules, 589), 0u);
    EXPECT_EQ(s.racers[1].golden_left, 1);
    uint32_t expired = 0;
    ASSERT_EQ(orvane_mesh_item_status_advance(&s, &rules, &expired), 0u);
    // Bit 1, for racer 1, is reported although the racer still has another window: expired tells
    // that a window ended, not that golden is over. golden_left then moves on to the second
    // window's 10.
    EXPECT_EQ(expired, 2u);
    EXPECT_EQ(s.racers[1].golden_left, 10);
    ASSERT_EQ(orvane_mesh_item_status_auxiliary_count(&s, &rules, &count), 0u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(advance(s, rules, 10), 2u);
    EXPECT_EQ(s.racers[1].golden_left, 0);
    // With both windows gone, type 2 is back to being refused for lack of one.
    EXPECT_EQ(orvane_mesh_item_status_activate(&s, &rules, 1, 2), 2u);

    // 64 windows run at once; the 65th is refused and changes nothing.
    status full = make(8, 0);
    // i % 8 gives each of the eight racers eight windows. The code 3 keeps a lack of room apart
    // from a bad argument (1) and an unsuitable state (2).
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(orvane_mesh_item_status_activate(&full, &rules, i % 8, 1), 0u) << i;
    const status copy = full;
    EXPECT_EQ(orvane_mesh_item_status_activate(&full, &rules, 3, 1), 3u);
    EXPECT_EQ(std::memcmp(&full, &copy, sizeof full), 0);
}

// Checks the effects computed from each state, then when a waiting boost request turns into a
// running boost.
TEST(ItemStatus, PrepareDrive) {
    const orvane_mesh_item_rules rules = test_item_rules();
    using edit = std::function<void(orvane_mesh_item_racer_status&)>;
    // speed, boost scale, boost accel, second factor, star scale, star accel, four flags.
    const struct {
        // Shrink halves both speed and the second factor, 65536 to 32768, while a hold halves
        // speed alone. Star cancels the shrink penalty without clearing shrink_left, spinning
        // suppresses a running boost, and a bullet yields the same effects as a star.
        const char* name;
        edit prep;
        orvane_mesh_kart_effects want;
    } cases[] = {
        {"idle", [](auto&) {}, {65536, 65536, 0, 65536, 0, 0, 0, 0, 0, 0}},
        {"boost", [](auto& x) { x.boost_left = 3; }, {65536, 78643, 4305715, 65536, 0, 0, 1, 0, 0, 0}},
        {"boost while spinning", [](auto& x) { x.boost_left = 3; x.spin_left = 2; }, {65536, 65536, 0, 65536, 0, 0, 0, 1, 1, 0}},
        {"shrunk", [](auto& x) { x.shrink_left = 9; }, {32768, 65536, 0, 32768, 0, 0, 0, 0, 0, 0}},
        {"held", [](auto& x) { x.hold_left = 9; }, {32768, 65536, 0, 65536, 0, 0, 0, 0, 0, 0}},
        {"shrunk under star", [](auto& x) { x.shrink_left = 9; x.star_left = 4; }, {65536, 65536, 0, 65536, 68813, 4305715, 0, 0, 0, 1}},
        {"bullet", [](auto& x) { x.bullet_left = 4; }, {65536, 65536, 0, 65536, 68813, 4305715, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        status s = make();
        c.prep(s.racers[1]);
        const status before = s;
        orvane_mesh_kart_effects e;
        // Filled with 0x77 so that a field prepare_drive leaves unwritten fails the bytewise
        // comparison with want.
        std::memset(&e, 0x77, sizeof e);
        ASSERT_EQ(orvane_mesh_item_status_prepare_drive(&s, &rules, 1, 1, &e), 0u) << c.name;
        EXPECT_EQ(std::memcmp(&e, &c.want, sizeof e), 0) << c.name;
        // No row has a boost request waiting, so preparing must leave the record alone; starting a
        // requested boost is what makes it write.
        EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0) << c.name;
    }

    // A boost asked for while spinning starts on the first prepare after the spin.
    status s = make();
    uint32_t outcome = 0;
    // The hit comes before the activation because it clears boost_request; in the other order no
    // boost would be left to wait.
    ASSERT_EQ(orvane_mesh_item_status_damage(&s, &rules, 1, 1, &outcome), 0u);
    ASSERT_EQ(orvane_mesh_item_status_activate(&s, &rules, 1, 0), 0u);
    orvane_mesh_kart_effects e{};
    uint32_t tick = 0;
    // The limit of 100 ends the loop if the boost never starts, so a failure shows up as a wrong
    // tick count and not as a hang.
    while (s.racers[1].boost_left == 0 && tick < 100) {
        ASSERT_EQ(orvane_mesh_item_status_prepare_drive(&s, &rules, 1, 1, &e), 0u);
        // Skipped on the round that starts the boost, so that boost_left is still the full 90 when
        // it is checked below.
        if (s.racers[1].boost_left == 0) advance(s, rules);
        ++tick;
    }
    EXPECT_EQ(tick, 41u);  // spin_ticks 40 advances, then the prepare that starts it
    EXPECT_EQ(s.racers[1].boost_left, 90);
    EXPECT_EQ(s.racers[1].boost_request, 0);
    EXPECT_EQ(e.boost_active, 1);

    // Not allowed: the request waits. A clear drops it.
    status wait = make();
    ASSERT_EQ(orvane_mesh_item_status_activate(&wait, &rules, 0, 0), 0u);
    // The fourth argument, 0 here, forbids starting a boost on this call. The request stays at 1
    // and could still start on a later call that allows it.
    ASSERT_EQ(orvane_mesh_item_status_prepare_drive(&wait, &rules, 0, 0, &e), 0u);
    EXPECT_EQ(wait.racers[0].boost_request, 1);
    ASSERT_EQ(orvane_mesh_item_status_clear_transient(&wait, &rules, 0), 0u);
    // Now the boost is allowed, so boost_left staying 0 shows that clear_transient removed the
    // request and did not merely delay it.
    ASSERT_EQ(orvane_mesh_item_status_prepare_drive(&wait, &rules, 0, 1, &e), 0u);
    EXPECT_EQ(wait.racers[0].boost_left, 0);
    const orvane_mesh_kart_effects kept = e;
    // The allow argument must be 0 or 1, and racer 2 is past the count. Both calls must leave the
    // effects from the last good call in place.
    EXPECT_EQ(orvane_mesh_item_status_prepare_drive(&wait, &rules, 0, 2, &e), 1u);
    EXPECT_EQ(orvane_mesh_item_status_prepare_drive(&wait, &rules, 2, 1, &e), 1u);
    EXPECT_EQ(std::memcmp(&e, &kept, sizeof e), 0);
}

// Breaks one record at a time and expects every operation to give 1 without writing anything, so
// damaged state can't spread through whichever function sees it first.
TEST(ItemStatus, InvalidRecordsAreRefusedByEveryOperation) {
    const orvane_mesh_item_rules rules = test_item_rules();
    orvane_mesh_item_rules short_shrink = rules;
    // shrink_left 360 is valid while shrink_ticks is 180.
    status ok = make();
    // Item type 7 sets 360 by itself, so the validity limit has to admit it; the table below has
    // 361 as the first refused value.
    ok.racers[1].shrink_left = 360;
    EXPECT_EQ(orvane_mesh_item_status_valid(&ok, &short_shrink), 1);

    // Timer rows sit one past the limit, such as 91 for a boost of 90 or 451 for a star of 450. In
    // a grant the first number is the ticks left and the second the racer. The 601 grant sets
    // golden_left to match, which leaves its length as the fault under test.
    const std::function<void(status&)> breaks[] = {
        [](status& s) { s.golden_grants[5] = {10, 8, 0}; s.racer_count = 8; },
        [](status& s) { s.golden_grants[0] = {10, 2, 0}; },
        [](status& s) { s.golden_grants[0] = {0, 1, 0}; },
        [](status& s) { s.golden_grants[0] = {601, 1, 0}; s.racers[1].golden_left = 601; },
        [](status& s) { s.golden_grants[0] = {10, 1, 0}; },  // golden_left not derived
        [](status& s) { s.racers[1].shrink_left = 361; },
        [](status& s) { s.racers[1].boost_left = 91; },
        [](status& s) { s.racers[0].star_left = 451; },
        [](status& s) { s.racers[1].hold_left = -1; },
        [](status& s) { s.racers[1].bullet_left = 421; },
        [](status& s) { s.racers[1].ink_left = 301; },
        [](status& s) { s.racers[1].boost_request = 2; },
        [](status& s) { s.racers[2].ink_left = 1; },  // a racer past the count
        [](status& s) { s.human_mask = 4; },
        [](status& s) { s.racer_count = 0; },
    };
    // The lambdas have no names, so a failure prints k, the position in the table.
    for (size_t k = 0; k < sizeof breaks / sizeof breaks[0]; ++k) {
        status s = make();
        breaks[k](s);
        const status copy = s;
        // 77 stands in every output variable beforehand; finding it afterwards proves that none of
        // the refused calls wrote a result.
        uint32_t out = 77;
        orvane_mesh_kart_effects e{};
        const uint8_t flags[2] = {1, 1};
        EXPECT_EQ(orvane_mesh_item_status_valid(&s, &rules), 0) << k;
        // The calls below aim at racer 0 although most faults lie elsewhere, because the whole
        // record must be checked and not just the racer in use.
        EXPECT_EQ(orvane_mesh_item_status_activate(&s, &rules, 0, 0), 1u) << k;
        EXPECT_EQ(orvane_mesh_item_status_source_haunt_lock(&s, &rules, 0, 5), 1u) << k;
        EXPECT_EQ(orvane_mesh_item_status_damage(&s, &rules, 0, 1, &out), 1u) << k;
        EXPECT_EQ(orvane_mesh_item_status_lightning_impact(&s, &rules, 0, 1, &out), 1u) << k;
        EXPECT_EQ(orvane_mesh_item_status_lightning(&s, &rules, 0, flags, 2, &out), 1u) << k;
        EXPECT_EQ(orvane_mesh_item_status_advance(&s, &rules, &out), 1u) << k;
        EXPECT_EQ(orvane_mesh_item_status_prepare_drive(&s, &rules, 0, 1, &e), 1u) << k;
        EXPECT_EQ(orvane_mesh_item_status_clear_transient(&s, &rules, 0), 1u) << k;
        EXPECT_EQ(orvane_mesh_item_status_auxiliary_count(&s, &rules, &out), 1u) << k;
        EXPECT_EQ(out, 77u) << k;
        EXPECT_EQ(std::memcmp(&s, &copy, sizeof s), 0) << k;
    }
    status s = make();
    orvane_mesh_item_rules broken = rules;
    // Revision 0 makes the rules themselves invalid, so a sound record is refused too.
    broken.revision = 0;
    EXPECT_EQ(orvane_mesh_item_status_activate(&s, &broken, 0, 0), 1u);
    EXPECT_EQ(orvane_mesh_item_status_init(nullptr, 1, 0), 1u);
    // Eight racers are accepted elsewhere in these tests, so 9 is the first count too many. The
    // humans value 4 does not fit two racers, like human_mask 4 in the table above.
    EXPECT_EQ(orvane_mesh_item_status_init(&s, 9, 0), 1u);
    EXPECT_EQ(orvane_mesh_item_status_init(&s, 2, 4), 1u);
}

// A prepare over every racer checks the record on its first call only: the record each call
// leaves is valid, and the loop leaves what checking every call leaves. A later call still
// refuses its own arguments.
TEST(ItemStatus, PrepareDriveAgainOnTheRecordItLeft) {
    const orvane_mesh_item_rules rules = test_item_rules();
    orvane_mesh_item_checked_rules checked{};
    ASSERT_EQ(orvane_mesh_item_rules_check(&rules, &checked), 1);
    status every = make(8, 1);
    uint32_t outcome = 0;
    // The hit on racer 3 comes before the activations, since a hit clears a waiting request. Racer
    // 3 then holds a request that its spin keeps from starting.
    ASSERT_EQ(orvane_mesh_item_status_damage(&every, &rules, 3, 1, &outcome), 0u);  // its boost waits
    for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(orvane_mesh_item_status_activate(&every, &rules, i, 0), 0u);
    status once = every;
    for (uint32_t i = 0; i < 8; ++i) {
        orvane_mesh_kart_effects a{}, b{};
        // Racers 1 and 5 are not allowed to boost, so the loop covers started, forbidden and
        // spin-blocked requests in one pass.
        const uint32_t allow = i % 4 == 1 ? 0 : 1;
        ASSERT_EQ(orvane_mesh_item_status_prepare_drive_checked(&every, &checked, i, allow, &a), 0u) << i;
        // The first call must be the checked form: the again form takes the record as already
        // valid and relies on that check.
        ASSERT_EQ(i == 0 ? orvane_mesh_item_status_prepare_drive_checked(&once, &checked, i, allow, &b)
                         : orvane_mesh_item_status_prepare_drive_again(&once, &checked, i, allow, &b),
                  0u)
            << i;
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i;
        // Compared after each racer, not just at the end, so a difference is reported at the racer
        // that caused it.
        EXPECT_EQ(std::memcmp(&every, &once, sizeof every), 0) << i;
        // This is what makes the next again call legitimate: each call must leave a record that a
        // full check would still accept.
        EXPECT_EQ(orvane_mesh_item_status_valid_checked(&once, &checked), 1) << i;
    }
    // Racer 0 started its 90 ticks, racer 1 was forbidden and racer 3 is spinning, so the last two
    // still have their requests.
    EXPECT_EQ(once.racers[0].boost_left, 90);
    EXPECT_EQ(once.racers[1].boost_request, 1);
    EXPECT_EQ(once.racers[3].boost_request, 1);
    const status kept = once;
    orvane_mesh_kart_effects e{};
    // Skipping the record check doesn't skip the argument checks: a racer past the eight, an allow
    // value of 2, null pointers and rules that never passed the check are each refused.
    EXPECT_EQ(orvane_mesh_item_status_prepare_drive_again(&once, &checked, 8, 1, &e), 1u);
    EXPECT_EQ(orvane_mesh_item_status_prepare_drive_again(&once, &checked, 0, 2, &e), 1u);
    EXPECT_EQ(orvane_mesh_item_status_prepare_drive_again(&once, &checked, 0, 1, nullptr), 1u);
    const orvane_mesh_item_checked_rules refused{};
    EXPECT_EQ(orvane_mesh_item_status_prepare_drive_again(&once, &refused, 0, 1, &e), 1u);
    EXPECT_EQ(orvane_mesh_item_status_prepare_drive_again(nullptr, &checked, 0, 1, &e), 1u);
    EXPECT_EQ(std::memcmp(&once, &kept, sizeof once), 0);
}

// Runs a busy race of eight racers and expects no allocation in any tick. The record, effects and
// flags are built before counting begins.
TEST(ItemStatus, TicksAllocateNothing) {
    const orvane_mesh_item_rules rules = test_item_rules();
    status s = make(8, 3);
    orvane_mesh_kart_effects e{};
    uint32_t out = 0;
    const uint8_t flags[8] = {1, 0, 1, 0, 1, 0, 1, 0};
    allocation_count_begin();
    // 700 ticks outlast the longest timer, the 600 of a golden window, so windows also run out
    // during the count.
    for (uint32_t tick = 0; tick < 700; ++tick) {
        const uint32_t r = tick % 8;
        // The result is ignored because refusals are expected here, for instance a hold under
        // star. Both remainders come from the same tick and share its parity, so even racers get
        // even types and odd racers odd ones.
        orvane_mesh_item_status_activate(&s, &rules, r, tick % 10);
        orvane_mesh_item_status_damage(&s, &rules, (r + 3) % 8, tick & 1, &out);
        // Happens on ticks 0, 97, 194 and so on up to 679, eight strikes in the run.
        if (tick % 97 == 0) orvane_mesh_item_status_lightning(&s, &rules, r, flags, 8, &out);
        // Every racer is prepared before the single advance, so a boost requested this tick can
        // start before the timers count down.
        for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(orvane_mesh_item_status_prepare_drive(&s, &rules, i, 1, &e), 0u);
        ASSERT_EQ(orvane_mesh_item_status_advance(&s, &rules, &out), 0u);
    }
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(orvane_mesh_item_status_valid(&s, &rules), 1);
}

TEST(ItemStatus, CheckedRulesGiveThePlainResultsAndUncheckedRulesAreRefused) {
    const orvane_mesh_item_rules rules = test_item_rules();
    orvane_mesh_item_rules broken = rules;
    broken.revision = 0;
    // refused starts out pointing at good rules, so finding null after the failed check proves
    // that the check clears it and doesn't leave an old pointer usable.
    orvane_mesh_item_checked_rules checked{}, refused{&rules};
    ASSERT_EQ(orvane_mesh_item_rules_check(&rules, &checked), 1);
    // The checked form keeps the address of the rules, not a copy, so the rules must outlive it.
    EXPECT_EQ(checked.rules, &rules);
    EXPECT_EQ(orvane_mesh_item_rules_check(&broken, &refused), 0);
    EXPECT_EQ(refused.rules, nullptr);
    EXPECT_EQ(orvane_mesh_item_rules_check(nullptr, &refused), 0);
    EXPECT_EQ(orvane_mesh_item_rules_check(&rules, nullptr), 0);

    // The same operations on two records, one through each form: every result and record agree.
    struct op {
        const char* name;
        // The second parameter receives the output value of operations that have one; the others
        // leave it at the caller's 77 in both forms.
        std::function<uint32_t(status&, uint32_t&)> plain, checked_form;
    };
    const orvane_mesh_item_checked_rules* c = &checked;
    const uint8_t flags[3] = {1, 1, 1};
    orvane_mesh_kart_effects e1{}, e2{};
    // The order matters, as the operations run one after another on the same pair of records. For
    // instance, racer 2 gets a star before the impact and the lightning, so both forms must also
    // agree on a blocked strike.
    const op ops[] = {
        {"golden", [&](status& s, uint32_t&) { return orvane_mesh_item_status_activate(&s, &rules, 0, 1); },
         [&](status& s, uint32_t&) { return orvane_mesh_item_status_activate_checked(&s, c, 0, 1); }},
        {"star", [&](status& s, uint32_t&) { return orvane_mesh_item_status_activate(&s, &rules, 2, 3); },
         [&](status& s, uint32_t&) { return orvane_mesh_item_status_activate_checked(&s, c, 2, 3); }},
        {"damage", [&](status& s, uint32_t& o) { return orvane_mesh_item_status_damage(&s, &rules, 1, 1, &o); },
         [&](status& s, uint32_t& o) { return orvane_mesh_item_status_damage_checked(&s, c, 1, 1, &o); }},
        {"impact",
         [&](status& s, uint32_t& o) { return orvane_mesh_item_status_lightning_impact(&s, &rules, 2, 1, &o); },
         [&](status& s, uint32_t& o) { return orvane_mesh_item_status_lightning_impact_checked(&s, c, 2, 1, &o); }},
        {"lightning",
         [&](status& s, uint32_t& o) { return orvane_mesh_item_status_lightning(&s, &rules, 0, flags, 3, &o); },
         [&](status& s, uint32_t& o) { return orvane_mesh_item_status_lightning_checked(&s, c, 0, flags, 3, &o); }},
        {"haunt", [&](status& s, uint32_t&) { return orvane_mesh_item_status_source_haunt_lock(&s, &rules, 1, 9); },
         [&](status& s, uint32_t&) { return orvane_mesh_item_status_source_haunt_lock_checked(&s, c, 1, 9); }},
        {"drive", [&](status& s, uint32_t&) { return orvane_mesh_item_status_prepare_drive(&s, &rules, 0, 1, &e1); },
         [&](status& s, uint32_t&) { return orvane_mesh_item_status_prepare_drive_checked(&s, c, 0, 1, &e2); }},
        {"advance", [&](status& s, uint32_t& o) { return orvane_mesh_item_status_advance(&s, &rules, &o); },
         [&](status& s, uint32_t& o) { return orvane_mesh_item_status_advance_checked(&s, c, &o); }},
        {"clear", [&](status& s, uint32_t&) { return orvane_mesh_item_status_clear_transient(&s, &rules, 0); },
         [&](status& s, uint32_t&) { return orvane_mesh_item_status_clear_transient_checked(&s, c, 0); }},
        {"count", [&](status& s, uint32_t& o) { return orvane_mesh_item_status_auxiliary_count(&s, &rules, &o); },
         [&](status& s, uint32_t& o) { return orvane_mesh_item_status_auxiliary_count_checked(&s, c, &o); }},
    };
    // Built alike so that they start equal byte for byte; from then on one sees just the plain
    // calls and the other just the checked ones.
    status a = make(3, 1), b = make(3, 1);
    for (const op& o : ops) {
        uint32_t out_a = 77, out_b = 77;
        EXPECT_EQ(o.plain(a, out_a), o.checked_form(b, out_b)) << o.name;
        EXPECT_EQ(out_a, out_b) << o.name;
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << o.name;
        // Validity is compared between the two forms as well, on the state each operation leaves
        // behind.
        EXPECT_EQ(orvane_mesh_item_status_valid_checked(&b, c), orvane_mesh_item_status_valid(&a, &rules)) << o.name;
    }
    // The drive operation writes its effects into e1 and e2, which the loop can't see through the
    // op signature, so they are compared here.
    EXPECT_EQ(std::memcmp(&e1, &e2, sizeof e1), 0);

    // Rules that failed the check (or no record at all) are refused and nothing changes.
    status s = make(3, 1);
    const status copy = s;
    uint32_t out = 77;
    orvane_mesh_kart_effects e{};
    // The casts give both entries one type; a braced list mixing a plain pointer and nullptr would
    // not let the loop deduce its element type.
    for (const orvane_mesh_item_checked_rules* r : {static_cast<const orvane_mesh_item_checked_rules*>(&refused),
                                                    static_cast<const orvane_mesh_item_checked_rules*>(nullptr)}) {
        EXPECT_EQ(orvane_mesh_item_status_valid_checked(&s, r), 0);
        // The record and the remaining arguments are valid in these calls, so the 1 can come only
        // from the rules.
        EXPECT_EQ(orvane_mesh_item_status_activate_checked(&s, r, 0, 0), 1u);
        EXPECT_EQ(orvane_mesh_item_status_source_haunt_lock_checked(&s, r, 0, 5), 1u);
        EXPECT_EQ(orvane_mesh_item_status_damage_checked(&s, r, 0, 1, &out), 1u);
        EXPECT_EQ(orvane_mesh_item_status_lightning_impact_checked(&s, r, 0, 1, &out), 1u);
        EXPECT_EQ(orvane_mesh_item_status_lightning_checked(&s, r, 0, flags, 3, &out), 1u);
        EXPECT_EQ(orvane_mesh_item_status_advance_checked(&s, r, &out), 1u);
        EXPECT_EQ(orvane_mesh_item_status_prepare_drive_checked(&s, r, 0, 1, &e), 1u);
        EXPECT_EQ(orvane_mesh_item_status_clear_transient_checked(&s, r, 0), 1u);
        EXPECT_EQ(orvane_mesh_item_status_auxiliary_count_checked(&s, r, &out), 1u);
    }
    EXPECT_EQ(out, 77u);
    EXPECT_EQ(std::memcmp(&s, &copy, sizeof s), 0);
}
