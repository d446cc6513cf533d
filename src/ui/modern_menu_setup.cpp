// The first-run setup screens in the modern look: asking for the cartridge dump, the conversion
// in progress, offering to convert again, and the first preferences. Stateless: every frame is
// drawn from the view and its tick; the screen number is part of the page key, so each screen's
// entrance animation starts afresh.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "canvas/ui_shapes.h"
#include "canvas/ui_text.h"
#include "ui/modern_menu.h"
#include "ui/modern_menu_chrome.h"
#include "ui/modern_menu_core.h"
#include "ui/modern_menu_pages.h"
#include "ui/modern_menu_setup.h"

namespace {

constexpr float two_pi = 6.28318531f;
constexpr int status_max_lines = 6;  // a 512-byte message wraps to fewer at 1436 units a line

// Measures up from the whole number below x, so a negative x cycles in the same direction as a
// positive one: 2.25 gives 0.25 and -0.25 gives 0.75.
float fraction(float x) { return x - std::floor(x); }

// Adds a drop shadow to the shared text style. Size, below and blur are canvas pixels here, so
// callers convert design units with mm_u before passing them; a blur of 0 leaves the shadow's edge
// unblurred.
ui_text_style_info shadowed(uint32_t face, uint32_t colour, float size, uint32_t shadow, float below, float blur) {
    ui_text_style_info style = mm_style(face, colour, size);
    style.shadow_color = shadow;
    style.shadow_y = below;
    style.shadow_blur = blur;
    return style;
}

// A horizontal dash of the marching border, in design units.
void dash(mm_context* c, float x, float y, float w, float h, float opacity) {
    // A dash cut off at a corner can have no extent left. Writing the tests as negated comparisons
    // also rejects NaN.
    if (!(w > 0.0f) || !(h > 0.0f)) return;
    ui_fill_rect(c->canvas, 0xD0FFFFFF, mm_x(c, x), mm_y(c, y), mm_u(c, w), mm_u(c, h), opacity);
}

// Dashes run clockwise around the box from x0..x1, y t..b.
void marching_border(mm_context* c, float t, float opacity) {
    // The repeat of 54 is a dash of 34 and a gap of 20. The box is 948 wide, and 418 high from the
    // next line.
    constexpr float left = 486.0f, right = 1434.0f, length = 34.0f, thick = 5.0f, every = 54.0f;
    const float b = t + 418.0f;
    // The phase moves 30 units a second and returns to 0 after 54, one whole repeat, so the wrap
    // every 1.8 seconds does not show as a jump.
    const float p = std::fmod(c->seconds * 30.0f, every);
    for (int edge = 0; edge < 4; ++edge) {
        const float span = edge % 2 == 0 ? right - left : b - t;
        // Starts one dash length before the phase so that a dash still emerging from the corner is
        // drawn in part. With p = 10 the first dash covers -24 to 10 and is cut to 0 to 10; the
        // next covers 30 to 64.
        for (float s = p - length; s < span; s += every) {
            const float from = std::max(s, 0.0f), to = std::min(s + length, span);
            if (!(to > from)) continue;
            // from and to are distances along the edge in the direction of travel. The bottom and
            // left edges subtract them from the far corner, which makes their dashes run leftwards
            // and upwards.
            switch (edge) {
                case 0: dash(c, left + from, t, to - from, thick, opacity); break;
                case 1: dash(c, right - thick, t + from, thick, to - from, opacity); break;
                case 2: dash(c, right - to, b - thick, to - from, thick, opacity); break;
                default: dash(c, left, b - to, thick, to - from, opacity); break;
            }
        }
    }
}

void footer(mm_context* c, const mm_hint* hints, uint32_t count) { mm_footer(c, nullptr, hints, count); }

// Draws the request for the game file. The logo, the panel and the note below take separate
// stagger values, so they arrive one after another; the panel and its border also slide, while the
// cartridge and the panel's text just fade in with them.
void drop_screen(mm_context* c, const modern_menu_setup_view* view) {
    ui_canvas* canvas = c->canvas;
    const float b = mm_ease_back(mm_stagger(c, 0, 22));
    // The logo grows from 0.8 to 1 times its resting size of 0.62 as b goes from 0 to 1. Opacity
    // runs faster, reaching 1 at b = 2/3, and the clamp keeps it in range if the easing leaves 0
    // to 1.
    mm_title_logo(c, mm_x(c, 960), mm_y(c, 190), (0.2f * b + 0.8f) * 0.62f, std::clamp(1.5f * b, 0.0f, 1.0f));
    const float e = mm_ease_out(mm_stagger(c, 6, 18));
    // The distance still to travel: 80 units at the start, 0 once e is 1. The panel and the border
    // must use the same value or they would drift apart during the entrance.
    const float slide = 80.0f * (1.0f - e);
    mm_panel(c, 460, 330 + slide, 1000, 470, 40, e);
    // The border sits 26 units inside the panel on each side: 486 to 1434 within 460 to 1460, and
    // 356 to 774 within 330 to 800. Moving or resizing the panel means changing the constants in
    // marching_border too.
    marching_border(c, 356 + slide, e);
    // Bobs 10 units either side of its resting height, about once every 2.6 seconds.
    cartridge(canvas, c->scale, mm_x(c, 960), mm_y(c, 500 + 10.0f * std::sin(2.4f * c->seconds)), 0.9f, e);
    const ui_text_style_info title = shadowed(UI_FONT_BLACK_ITALIC, 0xFFFFFFFFu, mm_u(c, 54), 0x80002A5A, mm_u(c, 4),
                                              mm_u(c, 6));
    ui_text_draw_centered(canvas, &title, 1, "Drop your game here", mm_x(c, 960), mm_y(c, 660), e);
    const ui_text_style_info prompt = shadowed(UI_FONT_EXTRA_BOLD, 0xFFFFFFFFu, mm_u(c, 30), 0x70002A5A, mm_u(c, 2), 0);
    ui_text_draw_centered(canvas, &prompt, 1,
                          view->gamepad ? "Your own Quorrel (USA) .vhx file \xE2\x80\x94 or press (A) to browse."
                                        : "Your own Quorrel (USA) .vhx file \xE2\x80\x94 or press Enter to browse.",
                          mm_x(c, 960), mm_y(c, 726), e);
    const ui_text_style_info note = shadowed(UI_FONT_EXTRA_BOLD, 0xD8FFFFFF, mm_u(c, 26), 0x60002A5A, mm_u(c, 2), 0);
    ui_text_draw_centered(canvas, &note, 1,
                          "It is converted once on this computer. The ROM itself is never changed or shared.",
                          mm_x(c, 960), mm_y(c, 860), mm_stagger(c, 14, 14));
    status_line(c, view, 930);
    const mm_hint hints[2] = {{1, "Quit"}, {0, "Choose File"}};
    footer(c, hints, 2);
}

// Draws the waiting screen from the clock alone: it takes no view, shows no status pill and has no
// entrance, so each part is at its full place from the first frame.
void building_screen(mm_context* c) {
    ui_canvas* canvas = c->canvas;
    mm_title_logo(c, mm_x(c, 960), mm_y(c, 260), 0.7f, 1.0f);
    for (int k = 0; k < 12; ++k) {
        const float a = two_pi * float(k) / 12.0f;
        // Each dot runs 1/12 of a cycle behind the one before it, so the highlight travels round
        // the ring 1.6 times a second. Adding 1 keeps the argument positive at time 0, where k =
        // 11 gives about 0.083.
        const float f = fraction(1.6f * c->seconds - float(k) / 12.0f + 1.0f);
        const ui_paint dot = mm_solid(ui_mix(0xFFFFFFFFu, 0xFFFFD21E, f));
        // The same phase drives size and opacity: the radius goes from 5.6 to 11.2 units and the
        // opacity from 0.4 to 1, then both drop back as the phase wraps.
        ui_fill_circle(canvas, &dot, mm_x(c, 960 + 70.0f * std::cos(a)), mm_y(c, 560 + 70.0f * std::sin(a)),
                       mm_u(c, 5.6f * (1.0f + f)), 1.0f, 0.4f + 0.6f * f);
    }
    const ui_text_style_info title = shadowed(UI_FONT_BLACK_ITALIC, 0xFFFFFFFFu, mm_u(c, 56), 0x80002A5A, mm_u(c, 4),
                                              mm_u(c, 6));
    ui_text_draw_centered(canvas, &title, 1, "Building your game data", mm_x(c, 960), mm_y(c, 720), 1.0f);
    const ui_paint track = mm_solid(0x50001A40);
    ui_fill_round_rect(canvas, &track, mm_x(c, 660), mm_y(c, 790), mm_u(c, 600), mm_u(c, 18), mm_u(c, 9), 0.0f, 1.0f,
                       1.0f);
    // The bar shows no real progress: it sweeps whatever the conversion's state.
    const float m = 1.3f * fraction(0.7f * c->seconds);
    // Cuts the sweep to the track. At m = 0.15 it covers 0 to 0.15, or 90 units; at m = 0.65 the
    // full 180; at m = 1.15 it has shrunk to 0.85 to 1, 90 units again.
    const float from = std::max(0.0f, m - 0.3f), to = std::min(m, 1.0f);
    if (to > from) {
        ui_paint sweep;
        // The gradient is fixed to the track's ends, not to the moving piece, so the sweep changes
        // colour as it crosses from left to right.
        ui_paint_linear(&sweep, 0xFFFFE55A, 0xFFFF9C00, mm_x(c, 660), 0.0f, mm_x(c, 1260), 0.0f);
        ui_fill_round_rect(canvas, &sweep, mm_x(c, 660 + 600.0f * from), mm_y(c, 790), mm_u(c, 600.0f * (to - from)),
                           mm_u(c, 18), mm_u(c, 9), 0.0f, 1.0f, 1.0f);
    }
    const ui_text_style_info note = mm_style(UI_FONT_EXTRA_BOLD, 0xE0FFFFFF, mm_u(c, 30));
    ui_text_draw_centered(canvas, &note, 1, "Converting courses, karts, music and menus. This takes a moment.",
                          mm_x(c, 960), mm_y(c, 870), 1.0f);
    // No hints are passed, as this screen offers no choice.
    footer(c, nullptr, 0);
}

// Draws the offer to convert again. The reason and the version are both optional, and leaving one
// out does not move the others, because every part has a fixed height on the screen.
void update_screen(mm_context* c, const modern_menu_setup_view* view) {
    ui_canvas* canvas = c->canvas;
    mm_header(c, "Update Game Data", nullptr);
    const float e = mm_ease_out(mm_stagger(c, 0, 16));
    mm_panel(c, 360, 240 + 60.0f * (1.0f - e), 1200, 560, 36, e);
    cartridge(canvas, c->scale, mm_x(c, 960), mm_y(c, 380), 0.7f, e);
    const ui_text_style_info title = shadowed(UI_FONT_BLACK_ITALIC, 0xFFFFFFFFu, mm_u(c, 52), 0x80002A5A, mm_u(c, 4),
                                              mm_u(c, 6));
    ui_text_draw_centered(canvas, &title, 1, "This version converts more of the game", mm_x(c, 960), mm_y(c, 540), e);
    if (view->reason) {
        const ui_text_style_info reason = shadowed(UI_FONT_EXTRA_BOLD, 0xFFFFFFFFu, mm_u(c, 30), 0x70002A5A,
                                                   mm_u(c, 2), 0);
        ui_text_draw_wrapped(canvas, &reason, 2, 1, view->reason, mm_x(c, 960), mm_y(c, 610), mm_u(c, 1080),
                             mm_u(c, 40), e);
    }
    // An empty version is skipped as well as a null one; otherwise a bare pill 50 units wide would
    // appear.
    if (view->version && view->version[0]) {
        const ui_text_style_info style = mm_style(UI_FONT_BLACK, 0xFF17324D, mm_u(c, 26));
        ui_text_style_info fitted;
        // The text is fitted to 1040 units first and measured afterwards with the fitted style, so
        // the pill follows the size really drawn. The 50 units added are 25 of padding at each
        // end.
        ui_text_fit(&fitted, &style, view->version, mm_u(c, 1040));
        const float w = ui_text_width(&fitted, view->version) + mm_u(c, 50);
        const ui_paint pill = mm_solid(0xC0FFFFFF);
        // A radius of 26 is half the height of 52, which gives round ends, and the middle at 700 +
        // 26 is the 726 where the text is drawn.
        ui_fill_round_rect(canvas, &pill, mm_x(c, 960) - w / 2.0f, mm_y(c, 700), w, mm_u(c, 52), mm_u(c, 26), 0.0f,
                           1.0f, e);
        ui_text_draw_centered(canvas, &fitted, 1, view->version, mm_x(c, 960), mm_y(c, 726), e);
    }
    status_line(c, view, 880);
    const mm_hint hints[2] = {{1, "Keep Old Data"}, {0, "Convert Again"}};
    footer(c, hints, 2);
}

uint32_t row_icon(uint32_t row) { return row == 0 ? 10u : row == 1 ? 3u
                                                                   : 5u; }

// Draws the option rows on the left with one more entry, the start button, below them, and a card
// on the right about the highlighted entry. The cursor counts through both: 0 to rows - 1 are
// options and rows is the start button.
void preferences_screen(mm_context* c, const modern_menu_setup_view* view) {
    ui_canvas* canvas = c->canvas;
    mm_header(c, "Before You Race", nullptr);
    const ui_text_style_info line = shadowed(UI_FONT_EXTRA_BOLD, 0xFFFFFFFFu, mm_u(c, 32), 0x80002A5A, mm_u(c, 2), 0);
    ui_text_draw(canvas, &line, 0,
                 "Game data is ready. Pick a few basics \xE2\x80\x94 everything else lives in Options.", mm_x(c, 160),
                 mm_y(c, 236), mm_stagger(c, 2, 12));
    // At most six options are read, whatever row_count says; with none, the start button is the
    // sole entry.
    const uint32_t rows = std::min<uint32_t>(view->row_count, 6);
    for (uint32_t i = 0; i <= rows; ++i) {
        // Each row starts its entrance 3 later than the one above, and comes in from 500 units to
        // the left.
        const float e = mm_ease_out(mm_stagger(c, 2.0f + 3.0f * float(i), 14));
        const float x = 150.0f - 500.0f * (1.0f - e);
        // The start button stands 30 units further down than a row would. With three options the
        // rows are at 300, 430 and 560 and the button is at 720, not 690.
        const float y = 300.0f + 130.0f * float(i) + (i == rows ? 30.0f : 0.0f);
        const bool selected = i == view->cursor;
        if (i == rows) {
            mm_tab(c, "Start Racing!", nullptr, selected, 9, 0, x, y, 840, 116, e, 0);
            // Must come before the row is read, since index rows has no option behind it.
            continue;
        }
        const modern_menu_option_row& row = view->rows[i];
        mm_tab(c, row.label ? row.label : "", nullptr, selected, row_icon(i), 0, x, y, 840, 116, e, 0);
        // The value is a fixed buffer: never read past it.
        char value[sizeof row.value + 1];
        std::memcpy(value, row.value, sizeof row.value);
        value[sizeof row.value] = '\0';
        const ui_text_style_info style = mm_style(UI_FONT_BLACK, selected ? 0xFF3A2A00 : 0xFF0B4F9C, mm_u(c, 34));
        // Alignment 2 puts the value's right end at x + 740; the arrow positions below are worked
        // out from that edge.
        ui_text_draw_centered(canvas, &style, 2, value, mm_x(c, x + 740), mm_y(c, y + 58), e);
        if (!selected) continue;
        const float w = 3.0f * std::sin(6.0f * c->seconds);
        // The text width comes back in canvas pixels; dividing by the scale turns it into design
        // units to match x.
        const float width = ui_text_width(&style, value) / c->scale;
        const float mid = y + 58.0f;
        const ui_paint arrow = mm_solid(0xFFB06A00);
        // Both tips move outwards and inwards together by up to 3 units. For a value 100 wide the
        // text starts at x + 640, the left arrow's tip rests at x + 603 and its base at x + 623.8,
        // which leaves a gap of about 16 on each side of the value.
        const float lt = x + 703.0f - width - w, rt = x + 777.0f + w;
        const float left[6] = {mm_x(c, lt), mm_y(c, mid), mm_x(c, lt + 20.8f), mm_y(c, mid - 13),
                               mm_x(c, lt + 20.8f), mm_y(c, mid + 13)};
        const float right[6] = {mm_x(c, rt), mm_y(c, mid), mm_x(c, rt - 20.8f), mm_y(c, mid - 13),
                                mm_x(c, rt - 20.8f), mm_y(c, mid + 13)};
        ui_fill_convex(canvas, left, 3, &arrow, 1.0f, e);
        ui_fill_convex(canvas, right, 3, &arrow, 1.0f, e);
    }
    const float e = mm_ease_out(mm_stagger(c, 8, 16));
    const float px = 1110.0f + 240.0f * (1.0f - e);
    mm_panel(c, px, 300, 660, 520, 30, e);
    // A cursor at or past the end counts as the start button. The three choices below test this
    // before they index rows, so the cursor never reads beyond the options that were counted.
    const bool start = view->cursor >= rows;
    const uint32_t icon = start ? 9u : row_icon(view->cursor);
    const char* title = start ? "Let's go!" : (view->rows[view->cursor].label ? view->rows[view->cursor].label : "");
    const char* text = start ? "Your settings are saved. You can change them any time from Options on the title screen."
                             : view->rows[view->cursor].help;
    mm_icon(c, icon, 0xFFE5262C, mm_x(c, px + 330), mm_y(c, 420), mm_u(c, 76), e);
    const ui_text_style_info heading = shadowed(UI_FONT_BLACK_ITALIC, 0xFFFFFFFFu, mm_u(c, 48), 0x80002A5A,
                                                mm_u(c, 3), mm_u(c, 5));
    ui_text_draw_centered(canvas, &heading, 1, title, mm_x(c, px + 330), mm_y(c, 560), e);
    // An option without help text shows just its icon and heading.
    if (text) {
        const ui_text_style_info body = mm_style(UI_FONT_EXTRA_BOLD, 0xFF17324D, mm_u(c, 30));
        ui_text_draw_wrapped(canvas, &body, 4, 1, text, mm_x(c, px + 330), mm_y(c, 630), mm_u(c, 560), mm_u(c, 40), e);
    }
    status_line(c, view, 930);
    const mm_hint hints[2] = {{7, "Change"}, {0, start ? "Start" : "Next"}};
    footer(c, hints, 2);
}

}  // namespace

void cartridge(ui_canvas* canvas, float scale, float cx, float cy, float size, float opacity) {
    // Nothing is drawn at zero, negative or NaN opacity, so callers can pass an entrance value
    // straight in.
    if (!canvas || !(opacity > 0.0f)) return;
    // Every measure below is a fraction of W, H or the label, so the picture keeps its proportions
    // at any size. Later shapes cover earlier ones: shadow, body, slot, label, band, chequers,
    // then the word.
    const float W = 250.0f * scale * size, H = 200.0f * scale * size;
    const float left = cx - W / 2.0f, top = cy - H / 2.0f;
    const ui_paint shadow = mm_solid(0x50001A40);
    ui_fill_round_rect(canvas, &shadow, left, top + 0.08f * H, W, H, 0.08f * W, 0.0f, 0.08f * W, opacity);
    const ui_paint body = mm_vertical(0xFF5D6470, 0xFF3A3F48, top, top + H);
    ui_fill_round_rect(canvas, &body, left, top, W, H, 0.07f * W, 0.0f, 1.0f, opacity);
    const ui_paint slot = mm_solid(0xFF2B2F36);
    ui_fill_round_rect(canvas, &slot, left + 0.08f * W, top + 0.05f * H, 0.84f * W, 0.06f * H, 0.02f * H, 0.0f, 1.0f,
                       opacity);
    const float lx = left + 0.1f * W, ly = top + 0.18f * H, lw = 0.8f * W, lh = 0.66f * H;
    const ui_paint label = mm_vertical(0xFF2F8CFF, 0xFF0B4FB8, ly, ly + lh);
    ui_fill_round_rect(canvas, &label, lx, ly, lw, lh, 0.04f * W, 0.0f, 1.0f, opacity);
    // The band covers 62% to 92% of the label's height. Its middle, 77%, is the height the word is
    // drawn at further down, so the two must change together.
    const float band_top = ly + 0.62f * lh, band_h = 0.3f * lh;
    const ui_paint band = mm_vertical(0xFFFF4B4B, 0xFFC8141A, band_top, band_top + band_h);
    ui_fill_round_rect(canvas, &band, lx, band_top, lw, band_h, 0.02f * W, 0.0f, 1.0f, opacity);
    // Ten square cells fill the label's width, 20 units each at size 1. The second row starts one
    // cell later, which makes the chequers alternate.
    const float cell = lw / 10.0f, chequer_top = ly + 0.1f * lh;
    for (int r = 0; r < 2; ++r)
        for (int k = r; k < 10; k += 2)
            ui_fill_rect(canvas, 0xD0FFFFFF, lx + cell * float(k), chequer_top + cell * float(r), cell, cell, opacity);
    // The size is already in canvas pixels because lh includes the scale, so it does not go
    // through mm_u.
    ui_text_style_info word = mm_style(UI_FONT_BLACK_ITALIC, 0xFFFFFFFFu, 0.2f * lh);
    word.outline_width = 0.02f * lh;
    word.outline_color = 0xFF7A0A0E;
    ui_text_draw_centered(canvas, &word, 1, "TOVA", cx, ly + 0.77f * lh, opacity);
}

void status_line(mm_context* c, const modern_menu_setup_view* view, float centre_y) {
    if (!c || !view || !view->status || !view->status[0]) return;
    ui_canvas* canvas = c->canvas;
    const bool error = view->status_error != 0;
    const ui_text_style_info style = mm_style(UI_FONT_EXTRA_BOLD, error ? 0xFFFFFFFFu : 0xFF3A2A00, mm_u(c, 30));
    // The 64 units are 32 of padding at each end. The cap of 1500 on the next line therefore
    // leaves 1436 for text.
    const float needed = ui_text_width(&style, view->status) / c->scale + 64.0f;
    const float width = std::min(needed, 1500.0f);
    // The pill holds every line the text wraps to: the text is measured and wrapped at one width,
    // with a pixel to spare so that a line measured to fit is not broken by rounding.
    const float wrap = mm_u(c, width - 64.0f) + 1.0f;
    // At least one line is assumed, so the height below stays valid even for a count of 0.
    const int lines = std::max(1, ui_text_wrapped_lines(&style, status_max_lines, view->status, wrap));
    const float height = lines == 1 ? 60.0f : 100.0f + 38.0f * float(lines - 2);
    // Two lines stand centred like one; more grow upwards, away from the footer.
    const float top = lines <= 2 ? centre_y - height / 2.0f : centre_y + 50.0f - height;
    const ui_paint fill = error ? mm_vertical(0xFFF0424A, 0xFFC0182A, mm_y(c, top), mm_y(c, top + height))
                                : mm_vertical(0xFFFFF38C, 0xFFFFC61A, mm_y(c, top), mm_y(c, top + height));
    ui_fill_round_rect(canvas, &fill, mm_x(c, 960 - width / 2.0f), mm_y(c, top), mm_u(c, width), mm_u(c, height),
                       mm_u(c, 24), 0.0f, 1.0f, 1.0f);
    // One line is centred in its 60 units. With more, the first is centred 32 below the top and
    // the rest follow 38 apart, which leaves 30 between the last line's centre and the bottom.
    const float first_line = top + (lines > 1 ? 32.0f : 30.0f);
    ui_text_draw_wrapped(canvas, &style, lines, 1, view->status, mm_x(c, 960), mm_y(c, first_line), wrap, mm_u(c, 38),
                         1.0f);
}

// Returns 1 once a screen is drawn and 0, with nothing drawn, for input it can't use. The canvas
// needs pixels or a sink; the stride is checked just for pixels.
int modern_menu_render_setup(modern_menu* menu, const modern_menu_setup_view* view, ui_canvas* canvas) {
    if (!menu || !view || !canvas || (!canvas->pixels && !canvas->sink)) return 0;
    // Rejecting numbers above 3 here is what lets the switch below treat its default as screen 3.
    if (canvas->width <= 0 || canvas->height <= 0 || view->screen > 3) return 0;
    if (canvas->pixels && canvas->stride < canvas->width) return 0;
    modern_menu_frame frame{};
    frame.gamepad_glyphs = view->gamepad;
    mm_context c;
    mm_context_init(&c, menu, &frame, nullptr, canvas, view->tick, int32_t(0x5E7000u + view->screen));
    // A clip left on the canvas by earlier drawing would cut off the background and the screen.
    ui_canvas_unclip(canvas);
    mm_background(&c, 0);
    switch (view->screen) {
        case 0: drop_screen(&c, view); break;
        case 1: building_screen(&c); break;
        case 2: update_screen(&c, view); break;
        default: preferences_screen(&c, view); break;
    }
    return 1;
}
