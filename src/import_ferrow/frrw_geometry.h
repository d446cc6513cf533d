// Model geometry, meshes and rigs: a Kestin model's runner triangles become builder rows (every
// corner in the target's axes and units, welded, with a face normal), small models become an
// MSH1 mesh with one MTL1 material per MATS row and, when animated, a RIG1 rig of per-frame
// skinning matrices; and a model file opens from an archive with its textures and animations.
#pragma once

#include <cstdint>

#include "import_ferrow/frrw_builder.h"
#include "import_ferrow/frrw_materials.h"
#include "import_ferrow/kestin_animation.h"
#include "import_ferrow/kestin_model.h"
#include "import_ferrow/kestin_texture.h"
#include "import_ferrow/wrz_fs.h"

// One model file with its single model, the textures it draws with and its optional texture
// animations. Everything borrows the archives' bytes and the context's buffers.
struct frrw_model_resources {
    kestin_model_file file;
    const kestin_model* model;
    kestin_texture_set textures;
    uint32_t has_srt;
    uint32_t has_pattern;
    kestin_srt_animation srt;
    kestin_pattern_animation pattern;
};

// What frrw_object_mesh hands its caller besides the sections it registers.
struct frrw_object_mesh_result {
    uint32_t mesh_id;
    uint32_t vertex_count;
    uint32_t triangle_count;
    uint32_t billboard;    // 1: the whole model is one camera-facing node
    ri_buffer* vertices;   // vertex_count x 20 bytes: x, y, z (Q16.16 metres), u, v (Q16.16)
    ri_buffer* triangles;  // triangle_count x 8 bytes: three u16 vertex indices, u16 material slot
};

// Opens "<base>.vqmdl" from the model archive with its textures ("<base>.vqtex" from the texture
// archive, else from the model archive, else the model file's own block) and the optional
// "<base>.vqsra" and "<base>.vqpat" animations. 0 when the model archive lacks the model file.
int frrw_resources(ri_context* ctx, const wrz_file_table* model_archive, const wrz_file_table* texture_archive,
                   const char* base, frrw_model_resources* out);
// The Q2.30 unit vector of a vector with 128-bit components (huge ones are halved together,
// which keeps the direction); false for the zero vector.
bool frrw_normalise_wide(const __int128 v[3], int32_t out[3]);
// The unit normal of the triangle's corner positions, (p1 - p0) x (p2 - p0); false for a
// triangle of no area.
bool frrw_face_normal(const frrw_corner_vertex corners[3], int32_t out[3]);
// One runner vertex drawn with the material of `slot` as a builder corner.
void frrw_corner(frrw_corner_vertex* out, frrw_model_builder* b, const kestin_mesh_vertex* vertex,
                 const frrw_material_slot* slot);
// Runs the model's display lists (runner flag 1 resolves camera-facing nodes, for sky models)
// and adds every triangle whose material draws; returns the model's camera-facing node count.
uint32_t frrw_geometry(frrw_model_builder* b, const kestin_model* model, uint32_t material_base, int runner_flag);
// The skinning transform of one node: pose x inverse(rest), matrix Q20.12, translation in the
// runner's 1/256 world units. A pose that was never written counts as the identity.
void frrw_pose_relative(frrw_model_builder* b, const kestin_node_pose* pose, const kestin_node_pose* rest,
                        int64_t matrix[9], int64_t translation[3]);
// One MTL1 section per MATS row (content id material_base | row), then the MSH1 section.
void frrw_mesh_write(frrw_model_builder* b, uint32_t material_base, const uint8_t* vertices, uint32_t vertex_count,
                     const uint8_t* triangles, uint32_t triangle_count, uint32_t mesh_id);
// One model into MSH1 + MTL1 sections and, with a skeletal animation, a RIG1 rig.
void frrw_object_mesh(frrw_object_mesh_result* out, ri_context* ctx, const char* name,
                      const frrw_model_resources* resources, const kestin_joint_animation* animation, uint32_t mesh_id,
                      uint32_t material_base, uint32_t blend);

// Where one model part lies in a direct mesh: scale Q20.12, translation in 1/256 world unit,
// and whether x mirrors about the translation.
struct frrw_part_transform {
    int64_t scale;
    int64_t translation[3];
    uint32_t mirror;
};

// A mesh built straight in MSH1 form (drivers and karts): 20-byte vertices with one rig node
// byte each, welded on all 21 bytes, and 8-byte triangles.
struct frrw_mesh_builder {
    frrw_model_builder model;
    uint32_t material_base;
    ri_buffer* vertices;
    ri_buffer* nodes;
    ri_buffer* triangles;
    uint32_t vertex_count;
    uint32_t triangle_count;
    uint32_t material_count;
    int32_t lowest;  // the smallest third coordinate written
};

constexpr uint32_t FRRW_OWN_NODE = 0xFFFFFFFF;

void frrw_mesh_init(frrw_mesh_builder* m, ri_context* ctx, const char* name, uint32_t material_base);
// Every drawing triangle of a runner output, placed by the transform; node is a fixed rig node
// (0..3, 255 for none) or FRRW_OWN_NODE for each vertex's own.
void frrw_add_triangles(frrw_mesh_builder* m, const kestin_mesh* mesh, uint32_t material_base,
                        const frrw_part_transform* transform, uint32_t node);
// A display name as a 32-byte field: cut to 31 characters, every letter after a letter in
// lower case, zero-filled.
void frrw_display_name(const char* text, uint8_t out[32]);
