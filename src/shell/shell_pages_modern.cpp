// The modern menu frame: the records view kept or loaded to match the page, the descriptions of
// the shell's Options, Controls and Enhancements pages (label, value and help per row), and the
// frame handed to the modern menu host.
#include <cstdio>
#include <cstring>

#include "shell/game_shell_internal.h"
#include "shell/race_start.h"
#include "shell/shell_mods.h"
#include "shell/shell_pages.h"
#include "shell/shell_3d.h"
#include "frontend/option_rows.h"
#include "platform/startup_timing.h"

namespace {

// Every page below writes its rows into the menu's fixed row array.
static_assert(GAME_SHELL_OPTIONS_ROWS <= MODERN_MENU_OPTION_ROWS);
static_assert(GAME_SHELL_CONTROLS_ROWS <= MODERN_MENU_OPTION_ROWS);
static_assert(GAME_SHELL_MODERN_ENHANCEMENTS_ROWS <= MODERN_MENU_OPTION_ROWS);

// Indexed by row modulo 8, so both keyboard players share this list, while the controller's four
// rows index pad_actions from 0. The order must match the binding rows that binding_name reads, or
// a label would name the wrong binding.
constexpr const char* control_actions[8] = {"Accelerate", "Brake", "Left", "Right", "Hop", "Item", "Aim Up", "Aim Down"};
constexpr const char* pad_actions[4] = {"Accelerate", "Brake", "Hop", "Item"};

// Preset ids start at ORVANE_SETTING_COUNT, past the real settings, so they must not reach the
// settings table and take their words from the row itself. Ordinary rows hold null there and have
// to be looked up.
const char* row_label(const game_shell_enhancement_row& row) {
    return row.setting >= ORVANE_SETTING_COUNT ? row.label : orvane_setting_row_of(row.setting)->label;
}
const char* row_help(const game_shell_enhancement_row& row) {
    return row.setting >= ORVANE_SETTING_COUNT ? row.help : orvane_setting_row_of(row.setting)->help;
}

// Indexed by the driving profile, in the same order as drift_values below. A new profile needs an
// entry in both arrays and a wider range check in describe_enhancements.
constexpr const char* drift_helps[3] = {
    "2D handling stays original; modern physics is on 3D courses. Original drift reward. Extras use separate "
    "records.",
    "2D handling stays original; modern physics is on 3D courses. Hold Hop + steer + accelerate; three tiers, "
    "release to boost. Separate records.",
    "2D handling stays original; modern physics is on 3D courses. Three drift tiers: charge, then release. Hop in "
    "air; land to boost. Separate records."};
constexpr const char* drift_values[3] = {"Off", "Drift Tiers", "Drift Tiers + Air Boost"};
constexpr const char* detail_values[3] = {"Original", "High", "Max"};

// The value is copied, and cut to fit the row's buffer, so callers may pass a local array. Label
// and help are kept as pointers and must outlive the view.
void set_row(modern_menu_option_row* row, const char* label, const char* value, const char* help) {
    row->label = label;
    std::snprintf(row->value, sizeof row->value, "%s", value);
    row->help = help;
    row->adjustable = 1;
}

const char* on_off(uint32_t value) {
    return value ? "On" : "Off";
}

// Rows are filled in table order, so settings_cursor indexes the table and the drawn list alike.
void describe_options(const orvane_settings& s, modern_menu_options_view* view) {
    view->title = "Options";
    view->row_count = GAME_SHELL_OPTIONS_ROWS;
    for (uint32_t i = 0; i < GAME_SHELL_OPTIONS_ROWS; ++i) {
        char value[ORVANE_OPTION_VALUE_TEXT_SIZE];
        orvane_option_value_text(&s, game_shell_options_rows[i].setting, value);
        orvane_option_title_case(value);
        const orvane_setting_row* row = orvane_setting_row_of(game_shell_options_rows[i].setting);
        set_row(&view->rows[i], row->label, value, row->help);
    }
}

void describe_controls(const game_application* app, modern_menu_options_view* view) {
    // Static because set_row keeps only the pointer and the view is drawn after this function has
    // returned. The next call rewrites the same storage.
    static char labels[GAME_SHELL_CONTROLS_ROWS][32];
    view->title = "Controls";
    // While a new binding is awaited the reset hint is withheld.
    view->footer_message = app->capture_active ? nullptr : "Select resets";
    view->row_count = GAME_SHELL_CONTROLS_ROWS;
    // size_t rows: `i - 16` below is then a difference in pointer width, not a 32-bit one that
    // wraps for the rows before the controller's and that g++ -O2 may widen as if it never wraps.
    for (size_t i = 0; i < GAME_SHELL_CONTROLS_ROWS; ++i) {
        const bool pad = i >= 16;
        // Rows 0 to 7 are the first player's, 8 to 15 the second's and 16 to 19 the controller's.
        // Row 13 gives 13 % 8 = 5, "Player 2 Item"; row 18 gives 18 - 16 = 2, "Controller Hop".
        const char* player = i < 8 ? "Player 1" : i < 16 ? "Player 2"
                                                         : "Controller";
        std::snprintf(labels[i], sizeof labels[i], "%s %s", player, pad ? pad_actions[i - 16] : control_actions[i % 8]);
        char name[GAME_SHELL_BINDING_NAME_SIZE];
        binding_name(&app->settings, i, name);
        orvane_option_title_case(name);
        set_row(&view->rows[i], labels[i], name,
                pad ? "Press (A), then the new controller button. Start cancels."
                    : "Press (A), then the new key. Esc cancels.");
    }
}

void describe_enhancements(const orvane_settings& s, modern_menu_options_view* view) {
    view->title = "Enhancements";
    view->footer_message = "Select: mods";
    view->row_count = GAME_SHELL_MODERN_ENHANCEMENTS_ROWS;
    // A stored profile outside 0 to 2 is shown as 0, "Off", which keeps the two drift arrays from
    // being read past their end.
    const uint32_t profile = s.driving_profile < 3 ? s.driving_profile : 0;
    // Counted once ahead of the loop, because the preset row comes before the switches it sums up.
    const game_shell_preset_state effects = game_shell_preset_of(s, GAME_SHELL_EFFECTS_PRESET);
    const int hd2d = orvane_settings_hd2d_preset(&s);
    for (size_t i = 0; i < GAME_SHELL_MODERN_ENHANCEMENTS_ROWS; ++i) {  // size_t: as in the controls
        const game_shell_enhancement_row& row = game_shell_enhancement_rows[i];
        const char* value = "";
        const char* help = row_help(row);
        switch (row.setting) {
            case ORVANE_SETTING_DRIVING_PROFILE:
                value = drift_values[profile];
                help = drift_helps[profile];
                break;
            case ORVANE_SETTING_CLASSIC_MENUS: value = s.classic_menus ? "Classic" : "Modern"; break;
            case ORVANE_SETTING_ARTWORK_LOD: value = detail_values[s.artwork_lod < 3 ? s.artwork_lod : 0]; break;
            case ORVANE_SETTING_RACE_RENDERER: value = s.race_renderer ? "3D" : "Original"; break;
            case GAME_SHELL_EFFECTS_PRESET:
                // With six switches in the group, 6 on reads "Full", 0 on reads "Low Power" and 4
                // on reads "Custom". The group's size comes from the row table, so adding a switch
                // there needs no change here.
                value = effects.on == effects.switches ? "Full" : effects.on == 0 ? "Low Power"
                                                                                  : "Custom";
                break;
            case GAME_SHELL_HD2D_PRESET:
                // Unlike the 3D effects, this state comes from the settings module and not from
                // counting rows; anything other than 1 or 0 reads "Custom".
                value = hd2d == 1 ? "Extra Juicy" : hd2d == 0 ? "Off"
                                                              : "Custom";
                break;
            case ORVANE_SETTING_HD2D_SCALE: value = s.hd2d_scale ? "High (6x+)" : "Game setting"; break;
            default: value = on_off(orvane_setting_get(&s, row.setting)); break;
        }
        set_row(&view->rows[i], row_label(row), value, help);
    }
}

// The records view follows the page: kept on the course page's Time Trial records list, loaded
// on a settled records page with a course chosen, cleared elsewhere. 0 after a failure.
int follow_records(game_application* app) {
    const orvane_frontend_flow& flow = app->flow;
    if (flow.page == ORVANE_PAGE_COURSE) {
        // Only mode 1 with course_view 2 shows the records list here; any other state of the
        // course page drops the view.
        if (!(flow.mode == 1 && flow.course_view == 2)) game_shell_invalidate_menu_records(app);
        return 1;
    }
    if (flow.page != ORVANE_PAGE_RECORDS) {
        game_shell_invalidate_menu_records(app);
        return 1;
    }
    // Until the page has settled on a course, nothing is loaded and the current view is left
    // untouched. This is not a failure, so the frame still gets drawn.
    if (flow.course_view < 2 || flow.transition_timer != 0 || flow.race_course_id == 0) return 1;
    if (game_shell_load_menu_records(app)) return 1;
    std::printf("course=%u mode=Time Trial records state=load failed\n", flow.race_course_id);
    return game_shell_fail(app, "Time Trial records content");
}

}  // namespace

// The view is reset first, so a page without a description, such as 0 or 6, leaves tab at 0, which
// the renderer takes as no shell page. The view points into the application record and must not
// outlive it.
void game_shell_describe_page(const game_application* app, modern_menu_options_view* view) {
    *view = modern_menu_options_view{};
    if (app->shell_page == 4 || app->shell_page == 5 || app->shell_page == 7) {
        // The Mods and Games tabs draw from the views filled for this frame.
        view->tab = app->shell_page == 7 ? 5 : 4;
        view->title = app->shell_page == 7 ? "Imported games" : "Mods";
        view->notice = app->notice_pointer;
        // Pointers, not copies: game_shell_render_modern_menu calls game_shell_describe_mods
        // before the frame is presented.
        view->mods_view = &app->mods_view;
        view->games_view = &app->games_view;
        return;
    }
    if (app->shell_page < 1 || app->shell_page > 3) return;
    view->tab = app->shell_page;
    view->notice = app->notice_pointer;
    view->key_capture = app->capture_active ? 1 : 0;
    if (app->shell_page == 1) {
        describe_options(app->settings, view);
        view->cursor = app->settings_cursor;
    } else if (app->shell_page == 2) {
        describe_controls(app, view);
        view->cursor = app->controls_cursor;
    } else {
        describe_enhancements(app->settings, view);
        view->cursor = app->enhancements_cursor;
    }
    // A cursor past the end lands on the last row: with 17 Options rows, 17 becomes 16. Each of
    // the three pages has at least one row, so the subtraction cannot wrap.
    if (view->cursor >= view->row_count) view->cursor = view->row_count - 1;
}

// Records, previews and mods are brought up to date before the frame is assembled. The frame
// refers to the local page and to the application's own data, so it is valid only during the
// present call.
int game_shell_render_modern_menu(game_application* app) {
    if (!follow_records(app)) return 0;
    if (app->shell_page == 7) game_shell_library_previews(app);
    else game_shell_free_library_previews(app);
    game_shell_describe_mods(app);
    modern_menu_options_view page{};
    game_shell_describe_page(app, &page);
    modern_menu_frame frame{};
    frame.pack = app->pack;
    frame.content_3d_pack = app->pack_3d;
    frame.flow = &app->flow;
    frame.gp_progress = &app->cup_access;
    // Course 0 marks an empty records view, passed on as null.
    frame.course_records = app->menu_records.course != 0 ? &app->menu_records : nullptr;
    frame.options_view = page.tab != 0 ? &page : nullptr;
    frame.gamepad_glyphs = app->menu_host.gamepad_glyphs;
    frame.driving_profile = app->settings.driving_profile;
    frame.course_preview = game_shell_mesh_preview;
    frame.course_preview_context = app->course_host;
    // The course notice is asked for only while no shell page is open.
    frame.course_notice = app->shell_page == 0 ? game_shell_course_notice(app, false) : nullptr;
    if (!modern_menu_host_present(&app->menu_host, app->renderer, &frame)) {
        std::printf("page=%u mode=%u state=modern menu render failed\n", app->flow.page, app->flow.mode);
        return game_shell_fail(app, "modern menu presentation");
    }
    // Reported as shown only once the frame carrying it has been presented, so a failed present
    // does not use the notice up.
    if (frame.course_notice && !game_shell_course_notice_shown(app, nullptr))
        return game_shell_fail(app, "course notice capture");
    if (app->shell_page == 7) orvane_startup_mark("games screen frame");
    return 1;
}
