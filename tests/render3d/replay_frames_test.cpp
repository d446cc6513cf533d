// A recorded Time Trial replay on the fixture ring played through the whole presentation path:
// poses and support from the replayed kart, the chase camera and the kart animation stepped per
// accepted tick, snapshots half-way between ticks, and the software back end drawing the course
// with the kart. The PPM captures of two plays hash to the same sequence.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "base/fnv.h"
#include "base/replay_stream.h"
#include "course3d_physics/collision_index.h"
#include "frame/software_frame.h"
#include "race3d/cpu_driver.h"
#include "race3d/mesh_replay.h"
#include "race3d/time_trial.h"
#include "render3d/chase_camera.h"
#include "render3d/kart_animation.h"
#include "render3d/render_cpu.h"
#include "render3d/render_pose.h"
#include "render3d/render_resources.h"
#include "render3d/render3d_boxes.h"
#include "support/mesh_time_trial_run.h"

namespace {

constexpr size_t kWidth = 64, kHeight = 48;
constexpr uint32_t kEvery = 8;  // ticks between captures

struct Play {
    std::vector<uint64_t> hashes;
    uint32_t ticks = 0;
    uint32_t status = 0;
    std::string failure;
};

uint64_t file_hash(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return tova_fnv1a64(bytes.data(), bytes.size());
}

Play play(const mesh_tt_course& c, const std::vector<uint8_t>& stream, const std::string& capture) {
    Play out;
    char text[256] = "";
    orvane_render_resources course{};
    if (!orvane_render_resources_open_course(&course, &c.course, text, sizeof text)) {
        out.failure = text;
        return out;
    }
    render3d_boxes kart(1);
    const orvane_mesh* mesh = c.config.collision_mesh;
    std::vector<uint8_t> copy = stream;
    orvane_replay_memory memory{copy.data(), copy.size(), 0};
    orvane_replay_reader reader{};
    orvane_replay_memory_reader(&reader, &memory);
    orvane_mesh_racer racer = mesh_tt_racer(c);
    orvane_mesh_replay_playback p{};
    out.status = orvane_mesh_replay_playback_init(&p, &reader, &c.compatibility, &racer);

    orvane_render_chase chase[2] = {};
    orvane_render_kart_animation animation[2] = {};
    orvane_render_cpu cpu{};
    std::vector<uint32_t> pixels(kWidth * kHeight);
    orvane_software_frame target{};
    orvane_software_frame_init(&target, pixels.data(), kWidth, kHeight);
    const double height = (c.rules.body_radius + c.rules.body_height) / 65536.0;
    bool first = true;
    while (out.status == ORVANE_MESH_REPLAY_OK && out.failure.empty()) {
        out.status = orvane_mesh_replay_playback_tick(&p, nullptr);
        if (out.status != ORVANE_MESH_REPLAY_OK) break;
        orvane_render_pose pose{};
        orvane_render_support support{};
        if (!orvane_render_pose_from_kart(&pose, &racer.run.kart) ||
            !orvane_render_pose_support(&support, &pose, &racer.run.kart, mesh, height)) {
            out.failure = "support at tick " + std::to_string(racer.run.tick);
            break;
        }
        orvane_render_chase_input in{};
        in.kart_pose = support.pose;
        in.gravity_up[2] = 1.0;
        in.tick = racer.run.tick;
        in.slide_angle = racer.run.kart.slip_angle;
        in.grounded = racer.run.kart.grounded ? 1 : 0;
        const int64_t speed = racer.run.kart.speed < 0 ? -int64_t{racer.run.kart.speed} : racer.run.kart.speed;
        const int64_t ratio = speed * 65536 / c.rules.top_speed;
        in.speed_ratio = static_cast<uint32_t>(ratio > 0x20000 ? 0x20000 : ratio);
        in.reset = first ? 1 : 0;
        in.dynamic_camera = in.camera_shake = 1;
        orvane_render_chase next{};
        if (orvane_render_chase_step(&next, &chase[1], &in, mesh, text, sizeof text) != 0) {
            out.failure = text;
            break;
        }
        chase[0] = first ? next : chase[1];
        chase[1] = next;
        orvane_render_kart_animation_input a{};
        a.pose = support.pose;
        a.kart = racer.run.kart;
        a.tick = racer.run.tick;
        a.reference_speed = static_cast<uint32_t>(c.rules.top_speed);
        a.bob_scale = 0x10000;
        a.reset = first ? 1 : 0;
        orvane_render_kart_animation stepped{};
        if (!orvane_render_kart_animation_step(&stepped, &animation[1], &a, text, sizeof text)) {
            out.failure = text;
            break;
        }
        animation[0] = first ? stepped : animation[1];
        animation[1] = stepped;
        first = false;
        if (racer.run.tick % kEvery != 0) continue;

        orvane_render_chase_view view{};
        orvane_render_kart_animation_frame drawn{};
        if (!orvane_render_chase_snapshot(&view, &chase[0], &chase[1], 0x8000) ||
            !orvane_render_kart_animation_snapshot(&drawn, &animation[0], &animation[1], 0x8000)) {
            out.failure = "snapshot at tick " + std::to_string(racer.run.tick);
            break;
        }
        orvane_render_instance instances[2];
        orvane_render_instance_identity(&instances[0], &course.mesh);
        orvane_render_instance_identity(&instances[1], &kart.mesh);
        if (!orvane_render_pose_actor(&drawn.pose, instances[1].transform, 0.0)) {
            out.failure = "kart transform at tick " + std::to_string(racer.run.tick);
            break;
        }
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) instances[1].transform[r][k] *= drawn.scale[k];
        orvane_render_frame frame{};
        frame.instances = instances;
        frame.instance_count = 2;
        frame.view_count = 1;
        frame.tick = racer.run.tick;
        orvane_render_view& v = frame.views[0];
        v = render3d_test_view(0, 0, kWidth, kHeight, 0.0, 0.0);
        for (int k = 0; k < 3; ++k) {
            v.position[k] = view.eye[k];
            v.basis[0][k] = view.right[k];
            v.basis[1][k] = view.up[k];
            v.basis[2][k] = view.forward[k];
        }
        v.focal_x = v.focal_y = kWidth / 2.0 * view.focal;
        frame.environment.light_direction[2] = 1.0;
        frame.environment.light_argb = 0xFFFFFFFFu;
        if (!orvane_render_cpu_draw(&cpu, &frame, &target, text, sizeof text) ||
            !orvane_software_frame_write_ppm(&target, capture.c_str())) {
            out.failure = std::string("draw at tick ") + std::to_string(racer.run.tick) + ": " + text;
            break;
        }
        out.hashes.push_back(file_hash(capture));
    }
    out.ticks = p.ticks_played;
    orvane_render_cpu_close(&cpu);
    orvane_render_resources_close(&course);
    return out;
}

TEST(ReplayFrames, TwoPlaysOfOneRecordingDrawTheSamePictures) {
    const auto course = mesh_tt_course_open();
    ASSERT_TRUE(course->opened);
    const mesh_tt_recording recording = mesh_tt_record(*course, false);
    ASSERT_EQ(recording.status, 0u);
    ASSERT_GT(recording.ticks, 2 * kEvery);
    const std::string capture = (std::filesystem::path(testing::TempDir()) / "replay_frames_test.ppm").string();

    const Play a = play(*course, recording.stream, capture);
    const Play b = play(*course, recording.stream, capture);
    std::remove(capture.c_str());
    ASSERT_EQ(a.failure, "");
    ASSERT_EQ(b.failure, "");
    EXPECT_EQ(a.status, ORVANE_MESH_REPLAY_COMPLETE);
    EXPECT_EQ(a.ticks, recording.ticks);
    EXPECT_EQ(a.hashes.size(), recording.ticks / kEvery);
    EXPECT_EQ(a.hashes, b.hashes);
    // The camera follows the kart round the ring: the pictures change along the way.
    EXPECT_GT(std::set<uint64_t>(a.hashes.begin(), a.hashes.end()).size(), a.hashes.size() / 2);
}

}  // namespace
