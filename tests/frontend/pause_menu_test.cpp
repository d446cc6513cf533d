/*
 * Drives the pause menu tick by tick with button masks and checks its state, the item id it
 * returns and the sound it requests. Initialising fills the item list and starts a 12-tick opening
 * that ignores input; afterwards a tick can move the cursor, confirm an item or open the graphics
 * page. While open, that page takes the input, and its edits wait in pending_step to be applied
 * elsewhere.
 */
#include "frontend/pause_menu.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "platform/menu_input.h"

namespace {

constexpr uint16_t A = ORVANE_BUTTON_A, B = ORVANE_BUTTON_B, SELECT = ORVANE_BUTTON_SELECT,
                   START = ORVANE_BUTTON_START, RIGHT = ORVANE_BUTTON_RIGHT, LEFT = ORVANE_BUTTON_LEFT,
                   UP = ORVANE_BUTTON_UP, DOWN = ORVANE_BUTTON_DOWN;

// A menu past its 12 opening ticks with nothing held.
orvane_pause_menu opened_menu() {
    orvane_pause_menu m;
    orvane_pause_menu_init(&m, 0);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(orvane_pause_menu_tick(&m, 0), 0);
    return m;
}

// The offsets assume 8-byte pointers: notice is aligned to 8, which leaves a gap after
// pending_step, and values follow at 16.
TEST(PauseMenu, GraphicsPageRecordLayout) {
    EXPECT_EQ(sizeof(orvane_graphics_page), 240u);
    EXPECT_EQ(offsetof(orvane_graphics_page, open), 0u);
    EXPECT_EQ(offsetof(orvane_graphics_page, cursor), 1u);
    EXPECT_EQ(offsetof(orvane_graphics_page, pending_step), 2u);
    EXPECT_EQ(offsetof(orvane_graphics_page, notice), 8u);
    EXPECT_EQ(offsetof(orvane_graphics_page, values), 16u);
}

TEST(PauseMenu, InitialisersSetTheItemSets) {
    orvane_pause_menu m;
    orvane_pause_menu_init(&m, 0x3FF);
    EXPECT_EQ(m.last_buttons, 0x3FF);
    EXPECT_EQ(m.item_count, 5);
    const uint8_t standard[] = {1, 2, 3, 4, 5};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(m.items[i], standard[i]);
    orvane_pause_menu_init_gp(&m, 0, 0);
    EXPECT_EQ(m.item_count, 2);
    EXPECT_EQ(m.items[0], 1);
    EXPECT_EQ(m.items[1], 5);
    // The last argument inserts item 6 before item 5, so the list becomes 1, 6, 5 and item 5 stays
    // last.
    orvane_pause_menu_init_gp(&m, 0, 1);
    EXPECT_EQ(m.item_count, 3);
    EXPECT_EQ(m.items[1], 6);
    EXPECT_EQ(m.items[2], 5);
    orvane_pause_menu_init(nullptr, 0);
    EXPECT_EQ(orvane_pause_menu_tick(nullptr, A), 0);
    EXPECT_EQ(orvane_pause_menu_opening(nullptr), 0u);
}

TEST(PauseMenu, NoInputActsDuringTheOpening) {
    orvane_pause_menu m;
    orvane_pause_menu_init(&m, 0);
    for (int i = 0; i < 12; ++i) {
        // Buttons are released on every second tick, so each press is a fresh one and only the
        // opening can be why it is ignored.
        EXPECT_EQ(orvane_pause_menu_tick(&m, i % 2 ? 0 : (A | DOWN | SELECT)), 0);
        EXPECT_EQ(m.tick_counter, 0);
        EXPECT_EQ(m.cursor, 0);
        EXPECT_EQ(m.graphics.open, 0);
    }
    EXPECT_EQ(m.opening_timer, 12);
    orvane_pause_menu_tick(&m, 0);
    EXPECT_EQ(m.tick_counter, 1);
}

TEST(PauseMenu, HeldButtonConfirmsOnlyAfterRelease) {
    orvane_pause_menu m;
    // Init records A as already held, so it confirms only after a tick without it. The final 1 is
    // the id of the first item.
    orvane_pause_menu_init(&m, A);
    for (int i = 0; i < 12; ++i) orvane_pause_menu_tick(&m, A);
    EXPECT_EQ(orvane_pause_menu_tick(&m, A), 0);
    EXPECT_EQ(orvane_pause_menu_tick(&m, 0), 0);
    EXPECT_EQ(orvane_pause_menu_tick(&m, A), 1);
}

TEST(PauseMenu, CursorWrapsAndConfirms) {
    orvane_pause_menu m = opened_menu();
    EXPECT_EQ(orvane_pause_menu_tick(&m, UP), 0);
    EXPECT_EQ(m.cursor, 4);
    EXPECT_EQ(m.sound_request, 370);
    orvane_pause_menu_tick(&m, 0);
    EXPECT_EQ(m.sound_request, 0);
    orvane_pause_menu_tick(&m, DOWN);
    EXPECT_EQ(m.cursor, 0);
    orvane_pause_menu_tick(&m, 0);
    // The move sound is still requested although the cursor ends where it was.
    orvane_pause_menu_tick(&m, UP | DOWN);
    EXPECT_EQ(m.cursor, 0) << "UP and DOWN together cancel out";
    EXPECT_EQ(m.sound_request, 370);

    orvane_pause_menu_tick(&m, 0);
    EXPECT_EQ(orvane_pause_menu_tick(&m, A), 1);
    EXPECT_EQ(m.sound_request, 0) << "continue has no confirm sound";

    m = opened_menu();
    orvane_pause_menu_tick(&m, DOWN);
    // The empty tick releases DOWN so that the next one is a new press. The cursor then reaches 2,
    // and items[2] holds the returned id 3.
    orvane_pause_menu_tick(&m, 0);
    // The move and the confirm in one tick choose the item under the moved cursor.
    EXPECT_EQ(orvane_pause_menu_tick(&m, DOWN | START), 3);
    EXPECT_EQ(m.sound_request, 143);
}

TEST(PauseMenu, GraphicsSubPage) {
    orvane_pause_menu m = opened_menu();
    m.graphics.notice = "SAVED";
    EXPECT_EQ(orvane_pause_menu_tick(&m, SELECT), 0);
    EXPECT_EQ(m.graphics.open, 1);
    EXPECT_EQ(m.graphics.notice, nullptr);
    EXPECT_EQ(m.sound_request, 143);
    struct step {
        uint16_t buttons;
        uint8_t row;
        int8_t edit;
        uint16_t sound;
    };
    // The -1 survives the release because nothing here calls orvane_graphics_pause_update, which
    // clears a pending step; RIGHT then overwrites it with 1.
    const step steps[] = {
        {UP, 10, 0, 370},
        {0, 10, 0, 0},
        {DOWN, 0, 0, 370},
        {0, 0, 0, 0},
        {LEFT, 0, -1, 0},
        {0, 0, -1, 0},
        {RIGHT, 0, 1, 0},
        {0, 0, 1, 0},
        {A, 0, 1, 0},
    };
    for (const step& s : steps) {
        // Refilled before each tick to show that a cursor move clears it while LEFT, RIGHT and A
        // leave it.
        m.graphics.notice = "SAVED";
        EXPECT_EQ(orvane_pause_menu_tick(&m, s.buttons), 0);
        EXPECT_EQ(m.graphics.cursor, s.row) << s.buttons;
        EXPECT_EQ(m.graphics.pending_step, s.edit) << s.buttons;
        EXPECT_EQ(m.sound_request, s.sound) << s.buttons;
        EXPECT_EQ(m.graphics.notice == nullptr, s.sound == 370) << s.buttons;
    }
    EXPECT_EQ(m.cursor, 0) << "the pause cursor stays while the page is open";
    orvane_pause_menu_tick(&m, 0);
    orvane_pause_menu_tick(&m, B);
    EXPECT_EQ(m.graphics.open, 0);
    EXPECT_EQ(m.sound_request, 0);
}

TEST(PauseMenu, GraphicsTickAlone) {
    orvane_graphics_page page{};
    uint16_t sound = 1;
    EXPECT_EQ(orvane_pause_graphics_tick(&page, SELECT, 0, &sound), 0) << "disabled";
    EXPECT_EQ(page.open, 0);
    EXPECT_EQ(orvane_pause_graphics_tick(&page, A, 1, &sound), 0);
    EXPECT_EQ(orvane_pause_graphics_tick(&page, SELECT, 1, &sound), 1);
    EXPECT_EQ(page.open, 1);
    EXPECT_EQ(sound, 143);
    EXPECT_EQ(orvane_pause_graphics_tick(&page, UP, 1, &sound), 1);
    EXPECT_EQ(page.cursor, 10);
    EXPECT_EQ(sound, 370);
    EXPECT_EQ(orvane_pause_graphics_tick(&page, 0, 1, &sound), 1) << "open, it consumes everything";
    // START closes the page but the tick still reports 1, so the caller can keep the same press
    // from also confirming an item.
    EXPECT_EQ(orvane_pause_graphics_tick(&page, START, 1, &sound), 1);
    EXPECT_EQ(page.open, 0);
}

TEST(PauseMenu, OpeningState) {
    // From the top byte down, packed holds the step, a 1 once the step is 8, then half-height and
    // half-width in units of 8 pixels. H is 192, 128 or 96 for five, three or two items. Five
    // items at timer 8 give step 4, 192 * 4 / 256 = 3 and 5 * 4 / 8 = 2 rounded down, hence
    // 0x04000302.
    struct opening_case {
        uint8_t items;
        uint8_t timer;
        uint32_t packed;
    };
    // Step c: 0 below 5, then min(timer - 4, 8); half-height H * c / 256, half-width 5 * c / 8.
    const opening_case cases[] = {
        {5, 0, 0x00000000},
        {5, 4, 0x00000000},
        {5, 5, 0x01000000},
        {5, 8, 0x04000302},
        {5, 11, 0x07000504},
        {5, 12, 0x08010605},
        {3, 12, 0x08010405},
        {2, 12, 0x08010305},
        {2, 9, 0x05000103},
    };
    for (const opening_case& c : cases) {
        orvane_pause_menu m{};
        m.item_count = c.items;
        m.opening_timer = c.timer;
        EXPECT_EQ(orvane_pause_menu_opening(&m), c.packed) << int(c.items) << " " << int(c.timer);
    }
}

}  // namespace
