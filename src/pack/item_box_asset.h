// Item box art ("IBX1", kind 26, content id 1): eight 32 x 32 frames of 4-bit tiles and one
// 16-colour palette, copied into caller buffers so that a race can keep them after the pack.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/asset_pack.h"

constexpr uint32_t ORVANE_ITEM_BOX_TILE_BYTES = 4096;
constexpr uint32_t ORVANE_ITEM_BOX_COLOURS = 16;
constexpr uint32_t ORVANE_ITEM_BOX_FRAMES = 8;
constexpr uint32_t ORVANE_ITEM_BOX_FRAME_SIDE = 32;

struct orvane_item_box_asset {
    const uint8_t* tiles;
    uint64_t tile_bytes;  // 4096
    const uint16_t* palette;
    uint64_t colour_count;  // 16
    uint32_t frame_count;   // 8
    uint32_t frame_width;   // 32
    uint32_t frame_height;  // 32
};

// Copies the tiles into tile_buffer (at least 4,096 bytes) and the 16 colours into
// palette_buffer (capacity at least 16) and fills out over them. 1 done; 0 for a missing
// argument, a section that is not version 1 with a 4,152-byte payload and the expected header,
// or buffers too small, with buffers and out untouched.
int orvane_item_box_asset_open(const orvane_asset_pack_section* section, uint8_t* tile_buffer, size_t buffer_size,
                               uint16_t* palette_buffer, size_t palette_capacity, orvane_item_box_asset* out);
