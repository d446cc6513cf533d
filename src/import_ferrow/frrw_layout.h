// The race layout of a converted course: the lap as checkpoint gates in groups (CPNT, CPED), one
// respawn point per checkpoint moved along the CPU route until 40 m of usable floor lie ahead
// (RESP), the start grid (GRID) and the intro camera chain (CAMR with its routes).
#pragma once

#include <cstdint>

#include "import_ferrow/frrw_kcl.h"
#include "import_ferrow/frrw_routes.h"

// The lap: checkpoint k is CPOI entry cpoi[k]; the sequence view is what the collision reads.
struct frrw_lap {
    frrw_checkpoint_sequence sequence;
    const uint32_t* cpoi;
};

// A source yaw (fx32 degrees) as the 16-bit angle of the target's heading.
uint16_t frrw_yaw_angle(int32_t rotation_y);
// Walks the lap and writes its CPNT and CPED rows.
void frrw_checkpoints(frrw_model_builder* b, const char* label, const frrw_qom_map* map,
                      const frrw_kcl_triangle* triangles, size_t triangle_count, frrw_lap* out);
// One RESP row per checkpoint; `route` is the CPU route's RTHD row.
void frrw_respawns(frrw_model_builder* b, const frrw_collision_context* c, const frrw_lap* lap, uint32_t route);
void frrw_start_grid(frrw_model_builder* b, const char* label, const frrw_qom_map* map,
                     const frrw_kcl_triangle* triangles, size_t triangle_count, int battle);
void frrw_intro_cameras(frrw_model_builder* b, const char* label, const frrw_qom_map* map);
