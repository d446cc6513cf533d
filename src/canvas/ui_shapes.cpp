/*
 * Rasterises filled and outlined shapes and scaled images onto a canvas, one row at a time with
 * soft edges. A drawing call first refuses unusable arguments, then builds a command and offers it
 * to ui_canvas_emit; only when that returns false does it touch pixels. The fills work out, per
 * row, an outer column span and an inner span known to be fully covered, so that fill_row needs
 * the distance function only near the edges. Colours for the fills come from a painter that lives
 * for one call, while outlines, plain rectangles and images compute theirs directly. Chevron bars,
 * circles and whole images are thin wrappers over the general functions.
 */
#include "canvas/ui_shapes.h"

#include <algorithm>
#include <cmath>

#include "canvas/ui_draw_list.h"

using ui_canvas_detail::blend;
using ui_canvas_detail::paint_mix;

namespace {

float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// floor/ceil of a float as a column or row, limited to lo..hi (NaN gives lo).
int32_t limit(double v, int32_t lo, int32_t hi) {
    // Written as a negated comparison so that NaN, which fails every ordered comparison, takes
    // this exit and never reaches the integer cast.
    if (!(v >= lo)) return lo;
    if (v > hi) return hi;
    return static_cast<int32_t>(v);
}

struct span_rows {
    int32_t first, last;  // inclusive
};

// Rows first..last inclusive limited to the clip; empty when first > last.
span_rows clip_rows(const ui_canvas* c, double first, double last) {
    // The two limits differ by one so that a shape wholly outside the clip gives an empty span on
    // either side. With a clip of 0..100, rows 120..130 become 100..99, and rows -20..-10 become
    // 0..-1. NaN bounds also end up empty.
    return span_rows{limit(first, c->clip_y0, c->clip_y1), limit(last, c->clip_y0 - 1, c->clip_y1 - 1)};
}
// Works as clip_rows does, with an inclusive last column and the same off-by-one limits for spans
// outside the clip.
span_rows clip_cols(const ui_canvas* c, double first, double last) {
    return span_rows{limit(first, c->clip_x0, c->clip_x1), limit(last, c->clip_x0 - 1, c->clip_x1 - 1)};
}

// Callers test this after ui_canvas_emit, so a canvas with no pixels or an empty clip still has
// its command offered before the call gives up.
bool can_draw(const ui_canvas* canvas) {
    return canvas->pixels != nullptr && canvas->clip_x0 < canvas->clip_x1 && canvas->clip_y0 < canvas->clip_y1;
}

// Colours of one paint within one drawing call: exact for the first 511 evaluations, then from a
// 256-entry table.
struct painter {
    const ui_canvas* canvas;
    ui_paint paint;
    float opacity;
    bool uniform;       // one colour everywhere
    bool row_constant;  // the colour changes only from row to row
    // Gradient start, its direction vector and L, the squared length of that vector. Dividing the
    // dot product by L gives t = 0 at the start point and t = 1 at the end point.
    float sx, sy, dx, dy, L;
    // Counts exact evaluations over the whole call, not per row. A painter must therefore stay
    // alive across rows for the table to pay off.
    int evaluations = 0;
    bool tabled = false;
    uint32_t table[256];
    uint32_t row_color = 0, row_alpha = 0;

    painter(const ui_canvas* c, const ui_paint& p, float o) : canvas(c), paint(p), opacity(clamp01(o)) {
        sx = p.start_x;
        sy = p.start_y;
        dx = p.end_x - p.start_x;
        dy = p.end_y - p.start_y;
        L = dx * dx + dy * dy;
        // A single stop or a gradient of almost no length counts as uniform, which also keeps
        // color_at from dividing by a near-zero L.
        uniform = p.count < 2 || L <= 0.000001f;
        // With dx zero the gradient runs straight up or down, so t does not depend on the column
        // and one evaluation serves a whole row.
        row_constant = uniform || dx == 0.0f;
    }

    // Small shapes get exact colours, while large ones pay once for 256 samples and then only
    // index them. The index is rounded to the nearest entry: t = 0.5 gives 127.5 + 0.5, entry 128.
    // Values of t outside 0..1 take the end entries.
    uint32_t evaluate(float t) {
        if (evaluations < 511) {
            ++evaluations;
            return paint_mix(&paint, t);
        }
        if (!tabled) {
            for (int i = 0; i < 256; ++i) table[i] = paint_mix(&paint, static_cast<float>(i) / 255.0f);
            tabled = true;
        }
        if (t <= 0.0f) return table[0];
        if (t >= 1.0f) return table[255];
        return table[static_cast<int>(t * 255.0f + 0.5f)];
    }

    // Projects the point onto the gradient line. For a gradient from (0, 0) to (100, 0), a pixel
    // centre at x = 25.5 gives 2550 / 10000, so t = 0.255.
    uint32_t color_at(float px, float py) {
        if (uniform) return evaluate(0.0f);
        return evaluate(((px - sx) * dx + (py - sy) * dy) / L);
    }

    // Must run before pixel or interior on each new row, because in the row-constant case both
    // read row_color and row_alpha, which would otherwise still hold the previous row's values.
    // The x passed on is irrelevant here: either dx is zero or the paint is uniform.
    void begin_row(int32_t y) {
        if (!row_constant) return;
        row_color = color_at(sx, static_cast<float>(y) + 0.5f);
        row_alpha = static_cast<uint32_t>(static_cast<float>(row_color >> 24) * opacity + 0.5f);
    }

    void pixel(uint32_t* row, int32_t x, float py, float coverage) {
        uint32_t color, a;
        if (row_constant) {
            color = row_color;
            // Scales the row's already rounded alpha by coverage: a row alpha of 200 at coverage
            // 0.25 gives 50. Opacity is already inside row_alpha and must not be applied again.
            a = coverage >= 1.0f ? row_alpha : static_cast<uint32_t>(coverage * static_cast<float>(row_alpha) + 0.5f);
        } else {
            color = color_at(static_cast<float>(x) + 0.5f, py);
            a = static_cast<uint32_t>(static_cast<float>(color >> 24) * opacity * coverage + 0.5f);
        }
        row[x] = blend(canvas->transparent, row[x], color, a);
    }

    // Columns first..last with coverage 1.
    void interior(uint32_t* row, int32_t first, int32_t last, float py) {
        if (row_constant) {
            for (int32_t x = first; x <= last; ++x) row[x] = blend(canvas->transparent, row[x], row_color, row_alpha);
            return;
        }
        for (int32_t x = first; x <= last; ++x) pixel(row, x, py, 1.0f);
    }
};

// One row of a filled shape: columns first..last, of which inner_first..inner_last get coverage
// 1 and the rest coverage(distance) = clamp(0.5 - d / feather, 0, 1).
template <typename Distance>
void fill_row(painter& paint, int32_t y, span_rows cols, span_rows inner, float feather, Distance distance) {
    // The distance function returns a signed distance in pixels, negative inside the shape. The
    // edge ramp is centred on the outline: with a feather of 4, d = -2 gives coverage 1, d = -1
    // gives 0.75, d = 0 gives 0.5 and d = 2 gives 0. The inner span must hold only pixels with d
    // <= -feather / 2, since their distance is never checked.
    if (cols.first > cols.last) return;
    uint32_t* row = ui_canvas_detail::row(paint.canvas, y);
    const float py = static_cast<float>(y) + 0.5f;
    paint.begin_row(y);
    // Trims the inner span to the visible columns. Without this its first column could lie left of
    // cols.first, and the test in the loop would never match it.
    inner.first = std::max(inner.first, cols.first);
    inner.last = std::min(inner.last, cols.last);
    for (int32_t x = cols.first; x <= cols.last; ++x) {
        if (inner.first <= inner.last && x == inner.first) {
            paint.interior(row, inner.first, inner.last, py);
            // Jumps to the last inner column; the loop's own increment then moves on to the first
            // column after the span.
            x = inner.last;
            continue;
        }
        const float coverage = clamp01(0.5f - distance(static_cast<float>(x) + 0.5f, py) / feather);
        if (coverage > 0.0f) paint.pixel(row, x, py, coverage);
    }
}

// Holds the feather at one pixel or more, which keeps the edge antialiased and the division in
// fill_row away from zero. NaN also becomes 1.
float feather_of(float feather) { return feather < 1.0f || std::isnan(feather) ? 1.0f : feather; }

// The rounded rectangle's shape: centre, half sizes, corner radius and skew.
struct round_rect_shape {
    float cx, cy, hw, hh, r, skew;
    round_rect_shape(float x, float y, float width, float height, float radius, float s) {
        hw = width / 2.0f;
        hh = height / 2.0f;
        cx = x + hw;
        cy = y + hh;
        // The radius cannot exceed half the shorter side, so opposite corner arcs never overlap. A
        // radius of 50 on a 100 x 40 box becomes 20.
        r = std::isnan(radius) ? 0.0f : std::clamp(radius, 0.0f, std::min(hw, hh));
        skew = s;
    }
    // Skew shifts each row sideways in proportion to its height above the centre. With a skew of
    // 0.2, a row 10 pixels above the centre moves 2 pixels right and one 10 below moves 2 left.
    float row_center(float py) const { return cx + skew * (cy - py); }
    // Signed distance to the outline, folded into one quadrant by symmetry. For a 100 x 40 box of
    // radius 10, a point 45 right of and 15 below the centre has qx = qy = 5, so the result is
    // 7.07 - 10 = -2.93, inside. With skew the sideways part is measured along the row, not at
    // right angles to the slanted edge.
    float distance(float px, float py) const {
        const float qx = std::fabs(px - row_center(py)) - hw + r, qy = std::fabs(py - cy) - hh + r;
        const float mx = std::max(qx, 0.0f), my = std::max(qy, 0.0f);
        return std::sqrt(mx * mx + my * my) + std::min(std::max(qx, qy), 0.0f) - r;
    }
};

// Combines coverage, opacity and the colour's own alpha byte, rounded to nearest: alpha 128 at
// opacity 0.5 and full coverage gives 64.
uint32_t color_alpha(uint32_t color, float opacity, float coverage) {
    return static_cast<uint32_t>(coverage * clamp01(opacity) * static_cast<float>(color >> 24) + 0.5f);
}

ui_paint solid(uint32_t color) {
    ui_paint paint;
    ui_paint_solid(&paint, color);
    return paint;
}

}  // namespace

void ui_fill_convex(ui_canvas* canvas, const float* points, uint32_t count, const ui_paint* paint, float feather,
                    float opacity) {
    // The upper limit on count also protects the fixed edges array below, which has room for
    // UI_DRAW_MAX_POINTS entries.
    if (!canvas || !paint || count < 3 || count > UI_DRAW_MAX_POINTS || opacity <= 0.0f) return;
    ui_draw_command command{};
    command.kind = UI_DRAW_CONVEX;
    command.convex = ui_draw_convex_params{points, count, *paint, feather, opacity};
    // The command carries the caller's point pointer, not a copy. The null check on points comes
    // after the emit, so whatever receives the command has to cope with a null pointer itself.
    if (ui_canvas_emit(canvas, &command) || !points || !can_draw(canvas)) return;

    float S = 0.0f, min_y = points[1], max_y = points[1];
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t j = (i + 1) % count;
        // Shoelace sum, which ends as twice the signed area. The square (0,0), (10,0), (10,10),
        // (0,10) gives 200; listing it in the opposite order gives -200.
        S += points[2 * i] * points[2 * j + 1] - points[2 * j] * points[2 * i + 1];
        min_y = std::min(min_y, points[2 * i + 1]);
        max_y = std::max(max_y, points[2 * i + 1]);
    }
    // The negated form drops NaN sums along with polygons of almost no area.
    if (!(std::fabs(S) >= 0.0001f)) return;
    // The sign of the area turns the edge normals outward for either winding, so callers may list
    // the points clockwise or anticlockwise.
    const float s = S > 0.0f ? 1.0f : -1.0f;
    struct edge {
        float nx, ny, c;
    };
    edge edges[UI_DRAW_MAX_POINTS];
    uint32_t edge_count = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t j = (i + 1) % count;
        const float ex = points[2 * j] - points[2 * i], ey = points[2 * j + 1] - points[2 * i + 1];
        const float L = std::sqrt(ex * ex + ey * ey);
        // Repeated points make edges without a direction; skipping them avoids a division by zero.
        // At least three usable edges must remain.
        if (!(L >= 0.00001f)) continue;
        const float nx = s * ey / L, ny = -s * ex / L;
        edges[edge_count++] = edge{nx, ny, nx * points[2 * i] + ny * points[2 * i + 1]};
    }
    if (edge_count < 3) return;
    const float f = feather_of(feather), half = f / 2.0f;
    painter paint_state(canvas, *paint, opacity);
    const auto distance = [&](float px, float py) {
        // The largest of the half-plane distances decides, which is why the points must form a
        // convex outline. Feathered corners stay pointed instead of becoming round.
        float d = edges[0].nx * px + edges[0].ny * py - edges[0].c;
        for (uint32_t e = 1; e < edge_count; ++e) d = std::max(d, edges[e].nx * px + edges[e].ny * py - edges[e].c);
        return d;
    };
    const span_rows rows = clip_rows(canvas, std::floor(min_y - half), std::ceil(max_y + half));
    for (int32_t y = rows.first; y <= rows.last; ++y) {
        const float py = static_cast<float>(y) + 0.5f;
        double left = -1e30, right = 1e30, inner_left = -1e30, inner_right = 1e30;
        bool has_inner = true, empty = false;
        for (uint32_t e = 0; e < edge_count; ++e) {
            // At a fixed row an edge's distance is nx * px + rd. Solving for half gives the outer
            // limit, and solving for -half gives the fully covered one. Edges with nx > 0 bound
            // the right side and those with nx < 0 the left. For the right edge of a square ending
            // at x = 10 with a feather of 1, rd is -10, so right is 10.5 and inner_right is 9.5.
            const float rd = edges[e].ny * py - edges[e].c;
            // A nearly horizontal edge has the same distance along the whole row, so it cannot
            // limit columns. It either rules the row out or denies it an inner span, and dividing
            // by its nx is avoided.
            if (std::fabs(edges[e].nx) < 0.000001f) {
                if (rd >= half) empty = true;
                if (rd > -half) has_inner = false;
            } else if (edges[e].nx > 0.0f) {
                right = std::min<double>(right, (half - rd) / edges[e].nx);
                inner_right = std::min<double>(inner_right, (-half - rd) / edges[e].nx);
            } else {
                left = std::max<double>(left, (half - rd) / edges[e].nx);
                inner_left = std::max<double>(inner_left, (-half - rd) / edges[e].nx);
            }
        }
        if (empty) continue;
        // Column x has its centre at x + 0.5, hence the shift by 0.5. The outer span rounds
        // outward so that no partly covered pixel is lost, while the inner one rounds inward so
        // that it holds only fully covered pixels.
        const span_rows cols = clip_cols(canvas, std::floor(left - 0.5), std::ceil(right - 0.5));
        span_rows inner{1, 0};
        if (has_inner && inner_left <= inner_right)
            inner = span_rows{limit(std::ceil(inner_left - 0.5), canvas->clip_x0, canvas->clip_x1),
                              limit(std::floor(inner_right - 0.5), canvas->clip_x0 - 1, canvas->clip_x1 - 1)};
        fill_row(paint_state, y, cols, inner, f, distance);
    }
}

void ui_fill_chevron_bar(ui_canvas* canvas, const ui_paint* paint, float x, float y, float width, float height,
                         float inset, float feather, float opacity) {
    // A hexagon with its left and right tips at half height: 100 x 20 with an inset of 10 at the
    // origin has tips at (0, 10) and (100, 10). The inset must stay within 0..width / 2 for the
    // outline to be convex. At width / 2 the top and bottom points coincide, and ui_fill_convex
    // skips those empty edges.
    const float points[12] = {x + inset, y, x + width - inset, y,
                              x + width, y + height / 2.0f, x + width - inset, y + height,
                              x + inset, y + height, x, y + height / 2.0f};
    ui_fill_convex(canvas, points, 6, paint, feather, opacity);
}

void ui_fill_round_rect(ui_canvas* canvas, const ui_paint* paint, float x, float y, float width, float height,
                        float radius, float skew, float feather, float opacity) {
    if (!canvas || !paint || width <= 0.0f || height <= 0.0f || opacity <= 0.0f) return;
    ui_draw_command command{};
    command.kind = UI_DRAW_ROUND_RECT;
    command.round_rect = ui_draw_round_rect_params{x, y, width, height, radius, skew, feather, opacity, 0.0f, *paint};
    if (ui_canvas_emit(canvas, &command) || !can_draw(canvas)) return;
    const round_rect_shape shape(x, y, width, height, radius, skew);
    const float f = feather_of(feather), half = f / 2.0f, r = shape.r;
    painter paint_state(canvas, *paint, opacity);
    const auto distance = [&](float px, float py) { return shape.distance(px, py); };
    const span_rows rows = clip_rows(canvas, std::floor(y - half), std::ceil(y + height + half));
    for (int32_t row = rows.first; row <= rows.last; ++row) {
        const float py = static_cast<float>(row) + 0.5f;
        // Tells how far the row reaches into the corner zone; zero or less means that the row
        // crosses only the straight sides.
        const float v = std::fabs(py - shape.cy) + r - shape.hh;
        float outer, inner = -1.0f;
        if (v > 0.0f) {
            if (v >= r + half) continue;
            // Half-width of the row where it cuts a corner arc grown by half the feather; the next
            // line does the same with the arc shrunk by it. For a half-width of 50, radius 10,
            // feather 1 and v = 5.5, outer is 8.94 + 40 = 48.94 and inner is 7.75 + 40 = 47.75.
            outer = std::sqrt((r + half) * (r + half) - v * v) + shape.hw - r;
            if (v < r - half) inner = std::sqrt((r - half) * (r - half) - v * v) + shape.hw - r;
        } else {
            outer = shape.hw + half;
            // Rows nearer than this to the corner zone keep inner at -1, which means no inner
            // span, and fill_row then measures every pixel of the row.
            if (v <= -half) inner = shape.hw - half;
        }
        const double c = shape.row_center(py);
        const span_rows cols = clip_cols(canvas, std::floor(c - outer - 0.5), std::ceil(c + outer - 0.5));
        span_rows inside{1, 0};
        if (inner >= 0.0f)
            inside = span_rows{limit(std::ceil(c - inner - 0.5), canvas->clip_x0, canvas->clip_x1),
                               limit(std::floor(c + inner - 0.5), canvas->clip_x0 - 1, canvas->clip_x1 - 1)};
        fill_row(paint_state, row, cols, inside, f, distance);
    }
}

void ui_fill_circle(ui_canvas* canvas, const ui_paint* paint, float center_x, float center_y, float radius,
                    float feather, float opacity) {
    // A square box whose radius equals its half side reduces the rounded rectangle's distance to
    // that of a circle. The command that goes out is therefore a rounded rectangle, and a radius
    // of zero or less is refused there as an empty box.
    ui_fill_round_rect(canvas, paint, center_x - radius, center_y - radius, 2.0f * radius, 2.0f * radius, radius, 0.0f,
                       feather, opacity);
}

void ui_fill_ellipse(ui_canvas* canvas, const ui_paint* paint, float center_x, float center_y, float radius_x,
                     float radius_y, float feather, float opacity) {
    if (!canvas || !paint || radius_x <= 0.0f || radius_y <= 0.0f || opacity <= 0.0f) return;
    ui_draw_command command{};
    command.kind = UI_DRAW_ELLIPSE;
    command.ellipse =
        ui_draw_ellipse_params{center_x, center_y, radius_x, radius_y, feather, opacity, 0.0f, *paint};
    if (ui_canvas_emit(canvas, &command) || !can_draw(canvas)) return;
    const float f = feather_of(feather), half = f / 2.0f;
    const float rx = radius_x, ry = radius_y;
    painter paint_state(canvas, *paint, opacity);
    const auto distance = [&](float px, float py) {
        const float dx = px - center_x, dy = py - center_y;
        // First-order estimate of the distance to an ellipse, exact when both radii are equal. At
        // the centre k1 is zero, so the shorter radius is used, negated, in place of a division by
        // zero.
        const float k0 = std::sqrt((dx / rx) * (dx / rx) + (dy / ry) * (dy / ry));
        const float k1 = std::sqrt((dx / (rx * rx)) * (dx / (rx * rx)) + (dy / (ry * ry)) * (dy / (ry * ry)));
        return k1 > 0.000001f ? k0 * (k0 - 1.0f) / k1 : -std::min(rx, ry);
    };
    // Since the distance is only an estimate, the row spans keep one spare pixel beyond half the
    // feather on both sides. Radii 20 and 10 with a feather of 1 give an outer ellipse of 21.5 by
    // 11.5 and an inner one of 18.5 by 8.5.
    const float J = half + ry + 1.0f;
    const float irx = rx - half - 1.0f, iry = ry - half - 1.0f;
    const span_rows rows = clip_rows(canvas, std::floor(center_y - J), std::ceil(center_y + J));
    for (int32_t row = rows.first; row <= rows.last; ++row) {
        const float py = static_cast<float>(row) + 0.5f, dy = py - center_y;
        const float u = dy / J;
        // Skips rows that miss the outer ellipse and keeps the square root below from going
        // negative.
        if (u * u >= 1.0f) continue;
        const double outer = std::sqrt(1.0f - u * u) * (half + rx + 1.0f);
        const span_rows cols = clip_cols(canvas, std::floor(center_x - outer), std::ceil(center_x + outer));
        span_rows inside{1, 0};
        // An ellipse too small for the shrunken inner one has no inner span, and all its pixels go
        // through the distance function.
        if (irx > 0.0f && iry > 0.0f && std::fabs(dy) < iry) {
            const double X = std::sqrt(1.0f - (dy / iry) * (dy / iry)) * irx;
            inside = span_rows{limit(std::ceil(center_x - X - 0.5), canvas->clip_x0, canvas->clip_x1),
                               limit(std::floor(center_x + X - 0.5), canvas->clip_x0 - 1, canvas->clip_x1 - 1)};
        }
        fill_row(paint_state, row, cols, inside, f, distance);
    }
}

void ui_stroke_circle(ui_canvas* canvas, uint32_t color, float center_x, float center_y, float radius,
                      float stroke_width, float opacity) {
    if (!canvas) return;
    ui_draw_command command{};
    command.kind = UI_DRAW_STROKE_CIRCLE;
    command.ellipse =
        ui_draw_ellipse_params{center_x, center_y, radius, radius, 1.0f, opacity, stroke_width, solid(color)};
    if (ui_canvas_emit(canvas, &command) || !can_draw(canvas)) return;
    // The radius is the outer edge of the ring and the stroke grows inward from it. With radius 10
    // and width 2 the middle lies at 9: a pixel at 9 is fully covered and one at 10 gets 0.5. A
    // stroke thinner than one pixel stays faint, as width 0.5 peaks at 0.75.
    const float w = stroke_width, mid = radius - w / 2.0f;
    const span_rows rows = clip_rows(canvas, std::floor(center_y - radius - 1.0f), std::ceil(center_y + radius + 1.0f));
    const span_rows cols = clip_cols(canvas, std::floor(center_x - radius - 1.0f), std::ceil(center_x + radius + 1.0f));
    for (int32_t y = rows.first; y <= rows.last; ++y) {
        uint32_t* row = ui_canvas_detail::row(canvas, y);
        const float dy = static_cast<float>(y) + 0.5f - center_y;
        for (int32_t x = cols.first; x <= cols.last; ++x) {
            const float dx = static_cast<float>(x) + 0.5f - center_x;
            const float rho = std::sqrt(dx * dx + dy * dy);
            const float coverage = clamp01(w / 2.0f - std::fabs(rho - mid) + 0.5f);
            if (coverage > 0.0f) row[x] = blend(canvas->transparent, row[x], color, color_alpha(color, opacity, coverage));
        }
    }
}

void ui_stroke_round_rect(ui_canvas* canvas, uint32_t color, float x, float y, float width, float height,
                          float radius, float skew, float stroke_width, float opacity) {
    if (!canvas || width <= 0.0f || height <= 0.0f || stroke_width <= 0.0f) return;
    ui_draw_command command{};
    command.kind = UI_DRAW_STROKE_ROUND_RECT;
    command.round_rect =
        ui_draw_round_rect_params{x, y, width, height, radius, skew, 1.0f, opacity, stroke_width, solid(color)};
    if (ui_canvas_emit(canvas, &command) || !can_draw(canvas)) return;
    const round_rect_shape shape(x, y, width, height, radius, skew);
    // Pixels at least this far in from every side lie beyond the stroke's inner edge, so they are
    // skipped unmeasured. A 100 x 40 box with radius 8 and stroke 2 has a margin of 12, leaving a
    // 76 x 16 hole. In a small box the limits turn negative and nothing is skipped.
    const float hole = shape.r + stroke_width + 2.0f;
    // Largest sideways shift of the skew at the top and bottom edges, needed to widen the column
    // range: skew 0.2 over a height of 40 adds 4 pixels on each side.
    const float slant = std::fabs(skew) * height / 2.0f;
    const span_rows rows = clip_rows(canvas, std::floor(y - 1.0f), std::ceil(y + height + 1.0f));
    const span_rows cols = clip_cols(canvas, std::floor(x - slant - 1.0f), std::ceil(x + width + slant + 1.0f));
    for (int32_t row = rows.first; row <= rows.last; ++row) {
        uint32_t* pixels = ui_canvas_detail::row(canvas, row);
        const float py = static_cast<float>(row) + 0.5f;
        const bool hole_row = std::fabs(py - shape.cy) < shape.hh - hole;
        const float center = shape.row_center(py);
        for (int32_t col = cols.first; col <= cols.last; ++col) {
            const float px = static_cast<float>(col) + 0.5f;
            if (hole_row && std::fabs(px - center) < shape.hw - hole) continue;
            const float d = shape.distance(px, py);
            // The first factor fades the outer edge and the second the inner edge, so the stroke
            // lies inside the outline. With a width of 2, d = 0 gives 0.5, d = -1 gives 1, d = -2
            // gives 0.5 and d = -3 gives 0.
            const float coverage = clamp01(0.5f - d) * clamp01(0.5f + d + stroke_width);
            if (coverage > 0.0f)
                pixels[col] = blend(canvas->transparent, pixels[col], color, color_alpha(color, opacity, coverage));
        }
    }
}

void ui_fill_rect(ui_canvas* canvas, uint32_t color, float x, float y, float width, float height, float opacity) {
    if (!canvas) return;
    ui_draw_command command{};
    command.kind = UI_DRAW_RECT;
    command.rect = ui_draw_rect_params{x, y, width, height, opacity, color};
    if (ui_canvas_emit(canvas, &command) || !can_draw(canvas)) return;
    // Edges snap to the nearest pixel boundary instead of being antialiased, so rectangles that
    // share an edge value meet without a gap or an overlap. In the columns, x = 2.4 with width 3.2
    // covers 2..5. A size that rounds to nothing gives an empty span.
    const span_rows rows = clip_rows(canvas, std::floor(y + 0.5f), std::floor(y + height + 0.5f) - 1.0);
    const span_rows cols = clip_cols(canvas, std::floor(x + 0.5f), std::floor(x + width + 0.5f) - 1.0);
    const uint32_t a = color_alpha(color, opacity, 1.0f);
    if (a == 0) return;
    for (int32_t row = rows.first; row <= rows.last; ++row) {
        uint32_t* pixels = ui_canvas_detail::row(canvas, row);
        for (int32_t col = cols.first; col <= cols.last; ++col)
            pixels[col] = blend(canvas->transparent, pixels[col], color, a);
    }
}

void ui_draw_image_region(ui_canvas* canvas, const ui_image* image, uint32_t flags, uint32_t tint, float source_x,
                          float source_y, float source_width, float source_height, float x, float y, float width,
                          float height, float opacity, float corner_radius) {
    if (!canvas || !image || !image->pixels || image->width <= 0 || image->height <= 0 || source_width <= 0.0f ||
        source_height <= 0.0f || width <= 0.0f || height <= 0.0f || opacity <= 0.0f)
        return;
    ui_draw_command command{};
    command.kind = UI_DRAW_IMAGE;
    command.image = ui_draw_image_params{image, source_x, source_y, source_width, source_height, x, y,
                                         width, height, opacity, corner_radius, flags, tint};
    // The command refers to the caller's ui_image by pointer, together with the unclamped radius
    // and opacity.
    if (ui_canvas_emit(canvas, &command) || !can_draw(canvas)) return;
    const float r = std::min({corner_radius, width / 2.0f, height / 2.0f});
    const round_rect_shape corner(x, y, width, height, r, 0.0f);
    const int32_t iw = image->width, ih = image->height;
    const auto texel = [&](int32_t tx, int32_t ty) {
        // Out-of-range texels repeat the image's border. The limits are those of the whole image,
        // not of the source rectangle.
        tx = std::clamp(tx, 0, iw - 1);
        ty = std::clamp(ty, 0, ih - 1);
        // The 64-bit product keeps the row offset from overflowing in large images.
        return image->pixels[static_cast<int64_t>(ty) * iw + tx];
    };
    const float tr = static_cast<float>((tint >> 16) & 255u), tg = static_cast<float>((tint >> 8) & 255u),
                tb = static_cast<float>(tint & 255u), ta = static_cast<float>(tint >> 24);
    const span_rows rows = clip_rows(canvas, std::floor(y), std::ceil(y + height) - 1.0);
    const span_rows cols = clip_cols(canvas, std::floor(x), std::ceil(x + width) - 1.0);
    for (int32_t row = rows.first; row <= rows.last; ++row) {
        uint32_t* pixels = ui_canvas_detail::row(canvas, row);
        const float py = static_cast<float>(row) + 0.5f;
        // Share of the row that the image covers, which softens edges at fractional positions:
        // with y = 2.25, row 2 gets 2.5 - 2.25 + 0.5 = 0.75.
        const float cover_y = clamp01(py - y + 0.5f) * clamp01(y + height - py + 0.5f);
        // Maps the pixel centre back into the source. A 32-pixel source height drawn 64 high puts
        // the first row, when y is whole, at v = 0.25 past source_y.
        const float v = (py - y) * source_height / height + source_y;
        for (int32_t col = cols.first; col <= cols.last; ++col) {
            const float px = static_cast<float>(col) + 0.5f;
            float coverage = clamp01(px - x + 0.5f) * clamp01(x + width - px + 0.5f) * cover_y;
            if (r > 0.0f) coverage *= clamp01(0.5f - corner.distance(px, py));
            if (coverage <= 0.0f) continue;
            const float u = (px - x) * source_width / width + source_x;
            float A = 0.0f, sr = 0.0f, sg = 0.0f, sb = 0.0f;
            const auto tap = [&](int32_t tx, int32_t ty, float weight) {
                if (!(weight > 0.0f)) return;
                const uint32_t t = texel(tx, ty);
                // Colours are summed weighted by alpha, so transparent texels do not darken the
                // edges. Opaque red and transparent black at half weight each give A = 127.5, and
                // sr / A is still 255.
                const float wa = weight * static_cast<float>(t >> 24);
                A += wa;
                sr += wa * static_cast<float>((t >> 16) & 255u);
                sg += wa * static_cast<float>((t >> 8) & 255u);
                sb += wa * static_cast<float>(t & 255u);
            };
            if (flags & UI_IMAGE_NEAREST) {
                tap(limit(std::floor(u), 0, iw - 1), limit(std::floor(v), 0, ih - 1), 1.0f);
            } else {
                // Texel centres sit at half positions, hence the shift. At u = 0.25, fu is -1 and
                // fx is 0.75; columns -1 and 0 are tapped and both resolve to column 0. The limits
                // on x0 and y0 keep the integer conversion in range, and texel clamps the rest.
                const float fu = std::floor(u - 0.5f), fv = std::floor(v - 0.5f);
                const int32_t x0 = limit(fu, -1, iw), y0 = limit(fv, -1, ih);
                const float fx = u - 0.5f - fu, fy = v - 0.5f - fv;
                tap(x0, y0, (1.0f - fx) * (1.0f - fy));
                tap(x0 + 1, y0, fx * (1.0f - fy));
                tap(x0, y0 + 1, (1.0f - fx) * fy);
                tap(x0 + 1, y0 + 1, fx * fy);
            }
            // Leaves out nearly invisible samples and guards the divisions by A below.
            if (A <= 0.5f) continue;
            float cr, cg, cb;
            // Silhouette wins when both flags are set: the tint supplies the whole colour and the
            // image contributes only its alpha.
            if (flags & UI_IMAGE_SILHOUETTE) {
                cr = tr;
                cg = tg;
                cb = tb;
            } else if (flags & UI_IMAGE_GREYSCALE) {
                // Compresses brightness into a muted range before tinting: black becomes 30 and
                // white 170.25.
                const float g = (0.3f * (sr / A) + 0.59f * (sg / A) + 0.11f * (sb / A)) * 0.55f + 30.0f;
                cr = g * tr / 255.0f;
                cg = g * tg / 255.0f;
                cb = g * tb / 255.0f;
            } else {
                cr = (sr / A) * tr / 255.0f;
                cg = (sg / A) * tg / 255.0f;
                cb = (sb / A) * tb / 255.0f;
            }
            const auto byte = [](float value) { return static_cast<uint32_t>(std::clamp(value, 0.0f, 255.0f)); };
            const uint32_t color = (byte(cr) << 16) | (byte(cg) << 8) | byte(cb);
            // A and ta both run to 255, so one division brings the product back to a byte, with
            // 0.5 added for rounding. An opaque texel with an opaque tint at opacity 0.5 gives
            // 128. Opacity above 1 is not limited earlier, so the clamp in byte caps the result at
            // 255.
            const uint32_t a = byte(coverage * A * opacity * ta / 255.0f + 0.5f);
            pixels[col] = blend(canvas->transparent, pixels[col], color, a);
        }
    }
}

void ui_draw_image(ui_canvas* canvas, const ui_image* image, uint32_t flags, uint32_t tint, float x, float y,
                   float width, float height, float opacity, float corner_radius) {
    // Checked here because the image's size is read to build the source rectangle before
    // ui_draw_image_region can test the pointer; the remaining checks are left to that function.
    if (!image) return;
    ui_draw_image_region(canvas, image, flags, tint, 0.0f, 0.0f, static_cast<float>(image->width),
                         static_cast<float>(image->height), x, y, width, height, opacity, corner_radius);
}
