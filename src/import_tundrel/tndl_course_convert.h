// One Tundrel course into a 3D course: the course rows the cartridge does not hold, the course
// state the conversion keeps while it writes the rows, and the floor queries it hands on to the
// course actors.
#pragma once

#include <cstdint>

#include "import/import_engine.h"
#include "import_ferrow/frrw_builder.h"
#include "import_tundrel/tndl_converters.h"
#include "import_tundrel/tndl_course.h"
#include "import_tundrel/tndl_course_collision.h"
#include "import_tundrel/tndl_course_state.h"

// What the importer knows of each course besides its name, cup and slot (row = course index).
struct tndl_course_source {
    uint32_t map_offset;       // surface map in the course data segment; 0 for battle stages
    uint32_t battle_lists[5];  // segment-7 lists of a battle stage's collision, 0 ends
    uint8_t battle_surface;
    uint8_t opaque_default;
    uint8_t centred_grid;
    uint8_t has_fall_height;
    int16_t fall_height;  // source units
    uint32_t item_list;   // item boxes in the course data segment
    int16_t arena_half;   // source units
    int16_t arena_floor;
    uint8_t circular;
};
extern const tndl_course_source tndl_course_sources[20];

// The course's song content id: 0 beyond course 19.
uint32_t tndl_course_song(uint32_t course);

constexpr uint32_t TNDL_MATERIAL_LIMIT = 256;
constexpr uint32_t TNDL_SURFACE_LIMIT = 256;
constexpr uint32_t TNDL_TRIANGLE_LIMIT = 262144;

// A render triangle waiting for the cleaning passes.
struct tndl_render_triangle {
    frrw_corner_vertex corner[3];
    int32_t normal[3];  // Q2.30
    uint32_t material;
    uint32_t terrain;  // 1 when a corner's terrain code is not 4
};

struct tndl_surface_key {
    uint32_t type, flags;
    int32_t mask, zone;
};

// The state of one course conversion: one zeroed block.
struct tndl_course_state {
    ri_context* ctx;
    frrw_model_builder* b;
    const char* name;
    uint32_t index;
    const tndl_course_source* source;
    bool battle;

    const uint8_t* segment6;
    uint64_t size6;
    const uint8_t* segment7;
    uint64_t size7;
    const uint8_t* vertices;  // 14 bytes each
    uint32_t vertex_count;
    const uint8_t* textures;  // segment 5
    uint64_t texture_size;
    ri_bytes segment13;              // the shared segment, decoded once it is needed (or given)
    const tndl_course_given* given;  // what the caller already decoded; may be null

    tndl_captured_state* captured;  // one per command of segment 7
    uint8_t* captured_flags;
    uint8_t* tints;  // one per source vertex
    uint32_t scroll_positions[11];

    // Drawing state of the render walk.
    tndl_captured_state draw;
    uint32_t scroll;
    int32_t mask;
    bool white, hidden;
    tndl_vertex_cache cache;

    // Materials made from drawing states.
    uint32_t keys[TNDL_MATERIAL_LIMIT][9];
    uint32_t key_rows[TNDL_MATERIAL_LIMIT];
    uint32_t key_count;
    uint32_t common_span, common_span_count;
    uint32_t mask_span, mask_span_count;
    int32_t span_mask;  // -1 until a masked material exists

    ri_buffer* triangles[3];  // tndl_render_triangle by blend class
    ri_buffer* faces;         // tndl_decal_face, the duplicate test's kept faces
    uint32_t* face_heads;     // 4 m cells hashed to chains of kept faces (node + 1)
    ri_buffer* face_nodes;    // {face, next node + 1}
    ri_buffer* face_wide;     // faces over too many cells, asked every time
    ri_buffer* face_seen;     // per face: the last candidate that gathered it, + 1
    ri_buffer* face_near;     // the current candidate's gathered faces
    uint32_t face_stamp;      // candidates so far

    // Collision.
    tndl_surface_key surfaces[TNDL_SURFACE_LIMIT];
    uint32_t surface_count;
    uint32_t current_surface;
    ri_buffer* collision;  // tndl_collision_face per COLT row
    uint32_t collision_count;
    int32_t lowest_y;  // source units
    bool has_lowest;
    uint32_t* grid_start;  // cell -> first index in grid_items (cells + 1 entries)
    uint32_t* grid_items;
    int32_t (*face_box)[4];  // per COLT row: x-y footprint box (min x, min y, max x, max y), 1/256 m
    int32_t grid_min[2];
    uint32_t grid_size[2];

    // Routes.
    int32_t (*path_points[4])[3];  // converted
    int32_t (*path_source[4])[3];  // source units
    uint32_t path_count[4];
    uint32_t* path_mapped[4];
    uint32_t gates[TNDL_MAX_GATES];
    uint32_t gate_count;
    tndl_gate_node nodes[TNDL_MAX_GATES];
    uint32_t node_count;
    uint32_t node_first[TNDL_MAX_GATES + 1];  // first node of each gate
};

// Converts the course of `row`; the sections are registered only once every row was written.
// `given`, when not null, holds what its caller already decoded from the same cartridge; the
// course works out whatever it leaves empty.
void tndl_course_run(ri_context* ctx, uint32_t row, const char* display_name, uint32_t cup, uint32_t slot,
                     bool battle, const tndl_course_given* given = nullptr);

// The shared segment of the course's cartridge, decoded at most once per course.
ri_bytes tndl_course_segment13(tndl_course_state* c);

// Floor queries of a converted course: 1 with the highest face at most 3 m above the point.
int tndl_course_floor(const tndl_course_state* c, const int32_t point[3], int32_t* height);
int tndl_course_surface(const tndl_course_state* c, const int32_t point[3], int32_t* height);

// The course actors of a course converted up to its item boxes: segment 3 from the actor
// textures, segments 5, 6 and 7 of the course, the shared segment 13, the floor queries and race
// path 0 (none for battle stages), handed to tndl_objects.
void tndl_course_actors(tndl_course_state* c);
