// Times the 3D sky's heavy parts: decoding an MPA1 palette of 128 bindings whose animation
// enumerates several hundred palettes (target 50 ms), and sky advances of the fixture ring's
// sunset with eight racers and the palette tick (target 100,000 a second). Prints figures.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "course3d_actors/sky.h"
#include "support/bench_short.h"
#include "support/sky_payloads.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The palette ambient with a stage lane of six steps, each writing colour 64 its own way.
mpa1_spec large_palette() {
    mpa1_spec spec;
    spec.bindings.clear();
    for (uint32_t i = 0; i < 128; ++i) spec.bindings.push_back(mpa1_binding_spec{i < 64 ? 97u : 101u, i + 1, 0, 32, 32});
    spec.ambient = palette_ambient(false);
    ambient_lane_spec stage;
    stage.priority = 1;
    stage.first_entry = 64;
    stage.frame_count = 6;
    spec.ambient.lanes.push_back(stage);
    for (uint16_t s = 0; s < 6; ++s) {
        spec.ambient.scripts.push_back(ambient_script_spec{4, uint16_t(64 + s), 1});
        spec.ambient.patches.push_back(ambient_patch_spec{1, 0, 0, 1, 0, uint32_t(300 + 2 * s)});
    }
    return spec;
}

}  // namespace

int main() {
    const std::vector<uint8_t> payload = mpa1_payload(large_palette());
    auto config = std::make_unique<orvane_mesh_palette_config>();
    char message[256];
    double best = 1e9;
    for (int round = 0, rounds = bench_count(5, 1); round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        if (!orvane_mesh_palette_decode(payload.data(), payload.size(), 7, config.get(), message, sizeof message)) {
            std::fprintf(stderr, "decode failed: %s\n", message);
            return 1;
        }
        const double t = ms_since(start);
        best = t < best ? t : best;
    }
    std::printf("MPA1 decode, 128 bindings, %u variants: %.3f ms (target 50 ms)\n", config->variant_count, best);

    auto course = sky_fixture(4);
    auto sky = std::make_unique<orvane_mesh_sky_config>();
    int32_t rows[3];
    if (!course->opened || !orvane_mesh_sky_config_open(&course->course, sky.get(), rows, message, sizeof message)) {
        std::fprintf(stderr, "sky open failed: %s %s\n", course->message, message);
        return 1;
    }
    auto state = std::make_unique<orvane_mesh_sky_state>();
    orvane_mesh_sky_init(sky.get(), state.get());
    orvane_mesh_sky_racer_input racers[8];
    for (uint32_t r = 0; r < 8; ++r) racers[r] = {3, r % 2, 1};
    const int advances = bench_count(100000, 1000);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < advances; ++i) {
        if (!orvane_mesh_sky_advance_racers(sky.get(), state.get(), state.get(), racers, 8, 0)) {
            std::fprintf(stderr, "advance %d failed\n", i);
            return 1;
        }
    }
    const double seconds = ms_since(start) / 1000.0;
    std::printf("sky advances, 8 racers with the palette: %.0f a second (target 100000)\n", advances / seconds);
    return 0;
}
