// The small display-list drawer of the Tundrel actor meshes: it walks expanded 8-byte commands,
// keeps the drawing state a static mesh needs (loaded vertices, texture tile, geometry mode,
// light colours, combiner class, an optional part transform) and emits welded triangles,
// materials and decoded textures into a model builder, written as one MSH1 mesh with its MTL1
// materials. Hand-built sprite quads and flipbook texture swaps go through it too.
#pragma once

#include <cstdint>

#include "import/import_engine.h"
#include "import_ferrow/frrw_builder.h"

// Sixteen segment views; an address's top byte names the segment, its low 24 bits the offset.
struct tndl_segment_view {
    const uint8_t* data;
    uint64_t size;
};
struct segment_table {
    tndl_segment_view views[16];
};

// The bytes of [address, address + length) or null when they do not resolve.
const uint8_t* tndl_resolve(const segment_table* table, uint32_t address, uint64_t length);

// Compared bytewise to find a material already made; its list position is the material index.
struct material_cache_entry {
    uint32_t texture_address;  // 0xFFFFFFFF with texturing off
    uint32_t format;
    uint32_t texel_size;
    uint32_t tile_width;
    uint32_t tile_height;
    uint32_t palette_address;  // colour-indexed textures only
    uint32_t palette_bank;
    uint32_t s_mode;
    uint32_t t_mode;
    uint32_t alpha_flag;
    uint32_t shade_colour;  // untextured lit materials only
};
static_assert(sizeof(material_cache_entry) == 44);

constexpr uint32_t TNDL_DRAW_MATERIALS = 16;
constexpr uint32_t TNDL_DRAW_BUDGET = 100000;
constexpr uint32_t TNDL_GEOMETRY_LIGHTING = 0x20000;
constexpr uint32_t TNDL_GEOMETRY_TEXGEN = 0x40000;

// Texture formats.
enum tndl_texture_format : uint32_t { TNDL_FMT_RGBA = 0,
                                      TNDL_FMT_CI = 2,
                                      TNDL_FMT_IA = 3,
                                      TNDL_FMT_I = 4 };

struct tndl_draw {
    frrw_model_builder builder;  // its name prefixes every message
    const segment_table* segments;
    uint8_t slots[32][16];  // raw big-endian vertex records
    uint8_t loaded[32];
    uint32_t image_address;
    uint32_t palette_address;
    uint32_t texture_address;
    uint32_t format;
    uint32_t texel_size;  // 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit
    uint32_t palette_bank;
    uint32_t s_mode;  // bit 0 mirror, bit 1 clamp
    uint32_t t_mode;
    uint32_t tile_width;
    uint32_t tile_height;
    uint32_t texturing;
    uint32_t alpha_flag;  // 0 or 16
    material_cache_entry materials[TNDL_DRAW_MATERIALS];
    uint32_t material_count;
    uint32_t budget;
    int32_t offset[3];                             // source units added to every vertex
    uint32_t colour_sums[TNDL_DRAW_MATERIALS][5];  // red, green, blue, alpha, vertices
    uint32_t geometry_mode;
    uint8_t transform_on;
    int64_t matrix[9];         // Q2.30 rows in source axis order
    int64_t translation[3];    // Q16.16 source units
    uint32_t colour_override;  // ARGB; 0 none
    uint8_t lights[2][3];
    uint32_t extra_flags;
    uint32_t combiner;  // bit 0 seen, bit 1 vertex colour, bit 2 vertex alpha
    uint8_t node;       // node of the vertices drawn next (255 none)
};

// A fresh context: builder named `name`, the segment table attached, tile 32 x 32, no node.
void tndl_draw_init(tndl_draw* d, ri_context* ctx, const char* name, const segment_table* segments);

void draw_list(tndl_draw* d, uint32_t address, uint32_t depth);
// Indices are doubled slot numbers (0, 2, ... 62).
void draw_triangle(tndl_draw* d, uint32_t a, uint32_t b, uint32_t c);
uint32_t draw_material(tndl_draw* d);
// Adds one MTL1 per material (id material_base | index) and the MSH1 section (kind 96).
void write_mesh_shaded(tndl_draw* d, uint32_t mesh_id, uint32_t material_base, uint32_t material_flags, int average);

// The material of material `index`'s tile state showing `texture` instead (texturing on).
uint32_t tndl_material_with_texture(tndl_draw* d, uint32_t index, uint32_t texture);

// A flipbook row of a course's animated props.
struct tndl_flipbook_row {
    uint8_t course;
    uint8_t actor;
    uint16_t frame_bytes;
    uint8_t first_frame;
    uint8_t frames;
    uint8_t hold;
    uint8_t tail;
};
// The flipbook rows of the animated props and walkers: course 0's and course 7's actor 0x08 and
// course 6's walkers (actor 0x80). Each holds one frame: the actor shows that frame of its
// texture and gets no swaps.
extern const tndl_flipbook_row tndl_flipbooks[3];
// The row of (course, actor), or null.
const tndl_flipbook_row* tndl_flipbook_of(uint32_t course, uint32_t actor);
// Appends one 16-byte swap {slot, material, period, start tick} per frame after the first.
uint32_t flipbook_swaps(tndl_draw* d, const tndl_flipbook_row* row, uint32_t base_texture, ri_buffer* swaps);

// A width x height quad (source units) centred at (centre_x, centre_y), z = -depth, through
// slots 0..3; returns the builder's vertex count before the quad.
uint32_t sprite_quad(tndl_draw* d, int32_t width, int32_t height, int32_t centre_x, int32_t centre_y, int32_t depth);

// Texturing on with an 8-bit colour-indexed tile (palette bank 0) and alpha kept.
void tndl_draw_ci8(tndl_draw* d, uint32_t texture, uint32_t palette, uint32_t tile_width, uint32_t tile_height,
                   uint32_t s_mode, uint32_t t_mode);

// Writes one raw vertex record into a slot and marks it loaded (hand-built quads).
void tndl_draw_vertex(tndl_draw* d, uint32_t slot, int32_t x, int32_t y, int32_t z, int32_t s, int32_t t,
                      uint32_t rgba);
