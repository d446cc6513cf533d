// The gp2d module: the Grand Prix race simulation on the 2D engine, shared by Pallo GP, Quick Run,
// VS and Battle. It holds the race session (grid, tick order, race clock, roster of eight racers
// with CPU driving), items and their actors, coins, hazards and course props, ambient animation,
// the split-screen local-player exchange, the per-tick snapshot the hosts and presentation read
// (`gp_session_snapshot`), the race-end record (`gp_session_race_end`) and the aids. Caller-owned
// fixed-size records; nothing allocates inside a tick; deterministic to the byte. The driving
// quality counters are `scoring`'s.
//
// The race session of a 2D Pallo GP, Quick Run, VS or Battle race: one caller-owned record of
// fixed size holding the active player's driver, the roster of eight racers, the course props and
// hazard families, the decorative states, the race clock, the HUD states, the item boxes and course
// coins, the race event queue, and three blocks that hold the other local players' states in a
// split-screen race. The initialisers zero and fill it from the race rules; nothing allocates
// afterwards. The record is large: keep it on the heap.
//
// The session owns one terrain plane, restored from the race record's pristine plane at every
// initialisation and shared by all its local players; course coin marks and wall replacements go
// only there, so two sessions over one race record never see each other's coins.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mods/script_race_hooks.h"
#include "pack/driver.h"
#include "pack/gp_screen_assets.h"
#include "pack/hud_layout.h"
#include "pack/recovered_race.h"
#include "pack/terrain_grid.h"
#include "race_view/gp_item_hud.h"
#include "race_view/hud_rank.h"
#include "race_view/race_camera.h"
#include "race_view/race_official.h"
#include "race2d/ambient.h"
#include "gp2d/battle_navigation.h"
#include "race2d/course_contacts.h"
#include "race2d/course_props.h"
#include "race2d/driver_art_effects.h"
#include "race2d/driver_rescue.h"
#include "gp2d/gp_clock.h"
#include "gp2d/gp_roster.h"
#include "race2d/hazard_motion.h"
#include "race2d/race_runtime.h"
#include "race2d/sky_motion.h"
#include "race2d/snow_weather.h"
#include "race2d/surface_effects.h"
#include "scoring/driving_quality.h"
#include "scoring/race_end.h"

constexpr const char* ORVANE_GP_SESSION_MODE_NAME = "Pallo GP";
constexpr uint32_t ORVANE_GP_EVENT_CAPACITY = 240;
constexpr uint32_t ORVANE_GP_LOCAL_BLOCKS = 3;
constexpr uint32_t ORVANE_GP_LOCAL_PLAYERS = 4;
constexpr uint32_t ORVANE_GP_COIN_SPARKLES = 32;
constexpr uint32_t ORVANE_GP_SESSION_BOXES = 64;
constexpr uint32_t ORVANE_GP_SESSION_COINS = 64;
constexpr uint16_t ORVANE_GP_BOX_RESPAWN_TICKS = 50;
constexpr uint32_t ORVANE_GP_EFFECT_SOUNDS = 64;

// Initialiser statuses.
enum : int {
    ORVANE_GP_SESSION_OK = 0,
    ORVANE_GP_SESSION_MISSING = 1,  // a missing session or rules, or a course props failure
    ORVANE_GP_SESSION_UNUSABLE_RULES = 2,
    ORVANE_GP_SESSION_CLOCK_FAILED = 3,
    ORVANE_GP_SESSION_ROSTER_FAILED = 4,
};

// One entry of the race event queue: a sound (or music event) for the audio and the snapshot.
struct orvane_gp_race_event {
    uint16_t sound;
    uint16_t level;  // 256 full
    int16_t pan;     // 0 centred
    uint8_t kind;
    uint32_t value;
    uint16_t last;
};
static_assert(sizeof(orvane_gp_race_event) == 16);

struct orvane_gp_item_box_state {
    orvane_course_item_box box;
    uint16_t respawn;  // ticks left while taken
    uint8_t active;
};

struct orvane_gp_course_coin_state {
    orvane_course_coin coin;
    uint8_t active;
};

struct orvane_gp_coin_sparkle {
    int32_t height_q16;  // screen pixels
    int32_t speed_q16;
    uint16_t x;
    uint8_t age;  // 0 free, 1 to 28 alive
};

// The coins the active player lost, flying off the kart, and the count last shown.
struct orvane_gp_dropped_coins {
    orvane_coin_effect slots[ORVANE_COIN_EFFECT_SLOTS];
    uint8_t coins_shown;
};

struct orvane_gp_official_sprite {
    uint16_t x;
    uint16_t row;
    uint16_t pose;
    uint8_t counter;  // 0 idle, 1 to 28 running
};

struct orvane_gp_finish_camera {
    int32_t x;
    int32_t y;
    uint16_t yaw;
    int8_t vertical;
    uint8_t active;
    uint8_t celebration;
    uint8_t cancel;
    int32_t orbit;
    int32_t hold;
    uint8_t phase;
};

// Racers 1 to 7: five lap times each (centiseconds), then their lap starts (race clock).
struct orvane_gp_lap_time_table {
    uint16_t times[7][5];
    uint32_t starts[7];
};

// What one local player keeps while another is active (the same parts of the session's core).
struct orvane_gp_local_player_block {
    orvane_driver_tables driver_tables;
    orvane_driver driver;
    orvane_race_runtime runtime;
    orvane_sky_motion sky_motion;
    orvane_character_camera character_camera;
    orvane_gp_finish_camera finish_camera;
    orvane_gp_driving_quality driving_quality;
    orvane_water_recovery water_recovery;
    orvane_gp_cirrel cirrel;
    uint16_t official_pose;
    int16_t official_base_row;
    uint16_t screen_anchor[3];
    orvane_gp_coin_sparkle sparkles[ORVANE_GP_COIN_SPARKLES];
    orvane_lava_smoke_state lava_smoke;
    orvane_surface_trail surface_trail;
    orvane_gp_dropped_coins dropped_coins;
    orvane_gp_official_sprite official_sprite;
    orvane_gp_source_clock race_clock;
    orvane_gp_rank_hud rank_hud;
    orvane_gp_coin_hud coin_hud;
    uint8_t lap_display[3];
    int16_t launch_revs;
    int16_t rev_overheat;
    uint8_t launch_inputs_done;
    uint8_t item_hud_byte;
    uint8_t coins_lost;
    uint16_t previous_buttons;
    uint8_t kart_contact_response[3];
    uint8_t kart_contact_after[2];
    orvane_gp_item_hud item_hud;
    uint8_t player_contact;
    int32_t player_contact_speed;
};

struct orvane_gp_race_session {
    // Quick Run options (laps, no item boxes, no coins, spare) and the pan tie flag.
    uint8_t quick_run[4];
    uint8_t pan_tie;  // the player's setting that mends the Doppler wrap; set by the host after init

    // The setup copy with the further opener fields the roster reads.
    orvane_gp_setup_block setup;

    const orvane_sky_motion_rules* sky_motion_rules;
    const orvane_character_view_asset* character_view;
    const orvane_finish_asset* finish_asset;
    const orvane_weather_asset* weather_rules;
    const orvane_recovery_fx_asset* recovery_fx_rules;
    const orvane_surface_trail_asset* surface_trail_rules;
    uint8_t ice_gate;

    orvane_snow_weather snow_weather;
    uint32_t visual_random_state;
    const orvane_ambient_asset* ambient_rules;
    uint16_t course_palette[256];
    orvane_ambient_state ambient;

    orvane_driver_tables driver_tables;  // the rules' tables with the engine class's substitutions
    orvane_driver driver;                // the active local player's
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
    orvane_cannonball_family cannonballs;

    orvane_cannonball_sound_list cannonball_motion;
    orvane_dolmar_thump_list dolmar_motion;
    orvane_course_prop_sound_list prop_sounds;
    orvane_contact_voice_list contact_voices;
    orvane_hazard_sound_list actor_sounds;

    orvane_race_runtime runtime;
    orvane_sky_motion sky_motion;
    orvane_character_camera character_camera;
    orvane_gp_finish_camera finish_camera;

    orvane_gp_race_roster roster;
    orvane_battle_navigation_scratch navigation;
    uint32_t player_contact_total;
    uint32_t cpu_contact_total;
    orvane_gp_driving_quality driving_quality;
    orvane_water_recovery water_recovery;
    orvane_gp_cirrel cirrel;
    const uint8_t* cirrel_start_rules;
    const orvane_gp_finish_cirrel_rules* cirrel_finish_rules;
    uint16_t official_pose;
    int16_t official_base_row;  // 140 minus the driver's height in pixels
    uint16_t screen_anchor[3];  // the driver's screen x, y and depth

    orvane_gp_item_box_state boxes[ORVANE_GP_SESSION_BOXES];
    orvane_gp_course_coin_state coins[ORVANE_GP_SESSION_COINS];
    uint64_t coin_count;
    uint64_t box_count;
    uint32_t item_random_state;

    const orvane_race_cup_record* cup_record;
    const orvane_gp_race_hud_asset* race_hud;  // bound before the first tick
    const orvane_player_item_odds* player_odds;
    const orvane_gp_cpu_item_table* class_item_odds;  // the engine class's, or null
    const orvane_gp_battle_odds* battle_odds;
    const orvane_gp_roulette_rules* roulette_rules;
    const orvane_driver_affine_table_view* driver_affine;

    uint8_t engine_class;
    const orvane_gp_scoring* points_view;            // the race record's, or null
    uint8_t rating_level;                            // 0..3; 3 while the points view carries none
    int16_t launch_table[ORVANE_LAUNCH_REV_VALUES];  // cap, steps 1 to 4
    uint8_t cup_race_index;

    orvane_gp_coin_sparkle sparkles[ORVANE_GP_COIN_SPARKLES];
    orvane_lava_smoke_state lava_smoke;
    orvane_surface_trail surface_trail;
    orvane_gp_dropped_coins dropped_coins;
    uint8_t recovery_fx_events;
    orvane_gp_official_sprite official_sprite;

    uint32_t scene_clock;
    uint32_t finish_ticks;
    uint32_t finish_ticks_previous;

    orvane_gp_source_clock race_clock;
    const uint8_t* clock_table;  // set by the HUD binding
    uint64_t clock_table_length;

    orvane_gp_rank_hud rank_hud;
    orvane_gp_coin_hud coin_hud;
    uint8_t lap_display[3];  // lap shown, previous lap shown, initialised
    orvane_gp_lap_time_table lap_times;

    uint8_t clock_boundary_mode;
    int16_t launch_revs;
    int16_t rev_overheat;  // 0, or -1 once the revs reached the top
    uint8_t launch_inputs_done;
    uint8_t item_hud_byte;
    int32_t coin_loss_guard;
    uint8_t coins_lost;
    const orvane_coin_effect_asset* coin_effect;
    uint8_t low_coin_gate;
    uint16_t previous_buttons;
    uint8_t coins_high_water;
    uint8_t tick_stage;
    uint8_t kart_contact_response[3];
    uint8_t kart_contact_after[2];

    orvane_gp_race_event events[ORVANE_GP_EVENT_CAPACITY];
    uint8_t event_count;
    uint8_t event_refused;  // a push found the queue full during this tick

    const orvane_script_race_hooks* script_hooks;

    uint8_t local_count;   // 0 or 1 single player, 2 to 4 split screen
    uint8_t active_local;  // 0 to 3
    uint8_t pending_local_hits[ORVANE_GP_LOCAL_PLAYERS];
    uint8_t finish_marks[ORVANE_GP_LOCAL_PLAYERS];
    uint32_t finish_times[ORVANE_GP_LOCAL_PLAYERS];

    uint32_t boxes_taken;
    uint32_t cpu_boxes_taken;
    int32_t rival_rank;  // the overtaking voice's remembered rank; -1 before the first call

    // The world and art step's own state.
    orvane_gp_item_art_clock item_art_clock;  // running from initialisation; the presentation may suspend it
    orvane_recovery_fx_state recovery_fx;
    uint8_t bomb_blink[ORVANE_GP_RACERS];  // 8 fast, 4 slow, 0 off
    uint8_t player_bomb_blink;
    uint8_t start_signal[2];
    uint16_t effect_sounds[ORVANE_GP_EFFECT_SOUNDS];
    uint8_t effect_sound_count;

    // Shared by every local player; the driver tables of all players point here.
    orvane_terrain_plane terrain;

    orvane_gp_local_player_block blocks[ORVANE_GP_LOCAL_BLOCKS];
};

// Everything before the blocks.
constexpr size_t ORVANE_GP_SESSION_CORE_SIZE = offsetof(orvane_gp_race_session, blocks);

// ---- Initialisation (every status above; on failure the session must be initialised again) ----

int orvane_gp_race_session_init_engine_grid_order(orvane_gp_race_session* session, const orvane_race_rules* rules,
                                                  uint8_t driver_slot, const uint8_t* grid_order,
                                                  uint8_t engine_class);
int orvane_gp_race_session_init_grid_order(orvane_gp_race_session* session, const orvane_race_rules* rules,
                                           uint8_t driver_slot, const uint8_t* grid_order);
int orvane_gp_race_session_init(orvane_gp_race_session* session, const orvane_race_rules* rules, uint8_t driver_slot);
// Options: byte 0 laps flag, byte 1 no item boxes, byte 2 no coins (each 0 or 1).
int orvane_gp_race_session_init_quick_run(orvane_gp_race_session* session, const orvane_race_rules* rules,
                                          uint8_t driver_slot, uint8_t engine_class, uint32_t options);
// The common initialiser; with core_only the three local-player blocks keep their contents.
int init_engine_grid_order(orvane_gp_race_session* session, const orvane_race_rules* rules, uint8_t driver_slot,
                           const uint8_t* grid_order, uint8_t engine_class, uint8_t core_only);

// Copies the active driver into the active player's racer record.
void sync_player(orvane_gp_race_session* session);

// The sky input of the session at the given clock; 0 for a leader index above 7.
int gp_session_sky_input(const orvane_gp_race_session* session, uint32_t clock, orvane_sky_motion_input* out);
// The sky start: zeroes and resolves the sky without advancing. 1, or 0 on failure.
int tick_sky_motion(orvane_gp_race_session* session, int start);
// The camera yaw the session draws with: the finish camera's while active, else the character camera's.
uint16_t gp_session_camera_yaw(const orvane_gp_race_session* session);

// Appends one event: 1 done, 0 for a full queue (remembered in event_refused: a tick whose step
// fails after that ends with 3, whichever step pushed).
int push_race_event(orvane_gp_race_session* session, uint16_t sound, uint16_t level, int16_t pan, uint8_t kind,
                    uint32_t value = 0, uint16_t last = 0);

// The active local player's racer.
orvane_gp_racer& gp_session_player_racer(orvane_gp_race_session* session);
// The driver's affine request block into a racer's.
void gp_session_affine_to_racer(const orvane_driver_affine_block& from, orvane_gp_racer& to);

// ---- Launch hand-offs, launch revs and player item grants ----

// 0; 1 a missing session or a mode above 1; 3 not waiting at the start of the countdown.
int orvane_gp_race_session_handoff_clock_boundary(orvane_gp_race_session* session, uint8_t mode);
// Steps the item random generator n times. 0, or 1 without a session.
int orvane_gp_race_session_handoff_launch_rng(orvane_gp_race_session* session, uint32_t n);
// Twenty countdown ticks of driving buttons at once. 0; 1 bad arguments; 3 refused.
int orvane_gp_race_session_handoff_launch_inputs(orvane_gp_race_session* session, const uint16_t* buttons,
                                                 uint32_t count);
void tick_player_launch_revs(orvane_gp_race_session* session, uint16_t control_word);
// 0 granted; 1 refused.
int orvane_gp_race_session_grant_player_item(orvane_gp_race_session* session, uint16_t code);
// 0; 1 a missing session; 4 the roster refused.
int orvane_gp_race_session_begin_player_item_box(orvane_gp_race_session* session, uint16_t start_offset);
int orvane_gp_race_session_tick_player_item(orvane_gp_race_session* session, uint8_t hold, uint16_t code);
// 1 done (also at once without trail rules); 0 a short sine table, a failed projection or
// invalid rules, the trail unchanged.
int tick_surface_trails(orvane_gp_race_session* session);

// ---- Local-player blocks and the kart contact pass ----

void exchange_local(orvane_gp_race_session* session, orvane_gp_local_player_block* block, int swap);
// 0, or 1 for a missing session or a player not below the local player count.
int orvane_gp_race_session_select_local(orvane_gp_race_session* session, uint8_t player);
// 1 done, 0 failure (player 0 is active again).
int collide_racer_karts(orvane_gp_race_session* session, int32_t hit_value);

// ---- Protection timers and kart contact hand-offs (1 go on, 0 the tick fails) ----

int tick_player_protection(orvane_gp_race_session* session, uint8_t fantel_press);
int request_contact_art_for(orvane_gp_race_session* session, uint8_t racer);
// Racer k's view pose byte seen with the given camera yaw.
uint8_t gp_session_view_pose(const orvane_gp_race_session* session, uint8_t k, uint16_t yaw);
// The roster tick's callback: 0 success, 1 otherwise.
int request_cpu_contact_art(void* session, orvane_gp_race_roster* roster, uint8_t racer);
int advance_player_kart_contact_response(orvane_gp_race_session* session, int32_t acceleration_q16);

// ---- Coin loss and dropped coins ----

// 0 done; 1 bad arguments; 2 a mode that does not lose coins this way; 3 the effect failed.
int apply_coin_loss_at(orvane_gp_race_session* session, uint8_t cause, uint32_t value);
int orvane_gp_race_session_apply_coin_loss(orvane_gp_race_session* session, uint8_t cause);
// 1 done, 0 failure.
int orvane_gp_race_session_tick_dropped_coins(orvane_gp_race_session* session);

// ---- Rivals, Battle threshold and voices ----

// 0; 3 a failed Battle plan; 1 a failed lap event or sound push; else the roster tick's or the
// lightning cue's failure.
int tick_rivals(orvane_gp_race_session* session);
// The Battle steering plans of the CPU racers (part of the rival step). 0, or 3 a failed plan.
int plan_battle_rivals(orvane_gp_race_session* session);
// Lap times of racers 1 to 7 whose best progress grew past `before` (part of the rival step).
void record_rival_lap_times(orvane_gp_race_session* session, const uint16_t before[7]);
int32_t battle_item_strength_threshold(const orvane_gp_race_roster* roster);
// Flags: bit 1 plays the queue, bit 0 the overtaking voice. 1, or 0 without a voice table.
int tick_race_voices(orvane_gp_race_session* session, uint8_t flags);

// ---- Item boxes and roulettes (1 go on, 0 the tick fails) ----

int tick_item_boxes(orvane_gp_race_session* session, uint8_t has_position, int32_t x_q16, int32_t y_q16);
int tick_player_roulette(orvane_gp_race_session* session, uint8_t stop);
int tick_opponent_roulette(orvane_gp_race_session* session);

// ---- Item steps, finish step, water-recovery tick and local hit adoption ----

// Flags: bit 0 the active player's item use (when use_requested), bit 1 every actor's tick.
// 1 go on, 0 the tick fails.
int tick_race_items(orvane_gp_race_session* session, uint8_t use_requested, uint8_t flags);
int tick_item_contacts_and_responses(orvane_gp_race_session* session);
// Flags: bit 0 the active player's share, bit 1 the share common to all players. 1 go on, 0 failure.
int advance_gp_finish(orvane_gp_race_session* session, uint8_t flags);
// 0 ticked; 3 not racing or a failed recovery or commit; 4 a failed item or rival step.
int tick_player_water_recovery(orvane_gp_race_session* session, uint32_t* out_phase);
// Kind 1 and 3 shell and spin hits, 2 a push, 4 a wall-like hit. 1 done, 0 failure.
int adopt_local_hit(orvane_gp_race_session* session, uint8_t kind);

// ---- World and art step ----

// Flags: bit 0 the active player's step, bit 1 the world step. 0 done; 2 Battle without usable
// Battle odds; 3 a failed official, camera, effect, sound push or art step; 4 a failed world step.
int complete_item_art_tick(orvane_gp_race_session* session, uint8_t flags);

// ---- The race tick ----

// One tick of the active local player. 0 ran; 1 a missing session or out phase; 3 a failing step
// of the session's own machinery; 4 a failing roster, contact or item step; or the world step's
// status. The out phase receives the runtime's phase code, or 3 for a finished Battle.
int tick_session(orvane_gp_race_session* session, uint16_t buttons, uint32_t* out_phase);
// The single-player tick: 1 for a missing session or a split-screen session, else tick_session's
// status; the script hooks' after-tick callback runs after a tick that returned 0.
int orvane_gp_race_session_tick(orvane_gp_race_session* session, uint16_t buttons, uint32_t* out_phase);

// ---- HUD binding ----

// 0 bound; 1 a missing session or HUD asset, a clock table missing or not of 60 entries, a
// standings entry above 7 or a refused rank or coin HUD initialisation. A null race HUD asset
// leaves the rank and coin HUDs zeroed, and the tick never steps them.
int orvane_gp_race_session_configure_hud(orvane_gp_race_session* session, const orvane_gp_race_hud_asset* race_hud,
                                         const orvane_hud_asset* hud);
// The tick's rank and coin HUD steps (only once bound with a race HUD asset). 1 go on, 0 failure.
int tick_race_hud(orvane_gp_race_session* session);

// ---- Race end ----

// Copies the race-end values of a session. 0, or 1 for a missing argument.
int orvane_gp_race_session_fill_race_end(const orvane_gp_race_session* session, orvane_gp_race_end* out);
// Writes the carried values of a race-end record (as a resumed cup left them) back into a session
// whose countdown has not ticked. 0; 1 a missing argument; 3 a record of another course or class,
// or a session already past the start of its countdown, with nothing written.
int orvane_gp_race_session_write_carried(orvane_gp_race_session* session, const orvane_gp_race_end* race);

// ---- Split-screen race ----

// Options: byte 0 laps, byte 1 no item boxes, byte 2 no coins, byte 3 three mushrooms (each 0 or
// 1). 0; 1 bad arguments, rules of different courses or modes, or a refused grant; 4 the roster
// refused the local players; else the initialiser's status.
int orvane_gp_race_session_init_locals(orvane_gp_race_session* session, const orvane_race_rules* const* rules,
                                       const uint8_t* slots, uint8_t count, uint8_t engine_class, uint32_t options);
// The steps shared by all players of a split-screen tick. 0, 4, or the world step's status.
int tick_world(orvane_gp_race_session* session);
// One tick for every local player (player 0 active before and after). 0; 1 a missing argument;
// 2 a player other than 0 active at the start; 3 or 4 a failed shared step; or a failing player
// tick's or world step's status. One player or none: the single-player tick with buttons[0].
int orvane_gp_race_session_tick_locals(orvane_gp_race_session* session, const uint16_t* buttons, uint32_t* out_phase);
// 1 when a split-screen race is over, else 0.
int orvane_gp_race_session_locals_finished(const orvane_gp_race_session* session);
