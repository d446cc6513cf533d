// The software 3D scene's triangle preparation and fill, for callers that draw many triangles
// themselves: clip a camera-space triangle to a screen polygon once, prepare each triangle of its
// fan once, then fill it in any band of rows with a pixel writer inlined into the span loop. The fill of a pixel depends only on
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
// The last part of that clipping for a triangle whose three points are projected already (each
// between near and far): the same polygon.
int orvane_scene_3d_clip_projected(const orvane_scene_3d_point* triangle, double width, double height,
                                   orvane_scene_3d_polygon* out);

// Projects a camera-space point between near and far as clipping does; false when a value is not
// finite.
inline bool orvane_scene_3d_project(const orvane_scene_3d_projection* pr, orvane_scene_3d_point* p) {
    double* v = p->a;
    const double w = 1.0 / v[2];
    const double s[5] = {pr->centre_x + pr->focal_x * v[0] * w, pr->centre_y - pr->focal_y * v[1] * w, w, v[3] * w,
                         v[4] * w};
    bool finite = true;
    for (int k = 0; k < 5; ++k) {
        finite = finite && std::isfinite(s[k]);
        v[k] = s[k];
    }
    return finite;
}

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

// Two doubles of two neighbouring pixels (a 16-byte vector where the machine has one), and the
// lanes a comparison of two such vectors holds (all ones for true).
using pair = double __attribute__((vector_size(16)));
using lane_mask = int64_t __attribute__((vector_size(16)));

// The weight of the vertex opposite the edge at a pixel centre: positive inside.
inline double edge_row(const edge& e, double y) { return e.dx * (y - e.py); }

// std::floor and std::ceil to the bit (the sign of a zero result included) without a library
// call: below 2^52 a double truncates exactly through a 64-bit integer; above it, and for
// infinities and NaN, the value is its own floor.
inline double floor_of(double x) {
    if (!(std::fabs(x) < 4503599627370496.0)) return x;
    const double t = static_cast<double>(static_cast<int64_t>(x));
    const double r = t > x ? t - 1.0 : t;
    return r == 0.0 ? std::copysign(0.0, x) : r;
}
inline double ceil_of(double x) {
    if (!(std::fabs(x) < 4503599627370496.0)) return x;
    const double t = static_cast<double>(static_cast<int64_t>(x));
    const double r = t < x ? t + 1.0 : t;
    return r == 0.0 ? std::copysign(0.0, x) : r;
}

}  // namespace orvane_scene_3d_detail

// What the fill of one triangle needs in any band of rows, made once: its edges, the rows and
// columns it may cover on the whole screen, the span slack and its vertices' 1/z, u/z and v/z.
struct orvane_scene_3d_fill_setup {
    orvane_scene_3d_detail::edge edges[3];  // the weights of A, B and C
    double step[3];                         // each edge's dx / dy (0 when level)
    double first_row;                       // rows [first_row, end_row), columns [first_col, end_col)
    double end_row;
    double first_col;
    double end_col;
    double slack;
    double area;
    double inverse_area;
    double w[3];  // A, B and C, walked with a positive area
    double u[3];
    double v[3];
};

// Prepares triangle (A, B, C) of a prepared polygon on a screen of width x height pixels; false
// when it covers no pixel (no area, a value not finite, or no row or column on the screen).
inline bool orvane_scene_3d_fill_prepare(const orvane_scene_3d_point& A, orvane_scene_3d_point B,
                                         orvane_scene_3d_point C, double width, double height,
                                         orvane_scene_3d_fill_setup* out) {
    using namespace orvane_scene_3d_detail;
    double area = (B.a[0] - A.a[0]) * (C.a[1] - A.a[1]) - (B.a[1] - A.a[1]) * (C.a[0] - A.a[0]);
    if (area == 0.0 || !std::isfinite(area)) return false;
    if (area < 0.0) {
        std::swap(B, C);
        area = -area;
    }
    orvane_scene_3d_fill_setup& s = *out;
    const double lo_x = std::min({A.a[0], B.a[0], C.a[0]}), hi_x = std::max({A.a[0], B.a[0], C.a[0]});
    const double lo_y = std::min({A.a[1], B.a[1], C.a[1]}), hi_y = std::max({A.a[1], B.a[1], C.a[1]});
    // A band [start, end) of whole rows narrows these to max(first_row, start), min(end_row, end):
    // the same rows as floor(max(lo_y, start)) and ceil(min(hi_y, height, end)).
    s.first_row = floor_of(std::max(lo_y, 0.0));
    s.end_row = ceil_of(std::min(hi_y, height));
    s.first_col = floor_of(std::max(lo_x, 0.0));
    s.end_col = ceil_of(std::min(hi_x, width));
    if (!(s.first_row < s.end_row) || !(s.first_col < s.end_col)) return false;
    s.edges[0] = make_edge(B, C);
    s.edges[1] = make_edge(C, A);
    s.edges[2] = make_edge(A, B);
    const double magnitude = std::max({1.0, std::fabs(lo_x), std::fabs(hi_x), std::fabs(lo_y), std::fabs(hi_y)});
    s.slack = 2.0 + magnitude * k_tolerance_scale;
    // The span only bounds the pixels tested (each is still tested exactly), so its crossings may
    // use a reciprocal: the error is far inside the slack.
    for (int k = 0; k < 3; ++k) s.step[k] = s.edges[k].dy == 0.0 ? 0.0 : s.edges[k].dx / s.edges[k].dy;
    s.area = area;
    s.inverse_area = 1.0 / area;
    const orvane_scene_3d_point* p[3] = {&A, &B, &C};
    for (int k = 0; k < 3; ++k) {
        s.w[k] = p[k]->a[2];
        s.u[k] = p[k]->a[3];
        s.v[k] = p[k]->a[4];
    }
    return true;
}

// Rasterises a prepared triangle in rows [band_start, band_end) and columns [col_start, col_end)
// only (a pixel's bytes do not depend on them). `plot.bound(column, row)`
// is the largest depth its test could pass there (0 when none), read first to skip pixels surely
// behind. For each covered pixel centre (top-left rule) with a usable depth, `plot.test(column,
// row, depth)` says whether it may be drawn (a depth test; false skips the texture coordinates),
// then `plot.write(column, row, depth, u, v)` draws it. Depth is camera z x 65536, truncated, at
// most 0xFFFFFFFE.
template <typename Plot>
inline void orvane_scene_3d_fill_rows(const orvane_scene_3d_fill_setup& s, size_t band_start, size_t band_end,
                                      size_t col_start, size_t col_end, Plot& plot) {
    using namespace orvane_scene_3d_detail;
    const double first_row = std::max(s.first_row, static_cast<double>(band_start));
    const double end_row = std::min(s.end_row, static_cast<double>(band_end));
    if (!(first_row < end_row)) return;
    const edge ea = s.edges[0], eb = s.edges[1], ec = s.edges[2];
    const double first_col = std::max(s.first_col, static_cast<double>(col_start));
    const double end_col = std::min(s.end_col, static_cast<double>(col_end));
    if (!(first_col < end_col)) return;
    const double slack = s.slack, area = s.area;
    const double aw = s.w[0], bw = s.w[1], cw = s.w[2];
    const double inverse_area = s.inverse_area;
    // (bound + 1) x 1/z below this: z x 65536 is above bound + 1 with a margin far beyond rounding.
    constexpr double k_behind = 65536.0 * (1.0 - 1e-12);
    const double au = s.u[0], bu = s.u[1], cu = s.u[2];
    const double av = s.v[0], bv = s.v[1], cv = s.v[2];
    const lane_mask a_not_top_left = ea.top_left ? lane_mask{0, 0} : lane_mask{-1, -1};
    const lane_mask b_not_top_left = eb.top_left ? lane_mask{0, 0} : lane_mask{-1, -1};
    const lane_mask c_not_top_left = ec.top_left ? lane_mask{0, 0} : lane_mask{-1, -1};
    const lane_mask both = {-1, -1}, first_only = {-1, 0};
    // A depth no covered pixel of the triangle can come below: its 1/z is a weighted mean of the
    // vertices' with weights summing to 1, so its depth is at least that of the largest 1/z; the
    // margin takes in the rounding of the weights (trusted only for an area of a pixel or more).
    // A pixel whose bound lies below it fails the test whatever it is, so the columns at either
    // end of a row's span that are surely behind are left out before any weight is worked out.
    uint32_t nearest = 0;
    const double most_w = std::max({aw, bw, cw});
    if (area >= 1.0 && std::min({aw, bw, cw}) > 0.0 && std::isfinite(most_w)) {
        const double z = 65536.0 / (most_w * (1.0 + 1e-3));
        nearest = z >= 4294967294.0 ? 4294967293u : z >= 1.0 ? static_cast<uint32_t>(z) - 1u
                                                             : 0u;
    }
    for (size_t row = static_cast<size_t>(first_row); row < static_cast<size_t>(end_row); ++row) {
        const double y = static_cast<double>(row) + 0.5;
        // The row's span: where the centre line is inside every slanted edge, widened.
        double left = first_col, right = end_col;
        for (int k = 0; k < 3; ++k) {
            const edge& e = k == 0 ? ea : k == 1 ? eb
                                                 : ec;
            if (e.dy == 0.0) continue;
            const double x0 = e.px + s.step[k] * (y - e.py);  // the edge's crossing of the line
            // Inside is where sign * -dy * (x - x0) >= 0.
            if (e.sign * -e.dy > 0.0)
                left = std::max(left, floor_of(x0 - 0.5 - slack));
            else
                right = std::min(right, ceil_of(x0 - 0.5 + slack) + 1.0);
        }
        if (!(left < right)) continue;
        const double ra = edge_row(ea, y), rb = edge_row(eb, y), rc = edge_row(ec, y);
        // Two pixels at a time: each lane does the single-pixel arithmetic step for step (IEEE
        // division and products round the same in a lane as alone), so the bytes do not change.
        size_t start = static_cast<size_t>(left), end = static_cast<size_t>(right);
        if (nearest != 0) {
            while (start < end && plot.bound(start, row) < nearest) ++start;
            while (end > start && plot.bound(end - 1, row) < nearest) --end;
        }
        for (size_t col = start; col < end; col += 2) {
            const pair x = {static_cast<double>(col) + 0.5, static_cast<double>(col + 1) + 0.5};
            const pair wa = ea.sign * (ra - ea.dy * (x - ea.px));
            const pair wb = eb.sign * (rb - eb.dy * (x - eb.px));
            const pair wc = ec.sign * (rc - ec.dy * (x - ec.px));
            // Inside every edge (a weight of 0 only on a top or left edge), in both lanes at once;
            // the second lane only inside the span.
            const bool second = col + 1 < end;
            const lane_mask covered = ~(wa < 0.0) & ~((wa == 0.0) & a_not_top_left) & ~(wb < 0.0) &
                                      ~((wb == 0.0) & b_not_top_left) & ~(wc < 0.0) &
                                      ~((wc == 0.0) & c_not_top_left) & (second ? both : first_only);
            if ((covered[0] | covered[1]) == 0) continue;
            // A cheap 1/z, within a few units in the last place of the exact one (all terms are
            // positive inside), rejects a pixel that is surely behind: then the exact depth is
            // above the bound too, and the divisions are skipped.
            const pair near_w = (wa * aw + wb * bw + wc * cw) * inverse_area;
            const pair bound = {static_cast<double>(plot.bound(col, row)),
                                static_cast<double>(second ? plot.bound(col + 1, row) : 0xFFFFFFFFu)};
            const lane_mask live_lanes =
                covered & ~((bound < 4294967294.0) & ((bound + 1.0) * near_w < k_behind));
            const bool live0 = live_lanes[0] != 0, live1 = live_lanes[1] != 0;
            if (!live0 && !live1) continue;
            const pair ba = wa / area, bb = wb / area, bc = wc / area;
            const pair w = ba * aw + bb * bw + bc * cw;
            const pair z = 1.0 / w;
            const pair u = (ba * au + bb * bu + bc * cu) / w;
            const pair v = (ba * av + bb * bv + bc * cv) / w;
            // Each lane by a constant index, so the lanes stay in registers.
            const auto pixel = [&](size_t at, double wk, double zk, double uk, double vk) {
                if (!std::isnormal(wk) || wk <= 0.0) return;
                const double scaled = std::min(zk * 65536.0, 4294967294.0);
                const uint32_t depth = static_cast<uint32_t>(scaled);
                if (!plot.test(at, row, depth)) return;
                if (!std::isfinite(uk) || !std::isfinite(vk)) return;
                plot.write(at, row, depth, uk, vk);
            };
            if (live0) pixel(col, w[0], z[0], u[0], v[0]);
            if (live1) pixel(col + 1, w[1], z[1], u[1], v[1]);
        }
    }
}

// Prepares and rasterises triangle (A, B, C) of a prepared polygon on a screen of width x height
// pixels, rows [band_start, band_end) only (see orvane_scene_3d_fill_rows).
template <typename Plot>
inline void orvane_scene_3d_fill(const orvane_scene_3d_point& A, const orvane_scene_3d_point& B,
                                 const orvane_scene_3d_point& C, double width, double height, size_t band_start,
                                 size_t band_end, Plot& plot) {
    orvane_scene_3d_fill_setup s;
    if (orvane_scene_3d_fill_prepare(A, B, C, width, height, &s))
        orvane_scene_3d_fill_rows(s, band_start, band_end, 0, static_cast<size_t>(s.end_col), plot);
}

// Whether the pixel centre (x, y) is covered by the top-left rule, worked out step for step as
// the fills work it out.
inline bool orvane_scene_3d_covers(const orvane_scene_3d_fill_setup& s, double x, double y) {
    using namespace orvane_scene_3d_detail;
    for (const edge& e : s.edges) {
        const double w = e.sign * (edge_row(e, y) - e.dy * (x - e.px));
        if (w < 0.0 || (w == 0.0 && !e.top_left)) return false;
    }
    return true;
}

// The fill of a caller that draws a whole frame of triangles (the 3D race's software back end):
// the same coverage rule as orvane_scene_3d_fill_rows, but 1/z, u/z and v/z come from planes over
// the screen, the depth from one division, and u and v are exact only at the ends of each block
// of eight columns (blocks at multiples of eight, so that the ends do not depend on any band or
// tile) and interpolated in between. Each block of eight pixels of a row is first tested whole:
// beyond an edge it is skipped, wholly inside it skips the per-pixel edge test, and surely behind
// the depth it holds it is skipped before any pixel is worked out.
struct orvane_scene_3d_span_setup {
    orvane_scene_3d_fill_setup fill;
    double origin_x;  // A's position, where the planes take A's values
    double origin_y;
    double plane[3][3];  // 1/z, u/z and v/z: the value at A, the step per column and per row
    double least_w;      // the smallest and largest 1/z of the vertices: the range of every pixel's
    double most_w;
    uint32_t nearest;  // a depth below that of every pixel (its 1/z is at most most_w)
};

// As orvane_scene_3d_fill_prepare, with the planes, and rows and columns narrowed to the pixel
// centres the triangle's box holds (widened by 1/64 of a pixel, far beyond any rounding).
inline bool orvane_scene_3d_span_prepare(const orvane_scene_3d_point& A, const orvane_scene_3d_point& B,
                                         const orvane_scene_3d_point& C, double width, double height,
                                         orvane_scene_3d_span_setup* out) {
    using namespace orvane_scene_3d_detail;
    orvane_scene_3d_span_setup& s = *out;
    const double lo_x = std::min({A.a[0], B.a[0], C.a[0]}), hi_x = std::max({A.a[0], B.a[0], C.a[0]});
    const double lo_y = std::min({A.a[1], B.a[1], C.a[1]}), hi_y = std::max({A.a[1], B.a[1], C.a[1]});
    constexpr double k_margin = 1.0 / 64.0;
    // No pixel centre in the box: nothing to fill (the usual case of a far triangle).
    const double first_row = ceil_of(lo_y - 0.5 - k_margin), end_row = floor_of(hi_y - 0.5 + k_margin) + 1.0;
    const double first_col = ceil_of(lo_x - 0.5 - k_margin), end_col = floor_of(hi_x - 0.5 + k_margin) + 1.0;
    if (!(first_row < end_row) || !(first_col < end_col)) return false;
    if (!orvane_scene_3d_fill_prepare(A, B, C, width, height, &s.fill)) return false;
    s.fill.first_row = std::max(s.fill.first_row, first_row);
    s.fill.end_row = std::min(s.fill.end_row, end_row);
    s.fill.first_col = std::max(s.fill.first_col, first_col);
    s.fill.end_col = std::min(s.fill.end_col, end_col);
    if (!(s.fill.first_row < s.fill.end_row) || !(s.fill.first_col < s.fill.end_col)) return false;
    // A box of a few pixel centres (a far triangle): each tested as the fill tests it, so that a
    // triangle that covers none is dropped before it is listed anywhere.
    if ((s.fill.end_row - s.fill.first_row) * (s.fill.end_col - s.fill.first_col) <= 4.0) {
        bool any = false;
        for (double row = s.fill.first_row; !any && row < s.fill.end_row; ++row)
            for (double col = s.fill.first_col; !any && col < s.fill.end_col; ++col)
                any = orvane_scene_3d_covers(s.fill, col + 0.5, row + 0.5);
        if (!any) return false;
    }
    const double magnitude = std::max({1.0, std::fabs(lo_x), std::fabs(hi_x), std::fabs(lo_y), std::fabs(hi_y)});
    // The span crossings and edge weights are both within a few units in the last place of
    // values about the magnitude: far inside this slack.
    s.fill.slack = k_margin + magnitude * k_tolerance_scale * 64.0;
    const double ex1 = B.a[0] - A.a[0], ey1 = B.a[1] - A.a[1], ex2 = C.a[0] - A.a[0], ey2 = C.a[1] - A.a[1];
    const double signed_area = ex1 * ey2 - ey1 * ex2;
    s.origin_x = A.a[0];
    s.origin_y = A.a[1];
    const double inverse = 1.0 / signed_area;
    for (int k = 0; k < 3; ++k) {
        const double f0 = A.a[2 + k], f1 = B.a[2 + k] - f0, f2 = C.a[2 + k] - f0;
        s.plane[k][0] = f0;
        s.plane[k][1] = (f1 * ey2 - f2 * ey1) * inverse;
        s.plane[k][2] = (f2 * ex1 - f1 * ex2) * inverse;
    }
    s.least_w = std::min({A.a[2], B.a[2], C.a[2]});
    s.most_w = std::max({A.a[2], B.a[2], C.a[2]});
    if (!(s.least_w > 0.0) || !std::isfinite(s.most_w)) return false;
    const double z = 65536.0 / (s.most_w * (1.0 + 1e-9));
    s.nearest = z >= 4294967294.0 ? 4294967293u : z >= 1.0 ? static_cast<uint32_t>(z) - 1u
                                                           : 0u;
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
            if (!std::isfinite(s.plane[k][j])) return false;
    return true;
}

// Rasterises a span-prepared triangle in rows [band_start, band_end) and columns [col_start,
// col_end) only; a pixel's bytes do not depend on them. `plot` as for orvane_scene_3d_fill_rows,
// plus `plot.bound_most(row, first, last)`: the largest `bound` of columns [first, last).
template <typename Plot>
inline void orvane_scene_3d_fill_spans(const orvane_scene_3d_span_setup& s, size_t band_start, size_t band_end,
                                       size_t col_start, size_t col_end, Plot& plot) {
    using namespace orvane_scene_3d_detail;
    const orvane_scene_3d_fill_setup& f = s.fill;
    const double first_row = std::max(f.first_row, static_cast<double>(band_start));
    const double end_row = std::min(f.end_row, static_cast<double>(band_end));
    if (!(first_row < end_row)) return;
    const double band_first_col = std::max(f.first_col, static_cast<double>(col_start));
    const double band_end_col = std::min(f.end_col, static_cast<double>(col_end));
    if (!(band_first_col < band_end_col)) return;
    const edge ea = f.edges[0], eb = f.edges[1], ec = f.edges[2];
    const double slack = f.slack;
    const double least_w = s.least_w, most_w = s.most_w;
    const double wx = s.plane[0][1], ux = s.plane[1][1], vx = s.plane[2][1];
    const lane_mask a_not_top_left = ea.top_left ? lane_mask{0, 0} : lane_mask{-1, -1};
    const lane_mask b_not_top_left = eb.top_left ? lane_mask{0, 0} : lane_mask{-1, -1};
    const lane_mask c_not_top_left = ec.top_left ? lane_mask{0, 0} : lane_mask{-1, -1};
    const uint32_t nearest = s.nearest;
    static constexpr double k_part[8] = {0.0, 1.0, 1.0 / 2.0, 1.0 / 3.0, 1.0 / 4.0, 1.0 / 5.0, 1.0 / 6.0, 1.0 / 7.0};
    const pair lane_offset = {0.0, 1.0};
    for (size_t row = static_cast<size_t>(first_row); row < static_cast<size_t>(end_row); ++row) {
        const double y = static_cast<double>(row) + 0.5;
        // The row's span on the whole screen (never the band's), then the band's part of it.
        double left = f.first_col, right = f.end_col;
        for (int k = 0; k < 3; ++k) {
            const edge& e = k == 0 ? ea : k == 1 ? eb
                                                 : ec;
            if (e.dy == 0.0) continue;
            const double x0 = e.px + f.step[k] * (y - e.py);
            if (e.sign * -e.dy > 0.0)
                left = std::max(left, ceil_of(x0 - 0.5 - slack));
            else
                right = std::min(right, floor_of(x0 - 0.5 + slack) + 1.0);
        }
        if (!(left < right)) continue;
        const size_t row_left = static_cast<size_t>(left), row_right = static_cast<size_t>(right);
        size_t start = std::max(row_left, static_cast<size_t>(band_first_col));
        size_t end = std::min(row_right, static_cast<size_t>(band_end_col));
        if (start >= end) continue;
        while (start < end && plot.bound(start, row) < nearest) ++start;
        while (end > start && plot.bound(end - 1, row) < nearest) --end;
        if (start >= end) continue;
        const double ra = edge_row(ea, y), rb = edge_row(eb, y), rc = edge_row(ec, y);
        const double dy = y - s.origin_y;
        const double w_row = s.plane[0][0] + s.plane[0][2] * dy - wx * s.origin_x;
        const double u_row = s.plane[1][0] + s.plane[1][2] * dy - ux * s.origin_x;
        const double v_row = s.plane[2][0] + s.plane[2][2] * dy - vx * s.origin_x;
        for (size_t block = start & ~size_t{7}; block < end; block += 8) {
            const size_t from = std::max(block, start), to = std::min(block + 8, end);
            // The block as a whole: each edge at its first and last pixel centres. An edge weight
            // is worked out by operations that each round monotonically in x, so a pixel between
            // lies between the two: both inside (or both outside) decide every pixel as its own
            // test would.
            const double x_first = static_cast<double>(from) + 0.5, x_last = static_cast<double>(to - 1) + 0.5;
            const double a0 = ea.sign * (ra - ea.dy * (x_first - ea.px)), a1 = ea.sign * (ra - ea.dy * (x_last - ea.px));
            const double b0 = eb.sign * (rb - eb.dy * (x_first - eb.px)), b1 = eb.sign * (rb - eb.dy * (x_last - eb.px));
            const double c0 = ec.sign * (rc - ec.dy * (x_first - ec.px)), c1 = ec.sign * (rc - ec.dy * (x_last - ec.px));
            if ((a0 < 0.0 && a1 < 0.0) || (b0 < 0.0 && b1 < 0.0) || (c0 < 0.0 && c1 < 0.0)) continue;
            const bool inside = a0 > 0.0 && a1 > 0.0 && b0 > 0.0 && b1 > 0.0 && c0 > 0.0 && c1 > 0.0;
            // Surely behind every depth the block holds: 1/z is largest at one of its ends (for
            // the same reason), so the depth is least there.
            const double w_most = std::min(most_w, std::max(w_row + wx * x_first, w_row + wx * x_last));
            const double z_least = 65536.0 / (w_most * (1.0 + 1e-9));
            if (z_least >= 1.0 && z_least < 4294967294.0 &&
                static_cast<uint32_t>(z_least) > plot.bound_most(row, from, to))
                continue;
            // u and v at the ends of the block's part of the row's span, where 1/z is usable.
            // First the depth test of every pixel of the block (two at a time), then the
            // texture coordinates and writes of those that passed.
            uint32_t depth[8];
            unsigned passed = 0;
            for (size_t at = from & ~size_t{1}; at < to; at += 2) {
                const pair x = static_cast<double>(at) + 0.5 + lane_offset;
                lane_mask live = {at >= from ? -1 : 0, at + 1 < to ? -1 : 0};
                if (!inside) {
                    const pair wa = ea.sign * (ra - ea.dy * (x - ea.px));
                    const pair wb = eb.sign * (rb - eb.dy * (x - eb.px));
                    const pair wc = ec.sign * (rc - ec.dy * (x - ec.px));
                    live &= ~(wa < 0.0) & ~((wa == 0.0) & a_not_top_left) & ~(wb < 0.0) &
                            ~((wb == 0.0) & b_not_top_left) & ~(wc < 0.0) & ~((wc == 0.0) & c_not_top_left);
                    if ((live[0] | live[1]) == 0) continue;
                }
                pair w = w_row + wx * x;
                w = w < least_w ? least_w : w;
                w = w > most_w ? most_w : w;
                const pair z = 65536.0 / w;
                const size_t k = at - block;
                depth[k] = static_cast<uint32_t>(std::min(z[0], 4294967294.0));
                depth[k + 1] = static_cast<uint32_t>(std::min(z[1], 4294967294.0));
                if (live[0] != 0 && plot.test(at, row, depth[k])) passed |= 1u << k;
                if (live[1] != 0 && plot.test(at + 1, row, depth[k + 1])) passed |= 2u << k;
            }
            if (passed == 0) continue;
            // u and v at the ends of the block's part of the row's span, where 1/z is usable.
            bool ends_usable = false;
            double u_first = 0.0, v_first = 0.0, u_step = 0.0, v_step = 0.0, end_first = 0.0;
            {
                const size_t e0 = std::max(block, row_left), e1 = std::min(block + 7, row_right - 1);
                const double x0 = static_cast<double>(e0) + 0.5, x1 = static_cast<double>(e1) + 0.5;
                const double w0 = w_row + wx * x0, w1 = w_row + wx * x1;
                if (w0 >= 0.5 * least_w && w1 >= 0.5 * least_w) {
                    u_first = (u_row + ux * x0) / w0;
                    v_first = (v_row + vx * x0) / w0;
                    const double part = k_part[e1 - e0];
                    u_step = ((u_row + ux * x1) / w1 - u_first) * part;
                    v_step = ((v_row + vx * x1) / w1 - v_first) * part;
                    end_first = static_cast<double>(e0);
                    ends_usable = std::isfinite(u_step) && std::isfinite(v_step);
                }
            }
            for (unsigned bits = passed; bits != 0; bits &= bits - 1) {
                const unsigned k = static_cast<unsigned>(__builtin_ctz(bits));
                const size_t at = block + k;
                double u, v;
                if (ends_usable) {
                    const double t = static_cast<double>(at) - end_first;
                    u = u_first + u_step * t;
                    v = v_first + v_step * t;
                } else {
                    const double x = static_cast<double>(at) + 0.5;
                    double w = w_row + wx * x;
                    w = w < least_w ? least_w : w;
                    w = w > most_w ? most_w : w;
                    u = (u_row + ux * x) / w;
                    v = (v_row + vx * x) / w;
                }
                if (!std::isfinite(u) || !std::isfinite(v)) continue;
                plot.write(at, row, depth[k], u, v);
            }
        }
    }
}
