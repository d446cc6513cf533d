// The look every modern screen shares: the animated background, the page header, the footer with
// its button hints, button glyphs, translucent panels, pulsing corner brackets, the vector icons
// and the slanted selectable tabs. They read only the context (never the classic flow), so any
// screen that has a context can use them. The software drawing here is the reference look; with
// a bound draw list the background is one command that the back end draws itself.
#pragma once

#include <cstdint>

#include "canvas/ui_text.h"
#include "ui/modern_menu_core.h"

// One footer hint: a button glyph (0 confirm, 1 back, 2 plus/Space, 3 minus/Tab, 4 L/A, 5 R/S,
// 6 the shoulder pair, 7 the direction pad) and its label.
struct mm_hint {
    uint32_t glyph;
    const char* label;
};

// Design units to canvas pixels.
inline float mm_x(const mm_context* c, float x) { return c->offset_x + x * c->scale; }
inline float mm_y(const mm_context* c, float y) { return c->offset_y + y * c->scale; }
inline float mm_u(const mm_context* c, float length) { return length * c->scale; }

// Paints and text styles the screens build over and over.
inline ui_paint mm_solid(uint32_t colour) {
    ui_paint p;
    ui_paint_solid(&p, colour);
    return p;
}
inline ui_paint mm_vertical(uint32_t top, uint32_t bottom, float y0, float y1) {
    ui_paint p;
    ui_paint_linear(&p, top, bottom, 0.0f, y0, 0.0f, y1);
    return p;
}
inline ui_text_style_info mm_style(uint32_t face, uint32_t colour, float size) {
    ui_text_style_info style;
    ui_text_style(&style, face, colour, size);
    return style;
}
// A filled quadrilateral (canvas pixels).
void mm_quad(ui_canvas* canvas, float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3,
             const ui_paint& paint, float feather, float opacity);

// The sparkle candidates of a width x height canvas: none below 2048 pixels.
uint32_t mm_background_sparkles(int32_t width, int32_t height);
// Fills the whole canvas (within its clip) with the menu background; a non-zero title
// decoration adds the sliding title panel and its light streaks.
void mm_background(mm_context* context, int title_decoration);

float mm_button_glyph_width(mm_context* context, uint32_t glyph, float size);
// Left x and centre y in canvas pixels; returns the width.
float mm_button_glyph(mm_context* context, uint32_t glyph, float x, float centre_y, float size, float opacity);

// The page title bar; nothing for a null title; an empty or null badge draws no pill.
void mm_header(mm_context* context, const char* title, const char* badge);
// The bottom bar: back hints first, then the other hints, then the confirm hints at the right;
// a non-empty centre message in the middle.
void mm_footer(mm_context* context, const char* centre_message, const mm_hint* hints, uint32_t hint_count);
// Design units.
void mm_panel(mm_context* context, float x, float y, float width, float height, float corner_radius,
              float opacity);
// Canvas pixels.
void mm_corner_brackets(mm_context* context, uint32_t colour, float x, float y, float width, float height,
                        float opacity);
// Icons 1 trophy, 2 stopwatch, 3 checkered flag, 4 balloon, 5 gear, 6 ghost, 7 two players,
// 8 one player, 9 play, 10 list; any other id draws nothing. Canvas pixels.
void mm_icon(mm_context* context, uint32_t icon, uint32_t colour, float centre_x, float centre_y, float size,
             float opacity);
// A selectable tab in design units; icon 0 and image 0 mean none. Returns 0.
int mm_tab(mm_context* context, const char* label, const char* badge, int selected, uint32_t icon,
           uint32_t image_id, float x, float y, float width, float height, float opacity, int disabled);
