// The OpenGL ES back end of the 3D frame: draws an orvane_render_frame with OpenGL ES 3.0 on the
// GL context of an "opengles2" SDL renderer, into an offscreen framebuffer whose colour texture
// it hands back wrapped as an SDL texture. Every operation that touches GL runs inside a
// boundary that flushes the renderer, saves the GL state this back end may change and puts it
// back exactly. A lost or replaced context makes it forget its GL objects without deleting them
// and rebuild them on the next draw. The same picture as the GPU back end, by the shared drawing
// rules (render3d/scene_rules.h), without the hd2d pass and the billboard light grade.
//
// Failures write "GLES scene: <stage>: <SDL error>" into the caller's text (nothing when null or
// size 0); success empties it. Main thread only.
#pragma once

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>

#include "render3d/render_frame.h"

struct orvane_render_gles;

orvane_render_gles* orvane_render_gles_create(SDL_Renderer* renderer, char* text, size_t text_size);
// The SDL texture (owned by the back end; valid until a draw of another size or close), or null.
SDL_Texture* orvane_render_gles_draw(orvane_render_gles* gles, const orvane_render_frame* frame, size_t width,
                                     size_t height, char* text, size_t text_size);
// The last drawn image as 0xAARRGGBB words, top row first, `stride` pixels apart.
int orvane_render_gles_read_pixels(orvane_render_gles* gles, uint32_t* destination, size_t stride, char* text,
                                   size_t text_size);
int orvane_render_gles_wait_idle(orvane_render_gles* gles, char* text, size_t text_size);
uint32_t orvane_render_gles_geometry_count(const orvane_render_gles* gles);
// Empties the content caches; the target and the returned texture stay.
void orvane_render_gles_forget_meshes(orvane_render_gles* gles);
// Marks the context lost: the next boundary drops every GL object without deleting it.
void orvane_render_gles_invalidate(orvane_render_gles* gles);
void orvane_render_gles_close(orvane_render_gles* gles);
