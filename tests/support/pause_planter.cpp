/*
 * Plants the source data of both screens at fixed cartridge offsets. Shared blocks filled from the
 * overlay pattern go first, then the window descriptors with their item lists, the label and
 * cursor entries, and last the failure patterns and background. The first plant that fails ends
 * the run with false, and nothing planted before it is undone.
 */
#include "support/pause_planter.h"

#include <utility>
#include <vector>

#include "support/le_bytes.h"
#include "support/overlay_planter.h"

namespace {

using bytes = std::vector<uint8_t>;

// Each byte is computed from its absolute offset, at + i, and not from its place in the block, so
// ranges that overlap agree on the bytes they share.
bool copied(synthetic_cartridge& cart, uint64_t at, uint64_t length) {
    bytes b(length);
    for (uint64_t i = 0; i < length; ++i) b[i] = overlay_byte(at + i);
    return cart_plant_shared_bytes(cart, at, b);
}

}  // namespace

bool cart_plant_pause(synthetic_cartridge& cart) {
    for (const auto& [at, length] : {std::pair<uint64_t, uint64_t>{0xAAE3C, 2048}, {0xAB63C, 448}, {0xAD6FC, 448}, {0xADA7C, 1024}, {0xAACF0, 64}, {0x63C34, 128}, {0x62794, 32}})
        if (!copied(cart, at, length)) return false;
    struct descriptor {
        uint64_t at;
        bytes values;
        uint64_t pointer_at;
        uint64_t target;
    };
    // The fifth value equals the length of the list its pointer leads to: 5 for 0xDDF10, 3 for
    // 0xDDEF1 and 2 for 0xDDF00. Each pointer sits 8 bytes after the start of its descriptor.
    for (const descriptor& d : {descriptor{PAUSE_PLANTER_DESCRIPTOR_12, {10, 4, 10, 12, 5}, 0xDDF20, 0xDDF10},
                                {0xDDEF4, {10, 4, 10, 8, 3}, 0xDDEFC, 0xDDEF1},
                                {0xDDF04, {10, 5, 10, 6, 2}, 0xDDF0C, 0xDDF00}})
        if (!cart_plant_bytes(cart, d.at, d.values) || !cart_plant_pointer(cart, d.pointer_at, d.target)) return false;
    if (!cart_plant_bytes(cart, PAUSE_PLANTER_THREE_ITEMS, bytes{0, 5, 1}) ||
        !cart_plant_bytes(cart, 0xDDF00, bytes{0, 1}) || !cart_plant_bytes(cart, 0xDDF10, bytes{0, 1, 2, 3, 4}) ||
        !cart_plant_bytes(cart, 0xDDEE8, bytes{0, 1, 2, 3, 4, 5}))
        return false;
    bytes labels;
    for (uint32_t c = 0; c < 6; ++c)
        for (uint32_t i = 0; i < 14; ++i) le_append16(labels, 0xF000 | (1 + c + i));
    if (!cart_plant_bytes(cart, 0xDDF58, labels) || !cart_plant_u16(cart, 0xDE054, 0xF005) ||
        !cart_plant_u16(cart, 0xDE056, 0xF805))
        return false;
    // A pattern takes 4 + 2 x 72 = 148 bytes, which fits in the 224 between the two offsets. Entry
    // (5, 4) is number 64, so it wraps to 0 and is stored as 0xF100.
    for (uint64_t at : PAUSE_PLANTER_PATTERNS) {
        bytes pattern;
        le_append16(pattern, 12);
        le_append16(pattern, 6);
        for (uint32_t r = 0; r < 6; ++r)
            for (uint32_t c = 0; c < 12; ++c)
                le_append16(pattern, r == 0 || (r == 5 && c == 11) ? 0 : 0xF000 | (256 + (12 * r + c) % 64));
        if (!cart_plant_bytes(cart, at, pattern)) return false;
    }
    bytes bank10;
    for (int i = 0; i < 16; ++i) le_append16(bank10, 0x001F);
    return cart_plant_shared_bytes(cart, 0xC2FA8, lz77_encode(bytes(32, 0))) &&
           cart_plant_bytes(cart, 0xC3934, bank10) && cart_plant_lz77(cart, 0xC3954, bytes(1024, 0));
}
