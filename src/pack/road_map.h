// The road map of a 2D course and the 128 x 128-tile window around the camera that the affine
// road renderer draws from.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint64_t ORVANE_ROAD_MAP_WINDOW_EDGE = 128;    // tiles per window row and column
constexpr uint64_t ORVANE_ROAD_MAP_WINDOW_SIZE = 16384;  // bytes of a window buffer
constexpr size_t ORVANE_ROAD_MAP_SINE_LENGTH = 1024;

// A road map view: one tile byte per 8 x 8-pixel cell, row by row. The presentation's view
// points at the race record's terrain plane.
struct orvane_road_map_asset {
    const uint8_t* data;
    uint64_t size;    // width x height
    uint64_t width;   // tiles
    uint64_t height;  // tiles
    uint64_t word;    // 0; carried into the window view
};

// Caller-owned storage of a road map window, kept for the whole race.
struct orvane_road_map_buffer {
    uint8_t* data;
    uint64_t capacity;  // at least ORVANE_ROAD_MAP_WINDOW_SIZE
};

enum orvane_road_map_status : int {
    ORVANE_ROAD_MAP_OK = 0,
    ORVANE_ROAD_MAP_INVALID_ARGUMENT = 1,
    ORVANE_ROAD_MAP_BAD_SIZE = 3,
};

// Copies the 128 x 128 tiles around and ahead of the camera into `buffer`, the tile at course
// column c and row r landing at (c mod 128) + 128 x (r mod 128); tiles outside the course are 0.
// Camera x and y are 16.16 pixels, the heading a 16-bit angle and `sine` a table of at least
// 1,024 entries with 32,768 as 1.0. On success `out` describes the window (128 x 128, the
// source's word). Returns 1 for a null argument, `out` being `source`, or a buffer that overlaps
// the source data or starts less than 16,384 bytes before it; 3 for a zero or oversized source
// shape, a short sine table or a small buffer. Nothing is written on failure.
int orvane_road_map_asset_repack(const orvane_road_map_asset* source, const orvane_road_map_buffer* buffer,
                                 int32_t camera_x, int32_t camera_y, int16_t heading, const int32_t* sine,
                                 size_t sine_length, orvane_road_map_asset* out);
