// The course-level reads of the Tundrel course conversion: the course header, the vertex block,
// the item box list, the command interpreter's vertex cache and triangles, and the lap gates and
// CPU route points built from source paths. Every check fails through ri_fail with the course's
// builder name first.
#pragma once

#include <cstdint>

#include "import/import_engine.h"

constexpr uint64_t TNDL_COURSE_HEADERS = 0x122390;
constexpr uint32_t TNDL_MAX_COURSE_VERTICES = 32768;
constexpr uint32_t TNDL_MAX_ITEM_BOXES = 255;
constexpr uint32_t TNDL_MAX_GATES = 256;

// Twelve big-endian words at TNDL_COURSE_HEADERS + 48 x course index.
struct tndl_course_header {
    uint32_t words[12];
};

// Source lengths into Q16.16 metres: s x 327,680 / 88, truncated toward zero.
int32_t tndl_course_metres(int32_t source);

// Reads and checks the header of course `index` from the normalised cartridge.
void tndl_course_header_read(ri_context* ctx, const char* name, const uint8_t* rom, uint64_t size, uint32_t index,
                             tndl_course_header* out);

// Checks decoded vertex data against the header's vertex count: 14 bytes a vertex, then fewer
// than 16 bytes of zero padding.
void tndl_course_vertex_data(ri_context* ctx, const char* name, const uint8_t* data, uint64_t size, uint32_t count);

// Reads the item box list at `offset` of the course data segment into out (x, y, z source units,
// TNDL_MAX_ITEM_BOXES entries); returns the box count (at least 1).
uint32_t tndl_course_item_boxes(ri_context* ctx, const char* name, const uint8_t* data, uint64_t size,
                                uint32_t offset, int32_t (*out)[3]);

// The interpreter's 32 vertex slots, each a source vertex index.
struct tndl_vertex_cache {
    uint32_t slot[32];
    uint8_t loaded[32];
};

// Applies an 04 (vertex load), BF, B1 or B5 command. Triangles go to `triangles` as three
// source vertex indices each, already in this system's winding; returns their count (0 to 2).
// Other commands return 0 and change nothing.
uint32_t tndl_course_vertices(ri_context* ctx, const char* name, tndl_vertex_cache* cache, uint32_t vertex_count,
                              uint32_t w0, uint32_t w1, uint32_t triangles[2][3]);

// Distance of two Q16.16 points; an axis difference beyond 2^30 counts as 2^30.
int64_t tndl_course_distance(const int32_t a[3], const int32_t b[3]);

// Lap gates of the closed primary path: point indices into `gates` (TNDL_MAX_GATES entries),
// gate 0 at point 0; returns the gate count (at least 3).
uint32_t tndl_course_lap_gates(ri_context* ctx, const char* name, const int32_t (*points)[3], uint32_t count,
                               uint32_t* gates);

// For each point of an alternate path, the index of its nearest primary point (searched from
// the previous result up to 128 points on).
void tndl_course_map_path(const int32_t (*primary)[3], uint32_t primary_count, const int32_t (*path)[3],
                          uint32_t count, uint32_t* mapped);

// The points of path `path` a CPU route keeps: indices into `kept` (count entries); returns how
// many (at least 3).
uint32_t tndl_course_route_points(ri_context* ctx, const char* name, uint32_t path, const int32_t (*points)[3],
                                  uint32_t count, uint32_t* kept);

// One converted source path; count 0 when the course lacks it.
struct tndl_source_path {
    const int32_t (*points)[3];
    uint32_t count;
    const uint32_t* mapped;  // alternate paths: tndl_course_map_path's result
};

// A gate node: the nodes of one gate are consecutive.
struct tndl_gate_node {
    uint32_t path;
    uint32_t point;
    uint32_t gate;
};

// The gate nodes of the lap gates over the four paths (path 0 primary) into `nodes`
// (TNDL_MAX_GATES entries); returns the node count.
uint32_t tndl_course_gate_nodes(ri_context* ctx, const char* name, const tndl_source_path paths[4],
                                const uint32_t* gates, uint32_t gate_count, tndl_gate_node* nodes);

// A kept render face for the duplicate test: corners and box in Q16.16 metres, Q2.30 normal.
struct tndl_decal_face {
    int32_t corner[3][3];
    int32_t normal[3];
    int32_t min[3];
    int32_t max[3];
    uint32_t blend;  // 0 opaque, 1 cut-out, 2 translucent
};
static_assert(sizeof(tndl_decal_face) == 76);

// The face record of a triangle (its box from the corners).
tndl_decal_face tndl_decal_record(const int32_t corners[3][3], const int32_t normal[3], uint32_t blend);
// 1 when the point lies on the face: within 0.08 m of its plane and inside its projection.
int tndl_on_face(const tndl_decal_face* face, const int32_t point[3]);
// 1 when the kept faces of the same class cover the candidate at all 21 sample points.
int tndl_face_covered(const tndl_decal_face* faces, uint32_t count, const tndl_decal_face* candidate);
// The same over the kept faces named by `indices` (count of them), for callers that first narrow
// the faces down to those near the candidate.
int tndl_face_covered_among(const tndl_decal_face* faces, const uint32_t* indices, uint32_t count,
                            const tndl_decal_face* candidate);
