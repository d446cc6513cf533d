/*
 * Paints the common parts of a menu screen onto a ui_canvas: the moving checkered background,
 * title decoration, header, footer hints, panels, selection brackets, icons and tabs. Shapes are
 * laid down back to front, so the order of the fills inside a function decides what covers what,
 * and the background has to come before everything else in a frame. Motion is computed afresh from
 * the context's seconds, tick and age; the one thing kept between calls is the background buffer
 * held by the menu. mm_panel and mm_tab convert their positions with mm_x and mm_y, while
 * mm_button_glyph, mm_icon and mm_corner_brackets use canvas coordinates exactly as given.
 */
#include "ui/modern_menu_chrome.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "canvas/ui_draw_list.h"
#include "canvas/ui_shapes.h"
#include "canvas/ui_text.h"

namespace {

// Packed as alpha, red, green, blue from the top byte down, the same layout draw_field writes. The
// gamepad glyphs and the footer's arrow and confirm label share it, so a change here recolours
// them together.
constexpr uint32_t gold = 0xFFFFD21E;

ui_paint linear(uint32_t from, uint32_t to, float x0, float y0, float x1, float y1) {
    ui_paint p;
    ui_paint_linear(&p, from, to, x0, y0, x1, y1);
    return p;
}

// Callers pass a feather of about 1 for a crisp shape and a larger one for a soft shadow, as
// mm_corner_brackets does with the same rectangles.
void box(ui_canvas* canvas, float x, float y, float w, float h, float radius, uint32_t colour, float feather,
         float opacity) {
    const ui_paint p = mm_solid(colour);
    ui_fill_round_rect(canvas, &p, x, y, w, h, radius, 0.0f, feather, opacity);
}

// A bar of the given width from A to B; nothing when the two are closer than 0.001.
void bar(ui_canvas* canvas, float ax, float ay, float bx, float by, float width, uint32_t colour, float opacity) {
    const float dx = bx - ax, dy = by - ay, length = std::sqrt(dx * dx + dy * dy);
    // The length divides the direction below, so coincident ends have to leave before that.
    if (length < 0.001f) return;
    // The direction turned by a quarter and scaled to half the width. For a bar from (0,0) to
    // (10,0) with width 4 this is (0,2), which gives corners at y = 2 and y = -2.
    const float nx = -dy / length * width / 2.0f, ny = dx / length * width / 2.0f;
    mm_quad(canvas, ax + nx, ay + ny, bx + nx, by + ny, bx - nx, by - ny, ax - nx, ay - ny, mm_solid(colour), 1.0f,
            opacity);
}

// Scrambles an index into well-spread bits with no stored random state, so the same input gives
// the same sparkle on every frame. The xor-shifts and the odd multipliers can each be undone, so
// different inputs give different results; zero stays zero.
uint32_t mix_bits(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// Blends one 8-bit channel and puts it back in its place, rounding down. With 200 and 100 the
// result is (600 + 100) / 4 = 175. Two values of 255 give 255, so nothing carries into the
// neighbouring channel.
uint32_t channel_mix(uint32_t a, uint32_t b, int shift) {
    return ((3u * ((a >> shift) & 255u) + ((b >> shift) & 255u)) / 4u) << shift;
}

// 3:1 weighted blend of two opaque pixels.
uint32_t weigh(uint32_t a, uint32_t b) {
    return 0xFF000000u | channel_mix(a, b, 16) | channel_mix(a, b, 8) | channel_mix(a, b, 0);
}

// The checkered field at half resolution, enlarged onto the canvas; false when the buffer
// cannot grow (the canvas keeps what it held).
bool draw_field(mm_context* c) {
    ui_canvas* canvas = c->canvas;
    modern_menu* menu = c->menu;
    if (!menu) return false;
    const int32_t W = canvas->width, H = canvas->height;
    // Halves are rounded up so that odd sizes are still covered. The field has one more column and
    // one more row than that, because the enlargement reads the next sample: with a height of
    // 1080, hh is 540 and canvas row 1079 blends field rows 539 and 540.
    const int32_t hw = (W + 1) / 2, hh = (H + 1) / 2;
    const int32_t fw = hw + 1;
    // Room for hh + 1 field rows plus one spare row at the end for the vertical blend. The
    // capacity is counted in pixels, not bytes, and the product is taken in 64 bits.
    const uint64_t need = uint64_t(hh + 2) * uint64_t(fw);
    if (menu->background_capacity < need) {
        // The result goes to a temporary first: when realloc fails the old block is still valid,
        // and the menu keeps its pointer and capacity as they were. The buffer only grows, and its
        // old contents do not matter because the field is recomputed on every call.
        void* grown = std::realloc(menu->background, need * sizeof(uint32_t));
        if (!grown) return false;
        menu->background = static_cast<uint32_t*>(grown);
        menu->background_capacity = need;
    }
    uint32_t* field = menu->background;
    uint32_t* spare = field + size_t(hh + 1) * size_t(fw);
    const float s = c->scale;
    // Lengths are halved here because the field is computed at half resolution; a cell of 84 field
    // pixels at scale 1 covers 168 canvas pixels.
    const float cell = 168.0f * s / 2.0f;
    const float drift = c->seconds * 26.0f * s / 2.0f;
    // The glow is centred 18% across and, since glow_y is added to the row position below, 10% of
    // the height above the top edge. It fades to zero at glow_r.
    const float glow_x = 0.18f * float(hw + 1), glow_y = 0.1f * float(hh + 1);
    const float glow_r = 1.1f * float(std::max(hw + 1, hh + 1));
    const float glow_r2 = glow_r * glow_r;
    const float rows = float(std::max(hh, 1));
    for (int32_t j = 0; j <= hh; ++j) {
        const float t = float(j) / rows;
        const float fy = float(j) + 0.5f;
        const float gy = fy + glow_y;
        uint32_t* out = field + size_t(j) * size_t(fw);
        for (int32_t i = 0; i <= hw; ++i) {
            const float fx = float(i) + 0.5f;
            // Rotates the sample by 0.33 radians (the factors are its cosine and sine), adds the
            // drift and measures in cells. The offset of 1000 in both u and v moves the grid by
            // whole cells, and their even sum leaves the checker parity unchanged.
            const float u = (fx * 0.94604236f - fy * 0.32404304f + drift) / cell + 1000.0f;
            const float v = (fx * 0.32404304f + fy * 0.94604236f + 0.35f * drift) / cell + 1000.0f;
            const float fu = std::floor(u), fv = std::floor(v);
            const int checker = int((int64_t(fu) + int64_t(fv)) & 1);
            // Distance to the nearest cell edge, in field pixels. Within one pixel of the edge the
            // pattern ramps from 0.5 to its full value: at a distance of 0.5 a light cell gives
            // 0.75 and a dark one 0.25, so the two sides meet without a jagged step.
            const float eu = std::fabs(u - std::round(u)), ev = std::fabs(v - std::round(v));
            const float e = std::min(eu, ev) * cell;
            const float pattern = e < 1.0f ? (float(checker) - 0.5f) * e + 0.5f : float(checker);
            const float gx = float(i) - glow_x;
            const float g = std::max(0.0f, 1.0f - (gx * gx + gy * gy) / glow_r2);
            // Checker and glow add at most 14 + 34 = 48. Without them the colour runs from (52,
            // 190, 246) at the top to (10, 104, 206) at the bottom, so no channel goes negative
            // before the unsigned conversion. At these values only blue can pass 255 and need the
            // clamp: 246 + 0.4 * 48 is 265.2.
            const float k = 14.0f * pattern + 34.0f * g;
            const uint32_t r = uint32_t(std::min(255.0f, 52.0f - 42.0f * t + k));
            const uint32_t gg = uint32_t(std::min(255.0f, 190.0f - 86.0f * t + 0.8f * k));
            const uint32_t b = uint32_t(std::min(255.0f, 246.0f - 40.0f * t + 0.4f * k));
            out[i] = 0xFF000000u | (r << 16) | (gg << 8) | b;
        }
    }
    // Enlarges in two passes, first between field rows into the spare row, then between columns.
    // Away from the edges each canvas pixel therefore weighs its four nearest samples 9:3:3:1.
    // Only the clip rectangle is written, and that rectangle has to lie inside the canvas.
    for (int32_t y = canvas->clip_y0; y < canvas->clip_y1; ++y) {
        const int32_t fr = y / 2;
        // Even rows lean on the sample above and odd rows on the one below: row 10 mixes field
        // rows 5 and 4, row 11 mixes 5 and 6. The first two canvas rows use field row 0 alone,
        // which also keeps the index from reaching -1.
        const int32_t nb = y < 2 ? 0 : ((y & 1) ? fr + 1 : fr - 1);
        const uint32_t* a = field + size_t(fr) * size_t(fw);
        const uint32_t* b = field + size_t(nb) * size_t(fw);
        for (int32_t x = 0; x < fw; ++x) spare[x] = weigh(a[x], b[x]);
        uint32_t* row = canvas->pixels + int64_t(y) * canvas->stride;
        for (int32_t x = canvas->clip_x0; x < canvas->clip_x1; ++x) {
            // Column 0 has no sample to its left, so it takes the blended row unchanged.
            if (x == 0) {
                row[0] = spare[0];
                continue;
            }
            const int32_t fx = x / 2;
            row[x] = weigh(spare[fx], spare[(x & 1) ? fx + 1 : fx - 1]);
        }
    }
    return true;
}

// Scatters 2 by 2 white dots whose places stay fixed while their brightness flickers. The place
// comes from a hash of the index alone, and the brightness from a second hash that also takes in
// the tick. The canvas must have a positive width and height, which mm_background checks, because
// both are used as divisors.
void draw_sparkles(mm_context* c) {
    ui_canvas* canvas = c->canvas;
    const uint32_t n = mm_background_sparkles(canvas->width, canvas->height);
    const uint32_t W = uint32_t(canvas->width), H = uint32_t(canvas->height);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t h = mix_bits(17u + k * 0x9E3779B1u);
        // Integer division holds the same value for six ticks, so a dot changes brightness at that
        // pace and not on every tick.
        const uint32_t l = mix_bits(h ^ (c->tick / 6u));
        // Low bytes 181 to 255 pass, which is 75 of 256, so roughly 29% of the dots show at a
        // time. Their opacity runs from 1/160 up to 75/160, about 0.47. The test also keeps the
        // unsigned subtraction below from wrapping.
        if ((l & 0xFFu) < 181u) continue;
        // Clearing the lowest bit puts the dots on even coordinates, in step with the
        // half-resolution field beneath.
        const uint32_t x = (h % W) & ~1u, y = ((h >> 12) % H) & ~1u;
        ui_fill_rect(canvas, 0xFFFFFFFFu, float(x), float(y), 2.0f, 2.0f, float((l & 0xFFu) - 180u) / 160.0f);
    }
}

// Slides a pale slanted panel in from the right over 22 units of age, starting half a canvas width
// away, then draws light streaks that rise across it. The outer corners go 10 pixels past the
// canvas so that their soft edges stay out of view.
void draw_title_decoration(mm_context* c) {
    ui_canvas* canvas = c->canvas;
    const float W = float(canvas->width), H = float(canvas->height);
    const float p = mm_ease_out(float(c->age) / 22.0f);
    const float slide = (1.0f - p) * W / 2.0f;
    const float top_left = 0.42f * W + slide, bottom_left = 0.24f * W + slide;
    // The panel's shadow: the same slanted edge moved to the left with a wide feather. It has to
    // be drawn before the panel, which covers all but the fringe.
    mm_quad(canvas, top_left - mm_u(c, 26), -10, W + 10, -10, W + 10, H + 10, bottom_left - mm_u(c, 26), H + 10,
            mm_solid(0x40003060), mm_u(c, 40), 1.0f);
    mm_quad(canvas, top_left, -10, W + 10, -10, W + 10, H + 10, bottom_left, H + 10,
            linear(0xFFFBFDFF, 0xFFD9E3EA, 0.3f * W, 0.0f, W, H), 1.5f, 1.0f);
    const float t = mm_u(c, 14);
    mm_quad(canvas, top_left + 1.2f * t, -10, top_left + 2.2f * t, -10, bottom_left + 2.2f * t, H + 10,
            bottom_left + 1.2f * t, H + 10, mm_solid(0xFF39B6F2), 1.2f, 0.9f);
    // Nine streaks, each with speed, phase, length, position and width taken from a hash of its
    // index, so they need no stored state and look the same on every run.
    for (uint32_t k = 0; k < 9; ++k) {
        const uint32_t u = 0x7EF1B349u + k * 0x30A5F0BDu;
        const uint32_t w = (u ^ (u >> 15)) * 0x846CA68Bu;
        const uint32_t bits = w ^ (w >> 16);
        const float speed = float(bits & 0xFFu) / 255.0f * 0.5f + 0.35f;
        const float phase = float((w >> 18) & 0xFFu) / 255.0f;
        // Keeping only the fractional part makes each streak loop. The speed lies between 0.35 and
        // 0.85 loops per second, and the base travels from 1.1 H, below the canvas, to -0.2 H,
        // above it.
        const float f0 = speed * c->seconds + phase;
        const float f = f0 - std::floor(f0);
        const float y = H * (1.1f - 1.3f * f);
        const float L = mm_u(c, 220.0f + 2.0f * float((bits >> 4) & 0x7Fu));
        // The base moves right by 0.45 for each pixel it rises, which is the lean of the quad
        // drawn below, so a streak glides along its own direction and not sideways.
        const float x0 = (0.3f + 0.75f * float((bits >> 8) & 0x3FFu) / 1023.0f) * W + 0.45f * (H - y) - 0.2f * H;
        const float width = mm_u(c, float((bits & 3u) + 3u));
        mm_quad(canvas, x0, y, x0 + width, y, x0 + width + 0.45f * L, y - L, x0 + 0.45f * L, y - L,
                linear(0x00A8D8F0, 0x90A8D8F0, x0, y, x0 + 0.45f * L, y - L), 1.2f, p);
    }
}

// Labels for glyphs 0 to 6. Glyph 7 has an empty label because mm_button_glyph draws it as a
// cross, and larger numbers show a question mark without reading past the tables. The two tables
// must stay seven entries long and in the same order.
const char* glyph_label(uint32_t glyph, bool gamepad) {
    static const char* const pad[] = {"A", "B", "+", "\xE2\x80\x93", "L", "R", "L R"};
    static const char* const keys[] = {"Enter", "Esc", "Space", "Tab", "A", "S", "A/S"};
    if (glyph < 7) return gamepad ? pad[glyph] : keys[glyph];
    return glyph == 7 ? "" : "?";
}

// Without frame data the answer is false, so the keyboard labels are used.
bool gamepad_glyphs(const mm_context* c) { return c->frame && c->frame->gamepad_glyphs; }


}  // namespace

// The corners go round the outline in order and must form a convex shape, since they are handed
// straight to ui_fill_convex. Listing them row by row would cross the edges.
void mm_quad(ui_canvas* canvas, float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3,
             const ui_paint& paint, float feather, float opacity) {
    const float points[8] = {x0, y0, x1, y1, x2, y2, x3, y3};
    ui_fill_convex(canvas, points, 4, &paint, feather, opacity);
}

// One sparkle for every 2048 pixels, rounded down: 1920 by 1080 gives 1012. The product is taken
// in 64 bits so that large canvases do not overflow.
uint32_t mm_background_sparkles(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    const uint64_t area = uint64_t(width) * uint64_t(height);
    return area < 2048u ? 0u : uint32_t(area >> 11);
}

// Offers the field to the canvas as a draw command first. When ui_canvas_emit returns zero,
// draw_field computes it on the processor, which needs a pixel buffer. If that fails the sparkles
// are left out as well, while the title decoration is drawn either way.
void mm_background(mm_context* c, int title_decoration) {
    if (!c || !c->canvas || c->canvas->width <= 0 || c->canvas->height <= 0) return;
    ui_canvas* canvas = c->canvas;
    ui_draw_command command{};
    command.kind = UI_DRAW_MENU_BACKGROUND;
    command.background = ui_draw_menu_background_params{c->scale, c->seconds};
    bool field = true;
    if (!ui_canvas_emit(canvas, &command)) field = canvas->pixels && draw_field(c);
    if (field) draw_sparkles(c);
    if (title_decoration) draw_title_decoration(c);
}

// Gives the width mm_button_glyph will use, so that a caller can place something to the left of a
// glyph before drawing it. Round and cross glyphs are square; the others grow with their text but
// never fall below the size. At size 40, a text of 60 gives 28 + 60 = 88, and a text of 5 gives
// 40.
float mm_button_glyph_width(mm_context* c, uint32_t glyph, float size) {
    if (!c) return 0.0f;
    const bool pad = gamepad_glyphs(c);
    if (glyph == 7 || (pad && glyph <= 1)) return size;
    // Measured at 0.62 of the size while the label is drawn at 0.56, which leaves a little extra
    // room at the sides. If the drawn size is raised, raise this one with it.
    const ui_text_style_info style = mm_style(UI_FONT_BLACK, 0xFFFFFFFFu, 0.62f * size);
    return std::max(size, 0.7f * size + ui_text_width(&style, glyph_label(glyph, pad)));
}

// Draws a glyph with its left edge at x and its middle at cy, and returns its width so that the
// caller can move on. There are four looks: the cross for glyph 7, a ring for gamepad glyphs 0 and
// 1, an outlined box for the other gamepad glyphs, and a key cap for the keyboard.
float mm_button_glyph(mm_context* c, uint32_t glyph, float x, float cy, float size, float opacity) {
    if (!c || !c->canvas) return 0.0f;
    ui_canvas* canvas = c->canvas;
    const bool pad = gamepad_glyphs(c);
    const float width = mm_button_glyph_width(c, glyph, size);
    const float top = cy - size / 2.0f;
    const char* label = glyph_label(glyph, pad);
    if (glyph == 7) {
        const uint32_t colour = pad ? gold : 0xFFFFFFFFu;
        box(canvas, x + 0.35f * size, top + 0.08f * size, 0.3f * size, 0.84f * size, 0.075f * size, colour, 1.0f,
            opacity);
        box(canvas, x + 0.08f * size, cy - 0.15f * size, 0.84f * size, 0.3f * size, 0.075f * size, colour, 1.0f,
            opacity);
        const ui_paint dot = mm_solid(0x60000000);
        ui_fill_circle(canvas, &dot, x + size / 2.0f, cy, 0.084f * size, 1.0f, opacity);
    } else if (pad && glyph <= 1) {
        ui_stroke_circle(canvas, gold, x + size / 2.0f, cy, size / 2.0f, 0.1f * size, opacity);
        const ui_text_style_info style = mm_style(UI_FONT_BLACK, gold, 0.66f * size);
        ui_text_draw_centered(canvas, &style, 1, label, x + size / 2.0f, cy, opacity);
    } else if (pad) {
        ui_stroke_round_rect(canvas, gold, x, top, width, size, 0.32f * size, 0.0f, 0.09f * size, opacity);
        const ui_text_style_info style = mm_style(UI_FONT_BLACK, gold, 0.56f * size);
        ui_text_draw_centered(canvas, &style, 1, label, x + width / 2.0f, cy, opacity);
    } else {
        // The key cap is a grey base with a lighter face set 0.1 of the size higher, so the base
        // shows as a rim beneath. The label is raised by the same 0.04 as the face to stay centred
        // on it.
        box(canvas, x, top + 0.06f * size, width, size, 0.2f * size, 0xFF9AA6B4, 1.0f, opacity);
        const ui_paint face = mm_vertical(0xFFFFFFFFu, 0xFFDFE6EE, top, top + size);
        ui_fill_round_rect(canvas, &face, x, top - 0.04f * size, width, size, 0.2f * size, 0.0f, 1.0f, opacity);
        const ui_text_style_info style = mm_style(UI_FONT_BLACK, 0xFF2E3440, 0.56f * size);
        ui_text_draw_centered(canvas, &style, 1, label, x + width / 2.0f, cy - 0.04f * size, opacity);
    }
    return width;
}

// Slides the title in from the left while it fades in, both driven by the same eased value over 14
// units of age. A null title draws nothing, and a null or empty badge is left out.
void mm_header(mm_context* c, const char* title, const char* badge) {
    if (!c || !c->canvas || !title) return;
    ui_canvas* canvas = c->canvas;
    const float p = mm_ease_out(float(c->age) / 14.0f);
    const float slide = -mm_u(c, 120) * (1.0f - p);
    ui_text_style_info style = mm_style(UI_FONT_BLACK_ITALIC, 0xFFFFFFFFu, mm_u(c, 64));
    style.outline_width = mm_u(c, 2);
    style.outline_color = 0x60003060;
    style.shadow_y = mm_u(c, 4);
    style.shadow_blur = mm_u(c, 6);
    style.shadow_color = 0x80002A5A;
    const float left = mm_x(c, c->visible_left);
    const float tx = mm_x(c, c->visible_left + 96) + slide;
    const float baseline = mm_y(c, c->visible_top + 104);
    const float tw = ui_text_width(&style, title);
    const float top = baseline - mm_u(c, 62), height = mm_u(c, 82);
    const ui_paint band = mm_vertical(0xA0062A55, 0xC0031A38, top, top + height);
    // The band starts to the left of the visible area and reaches past the end of the title, so
    // its width depends on the measured text. The text must be measured with the style it is drawn
    // in.
    ui_fill_round_rect(canvas, &band, left - mm_u(c, 40) + slide, top, mm_u(c, 120) + (tx - left) + tw, height,
                       mm_u(c, 6), 0.35f, 1.0f, p);
    const ui_paint accent = mm_vertical(0xFFFF5A52, 0xFFD0141A, top, top + height);
    ui_fill_round_rect(canvas, &accent, tx - mm_u(c, 52), top, mm_u(c, 18), height, mm_u(c, 3), 0.35f, 1.0f, p);
    ui_text_draw(canvas, &style, 0, title, tx, baseline, p);
    if (badge && badge[0]) {
        const ui_text_style_info bs = mm_style(UI_FONT_BLACK, 0xFF2E3440, mm_u(c, 34));
        const float px = tx + tw + mm_u(c, 30), pw = ui_text_width(&bs, badge) + mm_u(c, 40);
        const ui_paint pill = mm_vertical(0xFFFFF38C, 0xFFFFC61A, baseline - mm_u(c, 44), baseline);
        ui_fill_round_rect(canvas, &pill, px, baseline - mm_u(c, 48), pw, mm_u(c, 50), mm_u(c, 10), 0.3f, 1.0f, p);
        ui_text_draw_centered(canvas, &bs, 1, badge, px + pw / 2.0f, baseline - mm_u(c, 23), p);
    }
}

// Draws the bar along the bottom edge with its hints and an optional centred message. The hints
// are walked three times, so the place of one depends first on its glyph: 1 at the far left, 2 and
// above after it, 0 at the right. Array order matters only within a group. A null hints pointer is
// accepted whatever the count.
void mm_footer(mm_context* c, const char* centre_message, const mm_hint* hints, uint32_t hint_count) {
    if (!c || !c->canvas) return;
    ui_canvas* canvas = c->canvas;
    const float W = float(canvas->width), H = float(canvas->height);
    const float b = H - mm_u(c, 96), m = b + mm_u(c, 48);
    mm_quad(canvas, -10, b - mm_u(c, 6), W + 10, b - mm_u(c, 6), W + 10, H, -10, H, mm_solid(0x50000000), mm_u(c, 18),
            1.0f);
    const ui_paint band = mm_vertical(0xE6202429, 0xF2101216, b, H);
    mm_quad(canvas, -10, b, W + 10, b, W + 10, H + 2, -10, H + 2, band, 1.0f, 1.0f);
    ui_fill_rect(canvas, 0x40FFFFFF, -10, b, W + 20, mm_u(c, 2), 1.0f);
    const ui_text_style_info label = mm_style(UI_FONT_BLACK, 0xFFFFFFFFu, mm_u(c, 34));
    const float g = mm_u(c, 46);
    float x = mm_x(c, c->visible_left + 48);
    if (hints) {
        for (uint32_t i = 0; i < hint_count; ++i) {
            if (hints[i].glyph != 1) continue;
            // An arrow pointing left: the head ends at 0.55 g and the shaft starts at 0.5 g, and
            // the overlap hides the seam. The glyph follows at 1.12 g, so with g at 46 it begins
            // about 51.5 pixels after x.
            const float head[6] = {x, m, x + 0.55f * g, m - 0.42f * g, x + 0.55f * g, m + 0.42f * g};
            const ui_paint arrow = mm_solid(gold);
            ui_fill_convex(canvas, head, 3, &arrow, 1.0f, 1.0f);
            mm_quad(canvas, x + 0.5f * g, m - 0.16f * g, x + 0.92f * g, m - 0.16f * g, x + 0.92f * g, m + 0.16f * g,
                    x + 0.5f * g, m + 0.16f * g, mm_solid(gold), 1.0f, 1.0f);
            const float gw = mm_button_glyph(c, 1, x + 1.12f * g, m, g, 1.0f);
            const float lx = x + 1.12f * g + gw + mm_u(c, 14);
            const char* text = hints[i].label ? hints[i].label : "";
            ui_text_draw_centered(canvas, &label, 0, text, lx, m, 1.0f);
            x = lx + ui_text_width(&label, text) + mm_u(c, 46);
        }
        // Carries on from the x left by the first pass, so these hints move up to the left margin
        // when there is no hint with glyph 1.
        for (uint32_t i = 0; i < hint_count; ++i) {
            if (hints[i].glyph < 2) continue;
            const float gw = mm_button_glyph(c, hints[i].glyph, x, m, g, 1.0f);
            const float lx = x + gw + mm_u(c, 14);
            const char* text = hints[i].label ? hints[i].label : "";
            ui_text_draw_centered(canvas, &label, 0, text, lx, m, 1.0f);
            x = lx + ui_text_width(&label, text) + mm_u(c, 46);
        }
        const ui_text_style_info confirm = mm_style(UI_FONT_BLACK, gold, mm_u(c, 42));
        // Glyph 0 hints are laid out from right to left, so the first one in the array ends up
        // furthest right. The label is measured and placed before the glyph, because the glyph
        // stands to its left.
        float right = mm_x(c, c->visible_right - 56);
        for (uint32_t i = 0; i < hint_count; ++i) {
            if (hints[i].glyph != 0) continue;
            const char* text = hints[i].label ? hints[i].label : "";
            const float lw = ui_text_width(&confirm, text);
            ui_text_draw_centered(canvas, &confirm, 0, text, right - lw, m, 1.0f);
            const float gx = right - lw - mm_u(c, 16) - mm_button_glyph_width(c, 0, g);
            mm_button_glyph(c, 0, gx, m, g, 1.0f);
            right = gx - mm_u(c, 46);
        }
    }
    if (centre_message && centre_message[0]) {
        const ui_text_style_info style = mm_style(UI_FONT_BLACK, 0xFFFFFFFFu, mm_u(c, 50));
        ui_text_style_info fitted;
        // Fits a long message into a width of 640 units, to limit how far it spreads towards the
        // hints on either side.
        ui_text_fit(&fitted, &style, centre_message, mm_u(c, 640));
        ui_text_draw_centered(canvas, &fitted, 1, centre_message, W / 2.0f, m, 1.0f);
    }
}

// Three layers over the same rounded rectangle: a soft shadow moved down, a translucent body and a
// pale outline. What lies behind shows through the body, so the panel has to follow the
// background.
void mm_panel(mm_context* c, float x, float y, float width, float height, float radius, float opacity) {
    if (!c || !c->canvas) return;
    ui_canvas* canvas = c->canvas;
    const float X = mm_x(c, x), Y = mm_y(c, y), w = mm_u(c, width), h = mm_u(c, height), r = mm_u(c, radius);
    const ui_paint shadow = mm_solid(0x40002050);
    ui_fill_round_rect(canvas, &shadow, X, Y + mm_u(c, 10), w, h, r, 0.0f, mm_u(c, 30), opacity);
    const ui_paint body = mm_vertical(0x70FFFFFF, 0x40E8F6FF, Y, Y + h);
    ui_fill_round_rect(canvas, &body, X, Y, w, h, r, 0.0f, 1.0f, opacity);
    ui_stroke_round_rect(canvas, 0xB0FFFFFF, X, Y, w, h, r, 0.0f, mm_u(c, 3), opacity);
}

// Frames a rectangle with four L-shaped corners that breathe in and out. The gap swings between 6
// and 12 units, and each arm is 30% of the shorter side, so the arms on one edge never meet.
void mm_corner_brackets(mm_context* c, uint32_t colour, float x, float y, float width, float height,
                        float opacity) {
    if (!c || !c->canvas) return;
    const float pad = mm_u(c, (0.5f + 0.5f * std::sin(7.0f * c->seconds)) * 6.0f + 6.0f);
    const float L = 0.3f * std::min(width, height), T = mm_u(c, 10), r = 0.4f * T;
    const float x0 = x - pad, y0 = y - pad, x1 = x + width + pad, y1 = y + height + pad;
    // Two bars for each corner, one lying and one standing, as left, top, width and height.
    const float boxes[8][4] = {{x0, y0, L, T}, {x0, y0, T, L}, {x1 - L, y0, L, T}, {x1 - T, y0, T, L}, {x0, y1 - T, L, T}, {x0, y1 - L, T, L}, {x1 - L, y1 - T, L, T}, {x1 - T, y1 - L, T, L}};
    const float o = mm_u(c, 3);
    // The shadows of all the bars come first; drawing each bar together with its shadow would let
    // a later shadow darken an arm already painted.
    for (const auto& b : boxes) box(c->canvas, b[0] + o, b[1] + o, b[2], b[3], r, 0x80705000, mm_u(c, 6), opacity);
    for (const auto& b : boxes) box(c->canvas, b[0], b[1], b[2], b[3], r, colour, 1.2f, opacity);
}

// Draws a symbol from simple shapes around (cx, cy), with z as roughly half its size, so it scales
// with no image behind it. An unlisted number draws nothing, and mm_tab relies on this when it
// passes icon 0.
void mm_icon(mm_context* c, uint32_t icon, uint32_t colour, float cx, float cy, float z, float opacity) {
    if (!c || !c->canvas) return;
    ui_canvas* canvas = c->canvas;
    const ui_paint p = mm_solid(colour);
    switch (icon) {
        case 1: {
            const float cup[12] = {cx - 0.62f * z, cy - 0.7f * z, cx + 0.62f * z, cy - 0.7f * z,
                                   cx + 0.55f * z, cy - 0.15f * z, cx + 0.2f * z, cy + 0.2f * z,
                                   cx - 0.2f * z, cy + 0.2f * z, cx - 0.55f * z, cy - 0.15f * z};
            ui_fill_convex(canvas, cup, 6, &p, 1.0f, opacity);
            ui_stroke_circle(canvas, colour, cx - 0.62f * z, cy - 0.42f * z, 0.3f * z, 0.12f * z, opacity);
            ui_stroke_circle(canvas, colour, cx + 0.62f * z, cy - 0.42f * z, 0.3f * z, 0.12f * z, opacity);
            box(canvas, cx - 0.1f * z, cy + 0.15f * z, 0.2f * z, 0.35f * z, 0.0f, colour, 1.0f, opacity);
            box(canvas, cx - 0.45f * z, cy + 0.48f * z, 0.9f * z, 0.24f * z, 0.06f * z, colour, 1.0f, opacity);
            break;
        }
        case 2:
            ui_stroke_circle(canvas, colour, cx, cy + 0.08f * z, 0.72f * z, 0.16f * z, opacity);
            box(canvas, cx - 0.18f * z, cy - 0.95f * z, 0.36f * z, 0.2f * z, 0.05f * z, colour, 1.0f, opacity);
            bar(canvas, cx, cy + 0.08f * z, cx, cy - 0.38f * z, 0.14f * z, colour, opacity);
            bar(canvas, cx, cy + 0.08f * z, cx + 0.32f * z, cy + 0.22f * z, 0.14f * z, colour, opacity);
            break;
        case 3: {
            box(canvas, cx - 0.62f * z, cy - 0.8f * z, 0.12f * z, 1.6f * z, 0.0f, colour, 1.0f, opacity);
            const float q = 0.32f * z, ox = cx - 0.5f * z, oy = cy - 0.78f * z;
            // The five filled squares of a 3 by 3 checkerboard; the other four stay open, and the
            // outline of 3 q closes the shape around them.
            const int cells[5][2] = {{0, 0}, {2, 0}, {1, 1}, {0, 2}, {2, 2}};
            for (const auto& cell : cells)
                box(canvas, ox + float(cell[0]) * q, oy + float(cell[1]) * q, q, q, 0.0f, colour, 1.0f, opacity);
            ui_stroke_round_rect(canvas, colour, ox, oy, 3.0f * q, 3.0f * q, 0.0f, 0.0f, 0.06f * z, opacity);
            break;
        }
        case 4: {
            ui_fill_ellipse(canvas, &p, cx, cy - 0.2f * z, 0.55f * z, 0.68f * z, 1.0f, opacity);
            mm_quad(canvas, cx - 0.12f * z, cy + 0.55f * z, cx + 0.12f * z, cy + 0.55f * z, cx + 0.04f * z,
                    cy + 0.44f * z, cx - 0.04f * z, cy + 0.44f * z, p, 1.0f, opacity);
            bar(canvas, cx, cy + 0.55f * z, cx - 0.12f * z, cy + 0.95f * z, 0.07f * z, colour, opacity);
            const ui_paint light = mm_solid(0x80FFFFFF);
            ui_fill_ellipse(canvas, &light, cx - 0.22f * z, cy - 0.45f * z, 0.12f * z, 0.2f * z, 1.0f, opacity);
            break;
        }
        case 5:
            // Eight teeth, one every 45 degrees (0.785 radians). They start at 0.45 z, inside the
            // ring drawn next, so the joints are hidden.
            for (int k = 0; k < 8; ++k) {
                const float a = float(k) * 0.78539816f, ca = std::cos(a), sa = std::sin(a);
                bar(canvas, cx + ca * 0.45f * z, cy + sa * 0.45f * z, cx + ca * 0.88f * z, cy + sa * 0.88f * z,
                    0.3f * z, colour, opacity);
            }
            ui_stroke_circle(canvas, colour, cx, cy, 0.62f * z, 0.34f * z, opacity);
            break;
        case 6: {
            ui_fill_circle(canvas, &p, cx, cy - 0.18f * z, 0.62f * z, 1.0f, opacity);
            box(canvas, cx - 0.62f * z, cy - 0.18f * z, 1.24f * z, 0.62f * z, 0.0f, colour, 1.0f, opacity);
            // Three circles of radius 0.21 z spaced 0.42 z apart, so they just touch and span the
            // width of the body as a scalloped lower edge.
            for (float sx : {cx - 0.42f * z, cx, cx + 0.42f * z})
                ui_fill_circle(canvas, &p, sx, cy + 0.44f * z, 0.21f * z, 1.0f, opacity);
            const ui_paint eye = mm_solid(0xFF1B3A5C);
            ui_fill_ellipse(canvas, &eye, cx - 0.22f * z, cy - 0.22f * z, 0.1f * z, 0.16f * z, 1.0f, opacity);
            ui_fill_ellipse(canvas, &eye, cx + 0.22f * z, cy - 0.22f * z, 0.1f * z, 0.16f * z, 1.0f, opacity);
            break;
        }
        case 7: {
            // The rear figure is fainter and is drawn first, so that the front one overlaps it.
            const float back = 0.7f * opacity;
            ui_fill_circle(canvas, &p, cx + 0.32f * z, cy - 0.42f * z, 0.26f * z, 1.0f, back);
            box(canvas, cx - 0.02f * z, cy - 0.1f * z, 0.7f * z, 0.75f * z, 0.3f * z, colour, 1.0f, back);
            ui_fill_circle(canvas, &p, cx - 0.25f * z, cy - 0.32f * z, 0.3f * z, 1.0f, opacity);
            box(canvas, cx - 0.65f * z, cy + 0.02f * z, 0.8f * z, 0.8f * z, 0.34f * z, colour, 1.0f, opacity);
            break;
        }
        case 8:
            ui_fill_circle(canvas, &p, cx, cy - 0.35f * z, 0.34f * z, 1.0f, opacity);
            box(canvas, cx - 0.5f * z, cy + 0.05f * z, z, 0.8f * z, 0.4f * z, colour, 1.0f, opacity);
            break;
        case 9: {
            const float tri[6] = {cx - 0.38f * z, cy - 0.55f * z, cx + 0.6f * z, cy, cx - 0.38f * z, cy + 0.55f * z};
            ui_fill_convex(canvas, tri, 3, &p, 1.0f, opacity);
            break;
        }
        case 10:
            for (float y : {cy - 0.42f * z, cy, cy + 0.42f * z}) {
                ui_fill_circle(canvas, &p, cx - 0.55f * z, y, 0.11f * z, 1.0f, opacity);
                box(canvas, cx - 0.32f * z, y - 0.09f * z, 0.9f * z, 0.18f * z, 0.09f * z, colour, 1.0f, opacity);
            }
            break;
        default: break;
    }
}

// Paints one slanted tab from its shadow up to its label and always returns 0, so the result says
// nothing about clicks. Selected wins over disabled for the face and rim, but the disabled look
// still applies to the label and the icon disc.
int mm_tab(mm_context* c, const char* label, const char* badge, int selected, uint32_t icon, uint32_t image_id,
           float x, float y, float width, float height, float opacity, int disabled) {
    // Written as a negated comparison so that a NaN opacity also leaves here.
    if (!c || !c->canvas || !(opacity > 0.0f)) return 0;
    ui_canvas* canvas = c->canvas;
    float X = mm_x(c, x), Y = mm_y(c, y), Wd = mm_u(c, width), Ht = mm_u(c, height);
    // Grows the tab by the same amount on both sides, so its centre stays put. Everything below,
    // from slant to text size, follows the enlarged height.
    if (selected) {
        X -= mm_u(c, 10);
        Wd += mm_u(c, 20);
        Y -= mm_u(c, 5);
        Ht += mm_u(c, 10);
    }
    const float slant = 0.24f * Ht;
    const float pulse = 0.5f + 0.5f * std::sin(6.5f * c->seconds);
    const ui_paint shadow = mm_solid(selected ? 0x70604000 : 0x50003060);
    ui_fill_chevron_bar(canvas, &shadow, X + mm_u(c, 4), Y + mm_u(c, 10), Wd, Ht, slant, mm_u(c, 18), opacity);
    uint32_t rim = 0xFFD88F00;
    ui_paint face;
    if (selected) {
        const ui_paint halo = mm_solid(0xC0FFF6B0);
        // The halo's strength swings between 0.10 and 1.00 of the opacity at the same rate as
        // pulse, so it is brightest when the side markers stand furthest out.
        ui_fill_chevron_bar(canvas, &halo, X - mm_u(c, 8), Y - mm_u(c, 8), Wd + mm_u(c, 16), Ht + mm_u(c, 16),
                            1.2f * slant, mm_u(c, 16), opacity * (0.55f + 0.45f * std::sin(6.5f * c->seconds)));
        face = mm_vertical(0xFFFFFBB8, 0xFFFFBF00, Y, Y + Ht);
        ui_paint_stop(&face, 0xFFFFE55A, 0.48f);
    } else if (disabled) {
        rim = 0xFF8EA4B4;
        face = mm_vertical(0xFFD5DDE3, 0xFFB7C3CD, Y, Y + Ht);
    } else {
        rim = 0xFFA9D4EC;
        face = mm_vertical(0xFFFFFFFFu, 0xFFD6ECF8, Y, Y + Ht);
        ui_paint_stop(&face, 0xFFF4FAFE, 0.5f);
    }
    const ui_paint rim_paint = mm_solid(rim);
    ui_fill_chevron_bar(canvas, &rim_paint, X, Y, Wd, Ht, slant, 1.2f, opacity);
    const float e = mm_u(c, 4);
    // The face is inset by e over the full-size rim, and what remains visible forms the border.
    // The slant shrinks a little too, since the bar is now smaller.
    ui_fill_chevron_bar(canvas, &face, X + e, Y + e, Wd - 2 * e, Ht - 2 * e, slant - 0.4f * e, 1.2f, opacity);
    {
        const int32_t saved[4] = {canvas->clip_x0, canvas->clip_y0, canvas->clip_x1, canvas->clip_y1};
        // The gloss is limited to the top 46% by clipping a taller bar, which keeps the slanted
        // sides in line with the face. With Y at 100 and Ht at 80 the cut is at row 136. Taking
        // the minimum with the saved edge means the clip is never widened beyond the caller's.
        const int32_t limit = int32_t(std::floor(Y + 0.46f * Ht));
        ui_canvas_clip(canvas, saved[0], saved[1], saved[2], std::min(saved[3], limit));
        const ui_paint gloss = mm_vertical(0x90FFFFFF, 0x10FFFFFF, Y, Y + 0.46f * Ht);
        ui_fill_chevron_bar(canvas, &gloss, X + 2 * e, Y + 2 * e, Wd - 4 * e, Ht - 2 * e, slant - e, 1.2f, opacity);
        // The caller's clip has to come back here, or the lower part of everything drawn after
        // this would be cut off.
        ui_canvas_clip(canvas, saved[0], saved[1], saved[2], saved[3]);
    }
    float label_x = X + slant + mm_u(c, 26);
    if (icon != 0 || image_id != 0) {
        const float r = 0.36f * Ht;
        const float dx = X + slant + r + mm_u(c, 10), dy = Y + Ht / 2.0f;
        // A picture takes priority over the icon. When mm_art returns null the coloured disc with
        // the icon is drawn in its place, and the label starts at the same position either way.
        const ui_image* art = image_id != 0 ? mm_art(c, image_id) : nullptr;
        if (art) {
            ui_fill_circle(canvas, &rim_paint, dx, dy, r + mm_u(c, 4), 1.0f, opacity);
            mm_image(c, image_id, disabled ? UI_IMAGE_GREYSCALE : 0u, dx - r, dy - r, 2 * r, 2 * r, opacity, r);
        } else {
            ui_paint disc = selected ? mm_vertical(0xFFFF6A3C, 0xFFD5181E, dy - r, dy + r)
                                     : mm_vertical(0xFF47C4FF, 0xFF1478D6, dy - r, dy + r);
            if (disabled) disc = mm_solid(0xFF8C9AA6);
            ui_fill_circle(canvas, &disc, dx, dy, r, 1.0f, opacity);
            ui_stroke_circle(canvas, 0x80FFFFFF, dx, dy, r, mm_u(c, 3), opacity);
            mm_icon(c, icon, 0xFFFFFFFFu, dx, dy, 0.78f * r, opacity);
        }
        label_x = dx + r + mm_u(c, 24);
    }
    // The label may use the space up to the right slant; a badge moves this limit further left, so
    // the badge has to be laid out before the label is fitted.
    float label_end = X + Wd - slant - mm_u(c, 16);
    if (badge && badge[0]) {
        const ui_text_style_info bs = mm_style(UI_FONT_BLACK_ITALIC, selected ? 0xFF5A3A00 : 0xFF3B6F96, 0.46f * Ht);
        const float bw = 0.5f * Ht + ui_text_width(&bs, badge), bh = 0.64f * Ht;
        const float bx = X + Wd - 0.55f * slant - bw - mm_u(c, 8), by = Y + (Ht - bh) / 2.0f;
        const ui_paint pill = selected ? mm_vertical(0xFFFFD84A, 0xFFFFA800, by, by + bh)
                                       : mm_vertical(0xFFE9F6FF, 0xFFC5E3F6, by, by + bh);
        ui_fill_round_rect(canvas, &pill, bx, by, bw, bh, mm_u(c, 8), 0.28f, 1.0f, opacity);
        ui_text_draw_centered(canvas, &bs, 1, badge, bx + bw / 2.0f, Y + Ht / 2.0f, opacity);
        label_end = bx - mm_u(c, 12);
    }
    if (label && label[0]) {
        ui_text_style_info ls =
            mm_style(UI_FONT_BLACK, disabled ? 0xFF6F7C88 : selected ? 0xFF3A2A00
                                                                     : 0xFF2E3440,
                     0.42f * Ht);
        if (selected) {
            ls.shadow_y = mm_u(c, 2);
            ls.shadow_color = 0x60FFFFFF;
        }
        ui_text_style_info fitted;
        // The two limits can cross on a narrow tab with a wide badge, and the clamp then passes a
        // width of zero, not a negative one.
        ui_text_fit(&fitted, &ls, label, std::max(0.0f, label_end - label_x));
        ui_text_draw_centered(canvas, &fitted, 0, label, label_x, Y + Ht / 2.0f, opacity);
    }
    if (selected) {
        // The markers stand 10 to 18 units outside the tab, following pulse.
        const float b = mm_u(c, pulse * 8.0f + 10.0f);
        const float v = 0.18f * Ht, arm = mm_u(c, 15), mid = Y + Ht / 2.0f;
        const float o = mm_u(c, 3);
        const ui_paint marker_shadow = mm_solid(0xA0A86B00);
        const ui_paint marker = mm_vertical(0xFFFFF07A, 0xFFFFB800, Y, Y + Ht);
        // Each side gets an angle made of two slanted pieces that meet at the middle height with
        // the tip pointing outwards. The factor dir mirrors the left one for the right side.
        // Mirroring turns the corner order round, so ui_fill_convex receives both clockwise and
        // anticlockwise outlines.
        for (int side = 0; side < 2; ++side) {
            const float tip = side == 0 ? X - b : X + Wd + b;
            const float dir = side == 0 ? 1.0f : -1.0f;
            for (int half = 0; half < 2; ++half) {
                const float end = half == 0 ? Y - v : Y + Ht + v;
                const float pts[8] = {tip + dir * slant, end, tip + dir * (slant + arm), end,
                                      tip + dir * arm, mid, tip, mid};
                const float shifted[8] = {pts[0] + o, pts[1] + o, pts[2] + o, pts[3] + o,
                                          pts[4] + o, pts[5] + o, pts[6] + o, pts[7] + o};
                ui_fill_convex(canvas, shifted, 4, &marker_shadow, mm_u(c, 4), opacity);
                ui_fill_convex(canvas, pts, 4, &marker, 1.2f, opacity);
            }
        }
    }
    return 0;
}
