// Animated course actors as one mesh plus one RIG1 rig that loops: texture flipbooks (material
// swaps only), sprite flipbooks (one quad per frame, each its own node) and armatures (the
// cartridge's part lists with their animations, baked into one pose per drawn part and frame).
#pragma once

#include <cstdint>

#include "import/import_engine.h"
#include "import_tundrel/tndl_actor_pass.h"
#include "import_tundrel/tndl_draw.h"

constexpr uint32_t TNDL_ARMATURE_ENTRIES = 64;
constexpr uint32_t TNDL_ARMATURE_DEPTH = 32;
constexpr uint32_t TNDL_ANIMATION_FRAMES = 512;

// One cartridge armature entry: type 0 part, 1 child marker, 2 pop, 3 end.
struct tndl_armature_entry {
    uint32_t type;
    uint32_t length;    // words
    uint32_t list;      // parts: display-list address (0: none)
    int32_t offset[3];  // parts: source units
};

struct tndl_armature {
    tndl_armature_entry entries[TNDL_ARMATURE_ENTRIES];
    uint32_t count;  // including the end
};

// One animation frame of the frame list.
struct tndl_frame_pair {
    uint32_t animation;  // 0..7
    uint32_t frame;
};

// The pose of one part: rotation Q2.30 (rows in source axes), translation Q16.16 source units.
struct tndl_part_pose {
    int64_t rotation[9];
    int64_t translation[3];
};

// Adds the RIG1 section (kind 109, id mesh_id). No node map: every vertex has node 255; node
// count 0 is written as 1; frames 0: no clip.
void write_rig(ri_context* ctx, uint32_t vertex_count, uint32_t mesh_id, const uint8_t* node_map, uint32_t node_count,
               uint32_t frames, const ri_buffer* poses, const ri_buffer* swaps, uint32_t swap_count);
void pose_put(ri_context* ctx, ri_buffer* buffer, const uint32_t pose[12]);

// Sprite flipbook: frame f is a quad drawn from texture f with palette f (8-bit colour-indexed),
// shown at full size in the steps whose sequence byte is f.
uint32_t sprite_frames(tndl_actor_pass* pass, tndl_draw* d, const uint8_t* sequence, uint32_t sequence_length,
                       uint32_t frame_count, int32_t quad_width, int32_t quad_height, const uint32_t* textures,
                       const uint32_t* palettes, uint32_t tile_width, uint32_t tile_height, uint32_t s_mode);

void tndl_armature_parse(tndl_draw* d, uint32_t address, tndl_armature* out);
uint32_t armature_pose(tndl_draw* d, const tndl_armature* armature, uint32_t animation, uint32_t frame,
                       tndl_part_pose out[TNDL_ARMATURE_DEPTH]);
uint32_t armature_mesh(tndl_actor_pass* pass, const char* actor_name, uint32_t armature, uint32_t animations,
                       const tndl_frame_pair* frames, uint32_t frame_count);
uint32_t armature_loop(tndl_actor_pass* pass, const char* actor_name, uint32_t armature, uint32_t animations,
                       uint32_t step);
