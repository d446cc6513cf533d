// The hosts module: the SDL hosts of the 2D races and the Time Trial record files. One host runs
// one race in the shell's window: the Time Trial (`time_trial_host`), a Pallo GP, Quick Run or
// Battle race with its course entry (`gp_host`, `gp_host_frame`, `gp_host_entry`), a local VS or
// Battle race on split screens (`multi_race_host`, `multi_race_session`), the results boards
// (`gp_results_host`) and the award ceremony (`gp_ceremony_host`). Beside them: record keys,
// personal bests, ghost files and the ghost library, and the developer aids both race hosts share
// (`race_aids`). Each host follows begin, event, frame, end, owns what it allocates and borrows
// the pack and art from the shell. Main thread only.
//
// The Time Trial host: one 2D Time Trial on one course in an SDL window, from the countdown to
// the results and the ghost-save prompt. The shell fills a launch record, begins the host, hands
// it every SDL event and one frame call per main-loop iteration, and ends it when a frame reports
// that it finished (or runs the standalone loop, which does all of that). The host owns what it
// allocates; rules, scene configuration, pack and art stay the shell's.
//
// Two fixed-tick clocks run side by side: the race clock, which stops while paused and after the
// finish, and the presentation clock, which keeps the pause menu, the results and the audio
// ticking. Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/frame_scheduler.h"
#include "platform/input_devices.h"
#include "platform/menu_input.h"
#include "audio_state/driver_audio.h"
#include "frontend/option_rows.h"
#include "frontend/pause_menu.h"
#include "frontend/results_flow.h"
#include "hosts/race_menu_calls.h"
#include "hosts/ghost_library.h"
#include "hosts/ghost_store.h"
#include "hosts/personal_best.h"
#include "hosts/time_trial_results.h"
#include "pack/gp_screen_assets.h"
#include "pack/model_assets.h"
#include "pack/ui_text_overrides.h"
#include "frame/software_frame.h"
#include "present2d/race_scene.h"
#include "race2d/ghost_playback.h"
#include "race2d/time_trial.h"
#include "race2d/time_trial_snapshot.h"
#include "scene3d/scene_3d.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Gamepad;
union SDL_Event;
// The mods' script host (may be null: the race then runs without scripts).
struct orvane_script_host;

constexpr size_t ORVANE_TIME_TRIAL_HOST_PATH = 4096;
constexpr uint64_t ORVANE_TIME_TRIAL_DEVELOPER_FRAME_NS = 16742707;
constexpr uint32_t ORVANE_TIME_TRIAL_AID_FRAME_LIMIT = 60000;
constexpr size_t ORVANE_TIME_TRIAL_FAILURE_TEXT = 256;

// The audio side of the shell; each function takes the context first and returns non-zero on
// success. Any of them may be missing, but set_paused and render come together.
struct orvane_time_trial_host_callbacks {
    void* context;
    int (*set_paused)(void* context, int paused);
    int (*restart)(void* context);
    int (*result_replay)(void* context, int active);
    int (*cue)(void* context, uint16_t cue);
    int (*horn)(void* context);
    int (*render)(void* context, uint16_t driving_buttons, int countdown, const orvane_time_trial_snapshot* snapshot);
};

// Builds the rules a ghost's driver races with: (context, driver slot, roster driver, out rules,
// the host's rules slot). Non-zero with a non-null rules pointer is success.
using orvane_time_trial_ghost_race_preparer = int (*)(void* context, uint32_t driver_slot, uint32_t roster_driver,
                                                      const orvane_race_rules** out_rules, void* rules_slot);

struct orvane_time_trial_host_launch {
    const orvane_race_rules* rules;  // required
    orvane_race_scene scene;
    const orvane_asset_pack* pack;
    // The results boards' art (orvane_time_trial_results_art_open fills one from the pack), or
    // null: the host then shows the ghost-save prompt alone after the finish.
    const orvane_gp_results_asset* results_art;
    const uint8_t* results_palette;  // 768 bytes laid over the art's tiles, or null
    const char* record_path;         // TOVA_TIME_TRIAL_RECORD
    const char* telemetry_path;      // TOVA_TIME_TRIAL_TELEMETRY
    const char* pause_capture_path;  // TOVA_PAUSE_CAPTURE
    SDL_Window* window;              // window, renderer, texture and gamepad slot: all or none
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    SDL_Gamepad** gamepad_slot;
    void* ghost_race_context;
    orvane_time_trial_ghost_race_preparer prepare_ghost_race;
    uint16_t intro_hold_ticks;
    uint16_t render_fps;  // 0 presents every frame
    uint8_t interpolate;
    uint8_t internal_scale;  // 0..8, 0 read as 1
    uint8_t present_mode;    // 1 fits the window, else integer steps
    uint16_t logical_width;  // 0 follows the window, else 240..1024
    uint8_t ghost_slot;      // 0 the course's own ghost, 1 or 2 a received one
    uint8_t ghost_requested;
    uint8_t ghost_unavailable;
    const char* data_directory;  // overrides the data directory
    uint8_t developer_run;
    uint8_t leave_results;  // a developer run quits the results for the mode page (the shell's route)
    uint8_t rumble;
    uint8_t input_display;
    uint8_t modern_menus;
    orvane_script_host* script_host;
    orvane_time_trial_host_callbacks callbacks;
    uint32_t frame_counter[2];  // the free-running counter and the value its last tick used
    uint8_t frame_mode;         // 0..2, the artwork level of detail
    uint8_t models_3d;          // 0 or 1: the 3D ground and bound models where the pack has them
    orvane_graphics_host graphics;
    // The modern menu host's calls; required with modern_menus.
    orvane_race_menu_calls menu_calls;
};

struct orvane_time_trial_host_result {
    uint32_t ticks;
    uint32_t result_replays;
    uint32_t frame_counter;
    uint32_t frame_counter_last;
    uint32_t finished;
    uint32_t return_to_menu;
    uint32_t quit_requested;
    uint32_t return_target;  // 1 course page, 2 character page, 3 mode page
};

struct orvane_time_trial_host {
    orvane_recovered_time_trial race;
    orvane_time_trial_snapshot snapshot;
    orvane_time_trial_snapshot previous_snapshot;
    orvane_time_trial_snapshot render_snapshot;
    orvane_time_trial_snapshot ghost_previous_snapshot;
    orvane_time_trial_snapshot ghost_render_snapshot;
    uint8_t interpolation_ready;
    uint64_t next_present_ns;
    orvane_frame_scheduler race_clock;
    orvane_frame_scheduler presentation_clock;
    orvane_pause_menu pause_menu;
    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    SDL_Texture* scaled_texture;
    uint32_t* scaled_pixels;
    SDL_Gamepad* gamepad;
    uint32_t native_pixels[240 * 160];
    orvane_software_frame frame;
    uint8_t race_frame_written;
    orvane_rumble_state rumble;
    uint16_t last_driving_buttons;
    orvane_ui_text_overrides ui_text;
    uint64_t performance_frequency;
    char personal_best_path[ORVANE_TIME_TRIAL_HOST_PATH];
    char ghost_path[ORVANE_TIME_TRIAL_HOST_PATH];
    char data_directory[ORVANE_TIME_TRIAL_HOST_PATH];
    orvane_time_trial_ghost_library ghost_library;
    orvane_time_trial_ghost_save_prompt ghost_save;
    orvane_time_trial_ghost_record saved_ghost;
    uint32_t ghost_ticks;
    uint8_t ghost_driver;
    orvane_time_trial_ghost_playback ghost_playback;
    orvane_time_trial_snapshot ghost_snapshot;
    const orvane_race_rules* ghost_rules;
    uint32_t ghost_active;
    orvane_time_trial_ghost_playback result_replay;
    orvane_time_trial_snapshot result_replay_snapshot;
    orvane_time_trial_snapshot result_replay_previous_snapshot;
    uint8_t result_replay_active;
    uint8_t ghost_unavailable;
    uint64_t developer_clock_ns;
    uint32_t aid_frames;
    uint32_t results_frames;
    uint32_t results_ticks;
    uint32_t results_menu_ticks;  // the part of results_ticks with the results menu shown
    uint8_t save_ghost_aid;
    uint8_t save_ghost_aid_done;
    uint16_t save_ghost_aid_ticks;
    uint16_t autopilot_word;
    uint8_t autopilot_hold;
    uint8_t autopilot_left;
    uint8_t manual_rescue_done;
    uint32_t pause_aid_stage;
    uint32_t best_total_ticks;
    orvane_personal_best_table personal_bests;
    uint8_t finish_recorded;
    uint8_t finish_new_record;
    uint32_t replay_tick;
    FILE* replay_log;
    // Results.
    uint32_t new_best;
    uint8_t records_unsaved;  // the personal-best file could not be written: the records card says so
    uint32_t results_shown;
    orvane_gp_results_flow results_flow;
    orvane_gp_results_flow lap_board_flow;
    uint16_t lap_times[6];
    uint8_t lap_board_flow_valid;
    orvane_time_trial_result_row result_records[6];
    uint8_t ghost_prompt_open;
    uint8_t finish_dispatched;
    uint8_t results_art_complete;
    // The launch's results art, its tiles copied (and patched) into results_graphics.
    orvane_gp_results_asset results_art;
    uint8_t results_graphics[ORVANE_GP_RESULTS_TILE_BYTES];
    orvane_native_image record_portraits[6][2];  // each record row's roster icon and label
    uint8_t new_record[6];
    uint16_t repeat_buttons;
    uint16_t repeat_ticks;
    uint32_t lap_board_hud[240 * 160];
    uint8_t lap_board_drawn;
    uint32_t finish_scene_clock;
    uint32_t pause_captured;
    uint32_t graphics_aid_step;
    uint32_t graphics_aid_wait;
    uint8_t graphics_aid_release;
    uint8_t graphics_aid_done;
    uint8_t graphics_aid_surface;  // the surface scale the edits gave
    uint32_t focused;
    uint32_t failed;
    uint32_t done;
    uint32_t borrowed;
    uint32_t sdl_started;
    uint8_t pause_back_request;
    uint8_t results_back_request;
    uint8_t mobile_aid_stage;
    uint16_t intro_hold;
    // The pause and results menus' actions (platform/menu_input.h): the presses and holds of the
    // events between the ticks, and the word the last tick read.
    orvane_menu_input menu_input;
    uint16_t previous_menu_buttons;
    uint32_t pause_open;
    void* menu_host;                   // the modern menu host, made at its first screen
    uint8_t modern_results_presented;  // its results screen covers the race until it is closed
    orvane_time_trial_host_launch launch;
    // With 3D models on, the race scene draws its ground and the catalog's bound models through
    // these two; both are closed at the end either way.
    orvane_scene_3d scene_3d;
    orvane_model_catalog model_catalog;
    orvane_time_trial_host_result result;
    uint32_t redraw;
    // A race that has not ticked since its start has no sky or camera to draw yet.
    uint8_t race_started;
    // The base game's frame counter, carried from race to race: ticked with every race tick
    // until the finish.
    uint32_t frame_counter[2];
    uint32_t result_replay_frame_counter[2];
    // What failed first, in the host's own words: end prints it. SDL's last error is no use
    // there, as most failures involve no SDL call and would show a stale or empty text.
    char failure[ORVANE_TIME_TRIAL_FAILURE_TEXT];
};

// The host, or null (refusals print nothing; later failures end the host and print its line).
orvane_time_trial_host* orvane_time_trial_host_begin(const orvane_time_trial_host_launch* launch);
void orvane_time_trial_host_event(orvane_time_trial_host* host, const SDL_Event* event);
// 0 running, 1 finished, -1 failed.
int orvane_time_trial_host_frame(orvane_time_trial_host* host);
// 0, or 1 when the host had failed (also for a null host); frees the host.
int orvane_time_trial_host_end(orvane_time_trial_host* host, orvane_time_trial_host_result* result);
// Begin, events and frames until a frame reports the end, then end: end's value, or 1 for a null
// result or a failed begin.
int orvane_recovered_time_trial_host_run(const orvane_time_trial_host_launch* launch,
                                         orvane_time_trial_host_result* result);

// The host clock in nanoseconds.
uint64_t time_trial_host_now(const orvane_time_trial_host* host);
void set_time_trial_window_title(SDL_Window* window, uint32_t ghost_ticks, uint32_t ghost_driver);
// 1 ok, 0 failed.
int trial_resize_surface(orvane_time_trial_host* host);
// 1 ghost ready, 0 not (and no ghost).
int prepare_ghost_playback(orvane_time_trial_host* host, const orvane_time_trial_ghost_record* record);

// Frame steps.
int trial_frame_input_aid(orvane_time_trial_host* host);
int trial_advance_race_ticks(orvane_time_trial_host* host, uint64_t now);
int trial_advance_presentation_ticks(orvane_time_trial_host* host, uint64_t now, uint32_t* out_ticks);
// One results tick of the flow by its state (the hold without results art counts to the ghost
// prompt instead); a refusal fails the host.
void trial_tick_results_flow(orvane_time_trial_host* host, uint16_t buttons, uint16_t presses, uint16_t navigation);
void start_result_replay(orvane_time_trial_host* host);
void stop_result_replay(orvane_time_trial_host* host);
void trial_result_records(const orvane_time_trial_host* host, orvane_time_trial_result_row out[6]);
// The driving buttons of one race tick from the steering aid, in developer runs.
uint16_t trial_autopilot_buttons(orvane_time_trial_host* host);
// Takes over graphics settings the pause menu's graphics page applied: presentation options
// into the launch copy, the filter onto the scaled texture; asks for a redraw.
void trial_apply_graphics(orvane_time_trial_host* host, const orvane_settings* settings);
// The gamepad rumble of one presentation tick from the shown snapshot's sound records.
void trial_step_rumble(orvane_time_trial_host* host, const orvane_time_trial_snapshot* shown);

struct orvane_time_trial_frame_clock {
    uint64_t now;
    uint32_t presentation_ticks;
};
// 1 presented, 0 nothing due or failed (failed set), -1 an impact capture failed.
int trial_frame_present(orvane_time_trial_host* host, const orvane_time_trial_frame_clock* clock);

// Shared by the frame steps.
// Sets `failed`; the first failure's text (printf-style) is the one end prints.
void trial_fail(orvane_time_trial_host* host, const char* format, ...) __attribute__((format(printf, 2, 3)));
// For a step made of SDL calls, after SDL_ClearError before it: the step's name, with SDL's
// text when a call of that step left one.
void trial_fail_sdl(orvane_time_trial_host* host, const char* step);
void trial_log_action(orvane_time_trial_host* host, uint32_t action, int paused);
void trial_restart(orvane_time_trial_host* host, int from_pause_menu);
void trial_prepare_ghost_prompt(orvane_time_trial_host* host);
void trial_open_pause(orvane_time_trial_host* host, uint16_t held_buttons, int log);
int trial_call_set_paused(orvane_time_trial_host* host, int paused);
// The menu actions held now: by the events, the keyboard, the host's gamepad and the touch overlay.
uint16_t trial_menu_held(const orvane_time_trial_host* host);
