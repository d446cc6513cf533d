// The road plane of a 2D race: a large map of 8-bit tiles seen in perspective, where every
// physical screen row below the horizon samples the map along a straight line whose start and
// step come from the camera's affine rows. The map repeats in both directions, colour 0 is
// transparent, and the plane can be blended over what the frame already holds. The road writes
// physical pixels directly and ignores the frame's depth target. Nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/software_frame.h"
#include "race_view/race_camera.h"
#include "present2d/sky_layers.h"
#include "race2d/sky_motion.h"

// Read only: the race scene's view of the course's road map and road art.
struct orvane_road_view {
    const uint8_t* map;       // one tile number per map cell, row-major
    size_t map_size;          // bytes in map; at least width * height
    size_t width;             // in tiles
    size_t height;            // in tiles
    uint64_t map_word;        // the road map's further word; not read here
    const uint8_t* tiles;     // 64 bytes per 8 by 8 tile, one colour index per pixel
    size_t tiles_size;        // at least 64
    const uint16_t* palette;  // 15-bit BGR colours; entry 0 is transparent
    size_t palette_size;
};

// Results of the road drawing.
constexpr int ORVANE_ROAD_DRAWN = 0;  // drawn, or nothing was due
constexpr int ORVANE_ROAD_INVALID_ARGUMENT = 1;
constexpr int ORVANE_ROAD_UNUSABLE = 2;  // unusable road view or too few parameter rows

// One pixel of the blended road: per channel min(255, (colour * 13 + old * 6) / 16), alpha 0.
uint32_t orvane_road_blend_colour(uint32_t colour, uint32_t old);

// The standard layout: the plane starts at logical row 64; parameter row 0 belongs to the
// first drawn physical row. Rows x0, y0 and the steps pa (x) and pc (y) are 24.8 map pixels.
// A band limits the rows written (bands of one frame may be drawn at once); the result does not
// depend on it. When covered is given, covered[k] tells for physical row band.first * scale + k
// of the band whether the road wrote every pixel of it opaquely (whatever lay beneath is then
// hidden); it needs a byte for each physical row of the band within the frame.
int orvane_road_render(const orvane_road_view* road, const orvane_affine_row* rows, size_t row_count,
                       orvane_software_frame* frame, orvane_row_band band = {}, uint8_t* covered = nullptr);
// The lowered layout: the plane starts at logical row 74; parameters from row 8 * scale on.
int orvane_road_render_result(const orvane_road_view* road, const orvane_affine_row* rows, size_t row_count,
                              orvane_software_frame* frame);
// The lowered layout pushed down by offset (0 to 24) further logical rows.
int orvane_road_render_result_offset(const orvane_road_view* road, const orvane_affine_row* rows, size_t row_count,
                                     orvane_software_frame* frame, uint32_t offset, orvane_row_band band = {},
                                     uint8_t* covered = nullptr);
// The layout of a sky motion record: parameters from row 8 * scale on, the start row from the
// record's road row (orvane_sky_motion_road_first_row), blended over the frame in road mode 3.
int orvane_road_render_motion(const orvane_road_view* road, const orvane_affine_row* rows, size_t row_count,
                              orvane_software_frame* frame, const orvane_sky_motion* motion,
                              orvane_row_band band = {}, uint8_t* covered = nullptr);
