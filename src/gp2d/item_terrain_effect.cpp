/*
 * Turns an item body's movement over terrain cells into bounces, in two steps that the caller
 * joins. The tick uses just the sample and the state record, where the last sampled cell carries
 * over to the next call. The dispatch takes the direction as a plain argument and changes the
 * velocity in place, looking up terrain itself just for diagonal steps. Direction 0 means right
 * but is also what a tick without a bounce leaves, so the caller has to read the bounce flag
 * first.
 */
#include "gp2d/item_terrain_effect.h"

#include <cstring>

#include "pack/terrain_grid.h"

namespace {

// Reverses a velocity component; the most negative value stays as it is, as in 32-bit wrap.
void reverse(int32_t* v) { *v = static_cast<int32_t>(0u - static_cast<uint32_t>(*v)); }

bool add_fits(int32_t a, int32_t b, int32_t* out) {
    const int64_t sum = static_cast<int64_t>(a) + b;
    if (sum < INT32_MIN || sum > INT32_MAX) return false;
    *out = static_cast<int32_t>(sum);
    return true;
}

}  // namespace

int query_material_flags(const orvane_track_material* material, const orvane_terrain_grid* grid, int32_t x, int32_t y,
                         uint8_t* out) {
    uint8_t byte = 0;
    if (out == nullptr || orvane_terrain_query8(grid, x, y, &byte) != ORVANE_TERRAIN_OK) return 4;
    if (orvane_track_material_query(material, byte, out) != 0) return 4;
    return 0;
}

int orvane_driver_terrain_effect_tick(const orvane_material_sample* sample, int32_t height_q16,
                                      orvane_driver_terrain_effect* state) {
    if (sample == nullptr || state == nullptr) return 1;
    // Saved before the early returns, which leave current_cell alone: after ticks spent too high
    // or without terrain, the next step is measured from the last cell sampled.
    state->previous_cell = state->current_cell;
    state->cell_step = 0;
    state->direction = 0;
    state->updated = state->changed = state->bounce = state->bounce_copy = state->too_high = state->no_terrain = 0;
    if (height_q16 >= 0x50000) {
        state->too_high = 1;
        return 2;
    }
    if (!sample->terrain_valid) {
        state->no_terrain = 1;
        return 3;
    }
    if (!sample->material_valid) return 1;
    const uint32_t x = static_cast<uint32_t>(sample->pixel_x);
    const uint32_t y = static_cast<uint32_t>(sample->pixel_y);
    // Row in the high byte, column below: pixel (100, 60) is column 12, row 7, giving 0x070C. One
    // cell right adds 1, one cell down adds 256.
    state->current_cell = static_cast<uint16_t>(((y << 5) & 0xFF00u) | ((x >> 3) & 0xFFFFu));
    state->updated = 1;
    const int32_t s = static_cast<int32_t>(state->current_cell) - static_cast<int32_t>(state->previous_cell);
    state->cell_step = s;
    state->changed = s != 0 ? 1 : 0;
    const uint8_t bounce = (sample->material & 0x90) == 0x80 ? 1 : 0;
    state->bounce = state->bounce_copy = bounce;
    // Down-left is a step of 255, and 255 - 254 gives 1; up-left is -257, and -250 + 257 gives 7.
    if (bounce) {
        // Right 0, down-left 1, down 2, down-right 3, left 4, up-right 5, up 6, up-left 7.
        if (s >= 0)
            state->direction = s == 1 ? 0 : s - 254;
        else
            state->direction = s >= -249 ? 4 : -250 - s;
    }
    return 0;
}

int orvane_driver_terrain_effect_dispatch(const orvane_material_sample* sample, const orvane_track_material* material,
                                          const orvane_terrain_grid* grid,
                                          const orvane_driver_terrain_offsets* offsets, int32_t direction,
                                          int32_t* velocity_x, int32_t* velocity_y,
                                          orvane_driver_terrain_effect_result* result) {
    if (sample == nullptr || offsets == nullptr || velocity_x == nullptr || velocity_y == nullptr || result == nullptr ||
        offsets->x == nullptr || offsets->y == nullptr || offsets->x_count < 8 || offsets->y_count < 8)
        return 1;
    *result = orvane_driver_terrain_effect_result{};
    result->direction = static_cast<uint32_t>(direction);
    const uint32_t d = static_cast<uint32_t>(direction);
    // As unsigned, a negative direction is large, so the -254 of a body that stayed in its cell
    // ends here with no bounce.
    if (d > 7) return 0;
    if (d == 0 || d == 4) {
        reverse(velocity_x);
        result->bounced = 1;
        return 0;
    }
    if (d == 2 || d == 6) {
        reverse(velocity_y);
        result->bounced = 1;
        return 0;
    }
    if (material == nullptr || grid == nullptr || !sample->material_valid) return 1;
    int32_t probe_x = 0;
    int32_t probe_y = 0;
    // Both sums and both lookups come before any reversal, so a failed probe leaves the velocity
    // as it was.
    if (!add_fits(sample->pixel_x, offsets->x[d], &probe_x) || !add_fits(sample->pixel_y, offsets->y[d], &probe_y))
        return 4;
    uint8_t at_x = 0;  // (probe x, pixel y)
    uint8_t at_y = 0;  // (pixel x, probe y)
    if (query_material_flags(material, grid, probe_x, sample->pixel_y, &at_x) != 0 ||
        query_material_flags(material, grid, sample->pixel_x, probe_y, &at_y) != 0)
        return 4;
    result->x_probe_material = at_x;
    result->y_probe_material = at_y;
    const bool x_wall = (at_x & 0x80) != 0;
    const bool y_wall = (at_y & 0x80) != 0;
    result->wall_bits = static_cast<uint8_t>((x_wall ? 2 : 0) | (y_wall ? 1 : 0));
    // A wall at the y probe, which keeps the body's x, means the wall runs vertically, so x turns
    // back; a wall at the x probe alone turns y back. Both or neither count as a corner and
    // reverse both.
    if (y_wall && !x_wall) {
        reverse(velocity_x);
    } else if (x_wall && !y_wall) {
        reverse(velocity_y);
    } else {
        reverse(velocity_x);
        reverse(velocity_y);
    }
    result->bounced = 1;
    return 0;
}
