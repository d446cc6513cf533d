// The per-course race record that the race opener fills from a pack's race sections, and the
// race rules filled beside it. Callers allocate both (the race record is large: keep it on the
// heap) and keep them, with the pack bytes, for as long as any race uses them: the rules point
// into the race record and into the pack. The 2D race initialisers work only from these two
// records. Field groups are kept in their fixed order; the course openers mirror them in place.
#pragma once

#include <cstdint>

#include "pack/race_sound_rules.h"
#include "pack/ambient_asset.h"
#include "pack/course_actor_rules.h"
#include "pack/course_material.h"
#include "pack/driver_motion.h"
#include "pack/driver_tables.h"
#include "pack/gp_rules.h"
#include "pack/item_rules.h"
#include "pack/race_session_setup.h"
#include "pack/sky_asset.h"
#include "pack/track_effect_assets.h"
#include "pack/driver.h"
#include "pack/modern_drift_rules.h"
#include "pack/normal_response.h"
#include "pack/terrain_grid.h"
#include "pack/track_material.h"
#include "pack/track_raster.h"
#include "pack/track_route.h"

constexpr uint32_t ORVANE_ROUTE_MAX_LENGTH = 256;  // points per route
constexpr uint32_t ORVANE_ROUTE_MAX_ROUTES = 3;    // the main route and up to two alternatives
constexpr uint32_t ORVANE_ROUTE_POINT_CAPACITY = ORVANE_ROUTE_MAX_LENGTH * ORVANE_ROUTE_MAX_ROUTES;
constexpr uint32_t ORVANE_CPU_TARGET_ROW_COUNT = 40;
constexpr uint64_t ORVANE_TRACK_RASTER_PLANE_BYTES = 16384;  // 16-pixel cells
constexpr uint32_t ORVANE_COLLISION_WIDE_LENGTH = 8;
constexpr uint32_t ORVANE_COLLISION_NARROW_LENGTH = 4;
constexpr uint32_t ORVANE_COURSE_ITEM_BOX_MAX = 64;
constexpr int16_t ORVANE_COURSE_ITEM_BOX_KIND = -30720;  // 0x8800, the item box body tag
constexpr uint8_t ORVANE_COURSE_ITEM_BOX_LAST_BYTE = 30;
constexpr uint32_t ORVANE_COURSE_COIN_MAX = 64;
constexpr uint32_t ORVANE_START_GRID_SLOTS = 8;
constexpr uint32_t ORVANE_BATTLE_START_GRID_SLOTS = 4;
constexpr uint32_t ORVANE_DEFAULT_RECORD_COUNT = 6;         // five race records, then the lap record
constexpr uint16_t ORVANE_DEFAULT_RECORD_MAX_TIME = 59999;  // hundredths of a second

// The course's collision tables, copied unchanged (the driver reads them through its tables).
struct orvane_collision_tables {
    int32_t vector_offset_x[ORVANE_COLLISION_WIDE_LENGTH];
    int32_t vector_offset_y[ORVANE_COLLISION_WIDE_LENGTH];
    int16_t alternate_effect_x[ORVANE_COLLISION_NARROW_LENGTH];
    int16_t alternate_effect_y[ORVANE_COLLISION_NARROW_LENGTH];
    int16_t normal_resultant_x[ORVANE_COLLISION_NARROW_LENGTH];
    int16_t normal_resultant_y[ORVANE_COLLISION_NARROW_LENGTH];
    int32_t normal_response[ORVANE_COLLISION_WIDE_LENGTH];
};

// An item box as the course places it (12 bytes).
struct orvane_course_item_box {
    int32_t x_q16;
    int32_t y_q16;
    int16_t kind;       // always ORVANE_COURSE_ITEM_BOX_KIND
    uint8_t parameter;  // carried unchanged
    uint8_t last;       // always ORVANE_COURSE_ITEM_BOX_LAST_BYTE
};
static_assert(sizeof(orvane_course_item_box) == 12);

// A course coin on its 8-pixel cell (12 bytes).
struct orvane_course_coin {
    int32_t x_q16;  // the cell's left edge
    int32_t y_q16;  // the cell's top edge
    uint8_t attribute;
    uint8_t zero[3];
};
static_assert(sizeof(orvane_course_coin) == 12);

// A start grid slot (12 bytes).
struct orvane_start_grid_slot {
    int32_t x_q16;
    int32_t y_q16;
    uint32_t heading;  // a 16-bit angle
};
static_assert(sizeof(orvane_start_grid_slot) == 12);

// The cup a Grand Prix race belongs to, lent through the race rules by the host of a cup race.
struct orvane_race_cup_record {
    uint8_t race_index;  // 0 to 3 within the cup
};

constexpr uint32_t ORVANE_ENGINE_CLASSES = 3;
constexpr uint32_t ORVANE_LAUNCH_REV_VALUES = 5;  // cap, then steps 1 to 4
constexpr uint64_t ORVANE_PER_CHARACTER_TABLE_LENGTH = 8;

// A default Time Trial record that a course ships with.
struct orvane_default_time_trial_record {
    uint8_t character_class;  // 0 to 7
    uint8_t reserved;         // 0
    uint16_t time;            // hundredths of a second, 1 to 59,999
};
static_assert(sizeof(orvane_default_time_trial_record) == 4);

struct orvane_recovered_race {
    // Route group: the main route's points first, then each alternative route from entry 256 on.
    orvane_route_point route[ORVANE_ROUTE_POINT_CAPACITY];
    uint8_t cpu_target_rows[ORVANE_CPU_TARGET_ROW_COUNT];  // each a route index
    orvane_route_point route_start_offsets[ORVANE_ROUTE_MAX_ROUTES];
    uint8_t route_lanes[ORVANE_ROUTE_POINT_CAPACITY];  // route by route, one byte per point

    // World: one byte per 16-pixel cell, and one terrain byte per 8-pixel cell, row by row.
    uint8_t track_raster_plane[ORVANE_TRACK_RASTER_PLANE_BYTES];
    uint8_t terrain_plane[ORVANE_TERRAIN_PLANE_BYTES];
    const uint8_t* terrain_plane_in_use;  // the pack payload's plane, or the mirrored copy
    uint8_t mirrored_terrain_plane[ORVANE_TERRAIN_PLANE_BYTES];

    orvane_course_material course_material;  // material group, first part
    orvane_driver_affine_tables driver_affine;
    orvane_driver_art driver_art;
    orvane_modern_drift_rules modern_drift_rules;  // modern handling only
    uint8_t modern_drift_air;                      // the rules carry their air part

    // Track effect assets.
    orvane_character_view_asset character_view;
    orvane_finish_asset finish;
    orvane_weather_asset weather;
    orvane_recovery_fx_asset recovery_fx;
    orvane_surface_trail_asset surface_trail;
    orvane_coin_effect_asset coin_effect;
    orvane_impact_effect_asset impact_effect;

    orvane_gp_finish_cirrel_rules finish_cirrel_rules;
    uint16_t item_art_intro[ORVANE_ITEM_ART_INTRO_COUNT];
    orvane_default_time_trial_record default_records[ORVANE_DEFAULT_RECORD_COUNT];
    orvane_sky_motion_rules sky_motion;
    orvane_ambient_asset ambient;
    orvane_gp_scoring gp_scoring;  // content id 1
    orvane_hazard_sound_rules hazard_sound_rules;
    uint8_t hazard_sound_rules_loaded;
    orvane_engine_sound_rules engine_sound_rules;
    uint8_t engine_sound_rules_loaded;

    // Item rules.
    orvane_mushroom_rules mushroom_rules;
    orvane_item_status_rules item_status_rules;
    orvane_fantel_rules fantel_rules;
    orvane_green_shell_rules green_shell_rules;
    orvane_shell_orbit_rules shell_orbit_rules;
    orvane_red_shell_rules red_shell_rules;
    orvane_banana_rules banana_rules;
    orvane_gp_roulette_rules roulette_rules;
    orvane_player_item_odds player_item_odds;

    orvane_course_item_tables course_item_tables;  // material group, second part
    orvane_driver_motion_group driver_motion;
    orvane_collision_tables collision;
    orvane_course_item_box item_boxes[ORVANE_COURSE_ITEM_BOX_MAX];
    orvane_course_actors course_actors;
    orvane_course_coin coins[ORVANE_COURSE_COIN_MAX];
    orvane_start_grid_slot start_grid[ORVANE_START_GRID_SLOTS];

    // Views over the copies above.
    orvane_track_raster track_raster;  // over track_raster_plane
    orvane_terrain_grid terrain_grid;  // over terrain_plane
    orvane_track_material track_material;
    // The two 8-word vector tables and the 8-word normal-response table.
    orvane_normal_response_table collision_views[3];

    // The roster's boost speed table: the line-up table's first 112 bytes read as i32 words.
    int32_t boost_speed_table[ORVANE_GP_BOOST_SPEED_TABLE_LENGTH];
};

struct orvane_race_rules {
    orvane_course_actor_lists actor_lists;

    const uint8_t* cirrel_start_values;                    // 32 little-endian i32 inside the pack, or null
    const orvane_driver_affine_table_view* driver_affine;  // five views, or null
    const orvane_driver_art* driver_art;
    const orvane_modern_drift_rules* modern_drift_rules;  // null in faithful handling

    // Track effect assets, each null when the course has none.
    const orvane_character_view_asset* character_view;
    const orvane_finish_asset* finish;
    const orvane_weather_asset* weather;
    const orvane_recovery_fx_asset* recovery_fx;
    const orvane_surface_trail_asset* surface_trail;
    const orvane_coin_effect_asset* coin_effect;
    const orvane_impact_effect_asset* impact_effect;
    const orvane_gp_finish_cirrel_rules* finish_cirrel_rules;
    const uint16_t* item_art_intro;                           // eight durations
    const orvane_default_time_trial_record* default_records;  // six, or null
    uint8_t ice_gate;
    const orvane_sky_motion_rules* sky_motion;
    const orvane_ambient_asset* ambient;
    const uint16_t* ambient_palette;  // 256 colours

    // The setup ends with the custom character id (`roster_driver`): the selected character
    // when it is not the one registered for its class and its id is below 256, else 0.
    orvane_race_session_setup setup;
    orvane_gp_roster_tables roster_tables;
    orvane_driver_tables driver_tables;

    const orvane_gp_scoring* gp_scoring;
    const orvane_hazard_sound_rules* hazard_sound_rules;
    const orvane_engine_sound_rules* engine_sound_rules;
    const orvane_gp_roulette_rules* roulette_rules;
    const orvane_player_item_odds* player_item_odds;
    const orvane_gp_battle_odds* balloon_item_tables;
    const orvane_gp_cpu_item_table* cpu_item_tables;
    uint64_t cpu_item_table_count;
    const orvane_motion_class_profile* class_motion_profiles;
    uint64_t class_motion_profile_count;
    const uint16_t* motion_a_row;  // the selected class's row of motion table A
    uint64_t motion_a_row_length;

    orvane_driver initial_driver;  // every race's driver starts as a copy of this

    const orvane_course_item_box* item_boxes;
    uint64_t item_box_count;
    const orvane_course_coin* coins;
    uint64_t coin_count;
    const orvane_start_grid_slot* start_grid;
    uint64_t start_grid_count;

    // 0, or 1 plus the class whose voice the selected character uses when it is not its own.
    uint8_t voice_class;

    // What a Grand Prix session reads besides the above. The per-class speed records are
    // `class_motion_profiles`, the per-class item odds records the CPU item tables' delays, the
    // lower-class forward acceleration table `motion_a_row`.
    const int16_t* launch_rev_table;           // three classes of ORVANE_LAUNCH_REV_VALUES, or null
    const orvane_race_cup_record* cup_record;  // null outside a cup
    const int16_t* per_character_table;        // ORVANE_PER_CHARACTER_TABLE_LENGTH values, or null
    uint64_t per_character_count;
    uint8_t display_character;  // a character plus 1, or 0 for the racer's own
};
