// Coins, item-box roulettes, the star, lightning, their timers, contact weights and the
// lightning affine scale on the roster.
#include "gp2d/gp_roster_items.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "gp_roster_kit.h"
#include "support/allocation_counter.h"

namespace {

// Drives the roster's coin, item, star and lightning calls on a fresh race and checks the fields
// they leave behind. The kit owns the line-up table, the setup block, the rules and the roster;
// its constructor runs the rules initialiser and then hangs its own rule tables on the roster. A
// test puts an item code straight into a racer's slot or begins an item box, uses the item, and
// then ticks the timers to their end. Since the roster points back into the kit, a kit must stay
// in place while its roster is used.
struct kit {
    std::array<uint8_t, ORVANE_GP_LINEUP_TABLE_SIZE> lineup = gp_kit_lineup();
    // The block takes lineup.data(), so lineup must stay declared above it: members are
    // initialised in declaration order.
    orvane_gp_setup_block block = gp_kit_block(lineup.data());
    std::unique_ptr<orvane_gp_race_roster> roster = std::make_unique<orvane_gp_race_roster>();
    orvane_item_status_rules status{300, 200, 48};
    orvane_gp_roulette_rules roulette{};
    kit() {
        EXPECT_EQ(orvane_gp_race_roster_init_for_rules(roster.get(), &block, 0), 0);
        // The codes and the weight values carry their own index, so a result tells which entry was
        // read: 0x1003 is code entry 3, and 106 is value entry 6.
        for (int i = 0; i < 10; ++i) roulette.item_codes[i] = static_cast<uint16_t>(0x1000 + i);
        for (int i = 0; i < 27; ++i) roulette.durations[i] = 1;
        for (int i = 0; i < 16; ++i) roulette.values[i] = static_cast<uint32_t>(100 + i);
        const int8_t flash[14] = {1, 2, -1, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1};
        std::memcpy(roulette.lightning_frames, flash, sizeof flash);
        // These are plain pointers to kit members, so a later change to k.status reaches the
        // roster without touching its bytes.
        roster->status_rules = &status;
        roster->roulette_rules = &roulette;
    }
    orvane_gp_racer& racer(int i) { return roster->racers[i]; }
};

// Compares every byte, pointer values included. What the pointers refer to is not compared, so a
// change to the rules themselves would not show here.
bool same(const orvane_gp_race_roster& a, const orvane_gp_race_roster& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(GpRosterItems, CoinsStopAtNinetyNine) {
    kit k;
    // The initialiser hands out 5 coins, hence 6 after one pick-up.
    ASSERT_EQ(orvane_gp_race_roster_collect_coin(k.roster.get(), 3), 0);
    EXPECT_EQ(k.racer(3).coins, 6);
    EXPECT_EQ(k.roster->coins_collected, 1u);
    // At the cap the call still returns 0, but neither the purse nor the collected count moves.
    k.racer(3).coins = 99;
    ASSERT_EQ(orvane_gp_race_roster_collect_coin(k.roster.get(), 3), 0);
    EXPECT_EQ(k.racer(3).coins, 99);
    EXPECT_EQ(k.roster->coins_collected, 1u);
}

TEST(GpRosterItems, RefusalsTable) {
    struct refusal {
        const char* name;
        std::function<void(kit&)> spoil;
        std::function<int(orvane_gp_race_roster*)> call;
        int status;
    };
    // The returned lambda copies code and pressed, so it stays valid after holds returns. Bit 0x80
    // of the control word stands for the pressed item button.
    auto holds = [](uint16_t code, bool pressed) {
        return [code, pressed](kit& k) {
            k.racer(0).item_slot.item = code;
            k.racer(0).control_word = pressed ? 0x80 : 0;
        };
    };
    // One case writes its weight here by reference. The variable must therefore outlive the table,
    // whose calls run in the loop below.
    uint32_t weight = 0;
    int16_t scale = 0;
    // Status 1 marks a bad argument or missing rules, status 4 a racer or effect that does not
    // qualify at the moment. Each row starts from a working set-up and breaks one condition:
    // lightning_ticks 47 sits just below the 48 accepted elsewhere, and a racer count of 4 makes
    // index 4 the first one out of range. The contact weight row sets bit 0x40 because without it
    // the weight is the constant 1 and needs no table.
    const std::vector<refusal> cases = {
        {"lightning_ticks 47", [&](kit& k) { holds(0x100C, true)(k); k.status.lightning_ticks = 47; },
         [](orvane_gp_race_roster* r) { return orvane_gp_race_roster_use_lightning(r, 0); }, 1},
        {"star without status rules", [&](kit& k) { holds(0x100A, true)(k); k.roster->status_rules = nullptr; },
         [](orvane_gp_race_roster* r) { return orvane_gp_race_roster_use_star(r, 0); }, 1},
        {"star not in hand", holds(0x100C, true), [](orvane_gp_race_roster* r) { return orvane_gp_race_roster_use_star(r, 0); }, 4},
        {"star without the button", holds(0x100A, false), [](orvane_gp_race_roster* r) { return orvane_gp_race_roster_use_star(r, 0); }, 4},
        {"star under a throw lock", [&](kit& k) { holds(0x100A, true)(k); k.racer(0).flags |= 0x10000; },
         [](orvane_gp_race_roster* r) { return orvane_gp_race_roster_use_star(r, 0); }, 4},
        {"star with a shell held", [&](kit& k) { holds(0x100A, true)(k); k.racer(0).held_shell_count = 1; },
         [](orvane_gp_race_roster* r) { return orvane_gp_race_roster_use_star(r, 0); }, 4},
        {"lightning of a bombed CPU", [](kit& k) { k.racer(4).item_slot.item = 0x100C; k.racer(4).flags |= 0x800; },
         [](orvane_gp_race_roster* r) { return orvane_gp_race_roster_use_lightning(r, 4); }, 4},
        {"racer index 8", [](kit&) {}, [](orvane_gp_race_roster* r) { return orvane_gp_race_roster_collect_coin(r, 8); }, 1},
        {"racer 4 of a Battle roster", [](kit& k) { k.roster->racer_count = 4; },
         [](orvane_gp_race_roster* r) { return orvane_gp_race_roster_tick_protection(r, 4); }, 1},
        {"item box from a shell", [](kit&) {},
         [](orvane_gp_race_roster* r) { return orvane_gp_race_roster_begin_item_box(r, 1, 0x8401, 0); }, 1},
        {"item box for a finished racer", [](kit& k) { k.racer(1).flags |= 0x20; k.racer(1).item_slot.roulette = &k.roulette; },
         [](orvane_gp_race_roster* r) { return orvane_gp_race_roster_begin_item_box(r, 1, 0x8800, 0); }, 4},
        {"tick an empty slot", [](kit&) {}, [](orvane_gp_race_roster* r) { return orvane_gp_race_roster_tick_item(r, 1, 0, 0x1000); }, 1},
        {"no flash", [](kit&) {}, [](orvane_gp_race_roster* r) { return orvane_gp_race_roster_tick_lightning_effect(r); }, 4},
        {"flash of a CPU racer", [](kit& k) { k.roster->lightning_block.flash_active = 1; k.roster->lightning_block.flash_victim = 3; },
         [](orvane_gp_race_roster* r) { return orvane_gp_race_roster_tick_lightning_effect(r); }, 1},
        {"no audio pending", [](kit&) {},
         [](orvane_gp_race_roster* r) { orvane_gp_lightning_cue c{}; return orvane_gp_race_roster_take_lightning_audio(r, &c); }, 4},
        {"contact weight without roulette rules", [](kit& k) { k.roster->roulette_rules = nullptr; k.racer(2).status_word |= 0x40; },
         [&](orvane_gp_race_roster* r) { return orvane_gp_race_roster_contact_weight(r, 2, &weight); }, 1},
        {"affine scale without output", [](kit&) {},
         [](orvane_gp_race_roster* r) { return orvane_gp_race_roster_lightning_affine_scale(r, 2, 256, nullptr); }, 1},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // A new kit for each row keeps one row's damage out of the next.
        kit k;
        c.spoil(k);
        // The snapshot has to follow spoil; taken earlier, the comparison would blame the call for
        // the changes made by the set-up.
        const orvane_gp_race_roster before = *k.roster;
        EXPECT_EQ(c.call(k.roster.get()), c.status);
        EXPECT_TRUE(same(*k.roster, before));
    }
    // A null roster cannot be snapshotted, so these two calls stand outside the table.
    EXPECT_EQ(orvane_gp_race_roster_collect_coin(nullptr, 0), 1);
    EXPECT_EQ(orvane_gp_race_roster_lightning_affine_scale(nullptr, 0, 1, &scale), 1);
}

TEST(GpRosterItems, ItemBoxRouletteFeedsTheHud) {
    kit k;
    // Racer 0 must own the HUD here, or its roulette would have nowhere to show.
    k.roster->hud_racer = 0;
    ASSERT_EQ(orvane_gp_race_roster_begin_item_box(k.roster.get(), 0, 0x8800, 3), 0);
    EXPECT_EQ(k.roster->item_box_count, 1u);
    EXPECT_EQ(k.racer(0).item_slot.roulette, &k.roulette);
    EXPECT_EQ(k.racer(0).item_slot.animated, 1);
    ASSERT_EQ(orvane_gp_race_roster_tick_item(k.roster.get(), 0, 0, 0x1005), 0);
    // Entry 3 of the item codes, matching the 3 passed to begin_item_box. The 0x1005 given to the
    // tick is the final item and is not shown yet.
    EXPECT_EQ(k.roster->item_hud.shown_item, 0x1003);
    int ticks = 1;
    // The limit of 100 ends the loop if the roulette never stops, so a failure cannot hang the
    // run.
    while (k.racer(0).item_slot.spinning && ticks < 100) {
        ASSERT_EQ(orvane_gp_race_roster_tick_item(k.roster.get(), 0, 1, 0x1005), 0);
        ++ticks;
    }
    // The slot ends with the code passed to the ticks, whatever the roulette was showing on the
    // way.
    EXPECT_EQ(k.racer(0).item_slot.item, 0x1005);
    EXPECT_EQ(k.roster->roulette_count, 1u);
    EXPECT_EQ(k.roster->item_hud.item, 0x1005);
    EXPECT_EQ(k.roster->item_hud.timer, ORVANE_GP_ITEM_HUD_BLINK_TICKS);
    // A CPU racer runs the plain countdown and leaves the HUD alone.
    const orvane_gp_item_hud hud = k.roster->item_hud;
    ASSERT_EQ(orvane_gp_race_roster_begin_item_box(k.roster.get(), 5, 0x8800, 3), 0);
    EXPECT_EQ(k.racer(5).item_slot.animated, 0);
    // The item is looked at only after all 31 ticks, so this proves it has arrived by then, not
    // the exact tick on which it does.
    for (int i = 0; i < 31; ++i) ASSERT_EQ(orvane_gp_race_roster_tick_item(k.roster.get(), 5, 0, 0x1000), 0);
    EXPECT_EQ(k.racer(5).item_slot.item, 0x1000);
    EXPECT_EQ(std::memcmp(&hud, &k.roster->item_hud, sizeof hud), 0);
}

TEST(GpRosterItems, StarRunsAndEnds) {
    kit k;
    orvane_gp_racer& p = k.racer(0);
    p.item_slot.item = 0x100A;
    p.item_slot.roulette = &k.roulette;
    p.control_word = 0x80;
    // Haunting, a recorded hit and protection are all given non-zero values, so the zeros checked
    // after the star prove that it cleared them.
    p.haunt_timer = 9;
    p.hit_word = 3;
    p.protection_timer = 4;
    p.hop_mode = 1;
    p.steering_response_flags = 0x4300;
    // The counter starts after the kit is built, because the kit's own roster allocation would
    // otherwise be counted.
    allocation_count_begin();
    ASSERT_EQ(orvane_gp_race_roster_use_star(k.roster.get(), 0), 0);
    EXPECT_EQ(allocation_count_end(), 0u);
    orvane_gp_item_slot empty{};
    EXPECT_EQ(std::memcmp(&p.item_slot, &empty, sizeof empty), 0);  // roulette pointer too
    // The player duration is the first of the kit's status rules; a CPU racer takes the second,
    // 200.
    EXPECT_EQ(p.star_timer, 300);
    EXPECT_EQ(p.item_requests & 0x2000, 0x2000);
    EXPECT_EQ(p.status_word & 0x8000, 0x8000);
    EXPECT_EQ(p.haunt_timer, 0);
    EXPECT_EQ(p.hit_word, 0);
    EXPECT_EQ(p.protection_timer, 0);
    EXPECT_EQ(k.roster->item_counters[0], 1u);
    EXPECT_EQ(k.roster->item_counters[ORVANE_GP_COUNTER_PLAYER_STARS], 1u);
    // The next item box restores the roulette pointer.
    ASSERT_EQ(orvane_gp_race_roster_begin_item_box(k.roster.get(), 0, 0x8800, 0), 0);
    EXPECT_EQ(p.item_slot.roulette, &k.roulette);
    // A CPU star lasts the CPU duration.
    k.racer(6).item_slot.item = 0x100A;
    // No button is pressed for racer 6: a CPU racer needs only the item, while racer 0 is refused
    // without bit 0x80.
    ASSERT_EQ(orvane_gp_race_roster_use_star(k.roster.get(), 6), 0);
    EXPECT_EQ(k.racer(6).star_timer, 200);
    // The protection tick runs it down; its end keeps only bit 0x4000 of the response flags.
    p.star_timer = 2;
    p.haunt_timer = 5;
    ASSERT_EQ(orvane_gp_race_roster_tick_protection(k.roster.get(), 0), 0);
    EXPECT_EQ(p.star_timer, 1);
    EXPECT_EQ(p.haunt_timer, 0);
    // This tick takes the timer from 1 to 0 and so runs the ending: status bit 0x8000 goes, and
    // 0x4300 & 0x4000 leaves 0x4000.
    ASSERT_EQ(orvane_gp_race_roster_tick_protection(k.roster.get(), 0), 0);
    EXPECT_EQ(p.star_timer, 0);
    EXPECT_EQ(p.status_word & 0x8000, 0);
    EXPECT_EQ(p.steering_response_flags, 0x4000);
    EXPECT_EQ(p.steering_driver_mode, 1);
}

TEST(GpRosterItems, LightningStrikesEveryoneEligible) {
    kit k;
    orvane_gp_racer& user = k.racer(5);
    user.item_slot.item = 0x100C;
    // Two bits are set so that the check can tell clearing bit 0x40 from wiping the whole word:
    // 0x41 becomes 0x01.
    user.item_requests = 0x41;
    struct victim {
        int racer;
        uint16_t star;
        uint8_t hop;
        bool struck;
    };
    // Racer 5 is absent because it is the user. Hop modes 3, 5, 6 and 7 spare their racers, while
    // modes 1 and 8 do not.
    const victim victims[] = {{0, 0, 1, true}, {1, 0, 2, false}, {2, 0, 3, false}, {3, 0, 5, false}, {4, 0, 6, false}, {6, 0, 7, false}, {7, 0, 8, true}};
    k.racer(6).star_timer = 0;
    for (const victim& v : victims) {
        k.racer(v.racer).hop_mode = v.hop;
        k.racer(v.racer).speed_q16 = 0x40000;
    }
    // This has to come after the loop, which gives racer 1 hop mode 2. With the mode back at 0,
    // only the star can be what protects it.
    k.racer(1).hop_mode = 0;
    k.racer(1).star_timer = 12;  // a running star spares racer 1
    ASSERT_EQ(orvane_gp_race_roster_use_lightning(k.roster.get(), 5), 0);
    EXPECT_EQ(user.item_slot.item, 0);
    EXPECT_EQ(user.item_requests, 0x01);
    EXPECT_EQ(user.lightning_timer, 0);  // never the user
    for (const victim& v : victims) {
        SCOPED_TRACE(v.racer);
        const orvane_gp_racer& r = k.racer(v.racer);
        // 48 is lightning_ticks from the kit's status rules. A spared racer must keep zeros in all
        // four fields.
        EXPECT_EQ(r.lightning_timer, v.struck ? 48 : 0);
        EXPECT_EQ(r.strong_spin_rate, v.struck ? 4096 : 0);
        EXPECT_EQ(r.steering_response_flags, v.struck ? 0x300 : 0);
        EXPECT_EQ(r.recovery_flags_74, v.struck ? 3 : 0);
    }
    EXPECT_EQ(k.racer(0).speed_q16, 0);        // airborne when struck
    EXPECT_EQ(k.racer(7).speed_q16, 0x40000);  // hop mode 8 keeps its speed
    EXPECT_EQ(k.racer(0).lightning_hit, 1);
    // A reference, not a copy, so the checks further down see what each later call writes.
    const orvane_gp_lightning_block& b = k.roster->lightning_block;
    EXPECT_EQ(b.duration, 48);
    EXPECT_EQ(b.state, 2);
    EXPECT_EQ(b.cue_pending, 1);
    EXPECT_EQ(b.flash_active, 1);
    EXPECT_EQ(b.flash_victim, 0);
    // Racers 0 and 7 were both struck, yet the count is 1: only the hit on the player is counted.
    EXPECT_EQ(b.player_lightning_hits, 1u);
    EXPECT_EQ(b.lightning_uses, 1u);
    // Counter 0 rises for a CPU racer's lightning as it did for the player's star, so it is not
    // tied to one item or to the player.
    EXPECT_EQ(k.roster->item_counters[0], 1u);

    orvane_gp_lightning_cue cue{};
    // Taking the cue also uses it up, which is why the same call right after returns 4.
    ASSERT_EQ(orvane_gp_race_roster_take_lightning_audio(k.roster.get(), &cue), 0);
    EXPECT_EQ(cue.sound, 126);
    EXPECT_EQ(cue.sound_class, 10);
    EXPECT_EQ(orvane_gp_race_roster_take_lightning_audio(k.roster.get(), &cue), 4);

    // The flash: entries of four ticks; -1 keeps the level and clears the valid flag.
    const struct { uint8_t level, valid; } expect[12] = {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {2, 1}, {2, 1}, {2, 1}, {2, 1}, {2, 0}, {2, 0}, {2, 0}, {2, 0}};
    // Tick t shows entry t / 4 of the kit's flash table. Ticks 0 to 3 read 1, ticks 4 to 7 read 2,
    // and ticks 8 to 11 read -1, so level 2 stays but is no longer valid.
    for (int t = 0; t < 12; ++t) {
        ASSERT_EQ(orvane_gp_race_roster_tick_lightning_effect(k.roster.get()), 0);
        EXPECT_EQ(b.flash_level, expect[t].level) << t;
        EXPECT_EQ(b.flash_valid, expect[t].valid) << t;
    }
    // The 14 entries of four ticks fill 56 ticks, and the flash is still active after the last of
    // them. The 57th call succeeds and switches it off; the 58th finds no flash and returns 4.
    for (int t = 12; t < 56; ++t) ASSERT_EQ(orvane_gp_race_roster_tick_lightning_effect(k.roster.get()), 0);
    EXPECT_EQ(b.flash_active, 1);
    ASSERT_EQ(orvane_gp_race_roster_tick_lightning_effect(k.roster.get()), 0);
    EXPECT_EQ(b.flash_active, 0);
    EXPECT_EQ(orvane_gp_race_roster_tick_lightning_effect(k.roster.get()), 4);
}

TEST(GpRosterItems, ShrinkEndsThroughTheArtTable) {
    kit k;
    // The third number is the one that tells the steps apart: 6 in the first, 2 in the second. It
    // turns up later as affine_remaining.
    orvane_driver_affine_step grow[2] = {{256, 256, 6, 0}, {256, 256, 2, 0}};
    orvane_driver_affine_table_view table[5] = {{1, 2, grow}, {4, 2, grow}, {5, 1, grow + 1}, {6, 0, nullptr}, {7, 1, grow}};
    orvane_gp_racer& r = k.racer(2);
    // The racer keeps only the pointer, so both local arrays must live until the last tick.
    r.art_table = table;
    r.lightning_timer = 2;
    r.status_word |= 0x10;
    int16_t scale = 0;
    // While the lightning timer runs, the scale grows by half: 256 becomes 384. With the timer at
    // 0 the input comes back unchanged.
    ASSERT_EQ(orvane_gp_race_roster_lightning_affine_scale(k.roster.get(), 2, 256, &scale), 0);
    EXPECT_EQ(scale, 384);
    ASSERT_EQ(orvane_gp_race_roster_tick_lightning_timer(k.roster.get(), 2), 0);
    EXPECT_EQ(r.lightning_timer, 1);
    // Bit 0x10 means full size. It was set on purpose above, and a tick that leaves the timer
    // running clears it.
    EXPECT_EQ(r.status_word & 0x10, 0);
    ASSERT_EQ(orvane_gp_race_roster_tick_lightning_timer(k.roster.get(), 2), 0);
    EXPECT_EQ(r.lightning_timer, 0);
    EXPECT_EQ(r.status_word & 0x10, 0x10);
    // With nothing pending, the end of the shrink picks the entry for mode 4, which sits at index
    // 1: entries are found by their mode number, not by position.
    EXPECT_EQ(r.affine_mode, 4);
    EXPECT_EQ(r.affine_remaining, 6);
    ASSERT_EQ(orvane_gp_race_roster_lightning_affine_scale(k.roster.get(), 2, 256, &scale), 0);
    EXPECT_EQ(scale, 256);
    // A pending mode 5 takes the mode-5 entry.
    r.lightning_timer = 1;
    r.affine_mode = 0;
    r.affine_pending = 5;
    ASSERT_EQ(orvane_gp_race_roster_tick_lightning_timer(k.roster.get(), 2), 0);
    EXPECT_EQ(r.affine_mode, 5);
    EXPECT_EQ(r.affine_remaining, 2);
    EXPECT_EQ(r.affine_pending, 0);
}

TEST(GpRosterItems, ContactWeights) {
    kit k;
    struct weight_case {
        const char* name;
        uint16_t status_word;
        uint16_t star;
        uint32_t flags;
        uint16_t coins;
        uint32_t weight;
    };
    // The low bits hold the weight class, and the table index is twice the class, plus one when
    // shrunk: class 3 reads entry 6 (106) or entry 7 (107). Without bit 0x40 the weight is 1
    // unless a star runs, and bit 0x20 gives 0x20000. The four coins add 4 * 12 = 48 for flag
    // 0x8000 but nothing for 0x2000.
    const weight_case cases[] = {
        {"spinning without a star", 0x13, 0, 0x2000, 0, 1},
        {"boosting", 0x73, 0, 0x2000, 0, 0x20000},
        {"full size class 3", 0x53, 0, 0x2000, 4, 106},
        {"shrunk class 3", 0x43, 0, 0x2000, 4, 107},
        {"human adds 12 per coin", 0x53, 0, 0x8000, 4, 106 + 48},
        {"star while spinning", 0x13, 5, 0x2000, 0, 106},
    };
    for (const weight_case& c : cases) {
        SCOPED_TRACE(c.name);
        // One kit serves all the cases, so each must overwrite all four inputs or it would inherit
        // the previous case's star or coins.
        orvane_gp_racer& r = k.racer(3);
        r.status_word = c.status_word;
        r.star_timer = c.star;
        r.flags = c.flags;
        r.coins = c.coins;
        uint32_t w = 0;
        ASSERT_EQ(orvane_gp_race_roster_contact_weight(k.roster.get(), 3, &w), 0);
        EXPECT_EQ(w, c.weight);
    }
}
