// Character graphics (kind 10, one section per graphics id): sheets of 64x64 frames in the
// handheld's 4-bit tile format with 16-colour palettes of 15-bit colours. A view is opened in
// place (version 4, only the palette copied) or copied into a caller-owned store (every form).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/asset_pack.h"

constexpr size_t ORVANE_CHARACTER_FRAME_BYTES = 2048;
constexpr uint32_t ORVANE_CHARACTER_FRAME_SIDE = 64;
constexpr size_t ORVANE_CHARACTER_FRAME_TABLE_LENGTH = 64;
constexpr size_t ORVANE_CHARACTER_PALETTE_COLOURS = 16;
constexpr size_t ORVANE_CHARACTER_MAX_COLOURS = 256;
constexpr uint32_t ORVANE_CHARACTER_MAX_FRAMES = 34;         // "CAR2"
constexpr uint32_t ORVANE_CHARACTER_MAX_DETAIL_FRAMES = 25;  // "CAR3"
constexpr size_t ORVANE_CHARACTER_PLANE_A_BYTES = 512;       // per frame
constexpr size_t ORVANE_CHARACTER_PLANE_B_BYTES = 128;       // per frame
constexpr size_t ORVANE_CHARACTER_SHEET_CAPACITY = ORVANE_CHARACTER_MAX_FRAMES * ORVANE_CHARACTER_FRAME_BYTES;

enum orvane_character_asset_status : int {
    ORVANE_CHARACTER_ASSET_OK = 0,
    ORVANE_CHARACTER_ASSET_INVALID_ARGUMENT = 1,
    ORVANE_CHARACTER_ASSET_PALETTE_TOO_SMALL = 3,
    ORVANE_CHARACTER_ASSET_BAD_PAYLOAD = 4,
};

struct orvane_character_asset {
    const uint8_t* frame;      // the current frame
    uint64_t frame_bytes;      // 2048
    const uint16_t* palette;   // the first 16 colours
    uint64_t palette_colours;  // colours per palette: 16
    const uint16_t* palettes;  // all palettes, from the same address as palette
    uint64_t palette_count;
    uint64_t width;
    uint64_t height;
    uint32_t character;  // the character class word, carried unchecked
    uint32_t frame_index;
    uint64_t source_sheet_offset;  // 0 for views opened from a pack
    uint64_t source_palette_offset;
    const uint8_t* sheet;  // frame 0
    uint64_t sheet_bytes;
    uint64_t frame_count;
    const uint8_t* plane_a;  // detail planes of "CAR3", else null
    const uint8_t* plane_b;
    const uint8_t* frame_table;   // null for "CAR1"
    uint64_t frame_table_length;  // 64, or 0 for "CAR1"
};

// Copy target of the packed open; large enough for every form.
struct orvane_character_asset_store {
    uint8_t sheet[ORVANE_CHARACTER_SHEET_CAPACITY];
    uint8_t plane_a[ORVANE_CHARACTER_MAX_DETAIL_FRAMES * ORVANE_CHARACTER_PLANE_A_BYTES];
    uint8_t plane_b[ORVANE_CHARACTER_MAX_DETAIL_FRAMES * ORVANE_CHARACTER_PLANE_B_BYTES];
    uint8_t frame_table[ORVANE_CHARACTER_FRAME_TABLE_LENGTH];
    uint16_t palette[ORVANE_CHARACTER_MAX_COLOURS];
};

// Version 4 in place: the view points into the pack; the palette is copied into the caller's
// buffer of palette_capacity colours. 0 ok, 1 missing argument, 3 buffer smaller than the
// section's palette, 4 any other fault. Nothing is written unless the result is 0.
int orvane_character_asset_open_borrowed(const orvane_asset_pack_section* section, uint16_t* palette_buffer,
                                         size_t palette_capacity, orvane_character_asset* out);

// Every form ("CAR1" version 1, "CAR2"/"CAR3" versions 1 to 4) copied into store, the view
// pointing at the copy. 0 ok, 1 missing argument, 4 bad payload (3 cannot happen: the store
// holds 256 colours). Neither store nor view is written unless the result is 0.
int orvane_character_asset_open_packed(const orvane_asset_pack_section* section, orvane_character_asset_store* store,
                                       orvane_character_asset* out);

// Palette 0 in out; for a nonzero index (low 8 bits) colours 3 to 15 come from palette index.
// 1 done; 0 for a missing view, out or palette (out untouched) or an index past the palettes
// (out then holds palette 0).
int orvane_character_asset_palette(const orvane_character_asset* view, uint32_t index, uint16_t out[16]);
