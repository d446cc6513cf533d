// The software 3D scene's rasteriser: begin, triangle preparation (near/far and screen clipping),
// the top-left-rule fill with perspective-correct attributes, the depth store and the quad that
// the row workers share.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "scene3d/scene_3d.h"
#include "scene3d/scene_3d_fill.h"

namespace {

constexpr int k_max_polygon = ORVANE_SCENE_3D_MAX_POLYGON;

using point = orvane_scene_3d_point;
using polygon = orvane_scene_3d_polygon;

bool finite_all(const double* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// The share of the edge from a distance d0 to d1 (of opposite sides) where it crosses, as the
// ratio of the smaller distance to the larger so that it never divides by a tiny sum.
double crossing(double d0, double d1) {
    // The points are on opposite sides, so the larger distance is never zero. For d0 = -1 and d1 =
    // 3 the ratio is 1/3 and the share is (1/3) / (4/3) = 0.25; for d0 = 3 and d1 = -1 the second
    // branch gives 1 / (4/3) = 0.75.
    const double a = std::fabs(d0), b = std::fabs(d1);
    if (a <= b) {
        const double r = a / b;
        return r / (r + 1.0);
    }
    const double r = b / a;
    return 1.0 / (r + 1.0);
}

// One Sutherland-Hodgman stage: keeps the side where distance(p) >= 0; the crossing point gets
// coordinate `axis` exactly at `plane`. False when it would emit a 16th vertex.
template <typename Distance>
bool clip_stage(const polygon& in, polygon* out, int axis, double plane, Distance distance) {
    // `in` and `out` must be different polygons, because the count is reset before the input is
    // read. An empty input gives an empty output.
    out->n = 0;
    for (int i = 0; i < in.n; ++i) {
        // The walk visits each edge by its end point; for i = 0 the modulus picks the last vertex,
        // which closes the polygon.
        const point& prev = in.p[(i + in.n - 1) % in.n];
        const point& cur = in.p[i];
        const double dp = distance(prev), dc = distance(cur);
        // A point exactly on the plane counts as inside.
        const bool prev_in = dp >= 0.0, cur_in = dc >= 0.0;
        // The crossing goes out before `cur`, which keeps the vertices in their winding order.
        if (prev_in != cur_in) {
            if (out->n >= k_max_polygon) return false;
            const double t = crossing(dp, dc);
            point& x = out->p[out->n++];
            // All five attributes move by the same share, so depth, u and v stay consistent with
            // the new position.
            for (int k = 0; k < 5; ++k) x.a[k] = prev.a[k] + (cur.a[k] - prev.a[k]) * t;
            // Interpolation can round to slightly off the plane; assigning the plane value removes
            // that error.
            x.a[axis] = plane;
        }
        if (cur_in) {
            if (out->n >= k_max_polygon) return false;
            out->p[out->n++] = cur;
        }
    }
    return true;
}

bool scene_usable(const orvane_scene_3d* scene) {
    // Since start <= end <= height, the whole band lies on the screen. An empty band is still
    // usable and simply draws nothing.
    return scene != nullptr && scene->target.pixels != nullptr && scene->depth != nullptr &&
           scene->depth2 != nullptr && scene->band_end >= scene->band_start && scene->band_end <= scene->height;
}

// The screen stage of clipping: a projected polygon cut to the screen's four sides.
bool clip_screen(polygon& a, double width, double height, polygon* out) {
    polygon b;
    // Wholly inside the screen: nothing to clip; wholly beyond one edge: nothing left.
    int left = 0, right = 0, top = 0, bottom = 0;
    for (int i = 0; i < a.n; ++i) {
        const double x = a.p[i].a[0], y = a.p[i].a[1];
        // Each counter holds how many vertices are inside one side, using the same distance
        // expressions as the stages below so that both agree on borderline points.
        left += x >= 0.0, right += width - x >= 0.0, top += y >= 0.0, bottom += height - y >= 0.0;
    }
    // A counter at zero means that every vertex is beyond that one side, so a convex polygon
    // cannot touch the screen. That is a success with no vertices, not a fault. A triangle lying
    // off a corner can pass this test and is emptied by the stages instead.
    if (left == 0 || right == 0 || top == 0 || bottom == 0) return out->n = 0, true;
    if (left != a.n || right != a.n || top != a.n || bottom != a.n) {
        // The stages use `a` and `b` in turn as input and output. Their number is even, so the
        // result ends up in `a`, where the copy below expects it; the caller's polygon is
        // overwritten on the way.
        if (!clip_stage(a, &b, 0, 0.0, [](const point& p) { return p.a[0]; })) return false;
        if (!clip_stage(b, &a, 0, width, [width](const point& p) { return width - p.a[0]; })) return false;
        if (!clip_stage(a, &b, 1, 0.0, [](const point& p) { return p.a[1]; })) return false;
        if (!clip_stage(b, &a, 1, height, [height](const point& p) { return height - p.a[1]; })) return false;
        // Finite but huge coordinates can overflow in the interpolation, for instance in 1e308 -
        // (-1e308), so the clipped vertices are checked again.
        for (int i = 0; i < a.n; ++i)
            if (!finite_all(a.p[i].a, 5)) return false;
    }
    out->n = a.n;
    std::copy_n(a.p, a.n, out->p);
    return true;
}

// Triangle preparation: the screen polygon, possibly empty. False on any fault.
bool clip(const orvane_scene_3d_projection* pr, const orvane_scene_3d_vertex* tri, double width, double height,
          polygon* out) {
    if (pr == nullptr || tri == nullptr) return false;
    const double proj[6] = {pr->focal_x, pr->focal_y, pr->centre_x, pr->centre_y, pr->near, pr->far};
    // A positive near distance keeps zero and negative depths out of the projection, since the
    // points that reach it have a depth of at least `near`.
    if (!finite_all(proj, 6) || pr->focal_x <= 0.0 || pr->focal_y <= 0.0 || pr->near <= 0.0 || !(pr->near < pr->far))
        return false;
    polygon a, b;
    a.n = 3;
    for (int i = 0; i < 3; ++i) {
        const double v[5] = {tri[i].x, tri[i].y, tri[i].z, tri[i].u, tri[i].v};
        if (!finite_all(v, 5)) return false;
        std::memcpy(a.p[i].a, v, sizeof(v));
    }
    const double near = pr->near, far = pr->far;
    // A stage that keeps every point changes nothing: most triangles skip the stages.
    bool depth_inside = true;
    for (int i = 0; i < 3; ++i) depth_inside = depth_inside && a.p[i].a[2] - near >= 0.0 && far - a.p[i].a[2] >= 0.0;
    if (!depth_inside) {
        // Depth is cut before projecting, while the vertices still have their original
        // coordinates. With near = 2 and depths 1, 3, 3 the first vertex is replaced by two
        // crossings at depth 2, each halfway along its edge, which gives four vertices.
        if (!clip_stage(a, &b, 2, near, [near](const point& p) { return p.a[2] - near; })) return false;
        // A triangle wholly in front of the near plane or behind the far one is valid but
        // invisible, so it returns true with an empty polygon.
        if (b.n == 0) return out->n = 0, true;
        if (!clip_stage(b, &a, 2, far, [far](const point& p) { return far - p.a[2]; })) return false;
        if (a.n == 0) return out->n = 0, true;
    }
    // Projection happens in place, and one vertex that cannot be projected rejects the whole
    // triangle.
    for (int i = 0; i < a.n; ++i)
        if (!orvane_scene_3d_project(pr, &a.p[i])) return false;
    return clip_screen(a, width, height, out);
}

bool prepare(const orvane_scene_3d* scene, const orvane_scene_3d_projection* pr, const orvane_scene_3d_vertex* tri,
             polygon* out) {
    // The scene check has to come first: its short circuit keeps the width and height from being
    // read through a null scene.
    return scene_usable(scene) &&
           clip(pr, tri, static_cast<double>(scene->width), static_cast<double>(scene->height), out);
}

size_t scene_stride(const orvane_scene_3d* scene) {
    // A stride of zero stands for packed rows, one scene width apart.
    return scene->target.stride != 0 ? scene->target.stride : scene->width;
}

// The store after the scene, position and band have been checked.
inline bool store(orvane_scene_3d* scene, size_t stride, size_t column, size_t row, uint32_t depth, uint32_t colour) {
    // These refusals come before any plane is touched. A zero top byte marks a transparent colour,
    // and 0xFFFFFFFF is the cleared depth, which no drawn pixel may carry.
    if ((colour >> 24) == 0 || depth == 0xFFFFFFFFu || scene->depth_mode > 1) return false;
    // The depth planes are packed by width, while the pixels below are addressed by stride, so the
    // two indices must not be interchanged.
    const size_t at = row * scene->width + column;
    // Smaller is nearer, and an equal depth passes, so of two pixels at the same depth the later
    // one wins.
    if (scene->depth[at] < depth) return false;
    if (scene->depth_mode == 1) {
        // Both planes must accept the depth before either is written; a refusal here leaves the
        // first plane as it was.
        if (scene->depth2[at] < depth) return false;
        scene->depth2[at] = depth;
    }
    scene->depth[at] = depth;
    uint32_t& pixel = scene->target.pixels[row * stride + column];
    // Weights are in sixteenths, so 16 and 0 mean a plain copy. This path also keeps the colour's
    // own top byte, whereas the blend below always writes 0xFF there.
    if (scene->blend_source == 16 && scene->blend_destination == 0) {
        pixel = colour;
        return true;
    }
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t s = colour >> shift & 0xFFu, d = pixel >> shift & 0xFFu;
        // With both weights at 8, s = 200 and d = 100 give (1600 + 800) >> 4 = 150. With both at
        // 16 the sum is 300, which the clamp cuts to 255 so that it cannot spill into the next
        // channel.
        out |= std::min<uint32_t>((s * scene->blend_source + d * scene->blend_destination) >> 4, 255u) << shift;
    }
    pixel = out;
    return true;
}

// The scene's pixel writer: the depth test first (so that a hidden pixel is never sampled), then
// the caller's sampler and the full store.
struct scene_plot {
    orvane_scene_3d* scene;
    size_t stride;
    orvane_scene_3d_sampler sampler;
    const void* context;
    // Gives the largest depth the planes still accept at this pixel, apart from the reserved
    // 0xFFFFFFFF. In mode 1 both planes must agree, so stored depths 500 and 300 give 300. For a
    // mode above 1 it returns 0, and `test` refuses every depth.
    uint32_t bound(size_t col, size_t row) const {
        if (scene->depth_mode > 1) return 0;
        const size_t at = row * scene->width + col;
        return scene->depth_mode == 0 ? scene->depth[at] : std::min(scene->depth[at], scene->depth2[at]);
    }
    // These conditions must stay in step with those in `store`; a stricter test here would drop
    // pixels that `store` accepts.
    bool test(size_t col, size_t row, uint32_t depth) const {
        if (depth == 0xFFFFFFFFu || scene->depth_mode > 1) return false;
        const size_t at = row * scene->width + col;
        return scene->depth[at] >= depth && (scene->depth_mode == 0 || scene->depth2[at] >= depth);
    }
    void write(size_t col, size_t row, uint32_t depth, double u, double v) {
        // `store` repeats the depth test and adds the transparency check, so a sampler that
        // returns a zero top byte changes neither colour nor depth.
        store(scene, stride, col, row, depth, sampler(context, u, v));
    }
};

// Rasterises one triangle (walked with a positive area) of a prepared polygon.
void fill(orvane_scene_3d* scene, const point& A, const point& B, const point& C, orvane_scene_3d_sampler sampler,
          const void* context) {
    scene_plot plot{scene, scene_stride(scene), sampler, context};
    orvane_scene_3d_fill(A, B, C, static_cast<double>(scene->width), static_cast<double>(scene->height),
                         scene->band_start, scene->band_end, plot);
}

void draw_polygon(orvane_scene_3d* scene, const polygon& poly, orvane_scene_3d_sampler sampler,
                  const void* context) {
    // Splits the convex polygon into a fan around vertex 0: five vertices give (0,1,2), (0,2,3)
    // and (0,3,4). With fewer than three vertices the loop does not run.
    for (int i = 2; i < poly.n; ++i) fill(scene, poly.p[0], poly.p[i - 1], poly.p[i], sampler, context);
}

int draw_triangle(orvane_scene_3d* scene, const orvane_scene_3d_projection* projection,
                  const orvane_scene_3d_vertex* triangle, orvane_scene_3d_sampler sampler, const void* context) {
    polygon poly;
    // A return of 1 means the triangle was accepted, even if clipping left nothing to draw; 0 is
    // kept for faults.
    if (sampler == nullptr || !prepare(scene, projection, triangle, &poly)) return 0;
    draw_polygon(scene, poly, sampler, context);
    return 1;
}

// Triangles (0, 1, 2) then, if that succeeded, (0, 2, 3).
int draw_quad(orvane_scene_3d* scene, const orvane_scene_3d_projection* projection, const orvane_scene_3d_vertex* quad,
              orvane_scene_3d_sampler sampler, const void* context) {
    // Both halves share the edge from corner 0 to corner 2. The corners are copied before any
    // check, so `quad` must not be null. If the second half is refused, the first has already been
    // drawn.
    const orvane_scene_3d_vertex second[3] = {quad[0], quad[2], quad[3]};
    if (!draw_triangle(scene, projection, quad, sampler, context)) return 0;
    return draw_triangle(scene, projection, second, sampler, context);
}

// One quad shared out over the row workers in bands of rows.
struct quad_job {
    const orvane_scene_3d* scene;
    const orvane_scene_3d_projection* projection;
    const orvane_scene_3d_vertex* quad;
    orvane_scene_3d_sampler sampler;
    const void* context;
    // Starts at 1, and the bands only ever store 0, so one failure is enough and the order of the
    // stores does not matter.
    std::atomic<int> result;
};

void quad_rows(void* data, size_t first, size_t last) {
    auto* job = static_cast<quad_job*>(data);
    // A private copy restricted to the band; workers never start workers.
    orvane_scene_3d band = *job->scene;
    // `first` and `last` count from the start of the scene's band: with a band starting at row
    // 100, the range 8 to 16 becomes rows 108 to 116.
    band.band_start = job->scene->band_start + first;
    band.band_end = job->scene->band_start + last;
    band.workers = nullptr;
    band.workers_tried = 1;
    if (!draw_quad(&band, job->projection, job->quad, job->sampler, job->context))
        job->result.store(0, std::memory_order_relaxed);
}

// Rows and pixels below which a quad is not worth sharing.
constexpr size_t k_worker_min_rows = 8;
// 262144 pixels, such as 512 rows of 512. It is compared with the area of the whole band, not with
// that of the quad.
constexpr size_t k_worker_min_pixels = 0x40000;

}  // namespace

namespace {

// Everything that can fail comes before the first change to the scene's size or target, so a
// refused frame leaves the scene as it was.
int begin(orvane_scene_3d* scene, const orvane_software_frame* frame, bool clear) {
    if (scene == nullptr || frame == nullptr || frame->pixels == nullptr || frame->width == 0 || frame->height == 0)
        return 0;
    const size_t scale = frame->scale == 0 ? 1 : frame->scale;
    size_t width = 0, height = 0, count = 0, rows = 0;
    if (__builtin_mul_overflow(frame->width, scale, &width) || __builtin_mul_overflow(frame->height, scale, &height))
        return 0;
    // The stride is already in output pixels: it is compared with the scaled width and is not
    // multiplied by the scale.
    const size_t stride = frame->stride != 0 ? frame->stride : width;
    if (stride < width) return 0;
    if (__builtin_mul_overflow(stride, height, &rows) || rows >= (size_t{1} << 62)) return 0;
    // Two planes of four bytes take 8 bytes per pixel, so a count below 2^61 keeps the allocation
    // size below 2^64.
    if (__builtin_mul_overflow(width, height, &count) || count >= (size_t{1} << 61)) return 0;
    if (scene->capacity < count) {
        // The new block is obtained before the old one is freed, so a failed allocation leaves the
        // old planes in place. One block holds both planes, and only `depth` is ever freed.
        auto* planes = static_cast<uint32_t*>(std::malloc(2 * count * sizeof(uint32_t)));
        if (planes == nullptr) return 0;
        std::free(scene->depth);
        scene->depth = planes;
        scene->capacity = count;
    }
    scene->width = width;
    scene->height = height;
    // The second plane starts at the capacity, not at this frame's pixel count. With a capacity of
    // 1000 and a frame of 600 pixels it still begins at entry 1000.
    scene->depth2 = scene->depth + scene->capacity;
    scene->target = *frame;
    scene->target.depth = nullptr;
    // Band, blend weights and depth mode return to their defaults with each frame, so a caller has
    // to set its own values after this call.
    scene->band_start = 0;
    scene->band_end = height;
    scene->blend_source = 16;
    scene->blend_destination = 0;
    scene->depth_mode = 0;
    if (clear) {
        // The highest value is the farthest depth, so the first opaque pixel at each place passes
        // the test.
        std::fill_n(scene->depth, count, 0xFFFFFFFFu);
        std::fill_n(scene->depth2, count, 0xFFFFFFFFu);
    }
    return 1;
}

}  // namespace

int orvane_scene_3d_begin(orvane_scene_3d* scene, const orvane_software_frame* frame) {
    return begin(scene, frame, true);
}

// The planes keep earlier values or, after a growth, hold indeterminate ones, so the caller must
// fill the planes it will test against before drawing.
int orvane_scene_3d_begin_uncleared(orvane_scene_3d* scene, const orvane_software_frame* frame) {
    return begin(scene, frame, false);
}

int orvane_scene_3d_depth_store(orvane_scene_3d* scene, size_t column, size_t row, uint32_t depth, uint32_t colour) {
    if (scene == nullptr || scene->target.pixels == nullptr || scene->depth == nullptr || scene->depth2 == nullptr ||
        column >= scene->width || row >= scene->height || row < scene->band_start || row >= scene->band_end)
        return 0;
    // Zero covers both a position outside the band and a pixel refused by depth or transparency.
    return store(scene, scene_stride(scene), column, row, depth, colour) ? 1 : 0;
}

int orvane_scene_3d_clip(const orvane_scene_3d_projection* projection, const orvane_scene_3d_vertex* triangle,
                         double width, double height, orvane_scene_3d_polygon* out) {
    // Returns 1 with no vertices for an invisible triangle. On 0, `out` has not been written.
    return out != nullptr && clip(projection, triangle, width, height, out) ? 1 : 0;
}

int orvane_scene_3d_clip_projected(const orvane_scene_3d_point* triangle, double width, double height,
                                   orvane_scene_3d_polygon* out) {
    if (triangle == nullptr || out == nullptr) return 0;
    polygon a;
    a.n = 3;
    // `clip_screen` uses its input as scratch space, so the caller's triangle is copied first.
    std::copy_n(triangle, 3, a.p);
    return clip_screen(a, width, height, out) ? 1 : 0;
}

int orvane_scene_3d_triangle_validate(const orvane_scene_3d* scene, const orvane_scene_3d_projection* projection,
                                      const orvane_scene_3d_vertex* triangle) {
    polygon poly;
    // Runs the full preparation and discards the polygon, so it accepts exactly what drawing would
    // accept, given a sampler.
    return prepare(scene, projection, triangle, &poly) ? 1 : 0;
}

int orvane_scene_3d_triangle(orvane_scene_3d* scene, const orvane_scene_3d_projection* projection,
                             const orvane_scene_3d_vertex* triangle, orvane_scene_3d_sampler sampler,
                             const void* context) {
    return draw_triangle(scene, projection, triangle, sampler, context);
}

int orvane_scene_3d_workers_quad(orvane_scene_3d* scene, const orvane_scene_3d_projection* projection,
                                 const orvane_scene_3d_vertex* quad, orvane_scene_3d_sampler sampler,
                                 const void* context) {
    // A result of -1 means that nothing was drawn and the caller should draw the quad itself; 0
    // and 1 are the outcome of a shared draw.
    if (scene == nullptr || scene->band_end < scene->band_start) return -1;
    const size_t rows = scene->band_end - scene->band_start;
    if (rows < k_worker_min_rows || scene->width * rows < k_worker_min_pixels) return -1;
    const uint32_t workers = orvane_scene_3d_workers_open(scene, 0);
    if (workers == 0) return -1;
    quad_job job{scene, projection, quad, sampler, context, {1}};
    // Several bands per thread, so a thread held up by slow rows does not hold up the frame.
    const size_t threads = workers + 1;
    // Rounds up to about four bands per thread. For 480 rows and 3 workers there are 4 threads,
    // and 495 / 16 gives bands of 30 rows; for 100 rows the quotient 7 is raised to the minimum of
    // 8.
    const size_t granule = std::max(k_worker_min_rows, (rows + 4 * threads - 1) / (4 * threads));
    // `job` lives on this stack frame, so all bands must be finished before the call returns and
    // the result is read.
    orvane_scene_3d_run_rows(scene, rows, granule, quad_rows, &job);
    return job.result.load(std::memory_order_relaxed);
}

int orvane_scene_3d_quad_readonly(orvane_scene_3d* scene, const orvane_scene_3d_projection* projection,
                                  const orvane_scene_3d_vertex* quad, orvane_scene_3d_sampler sampler,
                                  const void* context) {
    if (quad == nullptr || sampler == nullptr) return 0;
    const orvane_scene_3d_vertex second[3] = {quad[0], quad[2], quad[3]};
    // Both halves are checked before anything is drawn, so a fault in the second one cannot leave
    // half a quad on the screen.
    if (!orvane_scene_3d_triangle_validate(scene, projection, quad) ||
        !orvane_scene_3d_triangle_validate(scene, projection, second))
        return 0;
    const int shared = orvane_scene_3d_workers_quad(scene, projection, quad, sampler, context);
    if (shared >= 0) return shared;
    return draw_quad(scene, projection, quad, sampler, context);
}
