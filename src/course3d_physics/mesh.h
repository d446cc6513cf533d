// The course3d_physics module: the collision world of a 3D course: the mesh interface and its exact
// integer queries (this header), the floor trace, moving objects (`motion`), the collision index
// (`collision_index`, the only heap user of the 3D physics), the kart state and tick (`kart_state`,
// `kart_tick`), kart contacts and hazards (`kart_contacts`) and item body motion (`item_body`).
//
// The collision mesh interface of every 3D query and the exact integer queries over it.
// Coordinates are Q16.16 metres, directions Q2.30; the world is Z-up. Queries keep no state,
// never allocate, and return 1 found, 0 nothing, -1 for invalid arguments or a mesh fault.
#pragma once

#include "course3d_format/course_3d.h"
#include "course3d_format/fixed_3d.h"

#include <cstdint>

struct orvane_mesh_triangle {
    orvane_fixed_3d_vec a;
    orvane_fixed_3d_vec b;
    orvane_fixed_3d_vec c;
    uint32_t surface_index;
    uint32_t respawn_row;  // 0xFFFFFFFF for none
};

// The surface kinds that the queries and the kart dynamics tell apart; the others (0 to 2) are
// ground that differs only by its coefficients.
enum : uint32_t {
    ORVANE_MESH_SURFACE_WALL = 3,           // never chosen as a floor
    ORVANE_MESH_SURFACE_BOOST = 4,          // a boost panel
    ORVANE_MESH_SURFACE_RAMP = 5,           // a launch ramp
    ORVANE_MESH_SURFACE_OUTSIDE_FIRST = 6,  // 6 to 8 lie outside the driveable mesh
    ORVANE_MESH_SURFACE_OUTSIDE_LAST = 8,
    ORVANE_MESH_SURFACE_CANNON = 9,
    ORVANE_MESH_SURFACE_KINDS = 10,
};
constexpr bool orvane_mesh_surface_outside(uint32_t kind) {
    return kind >= ORVANE_MESH_SURFACE_OUTSIDE_FIRST && kind <= ORVANE_MESH_SURFACE_OUTSIDE_LAST;
}

// Kind 0..9, then the coefficients in the order the kart tick reads them, the flag bytes and
// the glide-ramp byte. The queries read only the kind.
struct orvane_mesh_surface {
    uint32_t kind;
    int32_t shape;
    int32_t speed;
    int32_t slowdown;
    int32_t ratio;
    int32_t further;
    int32_t launch_speed;
    int32_t gravity_scale;
    int32_t jump_length;
    int32_t cannon_target[3];
    int32_t cannon_direction[3];
    uint8_t one_sided;
    uint8_t gravity_surface;
    uint8_t terrain_class;
    uint8_t trick_flag;
    uint8_t glide_ramp;
};

constexpr uint32_t orvane_mesh_max_triangles = 0x40000;

struct orvane_mesh {
    void* context;
    uint32_t triangle_count;
    int32_t gravity;  // Q16.16 m/s^2, 0..0x4000000
    int (*triangle)(void* context, uint32_t index, orvane_mesh_triangle* out);
    int (*surface)(void* context, uint32_t index, orvane_mesh_surface* out);
    // Optional: 1 with *index set to a candidate at or after start, 0 when none remains.
    int (*next_triangle)(void* context, const orvane_fixed_3d_vec* box_min, const orvane_fixed_3d_vec* box_max,
                         uint32_t start, uint32_t* index);
    // Optional: moves what rests on a triangle by its motion from the previous tick to this one.
    int (*carry)(void* context, uint32_t index, orvane_fixed_3d_vec* point, orvane_fixed_3d_vec* direction,
                 orvane_fixed_3d_vec* vector);
    // Optional: the face normal of triangle `index`, whose vertices `triangle` holds as `triangle`
    // gave them, exactly as orvane_mesh_query_normal computes it (a mesh that keeps its normals
    // answers without the square root); 0 for a degenerate triangle.
    int (*normal)(void* context, uint32_t index, const orvane_mesh_triangle* triangle, orvane_fixed_3d_vec* out);
    // Optional, beside next_triangle: the candidates next_triangle gives one after another from
    // start, in increasing order, from one walk of the mesh's own index: up to `capacity` of them
    // in `out` and their number in *count; 1 when these are all, 2 when more may follow the last
    // of them, -1 for a fault.
    int (*candidates)(void* context, const orvane_fixed_3d_vec* box_min, const orvane_fixed_3d_vec* box_max,
                      uint32_t start, uint32_t* out, uint32_t capacity, uint32_t* count);
};

// The candidate triangles of a box one after another, exactly as orvane_mesh_query_next_triangle
// answers from `start` with the start moved past each answer; a mesh that offers `candidates`
// walks its index once for many answers. Lives on its caller's stack; allocates nothing.
constexpr uint32_t orvane_mesh_walk_capacity = 48;
struct orvane_mesh_walk {
    const orvane_mesh* mesh;
    orvane_fixed_3d_vec box_min;
    orvane_fixed_3d_vec box_max;
    uint32_t start;  // where the next answer or the next fill starts
    uint32_t count;  // answers held in list
    uint32_t at;     // the next of them to give
    uint32_t last;   // 1 when the list holds every remaining answer
    uint32_t list[orvane_mesh_walk_capacity];
};
// Starts (or restarts, with a new box) a walk; the box is copied.
void orvane_mesh_walk_begin(orvane_mesh_walk* walk, const orvane_mesh* mesh, const orvane_fixed_3d_vec* box_min,
                            const orvane_fixed_3d_vec* box_max, uint32_t start);
// orvane_mesh_query_next_triangle's answer at the walk's start: 1 with *index (the start moves
// past it), 0 when none remains, -1 for invalid arguments or a mesh fault.
int orvane_mesh_walk_next(orvane_mesh_walk* walk, uint32_t* index);

struct orvane_mesh_support {
    uint32_t triangle_index;
    uint32_t surface_index;
    uint32_t surface_kind;
    uint32_t respawn_row;
    orvane_fixed_3d_vec normal;
    orvane_fixed_3d_vec point;
    int32_t gap;
};

struct orvane_mesh_sweep_hit {
    uint64_t fraction;  // units of 2^-32 of the sweep
    uint32_t triangle_index;
    uint32_t surface_index;
    uint32_t surface_kind;
    uint32_t respawn_row;
    orvane_fixed_3d_vec normal;  // turned towards the start side
    orvane_fixed_3d_vec centre;
    orvane_fixed_3d_vec touch;
};

struct orvane_mesh_contact {
    uint32_t triangle_index;
    uint32_t surface_index;
    uint32_t surface_kind;
    uint32_t respawn_row;
    orvane_fixed_3d_vec normal;
    orvane_fixed_3d_vec closest;
    int32_t depth;
    uint8_t inside;
};

int orvane_mesh_query_bounds(const orvane_fixed_3d_vec* p, const orvane_fixed_3d_vec* q, uint32_t margin,
                             orvane_fixed_3d_vec* box_min, orvane_fixed_3d_vec* box_max);
int orvane_mesh_query_next_triangle(const orvane_mesh* mesh, const orvane_fixed_3d_vec* box_min,
                                    const orvane_fixed_3d_vec* box_max, uint32_t start, uint32_t* index);
int orvane_mesh_query_normal(const orvane_mesh_triangle* triangle, orvane_fixed_3d_vec* normal);
// The normal of triangle `index` of the mesh, read as `triangle`: the mesh's own when it keeps
// them, else orvane_mesh_query_normal's; the same value either way.
int orvane_mesh_triangle_normal(const orvane_mesh* mesh, uint32_t index, const orvane_mesh_triangle* triangle,
                                orvane_fixed_3d_vec* normal);
int orvane_mesh_query_inside(const orvane_mesh_triangle* triangle, const orvane_fixed_3d_vec* point,
                             const orvane_fixed_3d_vec* normal);
void orvane_mesh_query_closest(const orvane_mesh_triangle* triangle, const orvane_fixed_3d_vec* point,
                               const orvane_fixed_3d_vec* normal, orvane_fixed_3d_vec* closest);
// 1 when orvane_mesh_query_closest's point for `point` (any unit normal of the face) is sure to
// lie farther than `reach` from it, so that the integer length of their difference exceeds it:
// the point is that far from the triangle's box widened by the rounding of the search. 0 when
// it may be nearer, or for vertices or a point outside +-0x10000000. Costs a box, not a search.
int orvane_mesh_query_beyond(const orvane_mesh_triangle* triangle, const orvane_fixed_3d_vec* point, int64_t reach);
int orvane_mesh_query_segment_sphere(const orvane_fixed_3d_vec* start, const orvane_fixed_3d_vec* end,
                                     const orvane_fixed_3d_vec* centre, int32_t radius, uint64_t* fraction);
int orvane_mesh_query_support(const orvane_mesh* mesh, const orvane_fixed_3d_vec* centre, int32_t radius,
                              int32_t depth, int32_t minimum_up, orvane_mesh_support* out);
int orvane_mesh_query_sweep_faces(const orvane_mesh* mesh, const orvane_fixed_3d_vec* start,
                                  const orvane_fixed_3d_vec* end, int32_t radius, orvane_mesh_sweep_hit* out);
int orvane_mesh_query_overlap(const orvane_mesh* mesh, uint32_t triangle_index, const orvane_fixed_3d_vec* centre,
                              int32_t radius, orvane_mesh_contact* out);

// A triangle fetched through the mesh with its surface and face normal; shared with the
// floor trace and the collision index.
struct orvane_mesh_fetched {
    orvane_mesh_triangle triangle;
    orvane_mesh_surface surface;
    orvane_fixed_3d_vec normal;
};
// 1 on success; 0 for an index out of range, a failed operation, a kind above 9, a vertex
// outside +-0x10000000 or a degenerate normal.
int orvane_mesh_fetch(const orvane_mesh* mesh, uint32_t index, orvane_mesh_fetched* out);
// 1 when every vertex component lies within +-0x10000000.
int orvane_mesh_triangle_in_range(const orvane_mesh_triangle* triangle);

// Fills the mesh surface record from a decoded SURF row that the caller has validated.
void orvane_mesh_surface_from_course(const orvane_course_3d_surface_info* row, orvane_mesh_surface* out);
