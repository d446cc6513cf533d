// The palette animation of a 3D course (MPA1, kind 107): indexed material and texture planes
// recoloured by the 2D race's ambient engine during the sunset. Every palette the animation can
// reach is enumerated when the course is read, so the running state only names the current
// variant and the renderer can expand every texture set before the race.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/ambient_asset.h"
#include "race2d/ambient.h"

constexpr uint32_t ORVANE_MESH_PALETTE_KIND = 107;
constexpr uint32_t ORVANE_MESH_PALETTE_HEADER = 304;
constexpr uint32_t ORVANE_MESH_PALETTE_MAX_BINDINGS = 128;
constexpr uint32_t ORVANE_MESH_PALETTE_MAX_VARIANTS = 512;
constexpr uint32_t ORVANE_MESH_PALETTE_COLOURS = 128;
constexpr uint32_t ORVANE_MESH_PALETTE_MAX_PLANE_BYTES = 0x400000;
constexpr uint16_t ORVANE_MESH_PALETTE_NO_LANE = 0xFFFF;

struct orvane_mesh_palette_binding_row {
    uint32_t kind;  // 97 material, 101 texture bundle
    uint32_t id;
    uint32_t flag;
    uint32_t width;
    uint32_t height;
    uint32_t plane_offset;
    uint32_t plane_size;
};

// Decoded once per course; borrows the ambient data and plane bytes from the pack. The ambient
// tables are copies inside this record; their view pointers are re-bound on every use, so the
// record may be copied freely.
struct orvane_mesh_palette_config {
    uint32_t present;
    uint32_t profile_id;
    uint32_t rules_word;
    uint32_t binding_count;
    uint32_t variant_count;
    uint32_t plane_byte_count;
    uint32_t ambient_data_size;
    uint16_t lane_count;
    uint16_t patch_a_count;
    uint16_t patch_b_count;
    uint16_t script_count;
    uint16_t cycle_lane;
    uint16_t stage_lane;  // ORVANE_MESH_PALETTE_NO_LANE for none
    const uint8_t* ambient_data;
    const uint8_t* planes;
    orvane_mesh_palette_binding_row bindings[ORVANE_MESH_PALETTE_MAX_BINDINGS];
    orvane_ambient_asset ambient;
    uint16_t palette_block[ORVANE_AMBIENT_PALETTE_COLOURS];
    orvane_ambient_state initial;
    uint16_t variants[ORVANE_MESH_PALETTE_MAX_VARIANTS][ORVANE_MESH_PALETTE_COLOURS];
};

struct orvane_mesh_palette_state {
    uint32_t present;
    uint32_t profile_id;
    uint32_t rules_word;
    uint32_t variant;
    orvane_ambient_state ambient;
};

// What the sky hands the palette on each advance.
struct orvane_mesh_palette_tick_input {
    uint32_t tick;
    uint16_t progress;  // racer 0
    uint16_t viewing_progress;
    uint8_t viewing_lap;
    uint8_t stage_before;  // sunset stage before and after the sky's tick
    uint8_t stage_after;
    int32_t counter;  // sunset counter and step counter before the sky's tick
    int32_t step_counter;
    uint8_t frozen;
    uint8_t skip_direct;
};

// 1 with the configuration written; 0 with "3D palette profile=%u MPA1: %s" and the output untouched.
int orvane_mesh_palette_decode(const uint8_t* payload, uint64_t size, uint32_t profile_id,
                               orvane_mesh_palette_config* out, char* message, size_t message_size);

int orvane_mesh_palette_config_valid(const orvane_mesh_palette_config* config);
int bindings_valid(const orvane_mesh_palette_config* config);
int supported_rules(const orvane_mesh_palette_config* config);

int orvane_mesh_palette_state_valid(const orvane_mesh_palette_config* config, const orvane_mesh_palette_state* state);
int orvane_mesh_palette_valid(const orvane_mesh_palette_config* config, const orvane_mesh_palette_state* state);
int zero_lane(const orvane_ambient_slot* slot);
int lane_valid(const orvane_mesh_palette_config* config, const orvane_ambient_slot* slot, uint32_t lane);

int orvane_mesh_palette_init(const orvane_mesh_palette_config* config, orvane_mesh_palette_state* out, char* message,
                             size_t message_size);

// One tick on a copy; the state is written only when the new one is valid.
int orvane_mesh_palette_tick_validated_config(const orvane_mesh_palette_config* config,
                                              orvane_mesh_palette_state* out, const orvane_mesh_palette_state* state,
                                              const orvane_mesh_palette_tick_input* input, const int32_t* sine,
                                              size_t sine_length, char* message, size_t message_size);
int orvane_mesh_palette_tick(const orvane_mesh_palette_config* config, orvane_mesh_palette_state* out,
                             const orvane_mesh_palette_state* state, const orvane_mesh_palette_tick_input* input,
                             const int32_t* sine, size_t sine_length, char* message, size_t message_size);

// The 128-colour table of a variant (256 bytes), or null.
const uint16_t* orvane_mesh_palette_variant(const orvane_mesh_palette_config* config, uint32_t index);
int orvane_mesh_palette_binding(const orvane_mesh_palette_config* config, uint32_t index,
                                orvane_mesh_palette_binding_row* out_row, const uint8_t** out_plane);

uint64_t orvane_mesh_palette_hash(const orvane_mesh_palette_state* state, uint64_t hash);
uint64_t orvane_mesh_palette_checksum(const orvane_mesh_palette_config* config,
                                      const orvane_mesh_palette_state* state);
