// Plants a complete driver-group source into a synthetic cartridge: every byte that the driver
// group reads, with values that the group and the readers of its sections accept. Converter
// tests start from it and change single fields.
//
// Planted values (c = cartridge character index 0 to 7, offsets are cartridge offsets):
// - bulk blocks (frame sheets, detail planes, speed and short tables, ten-value and
//   per-character tables, response block, motion profiles, the 60-byte block, bomb frames):
//   byte at offset o = synthetic_driver_byte(o), so every block differs from every other;
// - the sine table: the shared one of cart_plant_sine_table;
// - palettes (0x344600 + 512 c and the bomb's at 0x345600): colour word n = (c << 8 | n) & 0x7FFF
//   (the bomb palette as c = 8);
// - character frame table (0xECD5C): entry i = i % 25; bomb view table (0xECD9C): 2 (i % 8);
// - the 128 class-table source values (0xEBF78): value i = i - 4 (so -4 to 123; index 6 holds 2,
//   index 7 holds 3, index 3 holds -1);
// - base speeds (0xEBF58 + 4c): 0x300 + 16c; speed offsets at 0xEC7C0, 0xEC7C2, 0xEC7C4: -64, 0, 64;
// - motion values (0xEC078 + 12c + 2k): 10 + 8c + k;
// - version-5 extra values (0xEBF48): 0, -1, ..., -7; deceleration (0xEC7B0): -16 i;
// - response coefficients (0xEBE28), row r: -(r + 1), then r + 1 ... r + 7;
// - response selectors (0xEC1E8): i % 8 as 32-bit words; class offsets (0xEC228): 0;
// - rival class rows (0xEDC34 + 32r, words): (r + k) % 8, so row 0 is 0 to 7 in order;
// - the words at 0xEC6DC + 4k: 0x5A5A0100 + k (inside the third motion profile);
// - the eight words at 0xEC248: -1000 k;
// - the byte pairs at 0xF2C14: pair i = {0x10 + i, second}, seconds 1, 2, 3, 4, 5, 6, 0, 1.
#pragma once

#include <cstdint>

#include "support/synthetic_cartridge.h"

// The pattern byte of the bulk blocks at a cartridge offset.
uint8_t synthetic_driver_byte(uint64_t offset);

// Plants the whole driver-group source; false (with part of it planted) when a plant is
// refused because it overlaps an earlier one.
[[nodiscard]] bool cart_plant_drivers(synthetic_cartridge& cart);
