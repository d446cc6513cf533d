// Closing a software 3D scene: its row workers, then its depth planes.
#include "scene3d/scene_3d.h"

#include <SDL3/SDL.h>

#include <cstdlib>
#include <cstring>

void orvane_scene_3d_workers_close(orvane_scene_3d* scene) {
    if (scene == nullptr || scene->workers == nullptr) return;
    orvane_scene_3d_workers* pool = scene->workers;
    // Every worker is told to stop before any is waited for, so they wind down together.
    for (orvane_scene_3d_worker_slot& slot : pool->slots) {
        if (slot.thread == nullptr) continue;
        slot.stop = 1;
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
