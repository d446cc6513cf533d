#include "course3d_format/fixed_3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>

TEST(Fixed3d, SquareRootClampMultiplyAndTick) {
    EXPECT_EQ(orvane_fixed_3d_sqrt(0), 0u);
    EXPECT_EQ(orvane_fixed_3d_sqrt(3), 1u);
    EXPECT_EQ(orvane_fixed_3d_sqrt(4), 2u);
    EXPECT_EQ(orvane_fixed_3d_sqrt(0xFFFFFFFFFFFFFFFFull), 0xFFFFFFFFu);
    EXPECT_EQ(orvane_fixed_3d_sqrt(0xFFFFFFFE00000001ull), 0xFFFFFFFFu);
    EXPECT_EQ(orvane_fixed_3d_sqrt(0xFFFFFFFE00000000ull), 0xFFFFFFFEu);

    EXPECT_EQ(orvane_fixed_3d_clamp(-2147483648LL), INT32_MIN);
    EXPECT_EQ(orvane_fixed_3d_clamp(-2147483647), -2147483647);
    EXPECT_EQ(orvane_fixed_3d_clamp(2147483647), INT32_MAX);
    EXPECT_EQ(orvane_fixed_3d_clamp(int64_t{1} << 40), INT32_MAX);

    EXPECT_EQ(orvane_fixed_3d_mul(-1, 1), 0);
    EXPECT_EQ(orvane_fixed_3d_mul(0x7FFFFFFF, 0x7FFFFFFF), 0x7FFFFFFF);
    EXPECT_EQ(orvane_fixed_3d_mul(INT32_MIN, 0x7FFFFFFF), INT32_MIN);
    EXPECT_EQ(orvane_fixed_3d_mul(0x18000, -0x20000), -0x30000);

    EXPECT_EQ(orvane_fixed_3d_dt(-1), 0);
    EXPECT_EQ(orvane_fixed_3d_dt(65536), 1097);
    EXPECT_EQ(orvane_fixed_3d_dt(-65536), -1097);

    const orvane_fixed_3d_vec a{INT32_MAX, INT32_MAX, 0}, b{INT32_MIN, 2, -3};
    EXPECT_EQ(orvane_fixed_3d_dot(&a, &a), int64_t{2} * INT32_MAX * INT32_MAX);
    EXPECT_EQ(orvane_fixed_3d_dot(&b, &b), int64_t{INT32_MIN} * INT32_MIN + 13);
}

TEST(Fixed3d, Normalise) {
    orvane_fixed_3d_vec out{7, 8, 9};
    const orvane_fixed_3d_wide_vec zero{0, 0, 0};
    EXPECT_EQ(orvane_fixed_3d_normalize(&zero, &out), 0);
    EXPECT_EQ(out.x, 7);
    EXPECT_EQ(out.z, 9);

    const struct {
        orvane_fixed_3d_wide_vec in;
        orvane_fixed_3d_vec want;
    } cases[] = {
        {{1, 0, 0}, {0x40000000, 0, 0}},
        {{0, -5, 0}, {0, -0x40000000, 0}},
        {{0, 0, INT64_MIN}, {0, 0, -0x40000000}},
        // Scaled down by 2^k first: the small components truncate toward zero to nothing.
        {{int64_t{1} << 40, 511, -511}, {0x40000000, 0, 0}},
        {{3, 4, 0}, {644245094, 858993459, 0}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(orvane_fixed_3d_normalize(&c.in, &out), 1);
        EXPECT_EQ(out.x, c.want.x);
        EXPECT_EQ(out.y, c.want.y);
        EXPECT_EQ(out.z, c.want.z);
    }
}

TEST(Fixed3d, SineAndCosine) {
    const struct {
        uint16_t angle;
        int32_t sine;
        int32_t cosine;
    } cases[] = {
        {0, 0, 0x40000000},
        {0x4000, 0x40000000, 0},
        {0x8000, 0, -0x40000000},
        {0xC000, -0x40000000, 0},
        {0x2000, 759354587, 759145647},
        {1, 112180, 1073741813},
    };
    for (const auto& c : cases) {
        int32_t s = 1, co = 1;
        orvane_fixed_3d_sincos(c.angle, &s, &co);
        EXPECT_EQ(s, c.sine) << c.angle;
        EXPECT_EQ(co, c.cosine) << c.angle;
    }
    // The half-turn reduction: 0x7FFF runs the CORDIC of 0xFFFF (both are -1 after it) with s = -1.
    int32_t s = 0, co = 0, s2 = 0, co2 = 0;
    orvane_fixed_3d_sincos(0x7FFF, &s, &co);
    orvane_fixed_3d_sincos(0xFFFF, &s2, &co2);
    EXPECT_EQ(s, -s2);
    EXPECT_EQ(co, -co2);
    EXPECT_GT(co2, 0x3FFF0000);
}

TEST(Fixed3d, SquareRootIsTheFloorAroundEveryPowerOfTwoAndSquare) {
    // The first digit comes from the value's top bit: odd and even top bits, and the values
    // just below and above each square, all round down.
    const auto check = [](uint64_t v) {
        const unsigned __int128 r = orvane_fixed_3d_sqrt(v);
        EXPECT_TRUE(r * r <= v && (r + 1) * (r + 1) > v) << v;
    };
    for (int k = 0; k < 64; ++k) {
        const uint64_t p = uint64_t{1} << k;
        for (const uint64_t v : {p - 1, p, p + 1}) check(v);
        const uint64_t n = uint64_t{1} << (k / 2);
        for (const uint64_t v : {n * n - 1, n * n, n * n + 1, (n + 1) * (n + 1) - 1}) check(v);
    }
    for (uint64_t v = 0; v < 70000; v += 7) check(v);
}

namespace {

// The digit-by-digit root and the three-division normalisation the engine used before: every
// replay and checksum recorded with them must come out the same.
uint64_t digit_by_digit_sqrt(uint64_t value) {
    if (value == 0) return 0;
    uint64_t bit = uint64_t{1} << ((63 - std::countl_zero(value)) & ~1);
    uint64_t r = 0;
    while (bit != 0) {
        if (value >= r + bit) {
            value -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return r;
}

uint64_t magnitude_of(int64_t c) { return c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c); }

int three_division_normalize(const orvane_fixed_3d_wide_vec* v, orvane_fixed_3d_vec* out) {
    uint64_t m = std::max({magnitude_of(v->x), magnitude_of(v->y), magnitude_of(v->z)});
    if (m == 0) return 0;
    unsigned k = 0;
    while ((m >> k) > 0x1FFFFFFFu) ++k;
    unsigned n = 0;
    while ((m << n) < 0x10000000u) ++n;
    const auto scale = [&](int64_t c) { return (k == 0 ? c : c / (int64_t{1} << k)) * (int64_t{1} << n); };
    const int64_t x = scale(v->x), y = scale(v->y), z = scale(v->z);
    const uint64_t s = static_cast<uint64_t>(x * x) + static_cast<uint64_t>(y * y) + static_cast<uint64_t>(z * z);
    const int64_t r = static_cast<int64_t>(digit_by_digit_sqrt(s));
    if (r == 0) return 0;
    out->x = static_cast<int32_t>(x * (int64_t{1} << 30) / r);
    out->y = static_cast<int32_t>(y * (int64_t{1} << 30) / r);
    out->z = static_cast<int32_t>(z * (int64_t{1} << 30) / r);
    return 1;
}

uint64_t next_random(uint64_t& x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

}  // namespace

// Every value below 2^22, both sides of squares across the 32-bit roots, and millions of random
// values of every width: the same root as the digit-by-digit method. (A run over all values
// below 2^28 and 10^8 random ones agreed as well; this keeps the test quick.)
TEST(Fixed3d, SquareRootEqualsTheDigitByDigitMethod) {
    uint64_t differ = 0;
    const auto same = [&differ](uint64_t v) {
        if (orvane_fixed_3d_sqrt(v) != digit_by_digit_sqrt(v) && ++differ < 5) ADD_FAILURE() << v;
    };
    for (uint64_t v = 0; v < (uint64_t{1} << 22); ++v) same(v);
    for (uint64_t k = 1; k <= 0xFFFFFFFFull; k += 1 + (k >> 8)) {
        const uint64_t sq = k * k;
        for (const uint64_t v : {sq - 1, sq, sq + 1, sq + 2 * k}) same(v);
    }
    uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 3000000; ++i) same(next_random(x) >> (i % 64));
    for (const uint64_t v : {~uint64_t{0}, ~uint64_t{0} - 1, uint64_t{1} << 63, (uint64_t{1} << 62) - 1}) same(v);
    EXPECT_EQ(differ, 0u);
}

// Random vectors of every component width and sign (zeros among them), and every combination
// of the edge components: the same unit vector, and the same refusal, as three divisions.
TEST(Fixed3d, NormaliseEqualsThreeDivisions) {
    uint64_t differ = 0;
    const auto same = [&differ](int64_t a, int64_t b, int64_t c) {
        const orvane_fixed_3d_wide_vec v{a, b, c};
        orvane_fixed_3d_vec ours{7, 7, 7}, before{7, 7, 7};
        const int r = orvane_fixed_3d_normalize(&v, &ours), q = three_division_normalize(&v, &before);
        if ((r != q || ours.x != before.x || ours.y != before.y || ours.z != before.z) && ++differ < 5)
            ADD_FAILURE() << a << " " << b << " " << c;
    };
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 1000000; ++i) {
        int64_t c[3];
        for (int64_t& w : c) {
            const uint64_t r = next_random(x);
            w = (r >> 6) % 7 == 0 ? 0 : static_cast<int64_t>(next_random(x)) >> (r & 63);
        }
        same(c[0], c[1], c[2]);
    }
    const int64_t edges[] = {INT64_MIN, INT64_MIN + 1, INT64_MAX, -1, 1, 0, 0x1FFFFFFF,
                             0x20000000, -0x20000000, 0x10000000, 0xFFFFFFF, 3, -3};
    for (const int64_t a : edges)
        for (const int64_t b : edges)
            for (const int64_t c : edges) same(a, b, c);
    EXPECT_EQ(differ, 0u);
}
