// The software back end of the 3D frame: draws an orvane_render_frame into a caller's software
// frame with one software scene per view. It draws what needs no blending or shader work
// (opaque and alpha-tested textured triangles, tint and additive colour, back-face culling,
// per-view clearing) and refuses the rest with a message naming the GPU/GLES back end. It is the
// reference picture the other back ends are compared with.
//
// A frame is drawn in two jobs shared on the first scene's row workers: every triangle is moved
// to camera space, culled, clipped and set up for filling once (in chunks of triangles, each
// chunk binning its triangles to bands of rows), then, once every chunk is set up, the threads
// fill the bands, each band drawing its triangles in submission order. A pixel's bytes do not depend on
// the bands, so the picture is the same with any number of threads.
#pragma once

#include <cstddef>

#include "frame/software_frame.h"
#include "render3d/render_frame.h"
#include "scene3d/scene_3d.h"

struct orvane_render_cpu_work;  // the frame's triangles and bands, kept between frames

// Caller storage, all zero before first use; the scenes keep their depth planes between frames.
struct orvane_render_cpu {
    orvane_scene_3d scenes[ORVANE_RENDER_MAX_VIEWS];
    // Threads drawing a frame, read at the first draw: 0 one per core the process may run on, 1
    // the calling thread alone, n the caller and n - 1 row workers (at most 8 in all).
    uint32_t threads;
    orvane_render_cpu_work* work;
};

// 1 drawn; 0 with "3D render scene: %s" in the text. The target's viewports are in its physical
// pixels (width x scale by height x scale). Nothing is drawn when the failure comes before the
// views are cleared.
int orvane_render_cpu_draw(orvane_render_cpu* cpu, const orvane_render_frame* frame,
                           const orvane_software_frame* target, char* text, size_t text_size);
// Why this back end cannot draw the mesh (its vertex colours, or a material that blends, is a sky
// or animates its texture), or null when it can. The draw refuses an instance of such a mesh with
// the same text; hosts ask before starting what they would draw here.
const char* orvane_render_cpu_mesh_refusal(const orvane_render_mesh* mesh);
// Closes the four scenes (stopping the row workers), frees the work and zeroes the record; null is
// harmless.
void orvane_render_cpu_close(orvane_render_cpu* cpu);
