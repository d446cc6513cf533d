/*
 * Draws four-bit tiled item art and particles into a software frame by walking physical pixels or
 * texels, looking up a colour index and storing the widened colour. Logical positions are
 * multiplied by the frame's scale t, so one logical pixel covers t x t physical ones at natural
 * size. The shell and banana calls work out a tile, a bank and a box, then share one 16 x 16
 * drawing loop; the item box, the Fantel attack, the lightning and the particles have loops of
 * their own. The projected variants turn a depth into an inverse scale and call the plain ones.
 * Arguments and art are checked before drawing, but some tile bounds are only tested per pixel, so
 * a result of 0 can leave part of a sprite in the frame.
 */
#include "present2d/sprite_math.h"
#include "present2d/item_sprites.h"

#include <algorithm>

#include "base/payload_bytes.h"
#include "present2d/character_sprite.h"

namespace {

// 160 bytes before the first shell entry plus 3 families x 6 frames x 8 bytes = 304.
constexpr uint32_t k_attribute_table_min = 304;
constexpr uint32_t k_attribute_base = 160;

// Callers multiply the 16.16 position by t first, so a fraction can still move the sprite on a
// larger frame: half a pixel (32768) at t = 2 becomes 65536, one physical pixel.
int64_t floor_q16(int64_t v) { return sprite_floor_div(v, 65536); }

// Four-bit texel of a tile: 32 bytes a tile, the left pixel in the low nibble.
uint8_t nibble(const uint8_t* tiles, uint64_t address, int64_t tx) {
    // No bounds test here: the caller must have shown that the address lies inside the tile data.
    // Only the parity of tx matters, as the address already selects the byte.
    const uint8_t byte = tiles[address];
    return (tx & 1) != 0 ? byte >> 4 : byte & 15;
}

// A 16 x 16 item of four tiles (tile, tile + 1 above tile + 2, tile + 3) in one colour bank.
struct item_sprite {
    // Both offsets are unsigned, so callers must reject numbers below the base before subtracting.
    uint64_t tile;  // relative to the art's base tile
    uint64_t bank;  // relative to the art's base bank
    int64_t left;   // physical
    int64_t top;
    // 16 * t, or 32 * t when enlarging, to give the bigger picture room.
    int64_t box;  // physical side
    // Never 0 here, since callers replace 0 with 256.
    uint32_t scale;
    uint8_t mirror;
};

// Maps each physical pixel of the box back to a texel, so enlarging leaves no holes and shrinking
// skips texels. The bank must already be checked; the tile range is checked here. Returns 0 at the
// first address beyond the tile data, with the earlier pixels already stored.
int draw_item(const orvane_item_art* art, orvane_software_frame* frame, const item_sprite& sprite) {
    const int64_t t = sprite_frame_scale(frame);
    const int64_t fw = static_cast<int64_t>(frame->width) * t, fh = static_cast<int64_t>(frame->height) * t;
    const int64_t half = sprite.box / 2;
    const uint16_t* colours = art->palette + sprite.bank * 16;
    for (int64_t i = 0; i < sprite.box; ++i) {
        const int64_t row = sprite.top + i;
        if (row < 0 || row >= fh) continue;
        // Natural size divides directly; other scales measure from the box centre, which is texel
        // 8. With t = 1 and scale 128 the box is 32, so row 0 gives 8 + (-16 * 128) / 256 = 0 and
        // row 31 gives 15. At scale 512 the box is 16 and only rows 4 to 11 hit texels 0 to 14;
        // the rest fall outside and are skipped. Below scale 128 the picture outgrows the box and
        // its edges are cut.
        const int64_t ty = sprite.scale == 256 ? i / t : 8 + sprite_floor_div((i - half) * sprite.scale, 256 * t);
        if (ty < 0 || ty > 15) continue;
        for (int64_t j = 0; j < sprite.box; ++j) {
            const int64_t column = sprite.left + j;
            if (column < 0 || column >= fw) continue;
            int64_t tx = 0;
            if (sprite.scale == 256) {
                tx = j / t;
                if (sprite.mirror != 0) tx = 15 - tx;
            } else {
                const int64_t offset = sprite.mirror != 0 ? -(j - half) : j - half;
                tx = 8 + sprite_floor_div(offset * sprite.scale, 256 * t);
            }
            if (tx < 0 || tx > 15) continue;
            // The four tiles form a 2 x 2 square. Texel tx = 10, ty = 9 is in tile + 3, at byte 1
            // * 4 + 1 = 5 of it, low nibble.
            const uint64_t tile = sprite.tile + static_cast<uint64_t>((ty / 8) * 2 + tx / 8);
            const uint64_t address = tile * 32 + static_cast<uint64_t>((ty & 7) * 4 + (tx & 7) / 2);
            if (address >= art->tile_bytes) return 0;
            const uint8_t index = nibble(art->tiles, address, tx);
            // Index 0 is transparent, so colour 0 of a bank is never shown.
            if (index != 0) orvane_software_frame_store_rgb_physical(frame, column, row, item_colour(colours[index]));
        }
    }
    return 1;
}

// Checks pointers only. The attribute table is left out because just the shells read it.
bool item_art_usable(const orvane_item_art* art) {
    return art != nullptr && art->tiles != nullptr && art->palette != nullptr;
}

// The bank is relative to the base bank, and its full 16 colours must be present: bank 1 needs a
// colour_count of at least 32.
bool bank_inside(const orvane_item_art* art, uint64_t bank) { return (bank + 1) * 16 <= art->colour_count; }

}  // namespace

uint32_t item_colour(uint16_t bgr) {
    // A multiply and shift stands in for the division: 31 gives 255 and 16 gives 131. The largest
    // product, 31 * 2156535, still fits 32 bits. Red sits in the low five bits of the input but
    // goes to the high byte of the result; bit 15 is ignored.
    const auto widen = [](uint32_t v) { return (v * 2156535u) >> 18; };
    return widen(bgr & 31) << 16 | widen((bgr >> 5) & 31) << 8 | widen((bgr >> 10) & 31);
}

// Takes tile, bank, vertical offset and mirroring of a shell frame from the attribute table, then
// places the box for draw_item. The frame must be 0 to 5 and the family 0 to 2, which keeps the
// entry inside the 304 bytes.
int render(const orvane_item_art* art, orvane_software_frame* frame, int32_t x, int32_t y, uint32_t frame_index,
           uint32_t scale, uint32_t family) {
    if (frame_index > 5 || family > 2 || !item_art_usable(art) || art->attributes == nullptr ||
        art->attribute_bytes < k_attribute_table_min || !sprite_frame_usable(frame))
        return 0;
    // Six entries a family: family 2, frame 5 is entry 17, bytes 296 to 303, the last ones the
    // size check covers.
    const uint8_t* entry = art->attributes + k_attribute_base + 8 * (frame_index + 6 * family);
    const uint32_t voff = entry[2];
    const uint16_t word = orvane_le16(entry + 6);
    const uint32_t tile = word & 0x3FF, bank = word >> 12;
    // The subtractions below are unsigned and would wrap for a tile or bank under the base.
    // Whether the tile lies beyond the end of the art is left to draw_item.
    if (tile < art->base_tile || bank < art->base_bank || !bank_inside(art, bank - art->base_bank)) return 0;
    const int64_t t = sprite_frame_scale(frame);
    // Scale 0 means natural size, which also keeps the divisions by u below from dividing by zero.
    const uint32_t u = scale == 0 ? 256 : scale;
    item_sprite sprite{tile - art->base_tile, bank - art->base_bank, 0, 0, u < 256 ? 32 * t : 16 * t, u,
                       static_cast<uint8_t>((entry[5] & 0x10) != 0 ? 1 : 0)};
    if (u == 256) {
        sprite.left = t * (x - 8);
        sprite.top = t * (y + static_cast<int64_t>(voff));
    } else {
        // Places the box centre at x - 1 plus one logical pixel scaled by 256 / u. At u = 256 this
        // would give x - 8, the same as the branch above, so the sprite doesn't jump when scaling
        // starts. At t = 1 and u = 128 it gives x - 1 + 2 - 16 = x - 15.
        sprite.left = t * (x - 1) + (256 * t) / u - sprite.box / 2;
        // The centre lies voff + 8 logical pixels below y at natural size (2048 is 8 * 256), and
        // that distance scales with the picture.
        sprite.top = t * y + ((static_cast<int64_t>(voff) * 256 + 2048) * t) / u - sprite.box / 2;
    }
    return draw_item(art, frame, sprite);
}

// The three shell calls differ only in the family, which selects their block of six entries.
int orvane_green_shell_render(const orvane_item_art* art, orvane_software_frame* frame, int32_t x, int32_t y,
                              uint32_t frame_index, uint32_t scale) {
    return render(art, frame, x, y, frame_index, scale, ORVANE_ITEM_SHELL_GREEN);
}
int orvane_red_shell_render(const orvane_item_art* art, orvane_software_frame* frame, int32_t x, int32_t y,
                            uint32_t frame_index, uint32_t scale) {
    return render(art, frame, x, y, frame_index, scale, ORVANE_ITEM_SHELL_RED);
}
int orvane_nettik_shell_render(const orvane_item_art* art, orvane_software_frame* frame, int32_t x, int32_t y,
                               uint32_t frame_index, uint32_t scale) {
    return render(art, frame, x, y, frame_index, scale, ORVANE_ITEM_SHELL_NETTIK);
}

// Tile and bank are fixed, so unlike the shells a banana needs no attribute table and has no
// frames or mirroring.
int orvane_banana_render(const orvane_item_art* art, orvane_software_frame* frame, int32_t x, int32_t y,
                         uint32_t scale) {
    constexpr uint32_t k_tile = 312, k_bank = 4;
    if (!item_art_usable(art) || !sprite_frame_usable(frame) || art->base_tile > k_tile || art->base_bank > k_bank ||
        !bank_inside(art, k_bank - art->base_bank))
        return 0;
    const int64_t t = sprite_frame_scale(frame);
    const uint32_t u = scale == 0 ? 256 : scale;
    item_sprite sprite{k_tile - art->base_tile, k_bank - art->base_bank, 0, 0, u < 256 ? 32 * t : 16 * t, u, 0};
    if (u == 256) {
        sprite.left = t * (x - 8);
        sprite.top = t * (y - 13);
    } else {
        sprite.left = t * (x - 1) + (256 * t) / u - sprite.box / 2;
        // The centre is 5 logical pixels above y at natural size (1280 is 5 * 256), matching y -
        // 13 for a 16-pixel box. At t = 1 and u = 128 the top is y - 16 - 10 = y - 26.
        sprite.top = t * y - sprite.box / 2 - (1280 * t) / u;
    }
    return draw_item(art, frame, sprite);
}

namespace {
// Depth 2 gives 1, the smallest usable scale; depth 1 would give 0.
uint32_t projected_item_scale(uint32_t depth) { return (depth * 3) >> 2; }
}  // namespace

int orvane_green_shell_render_projected(const orvane_item_art* art, orvane_software_frame* frame, int32_t x,
                                        int32_t y, uint32_t frame_index, uint32_t depth) {
    // Without this test depth 0 or 1 would become scale 0, which the renderers take as natural
    // size. The same guard stands in the other projected calls.
    if (depth < 2) return 0;
    return orvane_green_shell_render(art, frame, x, y, frame_index, projected_item_scale(depth));
}
int orvane_red_shell_render_projected(const orvane_item_art* art, orvane_software_frame* frame, int32_t x, int32_t y,
                                      uint32_t frame_index, uint32_t depth) {
    if (depth < 2) return 0;
    return orvane_red_shell_render(art, frame, x, y, frame_index, projected_item_scale(depth));
}
int orvane_nettik_shell_render_projected(const orvane_item_art* art, orvane_software_frame* frame, int32_t x,
                                         int32_t y, uint32_t frame_index, uint32_t depth) {
    if (depth < 2) return 0;
    return orvane_nettik_shell_render(art, frame, x, y, frame_index, projected_item_scale(depth));
}
int orvane_banana_render_projected(const orvane_item_art* art, orvane_software_frame* frame, int32_t x, int32_t y,
                                   uint32_t depth) {
    if (depth < 2) return 0;
    return orvane_banana_render(art, frame, x, y, projected_item_scale(depth));
}

// Copies the palette and replaces colours 4, 5 and 6, leaving the other 13 alone. The whole cycle
// lasts 128 ticks. The palette must have exactly the expected number of colours, or nothing is
// written and 0 is returned.
int orvane_item_box_animated_palette(const orvane_item_box_asset* art, uint32_t clock, uint16_t out[16]) {
    if (art == nullptr || out == nullptr || art->palette == nullptr || art->colour_count != ORVANE_ITEM_BOX_COLOURS)
        return 0;
    for (uint32_t i = 0; i < 16; ++i) out[i] = art->palette[i];
    const uint32_t v = clock & 31;
    // A triangle wave of even values over 32 ticks: 0, 2 up to 30, then 30 down to 0. For v = 16
    // the second form gives 32 ^ 62 = 30, and for v = 31 it gives 0.
    const uint32_t a = v < 16 ? 2 * v : (2 * v) ^ 62;
    // Rises every four ticks, so each group of eight below lasts 32 ticks, one full triangle, and
    // a group changes when a is 0.
    const uint32_t s = (clock >> 2) & 31;
    // Green only: 23 - a, wrapped to five bits. From a = 24 the unsigned subtraction goes below
    // zero and the mask keeps the field, so a = 24 gives green 31.
    const uint32_t base = (736 - 32 * a) & 0x3E0;
    // Green is 15 + a with blue full. From a = 18 the sum carries into the blue bits, but those
    // are already set, so only green wraps: a = 18 gives 0x7C20, green 1.
    out[5] = static_cast<uint16_t>((32 * a + 480) | 0x7C00);
    // Four colour formulas travel from colour 6 to colour 4: what colour 6 shows in one group is
    // the formula colour 4 uses in the next, and the last group hands back to the first. Change a
    // formula in both places to keep the chain.
    if (s < 8) {
        out[4] = static_cast<uint16_t>(a ^ 0x2FF);
        out[6] = static_cast<uint16_t>(base | 0x1F);
    } else if (s < 16) {
        out[4] = static_cast<uint16_t>(base | 0x1F);
        out[6] = static_cast<uint16_t>(base | ((a & 0x1E) << 10));
    } else if (s < 24) {
        out[4] = static_cast<uint16_t>(base | ((a & 0x1E) << 10));
        out[6] = static_cast<uint16_t>(0x7C1F - a);
    } else {
        out[4] = static_cast<uint16_t>(0x7C1F - a);
        out[6] = static_cast<uint16_t>(a ^ 0x2FF);
    }
    return 1;
}

namespace {

// Colour index of texel (tx, ty) of a 32 x 32 box animation frame; inlined even in sanitizer
// builds, where a call per texel would cost more than the texel.
[[gnu::always_inline]] inline uint8_t box_texel(const orvane_item_box_asset* art, uint64_t animation, int64_t ty, int64_t tx) {
    // A frame is 4 x 4 tiles, so a row of tiles is 128 bytes and a frame 512. Texel tx = 9, ty =
    // 10 of frame 0 is at 128 + 32 + 8 + 0 = 168, high nibble. Nothing is bounds-checked here; the
    // caller tests the art's exact size first.
    const uint64_t address =
        static_cast<uint64_t>((ty / 8) * 128 + (tx / 8) * 32 + (ty & 7) * 4 + ((tx / 2) & 3)) + animation * 512;
    return nibble(art->tiles, address, tx);
}

}  // namespace

// Draws the box at natural size by runs of whole texels, and at other scales by mapping each pixel
// back to a texel. The art's dimensions must match exactly, because the texel reads below have no
// bounds test.
int render_scaled(const orvane_item_box_asset* art, orvane_software_frame* frame, int32_t x, int32_t y,
                  uint32_t clock, uint32_t scale) {
    if (art == nullptr || art->tiles == nullptr || art->tile_bytes != ORVANE_ITEM_BOX_TILE_BYTES ||
        art->frame_count != ORVANE_ITEM_BOX_FRAMES || art->frame_width != ORVANE_ITEM_BOX_FRAME_SIDE ||
        art->frame_height != ORVANE_ITEM_BOX_FRAME_SIDE || !sprite_frame_usable(frame))
        return 0;
    uint16_t colours[16];
    if (orvane_item_box_animated_palette(art, clock, colours) == 0) return 0;
    // The picture changes every four ticks and the eight frames repeat after 32.
    const uint64_t animation = (clock >> 2) & 7;
    const int64_t t = sprite_frame_scale(frame);
    const uint32_t u = scale == 0 ? 256 : scale;
    const int64_t box = u < 256 ? 64 * t : 32 * t;
    int64_t left = 0, top = 0;
    if (u == 256) {
        left = t * (x - 16);
        top = t * (y - 30);
    } else {
        left = t * (x - 1) + (256 * t) / u - box / 2;
        // The centre is 14 logical pixels above y at natural size (3584 is 14 * 256), which agrees
        // with y - 30 for a 32-pixel box. At t = 1 and u = 128 the top is y - 32 - 28 = y - 60.
        top = t * y - box / 2 - (3584 * t) / u;
    }
    const int64_t fw = static_cast<int64_t>(frame->width) * t, fh = static_cast<int64_t>(frame->height) * t;
    uint32_t rgb[16];
    // Widened once here, so the loops below only look up finished colours.
    for (uint32_t c = 0; c < 16; ++c) rgb[c] = item_colour(colours[c]);
    const orvane_software_depth_target* depth = frame->depth;
    // The direct row writes below bypass the frame's store functions, so they are allowed only
    // when no depth target is active.
    const bool plain = depth == nullptr || depth->current == 0 || depth->depth == nullptr;
    for (int64_t i = 0; i < box; ++i) {
        const int64_t row = top + i;
        if (row < 0 || row >= fh || !orvane_software_frame_row_open(frame, row)) continue;
        if (u == 256) {
            // Each texel is a run of t physical columns: one lookup a texel, not one a pixel.
            const int64_t ty = i / t;
            if (plain && left >= 0 && left + 32 * t <= fw) {
                // The whole row lies inside the frame and no depth test applies: the runs are
                // stored straight into the row.
                // The row's 32 texels are 16 bytes, four from each of its four 8 x 8 tiles.
                uint32_t* line = frame->pixels + static_cast<size_t>(row) * orvane_software_frame_stride(frame) + left;
                const uint8_t* tile_row = art->tiles + animation * 512 + (ty / 8) * 128 + (ty & 7) * 4;
                for (int64_t tile = 0; tile < 4; ++tile) {
                    // Four bytes hold eight texels with the leftmost in the lowest bits, so
                    // shifting by 4 * k yields texel k.
                    const uint32_t texels = orvane_le32(tile_row + 32 * tile);
                    // The pointer advances in the loop header so that a transparent texel, skipped
                    // by continue, still moves on t columns.
                    for (int k = 0; k < 8; ++k, line += t) {
                        const uint32_t index = (texels >> (4 * k)) & 15;
                        if (index == 0) continue;
                        for (int64_t p = 0; p < t; ++p) line[p] = rgb[index];
                    }
                }
                continue;
            }
            for (int64_t tx = 0; tx < 32; ++tx) {
                const uint8_t index = box_texel(art, animation, ty, tx);
                if (index == 0) continue;
                // The run is half open, and its ends may lie outside the frame, since this path is
                // also taken when the box crosses an edge.
                orvane_software_frame_store_rgb_run(frame, row, left + tx * t, left + (tx + 1) * t, rgb[index]);
            }
            continue;
        }
        // Measured from the centre, texel 16. With t = 1 and u = 192 the box is 64 and rows 11 to
        // 53 map to texels 0 to 31; the rows around them are skipped.
        const int64_t ty = 16 + sprite_floor_div((i - box / 2) * u, 256 * t);
        if (ty < 0 || ty > 31) continue;
        for (int64_t j = 0; j < box; ++j) {
            const int64_t column = left + j;
            if (column < 0 || column >= fw) continue;
            const int64_t tx = 16 + sprite_floor_div((j - box / 2) * u, 256 * t);
            if (tx < 0 || tx > 31) continue;
            const uint8_t index = box_texel(art, animation, ty, tx);
            if (index != 0) orvane_software_frame_store_rgb_physical(frame, column, row, rgb[index]);
        }
    }
    return 1;
}

int orvane_item_box_render(const orvane_item_box_asset* art, orvane_software_frame* frame, int32_t x, int32_t y,
                           uint32_t clock) {
    return render_scaled(art, frame, x, y, clock, 256);
}

int orvane_item_box_render_projected(const orvane_item_box_asset* art, orvane_software_frame* frame, int32_t x,
                                     int32_t y, uint32_t clock, uint32_t depth) {
    // Depth 1 would give 182 >> 8 = 0, which means natural size; depth 2 gives 1.
    if (depth <= 1) return 0;
    return render_scaled(art, frame, x, y, clock, (depth * 182) >> 8);
}

// Draws a 32 x 32 picture centred on the point, at natural size only, with optional mirroring on
// both axes. The mirror flags must be 0 or 1.
int orvane_fantel_attack_render(const orvane_item_art* art, orvane_software_frame* frame, int32_t x, int32_t y,
                                uint8_t mirror_across, uint8_t mirror_down) {
    constexpr uint32_t k_tile = 400, k_bank = 7;
    // The picture uses tiles 400 to 415, so the data must reach tile 416: 416 * 32 = 13312 bytes,
    // less what lies before the base tile. Bank 7 ends at colour 128. The base tests come first so
    // that these unsigned differences can't wrap, and together they cover the reads below without
    // a test per texel.
    if (!item_art_usable(art) || !sprite_frame_usable(frame) || mirror_across > 1 || mirror_down > 1 ||
        art->base_tile > k_tile || art->base_bank >= 8 || art->tile_bytes < 13312u - 32u * art->base_tile ||
        art->colour_count < 128u - 16u * art->base_bank)
        return 0;
    const uint64_t first = static_cast<uint64_t>(k_tile - art->base_tile) * 32;
    const uint16_t* colours = art->palette + (k_bank - art->base_bank) * 16;
    const int64_t t = sprite_frame_scale(frame);
    const int64_t fw = static_cast<int64_t>(frame->width) * t, fh = static_cast<int64_t>(frame->height) * t;
    for (int64_t i = 0; i < 32; ++i) {
        const int64_t ty = mirror_down != 0 ? 31 - i : i;
        for (int64_t j = 0; j < 32; ++j) {
            const int64_t tx = mirror_across != 0 ? 31 - j : j;
            const uint64_t address =
                first + static_cast<uint64_t>(((ty / 8) * 4 + tx / 8) * 32 + (ty & 7) * 4 + (tx & 7) / 2);
            const uint8_t index = nibble(art->tiles, address, tx);
            if (index == 0) continue;
            const uint32_t colour = item_colour(colours[index]);
            const int64_t px = (x - 16 + j) * t, py = (y - 16 + i) * t;
            // Each texel fills a t x t block, clipped pixel by pixel so a texel on the frame's
            // edge is partly drawn.
            for (int64_t r = py; r < py + t; ++r)
                for (int64_t c = px; c < px + t; ++c)
                    if (r >= 0 && c >= 0 && r < fh && c < fw) orvane_software_frame_store_rgb_physical(frame, c, r, colour);
        }
    }
    return 1;
}

int orvane_lightning_effect_render_positioned(const orvane_lightning_effect_asset* lightning,
                                              const orvane_item_art* art, orvane_software_frame* frame, int32_t x_q16,
                                              int32_t y_q16, uint32_t frame_index) {
    // 2048 bytes are four frames of 512, so a frame index up to 3 keeps the reads inside. Only the
    // palette of the item art is used; its tiles may be null.
    if (!sprite_frame_usable(frame) || lightning == nullptr || lightning->tiles == nullptr || lightning->tile_bytes != 2048 ||
        lightning->frame_count != 4 || lightning->base_tile != 416 || art == nullptr || art->palette == nullptr ||
        art->base_bank >= 4 || static_cast<uint64_t>(3 - art->base_bank) * 16 + 15 >= art->colour_count ||
        frame_index > 3)
        return 0;
    const uint16_t* colours = art->palette + (3 - art->base_bank) * 16;
    const int64_t t = sprite_frame_scale(frame);
    const int64_t fw = static_cast<int64_t>(frame->width) * t, fh = static_cast<int64_t>(frame->height) * t;
    const int64_t cy = floor_q16(static_cast<int64_t>(y_q16) * t), cx = floor_q16(static_cast<int64_t>(x_q16) * t);
    const int64_t top = cy - 16 * t, left = cx - 16 * t;
    // Starting at 0 when the top is negative skips hidden rows, while ty is still measured from
    // the true top, so the visible part doesn't shift.
    for (int64_t row = top < 0 ? 0 : top; row < cy + 16 * t && row < fh; ++row) {
        const int64_t ty = (row - top) / t;
        for (int64_t column = left < 0 ? 0 : left; column < cx + 16 * t && column < fw; ++column) {
            const int64_t tx = (column - left) / t;
            const uint64_t address = frame_index * 512u +
                                     static_cast<uint64_t>(((ty / 8) * 4 + tx / 8) * 32 + (ty & 7) * 4 + ((tx / 2) & 3));
            const uint8_t index = nibble(lightning->tiles, address, tx);
            if (index != 0) orvane_software_frame_store_rgb_physical(frame, column, row, item_colour(colours[index]));
        }
    }
    return 1;
}

int orvane_lightning_effect_render(const orvane_lightning_effect_asset* lightning, const orvane_item_art* art,
                                   orvane_software_frame* frame, int32_t x, int32_t y, uint32_t frame_index) {
    // The shift is done unsigned so that negative coordinates are well defined: -3 becomes
    // 0xFFFD0000, which is -3.0 in 16.16. Coordinates outside -32768 to 32767 lose their high
    // bits.
    return orvane_lightning_effect_render_positioned(lightning, art, frame, static_cast<int32_t>(static_cast<uint32_t>(x) << 16),
                                                     static_cast<int32_t>(static_cast<uint32_t>(y) << 16), frame_index);
}

namespace {

// Width and height of a sprite by shape (square, wide, tall) and size.
constexpr uint8_t k_sprite_sizes[3][4][2] = {
    {{8, 8}, {16, 16}, {32, 32}, {64, 64}},
    {{16, 8}, {32, 8}, {32, 16}, {64, 32}},
    {{8, 16}, {8, 32}, {16, 32}, {32, 64}},
};

}  // namespace

// Finds the list entry covering the frame index, then draws the 6-byte sprite records of its cell.
// Here scale 0 is an error, not natural size; 1 to 1024 is accepted.
int orvane_race_particle_render_positioned(const orvane_race_particle_asset* art, orvane_software_frame* frame,
                                           int32_t x_q16, int32_t y_q16, uint32_t frame_index, uint32_t scale) {
    // Comes before the argument checks, so these indices succeed even with null art.
    if (frame_index < 2) return 1;
    if (scale < 1 || scale > 1024 || art == nullptr || art->tiles == nullptr || art->palette == nullptr ||
        art->cells == nullptr || art->entries == nullptr || !sprite_frame_usable(frame) || art->entry_count == 0 ||
        art->entry_count > ORVANE_RACE_PARTICLE_MAX_ENTRIES)
        return 0;
    uint64_t k = 0;
    uint64_t first = 2;
    // Walks the entries, with first as the starting index of entry k. Durations 3 and 0 cover
    // indices 2 to 5 and then 6.
    for (; k < art->entry_count; ++k) {
        const uint64_t span = static_cast<uint64_t>(art->entries[k].duration) + 1;
        if (frame_index < first + span) break;
        first += span;
    }
    if (k == art->entry_count) return 1;
    const orvane_race_particle_entry& entry = art->entries[k];
    // The sum is widened so a large offset can't wrap past the check, and two bytes are needed to
    // read the record count.
    if (entry.length < 2 || static_cast<uint64_t>(entry.offset) + entry.length > art->cell_bytes) return 0;
    const uint8_t* cell = art->cells + entry.offset;
    const uint32_t n = orvane_le16(cell);
    // The length must match the count exactly, for example 3 records need 20 bytes, so the record
    // loop can read without further checks.
    if (entry.length != 6 * n + 2) return 0;
    const int64_t t = sprite_frame_scale(frame);
    const int64_t fw = static_cast<int64_t>(frame->width) * t, fh = static_cast<int64_t>(frame->height) * t;
    const int64_t ox = floor_q16(static_cast<int64_t>(x_q16) * t), oy = floor_q16(static_cast<int64_t>(y_q16) * t);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* attributes = cell + 2 + 6 * i;
        const uint16_t a0 = orvane_le16(attributes), a1 = orvane_le16(attributes + 2), a2 = orvane_le16(attributes + 4);
        const uint32_t tile = a2 & 0x3FF, bank = a2 >> 12;
        // Records are checked as they are reached, so a bad one fails the call after earlier ones
        // were drawn.
        if (tile < art->base_tile || bank < art->base_bank) return 0;
        uint32_t shape = (a0 >> 14) & 3;
        // The size table has three shapes; the fourth code is drawn as square.
        if (shape == 3) shape = 0;
        const uint32_t size = (a1 >> 14) & 3;
        const int64_t w = k_sprite_sizes[shape][size][0], h = k_sprite_sizes[shape][size][1];
        // A signed byte: 0xF0 is 16 pixels above the origin.
        const int64_t sy = static_cast<int8_t>(a0 & 0xFF);
        // A nine-bit signed value: 0x1F8 is 504 - 512 = -8.
        const int64_t sx = (a1 & 0x100) != 0 ? static_cast<int64_t>(a1 & 0x1FF) - 512 : (a1 & 0x1FF);
        const bool mirror_x = (a1 & 0x1000) != 0, mirror_y = (a1 & 0x2000) != 0;
        // Offsets shrink or grow with the picture, so the pieces of a cell keep their relative
        // places.
        const int64_t left = ox + (sx * t * 256) / scale, top = oy + (sy * t * 256) / scale;
        // Rounded up to keep the last partly covered pixel: 8 texels at t = 1 and scale 192 need
        // 10.67 pixels, so 11 are walked, and pixel 10 reads texel 7. The extent follows the
        // scale, so enlarging is not cut by a fixed box as it is for items.
        const int64_t pw = (w * t * 256 + scale - 1) / scale, ph = (h * t * 256 + scale - 1) / scale;
        const uint64_t bank_first = static_cast<uint64_t>(bank - art->base_bank) * 16;
        for (int64_t r = 0; r < ph; ++r) {
            const int64_t row = top + r;
            if (row < 0 || row >= fh) continue;
            int64_t ty = r * scale / (256 * t);
            if (ty >= h) continue;
            if (mirror_y) ty = h - 1 - ty;
            for (int64_t c = 0; c < pw; ++c) {
                const int64_t column = left + c;
                if (column < 0 || column >= fw) continue;
                int64_t tx = c * scale / (256 * t);
                if (tx >= w) continue;
                if (mirror_x) tx = w - 1 - tx;
                // Tiles follow one another row by row at the sprite's own width: in a 32 x 16
                // sprite the second row of tiles starts 4 tiles after the first.
                const uint64_t address =
                    static_cast<uint64_t>(((w / 8) * (ty / 8) + tx / 8 + (tile - art->base_tile)) * 32 + (ty & 7) * 4 +
                                          ((tx / 2) & 3));
                // Tested only for pixels inside the frame, so missing tiles or colours go
                // unnoticed while the piece is off screen.
                if (address >= art->tile_bytes || bank_first + 16 > art->colour_count) return 0;
                const uint8_t index = nibble(art->tiles, address, tx);
                if (index != 0)
                    orvane_software_frame_store_rgb_physical(frame, column, row,
                                                             item_colour(art->palette[bank_first + index]));
            }
        }
    }
    return 1;
}

int orvane_race_particle_render_scaled(const orvane_race_particle_asset* art, orvane_software_frame* frame, int32_t x,
                                       int32_t y, uint32_t frame_index, uint32_t scale) {
    // Whole pixels become 16.16 through an unsigned shift, as for the lightning, with the same
    // coordinate range.
    return orvane_race_particle_render_positioned(art, frame, static_cast<int32_t>(static_cast<uint32_t>(x) << 16),
                                                  static_cast<int32_t>(static_cast<uint32_t>(y) << 16), frame_index,
                                                  scale);
}

int orvane_race_particle_render(const orvane_race_particle_asset* art, orvane_software_frame* frame, int32_t x,
                                int32_t y, uint32_t frame_index) {
    return orvane_race_particle_render_scaled(art, frame, x, y, frame_index, 256);
}
