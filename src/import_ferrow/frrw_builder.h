// The model builder both content importers write their 3D content through: the rows of one
// model in the 24 tables of the 3D course format, welded vertices, up to 128 texture slots and
// the material slots, serialised as a C3D1 blob and a TXB1 texture bundle (or read back by the
// mesh writer). Every buffer belongs to the import context; a builder is never freed on its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "import/import_engine.h"

struct kestin_texture_set;
struct kestin_texture;
struct kestin_palette;
struct kestin_material;

constexpr uint32_t FRRW_TABLE_COUNT = 24;
constexpr uint32_t FRRW_TEXTURE_SLOTS = 128;
constexpr uint32_t FRRW_WELD_CAPACITY = 65536;
constexpr uint32_t FRRW_WELD_FIRST_CAPACITY = 1024;  // most meshes weld a few hundred vertices

// Table indices, in the fixed layout order.
enum frrw_table : uint32_t {
    FRRW_STRS,
    FRRW_META,
    FRRW_VERT,
    FRRW_VCOL,
    FRRW_TRIS,
    FRRW_MATS,
    FRRW_COLV,
    FRRW_COLT,
    FRRW_SURF,
    FRRW_CPNT,
    FRRW_CPED,
    FRRW_RTHD,
    FRRW_RTND,
    FRRW_RTED,
    FRRW_GRID,
    FRRW_PROP,
    FRRW_TXAN,
    FRRW_TXSR,
    FRRW_TXPT,
    FRRW_RESP,
    FRRW_ITEM,
    FRRW_CAMR,
    FRRW_OBJS,
    FRRW_ZONE,
};

// Property types of PROP rows.
enum frrw_property_type : uint32_t {
    FRRW_PROP_INT = 0,
    FRRW_PROP_Q16 = 1,
    FRRW_PROP_BOOL = 2,
    FRRW_PROP_STRING = 3,
    FRRW_PROP_SECTION = 4,
    FRRW_PROP_OBJECT = 5,
    FRRW_PROP_ROUTE = 6,
    FRRW_PROP_VECTOR = 7,
};

struct frrw_table_record {
    char tag[5];
    uint32_t row_width;
    uint32_t row_count;  // STRS: its length without alignment bytes
    uint32_t required;
    ri_buffer* data;
};

struct frrw_texture_slot {
    const kestin_texture_set* texture_set;  // null for a ready image
    const kestin_texture* texture;
    const kestin_palette* palette;  // null for direct colour and ready images
    uint32_t mirror;                // bit 0 mirrored in S, bit 1 in T
    uint32_t texture_id;
    uint32_t has_transparent;
    uint32_t has_translucent;
    ri_buffer* image;  // TOVAIMG1 payload
};

struct frrw_material_slot {
    const kestin_material* material;
    int32_t texture_matrix[6];  // Q16.16: s' = m0 s + m2 t + m4, t' = m1 s + m3 t + m5
    uint32_t mirror;
    uint32_t draws_nothing;
    uint32_t back_only;
    uint32_t sky;
};

// The optional transform every corner goes through (course objects, billboard copies): scale
// factors and rotation rows in Q20.12 (rows give output x, y, z), translation in 1/4096 world
// unit.
struct frrw_placement {
    int64_t scale[3];
    int64_t rotation[9];
    int32_t translation[3];
};

// The vertex the corner conversion and the second importer hand to frrw_render_vertex.
struct frrw_corner_vertex {
    int32_t position[3];  // Q16.16 metres
    int32_t u, v;         // Q16.16 texture widths / heights
    int32_t normal[3];    // Q2.30
    uint32_t has_normal;
    uint32_t colour;  // RGBA, red in the top byte
    uint8_t node;     // 255: none
};

struct frrw_model_builder {
    ri_context* context;
    char name[64];
    frrw_table_record tables[FRRW_TABLE_COUNT];
    frrw_texture_slot* textures;  // FRRW_TEXTURE_SLOTS slots
    uint32_t texture_count;
    uint32_t model_id;
    frrw_material_slot* materials;  // material_capacity + 1 slots
    uint32_t material_capacity;
    uint32_t* weld[2];          // weld_capacity slots (row + 1, 0 free), then each slot's key hash
    uint32_t weld_capacity[2];  // grows on demand up to FRRW_WELD_CAPACITY
    ri_buffer* weld_buffer[2];
    uint32_t sky_property;
    uint32_t fog_enabled;
    const frrw_placement* placement;  // null: none
    ri_buffer* vertex_nodes;          // null unless a rig is built
    uint32_t blend_in_sections;
};

// A zeroed array of count elements (at least one) in a buffer of the context.
template <typename T>
T* frrw_zeroed(ri_context* ctx, uint64_t count) {
    return reinterpret_cast<T*>(ri_buf_zero(ctx, (count == 0 ? 1 : count) * sizeof(T))->data);
}

void frrw_model_init(frrw_model_builder* b, ri_context* ctx, const char* name, uint32_t model_id,
                     const uint32_t* required, size_t required_count, uint32_t material_capacity);
void frrw_words(frrw_model_builder* b, uint32_t table, const uint32_t* words, size_t count);
uint32_t frrw_string(frrw_model_builder* b, const char* text);
uint32_t frrw_property(frrw_model_builder* b, const char* key, uint32_t type, uint32_t value0, uint32_t value1);
uint32_t frrw_property_vector(frrw_model_builder* b, const char* key, const int32_t vector[3]);
// Lengths of 1/4096 (frrw_units) or 1/256 (frrw_metres) world units into Q16.16 metres, 20
// world units to the metre, within +-4096 m.
int32_t frrw_units(frrw_model_builder* b, int64_t value);
int32_t frrw_metres(frrw_model_builder* b, int64_t value);
// A position of 1/4096 world units (y up) in Q16.16 metres with z up: (x, z, y).
void frrw_to_target(frrw_model_builder* b, const int32_t source[3], int32_t out[3]);
// Division and Q16.16 product rounding half away from zero.
int64_t frrw_round_div(int64_t numerator, int64_t divisor);
// The same rounding on 128-bit values, for products that may pass 64 bits.
__int128 frrw_round_div_wide(__int128 numerator, __int128 divisor);
int64_t frrw_q16_mul(int64_t a, int64_t b);
void frrw_put_word(uint32_t* destination, uint32_t value);
// The row of an equal key in weld set 0 (VERT) or 1 (COLV), or -1 after reserving the next row
// of `table` for it; the caller then appends exactly that row.
int32_t frrw_weld(frrw_model_builder* b, uint32_t set, const uint8_t* key, size_t key_length, uint32_t table);
uint32_t frrw_render_vertex(frrw_model_builder* b, const frrw_corner_vertex* corner, const int32_t normal[3]);
ri_buffer* frrw_model_blob(frrw_model_builder* b, const char* magic, uint32_t content_id);
ri_buffer* frrw_model_bundle(frrw_model_builder* b);
// Fills the next texture slot with a ready ARGB image (width x height pixels); its texture id.
uint32_t frrw_image(frrw_model_builder* b, const ri_buffer* argb, uint32_t width, uint32_t height);
// Registers a finished course: its C3D1 blob (kind 99), its catalogue row C3C1 (kind 100, with
// the course's place in the catalogue order) and its texture bundle (kind 108), each version 1
// under the course id.
void frrw_course_sections(frrw_model_builder* b, uint32_t course_id, uint32_t cup_id, uint32_t slot, bool battle,
                          uint32_t order);
