// The game shell's own settings pages (Options, Controls, Enhancements): their tick with the
// menu buttons, the setting commit with its immediate effect on the window and devices, and
// the classic drawings of the three pages. The pause menus' graphics page edits through the
// same commit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "shell/game_application.h"
#include "frontend/option_rows.h"
#include "platform/settings.h"

constexpr uint32_t GAME_SHELL_CONTROLS_ROWS = 20;
constexpr uint32_t GAME_SHELL_ENHANCEMENTS_ROWS = 5;  // the classic list
constexpr uint32_t GAME_SHELL_MODERN_ENHANCEMENTS_ROWS = 21;
constexpr size_t GAME_SHELL_BINDING_NAME_SIZE = 16;
constexpr uint32_t GAME_SHELL_MAX_WINDOW_SCALE = 8;

// The Options rows in order, each the setting it edits: the modern page shows the setting's
// label and help, the classic page that label in capitals.
struct game_shell_option_row {
    orvane_setting_id setting;
};
inline constexpr game_shell_option_row game_shell_options_rows[] = {
    {ORVANE_SETTING_WINDOW_SCALE},
    {ORVANE_SETTING_FULLSCREEN},
    {ORVANE_SETTING_VSYNC},
    {ORVANE_SETTING_FILTER},
    {ORVANE_SETTING_MASTER_VOLUME},
    {ORVANE_SETTING_STEERING_DEADZONE},
    {ORVANE_SETTING_SHORT_TRANSITIONS},
    {ORVANE_SETTING_INTERPOLATE},
    {ORVANE_SETTING_RENDER_FPS},
    {ORVANE_SETTING_INTERNAL_SCALE},
    {ORVANE_SETTING_FIT_SCALING},
    {ORVANE_SETTING_ASPECT_WIDTH},
    {ORVANE_SETTING_RUMBLE},
    {ORVANE_SETTING_INPUT_DISPLAY},
    {ORVANE_SETTING_MIRROR_MODE},
    {ORVANE_SETTING_FIX_DOPPLER_WRAP},
    {ORVANE_SETTING_TOUCH_CONTROLS},
};
constexpr uint32_t GAME_SHELL_OPTIONS_ROWS = uint32_t(std::size(game_shell_options_rows));
static_assert(orvane_option_rows_step(game_shell_options_rows,
                                      [](const game_shell_option_row& row) { return row.setting; }),
              "a number or named-value Options row has its stepping in orvane_option_steppings");
// The Options row whose confirm opens the Controls page (its help says so).
constexpr orvane_setting_id GAME_SHELL_CONTROLS_SETTING = ORVANE_SETTING_STEERING_DEADZONE;
// The setting of an Options row; ORVANE_SETTING_COUNT for a cursor past the rows.
constexpr orvane_setting_id game_shell_options_setting(uint32_t cursor) {
    return cursor < GAME_SHELL_OPTIONS_ROWS ? game_shell_options_rows[cursor].setting : ORVANE_SETTING_COUNT;
}

// An Enhancements row: the setting it edits and shows (its label and help are the setting's
// own), or a preset over a group of switches with words of its own. A switch of a group names
// its preset: that list of rows is the group, for the preset row, its value and its help.
constexpr orvane_setting_id GAME_SHELL_EFFECTS_PRESET = ORVANE_SETTING_COUNT;
constexpr orvane_setting_id GAME_SHELL_HD2D_PRESET = ORVANE_SETTING_COUNT + 1;
constexpr orvane_setting_id GAME_SHELL_NO_PRESET = ORVANE_SETTING_COUNT + 2;
struct game_shell_enhancement_row {
    orvane_setting_id setting;
    const char* label;  // preset rows only
    const char* help;
    orvane_setting_id preset = GAME_SHELL_NO_PRESET;  // the preset a group's switch belongs to
};
inline constexpr game_shell_enhancement_row game_shell_enhancement_rows[GAME_SHELL_MODERN_ENHANCEMENTS_ROWS] = {
    {ORVANE_SETTING_WIDE_UI_BACKGROUNDS, nullptr, nullptr},
    {ORVANE_SETTING_DRIVING_PROFILE, nullptr, nullptr},
    {ORVANE_SETTING_CLASSIC_MENUS, nullptr, nullptr},
    {ORVANE_SETTING_ARTWORK_LOD, nullptr, nullptr},
    {ORVANE_SETTING_RACE_RENDERER, nullptr, nullptr},
    {GAME_SHELL_EFFECTS_PRESET, "3D Effects",
     "Full turns these six motion and particle effects on; Low Power turns them off. HD-2D Graphics has its own "
     "preset."},
    {ORVANE_SETTING_SMOOTH_3D, nullptr, nullptr, GAME_SHELL_EFFECTS_PRESET},
    {ORVANE_SETTING_DYNAMIC_CAMERA, nullptr, nullptr, GAME_SHELL_EFFECTS_PRESET},
    {ORVANE_SETTING_CAMERA_SHAKE, nullptr, nullptr, GAME_SHELL_EFFECTS_PRESET},
    {ORVANE_SETTING_DRIFT_SPARKS, nullptr, nullptr, GAME_SHELL_EFFECTS_PRESET},
    {ORVANE_SETTING_BOOST_EFFECTS, nullptr, nullptr, GAME_SHELL_EFFECTS_PRESET},
    {ORVANE_SETTING_KART_TRAILS, nullptr, nullptr, GAME_SHELL_EFFECTS_PRESET},
    {ORVANE_SETTING_IMMERSIVE_CAMERA, nullptr, nullptr},
    {GAME_SHELL_HD2D_PRESET, "HD-2D Graphics",
     "Extra Juicy enables all seven effects. For high-performance GPU devices; Original, CPU and GLES rendering stay "
     "unchanged."},
    {ORVANE_SETTING_HD2D_DOF, nullptr, nullptr, GAME_SHELL_HD2D_PRESET},
    {ORVANE_SETTING_HD2D_BLOOM, nullptr, nullptr, GAME_SHELL_HD2D_PRESET},
    {ORVANE_SETTING_HD2D_AO, nullptr, nullptr, GAME_SHELL_HD2D_PRESET},
    {ORVANE_SETTING_HD2D_GRADE, nullptr, nullptr, GAME_SHELL_HD2D_PRESET},
    {ORVANE_SETTING_HD2D_FOG, nullptr, nullptr, GAME_SHELL_HD2D_PRESET},
    {ORVANE_SETTING_HD2D_LIGHT, nullptr, nullptr, GAME_SHELL_HD2D_PRESET},
    {ORVANE_SETTING_HD2D_SCALE, nullptr, nullptr, GAME_SHELL_HD2D_PRESET},
};
// How many switches of a preset's group are on, and how many the group has.
struct game_shell_preset_state {
    uint32_t on, switches;
};
inline game_shell_preset_state game_shell_preset_of(const orvane_settings& settings, orvane_setting_id preset) {
    game_shell_preset_state state{0, 0};
    for (const game_shell_enhancement_row& row : game_shell_enhancement_rows)
        if (row.preset == preset) {
            ++state.switches;
            if (orvane_setting_get(&settings, row.setting) != 0) ++state.on;
        }
    return state;
}
// The classic list: the modern one without its modern-only rows, labelled in capitals.
inline constexpr orvane_setting_id game_shell_classic_enhancements[GAME_SHELL_ENHANCEMENTS_ROWS] = {
    ORVANE_SETTING_WIDE_UI_BACKGROUNDS, ORVANE_SETTING_DRIVING_PROFILE, ORVANE_SETTING_ARTWORK_LOD,
    ORVANE_SETTING_RACE_RENDERER, ORVANE_SETTING_IMMERSIVE_CAMERA};
// The modern row of a setting; GAME_SHELL_MODERN_ENHANCEMENTS_ROWS when it has none.
constexpr uint32_t game_shell_enhancement_row_of(orvane_setting_id setting) {
    uint32_t row = 0;
    while (row < GAME_SHELL_MODERN_ENHANCEMENTS_ROWS && game_shell_enhancement_rows[row].setting != setting) ++row;
    return row;
}
constexpr bool game_shell_classic_enhancements_listed() {
    for (orvane_setting_id setting : game_shell_classic_enhancements)
        if (game_shell_enhancement_row_of(setting) == GAME_SHELL_MODERN_ENHANCEMENTS_ROWS) return false;
    return true;
}
static_assert(game_shell_classic_enhancements_listed(), "every classic row is a modern one");

// Once per due menu tick with its console buttons and its menu actions (the 3D course host's
// menus read the actions): 1 consumed by a shell page (the flow then ticked without input), 0
// when the flow is to tick with the word, -1 after a failure (failed flag and step set).
int game_shell_tick_settings(game_application* app, uint16_t word, uint16_t actions);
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
// The preset and switch rows of the Enhancements list (its 3D effects and HD-2D); the notice, null
// for any other row.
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
