/*
 * Draws one menu frame by turning the flow into a page choice, an animation key and a drawing
 * context. modern_menu_render adjusts its copy of the flow first, then builds the context, and
 * only then calls the options overlay or a page function, because the pages read the flow through
 * that context. The title and mode pages lay themselves out in design units, which mm_x, mm_y and
 * mm_u turn into canvas pixels, and time their entry with mm_stagger. Paint order is the layering:
 * backgrounds and panels come first, and cards or tints that cover a page come last. The decoded
 * logo is the one piece of state kept here between frames.
 */
#include "ui/modern_menu_pages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/inflate.h"
#include "canvas/ui_shapes.h"
#include "canvas/ui_text.h"
#include "frontend/frontend_flow.h"
#include "ui/modern_menu_chrome.h"
#include "ui/title_logo_data.h"

namespace {

// 1024 x 317 x 4 = 1,298,432 bytes, exactly the size of the static pixel array the logo is
// inflated into.
constexpr size_t logo_bytes = size_t(MM_TITLE_LOGO_WIDTH) * size_t(MM_TITLE_LOGO_HEIGHT) * 4u;

// The title showcase's drivers, in turn (number 4 is never shown).
constexpr uint32_t showcase_slots[8] = {0, 1, 2, 3, 5, 6, 7, 8};

}  // namespace

// The pixels and the image record are static, so the returned pointer stays valid for the rest of
// the run and callers must not free it.
const ui_image* modern_menu_logo_image() {
    // Decoded once per run; a failure is final.
    static uint32_t pixels[MM_TITLE_LOGO_WIDTH * MM_TITLE_LOGO_HEIGHT];
    static ui_image image{};
    static int state = 0;  // 0 not yet, 1 decoded, 2 failed
    if (state == 1) return &image;
    if (state == 2) return nullptr;
    // Inflating straight into the pixel array avoids a second buffer of the same size; the loop
    // below then converts it in place.
    auto* bytes = reinterpret_cast<uint8_t*>(pixels);
    if (orvane_inflate(title_logo_deflate, title_logo_deflate_size, bytes, logo_bytes) != 1) {
        // Recording the failure stops later frames from inflating again and from repeating the
        // message.
        state = 2;
        std::fprintf(stderr, "Title logo: embedded image failed to inflate\n");
        return nullptr;
    }
    // Stored little-endian; each pixel's four bytes are read before the same place is written.
    for (size_t i = 0; i < logo_bytes / 4u; ++i) {
        // Bytes 11 22 33 44 (hex) become the pixel 0x44332211 on any host. On a little-endian
        // machine this leaves the memory as it was; on a big-endian one it reorders it.
        const uint8_t* b = bytes + i * 4u;
        pixels[i] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    // The image record is filled before the state becomes 1, since that state returns it without
    // further checks.
    image = ui_image{pixels, MM_TITLE_LOGO_WIDTH, MM_TITLE_LOGO_HEIGHT};
    state = 1;
    return &image;
}

void mm_title_logo(mm_context* c, float centre_x, float centre_y, float k, float opacity) {
    if (!c || !c->canvas) return;
    const ui_image* logo = modern_menu_logo_image();
    if (!logo) return;
    // The height follows the image's own proportions. At k = 0.52 the logo is 540.8 units wide and
    // about 167.4 high.
    const float L = mm_u(c, 1040.0f * k), H = L * 317.0f / 1024.0f;
    // The bob is 6 units either way whatever k is, with a period of about 3.9 seconds. The extra
    // 50 * k below shifts the logo down in proportion to its size, 26 units at k = 0.52.
    const float bob = mm_u(c, 6.0f) * std::sin(1.6f * c->seconds);
    const float x = centre_x - L / 2.0f, y = centre_y + bob + mm_u(c, 50.0f * k) - H / 2.0f;
    // The dark silhouette goes first so that the logo covers all but its offset edge.
    ui_draw_image(c->canvas, logo, UI_IMAGE_SILHOUETTE, 0xFF001A40, x + mm_u(c, 6.0f * k), y + mm_u(c, 12.0f * k), L,
                  H, 0.45f * opacity, 0.0f);
    ui_draw_image(c->canvas, logo, 0, 0xFFFFFFFFu, x, y, L, H, opacity, 0.0f);
}

// The measures derive from w, so the pedestal scales as one piece: at w = 100 the top ellipse has
// radii 62 and 17 and its centre lies 36 below top_y. The ellipses are painted from back to front:
// ground shadow, side, top, inner face, glow.
void mm_kart_showcase(mm_context* c, uint32_t animation_id, uint32_t tick, float cx, float top_y, float w,
                      float opacity, float lift) {
    if (!c || !c->canvas) return;
    ui_canvas* canvas = c->canvas;
    const float rx = 0.62f * w, ry = 0.17f * w, py = top_y + 0.36f * w;
    const ui_paint ground = mm_solid(0x60001830);
    ui_fill_ellipse(canvas, &ground, cx, py + 0.07f * w, 1.04f * rx, 1.2f * ry, mm_u(c, 30), opacity);
    const ui_paint side = mm_vertical(0xFF2A3440, 0xFF11161C, py, py + 0.08f * w);
    ui_fill_ellipse(canvas, &side, cx, py + 0.05f * w, rx, ry, 1.2f, opacity);
    ui_paint top;
    ui_paint_linear(&top, 0xFF58626E, 0xFF2C333C, cx - rx, py - ry, cx + rx, py + ry);
    ui_fill_ellipse(canvas, &top, cx, py, rx, ry, 1.2f, opacity);
    const ui_paint inner = mm_vertical(0xFF3B444F, 0xFF4B5561, py - ry, py + ry);
    ui_fill_ellipse(canvas, &inner, cx, py, 0.84f * rx, 0.8f * ry, 1.2f, opacity);
    const ui_paint glow = mm_solid(0x5038B8FF);
    ui_fill_ellipse(canvas, &glow, cx, py, 0.7f * rx, 0.55f * ry, mm_u(c, 26), opacity);
    // The pedestal is already painted by now, so leaving here or after the image lookup shows it
    // empty.
    if (!c->menu || !c->frame || !c->frame->pack) return;
    const uint32_t id = ui_art_animation_frame(c->frame->pack, animation_id, tick);
    const ui_image* image = id ? ui_art_image(c->menu->art, c->frame->pack, id, 0) : nullptr;
    if (!image || image->width <= 0 || image->height <= 0) return;
    // Nearest sampling looks even only at whole multiples, so the scale is rounded down. A
    // 64-pixel image at w = 320 allows 339.2 / 64 = 5.3, so it is drawn 5 times as large, at 320.
    // An image wider than 1.06 * w gives 0 and is shrunk to that width instead.
    const float n = std::floor(1.06f * w / float(image->width));
    const float d = n < 1.0f ? 1.06f * w : float(image->width) * n;
    const ui_paint contact = mm_solid(0x70000000);
    // As the kart rises with lift, its contact shadow narrows, from a radius of 0.30 * w at lift 0
    // to 0.22 * w at lift 1.
    ui_fill_ellipse(canvas, &contact, cx, py - 0.1f * ry, (0.3f - 0.08f * lift) * w, 0.42f * ry, mm_u(c, 16), opacity);
    // The corner is floored to whole canvas pixels to keep the enlarged pixels on the grid.
    ui_draw_image(canvas, image, UI_IMAGE_NEAREST, 0xFFFFFFFFu, std::floor(cx - d / 2.0f),
                  std::floor(py - 0.86f * d - 0.18f * w * lift), d, d, opacity, 0.0f);
}

// Both title forms share the background and the kart showcase. The intro form then returns early,
// and the rest is the menu, which falls back to cursor 0 and one player when there is no flow.
int mm_page_title(mm_context* c, int press) {
    const orvane_frontend_flow* flow = c->flow;
    ui_canvas* canvas = c->canvas;
    mm_background(c, 1);

    // Each driver stays for 300 ticks, so the cycle is 2400 ticks long. Tick 1200 gives index 4,
    // which holds slot 5.
    const uint32_t slot = showcase_slots[(c->tick / 300u) % 8u];
    const float d = float(c->tick % 300u);
    // A driver slides in from 260 units to the right during its first 24 ticks. Over the last 16
    // it moves up to 200 units left and fades, so the change of driver falls where the picture is
    // nearly gone.
    const float in = mm_ease_back(std::min(1.0f, d / 24.0f));
    const float out = mm_clamp01((d - 284.0f) / 16.0f);
    mm_kart_showcase(c, 0x22300u + slot, c->tick,
                     mm_x(c, c->visible_right - 470) + mm_u(c, (1.0f - in) * 260.0f) - mm_u(c, out * 200.0f),
                     mm_y(c, 500), mm_u(c, 640), (1.0f - out) * mm_ease_out(mm_stagger(c, 6, 20)), 0.0f);

    if (press) {
        const float m = mm_ease_back(mm_stagger(c, 4, 26));
        // Opacity runs ahead of size and therefore needs the clamp: at m = 0.8 the logo is at 0.92
        // of its size while 1.4 * m is already 1.12.
        mm_title_logo(c, mm_x(c, 720), mm_y(c, 430), 0.6f + 0.4f * m, mm_clamp01(1.4f * m));
        ui_text_style_info prompt = mm_style(UI_FONT_BLACK, 0xFFFFFFFFu, mm_u(c, 54));
        prompt.outline_width = mm_u(c, 5);
        prompt.outline_color = 0xB0003A78;
        prompt.shadow_y = mm_u(c, 5);
        prompt.shadow_blur = mm_u(c, 8);
        prompt.shadow_color = 0x60001A40;
        const float g = mm_u(c, 64);
        const float tw = ui_text_width(&prompt, "Press");
        // Word, gap and button glyph are measured together so that the group as a whole is centred
        // on 720, not the word alone.
        const float total = tw + mm_u(c, 22) + mm_button_glyph_width(c, 0, g);
        const float left = mm_x(c, 720) - total / 2.0f, mid = mm_y(c, 820);
        // The prompt breathes between 0.10 and 1.0 of its entry opacity, about every 1.5 seconds.
        const float o = mm_stagger(c, 24, 12) * (0.55f + 0.45f * std::sin(4.2f * c->seconds));
        ui_text_draw_centered(canvas, &prompt, 0, "Press", left, mid, o);
        mm_button_glyph(c, 0, left + tw + mm_u(c, 22), mid, g, o);
        ui_text_style_info caption = mm_style(UI_FONT_EXTRA_BOLD, 0xD0FFFFFF, mm_u(c, 26));
        caption.shadow_y = mm_u(c, 2);
        caption.shadow_color = 0x60001A40;
        // The two escaped bytes are the UTF-8 form of a middle dot. The caption hangs from the
        // visible left edge and the canvas bottom, so it stays in the corner at other aspect
        // ratios.
        ui_text_draw(canvas, &caption, 0, "TOVA Tivel \xC2\xB7 native port of Quorrel (USA)",
                     mm_x(c, c->visible_left + 40), float(canvas->height) - mm_u(c, 32), mm_stagger(c, 30, 20));
        return 1;
    }

    mm_title_logo(c, mm_x(c, 520), mm_y(c, 176), 0.52f, 1.0f);
    const bool choosing = flow && flow->player_menu_open;
    const uint32_t cursor = flow ? flow->title_cursor : 0;
    // Holds the longest 32-bit count: 2 characters, 10 digits, 3 characters and the terminator
    // make 16. The tab table keeps a pointer to this buffer, so it must live until the tabs are
    // drawn.
    char players[24];
    std::snprintf(players, sizeof players, "< %uP >", unsigned(flow ? flow->players : 1));
    struct tab_row {
        const char* label;
        const char* badge;
        uint32_t icon;
        float y, delay;
    };
    // The last number is the entry delay; rising by 3 per tab, it makes the tabs arrive one after
    // another.
    const tab_row tabs[4] = {{"Single Player", "1P", 8, 330, 2},
                             {"Multiplayer", choosing ? players : "2-4P", 7, 480, 5},
                             {"Ghost Exchange", nullptr, 6, 630, 8},
                             {"Options", nullptr, 5, 780, 11}};
    for (uint32_t i = 0; i < 4; ++i) {
        const float p = mm_ease_out(mm_stagger(c, tabs[i].delay, 14));
        // A tab starts 520 units to the left, at -350, and ends at 170 once p reaches 1.
        mm_tab(c, tabs[i].label, tabs[i].badge, cursor == i, tabs[i].icon, 0, 170.0f - (1.0f - p) * 520.0f,
               tabs[i].y, 760, 118, 1.0f, 0);
    }
    static const char* const blurbs[4] = {"Grand Prix, Time Trial, VS and Battle on your own.",
                                          "Split-screen racing and battles for 2 to 4 players.",
                                          "Export your Time Trial ghosts or load ones from friends.",
                                          "Video, audio, controls, enhancements and mods."};
    // The remainder keeps the index inside the four texts for any cursor value.
    const char* blurb = choosing ? "Choose how many players will race." : blurbs[cursor % 4u];
    ui_text_style_info style = mm_style(UI_FONT_EXTRA_BOLD, 0xFFFFFFFFu, mm_u(c, 30));
    style.shadow_y = mm_u(c, 3);
    style.shadow_blur = mm_u(c, 4);
    style.shadow_color = 0x70001A40;
    const float o = mm_stagger(c, 10, 12);
    const ui_paint pill = mm_solid(0x70032048);
    // Text starts at 200, 24 units inside the pill's left edge; the added 48 gives the same margin
    // on the right.
    ui_fill_round_rect(canvas, &pill, mm_x(c, 176), mm_y(c, 914), mm_u(c, 48) + ui_text_width(&style, blurb),
                       mm_u(c, 52), mm_u(c, 26), 0.25f, 1.2f, o);
    ui_text_draw_centered(canvas, &style, 0, blurb, mm_x(c, 200), mm_y(c, 940), o);
    if (choosing) {
        const mm_hint hints[3] = {{1, "Back"}, {7, "Players"}, {0, "OK"}};
        mm_footer(c, nullptr, hints, 3);
    } else {
        const mm_hint hints[1] = {{0, "OK"}};
        mm_footer(c, nullptr, hints, 1);
    }
    return 1;
}

// The card slides 200 units in from the right while q also fades it in. Name, body and note have
// fixed heights on it, so a null one leaves its place empty and the others don't move.
void info_card(mm_context* c, uint32_t icon, const char* name, const char* body, const char* note) {
    if (!c || !c->canvas) return;
    ui_canvas* canvas = c->canvas;
    const float q = mm_ease_out(mm_stagger(c, 6, 16));
    const float panel_x = 1110.0f + (1.0f - q) * 200.0f;
    mm_panel(c, panel_x, 300, 660, 560, 28, q);
    const float cx = mm_x(c, panel_x + 330), cy = mm_y(c, 470);
    // Only the disc and its ring swell, by 4 percent either way; the icon is sized from the plain
    // 110 units and keeps still.
    const float r = mm_u(c, 110) * (1.0f + 0.04f * std::sin(2.0f * c->seconds));
    const ui_paint disc = mm_vertical(0xFFFF7048, 0xFFD3161C, cy - r, cy + r);
    ui_fill_circle(canvas, &disc, cx, cy, r, 1.2f, q);
    ui_stroke_circle(canvas, 0xC0FFFFFF, cx, cy, r, mm_u(c, 8), q);
    mm_icon(c, icon, 0xFFFFFFFFu, cx, cy, 0.72f * mm_u(c, 110), q);
    if (name) {
        ui_text_style_info style = mm_style(UI_FONT_BLACK_ITALIC, 0xFFFFFFFFu, mm_u(c, 58));
        style.shadow_y = mm_u(c, 4);
        style.shadow_blur = mm_u(c, 6);
        style.shadow_color = 0x70002A5A;
        ui_text_style_info fitted;
        ui_text_fit(&fitted, &style, name, mm_u(c, 600));
        ui_text_draw_centered(canvas, &fitted, 1, name, cx, mm_y(c, 645), q);
    }
    if (body) {
        const ui_text_style_info style = mm_style(UI_FONT_EXTRA_BOLD, 0xFF17324D, mm_u(c, 30));
        ui_text_draw_wrapped(canvas, &style, 3, 1, body, cx, mm_y(c, 710), mm_u(c, 570), mm_u(c, 40), q);
    }
    if (note) {
        const ui_text_style_info style = mm_style(UI_FONT_BLACK, 0xFF0B5FB8, mm_u(c, 26));
        ui_text_draw(canvas, &style, 1, note, cx, mm_y(c, 826), q);
    }
}

// Darkens the canvas already drawn and puts the card on top, so it has to be called after the
// page. The flow's mode and player count choose the rows; the branches fill labels and states only
// up to rows, and the loop below reads no further.
void mm_quick_options(mm_context* c) {
    if (!c || !c->canvas || !c->flow) return;
    ui_canvas* canvas = c->canvas;
    const orvane_frontend_flow& f = *c->flow;
    ui_tint_rect(canvas, 0, 0, canvas->width, canvas->height, 0xFF001830, 0.45f);
    const char* labels[4];
    uint8_t on[4] = {};
    uint32_t rows;
    const bool time_trial = f.mode == 1;
    if (time_trial && f.players <= 1) {
        rows = 2;
        labels[0] = "Show my ghost";
        labels[1] = "Show received ghost";
        // A set bit means hidden, so the switch shows the opposite: a value of 1 gives Off for the
        // own ghost and On for the received one.
        on[0] = (f.time_trial_options & 1u) == 0;
        on[1] = (f.time_trial_options & 2u) == 0;
    } else if (f.players <= 1) {
        rows = 3;
        labels[0] = "5 laps";
        labels[1] = "Items";
        labels[2] = "Coins";
        // The laps entry is on when non-zero, while items and coins are on when zero. An all-zero
        // array thus reads 5 laps Off, Items On, Coins On.
        on[0] = f.race_options[0] != 0;
        on[1] = f.race_options[1] == 0;
        on[2] = f.race_options[2] == 0;
    } else {
        rows = 4;
        labels[0] = "5 laps";
        labels[1] = "Items";
        labels[2] = "Mushroom start";
        labels[3] = "Coins";
        on[0] = f.versus_options[0] != 0;
        on[1] = f.versus_options[1] == 0;
        // The stored order differs from the shown one: the third row reads entry 3 and the fourth
        // reads entry 2.
        on[2] = f.versus_options[3] != 0;
        on[3] = f.versus_options[2] == 0;
    }
    // Two rows make the card 408 units high from 306, four make it 616 high from 202. Its middle
    // stays at 510 either way.
    const float h = float(rows) * 104.0f + 200.0f, top = 540.0f - h / 2.0f - 30.0f;
    mm_panel(c, 510, top, 900, h, 30, 1.0f);
    const ui_paint face = mm_vertical(0xF0FFFFFF, 0xF0E2F1FA, mm_y(c, top), mm_y(c, top + h));
    ui_fill_round_rect(canvas, &face, mm_x(c, 510), mm_y(c, top), mm_u(c, 900), mm_u(c, h), mm_u(c, 30), 0.0f, 1.2f,
                       1.0f);
    const ui_text_style_info title = mm_style(UI_FONT_BLACK_ITALIC, 0xFF0B5FB8, mm_u(c, 54));
    ui_text_draw_centered(canvas, &title, 1, time_trial ? "Ghost Display" : "Race Rules", mm_x(c, 960),
                          mm_y(c, top + 80), 1.0f);
    for (uint32_t i = 0; i < rows; ++i) {
        // Rows are 90 units high and 104 apart, which leaves 14 between them; the first 150 units
        // hold the title.
        const float y = top + 150.0f + 104.0f * float(i);
        const bool highlighted = f.option_cursor == i;
        if (highlighted) {
            const ui_paint glow = mm_vertical(0xFFFFF38C, 0xFFFFC61A, mm_y(c, y), mm_y(c, y + 90));
            ui_fill_round_rect(canvas, &glow, mm_x(c, 550), mm_y(c, y), mm_u(c, 820), mm_u(c, 90), mm_u(c, 16), 0.0f,
                               1.0f, 1.0f);
        }
        const float mid = mm_y(c, y + 45);
        const ui_text_style_info label =
            mm_style(UI_FONT_BLACK, highlighted ? 0xFF3A2A00 : 0xFF2E3440, mm_u(c, 40));
        ui_text_draw_centered(canvas, &label, 0, labels[i], mm_x(c, 590), mid, 1.0f);
        const ui_text_style_info value =
            mm_style(UI_FONT_BLACK, highlighted ? 0xFF5A3A00 : 0xFF5B6573, mm_u(c, 30));
        ui_text_draw_centered(canvas, &value, 2, on[i] ? "On" : "Off", mm_x(c, 1140), mid, 1.0f);
        const ui_paint track = mm_solid(on[i] ? 0xFF3DDC6A : 0xFFB8C4CF);
        ui_fill_round_rect(canvas, &track, mm_x(c, 1170), mid - mm_u(c, 28), mm_u(c, 106.4f), mm_u(c, 56),
                           mm_u(c, 28), 0.0f, 1.0f, 1.0f);
        const ui_paint knob = mm_solid(0xFFFFFFFFu);
        // The knob's centre stays 28 units from the nearer end: at 28 when off, and at 78.4 of
        // 106.4 when on.
        ui_fill_circle(canvas, &knob, mm_x(c, 1170.0f + 28.0f + (on[i] ? 50.4f : 0.0f)), mid, mm_u(c, 22.4f), 1.0f,
                       1.0f);
    }
    const mm_hint hints[2] = {{7, "Change"}, {0, "Done"}};
    mm_footer(c, nullptr, hints, 2);
}

// Draws one of two stages, picked by class_menu: the mode tabs with their card, or the engine
// classes with the gauge. Without a flow it returns 0, which the renderer passes on as no page
// drawn.
int mm_page_mode(mm_context* c) {
    const orvane_frontend_flow* flow = c->flow;
    if (!flow) return 0;
    ui_canvas* canvas = c->canvas;
    mm_background(c, 0);
    const bool multi = flow->players >= 2;
    char badge[24];
    std::snprintf(badge, sizeof badge, "%u Players", unsigned(flow->players));
    if (!flow->class_menu) {
        mm_header(c, multi ? "Multiplayer" : "Single Player", multi ? badge : nullptr);
        static const char* const bodies[4] = {
            "Race four-course cups against seven rivals. Win gold trophies to unlock new cups.",
            "Race alone against the clock. Set records and chase your ghost.",
            "Pick any course and race by your own rules.", "Pop your rivals' balloons in the battle arenas."};
        const char* names[4] = {"Grand Prix", "Time Trial", multi ? "VS Race" : "Quick Run", "Battle"};
        // With two or more players the first two modes are left out. Mode numbers stay as they are
        // and only the row index restarts, so Battle is still mode 3 but sits on row 1, at 440.
        const uint32_t first = multi ? 2 : 0;
        for (uint32_t mode = first; mode < 4; ++mode) {
            const uint32_t k = mode - first;
            const float p = mm_ease_out(mm_stagger(c, 3.0f * float(k), 14));
            mm_tab(c, names[mode], nullptr, flow->mode == mode, mode + 1, 0, 150.0f - (1.0f - p) * 560.0f,
                   290.0f + 150.0f * float(k), 820, 118, 1.0f, 0);
        }
        const uint32_t mode = flow->mode % 4u;
        // One flag drives both the card's note and the third footer hint, so the two can't
        // disagree; passing a count of 2 leaves that hint out.
        const bool note = mode == 2 || (mode == 1 && !multi);
        info_card(c, mode + 1, names[mode],
                  mode == 2 && multi ? "Race your friends on any course, split-screen." : bodies[mode],
                  note ? "Rules can be changed" : nullptr);
        mm_hint hints[3] = {{1, "Back"}, {0, "OK"}, {3, mode == 1 ? "Ghosts" : "Rules"}};
        mm_footer(c, nullptr, hints, note ? 3 : 2);
        // Drawn last because its tint and card must cover the finished page, footer included.
        if (flow->options_open) mm_quick_options(c);
        return 1;
    }
    const char* mode_name = nullptr;
    mm_mode_names(flow, &mode_name, nullptr);
    mm_header(c, mode_name, multi ? badge : nullptr);
    static const char* const classes[3] = {"50cc", "100cc", "150cc"};
    static const char* const levels[3] = {"Easy", "Normal", "Hard"};
    static const char* const notes[3] = {"Relaxed speed for learning the courses.", "Faster karts and sharper rivals.",
                                         "Full speed. The real challenge."};
    const uint32_t engine_class = flow->engine_class % 3u;
    for (uint32_t i = 0; i < 3; ++i) {
        const float p = mm_ease_out(mm_stagger(c, 3.0f * float(i), 14));
        mm_tab(c, classes[i], levels[i], engine_class == i, 0, 0, 150.0f - (1.0f - p) * 560.0f,
               330.0f + 160.0f * float(i), 820, 124, 1.0f, 0);
    }
    const float q = mm_ease_out(mm_stagger(c, 6, 16));
    const float panel_x = 1110.0f + (1.0f - q) * 200.0f;
    mm_panel(c, panel_x, 300, 660, 560, 28, q);
    const float cx = mm_x(c, panel_x + 330), cy = mm_y(c, 630);
    const float R = mm_u(c, 230), r = 0.74f * R;
    // The target is 1/3, 2/3 or 1 for the three classes. Segments and needle both use the followed
    // value, so they move together.
    const float v = mm_follow(c, 0, 77, float(engine_class + 1) / 3.0f, 0.18f);
    for (int i = 0; i < 15; ++i) {
        // The dial runs from 3.4 to 6.02 radians, which with y pointing down is an arc over the
        // top. A step is about 0.175 and a segment covers 0.12576 of it, leaving a gap.
        const float a0 = 3.4f + 2.62f * float(i) / 15.0f, a1 = a0 + 0.12576f;
        // A segment lights once the value reaches its middle. At 1/3, segment 4 (0.30) is lit and
        // segment 5 (0.37) is not, so the classes light 5, 10 and 15 segments, in step with the
        // colour changes at 0.34 and 0.67.
        const float f = (float(i) + 0.5f) / 15.0f;
        const uint32_t colour = v >= f ? (f < 0.34f ? 0xFF3DDC6A : f < 0.67f ? 0xFFFFC61A
                                                                             : 0xFFFF4A3A)
                                       : 0x50FFFFFF;
        // The corners go round the outline, inner, outer, outer, inner; another order would cross
        // the edges and break the convex fill.
        const float pts[8] = {cx + std::cos(a0) * r, cy + std::sin(a0) * r, cx + std::cos(a0) * R,
                              cy + std::sin(a0) * R, cx + std::cos(a1) * R, cy + std::sin(a1) * R,
                              cx + std::cos(a1) * r, cy + std::sin(a1) * r};
        const ui_paint paint = mm_solid(colour);
        ui_fill_convex(canvas, pts, 4, &paint, 1.2f, q);
    }
    const float a = 3.4f + 2.62f * v, dx = std::cos(a), dy = std::sin(a);
    // A vector at right angles to the needle, 9 units long, giving its half width. The shape is a
    // kite with its point at 0.86 of the radius and a short tail at 0.12 behind the hub.
    const float nx = -dy * mm_u(c, 9), ny = dx * mm_u(c, 9);
    const float needle[8] = {cx + nx, cy + ny, cx + dx * 0.86f * R, cy + dy * 0.86f * R,
                             cx - nx, cy - ny, cx - dx * 0.12f * R, cy - dy * 0.12f * R};
    const ui_paint dark = mm_solid(0xFF22303C);
    ui_fill_convex(canvas, needle, 4, &dark, 1.2f, q);
    ui_fill_circle(canvas, &dark, cx, cy, mm_u(c, 22), 1.2f, q);
    ui_text_style_info name = mm_style(UI_FONT_BLACK_ITALIC, 0xFFFFFFFFu, mm_u(c, 76));
    name.shadow_y = mm_u(c, 4);
    name.shadow_blur = mm_u(c, 6);
    name.shadow_color = 0x70002A5A;
    ui_text_draw_centered(canvas, &name, 1, classes[engine_class], cx, mm_y(c, 720), q);
    const ui_text_style_info note = mm_style(UI_FONT_EXTRA_BOLD, 0xFF17324D, mm_u(c, 30));
    ui_text_draw(canvas, &note, 1, notes[engine_class], cx, mm_y(c, 800), q);
    const mm_hint hints[2] = {{1, "Back"}, {0, "OK"}};
    mm_footer(c, nullptr, hints, 2);
    return 1;
}

int modern_menu_render(modern_menu* menu, const modern_menu_frame* frame, ui_canvas* canvas) {
    if (!menu || !frame || !frame->pack || !frame->flow || !canvas || canvas->width <= 0 || canvas->height <= 0)
        return 0;
    // The page draws from its own copy; the shell's flow is never written.
    orvane_frontend_flow copy = *frame->flow;
    const uint32_t remaining = copy.transition_timer, total = copy.transition_length;
    const bool running = remaining != 0 && total != 0;
    // With a length of 60 and an out part of 20, the copy switches page when 40 ticks remain, at
    // page tick 0; at 30 remaining it is at tick 10. The last test rejects a timer larger than the
    // length, for which the unsigned subtraction would wrap. A race has no page to enter, so the
    // old one stays and is darkened below.
    if (running && total - remaining >= copy.transition_out && copy.target_page != 0 &&
        copy.target_page != ORVANE_PAGE_RACE && remaining <= total) {
        // Enter the target page ahead of the flow, as the flow itself will, so its entry
        // animation plays during the transition's in phase.
        copy.page = copy.target_page;
        copy.page_ticks = total - remaining - copy.transition_out;
        // The copy may still hold an earlier visit's choices, so the page is shown with the first
        // player choosing and nothing confirmed.
        if (copy.page == ORVANE_PAGE_CHARACTER) {
            copy.choosing_player = 0;
            copy.character_confirmed = 0;
        }
        if (copy.page == ORVANE_PAGE_COURSE) copy.course_view = copy.mode == 3 ? 1 : 0;
    }
    // Pages lie 4096 apart, which leaves space for the offsets below without two pages sharing a
    // key.
    int32_t key = int32_t(copy.page) * 4096;
    if (copy.page == ORVANE_PAGE_TITLE_MENU && copy.player_menu_open) key += 0xC8;
    if (copy.page == ORVANE_PAGE_MODE) key = 0x3001 + (copy.class_menu ? 1 : 0);
    if (copy.page == ORVANE_PAGE_COURSE || copy.page == ORVANE_PAGE_RECORDS) {
        // Outside Time Trial the course page's chosen view draws the course list as it was: its
        // entry animation does not play again while the race starts.
        const bool same_list = copy.page == ORVANE_PAGE_COURSE && copy.course_view == 2 && copy.mode != 1;
        // 0x11 is also the key of view 1, so going from view 1 to view 2 leaves it unchanged. In
        // mode 1, view 2 gets 0x12 and counts as a new view.
        key += same_list ? 0x11 : copy.course_view >= 2 ? 0x12
                                                        : 0x10 + copy.course_view;
    }
    mm_context context;
    // The context refers to local data, so it must not be kept after this call, and changes to the
    // copy have to be made before the pages run.
    mm_context_init(&context, menu, frame, &copy, canvas, copy.frame, key);
    // Start from the full canvas, whatever clip an earlier drawing left behind.
    ui_canvas_unclip(canvas);
    // Open options replace the page entirely, and returning here also skips the race fade.
    if (frame->options_view && frame->options_view->tab != 0) {
        mm_background(&context, 0);
        mm_options_overlay(&context, frame->options_view);
        return 1;
    }
    int drawn = 0;
    switch (copy.page) {
        case ORVANE_PAGE_TITLE_INTRO: drawn = mm_page_title(&context, 1); break;
        case ORVANE_PAGE_TITLE_MENU: drawn = mm_page_title(&context, 0); break;
        case ORVANE_PAGE_MODE: drawn = mm_page_mode(&context); break;
        case ORVANE_PAGE_TIME_TRIAL: drawn = mm_page_time_trial(&context); break;
        case ORVANE_PAGE_CHARACTER: drawn = mm_page_character(&context); break;
        case ORVANE_PAGE_COURSE: drawn = mm_page_course(&context); break;
        case ORVANE_PAGE_RECORDS: drawn = mm_page_records(&context); break;
        default: drawn = 0; break;
    }
    if (!drawn) return 0;
    if (running && copy.target_page == ORVANE_PAGE_RACE) {
        // The fade starts after 41 elapsed ticks and takes 32: at 57 it is half dark, at 73 black.
        // The subtraction is done in floats so that earlier ticks give a negative value, clamped
        // to 0. A transition one tick long goes straight to black.
        const float dark = total == 1 ? 1.0f : mm_clamp01((float(total) - float(remaining) - 41.0f) / 32.0f);
        if (dark > 0.0f) ui_tint_rect(canvas, 0, 0, canvas->width, canvas->height, 0xFF000000u, dark);
    }
    return 1;
}
