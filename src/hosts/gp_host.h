// The GP host: one single-player 2D race of Pallo GP, Quick Run or Battle in an SDL window, from
// the countdown to the hand-off of its outcome. Four calls: begin from a launch record, event,
// frame (0 running, 1 finished, -1 failed) and end with a result. The frame reads the clock,
// runs the pause menu and at most four fixed race ticks, draws the race with its boards and
// overlays, and once the race is over for the player hands the screen to the results host
// (hosts/gp_results_host.h), whose chosen action comes back in the result. The standalone loop
// runs one Pallo GP race in a window of its own. Main thread only.
#pragma once

#include <cstdint>

#include "frontend/cup_session.h"
#include "frontend/option_rows.h"
#include "frontend/pause_menu.h"
#include "frontend/results_boards.h"
#include "frontend/results_flow.h"
#include "frontend/results_tables.h"
#include "frame/software_frame.h"
#include "hosts/gp_host_result.h"
#include "hosts/gp_results_host.h"
#include "hosts/race_menu_calls.h"
#include "pack/course_open.h"
#include "pack/gp_rules.h"
#include "pack/model_assets.h"
#include "pack/ui_text_overrides.h"
#include "platform/frame_scheduler.h"
#include "platform/menu_input.h"
#include "present2d/gp_entry.h"
#include "present2d/race_presentation.h"
#include "present2d/race_scene.h"
#include "present2d/software_render_target.h"
#include "gp2d/gp_session.h"
#include "gp2d/gp_session_snapshot.h"
#include "scene3d/scene_3d.h"
#include "audio_state/driver_audio.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Gamepad;
union SDL_Event;
struct orvane_script_host;

constexpr uint32_t ORVANE_QUICK_RUN_INPUT_CAPACITY = 131072;
constexpr uint64_t ORVANE_GP_HOST_AID_FRAME_NS = 16742707;

// The shell's Quick Run input record: filled while a Quick Run races, read back by its replay.
struct orvane_quick_run_input {
    uint16_t entries[ORVANE_QUICK_RUN_INPUT_CAPACITY];
    uint32_t count;
    uint64_t final_digest;
    uint8_t handling_mode;
    uint8_t pack_digest[32];
    orvane_race_results results;
    uint8_t complete;
    uint8_t overflow;
};

// The finish portraits sliding in as racers cross the line: one row per finishing place, placed
// once its racer has finished, then sliding left after its delay.
struct orvane_gp_finish_portrait_row {
    uint16_t x;      // tile column; 35 and above is still off the strip
    uint16_t step;   // 0..32
    uint16_t delay;  // ticks before the slide starts
    int16_t slot;    // -1 until placed, then the racer's character class
    uint8_t racer;
};

struct orvane_gp_finish_portraits {
    orvane_gp_finish_portrait_row rows[8];
    uint8_t count;  // 8
    uint16_t ticks;
};

struct orvane_gp_host_launch {
    const orvane_asset_pack* pack;  // required
    uint32_t course_id;
    uint32_t character_id;
    SDL_Window* window;  // window, renderer and texture: all or none
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    const orvane_gp_cup_session* cup_record;  // Pallo GP only, or null
    uint8_t track;                            // 0..3, the race's place in its cup
    uint8_t course_number;                    // the cup's base number of the course
    uint8_t engine_class;                     // 0..2
    uint8_t cup;
    uint8_t retry_credits;  // 0..3
    uint8_t cup_set;        // 0..3; 2 is the Battle arena set
    uint8_t automation;
    uint8_t interpolate;
    uint16_t render_fps;  // 0 unlimited
    uint8_t quick_run;
    uint8_t quick_run_options[4];
    orvane_quick_run_input* quick_run_input;  // Quick Run only, or null
    uint8_t replay;
    uint8_t replay_request;  // automation: the Quick Run results are asked to choose Replay
    uint8_t reserved;        // must be 0
    uint8_t internal_scale;  // 0..8
    uint8_t fit_scaling;
    uint16_t aspect_width;  // 0, or 240..1024
    uint8_t battle;         // must equal (cup_set == 2)
    orvane_script_host* script_host;
    uint8_t rumble;
    uint8_t input_display;
    uint8_t fix_doppler_wrap;
    uint8_t allow_skip;
    uint64_t item_art_counters;
    uint8_t modern_ui;
    uint8_t artwork_lod;                // 0..2
    uint8_t race_renderer;              // 0..1
    orvane_gp_audio_calls audio;        // missing calls succeed
    orvane_race_menu_calls menu_calls;  // required with modern_ui
    // How the pause menu's graphics page reads and edits the settings; without it the page
    // closes as soon as it opens.
    orvane_graphics_host graphics;
};

struct orvane_gp_host {
    orvane_recovered_race* race;
    orvane_presentation_store* presentation_stores;  // eight
    orvane_presentation presentations[8];
    orvane_content_selection selection;
    orvane_race_rules rules;
    orvane_gp_race_session session;
    orvane_gp_race_snapshot snapshot;
    orvane_race_scene scene;
    // With the model renderer: the bound models and the 3D scene they draw in; the scene lends
    // its row workers to scaled frames either way.
    orvane_scene_3d scene_3d;
    orvane_model_catalog model_catalog;
    uint8_t models_open;
    uint8_t* tile_map;  // the drawn course map with its item-box marks (hosts/race_tile_map.h)
    uint32_t racer_characters[8];
    // The player's roster icon (kind 5) and label (kind 6) when the pack has them; the icon is
    // the player's picture in the finish strip, whose table is indexed by racer.
    orvane_native_image roster_images[2];
    uint8_t roster_loaded[2];
    orvane_native_image strip_portraits[8];
    orvane_gp_race_presentation presentation_now;
    orvane_gp_race_presentation presentation_prev;
    orvane_gp_race_presentation presentation_draw;
    uint8_t tick_valid;
    uint64_t present_due;
    uint64_t tick_digest;
    uint32_t frames_presented;
    orvane_frame_scheduler race_scheduler;
    orvane_frame_scheduler menu_scheduler;
    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    SDL_Gamepad* gamepad;
    uint8_t paused, resume_armed, focus_aid_done, focus_aid_count;
    uint8_t pause_aid_stage;
    uint16_t pause_aid_frames;
    uint32_t pause_aid_clock;
    uint32_t pause_aid_ticks;
    uint64_t pause_aid_digest;
    uint32_t pause_aid_random;
    uint64_t coin_digest_saved;
    uint8_t coin_aid_checking;
    // The mobile results aid: 0 idle, 1 lifecycle events pushed, 2 observed, 3 Back pressed,
    // 4 passed; frames spent waiting for the confirm after Back.
    uint8_t mobile_aid_stage;
    uint16_t mobile_aid_frames;
    uint32_t hud_moment_bits;  // bits 0..14 the HUD moments, 16..18 the finish ages
    uint8_t kart_contact_seen;
    // Moments seen by a race tick whose pictures the next present takes (GP_MOMENT_* bits), and
    // the player's contact count at the last tick.
    uint8_t moments_due;
    uint32_t contact_count;
    orvane_pause_menu pause_menu;
    uint8_t pause_open;
    uint8_t pause_delay;
    void* menu_host;
    uint32_t native_pixels[240 * 160];
    orvane_software_render_target wide;  // a wider or scaled frame's pixels and texture, else empty
    uint8_t surface_ready;
    orvane_software_frame frame;
    uint8_t race_frame_written;
    uint8_t board_confirm, result_confirms;
    orvane_ui_text_overrides ui_text;
    uint32_t ticks_run;
    uint32_t board_clock;
    uint8_t grid_order[8];
    uint8_t has_grid_order;
    orvane_gp_time_board time_board;
    orvane_gp_results_flow results_flow, lap_flow;
    uint8_t lap_board_shown;
    // The Pallo GP time board: rows in finishing order, and per racer the points held before the
    // race and the points its place earns; filled at the first board tick.
    orvane_time_board_row board_rows[8];
    uint8_t board_points[8];
    uint8_t board_earned[8];
    orvane_gp_scoring scoring;
    uint8_t has_scoring;
    uint64_t perf_frequency;
    uint64_t automation_clock;
    uint32_t results_frames;
    uint8_t owns_sdl, session_ready, focused, done, quit, failed, redraw, sdl_started;
    uint8_t scripts_bound;         // the scripts' race began; end unbinds them
    uint8_t tick_failed;           // a race tick failed: nothing ticks this session again
    orvane_gp_host_launch launch;  // the pause menu's graphics page rewrites its display fields
    orvane_gp_host_result result;
    uint8_t pending_back, pending_confirm;
    orvane_menu_input menu_input;  // the pause menu's presses between its ticks
    orvane_gp_results_host* results_host;
    uint32_t replay_position;
    uint32_t finish_clock;
    uint16_t last_buttons;
    uint8_t owner_printed;
    uint8_t results_begun;
    orvane_race_results results_table;
    orvane_gp_cup_session standings_record;
    // The lap board: the player's lap times then the total (centiseconds), copied at the finish,
    // and the race HUD captured once under it (empty pixels ORVANE_LAP_HUD_EMPTY).
    uint16_t finish_times[6];
    uint8_t lap_hud_captured;
    uint32_t lap_hud[240 * 160];
    orvane_gp_finish_portraits finish_portraits;
    orvane_rumble_state rumble_state;
    // HUD moment captures: when the roulette started rolling, the previous tick's draw record and
    // lap count, and the race clock at the last lap, rank and coin changes.
    uint32_t roulette_start;
    uint8_t roulette_was_rolling, hud_prev_valid;
    uint16_t hud_prev_laps;
    uint16_t lap_moment, rank_moment, coin_digit_moment, coin_colour_moment;
    orvane_gp_race_presentation hud_prev;
    // The course entry (hosts/gp_host_entry.h): the entry, the grid slots it keeps the rivals on
    // and the racers' headings there (slot 0 the player), its sky, and the frame-sized layer its
    // sliding HUD bands are drawn into.
    orvane_gp_entry entry;
    orvane_gp_entry_point entry_grid[8];
    uint16_t entry_headings[8];
    orvane_sky_motion entry_sky;
    uint32_t* hud_layer;
    size_t hud_layer_pixels;
};

// The player's roster icon (kind 5) and label (kind 6), each when loaded, become the boards'
// face and name pictures of the player's racer slot (slots of 8 and above change nothing).
void gp_standings_take_roster_images(orvane_gp_standings_asset* standings, uint32_t slot,
                                     const orvane_native_image images[2], const uint8_t loaded[2]);

// 1 when begin would accept the launch's plain fields; checked before anything is allocated.
int orvane_gp_host_launch_acceptable(const orvane_gp_host_launch* launch);
// 1 when a Quick Run record can be replayed with this launch (complete, not overflowed, 1..131,072
// entries, this pack's handling mode and digest).
int orvane_gp_host_replay_acceptable(const orvane_gp_host_launch* launch);

orvane_gp_host* orvane_gp_host_begin(const orvane_gp_host_launch* launch);
void orvane_gp_host_event(orvane_gp_host* host, const SDL_Event* event);
int orvane_gp_host_frame(orvane_gp_host* host);
// 0, or 1 when the host failed (also for a null host); frees everything.
int orvane_gp_host_end(orvane_gp_host* host, orvane_gp_host_result* result);

// The frame's four steps, in the order the frame runs them (each with the frame's clock):
// prepare input (the pause menu and the aids: 0 go on, 1 finished, -1 failed), the due race ticks
// with the finish boards (1, or 0 when the host failed), the picture (1, or 0 on failure) and the
// hand-off to the results host once the race is over for the player (1, or 0 on failure).
int gp_frame_prepare_input(orvane_gp_host* host, uint64_t now);
int gp_frame_advance_ticks(orvane_gp_host* host, uint64_t now);
int gp_frame_present(orvane_gp_host* host, uint64_t now);
int gp_frame_begin_results(orvane_gp_host* host);

// Points the frame at pixels of the window's width (or the launch's aspect width) and the internal
// scale: the 240 x 160 native pixels, else a wide surface; 0 keeps the old surface.
int gp_resize_surface(orvane_gp_host* host);
void gp_set_paused(orvane_gp_host* host, int paused);
void gp_open_pause_menu(orvane_gp_host* host);
int gp_board_confirm_allowed(const orvane_gp_host* host);
// The pause menu's actions held now (platform/menu_input.h): the keyboard, the open gamepad and
// the touch overlay.
uint16_t gp_menu_buttons_held(const orvane_gp_host* host);

// The automation clock's step per frame: 16,742,707 ns, or with interpolation 10^9 / render_fps
// (0 counts as 240).
uint64_t gp_host_aid_frame_ns(int interpolate, uint16_t render_fps);
// The shell's next step for the results host's action: the results menu's Change Course (2) and
// Change Driver (3) swap places; every other code passes through.
uint8_t gp_host_shell_action(uint8_t results_action);
// One race tick's buttons through a Quick Run record: replaying, the next entry (0 when the
// record is exhausted); recording, appended until the record overflows. 1 done, 0 exhausted.
int gp_quick_run_record_tick(orvane_quick_run_input* input, int replay, uint32_t* position, uint16_t* buttons);
// FNV-1a 64 over the 32 coin effect slots (the session's dropped coins): per slot its two words,
// five 16-bit values and seven bytes, each as a 32-bit value.
uint64_t orvane_coin_effect_digest(const orvane_coin_effect* slots);
// The next tick digest from the previous one.
uint64_t aid_tick_digest(uint64_t digest, const orvane_gp_race_snapshot* snapshot, uint32_t item_random_state);

// Portrait rows reset: every row unplaced, the tick counter 0.
void gp_finish_portraits_reset(orvane_gp_finish_portraits* portraits);
// One portrait tick from the race's finishing order: places the rows of finished racers and
// slides the placed ones. 0 (nothing changed) for an order or class above 7 or a racer not below
// the roster count in the first count rows; else 1.
int gp_finish_portraits_step(orvane_gp_finish_portraits* portraits, const orvane_gp_race_end* end);
// The step above from the host's session; 0 also when the session cannot report its end.
int gp_finish_portraits_tick(orvane_gp_host* host);

// Race moments a tick notices for the next picture: a kart contact held past its first tick, the
// start of a water or lava rescue, a landing.
constexpr uint8_t GP_MOMENT_KART_CONTACT = 1;
constexpr uint8_t GP_MOMENT_WATER_ENTRY = 2;
constexpr uint8_t GP_MOMENT_LAVA_ENTRY = 4;
constexpr uint8_t GP_MOMENT_LANDING = 8;
// The moments of one tick of the player's racer (its snapshot after the tick): a new contact
// held more than one tick, falling into water, the lava touch (its smoke timer set to 181), a
// landing. The contact count is the player's count at the tick before, updated.
uint8_t gp_tick_moments(const orvane_gp_race_snapshot* snapshot, const orvane_gp_racer* player, uint32_t* contact_count);
// The picture names of the coin effects older than 11 ticks, by cause (1 hit, 2 rise, 3 contact,
// 4 crush, 5 haunt); null for another cause.
const char* gp_coin_capture_name(uint8_t cause);

// The pictures of the race's ambient effects that the snapshot shows, in order: the ice and drips
// of the recovery effects, the finish camera's orbit past 8191 (its phase 9) and a night sky. 1
// every due capture was taken, 0 one failed.
int gp_ambient_effect_captures(const orvane_gp_race_snapshot* snapshot, int (*capture)(void* context, const char* name),
                               void* context);

// A HUD moment picture: unless the bit is already taken, draws the race from the record, captures
// it under the name, sets the bit and prints the moment line. 0 when drawing or capturing failed.
int gp_hud_capture(orvane_gp_host* host, const orvane_gp_race_presentation* record, uint32_t bit, const char* name);

// 1 when the mobile results aid runs: automation, a Pallo GP race (neither Quick Run nor Battle)
// and TOVA_AID_MOBILE_RESULTS exactly "1".
int gp_mobile_results_aid_enabled(const orvane_gp_host* host);

// The standalone loop of "--gp-race": 0, or 1 on failure.
int run_gp_race_sdl(const orvane_asset_pack* pack, uint32_t course, uint32_t character);
int run_gp_race_sdl_scene(const orvane_asset_pack* pack, uint32_t course, uint32_t character, SDL_Window* window,
                          SDL_Renderer* renderer, SDL_Texture* texture, const orvane_gp_cup_session* cup_record,
                          const orvane_gp_audio_calls* audio, orvane_gp_host_result* result);
