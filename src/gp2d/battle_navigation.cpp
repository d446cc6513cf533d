/*
 * Plans one steering point per call. The terrain is first sampled into a passable flag for each
 * 16-pixel cell, then a search spreads from the start cell through the parent and queue arrays
 * until it takes out a cell that holds a target. The parent links lead back from there, and line
 * tests choose how far along that path to steer. The flags, parents and result are rewritten on a
 * planned call, so nothing carries over from the last one.
 */
#include "gp2d/battle_navigation.h"

#include <cstdlib>

#include "pack/terrain_grid.h"

namespace {

struct terrain {
    const orvane_terrain_grid* grid;
    const orvane_track_material* material;
};

// A failed terrain or material lookup counts as blocked, so sample points that cannot be read
// close a cell or a line instead of ending the plan with an error.
bool passable_pixel(const terrain& t, int32_t x, int32_t y) {
    uint8_t byte = 0;
    uint8_t m = 0;
    if (orvane_terrain_query8(t.grid, x, y, &byte) != ORVANE_TERRAIN_OK) return false;
    if (orvane_track_material_query(t.material, byte, &m) != 0) return false;
    return m < 32 || (m >= 64 && m <= 127) || m == 192;
}

// Clear when all nine pixels at {-p, 0, +p} around the point are passable.
bool clear_point(const terrain& t, int32_t x, int32_t y, int32_t p) {
    // p has to be at least 1, since a step of 0 would never leave the loop; settings_valid
    // guarantees it.
    for (int32_t dy = -p; dy <= p; dy += p)
        for (int32_t dx = -p; dx <= p; dx += p)
            if (!passable_pixel(t, x + dx, y + dy)) return false;
    return true;
}

// Samples are less than 4 pixels apart on the longer axis. With dx 40 and dy 0, n is 10 and the
// eleven samples run from offset 0 to 40 * 10 / 11 = 36. Equal points still test the start once.
bool line_clear(const terrain& t, orvane_battle_point from, orvane_battle_point to, int32_t probe) {
    const int32_t dx = to.x - from.x;
    const int32_t dy = to.y - from.y;
    const int32_t ax = std::abs(dx);
    const int32_t ay = std::abs(dy);
    const int32_t n = (ax > ay ? ax : ay) / 4;
    for (int32_t v = 0; v <= n; ++v) {
        // The last point tested lies one step short of the target.
        const int32_t x = from.x + static_cast<int32_t>(static_cast<int64_t>(dx) * v / (n + 1));
        const int32_t y = from.y + static_cast<int32_t>(static_cast<int64_t>(dy) * v / (n + 1));
        if (!clear_point(t, x, y, probe)) return false;
    }
    return true;
}

// With 128 columns, cell 130 is column 2, row 1, and its centre is (40, 24).
orvane_battle_point centre(uint32_t cell, uint32_t columns) {
    return {static_cast<int32_t>((cell % columns) * 16 + 8), static_cast<int32_t>((cell / columns) * 16 + 8)};
}

int64_t squared(orvane_battle_point a, orvane_battle_point b) {
    const int64_t dx = a.x - b.x;
    const int64_t dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Looks at the 5 x 5 cells around the point, so a point on a blocked cell can still snap to a
// neighbour. The strict comparison keeps the first of equally distant cells in row order. NO_CELL
// means none of them is passable.
uint16_t nearest_cell(const orvane_battle_navigation_scratch* scratch, uint32_t columns, uint32_t rows, int32_t x,
                      int32_t y) {
    uint16_t pick = ORVANE_BATTLE_NAVIGATION_NO_CELL;
    int64_t best = 0;
    const int32_t row0 = y / 16;
    const int32_t col0 = x / 16;
    for (int32_t row = row0 - 2; row <= row0 + 2; ++row) {
        if (row < 0 || row >= static_cast<int32_t>(rows)) continue;
        for (int32_t col = col0 - 2; col <= col0 + 2; ++col) {
            if (col < 0 || col >= static_cast<int32_t>(columns)) continue;
            const uint32_t cell = static_cast<uint32_t>(row) * columns + static_cast<uint32_t>(col);
            if (!scratch->passable[cell]) continue;
            const int64_t d = squared(centre(cell, columns), {x, y});
            if (pick == ORVANE_BATTLE_NAVIGATION_NO_CELL || d < best) {
                pick = static_cast<uint16_t>(cell);
                best = d;
            }
        }
    }
    return pick;
}

// A probe offset of at most 7 keeps the samples of a cell's centre inside that cell: 8 - 7 = 1 to
// 8 + 7 = 15.
bool settings_valid(const orvane_battle_navigation_settings& s) {
    return s.near_speed_cap >= 1 && s.near_speed_cap <= 2016 && s.far_speed_cap >= 1 &&
           s.far_speed_cap <= s.near_speed_cap && s.near_angle_limit >= 1 && s.far_angle_limit > s.near_angle_limit &&
           s.far_angle_limit <= 32768 && s.probe_offset >= 1 && s.probe_offset <= 7 && s.reach_distance >= 16 &&
           s.reach_distance <= 256;
}

bool inside(const orvane_terrain_grid& g, orvane_battle_point p) {
    return p.x >= 0 && p.y >= 0 && static_cast<uint64_t>(p.x) < 8 * g.width && static_cast<uint64_t>(p.y) < 8 * g.height;
}

}  // namespace

int orvane_battle_navigation_route(orvane_battle_navigation_scratch* scratch, const orvane_terrain_grid* grid,
                                   const orvane_track_material* material,
                                   const orvane_battle_navigation_settings* settings, orvane_battle_point start,
                                   const orvane_battle_point* targets, uint32_t target_count,
                                   orvane_battle_navigation_result* result) {
    if (scratch == nullptr || grid == nullptr || material == nullptr || settings == nullptr || targets == nullptr ||
        result == nullptr || grid->data == nullptr || material->table == nullptr || material->table_size != 256 ||
        !settings_valid(*settings) || target_count < 1 || target_count > ORVANE_BATTLE_NAVIGATION_MAX_TARGETS ||
        grid->width == 0 || grid->width > 256 || grid->height == 0 || grid->height > 256 || grid->stride < grid->width ||
        !inside(*grid, start))
        return 0;
    *result = orvane_battle_navigation_result{};
    const terrain t{grid, material};
    const int32_t probe = settings->probe_offset;
    const int64_t reach = static_cast<int64_t>(settings->reach_distance) * settings->reach_distance;
    // Two 8-pixel terrain cells make one planner cell, rounded up for odd sizes. The limit of 256
    // a side gives at most 128 x 128 = 16384 cells, exactly what the scratch arrays hold.
    const uint32_t columns = static_cast<uint32_t>((grid->width + 1) / 2);
    const uint32_t rows = static_cast<uint32_t>((grid->height + 1) / 2);
    const uint32_t cells = columns * rows;
    for (uint32_t c = 0; c < cells; ++c) {
        const orvane_battle_point p = centre(c, columns);
        scratch->passable[c] = clear_point(t, p.x, p.y, probe) ? 1 : 0;
        scratch->parent[c] = ORVANE_BATTLE_NAVIGATION_NO_CELL;
    }
    uint16_t target_cells[ORVANE_BATTLE_NAVIGATION_MAX_TARGETS];
    for (uint32_t k = 0; k < target_count; ++k)
        target_cells[k] = inside(*grid, targets[k]) ? nearest_cell(scratch, columns, rows, targets[k].x, targets[k].y)
                                                    : ORVANE_BATTLE_NAVIGATION_NO_CELL;
    const uint16_t start_cell = nearest_cell(scratch, columns, rows, start.x, start.y);
    // With no passable cell near the start the plan still counts as made, with found left at 0.
    if (start_cell == ORVANE_BATTLE_NAVIGATION_NO_CELL) return 1;

    uint32_t head = 0;
    uint32_t tail = 0;
    scratch->queue[tail++] = start_cell;
    // The start is its own parent, which marks it visited.
    scratch->parent[start_cell] = start_cell;
    while (head < tail) {
        const uint16_t cell = scratch->queue[head++];
        // Cells leave the queue in order of step count, so the first match is the target with the
        // fewest steps, not the shortest pixel distance. Targets sharing a cell resolve to the
        // lowest index.
        for (uint32_t k = 0; k < target_count; ++k) {
            if (target_cells[k] != cell) continue;
            result->target = static_cast<uint16_t>(k);
            result->found = 1;
            // The start cell's centre is the fallback when neither the target nor a later path
            // cell is within reach on a clear line.
            orvane_battle_point point = centre(start_cell, columns);
            if (squared(targets[k], start) <= reach && line_clear(t, start, targets[k], probe)) {
                point = targets[k];
            } else {
                // Walks from the target back to the start, so the first cell that passes is the
                // farthest usable one.
                for (uint16_t c = cell; c != start_cell; c = scratch->parent[c]) {
                    const orvane_battle_point p = centre(c, columns);
                    if (squared(p, start) <= reach && line_clear(t, start, p, probe)) {
                        point = p;
                        break;
                    }
                }
            }
            result->x = point.x;
            result->y = point.y;
            return 1;
        }
        const uint32_t col = cell % columns;
        const uint32_t row = cell / columns;
        uint32_t next[4];
        uint32_t n = 0;
        if (row > 0) next[n++] = cell - columns;
        if (col + 1 < columns) next[n++] = cell + 1;
        if (row + 1 < rows) next[n++] = cell + columns;
        if (col > 0) next[n++] = cell - 1;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t c = next[i];
            if (!scratch->passable[c] || scratch->parent[c] != ORVANE_BATTLE_NAVIGATION_NO_CELL) continue;
            // The parent is set on queuing, not on removal, so a cell enters the queue once and
            // tail cannot pass the cell count.
            scratch->parent[c] = cell;
            scratch->queue[tail++] = static_cast<uint16_t>(c);
        }
    }
    return 1;
}
