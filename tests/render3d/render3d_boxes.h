// A fixed 3D scene for the software back end's pictures and benchmark: an n x n field of
// textured boxes (one shared mesh of 12 triangles and a 16 x 16 checker texture), each turned
// and tinted by its place, in front of a camera at height 0 looking along +y; and the plain view
// those pictures use.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render3d/render_frame.h"

// A view of the rectangle (x, y, w, h) from (camera_x, 0, 0) looking along +y turned by `yaw`
// radians: 90 degrees across, centred, near 0.1, far 500.
inline orvane_render_view render3d_test_view(size_t x, size_t y, size_t w, size_t h, double camera_x, double yaw) {
    orvane_render_view v{};
    v.x = x;
    v.y = y;
    v.width = w;
    v.height = h;
    v.position[0] = camera_x;
    const double s = std::sin(yaw), c = std::cos(yaw);
    // right = forward x up, so that the rows are right, up, forward.
    v.basis[0][0] = c, v.basis[0][1] = -s;
    v.basis[1][2] = 1.0;
    v.basis[2][0] = s, v.basis[2][1] = c;
    v.focal_x = v.focal_y = static_cast<double>(w) / 2.0;
    v.centre_x = static_cast<double>(w) / 2.0;
    v.centre_y = static_cast<double>(h) / 2.0;
    v.near = 0.1;
    v.far = 500.0;
    v.sky_argb = 0xFF6080C0u;
    return v;
}

struct render3d_boxes {
    std::vector<orvane_render_vertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> texels;
    orvane_render_material material{};
    orvane_render_run run{};
    orvane_render_mesh mesh{};
    std::vector<orvane_render_instance> instances;

    explicit render3d_boxes(size_t n) : texels(16 * 16) {
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                texels[y * 16 + x] = ((x / 4 + y / 4) & 1) ? 0xFFF0E0C0u : 0xFF4060A0u + x * 0x0200u + y * 0x020000u;
        // Each face wound so that the triangle's cross product points into the box: the side
        // that faces a view is drawn, the far sides are culled.
        for (int k = 0; k < 3; ++k)
            for (int sign : {1, -1}) {
                double p[3] = {-0.5, -0.5, -0.5}, t1[3] = {}, t2[3] = {};
                p[k] = 0.5 * sign;
                const int a = sign > 0 ? (k + 2) % 3 : (k + 1) % 3, b = sign > 0 ? (k + 1) % 3 : (k + 2) % 3;
                t1[a] = 1.0;
                t2[b] = 1.0;
                const uint32_t base = static_cast<uint32_t>(vertices.size());
                const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                for (int corner = 0; corner < 4; ++corner) {
                    const double f1 = corner == 1 || corner == 2, f2 = corner >= 2;
                    orvane_render_vertex v{};
                    for (int r = 0; r < 3; ++r) v.position[r] = p[r] + t1[r] * f1 + t2[r] * f2;
                    v.normal[k] = sign;
                    v.u = uv[corner][0];
                    v.v = uv[corner][1];
                    vertices.push_back(v);
                }
                for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + i);
            }
        material = {0xFFFFFFFFu, 0, 0, 0, {reinterpret_cast<const uint8_t*>(texels.data()), 16, 16, 0, 0, nullptr, 0, 0}, nullptr, 0, 0, 0};
        run = {0, static_cast<uint32_t>(indices.size()), 0};
        mesh = {vertices.data(), indices.data(), &material, &run, static_cast<uint32_t>(vertices.size()),
                static_cast<uint32_t>(indices.size()), 1, 1, nullptr, 0};
        for (size_t row = 0; row < n; ++row)
            for (size_t col = 0; col < n; ++col) {
                orvane_render_instance in;
                orvane_render_instance_identity(&in, &mesh);
                const double turn = 0.37 * static_cast<double>(row * n + col);
                const double c = std::cos(turn), s = std::sin(turn);
                in.transform[0][0] = c, in.transform[0][1] = -s;
                in.transform[1][0] = s, in.transform[1][1] = c;
                in.transform[0][3] = (static_cast<double>(col) - static_cast<double>(n - 1) / 2.0) * 1.6;
                in.transform[1][3] = 3.0 + static_cast<double>(row) * 1.6;
                in.transform[2][3] = -1.2;
                in.tint_argb = 0xFF000000u | static_cast<uint32_t>(0xC0 + (row * 16) % 64) << 16 |
                               static_cast<uint32_t>(0xC0 + (col * 16) % 64) << 8 | 0xFFu;
                instances.push_back(in);
            }
    }
    render3d_boxes(const render3d_boxes&) = delete;
};
