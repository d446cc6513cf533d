// The devruns module: the developer runs that `main` starts on a pack it read itself (this header):
// smoke runs, replays and the runs through the game shell; the developer aids' environment
// (`developer_aids`), the menu tour (`menu_tour`), the shell's side of the aids with the walk aids
// (`game_shell_aids`) and the 3D aids and race aids of a tour (`shell_3d_aids`,
// `shell_3d_race_aids`). The shell reaches the aids through the hooks `devruns_aid_hooks` fills.
//
// The headless developer runs that `main` starts on a pack it read itself: the pack smoke run,
// the Time Trial replays and the frontend input replay, each printing one PASS line on stdout
// (or its failure on stderr), and the environment checks of the game shell's smoke run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/launch_options.h"
#include "pack/asset_pack.h"
#include "devruns/aid_hooks.h"

// "--recovered-smoke": the steering aid drives the course (0 picks the lowest id) in mirror
// mode when it is on. 1 on PASS, 0 otherwise.
int run_recovered_smoke(const orvane_asset_pack* pack, unsigned course, unsigned character);

// The Time Trial replay procedure of "--time-trial-replay" and "--time-trial-finished-replay":
// the header, the driving profile, mirror mode and mods from the launch options, then the
// replay. Returns the exit code: 0 PASS, 1 failed, 2 mods named without "--mods-dir".
int time_trial_replay_command(const orvane_asset_pack* pack, const char* input, unsigned course,
                              unsigned character, int finished, const orvane_settings_overrides* overrides);

struct orvane_script_host;

// Replays the log into a fresh Time Trial of that course and character, with `scripts` (may be
// null) bound to it as in the race. 1 on PASS, 0 otherwise.
int run_time_trial_replay(const orvane_asset_pack* pack, const char* path, unsigned course, unsigned character,
                          int finished, orvane_script_host* scripts);

// "--gp-smoke" and "--gp-smoke-all": one Pallo GP race on the course (mirrored when mirror mode
// is on) driven by the automatic driver for at most 60000 ticks, until the player finishes or,
// with `all`, until all eight racers have. The scoring rule is the GP points table's byte 8.
// Prints its report and the eight racer lines. 1 on PASS, 0 otherwise.
int run_gp_smoke(const orvane_asset_pack* pack, unsigned course, unsigned character, int all, unsigned engine_class,
                 uint8_t scoring_rule);

// The game-shell runs through the menus. "--quick-run-menu-smoke" and "--quick-run-replay-smoke":
// a Quick Run of the cup's race (the replay form asks its results for Replay first);
// "--gp-cup-smoke": a whole Pallo GP cup, refused without TOVA_GP_PROGRESS; "--shell-smoke":
// the shell route after the checks of shell_smoke_setup. Each returns the shell's exit status.
int run_quick_run_menu_smoke(const orvane_asset_pack* pack, unsigned cup, unsigned character, unsigned engine_class,
                             unsigned options, int replay, const orvane_settings_overrides* overrides);
int run_gp_cup_menu_smoke(const orvane_asset_pack* pack, unsigned cup, unsigned character, unsigned engine_class,
                          int rate_given, unsigned render_fps, const orvane_settings_overrides* overrides);
// "--battle-menu-smoke": a single-player Battle through the menus on the arena (cup 10).
int run_battle_menu_smoke(const orvane_asset_pack* pack, unsigned arena, unsigned character, unsigned engine_class,
                          const orvane_settings_overrides* overrides);
// "--vs-smoke" and "--battle-smoke": a local race of 2 to 4 players through the menus, VS on a
// course some cup lists, Battle on the arena at that position. 1 for bad operands or a course
// no cup lists ("local multiplayer smoke: ... unavailable"), else the shell's exit status.
int run_local_multiplayer_smoke(const orvane_asset_pack* pack, int battle, unsigned players, unsigned course,
                                const orvane_settings_overrides* overrides);
struct shell_smoke_request;
int run_game_shell_smoke(const orvane_asset_pack* pack, const shell_smoke_request* request, unsigned character,
                         const orvane_settings_overrides* overrides);

// "--frontend-input-replay": the recorded menu session through a fresh flow. 1 on PASS.
int run_frontend_input_replay(const orvane_asset_pack* pack, const char* path);

// What the shell smoke run's environment asks of the aid.
struct shell_smoke_request {
    char save_directory[4096];  // the folder with its slash
    int cup;                    // -1 when TOVA_SHELL_CUP is unset
    int track;                  // -1 when TOVA_SHELL_TRACK is unset
};

// Forms "%s/" of a save or frame folder (2 to 4095 bytes) and creates the folder. 1 done.
int aid_directory(const char* folder, char* out, size_t size);

// "--time-trial-direct": one Time Trial of that course and character for a player, in the Time
// Trial host's own window. The host's result; 1 when the session cannot be prepared.
int run_direct_time_trial_sdl(const orvane_asset_pack* pack, unsigned course, unsigned character);

// "--menu-tour": the game shell driven by a script of tour tokens (a text such as "A.B"), its
// records and ghosts in the save folder and, with a frame folder, one capture per step. The
// shell's exit status; 1 when a folder cannot be made.
int run_menu_tour_smoke(const orvane_asset_pack* pack, const char* save_directory, const char* script,
                        const char* frame_directory, const orvane_settings_overrides* overrides);

// The shell smoke run's checks before any window opens: TOVA_GP_PROGRESS, the save folder,
// TOVA_SHELL_CUP and TOVA_SHELL_TRACK. 1 accepted; 0 refused, its line printed on stderr.
int shell_smoke_setup(const char* save_directory, shell_smoke_request* out);
