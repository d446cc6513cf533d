/*
 * Brings a driver back to the course in two ways. The rescue picks a route point and a heading
 * from the raster, then moves x, y and height step by step, with hop_mode as its state: 6 travels,
 * 7 turns and drops, 0 is done. The water recovery runs on a tick counter in its own record, whose
 * phase is 0 while idle, and must be begun before it is ticked. Both turn the kart through the
 * same heading step and write the result to the steering angles as well as the kart, so that these
 * agree.
 */
#include "race2d/driver_rescue.h"

#include "race2d/driver_steering.h"
#include "race2d/vector_effects.h"

namespace {

constexpr int32_t kApproachStep = 0x30000;  // 3.0 pixels a tick
constexpr int32_t kDropStep = 0x8000;       // 0.5 pixel a tick
constexpr int32_t kPointLimit = 0x8000;     // route points must fit 16-bit pixels

// One approach step of one axis: c in 16.16 toward whole pixel t, snapping within 3 pixels.
int32_t approach_coordinate(int32_t c, int16_t t) {
    // A coordinate below zero steps up without looking at t. Otherwise 100.5 toward 110 goes
    // 103.5, 106.5, 109.5, and then snaps to 110.0 because the pixel difference is -1.
    if (c < 0) return c + kApproachStep;
    const int16_t h = static_cast<int16_t>((c >> 16) - t);
    if (h >= -3 && h <= 3) return static_cast<int32_t>(t) * 65536;
    return h < -3 ? c + kApproachStep : c - kApproachStep;
}

bool y_near(int32_t y, int16_t t) {
    if (y < 0) return false;
    const int16_t h = static_cast<int16_t>((y >> 16) - t);
    return h >= -3 && h <= 3;
}

// Keeps the later casts to int16_t and the multiplication by 65536 within range.
bool point_fits(const orvane_route_point& p) {
    return p.x >= -kPointLimit && p.x < kPointLimit && p.y >= -kPointLimit && p.y < kPointLimit;
}

// Phase 1 ticks 1 to 17 leave the kart drifting; tick 18 stops it; from tick 19 it paddles up to
// 123-124 speed units and holds there.
constexpr uint16_t kStopTick = 18;
constexpr uint16_t kHoldTick = 142;

}  // namespace

// Turns by 320 a tick along the shorter way, since the difference wraps as a signed 16-bit value.
// From 0x0100 to 0xFF00 the difference is 512, so the first tick gives 0xFFC0; the next difference
// is 192 and snaps to the target. A difference of -512 snaps, but +512 still takes a step.
uint16_t orvane_water_recovery_approach_heading(uint16_t heading, uint16_t target) {
    if (heading == target) return heading;
    const int16_t d = static_cast<int16_t>(heading - target);
    if (d < 0) return d >= -512 ? target : static_cast<uint16_t>(heading + 320);
    return d < 512 ? target : static_cast<uint16_t>(heading - 320);
}

// Turns a route index into a place and a facing: the point itself, and the direction from it to
// the point named by the raster cell beneath it. The outputs are written only on success, so a
// false result leaves the caller's values alone.
bool orvane_driver_recovery_target(const orvane_route_point* points, uint64_t count, uint32_t route_index,
                                   const orvane_track_raster* raster, const int16_t* directions,
                                   uint64_t direction_count, uint32_t* out_index, int32_t* out_x, int32_t* out_y,
                                   uint16_t* out_heading) {
    if (points == nullptr || raster == nullptr || out_index == nullptr || out_x == nullptr || out_y == nullptr ||
        out_heading == nullptr || count < 2) {
        return false;
    }
    uint64_t index = route_index;
    // The last point is replaced by the one before it; count is at least 2 here, so the index
    // cannot wrap.
    if (index == count - 1) index -= 1;
    if (index >= count) return false;
    const orvane_route_point& point = points[index];
    if (!point_fits(point)) return false;
    uint8_t cell = 0;
    if (orvane_track_raster_query16(raster, point.x, point.y, &cell) != 0) return false;
    // The low seven bits of the cell are used as a route index, so they need their own check
    // against count before points is read.
    const uint32_t next = cell & 0x7Fu;
    if (next >= count) return false;
    // The point as a 16.16 position gives the cell differences (next / 8 & 0xFF) - point / 8.
    uint16_t heading = 0;
    if (orvane_driver_track_direction_source_angle(point.x * 65536, point.y * 65536, points[next].x, points[next].y,
                                                   directions, direction_count, &heading) != 0) {
        return false;
    }
    *out_index = static_cast<uint32_t>(index);
    *out_x = point.x;
    *out_y = point.y;
    *out_heading = heading;
    return true;
}

// One rescue tick. Returns 1 for a missing argument and 2, with nothing changed, when hop_mode is
// neither 6 nor 7. The two rescue flags describe this tick alone, so they are cleared before any
// movement.
int orvane_driver_recovery_tick(orvane_driver_motion* motion, int32_t* x_q16, int32_t* y_q16, uint16_t* heading,
                                uint16_t* recovery_flags_74, uint8_t* recovery_event_flags, int16_t target_x,
                                int16_t target_y, uint16_t target_heading) {
    if (motion == nullptr || x_q16 == nullptr || y_q16 == nullptr || heading == nullptr ||
        recovery_flags_74 == nullptr || recovery_event_flags == nullptr) {
        return 1;
    }
    if (motion->hop_mode != 6 && motion->hop_mode != 7) return 2;
    motion->rescue_moving = 0;
    motion->rescue_landed = 0;
    if (*heading != target_heading) {
        *heading = orvane_water_recovery_approach_heading(*heading, target_heading);
        // In mode 7 a tick that turns does not drop, so the kart faces the target before its
        // height changes. In mode 6 turning and travelling share the tick.
        if (motion->hop_mode == 7) return 0;
    }
    if (motion->hop_mode == 7) {
        // A height of 0x18000 goes to 0x10000, then 0x8000, and the third tick lands. Testing
        // before subtracting keeps the height from going below zero.
        if (motion->recovery_height <= kDropStep) {
            motion->recovery_height = 0;
            motion->hop_mode = 0;
            *recovery_flags_74 = static_cast<uint16_t>(*recovery_flags_74 | 1u);
            motion->rescue_landed = 1;
        } else {
            motion->recovery_height -= kDropStep;
        }
        return 0;
    }
    // The axes move one after the other: y waits until x is on the target's whole pixel. The
    // fraction of x does not count and may remain.
    if ((*x_q16 >> 16) != target_x) {
        *x_q16 = approach_coordinate(*x_q16, target_x);
    } else if (!y_near(*y_q16, target_y)) {
        *y_q16 = approach_coordinate(*y_q16, target_y);
        motion->rescue_moving = 1;
    } else {
        *y_q16 = static_cast<int32_t>(target_y) * 65536;
        // Reached once y is within 3 pixels; y is set exactly and the drop starts on the next
        // tick.
        motion->hop_mode = 7;
        motion->recovery_requests = static_cast<uint16_t>(motion->recovery_requests | 0x40u);
        *recovery_flags_74 = static_cast<uint16_t>(*recovery_flags_74 & ~0x2000u);
        *recovery_event_flags = static_cast<uint8_t>(*recovery_event_flags | 3u);
    }
    return 0;
}

// Moves and turns without any hop state. Returns 2 once everything has arrived, 0 while a step was
// made and 1 for a missing argument. The arrival tests are taken before the step, so the tick that
// reaches the target still returns 0. Here y must match exactly, x only by whole pixel.
int orvane_driver_recovery_relocate(int32_t* x_q16, int32_t* y_q16, uint16_t* heading, int16_t target_x,
                                    int16_t target_y, uint16_t target_heading) {
    if (x_q16 == nullptr || y_q16 == nullptr || heading == nullptr) return 1;
    const bool turned = *heading == target_heading;
    const bool x_there = (*x_q16 >> 16) == target_x;
    const bool y_there = *y_q16 == static_cast<int32_t>(target_y) * 65536;
    if (turned && x_there && y_there) return 2;
    *heading = orvane_water_recovery_approach_heading(*heading, target_heading);
    if (!x_there) {
        *x_q16 = approach_coordinate(*x_q16, target_x);
    } else if (!y_there) {
        *y_q16 = approach_coordinate(*y_q16, target_y);
    }
    return 0;
}

// Stores the target that pilot_rescue_tick steers to, so it has to succeed first. The 5 is
// ORVANE_PILOT_PLACEMENT_FAILED; on failure the stored target is unchanged.
int pilot_rescue_target(orvane_driver* driver, const orvane_driver_tables* tables) {
    if (driver == nullptr || tables == nullptr) return 5;
    uint32_t index = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint16_t heading = 0;
    if (!orvane_driver_recovery_target(tables->route_points, tables->route_point_count, driver->rescue_route_index,
                                       tables->raster, tables->route_directions, tables->route_direction_count,
                                       &index, &x, &y, &heading)) {
        return 5;
    }
    driver->rescue_target_x = static_cast<int16_t>(x);
    driver->rescue_target_y = static_cast<int16_t>(y);
    driver->rescue_heading = heading;
    return 0;
}

// Any nonzero result of the recovery tick, including a wrong hop_mode, becomes 5 and leaves the
// angles unwritten.
int pilot_rescue_tick(orvane_driver* driver) {
    if (driver == nullptr) return 5;
    uint16_t heading = static_cast<uint16_t>(driver->kart.heading);
    if (orvane_driver_recovery_tick(&driver->motion, &driver->position.position_x_q16,
                                    &driver->position.position_y_q16, &heading, &driver->recovery_flags_74,
                                    &driver->recovery_event_flags, driver->rescue_target_x, driver->rescue_target_y,
                                    driver->rescue_heading) != 0) {
        return 5;
    }
    const int16_t angle = static_cast<int16_t>(heading);
    driver->steering.steering_offset = angle;
    driver->steering.steering_angle = angle;
    driver->steering.steering_heading = angle;
    driver->kart.heading = angle;
    return 0;
}

int orvane_water_recovery_begin(orvane_water_recovery* record, int32_t start_x_q16, int32_t start_y_q16,
                                int32_t target_x_q16, int32_t target_y_q16, uint16_t target_heading) {
    // A recovery under way is not restarted; 0 tells the caller that its start and target were
    // ignored.
    if (record == nullptr || record->phase != 0) return 0;
    *record = orvane_water_recovery{};
    record->phase = 1;
    record->tick_counter = 1;
    record->start_x_q16 = start_x_q16;
    record->start_y_q16 = start_y_q16;
    record->target_x_q16 = target_x_q16;
    record->target_y_q16 = target_y_q16;
    record->target_heading = target_heading;
    return 1;
}

// Maps the counter to a phase: 1 to 162, 163 to 221, 222 to 279, then phase 4 until the end tick.
// Position and heading stay untouched in the first two phases. The end tick places the kart once
// more, sets phase 0 and returns 0.
int orvane_water_recovery_tick(orvane_water_recovery* record, int32_t* x_q16, int32_t* y_q16, uint16_t* heading) {
    if (record == nullptr || x_q16 == nullptr || y_q16 == nullptr || heading == nullptr || record->phase == 0) {
        return 0;
    }
    const uint16_t t = record->tick_counter;
    record->tick_counter = static_cast<uint16_t>(t + 1);
    if (t <= 162) {
        record->phase = 1;
        record->phase_tick = t;
    } else if (t <= 221) {
        record->phase = 2;
        record->phase_tick = static_cast<uint16_t>(t - 163);
    } else if (t <= 279) {
        record->phase = 3;
        record->phase_tick = static_cast<uint16_t>(t - 222);
        // The step runs from 1 to 58, so tick 279 lands exactly on the target. Each position is
        // worked out from the start, so rounding does not build up, and 64 bits hold the product.
        // From pixel 100 to 158 the first tick gives 101.
        const int64_t step = t - 221;
        *x_q16 = static_cast<int32_t>(record->start_x_q16 +
                                      (static_cast<int64_t>(record->target_x_q16) - record->start_x_q16) * step / 58);
        *y_q16 = static_cast<int32_t>(record->start_y_q16 +
                                      (static_cast<int64_t>(record->target_y_q16) - record->start_y_q16) * step / 58);
        if (t != 222) *heading = orvane_water_recovery_approach_heading(*heading, record->target_heading);
    } else if (t < ORVANE_WATER_RECOVERY_TICKS) {
        record->phase = 4;
        record->phase_tick = static_cast<uint16_t>(t - 280);
        *x_q16 = record->target_x_q16;
        *y_q16 = record->target_y_q16;
        *heading = record->target_heading;
    } else {
        *x_q16 = record->target_x_q16;
        *y_q16 = record->target_y_q16;
        *heading = record->target_heading;
        record->phase = 0;
        record->phase_tick = 0;
        return 0;
    }
    return 1;
}

// Runs the record and fits the driver to its phase. The record tick's own result is not used: on
// the end tick phase is already 0, and the last branch still has to write the final heading.
bool orvane_driver_water_recovery_tick(orvane_water_recovery* record, orvane_driver* driver,
                                       const orvane_driver_tables* tables) {
    if (record == nullptr || driver == nullptr || tables == nullptr || record->phase == 0) return false;
    orvane_driver_steering_block& s = driver->steering;
    orvane_kart_motion_block& k = driver->kart;
    uint16_t heading = static_cast<uint16_t>(k.heading);
    orvane_water_recovery_tick(record, &driver->position.position_x_q16, &driver->position.position_y_q16, &heading);
    bool ok = true;
    if (record->phase == 1) {
        const uint16_t tick = record->phase_tick;
        if (tick < kStopTick) {
            s.steering_speed_q16 = k.speed_q16;
            s.steering_source_mode = 1;
        } else if (tick == kStopTick) {
            s.steering_response_q8 = 0;
            s.steering_response_status = 0;
            s.steering_response_flags = 0;
            s.steering_base_angle = 0;
            s.steering_turn_angle = 0;
            driver->forward.forward_response_q8 = 0;
            k.speed_q16 = 0;
        } else {
            if (tick < kHoldTick) {
                // Rises one unit a tick, from 1 at tick 19 to 123 at tick 141. Tick 142 is even
                // and gives 124, so the hold joins on without a jump.
                k.speed_q16 = static_cast<int32_t>(tick - kStopTick) * 0x10000;
                k.acceleration_q16 = 0x10000;
            } else if ((tick & 1) != 0) {
                k.speed_q16 = 123 * 0x10000;
                k.acceleration_q16 = 0x10000;
            } else {
                k.speed_q16 = 124 * 0x10000;
                k.acceleration_q16 = -0x10000;
            }
            s.steering_source_mode = 4;
            s.steering_speed_q16 = k.speed_q16;
        }
        s.steering_response_slot = 0;
        // A four-row table paddles with its first row.
        const uint64_t row_count = tables->steering_response_count >= 16 ? 4 : tables->steering_response_count;
        // The steering tick runs only if the response tick succeeded, and the kart takes over the
        // new angle only if both did.
        ok = orvane_driver_steering_response_tick(&s, tables->steering_response, row_count) == 0 &&
             orvane_driver_steering_tick(&s, tables->steering, tables->steering_count) == 0;
        if (ok) {
            k.heading = s.steering_angle;
            driver->forward.forward_response_q8 = s.steering_response_q8;
        }
    } else {
        // Stops the kart once, on entering phase 2, because phase 1 leaves it with paddling speed.
        if (record->phase == 2 && record->phase_tick == 0) {
            k.speed_q16 = 0;
            k.acceleration_q16 = 0;
            s.steering_response_q8 = 0;
            driver->forward.forward_response_q8 = 0;
        }
        const int16_t angle = static_cast<int16_t>(heading);
        s.steering_offset = angle;
        s.steering_angle = angle;
        s.steering_heading = angle;
        k.heading = angle;
    }
    // The position advance adds the pose components to the position, so leftovers would push the
    // kart off the place set here. They are cleared even when steering failed.
    k.motion_component_x = 0;
    k.motion_component_y = 0;
    driver->position.pose_component_x = 0;
    driver->position.pose_component_y = 0;
    return ok;
}
