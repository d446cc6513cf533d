// Times the actor world of the largest course the configuration admits: 256 actors (placement
// orders are distinct over all families) spread over the eighteen families, 14 or 15 each.
// Figures: world init (target 5 ms), every view of the world per frame through one validating
// call and through one call per actor (target 2 ms a frame). Prints figures.
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "course3d_actors/actor_world.h"
#include "support/actor_fixture.h"
#include "support/bench_short.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    const std::vector<std::string>& names = actor_controllers();
    std::vector<actor_spec> actors;
    for (uint32_t k = 0; k < 256; ++k) {
        actor_spec a;
        a.controller = names[k % names.size()];
        a.order = k;
        a.x = int32_t(0x100000 + 0x10000 * k);
        a.anchor[0] = int32_t(k % 16) * 0x20000;
        a.anchor[1] = int32_t(k / 16) * 0x20000;
        if (a.controller == "common_props") a.code = 0x60000;
        actors.push_back(a);
    }
    auto course = actor_course(actors);
    char message[256];
    auto config = std::make_unique<orvane_mesh_course_actors_config>();
    if (!course->opened || !orvane_mesh_course_actors_config_open(&course->course, config.get(), message, sizeof message)) {
        std::fprintf(stderr, "open failed: %s %s\n", course->message, message);
        return 1;
    }
    const uint32_t n = orvane_mesh_course_actors_config_count(config.get());
    auto world = std::make_unique<orvane_mesh_course_actors>();
    double init = 1e9;
    const int rounds = bench_count(20, 1);
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        if (!orvane_mesh_course_actors_init(config.get(), world.get(), message, sizeof message)) {
            std::fprintf(stderr, "init failed: %s\n", message);
            return 1;
        }
        const double t = ms_since(start);
        init = t < init ? t : init;
    }
    std::printf("actor world init, %u actors: %.3f ms (target 5 ms)\n", n, init);

    std::vector<orvane_mesh_course_actor_view> views(n);
    double bulk = 1e9, single = 1e9;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        uint32_t count = 0;
        if (!orvane_mesh_course_actors_views(config.get(), world.get(), views.data(), n, &count)) return 1;
        double t = ms_since(start);
        bulk = t < bulk ? t : bulk;
        start = std::chrono::steady_clock::now();
        for (uint32_t i = 0; i < n; ++i)
            if (!orvane_mesh_course_actors_view(config.get(), world.get(), i, &views[i])) return 1;
        t = ms_since(start);
        single = t < single ? t : single;
    }
    std::printf("all views per frame, one validation: %.3f ms; one call per actor: %.3f ms (target 2 ms)\n", bulk,
                single);
    return 0;
}
