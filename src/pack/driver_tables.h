// The read-only view of the driver model's tables that the race opener fills inside the race
// rules and every 2D driver routine receives. Tables are pointer-and-count pairs borrowed from
// the race record or the pack; a null pointer (count 0) disables the step that needs it. The
// race runtime installs the progress callback; the race that owns the driver installs the
// course props and the hazard list every tick.
#pragma once

#include <cstdint>

#include "pack/driver_motion.h"
#include "pack/gp_rules.h"
#include "pack/item_rules.h"
#include "pack/course_prop.h"
#include "pack/item_rules_valid.h"
#include "pack/modern_drift_rules.h"
#include "pack/normal_response.h"
#include "pack/race_progress_sample.h"
#include "pack/track_material.h"
#include "pack/track_raster.h"
#include "pack/track_route.h"

// The course's 8 x 8-pixel terrain bytes. Course coin cells hold 0xC0, collected coins 0xC1;
// the wall-cell replacement writes into the race's own copy.
struct orvane_terrain_grid {
    uint8_t* data;
    uint64_t stride;  // bytes per row
    uint64_t width;   // cells
    uint64_t height;  // cells
};

// Hands the race the driver's progress sample once per tick; 0 refuses the sample.
using orvane_driver_progress_callback = int (*)(void* context, orvane_race_progress_sample* sample);

struct orvane_hazard_list;  // the race's hazard positions and kinds, owned by the race

struct orvane_driver_tables {
    orvane_driver_progress_callback progress_callback;
    void* progress_context;
    orvane_course_props* course_props;
    const orvane_hazard_list* hazard_list;

    const int16_t* coast_acceleration;  // 64: auto_table_row x 8 + speed band
    uint64_t coast_acceleration_count;
    const int16_t* brake_acceleration_a;  // 8: brake alone, by speed band
    uint64_t brake_acceleration_a_count;
    const int16_t* brake_acceleration_b;  // 8: brake with accelerate
    uint64_t brake_acceleration_b_count;
    const int16_t* forward_response_factors;  // 8, by forward band
    uint64_t forward_response_factor_count;
    const int16_t* forward_acceleration;  // 16: the chosen class's row
    uint64_t forward_acceleration_count;
    const int16_t* surface_speed_limits;  // one per surface class: the 16 speed-row values, or null
    uint64_t surface_speed_limit_count;

    // Eight rows of eight values, then the surface-class and table-row addends that choose
    // the row; null when the course data lacks it.
    const orvane_driver_response_rules* response_table;
    const uint16_t* steering;  // 10: turn steps by speed band, entry 8 for source mode 4
    uint64_t steering_count;
    const int16_t* steering_response;  // 4 per row, 4 to 16 entries
    uint64_t steering_response_count;
    const int32_t* sine;  // 1024 Q15 entries
    uint64_t sine_count;

    const orvane_track_raster* raster;
    const orvane_track_material* material;
    const orvane_driver_affine_tables* driver_affine;
    const uint16_t* impact_parameters;  // 6, each 1 to 8192
    uint64_t impact_parameter_count;
    const orvane_driver_art* driver_art;
    const orvane_terrain_grid* terrain_grid;

    const int32_t* vector_offset_x;  // 8, by direction
    uint64_t vector_offset_x_count;
    const int32_t* vector_offset_y;
    uint64_t vector_offset_y_count;
    const int16_t* alternate_effect_x;  // 4, by heading quadrant
    uint64_t alternate_effect_x_count;
    const int16_t* alternate_effect_y;
    uint64_t alternate_effect_y_count;
    const int16_t* normal_resultant_x;  // 4 factors in 8.8, by contact direction
    uint64_t normal_resultant_x_count;
    const int16_t* normal_resultant_y;
    uint64_t normal_resultant_y_count;
    const orvane_normal_response_table* normal_response;

    const int16_t* over_target_acceleration;  // 8, by speed excess band; null without them
    uint64_t over_target_acceleration_count;
    const orvane_route_point* route_points;
    uint64_t route_point_count;
    const int16_t* route_directions;  // 128 columns; null when the course has none
    uint64_t route_direction_count;
    const int16_t* finished_deceleration;  // at least 8; null when the course has none
    uint64_t finished_deceleration_count;
    const uint8_t* finished_speed_rows;  // at least 416 bytes when present
    uint64_t finished_speed_rows_size;
    int32_t ramp_speed_cap_q16;  // 0 = none

    uint8_t* cell_replacement;            // the terrain grid's bytes
    const uint8_t* terrain_plane_in_use;  // the pristine plane they are restored from
    uint64_t cell_replacement_size;       // width x height
    uint8_t cell_replacement_byte;
    uint16_t vector_surface_sound;
    const int16_t* pan_table;  // 33 x 33, or null
    uint64_t pan_table_count;

    // Item rules, each null when invalid.
    const orvane_mushroom_rules* mushroom_rules;
    const orvane_item_status_rules* item_status_rules;
    const orvane_fantel_rules* fantel_rules;
    const orvane_green_shell_rules* green_shell_rules;
    const orvane_shell_orbit_rules* shell_orbit_rules;
    const orvane_red_shell_rules* red_shell_rules;
    const orvane_banana_rules* banana_rules;
    const orvane_modern_drift_rules* modern_rules;  // null in classic races
    uint16_t boost_voice_first;                     // while bit 0x10 of item_cue_flags_58 is set; 0 = none
    uint16_t boost_voice_second;                    // otherwise
    // Set by the Grand Prix session in its own copy (eight values); null from the opener.
    const int16_t* per_character;
    uint64_t per_character_count;
};
