// Kestin header, dictionary and TEX0 texture decoding.
#include "import_ferrow/kestin_texture.h"

#include <cstring>
#include <initializer_list>

namespace kestin {

// The size test comes first because it covers the fixed-offset reads here, up to byte 13, and also
// the block count and first block offset that kestin_btx reads at bytes 14 to 19.
void header(ri_context* ctx, const uint8_t* data, uint64_t size, const char* magic, uint32_t version,
            const char* name) {
    if (size < 20 || std::memcmp(data, magic, 4) != 0 || ri_le16(data + 4) != 0xFEFF)
        ri_fail(ctx, "%s is not %.4s data", name, magic);
    const uint32_t found = ri_le16(data + 6);
    if (found != version || ri_le16(data + 12) != 16)
        ri_fail(ctx, "%s: unsupported %.4s version %u", name, magic, found);
}

// Offsets chain from the dictionary start: the u16 at +6 leads to the entry block, whose second
// u16 leads on to the names. With offset 100, a u16 of 40, three 4-byte entries and a names
// distance of 16, the block is at 140, entries fill 144..155 and names start at 156.
void dict(kestin_dictionary* out, ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t offset,
          const char* name, const char* label) {
    const uint32_t revision = ri_get_u8(ctx, data, size, offset);
    if (revision != 0) ri_fail(ctx, "%s: %s dictionary has revision %u", name, label, revision);
    const uint32_t count = ri_get_u8(ctx, data, size, offset + 1);
    const uint64_t block = offset + ri_get_u16(ctx, data, size, offset + 6);
    const uint32_t entry_size = ri_get_u16(ctx, data, size, block);
    // Entries must hold at least the u32 that dict_word reads; an empty dictionary may carry any
    // entry size.
    if (count != 0 && entry_size < 4) ri_fail(ctx, "%s: %s dictionary entries are %u bytes", name, label, entry_size);
    const uint64_t names = block + ri_get_u16(ctx, data, size, block + 2);
    // Both spans are taken only for their bounds check, so a short table fails before `out` is
    // filled.
    ri_span(ctx, data, size, block + 4, uint64_t{count} * entry_size);
    ri_span(ctx, data, size, names, uint64_t{count} * 16);
    *out = {count, entry_size, block + 4, names};
}

// A name may fill all 16 bytes with no NUL, hence the 17-byte output.
void dict_name(ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t name_offset, uint32_t index,
               char out[17]) {
    const uint8_t* p = ri_at(ctx, data, size, name_offset + uint64_t{index} * 16, 16);
    uint32_t n = 0;
    while (n < 16 && p[n] != 0) ++n;
    std::memcpy(out, p, n);
    out[n] = 0;
}

// `data` and `size` must be the same range that dict() was given, since the stored offsets are
// relative to it.
uint32_t dict_word(ri_context* ctx, const uint8_t* data, uint64_t size, const kestin_dictionary& d, uint32_t index) {
    return ri_get_u32(ctx, data, size, d.entry_offset + uint64_t{index} * d.entry_size);
}

namespace {

// Bits per texel, indexed by format. Format 5 counts only its 2-bit codes, as its palette words
// lie in a separate array.
constexpr uint32_t texel_bits[8] = {0, 8, 2, 4, 8, 2, 8, 16};

}  // namespace

// Every offset in the block is relative to its own start, so all later reads go through `b` and
// `length`. The four data areas are checked first, then each texture and palette is checked
// against its area, which lets kestin_texture_argb read texels without further bounds checks.
void tex0(kestin_texture_set* out, ri_context* ctx, const uint8_t* data, uint64_t size, uint64_t block,
          const char* name) {
    // Testing block > size first keeps the subtraction from wrapping; 60 bytes cover the last
    // header field, the u32 at +56.
    if (block > size || size - block < 60 || std::memcmp(data + block, "TEX0", 4) != 0)
        ri_fail(ctx, "%s: missing TEX0 block", name);
    const uint8_t* b = data + block;
    const uint64_t length = size - block;
    const ri_bytes texels = ri_span(ctx, b, length, ri_le32(b + 20), uint64_t{ri_le16(b + 12)} * 8);
    const uint64_t compressed_size = uint64_t{ri_le16(b + 28)} * 8;
    const ri_bytes compressed = ri_span(ctx, b, length, ri_le32(b + 36), compressed_size);
    // Format 5 pairs each 4-byte group of codes with one 2-byte palette word, so this area is half
    // the size of the other.
    const ri_bytes indices = ri_span(ctx, b, length, ri_le32(b + 40), compressed_size / 2);
    const ri_bytes colours = ri_span(ctx, b, length, ri_le32(b + 56), uint64_t{ri_le16(b + 48)} * 8);

    *out = {};
    // Only the pointer is kept, so the name must live as long as the set, just like the file
    // bytes.
    out->name = name;
    kestin_dictionary td;
    dict(&td, ctx, b, length, ri_le16(b + 14), name, "texture");
    // The extra element keeps the allocation non-empty for a count of zero; zero filling leaves
    // `indices` null outside format 5.
    out->textures = reinterpret_cast<kestin_texture*>(ri_buf_zero(ctx, (uint64_t{td.count} + 1) * sizeof(kestin_texture))->data);
    for (uint32_t i = 0; i < td.count; ++i) {
        kestin_texture& t = out->textures[i];
        dict_name(ctx, b, length, td.name_offset, i, t.name);
        // One word packs the texture's parameters. For 0x0CA00010 the format is 3, the width 8 <<
        // 2 = 32, the height 8 << 1 = 16 and the offset 16 * 8 = 128; at 4 bits per texel that
        // takes 256 bytes.
        const uint32_t p = dict_word(ctx, b, length, td, i);
        t.format = (p >> 26) & 7;
        t.width = 8u << ((p >> 20) & 7);
        t.height = 8u << ((p >> 23) & 7);
        t.colour0_transparent = (p >> 29) & 1;
        const uint64_t offset = uint64_t{p & 0xFFFF} * 8;
        // Format 0 has zero bits per texel and would pass the size check below with no data, so it
        // is refused here.
        if (t.format == 0) ri_fail(ctx, "%s: texture %s has no format", name, t.name);
        const uint64_t bytes = uint64_t{texel_bits[t.format]} * t.width * t.height / 8;
        if (t.format == 5) {
            if (offset > compressed.size || compressed.size - offset < bytes)
                ri_fail(ctx, "%s: compressed texture %s exceeds its block", name, t.name);
            t.texels = compressed.data + offset;
            t.texels_size = bytes;
            // The same offset field is scaled by 4 instead of 8 because the palette words take
            // half the space. An 8x8 texture has 4 blocks: 16 bytes of codes and 8 bytes of words.
            const ri_bytes index = ri_span(ctx, indices.data, indices.size, uint64_t{p & 0xFFFF} * 4,
                                           uint64_t{t.width} * t.height / 8);
            t.indices = index.data;
            t.indices_size = index.size;
        } else {
            if (offset > texels.size || texels.size - offset < bytes)
                ri_fail(ctx, "%s: texture %s exceeds its block", name, t.name);
            t.texels = texels.data + offset;
            t.texels_size = bytes;
        }
    }
    out->texture_count = td.count;

    kestin_dictionary pd;
    dict(&pd, ctx, b, length, ri_le16(b + 52), name, "palette");
    out->palettes = reinterpret_cast<kestin_palette*>(ri_buf_zero(ctx, (uint64_t{pd.count} + 1) * sizeof(kestin_palette))->data);
    for (uint32_t i = 0; i < pd.count; ++i) {
        kestin_palette& p = out->palettes[i];
        dict_name(ctx, b, length, pd.name_offset, i, p.name);
        const uint64_t offset = uint64_t{ri_get_u16(ctx, b, length, pd.entry_offset + uint64_t{i} * pd.entry_size)} * 8;
        if (offset >= colours.size) ri_fail(ctx, "%s: palette %s starts past its block", name, p.name);
        p.colours = colours.data + offset;
        // No palette length is read, so the view runs to the end of the colour area and may
        // overlap later palettes.
        p.colours_size = colours.size - offset;
    }
    out->palette_count = pd.count;
}

}  // namespace kestin

kestin_texture_set* kestin_btx(kestin_texture_set* out, ri_context* ctx, const uint8_t* data, uint64_t size,
                               const char* name) {
    kestin::header(ctx, data, size, "BTX0", 1, name);
    if (ri_le16(data + 14) != 1) ri_fail(ctx, "%s: expected one TEX0 block", name);
    kestin::tex0(out, ctx, data, size, ri_le32(data + 16), name);
    return out;
}

// A linear scan; the first of several equal names wins.
const kestin_texture* kestin_find_texture(const kestin_texture_set* set, const char* name) {
    for (uint32_t i = 0; i < set->texture_count; ++i)
        if (std::strcmp(set->textures[i].name, name) == 0) return &set->textures[i];
    return nullptr;
}

const kestin_palette* kestin_find_palette(const kestin_texture_set* set, const char* name) {
    for (uint32_t i = 0; i < set->palette_count; ++i)
        if (std::strcmp(set->palettes[i].name, name) == 0) return &set->palettes[i];
    return nullptr;
}

namespace {

void put_pixel(uint8_t* p, uint32_t value) { orvane_put_le32(p, value); }

// Repeating the top bits at the bottom maps 0..31 onto the full 0..255: 16 becomes 128 | 4 = 132
// and 31 becomes 255.
uint32_t expand5(uint32_t v) { return (v << 3) | (v >> 2); }

// BGR555 into ARGB with the given alpha.
uint32_t argb_of(uint32_t bgr, uint32_t alpha) {
    // Red sits in the low five bits, so 0x001F with alpha 0xFF gives 0xFFFF0000. Bit 15 is ignored
    // here.
    return alpha << 24 | expand5(bgr & 31) << 16 | expand5((bgr >> 5) & 31) << 8 | expand5((bgr >> 10) & 31);
}

// What a palette lookup needs, including names for messages. `palette` may be null for format 7,
// which never calls colour().
struct decoder {
    ri_context* ctx;
    const kestin_texture_set* set;
    const kestin_texture* texture;
    const kestin_palette* palette;

    uint32_t colour(uint32_t index, uint32_t alpha) const {
        // The index comes from file data and is checked on each lookup, widened to 64 bits before
        // doubling.
        if (uint64_t{index} * 2 + 2 > palette->colours_size)
            ri_fail(ctx, "%s: texture %s reads colour %u past palette %s", set->name, texture->name, index,
                    palette->name);
        return argb_of(ri_le16(palette->colours + uint64_t{index} * 2), alpha);
    }
};

// Per-channel (wa c0 + wb c1) / (wa + wb) on expanded values, opaque.
uint32_t mix(uint32_t c0, uint32_t c1, uint32_t wa, uint32_t wb) {
    uint32_t out = 0xFF000000;
    // Alpha is already set, so only the three colour channels are blended. Weights 5 and 3 on 255
    // and 0 give 1275 / 8 = 159, rounded down.
    for (const uint32_t shift : {0u, 8u, 16u})
        out |= ((wa * ((c0 >> shift) & 0xFF) + wb * ((c1 >> shift) & 0xFF)) / (wa + wb)) << shift;
    return out;
}

}  // namespace

// `texture` must have passed tex0, since texel reads rely on the sizes checked there.
ri_buffer* kestin_texture_argb(ri_context* ctx, const kestin_texture_set* set, const kestin_texture* texture,
                               const kestin_palette* palette) {
    const uint64_t pixels = uint64_t{texture->width} * texture->height;
    ri_buffer* out = ri_buf_zero(ctx, pixels * 4);
    if (palette == nullptr && texture->format != 7)
        ri_fail(ctx, "%s: texture %s has no palette", set->name, texture->name);
    const decoder d{ctx, set, texture, palette};
    uint8_t* px = out->data;
    const uint8_t* t = texture->texels;
    const uint32_t format = texture->format;
    if (format == 2 || format == 3 || format == 4) {
        const uint32_t bits = format == 2 ? 2 : format == 3 ? 4
                                                            : 8;
        const uint32_t mask = (1u << bits) - 1;
        for (uint64_t i = 0; i < pixels; ++i) {
            const uint64_t bit = i * bits;
            // Indices are packed from the low bits up. With 2 bits, texel 5 starts at bit 10: byte
            // 1, shifted right by 2.
            const uint32_t index = (t[bit / 8] >> (bit % 8)) & mask;
            // A clear texel becomes all zero without touching the palette.
            const bool clear = index == 0 && texture->colour0_transparent;
            put_pixel(px + 4 * i, clear ? 0 : d.colour(index, 0xFF));
        }
    } else if (format == 1 || format == 6) {
        for (uint64_t i = 0; i < pixels; ++i) {
            uint32_t index, alpha;
            if (format == 1) {
                const uint32_t a = t[i] >> 5;
                index = t[i] & 0x1F;
                // Three alpha bits are repeated to fill eight: 5 gives 160 | 20 | 2 = 182, and 7
                // gives 255.
                alpha = (a << 5) | (a << 2) | (a >> 1);
            } else {
                const uint32_t a = t[i] >> 3;
                index = t[i] & 0x07;
                alpha = (a << 3) | (a >> 2);
            }
            put_pixel(px + 4 * i, d.colour(index, alpha));
        }
    } else if (format == 7) {
        for (uint64_t i = 0; i < pixels; ++i) {
            const uint32_t texel = ri_le16(t + 2 * i);
            // Bit 15 selects opaque or fully transparent; a transparent pixel keeps its colour
            // bits.
            put_pixel(px + 4 * i, argb_of(texel, (texel & 0x8000) ? 0xFF : 0));
        }
    } else if (format == 5 && pixels >= 16) {
        const uint32_t blocks_x = texture->width / 4;
        const uint64_t blocks = pixels / 16;
        for (uint64_t block = 0; block < blocks; ++block) {
            const uint32_t codes = ri_le32(t + 4 * block);
            const uint32_t x_word = ri_le16(texture->indices + 2 * block);
            // The low 14 bits count pairs of colours, the top two pick the mode: 0x8003 means base
            // colour 6, mode 2.
            const uint32_t base = (x_word & 0x3FFF) * 2;
            const uint32_t mode = x_word >> 14;
            uint32_t c[4];
            c[0] = d.colour(base, 0xFF);
            c[1] = d.colour(base + 1, 0xFF);
            // Modes 0 and 1 leave code 3 transparent, modes 1 and 3 blend the missing colours.
            // Colours base + 2 and base + 3 are read only in modes that use them, so a palette may
            // end after two colours for the others.
            switch (mode) {
                case 0:
                    c[2] = d.colour(base + 2, 0xFF);
                    c[3] = 0;
                    break;
                case 1:
                    c[2] = mix(c[0], c[1], 1, 1);
                    c[3] = 0;
                    break;
                case 2:
                    c[2] = d.colour(base + 2, 0xFF);
                    c[3] = d.colour(base + 3, 0xFF);
                    break;
                default:
                    c[2] = mix(c[0], c[1], 5, 3);
                    c[3] = mix(c[0], c[1], 3, 5);
                    break;
            }
            const uint64_t bx = block % blocks_x, by = block / blocks_x;
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x) {
                    // Blocks run left to right, then down. At width 16, block 5 has bx = 1 and by
                    // = 1, so its x = 2, y = 1 lands on pixel 5 * 16 + 4 + 2 = 86, with its code
                    // at bit 12.
                    const uint64_t at = (by * 4 + y) * texture->width + bx * 4 + x;
                    put_pixel(px + 4 * at, c[(codes >> (2 * (4 * y + x))) & 3]);
                }
        }
    }
    return out;
}
