// The turn response: what the kart does beyond plain steering, driven by the response status
// of the steering block. Entering and holding a drift, spinning out after a hit or on a spin
// surface, the burnout with both pedals, winding the slide angles back, and the charged exit
// that turns a well-held drift into the charged boost.
//
// Status values: 0 normal, 1 drifting, 5 and 6 hit spin, 7 and 8 surface spin or drift
// spin-out, 11 normal response, 14 recovering, 15 burnout.
#pragma once

#include <cstdint>

#include "pack/driver_motion.h"
#include "pack/driver.h"

// One row of the response table, in order.
enum orvane_turn_row_value : unsigned {
    ORVANE_TURN_DRIFT_THRESHOLD = 0,  // compared shifted left by 16
    ORVANE_TURN_DRIFT_STEP = 1,
    ORVANE_TURN_BASE_LIMIT = 2,
    ORVANE_TURN_BASE_STEP_A = 3,  // left with base at or above 0; right with base below 0
    ORVANE_TURN_WIND_BACK_STEP = 4,
    ORVANE_TURN_BASE_STEP_B = 5,  // left with base below 0; right with base at or above 0
    ORVANE_TURN_TURN_STEP = 6,
    ORVANE_TURN_TURN_LIMIT = 7,
};

constexpr uint16_t ORVANE_CHARGED_EXIT_TICKS = 48;
constexpr uint16_t ORVANE_SPIN_ESCAPE_CUE = 165;
constexpr uint16_t ORVANE_SPIN_END_CUE = 162;

// What a turn step reports to its caller.
struct orvane_driver_turn_events {
    uint8_t charged_audio_cue;
    uint8_t charged_particles;
    uint8_t charged_exit;
};

// The response state machine for one tick, with the block's current row. 0, or 1 for a null
// argument or a response row of 8 or more.
int orvane_driver_source_turn_response_tick(orvane_driver_steering_block* block, int32_t speed_target,
                                            const orvane_driver_response_rules* table,
                                            orvane_driver_turn_events* events);

// The same with the events discarded.
int orvane_driver_source_left_turn_response_tick(orvane_driver_steering_block* block, int32_t speed_target,
                                                 const orvane_driver_response_rules* table);

// Winds the turn and base angles back toward 0; at the end of the slide a held charge becomes
// the charged exit (status 14, mode 12 for 48 ticks), a slow one is lost. Off the ground
// (state flag 0x800) the charge is neither used nor lost.
void approach_charged_exit(orvane_driver_steering_block* block, int32_t speed_target, const int16_t* row,
                           uint8_t audio_allowed, uint8_t particles_allowed, orvane_driver_turn_events* events);

// Leaving a drift (status 1 only): the drift angle unwinds, then the wind-back runs.
// 0, or 1 for null.
int orvane_driver_charged_steering_exit_tick(orvane_driver_steering_block* block, int32_t speed_target,
                                             const int16_t* row, uint8_t audio_allowed, uint8_t particles_allowed,
                                             orvane_driver_turn_events* events);

// Status 11, the normal response after a bounce: winds the angles back by 1024 a tick and ends
// with status 14. 0, or 1 for null.
int orvane_driver_collision_response_tick(orvane_driver_steering_block* block);

// Status 14: the wind-back, then status 0 once the base angle is 0, or the normal response
// (status and mode 11) when it lies outside -16384..16383. 0, or 1 for null.
int orvane_driver_source_status14_tick(orvane_driver_steering_block* block, int32_t speed_target,
                                       uint8_t audio_allowed, uint8_t particles_allowed, const int16_t* row,
                                       orvane_driver_turn_events* events);
