// Mushrooms and the reserved item: slot steps, boost marks and actors, counters, refusals, the
// pool eviction and the countdown that ends a golden mushroom.
#include "gp2d/gp_mushroom.h"

#include <gtest/gtest.h>

#include "gp_item_kit.h"
#include "gp2d/gp_item_pool.h"
#include "support/allocation_counter.h"

// A triple takes three uses, stepping 0x1008 to 0x100F to 0x1007 to an empty slot, while a golden
// one turns into 0x100E on its first use and stays there. That first golden use is counted and
// gets an actor; later uses of 0x100E add neither.
TEST(GpMushroom, UseStepsTheSlot) {
    struct row {
        const char* name;
        uint16_t code;
        uint16_t after;
        uint16_t actor_ticks;  // 0: no actor
        uint8_t golden;
        uint32_t golden_uses, triple_uses;
    };
    const row rows[] = {
        {"mushroom", 0x1007, 0, 40, 0, 0, 0},
        {"triple", 0x1008, 0x100F, 0, 0, 0, 1},
        {"two left", 0x100F, 0x1007, 0, 0, 0, 0},
        {"golden first use", 0x1009, 0x100E, 300, 1, 1, 0},
        {"golden in use", 0x100E, 0x100E, 0, 0, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh kit per row starts the counters at zero, so the sequence counter and the actor's
        // stamp can both be checked as exactly 1.
        gp_item_kit k;
        k.hand(0, r.code);
        // A leftover value is planted here so that the check for 0 below proves the use cleared
        // it.
        k.racer(0).item_slot.shown = 0x1003;
        ASSERT_EQ(orvane_gp_race_roster_use_mushroom(k.roster.get(), 0), 0);
        const orvane_gp_racer& p = k.racer(0);
        EXPECT_EQ(p.item_slot.item, r.after);
        EXPECT_EQ(p.item_slot.settled, r.after);
        EXPECT_EQ(p.item_slot.shown, 0);
        EXPECT_EQ(p.item_requests & 0x8000, 0x8000);
        EXPECT_EQ(k.roster->item_counters[ORVANE_GP_COUNTER_ITEM_SEQUENCE], 1u);
        EXPECT_EQ(k.roster->item_counters[ORVANE_GP_COUNTER_PLAYER_MUSHROOMS], 1u);
        EXPECT_EQ(k.roster->item_counters[ORVANE_GP_COUNTER_GOLDEN_MUSHROOMS], r.golden_uses);
        EXPECT_EQ(k.roster->item_counters[ORVANE_GP_COUNTER_TRIPLE_MUSHROOMS], r.triple_uses);
        // With an empty pool the new actor lands in entry 0, so an inactive entry 0 means the row
        // made no actor.
        const orvane_gp_boost_actor& b = k.roster->boost_actors[0];
        EXPECT_EQ(b.active, r.actor_ticks != 0 ? 1 : 0);
        if (r.actor_ticks != 0) {
            EXPECT_EQ(b.ticks_left, r.actor_ticks);
            EXPECT_EQ(b.state, 2);
            EXPECT_EQ(b.golden, r.golden);
            EXPECT_EQ(b.stamp, 1u);
            EXPECT_EQ(b.owner, 0);
        }
        if (r.golden) {
            EXPECT_EQ(p.boost_word, 300);
        }
    }
    // A CPU racer's use (button set for the call) does not count as a player's.
    gp_item_kit k;
    k.hand(4, 0x1007);
    ASSERT_EQ(orvane_gp_race_roster_use_mushroom(k.roster.get(), 4), 0);
    EXPECT_EQ(k.roster->item_counters[ORVANE_GP_COUNTER_PLAYER_MUSHROOMS], 0u);
}

// Two kinds of refusal are told apart: 1 for arguments or rules that cannot be used, 4 for a racer
// whose present state does not allow the use.
TEST(GpMushroom, RefusalsChangeNothing) {
    struct row {
        const char* name;
        void (*setup)(gp_item_kit&);
        int result;
    };
    // The rows start from a hand that would succeed and spoil one condition, so a refusal can only
    // come from that condition.
    const row rows[] = {
        {"invalid rules", [](gp_item_kit& k) { k.mushroom.max_speed_q16 = 0x7E00001; }, 1},
        {"no rules", [](gp_item_kit& k) { k.racer(0).boost_rules = nullptr; }, 1},
        {"not a mushroom", [](gp_item_kit& k) { k.racer(0).item_slot.item = 0x1005; }, 4},
        {"empty slot", [](gp_item_kit& k) { k.racer(0).item_slot.item = 0; }, 4},
        {"shells in hand", [](gp_item_kit& k) { k.racer(0).held_shell_count = 2; }, 4},
        {"button not pressed", [](gp_item_kit& k) { k.racer(0).control_word = 0x40; }, 4},
        {"throw lock", [](gp_item_kit& k) { k.racer(0).flags |= ORVANE_GP_RACER_THROW_LOCK; }, 4},
        {"bomb went off", [](gp_item_kit& k) { k.racer(0).flags |= ORVANE_GP_RACER_BOMB_WENT_OFF; }, 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        gp_item_kit k;
        k.hand(0, 0x1007);
        // The setup has to follow hand(), which would otherwise overwrite it, and precede the
        // copy, so that the spoiled state itself is the one that must survive the call.
        r.setup(k);
        const auto before = k.copy();
        EXPECT_EQ(orvane_gp_race_roster_use_mushroom(k.roster.get(), 0), r.result);
        EXPECT_TRUE(same_roster(*before, *k.roster));
    }
    gp_item_kit k;
    EXPECT_EQ(orvane_gp_race_roster_use_mushroom(nullptr, 0), 1);
    // The roster holds racers 0 to 7, so 8 is the first index out of range.
    EXPECT_EQ(orvane_gp_race_roster_use_mushroom(k.roster.get(), 8), 1);
    k.hand(0, 0x1007);
    const auto before = k.copy();
    // The slot holds the mushroom 0x1007, which the reserved-item routine must turn down without
    // using it up.
    EXPECT_EQ(orvane_gp_race_roster_use_reserved_item(k.roster.get(), 0), 4);
    EXPECT_TRUE(same_roster(*before, *k.roster));
}

TEST(GpMushroom, FullPoolEvictsTheOldestFirst) {
    gp_item_kit k;
    // Sixteen reserved-item actors of racers 1..7, the oldest with stamp 1.
    for (int i = 0; i < 16; ++i) {
        // Racer 0 is left out so that the mushroom actor made later can be recognised by its
        // owner. With 16 uses over 7 racers, racers 1 and 2 get three actors and the rest two.
        const int racer = 1 + i % 7;
        k.hand(racer, 0x1006);
        ASSERT_EQ(orvane_gp_race_roster_use_reserved_item(k.roster.get(), static_cast<uint8_t>(racer)), 0);
    }
    EXPECT_EQ(orvane_gp_item_pool_count(k.roster.get()), 16u);
    EXPECT_EQ(k.roster->item_counters[ORVANE_GP_COUNTER_CPU_RESERVED], 16u);
    k.hand(0, 0x1007);
    ASSERT_EQ(orvane_gp_race_roster_use_mushroom(k.roster.get(), 0), 0);
    EXPECT_EQ(orvane_gp_item_pool_count(k.roster.get()), 16u);
    // The oldest actor (stamp 1) made room.
    uint32_t smallest = UINT32_MAX;
    bool mushroom_found = false;
    // The whole pool is searched, so the test does not depend on which entry the new actor takes
    // over.
    for (const orvane_gp_boost_actor& b : k.roster->boost_actors) {
        if (!b.active) continue;
        if (b.stamp < smallest) smallest = b.stamp;
        if (b.state == 2 && b.owner == 0) mushroom_found = true;
    }
    EXPECT_TRUE(mushroom_found);
    // The pool held stamps 1 to 16. Evicting anything but the oldest would leave stamp 1 behind
    // and make this minimum 1.
    EXPECT_EQ(smallest, 2u);
}

TEST(GpMushroom, ReservedItemNeverExpires) {
    gp_item_kit k;
    k.hand(0, 0x1006);
    ASSERT_EQ(orvane_gp_race_roster_use_reserved_item(k.roster.get(), 0), 0);
    // The reference points into the pool itself, so the check after the loop sees the state the
    // ticks left.
    const orvane_gp_boost_actor& b = k.roster->boost_actors[0];
    EXPECT_EQ(b.active, 1);
    EXPECT_EQ(b.ticks_left, 0);
    EXPECT_EQ(b.state, 0);
    EXPECT_EQ(b.stamp, 1u);
    EXPECT_EQ(k.racer(0).item_slot.item, 0);
    EXPECT_EQ(k.roster->item_counters[ORVANE_GP_COUNTER_PLAYER_RESERVED], 1u);
    // The actor starts with ticks_left at 0, so the tick routine must not take a zero count in
    // this state as run out.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(orvane_gp_race_roster_tick_mushroom_actors(k.roster.get(), 0), 0);
    EXPECT_EQ(b.active, 1);
    // The Battle twin uses the same routine.
    k.hand(1, 0x2006);
    EXPECT_EQ(orvane_gp_race_roster_use_reserved_item(k.roster.get(), 1), 0);
}

TEST(GpMushroom, GoldenActorsCountDown) {
    gp_item_kit k;
    // The limit must be lowered before the use, because the new actor takes its ticks from the
    // rules at that moment.
    k.mushroom.golden_actor_ticks = 5;
    k.hand(0, 0x1009);
    ASSERT_EQ(orvane_gp_race_roster_use_mushroom(k.roster.get(), 0), 0);
    // A second golden actor of the same racer, with more ticks left.
    ASSERT_EQ(orvane_gp_item_pool_construct_mushroom(k.roster.get(), 0, 9, 1), 2u);
    // And a plain mushroom actor, which never shows in boost_word.
    ASSERT_EQ(orvane_gp_item_pool_construct_mushroom(k.roster.get(), 0, 20, 0), 3u);
    allocation_count_begin();
    ASSERT_EQ(orvane_gp_race_roster_tick_mushroom_actors(k.roster.get(), 0), 0);
    EXPECT_EQ(allocation_count_end(), 0u);
    // One tick takes the golden actors from 5 to 4 and from 9 to 8. The plain actor, started at
    // 20, would have given 19 had it been counted.
    EXPECT_EQ(k.racer(0).boost_word, 8);  // the larger of 4 and 8
    // These bring the total to four ticks, leaving the first golden actor with 1, so the slot must
    // still hold the golden mushroom.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(orvane_gp_race_roster_tick_mushroom_actors(k.roster.get(), 0), 0);
    EXPECT_EQ(k.racer(0).item_slot.item, 0x100E);
    ASSERT_EQ(orvane_gp_race_roster_tick_mushroom_actors(k.roster.get(), 0), 0);
    // The first golden actor ran out: the golden mushroom ends and the slot empties.
    EXPECT_EQ(k.roster->boost_actors[0].active, 0);
    // The slot empties although the second golden actor still has 4 ticks: one golden actor
    // running out is enough, even while boost_word is above zero.
    EXPECT_EQ(k.racer(0).item_slot.item, 0);
    EXPECT_EQ(k.racer(0).item_slot.settled, 0);
    EXPECT_EQ(k.racer(0).boost_word, 4);
    // Another racer's tick leaves these actors alone.
    ASSERT_EQ(orvane_gp_race_roster_tick_mushroom_actors(k.roster.get(), 1), 0);
    EXPECT_EQ(k.roster->boost_actors[1].ticks_left, 4);
    EXPECT_EQ(orvane_gp_race_roster_tick_mushroom_actors(k.roster.get(), 8), 1);
}
