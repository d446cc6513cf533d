// The state of the pause menu's graphics options sub-page. The pause menu moves its cursor and
// stores edit requests; the modern menus apply the edits, fill the value texts and draw it.
#pragma once

#include <cstdint>

constexpr uint8_t ORVANE_GRAPHICS_PAGE_ROW_COUNT = 11;
constexpr uint32_t ORVANE_GRAPHICS_PAGE_VALUE_SIZE = 20;

struct orvane_graphics_page {
    uint8_t open;         // non-zero while the sub-page is shown instead of the pause items
    uint8_t cursor;       // selected row, 0..10
    int8_t pending_step;  // -1 decrease, +1 increase, 0 none
    const char* notice;   // the last edit's message from the host; cleared on open and on every row move
    char values[ORVANE_GRAPHICS_PAGE_ROW_COUNT][ORVANE_GRAPHICS_PAGE_VALUE_SIZE];
};

using orvane_pause_graphics_page = orvane_graphics_page;

static_assert(sizeof(void*) != 8 || sizeof(orvane_graphics_page) == 240, "the sub-page record is 240 bytes");
