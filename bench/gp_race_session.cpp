// The 2D Grand Prix race on fixture.pack's course with eight karts: race ticks per second on one
// core, driven by the Grand Prix aid from the countdown on (a fresh session every 20,000 ticks),
// and the cost of one view's frame after a tick: the snapshot, the presentation build and the
// race scene renderer at 240x160 and 400x160. The base game runs 59.7275 ticks a second.
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "frame/software_frame.h"
#include "present2d/race_presentation.h"
#include "present2d/race_scene_fixture.h"
#include "present2d/race_scene_render.h"
#include "gp2d/gp_session_aids.h"
#include "gp2d/gp_session.h"
#include "gp2d/gp_session_snapshot.h"
#include "support/bench_short.h"
#include "support/fixture_pack.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr double kBaseGameTicksPerSecond = 59.7275;
const double kMeasureSeconds = bench_count(2.0, 0.05);
const int kBestOf = bench_count(3, 1);
constexpr uint32_t kTicksPerRace = 20000;

struct gp_bench {
    const orvane_race_rules* rules = nullptr;
    uint8_t slot = 0;
    uint8_t clock_steps[60] = {};
    orvane_hud_asset clock_hud{};
    std::unique_ptr<orvane_gp_race_session> session = std::make_unique<orvane_gp_race_session>();
    uint32_t tick = 0;

    // A session ready for its countdown; false when one step refused.
    bool start() {
        orvane_gp_race_session* s = session.get();
        tick = 0;
        return orvane_gp_race_session_init(s, rules, slot) == 0 &&
               orvane_gp_race_session_handoff_clock_boundary(s, 1) == 0 &&
               orvane_gp_race_session_handoff_launch_rng(s, 103) == 0 &&
               orvane_gp_race_session_configure_hud(s, nullptr, &clock_hud) == 0;
    }
    // One aid-driven tick; the status of the tick (a finished race or its tick budget starts over).
    int step() {
        uint32_t phase = 0;
        const int status = orvane_gp_race_session_tick(session.get(), orvane_gp_race_smoke_control(session.get(), tick),
                                                       &phase);
        if (status != 0) return status;
        if (++tick >= kTicksPerRace || phase == 3) return start() ? 0 : -1;
        return 0;
    }
};

double ticks_per_second(gp_bench& b, double seconds, int* status) {
    uint64_t ticks = 0;
    const auto start = clock_type::now();
    double elapsed = 0;
    while (elapsed < seconds) {
        for (int k = 0; k < 500; ++k) {
            if ((*status = b.step()) != 0) return -1;
            ticks += 1;
        }
        elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
    }
    return static_cast<double>(ticks) / elapsed;
}

// Milliseconds per frame (snapshot, build, render) over an eighth of the measure (a quarter of a
// second); 0 when a step failed.
double frame_ms(const orvane_race_scene& scene, const orvane_gp_race_session& s, size_t width, uint32_t* checksum) {
    auto snapshot = std::make_unique<orvane_gp_race_snapshot>();
    auto record = std::make_unique<orvane_gp_race_presentation>();
    std::vector<uint32_t> pixels(width * 160);
    orvane_software_frame frame{};
    orvane_software_frame_init(&frame, pixels.data(), width, 160);
    const auto one = [&] {
        return orvane_gp_race_session_snapshot(&s, snapshot.get()) == 0 &&
               orvane_gp_race_presentation_build(&s, snapshot.get(), record.get()) == 1 &&
               orvane_race_scene_render(&scene, record.get(), &frame) == 1;
    };
    if (!one()) return 0;
    const auto start = clock_type::now();
    int frames = 0;
    double seconds = 0;
    do {
        for (int i = 0; i < 10; ++i)
            if (!one()) return 0;
        frames += 10;
        seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    } while (seconds < kMeasureSeconds / 8);
    *checksum = orvane_software_frame_checksum(&frame);
    return 1000.0 * seconds / frames;
}

}  // namespace

int main() {
    const auto pack = fixture_pack_build();
    race_scene_fixture course;
    if (pack->status != 0 || course.open(&pack->view, 0) != 0) {
        std::printf("fixture.pack did not open\n");
        return 1;
    }
    gp_bench b;
    b.rules = course.rules.get();
    b.slot = static_cast<uint8_t>(course.rules->setup.record_key.words[6]);
    for (int i = 0; i < 60; ++i) b.clock_steps[i] = i % 3 == 2 ? 1 : 2;  // 100 hundredths a second
    b.clock_hud.hundredths = b.clock_steps;
    b.clock_hud.hundredth_count = 60;
    if (!b.start()) {
        std::printf("the GP race session refused fixture.pack's course\n");
        return 1;
    }

    std::printf("8-kart GP ticks per second on one core (fixture.pack, Grand Prix aid, best of %d runs of %.0f s)\n",
                kBestOf, kMeasureSeconds);
    double best = 0;
    for (int run = 0; run < kBestOf; ++run) {
        int status = 0;
        const double rate = ticks_per_second(b, kMeasureSeconds, &status);
        if (rate < 0) {
            std::printf("a GP tick failed (status %d at tick %u)\n", status, b.tick);
            return 1;
        }
        if (rate > best) best = rate;
    }
    std::printf("%.0f ticks/s, %.1f x the base game's %.4f ticks/s\n", best, best / kBaseGameTicksPerSecond,
                kBaseGameTicksPerSecond);

    // A frame of the race under way: the same session a few hundred ticks after its start.
    if (!b.start()) return 1;
    for (int k = 0; k < 600; ++k)
        if (b.step() != 0) return 1;
    for (size_t width : {size_t{240}, size_t{400}}) {
        uint32_t sum = 0;
        const double ms = frame_ms(course.scene, *b.session, width, &sum);
        if (ms == 0) {
            std::printf("%zux160: the frame failed\n", width);
            return 1;
        }
        std::printf("%zux160: snapshot, build and render %.3f ms per frame (checksum %08x)\n", width, ms, sum);
    }
    return 0;
}
