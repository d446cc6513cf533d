// Integer helpers shared by the world sprite, effect and item renderers.
#pragma once

#include <cstdint>

#include "frame/software_frame.h"

// Division rounding toward minus infinity (b non-zero).
inline int64_t sprite_floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The frame's integer scale, 0 read as 1.
inline int64_t sprite_frame_scale(const orvane_software_frame* frame) {
    return static_cast<int64_t>(orvane_software_frame_scale(frame));
}

// A frame with pixels and a non-zero size.
inline bool sprite_frame_usable(const orvane_software_frame* frame) {
    return frame != nullptr && frame->pixels != nullptr && frame->width != 0 && frame->height != 0;
}
