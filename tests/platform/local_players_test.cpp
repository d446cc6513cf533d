/*
 * Checks how local players are given keyboard key sets and gamepads, and how both sources are
 * merged into one button word per player.
 */
#include "platform/local_players.h"

#include <gtest/gtest.h>

namespace {

TEST(LocalPlayers, MaxFollowsThePads) {
    // Indexed by pad count: two players fit on the keyboard alone, a third and fourth need a pad
    // each, and 5 pads still give 4.
    const int expected[] = {2, 2, 2, 3, 4, 4};
    for (int pads = 0; pads <= 5; ++pads) EXPECT_EQ(orvane_local_players_max(pads), expected[pads]) << pads;
}

TEST(LocalPlayers, AssignTable) {
    struct Case {
        int players, pads, ok;
        // Key set 0 and pad 255 mean none. Players three and four have no key set, so three
        // players with two pads are refused.
        uint8_t keys[4], pad[4];
    };
    const Case cases[] = {
        {2, 1, 1, {1, 2, 0, 0}, {0, 255, 255, 255}},
        {1, 0, 1, {1, 0, 0, 0}, {255, 255, 255, 255}},
        {2, 2, 1, {1, 2, 0, 0}, {0, 1, 255, 255}},
        {4, 4, 1, {1, 2, 0, 0}, {0, 1, 2, 3}},
        {3, 4, 1, {1, 2, 0, 0}, {0, 1, 2, 255}},
        {3, 2, 0, {}, {}},
        {0, 4, 0, {}, {}},
        {5, 6, 0, {}, {}},
    };
    for (const Case& c : cases) {
        orvane_local_players slots;
        // The 9s show that a refused assignment leaves the slots untouched.
        for (auto& s : slots.slots) s = {9, 9};
        EXPECT_EQ(orvane_local_players_assign(c.players, c.pads, &slots), c.ok) << c.players << "," << c.pads;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(slots.slots[i].key_set, c.ok ? c.keys[i] : 9) << c.players << "," << c.pads << " #" << i;
            EXPECT_EQ(slots.slots[i].pad, c.ok ? c.pad[i] : 9) << c.players << "," << c.pads << " #" << i;
        }
    }
    EXPECT_EQ(orvane_local_players_assign(2, 2, nullptr), 0);
}

TEST(LocalPlayers, ButtonsMergeKeysAndPads) {
    orvane_local_players slots;
    ASSERT_EQ(orvane_local_players_assign(2, 2, &slots), 1);
    const uint16_t pads[4] = {0x01, 0x02, 0x04, 0x08};
    // Nonzero start values prove that the words of unused slots are cleared.
    uint16_t words[4] = {7, 7, 7, 7};
    orvane_local_players_buttons(&slots, 2, 0x10, 0x20, pads, words);
    // Key word 0x10 | pad word 0x01.
    EXPECT_EQ(words[0], 0x11);
    EXPECT_EQ(words[1], 0x22);
    EXPECT_EQ(words[2], 0);
    EXPECT_EQ(words[3], 0);

    ASSERT_EQ(orvane_local_players_assign(4, 4, &slots), 1);
    orvane_local_players_buttons(&slots, 4, 0x10, 0x20, nullptr, words);
    EXPECT_EQ(words[0], 0x10);
    EXPECT_EQ(words[1], 0x20);
    EXPECT_EQ(words[2], 0);
    orvane_local_players_buttons(&slots, 4, 0x10, 0x20, pads, words);
    EXPECT_EQ(words[3], 0x08);
    // Without slots the words are still cleared, here from the values of the previous call.
    orvane_local_players_buttons(nullptr, 4, 0x10, 0x20, pads, words);
    EXPECT_EQ(words[0] | words[1] | words[2] | words[3], 0);
    orvane_local_players_buttons(&slots, 4, 0x10, 0x20, pads, nullptr);
}

}  // namespace
