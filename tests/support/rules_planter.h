// The rules tables' sources planted on a synthetic cartridge: the player odds rows, roulette
// items, durations and values, the lightning script, the Grand Prix points and words, the item
// rules as single Thumb instructions at their fixed offsets, the official's start values, item
// art waits and finish script (with eight cell lists for the finish art banks).
//
// Planted values and what they give:
// - odds row of id k (1 to 11): {0x1000 + k - 1, 10 k}, {0x1007, 5}, {0, 255};
// - roulette item entry k: 0x1000 + k (u32); duration i: 2 + i; terminator 0; value i: 0x100 + i;
// - lightning script: frames 0, 0, 1, -1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3;
// - points 10, 8, 6, 4, 3, 2, 1, 0; word w = 100 w - 1000, except words 12 to 14 = 10 w;
// - MUS1 30, 40, 600, 32, 0x400000; SAT1 400, 150, 120; FAN1 120, 60, 40, 512, 256, 0x20000,
//   0x1000; GSH1 0x200, 8, 10, 3, 20, 60, 0x30000, 0x2000; RSH1 0x100, 6, 10, 32, 20, 60, 3, 4, 5,
//   16, 8, 30, 600, 40, 0x30000, 0x2000; BAN1 0x80000, 32, 0x10000, 0x800, 10, 40, 60, 0x30000,
//   0x2000; ORB1 12, 0x500, 8;
// - Cirrel start value i = 4 i - 64; item art waits 1, 2, 4, 8, 16, 32, 64, 8192;
// - finish script (rules_finish_script): banks 21 to 28 on the cell lists at
//   RULES_FINISH_CELLS + 0x40 j, holds 10, 10, 5, 5, 5, 5, 5, 5, phases at 0, 20 and 35, total 50.
#pragma once

#include <cstdint>
#include <vector>

#include "support/synthetic_cartridge.h"

constexpr uint64_t RULES_FINISH_SCRIPT = 0xEF578;
constexpr uint64_t RULES_FINISH_CELLS = 0xF8000;
constexpr uint32_t RULES_PHASE_0 = 0x0805045D;
constexpr uint32_t RULES_PHASE_1 = 0x08050DF9;
constexpr uint32_t RULES_PHASE_2 = 0x08050755;

// Thumb instructions: the 8-bit-immediate forms and LSLS rd, rd, #n.
constexpr uint16_t thumb_movs(uint32_t reg, uint32_t value) { return static_cast<uint16_t>(0x2000 | reg << 8 | value); }
constexpr uint16_t thumb_cmp(uint32_t reg, uint32_t value) { return static_cast<uint16_t>(0x2800 | reg << 8 | value); }
constexpr uint16_t thumb_adds(uint32_t reg, uint32_t value) { return static_cast<uint16_t>(0x3000 | reg << 8 | value); }
constexpr uint16_t thumb_subs(uint32_t reg, uint32_t value) { return static_cast<uint16_t>(0x3800 | reg << 8 | value); }
constexpr uint16_t thumb_lsls(uint32_t reg, uint32_t shift) {
    return static_cast<uint16_t>(shift << 6 | reg << 3 | reg);
}

struct script_command {
    uint32_t op;
    uint32_t argument;
};

// The default finish script (ends with 0x42).
std::vector<script_command> rules_finish_script();
// Writes a script at RULES_FINISH_SCRIPT over whatever is there (up to 128 commands; the rest of
// the 1,024 bytes become zero).
void rules_write_finish_script(std::vector<uint8_t>& bytes, const std::vector<script_command>& script);

// Everything above except the finish cell lists' contents (those are the countdown planter's).
[[nodiscard]] bool cart_plant_rules(synthetic_cartridge& cart);
