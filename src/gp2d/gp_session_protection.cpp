// The active player lives twice, as the driver record and as its racer in the roster, where the
// item code keeps the star, lightning and Fantel timers. These steps keep the two in step around
// the kart contact and item code: the protection timers, the racers' sprite contact requests and
// the turn a kart contact gives the player's driver.
#include "gp2d/gp_contact_animation.h"
#include "gp2d/gp_fantel.h"
#include "gp2d/gp_roster_items.h"
#include "gp2d/gp_session.h"
#include "race_view/character_pose.h"

namespace {

// Carries the affine state back from racer to driver after a roster step, the opposite way to
// gp_session_affine_to_racer.
void copy_affine(const orvane_gp_racer& from, orvane_driver_affine_block& to) {
    to.affine_x = static_cast<uint16_t>(from.affine_x);
    to.affine_y = static_cast<uint16_t>(from.affine_y);
    to.affine_mode = from.affine_mode;
    to.affine_row = from.affine_row;
    to.affine_remaining = from.affine_remaining;
    to.affine_pending = from.affine_pending;
}

// Toward 0 by 1024, or to 0 from within 1024.
int16_t ease_to_zero(int16_t v) {
    // The comparison is strict, so 1024 itself goes to 0; 1500 gives 476 and -3000 gives -1976.
    // The value never crosses zero.
    if (v > 1024) return static_cast<int16_t>(v - 1024);
    if (v < -1024) return static_cast<int16_t>(v + 1024);
    return 0;
}

}  // namespace

// Lets the roster run the timers on the racer and then copies the results to the driver. The racer
// is the authority for them, so a timer changed only in the driver is overwritten here. Returns 0
// when a roster step or the event push fails, leaving later copies undone.
int tick_player_protection(orvane_gp_race_session* session, uint8_t fantel_press) {
    if (!session) return 0;
    orvane_gp_race_session& s = *session;
    orvane_driver& d = s.driver;
    const uint8_t index = s.active_local;
    orvane_gp_racer& r = s.roster.racers[index & 7];
    const uint8_t hop = d.motion.hop_mode;
    // Hop modes 2 to 5 cut a running star to its last 4 ticks. Testing for 5 or more keeps a star
    // that is already ending from being set back to 4 each tick. Of the response flags only 0x4000
    // survives.
    if (hop >= 2 && hop <= 5 && r.star_timer >= 5) {
        r.star_timer = 4;
        d.steering.steering_response_flags &= 0x4000u;
    }
    // The lightning step works on the racer's affine state, so the driver's is pushed in first and
    // the result is pulled out afterwards.
    gp_session_affine_to_racer(d.affine, r);
    // Sampled before the step because the event belongs to the tick that starts with the timer at
    // 1; afterwards that moment can no longer be told from an idle timer. A finished racer gets no
    // event.
    const uint16_t lightning_before = r.lightning_timer;
    if (orvane_gp_race_roster_tick_lightning_timer(&s.roster, index) != ORVANE_GP_ROSTER_OK) return 0;
    if (lightning_before == 1 && (r.flags & ORVANE_GP_RACER_FINISHED) == 0 && !push_race_event(&s, 133, 256, 0, 6))
        return 0;
    d.lightning_timer = static_cast<int16_t>(r.lightning_timer);
    copy_affine(r, d.affine);
    const uint16_t star_before = r.star_timer;
    if (orvane_gp_race_roster_tick_protection(&s.roster, index) != ORVANE_GP_ROSTER_OK) return 0;
    if (orvane_gp_race_roster_tick_fantel_timers(&s.roster, index, fantel_press) != ORVANE_GP_ROSTER_OK) return 0;
    d.shrink_timer = r.haunt_timer;
    d.contact_guard_66 = r.protection_timer;
    d.invulnerability_timer = r.star_timer;
    // Taken only on the tick where the star runs out, not while it stays at 0. Both flag copies
    // are reduced to 0x4000 and the driver mode falls back to the current hop mode.
    if (star_before != 0 && r.star_timer == 0) {
        d.steering.steering_response_flags &= 0x4000u;
        d.forward.forward_flags &= 0x4000u;
        d.steering.steering_driver_mode = d.motion.hop_mode;
    }
    return 1;
}

// Reads the active player from the driver record and the others from their racers, since the
// driver holds the player's newer values. The contact art comes from the racer in both cases. The
// session must not be null.
uint8_t gp_session_view_pose(const orvane_gp_race_session* session, uint8_t k, uint16_t yaw) {
    const orvane_gp_race_session& s = *session;
    const orvane_driver& d = s.driver;
    const orvane_gp_racer& r = s.roster.racers[k];
    const bool player = k == s.active_local;
    orvane_character_view_input in{};
    in.view_yaw = yaw;
    in.heading = player ? static_cast<uint16_t>(d.steering.steering_heading) : r.steering_heading;
    in.turn = player ? d.steering.steering_response_q8 : static_cast<int16_t>(r.response_aux);
    in.slide = player ? d.kart.speed_q16 : r.speed_q16;
    // Both lean words are the active player's whichever racer is asked about; lean_switch is 1
    // only for that player.
    in.lean_word_1 = static_cast<uint16_t>(d.steering.steering_turn_angle);
    in.lean_word_2 = s.character_camera.camera_adjustment;
    in.status = player ? d.steering.steering_state_flags : r.flags;
    in.lean_switch = player ? 1 : 0;
    in.art_state[0] = r.contact_art_state;
    in.art_state[1] = r.contact_art_timer;
    in.scripted_frame = r.contact_art_frame;
    in.scripted_mirror = r.contact_art_side;
    return static_cast<uint8_t>(orvane_character_view_pose(&in, s.character_view) & 0x7F);
}

// Works out the poses of the whole field for one camera yaw, then lets the roster resolve the
// racer's contacts against them. Returns 1 on success, including the countdown, where nothing is
// requested.
int request_contact_art_for(orvane_gp_race_session* session, uint8_t racer) {
    if (!session) return 0;
    orvane_gp_race_session& s = *session;
    if (s.runtime.session.phase == ORVANE_RACE_PHASE_COUNTDOWN) return 1;
    const uint16_t yaw = gp_session_camera_yaw(&s);
    const uint32_t count = orvane_gp_roster_count(&s.roster);
    uint8_t poses[ORVANE_GP_RACERS] = {};
    for (uint32_t k = 0; k < count; ++k) poses[k] = gp_session_view_pose(&s, static_cast<uint8_t>(k), yaw);
    return orvane_gp_race_roster_resolve_view_contacts(&s.roster, racer,
                                                       static_cast<uint16_t>(s.setup.setup.point_count), poses) == 0
               ? 1
               : 0;
}

// Adapter with the signature the roster tick calls back through. It turns the result round, to 0
// for success, and rejects a roster that is not the session's own, as the poses would come from
// different racers.
int request_cpu_contact_art(void* session, orvane_gp_race_roster* roster, uint8_t racer) {
    auto* s = static_cast<orvane_gp_race_session*>(session);
    if (!s || roster != &s->roster) return 1;
    return request_contact_art_for(s, racer) ? 0 : 1;
}

// Eases the turn a little each tick until the driver is slow or the response table gives no
// further value. Either way out sets kart_contact_response[1] to 0 and [2] to 1. Returns 0 only
// for a null session or a failed table lookup.
int advance_player_kart_contact_response(orvane_gp_race_session* session, int32_t acceleration_q16) {
    if (!session) return 0;
    orvane_gp_race_session& s = *session;
    orvane_driver& d = s.driver;
    orvane_driver_steering_block& st = d.steering;
    // The mask clears bits 0, 2, 3 and 5; bit 0 is already clear here.
    if ((st.steering_response_flags & 1u) == 0) st.steering_response_flags &= 0xFFD2u;
    // Below 256 in Q16 the turn ends at once. The unsigned compare makes a negative speed look
    // huge, so reversing does not count as slow.
    if (static_cast<uint32_t>(d.kart.speed_q16) <= 0xFFFFFFu) {
        d.kart.acceleration_q16 = acceleration_q16;
        st.steering_base_angle = 0;
        d.normal_collision.base_angle = 0;
        d.normal_base_angle = 0;
        st.steering_response_status = 14;
        d.normal_collision.mode = 0;
        d.normal_collision.status = 14;
        s.kart_contact_response[1] = 0;
        s.kart_contact_response[2] = 1;
        return 1;
    }
    st.steering_turn_angle = ease_to_zero(st.steering_turn_angle);
    // The base angle is kept in three places; one eased value is written to all of them so that
    // they cannot drift apart.
    const int16_t base = ease_to_zero(st.steering_base_angle);
    st.steering_base_angle = base;
    d.normal_collision.base_angle = base;
    d.normal_base_angle = base;
    orvane_normal_response response{};
    if (orvane_source_normal_response_produce(ORVANE_NORMAL_RESPONSE_KIND, static_cast<uint16_t>(base),
                                              s.driver_tables.normal_response, &response) != 0)
        return 0;
    d.normal_response_status = response.kind;
    // A value means the response goes on and sets the acceleration. Without one, its kind becomes
    // the new status and the turn is closed as in the slow case, but with the acceleration left as
    // it was.
    if (response.has_value) {
        d.kart.acceleration_q16 = response.value;
        return 1;
    }
    st.steering_response_status = response.kind;
    d.normal_collision.status = response.kind;
    d.normal_collision.mode = 0;
    s.kart_contact_response[1] = 0;
    s.kart_contact_response[2] = 1;
    return 1;
}
