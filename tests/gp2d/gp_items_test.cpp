// Item codes, the item generator, weighted draws, odds brackets, the roulette, the use
// dispatch, status names and the item sound volume.
#include "gp2d/gp_items.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/allocation_counter.h"

namespace {

// Builds rules whose results can be worked out by hand: ten codes from 0x1000 to 0x1009, the same
// delay for each of the 27 steps, and distance thresholds at every ten from 10 to 80.
orvane_gp_roulette_rules roulette_rules(uint16_t delay) {
    orvane_gp_roulette_rules r{};
    for (int i = 0; i < 10; ++i) r.item_codes[i] = static_cast<uint16_t>(0x1000 + i);
    for (int i = 0; i < 27; ++i) r.durations[i] = delay;
    for (int k = 0; k < 8; ++k) r.thresholds[k] = static_cast<uint16_t>(10 * (k + 1));  // 10, 20, .. 80
    r.present = 1;
    return r;
}

// Bracket k of the player odds holds one row whose code names the bracket.
orvane_player_item_odds bracket_odds() {
    orvane_player_item_odds o{};
    for (int k = 0; k < 11; ++k) {
        o.rows[16 * k] = {static_cast<uint16_t>(0x1005 + (k % 8)), 10};
        // Code 0 ends a bracket's table, so the unused rows behind it are not reached.
        o.rows[16 * k + 1] = {0, 255};
    }
    o.present = 1;
    return o;
}

}  // namespace

// The value returned is bits 16 to 30 of the new state. State 0 becomes 0x3039, whose upper half
// is 0, so the first result is 0. The next state is 0xD3DC167E, and 0xD3DC without its top bit is
// 0x53DC, or 21468.
TEST(GpItems, GeneratorSequenceFromZero) {
    uint32_t state = 0;
    EXPECT_EQ(orvane_gp_item_random(&state), 0);
    EXPECT_EQ(state, 0x3039u);
    EXPECT_EQ(orvane_gp_item_random(&state), 21468);
    EXPECT_EQ(state, 0xD3DC167Eu);
    EXPECT_EQ(orvane_gp_item_random(&state), 9988);
    EXPECT_EQ(state, 0xA70427DFu);
    // A null state gives 0, which is also a normal result, so a caller cannot tell the two apart
    // by the value.
    EXPECT_EQ(orvane_gp_item_random(nullptr), 0);
}

// Checks one strength and one dispatch record per code. Follow-ups form chains: 0x1008 leads to
// 0x100F and that to 0x1007, while 0x1009 leads to 0x100E, which has no follow-up.
TEST(GpItems, StrengthAndDispatchTables) {
    struct row {
        uint16_t code;
        uint8_t strength;
        uint32_t first, second;
        uint16_t follow_up;
        uint32_t mode;
    };
    const row rows[] = {
        {0x1000, 1, 0x8047368, 0, 0, 1},
        {0x2000, 1, 0x8047368, 0, 0, 1},
        {0x1001, 3, 0x80473FC, 0, 0, 1},
        {0x2003, 3, 0x8047560, 0x8043310, 0, 1},
        {0x1004, 1, 0x8047630, 0, 0, 1},
        {0x1005, 1, 0x8048090, 0, 0, 1},
        {0x1008, 0, 0x8048340, 0, 0x100F, 2},
        {0x1009, 0, 0x80482B8, 0, 0x100E, 2},
        {0x100A, 0, 0x80485DC, 0x8043344, 0, 1},
        {0x100B, 0, 0x8048694, 0, 0, 1},
        {0x100C, 0, 0x80483A0, 0x8043378, 0, 1},
        {0x100D, 0, 0x8048090, 0, 0, 1},
        {0x100E, 0, 0x80482E0, 0, 0, 0},
        {0x100F, 0, 0x8048370, 0, 0x1007, 2},
        {0x1010, 0, 0x8048090, 0, 0, 1},
        {0x2005, 0, 0x8048090, 0, 0, 1},
        {0x200B, 0, 0x8048090, 0, 0, 1},
        {0x200D, 0, 0x8048090, 0, 0, 1},
        {2, 0, 0x8048090, 0, 0, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(orvane_gp_item_strength(r.code), r.strength);
        // A fresh zeroed record for each row keeps the values of the row before from passing for
        // this one's.
        orvane_gp_item_use_step step{};
        ASSERT_EQ(orvane_gp_item_use_dispatch(r.code, &step), 1);
        EXPECT_EQ(step.first_routine, r.first);
        EXPECT_EQ(step.second_routine, r.second);
        EXPECT_EQ(step.follow_up, r.follow_up);
        EXPECT_EQ(step.use_mode, r.mode);
    }
    EXPECT_EQ(orvane_gp_item_strength(0), 0);
    EXPECT_EQ(orvane_gp_item_strength(1), 0);
    // Starts with non-zero values so that a write by a refused dispatch would show. Codes 0 and 1
    // are refused, although 2 still dispatches.
    orvane_gp_item_use_step untouched{1, 2, 3, 4};
    EXPECT_EQ(orvane_gp_item_use_dispatch(0, &untouched), 0);
    EXPECT_EQ(orvane_gp_item_use_dispatch(1, &untouched), 0);
    EXPECT_EQ(untouched.first_routine, 1u);
    EXPECT_EQ(orvane_gp_item_use_dispatch(0x1000, nullptr), 0);
}

// Each case checks the code drawn and the generator state after it, because an extra or missing
// step would shift every later draw from the same generator. An empty table takes no step, even
// when a cap of -1 still turns the result into 0x1007.
TEST(GpItems, WeightedDrawEdgeCases) {
    using R = orvane_gp_item_odds_entry;
    struct draw_case {
        const char* name;
        std::vector<R> rows;
        uint32_t limit;
        // The highest strength allowed. Code 0x1001 has strength 3, so with a cap of 2 the draw
        // passes over it and takes 0x1002, or falls back to 0x1007 when no row before the end
        // fits.
        int32_t cap;
        // Starting state of the generator. 0 makes the first draw 0, and 0x3039 makes it 21468.
        uint32_t state;
        uint16_t expect;
        uint32_t expect_state;  // where the generator stands afterwards
    };
    // From state 0 the first step gives 0, so r = 0 and the first row is the candidate.
    const std::vector<draw_case> cases = {
        {"first row 0: no step", {{0, 255}, {0x1000, 5}}, 16, 0, 0, 0, 0},
        {"single row steps once", {{0x1007, 7}, {0, 255}}, 16, 0, 0, 0x1007, 0x3039},
        {"cap 2 over a triple green takes the first row within it", {{0x1001, 5}, {0x1002, 5}, {0, 255}}, 16, 2, 0, 0x1002, 0x3039},
        {"only triples before the end give a mushroom", {{0x1001, 5}, {0x1003, 5}, {0, 255}}, 16, 2, 0, 0x1007, 0x3039},
        {"cap -1 gives a mushroom", {{0x1007, 5}, {0, 255}}, 16, -1, 0, 0x1007, 0x3039},
        {"cap -1 on an empty table gives a mushroom", {{0, 255}}, 16, -1, 0, 0x1007, 0},
        {"limit reached: last visited row", {{0x1005, 1}, {0x100A, 1}, {0x100C, 1}}, 2, 0, 0x3039, 0x100A, 0xD3DC167E},
        // 21468 mod 30 = 18: past the first row's 10, inside the second's 10..19.
        {"walk past the first row", {{0x1005, 10}, {0x100A, 10}, {0x100C, 10}, {0, 255}}, 16, 0, 0x3039, 0x100A, 0xD3DC167E},
    };
    for (const draw_case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t state = c.state;
        EXPECT_EQ(orvane_gp_item_select_weighted(c.rows.data(), c.limit, c.cap, &state), c.expect);
        EXPECT_EQ(state, c.expect_state);
    }
    uint32_t state = 0;
    const R one[] = {{0x1000, 1}};
    // Null arguments and a limit of 0 return before the generator moves, which the final check of
    // the state confirms for all three calls.
    EXPECT_EQ(orvane_gp_item_select_weighted(nullptr, 1, 0, &state), 0);
    EXPECT_EQ(orvane_gp_item_select_weighted(one, 1, 0, nullptr), 0);
    EXPECT_EQ(orvane_gp_item_select_weighted(one, 0, 0, &state), 0);
    EXPECT_EQ(state, 0u);
}

// A leader gets bracket 0 or 1 by a bit of the generator. Other racers get 2 plus the number of
// thresholds below their distance: 11 passes only the threshold 10 and gives 3, 80 passes seven
// and gives 9, 81 passes all eight and gives 10.
TEST(GpItems, PlayerAndBattleBrackets) {
    const orvane_player_item_odds odds = bracket_odds();
    const orvane_gp_roulette_rules rules = roulette_rules(1);
    // Repeats the formula of bracket_odds, so the two must change together.
    auto code_of = [](uint32_t bracket) { return static_cast<uint16_t>(0x1005 + (bracket % 8)); };
    struct bracket_case {
        const char* name;
        uint8_t leader;
        // Unsigned, so a distance of -1 arrives as 0xFFFFFFFF, lies past every threshold and lands
        // in bracket 10.
        uint32_t distance;
        uint32_t state;
        uint32_t bracket;
    };
    const bracket_case cases[] = {
        // The next state from 0 is 0x3039 (bit 16 clear): bracket 1; from 0xA70427DF it is
        // 0xD6651C2C (bit 16 set): bracket 0. The distance does not count.
        {"leader, bit 16 clear", 1, 0, 0, 1},
        {"leader, bit 16 set", 1, 500, 0xA70427DF, 0},
        {"below the first threshold", 0, 5, 0, 2},
        {"at the first threshold", 0, 10, 0, 2},
        {"just past it", 0, 11, 0, 3},
        {"at the last threshold", 0, 80, 0, 9},
        {"past every threshold", 0, 81, 0, 10},
        {"negative distance", 0, 0xFFFFFFFFu, 0, 10},
    };
    for (const bracket_case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t state = c.state;
        EXPECT_EQ(orvane_gp_item_select_player(&odds, &rules, c.leader, c.distance, 8, &state), code_of(c.bracket));
    }
    uint32_t state = 0;
    EXPECT_EQ(orvane_gp_item_select_player(nullptr, &rules, 0, 0, 8, &state), 0);
    EXPECT_EQ(orvane_gp_item_select_player(&odds, nullptr, 0, 0, 8, &state), 0);
    EXPECT_EQ(orvane_gp_item_select_player(&odds, &rules, 0, 0, 8, nullptr), 0);
    EXPECT_EQ(state, 0u);

    orvane_gp_battle_odds battle{};
    // Battle odds have three brackets of ten rows each, again with one weighted row and an end
    // row.
    for (int k = 0; k < 3; ++k) {
        battle.rows[10 * k] = {static_cast<uint16_t>(0x1007 + k), 4};
        battle.rows[10 * k + 1] = {0, 255};
    }
    // Indexed by the number of balloons. Three balloons use the last bracket as two do, hence
    // 0x1009 twice.
    const uint16_t expected[] = {0x1007, 0x1008, 0x1009, 0x1009};
    for (uint8_t balloons = 0; balloons < 4; ++balloons) {
        uint32_t s = 0;
        EXPECT_EQ(orvane_gp_item_select_battle(&battle, balloons, 0, &s), expected[balloons]);
    }
    EXPECT_EQ(orvane_gp_item_select_battle(nullptr, 0, 0, &state), 0);
}

TEST(GpItems, AnimatedRouletteShowsTheFirstCodeTwiceAndRunsTwentySevenSteps) {
    const orvane_gp_roulette_rules rules = roulette_rules(1);
    orvane_gp_item_slot slot{};
    slot.roulette = &rules;
    // The last argument picks the starting picture through its low four bits, so 16 starts at
    // cursor 0 like 0 would.
    ASSERT_EQ(orvane_gp_item_begin(&slot, 0x8800, 0, 1, 16), ORVANE_GP_ITEM_OK);  // 16 & 15 = 0
    EXPECT_EQ(slot.cursor, 0);
    EXPECT_EQ(slot.delay, 2);
    EXPECT_EQ(orvane_gp_item_hud_value(&slot), 0);  // spinning: shown, still 0
    allocation_count_begin();
    int ticks = 0;
    int status = ORVANE_GP_ITEM_ACTIVE;
    uint16_t shown[100] = {};
    // The bound of 100 matches the size of the array below and ends the test if the roulette never
    // settles.
    while (status == ORVANE_GP_ITEM_ACTIVE && ticks < 100) {
        status = orvane_gp_item_tick(&slot, 0, 0x100A);
        shown[ticks] = slot.shown;
        ++ticks;
    }
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(status, ORVANE_GP_ITEM_OK);
    EXPECT_EQ(shown[0], 0x1000);
    EXPECT_EQ(shown[1], 0x1000);
    EXPECT_EQ(shown[2], 0x1001);
    EXPECT_EQ(ticks, 29);  // two ticks on the first code, then 27 steps of one tick
    EXPECT_EQ(slot.step, 27);
    EXPECT_EQ(slot.item, 0x100A);
    EXPECT_EQ(slot.settled, 0x100A);
    EXPECT_EQ(slot.spinning, 0);
    EXPECT_EQ(orvane_gp_item_hud_value(&slot), 0x100A);
}

// Covers the early stop, the plain countdown and the refusals. The slots are prepared one call
// away from settling, so that a single tick reaches the branch under test.
TEST(GpItems, RouletteEndingsAndRefusals) {
    const orvane_gp_roulette_rules rules = roulette_rules(2);
    // Stopped: ends at the end of the current step once three steps are done.
    orvane_gp_item_slot slot{};
    slot.roulette = &rules;
    ASSERT_EQ(orvane_gp_item_begin(&slot, 0x8800, 0, 1, 3), ORVANE_GP_ITEM_OK);
    // Counts just the calls that return ACTIVE. The settling call leaves the loop uncounted, so
    // the total is ticks + 1, here 7 + 1 = 8.
    int ticks = 0;
    while (orvane_gp_item_tick(&slot, 1, 0x1007) == ORVANE_GP_ITEM_ACTIVE) ++ticks;
    EXPECT_EQ(slot.step, 3);
    EXPECT_EQ(ticks + 1, 2 + 2 + 2 + 2);  // the first display, then three steps of two ticks
    EXPECT_EQ(slot.item, 0x1007);

    // Plain: settles on the 31st call; settling on 0 empties it.
    orvane_gp_item_slot plain{};
    ASSERT_EQ(orvane_gp_item_begin(&plain, 0x8800, 0, 0, 9), ORVANE_GP_ITEM_OK);
    // The plain countdown starts at 30 whatever number is passed, here 9. Thirty calls bring it to
    // 0, and the next one settles.
    EXPECT_EQ(plain.cursor, 30);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(orvane_gp_item_tick(&plain, 0, 0), ORVANE_GP_ITEM_ACTIVE);
    EXPECT_EQ(orvane_gp_item_tick(&plain, 0, 0), ORVANE_GP_ITEM_OK);
    EXPECT_EQ(plain.item, 0);
    EXPECT_EQ(plain.spinning, 0);

    // Refusals leave the slot byte-identical.
    orvane_gp_item_slot ending{};
    ending.roulette = &rules;
    ASSERT_EQ(orvane_gp_item_begin(&ending, 0x8800, 0, 1, 0), ORVANE_GP_ITEM_OK);
    // The last step with one tick of delay left: the next tick settles the animated roulette.
    ending.step = 27;
    ending.delay = 1;
    orvane_gp_item_slot ending_plain = plain;
    // The assignment clears the slot and yields the same object, so begin works on a fresh slot
    // and not on the copy made above.
    ASSERT_EQ(orvane_gp_item_begin(&(ending_plain = orvane_gp_item_slot{}), 0x8800, 0, 0, 0), ORVANE_GP_ITEM_OK);
    // A cursor of 0 means that the next plain tick settles, as after the thirty calls above.
    ending_plain.cursor = 0;
    orvane_gp_item_slot no_rules = ending;
    no_rules.roulette = nullptr;
    orvane_gp_item_slot held{};
    held.item = 0x1005;
    // One table serves both functions: tag and flags matter to the begin rows, code to the tick
    // rows.
    struct refusal {
        const char* name;
        orvane_gp_item_slot slot;
        bool begin;
        uint16_t tag;
        uint32_t flags;
        uint16_t code;
        int status;
        bool changes;  // the animated settle still shows its picture
    };
    const refusal cases[] = {
        {"begin on a busy slot", held, true, 0x8800, 0, 0, ORVANE_GP_ITEM_INELIGIBLE, false},
        {"begin for a finished racer", orvane_gp_item_slot{}, true, 0x8800, 0x20, 0, ORVANE_GP_ITEM_INELIGIBLE, false},
        {"begin from another body", orvane_gp_item_slot{}, true, 0x8401, 0, 0, ORVANE_GP_ITEM_INVALID_ARGUMENT, false},
        {"tick a held slot", held, false, 0, 0, 0x1000, ORVANE_GP_ITEM_INELIGIBLE, false},
        {"tick an animated slot without rules", no_rules, false, 0, 0, 0x1000, ORVANE_GP_ITEM_INVALID_ARGUMENT, false},
        {"plain settle on 1", ending_plain, false, 0, 0, 1, ORVANE_GP_ITEM_INVALID_ARGUMENT, false},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        orvane_gp_item_slot s = c.slot;
        const int status = c.begin ? orvane_gp_item_begin(&s, c.tag, c.flags, 1, 0) : orvane_gp_item_tick(&s, 0, c.code);
        EXPECT_EQ(status, c.status);
        // Comparing the bytes of the entire slot catches a field written before the refusal,
        // whichever one it is.
        EXPECT_EQ(std::memcmp(&s, &c.slot, sizeof s), 0);
    }
    // An animated settle on 0 keeps spinning and tries again on the next tick.
    EXPECT_EQ(orvane_gp_item_tick(&ending, 0, 0), ORVANE_GP_ITEM_INVALID_ARGUMENT);
    EXPECT_EQ(ending.item, 1);
    EXPECT_EQ(ending.spinning, 1);
    EXPECT_EQ(orvane_gp_item_tick(&ending, 0, 0x1005), ORVANE_GP_ITEM_OK);
    EXPECT_EQ(ending.item, 0x1005);
    EXPECT_EQ(orvane_gp_item_begin(nullptr, 0x8800, 0, 0, 0), ORVANE_GP_ITEM_INVALID_ARGUMENT);
    EXPECT_EQ(orvane_gp_item_tick(nullptr, 0, 0x1000), ORVANE_GP_ITEM_INVALID_ARGUMENT);
    EXPECT_EQ(orvane_gp_item_hud_value(nullptr), 0);
}

// Status values outside 0 to 3, negative ones included, still give a readable name.
TEST(GpItems, StatusNamesAndVolume) {
    EXPECT_STREQ(orvane_gp_item_status_name(0), "ok");
    EXPECT_STREQ(orvane_gp_item_status_name(1), "invalid_argument");
    EXPECT_STREQ(orvane_gp_item_status_name(2), "ineligible");
    EXPECT_STREQ(orvane_gp_item_status_name(3), "active");
    EXPECT_STREQ(orvane_gp_item_status_name(4), "invalid_status");
    EXPECT_STREQ(orvane_gp_item_status_name(-1), "invalid_status");
    struct volume_case {
        int32_t sx, sy, lx, ly;
        uint16_t volume;
    };
    // The volume is 256 less the squared pixel distance divided by 1024, in whole numbers. At 511
    // pixels, 261121 / 1024 is 255 and leaves 1; at 512 pixels, 262144 / 1024 is 256 and leaves
    // silence.
    const volume_case cases[] = {
        {100 << 16, 100 << 16, 100 << 16, 100 << 16, 256},
        {611 << 16, 100 << 16, 100 << 16, 100 << 16, 1},  // 511 pixels along x
        {100 << 16, 612 << 16, 100 << 16, 100 << 16, 0},  // 512 pixels along y
        {(100 << 16) - 0xFFFF, 0, 100 << 16, 0, 256},     // under a pixel truncates to 0
        {0, 0, 32 << 16, 0, 255},                         // 1,024 / 1,024 = 1
    };
    for (const volume_case& c : cases) EXPECT_EQ(orvane_gp_item_spatial_volume(c.sx, c.sy, c.lx, c.ly), c.volume);
}
