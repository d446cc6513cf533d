// The Battle planner of the CPU karts: a grid of 16 x 16-pixel cells over the arena, a
// breadth-first search from the kart's cell to the nearest target cell (an item box or a
// rival), and the farthest point along the path the kart reaches in a straight clear line
// within the reach distance. Works on its arguments and a caller-owned scratch record only.
#pragma once

#include <cstdint>

#include "pack/driver_tables.h"
#include "pack/track_material.h"

constexpr uint32_t ORVANE_BATTLE_NAVIGATION_MAX_CELLS = 16384;  // 128 x 128
constexpr uint32_t ORVANE_BATTLE_NAVIGATION_MAX_TARGETS = 68;
constexpr uint16_t ORVANE_BATTLE_NAVIGATION_NO_CELL = 0xFFFF;

// The Battle odds record's navigation block, in its order.
struct orvane_battle_navigation_settings {
    uint16_t near_speed_cap;    // 1 to 2,016
    uint16_t far_speed_cap;     // 1 to the near cap
    uint16_t near_angle_limit;  // at least 1
    uint16_t far_angle_limit;   // above the near limit, at most 32,768
    uint16_t probe_offset;      // 1 to 7 pixels
    uint16_t reach_distance;    // 16 to 256 pixels
};
static_assert(sizeof(orvane_battle_navigation_settings) == 12);

struct orvane_battle_navigation_scratch {
    uint8_t passable[ORVANE_BATTLE_NAVIGATION_MAX_CELLS];
    uint16_t parent[ORVANE_BATTLE_NAVIGATION_MAX_CELLS];  // 0xFFFF unvisited
    uint16_t queue[ORVANE_BATTLE_NAVIGATION_MAX_CELLS];
};

struct orvane_battle_navigation_result {
    int32_t x;  // steering point, pixels
    int32_t y;
    uint16_t target;  // index of the target reached
    uint8_t found;
};

struct orvane_battle_point {
    int32_t x;
    int32_t y;
};

// 1 planned (found or not), 0 refused: a missing record, table or data, a material view of
// other than 256 entries, a setting out of range, 0 or more than 68 targets, a grid of 0 or
// more than 256 cells a side or a stride below its width, or a start outside the grid.
int orvane_battle_navigation_route(orvane_battle_navigation_scratch* scratch, const orvane_terrain_grid* grid,
                                   const orvane_track_material* material,
                                   const orvane_battle_navigation_settings* settings, orvane_battle_point start,
                                   const orvane_battle_point* targets, uint32_t target_count,
                                   orvane_battle_navigation_result* result);
