// The step from racing to finished, the tick used while the player's kart is fished out of deep
// water, and the adoption of a hit the roster applied to the active player's racer.
#include <algorithm>

#include "race2d/driver_hits.h"
#include "race2d/driver_reports.h"
#include "gp2d/gp_battle.h"
#include "gp2d/gp_progress.h"
#include "gp2d/gp_session.h"

namespace {

// Carries a race over its end and keeps the driver record and the active player's racer record
// agreeing while something other than driving decides the kart's state. advance_gp_finish picks
// the battle, split-screen or single-player path. In the first two, bit 0 of flags runs the active
// player's part and bit 1 the shared roster part. The low nibble of roster.finish_state is the
// step counter those paths share. The water tick and the hit adoption move data between the two
// records, so their copies must stay in step with sync_player.
constexpr uint8_t kFinishing = 0x83;
// The pair clears bits 2, 3, 4, 5 and 13, then sets all of them but bit 3. Flags of 0x0008
// therefore become 0x2034, and bits outside the mask survive.
constexpr uint32_t kRetireClear = 0x203C;
constexpr uint32_t kRetireSet = 0x2034;

bool finished(const orvane_gp_racer& r) { return (r.flags & ORVANE_GP_RACER_FINISHED) != 0; }

// The player's racer takes the finish: the driver retires and both carry the finished flags.
void take_player_finish(orvane_gp_race_session& s) {
    orvane_driver& d = s.driver;
    orvane_gp_racer& r = gp_session_player_racer(&s);
    // The driver retires just once; a driver already marked as initialized for the finish skips
    // this.
    if (!d.finished_initialized) orvane_driver_pilot_retire_selected(&d);
    const uint32_t flags = (r.flags & ~kRetireClear) | kRetireSet;
    // The same word goes to both records, because sync_player can copy the driver's flags over the
    // racer's and would otherwise undo the finish.
    d.steering.steering_state_flags = flags;
    r.flags = flags;
    r.lap_events = static_cast<uint8_t>(r.lap_events | 0x40u);
}

// Bit 1 runs the roster transition before the driver is stopped and the banner after it. Statuses
// 0 and 4 count as success for both ticks; another value makes the function return false.
bool battle_finish(orvane_gp_race_session& s, uint8_t flags) {
    orvane_gp_race_roster& roster = s.roster;
    if (flags & 2) {
        const int status = orvane_battle_race_roster_tick_finish_transition(&roster);
        if (status != 0 && status != 4) return false;
    }
    // Tests bits 2 and 3, so a low nibble of 0 to 3 means the battle goes on. A battle session
    // starts at 3 and passes through here until the transition raises it.
    if ((roster.finish_state & 0x0Cu) == 0) return true;
    if (flags & 1) {
        orvane_driver& d = s.driver;
        roster.battle_state = 4;
        d.item_kind = 4;
        s.runtime.session.phase = ORVANE_RACE_PHASE_FINISHED;
        s.race_clock.enabled = 0;
        // Here the racer's flags overwrite the driver's, the reverse of take_player_finish, which
        // computes one word for both.
        d.steering.steering_state_flags = gp_session_player_racer(&s).flags;
        d.kart.speed_q16 = 0;
    }
    if (flags & 2) {
        const int status =
            orvane_battle_race_roster_tick_finish_banner(&roster, s.driver_tables.sine, s.driver_tables.sine_count);
        return status == 0 || status == 4;
    }
    return true;
}

// Bit 0 retires the active player, bit 1 moves the shared state. The state goes one step per call
// with bit 1: 0x83, then 0x84, then 0x85, with the high nibble kept.
bool split_finish(orvane_gp_race_session& s, uint8_t flags) {
    orvane_gp_race_roster& roster = s.roster;
    if ((flags & 1) && s.runtime.session.phase == ORVANE_RACE_PHASE_FINISHED) {
        if (!finished(gp_session_player_racer(&s))) take_player_finish(s);
        // The total is stored only for a player who recorded the full lap count and carries no
        // finish mark, so somebody cut off by the others gets no time.
        if (!s.finish_marks[s.active_local] && s.race_clock.laps_recorded == s.race_clock.lap_count)
            s.finish_times[s.active_local] = s.race_clock.total;
    }
    if (!(flags & 2)) return true;
    const uint8_t nibble = roster.finish_state & 0x0Fu;
    if (nibble == 4) {
        roster.finish_state = static_cast<uint8_t>((roster.finish_state & 0xF0u) | 5u);
        return true;
    }
    if (nibble == 3) {
        roster.finish_state = static_cast<uint8_t>((roster.finish_state & 0xF0u) | 4u);
        roster.finish_countdown = 0;
        // The rank slot counts in twos, so a slot of 6 is stored as rank 3.
        roster.player_final_rank = static_cast<uint8_t>(roster.racers[0].rank_slot >> 1);
        return true;
    }
    if (nibble != 0) return true;
    // Bounded by the marks too: g++ -O3 otherwise warns of a store past them (a split screen has
    // at most ORVANE_GP_LOCAL_PLAYERS players).
    const uint32_t count = std::min<uint32_t>(s.local_count, ORVANE_GP_LOCAL_PLAYERS);
    uint32_t done = 0;
    for (uint32_t p = 0; p < count; ++p)
        if (finished(roster.racers[p])) ++done;
    // The race closes when all but one have finished: with two players, one finisher is enough.
    // The subtraction cannot wrap, since the caller comes here only with two or more local
    // players.
    if (done < count - 1) return true;
    // Whoever is still driving is marked before the state changes, which keeps the time store
    // above from recording them.
    for (uint32_t p = 0; p < count; ++p)
        if (!finished(roster.racers[p])) s.finish_marks[p] = 1;
    roster.finish_state = kFinishing;
    return true;
}

// Does nothing until the session phase is finished. Nibble 0 starts the finish and falls through
// to the first transition tick in the same call; 3 and 4 keep ticking, 5 reports success, and
// other values report failure.
bool single_finish(orvane_gp_race_session& s) {
    orvane_gp_race_roster& roster = s.roster;
    if (s.runtime.session.phase != ORVANE_RACE_PHASE_FINISHED) return true;
    const uint8_t nibble = roster.finish_state & 0x0Fu;
    if (nibble == 0) {
        take_player_finish(s);
        // Only bit 4 of the old mode survives; the rest is replaced by the grand prix mode.
        roster.mode = static_cast<uint16_t>((roster.mode & 0x10u) | ORVANE_GP_MODE_PALLO_GP);
        roster.finish_state = kFinishing;
    } else if (nibble != 3 && nibble != 4) {
        return nibble == 5;
    }
    return orvane_gp_race_roster_tick_finish_transition(&roster) == 0;
}

// The driver takes the racer's hit motion.
void adopt_hit_motion(orvane_driver& d, const orvane_gp_racer& r) {
    d.contact_word = r.contact_word;
    d.steering.steering_state_flags = r.flags;
    d.kart.motion_component_x = r.motion_component_x;
    d.kart.motion_component_y = r.motion_component_y;
    d.position.pose_component_x = r.motion_component_x;
    d.position.pose_component_y = r.motion_component_y;
    // One racer word feeds the steering, forward and motion copies, so the three agree after the
    // hit.
    d.steering.steering_response_flags = r.steering_response_flags;
    d.forward.forward_flags = r.steering_response_flags;
    d.motion.motion_forward_flags = r.steering_response_flags;
}

}  // namespace

// Returns 1 to carry on and 0 on failure; session must not be null. Battle is tested before the
// player count, so a battle with two local players still takes the battle path.
int advance_gp_finish(orvane_gp_race_session* session, uint8_t flags) {
    orvane_gp_race_session& s = *session;
    const uint32_t phase = s.runtime.session.phase;
    if ((s.roster.mode & ORVANE_GP_MODE_CLASS_MASK) == ORVANE_GP_MODE_BATTLE) {
        if (phase != ORVANE_RACE_PHASE_RACING && phase != ORVANE_RACE_PHASE_FINISHED) return 1;
        return battle_finish(s, flags) ? 1 : 0;
    }
    if (s.local_count >= 2) return split_finish(s, flags) ? 1 : 0;
    return single_finish(s) ? 1 : 0;
}

// Returns 0 when the tick completes, 3 when the phase is not racing or the recovery or motion
// commit fails, and 4 when an item, contact or rival step fails. out_phase is written before any
// of these returns.
int tick_player_water_recovery(orvane_gp_race_session* session, uint32_t* out_phase) {
    orvane_gp_race_session& s = *session;
    orvane_driver& d = s.driver;
    const uint32_t phase = orvane_race_session_begin_tick(&s.runtime.session);
    *out_phase = phase;
    if (phase != ORVANE_RACE_PHASE_RACING) return 3;
    if (!tick_player_protection(&s, 0)) return 4;
    // Read before the recovery moves the kart, since the motion sample needs both ends of the
    // move.
    const int32_t before_x = d.position.position_x_q16;
    const int32_t before_y = d.position.position_y_q16;
    if (!orvane_driver_water_recovery_tick(&s.water_recovery, &d, &s.driver_tables)) return 3;
    // The kart is carried, not driven: the move makes no route progress.
    orvane_race_progress_sample sample{};
    sample.sample_from_x = before_x;
    sample.sample_from_y = before_y;
    sample.sample_to_x = d.position.position_x_q16;
    sample.sample_to_y = d.position.position_y_q16;
    sample.sample_height = d.position.position_z_q16;
    sample.sample_hop_mode = d.motion.hop_mode;
    if (!orvane_race_session_commit_motion(&s.runtime.session, &sample)) return 3;
    s.screen_anchor[1] = 0;
    // Must follow the commit: it compares the racer's lap with the race session's and copies the
    // new position for the item steps below.
    sync_player(&s);
    const bool single = s.local_count < 2;
    if (!request_contact_art_for(&s, s.active_local) || !tick_player_roulette(&s, 0) ||
        !tick_race_items(&s, 0, single ? 3 : 1))
        return 4;
    // Opponents, their contacts and the item boxes are ticked here only with fewer than two local
    // players. The chain stops at the first step that fails.
    if (single && (!tick_opponent_roulette(&s) || !tick_item_contacts_and_responses(&s) ||
                   !tick_item_boxes(&s, 0, 0, 0) || tick_rivals(&s) != 0))
        return 4;
    // Brings over bits 2 and 3 that the steps above may have set on the racer. They are only
    // added; a bit already set on the driver stays.
    d.steering.steering_state_flags |= gp_session_player_racer(&s).flags & 0x0Cu;
    return 0;
}

// Returns 1 on success and 0 on failure. Kind 2 takes over only words and flags, kind 4 runs the
// driver's collision response, and other kinds take the racer's hit motion and spin.
int adopt_local_hit(orvane_gp_race_session* session, uint8_t kind) {
    orvane_gp_race_session& s = *session;
    orvane_driver& d = s.driver;
    const orvane_gp_racer& r = gp_session_player_racer(&s);
    d.contact_active = 1;
    d.contact_push = 1;
    d.contact_timer_38 = r.contact_timer_38;
    const uint8_t racer_flags = static_cast<uint8_t>(r.flags);
    if (kind == 2) {
        d.contact_word = r.contact_word;
        d.steering.steering_state_flags = r.flags;
        d.steering.steering_response_flags = r.steering_response_flags;
        d.forward.forward_flags = r.steering_response_flags;
        d.motion.motion_forward_flags = r.steering_response_flags;
        return 1;
    }
    if (kind == 4) {
        d.contact_word = r.contact_word;
        if (orvane_driver_pilot_apply_normal_collision_source_angle(
                &d, r.motion_component_x, r.motion_component_y, d.steering.steering_offset, r.flags,
                d.steering.steering_angle, d.steering.steering_base_angle, 160, d.kart.speed_q16,
                d.steering.steering_driver_mode, d.steering.steering_response_status) != 0)
            return 0;
        // Written after the pilot call has accepted the collision and before the response table is
        // applied to the driver.
        d.kart.motion_component_x = r.motion_component_x;
        d.kart.motion_component_y = r.motion_component_y;
        d.position.pose_component_x = r.motion_component_x;
        d.position.pose_component_y = r.motion_component_y;
        if (apply_normal_collision_response_table(&d, &s.driver_tables) != 0) return 0;
        s.kart_contact_response[0] = 1;
        s.dropped_coins.coins_shown = static_cast<uint8_t>(r.coins);
        return orvane_gp_driving_quality_record_event(&s.driving_quality, 26, s.roster.mode, racer_flags) == 0;
    }
    adopt_hit_motion(d, r);
    d.strong_spin_rate = static_cast<uint16_t>(r.strong_spin_rate);
    d.recovery_flags_74 = r.recovery_flags_74;
    s.kart_contact_response[0] = 0;
    s.kart_contact_response[1] = 0;
    // A finished racer or contact word 7 queues no sound. Otherwise a full event queue fails the
    // whole adoption, because push_race_event then returns 0.
    if (!finished(r) && r.contact_word != 7 && !push_race_event(&s, 162, 256, 0, 5)) return 0;
    // Of the kinds that reach this point, only kind 1 is recorded for driving quality and updates
    // the coins shown.
    if (kind == 1) {
        if (orvane_gp_driving_quality_record_event(&s.driving_quality, 26, s.roster.mode, racer_flags) != 0)
            return 0;
        s.dropped_coins.coins_shown = static_cast<uint8_t>(r.coins);
    }
    return 1;
}
