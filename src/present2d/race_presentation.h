// What one view of a 2D race shows in one tick: the player's kart and camera, the other karts,
// the course props and hazards, the items on the track, the effects, the sky and ambient state,
// and what the heads-up display needs. A plain value of fixed size that owns no memory (its few
// pointers are borrowed from the race and outlive it), so a host can keep the previous tick's
// copy, blend two copies for display, and draw any copy again.
//
// The race's own records are embedded byte for byte (props, hazard families, Fantel attacks,
// sky motion, ambient and snow state, effect states, the rank and coin HUD records), so a build
// is a series of plain copies. All positions are signed 16.16 world units, angles 16-bit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/ambient_asset.h"
#include "pack/course_prop.h"
#include "pack/driver.h"
#include "race_view/hud_rank.h"
#include "race_view/race_camera.h"
#include "race2d/ambient.h"
#include "race2d/driver_art_effects.h"
#include "race2d/fantel_attack.h"
#include "race2d/hazard_motion.h"
#include "race2d/sky_motion.h"
#include "race2d/snow_weather.h"
#include "race2d/surface_effects.h"

constexpr size_t ORVANE_PRESENTATION_RACERS = 7;  // every racer but the player
constexpr size_t ORVANE_PRESENTATION_ITEM_BOXES = 64;
constexpr size_t ORVANE_PRESENTATION_ITEM_ACTORS = 24;  // pool slots of each item kind
constexpr size_t ORVANE_PRESENTATION_COIN_PICKUPS = 32;
constexpr size_t ORVANE_PRESENTATION_LOCAL_PLAYERS = 4;

// The palette override of a kart as the race's driver holds it (8 bytes).
struct orvane_presentation_palette_override {
    uint8_t bank;  // 0..2
    uint8_t row;
    uint8_t active;
    int8_t lift;  // vertical offset of the sprite in sprite pixels
    uint8_t reserved[4];
};
static_assert(sizeof(orvane_presentation_palette_override) == 8);

// One other racer, built from the race snapshot's racer record.
struct orvane_racer_pose {
    int32_t x;
    int32_t y;
    int32_t z;
    uint8_t view_frame;  // 0..127, 64 and above mirrored
    uint16_t pose_word;  // view frame in the low byte, pose bank in the high byte
    uint8_t pose_flip;
    uint8_t valid;            // always 1; the pose bank counts only when set
    int16_t lightning_scale;  // 256, or 384 while shrunk
    uint8_t palette;
    uint8_t squashed;
    orvane_presentation_palette_override palette_override;
    uint16_t affine_across;  // 0 = default
    uint16_t affine_down;
    uint8_t visible;
    uint8_t balloon_count;
    uint32_t steering_state_flags;  // for the course-map markers
    uint8_t character;
    uint16_t balloon_heading;
    uint16_t heading;
    uint8_t battle_bomb;
    uint8_t bomb_flash_phase;
    int16_t facing;  // its sign decides the mirror when the view frame is straight on
    int32_t bomb_fuse;
};

struct orvane_presentation_item_box {
    int32_t x;
    int32_t y;
    int32_t z;  // always 0
    uint8_t visible;
};

// A green shell, red (or Nettik) shell or banana on the track.
struct orvane_presentation_item_actor {
    int32_t x;
    int32_t y;
    int32_t z;
    uint8_t active;
    uint8_t detail;  // spin phase of shells
    uint16_t kind;   // red shells: the actor's code, 0x8403 a Nettik shell
};
static_assert(sizeof(orvane_presentation_item_actor) == 16);

struct orvane_presentation_coin_pickup {
    int32_t screen_y;  // 16.16
    int16_t screen_x;
    uint8_t frame;  // particle frame; 0 and 1 show nothing
};

struct orvane_gp_race_presentation {
    // Player and course.
    int32_t player_x;
    int32_t player_y;
    int32_t player_z;  // height above the ground
    orvane_course_props props;
    uint32_t marker_options;  // bit 0x10 matters to the course-map markers
    uint32_t player_steering_state_flags;
    uint32_t ghost_steering_state_flags;  // Time Trial only
    uint8_t player_character;
    uint8_t ghost_character;

    // Hazards, as the race holds them.
    orvane_lava_bubble_family lava_bubbles;
    orvane_dolmar_family dolmars;
    orvane_crab_family crabs;
    orvane_seagull_family seagulls;
    orvane_gulpa_family gulpas;
    orvane_snowman_family snowmen;
    orvane_mouse_family mice;
    orvane_thundercloud_family thunderclouds;
    orvane_falling_star_family falling_stars;
    orvane_penguin_family penguins;
    orvane_fantel_family fantels;
    orvane_fantel_attack fantel_attacks[ORVANE_FANTEL_ATTACK_SLOTS];  // shown when active and visible
    orvane_cannonball_family cannonballs;

    // Player kart pose.
    uint8_t squashed;  // default affine scales 224 across, 384 down instead of 256 and 256
    orvane_presentation_palette_override palette_override;
    uint16_t affine_across;  // 0 = default
    uint16_t affine_down;
    uint8_t palette;
    uint16_t camera_heading;  // the finish camera's yaw while it runs, else the character camera's
    int32_t finish_camera_x;
    int32_t finish_camera_y;
    uint8_t finish_camera_active;
    uint8_t finish_view;  // the road through a repacked window, the sky at the camera heading

    // Sky, ambient and weather.
    orvane_sky_motion sky;                             // its view half is what the sky layers and the road read
    orvane_ambient_state ambient;                      // palettes and tile patches replace the course's while active
    orvane_snow_weather snow;                          // the render entries, count and flags are what is drawn
    const orvane_ambient_asset* ambient_patch_source;  // borrowed from the race; tile patches come from it

    // Host words and player state.
    uint8_t player_hidden;
    uint8_t clock_mode;  // 2 shows the clock number
    uint8_t coin_display;
    uint16_t clock_number;        // last lap time, hundredths
    uint32_t clock_centiseconds;  // race time, hundredths
    uint8_t use_clock_centiseconds;
    uint8_t view_frame;  // 0..127, 64 and above mirrored
    uint16_t pose_word;
    uint8_t pose_flag;
    uint8_t pose_valid;
    int16_t lightning_scale;  // 384 while shrunk, else 256

    // Ghost (Time Trial only).
    int32_t ghost_x;
    int32_t ghost_y;
    int32_t ghost_z;
    uint8_t ghost_view_frame;
    uint16_t ghost_pose_word;
    uint8_t ghost_pose_flag;
    uint8_t ghost_pose_valid;
    uint16_t ghost_affine_across;
    uint16_t ghost_affine_down;
    uint16_t ghost_lightning_scale;
    uint8_t ghost_squashed;
    uint8_t ghost_palette;
    uint8_t ghost_palette_bank;
    uint8_t ghost_palette_row;
    uint8_t ghost_palette_override;
    int8_t ghost_lift;
    uint8_t ghost_visible;
    uint16_t player_view_angle;  // heading adjusted by the kart's lean
    uint16_t ghost_view_angle;

    // Other racers, in roster order without the player.
    orvane_racer_pose racers[ORVANE_PRESENTATION_RACERS];
    uint64_t racer_count;

    // Items and effects.
    orvane_presentation_item_box item_boxes[ORVANE_PRESENTATION_ITEM_BOXES];
    uint64_t item_box_count;
    uint8_t plain_backdrop;
    uint8_t white_backdrop;
    uint8_t charged_exit_frame;
    uint8_t drift_lamps_shown;
    orvane_modern_drift_state drift;
    uint8_t air_boost_shown;
    orvane_modern_air_state air;
    orvane_presentation_coin_pickup coin_pickups[ORVANE_PRESENTATION_COIN_PICKUPS];
    orvane_lava_smoke_state lava_smoke;
    orvane_recovery_fx_state recovery;
    orvane_surface_trail surface_trail;
    orvane_coin_effect dropped_coins[ORVANE_COIN_EFFECT_SLOTS];
    orvane_impact_slot impacts[ORVANE_DRIVER_IMPACT_SLOTS];
    int16_t splash_x;
    int16_t splash_y;
    uint16_t splash_scale;
    uint8_t splash_frame;  // 0 none
    uint8_t mushroom_frame;
    int32_t mushroom_height;

    // Race words.
    uint32_t race_phase;  // 1 countdown, 2 racing, 3 finished
    uint16_t lap_index;   // 0-based
    uint16_t lap_count;
    uint32_t race_clock;      // ticks
    uint8_t results_overlay;  // blocks blending
    uint8_t results_overlay_state;
    uint32_t lift_mode;  // 0 none, 1..4
    uint16_t lift_timer;
    uint8_t hud_roulette;
    uint8_t hud_roulette_frame;
    uint8_t hud_item_visible;
    uint8_t hud_hide_laps;
    uint8_t balloon_count;
    uint32_t race_flags;
    int16_t balloon_heading;
    uint8_t battle_bomb;
    uint8_t bomb_pose;
    uint16_t bomb_step;
    int32_t player_speed;
    uint16_t hud_item;
    uint8_t rank;  // 0..7
    orvane_gp_rank_hud rank_hud;
    orvane_gp_coin_hud coin_hud;
    uint8_t coin_count;
    uint8_t local_characters[ORVANE_PRESENTATION_LOCAL_PLAYERS];
    uint8_t local_roster_slots[ORVANE_PRESENTATION_LOCAL_PLAYERS];  // 0..7
    uint8_t gp_hud;                                                 // 1 in Grand Prix builds
    uint8_t battle;                                                 // mode 3

    // Item actors.
    orvane_presentation_item_actor green_shells[ORVANE_PRESENTATION_ITEM_ACTORS];
    orvane_presentation_item_actor red_shells[ORVANE_PRESENTATION_ITEM_ACTORS];
    orvane_presentation_item_actor bananas[ORVANE_PRESENTATION_ITEM_ACTORS];
    uint8_t lightning_frame;
    uint8_t lightning_shown;

    // Host-owned flags, set after building.
    uint8_t finish_banner_shown;
    uint8_t banner_style;
    uint16_t banner_word_a;
    uint16_t banner_word_b;
    uint8_t hud_hidden;
    uint8_t ghost_and_overlays_hidden;
};

// What the camera setup reads of the record.
orvane_presentation_camera_view orvane_presentation_camera_view_of(const orvane_gp_race_presentation& presentation);

// The camera of a presentation: reset at the finish camera (when active) or the player, with the
// camera heading, and row offsets from the sky view's road line for a frame of this scale (0
// read as 1). 1 ok; 0 for a missing argument or a sky view out of range.
int setup_presentation_camera(orvane_race_camera* camera, const orvane_gp_race_presentation* presentation,
                              uint32_t scale);

struct orvane_gp_race_session;
struct orvane_gp_race_snapshot;

// Fills the record of the active local player from a Pallo GP, Quick Run, VS or Battle session and
// its snapshot after the same tick. 1 built; 0 for a missing argument, no laps outside Battle, a
// local-player slot above 7 or a failed lightning scale (the record is then partly written and
// must not be drawn). Nothing allocates.
int orvane_gp_race_presentation_build(const orvane_gp_race_session* session, const orvane_gp_race_snapshot* snapshot,
                                      orvane_gp_race_presentation* out);
