// The drawing rules the accelerated back ends share: the material state table, passes and
// samplers, the clip matrix against the render frame's projection, the Material block, the view
// interval scissor, the Finish block and the target and capture bounds.
#include <gtest/gtest.h>

#include <cmath>

#include "render3d/scene_rules.h"
#include "render3d_boxes.h"

namespace {

TEST(SceneRules, MaterialStateTable) {
    struct row {
        uint32_t flags;
        uint32_t pipeline, depth_test, depth_write, blend, cull;
    };
    const row rows[] = {
        {0x040 | 0x100 | 0x020, 3, 1, 0, ORVANE_SCENE_BLEND_MULTIPLY, 0},
        {0x080 | 0x004, 4, 1, 0, ORVANE_SCENE_BLEND_ADDITIVE, 0},
        {0x100 | 0x020 | 0x004, 9, 0, 0, ORVANE_SCENE_BLEND_ALPHA, 0},
        {0x100 | 0x020, 8, 0, 0, ORVANE_SCENE_BLEND_ALPHA, 1},
        {0x100 | 0x004, 2, 0, 0, ORVANE_SCENE_BLEND_NONE, 0},
        {0x100 | 0x800, 7, 0, 0, ORVANE_SCENE_BLEND_NONE, 1},
        {0x020 | 0x004 | 0x010, 6, 1, 0, ORVANE_SCENE_BLEND_ALPHA, 0},
        {0x020, 5, 1, 0, ORVANE_SCENE_BLEND_ALPHA, 1},
        {0x004 | 0x003, 1, 1, 1, ORVANE_SCENE_BLEND_NONE, 0},
        {0x010 | 0x200 | 0x400, 0, 1, 1, ORVANE_SCENE_BLEND_NONE, 1},
    };
    for (const row& r : rows) {
        const orvane_scene_state s = orvane_scene_material_state(r.flags);
        EXPECT_EQ(s.pipeline, r.pipeline) << std::hex << r.flags;
        EXPECT_EQ(s.depth_test, r.depth_test) << std::hex << r.flags;
        EXPECT_EQ(s.depth_write, r.depth_write) << std::hex << r.flags;
        EXPECT_EQ(s.blend, r.blend) << std::hex << r.flags;
        EXPECT_EQ(s.cull_back, r.cull) << std::hex << r.flags;
    }
    // A double-sided multiply material: pass 1, depth test, no writes, no culling.
    EXPECT_EQ(orvane_scene_material_pass(0x040 | 0x004), 1u);
    // Blending comes after all opaque work; skies first.
    EXPECT_EQ(orvane_scene_material_pass(0x020), 2u);
    EXPECT_EQ(orvane_scene_material_pass(0x120), 0u);
    EXPECT_EQ(orvane_scene_material_sampler(0x043), 4u);
    EXPECT_EQ(orvane_scene_material_sampler(0x080), 4u);
    EXPECT_EQ(orvane_scene_material_sampler(0x022), 2u);
    EXPECT_EQ(orvane_scene_material_sampler(0x001), 1u);
}

// The clip matrix times a mesh point lands where the render frame's projection puts it.
TEST(SceneRules, ClipMatrixMeetsTheProjection) {
    orvane_render_view view = render3d_test_view(10, 20, 160, 120, 1.5, 0.3);
    view.focal_x = 90.0;
    view.focal_y = 70.0;
    view.centre_x = 75.0;
    view.centre_y = 66.0;
    view.near = 0.5;
    view.far = 200.0;
    view.position[1] = -2.0;
    view.position[2] = 0.4;
    orvane_render_instance in{};
    const double c = std::cos(0.7), s = std::sin(0.7);
    const double m[3][4] = {{c * 2, -s, 0, 3.0}, {s * 2, c, 0, 9.0}, {0, 0, 1.5, -0.25}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) in.transform[i][j] = m[i][j];
    orvane_scene_camera_block block{};
    ASSERT_EQ(orvane_scene_clip_matrix(&view, &in, view.near, view.far, 0, &block), 1);
    const double points[][3] = {{0, 0, 0}, {0.5, -1.0, 2.0}, {-1.25, 0.75, -0.5}};
    for (const auto& p : points) {
        double world[3], cam[3];
        for (int i = 0; i < 3; ++i) world[i] = m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2] + m[i][3];
        for (int k = 0; k < 3; ++k) {
            cam[k] = 0;
            for (int i = 0; i < 3; ++i) cam[k] += view.basis[k][i] * (world[i] - view.position[i]);
        }
        double clip[4];
        for (int r = 0; r < 4; ++r)
            clip[r] = block.mvp[r] * p[0] + block.mvp[4 + r] * p[1] + block.mvp[8 + r] * p[2] + block.mvp[12 + r];
        EXPECT_NEAR(clip[3], cam[2], 1e-4);
        const double px = (clip[0] / clip[3] + 1.0) / 2.0 * 160.0, py = (1.0 - clip[1] / clip[3]) / 2.0 * 120.0;
        EXPECT_NEAR(px, 75.0 + 90.0 * cam[0] / cam[2], 1e-3);
        EXPECT_NEAR(py, 66.0 - 70.0 * cam[1] / cam[2], 1e-3);
        EXPECT_NEAR(clip[2] / clip[3], (cam[2] - 0.5) * (200.0 / 199.5) / cam[2], 1e-5);
    }
    // A centred sky: the translation column is (0, 0, -near zs, 0), so the camera's place does not count.
    ASSERT_EQ(orvane_scene_run_matrix(&view, &in, 0, ORVANE_RENDER_SKY, &block), 1);
    EXPECT_FLOAT_EQ(block.mvp[12], 0.0f);
    EXPECT_FLOAT_EQ(block.mvp[13], 0.0f);
    EXPECT_FLOAT_EQ(block.mvp[14], static_cast<float>(-0.5 * 65535.0 / 65534.5));
    EXPECT_FLOAT_EQ(block.mvp[15], 0.0f);
    orvane_scene_camera_block world{};
    ASSERT_EQ(orvane_scene_run_matrix(&view, &in, 0, ORVANE_RENDER_SKY | ORVANE_RENDER_SKY_WORLD, &world), 1);
    EXPECT_NE(world.mvp[15], 0.0f);
    orvane_scene_clip_matrix_flip_y(&world);
    orvane_scene_camera_block again{};
    orvane_scene_run_matrix(&view, &in, 0, ORVANE_RENDER_SKY | ORVANE_RENDER_SKY_WORLD, &again);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(world.mvp[4 * k + 1], -again.mvp[4 * k + 1]);
}

TEST(SceneRules, MaterialBlockOfARun) {
    orvane_render_mesh mesh{};
    orvane_render_frame frame{};
    frame.views[0] = render3d_test_view(0, 0, 64, 64, 0, 0);
    frame.view_count = 1;
    frame.environment.light_argb = 0xFFFFFF;
    frame.environment.light_direction[2] = 1.0;
    orvane_render_instance in;
    orvane_render_instance_identity(&in, &mesh);
    in.tint_argb = 0xFF808080u;
    in.add_argb = 0xAA102030u;
    in.uv_offset[0] = 0.25;
    in.billboard = 1;
    orvane_render_material lit{};
    lit.base_argb = 0x80FF0000u;
    lit.flags = ORVANE_RENDER_LIT | ORVANE_RENDER_BLEND;
    lit.filter = 2;
    orvane_scene_material_block b{};
    orvane_native_image texture{};
    int animated = -1;
    orvane_scene_material_fill(&frame, &frame.views[0], &in, &lit, 2, 1, &b, &texture, &animated);
    EXPECT_EQ(b.base_argb, 0x80FFFFFFu);
    EXPECT_EQ(b.tint_argb, 0xFF808080u);
    EXPECT_EQ(b.alpha_mode, 2u);
    EXPECT_EQ(b.padding[0], 1u);  // upright billboard, light grade on, not in the sky pass
    EXPECT_EQ(b.padding[1], 0x102030u);
    EXPECT_FLOAT_EQ(b.uv_offset[0], 0.25f);
    EXPECT_FLOAT_EQ(b.light[3], 1.0f);
    EXPECT_FLOAT_EQ(b.lit_diffuse[0], 1.0f);
    EXPECT_FLOAT_EQ(b.fog[3], 2.0f);
    EXPECT_EQ(animated, 0);
    // Skies are never lit and never graded, but keep the filter.
    orvane_scene_material_fill(&frame, &frame.views[0], &in, &lit, 0, 1, &b, &texture, &animated);
    EXPECT_EQ(b.base_argb, 0x80FF0000u);
    EXPECT_EQ(b.padding[0], 0u);
    EXPECT_FLOAT_EQ(b.light[3], 0.0f);
    EXPECT_FLOAT_EQ(b.fog[3], 2.0f);
    // Additive materials are not graded; an alpha-tested one sends mode 1.
    orvane_render_material add{};
    add.flags = ORVANE_RENDER_ADDITIVE | ORVANE_RENDER_ALPHA_TEST;
    orvane_scene_material_fill(&frame, &frame.views[0], &in, &add, 1, 1, &b, &texture, &animated);
    EXPECT_EQ(b.padding[0], 0u);
    EXPECT_EQ(b.alpha_mode, 1u);
}

TEST(SceneRules, ViewIntervalScissorAndFinishBlock) {
    const orvane_render_view view = render3d_test_view(30, 100, 200, 100, 0, 0);
    orvane_render_instance in{};
    in.clip_start = 10;
    in.clip_end = 20;
    in.clip_denominator = 100;
    orvane_scene_rect r{};
    ASSERT_EQ(orvane_scene_instance_scissor(&view, &in, &r), 1);
    EXPECT_EQ(r.x, 30u);
    EXPECT_EQ(r.y, 110u);
    EXPECT_EQ(r.width, 200u);
    EXPECT_EQ(r.height, 10u);  // rows 110..119
    in.clip_end = 10;
    EXPECT_EQ(orvane_scene_instance_scissor(&view, &in, &r), 0);

    orvane_render_view v = view;
    v.near = 1.0;
    v.far = 500.0;
    v.sky_argb = 0xFF336699u;
    const float effects[4] = {1, 0, 1, 0};
    orvane_scene_finish_block f{};
    orvane_scene_finish_fill(&v, 640, 480, effects, 1.0f, &f);
    const float expected[16] = {30, 100, 200, 100, 1.0f / 640, 1.0f / 480, 1, 500, 1, 0, 1, 0,
                                1, 0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f};
    const float* got = &f.pane[0];
    for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(got[k], expected[k]) << k;
}

TEST(SceneRules, TargetAndCaptureBounds) {
    EXPECT_EQ(orvane_scene_target_fits(16384, 1024), 1);
    EXPECT_EQ(orvane_scene_target_fits(16384, 1025), 0);
    EXPECT_EQ(orvane_scene_target_fits(16385, 1), 0);
    EXPECT_EQ(orvane_scene_target_fits(0, 1), 0);
    EXPECT_EQ(orvane_scene_capture_stride_fits(64, 32, 64), 1);
    EXPECT_EQ(orvane_scene_capture_stride_fits(64, 32, 63), 0);
    // The last index y x stride + x stays below 2^62, so its byte offset fits 64 bits.
    const uint64_t limit = (uint64_t{1} << 62) - 1;
    EXPECT_EQ(orvane_scene_capture_stride_fits(64, 2, limit - 64), 1);
    EXPECT_EQ(orvane_scene_capture_stride_fits(64, 2, limit - 63), 0);
    EXPECT_EQ(orvane_scene_capture_stride_fits(64, 1, SIZE_MAX), 1);
}

}  // namespace
