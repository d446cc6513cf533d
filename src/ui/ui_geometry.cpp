/*
 * Turns a UI draw list into triangles and draws them through an SDL renderer. Preparing a frame
 * converts each command into a batch, a run of vertices with one texture, blend mode and clip, and
 * checks the whole result; drawing then scales the stored vertices into a target rectangle. A
 * successful prepare must come before each draw, which uses it up. Textures outlive frames in a
 * cache limited by bytes and entries, where the frame stamp protects those the current frame uses.
 */
#include "ui/ui_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fnv.h"
#include "ui/ui_backend_target.h"
#include "ui/ui_geometry_internal.h"
#include "ui/ui_gles_font.h"
#include "ui/ui_render_layer.h"

namespace ui_geometry_detail {

uint64_t ticks() { return SDL_GetPerformanceCounter(); }

// NaN fails the first comparison and becomes 0.
float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// Opens a batch at the current end of the vertex array. Vertices added from here until end_draw
// belong to it, so two batches can't be filled at once. The pointer stays valid while vertices are
// added, because the batch array never moves.
ui_geometry_batch* begin_draw(ui_geometry* g, const ui_draw_command& command, SDL_Texture* texture,
                              SDL_BlendMode blend, uint32_t scale_mode) {
    if (g->batch_count >= UI_GEOMETRY_BATCHES) {
        SDL_SetError("geometry draw budget exceeded");
        return nullptr;
    }
    ui_geometry_batch* b = &g->batches[g->batch_count++];
    *b = ui_geometry_batch{};
    b->texture = texture;
    b->blend = blend;
    b->scale_mode = scale_mode;
    b->first_vertex = g->vertex_count;
    // These two cover the whole frame and ignore the command's clip.
    if (command.kind == UI_DRAW_CLEAR || command.kind == UI_DRAW_MENU_BACKGROUND) {
        b->clip_width = g->frame_width;
        b->clip_height = g->frame_height;
        return b;
    }
    const int32_t w = g->frame_width, h = g->frame_height;
    // Cuts the clip to the frame and keeps its size from going negative. In a frame 100 wide, -5
    // to 120 becomes 0 to 100, while a reversed 30 to 10 becomes 30 to 30, an empty clip that is
    // skipped when drawing.
    const int32_t cx0 = command.clip_x0 < 0 ? 0 : std::min(command.clip_x0, w);
    const int32_t cx1 = command.clip_x1 < cx0 ? cx0 : std::min(command.clip_x1, w);
    const int32_t cy0 = command.clip_y0 < 0 ? 0 : std::min(command.clip_y0, h);
    const int32_t cy1 = command.clip_y1 < cy0 ? cy0 : std::min(command.clip_y1, h);
    b->clip_x = cx0;
    b->clip_y = cy0;
    b->clip_width = cx1 - cx0;
    b->clip_height = cy1 - cy0;
    return b;
}

void end_draw(ui_geometry* g, ui_geometry_batch* batch) { batch->vertex_count = g->vertex_count - batch->first_vertex; }

namespace {

// Makes room by doubling from 4096 vertices, up to the frame's limit. Both arrays always have the
// same capacity, so drawing needs no allocation of its own.
int grow(ui_geometry* g, uint64_t needed) {
    if (needed <= g->vertex_capacity) return 1;
    uint64_t capacity = g->vertex_capacity ? g->vertex_capacity : 4096;
    while (capacity < needed) capacity *= 2;
    capacity = std::min(capacity, UI_GEOMETRY_VERTICES);
    auto* vertices = static_cast<SDL_Vertex*>(std::malloc(size_t(capacity) * sizeof(SDL_Vertex)));
    auto* draw = static_cast<SDL_Vertex*>(std::malloc(size_t(capacity) * sizeof(SDL_Vertex)));
    // Nothing is replaced until both allocations have succeeded; on failure the old arrays and
    // their vertices remain in use.
    if (!vertices || !draw) {
        std::free(vertices);
        std::free(draw);
        SDL_OutOfMemory();
        return 0;
    }
    // The second array is not copied: it is scratch space that submit refills for each draw.
    if (g->vertex_count) std::memcpy(vertices, g->vertices, size_t(g->vertex_count) * sizeof(SDL_Vertex));
    std::free(g->vertices);
    std::free(g->draw_vertices);
    g->vertices = vertices;
    g->draw_vertices = draw;
    g->vertex_capacity = capacity;
    return 1;
}

}  // namespace

int triangle(ui_geometry* g, const SDL_Vertex& a, const SDL_Vertex& b, const SDL_Vertex& c) {
    // Room for three vertices is checked before the array grows, so the capacity limit in grow can
    // never fall short of what is needed.
    if (g->vertex_count >= UI_GEOMETRY_VERTICES - 2) {
        SDL_SetError("frame exhausts geometry vertex budget");
        return 0;
    }
    if (!grow(g, g->vertex_count + 3)) return 0;
    g->vertices[g->vertex_count++] = a;
    g->vertices[g->vertex_count++] = b;
    g->vertices[g->vertex_count++] = c;
    return 1;
}

// Splits the quad along the diagonal from top left to bottom right, which costs six vertices.
int quad(ui_geometry* g, const SDL_Vertex& top_left, const SDL_Vertex& top_right, const SDL_Vertex& bottom_right,
         const SDL_Vertex& bottom_left) {
    return triangle(g, top_left, top_right, bottom_right) && triangle(g, top_left, bottom_right, bottom_left);
}

// Returns colour already multiplied by alpha, as the premultiplied blend mode expects. For
// 0x80FF0000 at opacity 0.5, alpha is 128 / 255 x 0.5, about 0.25, and red is the same 0.25 rather
// than 1.
SDL_FColor vertex_color(uint32_t argb, float opacity) {
    const float a = float(argb >> 24) / 255.0f * clamp01(opacity);
    return SDL_FColor{float((argb >> 16) & 255u) / 255.0f * a, float((argb >> 8) & 255u) / 255.0f * a,
                      float(argb & 255u) / 255.0f * a, a};
}

// Looks up a payload and hint in a table that each prepare clears. It returns either the matching
// slot or the empty one where the pair belongs, and a null payload in the slot tells the caller
// which it got. The hint is hashed and compared as raw bytes, so padding inside it must be set
// consistently.
ui_geometry_resolved* resolved_slot(ui_geometry* g, const void* payload, const ui_geometry_hint& hint) {
    const uint64_t x = uint64_t(reinterpret_cast<uintptr_t>(payload)) ^ tova_fnv1a64(&hint, sizeof hint);
    // Folds the high half of the hash into the low half, then masks it, which requires the table
    // size to be a power of two. A collision moves on to the next slot and wraps at the end.
    uint32_t index = uint32_t(x ^ (x >> 32)) & (UI_GEOMETRY_HINTS - 1);
    for (uint32_t probe = 0; probe < UI_GEOMETRY_HINTS; ++probe) {
        ui_geometry_resolved* slot = &g->resolved[index];
        if (!slot->payload) return slot;
        if (slot->payload == payload && std::memcmp(&slot->hint, &hint, sizeof hint) == 0) return slot;
        index = (index + 1) & (UI_GEOMETRY_HINTS - 1);
    }
    SDL_SetError("frame exhausts resolved texture hints");
    return nullptr;
}

// For a key held in one piece: the second part is empty.
SDL_Texture* cached(ui_geometry* g, const uint8_t* key, uint64_t length, uint64_t hash) {
    return cached(g, key, length, nullptr, 0, hash);
}

// Searches for a texture whose stored key is the header followed by the payload, so the caller
// need not join the two just to ask. The hash and length rule out most entries quickly, and the
// full byte comparison prevents a hash collision from returning the wrong texture.
SDL_Texture* cached(ui_geometry* g, const void* header, uint64_t header_length, const void* payload,
                    uint64_t payload_length, uint64_t hash) {
    for (uint32_t i = 0; i < g->cache_count; ++i) {
        ui_geometry_cache_entry& e = g->cache[i];
        if (e.texture && e.hash == hash && e.key_length == header_length + payload_length &&
            std::memcmp(e.key, header, size_t(header_length)) == 0 &&
            (payload_length == 0 || std::memcmp(e.key + header_length, payload, size_t(payload_length)) == 0)) {
            // The new stamp keeps upload from evicting this texture for the rest of the frame.
            e.stamp = g->frame_stamp;
            ++g->persistent_hits;
            return e.texture;
        }
    }
    return nullptr;
}

namespace {

// Leaves a hole rather than moving entries, and does not lower cache_count; upload fills such
// holes first. The cost has to be subtracted before the entry is reset.
void evict(ui_geometry* g, ui_geometry_cache_entry* e) {
    if (e->texture) --g->live_textures;
    SDL_DestroyTexture(e->texture);
    std::free(e->key);
    g->cache_bytes -= e->cost;
    *e = ui_geometry_cache_entry{};
}

void empty_cache(ui_geometry* g) {
    for (uint32_t i = 0; i < g->cache_count; ++i)
        if (g->cache[i].texture || g->cache[i].key) evict(g, &g->cache[i]);
    g->cache_count = 0;
    g->cache_bytes = 0;
}

}  // namespace

// Creates a texture and stores it under the key. On success the cache owns the key and later
// releases it with free, so it must come from malloc; on failure it still belongs to the caller.
// The pixels are handed to SDL during the call and not kept here, and their colours must be
// premultiplied.
SDL_Texture* upload(ui_geometry* g, uint8_t* key, uint64_t length, uint64_t hash, const uint32_t* pixels,
                    int32_t width, int32_t height) {
    const uint64_t pixel_cost = uint64_t(width) * uint64_t(height) * 4u;
    // Comparing against the budget minus the length, after checking the length alone, avoids an
    // unsigned underflow. An item larger than the whole budget is refused before anything is
    // evicted for it.
    if (length > UI_GEOMETRY_CACHE_BYTES || pixel_cost > UI_GEOMETRY_CACHE_BYTES - length) {
        SDL_SetError("texture exceeds geometry cache budget");
        return nullptr;
    }
    // Each round either stores the texture or evicts one entry and looks again. It ends because
    // every eviction leaves one fewer entry to choose from.
    for (;;) {
        ui_geometry_cache_entry* entry = nullptr;
        ui_geometry_cache_entry* victim = nullptr;
        for (uint32_t i = 0; i < g->cache_count; ++i) {
            ui_geometry_cache_entry& e = g->cache[i];
            if (!e.texture) {
                if (!entry) entry = &e;
            } else if (e.stamp != g->frame_stamp && (!victim || e.stamp < victim->stamp)) {
                victim = &e;
            }
        }
        if (!entry && g->cache_count < UI_GEOMETRY_CACHE_ENTRIES) entry = &g->cache[g->cache_count];
        // A free entry is not enough: the key and the pixels must also fit in the byte budget.
        if (entry && g->cache_bytes + length + pixel_cost <= UI_GEOMETRY_CACHE_BYTES) {
            SDL_Texture* texture =
                SDL_CreateTexture(g->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width, height);
            if (texture) ++g->live_textures;
            const bool ok = texture && SDL_UpdateTexture(texture, nullptr, pixels, width * 4) &&
                            SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND_PREMULTIPLIED);
            if (!ok) {
                if (texture) {
                    SDL_DestroyTexture(texture);
                    --g->live_textures;
                }
                return nullptr;
            }
            // The range in use grows only once the texture exists, so a failed creation leaves no
            // half-filled entry behind.
            if (entry == &g->cache[g->cache_count]) ++g->cache_count;
            *entry = ui_geometry_cache_entry{texture, key, length, length + pixel_cost, hash, g->frame_stamp};
            g->cache_bytes += entry->cost;
            g->uploaded_bytes += pixel_cost;
            if (g->profile) ++g->uploads;
            return texture;
        }
        if (!victim) {
            SDL_SetError("frame exhausts geometry texture cache");
            return nullptr;
        }
        // Draws still queued in the renderer may use the victim's texture, so they are sent before
        // it is destroyed.
        if (!SDL_FlushRenderer(g->renderer)) return nullptr;
        evict(g, victim);
    }
}

}  // namespace ui_geometry_detail

using namespace ui_geometry_detail;

namespace {

// Always returns 0 so that callers can report and leave in one statement. The text includes SDL's
// current error, so no SDL call that could replace it should come in between.
int failure(char* error, size_t error_size, const char* stage) {
    if (error && error_size) std::snprintf(error, error_size, "Geometry UI: %s: %s", stage, SDL_GetError());
    return 0;
}

int rect_command(ui_geometry* g, const ui_draw_command& c) {
    float x0, y0, x1, y1, opacity;
    uint32_t color;
    SDL_BlendMode blend = SDL_BLENDMODE_BLEND_PREMULTIPLIED;
    if (c.kind == UI_DRAW_CLEAR) {
        x0 = y0 = 0.0f;
        x1 = float(g->frame_width);
        y1 = float(g->frame_height);
        // With mode 0 the clear is made opaque; otherwise the colour's own alpha is written.
        // Blending is off either way, so old contents are overwritten.
        color = c.mode ? c.clear.color : (c.clear.color | 0xFF000000u);
        opacity = 1.0f;
        blend = SDL_BLENDMODE_NONE;
    } else if (c.kind == UI_DRAW_RECT) {
        // Both edges are rounded, not the width, so neighbours meet without a gap or overlap. At x
        // = 10.4 and width 5.3 the rectangle covers 10 to 16, and one that starts at 15.7 begins
        // at 16.
        x0 = std::floor(c.rect.x + 0.5f);
        x1 = std::floor(c.rect.x + c.rect.width + 0.5f);
        y0 = std::floor(c.rect.y + 0.5f);
        y1 = std::floor(c.rect.y + c.rect.height + 0.5f);
        color = c.rect.color;
        opacity = c.rect.opacity;
    } else {
        x0 = float(c.tint.x0);
        y0 = float(c.tint.y0);
        x1 = float(c.tint.x1);
        y1 = float(c.tint.y1);
        // The colour's alpha is ignored here; opacity alone sets the strength of the tint.
        color = c.tint.color | 0xFF000000u;
        opacity = c.tint.opacity;
        // Colour = source x destination alpha + destination x (1 - source alpha); alpha unchanged.
        blend = SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_DST_ALPHA, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                                           SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_ONE,
                                           SDL_BLENDOPERATION_ADD);
    }
    ui_geometry_batch* batch = begin_draw(g, c, nullptr, blend, 1);
    if (!batch) return 0;
    // An empty rectangle still succeeds and leaves a batch without vertices, which submit skips.
    if (x1 - x0 > 0.0f && y1 - y0 > 0.0f) {
        const SDL_FColor color_f = vertex_color(color, opacity);
        const auto v = [&](float x, float y) { return SDL_Vertex{{x, y}, color_f, {0.0f, 0.0f}}; };
        if (!quad(g, v(x0, y0), v(x1, y0), v(x1, y1), v(x0, y1))) return 0;
    }
    end_draw(g, batch);
    return 1;
}

// Sends each kind to the function that builds its batches, timing shapes, images and glyphs when
// profiling is on. An unknown kind is an error and makes the whole prepare fail.
int command(ui_geometry* g, const ui_draw_command& c) {
    switch (c.kind) {
        case UI_DRAW_CLEAR:
        case UI_DRAW_RECT:
        case UI_DRAW_TINT_RECT:
            return rect_command(g, c);
        case UI_DRAW_CONVEX:
        case UI_DRAW_ROUND_RECT:
        case UI_DRAW_ELLIPSE:
        case UI_DRAW_STROKE_CIRCLE:
        case UI_DRAW_STROKE_ROUND_RECT: {
            const uint64_t start = g->profile ? ticks() : 0;
            const int ok = shape_command(g, c, nullptr);
            if (g->profile) g->shape_ticks += ticks() - start;
            return ok;
        }
        case UI_DRAW_IMAGE: {
            const uint64_t start = g->profile ? ticks() : 0;
            const int ok = image_command(g, c);
            if (g->profile) g->image_ticks += ticks() - start;
            return ok;
        }
        case UI_DRAW_GLYPH: {
            const uint64_t start = g->profile ? ticks() : 0;
            const int ok = glyph_command(g, c);
            if (g->profile) g->glyph_ticks += ticks() - start;
            return ok;
        }
        case UI_DRAW_MENU_BACKGROUND:
            return background_command(g, c);
        default:
            SDL_SetError("unknown geometry command");
            return 0;
    }
}

// Infinity and NaN fail as well as values beyond ten million.
bool bounded(float v) { return std::isfinite(v) && std::fabs(v) <= 10000000.0f; }

// Tries each batch's blend mode on the renderer before anything is drawn, so an unsupported mode
// fails in prepare and not halfway through a frame. The renderer's own mode is put back
// afterwards; the textures keep the mode set last, and submit sets it again for each batch.
int blend_preflight(ui_geometry* g) {
    SDL_BlendMode saved = SDL_BLENDMODE_NONE;
    if (!SDL_GetRenderDrawBlendMode(g->renderer, &saved)) return 0;
    bool ok = true;
    for (uint64_t i = 0; i < g->batch_count && ok; ++i) {
        const ui_geometry_batch& b = g->batches[i];
        ok = b.texture ? SDL_SetTextureBlendMode(b.texture, b.blend) : SDL_SetRenderDrawBlendMode(g->renderer, b.blend);
    }
    char reason[256];
    // Restoring the mode may replace SDL's error text, so the first reason is copied and set
    // again.
    SDL_strlcpy(reason, SDL_GetError(), sizeof reason);
    const bool restored = SDL_SetRenderDrawBlendMode(g->renderer, saved);
    if (!ok) SDL_SetError("%s", reason);
    return ok && restored;
}

}  // namespace

// Accepts a renderer that has a name and is not SDL's software one. The renderer is used but not
// owned: closing the geometry does not destroy it.
ui_geometry* ui_geometry_create(SDL_Renderer* renderer, char* error, size_t error_size) {
    const char* name = renderer ? SDL_GetRendererName(renderer) : nullptr;
    if (!name || std::strcmp(name, SDL_SOFTWARE_RENDERER) == 0) {
        SDL_SetError("accelerated SDL geometry renderer required");
        failure(error, error_size, "create");
        return nullptr;
    }
    auto* g = static_cast<ui_geometry*>(std::calloc(1, sizeof(ui_geometry)));
    if (!g) return nullptr;
    g->renderer = renderer;
    // The separate glyph pass is created for the opengles2 renderer alone, and there its failure
    // makes the whole creation fail.
    if (std::strcmp(name, "opengles2") == 0) {
        g->glyph_pass = ui_gles_font_create(renderer);
        if (!g->glyph_pass) {
            std::free(g);
            return nullptr;
        }
    }
    const char* profile = std::getenv("TOVA_UI_GEOMETRY_PROFILE");
    g->profile = profile && std::strcmp(profile, "1") == 0;
    // Batches are allocated once at their full count, while the vertex arrays start empty and grow
    // with the first frames.
    g->batches = static_cast<ui_geometry_batch*>(std::calloc(UI_GEOMETRY_BATCHES, sizeof(ui_geometry_batch)));
    if (!g->batches) {
        ui_gles_font_close(g->glyph_pass);
        std::free(g);
        return nullptr;
    }
    return g;
}

// Builds and checks everything the next draw needs. An error at any step leaves prepared at 0, so
// a partly built frame can't be drawn.
int ui_geometry_prepare(ui_geometry* g, const ui_draw_list* list, int32_t width, int32_t height, char* error,
                        size_t error_size) {
    if (!g) return 0;
    const uint64_t start = g->profile ? ticks() : 0;
    g->prepared = 0;
    g->batch_count = 0;
    g->vertex_count = 0;
    g->uploaded_bytes = 0;
    // Resolved entries are valid for one frame only, as the textures behind them may be evicted in
    // a later one.
    std::memset(g->resolved, 0, sizeof g->resolved);
    if (width < 1 || width > 65536 || height < 1 || height > 65536 || !list || ui_draw_list_error(list)[0]) {
        SDL_SetError("invalid or failed draw list");
        return failure(error, error_size, "preflight");
    }
    if (!SDL_FlushRenderer(g->renderer)) return failure(error, error_size, "frame boundary");
    g->frame_width = width;
    g->frame_height = height;
    g->list = list;
    // If the stamp wraps to 0, old entries would seem newer than the current frame and upset the
    // eviction order. The caches are emptied and counting restarts at 1.
    if (++g->frame_stamp == 0) {
        SDL_FlushRenderer(g->renderer);
        empty_cache(g);
        ui_gles_font_forget(g->glyph_pass);
        g->frame_stamp = 1;
    }
    const uint64_t count = ui_draw_list_count(list);
    if (count > UI_DRAW_LIST_MAX_COMMANDS) {
        SDL_SetError("more than %u commands", unsigned(UI_DRAW_LIST_MAX_COMMANDS));
        return failure(error, error_size, "command budget");
    }
    for (uint64_t i = 0; i < count; ++i) {
        const ui_draw_command* c = ui_draw_list_command(list, i);
        if (!c) {
            SDL_SetError("missing command %llu", static_cast<unsigned long long>(i));
            return failure(error, error_size, "command preflight");
        }
        if (!command(g, *c)) return failure(error, error_size, "command preflight");
    }
    // Checks the finished vertices in one place, whichever command produced them, before they
    // reach the renderer.
    for (uint64_t i = 0; i < g->vertex_count; ++i) {
        const SDL_Vertex& v = g->vertices[i];
        if (!bounded(v.position.x) || !bounded(v.position.y) || !bounded(v.color.r) || !bounded(v.color.g) ||
            !bounded(v.color.b) || !bounded(v.color.a) || !bounded(v.tex_coord.x) || !bounded(v.tex_coord.y)) {
            SDL_SetError("geometry contains unbounded coordinates");
            return failure(error, error_size, "numeric preflight");
        }
    }
    if (!blend_preflight(g)) return failure(error, error_size, "blend preflight");
    if (g->glyph_pass && !ui_gles_font_prepare(g->glyph_pass, g->vertices, g->vertex_count, error, error_size))
        return 0;
    g->prepared = 1;
    if (g->profile) {
        ++g->prepared_frames;
        g->prepare_ticks += ticks() - start;
        g->vertex_sum += g->vertex_count;
        g->batch_sum += g->batch_count;
        g->uploaded_sum += g->uploaded_bytes;
    }
    return 1;
}

namespace {

// Draws the batches in list order, so later commands cover earlier ones. Positions are scaled from
// frame to target: for a 1920 x 1080 frame in a 1280 x 720 target at the origin, x = 960 becomes
// 640. The prepared vertices themselves are left unchanged.
int submit(ui_geometry* g, const float* target) {
    const float sx = target[2] / float(g->frame_width), sy = target[3] / float(g->frame_height);
    for (uint64_t i = 0; i < g->vertex_count; ++i) {
        SDL_Vertex v = g->vertices[i];
        v.position.x = v.position.x * sx + target[0];
        v.position.y = v.position.y * sy + target[1];
        g->draw_vertices[i] = v;
    }
    for (uint64_t i = 0; i < g->batch_count; ++i) {
        const ui_geometry_batch& b = g->batches[i];
        if (b.vertex_count == 0 || b.clip_width <= 0 || b.clip_height <= 0) continue;
        // Batches with an sdf_width go through the glyph pass. Consecutive ones share a single
        // begin and end, which avoids switching between the pass and SDL's own drawing for each
        // glyph batch.
        if (b.sdf_width) {
            char text[256] = {};
            if (!ui_gles_font_begin(g->glyph_pass, target, g->frame_width, g->frame_height, text, sizeof text)) {
                SDL_SetError("%s", text);
                return 0;
            }
            bool ok = true;
            for (; i < g->batch_count && g->batches[i].sdf_width && ok; ++i) {
                const ui_geometry_batch& r = g->batches[i];
                if (r.vertex_count == 0 || r.clip_width <= 0 || r.clip_height <= 0) continue;
                // The clip stays in frame pixels here; the target and the frame size were given to
                // the pass when it began.
                const int32_t clip[4] = {r.clip_x, r.clip_y, r.clip_width, r.clip_height};
                ok = ui_gles_font_draw(g->glyph_pass, r.texture, r.first_vertex, r.vertex_count, clip, r.sdf_width,
                                       r.scale, r.dilation, r.softness, r.opacity, r.sdf_height, r.color);
            }
            // The inner loop stops one past the run, and the outer loop will add 1 again; without
            // this step the batch after the run would be missed.
            --i;
            char reason[256];
            SDL_strlcpy(reason, SDL_GetError(), sizeof reason);
            // The pass is ended even when a draw failed, and the draw's error is kept in
            // preference to one from ending.
            const bool ended = ui_gles_font_end(g->glyph_pass);
            if (!ok) SDL_SetError("%s", reason);
            if (!ok || !ended) return 0;
            continue;
        }
        const SDL_Rect clip{int32_t(std::floor(float(b.clip_x) * sx + target[0])),
                            int32_t(std::floor(float(b.clip_y) * sy + target[1])), 0, 0};
        // The near edges round down and the far edges round up, so scaling never trims a partly
        // covered pixel. At scale 1.5 a clip from 10 to 15 runs from 15 to 22.5 and becomes 15 to
        // 23.
        const int32_t x1 = int32_t(std::ceil(float(b.clip_x + b.clip_width) * sx + target[0]));
        const int32_t y1 = int32_t(std::ceil(float(b.clip_y + b.clip_height) * sy + target[1]));
        const SDL_Rect rect{clip.x, clip.y, x1 - clip.x, y1 - clip.y};
        if (!SDL_SetRenderClipRect(g->renderer, &rect)) return 0;
        if (b.texture) {
            // One texture can appear in batches with different modes, so both settings are applied
            // for each batch.
            if (!SDL_SetTextureBlendMode(b.texture, b.blend) ||
                !SDL_SetTextureScaleMode(b.texture, b.scale_mode ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST))
                return 0;
        } else if (!SDL_SetRenderDrawBlendMode(g->renderer, b.blend)) {
            return 0;
        }
        if (!ui_render_layer_geometry(g->renderer, b.texture, g->draw_vertices + b.first_vertex, b.vertex_count))
            return 0;
    }
    return 1;
}

}  // namespace

// Draws the prepared frame into target, given as x, y, width and height in output pixels, and puts
// the renderer's state back afterwards. An unprepared frame or an unusable target returns 0
// without writing an error text.
int ui_geometry_draw(ui_geometry* g, const float* target, char* error, size_t error_size) {
    if (!g || !g->prepared || !ui_backend_target_usable(target)) return 0;
    const uint64_t start = g->profile ? ticks() : 0;
    SDL_Rect clip{}, viewport{};
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    float scale_x = 1, scale_y = 1;
    // The rectangle alone doesn't tell whether clipping was on, so that is saved separately and
    // decides between restoring it and switching clipping off.
    const bool clipped = SDL_RenderClipEnabled(g->renderer);
    if (!SDL_GetRenderClipRect(g->renderer, &clip) || !SDL_GetRenderViewport(g->renderer, &viewport) ||
        !SDL_GetRenderDrawBlendMode(g->renderer, &blend) || !SDL_GetRenderScale(g->renderer, &scale_x, &scale_y))
        return failure(error, error_size, "save renderer state");
    // With a scale of 1 and the full viewport, the target's numbers are output pixels whatever the
    // caller had set.
    bool ok = SDL_SetRenderScale(g->renderer, 1, 1) && SDL_SetRenderViewport(g->renderer, nullptr);
    ok = ok && submit(g, target);
    char reason[256];
    SDL_strlcpy(reason, SDL_GetError(), sizeof reason);
    const bool restored = SDL_SetRenderScale(g->renderer, scale_x, scale_y) &&
                          SDL_SetRenderViewport(g->renderer, &viewport) &&
                          SDL_SetRenderClipRect(g->renderer, clipped ? &clip : nullptr) &&
                          SDL_SetRenderDrawBlendMode(g->renderer, blend);
    // Cleared after a failed submission too: drawing again takes a new prepare.
    g->prepared = 0;
    if (g->profile) {
        ++g->drawn_frames;
        g->draw_ticks += ticks() - start;
    }
    if (!ok || !restored) {
        if (!ok) SDL_SetError("%s", reason);
        return failure(error, error_size, "geometry submission");
    }
    return 1;
}

void ui_geometry_forget_images(ui_geometry* g) {
    if (!g) return;
    // Queued draws are sent while their textures still exist. The prepared frame is then dropped,
    // because its batches point at the textures just destroyed.
    SDL_FlushRenderer(g->renderer);
    empty_cache(g);
    ui_gles_font_forget(g->glyph_pass);
    g->prepared = 0;
}

uint64_t ui_geometry_uploaded_bytes(const ui_geometry* g) { return g ? g->uploaded_bytes : 0; }

uint64_t ui_geometry_live_objects(const ui_geometry* g) {
    return g ? g->live_textures + ui_gles_font_live_objects(g->glyph_pass) : 0;
}

uint64_t ui_geometry_cached_images(const ui_geometry* g) {
    uint64_t cached = 0;
    // Evicted entries leave holes inside the counted range, so entries are counted by their
    // texture. A null g ends the loop at once and gives 0.
    for (uint32_t i = 0; g && i < g->cache_count; ++i) cached += g->cache[i].texture ? 1u : 0u;
    return cached;
}

void ui_geometry_close(ui_geometry* g) {
    if (!g) return;
    // The averages divide by the number of prepared frames, so there must be at least one.
    if (g->profile && g->prepared_frames) {
        const double frequency = double(SDL_GetPerformanceFrequency());
        const double frames = double(g->prepared_frames);
        // Turns ticks into milliseconds per frame: 3000000 ticks at 1000000000 a second over 2
        // frames give 1.5. Drawing is averaged over drawn frames, which may be 0 and then gives 0.
        const auto ms = [&](uint64_t t, double n) { return n > 0.0 ? double(t) * 1000.0 / frequency / n : 0.0; };
        std::fprintf(stderr,
                     "Geometry UI profile: prepared=%llu drawn=%llu mean_prepare_ms=%.3f mean_shape_ms=%.3f "
                     "mean_glyph_ms=%.3f mean_image_ms=%.3f mean_draw_ms=%.3f mean_vertices=%.1f "
                     "mean_batches=%.1f resolved_hits=%llu persistent_hits=%llu uploads=%llu "
                     "mean_uploaded_bytes=%.1f\n",
                     static_cast<unsigned long long>(g->prepared_frames),
                     static_cast<unsigned long long>(g->drawn_frames), ms(g->prepare_ticks, frames),
                     ms(g->shape_ticks, frames), ms(g->glyph_ticks, frames), ms(g->image_ticks, frames),
                     ms(g->draw_ticks, double(g->drawn_frames)), double(g->vertex_sum) / frames,
                     double(g->batch_sum) / frames, static_cast<unsigned long long>(g->resolved_hits),
                     static_cast<unsigned long long>(g->persistent_hits),
                     static_cast<unsigned long long>(g->uploads), double(g->uploaded_sum) / frames);
    }
    // Pending draws go out before the textures are destroyed, and the glyph pass is emptied before
    // it is closed. The record is freed last, since each step above reads it.
    SDL_FlushRenderer(g->renderer);
    empty_cache(g);
    ui_gles_font_forget(g->glyph_pass);
    ui_gles_font_close(g->glyph_pass);
    std::free(g->vertices);
    std::free(g->draw_vertices);
    std::free(g->batches);
    std::free(g);
}
