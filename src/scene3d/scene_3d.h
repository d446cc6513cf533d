// The software 3D scene: perspective-correct, depth-tested, textured triangles drawn into a
// software frame. The 3D race's software back end, the 2D race's perspective ground and the 3D
// drivers drawn into the 2D race each keep one; the race hosts own theirs and close it at the end.
// Large quads are shared with a small pool of row workers made on first need.
//
// The record is caller storage, all zero before first use. Only closing is built so far: a host
// can own a scene and give it back whether or not it was ever drawn into.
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
};

// Allocated with calloc; closing frees it.
struct orvane_scene_3d_workers {
    SDL_Semaphore* done;
    uint32_t count;  // 1..7
    orvane_scene_3d_worker_slot slots[ORVANE_SCENE_3D_MAX_WORKERS];
};

// Stops and joins the workers, frees the depth planes and zeroes the record. A never-used (all
// zero) scene and a null pointer are left as they are.
void orvane_scene_3d_close(orvane_scene_3d* scene);
// Stops and joins the scene's workers and frees the pool; the scene may later try again only
// after it is closed.
void orvane_scene_3d_workers_close(orvane_scene_3d* scene);
