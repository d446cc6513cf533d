// Integer division that rounds towards minus infinity, as the game's arithmetic shifts and the
// drawing's sub-pixel steps expect (C++ division rounds towards zero).
#pragma once

#include <cstdint>

constexpr int64_t tova_floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0))) --q;
    return q;
}

constexpr int64_t tova_ceil_div(int64_t a, int64_t b) { return -tova_floor_div(-a, b); }

static_assert(tova_floor_div(-7, 2) == -4 && tova_floor_div(7, 2) == 3 && tova_floor_div(-8, 2) == -4);
static_assert(tova_floor_div(7, -2) == -4 && tova_ceil_div(7, 2) == 4 && tova_ceil_div(-7, 2) == -3);
