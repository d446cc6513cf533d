/*
 * Gives a homing item its velocity for one tick, either along an ITEM route of the course or
 * straight at a racer in range with a clear line. The target state names the route segment being
 * flown: init_state picks the segment nearest the item, and follow moves it on as the item passes
 * nodes. Steering then turns the current direction toward the chosen point by a limited angle and
 * adds acceleration. Each call must get the state the last one wrote, because its last position is
 * the start of the move tested against the nodes. Results are written only when the status is ok.
 */
#include "race3d_state/item_homing.h"

#include "base/payload_bytes.h"
#include "course3d_format/fixed_3d.h"

namespace {

using i128 = __int128;

constexpr uint32_t ok = ORVANE_MESH_ITEM_TARGET_OK;
constexpr uint32_t missing = ORVANE_MESH_ITEM_TARGET_MISSING_ROUTE;
constexpr uint32_t terminal = ORVANE_MESH_ITEM_TARGET_TERMINAL_ROUTE;
constexpr uint32_t no_direction = ORVANE_MESH_ITEM_TARGET_NO_DIRECTION;
constexpr uint32_t invalid = ORVANE_MESH_ITEM_TARGET_INVALID;
constexpr uint32_t budget = ORVANE_MESH_ITEM_TARGET_BUDGET;

// Positions stay within 2^28 on each axis, so a difference is at most 2^29 and the sum of three
// squared differences stays below 2^60. The int64 arithmetic below relies on this bound.
constexpr int32_t world = 0x10000000;
constexpr int32_t speed_limit = 0x1000000;
// 1.0 in Q2.30, the scale of directions and ground normals. The product of two such values is Q60
// and is divided by this to return to Q2.30.
constexpr int64_t q30 = int64_t{1} << 30;
// 1.0 in Q16: a segment fraction equal to this means the end node is reached or passed.
constexpr uint32_t whole = 0x10000;
constexpr uint32_t item_route_kind = 1;

struct wide {
    int64_t x, y, z;
};

bool within(const int32_t* v, int32_t limit) {
    for (int k = 0; k < 3; ++k)
        if (v[k] < -limit || v[k] > limit) return false;
    return true;
}

// The ground normal must be of unit length even when the item is not grounded. Its squared length
// is Q60, and the slack of 2^50 allows about one part in 1024 of the square, roughly one in 2048
// of the length. The squares are summed unsigned because three of them can pass the int64 range
// for arbitrary int32 input.
bool body_valid(const orvane_mesh_item_motion* b) {
    if (b == nullptr || b->kind != 0 || b->grounded > 1) return false;
    const int32_t p[3] = {b->position.x, b->position.y, b->position.z};
    const int32_t v[3] = {b->velocity.x, b->velocity.y, b->velocity.z};
    if (!within(p, world) || !within(v, speed_limit)) return false;
    const int64_t n[3] = {b->ground_normal.x, b->ground_normal.y, b->ground_normal.z};
    const uint64_t len2 = static_cast<uint64_t>(n[0] * n[0]) + static_cast<uint64_t>(n[1] * n[1]) +
                          static_cast<uint64_t>(n[2] * n[2]);
    const uint64_t one = uint64_t{1} << 60, slack = uint64_t{1} << 50;
    return len2 >= one - slack && len2 <= one + slack;
}

// The tables as their rows are laid out; a course that opened always has these strides.
bool stride(const orvane_course_3d* c, const char (&tag)[5], uint32_t bytes) {
    const orvane_course_3d_table_view* t = orvane_course_3d_table(c, orvane_course_3d_tag(tag));
    return t == nullptr || (t->stride == bytes && (t->rows == 0 || t->first != nullptr));
}

// A missing table counts as zero rows, which init_state reports as a missing route and table_mesh
// as a failure.
uint32_t rows(const orvane_course_3d* c, const char (&tag)[5]) {
    const orvane_course_3d_table_view* t = orvane_course_3d_table(c, orvane_course_3d_tag(tag));
    return t ? t->rows : 0;
}

bool read_node(const orvane_course_3d* c, uint32_t i, orvane_course_3d_route_node_info* out) {
    return stride(c, "RTND", 32) && orvane_course_3d_route_node(c, i, out);
}

bool read_edge(const orvane_course_3d* c, uint32_t i, uint32_t* out) {
    return stride(c, "RTED", 4) && orvane_course_3d_route_edge(c, i, out);
}

bool read_route(const orvane_course_3d* c, uint32_t i, orvane_course_3d_route_info* out) {
    return stride(c, "RTHD", 32) && orvane_course_3d_route(c, i, out);
}

bool same_position(const orvane_course_3d_route_node_info& a, const orvane_course_3d_route_node_info& b) {
    return a.position[0] == b.position[0] && a.position[1] == b.position[1] && a.position[2] == b.position[2];
}

// The first comparison must come first, since the unsigned subtraction would wrap for a smaller
// node. With node_first 10 and node_count 5, node 14 is inside and 15 is not.
bool in_route(const orvane_course_3d_route_info& r, uint32_t node) {
    return node >= r.node_first && node - r.node_first < r.node_count;
}

// Every check a route passes before any call walks it.
bool route_valid(const orvane_course_3d* c, const orvane_course_3d_route_info& r) {
    // An absent edge table is refused here even for a lone node without edges, which the row
    // counts below would let through.
    if (orvane_course_3d_table(c, orvane_course_3d_tag("RTND")) == nullptr ||
        orvane_course_3d_table(c, orvane_course_3d_tag("RTED")) == nullptr)
        return false;
    const uint32_t node_rows = rows(c, "RTND"), edge_rows = rows(c, "RTED");
    // The sum is taken in 64 bits so that a huge node_first cannot wrap past the row check. Once
    // it holds, the 32-bit loop bounds below cannot overflow either.
    if (r.kind != item_route_kind || r.loop > 1 || r.node_count < 1 || r.node_count > 16384 ||
        uint64_t{r.node_first} + r.node_count > node_rows || !in_route(r, r.start_node) || edge_rows > 65536)
        return false;
    // A looped route may have no dead end, so follow can report a terminal route only when loop is
    // 0.
    for (uint32_t i = r.node_first; i < r.node_first + r.node_count; ++i) {
        orvane_course_3d_route_node_info n{};
        if (!read_node(c, i, &n) || !within(n.position, world) || n.radius < 1 || n.radius > world ||
            n.target_speed < 0 || n.reserved != 0 || uint64_t{n.edge_first} + n.edge_count > edge_rows ||
            (n.edge_count == 0 && r.loop != 0))
            return false;
        for (uint32_t e = n.edge_first; e < n.edge_first + n.edge_count; ++e) {
            uint32_t to = 0;
            orvane_course_3d_route_node_info t{};
            // Edges stay inside their own route and join two different positions, so no segment
            // that follow or init_state measures between nodes has zero length.
            if (!read_edge(c, e, &to) || !in_route(r, to) || !read_node(c, to, &t) || same_position(n, t)) return false;
        }
    }
    return true;
}

// d2 is a squared distance in position units; t runs from 0 at the start to 0x10000 at the end.
struct closest {
    uint64_t d2;
    uint32_t t;
};

// The squared distance of p from the segment a -> b and its fraction along it (Q16).
closest segment(const int32_t p[3], const int32_t a[3], const int32_t b[3]) {
    int64_t e[3], w[3];
    int64_t ee = 0, we = 0;
    for (int k = 0; k < 3; ++k) {
        e[k] = int64_t{b[k]} - a[k];
        w[k] = int64_t{p[k]} - a[k];
        ee += e[k] * e[k];
        we += w[k] * e[k];
    }
    uint32_t t = 0;
    // A point before the start gives 0 and one past the end gives the whole, so the closest point
    // stays on the segment. The shift by 16 needs 128 bits, as the product can already be near
    // 2^60. For a at 0, b at 100 and p at 25 on one axis, we is 2500 and ee 10000, so t is 16384,
    // a quarter. When a equals b, ee is 0 and t stays 0, which makes d2 the distance to that
    // point.
    if (ee != 0 && we > 0) t = we >= ee ? whole : static_cast<uint32_t>((static_cast<i128>(we) << 16) / ee);
    uint64_t d2 = 0;
    for (int k = 0; k < 3; ++k) {
        const int64_t c = a[k] + int64_t{t} * e[k] / whole;
        const int64_t d = int64_t{p[k]} - c;
        d2 += static_cast<uint64_t>(d * d);
    }
    return {d2, t};
}

uint64_t distance2(const int32_t a[3], const int32_t b[3]) {
    uint64_t d2 = 0;
    for (int k = 0; k < 3; ++k) {
        const int64_t d = int64_t{a[k]} - b[k];
        d2 += static_cast<uint64_t>(d * d);
    }
    return d2;
}

// The route under the state: valid, and node, edge and next node agreeing with the tables.
bool state_on_route(const orvane_course_3d* c, const orvane_mesh_item_target& s, orvane_course_3d_route_info* route) {
    // The indices come from the caller's state, so each is checked against the tables before it is
    // used to read a row. The edge must belong to the node and lead to next_node, otherwise the
    // three would describe no real segment.
    if (s.route >= rows(c, "RTHD") || !read_route(c, s.route, route) || !route_valid(c, *route) ||
        !in_route(*route, s.node))
        return false;
    orvane_course_3d_route_node_info n{};
    uint32_t to = 0;
    return read_node(c, s.node, &n) && s.edge >= n.edge_first && s.edge - n.edge_first < n.edge_count &&
           read_edge(c, s.edge, &to) && to == s.next_node;
}

// Moves the state along its route; the lookahead point is the end of the current segment.
uint32_t follow(const orvane_course_3d* c, orvane_mesh_item_target& s, const int32_t p[3], const int32_t* racer,
                int32_t lookahead[3]) {
    orvane_course_3d_route_info route{};
    if (!state_on_route(c, s, &route)) return invalid;
    // Transitions count per call, so the budget limits the segments passed in one tick and not
    // over the item's life.
    s.transitions = 0;
    for (;;) {
        orvane_course_3d_route_node_info a{}, b{};
        if (!read_node(c, s.node, &a) || !read_node(c, s.next_node, &b)) return invalid;
        const closest on = segment(p, a.position, b.position);
        // Measures the node against the item's whole move since the last tick, not just where it
        // is now. With a node at 100 of radius 5 and a move from 80 to 130, both ends are out of
        // reach, but the move passes through the node and d2 is 0.
        const uint64_t d2 = segment(b.position, s.last_position, p).d2;
        const uint64_t r2 = static_cast<uint64_t>(int64_t{b.radius} * b.radius);
        // The continuation: toward the racer when there is one, else the first edge.
        uint32_t next_edge = 0, next_to = 0;
        orvane_course_3d_route_node_info next{};
        uint64_t best = 0;
        for (uint32_t e = b.edge_first; e < b.edge_first + b.edge_count; ++e) {
            uint32_t to = 0;
            orvane_course_3d_route_node_info t{};
            if (!read_edge(c, e, &to) || !read_node(c, to, &t)) return invalid;
            // With a racer the edge whose end node lies nearest to it wins, and an equal distance
            // keeps the earlier edge. This looks one node ahead only. Without a racer the loop
            // stops after the first edge.
            const uint64_t d = racer ? distance2(t.position, racer) : 0;
            if (e == b.edge_first || d < best) {
                best = d;
                next_edge = e;
                next_to = to;
                next = t;
            }
            if (racer == nullptr) break;
        }
        bool advance = false;
        if (r2 >= d2) {
            // At a dead end the route ends only once the item is level with or past the node.
            // Until then it keeps heading there, even inside the radius.
            if (b.edge_count == 0) {
                if (on.t == whole) return terminal;
            } else if (on.t == whole) {
                advance = true;
            } else {
                // Still short of the node but within its reach, the item may cut the corner: it
                // moves on when the next segment is strictly nearer and the item is already beyond
                // that segment's start.
                const closest ahead = segment(p, b.position, next.position);
                advance = ahead.d2 < on.d2 && ahead.t > 0;
            }
        }
        if (!advance) {
            // Progress never falls while the segment stays the same, even if the item is knocked
            // back; it restarts at 0 on the next one.
            if (on.t > s.progress) s.progress = on.t;
            for (int k = 0; k < 3; ++k) lookahead[k] = b.position[k];
            return ok;
        }
        // Ends the loop when one tick would pass more nodes than allowed, as could happen on a
        // ring of nodes whose radii overlap. Exactly the maximum is still accepted; only a further
        // step fails.
        if (s.transitions == ORVANE_MESH_ITEM_TARGET_MAX_TRANSITIONS) return budget;
        s.node = s.next_node;
        s.next_node = next_to;
        s.edge = next_edge;
        s.progress = 0;
        ++s.transitions;
    }
}

// Tries every edge of the requested route, or of all item routes, and keeps the one nearest to p;
// an equal distance keeps the earlier. One invalid item route fails the whole search, even if
// another would be nearer. The result is missing when no candidate route has an edge.
uint32_t init_state(orvane_mesh_item_target& out, const orvane_course_3d* c, uint32_t requested, const int32_t p[3]) {
    const uint32_t count = rows(c, "RTHD");
    if (count == 0) return missing;
    if (count > 4096 || (requested != ORVANE_MESH_ITEM_TARGET_ANY_ROUTE && requested >= count)) return invalid;
    bool found = false;
    orvane_mesh_item_target best{};
    uint64_t best_d2 = 0;
    for (uint32_t r = 0; r < count; ++r) {
        if (requested != ORVANE_MESH_ITEM_TARGET_ANY_ROUTE && r != requested) continue;
        orvane_course_3d_route_info route{};
        if (!read_route(c, r, &route)) return invalid;
        if (route.kind != item_route_kind) {
            // A route of another kind is an error when asked for by number, but is merely skipped
            // when any route will do.
            if (r == requested) return invalid;
            continue;
        }
        if (!route_valid(c, route)) return invalid;
        for (uint32_t i = route.node_first; i < route.node_first + route.node_count; ++i) {
            orvane_course_3d_route_node_info n{};
            // The results of these reads are not tested because route_valid has just read the same
            // nodes and edges successfully.
            read_node(c, i, &n);
            for (uint32_t e = n.edge_first; e < n.edge_first + n.edge_count; ++e) {
                uint32_t to = 0;
                orvane_course_3d_route_node_info t{};
                read_edge(c, e, &to);
                read_node(c, to, &t);
                const closest d = segment(p, n.position, t.position);
                if (!found || d.d2 < best_d2) {
                    found = true;
                    best_d2 = d.d2;
                    best.route = r;
                    best.node = i;
                    best.next_node = to;
                    best.edge = e;
                    best.progress = d.t;
                }
            }
        }
    }
    if (!found) return missing;
    best.course_id = c->course_id;
    best.transitions = 0;
    // Starting from the item's own position makes the first follow test a move of zero length if
    // the item has not moved since.
    for (int k = 0; k < 3; ++k) best.last_position[k] = p[k];
    best.found = 1;
    best.direct = 0;
    best.spare = 0;
    out = best;
    return ok;
}

// The Q2.30 direction of v, first flattened into the ground plane when the item is grounded.
bool ground_direction(const orvane_mesh_item_motion& body, const int64_t v[3], orvane_fixed_3d_vec* out) {
    orvane_fixed_3d_wide_vec w{v[0], v[1], v[2]};
    if (body.grounded) {
        const int64_t n[3] = {body.ground_normal.x, body.ground_normal.y, body.ground_normal.z};
        // The part of v along the normal is taken out. With the normal (0, 2^30, 0) and v (300,
        // 40, 0), s is 40 and (300, 0, 0) is left, which normalizes to the x direction. If v lies
        // along the normal, nothing is left to give a direction, and callers must handle false.
        const int64_t s = (n[0] * v[0] + n[1] * v[1] + n[2] * v[2]) / q30;
        w = {v[0] - n[0] * s / q30, v[1] - n[1] * s / q30, v[2] - n[2] * s / q30};
    }
    return orvane_fixed_3d_normalize(&w, out) != 0;
}

int64_t dot(const orvane_fixed_3d_vec& a, const orvane_fixed_3d_vec& b) {
    return int64_t{a.x} * b.x + int64_t{a.y} * b.y + int64_t{a.z} * b.z;
}

// The unit direction perpendicular to `cur` toward which an opposite wish turns.
bool perpendicular(const orvane_mesh_item_motion& body, const orvane_fixed_3d_vec& cur, orvane_fixed_3d_vec* out) {
    // On the ground the cross product of normal and direction is used, since it lies in the ground
    // plane and the turn does not lift the item off it.
    if (body.grounded) {
        const int64_t n[3] = {body.ground_normal.x, body.ground_normal.y, body.ground_normal.z};
        const orvane_fixed_3d_wide_vec x{n[1] * cur.z - n[2] * cur.y, n[2] * cur.x - n[0] * cur.z,
                                         n[0] * cur.y - n[1] * cur.x};
        if (orvane_fixed_3d_normalize(&x, out)) return true;
    }
    const int64_t m[3] = {cur.x < 0 ? -int64_t{cur.x} : cur.x, cur.y < 0 ? -int64_t{cur.y} : cur.y,
                          cur.z < 0 ? -int64_t{cur.z} : cur.z};
    // The axis on which cur is smallest is the one farthest from parallel to it, so removing its
    // part along cur leaves a vector well away from zero. For cur (2^30, 0, 0) the y axis is
    // chosen and the result is y itself.
    const int axis = m[0] <= m[1] && m[0] <= m[2] ? 0 : m[1] <= m[2] ? 1
                                                                     : 2;
    const int64_t c[3] = {cur.x, cur.y, cur.z};
    int64_t p[3];
    for (int k = 0; k < 3; ++k) p[k] = (k == axis ? q30 * q30 : 0) - c[k] * c[axis];
    const orvane_fixed_3d_wide_vec w{p[0], p[1], p[2]};
    return orvane_fixed_3d_normalize(&w, out) != 0;
}

// `cur` turned toward `wanted` by at most the per-tick angle `a`.
bool turn(const orvane_mesh_item_motion& body, const orvane_fixed_3d_vec& cur, const orvane_fixed_3d_vec& wanted,
          uint16_t a, orvane_fixed_3d_vec* out) {
    // The turn below uses the angle a - 1, so 0 must not get there: it would wrap to 65535. With 1
    // the angle would be zero, so the direction is kept as well.
    if (a < 2) {
        *out = cur;
        return true;
    }
    int32_t s = 0, c = 0;
    orvane_fixed_3d_sincos(static_cast<uint16_t>(a - 1), &s, &c);
    const int64_t d = dot(cur, wanted);
    // Both sides are cosines in Q60. A larger cosine means a smaller angle, so a wish within this
    // tick's turn is taken exactly and the item does not swing past it.
    if (d >= int64_t{c} * q30) {
        *out = wanted;
        return true;
    }
    const int64_t cw = d / q30;
    // The part of wanted perpendicular to cur, in Q60. Together with cur it spans the plane of the
    // turn, and the result is cos * cur + sin * p. For cur along x and wanted along y, p is y and
    // the result is (cos, sin, 0). When the two are opposite this part vanishes and perpendicular
    // picks a side.
    const orvane_fixed_3d_wide_vec pw{int64_t{wanted.x} * q30 - int64_t{cur.x} * cw,
                                      int64_t{wanted.y} * q30 - int64_t{cur.y} * cw,
                                      int64_t{wanted.z} * q30 - int64_t{cur.z} * cw};
    orvane_fixed_3d_vec p{};
    if (!orvane_fixed_3d_normalize(&pw, &p) && !perpendicular(body, cur, &p)) return false;
    const orvane_fixed_3d_wide_vec r{int64_t{c} * cur.x + int64_t{s} * p.x, int64_t{c} * cur.y + int64_t{s} * p.y,
                                     int64_t{c} * cur.z + int64_t{s} * p.z};
    return orvane_fixed_3d_normalize(&r, out) != 0;
}

// The course's own tables as a mesh: COLT rows over COLV, surface kinds from SURF.
int table_triangle(void* context, uint32_t index, orvane_mesh_triangle* out) {
    const auto* c = static_cast<const orvane_course_3d*>(context);
    const uint8_t* r = course3d::row_at(c, "COLT", index);
    // Only a triangle whose word at byte 24 is NONE is served. The return of 0 tells the mesh
    // query that this index has no triangle.
    if (r == nullptr || out == nullptr || orvane_le32(r + 24) != ORVANE_COURSE_3D_NONE) return 0;
    orvane_fixed_3d_vec* corners[3] = {&out->a, &out->b, &out->c};
    for (int k = 0; k < 3; ++k) {
        const uint8_t* v = course3d::row_at(c, "COLV", orvane_le32(r + 4 * k));
        if (v == nullptr) return 0;
        *corners[k] = {orvane_le32s(v), orvane_le32s(v + 4), orvane_le32s(v + 8)};
    }
    out->surface_index = orvane_le32(r + 12);
    out->respawn_row = orvane_le32(r + 20);
    return 1;
}

int table_surface(void* context, uint32_t index, orvane_mesh_surface* out) {
    const uint8_t* r = course3d::row_at(static_cast<const orvane_course_3d*>(context), "SURF", index);
    if (r == nullptr || out == nullptr) return 0;
    *out = {};
    out->kind = orvane_le32(r);
    return 1;
}

// The mesh borrows the course as its context, so the course must outlive it. The const_cast is
// only there to fit the void pointer; both callbacks just read through it. A course without
// collision triangles gives false.
bool table_mesh(const orvane_course_3d* c, orvane_mesh* out) {
    const uint32_t triangles = rows(c, "COLT");
    if (triangles < 1 || triangles > orvane_mesh_max_triangles || !stride(c, "COLT", 32) || !stride(c, "COLV", 12) ||
        !stride(c, "SURF", 48))
        return false;
    *out = {const_cast<orvane_course_3d*>(c), triangles, 0, table_triangle, table_surface, nullptr, nullptr,
            nullptr, nullptr};
    return true;
}

}  // namespace

// The state is built in a local and copied out only on ok, so a failed call leaves the caller's
// target as it was.
uint32_t orvane_mesh_item_target_init(orvane_mesh_item_target* target, const orvane_course_3d* course, uint32_t route,
                                      const orvane_mesh_item_motion* body) {
    if (target == nullptr || course == nullptr || !body_valid(body)) return invalid;
    const int32_t p[3] = {body->position.x, body->position.y, body->position.z};
    orvane_mesh_item_target state{};
    const uint32_t s = init_state(state, course, route, p);
    if (s == ok) *target = state;
    return s;
}

// The state is worked on in a copy, so target_out may be the same object as target_in. A state
// with found 0 is accepted and looks for the nearest route anew. Without a mesh, one is made from
// the course tables when the direct line has to be tested.
uint32_t orvane_mesh_item_target_steer_geometry(orvane_mesh_item_target* target_out,
                                                const orvane_mesh_item_target* target_in,
                                                const orvane_course_3d* course, const orvane_mesh_item_rules* rules,
                                                const orvane_mesh_item_motion* body, const int32_t* racer,
                                                uint32_t direct_allowed, int32_t* velocity_out,
                                                const orvane_mesh* mesh) {
    if (target_out == nullptr || target_in == nullptr || course == nullptr || velocity_out == nullptr ||
        direct_allowed > 1 || !orvane_mesh_item_rules_valid(rules) || !body_valid(body) ||
        (racer != nullptr && !within(racer, world)))
        return invalid;
    const orvane_mesh_item_target& in = *target_in;
    if (in.found > 1 || in.direct > 1 ||
        (in.found && (in.course_id != course->course_id || in.progress > whole ||
                      in.transitions > ORVANE_MESH_ITEM_TARGET_MAX_TRANSITIONS || !within(in.last_position, world))))
        return invalid;
    const int32_t p[3] = {body->position.x, body->position.y, body->position.z};

    // Along the route first: the state moves even when the item then flies straight.
    orvane_mesh_item_target s = in;
    int32_t lookahead[3] = {};
    uint32_t route_result = missing;
    if (s.found) {
        route_result = follow(course, s, p, racer, lookahead);
    } else {
        orvane_mesh_item_target fresh{};
        const uint32_t r = init_state(fresh, course, ORVANE_MESH_ITEM_TARGET_ANY_ROUTE, p);
        if (r == invalid) return invalid;
        if (r == ok) {
            s = fresh;
            route_result = follow(course, s, p, racer, lookahead);
        }
    }
    // Missing and terminal are not final yet: a racer in clear reach can still be flown at
    // directly without a route.
    if (route_result == invalid || route_result == budget) return route_result;

    bool clear = false;
    const uint64_t range = rules->rules[ORVANE_MESH_ITEM_HOMING_DIRECT_RANGE];
    if (racer != nullptr && direct_allowed == 1 && distance2(p, racer) <= range * range) {
        orvane_mesh own{};
        if (mesh == nullptr) {
            if (!table_mesh(course, &own)) return invalid;
            mesh = &own;
        }
        const orvane_fixed_3d_vec to{racer[0], racer[1], racer[2]};
        orvane_mesh_sweep_hit hit{};
        // Sweeps a sphere of the item's radius from the item to the racer. 0 means nothing was hit
        // and the way is clear; a negative result is an error and fails the call.
        const int swept = orvane_mesh_query_sweep_faces(
            mesh, &body->position, &to, static_cast<int32_t>(rules->rules[ORVANE_MESH_ITEM_ITEM_RADIUS]), &hit);
        if (swept < 0) return invalid;
        clear = swept == 0;
    }
    orvane_fixed_3d_vec wanted{};
    s.direct = 0;
    if (clear) {
        const int64_t v[3] = {int64_t{racer[0]} - p[0], int64_t{racer[1]} - p[1], int64_t{racer[2]} - p[2]};
        // If the racer lies straight along the ground normal, flattening leaves no direction and
        // direct stays 0, so the route is used instead.
        if (ground_direction(*body, v, &wanted)) s.direct = 1;
    }
    if (!s.direct) {
        // This must come before lookahead is read, which follow fills only on ok. If the line was
        // clear but gave no direction, that is reported rather than the state of the route.
        if (route_result == missing || route_result == terminal) return clear ? no_direction : route_result;
        const int64_t v[3] = {int64_t{lookahead[0]} - p[0], int64_t{lookahead[1]} - p[1], int64_t{lookahead[2]} - p[2]};
        if (!ground_direction(*body, v, &wanted)) return no_direction;
    }

    const int64_t vel[3] = {body->velocity.x, body->velocity.y, body->velocity.z};
    orvane_fixed_3d_vec dir = wanted;
    orvane_fixed_3d_vec current{};
    // An item without usable motion has nothing to turn from and takes the wanted direction at
    // once, with no angle limit.
    if (ground_direction(*body, vel, &current)) {
        const auto a = static_cast<uint16_t>(orvane_fixed_3d_dt(static_cast<int32_t>(rules->rules[ORVANE_MESH_ITEM_HOMING_TURN_RATE])));
        if (!turn(*body, current, wanted, a, &dir)) return no_direction;
    }

    // Speed: the ground-plane speed plus one tick of acceleration, at most the top speed.
    int64_t flat[3] = {vel[0], vel[1], vel[2]};
    if (body->grounded) {
        const int64_t n[3] = {body->ground_normal.x, body->ground_normal.y, body->ground_normal.z};
        const int64_t s_n = (n[0] * vel[0] + n[1] * vel[1] + n[2] * vel[2]) / q30;
        // Only speed along the ground counts when grounded. A velocity of (300, 400, 0) has speed
        // 500 in the air, but 300 on ground whose normal is y.
        for (int k = 0; k < 3; ++k) flat[k] = vel[k] - n[k] * s_n / q30;
    }
    const uint64_t length = orvane_fixed_3d_sqrt(static_cast<uint64_t>(flat[0] * flat[0]) +
                                                 static_cast<uint64_t>(flat[1] * flat[1]) +
                                                 static_cast<uint64_t>(flat[2] * flat[2]));
    const int64_t top = rules->rules[ORVANE_MESH_ITEM_HOMING_MAX_SPEED];
    int64_t speed = static_cast<int64_t>(length) +
                    orvane_fixed_3d_dt(static_cast<int32_t>(rules->rules[ORVANE_MESH_ITEM_HOMING_ACCEL]));
    // The cap acts at once: an item already faster than the top speed drops to it in this tick.
    if (speed > top) speed = top;
    int64_t out[3] = {int64_t{dir.x} * speed / q30, int64_t{dir.y} * speed / q30, int64_t{dir.z} * speed / q30};
    const uint64_t out2 = static_cast<uint64_t>(out[0] * out[0]) + static_cast<uint64_t>(out[1] * out[1]) +
                          static_cast<uint64_t>(out[2] * out[2]);
    // Rounding in dir can leave the vector slightly longer than the top speed. Dividing by the
    // length rounded up, with each component cut toward zero, makes sure the rescaled vector does
    // not exceed it.
    if (out2 > static_cast<uint64_t>(top * top)) {
        uint64_t ceil_length = orvane_fixed_3d_sqrt(out2);
        if (ceil_length * ceil_length < out2) ++ceil_length;
        for (int64_t& v : out) v = v * top / static_cast<int64_t>(ceil_length);
    }

    // Stored for direct flight too, so that the next follow tests the nodes against the move that
    // starts here.
    for (int k = 0; k < 3; ++k) s.last_position[k] = p[k];
    *target_out = s;
    for (int k = 0; k < 3; ++k) velocity_out[k] = static_cast<int32_t>(out[k]);
    return ok;
}

uint32_t orvane_mesh_item_target_steer(orvane_mesh_item_target* target_out, const orvane_mesh_item_target* target_in,
                                       const orvane_course_3d* course, const orvane_mesh_item_rules* rules,
                                       const orvane_mesh_item_motion* body, const int32_t* racer,
                                       uint32_t direct_allowed, int32_t* velocity_out) {
    return orvane_mesh_item_target_steer_geometry(target_out, target_in, course, rules, body, racer, direct_allowed,
                                                  velocity_out, nullptr);
}

// Gives string literals, which the caller must not free; a number outside the known statuses still
// yields a text and not null.
const char* orvane_mesh_item_target_status_name(uint32_t status) {
    switch (status) {
        case ok: return "ok";
        case missing: return "missing ITEM route";
        case terminal: return "terminal ITEM route";
        case no_direction: return "no tangent direction";
        case invalid: return "invalid course/route/target state";
        case budget: return "ITEM route transition budget";
        default: return "unknown target status";
    }
}
