// The computer driver on the fixture ring and on variants of it made with the table editor: its
// set-up refusals, the tie rules of acquiring a segment, the rocket start, full lock toward a
// target behind, recovery after leaving the route, respawns, the finish, and refused inputs that
// leave controller and output as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "race3d/cpu_driver.h"
#include "race3d/route_geometry.h"
#include "support/course3d_ring.h"

namespace {

// Positions and speeds are 16.16 fixed point, so M is one metre or one metre per second. Direction
// vectors use Q30 instead, where a component of 1 << 30 means length 1.
constexpr int32_t M = 0x10000;
constexpr int32_t Q30 = 1 << 30;

// Gives a racer at tick 0, still in its countdown. The racer reaches its course and rules through
// pointers, so the ring has to outlive it. The check is an EXPECT because gtest's ASSERT macros
// only work in functions returning void.
orvane_mesh_racer started(const course3d_ring_under_test& r, uint32_t mode = 2) {
    orvane_mesh_racer racer{};
    char message[256] = "";
    EXPECT_EQ(orvane_mesh_racer_init(&racer, &r.course, &r.rules, 0, mode, message, sizeof message), 0) << message;
    return racer;
}

// Runs the countdown down with empty input until the phase leaves 0. The kart then stands at tick
// 180 in state 1, which is what the refusal messages of the later tests quote.
orvane_mesh_racer racing(const course3d_ring_under_test& r) {
    orvane_mesh_racer racer = started(r);
    orvane_mesh_tick_report report{};
    while (racer.run.phase == 0) EXPECT_EQ(orvane_mesh_racer_move(&racer, 0, &report, nullptr, 0), 0);
    return racer;
}

// Stands the kart's foot on (x, y) metres at the height of RTND row 0, upright, facing `forward`.
void stand(orvane_mesh_racer& racer, int32_t x, int32_t y, orvane_fixed_3d_vec forward) {
    // The height comes from the route itself, so the foot lies in the plane of the ring and only x
    // and y decide the distance to a segment.
    orvane_course_3d_route_node_info node{};
    ASSERT_EQ(orvane_course_3d_route_node(racer.course, 0, &node), 1);
    // The kart's position is not its foot: it lies body_radius + body_height above it, so this
    // lift puts the foot exactly at the node's height.
    const int32_t lift = racer.rules->body_radius + racer.rules->body_height;
    racer.run.kart.position = {x * M, y * M, node.position[2] + lift};
    // Callers pass a horizontal unit vector as `forward`, which keeps it at right angles to this
    // upright axis. Speed, phase and counters stay as they were, so a test can move the kart in
    // mid-race.
    racer.run.kart.up = {0, 0, Q30};
    racer.run.kart.forward = forward;
}

// A controller with a nonzero pattern in its bytes, padding included. Comparing it with memcmp
// after a refused init shows even a write of zeros, which a zeroed controller would hide.
orvane_mesh_cpu filled() {
    orvane_mesh_cpu k;
    std::memset(&k, 0xA5, sizeof k);
    return k;
}

// Row 0 is the ring's own route, the one init picks when it is asked for route -1, so a property
// set here reaches the driver without naming a route.
void route_property(c3d_course& c, const char* key, uint32_t type, uint32_t value) {
    c.add_row_property("RTHD", 0, 5, key, type, value);
}

}  // namespace

// Each case spoils one thing about the course, the rules or the requested route. Init then has to
// return 2, name the reason and leave the controller's bytes alone.
TEST(CpuDriver, InitRefusals) {
    // `edit` changes the course before it is opened and `rules` changes the kart rules after that;
    // either may be empty. A `route` of -1 leaves the choice to the driver, any other value is a
    // row of RTHD.
    struct refusal {
        const char* name;
        std::function<void(c3d_course&)> edit;
        std::function<void(orvane_mesh_kart_rules&)> rules;
        int32_t route;
        const char* text;
    };
    // One text serves several causes: wrong route kind, open graph, zero-length segment, missing
    // row, and tuning of the wrong type or range. The range cases sit right at the limits: 3276 is
    // just under 0.05 m, and 601 is one more than the 600 accepted further down.
    const char* geometry = "CPU route geometry/closed graph/tuning";
    const refusal cases[] = {
        {"the item route (kind 1)", {}, {}, 1, geometry},
        {"an open CPU route",
         [](c3d_course& c) {
             // The row counts are read before anything is added, so they are the indices of the
             // first new rows. The second node gets an edge count of 0, which leaves the path with
             // no way back to its start.
             const uint32_t node = c.rows("RTND"), edge = c.rows("RTED");
             c.add_row("RTND", {0, 0, 0, 2 * M, 0, edge, 1, 0});
             c.add_row("RTND", {static_cast<uint32_t>(4 * M), 0, 0, 2 * M, 0, edge + 1, 0, 0});
             c.add_row("RTED", {node + 1});
             c.add_row("RTHD", {0, node, 2, node, 0, 0, 0, 0});
         },
         {},
         2,
         geometry},
        {"an edge to a node at the same position",
         [](c3d_course& c) {
             // Copying x, y and z of node 0 onto node 1 gives the segment between them zero
             // length, and therefore no direction to steer along.
             c.set_word("RTND", 1, 0, c.word("RTND", 0, 0));
             c.set_word("RTND", 1, 1, c.word("RTND", 0, 1));
             c.set_word("RTND", 1, 2, c.word("RTND", 0, 2));
         },
         {},
         -1,
         geometry},
        {"recovery ticks 601",
         [](c3d_course& c) { route_property(c, "tova:cpu-recovery-ticks", ORVANE_COURSE_3D_PROPERTY_INTEGER, 601); },
         {},
         -1,
         geometry},
        {"recovery ticks as a fixed value",
         [](c3d_course& c) { route_property(c, "tova:cpu-recovery-ticks", ORVANE_COURSE_3D_PROPERTY_FIXED, 5); },
         {},
         -1,
         geometry},
        {"lookahead below 3277",
         [](c3d_course& c) { route_property(c, "tova:cpu-lookahead", ORVANE_COURSE_3D_PROPERTY_FIXED, 3276); },
         {},
         -1,
         geometry},
        {"corner speed as an integer",
         [](c3d_course& c) { route_property(c, "tova:cpu-corner-speed", ORVANE_COURSE_3D_PROPERTY_INTEGER, 3 * M); },
         {},
         -1,
         geometry},
        {"ground route as an integer",
         [](c3d_course& c) { route_property(c, "tova:cpu-ground-route", ORVANE_COURSE_3D_PROPERTY_INTEGER, 1); },
         {},
         -1,
         "invalid flat ground-route property/geometry"},
        {"a tilted ground route",
         [](c3d_course& c) {
             // The property has the right type here, so the refusal can only come from the
             // geometry: node 2 is raised to a height of 1 m and the route is no longer flat. The
             // same property on the unchanged ring is accepted below.
             route_property(c, "tova:cpu-ground-route", ORVANE_COURSE_3D_PROPERTY_BOOLEAN, 1);
             c.set_word("RTND", 2, 2, static_cast<uint32_t>(M));
         },
         {},
         -1,
         "invalid flat ground-route property/geometry"},
        {"no braking or coasting",
         {},
         [](orvane_mesh_kart_rules& k) {
             // Both values must go to zero for this case. The rules as a whole still pass
             // orvane_mesh_kart_rules_valid below, so it is the driver that objects and not the
             // general rules check.
             k.reference_speed = 0;
             k.reference_accel = 0;
         },
         -1,
         "CPU profile has no braking/coasting authority"},
        {"a route row past the table", {}, {}, 40, geometry},
    };
    for (const refusal& k : cases) {
        SCOPED_TRACE(k.name);
        auto r = course3d_ring(k.edit);
        // The edited course must still open and the rules must still be valid; otherwise the case
        // would fail before it reached the driver's own checks.
        ASSERT_TRUE(r->opened);
        if (k.rules) k.rules(r->rules);
        ASSERT_EQ(orvane_mesh_kart_rules_valid(&r->rules), 1);
        const orvane_mesh_racer racer = started(*r);
        orvane_mesh_cpu cpu = filled();
        const orvane_mesh_cpu before = cpu;
        char message[256] = "x";
        EXPECT_EQ(orvane_mesh_cpu_init(&cpu, &racer, k.route, message, sizeof message), 2);
        EXPECT_EQ(message, std::string("3D CPU course=300 mode=2 tick=0 state=0: ") + k.text);
        EXPECT_EQ(std::memcmp(&cpu, &before, sizeof cpu), 0);
        // With a message size of 0 not even a terminator may be written, so the buffer keeps
        // "abc". A null buffer with size 0 has to be accepted as well, and the status stays 2.
        char untouched[4] = "abc";
        EXPECT_EQ(orvane_mesh_cpu_init(&cpu, &racer, k.route, untouched, 0), 2);
        EXPECT_STREQ(untouched, "abc");
        EXPECT_EQ(orvane_mesh_cpu_init(&cpu, &racer, k.route, nullptr, 0), 2);
    }

    // No racer: zeros in the line.
    orvane_mesh_cpu cpu = filled();
    char message[256] = "x";
    EXPECT_EQ(orvane_mesh_cpu_init(&cpu, nullptr, -1, message, sizeof message), 2);
    EXPECT_STREQ(message, "3D CPU course=0 mode=0 tick=0 state=0: invalid initial racer/profile");

    // The ring's own route is accepted with its defaults, and tuning properties are taken.
    auto r = course3d_ring([](c3d_course& c) {
        // These values differ from the defaults checked at the end of the test, so a property that
        // was ignored would show up. 600 recovery ticks is the largest count tried that passes.
        route_property(c, "tova:cpu-lookahead", ORVANE_COURSE_3D_PROPERTY_FIXED, 3 * M);
        route_property(c, "tova:cpu-corner-speed", ORVANE_COURSE_3D_PROPERTY_FIXED, 5 * M);
        route_property(c, "tova:cpu-recovery-ticks", ORVANE_COURSE_3D_PROPERTY_INTEGER, 600);
        route_property(c, "tova:cpu-ground-route", ORVANE_COURSE_3D_PROPERTY_BOOLEAN, 1);
    });
    ASSERT_TRUE(r->opened);
    const orvane_mesh_racer racer = started(*r);
    ASSERT_EQ(orvane_mesh_cpu_init(&cpu, &racer, -1, message, sizeof message), 0) << message;
    EXPECT_STREQ(message, "");
    EXPECT_EQ(cpu.route, 0);
    EXPECT_EQ(cpu.course, 300u);
    EXPECT_EQ(cpu.lookahead, 3 * M);
    EXPECT_EQ(cpu.corner_speed, 5 * M);
    EXPECT_EQ(cpu.recovery_ticks, 600u);
    auto plain = course3d_ring();
    ASSERT_TRUE(plain->opened);
    const orvane_mesh_racer other = started(*plain);
    // The controller still holds the tuning of the ring before, so the defaults below prove that
    // init writes these fields afresh: 2 m lookahead, 3 m/s corner speed and 30 recovery ticks.
    ASSERT_EQ(orvane_mesh_cpu_init(&cpu, &other, -1, nullptr, 0), 0);
    EXPECT_EQ(cpu.lookahead, 0x20000);
    EXPECT_EQ(cpu.corner_speed, 0x30000);
    EXPECT_EQ(cpu.recovery_ticks, 30u);
    EXPECT_EQ(cpu.off_route_ticks, 0u);
    EXPECT_EQ(cpu.segments, 0u);
}

TEST(CpuDriver, AcquireTiesGoToHeadingThenEdgeRow) {
    // The foot on the ring's second node (8, -8) is on both the segment that ends there (edge row
    // 0 by default) and the one that starts there (edge row 1).
    const int32_t diagonal = 759250125;  // 2^30 / sqrt 2
    // `from` is the node where the chosen segment starts. On this ring the node it leads to is
    // from + 1.
    struct tie {
        const char* name;
        bool swapped_rows;  // node 0's edge in RTED row 1, node 1's in row 0
        orvane_fixed_3d_vec forward;
        uint32_t from;
    };
    const tie cases[] = {
        {"facing along the arriving segment", false, {0, -Q30, 0}, 0},
        {"facing along the leaving segment", false, {-Q30, 0, 0}, 1},
        {"equally aligned: the lower edge row", false, {-diagonal, -diagonal, 0}, 0},
        {"equally aligned, rows swapped: the lower edge row", true, {-diagonal, -diagonal, 0}, 1},
    };
    for (const tie& k : cases) {
        SCOPED_TRACE(k.name);
        // Word 5 of a RTND row is its first edge row and word 0 of a RTED row is the node it leads
        // to. Swapping both pairs keeps the ring's shape and changes only the row numbers, so a
        // different winner must come from the edge row and not from the node order.
        auto r = course3d_ring([&](c3d_course& c) {
            if (!k.swapped_rows) return;
            c.set_word("RTND", 0, 5, 1);
            c.set_word("RTND", 1, 5, 0);
            c.set_word("RTED", 0, 0, 2);
            c.set_word("RTED", 1, 0, 1);
        });
        ASSERT_TRUE(r->opened);
        orvane_mesh_racer racer = started(*r);
        stand(racer, 8, -8, k.forward);
        // The diagonal heading is rounded to whole Q30 units, so this makes sure the kart state
        // still counts as valid before the tie is judged.
        ASSERT_EQ(orvane_mesh_kart_state_valid(&racer.run.kart), 1);
        orvane_mesh_cpu cpu{};
        char message[256] = "";
        ASSERT_EQ(orvane_mesh_cpu_init(&cpu, &racer, -1, message, sizeof message), 0) << message;
        EXPECT_EQ(cpu.from_node, k.from);
        EXPECT_EQ(cpu.to_node, k.from + 1);
        // With swapped rows the winner is node 1's segment, whose edge is now row 1 - 1 = 0.
        // Without the swap a node and its edge share the same number.
        EXPECT_EQ(cpu.edge, k.swapped_rows ? 1 - k.from : k.from);
        // The foot is at the shared node, which is the end of the arriving segment (0x10000, the
        // whole length) and the start of the leaving one (0).
        EXPECT_EQ(cpu.segment_position, k.from == 0 ? 0x10000u : 0u);
    }
}

TEST(CpuDriver, CountdownPressesTheRocketStartOfTheFootsTier) {
    auto r = course3d_ring();
    ASSERT_TRUE(r->opened);
    // Tier ((foot x XOR foot y) >> 16) mod 5 + 1 of the foot's metres.
    const struct {
        // Worked through: 5 mod 5 + 1 = 1, 3 mod 5 + 1 = 4, and 8 XOR 12 = 4 gives 5. For -3 m the
        // bits count as unsigned: the upper half of 0xFFFD0000 is 65533, which leaves 3 and so
        // tier 4. A signed remainder would give a tier below 1.
        int32_t x, y;
        uint32_t tier;
    } cases[] = {{5, 0, 1}, {3, 0, 4}, {8, 12, 5}, {-3, 0, 4}, {6, 0, 2}};
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.x << "," << k.y);
        orvane_mesh_racer racer = started(*r);
        stand(racer, k.x, k.y, {0, -Q30, 0});
        orvane_mesh_cpu cpu{};
        ASSERT_EQ(orvane_mesh_cpu_init(&cpu, &racer, -1, nullptr, 0), 0);
        const uint32_t hold = orvane_mesh_kart_rocket_hold_ticks(k.tier);
        // A hold above 0 keeps the unsigned hold - 1 below from wrapping around, and one under 180
        // fits inside the countdown, which lasts 180 ticks.
        ASSERT_GT(hold, 0u);
        ASSERT_LT(hold, 180u);
        // The three values straddle the threshold: nothing is pressed one tick before the hold
        // begins, then the button goes down at exactly `hold` ticks left and stays down.
        for (uint32_t left : {hold + 1, hold, hold - 1}) {
            racer.run.countdown = left;
            // Starting from 5 and 5 shows that the driver writes both fields, including the zeros.
            orvane_mesh_drive_input d{5, 5};
            ASSERT_EQ(orvane_mesh_cpu_input(&cpu, &racer, &d, nullptr, 0), 0);
            EXPECT_EQ(d.steering, 0);
            EXPECT_EQ(d.buttons, left <= hold ? 1 : 0) << "countdown " << left;
        }
    }
}

// With the target straight behind, left and right are equally good and the heading cannot settle
// the side. The test pins the choice to full positive lock, so a kart facing the wrong way turns
// instead of driving on.
TEST(CpuDriver, TargetDeadBehindGivesFullLockAtCornerSpeed) {
    auto r = course3d_ring();
    ASSERT_TRUE(r->opened);
    orvane_mesh_racer racer = racing(*r);
    // On the first segment (8, 8) -> (8, -8), facing back up it.
    stand(racer, 8, 0, {0, Q30, 0});
    orvane_mesh_cpu cpu{};
    char message[256] = "";
    ASSERT_EQ(orvane_mesh_cpu_init(&cpu, &racer, -1, message, sizeof message), 0) << message;
    ASSERT_EQ(cpu.from_node, 0u);
    const struct {
        int32_t speed;
        uint16_t buttons;
    } cases[] = {
        {0, 1},
        {0x38000, 1},  // the 3 m/s corner speed plus half a metre per second
        {0x38001, 0},  // above it: coast, as the wheel is at full lock
        {0x40000, 0},  // the node's own 4 m/s limit no longer counts
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.speed);
        racer.run.kart.speed = k.speed;
        // Input updates the controller, so each speed starts from a copy and no case depends on
        // the one before it.
        orvane_mesh_cpu copy = cpu;
        orvane_mesh_drive_input d{};
        ASSERT_EQ(orvane_mesh_cpu_input(&copy, &racer, &d, message, sizeof message), 0) << message;
        EXPECT_EQ(d.steering, 0x7FFF);
        EXPECT_EQ(d.buttons, k.buttons);
    }
    // Facing along the route the same kart drives straight on up to the limit.
    stand(racer, 8, 0, {0, -Q30, 0});
    // 4 m/s is the speed at which the kart coasted above. Now the wheel is straight, so the node's
    // limit applies again instead of the corner speed, and the throttle stays on.
    racer.run.kart.speed = 0x40000;
    orvane_mesh_drive_input d{};
    ASSERT_EQ(orvane_mesh_cpu_input(&cpu, &racer, &d, message, sizeof message), 0) << message;
    EXPECT_EQ(d.steering, 0);
    EXPECT_EQ(d.buttons, 1);
}

// Traced with 3 recovery ticks: calls 1 to 3 count 1, 2, 3 and keep segment 0, call 4 picks the
// segment from node 2 and resets the count, and call 5 counts 1 again because the kart is still
// outside.
TEST(CpuDriver, OffRouteKeepsTheSegmentForTheRecoveryTicksThenReacquires) {
    auto r = course3d_ring(
        [](c3d_course& c) { route_property(c, "tova:cpu-recovery-ticks", ORVANE_COURSE_3D_PROPERTY_INTEGER, 3); });
    ASSERT_TRUE(r->opened);
    orvane_mesh_racer racer = racing(*r);
    orvane_mesh_cpu cpu{};
    // The controller is set up while the kart is at its starting place, so it holds the first
    // segment when the kart is moved away.
    ASSERT_EQ(orvane_mesh_cpu_init(&cpu, &racer, -1, nullptr, 0), 0);
    ASSERT_EQ(cpu.from_node, 0u);
    // 4 m outside the third segment (-8, -8) -> (-8, 8), far from the first.
    stand(racer, -12, 0, {0, Q30, 0});
    for (uint32_t t = 1; t <= 3; ++t) {
        orvane_mesh_drive_input d{};
        ASSERT_EQ(orvane_mesh_cpu_input(&cpu, &racer, &d, nullptr, 0), 0);
        EXPECT_EQ(cpu.from_node, 0u) << t;
        EXPECT_EQ(cpu.off_route_ticks, t);
    }
    orvane_mesh_drive_input d{};
    ASSERT_EQ(orvane_mesh_cpu_input(&cpu, &racer, &d, nullptr, 0), 0);
    // Acquiring does not need the foot to be inside a corridor: the kart is still 4 m out and gets
    // the segment beside it.
    EXPECT_EQ(cpu.from_node, 2u);
    EXPECT_EQ(cpu.to_node, 3u);
    EXPECT_EQ(cpu.off_route_ticks, 0u);
    ASSERT_EQ(orvane_mesh_cpu_input(&cpu, &racer, &d, nullptr, 0), 0);
    EXPECT_EQ(cpu.from_node, 2u);
    EXPECT_EQ(cpu.off_route_ticks, 1u);
    // Back inside the corridor the count returns to 0.
    stand(racer, -9, 0, {0, Q30, 0});
    ASSERT_EQ(orvane_mesh_cpu_input(&cpu, &racer, &d, nullptr, 0), 0);
    EXPECT_EQ(cpu.off_route_ticks, 0u);
}

TEST(CpuDriver, FreezeFinishAndRespawn) {
    // Set by the edit while the ring is being built, and compared later with the route the
    // controller switches to.
    uint32_t second = 0;
    auto r = course3d_ring([&](c3d_course& c) {
        // A second closed CPU route, named by RESP row 0.
        const uint32_t node = c.rows("RTND"), edge = c.rows("RTED");
        // A square inside the ring, run through in the same direction. Its nodes have a 2 m radius
        // and a 4 m/s limit.
        const int32_t corners[4][2] = {{4, 4}, {4, -4}, {-4, -4}, {-4, 4}};
        for (uint32_t n = 0; n < 4; ++n) {
            c.add_row("RTND", {static_cast<uint32_t>(corners[n][0] * M), static_cast<uint32_t>(corners[n][1] * M), 0,
                               2 * M, 4 * M, edge + n, 1, 0});
            // The remainder closes the loop: the edge of the fourth node leads back to the first.
            c.add_row("RTED", {node + (n + 1) % 4});
        }
        second = c.add_row("RTHD", {0, node, 4, node, 1, 0, 0, 0});
        // Word 10 of a RESP row names the route to follow after a respawn there, which is why the
        // controller changes route below.
        c.set_word("RESP", 0, 10, second);
    });
    ASSERT_TRUE(r->opened);
    orvane_mesh_racer racer = racing(*r);
    orvane_mesh_cpu cpu{};
    ASSERT_EQ(orvane_mesh_cpu_init(&cpu, &racer, -1, nullptr, 0), 0);
    orvane_mesh_drive_input d{};
    ASSERT_EQ(orvane_mesh_cpu_input(&cpu, &racer, &d, nullptr, 0), 0);
    // A marker value: a restart sets the segment count to 0, so 9 tells a real restart from a
    // controller that merely carried on.
    cpu.segments = 9;

    // A respawn begins (the freeze counter turns nonzero): the controller starts again on the
    // route of the recovery point, and holds still while frozen.
    racer.run.kart.hold_ticks = 5;
    racer.run.recovery_point = 0;
    d = {7, 7};
    char message[256] = "x";
    ASSERT_EQ(orvane_mesh_cpu_input(&cpu, &racer, &d, message, sizeof message), 0) << message;
    EXPECT_EQ(cpu.route, static_cast<int32_t>(second));
    EXPECT_EQ(cpu.segments, 0u);
    EXPECT_EQ(cpu.freeze_seen, 5u);
    EXPECT_EQ(cpu.recovery_seen, 0);
    EXPECT_EQ(d.steering, 0);
    EXPECT_EQ(d.buttons, 0);
    // Still frozen: no new start.
    cpu.segments = 4;
    // The counter goes from 5 to 4, nonzero to nonzero, which is not the start of a freeze. The
    // marker 4 therefore has to survive.
    racer.run.kart.hold_ticks = 4;
    ASSERT_EQ(orvane_mesh_cpu_input(&cpu, &racer, &d, nullptr, 0), 0);
    EXPECT_EQ(cpu.segments, 4u);

    // An accepted recovery point that does not read refuses the input.
    orvane_mesh_cpu fresh{};
    // The kart is unfrozen for this init so that the 5 set afterwards is once more a change from
    // zero and the recovery point gets looked up.
    racer.run.kart.hold_ticks = 0;
    ASSERT_EQ(orvane_mesh_cpu_init(&fresh, &racer, -1, nullptr, 0), 0);
    racer.run.kart.hold_ticks = 5;
    racer.run.recovery_point = 50;
    const orvane_mesh_cpu kept = fresh;
    d = {7, 7};
    EXPECT_EQ(orvane_mesh_cpu_input(&fresh, &racer, &d, message, sizeof message), 2);
    EXPECT_EQ(message, std::string("3D CPU course=300 mode=2 tick=180 state=1: invalid accepted respawn"));
    EXPECT_EQ(std::memcmp(&fresh, &kept, sizeof fresh), 0);
    EXPECT_EQ(d.steering, 7);

    // Finished: everything released.
    racer.run.kart.hold_ticks = 0;
    racer.run.recovery_point = -1;
    racer.run.phase = 2;
    ASSERT_EQ(orvane_mesh_cpu_input(&fresh, &racer, &d, nullptr, 0), 0);
    EXPECT_EQ(d.steering, 0);
    EXPECT_EQ(d.buttons, 0);
}

// Input works on a controller the caller keeps between ticks, so a refusal must leave it and the
// output exactly as they were. Each case damages one field of a controller that was good.
TEST(CpuDriver, RefusedInputsChangeNothing) {
    auto r = course3d_ring();
    ASSERT_TRUE(r->opened);
    const orvane_mesh_racer racer = racing(*r);
    orvane_mesh_cpu good{};
    ASSERT_EQ(orvane_mesh_cpu_init(&good, &racer, -1, nullptr, 0), 0);
    struct refusal {
        const char* name;
        std::function<void(orvane_mesh_cpu&)> edit;
        const char* text;
    };
    // The cases reach successive checks: identity and tuning first, then the previous foot, the
    // route and the edge. 0x10001 is one past the end of a segment, and edge row 2 starts at
    // another node than the segment held.
    const refusal cases[] = {
        {"another course", [](orvane_mesh_cpu& k) { k.course = 301; }, "invalid controller/racer identity or tuning"},
        {"another kart profile", [](orvane_mesh_cpu& k) { k.profile[1] ^= 1; },
         "invalid controller/racer identity or tuning"},
        {"segment position past the end", [](orvane_mesh_cpu& k) { k.segment_position = 0x10001; },
         "invalid controller/racer identity or tuning"},
        {"recovery ticks 0", [](orvane_mesh_cpu& k) { k.recovery_ticks = 0; },
         "invalid controller/racer identity or tuning"},
        {"previous foot out of range", [](orvane_mesh_cpu& k) { k.previous_foot[2] = 0x10100001; },
         "invalid previous CPU foot"},
        {"the item route", [](orvane_mesh_cpu& k) { k.route = 1; }, "invalid current CPU route"},
        {"an edge that does not join the segment", [](orvane_mesh_cpu& k) { k.edge = 2; },
         "invalid connected CPU edge"},
    };
    for (const refusal& k : cases) {
        SCOPED_TRACE(k.name);
        orvane_mesh_cpu cpu = good;
        k.edit(cpu);
        // Taken after the edit, so the comparison is with the damaged controller: input must not
        // repair it either.
        const orvane_mesh_cpu before = cpu;
        orvane_mesh_drive_input d{11, 12};
        char message[256] = "x";
        EXPECT_EQ(orvane_mesh_cpu_input(&cpu, &racer, &d, message, sizeof message), 2);
        EXPECT_EQ(message, std::string("3D CPU course=300 mode=2 tick=180 state=1: ") + k.text);
        EXPECT_EQ(std::memcmp(&cpu, &before, sizeof cpu), 0);
        EXPECT_EQ(d.steering, 11);
        EXPECT_EQ(d.buttons, 12);
        char untouched[4] = "abc";
        EXPECT_EQ(orvane_mesh_cpu_input(&cpu, &racer, &d, untouched, 0), 2);
        EXPECT_STREQ(untouched, "abc");
    }
    // The controller was initialised with working rules, so this refusal shows that input checks
    // the braking values itself and does not rely on init having done so.
    orvane_mesh_kart_rules stalled = r->rules;
    stalled.reference_speed = 0;
    stalled.reference_accel = 0;
    orvane_mesh_racer other = racer;
    other.rules = &stalled;
    orvane_mesh_cpu cpu = good;
    orvane_mesh_drive_input d{};
    char message[256] = "";
    EXPECT_EQ(orvane_mesh_cpu_input(&cpu, &other, &d, message, sizeof message), 2);
    EXPECT_STREQ(message, "3D CPU course=300 mode=2 tick=180 state=1: CPU profile has no braking/coasting authority");
    EXPECT_EQ(orvane_mesh_cpu_input(&cpu, &racer, nullptr, message, sizeof message), 2);
    // The public entry checks the rules it is given; the race's entry leaves that to the race.
    orvane_mesh_kart_rules unchecked = r->rules;
    unchecked.top_speed = 0;
    other.rules = &unchecked;
    EXPECT_EQ(orvane_mesh_cpu_input(&cpu, &other, &d, message, sizeof message), 2);
    EXPECT_STREQ(message, "3D CPU course=300 mode=2 tick=180 state=1: invalid controller/racer identity or tuning");
    // One comparison covers the three refusals above: stalled rules, a null output and invalid
    // rules.
    EXPECT_EQ(std::memcmp(&cpu, &good, sizeof cpu), 0);
}

TEST(CpuDriver, DrivesThreeLapsTheSameWayTwice) {
    auto r = course3d_ring(course3d_ring_crossing_route);
    ASSERT_TRUE(r->opened);
    // Both runs build their own racer and controller and share only the course, so any difference
    // in the results would come from hidden state or from values that were never set.
    const auto drive = [&]() {
        orvane_mesh_racer racer = started(*r, 1);
        orvane_mesh_cpu cpu{};
        EXPECT_EQ(orvane_mesh_cpu_init(&cpu, &racer, -1, nullptr, 0), 0);
        // The limit of 12000 ticks ends the loop for a kart that gets stuck; the phase check after
        // it then fails instead of the test hanging.
        while (racer.run.phase != 2 && racer.run.tick < 12000) {
            orvane_mesh_drive_input d{};
            char message[256] = "";
            const int status = orvane_mesh_cpu_input(&cpu, &racer, &d, message, sizeof message);
            EXPECT_EQ(status, 0) << message;
            if (status != 0) break;
            orvane_mesh_tick_report report{};
            // Steering fills the low 16 bits and the buttons the bits above. The cast to uint16_t
            // stops a negative steering value from spreading its sign into the buttons: -1 becomes
            // 0x0000FFFF. Full lock with button 1 is 0x00017FFF.
            const uint32_t input = static_cast<uint16_t>(d.steering) | (uint32_t{d.buttons} << 16);
            EXPECT_EQ(orvane_mesh_racer_move(&racer, input, &report, message, sizeof message), 0) << message;
            // Publishing takes the report that the move has just filled in, so it has to come
            // second and within the same tick.
            EXPECT_EQ(orvane_mesh_racer_publish(&racer, &report, message, sizeof message), 0) << message;
        }
        EXPECT_EQ(racer.run.phase, 2u);
        EXPECT_EQ(racer.run.laps, 3u);
        return racer;
    };
    const orvane_mesh_racer a = drive(), b = drive();
    EXPECT_EQ(std::memcmp(&a.run, &b.run, sizeof a.run), 0);
}

namespace {

// The crossing route cut into 1 m segments (26 a side), a 4 m/s limit at each corner and a 20 m
// lookahead: every call walks far more segments ahead than any short route, for the lookahead and
// for the braking distance.
void finely_cut_route(c3d_course& c) {
    course3d_ring_crossing_route(c);
    constexpr int32_t corners[4][2] = {{13, 13}, {13, -13}, {-13, -13}, {-13, 13}};
    // The corners are 26 m apart, so 26 pieces a side are exactly 1 m long, 104 nodes in total.
    constexpr uint32_t per_side = 26, count = 4 * per_side;
    const uint32_t z = c.word("RTND", 0, 2), radius = c.word("RTND", 0, 3);
    // Both counts are read before the loop adds rows, as the new nodes and edges refer to each
    // other by absolute row number.
    const uint32_t first_node = c.rows("RTND"), first_edge = c.rows("RTED");
    for (uint32_t n = 0; n < count; ++n) {
        const int32_t* a = corners[n / per_side];
        const int32_t* b = corners[(n / per_side + 1) % 4];
        const int32_t step = static_cast<int32_t>(n % per_side);
        // The division is exact: 26 * 0x10000 / 26 is 0x10000, so no rounding builds up along a
        // side. For n = 29 the side is 1 and the step 3, which gives x = 13 - 3 = 10 and y = -13.
        const int32_t x = a[0] * M + (b[0] - a[0]) * M / static_cast<int32_t>(per_side) * step;
        const int32_t y = a[1] * M + (b[1] - a[1]) * M / static_cast<int32_t>(per_side) * step;
        const uint32_t limit = step == 0 ? static_cast<uint32_t>(4 * M) : 0;
        c.add_row("RTND", {static_cast<uint32_t>(x), static_cast<uint32_t>(y), z, radius, limit, first_edge + n, 1, 0});
        // The last node, n = 103, gets (103 + 1) % 104 = 0 and so closes the route.
        c.add_row("RTED", {first_node + (n + 1) % count});
    }
    // The new nodes are a route of their own, the first CPU route once the ring's is another kind.
    const uint32_t row = c.add_row("RTHD", {0, first_node, count, first_node, 1, 0, 0, 0});
    // Giving the ring's own route another kind makes init pass over it when asked for route -1, so
    // the finely cut one is driven.
    c.set_word("RTHD", 0, 0, 2);
    c.add_row_property("RTHD", row, 5, "tova:cpu-lookahead", ORVANE_COURSE_3D_PROPERTY_FIXED, 20 * M);
}

// FNV-1a over the bytes of `v`.
template <typename T>
void fold(uint64_t& hash, const T& v) {
    // The hash covers the raw bytes of the object. A new, resized or reordered field in a folded
    // type therefore changes the expected hash below, even when the kart drives exactly as before.
    unsigned char bytes[sizeof v];
    std::memcpy(bytes, &v, sizeof v);
    for (unsigned char b : bytes) hash = (hash ^ b) * 0x100000001B3ull;
}

}  // namespace

// Every input and controller state of a drive over the finely cut route, against the values the
// driver has always given there; the entry for callers that checked the rules gives the same.
TEST(CpuDriver, LongWalksAheadDriveAsTheyAlwaysHave) {
    auto r = course3d_ring(finely_cut_route);
    ASSERT_TRUE(r->opened);
    // `checked` selects the entry that leaves checking the rules to its caller. Everything else in
    // the two drives is the same.
    const auto drive = [&](bool checked, uint32_t* laps) {
        orvane_mesh_racer racer = started(*r, 1);
        orvane_mesh_cpu cpu{};
        EXPECT_EQ(orvane_mesh_cpu_init(&cpu, &racer, -1, nullptr, 0), 0);
        uint64_t hash = 0xCBF29CE484222325ull;
        while (racer.run.phase != 2 && racer.run.tick < 12000) {
            orvane_mesh_drive_input d{};
            char message[256] = "";
            const int status = checked ? orvane_mesh_cpu_input_checked(&cpu, &racer, &d, message, sizeof message)
                                       : orvane_mesh_cpu_input(&cpu, &racer, &d, message, sizeof message);
            EXPECT_EQ(status, 0) << message;
            if (status != 0) break;
            // The input and the controller state are folded in before the racer moves. The order
            // is part of the expected value, so swapping these lines would change the hash.
            fold(hash, d);
            fold(hash, cpu);
            orvane_mesh_tick_report report{};
            const uint32_t input = static_cast<uint16_t>(d.steering) | (uint32_t{d.buttons} << 16);
            EXPECT_EQ(orvane_mesh_racer_move(&racer, input, &report, message, sizeof message), 0) << message;
            EXPECT_EQ(orvane_mesh_racer_publish(&racer, &report, message, sizeof message), 0) << message;
        }
        *laps = racer.run.laps;
        return hash;
    };
    uint32_t laps = 0, checked_laps = 0;
    const uint64_t hash = drive(false, &laps);
    EXPECT_EQ(laps, 3u);
    EXPECT_EQ(hash, 0x8CE8290176C03DB0ull);
    // Comparing with the first hash, not only the final lap count, shows that both entries agree
    // on each tick's input and state.
    EXPECT_EQ(drive(true, &checked_laps), hash);
    EXPECT_EQ(checked_laps, laps);
}

// The route tables found in one pass are the ones the lookup by tag finds, and the routes read
// from them are the course's routes.
TEST(CpuDriver, RouteTablesFoundInOnePass) {
    auto r = course3d_ring(finely_cut_route);
    ASSERT_TRUE(r->opened);
    const route3d::rows t = route3d::rows_of(&r->course);
    EXPECT_EQ(t.nodes, orvane_course_3d_table(&r->course, orvane_course_3d_tag("RTND")));
    EXPECT_EQ(t.edges, orvane_course_3d_table(&r->course, orvane_course_3d_tag("RTED")));
    EXPECT_EQ(t.headers, orvane_course_3d_table(&r->course, orvane_course_3d_tag("RTHD")));
    // The loop below reads the row count through this pointer, so the test has to stop here if it
    // is null.
    ASSERT_NE(t.headers, nullptr);
    // The bound is inclusive on purpose: the last pass asks for a row just past the table, where
    // both readers must refuse in the same way. The byte comparison then also shows that they
    // leave the same contents behind.
    for (uint32_t i = 0; i <= t.headers->rows; ++i) {
        orvane_course_3d_route_info a{}, b{};
        const int read = orvane_course_3d_route(&r->course, i, &a);
        EXPECT_EQ(route3d::route(t, i, b) ? 1 : 0, read) << i;
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i;
    }
    // A course without them, or none at all.
    orvane_course_3d bare = r->course;
    // Only this copy loses its tables; the ring's own course keeps its count.
    bare.table_count = 0;
    const route3d::rows none = route3d::rows_of(&bare), null = route3d::rows_of(nullptr);
    for (const route3d::rows& n : {none, null}) {
        EXPECT_EQ(n.nodes, nullptr);
        EXPECT_EQ(n.edges, nullptr);
        EXPECT_EQ(n.headers, nullptr);
    }
}
