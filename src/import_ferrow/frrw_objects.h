// Course objects: what becomes of every object the course map places, by its numeric id. Item
// boxes become ITEM rows, ambient emitters ZONE rows, static scenery is merged into the course
// geometry (solid props with an eight-sided wall prism), and moving objects keep their own mesh
// with an OBJS row, a motion, a hazard sphere and a shadow; moving platforms also hand their
// triangles to the collision. A few ids (lungers, fire rings, stacked segments, thrown fire and
// the sun's fire snakes) become several rows each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "import_ferrow/frrw_builder.h"
#include "import_ferrow/frrw_geometry.h"
#include "import_ferrow/frrw_kcl.h"
#include "import_ferrow/frrw_qom.h"
#include "import_ferrow/wrz_fs.h"

// Handling kinds of the object table.
enum frrw_object_kind : uint8_t {
    FRRW_OBJECT_ITEM_BOX = 0,
    FRRW_OBJECT_SKIPPED = 1,
    FRRW_OBJECT_SCENERY = 2,
    FRRW_OBJECT_APPEARANCE = 3,
    FRRW_OBJECT_SOLID = 4,
    FRRW_OBJECT_PLATFORM = 5,
    FRRW_OBJECT_MOVING = 6,
    FRRW_OBJECT_EFFECT = 7,
    FRRW_OBJECT_INCOMPLETE = 8,
};

struct frrw_map_object {
    uint16_t id;
    uint8_t kind;
    const char* class_name;
    const char* model[2];  // under "MapObj/"; null: none
    uint8_t wall_percent;
    uint8_t motion_class;
    uint8_t speed;
    uint8_t rise;
    uint8_t reaction;  // 0 none, 1 spin, 2 tumble, 3 squash
};

struct frrw_object_sound_row {
    const char* folder;  // "": any course
    uint16_t id;
    uint16_t sound;
    uint16_t radius;  // whole metres
    uint16_t period;
};

// The looping sounds of objects, in lookup order.
extern const frrw_object_sound_row frrw_object_sounds[];
extern const size_t frrw_object_sound_count;
// The table, ascending by id.
extern const frrw_map_object frrw_map_objects[];
extern const size_t frrw_map_object_count;
const frrw_map_object* frrw_map_object_find(uint32_t id);
// The first sound row of the id for this course (or any course); null: none.
const frrw_object_sound_row* frrw_object_sound(const char* folder, uint32_t id);

// Everything the object pass of one course reads and writes.
struct frrw_object_state {
    frrw_model_builder* b;
    const char* label;  // "Ferrow <folder>"
    const char* folder;
    uint32_t course_index;
    const frrw_qom_map* map;
    const wrz_file_table* course;
    const wrz_file_table* textures;  // null: no texture archive
    ri_buffer* carry;                // frrw_carry_triangle records
    size_t carry_count;
    ri_buffer* walls;  // frrw_wall_triangle records
    size_t wall_count;
    uint32_t model_count;  // moving-model numbers taken (meshes and shadows)
    bool has_shadow;
    uint32_t shadow_id;
    int32_t shadow_box[6];  // lower and upper corner, 1/256 world unit
    uint32_t sway_link;
    int32_t height_offset;  // Q16.16 metres
    const frrw_qom_object* lunging;
};

// The class names of incomplete kinds the map places, in table order, joined by ", " (empty:
// none); fails on an object whose id is not in the table.
void frrw_object_note(ri_context* ctx, const char* label, const frrw_qom_map* map, char* note, size_t note_size);
void frrw_object_state_init(frrw_object_state* s, frrw_model_builder* b, const char* label, const char* folder,
                            uint32_t course_index, const frrw_qom_map* map, const wrz_file_table* course,
                            const wrz_file_table* textures);
// Static scenery, wall prisms, moving objects with their meshes, shadows and motions, thrown
// fire and fire snakes, then the ambient sound zones.
void frrw_object_pass(frrw_object_state* s);
// One ITEM row per placed item box, in course-map order.
void frrw_item_boxes(frrw_model_builder* b, const frrw_qom_map* map);

// The rotation of a placed object (fx32 degrees about x, y, z) as a matrix, 4096 = 1.0, rows in
// the source axes.
void frrw_object_matrix(const int32_t rotation[3], int64_t m[9]);
// The rotation of a source-axes matrix (4096 = 1.0) as a Q2.30 quaternion (x, y, z, w) in the
// target axes.
void frrw_object_quaternion(const int64_t m[9], int32_t q[4]);
// The eight-sided wall around vertices (Q16.16 metres, target axes): 16 wall triangles appended
// to s->walls.
void frrw_solid_prism(frrw_object_state* s, const char* class_name, uint32_t wall_percent, const int32_t (*vertices)[3],
                      size_t vertex_count);
// The contact sphere of vertices (world metres): centre and radius (Q16.16).
void frrw_hazard_sphere(ri_context* ctx, const char* label, const char* class_name, const int32_t (*vertices)[3],
                        size_t count, const int32_t position[3], int32_t centre[3], int32_t* radius);
