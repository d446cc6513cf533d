// The roster of a 2D Grand Prix race (Pallo GP, Quick Run, VS, Battle): eight racer records,
// the pools of item actors that left a kart, the standings order, the mode word and the
// roster-wide counters and queues. It lives inside the race session, which zeroes it,
// initialises it once per race and ticks it. Every operation returns an
// orvane_gp_roster_status and never allocates.
//
// Conventions: a racer index is valid below the racer count (a stored count of 0 means 8); a
// racer's rank is rank_slot >> 1; progress is lap << 8 | track_cell.
#pragma once

#include <cstdint>

#include "mods/script_race_hooks.h"
#include "pack/item_rules.h"
#include "pack/race_session_setup.h"
#include "pack/race_sound_rules.h"
#include "pack/recovered_race.h"
#include "race2d/fantel_attack.h"
#include "gp2d/gp_item_actors.h"
#include "gp2d/gp_items.h"
#include "race_view/gp_item_hud.h"
#include "scoring/driving_quality.h"

constexpr uint32_t ORVANE_GP_RACERS = 8;

enum orvane_gp_roster_status : int {
    ORVANE_GP_ROSTER_OK = 0,
    ORVANE_GP_ROSTER_INVALID_ARGUMENT = 1,
    ORVANE_GP_ROSTER_UNSUPPORTED_COURSE = 2,
    ORVANE_GP_ROSTER_ROUTE_LOOKUP_FAILED = 3,
    ORVANE_GP_ROSTER_ITEM_INELIGIBLE = 4,
};

// The roster's mode word: bits 0xF00 select the race class.
enum : uint16_t {
    ORVANE_GP_MODE_PALLO_GP = 0x100,
    ORVANE_GP_MODE_QUICK_RUN = 0x110,
    ORVANE_GP_MODE_CLASS_200 = 0x200,
    ORVANE_GP_MODE_VS = 0x400,
    ORVANE_GP_MODE_BATTLE = 0x800,
    ORVANE_GP_MODE_CLASS_MASK = 0xF00,
};

// Racer flags.
enum : uint32_t {
    ORVANE_GP_RACER_OFF_RASTER = 0x0001,
    ORVANE_GP_RACER_OFF_ROUTE = 0x0002,
    ORVANE_GP_RACER_NEW_LAP = 0x0004,
    ORVANE_GP_RACER_FINAL_LAP = 0x0008,
    ORVANE_GP_RACER_FINISH_BIT = 0x0010,
    // 0x0020 finished: ORVANE_GP_RACER_FINISHED, shared with the race-end records.
    ORVANE_GP_RACER_BOMB_WENT_OFF = 0x0800,
    ORVANE_GP_RACER_HIT_APPLIED = 0x1000,
    ORVANE_GP_RACER_CPU_DRIVEN = 0x2000,
    ORVANE_GP_RACER_SUSPENDED = 0x4000,
    ORVANE_GP_RACER_HUMAN = 0x8000,
    ORVANE_GP_RACER_THROW_LOCK = 0x10000,
};

// One entry of a racer's coin loss log.
struct orvane_gp_coin_loss {
    uint8_t cause;
    uint8_t lost;
    uint16_t left;
    int32_t value;
};

// The banana hit response and its audio requests.
struct orvane_gp_banana_response {
    uint16_t spin_ticks[2];
    uint16_t reaction_detail;  // the reaction cue's volume
    uint16_t reaction_pan;
    uint8_t reaction_kind;  // 0 none, 1 hit, 2 star bump
    uint8_t special_entry_cue;
    uint16_t class_cue_sound;
    uint16_t class_cue_volume;
    uint8_t character_class;
    uint8_t class_cue_pending;
};

struct orvane_gp_racer {
    int32_t position_x_q16;
    int32_t position_y_q16;
    int16_t pixel_x;  // pixel position at the start of the last update
    int16_t pixel_y;
    uint32_t flags;
    uint16_t grid_slot;  // starting rank times 2
    uint8_t character;
    uint8_t local_player;
    uint8_t track_cell;
    uint8_t track_cell_valid;
    uint16_t control_word;
    uint16_t route_angle;
    int32_t acceleration_q16;
    int32_t speed_q16;
    int16_t target_x;
    int16_t target_y;
    uint16_t target_speed_cap;
    uint8_t target_valid;
    uint8_t lightning_hit;
    uint16_t heading;
    uint16_t steering_heading;
    int16_t steering_offset;
    int16_t motion_component_x;
    int16_t motion_component_y;
    uint16_t ai_level;
    uint8_t lap;            // 127 behind the start line, 128 on lap 1
    uint16_t max_progress;  // highest lap << 8 reached forward
    uint8_t lap_flags;
    uint8_t lap_events;
    uint8_t route_row;
    uint8_t held_shell_state;
    uint16_t held_shell_word;
    uint8_t behaviour_row;
    uint16_t rank_slot;
    uint8_t source_speed_variant_19b;  // speed-zone byte of the current route cell
    uint8_t speed_offset;
    uint16_t coins;
    uint32_t contact_count;
    orvane_gp_coin_loss coin_loss_log[8];
    uint8_t coin_loss_count;
    uint8_t coin_loss_overflow;
    int16_t view_y;
    int16_t view_x;
    uint16_t view_distance;
    uint16_t facing;
    uint8_t contact_art_frame;
    uint8_t contact_art_side;
    uint8_t contact_art_state;
    uint8_t contact_art_timer;
    orvane_gp_item_slot item_slot;
    orvane_gp_green_shell held_green_shell;
    orvane_gp_red_shell held_red_shell;
    orvane_gp_banana held_banana;
    uint16_t held_count_word;  // the item code trailing behind the kart
    uint8_t held_shell_count;
    uint32_t balloon_event;
    uint8_t balloons;
    uint8_t bomb_state;
    uint8_t bomb;
    int16_t respawn_x;
    int16_t respawn_y;
    uint16_t respawn_heading;
    uint8_t bomb_local;
    uint8_t blast_audible;
    uint16_t blast_volume;
    uint16_t steering_response_flags;
    int16_t strong_spin_rate;
    uint16_t hit_word;
    uint16_t recovery_flags_74;
    uint16_t status_word;  // bits 0-2 weight class, 0x10 full size, 0x20 boosting, 0x40 not spinning, 0x8000 heavy or star
    uint16_t contact_exempt;
    uint16_t protection_timer;
    uint16_t reaction_word;
    uint16_t item_requests;
    uint16_t haunt_timer;
    uint16_t lightning_timer;
    uint16_t star_timer;
    uint16_t response_word;
    int16_t steering_turn_angle;
    uint16_t response_aux;
    uint8_t steering_response_status;
    uint8_t hop_mode;
    int32_t position_z_q16;
    int16_t hop_velocity_q8;
    uint8_t material;
    uint8_t surface_class;
    uint8_t material_valid;
    uint8_t landed;
    uint8_t progress_pending;
    uint8_t hazard_kind;
    uint32_t fall_count;
    uint8_t fall_shrunk;
    uint16_t respawn_countdown;
    uint16_t recovery_event_flags;
    uint16_t fall_frames_76;
    int16_t rescue_x;
    int16_t rescue_y;
    uint16_t rescue_heading;
    uint8_t shell_hit_result;
    uint16_t contact_timer_38;
    orvane_gp_banana_response banana_response;
    const orvane_mushroom_rules* boost_rules;
    // The item rules the racer's shells and bananas take when made; set by the session.
    const orvane_shell_orbit_rules* orbit_rules;
    const orvane_green_shell_rules* green_rules;
    const orvane_red_shell_rules* red_rules;
    const orvane_banana_rules* banana_rules;
    uint16_t steering_exit_timer;
    uint8_t steering_driver_mode;
    uint16_t boost_word;
    uint8_t update_flag;
    uint16_t contact_word;
    int16_t affine_x;
    int16_t affine_y;
    uint8_t affine_mode;
    uint8_t affine_row;
    uint8_t affine_remaining;
    uint8_t affine_pending;
    const orvane_driver_affine_table_view* art_table;  // five entries
    uint16_t wheel_countdown;
    uint8_t wheel_phase;
    uint8_t bob_phase;
    uint8_t wheel_bank;
    uint8_t wheel_valid;
    uint8_t art_initialized;
    int8_t cell_bob;
    uint8_t capture_release;
    uint8_t flatten_pending;
    uint16_t palette_requests;
    uint16_t palette_word;
    uint8_t palette_bank;
    uint32_t update_stamp;
    uint8_t display_character;
};

// The lightning state of the roster.
struct orvane_gp_lightning_block {
    int16_t duration;
    uint8_t state;  // 2 while a strike runs
    uint8_t cue_pending;
    uint32_t lightning_uses;
    uint16_t flash_tick;
    uint8_t flash_victim;
    uint8_t flash_level;
    uint8_t flash_active;
    uint8_t flash_valid;
    uint32_t player_lightning_hits;
};

struct orvane_gp_voice_cue {
    uint8_t racer;
    uint8_t cue;
    uint8_t argument;
};

struct orvane_gp_race_roster {
    orvane_gp_racer racers[ORVANE_GP_RACERS];
    uint8_t racer_count;  // 0 or 8; 2..4 in VS; 4 in Battle
    orvane_gp_pooled_green_shell green_shells[ORVANE_GP_ITEM_POOL_SIZE];
    orvane_gp_pooled_red_shell red_shells[ORVANE_GP_ITEM_POOL_SIZE];
    orvane_gp_pooled_banana bananas[ORVANE_GP_ITEM_POOL_SIZE];
    orvane_gp_boost_actor boost_actors[ORVANE_GP_ITEM_POOL_SIZE];
    uint32_t publish_count;
    uint32_t update_serial;
    uint32_t course_id;
    const uint8_t* driver_table;  // the line-up table
    uint8_t behaviour_cursor;
    uint8_t route_tier;
    uint8_t standings[ORVANE_GP_RACERS];  // entry r: the racer at rank r
    uint16_t mode;
    // Finish block.
    uint8_t finish_state;
    uint8_t battle_state;
    uint16_t finish_countdown;
    uint8_t finish_kind;
    uint8_t player_final_rank;
    uint8_t player_lost;
    uint8_t banner_active;
    uint8_t banner_visible;
    uint8_t banner_phase;
    int16_t banner_y;
    uint16_t banner_scale;
    uint16_t banner_hold;
    uint32_t banner_clock;

    uint32_t contact_total;
    uint8_t player_contact;
    int32_t player_contact_speed;
    orvane_gp_voice_cue voice_queue[8];
    uint8_t voice_count;
    uint32_t coins_collected;
    int32_t contact_tick;
    uint32_t item_box_count;
    uint32_t roulette_count;
    orvane_gp_item_hud item_hud;
    uint32_t item_counters[12];  // word 0 the item sequence counter
    uint32_t fantel_uses;
    uint32_t fantel_thefts;
    orvane_fantel_attack fantel_attacks[ORVANE_FANTEL_ATTACK_SLOTS];
    uint32_t cpu_item_clock;
    uint16_t cpu_item_cooldown;
    uint8_t cpu_item_level;
    uint8_t cpu_items_enabled;
    uint16_t battle_search_radius;
    uint16_t battle_angle_window;
    uint16_t battle_item_period;
    uint8_t banana_release_table[9];
    uint8_t green_release_table[9];
    uint32_t cpu_greens;
    uint8_t red_release_table[9];
    uint8_t orbit_delays[7];
    uint32_t item_counters_b[5];
    const orvane_hazard_sound_rules* hazard_sound_rules;
    const orvane_gp_roulette_rules* roulette_rules;
    const orvane_item_status_rules* status_rules;
    const orvane_fantel_rules* fantel_rules;
    orvane_gp_lightning_block lightning_block;
    uint8_t hud_racer;
    const orvane_script_race_hooks* script_hooks;
};

// Item counter words.
enum : uint32_t {
    ORVANE_GP_COUNTER_ITEM_SEQUENCE = 0,
    ORVANE_GP_COUNTER_PLAYER_STARS = 1,
    ORVANE_GP_COUNTER_GOLDEN_MUSHROOMS = 2,
    ORVANE_GP_COUNTER_TRIPLE_GREENS = 3,
    ORVANE_GP_COUNTER_TRIPLE_REDS = 4,
    ORVANE_GP_COUNTER_PLAYER_RESERVED = 5,
    ORVANE_GP_COUNTER_CPU_RESERVED = 6,
    ORVANE_GP_COUNTER_PLAYER_MUSHROOMS = 7,
    ORVANE_GP_COUNTER_CPU_MUSHROOMS = 8,
    ORVANE_GP_COUNTER_CPU_STARS = 9,
    ORVANE_GP_COUNTER_TRIPLE_MUSHROOMS = 10,
    ORVANE_GP_COUNTER_CPU_BANANAS = 11,
};

// The session's copy of the setup with the rules words the roster reads after it.
struct orvane_gp_setup_block {
    orvane_race_session_setup setup;
    orvane_gp_roster_tables tables;
};

// A valid racer count (0 stands for 8).
uint32_t orvane_gp_roster_count(const orvane_gp_race_roster* roster);

// Zeroes the roster and lays the eight karts on the start pose behind the start; Battle keeps
// four. 1 for a missing record, a zero course id, a slot above 7, a missing line-up table or a
// failed AI setup.
int orvane_gp_race_roster_init_for_rules(orvane_gp_race_roster* roster, const orvane_gp_setup_block* block,
                                         uint8_t driver_slot);
// VS: the first count racers become local players, the rest empty finished slots.
int orvane_gp_race_roster_set_locals(orvane_gp_race_roster* roster, const uint8_t characters[4], uint8_t count);
// The course's grid: racer j takes the entry of its slot order[j]; all or nothing.
int orvane_gp_race_roster_apply_course_grid(orvane_gp_race_roster* roster, const orvane_start_grid_slot* grid,
                                            const uint8_t* order);
const char* orvane_gp_roster_status_name(int status);

// AI levels by how the cup stands and the route tier by the player's lead. 1 with nothing
// changed for a missing roster or points, a class above 3, a roster of other than eight, racer
// 0 not the only local player, a rank slot above 15 or a shared rank.
int orvane_gp_race_roster_apply_cup_ai_setup(orvane_gp_race_roster* roster, const uint8_t points[8],
                                             uint8_t race_index, uint8_t engine_class);
