// The software 3D scene's row workers (made, run, stopped) and closing the scene.
#include "scene3d/scene_3d.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sched.h>
#endif

struct orvane_scene_3d_rows_run {
    orvane_scene_3d_rows_job job;
    void* context;
    size_t rows;
    size_t granule;
    std::atomic<size_t> next;  // the first row of the next chunk to take
};

namespace {

// Takes chunks of the run until none is left.
void take_chunks(orvane_scene_3d_rows_run* run) {
    for (;;) {
        const size_t first = run->next.fetch_add(run->granule, std::memory_order_relaxed);
        if (first >= run->rows) return;
        run->job(run->context, first, std::min(run->rows, first + run->granule));
    }
}

// Joins the pool's current rows job unless it is closed: a worker woken late, after the caller
// ran out of chunks, must not touch the run (it lives on the caller's stack), and the caller
// does not wait for it.
void join_run(orvane_scene_3d_workers* pool) {
    std::atomic_ref<uint32_t> state(pool->run_state);
    uint32_t seen = state.load(std::memory_order_acquire);
    do {
        if (seen & ORVANE_SCENE_3D_RUN_CLOSED) return;
    } while (!state.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel, std::memory_order_acquire));
    take_chunks(pool->run);
    // The last worker out of a closed run tells the caller.
    const uint32_t before = state.fetch_sub(1, std::memory_order_acq_rel);
    if (before == (ORVANE_SCENE_3D_RUN_CLOSED | 1u)) SDL_SignalSemaphore(pool->done);
}

// Waits for a start signal and joins the current rows job; ends when told to stop.
int worker_main(void* data) {
    auto* slot = static_cast<orvane_scene_3d_worker_slot*>(data);
    for (;;) {
        SDL_WaitSemaphore(slot->start);
        // A late wake from a run that did not wait for this worker may read the flag while the
        // pool is closing, hence the atomic read.
        if (std::atomic_ref<uint8_t>(slot->stop).load(std::memory_order_acquire)) break;
        join_run(slot->pool);
    }
    return 0;
}

// The logical cores this process may run on: fewer than the machine's when it is pinned to some,
// and more threads than that would only take turns on them.
int usable_cores() {
    const int machine = SDL_GetNumLogicalCPUCores();
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int allowed = CPU_COUNT(&set);
        if (allowed > 0) return std::min(machine, allowed);
    }
#endif
    return machine;
}

}  // namespace

uint32_t orvane_scene_3d_workers_open(orvane_scene_3d* scene, uint32_t count) {
    if (scene == nullptr) return 0;
    if (scene->workers_tried) return scene->workers != nullptr ? scene->workers->count : 0;
    scene->workers_tried = 1;
    if (count == 0) {
        const int cores = usable_cores();
        count = cores > 1 ? static_cast<uint32_t>(cores - 1) : 0;
    }
    count = std::min(count, ORVANE_SCENE_3D_MAX_WORKERS);
    if (count == 0) return 0;
    auto* pool = static_cast<orvane_scene_3d_workers*>(std::calloc(1, sizeof(orvane_scene_3d_workers)));
    if (pool == nullptr) return 0;
    pool->done = SDL_CreateSemaphore(0);
    if (pool->done == nullptr) {
        std::free(pool);
        return 0;
    }
    pool->run_state = ORVANE_SCENE_3D_RUN_CLOSED;
    scene->workers = pool;
    for (uint32_t i = 0; i < count; ++i) {
        orvane_scene_3d_worker_slot& slot = pool->slots[i];
        slot.done = pool->done;
        slot.pool = pool;
        slot.start = SDL_CreateSemaphore(0);
        if (slot.start != nullptr) slot.thread = SDL_CreateThread(worker_main, "ground rows", &slot);
        if (slot.thread == nullptr) {
            if (slot.start != nullptr) SDL_DestroySemaphore(slot.start);
            slot.start = nullptr;
            break;
        }
        pool->count = i + 1;
    }
    if (pool->count == 0) {
        orvane_scene_3d_workers_close(scene);
        scene->workers_tried = 1;
        return 0;
    }
    return pool->count;
}

void orvane_scene_3d_run_rows(orvane_scene_3d* scene, size_t rows, size_t granule, orvane_scene_3d_rows_job job,
                              void* context) {
    if (job == nullptr || rows == 0) return;
    const size_t g = granule == 0 ? 1 : granule;
    const uint32_t workers = scene != nullptr ? orvane_scene_3d_workers_open(scene, 0) : 0;
    const size_t chunks = (rows + g - 1) / g;
    if (workers == 0 || chunks <= 1) {
        job(context, 0, rows);
        return;
    }
    orvane_scene_3d_rows_run run{job, context, rows, g, {0}};
    orvane_scene_3d_workers* pool = scene->workers;
    std::atomic_ref<uint32_t> state(pool->run_state);
    pool->run = &run;
    state.store(0, std::memory_order_release);
    // No more workers are woken than there are chunks besides the caller's first.
    const size_t woken = std::min<size_t>(workers, chunks - 1);
    for (size_t k = 0; k < woken; ++k) SDL_SignalSemaphore(pool->slots[k].start);
    take_chunks(&run);
    // Every chunk is taken: close the run, then wait only for the workers inside it.
    if ((state.fetch_or(ORVANE_SCENE_3D_RUN_CLOSED, std::memory_order_acq_rel) & ~ORVANE_SCENE_3D_RUN_CLOSED) != 0)
        SDL_WaitSemaphore(pool->done);
    pool->run = nullptr;
}

void orvane_scene_3d_workers_close(orvane_scene_3d* scene) {
    if (scene == nullptr || scene->workers == nullptr) return;
    orvane_scene_3d_workers* pool = scene->workers;
    // Every worker is told to stop before any is waited for, so they wind down together.
    for (orvane_scene_3d_worker_slot& slot : pool->slots) {
        if (slot.thread == nullptr) continue;
        std::atomic_ref<uint8_t>(slot.stop).store(1, std::memory_order_release);
        if (slot.start != nullptr) SDL_SignalSemaphore(slot.start);
    }
    for (orvane_scene_3d_worker_slot& slot : pool->slots) {
        if (slot.thread != nullptr) SDL_WaitThread(slot.thread, nullptr);
        if (slot.start != nullptr) SDL_DestroySemaphore(slot.start);
        slot.thread = nullptr;
        slot.start = nullptr;
    }
    if (pool->done != nullptr) SDL_DestroySemaphore(pool->done);
    std::free(pool);
    scene->workers = nullptr;
}

void orvane_scene_3d_close(orvane_scene_3d* scene) {
    if (scene == nullptr) return;
    orvane_scene_3d_workers_close(scene);
    std::free(scene->depth);
    std::memset(scene, 0, sizeof(*scene));
}
