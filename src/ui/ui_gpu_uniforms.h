// The uniform block of the UI fragment shader and how one draw command fills it: every command
// is one quad, and the block tells the shader which shape, paint, image, glyph or background the
// quad's pixels show.
#pragma once

#include <cstdint>

#include "canvas/ui_draw_list.h"

// One command's record in the fragment stage's storage buffer (std430, the same layout as std140
// here): twelve vectors, then the polygon edges.
struct UiUniforms {
    float quad[4];        // x, y, width, height in prepared-target pixels
    float rectangle[4];   // per kind
    float shape[4];       // per kind
    float effect[4];      // opacity, image flags, edge count, kind
    float paint_axis[4];  // ax, ay, offset, stop count
    float paint_positions[4];
    float paint_colors[4][4];            // red, green, blue, alpha of each stop, 0..255
    float source[4];                     // image source rectangle as fractions of the image
    float auxiliary[4];                  // per kind
    float edges[UI_DRAW_MAX_POINTS][4];  // nx, ny, offset, 0
};
static_assert(sizeof(UiUniforms) == 2752, "the shader's uniform block is 688 floats");

constexpr uint32_t UI_UNIFORM_FLOATS = sizeof(UiUniforms) / sizeof(float);

// Fills `block` for `command` drawn into a prepared target of `width` x `height` pixels. Returns
// 0 when the command cannot be drawn by the shader: unknown kind, a paint stop count outside 1..4,
// a polygon of fewer than 3 or more than 160 points, an image command without an image, or a
// value that is not finite.
int ui_gpu_uniforms_set_up(const ui_draw_command& command, int32_t width, int32_t height, UiUniforms* block);
