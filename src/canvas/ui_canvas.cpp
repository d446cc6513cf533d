#include "canvas/ui_canvas.h"

void ui_canvas_init(ui_canvas* canvas, uint32_t* pixels, int32_t width, int32_t height, int32_t stride) {
    if (!canvas) return;
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    *canvas = ui_canvas{};
    canvas->pixels = pixels;
    canvas->width = width;
    canvas->height = height;
    canvas->stride = stride < 1 ? width : stride;
    canvas->clip_x1 = width;
    canvas->clip_y1 = height;
}
