// Kart rules and item rules of the workshop templates; kart rules of the template profile (the fixture ring's KPH1 id 300), resolved at an
// engine class with the profile's own stat levels, for the kart tests.
#pragma once

#include <cstring>
#include <vector>

#include "course3d_format/editor_templates.h"
#include "course3d_format/item_rules.h"
#include "course3d_format/kart_assets.h"
#include "course3d_format/kart_rules.h"
#include "support/le_bytes.h"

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

// The workshop template's item rules (the fixture ring's MIR1 id 300), decoded as a section.
inline orvane_mesh_item_rules template_item_rules() {
    std::vector<uint8_t> p = {'M', 'I', 'R', '1'};
    le_append32(p, 1);
    le_append32(p, 1396);
    le_append32(p, 300);
    for (int32_t w : editor_items_tail) le_append32(p, static_cast<uint32_t>(w));
    const orvane_asset_pack_section s{103, 300, 1, 3, 1, p.data(), p.size()};
    orvane_mesh_item_rules r{};
    orvane_mesh_item_rules_asset_open(&s, &r);
    return r;
}
