// The material view of a 2D course: the 256-entry table that turns a terrain byte into the
// material the driver code samples, plus the course's six material speed values.
#pragma once

#include <cstdint>

struct orvane_track_material {
    const uint8_t* table;      // 256 bytes
    uint64_t table_size;       // 256
    uint32_t table_offset;     // offset inside the course data block; 0 when taken from a section
    const uint16_t* speed_values;  // six values, or null when the course has none
    uint64_t speed_value_count;    // 6 or 0
};
