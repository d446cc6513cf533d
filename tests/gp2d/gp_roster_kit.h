// Shared set-up of the Grand Prix roster tests: a line-up table, a setup block over it and a
// roster initialised from them.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "gp2d/gp_roster.h"

// Row s holds the characters (s + 7 - i) & 7 at bytes i, so racer k of row s (byte 7 - k) is
// character (s + k) & 7. Status words: weight class = character, full size, character 7 heavy.
inline std::array<uint8_t, ORVANE_GP_LINEUP_TABLE_SIZE> gp_kit_lineup() {
    std::array<uint8_t, ORVANE_GP_LINEUP_TABLE_SIZE> t{};
    for (int s = 0; s < 8; ++s)
        for (int i = 0; i < 8; ++i) t[8 * s + i] = static_cast<uint8_t>((s + 7 - i) & 7);
    for (int c = 0; c < 8; ++c) {
        const uint16_t w = static_cast<uint16_t>(c | 0x10 | (c == 7 ? 0x8000 : 0));
        t[64 + 2 * c] = static_cast<uint8_t>(w);
        t[65 + 2 * c] = static_cast<uint8_t>(w >> 8);
    }
    t[112] = 8;  // leader AI-level thresholds
    t[113] = 5;
    t[114] = 2;
    t[148] = t[150] = t[151] = 20;  // leader lead thresholds
    t[160] = t[162] = t[163] = 16;  // last-place gap thresholds
    return t;
}

inline orvane_gp_setup_block gp_kit_block(const uint8_t* lineup, uint32_t route_mode = 1) {
    orvane_gp_setup_block b{};
    b.setup.rival_class_rows = lineup;
    b.setup.record_key.words[0] = 1;
    b.setup.record_key.words[4] = 2;
    b.setup.start_x_q16 = 500 << 16;
    b.setup.start_y_q16 = 300 << 16;
    b.setup.start_heading = 0x1234;
    b.setup.start_checkpoint = 0x0105;
    b.setup.route_mode = route_mode;
    b.setup.progress_mode = route_mode;
    b.setup.lap_count = route_mode == 3 ? 0 : 3;
    b.setup.point_count = 40;
    return b;
}
