// The canvas module: the vector canvas every modern screen and the touch overlay draw with: the
// canvas record, clip, clear, exact blending, tint and gradient paints (`ui_canvas`); the draw
// commands and the bounded draw list that records them for a back end (`ui_draw_list`); shapes and
// images (`ui_shapes`); the three embedded Nunito faces, cut and embedded at build time by
// `cmake/EmbedFonts.cmake` from the fonts `scripts/setup.sh` installs, and their distance-field
// text with kerning, fit and wrap (`ui_text`, through stb_truetype); the menus' display names of
// drivers, courses and cups and the stat bars of drivers and karts, from the names document
// `menu_names.json` embedded at build time by `cmake/EmbedText.cmake` and from the 3D driver and
// kart rows the 3D course format lists (`menu_names`), and the race screens' action labels and time
// texts that the race hosts share with the modern menus.
//
// The drawing target of every modern screen: a caller's ARGB pixels, or a command receiver that
// records one draw command per drawing call, with a clip rectangle. Plain value records; nothing
// here allocates or fails.
#pragma once

#include <cstdint>

struct ui_draw_command;

// The receiver bound to a canvas: the callback takes one command (non-zero: accepted). The
// failed flag is sticky: once set, canvases stop calling the callback.
struct ui_canvas_sink {
    void* context;
    int32_t (*callback)(void* context, const ui_draw_command* command);
    uint8_t failed;
};

struct ui_canvas {
    uint32_t* pixels;  // 0xAARRGGBB; absent when the canvas only records
    int32_t width, height;
    int32_t stride;                              // pixels per row
    int32_t clip_x0, clip_y0, clip_x1, clip_y1;  // x1 and y1 exclusive
    uint8_t transparent;                         // 1: the target holds premultiplied ARGB
    ui_canvas_sink* sink;                        // when present, drawing records commands instead
};

// A solid colour (one stop) or a linear gradient of up to four stops along an axis in target
// pixels. Stops beyond the count hold colour 0 and position 1.
struct ui_paint {
    uint32_t colors[4];
    float positions[4];
    uint8_t count;
    float start_x, start_y, end_x, end_y;
};

// Straight-alpha ARGB pixels, rows back to back.
struct ui_image {
    const uint32_t* pixels;
    int32_t width;
    int32_t height;
};

// Binds an opaque target: no sink, clip = the whole target; a stride below 1 means the width.
void ui_canvas_init(ui_canvas* canvas, uint32_t* pixels, int32_t width, int32_t height, int32_t stride);
// The same for a transparent target holding premultiplied colour.
void ui_canvas_init_transparent(ui_canvas* canvas, uint32_t* pixels, int32_t width, int32_t height, int32_t stride);
void ui_canvas_bind_sink(ui_canvas* canvas, ui_canvas_sink* sink);
// Sets the transparent flag (any non-zero value) and resets the clip to the whole target.
void ui_canvas_reset_mode(ui_canvas* canvas, int transparent);
void ui_canvas_unclip(ui_canvas* canvas);
// Clamps the rectangle to the target; x1 < x0 (or y1 < y0) gives an empty clip at x0 (y0).
void ui_canvas_clip(ui_canvas* canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// The recording step of every drawing call: 0 without a sink (the caller draws in software);
// with one, stamps the clip and mode into the command, hands it to the sink unless the sink has
// failed, and returns 1.
int ui_canvas_emit(ui_canvas* canvas, ui_draw_command* command);

// Fills the whole target (ignoring the clip).
void ui_canvas_clear(ui_canvas* canvas, uint32_t color);
void ui_blend_pixel(ui_canvas* canvas, int32_t x, int32_t y, uint32_t color, float opacity);
// Mixes the colour channels of a rectangle toward a colour, keeping each pixel's alpha.
void ui_tint_rect(ui_canvas* canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color, float opacity);

uint32_t ui_mix(uint32_t a, uint32_t b, float t);
void ui_paint_solid(ui_paint* paint, uint32_t color);
void ui_paint_linear(ui_paint* paint, uint32_t color0, uint32_t color1, float start_x, float start_y, float end_x,
                     float end_y);
// Inserts a stop in ascending order (after any equal position); nothing when the paint is full.
void ui_paint_stop(ui_paint* paint, uint32_t color, float position);

// The software rules the shape and text calls share.
namespace ui_canvas_detail {
// Exact rounding of v / 255 for v in 0 .. 255 * 255.
inline uint32_t div255(uint32_t v) { return (v + 128u + ((v + 128u) >> 8)) >> 8; }
// Blends colour's RGB with alpha a (0..255; the colour's own alpha is ignored) into pixel.
inline uint32_t blend(uint8_t transparent, uint32_t pixel, uint32_t color, uint32_t a) {
    if (a == 0) return pixel;
    if (a >= 255) return color | 0xFF000000u;
    const uint32_t ia = 255u - a;
    const uint32_t r = div255(((color >> 16) & 255u) * a + ((pixel >> 16) & 255u) * ia);
    const uint32_t g = div255(((color >> 8) & 255u) * a + ((pixel >> 8) & 255u) * ia);
    const uint32_t b = div255((color & 255u) * a + (pixel & 255u) * ia);
    const uint32_t alpha = transparent ? a + div255((pixel >> 24) * ia) : 255u;
    return (alpha << 24) | (r << 16) | (g << 8) | b;
}
// The colour of a paint at gradient parameter t.
uint32_t paint_mix(const ui_paint* paint, float t);
// Pixel row y of the canvas (no checks).
inline uint32_t* row(const ui_canvas* canvas, int32_t y) {
    return canvas->pixels + static_cast<int64_t>(y) * canvas->stride;
}
}  // namespace ui_canvas_detail
