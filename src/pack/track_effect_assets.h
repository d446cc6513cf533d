// Small optional rule payloads that tune how a 2D race looks and reacts: the character view
// limits ("DVR1", kind 85), the finish schedules ("FIN1", 86), snow weather ("WTH1", 87), the
// recovery effect ("RFX1", 88), surface trails ("TRL1", 89), the coin effect ("CFX1", 90), the
// impact effect ("IFX1", 91), and the ice gate carried by the surface sounds ("SRF1", 70).
// Each open function validates a found section and copies it into a caller-owned record; each
// loader finds the section and opens it. A missing section means null rules, never an error.
#pragma once

#include <cstdint>

#include "pack/asset_pack.h"
#include "pack/native_image.h"

constexpr uint32_t ORVANE_CHARACTER_VIEW_ENTRIES = 15;
constexpr uint8_t ORVANE_CHARACTER_VIEW_MAX_POSE = 18;

constexpr uint32_t ORVANE_FINISH_SCHEDULES = 8;
constexpr uint32_t ORVANE_FINISH_MAX_ROWS = 32;
constexpr uint8_t ORVANE_FINISH_ROW_END = 255;  // next row of a schedule's last row

constexpr uint32_t ORVANE_SNOW_MAX_PARTICLES = 12;
constexpr uint32_t ORVANE_SNOW_STAGE_CHOICES = 16;
constexpr uint32_t ORVANE_WEATHER_PICTURES = 3;

constexpr uint32_t ORVANE_COIN_EFFECT_MOTION_COUNT = 9;
constexpr uint32_t ORVANE_COIN_EFFECT_VOLUME_COUNT = 3;
constexpr uint32_t ORVANE_COIN_EFFECT_SEQUENCE_COUNT = 4;    // race particle ids 3, 14, 15, 16
constexpr uint32_t ORVANE_IMPACT_EFFECT_SEQUENCE_COUNT = 6;  // race particle ids 17 to 22
constexpr uint16_t ORVANE_EFFECT_SEQUENCE_MAX_TICKS = 8192;

// Two tables of 15 sprite poses, picked by how hard the driver turns (A) and slides (B).
struct orvane_character_view_asset {
    uint8_t pose_a[ORVANE_CHARACTER_VIEW_ENTRIES];
    uint8_t pose_b[ORVANE_CHARACTER_VIEW_ENTRIES];
};

// One row of a finish schedule.
struct orvane_finish_row {
    uint8_t art_frame;  // 0 to 33
    int8_t duration;    // 0 to 127; 0 only on a schedule's last row
    uint8_t next;       // row index below the row count, or 255 at the end
};
static_assert(sizeof(orvane_finish_row) == 3);

struct orvane_finish_schedule {
    uint8_t row_count;              // 1 to 32
    const orvane_finish_row* rows;  // into the record's own row area
};

// The finish schedules, one per character. The schedule views point into the record itself, so
// a record that is copied must be re-pointed (the open function does so for its out record).
struct orvane_finish_asset {
    uint16_t distance_step;  // value A, 1 to 32768
    uint16_t end_distance;   // value B, 1 to 32768
    int16_t hold_ticks;      // value C, 1 to 32767
    int16_t end_ticks;       // value D, 1 to 32767
    uint8_t rank_limit;      // value E, 0 to 7
    orvane_finish_schedule schedules[ORVANE_FINISH_SCHEDULES];
    orvane_finish_row rows[ORVANE_FINISH_SCHEDULES][ORVANE_FINISH_MAX_ROWS];
};

// The snow rules of a course (18 bytes, payload order).
struct orvane_snow_weather_rules {
    uint8_t enabled;                                   // 0 or 1
    uint8_t particle_count;                            // 1 to 12 when enabled, else 0
    uint8_t stage_choices[ORVANE_SNOW_STAGE_CHOICES];  // each 0 to 3
};
static_assert(sizeof(orvane_snow_weather_rules) == 18);

// Snow rules and the three 8 x 8 flake pictures (zero views when the weather is disabled); the
// pictures point into the pack.
struct orvane_weather_asset {
    orvane_snow_weather_rules snow;
    orvane_native_image pictures[ORVANE_WEATHER_PICTURES];
};

struct orvane_recovery_fx_asset {
    int8_t freeze_steps[3];  // each 1 to 127
    int8_t drip[9];          // displacements, each -16 to 16
};
static_assert(sizeof(orvane_recovery_fx_asset) == 12);

struct orvane_surface_trail_asset {
    uint8_t trail_kinds[256];  // by terrain byte, each 1 to 5
    uint8_t age_ranges[10];    // five (low, high) pairs, 1 <= low < high < 30
    uint8_t material_threshold;
    uint8_t no_trail_material;
    uint8_t splash_material;
};
static_assert(sizeof(orvane_surface_trail_asset) == 269);

struct orvane_coin_effect_asset {
    int32_t motion[ORVANE_COIN_EFFECT_MOTION_COUNT];    // each -64 to 64
    uint32_t speeds[ORVANE_COIN_EFFECT_MOTION_COUNT];   // 16.16, each at most 0x400000
    uint16_t volumes[ORVANE_COIN_EFFECT_VOLUME_COUNT];  // each at most 256
    // Ticks of race particle ids 3, 14, 15 and 16 (sum of duration + 1), each 1 to 8192.
    uint16_t sequence_lengths[ORVANE_COIN_EFFECT_SEQUENCE_COUNT];
};

struct orvane_impact_effect_asset {
    // Ticks of race particle ids 17 to 22 (sum of duration + 1), each 1 to 8192.
    uint16_t sequence_lengths[ORVANE_IMPACT_EFFECT_SEQUENCE_COUNT];
};

// Open functions: 1 when the section is valid (out written), else 0 with out untouched.
int orvane_character_view_asset_open(const orvane_asset_pack_section* section, orvane_character_view_asset* out);
int orvane_finish_asset_open(const orvane_asset_pack_section* section, orvane_finish_asset* out);
int orvane_weather_asset_open(const orvane_asset_pack_section* section, orvane_weather_asset* out);
int orvane_recovery_fx_asset_open(const orvane_asset_pack_section* section, orvane_recovery_fx_asset* out);
int orvane_surface_trail_asset_open(const orvane_asset_pack_section* section, orvane_surface_trail_asset* out);
int orvane_coin_effect_asset_open(const orvane_asset_pack_section* section, orvane_coin_effect_asset* out);
int orvane_impact_effect_asset_open(const orvane_asset_pack_section* section, orvane_impact_effect_asset* out);

// Rule checks on filled records: 1 valid, 0 invalid or missing.
int orvane_finish_rules_valid(const orvane_finish_asset* rules);
int orvane_snow_weather_rules_valid(const orvane_snow_weather_rules* rules);
int orvane_recovery_fx_rules_valid(const orvane_recovery_fx_asset* rules);
int orvane_surface_trail_rules_valid(const orvane_surface_trail_asset* rules);
int orvane_coin_effect_rules_valid(const orvane_coin_effect_asset* rules);
int orvane_impact_effect_rules_valid(const orvane_impact_effect_asset* rules);

// Loaders: *out is set to null first. 1 with *out = record when the section opened, 1 with
// *out null when the pack has no such section; 0 for a null argument, a failed lookup or a
// section that does not open.
int orvane_character_view_asset_load(const orvane_asset_pack* pack, orvane_character_view_asset* record,
                                     const orvane_character_view_asset** out);
int orvane_finish_asset_load(const orvane_asset_pack* pack, orvane_finish_asset* record,
                             const orvane_finish_asset** out);
int orvane_weather_asset_load(const orvane_asset_pack* pack, uint32_t course_id, orvane_weather_asset* record,
                              const orvane_weather_asset** out);
int orvane_recovery_fx_asset_load(const orvane_asset_pack* pack, orvane_recovery_fx_asset* record,
                                  const orvane_recovery_fx_asset** out);
int orvane_surface_trail_asset_load(const orvane_asset_pack* pack, orvane_surface_trail_asset* record,
                                    const orvane_surface_trail_asset** out);
int orvane_coin_effect_asset_load(const orvane_asset_pack* pack, orvane_coin_effect_asset* record,
                                  const orvane_coin_effect_asset** out);
int orvane_impact_effect_asset_load(const orvane_asset_pack* pack, orvane_impact_effect_asset* record,
                                    const orvane_impact_effect_asset** out);

// The ice gate of a course: *out_ice is cleared first and set to 1 when the course's version-2
// surface sounds name ground byte 8. 1 also when the section is absent or of version 1; 0 for
// a null argument, a failed lookup or a malformed section.
int orvane_recovery_fx_ice_gate(const orvane_asset_pack* pack, uint32_t course_id, uint8_t* out_ice);
