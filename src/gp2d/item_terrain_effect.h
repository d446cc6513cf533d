// How an item body bounces off walls on the course's 8 x 8-pixel terrain cells: each tick the
// body's sampled position becomes a packed cell word, the step from the previous cell gives a
// direction, and when the new cell's material is a bouncing wall the direction tells which
// velocity component to reverse; a diagonal step probes the two neighbouring cells to choose.
// Pure steps over caller records.
#pragma once

#include <cstdint>

#include "pack/driver_tables.h"
#include "pack/track_material.h"
#include "race2d/driver_terrain.h"

// The per-direction probe offsets of the driver tables (signed 32-bit, at least 8 each).
struct orvane_driver_terrain_offsets {
    const int32_t* x;
    uint64_t x_count;
    const int32_t* y;
    uint64_t y_count;
};

struct orvane_driver_terrain_effect {
    uint16_t previous_cell;
    uint16_t current_cell;  // kept by the caller between ticks
    int32_t cell_step;      // current minus previous
    int32_t direction;
    uint8_t updated;
    uint8_t changed;
    uint8_t bounce;
    uint8_t bounce_copy;
    uint8_t too_high;
    uint8_t no_terrain;
};

struct orvane_driver_terrain_effect_result {
    uint32_t direction;
    uint8_t x_probe_material;
    uint8_t y_probe_material;
    uint8_t wall_bits;  // bit 1 the x probe's material has bit 7, bit 0 the y probe's
    uint8_t bounced;
};

// 0 stepped; 1 a missing record or an invalid material; 2 a body 5 pixels high or more; 3 no
// terrain byte in the sample.
int orvane_driver_terrain_effect_tick(const orvane_material_sample* sample, int32_t height_q16,
                                      orvane_driver_terrain_effect* state);
// 0 done (bounced or nothing to do); 1 missing records or an invalid sample for a diagonal;
// 4 a failed probe lookup or a probe coordinate that overflows.
int orvane_driver_terrain_effect_dispatch(const orvane_material_sample* sample, const orvane_track_material* material,
                                          const orvane_terrain_grid* grid,
                                          const orvane_driver_terrain_offsets* offsets, int32_t direction,
                                          int32_t* velocity_x, int32_t* velocity_y,
                                          orvane_driver_terrain_effect_result* result);
// The material under a whole pixel; 0, or 4 when the terrain or material lookup fails.
int query_material_flags(const orvane_track_material* material, const orvane_terrain_grid* grid, int32_t x, int32_t y,
                         uint8_t* out);
