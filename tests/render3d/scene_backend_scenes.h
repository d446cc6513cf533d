// Frames the accelerated back ends' device tests draw and compare with the software back end:
// a pixel-aligned scene (quads whose edges fall on pixel edges at one depth, nearest texels two
// pixels wide, tint, additive colour, an alpha-test cutoff, two views side by side) and a lit,
// fogged quad for the shader reference. Small targets: the software Vulkan driver is slow.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/software_frame.h"
#include "render3d/render_cpu.h"
#include "render3d/render_frame.h"
#include "render3d_boxes.h"

namespace scene_backend_test {

constexpr size_t W = 64;
constexpr size_t H = 48;

// A square in the plane y = depth from (x0, z0) to (x1, z1), wound to face a camera looking
// along +y; texture u across, v downward.
struct quad {
    orvane_render_vertex vertices[4];
    uint32_t indices[6] = {0, 2, 1, 0, 3, 2};
    std::vector<uint32_t> texels;
    orvane_render_material material{};
    orvane_render_run run{0, 6, 0};
    orvane_render_mesh mesh{};
    quad(double x0, double z0, double x1, double z1, double depth) {
        vertices[0] = {{x0, depth, z0}, {0, -1, 0}, 0, 1};
        vertices[1] = {{x1, depth, z0}, {0, -1, 0}, 1, 1};
        vertices[2] = {{x1, depth, z1}, {0, -1, 0}, 1, 0};
        vertices[3] = {{x0, depth, z1}, {0, -1, 0}, 0, 0};
        material.base_argb = 0xFFFFFFFFu;
        mesh = {vertices, indices, &material, &run, 4, 6, 1, 1, nullptr, 0};
    }
    void texture(uint16_t w, uint16_t h, std::vector<uint32_t> pixels) {
        texels = std::move(pixels);
        material.texture = {reinterpret_cast<const uint8_t*>(texels.data()), w, h, 0, 0, nullptr, 0, 0};
    }
    quad(const quad&) = delete;
};

// Views of 32 x 48 side by side: focal 16, so at depth 4 one unit is 4 pixels and the quads'
// corners at whole units land on pixel edges.
struct aligned_scene {
    quad checker{-2, -2, 2, 2, 4};  // 16 x 16 pixels, 4 x 4 texels of 4 pixels
    quad cutout{-1, -3, 3, -1, 4};  // alpha 127 and 128 halves under a 0x8000 cutoff
    quad plain{-3, 1, -1, 3, 4};    // untextured, additive colour
    std::vector<orvane_render_instance> instances;
    orvane_render_frame frame{};

    aligned_scene() {
        std::vector<uint32_t> c(16);
        for (uint32_t i = 0; i < 16; ++i) c[i] = ((i / 4 + i % 4) & 1) ? 0xFFF0E0C0u : 0xFF204080u + i * 0x030201u;
        checker.texture(4, 4, c);
        cutout.texture(2, 1, {0x7FFF8040u, 0x80FF8040u});
        cutout.material.flags = ORVANE_RENDER_ALPHA_TEST;
        cutout.material.cutoff_q16 = 0x8000;
        plain.material.base_argb = 0xFF3366CCu;
        orvane_render_instance in;
        orvane_render_instance_identity(&in, &checker.mesh);
        in.tint_argb = 0xFFC0FF80u;
        instances.push_back(in);
        orvane_render_instance_identity(&in, &cutout.mesh);
        in.hidden_views = 2;  // only in the left view
        instances.push_back(in);
        orvane_render_instance_identity(&in, &plain.mesh);
        in.add_argb = 0x00400010u;
        instances.push_back(in);
        frame.instances = instances.data();
        frame.instance_count = instances.size();
        frame.view_count = 2;
        frame.views[0] = render3d_test_view(0, 0, 32, H, 0.0, 0.0);
        frame.views[1] = render3d_test_view(32, 0, 32, H, 1.0, 0.0);
        frame.views[1].sky_argb = 0xFF203040u;
        for (orvane_render_view& v : frame.views) v.focal_y = v.focal_x;
    }
    aligned_scene(const aligned_scene&) = delete;
};

// The software back end's picture of a frame, W x H.
inline std::vector<uint32_t> software_pixels(const orvane_render_frame& frame) {
    std::vector<uint32_t> pixels(W * H, 0);
    orvane_software_frame target{};
    orvane_software_frame_init(&target, pixels.data(), W, H);
    orvane_render_cpu cpu{};
    char text[256] = {};
    if (!orvane_render_cpu_draw(&cpu, &frame, &target, text, sizeof text)) pixels.clear();
    orvane_render_cpu_close(&cpu);
    return pixels;
}

// A lit and fogged white quad filling a 32 x 48 view at depth 40, its normal toward the camera.
struct lit_scene {
    quad wall{-40, -60, 40, 60, 40};
    std::vector<orvane_render_instance> instances;
    orvane_render_frame frame{};
    lit_scene() {
        wall.material.base_argb = 0xFFC08040u;
        wall.material.ambient_argb = 0x00404040u;
        wall.material.flags = ORVANE_RENDER_LIT | ORVANE_RENDER_FOG;
        orvane_render_instance in;
        orvane_render_instance_identity(&in, &wall.mesh);
        instances.push_back(in);
        frame.instances = instances.data();
        frame.instance_count = 1;
        frame.view_count = 1;
        frame.views[0] = render3d_test_view(0, 0, 32, H, 0.0, 0.0);
        frame.views[0].focal_y = frame.views[0].focal_x;
        frame.environment.light_direction[0] = 0.3;
        frame.environment.light_direction[1] = -1.0;
        frame.environment.light_direction[2] = 0.5;
        frame.environment.light_argb = 0x00FFFFFFu;
        frame.environment.fog_argb = 0x80A0B0C0u;
        frame.environment.fog_start = 10.0;
        frame.environment.fog_end = 100.0;
        frame.environment.fog_curve = 1;
    }
    lit_scene(const lit_scene&) = delete;
};

// A sky behind everything, an alpha-blended quad over a textured one, an animated texture
// (fixed matrix shifting u by a quarter, repeating) and a view edge shared by two views: what the
// software back end does not draw, for the GPU and GL ES back ends to agree on.
struct effects_scene {
    quad sky{-400, -300, 400, 300, 200};
    quad under{-3, -3, 3, 3, 6};
    quad glass{-2, -2, 2, 2, 5};
    quad moving{-3, -3, 3, 3, 6};
    orvane_render_texture_matrix shift{{1, 0, 0, 1, 0.25, 0}};
    orvane_render_texture_animation animation{};
    std::vector<orvane_render_instance> instances;
    orvane_render_frame frame{};
    effects_scene() {
        sky.material.flags = ORVANE_RENDER_SKY;
        sky.material.base_argb = 0xFF80C0F0u;
        std::vector<uint32_t> c(16);
        for (uint32_t i = 0; i < 16; ++i) c[i] = 0xFF000000u | (i * 0x0F0B07u);
        under.texture(4, 4, c);
        moving.texture(4, 4, c);
        moving.material.flags = ORVANE_RENDER_REPEAT_U;
        animation.matrix_period = 1;
        animation.matrix_count = 1;
        animation.matrices = &shift;
        moving.material.animation = &animation;
        glass.material.flags = ORVANE_RENDER_BLEND | ORVANE_RENDER_DOUBLE_SIDED;
        glass.texture(1, 1, {0x80FF4020u});
        orvane_render_instance in;
        // Blended first in the array: still drawn after the opaque work.
        orvane_render_instance_identity(&in, &glass.mesh);
        instances.push_back(in);
        orvane_render_instance_identity(&in, &sky.mesh);
        instances.push_back(in);
        orvane_render_instance_identity(&in, &under.mesh);
        in.hidden_views = 2;
        instances.push_back(in);
        orvane_render_instance_identity(&in, &moving.mesh);
        in.hidden_views = 1;
        instances.push_back(in);
        frame.instances = instances.data();
        frame.instance_count = instances.size();
        frame.view_count = 2;
        frame.views[0] = render3d_test_view(0, 0, 32, H, 0.0, 0.0);
        frame.views[1] = render3d_test_view(32, 0, 32, H, 0.0, 0.0);
        for (orvane_render_view& v : frame.views) v.focal_y = v.focal_x;
    }
    effects_scene(const effects_scene&) = delete;
};

}  // namespace scene_backend_test
