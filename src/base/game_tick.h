// The game tick of both engines: 4389/262144 s (about 59.73 ticks a second). Whatever turns ticks
// into time, or a rate per second into a step per tick, reads its length here.
#pragma once

#include <cstdint>

constexpr int TOVA_TICK_NUMERATOR = 4389;      // seconds x 262144 in one tick
constexpr int TOVA_TICK_DENOMINATOR = 262144;  // 1 << TOVA_TICK_SHIFT
constexpr int TOVA_TICK_SHIFT = 18;
static_assert(TOVA_TICK_DENOMINATOR == 1 << TOVA_TICK_SHIFT);

// Ticks in a second, for what turns ticks into seconds outside the engines (drawing, menus);
// never for what is checksummed.
constexpr double TOVA_TICKS_PER_SECOND = static_cast<double>(TOVA_TICK_DENOMINATOR) / TOVA_TICK_NUMERATOR;

// Whole hundredths of a second in a count of ticks, truncated and not capped: each display caps
// it to what it can show.
constexpr uint64_t tova_ticks_hundredths(uint32_t ticks) {
    return uint64_t{ticks} * (100u * TOVA_TICK_NUMERATOR) / TOVA_TICK_DENOMINATOR;
}
