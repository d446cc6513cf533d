/*
 * Starts, restarts, rescues and pauses a one-player race, and runs its sky, ambient, teepee and
 * camera steps as well as the start and hand-over of its ghost capture. The functions share one
 * caller-owned record: init fills it from the race rules, and restart rebuilds it from the sources
 * and rule pointers init stored there. Both set up the runtime and the character camera before
 * snow, sky and ghost capture, because those read the driver, the camera yaw and the session. Once
 * the session finishes, the camera step passes from following the driver to a held finish view.
 */
#include "race2d/time_trial.h"

#include <cstring>

#include "pack/item_table.h"
#include "race2d/driver_input.h"
#include "race2d/visual_random.h"

namespace {

// A null pointer fails here too, so init can pass the table's entry unchecked. The speed must lie
// between 1 and 0x7E00000, which is 2016 in 16.16 fixed point.
bool mushroom_rules_usable(const orvane_mushroom_rules* r) {
    return r && r->boost_ticks != 0 && r->golden_actor_ticks != 0 && r->acceleration_units >= 1 &&
           r->max_speed_q16 >= 1 && r->max_speed_q16 <= 0x7E00000u;
}

// Adapts the generator to the callback form the props take; the context must point to the race's
// main_visual_rng_state.
uint32_t props_generator(void* context) { return main_visual_random(static_cast<uint32_t*>(context)); }

// Copies a family from its source: 1 done, 0 for a count above 64 or a missing source.
template <typename Family, typename Record>
bool load_family(Family& f, const Record* source, uint64_t count) {
    return orvane_hazard_family_load(f, source, count);
}

// Copies a family again from its stored source.
template <typename Family>
bool reload_family(Family& f) {
    // The family supplies its own source and count, so the list it was first loaded from must stay
    // alive for as long as the race can be restarted.
    return load_family(f, f.source, f.count);
}

// The finish view wins while it is active; otherwise the character camera must already be
// initialised.
uint16_t camera_yaw(const orvane_recovered_time_trial& race) {
    return race.finish_camera_active ? race.finish_camera_yaw : orvane_character_camera_yaw(&race.character_camera);
}

// Phase 0 is where the camera step waits for the finish, so clearing these fields also arms the
// finish sequence again.
void zero_finish_camera(orvane_recovered_time_trial& race) {
    race.finish_camera_x = 0;
    race.finish_camera_y = 0;
    race.finish_camera_yaw = 0;
    race.finish_camera_vertical = 0;
    race.finish_camera_active = 0;
    race.finish_camera_celebration = 0;
    race.finish_camera_cancel = 0;
    race.finish_camera_orbit = 0;
    race.finish_camera_hold = 0;
    race.finish_camera_phase = 0;
}

const orvane_snow_weather_rules* snow_rules(const orvane_recovered_time_trial& race) {
    return race.weather_rules ? &race.weather_rules->snow : nullptr;
}

// The finish camera's vertical byte from the driver's height and surface.
int8_t finish_vertical(const orvane_driver& d) {
    // Shifting by 15 rather than 16 yields half units: a height of 5.0 (0x50000) becomes 10. The
    // cap of 24 is reached at 12.0, and a height below 0.5 gives 0.
    const int32_t z = d.position.position_z_q16;
    if (z > 0) {
        const int32_t v = z >> 15;
        return static_cast<int8_t>(v < 24 ? v : 24);
    }
    // The mask drops bit 0 of the material, so 14 and 15 both pass while 13 becomes 12 and fails.
    // On a passing material the result is 1 for an even bob_phase and 0 for an odd one.
    return ((d.last_material & 0x1E) >= 14 && (d.bob_phase & 1) == 0) ? 1 : 0;
}

}  // namespace

uint16_t orvane_recovered_time_trial_source_control(uint8_t buttons) {
    return orvane_driver_control_word_from_semantic_buttons(buttons);
}

// The race must not be null here; tick_sky_motion checks it before calling.
orvane_sky_motion_input time_trial_sky_input(const orvane_recovered_time_trial* race) {
    orvane_sky_motion_input in{};
    const orvane_driver& d = race->driver;
    const orvane_race_session& s = race->runtime.session;
    in.clock = race->scene_clock;
    orvane_sky_motion_camera_input(&in, &d, race->finish_camera_active, race->finish_camera_yaw,
                                   race->finish_camera_vertical, orvane_character_camera_yaw(&race->character_camera));
    // There is a single racer, so both progress inputs carry the same value.
    in.progress_a = s.max_progress_raw;
    in.progress_b = s.max_progress_raw;
    in.checkpoint = s.checkpoint_raw;
    in.lap = s.lap_raw;
    in.race_mode = 0;
    in.flash = d.lightning_timer > 0 ? 1 : 0;
    in.hold = 0;
    in.precise = 1;
    return in;
}

// Reads the runtime's session and tables, so the runtime must be set up first. Without tables the
// sky gets a null sine pointer with a count of 0.
int tick_sky_motion(orvane_recovered_time_trial* race, int /*start*/) {
    if (!race) return 0;
    const orvane_sky_motion_input in = time_trial_sky_input(race);
    const orvane_driver_tables* t = race->runtime.tables;
    return orvane_sky_motion_init(&race->sky_motion, race->sky_motion_rules, &in, t ? t->sine : nullptr,
                                  t ? t->sine_count : 0) >= 0
               ? 1
               : 0;
}

// The sky state comes in as a parameter instead of being read from the race, so the caller decides
// which state the ambient step sees.
int tick_ambient(orvane_recovered_time_trial* race, uint32_t mode, const orvane_sky_motion* sky) {
    if (!race || !sky) return 0;
    const orvane_driver& d = race->driver;
    const orvane_race_session& s = race->runtime.session;
    orvane_ambient_input in{};
    in.scene_clock = race->scene_clock;
    in.steering_state_flags = d.steering.steering_state_flags;
    in.speed_q16 = d.kart.speed_q16;
    in.base_speed_q16 = d.input.input_base_speed_q16;
    in.progress = s.max_progress_raw;
    // The lone driver is also the leader.
    in.leader_progress = s.max_progress_raw;
    in.lap = s.lap_raw;
    in.race_stage = s.phase == ORVANE_RACE_PHASE_RACING ? 3 : 0;
    in.sky_phase = sky->sky_phase;
    // Only one sky state is handed in, so the phases before and after are equal.
    in.sky_phase_after = sky->sky_phase;
    in.sky_elapsed = sky->sky_elapsed;
    in.sky_transition_counter = sky->sky_transition_counter;
    return orvane_ambient_tick(&race->ambient, race->ambient_rules, mode, &in) >= 0 ? 1 : 0;
}

// Hands the props a copy of the driver's values as a list of one victim. Only the ride timer is
// taken back from it; the driver's own position, speed and motion are not written.
int tick_teepees(orvane_recovered_time_trial* race) {
    if (!race || !race->runtime.tables) return 0;
    orvane_driver& d = race->driver;
    orvane_teepee_victim victim{};
    victim.x_q16 = d.position.position_x_q16;
    victim.y_q16 = d.position.position_y_q16;
    victim.height_q16 = d.position.position_z_q16;
    victim.speed_q16 = static_cast<uint32_t>(d.kart.speed_q16);
    victim.motion_x = d.kart.motion_component_x;
    victim.motion_y = d.kart.motion_component_y;
    victim.invulnerable = d.invulnerability_timer;
    victim.heading = static_cast<uint16_t>(d.steering.steering_offset);
    victim.ride_timer = race->teepee_ride;
    victim.counted = 1;
    victim.retired = (d.steering.steering_state_flags & 0x20u) ? 1 : 0;
    const int launched = orvane_course_props_tick_teepees(&race->props, &victim, 1, race->runtime.tables->sine,
                                                          race->runtime.tables->sine_count, race->scene_clock);
    if (launched < 0) return 0;
    // Stored after the failure check, so a failed step keeps the old timer.
    race->teepee_ride = victim.ride_timer;
    if (launched > 0) {
        orvane_driver_audio_request& s = d.sound_request;
        // The serial rises on each launch, so two launches with the same sound number still make
        // different requests.
        s.serial += 1;
        s.sound = 372;
        s.sound2 = 0;
        s.volume = 0x0100;
        s.pitch = 0;
        s.flag = 1;
        s.flag2 = 0;
    }
    return 1;
}

// The record key and roster driver come from the session, so the runtime has to be initialised or
// restarted before this.
int reset_ghost_capture(orvane_recovered_time_trial* race) {
    if (!race) return 0;
    const orvane_race_session& s = race->runtime.session;
    orvane_time_trial_ghost_record_init(&race->ghost_record, s.record_key.words[6] & 0xFFu,
                                        s.record_key.words[0] & 0xFFu);
    orvane_time_trial_ghost_record_set_roster_driver(&race->ghost_record, s.roster_driver & 0xFFu);
    // The encoder's buffer is the record itself from just behind the header, sized to what
    // remains. Header and stream thus form one block that the ghost candidate can copy whole.
    race->ghost_recording = static_cast<uint8_t>(orvane_time_trial_ghost_encoder_init(
        &race->ghost_encoder, reinterpret_cast<uint8_t*>(&race->ghost_record) + ORVANE_TIME_TRIAL_GHOST_HEADER_SIZE,
        ORVANE_TIME_TRIAL_GHOST_RECORD_SIZE - ORVANE_TIME_TRIAL_GHOST_HEADER_SIZE));
    return race->ghost_recording ? 1 : 0;
}

int orvane_recovered_time_trial_init(orvane_recovered_time_trial* race, const orvane_race_rules* rules) {
    // Checked before the memset, so a refusal here leaves the record as it was.
    if (!race || !rules || !mushroom_rules_usable(rules->driver_tables.mushroom_rules)) return 1;
    // This also clears script_hooks, so the owner has to set the hooks after init. It puts the
    // random state at 0 as well, where the props init below begins.
    std::memset(static_cast<void*>(race), 0, sizeof(*race));
    const orvane_course_actor_lists& a = rules->actor_lists;
    if (!orvane_course_props_init_with_random(&race->props, a.props, a.prop_count, props_generator,
                                              &race->main_visual_rng_state))
        return 1;
    if (!load_family(race->lava_bubbles, a.lava_bubbles, a.lava_bubble_count) ||
        !load_family(race->dolmars, a.dolmars, a.dolmar_count) || !load_family(race->crabs, a.crabs, a.crab_count) ||
        !load_family(race->seagulls, a.seagulls, a.seagull_count) ||
        !load_family(race->cannonballs, a.cannonballs, a.cannonball_count) ||
        !load_family(race->gulpas, a.gulpas, a.gulpa_count) || !load_family(race->mice, a.mice, a.mouse_count) ||
        !load_family(race->thunderclouds, a.thunderclouds, a.thundercloud_count) ||
        !load_family(race->falling_stars, a.falling_stars, a.falling_star_count) ||
        !load_family(race->snowmen, a.snowmen, a.snowman_count) ||
        !load_family(race->penguins, a.penguins, a.penguin_count) ||
        !load_family(race->fantels, a.fantels, a.fantel_count))
        return 1;

    orvane_driver& d = race->driver;
    // The rules' driver is only the base; the settings below are laid over it, and the flag words
    // are ORed so that the bits from the rules stay.
    d = rules->initial_driver;
    race->lap_hud_pending = 1;
    race->lap_hud_displayed = 1;
    race->lap_hud_initialized = 1;
    d.impact_anchor_x = 120;
    d.impact_anchor_y = 140;
    d.impact_anchor_depth = 256;
    d.impact_effects_enabled = 1;
    d.steering.steering_state_flags |= 0x8000u;
    d.full_rules = 1;
    d.off_raster_tolerated = 1;
    d.hazards_enabled = 1;
    d.water_enabled = 1;
    d.recovery_event_flags |= 3u;

    race->sky_motion_rules = rules->sky_motion;
    race->ambient_rules = rules->ambient;
    race->finish_asset = rules->finish;
    race->weather_rules = rules->weather;
    race->recovery_fx_rules = rules->recovery_fx;
    race->surface_trail_rules = rules->surface_trail;
    // The gate opens only if the recovery effect asset exists too.
    race->ice_gate = (rules->recovery_fx && rules->ice_gate) ? 1 : 0;
    // Has to precede the ambient init, which is given this palette. Without a source palette it
    // stays at the zeros of the memset.
    if (rules->ambient_palette) std::memcpy(race->course_palette, rules->ambient_palette, sizeof(race->course_palette));
    if (orvane_ambient_init(&race->ambient, race->ambient_rules, race->course_palette) < 0) return 2;

    race->cirrel_start_rules = rules->cirrel_start_values;
    // Without start rules the path is not read and the flag is 0.
    race->cirrel_hover_valid = static_cast<uint8_t>(
        race->cirrel_start_rules && orvane_gp_cirrel_hover_path_read(race->cirrel_start_rules, &race->cirrel_hover_path));
    race->cirrel_finish_rules = rules->finish_cirrel_rules;
    race->fantel_rules = rules->driver_tables.fantel_rules;
    race->mushrooms_remaining = ORVANE_TIME_TRIAL_MUSHROOMS;
    // Comes before the snow init, which takes its yaw from this camera.
    orvane_character_camera_init(&race->character_camera, static_cast<uint16_t>(d.steering.steering_offset));
    if (orvane_race_runtime_init_recovered(&race->runtime, &rules->setup, &race->driver, &rules->driver_tables) != 0)
        return 2;
    race->voice_character = rules->voice_class;
    if (orvane_snow_weather_init(&race->snow_weather, snow_rules(*race), d.position.position_x_q16,
                                 d.position.position_y_q16, camera_yaw(*race)) < 0)
        return 1;
    // The sky needs the runtime's tables and session, and the ghost capture its record key, so
    // both come after the runtime init.
    if (!tick_sky_motion(race, 1)) return 2;
    if (!reset_ghost_capture(race)) return 2;
    return 0;
}

// Needs a record that init has filled, since sources, rule pointers and palette are reused from
// it. The script hooks are left in place. After a failure the record is only partly reset.
int orvane_recovered_time_trial_restart(orvane_recovered_time_trial* race) {
    if (!race) return 1;
    // Init starts the props from a random state of 0, so a restart must return to it before the
    // props draw again.
    race->main_visual_rng_state = 0;
    if (!orvane_course_props_init_with_random(&race->props, race->props.source, race->props.count, props_generator,
                                              &race->main_visual_rng_state))
        return 1;
    if (!reload_family(race->lava_bubbles) || !reload_family(race->dolmars) || !reload_family(race->crabs) ||
        !reload_family(race->seagulls) || !reload_family(race->cannonballs))
        return 1;
    orvane_race_runtime_restart(&race->runtime);
    race->lap_hud_pending = 1;
    race->lap_hud_displayed = 1;
    race->lap_hud_initialized = 1;
    // The clock and the sky state go back to zero before tick_sky_motion below resolves the sky
    // from them.
    race->scene_clock = 0;
    race->sky_motion = orvane_sky_motion{};
    if (orvane_ambient_init(&race->ambient, race->ambient_rules, race->course_palette) < 0) return 2;
    if (!reload_family(race->gulpas) || !reload_family(race->mice) || !reload_family(race->thunderclouds) ||
        !reload_family(race->falling_stars) || !reload_family(race->snowmen) || !reload_family(race->penguins) ||
        !reload_family(race->fantels))
        return 2;
    race->thunderclouds.strike_stage[0] = 0;
    race->thunderclouds.strike_stage[1] = 0;

    race->actor_sounds = orvane_hazard_sound_list{};
    race->cannonball_motion = orvane_cannonball_sound_list{};
    race->dolmar_motion = orvane_dolmar_thump_list{};
    race->prop_sounds = orvane_course_prop_sound_list{};
    race->contact_voices = orvane_contact_voice_list{};
    race->lava_smoke = orvane_lava_smoke_state{};
    race->recovery_fx = orvane_recovery_fx_state{};
    race->surface_trail = orvane_surface_trail{};
    race->recovery_fx_events = 0;
    race->official_sprite = orvane_time_trial_official_sprite{};
    race->cirrel = orvane_gp_cirrel{};
    race->hazard_effect_72 = 0;
    race->previous_buttons = 0;
    for (orvane_fantel_attack& f : race->fantel_attacks) f = orvane_fantel_attack{};
    race->previous_control_word = 0;
    race->fantel_music = 0;
    race->item_release_latch = 0;
    race->driver.item_requests_b2 = 0;
    race->previous_item_control = 0;
    race->paused = 0;
    race->last_runtime_status = 0;
    race->teepee_ride = 0;
    race->mushrooms_remaining = ORVANE_TIME_TRIAL_MUSHROOMS;

    // Reads the steering offset after the runtime restart above.
    orvane_character_camera_init(&race->character_camera,
                                 static_cast<uint16_t>(race->driver.steering.steering_offset));
    // Must come before the snow init: with finish_camera_active still set from the last run,
    // camera_yaw would return the old finish yaw.
    zero_finish_camera(*race);
    const orvane_driver& d = race->driver;
    if (orvane_snow_weather_init(&race->snow_weather, snow_rules(*race), d.position.position_x_q16,
                                 d.position.position_y_q16, camera_yaw(*race)) < 0)
        return 2;
    if (!tick_sky_motion(race, 1)) return 2;
    if (!reset_ghost_capture(race)) return 2;
    return 0;
}

// Puts the driver back at the session's rescue point while clock, props, hazards and mushrooms
// stay as they are.
int apply_rescue(orvane_recovered_time_trial* race, int clear_recording) {
    if (!race) return 1;
    orvane_driver& d = race->driver;
    // Tested before the session is asked, so a refusal here changes nothing. In water a hop_mode
    // above 2 refuses, which covers the sinking state, 4.
    if (race->paused || d.hazard_kind != 0 || (d.water_active && d.motion.hop_mode > 2)) return 3;
    orvane_race_session& s = race->runtime.session;
    if (orvane_race_session_apply_rescue(&s) != 1) return 3;

    // The counters that must keep rising survive the rebuild.
    const uint32_t cue_count = d.charged_audio_cue_count;
    const orvane_driver_audio_request sound = d.sound_request;
    const orvane_driver_audio_request voice = d.voice_request;
    d = race->runtime.initial_driver;
    d.charged_audio_cue_count = cue_count;
    d.sound_request = sound;
    d.voice_request = voice;
    // The rescue heading goes into the absolute angles and the offset becomes 0, which is also the
    // value the character camera restarts from below.
    d.steering.steering_angle = static_cast<int16_t>(s.rescue_heading);
    d.kart.heading = static_cast<int16_t>(s.rescue_heading);
    d.steering.steering_offset = 0;
    d.steering.steering_base_angle = 0;
    d.position.position_x_q16 = s.rescue_x_q16;
    d.position.position_y_q16 = s.rescue_y_q16;

    race->previous_buttons = 0;
    d.item_requests_b2 = 0;
    race->previous_item_control = 0;
    orvane_character_camera_init(&race->character_camera, 0);
    zero_finish_camera(*race);
    race->runtime.boundary_exit = 0;
    // With the flag at 0, ghost_candidate refuses this run even if it finishes.
    if (clear_recording) race->ghost_recording = 0;
    return 0;
}

int orvane_recovered_time_trial_rescue(orvane_recovered_time_trial* race) { return apply_rescue(race, 1); }

int orvane_recovered_time_trial_set_paused(orvane_recovered_time_trial* race, int paused) {
    if (!race) return 1;
    race->paused = paused != 0 ? 1 : 0;
    return 0;
}

int orvane_recovered_time_trial_ghost_candidate(const orvane_recovered_time_trial* race, uint8_t* out) {
    if (!race || !out || !race->ghost_recording || race->runtime.session.phase != ORVANE_RACE_PHASE_FINISHED) return 0;
    const uint32_t t = orvane_race_session_total_ticks(&race->runtime.session);
    // The time must fit in 16 bits and not be zero: 65535 ticks is accepted, 65536 is not.
    if (t < 1 || t > 65535) return 0;
    std::memcpy(out, &race->ghost_record, ORVANE_TIME_TRIAL_GHOST_RECORD_SIZE);
    // The time is written into the copy only; the race's own record stays unchanged.
    orvane_time_trial_ghost_record_set_time(reinterpret_cast<orvane_time_trial_ghost_record*>(out), t);
    return 1;
}

// Without a hook the mushroom is used as normal. Only an answer of 0 cancels: with two left, the
// hook gets the double mushroom code, and any nonzero reply lets the use go on.
int script_cancels_mushroom(orvane_recovered_time_trial* race) {
    if (!race || !race->script_hooks || !race->script_hooks->item_use || race->mushrooms_remaining > 3) return 0;
    const uint16_t answer = race->script_hooks->item_use(race->script_hooks->context, 0,
                                                         orvane_time_trial_mushroom_code(race->mushrooms_remaining));
    return answer == 0 ? 1 : 0;
}

uint16_t orvane_time_trial_mushroom_code(uint32_t remaining) {
    static constexpr uint16_t kHeld[4] = {0, ORVANE_GP_ITEM_GOLDEN_IN_USE, ORVANE_GP_ITEM_DOUBLE_MUSHROOM,
                                          ORVANE_GP_ITEM_TRIPLE_MUSHROOM};
    // The range test guards the table index.
    return remaining <= 3 ? kHeld[remaining] : 0;
}

// Phase 0 follows the driver, 8 waits after the finish for hop_mode 0, and 10 holds the finish
// view.
int tick_character_camera(orvane_recovered_time_trial* race) {
    if (!race) return 0;
    const orvane_driver& d = race->driver;
    if (race->finish_asset && race->runtime.session.phase == ORVANE_RACE_PHASE_FINISHED &&
        race->finish_camera_phase == 0) {
        zero_finish_camera(*race);
        race->finish_camera_phase = 8;
    }
    // In phase 10 the character camera is no longer ticked, so its yaw stays where the finish view
    // took it.
    if (race->finish_camera_phase == 0 || race->finish_camera_phase == 8) {
        const orvane_character_camera_target target{static_cast<uint16_t>(d.steering.steering_offset),
                                                    d.steering.steering_response_status,
                                                    d.steering.steering_turn_angle,
                                                    d.steering.steering_control_word};
        if (orvane_character_camera_tick(&race->character_camera, &target) != 1) return 0;
    }
    const orvane_finish_asset* f = race->finish_asset;
    if (!f) return 1;
    // Checked on each call that has a finish asset, not just after the finish, so a bad asset
    // fails during the race already.
    if (f->distance_step < 1 || f->distance_step > 32768 || f->end_distance < 1 || f->end_distance > 32768 ||
        f->hold_ticks <= 0 || f->end_ticks <= 0 || f->rank_limit > 7)
        return 0;
    race->finish_camera_celebration = 0;
    race->finish_camera_cancel = 0;
    if (race->finish_camera_phase == 8) {
        // Copied anew on every tick of phase 8, so the held view keeps the values of the tick on
        // which hop_mode reached 0.
        race->finish_camera_x = d.position.position_x_q16;
        race->finish_camera_y = d.position.position_y_q16;
        race->finish_camera_yaw = orvane_character_camera_yaw(&race->character_camera);
        race->finish_camera_vertical = finish_vertical(d);
        race->finish_camera_active = 0;
        if (d.motion.hop_mode == 0) {
            race->finish_camera_orbit = 0;
            race->finish_camera_hold = 0;
            race->finish_camera_active = 1;
            race->finish_camera_phase = 10;
        }
    } else if (race->finish_camera_phase == 10) {
        // Once the vertical offset reaches 0 it is not computed again in this phase, so later
        // bobbing cannot move the view.
        if (race->finish_camera_vertical != 0) race->finish_camera_vertical = finish_vertical(d);
    }
    return 1;
}
