// Model assets: MSH1 meshes, MTL1 materials, the BND1 binding registry with its catalog and the
// version-2 overlay merge a mod ships, and RIG1 rigs with their clips and poses. Bad model data
// never stops the program: callers fall back to billboard art.
#pragma once

#include <cstdint>

#include "pack/asset_pack.h"
#include "pack/native_image.h"

constexpr uint32_t ORVANE_MODEL_MAX_VERTICES = 2048;
constexpr uint32_t ORVANE_MODEL_MAX_TRIANGLES = 4096;
constexpr uint32_t ORVANE_MODEL_MAX_SLOTS = 16;
constexpr uint32_t ORVANE_MODEL_MAX_BINDINGS = 256;
constexpr uint32_t ORVANE_MODEL_BINDING_ROW_SIZE = 44;
constexpr uint32_t ORVANE_MODEL_RIG_MAX_NODES = 64;
constexpr uint32_t ORVANE_MODEL_RIG_MAX_CLIPS = 16;
constexpr uint32_t ORVANE_MODEL_RIG_MAX_POSES = 0x100000;
constexpr uint32_t ORVANE_MODEL_RIG_MAX_SWAPS = 8;
constexpr uint8_t ORVANE_MODEL_RIG_UNPOSED = 255;

enum orvane_model_binding_kind : uint32_t {
    ORVANE_MODEL_BINDING_DRIVER = 1,
    ORVANE_MODEL_BINDING_COURSE_OBJECT = 2,
    ORVANE_MODEL_BINDING_ITEM = 3,
};

struct orvane_model_material {
    uint32_t colour;
    uint32_t flags;
    orvane_native_image image;  // all zero without an image
};

struct orvane_model_mesh {
    const uint8_t* vertices;   // V x 20 bytes inside the pack
    const uint8_t* triangles;  // T x 8 bytes inside the pack
    uint32_t vertex_count;
    uint32_t triangle_count;
    uint32_t slot_count;
    orvane_model_material materials[ORVANE_MODEL_MAX_SLOTS];
};

struct orvane_model_catalog_entry {
    uint32_t kind;
    uint32_t target;
    uint32_t bank;
    uint32_t pose;
    uint32_t mesh_id;
    int32_t scale_x, scale_y, scale_z;
    int32_t origin_x, origin_y, origin_z;
    orvane_model_mesh mesh;
};

struct orvane_model_catalog {
    orvane_model_catalog_entry* entries;  // heap
    uint32_t count;
};

// An owned, normalized BND1 registry blob and the version-1 section record that describes it.
struct orvane_model_bindings_overlay {
    uint8_t* blob;
    uint64_t size;
    orvane_asset_pack_section section;
};

struct orvane_model_rig_clip_record {
    uint32_t clip_id;
    uint32_t frame_count;
    uint32_t first_pose;
    uint32_t loop;
};

struct orvane_model_rig_swap {
    uint32_t slot;
    uint32_t replacement;
    uint32_t period;
    uint32_t start;
};

struct orvane_model_rig {
    uint32_t vertex_count;
    uint32_t node_count;
    uint32_t clip_count;
    uint32_t pose_count;
    uint32_t swap_count;
    const uint8_t* vertex_nodes;
    const uint8_t* poses;  // pose_count x 48 bytes inside the pack
    orvane_model_rig_clip_record clips[ORVANE_MODEL_RIG_MAX_CLIPS];
    orvane_model_rig_swap swaps[ORVANE_MODEL_RIG_MAX_SWAPS];
};

int orvane_model_material_open(const orvane_asset_pack* pack, uint32_t material_id, orvane_model_material* out);
int orvane_model_mesh_open(const orvane_asset_pack* pack, uint32_t mesh_id, orvane_model_mesh* out);
int orvane_model_vertex(const orvane_model_mesh* mesh, uint32_t index, int32_t position[3], int32_t texture[2]);
int orvane_model_triangle(const orvane_model_mesh* mesh, uint32_t index, uint16_t indices[3], uint16_t* slot);

int orvane_model_catalog_open(orvane_model_catalog* catalog, const orvane_asset_pack* pack);
void orvane_model_catalog_close(orvane_model_catalog* catalog);
const orvane_model_catalog_entry* orvane_model_catalog_find(const orvane_model_catalog* catalog, uint32_t kind,
                                                            uint32_t target, uint32_t bank, uint32_t pose);
const orvane_model_catalog_entry* orvane_model_catalog_find_item(const orvane_model_catalog* catalog, uint32_t target,
                                                                 uint32_t bank);

// Merges a version-2 overlay onto the registry below it (null: none). On failure the message reads
// "Models: BND1 overlay: <reason>" and the output is untouched.
int orvane_model_bindings_overlay_prepare(const orvane_asset_pack_section* predecessor,
                                          const orvane_asset_pack_section* overlay_section,
                                          orvane_model_bindings_overlay* out, char* message, uint64_t message_size);
void orvane_model_bindings_overlay_close(orvane_model_bindings_overlay* overlay);

int orvane_model_rig_open(const orvane_asset_pack* pack, uint32_t mesh_id, const orvane_model_mesh* mesh,
                          orvane_model_rig* out);
int orvane_model_rig_clip(const orvane_model_rig* rig, uint32_t clip_id);
// The caller passes a valid clip index and node; frames past the clip's end use its last frame.
void orvane_model_rig_pose(const orvane_model_rig* rig, uint32_t clip_index, uint32_t frame, uint32_t node,
                           int32_t out[12]);
