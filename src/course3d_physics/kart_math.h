// Small vector helpers shared by the kart tick, the kart contacts and item bodies: Q16.16 and
// Q2.30 arithmetic in 64 bits with truncating divisions and saturation to 32 bits.
#pragma once

#include "course3d_format/fixed_3d.h"

#include <cstdint>

namespace kart_math {

using vec = orvane_fixed_3d_vec;

constexpr int32_t one = 0x10000;
constexpr int32_t unit_one = 0x40000000;
constexpr int64_t q30 = int64_t{1} << 30;
constexpr int32_t domain = 0x10000000;

inline int32_t mul(int32_t a, int32_t b) { return orvane_fixed_3d_mul(a, b); }
inline int32_t dt(int32_t v) { return orvane_fixed_3d_dt(v); }
inline int32_t clamp32(int64_t v) { return orvane_fixed_3d_clamp(v); }
inline int64_t dot(const vec& a, const vec& b) { return orvane_fixed_3d_dot(&a, &b); }
inline int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t abs64(int64_t a) { return a < 0 ? -a : a; }
inline bool zero(const vec& v) { return v.x == 0 && v.y == 0 && v.z == 0; }

inline bool normalize(int64_t x, int64_t y, int64_t z, vec& out) {
    const orvane_fixed_3d_wide_vec w{x, y, z};
    return orvane_fixed_3d_normalize(&w, &out) == 1;
}

// v x s / 2^30 per component (s a Q2.30 or plain factor), truncating.
inline vec scaled(const vec& v, int64_t s) {
    return {clamp32(v.x * s / q30), clamp32(v.y * s / q30), clamp32(v.z * s / q30)};
}

inline vec add(const vec& a, const vec& b) {
    return {clamp32(int64_t{a.x} + b.x), clamp32(int64_t{a.y} + b.y), clamp32(int64_t{a.z} + b.z)};
}
inline vec sub(const vec& a, const vec& b) {
    return {clamp32(int64_t{a.x} - b.x), clamp32(int64_t{a.y} - b.y), clamp32(int64_t{a.z} - b.z)};
}

// a x b with each component a 64-bit difference of products divided by 2^30.
inline void cross(const vec& a, const vec& b, int64_t out[3]) {
    out[0] = (int64_t{a.y} * b.z - int64_t{a.z} * b.y) / q30;
    out[1] = (int64_t{a.z} * b.x - int64_t{a.x} * b.z) / q30;
    out[2] = (int64_t{a.x} * b.y - int64_t{a.y} * b.x) / q30;
}

// normalize(up x forward), or the x axis when degenerate.
inline vec side_axis(const vec& up, const vec& forward) {
    int64_t c[3];
    cross(up, forward, c);
    vec out{};
    if (!normalize(c[0], c[1], c[2], out)) out = {unit_one, 0, 0};
    return out;
}

inline uint64_t length(const vec& v) {
    const int64_t s = int64_t{v.x} * v.x + int64_t{v.y} * v.y;
    return orvane_fixed_3d_sqrt(static_cast<uint64_t>(s) + static_cast<uint64_t>(int64_t{v.z} * v.z));
}

// Q16.16 speed measured in units of 205892 (about 3.14 m/s), capped at 64.
inline int64_t speed_units(uint64_t speed) { return speed < 13177092 ? static_cast<int64_t>(speed * 65536 / 205892) : 0x400000; }

// Merges p into push: the larger positive and the larger negative part together.
inline int32_t merge(int32_t push, int32_t p) {
    return static_cast<int32_t>(max64(max64(push, p), 0) + min64(min64(push, p), 0));
}
inline void merge(vec& push, const vec& p) {
    push = {merge(push.x, p.x), merge(push.y, p.y), merge(push.z, p.z)};
}

inline vec negated(const vec& v) { return {-v.x, -v.y, -v.z}; }

}  // namespace kart_math
