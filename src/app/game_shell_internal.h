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

// One flow tick with what surrounds it (events, recording); false when the shell failed.
bool game_shell_flow_tick(game_application* app, uint16_t word);
// The setting a Controls row (0..19) binds: player 1's keys, player 2's keys, the pad buttons.
orvane_setting_id game_shell_binding_setting(uint32_t row);
