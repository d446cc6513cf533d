// The scene3d module: the software 3D scene with its row-worker pool (this header), the 2D race's
// road drawn as one perspective quad (`race_ground_3d`) and bound models drawn in the 2D race in
// place of sprites (`model_render`). The race hosts own one and lend its workers to the 2D race
// picture.
//
// The software 3D scene: perspective-correct, depth-tested, textured triangles drawn into a
// software frame. The 3D race's software back end, the 2D race's perspective ground and the 3D
// drivers drawn into the 2D race each keep one; the race hosts own theirs and close it at the end.
// Large quads are shared with a small pool of row workers made on first need; the same pool runs
// any job split into bands of rows (the 2D race frame at a high internal scale draws its rows on
// it).
//
// The record is caller storage, all zero before first use: begun on a frame (any number of
// times; each begin clears both depth planes), drawn into, closed. Everything is in doubles until
// the depth value; colours come from a caller's sampler, so the scene knows nothing of textures.
// Depth values are camera-space z x 65536, truncated, at most 0xFFFFFFFE; 0xFFFFFFFF is the
// cleared (farthest) value and smaller is nearer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/software_frame.h"
#include "race_view/race_camera.h"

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
    size_t band_start;             // rows that may be written: [start, end)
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
    SDL_Semaphore* done;    // shared by every slot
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
// logical cores the process may run on (none on one core). The first failure to make a thread keeps the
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

// Sizes the scene to the frame (physical pixels: logical size x scale), clears both depth planes
// and resets the band to every row, blend to 16/0 and the depth mode to 0. 0 when the frame has
// no pixels or no size, its stride is below its physical width, a size overflows, or the planes
// cannot grow (the old ones stay).
int orvane_scene_3d_begin(orvane_scene_3d* scene, const orvane_software_frame* frame);
// As begin, but the depth planes keep whatever they held: for a caller that clears the rows it
// draws itself (on the thread that draws them).
int orvane_scene_3d_begin_uncleared(orvane_scene_3d* scene, const orvane_software_frame* frame);

// Every check of a triangle draw, without drawing.
int orvane_scene_3d_triangle_validate(const orvane_scene_3d* scene, const orvane_scene_3d_projection* projection,
                                      const orvane_scene_3d_vertex* triangle);
// Draws three vertices, clipped to near/far and the screen, depth-tested. A triangle wholly
// outside is a success with nothing drawn.
int orvane_scene_3d_triangle(orvane_scene_3d* scene, const orvane_scene_3d_projection* projection,
                             const orvane_scene_3d_vertex* triangle, orvane_scene_3d_sampler sampler,
                             const void* context);
// Triangles (0, 1, 2) and (0, 2, 3) of four vertices, both checked before either is drawn; a band
// of at least 8 rows and 262,144 pixels is shared with the row workers (made on first need).
int orvane_scene_3d_quad_readonly(orvane_scene_3d* scene, const orvane_scene_3d_projection* projection,
                                  const orvane_scene_3d_vertex* quad, orvane_scene_3d_sampler sampler,
                                  const void* context);
// 1/0 when the workers drew the quad with the caller, -1 when the caller must draw it itself
// (band too small, no workers on this machine, or they could not be made).
int orvane_scene_3d_workers_quad(orvane_scene_3d* scene, const orvane_scene_3d_projection* projection,
                                 const orvane_scene_3d_vertex* quad, orvane_scene_3d_sampler sampler,
                                 const void* context);
// The depth-tested store of one physical pixel; 1 when it was written.
int orvane_scene_3d_depth_store(orvane_scene_3d* scene, size_t column, size_t row, uint32_t depth, uint32_t colour);

// The road map of a 2D course as the 3D ground reads it.
struct orvane_race_ground_3d_map {
    const uint8_t* map;   // one tile number per cell, row-major
    size_t map_capacity;  // entries
    size_t map_width;     // tiles
    size_t map_height;
    const uint8_t* tiles;     // 64 palette indices per 8 x 8 tile, row-major
    size_t tiles_size;        // bytes
    const uint16_t* palette;  // 15-bit BGR colours (red in bits 0..4)
    size_t palette_count;
};

// What the ground sampler reads: the map, its size in pixels, the wrap masks (size - 1 for a power
// of two, else 0 meaning modulo), the snapping tolerance and the palette as ARGB (0 transparent).
struct orvane_race_ground_3d_sampler {
    const orvane_race_ground_3d_map* map;
    int64_t width;  // pixels
    int64_t height;
    int64_t mask_x;
    int64_t mask_y;
    double tolerance;
    uint32_t palette[256];
};

constexpr int ORVANE_RACE_GROUND_3D_DRAWN = 0;
constexpr int ORVANE_RACE_GROUND_3D_UNUSABLE = 1;  // scene or arguments
constexpr int ORVANE_RACE_GROUND_3D_BAD_MAP = 2;
constexpr int ORVANE_RACE_GROUND_3D_NO_CAMERA = 3;  // the caller falls back to its 2D ground

// Draws the road map as one perspective quad through the 2D race camera into the begun scene,
// within its row band and with its blend and depth mode. `centre_offset` moves the centre down
// (physical pixels); the 2D race passes near 1 and far 65535.
int orvane_race_ground_3d_render(orvane_scene_3d* scene, const orvane_race_ground_3d_map* map,
                                 const orvane_race_camera* camera, const orvane_camera_projection* projection,
                                 double centre_offset, double near, double far);
// Checks the map (status 0 or 2) and fills the sampler with the given tolerance.
int orvane_race_ground_3d_sampler_init(orvane_race_ground_3d_sampler* sampler, const orvane_race_ground_3d_map* map,
                                       double tolerance);
// The ground colour at road-map pixel (u, v).
uint32_t orvane_race_ground_3d_sample(const void* sampler, double u, double v);
