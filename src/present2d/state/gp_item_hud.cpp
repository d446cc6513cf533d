/*
 * Turns an item code into an art block and a palette word: a table search finds the graphic, which
 * picks the block and then indexes the HUD's item graphics.
 */
#include "present2d/state/gp_item_hud.h"

namespace {

struct item_graphic {
    uint16_t item;
    uint8_t graphic;
};

// Graphics must stay below 17, the number of HUD entries they index; an unlisted code, such as
// 0x2006, has no picture.
constexpr item_graphic ITEM_GRAPHICS[] = {
    {2, 13},       {0x1000, 11}, {0x1001, 10}, {0x1002, 15}, {0x1003, 16}, {0x1004, 9},  {0x1005, 1},
    {0x1006, 8},   {0x1007, 6},  {0x1008, 4},  {0x1009, 7},  {0x100A, 3},  {0x100B, 13}, {0x100C, 2},
    {0x100D, 12},  {0x100E, 7},  {0x100F, 5},  {0x2000, 11}, {0x2001, 10}, {0x2002, 15}, {0x2003, 16},
    {0x2004, 9},   {0x2005, 1},  {0x2007, 6},  {0x200A, 3},  {0x200C, 2},
};

// The red shells reuse the green shells' pixels under their own palette.
uint8_t art_block_of(uint8_t graphic) {
    // Code 0x1002 has graphic 15 and so draws block 11, the same block as 0x1000.
    if (graphic == 15) return 11;
    if (graphic == 16) return 10;
    return graphic;
}

}  // namespace

int orvane_gp_item_hud_selection(uint32_t item, orvane_gp_item_selection* out) {
    if (!out) return 0;
    if (item == 0) {
        *out = {0, 0};
        return 1;
    }
    for (const item_graphic& entry : ITEM_GRAPHICS)
        if (entry.item == item) {
            *out = {entry.graphic, art_block_of(entry.graphic)};
            return 1;
        }
    return 0;
}

int orvane_hud_gp_item_graphic(const orvane_hud_asset* hud, uint32_t item, orvane_hud_item_graphic* out) {
    if (!hud || !out || item == 0) return 0;
    if (!hud->item_graphics || hud->item_graphic_count != ORVANE_HUD_ITEM_GRAPHIC_WORDS) return 0;
    orvane_gp_item_selection selection{};
    if (!orvane_gp_item_hud_selection(item, &selection)) return 0;
    out->art_block = selection.art_block;
    // Indexed by graphic, not art block, so 0x1002 reads entry 15 while 0x1000 reads entry 11.
    out->palette_word = hud->item_graphics[selection.graphic];
    return 1;
}
