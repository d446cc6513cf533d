// The records page: the open courses of the current cup set on the left, the highlighted course's
// best times or its three ghost slots on the right, and the yes/no confirmations over both. Only
// draws: the cursors come from the flow copy and the records from the frame (the shell loads,
// erases, exports and receives them).
#include <algorithm>
#include <cstdio>

#include "canvas/menu_names.h"
#include "canvas/ui_shapes.h"
#include "canvas/ui_text.h"
#include "frontend/frontend_flow.h"
#include "hosts/time_trial_records.h"
#include "pack/content_registry.h"
#include "pack/ui_text.h"
#include "ui/modern_menu_chrome.h"
#include "ui/modern_menu_pages.h"

namespace {

// A driver slot past 7: the row names nobody.
constexpr uint32_t no_driver = 16;

// One best-time row as the page reads it.
struct best_row {
    uint32_t driver_slot;  // 0 to 7 name a driver
    uint32_t hundredths;
    uint32_t character_id;  // 0 when not recorded
};

// A valid board supplies every row; the two sources are not mixed within a page. Rows 0 to 4 are
// the ranked times and row 5 is the lap. Personal bests hold ticks and are converted to hundredths
// here.
best_row best_at(const orvane_time_trial_records& records, uint32_t v) {
    if (records.board_valid) {
        const orvane_time_trial_result_row& row = records.board[v];
        return {row.character, row.centiseconds, row.extra};
    }
    // An empty personal-best row names no driver.
    const orvane_personal_best_row& row = records.personal_bests.rows[v];
    // Zero ticks marks an empty row. The slot value 16 is beyond 7, so driver_name returns null
    // for it, and the time shows as 0'00"00.
    if (row.ticks == 0) return {no_driver, 0, 0};
    return {row.driver, orvane_time_trial_centiseconds(row.ticks), row.roster_driver};
}

// The row's driver name: its character's, else the page-0 driver of that slot's class.
const char* driver_name(mm_context* c, const best_row& row) {
    if (row.character_id != 0) return orvane_menu_driver_name(row.character_id);
    // The class lookup below needs the pack, so without one a row that has no character id stays
    // nameless.
    if (row.driver_slot > 7 || !c->frame || !c->frame->pack) return nullptr;
    // The first filled cell whose character has the wanted class wins. A character the registry
    // can't supply is passed over, and null comes back if none of the nine cells matches.
    for (uint32_t cell = 0; cell < 9; ++cell) {
        const orvane_frontend_driver_slot* slot = orvane_frontend_flow_driver_at(c->flow, 0, cell);
        if (!slot || slot->character_id == 0) continue;
        orvane_content_character character{};
        if (orvane_content_registry_character(c->frame->pack, slot->character_id, &character) != 0) continue;
        if (character.character_class == row.driver_slot) return orvane_menu_driver_name(slot->character_id);
    }
    return nullptr;
}

// Draws a single message until the records belong to the highlighted course, so another course's
// times are not shown. An empty course list gets its own text, as nothing would ever load for it.
void best_times(mm_context* c, const orvane_time_trial_records* records, bool loaded, size_t listed, float e) {
    ui_canvas* canvas = c->canvas;
    if (!loaded) {
        const ui_text_style_info style = mm_style(UI_FONT_EXTRA_BOLD, 0xff17324d, mm_u(c, 32));
        ui_text_draw_centered(canvas, &style, 1, listed == 0 ? "No courses to show." : "Loading records...",
                              mm_x(c, 1430), mm_y(c, 500), e);
        return;
    }
    const ui_text_style_info text = mm_style(UI_FONT_BLACK, 0xff102a44, mm_u(c, 36));
    const ui_text_style_info time = mm_style(UI_FONT_BLACK, 0xff102a44, mm_u(c, 40));
    for (uint32_t v = 0; v < 6; ++v) {
        const bool lap = v == 5;
        // The lap row gets 30 extra units to set it apart: it sits at 340 + 460 + 30 = 830,
        // against 708 for the fifth time.
        const float y = 340.0f + 92.0f * float(v) + (lap ? 30.0f : 0.0f);
        const ui_paint back = mm_solid(lap ? 0x50ffd21e : (v % 2 ? 0x30ffffff : 0x18ffffff));
        ui_fill_round_rect(canvas, &back, mm_x(c, 1080), mm_y(c, y - 38), mm_u(c, 700), mm_u(c, 76), mm_u(c, 14), 0.0f,
                           1.2f, e);
        char label[8];
        std::snprintf(label, sizeof label, lap ? "Lap" : "%u.", v + 1);
        ui_text_draw_centered(canvas, &text, 0, label, mm_x(c, 1120), mm_y(c, y), e);
        const best_row row = best_at(*records, v);
        if (const char* name = driver_name(c, row)) ui_text_draw_centered(canvas, &text, 0, name, mm_x(c, 1220), mm_y(c, y), e);
        const uint32_t t = row.hundredths;
        char shown[24];
        // Splits hundredths into minutes, seconds and hundredths: 7384 gives 1 minute, 73 mod 60 =
        // 13 seconds and 84, shown as 1'13"84.
        std::snprintf(shown, sizeof shown, "%u'%02u\"%02u", t / 6000u, (t / 100u) % 60u, t % 100u);
        ui_text_draw_centered(canvas, &time, 2, shown, mm_x(c, 1740), mm_y(c, y), e);
    }
}

void ghost_slots(mm_context* c, const orvane_time_trial_records* records, float e) {
    ui_canvas* canvas = c->canvas;
    // Option 0 is the player's own ghost; 1 and 2 are the received ones, stored one index lower in
    // the records.
    const uint32_t cursor = c->flow->records_option;
    struct slot {
        const char* label;
        uint32_t icon;
        float y;
    };
    const slot slots[3] = {{"Your ghost", 6, 330}, {"Received 1", 7, 460}, {"Received 2", 7, 590}};
    for (uint32_t k = 0; k < 3; ++k) {
        const bool current = cursor == k;
        mm_tab(c, slots[k].label, nullptr, current, slots[k].icon, 0, 1080, slots[k].y, 700, 104, e, 0);
        // Starting from a nonzero status makes a slot read as empty when there are no records.
        uint32_t status = 1, ticks = 0;
        if (records && k == 0) status = records->ghost_status, ticks = records->ghost_time;
        if (records && k > 0) status = records->received[k - 1].status, ticks = records->received[k - 1].time;
        char text[16] = "Empty";
        // A time replaces "Empty" just when the status is 0 and the time is nonzero; any other
        // status looks the same as an empty slot.
        if (records && status == 0 && ticks != 0) mm_format_ticks(ticks, text);
        const ui_text_style_info style = mm_style(UI_FONT_BLACK, current ? 0xff3a2a00 : 0xff5b6573, mm_u(c, 34));
        ui_text_draw_centered(canvas, &style, 2, text, mm_x(c, 1730), mm_y(c, slots[k].y + 52), e);
    }
    const ui_text_style_info help = mm_style(UI_FONT_EXTRA_BOLD, 0xff17324d, mm_u(c, 28));
    ui_text_draw_wrapped(canvas, &help, 3, 1,
                         cursor == 0 ? "Export a copy of your ghost to the save folder to share it."
                                     : "Put a friend's ghost file in the save folder, then receive it here.",
                         mm_x(c, 1430), mm_y(c, 760), mm_u(c, 700), mm_u(c, 38), e);
}

}  // namespace

// Dims everything already drawn and puts a yes/no box on top, so it must come after the rest of
// the page. Title and subtitle are both optional.
void confirm_dialog(mm_context* c, const char* title, const char* subtitle) {
    if (!c || !c->canvas) return;
    ui_canvas* canvas = c->canvas;
    // The tint takes raw canvas pixels, not design units, so it covers the whole output whatever
    // its shape.
    ui_tint_rect(canvas, 0, 0, canvas->width, canvas->height, 0xff001830, 0.5f);
    mm_panel(c, 530, 300, 860, 380, 30, 1.0f);
    const ui_paint inside = mm_vertical(0xf6ffffff, 0xf6e2f1fa, mm_y(c, 300), mm_y(c, 680));
    ui_fill_round_rect(canvas, &inside, mm_x(c, 530), mm_y(c, 300), mm_u(c, 860), mm_u(c, 380), mm_u(c, 30), 0.0f,
                       1.2f, 1.0f);
    if (title) {
        const ui_text_style_info style = mm_style(UI_FONT_BLACK_ITALIC, 0xff0b5fb8, mm_u(c, 48));
        ui_text_style_info fitted;
        ui_text_fit(&fitted, &style, title, mm_u(c, 780));
        ui_text_draw_centered(canvas, &fitted, 1, title, mm_x(c, 960), mm_y(c, 380), 1.0f);
    }
    if (subtitle) {
        const ui_text_style_info style = mm_style(UI_FONT_EXTRA_BOLD, 0xff5b6573, mm_u(c, 30));
        ui_text_draw_centered(canvas, &style, 1, subtitle, mm_x(c, 960), mm_y(c, 450), 1.0f);
    }
    // Any value other than 1, or a missing flow, highlights "No", so exactly one of the two tabs
    // is marked.
    const bool yes = c->flow && c->flow->dialog_yes == 1;
    mm_tab(c, "No", nullptr, !yes, 0, 0, 620, 520, 320, 100, 1.0f, 0);
    mm_tab(c, "Yes", nullptr, yes, 0, 0, 980, 520, 320, 100, 1.0f, 0);
}

int mm_page_records(mm_context* c) {
    mm_background(c, 0);
    // Without a flow there are no cursors to read; the bare background still counts as a drawn
    // page.
    if (!c->flow) return 1;
    const orvane_frontend_flow& f = *c->flow;
    ui_canvas* canvas = c->canvas;
    // View 2 shows the best times and 3 its erase question; 4 shows the ghost slots, with 5 and 6
    // as the erase and receive questions over them.
    const uint32_t view = f.course_view;
    const bool ghosts = view >= 4 && view <= 6;
    mm_header(c, "Records", view >= 4 ? "Ghosts" : nullptr);

    uint8_t list[20];
    const size_t n = orvane_frontend_flow_records_list(c->flow, list);
    // List entries pack cup and course into one number: cup 2, course 1 is 9, which the drawing
    // loop splits again with / 4 and % 4.
    const uint32_t key = 4u * f.cup + f.course;
    // Starting at n means "not in the list": no j can equal it, so no row is then drawn as
    // current.
    size_t i = n;
    for (size_t j = 0; j < n; ++j)
        if (list[j] == key) {
            i = j;
            break;
        }
    // The first six entries need no scrolling. Past that the target keeps the current one in the
    // sixth place: entry 7 asks for a scroll of 2 and lands at 200 + 5 x 104 = 720.
    const float scroll = mm_follow(c, 4, 9, i >= 5 ? float(i - 5) : 0.0f, 0.3f);
    // The list gets a narrower clip so that scrolled rows stay out of the header and footer. The
    // old clip is kept to intersect with, and must be restored before the panel and footer are
    // drawn.
    const int32_t saved[4] = {canvas->clip_x0, canvas->clip_y0, canvas->clip_x1, canvas->clip_y1};
    ui_canvas_clip(canvas, saved[0], std::max(saved[1], int32_t(mm_y(c, 196))), saved[2],
                   std::min(saved[3], int32_t(mm_y(c, 924))));
    for (size_t j = 0; j < n; ++j) {
        const float y = 200.0f + 104.0f * (float(j) - scroll);
        // Rows this far out cannot be seen: one above 100 ends before 188, over the clip's top at
        // 196, and one past 1000 is below its bottom at 924.
        if (y < 100.0f || y > 1000.0f) continue;
        const float a = mm_ease_out(mm_stagger(c, float(j), 12));
        const bool current = j == i;
        if (current) {
            // The tab is given an empty label because the course name is drawn below in the same
            // way for current and other rows.
            mm_tab(c, "", nullptr, 1, 0, 0, 130, y, 820, 88, a, 0);
        } else {
            const ui_paint bar = mm_vertical(0xb0ffffff, 0x90d0e8f8, mm_y(c, y), mm_y(c, y + 88));
            ui_fill_chevron_bar(canvas, &bar, mm_x(c, 130), mm_y(c, y), mm_u(c, 820), mm_u(c, 88), mm_u(c, 20), 1.2f, a);
        }
        const ui_text_style_info style = mm_style(UI_FONT_BLACK, current ? 0xff3a2a00 : 0xff2e3440, mm_u(c, 36));
        course_label(c, list[j] / 4u, list[j] % 4u, &style, 0, mm_x(c, 180), mm_y(c, y + 44), mm_u(c, 720), a);
    }
    ui_canvas_clip(canvas, saved[0], saved[1], saved[2], saved[3]);

    const float e = mm_ease_out(mm_stagger(c, 4, 14));
    // The panel slides from 1240 to 1040, while its contents stay at fixed positions and just fade
    // in with e.
    mm_panel(c, 1040.0f + 200.0f * (1.0f - e), 200, 780, 740, 30, e);
    ui_text_style_info title = mm_style(UI_FONT_BLACK_ITALIC, 0xFFFFFFFFu, mm_u(c, 44));
    title.shadow_y = mm_u(c, 3);
    title.shadow_blur = mm_u(c, 5);
    title.shadow_color = 0x70002a5a;
    ui_text_draw_centered(canvas, &title, 1, ghosts ? "Ghost slots" : "Best times", mm_x(c, 1430), mm_y(c, 260), e);
    const orvane_time_trial_records* records = c->frame ? c->frame->course_records : nullptr;
    // The shell fills the records of the highlighted course; others are still loading.
    const bool loaded = records && records->course != 0 && records->course == f.race_course_id;
    if (ghosts) ghost_slots(c, records, e);
    else best_times(c, records, loaded, n, e);
    // Not tied to loaded, so a notice stays visible while the records of a newly highlighted
    // course are still on their way.
    if (records && records->notice && records->notice[0]) {
        ui_text_style_info style = mm_style(UI_FONT_BLACK, 0xffffd21e, mm_u(c, 30));
        style.shadow_y = mm_u(c, 3);
        style.shadow_color = 0x80001a40;
        ui_text_draw_centered(canvas, &style, 1, orvane_ui_text_resolve(nullptr, records->notice), mm_x(c, 1430),
                              mm_y(c, 966), 1.0f);
    }
    // Any view other than 2 and 4 gets the cancel and confirm hints, which fit the three question
    // views.
    if (view == 2) {
        const mm_hint hints[4] = {{1, "Back"}, {3, "Erase"}, {6, "Course set"}, {0, "Ghosts"}};
        mm_footer(c, nullptr, hints, 4);
    } else if (view == 4) {
        const mm_hint hints[3] = {{1, "Back"}, {3, "Erase"}, {0, f.records_option == 0 ? "Export" : "Receive"}};
        mm_footer(c, nullptr, hints, 3);
    } else {
        const mm_hint hints[2] = {{1, "Cancel"}, {0, "Confirm"}};
        mm_footer(c, nullptr, hints, 2);
    }
    // The dialogs come last, so their tint also darkens the footer and the notice. The list and
    // panel under them were drawn as usual.
    if (view == 3) confirm_dialog(c, "Erase this course's records?", "Times and the ghost are removed.");
    if (view == 5)
        confirm_dialog(c, f.records_option == 0 ? "Erase your ghost?" : "Erase this received ghost?",
                       "Your times are kept.");
    if (view == 6) confirm_dialog(c, "Receive a ghost file?", "Loads the ghost file from the save folder.");
    return 1;
}
