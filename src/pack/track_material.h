// The material view of a 2D course: the 256-entry table that turns a terrain byte into the
// material the driver code samples, plus the course's six material speed values.
//
// Owned by the pack, not the 2D engine: the race opener fills it from the course's sections and
// the engines above only read and tick it, so the views and the engines never need each other
// both ways.
#pragma once

#include <cstdint>

struct orvane_track_material {
    const uint8_t* table;          // 256 bytes
    uint64_t table_size;           // 256
    uint32_t table_offset;         // offset inside the course data block; 0 when taken from a section
    const uint16_t* speed_values;  // six values, or null when the course has none
    uint64_t speed_value_count;    // 6 or 0
};

struct orvane_track_asset;

// Points the view at the 256-byte material table whose offset is the u32 at byte 136 of the
// course data block (no speed values). 0 ok; 1 a null argument; 2 a block shorter than 140
// bytes or a table that does not fit.
int orvane_track_material_init(const orvane_track_asset* course, orvane_track_material* out);

// The material of a raster or terrain byte: table[byte]. 0 ok; 1 a null view, table or output,
// or a byte beyond the table.
int orvane_track_material_query(const orvane_track_material* material, uint8_t byte, uint8_t* out);
