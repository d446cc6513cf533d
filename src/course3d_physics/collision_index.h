// The collision world of one 3D course: built once from its tables, validated completely, and
// served through orvane_mesh at rest or posed for a tick with its moving objects; it also holds
// the course hazards. The only heap user of the 3D physics; per-tick use allocates nothing.
#pragma once

#include "course3d_format/course_3d.h"
#include "course3d_physics/mesh.h"
#include "course3d_physics/motion.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr uint32_t orvane_mesh_collision_max_motions = 64;
constexpr uint32_t orvane_mesh_collision_max_hazards = 64;
constexpr uint32_t orvane_mesh_collision_none = 0xFFFFFFFFu;

struct orvane_mesh_collision_entry {
    orvane_mesh_triangle triangle;
    orvane_fixed_3d_vec normal;
    orvane_fixed_3d_vec box_min;
    orvane_fixed_3d_vec box_max;
    uint32_t motion_slot;  // none for a static triangle
};

struct orvane_mesh_collision_node {
    orvane_fixed_3d_vec box_min;
    orvane_fixed_3d_vec box_max;
    uint32_t lowest;
    uint32_t highest;
    uint32_t left;
    uint32_t right;
    uint32_t first;
    uint32_t count;  // 1..8 for a leaf, 0 for an inner node
};

// Reactions: 0 bump, 1 spin bumper, 2 spin, 3 tumble, 4 squash.
struct orvane_mesh_hazard {
    orvane_fixed_3d_vec centre;
    int32_t radius;
    uint32_t motion_slot;
    uint32_t period;
    uint32_t active;
    uint8_t reaction;
    uint8_t box;
    orvane_fixed_3d_vec half;
    int32_t axes[9];  // rows: the box's local x, y, z axes in world coordinates
};

// A direct-mapped table of cells. A cell is a 4 m cube of the grid (or a 4 m column where the
// query spans the whole height) widened by 4 m on its far sides; its list holds every present
// triangle whose box meets it, in increasing order. A query box inside a cell's box has as its
// candidates exactly those of the list whose boxes meet the query box, so a list serves every
// query of a body near it until the body leaves the cell; only a different cell hashed to the
// same slot replaces it. A list is walked out of the tree when its cell is asked for a second
// time in a row.
struct orvane_mesh_collision_cells {
    static constexpr int shift = 18;
    static constexpr int32_t reach = 0x40000;
    static constexpr uint32_t slots = 1024;
    static constexpr uint32_t capacity = 96;
    static constexpr int32_t whole = INT32_MIN;  // the key of an axis the query spans whole
    struct cell {
        int32_t key[3];
        uint32_t state;  // 0 empty, 1 listed, 2 more triangles than a list holds, 3 asked for once
        uint32_t count;
    };
    std::atomic<uint32_t> busy{0};
    cell cells[slots];
    uint32_t lists[slots * capacity];
};

struct orvane_mesh_collision_index {
    orvane_mesh mesh;
    orvane_mesh_collision_entry* triangles;
    orvane_mesh_surface* surfaces;
    orvane_mesh_collision_node* nodes;
    uint32_t* present;
    uint32_t surface_count;
    uint32_t node_count;
    uint32_t motion_count;
    orvane_mesh_object_motion motions[orvane_mesh_collision_max_motions];
    uint32_t motion_objects[orvane_mesh_collision_max_motions];
    // The box of all triangles of each motion slot at rest (inverted for a slot without any): a
    // query box carried into a slot's rest frame that misses it has no candidate of that slot.
    orvane_fixed_3d_vec motion_box_min[orvane_mesh_collision_max_motions];
    orvane_fixed_3d_vec motion_box_max[orvane_mesh_collision_max_motions];
    uint32_t hazard_count;
    orvane_mesh_hazard hazards[orvane_mesh_collision_max_hazards];
    uint64_t generation;  // this index's own number, never given to another index in the process
    // Each candidate list of a cell of space once walked out of the tree: a body that stays in one
    // cell from tick to tick filters that list instead of walking again. Allocated with the index,
    // written only under its own flag, and never part of any race state; null serves every query
    // from the tree.
    orvane_mesh_collision_cells* cells;
};

struct orvane_mesh_posed {
    orvane_mesh mesh;
    const orvane_mesh_collision_index* index;
    orvane_mesh_pose current[orvane_mesh_collision_max_motions];
    orvane_mesh_pose previous[orvane_mesh_collision_max_motions];
};

orvane_mesh_collision_index* orvane_mesh_collision_index_create_present(const orvane_course_3d* course,
                                                                        uint32_t presence, char* message,
                                                                        size_t message_size);
orvane_mesh_collision_index* orvane_mesh_collision_index_create(const orvane_course_3d* course, char* message,
                                                                size_t message_size);
void orvane_mesh_collision_index_close(orvane_mesh_collision_index* index);
const orvane_mesh* orvane_mesh_collision_index_course(const orvane_mesh_collision_index* index);
const orvane_mesh* orvane_mesh_collision_index_at(const orvane_mesh* mesh, uint32_t tick, orvane_mesh_posed* storage);
// For the mesh of a collision index as built (not a posed one), a number no other index in this
// process has: the mesh's answers never change while it lives, so a caller may keep answers by
// it. 0 for any other mesh.
uint64_t orvane_mesh_collision_index_generation(const orvane_mesh* mesh);
// The hazard count; arrays hold up to 64 entries. Reactions may be null; so may the kart point.
uint32_t orvane_mesh_collision_hazards_near(const orvane_mesh* mesh, uint32_t tick, const orvane_fixed_3d_vec* kart,
                                            orvane_fixed_3d_vec* centres, int32_t* radii, uint8_t* reactions);
uint32_t orvane_mesh_collision_hazards(const orvane_mesh* mesh, uint32_t tick, orvane_fixed_3d_vec* centres,
                                       int32_t* radii, uint8_t* reactions);
