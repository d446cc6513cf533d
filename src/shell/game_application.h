// The shell module: the game shell, the menus, races, mods, store and 3D courses in one window.
// It starts up (data folder, pack load behind the loading screen, renderer choice and its watch),
// runs the main loop that gives each frame to the menus or to one race host, starts races and takes
// their results back (`race_start`, `host_handoffs`), applies settings and mods, and feeds the 3D
// course host, its audio and the store jobs. The developer aids that drive it stand above it
// (src/devruns) and are reached through `aid_hooks`. Main thread only, except the mod load on the
// "content-load" worker.
//
// Everything the shell uses for the whole run hangs off one application record, allocated by
// run_game_shell and freed by game_application_close.
#pragma once

#include <cstdint>
#include <cstdio>

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_render.h>
#include <SDL3/SDL_scancode.h>
#include <SDL3/SDL_video.h>

#include "shell/aid_hooks.h"
#include "shell/shell_3d_audio.h"
#include "audio/frontend_audio.h"
#include "audio/route_audio.h"
#include "platform/file_dialogs.h"
#include "platform/frame_scheduler.h"
#include "platform/launch_options.h"
#include "platform/load_job.h"
#include "platform/settings.h"
#include "platform/menu_input.h"
#include "platform/title_backgrounds.h"
#include "frontend/frontend_flow.h"
#include "frontend/frontend_presentation.h"
#include "frontend/cup_session.h"
#include "frontend/gp_progress.h"
#include "hosts/time_trial_records.h"
#include "pack/asset_pack.h"
#include "pack/ui_text_overrides.h"
#include "present2d/software_render_target.h"
#include "race2d/driving_profile.h"
#include "shell/loading_window.h"
#include "ui/modern_menu_host.h"
#include "hosts/gp_ceremony_host.h"
#include "hosts/gp_host.h"

// The launch record of the developer runs; the shell copies it and duplicates its texts.
struct game_shell_aid {
    uint8_t cup;           // 0..15, 10 the Battle arenas
    uint8_t engine_class;  // 0..2
    uint32_t character;
    uint8_t shell_route;         // the shell smoke reports its menu pages
    const char* save_directory;  // "%s/"
    uint8_t quick_run;
    uint8_t quick_run_options;
    uint8_t replay;
    uint8_t battle;
    uint8_t arena;
    uint8_t seeded;
    uint8_t players;
    uint8_t track;
    const char* script;           // a menu tour's script
    const char* frame_directory;  // a menu tour's capture folder, or null
};

// One Time Trial prepared from the menus with its host (shell/race_start.h).
struct selected_session;
struct orvane_course_3d_host;
struct course_editor_host;
struct orvane_mods;
struct orvane_script_host;
struct orvane_mod_manager;
struct orvane_mod_manager_candidate;
struct orvane_store_job;
struct orvane_store_catalog;
struct orvane_mod_install;
struct orvane_game_import;

// The mod watch (--watch-mods): times in milliseconds of the watch's clock.
struct game_shell_mod_watch {
    uint8_t enabled;
    uint64_t last_poll;
    uint64_t change_time;  // 0 while no change waits
    uint64_t stamp;
    uint8_t stamp_valid;
    uint8_t picker_warned;
};

constexpr size_t GAME_SHELL_PATH_SIZE = 4096;
constexpr size_t GAME_SHELL_AUDIO_COMMANDS = 512;
constexpr uint64_t GAME_SHELL_AID_STEP_NS = 16742707;
constexpr const char* GAME_SHELL_WINDOW_TITLE = "TOVA | arrows move | Enter/A choose | Space/Start advance | Esc/B back";

// Two parts: the content-dependent part, replaced whole when new content is committed, and the
// stable part (mods, the store and its jobs, game imports, audio), which a commit never replaces.
struct game_application {
    // ---- Content-dependent part ----
    // 1. Content views.
    const orvane_asset_pack* pack;     // 2D pack in use (profile's, else base)
    const orvane_asset_pack* pack_3d;  // 3D pack in use (the base pack while mods are absent)
    // The 3D course host (owned, made with the start-up content), the one set aside while the
    // course editor test-drives, and the course editor (owned). Commit and close handle them.
    orvane_course_3d_host* course_host;
    orvane_course_3d_host* kept_course_host;
    course_editor_host* editor;
    // 3D race audio (shell_3d_audio.cpp): active with the host's generation it began for.
    uint32_t audio_3d_generation;
    uint8_t audio_3d_active;
    shell_3d_audio_buffers audio_3d_buffers;
    game_shell_aid* aid;               // points at aid_copy in aid runs
    orvane_script_host* race_scripts;  // the script host races get (the record's own, borrowed)
    // 2. Settings.
    orvane_settings settings;                  // active: launch options applied
    orvane_settings saved_settings;            // what settings.json holds
    char settings_path[GAME_SHELL_PATH_SIZE];  // empty without a data directory
    // 3. Shell page state.
    uint32_t shell_page;  // 0 the flow's pages
    uint32_t capture_active;
    uint8_t pending_profile;
    uint32_t settings_cursor, controls_cursor, enhancements_cursor;
    uint16_t previous_word;  // the shell pages' last tick word, for new presses
    const orvane_asset_pack* profile_pack;
    const orvane_asset_pack* base_pack;
    // The store view of the mods page (its job and catalogs are in the run-long part, // Mods).
    uint8_t store_view;
    uint32_t binding_index;  // 0..19
    // 4. The mod state is in the run-long part below (// Mods).
    // 5. Start-up content.
    orvane_ui_text_overrides ui_text;
    orvane_frontend_driver_slot slots[ORVANE_FRONTEND_SLOT_CAPACITY];
    orvane_frontend_course_set course_sets[ORVANE_FRONTEND_COURSE_SET_CAPACITY];
    orvane_frontend_config config;
    // 6. The classic frontend flow.
    orvane_frontend_flow flow;
    // 7. Hosts: the Time Trial session while its host runs, the GP host or the award ceremony
    // host while it runs, and the Quick Run input kept for its replay.
    selected_session* session;
    orvane_gp_host* gp_host;
    orvane_gp_ceremony_host* ceremony_host;
    uint32_t ceremony_frames;                            // frames given to the ceremony host (aid runs press Return every 120th)
    orvane_quick_run_input* quick_run_input;             // allocated on the first Quick Run, kept for the run
    orvane_frontend_presentation_context* presentation;  // owned
    modern_menu_host menu_host;                          // draws the modern menus and the first frames; zero until used
    orvane_ui_background_host backgrounds;
    // 8. Platform.
    orvane_frame_scheduler scheduler;
    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_Texture* texture;     // 240x160 ARGB8888 streaming
    SDL_Texture* aid_target;  // the off-screen render target of GPU and GLES aid runs
    SDL_Gamepad* gamepad;
    FILE* record_file;
    int replay_status;
    // 9. Audio and races. The menus' command stream holds the commands of one menu tick only.
    orvane_audio_command audio_commands[GAME_SHELL_AUDIO_COMMANDS];
    orvane_audio_command_stream audio_stream;
    orvane_frontend_audio frontend_audio;
    uint8_t retry_credits;
    // The Grand Prix cup carried from race to race, and the Quick Run replay flags.
    uint8_t cup_in_progress;
    uint8_t retry_in_progress;
    uint8_t cup_retry_credits;           // the cup's own copy of the credits
    orvane_gp_cup_session cup_progress;  // receives the next race of the cup
    uint32_t cup_race_words[2];          // the last race words, kept with the cup
    orvane_frontend_cup cup;             // the cup of the race being started
    uint8_t quick_run_has_replay;
    uint8_t quick_run_replay_requested;
    uint8_t quick_run_replay_used;
    uint32_t last_race_words[2];
    uint64_t aid_clock_ns;
    uint32_t aid_iterations;
    uint8_t aid_passed;
    // The rest of the aid state: the variables read at set-up, the tour, the single-shot menu
    // captures, the page last logged by the shell route (plus one; 0 none), the finished Time
    // Trial, and the 3D presentation counters (they stay 0 without a 3D world).
    game_shell_aid_environment aid_environment;
    menu_tour_state tour;
    menu_single_captures single_captures;
    uint32_t aid_logged_page;
    uint8_t aid_time_trial_finished;
    uint32_t aid_presentations, aid_between_ticks, aid_moving;
    uint32_t record_tick;
    route_audio* audio;  // owned; null until the audio preparation
    // 10. Per-frame state.
    uint64_t audio_read_index;
    uint64_t event_read_index;
    const char* records_notice;
    uint8_t records_erase_failed;
    // The course page tells why its 3D course did not start or ended (game_shell_course_notice):
    // 0 nothing, 1 the course needs an accelerated graphics mode, which failed for good, 2 the world
    // could not be drawn and the race ended, 3 the mode was given up as too slow for this run,
    // 4 this display offers no such mode. The flow's next cursor move, step back or course-set
    // change clears it.
    uint8_t course_notice;
    // The Time Trial records of the course page; course 0 when none are loaded. Invalidate them
    // with game_shell_invalidate_menu_records whenever what they were read from may change.
    orvane_time_trial_records menu_records;
    orvane_gp_progress cup_access;
    char received_ghost[GAME_SHELL_PATH_SIZE];
    // The menus' buttons and actions: what the events hold and press between the ticks (the system
    // back key and the touch overlay's presses among them).
    orvane_menu_input menu_input;
    uint16_t driving_latch;
    orvane_software_render_target target;
    uint64_t frequency;
    uint64_t next_present_ns;
    // Idle menus: when the player last gave input and when a menu frame was last drawn (shell
    // clock), and the checksum of the classic frame last presented (0: present the next one).
    uint64_t last_input_ns, last_menu_frame_ns;
    uint32_t presented_checksum;
    // A renderer to leave for the next one: why (its device was lost, or the first menu frames
    // could not be presented in time), or null; the frames watched so far.
    const char* renderer_give_up;
    orvane_renderer_watch renderer_watch;
    uint32_t watched_frames;
    uint32_t menu_ticks;  // flow ticks run so far
    uint8_t first_menu_frame_marked;
    // 11. Status.
    uint32_t running, quit, failed, redraw, input_reset;
    const char* failed_step;
    // A set-up step that printed its own message failed: the exit status is 1, nothing more
    // is printed at close.
    uint32_t message_failed;

    // 3D courses (the host is `course_host` above): the composed mods view its providers come
    // from (null without mods), the 3D pack's digest the host keys its records by, and the 3D
    // cups with their group names and platforms as the flow borrows them.
    const orvane_mods* mods_3d;
    uint8_t digest_3d[32];
    orvane_mesh_cup_row mesh_cups[96];
    uint64_t mesh_cup_count;
    const char* mesh_group_names[16];
    uint8_t mesh_group_platforms[16];
    uint8_t mesh_group_count;
    // The 3D race aids of a menu tour (devruns/shell_3d_race_aids.h).
    shell_3d_race_aid_state race_aid;
    // The 3D aids of an aid run: the tour's token looks, the subframe clock, the shots and checks
    // of the drawn 3D frame (devruns/shell_3d_aids.h). The tour's hold flag ("V") is tour.hold.
    shell_3d_aid_state aid_3d;

    // ---- Stable part ---- (a commit of new content never replaces what follows)
    orvane_asset_pack base;           // borrows the bytes main owns
    orvane_driving_profile* profile;  // none for the classic profile
    // Mods: the running mods view with its script host, the manager of the mods pages with the
    // staged selection, the prepared pair waiting for its commit, the pages' state, the watch.
    orvane_mods* mods;                        // owned; null without enabled mods
    orvane_script_host* scripts;              // owned; null when no loaded mod has a race script
    orvane_mod_manager* manager;              // owned; null until the mods page or the watch needs it
    orvane_mod_manager_candidate* candidate;  // owned; waits with the replacement for the commit
    game_application* replacement;            // owned; the content built for the candidate
    orvane_file_dialog* dialog;
    char mods_folder[GAME_SHELL_PATH_SIZE];
    char notice[256];
    const char* notice_pointer;
    uint8_t notice_is_error;
    const char* options_notice;                     // shown when Options first opens (a window scale lowered at start)
    uint8_t shortcut_keys[SDL_SCANCODE_COUNT / 8];  // scancodes a workshop shortcut took, while down
    uint32_t mods_cursor;
    uint32_t mods_rows_seen;  // 1 + the mod rows the list's cursor was last placed among; 0 none yet
    uint32_t detail_page;
    uint8_t library;  // the mods page was entered from the games library
    uint8_t load_order_view;
    uint8_t advanced;  // the mods list shows its three advanced rows
    uint8_t action_menu;
    uint32_t action_cursor;
    uint8_t exit_prompt;  // the prompt about staged changes is open
    uint8_t exit_choice;  // 0 apply, 1 discard, 2 keep editing
    uint32_t pending_destination;
    uint8_t pending_mod_action;  // 0 none, 1 validate, 2 commit, 3 reload from disk, 4 apply now
    char loading_title[128];
    char store_archive[64];  // a store archive to remove once an apply succeeded
    // The store's download in progress ("store-download.part" in the data directory), or empty;
    // removed by a commit and by the close.
    char download_path[GAME_SHELL_PATH_SIZE];
    uint8_t folder_dialog, game_import_dialog;
    // Store and installs: the running store job with the catalog memory handed to it, the loaded
    // catalog, the store view's state, the pending archive install, the game import job and the
    // games library's rows.
    orvane_store_job* store_job;              // owned; at most one
    orvane_store_catalog* store_job_catalog;  // owned; filled by the running load job
    orvane_store_catalog* store_catalog;      // owned; the loaded catalog, or null
    uint32_t store_index;                     // 0 the built-in store, n the n-th added store URL
    uint32_t store_cursor;
    uint8_t store_detail;         // the selected catalog mod's details are open
    uint8_t store_detail_action;  // 0 install, 1 remove
    uint8_t store_remove_armed;
    uint8_t store_download_pending;                // the running download installs when it ends
    uint8_t store_remember_pending;                // the running load is a dropped catalog, kept once it loads
    orvane_mod_install* pending_install;           // owned; at most one
    orvane_game_import* game_import;               // owned; at most one
    uint32_t library_row;                          // 0 the game, 1..3 asset sources, 4 apply
    uint32_t library_game;                         // the chosen game of the library table
    uint32_t game_import_step, game_import_steps;  // the running import's progress; 0 when none
    // The games library's preview pictures (one per library row): copies of the rows' previews, freed
    // whenever another page shows; and the views of the Mods and Games tabs filled each frame.
    uint32_t* library_previews[3];
    uint16_t library_preview_size[3][2];
    uint8_t library_preview_loading[3];
    modern_menu_mods_view mods_view;
    modern_menu_games_view games_view;
    game_shell_mod_watch watch;
    game_shell_aid aid_copy;
    char* aid_save_directory;
    char* aid_script;
    char* aid_frame_directory;
};

// The whole shell: 0 success, a clean quit or a cancelled loading screen; 1 on failure or an
// aid run that did not pass.
int run_game_shell(const orvane_asset_pack* base, const game_shell_aid* aid, const orvane_settings_overrides* overrides);
// The mod load on the "content-load" thread; user data is a game_shell_load_data.
struct game_shell_load_data {
    game_application* app;
    const orvane_settings* settings;
    const char* mods_folder;
};
int game_application_load(void* user_data, orvane_load_job* job);
// Set-up, the main loop, then the close; returns the exit status.
int game_application_run(game_application* app, const orvane_settings* active, const orvane_settings* saved,
                         const char* settings_path);
// Ends and frees everything; accepts a partially set-up record. 1 on failure, else 0.
int game_application_close(game_application* app);

// Start-up content ("Getting ready to race").
int game_shell_startup_content(void* user_data, orvane_load_job* job);
int game_shell_prepare_content(game_application* app, const char* progress_suffix);
void game_shell_prepare_audio(game_application* app);
// Sound in the shell (shell/game_shell_audio.cpp). Each returns false after setting the failed step.
// Applies the menu commands queued since the last read to the session.
bool game_shell_apply_audio_commands(game_application* app);
// Opens the output; without a sound device the shell runs silent.
bool game_shell_open_audio_output(game_application* app);
// The gain of the output: master_volume / 100. True without an output.
bool game_shell_set_master_volume(game_application* app, uint32_t master_volume);
// One menu tick's sound after the flow's tick: the menu sounds, then one rendered frame.
bool game_shell_menu_audio(game_application* app, uint16_t word);
// The end of a menu tick: the command stream starts empty again (its full and tick marks too).
void game_shell_menu_audio_done(game_application* app);
// Pauses or resumes the output while the application is in the background.
void game_shell_pause_audio_output(game_application* app, int paused);
// A sound device that goes away closes the output with one line, and the game goes on silent; a
// device that comes while there is none opens it again (SDL's device events, from any owner's
// frames).
void game_shell_audio_device_event(game_application* app, const SDL_Event& event);
// A renderer whose device was lost, or that could not keep up with the first menu frames, is
// given up for the next one of the order (noted in "renderer-failures.txt"), and what the shell
// draws through it is made again for the new one. 0 (failed step set) when none can be made.
int game_shell_replace_renderer(game_application* app);
// 0 when the capture could not be finalised; frees route audio.
int game_shell_close_audio(game_application* app);
void game_shell_discard_mod_candidate(game_application* app);

// Marks the shell failed at a step (the close prints it); 0, for callers that return failure.
inline int game_shell_fail(game_application* app, const char* step) {
    app->failed = 1;
    app->failed_step = step;
    return 0;
}

// The main loop's pieces.
void game_shell_mobile_lifecycle(game_application* app);
int game_shell_render_menu(game_application* app);
int classic_driver_preview(void* context, const orvane_frontend_flow* flow, uint32_t driver_id, int32_t x, int32_t y,
                           int32_t size, orvane_software_frame* frame);
void classic_driver_portrait(void* context, uint32_t driver_id, int32_t x, int32_t y, int32_t width, int32_t height,
                             orvane_software_frame* frame);

// GP progress and leaving the shell pages.
int gp_progress_path_with_suffix(char path[GAME_SHELL_PATH_SIZE], const char* suffix);
int refresh_gp_cup_access_with_suffix(orvane_frontend_flow* flow, orvane_gp_progress* progress, const char* suffix);
void game_shell_mod_exit(game_application* app, uint32_t destination);
