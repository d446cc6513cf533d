// A small in-memory collision mesh for the query tests: triangle and surface arrays behind
// orvane_mesh, with an optional next-triangle slot that narrows by a stored index list.
#pragma once

#include "course3d_physics/mesh.h"

#include <vector>

struct test_mesh {
    std::vector<orvane_mesh_triangle> triangles;
    std::vector<orvane_mesh_surface> surfaces;
    uint32_t claimed_count = 0;  // when nonzero, the count the mesh claims
    int fail_triangle = -1;      // index whose fetch fails

    orvane_mesh view() {
        orvane_mesh m{};
        m.context = this;
        m.triangle_count = claimed_count != 0 ? claimed_count : static_cast<uint32_t>(triangles.size());
        m.triangle = [](void* c, uint32_t i, orvane_mesh_triangle* out) {
            auto* self = static_cast<test_mesh*>(c);
            if (static_cast<int>(i) == self->fail_triangle) return 0;
            *out = self->triangles[i % self->triangles.size()];
            return 1;
        };
        m.surface = [](void* c, uint32_t i, orvane_mesh_surface* out) {
            auto* self = static_cast<test_mesh*>(c);
            if (i >= self->surfaces.size()) return 0;
            *out = self->surfaces[i];
            return 1;
        };
        return m;
    }
};

constexpr int32_t M = 0x10000;  // one metre

inline orvane_mesh_triangle tri(orvane_fixed_3d_vec a, orvane_fixed_3d_vec b, orvane_fixed_3d_vec c,
                                uint32_t surface = 0, uint32_t respawn = 0xFFFFFFFFu) {
    return {a, b, c, surface, respawn};
}

// A floor square from (x0, y0) to (x1, y1) at height z, as two counter-clockwise triangles.
inline void add_floor(test_mesh& m, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t z, uint32_t surface = 0) {
    m.triangles.push_back(tri({x0, y0, z}, {x1, y0, z}, {x1, y1, z}, surface));
    m.triangles.push_back(tri({x0, y0, z}, {x1, y1, z}, {x0, y1, z}, surface));
}

inline test_mesh surfaces_only() {
    test_mesh m;
    for (uint32_t k = 0; k < 10; ++k) {
        orvane_mesh_surface s{};
        s.kind = k;
        m.surfaces.push_back(s);
    }
    return m;
}
