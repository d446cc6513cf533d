/*
 * Reads a particle file into emitters and textures, and turns one emitter's texture into a tiled
 * ARGB image with a separate tint colour. The reader walks the emitter table and then the texture
 * bank with a single cursor, which must land exactly on the end of each. It checks each emitter's
 * texture index and alpha, and the two later functions rely on that without testing again. Texels
 * and palettes are pointers into the file's bytes, so those must outlive the result.
 */
#include "import_ferrow/kestin_particles.h"

#include <cstdio>
#include <cstring>

#include "base/message.h"
#include "base/payload_bytes.h"
#include "import_ferrow/frrw_materials.h"

namespace {

// Sizes of the optional emitter blocks, by flag bit.
struct block {
    uint32_t bit, size;
};
constexpr block blocks[] = {{8, 12}, {9, 12}, {10, 8}, {11, 12}, {16, 20}, {24, 8}, {25, 8}, {26, 16}, {27, 4}, {28, 8}, {29, 16}};
// Bits per texel, indexed by format. The reader refuses formats 0 and 5, so their entries do not
// size an image.
constexpr uint32_t texel_bits[8] = {0, 8, 2, 4, 8, 2, 8, 16};

}  // namespace

kestin_spa* kestin_spa_read(kestin_spa* out, ri_context* ctx, const uint8_t* data, uint64_t size, const char* name) {
    *out = {};
    out->name = name;
    if (size < 32 || std::memcmp(data, " APS12_1", 8) != 0) ri_fail(ctx, "%s: not an SPL 12_1 particle file", name);
    const uint32_t emitters = ri_le16(data + 8), textures = ri_le16(data + 10);
    const uint64_t table = ri_le32(data + 16), texture_offset = ri_le32(data + 24);
    // The emitter table starts right after the 32-byte header, so its length plus 32 must equal
    // the texture offset. This also ensures that the offset is at least 32, which the subtractions
    // in the loop need.
    if (emitters > KESTIN_SPA_MAX_EMITTERS || textures > KESTIN_SPA_MAX_TEXTURES || texture_offset != table + 32 ||
        texture_offset > size)
        ri_fail(ctx, "%s: %u emitters, %u textures or the texture offset are out of bounds", name, emitters, textures);
    out->emitters = reinterpret_cast<kestin_spa_emitter*>(
        ri_buf_zero(ctx, sizeof(kestin_spa_emitter) * (emitters == 0 ? 1 : emitters))->data);
    out->emitter_count = emitters;
    uint64_t at = 32;
    for (uint32_t e = 0; e < emitters; ++e) {
        // The fixed 88 bytes are proved first because the flags are read from them; the full
        // length is known, and tested, only after that.
        if (texture_offset - at < 88) ri_fail(ctx, "%s: emitter %u runs past the emitter table", name, e);
        const uint8_t* base = data + at;
        const uint32_t flags = ri_le32(base);
        // Each set flag bit adds its block to the length. Bits 8 and 16 give 88 + 12 + 20 = 120
        // bytes.
        uint64_t length = 88;
        for (const block& b : blocks)
            if (flags >> b.bit & 1) length += b.size;
        if (texture_offset - at < length) ri_fail(ctx, "%s: emitter %u runs past the emitter table", name, e);
        const uint32_t w68 = ri_le32(base + 68), w72 = ri_le32(base + 72);
        kestin_spa_emitter& m = out->emitters[e];
        m.colour = ri_le16(base + 34) & 0x7FFF;
        m.alpha = w68 >> 8 & 0xFF;
        m.texture = w68 >> 24;
        m.repeat_s = w72 >> 24 & 3;
        m.repeat_t = w72 >> 26 & 3;
        // The texture index is used unchecked by kestin_spa_emitter_argb, and alpha must fit 0 to
        // 31 for the tint to scale to 255 at most.
        if (m.texture >= textures || m.alpha > 31)
            ri_fail(ctx, "%s: emitter %u names texture %u of %u or alpha %u", name, e, m.texture, textures, m.alpha);
        at += length;
    }
    if (at != texture_offset)
        ri_fail(ctx, "%s: emitter table ends at %#zx, not %#x", name, static_cast<size_t>(at),
                static_cast<uint32_t>(texture_offset));

    kestin_texture_set& set = out->textures;
    set.name = name;
    set.textures = reinterpret_cast<kestin_texture*>(
        ri_buf_zero(ctx, sizeof(kestin_texture) * (textures == 0 ? 1 : textures))->data);
    set.palettes = reinterpret_cast<kestin_palette*>(
        ri_buf_zero(ctx, sizeof(kestin_palette) * (textures == 0 ? 1 : textures))->data);
    // Texture t pairs with palette t. Format 7 needs no palette, so its entry gets a name but no
    // colours.
    set.texture_count = textures;
    set.palette_count = textures;
    for (uint32_t t = 0; t < textures; ++t) {
        // Without room for a whole texture header the parameter reads as 0, whose format 0 is
        // refused below.
        const uint32_t param = size - at >= 32 ? ri_le32(data + at + 4) : 0;
        const uint32_t format = param & 15;
        // A size code n means 8 << n, so code 5 gives 256, the largest size accepted.
        const uint32_t width = 8u << (param >> 4 & 15), height = 8u << (param >> 8 & 15);
        bool ok = size - at >= 32 && std::memcmp(data + at, " TPS", 4) == 0 && format >= 1 && format <= 7 &&
                  format != 5 && width <= 256 && height <= 256;
        uint64_t texels = 0, palette_offset = 0, palette_size = 0, total = 0;
        if (ok) {
            texels = ri_le32(data + at + 8);
            palette_offset = ri_le32(data + at + 12);
            palette_size = ri_le32(data + at + 16);
            total = ri_le32(data + at + 28);
            // The terms build on each other: total is held to the bytes left before texels and
            // palette are held to total. A 64 by 32 image in format 3 needs 64 * 32 * 4 / 8 = 1024
            // bytes.
            ok = texels >= uint64_t{width} * height * texel_bits[format] / 8 && total >= 32 && total <= size - at &&
                 texels <= total - 32 &&
                 (format == 7 || (palette_offset <= total && palette_size <= total - palette_offset));
        }
        if (!ok) ri_fail(ctx, "%s: texture %u (param %#x) is not a supported image", name, t, param);
        kestin_texture& k = set.textures[t];
        tova_message(k.name, sizeof k.name, "spa texture %u", t);
        k.format = format;
        k.width = width;
        k.height = height;
        k.colour0_transparent = param >> 16 & 1;
        k.texels = data + at + 32;
        k.texels_size = texels;
        kestin_palette& p = set.palettes[t];
        tova_message(p.name, sizeof p.name, "spa palette %u", t);
        if (format != 7) {
            p.colours = data + at + palette_offset;
            p.colours_size = palette_size;
        }
        out->mirror[t] = param >> 14 & 3;
        at += total;
    }
    if (at != size)
        ri_fail(ctx, "%s: texture bank ends at %#zx of %#zx", name, static_cast<size_t>(at), static_cast<size_t>(size));
    return out;
}

// The repeat values are powers of two, so 0 to 3 give 1, 2, 4 or 8 copies along an axis.
ri_buffer* kestin_spa_emitter_argb(ri_context* ctx, const kestin_spa* view, uint32_t emitter, uint32_t* width,
                                   uint32_t* height) {
    if (emitter >= view->emitter_count) ri_fail(ctx, "%s: no emitter %u", view->name, emitter);
    const kestin_spa_emitter& e = view->emitters[emitter];
    const kestin_texture* texture = &view->textures.textures[e.texture];
    const kestin_palette* palette = texture->format == 7 ? nullptr : &view->textures.palettes[e.texture];
    const ri_buffer* source = kestin_texture_argb(ctx, &view->textures, texture, palette);
    const uint32_t w = texture->width, h = texture->height;
    const uint32_t ow = w << e.repeat_s, oh = h << e.repeat_t;
    const uint32_t mirror = view->mirror[e.texture];
    ri_buffer* out = ri_buf_zero(ctx, uint64_t{ow} * oh * 4);
    for (uint32_t y = 0; y < oh; ++y) {
        uint32_t sy = y % h;
        // Every second copy is flipped when mirrored. With h = 8, row 9 is row 1 of the second
        // copy and reads source row 6.
        if ((mirror & 2) && (y / h) % 2 == 1) sy = h - 1 - sy;
        for (uint32_t x = 0; x < ow; ++x) {
            uint32_t sx = x % w;
            if ((mirror & 1) && (x / w) % 2 == 1) sx = w - 1 - sx;
            std::memcpy(out->data + (uint64_t{y} * ow + x) * 4, source->data + (uint64_t{sy} * w + sx) * 4, 4);
        }
    }
    *width = ow;
    *height = oh;
    return out;
}

uint32_t kestin_spa_emitter_colour(const kestin_spa* view, uint32_t emitter) {
    const kestin_spa_emitter& e = view->emitters[emitter];
    // The RGBA word (alpha 255) turned right by 8 bits is RGB; the emitter's alpha goes on top.
    return (e.alpha * 255 / 31) << 24 | frrw_rgb_word(e.colour) >> 8;
}
