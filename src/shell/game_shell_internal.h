// The game shell's seams: the start without the loop and one main-loop iteration. run_game_shell
// is built from them; tests drive the shell through them.
#pragma once

#include "shell/game_application.h"

// Runs the start and the set-up. -1 with *out set when the main loop may run; otherwise the
// exit status, and the record is already closed.
int game_shell_start(const orvane_asset_pack* base, const game_shell_aid* aid,
                     const orvane_settings_overrides* overrides, game_application** out);
// The set-up before the loop: 1 ready, 0 when the shell must close.
int game_shell_setup(game_application* app, const orvane_settings* active, const orvane_settings* saved,
                     const char* settings_path);
// One iteration of the main loop: 1 when the loop goes on, 0 when it ended (quit or failure).
int game_shell_iteration(game_application* app);

// A saved window scale whose window would not fit the usable area of the display (the window's,
// else the primary one) is lowered for this run to the largest that fits; settings.json keeps the
// player's value for a larger display, and the Options page shows the refusal's notice when it
// first opens.
void game_shell_fit_window_scale(game_application* app, SDL_Window* window, int width);
// One flow tick with what surrounds it (events, recording); false when the shell failed.
bool game_shell_flow_tick(game_application* app, uint16_t word);
// The menu buttons of the keys held in a keyboard state (SDL_GetKeyboardState's array), leaving
// out the keys a workshop shortcut took.
uint16_t game_shell_polled_keys(const game_application* app, const bool* keys, int key_count);
// What the keyboard (but the shortcuts' keys), the shell's gamepad and the touch overlay hold now.
orvane_menu_bits game_shell_menu_down(const game_application* app);
// After a loop that read the events itself (a loading card, a new renderer): the menus' buttons
// held by events are brought back to what the devices hold, so that no release it took leaves a
// button held.
void game_shell_menu_input_resync(game_application* app);
// The setting a Controls row (0..19) binds: player 1's keys, player 2's keys, the pad buttons.
orvane_setting_id game_shell_binding_setting(uint32_t row);
