// The Time Trial's tick: the base game's per-frame order of the race's modules. Every step runs
// in this order; a failing step stops the tick with 2 and the steps before it keep their effect.
#include "race_view/character_pose.h"
#include "race2d/driver_input.h"
#include "race2d/driver_reports.h"
#include "race2d/time_trial.h"

namespace {

// Advances the race record by one tick in place. A button byte becomes a control word for the
// second entry, which calls the helpers in step order and turns their false into kFailed. The
// phase read at the start gates the early steps; later ones look at the session's phase after the
// runtime has committed. The word hazard_effect_72 passes through hazard entry, official and
// recovery effects, and the driver's palette_requests go on from there to the art and palette
// steps, so these must keep their order. The actor sound and contact voice lists are emptied
// before the course contacts receive them.
constexpr int kFailed = 2;

// Tests bit 0x20 of the steering state flags. Callers use it to leave out sounds and smoke, to
// drop the extra 1 from the lap display and to forgive a failed anchor projection.
bool retired(const orvane_driver& d) { return (d.steering.steering_state_flags & 0x20u) != 0; }

// The tick reads this before its camera step, so the impact anchor and the snow work with the yaw
// the view had when the tick began.
uint16_t view_yaw(const orvane_recovered_time_trial& race) {
    return race.finish_camera_active ? race.finish_camera_yaw : orvane_character_camera_yaw(&race.character_camera);
}

// The subtraction is cut to eight bits: a road line of 100 gives 26, while 70 wraps to 252. It is
// 0 until the sky is initialised. The impact anchor reads it before the sky step and the surface
// trail after it, so the two can differ within a tick.
uint8_t horizon_byte(const orvane_recovered_time_trial& race) {
    return race.sky_motion.sky_initialized ? static_cast<uint8_t>(race.sky_motion.sky_road_line - 74) : 0;
}

// Overwrites a timer that is still running, so a second contact restarts the smoke and does not
// add to it.
void start_lava_smoke(orvane_lava_smoke_state& smoke) {
    smoke.timer = 181;
    smoke.puff_delay = 0;
}

// The impact anchor: the driver projected from the view camera.
bool project_impact_anchor(orvane_recovered_time_trial& race, uint16_t yaw, uint8_t horizon) {
    orvane_driver& d = race.driver;
    const bool finish = race.finish_camera_active != 0;
    // The projection runs first in any case; a failure counts against the tick only when the
    // driver is not retired. Without the finish camera, the driver's own position serves as the
    // view position.
    return orvane_impact_anchor_project(&d, race.runtime.tables,
                                        finish ? race.finish_camera_x : d.position.position_x_q16,
                                        finish ? race.finish_camera_y : d.position.position_y_q16, yaw, horizon) ||
           retired(d);
}

// Guards both the anchor projection and the impact effect step, so with fewer than six parameters
// both are skipped and the tick goes on.
bool has_impact_art(const orvane_driver_tables* t) { return t->impact_parameters && t->impact_parameter_count >= 6; }

// The Gulpa positions for the driver's capture step.
void refresh_capture_list(orvane_recovered_time_trial& race) {
    // A count above the array's capacity is taken as 0, not clamped, so a bad count yields an
    // empty list and no read past the instances.
    const uint64_t n = race.gulpas.count <= ORVANE_HAZARD_FAMILY_MAX ? race.gulpas.count : 0;
    for (uint64_t i = 0; i < n; ++i) {
        const orvane_hazard_gulpa& g = race.gulpas.instances[i];
        race.gulpa_capture_points[i] = {g.x_q16, g.y_q16, g.flags};
    }
    // The list points into the race record itself and so outlives this call, but it has to be
    // rebuilt if the record is copied elsewhere; the tick does so each time. The positions are
    // those from before the Gulpas' own motion step.
    race.gulpa_capture_list = {race.gulpa_capture_points, n};
}

// Hands the driver and the course actors to the collision module in one request, then carries its
// results back into the race. It fails when the module fails or when a vanished pier ghost finds
// no free attack slot.
bool course_contacts(orvane_recovered_time_trial& race) {
    orvane_driver& d = race.driver;
    const orvane_race_session& s = race.runtime.session;
    orvane_course_contacts request{};
    request.driver = &d;
    request.tables = race.runtime.tables;
    request.props = &race.props;
    request.lava_bubbles = &race.lava_bubbles;
    request.dolmars = &race.dolmars;
    request.crabs = &race.crabs;
    request.seagulls = &race.seagulls;
    request.cannonballs = &race.cannonballs;
    request.gulpas = &race.gulpas;
    request.snowmen = &race.snowmen;
    request.mice = &race.mice;
    request.thunderclouds = &race.thunderclouds;
    request.falling_stars = &race.falling_stars;
    request.penguins = &race.penguins;
    request.fantels = &race.fantels;
    request.sounds = &race.actor_sounds;
    request.voices = &race.contact_voices;
    request.listener_x = d.position.position_x_q16;
    request.listener_y = d.position.position_y_q16;
    request.listener_flags = d.steering.steering_state_flags;
    // voice_character is one-based, with 0 meaning that none is set: 3 is passed on as 2, and 0
    // falls back to word 6 of the record key.
    request.voice_character =
        race.voice_character ? static_cast<uint8_t>(race.voice_character - 1) : static_cast<uint8_t>(s.record_key.words[6]);
    request.clock = race.scene_clock;
    request.course = s.record_key.words[0];
    request.mode = ORVANE_TIME_TRIAL_MODE_NAME;
    request.sector_count = static_cast<uint16_t>(s.point_count);
    request.minimum_class = 0;
    request.sound = 1;
    request.soft_spin = 0;
    request.teepee_victim_index = 0;
    if (!orvane_course_contacts_collide(&request)) return false;
    const orvane_course_contact_results& r = request.results;
    // With recording off, the capture step near the end of this tick appends nothing.
    if (r.disturbed_objects) race.ghost_recording = 0;
    if (r.smoke_contacts && !retired(d)) start_lava_smoke(race.lava_smoke);
    // Each vanished ghost takes the first inactive slot. With two ghosts and one free slot, the
    // first attack starts, the second returns false, and the tick stops with the first still
    // active.
    for (uint8_t n = 0; n < r.vanished_pier_ghosts; ++n) {
        orvane_fantel_attack* slot = nullptr;
        for (orvane_fantel_attack& f : race.fantel_attacks)
            if (!f.active) {
                slot = &f;
                break;
            }
        if (!slot) return false;
        *slot = orvane_fantel_attack{};
        // Set after the slot was reset, so nothing of an earlier attack, such as its phase,
        // carries over.
        slot->active = 1;
    }
    return true;
}

bool fantel_attacks(orvane_recovered_time_trial& race) {
    orvane_driver& d = race.driver;
    const orvane_driver_tables* t = race.runtime.tables;
    for (orvane_fantel_attack& f : race.fantel_attacks) {
        if (!f.active) continue;
        // The victim is a copy of the driver's state. Of what the attack does to it, the haunt
        // timer alone is written back, as the shrink timer, and the next active attack in the same
        // tick starts from that new value. The initialiser is positional and must follow the field
        // order of orvane_fantel_victim.
        orvane_fantel_victim victim{d.position.position_x_q16,
                                    d.position.position_y_q16,
                                    d.position.position_z_q16,
                                    d.kart.motion_component_x,
                                    d.kart.motion_component_y,
                                    static_cast<int16_t>(d.invulnerability_timer),
                                    static_cast<uint16_t>(d.steering.steering_offset),
                                    static_cast<int16_t>(d.shrink_timer)};
        const uint8_t before = f.phase;
        if (!orvane_fantel_attack_tick(&f, &victim, t->sine, t->sine_count, race.fantel_rules)) return false;
        d.shrink_timer = static_cast<uint16_t>(victim.haunt_timer);
        // Compares the phase before and after the attack's step: positive raises the music flag,
        // negative lowers it, and 0 leaves it alone. When several attacks change in one tick, the
        // last slot decides.
        const int music = orvane_fantel_attack_music_transition(before, f.phase);
        if (music > 0) race.fantel_music = 1;
        if (music < 0) race.fantel_music = 0;
    }
    return true;
}

// Counts a positive timer down by one. Going from 2 to 1 clears cue bit 0x10; going from 1 to 0
// sets it, requests the grow-back and asks for the sound.
bool lightning(orvane_recovered_time_trial& race) {
    orvane_driver& d = race.driver;
    if (d.lightning_timer > 0) {
        d.lightning_timer = static_cast<int16_t>(d.lightning_timer - 1);
        if (d.lightning_timer == 0) {
            const orvane_driver_affine_tables* art = race.runtime.tables->driver_affine;
            // Without affine tables the grow-back is skipped, but the sound and the cue flag still
            // follow.
            if (art) {
                // A pending squash starts first, so the grow-back then waits for it.
                if (d.affine.affine_pending == ORVANE_AFFINE_SQUASH &&
                    orvane_driver_affine_request(&d.affine, art, ORVANE_AFFINE_SQUASH) < 0)
                    return false;
                if (orvane_driver_affine_request(&d.affine, art, ORVANE_AFFINE_GROW) < 0) return false;
            }
            if (!retired(d)) driver_request_sound(&d, 133, 0, 1, 0);
            d.item_cue_flags_58 = static_cast<uint16_t>(d.item_cue_flags_58 | 0x10u);
        } else {
            d.item_cue_flags_58 = static_cast<uint16_t>(d.item_cue_flags_58 & ~0x10u);
        }
    } else if (d.lightning_timer < 0) {
        // A negative timer ends at once, with the cue flag set but no grow-back and no sound.
        d.lightning_timer = 0;
        d.item_cue_flags_58 = static_cast<uint16_t>(d.item_cue_flags_58 | 0x10u);
    }
    return true;
}

void place_official_sprite(orvane_recovered_time_trial& race) {
    // Dividing a Q16 height by 16384 gives four rows per whole unit: a height of 8.0 is 524288,
    // which gives 32 and so row 108.
    race.official_sprite = {120, static_cast<uint16_t>(140 - race.driver.position.position_z_q16 / 16384), 0x80, 1};
}

// Handles a fall into a hazard and the landing after a rescue. The branches are tested in order,
// so kind 2 takes the first one even when water is active as well. The route index passed in is
// the one saved before the race runtime ran.
bool hazard_entry(orvane_recovered_time_trial& race, uint8_t rescue_route_index) {
    orvane_driver& d = race.driver;
    const bool fell_in = d.motion.fell_in != 0;
    // With no hazard kind, water counts only from hop mode 3 upwards, the same limit that blocks a
    // mushroom in steps 8 and 16.
    const bool water = (d.hazard_kind != 0 && d.water_active) ||
                       (d.hazard_kind == 0 && d.water_active && d.motion.hop_mode >= 3);
    bool entered = false;
    if (d.hazard_kind == 2 && fell_in) {
        place_official_sprite(race);
        race.hazard_effect_72 = 3;
        // 250 is the value that recovery_effects tests for later in this same tick, so the two
        // numbers must stay equal.
        d.recovery_fx_timer = 250;
        if (!retired(d)) start_lava_smoke(race.lava_smoke);
        entered = true;
    } else if (d.hazard_kind != 0 && fell_in && !d.water_active) {
        // This case shows no sprite and starts no effect, but still gets the common entry
        // bookkeeping below.
        entered = true;
    } else if (water && fell_in) {
        place_official_sprite(race);
        if (race.recovery_fx_rules) {
            if (!orvane_recovery_fx_request(&race.recovery_fx, race.recovery_fx_rules, &race.hazard_effect_72,
                                            race.ice_gate ? ORVANE_RECOVERY_FX_WATER : ORVANE_RECOVERY_FX_ICE,
                                            retired(d) ? 0 : 1))
                return false;
        } else {
            // Without effect rules there is no request to make, so the kind is written directly
            // and ice_gate plays no part.
            race.hazard_effect_72 = ORVANE_RECOVERY_FX_ICE;
        }
        d.recovery_fx_timer = 0;
        // Together with the zeroed timer this ends a palette flash still running from an earlier
        // recovery: 0x6800 is 0x4000 and 0x2000, the two flash bits of step 28, plus 0x0800.
        d.palette_requests = static_cast<uint16_t>(d.palette_requests & ~0x6800u);
        entered = true;
    }
    if (entered) {
        race.runtime.session.rescue_count += 1;
        d.item_requests_b2 = 0;
        // The mushroom request needs this to be 0, so an item button still held through the fall
        // counts as a new press on the next tick.
        race.previous_item_control = 0;
    }
    if ((d.hazard_kind != 0 || d.water_active) && d.motion.rescue_landed) {
        const uint64_t count = race.runtime.tables->route_point_count;
        // Widened before adding, so 255 becomes 256 and not 0. The result stops at the last route
        // point: with 40 points, 12 gives 13 and 39 stays 39. With no points there is no limit.
        uint64_t next = static_cast<uint64_t>(rescue_route_index) + 1;
        if (count > 0 && next > count - 1) next = count - 1;
        race.runtime.session.next_route_index = next;
    }
    // The low four bits hold the effect kind. Clearing the effect keeps bit 0x100, here and in
    // recovery_effects: 0x10B becomes 0x100.
    const uint16_t kind = race.hazard_effect_72 & 0xF;
    if ((kind == 11 || kind == 13) && (d.motion.motion_forward_flags & 0x8000u))
        race.hazard_effect_72 = static_cast<uint16_t>(race.hazard_effect_72 & 0x100u);
    return true;
}

bool official(orvane_recovered_time_trial& race) {
    orvane_driver& d = race.driver;
    const int32_t* sine = race.runtime.tables->sine;
    const orvane_gp_cirrel_hover_path* hover = race.cirrel_hover_valid ? &race.cirrel_hover_path : nullptr;
    // The finish step runs in phase 9 alone, while the recovery step below runs on each call. Both
    // count any result other than 1 as failure.
    if (race.cirrel.cirrel_phase == 9 && orvane_gp_finish_cirrel_tick(&race.cirrel, race.cirrel_finish_rules, hover, sine) != 1)
        return false;
    uint16_t word = 0;
    int32_t height = d.position.position_z_q16;
    const int16_t row = static_cast<int16_t>(140 - d.position.position_z_q16 / 65536);
    // The height goes in and out through a local and is then stored in both the position and
    // recovery_height, which keeps the two equal. The value returned in word is not used.
    if (orvane_gp_recovery_cirrel_tick(&race.cirrel, &word, d.steering.steering_state_flags, row, &height,
                                       &race.hazard_effect_72, hover, sine) != 1)
        return false;
    d.position.position_z_q16 = height;
    d.motion.recovery_height = d.position.position_z_q16;
    if (race.cirrel.cirrel_retrieval_effect_started && race.recovery_fx_rules &&
        !orvane_recovery_fx_request(&race.recovery_fx, race.recovery_fx_rules, &race.hazard_effect_72,
                                    race.hazard_effect_72 & 0xF, retired(d) ? 0 : 1))
        return false;
    // Removes just the request bits that the official reports as cleared; the others stay pending.
    d.motion.recovery_requests = static_cast<uint16_t>(d.motion.recovery_requests & ~race.cirrel.cirrel_cleared_requests);
    return true;
}

bool course_families(orvane_recovered_time_trial& race) {
    orvane_driver& d = race.driver;
    const orvane_driver_tables* t = race.runtime.tables;
    const orvane_hazard_course course{race.runtime.session.record_key.words[0], ORVANE_TIME_TRIAL_MODE_NAME};
    const int32_t x = d.position.position_x_q16;
    const int32_t y = d.position.position_y_q16;
    const uint32_t flags = d.steering.steering_state_flags;
    const orvane_cannonball_listener listener{x, y, flags, d.steering.steering_offset};
    // The chain stops at the first family that fails, so those after it do not move in that tick.
    // The driver's position and flags were read once above, so the families that take them see the
    // same values.
    return orvane_lava_bubble_course_advance(&race.lava_bubbles, t->sine) &&
           orvane_dolmar_motion_tick(&race.dolmars, &course, x, y, flags, &race.dolmar_motion) &&
           orvane_crab_motion_tick(&race.crabs, t->sine, &course) &&
           orvane_seagull_motion_tick(&race.seagulls, t->sine, &course) &&
           orvane_gulpa_motion_tick(&race.gulpas, flags, &course, &race.actor_sounds) &&
           orvane_mouse_motion_tick(&race.mice, t->sine, t->sine_count, &course) &&
           orvane_thundercloud_motion_tick(&race.thunderclouds, &course) &&
           orvane_falling_star_motion_tick(&race.falling_stars, &course) &&
           orvane_snowman_motion_tick(&race.snowmen, &course) &&
           orvane_penguin_motion_tick(&race.penguins, t->sine, t->sine_count, &course) &&
           orvane_fantel_motion_tick(&race.fantels, t->sine, t->sine_count, &course) &&
           orvane_cannonball_motion_tick(&race.cannonballs, &course, &listener, t->sine, t->sine_count,
                                         &race.cannonball_motion);
}

bool recovery_effects(orvane_recovered_time_trial& race) {
    orvane_driver& d = race.driver;
    // 26: the lava recovery timer at its start.
    if (d.recovery_fx_timer == 250) {
        // Runs while the timer still has its starting value, which step 28 below then counts down.
        d.palette_requests = static_cast<uint16_t>(d.palette_requests & ~0x0800u);
        race.hazard_effect_72 = 3;
    }
    // 27: the recovery effect.
    race.recovery_fx_events = 0;
    if (race.recovery_fx_rules) {
        // The cancel comes before the effect's tick, so that tick already sees no kind, and the
        // zeroed timer keeps step 28 from flashing.
        if (race.finish_camera_cancel) {
            race.hazard_effect_72 = static_cast<uint16_t>(race.hazard_effect_72 & 0x100u);
            d.palette_requests = static_cast<uint16_t>(d.palette_requests & ~0x0800u);
            d.recovery_fx_timer = 0;
        }
        const int events = orvane_recovery_fx_tick(&race.recovery_fx, race.recovery_fx_rules, &race.hazard_effect_72,
                                                   d.motion.motion_forward_flags, &d.palette_requests,
                                                   race.scene_clock,
                                                   static_cast<uint8_t>(orvane_driver_effects_visible(&d)),
                                                   retired(d) ? 0 : 1);
        // A negative result is a failure; otherwise it is a set of event bits. Bit 0 puts the
        // wheel in phase 2 ahead of the driver art step.
        if (events < 0) return false;
        race.recovery_fx_events = static_cast<uint8_t>(events);
        if (events & 1) d.wheel_phase = 2;
    }
    // 28: the palette flash.
    if (d.recovery_fx_timer != 0) {
        // The bit is chosen before the countdown. From 250, the values 250 to 11 give 240 ticks
        // with 0x2000, and 10 to 1 give ten ticks with 0x4000.
        d.palette_requests = static_cast<uint16_t>(d.palette_requests | (d.recovery_fx_timer < 11 ? 0x4000u : 0x2000u));
        d.recovery_fx_timer = static_cast<uint16_t>(d.recovery_fx_timer - 1);
    }
    // Tested after the countdown, so kind 3 ends in the same tick that takes the timer from 1 to
    // 0.
    if (d.recovery_fx_timer == 0 && (race.hazard_effect_72 & 0xF) == 3) {
        race.hazard_effect_72 = static_cast<uint16_t>(race.hazard_effect_72 & 0x100u);
        d.palette_requests = static_cast<uint16_t>(d.palette_requests & ~0x0800u);
    }
    return true;
}

}  // namespace

int orvane_recovered_time_trial_tick(orvane_recovered_time_trial* race, uint8_t buttons, uint32_t* out_phase) {
    if (!race || !out_phase) return 1;
    uint16_t control = orvane_driver_control_word_from_semantic_buttons(buttons);
    // Bit 0x0004 goes out only on the tick when button 0x40 goes down. previous_buttons is stored
    // even if the race is paused, so a button held across a pause is not a new press afterwards.
    if ((buttons & 0x40u) && !(race->previous_buttons & 0x40u)) control = static_cast<uint16_t>(control | 0x0004u);
    race->previous_buttons = buttons;
    return orvane_recovered_time_trial_tick_source(race, control, out_phase);
}

// Takes a ready control word and leaves previous_buttons alone. The result is 0 for a completed or
// paused tick and 1 for a null argument. out_phase is written on a pause or by step 15, so an
// earlier failure leaves it as it was.
int orvane_recovered_time_trial_tick_source(orvane_recovered_time_trial* race, uint16_t control_word,
                                            uint32_t* out_phase) {
    if (!race || !out_phase) return 1;
    orvane_recovered_time_trial& r = *race;
    orvane_driver& d = r.driver;
    orvane_race_session& s = r.runtime.session;
    const orvane_driver_tables* t = r.runtime.tables;
    if (!t) return kFailed;
    // Kept because the runtime may change the phase in step 15. Comparing the two shows the tick
    // in which the race finishes, and capture tests this older value so that tick's control word
    // is still recorded.
    const uint32_t phase0 = s.phase;

    // 1. Item release latch and pause.
    refresh_capture_list(r);
    r.runtime.contact_props = &r.props;
    r.runtime.contact_plants = &r.gulpa_capture_list;
    bool item_pressed = false;
    // The return comes before the latch, the clock and the other counters, so a pause leaves them
    // where they were.
    if (r.paused) {
        *out_phase = s.phase == ORVANE_RACE_PHASE_FINISHED ? 3 : 0;
        return 0;
    }
    // Set when a script cancels a mushroom. The item bit is masked while the button stays down;
    // the first tick with it up lifts the latch, and a press after that counts again.
    if (r.item_release_latch) {
        if (control_word & 0x0040u)
            control_word = static_cast<uint16_t>(control_word & ~0x0040u);
        else
            r.item_release_latch = 0;
    } else {
        item_pressed = (control_word & 0x0040u) != 0;
    }

    // 2. Impact flag and lap display.
    d.impact_spawned = 0;
    if (!r.lap_hud_initialized) {
        r.lap_hud_displayed = 1;
        r.lap_hud_initialized = 1;
    } else {
        // Shows the value worked out at the end of this step one tick earlier, so the display
        // trails the progress by a tick.
        r.lap_hud_displayed = r.lap_hud_pending;
    }
    // The high part of the progress plus 1, kept to three bits: 0x0203 shows 3, or 2 when retired.
    // 0x0700 gives 8, which masks to 0 and is shown as 1.
    uint8_t pending = static_cast<uint8_t>(((s.max_progress_raw >> 8) + (retired(d) ? 0 : 1)) & 7);
    r.lap_hud_pending = pending == 0 ? 1 : pending;

    // 3. Impact anchor.
    const uint16_t yaw = view_yaw(r);
    const uint8_t horizon = horizon_byte(r);
    if (has_impact_art(t) && !project_impact_anchor(r, yaw, horizon)) return kFailed;

    // 4. Official sprite, snow camera, scene clock.
    if (r.official_sprite.counter != 0) {
        r.official_sprite.counter = static_cast<uint8_t>(r.official_sprite.counter + 1);
        // The counter runs up to 28; the step that would make it 29 sets it to 0, and it then
        // rests there.
        if (r.official_sprite.counter >= 29) r.official_sprite.counter = 0;
    }
    orvane_snow_input snow{};
    snow.camera_x = r.finish_camera_active ? r.finish_camera_x : d.position.position_x_q16;
    snow.camera_y = r.finish_camera_active ? r.finish_camera_y : d.position.position_y_q16;
    snow.camera_yaw = yaw;
    snow.skip = 0;
    // Taken from the clock before it moves on: at clock 6 the parity is 1, and later steps see 7.
    // The snow itself is stepped in step 24, with the camera position gathered here.
    snow.parity = (r.scene_clock & 1u) == 0 ? 1 : 0;
    r.scene_clock += 1;

    // 5. Sky.
    const uint8_t sky_phase_before = r.sky_motion.sky_phase;
    const int32_t sky_elapsed_before = r.sky_motion.sky_elapsed;
    const int32_t sky_transition_before = r.sky_motion.sky_transition_counter;
    const orvane_sky_motion_input sky_in = time_trial_sky_input(&r);
    // The sky's phase and counters were saved above because this call changes them; the ambient
    // step needs the phase from both sides.
    if (orvane_sky_motion_resolve(&r.sky_motion, r.sky_motion_rules, &sky_in, t->sine, t->sine_count, 1) < 0)
        return kFailed;

    // 6. Ambient, direct lanes.
    orvane_ambient_input ambient{};
    ambient.scene_clock = r.scene_clock;
    ambient.steering_state_flags = d.steering.steering_state_flags;
    ambient.speed_q16 = d.kart.speed_q16;
    ambient.base_speed_q16 = d.input.input_base_speed_q16;
    ambient.progress = s.max_progress_raw;
    // There is one driver, so the leader's progress is the driver's own.
    ambient.leader_progress = s.max_progress_raw;
    ambient.lap = s.lap_raw;
    ambient.race_stage = phase0 == ORVANE_RACE_PHASE_RACING ? 3 : 0;
    ambient.sky_phase = sky_phase_before;
    ambient.sky_phase_after = r.sky_motion.sky_phase;
    ambient.sky_elapsed = sky_elapsed_before;
    ambient.sky_transition_counter = sky_transition_before;
    if (orvane_ambient_tick(&r.ambient, r.ambient_rules, 0, &ambient) < 0) return kFailed;

    // 7. Per-tick queues.
    r.contact_voices.serial += 1;
    r.contact_voices.count = 0;
    r.actor_sounds.tick_counter += 1;
    r.actor_sounds.count = 0;

    // 8. Mushroom request.
    const bool mushroom_request = phase0 == ORVANE_RACE_PHASE_RACING && d.hazard_kind == 0 &&
                                  !(d.water_active && d.motion.hop_mode >= 3) && item_pressed &&
                                  r.previous_item_control == 0;

    // 9. Rescue route index.
    d.rescue_route_index = s.route_mode == 2 ? static_cast<uint8_t>(s.checkpoint_raw & 0x7F)
                                             : static_cast<uint8_t>(s.next_route_index & 0xFF);
    // The hazard entry uses this local copy, so it gets the index as it stood before the runtime
    // worked on the driver.
    const uint8_t rescue_route_index = d.rescue_route_index;

    // 10. Course contacts, while racing.
    if (phase0 == ORVANE_RACE_PHASE_RACING && !course_contacts(r)) return kFailed;

    // 11. Accelerate edge and the shrink.
    const bool accelerate_pressed = (control_word & 0x8000u) && !(r.previous_control_word & 0x8000u);
    r.previous_control_word = control_word;
    // Invulnerability or a strong spin rate above 255 ends the shrink at once. Otherwise each new
    // press of accelerate takes off 10, down to 0: 25, 15, 5, 0. Holding the button does not
    // count.
    if (d.shrink_timer != 0) {
        if (d.invulnerability_timer != 0 || d.strong_spin_rate > 255)
            d.shrink_timer = 0;
        else if (accelerate_pressed)
            d.shrink_timer = static_cast<uint16_t>(d.shrink_timer > 10 ? d.shrink_timer - 10 : 0);
    }

    // 12. Fantel attacks.
    if (!fantel_attacks(r)) return kFailed;

    // 13. Lightning.
    if (!lightning(r)) return kFailed;

    // 14. Eighth tick and the official's requests.
    d.eighth_tick = (r.scene_clock % 8u) == 0 ? 1 : 0;
    if (orvane_gp_finish_cirrel_consume(&r.cirrel, &d.motion.recovery_requests, r.cirrel_finish_rules) != 1 ||
        orvane_gp_recovery_cirrel_consume(&r.cirrel, &d.motion.recovery_requests, d.steering.steering_state_flags) != 1)
        return kFailed;

    // 15. Race runtime.
    uint32_t phase = 0;
    const int runtime_status = orvane_race_runtime_tick(&r.runtime, control_word, &phase);
    // Stored before the check, so the status of a failed runtime can still be read from the race.
    r.last_runtime_status = static_cast<uint32_t>(runtime_status);
    *out_phase = phase;
    if (runtime_status != 0) return kFailed;

    // 16. Mushroom use.
    // "The phase" from here on is the session's, after the runtime's commit; the out phase
    // stays the phase of the opened tick.
    if (mushroom_request && r.mushrooms_remaining > 0 && s.phase == ORVANE_RACE_PHASE_RACING && d.hazard_kind == 0 &&
        !(d.water_active && d.motion.hop_mode > 2) && !(d.steering.steering_state_flags & (0x800u | 0x10000u))) {
        // A cancelled mushroom is not spent. The item bit is also taken out of the control word,
        // so the ghost capture records the tick without it.
        if (script_cancels_mushroom(&r)) {
            r.item_release_latch = 1;
            control_word = static_cast<uint16_t>(control_word & ~0x0040u);
            item_pressed = false;
        } else {
            r.mushrooms_remaining -= 1;
            d.item_requests_b2 = static_cast<uint16_t>(d.item_requests_b2 | 0x8000u);
        }
    }
    r.previous_item_control = item_pressed ? 1 : 0;

    // 17. Finish.
    if (s.phase == ORVANE_RACE_PHASE_FINISHED) {
        // The older phase makes this happen only on the tick that finishes the race. The request
        // is raised after step 14, so that step can first take it up on the next tick.
        if (phase0 != ORVANE_RACE_PHASE_FINISHED && r.cirrel_finish_rules)
            d.motion.recovery_requests = static_cast<uint16_t>(d.motion.recovery_requests | 0x4000u);
        if (r.scene_clock % 8u == 0) d.source_steering_selector_9a = 3;
        d.steering.steering_state_flags &= ~0x08u;
    }

    // 18. Camera.
    if (!tick_character_camera(&r)) return kFailed;

    // 19. Boundary.
    if (r.runtime.boundary_exit) {
        if (apply_rescue(&r, 0) != 0) return kFailed;
        // Cleared only after the rescue succeeded; a failed one leaves the exit flagged.
        r.runtime.boundary_exit = 0;
    }

    // 20. Hazard entry.
    if (!hazard_entry(r, rescue_route_index)) return kFailed;

    // 21. Official.
    if (!official(r)) return kFailed;

    // 22. Course props and teepees.
    const orvane_hazard_course course{s.record_key.words[0], ORVANE_TIME_TRIAL_MODE_NAME};
    const orvane_course_prop_listener prop_listener{d.position.position_x_q16, d.position.position_y_q16,
                                                    d.steering.steering_state_flags, &r.prop_sounds};
    if (!orvane_course_prop_motion_tick(&r.props, t->sine, t->sine_count, &course, &prop_listener) ||
        !tick_teepees(&r))
        return kFailed;

    // 23. Course actor families.
    if (!course_families(r)) return kFailed;

    // 24. Snow weather and the ambient tile step.
    const orvane_snow_weather_rules* snow_rules = r.weather_rules ? &r.weather_rules->snow : nullptr;
    if (orvane_snow_weather_tick(&r.snow_weather, snow_rules, &snow, t->sine, t->sine_count,
                                 &r.main_visual_rng_state) < 0 ||
        !tick_ambient(&r, 1, &r.sky_motion))
        return kFailed;

    // 25. Driver affine.
    const int affine = orvane_driver_affine_tick(&d.affine, t->driver_affine);
    if (affine < 0) return kFailed;
    // A positive result asks for the same sound that lightning uses when its timer runs out.
    if (affine > 0 && !retired(d)) driver_request_sound(&d, 133, 0, 1, 0);

    // 26 to 28. Recovery timer, recovery effect, palette flash.
    if (!recovery_effects(r)) return kFailed;

    // 29. Driver art.
    if (t->driver_art) {
        const orvane_driver_art_motion_table motion = orvane_driver_art_motion_table_of(*t->driver_art);
        orvane_driver_art_motion_step(&d, &motion, d.kart.speed_q16, d.steering.steering_state_flags,
                                      d.forward.forward_flags, d.last_material, d.palette_requests, r.scene_clock);
    }

    // 30. Lava smoke.
    if (orvane_lava_smoke_tick_eligible(&r.lava_smoke, r.scene_clock,
                                        static_cast<uint8_t>(orvane_driver_effects_visible(&d))) == 1 &&
        r.actor_sounds.count < ORVANE_HAZARD_SOUND_CAPACITY)
        orvane_hazard_sound_append(&r.actor_sounds, 183);

    // 31. Palette.
    d.palette_bank = orvane_driver_palette_select(&d.palette_requests, static_cast<int16_t>(d.invulnerability_timer),
                                                  d.lightning_timer, static_cast<uint8_t>(r.scene_clock));

    // 32. Surface trail.
    if (r.surface_trail_rules) {
        // The finish camera is passed alongside the character camera's yaw, and the horizon is
        // worked out afresh, so the trail uses the view after this tick's sky and camera steps.
        const orvane_trail_finish_camera finish{r.finish_camera_x, r.finish_camera_y, r.finish_camera_yaw,
                                                r.finish_camera_active};
        orvane_surface_trail_input trail{};
        if (!orvane_surface_trail_driver_inputs(&d, orvane_character_camera_yaw(&r.character_camera), &finish,
                                                r.scene_clock, horizon_byte(r), t->sine, t->sine_count, &trail) ||
            orvane_surface_trail_tick(&r.surface_trail, r.surface_trail_rules, &trail, t->sine, t->sine_count) < 0)
            return kFailed;
    }

    // 33. Impact effects.
    if (has_impact_art(t) && !orvane_impact_effect_tick(&d, t->impact_parameters)) return kFailed;

    // 34. Ghost capture: every tick up to and including the finishing one.
    if (phase0 != ORVANE_RACE_PHASE_FINISHED && r.ghost_recording &&
        !orvane_time_trial_ghost_encoder_append(&r.ghost_encoder, control_word))
        r.ghost_recording = 0;

    // 35. Presentation ticks.
    if (s.phase != ORVANE_RACE_PHASE_FINISHED) {
        // Tested on the committed phase, so the finishing tick is not counted.
        r.presentation_ticks_previous = r.presentation_ticks;
        r.presentation_ticks += 1;
    }

    // 36. Script.
    if (r.script_hooks && r.script_hooks->after_tick) r.script_hooks->after_tick(r.script_hooks->context);
    // Paused and failed ticks return earlier, so the script hook has run only when all the steps
    // went through.
    return 0;
}
