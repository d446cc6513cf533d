/*
 * Checks how object motions turn a tick into a pose, and how points and directions are carried
 * between two poses. Small builders fill in valid spin and route records, which the tests then
 * alter field by field. A pose is asked for with a motion and a tick and no earlier pose, so ticks
 * can be tried in any order. Expected values are exact integers, apart from the length of a
 * direction after an uneven rotation, which has a tolerance.
 */
#include "course3d_physics/motion.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One in the fixed-point format of axes, directions and rotation entries, 2 to the power 30.
// Positions use 65536 to the metre instead, so the two must not be mixed.
constexpr int32_t one = 0x40000000;

// A spin about z with its pivot at the origin and no phase or sway. The rate is in 65536ths of an
// angle unit per tick, so 65536 turns it by one unit each tick. A run of 0 gives a spin that does
// not stop.
orvane_mesh_object_motion spin(int32_t rate, uint32_t run, uint32_t ramp, uint32_t stop) {
    orvane_mesh_object_motion m{};
    m.kind = orvane_mesh_motion_spin;
    m.axis = {0, 0, one};
    m.spin_rate = rate;
    m.spin_run = run;
    m.spin_ramp = ramp;
    m.spin_stop = stop;
    return m;
}

// Two nodes 10 m apart along x, with 10 ticks for the way out and 10 for the way back, so the
// object covers one metre per tick. A full loop lasts 20 ticks plus twice the wait.
orvane_mesh_object_motion route(uint32_t wait) {
    orvane_mesh_object_motion m{};
    m.kind = orvane_mesh_motion_route;
    m.route_count = 2;
    m.route_wait = wait;
    m.route_nodes[0] = {0, 0, 0};
    m.route_nodes[1] = {10 * 65536, 0, 0};
    m.route_ticks[0] = 10;
    m.route_ticks[1] = 10;
    return m;
}

// The angle (angle units) of a spin about z read back from its pose's sine and cosine.
bool pose_is_angle(const orvane_mesh_pose& pose, uint16_t angle) {
    // The matrix is stored row by row, so a turn about z puts the cosine in r[0] and the sine in
    // r[3], and leaves r[8] at one. The match is exact: the pose must agree with the sine and
    // cosine function to the last bit.
    int32_t s = 0, c = 0;
    orvane_fixed_3d_sincos(angle, &s, &c);
    return pose.r[0] == c && pose.r[3] == s && pose.r[8] == one;
}

TEST(Motion, SpinRunsRampsHoldsAndTurnsBack) {
    // Run 10, ramp 0, stop 5, one angle unit per tick: forward 10, hold 5, back 10, hold 5.
    const orvane_mesh_object_motion m = spin(65536, 10, 0, 5);
    ASSERT_EQ(orvane_mesh_motion_valid(&m), 1);
    // The cycle is 30 ticks. Tick 15 still shows 10, because the way back starts there and the
    // first step down shows at tick 16. Tick 25 reaches 0, and tick 30 is tick 0 of the next
    // cycle.
    const uint16_t expected[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10, 10, 10,
                                 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0};
    for (uint32_t t = 0; t < 31; ++t) {
        orvane_mesh_pose pose;
        orvane_mesh_motion_pose(&m, t, &pose);
        EXPECT_TRUE(pose_is_angle(pose, expected[t])) << "tick " << t;
    }
    // A continuous spin at one angle unit per tick, phase included.
    orvane_mesh_object_motion c = spin(65536, 0, 0, 0);
    c.phase = 3;
    orvane_mesh_pose pose;
    orvane_mesh_motion_pose(&c, 1000, &pose);
    EXPECT_TRUE(pose_is_angle(pose, 1003));
    // With a ramp of 4: 0, 0.25, 0.75, 1.5, 2.5 angle units after ticks 0..4.
    const orvane_mesh_object_motion r = spin(65536 * 2, 10, 4, 0);
    // At two units per tick, the four ramp steps add 0.5, 1, 1.5 and 2. The sums are 0, 0.5, 1.5,
    // 3 and 5, and dropping the fraction gives this table.
    const uint16_t ramped[] = {0, 0, 1, 3, 5};
    for (uint32_t t = 0; t < 5; ++t) {
        orvane_mesh_motion_pose(&r, t, &pose);
        EXPECT_TRUE(pose_is_angle(pose, ramped[t])) << "ramp tick " << t;
    }
}

TEST(Motion, ValidityTable) {
    struct Case {
        const char* name;
        orvane_mesh_object_motion motion;
        int valid;
    };
    std::vector<Case> cases;
    cases.push_back({"spin", spin(65536, 0, 0, 0), 1});
    cases.push_back({"rate zero", spin(0, 0, 0, 0), 0});
    cases.push_back({"ramp without a run", spin(65536, 0, 3, 0), 0});
    cases.push_back({"run too long", spin(65536, 0x10000, 0, 0), 0});
    // Starts from a spin that is valid by itself, so the sway fields decide the result. Cases are
    // stored by value, and later edits to `sway` leave the earlier ones as they were.
    auto sway = spin(65536, 0, 0, 0);
    sway.sway_links = 16;
    sway.sway_axis = {one, 0, 0};
    sway.sway_amplitude = 100;
    sway.sway_period = 60;
    sway.sway_length = 65536;
    cases.push_back({"sway 16 links", sway, 1});
    sway.sway_links = 17;
    cases.push_back({"sway 17 links", sway, 0});
    // Back to an accepted link count, so that the axis is the one reason left for the refusal.
    sway.sway_links = 4;
    sway.sway_axis = {0, 0, one};
    cases.push_back({"sway axis upright", sway, 0});
    auto r = route(0);
    cases.push_back({"route", r, 1});
    // The last segment leads from node 1 back to node 0, so the closing leg needs a duration as
    // well.
    r.route_ticks[1] = 0;
    cases.push_back({"route segment of 0 ticks", r, 0});
    // The spin rate stays set from the builder, and the swing with period 2 is still accepted with
    // it.
    auto swing = spin(65536, 0, 0, 0);
    swing.kind = orvane_mesh_motion_swing;
    swing.swing_amplitude = 0x1000;
    swing.swing_period = 1;
    cases.push_back({"swing period 1", swing, 0});
    swing.swing_period = 2;
    cases.push_back({"swing", swing, 1});
    swing.axis = {0, 0, one / 2};
    cases.push_back({"axis not unit", swing, 0});
    auto other = spin(65536, 0, 0, 0);
    other.kind = 4;
    cases.push_back({"kind 4", other, 0});
    for (const Case& c : cases) EXPECT_EQ(orvane_mesh_motion_valid(&c.motion), c.valid) << c.name;
}

TEST(Motion, RouteWaitsAtEveryNodeAndWindowsWrap) {
    const orvane_mesh_object_motion m = route(3);  // out 10 ticks, wait 3, back 10, wait 3: loop of 26
    // The way out covers ticks 0 to 10, the wait 10 to 13, the way back 13 to 23 and the last wait
    // 23 to 26. Tick 18 is therefore halfway back at 5 m, and tick 31 is tick 5 of the second
    // loop, again at 5 m.
    const struct {
        uint32_t tick;
        int32_t x;
    } cases[] = {{0, 0}, {5, 5 * 65536}, {10, 10 * 65536}, {12, 10 * 65536}, {13, 10 * 65536}, {18, 5 * 65536}, {23, 0}, {25, 0}, {26, 0}, {31, 5 * 65536}};
    for (const auto& c : cases) {
        orvane_mesh_pose pose;
        orvane_mesh_motion_pose(&m, c.tick, &pose);
        EXPECT_EQ(pose.offset.x, c.x) << "tick " << c.tick;
        EXPECT_EQ(pose.offset.y, 0);
    }
    // The last two arguments are the window's first tick and the tick after its last, so 13 lies
    // outside 0 to 13. A start above the end wraps: 20 to 3 covers 20 to 25 and 0 to 2, and tick
    // 27 counts as tick 1.
    EXPECT_EQ(orvane_mesh_motion_route_within(&m, 5, 0, 13), 1);
    EXPECT_EQ(orvane_mesh_motion_route_within(&m, 13, 0, 13), 0);
    EXPECT_EQ(orvane_mesh_motion_route_within(&m, 24, 20, 3), 1);  // across the loop's end
    EXPECT_EQ(orvane_mesh_motion_route_within(&m, 26 + 1, 20, 3), 1);
    EXPECT_EQ(orvane_mesh_motion_route_within(&m, 10, 20, 3), 0);

    // Facing: travelling back the object is turned half round about z.
    orvane_mesh_object_motion f = route(0);
    f.route_face = 1;
    orvane_mesh_pose pose;
    orvane_mesh_motion_pose(&f, 15, &pose);
    EXPECT_EQ(pose.r[0], -one);
    EXPECT_EQ(pose.r[4], -one);
    orvane_mesh_motion_pose(&f, 5, &pose);
    EXPECT_EQ(pose.r[0], one);
}

TEST(Motion, PointsAndCarry) {
    orvane_mesh_object_motion m = spin(65536 * 0x4000, 0, 0, 0);  // a quarter turn per tick
    m.pivot = {65536, 0, 0};
    orvane_mesh_pose p0, p1;
    orvane_mesh_motion_pose(&m, 0, &p0);
    orvane_mesh_motion_pose(&m, 1, &p1);
    // The point lies 1 m from the pivot along x. A quarter turn swings it to 1 m from the pivot
    // along y, which gives (1, 1) m, and its height of 5 stays.
    const orvane_fixed_3d_vec a{2 * 65536, 0, 5};
    orvane_fixed_3d_vec out;
    orvane_mesh_pose_point(&p1, &a, &out);
    EXPECT_EQ(out.x, 65536);
    EXPECT_EQ(out.y, 65536);
    EXPECT_EQ(out.z, 5);

    orvane_fixed_3d_vec point = a, dir{one, 0, 0}, vec{100, 0, 7};
    orvane_mesh_pose_carry(&p1, &p1, &point, &dir, &vec);  // identical poses: unchanged
    EXPECT_EQ(point.x, a.x);
    EXPECT_EQ(point.y, a.y);
    EXPECT_EQ(dir.x, one);
    EXPECT_EQ(vec.x, 100);
    EXPECT_EQ(vec.z, 7);
    // The arguments are changed in place, and the call above left them at their starting values.
    // The point turns about the pivot, while the direction and the vector turn without being
    // moved: (100, 0, 7) becomes (0, 100, 7).
    orvane_mesh_pose_carry(&p0, &p1, &point, &dir, &vec);
    EXPECT_EQ(point.x, 65536);
    EXPECT_EQ(point.y, 65536);
    EXPECT_EQ(dir.y, one);
    EXPECT_EQ(vec.y, 100);

    // A direction carried through an odd rotation stays a unit vector within the tolerance.
    orvane_mesh_object_motion odd = spin(65536 * 1234, 0, 0, 0);
    // Both parts are one divided by the square root of 2, so the tilted axis has unit length. By
    // tick 7 the spin has turned 8638 units, about 47 degrees, where rounding shows.
    odd.axis = {0, 0x2D413CCD, 0x2D413CCD};
    orvane_mesh_motion_pose(&odd, 0, &p0);
    orvane_mesh_motion_pose(&odd, 7, &p1);
    orvane_fixed_3d_vec d{0x24F34E8B, 0x24F34E8B, 0x24F34E8B};
    orvane_mesh_pose_carry(&p0, &p1, nullptr, &d, nullptr);
    // One squared is 2 to the power 60, hence the 64-bit length. The band of about 2 to the power
    // 50 on either side allows an error near one part in 1000 in the squared length.
    const int64_t len = orvane_fixed_3d_dot(&d, &d);
    EXPECT_GE(len, (int64_t{1} << 60) - (int64_t{1} << 50) + (int64_t{1} << 30));
    EXPECT_LE(len, (int64_t{1} << 60) + (int64_t{1} << 50) - 1);
}

}  // namespace
