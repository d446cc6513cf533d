// The menu screens' sources on a synthetic cartridge (compose with cart_plant_overlays, which
// plants the sine table at 0xE645C and the copied blocks the tile variants and window palette
// share). Blocks the converter decompresses are planted as LZ77; every cell list is one 8x8 cell
// at (0, 0) unless stated.
//
// What they give:
// - background palette: colours 80-95 = 0x001F, 112-143 = 0x03E0 (slices 0xAE03C, 0x7CD48);
//   background tiles: tile 1 all pixel 1, tile 2 all pixel 2; map 1 all tile 1 bank 5 (colour
//   81), map 2 all tile 2 bank 7 (colour 114);
// - affine tiles: every byte 81 and the map all tile 0, so every rotating-layer pixel is colour 81;
// - object tiles: tile 0 all pixel 3 (block 0xAF320); object palette colours 0-31 = 0x7C00,
//   48-63 = 0x7C1F; the logo (0xC860C) is one 32x8 cell on tile 0 bank 0 (32 pixels wide);
// - entry records: cell list MENU_PLANTER_ENTRY_LIST (tile 0x1E8 + 64 e, bank 8 + e), tile block
//   of pixel 4, palette bytes of colour 0x0010 + e; positions x = 10 + i, y = 20 + i;
// - windows: code 1 map entries 0xC001 at rows 2-4, columns 3-9; code 5 0xC002 at rows 1-18,
//   columns 2-27; code 2 0xC003 at rows 5-6, columns 10-12; window tiles 0x80 on, all pixel 5;
//   bank 12 and bank 15 colours = 0x0200;
// - tab and banner entries: tile block pixel 6, palette 0x0300 + entry; the last entry of tab set
//   0 has a zero tile pointer;
// - motion: slot h start (h, -h), end (100 + h, 50 - h); cup c position (200 + c, 8 c);
//   targets i16 1 to 10;
// - headings q = 0 to 3 with 3, 4, 5 and 6 letters on tile 0 bank 0; heading 0's list is the
//   strip list 0xC86F4, heading 1's the character heading list 0xC8828 (so every strip image
//   hashes as the motion payload says); letter record r at x = 16 r, y = 2 r; each letter's own list is one cell.
#pragma once

#include <cstdint>

#include "support/synthetic_cartridge.h"

constexpr uint64_t MENU_PLANTER_FREE = 0x318000;
constexpr uint64_t MENU_PLANTER_LOGO_LIST = 0xC860C;
constexpr uint64_t MENU_PLANTER_WINDOW_CODE1 = 0xAFBC0;
constexpr uint64_t MENU_PLANTER_HEADING_LISTS = 0x31C000;  // heading q's list at + 0x100 q (q = 2, 3)

[[nodiscard]] bool cart_plant_menus(synthetic_cartridge& cart);
