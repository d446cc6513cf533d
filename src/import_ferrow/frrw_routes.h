// Routes of a converted course: CPU and item routes as graphs of the course map's point paths,
// closed object routes for moving objects (from an object path or from computed points), the
// successor lists of a point graph and the predecessor table the respawn search walks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "import_ferrow/frrw_builder.h"
#include "import_ferrow/frrw_qom.h"

// Successors of point i: list[start[i] .. start[i + 1] - 1], without repeats, in order of first
// appearance. start holds point_count + 1 entries.
struct frrw_point_graph {
    const uint32_t* start;
    const uint32_t* list;
    uint32_t point_count;
};

struct frrw_predecessors {
    const uint32_t* point;  // predecessor of every point
    const uint8_t* state;   // 0 none, 1 replaceable, 2 fixed
};

constexpr uint32_t FRRW_ROUTE_CPU = 0;
constexpr uint32_t FRRW_ROUTE_ITEM = 1;
constexpr uint32_t FRRW_ROUTE_OBJECT = 2;

// A closed route through the points (metres) with the leg speed of each; its RTHD row.
uint32_t frrw_object_route(frrw_model_builder* b, const int32_t (*points)[3], const int32_t* speeds, uint32_t count);
// Directed links of the point paths in generation order (pairs from, to); returns their number
// and writes them when `out` is not null.
size_t frrw_point_links(const frrw_qom_point_path* paths, uint32_t path_count, int battle, uint32_t (*out)[2]);
frrw_point_graph frrw_point_graph_of(ri_context* ctx, const frrw_qom_point_path* paths, uint32_t path_count,
                                     uint32_t point_count, int battle);
frrw_predecessors frrw_predecessors_of(ri_context* ctx, const frrw_point_graph* graph);
// A CPU (kind 0) or item (kind 1) route graph; `label` names it in messages ("CPU (EPOI)").
// Returns the RTHD row.
uint32_t frrw_route(frrw_model_builder* b, const char* course_label, uint32_t kind, const frrw_qom_point* points,
                    uint32_t point_count, const frrw_qom_point_path* paths, uint32_t path_count, int battle,
                    const char* label);
// The closed route of a moving object along its object path: motion class 1 follows the path
// back and forth from the point nearest the object; speed 0 takes leg speeds from the path.
uint32_t frrw_path_route(frrw_model_builder* b, const char* course_label, const frrw_qom_map* map, int32_t path,
                         const char* class_name, uint32_t motion_class, const int32_t position[3], uint32_t speed);
