// Hand-built payloads of the 3D sky and its neighbours: the MPA1 palette animation (kind 107)
// around an AMB1 record, the MSK1 sky profile (kind 106), the MCR1 coin rules (kind 105) and the
// AFR1 affine rules (kind 81). Each builder starts from a small valid payload.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "support/course_actor_payloads.h"

// An ambient record of the shape the palette animation takes: a cycle lane of 64 steps whose
// step t writes colour t (so the colours pile up as the sunset runs), and optionally a stage lane
// of two steps writing colour 64.
ambient_spec palette_ambient(bool stage_lane = false);

struct mpa1_binding_spec {
    uint32_t kind = 97;
    uint32_t id = 1;
    uint32_t flag = 0;
    uint32_t width = 2;
    uint32_t height = 2;
};

struct mpa1_spec {
    uint32_t profile_id = 7;
    uint32_t rules_word = 1;
    std::vector<mpa1_binding_spec> bindings = {mpa1_binding_spec{}};
    ambient_spec ambient = palette_ambient();
    std::optional<std::vector<uint8_t>> planes;  // default: plane byte i is i % 64
    std::optional<uint32_t> binding_count;       // stored count; defaults to the list's size
};

std::vector<uint8_t> mpa1_payload(const mpa1_spec& spec = {});
