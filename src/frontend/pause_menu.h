// The pause menu model shared by the flow's pause page and every race host: an opening animation,
// a cursor over two to five items with wrap-around, menu sound requests and the graphics sub-page.
#pragma once

#include <cstdint>

#include "frontend/graphics_page.h"

// Items in the ids the flow and the hosts act on.
enum : uint8_t {
    ORVANE_PAUSE_CONTINUE = 1,
    ORVANE_PAUSE_RETRY = 2,
    ORVANE_PAUSE_COURSE_SELECT = 3,
    ORVANE_PAUSE_CHARACTER_SELECT = 4,
    ORVANE_PAUSE_QUIT = 5,
    ORVANE_PAUSE_GP_EXTRA = 6,
};

constexpr uint16_t ORVANE_PAUSE_SOUND_MOVE = 370;
constexpr uint16_t ORVANE_PAUSE_SOUND_CONFIRM = 143;
constexpr uint8_t ORVANE_PAUSE_OPENING_TICKS = 12;

struct orvane_pause_menu {
    uint16_t last_buttons;  // low 8 bits of the previous tick's buttons
    uint8_t cursor;
    uint8_t opening_timer;   // 0..12; input is ignored until 12
    uint16_t sound_request;  // 0, 370 cursor move or 143 confirm/open
    uint8_t item_count;      // 2, 3 or 5
    uint8_t items[5];
    uint16_t tick_counter;  // ticks after the opening, wrapping; indexes the palette cycle
    orvane_graphics_page graphics;
};

void orvane_pause_menu_init(orvane_pause_menu* menu, uint16_t held_buttons);
void orvane_pause_menu_init_gp(orvane_pause_menu* menu, uint16_t held_buttons, int extra);
// 0, or the chosen item id.
uint8_t orvane_pause_menu_tick(orvane_pause_menu* menu, uint16_t buttons);
// The player's Back on an open menu (Escape, the system back key): closes the graphics sub-page
// when it is open and returns 1; returns 0 on the items, where the caller's back request then
// chooses Continue once the menu has opened (the footer shows Back as Resume).
int orvane_pause_menu_back(orvane_pause_menu* menu);
// 1 when the open sub-page consumed the input (or SELECT opened it), else 0.
int orvane_pause_graphics_tick(orvane_graphics_page* page, uint16_t pressed, int enabled, uint16_t* sound);
// Packed opening state: bits 24..31 step, bit 16 opened, bits 8..11 half-height and 0..7
// half-width in 8-pixel units.
uint32_t orvane_pause_menu_opening(const orvane_pause_menu* menu);
