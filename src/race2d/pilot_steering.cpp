/*
 * Turns the steering input into a heading, advances the driver's turn or spin status, and settles
 * which source supplies the acceleration. The status is read at four points (entry_status, s0, s1,
 * s2), and later steps compare them to spot a change within the tick. Two context flags carry the
 * decision forward: recompute_acceleration asks for a new source-mode value, and
 * use_control_acceleration lets the pedals overwrite it at the end. The steering block serves as
 * workspace, so values are copied in before a tick function and back out after it. Failures return
 * 1 for a missing argument, 3 for the source mode, 6 for steering, or the pedal code.
 */
#include "race2d/driver_steering.h"

#include "race2d/driver_hits.h"
#include "race2d/driver_input.h"
#include "race2d/driver_reports.h"
#include "race2d/driver_turn_response.h"

namespace {

constexpr uint64_t kFourRowEntries = 16;
constexpr uint16_t kFlagChargeHeld = 0x40;

bool spinning(uint8_t status) { return status >= 5 && status <= 8; }

// Clears the pedal flag as well, because step 8 sets it again only when the source mode returns 0.
void set_recompute(orvane_driver_tick_context& c) {
    c.recompute_acceleration = 1;
    c.use_control_acceleration = 0;
}

// A charged exit also ends the active charge and asks for new acceleration. The sound and particle
// events only move counters and the particle age.
void report_turn_events(orvane_driver& d, orvane_driver_tick_context& c, const orvane_driver_turn_events& e) {
    if (e.charged_audio_cue) d.charged_audio_cue_count += 1;
    if (e.charged_particles) {
        d.charged_particle_count += 1;
        d.charged_particle_age = 1;
    }
    if (e.charged_exit) {
        d.charged_exit_count += 1;
        d.charged_exit_active = 0;
        set_recompute(c);
    }
}

// Slots 0 to 3 need at least 16 entries. A shorter table accepts slot 0 alone, which leaves the
// row at the table's start.
int steering_response_row(const orvane_driver& d, const orvane_driver_tables& t, const int16_t** row) {
    const uint8_t slot = d.steering.steering_response_slot;
    if (t.steering_response_count >= kFourRowEntries) {
        if (slot > 3) return 6;
    } else if (slot != 0) {
        return 6;
    }
    *row = t.steering_response + 4u * slot;
    return 0;
}

// The step the stage runs for the status after the collision response (S1).
int run_status_step(orvane_driver& d, const orvane_driver_tables& t, uint8_t status, orvane_driver_turn_events& events) {
    // Status 13 and 12 have their own steps, and every other status goes to the general turn
    // response. That includes a 14 reached in step 3 of this same tick.
    orvane_driver_steering_block& s = d.steering;
    if (status == 13) return orvane_driver_strong_spin_tick(&s, &d.strong_spin_rate) != 0 ? 6 : 0;
    if (status == 12)
        return orvane_driver_launch_flip_tick(&s.steering_response_status, &s.steering_response_flags,
                                              &s.steering_turn_angle, d.motion.hop_velocity_q8) != 0
                   ? 6
                   : 0;
    return orvane_driver_source_turn_response_tick(&s, d.input.input_speed_target_q16, t.response_table, &events) != 0
               ? 6
               : 0;
}

}  // namespace

int pilot_update_steering_response(orvane_driver* driver, const orvane_driver_tables* tables,
                                   orvane_driver_tick_context* context) {
    if (!driver || !tables || !context) return 1;
    orvane_driver& d = *driver;
    const orvane_driver_tables& t = *tables;
    orvane_driver_tick_context& c = *context;
    orvane_driver_steering_block& s = d.steering;
    const bool full = d.full_rules != 0;
    const bool hold = c.hold_motion != 0;
    // Read before any tick function can count the delay down, so step 5 can tell a delay that
    // ended now from one that was not running.
    const bool delay_running = s.steering_spin_delay != 0;

    // 1. Modern driving rules charge on their own; the classic charge bit never survives.
    if (t.modern_rules) {
        // Cleared before steering so that no step of this stage acts on it. The closing stage
        // clears it again after its own charge count.
        d.forward.forward_flags = static_cast<uint16_t>(d.forward.forward_flags & ~kFlagChargeHeld);
        s.steering_response_flags = static_cast<uint16_t>(s.steering_response_flags & ~kFlagChargeHeld);
        d.motion.motion_forward_flags = static_cast<uint16_t>(d.motion.motion_forward_flags & ~kFlagChargeHeld);
    }

    // 2. Steering.
    if (t.steering) {
        // Taken before the steering tick, which may itself change the status; s0 is read after it.
        // Without a steering table the context keeps the entry_status it came with.
        c.entry_status = s.steering_response_status;
        s.steering_speed_q16 = d.kart.speed_q16;
        s.steering_response_q8 = d.forward.forward_response_q8;
        if (orvane_driver_steering_tick(&s, t.steering, t.steering_count) != 0) return 6;
        d.kart.heading = s.steering_angle;
        d.forward.forward_response_q8 = s.steering_response_q8;
    }

    // 3. The normal response after a bounce.
    const uint8_t s0 = s.steering_response_status;
    if (full && s0 == 11 && !hold) {
        s.steering_control_word = c.control_word;
        if (orvane_driver_collision_response_tick(&s) != 0) return 6;
        d.normal_collision.base_angle = s.steering_base_angle;
        // Status 14 means the bounce has settled, so the collision record and the auto mode are
        // brought in line with the steering block.
        if (s.steering_response_status == 14) {
            d.normal_collision.mode = 0;
            d.normal_collision.status = 14;
            d.auto_accel.auto_mode = s.steering_driver_mode;
        }
    }
    const uint8_t s1 = s.steering_response_status;

    // 4. The turn step of this status.
    bool status_step_ran = false;
    // Under reduced rules or held motion no status step runs, and steps 5 and 6 are skipped with
    // it.
    if (full && !hold) {
        s.steering_control_word = c.control_word;
        orvane_driver_turn_events events{};
        // Tests s0, not s1: a bounce that became 14 in step 3 takes the other branch this tick and
        // can come here from the next tick on.
        if (s0 == 14) {
            if (!t.response_table ||
                orvane_driver_source_status14_tick(&s, d.input.input_speed_target_q16, 1, 1,
                                                   t.response_table->coefficients[0], &events) != 0)
                return 6;
            report_turn_events(d, c, events);
            d.auto_accel.auto_mode = s.steering_driver_mode;
            // The driver fell back into the bounce response, so the collision record needs the new
            // base angle and the old acceleration no longer applies.
            if (s.steering_response_status == 11) {
                d.normal_collision.base_angle = s.steering_base_angle;
                set_recompute(c);
            }
        } else {
            const int code = run_status_step(d, t, s1, events);
            if (code != 0) return code;
            report_turn_events(d, c, events);
            // report_turn_events has already cleared charged_exit_active on an exit. Without one,
            // reaching status 0 clears it here.
            if (events.charged_exit)
                d.auto_accel.auto_mode = s.steering_driver_mode;
            else if (s.steering_response_status == 0)
                d.charged_exit_active = 0;
            status_step_ran = true;
        }
    }
    const uint8_t s2 = s.steering_response_status;

    if (status_step_ran) {
        // 5. What the status step leaves behind.
        if (s1 == 15) {
            // Read by the closing stage, which zeroes the drift charge after counting it.
            c.clear_drift_charge = 1;
            d.forward.forward_response_q8 = s.steering_response_q8;
        } else if (s1 == 13) {
            d.auto_accel.auto_mode = s.steering_driver_mode;
        }
        if (delay_running) {
            // True just on the tick where the delay reaches zero during a spin, so the collision
            // response is dropped once.
            if (s.steering_spin_delay == 0 && spinning(s.steering_response_status)) d.normal_collision.response = 0;
            const uint16_t cue = s.steering_audio_cue;
            if (cue != 0) {
                const bool escape = cue == ORVANE_SPIN_ESCAPE_CUE;
                driver_request_sound(&d, cue, escape ? 180 : 0, escape ? 1 : 0, escape ? 1 : 0);
            }
        }

        // 6. Spins brake the kart; a spin that ends hands back to the pedals.
        if (spinning(s1) && spinning(s2)) {
            // Keeps step 10 from replacing the spin's braking with pedal acceleration, unless step
            // 8 hands control back.
            c.use_control_acceleration = 0;
            if (compute_source_mode_acceleration(&d, &t) < 0) return 3;
            apply_source_normal_speed_floor(&d);
        }
        // Entering status 8 from 1 stops all drive. It comes after the braking above and overrides
        // it: with entry 1, s1 5 and s2 8 both blocks run, and the zeros remain.
        if ((s1 == 1 || c.entry_status == 1) && s2 == 8) {
            d.forward.forward_response_q8 = 0;
            c.use_control_acceleration = 0;
            d.kart.acceleration_q16 = 0;
            d.auto_accel.auto_acceleration_q16 = 0;
            d.forward.forward_acceleration_q16 = 0;
            d.brake.brake_acceleration_q16 = 0;
        } else if (spinning(s1) && s2 == 14) {
            const int mode = compute_source_mode_acceleration(&d, &t);
            if (mode < 0) return 3;
            // A 0 means the mode supplies no acceleration, so the pedals are computed and copied
            // to every block.
            if (mode == 0) {
                const int code = compute_control_acceleration(&d, c.control_word, &t);
                if (code != 0) return code;
                d.kart.acceleration_q16 = d.auto_accel.auto_acceleration_q16;
                d.forward.forward_acceleration_q16 = d.auto_accel.auto_acceleration_q16;
                d.brake.brake_acceleration_q16 = d.auto_accel.auto_acceleration_q16;
            }
        }
    }

    // 7. The normal response mode always recomputes.
    if (full && !hold && s.steering_driver_mode == 11) set_recompute(c);

    // 8. Recompute.
    if (c.recompute_acceleration) {
        const int mode = compute_source_mode_acceleration(&d, &t);
        if (mode < 0) return 3;
        if (mode == 0) c.use_control_acceleration = 1;
        // Drops a waiting normal response, which the closing stage would otherwise write over the
        // acceleration just computed.
        d.normal_response_pending = static_cast<uint16_t>(d.normal_response_pending & 0x00FFu);
        // When the pedals are to run, step 10 applies the floor after them instead.
        if (!c.use_control_acceleration) apply_source_normal_speed_floor(&d);
    }

    // 9. The turning response ramp.
    if (full && !hold && t.steering_response) {
        // The ramp needs the response from the forward block and the flags from the steering
        // block. The forward flags take their values from before the ramp, and step 11 copies what
        // it leaves.
        s.steering_response_q8 = d.forward.forward_response_q8;
        d.forward.forward_flags = s.steering_response_flags;
        const int16_t* row = nullptr;
        if (steering_response_row(d, t, &row) != 0) return 6;
        // The count runs from the row to the end of the table: slot 1 of 16 entries gives 12, slot
        // 3 gives 4.
        if (orvane_driver_steering_response_tick(&s, row, t.steering_response_count - 4u * s.steering_response_slot) != 0)
            return 6;
        d.forward.forward_response_q8 = s.steering_response_q8;
    }

    // 10. The pedals decide.
    if (c.use_control_acceleration) {
        const int code = compute_control_acceleration(&d, c.control_word, &t);
        if (code != 0) return code;
        d.kart.acceleration_q16 = d.auto_accel.auto_acceleration_q16;
        d.forward.forward_acceleration_q16 = d.auto_accel.auto_acceleration_q16;
        d.brake.brake_acceleration_q16 = d.auto_accel.auto_acceleration_q16;
        // Refreshed from the forward block so both hold the same response after the pedal step.
        s.steering_response_q8 = d.forward.forward_response_q8;
        apply_source_normal_speed_floor(&d);
    }

    // 11.
    if (full) d.forward.forward_flags = s.steering_response_flags;
    return 0;
}
