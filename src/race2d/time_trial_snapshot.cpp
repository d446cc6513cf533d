/*
 * Turns race state into values that can be compared or read from outside: a 64-bit digest of the
 * snow weather, and a flat snapshot of a whole Time Trial. The digest hashes the flakes first and
 * carries that hash on into the remaining weather fields; the cached form reuses the flakes' part
 * while their bytes are unchanged. The snapshot is zeroed, filled by the shared helper, then
 * completed with Time Trial fields, some copied and some derived from several pieces of state. The
 * race and the weather are only read.
 */
#include "race2d/time_trial_snapshot.h"

#include <cstring>

#include "base/fnv.h"

namespace {

// Signed fields widen by sign extension.
uint32_t widen(int32_t v) { return static_cast<uint32_t>(v); }

}  // namespace

namespace {

// The flakes' part of the snow digest, continuing from `hash`.
uint64_t digest_flakes(const orvane_snow_weather& w, uint64_t hash) {
    // Starts from the hash passed in rather than a fresh offset, so the flakes can be one link in
    // a longer digest.
    tova_fnv1a64_stream stream{hash, 0};
    auto word = [&stream](uint32_t v) { tova_fnv_stream_feed(&stream, v, 4); };
    // Fields are fed one by one, 28 bytes per flake, so padding in the struct cannot affect the
    // result. Changing the order or width of a field changes every digest.
    for (const orvane_snow_flake& f : w.flakes) {
        word(widen(f.x));
        word(widen(f.y));
        word(f.kind);
        word(widen(f.active));
        word(widen(f.phase));
        word(f.flags);
        word(widen(f.growth));
    }
    return tova_fnv_stream_result(stream);
}

// The rest of the snow digest after the flakes.
uint64_t digest_weather(const orvane_snow_weather& w, uint64_t hash) {
    // Each word replaces the captured hash, so the order of the calls below is part of the digest.
    auto word = [&hash](uint32_t v) { hash = tova_fnv1a64_le(hash, v, 4); };
    word(widen(w.anchor_x));
    word(widen(w.anchor_y));
    word(widen(w.anchor_yaw));
    word(w.initialized);
    word(w.enabled);
    word(w.render_count);
    word(w.render_parity);
    return hash;
}

}  // namespace

uint64_t orvane_snow_weather_digest(const orvane_snow_weather* w) {
    if (!w) return 0;
    // FNV-1a 64 over every field as a 4-byte little-endian word.
    return digest_weather(*w, digest_flakes(*w, TOVA_FNV1A64_OFFSET));
}

// Gives the same value as the plain digest, as it runs the same two parts from the same offset.
// The cache must start with flakes_valid at 0, so that the first call fills it.
uint64_t orvane_snow_weather_digest_cached(const orvane_snow_weather* w, orvane_snow_digest_cache* cache) {
    if (!w) return 0;
    if (!cache) return orvane_snow_weather_digest(w);
    // A raw byte comparison is enough: equal bytes mean equal fields, and a difference in padding
    // alone merely costs another hash.
    if (cache->flakes_valid == 0 || std::memcmp(cache->flakes_seen, w->flakes, sizeof w->flakes) != 0) {
        std::memcpy(cache->flakes_seen, w->flakes, sizeof w->flakes);
        cache->flakes_valid = 1;
        // The block's stored hash belongs to the old flakes, so it has to be dropped whenever the
        // copy is replaced.
        tova_fnv_block_forget(&cache->flakes);
    }
    const uint64_t flakes = tova_fnv_block_feed(&cache->flakes, TOVA_FNV1A64_OFFSET,
                                                [w](uint64_t hash) { return digest_flakes(*w, hash); });
    // These seven words are hashed on every call, so a change to them needs no cache check.
    return digest_weather(*w, flakes);
}

int orvane_recovered_time_trial_snapshot(const orvane_recovered_time_trial* race, orvane_time_trial_snapshot* out) {
    // The runtime must point at the driver inside this same record. A race copied byte by byte to
    // another address still points at the old driver and is refused, with the output untouched.
    if (!race || !out || race->runtime.driver != &race->driver) return 1;
    const orvane_recovered_time_trial& r = *race;
    const orvane_driver& d = r.driver;
    const orvane_race_session& s = r.runtime.session;
    // Zeroed first, so that two snapshots of the same race are byte-identical.
    std::memset(static_cast<void*>(out), 0, sizeof(*out));
    orvane_time_trial_snapshot& o = *out;
    // Runs ahead of the assignments below, so those win wherever both set a field.
    orvane_race_snapshot_fill_shared(o, r);

    o.phase = s.phase;
    o.presentation_ticks_previous = r.presentation_ticks_previous;
    o.lap_hud_pending = r.lap_hud_pending;
    o.lap_hud_displayed = r.lap_hud_displayed;
    o.lap_hud_initialized = r.lap_hud_initialized;
    o.record_key = s.record_key;
    o.roster_driver = s.roster_driver;


    o.driver.steering_response_selector_flags = d.steering.steering_response_selector_flags;
    // The water fields read 0 unless the driver is in water, whatever the motion state still
    // holds.
    o.driver.water_fell_in = d.water_active ? d.motion.fell_in : 0;
    // With recovery effect rules the lift is taken from the official's retrieval flag; without
    // them it follows the expiry of the deep water timer.
    if (r.recovery_fx_rules)
        o.driver.water_lifted = (d.water_active && r.cirrel.cirrel_retrieval_effect_started) ? 1 : 0;
    else
        o.driver.water_lifted = d.water_active ? d.motion.deep_water_expired : 0;
    o.driver.recovery_flash = r.recovery_fx_events & 1;
    // True at clock 0, 8, 16 and so on, so also on a freshly started race.
    o.eighth_tick = (r.scene_clock % 8u) == 0 ? 1 : 0;
    o.heading = d.kart.heading;
    // Same choice as the race's own camera_yaw, so readers need not test the active flag
    // themselves.
    o.view_yaw = r.finish_camera_active ? r.finish_camera_yaw : orvane_character_camera_yaw(&r.character_camera);
    o.finish_camera_x = r.finish_camera_x;
    o.finish_camera_y = r.finish_camera_y;
    o.finish_camera_yaw = r.finish_camera_yaw;
    o.finish_camera_vertical = r.finish_camera_vertical;
    o.finish_camera_active = r.finish_camera_active;
    o.finish_camera_celebration = r.finish_camera_celebration;
    o.finish_camera_cancel = r.finish_camera_cancel;
    o.finish_camera_orbit = r.finish_camera_orbit;
    o.finish_camera_hold = r.finish_camera_hold;
    o.finish_camera_phase = r.finish_camera_phase;
    o.steering_state_flags_again = d.steering.steering_state_flags;
    o.camera_adjustment = r.character_camera.camera_adjustment;
    o.steering_heading = d.steering.steering_heading;
    o.steering_response_q8_again = d.steering.steering_response_q8;
    o.steering_turn_angle = d.steering.steering_turn_angle;
    o.charged_exit_count = d.charged_exit_count;
    o.charged_audio_cue_count = d.charged_audio_cue_count;
    o.charged_particle_count = d.charged_particle_count;
    o.charged_particle_age = d.charged_particle_age;
    // Either the tables or the modern rules may be absent, and both cases report no modern rules.
    const orvane_modern_drift_rules* modern = r.runtime.tables ? r.runtime.tables->modern_rules : nullptr;
    o.modern_rules_present = modern ? 1 : 0;
    o.modern_drift = d.modern_drift;
    // An all-zero launch mask counts as having no air rules.
    o.air_rules_present = (modern && modern->air.launch_mask != 0) ? 1 : 0;
    o.modern_air = d.modern_air;
    o.mushrooms_remaining = r.mushrooms_remaining;
    o.boost_hold = d.steering.steering_driver_mode == 8 ? 1 : 0;
    o.steering_exit_timer = d.steering.steering_exit_timer;

    o.laps_completed = s.laps_completed;
    o.lap_count = s.lap_count;
    o.countdown_remaining = s.countdown_remaining;
    o.start_checkpoint = s.start_checkpoint;
    o.next_route_index = s.next_route_index;
    o.point_count = s.point_count;
    o.elapsed_ticks = s.elapsed_ticks;
    o.total_ticks = orvane_race_session_total_ticks(&s);

    o.sound_request = d.sound_request;
    o.voice_request = d.voice_request;
    o.boost_particle_age = d.boost_particle_age;
    o.boost_particle_birth_height_q16 = d.boost_particle_birth_height_q16;
    o.palette_bank = d.palette_bank;

    // The props and families are copied as whole structs, source pointers included, so the source
    // lists must outlive any reader that follows those pointers.
    o.props = r.props;
    o.lava_bubbles = r.lava_bubbles;
    o.dolmars = r.dolmars;
    o.crabs = r.crabs;
    o.seagulls = r.seagulls;
    o.gulpas = r.gulpas;
    o.snowmen = r.snowmen;
    o.mice = r.mice;
    o.thunderclouds = r.thunderclouds;
    o.thundercloud_spare = r.thundercloud_spare;
    o.falling_stars = r.falling_stars;
    o.penguins = r.penguins;
    o.fantels = r.fantels;
    o.actor_sounds = r.actor_sounds;
    o.cannonballs = r.cannonballs;
    o.cannonball_motion = r.cannonball_motion;
    o.dolmar_motion = r.dolmar_motion;
    o.prop_sounds = r.prop_sounds;
    o.contact_voices = r.contact_voices;


    o.main_visual_rng_state = r.main_visual_rng_state;
    o.lightning_timer_again = d.lightning_timer;
    o.current_lap_ticks = orvane_race_session_current_lap_ticks(&s);
    // The size is that of the destination, so the session's array must be at least as long.
    std::memcpy(o.lap_ticks, s.lap_ticks, sizeof(o.lap_ticks));
    o.rescue_count = s.rescue_count;
    const bool sinking = d.water_active && d.motion.hop_mode == 4;
    o.sinking = sinking ? 1 : 0;
    // While sinking, drift_charge serves as the timer: 144 gives a depth of 0, and 40 gives 104.
    o.sink_depth = sinking ? static_cast<uint16_t>(144 - d.drift_charge) : 0;

    o.cirrel_x = r.cirrel.cirrel_x;
    o.cirrel_y = r.cirrel.cirrel_y;
    o.cirrel_source_state = orvane_gp_cirrel_source_state(&r.cirrel);
    o.cirrel_scale = orvane_gp_cirrel_scale(&r.cirrel);
    o.cirrel_visible = static_cast<uint8_t>(r.cirrel.cirrel_visible & 1u);
    o.cirrel_art_bank = r.cirrel.cirrel_art_bank;
    // A nonzero hazard_kind is what makes hop_mode and drift_charge hazard values; otherwise both
    // fields read 0.
    o.hazard_hop_mode = d.hazard_kind ? d.motion.hop_mode : 0;
    o.hazard_timer = d.hazard_kind ? d.drift_charge : 0;
    o.fall_frames_76 = d.fall_frames_76;
    o.driver_hidden = orvane_driver_effects_visible(&d) ? 0 : 1;
    o.paused = r.paused;
    // Bit 7 of the cell is ignored, so 0x7F and 0xFF both count as off the route, but only while
    // the cell is marked valid.
    o.off_route = (d.position.track_cell_valid && (d.position.track_cell & 0x7F) == 0x7F) ? 1 : 0;
    o.results_overlay = 0;  // the host's screens, not the race's

    std::memcpy(o.fantel_attacks, r.fantel_attacks, sizeof(o.fantel_attacks));
    o.lava_smoke = r.lava_smoke;
    o.recovery_fx = r.recovery_fx;
    o.surface_trail = r.surface_trail;
    std::memcpy(o.impact_slots, d.impact_slots, sizeof(o.impact_slots));
    o.recovery_fx_events = r.recovery_fx_events;
    o.official_sprite = r.official_sprite;
    o.fantel_music = r.fantel_music;
    o.shrink_timer = d.shrink_timer;
    return 0;
}
