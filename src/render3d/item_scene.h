// The item state of a 3D race as drawables: item boxes (with a burst of shards after a box is
// taken) and every live item actor, as billboards of the item art or as bound item models, plus
// which karts Fantel hides in which views. Quads are built once at opening; appending only reads
// the scene and the item world and never allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "course3d_format/course_3d.h"
#include "course3d_format/item_rules.h"
#include "race3d_state/item_world.h"
#include "render3d/item_art.h"
#include "render3d/render_frame.h"
#include "render3d/render_resources.h"

constexpr uint32_t ORVANE_ITEM_SCENE_QUADS = 148;
constexpr uint32_t ORVANE_ITEM_SCENE_BOX_QUAD = 0;      // 128 box frames
constexpr uint32_t ORVANE_ITEM_SCENE_SHELL_QUAD = 128;  // green, red, Nettik: six frames each
constexpr uint32_t ORVANE_ITEM_SCENE_BANANA_QUAD = 146;
constexpr uint32_t ORVANE_ITEM_SCENE_FANTEL_QUAD = 147;
constexpr uint32_t ORVANE_ITEM_SCENE_MODELS = 36;  // slot s: item code ORVANE_ITEM_CODE_FIRST + s
constexpr uint32_t ORVANE_ITEM_SCENE_BOX_MODEL = 32;
constexpr uint32_t ORVANE_ITEM_SCENE_SHARD_MODEL = 33;
constexpr uint32_t ORVANE_ITEM_SCENE_BLAST_MODEL = 34;
constexpr uint32_t ORVANE_ITEM_SCENE_ICONS = 24;  // slot s: item code ORVANE_ITEM_CODE_FIRST + s
constexpr uint32_t ORVANE_ITEM_SCENE_SHARD_BUDGET = 48;

// One item image as a self-contained quad, 16 pixels a metre, centred in the x-z plane.
struct orvane_mesh_item_quad {
    orvane_render_vertex vertices[4];
    uint32_t indices[6];
    orvane_render_material material;
    orvane_render_run run;
    orvane_render_mesh mesh;
};

struct orvane_mesh_item_model {
    orvane_render_resources resources;  // its mesh is the static mesh
    orvane_render_mesh* frames;         // one per frame of the idle clip, or null
    orvane_render_vertex** frame_vertices;
    uint32_t frame_count;   // 0 static, else 1..600
    uint32_t binding_word;  // bit 0 upright billboard, bit 1 spins
    double scale;
    double offset[2];  // metres
    double height;     // metres
    double radius;     // largest horizontal reach of the static mesh
    orvane_native_image overlay;
    uint8_t present;
};

struct orvane_mesh_item_scene {
    orvane_mesh_item_quad quads[ORVANE_ITEM_SCENE_QUADS];
    orvane_mesh_item_model models[ORVANE_ITEM_SCENE_MODELS];
    orvane_native_image icons[ORVANE_ITEM_SCENE_ICONS];
};

// 1 with the caller's scene closed and replaced; 0 with "3D item scene course=0 row=0: %s" and
// *scene untouched.
int orvane_mesh_item_scene_open(const orvane_mesh_item_art* art, orvane_mesh_item_scene** scene, char* text,
                                size_t text_size);
void orvane_mesh_item_scene_close(orvane_mesh_item_scene* scene);

// Replaces every model slot and icon by the item models bound for `profile` (BND1 bindings of
// kind 3: banks 0..35 model slots, 40..63 icons). 1, or 0 with "3D item scene course=0 row=%u:
// %s" and every slot and icon left empty.
int orvane_mesh_item_scene_open_models(orvane_mesh_item_scene* scene, const orvane_asset_pack* pack,
                                       uint32_t profile, char* text, size_t text_size, double kart_scale);

// The bound icon of an item code (its icon slot), or null.
const orvane_native_image* orvane_mesh_item_scene_icon(const orvane_mesh_item_scene* scene, uint32_t code);
// The overlay image of a present model slot 0..35, or null.
const orvane_native_image* orvane_mesh_item_scene_overlay(const orvane_mesh_item_scene* scene, uint32_t slot);
// A carried model of an item code (its model slot) at `position` (metres): 1 with the instance, else 0.
int orvane_mesh_item_scene_rider(const orvane_mesh_item_scene* scene, uint32_t code, const double position[3],
                                 uint32_t frame, orvane_render_instance* out, double yaw);
// Bit v set when the racer's kart is not drawn in view v (Fantel's invisibility).
uint32_t orvane_mesh_item_scene_kart_hidden_views(const orvane_mesh_items* world, uint32_t racer,
                                                  uint32_t view_count);
// Appends the boxes, shards and actors at instances[*count..]; 1 with *count advanced, 0 with
// "3D item scene course=%u row=%u: %s" and nothing written.
int orvane_mesh_item_scene_append(const orvane_mesh_item_scene* scene, const orvane_course_3d* course,
                                  const orvane_mesh_items* world, const orvane_mesh_item_rules* rules,
                                  uint32_t mode_bit, orvane_render_instance* instances, uint32_t capacity,
                                  uint32_t* count, char* text, size_t text_size);
