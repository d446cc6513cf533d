// The results host of a Grand Prix, Quick Run or Battle race: after the GP host's race it takes
// over the screen until the player has chosen what comes next. Four forms, chosen by the begin
// call: the Quick Run results (time board, then the five-item results menu), the Battle results
// (balloon board, then the same menu), the GP standings (points flowing in) and the GP retry
// window (failure menu or game over). It keeps its own input, fixed-tick clock and drawing frame;
// the GP host may keep drawing and ticking the race behind it through a background callback.
// Main thread only.
#pragma once

#include <cstdint>

#include "frame/software_frame.h"
#include "frontend/failure_menu.h"
#include "frontend/results_flow.h"
#include "frontend/results_tables.h"
#include "frontend/standings.h"
#include "hosts/race_menu_calls.h"
#include "pack/gp_screen_assets.h"
#include "pack/race_sound_rules.h"
#include "pack/ui_text_overrides.h"
#include "platform/frame_scheduler.h"
#include "platform/menu_input.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Gamepad;
union SDL_Event;
struct orvane_asset_pack;

// The audio side: each call takes the context first and returns non-zero on success; a missing
// one succeeds.
struct orvane_gp_audio_calls {
    void* context;
    int (*set_paused)(void* context, int paused);
    int (*menu_cue)(void* context, uint16_t cue);
    int (*render)(void* context);                                               // one plain audio frame
    int (*render_race)(void* context, uint16_t buttons, const void* snapshot);  // an orvane_gp_race_snapshot
    int (*horn)(void* context);
    int (*begin_ceremony)(void* context, uint16_t song);
    int (*fade_ceremony)(void* context);
    int (*queue_pause)(void* context, int paused);  // the output queue
    // The director's character voice cue table, or null without one (read by the ceremony).
    const orvane_character_audio_rules* voice_cues;
    // An SDL event of a host that reads the events itself: a sound device that goes or comes.
    void (*device_event)(void* context, const SDL_Event* event);
};

// The full-screen hosts' share of the lifecycle notices (orvane_mobile_lifecycle_flags, returned):
// to the background the touch state and keyboard are cleared, the clock stops and the audio
// pauses; to the foreground the clock runs again without catching up and the audio resumes;
// terminating clears the touch state. The host then sets its own focus, redraw and quit flags.
int gp_host_lifecycle_take(orvane_frame_scheduler* scheduler, const orvane_gp_audio_calls* audio, uint64_t now_ns);
int gp_audio_set_paused(const orvane_gp_audio_calls* audio, int paused);
int gp_audio_menu_cue(const orvane_gp_audio_calls* audio, uint16_t cue);
int gp_audio_render(const orvane_gp_audio_calls* audio);
int gp_audio_render_race(const orvane_gp_audio_calls* audio, uint16_t buttons, const void* snapshot);
int gp_audio_horn(const orvane_gp_audio_calls* audio);
int gp_audio_begin_ceremony(const orvane_gp_audio_calls* audio, uint16_t song);
int gp_audio_fade_ceremony(const orvane_gp_audio_calls* audio);
int gp_audio_queue_pause(const orvane_gp_audio_calls* audio, int paused);

enum orvane_gp_results_form : uint8_t {
    ORVANE_GP_RESULTS_FORM_QUICK = 1,
    ORVANE_GP_RESULTS_FORM_BATTLE = 2,
    ORVANE_GP_RESULTS_FORM_STANDINGS = 3,
    ORVANE_GP_RESULTS_FORM_RETRY = 4,
};

// (context, frame or null): with no frame the race advances by one tick; with one it is drawn
// into it. Non-zero on success.
using orvane_gp_results_background = int (*)(void* context, orvane_software_frame* frame);

struct orvane_gp_results_host {
    uint8_t form;
    uint8_t modern;
    uint8_t back_armed;
    uint8_t back_held;  // a back request waits for the Quick Run or Battle menu to open
    uint32_t modern_ticks;
    orvane_gp_failure_menu failure_menu;
    orvane_gp_results_flow flow;
    orvane_quick_results_opening opening;
    orvane_gp_audio_calls audio;
    uint8_t replay_available;
    uint8_t board_timer;  // 0..61; the menu opens after it passes 60
    uint8_t frame_written;
    orvane_gp_standings_session standings;
    const orvane_asset_pack* pack;
    const orvane_gp_standings_asset* standings_art;
    const orvane_gp_results_asset* results_art;
    uint32_t clock;
    orvane_race_results quick_table;
    uint8_t board_present;
    uint32_t battle_value;
    uint8_t board_variant;  // the Quick Run and Battle boards' header variant
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    SDL_Gamepad* gamepad;
    orvane_frame_scheduler scheduler;
    uint32_t picture_pixels[240 * 160];
    uint32_t frame_pixels[240 * 160];
    orvane_software_frame frame;
    orvane_ui_text_overrides text_overrides;
    // Menu actions (platform/menu_input.h) by the menus' table: new presses since the last frame
    // (back waits in `back_armed`) and what is held, for the held directions' repeat.
    orvane_menu_actions pending;
    orvane_menu_actions held;
    uint16_t repeat_direction;
    uint16_t repeat_count;
    uint8_t result;
    uint8_t quit;
    uint8_t skip_allowed;
    uint8_t window_logged;
    uint8_t credit_image;  // the pack has the credit icon
    uint32_t focused;
    uint32_t failed;
    uint32_t redraw;
    orvane_gp_results_background background_callback;
    void* background_context;
    const orvane_race_menu_calls* menu_calls;
    void* menu_host;
    uint32_t player_character;
    uint32_t course;
};

// Begin: each returns the new host or null (everything released). The picture is the frozen
// race, 240 x 160.
orvane_gp_results_host* orvane_quick_results_begin(const orvane_ui_text_overrides* text, const uint32_t* picture,
                                                   int replay_available, const orvane_gp_audio_calls* audio,
                                                   SDL_Renderer* renderer, SDL_Texture* texture,
                                                   const orvane_gp_results_asset* results_art,
                                                   const orvane_race_results* table);
orvane_gp_results_host* orvane_battle_results_begin(const orvane_ui_text_overrides* text, const uint32_t* picture,
                                                    const orvane_gp_audio_calls* audio, SDL_Renderer* renderer,
                                                    SDL_Texture* texture, const orvane_gp_results_asset* results_art,
                                                    const orvane_race_results* table, uint32_t value);
orvane_gp_results_host* orvane_gp_retry_begin(const orvane_asset_pack* pack, const uint32_t* picture, uint8_t credits,
                                              SDL_Renderer* renderer, SDL_Texture* texture,
                                              const orvane_gp_audio_calls* audio);
orvane_gp_results_host* orvane_gp_standings_begin(const orvane_ui_text_overrides* text,
                                                  const orvane_gp_standings_asset* standings_art,
                                                  const orvane_gp_cup_session* record, SDL_Renderer* renderer,
                                                  SDL_Texture* texture, const orvane_gp_audio_calls* audio);

// Set-up after begin.
void orvane_gp_results_host_modern(orvane_gp_results_host* host, const orvane_asset_pack* pack, int modern,
                                   uint32_t player_character, uint32_t course, const orvane_race_menu_calls* calls,
                                   void* menu_host);
// The standings art and header variant (the race's class) the Quick Run and Battle boards draw
// with; without standings art those forms draw no board.
void orvane_gp_results_board_art(orvane_gp_results_host* host, const orvane_gp_standings_asset* standings_art,
                                 uint8_t header_variant);
void orvane_gp_results_source_clock(orvane_gp_results_host* host, uint32_t value);
void orvane_gp_results_set_race_background(orvane_gp_results_host* host, orvane_gp_results_background callback,
                                           void* context);
void orvane_gp_results_failure_palette(orvane_gp_results_host* host, const orvane_gp_results_asset* results_art);
void orvane_gp_results_allow_skip(orvane_gp_results_host* host);
void orvane_gp_results_skip_transfer(orvane_gp_results_host* host);

// Queries of the retry background; 0 without a host.
int orvane_gp_results_failure_exiting(const orvane_gp_results_host* host);
int orvane_gp_results_failure_advances_portraits(const orvane_gp_results_host* host);
int orvane_gp_results_failure_hud_visible(const orvane_gp_results_host* host);

void orvane_gp_results_host_event(orvane_gp_results_host* host, const SDL_Event* event);
// 0 running, 1 finished (or quit), -1 failed.
int orvane_gp_results_host_frame(orvane_gp_results_host* host, uint64_t now_ns);
// 0, or 1 when the host failed; frees the host. The action and quit flag go out when asked.
int orvane_gp_results_host_end(orvane_gp_results_host* host, uint8_t* out_action, uint8_t* out_quit);

// The automation of the Quick Run and Battle menus: one synthetic key press per call toward the
// target item, Change Course when asked, else Replay.
void orvane_quick_results_aid(orvane_gp_results_host* host, int change_course);
// The target row the aid moves to.
uint8_t orvane_quick_results_aid_target(int change_course);
