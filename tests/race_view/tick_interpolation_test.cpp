#include "race_view/tick_interpolation.h"

#include <gtest/gtest.h>

namespace {

TEST(AngleInterpolate, BlendsTheShortWay) {
    const struct {
        uint16_t a;
        uint16_t b;
        uint32_t fraction;
        uint16_t result;
    } cases[] = {
        {0xFFF0, 0x0010, 0x8000, 0x0000},  // across zero, not through 0x8000
        {0x0010, 0xFFF0, 0x8000, 0x0000},
        {0x0000, 0x8000, 0x8000, 0x4000},  // half a turn goes forward
        {0x8000, 0x0000, 0x8000, 0xC000},
        {0x0000, 0x7FFF, 0x8000, 0x3FFF},
        {0x0000, 0x8001, 0x8000, 0xC001},  // just past half a turn goes backward (-16383.5 truncated)
        {0x1000, 0x2000, 0x0000, 0x1000},
        {0x1000, 0x2000, 0x10000, 0x2000},
        {0x1000, 0x2000, 0x18000, 0x2000},  // fractions above one tick are one tick
        {0x1000, 0x2000, 0xFFFFFFFF, 0x2000},
        {0x1000, 0x2000, 0x4000, 0x1400},
        {0x0010, 0xFFF0, 0xFFFF, 0xFFF1},  // -31.9995 truncates toward zero to -31
        {0x0010, 0xFFF0, 0x0001, 0x0010},
        {0x0000, 0x0001, 0xFFFF, 0x0000},
        {0x1234, 0x1234, 0x8000, 0x1234},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.a << " " << c.b << " " << c.fraction);
        EXPECT_EQ(orvane_angle_interpolate(c.a, c.b, c.fraction), c.result);
    }
}

}  // namespace
