// The game shell's seams: the start without the loop and one main-loop iteration. run_game_shell
// is built from them; tests drive the shell through them.
#pragma once

#include "app/game_application.h"

// Runs the start and the set-up. -1 with *out set when the main loop may run; otherwise the
// exit status, and the record is already closed.
int game_shell_start(const orvane_asset_pack* base, const game_shell_aid* aid,
                     const orvane_settings_overrides* overrides, game_application** out);
// The set-up before the loop: 1 ready, 0 when the shell must close.
int game_shell_setup(game_application* app, const orvane_settings* active, const orvane_settings* saved,
                     const char* settings_path);
// One iteration of the main loop: 1 when the loop goes on, 0 when it ended (quit or failure).
int game_shell_iteration(game_application* app);

