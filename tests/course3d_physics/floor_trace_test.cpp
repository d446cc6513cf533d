/*
 * Checks a trace that starts from an anchor on a given triangle and follows connected floor to a
 * target x and y. Status 0 means the target was reached, 1 a refused input, 2 two floors reached
 * at once, 3 the slot limit and 4 a path the floor does not carry to its end. The anchor and the
 * result name a triangle by its index, so the order of triangles in each mesh matters.
 */
#include "course3d_physics/floor_trace.h"

#include "mesh_test_mesh.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t up_half = 0x20000000;

// A road across x = 0..4 made of two triangles meeting on the line x = 2.
orvane_mesh_triangle road_west() { return tri({0, 0, 0}, {2 * M, -2 * M, 0}, {2 * M, 2 * M, 0}); }
orvane_mesh_triangle road_east() { return tri({2 * M, -2 * M, 0}, {4 * M, 0, 0}, {2 * M, 2 * M, 0}); }
// Its plane is z = x - 2 m: it shares the edge at x = 2 with road_west and is 1 m high at x = 3,
// where the path ends.
orvane_mesh_triangle ramp_east() { return tri({2 * M, -2 * M, 0}, {4 * M, 0, 2 * M}, {2 * M, 2 * M, 0}); }
orvane_mesh_triangle bridge_east() { return tri({2 * M, -2 * M, 2 * M}, {4 * M, 0, 2 * M}, {2 * M, 2 * M, 2 * M}); }
// Same vertices as road_east; only the surface index differs, so a changed status comes from the
// surface and not from the shape.
orvane_mesh_triangle wall_east() { return tri({2 * M, -2 * M, 0}, {4 * M, 0, 0}, {2 * M, 2 * M, 0}, 3); }

TEST(FloorTrace, StatusTable) {
    struct Case {
        const char* name;
        std::vector<orvane_mesh_triangle> triangles;
        int32_t anchor_z;
        int32_t target_x;
        int status;
        uint32_t triangle;
        int32_t z;
    };
    const Case cases[] = {
        {"road continues", {road_west(), road_east()}, 0, 3 * M, 0, 1, 0},
        {"target on the anchor", {road_west(), road_east()}, 0, M, 0, 0, 0},
        {"stays under an unconnected bridge", {road_west(), bridge_east(), road_east()}, 0, 3 * M, 0, 2, 0},
        {"climbs a connected ramp", {road_west(), ramp_east()}, 0, 3 * M, 0, 1, M},
        {"anchor one unit off its floor", {road_west(), road_east()}, 1, 3 * M, 1, 0, 0},
        {"road and ramp both reached", {road_west(), road_east(), ramp_east()}, 0, 3 * M, 2, 0, 0},
        {"a wall on the path", {road_west(), wall_east()}, 0, 3 * M, 4, 0, 0},
        {"walks off the floor", {road_west()}, 0, 3 * M, 4, 0, 0},
    };
    for (const Case& c : cases) {
        test_mesh m = surfaces_only();
        m.triangles = c.triangles;
        // Marks triangle 0, so that the row whose target is on the anchor can show the respawn row
        // reaching the result.
        m.triangles[0].respawn_row = 9;
        const orvane_mesh mesh = m.view();
        const orvane_mesh_floor_anchor anchor{0, M, 0, c.anchor_z};
        orvane_mesh_floor out{};
        ASSERT_EQ(orvane_mesh_query_floor_trace(&mesh, &anchor, c.target_x, 0, up_half, &out), c.status) << c.name;
        if (c.status != 0) continue;
        EXPECT_EQ(out.triangle_index, c.triangle) << c.name;
        EXPECT_EQ(out.x, c.target_x) << c.name;
        EXPECT_EQ(out.y, 0) << c.name;
        EXPECT_NEAR(out.z, c.z, 1) << c.name;  // a sloped plane's height rounds through its Q2.30 normal
        if (c.triangle == 0) { EXPECT_EQ(out.respawn_row, 9u) << c.name; }
    }
}

TEST(FloorTrace, SlotLimitAndBadArguments) {
    test_mesh m = surfaces_only();
    m.triangles = {road_west()};
    m.claimed_count = 513;  // every index serves the same floor along the path
    orvane_mesh mesh = m.view();
    const orvane_mesh_floor_anchor anchor{0, M, 0, 0};
    orvane_mesh_floor out;
    // The target is one unit from the anchor, so it is the 513 stacked candidates that exhaust the
    // slots, not the distance.
    EXPECT_EQ(orvane_mesh_query_floor_trace(&mesh, &anchor, M + 1, 0, up_half, &out), 3);

    m.claimed_count = 0;
    mesh = m.view();
    const orvane_mesh_floor_anchor off_index{5, M, 0, 0}, far{0, 0x10000001, 0, 0};
    EXPECT_EQ(orvane_mesh_query_floor_trace(&mesh, &off_index, M, 0, up_half, &out), 1);
    EXPECT_EQ(orvane_mesh_query_floor_trace(&mesh, &far, M, 0, up_half, &out), 1);
    EXPECT_EQ(orvane_mesh_query_floor_trace(&mesh, &anchor, M, 0, 0, &out), 1);
    EXPECT_EQ(orvane_mesh_query_floor_trace(&mesh, &anchor, M, 0x10000001, up_half, &out), 1);
    // A count this large is refused as input with 1, whereas 513 above got as far as the slot
    // limit.
    m.claimed_count = 0x40001;
    mesh = m.view();
    EXPECT_EQ(orvane_mesh_query_floor_trace(&mesh, &anchor, M, 0, up_half, &out), 1);
    m.claimed_count = 0;
    m.surfaces[0].kind = 12;
    mesh = m.view();
    EXPECT_EQ(orvane_mesh_query_floor_trace(&mesh, &anchor, M, 0, up_half, &out), 1);
}

TEST(FloorTrace, AVertexAloneDoesNotConnect) {
    // Two floors that touch only at the vertex (2, 0) the path runs through.
    test_mesh m = surfaces_only();
    // The shared corner lies exactly on the path, yet the result is 4, the same as when the floor
    // simply ends.
    m.triangles = {tri({0, -2 * M, 0}, {2 * M, 0, 0}, {0, 2 * M, 0}), tri({2 * M, 0, 0}, {4 * M, -2 * M, 0}, {4 * M, 2 * M, 0})};
    const orvane_mesh mesh = m.view();
    const orvane_mesh_floor_anchor anchor{0, M, 0, 0};
    orvane_mesh_floor out;
    EXPECT_EQ(orvane_mesh_query_floor_trace(&mesh, &anchor, 3 * M, 0, up_half, &out), 4);
}

}  // namespace
