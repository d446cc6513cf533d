#include "support/synthetic_drivers.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "support/le_bytes.h"
#include "support/synthetic_course_track.h"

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

// The blocks a race drives by: pattern bytes, or with `drivable` the loop course's drivable tables.
struct motion_blocks {
    bytes response_block, brake_a, brake_b, coast, forward_factors, per_character, profiles;
    std::vector<int32_t> motion_source;  // the 128 values behind both class tables
    std::vector<int32_t> base_speeds;    // one per cartridge character index
    std::vector<int32_t> deceleration, coefficients, normal_response;
    std::vector<int32_t> rival_rows;  // 8 rows of 8 classes
};

template <typename T>
bytes halves(const std::vector<T>& values) {
    bytes b(2 * values.size());
    for (size_t i = 0; i < values.size(); ++i) le_put16(b, 2 * i, static_cast<uint32_t>(values[i]));
    return b;
}

motion_blocks plain_blocks() {
    motion_blocks m;
    m.response_block = pattern(0xDE3FC, 32768);
    m.brake_a = pattern(0xEBEA8, 16);
    m.brake_b = pattern(0xEBEB8, 16);
    m.coast = pattern(0xEBEC8, 128);
    m.forward_factors = pattern(0xEC1D8, 16);
    m.per_character = pattern(0xEC0D8, 8 * 32);
    // The three motion profiles overlap one another, and the third holds the words at 0xEC6DC
    // and the ten-value table at 0xEC71C: one block from 0xEC300 to 0xEC730.
    m.profiles = pattern(0xEC300, 0xEC730 - 0xEC300);
    for (int32_t i = 0; i < 128; ++i) m.motion_source.push_back(i - 4);
    for (int32_t c = 0; c < 8; ++c) m.base_speeds.push_back(0x300 + 16 * c);
    for (int32_t i = 0; i < 8; ++i) m.deceleration.push_back(-16 * i);
    for (int32_t i = 0; i < 64; ++i) {
        const int32_t r = i / 8, col = i % 8;
        m.coefficients.push_back(col == 0 ? -(r + 1) : r + col);
    }
    for (int32_t k = 0; k < 8; ++k) m.normal_response.push_back(-1000 * k);
    for (int32_t i = 0; i < 64; ++i) m.rival_rows.push_back((i / 8 + i % 8) % 8);
    return m;
}

motion_blocks drivable_blocks() {
    motion_blocks m = plain_blocks();
    const auto track = synthetic_course_make();
    const auto driving = synthetic_course_driving_make(*track);
    const synthetic_course_driving& k = *driving;
    m.response_block = halves(k.route_directions);
    m.brake_a = halves(k.brake_a);
    m.brake_b = halves(k.brake_b);
    m.coast = halves(k.coast);
    m.forward_factors = halves(k.forward_factors);
    m.per_character.clear();
    for (int c = 0; c < 8; ++c) {
        const bytes row = halves(k.steering_response);
        m.per_character.insert(m.per_character.end(), row.begin(), row.end());
    }
    // Each profile is the loop's finished speed rows, whose CPU target bytes aim at integer
    // speed 32 + 16 x 10 = 192, below the players' top speeds; the next profile starts 328 bytes
    // on, over the previous one's tail.
    bytes profile = k.finished_speed_rows;
    std::fill(profile.begin() + 128, profile.begin() + 288, SYNTHETIC_DRIVABLE_CPU_TARGET_BYTE);
    for (size_t p = 0; p < 3; ++p) std::copy(profile.begin(), profile.end(), m.profiles.begin() + 328 * p);
    const bytes steering = halves(k.steering);
    std::copy(steering.begin(), steering.end(), m.profiles.begin() + (0xEC71C - 0xEC300));
    // Both class tables of every class from one value: forward acceleration 24 x 21 = 504
    // (1.97 a tick), the table the driver reads; the other holds 16 x 21.
    m.motion_source.assign(128, SYNTHETIC_DRIVABLE_MOTION_SOURCE);
    for (int32_t c = 0; c < 8; ++c) m.base_speeds[static_cast<size_t>(c)] = SYNTHETIC_DRIVABLE_BASE_SPEED + 8 * c;
    m.deceleration.assign(k.finished_deceleration.begin(), k.finished_deceleration.end());
    m.coefficients.assign(64, 0);
    m.normal_response.assign(std::begin(SYNTHETIC_COURSE_COLLISION.normal_response),
                             std::end(SYNTHETIC_COURSE_COLLISION.normal_response));
    // The row of a player class lists its seven rivals, then the class itself, which the player
    // races as.
    for (int32_t i = 0; i < 64; ++i) m.rival_rows[static_cast<size_t>(i)] = (i / 8 + 1 + i % 8) % 8;
    return m;
}

bool plant_motion(synthetic_cartridge& cart, bool drivable) {
    const motion_blocks m = drivable ? drivable_blocks() : plain_blocks();
    if (!cart_plant_bytes(cart, 0xDE3FC, m.response_block) || !cart_plant_sine_table(cart) ||
        !cart_plant_bytes(cart, 0xEBEA8, m.brake_a) || !cart_plant_bytes(cart, 0xEBEB8, m.brake_b) ||
        !cart_plant_bytes(cart, 0xEBEC8, m.coast) || !cart_plant_bytes(cart, 0xEC0D8, m.per_character) ||
        !cart_plant_bytes(cart, 0xEC1D8, m.forward_factors) || !plant_pattern(cart, 0xECCA8, 60))
        return false;

    bytes profiles = m.profiles;
    for (size_t k = 0; k < 8; ++k) le_put32(profiles, 0xEC6DC - 0xEC300 + 4 * k, 0x5A5A0100 + static_cast<uint32_t>(k));
    if (!cart_plant_bytes(cart, 0xEC300, profiles)) return false;

    return plant_halves(cart, 0xEBF78, 128, [&](size_t i) { return m.motion_source[i]; }) &&
           plant_words(cart, 0xEBF58, 8, [&](size_t c) { return m.base_speeds[c]; }) &&
           plant_halves(cart, 0xEC7C0, 3, [](size_t e) { return 64 * (static_cast<int32_t>(e) - 1); }) &&
           plant_halves(cart, 0xEC078, 48, [](size_t i) { return 10 + 8 * (i / 6) + i % 6; }) &&
           plant_halves(cart, 0xEBF48, 8, [](size_t i) { return -static_cast<int32_t>(i); }) &&
           plant_halves(cart, 0xEC7B0, 8, [&](size_t i) { return m.deceleration[i]; }) &&
           plant_halves(cart, 0xEBE28, 64, [&](size_t i) { return m.coefficients[i]; }) &&
           plant_words(cart, 0xEC1E8, 16, [](size_t i) { return i % 8; }) &&
           plant_words(cart, 0xEC228, 8, [](size_t) { return 0; }) &&
           plant_words(cart, 0xEDC34, 64, [&](size_t i) { return m.rival_rows[i]; }) &&
           plant_words(cart, 0xEC248, 8, [&](size_t k) { return m.normal_response[k]; }) &&
           cart_plant_bytes(cart, 0xF2C14,
                            bytes{0x10, 1, 0x11, 2, 0x12, 3, 0x13, 4, 0x14, 5, 0x15, 6, 0x16, 0, 0x17, 1});
}

}  // namespace

uint8_t synthetic_driver_byte(uint64_t offset) {
    const uint64_t x = offset * 0x9E3779B97F4A7C15ull;
    return static_cast<uint8_t>(x >> 56);
}

bool cart_plant_drivers(synthetic_cartridge& cart) { return plant_graphics(cart) && plant_motion(cart, false); }

bool cart_plant_drivable_drivers(synthetic_cartridge& cart) { return plant_graphics(cart) && plant_motion(cart, true); }
