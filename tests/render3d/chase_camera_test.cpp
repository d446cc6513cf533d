// The chase camera: its rig, the accepted-tick rules, clipping against the fixture ring's walls,
// landing shakes, the triangle budget and the snapshot between two states.
#include "render3d/chase_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render3d_ring.h"

namespace {

// A plain triangle list as a collision mesh, without a spatial search.
struct list_mesh {
    std::vector<orvane_mesh_triangle> triangles;
    orvane_mesh mesh{};
    // Static so that it fits a plain function pointer; the object comes back through `context`. An
    // index past the end returns 0 and leaves `out` unwritten.
    static int triangle(void* context, uint32_t index, orvane_mesh_triangle* out) {
        auto* self = static_cast<list_mesh*>(context);
        if (index >= self->triangles.size()) return 0;
        *out = self->triangles[index];
        return 1;
    }
    // Makes `count` identical flat triangles in 16.16 metres, so only the number and the place
    // vary between tests. The default x puts them 1000 m away, out of the camera's reach.
    explicit list_mesh(size_t count, int32_t x = 1000 << 16, int32_t z = 0) {
        for (size_t i = 0; i < count; ++i)
            triangles.push_back({{x, 0, z}, {x + 0x10000, 0, z}, {x, 0x10000, z}, 0, 0xFFFFFFFFu});
        // The mesh points back at this object, so a copied or moved list_mesh would still read the
        // triangles of the first one.
        mesh.context = this;
        mesh.triangle_count = static_cast<uint32_t>(count);
        mesh.triangle = &list_mesh::triangle;
    }
};

// A grounded kart at height 0 facing +y with z up. Everything not set here stays zero, including
// the rig, speed, boost and immersive flag.
orvane_render_chase_input input_at(uint32_t tick, double x, double y, double fy = 1.0) {
    orvane_render_chase_input in{};
    in.kart_pose = {{x, y, 0}, {0, fy, 0}, {0, 0, 1}};
    in.gravity_up[2] = 1;
    in.tick = tick;
    in.grounded = 1;
    in.dynamic_camera = 1;
    in.camera_shake = 1;
    return in;
}

TEST(ChaseCamera, Rig) {
    orvane_render_chase_offsets r{};
    // Without an eye and target the default rig is used, scaled: back is 3.9 x 2 = 7.8.
    ASSERT_EQ(orvane_render_chase_rig(&r, nullptr, nullptr, 2.0), 1);
    EXPECT_DOUBLE_EQ(r.back, 7.8);
    EXPECT_DOUBLE_EQ(r.up, 3.4);
    EXPECT_DOUBLE_EQ(r.look, 1.7);
    EXPECT_DOUBLE_EQ(r.ahead, 3.8);
    // The line from the eye (height 2) to the target (height 0) passes over the kart halfway, at
    // height 1, which is `look`. `ahead` is the length from that point to the target: sqrt(4 x 4 +
    // 1 x 1) = sqrt(17).
    const double eye[3] = {0, -4, 2}, target[3] = {0, 4, 0};
    ASSERT_EQ(orvane_render_chase_rig(&r, eye, target, 1.0), 1);
    EXPECT_DOUBLE_EQ(r.back, 4);
    EXPECT_DOUBLE_EQ(r.up, 2);
    EXPECT_DOUBLE_EQ(r.look, 1);
    EXPECT_DOUBLE_EQ(r.ahead, 4 * std::sqrt(17.0 / 16.0));
    struct refusal {
        const char* name;
        double scale;
        double eye_y;
    };
    // Each case spoils either the scale or the eye distance and keeps the other at a value
    // accepted above, so a refusal can only come from the spoiled one.
    for (const refusal& f : {refusal{"scale 4.5", 4.5, -4}, refusal{"scale 0.1", 0.1, -4},
                             refusal{"eye too close", 1.0, -0.5}, refusal{"eye too far", 1.0, -8.5}}) {
        const double e[3] = {0, f.eye_y, 2};
        EXPECT_EQ(orvane_render_chase_rig(&r, e, target, f.scale), 0) << f.name;
    }
}

TEST(ChaseCamera, AcceptedTicksOnly) {
    list_mesh far(1);
    orvane_render_chase none{}, first{}, again{};
    char text[128];
    orvane_render_chase_input in = input_at(10, 0, 0);
    // An all-zero previous state means there is no history, so the first step is a cut.
    ASSERT_EQ(orvane_render_chase_step(&first, &none, &in, &far.mesh, text, sizeof text), 0) << text;
    EXPECT_EQ(first.cut, 1);
    EXPECT_EQ(first.tick, 10u);
    EXPECT_NEAR(first.eye[1], -3.9, 0.5);
    // The fill pattern shows up in the comparison below if the step leaves any byte of the state
    // unwritten.
    std::memset(&again, 0x5A, sizeof again);
    // Repeating tick 10 succeeds but does not advance: the result is the previous state byte for
    // byte.
    ASSERT_EQ(orvane_render_chase_step(&again, &first, &in, &far.mesh, text, sizeof text), 0);
    EXPECT_EQ(std::memcmp(&again, &first, sizeof first), 0);
    // Tick 12 after 10 skips 11. The refusal must leave the output as it was, which the saved fill
    // pattern proves.
    in.tick = 12;
    std::memset(&again, 0x5A, sizeof again);
    const orvane_render_chase untouched = again;
    EXPECT_EQ(orvane_render_chase_step(&again, &first, &in, &far.mesh, text, sizeof text), 1);
    EXPECT_STREQ(text, "chase camera: nonconsecutive accepted tick");
    EXPECT_EQ(std::memcmp(&again, &untouched, sizeof again), 0);
    // Tick 11 directly follows `first`, so the same input is now accepted and continues without a
    // cut.
    in.tick = 11;
    ASSERT_EQ(orvane_render_chase_step(&again, &first, &in, &far.mesh, text, sizeof text), 0);
    EXPECT_EQ(again.cut, 0);

    struct refusal {
        const char* name;
        int status;
        const char* message;
        void (*edit)(orvane_render_chase_input&);
    };
    // Each edit breaks one thing in a good input. Speed is 16.16, so 0x20001 is the smallest value
    // above 2.0. A forward of zero has no length at all, while a vertical one has length 1 but no
    // heading across the ground. The last rig has back 1 against up minus look = 6.
    const refusal cases[] = {
        {"speed above 2", 1, "chase camera: invalid owner or input", [](orvane_render_chase_input& i) { i.speed_ratio = 0x20001; }},
        {"flag 2", 1, "chase camera: invalid owner or input", [](orvane_render_chase_input& i) { i.boosting = 2; }},
        {"zero forward", 1, "chase camera: invalid kart forward", [](orvane_render_chase_input& i) { i.kart_pose.forward[1] = 0; }},
        {"vertical forward", 1, "chase camera: vertical initial heading",
         [](orvane_render_chase_input& i) { i.kart_pose.forward[1] = 0, i.kart_pose.forward[2] = 1; }},
        {"rig with back below up minus look", 1, "chase camera: invalid owner or input",
         [](orvane_render_chase_input& i) { i.rig = {1, 6, 0, 1}; }},
    };
    for (const refusal& r : cases) {
        // Built anew for each case so that edits do not add up.
        orvane_render_chase_input bad = input_at(1, 0, 0);
        r.edit(bad);
        orvane_render_chase out{};
        EXPECT_EQ(orvane_render_chase_step(&out, &none, &bad, &far.mesh, text, sizeof text), r.status) << r.name;
        EXPECT_STREQ(text, r.message) << r.name;
        EXPECT_EQ(out.valid, 0) << r.name;
    }
}

// Status 2 marks an exhausted budget, apart from status 1 for bad input. 513 triangles are refused
// even 1000 m away while 512 pass, and beside the kart 257 are already too many.
TEST(ChaseCamera, TriangleBudgetAndTraversal) {
    list_mesh many(513);
    orvane_render_chase none{}, out{};
    char text[128];
    const orvane_render_chase_input in = input_at(1, 0, 0);
    EXPECT_EQ(orvane_render_chase_step(&out, &none, &in, &many.mesh, text, sizeof text), 2);
    EXPECT_STREQ(text, "chase camera: nearby triangle budget");
    list_mesh near(257, 0, 0x10000);  // all of them beside the kart, a metre up
    EXPECT_EQ(orvane_render_chase_step(&out, &none, &in, &near.mesh, text, sizeof text), 2);
    EXPECT_STREQ(text, "chase camera: nearby triangle budget");
    list_mesh fits(512);
    EXPECT_EQ(orvane_render_chase_step(&out, &none, &in, &fits.mesh, text, sizeof text), 0) << text;
    EXPECT_EQ(orvane_render_chase_step(&out, &none, &in, nullptr, text, sizeof text), 1);
    EXPECT_STREQ(text, "chase camera: invalid geometry traversal");
}

// Steps the camera from a fresh state through `airborne` airborne ticks and lands.
double shake_after_landing(uint32_t airborne, uint8_t immersive) {
    list_mesh far(1);
    orvane_render_chase s{};
    char text[128];
    // Tick 0 is grounded, ticks 1 to `airborne` are in the air and the one after lands: 20
    // airborne ticks take 22 steps. The kart's height never changes, so only the grounded flag
    // tells of the landing.
    for (uint32_t t = 0; t <= airborne + 1; ++t) {
        orvane_render_chase_input in = input_at(t, 0, t * 0.1);
        in.grounded = t == 0 || t == airborne + 1 ? 1 : 0;
        in.immersive_camera = immersive;
        orvane_render_chase next{};
        if (orvane_render_chase_step(&next, &s, &in, &far.mesh, text, sizeof text) != 0) {
            // ASSERT macros cannot be used in a function that returns a value. The -1 matches none
            // of the expected shakes, so the caller's check fails as well.
            ADD_FAILURE() << text;
            return -1;
        }
        // Each result is the next step's previous state, which keeps the ticks consecutive.
        s = next;
    }
    return s.shake;
}

TEST(ChaseCamera, LandingShake) {
    // Longer flights shake harder, and the immersive camera halves the shake: 0.09 becomes 0.045
    // after 40 ticks.
    EXPECT_NEAR(shake_after_landing(20, 0), 0.05, 1e-12);
    EXPECT_NEAR(shake_after_landing(40, 0), 0.09, 1e-12);
    EXPECT_NEAR(shake_after_landing(8, 0), 0.0, 1e-12);  // a short hop does not shake
    EXPECT_NEAR(shake_after_landing(40, 1), 0.045, 1e-12);
}

TEST(ChaseCamera, ImmersivePlacesTheEyeFromFixedDistances) {
    list_mesh far(1);
    orvane_render_chase s{};
    char text[128];
    orvane_render_chase_input in = input_at(0, 0, 0);
    in.immersive_camera = 1;
    in.rig = {7.8, 3.4, 1.7, 3.8};  // scale 2: the ratio back / 3.9 is 2
    // The same object serves as previous state and output. The kart stands at the origin, so the
    // length of the eye vector below is its distance from the kart.
    ASSERT_EQ(orvane_render_chase_step(&s, &s, &in, &far.mesh, text, sizeof text), 0) << text;
    // Anchor 0.72 x 2 up; the eye hypot(3.05, 1.25) x 2 from the kart.
    EXPECT_NEAR(std::hypot(s.eye[0], s.eye[1], s.eye[2]), 2 * std::hypot(3.05, 1.25), 1e-9);
    EXPECT_DOUBLE_EQ(s.distance, 6.1);
}

TEST(ChaseCamera, WallBehindTheKartStopsTheEyeAndCuts) {
    const auto ring = render3d_ring_open();
    const orvane_mesh* mesh = ring->mesh;
    ASSERT_NE(mesh, nullptr);
    char text[160];

    // Outside the plate's south wall (y -21..-19, 3 m high), then just inside it, facing north.
    orvane_render_chase outside{}, inside{};
    // The eye trails about 3.9 m behind, near y -29.9, so the wall is not between it and the kart
    // and the reach stays at its full 1.0.
    orvane_render_chase_input in = input_at(1, 0, -26);
    in.kart_pose.position[2] = 0.05;
    ASSERT_EQ(orvane_render_chase_step(&outside, &outside, &in, mesh, text, sizeof text), 0) << text;
    EXPECT_EQ(outside.reach, 1.0);
    in = input_at(2, 0, -16.5);
    in.kart_pose.position[2] = 0.05;
    // Unclipped, the eye would sit near -16.5 - 3.9 = -20.4, inside the wall.
    ASSERT_EQ(orvane_render_chase_step(&inside, &outside, &in, mesh, text, sizeof text), 0) << text;
    // With the last bound below, this leaves the eye between y -18.82 and -18.625.
    EXPECT_GT(inside.eye[1], -19.0 + 0.18);  // in front of the wall
    EXPECT_LT(inside.eye[1], -16.5);         // still behind the kart
    EXPECT_LT(inside.reach, 1.0);
    EXPECT_EQ(inside.cut, 1);
    // The eye is the last clear sample: within one eighth of a metre of the sample radius
    // (0.18 m plus half a sample step) in front of the wall's face.
    EXPECT_LT(inside.eye[1], -19.0 + 0.18 + 0.07 + 0.125);

    // Interpolation starts from the current state after a cut.
    orvane_render_chase_view v{};
    // Fraction 0 would normally give the older state, `outside`. Blending across a cut would sweep
    // the eye through the wall, so the view must equal `inside` exactly.
    ASSERT_EQ(orvane_render_chase_snapshot(&v, &outside, &inside, 0), 1);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(v.eye[i], inside.eye[i]);
    EXPECT_NEAR(std::hypot(v.forward[0], v.forward[1], v.forward[2]), 1.0, 1e-12);
    EXPECT_NEAR(v.right[0] * v.forward[0] + v.right[1] * v.forward[1] + v.right[2] * v.forward[2], 0.0, 1e-12);
}

// Top speed (0x20000 is 2.0) and boost must not push the distance past the 8.0 m the rig starts
// with. Three consecutive ticks would also show a gradual drift.
TEST(ChaseCamera, LongRigAtSpeedStaysWithinItsRange) {
    list_mesh far(1);
    orvane_render_chase s{};
    char text[128];
    for (uint32_t t = 0; t < 3; ++t) {
        orvane_render_chase_input in = input_at(t, 0, t * 0.5);
        in.rig = {8.0, 3.4, 1.7, 3.8};
        in.speed_ratio = 0x20000;
        in.boosting = 1;
        orvane_render_chase next{};
        ASSERT_EQ(orvane_render_chase_step(&next, &s, &in, &far.mesh, text, sizeof text), 0) << t << text;
        EXPECT_DOUBLE_EQ(next.distance, 8.0);
        s = next;
    }
}

TEST(ChaseCamera, SnapshotInterpolatesWithoutACut) {
    list_mesh far(1);
    orvane_render_chase a{}, b{};
    char text[128];
    orvane_render_chase_input in = input_at(5, 0, 0);
    ASSERT_EQ(orvane_render_chase_step(&a, &a, &in, &far.mesh, text, sizeof text), 0);
    in = input_at(6, 0, 1);
    ASSERT_EQ(orvane_render_chase_step(&b, &a, &in, &far.mesh, text, sizeof text), 0);
    // A cut here would make the snapshot skip blending, and the midpoint check below would mean
    // nothing.
    ASSERT_EQ(b.cut, 0);
    orvane_render_chase_view v{}, over{};
    ASSERT_EQ(orvane_render_chase_snapshot(&v, &a, &b, 0x8000), 1);
    // 0x8000 is half of a 0x10000 tick, so the eye lies midway between the two states.
    EXPECT_DOUBLE_EQ(v.eye[1], (a.eye[1] + b.eye[1]) / 2);
    ASSERT_EQ(orvane_render_chase_snapshot(&v, &a, &b, 0x10000), 1);
    // A fraction of three ticks is held at one, so the view matches the one at 0x10000 byte for
    // byte instead of running past `b`.
    ASSERT_EQ(orvane_render_chase_snapshot(&over, &a, &b, 0x30000), 1);
    EXPECT_EQ(std::memcmp(&v, &over, sizeof v), 0);
    orvane_render_chase broken = b;
    broken.valid = 0;
    EXPECT_EQ(orvane_render_chase_snapshot(&v, &a, &broken, 0), 0);
}

}  // namespace
