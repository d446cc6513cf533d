#include "base/fnv.h"

#include <gtest/gtest.h>

#include <cstring>

// Published FNV-1a 32 values, and a hash continued over pieces equal to the hash of the whole.
TEST(Fnv1a32, KnownValuesAndContinuation) {
    EXPECT_EQ(tova_fnv1a32(nullptr, 0), 0x811C9DC5u);
    EXPECT_EQ(tova_fnv1a32("a", 1), 0xE40C292Cu);
    EXPECT_EQ(tova_fnv1a32("foobar", 6), 0xBF9CF968u);
    const uint8_t zero = 0;
    EXPECT_EQ(tova_fnv1a32(&zero, 1), 0x050C5D1Fu);
    const uint32_t first = tova_fnv1a32("foo", 3);
    EXPECT_EQ(tova_fnv1a32_update(first, "bar", 3), 0xBF9CF968u);
}

// Feeding a value's low bytes with the high zero bytes folded into one multiply gives the hash
// of the bytes themselves, in both widths, for every length and for bits above the length.
TEST(Fnv1a, LittleEndianValuesEqualTheirBytes) {
    EXPECT_EQ(tova_fnv1a32_le(TOVA_FNV1A32_OFFSET, 0, 1), 0x050C5D1Fu);
    EXPECT_EQ(tova_fnv1a32_le(TOVA_FNV1A32_OFFSET, 'a', 1), 0xE40C292Cu);
    const uint64_t values[] = {0, 1, 0xFF, 0x100, 0xFFFF, 0x12345, 0x80000000u, 0xFFFFFFFFu,
                               0x100000000ull, 0xFFFFFFFFFFFFFF00ull, 0x8000000000000000ull, ~0ull};
    for (uint64_t v : values) {
        for (unsigned length = 0; length <= 8; ++length) {
            uint8_t bytes[8];
            for (unsigned i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
            const uint32_t start32 = 0x9E3779B9u;
            const uint64_t start64 = 0x9E3779B97F4A7C15ull;
            EXPECT_EQ(tova_fnv1a32_le(start32, v, length), tova_fnv1a32_update(start32, bytes, length))
                << std::hex << v << " length " << length;
            EXPECT_EQ(tova_fnv1a64_le(start64, v, length), tova_fnv1a64_update(start64, bytes, length))
                << std::hex << v << " length " << length;
        }
    }
    // The narrow feeds of a 4-byte word.
    for (uint32_t v : {0u, 1u, 0x7Fu, 0xFFu, 0x100u, 0x1234u, 0xFF00u, 0xFFFFu}) {
        const uint32_t start = 0x01234567u;
        EXPECT_EQ(tova_fnv1a32_u16_word(start, static_cast<uint16_t>(v)), tova_fnv1a32_le(start, v, 4)) << v;
        if (v <= 0xFF) { EXPECT_EQ(tova_fnv1a32_u8_word(start, static_cast<uint8_t>(v)), tova_fnv1a32_le(start, v, 4)) << v; }
    }
}

// A remembered block gives the hash of feeding its bytes, from any running hash, in both widths;
// after its bytes change (same count) and it forgets, it gives the new bytes' hash.
TEST(Fnv1a, RememberedBlocksEqualFeedingTheirBytes) {
    uint8_t bytes[37];
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    tova_fnv_block<uint32_t> block32{};
    tova_fnv_block<uint64_t> block64{};
    const auto feed32 = [&bytes](uint32_t h) { return tova_fnv1a32_update(h, bytes, sizeof bytes); };
    const auto feed64 = [&bytes](uint64_t h) { return tova_fnv1a64_update(h, bytes, sizeof bytes); };
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            bytes[0] ^= 0xFF;
            bytes[36] = 0;
            tova_fnv_block_forget(&block32);
            tova_fnv_block_forget(&block64);
        }
        // The same low byte twice with different high bytes, the offsets, 0, all ones.
        const uint64_t starts[] = {0, 1, 0xFF, 0x100, 0x1FF, 0x12345678, 0x22345678, TOVA_FNV1A32_OFFSET,
                                   TOVA_FNV1A64_OFFSET, ~0ull, 0x8000000000000000ull};
        for (uint64_t start : starts) {
            for (int again = 0; again < 2; ++again) {
                EXPECT_EQ(tova_fnv_block_feed(&block32, static_cast<uint32_t>(start), feed32),
                          feed32(static_cast<uint32_t>(start)))
                    << std::hex << start << " round " << round;
                EXPECT_EQ(tova_fnv_block_feed(&block64, start, feed64), feed64(start))
                    << std::hex << start << " round " << round;
            }
        }
    }
}
