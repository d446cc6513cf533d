/*
 * Turns collisions, queued hits, slippery surfaces and falling blocks into changes of a driver's
 * steering, speed and motion. A pending collision goes through the first or the second pass, which
 * refresh the source snapshot while contact is active, compute a result into normal_collision,
 * apply it to the driver and look up the response table. The result feeds the next snapshot, so
 * one collision influences the one after it. The spin, flip and flattening steps stand apart from
 * this path and keep their state in the response status, flags and timers.
 */
#include "race2d/driver_hits.h"

#include "pack/normal_response.h"
#include "race2d/vector_effects.h"

namespace {

// Cleared in each computed collision result; the second pass tests it to find a contact that still
// has to be applied.
constexpr uint32_t kFlagContact = 0x1000;

// Keeps the low 16 bits, so angles wrap around the full turn: 40000 becomes -25536.
int16_t wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }

// Widened before negating, because 32768, the magnitude of -32768, does not fit in 16 bits.
int32_t magnitude16(int16_t v) { return v < 0 ? -static_cast<int32_t>(v) : v; }

// The normal collision with the bounce angle d (the motion's or a given target).
void compute_normal_collision(int16_t motion_x, int16_t motion_y, uint16_t d, int16_t offset, uint32_t flags,
                              int16_t angle, int16_t base_angle, int16_t turn, int32_t speed_q16, uint8_t mode,
                              uint8_t status, orvane_normal_collision_result* result) {
    orvane_normal_collision_result r{};
    r.flags = flags & ~kFlagContact;
    r.angle = angle;
    r.base_angle = base_angle;
    int16_t angle_copy = angle;
    int16_t result_offset = offset;
    // Halves the turn with a floor of 256: 600 gives 300, while 400 gives 200 and is raised to
    // 256. A negative turn also ends at 256.
    int16_t response = static_cast<int16_t>(turn >> 1);
    if (response <= 255) response = 256;
    r.response = response;
    // The new speed is the larger motion component as a whole number in 16.16: motion (-300, 120)
    // gives 300, or 0x12C0000.
    const int32_t larger = magnitude16(motion_x) > magnitude16(motion_y) ? magnitude16(motion_x) : magnitude16(motion_y);
    r.speed_q16 = static_cast<int32_t>(static_cast<uint32_t>(larger) << 16);
    r.mode = mode;
    r.status = status;
    r.mode_valid = 0;
    // With no motion there is no bounce direction, so the angle falls back to the offset, and mode
    // and status stay as given with mode_valid at 0.
    if (motion_x == 0 && motion_y == 0) {
        r.angle = offset;
        angle_copy = offset;
        r.base_angle = 0;
    } else if (speed_q16 >= 0) {
        // The base angle is the bounce angle measured from the offset: d 0x2000 and offset -0x1000
        // give 0x3000. A negative speed skips this branch and keeps the given angles, mode and
        // status.
        r.base_angle = wrap16(static_cast<int32_t>(d) - offset);
        angle_copy = static_cast<int16_t>(d);
        r.mode = ORVANE_RESPONSE_NORMAL;
        r.status = ORVANE_RESPONSE_NORMAL;
        r.mode_valid = 1;
    }
    // The upper half holds the offset and the lower half the angle: offset 0xF000 and angle 0x2000
    // pack to 0xF0002000. The casts to uint16_t stop a negative angle from spreading its sign into
    // the upper half.
    r.offset = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(result_offset)) << 16) |
                                    static_cast<uint16_t>(angle_copy));
    *result = r;
}

void apply_result(orvane_driver* d) {
    const orvane_normal_collision_result& r = d->normal_collision;
    // These two fields are updated in all cases, while speed, heading and steering change only for
    // a full-rules driver that is in contact and being pushed.
    d->normal_offset = r.offset;
    d->normal_base_angle = r.base_angle;
    if (d->full_rules != 0 && d->contact_active != 0 && d->contact_push != 0) {
        d->kart.speed_q16 = r.speed_q16;
        d->steering.steering_angle = r.angle;
        d->kart.heading = r.angle;
        d->steering.steering_offset = static_cast<int16_t>(static_cast<uint32_t>(r.offset) >> 16);
        d->steering.steering_base_angle = r.base_angle;
        d->steering.steering_response_status = r.status;
        // Mode and its copy in the auto block move together, and stay put when the collision had
        // no direction to respond to.
        if (r.mode_valid != 0) {
            d->steering.steering_driver_mode = r.mode;
            d->auto_accel.auto_mode = r.mode;
        }
    }
    // Written even when the block above is skipped, so the contact bit 0x1000 is consumed and the
    // same contact is not applied again.
    d->steering.steering_state_flags = r.flags;
    d->normal_collisions_applied += 1;
}

// source_motion packs x in the lower and y in the upper half: motion (-2, 3) is stored as
// 0x0003FFFE.
int16_t source_motion_x(const orvane_driver& d) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(d.source_motion)));
}
int16_t source_motion_y(const orvane_driver& d) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(d.source_motion) >> 16));
}

// Computes the collision from the given motion and the snapshot, applies it and runs the
// response table inline.
int apply_from_snapshot(orvane_driver* d, const orvane_driver_tables* tables, int16_t motion_x, int16_t motion_y) {
    const int status = orvane_driver_pilot_apply_normal_collision_source_angle(
        d, motion_x, motion_y, d->source_steering_offset, d->source_steering_flags, d->source_steering_angle,
        d->source_base_angle, d->source_turn, d->source_speed_q16, d->source_mode, d->source_status);
    if (status != 0) return 7;
    return apply_normal_collision_response_table(d, tables);
}

}  // namespace

int orvane_driver_queued_hit(orvane_driver_steering_block* s) {
    if (s == nullptr) return 1;
    // The strong hit is tested first and wins over a plain one. Its bit stays set, so repeated
    // calls keep the status until orvane_driver_strong_spin_tick clears it at the end of the spin.
    if ((s->steering_response_flags & 0x200) != 0) {
        s->steering_response_status = ORVANE_RESPONSE_STRONG_SPIN;
        s->steering_driver_mode = 10;
        s->steering_response_q8 = 0;
        return 0;
    }
    // Bit 12 must be set and bit 11 clear. The speed is capped at 896.0, the sign of the turn
    // angle chooses the spin side, and both bits are cleared so that the hit starts one spin.
    if ((s->steering_response_flags & 0x1800) == 0x1000) {
        if (s->steering_speed_q16 > 0x3800000) s->steering_speed_q16 = 0x3800000;
        s->steering_driver_mode = 0;
        s->steering_drift_angle = 60;
        s->steering_response_status = s->steering_turn_angle < 0 ? ORVANE_RESPONSE_SPIN_LEFT : ORVANE_RESPONSE_SPIN;
        s->steering_base_angle = 0;
        s->steering_response_q8 = 0;
        s->steering_spin_delay = 60;
        s->steering_response_flags = static_cast<uint16_t>(s->steering_response_flags & ~0x1800);
    }
    return 0;
}

int orvane_driver_surface_spin(orvane_driver_steering_block* s, uint8_t entry_hop_mode, uint8_t material) {
    if (s == nullptr) return 1;
    if (entry_hop_mode != 0) return 0;
    if (material != 0x08 && material != 0x0C && material != 0x18 && material != 0x1C) return 0;
    // Bit 0x2000 of the state flags exempts the driver from materials 0x0C and 0x1C, but not from
    // 0x08 and 0x18. This return also leaves a queued hit in place.
    if ((material & 0x0F) == 0x0C && (s->steering_state_flags & 0x2000) != 0) return 0;
    // The spin needs a speed of at least 768.0 and response bit 0x02 clear.
    if ((s->steering_response_flags & 0x02) == 0 && s->steering_speed_q16 >= 0x3000000) {
        s->steering_response_status =
            s->steering_turn_angle < 0 ? ORVANE_RESPONSE_SURFACE_SPIN_LEFT : ORVANE_RESPONSE_SURFACE_SPIN;
        s->steering_base_angle = 0;
        s->steering_response_q8 = 0;
        // A delay that is already running is not restarted.
        if (s->steering_spin_delay == 0) s->steering_spin_delay = 60;
    }
    // Reached with or without a spin, so the surface drops a queued plain hit even when the driver
    // is too slow to spin.
    s->steering_response_flags = static_cast<uint16_t>(s->steering_response_flags & ~0x1800);
    return 0;
}

int orvane_driver_strong_spin_tick(orvane_driver_steering_block* s, uint16_t* rate) {
    if (s == nullptr || rate == nullptr) return 1;
    if (s->steering_response_status != ORVANE_RESPONSE_STRONG_SPIN) return 0;
    // Caps the step at 4096 however high the rate is.
    const int32_t step = *rate < 4096 ? *rate : 4096;
    const bool left = (s->steering_response_flags & 0x100) != 0;
    s->steering_turn_angle = wrap16(s->steering_turn_angle + (left ? step : -step));
    // The rate drops by 64 per tick while it is 256 or more. From 4096 that takes 61 ticks and
    // leaves 192, which then stays as the step of the settling phase.
    if (*rate >= 256) {
        *rate = static_cast<uint16_t>(*rate - 64);
        return 0;
    }
    const int16_t turn = s->steering_turn_angle;
    // Settling ends once the turn is within 384 of zero; otherwise it is nudged 1152 towards zero.
    // With step 192 to the right, a turn of 1500 becomes 1308 and then 156, and the next tick gets
    // -36 and finishes.
    if (turn > -384 && turn < 384) {
        s->steering_driver_mode = 0;
        s->steering_base_angle = 0;
        s->steering_turn_angle = 0;
        s->steering_response_status = 0;
        // Keeps bits 0 to 7 and 14 and sets 0x400, so 0x4380 becomes 0x4480. Dropping 0x200
        // matters most: orvane_driver_queued_hit would otherwise start the spin again.
        s->steering_response_flags = static_cast<uint16_t>((s->steering_response_flags & 0x40FF) | 0x400);
    } else {
        s->steering_turn_angle = wrap16(turn + (turn > 0 ? -1152 : 1152));
    }
    return 0;
}

int orvane_driver_launch_flip_tick(uint8_t* status, uint16_t* flags, int16_t* turn, int16_t hop_velocity_q8) {
    if (status == nullptr || flags == nullptr || turn == nullptr) return 1;
    if (*status != ORVANE_RESPONSE_LAUNCH_FLIP) return 2;
    if ((*flags & 1) == 0) *flags = static_cast<uint16_t>(*flags & ~0x2C);
    // A clear 0x8000 ends the flip straight away, with the turn left as it is.
    bool end = (*flags & 0x8000) == 0;
    if (!end) {
        // At 2048 a tick a full flip takes 32 ticks. Read as unsigned, a turn below 2048 lies
        // within one step above zero, so a falling driver is set upright there. The test for a
        // negative hop velocity keeps a flip that starts at turn 0 from ending while the driver
        // still rises.
        const uint16_t before = static_cast<uint16_t>(*turn);
        *turn = wrap16(*turn + ((*flags & 0x2000) != 0 ? 2048 : -2048));
        if (before < 2048 && hop_velocity_q8 < 0) {
            *turn = 0;
            end = true;
        }
    }
    if (end) *status = ORVANE_RESPONSE_RECOVERING;
    return 0;
}

void orvane_driver_pilot_dolmar_hit(orvane_driver* d, int32_t block_height_q16, int32_t block_vertical_speed) {
    if (d == nullptr) return;
    // A block more than 1.0 high and moving down flattens the driver; in all other cases the
    // driver is pushed away instead.
    if (block_height_q16 > 0x10000 && block_vertical_speed < 0) {
        d->kart.motion_component_x = 0;
        d->kart.motion_component_y = 0;
        d->steering.steering_response_q8 = 0;
        d->steering.steering_control_word = 0;
        d->forward.forward_response_q8 = 0;
        d->forward.forward_flags = static_cast<uint16_t>(d->forward.forward_flags & ~0x2C);
        // The forward flags are cleaned first and then copied, so the three copies of the word
        // agree.
        d->steering.steering_response_flags = d->forward.forward_flags;
        d->motion.motion_forward_flags = d->forward.forward_flags;
        // orvane_driver_flattening_end waits for this timer to read exactly 0x6F80, which is 128
        // below the start value, and also needs flattened_64 to be set.
        d->contact_timer_38 = 0x7000;
        d->flattened_64 = 1;
        d->affine.affine_pending = 5;
        d->input.input_control_word = 0;
        d->position.pose_component_x = 0;
        d->position.pose_component_y = 0;
        return;
    }
    // Reverses a component at half its size after limiting the size to 128 to 1024: 600 gives
    // -300, 3000 gives -512 and -50 gives 64. Zero gives 64, so a standing driver is moved too.
    auto repel = [](int16_t v) {
        int32_t m = magnitude16(v);
        if (m < 128) m = 128;
        if (m > 1024) m = 1024;
        return static_cast<int16_t>(v > 0 ? -(m / 2) : m / 2);
    };
    d->kart.motion_component_x = repel(d->kart.motion_component_x);
    d->kart.motion_component_y = repel(d->kart.motion_component_y);
    d->position.pose_component_x = d->kart.motion_component_x;
    d->position.pose_component_y = d->kart.motion_component_y;
}

// Takes the bounce angle from the direction of the motion itself. If that angle cannot be found it
// returns 1 and leaves the result untouched.
int orvane_driver_vector_effect_apply_normal_collision_source_angle(int16_t motion_x, int16_t motion_y,
                                                                    int16_t offset, uint32_t flags, int16_t angle,
                                                                    int16_t base_angle, int16_t turn,
                                                                    int32_t speed_q16, uint8_t mode, uint8_t status,
                                                                    orvane_normal_collision_result* result) {
    if (result == nullptr) return 1;
    uint16_t d = 0;
    if (orvane_driver_vector_effect_source_angle(motion_x, motion_y, &d) != 0) return 1;
    compute_normal_collision(motion_x, motion_y, d, offset, flags, angle, base_angle, turn, speed_q16, mode, status,
                             result);
    return 0;
}

// The same computation with the bounce angle supplied by the caller, so no angle lookup can fail
// here.
int orvane_driver_vector_effect_apply_normal_collision(int16_t motion_x, int16_t motion_y, uint16_t target_angle,
                                                       int16_t offset, uint32_t flags, int16_t angle,
                                                       int16_t base_angle, int16_t turn, int32_t speed_q16,
                                                       uint8_t mode, uint8_t status,
                                                       orvane_normal_collision_result* result) {
    if (result == nullptr) return 1;
    compute_normal_collision(motion_x, motion_y, target_angle, offset, flags, angle, base_angle, turn, speed_q16, mode,
                             status, result);
    return 0;
}

// Computes into the driver's own normal_collision and applies it. On a failed angle lookup it
// returns 7 before anything is applied.
int orvane_driver_pilot_apply_normal_collision_source_angle(orvane_driver* driver, int16_t motion_x, int16_t motion_y,
                                                            int16_t offset, uint32_t flags, int16_t angle,
                                                            int16_t base_angle, int16_t turn, int32_t speed_q16,
                                                            uint8_t mode, uint8_t status) {
    if (driver == nullptr) return 1;
    if (orvane_driver_vector_effect_apply_normal_collision_source_angle(motion_x, motion_y, offset, flags, angle,
                                                                        base_angle, turn, speed_q16, mode, status,
                                                                        &driver->normal_collision) != 0) {
        return 7;
    }
    apply_result(driver);
    return 0;
}

int orvane_driver_pilot_apply_normal_collision(orvane_driver* driver, int16_t motion_x, int16_t motion_y,
                                               uint16_t target_angle, int16_t offset, uint32_t flags, int16_t angle,
                                               int16_t base_angle, int16_t turn, int32_t speed_q16, uint8_t mode,
                                               uint8_t status) {
    if (driver == nullptr) return 1;
    if (orvane_driver_vector_effect_apply_normal_collision(motion_x, motion_y, target_angle, offset, flags, angle,
                                                           base_angle, turn, speed_q16, mode, status,
                                                           &driver->normal_collision) != 0) {
        return 7;
    }
    apply_result(driver);
    return 0;
}

void sync_normal_collision_source_from_native_state(orvane_driver* d) {
    if (d == nullptr) return;
    d->source_motion = static_cast<int32_t>(static_cast<uint16_t>(d->kart.motion_component_x) |
                                            (static_cast<uint32_t>(static_cast<uint16_t>(d->kart.motion_component_y)) << 16));
    d->source_steering_offset = d->steering.steering_offset;
    d->source_steering_flags = d->steering.steering_state_flags;
    d->source_steering_angle = d->steering.steering_angle;
    d->source_base_angle = d->steering.steering_base_angle;
    // Turn, mode and status come from the previous collision result and not from the steering
    // block. As the response is half the turn, repeated collisions weaken towards the floor: 2000,
    // 1000, 500, 256.
    d->source_turn = d->normal_collision.response;
    d->source_speed_q16 = d->kart.speed_q16;
    d->source_mode = d->normal_collision.mode;
    d->source_status = d->normal_collision.status;
}

int apply_normal_collision_response_table(orvane_driver* d, const orvane_driver_tables* tables) {
    if (d == nullptr || tables == nullptr) return 0;
    // A collision without a bounce direction has mode_valid 0 and gets no response. Missing tables
    // count as nothing to do, not as a failure.
    if (d->full_rules == 0 || tables->normal_response == nullptr || d->normal_collision.mode_valid == 0) return 0;
    orvane_normal_response entry{};
    if (orvane_source_normal_response_produce(ORVANE_NORMAL_RESPONSE_KIND,
                                              static_cast<uint16_t>(d->normal_collision.base_angle),
                                              tables->normal_response, &entry) != 0) {
        return 7;
    }
    d->normal_response_status = entry.kind;
    // The status is taken from each entry found, but an entry without a value leaves the earlier
    // acceleration and pending mark alone.
    if (entry.has_value != 0) {
        d->normal_response_acceleration = entry.value;
        d->normal_response_pending = 0x0101;
    }
    return 0;
}

int orvane_driver_b550_normal_resultant(int16_t motion_x, int16_t motion_y, int32_t speed_q16,
                                        uint16_t contact_direction, const int16_t* x_factors, uint64_t x_count,
                                        const int16_t* y_factors, uint64_t y_count, int16_t* out_x, int16_t* out_y,
                                        orvane_normal_resultant_mode* out_mode) {
    if (out_x == nullptr || out_y == nullptr || out_mode == nullptr) return 1;
    // The direction is checked against both tables before any branch, so a bad index returns 2
    // even where the tables would not be used.
    if (x_factors == nullptr || y_factors == nullptr || contact_direction >= x_count || contact_direction >= y_count) {
        return 2;
    }
    const int32_t larger = magnitude16(motion_x) > magnitude16(motion_y) ? magnitude16(motion_x) : magnitude16(motion_y);
    auto unit = [](int16_t v) { return static_cast<int16_t>(v < 0 ? -256 : (v > 0 ? 256 : 0)); };
    // Slow motion, with both components under 192, becomes plus or minus 256 or stays zero. From a
    // speed of 1280.0 upwards both components are quartered. In between they are scaled by table
    // factors in 1/256 units: factor 128 turns 600 into 300. The mode records which case applied.
    if (larger < 192) {
        *out_x = unit(motion_x);
        *out_y = unit(motion_y);
        *out_mode = orvane_normal_resultant_mode{2, 0};
    } else if (speed_q16 > 0x4FFFFFF) {
        *out_x = static_cast<int16_t>(motion_x / 4);
        *out_y = static_cast<int16_t>(motion_y / 4);
        *out_mode = orvane_normal_resultant_mode{1, 0};
    } else {
        *out_x = wrap16(x_factors[contact_direction] * motion_x / 256);
        *out_y = wrap16(y_factors[contact_direction] * motion_y / 256);
        *out_mode = orvane_normal_resultant_mode{0, static_cast<uint8_t>(contact_direction)};
    }
    return 0;
}

void orvane_driver_flattening_end(orvane_driver* d, const orvane_driver_affine_tables* affine) {
    // The timer must match exactly, so the end is handled on the single value 0x6F80, and clearing
    // both fields keeps it from running twice.
    if (d == nullptr || d->full_rules == 0 || d->flattened_64 == 0 || d->contact_timer_38 != 0x6F80) return;
    d->flattened_64 = 0;
    d->contact_timer_38 = 0;
    // Without animation tables a plain countdown of 112 stands in for the recovery animation; with
    // them that countdown is switched off.
    if (affine == nullptr) {
        d->squash_countdown = 112;
        return;
    }
    d->squash_countdown = 0;
    auto start = [&](uint8_t kind) {
        for (const orvane_driver_affine_table_view& view : affine->views) {
            if (view.id != kind) continue;
            // A matching table that is empty, has more than 32 steps or starts with a step of no
            // duration is refused, and the current animation state stays as it is.
            if (view.steps == nullptr || view.step_count < 1 || view.step_count > 32 || view.steps[0].ticks <= 0) return;
            d->affine.affine_mode = kind;
            d->affine.affine_row = 0;
            d->affine.affine_remaining = static_cast<uint8_t>(view.steps[0].ticks);
            return;
        }
    };
    const uint8_t pending = d->affine.affine_pending;
    // The request is cleared before it is acted on. Kind 5 starts its own table; with nothing
    // pending kind 7 starts, unless mode 1, 4, 5 or 7 is already set. Other pending values are
    // just dropped.
    d->affine.affine_pending = 0;
    if (pending == 5) {
        start(5);
    } else if (pending == 0) {
        const uint8_t mode = d->affine.affine_mode;
        if (mode != 1 && mode != 4 && mode != 5 && mode != 7) start(7);
    }
}

int orvane_driver_pending_collision_first_pass(orvane_driver* d, const orvane_driver_tables* tables,
                                               uint8_t entry_hop_mode, uint8_t contact_flag, uint8_t hold_motion) {
    if (d == nullptr) return 1;
    if (d->collision_pending == 0) return 0;
    // A collision that did not come from contact is settled here in any hop mode, using the motion
    // in the snapshot.
    if (d->collision_from_contact == 0) {
        if (d->contact_active != 0) sync_normal_collision_source_from_native_state(d);
        const int16_t x = source_motion_x(*d);
        const int16_t y = source_motion_y(*d);
        if (d->keep_motion != 0) {
            d->pending_normal_x = x;
            d->pending_normal_y = y;
        }
        if (apply_from_snapshot(d, tables, x, y) != 0) return 7;
        // With keep_motion set, the kart gets the snapshot motion back after the collision has
        // been applied.
        if (d->keep_motion != 0) {
            d->kart.motion_component_x = x;
            d->kart.motion_component_y = y;
        }
        d->collision_pending = 0;
        return 0;
    }
    // A contact collision is handled here only under full rules, on the ground and without
    // keep_motion. Otherwise it stays pending; with contact_flag set and hold_motion clear it is
    // left to the second pass.
    if (d->full_rules == 0 || entry_hop_mode != 0 || d->keep_motion != 0 || (contact_flag != 0 && hold_motion == 0)) {
        return 0;
    }
    // The snapshot is taken before the motion is damped below, so its speed and angles belong to
    // the moment of contact, while the collision itself is computed from the damped motion.
    if (d->contact_active != 0) sync_normal_collision_source_from_native_state(d);
    if (d->contact_push != 0 && contact_flag == 0) {
        int16_t x = 0;
        int16_t y = 0;
        orvane_normal_resultant_mode mode{};
        if (tables == nullptr ||
            orvane_driver_b550_normal_resultant(d->kart.motion_component_x, d->kart.motion_component_y,
                                                d->kart.speed_q16, d->contact_direction, tables->normal_resultant_x,
                                                tables->normal_resultant_x_count, tables->normal_resultant_y,
                                                tables->normal_resultant_y_count, &x, &y, &mode) != 0) {
            // Each failure return leaves collision_pending set, as the flag is cleared after the
            // collision has been applied in full.
            return 7;
        }
        d->kart.motion_component_x = x;
        d->kart.motion_component_y = y;
    }
    d->pending_normal_x = d->kart.motion_component_x;
    d->pending_normal_y = d->kart.motion_component_y;
    if (apply_from_snapshot(d, tables, d->pending_normal_x, d->pending_normal_y) != 0) return 7;
    d->collision_pending = 0;
    return 0;
}

int orvane_driver_pending_collision_second_pass(orvane_driver* d, const orvane_driver_tables* tables,
                                                uint8_t entry_hop_mode, uint8_t contact_flag, uint8_t hold_motion) {
    if (d == nullptr) return 1;
    const bool full = d->full_rules != 0;
    // Under full rules an airborne driver waits; without them the contact collision is applied in
    // any hop mode.
    if (full && entry_hop_mode != 0) return 0;
    // Under full rules this asks for the flags that the first pass turns away, so one contact is
    // not applied by both. Without full rules, this pass handles the contact collisions that the
    // first pass skips.
    if (d->collision_pending != 0 && d->collision_from_contact != 0 && hold_motion == 0 && (!full || contact_flag != 0)) {
        d->pending_normal_x = d->kart.motion_component_x;
        d->pending_normal_y = d->kart.motion_component_y;
        if (d->contact_active != 0) sync_normal_collision_source_from_native_state(d);
        if (apply_from_snapshot(d, tables, d->pending_normal_x, d->pending_normal_y) != 0) return 7;
        d->collision_pending = 0;
    }
    if (!full) return 0;
    // A contact bit still set, with 0x2000 clear, is applied from the live steering state instead
    // of the snapshot. Applying it clears 0x1000, and the response table is not consulted for it.
    if ((d->steering.steering_state_flags & 0x3000) == 0x1000) {
        // The steering values are passed by value, so the call may overwrite the block that this
        // reference names.
        const orvane_driver_steering_block& s = d->steering;
        if (orvane_driver_pilot_apply_normal_collision_source_angle(
                d, d->kart.motion_component_x, d->kart.motion_component_y, s.steering_offset, s.steering_state_flags,
                s.steering_angle, s.steering_base_angle, d->normal_collision.response, d->kart.speed_q16,
                s.steering_driver_mode, s.steering_response_status) != 0) {
            return 7;
        }
    }
    return 0;
}
