// Text of the modern UI: three embedded faces drawn as signed-distance-field glyphs (one glyph
// image per character serves every size, outline and shadow), with kerning, shrink-to-fit and
// word wrapping. Each glyph either rasterises into the canvas or records one glyph command.
// The font state is process-wide and used by one thread at a time: the main thread, or the worker
// that draws the start-up window's first picture while the main thread starts the renderer.
#pragma once

#include <cstdint>

#include "canvas/ui_canvas.h"

enum ui_font_face : uint32_t {
    UI_FONT_BLACK = 0,
    UI_FONT_EXTRA_BOLD = 1,
    UI_FONT_BLACK_ITALIC = 2,
};

constexpr int UI_FONT_GLYPHS = 107;  // the repertoire: ASCII 32..126, then twelve more characters

struct ui_text_style_info {
    uint32_t face;  // ui_font_face
    float size;     // pixels; glyphs are made at 64 and scaled by size / 64; below 2 draws nothing
    uint32_t color;
    float outline_width;
    uint32_t outline_color;
    float shadow_x, shadow_y;
    float shadow_blur;      // values below 1 act as 1
    uint32_t shadow_color;  // alpha 0: no shadow
    float spacing;          // extra advance after every glyph
};

// 1 when the faces are usable (set up on first use).
int ui_font_ready();
// Forgets every cached glyph (advance and field); they are looked up again on demand.
void ui_font_release();
void ui_text_style(ui_text_style_info* style, uint32_t face, uint32_t color, float size);
float ui_text_width(const ui_text_style_info* style, const char* text);
float ui_text_cap_height(const ui_text_style_info* style);
// align 0 left, 1 centre, other right; y is the baseline.
void ui_text_draw(ui_canvas* canvas, const ui_text_style_info* style, int align, const char* text, float x, float y,
                  float opacity);
// As ui_text_draw with capitals centred on y.
void ui_text_draw_centered(ui_canvas* canvas, const ui_text_style_info* style, int align, const char* text, float x,
                           float y, float opacity);
// Copies the style, shrunk (size, outline, spacing) so the text fits the maximum width.
ui_text_style_info* ui_text_fit(ui_text_style_info* out, const ui_text_style_info* style, const char* text,
                                float max_width);
// Word-wrapped lines, baseline n at y + n x line height; returns the number of lines drawn.
int ui_text_draw_wrapped(ui_canvas* canvas, const ui_text_style_info* style, int max_lines, int align,
                         const char* text, float x, float y, float max_width, float line_height, float opacity);
// How many lines ui_text_draw_wrapped gives the text at that width (at most max_lines).
int ui_text_wrapped_lines(const ui_text_style_info* style, int max_lines, const char* text, float max_width);

// The repertoire index a UTF-8 text's next character draws with ('?' for anything outside it);
// sets *consumed to the bytes read. Shared by measuring and drawing.
int ui_text_next_glyph(const char* text, int* consumed);
// The code point of a repertoire index.
uint32_t ui_text_glyph_code_point(int index);
