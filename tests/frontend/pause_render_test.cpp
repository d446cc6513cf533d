/*
 * Renders the pause menu into small software frames and checks chosen pixels, whole-frame counts
 * and return codes. A shared pack supplies windows, labels and cursor in distinct flat colours, so
 * a pixel's colour tells which picture was drawn there. The return value sorts the outcomes: 0 for
 * a finished draw, 1 for a refusal that leaves the frame alone, 2 for a missing picture found
 * midway. Further tests cover the graphics page that replaces the items, optional picture files
 * and allocation.
 */
#include "frontend/pause_render.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "frontend/menu_test_pack.h"
#include "frontend/menu_text.h"
#include "frontend/option_rows.h"
#include "support/allocation_counter.h"

namespace {

using menu_test::frame_holder;
using menu_test::pack_builder;

constexpr uint32_t grey = 0xFF808080u;
constexpr uint32_t grey_less_4 = 0xFF636363u;                                          // 5-bit 16 - 4 = 12, expanded to 99
constexpr uint32_t quarter[4] = {0xFFC00000u, 0xFF00C000u, 0xFF0000C0u, 0xFFC0C000u};  // TL, TR, BL, BR

// An 80-wide window picture 2h high whose quarters have the colours above, framed by a white
// line so that the picture looks like a window.
std::vector<uint8_t> window_picture(uint16_t height) {
    std::vector<uint32_t> pixels;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < 80; ++x) {
            const bool edge = x < 2 || x >= 78 || y < 2 || y + 2 >= height;
            // The index is 2 for the lower half plus 1 for the right half: in a 96-high picture,
            // (50, 60) gives 3, the bottom-right colour.
            pixels.push_back(edge ? 0xFFFFFFFFu : quarter[(y >= height / 2u) * 2u + (x >= 40u)]);
        }
    return menu_test::direct_image(80, height, pixels);
}

// Labels: a 48 x 8 bar in colour 0xFF1000xx (xx = id) or, highlighted, an indexed bar of index
// 3 (own colour white) with a transparent border column.
pack_builder& pause_pack() {
    // Built on the first call and then shared, so a test that needs a different set of images
    // makes its own builder, as the missing-label case does.
    static pack_builder b = [] {
        pack_builder p;
        p.image(ORVANE_PAUSE_WINDOW_FIVE, window_picture(96));
        p.image(ORVANE_PAUSE_WINDOW_THREE, window_picture(64));
        p.image(ORVANE_PAUSE_WINDOW_TWO, window_picture(48));
        for (uint32_t id = 1; id <= 6; ++id) {
            // Multiplying by 30 keeps the labels apart in the low byte: id 1 gives 0x1E and id 5
            // gives 150, which is 0x96.
            p.image(ORVANE_PAUSE_LABEL + id, menu_test::solid_image(48, 8, 0xFF100000u | (id * 30)));
            std::vector<uint8_t> indices(48 * 8, 3);
            // Index 255 in column 0 is the transparent border; the rest keeps index 3, the entry
            // the palette test blends.
            for (int y = 0; y < 8; ++y) indices[static_cast<size_t>(y) * 48] = 255;
            p.image(ORVANE_PAUSE_LABEL_HIGHLIGHT + id, menu_test::indexed_image(48, 8, indices, {0, 0, 0, 0x7FFF}));
        }
        p.image(ORVANE_PAUSE_CURSOR, menu_test::solid_image(6, 6, 0xFFFFFF00u));
        // The classic graphics page: font, window frame, background and its row images.
        menu_test::plant_classic_graphics_page(p);
        p.open();
        return p;
    }();
    return b;
}

orvane_pause_menu five_items(uint8_t opening_timer, uint8_t cursor = 0) {
    orvane_pause_menu menu{};
    orvane_pause_menu_init(&menu, 0);
    menu.opening_timer = opening_timer;
    menu.cursor = cursor;
    return menu;
}

TEST(PauseRender, RefusalsLeaveTheFrameUnchanged) {
    const orvane_asset_pack* pack = &pause_pack().pack;
    struct refusal {
        const char* name;
        void (*change)(orvane_pause_menu&);
    };
    // Window pictures exist for two, three and five items, so counts of 1 and 4 are refused. Item
    // ids run from 1 to 6, and the cursor must stay below the count.
    const refusal cases[] = {
        {"four items", [](orvane_pause_menu& m) { m.item_count = 4; }},
        {"one item", [](orvane_pause_menu& m) { m.item_count = 1; }},
        {"cursor at the count", [](orvane_pause_menu& m) { m.cursor = 5; }},
        {"item id 0", [](orvane_pause_menu& m) { m.items[2] = 0; }},
        {"item id 7", [](orvane_pause_menu& m) { m.items[4] = 7; }},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        orvane_pause_menu menu = five_items(12);
        c.change(menu);
        frame_holder h(240, 160, 1, grey);
        // The copy catches a render that darkens the frame first and checks the menu afterwards.
        const std::vector<uint32_t> before = h.pixels;
        EXPECT_EQ(orvane_pause_menu_render_menu(pack, &menu, &h.frame), 1);
        EXPECT_EQ(h.pixels, before);
    }
    frame_holder h(240, 160, 1, grey);
    const std::vector<uint32_t> before = h.pixels;
    EXPECT_EQ(orvane_pause_menu_render(pack, 5, 12, &h.frame), 1);
    orvane_pause_menu menu = five_items(12);
    EXPECT_EQ(orvane_pause_menu_render_menu(nullptr, &menu, &h.frame), 1);
    EXPECT_EQ(orvane_pause_menu_render_menu(pack, nullptr, &h.frame), 1);
    EXPECT_EQ(h.pixels, before);
}

TEST(PauseRender, OpeningWindowAtTimerEight) {
    const orvane_asset_pack* pack = &pause_pack().pack;
    for (uint8_t scale : {1, 3}) {
        SCOPED_TRACE(scale);
        orvane_pause_menu menu = five_items(8);
        frame_holder h(240, 160, scale, grey);
        EXPECT_EQ(orvane_pause_menu_render_menu(pack, &menu, &h.frame), 0);
        // Half-width 16, half-height 24 around (120, 80): x 104..135, y 56..103.
        EXPECT_EQ(h.at(104, 56), 0xFFFFFFFFu) << "the window's top-left corner";
        // The small window still shows all four quarters and its white frame, which a crop from
        // the picture's middle would lose.
        EXPECT_EQ(h.at(110, 60), quarter[0]);
        EXPECT_EQ(h.at(130, 60), quarter[1]);
        EXPECT_EQ(h.at(110, 100), quarter[2]);
        EXPECT_EQ(h.at(135, 103), 0xFFFFFFFFu) << "the bottom-right corner";
        EXPECT_EQ(h.at(103, 60), grey_less_4);
        EXPECT_EQ(h.at(136, 60), grey_less_4);
        EXPECT_EQ(h.at(110, 55), grey_less_4);
        EXPECT_EQ(h.at(110, 104), grey_less_4);
        // At scale 1 the window covers 32 * 48 = 1536 of 38400 pixels, so exactly 36864 must be
        // darkened; at scale 3 both figures grow ninefold.
        EXPECT_EQ(h.count(grey_less_4), h.pixels.size() - 32u * 48 * scale * scale) << "4 steps darker elsewhere";
    }
    // Timer 3 is below 5, so the opening step is 0: the draw succeeds but neither darkens nor
    // shows a window.
    orvane_pause_menu closed = five_items(3);
    frame_holder h(240, 160, 1, grey);
    EXPECT_EQ(orvane_pause_menu_render_menu(pack, &closed, &h.frame), 0);
    EXPECT_EQ(h.count(grey), h.pixels.size()) << "before the darkening starts nothing changes";
}

TEST(PauseRender, OpenMenuItemsCursorAndPaletteCycle) {
    const orvane_asset_pack* pack = &pause_pack().pack;
    {
        SCOPED_TRACE("five items, cursor 2, on a 400-wide frame: everything darkened, window centred");
        orvane_pause_menu menu = five_items(12, 2);
        frame_holder h(400, 160, 1, grey);
        EXPECT_EQ(orvane_pause_menu_render_menu(pack, &menu, &h.frame), 0);
        // The 240-wide layout is centred: (400 - 240) / 2 = 80. Items are 16 pixels apart from y
        // 40, so item 2 is at 72 and item 4 at 104.
        const size_t ox = 80;
        EXPECT_EQ(h.at(0, 0), 0xFF424242u) << "8 steps darker: 16 - 8 = 8";
        EXPECT_EQ(h.at(399, 159), 0xFF424242u);
        EXPECT_EQ(h.at(ox + 80, 32), 0xFFFFFFFFu) << "the window at (80, 32)";
        EXPECT_EQ(h.at(ox + 159, 127), 0xFFFFFFFFu);
        EXPECT_EQ(h.at(ox + 96, 40), 0xFF10001Eu) << "item 0 at (96, 40)";
        EXPECT_EQ(h.at(ox + 96, 104), 0xFF100096u) << "item 4 (id 5) at y 104";
        EXPECT_EQ(h.at(ox + 97, 72), 0xFFFFFFFFu) << "the highlighted label of item 2";
        EXPECT_EQ(h.at(ox + 96, 72), quarter[0]) << "its transparent column shows the window";
        EXPECT_EQ(h.at(ox + 88, 72), 0xFFFFFF00u) << "the cursor at (88, 72)";
    }
    {
        SCOPED_TRACE("palette cycle: index 3 of the highlighted label takes the blended colour");
        uint16_t first[16] = {}, second[16] = {}, weights[64] = {};
        first[3] = 0;
        second[3] = 31 | (10 << 5);
        // Weight 16384 is half of 32768: red 31 becomes 15 and green 10 becomes 5, rounded down.
        // Tick 64 + 5 has to use weights[5], so the 64 weights repeat.
        weights[5] = 16384;
        orvane_menu_palette_source source{first, second, weights};
        uint16_t colours[16];
        ASSERT_EQ(orvane_menu_palette_colors(&source, 64 + 5, colours), 1);
        EXPECT_EQ(colours[3], 15 | (5 << 5));
        orvane_pause_menu menu = five_items(12, 0);
        menu.tick_counter = 5;
        frame_holder h(240, 160, 1, grey);
        EXPECT_EQ(orvane_pause_menu_render_menu_palette(pack, &menu, &source, &h.frame), 0);
        // Five-bit values are widened by repeating their top bits: 15 becomes 120 + 3 = 0x7B and 5
        // becomes 40 + 1 = 0x29.
        EXPECT_EQ(h.at(97, 40), 0xFF7B2900u) << "red 15 and green 5, expanded";
        orvane_menu_palette_source broken{first, nullptr, weights};
        EXPECT_EQ(orvane_menu_palette_colors(&broken, 0, colours), 0);
        frame_holder plain(240, 160, 1, grey);
        EXPECT_EQ(orvane_pause_menu_render_menu_palette(pack, &menu, &broken, &plain.frame), 0);
        EXPECT_EQ(plain.at(97, 40), 0xFFFFFFFFu) << "an incomplete source draws the own colours";
    }
    {
        SCOPED_TRACE("a missing label ends the render with 2");
        pack_builder p;
        p.image(ORVANE_PAUSE_WINDOW_TWO, window_picture(48));
        orvane_pause_menu menu{};
        orvane_pause_menu_init_gp(&menu, 0, 0);
        menu.opening_timer = 12;
        frame_holder h(240, 160, 1, grey);
        // Unlike a refusal, this stops after drawing has begun, so the window is already in the
        // frame when 2 comes back.
        EXPECT_EQ(orvane_pause_menu_render_menu(p.open(), &menu, &h.frame), 2);
        EXPECT_EQ(h.at(80, 40), 0xFFFFFFFFu) << "two items: the window at (80, 40)";
    }
}

TEST(PauseRender, GraphicsPageReplacesTheItems) {
    const orvane_asset_pack* pack = &pause_pack().pack;
    struct page_case {
        uint8_t cursor;
        bool above, below;
        int cursor_slot;
    };
    // Six of the eleven rows fit. Cursor 6 scrolls the first row to 1 and sits in slot 5; cursor
    // 10 makes it 5, and 5 + 6 = 11 leaves nothing below. Cursor 200 is out of range and is drawn
    // as row 0.
    for (const page_case& c : {page_case{10, true, false, 5}, {5, false, true, 5}, {0, false, true, 0}, {6, true, true, 5}, {200, false, true, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.cursor));
        orvane_pause_menu menu = five_items(12, 1);
        menu.graphics.open = 1;
        menu.graphics.cursor = c.cursor;
        for (uint32_t r = 0; r < ORVANE_GRAPHICS_PAGE_ROW_COUNT; ++r) std::snprintf(menu.graphics.values[r], 20, "ON");
        frame_holder h(240, 160, 1, grey);
        EXPECT_EQ(orvane_pause_menu_render_menu(pack, &menu, &h.frame), 0);
        EXPECT_EQ(h.at(204, 22) == 0xFFFF00FFu, c.above);
        EXPECT_EQ(h.at(220, 22) == 0xFF00FFFFu, c.below);
        EXPECT_EQ(h.at(14, 34 + 14 * c.cursor_slot), 0xFFFFFF00u);
        // The pause cursor is a 6 x 6 block of the same yellow and would add 36 pixels.
        EXPECT_EQ(h.count(0xFFFFFF00u), 16u) << "one row cursor, no pause cursor";
        EXPECT_EQ(h.at(17, 11), 0xFFFFFFFFu) << "GRAPHICS at (16, 8)";
        EXPECT_EQ(h.at(226 - 16 + 1, 26 + 3), 0xFFFFFFFFu) << "value right-aligned at 226";
        EXPECT_EQ(h.at(13, 117), 0xFFFFFFFFu) << "the key hint at (12, 114)";
        EXPECT_EQ(h.at(100, 140), 0xFF2139BDu) << "darkened panel background";
        // The pause cursor is on item 1, so item 0 would appear in its plain colour 0xFF10001E if
        // the items were still drawn.
        EXPECT_EQ(h.count(0xFF10001Eu), 0u) << "no pause items";
    }
    EXPECT_STREQ(orvane_graphics_label(10), "HD-2D Graphics");
    EXPECT_STREQ(orvane_graphics_label(11), "");
}

TEST(PauseRender, PictureForInspection) {
    const char* dir = std::getenv("TOVA_TEST_PICTURES");
    if (!dir) GTEST_SKIP() << "set TOVA_TEST_PICTURES to write the pictures";
    const orvane_asset_pack* pack = &pause_pack().pack;
    frame_holder h(240, 160, 2);
    // One row is 480 pixels at scale 2, so halving i % 480 gives the unscaled x and the background
    // varies by column only.
    for (size_t i = 0; i < h.pixels.size(); ++i) h.pixels[i] = 0xFF000000u | static_cast<uint32_t>((i % 480) / 2 * 0x010101u / 2);
    EXPECT_EQ(orvane_pause_menu_render(pack, 1, 12, &h.frame), 0);
    EXPECT_EQ(orvane_software_frame_write_ppm(&h.frame, (std::string(dir) + "/pause-240.ppm").c_str()), 1);
    orvane_pause_menu menu = five_items(12, 1);
    menu.graphics.open = 1;
    menu.graphics.cursor = 7;
    for (uint32_t r = 0; r < ORVANE_GRAPHICS_PAGE_ROW_COUNT; ++r) std::snprintf(menu.graphics.values[r], 20, "ON");
    frame_holder g(240, 160, 2);
    EXPECT_EQ(orvane_pause_menu_render_menu(pack, &menu, &g.frame), 0);
    EXPECT_EQ(orvane_software_frame_write_ppm(&g.frame, (std::string(dir) + "/pause-graphics-240.ppm").c_str()), 1);
}

TEST(PauseRender, NoDrawAllocates) {
    const orvane_asset_pack* pack = &pause_pack().pack;
    orvane_pause_menu menu = five_items(12, 3);
    frame_holder h(400, 160, 2, grey);
    // Pack, menu and frame are created before counting starts, since their own vectors would be
    // counted otherwise. Keep test assertions out of this stretch too, as they may allocate.
    allocation_count_begin();
    orvane_pause_menu_render_menu(pack, &menu, &h.frame);
    menu.graphics.open = 1;
    orvane_pause_menu_render_menu(pack, &menu, &h.frame);
    EXPECT_EQ(allocation_count_end(), 0u);
}

}  // namespace
