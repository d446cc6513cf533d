/*
 * Checks the pseudo-random step on a state owned by the caller.
 */
#include "race2d/visual_random.h"

#include <gtest/gtest.h>

TEST(MainVisualRandom, ZeroStateGivesZeroAndLeaves12345) {
    uint32_t state = 0;
    // The result is bits 16 to 30 of the new state: 0xD3DC & 0x7FFF = 0x53DC.
    EXPECT_EQ(main_visual_random(&state), 0u);
    EXPECT_EQ(state, 12345u);
    // 12345 * 1103515245 + 12345 = 0xD3DC167E (mod 2^32).
    EXPECT_EQ(main_visual_random(&state), 0x53DCu);
    EXPECT_EQ(state, 0xD3DC167Eu);
}

TEST(MainVisualRandom, NullGivesZero) {
    EXPECT_EQ(main_visual_random(nullptr), 0u);
    EXPECT_EQ(orvane_visual_random_step(nullptr), 0u);
}
