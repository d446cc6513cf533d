// The race snapshot: a zeroed record filled from the session in the listed order, then one entry
// for each racer other than the active player's, each whole before its pan.
#include "gp2d/gp_session_snapshot.h"

#include <cstring>

#include "race_view/character_pose.h"
#include "gp2d/gp_clock.h"
#include "gp2d/gp_items.h"
#include "race2d/vector_effects.h"

namespace {

// Turns one live race session into a flat record for drawing, HUD and sound, without changing the
// session. The active player's values come from two places that must belong to the same player:
// the session's driver and the roster entry at active_local. The shared fill runs first, then the
// direct assignments, then fill_racer and racer_pan for the other racers. The player and the
// others share palette_bank and the scene clock, so their flashing stays in step.
constexpr uint32_t kPanEntries = 33 * 33;
// The sky's sunset program and the stage from which its night layer shows.
constexpr uint8_t kSunsetController = 4;
constexpr uint8_t kNightStage = 5;

// A running star wins over lightning, and lightning wins over the stored bank. The star cycles
// banks 1 to 4, four ticks each: clock 12 gives 3 + 1 = 4, and clock 16 is back at 1.
uint8_t palette_bank(uint8_t bank, uint16_t star_timer, uint16_t lightning_timer, uint32_t clock) {
    if (star_timer) return static_cast<uint8_t>(((clock >> 2) & 3) + 1);
    // Bit 2 of the clock makes this blink: bank 1 for four ticks, then the stored bank for four.
    // The timer is read as signed, so values from 0x8000 up count as negative and do not flash.
    if (!(clock & 4) && static_cast<int16_t>(lightning_timer) >= 296) return 1;
    // Stored banks 1 to 4 come out as 0; only 5 and above pass through.
    return bank >= 5 ? bank : 0;
}

// Three separate grounds, any one of which is enough. Hop mode 8 still shows the racer at a
// countdown of 61 and hides it from 60 down. The fall frame must be exactly 15, and hop modes 3
// and 4 hide it only at a height of exactly zero.
bool hidden(const orvane_gp_racer& r) {
    return (r.hop_mode == 8 && r.respawn_countdown < 61) || r.fall_frames_76 == 15 ||
           ((r.hop_mode == 3 || r.hop_mode == 4) && r.position_z_q16 == 0);
}

// A side's level: its speed step toward the other kart, signed by whether it faces it.
bool side_level(int32_t speed_q16, uint16_t heading, uint16_t angle, bool tie_negative, int32_t* level) {
    // The division truncates toward zero, so speeds smaller than one step in either direction give
    // level 0. 0x1800000 gives 3.
    int32_t v = speed_q16 / 0x800000;
    // Only the top is capped. A reverse speed of 17 steps or more keeps its size and makes the
    // range test at the end return false.
    if (v > 16) v = 16;
    // The 16-bit subtraction wraps, and the next line folds the result to 0 to 0x8000. Heading
    // 0xF000 and angle 0x1000 give 0x2000, and swapping them gives 0xE000, which folds to 0x2000
    // as well.
    const uint16_t rel = static_cast<uint16_t>(angle - heading);
    const uint32_t m = rel <= 0x8000 ? rel : 0x10000u - rel;
    *level = m <= 0x4000 ? v : -v;
    // Exactly opposite has no natural side, so the flag picks the sign. Without it the level stays
    // v, although other angles beyond a quarter turn give -v.
    if (m == 0x8000) *level = tie_negative ? -v : v;
    // The caller turns both levels into a table index, so a level outside -16 to 16 must not get
    // through.
    return *level >= -16 && *level <= 16;
}

// 0 with the pan written, 2 for an unusable pan table or angle.
int racer_pan(const orvane_gp_race_session& s, const orvane_gp_racer& r, int16_t* pan) {
    const orvane_driver_tables& t = s.driver_tables;
    *pan = 0;
    // No table with a zero count means panning is simply not provided: the pan stays 0 and the
    // call succeeds. A missing table with a count, or a wrong count, is an error.
    if (!t.pan_table && t.pan_table_count == 0) return 0;
    // The table has 33 rows for the player's level and 33 columns for the racer's, each covering
    // -16 to 16. Player level 2 and racer level -3 read entry 18 * 33 + 13 = 607.
    if (!t.pan_table || t.pan_table_count != kPanEntries) return 2;
    const orvane_driver& d = s.driver;
    uint16_t a = 0;
    // Positions far apart differ by more than 32 bits hold.
    const int64_t dx = int64_t{d.position.position_x_q16} - r.position_x_q16;
    const int64_t dy = int64_t{d.position.position_y_q16} - r.position_y_q16;
    // The 64-bit differences are divided before they are narrowed. The largest possible
    // difference, just under 2^32, becomes 4095, so the casts lose nothing.
    if (orvane_driver_vector_effect_source_angle(static_cast<int32_t>(dx / 0x100000), static_cast<int32_t>(dy / 0x100000),
                                                 &a) != 0)
        return 2;
    int32_t racer_level = 0, player_level = 0;
    // Outside the racing phase, or with steering state bit 0x20 set, the player's speed counts as
    // 0. That selects the middle row of the table, and the racer's own level still varies the pan.
    const bool moving = s.runtime.session.phase == ORVANE_RACE_PHASE_RACING && !(d.steering.steering_state_flags & 0x20u);
    // Both karts are measured against the same angle, each relative to its own heading.
    if (!side_level(r.speed_q16, r.heading, a, s.pan_tie, &racer_level) ||
        !side_level(moving ? d.kart.speed_q16 : 0, static_cast<uint16_t>(d.kart.heading), a, s.pan_tie, &player_level))
        return 2;
    *pan = t.pan_table[(player_level + 16) * 33 + (racer_level + 16)];
    return 0;
}

// Fills everything in the entry except pan, which keeps the zero from the cleared record until
// racer_pan runs. Several values are stored twice and must come from the same source field.
void fill_racer(const orvane_gp_race_session& s, uint32_t k, orvane_gp_snapshot_racer& e) {
    const orvane_gp_racer& r = s.roster.racers[k];
    e.position_x_q16 = r.position_x_q16;
    e.position_y_q16 = r.position_y_q16;
    e.position_z_q16 = r.position_z_q16;
    e.heading = r.heading;
    e.steering_heading = r.steering_heading;
    e.flags = r.flags;
    e.response_aux = r.response_aux;
    e.contact_art_state = r.contact_art_state;
    e.contact_art_timer = r.contact_art_timer;
    e.contact_art_frame = r.contact_art_frame;
    e.contact_art_side = r.contact_art_side;
    e.character = r.character;
    // display_character is one-based, with 0 meaning no override: 3 draws character 2, while 0
    // draws the racer's own. The mask keeps the result in 0 to 7.
    e.drawn_character = static_cast<uint8_t>((r.display_character ? r.display_character - 1 : r.character) & 7);
    e.star = r.star_timer ? 1 : 0;
    e.flags_again = r.flags;
    e.height_q16 = r.position_z_q16;
    e.speed_q16 = r.speed_q16;
    e.lightning_timer = r.lightning_timer;
    e.steering_driver_mode = r.steering_driver_mode;
    e.bomb_mark = r.bomb ? 8 : 0;
    e.blast_audible = r.blast_audible;
    e.fall_count = r.fall_count;
    e.fall_shrunk = r.fall_shrunk;
    e.palette_bank = palette_bank(r.palette_bank, r.star_timer, r.lightning_timer, s.scene_clock);
    e.flatten_pending = r.flatten_pending;
    e.affine = {static_cast<uint16_t>(r.affine_x), static_cast<uint16_t>(r.affine_y), r.affine_mode, r.affine_row,
                r.affine_remaining, r.affine_pending};
    e.wheel_countdown = r.wheel_countdown;
    e.wheel_phase = r.wheel_phase;
    e.bob_phase = r.bob_phase;
    e.wheel_bank = r.wheel_bank;
    e.wheel_valid = r.wheel_valid;
    e.art_initialized = r.art_initialized;
    e.cell_bob = r.cell_bob;
    // k is the roster index, not the entry index. Slots beyond the roster count are still filled
    // but marked not visible, which also makes the caller skip their pan.
    e.visible = k < orvane_gp_roster_count(&s.roster) ? 1 : 0;
    e.fall_frames_76 = r.fall_frames_76;
    e.hidden = hidden(r) ? 1 : 0;
    e.balloons = r.balloons;
    e.facing = r.facing;
    e.bomb = r.bomb;
    e.contact_art_side_half = static_cast<uint8_t>(r.contact_art_side >> 1);
    e.response_aux_again = r.response_aux;
    e.speed_q16_again = r.speed_q16;
}

}  // namespace

int orvane_gp_race_session_snapshot(const orvane_gp_race_session* session, orvane_gp_race_snapshot* out) {
    // The runtime must point at this very session's driver. A plain copy of a session still points
    // at the original's driver and is refused here, before anything is written.
    if (!session || !out || session->runtime.driver != &session->driver) return 1;
    const orvane_gp_race_session& s = *session;
    const orvane_driver& d = s.driver;
    const orvane_gp_racer& me = s.roster.racers[s.active_local & 7];
    const orvane_race_session& race = s.runtime.session;
    const orvane_item_status_rules* status = s.roster.status_rules;
    // Cleared only after the checks, so a refused call leaves the output alone. Later code relies
    // on the zeros for fields it sets conditionally, such as times_complete and the pan of racers
    // that are not visible.
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    orvane_gp_race_snapshot& o = *out;
    // Must follow the clearing, which would wipe its work, and precede the assignments below,
    // which have the last word on any field both write.
    orvane_race_snapshot_fill_shared(o, s);

    o.driver.steering_response_selector_flags =
        static_cast<uint8_t>(d.steering.steering_response_selector_flags | (me.bomb ? 0x08 : 0));
    o.bomb_hud = me.bomb ? s.item_hud_byte : 0;
    o.driver.water_fell_in = d.water_active && d.motion.fell_in ? 1 : 0;
    // With recovery effect rules the lift follows the retrieval flag, otherwise the deep-water
    // expiry. Either way it needs water_active.
    o.driver.water_lifted = s.recovery_fx_rules ? (d.water_active && s.cirrel.cirrel_retrieval_effect_started ? 1 : 0)
                                                : (d.water_active && d.motion.deep_water_expired ? 1 : 0);
    o.driver.recovery_flash = s.recovery_fx_events & 1;
    // finish_state is packed: bit 6 is this mark and the low four bits are the state read further
    // down. 0x45 gives mark 1 and state 5.
    o.finish_mark = (s.roster.finish_state >> 6) & 1;
    o.always_one = 1;

    // The player's view pose and lean.
    const uint16_t yaw = gp_session_camera_yaw(&s);
    orvane_character_view_input in{};
    in.view_yaw = yaw;
    in.heading = static_cast<uint16_t>(d.steering.steering_heading);
    in.turn = d.steering.steering_response_q8;
    in.slide = d.kart.speed_q16;
    in.lean_word_1 = static_cast<uint16_t>(d.steering.steering_turn_angle);
    in.lean_word_2 = s.character_camera.camera_adjustment;
    in.status = d.steering.steering_state_flags;
    in.lean_switch = 1;
    in.art_state[0] = me.contact_art_state;
    in.art_state[1] = me.contact_art_timer;
    in.scripted_frame = me.contact_art_frame;
    in.scripted_mirror = me.contact_art_side;
    // Pose and lean are computed from the same input, so fill it completely before either call.
    const orvane_character_pose pose = orvane_character_view_pose(&in, s.character_view);
    const int32_t lean = orvane_character_view_correction(&in, s.character_view);

    o.launch_revs = static_cast<uint16_t>(s.launch_revs);
    o.race_mode = s.roster.mode;
    o.heading = static_cast<uint16_t>(d.kart.heading);
    // Each unit of lean takes 256 off the heading, and the cast wraps it: heading 0 with lean 1
    // gives 0xFF00.
    o.sprite_heading = static_cast<uint16_t>(d.steering.steering_heading - 256 * lean);

    o.visual_random_state = s.visual_random_state;
    o.shown_item = s.roster.item_hud.shown_item;

    o.rank_hud = s.rank_hud;
    o.coin_hud = s.coin_hud;
    o.lap_shown = s.lap_display[0];
    o.lap_shown_previous = s.lap_display[1];
    o.lap_display_initialized = s.lap_display[2];
    o.palette_bank = palette_bank(d.palette_bank, me.star_timer, me.lightning_timer, s.scene_clock);
    o.pose_low = static_cast<uint8_t>(pose);
    o.view_yaw = yaw;
    o.finished_target_angle_ca = d.finished_target_angle_ca;
    o.finished_initialized = d.finished_initialized;
    o.finished_route_row_191 = d.finished_route_row_191;
    o.finish_camera = s.finish_camera;
    o.pose = static_cast<uint16_t>(pose);
    o.pose_mirror = (pose & ORVANE_CHARACTER_POSE_MIRROR) ? 1 : 0;
    o.star = me.star_timer ? 1 : 0;
    o.protection = me.protection_timer ? 1 : 0;
    o.player_stars = s.roster.item_counters[ORVANE_GP_COUNTER_PLAYER_STARS];
    o.lightning_uses = s.roster.lightning_block.lightning_uses;
    const orvane_gp_lightning_block& l = s.roster.lightning_block;
    o.lightning_active = l.duration != 0 ? 1 : 0;
    o.finished = (me.flags & ORVANE_GP_RACER_FINISHED) ? 1 : 0;
    o.final_lap = (me.flags & 0x08u) ? 1 : 0;
    const int32_t ticks = status ? status->lightning_ticks : 0;
    // Clamped at 0 so that short or absent lightning rules cannot wrap to a huge window.
    const uint16_t window = static_cast<uint16_t>(ticks - 48 > 0 ? ticks - 48 : 0);
    // Covers the start of the effect, as duration counts down. With 300 ticks the window is 252,
    // so durations 300 to 253 flash.
    o.lightning_flash_window = l.state == 2 && static_cast<uint16_t>(l.duration) > window ? 1 : 0;
    // Toggles every four elapsed ticks: with 300 ticks, a duration of 294 means 6 elapsed, and 6
    // >> 2 gives 1.
    o.lightning_blink =
        o.lightning_flash_window ? static_cast<uint8_t>((static_cast<uint8_t>(ticks - l.duration) >> 2) & 1) : 0;

    o.phase = race.phase;
    o.laps_completed = static_cast<uint16_t>(race.laps_completed);
    o.lap_count = static_cast<uint16_t>(race.lap_count);
    o.countdown_remaining = static_cast<uint16_t>(race.countdown_remaining);
    o.track_cell = me.track_cell;
    o.rank = static_cast<uint8_t>(me.rank_slot / 2);
    o.contact_count = me.contact_count;
    o.balloons = me.balloons;
    o.scene_clock = s.scene_clock;
    o.facing = me.facing;
    o.bomb = me.bomb;
    o.contact_art_side_half = static_cast<uint8_t>(me.contact_art_side >> 1);
    o.response_aux = me.response_aux;
    o.finish_state = s.roster.finish_state & 0x0F;
    // Reads the masked state just stored, so it has to come after that line.
    o.race_over = o.finish_state == 5 && race.phase == ORVANE_RACE_PHASE_FINISHED ? 1 : 0;
    o.elapsed_ticks = race.elapsed_ticks;
    o.finish_ticks_previous = s.finish_ticks_previous;
    o.steering_state_flags_again = d.steering.steering_state_flags;
    o.character = me.character;

    o.props = s.props;
    o.mice = s.mice;
    o.thunderclouds = s.thunderclouds;
    o.falling_stars = s.falling_stars;
    o.sound_request = d.sound_request;
    o.voice_request = d.voice_request;
    std::memcpy(o.sparkles, s.sparkles, sizeof o.sparkles);
    o.lava_smoke = s.lava_smoke;
    o.surface_trail = s.surface_trail;
    o.dropped_coins = s.dropped_coins;
    std::memcpy(o.impact_slots, d.impact_slots, sizeof o.impact_slots);
    o.recovery_fx_events = s.recovery_fx_events;
    o.official_sprite = s.official_sprite;
    o.boost_particle_age = d.boost_particle_age;
    const orvane_modern_drift_rules* modern = s.driver_tables.modern_rules;
    // The drift and air states are copied even without modern rules, so readers should go by the
    // presence flags. The cue count is forced to 0 in that case.
    o.modern_rules_present = modern ? 1 : 0;
    o.modern_drift = d.modern_drift;
    o.air_rules_present = modern && modern->air.launch_mask != 0 ? 1 : 0;
    o.modern_air = d.modern_air;
    o.charged_audio_cue_count = modern ? d.charged_audio_cue_count : 0;
    o.boost_particle_birth_height_q16 = d.boost_particle_birth_height_q16;
    o.cannonball_motion = s.cannonball_motion;
    o.dolmar_motion = s.dolmar_motion;
    o.prop_sounds = s.prop_sounds;
    o.contact_voices = s.contact_voices;
    o.actor_sounds = s.actor_sounds;
    std::memcpy(o.lap_ticks, race.lap_ticks, sizeof o.lap_ticks);

    o.clock_centiseconds = s.race_clock.clock;
    for (uint32_t i = 0; i < 5; ++i) o.clock_slots[i] = s.race_clock.lap_times[i];
    uint16_t slots[6] = {};
    // The local buffer is copied only on success. Until then the five lap times above stand and
    // the sixth slot stays 0.
    if (orvane_gp_source_clock_times(&s.race_clock, slots)) {
        std::memcpy(o.clock_slots, slots, sizeof slots);
        o.times_complete = 1;
    }
    o.clock_frame_index = s.race_clock.frame_index;
    o.rescue_count = race.rescue_count;
    if (s.cirrel_start_rules) {
        const bool sinking = d.water_active && d.motion.hop_mode == 4;
        o.water_view[0] = sinking ? 1 : 0;
        // The low half carries the tick counter and the high half 144 minus drift_charge while
        // sinking: a charge of 100 puts 44 there. The 16-bit cast keeps the difference within its
        // half.
        o.water_view[1] = s.water_recovery.tick_counter |
                          (static_cast<uint32_t>(sinking ? static_cast<uint16_t>(144 - d.drift_charge) : 0) << 16);
    } else {
        o.water_view[0] = s.water_recovery.phase | (static_cast<uint32_t>(s.water_recovery.reserved) << 16);
        o.water_view[1] = s.water_recovery.tick_counter | (static_cast<uint32_t>(s.water_recovery.phase_tick) << 16);
    }
    o.lift_mode = s.water_recovery.phase <= 4 ? s.water_recovery.phase : 0;
    // Depends on lift_mode being set first: a phase above 4 gives mode 0, and the timer is then 0
    // too.
    o.lift_timer = o.lift_mode ? s.water_recovery.phase_tick : 0;
    o.charged_particle_age = d.charged_particle_age;
    std::memcpy(o.events, s.events, sizeof o.events);
    o.event_count = s.event_count;

    o.cirrel_x = s.cirrel.cirrel_x;
    o.cirrel_y = s.cirrel.cirrel_y;
    o.cirrel_source_state = orvane_gp_cirrel_source_state(&s.cirrel);
    o.cirrel_scale = orvane_gp_cirrel_scale(&s.cirrel);
    o.cirrel_visible = s.cirrel.cirrel_visible & 1;
    o.cirrel_art_bank = s.cirrel.cirrel_art_bank;
    o.hazard_hop_mode = d.hazard_kind ? d.motion.hop_mode : 0;
    // drift_charge serves as the hazard's timer while a hazard is active, so it is reported as 0
    // otherwise.
    o.hazard_timer = d.hazard_kind ? d.drift_charge : 0;
    o.fall_frames_76 = d.fall_frames_76;
    o.driver_hidden = orvane_driver_effects_visible(&d) ? 0 : 1;
    o.official_pose = s.official_pose;
    o.recovery_fx = s.recovery_fx;
    o.sky_night = s.sky_motion_rules && s.sky_motion_rules->controller == kSunsetController &&
                  s.sky_motion.sky_phase >= kNightStage;

    // Counts separately from k to close the gap left by the player: with player 2 active, racers 3
    // to 7 land in entries 2 to 6.
    uint32_t entry = 0;
    for (uint32_t k = 0; k < ORVANE_GP_RACERS; ++k) {
        if (k == (s.active_local & 7u)) continue;
        orvane_gp_snapshot_racer& e = o.racers[entry++];
        fill_racer(s, k, e);
        // Needs the visible flag from fill_racer. A failure stops the loop, leaving the entries
        // after this one zeroed.
        if (e.visible && racer_pan(s, s.roster.racers[k], &e.pan) != 0) return 2;
    }
    return 0;
}
