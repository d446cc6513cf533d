// The Grand Prix opening picture of a course ("GOT1", kind 36, version 27): 80 tiles of 4 bits
// per pixel, a 32-column map of 16-bit entries, one 16-colour palette and three variants of
// the six tiles that replace tile numbers 1 to 6. The view points into the pack.
#pragma once

#include <cstdint>

#include "pack/asset_pack.h"

constexpr uint32_t ORVANE_GP_OPENING_VERSION = 27;
constexpr uint32_t ORVANE_GP_OPENING_SIZE = 5224;
constexpr uint32_t ORVANE_GP_OPENING_TILE_BYTES = 2560;   // 80 tiles of 32 bytes
constexpr uint32_t ORVANE_GP_OPENING_MAP_ENTRIES = 1024;  // 32 per row
constexpr uint32_t ORVANE_GP_OPENING_MAP_COLUMNS = 32;
constexpr uint32_t ORVANE_GP_OPENING_COLOURS = 16;
constexpr uint32_t ORVANE_GP_OPENING_VARIANTS = 3;
constexpr uint32_t ORVANE_GP_OPENING_VARIANT_TILES = 6;
constexpr uint32_t ORVANE_GP_OPENING_MAX_TILE = 79;

// Every part is little-endian payload bytes read in place.
struct orvane_gp_opening_asset {
    const uint8_t* tiles;     // 2,560 bytes
    const uint8_t* map;       // 1,024 u16 entries: bits 0-9 tile number, bit 10 mirror across, bit 11 down
    const uint8_t* palette;   // 16 u16 15-bit colours
    const uint8_t* variants;  // 3 x 192 bytes
    uint32_t variant_count;   // 3
};

// 1 when the section is kind 36, version 27, with a 5,224-byte "GOT1" payload, the word 2560
// and no map entry naming a tile above 79 (out filled); else 0 with out untouched.
int orvane_gp_opening_asset_open(const orvane_asset_pack_section* section, orvane_gp_opening_asset* out);
