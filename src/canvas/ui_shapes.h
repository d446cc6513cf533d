// The shape and image calls of the vector canvas: convex polygons, rounded and skewed
// rectangles, ellipses and circles, their outlines, plain rectangles and scaled image regions.
// Each either records one draw command (a sink is bound) or rasterises with anti-aliasing; the
// back ends compute the same coverage, so a frame looks alike on every path. Coordinates are
// floats in target pixels; pixel (x, y) is sampled at its centre (x + 0.5, y + 0.5).
#pragma once

#include <cstdint>

#include "canvas/ui_canvas.h"

// Image flags.
constexpr uint32_t UI_IMAGE_NEAREST = 1;
constexpr uint32_t UI_IMAGE_GREYSCALE = 2;
constexpr uint32_t UI_IMAGE_SILHOUETTE = 4;  // the tint replaces the colours; wins over greyscale

// points: count (x, y) pairs in either winding, 3 to 160.
void ui_fill_convex(ui_canvas* canvas, const float* points, uint32_t count, const ui_paint* paint, float feather,
                    float opacity);
void ui_fill_chevron_bar(ui_canvas* canvas, const ui_paint* paint, float x, float y, float width, float height,
                         float inset, float feather, float opacity);
void ui_fill_round_rect(ui_canvas* canvas, const ui_paint* paint, float x, float y, float width, float height,
                        float radius, float skew, float feather, float opacity);
void ui_fill_circle(ui_canvas* canvas, const ui_paint* paint, float center_x, float center_y, float radius,
                    float feather, float opacity);
void ui_fill_ellipse(ui_canvas* canvas, const ui_paint* paint, float center_x, float center_y, float radius_x,
                     float radius_y, float feather, float opacity);
// A ring inside the radius, from radius - stroke width to radius.
void ui_stroke_circle(ui_canvas* canvas, uint32_t color, float center_x, float center_y, float radius,
                      float stroke_width, float opacity);
// A band of the stroke width inside the rounded rectangle's edge.
void ui_stroke_round_rect(ui_canvas* canvas, uint32_t color, float x, float y, float width, float height,
                          float radius, float skew, float stroke_width, float opacity);
// Whole pixels, no anti-aliasing.
void ui_fill_rect(ui_canvas* canvas, uint32_t color, float x, float y, float width, float height, float opacity);
void ui_draw_image_region(ui_canvas* canvas, const ui_image* image, uint32_t flags, uint32_t tint, float source_x,
                          float source_y, float source_width, float source_height, float x, float y, float width,
                          float height, float opacity, float corner_radius);
void ui_draw_image(ui_canvas* canvas, const ui_image* image, uint32_t flags, uint32_t tint, float x, float y,
                   float width, float height, float opacity, float corner_radius);
