// Race ticks per second on one core: the race runtime (pilot tick, material sample and
// progress commit) steered by the steering aid around the synthetic loop course, race after
// race (a restart at every finish), in both lap modes. The base game runs 59.7275 ticks a
// second; the ratio says how many times faster than real time one core simulates a race.
#include <chrono>
#include <cstdio>
#include <memory>

#include "race2d/driving_aids.h"
#include "race2d/race_runtime.h"
#include "support/bench_short.h"
#include "support/synthetic_course_track.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr double kBaseGameTicksPerSecond = 59.7275;
const double kMeasureSeconds = bench_count(2.0, 0.05);
const int kBestOf = bench_count(3, 1);

struct bench_race {
    std::unique_ptr<synthetic_course_track> track;
    std::unique_ptr<synthetic_course_driving> driving;
    orvane_driver driver{};
    std::unique_ptr<orvane_race_runtime> runtime = std::make_unique<orvane_race_runtime>();
};

// Runs races until at least `seconds` passed; ticks per second, or a negative value when a
// tick fails.
double ticks_per_second(bench_race& r, double seconds, uint64_t* races) {
    orvane_race_runtime* rt = r.runtime.get();
    uint64_t ticks = 0;
    const auto start = clock_type::now();
    double elapsed = 0;
    while (elapsed < seconds) {
        for (int k = 0; k < 1000; ++k) {
            const uint16_t word =
                rt->session.phase == ORVANE_RACE_PHASE_RACING ? orvane_recovered_race_smoke_control(rt) : 0;
            uint32_t phase = 0;
            if (orvane_race_runtime_tick(rt, word, &phase) != 0) return -1;
            ticks += 1;
            if (rt->session.phase == ORVANE_RACE_PHASE_FINISHED) {
                orvane_race_runtime_restart(rt);
                *races += 1;
            }
        }
        elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
    }
    return static_cast<double>(ticks) / elapsed;
}

}  // namespace

int main() {
    std::printf("race ticks per second on one core (synthetic loop course, steering aid, best of %d runs of %.0f s)\n",
                kBestOf, kMeasureSeconds);
    for (uint32_t mode : {1u, 2u}) {
        bench_race r;
        synthetic_course_options options;
        options.route_mode = mode;
        options.route_at_zone_exits = mode == 2;
        r.track = synthetic_course_make(options);
        r.driving = synthetic_course_driving_make(*r.track);
        r.driver = synthetic_course_start_driver(*r.track);
        if (orvane_race_runtime_init_recovered(r.runtime.get(), &r.track->setup, &r.driver, &r.driving->tables) != 0) {
            std::fprintf(stderr, "race_ticks: the race runtime refused the synthetic course\n");
            return 1;
        }
        uint64_t races = 0;
        double best = 0;
        for (int run = 0; run < kBestOf; ++run) {
            const double rate = ticks_per_second(r, kMeasureSeconds, &races);
            if (rate < 0) {
                std::fprintf(stderr, "race_ticks: a race tick failed (status %d)\n", r.runtime->last_driver_status);
                return 1;
            }
            if (rate > best) best = rate;
        }
        std::printf("route mode %u: %.0f ticks/s, %.1f x the base game's %.4f ticks/s (%llu races finished)\n", mode,
                    best, best / kBaseGameTicksPerSecond, kBaseGameTicksPerSecond,
                    static_cast<unsigned long long>(races));
    }
    return 0;
}
