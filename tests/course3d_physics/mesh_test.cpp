#include "course3d_physics/mesh.h"

#include "mesh_test_mesh.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t up = 0x40000000;

TEST(MeshQueries, TriangleCountLimitAndNextTriangle) {
    test_mesh m = surfaces_only();
    add_floor(m, -10 * M, -10 * M, 10 * M, 10 * M, 0);
    const orvane_fixed_3d_vec p{0, 0, M}, lo{-M, -M, -M}, hi{M, M, M};
    orvane_mesh_support support;
    orvane_mesh_sweep_hit hit;
    orvane_mesh_contact contact;
    uint32_t index = 0;

    m.claimed_count = 0x40001;
    orvane_mesh mesh = m.view();
    EXPECT_EQ(orvane_mesh_query_next_triangle(&mesh, &lo, &hi, 0, &index), -1);
    EXPECT_EQ(orvane_mesh_query_support(&mesh, &p, M / 2, M, up / 2, &support), -1);
    const orvane_fixed_3d_vec below{0, 0, -M};
    EXPECT_EQ(orvane_mesh_query_sweep_faces(&mesh, &p, &below, M / 2, &hit), -1);
    EXPECT_EQ(orvane_mesh_query_overlap(&mesh, 0, &p, M / 2, &contact), -1);

    m.claimed_count = 0x40000;  // every index serves one of the two floor triangles
    mesh = m.view();
    EXPECT_EQ(orvane_mesh_query_next_triangle(&mesh, &lo, &hi, 5, &index), 1);
    EXPECT_EQ(index, 5u);
    EXPECT_EQ(orvane_mesh_query_next_triangle(&mesh, &lo, &hi, 0x40000, &index), 0);
    EXPECT_EQ(orvane_mesh_query_support(&mesh, &p, M / 2, M, up / 2, &support), 1);
    EXPECT_EQ(support.triangle_index, 0u);

    // A box whose minimum passes its maximum, and a next operation that steps backwards.
    EXPECT_EQ(orvane_mesh_query_next_triangle(&mesh, &hi, &lo, 0, &index), -1);
    mesh.next_triangle = [](void*, const orvane_fixed_3d_vec*, const orvane_fixed_3d_vec*, uint32_t, uint32_t* i) {
        *i = 0;
        return 1;
    };
    EXPECT_EQ(orvane_mesh_query_next_triangle(&mesh, &lo, &hi, 3, &index), -1);
}

// A walk asks a mesh's candidate list once for many answers and refuses a list that is out of
// order, past the mesh or larger than it asked for, as the one-by-one search refuses a step back.
TEST(MeshQueries, WalkRefusesAFaultyCandidateList) {
    test_mesh m = surfaces_only();
    add_floor(m, -10 * M, -10 * M, 10 * M, 10 * M, 0);
    m.claimed_count = 100;
    const orvane_fixed_3d_vec lo{-M, -M, -M}, hi{M, M, M};
    struct Case {
        const char* name;
        std::vector<uint32_t> list;
        int status;    // what the mesh answers
        bool refused;  // the walk refuses the list before its first answer
    };
    const Case cases[] = {
        {"in order, all of them", {2, 5, 99}, 1, false},
        {"in order, more to follow", {2, 5, 99}, 2, false},
        {"a step back", {5, 2}, 1, true},
        {"a repeat", {5, 5}, 1, true},
        {"past the mesh", {5, 100}, 1, true},
        {"a fault", {}, -1, true},
        {"more to follow after none", {}, 2, true},
    };
    for (const Case& c : cases) {
        struct source {
            const Case* c;
            uint32_t calls = 0;
        } src{&c};
        orvane_mesh mesh = m.view();
        mesh.context = &src;
        mesh.candidates = [](void* context, const orvane_fixed_3d_vec*, const orvane_fixed_3d_vec*, uint32_t start,
                             uint32_t* out, uint32_t capacity, uint32_t* count) {
            auto* s = static_cast<source*>(context);
            *count = 0;
            for (uint32_t v : s->c->list)
                if (v >= start && *count < capacity) out[(*count)++] = v;
            return s->calls++ == 0 ? s->c->status : 1;  // a refill after "more" finds the rest
        };
        orvane_mesh_walk walk;
        orvane_mesh_walk_begin(&walk, &mesh, &lo, &hi, 0);
        std::vector<uint32_t> got;
        uint32_t index = 0;
        int rc = 0;
        while ((rc = orvane_mesh_walk_next(&walk, &index)) == 1) got.push_back(index);
        EXPECT_EQ(rc, c.refused ? -1 : 0) << c.name;
        EXPECT_EQ(got, c.refused ? std::vector<uint32_t>{} : c.list) << c.name;
        EXPECT_EQ(src.calls, 1u) << c.name;
    }
    // Without a candidate list the walk asks next_triangle one by one, with its refusals.
    orvane_mesh mesh = m.view();
    mesh.next_triangle = [](void*, const orvane_fixed_3d_vec*, const orvane_fixed_3d_vec*, uint32_t, uint32_t* i) {
        *i = 0;
        return 1;
    };
    orvane_mesh_walk walk;
    uint32_t index = 0;
    orvane_mesh_walk_begin(&walk, &mesh, &lo, &hi, 0);
    EXPECT_EQ(orvane_mesh_walk_next(&walk, &index), 1);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(orvane_mesh_walk_next(&walk, &index), -1);  // a step back
    mesh = m.view();                                      // every triangle a candidate, one by one
    orvane_mesh_walk_begin(&walk, &mesh, &lo, &hi, 97);
    std::vector<uint32_t> got;
    while (orvane_mesh_walk_next(&walk, &index) == 1) got.push_back(index);
    EXPECT_EQ(got, (std::vector<uint32_t>{97, 98, 99}));
}

TEST(MeshQueries, BoundsNormalInsideClosest) {
    orvane_fixed_3d_vec lo, hi;
    const orvane_fixed_3d_vec p{INT32_MAX - 1, 5, -3}, q{0, -5, INT32_MIN + 1};
    ASSERT_EQ(orvane_mesh_query_bounds(&p, &q, 10, &lo, &hi), 1);
    EXPECT_EQ(lo.x, -10);
    EXPECT_EQ(hi.x, INT32_MAX);
    EXPECT_EQ(lo.z, INT32_MIN);
    EXPECT_EQ(hi.y, 15);
    EXPECT_EQ(orvane_mesh_query_bounds(&p, &q, 0x80000000u, &lo, &hi), 0);

    const orvane_mesh_triangle t = tri({0, 0, 0}, {4 * M, 0, 0}, {0, 4 * M, 0});
    orvane_fixed_3d_vec n;
    ASSERT_EQ(orvane_mesh_query_normal(&t, &n), 1);
    EXPECT_EQ(n.x, 0);
    EXPECT_EQ(n.y, 0);
    EXPECT_EQ(n.z, up);
    const orvane_mesh_triangle flat = tri({0, 0, 0}, {M, M, M}, {2 * M, 2 * M, 2 * M});
    EXPECT_EQ(orvane_mesh_query_normal(&flat, &n), 0);

    n = {0, 0, up};
    struct Case {
        orvane_fixed_3d_vec point;
        int inside;
        orvane_fixed_3d_vec closest;
    };
    const Case cases[] = {
        {{M, M, 3 * M}, 1, {M, M, 0}},              // above the face: straight down
        {{2 * M, 2 * M, 0}, 1, {2 * M, 2 * M, 0}},  // on the hypotenuse: an edge counts
        {{2 * M, -3 * M, M}, 0, {2 * M, 0, 0}},     // beside edge A->B
        {{-M, -M, 0}, 0, {0, 0, 0}},                // past vertex A
        {{6 * M, 6 * M, 0}, 0, {2 * M, 2 * M, 0}},  // beyond B->C, on its middle
    };
    for (const Case& c : cases) {
        EXPECT_EQ(orvane_mesh_query_inside(&t, &c.point, &n), c.inside) << c.point.x << "," << c.point.y;
        orvane_fixed_3d_vec got;
        orvane_mesh_query_closest(&t, &c.point, &n, &got);
        EXPECT_EQ(got.x, c.closest.x) << c.point.x << "," << c.point.y;
        EXPECT_EQ(got.y, c.closest.y) << c.point.x << "," << c.point.y;
        EXPECT_EQ(got.z, c.closest.z) << c.point.x << "," << c.point.y;
    }
}

TEST(MeshQueries, SegmentAgainstSphere) {
    struct Case {
        orvane_fixed_3d_vec s, e;
        int32_t radius;
        int result;
        uint64_t fraction;
    };
    const orvane_fixed_3d_vec c{0, 0, 0};
    const Case cases[] = {
        {{1, 1, 0}, {50, 0, 0}, 3, 1, 0},               // starts inside
        {{-10, 3, 0}, {10, 3, 0}, 3, 1, 0x80000000u},   // graze: B^2 = A(d0 - r^2)
        {{-10, 4, 0}, {10, 4, 0}, 3, 0, 0},             // passes just outside
        {{-10, 0, 0}, {-20, 0, 0}, 3, 0, 0},            // moving away
        {{-10, 0, 0}, {-10, 0, 0}, 3, 0, 0},            // no motion
        {{-10, 0, 0}, {-5, 0, 0}, 3, 0, 0},             // stops short
        {{-10, 0, 0}, {-3, 0, 0}, 3, 1, 0x100000000u},  // touches at its very end
        {{-10, 0, 0}, {10, 0, 0}, 0, -1, 0},            // radius 0
        {{-0x20000001, 0, 0}, {10, 0, 0}, 3, -1, 0},    // start out of range
    };
    for (const Case& k : cases) {
        uint64_t f = 77;
        const int rc = orvane_mesh_query_segment_sphere(&k.s, &k.e, &c, k.radius, &f);
        EXPECT_EQ(rc, k.result) << k.s.x << "," << k.s.y << " -> " << k.e.x;
        if (k.result == 1) { EXPECT_EQ(f, k.fraction) << k.s.x << "," << k.s.y; }
    }
    // A long segment at full range: the head-on touch is found exactly 3 units short of the centre.
    const orvane_fixed_3d_vec s{-0x20000000, 0, 0}, e{0x20000000, 0, 0};
    uint64_t f = 0;
    ASSERT_EQ(orvane_mesh_query_segment_sphere(&s, &e, &c, 3, &f), 1);
    EXPECT_EQ(f, 0x80000000u - 12);  // (2^29 - 3) / 2^30 of the way, in 2^-32 units
}

TEST(MeshQueries, SupportFindsTheFloorUnderASphere) {
    struct Case {
        const char* name;
        int result;
        uint32_t triangle;
        int32_t gap;
    };
    const orvane_fixed_3d_vec p{M, M, 2 * M};
    const auto run = [&](test_mesh& m, orvane_mesh_support* out) {
        orvane_mesh mesh = m.view();
        return orvane_mesh_query_support(&mesh, &p, M, 4 * M, up / 2, out);
    };
    orvane_mesh_support s;
    {
        test_mesh m = surfaces_only();
        add_floor(m, -4 * M, -4 * M, 4 * M, 4 * M, 0, 1);
        m.triangles[0].respawn_row = 7;
        ASSERT_EQ(run(m, &s), 1);
        EXPECT_EQ(s.triangle_index, 0u);
        EXPECT_EQ(s.surface_index, 1u);
        EXPECT_EQ(s.surface_kind, 1u);
        EXPECT_EQ(s.respawn_row, 7u);
        EXPECT_EQ(s.gap, M);
        EXPECT_EQ(s.point.z, M);
        EXPECT_EQ(s.point.x, M);
        EXPECT_EQ(s.normal.z, up);
    }
    {
        test_mesh m = surfaces_only();  // of coplanar floors the first met is kept
        add_floor(m, 0, 0, 4 * M, 4 * M, 0);
        add_floor(m, -4 * M, -4 * M, 4 * M, 4 * M, 0);
        ASSERT_EQ(run(m, &s), 1);
        EXPECT_EQ(s.triangle_index, 0u);
    }
    {
        test_mesh m = surfaces_only();  // the higher floor wins, whatever the order
        add_floor(m, -4 * M, -4 * M, 4 * M, 4 * M, -M);
        add_floor(m, -4 * M, -4 * M, 4 * M, 4 * M, M / 2);
        ASSERT_EQ(run(m, &s), 1);
        EXPECT_EQ(s.triangle_index, 2u);
        EXPECT_EQ(s.gap, M / 2);
    }
    {
        test_mesh m = surfaces_only();  // a wall kind, a steep face and a penetrated floor are skipped
        add_floor(m, -4 * M, -4 * M, 4 * M, 4 * M, 0, 3);
        m.triangles.push_back(tri({-4 * M, 0, -4 * M}, {4 * M, 0, -4 * M}, {0, 0, 4 * M}));
        m.triangles.push_back(tri({-4 * M, 0, -4 * M}, {4 * M, 0, -4 * M}, {0, 4 * M, -3 * M}));  // 76 degrees
        add_floor(m, -4 * M, -4 * M, 4 * M, 4 * M, 2 * M - 1);
        EXPECT_EQ(run(m, &s), 0);
    }
    {
        test_mesh m = surfaces_only();  // a floor deeper than the depth is not found
        add_floor(m, -4 * M, -4 * M, 4 * M, 4 * M, -3 * M - 1);
        EXPECT_EQ(run(m, &s), 0);
    }
    {
        test_mesh m = surfaces_only();  // faults: a degenerate candidate, a failed fetch, a bad kind
        add_floor(m, -4 * M, -4 * M, 4 * M, 4 * M, 0);
        m.triangles.push_back(tri({0, 0, 0}, {M, 0, 0}, {2 * M, 0, 0}));
        EXPECT_EQ(run(m, &s), -1);
        m.triangles.pop_back();
        m.fail_triangle = 1;
        EXPECT_EQ(run(m, &s), -1);
        m.fail_triangle = -1;
        m.surfaces[0].kind = 10;
        EXPECT_EQ(run(m, &s), -1);
    }
}

TEST(MeshQueries, FaceSweepAndOverlap) {
    test_mesh m = surfaces_only();
    add_floor(m, -4 * M, -4 * M, 4 * M, 4 * M, 0, 2);
    orvane_mesh mesh = m.view();
    orvane_mesh_sweep_hit hit;
    const orvane_fixed_3d_vec s{M, M, 3 * M}, e{M, M, -M};
    ASSERT_EQ(orvane_mesh_query_sweep_faces(&mesh, &s, &e, M, &hit), 1);
    EXPECT_EQ(hit.fraction, 0x80000000u);
    EXPECT_EQ(hit.triangle_index, 0u);
    EXPECT_EQ(hit.surface_kind, 2u);
    EXPECT_EQ(hit.centre.z, M);
    EXPECT_EQ(hit.touch.z, 0);
    EXPECT_EQ(hit.normal.z, up);

    // From below the normal is turned towards the start.
    const orvane_fixed_3d_vec s2{M, M, -3 * M}, e2{M, M, M};
    ASSERT_EQ(orvane_mesh_query_sweep_faces(&mesh, &s2, &e2, M, &hit), 1);
    EXPECT_EQ(hit.normal.z, -up);
    EXPECT_EQ(hit.centre.z, -M);

    const orvane_fixed_3d_vec inside{M, M, M / 2}, level{3 * M, M, 3 * M};
    EXPECT_EQ(orvane_mesh_query_sweep_faces(&mesh, &inside, &e, M, &hit), 0);  // already penetrating
    EXPECT_EQ(orvane_mesh_query_sweep_faces(&mesh, &s, &level, M, &hit), 0);   // same distance throughout
    const orvane_fixed_3d_vec away{9 * M, 9 * M, 3 * M}, away_end{9 * M, 9 * M, -M};
    EXPECT_EQ(orvane_mesh_query_sweep_faces(&mesh, &away, &away_end, M, &hit), 0);  // beside the face

    orvane_mesh_contact c;
    const orvane_fixed_3d_vec on{M, 2 * M, 0};
    ASSERT_EQ(orvane_mesh_query_overlap(&mesh, 1, &on, M, &c), 1);
    EXPECT_EQ(c.depth, M);
    EXPECT_EQ(c.normal.z, up);
    EXPECT_EQ(c.inside, 1);
    EXPECT_EQ(c.closest.y, 2 * M);

    const orvane_fixed_3d_vec beside{-5 * M, 0, 0};  // off the edge x = -4: normal along -x
    ASSERT_EQ(orvane_mesh_query_overlap(&mesh, 1, &beside, 2 * M, &c), 1);
    EXPECT_EQ(c.depth, M);
    EXPECT_EQ(c.normal.x, -up);
    EXPECT_EQ(c.normal.z, 0);
    EXPECT_EQ(c.inside, 0);
    const orvane_fixed_3d_vec far{M, 2 * M, 3 * M};
    EXPECT_EQ(orvane_mesh_query_overlap(&mesh, 1, &far, M, &c), 0);
    EXPECT_EQ(orvane_mesh_query_overlap(&mesh, 2, &far, M, &c), -1);
    m.triangles[1] = tri({0, 0, 0}, {M, 0, 0}, {2 * M, 0, 0});
    EXPECT_EQ(orvane_mesh_query_overlap(&mesh, 1, &on, M, &c), -1);
}

}  // namespace

TEST(MeshSurface, FromCourseRowKeepsTheKartOrder) {
    orvane_course_3d_surface_info row{};
    for (uint32_t i = 0; i < 12; ++i) row.word[i] = 100 + i;
    row.word[0] = 9;
    row.jump_max_distance = 0x30000;
    row.cannon_target[2] = -5;
    row.cannon_heading[0] = 0x40000000;
    row.one_sided = 1;
    row.surface_gravity = 1;
    row.surface_class = 7;
    row.trick = 2;
    row.glide = 1;
    orvane_mesh_surface s;
    orvane_mesh_surface_from_course(&row, &s);
    EXPECT_EQ(s.kind, 9u);
    const int32_t words[] = {s.shape, s.speed, s.slowdown, s.ratio, s.further, s.launch_speed, s.gravity_scale};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(words[i], 102 + i);  // SURF words 2..8
    EXPECT_EQ(s.jump_length, 0x30000);
    EXPECT_EQ(s.cannon_target[2], -5);
    EXPECT_EQ(s.cannon_direction[0], 0x40000000);
    EXPECT_EQ(s.one_sided, 1);
    EXPECT_EQ(s.gravity_surface, 1);
    EXPECT_EQ(s.terrain_class, 7);
    EXPECT_EQ(s.trick_flag, 2);
    EXPECT_EQ(s.glide_ramp, 1);
}

namespace {

uint64_t next_random(uint64_t& s) {
    uint64_t z = (s += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// A face with its normal and a point near it, at a span from a unit to the whole range so that
// large faces and small ones both occur; false for a degenerate face.
bool random_face(uint64_t& seed, orvane_mesh_triangle& t, orvane_fixed_3d_vec& n, orvane_fixed_3d_vec& p) {
    const int shift = static_cast<int>(next_random(seed) % 29);
    const auto coordinate = [&](int32_t around) {
        const int64_t span = int64_t{1} << shift;
        int64_t v = around + static_cast<int64_t>(next_random(seed) % static_cast<uint64_t>(2 * span + 1)) - span;
        if (v > 0x10000000) v = 0x10000000;
        if (v < -0x10000000) v = -0x10000000;
        return static_cast<int32_t>(v);
    };
    const orvane_fixed_3d_vec a{coordinate(0), coordinate(0), coordinate(0)};
    t = tri(a, {coordinate(a.x), coordinate(a.y), coordinate(a.z)}, {coordinate(a.x), coordinate(a.y), coordinate(a.z)});
    if (orvane_mesh_query_normal(&t, &n) != 1) return false;
    p = {coordinate(a.x), coordinate(a.y), coordinate(a.z)};
    return true;
}

}  // namespace

// The kart tick skips the closest-point search for a face whose plane is farther from the body
// than its reach and 32 units: that holds only while the closest point found stays within a few
// units of the face's plane, for faces of every size and slope across the whole course range.
TEST(MeshQueries, ClosestPointStaysOnTheFacePlane) {
    uint64_t seed = 7;
    int64_t worst = 0;
    int tried = 0;
    for (int k = 0; k < 200000; ++k) {
        orvane_mesh_triangle t;
        orvane_fixed_3d_vec n, p;
        if (!random_face(seed, t, n, p)) continue;
        orvane_fixed_3d_vec q;
        orvane_mesh_query_closest(&t, &p, &n, &q);
        const int64_t off = (int64_t{q.x} - t.a.x) * n.x + (int64_t{q.y} - t.a.y) * n.y + (int64_t{q.z} - t.a.z) * n.z;
        const int64_t units = (off < 0 ? -off : off) / (int64_t{1} << 30);
        worst = units > worst ? units : worst;
        ++tried;
    }
    EXPECT_GT(tried, 150000);
    EXPECT_LE(worst, 16);
}

// The box bound may skip the closest-point search only where the search's point is farther than
// the reach: asked at the very length it finds (where it must not skip) and at a random reach.
TEST(MeshQueries, BeyondOnlyWhereTheClosestPointIsFarther) {
    uint64_t seed = 11;
    int skipped = 0;
    for (int k = 0; k < 300000; ++k) {
        orvane_mesh_triangle t;
        orvane_fixed_3d_vec n, p;
        if (!random_face(seed, t, n, p)) continue;
        orvane_fixed_3d_vec q;
        orvane_mesh_query_closest(&t, &p, &n, &q);
        const auto clamped = [](int64_t v) {
            return v > INT32_MAX ? int64_t{INT32_MAX} : (v < INT32_MIN ? int64_t{INT32_MIN} : v);
        };
        const int64_t dx = clamped(int64_t{p.x} - q.x), dy = clamped(int64_t{p.y} - q.y), dz = clamped(int64_t{p.z} - q.z);
        const auto length = static_cast<int64_t>(
            orvane_fixed_3d_sqrt(static_cast<uint64_t>(dx * dx + dy * dy) + static_cast<uint64_t>(dz * dz)));
        ASSERT_EQ(orvane_mesh_query_beyond(&t, &p, length), 0) << k;
        const int64_t reach = static_cast<int64_t>(next_random(seed) % static_cast<uint64_t>(length + 1));
        const int64_t close = length - 1 - static_cast<int64_t>(next_random(seed) % 128);
        for (const int64_t r : {reach, close}) {
            if (r < 0 || orvane_mesh_query_beyond(&t, &p, r) != 1) continue;
            ASSERT_GT(length, r) << k;
            ++skipped;
        }
    }
    EXPECT_GT(skipped, 50000);
    // Out of range and invalid reaches are never skipped.
    const orvane_mesh_triangle t = tri({0, 0, 0}, {M, 0, 0}, {0, M, 0});
    const orvane_fixed_3d_vec far{0x10000001, 0, 0}, near{100 * M, 0, 0};
    EXPECT_EQ(orvane_mesh_query_beyond(&t, &far, M), 0);
    EXPECT_EQ(orvane_mesh_query_beyond(&t, &near, -1), 0);
    EXPECT_EQ(orvane_mesh_query_beyond(&t, &near, 0x7FFFFFFF), 0);
    EXPECT_EQ(orvane_mesh_query_beyond(&t, &near, M), 1);
    const orvane_mesh_triangle wide = tri({0, 0, 0}, {0x10000001, 0, 0}, {0, M, 0});
    EXPECT_EQ(orvane_mesh_query_beyond(&wide, &near, M), 0);
}
