/*
 * Steps, words and draws the rows of the option pages, and runs the graphics page during a pause.
 * The graphics_rows table ties a page row to a setting; label, help and value lookups go through
 * it, so its order is the order on screen. Input arrives as a pending step on the page,
 * orvane_graphics_pause_update hands it to the host, and orvane_graphics_fill then rewrites the
 * value texts from the host's settings. The settings themselves are only read here; changing them
 * is the host's part.
 */
#include "frontend/option_rows.h"

#include <cstdio>
#include <cstring>

#include "frontend/menu_image.h"
#include "frontend/menu_text.h"
#include "pack/ui_text.h"
#include "frame/software_frame.h"

namespace {

constexpr uint32_t more_above_image = 0x20201;
constexpr uint32_t more_below_image = 0x20202;
constexpr uint32_t row_cursor_image = 0x26061;

// The graphics page's rows: a setting's own label and help unless the row words them itself.
constexpr orvane_graphics_row graphics_rows[ORVANE_GRAPHICS_PAGE_ROW_COUNT] = {
    {nullptr, nullptr, ORVANE_SETTING_FULLSCREEN, 1},
    {nullptr, nullptr, ORVANE_SETTING_WINDOW_SCALE, 1},
    {nullptr, nullptr, ORVANE_SETTING_VSYNC, 1},
    {nullptr, nullptr, ORVANE_SETTING_FILTER, 1},
    {nullptr, nullptr, ORVANE_SETTING_FIT_SCALING, 1},
    {nullptr, nullptr, ORVANE_SETTING_ASPECT_WIDTH, 1},
    {nullptr, nullptr, ORVANE_SETTING_INTERNAL_SCALE, 1},
    {nullptr, nullptr, ORVANE_SETTING_INTERPOLATE, 1},
    {nullptr, nullptr, ORVANE_SETTING_RENDER_FPS, 1},
    {nullptr, "3D draws the track as geometry where supported; takes effect at the next race.",
     ORVANE_SETTING_RACE_RENDERER, 1},
    {"HD-2D Graphics", "Extra Juicy enables all seven GPU effects on 3D courses.", 0, 0},
};

static_assert(orvane_option_rows_step(graphics_rows,
                                      [](const orvane_graphics_row& row) {
                                          // Rows without a setting report ORVANE_SETTING_COUNT, so
                                          // their filler id 0 is not taken for a real setting.
                                          return row.has_setting ? row.setting_id : ORVANE_SETTING_COUNT;
                                      }),
              "a number or named-value row of the graphics page has its stepping in orvane_option_steppings");

// The cycled settings: a listed value's position, anything else position 0, then a modular step.
uint32_t cycle(const uint32_t (&values)[4], uint32_t value, int direction) {
    uint32_t position = 0;
    for (uint32_t i = 1; i < 4; ++i)
        if (values[i] == value) position = i;
    // Adding 4 keeps a backward step from going negative: from position 0, -1 gives index 3, and
    // from position 3, +1 gives index 0. When a value is listed twice, the later position counts.
    return values[(position + static_cast<uint32_t>(direction + 4)) % 4];
}

int64_t clamp(int64_t v, int64_t low, int64_t high) { return v < low ? low : (v > high ? high : v); }

void copy_text(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text);
}

}  // namespace

// Returns the new value without storing it. A setting with no stepping entry is a switch, where
// any non-zero value turns to 0; an amount of 0 selects the four-value cycle; anything else is
// added and limited.
uint32_t orvane_option_step(orvane_setting_id id, uint32_t value, int direction) {
    const orvane_option_stepping* s = orvane_option_stepping_of(id);
    if (s == nullptr) return value == 0 ? 1 : 0;
    if (s->amount == 0) return cycle(s->values, value, direction);
    // Signed 64-bit arithmetic lets a step below zero reach the clamp as a negative number: 5
    // minus 10 is -5 and becomes the low limit instead of a huge unsigned value.
    const int64_t next = static_cast<int64_t>(value) + static_cast<int64_t>(s->amount) * direction;
    // A low limit above the high one switches the clamp off.
    return static_cast<uint32_t>(s->low <= s->high ? clamp(next, s->low, s->high) : next);
}

void orvane_option_value_text(const orvane_settings* settings, orvane_setting_id id,
                              char out[ORVANE_OPTION_VALUE_TEXT_SIZE]) {
    if (!out) return;
    // Ends the string first, so callers get an empty text when there are no settings.
    out[0] = 0;
    if (!settings) return;
    const uint32_t v = orvane_setting_get(settings, id);
    switch (id) {
        case ORVANE_SETTING_FILTER:
            copy_text(out, ORVANE_OPTION_VALUE_TEXT_SIZE, v == 0 ? "NEAREST" : "LINEAR");
            return;
        case ORVANE_SETTING_RENDER_FPS:
            if (v == 0)
                copy_text(out, ORVANE_OPTION_VALUE_TEXT_SIZE, "UNCAPPED");
            else
                std::snprintf(out, ORVANE_OPTION_VALUE_TEXT_SIZE, "%u", v);
            return;
        case ORVANE_SETTING_FIT_SCALING:
            copy_text(out, ORVANE_OPTION_VALUE_TEXT_SIZE, v == 0 ? "INTEGER" : "FIT");
            return;
        case ORVANE_SETTING_ASPECT_WIDTH:
            // The width is measured against a height of 160: 240 / 160 is exactly 3:2, 284 and 373
            // are the nearest whole widths for 16:9 and 21:9, and 320 would read 2.00:1.
            if (v == 0)
                copy_text(out, ORVANE_OPTION_VALUE_TEXT_SIZE, "AUTO");
            else if (v == 240)
                copy_text(out, ORVANE_OPTION_VALUE_TEXT_SIZE, "3:2");
            else if (v == 284)
                copy_text(out, ORVANE_OPTION_VALUE_TEXT_SIZE, "16:9");
            else if (v == 373)
                copy_text(out, ORVANE_OPTION_VALUE_TEXT_SIZE, "21:9");
            else
                std::snprintf(out, ORVANE_OPTION_VALUE_TEXT_SIZE, "%.2f:1", static_cast<double>(v) / 160.0);
            return;
        default:
            // A number as it is; a switch as its state.
            if (orvane_option_many_values(id)) std::snprintf(out, ORVANE_OPTION_VALUE_TEXT_SIZE, "%u", v);
            else copy_text(out, ORVANE_OPTION_VALUE_TEXT_SIZE, v == 0 ? "OFF" : "ON");
            return;
    }
}

// Lowers capitals in place and never raises a letter, so it expects upper-case input: EXTRA JUICY
// becomes Extra Juicy.
void orvane_option_title_case(char* text) {
    if (!text) return;
    bool word_start = true;
    for (char* c = text; *c; ++c) {
        if (*c >= 'A' && *c <= 'Z' && !word_start) *c = static_cast<char>(*c - 'A' + 'a');
        // A digit also starts a word, which keeps the D of 3D a capital.
        word_start = *c == ' ' || *c == '-' || *c == '/' || (*c >= '0' && *c <= '9');
    }
}

void orvane_option_page(const orvane_asset_pack* pack, orvane_software_frame* frame, const char* title,
                        uint32_t first_row, uint32_t visible_rows, uint32_t row_count) {
    if (!pack || !frame || !frame->pixels) return;
    orvane_menu_panel(pack, frame, 0, 0, 240, 160);
    if (title) orvane_menu_text(pack, frame, 16, 8, title);
    if (first_row != 0) orvane_frontend_image_draw(pack, more_above_image, frame, 204, 22, 0, 0, 240, 160);
    // The sum is widened so that it cannot wrap. With 11 rows and 8 visible, the lower arrow
    // disappears once first_row is 3.
    if (static_cast<uint64_t>(first_row) + visible_rows < row_count)
        orvane_frontend_image_draw(pack, more_below_image, frame, 220, 22, 0, 0, 240, 160);
}

void orvane_option_row(const orvane_asset_pack* pack, orvane_software_frame* frame, uint32_t slot, int selected,
                       const char* label, const char* value) {
    if (!pack || !frame || !frame->pixels) return;
    const int32_t y = 14 * static_cast<int32_t>(slot);
    if (selected) orvane_frontend_image_draw(pack, row_cursor_image, frame, 14, y + 34, 0, 0, 240, 160);
    // The label is drawn exactly as passed, while the value below goes through the UI text
    // replacements.
    if (label) text_span(pack, frame, 20, y + 26, label, std::strlen(label));
    if (!value) return;
    const char* shown = orvane_ui_text_resolve(frame->ui_text, value);
    const size_t length = std::strlen(shown);
    // Values are right-aligned to x = 226, measured after replacement: three characters start at
    // 202.
    text_span(pack, frame, 226 - 8 * static_cast<int32_t>(length), y + 26, shown, length);
}

const char* orvane_graphics_label(uint32_t row) {
    if (row >= ORVANE_GRAPHICS_PAGE_ROW_COUNT) return "";
    const orvane_graphics_row& r = graphics_rows[row];
    return r.label ? r.label : orvane_setting_row_of(r.setting_id)->label;
}

const char* orvane_graphics_help(uint32_t row) {
    if (row >= ORVANE_GRAPHICS_PAGE_ROW_COUNT) return "";
    const orvane_graphics_row& r = graphics_rows[row];
    return r.help ? r.help : orvane_setting_row_of(r.setting_id)->help;
}

// Returns 0 for a row past the end or one without a setting, and then leaves *out untouched.
int orvane_graphics_row_field(uint32_t row, orvane_setting_id* out) {
    if (row >= ORVANE_GRAPHICS_PAGE_ROW_COUNT || !graphics_rows[row].has_setting) return 0;
    if (out) *out = graphics_rows[row].setting_id;
    return 1;
}

// Rewrites all value texts from the settings on every call, so nothing needs to track which row
// changed. With a null argument the old texts stay.
void orvane_graphics_fill(orvane_graphics_page* page, const orvane_settings* settings) {
    if (!page || !settings) return;
    for (uint32_t row = 0; row < ORVANE_GRAPHICS_PAGE_ROW_COUNT; ++row) {
        char text[ORVANE_OPTION_VALUE_TEXT_SIZE] = {};
        orvane_setting_id id = 0;
        if (!orvane_graphics_row_field(row, &id)) {
            static constexpr const char* presets[3] = {"OFF", "EXTRA JUICY", "CUSTOM"};
            const int preset = orvane_settings_hd2d_preset(settings);
            // A preset number outside 0 to 2 is shown as CUSTOM, which also keeps the index inside
            // the array.
            copy_text(text, sizeof text, presets[preset >= 0 && preset <= 2 ? preset : 2]);
        } else if (id == ORVANE_SETTING_RACE_RENDERER) {
            copy_text(text, sizeof text, orvane_setting_get(settings, id) ? "3D" : "ORIGINAL");
        } else {
            orvane_option_value_text(settings, id, text);
        }
        copy_text(page->values[row], ORVANE_GRAPHICS_PAGE_VALUE_SIZE, text);
    }
}

const orvane_settings* orvane_graphics_pause_update(orvane_graphics_page* page, const orvane_graphics_host* host) {
    if (!page) return nullptr;
    const int step = page->pending_step;
    // The step is consumed before the open check, so one queued while the page is closed is not
    // applied when it opens later.
    page->pending_step = 0;
    if (!page->open) return nullptr;
    if (!host || !host->settings || !host->step) {
        // Without a usable host the page closes itself, since it could neither show nor change
        // anything.
        page->open = 0;
        return nullptr;
    }
    const orvane_settings* changed = nullptr;
    if (step != 0) {
        const char* notice = nullptr;
        changed = host->step(host->context, page->cursor, step, &notice);
        // Replaced on every step, even by null, so an earlier notice does not outlive the next
        // change.
        page->notice = notice;
    }
    // Settings are fetched after the step, so the texts already show the new value in the same
    // update.
    orvane_graphics_fill(page, host->settings(host->context));
    return changed;
}
