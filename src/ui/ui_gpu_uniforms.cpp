/*
 * Turns one recorded UI draw command into the block of floats that describes its quad, shape,
 * paint and opacity. The entry point clears the block and sets defaults, then a switch on the
 * command's kind overwrites what that kind needs, using helpers that fill paint, solid colour,
 * polygon edges or a pixel-aligned quad. The helpers share only the caller's block and rely on it
 * having been cleared. A last pass rejects the block if it holds a value that is not finite.
 */
#include "ui/ui_gpu_uniforms.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void set4(float* v, float a, float b, float c, float d) {
    v[0] = a;
    v[1] = b;
    v[2] = c;
    v[3] = d;
}

// Writes red, green, blue, alpha as 0 to 255, not 0 to 1: 0x80FF0000 becomes 255, 0, 0, 128.
void color_channels(uint32_t argb, float* out) {
    set4(out, float((argb >> 16) & 0xFF), float((argb >> 8) & 0xFF), float(argb & 0xFF), float(argb >> 24));
}

// Stores the gradient axis divided by its squared length, so that dot(point, axis) minus the third
// value runs from 0 at the start to 1 at the end. From (10, 0) to (30, 0) the axis is 0.05 and the
// offset 0.5, so x = 20 gives 0.5. Coinciding ends give a zero axis instead of a division by zero.
int set_paint(const ui_paint& paint, UiUniforms* block) {
    if (paint.count < 1 || paint.count > 4) return 0;
    const float dx = paint.end_x - paint.start_x, dy = paint.end_y - paint.start_y;
    const float L = dx * dx + dy * dy;
    const float ax = L > 0.000000000001f ? dx / L : 0.0f, ay = L > 0.000000000001f ? dy / L : 0.0f;
    set4(block->paint_axis, ax, ay, ax * paint.start_x + ay * paint.start_y, float(paint.count));
    for (uint32_t i = 0; i < 4; ++i) {
        block->paint_positions[i] = i < paint.count ? paint.positions[i] : 0.0f;
        if (i < paint.count) color_channels(paint.colors[i], block->paint_colors[i]);
        else set4(block->paint_colors[i], 0, 0, 0, 0);
    }
    return 1;
}

void set_solid(uint32_t argb, UiUniforms* block) {
    set4(block->paint_axis, 0, 0, 0, 1);
    color_channels(argb, block->paint_colors[0]);
}

// The quad from floor of (x, y) to ceil of (x + w, y + h).
void set_outer_quad(float x, float y, float w, float h, UiUniforms* block) {
    // The far edge is rounded up, not the width: x = 1.5 with w = 2 covers 1 to 4, where rounding
    // the size alone would stop at 3 and cut off half a pixel.
    const float x0 = std::floor(x), y0 = std::floor(y);
    set4(block->quad, x0, y0, std::ceil(x + w) - x0, std::ceil(y + h) - y0);
}

// Describes the polygon as one line per edge: outward unit normal and offset, so dot(point,
// normal) minus offset is negative inside. The point limit also bounds the index into the edges.
int set_convex(const ui_draw_convex_params& c, UiUniforms* block) {
    if (!c.points || c.count < 3 || c.count > UI_DRAW_MAX_POINTS) return 0;
    const float feather = std::max(c.feather, 1.0f);
    block->shape[2] = feather;
    float S = 0.0f, min_x = c.points[0], max_x = c.points[0], min_y = c.points[1], max_y = c.points[1];
    for (uint32_t i = 0; i < c.count; ++i) {
        const uint32_t j = (i + 1) % c.count;
        // Sums to twice the signed area; the square (0,0), (10,0), (10,10), (0,10) gives 200, and
        // the reverse order gives -200.
        S += c.points[2 * i] * c.points[2 * j + 1] - c.points[2 * j] * c.points[2 * i + 1];
        min_x = std::min(min_x, c.points[2 * i]);
        max_x = std::max(max_x, c.points[2 * i]);
        min_y = std::min(min_y, c.points[2 * i + 1]);
        max_y = std::max(max_y, c.points[2 * i + 1]);
    }
    set4(block->quad, min_x - feather, min_y - feather, max_x - min_x + 2.0f * feather, max_y - min_y + 2.0f * feather);
    // The outward normal's sign follows the winding, as in the software canvas.
    const float s = S > 0.0f ? 1.0f : -1.0f;
    uint32_t edge_count = 0;
    for (uint32_t i = 0; i < c.count; ++i) {
        const uint32_t j = (i + 1) % c.count;
        const float ex = c.points[2 * j] - c.points[2 * i], ey = c.points[2 * j + 1] - c.points[2 * i + 1];
        const float L = std::sqrt(ex * ex + ey * ey);
        // Repeated points give edges too short to normalise; they are dropped, so the stored edge
        // count can be lower than the point count.
        if (!(L >= 0.00001f)) continue;
        const float nx = s * ey / L, ny = -s * ex / L;
        set4(block->edges[edge_count++], nx, ny, nx * c.points[2 * i] + ny * c.points[2 * i + 1], 0.0f);
    }
    block->effect[2] = float(edge_count);
    // A polygon without area still succeeds but gets zero opacity, so it does not fail the
    // command.
    block->effect[0] = (std::fabs(S) < 0.0001f || edge_count < 3) ? 0.0f : c.opacity;
    return set_paint(c.paint, block);
}

}  // namespace

// Returns 0 for a null block, an unknown kind, an unusable image, a bad paint or point count, or a
// non-finite result. The block may then be partly filled and must not be used.
int ui_gpu_uniforms_set_up(const ui_draw_command& command, int32_t width, int32_t height, UiUniforms* block) {
    if (!block) return 0;
    std::memset(block, 0, sizeof *block);
    block->effect[0] = 1.0f;
    block->effect[3] = float(command.kind);
    // Opaque white remains for kinds that set no paint, such as the menu background.
    set_solid(0xFFFFFFFFu, block);
    int ok = 1;
    switch (command.kind) {
        case UI_DRAW_CLEAR: {
            set4(block->quad, 0, 0, float(width), float(height));
            // Only mode 1 keeps the colour's alpha; otherwise it is forced to 255.
            set_solid(command.mode == 1 ? command.clear.color : (command.clear.color | 0xFF000000u), block);
            break;
        }
        case UI_DRAW_CONVEX: ok = set_convex(command.convex, block); break;
        case UI_DRAW_ROUND_RECT:
        case UI_DRAW_STROKE_ROUND_RECT: {
            const ui_draw_round_rect_params& r = command.round_rect;
            const float feather = std::max(r.feather, 1.0f);
            // The inner max keeps the upper bound from going below zero for negative sizes, which
            // std::clamp does not allow. A 40 by 10 rectangle limits the radius to 5.
            const float radius = std::clamp(r.radius, 0.0f, std::max(0.0f, std::min(r.width, r.height) / 2.0f));
            set4(block->rectangle, r.x, r.y, r.width, r.height);
            set4(block->shape, radius, r.skew, feather, r.stroke_width);
            block->effect[0] = r.opacity;
            // Skew shifts the sides in proportion to height: skew 0.5 at height 20 widens the quad
            // by 5 on each side, besides the feather.
            const float lean = std::fabs(r.skew) * r.height;
            set4(block->quad, r.x - lean / 2.0f - feather, r.y - feather, r.width + lean + 2.0f * feather,
                 r.height + 2.0f * feather);
            ok = set_paint(r.paint, block);
            break;
        }
        case UI_DRAW_ELLIPSE:
        case UI_DRAW_STROKE_CIRCLE: {
            const ui_draw_ellipse_params& e = command.ellipse;
            const float feather = std::max(e.feather, 1.0f);
            set4(block->rectangle, e.center_x, e.center_y, e.radius_x, e.radius_y);
            block->shape[2] = feather;
            block->shape[3] = e.stroke_width;
            block->effect[0] = e.opacity;
            set4(block->quad, e.center_x - e.radius_x - feather - 1.0f, e.center_y - e.radius_y - feather - 1.0f,
                 2.0f * (e.radius_x + feather + 1.0f), 2.0f * (e.radius_y + feather + 1.0f));
            ok = set_paint(e.paint, block);
            break;
        }
        case UI_DRAW_RECT: {
            const ui_draw_rect_params& r = command.rect;
            // Rounds the edges rather than the size, so rectangles sharing an edge leave no gap: x
            // = 10.4 with width 10.2 becomes 10 to 21.
            const float x0 = std::floor(r.x + 0.5f), y0 = std::floor(r.y + 0.5f);
            const float x1 = std::floor(r.x + r.width + 0.5f), y1 = std::floor(r.y + r.height + 0.5f);
            set4(block->rectangle, x0, y0, x1 - x0, y1 - y0);
            std::memcpy(block->quad, block->rectangle, sizeof block->quad);
            set_solid(r.color, block);
            block->effect[0] = r.opacity;
            break;
        }
        case UI_DRAW_IMAGE: {
            const ui_draw_image_params& m = command.image;
            // Must come before the divisions by the image size below.
            if (!m.image || !m.image->pixels || m.image->width < 1 || m.image->height < 1) return 0;
            set4(block->rectangle, m.x, m.y, m.width, m.height);
            block->shape[0] = std::clamp(m.corner_radius, 0.0f, std::max(0.0f, std::min(m.width, m.height) / 2.0f));
            block->effect[0] = m.opacity;
            block->effect[1] = float(m.flags);
            const float iw = float(m.image->width), ih = float(m.image->height);
            // Source pixels become fractions of the image: 32 in a 128 wide image is 0.25.
            set4(block->source, m.source_x / iw, m.source_y / ih, m.source_width / iw, m.source_height / ih);
            set_solid(m.tint, block);
            set_outer_quad(m.x, m.y, m.width, m.height, block);
            break;
        }
        case UI_DRAW_TINT_RECT: {
            const ui_draw_tint_rect_params& t = command.tint;
            set4(block->rectangle, float(t.x0), float(t.y0), float(t.x1) - float(t.x0), float(t.y1) - float(t.y0));
            std::memcpy(block->quad, block->rectangle, sizeof block->quad);
            set_solid(t.color | 0xFF000000u, block);
            block->effect[0] = t.opacity;
            break;
        }
        case UI_DRAW_GLYPH: {
            const ui_draw_glyph_params& g = command.glyph;
            set4(block->rectangle, g.x, g.y, float(g.width) * g.scale, float(g.height) * g.scale);
            set4(block->auxiliary, g.scale, g.dilation, g.softness, 0.0f);
            block->effect[0] = g.opacity;
            set_solid(g.color, block);
            // Reads back the scaled rectangle just stored, so the quad covers each pixel it
            // touches.
            set_outer_quad(block->rectangle[0], block->rectangle[1], block->rectangle[2], block->rectangle[3], block);
            break;
        }
        case UI_DRAW_MENU_BACKGROUND: {
            set4(block->auxiliary, float(width), float(height), command.background.scale, command.background.seconds);
            set4(block->quad, 0, 0, float(width), float(height));
            break;
        }
        default: return 0;
    }
    if (!ok) return 0;
    // Walks the block as one flat run of floats, so quad must stay its first member, with the
    // others following without gaps.
    const float* values = &block->quad[0];
    for (uint32_t i = 0; i < UI_UNIFORM_FLOATS; ++i)
        if (!std::isfinite(values[i])) return 0;
    return 1;
}
