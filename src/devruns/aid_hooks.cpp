/*
 * Gathers the developer aid functions into the one table that the game shell calls them through.
 */
#include "devruns/aid_hooks.h"

#include "devruns/game_shell_aids.h"
#include "devruns/shell_3d_aids.h"
#include "devruns/shell_3d_race_aids.h"

// The entries are matched to the members of game_shell_aid_hooks by position alone, so a change of
// order there needs the same change here.
const game_shell_aid_hooks devruns_aid_hooks = {
    game_shell_aid_environment_setup,
    game_shell_aid_bookkeeping,
    game_shell_tour_race_guard,
    game_shell_aid_menu_input,
    game_shell_aid_menu_captures,
    game_shell_aid_time_trial_check,
    game_shell_aid_gp_route,
    game_shell_aid_gp_results,
    game_shell_aid_gp_returned,
    game_shell_aid_ceremony_returned,
    game_shell_walk_check,
    shell_3d_aid_alpha,
    shell_3d_aids_presented,
    game_shell_mesh_race_aid,
    game_shell_mesh_shared_race_aid,
};
