// Integer fixed-point helpers of every deterministic 3D computation: Q16.16 lengths and speeds,
// Q2.30 unit vectors, 16-bit angles. Bit-exact on every machine; no floating point, no state.
#pragma once

#include <cstdint>

#include "base/game_tick.h"

struct orvane_fixed_3d_vec {
    int32_t x;
    int32_t y;
    int32_t z;
};

// A vector of 64-bit components, the input of the normalisation.
struct orvane_fixed_3d_wide_vec {
    int64_t x;
    int64_t y;
    int64_t z;
};

uint64_t orvane_fixed_3d_sqrt(uint64_t value);

// The small helpers are inline: every tick calls them in its innermost loops.
inline int32_t orvane_fixed_3d_clamp(int64_t value) {
    if (value < -2147483647) return INT32_MIN;
    if (value >= 2147483647) return INT32_MAX;
    return static_cast<int32_t>(value);
}

inline int32_t orvane_fixed_3d_mul(int32_t a, int32_t b) {
    return orvane_fixed_3d_clamp(static_cast<int64_t>(a) * b / 65536);
}

inline int32_t orvane_fixed_3d_dt(int32_t per_second) {
    return static_cast<int32_t>(static_cast<int64_t>(per_second) * TOVA_TICK_NUMERATOR / TOVA_TICK_DENOMINATOR);
}

inline int64_t orvane_fixed_3d_dot(const orvane_fixed_3d_vec* a, const orvane_fixed_3d_vec* b) {
    // Summed in unsigned arithmetic: no saturation is wanted, and wrapping must not be UB.
    const uint64_t sum = static_cast<uint64_t>(static_cast<int64_t>(a->x) * b->x) +
                         static_cast<uint64_t>(static_cast<int64_t>(a->y) * b->y) +
                         static_cast<uint64_t>(static_cast<int64_t>(a->z) * b->z);
    return static_cast<int64_t>(sum);
}

// 1 with a Q2.30 unit vector in out; 0 for the zero vector (out untouched).
int orvane_fixed_3d_normalize(const orvane_fixed_3d_wide_vec* v, orvane_fixed_3d_vec* out);
void orvane_fixed_3d_sincos(uint16_t angle, int32_t* sine, int32_t* cosine);
