// Whole Time Trial ticks per second on one core: every step of the tick (contacts, hazard and
// prop motions, effects, the official, sky, ambient, snow, ghost capture) steered by the
// steering aid, race after race (a restart at every finish), on the synthetic loop with every
// hazard family and solid props along its route and on fixture.pack's course (built in memory,
// opened as the hosts open it). The base game runs 59.7275 ticks a second; the aim is 5,000
// times real time.
#include <chrono>
#include <cstdio>
#include <memory>

#include "pack/course_open.h"
#include "race2d/driving_aids.h"
#include "race2d/time_trial.h"
#include "support/bench_short.h"
#include "support/fixture_pack.h"
#include "support/time_trial_loop.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr double kBaseGameTicksPerSecond = 59.7275;
constexpr double kAim = 5000.0;
const double kMeasureSeconds = bench_count(2.0, 0.05);
const int kBestOf = bench_count(3, 1);

// Runs races until at least `seconds` passed; ticks per second, or a negative value when a
// tick fails.
double ticks_per_second(orvane_recovered_time_trial& race, double seconds, uint64_t* races) {
    uint64_t ticks = 0;
    const auto start = clock_type::now();
    double elapsed = 0;
    while (elapsed < seconds) {
        for (int k = 0; k < 1000; ++k) {
            const uint16_t word = race.runtime.session.phase == ORVANE_RACE_PHASE_RACING
                                      ? orvane_recovered_race_smoke_control(&race.runtime)
                                      : 0;
            uint32_t phase = 0;
            if (orvane_recovered_time_trial_tick_source(&race, word, &phase) != 0) return -1;
            ticks += 1;
            if (race.runtime.session.phase == ORVANE_RACE_PHASE_FINISHED) {
                if (orvane_recovered_time_trial_restart(&race) != 0) return -1;
                *races += 1;
            }
        }
        elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
    }
    return static_cast<double>(ticks) / elapsed;
}

int measure(const char* name, const orvane_race_rules& rules) {
    auto race = std::make_unique<orvane_recovered_time_trial>();
    const int init = orvane_recovered_time_trial_init(race.get(), &rules);
    if (init != 0) {
        std::fprintf(stderr, "time_trial_ticks: %s: the Time Trial refused to start (status %d)\n", name, init);
        return 1;
    }
    uint64_t races = 0;
    double best = 0;
    for (int run = 0; run < kBestOf; ++run) {
        const double rate = ticks_per_second(*race, kMeasureSeconds, &races);
        if (rate < 0) {
            std::fprintf(stderr, "time_trial_ticks: %s: a tick failed (runtime status %d)\n", name,
                         race->last_runtime_status);
            return 1;
        }
        if (rate > best) best = rate;
    }
    const double ratio = best / kBaseGameTicksPerSecond;
    std::printf("%-22s %9.0f ticks/s, %7.1f x the base game's %.4f ticks/s (aim %.0f x: %s; %llu races finished)\n",
                name, best, ratio, kBaseGameTicksPerSecond, kAim, ratio >= kAim ? "met" : "not met",
                static_cast<unsigned long long>(races));
    return 0;
}

}  // namespace

int main() {
    std::printf("Time Trial ticks per second on one core (steering aid, best of %d runs of %.0f s)\n", kBestOf,
                kMeasureSeconds);

    auto loop = time_trial_loop_make(1, 1);
    if (time_trial_loop_add_hazards(*loop) != 0) {
        std::fprintf(stderr, "time_trial_ticks: the hazard loop could not be built\n");
        return 1;
    }
    if (measure("hazard loop", *loop->rules) != 0) return 1;

    const std::unique_ptr<fixture_pack_file> pack = fixture_pack_build();
    orvane_content_selection selection{};
    auto race_record = std::make_unique<orvane_recovered_race>();
    auto rules = std::make_unique<orvane_race_rules>();
    if (pack->status != 0 ||
        orvane_content_registry_select(&pack->view, FIXTURE_PACK_COURSE_ID, 1, &selection) != ORVANE_CONTENT_OK ||
        orvane_course_open_race(&pack->view, &selection, race_record.get(), rules.get(), 0) != 0) {
        std::fprintf(stderr, "time_trial_ticks: fixture.pack's course could not be opened\n");
        return 1;
    }
    return measure("fixture.pack course", *rules);
}
