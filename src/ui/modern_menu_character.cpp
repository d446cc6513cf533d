// The character page: the driver grid of the current page with its platform tabs, page arrows
// and dots and player badges, the highlighted driver's preview and ratings, and after the
// confirmation the kart panel and the "Ready!" banner. Only draws: every cursor, page and stamp
// comes from the context's copy of the flow.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "canvas/menu_names.h"
#include "canvas/ui_shapes.h"
#include "canvas/ui_text.h"
#include "frontend/character_menu.h"
#include "frontend/frontend_flow.h"
#include "pack/native_image.h"
#include "ui/menu_driver_model.h"
#include "ui/modern_menu_chrome.h"
#include "ui/modern_menu_pages.h"

namespace {

constexpr float pi = 3.14159265f;
// Indexed by player number from 0: the badges and the cursor brackets take the same entry, so a
// player keeps one colour on the whole page.
constexpr uint32_t player_colours[4] = {0xffffd21e, 0xff3fb6ff, 0xff4cdc6a, 0xffff6fb4};

// What one grid slot shows, resolved once per drawing by look_at and then shared by the grid, the
// preview and the footer. `entry` may be null; `art` may be read only with has_art set and
// `native` only with portrait_3d set, and the two flags are never both set.
struct slot_look {
    const orvane_frontend_driver_slot* entry;
    bool has_art, portrait_3d, usable;
    orvane_character_slot_art art;
    orvane_native_image native;
};

slot_look look_at(mm_context* c, uint32_t page, uint32_t slot) {
    slot_look look{};
    look.entry = orvane_frontend_flow_driver_at(c->flow, page, slot);
    const uint32_t id = look.entry ? look.entry->character_id : 0;
    if (look.entry && look.entry->is_3d && id != 0) look.portrait_3d = mm_portrait_3d(c, id, &look.native) != 0;
    // Pack art is looked up only when no 3D portrait was found, so a 3D driver whose portrait is
    // not available can still fall back to it.
    if (!look.portrait_3d && c->frame && c->frame->pack)
        look.has_art = orvane_character_menu_slot_art(c->frame->pack, c->flow, page, slot, &look.art) != 0;
    const bool art = look.has_art || look.portrait_3d;
    // Slot 4, the random choice, is usable without an entry. For the others a non-zero id already
    // implies a non-null entry, so the tests must stay in this order for `present` to be read.
    look.usable = slot == 4 || (art && id != 0 && look.entry->present);
    return look;
}

// Unsigned on purpose: the difference stays right when the counter wraps, but a stamp ahead of
// `now` gives a huge age instead of a negative one (now 5, stamp 8: 4294967293), which callers see
// as an animation long finished.
uint32_t ticks_since(uint32_t now, int32_t stamp) { return now - uint32_t(stamp); }

// Draws one tab per distinct platform in the order the pages first show it, at most eight. The lit
// tab follows the current page's platform.
void platform_tabs(mm_context* c, uint64_t pages) {
    const orvane_frontend_flow& f = *c->flow;
    uint8_t platforms[8];
    uint32_t count = 0;
    for (uint64_t page = 0; page < pages && count < 8; ++page) {
        const uint8_t p = orvane_frontend_flow_page_platform(c->flow, uint32_t(page));
        // Once the first player has chosen, only pages of the flow's platform count, so the later
        // players see at most that single tab.
        if (f.choosing_player != 0 && p != f.platform) continue;
        if (std::find(platforms, platforms + count, p) == platforms + count) platforms[count++] = p;
    }
    // A lone platform 0 needs no tab; a lone tab of another platform is still drawn, since it
    // names the group.
    if (count == 0 || (count == 1 && platforms[0] == 0)) return;
    const uint8_t current = orvane_frontend_flow_page_platform(c->flow, f.character_page);
    float x = 120.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t p = platforms[i];
        const char* label = "Quorrel";
        if (p != 0) {
            const uint8_t group = orvane_frontend_flow_platform_group(c->flow, p);
            // Groups count from 1 and 0 means none, hence the index group - 1. A missing table, a
            // group above the count or a null name falls through to the generic label.
            label = group != 0 && f.group_names && group <= f.group_count && f.group_names[group - 1]
                        ? f.group_names[group - 1]
                        : "3D drivers";
        }
        const bool lit = p == current;
        const ui_text_style_info style = mm_style(UI_FONT_BLACK, lit ? 0xff3a2a00 : 0xFFFFFFFFu, mm_u(c, 26));
        ui_text_style_info fitted;
        ui_text_fit(&fitted, &style, label, mm_u(c, 300));
        // The text is measured in canvas pixels, while x advances in design units, so the width is
        // divided by the scale before 24 units of padding are added on each side: 150 pixels at
        // scale 0.5 give 300 + 48 = 348.
        const float w = ui_text_width(&fitted, label) / c->scale + 48.0f;
        const ui_paint fill = lit ? mm_vertical(0xfffff38c, 0xffffc21a, mm_y(c, 152), mm_y(c, 202)) : mm_solid(0x50002a5a);
        ui_fill_round_rect(c->canvas, &fill, mm_x(c, x), mm_y(c, 152), mm_u(c, w), mm_u(c, 50), mm_u(c, 25), 0.25f,
                           1.2f, 1.0f);
        ui_text_draw_centered(c->canvas, &fitted, 1, label, mm_x(c, x + w / 2.0f), mm_y(c, 177), 1.0f);
        x += w + 12.0f;
    }
}

// The badges of players whose final choice is this driver, stacked down the tile's right edge.
void player_badges(mm_context* c, uint32_t driver_id, float tx, float ty, float z, float o) {
    // With a single player the badges would say nothing, and id 0 marks an empty slot that could
    // match a choice not made yet.
    const orvane_frontend_flow& f = *c->flow;
    if (f.players < 2 || driver_id == 0) return;
    // All sizes derive from the tile's current size z, so badges grow with the tile. At z = 204 a
    // badge is 44.9 high and the step is 48.6, so the fourth ends at about 197, still inside the
    // tile.
    const float n = 0.06f * z, h = 0.22f * z, w = 0.36f * z;
    float top = ty + 0.5f * n;
    for (uint32_t p = 0; p < f.players && p < 4; ++p) {
        // Players before the choosing one are settled, the choosing one only after confirming, and
        // later ones not at all; their entries in player_choices are not shown.
        const bool settled = p < f.choosing_player || (p == f.choosing_player && f.character_confirmed);
        if (!settled || f.player_choices[p] != driver_id) continue;
        const ui_paint fill = mm_solid(player_colours[p]);
        const float left = tx + z - 0.5f * n - w;
        ui_fill_round_rect(c->canvas, &fill, mm_x(c, left), mm_y(c, top), mm_u(c, w), mm_u(c, h), mm_u(c, 0.4f * h),
                           0.0f, 1.2f, o);
        char text[8];
        std::snprintf(text, sizeof text, "P%u", p + 1);
        const ui_text_style_info style = mm_style(UI_FONT_BLACK, 0xff2e3440, mm_u(c, 0.75f * h));
        ui_text_draw_centered(c->canvas, &style, 1, text, mm_x(c, left + w / 2.0f), mm_y(c, top + h / 2.0f), o);
        top += h + 0.3f * n;
    }
}

// Draws the nine tiles, three to a row, 226 units apart. `a` is the panel's own entrance progress,
// so the tiles slide in from the left together with the panel behind them.
void grid(mm_context* c, float a, const slot_look looks[9]) {
    const orvane_frontend_flow& f = *c->flow;
    ui_canvas* canvas = c->canvas;
    const uint32_t S = f.character_cell;
    for (uint32_t i = 0; i < 9; ++i) {
        const slot_look& look = looks[i];
        // The stagger's start grows from 2 for tile 0 to 14 for tile 8, so the tiles pop in one
        // after another.
        const float t = mm_ease_back(mm_stagger(c, 2.0f + 1.5f * float(i), 12));
        const float o = mm_clamp01(1.5f * t);
        const float z = 204.0f * t * (i == S ? 1.06f : 1.0f);
        const float bx = 156.0f + 226.0f * float(i % 3) - 300.0f * (1.0f - a), by = 250.0f + 226.0f * float(i / 3);
        // Half of the size difference keeps the tile centred in its cell while it grows. The
        // selected tile ends at 216.24, so it starts 6.12 units further left and up than its
        // neighbours would.
        const float tx = bx + (204.0f - z) / 2.0f, ty = by + (204.0f - z) / 2.0f;
        const float X = mm_x(c, tx), Y = mm_y(c, ty), Z = mm_u(c, z);
        const ui_paint shadow = mm_solid(0x40002050);
        ui_fill_round_rect(canvas, &shadow, X, Y + 0.04f * Z, Z, Z, 0.13f * Z, 0.0f, 0.08f * Z, o);
        const bool art = look.has_art || look.portrait_3d;
        // Three faces: gold for the selected tile, white for the centre and for slots with a
        // picture, and a faint one for empty slots. An empty slot stays faint even when the cursor
        // is on it.
        const ui_paint face = i == 4 || art ? (i == S ? mm_vertical(0xfffff6a0, 0xffffc21a, Y, Y + Z)
                                                      : mm_vertical(0xf0ffffff, 0xe0d9eef9, Y, Y + Z))
                                            : mm_solid(0x40ffffff);
        ui_fill_round_rect(canvas, &face, X, Y, Z, Z, 0.13f * Z, 0.0f, 1.2f, o);
        const float n = 0.06f * Z;
        if (i == 4) {
            const ui_paint inner = mm_vertical(0xff8f6bff, 0xff3b2ad1, Y, Y + Z);
            ui_fill_round_rect(canvas, &inner, X + n, Y + n, Z - 2.0f * n, Z - 2.0f * n, 0.104f * Z, 0.0f, 1.2f, o);
            ui_text_style_info mark = mm_style(UI_FONT_BLACK, 0xFFFFFFFFu, 0.66f * Z);
            mark.outline_width = 0.03f * Z;
            mark.outline_color = 0xff2a1a90;
            const float dy = i == S ? 0.03f * Z * std::sin(5.0f * c->seconds) : 0.0f;
            ui_text_draw_centered(canvas, &mark, 1, "?", X + Z / 2.0f, Y + Z / 2.0f + dy, o);
            continue;
        }
        if (look.portrait_3d) {
            ui_image image;
            const float dy = i == S ? 0.02f * Z * std::sin(4.0f * c->seconds) : 0.0f;
            if (mm_native_view(&look.native, &image))
                ui_draw_image(canvas, &image, 0, 0xFFFFFFFFu, X + 2.0f * n, Y + 2.0f * n + dy, Z - 4.0f * n,
                              Z - 4.0f * n, o, 0.0f);
            continue;
        }
        if (!look.has_art) continue;
        // The slot's animations have consecutive ids: the base at rest, the next one while
        // highlighted, the one after that once confirmed. Tiles without the cursor stay on tick 0
        // and so stand still.
        uint32_t id = look.art.animation_base, tick = 0;
        if (i == S) {
            id += f.character_confirmed ? 2u : 1u;
            // Each animation starts from the event that caused it. Bit 1 of character_marks says
            // that confirm_frame holds a stamp and bit 0 that last_move_frame does; with neither
            // set the age of the page serves as the clock.
            if (f.character_confirmed && (f.character_marks & 2u)) tick = ticks_since(f.frame, f.confirm_frame);
            else if (f.character_marks & 1u) tick = ticks_since(f.frame, f.last_move_frame);
            else tick = f.page_ticks;
        }
        const ui_image* image = mm_art(c, ui_art_animation_frame(c->frame->pack, id, tick));
        // A driver may lack the highlighted or confirmed animation; the first frame of the resting
        // one then stands in, so the tile does not go blank.
        if (!image) image = mm_art(c, ui_art_animation_frame(c->frame->pack, look.art.animation_base, 0));
        if (image)
            ui_draw_image(canvas, image, look.usable ? 0u : 2u, 0xFFFFFFFFu, X + n, Y + n, Z - 2.0f * n, Z - 2.0f * n, o,
                          0.104f * Z);
        player_badges(c, look.entry ? look.entry->character_id : 0, tx, ty, z, o);
    }
}

// Draws an arrow on each side of the panel and a row of page dots below the tiles. `pages` must be
// at least 1, because pages - 1 is unsigned; the page calls this only from 2 on.
void page_marks(mm_context* c, uint64_t pages) {
    ui_canvas* canvas = c->canvas;
    const float a = 34.0f, w = 5.0f * std::sin(5.0f * c->seconds);
    const ui_paint white = mm_solid(0xFFFFFFFFu);
    for (int side = 0; side < 2; ++side) {
        // `k` mirrors the triangle for the right side, and `w` is subtracted on the left and added
        // on the right, so both arrows swing outwards and back together.
        const float apex = side == 0 ? 94.0f - w : 874.0f + w, k = side == 0 ? 1.0f : -1.0f;
        const float points[6] = {mm_x(c, apex - k * 0.6f * a), mm_y(c, 578), mm_x(c, apex + k * 0.4f * a),
                                 mm_y(c, 578 - a), mm_x(c, apex + k * 0.4f * a), mm_y(c, 578 + a)};
        ui_fill_convex(canvas, points, 3, &white, 1.2f, 0.9f);
    }
    const uint32_t current = c->flow->character_page;
    // The dots are 30 units apart and centred on 484, the middle of the panel (120 + 728 / 2).
    // Three pages put them at 454, 484 and 514.
    const float first = 484.0f - 15.0f * float(pages - 1);
    for (uint64_t i = 0; i < pages; ++i) {
        const bool lit = i == current;
        const ui_paint dot = mm_solid(lit ? 0xffffd21e : 0x90ffffff);
        ui_fill_circle(canvas, &dot, mm_x(c, first + 30.0f * float(i)), mm_y(c, 924), mm_u(c, lit ? 9.0f : 6.0f), 1.2f,
                       1.0f);
    }
}

// The highlighted 3D driver turning on its kart over the pedestal: the render is scaled about the
// bottom centre of its opaque pixels so that the model stays inside the preview's limits, and
// lifted by the bounce. False when it cannot be rendered.
bool model_preview(mm_context* c, const slot_look& look, float e, float p, float b) {
    const orvane_frontend_flow& f = *c->flow;
    const orvane_asset_pack* pack = c->frame->content_3d_pack;
    orvane_menu_driver_model* model = modern_menu_driver_model(c->menu);
    if (!pack || !model) return false;
    const float s = c->scale, D = 768.0f * s;
    orvane_menu_driver_model_request request{};
    request.driver = look.entry->character_id;
    request.kart = f.character_confirmed ? f.kart_id : 0;
    // The render is capped at 640 pixels a side, while it is drawn D pixels wide: at scale 1 a 640
    // pixel image is stretched to 768.
    request.size = uint32_t(std::clamp(int64_t(D), int64_t{8}, int64_t{640}));
    request.angle = 0.6 + 0.02 * double(c->tick);
    request.tick = f.character_confirmed ? ticks_since(f.frame, f.confirm_frame) : c->tick;
    request.confirmed = f.character_confirmed ? 1 : 0;
    ui_image image{};
    // Nothing has been drawn up to here, so on failure the caller can draw the flat portrait
    // without a half-finished preview under it.
    if (!orvane_menu_driver_model_render(model, pack, &request, &image)) return false;

    const float opacity = mm_clamp01(1.4f * p) * e;
    // `fy` is the floor line, 230.4 units below the preview's centre. The image is placed so that
    // the floor falls at 78 % of its height; shadow and model share this line.
    const float mx = mm_x(c, 1390.0f + 60.0f * (1.0f - p)), fy = mm_y(c, 540) + 0.36f * 640.0f * s;
    mm_kart_showcase(c, 0, c->tick, mx, mm_y(c, 540), mm_u(c, 640), opacity, 0.0f);
    const float L = mx - D / 2.0f, T = fy - 0.78f * D;
    // The opaque bounds of the render, in canvas pixels.
    const int32_t n = image.width;
    // Inverted start values mark an empty result: last_x stays -1 when no pixel has any alpha, and
    // the fitting below is then skipped.
    int32_t first_x = n, last_x = -1, first_y = n, last_y = -1;
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < n; ++x)
            if (image.pixels[size_t(y) * size_t(n) + size_t(x)] >> 24) {
                first_x = std::min(first_x, x);
                last_x = std::max(last_x, x);
                first_y = std::min(first_y, y);
                last_y = y;
            }
    float z = 1.0f, shift = 0.0f, centre = mx, bottom = fy;
    if (last_x >= 0) {
        const float k = D / float(n);
        // last_x and last_y are inclusive, so one is added to reach the far edge of the last
        // opaque pixel.
        const float left = L + float(first_x) * k, right = L + float(last_x + 1) * k, top = T + float(first_y) * k;
        bottom = T + float(last_y + 1) * k;
        centre = (left + right) / 2.0f;
        // The right limit is fixed at 1464, just short of the ratings panel at 1480, while the
        // left one moves with the model's entrance.
        const float right_limit = mm_x(c, 1464), left_limit = mx - 0.42f * 640.0f * s, top_limit = mm_y(c, 140);
        if (right_limit - left_limit > 1.0f && bottom - top_limit > 1.0f) {
            // Takes the tighter of the two fits and never enlarges. At scale 1 with the entrance
            // over, the limits are 342.8 apart, so a model 400 wide gets z = 0.857.
            z = std::min({1.0f, (right_limit - left_limit) / (right - left), (bottom - top_limit) / (bottom - top)});
            const float half = (right - left) * z / 2.0f;
            // Moves the scaled model back between the limits, and not at all when it already fits.
            // With limits 1121.2 and 1464, centre 1390 and half 100, the right edge at 1490 is 26
            // too far, so shift is -26.
            shift = std::max(left_limit - (centre - half), std::min(right_limit - (centre + half), 0.0f));
        }
    }
    // The key differs between drivers and between the two confirmation states: driver 7 gives 14
    // before and 15 after confirming.
    const int32_t key = int32_t(2 * request.driver + request.confirmed);
    z = mm_follow(c, 8, key, 1000.0f * z, 0.2f) / 1000.0f;
    // Followed in design units, so the remembered value keeps its meaning when the canvas changes
    // size.
    shift = mm_follow(c, 9, key, shift / s, 0.2f) * s;
    const ui_paint shadow = mm_solid(0x70000000);
    // The shadow stays on the floor line while the model jumps, and narrows as `b` rises (factor
    // 0.3 down to 0.22), which makes the jump readable.
    ui_fill_ellipse(c->canvas, &shadow, centre + shift, fy - 0.017f * 640.0f * s, (0.3f - 0.08f * b) * 640.0f * s * z,
                    0.07f * 640.0f * s * z, 16.0f * s, opacity);
    // Each corner is scaled about (centre, bottom), so the model's lowest opaque pixels stay on
    // the spot at every z; only the bounce lifts them, by 115.2 units at b = 1.
    ui_draw_image(c->canvas, &image, 0, 0xFFFFFFFFu, (L - centre) * z + centre + shift,
                  (T - bottom) * z + bottom - 0.18f * 640.0f * s * b, D * z, D * z, opacity, 0.0f);
    return true;
}

// Chooses between the random mark, the 3D model and the pack's figure. `e` is the page entrance,
// `p` the pop that restarts with each cursor move and lasts 10 ticks, and `b` the bounce height.
// An empty slot draws nothing.
void preview(mm_context* c, const slot_look& look) {
    const orvane_frontend_flow& f = *c->flow;
    ui_canvas* canvas = c->canvas;
    const float e = mm_ease_out(mm_stagger(c, 4, 16));
    const float t = (f.character_marks & 1u) ? float(ticks_since(f.frame, f.last_move_frame)) : float(f.page_ticks);
    const float p = mm_ease_back(mm_clamp01(t / 10.0f));
    float b = 0.0f;
    if (f.character_confirmed && (f.character_marks & 2u)) {
        const uint32_t since = ticks_since(f.frame, f.confirm_frame);
        // Half a sine wave over 20 ticks: 0 at the confirmation, 1 at tick 10, back near 0 at tick
        // 19. The limit also rejects the huge age of a stamp that lies ahead.
        if (since <= 19) b = std::sin(pi * float(since) / 20.0f);
    }
    // A lower bounce driven by a countdown: with 19 ticks left the sine is 0, around the middle it
    // reaches 0.7. Taking the maximum keeps a running confirmation bounce from being cut down.
    if (f.turn_ready_frame > f.frame) b = std::max(b, 0.7f * std::sin(pi * float(f.turn_ready_frame - f.frame) / 19.0f));
    if (f.character_cell == 4) {
        mm_kart_showcase(c, 0, c->tick, mm_x(c, 1390), mm_y(c, 540), mm_u(c, 640), e, 0.0f);
        ui_text_style_info mark = mm_style(UI_FONT_BLACK, 0xFFFFFFFFu, mm_u(c, 300));
        mark.outline_width = mm_u(c, 10);
        mark.outline_color = 0xff3b2ad1;
        mark.shadow_y = mm_u(c, 12);
        mark.shadow_blur = mm_u(c, 14);
        mark.shadow_color = 0x60001a40;
        ui_text_draw_centered(canvas, &mark, 1, "?", mm_x(c, 1390), mm_y(c, 500 + 14.0f * std::sin(3.0f * c->seconds)),
                              e * p);
        return;
    }
    if (look.portrait_3d) {
        if (model_preview(c, look, e, p, b)) return;
        // The model cannot be drawn: the portrait stands flat in its place.
        ui_image image;
        if (!mm_native_view(&look.native, &image)) return;
        const float size = mm_u(c, 0.55f * 640.0f * e * mm_clamp01(1.4f * p));
        ui_draw_image(canvas, &image, 0, 0xFFFFFFFFu, mm_x(c, 1390) - size / 2.0f,
                      mm_y(c, 540 + 10.0f * std::sin(3.0f * c->seconds) - 60.0f * b) - size / 2.0f, size, size, e,
                      0.0f);
        return;
    }
    if (look.has_art)
        mm_kart_showcase(c, look.art.figure_id, 2u * c->tick, mm_x(c, 1390 + 60.0f * (1.0f - p)), mm_y(c, 540),
                         mm_u(c, 640), mm_clamp01(1.4f * p) * e, b);
}

}  // namespace

// Draws a label and a five-step bar; x, y and width are canvas pixels and y is the middle line.
// `level` is expected from 0 to 5, as it is not clamped. `slot` names the follow state, so bars
// shown together need different ones: this page uses 1 and 2 for the driver, 5 to 7 for the kart,
// and 0, 3, 8 and 9 elsewhere.
void stat_bar(mm_context* c, const char* label, int32_t level, int slot, float x, float y, float width,
              float opacity) {
    ui_canvas* canvas = c->canvas;
    const float s = c->scale;
    ui_text_style_info style = mm_style(UI_FONT_BLACK, 0xFFFFFFFFu, 28.0f * s);
    style.shadow_y = 2.0f * s;
    style.shadow_color = 0x70002a5a;
    ui_text_draw_centered(canvas, &style, 0, label, x, y, opacity);
    // The label has a fixed 130 units and the bar takes the rest: a width of 320 leaves 190, or 38
    // for each step.
    const float bx = x + 130.0f * s, bw = width - 130.0f * s, h = 22.0f * s, top = y - h / 2.0f;
    const ui_paint track = mm_solid(0x50001a40);
    ui_fill_round_rect(canvas, &track, bx, top, bw, h, 11.0f * s, 0.0f, 1.2f, opacity);
    const float f = mm_follow(c, slot, 1, float(level) / 5.0f, 0.25f);
    if (f > 0.0f) {
        ui_paint fill;
        // The gradient spans the whole track, not just the filled part, so a given level has the
        // same colour on every bar.
        ui_paint_linear(&fill, 0xffffe55a, 0xffff9c00, bx, 0.0f, bx + bw, 0.0f);
        ui_fill_round_rect(canvas, &fill, bx, top, f * bw, h, 11.0f * s, 0.0f, 1.2f, opacity);
    }
    // Drawn after the fill so that the dividers stay visible across it; 1.5 units are taken off to
    // centre each 3 unit line on its boundary.
    for (int k = 1; k <= 4; ++k)
        ui_fill_rect(canvas, 0x60001a40, bx + float(k) * bw / 5.0f - 1.5f * s, top, 3.0f * s, h, opacity);
}

// Draws the page back to front: background, header, grid panel, tiles, cursor, preview, rating
// panels, banner, footer. It returns 1 even without a flow or frame, when only the background is
// drawn.
int mm_page_character(mm_context* c) {
    mm_background(c, 0);
    if (!c->flow || !c->frame) return 1;
    const orvane_frontend_flow& f = *c->flow;
    ui_canvas* canvas = c->canvas;
    const char *mode_name = nullptr, *class_name = nullptr;
    mm_mode_names(c->flow, &mode_name, &class_name);
    if (f.players >= 2) {
        char title[24];
        std::snprintf(title, sizeof title, "Player %u", unsigned(f.choosing_player) + 1u);
        mm_header(c, title, mode_name);
    } else {
        mm_header(c, mode_name, class_name);
    }
    uint64_t pages = orvane_frontend_flow_driver_pages(c->flow);
    // An empty list still counts as one page, so the grid is drawn with its centre tile.
    if (pages == 0) pages = 1;
    const float a = mm_ease_out(mm_stagger(c, 0, 16));
    mm_panel(c, 120.0f - 300.0f * (1.0f - a), 214, 728, 728, 30, a);
    platform_tabs(c, pages);

    slot_look looks[9];
    for (uint32_t i = 0; i < 9; ++i) looks[i] = look_at(c, f.character_page, i);
    grid(c, a, looks);

    // Clamped because it indexes looks; the grid compares the unclamped cell, so a cell above 8
    // highlights no tile there.
    const uint32_t S = std::min<uint32_t>(f.character_cell, 8);
    const int32_t key = int32_t(f.character_page) + 1;
    // The brackets glide to the selected cell but carry the panel's entrance offset too, so they
    // arrive with it. The key changes with the page, which keeps one page's motion apart from the
    // next.
    const float cx = mm_follow(c, 0, key, 156.0f + 226.0f * float(S % 3) - 300.0f * (1.0f - a), 0.4f);
    const float cy = mm_follow(c, 3, key, 250.0f + 226.0f * float(S / 3), 0.4f);
    const uint32_t bracket = f.players >= 2 ? player_colours[f.choosing_player % 4] : 0xffffd21e;
    mm_corner_brackets(c, bracket, mm_x(c, cx), mm_y(c, cy), mm_u(c, 204), mm_u(c, 204), mm_stagger(c, 8, 8));
    if (pages >= 2) page_marks(c, pages);

    const slot_look& chosen = looks[S];
    preview(c, chosen);
    const uint32_t driver = chosen.entry ? chosen.entry->character_id : 0;
    int32_t speed = 0, weight = 0;
    if (S != 4 && driver != 0 && orvane_menu_driver_stats(driver, &speed, &weight)) {
        const float s = mm_ease_out(mm_stagger(c, 8, 14));
        const float x = 1480.0f + 300.0f * (1.0f - s);
        mm_panel(c, x, 210, 380, 150, 22, s);
        stat_bar(c, "Speed", speed, 1, mm_x(c, x + 30), mm_y(c, 258), mm_u(c, 320), s);
        stat_bar(c, "Weight", weight, 2, mm_x(c, x + 30), mm_y(c, 312), mm_u(c, 320), s);
    }
    int32_t ratings[3] = {};
    // `kart` is null before the confirmation, for kart id 0 and when the lookup finds no name; the
    // panel and the footer's "Kart" hint both depend on it, so they appear together.
    const char* kart = f.character_confirmed && f.kart_id != 0 ? orvane_menu_kart(f.kart_id, ratings) : nullptr;
    if (kart) {
        mm_panel(c, 1480, 380, 380, 250, 22, 1.0f);
        char line[48];
        // The buffer holds kart names of up to 43 characters with the decoration; longer ones are
        // cut, not overrun.
        std::snprintf(line, sizeof line, "< %s >", kart);
        ui_text_style_info style = mm_style(UI_FONT_BLACK, 0xffffd21e, mm_u(c, 30));
        style.shadow_y = mm_u(c, 2);
        style.shadow_color = 0x70002a5a;
        ui_text_draw_centered(canvas, &style, 1, line, mm_x(c, 1670), mm_y(c, 420), 1.0f);
        stat_bar(c, "Speed", ratings[0], 5, mm_x(c, 1510), mm_y(c, 480), mm_u(c, 320), 1.0f);
        stat_bar(c, "Accel", ratings[1], 6, mm_x(c, 1510), mm_y(c, 534), mm_u(c, 320), 1.0f);
        stat_bar(c, "Handling", ratings[2], 7, mm_x(c, 1510), mm_y(c, 588), mm_u(c, 320), 1.0f);
    }
    if (f.character_confirmed) {
        // Without a confirmation stamp the age is taken as 20, beyond both the 12 ticks of growth
        // and the 6 of fading in, so the banner stands at full size at once.
        const float t = (f.character_marks & 2u) ? float(ticks_since(f.frame, f.confirm_frame)) : 20.0f;
        const float k = mm_ease_back(mm_clamp01(t / 12.0f));
        ui_text_style_info ready = mm_style(UI_FONT_BLACK_ITALIC, 0xffffd21e, mm_u(c, 96.0f * k));
        ready.outline_width = mm_u(c, 8.0f * k);
        ready.outline_color = 0xff7a3d00;
        ready.shadow_y = mm_u(c, 8);
        ready.shadow_blur = mm_u(c, 10);
        ready.shadow_color = 0x80001a40;
        ui_text_draw_centered(canvas, &ready, 1, "Ready!", mm_x(c, 1390), mm_y(c, 900), mm_clamp01(t / 6.0f));
    }
    const char* message = S == 4 ? "Random" : driver != 0 ? orvane_menu_driver_name(driver)
                                                          : nullptr;
    if (!f.character_confirmed) {
        const mm_hint hints[3] = {{1, "Back"}, {3, "Horn"}, {0, "OK"}};
        mm_footer(c, message, hints, 3);
    } else if (kart) {
        const mm_hint hints[3] = {{1, "Back"}, {7, "Kart"}, {0, "Continue"}};
        mm_footer(c, message, hints, 3);
    } else {
        const mm_hint hints[2] = {{1, "Back"}, {0, "Continue"}};
        mm_footer(c, message, hints, 2);
    }
    // Drivers without a text name show the pack's name picture instead. It has to come after
    // mm_footer to lie on top of the bar, and has_art guarantees that frame->pack is present.
    if (!message && chosen.has_art) {
        const ui_image* plate = ui_art_image(c->menu->art, c->frame->pack, chosen.art.name_id, 0);
        if (plate && plate->width > 0 && plate->height > 0) {
            // The height is fixed and the width follows the picture's proportions: 200 x 40
            // becomes 220 x 44 at scale 1.
            const float h = mm_u(c, 44), w = h * float(plate->width) / float(plate->height);
            ui_draw_image(canvas, plate, 1, 0xFFFFFFFFu, float(canvas->width) / 2.0f - w / 2.0f,
                          float(canvas->height) - mm_u(c, 48) - h / 2.0f, w, h, 1.0f, 0.0f);
        }
    }
    return 1;
}
