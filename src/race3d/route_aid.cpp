/*
 * Steers a kart along a course's CPU route and turns the result into a drive input of steering and
 * buttons. The plain pilot keeps no state: on each call it finds the nearest route segment, aims
 * two metres ahead and chooses a speed cap. The step functions sit above it and, for routes marked
 * continuous, run a CPU controller whose state the caller hands back on the next tick. With
 * several closed routes the controller is set up on the one with the lowest nominal lap cost. A
 * separate function estimates from the route length how many ticks a piloted run may take.
 */
#include "race3d/route_aid.h"

#include "race3d/route_geometry.h"

#include "base/payload_bytes.h"

#include <cstdio>
#include <cstring>

namespace {

using route3d::i128;

// One in the Q30 form of the unit vectors. The product of two such values has 60 fraction bits, so
// dividing by this brings it back to Q30.
constexpr int64_t q30 = int64_t{1} << 30;
// Compared with the dot product of two unit directions; 0.9 corresponds to an angle of about 26
// degrees.
constexpr int64_t cos_09 = 0x0E66666680000000;  // 0.9 in Q60
// The limit is 4096 m in Q16.16. Within it a coordinate difference is at most 2^29, its square
// 2^58, and the sum of three squares still fits 64 bits.
constexpr int32_t world = 0x10000000;
// One allowance covers both the route checks and the pricing, which bounds the time a large route
// table can take.
constexpr uint32_t work_budget = 0x400000;

void clear(char* message, size_t size) {
    if (message != nullptr && size != 0) message[0] = '\0';
}

// Accepts a missing racer or course, so the error texts below can be written before either has
// been checked.
uint32_t course_id(const orvane_mesh_racer* racer) {
    return racer != nullptr && racer->course != nullptr ? racer->course->course_id : 0u;
}

int unavailable(const orvane_mesh_racer* racer, char* message, size_t size) {
    if (message != nullptr && size != 0)
        std::snprintf(message, size, "3D TT course=%u: route aid requires a connected CPU route", course_id(racer));
    return 2;
}

// Returns 1, for bad arguments or state. The other error helpers return 2, for a course or request
// that the aid cannot serve.
int planner_invalid(const orvane_mesh_racer* racer, char* message, size_t size) {
    if (message != nullptr && size != 0)
        std::snprintf(message, size, "3D route pilot course=%u tick=%u: invalid continuous route property/state",
                      course_id(racer), racer != nullptr ? racer->run.tick : 0u);
    return 1;
}

// Reads racer->mode directly, so call it only once racer is known not to be null. The hint is
// printed unsigned: -2 appears as 4294967294.
int explicit_hint(const orvane_mesh_racer* racer, int32_t hint, char* message, size_t size) {
    if (message != nullptr && size != 0)
        std::snprintf(message, size,
                      "3D route pilot course=%u mode=%u hint=%u: explicit hint requires a closed continuous racing "
                      "CPU route",
                      course_id(racer), racer->mode, static_cast<uint32_t>(hint));
    return 2;
}

int work_exhausted(const orvane_mesh_racer* racer, uint32_t work, char* message, size_t size) {
    if (message != nullptr && size != 0)
        std::snprintf(message, size,
                      "3D route pilot course=%u: invalid route or nominal cost work budget exhausted (work=%u)",
                      course_id(racer), work);
    return 2;
}

// 0x10000 when a >= b, 65536 a / b below it, 0 when a < 1 (b > 0).
int64_t fraction(int64_t a, int64_t b) {
    if (a < 1) return 0;
    if (a >= b) return 0x10000;
    // a can approach 2^60 for squared lengths, so multiplying by 65536 needs 128 bits. With a = 1
    // and b = 4 the result is 16384, a quarter in Q16.16.
    return static_cast<int64_t>(static_cast<i128>(a) * 65536 / b);
}

bool racing_mode(uint32_t mode) { return mode == 1 || mode == 4 || mode == 8; }

// The kart's lateral and forward components (Q60) toward a unit direction.
void lateral_forward(const orvane_mesh_kart_state& kart, const orvane_fixed_3d_vec& d, int64_t* lat, int64_t* fwd) {
    // The side axis is the cross product of up and forward, each term divided back from Q60 to
    // Q30. A positive lat lies on that side, and the pilot turns it into positive steering.
    const orvane_fixed_3d_vec& f = kart.forward;
    const orvane_fixed_3d_vec left{
        static_cast<int32_t>((int64_t{kart.up.y} * f.z - int64_t{kart.up.z} * f.y) / q30),
        static_cast<int32_t>((int64_t{kart.up.z} * f.x - int64_t{kart.up.x} * f.z) / q30),
        static_cast<int32_t>((int64_t{kart.up.x} * f.y - int64_t{kart.up.y} * f.x) / q30)};
    *lat = orvane_fixed_3d_dot(&left, &d);
    *fwd = orvane_fixed_3d_dot(&f, &d);
}

bool node_at(const orvane_course_3d* c, uint32_t row, orvane_course_3d_route_node_info& out) {
    return orvane_course_3d_route_node(c, row, &out) != 0;
}

}  // namespace

// Works from the racer's present state alone, so equal states give equal inputs. out is written
// only when 0 is returned.
int orvane_mesh_time_trial_pilot(const orvane_mesh_racer* racer, orvane_mesh_drive_input* out, char* message,
                                 size_t message_size) {
    if (racer == nullptr || out == nullptr || racer->course == nullptr || racer->rules == nullptr) {
        if (message != nullptr && message_size != 0)
            std::snprintf(message, message_size, "3D TT course=%u: route aid needs a racer, course and kart rules",
                          course_id(racer));
        return 1;
    }
    const orvane_course_3d* c = racer->course;
    const orvane_mesh_kart_state& kart = racer->run.kart;
    const orvane_mesh_kart_rules& rules = *racer->rules;
    orvane_mesh_drive_input result{0, 0};
    // Outside the racing phase, or while the kart is held, the answer is a neutral input with
    // status 0, not an error.
    if (racer->run.phase != orvane_mesh_phase_racing || kart.hold_ticks != 0) {
        *out = result;
        clear(message, message_size);
        return 0;
    }
    const orvane_course_3d_table_view* nodes = orvane_course_3d_table(c, orvane_course_3d_tag("RTND"));
    const orvane_course_3d_table_view* edges = orvane_course_3d_table(c, orvane_course_3d_tag("RTED"));
    const int32_t row = route3d::first_cpu_route(c);
    orvane_course_3d_route_info route{};
    // The span is tested by subtraction because node_first + node_count could wrap; the loop below
    // relies on that sum being in range.
    if (nodes == nullptr || edges == nullptr || row < 0 || !orvane_course_3d_route(c, static_cast<uint32_t>(row), &route) ||
        route.node_first > nodes->rows || nodes->rows - route.node_first < route.node_count)
        return unavailable(racer, message, message_size);

    // The nearest segment (node -> target of its first edge) to the kart; the earlier node on a tie.
    const int64_t p[3] = {kart.position.x, kart.position.y, kart.position.z};
    bool found = false;
    uint64_t best = 0;
    uint32_t best_b = 0;
    int64_t best_t = 0, a_best[3] = {}, b_best[3] = {};
    for (uint32_t n = route.node_first; n < route.node_first + route.node_count; ++n) {
        orvane_course_3d_route_node_info a{};
        if (!node_at(c, n, a)) return unavailable(racer, message, message_size);
        // A node without edges starts no segment, so it is passed over. A target outside the
        // route, in contrast, fails the whole call.
        if (a.edge_count == 0) continue;
        uint32_t target = 0;
        orvane_course_3d_route_node_info b{};
        if (!orvane_course_3d_route_edge(c, a.edge_first, &target)) return unavailable(racer, message, message_size);
        if (!route3d::in_route(route, target) || !node_at(c, target, b)) return unavailable(racer, message, message_size);
        int64_t ab[3], length = 0, dot = 0;
        for (int i = 0; i < 3; ++i) {
            ab[i] = int64_t{b.position[i]} - a.position[i];
            length += ab[i] * ab[i];
            dot += (p[i] - a.position[i]) * ab[i];
        }
        // Two nodes at one spot have no direction and would make fraction divide by zero.
        if (length == 0) continue;
        // t is the kart's projection onto the segment, clamped to its ends. On a 10 m segment with
        // the kart level with the middle, t is 0x8000; behind the start it is 0 and past the end
        // 0x10000.
        const int64_t t = fraction(dot, length);
        uint64_t distance = 0;
        for (int i = 0; i < 3; ++i) {
            const int64_t q = int64_t{a.position[i]} + orvane_fixed_3d_mul(static_cast<int32_t>(ab[i]), static_cast<int32_t>(t));
            const int64_t d = p[i] - q;
            distance += static_cast<uint64_t>(d * d);
        }
        // Only a strictly smaller distance replaces the best so far, which keeps the earlier node
        // on a tie.
        if (found && distance >= best) continue;
        found = true;
        best = distance;
        best_b = target;
        best_t = t;
        for (int i = 0; i < 3; ++i) {
            a_best[i] = a.position[i];
            b_best[i] = b.position[i];
        }
    }
    if (!found) return unavailable(racer, message, message_size);

    int64_t ab[3], squared = 0;
    for (int i = 0; i < 3; ++i) {
        ab[i] = b_best[i] - a_best[i];
        squared += ab[i] * ab[i];
    }
    const int64_t length = static_cast<int64_t>(orvane_fixed_3d_sqrt(static_cast<uint64_t>(squared)));
    // length is in Q16 metres and the fraction left is Q16 too, so the product is Q32: 10 m at t =
    // 0x8000 leaves 5 m, or 0x500000000.
    const int64_t remaining = (0x10000 - best_t) * length;  // Q32 metres
    orvane_course_3d_route_node_info b{};
    if (!node_at(c, best_b, b)) return unavailable(racer, message, message_size);
    // The direction on from B, when B has an edge and it can be formed.
    bool turn = false;
    orvane_fixed_3d_vec onward{};
    if (b.edge_count > 0) {
        uint32_t next = 0;
        orvane_course_3d_route_node_info cnode{};
        if (!orvane_course_3d_route_edge(c, b.edge_first, &next) || !node_at(c, next, cnode))
            return unavailable(racer, message, message_size);
        const orvane_fixed_3d_wide_vec bc{int64_t{cnode.position[0]} - b.position[0],
                                          int64_t{cnode.position[1]} - b.position[1],
                                          int64_t{cnode.position[2]} - b.position[2]};
        turn = orvane_fixed_3d_normalize(&bc, &onward) != 0;
    }
    int64_t target[3];
    // The bound is 2 m in Q32. Closer than that, the aim point would pass the end of the segment,
    // so it is carried on round the corner instead.
    if (remaining < 0x200000000) {
        // Near B: aim 2 m past it along the next segment.
        const int64_t beyond = 0x20000 - remaining / 65536;
        // The distance past B is two metres less what is left before it: 0.5 m left puts the
        // target 1.5 m beyond B. Without a usable onward direction the target is B itself.
        const int32_t n[3] = {onward.x, onward.y, onward.z};
        for (int i = 0; i < 3; ++i) target[i] = b_best[i] + (turn ? n[i] * beyond / q30 : 0);
    } else {
        // Adds two metres as a fraction of the segment: on 10 m, length is 655360 and 2^33 /
        // 655360 = 13107, about 0.2. At least two metres remain in this branch, so the sum does
        // not pass 0x10000 and the target stays on the segment.
        const int64_t ahead = best_t + (int64_t{1} << 33) / length;
        const int32_t step = ahead > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(ahead);
        for (int i = 0; i < 3; ++i) target[i] = a_best[i] + orvane_fixed_3d_mul(static_cast<int32_t>(ab[i]), step);
    }

    // Steering toward the target in the kart's ground plane.
    const int64_t up[3] = {kart.up.x, kart.up.y, kart.up.z};
    int64_t d[3] = {target[0] - p[0], target[1] - p[1], target[2] - p[2]};
    // e is the target's height along the kart's up axis. Taking it out leaves a direction in the
    // ground plane, so a slope or a raised route point does not weaken the steering.
    const int64_t e = (d[0] * up[0] + d[1] * up[1] + d[2] * up[2]) / q30;
    for (int i = 0; i < 3; ++i) d[i] -= up[i] * e / q30;
    const orvane_fixed_3d_wide_vec wide{d[0], d[1], d[2]};
    orvane_fixed_3d_vec unit{};
    // No direction is left when the target is at the kart or straight above or below it. The input
    // is then button 2, the one also used when the kart is over its speed cap.
    if (!orvane_fixed_3d_normalize(&wide, &unit)) {
        result.buttons = 2;
        *out = result;
        clear(message, message_size);
        return 0;
    }
    int64_t lat = 0, fwd = 0;
    lateral_forward(kart, unit, &lat, &fwd);
    int64_t steer;
    // A target behind the kart gets full lock, because lat shrinks again towards straight behind
    // and proportional steering would fade out. With lat near zero the turn goes to the positive
    // side.
    if (fwd < -0x3FFFFFFF) {
        steer = lat < -0x3FFFFFFF ? -0x7FFF : 0x7FFF;
    } else {
        // 0xFFFE is twice full lock, so steering saturates once lat reaches 0.5, about 30 degrees
        // off the heading. A lat of 0.25 gives 16383, half lock.
        steer = (lat / q30) * 0xFFFE / q30;
        if (steer > 0x7FFF) steer = 0x7FFF;
        if (steer < -0x7FFF) steer = -0x7FFF;
    }

    // Speed: the node's limit, slowed to 3 m/s when the target is off the heading or B turns sharply.
    int64_t cap = b.target_speed > 0 && b.target_speed < rules.top_speed ? b.target_speed : rules.top_speed;
    // 0x30000 is 3 m/s in Q16.16. Caps already below that are left alone, so this never raises a
    // slow node's limit.
    if (fwd < cos_09 && cap > 0x2FFFF) cap = 0x30000;
    // Within 6 m of B the incoming direction is compared with the onward one, so the kart slows
    // before a turn of more than about 26 degrees, not in it.
    if (remaining <= 0x5FFFFFFFF && b.edge_count > 0 && turn) {
        const orvane_fixed_3d_wide_vec wab{ab[0], ab[1], ab[2]};
        orvane_fixed_3d_vec in{};
        if (orvane_fixed_3d_normalize(&wab, &in) && orvane_fixed_3d_dot(&in, &onward) < cos_09 && cap > 0x30000)
            cap = 0x30000;
    }
    result.steering = static_cast<int16_t>(steer);
    // Button 1 is given up to 0.5 m/s (0x8000) above the cap, so a cap of 3 m/s drives up to 3.5.
    // Over that, button 2 is used only at half lock or less and with the kart's own steering in
    // range; otherwise no button is set and the kart turns without either.
    const bool held = kart.steering >= -0x7FFF && kart.steering <= 0x7FFF;
    if (kart.speed <= cap + 0x8000) result.buttons = 1;
    else if (steer >= -0x3FFF && steer <= 0x3FFF && held) result.buttons = 2;
    *out = result;
    clear(message, message_size);
    return 0;
}

// Gives 12000 whenever the course or its route fails a check, so a caller gets a usable limit
// without an error path. It reads route row 0, which must be a closed CPU route.
uint32_t orvane_mesh_time_trial_pilot_tick_budget(const orvane_course_3d* course) {
    constexpr uint32_t least = 12000, most = 180000;
    if (course == nullptr || course->table_count > 32) return least;
    const orvane_course_3d_table_view* meta = orvane_course_3d_table(course, orvane_course_3d_tag("META"));
    const orvane_course_3d_table_view* heads = orvane_course_3d_table(course, orvane_course_3d_tag("RTHD"));
    const orvane_course_3d_table_view* nodes = orvane_course_3d_table(course, orvane_course_3d_tag("RTND"));
    const orvane_course_3d_table_view* edges = orvane_course_3d_table(course, orvane_course_3d_tag("RTED"));
    orvane_course_3d_meta_info info{};
    if (meta == nullptr || meta->rows != 1 || meta->stride != 128 || !orvane_course_3d_meta(course, &info) ||
        info.laps < 1 || info.laps > 255 || (info.modes & 15u) == 0)
        return least;
    const auto table_ok = [](const orvane_course_3d_table_view* t, uint32_t stride) {
        return t != nullptr && t->stride == stride && t->rows >= 1 && t->rows <= 16384;
    };
    // The strides must match exactly, since the row 0 read at offset 28 below relies on a 32-byte
    // row.
    if (!table_ok(heads, 32) || !table_ok(nodes, 32) || !table_ok(edges, 4)) return least;
    orvane_course_3d_route_info route{};
    if (!orvane_course_3d_route(course, 0, &route) || route.kind != 0 || route.loop != 1 ||
        !route3d::span_ok(route, nodes->rows) || orvane_le32(heads->first + 28) != 0)
        return least;
    uint64_t total = 0;
    for (uint32_t n = route.node_first; n < route.node_first + route.node_count; ++n) {
        orvane_course_3d_route_node_info a{}, b{};
        uint32_t target = 0;
        // edge_first is compared with the row count before the subtraction, which would otherwise
        // wrap for an index past the end.
        if (!node_at(course, n, a) || a.edge_count < 1 || a.edge_first > edges->rows ||
            edges->rows - a.edge_first < a.edge_count || a.reserved != 0 ||
            !orvane_course_3d_route_edge(course, a.edge_first, &target) || !route3d::in_route(route, target) ||
            !node_at(course, target, b))
            return least;
        uint64_t squared = 0;
        for (int i = 0; i < 3; ++i) {
            if (a.position[i] < -world || a.position[i] > world || b.position[i] < -world || b.position[i] > world)
                return least;
            const int64_t d = int64_t{b.position[i]} - a.position[i];
            squared += static_cast<uint64_t>(d * d);
        }
        // Adds the length of each node's first edge once, in Q16 metres. The nodes are taken in
        // table order, not by following the edges round the loop.
        total += orvane_fixed_3d_sqrt(squared);
    }
    // Twenty ticks per metre of every lap plus 600.
    const uint64_t v = uint64_t{info.laps} * total * 20 + 0xFFFF;
    // 747110399 is 11400 * 65536 - 1. At or below it the quotient is under 11400, and adding 600
    // would still fall short of the 12000 minimum.
    if (v <= 747110399) return least;
    // The 0xFFFF added above makes this division round up. Three laps of 1000 m give 60000 + 600 =
    // 60600 ticks; long courses stop at 180000.
    const uint64_t budget = v / 65536 + 600;
    return budget < most ? static_cast<uint32_t>(budget) : most;
}

namespace {

// Steering fills the low 16 bits and the buttons start at bit 16. Going through uint16_t keeps a
// negative value's sign bits out of the buttons: steering -1 with button 1 packs to 0x1FFFF.
uint32_t pack_input(const orvane_mesh_drive_input& d) {
    return static_cast<uint32_t>(static_cast<uint16_t>(d.steering)) | (uint32_t{d.buttons} << 16);
}

// One segment of a simple cycle priced by the nominal route: the node's only edge, its target
// and the segment's direction and length. Each call costs one work step.
int cost_span(const orvane_course_3d* c, const orvane_course_3d_route_info& route, uint32_t node, uint32_t* end_node,
              uint32_t* end_index, orvane_fixed_3d_vec* direction, int64_t* length, uint32_t* work) {
    // A spent budget returns the same 0 as a faulty node, so price_route stops on either without
    // telling them apart.
    if (*work == 0) return 0;
    *work -= 1;
    orvane_course_3d_route_node_info a{}, b{};
    uint32_t target = 0;
    if (!orvane_course_3d_route_node(c, node, &a) || a.edge_count != 1 ||
        !orvane_course_3d_route_edge(c, a.edge_first, &target) || !route3d::in_route(route, target) ||
        !orvane_course_3d_route_node(c, target, &b))
        return 0;
    uint64_t squared = 0;
    for (int i = 0; i < 3; ++i) {
        if (a.position[i] < -world || a.position[i] > world || b.position[i] < -world || b.position[i] > world)
            return 0;
        const int64_t d = int64_t{b.position[i]} - a.position[i];
        squared += static_cast<uint64_t>(d * d);
    }
    const int64_t len = static_cast<int64_t>(orvane_fixed_3d_sqrt(squared));
    const orvane_fixed_3d_wide_vec d{int64_t{b.position[0]} - a.position[0], int64_t{b.position[1]} - a.position[1],
                                     int64_t{b.position[2]} - a.position[2]};
    // A segment without length has no direction and would add nothing to the price, so it counts
    // as a fault. The outputs are written only after this last check.
    if (len == 0 || !orvane_fixed_3d_normalize(&d, direction)) return 0;
    *end_node = target;
    *end_index = target - route.node_first;
    *length = len;
    return 1;
}

// The nominal lap time of a simple cycle: each segment sampled at 16 points, each sample at the
// speed it could hold given the limits and corners ahead. False on any fault.
bool price_route(const orvane_course_3d* c, const orvane_course_3d_route_info& route, const orvane_mesh_cpu& k,
                 const orvane_mesh_kart_rules& rules, uint32_t* work, uint64_t* cost) {
    // The stronger of coasting and braking sets how fast the kart can slow down. It is a divisor
    // below, so a value under 1 is refused.
    const int64_t decel = orvane_mesh_cpu_coast(rules) > orvane_mesh_cpu_brake(rules) ? orvane_mesh_cpu_coast(rules)
                                                                                      : orvane_mesh_cpu_brake(rules);
    if (decel < 1) return false;
    uint64_t total = 0;
    uint32_t node = route.start_node;
    for (uint32_t s = 0; s < route.node_count; ++s) {
        // Returning to the start early means the cycle leaves some nodes out. With the check after
        // the loop, a priced route passes through exactly node_count segments before it closes.
        if (s > 0 && node == route.start_node) return false;
        uint32_t end = 0, index = 0;
        orvane_fixed_3d_vec direction{};
        int64_t length = 0;
        if (!cost_span(c, route, node, &end, &index, &direction, &length, work)) return false;
        orvane_course_3d_route_node_info b{};
        if (!orvane_course_3d_route_node(c, end, &b)) return false;
        const int64_t w = orvane_mesh_cpu_limit(b.target_speed, rules.top_speed);
        if (w < 1) return false;
        // Corners matter only as far ahead as the kart needs to slow down: v * v / (2 * decel)
        // plus the look-ahead. At 20 m/s with a deceleration of 10 that is 20 m before the
        // look-ahead is added.
        const i128 reach = static_cast<i128>(w) * w / (2 * decel) + k.lookahead;
        for (int e = 0; e < 16; ++e) {
            // The distance from the sample to the segment's end, with samples in the middle of 16
            // equal parts: 31/32 of the length for e = 0, down to 1/32 for e = 15.
            int64_t m = (31 - 2 * e) * length / 32;
            int64_t j = w;
            uint32_t at = end;
            orvane_fixed_3d_vec previous = direction;
            // Walks on from corner to corner until the next one is out of reach. The node_count
            // limit stops it after one lap when the reach is longer than the route.
            for (uint32_t n = 0; n < route.node_count && reach >= m; ++n) {
                uint32_t next = 0, next_index = 0;
                orvane_fixed_3d_vec d2{};
                int64_t l2 = 0;
                if (!cost_span(c, route, at, &next, &next_index, &d2, &l2, work)) return false;
                orvane_course_3d_route_node_info pnode{};
                if (!orvane_course_3d_route_node(c, next, &pnode)) return false;
                const int64_t limit = orvane_mesh_cpu_limit(pnode.target_speed, rules.top_speed);
                // The speed wanted at this corner. A bend of about 26 degrees or more brings it
                // down to corner_speed, unless the next node's limit is lower already.
                const int64_t a = orvane_fixed_3d_dot(&previous, &d2) > cos_09 || limit < k.corner_speed
                                      ? limit
                                      : k.corner_speed;
                const int64_t slack = m - k.lookahead > 0 ? m - k.lookahead : 0;
                // The highest speed here that still slows to a within slack, from v * v = a * a +
                // 2 * decel * slack. For a corner at 10 m/s, 15 m away, with a deceleration of 10,
                // that is the root of 400, or 20 m/s. The squares need 128 bits.
                const unsigned __int128 squared =
                    static_cast<unsigned __int128>(static_cast<i128>(a) * a + static_cast<i128>(slack) * 2 * decel);
                const int64_t held = static_cast<int64_t>(route3d::isqrt128(squared));
                // The lowest speed over all the corners in reach wins, since a slow corner further
                // on may bind before the nearest one.
                if (held < j) j = held;
                m += l2;
                previous = d2;
                at = next;
            }
            if (j <= 0) return false;
            const i128 divisor = static_cast<i128>(16) * j;
            // One sample's time in Q16 seconds, rounded up: a 16 m segment at 10 m/s takes 0.1 s
            // per sixteenth, 6553.6 raised to 6554. The test after it refuses a total that would
            // overflow 64 bits.
            const i128 sample = (static_cast<i128>(length) * 65536 + divisor - 1) / divisor;
            if (sample > static_cast<i128>(~uint64_t{0} - total)) return false;
            total += static_cast<uint64_t>(sample);
        }
        node = end;
    }
    if (node != route.start_node) return false;
    *cost = total;
    return true;
}

// The controller of the route the aid follows when several CPU routes exist: the only closed
// one, the first CPU route when any is not a simple cycle, else the cheapest nominal lap.
int nominal_route(orvane_mesh_cpu* out, const orvane_mesh_racer* racer, char* message, size_t message_size) {
    const orvane_course_3d* c = racer->course;
    const orvane_mesh_kart_rules& rules = *racer->rules;
    // heads is used without a null check because the stepping function calls this only after it
    // has found the RTHD table.
    const orvane_course_3d_table_view* heads = orvane_course_3d_table(c, orvane_course_3d_tag("RTHD"));
    uint32_t candidates = 0, only = 0;
    for (uint32_t i = 0; i < heads->rows; ++i) {
        orvane_course_3d_route_info r{};
        if (!orvane_course_3d_route(c, i, &r)) return planner_invalid(racer, message, message_size);
        if (r.kind == 0 && r.loop == 1) {
            ++candidates;
            only = i;
        }
    }
    // A single closed route needs no comparison, so it goes straight to the controller without
    // using any of the work budget.
    if (candidates == 1) return orvane_mesh_cpu_init(out, racer, static_cast<int32_t>(only), message, message_size);

    uint32_t work = work_budget;
    const auto spend = [&]() {
        if (work == 0) return false;
        --work;
        return true;
    };
    const orvane_course_3d_table_view* nodes = orvane_course_3d_table(c, orvane_course_3d_tag("RTND"));
    const orvane_course_3d_table_view* edges = orvane_course_3d_table(c, orvane_course_3d_tag("RTED"));
    bool all_simple = true;
    for (uint32_t i = 0; i < heads->rows; ++i) {
        orvane_course_3d_route_info r{};
        if (!orvane_course_3d_route(c, i, &r) || r.kind != 0 || r.loop != 1) continue;
        if (nodes == nullptr || edges == nullptr || !route3d::span_ok(r, nodes->rows))
            return work_exhausted(racer, work, message, message_size);
        bool simple = true;
        // Each edge of each node is checked, not just the first, so a bad target is refused even
        // on a route that turns out to branch.
        for (uint32_t n = r.node_first; n < r.node_first + r.node_count; ++n) {
            orvane_course_3d_route_node_info a{};
            if (!spend() || !orvane_course_3d_route_node(c, n, &a) || a.edge_count < 1 || a.edge_count > 16384 ||
                a.edge_first > edges->rows || edges->rows - a.edge_first < a.edge_count)
                return work_exhausted(racer, work, message, message_size);
            for (int k = 0; k < 3; ++k)
                if (a.position[k] < -world || a.position[k] > world)
                    return work_exhausted(racer, work, message, message_size);
            for (uint32_t e = a.edge_first; e < a.edge_first + a.edge_count; ++e) {
                uint32_t t = 0;
                if (!spend() || !orvane_course_3d_route_edge(c, e, &t) || !route3d::in_route(r, t))
                    return work_exhausted(racer, work, message, message_size);
            }
            simple = simple && a.edge_count == 1;
        }
        if (simple) {
            // Walking first edges from the start must come back exactly after node-count steps.
            uint32_t at = r.start_node;
            // With three nodes, 0 to 1 to 2 and back to 0 returns at s = 3 and is simple. A walk 0
            // to 1 to 0 returns at s = 2, leaves node 2 out, and is not.
            for (uint32_t s = 1; s <= r.node_count && simple; ++s) {
                orvane_course_3d_route_node_info a{};
                uint32_t t = 0;
                if (!spend() || !orvane_course_3d_route_node(c, at, &a) ||
                    !orvane_course_3d_route_edge(c, a.edge_first, &t))
                    return work_exhausted(racer, work, message, message_size);
                at = t;
                if (at == r.start_node && s < r.node_count) simple = false;
            }
            simple = simple && at == r.start_node;
        }
        all_simple = all_simple && simple;
        // The controller made here is thrown away; only its status counts. A route the controller
        // would refuse thus stops the choice before any pricing starts.
        orvane_mesh_cpu probe{};
        if (orvane_mesh_cpu_init(&probe, racer, static_cast<int32_t>(i), nullptr, 0) != 0)
            return work_exhausted(racer, work, message, message_size);
    }
    // Pricing follows one edge per node, so a single branching route rules it out for all of them,
    // and -1 leaves the choice of route to the controller.
    if (!all_simple) return orvane_mesh_cpu_init(out, racer, -1, message, message_size);

    bool priced = false;
    uint64_t best = 0;
    orvane_mesh_cpu chosen{};
    for (uint32_t i = 0; i < heads->rows; ++i) {
        orvane_course_3d_route_info r{};
        if (!orvane_course_3d_route(c, i, &r) || r.kind != 0 || r.loop != 1) continue;
        orvane_mesh_cpu k{};
        uint64_t cost = 0;
        if (orvane_mesh_cpu_init(&k, racer, static_cast<int32_t>(i), nullptr, 0) != 0 ||
            !price_route(c, r, k, rules, &work, &cost))
            return work_exhausted(racer, work, message, message_size);
        // An equal cost does not replace the earlier choice, so a tie goes to the lower table row
        // and the result is the same on each run.
        if (priced && cost >= best) continue;
        priced = true;
        best = cost;
        chosen = k;
    }
    // Also reached when the table holds no closed CPU route: both loops then skip every row and
    // nothing is priced.
    if (!priced) return work_exhausted(racer, work, message, message_size);
    *out = chosen;
    clear(message, message_size);
    return 0;
}

// The plain pilot's step: the state reset to zero (spare bytes kept) and its input stored.
int plain_step(const orvane_mesh_time_trial_pilot_state* in, orvane_mesh_time_trial_pilot_state* out,
               const orvane_mesh_racer* racer, uint32_t* output, char* message, size_t message_size) {
    // Nothing is stored when the pilot fails. On success valid becomes 0, so a later continuous
    // step starts a new controller instead of resuming an old one. The spare bytes are copied
    // before out is written, so in and out may be the same object.
    orvane_mesh_drive_input d{};
    const int status = orvane_mesh_time_trial_pilot(racer, &d, message, message_size);
    if (status != 0) return status;
    orvane_mesh_time_trial_pilot_state zero{};
    std::memcpy(zero.spare, in->spare, sizeof zero.spare);
    *out = zero;
    *output = pack_input(d);
    return 0;
}

}  // namespace

// Checks the request, then takes one of three ways: the plain pilot, a repeat of the input already
// given for this tick, or one step of the CPU controller. A hint of -1 means that no route is
// asked for by name; any other value must name a closed route. Once the plain pilot is ruled out,
// out and output are written only on success.
int orvane_mesh_time_trial_pilot_step_route(const orvane_mesh_time_trial_pilot_state* in,
                                            orvane_mesh_time_trial_pilot_state* out, const orvane_mesh_racer* racer,
                                            int32_t hint, uint32_t* output, char* message, size_t message_size) {
    if (output == nullptr || racer == nullptr || in == nullptr || out == nullptr || racer->course == nullptr ||
        racer->rules == nullptr || racer->course->table_count > 32)
        return planner_invalid(racer, message, message_size);
    const orvane_course_3d* c = racer->course;
    const orvane_course_3d_table_view* heads = orvane_course_3d_table(c, orvane_course_3d_tag("RTHD"));
    if (heads == nullptr) {
        if (hint != -1) return explicit_hint(racer, hint, message, message_size);
        return plain_step(in, out, racer, output, message, message_size);
    }
    if (heads->stride != 32 || heads->rows > 16384) return planner_invalid(racer, message, message_size);
    bool continuous = false;
    const int32_t first = route3d::first_cpu_route(c);
    if (first >= 0) {
        orvane_course_3d_route_info r{};
        if (!orvane_course_3d_route(c, static_cast<uint32_t>(first), &r) || r.property_count > 16384)
            return planner_invalid(racer, message, message_size);
        // The marker is looked up on the first CPU route only, even when a hint names another. If
        // the key occurs twice the last value counts, and a value that is not boolean is an error,
        // not a false.
        for (uint32_t i = 0; i < r.property_count; ++i) {
            orvane_course_3d_property p{};
            if (!orvane_course_3d_property_at(c, r.property_first + i, &p))
                return planner_invalid(racer, message, message_size);
            if (std::strcmp(p.key, "tova:route-pilot-continuous") != 0) continue;
            if (p.type != ORVANE_COURSE_3D_PROPERTY_BOOLEAN) return planner_invalid(racer, message, message_size);
            continuous = orvane_course_3d_property_int(p) != 0;
        }
    }
    if (hint == -1 && !continuous) return plain_step(in, out, racer, output, message, message_size);
    if (hint != -1) {
        orvane_course_3d_route_info r{};
        if (!continuous || !racing_mode(racer->mode) || hint < 0 ||
            !orvane_course_3d_route(c, static_cast<uint32_t>(hint), &r) || r.kind != 0 || r.loop != 1)
            return explicit_hint(racer, hint, message, message_size);
    }
    if (in->valid > 1) return planner_invalid(racer, message, message_size);

    const orvane_mesh_kart_rules& rules = *racer->rules;
    // The stored controller is used again only for the same mode, course, profile and hint, and
    // while time does not run backwards. A state saved at tick 500 with the racer now at tick 480,
    // as after a restart, gets a new controller.
    const bool resume = in->valid == 1 && in->mode == racer->mode && in->controller.course == c->course_id &&
                        in->controller.profile[0] == rules.profile_id && in->controller.profile[1] == rules.profile_tag &&
                        in->hint == hint && racer->run.tick >= in->tick;
    // Running the controller twice in one tick would advance its state twice, so the saved input
    // is repeated. The checks on the rules and the kart are made here because the controller is
    // not called, and the saved buttons must fit in four bits.
    if (resume && racer->run.tick == in->tick) {
        // Already stepped on this tick: hand out the stored input again.
        if ((in->output >> 16) > 15 || !orvane_mesh_kart_rules_valid(&rules) ||
            !orvane_mesh_kart_state_valid(&racer->run.kart))
            return planner_invalid(racer, message, message_size);
        const uint32_t stored = in->output;
        if (out != in) *out = *in;
        *output = stored;
        clear(message, message_size);
        return 0;
    }
    // The step works on a copy, so a failure below leaves the caller's state as it was, and fields
    // not set here, such as the spare bytes, carry over.
    orvane_mesh_time_trial_pilot_state next = *in;
    if (!resume) {
        int status;
        // A hint fixes the route, racing modes choose among the closed ones, and other modes pass
        // -1 and let the controller pick. On a resumed state none of this runs, so the route cost
        // is paid once and not on each tick.
        if (hint != -1) status = orvane_mesh_cpu_init(&next.controller, racer, hint, message, message_size);
        else if (racing_mode(racer->mode)) status = nominal_route(&next.controller, racer, message, message_size);
        else status = orvane_mesh_cpu_init(&next.controller, racer, -1, message, message_size);
        if (status != 0) return status;
    }
    orvane_mesh_drive_input d{};
    const int status = orvane_mesh_cpu_input(&next.controller, racer, &d, message, message_size);
    if (status != 0) return status;
    // The values that the resume test compares on the next call are stored together with the
    // packed input, and only after the controller has succeeded.
    next.valid = 1;
    next.mode = racer->mode;
    next.hint = hint;
    next.tick = racer->run.tick;
    next.output = pack_input(d);
    *out = next;
    *output = next.output;
    clear(message, message_size);
    return 0;
}

// Steps without a named route, so a course not marked continuous goes to the plain pilot.
int orvane_mesh_time_trial_pilot_step(const orvane_mesh_time_trial_pilot_state* in,
                                      orvane_mesh_time_trial_pilot_state* out, const orvane_mesh_racer* racer,
                                      uint32_t* output, char* message, size_t message_size) {
    return orvane_mesh_time_trial_pilot_step_route(in, out, racer, -1, output, message, message_size);
}
