// The animated sky of a 3D course (MSK1, kind 106): up to three logical layers drawn by ordinary
// sky models, moved by the 2D race's sky motion from the racers' course progress, with the staged
// sunset and its palette animation. Configuration read once per course; the state advances once
// per race tick as one transaction and feeds the actor checksum.
#pragma once

#include <cstddef>
#include <cstdint>

#include "course3d_actors/palette_motion.h"
#include "course3d_format/course_3d.h"
#include "pack/sky_asset.h"
#include "race2d/sky_motion.h"

constexpr uint32_t ORVANE_MESH_SKY_KIND = 106;
constexpr uint32_t ORVANE_MESH_SKY_PAYLOAD = 4244;
constexpr uint32_t ORVANE_MESH_SKY_SINE = 1024;
constexpr uint32_t ORVANE_MESH_SKY_MAX_STAGES = 1024;
constexpr uint32_t ORVANE_MESH_SKY_RACERS = 8;
constexpr uint32_t ORVANE_MESH_SKY_NO_OBJECT = 0xFFFFFFFFu;

// Course stage k maps to the base game's progress value raw[k].
struct orvane_mesh_sky_progress {
    uint32_t present;
    uint32_t stage_count;
    uint8_t raw[ORVANE_MESH_SKY_MAX_STAGES];
};

struct orvane_mesh_sky_config {
    uint32_t present;
    uint32_t profile_id;
    uint32_t rules_word;
    uint32_t layer_flags;
    uint32_t start_flag;
    uint32_t layer_widths[3];
    uint32_t layer_extents[3];  // Q16.16
    int32_t sine[ORVANE_MESH_SKY_SINE];
    orvane_sky_motion_rules rules;
    orvane_mesh_sky_progress progress;
    orvane_mesh_palette_config palette;
};

struct orvane_mesh_sky_racer_progress {
    uint16_t progress;  // lap byte << 8 | stage value; never decreases
    uint8_t stage;      // raw stage value 0 to 127
    uint8_t lap;        // 127 before the start, 0x80 + lap afterwards
};

struct orvane_mesh_sky_racer_input {
    uint32_t stage;
    uint32_t lap;
    uint32_t started;
};

struct orvane_mesh_sky_state {
    uint32_t present;
    uint32_t profile_id;
    uint32_t rules_word;
    uint32_t tick;
    orvane_sky_motion main;  // racer 0
    uint32_t progress_present;
    uint32_t racer_count;  // fixed by the first advance
    orvane_mesh_sky_racer_progress racers[ORVANE_MESH_SKY_RACERS];
    orvane_sky_motion others[ORVANE_MESH_SKY_RACERS - 1];  // racers 1 to 7
    orvane_mesh_palette_state palette;
};

// A racer's view: the motion record's presentation fields with the view angle applied.
struct orvane_mesh_sky_racer_snapshot {
    int16_t layer_x[3];
    int16_t layer_row[3];  // relative to the view byte
    uint8_t layer_mask;
    uint8_t option_a;
    uint8_t option_b;
    uint8_t option_c;
    int16_t horizon_row;
    uint8_t horizon_mode;
    int16_t sun_x;
    int16_t sun_row_offset;
    uint8_t sunset_flag;
    int16_t input_view_row;
    uint8_t option_d;
    uint8_t layer_mode[3];
    uint8_t ready;
    int32_t layer_x_q16[3];
    int32_t layer_y_q16[3];  // relative to the view value
    int32_t sun_x_q16;
    int32_t sunset_row_offset_q16;
    uint8_t precise_ready;
    int16_t view_row;
    int32_t view_base;
    uint8_t view_ready;
};

// Opening and decoding: 1, or 0 with one line and the outputs untouched.
int orvane_mesh_sky_config_open(const orvane_course_3d* course, orvane_mesh_sky_config* out, int32_t out_layer_rows[3],
                                char* message, size_t message_size);
// As above, built straight into `out`, which the caller has zeroed; on failure `out` is left
// partly written (for callers that build it inside a scratch record they discard on failure).
int orvane_mesh_sky_config_open_zeroed(const orvane_course_3d* course, orvane_mesh_sky_config* out,
                                       int32_t out_layer_rows[3], char* message, size_t message_size);
int orvane_mesh_sky_decode(const uint8_t* payload, uint64_t size, uint32_t profile_id, orvane_mesh_sky_config* out,
                           char* message, size_t message_size);
int orvane_mesh_sky_progress_open(const orvane_course_3d* course, orvane_mesh_sky_progress* out, char* message,
                                  size_t message_size);

int orvane_mesh_sky_config_valid(const orvane_mesh_sky_config* config);
int profile_valid(const orvane_mesh_sky_config* config);
int orvane_mesh_sky_progress_config_valid(const orvane_mesh_sky_progress* progress);

int orvane_mesh_sky_state_valid(const orvane_mesh_sky_config* config, const orvane_mesh_sky_state* state);
int orvane_mesh_sky_valid(const orvane_mesh_sky_config* config, const orvane_mesh_sky_state* state);
int motion_valid(const orvane_mesh_sky_config* config, const orvane_sky_motion* motion);
int sunset_valid(const orvane_sky_motion* motion);
int orvane_mesh_sky_progress_valid(const orvane_mesh_sky_progress* progress,
                                   const orvane_mesh_sky_racer_progress* record);

int orvane_mesh_sky_init(const orvane_mesh_sky_config* config, orvane_mesh_sky_state* out);
// One race tick on a copy; the state is written only when the new one is valid.
int orvane_mesh_sky_advance_racers(const orvane_mesh_sky_config* config, orvane_mesh_sky_state* out,
                                   const orvane_mesh_sky_state* state, const orvane_mesh_sky_racer_input* racers,
                                   uint32_t racer_count, uint32_t viewing_racer);
// The same advance on a configuration and state the caller has checked (orvane_mesh_sky_valid, or
// the actor configuration's check and orvane_mesh_sky_state_valid) and not changed since; the
// advanced state is still checked before it is written.
int orvane_mesh_sky_advance_racers_checked(const orvane_mesh_sky_config* config, orvane_mesh_sky_state* out,
                                           const orvane_mesh_sky_state* state,
                                           const orvane_mesh_sky_racer_input* racers, uint32_t racer_count,
                                           uint32_t viewing_racer);
int orvane_mesh_sky_advance(const orvane_mesh_sky_config* config, orvane_mesh_sky_state* out,
                            const orvane_mesh_sky_state* state);

int orvane_mesh_sky_progress_init(const orvane_mesh_sky_progress* progress, orvane_mesh_sky_racer_progress* out);
int orvane_mesh_sky_progress_update(const orvane_mesh_sky_progress* progress, orvane_mesh_sky_racer_progress* out,
                                    const orvane_mesh_sky_racer_progress* record,
                                    const orvane_mesh_sky_racer_input* input);

int orvane_mesh_sky_snapshot_racer(const orvane_mesh_sky_config* config, const orvane_mesh_sky_state* state,
                                   uint32_t racer, uint16_t view_angle, orvane_mesh_sky_racer_snapshot* out);
int orvane_mesh_sky_snapshot(const orvane_mesh_sky_config* config, const orvane_mesh_sky_state* state,
                             uint16_t view_angle, orvane_mesh_sky_racer_snapshot* out);

uint64_t orvane_mesh_sky_hash(const orvane_mesh_sky_state* state, uint64_t hash);
uint64_t orvane_mesh_sky_checksum(const orvane_mesh_sky_config* config, const orvane_mesh_sky_state* state);
