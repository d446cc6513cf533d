// The steering of a homing item (a red shell in flight): once per tick it follows the course's
// ITEM routes toward the end of its current segment, or flies straight at its target racer when
// the racer is near and nothing of the course lies between them. The velocity turns by a limited
// angle per tick, speeds up to a top speed and stays in the ground plane while grounded. Exact
// integer arithmetic; any status but 0 leaves the caller's state and velocity untouched.
#pragma once

#include <cstdint>
#include <type_traits>

#include "course3d_format/course_3d.h"
#include "course3d_format/item_rules.h"
#include "course3d_physics/item_body.h"
#include "course3d_physics/mesh.h"

enum orvane_mesh_item_target_status : uint32_t {
    ORVANE_MESH_ITEM_TARGET_OK = 0,
    ORVANE_MESH_ITEM_TARGET_MISSING_ROUTE = 1,
    ORVANE_MESH_ITEM_TARGET_TERMINAL_ROUTE = 2,
    ORVANE_MESH_ITEM_TARGET_NO_DIRECTION = 3,
    ORVANE_MESH_ITEM_TARGET_INVALID = 4,
    ORVANE_MESH_ITEM_TARGET_BUDGET = 5,
};

constexpr uint32_t ORVANE_MESH_ITEM_TARGET_ANY_ROUTE = 0xFFFFFFFFu;
constexpr uint32_t ORVANE_MESH_ITEM_TARGET_MAX_TRANSITIONS = 64;

// Where on the route graph a homing item is.
struct orvane_mesh_item_target {
    uint32_t course_id;
    uint32_t route;        // RTHD row of the ITEM route
    uint32_t node;         // RTND row where the current segment starts
    uint32_t next_node;    // RTND row where it ends
    uint32_t edge;         // RTED row of the current segment
    uint32_t progress;     // Q16 0..0x10000, the furthest fraction along the segment reached
    uint32_t transitions;  // segments advanced in the last steering call, 0..64
    int32_t last_position[3];
    uint8_t found;   // the state holds a route position
    uint8_t direct;  // the last steering aimed straight at the target racer
    int16_t spare;
};
static_assert(std::has_unique_object_representations_v<orvane_mesh_item_target>);

// The nearest point of the ITEM routes (all of them, or only `route`).
uint32_t orvane_mesh_item_target_init(orvane_mesh_item_target* target, const orvane_course_3d* course, uint32_t route,
                                      const orvane_mesh_item_motion* body);
// One steering step; on 0 writes the new state and the new velocity (Q16.16 metres per second).
// `racer` is the target racer's position or null; without a mesh the course tables serve as one.
uint32_t orvane_mesh_item_target_steer_geometry(orvane_mesh_item_target* target_out,
                                                const orvane_mesh_item_target* target_in,
                                                const orvane_course_3d* course, const orvane_mesh_item_rules* rules,
                                                const orvane_mesh_item_motion* body, const int32_t* racer,
                                                uint32_t direct_allowed, int32_t* velocity_out,
                                                const orvane_mesh* mesh);
uint32_t orvane_mesh_item_target_steer(orvane_mesh_item_target* target_out, const orvane_mesh_item_target* target_in,
                                       const orvane_course_3d* course, const orvane_mesh_item_rules* rules,
                                       const orvane_mesh_item_motion* body, const int32_t* racer,
                                       uint32_t direct_allowed, int32_t* velocity_out);
const char* orvane_mesh_item_target_status_name(uint32_t status);
