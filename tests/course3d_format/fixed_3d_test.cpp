#include "course3d_format/fixed_3d.h"

#include <gtest/gtest.h>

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
