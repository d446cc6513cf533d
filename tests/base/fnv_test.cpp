#include "base/fnv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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

// A stream fed whole values gives the hash of their bytes fed one by one, in both widths: every
// length, zero runs long enough to pass the held-back limit, negative values, random values of
// every byte width, and the result read in the middle of a run of zeros.
TEST(Fnv1a, StreamOfValuesEqualsTheirBytes) {
    uint64_t random = 0x9E3779B97F4A7C15ull;
    auto next = [&random] {
        random ^= random << 13;
        random ^= random >> 7;
        random ^= random << 17;
        return random;
    };
    struct fed {
        uint64_t value;
        unsigned length;
    };
    std::vector<fed> values;
    const uint64_t edges[] = {0, 1, 0xFF, 0x100, 0xFFFF, 0x10000, 0x12345, 0x80000000u, 0xFFFFFFFFu,
                              0x100000000ull, 0x3200000, 0xFFFFFFFFFFFFFF00ull, 0x8000000000000000ull, ~0ull,
                              static_cast<uint64_t>(-23), static_cast<uint64_t>(-40000)};
    for (uint64_t v : edges)
        for (unsigned length = 0; length <= 8; ++length) values.push_back({v, length});
    for (int i = 0; i < 400; ++i) values.push_back({0, 8});  // past the held-back limit
    for (int i = 0; i < 4000; ++i) {
        const uint64_t r = next();
        const unsigned width = static_cast<unsigned>(r % 9);  // set bytes: 0 .. 8
        uint64_t v = width == 0 ? 0 : next() >> (64 - 8 * width);
        if (r & 0x100) v = ~v;  // negative, with high 0xFF bytes
        values.push_back({v, static_cast<unsigned>((r >> 16) % 9)});
        if ((r & 0xF000) == 0)
            for (int k = 0; k < 40; ++k) values.push_back({0, 8});
    }
    std::vector<uint8_t> bytes;
    tova_fnv1a32_stream stream32{TOVA_FNV1A32_OFFSET, 0};
    tova_fnv1a64_stream stream64{TOVA_FNV1A64_OFFSET, 0};
    for (size_t i = 0; i < values.size(); ++i) {
        for (unsigned b = 0; b < values[i].length; ++b) bytes.push_back(static_cast<uint8_t>(values[i].value >> (8 * b)));
        tova_fnv_stream_feed(&stream32, values[i].value, values[i].length);
        tova_fnv_stream_feed(&stream64, values[i].value, values[i].length);
        if (i % 97 == 0 || i + 1 == values.size()) {
            ASSERT_EQ(tova_fnv_stream_result(stream32), tova_fnv1a32(bytes.data(), bytes.size())) << "value " << i;
            ASSERT_EQ(tova_fnv_stream_result(stream64), tova_fnv1a64(bytes.data(), bytes.size())) << "value " << i;
        }
    }
    // A stream continued from a running hash.
    tova_fnv1a32_stream from{0x01234567u, 0};
    tova_fnv_stream_feed(&from, 0x00AB0000u, 4);
    const uint8_t tail[] = {0, 0, 0xAB, 0};
    EXPECT_EQ(tova_fnv_stream_result(from), tova_fnv1a32_update(0x01234567u, tail, sizeof tail));
}

// A run of zero bytes folds in as one multiply by prime^count: the same hash as the bytes, for
// short, power-of-two and odd runs (a free slot or a run of ready boxes of a checksum).
TEST(Fnv1a, ZeroRunFactorEqualsFeedingZeroBytes) {
    const std::vector<uint8_t> zeros(5000, 0);
    for (const uint64_t start : {TOVA_FNV1A64_OFFSET, uint64_t{0x6A09E667F3BCC908ull}, uint64_t{1}}) {
        for (const size_t count : {size_t{0}, size_t{1}, size_t{4}, size_t{7}, size_t{128}, size_t{496}, size_t{4999}}) {
            SCOPED_TRACE(count);
            EXPECT_EQ(start * tova_fnv1a64_zero_factor(count), tova_fnv1a64_update(start, zeros.data(), count));
        }
    }
    static_assert(tova_fnv1a64_zero_factor(1) == TOVA_FNV1A64_PRIME, "usable as a constant");
}
