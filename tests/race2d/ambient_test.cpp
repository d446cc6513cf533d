/*
 * Runs the ambient animation engine through its C calls: a fixture's lanes, scripts, patches and
 * data become rules, init starts the lanes in a state, and ticks move their frames and apply
 * patches to the palette or the tile list. Priority lanes share slots 0 to 15 and are ticked with
 * pass 1, while a direct lane sits at slot 16 plus its lane number and is ticked with pass 0. Init
 * has to succeed before a spawn or a tick can work on the state. The calls return 1 when done, 0
 * without rules and -1 when refused, and digests detect any change of state.
 */
#include "race2d/ambient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/fnv.h"
#include "support/allocation_counter.h"
#include "support/ambient_rules_kit.h"

namespace {

// All zero means not frozen, no spawner hold, scene clock 0 and no race or sky progress. Tests set
// just the fields they need on top of this.
orvane_ambient_input quiet_input() {
    orvane_ambient_input in{};
    return in;
}

TEST(Ambient, RefusedRulesFailInitAndLeaveTheState) {
    struct refusal {
        const char* name;
        void (*spoil)(ambient_fixture&);
    };
    // The size cases go one above 16, 256, 768, 32 and 262144, and their filler entries have a
    // nonzero duration or count so that the size alone is wrong. The range cases fail by start
    // plus length: start 60 with 5 entries reaches index 64, and two colours of two bytes from
    // offset 1021 reach byte 1024.
    const refusal cases[] = {
        {"17 lanes", [](ambient_fixture& f) { while (f.lanes.size() < 17) f.add_lane(0, 0, 1); }},
        {"257 script entries", [](ambient_fixture& f) { f.scripts.resize(257, {1, 0, 0}); }},
        {"769 table-A patches", [](ambient_fixture& f) { f.a.resize(769, {0, 0, 0, 1, 0, 0}); }},
        {"33 table-B patches", [](ambient_fixture& f) { f.b.resize(33, {0, 0, 0, 1, 0, 0}); }},
        {"data too large", [](ambient_fixture& f) { f.data.resize(262145); }},
        {"zero patch count", [](ambient_fixture& f) { f.a.push_back({0, 0, 0, 0, 0, 0}); }},
        {"zero duration", [](ambient_fixture& f) { f.scripts.push_back({0, 0, 0}); }},
        {"past capacity", [](ambient_fixture& f) { f.a.push_back({1, 0, 60, 5, 0, 0}); }},
        {"past the data", [](ambient_fixture& f) { f.a.push_back({0, 0, 0, 2, 0, 1021}); }},
        {"four patches a frame",
         [](ambient_fixture& f) {
             // All four patches exist, so the number applied by one script entry is the only thing
             // wrong; an entry with three is accepted further down. No lane uses this entry, so
             // the check covers the script table itself and not just the parts that lanes refer
             // to.
             f.a.resize(4, {3, 0, 0, 1, 0, 0});
             f.scripts.push_back({1, 4, 0});
         }},
        {"sunset lane of 63 frames", [](ambient_fixture& f) { f.add_lane(1, 0, 63); }},
        {"race-start lane of 40 frames", [](ambient_fixture& f) { f.add_lane(3, 0, 40); }},
        {"spawner naming a direct lane",
         [](ambient_fixture& f) {
             f.add_lane(0, 0, 1);
             const uint16_t s = f.add_lane(5, 0, 1);
             // Lane 0 was added as a direct lane. The lanes that spawners start in the other tests
             // are priority lanes, which take a place among slots 0 to 15.
             f.lanes[s].parameters[0] = 0;
         }},
    };
    for (const refusal& c : cases) {
        ambient_fixture f;
        c.spoil(f);
        orvane_ambient_state state{};
        // A marker value: if init wrote anything before it had checked the rules, the 77 would be
        // lost.
        state.tick_count = 77;
        EXPECT_EQ(orvane_ambient_rules_valid(f.rules()), 0) << c.name;
        EXPECT_EQ(orvane_ambient_init(&state, f.rules(), f.palette), -1) << c.name;
        EXPECT_EQ(state.tick_count, 77u) << c.name;
        EXPECT_EQ(state.initialized, 0) << c.name;
    }
}

TEST(Ambient, NoRulesGivesZeroAndLeavesTheState) {
    orvane_ambient_state state{};
    state.tick_count = 5;
    uint16_t palette[256]{};
    // Missing rules give 0 and not -1, so having no ambient effects is distinct from having
    // refused rules.
    EXPECT_EQ(orvane_ambient_init(&state, nullptr, palette), 0);
    EXPECT_EQ(state.tick_count, 5u);
    const orvane_ambient_input in = quiet_input();
    EXPECT_EQ(orvane_ambient_tick(&state, nullptr, 1, &in), 0);
    EXPECT_EQ(orvane_ambient_spawn(&state, nullptr, 0), 0);
    EXPECT_EQ(state.tick_count, 5u);
}

TEST(Ambient, InitStartsLanesAppliesTableBAndFrozenChangesNothing) {
    ambient_fixture f;
    f.add_lane(0, 0, 1);
    f.add_lane(0, 1, 1);
    f.add_lane(0, 1, 1, 1);  // deferred
    f.add_lane(0, 1, 1);
    // Patch data is little-endian, so the bytes 0x34 and 0x12 make the colour 0x1234.
    f.data[0] = 0x34;
    f.data[1] = 0x12;
    f.b.push_back({2, 0, 5, 1, 0, 0});  // colour 133 = 0x1234, dirty 5
    orvane_ambient_state state{};
    ASSERT_EQ(orvane_ambient_init(&state, f.rules(), f.palette), 1);
    EXPECT_EQ(state.palette[133], 0x1234);
    EXPECT_EQ(state.palette_dirty[5], 1);
    // Order numbers are handed out from the last lane to the first: lane 3 gets 1, lane 1 gets 3
    // and lane 0 gets 4. The deferred lane 2 is not started but still uses up number 2. Slots are
    // filled the other way, so lane 1 takes slot 0 and lane 3 takes slot 1.
    EXPECT_EQ(state.slots[16].active, 1);
    EXPECT_EQ(state.slots[16].order, 4u);
    EXPECT_EQ(state.slots[0].lane, 1);
    EXPECT_EQ(state.slots[0].order, 3u);
    EXPECT_EQ(state.slots[1].lane, 3);
    EXPECT_EQ(state.slots[1].order, 1u);
    EXPECT_EQ(state.slots[2].active, 0);
    EXPECT_EQ(state.next_order, 5u);

    orvane_ambient_input in = quiet_input();
    in.frozen = 1;
    // Comparing digests checks the state as a whole, so a frozen tick in either pass may not even
    // count itself.
    const uint32_t before = orvane_ambient_digest(&state);
    EXPECT_EQ(orvane_ambient_tick(&state, f.rules(), 1, &in), 1);
    EXPECT_EQ(orvane_ambient_tick(&state, f.rules(), 0, &in), 1);
    EXPECT_EQ(orvane_ambient_digest(&state), before);
    EXPECT_EQ(state.tick_count, 0u);
}

TEST(Ambient, FullPrioritySlotsReplaceTheSmallestOrderAndRenumberAtTheEnd) {
    ambient_fixture f;
    f.add_lane(0, 1, 1, 1);
    orvane_ambient_state state{};
    ASSERT_EQ(orvane_ambient_init(&state, f.rules(), f.palette), 1);
    // The deferred lane used up order 1 at init without starting, so these sixteen spawns get 2 to
    // 17 and fill every priority slot.
    for (int i = 0; i < 16; ++i) ASSERT_EQ(orvane_ambient_spawn(&state, f.rules(), 0), 1);
    EXPECT_EQ(state.slots[15].order, 17u);
    state.slots[7].order = 1;  // the earliest started
    state.slots[9].order = 1;  // a tie: the lower index wins
    // With no free slot the smallest order is replaced, and the newcomer takes the next number,
    // 18.
    ASSERT_EQ(orvane_ambient_spawn(&state, f.rules(), 0), 1);
    EXPECT_EQ(state.slots[7].order, 18u);
    EXPECT_EQ(state.slots[9].order, 1u);

    // Renumbering: orders 1..16 by their old order, the new slot 17.
    for (uint32_t i = 0; i < 16; ++i) state.slots[i].order = 1000 + 10 * (15 - i);
    // At the largest 32-bit value the next spawn has to renumber first. Slot 15 holds the smallest
    // order, 1000, slot 14 has 1010 and becomes 2, and slot 0 has 1150 and becomes 16, so slot i
    // ends with 16 - i and the next free number is 18.
    state.next_order = 0xFFFFFFFFu;
    ASSERT_EQ(orvane_ambient_spawn(&state, f.rules(), 0), 1);
    EXPECT_EQ(state.slots[15].order, 17u);  // it had the smallest order, so it was replaced
    for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(state.slots[i].order, 16u - i) << i;
    EXPECT_EQ(state.next_order, 18u);

    // The rules have only lane 0, so lane 1 is refused. A state that init never prepared is
    // refused too, even for a lane that exists.
    EXPECT_EQ(orvane_ambient_spawn(&state, f.rules(), 1), -1);
    orvane_ambient_state zero{};
    EXPECT_EQ(orvane_ambient_spawn(&zero, f.rules(), 0), -1);
}

TEST(Ambient, LaneSpawnedInPassOneWaitsForTheNextPass) {
    ambient_fixture f;
    const uint16_t spawner = f.add_lane(5, 1, 1);
    const uint16_t child = f.add_lane(0, 1, 1, 1);
    f.lanes[child].parameters[0] = 1;  // count-up
    // All four parameters name the same lane, so it runs as four copies, each in its own slot.
    for (uint32_t& p : f.lanes[spawner].parameters) p = child;
    // A spawner falls due once its timer has counted 125 ticks, so starting at 125 makes it fire
    // on the first tick.
    f.lanes[spawner].initial_timer = 125;
    orvane_ambient_state state{};
    ASSERT_EQ(orvane_ambient_init(&state, f.rules(), f.palette), 1);
    orvane_ambient_input in = quiet_input();
    // The spawner runs in slot 0 and its children land in slots 1 to 4, which the same pass still
    // has ahead of it. The spawned_in_pass mark is what keeps them from running early, and the
    // next pass clears it.
    ASSERT_EQ(orvane_ambient_tick(&state, f.rules(), 1, &in), 1);
    // Clock 0: all four parameters spawn, into slots 1 to 4, none of them has run.
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(state.slots[i].active, 1) << i;
        EXPECT_EQ(state.slots[i].spawned_in_pass, 1) << i;
        EXPECT_EQ(state.slots[i].started, 0) << i;
    }
    ASSERT_EQ(orvane_ambient_tick(&state, f.rules(), 1, &in), 1);
    EXPECT_EQ(state.slots[1].started, 1);
    EXPECT_EQ(state.slots[1].spawned_in_pass, 0);
}

TEST(Ambient, SpawnerStartsByClockBits) {
    struct row {
        uint32_t clock;
        std::vector<uint16_t> lanes;  // in start order
    };
    // Lanes 1 and 2 start in every row, after lanes 4 and 3. Clocks 4 and 5 leave out lane 3,
    // clocks 6 and 7 leave out lane 4, and clocks 0 and 3 start all four. The lowest bit makes no
    // difference within the pairs 4, 5 and 6, 7.
    const row rows[] = {{0, {4, 3, 1, 2}}, {3, {4, 3, 1, 2}}, {4, {4, 1, 2}}, {5, {4, 1, 2}}, {6, {3, 1, 2}}, {7, {3, 1, 2}}};
    for (const row& r : rows) {
        ambient_fixture f;
        // The spawner is a direct lane in slot 16, which leaves the priority slots empty, so slot
        // k holds the lane that was started k-th.
        const uint16_t s = f.add_lane(5, 0, 1);
        for (uint16_t i = 1; i <= 4; ++i) f.add_lane(0, 1, 1, 1);
        for (uint32_t p = 0; p < 4; ++p) f.lanes[s].parameters[p] = p + 1;
        orvane_ambient_state state{};
        ASSERT_EQ(orvane_ambient_init(&state, f.rules(), f.palette), 1);
        orvane_ambient_input in = quiet_input();
        in.scene_clock = r.clock;
        // These 125 ticks only bring the timer up to its limit; nothing may start yet.
        for (int t = 0; t < 125; ++t) ASSERT_EQ(orvane_ambient_tick(&state, f.rules(), 0, &in), 1);
        EXPECT_EQ(state.slots[0].active, 0);
        // A hold delays the start without cancelling it: the spawner stays due and fires on the
        // first tick without a hold, after which its timer is back at 0.
        in.spawner_hold = 2;
        ASSERT_EQ(orvane_ambient_tick(&state, f.rules(), 0, &in), 1);
        EXPECT_EQ(state.slots[0].active, 0) << "held";
        in.spawner_hold = 0;
        ASSERT_EQ(orvane_ambient_tick(&state, f.rules(), 0, &in), 1);
        for (size_t k = 0; k < 4; ++k) {
            if (k < r.lanes.size()) {
                EXPECT_EQ(state.slots[k].active, 1) << r.clock << " " << k;
                EXPECT_EQ(state.slots[k].lane, r.lanes[k]) << r.clock << " " << k;
            } else {
                EXPECT_EQ(state.slots[k].active, 0) << r.clock << " " << k;
            }
        }
        EXPECT_EQ(state.slots[16].timer, 0u);
    }
}

TEST(Ambient, RepeatedTileRangeMovesToTheEndAndA33rdRangeFails) {
    tile_fixture f;
    orvane_ambient_state state{};
    ASSERT_EQ(orvane_ambient_init(&state, f.rules(), f.palette), 1);
    for (uint16_t i = 0; i < 3; ++i) ASSERT_EQ(orvane_ambient_apply(&state, f.rules(), i), 1);
    // Patch 33 covers the same tile range as patch 0, so entry 0 is taken out and 33 goes to the
    // end. The list becomes 1, 2, 33 and its count stays 3.
    ASSERT_EQ(orvane_ambient_apply(&state, f.rules(), 33), 1);
    EXPECT_EQ(state.tile_patch_count, 3);
    EXPECT_EQ(state.tile_patches[0], 1);
    EXPECT_EQ(state.tile_patches[1], 2);
    EXPECT_EQ(state.tile_patches[2], 33);
    EXPECT_EQ(state.tile_patches[3], 0);
    EXPECT_EQ(orvane_ambient_patch(f.rules(), 33)->data_offset, 8u);
    EXPECT_EQ(orvane_ambient_patch(f.rules(), 34), nullptr);
    EXPECT_EQ(orvane_ambient_patch(f.rules(), 0x8000), nullptr);
    EXPECT_EQ(orvane_ambient_apply(&state, f.rules(), 34), -1);

    // Through a lane: 32 distinct ranges fill the list, the 33rd fails the tick.
    tile_fixture g;
    const uint16_t lane = g.add_lane(0, 0, 2);
    // The entry lasts one tick and applies three patches starting with id 0, the most that one
    // frame may have.
    g.scripts[g.lanes[lane].first_entry] = {1, 3, 0};
    orvane_ambient_state s2{};
    ASSERT_EQ(orvane_ambient_init(&s2, g.rules(), g.palette), 1);
    // Ids 3 to 31 are 29 distinct ranges, and id 32 below makes 30.
    for (uint16_t i = 3; i < 32; ++i) ASSERT_EQ(orvane_ambient_apply(&s2, g.rules(), i), 1);
    EXPECT_EQ(s2.tile_patch_count, 29);
    ASSERT_EQ(orvane_ambient_apply(&s2, g.rules(), 32), 1);
    const orvane_ambient_input in = quiet_input();
    // 30 listed: frame 0 applies ids 0 and 1 (31, 32 entries), then id 2 is the 33rd range.
    EXPECT_EQ(orvane_ambient_tick(&s2, g.rules(), 0, &in), -1);
    // The failing tick is not rolled back: ids 0 and 1, applied before the refused one, stay in
    // the list.
    EXPECT_EQ(s2.tile_patch_count, 32);
    EXPECT_EQ(s2.tile_patches[31], 1);
}

TEST(Ambient, ScriptLanesCountDownAndUpAndEndAtNoLoop) {
    ambient_fixture f;
    f.data[0] = 0x11;
    f.data[2] = 0x22;
    f.a.push_back({0, 0, 7, 1, 0, 0});
    f.a.push_back({0, 0, 7, 1, 0, 2});
    const uint16_t down = f.add_lane(0, 1, 2);
    // An entry holds a duration, a patch count and the first patch id. Frame 0 lasts three ticks
    // with patch 0, and frame 1 lasts two with patch 1.
    f.scripts[0] = {3, 1, 0};
    f.scripts[1] = {2, 1, 1};
    f.lanes[down].initial_timer = 99;  // ignored when counting down
    f.lanes[down].loop_frame = ORVANE_AMBIENT_NO_LOOP;
    orvane_ambient_state state{};
    ASSERT_EQ(orvane_ambient_init(&state, f.rules(), f.palette), 1);
    orvane_ambient_input in = quiet_input();
    std::vector<int> seen;
    for (int t = 0; t < 6; ++t) {
        ASSERT_EQ(orvane_ambient_tick(&state, f.rules(), 1, &in), 1);
        // A slot that has ended is recorded as -1. Three ticks of frame 0 and two of frame 1 are
        // followed by the end, since this lane has no frame to loop to.
        seen.push_back(state.slots[0].active ? state.slots[0].frame : -1);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 0, 1, 1, -1}));
    // The last patch's colour remains after its lane has ended.
    EXPECT_EQ(state.palette[7], 0x22);

    ambient_fixture g;
    const uint16_t up = g.add_lane(0, 0, 2);
    g.scripts[0] = {3, 0, 0};
    g.scripts[1] = {2, 0, 0};
    // A first parameter of 1 makes the lane count up from its initial timer, so it can begin
    // partway through a frame. Counting down ignored that timer.
    g.lanes[up].parameters[0] = 1;
    g.lanes[up].initial_timer = 1;
    orvane_ambient_state s2{};
    ASSERT_EQ(orvane_ambient_init(&s2, g.rules(), g.palette), 1);
    seen.clear();
    for (int t = 0; t < 6; ++t) {
        ASSERT_EQ(orvane_ambient_tick(&s2, g.rules(), 0, &in), 1);
        seen.push_back(s2.slots[16].frame);
    }
    // From timer 1: frame 0 lasts two more ticks, then frame 1 two, then loop frame 0.
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 1, 0, 0, 0}));
}

TEST(Ambient, SpeedSunsetRaceStartAndProgressLanes) {
    // The four lanes share one state, and an input stays set once given, so every later tick moves
    // all of them. The progress lane still has to be in its first phase when its own part begins.
    ambient_fixture f;
    const uint16_t speed = f.add_lane(2, 0, 18);
    // Sunset and race-start lanes need 64 and 41 frames; one frame fewer in either was refused
    // above.
    const uint16_t sunset = f.add_lane(1, 0, 64);
    const uint16_t start = f.add_lane(3, 0, 41);
    const uint16_t progress = f.add_lane(4, 0, 18);
    orvane_ambient_state state{};
    ASSERT_EQ(orvane_ambient_init(&state, f.rules(), f.palette), 1);
    orvane_ambient_input in = quiet_input();
    std::vector<int> speed_frames;
    for (int t = 0; t < 8; ++t) {
        ASSERT_EQ(orvane_ambient_tick(&state, f.rules(), 0, &in), 1);
        speed_frames.push_back(state.slots[16 + speed].frame);
    }
    // With all inputs zero the speed lane moves on every second tick: tick 1 shows frame 0, ticks
    // 2 and 3 show 1, and tick 8 shows 4.
    EXPECT_EQ(speed_frames, (std::vector<int>{0, 1, 1, 2, 2, 3, 3, 4}));

    // Sunset shows frame = elapsed only on the fourth sub-step of stages 1 and 4.
    in.sky_phase = 4;
    in.sky_elapsed = 40;
    in.sky_transition_counter = 2;
    ASSERT_EQ(orvane_ambient_tick(&state, f.rules(), 0, &in), 1);
    EXPECT_EQ(state.slots[16 + sunset].frame, 0);
    // The counter starts at 0, so 3 is the fourth sub-step. At 2 the lane still showed frame 0,
    // although the elapsed value was already 40.
    in.sky_transition_counter = 3;
    ASSERT_EQ(orvane_ambient_tick(&state, f.rules(), 0, &in), 1);
    EXPECT_EQ(state.slots[16 + sunset].frame, 40);

    // Race start: rises over 512 ticks once racing, then cycles 33 to 40.
    in.race_stage = 3;
    ASSERT_EQ(orvane_ambient_tick(&state, f.rules(), 0, &in), 1);
    // The first racing tick only enters phase 1. The 513 ticks after it finish the rise at frame
    // 32 and enter phase 2, and one more tick starts the cycle at 33.
    EXPECT_EQ(state.slots[16 + start].phase, 1);
    for (int t = 0; t < 513; ++t) ASSERT_EQ(orvane_ambient_tick(&state, f.rules(), 0, &in), 1);
    EXPECT_EQ(state.slots[16 + start].frame, 32);
    EXPECT_EQ(state.slots[16 + start].phase, 2);
    ASSERT_EQ(orvane_ambient_tick(&state, f.rules(), 0, &in), 1);
    EXPECT_EQ(state.slots[16 + start].frame, 33);

    // Progress: 61 ticks after the leader passes 0x80FF it shows 0..16 then 17.
    EXPECT_EQ(state.slots[16 + progress].phase, 0);
    // 0x8100 is the first value above 0x80FF. One tick notices it, 61 more lead to phase 2 at
    // frame 0, and another 18 reach 17, the last of the lane's 18 frames.
    in.leader_progress = 0x8100;
    ASSERT_EQ(orvane_ambient_tick(&state, f.rules(), 0, &in), 1);
    for (int t = 0; t < 61; ++t) ASSERT_EQ(orvane_ambient_tick(&state, f.rules(), 0, &in), 1);
    EXPECT_EQ(state.slots[16 + progress].phase, 2);
    EXPECT_EQ(state.slots[16 + progress].frame, 0);
    for (int t = 0; t < 18; ++t) ASSERT_EQ(orvane_ambient_tick(&state, f.rules(), 0, &in), 1);
    EXPECT_EQ(state.slots[16 + progress].frame, 17);
}

TEST(Ambient, DigestOfAZeroStateHashes2840ZeroBytes) {
    orvane_ambient_state state{};
    // For a zero byte an FNV-1a step is just a multiplication by the prime, so the number of bytes
    // alone shapes this hash. Widening a hashed field or adding one changes the result, but
    // reordering fields would go unnoticed here.
    const std::vector<uint8_t> zeros(2840, 0);
    EXPECT_EQ(orvane_ambient_digest(&state), tova_fnv1a32(zeros.data(), zeros.size()));
    EXPECT_EQ(orvane_ambient_digest(nullptr), 0u);
}

// The remembering digest follows every kind of change: the leading fields, one slot, several
// slots, a palette colour, a dirty flag, a tile patch, and a state that returns to an earlier one.
TEST(Ambient, RememberingDigestEqualsThePlainOne) {
    // One cache serves all the steps, so anything it remembers wrongly from an earlier state shows
    // up as a mismatch with the plain digest.
    auto cache = std::make_unique<orvane_ambient_digest_cache>();
    orvane_ambient_state state{};
    // The fixed seed makes every run take the same steps, so a failing step number can be
    // reproduced. The generator relies on unsigned arithmetic wrapping at 32 bits.
    uint32_t seed = 1;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int step = 0; step < 3000; ++step) {
        state.tick_count += 1;
        // The top four bits give 0 to 15, and 8 to 15 fall through to the default, so about half
        // the steps change nothing but the tick count.
        switch (next() >> 28) {
            case 0: state.slots[next() % ORVANE_AMBIENT_SLOTS].timer = next(); break;
            case 1:
                for (orvane_ambient_slot& slot : state.slots) slot.frame = static_cast<uint16_t>(next());
                break;
            case 2: state.palette[next() % ORVANE_AMBIENT_PALETTE_COLOURS] = static_cast<uint16_t>(next()); break;
            case 3: state.palette_dirty[next() % 128] ^= 1; break;
            case 4: state.tile_patches[next() % ORVANE_AMBIENT_TILE_PATCHES] = static_cast<uint16_t>(next()); break;
            case 5: state.next_order = next(); break;
            // The remainder is converted to signed before it is negated, which gives 0 to -99 and
            // puts negative values through the digest.
            case 6: state.slots[16].counter = -static_cast<int32_t>(next() % 100); break;
            case 7: state.tick_count = 0; break;  // back to hashes met before
            default: break;                       // only the tick count moves
        }
        ASSERT_EQ(orvane_ambient_digest_cached(&state, cache.get()), orvane_ambient_digest(&state)) << step;
    }
    // Without a cache the call falls back to the plain digest, and without a state it gives 0.
    EXPECT_EQ(orvane_ambient_digest_cached(&state, nullptr), orvane_ambient_digest(&state));
    EXPECT_EQ(orvane_ambient_digest_cached(nullptr, cache.get()), 0u);
}

TEST(Ambient, TicksDoNotAllocate) {
    ambient_fixture f;
    // One direct and one priority lane give both passes something to run.
    f.add_lane(2, 0, 18);
    f.add_lane(0, 1, 3);
    orvane_ambient_state state{};
    ASSERT_EQ(orvane_ambient_init(&state, f.rules(), f.palette), 1);
    orvane_ambient_input in = quiet_input();
    // Counting starts after the fixture and init have done their work. The calls to f.rules()
    // inside the loop are counted too, so they may not allocate either.
    allocation_count_begin();
    for (int t = 0; t < 100; ++t) {
        orvane_ambient_tick(&state, f.rules(), 0, &in);
        orvane_ambient_tick(&state, f.rules(), 1, &in);
    }
    EXPECT_EQ(allocation_count_end(), 0u);
}

}  // namespace
