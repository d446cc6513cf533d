/*
 * Steers a kart round a closed route of nodes and edges in integer fixed-point arithmetic, turning
 * a racer's state into steering and button input one tick at a time. Initialisation checks the
 * whole route graph, reads its tuning and binds the controller to the nearest edge, so it has to
 * succeed before input is asked for. Each input call then follows respawns, moves the controller
 * past the nodes the kart has passed, picks a target point and speed cap ahead, and converts both
 * into controls. Work happens on a copy of the controller that is stored only on success, so a
 * refused call leaves the caller's state as it was.
 */
#include "race3d/cpu_driver.h"

#include "race3d/route_geometry.h"

#include <cstdio>
#include <cstring>

namespace {

using route3d::i128;
using route3d::segment;

// Stands for "this corner sets no limit". Being the largest int32, it drops out of every min64 it
// enters.
constexpr int32_t no_limit = 0x7FFFFFFF;

// Returns 2 whether or not there is a buffer to write to, so callers can return its result
// directly. It accepts a null racer or a null course and prints zeros for them, because it also
// reports the failure of those very checks.
int refuse(const orvane_mesh_racer* racer, const char* reason, char* message, size_t size) {
    if (message == nullptr || size == 0) return 2;
    uint32_t course = 0, mode = 0, tick = 0, phase = 0;
    if (racer != nullptr) {
        course = racer->course ? racer->course->course_id : 0u;
        mode = racer->mode;
        tick = racer->run.tick;
        phase = racer->run.phase;
    }
    std::snprintf(message, size, "3D CPU course=%u mode=%u tick=%u state=%u: %s", course, mode, tick, phase, reason);
    return 2;
}

void clear(char* message, size_t size) {
    if (message != nullptr && size != 0) message[0] = '\0';
}

// These ranges must stay equal to those in read_tuning, or a controller that initialises could be
// refused on its first tick. In Q16 they are about 0.05 to 64 for the lookahead and about 0.05 to
// 256 for the corner speed. The upper lookahead bound equals the 0x400000 ceiling used in
// target_for_route.
bool tuning_ok(const orvane_mesh_cpu& k) {
    return k.lookahead >= 3277 && k.lookahead <= 4194304 && k.corner_speed >= 3277 && k.corner_speed <= 16777216 &&
           k.recovery_ticks >= 1 && k.recovery_ticks <= 600;
}

// The route's tuning properties into `k`; false when a property does not decode or one of the
// tuning keys has the wrong type or range.
bool read_tuning(const orvane_course_3d* c, const orvane_course_3d_route_info& route, orvane_mesh_cpu& k) {
    // Defaults go in first, so a route without a given key keeps that default. If a key occurs
    // twice, the later property wins.
    k.lookahead = orvane_mesh_cpu_default_lookahead;
    k.corner_speed = orvane_mesh_cpu_default_corner_speed;
    k.recovery_ticks = orvane_mesh_cpu_default_recovery_ticks;
    if (route.property_count > 16384) return false;
    if (route.property_count == 0) return true;
    const orvane_course_3d_table_view* prop = orvane_course_3d_table(c, orvane_course_3d_tag("PROP"));
    // Subtracting after the first comparison keeps the range check from wrapping, which
    // property_first + property_count could do in 32 bits.
    if (prop == nullptr || route.property_first > prop->rows || prop->rows - route.property_first < route.property_count)
        return false;
    for (uint32_t i = 0; i < route.property_count; ++i) {
        orvane_course_3d_property p{};
        if (!orvane_course_3d_property_at(c, route.property_first + i, &p)) return false;
        const int32_t v = orvane_course_3d_property_int(p);
        if (std::strcmp(p.key, "tova:cpu-lookahead") == 0) {
            if (p.type != ORVANE_COURSE_3D_PROPERTY_FIXED || v < 3277 || v > 4194304) return false;
            k.lookahead = v;
        } else if (std::strcmp(p.key, "tova:cpu-corner-speed") == 0) {
            if (p.type != ORVANE_COURSE_3D_PROPERTY_FIXED || v < 3277 || v > 16777216) return false;
            k.corner_speed = v;
        } else if (std::strcmp(p.key, "tova:cpu-recovery-ticks") == 0) {
            if (p.type != ORVANE_COURSE_3D_PROPERTY_INTEGER || v < 1 || v > 600) return false;
            k.recovery_ticks = static_cast<uint32_t>(v);
        }
    }
    return true;
}

// The whole route: kind 0, closed, every node and edge readable and inside the route, no edge to
// a node at its source's position.
bool validate_route(const orvane_course_3d* c, int32_t row, orvane_course_3d_route_info& route) {
    if (row < 0 || !orvane_course_3d_route(c, static_cast<uint32_t>(row), &route)) return false;
    if (route.kind != 0 || route.loop != 1) return false;
    const route3d::rows t = route3d::rows_of(c);
    if (t.nodes == nullptr || t.edges == nullptr || !route3d::span_ok(route, t.nodes->rows)) return false;
    for (uint32_t n = route.node_first; n < route.node_first + route.node_count; ++n) {
        orvane_course_3d_route_node_info a{};
        // A node needs at least one outgoing edge, since next_segment leaves through the first one
        // and a dead end would stop the controller. The edge range is tested by subtraction so
        // that it cannot wrap.
        if (!route3d::node(t, n, a) || a.radius <= 0 || a.target_speed < 0 || a.edge_count < 1 ||
            a.edge_first > t.edges->rows || t.edges->rows - a.edge_first < a.edge_count)
            return false;
        for (uint32_t e = a.edge_first; e < a.edge_first + a.edge_count; ++e) {
            uint32_t to = 0;
            orvane_course_3d_route_node_info b{};
            if (!route3d::edge(t, e, to) || !route3d::in_route(route, to) || !route3d::node(t, to, b)) return false;
            // Two nodes at one point would give a segment with no length and no direction, and
            // target_for_route divides by the length.
            if (b.position[0] == a.position[0] && b.position[1] == a.position[1] && b.position[2] == a.position[2])
                return false;
        }
    }
    return true;
}

// -1 for a bad "tova:cpu-ground-route" property or a tilted flat route, else 0 off / 1 on with
// the route's plane height.
int ground_route(const orvane_course_3d* c, const route3d::rows& t, const orvane_course_3d_route_info& route,
                 int32_t* plane) {
    bool on = false;
    if (route.property_count > 16384) return -1;
    for (uint32_t i = 0; i < route.property_count; ++i) {
        orvane_course_3d_property p{};
        if (!orvane_course_3d_property_at(c, route.property_first + i, &p)) return -1;
        if (std::strcmp(p.key, "tova:cpu-ground-route") != 0) continue;
        if (p.type != ORVANE_COURSE_3D_PROPERTY_BOOLEAN) return -1;
        on = orvane_course_3d_property_int(p) != 0;
    }
    // Flatness matters only when the property is on, so a hilly route without it passes. If the
    // key is repeated, the last value decides.
    if (!on) return 0;
    orvane_course_3d_route_node_info first{};
    if (!route3d::node(t, route.node_first, first)) return -1;
    for (uint32_t n = route.node_first; n < route.node_first + route.node_count; ++n) {
        orvane_course_3d_route_node_info a{};
        // The heights must match exactly; a difference of one fixed-point unit already counts as
        // tilted. The plane is written only once every node has passed.
        if (!route3d::node(t, n, a) || a.position[2] != first.position[2]) return -1;
    }
    *plane = first.position[2];
    return 1;
}

// The nearest edge of the route to the foot: ties go to the edge better aligned with the kart's
// heading, then to the lower edge row.
bool acquire(const route3d::rows& rows, const orvane_course_3d_route_info& route, const int64_t foot[3],
             const orvane_fixed_3d_vec& forward, orvane_mesh_cpu& k) {
    bool found = false;
    uint64_t best_distance = 0;
    int64_t best_dot = 0;
    uint32_t best_edge = 0, best_from = 0, best_to = 0, best_t = 0;
    for (uint32_t n = route.node_first; n < route.node_first + route.node_count; ++n) {
        orvane_course_3d_route_node_info a{};
        if (!route3d::node(rows, n, a)) return false;
        for (uint32_t e = a.edge_first; e < a.edge_first + a.edge_count; ++e) {
            uint32_t t = 0;
            segment s{};
            if (!route3d::edge(rows, e, t) || !route3d::read_segment(rows, n, t, s)) return false;
            const route3d::projection p = route3d::project(foot, s.a, s.b);
            const int64_t dot = orvane_fixed_3d_dot(&s.direction, &forward);
            // The distance is squared, which keeps the order the same. For example, with equal
            // distances and equal dot products, edge 4 replaces edge 7 whatever the visiting
            // order, so the result is repeatable.
            const bool better = !found || p.distance < best_distance ||
                                (p.distance == best_distance && (dot > best_dot || (dot == best_dot && e < best_edge)));
            if (!better) continue;
            found = true;
            best_distance = p.distance;
            best_dot = dot;
            best_edge = e;
            best_from = n;
            best_to = t;
            best_t = p.t;
        }
    }
    if (!found) return false;
    k.from_node = best_from;
    k.to_node = best_to;
    k.edge = best_edge;
    k.segment_position = best_t;
    k.off_route_ticks = 0;
    return true;
}

// Moves the controller on to the segment after its current one, through the node's first edge.
bool next_segment(const route3d::rows& t, orvane_mesh_cpu& k) {
    orvane_course_3d_route_node_info n{};
    uint32_t target = 0;
    if (!route3d::node(t, k.to_node, n) || n.edge_count == 0 || !route3d::edge(t, n.edge_first, target)) return false;
    k.from_node = k.to_node;
    k.edge = n.edge_first;
    k.to_node = target;
    k.segment_position = 0;
    k.segments += 1;
    return true;
}

// Turn rate at a speed, converted and reduced: 411775/65536 is about 6.2832, a full turn in
// radians, and 55706/65536 is 0.85, which leaves a margin in hand. A rate of 32768 (half a turn)
// becomes 205887 and then 175005, about 2.67 in Q16. Speeds above int32 are clamped before the
// cast.
int64_t omega(const orvane_mesh_kart_rules& rules, int64_t speed) {
    const int32_t s = speed > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(speed);
    return (int64_t{orvane_mesh_kart_turn_rate(&rules, s)} * 411775 / 65536) * 55706 / 65536;
}

// Finds the radius of the arc that touches both segments at half the length of the shorter one,
// then asks orvane_mesh_cpu_arc_speed how fast that arc can be driven. For a 90 degree corner with
// a shorter side of 20.0, the half-angle sine and cosine are equal and the radius is 10.0.
int64_t corner_limit(const orvane_mesh_kart_rules& rules, int32_t corner_speed, const segment& s1,
                     const segment& s2) {
    const int64_t c = orvane_fixed_3d_dot(&s1.direction, &s2.direction);
    // Both directions are Q30, so their dot product is Q60. This threshold is 1 - 1/65536, beyond
    // which the two segments count as one straight line.
    if (c > 0x0FFFEFFFFFFFFFFF || orvane_mesh_kart_turn_rate(&rules, 0x7FFFFFFF) <= 0) return no_limit;
    const int64_t c32 = (c / (int64_t{1} << 44)) * 65536;
    // By the half-angle formulas, (1 + cos)/2 and (1 - cos)/2 are the squared cosine and sine of
    // half the turn, in Q32, so their roots come out in Q16. Rounding can push either slightly
    // below zero, hence the clamps before the unsigned casts.
    const int64_t half_plus = (c32 + (int64_t{1} << 32)) / 2, half_minus = ((int64_t{1} << 32) - c32) / 2;
    const int64_t h = static_cast<int64_t>(orvane_fixed_3d_sqrt(static_cast<uint64_t>(half_plus < 0 ? 0 : half_plus)));
    const int64_t s = static_cast<int64_t>(orvane_fixed_3d_sqrt(static_cast<uint64_t>(half_minus < 0 ? 0 : half_minus)));
    if (s <= 0) return no_limit;
    const int64_t shorter = s1.length < s2.length ? s1.length : s2.length;
    const int64_t r = h * (shorter / 2) / s;
    if (r > 0x10000000) return no_limit;
    const int64_t v = orvane_mesh_cpu_arc_speed(rules, r);
    if (v > 0x7FFFFFFE) return no_limit;
    // The tuned corner speed is a floor, not a ceiling. A full reversal gives radius 0 and arc
    // speed 0, and the kart is still allowed corner_speed there.
    return v > corner_speed ? v : corner_speed;
}

// Whether the corner node C of radius R lies farther than R from the line F -> T.
bool corner_outside(const int64_t f[3], const int64_t t[3], const int64_t corner[3], int32_t radius) {
    int64_t d[3], e[3];
    for (int i = 0; i < 3; ++i) {
        // Dropping to Q8 here, and by a further 4096 after the cross product, keeps the 64-bit
        // products in range. The right side is multiplied by 4096 again so that both sides end in
        // Q16.
        d[i] = (t[i] - f[i]) / 256;
        e[i] = (corner[i] - f[i]) / 256;
    }
    const uint64_t dd = static_cast<uint64_t>(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // F and T coincide at this precision, so there is no line to measure from and the corner
    // counts as respected.
    if (dd == 0) return false;
    const int64_t x[3] = {(e[1] * d[2] - e[2] * d[1]) / 4096, (e[2] * d[0] - e[0] * d[2]) / 4096,
                          (e[0] * d[1] - e[1] * d[0]) / 4096};
    const unsigned __int128 xx = static_cast<unsigned __int128>(static_cast<i128>(x[0]) * x[0]) +
                                 static_cast<unsigned __int128>(static_cast<i128>(x[1]) * x[1]) +
                                 static_cast<unsigned __int128>(static_cast<i128>(x[2]) * x[2]);
    const i128 lhs = static_cast<i128>(radius / 256) * static_cast<i128>(orvane_fixed_3d_sqrt(dd));
    const i128 rhs = static_cast<i128>(route3d::isqrt128(xx)) * 4096;
    return lhs < rhs;
}

// The point `distance` (Q16) along a segment from its start.
void along(const segment& s, int64_t distance, int64_t out[3]) {
    const int32_t d[3] = {s.direction.x, s.direction.y, s.direction.z};
    for (int i = 0; i < 3; ++i) out[i] = s.a[i] + static_cast<int64_t>(static_cast<i128>(d[i]) * distance / (1 << 30));
}

int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }

// A walk on from a segment's end node through each node's first edge, as next_segment takes it,
// holding the end node decoded so that a step reads one edge and one node.
struct route_walk {
    uint32_t to;
    orvane_course_3d_route_node_info end;
    // False until the first step, so creating a walk reads nothing; walk_on then loads the node
    // named by `to`.
    bool end_read;
};

// The walk's next segment; false exactly where next_segment or read_segment of it would be.
bool walk_on(const route3d::rows& t, route_walk& w, segment& out) {
    if (!w.end_read) {
        if (!route3d::node(t, w.to, w.end)) return false;
        w.end_read = true;
    }
    uint32_t target = 0;
    orvane_course_3d_route_node_info b{};
    if (w.end.edge_count == 0 || !route3d::edge(t, w.end.edge_first, target) || !route3d::node(t, target, b) ||
        !route3d::segment_of(w.end, b, out))
        return false;
    // The walk moves on only after the edge, node and segment have all been read, so a failed step
    // leaves it standing at the same node.
    w.to = target;
    w.end = b;
    return true;
}

// The segments after the current one, decoded once for both the lookahead and the braking walk
// of a call. A walk longer than the kept segments goes on past them on its own.
struct segments_ahead {
    static constexpr uint32_t kept = 16;
    segments_ahead(const route3d::rows& rows, uint32_t to) : t(rows), past{to, {}, false} {}
    // Held by reference, so the rows must outlive this object.
    const route3d::rows& t;
    route_walk past;  // the walk after the kept segments
    uint32_t count = 0;
    // Once a step has failed, later requests for that segment return null without trying the rows
    // again.
    bool broken = false;
    segment segments[kept];
    int64_t corners[kept];  // corner_limit into each kept segment, -1 until worked out
};

// Segment n after the current one (n = 0, 1, 2.. in turn for each walk); `own` is the caller's
// walk past the kept segments, `spare` its room for two of them. Null where the walk fails.
const segment* ahead_at(segments_ahead& a, uint32_t n, route_walk& own, segment (&spare)[2]) {
    // The two spare slots alternate because the caller still points at segment n - 1 as its
    // `previous` while segment n is being written. With a single slot the corner would be measured
    // between a segment and itself.
    if (n >= segments_ahead::kept) return walk_on(a.t, own, spare[n & 1]) ? &spare[n & 1] : nullptr;
    if (n == a.count) {
        if (a.broken || !walk_on(a.t, a.past, a.segments[n])) {
            a.broken = true;
            return nullptr;
        }
        a.corners[n] = -1;
        ++a.count;
    }
    // On reaching the last kept segment, the caller's own walk is set to where the shared one
    // stands, just after segment 15. This is what initialises `own`, so a walk may not skip this
    // index.
    if (n + 1 == segments_ahead::kept) own = a.past;
    return &a.segments[n];
}

// corner_limit from `previous` into segment n after the current one, worked out once for both
// walks while n is kept (never below 0).
int64_t corner_into(segments_ahead& a, uint32_t n, const orvane_mesh_kart_rules& rules, int32_t corner_speed,
                    const segment& previous, const segment& g) {
    if (n >= segments_ahead::kept) return corner_limit(rules, corner_speed, previous, g);
    if (a.corners[n] < 0) a.corners[n] = corner_limit(rules, corner_speed, previous, g);
    return a.corners[n];
}

// The target point and speed cap ahead of the foot on the current segment `s` (read in full);
// false on any unreadable row or zero-length segment.
bool target_for_route(const route3d::rows& t, const orvane_course_3d_route_info& route, const orvane_mesh_cpu& k,
                      const segment& s, const orvane_mesh_kart_rules& rules, const int64_t foot[3], int64_t v,
                      int64_t target[3], int64_t* cap_out) {
    segments_ahead ahead(t, k.to_node);
    int64_t cap = orvane_mesh_cpu_limit(s.b_limit, rules.top_speed);
    int64_t wanted = k.lookahead;
    // Above the cap the target is pushed further out, by the excess speed times the sum of the
    // reciprocals of the steering and turning rates. An excess of 2.0 with a sum of 1.5 adds 3.0
    // to the lookahead, up to a ceiling of 64.0.
    if (rules.steer_rate > 0 && rules.turn_rate > 0 && k.lookahead < 0x400000 && v > cap) {
        // Even a turn_rate of 1 gives 12 here, so the division below has a nonzero divisor.
        const int64_t turn = ((int64_t{rules.turn_rate} * 411775) >> 15) & ~int64_t{1};
        const i128 inverse = (i128{1} << 32) / rules.steer_rate + (i128{1} << 32) / turn;
        const i128 grown = k.lookahead + ((static_cast<i128>(v - cap) * inverse) >> 16);
        wanted = grown < 0x400000 ? static_cast<int64_t>(grown) : 0x400000;
    }
    // 22938/65536 is 0.35, so at speed 20.0 the target lies at least about 7.0 ahead, however
    // short the tuned lookahead is.
    const int64_t travel = v > 0 ? (v * 22938) >> 16 : 0;
    const int64_t E = wanted > travel ? wanted : travel;
    // What is left of the current segment, from the Q16 position along it.
    const int64_t D = s.length * (0x10000 - int64_t{k.segment_position}) / 65536;
    if (D >= E) {
        // On a segment of length 20.0 at position 0x4000, a reach of 5.0 adds another 0x4000,
        // which puts the target at the midpoint.
        const int64_t fraction = int64_t{k.segment_position} + E * 65536 / s.length;
        for (int i = 0; i < 3; ++i)
            target[i] = s.a[i] + (s.b[i] - s.a[i]) * fraction / 65536;
    } else {
        for (int i = 0; i < 3; ++i) target[i] = s.b[i];
        route_walk walk;  // set before it is used, past the kept segments
        segment spare[2];
        // Two budgets run side by side. The target uses the full reach, but corner limits are
        // applied outright only within the plain lookahead; corners further off are left to the
        // braking walk below, which slows only when it has to.
        int64_t budget = E - D, corner_budget = k.lookahead - D;
        const segment* previous = &s;
        // The node count bounds the walk to one lap, so a reach longer than a tiny loop still
        // ends.
        for (uint32_t n = 0; n < route.node_count && budget > 0; ++n) {
            const segment* next = ahead_at(ahead, n, walk, spare);
            if (next == nullptr) return false;
            const segment& g = *next;
            if (corner_budget > 0) {
                cap = min64(cap, corner_into(ahead, n, rules, k.corner_speed, *previous, g));
                cap = min64(cap, orvane_mesh_cpu_limit(g.b_limit, rules.top_speed));
            }
            const int64_t m = min64(budget, g.length);
            int64_t candidate[3];
            along(g, m, candidate);
            // Aiming straight at this point would cut the corner by more than the node's radius,
            // so the target is pulled back along the segment.
            if (corner_outside(foot, candidate, g.a, g.a_radius)) {
                int64_t lo = 0, hi = m;
                // `lo` holds the furthest point accepted so far and `hi` one that was refused.
                // Twelve halvings narrow the gap by 4096, so a 16.0 segment is resolved to 1/256.
                // If every midpoint is refused, the target is the corner node itself.
                for (int b = 0; b < 12; ++b) {
                    const int64_t mid = (lo + hi) / 2;
                    int64_t p[3];
                    along(g, mid, p);
                    if (corner_outside(foot, p, g.a, g.a_radius)) hi = mid;
                    else lo = mid;
                }
                along(g, lo, target);
                break;
            }
            for (int i = 0; i < 3; ++i) target[i] = candidate[i];
            budget -= m;
            corner_budget -= m;
            previous = next;
        }
    }
    // Braking: lower the cap for any limit ahead that needs braking from now on.
    const int64_t decel = orvane_mesh_cpu_coast(rules) > orvane_mesh_cpu_brake(rules) ? orvane_mesh_cpu_coast(rules)
                                                                                      : orvane_mesh_cpu_brake(rules);
    // Guards the divisions by 2 * decel that follow.
    if (decel < 1) return false;
    const i128 vp = v > 0 ? v : 0;
    // The distance needed to stop completely, plus the lookahead. No limit beyond it can call for
    // braking yet, which is why the loop may end there.
    const i128 stopping = vp * vp / (2 * decel) + k.lookahead;
    i128 remaining = D;
    route_walk walk;
    segment spare[2];
    const segment* previous = &s;
    for (uint32_t n = 0; n < route.node_count && stopping >= remaining; ++n) {
        const segment* next = ahead_at(ahead, n, walk, spare);
        if (next == nullptr) return false;
        const segment& g = *next;
        // The corner into the segment and the limit of its far node are both counted from the
        // segment's start, so the node's limit takes effect early.
        const int64_t limit =
            min64(corner_into(ahead, n, rules, k.corner_speed, *previous, g), orvane_mesh_cpu_limit(g.b_limit, rules.top_speed));
        const i128 l = limit;
        // From v² - l² = 2ad: slowing from 20 to 10 at 15 takes 300 / 30 = 10.0. With a lookahead
        // of 5.0, the cap drops once the corner is 15.0 away or nearer.
        const i128 need = l * l < vp * vp ? (vp * vp - l * l) / (2 * decel) : 0;
        if (need + k.lookahead >= remaining) cap = min64(cap, limit);
        remaining += g.length;
        previous = next;
    }
    *cap_out = cap;
    return true;
}

// The controller stores ids rather than pointers, so this catches one that was initialised for
// another course or kart profile. The null checks come first because the ids are read through
// those pointers.
bool identity_ok(const orvane_mesh_cpu& k, const orvane_mesh_racer& r) {
    return r.course != nullptr && r.rules != nullptr && k.course == r.course->course_id &&
           k.profile[0] == r.rules->profile_id && k.profile[1] == r.rules->profile_tag;
}

// The light check made on each input call. It covers the route header only; the full graph walk is
// left to validate_route at initialisation.
bool current_route(const route3d::rows& t, int32_t row, orvane_course_3d_route_info& route) {
    return row >= 0 && route3d::route(t, static_cast<uint32_t>(row), route) && route.kind == 0 &&
           route.loop == 1 && route.node_count >= 1 && route.node_count <= 16384;
}

}  // namespace

// Goes down from the kart's position along its own up vector (Q30), not along world z. An upright
// kart at height 5.0 with radius 0.5 and body height 0.25 has its foot at 4.25.
void orvane_mesh_cpu_foot(const orvane_mesh_kart_state& kart, const orvane_mesh_kart_rules& rules, int64_t out[3]) {
    const int64_t h = int64_t{rules.body_radius} + rules.body_height;
    const int32_t p[3] = {kart.position.x, kart.position.y, kart.position.z};
    const int32_t up[3] = {kart.up.x, kart.up.y, kart.up.z};
    for (int i = 0; i < 3; ++i) out[i] = p[i] - h * up[i] / (int64_t{1} << 30);
}

// A limit of zero or less means the node sets none, and a limit above the kart's top speed is cut
// to it.
int32_t orvane_mesh_cpu_limit(int32_t limit, int32_t top_speed) {
    return limit <= 0 || limit > top_speed ? top_speed : limit;
}

// Solves v = radius * omega(v) by repeated substitution, since the turn rate itself depends on
// speed. It starts from the rate at the highest speed and goes on only while the estimate falls,
// for at most four estimates, returning the smallest one seen. With a constant rate the second
// estimate equals the first and the search ends there.
int64_t orvane_mesh_cpu_arc_speed(const orvane_mesh_kart_rules& rules, int64_t radius) {
    constexpr int64_t floor_speed = 102946;  // the turn rate is never taken below this speed
    const i128 first = static_cast<i128>(radius) * omega(rules, 0x7FFFFFFF);
    // Past this product the quotient would exceed 0x7FFFFFFE, so the result saturates before the
    // narrowing cast.
    if (first > 0x7FFFFFFEFFFF) return 0x7FFFFFFF;
    const int64_t e1 = static_cast<int64_t>(first / 65536);
    const auto step = [&](int64_t e) {
        return static_cast<int64_t>(static_cast<i128>(radius) * omega(rules, e > floor_speed ? e : floor_speed) / 65536);
    };
    const int64_t e2 = step(e1);
    if (e2 >= e1) return e1;
    const int64_t e3 = step(e2);
    if (e3 >= e2) return e2;
    const int64_t e4 = step(e3);
    return e3 < e4 ? e3 : e4;
}

int orvane_mesh_cpu_init(orvane_mesh_cpu* out, const orvane_mesh_racer* racer, int32_t route_row, char* message,
                         size_t message_size) {
    if (out == nullptr || racer == nullptr || racer->course == nullptr || racer->rules == nullptr ||
        !orvane_mesh_kart_rules_valid(racer->rules) || !orvane_mesh_kart_state_valid(&racer->run.kart))
        return refuse(racer, "invalid initial racer/profile", message, message_size);
    const orvane_course_3d* c = racer->course;
    const orvane_mesh_kart_rules& rules = *racer->rules;
    // With neither coasting nor braking the kart could not slow for a corner, and target_for_route
    // would later fail on a zero deceleration.
    if (orvane_mesh_cpu_coast(rules) == 0 && orvane_mesh_cpu_brake(rules) == 0)
        return refuse(racer, "CPU profile has no braking/coasting authority", message, message_size);
    const orvane_course_3d_table_view* headers = orvane_course_3d_table(c, orvane_course_3d_tag("RTHD"));
    if (headers == nullptr) return refuse(racer, "missing CPU route", message, message_size);
    // Passing -1 asks for the course's first CPU route. Any other negative row is rejected by
    // validate_route.
    if (route_row == -1) route_row = route3d::first_cpu_route(c);

    orvane_mesh_cpu k{};
    orvane_course_3d_route_info route{};
    if (!validate_route(c, route_row, route) || !read_tuning(c, route, k))
        return refuse(racer, "CPU route geometry/closed graph/tuning", message, message_size);
    int32_t plane = 0;
    const route3d::rows t = route3d::rows_of(c);
    // Called only for its verdict; the plane is worked out again on each input call.
    if (ground_route(c, t, route, &plane) < 0)
        return refuse(racer, "invalid flat ground-route property/geometry", message, message_size);
    int64_t foot[3];
    orvane_mesh_cpu_foot(racer->run.kart, rules, foot);
    if (!acquire(t, route, foot, racer->run.kart.forward, k))
        return refuse(racer, "CPU route acquisition", message, message_size);
    k.course = c->course_id;
    k.profile[0] = rules.profile_id;
    k.profile[1] = rules.profile_tag;
    k.route = route_row;
    k.segments = 0;
    // A hold already running at this moment is recorded as seen, so the next input call does not
    // take it for a new respawn.
    k.freeze_seen = racer->run.kart.hold_ticks;
    k.recovery_seen = racer->run.recovery_point;
    // Starting from the present foot means the first arrival test sees only movement made after
    // initialisation.
    for (int i = 0; i < 3; ++i) k.previous_foot[i] = static_cast<int32_t>(foot[i]);
    *out = k;
    clear(message, message_size);
    return 0;
}

namespace {

// `rules_checked` skips nothing but the validation of the kart rules. On each refusal both `*cpu`
// and `*out` keep their old contents.
int cpu_input(orvane_mesh_cpu* cpu, const orvane_mesh_racer* racer, orvane_mesh_drive_input* out, char* message,
              size_t message_size, bool rules_checked) {
    if (cpu == nullptr || racer == nullptr || out == nullptr || !identity_ok(*cpu, *racer) ||
        (!rules_checked && !orvane_mesh_kart_rules_valid(racer->rules)) ||
        !orvane_mesh_kart_state_valid(&racer->run.kart) ||
        cpu->segment_position > 0x10000 || !tuning_ok(*cpu))
        return refuse(racer, "invalid controller/racer identity or tuning", message, message_size);
    const orvane_course_3d* c = racer->course;
    const orvane_mesh_kart_rules& rules = *racer->rules;
    const orvane_mesh_kart_state& kart = racer->run.kart;
    if (orvane_mesh_cpu_coast(rules) == 0 && orvane_mesh_cpu_brake(rules) == 0)
        return refuse(racer, "CPU profile has no braking/coasting authority", message, message_size);
    constexpr int32_t foot_limit = 0x10100000;
    for (int i = 0; i < 3; ++i)
        if (cpu->previous_foot[i] < -foot_limit || cpu->previous_foot[i] > foot_limit)
            return refuse(racer, "invalid previous CPU foot", message, message_size);
    const route3d::rows t = route3d::rows_of(c);
    orvane_course_3d_route_info route{};
    if (!current_route(t, cpu->route, route)) return refuse(racer, "invalid current CPU route", message, message_size);

    orvane_mesh_cpu k = *cpu;
    // A respawn begins: follow the route of the recovery point, if it names one.
    if (kart.hold_ticks != 0 && k.freeze_seen == 0) {
        int32_t row = k.route;
        if (racer->run.recovery_point >= 0) {
            orvane_course_3d_respawn_info point{};
            if (!orvane_course_3d_respawn(c, static_cast<uint32_t>(racer->run.recovery_point), &point))
                return refuse(racer, "invalid accepted respawn", message, message_size);
            if (point.route != ORVANE_COURSE_3D_NONE) row = static_cast<int32_t>(point.route);
        }
        const int status = orvane_mesh_cpu_init(&k, racer, row, message, message_size);
        // The message has already been filled in by the initialisation.
        if (status != 0) return status;
        if (!current_route(t, k.route, route)) return refuse(racer, "invalid recovery CPU route", message, message_size);
    }
    // Must follow the test above, which compares against the value from the last call.
    k.freeze_seen = kart.hold_ticks;
    k.recovery_seen = racer->run.recovery_point;

    int32_t plane = 0;
    const int ground = ground_route(c, t, route, &plane);
    if (ground < 0) return refuse(racer, "invalid flat ground-route property/geometry", message, message_size);
    int64_t foot[3], track[3], track_previous[3];
    orvane_mesh_cpu_foot(kart, rules, foot);
    for (int i = 0; i < 3; ++i) {
        track[i] = foot[i];
        track_previous[i] = k.previous_foot[i];
    }
    // In the air over a ground route, both heights are replaced by the plane height, so a jump
    // neither counts as leaving the corridor nor hides a node being passed. The real foot is kept
    // for steering and for acquire.
    if (ground == 1 && kart.grounded == 0) track[2] = track_previous[2] = plane;

    // Neutral input is what remains during a hold and in phases other than countdown and racing.
    orvane_mesh_drive_input result{0, 0};
    if (racer->run.phase == orvane_mesh_phase_countdown) {
        // The tier, 1 to 5, comes from the kart's position instead of a random source, so the same
        // start gives the same result each time. A mix of 0x00070000 gives 7 % 5 + 1 = 3.
        const uint32_t mix = static_cast<uint32_t>(foot[0]) ^ static_cast<uint32_t>(foot[1]);
        const uint32_t tier = (mix >> 16) % 5 + 1;
        result.buttons = orvane_mesh_kart_rocket_buttons(racer->run.countdown, tier) ? 1 : 0;
    } else if (racer->run.phase == orvane_mesh_phase_racing && kart.hold_ticks == 0) {
        // Tracking: still on the corridor of the current segment?
        orvane_course_3d_route_node_info from{};
        uint32_t joined = 0;
        // The edge is looked up again because the controller is held by the caller between ticks.
        // Testing k.edge against edge_first comes before the unsigned subtraction, which would
        // otherwise wrap.
        if (!route3d::node(t, k.from_node, from) || k.edge < from.edge_first ||
            k.edge - from.edge_first >= from.edge_count || !route3d::edge(t, k.edge, joined) || joined != k.to_node)
            return refuse(racer, "invalid connected CPU edge", message, message_size);
        // `g` holds the current segment's ends from here while `placed`.
        segment g;
        if (!route3d::read_segment_ends(t, k.from_node, k.to_node, g))
            return refuse(racer, "invalid connected CPU edge", message, message_size);
        const route3d::projection p = route3d::project(track, g.a, g.b);
        // The corridor takes the wider of the two end radii along its whole length. It is squared
        // below because the projection's distance is squared too.
        const int64_t wide = g.a_radius > g.b_radius ? g.a_radius : g.b_radius;
        bool moved = false;
        if (p.distance > static_cast<uint64_t>(wide * wide)) {
            // With recovery_ticks at 60, sixty ticks outside the corridor are tolerated and the
            // next one searches the whole route again. A single tick back inside resets the count.
            if (k.off_route_ticks >= k.recovery_ticks) {
                if (!acquire(t, route, foot, kart.forward, k))
                    return refuse(racer, "lost CPU route recovery", message, message_size);
                moved = true;
            } else {
                k.off_route_ticks += 1;
            }
        } else {
            k.off_route_ticks = 0;
        }
        // Advance past the nodes the foot has passed, at most once round the route (the tracked
        // segment stands until a recovery moves on).
        const uint32_t start_from = k.from_node;
        bool placed = !moved;
        for (uint32_t n = 0; n < route.node_count; ++n) {
            if (!placed && !route3d::read_segment_ends(t, k.from_node, k.to_node, g))
                return refuse(racer, "invalid successor CPU edge", message, message_size);
            // The tracked segment's projection stands for the first step on it.
            k.segment_position = n == 0 && placed ? p.t : route3d::project(track, g.a, g.b).t;
            placed = true;
            const int arrived = route3d::arrived(t, g, k.to_node, track_previous, track);
            if (arrived < 0) return refuse(racer, "invalid successor CPU edge", message, message_size);
            if (arrived == 0) break;
            if (!next_segment(t, k)) return refuse(racer, "missing CPU successor", message, message_size);
            placed = false;
            // Back at the starting node after a full lap, so the walk stops even if each node
            // counted as passed.
            if (k.from_node == start_from) break;
        }
        // Where the walk stopped on a segment, its position is set from these same ends.
        if (!placed) {
            if (!route3d::read_segment_ends(t, k.from_node, k.to_node, g))
                return refuse(racer, "invalid target CPU edge", message, message_size);
            k.segment_position = route3d::project(track, g.a, g.b).t;
        }

        int64_t target[3], cap = 0;
        // Only the ends of `g` have been read until now. The rest is completed once, for the
        // segment the walk settled on, because target_for_route needs its length and direction.
        if (!route3d::complete_segment(g) || !target_for_route(t, route, k, g, rules, foot, kart.speed, target, &cap))
            return refuse(racer, "invalid connected lookahead geometry", message, message_size);

        // Steering toward the target in the kart's ground plane.
        const int64_t up[3] = {kart.up.x, kart.up.y, kart.up.z};
        int64_t d[3] = {target[0] - foot[0], target[1] - foot[1], target[2] - foot[2]};
        // Removes the part of the target vector that points along the kart's up axis, so a target
        // uphill or downhill does not distort the steering angle.
        const int64_t along_up = static_cast<int64_t>((static_cast<i128>(d[0]) * up[0] + static_cast<i128>(d[1]) * up[1] +
                                                       static_cast<i128>(d[2]) * up[2]) /
                                                      (int64_t{1} << 30));
        for (int i = 0; i < 3; ++i) d[i] -= up[i] * along_up / (int64_t{1} << 30);
        orvane_fixed_3d_vec unit{};
        const orvane_fixed_3d_wide_vec wide_d{d[0], d[1], d[2]};
        int64_t steer = 0, target_speed = cap;
        const int32_t brake = orvane_mesh_cpu_brake(rules), coast = orvane_mesh_cpu_coast(rules);
        // The target lies on the foot within the plane, so there is no direction to steer in. The
        // kart goes straight and slows by whichever is stronger: the brake button, or letting go.
        if (!orvane_fixed_3d_normalize(&wide_d, &unit)) {
            const bool held = kart.steering >= -0x7FFF && kart.steering <= 0x7FFF;
            result.buttons = brake > 0 && held && brake >= coast ? 2 : 0;
        } else {
            const orvane_fixed_3d_vec& f = kart.forward;
            // This is up x forward: with up along z and forward along x it points along +y.
            // Positive steering therefore means left.
            const orvane_fixed_3d_vec left{
                static_cast<int32_t>((int64_t{kart.up.y} * f.z - int64_t{kart.up.z} * f.y) / (int64_t{1} << 30)),
                static_cast<int32_t>((int64_t{kart.up.z} * f.x - int64_t{kart.up.x} * f.z) / (int64_t{1} << 30)),
                static_cast<int32_t>((int64_t{kart.up.x} * f.y - int64_t{kart.up.y} * f.x) / (int64_t{1} << 30))};
            const int64_t lat = orvane_fixed_3d_dot(&left, &unit);
            const int64_t fwd = orvane_fixed_3d_dot(&f, &unit);
            const int64_t dist = static_cast<int64_t>(route3d::isqrt128(static_cast<unsigned __int128>(
                static_cast<i128>(d[0]) * d[0] + static_cast<i128>(d[1]) * d[1] + static_cast<i128>(d[2]) * d[2])));
            const int64_t speed = kart.speed > 0x10000 ? kart.speed : 0x10000;
            // Proportional steering of 65534 times the sine of the angle to the target, so full
            // lock comes at a sine of 0.5, or 30 degrees off. A sine of 0.25 gives 16383.
            steer = (lat / (int64_t{1} << 30)) * 65534 / (int64_t{1} << 30);
            const int32_t rate = orvane_mesh_kart_turn_rate(&rules, static_cast<int32_t>(speed > 102946 ? speed : 102946));
            bool pursued = false;
            // Closer than 0.25 the curvature below would grow out of proportion, so the
            // proportional value is used alone.
            if (rate > 0 && dist > 0x4000) {
                const int64_t x = (int64_t{rate} * 411775) >> 16;
                const int64_t divisor = (x * 55706 / 65536) * 65536 / 55706;
                if (divisor > 0) {
                    // The turn rate needed to reach the target on an arc, 2 * speed * sine /
                    // distance, as a share of the rate available. At speed 40.0, sine 0.1,
                    // distance 10.0 and an available rate of 2.0 this gives 13105, against 6553
                    // from the proportional rule, and the larger magnitude wins.
                    const int64_t pursuit =
                        ((lat / (int64_t{1} << 44)) * speed * 2 / dist) * 0x7FFF / divisor;
                    const int64_t mp = pursuit < 0 ? -pursuit : pursuit, mr = steer < 0 ? -steer : steer;
                    if (mp > mr) steer = pursuit;
                }
                const int64_t lat16 = lat / (int64_t{1} << 44);
                const int64_t lat_abs = lat16 < 0 ? -lat16 : lat16;
                // The arc needs a target in front and some sideways offset, since the offset is
                // the divisor.
                if (fwd >= (int64_t{1} << 30) && lat_abs >= 1) {
                    // The radius of that arc is distance / (2 * sine): 10.0 away at a sine of 0.25
                    // gives 20.0. The resulting speed can lower the cap but not raise it.
                    const int64_t arc = orvane_mesh_cpu_arc_speed(rules, dist * 65536 / (2 * lat_abs));
                    const int64_t wanted = arc > k.corner_speed ? arc : k.corner_speed;
                    target_speed = min64(cap, wanted);
                    pursued = true;
                }
            }
            if (!pursued) {
                target_speed = cap;
                // For a target behind, the sine shrinks towards zero and would give hardly any
                // steering, so full lock is forced and the speed held to the corner speed. A
                // target directly behind turns the kart left.
                if (fwd <= -(int64_t{1} << 30)) {
                    steer = lat < -0x3FFFFFFF ? -0x7FFF : 0x7FFF;
                    target_speed = min64(cap, k.corner_speed);
                }
            }
            // Both steering rules can exceed the int16 range, and the cast below would then flip
            // the direction.
            if (steer > 0x7FFF) steer = 0x7FFF;
            if (steer < -0x7FFF) steer = -0x7FFF;
            result.steering = static_cast<int16_t>(steer);
            // The 0x8000 adds a margin of 0.5: with a class scale of one and a target of 10.0, the
            // kart accelerates up to 10.5.
            const int64_t reach = int64_t{orvane_fixed_3d_mul(static_cast<int32_t>(target_speed),
                                                              orvane_mesh_cpu_class_scale(rules))} +
                                  0x8000;
            const bool held = kart.steering >= -0x7FFF && kart.steering <= 0x7FFF;
            if (kart.speed <= reach) result.buttons = 1;
            else if (brake <= 0 || steer > 0x3FFF || steer < -0x3FFF || !held) result.buttons = 0;
            else result.buttons = brake >= coast ? 2 : 0;
        }
    }
    // Stores the real foot, not the flattened one, because the plane height is substituted again
    // on each call when it applies.
    for (int i = 0; i < 3; ++i) k.previous_foot[i] = static_cast<int32_t>(foot[i]);
    *cpu = k;
    *out = result;
    clear(message, message_size);
    return 0;
}

}  // namespace

int orvane_mesh_cpu_input(orvane_mesh_cpu* cpu, const orvane_mesh_racer* racer, orvane_mesh_drive_input* out,
                          char* message, size_t message_size) {
    return cpu_input(cpu, racer, out, message, message_size, false);
}

// The caller must already have validated these rules with orvane_mesh_kart_rules_valid. The other
// checks on controller, racer and kart state are still made.
int orvane_mesh_cpu_input_checked(orvane_mesh_cpu* cpu, const orvane_mesh_racer* racer, orvane_mesh_drive_input* out,
                                  char* message, size_t message_size) {
    return cpu_input(cpu, racer, out, message, message_size, true);
}
