#include "pack/item_table.h"

#include <gtest/gtest.h>

namespace {

// A Battle twin shares only the facts its item's row grants it: the banana's twin keeps the
// picture but is no body, the reserved item's twin uses alike but shows nothing, and the twins of
// the mushroom steps and of Fantel share nothing.
TEST(ItemTable, BattleTwinsShareOnlyWhatTheirRowGrants) {
    struct twin_case {
        uint16_t item;
        bool use;
        bool icon;
    };
    const twin_case cases[] = {
        {ORVANE_GP_ITEM_GREEN_SHELL, true, true},
        {ORVANE_GP_ITEM_TRIPLE_RED, true, true},
        {ORVANE_GP_ITEM_BANANA, false, true},
        {ORVANE_GP_ITEM_RESERVED, true, false},
        {ORVANE_GP_ITEM_MUSHROOM, true, true},
        {ORVANE_GP_ITEM_TRIPLE_MUSHROOM, false, false},
        {ORVANE_GP_ITEM_GOLDEN_MUSHROOM, false, false},
        {ORVANE_GP_ITEM_FANTEL, false, false},
        {ORVANE_GP_ITEM_LIGHTNING, true, true},
        {ORVANE_GP_ITEM_FAKE_BOX, false, false},
    };
    for (const twin_case& c : cases) {
        const uint16_t twin = orvane_item_battle_twin(c.item);
        const orvane_item_row* own = orvane_item_row_of(c.item);
        ASSERT_NE(own, nullptr) << c.item;
        EXPECT_EQ(orvane_item_row_of(twin), nullptr) << twin;
        EXPECT_EQ(orvane_item_row_or_twin(twin, ORVANE_ITEM_TWIN_USE), c.use ? own : nullptr) << twin;
        EXPECT_EQ(orvane_item_row_or_twin(twin, ORVANE_ITEM_TWIN_ICON), c.icon ? own : nullptr) << twin;
        EXPECT_EQ(orvane_item_row_or_twin(c.item, ORVANE_ITEM_TWIN_USE), own) << c.item;
    }
    for (uint32_t code : {0u, 1u, 2u, 0x0FFFu, 0x1FFFu, 0x2016u, 0x3000u, 0x11000u})
        EXPECT_EQ(orvane_item_row_or_twin(code, ORVANE_ITEM_TWIN_USE | ORVANE_ITEM_TWIN_ICON), nullptr) << code;
}

// The importers read their games' item lists through the table: every slot names one item and the
// items they name are ones the 3D races draw from odds.
TEST(ItemTable, ImportSlotListsNameDrawableItems) {
    EXPECT_EQ(orvane_item_of_ferrow_slot(0), ORVANE_GP_ITEM_GREEN_SHELL);
    EXPECT_EQ(orvane_item_of_ferrow_slot(16), ORVANE_GP_ITEM_FANTEL);
    EXPECT_EQ(orvane_item_of_ferrow_slot(ORVANE_ITEM_FERROW_SLOTS), 0);
    EXPECT_EQ(orvane_item_of_tundrel_slot(0), 0);
    EXPECT_EQ(orvane_item_of_tundrel_slot(2), ORVANE_GP_ITEM_BANANA_BUNCH);
    EXPECT_EQ(orvane_item_of_tundrel_slot(ORVANE_ITEM_TUNDREL_SLOTS), 0);
    for (uint32_t slot = 0; slot < ORVANE_ITEM_FERROW_SLOTS; ++slot)
        EXPECT_TRUE(orvane_item_has(orvane_item_of_ferrow_slot(slot), ORVANE_ITEM_3D_DRAWN)) << slot;
    for (uint32_t slot = 1; slot < ORVANE_ITEM_TUNDREL_SLOTS; ++slot)
        EXPECT_TRUE(orvane_item_has(orvane_item_of_tundrel_slot(slot), ORVANE_ITEM_3D_DRAWN)) << slot;
}

// Stand-ins: the triple shells draw as their single shell and the 3D-only bananas sound like the
// banana; a code without a row stands for itself.
TEST(ItemTable, StandInsNameRowsOrThemselves) {
    EXPECT_EQ(orvane_item_drawn_as(ORVANE_GP_ITEM_TRIPLE_GREEN), ORVANE_GP_ITEM_GREEN_SHELL);
    EXPECT_EQ(orvane_item_drawn_as(ORVANE_GP_ITEM_TRIPLE_RED), ORVANE_GP_ITEM_RED_SHELL);
    EXPECT_EQ(orvane_item_drawn_as(ORVANE_GP_ITEM_BANANA_BUNCH), ORVANE_GP_ITEM_BANANA_BUNCH);
    EXPECT_EQ(orvane_item_heard_as(ORVANE_GP_ITEM_TRIPLE_BANANA), ORVANE_GP_ITEM_BANANA);
    EXPECT_EQ(orvane_item_heard_as(ORVANE_GP_ITEM_RAMSHOT), ORVANE_GP_ITEM_RAMSHOT);
    EXPECT_EQ(orvane_item_drawn_as(0x11001u), 0x11001u);
    EXPECT_EQ(orvane_item_heard_as(0x2005u), 0x2005u);
}

}  // namespace
