// Kestin model files (BMD0): models with their nodes, materials and shapes, and the one runner
// of their render commands and display lists, which gives either a mesh in model space (every
// vertex tagged with the node that placed it) or the pose of every node at one animation frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "import/import_engine.h"
#include "import_ferrow/kestin_animation.h"
#include "import_ferrow/kestin_texture.h"

struct kestin_material {
    char name[17];
    char texture_name[17];  // empty when no pairing names one
    char palette_name[17];
    uint32_t diffuse_ambient;
    uint32_t specular_emission;
    uint32_t polygon_attributes;
    uint32_t texture_parameters;
    uint32_t texture_width, texture_height;
    int32_t scale_s, scale_t;  // default 4096
    int32_t rotation[2];       // sine, cosine; default 0, 4096
    int32_t translate_s, translate_t;
};

struct kestin_model {
    char name[17];
    const char* file_name;
    const uint8_t* data;  // the model's view
    uint64_t size;
    const uint8_t* commands;  // the render commands
    uint64_t commands_size;
    uint32_t texture_matrix_mode;
    uint32_t node_count, material_count, shape_count;
    int32_t position_scale;
    ri_bytes* nodes;  // each from the node's data to the model's end
    kestin_material* materials;
    ri_bytes* shapes;  // display lists
    char (*shape_names)[17];
};

struct kestin_model_file {
    const char* name;
    kestin_model* models;
    uint32_t model_count;
    uint32_t has_texture_block;
    kestin_texture_set texture_set;  // only with the texture block
};

struct kestin_mesh_vertex {
    int32_t position[3];  // model space times the position scale
    int32_t source[3];    // as the vertex command sent it
    int32_t s, t;         // 1/16 texel
    int32_t normal[3];
    uint16_t colour;  // BGR555
    uint8_t has_normal;
    uint8_t node;  // 255: none
};

struct kestin_mesh_triangle {
    uint32_t vertex[3];
    uint32_t material;
};

struct kestin_mesh {
    ri_buffer* vertices;   // kestin_mesh_vertex records
    ri_buffer* triangles;  // kestin_mesh_triangle records
    uint32_t vertex_count, triangle_count;
    uint32_t camera_facing_count;
};

struct kestin_node_pose {
    int32_t matrix[12];  // linear rows, then translation, times the position scale
    uint8_t written;
};

kestin_model_file* kestin_bmd(kestin_model_file* out, ri_context* ctx, const uint8_t* data, uint64_t size,
                              const char* name);
// The node's bind transform from its node data.
void kestin_node_transform(ri_context* ctx, const kestin_model* model, uint32_t node, kestin_transform* out);
kestin_mesh* kestin_model_mesh(kestin_mesh* out, ri_context* ctx, const kestin_model* model, int resolve_camera_facing);
// Node count pose records in `out`, the frame clamped to the animation's last.
void kestin_model_pose(ri_context* ctx, const kestin_model* model, const kestin_joint_animation* animation,
                       uint32_t frame, ri_buffer* out);

namespace kestin {

// Texture (which 0) or palette (which 1) names of the model's materials from a pairing dictionary.
void material_pairs(ri_context* ctx, const uint8_t* block, uint64_t size, uint64_t dictionary_offset,
                    kestin_model* model, int which);

}  // namespace kestin
