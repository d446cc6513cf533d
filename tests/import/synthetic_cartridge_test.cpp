/*
 * Checks the builder of the synthetic cartridge that the import tests plant their data in. The
 * plant calls share a record of claimed ranges, which includes the header bytes from the start,
 * and a plant that touches a claimed range or leaves the image is refused whole. Each test makes
 * its own cartridge, and the order of plants within it matters, because later refusals depend on
 * earlier claims.
 */
#include "support/synthetic_cartridge.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

TEST(SyntheticCartridge, StartsAsA4MiBImageWithItsHeaderBytes) {
    const synthetic_cartridge cart = synthetic_cartridge_make();
    ASSERT_EQ(cart.bytes.size(), 4194304u);
    EXPECT_EQ(cart.bytes[0xAC], 'R');
    EXPECT_EQ(cart.bytes[0xAD], 'Q');
    EXPECT_EQ(cart.bytes[0xAE], 'T');
    EXPECT_EQ(cart.bytes[0xAF], 'E');
    EXPECT_EQ(cart.bytes[0xBC], 0);
    // A pointer is the offset in the image plus 0x08000000, where the console maps cartridge ROM.
    EXPECT_EQ(cart_pointer(0x123456), 0x08123456u);
}

TEST(SyntheticCartridge, PlantsLittleEndianValuesAndRefusesOverlaps) {
    synthetic_cartridge cart = synthetic_cartridge_make();
    ASSERT_TRUE(cart_plant_u32(cart, 0x100, 0x11223344));
    EXPECT_EQ(cart.bytes[0x100], 0x44);
    EXPECT_EQ(cart.bytes[0x103], 0x11);
    ASSERT_TRUE(cart_plant_u16(cart, 0x104, 0xBEEF));  // adjacent ranges are fine
    ASSERT_TRUE(cart_plant_u8(cart, 0xFF, 7));
    // The last offset of the image is still a valid target; 0x400000 below is one past it and is
    // refused although 0x300 itself is free.
    ASSERT_TRUE(cart_plant_pointer(cart, 0x200, 0x3FFFFF));
    EXPECT_EQ(cart.bytes[0x203], 0x08);
    EXPECT_EQ(cart.bytes[0x202], 0x3F);

    EXPECT_FALSE(cart_plant_u8(cart, 0x103, 0));  // inside an earlier plant
    EXPECT_FALSE(cart_plant_u32(cart, 0xFE, 0));  // straddles two plants
    EXPECT_FALSE(cart_plant_u16(cart, 0xAB, 0));  // over the game code
    EXPECT_FALSE(cart_plant_u8(cart, 0xBC, 1));   // over the revision byte
    const std::vector<uint8_t> wide(0x200, 1);
    EXPECT_FALSE(cart_plant_bytes(cart, 0x80, wide));  // covers everything above
    EXPECT_FALSE(cart_plant_u16(cart, 0x3FFFFF, 0));   // leaves the image
    EXPECT_FALSE(cart_plant_pointer(cart, 0x300, 0x400000));
    EXPECT_EQ(cart.bytes[0x103], 0x11);  // refused plants write nothing
    EXPECT_EQ(cart.bytes[0x80], 0);
}

TEST(SyntheticCartridge, PlantsTilesPalettesAndCompressedBlocks) {
    synthetic_cartridge cart = synthetic_cartridge_make();
    std::array<uint8_t, 64> pixels{};
    pixels[0] = 1;
    pixels[1] = 2;
    pixels[63] = 15;
    ASSERT_TRUE(cart_plant_tile4(cart, 0x1000, pixels));
    // The left pixel goes into the low nibble: 1 and 2 give 0x21, and the last pair, 0 and 15,
    // gives 0xF0.
    EXPECT_EQ(cart.bytes[0x1000], 0x21);
    EXPECT_EQ(cart.bytes[0x101F], 0xF0);
    ASSERT_TRUE(cart_plant_tile8(cart, 0x1020, pixels));
    EXPECT_EQ(cart.bytes[0x105F], 15);
    const std::vector<uint16_t> colours = {0x7FFF, 0x001F};
    ASSERT_TRUE(cart_plant_palette(cart, 0x2000, colours));
    EXPECT_EQ(cart.bytes[0x2002], 0x1F);
    EXPECT_FALSE(cart_plant_palette(cart, 0x2003, colours));

    const std::vector<uint8_t> decoded(40, 'q');
    size_t encoded = 0;
    ASSERT_TRUE(cart_plant_lz77(cart, 0x3000, decoded, &encoded));
    EXPECT_EQ(cart.bytes[0x3000], 0x10);
    EXPECT_EQ(cart.bytes[0x3001], 40);
    EXPECT_EQ(cart.bytes[0x3002], 0);
    // At best 12 bytes: a 4-byte header, a flag byte, one literal, then three 2-byte copies of up
    // to 18 bytes each.
    EXPECT_LT(encoded, 16u);
    EXPECT_FALSE(cart_plant_lz77(cart, 0x3000 + encoded - 1, decoded));
}

}  // namespace
