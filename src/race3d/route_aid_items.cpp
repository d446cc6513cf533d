/*
 * Decides when an automatically driven racer presses for a held speed item, and when a racer
 * holding a green shell answers an incoming shell. A speed item must pass shared readiness tests
 * and then one of two windows: the finish is straight ahead on the last lap, or the route ahead is
 * long enough for the boost and the braking after it. Both windows check the pilot's route before
 * the collision triangles under the path, and a mesh that cannot be read closes them. Nothing is
 * kept between calls. Distances are in 1/65536 m, directions in Q30.
 */
#include "race3d/route_aid_items.h"

#include "base/game_tick.h"
#include "race3d/route_geometry.h"
#include "race3d_state/course_tables.h"
#include "pack/item_table.h"

#include <cstring>

namespace {

using route3d::i128;

// One in Q30, the scale of direction vectors and of the gate crossing fractions. Dividing a
// product by it gives back the unit of the other factor.
constexpr int64_t q30 = int64_t{1} << 30;
// Limit on coordinates, 4,096 m either way. Two points inside it differ by at most 2^29 on an
// axis, so a difference times a Q30 direction, summed over three axes, fits in 64 bits.
constexpr int32_t world = 0x10000000;
constexpr int64_t reach = 0x280000;             // 40 m, the farthest a boost is planned
constexpr int64_t cos_10 = 0x0FC1C5C63FFFFFFF;  // cos 10 degrees in Q60
// Also fixes the size of the visited bitmap in finish_window, which checks the table's row count
// against it before setting a bit.
constexpr uint32_t max_gates = 1024;
constexpr uint32_t max_route_nodes = 1024;
// Limit on the triangles read for one line in finish_clear_line. The array of covered stretches
// there has the same size, so this limit also keeps its writes in bounds.
constexpr uint32_t max_examined = 512;

bool within(int64_t v, int64_t limit) { return v >= -limit && v <= limit; }

bool racing_mode(uint32_t mode) { return mode == 1 || mode == 4 || mode == 8; }

uint32_t word(const orvane_mesh_item_rules& r, orvane_mesh_item_rule w) { return r.rules[w]; }

// Codes for which the windows decide the press; for other codes the caller's decision passes
// unchanged. A golden mushroom already in use counts when the caller has item rules, because the
// follow-up presses are then judged here too.
bool speed_item(uint16_t code, bool rules_variant) {
    switch (code) {
        case ORVANE_GP_ITEM_MUSHROOM:
        case ORVANE_GP_ITEM_TRIPLE_MUSHROOM:
        case ORVANE_GP_ITEM_GOLDEN_MUSHROOM:
        case ORVANE_GP_ITEM_STAR:
        case ORVANE_GP_ITEM_DOUBLE_MUSHROOM: return true;
        case ORVANE_GP_ITEM_GOLDEN_IN_USE: return rules_variant;
        default: return false;
    }
}

// Upright on level ground, heading level: about a thousandth of a unit of slack on each axis.
bool level_kart(const orvane_mesh_kart_state& k) {
    // 0x100000 is 1/1024 in Q30 and 0x3FF00000 is 1023/1024. The signed test on up.z is needed
    // because an upside-down kart also has a small x and y.
    return within(k.up.x, 0x100000) && within(k.up.y, 0x100000) && k.up.z >= 0x3FF00000 &&
           within(k.forward.z, 0x100000);
}

// Height of the ground under the kart, taken from its centre. It is compared for equality with
// route nodes and triangle corners, so a kart even 1/65536 m off the ground's height gets no
// window.
int64_t foot_height(const orvane_mesh_racer& r) {
    return int64_t{r.run.kart.position.z} - r.rules->body_radius - r.rules->body_height;
}

// The direction from `a` to `b` lies within 10 degrees of the heading.
bool along_heading(const int64_t a[3], const int64_t b[3], const orvane_fixed_3d_vec& forward) {
    const orvane_fixed_3d_wide_vec d{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    orvane_fixed_3d_vec unit{};
    // The dot product of two Q30 vectors is in Q60, which is why cos_10 has that scale. If the
    // difference cannot be normalised the answer is false, so a leg without a usable direction
    // counts as not straight.
    return orvane_fixed_3d_normalize(&d, &unit) && orvane_fixed_3d_dot(&unit, &forward) > cos_10;
}

// Signed length of the way from a to b measured along f. A leg 8 degrees off the heading therefore
// counts for slightly less than its own length, and one pointing backwards is negative.
int64_t along(const int64_t a[3], const int64_t b[3], const orvane_fixed_3d_vec& f) {
    return ((b[0] - a[0]) * f.x + (b[1] - a[1]) * f.y + (b[2] - a[2]) * f.z) / q30;
}

// Straight distance in position units. With both points inside the world limit a squared
// difference is at most 2^58, so the sum of three fits.
int64_t length_of(const int64_t a[3], const int64_t b[3]) {
    uint64_t s = 0;
    for (int i = 0; i < 3; ++i) s += static_cast<uint64_t>((b[i] - a[i]) * (b[i] - a[i]));
    return static_cast<int64_t>(orvane_fixed_3d_sqrt(s));
}

// The range test comes before the narrowing to 32 bits; a point outside the world limit counts as
// no crossing.
bool crosses(const orvane_course_3d_checkpoint_info& gate, const int64_t a[3], const int64_t b[3]) {
    int32_t p[3], q[3];
    for (int i = 0; i < 3; ++i) {
        if (!within(a[i], world) || !within(b[i], world)) return false;
        p[i] = static_cast<int32_t>(a[i]);
        q[i] = static_cast<int32_t>(b[i]);
    }
    int64_t fraction = 0;
    return orvane_mesh_racer_gate_crossing(&gate, p, q, &fraction);
}

// What both boost windows ask of the racer and the pilot that drives it.
bool common_ready(const orvane_mesh_racer& r, const orvane_mesh_time_trial_pilot_state& pilot) {
    // The pointer tests must come first: the rest of this function and both windows dereference
    // the course and the rules once this has passed.
    if (r.course == nullptr || r.rules == nullptr || !orvane_mesh_kart_rules_valid(r.rules) ||
        !orvane_mesh_kart_state_valid(&r.run.kart) || r.course->table_count > 32 || pilot.valid != 1)
        return false;
    // Course, mode and both profile words must match what the pilot was set up with. Its route,
    // node and edge indices would otherwise be looked up in the tables of a different course.
    const orvane_mesh_kart_state& k = r.run.kart;
    return racing_mode(r.mode) && r.mode == pilot.mode && pilot.controller.course == r.course->course_id &&
           pilot.controller.profile[0] == r.rules->profile_id && pilot.controller.profile[1] == r.rules->profile_tag &&
           r.run.phase == orvane_mesh_phase_racing && r.run.hazard_grace == 0 && k.hold_ticks == 0 && k.grounded &&
           level_kart(k);
}

// The pilot's route, closed, of kind 0 and at most 1,024 nodes, and its current segment read as
// the from node's only edge.
bool pilot_segment(const orvane_mesh_racer& r, const orvane_mesh_time_trial_pilot_state& pilot,
                   orvane_course_3d_route_info& route, orvane_course_3d_route_node_info& target) {
    const orvane_mesh_cpu& k = pilot.controller;
    orvane_course_3d_route_node_info from{};
    uint32_t to = 0;
    // The negative test precedes the cast, which would turn -1 into a huge index. The pilot's
    // stored edge and to node must agree with the course tables, because the route walks below
    // start from that to node.
    if (k.route < 0 || !orvane_course_3d_route(r.course, static_cast<uint32_t>(k.route), &route) || route.kind != 0 ||
        route.loop != 1 || route.node_count < 1 || route.node_count > max_route_nodes ||
        !route3d::in_route(route, k.from_node) || !orvane_course_3d_route_node(r.course, k.from_node, &from) ||
        from.edge_count != 1 || from.edge_first != k.edge || !orvane_course_3d_route_edge(r.course, k.edge, &to) ||
        to != k.to_node || !route3d::in_route(route, to) || !orvane_course_3d_route_node(r.course, to, &target))
        return false;
    for (int i = 0; i < 3; ++i)
        if (!within(target.position[i], world)) return false;
    return true;
}

// The next node of a single-edge node of the route, or false.
bool next_node(const orvane_course_3d* c, const orvane_course_3d_route_info& route, uint32_t at, uint32_t* next,
               orvane_course_3d_route_node_info& out) {
    orvane_course_3d_route_node_info n{};
    // The order matters: the edge read fills *next, which the following tests use as an index. A
    // node with several edges ends the walk, since the way the pilot would take there is not
    // determined.
    return orvane_course_3d_route_node(c, at, &n) && n.edge_count == 1 && orvane_course_3d_route_edge(c, n.edge_first, next) &&
           route3d::in_route(route, *next) && orvane_course_3d_route_node(c, *next, &out) &&
           within(out.position[0], world) && within(out.position[1], world) && within(out.position[2], world);
}

void position_of(const orvane_course_3d_route_node_info& n, int64_t out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = n.position[i];
}

bool continuous_route(const orvane_course_3d* c, const orvane_course_3d_route_info& route) {
    // The route has to carry this property as a boolean with a non-zero value. A missing property
    // or one of another type counts as no.
    orvane_course_3d_property p{};
    return orvane_course_3d_property_find(c, route.property_first, route.property_count, "tova:route-pilot-continuous",
                                          &p) == 1 &&
           p.type == ORVANE_COURSE_3D_PROPERTY_BOOLEAN && orvane_course_3d_property_int(p) != 0;
}

// The pilot's route runs level and straight from the kart over the finish gate.
bool finish_route_clear(const orvane_mesh_racer& r, const orvane_mesh_time_trial_pilot_state& pilot,
                        const orvane_course_3d_checkpoint_info& finish, int64_t foot) {
    orvane_course_3d_route_info route{};
    orvane_course_3d_route_node_info target{};
    // The target must lie at exactly the foot height, so a route that climbs or drops by one unit
    // before the finish closes the window.
    if (!pilot_segment(r, pilot, route, target) || !continuous_route(r.course, route) || target.position[2] != foot)
        return false;
    const orvane_mesh_kart_state& k = r.run.kart;
    const int64_t kart[3] = {k.position.x, k.position.y, foot};
    int64_t a[3];
    position_of(target, a);
    if (!along_heading(kart, a, k.forward)) return false;
    // The crossing is tested before the leg's length is added, so the leg that reaches the finish
    // is not measured against the 40 m limit.
    if (crosses(finish, kart, a)) return true;
    int64_t length = length_of(kart, a);
    uint32_t at = pilot.controller.to_node;
    // The route is a closed loop, so the node count bounds the walk; without it, nodes at almost
    // the same place could be circled for a long time before the length limit is reached.
    for (uint32_t s = 0; s < route.node_count; ++s) {
        uint32_t next = 0;
        orvane_course_3d_route_node_info n{};
        if (!next_node(r.course, route, at, &next, n) || n.position[2] != foot) return false;
        int64_t b[3];
        position_of(n, b);
        // Every leg is compared with the kart's own heading, not with the leg before it, so small
        // bends cannot add up. With legs turned by 4, 8 and 12 degrees the third is refused,
        // although each bends by just 4 from the last.
        if (!along_heading(a, b, k.forward)) return false;
        if (crosses(finish, a, b)) return true;
        length += length_of(a, b);
        if (length > reach) return false;
        std::memcpy(a, b, sizeof a);
        at = next;
    }
    return false;
}

// An exact fraction with a positive denominator.
struct ratio {
    int64_t num;
    int64_t den;
};
// Cross-multiplying avoids rounding and is valid because both denominators are positive. The terms
// made from edge products can reach about 2^60, so their products need 128 bits.
bool less(const ratio& a, const ratio& b) { return static_cast<i128>(a.num) * b.den < static_cast<i128>(b.num) * a.den; }

// A stretch of a line as fractions of its length, with lo strictly below hi when
// finish_triangle_interval returns it.
struct interval {
    ratio lo;
    ratio hi;
};

// The part of the line (parameter 0..1) that lies over the triangle seen from above; false when
// it is empty. The triangle winds counter-clockwise seen from above.
bool finish_triangle_interval(const orvane_mesh_triangle& t, const int64_t s[3], const int64_t e[3], interval& out) {
    const orvane_fixed_3d_vec* v[3] = {&t.a, &t.b, &t.c};
    ratio lo{0, 1}, hi{1, 1};
    for (int i = 0; i < 3; ++i) {
        const orvane_fixed_3d_vec& p = *v[i];
        const orvane_fixed_3d_vec& q = *v[(i + 1) % 3];
        const int64_t ex = int64_t{q.x} - p.x, ey = int64_t{q.y} - p.y;
        // h and l tell on which side of the edge the line's start and end lie: positive is inside,
        // zero is on the edge and still counts as inside. A line along an edge shared by two
        // triangles is thus covered by both.
        const int64_t h = ex * (s[1] - p.y) - ey * (s[0] - p.x);
        const int64_t l = ex * (e[1] - p.y) - ey * (e[0] - p.x);
        if (h < 0 && l < 0) return false;
        if (h < 0) {
            // The line enters across this edge. With h = -2 and l = 6 it does so at 2/8, a quarter
            // of the way, and the denominator l - h is positive because l is not negative here.
            const ratio c{-h, l - h};
            if (less(lo, c)) lo = c;
        } else if (l < 0) {
            // The line leaves across this edge. With h = 6 and l = -2 that is at 6/8, so the last
            // quarter is cut off.
            const ratio c{h, h - l};
            if (less(c, hi)) hi = c;
        }
    }
    // Touching the triangle in a single point leaves lo equal to hi and counts as empty.
    if (!less(lo, hi)) return false;
    out = {lo, hi};
    return true;
}

// Seen from above, the line from `start` to `end` runs over level driveable ground at the foot
// height only, with nothing tilted (walls, ramps) anywhere near it.
bool finish_clear_line(const orvane_mesh_racer& r, const int64_t start[3], const int64_t end[3], int64_t foot) {
    const orvane_mesh* mesh = r.collision_mesh;
    if (mesh == nullptr || mesh->next_triangle == nullptr || mesh->triangle == nullptr || mesh->surface == nullptr ||
        mesh->triangle_count < 1 || mesh->triangle_count > orvane_mesh_max_triangles || !within(foot, world))
        return false;
    for (int i = 0; i < 3; ++i)
        if (!within(start[i], world) || !within(end[i], world)) return false;
    const orvane_fixed_3d_vec p{static_cast<int32_t>(start[0]), static_cast<int32_t>(start[1]),
                                static_cast<int32_t>(start[2])};
    const orvane_fixed_3d_vec q{static_cast<int32_t>(end[0]), static_cast<int32_t>(end[1]), static_cast<int32_t>(end[2])};
    orvane_fixed_3d_vec lo{}, hi{};
    // The box around the line is widened by the body radius, so a wall beside the path is found
    // even if the line itself misses it.
    if (!orvane_mesh_query_bounds(&p, &q, static_cast<uint32_t>(r.rules->body_radius), &lo, &hi)) return false;
    // Raising the bottom of the box to the foot height drops triangles that lie wholly below the
    // ground. Ground at exactly the foot height stays, because the overlap test below is strict.
    lo.z = static_cast<int32_t>(foot);
    if (lo.z > hi.z) return false;
    interval kept[max_examined];
    uint32_t count = 0, examined = 0;
    orvane_mesh_walk walk;
    orvane_mesh_walk_begin(&walk, mesh, &lo, &hi, 0);
    while (true) {
        uint32_t index = 0;
        const int found = orvane_mesh_walk_next(&walk, &index);
        if (found < 0) return false;
        if (found == 0) break;
        // Too many triangles refuses the line instead of judging it on part of the mesh.
        if (++examined > max_examined) return false;
        orvane_mesh_triangle t{};
        if (!mesh->triangle(mesh->context, index, &t)) return false;
        const orvane_fixed_3d_vec* v[3] = {&t.a, &t.b, &t.c};
        bool overlaps = true;
        for (int axis = 0; axis < 3; ++axis) {
            int32_t mn = INT32_MAX, mx = INT32_MIN;
            for (const orvane_fixed_3d_vec* w : v) {
                const int32_t c = axis == 0 ? w->x : axis == 1 ? w->y
                                                               : w->z;
                mn = c < mn ? c : mn;
                mx = c > mx ? c : mx;
            }
            const int32_t bl = axis == 0 ? lo.x : axis == 1 ? lo.y
                                                            : lo.z;
            const int32_t bh = axis == 0 ? hi.x : axis == 1 ? hi.y
                                                            : hi.z;
            if (mx < bl || mn > bh) overlaps = false;
        }
        // A triangle the walk delivers is tested against the box itself, so a tilted one that does
        // not reach the box cannot refuse the line.
        if (!overlaps) continue;
        orvane_fixed_3d_vec n{};
        // A tilted triangle inside the box refuses the whole line. It must be tested before the
        // level ones are sorted out, or walls and ramps would merely be skipped.
        if (!orvane_mesh_triangle_in_range(&t) || !orvane_mesh_query_normal(&t, &n) || n.x != 0 || n.y != 0)
            return false;
        // Level triangles that face down or lie at another height are no obstacle, but they cover
        // nothing either.
        if (n.z != 0x40000000 || t.a.z != foot || t.b.z != foot || t.c.z != foot) continue;
        orvane_mesh_surface s{};
        if (!mesh->surface(mesh->context, t.surface_index, &s)) return false;
        // Such a surface is left out and does not refuse the line at once. The line still fails if
        // no other triangle covers that stretch.
        if (s.kind > 2) continue;
        interval part{};
        if (finish_triangle_interval(t, start, end, part)) kept[count++] = part;
    }
    // Extend the covered stretch from 0 until it reaches 1 or a pass adds nothing.
    ratio covered{0, 1};
    const ratio whole{1, 1};
    // The stretches come in mesh order, so one pass may not be enough. With 1/2..1 listed before
    // 0..1/2, the first pass reaches 1/2 and the second reaches 1. A pass that grows uses at least
    // one new stretch, which bounds the number of passes by the count.
    for (uint32_t pass = 0; pass <= count && less(covered, whole); ++pass) {
        bool grew = false;
        for (uint32_t i = 0; i < count; ++i) {
            // A stretch joins if it starts at or before the covered end. The fractions are exact,
            // so neighbouring triangles meet without a false gap from rounding.
            if (!less(covered, kept[i].lo) && less(covered, kept[i].hi)) {
                covered = kept[i].hi;
                grew = true;
            }
        }
        if (!grew) break;
    }
    return !less(covered, whole);
}

int finish_window(const orvane_mesh_racer& r, const orvane_mesh_time_trial_pilot_state& pilot,
                  orvane_mesh_time_trial_pilot_finish* out) {
    // A window exists just on the last lap, when the laps done plus one equal the course's laps.
    // With 3 laps that is after 2 have been counted.
    if (!common_ready(r, pilot) || !r.run.lap_armed) return 0;
    const orvane_course_3d* c = r.course;
    orvane_course_3d_meta_info meta{};
    const orvane_course_3d_table_view* gates = orvane_course_3d_table(c, orvane_course_3d_tag("CPNT"));
    if (!orvane_course_3d_meta(c, &meta) || meta.laps == 0 || meta.laps != r.run.laps + 1 || gates == nullptr ||
        gates->rows < 1 || gates->rows > max_gates)
        return 0;
    const orvane_mesh_kart_state& k = r.run.kart;
    const int64_t position[3] = {k.position.x, k.position.y, k.position.z};
    const int32_t f[3] = {k.forward.x, k.forward.y, k.forward.z};
    int32_t now[3], probe[3];
    for (int i = 0; i < 3; ++i) {
        // The probe is the point 40 m along the heading. Gate fractions are measured on the line
        // from the kart to it, so half of q30 means 20 m.
        const int64_t p = position[i] + int64_t{f[i]} * reach / q30;
        if (!within(p, world)) return 0;
        now[i] = static_cast<int32_t>(position[i]);
        probe[i] = static_cast<int32_t>(p);
    }

    // The gates the probe would pass, walked as a lap counts them, up to the finish gate.
    const int32_t body = r.rules->body_radius;
    uint64_t visited[max_gates / 64] = {};
    // Starts below any fraction so that the first gate is accepted wherever it is crossed.
    // Afterwards a gate must not be crossed before the previous one, which keeps the gates in
    // driving order.
    int64_t last = INT64_MIN;
    int64_t current = r.run.checkpoint;
    uint32_t walked = 0;
    orvane_course_3d_checkpoint_info finish{};
    // A round either fails or marks one more gate as visited, and a visited gate is not taken
    // again, so the loop ends after at most as many rounds as there are gates.
    for (bool found = false; !found;) {
        orvane_course_3d_checkpoint_info g{};
        if (current < 0 || !orvane_course_3d_checkpoint(c, static_cast<uint32_t>(current), &g)) return 0;
        bool any = false;
        int64_t best = 0;
        uint32_t best_gate = 0;
        orvane_course_3d_checkpoint_info best_info{};
        for (uint32_t e = 0; e < g.edge_count; ++e) {
            uint32_t t = 0;
            orvane_course_3d_checkpoint_info next{};
            // The first test keeps edge_first + e from wrapping round. The target index must be
            // below the row count because it then selects a bit in visited.
            if (g.edge_first > 0xFFFFFFFFu - e || !orvane_course_3d_checkpoint_edge(c, g.edge_first + e, &t) ||
                t >= gates->rows || !orvane_course_3d_checkpoint(c, t, &next))
                return 0;
            if (visited[t / 64] & (uint64_t{1} << (t % 64))) continue;
            // The opening is narrowed by the body radius on both axes, so the kart's whole width
            // has to fit and not just its centre. A gate no larger than the body is passed over.
            if (next.half_axis <= body || next.half_cross <= body) continue;
            next.half_axis -= body;
            next.half_cross -= body;
            next.flags |= 4u;
            int64_t fraction = 0;
            if (!orvane_mesh_racer_gate_crossing(&next, now, probe, &fraction) || fraction < last) continue;
            // Of several successors the one crossed first wins; at equal fractions the edge listed
            // first is kept.
            if (!any || fraction < best) {
                any = true;
                best = fraction;
                best_gate = t;
                best_info = next;
            }
        }
        if (!any) return 0;
        visited[best_gate / 64] |= uint64_t{1} << (best_gate % 64);
        last = best;
        current = best_gate;
        ++walked;
        if (best_info.flags & 1u) {
            // This is the narrowed copy, so finish_route_clear also tests the pilot's route
            // against the smaller opening.
            finish = best_info;
            found = true;
        }
    }

    int64_t crossing[3], line_end[3];
    for (int i = 0; i < 3; ++i) {
        crossing[i] = position[i] + (int64_t{probe[i]} - position[i]) * last / q30;
        // A forward component of 1.0 divided by 2048 is 0x80000, so the ground has to stay clear
        // for 8 m beyond the crossing.
        line_end[i] = crossing[i] + f[i] / 2048;
        if (!within(crossing[i], world) || !within(line_end[i], world)) return 0;
    }
    const int64_t foot = foot_height(r);
    if (!within(foot, world) || !finish_route_clear(r, pilot, finish, foot) ||
        !finish_clear_line(r, position, line_end, foot))
        return 0;
    // The result is written after the last test, so a refused call leaves it untouched. A null
    // pointer asks for the yes or no alone, as the press functions do.
    if (out != nullptr) {
        for (int i = 0; i < 3; ++i) out->crossing[i] = static_cast<int32_t>(crossing[i]);
        out->distance = static_cast<int32_t>(last * reach / q30);
        out->gates = walked;
    }
    return 1;
}

// How far ahead the route runs level and straight (span, at most 40 m) and the speed it lets the
// kart keep there (cap).
bool boost_route_span(const orvane_mesh_racer& r, const orvane_mesh_time_trial_pilot_state& pilot, int64_t foot,
                      int64_t* span, int64_t* cap) {
    orvane_course_3d_route_info route{};
    orvane_course_3d_route_node_info target{};
    if (!pilot_segment(r, pilot, route, target)) return false;
    const int32_t top = r.rules->top_speed;
    const int64_t corner = pilot.controller.corner_speed;
    int64_t c = orvane_mesh_cpu_limit(target.target_speed, top);
    const orvane_mesh_kart_state& k = r.run.kart;
    const int64_t kart[3] = {k.position.x, k.position.y, foot};
    int64_t a[3];
    position_of(target, a);
    int64_t s = 0;
    // The first node already being off the line leaves the span at 0, which the test at the end
    // refuses.
    if (target.position[2] != foot || !along_heading(kart, a, k.forward)) {
        if (corner < 1) return false;
        c = c < corner ? c : corner;
    } else {
        s = along(kart, a, k.forward);
        // The span is clamped at 40 m, which also ends the walk. A node 15 m ahead followed by a
        // leg of 30 m gives 40, not 45.
        s = s < reach ? s : reach;
        uint32_t at = pilot.controller.to_node;
        for (uint32_t n = 0; n < route.node_count && s < reach; ++n) {
            uint32_t next = 0;
            orvane_course_3d_route_node_info b_node{};
            int64_t b[3] = {};
            const bool read = next_node(r.course, route, at, &next, b_node);
            if (read) position_of(b_node, b);
            // Where the straight ends the span stops at the last good node, and the kart must be
            // down to the corner speed by then. A node that cannot be read is treated like a bend.
            if (!read || b_node.position[2] != foot || !along_heading(a, b, k.forward)) {
                if (corner < 1) return false;
                c = c < corner ? c : corner;
                break;
            }
            s += along(a, b, k.forward);
            s = s < reach ? s : reach;
            const int64_t limit = orvane_mesh_cpu_limit(b_node.target_speed, top);
            // The slowest node along the span sets the cap, since the kart passes them all.
            c = c < limit ? c : limit;
            std::memcpy(a, b, sizeof a);
            at = next;
        }
    }
    if (s <= 0 || c <= 0) return false;
    *span = s;
    *cap = c;
    return true;
}

bool midrace_boost_window(const orvane_mesh_racer& r, const orvane_mesh_time_trial_pilot_state& pilot,
                          const orvane_mesh_item_rules& rules, uint16_t code, uint32_t input) {
    if (!common_ready(r, pilot) || r.collision_mesh == nullptr) return false;
    const orvane_mesh_kart_rules& kr = *r.rules;
    const orvane_mesh_kart_state& k = r.run.kart;
    const int64_t top = kr.top_speed;
    const int64_t boost_scale = word(rules, ORVANE_MESH_ITEM_BOOST_SPEED_SCALE);
    const int64_t star_scale = word(rules, ORVANE_MESH_ITEM_STAR_SPEED_SCALE);
    constexpr int64_t limit40 = int64_t{1} << 40;
    // The low half of the input is the signed steering; the buttons are in the high half, which
    // press_blocked tests.
    const int16_t steering = static_cast<int16_t>(input & 0xFFFFu);
    // The limit on the products comes before they are used. The remaining tests demand a kart that
    // drives straight: no drift in progress, no slip and little steering.
    if (top * boost_scale > limit40 || top * star_scale > limit40 || k.drift_direction != 0 || k.drift_charge != 0 ||
        k.drift_tier != 0 || k.slip_angle != 0 || !within(steering, 2048) || !within(k.steering, 4096) ||
        pilot.controller.lookahead > reach)
        return false;

    // Firm, ordinary ground under the kart.
    const orvane_mesh* mesh = r.collision_mesh;
    orvane_mesh_surface ground{};
    // The surface index is negative when there is none, so that is tested before the cast. 0x10000
    // is 1.0, which means a surface that changes neither speed nor gravity.
    if (mesh->surface == nullptr || k.floor_surface < 0 ||
        !mesh->surface(mesh->context, static_cast<uint32_t>(k.floor_surface), &ground) || ground.kind > 2 ||
        ground.speed != 0x10000 || ground.gravity_scale != 0x10000)
        return false;

    // Moving forward, hardly sliding sideways.
    const int64_t forward_part = orvane_fixed_3d_dot(&k.velocity, &k.forward);
    // Requires at least one speed unit of motion along the heading, which also rules out standing
    // still and reversing.
    if (forward_part < q30) return false;
    const int64_t along_speed = forward_part / q30;
    // Taking the forward part out of the velocity leaves the sideways slide. Its size is limited
    // to 0x4000, a quarter of 0x10000, and is added to the safety margin below.
    const int64_t cx = k.velocity.x - along_speed * k.forward.x / q30;
    const int64_t cy = k.velocity.y - along_speed * k.forward.y / q30;
    const int64_t cross = static_cast<int64_t>(orvane_fixed_3d_sqrt(static_cast<uint64_t>(cx * cx + cy * cy)));
    if (cross > 0x4000) return false;

    int64_t ticks, accel, product;
    if (code == ORVANE_GP_ITEM_STAR) {
        ticks = word(rules, ORVANE_MESH_ITEM_STAR_TICKS_PLAYER);
        accel = word(rules, ORVANE_MESH_ITEM_STAR_ACCEL);
        product = star_scale * top;
    } else {
        ticks = word(rules, ORVANE_MESH_ITEM_BOOST_TICKS);
        accel = word(rules, ORVANE_MESH_ITEM_BOOST_ACCEL);
        // The boost is scaled from a top speed of at least 1564779, so a slower kart is planned
        // with that value.
        product = boost_scale * (top > 1564779 ? top : 1564779);
    }
    const int64_t boost_cap = product / 65536;
    const int64_t step = orvane_fixed_3d_dt(static_cast<int32_t>(accel > INT32_MAX ? INT32_MAX : accel));

    const int64_t foot = foot_height(r);
    int64_t span = 0, route_cap = 0;
    if (!within(foot, world) || !boost_route_span(r, pilot, foot, &span, &route_cap)) return false;
    // The stronger of coasting and braking is assumed for slowing down. It must be positive
    // because the braking distance is divided by it.
    const int64_t decel = orvane_mesh_cpu_coast(kr) > orvane_mesh_cpu_brake(kr) ? orvane_mesh_cpu_coast(kr)
                                                                                : orvane_mesh_cpu_brake(kr);
    if (decel < 1) return false;

    // The ground the boost covers, then the two ticks before the pilot reacts, its lookahead and
    // the braking back to the route's speed.
    const int64_t margin = 0x8000 + cross;
    const int64_t horizontal = static_cast<int64_t>(orvane_fixed_3d_sqrt(static_cast<uint64_t>(
        int64_t{k.velocity.x} * k.velocity.x + int64_t{k.velocity.y} * k.velocity.y)));
    int64_t v = k.speed > horizontal ? k.speed : horizontal;
    int64_t distance = 0;
    for (int64_t t = 0; t < ticks; ++t) {
        v = v + step < boost_cap ? v + step : boost_cap;
        // Adding one less than the divisor before the shift rounds each tick's travel up, so the
        // sum is not too short. Leaving at 40 m also ends the loop early when the tick count is
        // large.
        distance += ((v + margin) * TOVA_TICK_NUMERATOR + (int64_t{1} << TOVA_TICK_SHIFT) - 1) >> TOVA_TICK_SHIFT;
        if (distance > reach) return false;
    }
    const int64_t fastest = v + margin;
    int64_t braking = 0;
    if (route_cap < fastest) {
        // Braking distance is the difference of the squared speeds over twice the deceleration,
        // rounded up. From 10 to 6 at 5 it is (64 + 9) / 10 = 7 instead of 6.4.
        const i128 squares = static_cast<i128>(fastest) * fastest - static_cast<i128>(route_cap) * route_cap;
        braking = static_cast<int64_t>((squares + 2 * decel - 1) / (2 * decel));
    }
    const int64_t need = ((fastest * (2 * TOVA_TICK_NUMERATOR) + (int64_t{1} << TOVA_TICK_SHIFT) - 1) >> TOVA_TICK_SHIFT) + pilot.controller.lookahead + distance +
                         braking + kr.body_radius;
    // The whole manoeuvre must fit into the straight part of the route; less than one metre is
    // refused as well.
    if (need < 0x10000 || need > reach || need > span) return false;

    // Three lines of that length: under the kart's right side, its middle and its left side.
    const int64_t position[3] = {k.position.x, k.position.y, k.position.z};
    // The heading turned a quarter to the right and scaled to the body radius. For a heading along
    // +y it is (radius, 0).
    const int64_t right[3] = {int64_t{kr.body_radius} * k.forward.y / q30, -int64_t{kr.body_radius} * k.forward.x / q30,
                              0};
    const int64_t f[3] = {k.forward.x, k.forward.y, k.forward.z};
    for (int side = 1; side >= -1; --side) {
        int64_t start[3], end[3];
        for (int i = 0; i < 3; ++i) {
            start[i] = position[i] + side * right[i];
            end[i] = start[i] + f[i] * need / q30;
        }
        if (!finish_clear_line(r, start, end, foot)) return false;
    }
    return true;
}

// The conditions under which no speed item is used this tick.
bool press_blocked(const orvane_mesh_racer& r, const orvane_mesh_item_inventory_slot& slot,
                   const orvane_mesh_item_racer_status& status, uint16_t code, bool golden_window_only_for_follow_up,
                   uint32_t input) {
    if (slot.spinning || slot.prev_use || status.boost_request || status.boost_left || status.star_left ||
        status.spin_left)
        return true;
    const bool golden = status.golden_left != 0;
    // With follow-ups allowed, a running golden period and the in-use code must occur together or
    // not at all. Without them a running golden period blocks the press.
    if (golden_window_only_for_follow_up ? golden != (code == ORVANE_GP_ITEM_GOLDEN_IN_USE) : golden) return true;
    // Accelerate must be the one button held; a further button in the high half blocks the press.
    if ((input >> 16) != orvane_mesh_kart_button_accelerate) return true;
    const orvane_mesh_kart_state& k = r.run.kart;
    return k.mini_turbo_ticks[0] || k.mini_turbo_ticks[1] || k.mini_turbo_ticks[2] || k.dash_ticks;
}

}  // namespace

int orvane_mesh_time_trial_pilot_finish_window(const orvane_mesh_racer* racer,
                                               const orvane_mesh_time_trial_pilot_state* pilot,
                                               orvane_mesh_time_trial_pilot_finish* out) {
    if (racer == nullptr || pilot == nullptr) return 0;
    return finish_window(*racer, *pilot, out);
}

uint8_t orvane_mesh_time_trial_pilot_item_press_rules(const orvane_mesh_racer* racer,
                                                      const orvane_mesh_time_trial_pilot_state* pilot,
                                                      const orvane_mesh_item_inventory_slot* slot,
                                                      const orvane_mesh_item_racer_status* status,
                                                      const orvane_mesh_item_rules* rules, uint32_t input,
                                                      uint8_t decision) {
    if (racer == nullptr || pilot == nullptr || slot == nullptr || status == nullptr || rules == nullptr ||
        !orvane_mesh_item_rules_valid(rules))
        return 0;
    // Without a valid pilot the caller's decision passes. For a speed item under a valid pilot it
    // is replaced by the result of the windows.
    if (pilot->valid != 1) return decision;
    const uint16_t code = static_cast<uint16_t>(slot->held);
    if (!speed_item(code, true)) return decision;
    if (press_blocked(*racer, *slot, *status, code, true, input)) return 0;
    // The finish is tried first and suffices alone, so a press there does not need room for
    // braking.
    if (finish_window(*racer, *pilot, nullptr)) return 1;
    return midrace_boost_window(*racer, *pilot, *rules, code, input) ? 1 : 0;
}

uint8_t orvane_mesh_time_trial_pilot_item_press(const orvane_mesh_racer* racer,
                                                const orvane_mesh_time_trial_pilot_state* pilot,
                                                const orvane_mesh_item_inventory_slot* slot,
                                                const orvane_mesh_item_racer_status* status, uint32_t input,
                                                uint8_t decision) {
    if (racer == nullptr || pilot == nullptr || slot == nullptr || status == nullptr) return 0;
    if (pilot->valid != 1) return decision;
    const uint16_t code = static_cast<uint16_t>(slot->held);
    // Without item rules the golden mushroom in use is not judged here, and the finish is the one
    // window that can cause a press.
    if (!speed_item(code, false)) return decision;
    if (press_blocked(*racer, *slot, *status, code, false, input)) return 0;
    return finish_window(*racer, *pilot, nullptr) ? 1 : 0;
}

uint8_t orvane_mesh_time_trial_pilot_defensive_hold(const orvane_mesh_items* items, const orvane_mesh_time_trial* run,
                                                    const orvane_mesh_item_rules* rules, uint32_t racer,
                                                    uint32_t input, uint8_t decision) {
    if (items == nullptr || run == nullptr || rules == nullptr || !orvane_mesh_item_rules_valid(rules)) return 0;
    const uint32_t count = items->status.racer_count;
    // These refusals give 0 even when the incoming decision is 1.
    if (count == 0 || count > ORVANE_MESH_ITEM_MAX_RACERS || racer >= count || decision > 1 ||
        run->phase != orvane_mesh_phase_racing || run->kart.hold_ticks != 0 ||
        ((input >> 16) & orvane_mesh_kart_button_fourth) != 0 || run->hazard_grace != 0)
        return 0;
    bool holding = false;
    for (const orvane_mesh_item_actor& a : items->actors)
        holding = holding || (a.owner == racer && a.kind == ORVANE_MESH_ITEM_ACTOR_HELD &&
                              a.code == ORVANE_GP_ITEM_GREEN_SHELL && a.serial != 0);
    // From here on the racer holds a green shell and no press was decided, so the loop below can
    // turn the 0 into a 1.
    if (decision == 1 || !holding) return decision;

    const orvane_mesh_kart_state& k = run->kart;
    const int64_t range = word(*rules, ORVANE_MESH_ITEM_AIM_RANGE);
    const int32_t rp[3] = {k.position.x, k.position.y, k.position.z};
    const int32_t rv[3] = {k.velocity.x, k.velocity.y, k.velocity.z};
    for (int i = 0; i < 3; ++i)
        if (!within(rp[i], world) || !within(rv[i], 0x1000000)) return 0;
    for (const orvane_mesh_item_actor& a : items->actors) {
        if (a.owner == racer || a.owner >= count || a.kind != ORVANE_MESH_ITEM_ACTOR_MOVING || a.serial == 0 ||
            (a.code != ORVANE_GP_ITEM_GREEN_SHELL && a.code != ORVANE_GP_ITEM_RED_SHELL))
            continue;
        const int32_t ap[3] = {a.body.position.x, a.body.position.y, a.body.position.z};
        const int32_t av[3] = {a.body.velocity.x, a.body.velocity.y, a.body.velocity.z};
        bool in_range = true;
        int64_t squared = 0, closing = 0;
        for (int i = 0; i < 3; ++i) {
            if (!within(ap[i], world) || !within(av[i], 0x1000000)) in_range = false;
            const int64_t d = int64_t{ap[i]} - rp[i];
            squared += d * d;
            // The sum is negative when the distance is shrinking. A shell 10 ahead moving at -3
            // towards a kart moving at 2 gives 10 * (-3 - 2) = -50; at equal velocities it is 0
            // and does not count as closing.
            closing += d * (int64_t{av[i]} - rv[i]);
        }
        // Squared distances are compared, which needs no root; a shell at exactly the aim range
        // still counts.
        if (!in_range || static_cast<uint64_t>(squared) > static_cast<uint64_t>(range * range)) continue;
        // A red shell aimed at this racer counts within range even while it is not getting closer;
        // other shells must be closing in.
        if (closing < 0 || (a.code == ORVANE_GP_ITEM_RED_SHELL && a.target == racer)) return 1;
    }
    return 0;
}
