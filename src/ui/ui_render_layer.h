// The geometry back end's stand-in for what SDL 3.2's renderer lacks: texture addressing modes.
// SDL 3.2 repeats the texture of a geometry call whose coordinates leave 0..1, while the UI
// samples clamped to the edge; so this layer clamps the coordinates itself, cutting triangles
// where their coordinates cross 0 or 1 so that the result equals clamping every pixel. With
// SDL 3.4 the clamp address mode replaces this file.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>

// Submits `count` vertices as triangles (no indices); with a texture, the coordinates are
// clamped into 0..1 as described.
bool ui_render_layer_geometry(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Vertex* vertices,
                              uint64_t count);
