// Times the 3D kart tick on the fixture ring: one kart (aim 60,000 ticks a second, 1,000 times
// real time), eight karts with every pair's contact (aim 5,000 race ticks a second), and item
// bodies (aim 200,000 ticks a second). Prints figures.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "course3d_format/course_3d.h"
#include "course3d_format/kart_assets.h"
#include "course3d_physics/collision_index.h"
#include "course3d_physics/item_body.h"
#include "course3d_physics/kart_contacts.h"
#include "course3d_physics/kart_tick.h"
#include "support/bench_short.h"
#include "support/course3d_fixture.h"
#include "support/course3d_tables.h"

namespace {

// Runs three timed loops on one collision mesh: a lone kart, eight karts with pair contacts, and a
// single item body. The course, index and rules are loaded once, and the index must stay open
// until the last loop ends, since the mesh is obtained from it. Failed calls are counted and
// printed beside each rate instead of stopping the run. Lengths are fixed-point, with M as one
// unit.
constexpr int32_t M = 0x10000;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Throttle with a slow weave, so the karts keep moving and turning over the ring.
uint32_t input(int tick, int kart) {
    // Steering flips every 120 ticks, and each kart is 37 ticks ahead of the one before: kart 0
    // first flips at tick 120, kart 1 at tick 83.
    const int phase = (tick + 37 * kart) % 240;
    const int16_t steer = phase < 120 ? 9000 : -9000;
    // The cast keeps a negative steer within the low 16 bits: -9000 becomes 0xDCD8 and the word
    // 0x1DCD8. Without it, sign extension would set all the upper bits.
    return (1u << 16) | static_cast<uint16_t>(steer);
}

}  // namespace

int main() {
    c3d_pack ring;
    c3d_pack_build(course3d_fixture_entries(), ring);
    orvane_course_3d course;
    if (!orvane_course_3d_open(&ring.view, COURSE3D_FIXTURE_ID, &course, nullptr, 0)) return 1;
    orvane_mesh_collision_index* index = orvane_mesh_collision_index_create(&course, nullptr, 0);
    orvane_mesh_kart_rules rules;
    orvane_mesh_item_rules items;
    // The index is tested first, so neither rules load runs without one.
    if (!index || !orvane_mesh_kart_rules_asset_load(&ring.view, COURSE3D_FIXTURE_ID, &rules) ||
        !orvane_mesh_item_rules_asset_load(&ring.view, COURSE3D_FIXTURE_ID, &items))
        return 1;
    const orvane_mesh* mesh = orvane_mesh_collision_index_course(index);

    orvane_mesh_kart_state karts[8];
    for (int k = 0; k < 8; ++k) {
        // Two rows of four, 3 M apart: kart 5 starts at x = -2 M, y = 15 M. The height comes from
        // the rules, so it follows the body size.
        const int32_t p[3] = {(k % 4) * 3 * M - 5 * M, 12 * M + (k / 4) * 3 * M, rules.body_radius + rules.body_height};
        const int32_t h[3] = {M, 0, 0};
        if (orvane_mesh_kart_init(&karts[k], &rules, p, h) != 0) return 1;
    }
    orvane_mesh_kart_events events;
    const int solo_ticks = bench_count(60000, 600);
    int failed = 0;
    // A copy, so karts[0] is still at its starting place when the eight-kart loop begins.
    orvane_mesh_kart_state solo = karts[0];
    auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < solo_ticks; ++t) failed += orvane_mesh_kart_tick(&solo, &rules, mesh, input(t, 0), &events) != 0;
    // The clock is read while the arguments are evaluated, before anything is printed.
    std::printf("one kart: %.0f ticks a second (%d failed; aim 60000)\n", solo_ticks / seconds_since(start), failed);

    const int race_ticks = bench_count(5000, 50);
    failed = 0;
    start = std::chrono::steady_clock::now();
    for (int t = 0; t < race_ticks; ++t) {
        // All eight karts move before any contact is resolved, so each pair meets at positions
        // from the same tick.
        for (int k = 0; k < 8; ++k) failed += orvane_mesh_kart_tick(&karts[k], &rules, mesh, input(t, k), &events) != 0;
        // Starting b at a + 1 visits each pair once, 28 in all. With the eight kart ticks, one
        // race tick can add up to 36 to failed.
        for (int a = 0; a < 8; ++a)
            for (int b = a + 1; b < 8; ++b) failed += orvane_mesh_karts_contact(&karts[a], &rules, &karts[b], &rules) != 0;
    }
    std::printf("eight karts with contacts: %.0f race ticks a second (%d failed; aim 5000)\n",
                race_ticks / seconds_since(start), failed);

    const int item_ticks = bench_count(200000, 2000);
    failed = 0;
    orvane_mesh_item_motion body;
    const orvane_fixed_3d_vec at{0, 12 * M, M}, v{10 * M, 3 * M, 0};
    orvane_mesh_item_motion_init(&body, 0, &at, &v);
    orvane_mesh_item_motion_events item_events;
    start = std::chrono::steady_clock::now();
    for (int t = 0; t < item_ticks; ++t) {
        if (orvane_mesh_item_motion_tick(&body, &items, mesh, 0x20000000, &item_events) != 0) {
            ++failed;
            // A body whose tick returns nonzero starts again from the same place and velocity, so
            // the loop always runs its full count; the restart is timed too.
            orvane_mesh_item_motion_init(&body, 0, &at, &v);
        }
    }
    std::printf("item bodies: %.0f ticks a second (%d restarted; aim 200000)\n", item_ticks / seconds_since(start),
                failed);
    orvane_mesh_collision_index_close(index);
    return 0;
}
