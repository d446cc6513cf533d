// The game shell's side of the developer aids: what an aid run adds to the set-up, to each main
// loop iteration, to the menu input and drawing, and to the hand-offs of its hosts. Every
// failure sets the shell's failed flag with its step text, and the close prints it; an aid run
// passes only through one of its PASS lines, which also end the shell.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devruns/aid_hooks.h"
#include "shell/game_application.h"

struct orvane_time_trial_host_result;

// Set-up: the aid variables, the tour's motion folder and the single-shot menu captures
// (TOVA_MENU_FRAME, TOVA_CHARACTER_FRAME). 0 when a variable was refused; its message is printed.
int game_shell_aid_environment_setup(game_application* app);

// The bookkeeping at the top of each iteration of an aid run: the shell route's page log, the
// iteration limit, the tour's race guard and the deterministic clock (with its subframe steps
// while a 3D world is live). 0 when the run failed.
int game_shell_aid_bookkeeping(game_application* app);

// A menu tour standing on the race, pause or results page without TOVA_MENU_TOUR_RACES=1 fails.
// 0 when it failed (also used where the race page is reached within an iteration).
int game_shell_tour_race_guard(game_application* app);

// The menu input of an aid run, when the input-reset flag is clear: the tour's press replaces
// the sampled word. Under subframes the tour presses only in frames that tick (the others repeat
// its last press); nothing is pressed while an import or store job runs or while the current 3D
// token waits (devruns/shell_3d_aids.h). The tour's end prints its PASS line and ends the shell. 0
// when it failed.
int game_shell_aid_menu_input(game_application* app, uint16_t* word);

// The aid captures while the classic menus are drawn, before the frame is presented: the
// single-shot menu captures and the tour's frontend motion captures. 0 when one failed.
int game_shell_aid_menu_captures(game_application* app);

// The check when a Time Trial host ended in a shell route or menu tour run (nothing to check in
// other runs): the race finished, then its finish music played. 0 when the run failed.
int game_shell_aid_time_trial_check(game_application* app, const orvane_time_trial_host_result* result);

struct orvane_gp_host_result;

// A finished GP race in a shell route run, handled only here: the Time Trial before it must have
// finished and the race must have reached its results, then the route's PASS line ends the run.
// 0 when this is no shell route run (the ordinary hand-off goes on); else 1.
int game_shell_aid_gp_route(game_application* app, const orvane_gp_host_result* result);

// The results line of a GP, Quick Run or Battle race in aid runs (flushed).
void game_shell_aid_gp_results(game_application* app, const orvane_gp_host_result* result);

// The walk checks of every walk aid (not a menu tour) once the content is prepared: the shell
// route's cup and track in the course catalogue ("shell aid cup/track is absent from the course
// catalog"), then class 0..2, the requested character in the grid, and the arena in the
// catalogue (Battle) or the walk's cup listed and unlocked for the class (the others). 0 with the
// failing check's line on stderr.
int game_shell_walk_check(game_application* app);

// After a race host returned the flow to a menu page: the walk aids that end there. Leaving
// the cup (action 4) ends a Grand Prix walk; a Battle walk ends on the course page without a
// cup, a Quick Run walk too, with its replay used when one was asked for. 0 when a check failed.
int game_shell_aid_gp_returned(game_application* app, const orvane_gp_host_result* result);
// After the ceremony returned the flow to the mode page: a GP walk passes with its PASS line.
int game_shell_aid_ceremony_returned(game_application* app);

// One racer of a 3D Battle as the Battle aid's failure report shows it: its kart, its Battle
// state, the item-actor slots (of 64) it holds, that orbit it and that are pending, and the
// Battle pilot's view, filled from the running 3D Battle.
struct game_shell_battle_aid_racer {
    uint32_t balloons;
    int32_t position[3];
    int32_t forward[3];
    int32_t speed;
    int32_t steer_filtered;
    uint16_t held;
    uint32_t active;
    int32_t timeline;
    uint32_t phase;
    uint32_t respawn;
    uint32_t grace;
    uint64_t actors_held;
    uint64_t actors_orbit;
    uint64_t actors_pending;
    int32_t pilot;
    uint32_t buttons;
    int32_t steer;
    uint32_t item;
    uint32_t aim[2];
    const char* detail;  // the pilot's own words, or null
};

// The Battle aid's failure report on stderr: one line per racer (at most 8), past the route
// aid's tick budget.
void game_shell_battle_aid_failure(char token, uint32_t tick, const game_shell_battle_aid_racer* racers, size_t count);
