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

constexpr const char* option_labels[GAME_SHELL_OPTIONS_ROWS] = {
    "Window Scale", "Fullscreen",      "VSync",         "Filter",        "Master Volume", "Stick Deadzone",
    "Fast Menus",   "Interpolation",   "Render FPS",    "Internal Scale", "Display Scaling", "Aspect Ratio",
    "Rumble",       "Input Display",   "Mirror Mode",   "Fix Doppler Bug", "Touch Controls"};

constexpr const char* option_helps[GAME_SHELL_OPTIONS_ROWS] = {
    "Window size as a multiple of the original 240x160 screen.",
    "Fill the whole display.",
    "Sync presentation to the display to avoid tearing.",
    "Nearest keeps pixels crisp; Linear smooths them in races.",
    "Overall game volume.",
    "How far the stick moves before steering starts. Press (A) to edit controls.",
    "Skip the original screen fades in the classic menus.",
    "Smooth motion between game ticks at high refresh rates.",
    "Frame rate cap while racing. Uncapped follows the display.",
    "Race rendering resolution as a multiple of the original.",
    "Integer keeps square pixels; Fit uses the whole window.",
    "Widescreen races show more of the track.",
    "Controller rumble on bumps, hits and boosts.",
    "Show the pressed buttons on screen.",
    "Race every course mirrored.",
    "Fixes the original engine-sound wrap glitch.",
    "On-screen buttons drive menus and Player 1. Hold several buttons to steer, accelerate and hop."};

constexpr const char* control_actions[8] = {"Accelerate", "Brake", "Left", "Right", "Hop", "Item", "Aim Up", "Aim Down"};
constexpr const char* pad_actions[4] = {"Accelerate", "Brake", "Hop", "Item"};

struct enhancement_row {
    const char* label;
    const char* help;
};

constexpr enhancement_row enhancement_rows[GAME_SHELL_MODERN_ENHANCEMENTS_ROWS] = {
    {"Wide UI Backgrounds", "Widescreen art behind the classic menus. Press (A) to import title art."},
    {"Drift Extras", nullptr},
    {"Menu Style", "Classic shows the original 240x160 menus."},
    {"Artwork Detail",
     "High favors more detailed artwork. Max uses the highest available detail. Sprites without alternatives keep "
     "their original art."},
    {"Race Renderer", "Optional 3D graphics. Unsupported content uses the Original renderer."},
    {"3D Effects",
     "Full turns these six motion and particle effects on; Low Power turns them off. HD-2D Graphics has its own "
     "preset."},
    {"Smooth 3D Motion", "Draw 3D races between game ticks at the display rate, even with Interpolation off."},
    {"Dynamic Camera", "The 3D camera widens with speed and boosts and swings into drifts."},
    {"Camera Shake", "The 3D camera jolts on landings, boosts, hits and crashes."},
    {"Drift Sparks", "Glowing drift sparks in each charge color and mini-turbo bursts."},
    {"Boost Effects", "Exhaust flames, a boost glow and wind streaks."},
    {"Skid Marks & Dust", "Tyre marks, drift smoke, dust on rough ground and landing puffs."},
    {"Immersive Camera",
     "Closer, lower chase on 3D courses. Dynamic Camera adds speed, pitch and lean; Camera Shake controls gentle "
     "jolts. Off restores JX5 framing."},
    {"HD-2D Graphics",
     "Extra Juicy enables all seven effects. For high-performance GPU devices; Original, CPU and GLES rendering stay "
     "unchanged."},
    {"Tilt-Shift", "Softens the distant scene and near screen edge; keeps the racing line and HUD sharp. GPU only."},
    {"Bloom", "A soft glow around bright scenery and effects. GPU only."},
    {"Ambient Occlusion", "Depth-based contact shading around nearby geometry. GPU only."},
    {"Color Grading", "Warm highlights, cool shadows and richer colors. GPU only."},
    {"Atmospheric Haze", "Depth-based aerial haze gives distant scenery a softer silhouette. GPU only."},
    {"Sprite Lighting", "Warm overhead light and a shaded lower edge ground billboards in the scene. GPU only."},
    {"3D Resolution", "High renders 3D worlds at a minimum of 6x internal scale. Uses more GPU memory and fill rate."},
};

constexpr const char* drift_helps[3] = {
    "2D handling stays original; modern physics is on 3D courses. Original drift reward. Extras use separate "
    "records.",
    "2D handling stays original; modern physics is on 3D courses. Hold Hop + steer + accelerate; three tiers, "
    "release to boost. Separate records.",
    "2D handling stays original; modern physics is on 3D courses. Three drift tiers: charge, then release. Hop in "
    "air; land to boost. Separate records."};
constexpr const char* drift_values[3] = {"Off", "Drift Tiers", "Drift Tiers + Air Boost"};
constexpr const char* detail_values[3] = {"Original", "High", "Max"};

void set_row(modern_menu_option_row* row, const char* label, const char* value, const char* help) {
    row->label = label;
    std::snprintf(row->value, sizeof row->value, "%s", value);
    row->help = help;
    row->adjustable = 1;
}

const char* on_off(uint32_t value) {
    return value ? "On" : "Off";
}

void describe_options(const orvane_settings& s, modern_menu_options_view* view) {
    view->title = "Options";
    view->row_count = GAME_SHELL_OPTIONS_ROWS;
    for (uint32_t i = 0; i < GAME_SHELL_OPTIONS_ROWS; ++i) {
        char value[ORVANE_OPTION_VALUE_TEXT_SIZE];
        orvane_option_value_text(&s, game_shell_options_rows[i].setting, value);
        orvane_option_title_case(value);
        set_row(&view->rows[i], option_labels[i], value, option_helps[i]);
    }
}

void describe_controls(const game_application* app, modern_menu_options_view* view) {
    static char labels[GAME_SHELL_CONTROLS_ROWS][32];
    view->title = "Controls";
    view->footer_message = app->capture_active ? nullptr : "Select resets";
    view->row_count = GAME_SHELL_CONTROLS_ROWS;
    // size_t rows: `i - 16` below is then a difference in pointer width, not a 32-bit one that
    // wraps for the rows before the controller's and that g++ -O2 may widen as if it never wraps.
    for (size_t i = 0; i < GAME_SHELL_CONTROLS_ROWS; ++i) {
        const bool pad = i >= 16;
        const char* player = i < 8 ? "Player 1" : i < 16 ? "Player 2" : "Controller";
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
    const uint32_t profile = s.driving_profile < 3 ? s.driving_profile : 0;
    const uint8_t effects[6] = {s.smooth_3d, s.dynamic_camera, s.camera_shake, s.drift_sparks, s.boost_effects,
                                s.kart_trails};
    uint32_t effects_on = 0;
    for (uint8_t e : effects) effects_on += e ? 1 : 0;
    const int hd2d = orvane_settings_hd2d_preset(&s);
    const uint8_t hd2d_switches[7] = {s.hd2d_dof, s.hd2d_bloom, s.hd2d_ao, s.hd2d_grade, s.hd2d_fog, s.hd2d_light,
                                      s.hd2d_scale};
    for (size_t i = 0; i < GAME_SHELL_MODERN_ENHANCEMENTS_ROWS; ++i) {  // size_t: as in the controls
        const char* value = "";
        const char* help = enhancement_rows[i].help;
        switch (i) {
            case 0: value = on_off(s.wide_ui_backgrounds); break;
            case 1:
                value = drift_values[profile];
                help = drift_helps[profile];
                break;
            case 2: value = s.classic_menus ? "Classic" : "Modern"; break;
            case 3: value = detail_values[s.artwork_lod < 3 ? s.artwork_lod : 0]; break;
            case 4: value = s.race_renderer ? "3D" : "Original"; break;
            case 5: value = effects_on == 6 ? "Full" : effects_on == 0 ? "Low Power" : "Custom"; break;
            case 12: value = on_off(s.immersive_camera); break;
            case 13: value = hd2d == 1 ? "Extra Juicy" : hd2d == 0 ? "Off" : "Custom"; break;
            case 20: value = s.hd2d_scale ? "High (6x+)" : "Game setting"; break;
            default: value = i <= 11 ? on_off(effects[i - 6]) : on_off(hd2d_switches[i - 14]); break;
        }
        set_row(&view->rows[i], enhancement_rows[i].label, value, help);
    }
}

// The records view follows the page: kept on the course page's Time Trial records list, loaded
// on a settled records page with a course chosen, cleared elsewhere. 0 after a failure.
int follow_records(game_application* app) {
    const orvane_frontend_flow& flow = app->flow;
    if (flow.page == ORVANE_PAGE_COURSE) {
        if (!(flow.mode == 1 && flow.course_view == 2)) game_shell_invalidate_menu_records(app);
        return 1;
    }
    if (flow.page != ORVANE_PAGE_RECORDS) {
        game_shell_invalidate_menu_records(app);
        return 1;
    }
    if (flow.course_view < 2 || flow.transition_timer != 0 || flow.race_course_id == 0) return 1;
    if (game_shell_load_menu_records(app)) return 1;
    std::printf("course=%u mode=Time Trial records state=load failed\n", flow.race_course_id);
    return game_shell_fail(app, "Time Trial records content");
}

}  // namespace

void game_shell_describe_page(const game_application* app, modern_menu_options_view* view) {
    *view = modern_menu_options_view{};
    if (app->shell_page == 4 || app->shell_page == 5 || app->shell_page == 7) {
        // The Mods and Games tabs draw from the views filled for this frame.
        view->tab = app->shell_page == 7 ? 5 : 4;
        view->title = app->shell_page == 7 ? "Imported games" : "Mods";
        view->notice = app->notice_pointer;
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
    if (view->cursor >= view->row_count) view->cursor = view->row_count - 1;
}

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
    frame.course_records = app->menu_records.course != 0 ? &app->menu_records : nullptr;
    frame.options_view = page.tab != 0 ? &page : nullptr;
    frame.gamepad_glyphs = app->menu_host.gamepad_glyphs;
    frame.driving_profile = app->settings.driving_profile;
    frame.course_preview = game_shell_mesh_preview;
    frame.course_preview_context = app->course_host;
    if (!modern_menu_host_present(&app->menu_host, app->renderer, &frame)) {
        std::printf("page=%u mode=%u state=modern menu render failed\n", app->flow.page, app->flow.mode);
        return game_shell_fail(app, "modern menu presentation");
    }
    if (app->shell_page == 7) orvane_startup_mark("games screen frame");
    return 1;
}
