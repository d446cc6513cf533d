// The GL ES glyph pass of the geometry back end on the "opengles2" renderer: distance-field
// glyphs drawn by a small GL ES program of its own inside SDL's GL context, between SDL's own
// draws. Around its GL work it flushes SDL, captures the GL state SDL relies on and restores it
// afterwards. Entry points are looked up through SDL, never linked.
#pragma once

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>

struct ui_gles_font;

// None unless the renderer's name is "opengles2"; makes no GL call.
ui_gles_font* ui_gles_font_create(SDL_Renderer* renderer);
// Uploads the frame's prepared vertices (glyph quads carry SDF texel coordinates); loads the
// entry points and builds the program on first need. 1, or 0 with "GLES UI font: stage: reason".
int ui_gles_font_prepare(ui_gles_font* font, const SDL_Vertex* vertices, uint64_t vertex_count, char* error,
                         size_t error_size);
// Opens a glyph run drawing the frame (frame width x height) into the target rectangle.
int ui_gles_font_begin(ui_gles_font* font, const float* target, int32_t frame_width, int32_t frame_height,
                       char* error, size_t error_size);
// One glyph batch of the open run; clip is x, y, width, height in frame pixels. Failures leave
// their reason in SDL's error text.
int ui_gles_font_draw(ui_gles_font* font, SDL_Texture* texture, uint64_t first_vertex, uint64_t vertex_count,
                      const int32_t* clip, uint32_t sdf_width, float scale, float dilation, float softness,
                      float opacity, uint32_t sdf_height, uint32_t color);
// Closes the run by restoring the captured state (1 when no run is open).
int ui_gles_font_end(ui_gles_font* font);
// Deletes the program and buffer (when their context is current); the next prepare rebuilds.
void ui_gles_font_forget(ui_gles_font* font);
// The GL program and buffer the pass holds (0 to 2; 0 for null).
uint32_t ui_gles_font_live_objects(const ui_gles_font* font);
void ui_gles_font_close(ui_gles_font* font);
