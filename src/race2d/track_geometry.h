// The checkpoint table view: read-only access to the checkpoints of the base game's course data
// block (per route, 8 bytes each), used to write a course's route section.
#pragma once

#include <cstdint>

#include "pack/track_asset.h"

struct orvane_track_geometry {
    const uint8_t* data;
    uint64_t size;
    uint16_t checkpoints_per_route;  // the caller's stride
    uint64_t route_block_offset;     // T
    uint16_t checkpoint_offset;      // C, relative to T
    uint8_t course_size;             // byte 4 of the block
};

// One stored checkpoint: coordinates in 8-pixel units, as stored.
struct orvane_track_checkpoint {
    int16_t x;
    int16_t y;
    uint8_t flags;
};

// 0 ok; 1 a null argument; 2 a block shorter than 208 bytes, a route block that does not hold
// its 5-byte header, or a checkpoint table offset beyond the remaining bytes.
int orvane_track_geometry_init(const orvane_track_asset* course, uint16_t checkpoints_per_route,
                               orvane_track_geometry* out);

// Checkpoint (index & 0x7F) of a route. 0 ok; 1 a null argument; 3 an entry that lies beyond
// the data or of which fewer than 5 bytes remain.
int orvane_track_geometry_read_checkpoint(const orvane_track_geometry* geometry, uint32_t index, uint8_t route,
                                          orvane_track_checkpoint* out);
