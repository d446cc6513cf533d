// Times the per-tick work of the largest actor world a course admits: 256 actors (placement
// orders are distinct over all families, so 14 or 15 of each family) with eight karts driving
// onto them in turn. Figures: actor tick, contacts and checksum per race tick (target 2,000
// ticks a second) and the checksum alone in nanoseconds. Prints figures.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "course3d_actors/actor_tick.h"
#include "course3d_actors/checksum.h"
#include "course3d_actors/contacts.h"
#include "support/actor_race.h"
#include "support/bench_short.h"

int main() {
    const std::vector<std::string>& names = actor_controllers();
    std::vector<actor_spec> actors;
    for (uint32_t k = 0; k < 256; ++k) {
        actor_spec a = actor_at(names[k % names.size()], k, 0);
        a.x = int32_t(0x100000 + 0x10000 * k);
        a.anchor[0] = int32_t(k % 16) * 0x30000;
        a.anchor[1] = int32_t(k / 16) * 0x30000;
        actors.push_back(a);
    }
    auto race = actor_race_open(actors, 8, 2);
    if (!race) return 1;
    const uint32_t n = orvane_mesh_course_actors_config_count(race->config.get());
    const uint32_t TICKS = bench_count(2000u, 50u);
    uint64_t sink = 0;
    uint32_t resolved = 0;
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t t = 0; t < TICKS; ++t) {
        if (!orvane_mesh_course_actors_advance_events(race->config.get(), race->world.get(), race->racers, 8,
                                                      &race->events, race->message, sizeof race->message)) {
            std::fprintf(stderr, "tick %u: %s\n", t, race->message);
            return 1;
        }
        for (uint32_t r = 0; r < 8; ++r) {
            orvane_mesh_course_actor_pose pose{};
            if (orvane_mesh_course_actors_pose(race->config.get(), race->world.get(), (t / 8 + r * 31) % n, &pose)) {
                const int32_t at[3] = {pose.x - 0x10000, pose.y, pose.z};
                actor_race_place(*race, r, at, 4 * 0x10000);
            }
        }
        // A refused contact (a pose out of the kart's range) still costs its checks.
        resolved += orvane_mesh_course_actors_resolve(race->config.get(), race->world.get(), race->items.get(),
                                                      &race->owner, race->racers, 8, &race->events, race->message,
                                                      sizeof race->message);
        sink ^= orvane_mesh_course_actors_checksum(race->world.get());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("actor tick + contacts + checksum, %u actors, 8 karts: %.0f ticks a second (target 2,000); %u of %u "
                "resolutions committed\n",
                n, TICKS / seconds, resolved, TICKS);
    const uint32_t SUMS = bench_count(20000u, 200u);
    const auto hash_start = std::chrono::steady_clock::now();
    for (uint32_t k = 0; k < SUMS; ++k) {
        race->world->tick = k;
        sink ^= orvane_mesh_course_actors_checksum(race->world.get());
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - hash_start).count();
    std::printf("checksum: %.0f ns (sink %llx)\n", ns / SUMS, static_cast<unsigned long long>(sink));
    return 0;
}
