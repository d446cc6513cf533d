#include "render3d/render_cpu.h"

#include <SDL3/SDL_atomic.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "base/message.h"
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

inline uint32_t scale_channels(uint32_t c, uint32_t by) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= ((c >> shift & 0xFFu) * (by >> shift & 0xFFu) / 255u) << shift;
    return out;
}

// Nearest texel of a coordinate: wrapped when repeating, clamped to 0..1.
inline uint32_t texel_index(double t, bool repeat, uint32_t size) {
    if (repeat) t -= orvane_scene_3d_detail::floor_of(t);
    t = std::clamp(t, 0.0, 1.0);
    return std::min(static_cast<uint32_t>(t * size), size - 1);
}

inline uint32_t sample(const run_paint* p, double u, double v) {
    const orvane_render_material& m = *p->material;
    uint32_t c = m.base_argb;
    if (m.texture.pixels != nullptr) {
        const uint32_t x = texel_index(u, (m.flags & ORVANE_RENDER_REPEAT_U) != 0, m.texture.width);
        const uint32_t y = texel_index(v, (m.flags & ORVANE_RENDER_REPEAT_V) != 0, m.texture.height);
        c = scale_channels(c, orvane_native_image_pixel(&m.texture, x, y));
    }
    c = scale_channels(c, p->tint);
    if ((m.flags & ORVANE_RENDER_ALPHA_TEST) && uint64_t{c >> 24} * 65536u < uint64_t{m.cutoff_q16} * 255u) return 0;
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8)
        out |= std::min<uint32_t>((c >> shift & 0xFFu) + (p->add >> shift & 0xFFu), 255u) << shift;
    return out;
}

// A vertex of a resolved instance in the view's camera space.
orvane_scene_3d_vertex to_camera(const orvane_render_instance& in, const orvane_render_view& view,
                                 const orvane_render_vertex& vertex) {
    double d[3];
    for (int r = 0; r < 3; ++r) {
        const double* row = in.transform[r];
        d[r] = row[0] * vertex.position[0] + row[1] * vertex.position[1] + row[2] * vertex.position[2] + row[3] -
               view.position[r];
    }
    double c[3];
    for (int k = 0; k < 3; ++k) c[k] = view.basis[k][0] * d[0] + view.basis[k][1] * d[1] + view.basis[k][2] * d[2];
    return {c[0], c[1], c[2], vertex.u, vertex.v};
}

// The triangle faces the camera: ((B - A) x (C - A)) . A < 0.
bool facing(const orvane_scene_3d_vertex* t) {
    const double ab[3] = {t[1].x - t[0].x, t[1].y - t[0].y, t[1].z - t[0].z};
    const double ac[3] = {t[2].x - t[0].x, t[2].y - t[0].y, t[2].z - t[0].z};
    const double n[3] = {ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2], ab[0] * ac[1] - ab[1] * ac[0]};
    return n[0] * t[0].x + n[1] * t[0].y + n[2] * t[0].z < 0.0;
}

// Every coordinate of the triangle is finite (what clipping would refuse otherwise).
bool finite(const orvane_scene_3d_vertex* t) {
    double zero = 0.0;
    for (int i = 0; i < 3; ++i) zero += t[i].x * 0.0 + t[i].y * 0.0 + t[i].z * 0.0 + t[i].u * 0.0 + t[i].v * 0.0;
    return zero == 0.0;
}

orvane_scene_3d_projection projection_of(const orvane_render_view& v) {
    return {v.focal_x, v.focal_y, v.centre_x, v.centre_y, v.near, v.far};
}

const char* refusal(const orvane_render_instance& in) {
    if (in.uv_offset[0] != 0.0 || in.uv_offset[1] != 0.0) return "UV offsets require the GPU/GLES backend";
    if (in.clip_denominator != 0) return "view intervals require the GPU/GLES backend";
    if (in.mesh->vertex_colours != nullptr) return "vertex colours require the GPU/GLES backend";
    for (uint32_t i = 0; i < in.mesh->material_count; ++i) {
        const orvane_render_material& m = in.mesh->materials[i];
        if (m.animation != nullptr || (m.flags & (ORVANE_RENDER_BLEND | ORVANE_RENDER_SKY)))
            return "alpha blending, skies and texture animation require the GPU/GLES backend";
    }
    return nullptr;
}

// A drawn triangle of a screen polygon's fan, ready to fill, and what its pixels are painted with.
struct prepared {
    run_paint paint;
    orvane_scene_3d_fill_setup fill;
};

// The triangles of one run of one instance in one view, from `first_index`, `count` indices.
struct piece {
    const orvane_render_instance* instance;  // the frame's, or its billboard turned to the view
    uint32_t view;
    uint32_t run;
    uint32_t first_index;
    uint32_t count;
};

// Consecutive pieces set up by one thread: their drawn triangles in submission order, and for
// each band of rows the ones that reach it (band b's are order[band_first[b]..band_first[b + 1]),
// indices into `triangles`, rising).
struct chunk {
    size_t first_piece;
    size_t end_piece;
    std::vector<prepared> triangles;
    std::vector<uint32_t> bands;  // each triangle's first and last band
    std::vector<uint32_t> band_first;
    std::vector<uint32_t> order;
    std::vector<uint32_t> next;  // while binning: each band's next place in `order`
    uint8_t fault;  // 1 invalid geometry, 2 out of memory
};

// Rows [first_row, end_row) of one view.
struct band {
    uint32_t view;
    size_t first_row;
    size_t end_row;
};

struct view_target {
    orvane_scene_3d_projection projection;
    double width;
    double height;
    uint32_t* pixels;  // the viewport's first pixel
    uint32_t* depth;   // the view scene's first plane, `width` entries a row
    uint32_t sky;
    size_t first_band;
    size_t band_rows;
};

}  // namespace

struct orvane_render_cpu_work {
    std::vector<orvane_render_instance> billboards;  // turned to a view; reserved, so never moved
    std::vector<piece> pieces;
    std::vector<chunk> chunks;
    size_t chunk_count;
    std::vector<band> bands;
    // The frame's one job: the chunks' set-up, then the bands. A band waits for every chunk to be
    // set up (each was taken by a thread that is running it) and is not drawn after a fault.
    std::atomic<size_t> chunks_done;
    std::atomic<uint8_t> fault;
    view_target views[ORVANE_RENDER_MAX_VIEWS];
    size_t stride;
    const orvane_render_frame* frame;
};

namespace {

// Triangles a chunk of set-up work holds, about.
constexpr uint32_t k_chunk_triangles = 512;

// Lists each of the chunk's triangles under the bands it reaches, in submission order.
void bin_chunk(const orvane_render_cpu_work& work, chunk& c) {
    const size_t band_count = work.bands.size();
    c.band_first.assign(band_count + 1, 0);
    for (size_t i = 0; i < c.triangles.size(); ++i)
        for (uint32_t b = c.bands[2 * i]; b <= c.bands[2 * i + 1]; ++b) ++c.band_first[b + 1];
    for (size_t b = 0; b < band_count; ++b) c.band_first[b + 1] += c.band_first[b];
    c.order.resize(c.band_first[band_count]);
    c.next.assign(c.band_first.begin(), c.band_first.end() - 1);
    for (size_t i = 0; i < c.triangles.size(); ++i)
        for (uint32_t b = c.bands[2 * i]; b <= c.bands[2 * i + 1]; ++b) c.order[c.next[b]++] = static_cast<uint32_t>(i);
}

void set_up_chunk(orvane_render_cpu_work& work, chunk& c) {
    c.triangles.clear();
    c.bands.clear();
    c.fault = 0;
    try {
        for (size_t p = c.first_piece; p < c.end_piece; ++p) {
            const piece& pc = work.pieces[p];
            const orvane_render_instance& in = *pc.instance;
            const orvane_render_view& view = work.frame->views[pc.view];
            const view_target& vt = work.views[pc.view];
            const orvane_render_mesh& mesh = *in.mesh;
            const orvane_render_material& m = mesh.materials[mesh.runs[pc.run].material];
            // Every triangle is checked, drawn or not; multiply and additive runs are not drawn here.
            const bool drawn = !(m.flags & (ORVANE_RENDER_MULTIPLY | ORVANE_RENDER_ADDITIVE));
            const bool culled = !(m.flags & ORVANE_RENDER_DOUBLE_SIDED);
            const run_paint paint{&m, in.tint_argb, in.add_argb};
            for (uint32_t i = pc.first_index; i < pc.first_index + pc.count; i += 3) {
                const orvane_scene_3d_vertex tri[3] = {to_camera(in, view, mesh.vertices[mesh.indices[i]]),
                                                       to_camera(in, view, mesh.vertices[mesh.indices[i + 1]]),
                                                       to_camera(in, view, mesh.vertices[mesh.indices[i + 2]])};
                // The frame's checks leave the clipping of finite values nothing to refuse, so a
                // triangle that is not drawn or faces away needs only this one.
                if (!finite(tri)) {
                    c.fault = 1;
                    return;
                }
                if (!drawn || (culled && !facing(tri))) continue;
                orvane_scene_3d_polygon poly;
                if (!orvane_scene_3d_clip(&vt.projection, tri, vt.width, vt.height, &poly)) {
                    c.fault = 1;
                    return;
                }
                for (int k = 2; k < poly.n; ++k) {
                    prepared t{paint, {}};
                    if (!orvane_scene_3d_fill_prepare(poly.p[0], poly.p[k - 1], poly.p[k], vt.width, vt.height,
                                                      &t.fill))
                        continue;
                    const size_t lo = static_cast<size_t>(t.fill.first_row);
                    const size_t hi = static_cast<size_t>(t.fill.end_row) - 1;
                    c.bands.push_back(static_cast<uint32_t>(vt.first_band + lo / vt.band_rows));
                    c.bands.push_back(static_cast<uint32_t>(vt.first_band + hi / vt.band_rows));
                    c.triangles.push_back(t);
                }
            }
        }
        bin_chunk(work, c);
    } catch (const std::bad_alloc&) {
        c.fault = 2;
    }
}


// The band's pixel writer: depth test, the run's sampler, replace.
struct cpu_plot {
    uint32_t* pixels;
    size_t stride;
    uint32_t* depth;
    size_t width;
    const run_paint* paint;
    uint32_t bound(size_t col, size_t row) const { return depth[row * width + col]; }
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

void draw_band(orvane_render_cpu_work& work, size_t index) {
    const band& b = work.bands[index];
    const view_target& vt = work.views[b.view];
    const size_t width = static_cast<size_t>(vt.width);
    for (size_t row = b.first_row; row < b.end_row; ++row) {
        std::fill_n(vt.pixels + work.stride * row, width, vt.sky);
        std::fill_n(vt.depth + width * row, width, 0xFFFFFFFFu);
    }
    cpu_plot plot{vt.pixels, work.stride, vt.depth, width, nullptr};
    for (size_t k = 0; k < work.chunk_count; ++k) {
        const chunk& c = work.chunks[k];
        for (uint32_t at = c.band_first[index]; at < c.band_first[index + 1]; ++at) {
            const prepared& t = c.triangles[c.order[at]];
            plot.paint = &t.paint;
            orvane_scene_3d_fill_rows(t.fill, b.first_row, b.end_row, plot);
        }
    }
}

// Items [0, chunk_count) set up the chunks, the rest draw the bands.
void frame_items(void* context, size_t first, size_t last) {
    auto& work = *static_cast<orvane_render_cpu_work*>(context);
    for (size_t i = first; i < last; ++i) {
        if (i < work.chunk_count) {
            chunk& c = work.chunks[i];
            set_up_chunk(work, c);
            if (c.fault != 0) work.fault.store(1, std::memory_order_relaxed);
            work.chunks_done.fetch_add(1, std::memory_order_release);
            continue;
        }
        for (uint32_t spins = 0; work.chunks_done.load(std::memory_order_acquire) < work.chunk_count; ++spins) {
            if (spins < 256)
                SDL_CPUPauseInstruction();
            else
                std::this_thread::yield();
        }
        if (work.fault.load(std::memory_order_relaxed) != 0) return;
        draw_band(work, i - work.chunk_count);
    }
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
                             sub.pixels, scene.depth, view.sky_argb | 0xFF000000u, 0, 1};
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
        // Bands: many per thread in each view (of at least two rows), so that the few bands where
        // the triangles crowd (about the horizon) do not hold up the frame.
        const size_t threads = thread_count(cpu);
        size_t band_count = 0;
        for (size_t v = 0; v < frame->view_count; ++v) {
            view_target& vt = work.views[v];
            const size_t rows = frame->views[v].height;
            vt.band_rows = std::max<size_t>(2, (rows + 16 * threads - 1) / (16 * threads));
            vt.first_band = band_count;
            band_count += (rows + vt.band_rows - 1) / vt.band_rows;
        }
        work.bands.resize(band_count);
        for (size_t v = 0, at = 0; v < frame->view_count; ++v) {
            const size_t rows = frame->views[v].height;
            for (size_t row = 0; row < rows; row += work.views[v].band_rows)
                work.bands[at++] = {static_cast<uint32_t>(v), row, std::min(rows, row + work.views[v].band_rows)};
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
        work.chunks_done.store(0, std::memory_order_relaxed);
        work.fault.store(0, std::memory_order_relaxed);
        share(cpu, chunks + band_count, frame_items, &work);
        for (size_t i = 0; i < chunks; ++i) {
            if (work.chunks[i].fault == 1) return fail(text, text_size, "invalid transformed CPU geometry");
            if (work.chunks[i].fault == 2) return fail(text, text_size, "CPU triangle allocation failed");
        }
    } catch (const std::bad_alloc&) {
        return fail(text, text_size, "CPU triangle allocation failed");
    }
    if (text != nullptr && text_size != 0) text[0] = '\0';
    return 1;
}

}  // namespace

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
