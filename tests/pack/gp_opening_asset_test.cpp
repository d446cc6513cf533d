/*
 * Checks a reader that copies nothing: on success its view points into the payload at the tiles,
 * map, palette and variants. One test pins those offsets, the other feeds the reader altered
 * sections and map entries and checks that a refusal leaves the view alone. This reader returns 1
 * for accepted and 0 for refused.
 */
#include "pack/gp_opening_asset.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pack/asset_pack_kind.h"
#include "support/driver_payloads.h"
#include "support/effect_payloads.h"
#include "support/le_bytes.h"

namespace {

// The view points into p after a successful open, so p must outlive it.
int open(const effect_bytes& p, orvane_gp_opening_asset* view, uint32_t kind = ORVANE_KIND_GP_OPENING,
         uint32_t version = 27) {
    const orvane_asset_pack_section s = driver_section(kind, 3, version, p);
    return orvane_gp_opening_asset_open(&s, view);
}

TEST(GpOpening, ViewPointsAtTheFourParts) {
    const effect_bytes p = effect_gp_opening_payload();
    // The parts add up as 8 header bytes, 2,560 of tiles, 2,048 of map, 32 of palette and 576 of
    // variants.
    ASSERT_EQ(p.size(), 5224u);
    orvane_gp_opening_asset view{};
    ASSERT_EQ(open(p, &view), 1);
    EXPECT_EQ(view.tiles, p.data() + 8);
    EXPECT_EQ(view.map, p.data() + 2568);
    EXPECT_EQ(view.palette, p.data() + 4616);
    EXPECT_EQ(view.variants, p.data() + 4648);
    EXPECT_EQ(view.variant_count, 3u);
}

TEST(GpOpening, RefusesOtherSectionsAndTileNumbersAbove79) {
    const effect_bytes good = effect_gp_opening_payload();
    orvane_gp_opening_asset view;
    std::memset(static_cast<void*>(&view), 0xA5, sizeof view);
    const orvane_gp_opening_asset before = view;
    // Captures by reference, so it looks at the view as it is when called.
    const auto untouched = [&] { return std::memcmp(&view, &before, sizeof view) == 0; };

    EXPECT_EQ(open(good, &view, ORVANE_KIND_GP_OPENING, 26), 0);
    EXPECT_EQ(open(good, &view, ORVANE_KIND_GP_OPENING, 28), 0);
    EXPECT_EQ(open(good, &view, ORVANE_KIND_SCENERY), 0);
    effect_bytes longer = good;
    longer.push_back(0);
    EXPECT_EQ(open(longer, &view), 0);
    EXPECT_EQ(open(effect_bytes(good.begin(), good.end() - 1), &view), 0);
    effect_bytes magic = good;
    magic[0] = 'X';
    EXPECT_EQ(open(magic, &view), 0);
    effect_bytes word = good;
    le_put32(word, 4, 2561);
    EXPECT_EQ(open(word, &view), 0);
    // One map entry naming tile 80 (the flip bits do not count), first and last entry.
    for (size_t entry : {0u, 1023u}) {
        effect_bytes p = good;
        // The low ten bits of an entry are the tile number: 80 | 0x0C00 still names tile 80, one
        // too many, while 79 | 0xFC00 names tile 79.
        le_put16(p, 2568 + 2 * entry, 80 | 0x0C00);
        EXPECT_EQ(open(p, &view), 0) << entry;
        le_put16(p, 2568 + 2 * entry, 79 | 0xFC00);
        EXPECT_EQ(open(p, &view), 1) << entry;
        // The accepted open filled the view, so the pattern is put back for the later untouched
        // check.
        std::memcpy(&view, &before, sizeof view);
    }
    // Bits 8 and 9 belong to the tile number.
    effect_bytes high = good;
    // The entry names tile 256. A reader that looked at the low eight bits alone would take it for
    // tile 0 and accept it.
    le_put16(high, 2568 + 2 * 7, 0x0100);
    EXPECT_EQ(open(high, &view), 0);
    EXPECT_TRUE(untouched());
    EXPECT_EQ(orvane_gp_opening_asset_open(nullptr, &view), 0);
    const orvane_asset_pack_section s = driver_section(ORVANE_KIND_GP_OPENING, 3, 27, good);
    EXPECT_EQ(orvane_gp_opening_asset_open(&s, nullptr), 0);
}

}  // namespace
