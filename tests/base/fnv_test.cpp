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
