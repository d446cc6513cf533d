// The award ceremony's sources on a synthetic cartridge. Compose with cart_plant_overlays and
// cart_plant_selection: the raw graphics 0x62834-0x66834, 0xABEFC and the four ceremony palettes
// are shared blocks of overlay_byte; the palette-set tile tables behind 0xDBE28 are the
// selection planter's. Every cell list is one 8x8 cell at (0, 0) on tile 0, bank 0, except the
// set header list 0xC9944 (bank 12: plain-palette flag 0).
//
// What they give:
// - every tile block 32 bytes of pixel 1; palettes of one colour;
// - actor a: two frames of durations 3 and 4, words 0x10 + a, 0x20 + a, 0x30 + a, word 5 = 1;
// - position list A (0xC97AC): three cells at x 10, 20, 300 and y 1, 2, -3; list B (0xC9890): two
//   cells at x 5, 6, y 7, 8;
// - the results map (0xC2330): 16 rows of zero entries; rating art: 288 bytes.
#pragma once

#include <cstdint>

#include "support/synthetic_cartridge.h"

constexpr uint64_t CEREMONY_PLANTER_FREE = 0x328000;
constexpr uint64_t CEREMONY_PLANTER_ACTORS = 0xDC014;
constexpr uint64_t CEREMONY_PLANTER_POSITIONS_A = 0xC97AC;

[[nodiscard]] bool cart_plant_ceremony(synthetic_cartridge& cart);
