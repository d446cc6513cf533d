// Moving course objects: the motion record parsed from an object's "tova:motion" properties,
// its validity, the pose at a tick (rotation about a pivot plus an offset), point posing and
// the carry of what stands on a moving object. A pose depends on the motion and the tick alone.
#pragma once

#include "course3d_format/course_3d.h"
#include "course3d_format/fixed_3d.h"

#include <cstdint>

constexpr uint32_t orvane_mesh_motion_spin = 1;
constexpr uint32_t orvane_mesh_motion_swing = 2;
constexpr uint32_t orvane_mesh_motion_route = 3;
constexpr uint32_t orvane_mesh_motion_max_nodes = 256;

struct orvane_mesh_object_motion {
    uint32_t kind;
    uint32_t phase;
    orvane_fixed_3d_vec pivot;
    orvane_fixed_3d_vec axis;
    int32_t spin_rate;  // 1/65536 angle unit per tick
    uint32_t spin_run;
    uint32_t spin_ramp;
    uint32_t spin_stop;
    uint32_t swing_amplitude;
    uint32_t swing_period;
    uint32_t route_count;
    uint32_t route_wait;
    uint32_t route_face;
    orvane_fixed_3d_vec route_nodes[orvane_mesh_motion_max_nodes];
    uint32_t route_ticks[orvane_mesh_motion_max_nodes];
    orvane_fixed_3d_vec sway_axis;
    int32_t sway_length;
    uint32_t sway_links;
    uint32_t sway_amplitude;
    uint32_t sway_period;
    uint32_t sway_lag;
};

struct orvane_mesh_pose {
    int32_t r[9];  // Q2.30, row order
    orvane_fixed_3d_vec pivot;
    orvane_fixed_3d_vec offset;
};

// 1 parsed, 0 the object does not move, -1 invalid; out is written only on success.
int orvane_mesh_collision_object_motion(const orvane_course_3d* course, uint32_t object,
                                        orvane_mesh_object_motion* out);
int orvane_mesh_motion_valid(const orvane_mesh_object_motion* motion);
void orvane_mesh_motion_pose(const orvane_mesh_object_motion* motion, uint32_t tick, orvane_mesh_pose* out);
int orvane_mesh_motion_route_within(const orvane_mesh_object_motion* motion, uint32_t tick, uint32_t window_start,
                                    uint32_t window_end);
void orvane_mesh_pose_point(const orvane_mesh_pose* pose, const orvane_fixed_3d_vec* point, orvane_fixed_3d_vec* out);
void orvane_mesh_pose_carry(const orvane_mesh_pose* previous, const orvane_mesh_pose* current,
                            orvane_fixed_3d_vec* point, orvane_fixed_3d_vec* direction, orvane_fixed_3d_vec* vector);
