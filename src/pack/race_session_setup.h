// What the race opener hands to a 2D race session: the course route, the start pose, the lap
// rules and the identity under which the course's records are kept. Filled inside the race
// rules and borrowed by the race session, which checks it before copying.
#pragma once

#include <cstdint>

#include "pack/track_route.h"

// Eight words (0 the course id, 4 always 2 in a 2D race, 6 the driver slot) and the digest of
// the content the records were made with.
struct orvane_time_trial_record_key {
    uint32_t words[8];
    uint8_t content_digest[32];
};

struct orvane_race_session_setup {
    const orvane_route_point* points;  // the main route, whole pixels
    uint64_t point_count;              // 2 to 65,535 for a session to start
    const uint8_t* row_table;          // route lane bytes: one row per route, one byte per point
    uint64_t row_table_size;
    const orvane_route_point* variant_points;  // the second route's first point, or null
    uint64_t variant_count;                    // further routes (0 with one route)
    const uint8_t* cpu_target_rows;            // five rows per rank, or null
    uint64_t cpu_target_row_count;
    const uint8_t* class_motion_profile;   // or null
    const uint8_t* rival_class_rows;       // or null
    const int16_t* finished_deceleration;  // or null
    uint64_t finished_deceleration_count;
    const orvane_route_point* route_start_offsets;  // one per route, or null
    uint8_t route_start_mask;
    int32_t start_x_q16;
    int32_t start_y_q16;
    uint16_t start_heading;
    uint16_t start_checkpoint;     // below point_count
    uint8_t start_checkpoint_raw;  // raster byte of the start zone
    uint32_t route_mode;           // 1, 2 or 3
    uint32_t progress_mode;        // equal to route_mode
    int32_t finish_line_y_q16;
    uint16_t lap_count;             // 1 to 5; 0 in a battle arena
    uint16_t countdown_ticks;       // at least 1
    uint16_t rescue_penalty_ticks;  // at least 1
    uint8_t item_strength_cap;      // 1 to 8, 0 from first-version course rules
    orvane_time_trial_record_key record_key;
    uint32_t roster_driver;  // the custom character raced, else 0
};

// The Grand Prix roster's driver line-up table: eight rows of eight characters (row = the
// player's driver slot, byte 7 - k the character of racer k), eight u16 status words by
// character from byte 64, the CPU thresholds from byte 112 and the contact animation steps
// from byte 173. The setup's `rival_class_rows` points at it (null without motion version 8).
constexpr uint64_t ORVANE_GP_LINEUP_TABLE_SIZE = 188;
// The CPU table (`class_motion_profile`): acceleration, base target speeds and turn rates.
constexpr uint64_t ORVANE_GP_CPU_TABLE_SIZE = 328;
constexpr uint64_t ORVANE_GP_CPU_TURN_TABLE_LENGTH = 8;
constexpr uint64_t ORVANE_GP_BOOST_SPEED_TABLE_LENGTH = 28;  // entries 20 to 27 are the glides

// The rules words the Grand Prix roster reads after the setup that the setup itself lacks. The
// route-row choice table (`cpu_target_rows`), the CPU table (`class_motion_profile`), the line-up
// table (`rival_class_rows`) and the off-route points (`route_start_offsets` with their mask)
// are the setup's own fields.
struct orvane_gp_roster_tables {
    const int16_t* cpu_turn_table;     // integer acceleration of a CPU kart over its target, or null
    uint64_t cpu_turn_length;          // 8, or 0
    const int32_t* boost_speed_table;  // the line-up table's first 112 bytes as i32, or null
    uint64_t boost_speed_length;       // 28, or 0
};
