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
