/*
 * Runs one driver through one tick. The three public entry points all end in driver_pilot_tick,
 * which moves the position, samples the cell and material below, runs hop, hazard, contact and
 * item logic, then settles acceleration and steering. The driver's sub-blocks hold separate copies
 * of speed, flags, mode and control word, so a step that changes one copy has to pass it on before
 * the next step reads another. The helpers are numbered steps of that tick and depend on its
 * order. A failure returns early, and what earlier steps wrote stays in the driver.
 */
#include "race2d/driver_pilot.h"

#include "race2d/driver_art_effects.h"
#include "race2d/driver_boost.h"
#include "race2d/driver_capture.h"
#include "race2d/driver_hits.h"
#include "race2d/driver_input.h"
#include "race2d/driver_reports.h"
#include "race2d/driver_rescue.h"
#include "race2d/driver_steering.h"
#include "race2d/driver_terrain.h"
#include "race2d/driver_tick_context.h"
#include "pack/modern_drift_rules.h"
#include "race2d/pilot_finish.h"
#include "race2d/vector_effects.h"

namespace {

// Bits of steering_state_flags.
constexpr uint32_t kFlagOffCourse = 0x3;
// Set for a cell whose low seven bits are 0x7F, and for a driver above kAirborneHeight over a cell
// whose row byte is negative.
constexpr uint32_t kFlagOffRoad = 0x2;
// Set when the position has no valid track cell. kFlagOffCourse joins this bit and kFlagOffRoad so
// that one mask clears or tests both.
constexpr uint32_t kFlagNoCell = 0x1;
// While this is set a guarded pit does not act as a pit, the finished drive skips its motion, and
// idle_contact_timers holds the kart.
constexpr uint32_t kFlagHeldByPush = 0x4000;
// Together with ORVANE_DRIVER_RETIRED this bit selects the variant route points in
// finished_target. finished_drive_step mirrors the same bit, written there as 0x8000, into
// finished_route_row_191.
constexpr uint32_t kFlagTimeTrialStart = 0x8000;

// The comparisons are strict, so a driver at exactly 4.0 pixels still counts as near the ground.
constexpr int32_t kAirborneHeight = 0x40000;  // 4.0 pixels
// Stands in for the sampled material while the driver is high up. It lies in the 64..127 range
// that step 10 turns into a surface class, where it gives class 0.
constexpr uint8_t kNeutralMaterial = 0x40;
constexpr uint16_t kImpactParameterMax = 8192;
constexpr uint64_t kImpactParameterCount = 6;
constexpr uint8_t kLandingArtKind = 1;
// Covers both lookups in finished_acceleration: the largest speed entry index is 128 + 3 + 15 x 4
// + 7 x 20 = 331, and the largest band index is 7 x 16 + 15 = 127.
constexpr uint64_t kFinishedSpeedRowsMin = 416;
// The excess speed is clamped to 511 and shifted right by 6, so indices run from 0 to 7.
constexpr uint64_t kDecelerationMin = 8;
// The spin angle is clamped to 0x3FFF and shifted right by 11, so indices run from 0 to 7.
constexpr uint64_t kNormalResponseMin = 8;
constexpr uint16_t kAccelerateOnly = ORVANE_CONTROL_ACCELERATE;

// Adds through unsigned arithmetic, because signed overflow is undefined in C++. A position past
// the 32-bit range wraps round instead.
int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Replaces the integer half of a 16.16 value and keeps its fraction: value 0x00018000 with high -2
// gives 0xFFFE8000, which is -1.5.
int32_t with_high_half(int32_t value, int32_t high) {
    return static_cast<int32_t>((static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(value) & 0xFFFFu));
}

// The hop modes in which active water persists without a new deep water sample, and in which step
// 13 leaves drift charge and hop alone. Mode 5 is not among them.
bool hop_mode_sinks(uint8_t mode) { return mode == 3 || mode == 4 || mode == 6 || mode == 7; }

// Used in step 27: after a water or hazard tick, these steering modes keep response status 11 from
// asking for a recompute.
bool hazard_steering_mode(uint8_t mode) { return mode == 2 || mode == 3 || mode == 5 || mode == 6 || mode == 7; }

// The speeds and accelerations of the auto, brake and forward blocks follow the kart.
void blocks_follow_kart(orvane_driver& d) {
    // The steering block has its own speed copy that is not touched here, so finished_drive_step
    // sets it right after this call.
    d.auto_accel.auto_speed_q16 = d.kart.speed_q16;
    d.brake.brake_speed_q16 = d.kart.speed_q16;
    d.forward.forward_speed_q16 = d.kart.speed_q16;
    d.auto_accel.auto_acceleration_q16 = d.kart.acceleration_q16;
    d.brake.brake_acceleration_q16 = d.kart.acceleration_q16;
    d.forward.forward_acceleration_q16 = d.kart.acceleration_q16;
}

// Only records a choice in the tick context; the kart's acceleration is unchanged here. The
// context is handed on to the steering response and the closing stage in step 30.
void set_recompute(orvane_driver_tick_context& c) {
    c.recompute_acceleration = 1;
    c.use_control_acceleration = 0;
}

// Step 9: the six contact parameters, when the course has them, must lie in 1..8192.
bool impact_parameters_valid(const orvane_driver_tables& t) {
    if (t.impact_parameters == nullptr) return true;
    // A table that is present but short is refused, unlike an absent one, so the loop stays inside
    // it. In the loop 0 fails the lower bound and 8193 the upper one.
    if (t.impact_parameter_count < kImpactParameterCount) return false;
    for (uint64_t i = 0; i < kImpactParameterCount; ++i) {
        if (t.impact_parameters[i] < 1 || t.impact_parameters[i] > kImpactParameterMax) return false;
    }
    return true;
}

// Step 8 without a progress callback: the route row byte of the cell under the driver.
// 0, or 8 for a row index beyond the row table.
int finished_row_byte(orvane_driver& d, const orvane_driver_tables& t, const orvane_finished_drive* finished,
                      int32_t entry_height) {
    // Cleared first, so that the early returns leave 0 and not the row byte of an earlier tick.
    d.source_speed_variant_19b = 0;
    const uint8_t cell = d.position.track_cell;
    // Cells 0x7F and 0xFF both carry no route index. Returning here keeps rescue_route_index at
    // the last usable point.
    if (d.position.track_cell_valid == 0 || (cell & 0x7F) == 0x7F) return 0;
    const uint8_t* rows = finished != nullptr ? finished->row_table : nullptr;
    // A cell with its top bit set still has a route index in the low seven bits, but its row
    // counts as 0. Past this test rows is not null, so finished is not null either.
    if ((cell & 0x80) != 0 || rows == nullptr) {
        d.progress_sample.sample_source_row = 0;
    } else {
        // The table holds one row of route_point_count bytes after another: row 2 of a 50-point
        // route at cell 7 reads byte 107.
        const uint64_t index = static_cast<uint64_t>(finished->row) * t.route_point_count + (cell & 0x7Fu);
        if (index >= finished->row_table_size) return ORVANE_PILOT_PROGRESS_REFUSED;
        const uint8_t byte = rows[index];
        d.source_speed_variant_19b = byte;
        d.progress_sample.sample_source_row = static_cast<int8_t>(byte);
        // Read as signed, bytes 0x80 and above are negative. A driver above 4 pixels over such a
        // cell is marked off the road and keeps the former rescue_route_index.
        if (static_cast<int8_t>(byte) < 0 && entry_height > kAirborneHeight) {
            d.steering.steering_state_flags |= kFlagOffRoad;
            return 0;
        }
    }
    // Remembers the route point last passed. finished_target aims at it when the driver has left
    // the course.
    d.rescue_route_index = cell & 0x7F;
    return 0;
}

// Step 12: water and the hazard the material under the driver selects.
void classify_hazard(orvane_driver& d, const orvane_driver_tables& t, bool sampled, int sample_status,
                     uint8_t material, uint8_t entry_hop) {
    // The reduced rules have no water or hazards, so both are cleared in every such tick and the
    // later steps see none.
    if (d.full_rules == 0) {
        d.water_active = 0;
        d.hazard_kind = 0;
        return;
    }
    const bool sample_ok = sampled && sample_status == 0;
    if (d.water_enabled != 0) {
        if (sample_ok && material == ORVANE_MATERIAL_DEEP_WATER) {
            d.water_active = 1;
        } else {
            // Without a fresh deep water sample, water can only continue, not start: the old value
            // must be set and the tick must have begun in hop mode 3, 4, 6 or 7.
            d.water_active = (d.water_active != 0 && hop_mode_sinks(entry_hop)) ? 1 : 0;
        }
    } else {
        d.water_active = 0;
    }

    // Kind 4 survives disabled hazards because this function does not derive it from a material.
    // It is cleared once a tick begins in ORVANE_HOP_GROUND.
    if (d.hazards_enabled == 0 && d.hazard_kind != 4) {
        d.hazard_kind = 0;
    } else if (entry_hop == ORVANE_HOP_GROUND) {
        // On the ground the kind is worked out afresh each tick. Off the ground it is kept, so a
        // driver who has started to fall stays in the same hazard until the ground mode returns.
        d.hazard_kind = 0;
        // Sample status 2 is accepted too when off_raster_tolerated is set, so the material can
        // select a hazard here even though sample_ok is false for other steps.
        const bool usable = sample_ok || (sampled && sample_status == 2 && d.off_raster_tolerated != 0);
        if (!usable) return;
        switch (material) {
            case ORVANE_MATERIAL_PIT:
                d.hazard_kind = 1;
                break;
            case ORVANE_MATERIAL_LAVA:
                d.hazard_kind = 2;
                break;
            case ORVANE_MATERIAL_OUT_OF_BOUNDS:
                d.hazard_kind = 3;
                break;
            case ORVANE_MATERIAL_GUARDED_PIT:
                // A driver held by a push passes over this material without falling in.
                if ((d.steering.steering_state_flags & kFlagHeldByPush) == 0) d.hazard_kind = 1;
                break;
            case ORVANE_MATERIAL_CAPTURE: {
                // Only the result matters here: the local record is dropped, and without a
                // successful begin the driver stays hazard-free.
                orvane_driver_capture record{};
                if (capture_begin(&d, t.course_props, t.hazard_list, &record)) d.hazard_kind = 5;
                break;
            }
            default:
                break;
        }
    } else if (d.hazard_kind == 5 && entry_hop != ORVANE_HOP_CAPTURED) {
        // Kind 5 lasts only while the driver is in the captured hop mode, whereas the other kinds
        // wait for the ground mode.
        d.hazard_kind = 0;
    }
}

// Step 18: the contact-flag timers of a tick whose contacts did not run them.
void idle_contact_timers(orvane_driver& d, orvane_driver_tick_context& c) {
    const uint8_t status = d.steering.steering_response_status;
    // A running contact_timer_38 counts only in response status 5 or 6, or while a contact push is
    // present.
    const bool spin_hold = d.contact_timer_38 != 0 && (status == 5 || status == 6 || d.contact_push != 0);
    // Water rules or a flattened driver need the timers on every tick. Otherwise an active contact
    // needs one of the response bits 0x1200 or the spin hold as well.
    const bool due = d.water_enabled != 0 || d.flattened_64 != 0 ||
                     (d.contact_active != 0 && ((d.steering.steering_response_flags & 0x1200) != 0 || spin_hold));
    if (!due) return;
    // The timer function works on copies of three values, so all three must be copied back before
    // the push bit is read below.
    orvane_contact_flag_state state{d.steering.steering_state_flags, d.contact_timer_38, d.contact_timer_62};
    orvane_driver_b550_finish_flags(d.contact_scheduler, 0, &state);
    d.steering.steering_state_flags = state.steering_state_flags;
    d.contact_timer_38 = state.contact_timer_38;
    d.contact_timer_62 = state.contact_timer_62;
    // Taken from the flags after the timers ran, so a push that ends in this tick also frees the
    // kart in this tick. When no timer was due, hold_motion keeps what step 17 left in it.
    c.hold_motion = (d.steering.steering_state_flags & kFlagHeldByPush) != 0 ? 1 : 0;
}

// Step 23 (c): the hazard state tick that hazard_kind selects. 0, 2 or 5.
int hazard_state_tick(orvane_driver& d, const orvane_driver_tables& t, orvane_driver_tick_context& c,
                      uint8_t entry_hop, uint8_t material) {
    orvane_driver_motion& m = d.motion;
    int32_t* speed = &d.kart.speed_q16;
    switch (d.hazard_kind) {
        // Kind 0 gets here only with water active, since the caller enters for water or a hazard.
        // A nonzero kind therefore takes precedence over water.
        case 0:
            return orvane_driver_terrain22_tick(&m, entry_hop, material, speed, &d.drift_charge, t.sine, t.sine_count) != 0
                       ? ORVANE_PILOT_MOTION_FAILED
                       : 0;
        case 1:
            return orvane_driver_fall_tick(&m, entry_hop, speed, &d.drift_charge, &d.recovery_event_flags) != 0
                       ? ORVANE_PILOT_MOTION_FAILED
                       : 0;
        case 2:
            return orvane_driver_lava_tick(&m, entry_hop, speed, &d.recovery_flags_74) != 0 ? ORVANE_PILOT_MOTION_FAILED
                                                                                            : 0;
        case 3:
            return orvane_driver_bounds_tick(&m, entry_hop, speed) != 0 ? ORVANE_PILOT_MOTION_FAILED : 0;
        case 4:
            return orvane_driver_bomb_respawn_tick(&m, entry_hop, &d.drift_charge) != 0 ? ORVANE_PILOT_MOTION_FAILED
                                                                                        : 0;
        case 5:
            // This tick receives the whole driver and the context, not just the motion block, and
            // its failure is reported as a placement failure.
            return pilot_capture_tick(&d, &t, &c, entry_hop) != 0 ? ORVANE_PILOT_PLACEMENT_FAILED : 0;
        default:
            // A kind without a state tick is refused, so the driver is not left in a hazard that
            // nothing would end.
            return ORVANE_PILOT_MOTION_FAILED;
    }
}

// Step 24: the rescue moved the driver; its new cell is sampled again for the race.
int rescue_resample(orvane_driver& d, const orvane_driver_tables& t) {
    orvane_driver_position_block& p = d.position;
    // Division rounds toward zero: -0.5 pixels gives 0 here, while the shift in
    // orvane_driver_pose_tick gives -1. From zero upward the two agree.
    p.pixel_x = p.position_x_q16 / 65536;
    p.pixel_y = p.position_y_q16 / 65536;
    uint8_t cell = 0;
    const int status = orvane_track_raster_query16(t.raster, p.pixel_x, p.pixel_y, &cell);
    if (status == ORVANE_TRACK_OK) {
        p.track_cell = cell;
        p.track_cell_valid = 1;
    } else if (status == ORVANE_TRACK_OUTSIDE_RASTER) {
        // The rescue path may cross ground outside the raster, so this is no failure. track_cell
        // keeps its old byte and only the valid flag tells that it must not be used.
        p.track_cell_valid = 0;
    } else {
        return ORVANE_PILOT_PLACEMENT_FAILED;
    }
    orvane_race_progress_sample& s = d.progress_sample;
    // Height and hop mode are refreshed because the record still holds those of the tick's start.
    // Its starting point from step 4 is not rewritten here.
    s.sample_height = d.motion.recovery_height;
    s.sample_hop_mode = d.motion.hop_mode;
    // Marks the tick's second progress call, so the callback can tell it from the one in step 6.
    s.sample_resample = 1;
    if (sample_source_progress(&d, &t, &s) == 0) return ORVANE_PILOT_PROGRESS_REFUSED;
    // Brings the motion block back in line with the steering flags, the copy the rest of the tick
    // works from.
    d.motion.motion_flags = d.steering.steering_state_flags;
    return 0;
}

// Steps 24 and 25: after a water or hazard state tick.
int after_hazard_state(orvane_driver& d, const orvane_driver_tables& t, uint8_t entry_hop) {
    orvane_driver_motion& m = d.motion;
    orvane_driver_steering_block& s = d.steering;
    // The state tick wrote only to the motion block. Its height and flags have to reach the
    // position, steering and forward blocks before the rescue tick and the later steps use them.
    d.position.position_z_q16 = m.recovery_height;
    s.steering_state_flags = m.motion_flags;
    d.forward.forward_flags = m.motion_forward_flags;
    s.steering_response_flags = m.motion_forward_flags;

    // Judged by the hop mode at the tick's start: a rescue mode that the state tick has just begun
    // gets its first rescue tick in the next tick.
    if (entry_hop == ORVANE_HOP_RESCUE_LIFT || entry_hop == ORVANE_HOP_RESCUE_DROP) {
        if (pilot_rescue_tick(&d) != 0) return ORVANE_PILOT_PLACEMENT_FAILED;
        // A new sample is needed only if the rescue really moved the driver.
        if (m.rescue_moving != 0 && d.full_rules != 0) {
            const int code = rescue_resample(d, t);
            if (code != 0) return code;
        }
    }

    // 25. The steering mode the hazard imposes.
    const uint8_t kind = d.hazard_kind;
    // Kind 5 keeps the steering mode that the capture tick left. The other kinds derive it from
    // the hop mode as it is now, not as it was at the tick's start.
    if (kind != 5) {
        const uint8_t hop = m.hop_mode;
        if (hop == ORVANE_HOP_RESCUE_LIFT || hop == ORVANE_HOP_RESCUE_DROP) {
            // During a rescue a pit or a bomb gives mode 2 and out of bounds gives mode 5. What
            // remains, lava and plain water, gives mode 3.
            if (kind == 1 || kind == 4) {
                s.steering_driver_mode = 2;
            } else if (kind == 3) {
                s.steering_driver_mode = 5;
            } else {
                s.steering_driver_mode = 3;
            }
        } else {
            // Outside a rescue the steering mode is the hop mode's number, so a fall in hop mode 3
            // gives 3. Kind 4 gives 2 from hop mode 2 upward.
            s.steering_driver_mode = (kind == 4 && hop >= 2) ? 2 : hop;
        }
    }
    d.auto_accel.auto_mode = s.steering_driver_mode;
    d.position.position_z_q16 = m.recovery_height;

    if (m.fell_in != 0) {
        d.hazard_report_kind = kind;
        // Bit 0x10 has to be read here, before the event below sets it. The report is plain only
        // if no earlier event left the bit set.
        d.hazard_report_plain = (d.item_cue_flags_58 & 0x10) == 0 ? 1 : 0;
    }
    // Entering a hazard and a recovery event both bring the driver to rest: acceleration,
    // responses, steering angles and a normal collision's response are dropped together.
    const bool event = m.fell_in != 0 || m.recovery_event != 0;
    if (event) {
        d.item_cue_flags_58 = static_cast<uint16_t>(d.item_cue_flags_58 | 0x10);
        d.kart.acceleration_q16 = 0;
        s.steering_response_q8 = 0;
        d.forward.forward_response_q8 = 0;
        s.steering_base_angle = 0;
        s.steering_turn_angle = 0;
        d.normal_collision.response = 0;
        // Only an entry into water gives status 14; entering another hazard or a recovery event
        // clears the status.
        s.steering_response_status = (m.fell_in != 0 && d.water_active != 0) ? 14 : 0;
        // The motion components are cleared only if the tick began in one of these modes. An entry
        // from the ground keeps the components it had.
        if (entry_hop == 3 || entry_hop == 5 || entry_hop == 6 || entry_hop == 7) {
            d.kart.motion_component_x = 0;
            d.kart.motion_component_y = 0;
            d.kart.acceleration_q16 = 0;
        }
    }
    // An event asks for a rescue target once. A bomb respawn asks again in each tick that begins
    // in hop mode 4 with drift_charge below 120.
    const bool bomb_respawn = kind == 4 && d.drift_charge < 120 && entry_hop == 4;
    if (event || bomb_respawn) {
        if (pilot_rescue_target(&d, &t) != 0) return ORVANE_PILOT_PLACEMENT_FAILED;
    }
    return 0;
}

// Step 26: the reactions of the surface under a driver neither in water nor in a hazard.
int surface_reactions(orvane_driver& d, const orvane_driver_tables& t, bool sample_ok, uint8_t material,
                      uint8_t entry_hop) {
    // A waiting request is handled even without a material sample, so it comes before the sample
    // test. Note that 0 means failure for this call.
    if (consume_mushroom_request(&d, entry_hop, &t) == 0) return ORVANE_PILOT_MOTION_FAILED;
    if (!sample_ok) return 0;

    orvane_driver_motion& m = d.motion;
    orvane_driver_steering_block& s = d.steering;
    // The request above may have changed the flags, so the motion block is reloaded before the
    // surface steps work on it.
    m.motion_flags = s.steering_state_flags;
    m.motion_forward_flags = d.forward.forward_flags;
    if (orvane_driver_surface_jump(&m, entry_hop, material, &d.kart.speed_q16, t.ramp_speed_cap_q16, t.sine,
                                   t.sine_count) != 0) {
        return ORVANE_PILOT_MOTION_FAILED;
    }
    const uint16_t* class_speeds = t.material != nullptr ? t.material->speed_values : nullptr;
    const uint64_t class_speed_count = t.material != nullptr ? t.material->speed_value_count : 0;
    if (orvane_driver_protected_surface_hop(&m, entry_hop, material, d.surface_class, &d.kart.speed_q16, class_speeds,
                                            class_speed_count) != 0) {
        return ORVANE_PILOT_MOTION_FAILED;
    }
    // After the finish this pit leaves a status of 14 behind when touched on the ground.
    if (material == ORVANE_MATERIAL_GUARDED_PIT && entry_hop == ORVANE_HOP_GROUND &&
        (m.motion_flags & ORVANE_DRIVER_AFTER_FINISH) != 0) {
        s.steering_response_status = 14;
    }
    // Kept from before the boost, because queue_boost_audio is given the earlier flags along with
    // the driver.
    const uint16_t flags_before = m.motion_forward_flags;
    uint8_t started = 0;
    if (orvane_driver_surface_boost(entry_hop, material, &s.steering_driver_mode, &s.steering_exit_timer,
                                    &m.motion_forward_flags, &s.steering_response_status, &started) != 0) {
        return ORVANE_PILOT_MOTION_FAILED;
    }
    if (started != 0) {
        queue_boost_audio(&d, &t, flags_before);
        d.auto_accel.auto_mode = s.steering_driver_mode;
    }
    // orvane_driver_surface_spin sees only the steering block, so height, flags and speed are
    // stored back before it runs.
    d.position.position_z_q16 = m.recovery_height;
    s.steering_state_flags = m.motion_flags;
    d.forward.forward_flags = m.motion_forward_flags;
    s.steering_response_flags = m.motion_forward_flags;
    s.steering_speed_q16 = d.kart.speed_q16;
    if (orvane_driver_surface_spin(&s, entry_hop, material) != 0) return ORVANE_PILOT_STEERING_FAILED;
    const uint8_t nibble = material & 0x0F;
    // Only materials 0x08, 0x18, 0x0C and 0x1C pass the spin's result on, the last two not after
    // the finish. The motion block gets the flags too, so that it does not hold an older copy.
    if (entry_hop == ORVANE_HOP_GROUND && material < 0x20 &&
        (nibble == 8 || (nibble == 12 && (s.steering_state_flags & ORVANE_DRIVER_AFTER_FINISH) == 0))) {
        d.forward.forward_response_q8 = s.steering_response_q8;
        d.forward.forward_flags = s.steering_response_flags;
        m.motion_forward_flags = s.steering_response_flags;
    }
    // Done last, so that a jump's mode 1 wins over a mode the boost or the spin has just chosen.
    if (m.jump_launched != 0) {
        s.steering_driver_mode = 1;
        d.auto_accel.auto_mode = 1;
    }
    return 0;
}

// The target of the drive after the finish, into finished_target_angle_ca. 0 or 6.
int finished_target(orvane_driver& d, const orvane_driver_tables& t, const orvane_finished_drive& f) {
    const orvane_driver_position_block& p = d.position;
    const uint32_t flags = d.steering.steering_state_flags;
    const int32_t pixel_x = p.position_x_q16 >> 16;
    const int32_t pixel_y = p.position_y_q16 >> 16;
    // Starts as a cell without a route index, so that it never looks usable if the query writes
    // nothing.
    uint8_t cell = 0x7F;
    const bool on_raster = orvane_track_raster_query16(t.raster, pixel_x, pixel_y, &cell) == ORVANE_TRACK_OK;
    if (t.route_points == nullptr) return ORVANE_PILOT_STEERING_FAILED;
    uint16_t angle = 0;
    if (!on_raster || (flags & kFlagOffCourse) != 0 || (cell & 0x7F) == 0x7F) {
        // Off the course the cell says nothing about the route, so the aim is a straight line to
        // the last route point remembered.
        const uint32_t index = d.rescue_route_index;
        if (index >= t.route_point_count) return ORVANE_PILOT_STEERING_FAILED;
        const orvane_route_point& target = t.route_points[index];
        if (orvane_driver_vector_effect_source_angle(target.x - pixel_x, target.y - pixel_y, &angle) != 0) {
            return ORVANE_PILOT_STEERING_FAILED;
        }
    } else {
        const uint32_t index = cell & 0x7Fu;
        if (index >= t.route_point_count) return ORVANE_PILOT_STEERING_FAILED;
        // The variant points replace the normal ones only if there are at least as many, so the
        // index checked above is valid for both lists.
        const bool variant = (flags & kFlagTimeTrialStart) != 0 && (flags & ORVANE_DRIVER_RETIRED) != 0 &&
                             f.variant_points != nullptr && f.variant_point_count >= t.route_point_count;
        const orvane_route_point& target = variant ? f.variant_points[index] : t.route_points[index];
        if (orvane_driver_track_direction_source_angle(p.position_x_q16, p.position_y_q16, target.x, target.y,
                                                       t.route_directions, t.route_direction_count, &angle) != 0) {
            return ORVANE_PILOT_STEERING_FAILED;
        }
    }
    // The low byte is dropped: 0x3A7F becomes 0x3A00. The angle is used in the next tick, because
    // finished_drive_step composes its steering before it calls this function.
    d.finished_target_angle_ca = static_cast<uint16_t>(angle & 0xFF00u);
    return 0;
}

// The acceleration of the drive after the finish, by steering mode. 0, 3, or the control
// acceleration's code.
int finished_acceleration(orvane_driver& d, const orvane_driver_tables& t, const orvane_finished_drive& f) {
    orvane_driver_steering_block& s = d.steering;
    const uint8_t mode = s.steering_driver_mode;
    if (mode == 11) {
        // The spin after a bounce winds down; the normal-response table brakes meanwhile.
        const int32_t before = s.steering_turn_angle;
        int32_t after = 1024;
        // From 0x1000000, one pixel per tick, upward the angle moves 1024 toward zero: 3000
        // becomes 1976, then 952, then -72. At lower speeds it is set to 1024 directly.
        if (d.kart.speed_q16 >= 0x1000000) after = before > 0 ? before - 1024 : before + 1024;
        s.steering_turn_angle = static_cast<int16_t>(after);
        // Reaching or crossing zero ends mode 11. The angle just stored, such as -72, and the
        // present acceleration both stay.
        if (after == 0 || (before < 0) != (after < 0)) {
            s.steering_driver_mode = 0;
            d.auto_accel.auto_mode = 0;
            return 0;
        }
        const orvane_normal_response_table* table = t.normal_response;
        if (table == nullptr || table->entries == nullptr || table->count < kNormalResponseMin) {
            return ORVANE_PILOT_ACCELERATION_FAILED;
        }
        const int32_t magnitude = after < 0 ? -after : after;
        // An angle of 5000 in either direction gives index 2. The table entry becomes the whole
        // part of the acceleration and the fraction is cleared.
        const uint32_t index = static_cast<uint32_t>(magnitude < 0x3FFF ? magnitude : 0x3FFF) >> 11;
        d.kart.acceleration_q16 = static_cast<int32_t>(static_cast<uint32_t>(table->entries[index]) << 16);
        return 0;
    }
    if (mode == 0) {
        // Without its speed rows (or outside the eight rows) the acceleration stays as it is.
        const uint8_t row = d.auto_accel.auto_table_row;
        const uint8_t* rows = t.finished_speed_rows;
        if (row >= 8 || rows == nullptr || t.finished_speed_rows_size < kFinishedSpeedRowsMin) return 0;
        // The speed entries start at byte 128, four variants to a selector and 20 bytes to a row:
        // row 2, selector 3, variant 1 reads byte 128 + 1 + 12 + 40 = 181.
        const uint32_t entry = rows[0x80u + (d.source_speed_variant_19b & 3u) +
                                    (d.source_steering_selector_9a & 15u) * 4u + row * 20u];
        const uint32_t n = f.speed_bonus_step;
        // The bonus grows by 2 per step and stops at 32: 5 steps give 10, while 16 steps and 40
        // steps both give 32.
        const int32_t bonus = n <= 16 ? static_cast<int32_t>(2 * n) : 32;
        const int32_t speed = d.kart.speed_q16 >> 16;
        // An entry of 50 with no offset and a bonus of 10 asks for 810, compared with the integer
        // half of the kart's speed.
        const int32_t target = static_cast<int32_t>(entry * 16) + d.source_speed_offset_19d + bonus;
        const int32_t difference = target - speed;
        if (difference < 0) {
            if (t.finished_deceleration == nullptr || t.finished_deceleration_count < kDecelerationMin) return 0;
            // Being 130 too fast reads entry 2, and 448 or more reads entry 7. Only the high half
            // of the acceleration changes; its fraction stays.
            const int32_t excess = -difference < 511 ? -difference : 511;
            d.kart.acceleration_q16 = with_high_half(d.kart.acceleration_q16, t.finished_deceleration[excess >> 6]);
        } else {
            // Speeds are clamped to 0..1023 and split into 16 bands of 64, so 700 falls in band
            // 10. The row byte is shifted by 12: 0x20 becomes 0x20000, which is 2.0. Being exactly
            // at the target also comes here.
            const int32_t band = (speed < 0 ? 0 : (speed > 1023 ? 1023 : speed)) >> 6;
            d.kart.acceleration_q16 = static_cast<int32_t>(static_cast<uint32_t>(rows[row * 16u + band]) << 12);
        }
        return 0;
    }
    const int result = compute_source_mode_acceleration(&d, &t);
    if (result < 0) return ORVANE_PILOT_ACCELERATION_FAILED;
    if (result == 0) {
        // When no special mode imposes an acceleration, the pedal rules run as if only accelerate
        // were held. Their result is left in the auto block and must be copied to the kart before
        // the speed floor looks at it.
        const int code = compute_control_acceleration(&d, kAccelerateOnly, &t);
        if (code != 0) return code;
        d.kart.acceleration_q16 = d.auto_accel.auto_acceleration_q16;
        apply_source_normal_speed_floor(&d);
    }
    return 0;
}

// Step 27 in the drive after the finish: steer toward the route, move, accelerate.
int finished_drive_step(orvane_driver& d, const orvane_driver_tables& t, const orvane_finished_drive& f) {
    orvane_driver_steering_block& s = d.steering;
    d.finished_initialized = 1;
    d.finished_route_row_191 = (s.steering_state_flags & 0x8000u) != 0 ? 1 : 0;

    orvane_driver_angle_input input{};
    input.state = orvane_driver_angle_state{s.steering_heading, s.steering_angle, s.steering_response_flags,
                                            d.strong_spin_rate, s.steering_turn_angle, s.steering_base_angle,
                                            s.steering_driver_mode, s.steering_response_status};
    // This is the target found in the previous tick; this tick's target is worked out further
    // down, after the motion.
    input.target_angle = d.finished_target_angle_ca;
    input.selector = d.source_steering_selector_9a;
    input.speed_rows = t.finished_speed_rows;
    input.speed_rows_size = t.finished_speed_rows_size;
    orvane_driver_angle_output output{};
    // The result goes to a separate record, so a failure leaves heading, angles and mode as they
    // were.
    if (orvane_driver_angle_compose(&input, &output) != 0) return ORVANE_PILOT_STEERING_FAILED;
    s.steering_heading = output.state.heading;
    s.steering_angle = output.state.angle;
    s.steering_response_flags = output.state.flags;
    d.strong_spin_rate = output.state.rate;
    s.steering_turn_angle = output.state.turn_angle;
    s.steering_base_angle = output.state.base_angle;
    s.steering_driver_mode = output.state.mode;
    s.steering_response_status = output.state.status;
    // Must come before the motion tick, which splits the speed along the kart's heading.
    d.kart.heading = s.steering_angle;

    if ((s.steering_state_flags & kFlagHeldByPush) == 0) {
        // The motion runs on a copy, and only speed and the two components are taken over. The
        // pose components set here are what orvane_driver_pose_tick moves the position by in the
        // next tick.
        orvane_kart_motion_block kart = d.kart;
        if (orvane_kart_motion_tick(&kart, t.sine, t.sine_count) != 0) return ORVANE_PILOT_KART_MOTION_FAILED;
        d.kart.speed_q16 = kart.speed_q16;
        d.kart.motion_component_x = kart.motion_component_x;
        d.kart.motion_component_y = kart.motion_component_y;
        d.position.pose_component_x = kart.motion_component_x;
        d.position.pose_component_y = kart.motion_component_y;
    }

    int code = finished_target(d, t, f);
    if (code != 0) return code;
    // The accelerate-only word goes to every block with a control word. Step 8 reads it back from
    // the steering block as the next tick's input, in place of the caller's word.
    d.input.input_control_word = kAccelerateOnly;
    s.steering_control_word = kAccelerateOnly;
    d.brake.brake_control_word = kAccelerateOnly;
    d.auto_accel.auto_control_word = kAccelerateOnly;

    code = finished_acceleration(d, t, f);
    if (code != 0) return code;

    blocks_follow_kart(d);
    s.steering_speed_q16 = d.kart.speed_q16;
    if (d.shrink_timer != 0) {
        // The timer drops by one per tick, but invulnerability ends it at once. It is handled here
        // because a finished driver's tick stops before steps 29 and 30.
        d.shrink_timer = d.invulnerability_timer != 0 ? 0 : static_cast<uint16_t>(d.shrink_timer - 1);
    }
    return 0;
}

// Step 28 in the drive after the finish: the modern rules do not run after the finish.
void clear_modern_state(orvane_driver& d, const orvane_driver_tables& t) {
    // The drift state is reset in any case, the air state only when the course's rules enable it;
    // otherwise the air state is left untouched.
    d.modern_drift = orvane_modern_drift_state{};
    if (t.modern_rules != nullptr && orvane_modern_air_rules_enabled(&t.modern_rules->air) != 0) {
        d.modern_air = orvane_modern_air_state{};
    }
}

// Step 29 (full rules): a queued hit from the forward flags.
void take_queued_hit(orvane_driver& d, orvane_driver_tick_context& c) {
    const uint16_t flags = d.forward.forward_flags;
    // A hit is queued by bit 0x200, or by bit 0x1000 without 0x800: 0x0200 and 0x1000 go on,
    // 0x1800 alone returns.
    if ((flags & 0x200) == 0 && (flags & 0x1800) != 0x1000) return;
    orvane_driver_steering_block& s = d.steering;
    // orvane_driver_queued_hit sees only the steering block, so the forward flags are loaded
    // first. Afterwards speed, response, flags and mode are spread to the blocks that hold copies.
    s.steering_response_flags = flags;
    orvane_driver_queued_hit(&s);
    d.kart.speed_q16 = s.steering_speed_q16;
    d.auto_accel.auto_speed_q16 = s.steering_speed_q16;
    d.forward.forward_speed_q16 = s.steering_speed_q16;
    d.forward.forward_response_q8 = s.steering_response_q8;
    d.forward.forward_flags = s.steering_response_flags;
    d.motion.motion_forward_flags = s.steering_response_flags;
    d.auto_accel.auto_mode = s.steering_driver_mode;
    // Mode 10 hands the acceleration back to the pedals, unless a contact is holding the kart.
    if (s.steering_driver_mode == 10 && c.hold_motion == 0) c.use_control_acceleration = 1;
}

}  // namespace

// Returns 0 with a valid cell, 2 outside the raster, and 1 for a null argument or another query
// result. The position has already moved when the query decides between them.
int orvane_driver_pose_tick(const orvane_track_raster* raster, orvane_driver_position_block* position) {
    if (raster == nullptr || position == nullptr) return 1;
    orvane_driver_position_block& p = *position;
    // The pose components count 1/256 pixel: 0x180 becomes 0x18000, a step of 1.5 pixels. The
    // shift goes through unsigned so that negative components are well defined.
    p.position_x_q16 = wrap_add(p.position_x_q16, static_cast<int32_t>(static_cast<uint32_t>(p.pose_component_x) << 8));
    p.position_y_q16 = wrap_add(p.position_y_q16, static_cast<int32_t>(static_cast<uint32_t>(p.pose_component_y) << 8));
    p.pixel_x = p.position_x_q16 >> 16;
    p.pixel_y = p.position_y_q16 >> 16;
    uint8_t cell = 0;
    const int status = orvane_track_raster_query16(raster, p.pixel_x, p.pixel_y, &cell);
    if (status == ORVANE_TRACK_OK) {
        p.track_cell = cell;
        p.track_cell_valid = 1;
        return 0;
    }
    if (status == ORVANE_TRACK_OUTSIDE_RASTER) {
        // track_cell keeps the byte of the last valid cell, so readers have to test the flag
        // first.
        p.track_cell_valid = 0;
        return 2;
    }
    return 1;
}

// Returns 1 for success and 0 for a null argument or a refusal, the reverse of the pilot codes. A
// course without a progress callback counts as success. The caller fills in the starting point,
// height and hop mode.
int sample_source_progress(orvane_driver* driver, const orvane_driver_tables* tables,
                           orvane_race_progress_sample* sample) {
    if (driver == nullptr || tables == nullptr || sample == nullptr) return 0;
    const orvane_driver_position_block& p = driver->position;
    sample->sample_to_x = p.position_x_q16;
    sample->sample_to_y = p.position_y_q16;
    sample->sample_cell = p.track_cell;
    sample->sample_cell_valid = p.track_cell_valid;
    sample->sample_cell_valid_again = p.track_cell_valid;
    if (tables->progress_callback == nullptr) return 1;
    return tables->progress_callback(tables->progress_context, sample) != 0 ? 1 : 0;
}

// Returns 0 or an ORVANE_PILOT code. finished may be null; it takes effect as a drive of its own
// only when the steering flags also carry ORVANE_DRIVER_AFTER_FINISH.
int driver_pilot_tick(orvane_driver* driver, uint16_t control_word, const orvane_driver_tables* tables,
                      const orvane_finished_drive* finished) {
    if (driver == nullptr) return ORVANE_PILOT_INVALID_ARGUMENT;
    orvane_driver& d = *driver;

    // 1. Particle ages.
    if (d.charged_particle_age != 0) {
        // The ages advance before the tables are checked, so even a tick refused for missing
        // tables counts. Zero means no particle; a running age counts up to 21 and then returns to
        // 0.
        d.charged_particle_age = static_cast<uint8_t>(d.charged_particle_age + 1);
        if (d.charged_particle_age > 21) d.charged_particle_age = 0;
    }
    if (d.boost_particle_age != 0) {
        d.boost_particle_age = static_cast<uint8_t>(d.boost_particle_age + 1);
        if (d.boost_particle_age > 51) d.boost_particle_age = 0;
    }

    // 2.
    if (tables == nullptr || tables->raster == nullptr || tables->response_table == nullptr) {
        return ORVANE_PILOT_INVALID_ARGUMENT;
    }
    const orvane_driver_tables& t = *tables;
    const bool full = d.full_rules != 0;
    orvane_driver_motion& m = d.motion;
    orvane_driver_steering_block& s = d.steering;
    orvane_driver_position_block& p = d.position;
    orvane_race_progress_sample& sample = d.progress_sample;

    // 3. Per-tick resets.
    d.item_use_result = 0;
    d.impact_spawned = 0;
    m.jump_launched = 0;
    m.hop_started = 0;
    m.landed = 0;
    m.rescue_landed = 0;
    // A hazard entry is reported on its own tick only: the fall, lava, bounds and bomb ticks
    // leave the byte alone, and the hop tick that clears it does not run during a hazard.
    m.fell_in = 0;
    d.hazard_report_kind = 0;
    // Hop mode and height are kept as they were at the start, since the hop, hazard and rescue
    // steps change them. Later steps decide by these values and so agree on the state the tick
    // began in.
    const uint8_t entry_hop = m.hop_mode;
    const int32_t entry_height = p.position_z_q16;

    orvane_driver_tick_context c{};
    c.control_word = control_word;
    c.entry_hop_mode = entry_hop;
    c.sample_status = 1;  // no sample until step 10 takes one
    // Carried through the tick: the contacts of step 17 may replace it, and both passes of a
    // pending collision receive it.
    uint8_t contact_flag = (d.contact_active != 0 && d.contact_push != 0) ? 1 : 0;

    // 4. Progress sample, first half.
    if (full) {
        // Taken before the pose tick, so the anchor is the whole pixel where the tick began, not
        // where it ends.
        d.contact_anchor_x = static_cast<int16_t>(p.position_x_q16 / 65536);
        d.contact_anchor_y = static_cast<int16_t>(p.position_y_q16 / 65536);
    } else {
        d.contact_anchor_x = 0;
        d.contact_anchor_y = 0;
    }
    // The record is rebuilt each tick and the starting point stored before the position moves, so
    // the progress callback gets both ends of the step.
    sample = orvane_race_progress_sample{};
    sample.sample_from_x = p.position_x_q16;
    sample.sample_from_y = p.position_y_q16;
    sample.sample_height = entry_height;
    sample.sample_hop_mode = entry_hop;

    // 5. Pose tick.
    const int pose = orvane_driver_pose_tick(t.raster, &p);
    // Leaving the raster ends the tick unless the driver tolerates it; then the tick goes on
    // without a valid cell.
    if (pose == 1 || (pose == 2 && d.off_raster_tolerated == 0)) return ORVANE_PILOT_PLACEMENT_FAILED;

    // 6. Progress sample, second half.
    sample.sample_source_row = 0;
    sample.sample_to_x = p.position_x_q16;
    sample.sample_to_y = p.position_y_q16;
    sample.sample_cell = p.track_cell;
    sample.sample_cell_valid = p.track_cell_valid;
    sample.sample_cell_valid_again = p.track_cell_valid;
    if (t.progress_callback != nullptr && t.progress_callback(t.progress_context, &sample) == 0) {
        return ORVANE_PILOT_PROGRESS_REFUSED;
    }

    // 7. Off-course bits.
    if (full) {
        // Both bits are decided anew each tick, so a driver who returns to the course loses them
        // without further action.
        s.steering_state_flags &= ~kFlagOffCourse;
        if (p.track_cell_valid == 0) {
            s.steering_state_flags |= kFlagNoCell;
        } else if ((p.track_cell & 0x7F) == 0x7F ||
                   ((p.track_cell & 0x80) == 0 && sample.sample_source_row < 0 && entry_height > kAirborneHeight)) {
            // The airborne case depends on a row byte from the progress callback. Without a
            // callback that byte is still 0 here, and finished_row_byte sets the bit in step 8.
            s.steering_state_flags |= kFlagOffRoad;
        }
    }

    // 8. Finished-drive row byte.
    const bool finished_drive = finished != nullptr && (s.steering_state_flags & ORVANE_DRIVER_AFTER_FINISH) != 0;
    // The caller's control word is ignored after the finish; the word comes from the steering
    // block, where finished_drive_step leaves it.
    if (finished_drive) c.control_word = s.steering_control_word;
    // Runs for drivers still racing as well, since it also keeps rescue_route_index up to date.
    if (t.progress_callback == nullptr) {
        const int code = finished_row_byte(d, t, finished, entry_height);
        if (code != 0) return code;
    }

    // 9. Contact parameters and the impact spawn.
    if (full) {
        if (!impact_parameters_valid(t)) return ORVANE_PILOT_CONTACT_FAILED;
        orvane_driver_impact_spawn(&d, &t);
    }

    // 10. Material sample.
    orvane_material_sample material_sample{};
    bool sampled = false;
    int sample_status = 1;
    if (t.material != nullptr && t.terrain_grid != nullptr) {
        sample_status = orvane_driver_material_sample(t.material, t.raster, t.terrain_grid, p.position_x_q16,
                                                      p.position_y_q16, &material_sample);
        sampled = true;
        // More than 4 pixels up, the ground neither blocks nor endangers the driver, so the sample
        // is made neutral before it is stored or classified.
        if (full && p.position_z_q16 > kAirborneHeight) {
            material_sample.material = kNeutralMaterial;
            material_sample.material_valid = 1;
            material_sample.blocking = 0;
        }
        if (sample_status == 0) {
            d.last_material = material_sample.material;
            d.last_material_valid = material_sample.material_valid;
            // Materials 64 to 127 carry the surface class in bits 1 to 4: 0x4A and 0x4B both give
            // class 5. In the air the class of the last ground contact stays.
            if (entry_hop == ORVANE_HOP_GROUND && material_sample.material >= 64 && material_sample.material <= 127) {
                d.surface_class = (material_sample.material >> 1) & 15;
            }
        }
        c.sample_status = sample_status;
        c.sample_cell = material_sample.raster_cell;
        c.sample_cell_valid = material_sample.raster_cell_valid;
    }
    const bool sample_ok = sampled && sample_status == 0;
    const uint8_t material = material_sample.material;

    // 11. The motion block is loaded.
    m.recovery_height = p.position_z_q16;
    m.motion_flags = s.steering_state_flags;
    m.motion_forward_flags = d.forward.forward_flags;

    // 12. Water and hazards.
    classify_hazard(d, t, sampled, sample_status, material, entry_hop);

    // 13. Drift charge and hop.
    if (d.hazard_kind == 0 && !(d.water_active != 0 && hop_mode_sinks(entry_hop))) {
        // Skipped during a hazard or while sinking, because the state tick of step 23 then drives
        // the hop mode.
        if (orvane_driver_drift_charge_pre_tick(&d.drift_charge, s.steering_control_word, m.hop_mode) != 0) {
            return ORVANE_PILOT_MOTION_FAILED;
        }
        // Under full rules the hop reads the word already in the steering block, since step 21
        // copies the input word there only on the reduced path.
        if (orvane_driver_hop_tick(&m, full ? s.steering_control_word : c.control_word) != 0) {
            return ORVANE_PILOT_MOTION_FAILED;
        }
    }

    // 14. Landing art.
    if (full && m.landed != 0) {
        orvane_driver_affine_request(&d.affine, t.driver_affine, kLandingArtKind);
        // Landing returns the driver to normal steering, except in mode 8, which outlasts the
        // landing.
        if (d.full_rules != 0 && s.steering_driver_mode != 8) {
            s.steering_driver_mode = 0;
            d.auto_accel.auto_mode = 0;
        }
    }

    // 15. The motion block is stored back.
    p.position_z_q16 = m.recovery_height;
    s.steering_state_flags = m.motion_flags;
    d.forward.forward_flags = m.motion_forward_flags;
    s.steering_response_flags = m.motion_forward_flags;
    // Both selectors must be in place before the row selection, which is given just the steering
    // block, the control word and the response table.
    s.steering_response_selector_index = d.surface_class;
    s.steering_response_selector_flags = d.auto_accel.auto_table_row;

    // 16. Response row selection.
    if (orvane_driver_response_row_select(&s, c.control_word, t.response_table) != 0) {
        return ORVANE_PILOT_STEERING_FAILED;
    }
    if ((s.steering_response_flags & 0x40) != 0) d.charged_exit_active = 1;

    // 17. Contacts.
    bool timers_ran = false;
    // Contacts need the material data, both offset tables and a good sample. If one is missing the
    // step is skipped without an error, and step 18 looks after the timers.
    if (t.material != nullptr && t.terrain_grid != nullptr && t.vector_offset_x != nullptr &&
        t.vector_offset_y != nullptr && sample_ok) {
        orvane_driver_contact_tick contact{};
        contact.entry_height_q16 = entry_height;
        contact.entry_hop_mode = entry_hop;
        contact.contact_flag = contact_flag;
        if (orvane_driver_contacts_tick(&d, &t, &material_sample, &contact) != 0) return ORVANE_PILOT_CONTACT_FAILED;
        contact_flag = contact.contact_flag;
        // While set, this stops the kart motion, the surface reactions and the choice of
        // acceleration further down.
        c.hold_motion = contact.hold_motion;
        timers_ran = contact.timers_ran != 0;
    }

    // 18. Contact timers without a contact.
    if (full && !timers_ran) idle_contact_timers(d, c);

    // 19. Flattening end and the squash countdown.
    if (full) orvane_driver_flattening_end(&d, t.driver_affine);
    // Without the affine table the countdown runs here, and the sound is requested once, on the
    // step from 1 to 0.
    if (t.driver_affine == nullptr && d.squash_countdown != 0) {
        d.squash_countdown = static_cast<uint8_t>(d.squash_countdown - 1);
        if (d.squash_countdown == 0) driver_request_sound(&d, 133, 0, 1, 0);
    }

    // 20. Falling frames and the first pass of a pending normal collision.
    if (full) {
        if (entry_hop == ORVANE_HOP_FALLING) {
            // The count stops at 15 so that the turn angle fits 16 bits: 2048 x 15 = 30720, while
            // 16 would give 32768. Frame 3 puts the driver at -1.5 pixels with an angle of 6144.
            if (d.fall_frames_76 < 15) d.fall_frames_76 = static_cast<uint16_t>(d.fall_frames_76 + 1);
            const int32_t frames = d.fall_frames_76;
            p.position_z_q16 = -0x8000 * frames;
            s.steering_turn_angle = static_cast<int16_t>(2048 * frames);
            // The motion block needs the new height as well, because after_hazard_state copies
            // recovery_height back over the position.
            m.recovery_height = p.position_z_q16;
        } else {
            d.fall_frames_76 = 0;
            m.recovery_height = p.position_z_q16;
            if (d.collision_pending != 0 && entry_hop == ORVANE_HOP_GROUND &&
                orvane_driver_pending_collision_first_pass(&d, &t, entry_hop, contact_flag, c.hold_motion) != 0) {
                return ORVANE_PILOT_CONTACT_FAILED;
            }
        }
    } else if (orvane_driver_pending_collision_first_pass(&d, &t, entry_hop, contact_flag, c.hold_motion) != 0) {
        return ORVANE_PILOT_CONTACT_FAILED;
    }

    // 21. Input and the block refresh.
    if (d.input_hold == 0) d.input.input_base_speed_q16 = d.kart.speed_q16;
    // A set input lock also gives a nonzero result and so ends the tick as a failure.
    if (orvane_driver_input_tick(&d.input, c.control_word) != 0) return ORVANE_PILOT_MOTION_FAILED;
    // From here the blocks work on this tick's values. The kart supplies speed and acceleration,
    // the input block the control word, and the forward block the response and flags for steering.
    d.auto_accel.auto_speed_q16 = d.kart.speed_q16;
    d.brake.brake_speed_q16 = d.kart.speed_q16;
    d.forward.forward_speed_q16 = d.kart.speed_q16;
    s.steering_speed_q16 = d.kart.speed_q16;
    d.auto_accel.auto_acceleration_q16 = d.kart.acceleration_q16;
    d.brake.brake_acceleration_q16 = d.kart.acceleration_q16;
    d.forward.forward_acceleration_q16 = d.kart.acceleration_q16;
    d.auto_accel.auto_control_word = d.input.input_control_word;
    d.brake.brake_control_word = d.input.input_control_word;
    s.steering_response_q8 = d.forward.forward_response_q8;
    s.steering_response_flags = d.forward.forward_flags;
    if (!full) s.steering_control_word = d.input.input_control_word;

    int status = 0;
    if (!full) {
        // 22. The reduced path.
        if (consume_mushroom_request(&d, entry_hop, &t) == 0) return ORVANE_PILOT_MOTION_FAILED;
        const int mode = compute_source_mode_acceleration(&d, &t);
        if (mode < 0) return ORVANE_PILOT_ACCELERATION_FAILED;
        if (mode == 0) {
            const int code = compute_control_acceleration(&d, d.input.input_control_word, &t);
            if (code != 0) return code;
            // The pedal rules leave their result in the auto block, so the kart takes it from
            // there before the motion tick adds the acceleration to the speed.
            d.kart.speed_q16 = d.auto_accel.auto_speed_q16;
            d.kart.acceleration_q16 = d.auto_accel.auto_acceleration_q16;
        }
        if (c.hold_motion == 0) {
            if (orvane_kart_motion_tick(&d.kart, t.sine, t.sine_count) != 0) return ORVANE_PILOT_KART_MOTION_FAILED;
            d.auto_accel.auto_speed_q16 = d.kart.speed_q16;
            d.forward.forward_speed_q16 = d.kart.speed_q16;
            d.auto_accel.auto_acceleration_q16 = d.kart.acceleration_q16;
            d.forward.forward_acceleration_q16 = d.kart.acceleration_q16;
        }
    } else {
        // 23. (a) The balloon or item taken from the slot.
        if (d.item_slot_active != 0) {
            if ((d.recovery_flags_74 & 0x8000u) != 0) {
                // The mark of an earlier use takes a tick of its own to clear. A new request in
                // bit 0 waits until the tick after.
                d.recovery_flags_74 = static_cast<uint16_t>(d.recovery_flags_74 & ~0x8000u);
            } else if ((d.recovery_flags_74 & 1u) != 0) {
                // The request is used up even if nothing can be taken. An item kind with low
                // nibble 4 does not count down here.
                d.recovery_flags_74 = static_cast<uint16_t>(d.recovery_flags_74 & ~1u);
                if ((d.item_kind & 0x0F) != 4 && d.item_count != 0) {
                    d.item_count = static_cast<uint8_t>(d.item_count - 1);
                    d.recovery_flags_74 = static_cast<uint16_t>(d.recovery_flags_74 | 0x8000u);
                    // 1 means that some are left and 2 that the last one went: a count of 3 falls
                    // to 2 and gives 1, a count of 1 falls to 0 and gives 2.
                    d.item_use_result = d.item_count == 0 ? 2 : 1;
                }
            }
        }
        // (b) Kart motion.
        if (c.hold_motion == 0 && !finished_drive &&
            orvane_kart_motion_tick(&d.kart, t.sine, t.sine_count) != 0) {
            return ORVANE_PILOT_KART_MOTION_FAILED;
        }
        // (c) Water and hazard states, with what follows them.
        const bool in_hazard = d.water_active != 0 || d.hazard_kind != 0;
        // The test is stored before the state tick, because step 27 needs to know it even if that
        // tick ends the hazard. Hazard states run even while a contact holds the kart.
        if (in_hazard) {
            int code = hazard_state_tick(d, t, c, entry_hop, material);
            if (code != 0) return code;
            code = after_hazard_state(d, t, entry_hop);
            if (code != 0) return code;
        } else if (c.hold_motion == 0) {
            // 26. Surface reactions.
            const int code = surface_reactions(d, t, sample_ok, material, entry_hop);
            if (code != 0) return code;
        }

        // 27. Acceleration.
        d.auto_accel.auto_speed_q16 = d.kart.speed_q16;
        // Motion, hazards and surface reactions may have changed the speed since step 21, so the
        // copies are renewed before an acceleration is chosen from them.
        d.brake.brake_speed_q16 = d.kart.speed_q16;
        d.forward.forward_speed_q16 = d.kart.speed_q16;
        if (finished_drive) {
            // Moves the kart by itself, which is why the kart motion in step 23 (b) leaves a
            // finished drive out.
            status = finished_drive_step(d, t, *finished);
        } else if (c.hold_motion == 0) {
            const bool stopped_by_hazard = in_hazard && hazard_steering_mode(s.steering_driver_mode);
            if (s.steering_driver_mode == 12) {
                set_recompute(c);
            } else if (s.steering_response_status == 11 && t.normal_response != nullptr && !stopped_by_hazard) {
                set_recompute(c);
            } else {
                const int mode = compute_source_mode_acceleration(&d, &t);
                if (mode < 0) return ORVANE_PILOT_ACCELERATION_FAILED;
                if (mode == 0) {
                    // Nothing is computed yet; the pedals' acceleration is only requested through
                    // the context for the steps that follow.
                    c.use_control_acceleration = 1;
                } else {
                    // An acceleration imposed by a mode could push the speed below zero, so the
                    // floor is applied here at once.
                    apply_source_normal_speed_floor(&d);
                }
            }
        }
    }

    // 28.
    if (finished_drive) {
        // Cleared even when the finished drive failed; its code is returned afterwards, and steps
        // 29 and 30 do not run.
        clear_modern_state(d, t);
        return status;
    }
    if (status != 0) return status;

    // 29. Pending normal collision, second pass, and a queued hit.
    if (!(full && entry_hop != ORVANE_HOP_GROUND)) {
        // Under full rules both the second pass and a queued hit wait for a tick that begins on
        // the ground. The reduced rules run the pass in any hop mode and take no queued hit.
        if (orvane_driver_pending_collision_second_pass(&d, &t, entry_hop, contact_flag, c.hold_motion) != 0) {
            return ORVANE_PILOT_CONTACT_FAILED;
        }
        if (full) take_queued_hit(d, c);
    }

    // 30. Steering response and the closing stage.
    status = pilot_update_steering_response(&d, &t, &c);
    // The closing stage runs only after a successful steering response, and the first failing code
    // is the one returned.
    if (status == 0) status = pilot_finish_tick(&d, &t, &c);
    return status;
}

// Gives no finished drive, so a driver past the finish is still steered by the control word passed
// in.
int orvane_driver_pilot_tick(orvane_driver* driver, uint16_t control_word, const orvane_driver_tables* tables) {
    return driver_pilot_tick(driver, control_word, tables, nullptr);
}

// finished may be null, which makes this the same as orvane_driver_pilot_tick.
int orvane_driver_pilot_tick_with_finished(orvane_driver* driver, uint16_t control_word,
                                           const orvane_driver_tables* tables, const orvane_finished_drive* finished) {
    return driver_pilot_tick(driver, control_word, tables, finished);
}

// Accepts only a retired driver under full rules and repeats the word held in the steering block,
// as there is no player input. The tick itself tests ORVANE_DRIVER_AFTER_FINISH separately before
// it takes the finished path.
int orvane_driver_pilot_finished_tick(orvane_driver* driver, const orvane_driver_tables* tables,
                                      const orvane_finished_drive* finished) {
    if (driver == nullptr || tables == nullptr || finished == nullptr || driver->full_rules == 0 ||
        (driver->steering.steering_state_flags & ORVANE_DRIVER_RETIRED) == 0) {
        return ORVANE_PILOT_INVALID_ARGUMENT;
    }
    return driver_pilot_tick(driver, driver->steering.steering_control_word, tables, finished);
}
