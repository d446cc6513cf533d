// The pilot tick: one game tick of one simulated player's driver, running every driver sub-step
// in the base game's order (position advance, progress sample, terrain and material, water and
// hazards, hops and drift charge, contacts, input, acceleration, kart motion, hazard states,
// rescue, surface jumps and boosts, steering and the closing stage), and the drive after the
// finish. Works in the driver record and a tick context on the stack; never allocates and
// never prints.
#pragma once

#include <cstdint>

#include "pack/driver_tables.h"
#include "pack/driver.h"

// Status codes of the pilot tick.
enum orvane_driver_pilot_status : int {
    ORVANE_PILOT_OK = 0,
    ORVANE_PILOT_INVALID_ARGUMENT = 1,
    ORVANE_PILOT_MOTION_FAILED = 2,        // hop, drift charge, input, hazard state, mushroom or surface jump
    ORVANE_PILOT_ACCELERATION_FAILED = 3,  // an acceleration table
    ORVANE_PILOT_KART_MOTION_FAILED = 4,
    ORVANE_PILOT_PLACEMENT_FAILED = 5,  // pose, rescue, capture or course heading
    ORVANE_PILOT_STEERING_FAILED = 6,   // steering or angle
    ORVANE_PILOT_CONTACT_FAILED = 7,    // contact or collision
    ORVANE_PILOT_PROGRESS_REFUSED = 8,  // the progress callback refused, or a route row index was out of range
};

// What the drive after the finish reads: the further route variants and the route row bytes
// of the race setup, the speed bonus step (the Grand Prix passes the racer's coins) and the
// route row the driver follows. Owned by the race runtime.
struct orvane_finished_drive {
    const orvane_route_point* variant_points;
    uint64_t variant_point_count;  // the setup's point count when the course has further variants, else 0
    const uint8_t* row_table;      // one row per route variant, one byte per route point
    uint64_t row_table_size;
    uint16_t speed_bonus_step;
    uint8_t row;
};

// One tick without a finished-drive record.
int orvane_driver_pilot_tick(orvane_driver* driver, uint16_t control_word, const orvane_driver_tables* tables);

// One tick; finished may be null. The finished drive applies while the record is given and the
// driver drives after the finish (bit 0x2000 of steering_state_flags).
int orvane_driver_pilot_tick_with_finished(orvane_driver* driver, uint16_t control_word,
                                           const orvane_driver_tables* tables, const orvane_finished_drive* finished);

// The tick of a retired driver, with its own steering_control_word as the control word. 1 and
// nothing changed unless driver, tables and record are given, the driver has full rules and is
// retired (bit 0x20 of steering_state_flags).
int orvane_driver_pilot_finished_tick(orvane_driver* driver, const orvane_driver_tables* tables,
                                      const orvane_finished_drive* finished);

// The body shared by the entry points above.
int driver_pilot_tick(orvane_driver* driver, uint16_t control_word, const orvane_driver_tables* tables,
                      const orvane_finished_drive* finished);

// The position advance: adds the pose components (shifted left by 8) to the position, stores
// the integer pixel position and the raster cell under it. 0 on the raster; 2 outside it
// (track_cell_valid cleared); 1 a missing argument or another raster failure.
int orvane_driver_pose_tick(const orvane_track_raster* raster, orvane_driver_position_block* position);

// The progress resample after a rescue move: the sample takes the driver's position and raster
// cell and goes to the tables' progress callback. 1 taken (also without a callback); 0 refused
// or a missing argument.
int sample_source_progress(orvane_driver* driver, const orvane_driver_tables* tables,
                           orvane_race_progress_sample* sample);
