/*
 * Checks that orvane_item_box_asset_open copies tiles and colours into the caller's arrays and
 * describes them in a view, or else returns 0 and writes nothing. The fixture's open helper
 * refills the arrays and the view with 0xA5 before each call and inspects them after a refusal, so
 * tests can call it repeatedly and compare only the result. Null arguments bypass the helper,
 * which has no way to pass them.
 */
#include "pack/item_box_asset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "pack/asset_pack_kind.h"
#include "support/driver_payloads.h"
#include "support/effect_payloads.h"
#include "support/le_bytes.h"

namespace {

struct ItemBoxTest : ::testing::Test {
    // Both arrays have one element more than the asset needs, so a write past the end shows up as
    // a lost 0xA5.
    uint8_t tiles[4097];
    uint16_t palette[17];
    orvane_item_box_asset view{};

    // Opens and, on failure, checks that buffers and view kept their bytes.
    int open(const effect_bytes& p, uint32_t version = 1, size_t tile_size = 4096, size_t colours = 16) {
        // The two sizes are only what the function is told; the arrays stay full length, which
        // lets a test claim a buffer that is one element too small.
        const orvane_asset_pack_section s = driver_section(ORVANE_KIND_ITEM_BOX_ART, 1, version, p);
        std::memset(tiles, 0xA5, sizeof tiles);
        std::memset(palette, 0xA5, sizeof palette);
        std::memset(static_cast<void*>(&view), 0xA5, sizeof view);
        const int result = orvane_item_box_asset_open(&s, tiles, tile_size, palette, colours, &view);
        if (!result) {
            const auto* v = reinterpret_cast<const uint8_t*>(&view);
            const auto* c = reinterpret_cast<const uint8_t*>(palette);
            EXPECT_TRUE(std::all_of(tiles, tiles + sizeof tiles, [](uint8_t b) { return b == 0xA5; }));
            EXPECT_TRUE(std::all_of(c, c + sizeof palette, [](uint8_t b) { return b == 0xA5; }));
            EXPECT_TRUE(std::all_of(v, v + sizeof view, [](uint8_t b) { return b == 0xA5; }));
        }
        return result;
    }
};

TEST_F(ItemBoxTest, CopiesTilesAndPaletteIntoTheCallersBuffers) {
    const effect_bytes p = effect_item_box_payload();
    // A 24-byte header, 4,096 tile bytes and 16 colours of two bytes each.
    ASSERT_EQ(p.size(), 4152u);
    ASSERT_EQ(open(p), 1);
    EXPECT_EQ(view.tiles, tiles);
    EXPECT_EQ(view.tile_bytes, 4096u);
    EXPECT_EQ(view.palette, palette);
    EXPECT_EQ(view.colour_count, 16u);
    // 8 frames of 32 by 32 are 8,192 pixels, so the 4,096 tile bytes hold two pixels each.
    EXPECT_EQ(view.frame_count, 8u);
    EXPECT_EQ(view.frame_width, 32u);
    EXPECT_EQ(view.frame_height, 32u);
    EXPECT_EQ(tiles[4095], 0xFF);
    EXPECT_EQ(tiles[4096], 0xA5);  // nothing past the tiles
    EXPECT_EQ(palette[15], 0x7C0F);
    EXPECT_EQ(palette[16], 0xA5A5);
}

TEST_F(ItemBoxTest, RefusesWrongSectionsAndSmallBuffers) {
    const effect_bytes good = effect_item_box_payload();
    effect_bytes longer = good;
    longer.push_back(0);
    EXPECT_EQ(open(longer), 0);                                      // 4,153 bytes
    EXPECT_EQ(open(effect_bytes(good.begin(), good.end() - 1)), 0);  // 4,151 bytes
    EXPECT_EQ(open(good, 2), 0);
    EXPECT_EQ(open(good, 0), 0);
    EXPECT_EQ(open(good, 1, 4095), 0);
    EXPECT_EQ(open(good, 1, 4096, 15), 0);
    // Each row replaces one header word, at byte offset `at`, with a value below the accepted one:
    // 4,096, 16, 8, 32 and 32 in this order. The payload length stays right, so the word itself
    // must be checked.
    const struct {
        size_t at;
        uint32_t value;
    } header[] = {{4, 4095}, {8, 15}, {12, 7}, {16, 16}, {20, 31}};
    for (const auto& h : header) {
        effect_bytes p = good;
        le_put32(p, h.at, h.value);
        EXPECT_EQ(open(p), 0) << h.at;
    }
    effect_bytes tag = good;
    tag[2] = 'P';
    EXPECT_EQ(open(tag), 0);

    const orvane_asset_pack_section s = driver_section(ORVANE_KIND_ITEM_BOX_ART, 1, 1, good);
    // Called directly with one null at a time and everything else valid.
    EXPECT_EQ(orvane_item_box_asset_open(nullptr, tiles, 4096, palette, 16, &view), 0);
    EXPECT_EQ(orvane_item_box_asset_open(&s, nullptr, 4096, palette, 16, &view), 0);
    EXPECT_EQ(orvane_item_box_asset_open(&s, tiles, 4096, nullptr, 16, &view), 0);
    EXPECT_EQ(orvane_item_box_asset_open(&s, tiles, 4096, palette, 16, nullptr), 0);
}

}  // namespace
