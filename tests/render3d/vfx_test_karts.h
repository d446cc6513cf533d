// Zeroed particle states and plain kart records for the race particle tests.
#pragma once

#include <cstring>
#include <memory>

#include "render3d/race_particles.h"

inline std::unique_ptr<orvane_render_vfx> vfx_fresh() {
    auto s = std::make_unique<orvane_render_vfx>();
    std::memset(s.get(), 0, sizeof *s);
    return s;
}

// A grounded kart at x, forward +x, up +z, moving at 20 units/s.
inline orvane_render_vfx_kart vfx_kart_at(double x) {
    orvane_render_vfx_kart k{};
    k.position[0] = x;
    k.forward[0] = 1;
    k.up[2] = 1;
    k.velocity[0] = 20;
    k.size_unit = 1;
    k.speed_ratio = 1;
    k.size_scale = 1;
    k.valid = 1;
    k.grounded = 1;
    return k;
}

inline uint32_t vfx_live(const orvane_render_vfx& s) {
    uint32_t n = 0;
    orvane_render_vfx_counts(&s, &n, nullptr);
    return n;
}

// Particles written since ring position `before`, by shape.
struct vfx_spawned {
    uint32_t glows = 0, sparks = 0, puffs = 0, flames = 0, total = 0;
};

inline vfx_spawned vfx_since(const orvane_render_vfx& s, uint32_t before) {
    vfx_spawned out;
    for (uint32_t i = before; i != s.next_particle; i = (i + 1) % ORVANE_RENDER_VFX_PARTICLES) {
        const orvane_render_vfx_particle& p = s.particles[i];
        ++out.total;
        (p.shape == 0 ? out.glows : p.shape == 1 ? out.sparks
                                : p.shape == 2   ? out.puffs
                                                 : out.flames) += 1;
    }
    return out;
}
