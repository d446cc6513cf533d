// Rescue of a driver that left the course (pit, lava, deep water, out of bounds, battle bomb):
// the target on the route, the lift-carry-lower movement, and the scripted water recovery of
// the Grand Prix race, which fishes the player's kart out of deep water over 294 ticks.
#pragma once

#include <cstdint>

#include "pack/driver_tables.h"
#include "pack/driver.h"

// The heading turn of every rescue: snaps within 512 units, else turns 320 units a tick.
uint16_t orvane_water_recovery_approach_heading(uint16_t heading, uint16_t target);

// Where a rescued driver is put down: the route point at route_index (the one before it when
// route_index is the last), turned toward the route point named by the raster cell there. True
// when found; false for fewer than two points, an index beyond the route, a point outside the
// 16-bit pixel range, no raster cell at the point or a cell index beyond the route, or a
// direction beyond the direction table. Outputs are written only when found.
bool orvane_driver_recovery_target(const orvane_route_point* points, uint64_t count, uint32_t route_index,
                                   const orvane_track_raster* raster, const int16_t* directions,
                                   uint64_t direction_count, uint32_t* out_index, int32_t* out_x, int32_t* out_y,
                                   uint16_t* out_heading);

// One tick of the rescue: hop mode 6 turns toward the target heading and carries the driver to
// the target (x first, then y), mode 7 turns and lowers it by half a pixel a tick. 0; 1 null;
// 2 the hop mode is neither 6 nor 7.
int orvane_driver_recovery_tick(orvane_driver_motion* motion, int32_t* x_q16, int32_t* y_q16, uint16_t* heading,
                                uint16_t* recovery_flags_74, uint8_t* recovery_event_flags, int16_t target_x,
                                int16_t target_y, uint16_t target_heading);

// One movement step of the rescue without hop modes. 0 moved, 1 null, 2 already in place.
int orvane_driver_recovery_relocate(int32_t* x_q16, int32_t* y_q16, uint16_t* heading, int16_t target_x,
                                    int16_t target_y, uint16_t target_heading);

// Looks up the driver's rescue target from rescue_route_index and the tables' route and stores
// it in rescue_target_x, rescue_target_y and rescue_heading. 0, or 5 when not found.
int pilot_rescue_target(orvane_driver* driver, const orvane_driver_tables* tables);

// The rescue tick on the driver's motion block, position and heading toward its stored target;
// the resulting heading goes to steering_offset, steering_angle, steering_heading and heading.
// 0, or 5 when the tick fails.
int pilot_rescue_tick(orvane_driver* driver);

constexpr uint16_t ORVANE_WATER_RECOVERY_TICKS = 294;

struct orvane_water_recovery {
    uint16_t phase;  // 0 inactive, 1 to 4
    uint16_t reserved;
    uint16_t tick_counter;
    uint16_t phase_tick;  // tick within the phase
    int32_t start_x_q16;
    int32_t start_y_q16;
    int32_t target_x_q16;
    int32_t target_y_q16;
    uint16_t target_heading;
};

// 1 started; 0 when the record is missing or a recovery is already running.
int orvane_water_recovery_begin(orvane_water_recovery* record, int32_t start_x_q16, int32_t start_y_q16,
                                int32_t target_x_q16, int32_t target_y_q16, uint16_t target_heading);

// Advances the script one tick, moving the position and heading in phases 3 and 4. 1 while
// active; 0 on the tick that ends it (position and heading then exactly on the target) and
// when nothing was running.
int orvane_water_recovery_tick(orvane_water_recovery* record, int32_t* x_q16, int32_t* y_q16, uint16_t* heading);

// The water recovery applied to the player's driver: the kart paddles (steering table and
// steering-response row 0) through phase 1, then is carried to the target. True for every tick
// it ran, the last one included; false when no recovery was running, an argument is missing or
// a steering step failed.
bool orvane_driver_water_recovery_tick(orvane_water_recovery* record, orvane_driver* driver,
                                       const orvane_driver_tables* tables);
