#include "race_view/tick_interpolation.h"

uint16_t orvane_angle_interpolate(uint16_t a, uint16_t b, uint32_t fraction) {
    const int64_t f = fraction > 0x10000u ? 0x10000 : fraction;
    // The difference in -32767..32768, so that half a turn goes forward.
    const int64_t d = ((static_cast<int64_t>(b) - a + 0x7FFF) & 0xFFFF) - 0x7FFF;
    // C++ division truncates toward zero, as the blend requires.
    return static_cast<uint16_t>(static_cast<int64_t>(a) + (d * f) / 65536);
}
