// The start of a race handed to the session around the countdown: the clock boundary, the item
// generator's launch steps, the launch revs, twenty countdown ticks of buttons at once; the item
// grants of scripts and tools; and the session's surface trail step.
#include "race2d/driver_input.h"
#include "gp2d/gp_items.h"
#include "gp2d/gp_roster_items.h"
#include "gp2d/gp_session.h"

namespace {

// The latch closes at 4032 or more and opens only below 3520. The gap keeps revs at the top from
// flipping the latch on every tick.
constexpr int16_t kRevTop = 4032;
constexpr int16_t kRevUnlatch = 3520;
constexpr int16_t kRevHigh = 1472;
// Both ends of the boost window are included, and it is tested before the tick's own step. Held
// from 0 at 32 a tick, revs enter the 15th tick at 448 and the 30th at 928, so those ticks set the
// request and the 31st, at 960, does not.
constexpr int16_t kBoostLow = 448;
constexpr int16_t kBoostHigh = 959;
constexpr int16_t kBurnoutEnd = 512;
constexpr uint32_t kLaunchInputs = 20;

// Wraps modulo 65536 instead of saturating, so 32767 + 1 gives -32768. A fall may land below zero,
// as 100 - 256 = -156 does, and the caller clamps it afterwards.
int16_t add16(int32_t a, int32_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a + b)); }

// The countdown still being at full length is the proof that no tick has run. The handoff must
// come before the first tick, with the race clock still off.
bool waiting_at_start(const orvane_gp_race_session& s) {
    const orvane_race_session& r = s.runtime.session;
    return r.phase == ORVANE_RACE_PHASE_COUNTDOWN && r.countdown_remaining == r.countdown_ticks &&
           r.countdown_ticks >= 2 && !s.race_clock.enabled;
}

// The rising rule with the given steps; the falling rule when accelerate is clear.
void rev_step(int16_t& revs, int16_t& latch, bool accelerate, int32_t rise, int32_t latched_fall, int32_t fall) {
    // A latch of 0 lets held revs rise; -1 makes them fall although the button is held. With the
    // countdown's steps, 4032 latches, the next tick gives 3520 and stays latched because the test
    // is strict, and the one after gives 3008 and unlatches.
    if (accelerate) {
        if (latch == 0) {
            revs = add16(revs, rise);
            if (revs >= kRevTop) latch = -1;
        } else {
            revs = add16(revs, -latched_fall);
            if (revs < kRevUnlatch) latch = 0;
        }
    } else if (latch == 0) {
        // Reached only with the latch open. Letting go while latched changes neither the revs nor
        // the latch; holding the button again is what brings them down.
        revs = add16(revs, -fall);
    }
}

}  // namespace

// Returns 1 for a bad argument and 3 once the countdown has started. Mode 1 also restarts the
// scene clock at 0, so a clock restored by orvane_gp_race_session_write_carried has to be written
// after this call to survive it.
int orvane_gp_race_session_handoff_clock_boundary(orvane_gp_race_session* session, uint8_t mode) {
    if (!session || mode > 1) return 1;
    if (!waiting_at_start(*session)) return 3;
    session->clock_boundary_mode = mode;
    if (mode == 1) session->scene_clock = 0;
    return 0;
}

// Draws n item numbers and throws them away, leaving the generator where n real draws would have
// left it; n = 0 leaves it alone.
int orvane_gp_race_session_handoff_launch_rng(orvane_gp_race_session* session, uint32_t n) {
    if (!session) return 1;
    for (uint32_t i = 0; i < n; ++i) orvane_gp_item_random(&session->item_random_state);
    return 0;
}

// Runs one tick for the active player. The countdown builds revs and derives the boost request and
// flag bit 0 from them; racing bleeds them off and then lets the launch table drive them. In other
// phases only the flag word is written back.
void tick_player_launch_revs(orvane_gp_race_session* session, uint16_t control_word) {
    if (!session) return;
    orvane_gp_race_session& s = *session;
    orvane_driver& d = s.driver;
    orvane_gp_racer& racer = gp_session_player_racer(&s);
    const orvane_race_session& race = s.runtime.session;
    int16_t& revs = s.launch_revs;
    int16_t& latch = s.rev_overheat;
    uint16_t flags = d.steering.steering_response_flags;
    const bool accelerate = (control_word & 0x8000u) != 0;
    const int16_t* table = s.launch_table;  // cap, steps 1 to 4

    if (race.phase == ORVANE_RACE_PHASE_COUNTDOWN) {
        // Both request bits are cleared on each countdown tick, so what remains at the end
        // reflects the last tick alone, not a window passed through earlier.
        racer.item_requests = static_cast<uint16_t>(racer.item_requests & ~3u);
        if (revs < kRevHigh) {
            flags = static_cast<uint16_t>(flags & ~1u);
            if (accelerate && revs >= kBoostLow && revs <= kBoostHigh) racer.item_requests |= 1u;
        } else {
            flags |= 1u;
        }
        rev_step(revs, latch, accelerate, 32, 512, 256);
        if (revs > kRevTop) revs = kRevTop;
        if (revs < 0) revs = 0;
    } else if (race.phase == ORVANE_RACE_PHASE_RACING) {
        // Bit 0, set by high revs in the countdown, carries over into the race. Revs then drop by
        // 16 a tick while accelerating or 64 otherwise. At exactly 512 they still drop, and bits 0
        // and 5 go out together on a tick that starts below 512.
        if (flags & 1u) {
            if (revs >= kBurnoutEnd) {
                revs = add16(revs, accelerate ? -16 : -64);
                flags |= 0x20u;
            } else {
                flags = static_cast<uint16_t>(flags & ~0x21u);
            }
        }
        const uint8_t source = d.steering.steering_source_mode;
        const int16_t cap = table[0];
        // The table acts on one tick in eight, starting at 6, then 14, 22 and so on. A cap below 1
        // switches this part off, and source modes 1 to 6 leave the revs alone.
        if (cap >= 1 && race.elapsed_ticks >= 6 && (race.elapsed_ticks + 2) % 8 == 0 && !(source >= 1 && source <= 6)) {
            const uint8_t status = d.steering.steering_response_status;
            if (source == 7) {
                // Same rule as the countdown with steps eight times as large (32, 512 and 256
                // become 256, 4096 and 2048), in keeping with running on one tick in eight.
                rev_step(revs, latch, accelerate, 256, 4096, 2048);
                if (revs > kRevTop) revs = kRevTop;
            } else if (status == 13 || source == 8 || (status >= 5 && status <= 7 && d.steering.steering_spin_delay == 0)) {
                // This branch does not apply the cap from the table; only the clamp at zero below
                // follows it.
                revs = add16(revs, 8 * table[3]);
            } else {
                // Step 2 is the default, and the choice below needs bit 0x8000 set with 0x4000
                // clear and flattened_64 at 0. Under selector 10, step 4 applies only within 512
                // of the cap and with flag bit 2 set; from 10 up, step 3 takes over at a quarter
                // of the cap.
                int16_t step = table[2];
                if ((control_word & 0xC000u) == 0x8000u && d.flattened_64 == 0) {
                    if (d.steering.steering_response_selector_index < 10)
                        step = ((flags & 4u) && revs >= cap - 512) ? table[4] : table[1];
                    else
                        step = revs >= cap / 4 ? table[3] : table[1];
                }
                // The sum stays in 32 bits until it has been compared with the cap, so a large
                // step cannot wrap to a negative value and slip under it.
                const int32_t next = static_cast<int32_t>(revs) + step;
                revs = static_cast<int16_t>(next < cap ? next : cap);
            }
            if (revs < 0) revs = 0;
        }
    }
    // The steering and forward blocks each hold a copy of the flags; writing both here keeps them
    // equal in all phases.
    d.steering.steering_response_flags = flags;
    d.forward.forward_flags = flags;
}

// Takes exactly 20 button words and plays them as countdown ticks without moving the countdown
// itself. Revs, latch and the done mark must all be untouched, so a second handoff is refused with
// 3.
int orvane_gp_race_session_handoff_launch_inputs(orvane_gp_race_session* session, const uint16_t* buttons,
                                                 uint32_t count) {
    if (!session || !buttons || count != kLaunchInputs) return 1;
    orvane_gp_race_session& s = *session;
    const orvane_race_session& race = s.runtime.session;
    if (race.phase != ORVANE_RACE_PHASE_COUNTDOWN || race.countdown_remaining != race.countdown_ticks ||
        race.elapsed_ticks != 0 || s.race_clock.enabled || s.launch_inputs_done || s.launch_revs != 0 ||
        s.rev_overheat != 0)
        return 3;
    for (uint32_t i = 0; i < count; ++i) {
        // Only the low byte of a button word counts. Revs are stepped before the trails, which
        // read the same driver record.
        tick_player_launch_revs(&s, orvane_driver_control_word_from_semantic_buttons(static_cast<uint8_t>(buttons[i])));
        if (!tick_surface_trails(&s)) return 3;
    }
    s.launch_inputs_done = 1;
    return 0;
}

// Every refusal returns 1: a code without the script grant property, a full or spinning slot, held
// items, or a finished racer or race. The display is told of a change from 0 to the code, which
// holds because the slot was just checked to be empty.
int orvane_gp_race_session_grant_player_item(orvane_gp_race_session* session, uint16_t code) {
    if (!session || !orvane_item_has(code, ORVANE_ITEM_SCRIPT_GRANT)) return 1;
    orvane_gp_racer& r = gp_session_player_racer(session);
    if (r.item_slot.item != 0 || r.item_slot.spinning || r.held_count_word != 0 || r.held_shell_count != 0 ||
        (r.flags & ORVANE_GP_RACER_FINISHED) || session->runtime.session.phase == ORVANE_RACE_PHASE_FINISHED)
        return 1;
    r.item_slot.item = code;
    orvane_gp_item_hud_transition(&session->roster.item_hud, 0, code);
    return 0;
}

int orvane_gp_race_session_begin_player_item_box(orvane_gp_race_session* session, uint16_t start_offset) {
    if (!session) return 1;
    return orvane_gp_race_roster_begin_item_box(&session->roster, session->active_local, ORVANE_GP_ITEM_BOX_TAG,
                                                start_offset) == ORVANE_GP_ROSTER_OK
               ? 0
               : 4;
}

int orvane_gp_race_session_tick_player_item(orvane_gp_race_session* session, uint8_t hold, uint16_t code) {
    if (!session) return 1;
    return orvane_gp_race_roster_tick_item(&session->roster, session->active_local, hold, code) == ORVANE_GP_ROSTER_OK
               ? 0
               : 4;
}

// Returns 1 for success and 0 for failure, the reverse of the handoff calls. A session without
// trail rules counts as success with nothing done.
int tick_surface_trails(orvane_gp_race_session* session) {
    if (!session) return 0;
    orvane_gp_race_session& s = *session;
    if (!s.surface_trail_rules) return 1;
    const orvane_driver_tables& t = s.driver_tables;
    orvane_trail_finish_camera finish{s.finish_camera.x, s.finish_camera.y, s.finish_camera.yaw,
                                      s.finish_camera.active};
    const uint8_t horizon =
        s.sky_motion.sky_initialized ? static_cast<uint8_t>(s.sky_motion.sky_road_line - 74) : 0;
    orvane_surface_trail_input input{};
    if (!orvane_surface_trail_driver_inputs(&s.driver, orvane_character_camera_yaw(&s.character_camera), &finish,
                                            s.scene_clock, horizon, t.sine, t.sine_count, &input))
        return 0;
    return orvane_surface_trail_tick(&s.surface_trail, s.surface_trail_rules, &input, t.sine, t.sine_count) < 0 ? 0
                                                                                                                : 1;
}
