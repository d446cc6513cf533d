/*
 * Fills the countdown overlays' cartridge ranges with offset-derived bytes, then adds the cell
 * lists and the speedometer map that refer to them. The raw blocks and the map are planted as
 * shared, the cell lists as this planter's own. Any refusal ends the planting with false.
 */
#include "support/countdown_planter.h"

#include <vector>

#include "support/le_bytes.h"
#include "support/overlay_planter.h"
#include "support/rules_planter.h"

namespace {

using bytes = std::vector<uint8_t>;

struct block {
    uint64_t offset;
    uint64_t length;
};

constexpr block kBlocks[] = {
    {0x66ECC, 32},     // start palette
    {0x68F8C, 0x800},  // start frames
    {0x6A48C, 0xC00},  // wrong way
    {0x6B08C, 0x500},  // rescue
    {0x6B58C, 0xE00},  // finish art
    {0x6500C, 576},    // replay label
    {0x627B4, 64},     // speedometer and replay label palettes
    {0x66C0C, 576},    // speedometer
    {0x6640C, 2048},   // replay sprite
};

// Packs one cell into 8 bytes. Finish list 0, at (-8, -8) with size 1, tile 320 and bank 7, gives
// the halfwords 1, 0x00F8, 0x41F8, 0x7140.
bytes cell_list(int32_t x, int32_t y, uint32_t size, uint32_t tile, uint32_t bank) {
    bytes b;
    le_append16(b, 1);
    le_append16(b, static_cast<uint32_t>(y) & 0xFF);
    le_append16(b, (static_cast<uint32_t>(x) & 0x1FF) | size << 14);
    le_append16(b, tile | bank << 12);
    return b;
}

}  // namespace

bool cart_plant_countdown(synthetic_cartridge& cart) {
    for (const block& b : kBlocks) {
        bytes data(b.length);
        for (uint64_t i = 0; i < b.length; ++i) data[i] = overlay_byte(b.offset + i);
        if (!cart_plant_shared_bytes(cart, b.offset, data)) return false;
    }
    for (uint32_t j = 0; j < 8; ++j) {
        if (!cart_plant_bytes(cart, RULES_FINISH_CELLS + 0x40 * j, cell_list(static_cast<int32_t>(j) - 8, -8, 1, 320, 7)))
            return false;
    }
    // The replay list's 8 bytes end exactly where the speedometer map begins, at 0xEE76C, so a
    // second cell would run into the map.
    return cart_plant_bytes(cart, COUNTDOWN_REPLAY_LIST, cell_list(2, 3, 0, 960, 7)) &&
           cart_plant_shared_bytes(cart, COUNTDOWN_SPEEDOMETER_MAP, countdown_speedometer_map());
}

std::vector<uint8_t> countdown_speedometer_map() {
    bytes map;
    // Entry 1 is 0xC541 with the flip bit, entry 2 is 0xC142, and entry 3 is 0.
    for (uint32_t k = 0; k < 30; ++k)
        le_append16(map, k % 3 == 0 ? 0 : 0xC000 | (320 + k % 18) | (k % 2 == 1 ? 0x400 : 0));
    return map;
}
