// Frames per second of the race background (back sky, road plane, front sky) on the synthetic
// sky and road of the picture tests, at the native size and at large scaled frames. The road
// plane is the most expensive 2D layer: every physical pixel below the horizon is sampled.
#include <chrono>
#include <cstdio>
#include <vector>

#include "frame/software_frame.h"
#include "present2d/road_plane.h"
#include "present2d/sky_layers.h"
#include "present2d/sky_road_art.h"
#include "race_view/race_camera.h"
#include "support/bench_short.h"
#include "support/course_actor_payloads.h"

namespace {

void run(size_t width, uint8_t scale, int frames) {
    static const test_sky_art sky = make_scene_sky();
    static const test_road_art road = make_scene_road();
    static const std::vector<int32_t> sine = q15_sine_table();
    std::vector<uint32_t> pixels(width * 160 * scale * scale, 0);
    orvane_software_frame frame{};
    orvane_software_frame_init(&frame, pixels.data(), width, 160);
    frame.scale = scale;
    std::vector<orvane_affine_row> rows(size_t{96} * scale);
    const auto start = std::chrono::steady_clock::now();
    uint32_t sum = 0;
    for (int i = 0; i < frames; ++i) {
        const uint16_t heading = static_cast<uint16_t>(0x2000 + i * 97);
        orvane_race_camera camera{};
        orvane_camera_state_update(&camera, 792 << 16, (520 + i % 64) << 16, heading);
        camera.screen_x += static_cast<int32_t>(width - 240) / 2;
        int32_t s = 0, c = 0;
        orvane_camera_heading_trig(sine.data(), sine.size(), heading, &s, &c);
        uint8_t toggle = 0;
        orvane_camera_affine_build_scaled_rows(&camera, 0, ORVANE_CAMERA_PITCH_COSINE, ORVANE_CAMERA_PITCH_SINE, s, c,
                                               rows.data(), rows.size(), &toggle, scale, 96);
        orvane_sky_render_race_back(&sky.view, &frame, static_cast<int16_t>(heading));
        orvane_road_render(&road.view, rows.data(), rows.size(), &frame);
        orvane_sky_render_race_front(&sky.view, &frame, static_cast<int16_t>(heading));
        sum ^= orvane_software_frame_checksum(&frame);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%4zux160 scale %u: %8.1f frames/s (%d frames, checksum %08x)\n", width, scale, frames / seconds,
                frames, sum);
}

}  // namespace

int main() {
    run(240, 1, bench_count(400, 4));
    run(240, 3, bench_count(100, 2));
    run(428, 4, bench_count(40, 1));
    run(2048, 8, bench_count(3, 1));
    return 0;
}
