// The read-only picture of a Time Trial after a tick: what the presentation draws, the HUD and
// results read, the audio director hears and the developer runs print. Taking one changes
// nothing in the race.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/fnv.h"
#include "race2d/time_trial.h"

// The sky motion's view fields, from sky_view_scroll_x_0 to the end of the record.
constexpr size_t ORVANE_SKY_VIEW_OFFSET = offsetof(orvane_sky_motion, sky_view_scroll_x_0);
constexpr size_t ORVANE_SKY_VIEW_BYTES = sizeof(orvane_sky_motion) - ORVANE_SKY_VIEW_OFFSET;

// The driver's pose and effect view of one tick, the same block in the Time Trial's and the GP's
// snapshots.
struct orvane_race_snapshot_driver {
    int32_t position_x_q16;
    int32_t position_y_q16;
    int32_t position_z_q16;
    int32_t speed_q16;
    uint32_t steering_state_flags;
    int32_t height_q16;
    int32_t effect_speed_q16;
    uint16_t steering_control_word;
    uint16_t steering_response_flags;
    uint16_t steering_spin_delay;
    uint16_t input_speed_level;
    uint16_t drift_charge;
    int16_t lightning_timer;
    uint8_t steering_source_mode;
    uint8_t steering_driver_mode;
    uint8_t steering_response_status;
    uint8_t steering_response_selector_index;
    uint8_t steering_response_selector_flags;
    uint8_t flattened_64;
    uint8_t last_material;
    int16_t steering_response_q8;
    uint8_t water_fell_in;
    uint8_t recovery_event;
    uint8_t water_lifted;
    uint8_t recovery_flash;
    uint8_t hazard_report_kind;
    uint8_t hazard_report_plain;
    uint8_t jump_launched;
    uint8_t hop_started;
    uint8_t landed;
};

// The driver's art and the decor of one tick (sky view, ambient palette, snow), the same block in
// the Time Trial's and the GP's snapshots.
struct orvane_race_snapshot_art {
    uint8_t flattened_64_again;
    orvane_driver_affine_block affine;
    uint16_t wheel_countdown;
    uint8_t wheel_phase;
    uint8_t bob_phase;
    uint8_t wheel_bank;
    uint8_t wheel_valid;
    uint8_t art_initialized;
    int8_t cell_bob;
    uint8_t sky_view[ORVANE_SKY_VIEW_BYTES];
    uint16_t ambient_palette[ORVANE_AMBIENT_PALETTE_COLOURS];
    uint8_t ambient_palette_dirty[128];
    uint16_t ambient_tile_patches[ORVANE_AMBIENT_TILE_PATCHES];
    uint8_t ambient_tile_patch_count;
    uint8_t ambient_palette_valid;
    uint32_t ambient_digest;
    orvane_snow_render_entry snow_render[ORVANE_SNOW_FLAKES];
    uint8_t snow_render_count;
    uint8_t snow_render_parity;
    uint8_t snow_render_enabled;
    uint8_t snow_render_valid;
    uint64_t snow_weather_digest;
};

struct orvane_time_trial_snapshot {
    // Race.
    uint32_t phase;
    uint32_t presentation_ticks_previous;
    uint8_t lap_hud_pending;
    uint8_t lap_hud_displayed;
    uint8_t lap_hud_initialized;
    orvane_time_trial_record_key record_key;
    uint32_t roster_driver;

    // Driver pose and effect view.
    orvane_race_snapshot_driver driver;
    uint8_t eighth_tick;
    int16_t heading;
    uint16_t view_yaw;
    int32_t finish_camera_x;
    int32_t finish_camera_y;
    uint16_t finish_camera_yaw;
    int8_t finish_camera_vertical;
    uint8_t finish_camera_active;
    uint8_t finish_camera_celebration;
    uint8_t finish_camera_cancel;
    int32_t finish_camera_orbit;
    int32_t finish_camera_hold;
    uint8_t finish_camera_phase;
    uint32_t steering_state_flags_again;
    uint16_t camera_adjustment;
    int16_t steering_heading;
    int16_t steering_response_q8_again;
    int16_t steering_turn_angle;
    uint32_t charged_exit_count;
    uint32_t charged_audio_cue_count;
    uint32_t charged_particle_count;
    uint8_t charged_particle_age;
    uint8_t modern_rules_present;
    orvane_modern_drift_state modern_drift;
    uint8_t air_rules_present;
    orvane_modern_air_state modern_air;
    uint8_t mushrooms_remaining;
    uint8_t boost_hold;
    uint16_t steering_exit_timer;

    // Session.
    uint16_t laps_completed;
    uint16_t lap_count;
    uint16_t countdown_remaining;
    uint16_t start_checkpoint;
    uint64_t next_route_index;
    uint64_t point_count;
    uint32_t elapsed_ticks;
    uint32_t total_ticks;

    // Audio and particles.
    orvane_driver_audio_request sound_request;
    orvane_driver_audio_request voice_request;
    uint8_t boost_particle_age;
    int32_t boost_particle_birth_height_q16;
    uint8_t palette_bank;

    // World: the race record's props, families and their per-tick states, in its layout.
    orvane_course_props props;
    orvane_lava_bubble_family lava_bubbles;
    orvane_dolmar_family dolmars;
    orvane_crab_family crabs;
    orvane_seagull_family seagulls;
    orvane_gulpa_family gulpas;
    orvane_snowman_family snowmen;
    orvane_mouse_family mice;
    orvane_thundercloud_family thunderclouds;
    uint64_t thundercloud_spare;
    orvane_falling_star_family falling_stars;
    orvane_penguin_family penguins;
    orvane_fantel_family fantels;
    orvane_hazard_sound_list actor_sounds;
    orvane_cannonball_family cannonballs;
    orvane_cannonball_sound_list cannonball_motion;
    orvane_dolmar_thump_list dolmar_motion;
    orvane_course_prop_sound_list prop_sounds;
    orvane_contact_voice_list contact_voices;

    orvane_race_snapshot_art art;

    uint32_t main_visual_rng_state;
    int16_t lightning_timer_again;
    uint32_t current_lap_ticks;
    uint32_t lap_ticks[ORVANE_RACE_MAX_LAPS];
    uint32_t rescue_count;
    uint32_t sinking;
    uint16_t sink_depth;

    // Official.
    int16_t cirrel_x;
    int16_t cirrel_y;
    uint16_t cirrel_source_state;
    uint16_t cirrel_scale;
    uint8_t cirrel_visible;
    uint8_t cirrel_art_bank;
    uint8_t hazard_hop_mode;
    uint16_t hazard_timer;
    uint16_t fall_frames_76;
    uint8_t driver_hidden;
    uint8_t paused;
    uint8_t off_route;
    // A pause or results screen over the race: 0 from the race; the host raises it while one of
    // its screens is up, and a display blend between two snapshots then shows the current one.
    uint8_t results_overlay;
    // The finish as the host recorded it: 0 from the race; the host raises result_known once the
    // finish was recorded, and new_record when it made a new record.
    uint8_t result_known;
    uint8_t new_record;

    // Effects.
    orvane_fantel_attack fantel_attacks[ORVANE_TIME_TRIAL_FANTEL_ATTACKS];
    orvane_lava_smoke_state lava_smoke;
    orvane_recovery_fx_state recovery_fx;
    orvane_surface_trail surface_trail;
    orvane_impact_slot impact_slots[ORVANE_DRIVER_IMPACT_SLOTS];
    uint8_t recovery_fx_events;
    orvane_time_trial_official_sprite official_sprite;
    uint8_t fantel_music;
    uint16_t shrink_timer;
};

// 0 filled; 1 for a null race or output, or a race not initialised (its runtime does not move
// the race's own driver). Nothing is written on failure.
int orvane_recovered_time_trial_snapshot(const orvane_recovered_time_trial* race, orvane_time_trial_snapshot* out);

// FNV-1a 64 over 91 little-endian 32-bit words: per flake x, y, kind, active, phase, flags and
// growth; the anchor x, y and yaw, initialized, enabled, and the render count and parity.
uint64_t orvane_snow_weather_digest(const orvane_snow_weather* weather);

// What orvane_snow_weather_digest_cached remembers of the flakes from call to call (still while
// the weather is off). Zero-initialise it; one per weather digested.
struct orvane_snow_digest_cache {
    tova_fnv_block<uint64_t> flakes;
    uint8_t flakes_seen[sizeof(orvane_snow_flake) * ORVANE_SNOW_FLAKES];
    uint8_t flakes_valid;
};

// The same value as orvane_snow_weather_digest, cheaper while the flakes stay; a null cache
// digests plainly.
uint64_t orvane_snow_weather_digest_cached(const orvane_snow_weather* weather, orvane_snow_digest_cache* cache);

// What the Time Trial's and the GP's snapshots both take from their race in the same way, filled
// in one place: the driver's position, motion and steering words, its art (`flattened_64_again`
// through `cell_bob`), the sky view, the ambient palette and the snow. `race` is the race record
// (Time Trial or GP session: its `driver`, `sky_motion`, `ambient` and `snow_weather`); the
// snapshot was zeroed first.
template <typename Snapshot, typename Race>
void orvane_race_snapshot_fill_shared(Snapshot& o, const Race& race) {
    const orvane_driver& d = race.driver;
    o.driver.position_x_q16 = d.position.position_x_q16;
    o.driver.position_y_q16 = d.position.position_y_q16;
    o.driver.position_z_q16 = d.position.position_z_q16;
    o.driver.speed_q16 = d.kart.speed_q16;
    o.driver.steering_state_flags = d.steering.steering_state_flags;
    o.driver.height_q16 = d.position.position_z_q16;
    o.driver.effect_speed_q16 = d.kart.speed_q16;
    o.driver.steering_control_word = d.steering.steering_control_word;
    o.driver.steering_response_flags = d.steering.steering_response_flags;
    o.driver.steering_spin_delay = d.steering.steering_spin_delay;
    o.driver.input_speed_level = d.input.input_speed_level;
    o.driver.drift_charge = d.drift_charge;
    o.driver.lightning_timer = d.lightning_timer;
    o.driver.steering_source_mode = d.steering.steering_source_mode;
    o.driver.steering_driver_mode = d.steering.steering_driver_mode;
    o.driver.steering_response_status = d.steering.steering_response_status;
    o.driver.steering_response_selector_index = d.steering.steering_response_selector_index;
    o.driver.flattened_64 = d.flattened_64;
    o.driver.last_material = d.last_material;
    o.driver.steering_response_q8 = d.steering.steering_response_q8;
    o.driver.recovery_event = d.motion.recovery_event;
    o.driver.hazard_report_kind = d.hazard_report_kind;
    o.driver.hazard_report_plain = d.hazard_report_plain;
    o.driver.jump_launched = d.motion.jump_launched;
    o.driver.hop_started = d.motion.hop_started;
    o.driver.landed = d.motion.landed;

    o.art.flattened_64_again = d.flattened_64;
    o.art.affine = d.affine;
    o.art.wheel_countdown = d.wheel_countdown;
    o.art.wheel_phase = d.wheel_phase;
    o.art.bob_phase = d.bob_phase;
    o.art.wheel_bank = d.wheel_bank;
    o.art.wheel_valid = d.wheel_valid;
    o.art.art_initialized = d.art_initialized;
    o.art.cell_bob = d.cell_bob;

    std::memcpy(o.art.sky_view, reinterpret_cast<const uint8_t*>(&race.sky_motion) + ORVANE_SKY_VIEW_OFFSET,
                ORVANE_SKY_VIEW_BYTES);
    std::memcpy(o.art.ambient_palette, race.ambient.palette, sizeof o.art.ambient_palette);
    std::memcpy(o.art.ambient_palette_dirty, race.ambient.palette_dirty, sizeof o.art.ambient_palette_dirty);
    std::memcpy(o.art.ambient_tile_patches, race.ambient.tile_patches, sizeof o.art.ambient_tile_patches);
    o.art.ambient_tile_patch_count = race.ambient.tile_patch_count;
    o.art.ambient_palette_valid = race.ambient.palette_valid;
    o.art.ambient_digest = orvane_ambient_digest(&race.ambient);
    std::memcpy(o.art.snow_render, race.snow_weather.render, sizeof o.art.snow_render);
    o.art.snow_render_count = race.snow_weather.render_count;
    o.art.snow_render_parity = race.snow_weather.render_parity;
    o.art.snow_render_enabled = race.snow_weather.render_enabled;
    o.art.snow_render_valid = race.snow_weather.render_valid;
    o.art.snow_weather_digest = orvane_snow_weather_digest(&race.snow_weather);
}
