// The title screen's sources on a synthetic cartridge (palettes, background tiles and maps, frame
// tiles, object tiles and palette, the colour-cycle table, rotation colours and the cell lists of
// the entries, chrome and sprites). Blocks the converter decompresses are planted as LZ77.
//
// What they give:
// - variant palettes: colours 0-31 = (v + 1) x 0x0421; common colours 64-127 = 0x7FFF; variant 1
//   replaces colours 64-79 and 112-127 by 0x03E0, variant 2 colours 64-79 by 0x7C00 and 112-127
//   by cycle row 0;
// - cycle row s (0 to 7, 0xD5CC0 + 32 s): colours 10-13 = s' x 0x0421 + c with s' = s except that
//   row 3 repeats row 0 (its step changes nothing), every other colour 0x0001;
// - layer A (both maps): rows 10 to 29 of tile 2 in bank 7, every pixel 10 (colour 122), so the
//   base picture is colour 122 wherever nothing covers it; layer B and the overlay are empty;
// - frame i (0 to 4): the frame map puts tile 256 in bank 1 at map rows 4-5, columns 0-1 (screen
//   rows 0-15, columns 0-15); frame block i is one tile of pixel value i + 1;
// - wide map: 32 x 64 zero entries (tile 0 of the wide tiles: transparent);
// - object tiles: tile 160 all pixel 12, tile 161 all pixel 9, tile 328 all pixel 1; object
//   palette: every colour 0x001F; cycle table row k: every colour 0x0400 + k; rotation colours
//   T0-T3 = TITLE_ROTATION[0..3];
// - cell lists (one 8x8 cell each, at (0, 0)): plain entries tile 328 bank 0; selected entries
//   tile 160 bank 10 (colour 172); chrome lists tile 161 bank 9 (colour 153); sprites tile 328
//   bank 1.
#pragma once

#include <cstdint>

#include "support/synthetic_cartridge.h"

constexpr uint64_t TITLE_PLANTER_FREE = 0x310000;  // LZ77 blocks and cell lists behind pointers
constexpr uint16_t TITLE_ROTATION[4] = {0x0011, 0x0022, 0x0033, 0x0044};
constexpr uint64_t TITLE_CYCLE_TABLE = 0xCADC4;

[[nodiscard]] bool cart_plant_title(synthetic_cartridge& cart);
