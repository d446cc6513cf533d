// Thrown and dropped item bodies of 3D races: a sphere moved over the collision mesh one tick at
// a time (gravity, substeps swept against faces with bounces, overlap push-out, floor snapping).
// A tick works on a copy; any status but 0 leaves the motion and the events untouched.
#pragma once

#include "course3d_format/item_rules.h"
#include "course3d_physics/mesh.h"

#include <cstdint>

struct orvane_mesh_item_motion {
    orvane_fixed_3d_vec position;
    orvane_fixed_3d_vec velocity;
    orvane_fixed_3d_vec ground_normal;
    int32_t ground_triangle;
    int32_t ground_surface;
    int32_t ground_respawn;
    uint32_t bounces;
    uint8_t kind;  // 0 thrown, 1 dropped
    uint8_t grounded;
};

struct orvane_mesh_item_motion_events {
    uint32_t wall_contacts;
    uint8_t landed;
    uint8_t came_to_rest;
};

enum orvane_mesh_item_motion_phase : uint32_t {
    orvane_mesh_item_phase_overlap = 1,
    orvane_mesh_item_phase_sweep = 2,
    orvane_mesh_item_phase_substeps = 3,
};

struct orvane_mesh_item_motion_fault {
    uint32_t phase;
    uint32_t count;
    int32_t triangle;
    orvane_fixed_3d_vec position;
    orvane_fixed_3d_vec velocity;
    int32_t radius;
    orvane_fixed_3d_vec normal;
    orvane_fixed_3d_vec remaining;
    uint64_t fraction;
};

enum orvane_mesh_item_motion_status : int {
    orvane_mesh_item_ok = 0,
    orvane_mesh_item_invalid = 1,
    orvane_mesh_item_outside = 2,
    orvane_mesh_item_budget = 3,
    orvane_mesh_item_bounce_limit = 4,
};

int orvane_mesh_item_motion_init(orvane_mesh_item_motion* motion, uint32_t kind, const orvane_fixed_3d_vec* position,
                                 const orvane_fixed_3d_vec* velocity);
int orvane_mesh_item_motion_tick_diagnostic(orvane_mesh_item_motion* motion, const orvane_mesh_item_rules* rules,
                                            const orvane_mesh* mesh, int32_t minimum_up,
                                            orvane_mesh_item_motion_events* events,
                                            orvane_mesh_item_motion_fault* fault);
int orvane_mesh_item_motion_tick(orvane_mesh_item_motion* motion, const orvane_mesh_item_rules* rules,
                                 const orvane_mesh* mesh, int32_t minimum_up, orvane_mesh_item_motion_events* events);
const char* orvane_mesh_item_motion_status_name(int status);
const char* orvane_mesh_item_motion_fault_phase_name(uint32_t phase);
