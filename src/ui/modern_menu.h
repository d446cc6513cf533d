// The modern menus' instance and the screens the start-up uses: the loading screen (two layers,
// so that only its animated area is redrawn every frame, drawn with the menus' chrome) and the
// first-run setup screens.
#pragma once

#include <cstdint>

#include "canvas/ui_canvas.h"

struct modern_menu;

// A new, zero-filled menu; null when memory cannot be had.
modern_menu* modern_menu_create();
// Null is accepted.
void modern_menu_destroy(modern_menu* menu);

// ---- Loading screen ----

// Filled by the shell for every drawing.
struct modern_menu_loading_view {
    const char* title;              // null shows "Loading"
    const char* phase;              // a short line on the current phase; null or empty: none
    const char* const* step_names;  // required when step_count is not 0
    uint32_t step_count;
    uint32_t current_step;
    uint32_t cancel_state;  // 0 none, 2 closing after the current step, other: cancelling
    uint8_t cancellable;    // the footer offers to cancel while this is 1 and nothing is asked
    uint32_t tick;          // the animation clock
    uint8_t gamepad;        // hints name gamepad buttons instead of keys
    // Not empty: why the start failed. The panel shows it under the title in place of the steps,
    // and the footer offers to close.
    const char* error;
};

// The design rectangle the live layer covers.
constexpr int32_t MODERN_MENU_LOADING_LIVE_LEFT = 396;
constexpr int32_t MODERN_MENU_LOADING_LIVE_TOP = 406;
constexpr int32_t MODERN_MENU_LOADING_LIVE_RIGHT = 1524;
constexpr int32_t MODERN_MENU_LOADING_LIVE_BOTTOM = 936;

// The live rectangle in pixels of a width x height canvas, as (left, top, right, bottom), right
// and bottom exclusive, within the canvas. Returns the design scale of that canvas, which the
// caller may pass on to the drawing (0 when the size has no area; the rectangle is then empty).
float modern_menu_loading_live_rect(int32_t width, int32_t height, int32_t rect[4]);

// Draws the static layer (live 0: background, title, panel, footer) or the live layer (live 1:
// steps, step counter, progress) into the canvas; the live layer touches only the live
// rectangle. 1 when drawn; 0 for a missing menu, view or canvas, a canvas without pixels or
// area or with a stride below its width, or steps counted without names.
int modern_menu_render_loading(modern_menu* menu, const modern_menu_loading_view* view, ui_canvas* canvas, int live,
                               float scale = 0.0f);

// ---- First-run setup screens ----

// One option row of the preferences screen.
struct modern_menu_option_row {
    const char* label;
    char value[32];
    const char* help;
    uint8_t adjustable;
};

// Filled by the first-run flow, read only by the drawing.
struct modern_menu_setup_view {
    uint32_t screen;  // 0 drop the game, 1 building game data, 2 update game data, 3 before you race
    uint32_t tick;
    const char* status;  // null or empty: no status line
    uint8_t status_error;
    const char* reason;   // screen 2: why the data should be converted again
    const char* version;  // screen 2: a short version note
    uint8_t gamepad;      // wording and button hints for a gamepad
    modern_menu_option_row rows[6];
    uint32_t row_count;  // at most 6
    uint32_t cursor;     // 0 to row_count; row_count selects "Start Racing!"
};

// Draws one setup screen into the canvas: 1 when drawn; 0 for a missing menu, view or canvas,
// a canvas without pixels or area, or a screen above 3.
int modern_menu_render_setup(modern_menu* menu, const modern_menu_setup_view* view, ui_canvas* canvas);

// ---- Options overlay ----

struct orvane_store_catalog;
struct orvane_mod_manager;

// The Mods tab, filled by the shell every frame; read only by the drawing.
struct modern_menu_mods_view {
    const orvane_store_catalog* store;  // may be null
    uint32_t store_page;                // the store face is shown
    uint32_t store_cursor;              // the selected row of the store list
    uint32_t store_details;             // the selected catalog mod's details are open
    uint32_t details_button;            // 0 install, 1 remove
    uint32_t busy;                      // a store transfer is running
    const orvane_mod_manager* manager;  // may be null
    uint32_t cursor;                    // the mods list row, or the prompt's choice 0 to 2
    uint32_t load_order;                // the enabled mods in load order instead of the catalog
    uint32_t state;                     // 0 editing, 3 unsaved-changes prompt, other: apply review
    uint32_t advanced;                  // the advanced action rows are shown
    uint32_t detail_page;               // taken modulo the page count
    uint32_t actions_open;              // the selected mod's action buttons are shown
    uint32_t action_cursor;             // 0 to 4
    uint8_t notice_error;
    const char* notice;  // may be null or empty
};

// The Games tab, filled by the shell every frame; read only by the drawing.
struct modern_menu_games_view {
    const orvane_mod_manager* manager;
    ui_image previews[3];    // an imported game's loaded preview picture, per library row
    uint32_t cursor;         // the library row selected while the cards have the focus
    uint32_t source_cursor;  // 0 the cards, 1 to 3 the asset-source rows, 4 apply
    const char* notice;      // may be null or empty
    uint8_t notice_error;
    uint8_t preview_loading[3];  // set while that row's preview picture loads
};

constexpr uint32_t MODERN_MENU_OPTION_ROWS = 24;

// Filled by the shell for its settings pages (tabs 1 to 5) and for the pause menu's graphics
// page (tab 6, no tab row); read only by the drawing.
struct modern_menu_options_view {
    uint32_t tab;       // 0 hidden, 1 Game, 2 Controls, 3 Enhancements, 4 Mods, 5 Games, 6 single page
    const char* title;  // null shows "Options"
    modern_menu_option_row rows[MODERN_MENU_OPTION_ROWS];
    uint32_t row_count;  // at most 24
    uint32_t cursor;
    const char* notice;                        // null or empty: none
    const char* footer_message;                // the footer's centre message; may be null
    uint8_t key_capture;                       // the selected row waits for a new key or button
    const modern_menu_mods_view* mods_view;    // tab 4
    const modern_menu_games_view* games_view;  // tab 5
};

// ---- Race screens: pause overlay, results screen, transition cards ----

// Filled by the host from the race's pause menu for every frame.
struct modern_menu_pause_view {
    ui_image frozen;                                    // the race's last frame
    float image_x, image_y, image_width, image_height;  // canvas pixels
    const char* subtitle;                               // the header's badge; may be null
    const char* item_labels[5];
    uint32_t item_kinds[5];  // 0 play, 1 stopwatch, 2 flag, 3 one player, other: list
    uint32_t item_count;     // 1 to 5
    uint32_t selection;
    uint32_t tick;
    uint8_t gamepad;
    uint8_t transparent;                            // the host draws the race underneath: no frozen image
    const modern_menu_options_view* graphics_page;  // replaces the items when present
};

// 1 when drawn; 0 for a missing menu, view or canvas, a canvas without area or target, an opaque
// view without frozen pixels, or an item count outside 1 to 5.
int modern_menu_render_pause(modern_menu* menu, const modern_menu_pause_view* view, ui_canvas* canvas);

struct orvane_asset_pack;

struct modern_menu_results_row {
    uint32_t driver_id;  // 0 for none
    uint32_t portrait;   // image id; 0 uses the driver's own art
    const char* name;    // null or empty: the driver's menu name
    char time[32];
    char second_line[48];
    uint32_t position;  // 0 shows no number
    uint8_t highlight;  // the player's row
};

struct modern_menu_results_view {
    const orvane_asset_pack* pack;  // may be null: no pack pictures
    ui_image frozen;
    float image_x, image_y, image_width, image_height;
    const char* title;  // null shows "Results"
    const char* subtitle;
    modern_menu_results_row rows[8];
    uint32_t course;     // read by the results presenter only
    uint32_t row_count;  // at most 8
    const char* action_labels[5];
    uint32_t action_count;  // at most 5
    uint32_t selection;
    uint8_t disabled_actions;  // bit i: action i disabled
    const char* notice;
    const char* footer_message;
    uint32_t tick;
    uint8_t gamepad;
    uint8_t transparent;
    uint8_t no_veil;
    uint8_t refresh;  // read by the results presenter only: freeze the race frame again
};

// 1 when drawn; 0 for missing pieces, a canvas without target or area, an opaque view without a
// usable frozen image or rectangle, more than 8 rows or 5 actions, or (with actions) a selection
// not below the action count or a missing label.
int modern_menu_render_results(modern_menu* menu, const modern_menu_results_view* view, ui_canvas* canvas);

struct modern_menu_transition_view {
    const orvane_asset_pack* pack;  // may be null
    ui_image frozen;                // no pixels: none
    float image_x, image_y, image_width, image_height;
    const char* label;   // null: the kind's label
    const char* detail;  // may be null
    uint32_t course;     // 0 for none
    uint32_t elapsed;
    uint32_t total;  // above 0
    uint32_t kind;   // 0 Loading, 1 Ready to race, 2 Race complete, 3 Cup complete
    uint8_t gamepad;
    uint8_t transparent;
};

// 1 when drawn; 0 for missing pieces, a canvas without target, area or with a short stride, a
// total of 0, a kind above 3, or a frozen image without size or with an unusable rectangle.
// The menu page's entrance animations beneath are left as they were.
int modern_menu_render_transition(modern_menu* menu, const modern_menu_transition_view* view, ui_canvas* canvas);

// The preview and name pictures of a course the frontend configuration lists; 0 otherwise.
int course_art(const orvane_asset_pack* pack, uint32_t course, uint32_t* preview_id, uint32_t* name_id);

struct orvane_graphics_page;
// Fills a single-page options view (tab 6) with the pause menu's eleven graphics rows.
void orvane_graphics_modern_options(modern_menu_options_view* view, const orvane_graphics_page* page);
