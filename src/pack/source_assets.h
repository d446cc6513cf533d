// Graphics payloads of one course built from extracted sources and the cartridge dump, for the
// section export commands: terrain and road maps, tileset and road palette, sky, minimap, HUD
// graphics and one character frame. Each builder decodes the handheld's LZ77 into caller
// buffers, checks every size exactly and fills a record of pointers and counts; nothing is
// allocated. Colours are the handheld's 15-bit BGR words.
//
// Every builder answers 0 ok, 1 missing arguments, 2 source data too short or pointing outside
// its source, 3 a missing or too small caller buffer, or the codes its comment names.
#pragma once

#include <cstdint>

#include "pack/track_asset.h"

struct orvane_terrain_asset {
    const uint8_t* map;
    uint64_t width;   // tiles: blob byte 4 x 128
    uint64_t stride;  // equal to the width
    uint64_t height;  // tiles: blob byte 5 x 128
    uint64_t decoded_size;
    uint32_t map_offset;  // in the blob
    uint8_t split;
    uint8_t part_count;  // 1 or 16
};

struct orvane_track_tileset_asset {
    const uint8_t* tiles;
    uint64_t tile_byte_count;  // 16,384
    const uint16_t* palette;
    uint64_t colour_count;  // 48; the caller raises it to 64 behind the fixed road palette
    uint32_t block_table_offset;
    uint32_t palette_offset;
    uint8_t blob_flags;
    uint8_t block_count;  // 4
};

// The section export's road map record (a different thing from the presentation's road map
// view): the map and where in the sources it came from.
struct orvane_road_map_source_asset {
    const uint8_t* map;
    uint64_t byte_count;  // width x height
    uint64_t width;
    uint64_t height;
    uint32_t source_offset;
    uint32_t second_source_offset;
};

struct orvane_sky_source_asset {
    const uint8_t* tiles;
    uint64_t tile_count;  // 10,240
    const uint16_t* palette;
    uint64_t colour_count;  // 63
    const uint8_t* map_a;
    uint64_t map_a_count;  // 2,048
    const uint8_t* map_b;
    uint64_t map_b_count;  // 2,048 or 4,096
    const uint8_t* map_c;
    uint64_t map_c_count;   // 2,048
    uint64_t map_a_edge;    // 32
    uint64_t map_b_height;  // 32, or 64 for kind 64
    uint64_t map_c_edge;    // 32
    uint64_t tile_edge;     // 32
    uint8_t kind;
    uint8_t flags;
    uint16_t word;
    uint32_t record_offset;
    uint32_t sky_index;
    uint32_t palette_bytes;  // 96
};

struct orvane_minimap_source_asset {
    const uint16_t* palette;
    uint64_t colour_count;  // 30
    uint64_t tile_columns;  // 6
    uint64_t tile_rows;     // 5
    uint32_t palette_offset;
    const uint8_t* tiles;      // or null
    uint64_t tile_byte_count;  // 576, or 0
    uint32_t tile_offset;      // or 0
};

struct orvane_hud_source_asset {
    const uint8_t* tiles;  // 4,096
    uint64_t tile_count;
    const uint16_t* palette;  // 96 colours
    uint64_t palette_count;
    const uint16_t* table20;  // 20
    uint64_t table20_count;
    const uint8_t* table60;  // 60 bytes
    uint64_t table60_count;
    const uint16_t* map_first;  // 3 x 2
    uint64_t map_first_count;
    const uint16_t* map_small;  // 1 x 2
    uint64_t map_small_count;
    const uint16_t* map_second;  // 3 x 2
    uint64_t map_second_count;
    const uint8_t* digit_tiles;  // 1,792
    uint64_t digit_tile_count;
    const uint16_t* map_square;  // 4 x 4
    uint64_t map_square_count;
    const uint16_t* selectors;  // 17 palette selectors
    uint64_t selector_count;
    uint32_t tiles_offset;
    uint32_t palette_offset;
    uint32_t table20_offset;
    uint32_t table60_offset;
    uint32_t map_first_offset;
    uint32_t map_small_offset;
    uint32_t map_second_offset;
    uint32_t digit_tiles_offset;
    uint32_t map_square_offset;
};

struct orvane_character_source_asset {
    const uint8_t* frame;
    uint64_t frame_byte_count;  // 2,048
    const uint16_t* palette;
    uint64_t colour_count;  // 16
    uint64_t width;         // 64
    uint64_t height;        // 64
    uint32_t character;
    uint32_t frame_index;
    uint64_t frame_offset;
    uint64_t palette_offset;
    const uint8_t* frames;
    uint64_t frames_byte_count;  // 2,048
    uint64_t frame_count;        // 1
};

// The terrain map of a course blob. 5: a single stream that decodes to fewer than width x
// height bytes. Decoder failures come back unchanged (the terrain decoder's codes: 2 a bad
// header, 3 a declared size above the capacity, 4 input that ends early, 5 a reference before
// the output's start).
int orvane_terrain_asset_build(const orvane_track_asset* course, uint8_t* map, uint64_t capacity,
                               orvane_terrain_asset* out);

// 5: a blob without its own tileset (flags bit 0 clear); 4: a block that decodes to the wrong
// size.
int orvane_track_tileset_asset_build(const orvane_track_asset* course, uint8_t* tiles, uint64_t tile_capacity,
                                     uint16_t* palette, uint64_t palette_capacity, orvane_track_tileset_asset* out);

// The cartridge's 2,048 common tile bytes, over the last 2,048 bytes of the fourth block.
int orvane_track_tileset_asset_load_common(const uint8_t* cartridge, uint64_t size, uint32_t offset, uint8_t* tiles,
                                           uint64_t capacity);

int orvane_road_palette_load_fixed(const uint8_t* cartridge, uint64_t size, uint32_t offset, uint16_t* colours,
                                   uint64_t capacity);

// The road map is the course's terrain map: 3 for a buffer failure, 4 for any other.
int orvane_road_map_asset_build_course(const orvane_track_asset* course, uint8_t* map, uint64_t capacity,
                                       orvane_road_map_source_asset* out);

// 128 x 128 tiles from two cartridge streams of exactly 8,192 bytes each (else 4).
int orvane_road_map_asset_build(const uint8_t* cartridge, uint64_t size, uint32_t first_offset,
                                uint32_t second_offset, uint8_t* map, uint64_t capacity,
                                orvane_road_map_source_asset* out);

struct orvane_sky_source_buffers {
    uint8_t* tiles;  // 10,240
    uint64_t tile_capacity;
    uint16_t* palette;  // 63 colours
    uint64_t palette_capacity;
    uint8_t* map_a;  // 2,048
    uint64_t map_a_capacity;
    uint8_t* map_b;  // 4,096
    uint64_t map_b_capacity;
    uint8_t* map_c;  // 2,048
    uint64_t map_c_capacity;
};

// Sky `sky_index` of the sky file. 5: a kind other than 2 or 64, or flags without both low bits.
int orvane_sky_asset_build(const uint8_t* sky_file, uint64_t size, uint32_t sky_index,
                           const orvane_sky_source_buffers* buffers, orvane_sky_source_asset* out);

int orvane_minimap_asset_build_with_tiles(const uint8_t* cartridge, uint64_t size, uint32_t palette_offset,
                                          uint32_t tile_offset, uint16_t* palette, uint64_t palette_capacity,
                                          uint8_t* tiles, uint64_t tile_capacity, orvane_minimap_source_asset* out);
int orvane_minimap_asset_build(const uint8_t* cartridge, uint64_t size, uint32_t palette_offset, uint16_t* palette,
                               uint64_t palette_capacity, orvane_minimap_source_asset* out);

struct orvane_hud_source_offsets {
    uint32_t tiles;
    uint32_t palette;
    uint32_t table20;
    uint32_t table60;
    uint32_t map_first;
    uint32_t map_small;
    uint32_t map_second;
    uint32_t digit_tiles;
    uint32_t map_square;
    uint32_t selectors;
};

struct orvane_hud_source_buffers {
    uint8_t* tiles;
    uint64_t tile_capacity;  // 4,096
    uint16_t* palette;
    uint64_t palette_capacity;  // 96
    uint16_t* table20;
    uint64_t table20_capacity;  // 20
    uint8_t* table60;
    uint64_t table60_capacity;  // 60
    uint16_t* map_first;
    uint64_t map_first_capacity;  // 6
    uint16_t* map_small;
    uint64_t map_small_capacity;  // 2
    uint16_t* map_second;
    uint64_t map_second_capacity;  // 6
    uint8_t* digit_tiles;
    uint64_t digit_tile_capacity;  // 1,792
    uint16_t* map_square;
    uint64_t map_square_capacity;  // 16
    uint16_t* selectors;
    uint64_t selector_capacity;  // 17
};

// 1 also for a map whose stored width or height is not the expected one, or a palette selector
// with any of its lower 12 bits set.
int orvane_hud_asset_build(const uint8_t* cartridge, uint64_t size, const orvane_hud_source_offsets* offsets,
                           const orvane_hud_source_buffers* buffers, orvane_hud_source_asset* out);

// Frame 0-43 (else 4) of a character: 2,048 bytes of 64 x 64 4-bit pixels in the tile file
// (0x16000 bytes per character) and the first 16 of its 256 colours in the palette file.
int orvane_character_asset_build(const uint8_t* tile_file, uint64_t tile_size, const uint8_t* palette_file,
                                 uint64_t palette_size, uint32_t character, uint32_t frame, uint16_t* palette,
                                 uint64_t palette_capacity, orvane_character_source_asset* out);
