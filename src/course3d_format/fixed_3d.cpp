#include "course3d_format/fixed_3d.h"

#include <bit>

namespace {

// ceil(256 * sqrt(i + 1)) for i = 0 .. 1023: with i the value's top ten bits below an even shift
// (256 .. 1023 once the value is 256 or more), an estimate of its square root that is never too
// small and, for large values, within 2^-8 of it.
struct root_table {
    uint16_t ceiling[1024];
    constexpr root_table() : ceiling{} {
        uint32_t c = 0;
        for (uint32_t i = 0; i < 1024; ++i) {
            while (c * c < 65536 * (i + 1)) ++c;
            ceiling[i] = static_cast<uint16_t>(c);
        }
    }
};
constexpr root_table root_ceilings{};

// floor(sqrt(v)) for v below 256.
struct small_root_table {
    uint8_t root[256];
    constexpr small_root_table() : root{} {
        uint32_t r = 0;
        for (uint32_t v = 0; v < 256; ++v) {
            while ((r + 1) * (r + 1) <= v) ++r;
            root[v] = static_cast<uint8_t>(r);
        }
    }
};
constexpr small_root_table small_roots{};

}  // namespace

// floor(sqrt(value)) by Newton's iteration from above: each iterate stays at or above the root
// (floor((x + floor(v / x)) / 2) >= floor(sqrt(v)) for every x > 0) and its excess squares at
// each step. From the table's start, within 2^-8 of the root once the value is 2^24 or more,
// two steps leave it within one of the root, which one multiplication settles; smaller values
// run the steps until they stop falling, which is the root. This replaces the 32 data-dependent
// steps of the digit-by-digit method with two or three divisions.
uint64_t orvane_fixed_3d_sqrt(uint64_t value) {
    if (value < 256) return small_roots.root[value];
    const unsigned shift = static_cast<unsigned>(std::bit_width(value) - 9) & ~1u;  // 0 <= shift <= 54
    const unsigned top = static_cast<unsigned>(value >> shift);                     // 256 .. 1023
    // value < (top + 1) << shift, so sqrt(value) < ceilings[top] / 256 * 2^(shift / 2).
    uint64_t x = ((uint64_t{root_ceilings.ceiling[top]} << (shift / 2)) >> 8) + 1;
    if (value < (uint64_t{1} << 24)) {
        for (;;) {
            const uint64_t y = (x + value / x) >> 1;
            if (y >= x) return x;
            x = y;
        }
    }
    x = (x + value / x) >> 1;
    x = (x + value / x) >> 1;
    if (x > 0xFFFFFFFFu) x = 0xFFFFFFFFu;  // the root of any 64-bit value fits 32 bits
    while (x * x > value) --x;
    return x;
}

namespace {

uint64_t magnitude(int64_t c) { return c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c); }

}  // namespace

int orvane_fixed_3d_normalize(const orvane_fixed_3d_wide_vec* v, orvane_fixed_3d_vec* out) {
    uint64_t m = magnitude(v->x);
    if (magnitude(v->y) > m) m = magnitude(v->y);
    if (magnitude(v->z) > m) m = magnitude(v->z);
    if (m == 0) return 0;
    // The shifts that bring the largest magnitude into [2^28, 2^29): k the fewest right shifts
    // leaving it below 2^29, n the fewest left shifts taking it to 2^28 or more.
    const unsigned width = static_cast<unsigned>(std::bit_width(m));
    const unsigned k = width > 29 ? width - 29 : 0;
    const unsigned n = width < 29 ? 29 - width : 0;
    // Division first (truncating toward zero), so at most one of k and n acts.
    const auto scale = [&](int64_t c) {
        int64_t q = k == 0 ? c : c / (int64_t{1} << k);
        return q * (int64_t{1} << n);
    };
    const int64_t x = scale(v->x), y = scale(v->y), z = scale(v->z);
    const uint64_t s = static_cast<uint64_t>(x * x) + static_cast<uint64_t>(y * y) + static_cast<uint64_t>(z * z);
    const uint64_t r = orvane_fixed_3d_sqrt(s);
    if (r == 0) return 0;
    // One division for the three: each quotient is estimated from r's reciprocal and then made
    // exact by its remainder, so each is what c * 2^30 / r (truncating toward zero) gives.
    const uint64_t reciprocal = ~uint64_t{0} / r;
    const auto unit = [&](int64_t c) {
        const uint64_t a = magnitude(c) << 30;
        uint64_t q = static_cast<uint64_t>((static_cast<unsigned __int128>(a) * reciprocal) >> 64);
        uint64_t rest = a - q * r;
        while (rest >= r) {
            rest -= r;
            ++q;
        }
        return static_cast<int32_t>(c < 0 ? -static_cast<int64_t>(q) : static_cast<int64_t>(q));
    };
    out->x = unit(x);
    out->y = unit(y);
    out->z = unit(z);
    return 1;
}

void orvane_fixed_3d_sincos(uint16_t angle, int32_t* sine, int32_t* cosine) {
    static constexpr int32_t atan_steps[16] = {8192, 4836, 2555, 1297, 651, 326, 163, 81,
                                               41, 20, 10, 5, 3, 1, 1, 0};
    switch (angle) {
        case 0:
            *sine = 0;
            *cosine = 0x40000000;
            return;
        case 0x4000:
            *sine = 0x40000000;
            *cosine = 0;
            return;
        case 0x8000:
            *sine = 0;
            *cosine = -0x40000000;
            return;
        case 0xC000:
            *sine = -0x40000000;
            *cosine = 0;
            return;
        default: break;
    }
    int32_t a = (angle & 0x8000) ? static_cast<int32_t>(angle) - 0x10000 : angle;
    int64_t s = 1;
    if (a > 0x4000) {
        a -= 0x8000;
        s = -1;
    } else if (a < -0x4000) {
        a += 0x8000;
        s = -1;
    }
    int64_t x = 652032874, y = 0, z = a;
    for (int i = 0; i < 16; ++i) {
        const int64_t dx = y / (int64_t{1} << i);
        const int64_t dy = x / (int64_t{1} << i);
        if (z < 0) {
            x += dx;
            y -= dy;
            z += atan_steps[i];
        } else {
            x -= dx;
            y += dy;
            z -= atan_steps[i];
        }
    }
    *sine = orvane_fixed_3d_clamp(s * y);
    *cosine = orvane_fixed_3d_clamp(s * x);
}
