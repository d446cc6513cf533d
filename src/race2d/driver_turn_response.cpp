/*
 * Runs one tick of a kart's slide, spin and burnout states over the caller's steering block.
 * steering_response_status picks the step, and the step rewrites the angles, flags and status that
 * the next tick starts from. The main tick serves spins first, then entry to the burnout, then the
 * normal, drifting or burnout step; statuses 11 and 14 have entry points of their own, which the
 * caller must choose. The normal, drifting, burnout and recovery steps share
 * approach_charged_exit, which winds the angles back and settles a held charge. Speeds are 16.16,
 * so 0x1000000 reads as 256.0, and angles wrap at 16 bits.
 */
#include "race2d/driver_turn_response.h"

namespace {

constexpr uint16_t kControlAccelerate = 0x8000;
constexpr uint16_t kControlBrake = 0x4000;
constexpr uint16_t kControlPedals = 0xC000;
constexpr uint16_t kControlLeft = 0x0200;
constexpr uint16_t kControlRight = 0x0100;
constexpr uint16_t kControlDirections = 0x0300;
constexpr uint16_t kControlHop = 0x0010;

constexpr uint16_t kFlagKeepDepth = 0x01;
constexpr uint16_t kFlagNoSpinTurn = 0x02;
constexpr uint16_t kFlagSpinning = 0x08;
constexpr uint16_t kFlagChargeHeld = 0x40;
constexpr uint16_t kFlagSpinEnded = 0x400;
// Covers 0x04 and 0x20, the two depth marks set while drifting, and also the spinning mark 0x08,
// so a spin has to raise its mark again on each tick.
constexpr uint16_t kFlagsSlideDepth = 0x2C;

constexpr uint32_t kStateRetired = 0x20;
constexpr uint32_t kStateOffGround = 0x800;

constexpr int32_t kChargeMargin = 0x800000;  // 128.0 below the speed target
constexpr int32_t kDriftBonus = 224;

// Wraps instead of saturating, as a 16-bit angle needs: 32000 + 1536 = 33536 becomes -32000.
int16_t s16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }

// Stops at 0 rather than crossing it: 100 with a step of 1024 gives 0. The step must not be
// negative.
int32_t toward_zero(int32_t v, int32_t step) {
    if (v > 0) return v - step < 0 ? 0 : v - step;
    if (v < 0) return v + step > 0 ? 0 : v + step;
    return 0;
}

int32_t clamp_limit(int32_t v, int32_t limit) {
    if (v < -limit) v = -limit;
    if (v > limit) v = limit;
    return v;
}

bool retired(const orvane_driver_steering_block& b) { return (b.steering_state_flags & kStateRetired) != 0; }

bool both_pedals(uint16_t control) { return (control & kControlPedals) == kControlPedals; }

// Every entry starts with no events and, unless bit 0x01 keeps them, without the slide-depth bits.
void begin_entry(orvane_driver_steering_block& b, orvane_driver_turn_events* events) {
    // Callers without events pass null. Clearing up front means a tick that ends early reports
    // nothing left over from an earlier one.
    if (events) *events = {};
    if (!(b.steering_response_flags & kFlagKeepDepth))
        b.steering_response_flags = static_cast<uint16_t>(b.steering_response_flags & ~kFlagsSlideDepth);
}

// The angle is stored unsigned but read as signed, so the sign picks the direction of the step.
void unwind_drift_angle(orvane_driver_steering_block& b, const int16_t* row) {
    const int32_t drift = static_cast<int16_t>(b.steering_drift_angle);
    if (drift == 0) return;
    const int32_t step = row[ORVANE_TURN_DRIFT_STEP] + kDriftBonus;
    b.steering_drift_angle = static_cast<uint16_t>(s16(drift > 0 ? drift - step : drift + step));
}

// The wobble of a kart whose spin delay d is still running.
void spin_wobble(orvane_driver_steering_block& b, uint16_t d) {
    // The delay is cut into bands of eight ticks that swing the kart to and fro: 56 and up adds,
    // 48 to 55 subtracts, 40 to 47 adds, 32 to 39 subtracts, 24 to 31 adds. From 16 to 23 a
    // positive angle is wound down and any other is set to 0; below 16 the angle rests.
    int32_t turn = b.steering_turn_angle;
    if (d >= 56 || (d >= 40 && d < 48) || (d >= 24 && d < 32))
        turn += 1536;
    else if (d >= 32)
        turn -= 1536;
    else if (d >= 16)
        turn = turn > 0 ? turn - 1536 : 0;
    b.steering_turn_angle = s16(turn);
}

// Statuses 5 to 8. True when the call ends here.
bool spin_delay_step(orvane_driver_steering_block& b) {
    b.steering_response_flags = static_cast<uint16_t>(b.steering_response_flags | kFlagSpinning);
    bool just_ended = false;
    if (b.steering_spin_delay != 0) {
        b.steering_spin_delay = static_cast<uint16_t>(b.steering_spin_delay - 1);
        b.steering_audio_cue = 0;
        const int32_t turn = b.steering_turn_angle;
        const int32_t magnitude = turn < 0 ? -turn : turn;
        // The delay is cut short when the kart is already turned by 4864 or more as the count
        // reaches 59, or at any count once speed is 640.0 or less.
        if ((b.steering_spin_delay == 59 && magnitude >= 4864) || b.steering_speed_q16 <= 0x2800000)
            b.steering_spin_delay = 0;
        // Set only when the delay ran out in this very call, so a spin that was already past its
        // delay does not write the end cue again.
        just_ended = b.steering_spin_delay == 0;
    }
    // Brake alone gets the kart out of a spin at once.
    if (!retired(b) && (b.steering_control_word & (kControlBrake | kControlDirections)) == kControlBrake) {
        // The mask tests brake and directions only: holding the accelerator as well does not
        // prevent the escape, while a held direction does. It works during the delay and after it.
        b.steering_spin_delay = 0;
        b.steering_audio_cue = ORVANE_SPIN_ESCAPE_CUE;
        b.steering_response_status = 14;
        b.steering_turn_angle = 0;
        return true;
    }
    if (b.steering_spin_delay != 0) {
        spin_wobble(b, b.steering_spin_delay);
        return true;
    }
    // Returning false lets the spin step proper run in the same tick in which the delay ended.
    if (just_ended) b.steering_audio_cue = ORVANE_SPIN_END_CUE;
    return false;
}

// Statuses 7 and 8 turn by 1152 a tick in opposite directions. Flag 0x02 ends the spin without
// turning.
void surface_spin_step(orvane_driver_steering_block& b, uint16_t entry_flags) {
    const uint8_t status = b.steering_response_status;
    if (entry_flags & kFlagNoSpinTurn) {
        b.steering_response_status = 14;
        return;
    }
    const int32_t before = b.steering_turn_angle;
    b.steering_turn_angle = s16(before + (status == 7 ? -1152 : 1152));
    // Judged on the angle before the step, in a window about one step wide beside 0, so the spin
    // stops only as it passes straight ahead. Status 7 at 500 moves to -652 and, below 384.0, goes
    // to recovery, which winds the rest back.
    const bool settled = status == 7 ? (before >= 0 && before <= 1151) : (before >= -1151 && before <= -1);
    if (b.steering_speed_q16 <= 0x17FFFFF && settled) b.steering_response_status = 14;
}

void hit_spin_step(orvane_driver_steering_block& b, uint16_t entry_flags) {
    const uint8_t status = b.steering_response_status;
    if (entry_flags & kFlagNoSpinTurn) {
        b.steering_response_flags = static_cast<uint16_t>(b.steering_response_flags | kFlagSpinEnded | kFlagSpinning);
        b.steering_response_status = 14;
        return;
    }
    const int32_t before = b.steering_turn_angle;
    b.steering_turn_angle = s16(before + (status == 5 ? -2560 : 2560));
    const int32_t after = b.steering_turn_angle;
    // In a hit spin the drift angle serves as a tick counter: until it reaches 0 the kart keeps
    // turning by 2560 and cannot settle, whatever its speed.
    if (b.steering_drift_angle != 0) {
        b.steering_drift_angle = static_cast<uint16_t>(b.steering_drift_angle - 1);
        return;
    }
    // Status 5 tests the angle before the step and status 6 the angle after it, yet both catch the
    // step that passes 0. In status 6, -1000 becomes 1560 and settles below 768.0, while -3000
    // becomes -440 and turns on.
    const bool settled = status == 5 ? (before >= 0 && before <= 2559) : (after >= 0 && after <= 2559);
    if (b.steering_speed_q16 <= 0x2FFFFFF && settled) {
        b.steering_response_flags = static_cast<uint16_t>(b.steering_response_flags | kFlagSpinEnded | kFlagSpinning);
        b.steering_response_status = 14;
    }
}

// Holds only while both pedals are down; letting go of either returns to normal. It uses row 0 of
// the table, whatever row the block has selected.
void burnout_step(orvane_driver_steering_block& b, int32_t speed_target, const orvane_driver_response_rules& table,
                  orvane_driver_turn_events* events) {
    if (!both_pedals(b.steering_control_word)) {
        b.steering_response_status = 0;
        b.steering_response_q8 = 0;
        return;
    }
    if (b.steering_control_word & kControlDirections)
        b.steering_response_slot = 3;
    else
        b.steering_response_q8 = 0;
    approach_charged_exit(&b, speed_target, table.coefficients[0], 1, 1, events);
    // Must follow the wind-back, which may have set status 0 or 14 and would otherwise end the
    // burnout with the pedals still down.
    b.steering_response_status = 15;
}

void normal_step(orvane_driver_steering_block& b, int32_t speed_target, const int16_t* row,
                 orvane_driver_turn_events* events) {
    // Drops whatever a finished drift left in the drift angle, so the next drift starts from 0.
    b.steering_drift_angle = 0;
    const int64_t speed = b.steering_speed_q16;
    // Below 256.0 a drift cannot start unless steering_drift_enable is set.
    if (!b.steering_drift_enable && speed <= 0xFFFFFF) {
        approach_charged_exit(&b, speed_target, row, 1, 1, events);
        return;
    }
    const int64_t bonus = b.steering_drift_enable ? 0x1200000 : 0;  // 288.0
    // Worked in 64 bits so the difference cannot overflow. With drift enabled, speed 500.0 against
    // a target of 768.0 gives 500 - 768 + 288 = 20, enough to drift.
    const int64_t margin = speed - speed_target + bonus;
    const int32_t response = b.steering_response_q8;
    const bool turning_hard = response >= 768 || response <= -769;
    // The row threshold matters only when negative: it lets a hard turn start a drift somewhat
    // below the target. The drift angles start moving on the next tick.
    if (margin >= 0 || (margin >= static_cast<int64_t>(row[ORVANE_TURN_DRIFT_THRESHOLD]) * 65536 && turning_hard)) {
        b.steering_response_status = 1;
        b.steering_drift_angle = 0;
        return;
    }
    approach_charged_exit(&b, speed_target, row, 1, 1, events);
}

void drift_left(orvane_driver_steering_block& b, const int16_t* row) {
    int32_t turn = b.steering_turn_angle;
    if (turn > 0) {
        // Bits are regraded from the current angle: 4000 sets 0x04, 7000 sets both 0x04 and 0x20.
        // Clearing 0x01 too lets the next entry drop them again.
        uint16_t f = static_cast<uint16_t>(b.steering_response_flags & ~0x25u);
        if (turn >= 3072) f = static_cast<uint16_t>(f | 0x04u);
        if (turn >= 6144) f = static_cast<uint16_t>(f | 0x20u);
        b.steering_response_flags = f;
    }
    // Past the limit the step reverses, so the angle hovers there. With limit 5000 and step 300 it
    // goes 4900, 5200, 4900.
    turn = turn <= row[ORVANE_TURN_TURN_LIMIT] ? turn + row[ORVANE_TURN_TURN_STEP] : turn - row[ORVANE_TURN_TURN_STEP];
    b.steering_turn_angle = s16(turn);

    const int32_t base = b.steering_base_angle;
    int32_t drift = static_cast<int16_t>(b.steering_drift_angle);
    int32_t step;
    // The sign of the base angle tells which way the kart slides. Steering left against a negative
    // base brings the drift angle up faster, by the extra 224, and uses base step B; otherwise the
    // drift deepens and step A applies.
    if (base < 0) {
        drift += row[ORVANE_TURN_DRIFT_STEP] + kDriftBonus;
        step = row[ORVANE_TURN_BASE_STEP_B];
    } else {
        drift -= row[ORVANE_TURN_DRIFT_STEP];
        step = row[ORVANE_TURN_BASE_STEP_A];
    }
    b.steering_drift_angle = static_cast<uint16_t>(s16(drift));
    b.steering_base_angle = s16(clamp_limit(base + step, row[ORVANE_TURN_BASE_LIMIT]));
    // Spin-out just before the angle would wrap. The range is 1536 wide, so a drift step up to
    // that size cannot jump it. base is the value before this tick's step, so a slide that has
    // only now changed side is not tested.
    if (base >= 0 && static_cast<int16_t>(b.steering_drift_angle) < -31232) {
        b.steering_response_status = 8;
        b.steering_response_q8 = 0;
        b.steering_control_word = static_cast<uint16_t>(b.steering_control_word & ~0x40u);
    }
}

// Mirror of drift_left with the signs turned round, except that the depth marks start one unit
// later, at -3073 and -6145.
void drift_right(orvane_driver_steering_block& b, const int16_t* row) {
    int32_t turn = b.steering_turn_angle;
    if (turn < 0) {
        uint16_t f = static_cast<uint16_t>(b.steering_response_flags & ~0x25u);
        if (turn <= -3073) f = static_cast<uint16_t>(f | 0x04u);
        if (turn <= -6145) f = static_cast<uint16_t>(f | 0x20u);
        b.steering_response_flags = f;
    }
    const bool inside = turn >= 0 || -turn <= row[ORVANE_TURN_TURN_LIMIT];
    turn = inside ? turn - row[ORVANE_TURN_TURN_STEP] : turn + row[ORVANE_TURN_TURN_STEP];
    b.steering_turn_angle = s16(turn);

    const int32_t base = b.steering_base_angle;
    int32_t drift = static_cast<int16_t>(b.steering_drift_angle);
    int32_t step;
    if (base < 0) {
        drift += row[ORVANE_TURN_DRIFT_STEP];
        step = row[ORVANE_TURN_BASE_STEP_A];
        b.steering_drift_angle = static_cast<uint16_t>(s16(drift));
        if (static_cast<int16_t>(b.steering_drift_angle) > 31231) {
            b.steering_response_status = 7;
            b.steering_response_q8 = 0;
            b.steering_response_flags = static_cast<uint16_t>(b.steering_response_flags & ~kFlagChargeHeld);
        }
    } else {
        drift -= row[ORVANE_TURN_DRIFT_STEP] + kDriftBonus;
        step = row[ORVANE_TURN_BASE_STEP_B];
        b.steering_drift_angle = static_cast<uint16_t>(s16(drift));
    }
    b.steering_base_angle = s16(clamp_limit(base - step, row[ORVANE_TURN_BASE_LIMIT]));
}

void drifting_step(orvane_driver_steering_block& b, int32_t speed_target, const int16_t* row,
                   orvane_driver_turn_events* events) {
    const uint16_t control = b.steering_control_word;
    const int32_t speed = b.steering_speed_q16;
    // A drift needs 256.0 or more, and on row 0 both pedals too; otherwise it goes to recovery.
    if (!((b.steering_response_row != 0 || both_pedals(control)) && speed > 0xFFFFFF)) {
        b.steering_response_status = 14;
        return;
    }
    // From 448.0 up, the hop button keeps the drift going in place of the accelerator.
    const bool hop_carries = speed >= 0x1C00000 && (control & kControlHop);
    if (!(control & kControlDirections) || (!(control & kControlAccelerate) && !hop_carries)) {
        // Enters a public tick a second time, which is harmless here: status is still 1, and no
        // events or depth marks have been written yet.
        orvane_driver_charged_steering_exit_tick(&b, speed_target, row, 1, 1, events);
        return;
    }
    // Left wins when both directions are held.
    if (control & kControlLeft)
        drift_left(b, row);
    else if (control & kControlRight)
        drift_right(b, row);
}

}  // namespace

void approach_charged_exit(orvane_driver_steering_block* block, int32_t speed_target, const int16_t* row,
                           uint8_t audio_allowed, uint8_t particles_allowed, orvane_driver_turn_events* events) {
    if (!block || !row) return;
    orvane_driver_steering_block& b = *block;
    b.steering_turn_angle = s16(toward_zero(b.steering_turn_angle, row[ORVANE_TURN_TURN_STEP]));

    const int32_t base = b.steering_base_angle;
    const int32_t wind = row[ORVANE_TURN_WIND_BACK_STEP];
    // Landing exactly on 0 still counts as a step, and the end is handled on the next call. With a
    // wind-back of 300, 700 goes to 400, then 100; the third call cannot step without crossing 0
    // and falls through to the end of the slide.
    if (base > 0 && base - wind >= 0) {
        b.steering_base_angle = s16(base - wind);
        return;
    }
    if (base < 0 && base + wind <= 0) {
        b.steering_base_angle = s16(base + wind);
        return;
    }
    // The slide is over: the base angle was 0, or the step would carry it past 0.
    if (!(b.steering_response_flags & kFlagChargeHeld)) {
        b.steering_response_status = 0;
        return;
    }
    const bool off_ground = (b.steering_state_flags & kStateOffGround) != 0;
    // Status and charge flag stay as they are, so the decision is taken again on a later call,
    // once the kart is down.
    if (off_ground) return;
    // With a target of 768.0, 640.0 is just fast enough. Mode 8 loses the charge at any speed.
    const bool fast = static_cast<int64_t>(b.steering_speed_q16) >= static_cast<int64_t>(speed_target) - kChargeMargin;
    if (fast && b.steering_driver_mode != 8) {
        // Events only report; the exit itself is written to the block, so it also happens for
        // callers that pass null.
        if (events) {
            events->charged_audio_cue = audio_allowed && !retired(b) ? 1 : 0;
            events->charged_particles = particles_allowed && b.steering_response_slot != 3 ? 1 : 0;
            events->charged_exit = 1;
        }
        b.steering_response_status = 14;
        b.steering_base_angle = 0;
        b.steering_exit_timer = ORVANE_CHARGED_EXIT_TICKS;
        b.steering_driver_mode = 12;
    } else {
        // Status is untouched here; the next call that finds the slide over sees no charge and
        // sets status 0.
        b.steering_response_flags = static_cast<uint16_t>(b.steering_response_flags & ~kFlagChargeHeld);
    }
}

int orvane_driver_charged_steering_exit_tick(orvane_driver_steering_block* block, int32_t speed_target,
                                             const int16_t* row, uint8_t audio_allowed, uint8_t particles_allowed,
                                             orvane_driver_turn_events* events) {
    if (!block || !row) return 1;
    begin_entry(*block, events);
    // Comes after begin_entry, so events and depth marks are reset even when the status is not 1.
    if (block->steering_response_status != 1) return 0;
    unwind_drift_angle(*block, row);
    approach_charged_exit(block, speed_target, row, audio_allowed, particles_allowed, events);
    return 0;
}

int orvane_driver_collision_response_tick(orvane_driver_steering_block* block) {
    if (!block) return 1;
    orvane_driver_steering_block& b = *block;
    begin_entry(b, nullptr);
    if (b.steering_control_word & kControlAccelerate) {
        // Under power but below 256.0 only the base angle is cleared; status 11 goes on until the
        // kart picks up speed or the accelerator is released.
        if (b.steering_speed_q16 < 0x1000000) {
            b.steering_base_angle = 0;
            return 0;
        }
        const int32_t base = b.steering_base_angle;
        // Taken from the angle before this step: 1500 becomes 476 and waits, then 476 becomes 0
        // and ends the response in that tick.
        const bool still_turned = base >= 1024 || base < -1024;
        b.steering_turn_angle = s16(toward_zero(b.steering_turn_angle, 1024));
        b.steering_base_angle = s16(toward_zero(base, 1024));
        if (still_turned) return 0;
    } else {
        // Without the accelerator the kart coasts until it is below 16.0, then straightens at
        // once.
        if (b.steering_speed_q16 >= 0x100000) return 0;
        b.steering_base_angle = 0;
    }
    b.steering_response_status = 14;
    b.steering_driver_mode = 0;
    return 0;
}

int orvane_driver_source_status14_tick(orvane_driver_steering_block* block, int32_t speed_target,
                                       uint8_t audio_allowed, uint8_t particles_allowed, const int16_t* row,
                                       orvane_driver_turn_events* events) {
    if (!block || !row) return 1;
    orvane_driver_steering_block& b = *block;
    begin_entry(b, events);
    approach_charged_exit(block, speed_target, row, audio_allowed, particles_allowed, events);
    // Read after the wind-back, whose status it may override: a charged exit there leaves base 0,
    // so status becomes 0 at once while mode 12 and its timer stand.
    const int32_t base = b.steering_base_angle;
    if (base == 0) {
        b.steering_response_status = 0;
    } else if (base < -16384 || base > 16383) {
        b.steering_response_status = 11;
        b.steering_driver_mode = 11;
    }
    return 0;
}

int orvane_driver_source_turn_response_tick(orvane_driver_steering_block* block, int32_t speed_target,
                                            const orvane_driver_response_rules* table,
                                            orvane_driver_turn_events* events) {
    if (!block || !table || !events || block->steering_response_row >= 8) return 1;
    orvane_driver_steering_block& b = *block;
    begin_entry(b, events);
    const uint16_t entry_flags = b.steering_response_flags;
    const int16_t* row = table->coefficients[b.steering_response_row];
    uint8_t status = b.steering_response_status;

    if (status >= 5 && status <= 8) {
        // Spins come before the burnout test, so holding both pedals cannot turn a spin into a
        // burnout.
        if (spin_delay_step(b)) return 0;
        if (status >= 7)
            surface_spin_step(b, entry_flags);
        else
            hit_spin_step(b, entry_flags);
        return 0;
    }
    // Comparing with 0xC000 is true only when both top bits, the two pedals, are set. This tick
    // only changes the status; the burnout step runs from the next one.
    if (status < 5 && b.steering_control_word >= kControlPedals && b.steering_speed_q16 <= 0x1000000 &&
        b.steering_driver_mode != 4) {
        b.steering_response_status = 15;
        return 0;
    }
    switch (status) {
        case 15:
            burnout_step(b, speed_target, *table, events);
            break;
        case 0:
            normal_step(b, speed_target, row, events);
            break;
        case 1:
            drifting_step(b, speed_target, row, events);
            break;
        default:
            break;
    }
    return 0;
}

int orvane_driver_source_left_turn_response_tick(orvane_driver_steering_block* block, int32_t speed_target,
                                                 const orvane_driver_response_rules* table) {
    // The tick refuses null events, so a local takes them. Despite the name, the direction still
    // comes from the control word.
    orvane_driver_turn_events discarded;
    return orvane_driver_source_turn_response_tick(block, speed_target, table, &discarded);
}
