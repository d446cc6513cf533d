// Sky of a 2D course ("SKY1", kind 9, content id = the selection's sky id): 4-bit sky tiles,
// one palette and three scrolling layer maps, and in version 2 an "SMR1" trailer with the sky
// motion rules that the race's sky motion plays.
#pragma once

#include <cstdint>

#include "pack/asset_pack.h"

constexpr uint32_t ORVANE_SKY_HEADER_SIZE = 64;
constexpr uint32_t ORVANE_SKY_MAX_TILE_BYTES = 10240;
constexpr uint32_t ORVANE_SKY_MAX_COLOURS = 64;
constexpr uint32_t ORVANE_SKY_MAX_MAP_BYTES = 4096;
constexpr uint32_t ORVANE_SKY_MOTION_TRAILER_SIZE = 40;

enum orvane_sky_asset_status : int {
    ORVANE_SKY_ASSET_OK = 0,
    ORVANE_SKY_ASSET_INVALID_ARGUMENT = 1,
    ORVANE_SKY_ASSET_LIMIT = 3,    // a count above its limit
    ORVANE_SKY_ASSET_INVALID = 4,  // any other fault
};

// The decoded "SMR1" trailer; layers are numbered 0 to 2.
struct orvane_sky_motion_rules {
    uint8_t controller;      // 0 to 7: the motion program
    uint8_t layer_shift[3];  // 0 to 15: how far the camera yaw is divided before it scrolls a layer
    uint8_t layer_mask;      // 0 to 7: bit n shows layer n
    uint8_t blend_mode;      // 0 or 1
    uint8_t blend_a;         // 0 to 16
    uint8_t blend_b;         // 0 to 16
    int16_t base_x[3];       // pixels
    int16_t base_y[3];
    int16_t split_line;   // -1 (none) to 159: the screen row where the split layer begins
    uint8_t split_layer;  // 0 to 2
    uint8_t split_shift;  // 0 to 15
    int16_t split_base_x;
    uint8_t flash_layer;      // 0 to 2: hidden during a lightning flash
    uint8_t road_mode;        // 0 to 3
    uint8_t layer_source[3];  // 0 to 2: which sky picture each layer shows
    uint8_t zero;
};

// The presentation's sky view. Tiles, palette and maps point into caller-owned slots.
struct orvane_sky_asset {
    const uint8_t* tiles;
    uint64_t tile_bytes;
    const uint16_t* palette;
    uint64_t colour_count;
    const uint8_t* layer_maps[3];  // 16-bit map entries; bit 10 flips a tile horizontally
    uint64_t layer_map_bytes[3];
    uint64_t layer_widths[3];  // in map entries
    uint64_t sky_word;
    uint8_t sky_shape;
    uint8_t compression;
    uint16_t record_word;
    uint32_t zero;
    uint32_t sky_index;
    uint32_t second_sky_word;
    const orvane_sky_motion_rules* motion;  // null for a version-1 sky
};

// Validates the section and decodes its sky motion rules. *out_rules is set to null first;
// 0 with *out_rules = rules (version 2) or null (version 1); 1 a null argument or a section
// without payload; 3 a count above its limit; 4 any other fault. rules is written only on
// success with version 2.
int orvane_sky_asset_open_motion(const orvane_asset_pack_section* section, orvane_sky_motion_rules* rules,
                                 const orvane_sky_motion_rules** out_rules);

// Copies a valid sky into caller slots (tiles 10,240 bytes, palette 64 colours, each map 4,096
// bytes, the rules record) and fills the view over them: 1 on success, else 0 with slots and
// view untouched.
int orvane_sky_asset_read(const orvane_asset_pack_section* section, orvane_sky_motion_rules* rules_slot,
                          uint8_t* tiles_slot, uint16_t* palette_slot, uint8_t* const map_slots[3],
                          orvane_sky_asset* view);
