// Blending between two race ticks for display at a frame's fraction of a tick.
#pragma once

#include <cstdint>

// The angle a frame shows between two ticks' angles a and b (16-bit, 0x10000 a turn) at a
// 16.16 fraction (0 gives a, 0x10000 and above give b). It turns the short way; exactly half a
// turn counts as forward. No teleport gate: every angle blends.
uint16_t orvane_angle_interpolate(uint16_t a, uint16_t b, uint32_t fraction);
