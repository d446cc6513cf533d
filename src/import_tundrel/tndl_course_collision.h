// Collision rules of Tundrel courses: the surface types, which faces a surface's flags keep, the
// coarse grid's size check and the floor query over collision faces.
#pragma once

#include <cstdint>

#include "import/import_engine.h"
#include "import_tundrel/tndl_course.h"

// The SURF values of one source surface type.
struct tndl_surface_kind {
    uint32_t kind;
    int32_t a, b, c;  // Q16.16
    uint8_t floor;    // 0: left out of floor queries, the coarse grid and route links
    uint8_t reflect;
};

// The values of source type `type`; fails on an unknown type.
tndl_surface_kind tndl_surface_type(ri_context* ctx, const char* name, uint32_t type);

// 1 when a face with this Q2.30 normal z component collides under the surface flags.
int tndl_surface_keeps(uint32_t flags, int32_t normal_z);

// Checks the coarse grid (64 m cells) over an x-y extent (Q16.16 widths); returns the cell count.
uint32_t tndl_collision_grid_cells(ri_context* ctx, const char* name, int64_t x_extent, int64_t y_extent);

// A collision face for floor queries: corners in Q16.16 metres, z up.
struct tndl_collision_face {
    int32_t corner[3][3];
    uint8_t floor;
};

// The highest face height at (x, y) at most 3 m above point z; `all` also asks faces that are
// not floors. Returns 0 (height untouched) when none qualifies.
int tndl_surface_at(const tndl_collision_face* faces, uint32_t count, const int32_t point[3], int all, int32_t* height);

// Collision-mode walks of one course's lists; `commands` counts across the whole course.
struct tndl_collision_walk {
    const uint8_t* segment6;  // course data
    uint64_t size6;
    const uint8_t* segment7;  // expanded display list
    uint64_t size7;
    uint32_t vertex_count;
    uint32_t course;
    uint32_t commands;
    tndl_vertex_cache cache;
};

constexpr uint32_t TNDL_COLLISION_BUDGET = 1000000;
constexpr uint32_t TNDL_COLLISION_NESTING = 32;

// Receives each triangle (source vertex indices) with the present-in mask in force (-1 none).
using tndl_collision_sink = void (*)(void* user, const uint32_t triangle[3], int32_t mask);

// Walks the list at `address` (segment 6 or 7) with fresh vertex slots.
void tndl_collision_list(ri_context* ctx, const char* name, tndl_collision_walk* walk, uint32_t address,
                         tndl_collision_sink sink, void* user);
