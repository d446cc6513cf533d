// Route geometry shared by the computer drivers and the route aid: route segments between RTND
// rows, the projection of a point on a segment and the arrival test at a segment's end.
#pragma once

#include "course3d_format/course_3d.h"
#include "course3d_format/fixed_3d.h"

#include <cstdint>

namespace route3d {

using i128 = __int128;

// One segment A -> B of a route: end positions (Q16.16), length (Q16), unit direction (Q2.30),
// both nodes' radii and B's speed limit.
struct segment {
    int64_t a[3];
    int64_t b[3];
    int64_t length;
    orvane_fixed_3d_vec direction;
    int32_t a_radius;
    int32_t b_radius;
    int32_t b_limit;
};

// A course's route header, node and edge tables, looked up once for the many rows a drive reads.
struct rows {
    const orvane_course_3d_table_view* nodes;
    const orvane_course_3d_table_view* edges;
    const orvane_course_3d_table_view* headers;
};
// The three tables as orvane_course_3d_table finds them, in one pass over the course's tables.
rows rows_of(const orvane_course_3d* c);
inline bool route(const rows& t, uint32_t i, orvane_course_3d_route_info& out) {
    return orvane_course_3d_route_in(t.headers, i, &out) != 0;
}
inline bool node(const rows& t, uint32_t i, orvane_course_3d_route_node_info& out) {
    return orvane_course_3d_route_node_in(t.nodes, i, &out) != 0;
}
inline bool edge(const rows& t, uint32_t i, uint32_t& out) { return orvane_course_3d_route_edge_in(t.edges, i, &out) != 0; }

// False when a node does not read, the segment has no length or its direction cannot be formed.
bool read_segment(const rows& t, uint32_t from, uint32_t to, segment& out);
// The same segment without its length and direction (left zero), for a caller that reads only
// the ends, radii and limit: false exactly when read_segment is false (a direction can be formed
// whenever the length is not zero), without the two square roots.
bool read_segment_ends(const rows& t, uint32_t from, uint32_t to, segment& out);

// read_segment of two node rows already decoded (`a` the start).
bool segment_of(const orvane_course_3d_route_node_info& a, const orvane_course_3d_route_node_info& b, segment& out);
// The length and direction of a segment read by read_segment_ends: afterwards it is what
// read_segment gives (false exactly where read_segment is false; the segment may then be partly set).
bool complete_segment(segment& s);

// The projection of P on A -> B: t (Q16, 0..0x10000) and the squared distance to the point at t.
struct projection {
    uint32_t t;
    uint64_t distance;
};
projection project(const int64_t p[3], const int64_t a[3], const int64_t b[3]);

// 1 when the foot has passed the end node of segment `s` (end row `to`), 0 when not, -1 when a
// row does not read.
int arrived(const rows& t, const segment& s, uint32_t to, const int64_t previous[3],
            const int64_t foot[3]);

uint64_t isqrt128(unsigned __int128 value);

// The first RTHD row of kind 0 (a CPU route), or -1.
int32_t first_cpu_route(const orvane_course_3d* c);
// Node count 1..16,384 inside a node table of `node_rows`, start node inside the route.
bool span_ok(const orvane_course_3d_route_info& route, uint32_t node_rows);
inline bool in_route(const orvane_course_3d_route_info& route, uint32_t node) {
    return node >= route.node_first && node - route.node_first < route.node_count;
}

}  // namespace route3d
