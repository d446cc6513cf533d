// The drawing rules the GPU and GL ES back ends share, so that both draw the same picture with
// the same shaders: the uniform blocks the shaders read, the clip matrix of an instance in a view,
// the Material block of a run, the pass a material belongs to, its sampler and its depth, blend
// and culling state, the scissor of a view interval and the hd2d pass's Finish block. Pure
// functions of their arguments; no device is touched here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render3d/render_frame.h"

// The Camera (Transform) block: four columns of clip x, y, z, w.
struct orvane_scene_camera_block {
    float mvp[16];
};

// The Material block, std140, the same bytes for every shader form.
struct orvane_scene_material_block {
    uint32_t base_argb;
    uint32_t tint_argb;
    uint32_t cutoff_q16;
    uint32_t alpha_mode;  // 0 opaque, 1 alpha test, 2 alpha blend
    float uv_offset[2];
    uint32_t padding[2];  // x: billboard light grade on; y: additive colour 0x00RRGGBB
    float uv_u[4];
    float uv_v[4];
    float light[4];
    float lit_base[4];
    float lit_diffuse[4];
    float fog_color[4];
    float fog[4];  // start, end, curve, texture filter
};
static_assert(sizeof(orvane_scene_material_block) == 144, "the shaders read 144 bytes");

// The hd2d pass's Finish block.
struct orvane_scene_finish_block {
    float pane[4];        // view x, y, width, height in target pixels
    float target[4];      // 1 / target width, 1 / target height, near, far
    float effects[4];     // depth of field, bloom, ambient occlusion, grade (0 or 1)
    float atmosphere[4];  // haze switch, sky red, green, blue / 255
};
static_assert(sizeof(orvane_scene_finish_block) == 64, "the hd2d shader reads 64 bytes");

enum orvane_scene_blend : uint32_t {
    ORVANE_SCENE_BLEND_NONE = 0,
    ORVANE_SCENE_BLEND_ALPHA = 1,
    ORVANE_SCENE_BLEND_MULTIPLY = 2,
    ORVANE_SCENE_BLEND_ADDITIVE = 3,
};

// One row of the material state table; `pipeline` is the GPU back end's pipeline index.
struct orvane_scene_state {
    uint32_t pipeline;
    uint32_t depth_test;
    uint32_t depth_write;
    uint32_t blend;  // orvane_scene_blend
    uint32_t cull_back;
};

constexpr uint32_t ORVANE_SCENE_PIPELINES = 10;
constexpr uint32_t ORVANE_SCENE_SAMPLERS = 5;
// The background quad's pipeline: no depth, no blend, no culling.
constexpr uint32_t ORVANE_SCENE_BACKGROUND_PIPELINE = 2;
// The sky passes' far plane.
constexpr double ORVANE_SCENE_SKY_FAR = 65535.0;

// The state of each GPU pipeline index (0..9).
orvane_scene_state orvane_scene_pipeline_state(uint32_t pipeline);
// The state a material's flags select (first matching row of the table).
orvane_scene_state orvane_scene_material_state(uint32_t flags);
// 0 sky, 1 opaque and other unblended work, 2 alpha-blended.
uint32_t orvane_scene_material_pass(uint32_t flags);
// 4 (linear, clamp) for multiply and additive materials, else flags & 3 (nearest; bit 0 repeats
// u, bit 1 repeats v).
uint32_t orvane_scene_material_sampler(uint32_t flags);

// The clip matrix of a resolved instance in a view with the given near and far; `centred` puts
// the instance at the camera (the sky that moves with it). 1 when every entry is finite.
int orvane_scene_clip_matrix(const orvane_render_view* view, const orvane_render_instance* instance, double near,
                             double far, int centred, orvane_scene_camera_block* out);
// The clip matrix of the view's own near and far (pass 1 and 2), or of a sky run in pass 0
// (far 65535; world placement with flag 0x800, else centred).
int orvane_scene_run_matrix(const orvane_render_view* view, const orvane_render_instance* instance, uint32_t pass,
                            uint32_t material_flags, orvane_scene_camera_block* out);
// The same matrix with clip y negated, for the GL ES back end's upside-down storage.
void orvane_scene_clip_matrix_flip_y(orvane_scene_camera_block* matrix);

// The Material block of a run of a resolved instance in a view and pass. `light_grade` is the
// GPU back end's billboard light switch (0 for GL ES). The texture a run samples is written to
// `out_texture`: the animated image when the material has an animation, else its own texture;
// `out_animated` says which.
void orvane_scene_material_fill(const orvane_render_frame* frame, const orvane_render_view* view,
                                const orvane_render_instance* resolved, const orvane_render_material* material,
                                uint32_t pass, uint32_t light_grade, orvane_scene_material_block* out,
                                orvane_native_image* out_texture, int* out_animated);
// The background quad's block: the sky colour with alpha 1 from a white texture.
void orvane_scene_background_fill(const orvane_render_view* view, orvane_scene_material_block* out);

// A rectangle of target pixels.
struct orvane_scene_rect {
    size_t x;
    size_t y;
    size_t width;
    size_t height;
};
// The scissor of a resolved instance in a view: the rows of its view interval. 0 when it is
// not drawn in this view.
int orvane_scene_instance_scissor(const orvane_render_view* view, const orvane_render_instance* resolved,
                                  orvane_scene_rect* out);
// The instance as drawn in view `view_index`: 0 when hidden there; otherwise the resolved copy
// (the unchanged instance when resolution fails) and its scissor, 0 when it has no rows.
int orvane_scene_instance_in_view(const orvane_render_frame* frame, size_t view_index, size_t instance_index,
                                  orvane_render_instance* out_resolved, orvane_scene_rect* out_scissor);

// The Finish block of a view of a target, with the four effect switches and the haze switch.
void orvane_scene_finish_fill(const orvane_render_view* view, size_t target_width, size_t target_height,
                              const float effects[4], float haze, orvane_scene_finish_block* out);

// The target limits both back ends share: 1..16384 on each side and at most 16,777,216 pixels.
int orvane_scene_target_fits(size_t width, size_t height);
// A capture destination stride (in pixels) for an image: at least the width, and small enough
// that the last row's end stays below 2^62.
int orvane_scene_capture_stride_fits(size_t width, size_t height, size_t stride);

// One run as the back ends draw it, in the shared order: views, then passes 0..2, then
// instances in array order, then the mesh's runs in run order.
struct orvane_scene_run_draw {
    const orvane_render_instance* resolved;  // the instance as drawn in this view
    const orvane_render_run* run;
    const orvane_render_material* material;
    uint32_t pass;
    uint32_t first_of_instance;  // the first run of the instance in this pass: bind its buffers
    uint32_t matrix_changed;     // first run, or a sky run (each sets its own matrix)
    orvane_scene_rect scissor;
    orvane_scene_camera_block matrix;
    orvane_scene_material_block block;
    orvane_native_image texture;  // the image the run samples (no pixels: the white texture)
    int animated;                 // the texture comes from the material's animation
    orvane_scene_state state;
    uint32_t sampler;
};
// Walks the runs of one view; `draw` returning 0 stops the walk, which then returns 0.
int orvane_scene_walk_view(const orvane_render_frame* frame, size_t view_index, uint32_t light_grade,
                           int (*draw)(void* context, const orvane_scene_run_draw* run), void* context);
