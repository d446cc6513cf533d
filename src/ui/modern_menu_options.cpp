// The options overlay: the header, the category tabs, the scrolling list of option rows with their
// value pills and change arrows, the help and notice lines and the footer. The Mods and Games tabs
// hand the panel area to their own overlays.
#include <algorithm>
#include <cmath>

#include "canvas/ui_shapes.h"
#include "canvas/ui_text.h"
#include "ui/modern_menu_chrome.h"
#include "ui/modern_menu_pages.h"

namespace {

// Heights and positions here are in design units. An 84-unit row holds a 76-unit cursor bar with 4
// units above and below it, and a 56-unit value pill centred on the same middle line.
constexpr float row_height = 84.0f;
constexpr uint32_t pill_colour = 0xFFFFFBE0;
constexpr uint32_t arrow_colour = 0xFFE7A300;

ui_text_style_info with_shadow(ui_text_style_info style, mm_context* c, uint32_t shadow) {
    style.shadow_y = mm_u(c, 2);
    style.shadow_color = shadow;
    return style;
}

// Tab numbers start at 1 while the labels are indexed from 0, so the lit tab is i + 1. Widths
// follow the measured text, so each tab starts where the one before it ended plus a 16-unit gap.
void tab_row(mm_context* c, uint32_t current) {
    static const char* const labels[5] = {"Game", "Controls", "Enhancements", "Mods", "Games"};
    float x = 160.0f;
    for (uint32_t i = 0; i < 5; ++i) {
        const bool lit = current == i + 1;
        const ui_text_style_info style = mm_style(UI_FONT_BLACK, lit ? 0xFF3A2A00 : 0xFFFFFFFFu, mm_u(c, 32));
        // The text is measured in canvas pixels; dividing by the scale returns it to design units,
        // which the mm_ helpers scale again when drawing.
        const float w = ui_text_width(&style, labels[i]) / c->scale + 70.0f;
        const ui_paint fill = lit ? mm_vertical(0xFFFFF38C, 0xFFFFC21A, mm_y(c, 170), mm_y(c, 230)) : mm_solid(0x50002A5A);
        ui_fill_round_rect(c->canvas, &fill, mm_x(c, x), mm_y(c, 170), mm_u(c, w), mm_u(c, 60), mm_u(c, 30), 0.25f,
                           1.2f, 1.0f);
        ui_text_draw_centered(c->canvas, &style, 1, labels[i], mm_x(c, x + w / 2.0f), mm_y(c, 200), 1.0f);
        x += w + 16.0f;
    }
}

// The sine swings the offset between -2.5 and 2.5 units, about once a second. It is subtracted on
// the left and added on the right, so the two arrows move apart and together in mirror image.
void change_arrows(mm_context* c, float left, float right, float mid) {
    const float w = 2.5f * std::sin(6.0f * c->seconds);
    const ui_paint paint = mm_solid(arrow_colour);
    const float lb = left + 28.0f - w + 7.2f, lt = left + 28.0f - w - 12.0f;
    const float l[6] = {mm_x(c, lt), mm_y(c, mid), mm_x(c, lb), mm_y(c, mid - 12), mm_x(c, lb), mm_y(c, mid + 12)};
    ui_fill_convex(c->canvas, l, 3, &paint, 1.2f, 1.0f);
    const float rb = right - 28.0f + w - 7.2f, rt = right - 28.0f + w + 12.0f;
    const float r[6] = {mm_x(c, rt), mm_y(c, mid), mm_x(c, rb), mm_y(c, mid - 12), mm_x(c, rb), mm_y(c, mid + 12)};
    ui_fill_convex(c->canvas, r, 3, &paint, 1.2f, 1.0f);
}

// The label is drawn before the value is looked at, so a row with an empty value still shows its
// name, just without a pill. The caller must pass an index inside the row array.
void option_row(mm_context* c, const modern_menu_options_view& v, uint32_t i, float y) {
    ui_canvas* canvas = c->canvas;
    const modern_menu_option_row& row = v.rows[i];
    const bool selected = i == v.cursor;
    const bool capturing = selected && v.key_capture;
    const float mid = y + row_height / 2.0f;
    if (row.label) {
        ui_text_style_info style = mm_style(UI_FONT_BLACK, selected ? 0xFF3A2A00 : 0xFFFFFFFFu, mm_u(c, 38));
        if (!selected) style = with_shadow(style, c, 0x60002A5A);
        ui_text_draw_centered(canvas, &style, 0, row.label, mm_x(c, 204), mm_y(c, mid), 1.0f);
    }
    // The value may fill all 32 bytes without a terminator.
    char value[sizeof row.value + 1];
    std::copy(row.value, row.value + sizeof row.value, value);
    value[sizeof row.value] = '\0';
    const char* text = capturing ? "Press a key..." : value;
    if (!text[0]) return;
    const ui_text_style_info style = mm_style(UI_FONT_BLACK, selected ? 0xFF3A2A00 : 0xFF2E3440, mm_u(c, 32));
    ui_text_style_info fitted;
    // Shrink the text to 380 units first, then measure it: the pill width below has to come from
    // the fitted style, or pill and text would disagree.
    ui_text_fit(&fitted, &style, text, mm_u(c, 380));
    // The room is reserved on both sides and also decides whether arrows are drawn. A text 100
    // units wide gives 52 + 100 + 80 = 232 with arrows, and the 200 minimum without. The right
    // edge stays at 1730, so pills grow to the left.
    const float room = selected && row.adjustable && !v.key_capture ? 40.0f : 0.0f;
    const float width = std::max(200.0f, 52.0f + ui_text_width(&fitted, text) / c->scale + 2.0f * room);
    const float left = 1730.0f - width;
    uint32_t colour = 0xD8FFFFFF;
    float opacity = 1.0f;
    if (capturing) {
        colour = 0xFFFF8A3D;
        // Pulses between 0.30 and 1.0 while waiting for a key; pill and text share the value.
        opacity = 0.65f + 0.35f * std::sin(8.0f * c->seconds);
    } else if (selected) {
        colour = pill_colour;
    }
    const ui_paint pill = mm_solid(colour);
    ui_fill_round_rect(canvas, &pill, mm_x(c, left), mm_y(c, mid - 28), mm_u(c, width), mm_u(c, 56), mm_u(c, 28), 0.0f,
                       1.2f, opacity);
    ui_text_draw_centered(canvas, &fitted, 1, text, mm_x(c, left + width / 2.0f), mm_y(c, mid), opacity);
    if (room > 0.0f) change_arrows(c, left, 1730.0f, mid);
}

}  // namespace

void mm_options_overlay(mm_context* c, const modern_menu_options_view* view) {
    if (!c || !c->canvas || !view || view->tab == 0) return;
    const modern_menu_options_view& v = *view;
    ui_canvas* canvas = c->canvas;
    mm_header(c, v.title ? v.title : "Options", nullptr);
    const bool single = v.tab == 6;
    if (v.tab >= 1 && v.tab <= 5) {
        tab_row(c, v.tab);
        // These two tabs return before the panel, list, help and footer below are drawn.
        if (v.tab == 4) {
            mm_mods_overlay(c, v.mods_view);
            return;
        }
        if (v.tab == 5) {
            mm_games_overlay(c, v.games_view);
            return;
        }
    }
    const float top = single ? 190.0f : 252.0f, height = single ? 740.0f : 680.0f;
    // The panel's bottom edge: 190 + 740 = 930, or 252 + 680 = 932. Help and notice are placed
    // from it, so it must change together with top and height.
    const float reference = single ? 930.0f : 932.0f;
    mm_panel(c, 140, top, 1640, height, 30, 1.0f);
    const ui_paint inside = mm_vertical(0xE0083A78, 0xE8042650, mm_y(c, top + 6), mm_y(c, reference));
    ui_fill_round_rect(canvas, &inside, mm_x(c, 146), mm_y(c, top + 6), mm_u(c, 1628), mm_u(c, height - 12),
                       mm_u(c, 26), 0.0f, 1.2f, 1.0f);

    const float list_top = top + 24.0f;
    // 120 units stay free for padding and the help text. Truncation keeps whole rows only: 560 /
    // 84 gives 6, and 620 / 84 gives 7 without the tab row.
    const uint32_t visible = uint32_t((height - 120.0f) / row_height);
    const float list_bottom = list_top + row_height * float(visible);
    const uint32_t count = std::min(v.row_count, MODERN_MENU_OPTION_ROWS);
    float target = 0.0f;
    if (count > visible) {
        // Keeps one row in view below the cursor where there is one. With 6 of 10 rows visible,
        // cursor 3 gives -1, clamped to 0; cursor 5 gives 1; cursor 9 gives 5, clamped to 4. The
        // sum is signed because it goes negative near the top.
        const int64_t wanted = int64_t(v.cursor) + 2 - int64_t(visible);
        target = float(std::clamp<int64_t>(wanted, 0, int64_t(count - visible)));
    }
    const float scroll = mm_follow(c, 6, int32_t(v.tab) + 100, target, 0.35f);

    const int32_t saved[4] = {canvas->clip_x0, canvas->clip_y0, canvas->clip_x1, canvas->clip_y1};
    // Intersect with the clip already set instead of replacing it, so the list can't paint outside
    // the caller's area. The saved clip must be restored before the help and notice, which lie
    // below the list.
    ui_canvas_clip(canvas, saved[0], std::max(saved[1], int32_t(mm_y(c, list_top))), saved[2],
                   std::min(saved[3], int32_t(mm_y(c, list_bottom))));
    // The bar uses the followed cursor while row colours switch on the real one. It is drawn
    // before the rows so that their text lies on top.
    const float cursor = mm_follow(c, 7, int32_t(v.tab) + 100, float(v.cursor), 0.45f);
    const float bar_y = (cursor - scroll) * row_height + list_top;
    const ui_paint bar = mm_vertical(0xFFFFF38C, 0xFFFFC61A, mm_y(c, bar_y), mm_y(c, bar_y + 76));
    ui_fill_round_rect(canvas, &bar, mm_x(c, 164), mm_y(c, bar_y + 4), mm_u(c, 1592), mm_u(c, 76), mm_u(c, 18), 0.0f,
                       1.2f, 1.0f);
    for (uint32_t i = 0; i < count; ++i) {
        const float y = (float(i) - scroll) * row_height + list_top;
        // Skips rows well outside the window; partly visible ones are drawn and cut by the clip.
        if (y > list_bottom || y + row_height < list_top - row_height) continue;
        option_row(c, v, i, y);
    }
    ui_canvas_clip(canvas, saved[0], saved[1], saved[2], saved[3]);

    if (count > visible) {
        const float track = row_height * float(visible);
        const float thumb = track * float(visible) / float(count);
        const ui_paint back = mm_solid(0x30FFFFFF), front = mm_solid(0xC0FFFFFF);
        ui_fill_round_rect(canvas, &back, mm_x(c, 1758), mm_y(c, list_top), mm_u(c, 8), mm_u(c, track), mm_u(c, 4),
                           0.0f, 1.2f, 1.0f);
        // Thumb travel is the track less the thumb. For 6 of 10 rows that is 504 - 302.4 = 201.6,
        // reached at scroll 4. The divisor can't be zero because count exceeds visible here.
        const float at = list_top + scroll * (track - thumb) / float(count - visible);
        ui_fill_round_rect(canvas, &front, mm_x(c, 1758), mm_y(c, at), mm_u(c, 8), mm_u(c, thumb), mm_u(c, 4), 0.0f,
                           1.2f, 1.0f);
    }
    // The cursor is not clamped above, so this test keeps the array read in range.
    if (v.cursor < count && v.rows[v.cursor].help) {
        const ui_text_style_info style =
            with_shadow(mm_style(UI_FONT_EXTRA_BOLD, 0xFFFFFFFFu, mm_u(c, 30)), c, 0x80001A40);
        ui_text_draw_wrapped(canvas, &style, 2, 0, v.rows[v.cursor].help, mm_x(c, 204), mm_y(c, reference - 70),
                             mm_u(c, 1512), mm_u(c, 36), 1.0f);
    }
    if (v.notice && v.notice[0]) {
        const ui_text_style_info style = with_shadow(mm_style(UI_FONT_BLACK, 0xFFFFD21E, mm_u(c, 30)), c, 0x80001A40);
        ui_text_draw_centered(canvas, &style, 2, v.notice, mm_x(c, 1730), mm_y(c, reference + 36), 1.0f);
    }
    // Key capture comes first because it overrides the tab's own hints and the footer message.
    if (v.key_capture) {
        const mm_hint hints[1] = {{1, "Cancel"}};
        mm_footer(c, "Press the new key or button", hints, 1);
    } else if (single) {
        const mm_hint hints[2] = {{1, "Back"}, {7, "Change"}};
        mm_footer(c, v.footer_message, hints, 2);
    } else if (v.tab == 2) {
        const mm_hint hints[3] = {{1, "Back"}, {6, "Category"}, {0, "Rebind"}};
        mm_footer(c, v.footer_message, hints, 3);
    } else {
        const mm_hint hints[4] = {{1, "Back"}, {6, "Category"}, {7, "Change"}, {0, "Select"}};
        mm_footer(c, v.footer_message, hints, 4);
    }
}
