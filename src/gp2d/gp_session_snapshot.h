// The read-only picture of a 2D Pallo GP, Quick Run, VS or Battle race after a tick, seen from
// the active local player: what the presentation draws, the HUD reads and the audio hears.
// Taking one changes nothing in the session.
#pragma once

#include <cstdint>

#include "gp2d/gp_session.h"
#include "race2d/time_trial_snapshot.h"

struct orvane_gp_snapshot_racer {
    int32_t position_x_q16;
    int32_t position_y_q16;
    int32_t position_z_q16;
    uint16_t heading;
    uint16_t steering_heading;
    uint32_t flags;
    uint16_t response_aux;
    uint8_t contact_art_state;
    uint8_t contact_art_timer;
    uint8_t contact_art_frame;
    uint8_t contact_art_side;
    uint8_t character;
    uint8_t drawn_character;
    uint8_t star;
    uint32_t flags_again;
    int32_t height_q16;
    int32_t speed_q16;
    uint16_t lightning_timer;
    uint8_t steering_driver_mode;
    uint8_t bomb_mark;
    uint8_t blast_audible;
    int16_t pan;
    uint32_t fall_count;
    uint8_t fall_shrunk;
    uint8_t palette_bank;
    uint8_t flatten_pending;
    orvane_driver_affine_block affine;
    uint16_t wheel_countdown;
    uint8_t wheel_phase;
    uint8_t bob_phase;
    uint8_t wheel_bank;
    uint8_t wheel_valid;
    uint8_t art_initialized;
    int8_t cell_bob;
    uint8_t visible;
    uint16_t fall_frames_76;
    uint8_t hidden;
    uint8_t balloons;
    uint16_t facing;
    uint8_t bomb;
    uint8_t contact_art_side_half;
    uint16_t response_aux_again;
    int32_t speed_q16_again;
};

struct orvane_gp_race_snapshot {
    // Driver pose and effect view (bit 3 of its steering_response_selector_flags is set while the
    // player's racer is a Battle bomb).
    orvane_race_snapshot_driver driver;
    uint8_t bomb_hud;
    uint8_t finish_mark;
    uint8_t always_one;

    // Race words and the driver art.
    uint16_t launch_revs;
    uint16_t race_mode;
    uint16_t heading;
    uint16_t sprite_heading;
    orvane_race_snapshot_art art;
    uint32_t visual_random_state;
    uint16_t shown_item;

    // HUD and view.
    orvane_gp_rank_hud rank_hud;
    orvane_gp_coin_hud coin_hud;
    uint8_t lap_shown;
    uint8_t lap_shown_previous;
    uint8_t lap_display_initialized;
    uint8_t palette_bank;
    uint8_t pose_low;
    uint16_t view_yaw;
    uint16_t finished_target_angle_ca;
    uint8_t finished_initialized;
    uint8_t finished_route_row_191;
    orvane_gp_finish_camera finish_camera;
    uint16_t pose;
    uint8_t pose_mirror;
    uint8_t star;
    uint8_t protection;
    uint32_t player_stars;
    uint32_t lightning_uses;
    uint8_t lightning_active;
    uint8_t finished;
    uint8_t final_lap;
    uint8_t lightning_flash_window;
    uint8_t lightning_blink;

    // Race.
    uint32_t phase;
    uint16_t laps_completed;
    uint16_t lap_count;
    uint16_t countdown_remaining;
    uint8_t track_cell;
    uint8_t rank;
    uint32_t contact_count;
    uint8_t balloons;
    uint32_t scene_clock;
    uint16_t facing;
    uint8_t bomb;
    uint8_t contact_art_side_half;
    uint16_t response_aux;
    uint8_t finish_state;
    uint8_t race_over;
    uint32_t elapsed_ticks;
    uint32_t finish_ticks_previous;
    uint32_t steering_state_flags_again;
    uint8_t character;

    // World.
    orvane_course_props props;
    orvane_mouse_family mice;
    orvane_thundercloud_family thunderclouds;
    orvane_falling_star_family falling_stars;
    orvane_driver_audio_request sound_request;
    orvane_driver_audio_request voice_request;
    orvane_gp_coin_sparkle sparkles[ORVANE_GP_COIN_SPARKLES];
    orvane_lava_smoke_state lava_smoke;
    orvane_surface_trail surface_trail;
    orvane_gp_dropped_coins dropped_coins;
    orvane_impact_slot impact_slots[ORVANE_DRIVER_IMPACT_SLOTS];
    uint8_t recovery_fx_events;
    orvane_gp_official_sprite official_sprite;
    uint8_t boost_particle_age;
    uint8_t modern_rules_present;
    orvane_modern_drift_state modern_drift;
    uint8_t air_rules_present;
    orvane_modern_air_state modern_air;
    uint32_t charged_audio_cue_count;
    int32_t boost_particle_birth_height_q16;
    orvane_cannonball_sound_list cannonball_motion;
    orvane_dolmar_thump_list dolmar_motion;
    orvane_course_prop_sound_list prop_sounds;
    orvane_contact_voice_list contact_voices;
    orvane_hazard_sound_list actor_sounds;
    uint32_t lap_ticks[ORVANE_RACE_MAX_LAPS];

    // Race clock: centiseconds, the lap times (then the total once every lap is in).
    uint32_t clock_centiseconds;
    uint16_t clock_slots[6];
    uint8_t clock_frame_index;
    uint8_t times_complete;
    uint32_t rescue_count;
    uint32_t water_view[2];

    orvane_gp_race_event events[ORVANE_GP_EVENT_CAPACITY];
    uint8_t event_count;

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
    uint16_t official_pose;  // the recovery effect word: low nibble the effect kind
    // The recovery effects around the player: the freeze's thaw sparkles and the drips.
    orvane_recovery_fx_state recovery_fx;
    // The sunset sky has reached its night stage (its night layer shows).
    uint8_t sky_night;

    orvane_gp_snapshot_racer racers[ORVANE_GP_RACERS - 1];

    // The player's lift while the water recovery carries the kart: its phase (0 none, 1 sinking,
    // 2 rising, 3 carried, 4 set down) and the tick within that phase.
    uint32_t lift_mode;
    uint16_t lift_timer;
    // The driver's charged-exit particle age (1 to 21 while it shows, then 0).
    uint8_t charged_particle_age;
};

// 0 filled; 1 a missing session or output, or a session not initialised (nothing written); 2 a
// pan failure for a visible racer (the snapshot is partly filled and must not be used).
int orvane_gp_race_session_snapshot(const orvane_gp_race_session* session, orvane_gp_race_snapshot* out);
