// The geometry back end's record and the operations its parts share: the batch and vertex store,
// the per-frame resolved texture hints and the persistent texture cache (ui_geometry.cpp), shape
// tessellation (ui_geometry_shapes.cpp), and images, glyphs and the menu background
// (ui_geometry_content.cpp). Tests read the prepared frame through it.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>

#include "canvas/ui_draw_list.h"
#include "ui/ui_geometry.h"

struct ui_gles_font;

constexpr uint32_t UI_GEOMETRY_BATCHES = 8192;
constexpr uint64_t UI_GEOMETRY_VERTICES = 262144;
constexpr uint32_t UI_GEOMETRY_HINTS = 8192;
constexpr uint32_t UI_GEOMETRY_CACHE_ENTRIES = 1024;
constexpr uint64_t UI_GEOMETRY_CACHE_BYTES = 16u * 1024u * 1024u;

struct ui_geometry_batch {
    SDL_Texture* texture;  // none: untextured triangles
    int32_t clip_x, clip_y, clip_width, clip_height;
    SDL_BlendMode blend;
    uint32_t scale_mode;  // 0 nearest, 1 linear
    uint64_t first_vertex, vertex_count;
    // GL ES glyph pass batches only (a non-zero SDF width marks one).
    uint32_t sdf_width, sdf_height;
    float scale, dilation, softness, opacity;
    uint32_t color;
};

// 32 bytes, hashed and compared as bytes; words a kind does not use stay zero.
struct ui_geometry_hint {
    uint32_t kind;
    uint32_t words[7];
};
static_assert(sizeof(ui_geometry_hint) == 32);

struct ui_geometry_resolved {
    const void* payload;  // null: free slot
    ui_geometry_hint hint;
    SDL_Texture* texture;
};

struct ui_geometry_cache_entry {
    SDL_Texture* texture;  // null: free entry
    uint8_t* key;          // owned
    uint64_t key_length;
    uint64_t cost;  // key length plus width x height x 4
    uint64_t hash;
    uint64_t stamp;
};

struct ui_geometry {
    SDL_Renderer* renderer;
    ui_gles_font* glyph_pass;   // "opengles2" only
    const ui_draw_list* list;   // the list being prepared, whose sources come with their hashes
    SDL_Vertex* vertices;       // prepared, in frame pixels
    SDL_Vertex* draw_vertices;  // mapped into the target rectangle by draw
    ui_geometry_batch* batches;
    uint64_t vertex_count, vertex_capacity;
    uint64_t batch_count;
    uint64_t cache_bytes;
    uint64_t uploaded_bytes;
    uint64_t frame_stamp;
    int32_t frame_width, frame_height;
    int32_t prepared;
    uint32_t cache_count;
    uint64_t live_textures;  // renderer textures made and not yet destroyed
    int32_t profile;
    uint64_t prepared_frames, drawn_frames;
    uint64_t prepare_ticks, draw_ticks, shape_ticks, glyph_ticks, image_ticks;
    uint64_t vertex_sum, batch_sum;
    uint64_t resolved_hits, persistent_hits, uploads, uploaded_sum;
    ui_geometry_resolved resolved[UI_GEOMETRY_HINTS];
    ui_geometry_cache_entry cache[UI_GEOMETRY_CACHE_ENTRIES];
};

namespace ui_geometry_detail {

// Opens the next batch for a command (clip clamped to the frame, whole frame for kinds 0 and 10).
ui_geometry_batch* begin_draw(ui_geometry* g, const ui_draw_command& command, SDL_Texture* texture,
                              SDL_BlendMode blend, uint32_t scale_mode);
// Closes the batch opened last: its vertex count becomes the vertices added since.
void end_draw(ui_geometry* g, ui_geometry_batch* batch);
int triangle(ui_geometry* g, const SDL_Vertex& a, const SDL_Vertex& b, const SDL_Vertex& c);
// Two triangles: top-left, top-right, bottom-right and top-left, bottom-right, bottom-left.
int quad(ui_geometry* g, const SDL_Vertex& top_left, const SDL_Vertex& top_right, const SDL_Vertex& bottom_right,
         const SDL_Vertex& bottom_left);
SDL_FColor vertex_color(uint32_t argb, float opacity);
// The frame's slot for a payload and hint: a filled one carries its texture, a free one is
// filled by the caller once the texture exists; null (with a reason) when the table is full.
ui_geometry_resolved* resolved_slot(ui_geometry* g, const void* payload, const ui_geometry_hint& hint);
SDL_Texture* cached(ui_geometry* g, const uint8_t* key, uint64_t length, uint64_t hash);
// The same for a key of two parts, a header and a payload, compared without being joined.
SDL_Texture* cached(ui_geometry* g, const void* header, uint64_t header_length, const void* payload,
                    uint64_t payload_length, uint64_t hash);
// Creates and caches a texture of premultiplied ARGB pixels; the entry takes the key. On failure
// (null, reason set) the caller frees the key.
SDL_Texture* upload(ui_geometry* g, uint8_t* key, uint64_t length, uint64_t hash, const uint32_t* pixels,
                    int32_t width, int32_t height);
uint64_t ticks();
float clamp01(float v);

// Shapes (kinds 1 to 5) and image regions (kind 7, with its texture).
int shape_command(ui_geometry* g, const ui_draw_command& command, SDL_Texture* image_texture);
// Kinds 7, 9 and 10.
int image_command(ui_geometry* g, const ui_draw_command& command);
int glyph_command(ui_geometry* g, const ui_draw_command& command);
int background_command(ui_geometry* g, const ui_draw_command& command);

}  // namespace ui_geometry_detail
