/*
 * Follows a straight path, seen from above, from a point on a known floor triangle to a target,
 * and reports the floor it arrives on and the height there. Floor triangles under the path go into
 * slots, each with the span of the path it covers. Reachability then spreads from the anchor's
 * slot across shared edge stretches, earliest arrival first. Reached floors that overlap on the
 * path must be joined along that whole overlap, or the result is ambiguous. Path positions stay
 * exact fractions; only heights are rounded.
 */
#include "course3d_physics/floor_trace.h"

namespace {

// A path fraction kept as numerator over a positive denominator and never divided out.
struct fraction {
    int64_t num;
    int64_t den;
};

// Cross-multiplies in 128 bits, so nothing is rounded and products of two 64-bit values fit. The
// order is right only while both denominators are positive, which make() sees to.
int compare(fraction a, fraction b) {
    const __int128 l = static_cast<__int128>(a.num) * b.den, r = static_cast<__int128>(b.num) * a.den;
    return l < r ? -1 : (l > r ? 1 : 0);
}
fraction larger(fraction a, fraction b) { return compare(a, b) >= 0 ? a : b; }
fraction smaller(fraction a, fraction b) { return compare(a, b) <= 0 ? a : b; }
// Moves the sign into the numerator. The denominator must not be zero; callers test for that or
// pass a difference that cannot be zero.
fraction make(int64_t num, int64_t den) { return den < 0 ? fraction{-num, -den} : fraction{num, den}; }
constexpr fraction zero{0, 1}, one{1, 1};

// One floor triangle under the path. The path is over it from enter to exit, and arrival is the
// earliest fraction at which walking gets onto it, meaningful only once reached is set.
struct slot {
    orvane_mesh_triangle triangle;
    uint32_t index;
    orvane_fixed_3d_vec normal;
    fraction enter, exit, arrival;
    bool reached, visited;
};

struct path {
    int64_t ax, ay, px, py;  // anchor and direction, x and y
};

// Positive when b points to the left of a, negative to the right, zero when they are parallel or
// one has no length.
int64_t cross2(int64_t ax, int64_t ay, int64_t bx, int64_t by) { return ax * by - ay * bx; }

const orvane_fixed_3d_vec& vertex(const orvane_mesh_triangle& t, int i) {
    return i == 0 ? t.a : (i == 1 ? t.b : t.c);
}
int64_t component(const orvane_fixed_3d_vec& v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }

// Solves the triangle's plane for z at (x, y) and rounds up to a whole unit. The normal's z must
// be positive, which the minimum_up filter ensures for each slot.
bool floor_height(const slot& s, int32_t x, int32_t y, int32_t* z) {
    const orvane_fixed_3d_vec& a = s.triangle.a;
    const int64_t d = int64_t{s.normal.x} * (int64_t{a.x} - x) + int64_t{s.normal.y} * (int64_t{a.y} - y);
    int64_t q = d / s.normal.z;
    // Division truncates toward zero, which already rounds negative quotients up, so only positive
    // ones need the extra step: 7 / 2 gives 3 and becomes 4, while -7 / 2 stays -3.
    if (d > 0 && d % s.normal.z != 0) ++q;
    const int64_t h = a.z + q;
    if (h < -0x10000000 || h > 0x10000000) return false;
    *z = static_cast<int32_t>(h);
    return true;
}

// connects says the floors meet somewhere in the window and at is the first such place; covering
// is the stricter answer that one stretch spans the whole window.
struct connection {
    bool connects;
    bool covering;
    fraction at;
};

// Where the path crosses a shared stretch [lo, hi] of two edges, as path fractions [f0, f1].
bool stretch_on_path(const path& p, const orvane_fixed_3d_vec& lo, const orvane_fixed_3d_vec& hi, fraction* f0,
                     fraction* f1) {
    const int64_t qx = int64_t{hi.x} - lo.x, qy = int64_t{hi.y} - lo.y;
    const int64_t rx = lo.x - p.ax, ry = lo.y - p.ay;
    const int64_t pq = cross2(p.px, p.py, qx, qy);
    if (pq != 0) {
        // Solves anchor + t * direction = lo + s * (hi - lo). t is the place on the path and s the
        // place on the stretch, and both must lie in 0 to 1, ends included. A crossing is a single
        // point, so both results are t.
        const fraction t = make(cross2(rx, ry, qx, qy), pq), s = make(cross2(rx, ry, p.px, p.py), pq);
        if (compare(t, zero) < 0 || compare(t, one) > 0 || compare(s, zero) < 0 || compare(s, one) > 0) return false;
        *f0 = *f1 = t;
        return true;
    }
    // The directions are parallel, or the stretch is a single point seen from above. It can only
    // meet the path if it lies on the path's own line.
    if (cross2(rx, ry, p.px, p.py) != 0) return false;
    // Measures along the axis where the path moves further, so the divisor is zero only for a path
    // of no length. With a path from x = 0 to 10, a stretch from 2 to 6 gives 2/10 and 6/10; the
    // lines below put the two in order and clip them to the path.
    const bool use_y = (p.py < 0 ? -p.py : p.py) > (p.px < 0 ? -p.px : p.px);
    const int64_t pa = use_y ? p.py : p.px;
    if (pa == 0) return false;
    const int64_t anchor = use_y ? p.ay : p.ax;
    const fraction a = make((use_y ? lo.y : lo.x) - anchor, pa), b = make((use_y ? hi.y : hi.x) - anchor, pa);
    *f0 = larger(smaller(a, b), zero);
    *f1 = smaller(larger(a, b), one);
    return compare(*f0, *f1) <= 0;
}

// The stretches two floors share, as path fractions in the order the edges meet them: what a
// connection depends on besides its window.
struct shared {
    int count;
    // Three edges against three edges give at most nine stretches.
    fraction from[9], to[9];
};

// Written into `result` in place; only its first `count` stretches are written or read.
void shared_stretches(const path& p, const orvane_mesh_triangle& current, const orvane_mesh_triangle& other,
                      shared& result) {
    result.count = 0;
    for (int i = 0; i < 3; ++i) {
        const orvane_fixed_3d_vec& v0 = vertex(current, i);
        const orvane_fixed_3d_vec& v1 = vertex(current, (i + 1) % 3);
        const int64_t d[3] = {int64_t{v1.x} - v0.x, int64_t{v1.y} - v0.y, int64_t{v1.z} - v0.z};
        const auto mag = [](int64_t v) { return v < 0 ? -v : v; };
        // Picks the axis along which this edge is longest, so that positions on the edge can be
        // ordered by one coordinate.
        int k = mag(d[1]) > mag(d[0]) ? 1 : 0;
        if (mag(d[2]) > mag(d[k])) k = 2;
        // Both ends coincide, so the edge has no line to test against.
        if (d[k] == 0) continue;
        const auto on_line = [&](const orvane_fixed_3d_vec& q) {
            const int64_t w[3] = {int64_t{q.x} - v0.x, int64_t{q.y} - v0.y, int64_t{q.z} - v0.z};
            // The 3D cross product is zero exactly when q lies on the edge's line. Height counts
            // too, so a bridge edge right above another edge is not shared.
            return w[1] * d[2] == w[2] * d[1] && w[2] * d[0] == w[0] * d[2] && w[0] * d[1] == w[1] * d[0];
        };
        // Each vertex of the other triangle is tested against this edge's line once; an edge of
        // it lies on the line when both its ends do, so fewer than two on it means none.
        const bool on[3] = {on_line(other.a), on_line(other.b), on_line(other.c)};
        if (int{on[0]} + int{on[1]} + int{on[2]} < 2) continue;
        for (int j = 0; j < 3; ++j) {
            const orvane_fixed_3d_vec& w0 = vertex(other, j);
            const orvane_fixed_3d_vec& w1 = vertex(other, (j + 1) % 3);
            if (!on[j] || !on[(j + 1) % 3]) continue;
            // Sorts the ends of both edges along k, then takes the higher of the low ends and the
            // lower of the high ends. Edges from 0 to 10 and from 4 to 14 share 4 to 10, so edges
            // need not match end to end.
            const bool v_up = component(v0, k) <= component(v1, k), w_up = component(w0, k) <= component(w1, k);
            const orvane_fixed_3d_vec& vl = v_up ? v0 : v1;
            const orvane_fixed_3d_vec& vh = v_up ? v1 : v0;
            const orvane_fixed_3d_vec& wl = w_up ? w0 : w1;
            const orvane_fixed_3d_vec& wh = w_up ? w1 : w0;
            const orvane_fixed_3d_vec& lo = component(vl, k) >= component(wl, k) ? vl : wl;
            const orvane_fixed_3d_vec& hi = component(vh, k) <= component(wh, k) ? vh : wh;
            // Edges that merely touch in one point do not connect their floors.
            if (!(component(lo, k) < component(hi, k))) continue;
            fraction f0, f1;
            if (!stretch_on_path(p, lo, hi, &f0, &f1)) continue;
            result.from[result.count] = f0;
            result.to[result.count] = f1;
            ++result.count;
        }
    }
}

// The connection over the window [ws, we]: the first place in it where the path crosses a
// shared stretch, and whether one stretch covers the whole window.
connection connect(const shared& s, fraction ws, fraction we) {
    connection result{false, false, zero};
    for (int n = 0; n < s.count; ++n) {
        const fraction f0 = s.from[n], f1 = s.to[n];
        // The stretch cannot be used before the window opens, so its first usable place is the
        // later of the two starts.
        const fraction candidate = larger(f0, ws);
        if (compare(candidate, smaller(f1, we)) > 0) continue;
        if (!result.connects || compare(candidate, result.at) < 0) result.at = candidate;
        result.connects = true;
        // Stretches are not joined together here: for the window 1/4 to 3/4, stretches 0 to 1/2
        // and 1/2 to 1 connect at 1/4 but do not cover.
        if (compare(f0, ws) <= 0 && compare(f1, we) >= 0) result.covering = true;
    }
    return result;
}

// The shared stretches of pairs of the first few floors along a path, each found once: the walk
// and the overlap check ask for the same pairs.
constexpr int kept_floors = 8;
// An entry of `of` may be read only after its known flag is set. Pairs are kept by order, so (i,
// j) and (j, i) are worked out separately.
struct kept_stretches {
    bool known[kept_floors][kept_floors];
    shared of[kept_floors][kept_floors];
};

// Compares corners as sets, so the same triangle listed from another corner or wound the other way
// is equal. Both directions are tested because a repeated corner could otherwise hide a differing
// one: P, P, Q all occur in P, Q, R, but R does not occur in the first.
bool same_triangle(const orvane_mesh_triangle& a, const orvane_mesh_triangle& b) {
    if (a.surface_index != b.surface_index || a.respawn_row != b.respawn_row) return false;
    const auto equal = [](const orvane_fixed_3d_vec& u, const orvane_fixed_3d_vec& v) {
        return u.x == v.x && u.y == v.y && u.z == v.z;
    };
    const auto has = [&](const orvane_fixed_3d_vec& v) {
        return equal(v, b.a) || equal(v, b.b) || equal(v, b.c);
    };
    const auto has_in_a = [&](const orvane_fixed_3d_vec& v) {
        return equal(v, a.a) || equal(v, a.b) || equal(v, a.c);
    };
    return has(a.a) && has(a.b) && has(a.c) && has_in_a(b.a) && has_in_a(b.b) && has_in_a(b.c);
}

bool in_range(int32_t v) { return v >= -0x10000000 && v <= 0x10000000; }

}  // namespace

int orvane_mesh_query_floor_trace(const orvane_mesh* mesh, const orvane_mesh_floor_anchor* anchor, int32_t target_x,
                                  int32_t target_y, int32_t minimum_up, orvane_mesh_floor* out) {
    if (mesh == nullptr || anchor == nullptr || out == nullptr || mesh->triangle == nullptr ||
        mesh->surface == nullptr || mesh->triangle_count > orvane_mesh_max_triangles)
        return orvane_mesh_floor_invalid;
    if (!in_range(anchor->x) || !in_range(anchor->y) || !in_range(anchor->z) || !in_range(target_x) ||
        !in_range(target_y) || minimum_up < 1 || minimum_up > 0x40000000 ||
        anchor->triangle_index >= mesh->triangle_count)
        return orvane_mesh_floor_invalid;

    const path p{anchor->x, anchor->y, int64_t{target_x} - anchor->x, int64_t{target_y} - anchor->y};
    // The box is flat around the path but spans the full height range, so floors above and below
    // the anchor are collected too and connection decides between them.
    const orvane_fixed_3d_vec box_min{anchor->x < target_x ? anchor->x : target_x,
                                      anchor->y < target_y ? anchor->y : target_y, -0x10000000};
    const orvane_fixed_3d_vec box_max{anchor->x < target_x ? target_x : anchor->x,
                                      anchor->y < target_y ? target_y : anchor->y, 0x10000000};
    slot slots[orvane_mesh_floor_slots];
    int count = 0, anchor_slot = -1;
    uint32_t index = 0;
    orvane_mesh_walk walk;
    orvane_mesh_walk_begin(&walk, mesh, &box_min, &box_max, 0);
    orvane_mesh_fetched f;
    for (;;) {
        const int rc = orvane_mesh_walk_next(&walk, &index);
        if (rc < 0) return orvane_mesh_floor_invalid;
        if (rc == 0) break;
        if (!orvane_mesh_fetch(mesh, index, &f)) return orvane_mesh_floor_invalid;
        // Besides dropping walls and steep faces, this guarantees a positive normal z for the
        // division in floor_height.
        if (f.surface.kind == ORVANE_MESH_SURFACE_WALL || f.normal.z < minimum_up) continue;
        fraction enter = zero, exit = one;
        bool missed = false;
        for (int i = 0; i < 3 && !missed; ++i) {
            const orvane_fixed_3d_vec& v0 = vertex(f.triangle, i);
            const orvane_fixed_3d_vec& v1 = vertex(f.triangle, (i + 1) % 3);
            const int64_t ex = int64_t{v1.x} - v0.x, ey = int64_t{v1.y} - v0.y;
            // Signed side of this edge for the start (d) and the end (t) of the path; negative is
            // outside. The side changes linearly along the path, so a crossing lies at d / (d -
            // t): d = -2, t = 6 enters at 2/8, and d = 6, t = -2 exits at 6/8.
            const int64_t d = cross2(ex, ey, int64_t{anchor->x} - v0.x, int64_t{anchor->y} - v0.y);
            const int64_t t = cross2(ex, ey, int64_t{target_x} - v0.x, int64_t{target_y} - v0.y);
            if (d < 0 && t < 0) {
                missed = true;
            } else if (d < 0) {
                enter = larger(enter, make(-d, t - d));
            } else if (t < 0) {
                exit = smaller(exit, make(d, d - t));
            }
        }
        // A triangle touched in a single point is dropped. A path of no length has d equal to t at
        // each edge, so triangles holding the point keep the full span 0 to 1.
        if (missed || compare(enter, exit) >= 0) continue;
        if (count == orvane_mesh_floor_slots) return orvane_mesh_floor_too_many;
        if (index == anchor->triangle_index) anchor_slot = count;
        slots[count++] = {f.triangle, index, f.normal, enter, exit, zero, false, false};
    }

    // The anchor's triangle must have passed the floor filter and hold the start of the path.
    if (anchor_slot < 0 || slots[anchor_slot].enter.num != 0) return orvane_mesh_floor_invalid;
    int32_t z = 0;
    // The anchor's z must match the rounding of floor_height to the unit.
    if (!floor_height(slots[anchor_slot], anchor->x, anchor->y, &z) || z != anchor->z)
        return orvane_mesh_floor_invalid;
    slots[anchor_slot].reached = true;

    kept_stretches kept;
    if (count <= kept_floors)
        for (auto& row : kept.known)
            for (bool& k : row) k = false;
    // Each answer is read before the next is asked for, so it is lent, not copied.
    shared beyond;
    // With more than eight floors each answer goes into the one `beyond` buffer, so the returned
    // reference holds only until the next call.
    const auto stretches_of = [&](int i, int j) -> const shared& {
        if (count > kept_floors) {
            shared_stretches(p, slots[i].triangle, slots[j].triangle, beyond);
            return beyond;
        }
        if (!kept.known[i][j]) {
            shared_stretches(p, slots[i].triangle, slots[j].triangle, kept.of[i][j]);
            kept.known[i][j] = true;
        }
        return kept.of[i][j];
    };
    int answer = -1;
    if (p.px == 0 && p.py == 0) {
        answer = anchor_slot;
    } else {
        // Visits the reached floor with the earliest arrival first, each floor once. A connection
        // is never earlier than the arrival on the floor it leaves, so a visited floor's arrival
        // is final.
        for (int round = 0; round < count; ++round) {
            int current = -1;
            for (int i = 0; i < count; ++i)
                if (slots[i].reached && !slots[i].visited &&
                    (current < 0 || compare(slots[i].arrival, slots[current].arrival) < 0))
                    current = i;
            if (current < 0) break;
            slot& c = slots[current];
            c.visited = true;
            for (int i = 0; i < count; ++i) {
                if (i == current) continue;
                slot& o = slots[i];
                // A window of one point is enough: a floor left at 1/2 and one entered at 1/2
                // connect there if the path crosses their shared edge at that place.
                const fraction ws = larger(c.arrival, o.enter), we = smaller(c.exit, o.exit);
                if (compare(ws, we) > 0) continue;
                const connection link = connect(stretches_of(current, i), ws, we);
                if (!link.connects) continue;
                if (!o.reached || compare(link.at, o.arrival) < 0) o.arrival = link.at;
                o.reached = true;
            }
        }
        for (int i = 0; i < count; ++i) {
            if (!slots[i].reached) continue;
            for (int j = i + 1; j < count; ++j) {
                if (!slots[j].reached) continue;
                // Only the part after both arrivals counts, and it needs some length; floors that
                // hand over at a single point do not overlap.
                const fraction from = larger(slots[i].arrival, slots[j].arrival);
                const fraction to = smaller(slots[i].exit, slots[j].exit);
                if (compare(from, to) >= 0) continue;
                if (same_triangle(slots[i].triangle, slots[j].triangle)) continue;
                if (!connect(stretches_of(i, j), from, to).covering) return orvane_mesh_floor_ambiguous;
            }
        }
        // Among reached floors that hold the target, the lowest mesh index wins, so the answer
        // does not depend on the order of the slots.
        for (int i = 0; i < count; ++i)
            if (slots[i].reached && compare(slots[i].exit, one) == 0 &&
                (answer < 0 || slots[i].index < slots[answer].index))
                answer = i;
        if (answer < 0) return orvane_mesh_floor_not_reached;
    }

    const slot& s = slots[answer];
    orvane_mesh_surface surface;
    if (!mesh->surface(mesh->context, s.triangle.surface_index, &surface) || surface.kind >= ORVANE_MESH_SURFACE_KINDS)
        return orvane_mesh_floor_invalid;
    // `out` is written only after this last check, so each other result leaves it as it was.
    if (!floor_height(s, target_x, target_y, &z)) return orvane_mesh_floor_invalid;
    *out = {s.index, target_x, target_y, z, s.normal, s.triangle.surface_index, surface.kind, s.triangle.respawn_row};
    return orvane_mesh_floor_found;
}
