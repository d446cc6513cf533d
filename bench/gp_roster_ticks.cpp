// Grand Prix roster ticks per second on one core: seven CPU rivals race fixture.pack's course
// (its routes moved to the zone exits, as in the long-run tests) around a hand-moved player for
// 60,000 ticks, with terrain, coins and props; best of three runs. The base game runs 59.7275
// ticks a second; the ratio says how many times faster than real time one core ticks a roster.
#include <chrono>
#include <cstdio>
#include <vector>

#include "pack/asset_pack.h"
#include "pack/course_open.h"
#include "gp2d/gp_roster_tick.h"
#include "support/bench_short.h"
#include "support/fixture_pack.h"
#include "support/gp_rival_run.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr double kBaseGameTicksPerSecond = 59.7275;
const uint32_t kTicks = bench_count(60000u, 600u);
const int kBestOf = bench_count(3, 1);

}  // namespace

int main() {
    const std::vector<uint8_t> image = gp_rival_run_exit_route_pack(fixture_pack_entries(), {FIXTURE_PACK_COURSE_ID});
    orvane_asset_pack pack{};
    if (orvane_asset_pack_open(image.data(), image.size(), &pack) != 0) {
        std::fprintf(stderr, "gp_roster_ticks: fixture.pack did not open\n");
        return 1;
    }
    std::printf("Grand Prix roster ticks per second on one core (fixture.pack's course, 7 rivals, %u ticks, best of %d)\n",
                kTicks, kBestOf);
    double best = 0;
    uint32_t finished = 0;
    for (int attempt = 0; attempt < kBestOf; ++attempt) {
        gp_rival_run run;
        const int opened = gp_rival_run_open(&run, &pack, FIXTURE_PACK_COURSE_ID);
        if (opened != 0) {
            std::fprintf(stderr, "gp_roster_ticks: the race did not open (step %d)\n", opened);
            return 1;
        }
        const auto start = clock_type::now();
        for (uint32_t tick = 0; tick < kTicks; ++tick) {
            const int status = gp_rival_run_tick(&run);
            if (status != 0) {
                std::fprintf(stderr, "gp_roster_ticks: tick %u failed (status %d)\n", tick, status);
                return 1;
            }
        }
        const double elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
        const double rate = elapsed > 0 ? kTicks / elapsed : 0;
        if (rate > best) best = rate;
        finished = 0;
        for (uint32_t k = 1; k < 8; ++k) finished += (run.roster->racers[k].flags & ORVANE_GP_RACER_FINISHED) != 0;
    }
    std::printf("%.0f roster ticks/s, %.1f x the base game's %.4f ticks/s (%u of 7 rivals finished)\n", best,
                best / kBaseGameTicksPerSecond, kBaseGameTicksPerSecond, finished);
    return 0;
}
