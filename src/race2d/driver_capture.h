// Capture zones: a grabbing hazard near a driver that drives onto a capture material holds it,
// spins it, keeps it still and throws it back onto the course. The steps work on a capture
// record, a copy of the driver's state that the caller loads and stores back, so that the
// player's driver and the computer racers share them.
#pragma once

#include <cstdint>

#include "pack/driver_tables.h"
#include "pack/driver.h"
#include "race2d/driver_tick_context.h"

// At most this many grabber candidates are collected for one capture attempt.
constexpr uint32_t ORVANE_CAPTURE_CANDIDATES_MAX = 128;
constexpr uint16_t ORVANE_CAPTURE_TICKS = 92;
constexpr uint8_t ORVANE_CAPTURE_HOP_MODE = 8;

// One grabber candidate: a 16.16 position and a kind byte; only bit 0x02 grabs.
struct orvane_capture_point {
    int32_t x_q16;
    int32_t y_q16;
    uint8_t kind;
};

// The race's hazard positions and kinds, installed in the driver tables by the race that owns
// the driver; the capture takes its candidates from here before the course props.
struct orvane_hazard_list {
    const orvane_capture_point* points;
    uint64_t count;
};

struct orvane_driver_capture {
    int32_t x_q16;
    int32_t y_q16;
    int32_t height_q16;
    uint32_t flags;
    int16_t motion_x;
    int16_t motion_y;
    int16_t vertical_speed_q8;
    uint16_t contact_timer_62;
    uint8_t hop_mode;
    uint8_t response_status;
    int16_t base_angle;
    int16_t turn_angle;
    uint8_t steering_mode;
    int16_t response_q8;
    uint16_t countdown;      // the driver's drift_charge
    uint16_t forward_flags;  // masked to 0x4000 when a capture is attempted
    uint16_t strong_spin_rate;
    int32_t speed_q16;
    int32_t acceleration_q16;
    uint8_t captured;  // a capture began in this call
    uint8_t released;  // the driver was thrown out in this call
};

// Tries to grab the record's driver. 0 (record->captured tells whether it did), or 1 for a null
// record or a missing candidate list with a nonzero count.
int orvane_driver_capture_begin(orvane_driver_capture* record, uint16_t item_cue_flags_58,
                                uint16_t invulnerability_timer, uint16_t contact_guard_66,
                                const orvane_capture_point* candidates, uint64_t count);

// One tick of a held driver: 33 spinning ticks, 58 still ticks, then the throw. 0; 1 null;
// 2 the record's hop mode is not 8.
int orvane_driver_capture_tick(orvane_driver_capture* record);

// The heading of the course at a 16.16 position: toward the route point that the raster cell
// there names. 1 found, 0 not found (no raster cell, an index beyond the route, or beyond the
// direction table).
int orvane_driver_course_heading(int32_t x_q16, int32_t y_q16, const orvane_route_point* points, uint64_t count,
                                 const orvane_track_raster* raster, const int16_t* directions,
                                 uint64_t direction_count, uint16_t* heading);

// Loads the capture record from the driver's live state (steering_state_flags and forward_flags).
void capture_record_load(const orvane_driver* driver, orvane_driver_capture* record);

// Writes the record back into the driver's motion, kart, steering and timer fields.
void capture_record_store(const orvane_driver_capture* record, orvane_driver* driver);

// Loads the record from the driver with the forward flags masked to 0x4000, collects up to 128
// candidates (hazard list first, then each course prop's position and state byte) and tries
// the capture. True when the driver was captured.
bool capture_begin(const orvane_driver* driver, const orvane_course_props* props, const orvane_hazard_list* hazards,
                   orvane_driver_capture* record);

// The captured hazard state of the pilot (hazard kind 5). At entry hop mode 0 the capture
// begins again on the live state and the tick context's hold-motion flag is set; in any other
// mode the capture tick runs and a release turns the driver to the course heading. 0, or 5 when
// no capture happens at the start, the capture tick fails or the course heading is not found.
int pilot_capture_tick(orvane_driver* driver, const orvane_driver_tables* tables, orvane_driver_tick_context* context,
                       uint8_t entry_hop_mode);
