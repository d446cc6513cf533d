// Presentation poses: orthonormalisation limits, interpolation and its refusals to blend, the
// chase and actor frames, ground support on the fixture ring, the clip loop frame and the sky and
// moving-object samplers.
#include "render3d/render_pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "render3d/render_resources.h"
#include "render3d_ring.h"

namespace {

orvane_render_pose pose(double x, double y, double z, double fx, double fy, double fz, double ux = 0, double uy = 0,
                        double uz = 1) {
    return {{x, y, z}, {fx, fy, fz}, {ux, uy, uz}};
}

TEST(RenderPose, KartConversionNormalisesAndRefuses) {
    struct row {
        const char* name;
        double forward[3];
        double up[3];
        int result;
    };
    const row rows[] = {
        {"forward parallel to up", {0, 0, 2}, {0, 0, 1}, 0},
        {"forward of length 3", {3, 0, 0}, {0, 0, 1}, 1},
        {"forward of length 4.5", {4.5, 0, 0}, {0, 0, 1}, 0},
        {"up of length 4.5", {1, 0, 0}, {0, 0, 4.5}, 0},
        {"tilted forward bent onto the plane", {1, 0, 1}, {0, 0, 1}, 1},
    };
    for (const row& r : rows) {
        orvane_mesh_kart_state k{};
        k.position = {0x10000, -0x20000, 0x8000};
        // Q2.30, saturated: lengths past 2 do not fit (those rows go through the interpolation below).
        const auto q30 = [](double v) { return static_cast<int32_t>(std::fmin(std::fmax(v * 1073741824.0, -2147483648.0), 2147483647.0)); };
        k.forward = {q30(r.forward[0]), q30(r.forward[1]), q30(r.forward[2])};
        k.up = {0, 0, q30(r.up[2])};
        orvane_render_pose out = pose(9, 9, 9, 9, 9, 9);
        // Q2.30 cannot hold 4.5: check those through the interpolation, which orthonormalises too.
        if (r.forward[0] > 2 || r.up[2] > 2) {
            const orvane_render_pose p{{0, 0, 0}, {r.forward[0], r.forward[1], r.forward[2]}, {r.up[0], r.up[1], r.up[2]}};
            EXPECT_EQ(orvane_render_pose_interpolate(&out, &p, &p, 0x8000), r.result) << r.name;
            continue;
        }
        EXPECT_EQ(orvane_render_pose_from_kart(&out, &k), r.result) << r.name;
        if (r.result == 0) {
            EXPECT_EQ(out.position[0], 9.0) << r.name;
            continue;
        }
        EXPECT_DOUBLE_EQ(out.position[0], 1.0);
        EXPECT_DOUBLE_EQ(out.position[2], 0.5);
        EXPECT_NEAR(out.forward[0], 1.0, 1e-9) << r.name;
        EXPECT_NEAR(out.forward[2], 0.0, 1e-9) << r.name;
    }
    const orvane_render_pose three = pose(0, 0, 0, 3, 0, 0);
    orvane_render_pose out{};
    ASSERT_EQ(orvane_render_pose_interpolate(&out, &three, &three, 0), 1);
    EXPECT_DOUBLE_EQ(out.forward[0], 1.0);
    const orvane_render_pose far = pose(4096.5, 0, 0, 1, 0, 0);
    EXPECT_EQ(orvane_render_pose_interpolate(&out, &far, &three, 0x8000), 0);
}

TEST(RenderPose, InterpolationFractionsAndTurnOvers) {
    const orvane_render_pose a = pose(0, 0, 0, 1, 0, 0), b = pose(2, 4, 0, 0, 1, 0);
    orvane_render_pose out{};
    ASSERT_EQ(orvane_render_pose_interpolate(&out, &a, &b, 0x8000), 1);
    EXPECT_DOUBLE_EQ(out.position[0], 1.0);
    EXPECT_DOUBLE_EQ(out.position[1], 2.0);
    EXPECT_NEAR(out.forward[0], std::sqrt(0.5), 1e-12);
    for (uint32_t f : {0x10000u, 0x10001u, 0xFFFFFFFFu}) {
        ASSERT_EQ(orvane_render_pose_interpolate(&out, &a, &b, f), 1);
        EXPECT_EQ(std::memcmp(&out, &b, sizeof out), 0) << f;
    }
    // The exact opposite forward shows the current pose for every fraction but 0.
    const orvane_render_pose back = pose(1, 0, 0, -1, 0, 0);
    for (uint32_t f : {1u, 0x4000u, 0xFFFFu}) {
        ASSERT_EQ(orvane_render_pose_interpolate(&out, &a, &back, f), 1);
        EXPECT_EQ(std::memcmp(&out, &back, sizeof out), 0) << f;
    }
    ASSERT_EQ(orvane_render_pose_interpolate(&out, &a, &back, 0), 1);
    EXPECT_EQ(std::memcmp(&out, &a, sizeof out), 0);
}

TEST(RenderPose, ChaseAndActorFrames) {
    const orvane_render_pose p = pose(10, 0, 1, 0, 1, 0);
    orvane_render_view v{};
    ASSERT_EQ(orvane_render_pose_chase(&p, &v, 4, 2, 0), 1);
    EXPECT_DOUBLE_EQ(v.position[0], 10);
    EXPECT_DOUBLE_EQ(v.position[1], -4);
    EXPECT_DOUBLE_EQ(v.position[2], 3);
    EXPECT_DOUBLE_EQ(v.basis[0][0], -1);  // up x forward
    EXPECT_DOUBLE_EQ(v.basis[2][1], 1);
    const double quarter = 3.14159265358979323846 / 2;
    ASSERT_EQ(orvane_render_pose_chase(&p, &v, 4, 2, quarter), 1);
    EXPECT_NEAR(v.basis[2][2], 1.0, 1e-12);
    EXPECT_NEAR(v.basis[1][1], -1.0, 1e-12);
    EXPECT_EQ(orvane_render_pose_chase(&p, &v, -1, 2, 0), 0);
    EXPECT_EQ(orvane_render_pose_chase(&p, &v, 4097, 0, 0), 0);

    double m[3][4];
    ASSERT_EQ(orvane_render_pose_actor(&p, m, 0.25), 1);
    const double want[3][4] = {{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0.75}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_DOUBLE_EQ(m[i][j], want[i][j]);
    EXPECT_EQ(orvane_render_pose_actor(&p, m, -0.5), 0);
}

TEST(RenderPose, ClipLoopFrame) {
    struct row {
        uint32_t tick, fraction, count;
        double frame;
    };
    for (const row& r : {row{0, 0x8000, 4, 0.0}, row{5, 0x8000, 4, 0.5}, row{5, 0x10000, 4, 1.0},
                         row{5, 0x20000, 4, 1.0}, row{4, 0, 4, 3.0}, row{9, 0x4000, 0, 0.0}})
        EXPECT_DOUBLE_EQ(orvane_render_clip_loop_frame(r.tick, r.fraction, r.count), r.frame) << r.tick << " " << r.fraction;
}

TEST(RenderPose, SkySampleWrapsTheShortWay) {
    orvane_render_instance prev{}, cur{};
    prev.uv_offset[0] = 0.95;
    cur.uv_offset[0] = 0.05;
    prev.transform[2][3] = 10;
    cur.transform[2][3] = 20;
    orvane_render_instance out = cur;
    orvane_render_sky_sample(&prev, &out, 0x8000);
    EXPECT_NEAR(out.uv_offset[0], 0.0, 1e-12);  // through 1.0, not back through 0.5
    EXPECT_DOUBLE_EQ(out.transform[2][3], 15);
    out = cur;
    orvane_render_sky_sample(&prev, &out, 0x20000);
    EXPECT_DOUBLE_EQ(out.uv_offset[0], 0.05);
    prev.transform[2][3] = 20 + 64.5;  // a jump is not blended
    out = cur;
    orvane_render_sky_sample(&prev, &out, 0x8000);
    EXPECT_EQ(std::memcmp(&out, &cur, sizeof out), 0);
    prev.transform[2][3] = 10;
    prev.clip_end = 3;  // another clip band is not the same layer
    orvane_render_sky_sample(&prev, &out, 0x8000);
    EXPECT_EQ(std::memcmp(&out, &cur, sizeof out), 0);
}

orvane_mesh_course_actor_view actor_view(uint32_t row, int32_t x) {
    orvane_mesh_course_actor_view v{};
    v.row = row;
    v.shown = 1;
    v.x = x;
    v.y = -x;
    v.z = 0x10000;
    v.x_scale = 256;
    v.y_scale = 256;
    return v;
}

TEST(RenderPose, CourseActorSampleBlendsOnlyOneActor) {
    const orvane_mesh_course_actor_view prev = actor_view(4, 0);
    orvane_mesh_course_actor_view cur = actor_view(4, 0x400000);  // exactly 64 m: blended
    cur.x_scale = 512;
    cur.extra = 0xFFF0;  // spin angle crossing zero from 0x0010
    orvane_mesh_course_actor_view p = prev;
    p.extra = 0x0010;
    orvane_mesh_course_actor_view out = cur;
    orvane_render_course_actor_sample(&p, &out, 0x8000);
    EXPECT_EQ(out.x, 0x200000);
    EXPECT_EQ(out.y, -0x200000);
    EXPECT_EQ(out.z, 0x10000);
    EXPECT_EQ(out.x_scale, 384);
    EXPECT_EQ(out.extra, 0u);  // the shorter arc passes through zero
    // Division toward zero: -3 * 0x8000 / 65536 is -1, not -2.
    p = actor_view(4, 0);
    cur = actor_view(4, -3);
    out = cur;
    orvane_render_course_actor_sample(&p, &out, 0x8000);
    EXPECT_EQ(out.x, -1);
    EXPECT_EQ(out.y, 1);

    // Each of these leaves the current view as it is.
    struct Case {
        const char* name;
        void (*change)(orvane_mesh_course_actor_view& prev, orvane_mesh_course_actor_view& cur);
    } cases[] = {
        {"another row", [](auto& a, auto&) { a.row = 5; }},
        {"previous hidden", [](auto& a, auto&) { a.shown = 0; }},
        {"current hidden", [](auto&, auto& b) { b.shown = 0; }},
        {"64 m plus one unit", [](auto&, auto& b) { b.x = 0x400001; }},
        {"fraction at the current tick", [](auto&, auto&) {}},
    };
    for (const Case& c : cases) {
        orvane_mesh_course_actor_view a = prev, b = cur;
        c.change(a, b);
        const orvane_mesh_course_actor_view before = b;
        orvane_render_course_actor_sample(&a, &b, std::strcmp(c.name, "fraction at the current tick") ? 0 : 0x20000);
        EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0) << c.name;
    }

    // Sizes need all four nonzero; the direction pair needs both present, one kind and a
    // positive dot product.
    p = actor_view(4, 0);
    cur = actor_view(4, 0);
    p.y_scale = 0;
    cur.x_scale = 1024;
    p.extra_bytes[0] = cur.extra_bytes[0] = 1;
    p.extra_words[0] = 0x10000;
    cur.extra_words[0] = 0x30000;
    out = cur;
    orvane_render_course_actor_sample(&p, &out, 0x8000);
    EXPECT_EQ(out.x_scale, 1024);
    EXPECT_EQ(out.extra_words[0], 0x20000u);
    p.extra_bytes[1] = 2;  // another kind of direction
    out = cur;
    orvane_render_course_actor_sample(&p, &out, 0x8000);
    EXPECT_EQ(out.extra_words[0], 0x30000u);
    p.extra_bytes[1] = 0;
    p.extra_words[0] = static_cast<uint32_t>(-0x10000);  // opposed: not blended
    out = cur;
    orvane_render_course_actor_sample(&p, &out, 0x8000);
    EXPECT_EQ(out.extra_words[0], 0x30000u);
}

TEST(RenderPose, ItemSampleMatchesByIdentityWithinAJump) {
    orvane_mesh_item_actor_pose previous[3]{};
    previous[0] = {{0, 0, 0}, {}, 7, 3, 0, 0, 1, 2};        // another serial
    previous[1] = {{0x10000, 0, 0}, {}, 9, 3, 0, 0, 1, 2};  // the match
    previous[2] = {{0x20000, 0, 0}, {}, 9, 3, 0, 0, 1, 2};  // a later duplicate is never reached
    orvane_mesh_item_actor_pose current{{0x30000, 0x10000, 0}, {}, 9, 3, 0, 0, 1, 2};
    double out[3];
    EXPECT_EQ(orvane_render_item_sample(previous, 3, &current, 0x8000, out), &previous[1]);
    EXPECT_DOUBLE_EQ(out[0], 2.0);
    EXPECT_DOUBLE_EQ(out[1], 0.5);
    EXPECT_EQ(orvane_render_item_sample(previous, 3, &current, 0x30000, out), &previous[1]);
    EXPECT_DOUBLE_EQ(out[0], 3.0);  // above 0x10000 reads as the current tick

    // No array, another owner or kind or code, or a teleport: the current pose stands alone.
    EXPECT_EQ(orvane_render_item_sample(nullptr, 0, &current, 0x8000, out), &current);
    EXPECT_DOUBLE_EQ(out[0], 3.0);
    for (int field = 0; field < 4; ++field) {
        orvane_mesh_item_actor_pose p = previous[1];
        if (field == 0) p.owner = 2;
        if (field == 1) p.kind = 3;
        if (field == 2) p.code = 4;
        if (field == 3) p.position[2] = 0x400001;
        EXPECT_EQ(orvane_render_item_sample(&p, 1, &current, 0x8000, out), &current) << field;
    }
    orvane_mesh_item_actor_pose edge = previous[1];
    edge.position[2] = -0x400000;  // exactly 64 m is still the same item
    EXPECT_EQ(orvane_render_item_sample(&edge, 1, &current, 0, out), &edge);
    EXPECT_DOUBLE_EQ(out[2], -64.0);
}

TEST(RenderPose, MotionSampleBetweenTicks) {
    orvane_mesh_object_motion motion{};
    motion.kind = orvane_mesh_motion_spin;
    motion.pivot = {0, 0, 0};
    motion.axis = {0, 0, 0x40000000};
    motion.spin_rate = 0x4000000;  // a 64th of a turn per tick
    ASSERT_EQ(orvane_mesh_motion_valid(&motion), 1);
    orvane_render_instance a{}, b{}, half{};
    for (int i = 0; i < 3; ++i) a.transform[i][i] = b.transform[i][i] = half.transform[i][i] = 1;
    a.transform[0][3] = b.transform[0][3] = half.transform[0][3] = 2;
    orvane_render_motion_sample(&motion, 4, 0x10000, &b);
    orvane_render_model_motion(&motion, 4, a.transform);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    orvane_render_motion_sample(&motion, 4, 0x8000, &half);
    // Half-way lies between the two ticks' angles, at the same distance from the pivot.
    orvane_render_instance prev{};
    for (int i = 0; i < 3; ++i) prev.transform[i][i] = 1;
    prev.transform[0][3] = 2;
    orvane_render_model_motion(&motion, 3, prev.transform);
    const double ang_prev = std::atan2(prev.transform[1][3], prev.transform[0][3]);
    const double ang_cur = std::atan2(b.transform[1][3], b.transform[0][3]);
    const double ang_half = std::atan2(half.transform[1][3], half.transform[0][3]);
    EXPECT_NE(ang_prev, ang_cur);
    EXPECT_NEAR(ang_half, (ang_prev + ang_cur) / 2, 1e-6);
    EXPECT_NEAR(std::hypot(half.transform[0][3], half.transform[1][3]), 2.0, 1e-9);
}

TEST(RenderPose, SupportOnTheRing) {
    const auto ring = render3d_ring_open();
    const orvane_mesh* mesh = ring->mesh;
    ASSERT_NE(mesh, nullptr);
    orvane_mesh_support below{};
    const orvane_fixed_3d_vec above{8 << 16, 4 << 16, 1 << 16};
    ASSERT_EQ(orvane_mesh_query_support(mesh, &above, 1, 0x40000, 1, &below), 1);
    const double floor = below.point.z / 65536.0;

    // Airborne half a metre over the plate: the probe finds the floor.
    const orvane_render_pose air = pose(8, 4, floor + 0.5 + 0.3, 0, 1, 0);
    orvane_mesh_kart_state kart{};
    kart.up = {0, 0, 0x40000000};
    kart.floor_triangle = -1;
    orvane_render_support s{};
    ASSERT_EQ(orvane_render_pose_support(&s, &air, &kart, mesh, 0.3), 1);
    EXPECT_EQ(s.has_support, 1);
    EXPECT_NEAR(s.pose.position[2], floor + 0.5, 1e-12);
    EXPECT_NEAR(s.height, 0.5, 1e-4);
    EXPECT_NEAR(s.ground_pose.up[2], 1.0, 1e-9);

    // Grounded on its own floor triangle: snapped onto the plane.
    kart.grounded = 1;
    kart.floor_triangle = static_cast<int32_t>(below.triangle_index);
    const orvane_render_pose on = pose(8, 4, floor + 0.3 + 0.1, 0, 1, 0);
    ASSERT_EQ(orvane_render_pose_support(&s, &on, &kart, mesh, 0.3), 1);
    EXPECT_NEAR(s.pose.position[2], 0.0, 1e-9);  // the plate's plane; the probe's point is a unit above
    EXPECT_DOUBLE_EQ(s.height, 0.0);
    // A kart lying on its side (its up at right angles to the floor) is left to the probe.
    const orvane_render_pose side = pose(8, 4, floor + 0.35, 0, 1, 0, 1, 0, 0);
    ASSERT_EQ(orvane_render_pose_support(&s, &side, &kart, mesh, 0.0), 1);
    EXPECT_NEAR(s.pose.position[2], floor + 0.35, 1e-12);  // not snapped
    EXPECT_EQ(s.has_support, 1);
    EXPECT_NEAR(s.ground_pose.position[2], floor - 1.0 / 65536, 1e-6);
    // Without mesh or kart: lowered, no support.
    ASSERT_EQ(orvane_render_pose_support(&s, &air, nullptr, nullptr, 0.3), 1);
    EXPECT_EQ(s.has_support, 0);
    kart.floor_triangle = static_cast<int32_t>(mesh->triangle_count);
    EXPECT_EQ(orvane_render_pose_support(&s, &on, &kart, mesh, 0.3), 0);

    orvane_render_support a{}, b{}, mid{};
    kart.floor_triangle = -1;
    kart.grounded = 0;
    ASSERT_EQ(orvane_render_pose_support(&a, &air, &kart, mesh, 0.3), 1);
    const orvane_render_pose higher = pose(8, 4, floor + 1.3, 0, 1, 0);
    ASSERT_EQ(orvane_render_pose_support(&b, &higher, &kart, mesh, 0.3), 1);
    ASSERT_EQ(orvane_render_support_interpolate(&mid, &a, &b, 0x8000), 1);
    EXPECT_NEAR(mid.height, (a.height + b.height) / 2, 1e-12);
}

}  // namespace
