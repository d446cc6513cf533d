// What the game shell keeps for the developer aids, and the hooks through which they reach it.
// The aids (the walks toward a run's race, the menu tour, the 3D aids and race aids) drive the
// shell from the command line and stand above it in src/devruns; the shell's loop, hand-offs and
// 3D menu tick call them through one record of functions that src/devruns installs. Their state
// lives in the application record, so the shell owns its records' types here. Without installed
// hooks (a program that does not link the developer runs) every hook accepts and changes
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/aid_scripts.h"
#include "race3d/local_input.h"
#include "race3d/route_aid.h"
#include "race3d/route_aid_hazard.h"

struct game_application;
struct orvane_time_trial_host_result;
struct orvane_gp_host_result;

constexpr uint32_t SHELL_3D_SHOT_TICKS = 32;

// The aid variables, read and checked at set-up (devruns/developer_aids.h).
struct game_shell_aid_environment {
    uint8_t persist_settings;  // TOVA_AID_PERSIST_SETTINGS (aid runs) or TOVA_MENU_TOUR_PERSIST_SETTINGS (tours)
    uint8_t mesh_routes_set;
    int32_t mesh_routes[4];  // -1 automatic
    uint8_t mesh_inputs_set;
    orvane_mesh_input_segments mesh_inputs;
    int32_t mesh_input_race;  // -1 every race
    uint8_t hazard_seek;
    int32_t hazard_target;  // -1 any
    uint32_t hazard_families;
    const char* frontend_record;      // path, or null
    const char* frontend_motion_dir;  // created at set-up, or null
    uint8_t modern_menus;             // TOVA_AID_MODERN_MENUS set in an aid run
    uint8_t benchmark;
    uint8_t subframes;  // 0, 2 or 3
    int32_t modern_menu_width;
    int32_t modern_menu_height;
    uint8_t gpu;
    uint8_t gles;
    uint8_t shown_window;       // TOVA_AID_SHOWN_WINDOW: the ordinary start's window and renderer
    uint32_t memory_frames[2];  // TOVA_AID_MEMORY "FRAME[,FRAME]": frames of memory lines (0: none)
};

// The menu tour's state, zeroed at start (devruns/menu_tour.h).
struct menu_tour_state {
    uint64_t position;  // index of the next token
    uint32_t waited;    // frames since the last token
    uint32_t wait;      // frames to wait before the next; 0 means 30
    uint32_t captures;  // frames captured into the frame folder
    uint64_t last_step_ms;
    uint32_t delay_ms;  // TOVA_MENU_TOUR_DELAY_MS, 0..1000
    uint8_t delay_read;
    uint16_t held;  // the pressed word, held for one more frame
    uint8_t hold_remaining;
    uint8_t token_taken;
    uint8_t hold;            // the 3D aids' hold flag; token "V" clears it
    uint64_t token_index;    // the last token taken
    uint32_t token_frame;    // the flow's frame at that token
    uint32_t last_frame;     // the flow's frame at the last motion capture call
    uint32_t last_age;       // the last captured age
    const char* motion_dir;  // TOVA_FRONTEND_MOTION_DIR, or null
};

// The single-shot menu captures of a run: TOVA_MENU_FRAME receives the first classic frame of
// page 3 shown with no transition, TOVA_CHARACTER_FRAME the first frame of page 5 after a
// character has been chosen, with no transition; each once per run.
struct menu_single_captures {
    const char* menu_frame;       // path, or null
    const char* character_frame;  // path, or null
    uint8_t menu_written;
    uint8_t character_written;
};

// The 3D aid state of a run (zeroed at start; game_application's `aid_3d`; devruns/shell_3d_aids.h).
struct shell_3d_aid_state {
    // Set-up: TOVA_AID_MESH_RACE_SHOTS(_FROM, _EVERY), TOVA_AID_MESH_SHOTS, TOVA_AID_MESH_SUBFRAME_DIR.
    const char* race_shots_dir;  // or null
    uint32_t race_shots_from;
    uint32_t race_shots_every;
    const char* subframe_dir;  // or null
    uint32_t shot_ticks[SHELL_3D_SHOT_TICKS];
    uint32_t shot_count;
    uint32_t shots_taken;  // bit i: shot_ticks[i] written
    // The subframe clock: the remainder of the last step (ns x 262144) and whether the 3D world
    // was live at it; the tour's last press, repeated in frames without a tick.
    uint64_t subframe_accumulator;
    uint8_t world_live;
    uint16_t last_press;
    // The GP retry rewind per cup course 0..3: the remembered press, its attempt and credits.
    uint64_t retry_token[4];
    uint8_t retry_remembered[4];
    uint32_t retry_attempt[4];
    int32_t retry_credits[4];
    // "I": the item seen at the last look, its stable looks, the tick it became stable.
    int16_t item_code;
    uint32_t item_looks;
    uint32_t item_tick;
    uint32_t item_stable_tick;
    // "Y": the tick its wait began (+1; 0 none).
    uint32_t sky_wait_tick;
    // The press (+1) whose "I" or "Y" wait ended: later looks at it let the tour go on.
    uint64_t accepted_press;
    // "V": the session tick at the last look and its press (+1).
    uint32_t hold_tick;
    uint64_t hold_press;
    // Race shots taken and the tick of the last one.
    uint32_t race_shots;
    uint32_t race_shot_tick;
    uint8_t race_shot_taken;
    // The fractional check: the tick and checksum last presented, the subframes written.
    uint64_t presented_checksum;
    uint32_t presented_tick;
    uint8_t presented_valid;
    uint32_t subframe_captures;
    uint8_t benchmark_done;
};

// The 3D race aids' state for the race in progress (zeroed when the session starts again;
// devruns/shell_3d_race_aids.h).
struct shell_3d_race_aid_state {
    orvane_mesh_time_trial_pilot_state pilots[4];
    orvane_mesh_time_trial_pilot_seek_state seek;
    uint32_t seek_target;  // target + 1 last reported, 0 none
    uint32_t routes[4];    // route + 1 last reported per player, 0 none
    int32_t hint_index;    // GP course index + 1 whose route hint was reported, 0 none
    uint32_t course_id;
    uint32_t last_tick;  // the tick whose lines were printed
    uint8_t seen;        // `last_tick` holds a tick
    uint8_t respawned;   // the natural fall has respawned
    // The sky before a newly pressed A, waiting for a retry to reset it.
    uint8_t sky_pending;
    uint32_t sky_tick, sky_phase, sky_other_phase;
    uint16_t previous_word;
};

// The hooks, each called where its developer aid (src/devruns) does its part; each documents its
// return where the body is declared. An aid run passes only through one of its PASS lines.
struct game_shell_aid_hooks {
    // Set-up: the aid variables and the single-shot menu captures (game_shell_aid_environment_setup).
    int (*environment_setup)(game_application* app);
    // The top of each loop iteration of an aid run: the deterministic clock and the iteration
    // limit (game_shell_aid_bookkeeping).
    int (*bookkeeping)(game_application* app);
    // Before a race host begins: a menu tour may not race (game_shell_tour_race_guard).
    int (*tour_race_guard)(game_application* app);
    // The menu input of an aid run: the walk's or the tour's press (game_shell_aid_menu_input).
    int (*menu_input)(game_application* app, uint16_t* word);
    // A classic menu frame drawn, before it is presented (game_shell_aid_menu_captures).
    int (*menu_captures)(game_application* app);
    // The hand-offs of the race hosts (game_shell_aid_time_trial_check, game_shell_aid_gp_route,
    // game_shell_aid_gp_results, game_shell_aid_gp_returned, game_shell_aid_ceremony_returned).
    int (*time_trial_check)(game_application* app, const orvane_time_trial_host_result* result);
    int (*gp_route)(game_application* app, const orvane_gp_host_result* result);
    void (*gp_results)(game_application* app, const orvane_gp_host_result* result);
    int (*gp_returned)(game_application* app, const orvane_gp_host_result* result);
    int (*ceremony_returned)(game_application* app);
    // Once the content is prepared: the walk's selection exists (game_shell_walk_check).
    int (*walk_check)(game_application* app);
    // The 3D course host's frame in an aid run: its presentation alpha (shell_3d_aid_alpha), and
    // after it was presented (shell_3d_aids_presented).
    uint32_t (*alpha_3d)(const game_application* app);
    int (*presented_3d)(game_application* app);
    // The 3D race aids of one menu tick, one local player or several (game_shell_mesh_race_aid,
    // game_shell_mesh_shared_race_aid).
    int (*mesh_race_aid)(game_application* app, uint16_t word, orvane_course_3d_local_input* input, uint32_t* item);
    int (*mesh_shared_race_aid)(game_application* app, uint16_t word, orvane_course_3d_local_input inputs[4]);
};

// The hooks installed, or ones that accept and change nothing (the 3D alpha gives whole ticks).
const game_shell_aid_hooks& game_shell_aids();
// Installs the hooks for the whole process (null restores the ones that do nothing). 1.
int game_shell_install_aid_hooks(const game_shell_aid_hooks* hooks);
