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

// The same source as a real cartridge's drivers hold it: the tables a race drives by carry the
// loop course's drivable values (synthetic_course_driving_make) where the cartridge keeps them,
// so that every imported character can race an imported course to its finish:
// - the route direction table as the response block (0xDE3FC), its braking (0xEBEA8, 0xEBEB8),
//   coasting (0xEBEC8), forward response (0xEC1D8), steering response rows (0xEC0D8 + 32c, every
//   c), steering (the ten-value table 0xEC71C), after-finish deceleration (0xEC7B0) and all-zero
//   response coefficients (0xEBE28);
// - the three motion profiles (0xEC300 + 328k) are the loop's finished speed rows with the CPU
//   target byte SYNTHETIC_DRIVABLE_CPU_TARGET_BYTE;
// - the 128 class-table source values are all SYNTHETIC_DRIVABLE_MOTION_SOURCE (forward
//   acceleration 24 x 21 = 504 in every class), base speeds SYNTHETIC_DRIVABLE_BASE_SPEED + 8c
//   (a Time Trial top speed of 384 + 8c with the offset 64 at 0xEC7C4);
// - the eight words at 0xEC248 are the loop's normal response (-2 to -9), as
//   cart_plant_drivable_shared_sources plants them;
// - rival class row r (0xEDC34 + 32r) is (r + 1 + k) % 8: the seven rivals, then r itself, the
//   class the player of row r races as.
// Everything else as cart_plant_drivers.
constexpr int32_t SYNTHETIC_DRIVABLE_MOTION_SOURCE = 21;
constexpr int32_t SYNTHETIC_DRIVABLE_BASE_SPEED = 320;
constexpr uint8_t SYNTHETIC_DRIVABLE_CPU_TARGET_BYTE = 10;
[[nodiscard]] bool cart_plant_drivable_drivers(synthetic_cartridge& cart);
