// A course blob cut out of the cartridge's course data: the base game's per-course track data
// block (course size, material table, zones and checkpoints), copied into a caller buffer.
#pragma once

#include <cstdint>

struct orvane_track_asset {
    const uint8_t* bytes;  // the blob copy
    uint64_t size;
    uint32_t course_index;
    uint32_t track_index;
    uint32_t start_offset;  // of the blob in the course data file
    uint32_t end_offset;
};
