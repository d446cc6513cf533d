// Route queries of a 2D course: which segment of the closed route lies nearest to a position,
// and which way one point lies from another. Pure functions over borrowed route points.
//
// Owned by the pack, not the 2D engine: the race opener fills it from the course's sections and
// the engines above only read and tick it, so the views and the engines never need each other
// both ways.
#pragma once

#include <cstdint>

// One route point, whole pixels.
struct orvane_route_point {
    int32_t x;
    int32_t y;
};

// Index of the route segment nearest to (x_q16, y_q16), over the closed route (segment i runs
// from point i to point (i + 1) mod count). Beyond a segment's end the candidate is the next
// point's index. Ties keep the earliest segment; 0 when count is 0 or no segment has length.
// Exact for route points within -32768..32767, which the race session guarantees.
uint64_t orvane_route_nearest_segment(const orvane_route_point* points, uint64_t count, int32_t x_q16, int32_t y_q16);

// The 16-bit angle (0 up the map, 0x4000 toward +x) from a point to another displaced by
// (dx, dy) whole pixels; bit-exact on every platform.
uint16_t orvane_route_bearing(int32_t dx, int32_t dy);
