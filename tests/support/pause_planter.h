// The pause and Grand Prix failure screens' sources on a synthetic cartridge. Tile and palette
// blocks the overlays also read are planted as shared blocks of overlay_byte (composes with
// cart_plant_overlays); the failure background's tile block 0xC2FA8 is the menu planter's
// (32 zero bytes, shared).
//
// What they give:
// - the three pause window descriptors and item lists as the converter requires them; label
//   number a names code a; code c's 14 entries are 0xF000 | (1 + c + i);
// - cursor entries 0xF005 and 0xF805;
// - failure pattern p (0, 1): 12 x 6, row 0 all 0, entry (r, c) = 0xF000 | (256 + (12 r + c) % 64)
//   for the other rows, except entry (5, 11) = 0 (PAUSE_PLANTER_PATTERNS[p] + 4 + 2 x 71);
// - failure background: bank 10 of 0x001F, map of 1,024 bytes (LZ77, entries 0: padded by the
//   converter).
#pragma once

#include <cstdint>

#include "support/synthetic_cartridge.h"

constexpr uint64_t PAUSE_PLANTER_PATTERNS[2] = {0xDB268, 0xDB348};
constexpr uint64_t PAUSE_PLANTER_DESCRIPTOR_12 = 0xDDF18;
constexpr uint64_t PAUSE_PLANTER_THREE_ITEMS = 0xDDEF1;

[[nodiscard]] bool cart_plant_pause(synthetic_cartridge& cart);
