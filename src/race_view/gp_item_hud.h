// The item slot's pictures: which graphic and which art block of the HUD's item art show an
// item code, and the palette word that colours it, taken from the HUD view's item graphics.
#pragma once

#include <cstdint>

#include "pack/hud_layout.h"

// A code's graphic (an index into the HUD's 17 item graphics) and its 128-byte art block.
struct orvane_gp_item_selection {
    uint8_t graphic;
    uint8_t art_block;
};

// The art block and palette word of an item's picture; the second byte is never written.
struct orvane_hud_item_graphic {
    uint8_t art_block;
    uint8_t unused;
    uint16_t palette_word;  // the item graphics entry: a tile-map entry whose palette bits colour the item
};

// 1 with out written (item 0 gives graphic 0, art block 0); 0 for a code without a graphic or
// a null out, with out untouched.
int orvane_gp_item_hud_selection(uint32_t item, orvane_gp_item_selection* out);

// 1 with out's art block and palette word for a nonzero item that has a graphic, when the HUD
// view holds exactly 17 item graphics; else 0 with out untouched.
int orvane_hud_gp_item_graphic(const orvane_hud_asset* hud, uint32_t item, orvane_hud_item_graphic* out);

// The item slot's display state: zero is an empty slot.
struct orvane_gp_item_hud {
    uint16_t item;           // the held item code; 2 while a steal empties the slot
    uint16_t previous_item;  // the code that alternates with the new one while blinking
    uint16_t timer;          // blink ticks left, 160 at every change
    uint16_t shown_item;     // what the slot shows this tick (0 nothing)
};

// A tick counter the GP host starts when it opens a race; the race session ticks its copy.
struct orvane_gp_item_art_clock {
    uint32_t ticks;  // 0 means not started
    uint8_t state;   // 0 running, 1 suspend on the next tick, 2 suspended
};

constexpr uint16_t ORVANE_GP_ITEM_HUD_BLINK_TICKS = 160;

// Starts a blink from previous_item to item.
void orvane_gp_item_hud_transition(orvane_gp_item_hud* hud, uint16_t previous_item, uint16_t item);
// The item being used. Three mushrooms step to two and two to one with a blink; any other
// item empties the slot at once. 0 for an absent record.
uint16_t orvane_gp_item_hud_consume(orvane_gp_item_hud* hud);
// One blink tick; the sound effect to queue, or 0. A non-zero hold changes nothing.
uint16_t orvane_gp_item_hud_tick(orvane_gp_item_hud* hud, int hold);

// 1 started; 0 for an absent, counting or not running clock, absent durations, an offset
// outside 1 to 200 or a duration outside 1 to 8192.
int orvane_gp_item_art_clock_begin_direct(orvane_gp_item_art_clock* clock, uint32_t offset,
                                          const uint16_t durations[8]);
int orvane_gp_item_art_clock_suspend_next(orvane_gp_item_art_clock* clock);
// 0 for an absent or suspended clock, else 1. Session state bit 0x40 holds the clock.
int orvane_gp_item_art_clock_tick(orvane_gp_item_art_clock* clock, uint8_t session_state);
// Ends a suspension and counts the tick it let pass; 0 unless suspended.
int orvane_gp_item_art_clock_complete(orvane_gp_item_art_clock* clock);
