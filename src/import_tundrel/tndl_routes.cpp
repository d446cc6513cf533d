/*
 * Turns lists of points into closed object routes, whose nodes carry only a position and the speed
 * toward the next node. The slam and spline generators append to a plan through tndl_plan_add, and
 * tndl_loop_route converts the finished plan, expressing holds as very slow climbs. Vehicle tracks
 * use no plan: tndl_vehicle_route picks nodes from a dense path and stores the starts and leg
 * ticks that tndl_vehicle_phase reads, so it must run first.
 */
#include "import_tundrel/tndl_routes.h"

#include <initializer_list>

#include "base/game_tick.h"
#include "import_ferrow/frrw_routes.h"
#include "import_ferrow/kestin_animation.h"
#include "import_tundrel/tndl_bytes.h"
#include "import_tundrel/tndl_course.h"

namespace {

constexpr int64_t kTick = TOVA_TICK_NUMERATOR;  // of TOVA_TICK_DENOMINATOR s
constexpr int64_t kPerSecond = 4194304;         // a short distance x 16 in metres per tick, into per second
constexpr int32_t kLift = 655;                  // the hundredth of a metre a held node rises

// Q16.16 metres per second from a speed word (source units per tick, 8.8).
int32_t word_speed(uint32_t s) {
    // 384 is 1.5 units per tick: 5585 in Q16.16 metres per tick, then 333578 per second, about
    // 5.09 m/s. A result of 0 becomes 1 to keep the speed positive.
    const int64_t v = int64_t{s} * 327680 / 22528 * TOVA_TICK_DENOMINATOR / kTick;
    return v == 0 ? 1 : static_cast<int32_t>(v);
}

// The speed that covers a short distance d in t ticks.
int32_t leg_speed(uint32_t d, uint32_t t) {
    // Rounds to nearest; t must not be 0. One metre is a short distance of 4096, which over 8
    // ticks gives 489288, about 7.47 m/s.
    const int64_t v = (int64_t{d} * kPerSecond + int64_t{t} * kTick / 2) / (int64_t{t} * kTick);
    return v < 1 ? 1 : v > INT32_MAX ? INT32_MAX
                                     : static_cast<int32_t>(v);
}

// A timed leg with no distance counts as held too, since a speed alone cannot spend time on the
// spot. The last point is followed by the first.
bool held(const tndl_route_plan* plan, uint32_t i) {
    const uint32_t j = i + 1 == plan->count ? 0 : i + 1;
    return plan->holds[i] != 0 || (plan->legs[i] != 0 && tndl_short_distance(plan->points[i], plan->points[j]) == 0);
}

int32_t source_metres(int64_t v) { return static_cast<int32_t>(v * 327680 / 88); }

}  // namespace

uint32_t tndl_short_distance(const int32_t a[3], const int32_t b[3]) {
    uint64_t sum = 0;
    for (int k = 0; k < 3; ++k) {
        // The shift rounds down, so differences of 0 to 15 vanish while -1 counts as 1. It also
        // keeps the sum of squares within 64 bits.
        const int64_t d = (int64_t{a[k]} - b[k]) >> 4;
        sum += static_cast<uint64_t>(d * d);
    }
    return static_cast<uint32_t>(kestin::isqrt(sum));
}

void tndl_plan_add(frrw_model_builder* b, tndl_route_plan* plan, const int32_t point[3], uint32_t speed, uint32_t hold,
                   uint32_t leg) {
    // Checked before the write because the arrays are full at this count. The casts below keep 16
    // bits, so callers must pass values under 65536.
    if (plan->count == TNDL_ROUTE_POINTS)
        ri_fail(b->context, "%s: actor route longer than %u points", b->name, TNDL_ROUTE_POINTS);
    const uint32_t i = plan->count++;
    for (int k = 0; k < 3; ++k) plan->points[i][k] = point[k];
    plan->speeds[i] = static_cast<uint16_t>(speed);
    plan->holds[i] = static_cast<uint16_t>(hold);
    plan->legs[i] = static_cast<uint16_t>(leg);
}

uint32_t tndl_loop_route(frrw_model_builder* b, const tndl_route_plan* plan) {
    uint32_t nodes = 0;
    // Counts with the same test as the loop below, so the fixed arrays cannot overflow. An empty
    // plan fails; a single held point makes 2 nodes and passes.
    for (uint32_t i = 0; i < plan->count; ++i) nodes += held(plan, i) ? 2 : 1;
    if (nodes < 2 || nodes > TNDL_TRACK_NODES) ri_fail(b->context, "%s: actor route of %u nodes", b->name, nodes);
    int32_t points[TNDL_TRACK_NODES][3];
    int32_t speeds[TNDL_TRACK_NODES];
    uint32_t n = 0;
    for (uint32_t i = 0; i < plan->count; ++i) {
        const uint32_t j = i + 1 == plan->count ? 0 : i + 1;
        const uint32_t leg = plan->legs[i];
        const int32_t* p = plan->points[i];
        if (held(plan, i)) {
            // A held point becomes two nodes, and its time is spent climbing kLift between them:
            // 56 ticks give a speed of 699. Without a hold, a leg of 8 ticks splits into 7 for the
            // climb and 1 to reach the next point.
            const int64_t h = plan->holds[i] != 0 ? plan->holds[i] : (leg > 2 ? leg - 1 : 1);
            const int64_t rise = (h * kTick / 2 + int64_t{kLift} * TOVA_TICK_DENOMINATOR) / (h * kTick);
            points[n][0] = p[0], points[n][1] = p[1], points[n][2] = p[2];
            speeds[n++] = rise < 1 ? 1 : static_cast<int32_t>(rise);
            points[n][0] = p[0], points[n][1] = p[1], points[n][2] = p[2] + kLift;
            const uint32_t t = plan->holds[i] == 0 ? 1 : leg;
            speeds[n] = leg != 0 ? leg_speed(tndl_short_distance(points[n], plan->points[j]), t)
                                 : word_speed(plan->speeds[i]);
            ++n;
        } else {
            points[n][0] = p[0], points[n][1] = p[1], points[n][2] = p[2];
            speeds[n++] = leg != 0 ? leg_speed(tndl_short_distance(p, plan->points[j]), leg) : word_speed(plan->speeds[i]);
        }
    }
    return frrw_object_route(b, points, speeds, n);
}

void tndl_vehicle_route(frrw_model_builder* b, tndl_vehicle_track* track) {
    const uint32_t count = track->point_count;
    // Leaves at least two path points per node, so no span is empty: 7 points give 3 nodes with
    // starts 0, 2, 4 and the closing 7.
    const uint32_t nodes = count < 2 * TNDL_TRACK_NODES ? count / 2 : TNDL_TRACK_NODES;
    if (nodes < 2) ri_fail(b->context, "%s: actor route of %u nodes", b->name, nodes);
    track->node_count = nodes;
    for (uint32_t k = 0; k <= nodes; ++k) track->starts[k] = static_cast<uint32_t>(uint64_t{k} * count / nodes);
    int32_t points[TNDL_TRACK_NODES][3];
    int32_t speeds[TNDL_TRACK_NODES];
    const int64_t e = track->speed;
    for (uint32_t k = 0; k < nodes; ++k) {
        const uint32_t first = track->starts[k];
        const uint32_t next = track->starts[k + 1] % count;
        int64_t length = 0;
        for (uint32_t p = first; p < track->starts[k + 1]; ++p)
            length += int64_t{16} * tndl_short_distance(track->points[p], track->points[(p + 1) % count]);
        const int64_t chord = int64_t{tndl_short_distance(track->points[first], track->points[next])} * kPerSecond;
        int64_t speed = 0x10000;
        if (e != 0) {
            const int64_t q = e * 327680 / 45056;
            // h is the rounded number of ticks for the curved span at the speed word. The node
            // speed covers the straight chord in that time, so cutting the curve does not shorten
            // the cycle. Without a speed word, or with h 0, it stays 1 m/s.
            const int64_t h = q == 0 ? 0 : (length + e * 327680 / 90112) / q;
            speed = h > 0 ? chord / (h * kTick) : 0x10000;
            if (speed < 2) speed = 1;
        }
        if (speed > INT32_MAX) speed = INT32_MAX;
        // Derived from the final, clamped speed, so phases follow the route as written and not h.
        int64_t leg = (chord + speed * kTick / 2) / (speed * kTick);
        track->legs[k] = static_cast<uint32_t>(leg < 1 ? 1 : leg > 65535 ? 65535
                                                                         : leg);
        for (int a = 0; a < 3; ++a) points[k][a] = track->points[first][a];
        speeds[k] = static_cast<int32_t>(speed);
    }
    track->route = frrw_object_route(b, points, speeds, nodes);
}

// Adds the legs before the point's span, then a share of that leg by point index, not distance.
// Starts 0, 2, 4, 7 and legs 10, 12, 9 put point 5 at 10 + 12 + 3 = 25. A point past the end gives
// the whole cycle.
uint32_t tndl_vehicle_phase(const tndl_vehicle_track* track, uint32_t point) {
    uint32_t phase = 0;
    for (uint32_t k = 0; k < track->node_count; ++k) {
        const uint32_t start = track->starts[k];
        const uint32_t end = track->starts[k + 1];
        if (point >= start && point < end)
            return phase + static_cast<uint32_t>(uint64_t{track->legs[k]} * (point - start) / (end - start));
        phase += track->legs[k];
    }
    return phase;
}

void tndl_dolmar_slam(frrw_model_builder* b, tndl_route_plan* plan, const int16_t base[3], int32_t offset_x,
                      int32_t offset_z, int32_t rise, uint32_t hold, uint32_t last_speed) {
    const int32_t x = source_metres(int64_t{base[0]} + offset_x);
    const int32_t z = source_metres(int64_t{base[2]} + offset_z);
    const int32_t top[3] = {x, z, source_metres(int64_t{base[1]} + rise)};
    const int32_t higher[3] = {x, z, source_metres(int64_t{base[1]} + rise + 15)};
    const int32_t floor[3] = {x, z, source_metres(base[1])};
    // Each speed applies on the way out of its point: 1.5 units per tick up to higher, 2 down to
    // the floor and, after 56 ticks there, 0.5 back up.
    tndl_plan_add(b, plan, top, 384, hold, 0);
    tndl_plan_add(b, plan, higher, 512, 0, 0);
    tndl_plan_add(b, plan, floor, 128, 56, 0);
    tndl_plan_add(b, plan, top, last_speed, 0, 0);
}

void tndl_spline_route(frrw_model_builder* b, tndl_route_plan* plan, const uint8_t* data, uint64_t size,
                       uint64_t offset, const int32_t source_offset[3]) {
    ri_context* ctx = b->context;
    const int32_t n = tndl_i16(ri_at(ctx, data, size, offset, 2));
    if (n < 4 || n > 64) ri_fail(ctx, "%s: spline of %u points", b->name, static_cast<uint32_t>(n));
    const uint8_t* records = ri_at(ctx, data, size, offset + 2, 8 * static_cast<uint64_t>(n));
    auto coordinate = [&](int32_t i, int axis) { return int64_t{tndl_i16(records + 8 * (i % n) + 2 * axis)}; };
    // Cubic B-spline weights in 1/65536: 1/6, 4/6, 1/6 at the start of a span and 1/48, 23/48,
    // 23/48, 1/48 halfway. Each row adds up to exactly 65536, so the weights do not scale the
    // curve.
    static constexpr int64_t kFirst[4] = {10922, 43691, 10923, 0};
    static constexpr int64_t kMiddle[4] = {1365, 31403, 31403, 1365};
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t ticks = tndl_be16(records + 8 * i + 6);
        if (ticks > 65535) ri_fail(ctx, "%s: actor leg of %u ticks", b->name, ticks);
        for (const int64_t* weights : {kFirst, kMiddle}) {
            int32_t source[3];
            for (int axis = 0; axis < 3; ++axis) {
                int64_t w = 0;
                for (int k = 0; k < 4; ++k) w += weights[k] * coordinate(i + k, axis);
                source[axis] = static_cast<int32_t>((w * 5 + int64_t{source_offset[axis]} * 327680) / 88);
            }
            const int32_t point[3] = {source[0], source[2], source[1]};
            // Both points get the record's full tick count, so a span lasts twice that. 0 becomes
            // 1 because a leg of 0 would select the speed word, which is 0 here.
            tndl_plan_add(b, plan, point, 0, 0, ticks < 1 ? 1 : ticks);
        }
    }
}
