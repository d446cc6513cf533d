// The software 3D scene: perspective-correct, depth-tested, textured triangles drawn into a
// software frame. The 3D race's software back end, the 2D race's perspective ground and the 3D
// drivers drawn into the 2D race each keep one; the race hosts own theirs and close it at the end.
// Large quads are shared with a small pool of row workers made on first need; the same pool runs
// any job split into bands of rows (the 2D race frame at a high internal scale draws its rows on
// it).
//
// The record is caller storage, all zero before first use. Of the scene itself only the row
// workers and closing are built so far: a host can own a scene, lend its workers to the 2D race
// picture and give it back whether or not it was ever drawn into.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/software_frame.h"

struct SDL_Thread;
struct SDL_Semaphore;
struct orvane_scene_3d_workers;

struct orvane_scene_3d {
    uint32_t* depth;   // one malloc'd block of two planes of `capacity` entries, or null
    uint32_t* depth2;  // the second plane: depth + capacity
    size_t capacity;   // entries per plane; grows, never shrinks
    size_t width;      // physical size of the current target
    size_t height;
    orvane_software_frame target;  // borrowed pixels; none while `target.pixels` is null
    size_t band_start;  // rows that may be written: [start, end)
    size_t band_end;
    uint8_t blend_source;  // sixteenths; 16 and 0 replace
    uint8_t blend_destination;
    uint8_t depth_mode;  // 0 first plane only, 1 both planes
    orvane_scene_3d_workers* workers;
    uint8_t workers_tried;
    uint8_t fallback_reported;  // the 2D race's "drawn as a sprite instead" said once
};

// Camera-space x, y, z, then texture u, v.
struct orvane_scene_3d_vertex {
    double x;
    double y;
    double z;
    double u;
    double v;
};

struct orvane_scene_3d_projection {
    double focal_x;
    double focal_y;
    double centre_x;
    double centre_y;
    double near;
    double far;
};

// ARGB colour at (u, v); alpha 0 writes nothing. Quad samplers run on several threads at once
// and must only read their context.
using orvane_scene_3d_sampler = uint32_t (*)(const void* context, double u, double v);

constexpr uint32_t ORVANE_SCENE_3D_MAX_WORKERS = 7;

// Rows [first, last) of a job split into chunks; runs on the caller's thread or on a worker's, at
// the same time as other chunks, so it must write only inside its own rows.
using orvane_scene_3d_rows_job = void (*)(void* context, size_t first, size_t last);
struct orvane_scene_3d_rows_run;  // one run of a rows job, shared by the threads taking part

struct orvane_scene_3d_worker_slot {
    SDL_Thread* thread;
    SDL_Semaphore* start;
    SDL_Semaphore* done;  // shared by every slot
    orvane_scene_3d scene;  // private copy restricted to the slot's row band
    orvane_scene_3d_projection projection;
    orvane_scene_3d_vertex quad[4];
    orvane_scene_3d_sampler sampler;
    const void* sampler_context;
    uint8_t stop;  // read by the worker only after its start semaphore was signalled
    int result;
    orvane_scene_3d_workers* pool;  // the pool holding this slot
};

// Allocated with calloc; closing frees it.
struct orvane_scene_3d_workers {
    SDL_Semaphore* done;
    uint32_t count;  // 1..7
    orvane_scene_3d_worker_slot slots[ORVANE_SCENE_3D_MAX_WORKERS];
    // The rows job running now and who takes part (used atomically): the workers that joined it
    // in the low bits, and ORVANE_SCENE_3D_RUN_CLOSED once the caller has no more chunks to hand
    // out, after which none may join.
    orvane_scene_3d_rows_run* run;
    uint32_t run_state;
};

constexpr uint32_t ORVANE_SCENE_3D_RUN_CLOSED = 0x80000000u;

// Stops and joins the workers, frees the depth planes and zeroes the record. A never-used (all
// zero) scene and a null pointer are left as they are.
void orvane_scene_3d_close(orvane_scene_3d* scene);
// Stops and joins the scene's workers and frees the pool; the scene may later try again only
// after it is closed.
void orvane_scene_3d_workers_close(orvane_scene_3d* scene);

// Makes the scene's row workers once: `count` of them (1 to 7), or with 0 one fewer than the
// machine's logical cores (none on one core). The first failure to make a thread keeps the
// workers made so far. Returns how many workers the scene has; a scene that already tried keeps
// what it has. 0 for a null scene.
uint32_t orvane_scene_3d_workers_open(orvane_scene_3d* scene, uint32_t count);

// Runs `job` over rows [0, rows) in chunks of `granule` rows (0 reads as 1; the last chunk may be
// shorter). The calling thread and every worker take chunks in turn until none is left, so a
// thread may run several; the call returns when every chunk is done. A null scene, or one
// without workers, runs the whole range on the calling thread in one call. Opens the default
// workers on first use. Not reentrant: one job at a time per scene, from one thread.
void orvane_scene_3d_run_rows(orvane_scene_3d* scene, size_t rows, size_t granule, orvane_scene_3d_rows_job job,
                              void* context);
