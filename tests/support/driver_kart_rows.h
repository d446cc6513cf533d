// Payloads of 3D driver rows ("DRV3", kind 110) and kart rows ("KRT3", kind 111) for tests.
// Header-only.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/le_bytes.h"

using stat_multipliers = std::array<uint32_t, 4>;
constexpr stat_multipliers neutral_multipliers = {0x10000, 0x10000, 0x10000, 0x10000};

// A driver row: donor class 1..8, flags (bit 0 listed), four Q16 stat multipliers, portrait 77.
inline std::vector<uint8_t> drv3(uint32_t donor = 1, uint32_t flags = 0, uint32_t multiplier = 0x10000,
                                 const char* name = "Racer", stat_multipliers multipliers = {}) {
    std::vector<uint8_t> p(64, 0);
    std::memcpy(p.data(), "DRV3", 4);
    le_put32(p, 4, donor);
    le_put32(p, 8, flags);
    for (int i = 0; i < 4; ++i) le_put32(p, 12 + 4 * i, multipliers[0] != 0 ? multipliers[i] : multiplier);
    le_put32(p, 28, 77);
    std::memcpy(p.data() + 32, name, std::strlen(name) < 32 ? std::strlen(name) : 32);
    return p;
}

struct kart_seat {
    uint32_t driver;
    int32_t x, y, z;
};

// A kart row of mesh 5: its own driver, flags (2 = the driver's default kart), seats and four Q16
// stat multipliers.
inline std::vector<uint8_t> krt3(uint32_t driver, uint32_t flags, std::vector<kart_seat> seats = {},
                                 const char* name = "Kart", stat_multipliers values = neutral_multipliers) {
    std::vector<uint8_t> p(80, 0);
    std::memcpy(p.data(), "KRT3", 4);
    le_put32(p, 4, driver);
    le_put32(p, 8, flags);
    le_put32(p, 12, 5);
    for (int i = 0; i < 4; ++i) le_put32(p, 28 + 4 * i, values[i]);
    le_put32(p, 44, uint32_t(seats.size()));
    std::memcpy(p.data() + 48, name, std::strlen(name));
    for (const kart_seat& s : seats) {
        le_append32(p, s.driver);
        le_append32(p, uint32_t(s.x));
        le_append32(p, uint32_t(s.y));
        le_append32(p, uint32_t(s.z));
    }
    return p;
}
