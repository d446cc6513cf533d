#include "render3d/render_cpu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/message.h"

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

uint32_t scale_channels(uint32_t c, uint32_t by) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= ((c >> shift & 0xFFu) * (by >> shift & 0xFFu) / 255u) << shift;
    return out;
}

// Nearest texel of a coordinate: wrapped when repeating, clamped to 0..1.
uint32_t texel_index(double t, bool repeat, uint32_t size) {
    if (repeat) t -= std::floor(t);
    t = std::clamp(t, 0.0, 1.0);
    return std::min(static_cast<uint32_t>(t * size), size - 1);
}

uint32_t sample(const void* context, double u, double v) {
    const auto* p = static_cast<const run_paint*>(context);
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

// Calls `each` (camera-space triangle, run) for every triangle of a resolved instance; stops at
// the first false.
template <typename Each>
bool for_each_triangle(const orvane_render_instance& in, const orvane_render_view& view, Each each) {
    const orvane_render_mesh& mesh = *in.mesh;
    for (uint32_t r = 0; r < mesh.run_count; ++r) {
        const orvane_render_run& run = mesh.runs[r];
        for (uint32_t i = run.first_index; i < run.first_index + run.index_count; i += 3) {
            const orvane_scene_3d_vertex tri[3] = {to_camera(in, view, mesh.vertices[mesh.indices[i]]),
                                                   to_camera(in, view, mesh.vertices[mesh.indices[i + 1]]),
                                                   to_camera(in, view, mesh.vertices[mesh.indices[i + 2]])};
            if (!each(tri, run)) return false;
        }
    }
    return true;
}

int draw(orvane_render_cpu* cpu, const orvane_render_frame* frame, const orvane_software_frame* target,
         size_t stride, char* text, size_t text_size) {
    // First pass: every view's scene begun and every triangle it will draw checked.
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
        if (!orvane_scene_3d_begin(&scene, &sub)) return fail(text, text_size, "CPU depth allocation failed");
        const orvane_scene_3d_projection pr = projection_of(view);
        for (size_t i = 0; i < frame->instance_count; ++i) {
            if (!orvane_render_instance_visible(&frame->instances[i], v)) continue;
            orvane_render_instance in;
            if (!orvane_render_instance_for_view(&frame->instances[i], &view, &in) ||
                !for_each_triangle(in, view, [&](const orvane_scene_3d_vertex* tri, const orvane_render_run&) {
                    return orvane_scene_3d_triangle_validate(&scene, &pr, tri) != 0;
                }))
                return fail(text, text_size, "invalid transformed CPU geometry");
        }
    }
    // Second pass: clear and draw.
    for (size_t v = 0; v < frame->view_count; ++v) {
        const orvane_render_view& view = frame->views[v];
        const uint32_t sky = view.sky_argb | 0xFF000000u;
        for (size_t row = 0; row < view.height; ++row)
            std::fill_n(target->pixels + stride * (view.y + row) + view.x, view.width, sky);
        orvane_scene_3d& scene = cpu->scenes[v];
        const orvane_scene_3d_projection pr = projection_of(view);
        for (size_t i = 0; i < frame->instance_count; ++i) {
            const orvane_render_instance& original = frame->instances[i];
            if (!orvane_render_instance_visible(&original, v)) continue;
            orvane_render_instance in;
            if (!orvane_render_instance_for_view(&original, &view, &in))
                return fail(text, text_size, "CPU triangle submission failed");
            const bool drawn = for_each_triangle(in, view, [&](const orvane_scene_3d_vertex* tri,
                                                               const orvane_render_run& run) {
                const orvane_render_material& m = in.mesh->materials[run.material];
                if (m.flags & (ORVANE_RENDER_MULTIPLY | ORVANE_RENDER_ADDITIVE)) return true;
                if (!(m.flags & ORVANE_RENDER_DOUBLE_SIDED) && !facing(tri)) return true;
                const run_paint paint{&m, in.tint_argb, in.add_argb};
                return orvane_scene_3d_triangle(&scene, &pr, tri, sample, &paint) != 0;
            });
            if (!drawn) return fail(text, text_size, "CPU triangle submission failed");
        }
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
    std::memset(cpu, 0, sizeof(*cpu));
}
