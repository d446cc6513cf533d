// The render3d module: the 3D render frame and its back ends. The back-end-neutral scene of one
// frame (instances, views, lights, fog) that the 3D course host fills; the software rasteriser
// with its row workers (`render_cpu`), the SDL GPU (`render_gpu`) and OpenGL ES (`render_gles`)
// back ends with the hd2d pass; and the race art drawn through them: particles, kart effects,
// driver billboards, the course sky (`sky_scene`), palette-animated textures (`palette_scene`) and
// the item scene (`item_scene`). Back ends only read the scene. The software back end is the
// reference the others are compared with. Main thread only, but for the row workers.
//
// The back-end-neutral 3D scene of one frame: instances of meshes, one to four views, the
// animation tick and the lights and fog of the course. The 3D course host fills it every
// presented frame; the software, GPU and GLES back ends only read it. The validators and the
// per-view helpers here are shared by every back end so that they agree on what is drawn.
//
// Everything is a pure function of its arguments. Operations that can fail take a caller text
// buffer (pointer and size; nothing is written when null or 0) and leave "3D render scene: %s"
// there on failure, the empty string on success. Validators return 1 for valid.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/native_image.h"

constexpr size_t ORVANE_RENDER_MAX_INSTANCES = 4112;
constexpr size_t ORVANE_RENDER_MAX_VIEWS = 4;

// Material flags.
constexpr uint32_t ORVANE_RENDER_REPEAT_U = 0x001;
constexpr uint32_t ORVANE_RENDER_REPEAT_V = 0x002;
constexpr uint32_t ORVANE_RENDER_DOUBLE_SIDED = 0x004;
constexpr uint32_t ORVANE_RENDER_ROW_BIT = 0x008;
constexpr uint32_t ORVANE_RENDER_ALPHA_TEST = 0x010;
constexpr uint32_t ORVANE_RENDER_BLEND = 0x020;
constexpr uint32_t ORVANE_RENDER_MULTIPLY = 0x040;
constexpr uint32_t ORVANE_RENDER_ADDITIVE = 0x080;
constexpr uint32_t ORVANE_RENDER_SKY = 0x100;
constexpr uint32_t ORVANE_RENDER_LIT = 0x200;
constexpr uint32_t ORVANE_RENDER_FOG = 0x400;
constexpr uint32_t ORVANE_RENDER_SKY_WORLD = 0x800;

// Position, normal, texture coordinates.
struct orvane_render_vertex {
    double position[3];
    double normal[3];
    double u;
    double v;
};

struct orvane_render_run {
    uint32_t first_index;
    uint32_t index_count;
    uint32_t material;
};

// u' = a u + c v + e, v' = b u + d v + f; the identity is (1, 0, 0, 1, 0, 0).
struct orvane_render_texture_matrix {
    double m[6];
};

struct orvane_render_texture_animation {
    uint32_t matrix_period;  // N
    uint32_t matrix_count;   // 0, 1 (one fixed matrix) or N
    const orvane_render_texture_matrix* matrices;
    uint32_t pattern_period;  // ticks
    uint32_t pattern_count;
    const uint32_t* pattern_keys;  // start ticks, from 0, rising, below the period
    const orvane_native_image* pattern_images;
};

struct orvane_render_material {
    uint32_t base_argb;  // multiplied with the texel
    uint32_t flags;
    uint32_t cutoff_q16;  // alpha-test cutoff 0..0x10000
    uint32_t reserved;
    orvane_native_image texture;  // null pixels: untextured
    const orvane_render_texture_animation* animation;
    uint32_t ambient_argb;   // RGB only
    uint32_t emissive_argb;  // RGB only
    uint32_t filter;         // 0 the back end's sampler, 1 four-tap bilinear, 2 three-tap blend
};

struct orvane_render_mesh {
    const orvane_render_vertex* vertices;
    const uint32_t* indices;  // a triangle list
    const orvane_render_material* materials;
    const orvane_render_run* runs;
    uint32_t vertex_count;           // 1..131072
    uint32_t index_count;            // 3..786432, a multiple of 3
    uint32_t material_count;         // 1..256
    uint32_t run_count;              // 1..262144
    const uint32_t* vertex_colours;  // one ARGB per vertex, or null
    uint32_t revision;               // geometry revision, 0 as built
};

struct orvane_render_instance {
    const orvane_render_mesh* mesh;
    double transform[3][4];  // world = M local + t; M's columns are the local axes in world space
    uint32_t tint_argb;      // multiplied into every fragment; 0xFFFFFFFF is neutral
    uint32_t clip_start;     // view interval; all three 0 is the whole view
    uint32_t clip_end;
    uint32_t clip_denominator;
    uint32_t billboard;  // 0 none, 1 upright camera-facing, 2 camera-facing about the own z axis
    double billboard_scale[3];
    uint32_t hidden_views;  // bit v hides the instance from view v
    double uv_offset[2];    // GPU and GLES back ends only
    uint32_t light_argb;    // RGB only; 0 takes the environment's
    uint32_t add_argb;      // RGB only, added after tinting, saturating
};

struct orvane_render_view {
    size_t x;  // viewport in physical pixels of the target
    size_t y;
    size_t width;
    size_t height;
    double position[3];
    double basis[3][3];  // rows: right, up, forward
    double focal_x;      // pixels per unit of x/z and y/z
    double focal_y;
    double centre_x;  // viewport-relative pixel of the forward axis
    double centre_y;
    double near;
    double far;
    uint32_t sky_argb;  // the viewport's clear colour
};

// Course data keeps colours as RGBA words; the frame wants ARGB: the word rotated right by 8 bits.
constexpr uint32_t orvane_render_argb_of_rgba(uint32_t rgba) { return (rgba >> 8) | (rgba << 24); }

struct orvane_render_environment {
    double light_direction[3];  // world direction toward the light
    uint32_t light_argb;        // RGB only
    uint32_t light_follows_camera;
    double light_phase;  // turns
    uint32_t fog_argb;   // alpha 0: no fog
    double fog_start;
    double fog_end;
    uint32_t fog_curve;  // 0..3
};

struct orvane_render_frame {
    const orvane_render_instance* instances;
    size_t instance_count;  // 0..4112
    orvane_render_view views[ORVANE_RENDER_MAX_VIEWS];
    size_t view_count;         // 1..4
    uint32_t tick;             // selects texture animation frames
    uint32_t previous_weight;  // Q16 weight of the previous tick; above 0x10000 reads as 0x10000
    orvane_render_environment environment;
};

// The per-material light and fog block, in the order of the shaders' material tail.
struct orvane_render_environment_block {
    float light[4];
    float lit_base[4];
    float lit_diffuse[4];
    float fog_color[4];
    float fog[4];  // start, end, curve, filter
};

// The offscreen world target for an output size, render scale (1..8) and view factor (1..4).
int orvane_render_world_extent(uint32_t output_width, uint32_t output_height, uint32_t render_scale,
                               uint32_t view_factor, uint32_t* out_width, uint32_t* out_height, char* text,
                               size_t text_size);

// Answers for a mesh a back end keeps a copy of: negative when its copy no longer matches,
// positive when known and unchanged (vertex and index checks skipped), 0 to check everything.
using orvane_render_geometry_known = int (*)(void* context, const orvane_render_mesh* mesh);

int orvane_render_frame_valid(const orvane_render_frame* frame, size_t target_width, size_t target_height,
                              char* text, size_t text_size);
int orvane_render_frame_valid_geometry(const orvane_render_frame* frame, size_t target_width, size_t target_height,
                                       orvane_render_geometry_known geometry_known, void* context, char* text,
                                       size_t text_size);
// The whole-mesh check (arrays, vertices, indices, materials, runs); `skip_vertices` leaves out
// the per-vertex and per-index checks.
int orvane_render_mesh_valid(const orvane_render_mesh* mesh, int skip_vertices, char* text, size_t text_size);
int orvane_render_material_valid(const orvane_render_material* material);

void orvane_render_instance_identity(orvane_render_instance* instance, const orvane_render_mesh* mesh);
int orvane_render_instance_visible(const orvane_render_instance* instance, size_t view_index);
int orvane_render_instance_clip_rows(const orvane_render_instance* instance, const orvane_render_view* view,
                                     size_t* out_first, size_t* out_count);
// The instance as drawn in the view (billboards turned toward it).
int orvane_render_instance_for_view(const orvane_render_instance* instance, const orvane_render_view* view,
                                    orvane_render_instance* out);
// Mirrors art in its local x (about `offset`) when its ground facing (dx, dy) shows the view the
// other side than `wanted_side`.
int orvane_render_instance_face_for_view(const orvane_render_instance* instance, const orvane_render_view* view,
                                         int32_t dx, int32_t dy, uint32_t wanted_side, uint32_t use_cross,
                                         double offset, orvane_render_instance* out);
// Local z becomes h - z, in place; unchanged on failure.
int orvane_render_instance_flip_vertical(orvane_render_instance* instance, double height);
int orvane_render_view_art_side(const orvane_render_view* view, uint32_t yaw, uint32_t* out_side);

// The texture matrix and texture of a material at a tick; the sample form also blends the matrix
// toward the previous tick's by the previous weight.
void orvane_render_material_at(const orvane_render_material* material, uint32_t tick,
                               orvane_render_texture_matrix* out_matrix, orvane_native_image* out_texture);
void orvane_render_material_sample(const orvane_render_material* material, uint32_t tick, uint32_t previous_weight,
                                   orvane_render_texture_matrix* out_matrix, orvane_native_image* out_texture);

void orvane_render_paint_environment(const orvane_render_frame* frame, const orvane_render_view* view,
                                     const orvane_render_instance* instance, const orvane_render_material* material,
                                     uint32_t skip, orvane_render_environment_block* out);

// "invalid instance transform" rule: the nine M entries finite within 32768, translations within 4096.
int orvane_render_instance_transform_valid(const orvane_render_instance* instance);
int orvane_render_instance_flags_valid(const orvane_render_instance* instance);
