// The classic drawings of the shell's settings pages: the option page frame with six visible
// rows, a foot text of at most two lines, and the binding names.
#include <SDL3/SDL.h>

#include <cstdio>

#include "shell/game_shell_internal.h"
#include "shell/shell_pages.h"
#include "frontend/menu_text.h"
#include "frontend/option_rows.h"
#include "frame/software_frame.h"

namespace {

// Height of the scrolling window on the options and bindings pages. The Enhancements page passes
// its full row count instead and does not scroll.
constexpr uint32_t visible_rows = 6;

// Indexed by the row's place within its group, so the order must match the binding rows. Both
// players share this table.
constexpr const char* key_actions[8] = {"ACCELERATE", "BRAKE", "LEFT", "RIGHT", "HOP", "ITEM", "AIM UP", "AIM DOWN"};
constexpr const char* pad_actions[4] = {"ACCELERATE", "BRAKE", "HOP", "ITEM"};

// The list scrolls once the cursor passes the sixth row, keeping it on the last visible one.
uint32_t first_visible(uint32_t cursor) {
    // Cursor 5 still gives 0, 6 gives 1 and 7 gives 2. Testing the small values first keeps the
    // unsigned subtraction from wrapping.
    return cursor < visible_rows - 1 ? 0 : cursor - (visible_rows - 1);
}

// The classic pages label a row with its setting's label in capitals.
struct classic_label {
    char text[32];
    // Keeps at most 31 characters plus the terminator and raises only a to z. The text lives
    // inside the object, so a temporary label is valid just until the drawing call it is passed to
    // has finished.
    explicit classic_label(orvane_setting_id id) {
        const char* label = orvane_setting_row_of(id)->label;
        size_t n = 0;
        for (; label[n] && n + 1 < sizeof text; ++n)
            text[n] = label[n] >= 'a' && label[n] <= 'z' ? char(label[n] - 'a' + 'A') : label[n];
        text[n] = '\0';
    }
};

void foot(const orvane_asset_pack* pack, orvane_software_frame* frame, const char* text) {
    orvane_menu_text_wrapped(pack, frame, 12, 114, 27, 14, 2, text);
}

constexpr const char* change_foot = "LEFT/RIGHT CHANGE - B BACK";

// A classic Enhancements row by its setting: its value's text, its help line (null: none) and the
// foot line while the cursor is on it.
struct classic_enhancement {
    // The pointers refer to string literals, so the struct owns nothing and can be returned by
    // value.
    const char* value;
    const char* help;
    const char* foot;
};
classic_enhancement classic_enhancement_of(const orvane_settings& s, orvane_setting_id id) {
    static constexpr const char* profiles[3] = {"OFF", "TIERS", "TIERS+AIR"};
    static constexpr const char* details[3] = {"ORIGINAL", "HIGH", "MAX"};
    static constexpr const char* drift_feet[3] = {"OFF: ORIGINAL DRIFT REWARD. LEFT/RIGHT CHANGE; B BACK.",
                                                  "3 TIERS; RELEASE TO BOOST. LEFT/RIGHT CHANGE; B BACK.",
                                                  "HOP IN AIR; LAND TO BOOST. LEFT/RIGHT CHANGE; B BACK."};
    // An out-of-range profile is shown as 0. Clamping once keeps the value and its foot line on
    // the same entry: a stored 7 reads OFF with the OFF text.
    const uint32_t profile = s.driving_profile < 3 ? s.driving_profile : 0;
    switch (id) {
        case ORVANE_SETTING_WIDE_UI_BACKGROUNDS:
            return {s.wide_ui_backgrounds ? "ON" : "OFF", nullptr, "LEFT/RIGHT ENABLE - A IMPORT TITLE ART - B BACK"};
        case ORVANE_SETTING_DRIVING_PROFILE:
            return {profiles[profile], "ORIGINAL 2D; MODERN ON 3D.", drift_feet[profile]};
        case ORVANE_SETTING_ARTWORK_LOD:
            return {details[s.artwork_lod < 3 ? s.artwork_lod : 0], "DETAIL OF AVAILABLE ART.", change_foot};
        case ORVANE_SETTING_RACE_RENDERER:
            return {s.race_renderer ? "3D" : "ORIGINAL", "3D; ORIGINAL IF UNSUPPORTED.", change_foot};
        case ORVANE_SETTING_IMMERSIVE_CAMERA:
            return {s.immersive_camera ? "ON" : "OFF", "CLOSER CHASE ON 3D COURSES.", change_foot};
        // Other settings are treated as switches, so any nonzero value reads ON.
        default: return {orvane_setting_get(&s, id) ? "ON" : "OFF", nullptr, change_foot};
    }
}

}  // namespace

void render_settings(const orvane_asset_pack* pack, orvane_software_frame* frame, const orvane_settings* settings,
                     uint32_t cursor, const char* notice) {
    // With the cursor on row 7 the first row is 2, so rows 2 to 7 are drawn and the marked one is
    // at screen position 5.
    const uint32_t first = first_visible(cursor);
    orvane_option_page(pack, frame, "OPTIONS", first, visible_rows, GAME_SHELL_OPTIONS_ROWS);
    for (uint32_t n = 0; n < visible_rows && first + n < GAME_SHELL_OPTIONS_ROWS; ++n) {
        char value[ORVANE_OPTION_VALUE_TEXT_SIZE];
        const game_shell_option_row& row = game_shell_options_rows[first + n];
        orvane_option_value_text(settings, row.setting, value);
        orvane_option_row(pack, frame, n, first + n == cursor, classic_label(row.setting).text, value);
    }
    // A notice takes the foot first; without one, the text depends on whether the row under the
    // cursor leads to the bindings.
    const bool controls = game_shell_options_setting(cursor) == GAME_SHELL_CONTROLS_SETTING;
    const char* text = notice;
    if (!text) text = controls ? "A/ENTER EDIT BINDINGS - B/ESC BACK" : "B/ESC BACK - CHANGES SAVE AUTOMATICALLY";
    foot(pack, frame, text);
}

void render_enhancements(const orvane_asset_pack* pack, orvane_software_frame* frame,
                         const orvane_settings* settings, uint32_t cursor, const char* notice) {
    orvane_option_page(pack, frame, "ENHANCEMENTS", 0, GAME_SHELL_ENHANCEMENTS_ROWS, GAME_SHELL_ENHANCEMENTS_ROWS);
    for (uint32_t n = 0; n < GAME_SHELL_ENHANCEMENTS_ROWS; ++n) {
        const orvane_setting_id id = game_shell_classic_enhancements[n];
        orvane_option_row(pack, frame, n, n == cursor, classic_label(id).text,
                          classic_enhancement_of(*settings, id).value);
    }
    // A cursor outside the rows marks none of them and falls back to the general foot line without
    // help.
    const classic_enhancement shown = cursor < GAME_SHELL_ENHANCEMENTS_ROWS
                                          ? classic_enhancement_of(*settings, game_shell_classic_enhancements[cursor])
                                          : classic_enhancement{nullptr, nullptr, change_foot};
    // The help line sits above the foot, so a notice replaces only the foot and the help stays
    // visible.
    if (shown.help) orvane_menu_text_wrapped(pack, frame, 12, 100, 27, 14, 1, shown.help);
    foot(pack, frame, notice ? notice : shown.foot);
}

void render_bindings(const orvane_asset_pack* pack, orvane_software_frame* frame, const orvane_settings* settings,
                     uint32_t cursor, uint32_t capturing, const char* notice) {
    const bool pad = cursor >= 16;
    // Rows 0 to 7 are player 1, 8 to 15 player 2 and 16 to 19 the gamepad. Cursor 14 gives start 8
    // and local 6, so the window begins at local row 1.
    const uint32_t group_start = cursor < 8 ? 0 : cursor < 16 ? 8
                                                              : 16;
    const uint32_t group_rows = pad ? 4 : 8;
    const char* title = cursor < 8 ? "PLAYER 1 KEYS" : cursor < 16 ? "PLAYER 2 KEYS"
                                                                   : "GAMEPAD BUTTONS";
    const uint32_t local = cursor - group_start;
    const uint32_t first = first_visible(local);
    orvane_option_page(pack, frame, title, first, visible_rows, group_rows);
    for (uint32_t n = 0; n < visible_rows && first + n < group_rows; ++n) {
        char name[GAME_SHELL_BINDING_NAME_SIZE];
        // The name lookup needs the row counted over all groups, while the action tables below
        // take the row within the group.
        binding_name(settings, group_start + first + n, name);
        orvane_option_row(pack, frame, n, first + n == local, pad ? pad_actions[first + n] : key_actions[first + n],
                          name);
    }
    const char* text = notice;
    // A notice hides the capture prompt too; the reset hint appears only when neither applies.
    if (!text && capturing) text = pad ? "PRESS PAD BUTTON - START CANCEL" : "PRESS A KEY - ESC CANCEL";
    foot(pack, frame, text ? text : "B/ESC BACK - SELECT/TAB RESET THIS BINDING");
}

// The output is terminated before the checks, so null settings or a row out of range yield an
// empty string, not stale text.
void binding_name(const orvane_settings* settings, uint32_t row, char out[GAME_SHELL_BINDING_NAME_SIZE]) {
    out[0] = '\0';
    if (!settings || row >= GAME_SHELL_CONTROLS_ROWS) return;
    const uint32_t value = orvane_setting_get(settings, game_shell_binding_setting(row));
    const char* name = row < 16 ? SDL_GetScancodeName(SDL_Scancode(value))
                                : SDL_GetGamepadStringForButton(SDL_GamepadButton(value));
    // SDL gives an empty string for a scancode without a name and null for an invalid button. Both
    // fall back to the number, so 300 would read CODE 300.
    if (!name || !name[0]) {
        std::snprintf(out, GAME_SHELL_BINDING_NAME_SIZE, "CODE %u", value);
        return;
    }
    size_t i = 0;
    // Copies in capitals with underscores as spaces, so Left Shift becomes LEFT SHIFT. A name too
    // long for the buffer is cut, leaving room for the terminator.
    for (; i + 1 < GAME_SHELL_BINDING_NAME_SIZE && name[i]; ++i) {
        char c = name[i];
        out[i] = c == '_' ? ' ' : (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A')
                                                         : c;
    }
    out[i] = '\0';
}

int game_shell_render_shell_page(game_application* app, orvane_software_frame* frame) {
    // The mods pages get the frame itself, while pages 1 to 3 draw into a native view of it made
    // below.
    if (app->shell_page == 4 || app->shell_page == 5) return game_shell_render_mods_page(app, frame);
    // Other page numbers draw nothing here and still count as success; only a view that cannot be
    // made returns 0.
    if (app->shell_page < 1 || app->shell_page > 3) return 1;
    orvane_software_frame native;
    if (!orvane_software_frame_native_view(&native, frame, 1)) return 0;
    if (app->shell_page == 1)
        render_settings(app->pack, &native, &app->settings, app->settings_cursor, app->notice_pointer);
    else if (app->shell_page == 3)
        render_enhancements(app->pack, &native, &app->settings, app->enhancements_cursor, app->notice_pointer);
    else
        render_bindings(app->pack, &native, &app->settings, app->controls_cursor, app->capture_active,
                        app->notice_pointer);
    return 1;
}
