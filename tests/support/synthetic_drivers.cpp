#include "support/synthetic_drivers.h"

#include <vector>

#include "support/le_bytes.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes pattern(uint64_t offset, size_t length) {
    bytes b(length);
    for (size_t i = 0; i < length; ++i) b[i] = synthetic_driver_byte(offset + i);
    return b;
}

bool plant_pattern(synthetic_cartridge& cart, uint64_t offset, size_t length) {
    return cart_plant_bytes(cart, offset, pattern(offset, length));
}

// Little-endian 16-bit values (count of them) given by value(i).
template <typename F>
bool plant_halves(synthetic_cartridge& cart, uint64_t offset, size_t count, F value) {
    bytes b(2 * count);
    for (size_t i = 0; i < count; ++i) le_put16(b, 2 * i, static_cast<uint32_t>(value(i)));
    return cart_plant_bytes(cart, offset, b);
}

template <typename F>
bool plant_words(synthetic_cartridge& cart, uint64_t offset, size_t count, F value) {
    bytes b(4 * count);
    for (size_t i = 0; i < count; ++i) le_put32(b, 4 * i, static_cast<uint32_t>(value(i)));
    return cart_plant_bytes(cart, offset, b);
}

bool plant_graphics(synthetic_cartridge& cart) {
    for (uint64_t c = 0; c < 8; ++c) {
        if (!plant_pattern(cart, 0x345800 + c * 0x16000, 0x11000) ||
            !plant_pattern(cart, 0x356800 + c * 0x16000, 12800) ||
            !plant_pattern(cart, 0x35A000 + c * 0x16000, 3200))
            return false;
    }
    // Nine palettes back to back: the eight characters' and the bomb's.
    if (!plant_halves(cart, 0x344600, 9 * 256, [](size_t i) { return ((i / 256) << 8 | (i % 256)) & 0x7FFF; }))
        return false;
    return plant_pattern(cart, 0x3F5800, 0xA800) &&
           cart_plant_bytes(cart, 0xECD5C, [] {
               bytes b(64);
               for (size_t i = 0; i < 64; ++i) b[i] = static_cast<uint8_t>(i % 25);
               return b;
           }()) &&
           cart_plant_bytes(cart, 0xECD9C, [] {
               bytes b(64);
               for (size_t i = 0; i < 64; ++i) b[i] = static_cast<uint8_t>(2 * (i % 8));
               return b;
           }());
}

bool plant_motion(synthetic_cartridge& cart) {
    if (!plant_pattern(cart, 0xDE3FC, 32768) || !cart_plant_sine_table(cart) ||
        !plant_pattern(cart, 0xEBEA8, 16) || !plant_pattern(cart, 0xEBEB8, 16) || !plant_pattern(cart, 0xEBEC8, 128) ||
        !plant_pattern(cart, 0xEC0D8, 8 * 32) || !plant_pattern(cart, 0xEC1D8, 16) ||
        !plant_pattern(cart, 0xECCA8, 60))
        return false;

    // The three motion profiles overlap one another, and the third holds the words at 0xEC6DC
    // and the ten-value table at 0xEC71C: one block from 0xEC300 to 0xEC730.
    bytes profiles = pattern(0xEC300, 0xEC730 - 0xEC300);
    for (size_t k = 0; k < 8; ++k) le_put32(profiles, 0xEC6DC - 0xEC300 + 4 * k, 0x5A5A0100 + static_cast<uint32_t>(k));
    if (!cart_plant_bytes(cart, 0xEC300, profiles)) return false;

    return plant_halves(cart, 0xEBF78, 128, [](size_t i) { return static_cast<int32_t>(i) - 4; }) &&
           plant_words(cart, 0xEBF58, 8, [](size_t c) { return 0x300 + 16 * c; }) &&
           plant_halves(cart, 0xEC7C0, 3, [](size_t e) { return 64 * (static_cast<int32_t>(e) - 1); }) &&
           plant_halves(cart, 0xEC078, 48, [](size_t i) { return 10 + 8 * (i / 6) + i % 6; }) &&
           plant_halves(cart, 0xEBF48, 8, [](size_t i) { return -static_cast<int32_t>(i); }) &&
           plant_halves(cart, 0xEC7B0, 8, [](size_t i) { return -16 * static_cast<int32_t>(i); }) &&
           plant_halves(cart, 0xEBE28, 64,
                        [](size_t i) {
                            const int32_t r = static_cast<int32_t>(i / 8), col = static_cast<int32_t>(i % 8);
                            return col == 0 ? -(r + 1) : r + col;
                        }) &&
           plant_words(cart, 0xEC1E8, 16, [](size_t i) { return i % 8; }) &&
           plant_words(cart, 0xEC228, 8, [](size_t) { return 0; }) &&
           plant_words(cart, 0xEDC34, 64, [](size_t i) { return (i / 8 + i % 8) % 8; }) &&
           plant_words(cart, 0xEC248, 8, [](size_t k) { return -1000 * static_cast<int32_t>(k); }) &&
           cart_plant_bytes(cart, 0xF2C14,
                            bytes{0x10, 1, 0x11, 2, 0x12, 3, 0x13, 4, 0x14, 5, 0x15, 6, 0x16, 0, 0x17, 1});
}

}  // namespace

uint8_t synthetic_driver_byte(uint64_t offset) {
    const uint64_t x = offset * 0x9E3779B97F4A7C15ull;
    return static_cast<uint8_t>(x >> 56);
}

bool cart_plant_drivers(synthetic_cartridge& cart) { return plant_graphics(cart) && plant_motion(cart); }
