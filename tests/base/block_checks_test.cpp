#include "base/block_checks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

// Any one non-zero byte, first, inside or last, and in blocks of odd length, makes a block non-zero.
TEST(BlockChecks, BytesZeroSeesEveryByte) {
    EXPECT_TRUE(tova_bytes_zero(nullptr, 0));
    for (size_t size : {1u, 7u, 8u, 9u, 63u, 1024u}) {
        std::vector<uint8_t> block(size, 0);
        EXPECT_TRUE(tova_bytes_zero(block.data(), size)) << size;
        for (size_t at : {size_t{0}, size / 2, size - 1}) {
            block[at] = 0x80;
            EXPECT_FALSE(tova_bytes_zero(block.data(), size)) << size << " at " << at;
            block[at] = 0;
        }
    }
}

// Both bounds are inside; a word one past either, or at the extremes of int32, is outside.
TEST(BlockChecks, WordsWithinTakesBothBoundsInclusively) {
    constexpr int32_t lo = -32768, hi = 32768, min = std::numeric_limits<int32_t>::min(),
                      max = std::numeric_limits<int32_t>::max();
    struct row {
        int32_t word;
        bool inside;
    };
    const row rows[] = {{lo, true}, {hi, true}, {0, true}, {lo - 1, false}, {hi + 1, false}, {min, false}, {max, false}};
    for (const row& r : rows) {
        int32_t words[5] = {0, 1, -1, hi, lo};
        words[3] = r.word;
        EXPECT_EQ(tova_words_within(words, 5, lo, hi), r.inside) << r.word;
    }
    EXPECT_TRUE(tova_words_within(nullptr, 0, lo, hi));
    const int32_t extremes[2] = {min, max};
    EXPECT_TRUE(tova_words_within(extremes, 2, min, max));
    EXPECT_FALSE(tova_words_within(extremes, 2, min + 1, max));
}

// A word out of range is seen wherever it sits: in a whole block of four or in the tail after it.
TEST(BlockChecks, WordsWithinSeesEveryPosition) {
    for (size_t size : {1u, 3u, 4u, 5u, 8u, 17u, 1024u}) {
        std::vector<int32_t> words(size, 7);
        EXPECT_TRUE(tova_words_within(words.data(), size, 0, 7)) << size;
        for (size_t at = 0; at < size; at += (size > 20 ? 61 : 1)) {
            for (int32_t bad : {-1, 8}) {
                words[at] = bad;
                EXPECT_FALSE(tova_words_within(words.data(), size, 0, 7)) << size << " at " << at;
            }
            words[at] = 7;
        }
        words[size - 1] = -1;
        EXPECT_FALSE(tova_words_within(words.data(), size, 0, 7)) << size << " last";
    }
}
