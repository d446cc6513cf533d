// The game shell's own settings pages (Options, Controls, Enhancements): their tick with the
// menu buttons, the setting commit with its immediate effect on the window and devices, and
// the classic drawings of the three pages. The pause menus' graphics page edits through the
// same commit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/game_application.h"
#include "platform/settings.h"

constexpr uint32_t GAME_SHELL_OPTIONS_ROWS = 17;
constexpr uint32_t GAME_SHELL_CONTROLS_ROWS = 20;
constexpr uint32_t GAME_SHELL_ENHANCEMENTS_ROWS = 5;  // the classic list
constexpr uint32_t GAME_SHELL_MODERN_ENHANCEMENTS_ROWS = 21;
constexpr size_t GAME_SHELL_BINDING_NAME_SIZE = 16;
constexpr uint32_t GAME_SHELL_MAX_WINDOW_SCALE = 8;

// The Options rows in order: the classic label and the setting each row edits.
struct game_shell_option_row {
    const char* label;
    orvane_setting_id setting;
};
inline constexpr game_shell_option_row game_shell_options_rows[GAME_SHELL_OPTIONS_ROWS] = {
    {"WINDOW SCALE", ORVANE_SETTING_WINDOW_SCALE},   {"FULLSCREEN", ORVANE_SETTING_FULLSCREEN},
    {"VSYNC", ORVANE_SETTING_VSYNC},                 {"FILTER", ORVANE_SETTING_FILTER},
    {"MASTER VOLUME", ORVANE_SETTING_MASTER_VOLUME}, {"STICK DEADZONE", ORVANE_SETTING_STEERING_DEADZONE},
    {"FAST MENUS", ORVANE_SETTING_SHORT_TRANSITIONS}, {"INTERPOLATION", ORVANE_SETTING_INTERPOLATE},
    {"RENDER FPS", ORVANE_SETTING_RENDER_FPS},       {"INTERNAL SCALE", ORVANE_SETTING_INTERNAL_SCALE},
    {"DISPLAY SCALING", ORVANE_SETTING_FIT_SCALING}, {"ASPECT RATIO", ORVANE_SETTING_ASPECT_WIDTH},
    {"RUMBLE", ORVANE_SETTING_RUMBLE},               {"INPUT DISPLAY", ORVANE_SETTING_INPUT_DISPLAY},
    {"MIRROR MODE", ORVANE_SETTING_MIRROR_MODE},     {"FIX DOPPLER BUG", ORVANE_SETTING_FIX_DOPPLER_WRAP},
    {"TOUCH CONTROLS", ORVANE_SETTING_TOUCH_CONTROLS},
};

// Once per due menu tick: 1 consumed by a shell page (the flow then ticked without input), 0
// when the flow is to tick with the word, -1 after a failure (failed flag and step set).
int game_shell_tick_settings(game_application* app, uint16_t word);
// 1 applied, saved (or kept for the session) and *notice set; 0 when the value is out of range
// (no notice) or the window or device refused it (notice set, settings unchanged).
int game_shell_commit_setting(game_application* app, orvane_setting_id id, uint32_t value, const char** notice);
// The largest window scale (1..GAME_SHELL_MAX_WINDOW_SCALE) at which a window of this logical
// width fits the usable area of the window's display (the primary one without a window); the
// largest of all when the system cannot tell.
uint32_t game_shell_window_scale_fit(SDL_Window* window, uint32_t width);
// Moves a window given this size (asked for, perhaps not applied yet) so that it and its frame lie
// inside the usable area of its display, as far as they fit; a fullscreen window or a system that
// cannot tell is left where it is.
void game_shell_window_keep_inside(SDL_Window* window, int width, int height);
// The switch rows of the Enhancements list (5..11 the 3D effects, 13..20 HD-2D); the notice.
const char* edit_effects(game_application* app, uint32_t row);
// The pause menus' graphics host: the context is the application record.
const orvane_settings* game_shell_graphics_current(void* context);
const orvane_settings* game_shell_graphics_edit(void* context, uint32_t row, int direction, const char** notice);

// The classic pages, drawn into a 240 x 160 frame.
void render_settings(const orvane_asset_pack* pack, orvane_software_frame* frame, const orvane_settings* settings,
                     uint32_t cursor, const char* notice);
void render_enhancements(const orvane_asset_pack* pack, orvane_software_frame* frame,
                         const orvane_settings* settings, uint32_t cursor, const char* notice);
void render_bindings(const orvane_asset_pack* pack, orvane_software_frame* frame, const orvane_settings* settings,
                     uint32_t cursor, uint32_t capturing, const char* notice);
// The display name of binding row 0..19: the key's or pad button's name in capitals (at most 15
// characters), else "CODE %u".
void binding_name(const orvane_settings* settings, uint32_t row, char out[GAME_SHELL_BINDING_NAME_SIZE]);
// The shell page on top of the classic menu frame (pages 1..5). 1 drawn or nothing to draw; 0
// failed.
int game_shell_render_shell_page(game_application* app, orvane_software_frame* frame);

// The mods pages (4 Mods with its store view, 5 the review, 7 the Games library): one tick's newly
// pressed buttons. 1 handled, -1 after a failure (failed flag and step set).
int game_shell_mods_pages_input(game_application* app, uint16_t pressed);
// The course workshop's share of a menu tick: a finished test drive gives the menu's 3D host
// back; an open workshop without a test drive takes the whole word (1), closes when left
// (refreshing the mod manager) or starts a requested test drive in its own 3D host. 0 when
// the workshop does not take the tick.
int game_shell_tick_workshop(game_application* app, uint16_t word);
// The workshop's screen through the modern menu host; 0 failed (failed step set).
int game_shell_render_workshop(game_application* app);
// The classic mods, load-order or review page, or the prompt about staged changes, over the
// flow's background; 0 failed (failed step set).
int game_shell_render_mods_page(game_application* app, orvane_software_frame* frame);

// The description of shell page 1, 2 or 3 that the modern menus draw (tab 0 on other pages).
void game_shell_describe_page(const game_application* app, modern_menu_options_view* view);
// The records view kept or loaded for the page, the page description and the frame presented
// through the modern menu host. 1 presented; 0 failed (failed step set).
int game_shell_render_modern_menu(game_application* app);
