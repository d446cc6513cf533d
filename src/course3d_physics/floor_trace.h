// The floor trace of walking actors: follows the floor across connected triangles from an
// anchor on one floor to a target seen from above, so a point over a bridge and under it
// resolves to the floor that is reached by walking. Exact integer fractions, no allocation.
#pragma once

#include "course3d_physics/mesh.h"

#include <cstdint>

struct orvane_mesh_floor_anchor {
    uint32_t triangle_index;
    int32_t x;
    int32_t y;
    int32_t z;  // exactly the floor height of the triangle at (x, y)
};

struct orvane_mesh_floor {
    uint32_t triangle_index;
    int32_t x;
    int32_t y;
    int32_t z;
    orvane_fixed_3d_vec normal;
    uint32_t surface_index;
    uint32_t surface_kind;
    uint32_t respawn_row;
};

enum : int {
    orvane_mesh_floor_found = 0,
    orvane_mesh_floor_invalid = 1,      // bad arguments, a mesh fault or an anchor off its floor
    orvane_mesh_floor_ambiguous = 2,    // overlapping floors on the path that do not connect
    orvane_mesh_floor_too_many = 3,     // more than 512 floors along the path
    orvane_mesh_floor_not_reached = 4,  // no reached floor holds the target
};

constexpr int orvane_mesh_floor_slots = 512;

int orvane_mesh_query_floor_trace(const orvane_mesh* mesh, const orvane_mesh_floor_anchor* anchor, int32_t target_x,
                                  int32_t target_y, int32_t minimum_up, orvane_mesh_floor* out);
