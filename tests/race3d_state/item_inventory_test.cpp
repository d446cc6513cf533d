/*
 * Checks the item slots of up to eight racers: collecting a box, letting the roulette settle,
 * using the held item and reading the HUD value. A change takes two calls: collect or tick reads
 * the inventory and fills a proposal with the state before and after, then commit applies it to
 * the live inventory under a mask that accepts or drops each use. Commit refuses a proposal whose
 * before state no longer matches the inventory. Status 0 is success, 1 an invalid argument or
 * state, 2 a collect that does not apply and 3 a stale proposal.
 */
#include "race3d_state/item_inventory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "support/item_test_rules.h"
#include "support/allocation_counter.h"

namespace {

using inventory = orvane_mesh_item_inventory;
using proposal = orvane_mesh_item_inventory_proposal;

// humans is a bit mask: 1 makes only racer 0 human, 0x0F the first four. Because of the 0x5A fill,
// a field that init skipped would hold garbage instead of a lucky zero.
inventory make(uint32_t count, uint32_t humans, uint32_t seed = 1) {
    inventory inv;
    std::memset(&inv, 0x5A, sizeof inv);
    EXPECT_EQ(orvane_mesh_item_inventory_init(&inv, count, humans, seed), 0u);
    return inv;
}

// A proposal with known bytes, so that a refused call can be shown to have written nothing.
proposal filled() {
    proposal p;
    std::memset(&p, 0xA5, sizeof p);
    return p;
}

// Leaves the racer's roulette running. The literal 1 is the grant, without which collect returns
// 2, and the commit mask is 0 because a collect carries no uses. A failing ASSERT leaves only this
// helper, not the calling test.
void collect(inventory& inv, const orvane_mesh_item_rules& rules, uint32_t racer, uint32_t seed = 0) {
    proposal p{};
    ASSERT_EQ(orvane_mesh_item_inventory_collect(&inv, &rules, racer, 1, seed, &p), 0u);
    ASSERT_EQ(orvane_mesh_item_inventory_commit(&inv, &p, 0), 0u);
}

// One tick for every racer with the given inputs, committed with the mask.
uint32_t step(inventory& inv, const orvane_mesh_item_rules& rules, const orvane_mesh_item_inventory_input* in,
              uint32_t mask = 0xFF, proposal* seen = nullptr) {
    proposal p{};
    // Tick wants exactly one input per racer, so in must point to racer_count entries.
    const uint32_t s = orvane_mesh_item_inventory_tick(&inv, &rules, in, inv.racer_count, &p);
    if (s != 0) return s;
    if (seen) *seen = p;
    // Commit refuses mask bits past the last use, so the mask is cut to use_count bits: 0xFF
    // becomes 1 for one use and 0 for none.
    return orvane_mesh_item_inventory_commit(&inv, &p, mask & ((1u << p.use_count) - 1));
}

// may_use is on and both buttons are off, so a test only has to set the button it needs.
orvane_mesh_item_inventory_input idle(uint8_t position = 1) { return {0x7FFFFFFF, position, 0, 1, 0}; }

// Puts an item into a slot without a roulette or a draw, so the seed does not move. last_drawn is
// set along with held because the two agree after a committed use as well.
void hold(inventory& inv, uint32_t racer, int16_t code) {
    inv.slots[racer].held = code;
    inv.slots[racer].last_drawn = code;
}

}  // namespace

TEST(ItemInventory, HumanRouletteSettlesAndAPressCountsOnlyAtAFaceEnd) {
    const orvane_mesh_item_rules rules = test_item_rules();
    // press tick (0 none, after collect), use button held from then on, tick the roulette settles.
    const struct {
        uint32_t press_tick;
        // Ticks count from 1 after the collect, so a roulette left alone ends at 2 + 27 * 2 = 56.
        uint32_t settle_tick;
    } cases[] = {
        {0, 56},   // left alone: the first face (2 ticks) and 27 steps of 2
        {6, 56},   // the last tick of the third face: too early
        {7, 56},   // the first tick of the fourth face, and holding the button is no new press
        {8, 8},    // the last tick of the fourth face
        {10, 10},  // a later face end
    };
    for (const auto& c : cases) {
        // With seed 1, the single draw leaves 1 * 1103515245 + 12345 = 1103527590 in each case.
        // The moment of the press changes when the roulette ends, not which item comes out.
        inventory inv = make(1, 1);
        collect(inv, rules, 0, 3);
        EXPECT_EQ(inv.slots[0].spinning, 1) << c.press_tick;
        uint32_t tick = 0;
        // The limit of 200 ends the loop if the roulette never settles; the check of settle_tick
        // then fails.
        while (inv.slots[0].spinning && tick < 200) {
            ++tick;
            orvane_mesh_item_inventory_input in = idle(1);
            // The button stays down from press_tick on, so only that first tick is a new press. In
            // the case of 7 the press is spent in the middle of a face, and tick 8 sees just a
            // held button.
            in.use = c.press_tick != 0 && tick >= c.press_tick;
            // Mask 0 commits the tick but drops any use, so the presses cannot spend the item that
            // the test wants to look at.
            ASSERT_EQ(step(inv, rules, &in, 0), 0u) << c.press_tick;
            int16_t hud = 0;
            ASSERT_EQ(orvane_mesh_item_inventory_hud(&inv, 0, &hud), 0u);
            if (inv.slots[0].spinning) {
                // While the roulette spins, held is just the marker 1, and the HUD gives the
                // passing face from shown instead.
                EXPECT_EQ(hud, inv.slots[0].shown);
            }
        }
        EXPECT_EQ(tick, c.settle_tick) << c.press_tick;
        // Position 1, human: player table 0.
        EXPECT_EQ(inv.slots[0].held, 4096) << c.press_tick;
        EXPECT_EQ(inv.slots[0].last_drawn, 4096) << c.press_tick;
        // One draw advanced the generator once from seed 1.
        EXPECT_EQ(inv.seed, 1103527590u) << c.press_tick;
    }
}

TEST(ItemInventory, CpuRouletteSettlesOnTheThirtyFirstTickFromItsPositionTable) {
    const orvane_mesh_item_rules rules = test_item_rules();
    inventory inv = make(2, 1);  // racer 1 is a CPU
    collect(inv, rules, 1, 9);
    // Positions count from 1, so eighth place reads entry 7 of the table. A position may be higher
    // than the number of racers in the inventory.
    const orvane_mesh_item_inventory_input in[2] = {idle(1), idle(8)};
    for (uint32_t tick = 1; tick <= 30; ++tick) {
        ASSERT_EQ(step(inv, rules, in), 0u);
        // The marker 1 stays in the slot for all 30 ticks, so the drawn item appears on tick 31
        // and not before.
        EXPECT_EQ(inv.slots[1].held, 1) << tick;
    }
    ASSERT_EQ(step(inv, rules, in), 0u);
    EXPECT_EQ(inv.slots[1].held, cpu_table_code[7]);
    EXPECT_EQ(inv.slots[1].spinning, 0);
}

TEST(ItemInventory, UsesAndTheirCommit) {
    const orvane_mesh_item_rules rules = test_item_rules();
    // held code, follow-up, mode, reserved flag, held after a committed use.
    const struct {
        int16_t code;
        int16_t follow_up;
        // Decides what a committed use does to the slot: 1 empties it, 2 puts follow_up in its
        // place and 0 keeps the item. So 4104 turns into 4111 and that into 4103 over two uses,
        // while 4110 stays held.
        uint8_t mode;
        uint8_t reserved;
        int16_t after;
    } cases[] = {
        {4096, 0, 1, 0, 0},
        {4102, 0, 1, 1, 0},
        {4104, 4111, 2, 0, 4111},
        {4111, 4103, 2, 0, 4103},
        {4105, 4110, 2, 0, 4110},
        {4110, 0, 0, 0, 4110},
        {4117, 0, 1, 0, 0},
        {4113, 0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        inventory inv = make(1, 1);
        hold(inv, 0, c.code);
        orvane_mesh_item_inventory_input in = idle();
        in.use = 1;
        proposal p{};
        // A fresh inventory remembers no button as held, so use = 1 counts as a new press on the
        // very first tick.
        ASSERT_EQ(step(inv, rules, &in, 1, &p), 0u) << c.code;
        ASSERT_EQ(p.use_count, 1) << c.code;
        EXPECT_EQ(p.uses[0].code, c.code);
        EXPECT_EQ(p.uses[0].follow_up, c.follow_up) << c.code;
        EXPECT_EQ(p.uses[0].mode, c.mode) << c.code;
        EXPECT_EQ(p.uses[0].reserved, c.reserved) << c.code;
        EXPECT_EQ(inv.slots[0].held, c.after) << c.code;
        EXPECT_EQ(inv.slots[0].last_drawn, c.after) << c.code;
    }

    // Two uses in one tick and a mask of 1: only the first takes effect.
    inventory inv = make(2, 1);
    // Racer 0 is human and acts through use; racer 1 is a CPU and acts through cpu_use.
    hold(inv, 0, 4096);
    hold(inv, 1, 4098);
    orvane_mesh_item_inventory_input in[2] = {idle(1), idle(2)};
    in[0].use = 1;
    in[1].cpu_use = 1;
    proposal p{};
    // Bit k of the mask accepts uses[k]. The use of racer 1 is proposed but dropped, so it keeps
    // 4098.
    ASSERT_EQ(step(inv, rules, in, 1, &p), 0u);
    EXPECT_EQ(p.use_count, 2);
    EXPECT_EQ(inv.slots[0].held, 0);
    EXPECT_EQ(inv.slots[1].held, 4098);

    // No use without may_use, without a new press, or for a CPU racer's use button.
    inventory quiet = make(2, 1);
    hold(quiet, 0, 4096);
    hold(quiet, 1, 4098);
    // Makes the button count as already down, so use = 1 below is no new press.
    quiet.slots[0].prev_use = 1;
    orvane_mesh_item_inventory_input q[2] = {idle(1), idle(2)};
    q[0].use = 1;
    q[1].use = 1;
    ASSERT_EQ(step(quiet, rules, q, 0xFF, &p), 0u);
    EXPECT_EQ(p.use_count, 0);
    // With cpu_use set, may_use = 0 is the only thing that stops racer 1. Racer 0 is still holding
    // its button from the tick before.
    q[1].cpu_use = 1;
    q[1].may_use = 0;
    ASSERT_EQ(step(quiet, rules, q, 0xFF, &p), 0u);
    EXPECT_EQ(p.use_count, 0);
}

TEST(ItemInventory, RefusalsLeaveEverythingAsItWas) {
    const orvane_mesh_item_rules rules = test_item_rules();
    orvane_mesh_item_rules broken = rules;
    // A single roulette step of 0 makes the whole rule set invalid.
    broken.roulette_steps[0] = 0;
    inventory base = make(2, 1);
    // Racer 1 is given an item while the slot of racer 0 stays empty, so a collect for racer 0
    // fails only through the fault its case adds.
    hold(base, 1, 4103);
    const orvane_mesh_item_inventory_input in[2] = {idle(1), idle(2)};

    using call = std::function<uint32_t(inventory&, proposal&)>;
    const struct {
        const char* name;
        call run;
        uint32_t want;
    } cases[] = {
        {"collect grant 0", [&](inventory& i, proposal& p) { return orvane_mesh_item_inventory_collect(&i, &rules, 0, 0, 0, &p); }, 2},
        {"collect holding", [&](inventory& i, proposal& p) { return orvane_mesh_item_inventory_collect(&i, &rules, 1, 1, 0, &p); }, 2},
        {"collect spinning",
         [&](inventory& i, proposal& p) {
             // A spinning slot must hold the marker 1. Without this line the inventory itself
             // would be invalid and the answer would be 1, not 2.
             i.slots[0].held = 1;
             i.slots[0].spinning = 1;
             return orvane_mesh_item_inventory_collect(&i, &rules, 0, 1, 0, &p);
         },
         2},
        {"collect racer 2", [&](inventory& i, proposal& p) { return orvane_mesh_item_inventory_collect(&i, &rules, 2, 1, 0, &p); }, 1},
        {"collect bad rules", [&](inventory& i, proposal& p) { return orvane_mesh_item_inventory_collect(&i, &broken, 0, 1, 0, &p); }, 1},
        {"collect no output", [&](inventory& i, proposal&) { return orvane_mesh_item_inventory_collect(&i, &rules, 0, 1, 0, nullptr); }, 1},
        {"tick one input", [&](inventory& i, proposal& p) { return orvane_mesh_item_inventory_tick(&i, &rules, in, 1, &p); }, 1},
        {"tick position 0",
         [&](inventory& i, proposal& p) {
             orvane_mesh_item_inventory_input x[2] = {in[0], in[1]};
             x[1].position = 0;
             return orvane_mesh_item_inventory_tick(&i, &rules, x, 2, &p);
         },
         1},
        {"tick position 9",
         [&](inventory& i, proposal& p) {
             orvane_mesh_item_inventory_input x[2] = {in[0], in[1]};
             x[0].position = 9;
             return orvane_mesh_item_inventory_tick(&i, &rules, x, 2, &p);
         },
         1},
        {"tick flag 2",
         [&](inventory& i, proposal& p) {
             orvane_mesh_item_inventory_input x[2] = {in[0], in[1]};
             x[1].may_use = 2;
             return orvane_mesh_item_inventory_tick(&i, &rules, x, 2, &p);
         },
         1},
        {"tick bad rules", [&](inventory& i, proposal& p) { return orvane_mesh_item_inventory_tick(&i, &broken, in, 2, &p); }, 1},
    };
    for (const auto& c : cases) {
        // A copy for each case, because some calls edit the inventory they are given.
        inventory inv = base;
        proposal out = filled();
        const uint32_t s = c.run(inv, out);
        EXPECT_EQ(s, c.want) << c.name;
        const proposal untouched = filled();
        EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0) << c.name;
    }

    // An inventory that breaks a slot rule is refused by every operation.
    const std::function<void(inventory&)> breaks[] = {
        [](inventory& i) { i.slots[0].spinning = 1; i.slots[0].held = 2; },
        [](inventory& i) { i.slots[0].spinning = 1; },
        [](inventory& i) { i.slots[0].held = 4109; },
        [](inventory& i) { i.slots[0].shown = 1; },
        [](inventory& i) { i.slots[1].spin_step = 43; },
        [](inventory& i) { i.slots[1].cpu_countdown = 31; },
        [](inventory& i) { i.slots[1].step_index = 28; },
        [](inventory& i) { i.slots[1].step_ticks = 0x8000; },
        [](inventory& i) { i.slots[1].prev_use = 2; },
        [](inventory& i) { i.human_mask = 4; },
        [](inventory& i) { i.racer_count = 9; },
    };
    // The edits carry no names, so a failure is reported by its index k in the list.
    for (size_t k = 0; k < sizeof breaks / sizeof breaks[0]; ++k) {
        inventory bad = base;
        breaks[k](bad);
        const inventory copy = bad;
        proposal out = filled();
        const proposal untouched = filled();
        // 77 is a value to recognise: the HUD call must not write its output when it refuses.
        int16_t hud = 77;
        EXPECT_EQ(orvane_mesh_item_inventory_collect(&bad, &rules, 0, 1, 0, &out), 1u) << k;
        EXPECT_EQ(orvane_mesh_item_inventory_tick(&bad, &rules, in, 2, &out), 1u) << k;
        EXPECT_EQ(orvane_mesh_item_inventory_hud(&bad, 0, &hud), 1u) << k;
        EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0) << k;
        EXPECT_EQ(hud, 77) << k;
        proposal good{};
        // Made from base, because tick would refuse the broken inventory and give no proposal to
        // commit.
        ASSERT_EQ(orvane_mesh_item_inventory_tick(&base, &rules, in, 2, &good), 0u);
        // Makes the proposal's before state equal to the live inventory. The commit then cannot
        // answer 3 for a stale proposal, so the 1 has to come from the broken slot rule itself.
        good.before = bad;
        EXPECT_EQ(orvane_mesh_item_inventory_commit(&bad, &good, 0), 1u) << k;
        EXPECT_EQ(std::memcmp(&bad, &copy, sizeof bad), 0) << k;
    }

    inventory none;
    EXPECT_EQ(orvane_mesh_item_inventory_init(nullptr, 1, 0, 0), 1u);
    EXPECT_EQ(orvane_mesh_item_inventory_init(&none, 0, 0, 0), 1u);
    EXPECT_EQ(orvane_mesh_item_inventory_init(&none, 9, 0, 0), 1u);
    // Mask 8 is bit 3, while three racers use only bits 0 to 2.
    EXPECT_EQ(orvane_mesh_item_inventory_init(&none, 3, 8, 0), 1u);
    int16_t hud = 0;
    // Racers count from 0, so 2 is the first index past an inventory of two.
    EXPECT_EQ(orvane_mesh_item_inventory_hud(&base, 2, &hud), 1u);
    EXPECT_EQ(orvane_mesh_item_inventory_hud(&base, 0, nullptr), 1u);
}

TEST(ItemInventory, CommitRefusesStaleAndForgedProposals) {
    const orvane_mesh_item_rules rules = test_item_rules();
    // Mask 3 makes both racers human, which is why racer 1 can act through use here.
    inventory inv = make(2, 3);
    hold(inv, 1, 4104);
    orvane_mesh_item_inventory_input in[2] = {idle(1), idle(2)};
    in[1].use = 1;
    proposal use{}, box{};
    // This and the collect below start from the same inventory, since neither call changes it;
    // only a commit would.
    ASSERT_EQ(orvane_mesh_item_inventory_tick(&inv, &rules, in, 2, &use), 0u);
    ASSERT_EQ(orvane_mesh_item_inventory_collect(&inv, &rules, 0, 1, 5, &box), 0u);
    ASSERT_EQ(use.use_count, 1);

    using edit = std::function<void(proposal&)>;
    // The honest use is 4104 with mode 2 and follow-up 4111. Commit takes no rules argument, yet
    // it still refuses a mode, follow-up or reserved flag that does not fit the code.
    const struct {
        const char* name;
        edit change;
        // Does not limit what is checked: in the case of the racer used twice, mask 1 accepts only
        // the first use, but the repeated second one still has the proposal refused.
        uint32_t mask;
        uint32_t want;
    } cases[] = {
        {"mask past the uses", [](proposal&) {}, 2, 1},
        {"forged mode", [](proposal& p) { p.uses[0].mode = 1; }, 1, 1},
        {"forged follow-up", [](proposal& p) { p.uses[0].follow_up = 4103; }, 1, 1},
        {"forged reserved flag", [](proposal& p) { p.uses[0].reserved = 1; }, 1, 1},
        {"code not held", [](proposal& p) { p.uses[0].code = 4103; p.uses[0].follow_up = 0; p.uses[0].mode = 1; }, 1, 1},
        {"racer used twice", [](proposal& p) { p.uses[1] = p.uses[0]; p.use_count = 2; }, 1, 1},
        {"racer past the count", [](proposal& p) { p.uses[0].racer = 2; }, 1, 1},
        {"other human mask", [](proposal& p) { p.after.human_mask = 1; }, 1, 1},
        {"invalid after", [](proposal& p) { p.after.slots[0].held = 4109; }, 1, 1},
        {"changed before", [](proposal& p) { p.before.seed += 1; }, 1, 3},
    };
    for (const auto& c : cases) {
        // Starts again from the inventory the proposal was made from, so the edit is the only
        // thing wrong.
        inventory target = inv;
        proposal p = use;
        c.change(p);
        EXPECT_EQ(orvane_mesh_item_inventory_commit(&target, &p, c.mask), c.want) << c.name;
        EXPECT_EQ(std::memcmp(&target, &inv, sizeof inv), 0) << c.name;
    }

    // Both proposals came from one inventory: the second commit finds it changed.
    inventory live = inv;
    ASSERT_EQ(orvane_mesh_item_inventory_commit(&live, &box, 0), 0u);
    EXPECT_EQ(live.slots[0].held, 1);
    const inventory after_box = live;
    // The box changed only racer 0 and the use belongs to racer 1, but the before state covers the
    // whole inventory, so this proposal is stale too.
    EXPECT_EQ(orvane_mesh_item_inventory_commit(&live, &use, 1), 3u);
    EXPECT_EQ(std::memcmp(&live, &after_box, sizeof live), 0);
}

TEST(ItemInventory, ARaceOfTicksAllocatesNothing) {
    const orvane_mesh_item_rules rules = test_item_rules();
    // Racers 0 to 3 are human and 4 to 7 are CPUs, so both kinds of roulette and both ways of
    // using an item run while allocations are counted.
    inventory inv = make(8, 0x0F, 77);
    orvane_mesh_item_inventory_input in[8];
    for (uint32_t i = 0; i < 8; ++i) in[i] = idle(static_cast<uint8_t>(i + 1));
    allocation_count_begin();
    for (uint32_t tick = 0; tick < 300; ++tick) {
        for (uint32_t r = 0; r < 8; ++r) {
            // Only an empty slot can collect, and the turns are spread out: at tick 0 racers 0 and
            // 7 qualify, at tick 6 racer 1.
            if (inv.slots[r].held == 0 && (tick + r) % 7 == 0) {
                // Left unset, as it is read only after collect has returned 0 and filled it.
                proposal p;
                if (orvane_mesh_item_inventory_collect(&inv, &rules, r, 1, tick, &p) == 0)
                    orvane_mesh_item_inventory_commit(&inv, &p, 0);
            }
            // Down on one tick in three. The release in between is what makes the next one count
            // as a new press.
            in[r].use = (tick + r) % 3 == 0;
            in[r].cpu_use = (tick + r) % 5 == 0;
        }
        // The default mask accepts all uses, so emptied slots can collect again and the cycle
        // repeats during the 300 ticks.
        ASSERT_EQ(step(inv, rules, in), 0u);
    }
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(orvane_mesh_item_inventory_valid(&inv), 1);
}

TEST(ItemInventory, CheckedRulesGiveThePlainProposalsAndUncheckedRulesAreRefused) {
    const orvane_mesh_item_rules rules = test_item_rules();
    orvane_mesh_item_checked_rules checked{};
    ASSERT_EQ(orvane_mesh_item_rules_check(&rules, &checked), 1);
    // Two racers, a human and a CPU, collect and tick side by side through each form until
    // both roulettes settle and both use their items; every proposal is byte-identical.
    inventory a = make(2, 1, 7), b = make(2, 1, 7);
    for (uint32_t racer = 0; racer < 2; ++racer) {
        // Both get the same fill, so bytes that neither call writes still compare equal.
        proposal pa = filled(), pb = filled();
        ASSERT_EQ(orvane_mesh_item_inventory_collect(&a, &rules, racer, 1, 40 + racer, &pa), 0u);
        ASSERT_EQ(orvane_mesh_item_inventory_collect_checked(&b, &checked, racer, 1, 40 + racer, &pb), 0u);
        ASSERT_EQ(std::memcmp(&pa, &pb, sizeof pa), 0) << racer;
        ASSERT_EQ(orvane_mesh_item_inventory_commit(&a, &pa, 0), 0u);
        // The two inventories have to advance together; otherwise the next pair of proposals would
        // differ in their before states.
        ASSERT_EQ(orvane_mesh_item_inventory_commit(&b, &pb, 0), 0u);
    }
    uint32_t uses = 0;
    for (uint32_t tick = 0; tick < 120; ++tick) {
        orvane_mesh_item_inventory_input in[2] = {idle(2), idle(5)};
        // Pressed at 0, 3, 6 and 9. Tick 9 is the tenth one and ends a face, so the human roulette
        // stops there, and a later press uses the item.
        in[0].use = tick % 3 == 0;
        in[1].cpu_use = 1;
        proposal pa = filled(), pb = filled();
        ASSERT_EQ(orvane_mesh_item_inventory_tick(&a, &rules, in, 2, &pa), 0u) << tick;
        ASSERT_EQ(orvane_mesh_item_inventory_tick_checked(&b, &checked, in, 2, &pb), 0u) << tick;
        ASSERT_EQ(std::memcmp(&pa, &pb, sizeof pa), 0) << tick;
        uses += pa.use_count;
        // Sets the lowest use_count bits, which accepts all uses: 0xFF >> 8 is 0 for none and 0xFF
        // >> 6 is 3 for two.
        ASSERT_EQ(orvane_mesh_item_inventory_commit(&a, &pa, 0xFF >> (8 - pa.use_count)), 0u);
        ASSERT_EQ(orvane_mesh_item_inventory_commit(&b, &pb, 0xFF >> (8 - pb.use_count)), 0u);
    }
    // Keeps the test from passing on idle ticks alone, where no use would ever have been compared.
    EXPECT_GE(uses, 2u) << "the race never reached a use";

    // Rules that failed the check, or none, are refused and the proposal is left alone.
    orvane_mesh_item_rules broken = rules;
    broken.roulette_steps[0] = 0;
    // Starts out pointing at the good rules. The failed check has to undo that, or the calls below
    // would go ahead with rules left from before.
    orvane_mesh_item_checked_rules refused{&rules};
    EXPECT_EQ(orvane_mesh_item_rules_check(&broken, &refused), 0);
    const orvane_mesh_item_inventory_input in[2] = {idle(1), idle(1)};
    // Covers both a failed check result and a null pointer; each must give status 1 and leave the
    // proposal as it was.
    for (const orvane_mesh_item_checked_rules* r : {static_cast<const orvane_mesh_item_checked_rules*>(&refused),
                                                    static_cast<const orvane_mesh_item_checked_rules*>(nullptr)}) {
        proposal p = filled();
        const proposal untouched = p;
        EXPECT_EQ(orvane_mesh_item_inventory_collect_checked(&a, r, 0, 1, 3, &p), 1u);
        EXPECT_EQ(orvane_mesh_item_inventory_tick_checked(&a, r, in, 2, &p), 1u);
        EXPECT_EQ(std::memcmp(&p, &untouched, sizeof p), 0);
    }
}
