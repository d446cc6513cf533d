// Re-simulating a long recorded 3D Time Trial: a CPU-driven run of at least 200,000 ticks on the
// fixture ring with its item world (laps enough that it never finishes), recorded as a version 2
// stream and played back tick by tick, every tick proven. The time is scaled to 216,000 ticks,
// the longest replay; the aim is under 5 s. The same for an items-and-actors (version 3) run on
// the ring with every actor family under a sky.
#include <chrono>
#include <cstdio>
#include <memory>

#include "race3d/cpu_driver.h"
#include "race3d/mesh_replay.h"
#include "race3d/time_trial.h"
#include "support/bench_short.h"
#include "support/mesh_time_trial_actors.h"
#include "support/mesh_time_trial_run.h"

namespace {

using clock_type = std::chrono::steady_clock;
const uint32_t kTicks = bench_count(200000u, 2000u);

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
    auto v3 = mesh_tt_v3_open(0, true, true, 99);
    if (!v3->opened) {
        std::fprintf(stderr, "race3d_replay_verify: the actor ring did not open: %s\n", v3->message);
        return 1;
    }
    const mesh_tt_v3_recording a = mesh_tt_v3_record(*v3, kTicks);
    if (a.status != 0 && a.status != ORVANE_MESH_REPLAY_INVALID) {
        std::fprintf(stderr, "race3d_replay_verify: v3 recording failed (status %u) %s\n", a.status, a.message);
        return 1;
    }
    orvane_replay_memory in{const_cast<uint8_t*>(a.stream.data()), a.stream.size(), 0};
    orvane_replay_reader v3_reader{};
    orvane_replay_memory_reader(&v3_reader, &in);
    orvane_mesh_racer again = mesh_tt_v3_racer(*v3);
    std::unique_ptr<orvane_mesh_items> items = mesh_tt_v3_items(*v3);
    auto actors = std::make_unique<orvane_mesh_course_actors>(*v3->actors);
    const auto began = clock_type::now();
    orvane_mesh_replay_playback q{};
    uint32_t played = orvane_mesh_replay_playback_init_actors(&q, &v3_reader, &v3->compatibility, &again, items.get(),
                                                              v3->owner(), actors.get(), v3->actors_config.get());
    while (played == ORVANE_MESH_REPLAY_OK) played = orvane_mesh_replay_playback_tick(&q, nullptr);
    const double taken = std::chrono::duration<double>(clock_type::now() - began).count();
    if (q.ticks_played != a.ticks) {
        std::fprintf(stderr, "race3d_replay_verify: v3 playback stopped at tick %u of %u (%s)\n", q.ticks_played,
                     a.ticks, orvane_mesh_replay_status_name(played));
        return 1;
    }
    std::printf("3D replay verify (version 3, items and actors): %u ticks in %.2f s, %.2f s scaled to 216,000 "
                "(aim < 5 s)\n",
                q.ticks_played, taken, taken * 216000.0 / q.ticks_played);
    return 0;
}
