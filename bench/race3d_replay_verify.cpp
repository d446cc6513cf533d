// Re-simulating a long recorded 3D Time Trial: a CPU-driven run of at least 200,000 ticks on the
// fixture ring with its item world (laps enough that it never finishes), recorded as a version 2
// stream and played back tick by tick, every tick proven. The time is scaled to 216,000 ticks,
// the longest replay; the aim is under 5 s. An items-and-actors (version 3) replay needs the
// course actors' tick, which this build does not have.
#include <chrono>
#include <cstdio>
#include <memory>

#include "race3d/cpu_driver.h"
#include "race3d/mesh_replay.h"
#include "race3d/time_trial.h"
#include "support/mesh_time_trial_run.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr uint32_t kTicks = 200000;

}  // namespace

int main() {
    auto c = mesh_tt_course_open(99);
    if (!c->opened) {
        std::fprintf(stderr, "race3d_replay_verify: the fixture ring did not open\n");
        return 1;
    }
    const mesh_tt_recording r = mesh_tt_record(*c, true, 7, kTicks);
    if (r.status != 0 && r.status != ORVANE_MESH_REPLAY_INVALID) {
        std::fprintf(stderr, "race3d_replay_verify: recording failed (status %u)\n", r.status);
        return 1;
    }
    std::vector<uint8_t> stream = r.stream;
    orvane_replay_memory memory{stream.data(), stream.size(), 0};
    orvane_replay_reader reader{};
    orvane_replay_memory_reader(&reader, &memory);
    orvane_mesh_racer racer = mesh_tt_racer(*c);
    auto world = std::make_unique<orvane_mesh_items>();
    if (orvane_mesh_items_init(world.get(), &c->config, 7, nullptr, 0) != 0) return 1;
    const auto start = clock_type::now();
    orvane_mesh_replay_playback p{};
    uint32_t status = orvane_mesh_replay_playback_init_items(&p, &reader, &c->compatibility, &racer, world.get(),
                                                             &c->config);
    while (status == ORVANE_MESH_REPLAY_OK) status = orvane_mesh_replay_playback_tick(&p, nullptr);
    const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    // An unfinished run has no end record: the stream ends after its last proven tick.
    if (p.ticks_played != r.ticks) {
        std::fprintf(stderr, "race3d_replay_verify: playback stopped at tick %u of %u (%s)\n", p.ticks_played,
                     r.ticks, orvane_mesh_replay_status_name(status));
        return 1;
    }
    std::printf("3D replay verify (version 2, items): %u ticks in %.2f s, %.2f s scaled to 216,000 (aim < 5 s)\n",
                p.ticks_played, seconds, seconds * 216000.0 / p.ticks_played);
    std::printf("3D replay verify (version 3, items and actors): %s\n", orvane_mesh_course_actors_unavailable);
    return 0;
}
