// The course raster: one byte per 16 x 16-pixel cell holding a checkpoint zone (bits 0-6 the
// zone number, bit 7 the zones on either side of the finish line, 0x7F no zone). Built here
// from the base game's course data block, or filled by the race opener from a world section.
//
// Owned by the pack, not the 2D engine: the race opener fills it from the course's sections and
// the engines above only read and tick it, so the views and the engines never need each other
// both ways.
#pragma once

#include <cstdint>

#include "pack/track_asset.h"

struct orvane_track_raster {
    const uint8_t* cells;  // width x height bytes, row by row
    uint64_t cells_size;   // size of the buffer behind cells
    uint64_t width;        // cells per row
    uint64_t height;       // rows
    uint8_t zone_count;    // zones drawn by the builder (0 from a world section)
    uint16_t zone_offset;  // zone list offset within the route block (0 likewise)
};

enum : int {
    ORVANE_TRACK_OK = 0,
    ORVANE_TRACK_INVALID_ARGUMENT = 1,
    ORVANE_TRACK_BAD_BLOCK = 2,
    ORVANE_TRACK_BUFFER_TOO_SMALL = 3,  // raster build
    ORVANE_TRACK_OUTSIDE_DATA = 3,      // checkpoint read
    ORVANE_TRACK_BAD_ZONE_KIND = 4,
    ORVANE_TRACK_OUTSIDE_RASTER = 5,
};

// Paints the block's checkpoint zones into buffer, a square of (64 x course size) cells first
// filled with 0x7F. 0 ok; 1 a null argument or a block shorter than 208 bytes; 2 a route block
// or zone list that does not fit, or a course size of 0; 3 a buffer smaller than the raster;
// 4 a zone of a kind above 4 (the raster is then partly drawn).
int orvane_track_raster_build(const orvane_track_asset* course, uint8_t* buffer, uint64_t buffer_size,
                              orvane_track_raster* out);

// The cell byte under whole-pixel (x, y), cells found by division toward zero. 0 with the
// byte; 1 a null raster, cells or output; 5 outside the raster.
int orvane_track_raster_query16(const orvane_track_raster* raster, int32_t x, int32_t y, uint8_t* out);
