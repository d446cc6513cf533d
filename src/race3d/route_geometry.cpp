/*
 * Turns pairs of route node rows into segments and answers integer questions about them: how far a
 * point lies from one, and whether a kart has passed its end. The tables are looked up once with
 * rows_of, and the result goes into each later read. A segment is then filled either whole or with
 * its ends only. The arrival test reads just the ends and B's radius, so an ends-only segment is
 * enough for it, and complete_segment can add the length and direction later. No state is kept
 * between calls.
 */
#include "race3d/route_geometry.h"

namespace route3d {

namespace {

using node_info = orvane_course_3d_route_node_info;

// B - A of two nodes' positions.
orvane_fixed_3d_wide_vec difference(const node_info& a, const node_info& b) {
    return {int64_t{b.position[0]} - a.position[0], int64_t{b.position[1]} - a.position[1],
            int64_t{b.position[2]} - a.position[2]};
}

// The sum of the squared components: the square of the length.
uint64_t squared_of(const orvane_fixed_3d_wide_vec& d) {
    return static_cast<uint64_t>(d.x * d.x) + static_cast<uint64_t>(d.y * d.y) + static_cast<uint64_t>(d.z * d.z);
}

// Every field of the segment a -> b, written in place: the segment is plain words with no gaps.
void set_segment(const node_info& a, const node_info& b, int64_t length, const orvane_fixed_3d_vec& direction,
                 segment& s) {
    for (int i = 0; i < 3; ++i) {
        s.a[i] = a.position[i];
        s.b[i] = b.position[i];
    }
    s.length = length;
    s.direction = direction;
    s.a_radius = a.radius;
    s.b_radius = b.radius;
    s.b_limit = b.target_speed;
}

// The length and unit direction of `d`; false when it has none.
bool measure(const orvane_fixed_3d_wide_vec& d, int64_t& length, orvane_fixed_3d_vec& direction) {
    // The squares of Q16 differences are Q32, so the root is again Q16: a difference of 3.0 and
    // 4.0 (196608 and 262144) gives 327680, which is 5.0.
    length = static_cast<int64_t>(orvane_fixed_3d_sqrt(squared_of(d)));
    return length != 0 && orvane_fixed_3d_normalize(&d, &direction);
}

bool read_nodes(const rows& t, uint32_t from, uint32_t to, node_info& a, node_info& b) {
    return node(t, from, a) && node(t, to, b);
}

}  // namespace

// The pointers lead into the course's own table views, so the result must not outlive the course.
// A table that is not found stays null.
rows rows_of(const orvane_course_3d* c) {
    rows r{nullptr, nullptr, nullptr};
    if (c == nullptr) return r;
    const uint32_t n = c->table_count < ORVANE_COURSE_3D_MAX_TABLES ? c->table_count : ORVANE_COURSE_3D_MAX_TABLES;
    // The first table of each tag, as the lookup by tag takes it.
    for (uint32_t i = 0; i < n; ++i) {
        const orvane_course_3d_table_view* v = &c->tables[i];
        if (v->tag == orvane_course_3d_tag("RTND")) {
            if (r.nodes == nullptr) r.nodes = v;
        } else if (v->tag == orvane_course_3d_tag("RTED")) {
            if (r.edges == nullptr) r.edges = v;
        } else if (v->tag == orvane_course_3d_tag("RTHD")) {
            if (r.headers == nullptr) r.headers = v;
        }
    }
    return r;
}

bool read_segment(const rows& t, uint32_t from, uint32_t to, segment& out) {
    node_info a{}, b{};
    return read_nodes(t, from, to, a, b) && segment_of(a, b, out);
}

bool segment_of(const orvane_course_3d_route_node_info& a, const orvane_course_3d_route_node_info& b, segment& out) {
    int64_t length = 0;
    orvane_fixed_3d_vec direction{};
    // `out` is written only after this succeeds, so a failed call leaves the caller's segment as
    // it was.
    if (!measure(difference(a, b), length, direction)) return false;
    set_segment(a, b, length, direction, out);
    return true;
}

bool complete_segment(segment& s) {
    int64_t length = 0;
    orvane_fixed_3d_vec direction{};
    if (!measure({s.b[0] - s.a[0], s.b[1] - s.a[1], s.b[2] - s.a[2]}, length, direction)) return false;
    s.length = length;
    s.direction = direction;
    return true;
}

// The root is zero exactly when the sum is; a sum that is not zero comes from a difference that
// is not zero, which normalises.
bool read_segment_ends(const rows& t, uint32_t from, uint32_t to, segment& out) {
    node_info a{}, b{};
    if (!read_nodes(t, from, to, a, b) || squared_of(difference(a, b)) == 0) return false;
    set_segment(a, b, 0, orvane_fixed_3d_vec{0, 0, 0}, out);
    return true;
}

projection project(const int64_t p[3], const int64_t a[3], const int64_t b[3]) {
    i128 length = 0, dot = 0;
    for (int i = 0; i < 3; ++i) {
        const i128 ab = b[i] - a[i];
        length += ab * ab;
        dot += static_cast<i128>(p[i] - a[i]) * ab;
    }
    uint32_t t = 0;
    // A segment without length takes t = 0, which keeps the division below from dividing by zero
    // and measures the distance to A. With A at 0, B 4.0 along x and P at (1.0, 2.0, 0), t is
    // 16384 and the squared distance is 131072 squared.
    if (length == 0 || dot <= 0) t = 0;
    else if (dot >= length) t = 0x10000;
    else t = static_cast<uint32_t>(dot * 65536 / length);
    unsigned __int128 distance = 0;
    for (int i = 0; i < 3; ++i) {
        const i128 q = a[i] + (b[i] - a[i]) * static_cast<int64_t>(t) / 65536;
        const i128 d = p[i] - q;
        distance += static_cast<unsigned __int128>(d * d);
    }
    // The sum is capped, not cut to 64 bits: a wrapped value could make a far point look near.
    const unsigned __int128 cap = ~uint64_t{0};
    return {t, static_cast<uint64_t>(distance > cap ? cap : distance)};
}

int arrived(const rows& t, const segment& s, uint32_t to, const int64_t previous[3],
            const int64_t foot[3]) {
    // B is measured against the whole path from the previous foot to this one, so a fast kart that
    // crosses the radius between two ticks still counts.
    const projection path = project(s.b, previous, foot);
    const uint64_t reach = static_cast<uint64_t>(int64_t{s.b_radius} * s.b_radius);
    if (path.distance > reach) return 0;
    i128 along = 0, length = 0;
    for (int i = 0; i < 3; ++i) {
        const i128 ab = s.b[i] - s.a[i];
        along += static_cast<i128>(foot[i] - s.a[i]) * ab;
        length += ab * ab;
    }
    // The foot is level with B or beyond it along A -> B, which settles the arrival without
    // reading the next node.
    if (along >= length) return 1;
    orvane_course_3d_route_node_info b{}, next{};
    uint32_t target = 0;
    // Only B's first edge is followed. A node without edges gives -1 here, but only when the test
    // above has not already reported arrival.
    if (!node(t, to, b) || b.edge_count == 0 || !edge(t, b.edge_first, target) || !node(t, target, next))
        return -1;
    const int64_t cpos[3] = {next.position[0], next.position[1], next.position[2]};
    i128 ahead = 0;
    for (int i = 0; i < 3; ++i) ahead += static_cast<i128>(foot[i] - s.b[i]) * (cpos[i] - s.b[i]);
    if (ahead <= 0) return 0;
    // This accepts a cut corner. In metres, with A (0,0,0), B (10,0,0), next node (10,0,10), B's
    // radius 4 and the foot at (9,0,3), the squared distances are about 1 to the next segment and
    // 9 to this one, so the result is 1. A tie stays on the current segment.
    return project(foot, s.b, cpos).distance < project(foot, s.a, s.b).distance ? 1 : 0;
}

uint64_t isqrt128(unsigned __int128 value) {
    if (value <= ~uint64_t{0}) return orvane_fixed_3d_sqrt(static_cast<uint64_t>(value));
    // Beyond 64 bits: Newton's steps from above, starting at a root of the high half that is at
    // least the true root, end on the floor.
    unsigned __int128 r = static_cast<unsigned __int128>(orvane_fixed_3d_sqrt(static_cast<uint64_t>(value >> 64)) + 1)
                          << 32;
    // For 2^64 the start is 2^33 and the next estimate 5 * 2^30, falling towards 2^32. The first
    // step that no longer falls ends the loop, since later ones could alternate between two
    // neighbours.
    while (true) {
        const unsigned __int128 next = (r + value / r) / 2;
        if (next >= r) break;
        r = next;
    }
    return static_cast<uint64_t>(r);
}

int32_t first_cpu_route(const orvane_course_3d* c) {
    const orvane_course_3d_table_view* t = orvane_course_3d_table(c, orvane_course_3d_tag("RTHD"));
    if (t == nullptr) return -1;
    // The bound on `i` keeps the row number inside int32_t, so it cannot be confused with -1. Rows
    // that do not read are skipped.
    for (uint32_t i = 0; i < t->rows && i <= 0x7FFFFFFF; ++i) {
        orvane_course_3d_route_info r{};
        if (orvane_course_3d_route(c, i, &r) && r.kind == 0) return static_cast<int32_t>(i);
    }
    return -1;
}

bool span_ok(const orvane_course_3d_route_info& route, uint32_t node_rows) {
    // node_first is compared with node_rows before the subtraction, which would otherwise wrap.
    // Subtracting also avoids a sum that could overflow: with 100 rows and a first node of 90, a
    // count of 10 fits and 11 does not.
    return route.node_count >= 1 && route.node_count <= 16384 && route.node_first <= node_rows &&
           node_rows - route.node_first >= route.node_count && in_route(route, route.start_node);
}

}  // namespace route3d
