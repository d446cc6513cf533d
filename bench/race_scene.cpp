// Times whole 2D race frames: the Grand Prix style record of fixture.pack's course (seven
// opponents, the prop, a lava bubble and a crab, item boxes, the GP HUD with drift lamps) drawn by
// the race scene renderer at every internal scale 1 to 8, 240 and 428 wide, on one thread and on
// four (the caller and three row workers); then the same record under the course's sky motion
// (precise scrolls, as a race draws its sky), at every scale. Prints milliseconds per frame; at
// 59.73 Hz a frame has 16.7 ms for drawing, presenting and the next tick together.
// Arguments (optional): a width and a scale draw only that size, and a number of seconds to
// spend on it (for a profiler).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "frame/software_frame.h"
#include "pack/presentation.h"
#include "race2d/sky_motion.h"
#include "present2d/race_scene_fixture.h"
#include "present2d/race_scene_render.h"
#include "scene3d/scene_3d.h"
#include "support/bench_short.h"
#include "support/fixture_pack.h"

namespace {

// Milliseconds per frame over enough frames for about a quarter of a second; 0 when a frame
// failed. The checksum is taken once, after the timed frames.
double run(const orvane_race_scene& scene, const orvane_gp_race_presentation& record, size_t width, uint8_t scale,
           double budget, uint32_t* checksum) {
    std::vector<uint32_t> pixels(width * 160 * scale * scale);
    orvane_software_frame frame{};
    orvane_software_frame_init(&frame, pixels.data(), width, 160);
    frame.scale = scale;
    if (!orvane_race_scene_render(&scene, &record, &frame)) return 0;
    const auto start = std::chrono::steady_clock::now();
    int frames = 0;
    double seconds = 0;
    do {
        for (int i = 0; i < 10; ++i)
            if (!orvane_race_scene_render(&scene, &record, &frame)) return 0;
        frames += 10;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (seconds < budget);
    *checksum = orvane_software_frame_checksum(&frame);
    return 1000.0 * seconds / frames;
}

}  // namespace

int main(int argc, char** argv) {
    const auto pack = fixture_pack_build();
    race_scene_fixture course;
    if (pack->status != 0 || course.open(&pack->view, 0) != 0) {
        std::printf("fixture.pack did not open\n");
        return 1;
    }
    const auto record = race_scene_fixture_record(course, race_record_style::grand_prix);
    const size_t only_width = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 0;
    const unsigned only_scale = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 0;
    const double budget = argc > 3 ? std::strtod(argv[3], nullptr) : bench_count(0.25, 0.0);
    orvane_scene_3d workers{};
    if (orvane_scene_3d_workers_open(&workers, 3) != 3) {
        std::printf("the row workers did not start\n");
        return 1;
    }
    orvane_race_scene shared = course.scene;
    shared.row_workers = &workers;
    // The sky motion a race starts with: the camera at the record's heading, precise scrolls.
    auto moving = std::make_unique<orvane_gp_race_presentation>(*record);
    orvane_sky_motion_input input{};
    input.clock = 600;
    input.yaw = static_cast<uint16_t>(record->camera_heading);
    input.precise = 1;
    const orvane_driver_tables& tables = course.rules->driver_tables;
    if (orvane_sky_motion_init(&moving->sky, course.rules->sky_motion, &input, tables.sine, tables.sine_count) < 0 ||
        !moving->sky.sky_view_initialized) {
        std::printf("the course's sky motion did not start\n");
        orvane_scene_3d_close(&workers);
        return 1;
    }
    for (const orvane_gp_race_presentation* drawn : {record.get(), moving.get()})
        for (size_t width : {size_t{240}, size_t{428}})
            for (unsigned scale = 1; scale <= 8; ++scale) {
                if ((only_width != 0 && width != only_width) || (only_scale != 0 && scale != only_scale)) continue;
                uint32_t sum = 0, shared_sum = 0;
                const double ms = run(course.scene, *drawn, width, static_cast<uint8_t>(scale), budget, &sum);
                const double shared_ms = run(shared, *drawn, width, static_cast<uint8_t>(scale), budget, &shared_sum);
                if (ms == 0 || shared_ms == 0) {
                    std::printf("%zux160 scale %u: the frame failed\n", width, scale);
                    orvane_scene_3d_close(&workers);
                    return 1;
                }
                std::printf("%4zux160 scale %u%s: one thread %7.3f ms, four threads %7.3f ms (checksum %08x%s)\n",
                            width, scale, drawn == record.get() ? "" : " sky motion", ms, shared_ms, sum,
                            sum == shared_sum ? "" : ", DIFFERS with workers");
            }
    orvane_scene_3d_close(&workers);
    return 0;
}
