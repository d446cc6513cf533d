// The 2D Time Trial of one player: one caller-owned record of fixed size holding the driver,
// the course props and hazard families, the race runtime, the decorative states, the race
// official, the cameras, the three mushrooms, the ghost capture and the script hooks. The
// initialiser zeroes and fills it from the race rules; nothing allocates afterwards.
#pragma once

#include <cstdint>

#include "mods/script_race_hooks.h"
#include "pack/driver.h"
#include "pack/recovered_race.h"
#include "race_view/race_camera.h"
#include "race_view/race_official.h"
#include "race2d/ambient.h"
#include "race2d/course_contacts.h"
#include "race2d/course_props.h"
#include "race2d/driver_art_effects.h"
#include "race2d/fantel_attack.h"
#include "race2d/ghost_record.h"
#include "race2d/hazard_motion.h"
#include "race2d/race_runtime.h"
#include "race2d/sky_motion.h"
#include "race2d/snow_weather.h"
#include "race2d/surface_effects.h"
#include "race2d/visual_random.h"

constexpr uint32_t ORVANE_TIME_TRIAL_FANTEL_ATTACKS = 16;
constexpr uint8_t ORVANE_TIME_TRIAL_MUSHROOMS = 3;
constexpr const char* ORVANE_TIME_TRIAL_MODE_NAME = "Time Trial";

// The race official's sprite as the Time Trial places it over a hazard entry.
struct orvane_time_trial_official_sprite {
    uint16_t x;
    uint16_t row;
    uint16_t pose;
    uint8_t counter;  // 0 idle, 1 to 28 running
};

struct orvane_recovered_time_trial {
    orvane_driver driver;  // first: the runtime and the rescue address it through the record
    uint8_t lap_hud_pending;
    uint8_t lap_hud_displayed;
    uint8_t lap_hud_initialized;
    orvane_course_props props;

    orvane_lava_bubble_family lava_bubbles;
    orvane_dolmar_family dolmars;
    orvane_crab_family crabs;
    orvane_seagull_family seagulls;
    orvane_gulpa_family gulpas;
    orvane_snowman_family snowmen;
    orvane_mouse_family mice;
    orvane_thundercloud_family thunderclouds;
    uint64_t thundercloud_spare;  // 0
    orvane_falling_star_family falling_stars;
    orvane_penguin_family penguins;
    orvane_fantel_family fantels;
    orvane_hazard_sound_list actor_sounds;  // reset every tick
    orvane_cannonball_family cannonballs;

    orvane_cannonball_sound_list cannonball_motion;
    orvane_dolmar_thump_list dolmar_motion;
    orvane_course_prop_sound_list prop_sounds;
    orvane_contact_voice_list contact_voices;  // its serial and count are the contact's per-tick pair

    orvane_race_runtime runtime;
    uint32_t scene_clock;
    uint32_t presentation_ticks;
    uint32_t presentation_ticks_previous;

    const orvane_sky_motion_rules* sky_motion_rules;
    const orvane_ambient_asset* ambient_rules;
    const orvane_finish_asset* finish_asset;
    const orvane_weather_asset* weather_rules;
    const orvane_recovery_fx_asset* recovery_fx_rules;
    const orvane_surface_trail_asset* surface_trail_rules;
    uint8_t ice_gate;

    orvane_snow_weather snow_weather;
    uint32_t main_visual_rng_state;
    uint16_t course_palette[256];
    orvane_ambient_state ambient;
    orvane_sky_motion sky_motion;
    uint32_t last_runtime_status;
    uint16_t previous_buttons;
    uint8_t mushrooms_remaining;
    uint8_t previous_item_control;
    uint8_t paused;
    const uint8_t* cirrel_start_rules;
    const orvane_gp_finish_cirrel_rules* cirrel_finish_rules;
    orvane_gp_cirrel cirrel;
    uint16_t hazard_effect_72;
    orvane_character_camera character_camera;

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

    orvane_time_trial_ghost_record ghost_record;
    orvane_time_trial_ghost_encoder ghost_encoder;
    uint8_t ghost_recording;
    orvane_fantel_attack fantel_attacks[ORVANE_TIME_TRIAL_FANTEL_ATTACKS];

    orvane_lava_smoke_state lava_smoke;
    orvane_recovery_fx_state recovery_fx;
    orvane_surface_trail surface_trail;
    uint8_t recovery_fx_events;
    orvane_time_trial_official_sprite official_sprite;
    const orvane_fantel_rules* fantel_rules;
    uint16_t previous_control_word;
    uint8_t fantel_music;
    uint8_t item_release_latch;
    const orvane_script_race_hooks* script_hooks;  // set by the owner; null without scripts
    uint8_t voice_character;                       // a character plus 1, or 0 for the driver slot's own
    int16_t teepee_ride;                           // the driver's teepee ride word (ticks a rider stays on the kart)
    // Working copies the race keeps for the modules it calls: the official's hover path read
    // from the start rules, and the Gulpa positions the driver's capture step looks at.
    orvane_gp_cirrel_hover_path cirrel_hover_path;
    uint8_t cirrel_hover_valid;
    orvane_capture_point gulpa_capture_points[ORVANE_HAZARD_FAMILY_MAX];
    orvane_hazard_list gulpa_capture_list;
};

// 0 ready; 1 invalid arguments or rules; 2 a module failed to start. The record is zeroed after
// the argument checks, so a failed init leaves it unusable.
int orvane_recovered_time_trial_init(orvane_recovered_time_trial* race, const orvane_race_rules* rules);

// One tick from the driving buttons: the converted control word, with bit 0x0004 when the hop
// button (0x40) is newly pressed; previous_buttons takes the buttons (also while paused). 1 for
// a null race or output, else as the source tick.
int orvane_recovered_time_trial_tick(orvane_recovered_time_trial* race, uint8_t buttons, uint32_t* out_phase);
// One tick from a control word: 0 ran (or paused); 1 a null race or output; 2 a step failed
// (the tick stops there; the steps before it keep their effect; no after-tick hook).
int orvane_recovered_time_trial_tick_source(orvane_recovered_time_trial* race, uint16_t control_word,
                                            uint32_t* out_phase);

// The plain conversion of the driving buttons, without the race's hop edge.
uint16_t orvane_recovered_time_trial_source_control(uint8_t buttons);

// Back to the start from any state. 0 ok; 1 a null race or a course props failure; 1 or 2 for
// inconsistent stored family data; 2 a module failure.
int orvane_recovered_time_trial_restart(orvane_recovered_time_trial* race);

// The player's rescue: 0 rescued; 1 a null race; 3 refused (paused, in a hazard, not racing).
int orvane_recovered_time_trial_rescue(orvane_recovered_time_trial* race);
// The tick's rescue after leaving the raster; clears the ghost capture only when asked.
int apply_rescue(orvane_recovered_time_trial* race, int clear_recording);

// 0, or 1 for a null race.
int orvane_recovered_time_trial_set_paused(orvane_recovered_time_trial* race, int paused);

// 1 when a finished run's ghost (4096 bytes) was copied with its time, else 0.
int orvane_recovered_time_trial_ghost_candidate(const orvane_recovered_time_trial* race, uint8_t* out);

// Starts the capture afresh: 1 when it could start.
int reset_ghost_capture(orvane_recovered_time_trial* race);

// 1 when the script hook cancels the mushroom about to be used.
int script_cancels_mushroom(orvane_recovered_time_trial* race);
// The item code scripts see for the Time Trial's mushrooms left: the codes a 2D slot holds for
// one, two and three; 0 for none or more than three.
uint16_t orvane_time_trial_mushroom_code(uint32_t remaining);

// The camera step of the tick: the character camera and the finish camera. 1 ok, 0 failure.
int tick_character_camera(orvane_recovered_time_trial* race);

// The sky start: resolves the sky without advancing from the race's current state. 1 unless
// the sky motion failed.
int tick_sky_motion(orvane_recovered_time_trial* race, int start);
// The second ambient step of the tick. 1 unless the ambient tick failed.
int tick_ambient(orvane_recovered_time_trial* race, uint32_t mode, const orvane_sky_motion* sky);
// The teepees against the driver. 1 unless the teepee tick failed.
int tick_teepees(orvane_recovered_time_trial* race);

// The sky input of the race: clock, camera yaw and vertical offset, progress and lap.
orvane_sky_motion_input time_trial_sky_input(const orvane_recovered_time_trial* race);
