// The geometry back end's commands that need textures or geometry of their own: image regions
// (converted, tinted and cached), distance-field glyphs (a quad for the GL ES glyph pass, or a
// raster at the final pixel size) and the menu background (gradient, checker field and glow).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/fnv.h"
#include "ui/ui_geometry_internal.h"

namespace ui_geometry_detail {

namespace {

// The key's header words, then `payload_length` bytes of payload; null when memory runs out.
uint8_t* make_key(const void* header, uint64_t header_length, const void* payload, uint64_t payload_length) {
    // The block belongs to the caller until an upload succeeds. Header and payload are copied back
    // to back, so the key's length is the sum of both.
    auto* key = static_cast<uint8_t*>(std::malloc(size_t(header_length + payload_length)));
    if (!key) {
        SDL_OutOfMemory();
        return nullptr;
    }
    std::memcpy(key, header, size_t(header_length));
    std::memcpy(key + header_length, payload, size_t(payload_length));
    return key;
}

// Looks the key (header words, then the payload's bytes) up and otherwise uploads the pixels
// `fill` writes, under a key the cache then owns. The key's hash is FNV-1a 64 over the header,
// continued from the payload's own hash, which a source of the list being prepared brings along:
// a picture seen in every frame is compared, never hashed or copied again.
template <typename Fill>
SDL_Texture* cached_or_upload(ui_geometry* g, const void* header, uint64_t header_length, const void* payload,
                              uint64_t payload_length, int32_t width, int32_t height, Fill fill) {
    // Hashing the payload first lets one stored payload hash serve any header, for instance one
    // picture under several tints. The key's bytes lie the other way round, header first, so
    // lookup and upload must both be given this same hash.
    uint64_t payload_hash = 0;
    if (!ui_draw_list_source_hash(g->list, payload, &payload_hash))
        payload_hash = tova_fnv1a64(payload, size_t(payload_length));
    const uint64_t hash = tova_fnv1a64_update(payload_hash, header, size_t(header_length));
    if (SDL_Texture* texture = cached(g, header, header_length, payload, payload_length, hash)) return texture;
    uint8_t* key = make_key(header, header_length, payload, payload_length);
    // After a failed key allocation the pixel buffer isn't tried, so the single test below covers
    // both failures, and freeing a null key does nothing.
    auto* pixels = key ? static_cast<uint32_t*>(std::malloc(size_t(width) * size_t(height) * 4u)) : nullptr;
    if (!pixels) {
        std::free(key);
        SDL_OutOfMemory();
        return nullptr;
    }
    fill(pixels);
    SDL_Texture* texture = upload(g, key, header_length + payload_length, hash, pixels, width, height);
    std::free(pixels);
    // Ownership of the key passes to the cache only with a successful upload. After a failure it
    // is still ours to free, while the pixels are freed in both cases.
    if (!texture) std::free(key);
    return texture;
}

SDL_Texture* image_texture(ui_geometry* g, const ui_draw_image_params& im) {
    const ui_image* image = im.image;
    // The area limit is tighter than the side limits: 2047 x 1024 (2096128 pixels) passes, while
    // 2048 x 1024 (2097152) is refused. The product is taken in 64 bits, after both sides are
    // known to be positive.
    if (!image || !image->pixels || image->width < 1 || image->width > 4096 || image->height < 1 ||
        image->height > 4096 || uint64_t(image->width) * uint64_t(image->height) > 2097149u) {
        SDL_SetError("invalid image source");
        return nullptr;
    }
    // Only flag bits 2 and 4 change the converted pixels, so the others are masked off and
    // commands differing in them share a texture. The tint is baked into the pixels and therefore
    // has to be part of the identity.
    const ui_geometry_hint hint{2u, {uint32_t(image->width), uint32_t(image->height), im.flags & 6u, im.tint}};
    ui_geometry_resolved* slot = resolved_slot(g, image->pixels, hint);
    if (!slot) return nullptr;
    // A slot with a payload was resolved earlier, so hashing, comparing and converting are all
    // skipped.
    if (slot->payload) {
        ++g->resolved_hits;
        return slot->texture;
    }
    // The leading 2 keeps image keys apart from the glyph keys, which start with 5 or 6. Any new
    // input to the conversion below must be added both here and to the hint, or stale pixels would
    // be reused.
    const uint32_t header[5] = {2u, uint32_t(image->width), uint32_t(image->height), im.flags & 6u, im.tint};
    const uint64_t count = uint64_t(image->width) * uint64_t(image->height);
    const uint32_t tint = im.tint, flags = im.flags;
    SDL_Texture* texture = cached_or_upload(g, header, sizeof header, image->pixels, count * 4u, image->width,
                                            image->height, [&](uint32_t* out) {
                                                const uint32_t tr = (tint >> 16) & 255u, tg = (tint >> 8) & 255u, tb = tint & 255u, ta = tint >> 24;
                                                for (uint64_t i = 0; i < count; ++i) {
                                                    const uint32_t p = image->pixels[i];
                                                    const uint32_t sr = (p >> 16) & 255u, sg = (p >> 8) & 255u, sb = p & 255u;
                                                    uint32_t r, gr, b;
                                                    // Flag 4 wins over flag 2: the picture's colours are
                                                    // dropped for the plain tint, and its shape survives
                                                    // through alpha alone.
                                                    if (flags & 4u) {
                                                        r = tr;
                                                        gr = tg;
                                                        b = tb;
                                                    } else if (flags & 2u) {
                                                        // Grey is compressed into 30 to about 170 before
                                                        // tinting: under a white tint, black becomes 30 and
                                                        // white 170.
                                                        const float grey = (0.30f * float(sr) + 0.59f * float(sg) + 0.11f * float(sb)) * 0.55f + 30.0f;
                                                        r = uint32_t(grey * float(tr) / 255.0f);
                                                        gr = uint32_t(grey * float(tg) / 255.0f);
                                                        b = uint32_t(grey * float(tb) / 255.0f);
                                                    } else {
                                                        // Plain tinting truncates: 200 under a tint of 128
                                                        // gives 25600 / 255, stored as 100.
                                                        r = sr * tr / 255u;
                                                        gr = sg * tg / 255u;
                                                        b = sb * tb / 255u;
                                                    }
                                                    // Alpha is rounded to nearest by the added 127: 128
                                                    // under a tint alpha of 128 gives 16511 / 255 = 64.
                                                    // Premultiplying a channel of 200 by that gives 50.
                                                    // A channel of 255 yields exactly the alpha, so no
                                                    // colour can exceed it.
                                                    const uint32_t a = ((p >> 24) * ta + 127u) / 255u;
                                                    const auto pm = [a](uint32_t channel) { return (channel * a + 127u) / 255u; };
                                                    out[i] = (a << 24) | (pm(r) << 16) | (pm(gr) << 8) | pm(b);
                                                }
                                            });
    if (!texture) return nullptr;
    // The slot is filled only once a texture exists. A failed upload leaves its payload unset, so
    // the slot is not mistaken for a resolved one.
    slot->payload = image->pixels;
    slot->hint = hint;
    slot->texture = texture;
    return texture;
}

int gles_glyph(ui_geometry* g, const ui_draw_command& c) {
    const ui_draw_glyph_params& gl = c.glyph;
    // The side limit of 2046 leaves room for the two border texels, keeping the texture within
    // 2048. The negated comparisons also reject NaN.
    if (gl.width < 1 || gl.width > 2046 || gl.height < 1 || gl.height > 2046 || !std::isfinite(gl.scale) ||
        !(gl.scale > 0.0f) || !std::isfinite(gl.softness) || !(gl.softness > 0.0f) || !std::isfinite(gl.dilation) ||
        !std::isfinite(gl.opacity) || !gl.field) {
        SDL_SetError("invalid SDF glyph extent or style");
        return 0;
    }
    // Only the field's size identifies the texture. Scale, softness, dilation, colour and opacity
    // travel on the batch, so one upload serves the glyph at any size and style. The hint's
    // remaining words are zero-initialised, which matters because its raw bytes become the key
    // header.
    const ui_geometry_hint hint{5u, {gl.width, gl.height}};
    ui_geometry_resolved* slot = resolved_slot(g, gl.field, hint);
    if (!slot) return 0;
    SDL_Texture* texture = slot->texture;
    if (slot->payload) {
        ++g->resolved_hits;
    } else {
        const uint64_t length = uint64_t(gl.width) * gl.height;
        const int32_t tw = int32_t(gl.width) + 2, th = int32_t(gl.height) + 2;
        texture = cached_or_upload(g, &hint, sizeof hint, gl.field, length, tw, th, [&](uint32_t* out) {
            // Clearing everything first leaves a one-texel transparent border around the field, so
            // filtering at its edge blends towards zero.
            std::memset(out, 0, size_t(tw) * size_t(th) * 4u);
            // Field values are shifted by one texel in both directions and written as opaque grey:
            // 128 becomes 0xFF808080.
            for (uint32_t y = 0; y < gl.height; ++y)
                for (uint32_t x = 0; x < gl.width; ++x)
                    out[size_t(y + 1) * size_t(tw) + x + 1] = 0xFF000000u + uint32_t(gl.field[y * gl.width + x]) * 0x010101u;
        });
        if (!texture) return 0;
        slot->payload = gl.field;
        slot->hint = hint;
        slot->texture = texture;
    }
    if (!SDL_GetNumberProperty(SDL_GetTextureProperties(texture), SDL_PROP_TEXTURE_OPENGLES2_TEXTURE_NUMBER, 0)) {
        SDL_SetError("SDF texture has no GLES binding");
        return 0;
    }
    ui_geometry_batch* batch = begin_draw(g, c, texture, SDL_BLENDMODE_BLEND_PREMULTIPLIED, 0);
    if (!batch) return 0;
    batch->sdf_width = gl.width;
    batch->sdf_height = gl.height;
    batch->scale = gl.scale;
    batch->dilation = gl.dilation;
    batch->softness = gl.softness;
    batch->opacity = gl.opacity;
    batch->color = gl.color;
    // The quad grows outwards to whole pixels, while texture coordinates are measured from the
    // unrounded origin, so the glyph itself doesn't move. With x = 10.4, width 32 and scale 0.5
    // the quad spans 10 to 27 and u runs from -0.8 to 33.2. These are field texels without the
    // border, not a 0 to 1 range.
    const float x0 = std::floor(gl.x), y0 = std::floor(gl.y);
    const float x1 = std::ceil(gl.x + float(gl.width) * gl.scale), y1 = std::ceil(gl.y + float(gl.height) * gl.scale);
    const auto v = [&](float x, float y) {
        return SDL_Vertex{{x, y}, {1, 1, 1, 1}, {(x - gl.x) / gl.scale, (y - gl.y) / gl.scale}};
    };
    const int ok = quad(g, v(x0, y0), v(x1, y0), v(x1, y1), v(x0, y1));
    end_draw(g, batch);
    return ok;
}

int raster_glyph(ui_geometry* g, const ui_draw_command& c) {
    const ui_draw_glyph_params& gl = c.glyph;
    if (gl.width < 1 || gl.width > 4096 || gl.height < 1 || gl.height > 4096 || !(gl.scale > 0.0f) ||
        !(gl.softness > 0.0f) || !gl.field) {
        SDL_SetError("invalid SDF glyph extent or style");
        return 0;
    }
    // The position splits into a whole pixel, which places the quad, and a fraction, which shapes
    // the raster. With x = 10.4, width 32 and scale 0.5 the fraction is 0.4 and the raster is
    // ceil(16.4) = 17 pixels wide.
    const float ox = std::floor(gl.x), oy = std::floor(gl.y);
    const float fx = gl.x - ox, fy = gl.y - oy;
    const float rw = std::ceil(float(gl.width) * gl.scale + fx), rh = std::ceil(float(gl.height) * gl.scale + fy);
    const uint64_t field_bytes = uint64_t(gl.width) * gl.height;
    constexpr uint64_t limit = 16777184u;
    // The range test is written positively so that NaN and infinity fail it before the integer
    // casts. Checking the field against the limit first keeps the subtraction from wrapping.
    if (!(rw >= 1.0f && rw <= 2048.0f && rh >= 1.0f && rh <= 2048.0f) || field_bytes > limit ||
        uint64_t(rw) * uint64_t(rh) > (limit - field_bytes) / 4u) {
        SDL_SetError("SDF glyph raster exceeds its budget");
        return 0;
    }
    const int32_t width = int32_t(rw), height = int32_t(rh);
    // Everything that alters the raster is in this key, including the subpixel fraction. Colour
    // and opacity are left out because the vertices apply them, so recolouring a glyph reuses its
    // texture.
    struct {
        uint32_t kind, width, height;
        float fx, fy, scale, dilation, softness;
    } header{6u, gl.width, gl.height, fx, fy, gl.scale, gl.dilation, gl.softness};
    // The struct is hashed and compared as raw bytes, so it must have no padding. Its 32 bytes
    // plus the limit above come to 16777216.
    static_assert(sizeof header == 32);
    const int32_t fw = int32_t(gl.width), fh = int32_t(gl.height);
    SDL_Texture* texture =
        cached_or_upload(g, &header, sizeof header, gl.field, field_bytes, width, height, [&](uint32_t* out) {
            const auto texel = [&](int32_t x, int32_t y) {
                return x < 0 || y < 0 || x >= fw || y >= fh ? 0.0f : float(gl.field[size_t(y) * size_t(fw) + size_t(x)]);
            };
            for (int32_t row = 0; row < height; ++row) {
                uint32_t* line = out + size_t(row) * size_t(width);
                // The pixel's centre is mapped back into field coordinates. Beyond half a texel
                // outside the field all four samples would be zero, so such rows are cleared at
                // once.
                const float py = (float(row) + 0.5f - fy) / gl.scale;
                if (!std::isfinite(py) || py < -0.5f || py > float(fh) + 0.5f) {
                    std::memset(line, 0, size_t(width) * 4u);
                    continue;
                }
                for (int32_t col = 0; col < width; ++col) {
                    const float px = (float(col) + 0.5f - fx) / gl.scale;
                    // The buffer comes from malloc, so the pixel is zeroed before either early
                    // exit below.
                    line[col] = 0;
                    if (!(px >= -0.5f && px <= float(fw) + 0.5f)) continue;
                    // Texel centres lie at half coordinates. A px of 3.75 gives qx = 3.25, which
                    // blends 75% of texel 3 with 25% of texel 4.
                    const float qx = px - 0.5f, qy = py - 0.5f;
                    const float ix = std::floor(qx), iy = std::floor(qy);
                    const float ax = qx - ix, ay = qy - iy;
                    const int32_t x = int32_t(ix), y = int32_t(iy);
                    const float sum = texel(x, y) * (1.0f - ax) * (1.0f - ay) + texel(x + 1, y) * ax * (1.0f - ay) +
                                      texel(x, y + 1) * (1.0f - ax) * ay + texel(x + 1, y + 1) * ax * ay;
                    // Without this test a large softness or dilation could give coverage even
                    // where the field is empty.
                    if (!(sum > 0.0f)) continue;
                    // A field value of 128 is the outline and gives half coverage when dilation is
                    // 0. At scale 1 and softness 2, a value of 136 gives 0.75 / 2 + 0.5 = 0.875,
                    // stored as 223.
                    const float coverage =
                        clamp01(((sum - 128.0f) * 0.09375f * gl.scale + gl.dilation) / gl.softness + 0.5f);
                    const float alpha = std::clamp(std::floor(coverage * 255.0f + 0.5f), 0.0f, 255.0f);
                    // Equal bytes in all four channels make premultiplied white, which the vertex
                    // colour then tints.
                    line[col] = uint32_t(alpha) * 0x01010101u;
                }
            }
        });
    if (!texture) return 0;
    ui_geometry_batch* batch = begin_draw(g, c, texture, SDL_BLENDMODE_BLEND_PREMULTIPLIED, 0);
    if (!batch) return 0;
    const SDL_FColor color = vertex_color(gl.color, gl.opacity);
    // The quad matches the raster's size from a whole-pixel origin, one texel per frame pixel.
    // Coordinates here run from 0 to 1, unlike those of the GL ES path.
    const float x1 = ox + rw, y1 = oy + rh;
    const int ok = quad(g, SDL_Vertex{{ox, oy}, color, {0, 0}}, SDL_Vertex{{x1, oy}, color, {1, 0}},
                        SDL_Vertex{{x1, y1}, color, {1, 1}}, SDL_Vertex{{ox, y1}, color, {0, 1}});
    end_draw(g, batch);
    return ok;
}

}  // namespace

int image_command(ui_geometry* g, const ui_draw_command& c) {
    SDL_Texture* texture = image_texture(g, c.image);
    // The texture is resolved before any shape is drawn, so a failed image adds no geometry.
    return texture ? shape_command(g, c, texture) : 0;
}

int glyph_command(ui_geometry* g, const ui_draw_command& c) {
    return g->glyph_pass ? gles_glyph(g, c) : raster_glyph(g, c);
}

int background_command(ui_geometry* g, const ui_draw_command& c) {
    const float W = float(g->frame_width), H = float(g->frame_height);
    const float s = c.background.scale;
    const auto rgb = [](float r, float gr, float b) { return SDL_FColor{r / 255.0f, gr / 255.0f, b / 255.0f, 1.0f}; };
    ui_geometry_batch* batch = begin_draw(g, c, nullptr, SDL_BLENDMODE_NONE, 1);
    if (!batch) return 0;
    const SDL_FColor top = rgb(52, 190, 246), bottom = rgb(10, 104, 206);
    // Vertex colours interpolate down the frame, so halfway the gradient is (31, 147, 226).
    // Without blending it replaces what was there.
    if (!quad(g, SDL_Vertex{{0, 0}, top, {0, 0}}, SDL_Vertex{{W, 0}, top, {0, 0}}, SDL_Vertex{{W, H}, bottom, {0, 0}},
              SDL_Vertex{{0, H}, bottom, {0, 0}}))
        return 0;
    end_draw(g, batch);

    batch = begin_draw(g, c, nullptr, SDL_BLENDMODE_ADD, 1);
    if (!batch) return 0;
    const float cell = 168.0f * s;
    // The cell size is a divisor and sets the fmod period below, so zero, negative and non-finite
    // values stop here.
    if (!std::isfinite(cell) || !(cell > 0.0f)) {
        SDL_SetError("invalid checker cell extent");
        return 0;
    }
    // The checker repeats every two cells, so the scroll is wrapped to that period, in double to
    // keep precision over long runs. At scale 1 after 100 seconds, d = 2600 and the period is 336,
    // giving offsets of 238 and 248.
    const double d = double(s) * (double(c.background.seconds) * 26.0);
    const float o_x = float(std::fmod(0.35 * d, 2.0 * double(cell))), o_y = float(std::fmod(d, 2.0 * double(cell)));
    constexpr float sn = 0.32404304f, cs = 0.94604236f;
    // The rotation is its own inverse: pattern q = M p + o, frame p = M (q - o).
    float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
    // The mapping is linear, so the four frame corners bound every cell the frame can touch, here
    // measured in cells.
    const float corners[4][2] = {{0, 0}, {W, 0}, {0, H}, {W, H}};
    for (const float* corner : corners) {
        const float qx = (corner[0] * sn + corner[1] * cs + o_x) / cell;
        const float qy = (corner[0] * cs - corner[1] * sn + o_y) / cell;
        min_x = std::min(min_x, qx);
        max_x = std::max(max_x, qx);
        min_y = std::min(min_y, qy);
        max_y = std::max(max_y, qy);
    }
    // The negated tests also catch NaN. The frame's origin maps to less than two cells from zero,
    // so limiting the span also keeps the integer casts below in range.
    if (!(max_x - min_x <= 128.0f) || !(max_y - min_y <= 128.0f)) {
        SDL_SetError("checker cell budget exceeded");
        return 0;
    }
    const int32_t i0 = int32_t(std::floor(min_x)), i1 = int32_t(std::ceil(max_x));
    const int32_t j0 = int32_t(std::floor(min_y)), j1 = int32_t(std::ceil(max_y));
    // This is stricter than the span test: 64 x 64 cells pass, 65 x 64 do not.
    if (int64_t(std::max(0, i1 - i0)) * int64_t(std::max(0, j1 - j0)) > 4096) {
        SDL_SetError("checker field exceeds 4096 cells");
        return 0;
    }
    // The edge ramp is at most 2 units wide and at most half a cell, so the inner square of a tiny
    // cell can't turn inside out.
    const float e = std::min(cell / 2.0f, 2.0f);
    const auto frame = [&](float qx, float qy, float value) {
        const float ux = qx - o_x, uy = qy - o_y;
        return SDL_Vertex{{ux * sn + uy * cs, ux * cs - uy * sn},
                          {value / 255.0f, 0.8f * value / 255.0f, 0.4f * value / 255.0f, 1.0f},
                          {0, 0}};
    };
    for (int32_t j = j0; j < j1; ++j) {
        for (int32_t i = i0; i < i1; ++i) {
            // Testing the low bit also alternates correctly for negative indices, so the pattern
            // continues across zero.
            const float value = (i + j) & 1 ? 14.0f : 0.0f;
            const float xs[4] = {float(i) * cell, float(i) * cell + e, float(i + 1) * cell - e, float(i + 1) * cell};
            const float ys[4] = {float(j) * cell, float(j) * cell + e, float(j + 1) * cell - e, float(j + 1) * cell};
            const auto at = [&](int a, int b) {
                // The outer edge of each cell sits at 7, midway between 0 and 14. Neighbours
                // therefore agree along their shared edge, and the step becomes a ramp instead of
                // a hard, aliased line.
                const bool inner = a >= 1 && a <= 2 && b >= 1 && b <= 2;
                return frame(xs[a], ys[b], inner ? value : 7.0f);
            };
            for (int b = 0; b < 3; ++b)
                for (int a = 0; a < 3; ++a)
                    if (!quad(g, at(a, b), at(a + 1, b), at(a + 1, b + 1), at(a, b + 1))) return 0;
        }
    }
    // The glow is centred above the top edge: for 1920 x 1080 at (345.6, -108) with a radius of
    // 2112.
    const float gx = 0.18f * W, gy = -0.1f * H, R = 1.1f * std::max(W, H);
    const auto glow = [&](float r, float a) {
        // Brightness falls as 1 - r * r, from 34 in red at the centre to 25.5 at half radius and 0
        // at the rim, so the disc ends without a visible edge.
        const float k = (1.0f - r * r) / 255.0f;
        return SDL_Vertex{{gx + r * R * std::cos(a), gy + r * R * std::sin(a)}, {34.0f * k, 27.2f * k, 13.6f * k, 1.0f}, {0, 0}};
    };
    constexpr float pi = 3.14159265f;
    for (int ring = 0; ring < 16; ++ring) {
        const float r0 = float(ring) / 16.0f, r1 = float(ring + 1) / 16.0f;
        for (int n = 0; n < 64; ++n) {
            // 64 steps of pi / 32 close the circle. In the innermost ring r0 is 0, so the second
            // triangle of each sector collapses to nothing.
            const float a0 = float(n) * pi / 32.0f, a1 = float(n + 1) * pi / 32.0f;
            if (!triangle(g, glow(r0, a0), glow(r1, a0), glow(r1, a1)) ||
                !triangle(g, glow(r0, a0), glow(r1, a1), glow(r0, a1)))
                return 0;
        }
    }
    // Checker and glow share this one additive batch, so it is closed only after both are written.
    end_draw(g, batch);
    return 1;
}

}  // namespace ui_geometry_detail
