// The draw commands a canvas records when a sink is bound, and the draw list: one bounded block
// that validates each command, copies its points, image pixels and glyph fields into itself, and
// shares identical sources, so a UI back end can draw the whole frame later.
#pragma once

#include <cstddef>
#include <cstdint>

#include "canvas/ui_canvas.h"

enum ui_draw_kind : uint32_t {
    UI_DRAW_CLEAR = 0,
    UI_DRAW_CONVEX = 1,
    UI_DRAW_ROUND_RECT = 2,
    UI_DRAW_ELLIPSE = 3,
    UI_DRAW_STROKE_CIRCLE = 4,
    UI_DRAW_STROKE_ROUND_RECT = 5,
    UI_DRAW_RECT = 6,
    UI_DRAW_IMAGE = 7,
    UI_DRAW_TINT_RECT = 8,
    UI_DRAW_GLYPH = 9,
    UI_DRAW_MENU_BACKGROUND = 10,
};

constexpr uint32_t UI_DRAW_MAX_POINTS = 160;
constexpr uint64_t UI_DRAW_LIST_MAX_BYTES = 16u * 1024u * 1024u;
constexpr uint64_t UI_DRAW_LIST_MAX_COMMANDS = 4096;

struct ui_draw_clear_params {
    uint32_t color;
};
struct ui_draw_convex_params {
    const float* points;  // count (x, y) pairs
    uint32_t count;
    ui_paint paint;
    float feather, opacity;
};
// Kinds 2 (fill) and 5 (outline).
struct ui_draw_round_rect_params {
    float x, y, width, height;
    float radius, skew, feather, opacity, stroke_width;
    ui_paint paint;
};
// Kinds 3 (fill) and 4 (circle outline: radius x = radius y).
struct ui_draw_ellipse_params {
    float center_x, center_y, radius_x, radius_y;
    float feather, opacity, stroke_width;
    ui_paint paint;
};
struct ui_draw_rect_params {
    float x, y, width, height, opacity;
    uint32_t color;
};
struct ui_draw_image_params {
    const ui_image* image;
    float source_x, source_y, source_width, source_height;
    float x, y, width, height;
    float opacity, corner_radius;
    uint32_t flags;  // 1 nearest, 2 greyscale, 4 silhouette
    uint32_t tint;
};
struct ui_draw_tint_rect_params {
    int32_t x0, y0, x1, y1;
    uint32_t color;
    float opacity;
};
struct ui_draw_glyph_params {
    const uint8_t* field;  // width x height distance-field bytes
    uint32_t width, height, face, index;
    float x, y, scale, dilation, softness, opacity;
    uint32_t color;
};
struct ui_draw_menu_background_params {
    float scale, seconds;
};

struct ui_draw_command {
    uint32_t kind;  // ui_draw_kind
    int32_t clip_x0, clip_y0, clip_x1, clip_y1;
    uint8_t mode;  // 1: transparent target holding premultiplied colour
    union {
        ui_draw_clear_params clear;
        ui_draw_convex_params convex;
        ui_draw_round_rect_params round_rect;
        ui_draw_ellipse_params ellipse;
        ui_draw_rect_params rect;
        ui_draw_image_params image;
        ui_draw_tint_rect_params tint;
        ui_draw_glyph_params glyph;
        ui_draw_menu_background_params background;
    };
};

// One distinct image or glyph field held by a list.
struct ui_draw_source {
    uint32_t kind;  // 7 image, 9 glyph
    uint32_t width, height;
    uint64_t hash;  // FNV-1a 64 of the copied bytes
    const void* caller;
    const uint8_t* copy;
    ui_image* descriptor;  // images only
};

struct ui_draw_list {
    ui_canvas_sink sink;  // context = the list; its failed flag is the list's
    uint64_t capacity;
    uint64_t size;
    uint64_t payload_end;
    uint64_t payload_start;
    uint64_t command_count;
    uint64_t source_count;
    ui_draw_command* commands;
    ui_draw_source* sources;
    char error[96];
};

// A new list of `size` bytes (at most 16 MiB) for 1..4096 commands; null when the arguments do
// not allow it or the allocation fails.
ui_draw_list* ui_draw_list_create(uint64_t capacity, uint64_t size);
void ui_draw_list_reset(ui_draw_list* list);
void ui_draw_list_close(ui_draw_list* list);
ui_canvas_sink* ui_draw_list_sink(ui_draw_list* list);
uint64_t ui_draw_list_count(const ui_draw_list* list);
const ui_draw_command* ui_draw_list_command(const ui_draw_list* list, uint64_t index);
uint64_t ui_draw_list_bytes(const ui_draw_list* list);
const char* ui_draw_list_error(const ui_draw_list* list);
// The FNV-1a 64 hash of the list's source whose copy starts at `copy` (an image's pixels, a
// glyph's field), so that a back end finds its cached texture without hashing the bytes again;
// false when no source of the list starts there.
bool ui_draw_list_source_hash(const ui_draw_list* list, const void* copy, uint64_t* hash);
