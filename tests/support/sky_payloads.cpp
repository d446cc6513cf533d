#include "support/sky_payloads.h"

#include <cstring>

#include "support/le_bytes.h"

ambient_spec palette_ambient(bool stage_lane) {
    ambient_spec a;
    a.lanes.clear();
    a.scripts.clear();
    a.patches.clear();
    ambient_lane_spec cycle;
    cycle.kind = 1;
    cycle.frame_count = 64;
    cycle.loop_frame = 0xFFFF;
    a.lanes.push_back(cycle);
    for (uint16_t t = 0; t < 64; ++t) {
        a.scripts.push_back(ambient_script_spec{1, t, 1});
        // Data byte i is i & 0xFF: colour t becomes (2t + 2) | (2t + 3) << 8, never zero.
        a.patches.push_back(ambient_patch_spec{0, 0, t, 1, 0, uint32_t(2 * t + 2)});
    }
    if (stage_lane) {
        ambient_lane_spec stage;
        stage.priority = 1;
        stage.kind = 0;
        stage.first_entry = 64;
        stage.frame_count = 2;
        a.lanes.push_back(stage);
        for (uint16_t s = 0; s < 2; ++s) {
            a.scripts.push_back(ambient_script_spec{4, uint16_t(64 + s), 1});
            a.patches.push_back(ambient_patch_spec{1, 0, 0, 1, 0, uint32_t(300 + 2 * s)});
        }
    }
    return a;
}

std::vector<uint8_t> mpa1_payload(const mpa1_spec& spec) {
    const std::vector<uint8_t> ambient = ambient_payload(spec.ambient);
    std::vector<uint8_t> planes;
    if (spec.planes) {
        planes = *spec.planes;
    } else {
        for (const mpa1_binding_spec& b : spec.bindings)
            for (uint32_t i = 0; i < b.width * b.height; ++i) planes.push_back(uint8_t(i % 64));
    }
    std::vector<uint8_t> p(304, 0);
    std::memcpy(p.data(), "MPA1", 4);
    le_put32(p, 4, 1);
    le_put32(p, 12, spec.profile_id);
    le_put32(p, 16, spec.rules_word);
    le_put32(p, 20, spec.binding_count.value_or(uint32_t(spec.bindings.size())));
    le_put32(p, 24, uint32_t(ambient.size()));
    le_put32(p, 28, uint32_t(planes.size()));
    for (uint32_t i = 0; i < 128; ++i) le_put16(p, 48 + 2 * i, 0x7C00 + i);  // base palette
    uint32_t offset = 0;
    for (const mpa1_binding_spec& b : spec.bindings) {
        le_append32(p, b.kind);
        le_append32(p, b.id);
        le_append32(p, b.flag);
        le_append32(p, b.width);
        le_append32(p, b.height);
        le_append32(p, offset);
        le_append32(p, b.width * b.height);
        le_append32(p, 0);
        offset += b.width * b.height;
    }
    p.insert(p.end(), ambient.begin(), ambient.end());
    p.insert(p.end(), planes.begin(), planes.end());
    le_put32(p, 8, uint32_t(p.size()));
    return p;
}
