// Steering: which response row governs the tick, how far the steering accumulator moves, how
// the turning response ramps, reverses and decays, the pilot stage that runs them with the turn
// response and the acceleration recompute in a fixed order, and the angle composition that
// steers the driver in the drive after the finish.
#pragma once

#include <cstdint>

#include "pack/driver_tables.h"
#include "pack/driver.h"
#include "race2d/driver_tick_context.h"

// Picks the response slot and row: retired slot 2 row 0; brake or hop held slot 2 row 7; flag
// 0x02 slot 1 row 1; else the surface and table-row addends (a negative sum is row 0).
// 0, or 1 for a null argument, a selector index above 15 or a row sum above 7.
int orvane_driver_response_row_select(orvane_driver_steering_block* block, uint16_t control_word,
                                      const orvane_driver_response_rules* table);

// Moves the steering accumulator by the table's turn step for the speed band, or by the
// response / 8 when fast or airborne. 0; 1 null; 2 fewer than 10 entries.
int orvane_driver_steering_tick(orvane_driver_steering_block* block, const uint16_t* table, uint64_t count);

// Ramps the response with one row {maximum, reverse step, ramp step, decay step}.
// 0; 1 null; 3 fewer than 4 entries.
int orvane_driver_steering_response_tick(orvane_driver_steering_block* block, const int16_t* row, uint64_t count);

// The pilot's steering stage. 0; 3 acceleration failure; 6 steering failure; or the control
// acceleration's code. 1 for a missing argument.
int pilot_update_steering_response(orvane_driver* driver, const orvane_driver_tables* tables,
                                   orvane_driver_tick_context* context);

// The angles the drive after the finish steers with.
struct orvane_driver_angle_state {
    int16_t heading;     // steering_heading
    int16_t angle;       // steering_angle
    uint16_t flags;      // steering_response_flags
    uint16_t rate;       // strong_spin_rate
    int16_t turn_angle;  // steering_turn_angle
    int16_t base_angle;  // steering_base_angle
    uint8_t mode;        // steering_driver_mode
    uint8_t status;      // steering_response_status
};

struct orvane_driver_angle_input {
    orvane_driver_angle_state state;
    uint16_t target_angle;
    uint8_t selector;
    const uint8_t* speed_rows;  // at least 416 bytes
    uint64_t speed_rows_size;
};

// Path: 1 limit (a spin winding down), 2 target (turning toward the route), 3 catch-up,
// 4 catch-up by a fixed step.
struct orvane_driver_angle_output {
    orvane_driver_angle_state state;
    uint8_t path;
};

// What the limit step leaves. Status: 1 winding back, 2 the rate still falling, 3 ended.
struct orvane_driver_angle_limit {
    uint16_t flags;
    uint16_t rate;
    int16_t turn_angle;
    uint8_t status;
};

// Composes the angles for one tick. 0; 1 null or a failed heading step; 2 limit step failed;
// 3 target step failed.
int orvane_driver_angle_compose(const orvane_driver_angle_input* input, orvane_driver_angle_output* output);

// The limit step: like the strong spin with a wider end. 0, or 1 for a null output.
int orvane_driver_angle_limit_callback(uint16_t rate, uint16_t flags, int16_t turn_angle, orvane_driver_angle_limit* out);

// The heading that turns toward the target by the selector's turn step, or reaches it within
// 512 units. 0; 1 null output; 2 rows missing or shorter than 416 bytes.
int orvane_driver_angle_target_callback(uint16_t target_angle, int16_t heading, uint8_t selector,
                                        const uint8_t* speed_rows, uint64_t length, int16_t* out);

// The steering angle catching up with the heading: at once within 2047 units, else by 1536.
// 0 moved; 1 null; 2 flags 0x0A00 set; 3 already equal.
int orvane_driver_angle_target_update(int16_t heading, int16_t angle, uint16_t flags, int16_t* out);
