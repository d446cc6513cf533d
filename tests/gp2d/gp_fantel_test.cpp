// The Fantel item in the roster: use and theft, ghost slots, the haunt, the tick of all slots and
// the haunt timer step.
#include "gp2d/gp_fantel.h"

#include <gtest/gtest.h>

#include "gp_item_kit.h"
#include "support/allocation_counter.h"

namespace {

// Racer k ranks 7 - k: racer 7 leads, racer 0 (the local player) is last.
struct fantel_kit {
    gp_item_kit k;
    // The tests depend on the first three values: 100 is the user's protection time, 300 the
    // length of a haunt, and 1 the orbit ticks, which lets a ghost reach its victim on the first
    // tick.
    orvane_fantel_rules rules{100, 300, 1, 0x400, 0x800, 0x10000, 0x8000};
    fantel_kit() {
        // The roster points into this same object, so a kit must stay where it was built; a copy
        // would still refer to the rules of the first one. Tests may change or detach the rules
        // through it.
        k.roster->fantel_rules = &rules;
        k.roster->hud_racer = 0;
    }
    int use(int r) { return orvane_gp_race_roster_use_fantel(k.roster.get(), static_cast<uint8_t>(r)); }
    int active_ghosts() const {
        // Adds up the active fields, so it counts correctly only while an active slot holds
        // exactly 1.
        int n = 0;
        for (const orvane_fantel_attack& a : k.roster->fantel_attacks) n += a.active;
        return n;
    }
};

}  // namespace

TEST(GpFantel, UseAndTheft) {
    struct row {
        const char* name;
        int user;
        uint16_t items[8];  // by racer; the user's own is set to 0x100B
        uint16_t user_after;
        int robbed;  // -1 nobody
        int ghosts;
    };
    // Values such as 1 and 2 in a slot do not count as a held item. In the second row the leader
    // has 1, so racer 5 with 0x100C is the best placed holder, ahead of racers 3 and 1. A stolen
    // 0x100E arrives as 0x1009.
    const row rows[] = {
        {"the leader steals without a ghost", 7, {0, 0, 0, 0, 0, 0, 0x1002, 0}, 0x1002, 6, 0},
        {"the best placed holder is robbed", 0, {
                                                    0,
                                                    0x1005,
                                                    0,
                                                    0x1007,
                                                    0,
                                                    0x100C,
                                                    0,
                                                    0x1,
                                                },
         0x100C,
         5,
         1},
        {"nobody holds anything", 0, {0, 1, 2, 0, 1, 2, 0, 1}, 0, -1, 1},
        {"a golden mushroom in use goes fresh", 3, {0, 0, 0, 0, 0, 0, 0, 0x100E}, 0x1009, 7, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fantel_kit t;
        for (int i = 0; i < 8; ++i) t.k.racer(i).item_slot.item = r.items[i];
        // Has to come after the loop, which also writes the user's own slot.
        t.k.hand(r.user, ORVANE_GP_ITEM_FANTEL);
        // A cursor other than 0 makes the reset checked below visible.
        t.k.racer(r.user).item_slot.cursor = 5;
        ASSERT_EQ(t.use(r.user), 0);
        const orvane_gp_racer& u = t.k.racer(r.user);
        EXPECT_EQ(u.item_slot.item, r.user_after);
        EXPECT_EQ(u.item_slot.shown, r.user_after);
        EXPECT_EQ(u.item_slot.settled, r.user_after);
        EXPECT_EQ(u.item_slot.cursor, 0);
        // Only a locally played racer gets the animated slot; for a CPU user both sides are 0.
        EXPECT_EQ(u.item_slot.animated, u.local_player);
        EXPECT_EQ(u.protection_timer, 100);
        EXPECT_EQ(t.k.roster->fantel_uses, 1u);
        // A use without a theft is still a use: with nobody to rob, the Fantel is spent, the slot
        // ends empty and the ghost goes out all the same.
        EXPECT_EQ(t.k.roster->fantel_thefts, r.robbed >= 0 ? 1u : 0u);
        EXPECT_EQ(t.k.roster->item_counters[ORVANE_GP_COUNTER_ITEM_SEQUENCE], 1u);
        if (r.robbed >= 0) {
            EXPECT_EQ(t.k.racer(r.robbed).item_slot.item, 0);
        }
        EXPECT_EQ(t.active_ghosts(), r.ghosts);
        if (r.ghosts) {
            // The ghost goes to the leader, whoever was robbed: in the second row racer 5 loses
            // the item and racer 7 gets the ghost. It takes the first slot, since all were free.
            EXPECT_EQ(t.k.roster->fantel_attacks[0].victim, 7);
            EXPECT_EQ(t.k.roster->fantel_attacks[0].phase, 0);
        }
        if (r.user == 0) {
            // The player's HUD turns from the Fantel to what it stole.
            EXPECT_EQ(t.k.roster->item_hud.previous_item, 0x100B);
            EXPECT_EQ(t.k.roster->item_hud.item, r.user_after);
        }
    }
    // The HUD racer robbed: its HUD shows the item going (to 2).
    fantel_kit t;
    t.k.racer(7).item_slot.item = 0x1002;
    t.k.hand(3, ORVANE_GP_ITEM_FANTEL);
    // Moves the HUD from the default racer 0 to the victim, as the item HUD only follows
    // hud_racer. Racer 7 is both the leader and the only holder here.
    t.k.roster->hud_racer = 7;
    ASSERT_EQ(t.use(3), 0);
    EXPECT_EQ(t.k.roster->item_hud.previous_item, 0x1002);
    EXPECT_EQ(t.k.roster->item_hud.item, 2);
}

TEST(GpFantel, RefusalsChangeNothing) {
    struct row {
        const char* name;
        int user;
        void (*setup)(fantel_kit&);
        int result;
    };
    // Result 1 stands for broken rules, standings, a full ghost table or a bad index, and 4 for a
    // racer that may not use the item now. The press, held shell and throw lock rows use racer 0,
    // the local player.
    const row rows[] = {
        {"invalid rules", 3, [](fantel_kit& t) { t.rules.orbit_ticks = 256; }, 1},
        {"no rules", 3, [](fantel_kit& t) { t.k.roster->fantel_rules = nullptr; }, 1},
        {"not a Fantel", 3, [](fantel_kit& t) { t.k.racer(3).item_slot.item = 0x1007; }, 4},
        {"player without a press", 0, [](fantel_kit& t) { t.k.racer(0).control_word = 0; }, 4},
        {"player holding shells", 0, [](fantel_kit& t) { t.k.racer(0).held_shell_count = 1; }, 4},
        {"player with the throw lock", 0, [](fantel_kit& t) { t.k.racer(0).flags |= ORVANE_GP_RACER_THROW_LOCK; }, 4},
        {"standings repeat a racer", 3, [](fantel_kit& t) { t.k.roster->standings[1] = t.k.roster->standings[0]; }, 1},
        {"sixteen ghosts already", 3,
         [](fantel_kit& t) {
             for (orvane_fantel_attack& a : t.k.roster->fantel_attacks) a.active = 1;
         },
         1},
        {"racer out of range", 8, [](fantel_kit&) {}, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fantel_kit t;
        // Gives the Fantel something to steal, so a refusal that came only after the theft would
        // show up in the roster comparison.
        t.k.racer(5).item_slot.item = 0x1000;
        if (r.user < 8) t.k.hand(r.user, ORVANE_GP_ITEM_FANTEL);
        // Runs after the item is handed out so that it can undo part of it, and before the
        // snapshot so that its own changes are not taken for changes made by the call.
        r.setup(t);
        const auto before = t.k.copy();
        EXPECT_EQ(t.use(r.user), r.result);
        EXPECT_TRUE(same_roster(*before, *t.k.roster));
    }
    // Sixteen ghosts do not stop the leader, who sends none.
    fantel_kit t;
    // The slot limit counts only when a ghost has to be sent, so the same full table that stops
    // racer 3 above lets racer 7 through.
    for (orvane_fantel_attack& a : t.k.roster->fantel_attacks) a.active = 1;
    t.k.hand(7, ORVANE_GP_ITEM_FANTEL);
    EXPECT_EQ(t.use(7), 0);
}

TEST(GpFantel, HauntAndAttackTicks) {
    fantel_kit t;
    ASSERT_EQ(orvane_gp_race_roster_haunt(t.k.roster.get(), 2), 0);
    ASSERT_EQ(orvane_gp_race_roster_haunt(t.k.roster.get(), 2), 0);  // every call starts one more
    EXPECT_EQ(t.active_ghosts(), 2);
    // The second haunt of the same victim takes the next free slot and does not merge with the
    // first.
    EXPECT_EQ(t.k.roster->fantel_attacks[1].victim, 2);
    allocation_count_begin();
    ASSERT_EQ(orvane_gp_race_roster_tick_fantel_attacks(t.k.roster.get(), t.k.sine(), t.k.sine_count()), 0);
    EXPECT_EQ(allocation_count_end(), 0u);
    // With orbit_ticks 1 the haunt begins on the first tick, 6 pixels above the victim.
    EXPECT_EQ(t.k.racer(2).haunt_timer, 300);
    EXPECT_EQ(t.k.roster->fantel_attacks[0].phase, 2);
    EXPECT_EQ(t.k.roster->fantel_attacks[0].height_q16, 0x60000);
    // Errors: a victim out of range stops the tick after the slots before it.
    t.k.roster->fantel_attacks[1].victim = 9;
    const orvane_fantel_attack first = t.k.roster->fantel_attacks[0];
    // The tick does not check all slots beforehand. Slot 0 has already moved on when slot 1 fails,
    // so a result of 1 here does not mean an unchanged roster, unlike a call without rules.
    EXPECT_EQ(orvane_gp_race_roster_tick_fantel_attacks(t.k.roster.get(), t.k.sine(), t.k.sine_count()), 1);
    EXPECT_NE(std::memcmp(&first, &t.k.roster->fantel_attacks[0], sizeof first), 0);
    // The sine table needs 1024 entries; one fewer is refused.
    EXPECT_EQ(orvane_gp_race_roster_tick_fantel_attacks(t.k.roster.get(), t.k.sine(), 1023), 1);
    EXPECT_EQ(orvane_gp_race_roster_tick_fantel_attacks(nullptr, t.k.sine(), t.k.sine_count()), 1);
    // Repairs the victim so that the missing rules are the only cause left for the next refusal.
    t.k.roster->fantel_attacks[1].victim = 2;
    t.k.roster->fantel_rules = nullptr;
    const auto before = t.k.copy();
    EXPECT_EQ(orvane_gp_race_roster_tick_fantel_attacks(t.k.roster.get(), t.k.sine(), t.k.sine_count()), 1);
    EXPECT_TRUE(same_roster(*before, *t.k.roster));
    // Haunts refused: out of range, or every slot taken.
    EXPECT_EQ(orvane_gp_race_roster_haunt(t.k.roster.get(), 8), 1);
    for (orvane_fantel_attack& a : t.k.roster->fantel_attacks) a.active = 1;
    // Taken after the slots are filled, as the comparison is about what the refused haunt does.
    const auto full = t.k.copy();
    EXPECT_EQ(orvane_gp_race_roster_haunt(t.k.roster.get(), 1), 1);
    EXPECT_TRUE(same_roster(*full, *t.k.roster));
}

TEST(GpFantel, HauntTimerStep) {
    struct row {
        const char* name;
        int racer;
        uint16_t haunt;
        uint8_t press;
        uint16_t star;
        int16_t spin;
        uint16_t after;
    };
    // Each press takes 10 off a player's timer, and 7 - 10 ends at 0 instead of wrapping the
    // unsigned value. Without a press it does not run down. A CPU racer loses 1 a tick whatever
    // the press says. A strong spin clears the timer from 256 on, not at 255, and a running star
    // clears it at once.
    const row rows[] = {
        {"player presses", 0, 25, 1, 0, 0, 15},
        {"player waits", 0, 25, 0, 0, 0, 25},
        {"player presses near the end", 0, 7, 1, 0, 0, 0},
        {"player's strong spin", 0, 25, 0, 0, 256, 0},
        {"player's weak spin", 0, 25, 0, 0, 255, 25},
        {"star", 0, 25, 1, 3, 0, 0},
        {"CPU counts down", 4, 25, 0, 0, 0, 24},
        {"CPU ignores the press", 4, 25, 1, 0, 0, 24},
        {"nothing haunts", 0, 0, 1, 0, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fantel_kit t;
        orvane_gp_racer& c = t.k.racer(r.racer);
        c.haunt_timer = r.haunt;
        c.star_timer = r.star;
        c.strong_spin_rate = r.spin;
        // The press is handed in as an argument and not read from the racer's control word.
        ASSERT_EQ(orvane_gp_race_roster_tick_fantel_timers(t.k.roster.get(), static_cast<uint8_t>(r.racer), r.press), 0);
        EXPECT_EQ(c.haunt_timer, r.after);
    }
    fantel_kit t;
    EXPECT_EQ(orvane_gp_race_roster_tick_fantel_timers(t.k.roster.get(), 8, 1), 1);
    EXPECT_EQ(orvane_gp_race_roster_tick_fantel_timers(nullptr, 0, 1), 1);
}
