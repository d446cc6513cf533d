// A valid item rules record for the 3D item tests: the workshop template's rule words, every
// roulette step 2 ticks, and one-entry odds tables whose single code names the table, so a draw
// shows which table it came from.
#pragma once

#include <cstdint>

#include "course3d_format/item_rules.h"

// Player table n gives 4096 + n; CPU table n gives cpu_table_code[n].
constexpr uint16_t cpu_table_code[8] = {4111, 4112, 4113, 4114, 4115, 4116, 4117, 4108};

inline orvane_mesh_item_rules test_item_rules() {
    orvane_mesh_item_rules r{};
    r.profile = 300;
    r.revision = 2;
    constexpr uint32_t words[ORVANE_MESH_ITEM_RULE_WORDS] = {
        64,
        16384,
        600,
        30,
        4,
        81920,
        6554,
        98304,
        32768,
        0,
        4,
        8,
        1572864,
        131072,
        262144,
        65536,
        7,
        49152,
        1572864,
        65536,
        16384,
        10,
        600,
        10,
        524288,
        262144,
        642253,
        40,
        60,
        16384,
        131072,
        90,
        4305715,
        78643,
        600,
        450,
        450,
        4305715,
        68813,
        180,
        32768,
        32768,
        180,
        120,
        20,
        40,
        786432,
        524288,
    };
    for (uint32_t i = 0; i < ORVANE_MESH_ITEM_RULE_WORDS; ++i) r.rules[i] = words[i];
    constexpr uint16_t faces[ORVANE_MESH_ITEM_FACES] = {4096, 4097, 4098, 4101, 4103, 4104, 4105, 4106, 4107, 4108};
    for (uint32_t i = 0; i < ORVANE_MESH_ITEM_FACES; ++i) r.roulette_faces[i] = faces[i];
    for (auto& s : r.roulette_steps) s = 2;
    for (uint32_t n = 0; n < ORVANE_MESH_ITEM_ODDS_TABLES; ++n) {
        r.player_odds[n][0] = {static_cast<uint16_t>(4096 + n), 1};
        r.cpu_odds[n][0] = {cpu_table_code[n], 1};
    }
    return r;
}
