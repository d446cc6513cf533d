// Kart animation: standstill, the hop's stretch and the landing's squash, the effect counters,
// the accepted-tick rules, the sprite-rule request and pose of a view, the wheel frame cycle and
// the foot lift.
#include "render3d/kart_animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// 1.0 with 30 fractional bits, the form in which the kart's axes are given.
constexpr int32_t Q30 = 0x40000000;

// A valid input that each test bends to its need: unit axes, the kart at the origin facing +x with
// +z up, and a 16.16 speed. Fields not set here stay zero.
orvane_render_kart_animation_input input_at(uint32_t tick, int32_t speed, uint8_t grounded = 1) {
    orvane_render_kart_animation_input in{};
    in.pose = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    in.kart.forward = {Q30, 0, 0};
    in.kart.up = {0, 0, Q30};
    in.kart.speed = speed;
    in.kart.grounded = grounded;
    in.tick = tick;
    in.reference_speed = 20 << 16;
    in.bob_scale = 0x10000;
    return in;
}

// Steps every input in turn from a fresh state; the states after each.
std::vector<orvane_render_kart_animation> run(const std::vector<orvane_render_kart_animation_input>& inputs) {
    std::vector<orvane_render_kart_animation> states;
    // A zeroed state counts as fresh and takes any first tick; a later test starts at 7.
    orvane_render_kart_animation s{};
    char text[128];
    for (const auto& in : inputs) {
        orvane_render_kart_animation next{};
        // The step writes to next, and s moves on only after success, so a refused input can't
        // become the base of a later state.
        if (!orvane_render_kart_animation_step(&next, &s, &in, text, sizeof text)) {
            ADD_FAILURE() << text << " at tick " << in.tick;
            // Stopping here leaves fewer states than inputs, which a caller's size check catches
            // before it indexes the vector.
            break;
        }
        s = next;
        states.push_back(s);
    }
    return states;
}

TEST(KartAnimation, StandstillKeepsPhaseBobLeanAndDistance) {
    std::vector<orvane_render_kart_animation_input> inputs;
    for (uint32_t t = 0; t < 6; ++t) inputs.push_back(input_at(t, t < 3 ? 10 << 16 : 0));
    for (auto& in : inputs) in.kart.steering = 0x10000;  // full lock: no lean without speed
    const auto s = run(inputs);
    ASSERT_EQ(s.size(), 6u);
    EXPECT_GT(s[2].wheel_phase, 0.0);
    EXPECT_GT(s[2].distance, 0.0);
    for (size_t i = 3; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(s[i].wheel_phase, s[3].wheel_phase);
        EXPECT_DOUBLE_EQ(s[i].distance, s[3].distance);
        EXPECT_EQ(s[i].bob, 0.0);
        EXPECT_EQ(s[i].wheel_frame, s[3].wheel_frame);
    }
    // Tick 3 is the first with zero speed. It adds nothing although the kart moved in tick 2, so
    // the distance uses the speed of the new input, not that of the previous state.
    EXPECT_DOUBLE_EQ(s[3].distance, s[2].distance);
    // From a fresh standstill the lean stays at zero under full steering.
    const auto still = run({input_at(0, 0), input_at(1, 0), input_at(2, 0)});
    for (const auto& st : still) {
        EXPECT_EQ(st.lean, 0.0);
        EXPECT_EQ(st.distance, 0.0);
    }
}

TEST(KartAnimation, HopStretchesThenLandingSquashes) {
    std::vector<orvane_render_kart_animation_input> inputs = {input_at(0, 5 << 16)};
    // Leaves the ground moving up, then seven airborne ticks, then lands for eleven.
    auto leave = input_at(1, 5 << 16, 0);
    // Only the take-off tick carries an upward velocity. The airborne inputs after it have none,
    // so the stretch has to count on by itself.
    leave.kart.velocity = {0, 0, 3 << 16};
    inputs.push_back(leave);
    for (uint32_t t = 2; t <= 8; ++t) inputs.push_back(input_at(t, 5 << 16, 0));
    for (uint32_t t = 9; t <= 19; ++t) inputs.push_back(input_at(t, 5 << 16, 1));
    const auto s = run(inputs);
    ASSERT_EQ(s.size(), inputs.size());
    // The count starts at 1 on the take-off tick and reaches 6 at tick 6. At tick 7 it is back at
    // 0, though the kart stays in the air until tick 9.
    const uint16_t stretch[] = {0, 1, 2, 3, 4, 5, 6, 0, 0};
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(s[i].stretch, stretch[i]) << i;
    EXPECT_DOUBLE_EQ(s[1].scale[0], 1.06);
    EXPECT_DOUBLE_EQ(s[1].scale[2], 0.9);
    // Landing at tick 9 starts the squash at 1, so tick 18 gives 18 - 8 = 10, the last value
    // before it falls back to 0 at tick 19.
    for (size_t i = 9; i < 19; ++i) EXPECT_EQ(s[i].squash, i - 8) << i;
    EXPECT_DOUBLE_EQ(s[9].scale[2], 0.82);
    EXPECT_EQ(s[19].squash, 0);
    for (double v : s[19].scale) EXPECT_EQ(v, 1.0);
}

TEST(KartAnimation, EffectCountersCycle) {
    std::vector<orvane_render_kart_animation_input> inputs;
    for (uint32_t t = 0; t < 7; ++t) {
        // Speed 0x10001 is one unit above 1.0, the smallest speed at which the drift counter runs.
        auto in = input_at(t, 0x10001);
        in.kart.drift_direction = 1;
        in.count_a = 4;
        in.count_b = 3;
        in.boosting = t >= 4 ? 1 : 0;
        inputs.push_back(in);
    }
    const auto s = run(inputs);
    ASSERT_EQ(s.size(), 7u);
    // With a count of 4 the drift counter runs 1, 2, 3 and starts over at 1, since 0 is kept for
    // rest. The boost counter has a count of 3 and so alternates between 1 and 2, starting when
    // boosting begins at tick 4.
    const uint16_t a[] = {1, 2, 3, 1, 2, 3, 1};
    const uint16_t b[] = {0, 0, 0, 0, 1, 2, 1};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(s[i].counter_a, a[i]) << i;
        EXPECT_EQ(s[i].counter_b, b[i]) << i;
    }
    // At exactly 1.0 the drift counter rests.
    auto slow = inputs[0];
    slow.kart.speed = 0x10000;
    EXPECT_EQ(run({slow})[0].counter_a, 0);
}

TEST(KartAnimation, AcceptedTicksAndRefusals) {
    const auto first = run({input_at(7, 1 << 16)});
    ASSERT_EQ(first.size(), 1u);
    orvane_render_kart_animation out{};
    char text[128];
    // The fill pattern makes a write to the output visible; the copy is what a refused step has to
    // leave behind.
    std::memset(&out, 0x3C, sizeof out);
    const orvane_render_kart_animation untouched = out;
    auto in = input_at(7, 3 << 16);
    // The tick repeats, so the step succeeds but hands back the stored state byte for byte; the
    // new speed of 3.0 is ignored.
    ASSERT_EQ(orvane_render_kart_animation_step(&out, &first[0], &in, text, sizeof text), 1);
    EXPECT_EQ(std::memcmp(&out, &first[0], sizeof out), 0);
    out = untouched;
    // Tick 8 is skipped, which is refused with the output untouched. Setting reset makes the same
    // input acceptable and starts the distance at zero.
    in.tick = 9;
    EXPECT_EQ(orvane_render_kart_animation_step(&out, &first[0], &in, text, sizeof text), 0);
    EXPECT_STREQ(text, "kart animation: nonconsecutive accepted tick");
    EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0);
    in.reset = 1;
    ASSERT_EQ(orvane_render_kart_animation_step(&out, &first[0], &in, text, sizeof text), 1);
    EXPECT_EQ(out.distance, 0.0);

    struct refusal {
        const char* name;
        void (*edit)(orvane_render_kart_animation_input&);
        const char* message;
    };
    const refusal cases[] = {
        {"pose not unit", [](orvane_render_kart_animation_input& i) { i.pose.forward[0] = 1.01; },
         "kart animation: invalid accepted pose or owner"},
        {"count 1", [](orvane_render_kart_animation_input& i) { i.count_a = 1; },
         "kart animation: invalid accepted pose or owner"},
        {"reference 0", [](orvane_render_kart_animation_input& i) { i.reference_speed = 0; },
         "kart animation: invalid accepted pose or owner"},
        {"kart up not unit", [](orvane_render_kart_animation_input& i) { i.kart.up = {0, 0, 0}; },
         "kart animation: invalid accepted pose or owner"},
        {"negative art scale", [](orvane_render_kart_animation_input& i) { i.art_scale[0] = -1; },
         "kart animation: invalid staged animation"},
    };
    for (const refusal& r : cases) {
        auto bad = input_at(0, 0);
        r.edit(bad);
        // A fresh state accepts tick 0, so the tick rules can't be what refuses these inputs.
        orvane_render_kart_animation none{};
        EXPECT_EQ(orvane_render_kart_animation_step(&out, &none, &bad, text, sizeof text), 0) << r.name;
        EXPECT_STREQ(text, r.message) << r.name;
    }
}

orvane_render_kart_animation_frame frame_of(int32_t speed, uint32_t reference) {
    orvane_render_kart_animation_frame f{};
    f.pose = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    f.speed = speed;
    f.reference_speed = reference;
    return f;
}

TEST(KartAnimation, ViewRequestAndPose) {
    orvane_render_view view{};
    view.position[1] = -5;  // on the kart's right, looking at it
    view.basis[2][1] = 1;
    struct row {
        int32_t speed;
        int32_t steering;
        int32_t slide;
        int16_t turn;
    };
    // Slide scales with speed over reference speed up to 14 << 21: 20 / 20 gives it in full, 40 /
    // 20 is held there, and -10 / 20 gives -(7 << 21). Turn follows the steering even at speed 0:
    // full lock gives 14 << 8, and half lock the other way gives -7 * 256.
    for (const row& r : {row{20 << 16, 0, 14 << 21, 0}, row{40 << 16, 0, 14 << 21, 0}, row{-1, 0, -1, 0},
                         row{-(10 << 16), 0x10000, -(7 << 21), 14 << 8}, row{0, -0x8000, 0, -7 * 256}}) {
        orvane_render_kart_animation_frame f = frame_of(r.speed, 20 << 16);
        f.steering = r.steering;
        orvane_character_view_input req{};
        ASSERT_EQ(orvane_render_kart_animation_view_request(&f, &view, 1, &req), 1);
        EXPECT_EQ(req.slide, r.slide) << r.speed;
        EXPECT_EQ(req.turn, r.turn) << r.steering;
        // Yaw counts 65536 to the turn: the view looks along +y and the kart faces +x, a quarter
        // turn or 16384.
        EXPECT_EQ(req.view_yaw, 16384);
        EXPECT_EQ(req.heading, 0);
        EXPECT_EQ(req.lean_switch, 1);
    }
    orvane_mesh_driver_art_pose pose{};
    double tilt = 1;
    const orvane_render_kart_animation_frame f = frame_of(0, 20 << 16);
    ASSERT_EQ(orvane_render_kart_animation_view(&f, &view, nullptr, 1, &pose, &tilt), 1);
    EXPECT_EQ(pose.direction, 32);  // a quarter turn is 32 of 128 directions
    EXPECT_EQ(tilt, 0.0);
    // With a lean table the steering leans the pose and tilts the art back.
    orvane_character_view_asset table{};
    for (auto& v : table.pose_a) v = 4;
    for (auto& v : table.pose_b) v = 4;
    orvane_render_kart_animation_frame steer = frame_of(10 << 16, 20 << 16);
    steer.steering = 0x10000;
    view.position[1] = 0;
    view.position[0] = -5;  // straight behind
    view.basis[2][0] = 1;
    view.basis[2][1] = 0;
    ASSERT_EQ(orvane_render_kart_animation_view(&steer, &view, &table, 1, &pose, &tilt), 1);
    EXPECT_DOUBLE_EQ(tilt, 6 * 2 * 3.14159265358979323846 / 256);  // -(-4 - 2) 256ths of a turn
    // Only the fourth argument differs from the accepted call above: 2 is refused where 1 passes.
    EXPECT_EQ(orvane_render_kart_animation_view(&steer, &view, &table, 2, &pose, &tilt), 0);
}

TEST(KartAnimation, WheelCycleSettlesOnPhaseZero) {
    orvane_driver_art_motion m{};
    const uint16_t schedule[16] = {9, 8, 7, 6, 5, 4, 3, 2, 2, 2, 2, 2, 2, 2, 1, 1};
    ASSERT_EQ(orvane_driver_art_motion_tick_palette(&m, schedule, 0), 1);
    EXPECT_EQ(m.phase, 0);
    EXPECT_EQ(m.countdown, 1);
    EXPECT_EQ(m.marker, 271);
    // Four ticks at rest run the countdown out and leave phase 0 in place, so the first moving
    // tick below can change the frame at once.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(orvane_driver_art_motion_tick_palette(&m, schedule, 0), 1);
    EXPECT_EQ(m.phase, 0);
    EXPECT_EQ(m.countdown, 0);
    // At full speed a new frame every schedule[14] = 1 tick... after the countdown runs out.
    ASSERT_EQ(orvane_driver_art_motion_tick_palette(&m, schedule, 15 << 16), 1);
    EXPECT_EQ(m.phase, 1);
    ASSERT_EQ(orvane_driver_art_motion_tick_palette(&m, schedule, 15 << 16), 1);
    ASSERT_EQ(orvane_driver_art_motion_tick_palette(&m, schedule, 15 << 16), 1);
    EXPECT_EQ(m.phase, 2);
    EXPECT_EQ(orvane_driver_art_motion_tick_palette(nullptr, schedule, 0), 0);
}

TEST(KartAnimation, FootLift) {
    orvane_render_instance low{}, high{};
    for (int i = 0; i < 3; ++i) low.transform[i][i] = high.transform[i][i] = 1;
    high.transform[2][3] = 0.5;
    orvane_render_view view{};
    view.basis[0][0] = view.basis[1][2] = view.basis[2][1] = 1;
    const double box[6] = {-1, -1, 0, 1, 1, 2}, up[3] = {0, 0, 1};
    double lift = -1;
    ASSERT_EQ(orvane_render_kart_animation_foot_lift(&high, &low, &view, box, up, &lift), 1);
    EXPECT_DOUBLE_EQ(lift, 0.5);
    // Swapped, the difference would be -0.5; the lift stops at 0 and doesn't turn negative.
    ASSERT_EQ(orvane_render_kart_animation_foot_lift(&low, &high, &view, box, up, &lift), 1);
    EXPECT_DOUBLE_EQ(lift, 0.0);
    lift = 7;
    // The box lists its minimum first, so y from 1 to -1 is refused, as is an up axis of length
    // 1.1. The marker 7 shows that a refused call leaves the output alone.
    const double unordered[6] = {-1, 1, 0, 1, -1, 2}, long_v[3] = {0, 0, 1.1};
    EXPECT_EQ(orvane_render_kart_animation_foot_lift(&high, &low, &view, unordered, up, &lift), 0);
    EXPECT_EQ(orvane_render_kart_animation_foot_lift(&high, &low, &view, box, long_v, &lift), 0);
    EXPECT_EQ(lift, 7.0);
}

TEST(KartAnimation, SnapshotBlendsAndKeepsCurrentCounters) {
    std::vector<orvane_render_kart_animation_input> inputs = {input_at(0, 5 << 16), input_at(1, 7 << 16)};
    inputs[0].spin_angle = 3.0;
    inputs[1].spin_angle = -3.0;  // the short way round through pi
    inputs[1].count_a = 3;
    inputs[1].kart.drift_direction = -1;
    const auto s = run(inputs);
    ASSERT_EQ(s.size(), 2u);
    orvane_render_kart_animation_frame f{};
    // 0x8000 is halfway on a scale where 0x10000 is the later state: speeds 5 and 7 give 6, ticks
    // 0 and 1 give 0.5.
    ASSERT_EQ(orvane_render_kart_animation_snapshot(&f, &s[0], &s[1], 0x8000), 1);
    EXPECT_EQ(f.speed, 6 << 16);
    EXPECT_DOUBLE_EQ(f.tick, 0.5);
    // Going from 3.0 to -3.0 through pi covers 2 * pi - 6, about 0.283. Half of it lands on pi,
    // where a plain average would give 0.
    EXPECT_NEAR(f.spin_angle, 3.0 + (2 * 3.14159265358979323846 - 6.0) / 2, 1e-12);
    EXPECT_EQ(f.counter_a, 1);
    EXPECT_EQ(f.counter_a_previous, 0);
    EXPECT_EQ(f.counter_a_active, 1);
    orvane_render_kart_animation_frame over{}, full{};
    // 0x50000 is five times the full weight and is held at 0x10000, so both frames match.
    ASSERT_EQ(orvane_render_kart_animation_snapshot(&over, &s[0], &s[1], 0x50000), 1);
    ASSERT_EQ(orvane_render_kart_animation_snapshot(&full, &s[0], &s[1], 0x10000), 1);
    EXPECT_EQ(std::memcmp(&over, &full, sizeof over), 0);
}

}  // namespace
