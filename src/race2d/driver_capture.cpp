/*
 * Catches a driver near a grabbing hazard, holds it for a fixed number of ticks and throws it back
 * along the course. pilot_capture_tick is the entry: it loads a record from the driver, runs the
 * begin or the tick step on it, and stores it back. Hop mode 8 marks a held driver from one tick
 * to the next, and the countdown lives in the driver's drift_charge meanwhile. On release the
 * raster cell under the driver names a route point, and the driver is turned towards it.
 */
#include "race2d/driver_capture.h"

#include "race2d/driver_reports.h"
#include "race2d/vector_effects.h"

namespace {

constexpr int32_t kCellQ16 = 0x80000;  // one 8-pixel terrain cell in 16.16
constexpr int32_t kGrabReachCells = 4;
constexpr uint16_t kCaptureBeginSound = 162;
constexpr uint16_t kCaptureReleaseSound = 381;

// Counts whole cells between two coordinates, not the exact distance. For positive positions a
// result of 4 covers anything from just over 24 to just under 40 pixels, depending on where each
// point lies in its cell. Dividing before subtracting keeps the difference far from overflow.
int32_t cell_distance(int32_t a_q16, int32_t b_q16) {
    const int32_t d = a_q16 / kCellQ16 - b_q16 / kCellQ16;
    return d < 0 ? -d : d;
}

}  // namespace

int orvane_driver_capture_begin(orvane_driver_capture* record, uint16_t item_cue_flags_58,
                                uint16_t invulnerability_timer, uint16_t contact_guard_66,
                                const orvane_capture_point* candidates, uint64_t count) {
    if (record == nullptr || (candidates == nullptr && count != 0)) return 1;
    // Both result bytes are cleared before the tests below, so a refused attempt returns 0 and
    // reports no capture.
    record->captured = 0;
    record->released = 0;
    if (invulnerability_timer != 0 || contact_guard_66 != 0 || (item_cue_flags_58 & 0x20) != 0 || count == 0) {
        return 0;
    }
    const orvane_capture_point* grabber = nullptr;
    // The search stops at the first candidate in reach, so the list order matters; the kind bit is
    // then judged for that candidate alone.
    for (uint64_t i = 0; i < count; ++i) {
        if (cell_distance(candidates[i].x_q16, record->x_q16) <= kGrabReachCells &&
            cell_distance(candidates[i].y_q16, record->y_q16) <= kGrabReachCells) {
            grabber = &candidates[i];
            break;
        }
    }
    if (grabber == nullptr || (grabber->kind & 0x02) == 0) return 0;

    // From here on the capture is certain, and the record is rewritten to the held state. Nothing
    // but the two result bytes has been changed before this point.
    record->contact_timer_62 = 1;
    record->hop_mode = ORVANE_CAPTURE_HOP_MODE;
    record->response_status = 0;
    record->flags |= 0x4800;
    record->response_q8 = 0;
    record->countdown = ORVANE_CAPTURE_TICKS;
    // The difference of two course positions fits easily; 64-bit keeps any input defined.
    const int64_t dx = static_cast<int64_t>(grabber->x_q16) - record->x_q16;
    const int64_t dy = static_cast<int64_t>(grabber->y_q16) - record->y_q16;
    // Aims the motion at the grabber, in proportion to its distance: 32 pixels, or 0x200000,
    // divided by 8192 gives 256. The reach limit keeps the quotient below 400, so the narrowing to
    // 16 bits loses nothing.
    record->motion_x = static_cast<int16_t>(dx / 8192);
    record->motion_y = static_cast<int16_t>(dy / 8192);
    // Bit 0x2000 comes from the driver, as 0x4800 does not contain it. In the steering response
    // flags, 0x0200 queues a strong spin and 0x0100 chooses its direction; 4096 is the largest
    // step that orvane_driver_strong_spin_tick takes.
    if ((record->flags & 0x2000) != 0) {
        record->forward_flags = static_cast<uint16_t>(record->forward_flags | 0x0300);
        record->strong_spin_rate = 4096;
    }
    record->captured = 1;
    return 0;
}

int orvane_driver_capture_tick(orvane_driver_capture* record) {
    if (record == nullptr) return 1;
    // The hop mode is the sign that the countdown field really holds a capture countdown and not a
    // drift charge.
    if (record->hop_mode != ORVANE_CAPTURE_HOP_MODE) return 2;
    record->captured = 0;
    record->released = 0;
    record->contact_timer_62 = 1;
    // Starting from 92, the values 92 down to 60 give the 33 spinning ticks. At 3072 a tick the
    // driver turns 101376 units, about one and a half turns of 65536; the unsigned sum wraps past
    // a full turn.
    if (record->countdown >= 60) {
        record->forward_flags = static_cast<uint16_t>(record->forward_flags | 0x08);
        record->countdown = static_cast<uint16_t>(record->countdown - 1);
        record->turn_angle = static_cast<int16_t>(static_cast<uint16_t>(record->turn_angle) + 3072u);
        return 0;
    }
    // The values 59 down to 2 are the 58 still ticks. The tick that finds 1 also stops the driver
    // but falls through to the throw, so the hold takes 92 ticks in all.
    if (record->countdown != 0) {
        const uint16_t was = record->countdown;
        record->forward_flags = static_cast<uint16_t>(record->forward_flags & ~0x08u);
        record->countdown = static_cast<uint16_t>(was - 1);
        record->speed_q16 = 0;
        record->motion_x = 0;
        record->motion_y = 0;
        if (was != 1) return 0;
    }
    // Thrown out: a high hop that lands in the launch flip.
    record->motion_x = 0;
    record->motion_y = 0;
    record->vertical_speed_q8 = 752;
    record->height_q16 = 0x100;
    // Replaces the whole word. Bit 0x8000 has to be set, because orvane_driver_launch_flip_tick
    // ends the flip at once without it.
    record->forward_flags = 0x8000;
    record->hop_mode = 1;
    record->response_status = 12;
    record->steering_mode = 1;
    record->base_angle = 0;
    record->turn_angle = 0;
    // The throw speed is 496.0 in 16.16. The direction is not chosen here; pilot_capture_tick sets
    // it after it sees the released byte.
    record->speed_q16 = 0x1F00000;
    record->released = 1;
    return 0;
}

int orvane_driver_course_heading(int32_t x_q16, int32_t y_q16, const orvane_route_point* points, uint64_t count,
                                 const orvane_track_raster* raster, const int16_t* directions,
                                 uint64_t direction_count, uint16_t* heading) {
    if (points == nullptr || raster == nullptr || heading == nullptr) return 0;
    uint8_t cell = 0;
    // The raster is asked in whole pixels, so the 16.16 fraction is dropped first.
    if (orvane_track_raster_query16(raster, x_q16 / 65536, y_q16 / 65536, &cell) != 0) return 0;
    // The low seven bits are the route index, so a cell of 0x85 names point 5. An index at or past
    // the end of the route counts as not found, and heading is left untouched on each failure.
    const uint32_t index = cell & 0x7Fu;
    if (index >= count) return 0;
    uint16_t angle = 0;
    if (orvane_driver_track_direction_source_angle(x_q16, y_q16, points[index].x, points[index].y, directions,
                                                   direction_count, &angle) != 0) {
        return 0;
    }
    *heading = angle;
    return 1;
}

void capture_record_load(const orvane_driver* driver, orvane_driver_capture* record) {
    *record = orvane_driver_capture{};
    record->x_q16 = driver->position.position_x_q16;
    record->y_q16 = driver->position.position_y_q16;
    record->height_q16 = driver->position.position_z_q16;
    record->flags = driver->steering.steering_state_flags;
    record->motion_x = driver->kart.motion_component_x;
    record->motion_y = driver->kart.motion_component_y;
    record->vertical_speed_q8 = driver->motion.hop_velocity_q8;
    record->contact_timer_62 = driver->contact_timer_62;
    record->hop_mode = driver->motion.hop_mode;
    record->response_status = driver->steering.steering_response_status;
    record->base_angle = driver->steering.steering_base_angle;
    record->turn_angle = driver->steering.steering_turn_angle;
    record->steering_mode = driver->steering.steering_driver_mode;
    record->response_q8 = driver->steering.steering_response_q8;
    // The countdown survives between ticks in drift_charge, since the record itself is rebuilt on
    // each call.
    record->countdown = driver->drift_charge;
    record->forward_flags = driver->forward.forward_flags;
    record->strong_spin_rate = driver->strong_spin_rate;
    record->speed_q16 = driver->kart.speed_q16;
    record->acceleration_q16 = driver->kart.acceleration_q16;
}

void capture_record_store(const orvane_driver_capture* record, orvane_driver* driver) {
    // The vertical state goes to the motion block, from which the pilot reloads the flags.
    driver->motion.recovery_height = record->height_q16;
    driver->motion.motion_flags = record->flags;
    driver->motion.hop_velocity_q8 = record->vertical_speed_q8;
    driver->motion.hop_mode = record->hop_mode;
    driver->motion.motion_forward_flags = record->forward_flags;
    driver->kart.motion_component_x = record->motion_x;
    driver->kart.motion_component_y = record->motion_y;
    driver->contact_timer_62 = record->contact_timer_62;
    driver->steering.steering_response_status = record->response_status;
    driver->steering.steering_base_angle = record->base_angle;
    driver->steering.steering_turn_angle = record->turn_angle;
    driver->steering.steering_driver_mode = record->steering_mode;
    // Mode and response each have a second copy outside the steering block, and both copies must
    // change together.
    driver->auto_accel.auto_mode = record->steering_mode;
    driver->steering.steering_response_q8 = record->response_q8;
    driver->forward.forward_response_q8 = record->response_q8;
    driver->drift_charge = record->countdown;
    driver->strong_spin_rate = record->strong_spin_rate;
    driver->kart.speed_q16 = record->speed_q16;
    driver->kart.acceleration_q16 = record->acceleration_q16;
}

bool capture_begin(const orvane_driver* driver, const orvane_course_props* props, const orvane_hazard_list* hazards,
                   orvane_driver_capture* record) {
    if (driver == nullptr || record == nullptr) return false;
    capture_record_load(driver, record);
    // The mask applies to the record alone; the driver is const here, so a failed attempt leaves
    // it as it was.
    record->forward_flags = static_cast<uint16_t>(record->forward_flags & 0x4000);

    orvane_capture_point candidates[ORVANE_CAPTURE_CANDIDATES_MAX];
    uint32_t count = 0;
    if (hazards != nullptr && hazards->points != nullptr) {
        // Hazards go in first, and since the first candidate in reach decides, they take
        // precedence over props. If they fill all 128 places, no prop is considered.
        for (uint64_t i = 0; i < hazards->count && count < ORVANE_CAPTURE_CANDIDATES_MAX; ++i) {
            candidates[count++] = hazards->points[i];
        }
    }
    if (props != nullptr) {
        const uint64_t prop_count = props->count < ORVANE_COURSE_PROPS_MAX ? props->count : ORVANE_COURSE_PROPS_MAX;
        for (uint64_t i = 0; i < prop_count && count < ORVANE_CAPTURE_CANDIDATES_MAX; ++i) {
            const orvane_course_prop& prop = props->props[i];
            // The prop's state byte serves as the kind, so bit 0x02 of the state decides whether
            // it grabs.
            candidates[count++] = orvane_capture_point{prop.x_q16, prop.y_q16, prop.state};
        }
    }
    if (orvane_driver_capture_begin(record, driver->item_cue_flags_58, driver->invulnerability_timer,
                                    driver->contact_guard_66, candidates, count) != 0) {
        return false;
    }
    return record->captured != 0;
}

int pilot_capture_tick(orvane_driver* driver, const orvane_driver_tables* tables, orvane_driver_tick_context* context,
                       uint8_t entry_hop_mode) {
    if (driver == nullptr || tables == nullptr || context == nullptr) return 5;
    orvane_driver_capture record{};
    // Storing a successful capture sets hop mode 8, which sends the following ticks down the other
    // branch. Any mode other than 0 or 8 fails in the capture tick and returns 5.
    if (entry_hop_mode == 0) {
        if (!capture_begin(driver, tables->course_props, tables->hazard_list, &record)) return 5;
        driver_request_sound(driver, kCaptureBeginSound, 0, 0, 0);
        capture_record_store(&record, driver);
        context->hold_motion = 1;
        return 0;
    }
    capture_record_load(driver, &record);
    if (orvane_driver_capture_tick(&record) != 0) return 5;
    capture_record_store(&record, driver);
    if (record.released == 0) return 0;
    uint16_t heading = 0;
    // The record's x and y are still the loaded position, so the heading is taken where the driver
    // was held.
    if (orvane_driver_course_heading(record.x_q16, record.y_q16, tables->route_points, tables->route_point_count,
                                     tables->raster, tables->route_directions, tables->route_direction_count,
                                     &heading) == 0) {
        return 5;
    }
    const int16_t angle = static_cast<int16_t>(heading);
    driver->steering.steering_offset = angle;
    driver->steering.steering_angle = angle;
    driver->steering.steering_heading = angle;
    driver->kart.heading = angle;
    // Both halves get the heading, the layout the normal collision uses with the offset above and
    // the angle below: 0x4000 gives 0x40004000.
    driver->normal_offset = static_cast<int32_t>((static_cast<uint32_t>(heading) << 16) | heading);
    driver_request_sound(driver, kCaptureReleaseSound, 0, 1, 0);
    return 0;
}
