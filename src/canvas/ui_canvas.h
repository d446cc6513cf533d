// The drawing target of every modern screen: a caller's ARGB pixels (or, later, a command
// receiver) with a clip rectangle. A plain value record; nothing here allocates.
#pragma once

#include <cstdint>

struct ui_canvas_sink;

struct ui_canvas {
    uint32_t* pixels;  // 0xAARRGGBB, straight alpha; absent when the canvas only records
    int32_t width, height;
    int32_t stride;                  // pixels per row
    int32_t clip_x0, clip_y0, clip_x1, clip_y1;  // x1 and y1 exclusive
    uint8_t transparent;             // 1: the target holds premultiplied ARGB
    ui_canvas_sink* sink;            // when present, drawing records commands instead
};

// Binds an opaque target: no sink, clip = the whole target; a stride below 1 means the width.
void ui_canvas_init(ui_canvas* canvas, uint32_t* pixels, int32_t width, int32_t height, int32_t stride);
