// Kart rules of the workshop template profile (the fixture ring's KPH1 id 300), resolved at an
// engine class with the profile's own stat levels, for the kart tests.
#pragma once

#include <cstring>

#include "course3d_format/editor_templates.h"
#include "course3d_format/kart_rules.h"

inline orvane_mesh_kart_rules template_kart_rules(uint32_t engine_class = 2) {
    orvane_mesh_kart_profile p{};
    p.profile_id = 300;
    p.profile_tag = static_cast<uint32_t>(editor_physics_tail[0]);
    std::memcpy(&p.ranges, &editor_physics_tail[4], 213 * 4);
    orvane_mesh_kart_stats stats;
    orvane_mesh_kart_stat_levels(&p, 0, nullptr, &stats);
    orvane_mesh_kart_rules r{};
    orvane_mesh_kart_rules_resolve(&p, engine_class, &stats, &r);
    return r;
}
