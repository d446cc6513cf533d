/*
 * Checks menu text, word wrap, panels, notices, the banner's slide and the chrome around the menu
 * pages, mostly by reading single pixels. The font cells, window tiles and chrome pictures are
 * filled with colours computed from their cell, tile or id, so one pixel identifies what was drawn
 * there. Two packs are built once and shared: a full one, and one with only the window frame for
 * the missing-picture paths. Most drawing checks use a new frame filled with a known colour, so
 * untouched pixels can be recognised.
 */
#include "frontend/menu_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "frontend/menu_test_pack.h"
#include "support/allocation_counter.h"

namespace {

using menu_test::frame_holder;
using menu_test::pack_builder;

// This is also the default fill of frame_holder, so in most tests a black pixel means that nothing
// was drawn there.
constexpr uint32_t black = 0xFF000000u;
constexpr uint32_t light = 0xFFF8F8F8u;   // every 5-bit channel 31
constexpr uint32_t dimmed = 0xFFBDBDBDu;  // 31 x 3 / 4 = 23, expanded to 189

// Font cell n is filled with the colour 0xFF000000 + n + 1, except the blank cell 0.
std::vector<uint8_t> font_image() {
    std::vector<uint32_t> pixels(96 * 8 * 16, 0);
    // Starting at x = 8 leaves cell 0, the space, at zero alpha. 'A' is cell 65 - 32 = 33, so it
    // gets the colour 0xFF000000 + 34.
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 8; x < 96 * 8; ++x) pixels[y * 96 * 8 + x] = 0xFF000000u + x / 8 + 1;
    return menu_test::direct_image(96 * 8, 16, pixels);
}

// Window tile (column c, row r) is filled with green 10 x (3r + c + 1).
uint32_t tile_colour(uint32_t c, uint32_t r) { return 0xFF000000u | ((10 * (3 * r + c + 1)) << 8); }
std::vector<uint8_t> window_image() {
    std::vector<uint32_t> pixels;
    // Dividing by 8 turns a pixel into its tile: x = 20, y = 10 lies in column 2, row 1, the right
    // edge, with green 10 x 6 = 60.
    for (uint32_t y = 0; y < 24; ++y)
        for (uint32_t x = 0; x < 24; ++x) pixels.push_back(tile_colour(x / 8, y / 8));
    return menu_test::direct_image(24, 24, pixels);
}

// Both packs are function-local statics, built on the first call and handed out by reference.
// Tests must only read them, because a change would carry over into later tests.
pack_builder& text_pack(bool with_font = true) {
    static pack_builder with = [] {
        pack_builder p;
        p.image(ORVANE_MENU_FONT_IMAGE, font_image());
        p.image(ORVANE_MENU_WINDOW_IMAGE, window_image());
        p.image(ORVANE_MENU_BACKGROUND_IMAGE, menu_test::solid_image(240, 160, light));
        // The chrome pictures are coloured by their full id, so 0x26050 shows as 0xFF026050. The
        // list has no 0x26003, which the missing-tab check in ChromeRender depends on.
        for (uint32_t id : {0x26000u, 0x26001u, 0x26010u, 0x26011u, 0x26015u, 0x26013u, 0x26012u, 0x26020u, 0x26030u,
                            0x26040u, 0x26050u, 0x26051u, 0x26060u, 0x26071u, 0x26061u, 0x26062u})
            p.image(id, menu_test::solid_image(4, 4, 0xFF000000u | id));
        p.open();
        return p;
    }();
    static pack_builder without = [] {
        pack_builder p;
        p.image(ORVANE_MENU_WINDOW_IMAGE, window_image());
        p.open();
        return p;
    }();
    return with_font ? with : without;
}

std::unique_ptr<orvane_frontend_flow> blank_flow() {
    auto flow = std::make_unique<orvane_frontend_flow>();
    flow->players = 1;
    return flow;
}

TEST(MenuText, FontCellsSwapAmpersandAndApostrophe) {
    const orvane_asset_pack* pack = &text_pack().pack;
    frame_holder h(240, 160, 2);
    EXPECT_EQ(orvane_menu_text(pack, &h.frame, 10, 20, "A&B'C"), 50);
    // By character code the ampersand would be cell 38 - 32 = 6 and the apostrophe cell 7. The
    // font holds them the other way round, and the expected colours are the cell numbers plus one.
    const uint32_t expected[5] = {34, 8, 35, 7, 36};  // cells 33, 7, 34, 6, 35
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(h.at(10 + 8 * i, 20), 0xFF000000u + expected[i]) << i;
        // Together with the line above this probes the top-left and bottom-right pixels of an 8 x
        // 16 cell, which pins both its position and its size.
        EXPECT_EQ(h.at(17 + 8 * i, 35), 0xFF000000u + expected[i]) << i;
    }
    EXPECT_EQ(h.at(50, 20), black);
    EXPECT_EQ(h.at(10, 36), black);

    frame_holder q(240, 160);
    // Three characters advance by 24 even though the space draws nothing. The byte above ASCII and
    // the control code both fall back to '?', cell 63 - 32 = 31, colour offset 32.
    EXPECT_EQ(orvane_menu_text(pack, &q.frame, 0, 0, "\xE9 \x1F"), 24);
    EXPECT_EQ(q.at(0, 0), 0xFF000000u + 32) << "0xE9 draws the question mark";
    EXPECT_EQ(q.at(8, 0), black) << "a space advances without drawing";
    EXPECT_EQ(q.at(16, 0), 0xFF000000u + 32);
    // Four letters take 32 pixels, so centring on 120 starts them at 104 and returns the end, 136.
    EXPECT_EQ(orvane_menu_text_centered(pack, &q.frame, 120, 100, "ABCD"), 136);
    EXPECT_EQ(q.at(104, 100), 0xFF000000u + 34);
}

// A missing font, a null frame and a null text all return the start x unchanged, so a caller
// chaining text by the returned x sees no advance.
TEST(MenuText, MissingFontReturnsTheStart) {
    frame_holder h(240, 160);
    const std::vector<uint32_t> before = h.pixels;
    EXPECT_EQ(orvane_menu_text(&text_pack(false).pack, &h.frame, 33, 4, "HELLO"), 33);
    EXPECT_EQ(orvane_menu_text(&text_pack().pack, nullptr, 33, 4, "HELLO"), 33);
    EXPECT_EQ(orvane_menu_text(&text_pack().pack, &h.frame, 33, 4, nullptr), 33);
    EXPECT_EQ(h.pixels, before);
}

TEST(MenuText, WordWrap) {
    struct wrap_case {
        const char* text;
        int columns, max_lines;
        std::vector<std::string> lines;
    };
    const std::string word25(25, 'W');
    // "THREE FOUR" fills its ten columns exactly and stays whole, while a word longer than the
    // line is cut at the width. Leading spaces are dropped. The space at which a line breaks is
    // dropped too, so "LEADING" keeps two of its three spaces. Zero columns, zero lines and empty
    // text give no lines.
    const wrap_case cases[] = {
        {"ONE TWO THREE FOUR", 10, 5, {"ONE TWO", "THREE FOUR"}},
        {word25.c_str(), 10, 5, {std::string(10, 'W'), std::string(10, 'W'), std::string(5, 'W')}},
        {"  LEADING   SPACES ", 10, 5, {"LEADING  ", "SPACES "}},
        {"ONE TWO THREE FOUR", 10, 1, {"ONE TWO"}},
        {"ABC", 0, 5, {}},
        {"", 10, 5, {}},
        {"ABC", 10, 0, {}},
    };
    for (const wrap_case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> lines;
        // The callback receives a pointer and a length, so the piece is copied with that length
        // instead of being read as a terminated string.
        const int n = orvane_menu_wrap(c.text, static_cast<size_t>(c.columns), c.max_lines,
                                       [&](const char* first, size_t length) { lines.emplace_back(first, length); });
        EXPECT_EQ(n, static_cast<int>(c.lines.size()));
        EXPECT_EQ(lines, c.lines);
        frame_holder h(240, 160);
        // The drawing function must report the same number of lines as the plain wrap, also for
        // the cases with none.
        EXPECT_EQ(orvane_menu_text_wrapped(&text_pack().pack, &h.frame, 0, 0, c.columns, 20, c.max_lines, c.text), n);
    }
    frame_holder h(240, 160);
    EXPECT_EQ(orvane_menu_text_wrapped(&text_pack().pack, &h.frame, 4, 10, 10, 20, 5, "ONE TWO THREE FOUR"), 2);
    EXPECT_EQ(h.at(4, 30), 0xFF000000u + ('T' - 32 + 1)) << "line 2 at y + line height";
}

TEST(MenuText, PanelsAndNotices) {
    const orvane_asset_pack* pack = &text_pack().pack;
    {
        SCOPED_TRACE("panel 23 wide");
        frame_holder h(240, 160, 1, 0xFF102030u);
        // Sizes count in whole 8-pixel tiles: 23 / 8 gives two columns and 24 / 8 three rows. Two
        // columns leave no middle, so the right edge follows the left one directly at x = 8.
        EXPECT_EQ(orvane_menu_panel(pack, &h.frame, 0, 0, 23, 24), 0);
        EXPECT_EQ(h.at(0, 0), tile_colour(0, 0));
        EXPECT_EQ(h.at(15, 0), tile_colour(2, 0)) << "two tiles wide";
        EXPECT_EQ(h.at(8, 8), tile_colour(2, 1)) << "the right edge column";
        EXPECT_EQ(h.at(15, 23), tile_colour(2, 2));
        EXPECT_EQ(h.at(16, 0), 0xFF102030u) << "darkened 16 pixels wide only";
        EXPECT_EQ(h.at(20, 10), 0xFF102030u);
    }
    {
        SCOPED_TRACE("the inside of a larger panel is the darkened background");
        frame_holder h(240, 160, 2, 0xFF102030u);
        EXPECT_EQ(orvane_menu_panel(pack, &h.frame, 16, 16, 40, 40), 0);
        EXPECT_EQ(h.at(30, 30), dimmed);
        EXPECT_EQ(h.at(16, 30), tile_colour(0, 1));
        EXPECT_EQ(h.at(30, 16), tile_colour(1, 0));
    }
    // The pairs are 15 x 40 and 40 x 15, so each call has one side too short for the two border
    // tiles, which need 16 pixels.
    for (int32_t w : {15, 40}) {
        SCOPED_TRACE(w);
        frame_holder h(240, 160);
        const std::vector<uint32_t> before = h.pixels;
        EXPECT_EQ(orvane_menu_panel(pack, &h.frame, 0, 0, w, 55 - w), 1);
        EXPECT_EQ(h.pixels, before);
    }
    {
        SCOPED_TRACE("missing background picture");
        frame_holder h(240, 160);
        const std::vector<uint32_t> before = h.pixels;
        // This pack does have the window frame, so the unchanged frame shows that no border is
        // drawn when the background is missing.
        EXPECT_EQ(orvane_menu_panel(&text_pack(false).pack, &h.frame, 0, 0, 32, 32), 2);
        EXPECT_EQ(h.pixels, before);
    }
    {
        SCOPED_TRACE("a 70-letter notice: three 26-letter lines, panel 64 high");
        frame_holder h(240, 160);
        EXPECT_EQ(orvane_menu_notice(pack, &h.frame, std::string(70, 'X').c_str()), 1);
        const uint32_t x_glyph = 0xFF000000u + ('X' - 32 + 1);
        for (int line = 0; line < 3; ++line) {
            const int letters = line < 2 ? 26 : 70 - 52;
            EXPECT_EQ(h.at(16, 32 + 16 * line), x_glyph);
            EXPECT_EQ(h.at(16 + 8 * (letters - 1), 32 + 16 * line), x_glyph);
            // The pixel just after the last letter: a full line ends at 16 + 26 x 8 = 224, where
            // the right border begins, while the 18 letters of the third line end at 160, inside
            // the panel.
            EXPECT_EQ(h.at(16 + 8 * letters, 32 + 16 * line), letters == 26 ? tile_colour(2, 1) : dimmed);
        }
        EXPECT_EQ(h.at(100, 80), tile_colour(1, 2)) << "bottom border at y 80..87";
        EXPECT_EQ(h.at(100, 87), tile_colour(1, 2));
        EXPECT_EQ(h.at(100, 88), black);
        EXPECT_EQ(h.at(231, 50), tile_colour(2, 1));
        EXPECT_EQ(h.at(232, 50), black);
    }
    {
        SCOPED_TRACE("a one-line notice is centred on x 120");
        frame_holder h(240, 160);
        EXPECT_EQ(orvane_menu_notice(pack, &h.frame, "ABCD"), 1);
        EXPECT_EQ(h.at(104, 32), 0xFF000000u + 34);
        EXPECT_EQ(h.at(100, 48), tile_colour(1, 2)) << "panel 32 high";
        EXPECT_EQ(h.at(100, 56), black);
    }
}

TEST(MenuText, Banner) {
    // Only the quarter-turn entry is set, so a banner position other than the resting one can come
    // only from a time that reads index 256.
    std::vector<int32_t> sine(1024, 0);
    sine[256] = 32768;
    EXPECT_EQ(orvane_menu_banner_x(0, sine.data()), 272);
    EXPECT_EQ(orvane_menu_banner_x(32, sine.data()), 32);
    EXPECT_EQ(orvane_menu_banner_x(5, nullptr), 32);
    // t = 1: index 256 - 32 / 35 = 256, b = 31^2 x 32768, c = 961 x 32, x = 32 + ceil(c x 240 / 32768).
    EXPECT_EQ(orvane_menu_banner_x(1, sine.data()), 32 + (961 * 32 * 240 + 32767) / 32768);
    EXPECT_EQ(orvane_menu_banner_x(2, sine.data()), 32) << "a zero sine value settles at 32";
}

TEST(MenuText, ChromeTabs) {
    auto flow = blank_flow();
    orvane_frontend_driver_slot slots[18] = {};
    // Slots 4 and 13 are the centre cells of the two nine-slot pages and stay empty. The other
    // drivers get 100 plus their slot, so character 103 sits in slot 3.
    for (uint32_t i = 0; i < 18; ++i) slots[i].character_id = i == 4 || i == 13 ? 0 : 100 + i;
    slots[10].base_cell = 6;
    slots[11].base_cell = 4;
    // The flow keeps a pointer to this local array, so the array has to stay alive for as long as
    // the tabs are computed from it.
    flow->config.slots = slots;
    flow->config.slot_count = 18;
    struct tab_case {
        const char* name;
        uint32_t page;
        uint8_t players, mode, class_menu, engine_class;
        uint32_t character;
        std::vector<uint32_t> ids;
    };
    // The player tab is 0x26000 plus players less one, and the class tab 0x26020 plus the class.
    // Driver tabs skip the centre cell: slot 3 gives 0x26043, but slot 8 gives 0x26047. A
    // second-page driver goes by its base cell, so 6 gives 0x26045, and base cell 4, the centre,
    // gives no tab.
    const tab_case cases[] = {
        {"title", 2, 1, 0, 0, 0, 0, {}},
        {"records", 10, 1, 0, 0, 0, 0, {}},
        {"pause", 8, 1, 0, 0, 0, 0, {}},
        {"mode page, class step closed", 3, 3, 0, 0, 0, 0, {0x26002}},
        {"players 0 shows as 1", 3, 0, 0, 0, 0, 0, {0x26000}},
        {"mode page with the class step", 3, 1, 2, 1, 0, 0, {0x26000, 0x26015}},
        {"Time Trial menu", 4, 1, 1, 0, 0, 0, {0x26000, 0x26011}},
        {"character page, Battle class 2", 5, 1, 3, 0, 2, 0, {0x26000, 0x26013, 0x26022}},
        {"character page, several players in mode 2", 5, 2, 2, 0, 1, 0, {0x26001, 0x26012, 0x26021}},
        {"course page, Time Trial, driver slot 3", 6, 1, 1, 0, 0, 103, {0x26000, 0x26011, 0x26030, 0x26043}},
        {"course page, driver slot 8", 6, 1, 0, 0, 0, 108, {0x26000, 0x26010, 0x26020, 0x26047}},
        {"course page, page-1 driver borrowing slot 6", 6, 1, 0, 0, 0, 110, {0x26000, 0x26010, 0x26020, 0x26045}},
        {"course page, driver on the centre slot", 6, 1, 0, 0, 0, 111, {0x26000, 0x26010, 0x26020}},
    };
    for (const tab_case& c : cases) {
        SCOPED_TRACE(c.name);
        // One flow serves all the cases, so each of the varied fields is written every time and no
        // value is left from the case before.
        flow->players = c.players;
        flow->mode = c.mode;
        flow->class_menu = c.class_menu;
        flow->engine_class = c.engine_class;
        flow->character_id = c.character;
        uint32_t ids[4] = {};
        // The list and the count come from separate calls that must agree. Four entries are enough
        // for the longest case, the course page with player, mode, class and driver tabs.
        const int n = tab_ids(flow.get(), c.page, ids);
        EXPECT_EQ(n, static_cast<int>(c.ids.size()));
        EXPECT_EQ(orvane_menu_chrome_tabs(flow.get(), c.page), n);
        EXPECT_EQ(std::vector<uint32_t>(ids, ids + n), c.ids);
    }
    EXPECT_EQ(orvane_menu_chrome_tabs(nullptr, 3), 0);
}

TEST(MenuText, ChromeRender) {
    const orvane_asset_pack* pack = &text_pack().pack;
    auto flow = blank_flow();
    for (uint32_t page : {1u, 2u, 7u, 8u, 9u, 10u}) {
        SCOPED_TRACE(page);
        frame_holder h(240, 160);
        const std::vector<uint32_t> before = h.pixels;
        EXPECT_EQ(orvane_menu_chrome_render(pack, flow.get(), page, &h.frame), 0);
        EXPECT_EQ(h.pixels, before) << "no tabs, no banner";
    }
    {
        SCOPED_TRACE("mode page without motion: tab at (12, 48), banner at (32, 144)");
        frame_holder h(240, 160);
        EXPECT_EQ(orvane_menu_chrome_render(pack, flow.get(), 3, &h.frame), 0);
        EXPECT_EQ(h.at(12, 48), 0xFF026000u);
        EXPECT_EQ(h.at(32, 144), 0xFF026050u);
        // Two 4 x 4 pictures, the tab and the banner, cover 32 pixels. The total shows that
        // nothing else was drawn.
        EXPECT_EQ(h.count(black), 240u * 160 - 32);
    }
    {
        SCOPED_TRACE("Time Trial single player: the hint at (28, 124) unless a transition runs");
        // The flow is shared by the blocks of this test, and mode 1 stays set for the ones that
        // follow.
        flow->mode = 1;
        frame_holder h(240, 160);
        EXPECT_EQ(orvane_menu_chrome_render(pack, flow.get(), 3, &h.frame), 0);
        EXPECT_EQ(h.at(28, 124), 0xFF026060u);
        flow->transition_timer = 3;
        frame_holder t(240, 160);
        EXPECT_EQ(orvane_menu_chrome_render(pack, flow.get(), 3, &t.frame), 0);
        EXPECT_EQ(t.at(28, 124), black);
        // The timer goes back to zero so that the next block doesn't render in the middle of a
        // transition.
        flow->transition_timer = 0;
    }
    {
        SCOPED_TRACE("Time Trial options open: dimmed, panel, cursor and two markers");
        flow->options_open = 1;
        // The value is read as one bit per row: 2 is binary 10, so row 0 is off and row 1 is on.
        // The markers below sit at x = 128 for off and x = 164 for on, with the rows 16 pixels
        // apart.
        flow->time_trial_options = 2;
        flow->option_cursor = 3;
        flow->frame = 0;  // bob position 0: x 58
        frame_holder h(240, 160, 1, light);
        EXPECT_EQ(orvane_menu_chrome_render(pack, flow.get(), 3, &h.frame), 0);
        EXPECT_EQ(h.at(100, 100), dimmed);
        EXPECT_EQ(h.at(0, 0), 0xFF026071u);
        EXPECT_EQ(h.at(58, 80 + 16 + 10), 0xFF026061u);
        EXPECT_EQ(h.at(128, 88), 0xFF026062u) << "row 0 off";
        EXPECT_EQ(h.at(164, 104), 0xFF026062u) << "row 1 on";
        // The "on" place of row 0 shows only the dimmed frame, so a row gets one marker and not
        // both.
        EXPECT_EQ(h.at(164, 88), dimmed);
        flow->options_open = 0;
    }
    {
        SCOPED_TRACE("a missing tab picture ends the chrome with 2");
        flow->page = 3;
        // Four players ask for the tab 0x26003, which the pack lacks. The frame must stay as it
        // was, so neither the remaining tabs nor the banner may appear.
        flow->players = 4;
        frame_holder h(240, 160);
        const std::vector<uint32_t> before = h.pixels;
        EXPECT_EQ(orvane_menu_chrome_render(pack, flow.get(), 3, &h.frame), 2);
        EXPECT_EQ(h.pixels, before);
    }
    frame_holder h(240, 160);
    EXPECT_EQ(orvane_menu_chrome_render(nullptr, flow.get(), 3, &h.frame), 1);
    EXPECT_EQ(orvane_menu_chrome_render(pack, nullptr, 3, &h.frame), 1);
}

TEST(MenuText, NoDrawAllocates) {
    // Fetching the pack before counting starts matters when this test runs alone, because the
    // first call builds both packs and allocates.
    const orvane_asset_pack* pack = &text_pack().pack;
    auto flow = blank_flow();
    frame_holder h(240, 160, 2);
    allocation_count_begin();
    orvane_menu_text(pack, &h.frame, 0, 0, "HELLO & 'WORLD'");
    // At 51 characters the notice is longer than one 26-letter line, so the wrapping path is
    // counted as well.
    orvane_menu_notice(pack, &h.frame, "A NOTICE THAT WRAPS OVER MORE THAN ONE LINE OF TEXT");
    orvane_menu_chrome_render(pack, flow.get(), 3, &h.frame);
    orvane_menu_dim(&h.frame);
    EXPECT_EQ(allocation_count_end(), 0u);
}

}  // namespace
