// The race screens of the modern menus: the pause overlay, the results screen and the transition
// cards. Each draws over the race's last frame (or onto a transparent canvas when the host draws
// the race underneath) and is stateless between frames: the animations run from the view's tick.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "canvas/menu_names.h"
#include "canvas/ui_shapes.h"
#include "canvas/ui_text.h"
#include "frontend/character_menu.h"
#include "frontend/frontend_config.h"
#include "frontend/graphics_page.h"
#include "frontend/option_rows.h"
#include "pack/native_image.h"
#include "ui/modern_menu.h"
#include "ui/modern_menu_chrome.h"
#include "ui/modern_menu_core.h"
#include "ui/modern_menu_pages.h"
#include "ui/ui_art.h"

namespace {

// A canvas counts as drawable with either a pixel buffer or a sink, so callers must not assume
// that pixels is set.
bool has_target(const ui_canvas* canvas) {
    return canvas && (canvas->pixels || canvas->sink) && canvas->width > 0 && canvas->height > 0;
}

// An infinite width would pass the greater-than-zero test, so all four values are checked for
// being finite first.
bool usable_rect(float x, float y, float w, float h) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h) && w > 0.0f && h > 0.0f;
}

// The frozen race frame under an opaque screen, or a cleared transparent canvas.
void backdrop(ui_canvas* canvas, int transparent, const ui_image* frozen, float x, float y, float w, float h) {
    // This branch returns before frozen is looked at, which is why the transition screen can pass
    // a null image together with transparent set.
    if (transparent) {
        ui_canvas_reset_mode(canvas, 1);
        ui_canvas_clear(canvas, 0x00000000u);
        return;
    }
    canvas->transparent = 0;
    // The opaque black fill goes down before the image, so the areas that the image rectangle does
    // not cover end up black.
    ui_canvas_clear(canvas, 0xFF000000u);
    ui_draw_image(canvas, frozen, UI_IMAGE_NEAREST, 0xFFFFFFFFu, x, y, w, h, 1.0f, 0.0f);
}

// A rectangle past every canvas edge with a horizontal gradient.
void veil(ui_canvas* canvas, uint32_t left, uint32_t right, float opacity) {
    // The gradient runs from 0 to the canvas width, while the filled shape starts 4 pixels outside
    // and is 8 pixels larger each way, so its borders fall off the canvas.
    const float W = float(canvas->width), H = float(canvas->height);
    ui_paint paint;
    ui_paint_linear(&paint, left, right, 0.0f, 0.0f, W, 0.0f);
    ui_fill_round_rect(canvas, &paint, -4.0f, -4.0f, W + 8.0f, H + 8.0f, 0.0f, 0.0f, 1.0f, opacity);
}

// Kinds above 3 share icon 10, so an unknown kind still gets a valid tab.
uint32_t pause_icon(uint32_t kind) {
    switch (kind) {
        case 0: return 9;
        case 1: return 2;
        case 2: return 3;
        case 3: return 8;
        default: return 10;
    }
}

// ---- Results rows ----

uint32_t roster_art_of(uint32_t driver_id) { return driver_id >= 1 && driver_id <= 255 ? 0x22400u + 8u * driver_id : 0u; }

// Tries sources in turn and stops at the first that draws: the explicit portrait or roster
// picture, the character menu art, the 3D portrait, then a plain icon. An explicit portrait that
// can't be drawn skips the two middle steps and goes straight to the icon.
void row_portrait(mm_context* c, const modern_menu_results_row& row, float cx, float cy, uint32_t text_colour,
                  float opacity) {
    const orvane_asset_pack* pack = c->frame->pack;
    const uint32_t roster = roster_art_of(row.driver_id);
    // Roster art is spaced eight ids per driver and the portrait sits at offset 5: driver 3 gives
    // 0x22418 + 5 = 0x2241D. Drivers outside 1 to 255 have a base of 0, which must stay 0 here, or
    // the offset would turn it into a false id.
    const uint32_t id = row.portrait ? row.portrait : (roster ? roster + 5u : 0u);
    if (pack && id && mm_image_fit(c, id, 0, cx, cy, mm_u(c, 62), mm_u(c, 62), opacity)) return;
    if (!row.portrait) {
        orvane_character_slot_art art{};
        if (pack && orvane_character_menu_driver_art(pack, row.driver_id, &art) &&
            mm_image_fit(c, ui_art_animation_frame(pack, art.animation_base, c->tick), 0, cx, cy, mm_u(c, 62),
                         mm_u(c, 62), opacity))
            return;
        orvane_native_image native{};
        ui_image image;
        if (mm_portrait_3d(c, row.driver_id, &native) && mm_native_view(&native, &image)) {
            const float s = mm_u(c, 54);
            ui_draw_image(c->canvas, &image, 0, 0xFFFFFFFFu, cx - s / 2.0f, cy - s / 2.0f, s, s, opacity, 0.0f);
            return;
        }
    }
    // A row with neither a driver nor a portrait gets no icon, so its place stays empty.
    if (row.driver_id || row.portrait) mm_icon(c, 8, text_colour, cx, cy, mm_u(c, 25), opacity);
}

// The name comes from the row's own text, then the menu's driver name, then a name picture from
// the roster art, and last a numbered fallback, so some name is drawn even for an unknown driver.
void row_name(mm_context* c, const modern_menu_results_row& row, float x, float y, uint32_t text_colour,
              float opacity) {
    // 38 is the middle of the 76-unit plate. With a second line present the name moves up to 27 to
    // leave room for that text at 59.
    const float line = mm_y(c, y + (row.second_line[0] ? 27.0f : 38.0f));
    const char* name = row.name && row.name[0] ? row.name : orvane_menu_driver_name(row.driver_id);
    if (!name || !name[0]) {
        const uint32_t roster = roster_art_of(row.driver_id);
        const ui_image* picture = nullptr;
        if (roster && c->frame->pack) {
            picture = mm_art(c, roster + 6u);
            if (!picture) picture = mm_art(c, roster + 3u);
        }
        if (picture && picture->width > 0 && picture->height > 0) {
            // The picture is scaled to the full width first and then held to the height limit. At
            // one pixel per unit, a 1070 x 200 picture starts at scale 0.5 with height 100, which
            // is over 46, so the scale becomes 0.23 and the width about 246.
            float s = mm_u(c, 535) / float(picture->width);
            if (float(picture->height) * s > mm_u(c, 46)) s = mm_u(c, 46) / float(picture->height);
            const float w = float(picture->width) * s, h = float(picture->height) * s;
            ui_draw_image(c->canvas, picture, 0, 0xFFFFFFFFu, mm_x(c, x + 194), line - h / 2.0f, w, h, opacity, 0.0f);
            return;
        }
    }
    // Declared outside the branch because name may point into it until the draw at the end of the
    // method.
    char fallback[32];
    if (!name || !name[0]) {
        std::snprintf(fallback, sizeof fallback, "Driver %u", row.driver_id);
        name = fallback;
    }
    const ui_text_style_info style = mm_style(UI_FONT_BLACK, text_colour, mm_u(c, 46));
    ui_text_style_info fitted;
    ui_text_fit(&fitted, &style, name, mm_u(c, 535));
    ui_text_draw_centered(c->canvas, &fitted, 0, name, mm_x(c, x + 194), line, opacity);
}

// Rows are 84 units apart and 76 high, which leaves a gap of 8; the eighth starts at 808 and ends
// at 884. Each row begins its entrance 2 ticks after the one above.
void results_row(mm_context* c, const modern_menu_results_row& row, uint32_t i) {
    ui_canvas* canvas = c->canvas;
    const float y = 220.0f + 84.0f * float(i);
    const float e = mm_ease_out(mm_stagger(c, 2.0f * float(i), 12.0f));
    // The same eased value drives position and opacity, so a row slides from 0 to 100 while it
    // fades in. Everything in the row is placed relative to x and moves with it.
    const float x = 100.0f * e;
    const uint32_t text_colour = row.highlight ? 0xFF2E3440u : 0xFFFFFFFFu;
    const ui_paint plate = mm_solid(row.highlight ? 0xF0FFD21Eu : 0xCE142B46u);
    ui_fill_round_rect(canvas, &plate, mm_x(c, x), mm_y(c, y), mm_u(c, 1110), mm_u(c, 76), mm_u(c, 10), 0.0f, 1.0f, e);
    ui_text_style_info fitted;
    // Position 0 means unplaced: the number is left out and the rest of the row keeps its layout.
    if (row.position) {
        char number[16];
        std::snprintf(number, sizeof number, "%u", row.position);
        const ui_text_style_info style = mm_style(UI_FONT_BLACK, text_colour, mm_u(c, 50));
        ui_text_fit(&fitted, &style, number, mm_u(c, 78));
        ui_text_draw_centered(canvas, &fitted, 1, number, mm_x(c, x + 52), mm_y(c, y + 38), e);
    }
    row_portrait(c, row, mm_x(c, x + 142), mm_y(c, y + 38), text_colour, e);
    row_name(c, row, x, y, text_colour, e);
    if (row.second_line[0]) {
        const ui_text_style_info style =
            mm_style(UI_FONT_BLACK, row.highlight ? 0xFF5B6573u : 0xFFB8D8F3u, mm_u(c, 28));
        ui_text_fit(&fitted, &style, row.second_line, mm_u(c, 535));
        ui_text_draw_centered(canvas, &fitted, 0, row.second_line, mm_x(c, x + 196), mm_y(c, y + 59), e);
    }
    if (row.time[0]) {
        const ui_text_style_info style = mm_style(UI_FONT_BLACK, text_colour, mm_u(c, 45));
        ui_text_fit(&fitted, &style, row.time, mm_u(c, 310));
        ui_text_draw_centered(canvas, &fitted, 2, row.time, mm_x(c, x + 1076), mm_y(c, y + 38), e);
    }
}

// ---- Transition cards ----

void transition_text(mm_context* c, const char* text, uint32_t colour, float x, float y, float width, float size,
                     float opacity) {
    // Null and empty texts are skipped here, so callers can pass optional fields such as the
    // detail line unchecked.
    if (!text || !text[0]) return;
    const ui_text_style_info style = mm_style(UI_FONT_BLACK, colour, mm_u(c, size));
    ui_text_style_info fitted;
    ui_text_fit(&fitted, &style, text, mm_u(c, width));
    ui_text_draw_centered(c->canvas, &fitted, 0, text, mm_x(c, x), mm_y(c, y), opacity);
}

// Indexed by the view's kind. The kind check in modern_menu_render_transition is what bounds the
// index, so a new label needs that limit raised as well.
constexpr const char* TRANSITION_LABELS[4] = {"Loading", "Ready to race", "Race complete", "Cup complete"};

}  // namespace

// Looks up the set that holds the course and derives two picture ids from its group and slot. The
// ids are written just when 1 is returned, and either output may be null.
int course_art(const orvane_asset_pack* pack, uint32_t course, uint32_t* preview_id, uint32_t* name_id) {
    if (!pack || course == 0) return 0;
    // The static arrays are working storage handed to build_frontend_config on each call. What
    // leaves this method is plain ids, so no caller keeps a pointer into them.
    static orvane_frontend_driver_slot slots[72];
    static orvane_frontend_course_set sets[64];
    orvane_frontend_config config{};
    if (!build_frontend_config(pack, slots, sets, &config)) return 0;
    for (uint64_t i = 0; i < config.course_set_count; ++i) {
        const orvane_frontend_course_set& s = config.course_sets[i];
        if (!s.present || s.course_id != course) continue;
        // Four slots per group: group 2, slot 3 gives preview 0x2330B and name picture 0x2340B.
        if (preview_id) *preview_id = 0x23300u + 4u * s.group + s.slot;
        if (name_id) *name_id = 0x23400u + 4u * s.group + s.slot;
        return 1;
    }
    return 0;
}

// Turns the graphics page into an ordinary options view, so the options drawing can show it. The
// view may have served another tab before, which is why rows, capture state and the two sub-views
// are reset as well.
void orvane_graphics_modern_options(modern_menu_options_view* view, const orvane_graphics_page* page) {
    if (!view || !page) return;
    view->tab = 6;
    view->title = "Graphics";
    // Clears every row, including those past the graphics page's count, so no value from an
    // earlier tab stays behind.
    for (modern_menu_option_row& row : view->rows) row = modern_menu_option_row{};
    view->row_count = 0;
    view->cursor = page->cursor;
    view->notice = page->notice;
    view->footer_message = nullptr;
    view->key_capture = 0;
    view->mods_view = nullptr;
    view->games_view = nullptr;
    for (uint32_t i = 0; i < ORVANE_GRAPHICS_PAGE_ROW_COUNT; ++i) {
        modern_menu_option_row& row = view->rows[view->row_count++];
        row.label = orvane_graphics_label(i);
        row.help = orvane_graphics_help(i);
        row.adjustable = 1;
        // Nineteen characters plus the terminator fill the 20-byte value. The title casing
        // afterwards works in place on this copy and leaves the page's own text alone.
        std::snprintf(row.value, 20, "%.19s", page->values[i]);
        orvane_option_title_case(row.value);
    }
}

int modern_menu_render_pause(modern_menu* menu, const modern_menu_pause_view* view, ui_canvas* canvas) {
    if (!menu || !view || !has_target(canvas)) return 0;
    // An opaque pause needs the race frame to draw on; a transparent one leaves that to the host.
    if (!view->transparent && !view->frozen.pixels) return 0;
    if (view->item_count < 1 || view->item_count > 5) return 0;
    modern_menu_frame frame{};
    frame.gamepad_glyphs = view->gamepad;
    mm_context c;
    // The item count sits in the low bits of the page key, so menus with different counts have
    // different keys: three items give 0x9A05E003.
    mm_context_init(&c, menu, &frame, nullptr, canvas, view->tick, int32_t(view->item_count | 0x9A05E000u));
    // The clip is lifted before the backdrop, because a clip left from earlier drawing would limit
    // what is painted.
    ui_canvas_unclip(canvas);
    backdrop(canvas, view->transparent, &view->frozen, view->image_x, view->image_y, view->image_width,
             view->image_height);
    veil(canvas, 0xE0021230u, 0x70021230u, mm_ease_out(mm_stagger(&c, 0.0f, 8.0f)));
    // The graphics page takes the place of the header, tabs and footer, but shares the backdrop
    // and veil. The item count must still be 1 to 5 while it is open.
    if (view->graphics_page) {
        mm_options_overlay(&c, view->graphics_page);
        return 1;
    }
    mm_header(&c, "Paused", view->subtitle);
    const uint32_t n = view->item_count;
    // Centres the stack of tabs on 560. Three items take 3 x 112 + 2 x 24 = 384 units, so the
    // first starts at 368 and the next ones at 504 and 640. The step of 136 below is the tab
    // height plus the gap.
    const float top = 560.0f - (112.0f * float(n) + 24.0f * float(n - 1)) / 2.0f;
    for (uint32_t i = 0; i < n; ++i) {
        // This easing can go above 1, which carries a tab briefly past its resting place. The
        // position uses the raw value, while the opacity is clamped to the 0 to 1 range.
        const float b = mm_ease_back(mm_stagger(&c, 2.0f + 2.0f * float(i), 12.0f));
        // Selection is compared and never used as an index, so a value past the last item just
        // leaves every tab unhighlighted.
        mm_tab(&c, view->item_labels[i], nullptr, i == view->selection, pause_icon(view->item_kinds[i]), 0,
               c.visible_left + 110.0f - 260.0f * (1.0f - b), top + 136.0f * float(i), 780, 112,
               std::clamp(b, 0.0f, 1.0f), 0);
    }
    const mm_hint hints[3] = {{1, "Resume"}, {0, "OK"}, {3, "Graphics"}};
    mm_footer(&c, nullptr, hints, 3);
    return 1;
}

// All checks come before the first drawing call, so a refused view returns 0 with the canvas
// untouched.
int modern_menu_render_results(modern_menu* menu, const modern_menu_results_view* view, ui_canvas* canvas) {
    if (!menu || !view || !has_target(canvas)) return 0;
    if (!view->transparent &&
        (!view->frozen.pixels || view->frozen.width <= 0 || view->frozen.height <= 0 ||
         !usable_rect(view->image_x, view->image_y, view->image_width, view->image_height)))
        return 0;
    if (view->row_count > 8 || view->action_count > 5) return 0;
    // With no actions the page is a plain table, and selection is ignored. Otherwise selection
    // must name an existing action and each shown action needs a label.
    if (view->action_count) {
        if (view->selection >= view->action_count) return 0;
        for (uint32_t i = 0; i < view->action_count; ++i)
            if (!view->action_labels[i]) return 0;
    }
    modern_menu_frame frame{};
    frame.pack = view->pack;
    frame.content_3d_pack = view->pack;
    frame.gamepad_glyphs = view->gamepad;
    mm_context c;
    // Actions number at most 5, so multiplying the rows by 8 keeps every pair apart: 2 actions and
    // 8 rows add 66, giving 0x9E500042.
    mm_context_init(&c, menu, &frame, nullptr, canvas, view->tick,
                    int32_t(0x9E500000u + view->action_count + 8u * view->row_count));
    ui_canvas_unclip(canvas);
    backdrop(canvas, view->transparent, &view->frozen, view->image_x, view->image_y, view->image_width,
             view->image_height);
    if (!view->no_veil) {
        // The flat tint is there at full strength from the first frame; just the gradient above it
        // fades in.
        ui_fill_rect(canvas, 0x70021230u, 0.0f, 0.0f, float(canvas->width), float(canvas->height), 1.0f);
        veil(canvas, 0xE0021230u, 0xA0021230u, mm_ease_out(mm_stagger(&c, 0.0f, 8.0f)));
    }
    mm_header(&c, view->title ? view->title : "Results", view->subtitle);
    for (uint32_t i = 0; i < view->row_count; ++i) results_row(&c, view->rows[i], i);
    // Four or five actions start higher to stay clear of the notice at 870: five from 230 end at
    // 790, and three from 300 end at 628.
    const float top = view->action_count < 4 ? 300.0f : 230.0f;
    for (uint32_t i = 0; i < view->action_count; ++i) {
        const float e = mm_ease_out(mm_stagger(&c, 4.0f + 2.0f * float(i), 12.0f));
        // Each tab slides in from 1400 to 1280. Bit i of disabled_actions belongs to action i, so
        // a value of 4 disables the third.
        mm_tab(&c, view->action_labels[i], nullptr, i == view->selection, 0, 0, 1280.0f + 120.0f * (1.0f - e),
               top + 116.0f * float(i), 540, 96, e, (view->disabled_actions >> i) & 1u);
    }
    if (view->notice && view->notice[0]) {
        const ui_text_style_info style = mm_style(UI_FONT_EXTRA_BOLD, 0xFFFFFFFFu, mm_u(&c, 33));
        ui_text_draw_wrapped(canvas, &style, 2, 0, view->notice, mm_x(&c, 1290), mm_y(&c, 870), mm_u(&c, 520),
                             mm_u(&c, 42), 1.0f);
    }
    // A footer message replaces the button hints, and a page without actions shows no hints
    // either.
    const bool message = view->footer_message && view->footer_message[0];
    const mm_hint hints[2] = {{7, "Choose"}, {0, "OK"}};
    const bool hinted = view->action_count > 0 && !message;
    mm_footer(&c, message ? view->footer_message : nullptr, hinted ? hints : nullptr, hinted ? 2u : 0u);
    return 1;
}

int modern_menu_render_transition(modern_menu* menu, const modern_menu_transition_view* view, ui_canvas* canvas) {
    // has_target also covers a null canvas, so it must stand before the stride is read.
    if (!menu || !view || !has_target(canvas) || canvas->stride < canvas->width) return 0;
    // A total of 0 would divide by zero in the progress below, and a kind above 3 would read past
    // TRANSITION_LABELS.
    if (view->total == 0 || view->kind > 3) return 0;
    // Unlike the pause and results screens, a missing frozen frame is accepted here, and the menu
    // background is drawn instead. Size and rectangle matter just when a frame is given.
    const bool frozen = view->frozen.pixels != nullptr;
    if (frozen && (view->frozen.width <= 0 || view->frozen.height <= 0 ||
                   !usable_rect(view->image_x, view->image_y, view->image_width, view->image_height)))
        return 0;
    // Clamping keeps progress at 1 or less when the card is shown longer than planned. The same
    // value is the animation tick, so the card runs on its own clock.
    const uint32_t t = std::min(view->elapsed, view->total);
    // The page beneath keeps its entrance animation.
    const int32_t saved_key = menu->page_key;
    const uint32_t saved_start = menu->page_start_tick, saved_last = menu->last_tick;
    const uint8_t saved_started = menu->clock_started;
    modern_menu_frame frame{};
    frame.pack = view->pack;
    frame.gamepad_glyphs = view->gamepad;
    mm_context c;
    mm_context_init(&c, menu, &frame, nullptr, canvas, t, int32_t(view->kind | 0x7A000000u));
    // The clock fields go back straight after the context is set up, ahead of the early return
    // further down, so no path leaves the card's key and tick in the menu.
    menu->page_key = saved_key;
    menu->page_start_tick = saved_start;
    menu->last_tick = saved_last;
    menu->clock_started = saved_started;
    ui_canvas_unclip(canvas);
    if (view->transparent) backdrop(canvas, 1, nullptr, 0, 0, 0, 0);
    else if (frozen)
        backdrop(canvas, 0, &view->frozen, view->image_x, view->image_y, view->image_width, view->image_height);
    else mm_background(&c, 0);

    const float p = float(t) / float(view->total);
    // Kind 0 stays fully visible to the end. The others leave during the last 45 percent: with
    // total 100 and elapsed 80, the input to the easing is 0.25 / 0.45, about 0.56.
    const float e = view->kind == 0 ? 0.0f : mm_ease_out(std::clamp((p - 0.55f) / 0.45f, 0.0f, 1.0f));
    // Once the card is gone, the backdrop alone is a complete frame, so this reports success.
    if (e >= 1.0f) return 1;
    // a fades the card out while X carries it from 170 to 590; everything on the card is placed
    // from X and moves along.
    const float a = 1.0f - e, X = 170.0f + 420.0f * e;
    const float W = float(canvas->width), H = float(canvas->height);
    ui_paint diagonal;
    ui_paint_linear(&diagonal, 0xE0062450u, 0xC01174C5u, 0.0f, 0.0f, W, H);
    ui_fill_round_rect(canvas, &diagonal, -4.0f, -4.0f, W + 8.0f, H + 8.0f, 0.0f, 0.0f, 1.0f, a);
    // The shadow sits 14 units right of and 20 below the card and has to be drawn first, so the
    // card covers all but its edge.
    const ui_paint shadow = mm_solid(0x60001230u);
    ui_fill_round_rect(canvas, &shadow, mm_x(&c, X + 14), mm_y(&c, 370), mm_u(&c, 1580), mm_u(&c, 380),
                       mm_u(&c, 24), 0.0f, mm_u(&c, 22), a);
    const ui_paint card = mm_solid(0xF4FFFFFFu);
    ui_fill_round_rect(canvas, &card, mm_x(&c, X), mm_y(&c, 350), mm_u(&c, 1580), mm_u(&c, 380), mm_u(&c, 24), 0.0f,
                       1.0f, a);
    // The strip fills the bottom 30 units of the card, 700 to 730. The brighter piece is 340 wide
    // and travels 1240, so at full progress it ends exactly at the card's right edge, 1580.
    ui_fill_rect(canvas, 0xFFE7A300u, mm_x(&c, X), mm_y(&c, 700), mm_u(&c, 1580), mm_u(&c, 30), a);
    ui_fill_rect(canvas, 0xFFFFD21Eu, mm_x(&c, X + 1240.0f * p), mm_y(&c, 700), mm_u(&c, 340), mm_u(&c, 30), a);

    uint32_t preview = 0, name_picture = 0;
    const bool art = course_art(view->pack, view->course, &preview, &name_picture) != 0;
    const bool pictured =
        art && mm_image_fit(&c, preview, 0, mm_x(&c, X + 255), mm_y(&c, 525), mm_u(&c, 410), mm_u(&c, 280), a);
    // The preview spans 50 to 460 from the card's left edge, so text beside it starts at 510. Both
    // layouts end at 1500, 80 short of the right edge.
    const float L = pictured ? 510.0f : 80.0f, Wt = pictured ? 990.0f : 1420.0f;
    transition_text(&c, view->label ? view->label : TRANSITION_LABELS[view->kind], 0xFF0B5FB8u, X + L, 426, Wt, 52,
                    a);
    // The title is the course's text name if there is one, then its name picture, then a fallback
    // text. The picture is drawn inside the condition itself, so a failed draw moves on to the
    // fallback.
    const char* course_name = view->course ? orvane_menu_course_name(view->course) : nullptr;
    if (course_name && course_name[0]) {
        transition_text(&c, course_name, 0xFF2E3440u, X + L, 520, Wt, 76, a);
    } else if (!(art && mm_image_fit(&c, name_picture, 0, mm_x(&c, X + L + Wt / 2.0f), mm_y(&c, 520), mm_u(&c, Wt),
                                     mm_u(&c, 84), a))) {
        char fallback[32];
        if (view->course) std::snprintf(fallback, sizeof fallback, "Course %u", view->course);
        else std::snprintf(fallback, sizeof fallback, "%s", view->kind == 3 ? "Celebration" : "Pallo Kart");
        transition_text(&c, fallback, 0xFF2E3440u, X + L, 520, Wt, 76, a);
    }
    transition_text(&c, view->detail, 0xFF5B6573u, X + L, 620, Wt, 42, a);
    return 1;
}
