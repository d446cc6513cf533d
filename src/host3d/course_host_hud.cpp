// The race HUD and the intro overlay of the 3D course host, drawn on the vector canvas.
#include "host3d/course_host_hud.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "base/game_tick.h"
#include "canvas/menu_names.h"
#include "canvas/ui_shapes.h"
#include "canvas/ui_text.h"
#include "course3d_format/course_3d.h"
#include "pack/item_table.h"
#include "pack/native_image.h"
#include "render3d/item_scene.h"
#include "ui/modern_menu_core.h"

namespace host3d {

namespace {

// Draws one viewport's race overlay and the course intro overlay. draw_course_hud works out one
// scale and margin from the viewport and hands them to the helpers, so every element grows and
// shrinks together. It paints from back to front: ink first, then the item box, the texts, the
// minimap and the countdown. Ink and item pictures share one scratch image in the host, so each is
// converted directly before its own draw call. An item box refusal ends the pass early; other
// elements without data are left out.
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kInk = 0xFF14213Du;  // outlines
constexpr uint32_t kOtherDot = 0xFFE6EEF8u;
constexpr uint32_t kBalloonRed = 0xFFFF5A6Eu;
constexpr uint32_t kBakedIconSide = 16;

// Every HUD text: face 2 with an outline and a soft drop shadow, both scaled by `weight`.
ui_text_style_info hud_text(uint32_t colour, float size, float s, float weight = 1.0f) {
    ui_text_style_info style;
    ui_text_style(&style, UI_FONT_BLACK_ITALIC, colour, size);
    style.outline_width = 5.0f * s * weight;
    style.outline_color = kInk;
    style.shadow_x = 4.0f * s * weight;
    style.shadow_y = 6.0f * s * weight;
    style.shadow_color = 0x60000000u;
    return style;
}

// Horizontal alignment passed to the text calls: which edge, or the middle, of the text the given
// x stands for.
constexpr int kLeft = 0, kCentre = 1, kRight = 2;

// The scratch image sits directly behind the baked icons in the same buffer, so that buffer must
// have room for HUD_SCRATCH_SIDE squared pixels after them.
uint32_t* scratch_of(orvane_course_3d_host* h) { return h->item_icons + ORVANE_COURSE_3D_HOST_ICON_PIXELS; }

// Converts an item-scene picture of at most 64 x 64 into the scratch image; false for a larger
// or empty one, which is then not drawn.
bool to_scratch(orvane_course_3d_host* h, const orvane_native_image* image, ui_image* out) {
    // The size test has to come before the copy, since nothing later bounds the writes into the
    // scratch image. On false, `out` keeps its old value.
    if (image == nullptr || image->pixels == nullptr || image->width == 0 || image->height == 0 ||
        image->width > HUD_SCRATCH_SIDE || image->height > HUD_SCRATCH_SIDE)
        return false;
    // Rows are packed at the picture's own width, not at 64: a 32 x 32 picture fills the first
    // 1024 pixels, which matches the width given to `out`.
    uint32_t* scratch = scratch_of(h);
    for (uint32_t y = 0; y < image->height; ++y)
        for (uint32_t x = 0; x < image->width; ++x)
            scratch[y * image->width + x] = orvane_native_image_pixel(image, x, y);
    *out = ui_image{scratch, image->width, image->height};
    return true;
}

// Draws three copies of one ink picture while the player's ink timer runs. Without an item world,
// or with a slot outside its racers, nothing is drawn.
void draw_ink(orvane_course_3d_host* h, ui_canvas* canvas, const course_hud_view* v, float x0, float y0, float w,
              float hgt) {
    if (v->items == nullptr || v->player >= v->items->status.racer_count) return;
    const uint16_t timer = v->items->status.racers[v->player].ink_left;
    ui_image image{};
    if (timer == 0 || !to_scratch(h, orvane_mesh_item_scene_overlay(h->item_scene, HUD_INK_OVERLAY_SLOT), &image))
        return;
    // The blot's side follows the longer viewport side: 1920 x 1080 gives about 806 pixels. Blots
    // near an edge reach past the viewport, so the canvas clip has to cut them.
    const float b = 0.42f * std::max(w, hgt);
    // Full strength until 60 ticks are left, then a linear fade: 30 ticks left give 0.5.
    const float opacity = std::min(static_cast<float>(timer) / 60.0f, 1.0f);
    const float centres[3][2] = {{0.30f, 0.45f}, {0.68f, 0.35f}, {0.55f, 0.70f}};
    for (const auto& c : centres)
        ui_draw_image(canvas, &image, 0, kWhite, x0 + c[0] * w - b / 2, y0 + c[1] * hgt - b / 2, b, b, opacity, 0);
}

// The item box at (x, y) of side p; 0 when the item world refuses the player.
int draw_item_box(orvane_course_3d_host* h, ui_canvas* canvas, const course_hud_view* v, float x, float y, float p,
                  float s) {
    int16_t code = 0;
    // Asked before any part of the box is drawn, so a refusal leaves no empty frame behind.
    if (orvane_mesh_items_hud(v->items, v->player, &code) != 0) return 0;
    const float radius = 0.24f * p;
    ui_paint paint;
    ui_paint_solid(&paint, 0x50000000u);
    // The shadow goes first, 6 * s lower than the box, so that the box covers all but its lower
    // rim.
    ui_fill_round_rect(canvas, &paint, x, y + 6 * s, p, p, radius, 0, 8 * s, 1);
    ui_paint_linear(&paint, 0xC02A4A8Cu, 0xC0102446u, x, y, x, y + p);
    ui_fill_round_rect(canvas, &paint, x, y, p, p, radius, 0, 1, 1);
    ui_stroke_round_rect(canvas, kWhite, x, y, p, p, radius, 0, std::max(6 * s, 2.0f), 1);

    // Going through uint16_t keeps a negative code within 16 bits: -1 becomes 65535, not
    // 4294967295.
    const uint32_t item = static_cast<uint16_t>(code);
    ui_image image{};
    if (to_scratch(h, orvane_mesh_item_scene_icon(h->item_scene, item), &image)) {
        // Scales the longer side to 78% of the box and keeps the proportions, so a picture that is
        // not square still fits.
        const float k = 0.78f * p / static_cast<float>(std::max(image.width, image.height));
        const float iw = image.width * k, ih = image.height * k;
        ui_draw_image(canvas, &image, 0, kWhite, std::floor(x + (p - iw) / 2), std::floor(y + (p - ih) / 2), iw, ih, 1,
                      0);
    } else if (const orvane_item_row* row = orvane_item_row_of(item); row != nullptr && row->icon >= 0) {
        // Baked icons lie one after another, 256 pixels each, so icon 3 starts at pixel 768.
        const ui_image baked{h->item_icons + kBakedIconSide * kBakedIconSide * row->icon, 16, 16};
        // A whole multiple of 16, and at least 16, keeps the pixels even under nearest sampling.
        // With p = 156, 0.72 * p is 112.32, which gives 7 * 16 = 112.
        const float c = std::max(16.0f, 16.0f * std::floor(0.72f * p / 16.0f));
        ui_draw_image(canvas, &baked, UI_IMAGE_NEAREST, kWhite, std::floor(x + (p - c) / 2),
                      std::floor(y + (p - c) / 2), c, c, 1, 0);
    }
    // An item with neither picture leaves the box empty and still counts as success.
    return 1;
}

void draw_coins(orvane_course_3d_host* h, ui_canvas* canvas, const course_hud_view* v, float left, float bottom,
                float s) {
    const orvane_mesh_course_coins_config& coins = h->actor_config.coins;
    // Coins show only when the course enables them and the host's mode shares a bit with the mask.
    if (!coins.enabled || (coins.mode_mask & h->mode) == 0) return;
    // Raised 110 * s above the bottom margin so that the row stands over the lap text.
    const float r = 26 * s, cx = left + r, cy = bottom - 110 * s;
    ui_paint paint;
    ui_paint_solid(&paint, 0xFFB87400u);
    ui_fill_circle(canvas, &paint, cx, cy, r, 1, 1);
    ui_paint_linear(&paint, 0xFFFFE880u, 0xFFFFB000u, cx, cy - r, cx, cy + r);
    ui_fill_circle(canvas, &paint, cx, cy, 0.78f * r, 1, 1);
    ui_stroke_circle(canvas, kInk, cx, cy, r, std::max(4 * s, 1.5f), 1);
    // Shows zero when there is no actor world or the slot lies beyond the coin array, which also
    // guards the index.
    const uint32_t held =
        v->actors != nullptr && v->player < ORVANE_MESH_COIN_RACERS ? v->actors->coins.coins[v->player] : 0;
    char text[16];
    std::snprintf(text, sizeof text, "\xC3\x97%02u", held);
    const ui_text_style_info style = hud_text(kWhite, 50 * s, s);
    ui_text_draw_centered(canvas, &style, kLeft, text, left + 62 * s, cy, 1);
}

// The suffix is placed against the right margin first; its measured width then tells where the
// larger number must end.
void draw_place(ui_canvas* canvas, uint32_t place, float right, float bottom, float s) {
    const uint32_t colour = place_colour(place);
    const char* suffix = place_suffix(place);
    const ui_text_style_info small = hud_text(colour, 76 * s, s);
    ui_text_draw(canvas, &small, kRight, suffix, right, bottom - 4 * s, 1);
    char number[16];
    std::snprintf(number, sizeof number, "%u", place);
    const ui_text_style_info big = hud_text(colour, 190 * s, s);
    ui_text_draw(canvas, &big, kRight, number, right - ui_text_width(&small, suffix) - 4 * s, bottom, 1);
}

// `at` kept inside [low + r, low + size - r] (the middle when the span is narrower than 2r).
float within(float at, float low, float size, float r) {
    // Needed before std::clamp, whose behaviour is undefined when the lower bound exceeds the
    // upper one.
    if (size <= 2 * r) return low + size / 2;
    return std::clamp(at, low + r, low + size - r);
}

void draw_minimap(orvane_course_3d_host* h, ui_canvas* canvas, const course_hud_view* v, float y0, float right,
                  float hgt, float s) {
    orvane_course_3d_minimap_info map{};
    ui_image image{};
    // The minimap is requested only once the course is open; if any step fails, neither map nor
    // dots are drawn.
    if (!h->course_open || !orvane_course_3d_minimap(&h->course, &map) || !mm_native_view(&map.image, &image)) return;
    // The longer side of the map becomes 300 * s, whatever the image's resolution.
    const float k = 300 * s / static_cast<float>(std::max(image.width, image.height));
    const float iw = image.width * k, ih = image.height * k;
    const float ix = right - iw, iy = y0 + (hgt - ih) / 2;
    ui_draw_image(canvas, &image, 0, kWhite, ix, iy, iw, ih, 0.85f, 0);
    const double span_x = static_cast<double>(map.high_x) - map.low_x;
    const double span_y = static_cast<double>(map.high_y) - map.low_y;
    // A zero span would divide by zero below, so the map then stays without dots.
    if (v->runs == nullptr || span_x == 0 || span_y == 0) return;
    // Capped at the host's racer limit, since `count` bounds every index into `runs`.
    const uint32_t count = std::min<uint32_t>(v->racer_count, ORVANE_COURSE_3D_HOST_RACERS);
    const float outline = std::max(2.5f * s, 1.0f);
    // The other racers in slot order, the player last so that its dot is on top.
    for (uint32_t n = 0; n <= count; ++n) {
        // The extra pass at n == count stands for the player. With 4 racers and player 1 the order
        // is 0, 2, 3, 1.
        const uint32_t slot = n < count ? n : v->player;
        const bool player = n == count;
        // Skips the player's slot on its ordinary turn, and also drops a player slot that is
        // outside the run records.
        if ((!player && slot == v->player) || slot >= count) continue;
        const orvane_fixed_3d_vec& at = v->runs[slot].kart.position;
        const float r = player ? 11 * s : 7 * s;
        // A kart beyond the mapping's bounds (they need not hold the whole course) sits on the
        // map's edge: the dot stays inside the map's box.
        const float px = within(ix + static_cast<float>((at.x - static_cast<double>(map.low_x)) / span_x) * iw, ix, iw, r);
        const float py = within(iy + static_cast<float>((at.y - static_cast<double>(map.low_y)) / span_y) * ih, iy, ih, r);
        ui_paint paint;
        // The mask keeps the index inside the four colours, so slot 5 takes colour 1.
        ui_paint_solid(&paint, player ? HUD_PLAYER_COLOURS[v->player & 3] : kOtherDot);
        ui_fill_circle(canvas, &paint, px, py, r, 1, 1);
        ui_stroke_circle(canvas, kInk, px, py, r, outline, 1);
    }
}

void draw_countdown(ui_canvas* canvas, const course_hud_view* v, float cx, float cy, float s) {
    char text[16];
    float size = 220 * s, opacity = 1;
    uint32_t colour = kWhite;
    if (v->countdown) {
        std::snprintf(text, sizeof text, "%u", countdown_digit(v->countdown_ticks));
        // The fraction of the current second still to run. Squared, it shrinks the digit quickly
        // at first and gently later: at 179 ticks the 3 is about 1.24 times its base size, at 121
        // almost exactly 1.
        const float f = static_cast<float>(v->countdown_ticks % 60) / 60.0f;
        size *= 1 + 0.25f * f * f;
    } else if (v->race_ticks <= 59) {
        std::snprintf(text, sizeof text, "GO!");
        colour = HUD_YELLOW;
        opacity = go_opacity(v->race_ticks);
    } else {
        return;
    }
    const ui_text_style_info style = hud_text(colour, size, s, 1.6f);
    ui_text_draw_centered(canvas, &style, kCentre, text, cx, cy, opacity);
}

}  // namespace

float hud_scale(float width, float height) {
    const float by_height = height / 1080.0f, by_width = width / 1500.0f;
    // std::min returns its first argument when a comparison involves NaN, so only the height needs
    // the test; a NaN width already yields by_height. A 960 x 1080 half screen gives min(1, 0.64)
    // = 0.64.
    return std::isnan(by_height) ? by_width : std::min(by_height, by_width);
}

int format_race_time(uint32_t ticks, char* text, size_t text_size) {
    // Beyond 2^32 hundredths (over a year) the text stops.
    const uint64_t hundredths = tova_ticks_hundredths(ticks);
    const uint32_t shown = static_cast<uint32_t>(std::min<uint64_t>(hundredths, UINT32_MAX));
    return modern_menu_host_format_time(text, text_size, shown);
}

const char* place_suffix(uint32_t place) {
    static const char* const suffixes[4] = {"th", "st", "nd", "rd"};
    // The range test keeps 11, 12 and 13 from taking the ending of their last digit: 13 gives
    // "th", 23 gives "rd".
    return place % 10 < 4 && !(place >= 10 && place <= 19) ? suffixes[place % 10] : suffixes[0];
}

uint32_t place_colour(uint32_t place) {
    static const uint32_t podium[3] = {0xFFFFD23Au, 0xFFE6EEF8u, 0xFFF0A060u};
    // Place 0 fails the first test, so place - 1 cannot wrap around; it shares the last colour
    // with places from 4 up.
    return place >= 1 && place <= 3 ? podium[place - 1] : 0xFF9FE0FFu;
}

// Rounds up without adding to the ticks first, so large counts cannot overflow: 121 gives 3, 120
// gives 2, 0 gives 0.
uint32_t countdown_digit(uint32_t countdown_ticks) { return countdown_ticks / 60 + (countdown_ticks % 60 != 0); }

float go_opacity(uint32_t race_ticks) {
    if (race_ticks >= 60) return 0;
    // Stays at 1 through tick 30, then falls linearly: tick 45 gives 0.5.
    return std::min(2.0f * (1.0f - static_cast<float>(race_ticks) / 60.0f), 1.0f);
}

int draw_course_hud(orvane_course_3d_host* h, ui_canvas* canvas, const course_hud_view* v, int32_t x, int32_t y,
                    int32_t width, int32_t height) {
    if (h == nullptr || canvas == nullptr || v == nullptr) return 0;
    const float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
    const float w = static_cast<float>(width), hgt = static_cast<float>(height);
    const float s = hud_scale(w, hgt), m = 48 * s;
    const float right = x0 + w - m, bottom = y0 + hgt - m;

    draw_ink(h, canvas, v, x0, y0, w, hgt);
    // A battle player in revenge has no item box, and the item world is not asked at all. On a
    // refusal the ink is already on the canvas, but nothing after it is drawn.
    if (!(v->battle && v->revenge) && h->items_enabled && !draw_item_box(h, canvas, v, x0 + m, y0 + m, 156 * s, s))
        return 0;

    char text[32];
    format_race_time(v->race_ticks, text, sizeof text);
    const float timer_line = y0 + m + 34 * s;
    ui_text_style_info style = hud_text(kWhite, 62 * s, s);
    ui_text_draw_centered(canvas, &style, kRight, text, right, timer_line, 1);
    if (v->label != nullptr) {
        style = hud_text(HUD_YELLOW, 48 * s, s);
        // Swings between 0.10 and 1.00, so the label never vanishes fully; one cycle takes about
        // 79 selector ticks.
        const float pulse = 0.55f + 0.45f * std::sin(0.08f * static_cast<float>(h->selector_ticks));
        ui_text_draw_centered(canvas, &style, kCentre, v->label, x0 + w / 2, timer_line, pulse);
    }
    if (v->split_screen) {
        std::snprintf(text, sizeof text, "P%u", v->player + 1);
        style = hud_text(HUD_PLAYER_COLOURS[v->player & 3], 44 * s, s);
        ui_text_draw_centered(canvas, &style, kRight, text, right, y0 + m + 104 * s, 1);
    }

    if (v->battle) {
        std::snprintf(text, sizeof text, "%u", v->balloons);
        style = hud_text(kBalloonRed, 150 * s, s);
        ui_text_draw(canvas, &style, kRight, text, right, bottom - 52 * s, 1);
        style = hud_text(kWhite, 46 * s, s);
        // Revenge takes precedence over the count, and zero balloons use the plural.
        const char* caption = v->revenge ? "Revenge Bomb" : v->balloons == 1 ? "balloon"
                                                                             : "balloons";
        ui_text_draw(canvas, &style, kRight, caption, right, bottom, 1);
    } else {
        style = hud_text(HUD_YELLOW, 38 * s, s);
        ui_text_draw(canvas, &style, kLeft, "LAP", x0 + m, bottom, 1);
        // Measured while `style` still holds the caption's size, because the next assignment
        // replaces it.
        const float after = x0 + m + ui_text_width(&style, "LAP") + 12 * s;
        std::snprintf(text, sizeof text, "%u/%u", v->lap, v->lap_count);
        style = hud_text(kWhite, 76 * s, s);
        ui_text_draw(canvas, &style, kLeft, text, after, bottom, 1);
        draw_coins(h, canvas, v, x0 + m, bottom, s);
        if (v->place != 0) draw_place(canvas, v->place, right, bottom, s);
    }

    draw_minimap(h, canvas, v, y0, right, hgt, s);
    // Drawn last so that the digit or "GO!" lies over everything else, a little above the
    // viewport's middle.
    draw_countdown(canvas, v, x0 + w / 2, y0 + 0.42f * hgt, s);
    return 1;
}

// Scales by the whole canvas rather than a player's viewport. A course without a name still gets
// the skip hint.
void draw_intro_hud(orvane_course_3d_host* h, ui_canvas* canvas) {
    if (h == nullptr || canvas == nullptr) return;
    const float w = static_cast<float>(canvas->width), hgt = static_cast<float>(canvas->height);
    const float s = hud_scale(w, hgt);
    ui_text_style_info style = hud_text(kWhite, 76 * s, s);
    if (h->meta.name != nullptr) ui_text_draw(canvas, &style, kLeft, h->meta.name, 48 * s, hgt - 48 * s, 1);
    style = hud_text(HUD_YELLOW, 38 * s, s);
    ui_text_draw(canvas, &style, kRight, "A  Skip", w - 48 * s, hgt - 48 * s, 1);
}

}  // namespace host3d
