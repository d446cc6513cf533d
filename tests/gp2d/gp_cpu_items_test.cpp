// CPU item decisions: the time slice, the race phase, who stands around the racer, the release
// tables, scripts, the roster-wide cooldown and the Battle aim.
#include "gp2d/gp_cpu_items.h"

#include <gtest/gtest.h>

#include "gp_item_kit.h"
#include "support/allocation_counter.h"

namespace {

// Racer k ranks 7 - k; racer 3 (rank 4) has racer 4 ahead and racer 2 behind. Level 2: racer 3
// is considered on ticks 192, 704, ...
struct cpu_kit {
    gp_item_kit k;
    cpu_kit() {
        k.roster->cpu_items_enabled = 1;
        k.roster->cpu_item_level = 2;
        // 192 is 3 x 64, the start of racer 3's slice in a cycle of 512 ticks, so run() with its
        // default racer is considered without more setup. A test that runs racer r in a race has
        // to move the clock to r x 64 first.
        k.roster->cpu_item_clock = 192;
        for (int r = 0; r < 8; ++r) {
            k.racer(r).lap = 129;  // lap 1 of 3
            k.racer(r).track_cell = 10;
            // Equal AI levels give nobody a lead over the racer ahead. With no human around
            // either, racer 3 has no reason to use its item, so a row must add a human neighbour
            // or raise racer 3's level.
            k.racer(r).ai_level = 1;
            k.racer(r).flags = ORVANE_GP_RACER_CPU_DRIVEN;
            k.racer(r).local_player = 0;
        }
    }
    // The 40 is the track length in cells and the 3 the number of laps, which puts the half-lap
    // border at cell 20. The result is a status: 0 also comes back when the racer decides to wait,
    // so tests have to read the slot and the counters to see whether an item was used.
    int run(int racer = 3) {
        return orvane_gp_race_roster_use_cpu_item(k.roster.get(), static_cast<uint8_t>(racer), 40, 3, k.sine(),
                                                  k.sine_count());
    }
};

// script_swap is passed as a plain function pointer and ignores its arguments, so the answer
// reaches it through this variable. It keeps its value between rows and must be set before each
// call that can reach the hook.
uint16_t script_result = 0;
uint16_t script_swap(void*, size_t, uint16_t) { return script_result; }

}  // namespace

TEST(GpCpuItems, WhenARacerUsesItsItem) {
    struct row {
        const char* name;
        uint32_t clock;
        uint8_t lap;
        uint8_t cell;
        uint16_t item;
        int human;        // racer made human-driven, -1 none
        int16_t ai_self;  // racer 3's AI level
        uint16_t cooldown;
        uint16_t slot_after;
        bool used;
    };
    // The lap rows pin both sides of the border at cell 20. On lap 128 cell 20 is still refused
    // and 21 accepted; on lap 130 cell 20 is refused and 19 accepted. The middle lap, 129, is open
    // at cell 10.
    const row rows[] = {
        {"human just ahead", 192, 129, 10, 0x1007, 4, 1, 0, 0, true},
        {"human just behind", 704, 129, 10, 0x1007, 2, 1, 0, 0, true},
        {"next slice", 1216, 129, 10, 0x1007, 2, 1, 0, 0, true},
        {"outside the slice", 193, 129, 10, 0x1007, 2, 1, 0, 0x1007, false},
        {"first half of lap 1", 192, 128, 20, 0x1007, 2, 1, 0, 0x1007, false},
        {"second half of lap 1", 192, 128, 21, 0x1007, 2, 1, 0, 0, true},
        {"second half of the last lap", 192, 130, 20, 0x1007, 2, 1, 0, 0x1007, false},
        {"first half of the last lap", 192, 130, 19, 0x1007, 2, 1, 0, 0, true},
        {"stronger than the racer ahead", 192, 129, 10, 0x1007, -1, 3, 0, 0, true},
        {"nobody near and no lead", 192, 129, 10, 0x1007, -1, 2, 0, 0x1007, false},
        {"cooldown running", 192, 129, 10, 0x1007, 4, 1, 5, 0x1007, false},
        {"three greens become lightning", 192, 129, 10, 0x1001, -1, 3, 0, 0x100C, false},
        {"an unusable item", 192, 129, 10, 0x1006, 4, 1, 0, 0x1006, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        cpu_kit t;
        t.k.roster->cpu_item_clock = r.clock;
        t.k.roster->cpu_item_cooldown = r.cooldown;
        t.k.racer(3).lap = r.lap;
        t.k.racer(3).track_cell = r.cell;
        t.k.racer(3).item_slot.item = r.item;
        // The rows without a human turn on this level against the 1 of all the others: 3 is lead
        // enough for a use, 2 is not.
        t.k.racer(3).ai_level = static_cast<uint16_t>(r.ai_self);
        if (r.human >= 0) t.k.racer(r.human).flags = ORVANE_GP_RACER_HUMAN;
        ASSERT_EQ(t.run(), 0);
        // In the three greens row the slot changes although nothing is used: the item is replaced
        // by 0x100C, no use is counted and no cooldown starts.
        EXPECT_EQ(t.k.racer(3).item_slot.item, r.slot_after);
        EXPECT_EQ(t.k.roster->item_counters[ORVANE_GP_COUNTER_CPU_MUSHROOMS], r.used ? 1u : 0u);
        // A use starts the cooldown at 150. Otherwise it keeps the row's value, 5 staying 5, so
        // this call reads the cooldown without counting it down.
        EXPECT_EQ(t.k.roster->cpu_item_cooldown, r.used ? 150 : r.cooldown);
    }
    // After a use the roster-wide cooldown keeps every CPU racer from the next use.
    cpu_kit t;
    // Racer 4 is directly ahead of racer 3 and directly behind racer 5, so one human gives both a
    // reason to use their items. That leaves the cooldown as the only thing that can stop racer 5.
    t.k.racer(4).flags = ORVANE_GP_RACER_HUMAN;
    t.k.racer(3).item_slot.item = 0x1007;
    t.k.racer(5).item_slot.item = 0x1007;
    ASSERT_EQ(t.run(3), 0);
    // Opens racer 5's slice at 320; without this the second call would be turned down for the
    // clock and prove nothing about the cooldown.
    t.k.roster->cpu_item_clock = 5 * 64;
    ASSERT_EQ(t.run(5), 0);
    EXPECT_EQ(t.k.racer(5).item_slot.item, 0x1007);
    // Bad arguments and inconsistent standings.
    EXPECT_EQ(orvane_gp_race_roster_use_cpu_item(t.k.roster.get(), 3, 0, 3, t.k.sine(), t.k.sine_count()), 1);
    EXPECT_EQ(orvane_gp_race_roster_use_cpu_item(t.k.roster.get(), 3, 40, 0, t.k.sine(), t.k.sine_count()), 1);
    EXPECT_EQ(orvane_gp_race_roster_use_cpu_item(t.k.roster.get(), 8, 40, 3, t.k.sine(), t.k.sine_count()), 1);
    cpu_kit s;
    s.k.racer(3).item_slot.item = 0x100C;
    // The same racer now stands in two ranks and another in none. The call must notice this before
    // it writes, hence the snapshot taken after the damage and compared afterwards.
    s.k.roster->standings[0] = s.k.roster->standings[1];
    const auto before = s.k.copy();
    EXPECT_EQ(s.run(), 1);
    EXPECT_TRUE(same_roster(*before, *s.k.roster));
}

TEST(GpCpuItems, ScriptsCancelOrSwap) {
    // The mode matters because the answer 0x1001 is accepted in Battle but not in a race. An
    // answer that is refused leaves the original 0x1007 in force, while 0 is a valid answer that
    // cancels the use.
    struct row {
        const char* name;
        uint16_t mode;
        uint16_t result;
        uint16_t code;
    };
    const row rows[] = {
        {"cancel", ORVANE_GP_MODE_PALLO_GP, 0, 0},
        {"keep", ORVANE_GP_MODE_PALLO_GP, 0x1007, 0x1007},
        {"swap to a banana", ORVANE_GP_MODE_PALLO_GP, 0x1005, 0x1005},
        {"three greens refused in a race", ORVANE_GP_MODE_PALLO_GP, 0x1001, 0x1007},
        {"three greens in Battle", ORVANE_GP_MODE_BATTLE, 0x1001, 0x1001},
        {"no such item", ORVANE_GP_MODE_BATTLE, 0x100E, 0x1007},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        cpu_kit t;
        // The roster stores only a pointer to the hooks, so they have to outlive the call below.
        orvane_script_race_hooks hooks{nullptr, nullptr, script_swap, nullptr};
        t.k.roster->script_hooks = &hooks;
        t.k.roster->mode = r.mode;
        script_result = r.result;
        EXPECT_EQ(cpu_script_item(t.k.roster.get(), 3, 0x1007), r.code);
    }
    cpu_kit t;
    EXPECT_EQ(cpu_script_item(t.k.roster.get(), 3, 0x1002), 0x1002);  // no hooks
}

TEST(GpCpuItems, ProjectileReleaseCodes) {
    struct row {
        const char* name;
        int human;           // 4 ahead, 2 behind, -1 none
        uint8_t other_cell;  // the human's track cell
        uint8_t enabled;
        int result;
        uint8_t intent;
    };
    const row rows[] = {
        {"human just ahead, gap 2", 4, 12, 1, 0, 1},  // row 0 column 2: code 2, hold
        {"human just behind, gap 1", 2, 9, 1, 0, 3},  // row 1 column 1: code 3, hold backward
        {"human far behind", 2, 0, 1, 0, 2},          // column 3: code 7 counts as 1, drop now
        {"human behind passed us", 2, 11, 1, 0, 1},   // negative gap: nothing changes
        {"table disabled", 4, 12, 0, 2, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        cpu_kit t;
        // The first eight bytes are two rows of four, the human ahead and the human behind, with
        // the gap in cells as the column, up to 3. A human one cell behind reads index 4 + 1 = 5,
        // code 3. The ninth byte switches the table on.
        const uint8_t table[9] = {0, 1, 2, 3, 1, 3, 3, 7, r.enabled};
        std::memcpy(t.k.roster->banana_release_table, table, 9);
        t.k.racer(3).held_count_word = 0x1005;
        // Each row starts with intent 1, so an expected 1 can mean "hold" chosen by the table or
        // no change at all. The disabled table is told apart by its result, 2.
        t.k.racer(3).held_shell_state = 1;
        t.k.racer(r.human).flags = ORVANE_GP_RACER_HUMAN;
        // Racer 3 stands on cell 10, so the gap is the distance from there: cell 12 ahead gives 2,
        // cell 9 behind gives 1, and cell 11 for the racer behind gives -1.
        t.k.racer(r.human).track_cell = r.other_cell;
        EXPECT_EQ(cpu_projectile_decision(t.k.roster.get(), 3, 40, t.k.sine(), t.k.sine_count()), r.result);
        EXPECT_EQ(t.k.racer(3).held_shell_state, r.intent);
    }
    // A running hold cooldown only counts down.
    cpu_kit t;
    t.k.racer(3).held_count_word = 0x1000;
    // While this word is above zero the decision takes one off and leaves the intent alone: 3
    // becomes 2.
    t.k.racer(3).held_shell_word = 3;
    t.k.racer(3).held_shell_state = 1;
    ASSERT_EQ(cpu_projectile_decision(t.k.roster.get(), 3, 40, t.k.sine(), t.k.sine_count()), 0);
    EXPECT_EQ(t.k.racer(3).held_shell_word, 2);
    EXPECT_EQ(t.k.racer(3).held_shell_state, 1);
    // Not holding: a green shell is taken into the hand to be held.
    cpu_kit g;
    g.k.racer(4).flags = ORVANE_GP_RACER_HUMAN;
    g.k.racer(3).item_slot.item = 0x1000;
    // Counting starts after the kit is built, so only the decision itself has to do without
    // allocations.
    allocation_count_begin();
    ASSERT_EQ(g.run(), 0);
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(g.k.racer(3).held_green_shell.state, 1);
    EXPECT_EQ(g.k.racer(3).held_shell_state, 1);
    // Taking the shell in hand starts two separate waits: 48 for this racer's hold, which the
    // projectile decision counts down, and 150 for the whole roster.
    EXPECT_EQ(g.k.racer(3).held_shell_word, 48);
    EXPECT_EQ(g.k.roster->cpu_greens, 1u);
    EXPECT_EQ(g.k.roster->cpu_item_cooldown, 150);
}

TEST(GpCpuItems, BattleAim) {
    struct row {
        const char* name;
        uint16_t held;
        int target_dy;  // target straight ahead (negative) or behind (positive)
        bool fires;
        uint8_t intent;
    };
    // The sign of target_dy decides the side, as y grows downward and the karts face up. Intent 0
    // throws forward, 2 backward and 1 keeps the item. A red shell is not thrown at a kart behind,
    // where a banana or green shell is.
    const row rows[] = {
        {"banana, kart ahead", 0x1005, -30, true, 0},
        {"banana, kart behind: dropped", 0x1005, 30, true, 2},
        {"green, kart behind: thrown back", 0x1000, 30, true, 2},
        {"green, kart ahead", 0x1000, -30, true, 0},
        {"red, kart behind: kept", 0x1002, 30, false, 1},
        {"kart out of reach", 0x1005, -100, false, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        cpu_kit t;
        t.k.roster->mode = ORVANE_GP_MODE_BATTLE;
        t.k.roster->racer_count = 4;
        t.k.roster->battle_search_radius = 64;
        t.k.roster->battle_angle_window = 0x2000;
        t.k.roster->battle_item_period = 30;
        // Moves the other karts out of the search: racer 0 ends about 78 pixels from racer 1 and
        // racer 3 still farther, beyond the radius of 64. Racers 1 and 2 are placed again below,
        // so racer 2 is the only possible target.
        for (int k = 0; k < 4; ++k) t.k.place(k, 120, 110 + 4 * k);
        t.k.place(1, 60, 60);
        t.k.place(2, 60, 60 + r.target_dy);
        t.k.racer(1).held_count_word = r.held;
        // The clock still stands at 192, racer 3's slice in a race, yet racer 1 acts: the Battle
        // aim is not held back by that slice.
        ASSERT_EQ(t.run(1), 0);
        // The CPU fires by setting the item press bit in its own control word, the same bit that
        // fires an orbiting shell for a player.
        EXPECT_EQ((t.k.racer(1).control_word & 0x80) != 0, r.fires);
        EXPECT_EQ(t.k.racer(1).held_shell_state, r.intent);
        EXPECT_EQ(t.k.racer(1).held_shell_word, r.fires ? 30 : 0);
    }
    cpu_kit t;
    t.k.roster->mode = ORVANE_GP_MODE_BATTLE;
    t.k.roster->battle_item_period = 30;
    t.k.roster->battle_search_radius = 8;
    // Status 2 marks a call that did not go through in this Battle setup, apart from the 1 given
    // for bad arguments.
    EXPECT_EQ(t.run(1), 2);
}
