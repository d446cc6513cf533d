/*
 * Answers two questions about a closed route in integer arithmetic: which route index is nearest
 * to a 16.16 position, and which 16-bit bearing a direction has. The search projects the position
 * onto the segments, including the one from the last point back to the first, and compares exact
 * squared distances. The bearing comes from shift-and-add rotations over a table of arctangents,
 * folded into the quadrant that the input signs select.
 */
#include "pack/track_route.h"

namespace {

using i128 = __int128;
using u128 = unsigned __int128;

// A squared distance num / den in 16.16 pixel units squared, compared without rounding.
struct distance_fraction {
    u128 quotient;
    u128 remainder;
    u128 denominator;
};

distance_fraction whole(u128 value) { return {value, 0, 1}; }

distance_fraction fraction(u128 numerator, u128 denominator) {
    return {numerator / denominator, numerator % denominator, denominator};
}

u128 square(i128 v) {
    const u128 m = v < 0 ? static_cast<u128>(0) - static_cast<u128>(v) : static_cast<u128>(v);
    return m * m;  // wraps only far outside the 16-bit route range
}

bool less_than(const distance_fraction& a, const distance_fraction& b) {
    if (a.quotient != b.quotient) return a.quotient < b.quotient;
    // Equal quotients leave only the fractional parts, compared by cross-multiplying. For 7/2
    // against 10/3 both quotients are 3, and 1 * 3 < 1 * 2 is false, so 7/2 is not the smaller.
    return a.remainder * b.denominator < b.remainder * a.denominator;
}

// atan(2^-i) in units of 2^56 per turn, rounded to the nearest integer.
constexpr int64_t kAtanSteps[55] = {
    9007199254740992LL,
    5317260203651848LL,
    2809494260081567LL,
    1426143154396570LL,
    715839029270683LL,
    358268477703266LL,
    179177955010598LL,
    89594445026371LL,
    44797906047171LL,
    22399038468267LL,
    11199529914810LL,
    5599766292493LL,
    2799883313132LL,
    1399941677427LL,
    699970841321LL,
    349985420986LL,
    174992710534LL,
    87496355272LL,
    43748177637LL,
    21874088818LL,
    10937044409LL,
    5468522205LL,
    2734261102LL,
    1367130551LL,
    683565276LL,
    341782638LL,
    170891319LL,
    85445659LL,
    42722830LL,
    21361415LL,
    10680707LL,
    5340354LL,
    2670177LL,
    1335088LL,
    667544LL,
    333772LL,
    166886LL,
    83443LL,
    41722LL,
    20861LL,
    10430LL,
    5215LL,
    2608LL,
    1304LL,
    652LL,
    326LL,
    163LL,
    81LL,
    41LL,
    20LL,
    10LL,
    5LL,
    3LL,
    1LL,
    1LL,
};

}  // namespace

uint64_t orvane_route_nearest_segment(const orvane_route_point* points, uint64_t count, int32_t x_q16, int32_t y_q16) {
    if (points == nullptr || count == 0) return 0;
    bool found = false;
    distance_fraction best{};
    uint64_t best_index = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const orvane_route_point& a = points[i];
        const orvane_route_point& b = points[(i + 1) % count];
        const i128 dx = static_cast<i128>(b.x) - a.x;
        const i128 dy = static_cast<i128>(b.y) - a.y;
        // A repeated point gives no direction to project on. If all points coincide, the result
        // stays 0.
        if (dx == 0 && dy == 0) continue;
        const i128 rx = static_cast<i128>(x_q16) - static_cast<i128>(a.x) * 65536;
        const i128 ry = static_cast<i128>(y_q16) - static_cast<i128>(a.y) * 65536;
        // The projection carries one factor of 65536, so it is compared with length2 * 65536. For
        // a segment from (0, 0) to (10, 0) and a position 3 pixels along, u is 30 * 65536, between
        // 0 and 100 * 65536, so the perpendicular distance applies.
        const i128 u = dx * rx + dy * ry;
        const i128 length2 = dx * dx + dy * dy;
        distance_fraction candidate;
        uint64_t index;
        if (u <= 0) {
            candidate = whole(square(rx) + square(ry));
            index = i;
        } else if (u < length2 * 65536) {
            candidate = fraction(square(dy * rx - dx * ry), static_cast<u128>(length2));
            index = i;
        } else {
            candidate = whole(square(rx - dx * 65536) + square(ry - dy * 65536));
            // Past the far end the nearest place is the next point, so its index is reported,
            // wrapping to 0 after the last.
            index = (i + 1) % count;
        }
        // The strict comparison keeps the earlier segment on a tie.
        if (!found || less_than(candidate, best)) {
            found = true;
            best = candidate;
            best_index = index;
        }
    }
    return best_index;
}

uint16_t orvane_route_bearing(int32_t dx, int32_t dy) {
    // Bearing 0 points to negative y and 0x4000 to positive x; a zero vector gives 0x8000.
    if (dx == 0) return dy >= 0 ? 0x8000 : 0;
    if (dy == 0) return dx > 0 ? 0x4000 : 0xC000;
    // Widening before negating keeps the lowest 32-bit value from overflowing.
    int64_t x = dx < 0 ? -static_cast<int64_t>(dx) : dx;
    int64_t y = dy < 0 ? -static_cast<int64_t>(dy) : dy;
    const int64_t largest = x > y ? x : y;
    // Scaling brings the larger part to at least 2^60 but below 2^61. The rotations lengthen the
    // vector by about 1.65, which still fits in 63 bits even for a diagonal.
    int shift = 1;
    while ((largest << shift) < (int64_t{1} << 60)) ++shift;
    x <<= shift;
    y <<= shift;
    // Vectoring: turn the vector onto the y axis; z collects the angle between them.
    int64_t z = 0;
    // Stopping at x == 0 keeps a diagonal exact: dx = 5, dy = -5 leaves z at 2^53 after one step,
    // which becomes bearing 0x2000.
    for (int i = 0; i < 55 && x != 0; ++i) {
        // Both shifted copies are taken before x or y changes, since each update needs the other's
        // old value.
        const int64_t xs = x >> i;
        const int64_t ys = y >> i;
        if (x >= 0) {
            x -= ys;
            y += xs;
            z += kAtanSteps[i];
        } else {
            x += ys;
            y -= xs;
            z -= kAtanSteps[i];
        }
    }
    constexpr int64_t kHalfTurn = int64_t{1} << 55;
    constexpr int64_t kTurn = int64_t{1} << 56;
    int64_t m;
    // z is measured from the y axis, so the signs decide whether it is added or subtracted: dx =
    // 5, dy = 5 gives 2^55 - 2^53, or 0x6000.
    if (dy > 0) {
        m = dx > 0 ? kHalfTurn - z : kHalfTurn + z;
    } else {
        m = dx > 0 ? z : kTurn - z;
    }
    return static_cast<uint16_t>(m / (int64_t{1} << 40));
}
