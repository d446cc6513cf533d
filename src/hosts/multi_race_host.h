// The local multiplayer host: one VS race or one Battle for two to four players on one machine,
// each in a pane of a split screen. Unlike the other hosts it runs its own loop inside one call
// (events, clock, race ticks, pause menu, results, presentation) until the players leave, quit
// or the run fails. The race side (session, digest, local replay check, results, pane layout and
// drawing) lives in multi_race_session.cpp. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio_state/driver_audio.h"
#include "frame/software_frame.h"
#include "frontend/option_rows.h"
#include "frontend/pause_menu.h"
#include "frontend/results_tables.h"
#include "hosts/gp_results_host.h"
#include "hosts/race_menu_calls.h"
#include "pack/course_open.h"
#include "pack/model_assets.h"
#include "pack/ui_text_overrides.h"
#include "platform/frame_scheduler.h"
#include "platform/local_players.h"
#include "platform/menu_input.h"
#include "present2d/race_presentation.h"
#include "present2d/race_scene.h"
#include "gp2d/battle_navigation.h"
#include "gp2d/gp_session.h"
#include "gp2d/gp_session_snapshot.h"
#include "scene3d/scene_3d.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Gamepad;
struct orvane_script_host;

constexpr uint32_t MULTI_RACE_REPLAY_CAPACITY = 131072;
constexpr uint32_t MULTI_RACE_TICK_LIMIT = 72000;
constexpr uint64_t MULTI_RACE_AID_TICK_NS = 16742707;
constexpr uint64_t MULTI_RACE_AID_SIXTEENTH_NS = 1046419;

struct multi_race_launch {
    const orvane_asset_pack* pack;  // required
    uint32_t course;                // the course, or the arena in Battle
    uint8_t players;                // 2..4
    uint8_t battle;                 // 0 VS, 1 Battle
    uint8_t engine_class;           // 0..2
    uint8_t automation;             // a developer command drives the run
    uint8_t fit_scaling;
    uint32_t characters[4];
    uint8_t vs_options[4];
    SDL_Renderer* renderer;       // required; its window is the game window
    orvane_gp_audio_calls audio;  // missing calls succeed
    uint8_t rumble;
    uint8_t input_display;
    uint8_t fix_doppler_wrap;
    orvane_script_host* script_host;  // or null
    uint8_t internal_scale;           // 0..8; 0 means 1
    uint8_t modern_ui;
    uint8_t artwork_lod;    // 0..2
    uint8_t race_renderer;  // 0..1
    uint16_t aspect_width;  // 0 follows the window, else 240..1024
    uint16_t render_fps;    // at most 1000; 0 presents every frame
    uint8_t interpolate;    // 0..1
    orvane_graphics_host graphics;
    orvane_race_menu_calls menu_calls;  // required with modern_ui
};

struct multi_race_outcome {
    uint8_t completed;  // the results were reached and left
    uint8_t quit;       // the user asked to quit the program
};

struct multi_race_host {
    multi_race_launch launch;

    // Controllers.
    SDL_Gamepad* gamepads[4];
    orvane_local_players assignment;
    uint8_t assigned_players;  // the players the assignment was made for

    // Clocks.
    orvane_frame_scheduler race_scheduler;
    orvane_frame_scheduler presentation_scheduler;
    uint64_t performance_frequency;
    uint64_t developer_clock_ns;
    uint64_t next_present_ns;
    uint64_t now_ns;

    // Flags.
    uint8_t focused, paused, results_shown, pause_back_request, pause_aid_done, race_frame_written;
    uint8_t kart_contact_seen, redraw, present_now, leave, failed, ticked_this_iteration;
    orvane_pause_menu pause_menu;
    orvane_menu_input menu_input;  // the pause menu's presses between its ticks
    uint32_t pause_ticks;
    void* menu_host;

    uint32_t tick, finished_ticks, results_frames, results_ticks;
    uint64_t digest;

    // Developer aids.
    uint8_t resize_aid, resize_stage;
    uint32_t resize_saved_tick;
    uint64_t resize_saved_digest, resize_saved_world;
    uint32_t resize_saved_checksum;
    size_t resize_saved_pane_width;
    uint8_t presentation_aid;
    uint32_t presents, intermediate, interpolated;

    // The race.
    orvane_recovered_race* race_records[4];
    orvane_race_rules rules[4];
    orvane_content_selection selections[4];
    orvane_presentation_store* stores[4];
    orvane_presentation presentation_views[4];
    orvane_race_scene scenes[4];
    orvane_native_image roster_images[4][2];  // kinds 5 and 6
    uint8_t roster_loaded[4][2];
    orvane_gp_race_session* session;
    orvane_gp_race_snapshot snapshots[4];
    orvane_gp_race_presentation presentations[4];
    orvane_gp_race_presentation previous_presentations[4];
    uint8_t presentations_built, interpolation_ready;
    uint8_t* tile_map;
    uint64_t tile_map_size;
    uint16_t last_buttons[4];
    uint32_t air_boosts[4];
    uint8_t landing[4];
    uint32_t drift_releases[4];  // charged drift boosts applied, counted on each rise
    uint8_t drift_boosting[4];
    uint32_t contact_counts[4];
    orvane_rumble_state rumble_states[4];
    orvane_race_results vs_results;
    orvane_race_results battle_results;
    orvane_ui_text_overrides ui_text;
    orvane_battle_navigation_scratch* navigation;  // the Battle aid's route search
    uint8_t scripts_bound;
    // With `race_renderer` 1 and an open catalog the panes draw racers as 3D models.
    uint8_t models_3d;
    orvane_model_catalog model_catalog;
    orvane_scene_3d scene_3d;

    // Panes.
    uint32_t* pixels;
    SDL_Texture* texture;
    size_t columns, rows, pane_width;
    orvane_software_frame frame;

    // The local replay check.
    orvane_gp_race_session* replay_session;
    uint16_t (*replay_inputs)[4];
    uint32_t replay_count;
    uint8_t replay_verified;
};

// 1 when the launch's plain fields are acceptable (checked before anything is allocated).
int multi_race_launch_acceptable(const multi_race_launch* launch);

// Runs the race to its end. 0 when it ran and was left (the outcome says how), 1 on failure
// (one "Local race failed" line) or for an invalid launch (no line).
int run_multi_race_sdl(const multi_race_launch* launch, multi_race_outcome* outcome);

// Assigns key sets and pads to as many of `players` as the keyboard halves and `pads` pads can
// serve (the others stand still until more pads arrive). Returns the players served.
int multi_race_assign_players(int players, int pads, orvane_local_players* out);

// The pane grid of an output size: 2x2 for three or four players; two players side by side
// only when that scale is strictly larger than stacked. The pane width is the aspect width when
// set, else the output's share clamped to 240..1024.
void multi_race_pane_geometry(uint32_t players, uint16_t aspect_width, int output_width, int output_height,
                              size_t* columns, size_t* rows, size_t* pane_width);

// The test seam: a hook the loop calls at the start of every iteration (after `tick` ticks), so
// that tests can post events or change the race mid-run. Returning 0 fails the run with the
// current error text. `refuse_layout` makes every pane allocation fail. Null clears it.
struct multi_race_test_seam {
    void* context;
    int (*iteration)(void* context, multi_race_host* host);
    uint8_t refuse_layout;
};
void multi_race_set_test_seam(const multi_race_test_seam* seam);
const multi_race_test_seam* multi_race_active_seam();

// ---- The parts shared by the loop and the race side (multi_race_session.cpp) ----

// Sets the run's error text (the first one wins) and marks the run failed; returns 0.
int multi_race_fail(multi_race_host* host, const char* format, ...) __attribute__((format(printf, 2, 3)));
int multi_race_open_race(multi_race_host* host);
int multi_race_publish_presentations(multi_race_host* host, int after_tick);
int multi_race_prepare_local_replay(multi_race_host* host);
int multi_race_tick(multi_race_host* host, const uint16_t buttons[4]);
// Ticks the replay copy through every recorded input and folds it as the live ticks were folded.
int multi_race_replay_digest(multi_race_host* host, uint64_t* out);
int multi_race_build_results(multi_race_host* host);
int multi_race_layout(multi_race_host* host);
int multi_race_render(multi_race_host* host, uint32_t alpha);
uint64_t multi_race_mix_snapshot(uint64_t digest, const orvane_gp_race_snapshot* snapshot);
int multi_race_interpolation_allowed(const multi_race_host* host);
void multi_race_close_race(multi_race_host* host);
