// The countdown overlays' sources on a synthetic cartridge: the start palette, start, rescue,
// wrong-way and finish art tiles, the replay label and speedometer tiles and palettes (bytes by
// overlay_byte, planted as shared blocks so that the overlay planter composes with this one),
// the eight finish cell lists at RULES_FINISH_CELLS + 0x40 j, the replay sprite's cell list and
// the speedometer map. The finish script itself is the rules planter's.
//
// Cell list j: one 16 x 16 cell at x = j - 8, y = -8 on tile 320, bank 7. Replay sprite: one
// 8 x 8 cell at (2, 3) on tile 960, bank 7. Speedometer entry k (0 to 29): 0 when k % 3 == 0,
// else 0xC000 | (320 + k % 18), with the horizontal flip bit when k is odd.
#pragma once

#include <cstdint>
#include <vector>

#include "support/synthetic_cartridge.h"

constexpr uint64_t COUNTDOWN_SPEEDOMETER_MAP = 0xEE76C;
constexpr uint64_t COUNTDOWN_REPLAY_LIST = 0xEE764;

[[nodiscard]] bool cart_plant_countdown(synthetic_cartridge& cart);
// The 60 bytes of the speedometer map (also the HUD block the shared race sources plant there).
std::vector<uint8_t> countdown_speedometer_map();
