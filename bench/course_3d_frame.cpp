// Figures of the 3D course host's world frame: a Battle of 8 racers (4 of them local players, so
// 4 split views) on host3d.pack's arena with 1,000 extra course objects. First the median
// milliseconds to assemble the frame (views, course, objects, karts, shadows, balloons; no back
// end drawing), then the whole software draw of the world into a 1280 x 720 canvas beside it.
//   course_3d_frame [FRAMES]   frames per figure (default 31; the median is shown)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/fnv.h"
#include "canvas/ui_canvas.h"
#include "host3d/course_host.h"
#include "host3d/course_host_internal.h"
#include "support/bench_short.h"
#include "support/host3d_pack.h"
#include "support/host3d_race.h"

namespace {

constexpr uint32_t kArena = 105;
constexpr uint32_t kDriver = 3;
constexpr uint32_t kUnitMesh = 1;  // host3d.pack's 1 m cube

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : bench_count(31, 2);
    const std::vector<raw_pack_entry> entries = host3d_pack_entries([](uint32_t id, c3d_course& c) {
        if (id != kArena) return;
        for (uint32_t i = 0; i < 1000; ++i)  // a 40 x 25 field of cubes, 2 m apart
            c.add_row("OBJS", {77, 96, kUnitMesh, (i % 40) * 0x20000u, (i / 40) * 0x20000u, 0, 0, 0, 0, 0x40000000u,
                               0x10000, 0x10000, 0x10000, 0xFFFFFFFFu, 0, 0});
    });
    std::string message;
    auto race = host3d_race_start(entries, kArena, ORVANE_MESH_MODE_BATTLE, 4, 8, kDriver, 8, &message);
    if (!race) {
        std::printf("course_3d_frame: setup failed: %s\n", message.c_str());
        return 1;
    }
    orvane_course_3d_host* h = race->host;
    for (uint32_t r = 0; r < 8; ++r) h->race.battle.balloons[r] = 3;

    std::vector<double> times;
    orvane_render_frame frame{};
    for (int i = 0; i <= frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!host3d::assemble_world(h, 1280, 720, &frame)) {
            std::printf("course_3d_frame: frame failed: %s\n", h->error);
            return 1;
        }
        if (i > 0) times.push_back(seconds_since(start));  // the first frame loads the models
    }
    std::printf("assemble 1280x720 %zu views: %8.3f ms/frame (%zu instances, %u racers, %llu objects)\n",
                frame.view_count, median(times) * 1000.0, frame.instance_count, h->racer_count,
                static_cast<unsigned long long>(h->object_count));

    std::vector<uint32_t> pixels(1280 * 720);
    ui_canvas canvas{};
    ui_canvas_init(&canvas, pixels.data(), 1280, 720, 1280);
    times.clear();
    for (int i = 0; i < frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!host3d::draw_world(h, &canvas)) {
            std::printf("course_3d_frame: draw failed: %s\n", h->error);
            return 1;
        }
        times.push_back(seconds_since(start));
    }
    const uint32_t hash = tova_fnv1a32(pixels.data(), pixels.size() * sizeof(uint32_t));
    std::printf("software draw 1280x720 %zu views: %8.3f ms/frame (picture %08x)\n", frame.view_count,
                median(times) * 1000.0, hash);
    return 0;
}
