// The shell's settings pages and their input: Options (the display, sound, stick and race
// switches), Controls (key and pad bindings, captured by the main loop's event routing) and
// Enhancements (the modern list of 21, the classic one of five), and the modern shoulder tabs. Every edit goes through the active settings and the
// saved copy; a window or device that refuses a change leaves both untouched.
#include "shell/shell_pages.h"
#include "shell/shell_mods.h"
#include "shell/shell_3d.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <memory>

#include "shell/game_shell_internal.h"
#include "platform/input_devices.h"
#include "platform/touch_overlay.h"
#include "shell/race_start.h"
#include "platform/menu_input.h"
#include "frontend/option_rows.h"
#include "mods/mod_identity.h"
#include "present2d/software_render_target.h"

namespace {

constexpr const char* unavailable_notice = "OPTION UNAVAILABLE ON THIS DISPLAY";
constexpr const char* save_failed_notice = "SAVE FAILED - CHANGE ACTIVE THIS SESSION";
constexpr uint32_t title_menu_ready_ticks = 70;
constexpr uint32_t title_options_entry = 3;

constexpr uint16_t edit_buttons = ORVANE_BUTTON_A | ORVANE_BUTTON_START | ORVANE_BUTTON_LEFT | ORVANE_BUTTON_RIGHT;
constexpr uint32_t tab_count = 5;

void set_notice(game_application* app, const char* text) {
    app->notice_pointer = text;
    app->notice_is_error = 0;
}

void open_page(game_application* app, uint32_t page) {
    app->shell_page = page;
    if (page == 1) app->settings_cursor = 0;
    if (page == 2) app->controls_cursor = 0;
    if (page == 3) app->enhancements_cursor = 0;
    set_notice(app, nullptr);
}

void back_to_options(game_application* app) {
    app->shell_page = 1;
    set_notice(app, nullptr);
    app->input_reset = 1;
}

// B on Controls and Enhancements. The classic pages step back to Options; the modern menus show
// them as tabs beside Options, and a tab visited is no page to go back to: B leaves the settings.
void page_back(game_application* app) {
    if (app->settings.classic_menus) back_to_options(app);
    else game_shell_mod_exit(app, 2);
}

void move_cursor(uint32_t* cursor, uint16_t pressed, uint32_t rows) {
    if ((pressed & ORVANE_BUTTON_UP) && *cursor > 0) --*cursor;
    if ((pressed & ORVANE_BUTTON_DOWN) && *cursor + 1 < rows) ++*cursor;
}

// The short-transitions flag follows the settings except while the session is recorded, which
// keeps the original timing.
void refresh_short_transitions(game_application* app, const orvane_settings& settings) {
    app->flow.instant_transitions =
        !app->record_file && (settings.short_transitions || !settings.classic_menus) ? 1 : 0;
}

// A window that would not fit the display's usable area is refused like any display refusal.
bool resize_window(game_application* app, uint32_t width, uint32_t scale) {
    if (scale > game_shell_window_scale_fit(app->window, width)) {
        SDL_SetError("a %ux%u window does not fit the display's usable area", width * scale, 160 * scale);
        return false;
    }
    if (!SDL_SetWindowSize(app->window, int(width * scale), int(160 * scale))) return false;
    game_shell_window_keep_inside(app->window, int(width * scale), int(160 * scale));
    return true;
}

// The immediate effect of a committed value, one row per setting the pages commit; false when the
// window or a device refused it (the reason is in SDL's error). Settings read where they are used
// (the frame rate, the scaling, the switches the race reads at its start) have none.
struct setting_effect {
    orvane_setting_id id;
    bool (*apply)(game_application* app, const orvane_settings& next);
};
bool no_effect(game_application*, const orvane_settings&) { return true; }
bool refresh_transitions(game_application* app, const orvane_settings& next) {
    refresh_short_transitions(app, next);
    return true;
}
constexpr setting_effect setting_effects[] = {
    {ORVANE_SETTING_WINDOW_SCALE,
     [](game_application* app, const orvane_settings& next) {
         return resize_window(app, uint32_t(orvane_software_frame_window_width(app->renderer, next.aspect_width)),
                              next.window_scale);
     }},
    {ORVANE_SETTING_FULLSCREEN,
     [](game_application* app, const orvane_settings& next) {
         return SDL_SetWindowFullscreen(app->window, next.fullscreen != 0);
     }},
    {ORVANE_SETTING_VSYNC,
     [](game_application* app, const orvane_settings& next) { return SDL_SetRenderVSync(app->renderer, next.vsync); }},
    {ORVANE_SETTING_FILTER,
     [](game_application* app, const orvane_settings& next) {
         return SDL_SetTextureScaleMode(app->texture, next.filter ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST);
     }},
    {ORVANE_SETTING_MASTER_VOLUME,
     [](game_application* app, const orvane_settings& next) {
         return game_shell_set_master_volume(app, next.master_volume);
     }},
    {ORVANE_SETTING_STEERING_DEADZONE,
     [](game_application*, const orvane_settings& next) {
         orvane_sdl_gamepad_set_deadzone(next.steering_deadzone);
         return true;
     }},
    {ORVANE_SETTING_SHORT_TRANSITIONS, refresh_transitions},
    {ORVANE_SETTING_CLASSIC_MENUS, refresh_transitions},
    {ORVANE_SETTING_INTERPOLATE, no_effect},
    {ORVANE_SETTING_RENDER_FPS, no_effect},
    {ORVANE_SETTING_INTERNAL_SCALE, no_effect},
    {ORVANE_SETTING_FIT_SCALING, no_effect},
    {ORVANE_SETTING_MIRROR_MODE,
     [](game_application*, const orvane_settings& next) {
         orvane_mod_identity_set_mirror(next.mirror_mode);
         return true;
     }},
    {ORVANE_SETTING_ASPECT_WIDTH,
     [](game_application* app, const orvane_settings& next) {
         return next.aspect_width == 0 || resize_window(app, next.aspect_width, next.window_scale);
     }},
    {ORVANE_SETTING_TOUCH_CONTROLS,
     [](game_application*, const orvane_settings& next) {
         orvane_mobile_touch_configure(next.touch_controls);
         return true;
     }},
    {ORVANE_SETTING_RUMBLE, no_effect},
    {ORVANE_SETTING_INPUT_DISPLAY, no_effect},
    {ORVANE_SETTING_FIX_DOPPLER_WRAP, no_effect},
    {ORVANE_SETTING_WIDE_UI_BACKGROUNDS, no_effect},
    {ORVANE_SETTING_ARTWORK_LOD, no_effect},
    {ORVANE_SETTING_RACE_RENDERER, no_effect},
};

constexpr const setting_effect* effect_of(orvane_setting_id id) {
    for (const setting_effect& effect : setting_effects)
        if (effect.id == id) return &effect;
    return nullptr;
}
constexpr bool every_option_row_applies() {
    for (const game_shell_option_row& row : game_shell_options_rows)
        if (!effect_of(row.setting)) return false;
    return true;
}
static_assert(every_option_row_applies(), "every Options row has its effect in setting_effects");

bool apply_setting(game_application* app, const orvane_settings& next, orvane_setting_id id) {
    if (const setting_effect* effect = effect_of(id)) return effect->apply(app, next);
    SDL_SetError("not changeable from the options pages");
    return false;
}

// Sets a value on the active settings and the saved copy; the save's notice.
const char* set_and_save(game_application* app, orvane_setting_id id, uint32_t value) {
    orvane_setting_set(&app->settings, id, value);
    return save_setting_edit(app->settings_path, &app->saved_settings, id, value);
}

const char* save_both_notice(game_application* app) {
    bool saved = app->settings_path[0] && orvane_settings_save(app->settings_path, &app->saved_settings);
    return saved ? "SAVED" : save_failed_notice;
}

void set_switch(game_application* app, orvane_setting_id id, uint32_t value) {
    orvane_setting_set(&app->settings, id, value);
    orvane_setting_set(&app->saved_settings, id, value);
}

// Every switch of a preset's group on, or all off when all were on.
void toggle_preset(game_application* app, orvane_setting_id preset) {
    const game_shell_preset_state state = game_shell_preset_of(app->settings, preset);
    const uint32_t value = state.on == state.switches ? 0 : 1;
    for (const game_shell_enhancement_row& row : game_shell_enhancement_rows)
        if (row.preset == preset) set_switch(app, row.setting, value);
}

const char* toggle_hd2d(game_application* app) {
    toggle_preset(app, GAME_SHELL_HD2D_PRESET);
    return save_both_notice(app);
}

// Steps a setting and commits it: -1 when the step left the range (nothing committed), else
// the commit's result.
int step_and_commit(game_application* app, orvane_setting_id id, int direction, const char** notice) {
    uint32_t next = orvane_option_step(id, orvane_setting_get(&app->settings, id), direction);
    if (int32_t(next) < 0) return -1;
    return game_shell_commit_setting(app, id, next, notice);
}

void options_page(game_application* app, uint16_t pressed) {
    uint32_t& cursor = app->settings_cursor;
    if (pressed & ORVANE_BUTTON_SELECT) {
        open_page(app, 3);
    } else if ((pressed & (ORVANE_BUTTON_A | ORVANE_BUTTON_START)) &&
               game_shell_options_setting(cursor) == GAME_SHELL_CONTROLS_SETTING) {
        open_page(app, 2);
    } else if (pressed & ORVANE_BUTTON_B) {
        game_shell_mod_exit(app, 2);
    } else if (pressed & (ORVANE_BUTTON_UP | ORVANE_BUTTON_DOWN)) {
        move_cursor(&cursor, pressed, GAME_SHELL_OPTIONS_ROWS);
    } else if (pressed & (ORVANE_BUTTON_LEFT | ORVANE_BUTTON_RIGHT)) {
        if (cursor >= GAME_SHELL_OPTIONS_ROWS) return;
        const char* notice = nullptr;
        if (step_and_commit(app, game_shell_options_rows[cursor].setting, (pressed & ORVANE_BUTTON_LEFT) ? -1 : 1, &notice) >= 0)
            set_notice(app, notice);
    }
}

void controls_page(game_application* app, uint16_t pressed) {
    if (app->capture_active) return;  // the main loop completes or cancels it from events
    uint32_t& cursor = app->controls_cursor;
    if (pressed & ORVANE_BUTTON_B) {
        page_back(app);
    } else if (pressed & (ORVANE_BUTTON_UP | ORVANE_BUTTON_DOWN)) {
        move_cursor(&cursor, pressed, GAME_SHELL_CONTROLS_ROWS);
    } else if (pressed & (ORVANE_BUTTON_A | ORVANE_BUTTON_START)) {
        app->binding_index = cursor;
        app->capture_active = 1;
        set_notice(app, nullptr);
    } else if ((pressed & ORVANE_BUTTON_SELECT) && cursor < GAME_SHELL_CONTROLS_ROWS) {
        const orvane_setting_id id = game_shell_binding_setting(cursor);
        const auto defaults = std::make_unique<orvane_settings>();
        orvane_settings_defaults(defaults.get());
        const uint32_t value = orvane_setting_get(defaults.get(), id);
        orvane_setting_set(&app->settings, id, value);
        orvane_sdl_input_configure(&app->settings);
        set_notice(app, save_setting_edit(app->settings_path, &app->saved_settings, id, value));
    }
}

uint32_t enhancement_rows(const game_application* app) {
    return app->settings.classic_menus ? GAME_SHELL_ENHANCEMENTS_ROWS : GAME_SHELL_MODERN_ENHANCEMENTS_ROWS;
}

// The list shortens when the classic menus come back; the cursor stays on it.
void clamp_enhancements_cursor(game_application* app) {
    const uint32_t rows = enhancement_rows(app);
    if (app->enhancements_cursor >= rows) app->enhancements_cursor = rows - 1;
}

void enhancements_page(game_application* app, uint16_t pressed) {
    clamp_enhancements_cursor(app);
    uint32_t& cursor = app->enhancements_cursor;
    if (pressed & ORVANE_BUTTON_B) {
        page_back(app);
        return;
    }
    if (pressed & ORVANE_BUTTON_SELECT) {
        game_shell_open_mod_manager(app);
        return;
    }
    if (pressed & (ORVANE_BUTTON_UP | ORVANE_BUTTON_DOWN)) {
        move_cursor(&cursor, pressed, enhancement_rows(app));
        set_notice(app, nullptr);
        return;
    }
    if (!(pressed & edit_buttons)) return;
    const bool left = pressed & ORVANE_BUTTON_LEFT;
    const bool sideways = pressed & (ORVANE_BUTTON_LEFT | ORVANE_BUTTON_RIGHT);
    const orvane_settings& s = app->settings;
    const uint32_t row =
        s.classic_menus ? game_shell_enhancement_row_of(game_shell_classic_enhancements[cursor]) : cursor;
    switch (game_shell_enhancement_rows[row].setting) {
        case ORVANE_SETTING_WIDE_UI_BACKGROUNDS:
            if (sideways) {
                set_notice(app, set_and_save(app, ORVANE_SETTING_WIDE_UI_BACKGROUNDS, s.wide_ui_backgrounds ? 0 : 1));
            } else {
                orvane_ui_background_host_choose(&app->backgrounds, app->window);
                set_notice(app, orvane_ui_background_host_notice(&app->backgrounds));
            }
            break;
        case ORVANE_SETTING_DRIVING_PROFILE:
            // Only a request: the main loop rebuilds records, mods and content for the new
            // profile after the frame.
            app->pending_profile = uint8_t(1 + (s.driving_profile + (left ? 2u : 1u)) % 3);
            break;
        case ORVANE_SETTING_CLASSIC_MENUS:
            set_notice(app, set_and_save(app, ORVANE_SETTING_CLASSIC_MENUS, s.classic_menus ? 0 : 1));
            refresh_short_transitions(app, app->settings);
            clamp_enhancements_cursor(app);
            app->redraw = 1;
            break;
        case ORVANE_SETTING_ARTWORK_LOD:
            set_notice(app, set_and_save(app, ORVANE_SETTING_ARTWORK_LOD, (s.artwork_lod + (left ? 2u : 1u)) % 3));
            break;
        case ORVANE_SETTING_RACE_RENDERER:
            set_notice(app, set_and_save(app, ORVANE_SETTING_RACE_RENDERER, s.race_renderer ? 0 : 1));
            break;
        case ORVANE_SETTING_IMMERSIVE_CAMERA:
            set_notice(app, set_and_save(app, ORVANE_SETTING_IMMERSIVE_CAMERA, s.immersive_camera ? 0 : 1));
            break;
        default: set_notice(app, edit_effects(app, row)); break;
    }
}

// The modern menus' shoulder tabs over the settings pages: 1 when a tab was switched (the new
// page then sees no buttons this tick).
bool switch_tab(game_application* app, uint16_t pressed) {
    const uint32_t page = app->shell_page;
    if (app->settings.classic_menus || app->capture_active || app->game_import || app->dialog || app->exit_prompt ||
        app->store_view)
        return false;
    if (!(pressed & (ORVANE_BUTTON_R | ORVANE_BUTTON_L))) return false;
    if (page < 1 || (page > 4 && page != 7)) return false;
    const uint32_t tab = page == 7 ? 4 : page - 1;
    const uint32_t next = (pressed & ORVANE_BUTTON_R) ? (tab + tab_count - 1) % tab_count : (tab + 1) % tab_count;
    app->controls_cursor = 0;
    app->enhancements_cursor = 0;
    app->action_menu = 0;
    if (next <= 2) {
        app->shell_page = next + 1;
    } else if (game_shell_open_mod_manager(app)) {
        app->shell_page = next == 3 ? 4 : 7;
        if (next == 4) {
            app->library = 1;
            std::printf("Imported games library opened\n");
        }
    }
    set_notice(app, nullptr);
    return true;
}

// The flow behind an open page ticks without input.
bool background_tick(game_application* app) {
    if (game_shell_flow_tick(app, 0)) return true;
    if (!app->replay_status) game_shell_fail(app, "options background tick");
    return false;
}

}  // namespace

namespace {

// The usable area of the window's display (the primary one without a window) and the frame the
// system draws around the window (zero where it reports none); false when the area is unknown.
bool usable_area(SDL_Window* window, SDL_Rect* area, int* top, int* left, int* bottom, int* right) {
    SDL_DisplayID display = window ? SDL_GetDisplayForWindow(window) : 0;
    if (!display) display = SDL_GetPrimaryDisplay();
    if (!display || !SDL_GetDisplayUsableBounds(display, area) || area->w <= 0 || area->h <= 0) return false;
    if (!window || !SDL_GetWindowBordersSize(window, top, left, bottom, right)) *top = *left = *bottom = *right = 0;
    return true;
}

// The position on one axis that keeps [position - before, position + size + after] inside
// [start, start + length]; the near edge wins when it cannot fit.
int inside(int position, int size, int before, int after, int start, int length) {
    const int64_t last = int64_t(start) + length - after - size;
    int64_t p = position;
    if (p > last) p = last;
    if (p < int64_t(start) + before) p = int64_t(start) + before;
    return int(p);
}

}  // namespace

void game_shell_window_keep_inside(SDL_Window* window, int width, int height) {
    if (!window || (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN)) return;
    SDL_Rect area{};
    int top = 0, left = 0, bottom = 0, right = 0;
    int x = 0, y = 0;
    if (!usable_area(window, &area, &top, &left, &bottom, &right) || !SDL_GetWindowPosition(window, &x, &y)) return;
    const int nx = inside(x, width, left, right, area.x, area.w), ny = inside(y, height, top, bottom, area.y, area.h);
    if (nx != x || ny != y) SDL_SetWindowPosition(window, nx, ny);
}

uint32_t game_shell_window_scale_fit(SDL_Window* window, uint32_t width) {
    SDL_Rect area{};
    int top = 0, left = 0, bottom = 0, right = 0;
    if (!usable_area(window, &area, &top, &left, &bottom, &right)) return GAME_SHELL_MAX_WINDOW_SCALE;
    const int64_t room_w = int64_t(area.w) - left - right, room_h = int64_t(area.h) - top - bottom;
    uint32_t scale = GAME_SHELL_MAX_WINDOW_SCALE;
    while (scale > 1 && (int64_t(width) * scale > room_w || int64_t(160) * scale > room_h)) --scale;
    return scale;
}

orvane_setting_id game_shell_binding_setting(uint32_t row) {
    return row < 8 ? row + 7 : row < 16 ? row + 16
                                        : row - 1;
}

int game_shell_commit_setting(game_application* app, orvane_setting_id id, uint32_t value, const char** notice) {
    const auto next = std::make_unique<orvane_settings>(app->settings);
    if (!orvane_setting_set(next.get(), id, value)) return 0;
    if (!apply_setting(app, *next, id)) {
        std::fprintf(stderr, "option %s: %s\n", orvane_setting_name(id), SDL_GetError());
        if (notice) *notice = unavailable_notice;
        return 0;
    }
    app->settings = *next;
    if (id == ORVANE_SETTING_MIRROR_MODE) game_shell_invalidate_menu_records(app);
    const char* saved = save_setting_edit(app->settings_path, &app->saved_settings, id, value);
    if (notice) *notice = saved;
    return 1;
}

const char* edit_effects(game_application* app, uint32_t row) {
    if (row >= GAME_SHELL_MODERN_ENHANCEMENTS_ROWS) return nullptr;
    const game_shell_enhancement_row& r = game_shell_enhancement_rows[row];
    if (r.setting == GAME_SHELL_EFFECTS_PRESET || r.setting == GAME_SHELL_HD2D_PRESET) {
        toggle_preset(app, r.setting);
    } else if (r.preset != GAME_SHELL_NO_PRESET) {
        set_switch(app, r.setting, orvane_setting_get(&app->settings, r.setting) ? 0 : 1);
    } else {
        return nullptr;
    }
    return save_both_notice(app);
}

const orvane_settings* game_shell_graphics_current(void* context) {
    return &static_cast<game_application*>(context)->settings;
}

const orvane_settings* game_shell_graphics_edit(void* context, uint32_t row, int direction, const char** notice) {
    auto* app = static_cast<game_application*>(context);
    orvane_setting_id id = 0;
    if (!orvane_graphics_row_field(row, &id)) {
        if (row >= ORVANE_GRAPHICS_PAGE_ROW_COUNT) return nullptr;
        const char* saved = toggle_hd2d(app);
        if (notice) *notice = saved;
        return &app->settings;
    }
    return step_and_commit(app, id, direction, notice) == 1 ? &app->settings : nullptr;
}

int game_shell_tick_settings(game_application* app, uint16_t word, uint16_t actions) {
    const uint16_t pressed = uint16_t(word & ~app->previous_word);
    app->previous_word = word;
    if (game_shell_tick_workshop(app, word)) return 1;
    if (const int ticked = game_shell_tick_3d(app, actions)) return ticked;
    if (app->shell_page == 0) {
        if (const int launched = game_shell_launch_3d(app, pressed)) return launched;
        if (app->aid && !app->aid->script) return 0;
        const orvane_frontend_flow& flow = app->flow;
        const bool ready = flow.instant_transitions || flow.page_ticks >= title_menu_ready_ticks;
        if (flow.page == ORVANE_PAGE_TITLE_MENU && flow.transition_timer == 0 && ready &&
            flow.title_cursor == title_options_entry && (pressed & (ORVANE_BUTTON_A | ORVANE_BUTTON_START))) {
            open_page(app, 1);
            // What the start-up had to refuse is shown once, where the setting is.
            if (app->options_notice) set_notice(app, app->options_notice);
            app->options_notice = nullptr;
        }
        if (app->shell_page == 0) return 0;
    }
    const uint16_t buttons = switch_tab(app, pressed) ? 0 : pressed;
    switch (app->shell_page) {
        case 1: options_page(app, buttons); break;
        case 2: controls_page(app, buttons); break;
        case 3: enhancements_page(app, buttons); break;
        default:
            if (game_shell_mods_pages_input(app, buttons) < 0) return -1;
            break;
    }
    app->redraw = 1;
    return background_tick(app) ? 1 : -1;
}
