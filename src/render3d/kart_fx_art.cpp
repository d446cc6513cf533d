/*
 * Turns packed art into textured quads that a 3D renderer can draw around karts: animated effect
 * frames, style strips and shadow decals. Sprite cells are checked, drawn once into ARGB pixels by
 * the 2D particle renderer and wrapped in a mesh; strips and decals are recoloured from a model
 * material so that they suit additive, blended or multiplied drawing. The two open functions that
 * take a pack build a whole new object before closing the caller's old one, so a failure leaves
 * the old one usable. Mesh pointers handed out by the lookups last only until the owning object is
 * closed or replaced.
 */
#include "render3d/kart_fx_art.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/payload_bytes.h"
#include "frame/software_frame.h"
#include "pack/asset_pack_kind.h"
#include "pack/effect_art.h"
#include "present2d/item_sprites.h"
#include "render3d/sprite_quad.h"

namespace {

// Marks pixels the particle renderer has not touched. build_effect fills the buffer with it,
// draws, and then makes whatever still holds this value transparent.
constexpr uint32_t k_empty_pixel = 0x01000000u;

// Object sizes by shape (square, wide, tall) and size.
constexpr int32_t k_cell_w[3][4] = {{8, 16, 32, 64}, {16, 32, 32, 64}, {8, 8, 16, 32}};
constexpr int32_t k_cell_h[3][4] = {{8, 16, 32, 64}, {8, 8, 16, 32}, {16, 32, 32, 64}};

// What build_effect looks up and expects of one effect: the frame and cell byte counts go to the
// asset open call, and the name is used in error messages.
struct effect_source {
    const char* name;
    uint32_t content_id;
    uint32_t frames;
    uint32_t cell_bytes;
};
constexpr effect_source k_effects[2] = {{"spark", 1, 5, 160}, {"flame", 2, 12, 528}};

// The format attribute lets the compiler check each call's arguments against its format string.
void put(char* message, size_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Does nothing without a buffer, so callers may pass null when they want no text. Longer text is
// cut to the capacity and still terminated.
void put(char* message, size_t capacity, const char* format, ...) {
    if (!message || capacity == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, capacity, format, args);
    va_end(args);
}

// Walks every slot rather than stopping at frame_count, because build_effect allocates a slot's
// pixels before it counts the frame; a failure in between would otherwise leak them. Unused slots
// hold null.
void free_effect(orvane_mesh_kart_fx_effect* effect) {
    for (orvane_mesh_kart_fx_frame& frame : effect->frames) {
        delete[] frame.pixels;
        frame.pixels = nullptr;
    }
}

// Validates one frame's cells and gives its bounding box; 0 for any cell outside the asset.
int frame_box(const orvane_race_particle_asset& asset, const uint8_t* list, uint32_t count, int32_t box[4]) {
    // The box starts inside out, so the first cell sets all four sides and a list without cells
    // fails the size test at the end.
    int32_t x0 = 512, x1 = -512, y0 = 256, y1 = -256;
    for (uint32_t i = 0; i < count; ++i) {
        // The list is a 16-bit count followed by 6 bytes per cell, read as three little-endian
        // words.
        const uint8_t* c = list + 2 + 6 * i;
        const uint16_t a0 = orvane_le16(c), a1 = orvane_le16(c + 2), a2 = orvane_le16(c + 4);
        const uint32_t shape = (a0 >> 14) & 3, size = (a1 >> 14) & 3;
        // Shape 3 has no row in the size tables, so it must be refused before they are indexed.
        if (shape == 3) return 0;
        const uint32_t tile = a2 & 0x3FF, palette = a2 >> 12;
        const int32_t w = k_cell_w[shape][size], h = k_cell_h[shape][size];
        // Tiles and palettes are numbered from the asset's own base; a lower number would wrap in
        // the unsigned subtractions below.
        if (tile < asset.base_tile || palette < asset.base_bank) return 0;
        // A tile takes 32 bytes and a pixel half a byte: a 16x16 cell needs 128 bytes from its
        // first tile, all of which must lie in the tile data.
        if (static_cast<uint64_t>(tile - asset.base_tile) * 32 + static_cast<uint64_t>(w * h / 2) > asset.tile_bytes)
            return 0;
        // Each palette is a bank of 16 colours, and the whole bank must be present.
        if (static_cast<uint64_t>(palette - asset.base_bank) * 16 + 16 > asset.colour_count) return 0;
        // x is a 9-bit signed number: 0x1F8 is 504, and with bit 8 set it becomes 504 - 512 = -8.
        const int32_t x = (a1 & 0x100) ? static_cast<int32_t>(a1 & 0x1FF) - 512 : static_cast<int32_t>(a1 & 0x1FF);
        // y is a signed byte, so 0xF0 gives -16, above the sprite's origin.
        const int32_t y = static_cast<int8_t>(a0 & 0xFF);
        if (x < x0) x0 = x;
        if (x + w > x1) x1 = x + w;
        if (y < y0) y0 = y;
        if (y + h > y1) y1 = y + h;
    }
    // The 256 limit on each side also bounds the pixel buffer that build_effect allocates from
    // this box.
    if (x1 <= x0 || y1 <= y0 || x1 - x0 > 256 || y1 - y0 > 256) return 0;
    box[0] = x0, box[1] = y0, box[2] = x1, box[3] = y1;
    return 1;
}

// Returns 1 when done, -1 for an asset that does not open, -2 for bad cells or drawing, and -3
// when out of memory. On failure the frames built so far stay in `out` for the caller to free.
int build_effect(const orvane_asset_pack* pack, const effect_source& source, orvane_race_particle_slot* work,
                 orvane_mesh_kart_fx_effect* out) {
    *out = {};
    // An effect whose section is not found counts as success, with no frames and a lifetime of 2,
    // the age at which the first frame would start.
    out->lifetime = 2;
    orvane_asset_pack_section section{};
    if (orvane_asset_pack_find_section(pack, ORVANE_KIND_RACE_EFFECT_ART, source.content_id, &section) != ORVANE_ASSET_PACK_OK)
        return 1;
    orvane_race_particle_asset asset{};
    if (!orvane_race_particle_asset_open(&section, work, source.frames, source.cell_bytes, &asset)) return -1;
    uint32_t start = 2;  // the renderer's frame index of the entry
    uint32_t lifetime = 2;
    for (uint64_t e = 0; e < asset.entry_count; ++e) {
        const orvane_race_particle_entry& entry = asset.entries[e];
        const uint32_t entry_start = start;
        // An entry lasts duration + 1 steps: with duration 3 the first covers 2..5 and the next
        // starts at 6. An empty entry moves start on too, but gets no frame and adds nothing to
        // lifetime.
        start += static_cast<uint32_t>(entry.duration) + 1;
        // At least two bytes are needed to read the count, and the 64-bit sum keeps a large offset
        // from wrapping past the bounds test.
        if (entry.length < 2 || static_cast<uint64_t>(entry.offset) + entry.length > asset.cell_bytes) return -2;
        const uint8_t* list = asset.cells + entry.offset;
        const uint32_t count = orvane_le16(list);
        if (count == 0) continue;
        // The length must match the count exactly, which keeps frame_box inside the entry; the
        // frame limit is tested before the slot is used.
        if (entry.length != count * 6 + 2 || out->frame_count == ORVANE_KART_FX_MAX_FRAMES) return -2;
        int32_t box[4];
        if (!frame_box(asset, list, count, box)) return -2;
        const uint32_t w = static_cast<uint32_t>(box[2] - box[0]), h = static_cast<uint32_t>(box[3] - box[1]);
        orvane_mesh_kart_fx_frame& frame = out->frames[out->frame_count];
        frame.pixels = new (std::nothrow) uint32_t[static_cast<size_t>(w) * h];
        if (!frame.pixels) return -3;
        for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) frame.pixels[i] = k_empty_pixel;
        orvane_software_frame target{};
        target.pixels = frame.pixels;
        target.width = w;
        target.height = h;
        target.scale = 1;
        // The Q16 shift moves the box's top left corner to pixel (0, 0), so a box starting at x =
        // -8 is drawn 8 pixels further right.
        if (!orvane_race_particle_render_positioned(&asset, &target, -box[0] * 65536, -box[1] * 65536, entry_start, 256))
            return -2;
        // Untouched pixels become fully transparent and drawn ones fully opaque, the two cases the
        // alpha test has to tell apart.
        for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
            frame.pixels[i] = frame.pixels[i] == k_empty_pixel ? 0u : (frame.pixels[i] | 0xFF000000u);
        // 20 pixels make one unit. Sprite y runs down and z runs up, so the sign flips and the
        // ends swap: y from -16 to 0 becomes z from 0 to 0.8.
        const double x0 = box[0] / 20.0, x1 = box[2] / 20.0, z0 = -box[3] / 20.0, z1 = -box[1] / 20.0;
        frame.vertices[0] = {{x0, 0, z0}, {0, 0, 0}, 0, 1};
        frame.vertices[1] = {{x1, 0, z0}, {0, 0, 0}, 1, 1};
        frame.vertices[2] = {{x1, 0, z1}, {0, 0, 0}, 1, 0};
        frame.vertices[3] = {{x0, 0, z1}, {0, 0, 0}, 0, 0};
        frame.material = {};
        frame.material.base_argb = 0xFFFFFFFFu;
        frame.material.flags = ORVANE_RENDER_ALPHA_TEST | ORVANE_RENDER_DOUBLE_SIDED;
        frame.material.cutoff_q16 = 1;
        frame.material.texture = orvane_sprite_argb_image(frame.pixels, w, h);
        orvane_sprite_quad_mesh(&frame.mesh, frame.vertices, &frame.material);
        frame.duration = entry.duration;
        lifetime += static_cast<uint32_t>(entry.duration) + 1;
        // Counted only once the mesh is complete, so the lookups never see a half-built frame.
        ++out->frame_count;
    }
    out->lifetime = static_cast<uint16_t>(lifetime);
    return 1;
}

// Builds the strip pixels and frame meshes of one style from its material.
int build_style(const orvane_model_material& material, const orvane_fx_style& row, orvane_mesh_fx_style* style,
                uint32_t** strip) {
    const orvane_native_image& image = material.image;
    const uint32_t frames = row.frame_count;
    // The strip must split into frames of whole pixel width; the zero test comes first because the
    // remainder divides by frames.
    if (!image.pixels || image.width == 0 || image.height == 0 || frames == 0 || frames > ORVANE_FX_STYLE_MAX_FRAMES ||
        image.width % frames != 0)
        return 0;
    const size_t n = static_cast<size_t>(image.width) * image.height;
    uint32_t* pixels = new (std::nothrow) uint32_t[n];
    if (!pixels) return 0;
    const bool additive = (row.flags & 1) != 0, keep = (row.flags & 2) != 0;
    const uint32_t m = material.colour >> 24;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint32_t c = orvane_native_image_pixel(&image, x, y);
            const uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            // Combined opacity of material and pixel: a material alpha of 128 over an opaque pixel
            // gives 128.
            const uint32_t e = m * a / 255;
            // The brightest channel stands for the pixel's intensity when the style does not keep
            // its own colour.
            uint32_t gmax = r > g ? r : g;
            if (b > gmax) gmax = b;
            uint32_t out;
            // Additive drawing gets its opacity folded into the colour: a channel of 200 at
            // opacity 128 becomes 200 * 128 / 255 = 100. Without the keep flag all three channels
            // get the same grey.
            if (additive) {
                const uint32_t rr = (keep ? r : gmax) * e / 255, gg = (keep ? g : gmax) * e / 255,
                               bb = (keep ? b : gmax) * e / 255;
                out = 0xFF000000u | (rr << 16) | (gg << 8) | bb;
            } else if (keep) {
                out = (e << 24) | (c & 0xFFFFFFu);
            } else {
                // White with the intensity moved into alpha. Multiplying by 65794 and shifting by
                // 24 divides by 255: 128 * 200 gives 100, and the largest product, 255 * 255 *
                // 65794, still fits in 32 bits.
                out = (((e * gmax * 65794u) >> 24) << 24) | 0xFFFFFFu;
            }
            pixels[static_cast<size_t>(y) * image.width + x] = out;
        }
    *strip = pixels;
    // From here the strip belongs to the set, which frees it on close.
    style->material = {};
    style->material.base_argb = 0xFFFFFFFFu;
    style->material.flags = (additive ? ORVANE_RENDER_ADDITIVE : ORVANE_RENDER_BLEND) | ORVANE_RENDER_DOUBLE_SIDED;
    style->material.texture = orvane_sprite_argb_image(pixels, image.width, image.height);
    for (uint32_t i = 0; i < frames; ++i) {
        // Frames lie side by side in the strip: with four frames, frame 1 spans u from 0.25 to
        // 0.5. All of them share one material.
        const double u0 = static_cast<double>(i) / frames, u1 = static_cast<double>(i + 1) / frames;
        orvane_render_vertex* v = style->vertices[i];
        v[0] = {{-0.5, 0, -0.5}, {0, 0, 0}, u0, 1};
        v[1] = {{0.5, 0, -0.5}, {0, 0, 0}, u1, 1};
        v[2] = {{0.5, 0, 0.5}, {0, 0, 0}, u1, 0};
        v[3] = {{-0.5, 0, 0.5}, {0, 0, 0}, u0, 0};
        orvane_sprite_quad_mesh(&style->meshes[i], v, &style->material);
    }
    // Set last, since a count other than 0 is what marks the style as present for the lookup and
    // for the duplicate test.
    style->frame_count = frames;
    style->flags = row.flags;
    return 1;
}

}  // namespace

// `*art` must be null or an art from an earlier open, because success closes it. On failure it is
// left alone and the message names the effect and the reason.
int orvane_mesh_kart_fx_art_open(const orvane_asset_pack* pack, orvane_mesh_kart_fx_art** art, char* message,
                                 size_t capacity) {
    put(message, capacity, "%s", "");
    if (!pack || !art) {
        put(message, capacity, "3D kart FX %s: %s", "spark", "invalid pack/owner");
        return 0;
    }
    // The parentheses zero the whole object, so closing it after a partial build meets null
    // pointers in the unused slots.
    orvane_mesh_kart_fx_art* built = new (std::nothrow) orvane_mesh_kart_fx_art();
    orvane_race_particle_slot* work = new (std::nothrow) orvane_race_particle_slot();
    if (!built || !work) {
        delete built;
        delete work;
        put(message, capacity, "3D kart FX %s: %s", "spark", "allocation failed");
        return 0;
    }
    for (uint32_t e = 0; e < 2; ++e) {
        const int result = build_effect(pack, k_effects[e], work, &built->effects[e]);
        if (result != 1) {
            const char* reason = result == -1   ? "FXC1 invalid"
                                 : result == -3 ? "allocation failed"
                                                : "cell bounds/pixels invalid";
            put(message, capacity, "3D kart FX %s: %s", k_effects[e].name, reason);
            delete work;
            // Also frees the pixels of the effect that finished and those of the one that failed
            // midway.
            orvane_mesh_kart_fx_art_close(built);
            return 0;
        }
    }
    delete work;
    orvane_mesh_kart_fx_art_close(*art);
    *art = built;
    return 1;
}

// Frees the pixels of both effects and then the art; null is accepted.
void orvane_mesh_kart_fx_art_close(orvane_mesh_kart_fx_art* art) {
    if (!art) return;
    for (orvane_mesh_kart_fx_effect& effect : art->effects) free_effect(&effect);
    delete art;
}

// Finds the frame for an age by adding up durations. With durations 3 and 1, ages 2..5 give frame
// 0, 6..7 give frame 1, and from 8, the lifetime, the result is null, as it is below 2.
const orvane_render_mesh* orvane_mesh_kart_fx_art_frame(const orvane_mesh_kart_fx_art* art, uint32_t effect,
                                                        uint16_t age) {
    if (!art || effect >= 2 || age < 2) return nullptr;
    const orvane_mesh_kart_fx_effect& fx = art->effects[effect];
    uint32_t upper = 2;
    for (uint32_t i = 0; i < fx.frame_count; ++i) {
        upper += static_cast<uint32_t>(fx.frames[i].duration) + 1;
        if (age < upper) return &fx.frames[i].mesh;
    }
    return nullptr;
}

uint32_t orvane_mesh_kart_fx_art_frame_count(const orvane_mesh_kart_fx_art* art, uint32_t effect) {
    return art && effect < 2 ? art->effects[effect].frame_count : 0;
}

// 0 means a null art or a bad index; an effect without frames still reports 2.
uint16_t orvane_mesh_kart_fx_art_lifetime(const orvane_mesh_kart_fx_art* art, uint32_t effect) {
    return art && effect < 2 ? art->effects[effect].lifetime : 0;
}

// `decal` must be zeroed or already open, because its old pixels are released once the new ones
// are ready. A failure leaves it unchanged.
int orvane_mesh_shadow_decal_open(orvane_mesh_shadow_decal* decal, const orvane_model_material* material) {
    if (!decal || !material) return 0;
    const orvane_native_image& image = material->image;
    if (!image.pixels || image.width < 2 || image.height < 2) return 0;
    const size_t n = static_cast<size_t>(image.width) * image.height;
    uint32_t* pixels = new (std::nothrow) uint32_t[n];
    if (!pixels) return 0;
    const uint32_t t = material->colour;
    const uint32_t ta = t >> 24;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint32_t c = orvane_native_image_pixel(&image, x, y);
            // Strength of the shadow at this pixel, from the alphas of texture and tint.
            const uint32_t d = (c >> 24) * ta / 255;
            uint32_t out = 0xFF000000u;
            for (int shift = 0; shift <= 16; shift += 8) {
                const uint32_t tinted = ((c >> shift) & 0xFF) * ((t >> shift) & 0xFF) / 255;
                // Fades from white to the tinted colour by d, since multiplying by white leaves
                // the ground as it was. Black at d = 128 gives 0 - 128 + 255 = 127. The unsigned
                // subtraction may wrap, but adding 255 brings it back into 0..255.
                out |= (tinted * d / 255 - d + 255) << shift;
            }
            pixels[static_cast<size_t>(y) * image.width + x] = out;
        }
    // Must come before the new pixels are stored, since closing clears the whole decal.
    orvane_mesh_shadow_decal_close(decal);
    decal->pixels = pixels;
    // This quad lies in the x-y plane and spans -1..1, unlike the upright frame and style quads in
    // x-z.
    decal->vertices[0] = {{-1, -1, 0}, {0, 0, 0}, 0, 1};
    decal->vertices[1] = {{1, -1, 0}, {0, 0, 0}, 1, 1};
    decal->vertices[2] = {{1, 1, 0}, {0, 0, 0}, 1, 0};
    decal->vertices[3] = {{-1, 1, 0}, {0, 0, 0}, 0, 0};
    decal->material = {};
    decal->material.base_argb = 0xFFFFFFFFu;
    decal->material.flags = ORVANE_RENDER_MULTIPLY | ORVANE_RENDER_DOUBLE_SIDED;
    decal->material.texture = orvane_sprite_argb_image(pixels, image.width, image.height);
    orvane_sprite_quad_mesh(&decal->mesh, decal->vertices, &decal->material);
    return 1;
}

// Clears the decal after freeing its pixels, so it can be closed again or reopened. The decal's
// own storage stays with its owner.
void orvane_mesh_shadow_decal_close(orvane_mesh_shadow_decal* decal) {
    if (!decal) return;
    delete[] decal->pixels;
    *decal = {};
}

// Loads the rows, then the decals, then the styles; any bad row fails the whole set and keeps the
// caller's old one. `*set` must be null or an open set.
int orvane_mesh_fx_set_open(const orvane_asset_pack* pack, uint32_t set_id, orvane_mesh_fx_set** set, char* message,
                            size_t capacity) {
    put(message, capacity, "%s", "");
    if (!pack || !set) {
        put(message, capacity, "3D effect set %#x: %s", set_id, "invalid pack/owner");
        return 0;
    }
    // Id 0 means no effect set: the old one is closed and the call succeeds with null.
    if (set_id == 0) {
        orvane_mesh_fx_set_close(*set);
        *set = nullptr;
        return 1;
    }
    orvane_mesh_fx_set* built = new (std::nothrow) orvane_mesh_fx_set();
    if (!built) {
        put(message, capacity, "3D effect set %#x: %s", set_id, "allocation");
        return 0;
    }
    if (!orvane_fx_set_find(pack, set_id, &built->rows)) {
        put(message, capacity, "3D effect set %#x: %s", set_id, "missing or invalid FXS1 section");
        orvane_mesh_fx_set_close(built);
        return 0;
    }
    for (uint32_t i = 0; i < built->rows.shadow_count && i < ORVANE_FX_SET_MAX_SHADOWS; ++i) {
        orvane_model_material material{};
        // Decal i is built from shadow row i; orvane_mesh_fx_set_shadow relies on this shared
        // index.
        if (!orvane_model_material_open(pack, built->rows.shadows[i].material_id, &material) ||
            !orvane_mesh_shadow_decal_open(&built->shadows[i], &material)) {
            put(message, capacity, "3D effect set %#x: %s %u", set_id, "shadow row has no texture", i);
            orvane_mesh_fx_set_close(built);
            return 0;
        }
    }
    for (uint32_t i = 0; i < built->rows.style_count && i < ORVANE_FX_SET_MAX_STYLES; ++i) {
        const orvane_fx_style& row = built->rows.styles[i];
        orvane_model_material material{};
        // Styles are stored by style_id, not by row order. The range test must come before the id
        // is used as an index, and a slot that already has frames means a duplicate id.
        if (row.style_id >= ORVANE_FX_SET_MAX_STYLES || built->styles[row.style_id].frame_count != 0 ||
            !orvane_model_material_open(pack, row.material_id, &material) ||
            !build_style(material, row, &built->styles[row.style_id], &built->strips[row.style_id])) {
            put(message, capacity, "3D effect set %#x: %s %u", set_id, "style row has no strip texture", i);
            orvane_mesh_fx_set_close(built);
            return 0;
        }
    }
    orvane_mesh_fx_set_close(*set);
    *set = built;
    return 1;
}

// Also used on half-built sets: decals and strips that were never filled are null and need no
// special case.
void orvane_mesh_fx_set_close(orvane_mesh_fx_set* set) {
    if (!set) return;
    for (orvane_mesh_shadow_decal& decal : set->shadows) orvane_mesh_shadow_decal_close(&decal);
    // Taken by reference so that the null is written to the array, not to a copy of the pointer.
    for (uint32_t*& strip : set->strips) {
        delete[] strip;
        strip = nullptr;
    }
    delete set;
}

const orvane_fx_set* orvane_mesh_fx_set_rows(const orvane_mesh_fx_set* set) { return set ? &set->rows : nullptr; }

// Null for an id out of range or one that no row filled.
const orvane_mesh_fx_style* orvane_mesh_fx_set_style(const orvane_mesh_fx_set* set, uint32_t style) {
    if (!set || style >= ORVANE_FX_SET_MAX_STYLES || set->styles[style].frame_count == 0) return nullptr;
    return &set->styles[style];
}

int orvane_mesh_fx_set_shadow(const orvane_mesh_fx_set* set, uint32_t kart_id, uint32_t fallback_id,
                              orvane_mesh_shadow* out) {
    if (!set || !out) return 0;
    const orvane_fx_shadow* row = orvane_fx_set_shadow(&set->rows, kart_id, fallback_id);
    if (!row) return 0;
    // The row's position in the set's own row array picks the decal built from it.
    const size_t index = static_cast<size_t>(row - set->rows.shadows);
    out->mesh = &set->shadows[index].mesh;
    // Q16 to units: 98304 becomes 1.5.
    out->values[0] = row->width / 65536.0;
    out->values[1] = row->length / 65536.0;
    out->values[2] = row->offset / 65536.0;
    out->values[3] = row->size / 65536.0;
    out->flag = row->fixed_scale;
    return 1;
}
