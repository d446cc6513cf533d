// The character select over menus.pack: which art each grid place shows, the roster lookups, the
// cursor's entrance offset, and the page as drawn (portraits placed with their slot's anchors,
// page counter, the shell's hooks for drivers it draws itself).
#include "frontend/character_menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frontend/menu_test_pack.h"
#include "frontend/menu_text.h"
#include "frontend/menus_pack_flow.h"
#include "support/allocation_counter.h"

namespace {

using menu_test::frame_holder;

// The colour of frame `n` (0 or 1) of a menus.pack animation.
uint32_t animation_frame_colour(uint32_t animation_id, uint32_t n) {
    // In the list an animation is followed directly by its frames, so frame n is found n + 1
    // entries further on. The loop stops two entries early so that both frames stay inside the
    // list, and an unknown id gives 0.
    const std::vector<menus_pack_art> art = menus_pack_art_list();
    for (size_t i = 0; i + 2 < art.size(); ++i)
        if (art[i].id == animation_id && art[i].animation) return art[i + 1 + n].colour;
    return 0;
}

// Places are looked up by page and slot, nine to a page, so page 1 slot 1 is entry 10 of the slot
// list.
TEST(CharacterMenu, SlotArtOfEveryPlace) {
    auto l = menus_flow::load();
    ASSERT_TRUE(l);
    const orvane_asset_pack* pack = l->pack();
    orvane_frontend_flow* flow = l->flow.get();
    // A roster driver without its own portraits borrows its menu slot's (2), made for that slot.
    l->slots[10].character_id = 99;
    l->slots[10].base_cell = 2;
    l->slots[10].roster_cell = 6;
    // The edited entry goes into the flow's configuration as well, because the lookups below are
    // given the flow and not the loader's list.
    flow->config.slots[10] = l->slots[10];
    struct row {
        uint32_t page, slot;
        int found;
        orvane_character_slot_art art;
    };
    // Stock ids step by 3 for the portraits and by 1 for names and figures: slot 4 gives 0x22100 +
    // 12 = 0x2210C. Roster art has 8 ids per driver from 0x22400, so driver 20 starts at 0x22400 +
    // 160 = 0x224A0, with its name at + 3 and its figure at + 4.
    const row rows[] = {
        {0, 0, 1, {0x22100, 0x22200, 0x22300, 0}},
        {0, 4, 1, {0x2210C, 0x22204, 0x22304, 4}},
        {0, 8, 1, {0x22118, 0x22208, 0x22308, 8}},
        {1, 0, 1, {0x224A0, 0x224A3, 0x224A4, 0}},  // roster driver 20, its own art
        {1, 1, 0, {}},                              // driver 99 borrows slot 2's below
        {1, 4, 1, {0x2210C, 0x22204, 0x22304, 4}},  // the centre keeps the stock art
        {1, 8, 1, {0x224D8, 0x224DB, 0x224DC, 8}},  // roster driver 27
        {2, 0, 0, {}},                              // no third page
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "page " << r.page << " slot " << r.slot);
        orvane_character_slot_art art{};
        // The borrowed place is checked against slot 2's stock ids, 0x22100 + 6 for the portraits,
        // and the table's entry for it is not used.
        if (r.page == 1 && r.slot == 1) {
            ASSERT_EQ(orvane_character_menu_slot_art(pack, flow, 1, 1, &art), 1);
            EXPECT_EQ(art.animation_base, 0x22106u);
            EXPECT_EQ(art.name_id, 0x22202u);
            EXPECT_EQ(art.figure_id, 0x22302u);
            // The art slot stays 2 although the driver stands in slot 1, because the renderer
            // needs to know which slot's anchors the frames were made for.
            EXPECT_EQ(art.art_slot, 2u);
            continue;
        }
        ASSERT_EQ(orvane_character_menu_slot_art(pack, flow, r.page, r.slot, &art), r.found);
        if (!r.found) continue;
        EXPECT_EQ(art.animation_base, r.art.animation_base);
        EXPECT_EQ(art.name_id, r.art.name_id);
        EXPECT_EQ(art.figure_id, r.art.figure_id);
        EXPECT_EQ(art.art_slot, r.art.art_slot);
    }
    orvane_character_slot_art art{};
    ASSERT_EQ(orvane_character_menu_driver_art(pack, 20, &art), 1);
    EXPECT_EQ(art.animation_base, 0x224A0u);
    // This lookup takes a character id instead of a place and needs no flow: stock driver 3
    // resolves to slot 2.
    ASSERT_EQ(orvane_character_menu_driver_art(pack, 3, &art), 1);
    EXPECT_EQ(art.animation_base, 0x22106u);
    EXPECT_EQ(orvane_character_menu_driver_art(pack, 999, &art), 0);
    EXPECT_EQ(orvane_character_menu_name_id(pack, flow, 22), 0x224B3u);
    // Driver 5 uses slot 5 while driver 3 uses slot 2, so ids do not map to slots by one fixed
    // offset.
    EXPECT_EQ(orvane_character_menu_name_id(pack, flow, 5), 0x22205u);
    // Driver 99 is known only through the flow's slots, which lead to slot 2's name. Ids found
    // nowhere, such as 0 and 555, give 0.
    EXPECT_EQ(orvane_character_menu_name_id(pack, flow, 99), 0x22202u);
    EXPECT_EQ(orvane_character_menu_name_id(pack, flow, 0), 0u);
    EXPECT_EQ(orvane_character_menu_name_id(pack, flow, 555), 0u);
    EXPECT_EQ(orvane_menu_driver_name(20), nullptr);
}

// Images sit on both sides of each size limit. Kind 5 passes at 16 x 16 and fails at 17 wide; kind
// 6 passes at 40 x 16 and fails when either side grows by one. The 1 x 1 image passes, so these
// are upper limits and not exact sizes.
TEST(CharacterMenu, RosterImagesKeepTheirSizes) {
    menu_test::pack_builder b;
    b.image(0x22400 + 8 * 1 + 5, menu_test::solid_image(16, 16, 0xFF102030u));
    b.image(0x22400 + 8 * 2 + 5, menu_test::solid_image(17, 16, 0xFF102030u));
    b.image(0x22400 + 8 * 3 + 6, menu_test::solid_image(40, 16, 0xFF102030u));
    b.image(0x22400 + 8 * 4 + 6, menu_test::solid_image(41, 16, 0xFF102030u));
    b.image(0x22400 + 8 * 5 + 6, menu_test::solid_image(40, 17, 0xFF102030u));
    b.image(0x22400 + 8 * 255 + 6, menu_test::solid_image(1, 1, 0xFF102030u));
    const orvane_asset_pack* pack = b.open();
    struct row {
        uint32_t id, kind;
        int found;
    };
    // The last rows cover kinds the pack does not hold for driver 1, and the ids 0 and 256 just
    // outside the accepted range, whose upper end is 255.
    const row rows[] = {{1, 5, 1}, {2, 5, 0}, {3, 6, 1}, {4, 6, 0}, {5, 6, 0}, {255, 6, 1}, {1, 6, 0}, {1, 4, 0}, {0, 5, 0}, {256, 5, 0}};
    for (const row& r : rows) {
        orvane_native_image image{};
        EXPECT_EQ(orvane_character_roster_image(pack, r.id, r.kind, &image), r.found) << r.id << " kind " << r.kind;
    }
    // Driver 3 starts at 0x22400 + 8 * 3 = 0x22418.
    EXPECT_EQ(orvane_character_roster_art(3), 0x22418u);
}

TEST(CharacterMenu, CursorEntranceOffset) {
    auto l = menus_flow::load();
    ASSERT_TRUE(l);
    orvane_frontend_motion motion{};
    ASSERT_EQ(orvane_frontend_motion_load(l->pack(), &motion), 1);
    // menus.pack places position i at (8 + 6i, 16 + 4i): slot 1 runs from (20, 24) to (26, 28).
    struct row {
        uint32_t slot, step;
        int32_t dx, dy;
    };
    // The offset is measured from the final position, so slot 1 starts at (20 - 26, 24 - 28) =
    // (-6, -4), is one pixel short at step 15 and arrives at step 16. Slot 9 lies outside the grid
    // and gets no offset.
    const row rows[] = {{1, 0, -6, -4}, {8, 0, -6, -4}, {1, 15, -1, -1}, {1, 16, 0, 0}, {9, 0, 0, 0}};
    for (const row& r : rows) {
        // The 99s show that both outputs are written even when the result is zero.
        int32_t dx = 99, dy = 99;
        orvane_menu_character_anchor(&motion, r.slot, r.step, &dx, &dy);
        EXPECT_EQ(dx, r.dx) << r.slot << "," << r.step;
        EXPECT_EQ(dy, r.dy) << r.slot << "," << r.step;
    }
    // Without loaded motion data the cursor has no entrance and sits at its final place at once.
    const orvane_frontend_motion none{};
    int32_t dx = 99, dy = 99;
    orvane_menu_character_anchor(&none, 1, 0, &dx, &dy);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
}

// Collects the arguments of each hook call; preview_result decides what the preview hook answers.
struct hook_log {
    int preview_result = 0;
    std::vector<std::vector<int32_t>> previews, portraits;
};

int preview(void* context, const orvane_frontend_flow*, uint32_t id, int32_t x, int32_t y, int32_t size,
            orvane_software_frame*) {
    auto* log = static_cast<hook_log*>(context);
    log->previews.push_back({static_cast<int32_t>(id), x, y, size});
    // The answer tells the renderer whether the hook drew the figure; 0 makes it draw its own.
    return log->preview_result;
}

void portrait(void* context, uint32_t id, int32_t x, int32_t y, int32_t w, int32_t h, orvane_software_frame*) {
    static_cast<hook_log*>(context)->portraits.push_back({static_cast<int32_t>(id), x, y, w, h});
}

TEST(CharacterMenu, RenderPlacesArtAndRefusesBadCursors) {
    auto l = menus_flow::load();
    ASSERT_TRUE(l);
    const orvane_asset_pack* pack = l->pack();
    orvane_frontend_flow& flow = *l->flow;
    flow.page = ORVANE_PAGE_CHARACTER;
    flow.character_marks = 0;
    flow.page_ticks = 0;
    // Cells run from 0 to 8, so 9 is refused with 1; the page number past the last one is refused
    // the same way below.
    flow.character_cell = 9;
    frame_holder h(240, 160);
    EXPECT_EQ(orvane_character_menu_render(pack, &flow, nullptr, &h.frame), 1);
    flow.character_cell = 1;
    flow.character_page = 2;
    EXPECT_EQ(orvane_character_menu_render(pack, &flow, nullptr, &h.frame), 1);

    // Page 1 with only cell 0 filled: driver 20 in its own portraits, then driver 99 in slot 2's,
    // moved by the cursor frames' anchors from slot 2 (88, 24) to slot 0 (8, 24).
    for (uint32_t s = 10; s < 18; ++s) flow.config.slots[s] = {};
    flow.character_page = 1;
    flow.character_cell = 4;
    ASSERT_EQ(orvane_character_menu_render(pack, &flow, nullptr, &h.frame), 0);
    // The point (20, 36) is the centre of a 24 x 24 portrait placed at (8, 24).
    EXPECT_EQ(h.at(20, 36), animation_frame_colour(0x224A0, 0));
    flow.config.slots[9].character_id = 99;
    flow.config.slots[9].base_cell = 2;
    // This copy is allocated before counting begins, so the zero below concerns the render call
    // alone. It is compared with the flow afterwards to show that drawing changes no state.
    const auto before = std::make_unique<orvane_frontend_flow>(flow);
    allocation_count_begin();
    ASSERT_EQ(orvane_character_menu_render(pack, &flow, nullptr, &h.frame), 0);
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(std::memcmp(before.get(), &flow, sizeof flow), 0);
    EXPECT_EQ(h.at(20, 36), animation_frame_colour(0x22106, 0));
    // The full 576 pixels show that the moved portrait is drawn once, neither clipped nor covered.
    EXPECT_EQ(h.count(animation_frame_colour(0x22106, 0)), 24u * 24u);

    // Two driver pages: "2/2" ends at x 236; with one page there is no counter.
    const uint32_t font = menus_flow::colour_of(ORVANE_MENU_FONT_IMAGE);
    // A colour of 0 would mean that the font was not found, and the pixel checks below would prove
    // nothing.
    ASSERT_NE(font, 0u);
    // Three characters of 8 pixels fill x 212 to 235, and the rows run from 2 to 17. The checks
    // just outside fix the left and right edges.
    EXPECT_EQ(h.at(212, 2), font);
    EXPECT_EQ(h.at(235, 17), font);
    EXPECT_NE(h.at(211, 2), font);
    EXPECT_NE(h.at(236, 2), font);
    flow.config.slot_count = 9;
    // Nine slots make a single page, so the page has to return to 0 or the render would be
    // refused.
    flow.character_page = 0;
    ASSERT_EQ(orvane_character_menu_render(pack, &flow, nullptr, &h.frame), 0);
    EXPECT_NE(h.at(212, 2), font);
}

TEST(CharacterMenu, ShellDrawsItsOwnDrivers) {
    auto l = menus_flow::load(true);
    ASSERT_TRUE(l);
    const orvane_asset_pack* pack = l->pack();
    orvane_frontend_flow& flow = *l->flow;
    // Loading with true has to give a third page, since the drivers that the hooks are asked for
    // stand there.
    ASSERT_EQ(orvane_frontend_flow_driver_pages(&flow), 3u);
    flow.page = ORVANE_PAGE_CHARACTER;
    flow.character_page = 2;
    flow.character_cell = 1;
    flow.character_marks = 0;
    flow.page_ticks = 0;
    hook_log log;
    const orvane_character_menu_hooks hooks{preview, portrait, &log};
    const uint32_t figure = animation_frame_colour(0x22301, 0);  // driver 101 borrows slot 1's figure
    const uint32_t font = menus_flow::colour_of(ORVANE_MENU_FONT_IMAGE);
    for (int drawn : {0, 1}) {
        SCOPED_TRACE(drawn);
        log = {};
        log.preview_result = drawn;
        // A fresh frame for each pass keeps the figure drawn in the first pass out of the second
        // pass's count.
        frame_holder h(240, 160);
        ASSERT_EQ(orvane_character_menu_render(pack, &flow, &hooks, &h.frame), 0);
        // Portraits of the three drivers, inset by 2 from their 24 x 24 frames at the slot anchors.
        ASSERT_EQ(log.portraits.size(), 3u);
        // Slot 0's anchor (8, 24) plus the inset of 2 gives (10, 26), and 24 - 2 * 2 leaves a size
        // of 20. Slot 2 starts from (88, 24) in the same way.
        EXPECT_EQ(log.portraits[0], (std::vector<int32_t>{100, 10, 26, 20, 20}));
        EXPECT_EQ(log.portraits[2], (std::vector<int32_t>{102, 90, 26, 20, 20}));
        ASSERT_EQ(log.previews.size(), 1u);
        // The preview is asked for once, for driver 101 under the cursor in cell 1, while the
        // portraits are asked for all three drivers.
        EXPECT_EQ(log.previews[0], (std::vector<int32_t>{101, 72, 80, 72}));
        EXPECT_EQ(h.count(figure) > 0, drawn == 0) << "the hook's figure replaces the big figure";
        EXPECT_EQ(h.at(212, 2), font) << "3/3 ends at x 236";
        EXPECT_NE(h.at(211, 2), font);
    }
}

}  // namespace
