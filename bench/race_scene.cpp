// Times whole 2D race frames: the Grand Prix style record of fixture.pack's course (seven
// opponents, the prop, a lava bubble and a crab, item boxes, the GP HUD with drift lamps) drawn by
// the race scene renderer at 240x160 scale 1, 240x160 scale 4 and 400x160. Prints milliseconds
// per frame; one 240x160 frame should take well under 1 ms on one core.
#include <chrono>
#include <cstdio>
#include <vector>

#include "pack/presentation.h"
#include "frame/software_frame.h"
#include "present2d/race_scene_fixture.h"
#include "present2d/race_scene_render.h"
#include "support/fixture_pack.h"

namespace {

void run(const race_scene_fixture& course, const orvane_gp_race_presentation& record, size_t width, uint8_t scale,
         int frames) {
    std::vector<uint32_t> pixels(width * 160 * scale * scale);
    orvane_software_frame frame{};
    orvane_software_frame_init(&frame, pixels.data(), width, 160);
    frame.scale = scale;
    uint32_t sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        if (!orvane_race_scene_render(&course.scene, &record, &frame)) {
            std::printf("%zux160 scale %u: the frame failed\n", width, scale);
            return;
        }
        sum = orvane_software_frame_checksum(&frame);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%4zux160 scale %u: %7.3f ms per frame (%d frames, checksum %08x)\n", width, scale,
                1000.0 * seconds / frames, frames, sum);
}

}  // namespace

int main() {
    const auto pack = fixture_pack_build();
    race_scene_fixture course;
    if (pack->status != 0 || course.open(&pack->view, 0) != 0) {
        std::printf("fixture.pack did not open\n");
        return 1;
    }
    const auto record = race_scene_fixture_record(course, race_record_style::grand_prix);
    run(course, *record, 240, 1, 400);
    run(course, *record, 240, 4, 50);
    run(course, *record, 400, 1, 300);
    return 0;
}
