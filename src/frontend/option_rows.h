// The small pieces both menu styles share for showing and changing settings: stepping a setting,
// its value text, the classic 240 x 160 option page and rows, and the pause menus' graphics page
// (eleven fixed rows, edited through the race host's callbacks). Nothing here writes a setting.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/setting_rows.h"
#include "platform/settings.h"
#include "frontend/graphics_page.h"

struct orvane_asset_pack;
struct orvane_software_frame;

struct orvane_graphics_row {
    const char* label;  // null: the setting's own
    const char* help;   // null: the setting's own
    uint32_t setting_id;
    uint8_t has_setting;  // 0 only for the HD-2D preset row
};

// The race host's side of the graphics page. `step` returns the changed settings or null and may
// hand back a notice through `notice` (set to null before the call).
struct orvane_graphics_host {
    void* context;
    const orvane_settings* (*settings)(void* context);
    const orvane_settings* (*step)(void* context, uint32_t row, int direction, const char** notice);
};

constexpr size_t ORVANE_OPTION_VALUE_TEXT_SIZE = 24;

// How the option pages step a setting that is not a switch: by an amount, kept within a range
// where it has one (the window and internal scales are left to their setter), or through four
// values in turn (a value not listed stands at the first).
struct orvane_option_stepping {
    orvane_setting_id setting;
    uint32_t amount;     // 0: through `values`
    uint32_t low, high;  // the range an amount keeps to; none when low is above high
    uint32_t values[4];
};
inline constexpr orvane_option_stepping orvane_option_steppings[] = {
    {ORVANE_SETTING_WINDOW_SCALE, 1, 1, 0, {}},
    {ORVANE_SETTING_INTERNAL_SCALE, 1, 1, 0, {}},
    {ORVANE_SETTING_MASTER_VOLUME, 5, 0, 100, {}},
    {ORVANE_SETTING_STEERING_DEADZONE, 1000, 1, 30000, {}},
    {ORVANE_SETTING_RENDER_FPS, 0, 0, 0, {0, 60, 120, 144}},
    {ORVANE_SETTING_ASPECT_WIDTH, 0, 0, 0, {240, 284, 373, 0}},
};

// The stepping of a setting; null for every other setting, which steps between 0 and 1.
constexpr const orvane_option_stepping* orvane_option_stepping_of(orvane_setting_id id) {
    for (const orvane_option_stepping& s : orvane_option_steppings)
        if (s.setting == id) return &s;
    return nullptr;
}
// A number or named value with more than two values: stepping it between 0 and 1 would lose them.
constexpr bool orvane_option_many_values(orvane_setting_id id) {
    if (id >= ORVANE_SETTING_COUNT) return false;
    const orvane_setting_row& row = orvane_setting_rows[id];
    return (row.kind == ORVANE_SETTING_KIND_NUMBER || row.kind == ORVANE_SETTING_KIND_ASPECT) &&
           row.maximum > row.minimum + 1u;
}
// True when every setting of a page's rows steps as it should: each one with many values has its
// stepping. The pages hold their rows to it at compile time.
template <typename Row, size_t N, typename SettingOf>
constexpr bool orvane_option_rows_step(const Row (&rows)[N], SettingOf setting_of) {
    for (const Row& row : rows)
        if (orvane_option_many_values(setting_of(row)) && orvane_option_stepping_of(setting_of(row)) == nullptr)
            return false;
    return true;
}

// The new value of one step (direction -1 or +1). Window and internal scale are not range-checked:
// the setting's setter refuses what it must.
uint32_t orvane_option_step(orvane_setting_id id, uint32_t value, int direction);
// The option text of the setting's current value, truncated to 24 bytes with the terminator: a
// number as it is unless the setting words its values, a switch "OFF" or "ON".
void orvane_option_value_text(const orvane_settings* settings, orvane_setting_id id,
                              char out[ORVANE_OPTION_VALUE_TEXT_SIZE]);
// Upper-case labels to title case in place: "EXTRA JUICY" -> "Extra Juicy", "HD-2D" -> "Hd-2D".
void orvane_option_title_case(char* text);

// The classic option page frame (panel, title, more-above/below images) and one 14-pixel row.
void orvane_option_page(const orvane_asset_pack* pack, orvane_software_frame* frame, const char* title,
                        uint32_t first_row, uint32_t visible_rows, uint32_t row_count);
void orvane_option_row(const orvane_asset_pack* pack, orvane_software_frame* frame, uint32_t slot, int selected,
                       const char* label, const char* value);

// The eleven rows of the graphics page; "" for a row above 10.
const char* orvane_graphics_label(uint32_t row);
const char* orvane_graphics_help(uint32_t row);
// 1 and the row's setting id; 0 for the preset row and rows above 10.
int orvane_graphics_row_field(uint32_t row, orvane_setting_id* out);
// Refreshes the page's eleven value texts from `settings`.
void orvane_graphics_fill(orvane_graphics_page* page, const orvane_settings* settings);
// Once per pause tick after the pause menu tick: applies the pending step through the host and
// refreshes the values. Returns the changed settings, or null when nothing changed.
const orvane_settings* orvane_graphics_pause_update(orvane_graphics_page* page, const orvane_graphics_host* host);
