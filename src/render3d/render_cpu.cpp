#include "render3d/render_cpu.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/message.h"
#include "base/payload_bytes.h"
#include "scene3d/scene_3d_fill.h"

namespace {

int fail(char* text, size_t size, const char* reason) {
    tova_message(text, size, "3D render scene: %s", reason);
    return 0;
}

// What the sampler of one material run reads.
struct run_paint {
    const orvane_render_material* material;
    uint32_t tint;
    uint32_t add;
};

// Each channel of c times the same channel of by, over 255: for a product x of two bytes,
// (x + 1 + (x >> 8)) >> 8 is x / 255 exactly, and it stays within 16 bits. And each channel of c
// plus the same channel of add, at most 255. All four channels at once where the machine can.
#if defined(__SSE2__)
inline uint32_t scale_channels(uint32_t c, uint32_t by) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i x = _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c)), zero),
                                      _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(by)), zero));
    const __m128i q = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(q, q)));
}

inline uint32_t add_channels(uint32_t c, uint32_t add) {
    return static_cast<uint32_t>(_mm_cvtsi128_si32(
        _mm_adds_epu8(_mm_cvtsi32_si128(static_cast<int>(c)), _mm_cvtsi32_si128(static_cast<int>(add)))));
}
#else
inline uint32_t scale_channels(uint32_t c, uint32_t by) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t x = (c >> shift & 0xFFu) * (by >> shift & 0xFFu);
        out |= ((x + 1 + (x >> 8)) >> 8) << shift;
    }
    return out;
}

inline uint32_t add_channels(uint32_t c, uint32_t add) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= std::min<uint32_t>((c >> shift & 0xFFu) + (add >> shift & 0xFFu), 255u) << shift;
    return out;
}
#endif

// Nearest texel of a coordinate: wrapped when repeating, clamped to 0..1.
inline uint32_t texel_index(double t, bool repeat, uint32_t size) {
    if (repeat) t -= orvane_scene_3d_detail::floor_of(t);
    t = std::clamp(t, 0.0, 1.0);
    return std::min(static_cast<uint32_t>(t * size), size - 1);
}

// A run's paint as the pixel writer reads it: copied out once per triangle, so that the stores
// of the fill need not make every pixel read the material again.
struct paint_state {
    const orvane_native_image* texture;  // null when untextured
    const uint8_t* texels;               // a direct-colour texture's pixels (read directly), or null
    uint32_t width;
    uint32_t height;
    uint32_t base;
    uint32_t tint;
    uint32_t add;
    uint32_t cutoff_q16;
    bool repeat_u;
    bool repeat_v;
    bool alpha_test;
};

paint_state paint_of(const run_paint& p) {
    const orvane_render_material& m = *p.material;
    paint_state s{};
    if (m.texture.pixels != nullptr) {
        s.texture = &m.texture;
        s.width = m.texture.width;
        s.height = m.texture.height;
        if (m.texture.palette == nullptr && s.width != 0 && s.height != 0) s.texels = m.texture.pixels;
    }
    s.base = m.base_argb;
    s.tint = p.tint;
    s.add = p.add;
    s.cutoff_q16 = m.cutoff_q16;
    s.repeat_u = (m.flags & ORVANE_RENDER_REPEAT_U) != 0;
    s.repeat_v = (m.flags & ORVANE_RENDER_REPEAT_V) != 0;
    s.alpha_test = (m.flags & ORVANE_RENDER_ALPHA_TEST) != 0;
    return s;
}

inline uint32_t sample(const paint_state& p, double u, double v) {
    uint32_t c = p.base;
    if (p.texture != nullptr) {
        const uint32_t x = texel_index(u, p.repeat_u, p.width);
        const uint32_t y = texel_index(v, p.repeat_v, p.height);
        const uint32_t texel = p.texels != nullptr ? orvane_le32(p.texels + 4 * (size_t{y} * p.width + x))
                                                   : orvane_native_image_pixel(p.texture, x, y);
        c = scale_channels(c, texel);
    }
    c = scale_channels(c, p.tint);
    if (p.alpha_test && uint64_t{c >> 24} * 65536u < uint64_t{p.cutoff_q16} * 255u) return 0;
    // Alpha opaque.
    return (add_channels(c, p.add) & 0x00FFFFFFu) | 0xFF000000u;
}

// A resolved instance's move to a view's camera space as one 3 x 4 matrix: the camera's basis
// times the instance's transform less the camera's position, made once per instance and view.
struct camera_transform {
    double m[3][4];
};

camera_transform camera_transform_of(const orvane_render_instance& in, const orvane_render_view& view) {
    camera_transform t;
    for (int k = 0; k < 3; ++k) {
        const double* b = view.basis[k];
        for (int c = 0; c < 3; ++c)
            t.m[k][c] = b[0] * in.transform[0][c] + b[1] * in.transform[1][c] + b[2] * in.transform[2][c];
        t.m[k][3] = b[0] * (in.transform[0][3] - view.position[0]) + b[1] * (in.transform[1][3] - view.position[1]) +
                    b[2] * (in.transform[2][3] - view.position[2]);
    }
    return t;
}

inline orvane_scene_3d_vertex to_camera(const camera_transform& t, const double* p, double u, double v) {
    double c[3];
    for (int k = 0; k < 3; ++k) c[k] = t.m[k][0] * p[0] + t.m[k][1] * p[1] + t.m[k][2] * p[2] + t.m[k][3];
    return {c[0], c[1], c[2], u, v};
}

// The triangle faces the camera: ((B - A) x (C - A)) . A < 0.
bool facing(const orvane_scene_3d_vertex* const* t) {
    const orvane_scene_3d_vertex &a = *t[0], &b = *t[1], &c = *t[2];
    const double ab[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const double ac[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    const double n[3] = {ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2], ab[0] * ac[1] - ab[1] * ac[0]};
    return n[0] * a.x + n[1] * a.y + n[2] * a.z < 0.0;
}

orvane_scene_3d_projection projection_of(const orvane_render_view& v) {
    return {v.focal_x, v.focal_y, v.centre_x, v.centre_y, v.near, v.far};
}

const char* refusal(const orvane_render_instance& in) {
    if (in.uv_offset[0] != 0.0 || in.uv_offset[1] != 0.0) return "UV offsets require the GPU/GLES backend";
    if (in.clip_denominator != 0) return "view intervals require the GPU/GLES backend";
    return orvane_render_cpu_mesh_refusal(in.mesh);
}

// A drawn triangle of a screen polygon's fan, ready to fill, and what its pixels are painted with.
struct prepared {
    run_paint paint;
    orvane_scene_3d_span_setup fill;
};

// The triangles of one run of one instance in one view, from `first_index`, `count` indices.
struct piece {
    const orvane_render_instance* instance;  // the frame's, or its billboard turned to the view
    uint32_t view;
    uint32_t run;
    uint32_t first_index;
    uint32_t count;
};

// The tiles a triangle reaches: `rows` bands of `cols` tiles from tile `first`, `across` tiles a
// band in its view.
struct reach {
    uint32_t first;
    uint32_t rows;
    uint32_t cols;
    uint32_t across;
};

// Consecutive pieces set up by one thread: their drawn triangles in submission order, and for
// each tile the ones that reach it (tile t's are order[tile_first[t]..tile_first[t + 1]),
// indices into `triangles`, rising). Each on cache lines of its own: neighbouring chunks are set
// up on different threads at once.
struct alignas(64) chunk {
    size_t first_piece;
    size_t end_piece;
    // The first triangle_count are this frame's; the vector only grows, so that a triangle is
    // prepared in its place rather than zeroed and copied in.
    std::vector<prepared> triangles;
    size_t triangle_count = 0;
    std::vector<reach> reaches;  // each triangle's
    std::vector<uint32_t> tile_first;
    std::vector<uint32_t> order;
    std::vector<uint32_t> next;  // while binning: each tile's next place in `order`
    // The vertices of the instance being set up in its view's camera space, each transformed on
    // its first use: vertex i's is `camera[i]` when `stamp[i]` is `generation`; and projected to
    // the screen on its first use by a drawn triangle (when between near and far): `screen[i]`
    // when `screen_stamp[i]` is `generation`.
    std::vector<orvane_scene_3d_vertex> camera;
    std::vector<uint32_t> stamp;
    std::vector<orvane_scene_3d_point> screen;
    std::vector<uint32_t> screen_stamp;
    uint32_t generation = 0;
    uint8_t fault;  // 1 invalid geometry, 2 out of memory
};

// Rows [first_row, end_row) by columns [first_col, end_col) of one view.
struct tile {
    uint32_t view;
    size_t first_row;
    size_t end_row;
    size_t first_col;
    size_t end_col;
};

struct view_target {
    orvane_scene_3d_projection projection;
    double width;
    double height;
    uint32_t* pixels;  // the viewport's first pixel
    uint32_t* depth;   // the view scene's first plane, `width` entries a row
    uint32_t sky;
    size_t first_tile;
    size_t band_rows;     // rows of a band of tiles
    size_t tile_cols;     // columns of a tile
    size_t tiles_across;  // tiles of a band
};

}  // namespace

struct orvane_render_cpu_work {
    std::vector<orvane_render_instance> billboards;  // turned to a view; reserved, so never moved
    std::vector<piece> pieces;
    std::vector<chunk> chunks;
    size_t chunk_count;
    std::vector<tile> tiles;
    // The frame's two jobs run one after the other, each a run of its own: the chunks' set-up,
    // then (without a fault) the tiles. A tile needs every chunk, and a thread that held one while
    // it waited for the last chunk could lose its core for a whole time slice on a busy machine.
    // The tiles in the order they are handed out, the busiest first (by the triangles they list),
    // put in order by the calling thread between the two jobs.
    std::vector<uint32_t> tile_order;
    std::vector<uint32_t> tile_load;
    view_target views[ORVANE_RENDER_MAX_VIEWS];
    size_t stride;
    const orvane_render_frame* frame;
};

namespace {

// Triangles a chunk of set-up work holds, about.
constexpr uint32_t k_chunk_triangles = 512;

// A sphere holding every vertex of a mesh, in its local space; `usable` false when a value is not
// finite (the triangles are then checked one by one).
struct mesh_sphere {
    const orvane_render_mesh* mesh;
    double centre[3];
    double radius;
    bool usable;
};

void make_sphere(const orvane_render_mesh& mesh, mesh_sphere* out) {
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k) lo[k] = hi[k] = mesh.vertices[0].position[k];
    for (uint32_t i = 1; i < mesh.vertex_count; ++i)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], mesh.vertices[i].position[k]);
            hi[k] = std::max(hi[k], mesh.vertices[i].position[k]);
        }
    for (int k = 0; k < 3; ++k) out->centre[k] = 0.5 * (lo[k] + hi[k]);
    double most = 0.0;
    for (uint32_t i = 0; i < mesh.vertex_count; ++i) {
        const double* p = mesh.vertices[i].position;
        const double d[3] = {p[0] - out->centre[0], p[1] - out->centre[1], p[2] - out->centre[2]};
        most = std::max(most, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }
    // Widened past any rounding of the sums.
    out->radius = std::sqrt(most) * (1.0 + 1e-9) + 1e-9;
    bool finite = std::isfinite(out->radius);
    for (int k = 0; k < 3; ++k) finite = finite && std::isfinite(out->centre[k]);
    out->mesh = &mesh;
    out->usable = finite;
}

// The instance's mesh is wholly behind the near plane, beyond the far plane or beyond one side of
// the view, with a margin far beyond rounding: then no triangle of it could put a pixel on the
// screen (clipping would leave each one nothing), so none is set up. The camera's basis is
// orthonormal within 2^-10, so it stretches no length by 1%.
bool outside_view(const orvane_render_instance& in, const orvane_render_view& view, const camera_transform& move,
                  const mesh_sphere& sphere) {
    if (!sphere.usable) return false;
    const orvane_scene_3d_vertex c = to_camera(move, sphere.centre, 0.0, 0.0);
    double stretch = 0.0;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) stretch += in.transform[r][k] * in.transform[r][k];
    const double radius = sphere.radius * std::sqrt(stretch) * 1.01;
    const double margin = 1e-6 * (1.0 + std::fabs(c.x) + std::fabs(c.y) + std::fabs(c.z) + radius);
    if (!std::isfinite(radius) || !std::isfinite(margin)) return false;
    if (c.z + radius < view.near - margin || c.z - radius > view.far + margin) return true;
    // Signed distances from the planes through the eye and the screen's sides, positive inside.
    const double w = static_cast<double>(view.width), h = static_cast<double>(view.height);
    const double fx = view.focal_x, fy = view.focal_y, cx = view.centre_x, cy = view.centre_y;
    const double sides[4] = {(fx * c.x + cx * c.z) / std::sqrt(fx * fx + cx * cx),
                             ((w - cx) * c.z - fx * c.x) / std::sqrt(fx * fx + (w - cx) * (w - cx)),
                             (cy * c.z - fy * c.y) / std::sqrt(fy * fy + cy * cy),
                             (fy * c.y + (h - cy) * c.z) / std::sqrt(fy * fy + (h - cy) * (h - cy))};
    for (double d : sides)
        if (d < -radius - margin) return true;
    return false;
}

// Calls `f(tile)` for each tile the triangle reaches, in rising order.
template <typename F>
inline void each_tile(const reach& r, F f) {
    for (uint32_t band = 0; band < r.rows; ++band)
        for (uint32_t col = 0; col < r.cols; ++col) f(r.first + band * r.across + col);
}

// Lists each of the chunk's triangles under the tiles it reaches, in submission order.
void bin_chunk(const orvane_render_cpu_work& work, chunk& c) {
    const size_t tile_count = work.tiles.size();
    c.tile_first.assign(tile_count + 1, 0);
    for (const reach& r : c.reaches) each_tile(r, [&](uint32_t t) { ++c.tile_first[t + 1]; });
    for (size_t t = 0; t < tile_count; ++t) c.tile_first[t + 1] += c.tile_first[t];
    c.order.resize(c.tile_first[tile_count]);
    c.next.assign(c.tile_first.begin(), c.tile_first.end() - 1);
    for (size_t i = 0; i < c.reaches.size(); ++i)
        each_tile(c.reaches[i], [&](uint32_t t) { c.order[c.next[t]++] = static_cast<uint32_t>(i); });
}

// Adds fan triangle (A, B, C) of a polygon when it has pixels on the screen, with the tiles it
// reaches.
void add_triangle(const view_target& vt, const run_paint& paint, const orvane_scene_3d_point& A,
                  const orvane_scene_3d_point& B, const orvane_scene_3d_point& C, chunk& c) {
    if (c.triangle_count == c.triangles.size()) c.triangles.resize(std::max<size_t>(64, 2 * c.triangles.size()));
    prepared& t = c.triangles[c.triangle_count];
    if (!orvane_scene_3d_span_prepare(A, B, C, vt.width, vt.height, &t.fill)) return;
    t.paint = paint;
    const orvane_scene_3d_fill_setup& f = t.fill.fill;
    const size_t b0 = static_cast<size_t>(f.first_row) / vt.band_rows;
    const size_t b1 = (static_cast<size_t>(f.end_row) - 1) / vt.band_rows;
    const size_t c0 = static_cast<size_t>(f.first_col) / vt.tile_cols;
    const size_t c1 = (static_cast<size_t>(f.end_col) - 1) / vt.tile_cols;
    c.reaches.push_back({static_cast<uint32_t>(vt.first_tile + b0 * vt.tiles_across + c0),
                         static_cast<uint32_t>(b1 - b0 + 1), static_cast<uint32_t>(c1 - c0 + 1),
                         static_cast<uint32_t>(vt.tiles_across)});
    ++c.triangle_count;
}

void set_up_chunk(orvane_render_cpu_work& work, chunk& c) {
    c.triangle_count = 0;
    c.reaches.clear();
    c.fault = 0;
    // The spheres of the small meshes met so far (many instances share one).
    mesh_sphere spheres[8] = {};
    const orvane_render_instance* cached = nullptr;
    uint32_t cached_view = 0;
    camera_transform move{};
    try {
        for (size_t p = c.first_piece; p < c.end_piece; ++p) {
            const piece& pc = work.pieces[p];
            const orvane_render_instance& in = *pc.instance;
            const orvane_render_view& view = work.frame->views[pc.view];
            const view_target& vt = work.views[pc.view];
            const orvane_render_mesh& mesh = *in.mesh;
            if (cached != &in || cached_view != pc.view) {
                // A new instance or view: every vertex must be transformed again.
                cached = &in;
                cached_view = pc.view;
                move = camera_transform_of(in, view);
                if (c.stamp.size() < mesh.vertex_count) {
                    c.stamp.resize(mesh.vertex_count, 0);
                    c.camera.resize(mesh.vertex_count);
                    c.screen_stamp.resize(mesh.vertex_count, 0);
                    c.screen.resize(mesh.vertex_count);
                }
                if (++c.generation == 0) {
                    std::fill(c.stamp.begin(), c.stamp.end(), 0u);
                    std::fill(c.screen_stamp.begin(), c.screen_stamp.end(), 0u);
                    c.generation = 1;
                }
            }
            // False when a coordinate is not finite (what clipping would refuse otherwise).
            orvane_scene_3d_vertex* const camera = c.camera.data();
            uint32_t* const stamp = c.stamp.data();
            const uint32_t generation = c.generation;
            const auto camera_vertex = [&](uint32_t index, const orvane_scene_3d_vertex** out) {
                orvane_scene_3d_vertex& k = camera[index];
                if (stamp[index] != generation) {
                    const orvane_render_vertex& v = mesh.vertices[index];
                    k = to_camera(move, v.position, v.u, v.v);
                    if (!(std::isfinite(k.x) && std::isfinite(k.y) && std::isfinite(k.z) && std::isfinite(k.u) &&
                          std::isfinite(k.v)))
                        return false;
                    stamp[index] = generation;
                }
                *out = &k;
                return true;
            };
            const double near = vt.projection.near, far = vt.projection.far;
            // The screen point of a vertex between near and far (false when not finite).
            const auto screen_vertex = [&](uint32_t index, orvane_scene_3d_point* out) {
                if (c.screen_stamp[index] != c.generation) {
                    const orvane_scene_3d_vertex& v = c.camera[index];
                    orvane_scene_3d_point p{{v.x, v.y, v.z, v.u, v.v}};
                    if (!orvane_scene_3d_project(&vt.projection, &p)) return false;
                    c.screen[index] = p;
                    c.screen_stamp[index] = c.generation;
                }
                *out = c.screen[index];
                return true;
            };
            // A mesh of about a piece's vertices or fewer is first tested as a whole.
            if (mesh.vertex_count <= 3 * k_chunk_triangles) {
                mesh_sphere& sphere =
                    spheres[(reinterpret_cast<uintptr_t>(&mesh) / alignof(orvane_render_mesh)) % 8];
                if (sphere.mesh != &mesh) make_sphere(mesh, &sphere);
                if (outside_view(in, view, move, sphere)) continue;
            }
            const orvane_render_material& m = mesh.materials[mesh.runs[pc.run].material];
            // Every triangle is checked, drawn or not; multiply and additive runs are not drawn here.
            const bool drawn = !(m.flags & (ORVANE_RENDER_MULTIPLY | ORVANE_RENDER_ADDITIVE));
            const bool culled = !(m.flags & ORVANE_RENDER_DOUBLE_SIDED);
            const run_paint paint{&m, in.tint_argb, in.add_argb};
            for (uint32_t i = pc.first_index; i < pc.first_index + pc.count; i += 3) {
                // The frame's checks leave the clipping of finite values nothing to refuse, so a
                // triangle that is not drawn or faces away needs only this one.
                const orvane_scene_3d_vertex* tri[3];
                if (!camera_vertex(mesh.indices[i], &tri[0]) || !camera_vertex(mesh.indices[i + 1], &tri[1]) ||
                    !camera_vertex(mesh.indices[i + 2], &tri[2])) {
                    c.fault = 1;
                    return;
                }
                if (!drawn || (culled && !facing(tri))) continue;
                orvane_scene_3d_polygon poly;
                bool depth_inside = true;
                for (const orvane_scene_3d_vertex* v : tri)
                    depth_inside = depth_inside && v->z - near >= 0.0 && far - v->z >= 0.0;
                bool clipped;
                if (depth_inside) {
                    // Most triangles: their points projected once for every triangle sharing them.
                    orvane_scene_3d_point points[3];
                    clipped = screen_vertex(mesh.indices[i], &points[0]) && screen_vertex(mesh.indices[i + 1], &points[1]) &&
                              screen_vertex(mesh.indices[i + 2], &points[2]) &&
                              orvane_scene_3d_clip_projected(points, vt.width, vt.height, &poly);
                } else {
                    const orvane_scene_3d_vertex whole[3] = {*tri[0], *tri[1], *tri[2]};
                    clipped = orvane_scene_3d_clip(&vt.projection, whole, vt.width, vt.height, &poly);
                }
                if (!clipped) {
                    c.fault = 1;
                    return;
                }
                for (int k = 2; k < poly.n; ++k) add_triangle(vt, paint, poly.p[0], poly.p[k - 1], poly.p[k], c);
            }
        }
        bin_chunk(work, c);
    } catch (const std::bad_alloc&) {
        c.fault = 2;
    }
}

// The tile's pixel writer: depth test, the run's sampler, replace.
struct cpu_plot {
    uint32_t* pixels;
    size_t stride;
    uint32_t* depth;
    size_t width;
    paint_state paint;
    uint32_t bound(size_t col, size_t row) const { return depth[row * width + col]; }
    uint32_t bound_most(size_t row, size_t first, size_t last) const {
        uint32_t most = 0;
        for (const uint32_t* d = depth + row * width + first; d != depth + row * width + last; ++d) most = std::max(most, *d);
        return most;
    }
    bool test(size_t col, size_t row, uint32_t z) const {
        return z != 0xFFFFFFFFu && depth[row * width + col] >= z;
    }
    void write(size_t col, size_t row, uint32_t z, double u, double v) {
        const uint32_t colour = sample(paint, u, v);
        if ((colour >> 24) == 0) return;
        depth[row * width + col] = z;
        pixels[row * stride + col] = colour;
    }
};

void draw_tile(orvane_render_cpu_work& work, size_t index) {
    const tile& b = work.tiles[index];
    const view_target& vt = work.views[b.view];
    const size_t width = static_cast<size_t>(vt.width);
    for (size_t row = b.first_row; row < b.end_row; ++row) {
        std::fill(vt.pixels + work.stride * row + b.first_col, vt.pixels + work.stride * row + b.end_col, vt.sky);
        std::fill(vt.depth + width * row + b.first_col, vt.depth + width * row + b.end_col, 0xFFFFFFFFu);
    }
    cpu_plot plot{vt.pixels, work.stride, vt.depth, width, {}};
    const run_paint* painted = nullptr;
    for (size_t k = 0; k < work.chunk_count; ++k) {
        const chunk& c = work.chunks[k];
        const uint32_t end = c.tile_first[index + 1];
        for (uint32_t at = c.tile_first[index]; at < end; ++at) {
            const prepared& t = c.triangles[c.order[at]];
            if (painted == nullptr || painted->material != t.paint.material || painted->tint != t.paint.tint ||
                painted->add != t.paint.add) {
                painted = &t.paint;
                plot.paint = paint_of(t.paint);
            }
            orvane_scene_3d_fill_spans(t.fill, b.first_row, b.end_row, b.first_col, b.end_col, plot);
        }
    }
}

// The tiles by the triangles every chunk lists for them, the most first (ties in tile order).
// The two lists were sized before the set-up, so nothing is allocated here.
void order_tiles(orvane_render_cpu_work& work) {
    const size_t tile_count = work.tiles.size();
    std::fill(work.tile_load.begin(), work.tile_load.end(), 0u);
    for (size_t k = 0; k < work.chunk_count; ++k) {
        const chunk& c = work.chunks[k];
        for (size_t t = 0; t < tile_count; ++t) work.tile_load[t] += c.tile_first[t + 1] - c.tile_first[t];
    }
    for (size_t t = 0; t < tile_count; ++t) work.tile_order[t] = static_cast<uint32_t>(t);
    std::sort(work.tile_order.begin(), work.tile_order.end(), [&](uint32_t a, uint32_t b) {
        return work.tile_load[a] != work.tile_load[b] ? work.tile_load[a] > work.tile_load[b] : a < b;
    });
}

void set_up_items(void* context, size_t first, size_t last) {
    auto& work = *static_cast<orvane_render_cpu_work*>(context);
    for (size_t i = first; i < last; ++i) set_up_chunk(work, work.chunks[i]);
}

void tile_items(void* context, size_t first, size_t last) {
    auto& work = *static_cast<orvane_render_cpu_work*>(context);
    for (size_t i = first; i < last; ++i) draw_tile(work, work.tile_order[i]);
}

// The threads drawing the frame, the row workers made on first need.
uint32_t thread_count(orvane_render_cpu* cpu) {
    if (cpu->threads == 1) return 1;
    if (!cpu->scenes[0].workers_tried)
        orvane_scene_3d_workers_open(&cpu->scenes[0], cpu->threads == 0 ? 0 : cpu->threads - 1);
    const orvane_scene_3d_workers* pool = cpu->scenes[0].workers;
    return pool != nullptr ? pool->count + 1 : 1;
}

// Runs `count` items of a job on the frame's threads, one item at a time.
void share(orvane_render_cpu* cpu, size_t count, orvane_scene_3d_rows_job job, void* context) {
    if (thread_count(cpu) == 1) {
        job(context, 0, count);
        return;
    }
    orvane_scene_3d_run_rows(&cpu->scenes[0], count, 1, job, context);
}

int draw(orvane_render_cpu* cpu, const orvane_render_frame* frame, const orvane_software_frame* target,
         size_t stride, char* text, size_t text_size) {
    if (cpu->work == nullptr) {
        cpu->work = new (std::nothrow) orvane_render_cpu_work();
        if (cpu->work == nullptr) return fail(text, text_size, "CPU triangle allocation failed");
    }
    orvane_render_cpu_work& work = *cpu->work;
    work.frame = frame;
    work.stride = stride;
    try {
        work.billboards.clear();
        size_t billboards = 0;
        for (size_t i = 0; i < frame->instance_count; ++i) billboards += frame->instances[i].billboard != 0;
        work.billboards.reserve(billboards * frame->view_count);
        work.pieces.clear();
        // Every view's scene begun and its instances resolved, in submission order.
        for (size_t v = 0; v < frame->view_count; ++v) {
            const orvane_render_view& view = frame->views[v];
            orvane_software_frame sub = *target;
            sub.pixels = target->pixels + stride * view.y + view.x;
            sub.width = view.width;
            sub.height = view.height;
            sub.stride = stride;
            sub.scale = 1;
            sub.depth = nullptr;
            orvane_scene_3d& scene = cpu->scenes[v];
            if (!orvane_scene_3d_begin_uncleared(&scene, &sub)) return fail(text, text_size, "CPU depth allocation failed");
            work.views[v] = {projection_of(view), static_cast<double>(view.width), static_cast<double>(view.height),
                             sub.pixels, scene.depth, view.sky_argb | 0xFF000000u, 0, 1, 1, 1};
            for (size_t i = 0; i < frame->instance_count; ++i) {
                const orvane_render_instance* in = &frame->instances[i];
                if (!orvane_render_instance_visible(in, v)) continue;
                // Only a billboard changes for the view (the frame's checks passed its flags).
                if (in->billboard != 0) {
                    orvane_render_instance turned;
                    if (!orvane_render_instance_for_view(in, &view, &turned))
                        return fail(text, text_size, "invalid transformed CPU geometry");
                    work.billboards.push_back(turned);
                    in = &work.billboards.back();
                }
                for (uint32_t r = 0; r < in->mesh->run_count; ++r) {
                    const orvane_render_run& run = in->mesh->runs[r];
                    for (uint32_t at = 0; at < run.index_count; at += 3 * k_chunk_triangles)
                        work.pieces.push_back({in, static_cast<uint32_t>(v), r, run.first_index + at,
                                               std::min(run.index_count - at, 3 * k_chunk_triangles)});
                }
            }
        }
        // Tiles: many per thread (about 64 over the views), bands of at least two rows cut into four
        // columns, so that the few rows where the triangles crowd (about the horizon) are shared
        // out too.
        const size_t bands = 16 * thread_count(cpu);
        size_t tile_count = 0;
        for (size_t v = 0; v < frame->view_count; ++v) {
            view_target& vt = work.views[v];
            const size_t rows = frame->views[v].height, cols = frame->views[v].width;
            vt.band_rows = std::max<size_t>(2, (rows * frame->view_count + bands - 1) / bands);
            // Whole cache lines of pixels where the view allows, so that neighbouring tiles drawn at
            // once do not write the same lines.
            vt.tile_cols = std::max<size_t>(16, ((cols + 3) / 4 + 15) / 16 * 16);
            vt.tiles_across = (cols + vt.tile_cols - 1) / vt.tile_cols;
            vt.first_tile = tile_count;
            tile_count += (rows + vt.band_rows - 1) / vt.band_rows * vt.tiles_across;
        }
        work.tiles.resize(tile_count);
        work.tile_order.resize(tile_count);
        work.tile_load.resize(tile_count);
        for (size_t v = 0, at = 0; v < frame->view_count; ++v) {
            const view_target& vt = work.views[v];
            const size_t rows = frame->views[v].height, cols = frame->views[v].width;
            for (size_t row = 0; row < rows; row += vt.band_rows)
                for (size_t col = 0; col < cols; col += vt.tile_cols)
                    work.tiles[at++] = {static_cast<uint32_t>(v), row, std::min(rows, row + vt.band_rows), col,
                                        std::min(cols, col + vt.tile_cols)};
        }
        // Pieces grouped into chunks of about k_chunk_triangles triangles.
        size_t chunks = 0;
        for (size_t p = 0; p < work.pieces.size();) {
            if (chunks == work.chunks.size()) work.chunks.emplace_back();
            chunk& c = work.chunks[chunks++];
            c.first_piece = p;
            uint32_t indices = 0;
            while (p < work.pieces.size() && indices < 3 * k_chunk_triangles) indices += work.pieces[p++].count;
            c.end_piece = p;
        }
        work.chunk_count = chunks;
        share(cpu, chunks, set_up_items, &work);
        for (size_t i = 0; i < chunks; ++i) {
            if (work.chunks[i].fault == 1) return fail(text, text_size, "invalid transformed CPU geometry");
            if (work.chunks[i].fault == 2) return fail(text, text_size, "CPU triangle allocation failed");
        }
        order_tiles(work);
        share(cpu, tile_count, tile_items, &work);
    } catch (const std::bad_alloc&) {
        return fail(text, text_size, "CPU triangle allocation failed");
    }
    if (text != nullptr && text_size != 0) text[0] = '\0';
    return 1;
}

}  // namespace

const char* orvane_render_cpu_mesh_refusal(const orvane_render_mesh* mesh) {
    if (mesh == nullptr) return nullptr;
    if (mesh->vertex_colours != nullptr) return "vertex colours require the GPU/GLES backend";
    for (uint32_t i = 0; i < mesh->material_count; ++i) {
        const orvane_render_material& m = mesh->materials[i];
        if (m.animation != nullptr || (m.flags & (ORVANE_RENDER_BLEND | ORVANE_RENDER_SKY)))
            return "alpha blending, skies and texture animation require the GPU/GLES backend";
    }
    return nullptr;
}

int orvane_render_cpu_draw(orvane_render_cpu* cpu, const orvane_render_frame* frame,
                           const orvane_software_frame* target, char* text, size_t text_size) {
    if (cpu == nullptr || target == nullptr || target->pixels == nullptr || target->width == 0 || target->height == 0)
        return fail(text, text_size, "missing CPU target");
    const size_t scale = target->scale == 0 ? 1 : target->scale;
    size_t width = 0, height = 0, rows = 0;
    if (__builtin_mul_overflow(target->width, scale, &width) || __builtin_mul_overflow(target->height, scale, &height))
        return fail(text, text_size, "CPU target dimensions overflow");
    const size_t stride = target->stride != 0 ? target->stride : width;
    if (stride < width || __builtin_mul_overflow(stride, height, &rows) || rows > (size_t{1} << 62) - 1)
        return fail(text, text_size, "CPU target stride overflow");
    if (!orvane_render_frame_valid(frame, width, height, text, text_size)) return 0;
    for (size_t i = 0; i < frame->instance_count; ++i)
        if (const char* reason = refusal(frame->instances[i])) return fail(text, text_size, reason);
    const int ok = draw(cpu, frame, target, stride, text, text_size);
    // The target is only lent for the call.
    for (orvane_scene_3d& scene : cpu->scenes) scene.target = orvane_software_frame{};
    return ok;
}

void orvane_render_cpu_close(orvane_render_cpu* cpu) {
    if (cpu == nullptr) return;
    for (orvane_scene_3d& scene : cpu->scenes) orvane_scene_3d_close(&scene);
    delete cpu->work;
    std::memset(cpu, 0, sizeof(*cpu));
}
