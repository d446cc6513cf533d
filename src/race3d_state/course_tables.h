// What the racers and the item world both read from a 3D course's own tables: the collision
// tables served as a mesh, and the crossing of a checkpoint gate by a move.
#pragma once

#include "course3d_format/course_3d.h"
#include "course3d_physics/mesh.h"

#include <cstdint>

// The course's own collision tables as a mesh (context = the course; no next-triangle or carry).
int orvane_mesh_racer_course_mesh(const orvane_course_3d* course, orvane_mesh* out);
// The same tables as the item world reads them: a triangle in a gravity zone is not served.
int orvane_mesh_items_course_mesh(const orvane_course_3d* course, orvane_mesh* out);
// Whether the move from `previous` to `current` crosses the gate; the fraction (Q2.30 along the
// move) is written only on a crossing. Bad arguments give false.
bool orvane_mesh_racer_gate_crossing(const orvane_course_3d_checkpoint_info* gate, const int32_t previous[3],
                                     const int32_t current[3], int64_t* fraction);
// The same test on arguments the caller has already checked.
bool orvane_mesh_gate_crossed(const orvane_course_3d_checkpoint_info& gate, const int32_t previous[3],
                              const int32_t current[3], int64_t* fraction);
