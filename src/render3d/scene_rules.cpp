/*
 * Turns a frame's views, instances and materials into what a back end needs for each draw. The
 * walk over a view resolves each instance and finds its scissor, then for each run of the current
 * pass computes the matrix, material block, state and sampler and hands them to a callback. Flags
 * alone choose pass, state and sampler, so these stay consistent between callers. The remaining
 * functions fill the background and finish blocks and check target and capture sizes. No state
 * outlives a call; results go to storage the caller owns.
 */
#include "render3d/scene_rules.h"

#include <cmath>
#include <cstring>

namespace {

// Pipelines by index: depth test, depth write, blend, back-face culling.
constexpr orvane_scene_state k_pipelines[ORVANE_SCENE_PIPELINES] = {
    {0, 1, 1, ORVANE_SCENE_BLEND_NONE, 1},
    {1, 1, 1, ORVANE_SCENE_BLEND_NONE, 0},
    {2, 0, 0, ORVANE_SCENE_BLEND_NONE, 0},
    {3, 1, 0, ORVANE_SCENE_BLEND_MULTIPLY, 0},
    {4, 1, 0, ORVANE_SCENE_BLEND_ADDITIVE, 0},
    {5, 1, 0, ORVANE_SCENE_BLEND_ALPHA, 1},
    {6, 1, 0, ORVANE_SCENE_BLEND_ALPHA, 0},
    {7, 0, 0, ORVANE_SCENE_BLEND_NONE, 1},
    {8, 0, 0, ORVANE_SCENE_BLEND_ALPHA, 1},
    {9, 0, 0, ORVANE_SCENE_BLEND_ALPHA, 0},
};

// The material table, first matching row: every bit of `all` present.
struct state_row {
    uint32_t all;
    uint32_t pipeline;
};
// Order matters, since a row matches even when further bits are set. Rows with more bits stand
// before their subsets: blend with double-sided must be tried before blend alone, or pipeline 6
// could not be reached. Multiply and additive come first and so win over sky, blend and
// double-sided.
constexpr state_row k_rows[] = {
    {ORVANE_RENDER_MULTIPLY, 3},
    {ORVANE_RENDER_ADDITIVE, 4},
    {ORVANE_RENDER_SKY | ORVANE_RENDER_BLEND | ORVANE_RENDER_DOUBLE_SIDED, 9},
    {ORVANE_RENDER_SKY | ORVANE_RENDER_BLEND, 8},
    {ORVANE_RENDER_SKY | ORVANE_RENDER_DOUBLE_SIDED, 2},
    {ORVANE_RENDER_SKY, 7},
    {ORVANE_RENDER_BLEND | ORVANE_RENDER_DOUBLE_SIDED, 6},
    {ORVANE_RENDER_BLEND, 5},
    {ORVANE_RENDER_DOUBLE_SIDED, 1},
};

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

// An index past the table falls back to row 0 instead of reading out of bounds.
orvane_scene_state orvane_scene_pipeline_state(uint32_t pipeline) {
    return k_pipelines[pipeline < ORVANE_SCENE_PIPELINES ? pipeline : 0];
}

// Flags that match no row get pipeline 0. The row's number indexes k_pipelines directly, so each
// entry there must sit at the position its first field names.
orvane_scene_state orvane_scene_material_state(uint32_t flags) {
    for (const state_row& row : k_rows)
        if ((flags & row.all) == row.all) return k_pipelines[row.pipeline];
    return k_pipelines[0];
}

// Sky is tested first, so a blended sky material is still drawn in pass 0. Multiply and additive
// materials without the blend flag go to pass 1.
uint32_t orvane_scene_material_pass(uint32_t flags) {
    if (flags & ORVANE_RENDER_SKY) return 0;
    return (flags & ORVANE_RENDER_BLEND) ? 2 : 1;
}

uint32_t orvane_scene_material_sampler(uint32_t flags) {
    if (flags & (ORVANE_RENDER_MULTIPLY | ORVANE_RENDER_ADDITIVE)) return 4;
    return flags & 3u;
}

// Projects the instance's three axes and its origin one at a time; each becomes a column of the
// matrix. Clip w is the distance f along the view's forward axis, which is what the later
// perspective division uses. `near` and `far` must differ, as their difference is a divisor.
int orvane_scene_clip_matrix(const orvane_render_view* view, const orvane_render_instance* instance, double near,
                             double far, int centred, orvane_scene_camera_block* out) {
    if (view == nullptr || instance == nullptr || out == nullptr || view->width == 0 || view->height == 0) return 0;
    const double w = static_cast<double>(view->width), h = static_cast<double>(view->height);
    const double sx = 2.0 * view->focal_x / w, sy = 2.0 * view->focal_y / h;
    // Offsets for a projection centre away from the middle: in a view 320 wide, centre_x 160 gives
    // 0 and 240 gives 0.5. The y form has the opposite sign because pixel rows grow downwards and
    // clip y upwards.
    const double ox = 2.0 * view->centre_x / w - 1.0, oy = 1.0 - 2.0 * view->centre_y / h;
    // Maps depth to 0..1 after the division by w: f = near gives 0, and f = far gives (far - near)
    // * zs / far = 1.
    const double zs = far / (far - near);
    int finite = 1;
    for (int k = 0; k < 4; ++k) {
        double v[3];
        // The camera position is subtracted in double precision, before the narrowing to float, so
        // an instance far from the world origin but near the camera keeps its detail. Axis columns
        // are directions and take no translation.
        for (int i = 0; i < 3; ++i)
            v[i] = k < 3 ? instance->transform[i][k] : (centred ? 0.0 : instance->transform[i][3] - view->position[i]);
        const double r = dot3(view->basis[0], v), u = dot3(view->basis[1], v), f = dot3(view->basis[2], v);
        const double column[4] = {r * sx + f * ox, u * sy + f * oy, k < 3 ? f * zs : (f - near) * zs, f};
        for (int i = 0; i < 4; ++i) {
            out->mvp[4 * k + i] = static_cast<float>(column[i]);
            // Tested after the narrowing, so a value that is finite as a double but too large for
            // a float also counts. The loop goes on, leaving the whole matrix written even when
            // the result is 0.
            finite &= std::isfinite(out->mvp[4 * k + i]) ? 1 : 0;
        }
    }
    return finite;
}

int orvane_scene_run_matrix(const orvane_render_view* view, const orvane_render_instance* instance, uint32_t pass,
                            uint32_t material_flags, orvane_scene_camera_block* out) {
    if (view == nullptr) return 0;
    if (pass != 0) return orvane_scene_clip_matrix(view, instance, view->near, view->far, 0, out);
    // Placement depends on the material and not on the instance, so two sky runs of one mesh can
    // need different matrices.
    const int centred = (material_flags & ORVANE_RENDER_SKY_WORLD) ? 0 : 1;
    return orvane_scene_clip_matrix(view, instance, view->near, ORVANE_SCENE_SKY_FAR, centred, out);
}

// Negates entries 1, 5, 9 and 13, the y of each column. It works in place, so a second call undoes
// the first.
void orvane_scene_clip_matrix_flip_y(orvane_scene_camera_block* matrix) {
    for (int k = 0; k < 4; ++k) matrix->mvp[4 * k + 1] = -matrix->mvp[4 * k + 1];
}

void orvane_scene_material_fill(const orvane_render_frame* frame, const orvane_render_view* view,
                                const orvane_render_instance* resolved, const orvane_render_material* material,
                                uint32_t pass, uint32_t light_grade, orvane_scene_material_block* out,
                                orvane_native_image* out_texture, int* out_animated) {
    std::memset(out, 0, sizeof(*out));
    const uint32_t flags = material->flags;
    out->base_argb = material->base_argb;
    out->tint_argb = resolved->tint_argb;
    out->cutoff_q16 = material->cutoff_q16;
    out->alpha_mode = (flags & ORVANE_RENDER_BLEND) ? 2u : (flags & ORVANE_RENDER_ALPHA_TEST) ? 1u
                                                                                              : 0u;
    out->uv_offset[0] = static_cast<float>(resolved->uv_offset[0]);
    out->uv_offset[1] = static_cast<float>(resolved->uv_offset[1]);
    // The grade needs all four conditions: a pass other than sky, the caller's switch, a material
    // that is neither multiply nor additive, and a billboard instance.
    out->padding[0] = (pass != 0 && light_grade != 0 && !(flags & (ORVANE_RENDER_MULTIPLY | ORVANE_RENDER_ADDITIVE)) &&
                       resolved->billboard != 0)
                          ? 1u
                          : 0u;
    out->padding[1] = resolved->add_argb & 0xFFFFFFu;
    // The identity mapping, u = (1, 0, 0) and v = (0, 1, 0), which stands unless an animation
    // replaces it below.
    out->uv_u[0] = 1.0f;
    out->uv_v[1] = 1.0f;
    orvane_native_image texture = material->texture;
    if (material->animation != nullptr) {
        orvane_render_texture_matrix m{{1, 0, 0, 1, 0, 0}};
        orvane_render_material_sample(material, frame->tick, frame->previous_weight, &m, &texture);
        // The six matrix values are stored column by column, so u takes the even indices and v the
        // odd ones, with the translation last.
        out->uv_u[0] = static_cast<float>(m.m[0]);
        out->uv_u[1] = static_cast<float>(m.m[2]);
        out->uv_u[2] = static_cast<float>(m.m[4]);
        out->uv_v[0] = static_cast<float>(m.m[1]);
        out->uv_v[1] = static_cast<float>(m.m[3]);
        out->uv_v[2] = static_cast<float>(m.m[5]);
    }
    orvane_render_environment_block env{};
    orvane_render_paint_environment(frame, view, resolved, material, pass == 0 ? 1u : 0u, &env);
    std::memcpy(out->light, env.light, sizeof(env.light));
    std::memcpy(out->lit_base, env.lit_base, sizeof(env.lit_base));
    std::memcpy(out->lit_diffuse, env.lit_diffuse, sizeof(env.lit_diffuse));
    std::memcpy(out->fog_color, env.fog_color, sizeof(env.fog_color));
    std::memcpy(out->fog, env.fog, sizeof(env.fog));
    // A lit base colour already enters through the diffuse factor; only its alpha stays.
    if (out->light[3] > 0.0f) out->base_argb = (out->base_argb & 0xFF000000u) | 0x00FFFFFFu;
    if (out_texture != nullptr) *out_texture = texture;
    if (out_animated != nullptr) *out_animated = material->animation != nullptr ? 1 : 0;
}

// Everything not set here stays zero, which means alpha mode 0 and no light, fog or added colour.
// The sky colour therefore passes through the fragment arithmetic unchanged apart from its alpha.
void orvane_scene_background_fill(const orvane_render_view* view, orvane_scene_material_block* out) {
    std::memset(out, 0, sizeof(*out));
    out->base_argb = view->sky_argb;
    out->tint_argb = 0xFFFFFFFFu;
    out->uv_u[0] = 1.0f;
    out->uv_v[1] = 1.0f;
}

int orvane_scene_instance_scissor(const orvane_render_view* view, const orvane_render_instance* resolved,
                                  orvane_scene_rect* out) {
    size_t first = 0, count = 0;
    // An interval that covers no rows counts as not drawn, so a caller never receives a scissor of
    // height 0.
    if (!orvane_render_instance_clip_rows(resolved, view, &first, &count) || count == 0) return 0;
    *out = {view->x, view->y + first, view->width, count};
    return 1;
}

// Visibility is read from the original instance before any resolving, so a hidden one costs little
// and leaves both outputs untouched. Neither index is checked against the frame; the caller must
// pass valid ones.
int orvane_scene_instance_in_view(const orvane_render_frame* frame, size_t view_index, size_t instance_index,
                                  orvane_render_instance* out_resolved, orvane_scene_rect* out_scissor) {
    const orvane_render_instance& original = frame->instances[instance_index];
    if (!orvane_render_instance_visible(&original, view_index)) return 0;
    const orvane_render_view* view = &frame->views[view_index];
    if (!orvane_render_instance_for_view(&original, view, out_resolved)) *out_resolved = original;
    return orvane_scene_instance_scissor(view, out_resolved, out_scissor);
}

// Both target sizes must be nonzero, since their reciprocals are stored.
void orvane_scene_finish_fill(const orvane_render_view* view, size_t target_width, size_t target_height,
                              const float effects[4], float haze, orvane_scene_finish_block* out) {
    std::memset(out, 0, sizeof(*out));
    out->pane[0] = static_cast<float>(view->x);
    out->pane[1] = static_cast<float>(view->y);
    out->pane[2] = static_cast<float>(view->width);
    out->pane[3] = static_cast<float>(view->height);
    out->target[0] = 1.0f / static_cast<float>(target_width);
    out->target[1] = 1.0f / static_cast<float>(target_height);
    out->target[2] = static_cast<float>(view->near);
    out->target[3] = static_cast<float>(view->far);
    for (int k = 0; k < 4; ++k) out->effects[k] = effects[k];
    out->atmosphere[0] = haze;
    out->atmosphere[1] = static_cast<float>(view->sky_argb >> 16 & 0xFFu) / 255.0f;
    out->atmosphere[2] = static_cast<float>(view->sky_argb >> 8 & 0xFFu) / 255.0f;
    out->atmosphere[3] = static_cast<float>(view->sky_argb & 0xFFu) / 255.0f;
}

// Dividing the pixel limit by the height avoids a product that could overflow, and the earlier
// height test keeps the divisor from being 0. A height of 16384 allows widths up to 1024.
int orvane_scene_target_fits(size_t width, size_t height) {
    return width >= 1 && width <= 16384 && height >= 1 && height <= 16384 && size_t{16777216} / height >= width;
}

int orvane_scene_capture_stride_fits(size_t width, size_t height, size_t stride) {
    if (stride < width) return 0;
    // The last pixel's index, y * stride + x, must stay below 2^62 so that its byte offset fits.
    constexpr uint64_t limit = (uint64_t{1} << 62) - 1;
    if (width > limit) return 0;
    // Rearranged from stride * (height - 1) + width <= limit so that nothing overflows; the test
    // above keeps limit - width from wrapping. A single row never uses the stride.
    return height < 2 || uint64_t{stride} <= (limit - width) / (uint64_t{height} - 1);
}

// One draw record on the stack is reused for the whole walk, and its `resolved` pointer refers to
// a local as well. The callback must copy whatever it wants to keep after returning.
int orvane_scene_walk_view(const orvane_render_frame* frame, size_t view_index, uint32_t light_grade,
                           int (*draw)(void* context, const orvane_scene_run_draw* run), void* context) {
    const orvane_render_view* view = &frame->views[view_index];
    orvane_scene_run_draw d{};
    orvane_render_instance resolved{};
    d.resolved = &resolved;
    for (uint32_t pass = 0; pass < 3; ++pass) {
        d.pass = pass;
        for (size_t i = 0; i < frame->instance_count; ++i) {
            if (!orvane_scene_instance_in_view(frame, view_index, i, &resolved, &d.scissor)) continue;
            const orvane_render_mesh* mesh = resolved.mesh;
            // Set again for each instance in each pass and cleared only after a run is drawn, so
            // runs skipped for belonging to another pass do not use it up.
            d.first_of_instance = 1;
            for (uint32_t r = 0; r < mesh->run_count; ++r) {
                const orvane_render_run& run = mesh->runs[r];
                const orvane_render_material& material = mesh->materials[run.material];
                if (orvane_scene_material_pass(material.flags) != pass) continue;
                d.run = &run;
                d.material = &material;
                // In passes 1 and 2 later runs keep the matrix left in the record by the
                // instance's first run.
                d.matrix_changed = d.first_of_instance || pass == 0;
                if (d.matrix_changed) orvane_scene_run_matrix(view, &resolved, pass, material.flags, &d.matrix);
                orvane_scene_material_fill(frame, view, &resolved, &material, pass, light_grade, &d.block, &d.texture,
                                           &d.animated);
                d.state = orvane_scene_material_state(material.flags);
                d.sampler = orvane_scene_material_sampler(material.flags);
                if (!draw(context, &d)) return 0;
                d.first_of_instance = 0;
            }
        }
    }
    return 1;
}
