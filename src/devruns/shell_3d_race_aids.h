// The 3D race aids of a menu tour: while the tour's current token names one, the aid drives the
// local players of the running 3D race itself (the route pilot, the Battle pilot, the natural
// fall), presses their items on a fixed rhythm, seeks course hazards, replays scripted input
// segments and traces karts, and prints the lines developer tooling compares between runs. They
// run in the shell's 3D menu tick between sampling the players' input and handing it to the
// host; every failure sets the shell's failed step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devruns/aid_hooks.h"
#include "devruns/developer_aids.h"
#include "race3d/local_input.h"
#include "race3d/racer.h"
#include "race3d/route_aid.h"
#include "race3d/route_aid_hazard.h"
#include "shell/aid_hooks.h"

struct game_application;
struct orvane_mesh_race;
struct orvane_mesh_items;
struct orvane_mesh_item_rules;
struct orvane_mesh_course_actors_config;
struct orvane_mesh_course_actors;
struct orvane_mesh_course_actor_events;

constexpr uint32_t SHELL_3D_AID_LINE_TICKS = 600;      // a route line every this many ticks
constexpr uint32_t SHELL_3D_AID_BUDGET_FLOOR = 12000;  // the tick budget is checked past this
constexpr uint32_t SHELL_3D_AID_FALL_TICKS = 3600;     // the natural fall must respawn by then
constexpr uint32_t SHELL_3D_AID_TRACE_GATES = 16;

// What the pilots and the aid lines read of one local player's racer in the running race.
struct shell_3d_pilot_view {
    orvane_mesh_racer racer;  // a copy: the Time Trial session, or the race's view of the racer
    uint32_t player;          // local player = racer slot
    uint32_t course_id;
    uint32_t mode;                   // mode bit
    uint32_t tick;                   // the session's or race's tick before this one
    int32_t gp_course;               // 0..3 while a GP cup runs its race, else -1
    const orvane_mesh_items* items;  // null without items
    const orvane_mesh_item_rules* item_rules;
    const orvane_mesh_course_actors_config* actor_config;  // all three null without live actors
    const orvane_mesh_course_actors* actors;
    const orvane_mesh_course_actor_events* actor_events;
};


// The tour's current token, or 0 outside a menu tour or past its script.
char game_shell_tour_token(const game_application* app);

// The aids of one menu tick of the active host. One local player: `input` and `item` are player
// 0's driving and item words, replaced in place. Several: `inputs[4]` are replaced, the item
// words handed to the host. Nothing happens unless the current token selects a 3D race aid and
// the host is driving. 0 when the run failed (failed step set).
int game_shell_mesh_race_aid(game_application* app, uint16_t word, orvane_course_3d_local_input* input, uint32_t* item);
int game_shell_mesh_shared_race_aid(game_application* app, uint16_t word, orvane_course_3d_local_input inputs[4]);

// 1 when the hazard seek steers this race: TOVA_AID_MESH_HAZARDS set and, with a target, the GP
// cup's race of that index while the race is not finished.
int game_shell_hazard_seek_live(const game_application* app);
// The hazard seek for player 0: with a live seek, steers toward the chosen hazard families. 0
// when it failed (without live course actors, or refused).
int game_shell_mesh_hazard_seek(game_application* app, const shell_3d_pilot_view* view,
                                orvane_course_3d_local_input* input);
// TOVA_AID_MESH_INPUTS for player 0: a segment covering the tick replaces the input. 0 failed.
int game_shell_mesh_segment_input(game_application* app, const shell_3d_pilot_view* view, uint32_t player,
                                  orvane_course_3d_local_input* input);
// TOVA_AID_MESH_TRACE: the kart's state and its current gate's edges for ticks in the range. 0
// when the range is invalid.
int game_shell_mesh_trace(const shell_3d_pilot_view* view, const orvane_mesh_time_trial_pilot_state* route,
                          uint32_t player, char token, orvane_course_3d_local_input input);
// The Battle report past the tick budget: every racer's kart, Battle state, item actors and the
// Battle pilot's view, on stderr.
void game_shell_battle_aid_failure(const orvane_mesh_race* race, char token);
// After a newly pressed A: once a retry reset the sky (its tick went back), the reset line.
void mesh_sky_retry_after(game_application* app, uint32_t before_tick, uint32_t before_phase,
                          uint32_t before_other_phase);
