// Item bodies on small in-memory meshes, with the workshop template's item rules (radius 0.25 m,
// restitution 1.0, bounce limit 7).
#include "course3d_physics/item_body.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/kart_test_rules.h"
#include "mesh_test_mesh.h"
#include "support/allocation_counter.h"

namespace {

constexpr int32_t U = 0x40000000;
constexpr int32_t min_up = U / 2;
constexpr int32_t R = 16384;  // the template's body radius

test_mesh world() {
    test_mesh m = surfaces_only();  // surface k has kind k
    return m;
}

struct item {
    orvane_mesh_item_rules rules = template_item_rules();
    orvane_mesh_item_motion motion{};
    orvane_mesh_item_motion_events events{};
    orvane_mesh_item_motion_fault fault{};
    item(uint32_t kind, orvane_fixed_3d_vec p, orvane_fixed_3d_vec v) {
        EXPECT_EQ(orvane_mesh_item_motion_init(&motion, kind, &p, &v), 0);
    }
    int step(test_mesh& m) {
        orvane_mesh mesh = m.view();
        mesh.gravity = 10 * M;
        return orvane_mesh_item_motion_tick_diagnostic(&motion, &rules, &mesh, min_up, &events, &fault);
    }
};

// Runs until `done` or `limit` ticks; every tick must succeed.
template <typename Done>
int run(item& b, test_mesh& m, int limit, Done done) {
    for (int t = 0; t < limit; ++t) {
        const int status = b.step(m);
        if (status != 0) return status;
        if (done()) return 0;
    }
    return -1;
}

}  // namespace

TEST(ItemBody, InitAndNames) {
    const orvane_fixed_3d_vec p{M, 2 * M, 3 * M}, v{0, 0, 0};
    orvane_mesh_item_motion m;
    std::memset(&m, 0x33, sizeof m);
    const orvane_mesh_item_motion before = m;
    const orvane_fixed_3d_vec outside{0x10000001, 0, 0}, fast{0, -0x1000001, 0};
    EXPECT_EQ(orvane_mesh_item_motion_init(&m, 2, &p, &v), 1);
    EXPECT_EQ(orvane_mesh_item_motion_init(&m, 0, &outside, &v), 1);
    EXPECT_EQ(orvane_mesh_item_motion_init(&m, 0, &p, &fast), 1);
    EXPECT_EQ(orvane_mesh_item_motion_init(&m, 0, nullptr, &v), 1);
    EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
    ASSERT_EQ(orvane_mesh_item_motion_init(&m, 1, &p, &v), 0);
    EXPECT_EQ(m.ground_normal.z, U);
    EXPECT_EQ(m.ground_triangle, -1);
    EXPECT_EQ(m.ground_surface, -1);
    EXPECT_EQ(m.ground_respawn, -1);
    EXPECT_EQ(m.kind, 1);
    EXPECT_EQ(m.grounded, 0);

    const struct {
        int status;
        const char* name;
    } statuses[] = {{0, "OK"}, {1, "INVALID"}, {2, "OUTSIDE"}, {3, "COLLISION_BUDGET"}, {4, "BOUNCE_LIMIT"}, {5, "UNKNOWN"}, {-1, "UNKNOWN"}};
    for (const auto& s : statuses) EXPECT_EQ(std::string(orvane_mesh_item_motion_status_name(s.status)), s.name);
    const struct {
        uint32_t phase;
        const char* name;
    } phases[] = {{0, "NONE"}, {1, "OVERLAP"}, {2, "SWEEP"}, {3, "SUBSTEPS"}, {4, "NONE"}};
    for (const auto& p2 : phases) EXPECT_EQ(std::string(orvane_mesh_item_motion_fault_phase_name(p2.phase)), p2.name);
}

TEST(ItemBody, RestingDroppedAndThrownBodies) {
    test_mesh m = world();
    add_floor(m, -50 * M, -50 * M, 50 * M, 50 * M, 0);

    // At rest on the floor: stays grounded, no landing, no movement.
    item rest(0, {M, -M, R}, {0, 0, 0});
    rest.motion.grounded = 1;
    for (int t = 0; t < 5; ++t) {
        ASSERT_EQ(rest.step(m), 0);
        EXPECT_EQ(rest.motion.grounded, 1);
        EXPECT_EQ(rest.events.landed, 0);
        EXPECT_EQ(rest.motion.position.x, M);
        EXPECT_EQ(rest.motion.position.y, -M);
        EXPECT_EQ(rest.motion.position.z, R);
    }

    // A dropped banana falls and rests on its first contact: its velocity is zeroed there and it
    // stays put. (The sweep leaves it a few units above the face, out of reach of the 2-unit
    // probe, so every later tick it touches down again where it is.)
    item banana(1, {M, -M, 2 * M}, {3 * M, 0, 0});
    ASSERT_EQ(run(banana, m, 200, [&] { return banana.events.came_to_rest != 0; }), 0);
    EXPECT_EQ(banana.events.landed, 1);
    EXPECT_EQ(banana.motion.velocity.x, 0);
    EXPECT_EQ(banana.motion.velocity.z, 0);
    EXPECT_GE(banana.motion.position.z, R);
    EXPECT_LE(banana.motion.position.z, R + 3);
    const orvane_fixed_3d_vec rested = banana.motion.position;
    for (int t = 0; t < 30; ++t) {
        ASSERT_EQ(banana.step(m), 0);
        EXPECT_EQ(banana.motion.position.x, rested.x);
        EXPECT_EQ(banana.motion.position.z, rested.z);
        EXPECT_EQ(banana.events.came_to_rest, 1);
    }

    // A thrown shell lands once and slides on.
    item shell(0, {0, 0, 2 * M}, {10 * M, 0, 0});
    int landed = 0;
    for (int t = 0; t < 120; ++t) {
        ASSERT_EQ(shell.step(m), 0) << t;
        landed += shell.events.landed;
    }
    EXPECT_EQ(landed, 1);
    EXPECT_EQ(shell.motion.grounded, 1);
    EXPECT_EQ(shell.motion.velocity.x, 10 * M);
    EXPECT_EQ(shell.motion.velocity.z, 0);
    EXPECT_GT(shell.motion.position.x, 15 * M);
    EXPECT_EQ(shell.events.came_to_rest, 0);
}

TEST(ItemBody, BounceLimitOutsideAndBudget) {
    // Two walls 4 m apart (surface 3 is a wall kind) over a floor.
    test_mesh m = world();
    add_floor(m, -50 * M, -50 * M, 50 * M, 50 * M, 0);
    m.triangles.push_back(tri({2 * M, -50 * M, -M}, {2 * M, 50 * M, -M}, {2 * M, 0, 20 * M}, 3));
    m.triangles.push_back(tri({-2 * M, 50 * M, -M}, {-2 * M, -50 * M, -M}, {-2 * M, 0, 20 * M}, 3));
    item shell(0, {0, 0, R}, {20 * M, 0, 0});
    shell.motion.grounded = 1;
    uint32_t walls = 0;
    int status = 0;
    for (int t = 0; t < 200 && status == 0; ++t) {
        const orvane_mesh_item_motion before = shell.motion;
        const orvane_mesh_item_motion_events events_before = shell.events;
        status = shell.step(m);
        if (status == 0) {
            walls += shell.events.wall_contacts;
            ASSERT_LT(shell.motion.position.x, 2 * M);
            ASSERT_GT(shell.motion.position.x, -2 * M);
        } else {
            EXPECT_EQ(std::memcmp(&shell.motion, &before, sizeof before), 0);
            EXPECT_EQ(std::memcmp(&shell.events, &events_before, sizeof events_before), 0);
        }
    }
    EXPECT_EQ(status, 4);
    EXPECT_EQ(shell.motion.bounces, 7u);
    EXPECT_EQ(walls, 7u);
    EXPECT_EQ(std::string(orvane_mesh_item_motion_status_name(status)), "BOUNCE_LIMIT");

    // A floor outside the driveable mesh.
    test_mesh pit = world();
    add_floor(pit, -50 * M, -50 * M, 50 * M, 50 * M, 0, 7);
    item fall(1, {0, 0, M}, {0, 0, 0});
    const orvane_mesh_item_motion fall_before = fall.motion;
    status = 0;
    for (int t = 0; t < 100 && status == 0; ++t) status = fall.step(pit);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(fall.motion.velocity.x, fall_before.velocity.x);

    // More than 256 half-radius substeps: the smallest body at 256 m/s on every axis.
    item fast(0, {0, 0, 10 * M}, {0x1000000, 0x1000000, 0x1000000});
    fast.rules.rules[ORVANE_MESH_ITEM_ITEM_RADIUS] = 3277;
    ASSERT_EQ(orvane_mesh_item_rules_valid(&fast.rules), 1);
    const orvane_mesh_item_motion fast_before = fast.motion;
    EXPECT_EQ(fast.step(m), 3);
    EXPECT_EQ(std::string(orvane_mesh_item_motion_fault_phase_name(fast.fault.phase)), "SUBSTEPS");
    // d = (280896, 280896, 280712) after a tick of gravity: ceil(486420 / 1638) substeps.
    EXPECT_EQ(fast.fault.count, 297u);
    EXPECT_EQ(std::memcmp(&fast.motion, &fast_before, sizeof fast_before), 0);

    // Invalid inputs.
    item bad(0, {0, 0, M}, {0, 0, 0});
    bad.motion.bounces = 8;
    EXPECT_EQ(bad.step(m), 1);
    bad.motion.bounces = 0;
    bad.rules.rules[ORVANE_MESH_ITEM_ITEM_RADIUS] = 3276;
    EXPECT_EQ(bad.step(m), 1);
    orvane_mesh mesh = m.view();
    item ok(0, {0, 0, M}, {0, 0, 0});
    EXPECT_EQ(orvane_mesh_item_motion_tick(&ok.motion, &ok.rules, &mesh, 0, &ok.events), 1);
    EXPECT_EQ(orvane_mesh_item_motion_tick(&ok.motion, &ok.rules, &mesh, min_up, nullptr), 1);
}

TEST(ItemBody, FloorEdgeActsAsAWallAndNothingAllocates) {
    // A thrown body touching only the edge of a floor, moving into it, bounces off it.
    test_mesh m = world();
    add_floor(m, 0, -10 * M, 10 * M, 10 * M, 0);
    item edge(0, {-R / 2, 0, 0}, {5 * M, 0, 0});
    ASSERT_EQ(edge.step(m), 0);
    EXPECT_GE(edge.events.wall_contacts, 1u);
    EXPECT_GE(edge.motion.bounces, 1u);
    EXPECT_LT(edge.motion.velocity.x, 0);

    test_mesh floor = world();
    add_floor(floor, -50 * M, -50 * M, 50 * M, 50 * M, 0);
    item shell(0, {0, 0, 2 * M}, {10 * M, 3 * M, 0});
    orvane_mesh mesh = floor.view();
    mesh.gravity = 10 * M;
    int failures = 0;
    allocation_count_begin();
    for (int t = 0; t < 100; ++t)
        failures += orvane_mesh_item_motion_tick(&shell.motion, &shell.rules, &mesh, min_up, &shell.events) != 0;
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(failures, 0);
}
