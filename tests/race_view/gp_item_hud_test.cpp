/*
 * Checks how an item code becomes a graphic number and an art block, and how an opened HUD asset
 * turns the graphic into a palette word. The selection test covers the mapping alone. The others
 * open an asset over buffers the test owns, and write palette words into those buffers to read
 * them back through the view. Refused calls must leave the output as it was, so outputs start with
 * marker values.
 */
#include "race_view/gp_item_hud.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/hud_payloads.h"

namespace {

TEST(GpItemHudSelection, MapsCodesToGraphicsAndArtBlocks) {
    const struct {
        uint32_t item;
        uint8_t graphic;
        uint8_t art_block;
    } cases[] = {
        {0, 0, 0},
        {2, 13, 13},
        {0x1000, 11, 11},
        {0x1002, 15, 11},
        {0x1003, 16, 10},
        {0x1005, 1, 1},
        {0x100B, 13, 13},
        {0x100F, 5, 5},
        {0x2002, 15, 11},
        {0x2003, 16, 10},
        {0x200C, 2, 2},
        {0x1009, 7, 7},
        {0x100E, 7, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        orvane_gp_item_selection out{0xEE, 0xEE};
        ASSERT_EQ(orvane_gp_item_hud_selection(c.item, &out), 1);
        EXPECT_EQ(out.graphic, c.graphic);
        EXPECT_EQ(out.art_block, c.art_block);
    }
    // 0x11003 is 0x1003 with a higher bit set, so cutting the code to 16 bits would wrongly accept
    // it.
    for (uint32_t item : {1u, 0x2006u, 0x2008u, 0x2009u, 0x200Bu, 0x1010u, 0x11003u}) {
        SCOPED_TRACE(item);
        orvane_gp_item_selection out{0xEE, 0xEE};
        EXPECT_EQ(orvane_gp_item_hud_selection(item, &out), 0);
        EXPECT_EQ(out.graphic, 0xEE);
        EXPECT_EQ(out.art_block, 0xEE);
    }
    EXPECT_EQ(orvane_gp_item_hud_selection(2, nullptr), 0);
}

// Owns the payload and buffers for as long as the view is used. The view refers to the store, so
// palette words written after opening are seen through it.
struct opened_hud {
    hud_bytes payload;
    std::unique_ptr<hud_buffer_store> store = std::make_unique<hud_buffer_store>();
    orvane_hud_asset view{};

    explicit opened_hud(const hud_layout_spec& spec) : payload(hud_layout_payload(spec)) {
        const orvane_hud_buffers buffers = hud_buffers_of(*store);
        const orvane_asset_pack_section s = hud_section(12, 1, spec.version, payload);
        EXPECT_EQ(orvane_hud_asset_open(&s, &buffers, &view), 1);
    }
};

TEST(HudGpItemGraphic, TakesThePaletteWordOfTheItemsGraphic) {
    hud_layout_spec spec;
    opened_hud hud(spec);
    // Distinct palette words for graphics 10 and 16.
    hud.store->item_graphics[10] = 0xB000;
    // Graphic 16 and its art block 10 get different words, so a lookup by art block would be
    // caught.
    hud.store->item_graphics[16] = 0xC000;

    orvane_hud_item_graphic out{0x11, 0x5A, 0x2222};
    ASSERT_EQ(orvane_hud_gp_item_graphic(&hud.view, 0x1003, &out), 1);  // a red shell: graphic 16
    EXPECT_EQ(out.art_block, 10);
    EXPECT_EQ(out.palette_word, 0xC000);
    EXPECT_EQ(out.unused, 0x5A);

    ASSERT_EQ(orvane_hud_gp_item_graphic(&hud.view, 0x1001, &out), 1);  // graphic 10
    EXPECT_EQ(out.art_block, 10);
    EXPECT_EQ(out.palette_word, 0xB000);
}

TEST(HudGpItemGraphic, RefusesWithoutSeventeenItemGraphicsOrAGraphic) {
    hud_layout_spec spec;
    opened_hud hud(spec);
    orvane_hud_item_graphic out{0x11, 0x5A, 0x2222};
    // Item 0 has a selection, graphic 0, but is still refused here.
    EXPECT_EQ(orvane_hud_gp_item_graphic(&hud.view, 0, &out), 0);
    EXPECT_EQ(orvane_hud_gp_item_graphic(&hud.view, 0x2006, &out), 0);
    EXPECT_EQ(orvane_hud_gp_item_graphic(nullptr, 0x1003, &out), 0);
    EXPECT_EQ(orvane_hud_gp_item_graphic(&hud.view, 0x1003, nullptr), 0);

    orvane_hud_asset sixteen = hud.view;
    // Sixteen graphics end at index 15, one short of the 16 that 0x1003 needs.
    sixteen.item_graphic_count = 16;
    EXPECT_EQ(orvane_hud_gp_item_graphic(&sixteen, 0x1003, &out), 0);

    hud_layout_spec older;
    older.version = 1;
    opened_hud without(older);
    EXPECT_EQ(orvane_hud_gp_item_graphic(&without.view, 0x1003, &out), 0);
    EXPECT_EQ(out.art_block, 0x11);
    EXPECT_EQ(out.unused, 0x5A);
    EXPECT_EQ(out.palette_word, 0x2222);
}

}  // namespace
