/*
 * Interprets console display lists and hand-built sprite quads into the tables of a model builder,
 * then packs those tables into a mesh section and its material sections. One drawing structure
 * carries all state: commands change it, vertex loads fill its 32 slots, and a triangle reads
 * slots and state as they stand at that moment. Each triangle finds or creates a material from the
 * current texture state, decoding the texture on first use. A drawing must be initialised first,
 * and materials for flipbook frames have to be added after the geometry is drawn and before the
 * mesh is written.
 */
#include "import_tundrel/tndl_draw.h"

#include <cstring>

#include "import_ferrow/frrw_geometry.h"
#include "import_ferrow/frrw_materials.h"
#include "import_tundrel/tndl_bytes.h"

namespace {

constexpr uint32_t kMaxDepth = 8;
// In Q16.16 this is 2^28, so a value that passes the check in metres() fits an int32_t.
constexpr int64_t kWorldLimit = int64_t{4096} << 16;

[[noreturn]] void unresolved(tndl_draw* d, uint32_t address) {
    ri_fail(d->builder.context, "%s: unresolved segment address 0x%08X", d->builder.name, address);
}

// Returns a pointer to at least `length` readable bytes or does not return, so callers use the
// result without a null test.
const uint8_t* resolve_or_fail(tndl_draw* d, uint32_t address, uint64_t length) {
    const uint8_t* p = tndl_resolve(d->segments, address, length);
    if (p == nullptr) unresolved(d, address);
    return p;
}

// Q16.16 source units into Q16.16 metres (5/88 m per unit, truncated), within 4096 m.
int32_t metres(tndl_draw* d, int64_t value) {
    // The product is taken in 128 bits so that a huge transformed coordinate reaches the limit
    // check instead of overflowing. 50 units are 3276800 in Q16.16 and give 186181.
    const __int128 m = static_cast<__int128>(value) * 5 / 88;
    if (m > kWorldLimit || m < -kWorldLimit) ri_fail(d->builder.context, "%s: geometry lies beyond 4096 m", d->builder.name);
    return static_cast<int32_t>(m);
}

// Repeats the top bits in the low ones so that the full range is reached: 31 becomes 255 and 16
// becomes 132.
uint32_t widen5(uint32_t c) { return (c << 3) | (c >> 2); }

// ARGB of a 5-5-5-1 colour.
uint32_t argb5551(uint32_t v) {
    return (v & 1 ? 0xFF000000u : 0) | widen5((v >> 11) & 31) << 16 | widen5((v >> 6) & 31) << 8 | widen5((v >> 1) & 31);
}

uint32_t grey(uint32_t intensity, uint32_t alpha) { return alpha << 24 | intensity * 0x010101u; }

// Reads texel `index` as a raw number; texel_size 0 to 3 means 4, 8, 16 or 32 bits. Two 4-bit
// texels share a byte, the even one in the high half, and wider texels are big-endian.
[[gnu::always_inline]] inline uint32_t fetch(const uint8_t* texels, uint32_t texel_size, uint64_t index) {
    switch (texel_size) {
        case 0: return index % 2 == 0 ? texels[index / 2] >> 4 : texels[index / 2] & 15;
        case 1: return texels[index];
        case 2: return tndl_be16(texels + 2 * index);
        default: return tndl_be32(texels + 4 * index);
    }
}

// Turns a raw texel into ARGB. Pairs of format and size without a case of their own, such as RGBA
// at 4 or 8 bits, fall through to the intensity reading at the end.
[[gnu::always_inline]] inline uint32_t texel_colour(const tndl_draw* d, uint32_t t, const uint8_t* palette) {
    const uint32_t size = d->texel_size;
    switch (d->format) {
        case TNDL_FMT_RGBA:
            if (size == 2) return argb5551(t);
            // The texel holds RGBA, so the alpha byte moves from the bottom to the top.
            if (size == 3) return (t & 0xFF) << 24 | t >> 8;
            break;
        case TNDL_FMT_CI: {
            // A 4-bit index selects within one bank of 16 colours: bank 2 and texel 5 give entry
            // 37. Wider indices ignore the bank.
            const uint32_t entry = size == 0 ? d->palette_bank * 16 + t : t & 0xFF;
            return argb5551(tndl_be16(palette + 2 * (entry & 0xFF)));
        }
        case TNDL_FMT_IA:
            // Three bits of intensity and one of alpha: intensity 5 becomes 5 * 255 / 7 = 182.
            if (size == 0) return grey((t >> 1) * 255 / 7, t & 1 ? 255 : 0);
            if (size == 1) return grey((t >> 4) * 17, (t & 15) * 17);
            if (size == 2) return grey(t >> 8, t & 0xFF);
            return grey(t >> 24, t & 0xFF);
        default: break;
    }
    // Intensity formats use the same value for alpha, so dark texels are also the transparent ones
    // when alpha is kept.
    const uint32_t i = size == 0 ? t * 17 : size == 1 ? t
                                        : size == 2   ? t >> 8
                                                      : t >> 24;
    return grey(i & 0xFF, i & 0xFF);
}

// One texel's ARGB, opaque unless the material takes the texture's alpha.
[[gnu::always_inline]] inline uint32_t texture_pixel(const tndl_draw* d, const uint8_t* texels, const uint8_t* palette,
                                                     uint64_t index) {
    const uint32_t colour = texel_colour(d, fetch(texels, d->texel_size, index), palette);
    return d->alpha_flag == 0 ? colour | 0xFF000000u : colour;
}

// The tile's W x H pixels, mirrored past the tile's own width and height where the modes mirror.
// Out of line so that the fuzz build leaves its per-pixel work untraced.
[[gnu::noinline]] void tndl_texture_pixels(const tndl_draw* d, const uint8_t* texels, const uint8_t* palette,
                                           uint32_t W, uint32_t H, uint8_t* out) {
    const uint32_t w = d->tile_width, h = d->tile_height;
    for (uint32_t y = 0; y < H; ++y) {
        // The first row past the tile repeats the last one and the order then runs backwards: with
        // h = 32, row 32 reads 31 and row 63 reads 0. H is at most 2 * h, so this never goes below
        // zero.
        const uint32_t sy = y < h ? y : 2 * h - 1 - y;
        for (uint32_t x = 0; x < W; ++x) {
            const uint32_t sx = x < w ? x : 2 * w - 1 - x;
            orvane_put_le32(out + 4 * (uint64_t{y} * W + x), texture_pixel(d, texels, palette, uint64_t{sy} * w + sx));
        }
    }
}

// Collects the state that tells one material from another; draw_material compares the result byte
// for byte, so fields that do not apply are set to a fixed value. The tile fields are kept even
// with texturing off, so untextured triangles drawn under different tile settings get separate
// materials.
material_cache_entry current_key(const tndl_draw* d) {
    material_cache_entry e{};
    const bool lit = (d->geometry_mode & TNDL_GEOMETRY_LIGHTING) != 0;
    e.texture_address = d->texturing ? d->texture_address : 0xFFFFFFFFu;
    if (!d->texturing && lit) {
        uint32_t shade = 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
            // Half of light 0 plus all of light 1, capped at 255: 200 and 80 give 180. The alpha
            // is always full, so a nonzero shade_colour also marks the material as lit and
            // untextured for write_mesh_shaded.
            const uint32_t v = d->lights[0][c] / 2u + d->lights[1][c];
            shade |= (v < 255 ? v : 255) << (16 - 8 * c);
        }
        e.shade_colour = shade;
    }
    e.format = d->format;
    e.texel_size = d->texel_size;
    e.tile_width = d->tile_width;
    e.tile_height = d->tile_height;
    // Cleared unless the palette is used, so that loading another palette does not split materials
    // that never read it.
    e.palette_address = d->texturing && d->format == TNDL_FMT_CI ? d->palette_address : 0;
    e.palette_bank = d->palette_bank;
    e.s_mode = d->s_mode;
    e.t_mode = d->t_mode;
    e.alpha_flag = d->alpha_flag;
    return e;
}

// The decoded, mirrored image of the current tile as a builder texture; its texture id.
uint32_t decode_texture(tndl_draw* d) {
    ri_context* ctx = d->builder.context;
    const uint32_t w = d->tile_width, h = d->tile_height;
    // Tile sizes come straight from commands and can be zero or enormous, so they are checked
    // before any size is computed from them.
    if (w < 1 || w > 256 || h < 1 || h > 256 || d->texel_size > 3)
        ri_fail(ctx, "%s: unsupported texture tile %ux%u", d->builder.name, w, h);
    // Rounded up to whole bytes: 32 x 32 texels of 16 bits take 2048.
    const uint64_t bytes = (uint64_t{w} * h * (4u << d->texel_size) + 7) / 8;
    const uint8_t* texels = resolve_or_fail(d, d->texture_address, bytes);
    // All 256 two-byte entries must be present, even for 4-bit textures, because the bank can
    // select any part of them.
    const uint8_t* palette = d->format == TNDL_FMT_CI ? resolve_or_fail(d, d->palette_address, 512) : nullptr;
    // Bit 0 of a mode means mirrored. The mirror image is built into the picture, which doubles
    // that side, and draw_triangle halves the coordinates to match.
    const uint32_t W = w << (d->s_mode & 1), H = h << (d->t_mode & 1);
    ri_buffer* argb = ri_buf_zero(ctx, uint64_t{W} * H * 4);
    // The first texel here, the whole tile in the pixel loop: the format's cases stay traced once
    // per texture, not once per pixel.
    orvane_put_le32(argb->data, texture_pixel(d, texels, palette, 0));
    tndl_texture_pixels(d, texels, palette, W, H, argb->data);
    const uint32_t id = frrw_image(&d->builder, argb, W, H);
    ri_buf_free(ctx, argb);
    return id;
}

}  // namespace

// Bits 24 to 27 of the address pick one of 16 segments and the low 24 bits are the offset. Returns
// null for a higher address, an empty segment or a range that leaves the segment.
const uint8_t* tndl_resolve(const segment_table* table, uint32_t address, uint64_t length) {
    if (table == nullptr || address > 0x0FFFFFFF) return nullptr;
    const tndl_segment_view& view = table->views[address >> 24];
    const uint64_t offset = address & 0xFFFFFF;
    // Comparing against what is left after the offset avoids a sum that could overflow; the first
    // size test keeps that subtraction from wrapping.
    if (view.data == nullptr || offset > view.size || length > view.size - offset) return nullptr;
    return view.data + offset;
}

// Clears everything, including the budget, loaded slots, materials and transform, so a caller's
// own settings must follow this call. The combiner stays 0 until a combiner command comes, which
// draw_triangle treats as a case of its own.
void tndl_draw_init(tndl_draw* d, ri_context* ctx, const char* name, const segment_table* segments) {
    std::memset(d, 0, sizeof *d);
    frrw_model_init(&d->builder, ctx, name, 0, nullptr, 0, TNDL_DRAW_MATERIALS);
    d->segments = segments;
    d->tile_width = 32;
    d->tile_height = 32;
    d->node = 255;
}

// Runs the commands from `address` until an end command. Called lists work on the same state, so
// whatever they set stays in force for the caller after they return.
void draw_list(tndl_draw* d, uint32_t address, uint32_t depth) {
    ri_context* ctx = d->builder.context;
    const char* name = d->builder.name;
    if (depth > kMaxDepth) ri_fail(ctx, "%s: display-list nesting limit", name);
    for (uint32_t at = address;; at += 8) {
        // Counted over the whole drawing, nested lists included, and not reset between calls, so
        // repeated calls are bounded as well as loops.
        if (++d->budget > TNDL_DRAW_BUDGET) ri_fail(ctx, "%s: display-list cycle/budget", name);
        if (at % 8 != 0) ri_fail(ctx, "%s: misaligned display list 0x%08X", name, at);
        const uint8_t* p = resolve_or_fail(d, at, 8);
        const uint32_t w0 = tndl_be32(p), w1 = tndl_be32(p + 4);
        switch (w0 >> 24) {
            case 0x00:
            case 0x01:
            case 0xBA:
            case 0xBC:
            case 0xBD:
            case 0xBE:
            case 0xE6:
            case 0xE7:
            case 0xE8:
            case 0xF8:
            case 0xF9:
            case 0xFA:
            case 0xFB:
                break;
            case 0x03: {
                const uint32_t index = (w0 >> 16) & 0xFF;
                // Only the first three bytes, the light's colour, are kept; current_key combines
                // the two lights.
                if (index == 0x86 || index == 0x88) std::memcpy(d->lights[index == 0x86 ? 0 : 1], resolve_or_fail(d, w1, 3), 3);
                break;
            }
            case 0x04: {
                // The low half of the word is 1040 * n - 1, so n = 32 is stored as 0x81FF. The
                // slot field holds twice the index, and the shift by 17 instead of 16 undoes that.
                const uint32_t n = ((w0 & 0xFFFF) + 1) / 1040, f = (w0 >> 17) & 0x7F;
                if (n < 1 || f + n > 32) ri_fail(ctx, "%s: invalid vertex load", name);
                const uint8_t* records = resolve_or_fail(d, w1, uint64_t{n} * 16);
                // The raw 16-byte records are kept as they are; conversion waits for
                // draw_triangle, so the transform and tile size in force at the triangle count,
                // not those at the load.
                std::memcpy(d->slots[f], records, uint64_t{n} * 16);
                std::memset(d->loaded + f, 1, n);
                break;
            }
            case 0x06:
                if (w0 & 0x10000) {
                    // A jump: the list goes on at the target, at the same level, so that a list
                    // that jumps to itself is a cycle the budget ends.
                    at = w1 - 8;
                    break;
                }
                draw_list(d, w1, depth + 1);
                break;
            case 0xB1:
                draw_triangle(d, (w0 >> 16) & 0xFF, (w0 >> 8) & 0xFF, w0 & 0xFF);
                draw_triangle(d, (w1 >> 16) & 0xFF, (w1 >> 8) & 0xFF, w1 & 0xFF);
                break;
            case 0xBF: draw_triangle(d, (w1 >> 16) & 0xFF, (w1 >> 8) & 0xFF, w1 & 0xFF); break;
            case 0xB6: d->geometry_mode &= ~w1; break;
            case 0xB7: d->geometry_mode |= w1; break;
            case 0xB8: return;
            case 0xB9:
                // Either both bits of 0x4800 or bit 0x1000 turns the alpha flag on. Without it
                // texture_pixel makes each texel opaque.
                if ((w0 & 0xFFFF) == 0x031D) d->alpha_flag = ((w1 & 0x4800) == 0x4800 || (w1 & 0x1000)) ? 16 : 0;
                break;
            case 0xBB: d->texturing = w0 & 1; break;
            // Palette and texture loads both take their source from the last image address
            // command, so the address is copied here before the next one replaces it.
            case 0xF0: d->palette_address = d->image_address; break;
            case 0xF3:
            case 0xF4: d->texture_address = d->image_address; break;
            case 0xF2:
                // The tile number sits above bit 23, so the test lets only tile 0 through; sizes
                // set for other tiles, such as those used for loading, must not disturb the drawn
                // one.
                if (w1 < 0x01000000) {
                    const int32_t ws = static_cast<int32_t>((w1 >> 12) & 0xFFF) - static_cast<int32_t>((w0 >> 12) & 0xFFF);
                    const int32_t hs = static_cast<int32_t>(w1 & 0xFFF) - static_cast<int32_t>(w0 & 0xFFF);
                    // Corners are in quarter texels and inclusive: 0 to 124 gives 124 / 4 + 1 =
                    // 32.
                    d->tile_width = static_cast<uint32_t>((ws >> 2) + 1);
                    d->tile_height = static_cast<uint32_t>((hs >> 2) + 1);
                }
                break;
            case 0xF5:
                if (w1 < 0x01000000) {
                    d->format = (w0 >> 21) & 7;
                    d->texel_size = (w0 >> 19) & 3;
                    // The test above leaves at most 4 bits here, so the bank is 0 to 15.
                    d->palette_bank = w1 >> 20;
                    d->t_mode = (w1 >> 18) & 3;
                    // In both modes bit 0 mirrors and bit 1 clamps.
                    d->s_mode = (w1 >> 8) & 3;
                }
                break;
            case 0xFC: {
                // `a` is true when one of the four colour inputs of the first cycle has the value
                // 4, the shade colour, and `b` is the same for the alpha inputs. Bit 0 of the
                // stored value records that a combiner was set at all, so it differs from the
                // initial 0 even when neither holds.
                const bool a = (w0 & 0xF00000) == 0x400000 || (w1 & 0xF0000000) == 0x40000000 ||
                               (w0 & 0xF8000) == 0x20000 || (w1 & 0x38000) == 0x20000;
                const bool b = (w0 & 0x7000) == 0x4000 || (w1 & 0x7000) == 0x4000 || (w0 & 0xE00) == 0x800 ||
                               (w1 & 0xE00) == 0x800;
                d->combiner = 1 + (a ? 2 : 0) + (b ? 4 : 0);
                break;
            }
            case 0xFD: d->image_address = w1; break;
            default: ri_fail(ctx, "%s: unsupported display-list command 0x%02X", name, w0 >> 24);
        }
    }
}

// Takes slot indices already doubled, as the commands hold them, so slot 3 is passed as 6. Adds up
// to three vertices, one triangle row and, if needed, a material.
void draw_triangle(tndl_draw* d, uint32_t a, uint32_t b, uint32_t c) {
    frrw_model_builder* builder = &d->builder;
    ri_context* ctx = builder->context;
    const uint32_t index[3] = {a, b, c};
    for (const uint32_t i : index)
        if (i % 2 != 0 || i > 62 || !d->loaded[i / 2]) ri_fail(ctx, "%s: triangle uses unloaded vertex", builder->name);
    uint32_t combiner = d->combiner;
    // With no combiner command so far, textured triangles are drawn white and untextured ones take
    // both colour and alpha from their vertices.
    if (!(combiner & 1)) combiner = d->texturing ? 0 : 6;
    const bool lit = (d->geometry_mode & TNDL_GEOMETRY_LIGHTING) != 0;
    const uint32_t tile_w = d->tile_width != 0 ? d->tile_width : 32, tile_h = d->tile_height != 0 ? d->tile_height : 32;
    frrw_corner_vertex corners[3];
    for (int k = 0; k < 3; ++k) {
        const uint8_t* v = d->slots[index[k] / 2];
        const int64_t p[3] = {int64_t{tndl_i16(v)} + d->offset[0], int64_t{tndl_i16(v + 2)} + d->offset[1],
                              int64_t{tndl_i16(v + 4)} + d->offset[2]};
        int64_t q[3];
        // The matrix has 30 fractional bits, so the shift by 14 leaves Q16.16, the same scale as
        // the untransformed branch.
        for (int r = 0; r < 3; ++r)
            q[r] = d->transform_on
                       ? ((d->matrix[3 * r] * p[0] + d->matrix[3 * r + 1] * p[1] + d->matrix[3 * r + 2] * p[2]) >> 14) +
                             d->translation[r]
                       : p[r] * 65536;
        frrw_corner_vertex& corner = corners[k];
        corner = frrw_corner_vertex{};
        corner.position[0] = metres(d, q[0]);
        // The source has height in its second coordinate and the model in its third, so the two
        // are exchanged.
        corner.position[1] = metres(d, q[2]);
        corner.position[2] = metres(d, q[1]);
        if (d->geometry_mode & TNDL_GEOMETRY_TEXGEN) {
            // The vertex bytes are a signed normal here, spread over one picture width: -128 gives
            // 0, 0 gives the middle and 127 gives 0xFF00. The v direction is flipped.
            corner.u = static_cast<int8_t>(v[12]) * 256 + 0x8000;
            corner.v = 0x8000 - static_cast<int8_t>(v[13]) * 256;
        } else {
            // In 64 bits: a tile set from a wild command may be near 2^32 texels wide.
            corner.u = static_cast<int32_t>(int64_t{tndl_i16(v + 8)} * 2048 / (int64_t{tile_w} << (d->s_mode & 1)));
            corner.v = static_cast<int32_t>(int64_t{tndl_i16(v + 10)} * 2048 / (int64_t{tile_h} << (d->t_mode & 1)));
        }
        uint32_t colour = 0xFFFFFFFFu;
        // With lighting on, these bytes hold a normal instead of a colour, so the corner stays
        // white.
        if (!lit) {
            if (combiner & 2) colour = uint32_t{v[12]} << 24 | uint32_t{v[13]} << 16 | uint32_t{v[14]} << 8 | 0xFF;
            if (combiner & 4) colour = (colour & 0xFFFFFF00u) | v[15];
        }
        corner.colour = colour;
        corner.node = d->node;
    }
    int32_t face[3];
    // Leaving before anything is written means that a rejected triangle adds no vertices, no
    // colour sums and no material.
    if (!frrw_face_normal(corners, face)) return;
    uint32_t row[4];
    for (int k = 0; k < 3; ++k) row[k] = frrw_render_vertex(builder, &corners[k], face);
    const uint32_t material = draw_material(d);
    for (int k = 0; k < 3; ++k) {
        const uint8_t* v = d->slots[index[k] / 2];
        // Sums the raw red, green, blue and alpha bytes for each material, with the corner count
        // in the fifth entry; write_mesh_shaded divides them for an average colour.
        for (int c = 0; c < 4; ++c) d->colour_sums[material][c] += v[12 + c];
    }
    d->colour_sums[material][4] += 3;
    row[3] = material;
    frrw_words(builder, FRRW_TRIS, row, 4);
}

// Returns the index of the material for the current state, adding it on first use. Entry i of
// `materials` and row i of the builder's material table describe the same material and have to
// grow together.
uint32_t draw_material(tndl_draw* d) {
    const material_cache_entry key = current_key(d);
    for (uint32_t i = 0; i < d->material_count; ++i)
        if (std::memcmp(&d->materials[i], &key, sizeof key) == 0) return i;
    if (d->material_count >= TNDL_DRAW_MATERIALS)
        ri_fail(d->builder.context, "%s: more than 16 materials", d->builder.name);
    uint32_t texture = 0xFFFFFFFFu, flags = 12;
    if (d->texturing) {
        texture = decode_texture(d);
        // Bits 0 and 1 mean that s and t repeat, so each is set when its clamp bit is clear.
        // write_mesh_shaded carries over just these two.
        flags = 0xC | (d->s_mode & 2 ? 0 : 1) | (d->t_mode & 2 ? 0 : 2);
    }
    const uint32_t row[12] = {texture, 0xFFFFFFFFu, 0, 0, 0, 0, 0x10000, 0x10000, 0x10000, flags, 0, 0};
    frrw_words(&d->builder, FRRW_MATS, row, 12);
    d->materials[d->material_count] = key;
    return d->material_count++;
}

// Writes a section for each material and then the mesh that refers to them. `material_base` needs
// its low bits clear, because the material index is combined with it by a bitwise or. With
// `average` nonzero, an untextured material without a light colour takes the mean of its corner
// colours.
void write_mesh_shaded(tndl_draw* d, uint32_t mesh_id, uint32_t material_base, uint32_t material_flags, int average) {
    frrw_model_builder* b = &d->builder;
    ri_context* ctx = b->context;
    const uint32_t vertices = b->tables[FRRW_VERT].row_count, triangles = b->tables[FRRW_TRIS].row_count;
    // The upper limits also guarantee that the indices fit the 16-bit fields written at the end.
    if (triangles < 1 || triangles > 4096 || vertices > 2048)
        ri_fail(ctx, "%s: %u vertices and %u triangles (meshes hold 1..4096 triangles over 2048 vertices)", b->name,
                vertices, triangles);
    ri_buffer* mesh = ri_buf(ctx);
    ri_put(ctx, mesh, "MSH1", 4);
    ri_words(ctx, mesh, 3, vertices, triangles, d->material_count);
    const uint8_t* mats = b->tables[FRRW_MATS].data->data;
    for (uint32_t i = 0; i < d->material_count; ++i) {
        const uint32_t texture = orvane_le32(mats + 48 * i);
        // The flags are the tenth word of a 48-byte material row, at byte 36.
        const uint32_t row_flags = orvane_le32(mats + 48 * i + 36);
        uint32_t colour = d->colour_override != 0 ? d->colour_override : 0xFFFFFFFFu;
        const ri_buffer* image = nullptr;
        if (texture == 0xFFFFFFFFu) {
            const uint32_t* sums = d->colour_sums[i];
            // The light colour has priority, then the average; the override or white remains only
            // where neither applies.
            if (d->materials[i].shade_colour != 0) colour = d->materials[i].shade_colour;
            else if (average && sums[4] != 0)
                colour = (sums[3] / sums[4]) << 24 | (sums[0] / sums[4]) << 16 | (sums[1] / sums[4]) << 8 | sums[2] / sums[4];
        } else {
            for (uint32_t t = 0; t < b->texture_count && image == nullptr; ++t)
                if (b->textures[t].texture_id == texture) image = b->textures[t].image;
        }
        const uint32_t flags = (row_flags & 3) | material_flags | d->extra_flags;
        const uint32_t id = material_base | i;
        ri_section(ctx, 97, id, 1, frrw_material_section(b, colour, flags, image));
        ri_u32(ctx, mesh, id);
    }
    const uint8_t* vert = b->tables[FRRW_VERT].data->data;
    for (uint32_t i = 0; i < vertices; ++i) {
        // Of each 32-byte vertex row, the first 12 and the last 8 bytes are stored; the 12 between
        // them are left out.
        ri_put(ctx, mesh, vert + 32 * uint64_t{i}, 12);
        ri_put(ctx, mesh, vert + 32 * uint64_t{i} + 24, 8);
    }
    const uint8_t* tris = b->tables[FRRW_TRIS].data->data;
    for (uint32_t i = 0; i < triangles; ++i)
        for (int w = 0; w < 4; ++w) ri_u16(ctx, mesh, orvane_le32(tris + 16 * uint64_t{i} + 4 * w));
    ri_section(ctx, 96, mesh_id, 1, mesh);
}

// Restores the state of material `index`, swaps in another texture and asks draw_material for the
// result. The drawing state stays changed afterwards. Because texturing is on, lighting plays no
// part in the new key.
uint32_t tndl_material_with_texture(tndl_draw* d, uint32_t index, uint32_t texture) {
    const material_cache_entry m = d->materials[index];
    d->format = m.format;
    d->texel_size = m.texel_size;
    d->tile_width = m.tile_width;
    d->tile_height = m.tile_height;
    d->palette_address = m.palette_address;
    d->palette_bank = m.palette_bank;
    d->s_mode = m.s_mode;
    d->t_mode = m.t_mode;
    d->alpha_flag = m.alpha_flag;
    d->texture_address = texture;
    d->texturing = 1;
    return draw_material(d);
}

const tndl_flipbook_row tndl_flipbooks[3] = {
    {0, 0x08, 2048, 1, 1, 0, 0},
    {7, 0x08, 2048, 0, 1, 0, 0},
    {6, 0x80, 4096, 0, 1, 0, 0},
};

// Returns a pointer into the static table, or null when this actor of the course has no flipbook.
const tndl_flipbook_row* tndl_flipbook_of(uint32_t course, uint32_t actor) {
    for (const tndl_flipbook_row& row : tndl_flipbooks)
        if (row.course == course && row.actor == actor) return &row;
    return nullptr;
}

// Adds a material for each later frame and one swap record per added frame, and returns the number
// of records. The first frame must already have been drawn, since its material is the model for
// the others.
uint32_t flipbook_swaps(tndl_draw* d, const tndl_flipbook_row* row, uint32_t base_texture, ri_buffer* swaps) {
    const uint32_t start = base_texture + uint32_t{row->frame_bytes} * row->first_frame;
    int32_t found = -1;
    // The search does not stop at a match, so the last material that uses the texture is taken.
    for (uint32_t i = 0; i < d->material_count; ++i)
        if (d->materials[i].texture_address == start) found = static_cast<int32_t>(i);
    if (found < 0) ri_fail(d->builder.context, "%s: flipbook frame is not drawn", d->builder.name);
    // A single frame needs no swap; this also keeps the subtractions below from wrapping at zero
    // frames.
    if (row->frames < 2) return row->frames == 0 ? 0 : row->frames - 1u;
    // With 4 frames, a hold of 3 and a tail of 5 the period is 2 * (9 + 5) = 28, and the swaps
    // fall at 6, 12 and 18, which leaves 10 for the last frame.
    const uint32_t period = 2 * ((row->frames - 1u) * row->hold + row->tail);
    for (uint32_t i = 1; i < row->frames; ++i) {
        const uint32_t material =
            tndl_material_with_texture(d, static_cast<uint32_t>(found), start + uint32_t{row->frame_bytes} * i);
        ri_words(d->builder.context, swaps, 4, static_cast<uint32_t>(found), material, period, 2 * i * row->hold);
    }
    return row->frames - 1u;
}

// Sets the state that a display list would otherwise set for an 8-bit palette texture, with its
// alpha kept. Geometry mode and combiner are left as they were.
void tndl_draw_ci8(tndl_draw* d, uint32_t texture, uint32_t palette, uint32_t tile_width, uint32_t tile_height,
                   uint32_t s_mode, uint32_t t_mode) {
    d->texturing = 1;
    d->alpha_flag = 16;
    d->format = TNDL_FMT_CI;
    d->texel_size = 1;
    d->texture_address = texture;
    d->palette_address = palette;
    d->palette_bank = 0;
    d->tile_width = tile_width;
    d->tile_height = tile_height;
    d->s_mode = s_mode;
    d->t_mode = t_mode;
}

// Builds a vertex in the same big-endian 16-byte layout that a vertex load copies in, so
// draw_triangle reads both alike. `slot` is a plain index, not doubled, and coordinates are cut to
// 16 bits.
void tndl_draw_vertex(tndl_draw* d, uint32_t slot, int32_t x, int32_t y, int32_t z, int32_t s, int32_t t,
                      uint32_t rgba) {
    uint8_t* v = d->slots[slot & 31];
    const int32_t words[5] = {x, y, z, 0, 0};
    for (int i = 0; i < 3; ++i) {
        v[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(words[i]) >> 8);
        v[2 * i + 1] = static_cast<uint8_t>(words[i]);
    }
    v[6] = v[7] = 0;
    v[8] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
    v[9] = static_cast<uint8_t>(s);
    v[10] = static_cast<uint8_t>(static_cast<uint16_t>(t) >> 8);
    v[11] = static_cast<uint8_t>(t);
    v[12] = static_cast<uint8_t>(rgba >> 24);
    v[13] = static_cast<uint8_t>(rgba >> 16);
    v[14] = static_cast<uint8_t>(rgba >> 8);
    v[15] = static_cast<uint8_t>(rgba);
    d->loaded[slot & 31] = 1;
}

// Draws an upright rectangle with the whole current tile on it and returns the vertex row count
// from before, which is where its own vertices begin. Slots 0 to 3 are overwritten.
uint32_t sprite_quad(tndl_draw* d, int32_t width, int32_t height, int32_t centre_x, int32_t centre_y, int32_t depth) {
    const uint32_t before = d->builder.tables[FRRW_VERT].row_count;
    // Deriving the right edge from the left keeps odd widths exact; the extra unit goes to the
    // right, and for heights to the top. A 64 x 64 quad centred on height 50 spans 18 to 82.
    const int32_t left = centre_x - width / 2, right = left + width;
    const int32_t top = centre_y + height - height / 2, bottom = centre_y - height / 2;
    // Includes the mirrored half, so a 32-texel mirrored tile counts as 64 and the quad shows the
    // full decoded picture.
    const int32_t W = static_cast<int32_t>((d->tile_width != 0 ? d->tile_width : 32) << (d->s_mode & 1));
    const int32_t H = static_cast<int32_t>((d->tile_height != 0 ? d->tile_height : 32) << (d->t_mode & 1));
    tndl_draw_vertex(d, 0, left, top, -depth, 0, 0, 0xFFFFFFFFu);
    tndl_draw_vertex(d, 1, right, top, -depth, W * 32, 0, 0xFFFFFFFFu);
    tndl_draw_vertex(d, 2, left, bottom, -depth, 0, H * 32, 0xFFFFFFFFu);
    tndl_draw_vertex(d, 3, right, bottom, -depth, W * 32, H * 32, 0xFFFFFFFFu);
    // Both triangles share the edge between slots 1 and 2 and run in the same direction, so they
    // face the same way.
    draw_triangle(d, 0, 4, 2);
    draw_triangle(d, 2, 4, 6);
    return before;
}
