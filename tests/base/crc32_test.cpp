#include "base/crc32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The archive writer stamps its entries with this CRC too, so it is pinned to published values here.
TEST(Crc32, CheckValues) {
    const std::string check = "123456789";
    EXPECT_EQ(tova_crc32(check.data(), check.size()), 0xCBF43926u);
    EXPECT_EQ(tova_crc32(nullptr, 0), 0u);
    EXPECT_EQ(orvane_crc32(check.data(), check.size()), 0xCBF43926u);
    EXPECT_EQ(orvane_crc32(nullptr, 0), 0u);
    const std::string a = "a";
    EXPECT_EQ(tova_crc32(a.data(), a.size()), 0xE8B7BE43u);
    const std::string fox = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(tova_crc32(fox.data(), fox.size()), 0x414FA339u);
    const std::vector<uint8_t> zeros(32, 0);
    EXPECT_EQ(tova_crc32(zeros.data(), zeros.size()), 0x190A55ADu);
}
