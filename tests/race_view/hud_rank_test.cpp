/*
 * Checks the rank display and the coin counter against made-up tables whose values encode their
 * own row and index, so a wrong lookup shows in the number. For the rank display, init lays a
 * steady layout over four portraits; each step then takes the rank, the characters and the timing,
 * and runs two countdowns, one for the change layout and one for blinking colours. The coin
 * counter is also set up by init and then stepped on consecutive ticks. Both keep the previous
 * tiles beside the current ones, and refused calls leave the state alone.
 */
#include "race_view/hud_rank.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/le_bytes.h"

namespace {

// Four portraits take 12 entries each, with a 2 by 2 block at offsets 5, 6, 9 and 10. Entry 17 is
// 12 + 5, the first tile of the second portrait; entry 41 is 36 + 5, the first of the fourth.
bool is_portrait_entry(uint32_t i) {
    const uint32_t r = i % 12;
    return i < 48 && (r == 5 || r == 6 || r == 9 || r == 10);
}

// Steady layout L holds 0xA000 | L << 8 | i, change layout C 0xE000 | C << 8 | i; both leave the
// portrait places 0 so the portraits show through.
struct hud_tables {
    // A layout is 52 entries of two bytes, hence 104. There are five steady layouts but four
    // change layouts, as the places from the fifth on share the last steady one.
    std::vector<uint8_t> steady = std::vector<uint8_t>(5 * 104);
    std::vector<uint8_t> change = std::vector<uint8_t>(4 * 104);
    std::vector<uint8_t> slots = {7, 6, 5, 4, 3, 2, 1, 0};
    std::vector<uint8_t> rank_colours = std::vector<uint8_t>(64);
    std::vector<uint8_t> blink = std::vector<uint8_t>(16);
    std::vector<uint8_t> separator = std::vector<uint8_t>(8);
    std::vector<uint8_t> coins = std::vector<uint8_t>(18);
    hud_tables() {
        for (uint32_t i = 0; i < 52; ++i) {
            for (uint32_t l = 0; l < 5; ++l) le_put16(steady, 104 * l + 2 * i, is_portrait_entry(i) ? 0 : 0xA000 | l << 8 | i);
            for (uint32_t c = 0; c < 4; ++c) le_put16(change, 104 * c + 2 * i, is_portrait_entry(i) ? 0 : 0xE000 | c << 8 | i);
        }
        // Entry i of set s is 0x100 * s + i + 1, so 0x201 is the first colour of set 2.
        for (uint32_t s = 0; s < 8; ++s)
            for (uint32_t i = 0; i < 4; ++i) le_put16(rank_colours, 8 * s + 2 * i, 0x100 * s + i + 1);
        for (uint32_t b = 0; b < 2; ++b)
            for (uint32_t i = 0; i < 4; ++i) le_put16(blink, 8 * b + 2 * i, 0x7000 + 0x10 * b + i);
        for (uint32_t i = 0; i < 4; ++i) le_put16(separator, 2 * i, 0x5000 + i);
        for (uint32_t s = 0; s < 3; ++s)
            for (uint32_t i = 0; i < 3; ++i) le_put16(coins, 6 * s + 2 * i, 0x20 * s + i);
    }
};

const uint8_t CHARACTERS[4] = {0, 1, 2, 3};

// The default step of 4 lets the change countdown move on each call; 0 holds it.
int step(orvane_gp_rank_hud* hud, const hud_tables& t, uint32_t rank, uint32_t started, uint32_t countdown_step = 4) {
    return orvane_gp_rank_hud_step(hud, t.steady.data(), t.change.data(), t.slots.data(), t.rank_colours.data(),
                                   t.blink.data(), rank, CHARACTERS, started, countdown_step);
}

TEST(GpRankHud, InitOverlaysSteadyLayoutAndPortraits) {
    hud_tables t;
    orvane_gp_rank_hud hud;
    // Filling with 0x55 shows that init sets the fields checked below without relying on a zeroed
    // struct.
    std::memset(&hud, 0x55, sizeof hud);
    ASSERT_EQ(orvane_gp_rank_hud_init(&hud, t.steady.data(), t.slots.data(), t.rank_colours.data(), 2, CHARACTERS), 1);
    EXPECT_EQ(hud.tiles[0], 0xA200);
    EXPECT_EQ(hud.tiles[51], 0xA233);
    // Character 0 sits in portrait slot 7, character 3 in slot 4.
    EXPECT_EQ(hud.tiles[5], 0xD09C);
    // The expected tiles fit 0xD080 + 4 * slot + position in the block: slot 7 gives 0xD09C to
    // 0xD09F, and slot 4 starts at 0xD090.
    EXPECT_EQ(hud.tiles[6], 0xD09D);
    EXPECT_EQ(hud.tiles[9], 0xD09E);
    EXPECT_EQ(hud.tiles[10], 0xD09F);
    EXPECT_EQ(hud.tiles[41], 0xD090);
    EXPECT_EQ(hud.colours[0], 0x201);
    EXPECT_EQ(hud.change_countdown, -1);
    EXPECT_EQ(hud.blink_ticks, 0);
    EXPECT_EQ(hud.ready, 1);
    EXPECT_EQ(std::memcmp(hud.tiles, hud.previous_tiles, sizeof hud.tiles), 0);

    // Seventh place uses the sixth's colours and the 5-8 layout.
    ASSERT_EQ(orvane_gp_rank_hud_init(&hud, t.steady.data(), t.slots.data(), t.rank_colours.data(), 6, CHARACTERS), 1);
    EXPECT_EQ(hud.tiles[0], 0xA400);
    EXPECT_EQ(hud.colours[0], 0x501);

    const uint8_t bad_characters[4] = {0, 1, 8, 3};
    const orvane_gp_rank_hud before = hud;
    EXPECT_EQ(orvane_gp_rank_hud_init(&hud, t.steady.data(), t.slots.data(), t.rank_colours.data(), 8, CHARACTERS), 0);
    EXPECT_EQ(orvane_gp_rank_hud_init(&hud, t.steady.data(), t.slots.data(), t.rank_colours.data(), 1, bad_characters), 0);
    EXPECT_EQ(orvane_gp_rank_hud_init(&hud, nullptr, t.slots.data(), t.rank_colours.data(), 1, CHARACTERS), 0);
    EXPECT_EQ(std::memcmp(&before, &hud, sizeof hud), 0);
}

TEST(GpRankHud, ChangeBeforeTheClockRunsAppliesSteadyLayoutAtOnce) {
    hud_tables t;
    orvane_gp_rank_hud hud{};
    EXPECT_EQ(step(&hud, t, 1, 0), 0);  // not initialised
    ASSERT_EQ(orvane_gp_rank_hud_init(&hud, t.steady.data(), t.slots.data(), t.rank_colours.data(), 3, CHARACTERS), 1);
    ASSERT_EQ(step(&hud, t, 1, 0), 1);
    EXPECT_EQ(hud.tiles[0], 0xA100);
    EXPECT_EQ(hud.change_countdown, -1);
    // The blink starts at 32 and the same step already takes one off.
    EXPECT_EQ(hud.blink_ticks, 31);
    EXPECT_EQ(hud.rank, 1);
    EXPECT_EQ(hud.previous_rank, 3);
    EXPECT_EQ(hud.previous_tiles[0], 0xA300);
}

TEST(GpRankHud, ChangeAfterTheStartShowsChangeLayoutForSixCountdownSteps) {
    hud_tables t;
    orvane_gp_rank_hud hud{};
    ASSERT_EQ(orvane_gp_rank_hud_init(&hud, t.steady.data(), t.slots.data(), t.rank_colours.data(), 3, CHARACTERS), 1);
    ASSERT_EQ(step(&hud, t, 1, 100), 1);
    EXPECT_EQ(hud.tiles[0], 0xE100);
    EXPECT_EQ(hud.tiles[5], 0xD09C);  // a zero layout entry keeps the portrait
    // Six is reduced to 5 by the step that made the change. Five more calls reach 0 with the
    // change layout still up, and the next goes to -1, the idle value, and restores the steady
    // layout.
    EXPECT_EQ(hud.change_countdown, 5);
    // Without the countdown step nothing counts down.
    ASSERT_EQ(step(&hud, t, 1, 100, 0), 1);
    EXPECT_EQ(hud.change_countdown, 5);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(step(&hud, t, 1, 100), 1);
    EXPECT_EQ(hud.change_countdown, 0);
    EXPECT_EQ(hud.tiles[0], 0xE100);
    ASSERT_EQ(step(&hud, t, 1, 100), 1);
    EXPECT_EQ(hud.change_countdown, -1);
    EXPECT_EQ(hud.tiles[0], 0xA100);
    EXPECT_EQ(hud.tiles[5], 0xD09C);
}

TEST(GpRankHud, ThirdToSeventhBlinksThenSettlesOnSixthPlaceColours) {
    hud_tables t;
    orvane_gp_rank_hud hud{};
    ASSERT_EQ(orvane_gp_rank_hud_init(&hud, t.steady.data(), t.slots.data(), t.rank_colours.data(), 2, CHARACTERS), 1);
    std::vector<uint16_t> first_colour;
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(step(&hud, t, 6, 100), 1);
        if (i == 0) {
            // The race has started, yet rank 6 goes straight to steady layout 4, as the change
            // table has no layout for it.
            EXPECT_EQ(hud.tiles[0], 0xA400);
        }
        first_colour.push_back(hud.colours[0]);
    }
    // blink_ticks after the decrease: 31..28 have bit 4 set (set 0), 27..24 clear (set 1), ...
    EXPECT_EQ(first_colour[0], 0x7000);
    EXPECT_EQ(first_colour[3], 0x7000);
    EXPECT_EQ(first_colour[4], 0x7010);
    EXPECT_EQ(first_colour[8], 0x7000);
    // At index i, blink_ticks is 31 - i. Index 4 gives 27, where the bit worth 4 is clear, so set
    // 1; index 30 gives 1, also set 1; index 31 gives 0 and the rank colours return.
    EXPECT_EQ(first_colour[30], 0x7010);
    EXPECT_EQ(first_colour[31], 0x501);
    EXPECT_EQ(hud.blink_ticks, 0);
}

TEST(GpRankHud, SameCharacterKeepsItsTilesAndNewOneRewrites) {
    hud_tables t;
    orvane_gp_rank_hud hud{};
    ASSERT_EQ(orvane_gp_rank_hud_init(&hud, t.steady.data(), t.slots.data(), t.rank_colours.data(), 0, CHARACTERS), 1);
    hud.tiles[5] = 0x1234;  // would be rewritten only if the character changed
    const uint8_t others[4] = {0, 5, 2, 3};
    ASSERT_EQ(orvane_gp_rank_hud_step(&hud, t.steady.data(), t.change.data(), t.slots.data(), t.rank_colours.data(),
                                      t.blink.data(), 0, others, 100, 4),
              1);
    EXPECT_EQ(hud.tiles[5], 0x1234);
    EXPECT_EQ(hud.tiles[17], 0xD088);  // character 5 in slot 2
    EXPECT_EQ(hud.portrait_characters[1], 5);
}

TEST(GpRankHud, SeparatorFlashesEveryFourTicks) {
    hud_tables t;
    orvane_gp_rank_hud hud{};
    const struct {
        uint32_t tick;
        uint16_t first;
    } cases[] = {{0, 0x5002}, {1, 0x5002}, {4, 0x5000}, {7, 0x5000}, {8, 0x5002}, {12, 0x5000}};
    for (const auto& c : cases) {
        orvane_gp_rank_hud_separator_step(&hud, c.tick, t.separator.data());
        // While the tick bit worth 4 is clear the pair starts at table entry 2, otherwise at entry
        // 0.
        EXPECT_EQ(hud.separator[0], c.first) << c.tick;
        EXPECT_EQ(hud.separator[1], c.first + 1) << c.tick;
    }
    EXPECT_EQ(hud.previous_separator[0], 0x5002);
    // A null state must be ignored; reaching the end of the test is the check.
    orvane_gp_rank_hud_separator_step(nullptr, 0, t.separator.data());
}

TEST(GpCoinHud, TilesColoursAndStepRules) {
    hud_tables t;
    orvane_gp_coin_hud hud{};
    // The first number is the tick and the second the coin count; 7 shows as the digits 0 and 7.
    ASSERT_EQ(orvane_gp_coin_hud_init(&hud, 10, 7, t.coins.data()), 1);
    EXPECT_EQ(hud.tiles[0], 0xC020);
    EXPECT_EQ(hud.tiles[1], 0xB010);
    EXPECT_EQ(hud.tiles[2], 0xB017);
    EXPECT_EQ(hud.colours[0], 0x40);  // set 2
    ASSERT_EQ(orvane_gp_coin_hud_step(&hud, 11, 42, 0, 0, t.coins.data()), 1);
    EXPECT_EQ(hud.tiles[1], 0xB014);
    EXPECT_EQ(hud.tiles[2], 0xB012);
    EXPECT_EQ(hud.previous_tiles[2], 0xB017);

    const orvane_gp_coin_hud before = hud;
    // The last accepted tick is 11, so 13 skips one and is refused; in the next call 100 does not
    // fit in two digits.
    EXPECT_EQ(orvane_gp_coin_hud_step(&hud, 13, 42, 0, 0, t.coins.data()), 0);
    EXPECT_EQ(orvane_gp_coin_hud_step(&hud, 12, 100, 0, 0, t.coins.data()), 0);
    EXPECT_EQ(orvane_gp_coin_hud_step(&hud, 12, 42, 0, 0, nullptr), 0);
    EXPECT_EQ(std::memcmp(&before, &hud, sizeof hud), 0);
    EXPECT_EQ(orvane_gp_coin_hud_init(&hud, 0, 100, t.coins.data()), 0);

    orvane_gp_coin_hud unready{};
    EXPECT_EQ(orvane_gp_coin_hud_step(&unready, 1, 0, 0, 0, t.coins.data()), 0);

    // A low counter blinks between sets 0 and 1 on bit 0x08 of the tick; flag 0x20 stops it.
    ASSERT_EQ(orvane_gp_coin_hud_init(&hud, 7, 1, t.coins.data()), 1);
    EXPECT_EQ(hud.colours[0], 0x20);
    ASSERT_EQ(orvane_gp_coin_hud_step(&hud, 8, 1, 0, 0, t.coins.data()), 1);
    // Tick 8 has bit 0x08 set and takes set 0. Tick 7 took set 1, and at tick 9 the flag gives set
    // 2.
    EXPECT_EQ(hud.colours[0], 0x00);
    ASSERT_EQ(orvane_gp_coin_hud_step(&hud, 9, 1, 0x20, 0, t.coins.data()), 1);
    EXPECT_EQ(hud.colours[0], 0x40);
}

TEST(GpCoinHud, LowCoinWarningTicks) {
    std::vector<uint32_t> none, one;
    for (uint32_t tick = 0; tick <= 128; ++tick) {
        // With no coins the warning comes every 32 ticks, with one coin every 64, and with two not
        // at all.
        if (orvane_gp_coin_hud_warning(tick, 0, 0, 0x13)) none.push_back(tick);
        if (orvane_gp_coin_hud_warning(tick, 1, 0, 0x03)) one.push_back(tick);
        EXPECT_EQ(orvane_gp_coin_hud_warning(tick, 0, 0x20, 0x03), 0);
        EXPECT_EQ(orvane_gp_coin_hud_warning(tick, 2, 0, 0x03), 0);
        EXPECT_EQ(orvane_gp_coin_hud_warning(tick, 0, 0, 0x05), 0);
    }
    EXPECT_EQ(none, (std::vector<uint32_t>{0, 32, 64, 96, 128}));
    EXPECT_EQ(one, (std::vector<uint32_t>{0, 64, 128}));

    hud_tables t;
    orvane_gp_coin_hud hud{};
    ASSERT_EQ(orvane_gp_coin_hud_init(&hud, 30, 0, t.coins.data()), 1);
    ASSERT_EQ(orvane_gp_coin_hud_step(&hud, 31, 0, 0, 3, t.coins.data()), 1);
    EXPECT_EQ(hud.warning, 0);
    ASSERT_EQ(orvane_gp_coin_hud_step(&hud, 32, 0, 0, 3, t.coins.data()), 1);
    // The warning is worked out afresh on each step and is not held: 31 gives 0, 32 gives 1 and 33
    // gives 0.
    EXPECT_EQ(hud.warning, 1);
    ASSERT_EQ(orvane_gp_coin_hud_step(&hud, 33, 0, 0, 3, t.coins.data()), 1);
    EXPECT_EQ(hud.warning, 0);
}

}  // namespace
