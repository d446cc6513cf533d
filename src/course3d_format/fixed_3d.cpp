#include "course3d_format/fixed_3d.h"

#include <bit>

namespace {

// ceil(256 * sqrt(i + 1)) for i = 0 .. 63: with i the value's top six bits below an even
// shift, an estimate of its square root that is never too small.
struct root_table {
    uint16_t ceiling[64];
    constexpr root_table() : ceiling{} {
        for (uint32_t i = 0; i < 64; ++i) {
            uint32_t c = 0;
            while (c * c < 65536 * (i + 1)) ++c;
            ceiling[i] = static_cast<uint16_t>(c);
        }
    }
};
constexpr root_table root_ceilings{};

constexpr uint8_t small_roots[16] = {0, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3};

}  // namespace

// floor(sqrt(value)) by Newton's iteration from above: from any start not below the root the
// iterates fall strictly until the first that does not, which is the root. The table's start is
// within 1/32 of it, so three or four divisions replace the 32 data-dependent steps of the
// digit-by-digit method.
uint64_t orvane_fixed_3d_sqrt(uint64_t value) {
    if (value < 16) return small_roots[value];
    const unsigned shift = static_cast<unsigned>(63 - std::countl_zero(value)) & ~1u;  // 4 <= shift <= 62
    const unsigned top = static_cast<unsigned>(value >> (shift - 4));                // 16 .. 63
    // value < (top + 1) << (shift - 4), so sqrt(value) < ceilings[top] / 256 * 2^((shift - 4) / 2).
    uint64_t x = ((uint64_t{root_ceilings.ceiling[top]} << ((shift - 4) / 2)) >> 8) + 1;
    for (;;) {
        const uint64_t y = (x + value / x) >> 1;
        if (y >= x) return x;
        x = y;
    }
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
                                               41,   20,   10,   5,    3,    1,   1,   0};
    switch (angle) {
        case 0: *sine = 0; *cosine = 0x40000000; return;
        case 0x4000: *sine = 0x40000000; *cosine = 0; return;
        case 0x8000: *sine = 0; *cosine = -0x40000000; return;
        case 0xC000: *sine = -0x40000000; *cosine = 0; return;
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
