// The software 3D scene's triangle preparation and fill, for callers that draw many triangles
// themselves: clip a camera-space triangle to a screen polygon once, then fill its fan in any
// band of rows with a pixel writer inlined into the span loop. The fill of a pixel depends only on
// the triangle and the pixel, never on the band, so a picture drawn band by band on several
// threads has the same bytes as one drawn on one.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "scene3d/scene_3d.h"

// A clipped vertex: camera space (x, y, z, u, v) before projection, then screen space
// (x, y, 1/z, u/z, v/z) after it.
struct orvane_scene_3d_point {
    double a[5];
};

constexpr int ORVANE_SCENE_3D_MAX_POLYGON = 15;

struct orvane_scene_3d_polygon {
    orvane_scene_3d_point p[ORVANE_SCENE_3D_MAX_POLYGON];
    int n;
};

// The triangle clipped to near/far and to a screen of width x height pixels, projected: a
// polygon of n points (n may be 0) drawn as the fan (0, i - 1, i). 0 on any fault (a value not
// finite, a bad projection, too many points).
int orvane_scene_3d_clip(const orvane_scene_3d_projection* projection, const orvane_scene_3d_vertex* triangle,
                         double width, double height, orvane_scene_3d_polygon* out);

namespace orvane_scene_3d_detail {

constexpr double k_tolerance_scale = 1.0 / 70368744177664.0;  // 2^-46

// An edge function evaluated from the edge's canonical end (the one first in row, then column
// order), so that two triangles sharing the edge get exact negatives of each other.
struct edge {
    double px, py, dx, dy;  // canonical start and direction
    double sign;            // +1 when the walk runs from the canonical start, else -1
    bool top_left;          // a pixel on this edge belongs to this triangle
};

inline edge make_edge(const orvane_scene_3d_point& from, const orvane_scene_3d_point& to) {
    const double fx = from.a[0], fy = from.a[1], tx = to.a[0], ty = to.a[1];
    const bool forward = fy < ty || (fy == ty && fx <= tx);
    edge e;
    if (forward) {
        e.px = fx, e.py = fy, e.dx = tx - fx, e.dy = ty - fy, e.sign = 1.0;
    } else {
        e.px = tx, e.py = ty, e.dx = fx - tx, e.dy = fy - ty, e.sign = -1.0;
    }
    const double wx = tx - fx, wy = ty - fy;  // in walk order
    e.top_left = (wy == 0.0 && wx > 0.0) || wy < 0.0;
    return e;
}

// Two doubles of two neighbouring pixels (a 16-byte vector where the machine has one).
using pair = double __attribute__((vector_size(16)));

// The weight of the vertex opposite the edge at a pixel centre: positive inside.
inline double edge_row(const edge& e, double y) { return e.dx * (y - e.py); }

}  // namespace orvane_scene_3d_detail

// Rasterises triangle (A, B, C) of a prepared polygon on a screen of width x height pixels, rows
// [band_start, band_end) only. `plot.bound(column, row)` is the largest depth its test could pass
// there (0 when none), read first to skip pixels surely behind. For each covered pixel centre
// (top-left rule) with a usable depth, `plot.test(column, row, depth)` says whether it may be
// drawn (a depth test; false skips the texture coordinates), then `plot.write(column, row, depth,
// u, v)` draws it. Depth is camera z x 65536, truncated, at most 0xFFFFFFFE.
template <typename Plot>
inline void orvane_scene_3d_fill(const orvane_scene_3d_point& A, orvane_scene_3d_point B, orvane_scene_3d_point C,
                                 double width, double height, size_t band_start, size_t band_end, Plot& plot) {
    using namespace orvane_scene_3d_detail;
    double area = (B.a[0] - A.a[0]) * (C.a[1] - A.a[1]) - (B.a[1] - A.a[1]) * (C.a[0] - A.a[0]);
    if (area == 0.0 || !std::isfinite(area)) return;
    if (area < 0.0) {
        std::swap(B, C);
        area = -area;
    }
    const edge ea = make_edge(B, C), eb = make_edge(C, A), ec = make_edge(A, B);  // weights of A, B, C
    const double lo_x = std::min({A.a[0], B.a[0], C.a[0]}), hi_x = std::max({A.a[0], B.a[0], C.a[0]});
    const double lo_y = std::min({A.a[1], B.a[1], C.a[1]}), hi_y = std::max({A.a[1], B.a[1], C.a[1]});
    const double first_row = std::floor(std::max(lo_y, static_cast<double>(band_start)));
    const double end_row = std::ceil(std::min({hi_y, height, static_cast<double>(band_end)}));
    const double first_col = std::floor(std::max(lo_x, 0.0));
    const double end_col = std::ceil(std::min(hi_x, width));
    if (!(first_row < end_row) || !(first_col < end_col)) return;
    const double magnitude = std::max({1.0, std::fabs(lo_x), std::fabs(hi_x), std::fabs(lo_y), std::fabs(hi_y)});
    const double slack = 2.0 + magnitude * k_tolerance_scale;
    const edge* edges[3] = {&ea, &eb, &ec};
    // The span only bounds the pixels tested (each is still tested exactly), so its crossings may
    // use a reciprocal: the error is far inside the slack.
    double step[3];
    for (int k = 0; k < 3; ++k) step[k] = edges[k]->dy == 0.0 ? 0.0 : edges[k]->dx / edges[k]->dy;
    const double aw = A.a[2], bw = B.a[2], cw = C.a[2];
    const double inverse_area = 1.0 / area;
    // (bound + 1) x 1/z below this: z x 65536 is above bound + 1 with a margin far beyond rounding.
    constexpr double k_behind = 65536.0 * (1.0 - 1e-12);
    const double au = A.a[3], bu = B.a[3], cu = C.a[3];
    const double av = A.a[4], bv = B.a[4], cv = C.a[4];
    for (size_t row = static_cast<size_t>(first_row); row < static_cast<size_t>(end_row); ++row) {
        const double y = static_cast<double>(row) + 0.5;
        // The row's span: where the centre line is inside every slanted edge, widened.
        double left = first_col, right = end_col;
        for (int k = 0; k < 3; ++k) {
            const edge* e = edges[k];
            if (e->dy == 0.0) continue;
            const double x0 = e->px + step[k] * (y - e->py);  // the edge's crossing of the line
            // Inside is where sign * -dy * (x - x0) >= 0.
            if (e->sign * -e->dy > 0.0)
                left = std::max(left, std::floor(x0 - 0.5 - slack));
            else
                right = std::min(right, std::ceil(x0 - 0.5 + slack) + 1.0);
        }
        if (!(left < right)) continue;
        const double ra = edge_row(ea, y), rb = edge_row(eb, y), rc = edge_row(ec, y);
        // Two pixels at a time: each lane does the single-pixel arithmetic step for step (IEEE
        // division and products round the same in a lane as alone), so the bytes do not change.
        const size_t end = static_cast<size_t>(right);
        for (size_t col = static_cast<size_t>(left); col < end; col += 2) {
            const pair x = {static_cast<double>(col) + 0.5, static_cast<double>(col + 1) + 0.5};
            const pair wa = ea.sign * (ra - ea.dy * (x - ea.px));
            const pair wb = eb.sign * (rb - eb.dy * (x - eb.px));
            const pair wc = ec.sign * (rc - ec.dy * (x - ec.px));
            // A cheap 1/z, within a few units in the last place of the exact one (all terms are
            // positive inside), rejects a pixel that is surely behind: then the exact depth is
            // above the bound too, and the divisions are skipped.
            const pair near_w = (wa * aw + wb * bw + wc * cw) * inverse_area;
            const int lanes = col + 1 < end ? 2 : 1;
            bool live[2] = {false, false};
            for (int k = 0; k < lanes; ++k) {
                if (wa[k] < 0.0 || wb[k] < 0.0 || wc[k] < 0.0) continue;
                if ((wa[k] == 0.0 && !ea.top_left) || (wb[k] == 0.0 && !eb.top_left) ||
                    (wc[k] == 0.0 && !ec.top_left))
                    continue;
                const uint32_t bound = plot.bound(col + k, row);
                if (bound < 0xFFFFFFFEu && (static_cast<double>(bound) + 1.0) * near_w[k] < k_behind) continue;
                live[k] = true;
            }
            if (!live[0] && !live[1]) continue;
            const pair ba = wa / area, bb = wb / area, bc = wc / area;
            const pair w = ba * aw + bb * bw + bc * cw;
            const pair z = 1.0 / w;
            const pair u = (ba * au + bb * bu + bc * cu) / w;
            const pair v = (ba * av + bb * bv + bc * cv) / w;
            for (int k = 0; k < lanes; ++k) {
                if (!live[k]) continue;
                if (!std::isnormal(w[k]) || w[k] <= 0.0) continue;
                const double scaled = std::min(z[k] * 65536.0, 4294967294.0);
                const uint32_t depth = static_cast<uint32_t>(scaled);
                if (!plot.test(col + k, row, depth)) continue;
                if (!std::isfinite(u[k]) || !std::isfinite(v[k])) continue;
                plot.write(col + k, row, depth, u[k], v[k]);
            }
        }
    }
}
