/*
 * Turns cartridge tiles and 15-bit palettes into pixels and packs pixels into image payloads. Cell
 * lists are decoded into an array, measured for their bounding box, drawn back to front and
 * wrapped as either an ARGB or an indexed payload. Background maps become bare ARGB pixels, either
 * in a new buffer or drawn into a given one, such as a payload started with ri_image_asset_begin.
 * Tile value 0 is transparent on each of these paths and leaves the target pixel as it was. Calls
 * share no state, and bad input ends in ri_fail.
 */
#include "import/image_encode.h"

#include <bit>
#include <cstring>

namespace {

constexpr uint32_t kMaxSide = 4096;
constexpr uint32_t kMaxCells = 128;
// Cannot meet a real index: cell_image keeps palette base plus colour count at 128 or less, so
// drawn indices end at 127.
constexpr uint8_t kTransparentIndex = 255;

struct cell_size {
    uint8_t width;
    uint8_t height;
};

// Width and height of an object by shape (square, wide, tall) and size 0 to 3.
constexpr cell_size kCellSizes[3][4] = {
    {{8, 8}, {16, 16}, {32, 32}, {64, 64}},
    {{16, 8}, {32, 8}, {32, 16}, {64, 32}},
    {{8, 16}, {8, 32}, {16, 32}, {32, 64}},
};

struct cell {
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
    uint32_t tile;
    uint32_t bank;
    bool flip_x;
    bool flip_y;
};

// The 15-bit colour number `colour` of a palette, expanded; fails when it lies outside.
uint32_t palette_colour(ri_context* ctx, const uint8_t* palette, uint64_t palette_length, uint64_t colour) {
    if (2 * colour + 2 > palette_length) ri_fail(ctx, "UI palette index exceeds colors");
    return ri_color(ri_le16(palette + 2 * colour));
}

// Draws the cells (last record first, so earlier records end on top) into pixels, an ARGB
// buffer (palette_base < 0) or an index buffer.
void draw_cells(ri_context* ctx, const cell* cells, uint32_t count, int32_t min_x, int32_t min_y, uint32_t width,
                const uint8_t* graphics, uint64_t graphics_length, const uint8_t* palette, uint64_t palette_length,
                int32_t palette_base, ri_buffer* pixels) {
    for (uint32_t n = count; n-- > 0;) {
        const cell& c = cells[n];
        for (uint32_t r = 0; r < c.height; ++r) {
            // Flips mirror the whole object and not each tile: in a flipped cell 16 pixels wide,
            // column 0 reads source column 15, which lies in the second tile.
            const uint32_t sy = c.flip_y ? c.height - 1 - r : r;
            for (uint32_t col = 0; col < c.width; ++col) {
                const uint32_t sx = c.flip_x ? c.width - 1 - col : col;
                // Tiles run row by row through the object. In a 32 x 16 cell with tile 100, source
                // pixel (9, 8) lies in tile 100 + 1 * 4 + 1 = 105, at byte 32 * 105 = 3360; its
                // odd x picks the high four bits.
                const uint32_t tile = c.tile + (sy / 8) * (c.width / 8) + sx / 8;
                const uint64_t byte = 32 * static_cast<uint64_t>(tile) + 4 * (sy % 8) + (sx % 8) / 2;
                if (byte >= graphics_length) ri_fail(ctx, "UI tile %u exceeds graphics", tile);
                const uint32_t value = (sx & 1) != 0 ? graphics[byte] >> 4 : graphics[byte] & 15;
                if (value == 0) continue;
                const uint64_t colour = 16 * static_cast<uint64_t>(c.bank) + value;
                // Subtracting the box corner makes both terms non-negative before the casts. The
                // box encloses each cell, so the index stays inside the buffer; the indexed branch
                // below relies on this, as it writes without ri_set_pixel's bound test.
                const uint64_t index = static_cast<uint64_t>(c.y - min_y + static_cast<int32_t>(r)) * width +
                                       static_cast<uint64_t>(c.x - min_x + static_cast<int32_t>(col));
                if (palette_base < 0) {
                    ri_set_pixel(ctx, pixels, index, palette_colour(ctx, palette, palette_length, colour));
                } else {
                    if (2 * colour + 2 > palette_length) ri_fail(ctx, "UI palette index exceeds colors");
                    pixels->data[index] = static_cast<uint8_t>(static_cast<uint64_t>(palette_base) + colour);
                }
            }
        }
    }
}

ri_buffer* cell_image(ri_context* ctx, const uint8_t* data, uint64_t data_length, uint64_t list_offset,
                      const uint8_t* graphics, uint64_t graphics_length, const uint8_t* palette,
                      uint64_t palette_length, int32_t palette_base) {
    // The list is a u16 count and then 6-byte records. The test below lets the loop read them
    // without further checks (3 cells need 2 + 18 = 20 bytes), and the upper limit on count
    // protects the fixed array of cells.
    const uint32_t count = ri_get_u16(ctx, data, data_length, list_offset);
    if (count < 1 || count > kMaxCells || data_length - list_offset < 2 + 6 * static_cast<uint64_t>(count)) {
        ri_fail(ctx, "invalid UI cell list");
    }
    const uint8_t* record = data + list_offset + 2;
    cell cells[kMaxCells];
    int32_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    for (uint32_t n = 0; n < count; ++n, record += 6) {
        const uint32_t a0 = ri_le16(record), a1 = ri_le16(record + 2), a2 = ri_le16(record + 4);
        const uint32_t shape = a0 >> 14;
        // Shape 3 has no row in kCellSizes, so it must be refused before the lookup; shape 1 with
        // size 2, for example, gives 32 x 16.
        if ((a0 & 0x2000) != 0 || shape == 3) ri_fail(ctx, "unsupported UI cell format");
        const cell_size size = kCellSizes[shape][a1 >> 14];
        cell& c = cells[n];
        c.y = static_cast<int32_t>(a0 & 0xFF);
        // Sign extension by hand: y has 8 bits, so 0xF8 = 248 becomes -8; x has 9 bits, so 0x1F0 =
        // 496 becomes -16.
        if (c.y >= 128) c.y -= 256;
        c.x = static_cast<int32_t>(a1 & 0x1FF);
        if (c.x >= 256) c.x -= 512;
        c.width = size.width;
        c.height = size.height;
        c.flip_x = (a1 & 0x1000) != 0;
        c.flip_y = (a1 & 0x2000) != 0;
        c.tile = a2 & 0x3FF;
        c.bank = a2 >> 12;
        const int32_t right = c.x + static_cast<int32_t>(c.width), bottom = c.y + static_cast<int32_t>(c.height);
        // The first cell sets all four edges. Starting from 0 instead would stretch the box to the
        // origin for a list that lies wholly to one side of it.
        if (n == 0 || c.x < min_x) min_x = c.x;
        if (n == 0 || c.y < min_y) min_y = c.y;
        if (n == 0 || right > max_x) max_x = right;
        if (n == 0 || bottom > max_y) max_y = bottom;
    }
    // Positions and object sizes limit the box to 575 x 319 pixels, for x from -256 to 255 + 64
    // and y from -128 to 127 + 64, so the casts and 16-bit fields below cannot overflow.
    const auto width = static_cast<uint32_t>(max_x - min_x);
    const auto height = static_cast<uint32_t>(max_y - min_y);
    const uint64_t pixel_count = static_cast<uint64_t>(width) * height;

    if (palette_base < 0) {
        ri_buffer* pixels = ri_buf_zero(ctx, pixel_count * 4);
        draw_cells(ctx, cells, count, min_x, min_y, width, graphics, graphics_length, palette, palette_length, -1,
                   pixels);
        ri_buffer* payload = ri_image_asset(ctx, width, height, pixels, static_cast<int16_t>(min_x),
                                            static_cast<int16_t>(min_y));
        ri_buf_free(ctx, pixels);
        return payload;
    }

    // Index bytes are base plus colour number, so base and colour count together may not pass 128:
    // base 112 leaves room for 16 colours, a 32-byte palette. The test must precede the drawing,
    // which narrows each index to a byte.
    if (palette_length % 2 != 0 || palette_length < 2 || palette_length > 256 ||
        palette_length / 2 + static_cast<uint64_t>(palette_base) > 128) {
        ri_fail(ctx, "invalid indexed image palette");
    }
    ri_buffer* pixels = ri_buf_zero(ctx, pixel_count);
    // Undrawn pixels are marked with an index outside the palette, since 0 would name a palette
    // colour when the base is 0.
    std::memset(pixels->data, kTransparentIndex, static_cast<size_t>(pixel_count));
    draw_cells(ctx, cells, count, min_x, min_y, width, graphics, graphics_length, palette, palette_length,
               palette_base, pixels);

    ri_buffer* payload = ri_buf(ctx);
    ri_reserve(ctx, payload, 32 + pixel_count + palette_length);
    // The tag (8), eight 16-bit fields (16) and two 32-bit fields (8) make the 32 header bytes.
    // Index bytes and then the unexpanded palette follow; a 16 x 16 image with 16 colours comes to
    // 32 + 256 + 32 = 320, the value of the last header field.
    ri_put(ctx, payload, "TOVAIMG2", 8);
    ri_u16(ctx, payload, 32);
    ri_u16(ctx, payload, 2);
    ri_u16(ctx, payload, width);
    ri_u16(ctx, payload, height);
    ri_i16(ctx, payload, min_x);
    ri_i16(ctx, payload, min_y);
    ri_u16(ctx, payload, static_cast<uint32_t>(palette_length / 2));
    ri_u16(ctx, payload, static_cast<uint32_t>(palette_base));
    ri_u32(ctx, payload, 32);
    ri_u32(ctx, payload, static_cast<uint32_t>(32 + pixel_count + palette_length));
    ri_put_buf(ctx, payload, pixels);
    ri_put(ctx, payload, palette, palette_length);
    ri_buf_free(ctx, pixels);
    return payload;
}

// The tile count of a text background map, checked against its size in bytes.
uint64_t map_tiles(ri_context* ctx, uint32_t width_tiles, uint32_t height_tiles, uint64_t map_length) {
    const uint64_t tiles = static_cast<uint64_t>(width_tiles) * height_tiles;
    // Both sides are multiples of 32 because the map is stored in blocks of 32 x 32 entries, two
    // bytes each: 64 x 32 tiles need exactly 4096 bytes.
    if (width_tiles % 32 != 0 || height_tiles % 32 != 0 || map_length % 2 != 0 || map_length / 2 != tiles) {
        ri_fail(ctx, "invalid text tile map size");
    }
    if (tiles > UINT64_MAX / 256) ri_fail(ctx, "importer buffer too large");
    return tiles;
}

}  // namespace

// A result of 0 means transparent, so callers test for it before storing. x and y must be 0 to 7
// with any flip already applied, because nothing here checks them.
uint32_t ri_tile_pixel(ri_context* ctx, const uint8_t* graphics, uint64_t graphics_length, const uint8_t* palette,
                       uint64_t palette_length, uint32_t tile, uint32_t x, uint32_t y, uint32_t palette_bank,
                       uint32_t bits_per_pixel) {
    uint64_t byte;
    uint32_t value;
    uint64_t colour;
    if (bits_per_pixel == 8) {
        byte = 64 * static_cast<uint64_t>(tile) + 8 * static_cast<uint64_t>(y) + x;
        if (byte >= graphics_length) ri_fail(ctx, "UI tile %u exceeds graphics", tile);
        value = graphics[byte];
        colour = value;
    } else {
        // Four bytes a row with the left pixel in the low four bits: tile 2, x 5, y 3 is byte 64 +
        // 12 + 2 = 78, high half. The bank counts when the depth is 4: bank 3 with value 5 is
        // colour 53.
        byte = 32 * static_cast<uint64_t>(tile) + 4 * static_cast<uint64_t>(y) + x / 2;
        if (byte >= graphics_length) ri_fail(ctx, "UI tile %u exceeds graphics", tile);
        value = (x & 1) != 0 ? graphics[byte] >> 4 : graphics[byte] & 15;
        colour = bits_per_pixel == 4 ? 16 * static_cast<uint64_t>(palette_bank) + value : value;
    }
    // Comes before the palette test, so a transparent pixel is fine even when its bank lies past
    // the palette.
    if (value == 0) return 0;
    return palette_colour(ctx, palette, palette_length, colour);
}

uint32_t ri_pixel(ri_context* ctx, const ri_buffer* buffer, uint64_t index) {
    if (buffer == nullptr || index >= buffer->length / 4) {
        ri_fail(ctx, "pixel index outside image: %llu", static_cast<unsigned long long>(index));
    }
    return ri_le32(buffer->data + 4 * index);
}

void ri_set_pixel(ri_context* ctx, ri_buffer* buffer, uint64_t index, uint32_t colour) {
    if (buffer == nullptr || index >= buffer->length / 4) {
        ri_fail(ctx, "pixel index outside image: %llu", static_cast<unsigned long long>(index));
    }
    ri_store_argb(buffer->data + 4 * index, colour);
}

ri_buffer* ri_tile_map(ri_context* ctx, const uint8_t* graphics, uint64_t graphics_length, const uint8_t* palette,
                       uint64_t palette_length, uint32_t width_tiles, const uint8_t* map, uint64_t map_length,
                       uint32_t height_tiles, uint32_t bits_per_pixel) {
    const uint64_t tiles = map_tiles(ctx, width_tiles, height_tiles, map_length);
    ri_buffer* out = ri_buf_zero(ctx, tiles * 256);
    ri_tile_map_into(ctx, graphics, graphics_length, palette, palette_length, width_tiles, map, map_length,
                     height_tiles, bits_per_pixel, out, 0);
    return out;
}

void ri_tile_map_into(ri_context* ctx, const uint8_t* graphics, uint64_t graphics_length, const uint8_t* palette,
                      uint64_t palette_length, uint32_t width_tiles, const uint8_t* map, uint64_t map_length,
                      uint32_t height_tiles, uint32_t bits_per_pixel, ri_buffer* out, uint64_t at) {
    const uint64_t tiles = map_tiles(ctx, width_tiles, height_tiles, map_length);
    // The order matters: at is known to be no greater than the length before the subtraction. An
    // offset of 32, just past an image header, makes first_pixel 8.
    if (out == nullptr || at % 4 != 0 || at > out->length || out->length - at < tiles * 256) {
        ri_fail(ctx, "pixel index outside image: %llu", static_cast<unsigned long long>(at / 4));
    }
    const uint64_t first_pixel = at / 4;
    const uint64_t row_pixels = 8 * static_cast<uint64_t>(width_tiles);
    const uint32_t blocks_per_row = width_tiles / 32;
    // The palette expanded once; a tile wholly inside the graphics then costs a table read per
    // pixel. A tile that reaches past them takes the checked path, which fails at the same pixel.
    const bool eight_bits = bits_per_pixel == 8;
    const uint64_t tile_bytes = eight_bits ? 64 : 32;
    const uint64_t colour_count = palette_length / 2 < 256 ? palette_length / 2 : 256;
    uint32_t colours[256];
    for (uint64_t c = 0; c < colour_count; ++c) colours[c] = ri_color(ri_le16(palette + 2 * c));
    for (uint32_t i = 0; i < height_tiles; ++i) {
        for (uint32_t j = 0; j < width_tiles; ++j) {
            // Entries are stored block by block, each block row by row: at 64 tiles wide, row 33
            // and column 34 fall in block 1 * 2 + 1 = 3, entry 3 * 1024 + 1 * 32 + 2 = 3106.
            const uint64_t entry_index =
                (static_cast<uint64_t>(i / 32) * blocks_per_row + j / 32) * 1024 + (i % 32) * 32 + (j % 32);
            const uint32_t entry = ri_le16(map + 2 * entry_index);
            const uint32_t tile = entry & 0x3FF;
            const bool flip_x = (entry & 0x400) != 0;
            const bool flip_y = (entry & 0x800) != 0;
            const uint32_t bank = entry >> 12;
            if (tile_bytes * (tile + 1) <= graphics_length) {
                const uint8_t* pixels = graphics + tile_bytes * tile;
                const uint32_t colour_base = bits_per_pixel == 4 ? 16 * bank : 0;
                // Every value the tile can hold names a colour of the palette: no check per pixel.
                const bool all_colours = eight_bits ? colour_count == 256 : colour_base + 15 < colour_count;
                for (uint32_t k = 0; k < 8; ++k) {
                    const uint8_t* row = pixels + (tile_bytes / 8) * (flip_y ? 7 - k : k);
                    uint8_t values[8];
                    if (eight_bits) {
                        std::memcpy(values, row, 8);
                    } else {
                        for (uint32_t b = 0; b < 4; ++b) {
                            values[2 * b] = static_cast<uint8_t>(row[b] & 15);
                            values[2 * b + 1] = static_cast<uint8_t>(row[b] >> 4);
                        }
                    }
                    uint8_t* target =
                        out->data + 4 * (first_pixel + (8 * static_cast<uint64_t>(i) + k) * row_pixels + 8 * j);
                    // Buffers hold pixels as little-endian words, as ri_pixel reads them, so
                    // copying native words is right on a little-endian host; others use the loop
                    // below.
                    if (all_colours && std::endian::native == std::endian::little) {
                        // The row of eight pixels at once, the transparent ones keeping what is there.
                        uint32_t row_argb[8];
                        std::memcpy(row_argb, target, sizeof row_argb);
                        for (uint32_t c = 0; c < 8; ++c) {
                            const uint32_t value = values[flip_x ? 7 - c : c];
                            row_argb[c] = value != 0 ? colours[colour_base + value] : row_argb[c];
                        }
                        std::memcpy(target, row_argb, sizeof row_argb);
                        continue;
                    }
                    for (uint32_t c = 0; c < 8; ++c) {
                        const uint32_t value = values[flip_x ? 7 - c : c];
                        if (value == 0) continue;
                        const uint32_t colour = colour_base + value;
                        if (!all_colours && colour >= colour_count) ri_fail(ctx, "UI palette index exceeds colors");
                        ri_store_argb(target + 4 * c, colours[colour]);
                    }
                }
                continue;
            }
            for (uint32_t k = 0; k < 8; ++k) {
                const uint32_t sy = flip_y ? 7 - k : k;
                for (uint32_t c = 0; c < 8; ++c) {
                    const uint32_t sx = flip_x ? 7 - c : c;
                    const uint32_t colour = ri_tile_pixel(ctx, graphics, graphics_length, palette, palette_length,
                                                          tile, sx, sy, bank, bits_per_pixel);
                    if (colour != 0) {
                        ri_set_pixel(ctx, out, first_pixel + (8 * static_cast<uint64_t>(i) + k) * row_pixels + 8 * j + c,
                                     colour);
                    }
                }
            }
        }
    }
}

namespace {

// A new payload holding the 32-byte "TOVAIMG1" header, with room for the pixels after it.
ri_buffer* image_header(ri_context* ctx, uint32_t width, uint32_t height, int16_t anchor_x, int16_t anchor_y) {
    // The limit keeps the sides within 16 bits and the size within 32: 4096 x 4096 x 4 bytes is 64
    // MiB, plus the header.
    if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide) ri_fail(ctx, "invalid native image dimensions");
    const uint64_t pixel_bytes = static_cast<uint64_t>(width) * height * 4;
    ri_buffer* payload = ri_buf(ctx);
    ri_reserve(ctx, payload, 32 + pixel_bytes);
    // The tag, six 16-bit fields and three 32-bit fields make 8 + 12 + 12 = 32 bytes; this fixed
    // order puts the anchor at 16 and 18, where ri_fe_set_anchor rewrites it.
    ri_put(ctx, payload, "TOVAIMG1", 8);
    ri_u16(ctx, payload, 32);
    ri_u16(ctx, payload, 1);
    ri_u16(ctx, payload, width);
    ri_u16(ctx, payload, height);
    ri_i16(ctx, payload, anchor_x);
    ri_i16(ctx, payload, anchor_y);
    ri_u32(ctx, payload, 0);
    ri_u32(ctx, payload, 32);
    ri_u32(ctx, payload, static_cast<uint32_t>(32 + pixel_bytes));
    return payload;
}

}  // namespace

ri_buffer* ri_image_asset_begin(ri_context* ctx, uint32_t width, uint32_t height, int16_t anchor_x, int16_t anchor_y) {
    ri_buffer* payload = image_header(ctx, width, height, anchor_x, anchor_y);
    // The zero fill is a fully transparent picture for callers that draw in place, for example
    // with ri_tile_map_into at offset 32.
    ri_put_zero(ctx, payload, static_cast<uint64_t>(width) * height * 4);
    return payload;
}

ri_buffer* ri_image_asset(ri_context* ctx, uint32_t width, uint32_t height, const ri_buffer* argb, int16_t anchor_x,
                          int16_t anchor_y) {
    if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide || argb == nullptr ||
        argb->length != static_cast<uint64_t>(width) * height * 4) {
        ri_fail(ctx, "invalid native image dimensions");
    }
    // The pixels go straight after the header: no transparent fill that they would overwrite.
    ri_buffer* payload = image_header(ctx, width, height, anchor_x, anchor_y);
    ri_put_buf(ctx, payload, argb);
    return payload;
}

ri_buffer* ri_cell_image(ri_context* ctx, const uint8_t* data, uint64_t data_length, uint64_t list_offset,
                         const uint8_t* graphics, uint64_t graphics_length, const uint8_t* palette,
                         uint64_t palette_length) {
    return cell_image(ctx, data, data_length, list_offset, graphics, graphics_length, palette, palette_length, -1);
}

ri_buffer* ri_cell_image_indexed(ri_context* ctx, const uint8_t* data, uint64_t data_length, uint64_t list_offset,
                                 const uint8_t* graphics, uint64_t graphics_length, const uint8_t* palette,
                                 uint64_t palette_length, uint32_t palette_base) {
    // Must come before the cast: a base of 0x80000000 or more would turn negative and pick the
    // ARGB branch of cell_image.
    if (palette_base >= 128) ri_fail(ctx, "invalid indexed image palette base");
    return cell_image(ctx, data, data_length, list_offset, graphics, graphics_length, palette, palette_length,
                      static_cast<int32_t>(palette_base));
}
