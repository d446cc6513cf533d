// Course collision: KCL prisms decoded into triangles, written with their surfaces (one SURF row
// per distinct surface, in order of first use) into the collision tables, and the two floor
// queries the start grid and respawn placement ask. Decoded triangles keep the source units and
// axes (fx32, y up); the tables receive Q16.16 metres with z up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "import_ferrow/frrw_builder.h"
#include "import_ferrow/frrw_qom.h"

struct frrw_kcl_triangle {
    int32_t vertex[3][3];
    int32_t normal[3];  // 4096 = 1.0
    uint32_t attribute;
};

struct frrw_kcl_result {
    const frrw_kcl_triangle* triangles;
    size_t count;
};

// A triangle of a moving platform (Q16.16 metres, target axes) with its OBJS row.
struct frrw_carry_triangle {
    int32_t vertex[3][3];
    uint32_t object_row;
};

// A triangle of solid scenery (Q16.16 metres, target axes).
struct frrw_wall_triangle {
    int32_t vertex[3][3];
};

// The lap as the collision sees it: checkpoints in lap order, the group of each, the first
// checkpoint of every group (with a final end entry) and each checkpoint's centre in metres.
struct frrw_checkpoint_sequence {
    uint32_t count;
    const uint32_t* groups;
    const uint32_t* group_starts;
    uint32_t group_count;
    const int32_t (*centres)[3];
};

struct frrw_collision_context {
    const char* label;  // "Ferrow <folder>"
    const frrw_kcl_triangle* triangles;
    size_t triangle_count;
    const frrw_qom_map* map;
    const frrw_checkpoint_sequence* sequence;  // null or empty for battle stages
    const frrw_carry_triangle* carry;
    size_t carry_count;
    const frrw_wall_triangle* walls;
    size_t wall_count;
};

// SURF rows already written, by (type, sound class, light) and by cannon variant; -1: none yet.
struct frrw_surface_cache {
    int32_t rows[23][20][4];
    int32_t cannon[8];
};

// Surface kinds the floor queries look at.
constexpr uint32_t FRRW_SURFACE_WALL = 3;
constexpr uint32_t FRRW_SURFACE_JUMP = 5;
constexpr uint32_t FRRW_SURFACE_NO_RESPAWN = 8;
constexpr uint32_t FRRW_SURFACE_NONE = 255;

frrw_kcl_result frrw_kcl(ri_context* ctx, const uint8_t* data, uint64_t size, const char* name);
// The surface kind of a collision type (255 for types that are not solid or unknown).
uint32_t frrw_kcl_kind(uint32_t type);
void frrw_surface_cache_init(frrw_surface_cache* cache);
uint32_t frrw_kcl_surface(frrw_model_builder* b, const frrw_collision_context* c, frrw_surface_cache* cache,
                          uint32_t type, uint32_t attribute);
void frrw_collision_triangle(frrw_model_builder* b, const frrw_collision_context* c, const int32_t vertices[3][3],
                             uint32_t surface, int wall, int32_t object_row);
// Every collision triangle of the course: decoded prisms, then carry, then wall triangles.
void frrw_collision(frrw_model_builder* b, const frrw_collision_context* c);
// The floor under (x, z) nearest to height y, in source units; 0 when there is none.
int frrw_floor_at(const frrw_kcl_triangle* triangles, size_t count, int32_t x, int32_t z, int32_t y, int32_t* height,
                  uint32_t* kind);
// Whether a kart may be put down at (x, y, z) (source units); *height receives the floor height.
int frrw_runway_at(frrw_model_builder* b, const frrw_collision_context* c, int32_t x, int32_t z, int32_t y,
                   int32_t* height);
