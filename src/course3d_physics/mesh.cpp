/*
 * Answers geometric questions about a triangle mesh in integer arithmetic: which face supports a
 * sphere, which face a moving sphere meets first, and how deep a sphere overlaps one triangle.
 * Triangles, surfaces and optional search helpers come through callbacks in the mesh. The support
 * and sweep queries build a box, walk its candidate indices in rising order, fetch and check each
 * triangle with its surface and normal, then keep the nearest hit. They return 1 for a hit, 0 for
 * none and -1 for bad arguments or a mesh fault, and a walk must be begun before it is advanced.
 */
#include "course3d_physics/mesh.h"

namespace {

using u128 = unsigned __int128;
// With coordinates within 2^28 either way, a difference stays within 2^29. Edge products then stay
// within 2^58 and products with a 2^30-scaled normal within 2^59, so the sums of three used below
// fit int64_t. Raising this limit means rechecking each of those sums.
constexpr int32_t coord_limit = 0x10000000;

int32_t& axis(orvane_fixed_3d_vec& v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }
int32_t axis(const orvane_fixed_3d_vec& v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }

bool in_range(const orvane_fixed_3d_vec& v, int32_t limit) {
    return v.x >= -limit && v.x <= limit && v.y >= -limit && v.y <= limit && v.z >= -limit && v.z <= limit;
}

// The negation is done in unsigned arithmetic, so even INT64_MIN has a defined result.
uint64_t magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

// dot(P - A, n) with 64-bit differences; the callers' ranges keep it inside 64 bits.
int64_t plane_distance(const orvane_fixed_3d_vec& p, const orvane_fixed_3d_vec& a, const orvane_fixed_3d_vec& n) {
    // The result keeps the normal's 2^30 scale and is positive on the side the normal points to: a
    // point 3 units above a level face gives 3 * 2^30.
    return (int64_t{p.x} - a.x) * n.x + (int64_t{p.y} - a.y) * n.y + (int64_t{p.z} - a.z) * n.z;
}

// Moves p along the normal onto the plane through a. Flipping the sign of n gives the same point,
// because s changes sign with it.
orvane_fixed_3d_vec project(const orvane_fixed_3d_vec& p, const orvane_fixed_3d_vec& a,
                            const orvane_fixed_3d_vec& n) {
    // Division truncates toward zero, so points on either side of the face round alike; a right
    // shift would round negative distances the other way. The lost fraction can leave the result
    // slightly off the plane.
    const auto s = static_cast<int32_t>(plane_distance(p, a, n) / (int64_t{1} << 30));
    return {static_cast<int32_t>(p.x - int64_t{s} * n.x / (int64_t{1} << 30)),
            static_cast<int32_t>(p.y - int64_t{s} * n.y / (int64_t{1} << 30)),
            static_cast<int32_t>(p.z - int64_t{s} * n.z / (int64_t{1} << 30))};
}

int64_t sub(int32_t a, int32_t b) { return int64_t{a} - b; }

// The caller must bound the inputs: each square is formed in signed 64 bits, and two arbitrary
// 32-bit coordinates could overflow it.
uint64_t squared_distance(const orvane_fixed_3d_vec& a, const orvane_fixed_3d_vec& b) {
    const int64_t dx = sub(a.x, b.x), dy = sub(a.y, b.y), dz = sub(a.z, b.z);
    return static_cast<uint64_t>(dx * dx) + static_cast<uint64_t>(dy * dy) + static_cast<uint64_t>(dz * dz);
}

// Only the triangle and surface callbacks are required. The next_triangle, candidates and normal
// callbacks may be null, and each has a fallback. A mesh with zero triangles passes and simply
// yields no candidates.
bool mesh_usable(const orvane_mesh* mesh) {
    return mesh != nullptr && mesh->triangle_count <= orvane_mesh_max_triangles && mesh->triangle != nullptr &&
           mesh->surface != nullptr;
}

int32_t saturate(int64_t v) {
    if (v < INT32_MIN) return INT32_MIN;
    if (v > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(v);
}

}  // namespace

int orvane_mesh_triangle_in_range(const orvane_mesh_triangle* t) {
    return in_range(t->a, coord_limit) && in_range(t->b, coord_limit) && in_range(t->c, coord_limit);
}

// Builds the box around both points, widened by margin on each side. For x values 10 and 4 with
// margin 3 it spans 1 to 13. Sides that would leave the 32-bit range are clamped instead of
// wrapping.
int orvane_mesh_query_bounds(const orvane_fixed_3d_vec* p, const orvane_fixed_3d_vec* q, uint32_t margin,
                             orvane_fixed_3d_vec* box_min, orvane_fixed_3d_vec* box_max) {
    if (p == nullptr || q == nullptr || box_min == nullptr || box_max == nullptr || margin > 0x7FFFFFFFu) return 0;
    for (int k = 0; k < 3; ++k) {
        const int32_t lo = axis(*p, k) < axis(*q, k) ? axis(*p, k) : axis(*q, k);
        const int32_t hi = axis(*p, k) < axis(*q, k) ? axis(*q, k) : axis(*p, k);
        axis(*box_min, k) = saturate(int64_t{lo} - margin);
        axis(*box_max, k) = saturate(int64_t{hi} + margin);
    }
    return 1;
}

// Finds the first candidate index at or after start. Candidates are only a superset: without a
// next_triangle callback each index is returned in turn whatever the box, so callers still have to
// test the geometry.
int orvane_mesh_query_next_triangle(const orvane_mesh* mesh, const orvane_fixed_3d_vec* box_min,
                                    const orvane_fixed_3d_vec* box_max, uint32_t start, uint32_t* index) {
    if (mesh == nullptr || box_min == nullptr || box_max == nullptr || index == nullptr) return -1;
    if (mesh->triangle_count > orvane_mesh_max_triangles) return -1;
    for (int k = 0; k < 3; ++k)
        if (axis(*box_min, k) > axis(*box_max, k)) return -1;
    if (start >= mesh->triangle_count) return 0;
    uint32_t found = start;
    if (mesh->next_triangle != nullptr) {
        const int rc = mesh->next_triangle(mesh->context, box_min, box_max, start, &found);
        if (rc == 0) return 0;
        // An index below start would let a caller that resumes at index + 1 go round forever, so
        // it counts as a mesh fault.
        if (rc != 1 || found < start) return -1;
    }
    if (found >= mesh->triangle_count) return -1;
    *index = found;
    return 1;
}

// Copies the box but keeps only the pointer to the mesh, which must outlive the walk. The mesh is
// not checked here; problems show up as -1 from the first advance.
void orvane_mesh_walk_begin(orvane_mesh_walk* walk, const orvane_mesh* mesh, const orvane_fixed_3d_vec* box_min,
                            const orvane_fixed_3d_vec* box_max, uint32_t start) {
    walk->mesh = mesh;
    walk->box_min = box_min != nullptr ? *box_min : orvane_fixed_3d_vec{1, 1, 1};
    walk->box_max = box_max != nullptr ? *box_max : orvane_fixed_3d_vec{0, 0, 0};  // refused as inverted
    walk->start = start;
    walk->count = walk->at = walk->last = 0;
}

// Hands out buffered indices first, refills the buffer when it runs dry, and falls back to one
// query per index when the mesh has no candidates callback.
int orvane_mesh_walk_next(orvane_mesh_walk* walk, uint32_t* index) {
    if (walk == nullptr || index == nullptr) return -1;
    if (walk->at < walk->count) {
        *index = walk->list[walk->at++];
        // start always sits one past the last index handed out, so the next refill or single query
        // continues without repeats.
        walk->start = *index + 1;
        return 1;
    }
    // Set when the previous fill reported that it was complete, so an empty buffer now means the
    // end and the callback is not asked again.
    if (walk->last != 0) return 0;
    const orvane_mesh* mesh = walk->mesh;
    if (mesh == nullptr || mesh->candidates == nullptr) {
        const int rc = orvane_mesh_query_next_triangle(mesh, &walk->box_min, &walk->box_max, walk->start, index);
        if (rc == 1) walk->start = *index + 1;
        return rc;
    }
    // The same refusals as the one-by-one query, then one fill of the list.
    if (mesh->triangle_count > orvane_mesh_max_triangles) return -1;
    for (int k = 0; k < 3; ++k)
        if (axis(walk->box_min, k) > axis(walk->box_max, k)) return -1;
    if (walk->start >= mesh->triangle_count) return 0;
    uint32_t count = 0;
    const int rc = mesh->candidates(mesh->context, &walk->box_min, &walk->box_max, walk->start, walk->list,
                                    orvane_mesh_walk_capacity, &count);
    // A callback result of 1 means the list is complete and 2 means more remain. Promising more
    // while delivering nothing would make no progress, so it is refused.
    if ((rc != 1 && rc != 2) || count > orvane_mesh_walk_capacity || (rc == 2 && count == 0)) return -1;
    // Indices must rise strictly from start. With start 5, the list 5, 8, 8 moves previous to 6,
    // then 9, and the second 8 is refused.
    uint32_t previous = walk->start;
    for (uint32_t k = 0; k < count; ++k) {
        if (walk->list[k] < previous || walk->list[k] >= mesh->triangle_count) return -1;
        previous = walk->list[k] + 1;
    }
    // The walk takes over the list only after the whole of it has passed, so no index from a bad
    // fill is handed out.
    walk->count = count;
    walk->at = 0;
    walk->last = rc == 1 ? 1 : 0;
    if (count == 0) return 0;
    *index = walk->list[walk->at++];
    walk->start = *index + 1;
    return 1;
}

// The cross product of the edges a-b and a-c, so the vertex order decides which side the normal
// faces: (0,0,0), (1,0,0), (0,1,0) points along +z. The corners must be within coord_limit for the
// products to fit.
int orvane_mesh_query_normal(const orvane_mesh_triangle* t, orvane_fixed_3d_vec* normal) {
    const int64_t ux = sub(t->b.x, t->a.x), uy = sub(t->b.y, t->a.y), uz = sub(t->b.z, t->a.z);
    const int64_t vx = sub(t->c.x, t->a.x), vy = sub(t->c.y, t->a.y), vz = sub(t->c.z, t->a.z);
    const orvane_fixed_3d_wide_vec n{uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
    return orvane_fixed_3d_normalize(&n, normal);
}

// A normal callback takes precedence over computing the normal from the corners; its result is
// passed on as it is.
int orvane_mesh_triangle_normal(const orvane_mesh* mesh, uint32_t index, const orvane_mesh_triangle* triangle,
                                orvane_fixed_3d_vec* normal) {
    if (mesh->normal != nullptr) return mesh->normal(mesh->context, index, triangle, normal);
    return orvane_mesh_query_normal(triangle, normal);
}

namespace {

template <int K>
int32_t at(const orvane_fixed_3d_vec& v) {
    if constexpr (K == 0) return v.x;
    if constexpr (K == 1) return v.y;
    return v.z;
}

// The inside test in the plane of axes U and V, the axes named at compile time.
template <int U, int V>
int inside_on(const orvane_mesh_triangle* t, const orvane_fixed_3d_vec* p) {
    // The sign tells on which side of the edge the point lies. For corners (0,0), (4,0), (0,4),
    // point (1,1) gives 4, 8, 4 and is inside, while (5,1) gives -8 on the second edge and is
    // outside.
    const auto edge = [&](const orvane_fixed_3d_vec& from, const orvane_fixed_3d_vec& to) {
        return sub(at<U>(to), at<U>(from)) * sub(at<V>(*p), at<V>(from)) -
               sub(at<V>(to), at<V>(from)) * sub(at<U>(*p), at<U>(from));
    };
    const int64_t e0 = edge(t->a, t->b), e1 = edge(t->b, t->c), e2 = edge(t->c, t->a);
    // Accepting all signs either way makes the test independent of winding. Zero counts as inside,
    // so a point on an edge shared by two faces belongs to both and cannot slip between them.
    return (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0) ? 1 : 0;
}

}  // namespace

// Ignores the distance from the plane along the dropped axis, so callers project the point onto
// the face first.
int orvane_mesh_query_inside(const orvane_mesh_triangle* t, const orvane_fixed_3d_vec* p,
                             const orvane_fixed_3d_vec* n) {
    const uint64_t nx2 = magnitude(n->x) * magnitude(n->x), ny2 = magnitude(n->y) * magnitude(n->y),
                   nz2 = magnitude(n->z) * magnitude(n->z);
    // Dropping the largest component of the normal keeps the flattened triangle as wide as
    // possible; dropping a zero component would collapse it to a line. On a tie the earlier axis
    // is dropped.
    int d = ny2 > nx2 ? 1 : 0;
    if (nz2 > (d == 1 ? ny2 : nx2)) d = 2;
    // Dropping the dominant axis d: the plane of d + 1 and d + 2.
    if (d == 0) return inside_on<1, 2>(t, p);
    if (d == 1) return inside_on<2, 0>(t, p);
    return inside_on<0, 1>(t, p);
}

// Returns the projection when it falls within the triangle, otherwise the nearest of the closest
// points on the three edges.
void orvane_mesh_query_closest(const orvane_mesh_triangle* t, const orvane_fixed_3d_vec* p,
                               const orvane_fixed_3d_vec* n, orvane_fixed_3d_vec* closest) {
    const orvane_fixed_3d_vec projected = project(*p, t->a, *n);
    if (orvane_mesh_query_inside(t, &projected, n)) {
        *closest = projected;
        return;
    }
    // The first corner is repeated so that the loop also covers the closing edge from c to a.
    const orvane_fixed_3d_vec* vertices[4] = {&t->a, &t->b, &t->c, &t->a};
    uint64_t best = 0;
    for (int i = 0; i < 3; ++i) {
        const orvane_fixed_3d_vec& v = *vertices[i];
        const orvane_fixed_3d_vec& w = *vertices[i + 1];
        const orvane_fixed_3d_vec e{static_cast<int32_t>(w.x - int64_t{v.x}), static_cast<int32_t>(w.y - int64_t{v.y}),
                                    static_cast<int32_t>(w.z - int64_t{v.z})};
        const int64_t c = int64_t{e.x} * e.x + int64_t{e.y} * e.y + int64_t{e.z} * e.z;
        const int64_t d = sub(p->x, v.x) * e.x + sub(p->y, v.y) * e.y + sub(p->z, v.z) * e.z;
        // Position along the edge in 1/65536 steps. With c = 100 and d = 40 it becomes 26214,
        // about 0.4 of the way.
        int32_t param = 0;
        // Also catches an edge whose ends coincide, which would otherwise divide by zero below.
        if (c == 0 || d <= 0) {
            param = 0;
        } else if (d >= c) {
            param = 0x10000;
        } else if (d < (int64_t{1} << 47)) {
            // The same quotient in one 64-bit division where the shifted product fits.
            param = static_cast<int32_t>((static_cast<uint64_t>(d) << 16) / static_cast<uint64_t>(c));
        } else {
            param = static_cast<int32_t>((static_cast<u128>(d) << 16) / static_cast<u128>(c));
        }
        const orvane_fixed_3d_vec candidate{
            static_cast<int32_t>(v.x + int64_t{orvane_fixed_3d_mul(e.x, param)}),
            static_cast<int32_t>(v.y + int64_t{orvane_fixed_3d_mul(e.y, param)}),
            static_cast<int32_t>(v.z + int64_t{orvane_fixed_3d_mul(e.z, param)})};
        const uint64_t dist = squared_distance(candidate, *p);
        // The first edge seeds the result, and a strict comparison keeps the earlier edge on a
        // tie.
        if (i == 0 || dist < best) {
            best = dist;
            *closest = candidate;
        }
    }
}

// A cheap rejection against the triangle's bounding box. 1 means the triangle is surely farther
// than reach; 0 means only that this could not be shown, also for out-of-range input, so the full
// test must still run.
int orvane_mesh_query_beyond(const orvane_mesh_triangle* t, const orvane_fixed_3d_vec* p, int64_t reach) {
    // The search's point lies in the triangle's box, but for the rounding of the projection onto
    // the face (a few units off the box across the face): a margin well past that.
    constexpr int64_t margin = 64;
    if (reach < 0 || reach >= 0x7FFFFFFF || !in_range(*p, coord_limit)) return 0;
    uint64_t d2 = 0;
    for (int k = 0; k < 3; ++k) {
        const int32_t a = axis(t->a, k), b = axis(t->b, k), c = axis(t->c, k);
        const int32_t lo = a < b ? (a < c ? a : c) : (b < c ? b : c);
        const int32_t hi = a > b ? (a > c ? a : c) : (b > c ? b : c);
        if (lo < -coord_limit || hi > coord_limit) return 0;
        const int64_t v = axis(*p, k);
        // The gap is zero inside the widened box. With hi = 100 and v = 200 it is 200 - 100 - 64 =
        // 36, which is beyond a reach of 35 but not of 36.
        const int64_t gap = v < lo - margin ? lo - margin - v : (v > hi + margin ? v - hi - margin : 0);
        d2 += static_cast<uint64_t>(gap * gap);
    }
    const auto r = static_cast<uint64_t>(reach) + 1;
    return d2 >= r * r ? 1 : 0;
}

// Finds where a point moving from s to e first comes within radius of c, as a fraction of the way
// scaled by 2^32. A start already inside gives 0.
int orvane_mesh_query_segment_sphere(const orvane_fixed_3d_vec* s, const orvane_fixed_3d_vec* e,
                                     const orvane_fixed_3d_vec* c, int32_t radius, uint64_t* fraction) {
    constexpr int32_t limit = 0x20000000;
    if (s == nullptr || e == nullptr || c == nullptr || fraction == nullptr) return -1;
    if (radius < 1 || radius > limit) return -1;
    if (!in_range(*s, limit) || !in_range(*e, limit) || !in_range(*c, limit)) return -1;
    const uint64_t r2 = static_cast<uint64_t>(int64_t{radius} * radius);
    const uint64_t d0 = squared_distance(*s, *c);
    if (d0 <= r2) {
        *fraction = 0;
        return 1;
    }
    const int64_t dx = sub(e->x, s->x), dy = sub(e->y, s->y), dz = sub(e->z, s->z);
    const int64_t sx = sub(s->x, c->x), sy = sub(s->y, c->y), sz = sub(s->z, c->z);
    const uint64_t a = static_cast<uint64_t>(dx * dx + dy * dy + dz * dz);
    if (a == 0) return 0;
    const int64_t b = -(dx * sx + dy * sy + dz * sz);
    // The motion is level with or away from the centre, so the distance can only stay or grow from
    // a start that is already outside.
    if (b <= 0) return 0;
    const auto ub = static_cast<uint64_t>(b);
    // The closest approach lies at b / a of the way. Before the end, the least squared distance is
    // d0 - b * b / a, compared here without dividing; otherwise the end point itself is the
    // closest.
    if (ub < a) {
        if (static_cast<u128>(ub) * ub < static_cast<u128>(a) * (d0 - r2)) return 0;
    } else if (squared_distance(*e, *c) > r2) {
        return 0;
    }
    const auto square = [](__int128 v) {
        const u128 m = v < 0 ? static_cast<u128>(-v) : static_cast<u128>(v);
        return m * m;
    };
    // Positions in the search are scaled by 2^32, so their squares, and this limit, carry 2^64.
    const u128 limit2 = static_cast<u128>(r2) << 64;
    // Despite the names, lo is the smallest fraction known to touch and hi the largest known not
    // to. The checks above establish both ends, and the gap halves to 1 in 32 steps.
    uint64_t lo = uint64_t{1} << 32, hi = 0;
    while (lo - hi > 1) {
        const uint64_t mid = hi + (lo - hi) / 2;
        // Past the closest approach counts as touching even if the point has left the sphere
        // again; without this the bisection could settle on the exit. Moving 0 to 10 toward a
        // centre at 8 with radius 2 gives 2576980378, which is 0.6 rounded up.
        bool in = static_cast<u128>(mid) * a >= static_cast<u128>(ub) << 32;
        if (!in) {
            const __int128 px = (static_cast<__int128>(sx) << 32) + static_cast<__int128>(dx) * mid;
            const __int128 py = (static_cast<__int128>(sy) << 32) + static_cast<__int128>(dy) * mid;
            const __int128 pz = (static_cast<__int128>(sz) << 32) + static_cast<__int128>(dz) * mid;
            // Each square is below 2^126, so the sum of three fits 128 unsigned bits.
            in = square(px) + square(py) + square(pz) <= limit2;
        }
        if (in) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    *fraction = lo;
    return 1;
}

// The order matters: the triangle supplies the surface index, and its corners must be checked
// before the normal is computed from them. The caller must already have checked that the mesh is
// usable.
int orvane_mesh_fetch(const orvane_mesh* mesh, uint32_t index, orvane_mesh_fetched* out) {
    if (index >= mesh->triangle_count) return 0;
    if (!mesh->triangle(mesh->context, index, &out->triangle)) return 0;
    if (!mesh->surface(mesh->context, out->triangle.surface_index, &out->surface)) return 0;
    if (out->surface.kind >= ORVANE_MESH_SURFACE_KINDS) return 0;
    if (!orvane_mesh_triangle_in_range(&out->triangle)) return 0;
    return orvane_mesh_triangle_normal(mesh, index, &out->triangle, &out->normal);
}

// The candidate walk of the support and sweep queries: 1 with the next candidate fetched,
// 0 when none remains, -1 for a mesh fault.
static int next_fetched(const orvane_mesh* mesh, orvane_mesh_walk* walk, uint32_t* index, orvane_mesh_fetched* f) {
    const int rc = orvane_mesh_walk_next(walk, index);
    if (rc != 1) return rc;
    // A candidate that cannot be fetched ends the whole query as a fault instead of being skipped.
    return orvane_mesh_fetch(mesh, *index, f) ? 1 : -1;
}

// Lowers a sphere straight down by at most depth and reports the first floor face it comes to rest
// on. Read out only on 1: a fault later in the walk returns -1 after out may have been written.
int orvane_mesh_query_support(const orvane_mesh* mesh, const orvane_fixed_3d_vec* p, int32_t radius,
                              int32_t depth, int32_t minimum_up, orvane_mesh_support* out) {
    if (!mesh_usable(mesh) || out == nullptr || p == nullptr || !in_range(*p, coord_limit)) return -1;
    if (minimum_up < 1 || minimum_up > 0x40000000 || depth < 0 || depth > 0x20000000) return -1;
    if (radius < 1 || radius > coord_limit) return -1;
    const int64_t reach = int64_t{radius} + 2;
    const orvane_fixed_3d_vec box_min{saturate(p->x - reach), saturate(p->y - reach),
                                      saturate(int64_t{p->z} - depth - reach)};
    const orvane_fixed_3d_vec box_max{saturate(p->x + reach), saturate(p->y + reach), saturate(p->z + reach)};
    bool held = false;
    int64_t best_g2 = 0;
    int32_t best_nz = 0;
    uint32_t index = 0;
    orvane_mesh_walk walk;
    orvane_mesh_walk_begin(&walk, mesh, &box_min, &box_max, 0);
    orvane_mesh_fetched f;
    for (;;) {
        const int rc = next_fetched(mesh, &walk, &index, &f);
        if (rc < 0) return -1;
        if (rc == 0) break;
        // minimum_up is at least 1, so the faces that pass have a positive normal.z and the
        // divisions below are valid.
        if (f.surface.kind == ORVANE_MESH_SURFACE_WALL || f.normal.z < minimum_up) continue;
        // Plane distance left after the radius, scaled by 2^30. Dropping by g uses up g * normal.z
        // of it, so 50 units left means a drop of 50 on level ground and 100 where normal.z is
        // 2^29.
        const int64_t g2 = plane_distance(*p, f.triangle.a, f.normal) - (int64_t{radius} << 30);
        // A negative value means the sphere already reaches into the plane or lies behind it; such
        // faces give no support here.
        if (g2 < 0 || g2 > int64_t{f.normal.z} * depth) continue;
        // Compares the two drops by cross multiplication, so rounding cannot swap them. On equal
        // drops the lower triangle index stays.
        if (held && !(static_cast<u128>(g2) * static_cast<uint64_t>(best_nz) <
                      static_cast<u128>(best_g2) * static_cast<uint64_t>(f.normal.z)))
            continue;
        const int64_t gap = g2 / f.normal.z;
        const orvane_fixed_3d_vec dropped{p->x, p->y, static_cast<int32_t>(p->z - gap)};
        const orvane_fixed_3d_vec projected = project(dropped, f.triangle.a, f.normal);
        // The plane is unbounded, so the touching point must also lie within the triangle. A face
        // that fails here leaves the best so far unchanged.
        if (!orvane_mesh_query_inside(&f.triangle, &projected, &f.normal)) continue;
        held = true;
        best_g2 = g2;
        best_nz = f.normal.z;
        *out = {index, f.triangle.surface_index, f.surface.kind, f.triangle.respawn_row, f.normal, dropped,
                static_cast<int32_t>(gap)};
    }
    return held ? 1 : 0;
}

// Finds the earliest contact of a moving sphere with the interior of a face. Contacts with edges
// or corners alone are not reported.
int orvane_mesh_query_sweep_faces(const orvane_mesh* mesh, const orvane_fixed_3d_vec* s,
                                  const orvane_fixed_3d_vec* e, int32_t radius, orvane_mesh_sweep_hit* out) {
    if (!mesh_usable(mesh) || s == nullptr || e == nullptr || out == nullptr) return -1;
    if (!in_range(*s, coord_limit) || !in_range(*e, coord_limit) || radius < 1 || radius > coord_limit) return -1;
    orvane_fixed_3d_vec box_min, box_max;
    orvane_mesh_query_bounds(s, e, static_cast<uint32_t>(radius) + 2, &box_min, &box_max);
    const int64_t touch = int64_t{radius} << 30;
    bool held = false;
    uint64_t best_diff = 0, best_len = 0;
    uint32_t index = 0;
    orvane_mesh_walk walk;
    orvane_mesh_walk_begin(&walk, mesh, &box_min, &box_max, 0);
    orvane_mesh_fetched f;
    for (;;) {
        const int rc = next_fetched(mesh, &walk, &index, &f);
        if (rc < 0) return -1;
        if (rc == 0) break;
        orvane_fixed_3d_vec n = f.normal;
        int64_t l = plane_distance(*s, f.triangle.a, n), o = plane_distance(*e, f.triangle.a, n);
        // Turning the normal toward the start makes faces solid from both sides, and the reported
        // normal faces the side the sphere came from.
        if (l < 0) {
            n = {-n.x, -n.y, -n.z};
            l = -l;
            o = -o;
        }
        // The sphere must start at or outside touching distance and end at or within it. Requiring
        // l > o drops motion along the plane and keeps len above zero for the division.
        if (!(l >= touch && touch >= o && l > o)) continue;
        const auto diff = static_cast<uint64_t>(l - touch);
        const auto len = static_cast<uint64_t>(l) - static_cast<uint64_t>(o);
        if (held && !(static_cast<u128>(diff) * best_len < static_cast<u128>(best_diff) * len)) continue;
        // Fraction of the path scaled by 2^32: distances 30 to -10 with radius 10 give 20 / 40, or
        // 0x80000000. A contact exactly at the end is capped just below one, so along can stop a
        // unit short of e.
        const uint64_t q = diff == len ? 0xFFFFFFFFu : static_cast<uint64_t>((static_cast<u128>(diff) << 32) / len);
        const auto along = [&](int32_t from, int32_t to) {
            return static_cast<int32_t>(from + static_cast<int64_t>(q) * sub(to, from) / (int64_t{1} << 32));
        };
        const orvane_fixed_3d_vec centre{along(s->x, e->x), along(s->y, e->y), along(s->z, e->z)};
        const orvane_fixed_3d_vec projected = project(centre, f.triangle.a, n);
        if (!orvane_mesh_query_inside(&f.triangle, &projected, &n)) continue;
        held = true;
        best_diff = diff;
        best_len = len;
        *out = {q, index, f.triangle.surface_index, f.surface.kind, f.triangle.respawn_row, n, centre, projected};
    }
    return held ? 1 : 0;
}

// Tests one triangle, including its edges and corners. Touching exactly counts as contact with
// depth 0.
int orvane_mesh_query_overlap(const orvane_mesh* mesh, uint32_t triangle_index, const orvane_fixed_3d_vec* p,
                              int32_t radius, orvane_mesh_contact* out) {
    if (!mesh_usable(mesh) || p == nullptr || out == nullptr) return -1;
    if (!in_range(*p, coord_limit) || radius < 1 || radius > coord_limit) return -1;
    orvane_mesh_fetched f;
    if (!orvane_mesh_fetch(mesh, triangle_index, &f)) return -1;
    const orvane_fixed_3d_vec projected = project(*p, f.triangle.a, f.normal);
    // Records whether the centre projects onto the face itself, which tells a face contact from
    // one on an edge or corner.
    const uint8_t inside = static_cast<uint8_t>(orvane_mesh_query_inside(&f.triangle, &projected, &f.normal));
    orvane_fixed_3d_vec q;
    orvane_mesh_query_closest(&f.triangle, p, &f.normal, &q);
    const uint64_t d2 = squared_distance(*p, q);
    if (d2 > static_cast<uint64_t>(int64_t{radius} * radius)) return 0;
    const auto k = static_cast<int32_t>(orvane_fixed_3d_sqrt(d2));
    // With a zero distance there is no direction from the contact to the centre, so the face
    // normal stays. Otherwise the normal points from the contact to the centre, which may be the
    // back of the face.
    orvane_fixed_3d_vec normal = f.normal;
    if (k > 0) {
        const orvane_fixed_3d_wide_vec away{sub(p->x, q.x), sub(p->y, q.y), sub(p->z, q.z)};
        if (!orvane_fixed_3d_normalize(&away, &normal)) return -1;
    }
    *out = {triangle_index, f.triangle.surface_index, f.surface.kind, f.triangle.respawn_row, normal, q,
            radius - k, inside};
    return 1;
}

// Copies a course row into the mesh's surface layout. The values are matched by position, so their
// order must follow the fields of orvane_mesh_surface; word 1 is not carried over.
void orvane_mesh_surface_from_course(const orvane_course_3d_surface_info* row, orvane_mesh_surface* out) {
    const auto w = [&](int i) { return static_cast<int32_t>(row->word[i]); };
    *out = {row->word[0], w(2), w(3), w(4), w(5), w(6), w(7), w(8), row->jump_max_distance, {row->cannon_target[0], row->cannon_target[1], row->cannon_target[2]}, {row->cannon_heading[0], row->cannon_heading[1], row->cannon_heading[2]}, row->one_sided, row->surface_gravity, row->surface_class, row->trick, row->glide};
}
