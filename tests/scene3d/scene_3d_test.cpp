// Closing a software 3D scene: harmless on a scene never opened, and on a used one it stops and
// joins every row worker, frees the depth planes (the leak checker watches) and zeroes the record.
// The row workers run a job's rows once each.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "scene3d/scene_3d.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

bool all_zero(const orvane_scene_3d& scene) {
    static const orvane_scene_3d zero{};
    return std::memcmp(&scene, &zero, sizeof(scene)) == 0;
}

TEST(Scene3dClose, NeverOpenedSceneAndNullAreHarmless) {
    orvane_scene_3d scene{};
    orvane_scene_3d_close(&scene);
    EXPECT_TRUE(all_zero(scene));
    orvane_scene_3d_close(&scene);
    EXPECT_TRUE(all_zero(scene));
    orvane_scene_3d_close(nullptr);
    orvane_scene_3d_workers_close(nullptr);
}

TEST(Scene3dClose, FreesThePlanesAndForgetsEverything) {
    orvane_scene_3d scene{};
    uint32_t pixels[4] = {};
    scene.capacity = 4;
    scene.depth = static_cast<uint32_t*>(std::malloc(2 * scene.capacity * sizeof(uint32_t)));
    scene.depth2 = scene.depth + scene.capacity;
    scene.width = 2;
    scene.height = 2;
    orvane_software_frame_init(&scene.target, pixels, 2, 2);
    scene.band_end = 2;
    scene.blend_source = 16;
    scene.workers_tried = 1;
    scene.fallback_reported = 1;
    orvane_scene_3d_close(&scene);
    EXPECT_TRUE(all_zero(scene));
}

std::atomic<int> g_stopped{0};

// The worker protocol as the pool runs it: wait for the start signal, end when told to stop.
int worker_loop(void* data) {
    auto* slot = static_cast<orvane_scene_3d_worker_slot*>(data);
    for (;;) {
        SDL_WaitSemaphore(slot->start);
        if (slot->stop) break;
        slot->result = 1;
        SDL_SignalSemaphore(slot->done);
    }
    ++g_stopped;
    return 0;
}

TEST(Scene3dClose, StopsAndJoinsEveryWorker) {
    ASSERT_TRUE(SDL_Init(0));
    orvane_scene_3d scene{};
    auto* pool = static_cast<orvane_scene_3d_workers*>(std::calloc(1, sizeof(orvane_scene_3d_workers)));
    ASSERT_NE(pool, nullptr);
    pool->done = SDL_CreateSemaphore(0);
    pool->count = 3;
    for (uint32_t i = 0; i < pool->count; ++i) {
        orvane_scene_3d_worker_slot& slot = pool->slots[i];
        slot.done = pool->done;
        slot.start = SDL_CreateSemaphore(0);
        slot.thread = SDL_CreateThread(worker_loop, "ground rows", &slot);
        ASSERT_NE(slot.thread, nullptr);
    }
    // One round of work first, so the workers are really waiting again when the close comes.
    for (uint32_t i = 0; i < pool->count; ++i) SDL_SignalSemaphore(pool->slots[i].start);
    for (uint32_t i = 0; i < pool->count; ++i) SDL_WaitSemaphore(pool->done);
    scene.workers = pool;
    scene.workers_tried = 1;
    g_stopped = 0;
    orvane_scene_3d_close(&scene);
    EXPECT_EQ(g_stopped.load(), 3);
    EXPECT_TRUE(all_zero(scene));
    SDL_Quit();
}

// The pool on its own: every row of a job is run exactly once, whatever the chunk size, with
// and without workers, and back-to-back jobs do not mix.
TEST(Scene3dRows, EveryRowRunsOnce) {
    orvane_scene_3d workers{};
    ASSERT_EQ(orvane_scene_3d_workers_open(&workers, 3), 3u);
    for (orvane_scene_3d* scene : {static_cast<orvane_scene_3d*>(nullptr), &workers})
        for (size_t granule : {0u, 1u, 7u, 64u, 1000u})
            for (int round = 0; round < 20; ++round) {
                std::vector<uint8_t> seen(250, 0);
                orvane_scene_3d_run_rows(
                    scene, seen.size(), granule,
                    [](void* context, size_t first, size_t last) {
                        auto* rows = static_cast<std::vector<uint8_t>*>(context);
                        for (size_t r = first; r < last; ++r) ++(*rows)[r];
                    },
                    &seen);
                EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 250) << "granule " << granule;
            }
    orvane_scene_3d_close(&workers);
}

#if defined(__linux__)
// The default pool follows the cores the process may run on: pinned to two, it makes one worker
// (the caller is the other thread), whatever the machine has.
TEST(Scene3dRows, DefaultWorkersFollowTheCoresAllowed) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "fewer than two cores allowed";
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &two), ++taken;
    ASSERT_EQ(sched_setaffinity(0, sizeof(two), &two), 0);
    orvane_scene_3d scene{};
    const uint32_t made = orvane_scene_3d_workers_open(&scene, 0);
    orvane_scene_3d_close(&scene);
    ASSERT_EQ(sched_setaffinity(0, sizeof(allowed), &allowed), 0);
    EXPECT_EQ(made, 1u);
}
#endif

}  // namespace
