// The state the course actor families share while one course is converted: the course's
// builder and segment table, and the scenery mesh counter that numbers every actor mesh.
#pragma once

#include <cstdint>

#include "import_ferrow/frrw_builder.h"
#include "import_tundrel/tndl_draw.h"

constexpr uint32_t TNDL_SCENERY_MESH_LIMIT = 256;
constexpr uint32_t TNDL_VEHICLE_TRACK_LIMIT = 16;

struct tndl_actor_pass {
    frrw_model_builder* course;  // its name is the course name
    const segment_table* segments;
    uint32_t course_index;
    uint32_t* scenery_meshes;  // meshes written so far, 0..256
    uint32_t* collidables;
    uint32_t* vehicle_tracks = nullptr;        // vehicle tracks written so far (null: none counted)
    struct tndl_vehicles* vehicles = nullptr;  // made when the first vehicle is placed
};

// Fails "%s: more than 256 scenery meshes" when the limit is reached.
void tndl_scenery_check(const tndl_actor_pass* pass);
// Id and material base of the next scenery mesh of the pass's course.
uint32_t tndl_scenery_mesh_id(const tndl_actor_pass* pass);
uint32_t tndl_scenery_material_base(const tndl_actor_pass* pass);
// Writes the context's mesh (plain materials) under the next scenery mesh id and material base and
// counts it; returns the mesh id.
uint32_t tndl_scenery_mesh_write(const tndl_actor_pass* pass, tndl_draw* d);
// The same with a texture flipbook (none when null): its material swaps from `base_texture`, and
// when there are any, a rig of the swaps alone for the mesh.
uint32_t tndl_flipbook_mesh_write(const tndl_actor_pass* pass, tndl_draw* d, const tndl_flipbook_row* flipbook,
                                  uint32_t base_texture);
// Counts one more vehicle track of the course; the 17th fails "%s: too many vehicle routes".
void tndl_vehicle_track_count(const tndl_actor_pass* pass);
