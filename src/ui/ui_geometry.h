// The geometry UI back end: draws a recorded UI draw list through SDL's 2D renderer on any
// accelerated renderer without a GPU device. Every command becomes triangles with premultiplied
// vertex colours, optionally textured from a persistent texture cache; distance-field glyphs go
// through the GL ES glyph pass on "opengles2" and are rasterised into cached textures elsewhere.
// Prepare builds the whole frame's vertices and batches; draw maps them into a target rectangle
// and submits them once.
#pragma once

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>

#include "canvas/ui_draw_list.h"

struct ui_geometry;

// Null (with "Geometry UI: create: accelerated SDL geometry renderer required") on a missing,
// nameless or "software" renderer; null without a text when memory runs out.
ui_geometry* ui_geometry_create(SDL_Renderer* renderer, char* error, size_t error_size);
// 1 when the whole list was prepared for a frame of width x height pixels, else 0 with
// "Geometry UI: stage: reason".
int ui_geometry_prepare(ui_geometry* geometry, const ui_draw_list* list, int32_t width, int32_t height, char* error,
                        size_t error_size);
// Draws the prepared frame into the target rectangle (x, y, width, height) of the renderer's
// current target; one prepare allows one draw. 0 without a prepare, for an unusable rectangle
// (no text) or on failure (with a text).
int ui_geometry_draw(ui_geometry* geometry, const float* target, char* error, size_t error_size);
void ui_geometry_forget_images(ui_geometry* geometry);
uint64_t ui_geometry_uploaded_bytes(const ui_geometry* geometry);
// The renderer textures and the glyph pass's GL objects the back end has made and not released;
// 0 for null. Beyond the textures of the cache (`ui_geometry_cached_images`) it stays the same
// from frame to frame.
uint64_t ui_geometry_live_objects(const ui_geometry* geometry);
uint64_t ui_geometry_cached_images(const ui_geometry* geometry);
// Prints the profile line when "TOVA_UI_GEOMETRY_PROFILE" was "1" at creation.
void ui_geometry_close(ui_geometry* geometry);
