// The pause windows with their labels, and the Grand Prix failure screens (menu patterns with
// their selections, the background and the credit flag). The pause window descriptors are
// checked against the geometry built here, so a differing cartridge cannot give wrong windows.
// Highlighted forms are indexed images over banks 14 and 15, so readers can recolour them.
#include <cstdint>
#include <cstring>

#include "import/frontend.h"
#include "import/image_encode.h"
#include "import/import_engine.h"

namespace {

constexpr uint32_t kKindImage = 15;
constexpr uint64_t kPaletteBytes = 512;

// Graphics.
struct slice {
    uint64_t from;
    uint64_t length;
};
// Tiles are found by position: 2048 bytes are 64 tiles of 32 bytes, so the second part starts at
// tile 64 and the third at tile 78. Reordering or resizing a part would shift the numbers that the
// window and label entries use.
constexpr slice kPauseTiles[3] = {{0xAAE3C, 2048}, {0xAB63C, 448}, {0xAD6FC, 448}};
// 8192 zero bytes stand for 256 blank tiles, so the first part of kFailureTiles starts at tile
// 0x100 and the cursor entry 0xF103 picks its fourth tile.
constexpr uint64_t kFailureBlankTiles = 8192;
constexpr slice kFailureTiles[2] = {{0xAAE3C, 2048}, {0xADA7C, 1024}};
constexpr slice kHighBanks = {0xAACF0, 64};
// Bank 14 begins at 14 * 32 = 0x1C0; the 64 bytes fill banks 14 and 15 and end exactly at
// kPaletteBytes.
constexpr uint64_t kHighBanksAt = 0x1C0;

// Pause window descriptors and item lists.
struct descriptor {
    uint64_t at;
    uint8_t values[5];
    uint64_t pointer_at;
    uint32_t pointer;
};
// The third and fourth values equal kFrameWidth and the matching kFrameHeights entry. The pointers
// are cartridge offsets plus 0x08000000: 0x080DDF10 is kFiveItems, 0x080DDEF1 is kThreeItems and
// 0x080DDF00 is kTwoItems.
constexpr descriptor kDescriptors[3] = {
    {0xDDF18, {10, 4, 10, 12, 5}, 0xDDF20, 0x080DDF10},
    {0xDDEF4, {10, 4, 10, 8, 3}, 0xDDEFC, 0x080DDEF1},
    {0xDDF04, {10, 5, 10, 6, 2}, 0xDDF0C, 0x080DDF00},
};
constexpr uint64_t kThreeItems = 0xDDEF1;
constexpr uint8_t kThreeItemValues[3] = {0, 5, 1};
constexpr uint64_t kTwoItems = 0xDDF00;
constexpr uint8_t kTwoItemValues[2] = {0, 1};
constexpr uint64_t kFiveItems = 0xDDF10;
constexpr uint64_t kLabelCodes = 0xDDEE8;
constexpr uint64_t kLabelEntries = 0xDDF58;
// One label is 7 x 2 entries of two bytes, hence 28; code 3 starts at 0xDDF58 + 84 = 0xDDFAC.
constexpr uint64_t kLabelStride = 28;
constexpr uint32_t kLabelWidth = 7;
constexpr uint32_t kLabelHeight = 2;
constexpr uint64_t kCursorEntries[2] = {0xDE054, 0xDE056};

constexpr uint32_t kFrameWidth = 10;
constexpr uint32_t kFrameHeights[3] = {12, 8, 6};
constexpr uint32_t kWindowIds = 0x24000;
constexpr uint32_t kLabelIds = 0x24100;
constexpr uint32_t kHighlightIds = 0x24200;
constexpr uint32_t kCursorId = 0x24300;
constexpr uint32_t kHighlightBank = 14;

// Failure screens.
constexpr uint64_t kPatterns[2] = {0xDB268, 0xDB348};
constexpr uint32_t kPatternWidth = 12;
constexpr uint32_t kPatternHeight = 6;
// A selection covers two rows, first_row and the one below, over first_column to last_column
// inclusive. In the table below, the cursor column is the one just left of first_column.
struct selection {
    uint32_t id;
    uint32_t pattern;
    uint32_t first_row;
    uint32_t first_column;
    uint32_t last_column;
    uint32_t cursor_column;
};
constexpr selection kSelections[4] = {
    {0x25000, 0, 1, 3, 9, 2}, {0x25001, 0, 3, 3, 9, 2}, {0x25002, 1, 3, 2, 4, 1}, {0x25003, 1, 3, 7, 9, 6}};
constexpr uint32_t kCursorTop = 0xF103;
// The same tile as kCursorTop with the vertical flip bit 0x800 set, so the lower half of the
// cursor mirrors the upper.
constexpr uint32_t kCursorBottom = 0xF903;
constexpr uint64_t kBackgroundBlankTiles = 4096;
constexpr uint64_t kBackgroundTiles = 0xC2FA8;
constexpr uint64_t kBackgroundBank10 = 0xC3934;
constexpr uint64_t kBackgroundMap = 0xC3954;
constexpr uint64_t kBackgroundMapBytes = 2048;
constexpr uint32_t kBackgroundId = 0x25004;
constexpr slice kFlagTiles = {0x63C34, 128};
constexpr slice kFlagPalette = {0x62794, 32};
constexpr uint32_t kFlagId = 0x25005;

void image(ri_context* ctx, uint32_t id, ri_buffer* payload) { ri_section(ctx, kKindImage, id, 1, payload); }

// Builds a tile sheet from `zeros` blank bytes followed by the parts in table order. The caller
// frees the buffer.
ri_buffer* joined(ri_context* ctx, uint64_t zeros, const slice* parts, size_t count) {
    ri_buffer* out = ri_buf_zero(ctx, zeros);
    for (size_t i = 0; i < count; ++i) {
        const ri_bytes b = ri_span(ctx, ctx->source, ctx->source_size, parts[i].from, parts[i].length);
        ri_put(ctx, out, b.data, b.size);
    }
    return out;
}

// A full 512-byte palette in which only banks 14 and 15 are filled; banks 0 to 13 stay zero. The
// caller frees it.
ri_buffer* high_bank_palette(ri_context* ctx) {
    ri_buffer* out = ri_buf_zero(ctx, kPaletteBytes);
    const ri_bytes b = ri_span(ctx, ctx->source, ctx->source_size, kHighBanks.from, kHighBanks.length);
    ri_fe_splice(ctx, out, kHighBanksAt, kHighBanksAt + kHighBanks.length, b.data, b.size);
    return out;
}

ri_buffer* rectangle(ri_context* ctx, const ri_buffer* tiles, const ri_buffer* palette, const uint32_t* entries,
                     uint32_t width, uint32_t height) {
    return cell_rectangle(ctx, tiles->data, tiles->length, palette->data, palette->length, entries, width, height, -1,
                          0, 0);
}

// Runs before any pause section is registered, because the frame sizes and item counts are
// constants here. The contents of the five-item list are not compared; ri_fe_pause_sections reads
// them from the cartridge.
void check_pause_layout(ri_context* ctx) {
    for (const descriptor& d : kDescriptors) {
        const ri_bytes b = ri_span(ctx, ctx->source, ctx->source_size, d.at, 5);
        if (std::memcmp(b.data, d.values, 5) != 0 ||
            ri_get_u32(ctx, ctx->source, ctx->source_size, d.pointer_at) != d.pointer)
            ri_fail(ctx, "invalid pause layout");
    }
    const ri_bytes three = ri_span(ctx, ctx->source, ctx->source_size, kThreeItems, 3);
    const ri_bytes two = ri_span(ctx, ctx->source, ctx->source_size, kTwoItems, 2);
    if (std::memcmp(three.data, kThreeItemValues, 3) != 0 || std::memcmp(two.data, kTwoItemValues, 2) != 0)
        ri_fail(ctx, "invalid GP pause items");
}

// The 10 x height window frame in bank 15.
void window_frame(uint32_t height, uint32_t* entries) {
    for (uint32_t r = 0; r < height; ++r) {
        uint32_t* row = entries + kFrameWidth * r;
        // Cells that no branch below sets, the interior of the window, keep entry 0.
        for (uint32_t c = 0; c < kFrameWidth; ++c) row[c] = 0;
        const bool top = r == 0, bottom = r == height - 1;
        if (top || bottom) {
            // The bottom edge reuses the top tiles flipped vertically (0x800), and the right-hand
            // cells reuse the left ones flipped horizontally (0x400): 0xF001 becomes 0xF401 at the
            // top right and 0xFC01 at the bottom right.
            const uint32_t flip = bottom ? 0x800 : 0;
            row[0] = 0xF001 | flip;
            row[1] = 0xF002 | flip;
            for (uint32_t c = 2; c < 8; ++c) row[c] = 0xF022 | flip;
            row[8] = 0xF402 | flip;
            row[9] = 0xF401 | flip;
        } else if (r == 1 || r == height - 2) {
            // The rows next to the edges have side tiles of their own. With height 6, rows 1 and 4
            // take this branch and only rows 2 and 3 get the plain sides.
            const uint32_t flip = r == 1 ? 0 : 0x800;
            row[0] = 0xF021 | flip;
            row[9] = 0xF421 | flip;
        } else {
            row[0] = 0xF020;
            row[9] = 0xF420;
        }
    }
}

}  // namespace

// Writes a 32-byte header, one index byte per pixel and the 64 palette bytes of banks 14 and 15. A
// 7 x 2 label has 56 * 16 = 896 pixels, so its payload is 992 bytes. The header is written field
// by field and must stay 32 bytes long for the total stored in it to be right.
ri_buffer* failure_indexed_rectangle(ri_context* ctx, const uint8_t* tiles, uint64_t tiles_length,
                                     const ri_buffer* palette, const uint32_t* entries, uint32_t width,
                                     uint32_t height) {
    const uint32_t pixel_width = 8 * width, pixel_height = 8 * height;
    const uint64_t pixels = uint64_t{pixel_width} * pixel_height;
    ri_buffer* out = ri_buf(ctx);
    ri_reserve(ctx, out, 32 + pixels + 64);
    ri_put(ctx, out, "TOVAIMG2", 8);
    ri_u16(ctx, out, 32);
    ri_u16(ctx, out, 2);
    ri_u16(ctx, out, pixel_width);
    ri_u16(ctx, out, pixel_height);
    ri_i16(ctx, out, 0);
    ri_i16(ctx, out, 0);
    ri_u32(ctx, out, 32);
    ri_u32(ctx, out, 32);
    ri_u32(ctx, out, static_cast<uint32_t>(32 + pixels + 64));
    for (uint32_t y = 0; y < pixel_height; ++y)
        for (uint32_t x = 0; x < pixel_width; ++x) {
            // Entries are row-major: with width 7, the pixel at x 17, y 9 uses entry 7 * 1 + 2 =
            // 9.
            const uint32_t entry = entries[width * (y / 8) + x / 8];
            // Must come before the bank check, which would reject entry 0. Index 255 lies outside
            // the 32 stored colours.
            if (entry == 0) {
                ri_u8(ctx, out, 255);
                continue;
            }
            // Only banks 14 and 15 are stored, and the subtraction of 14 below holds for no lower
            // bank.
            if (entry < 0xE000 || entry > 0xFFFF) ri_fail(ctx, "invalid GP failure palette bank");
            const uint32_t column = (entry & 0x400) != 0 ? 7 - x % 8 : x % 8;
            const uint32_t row = (entry & 0x800) != 0 ? 7 - y % 8 : y % 8;
            // A tile row is 4 bytes with two pixels in each, the even column in the low nibble.
            // Column 5 of row 2 is the high nibble of byte 4 * 2 + 2 = 10 of its tile.
            const uint8_t byte = ri_get_u8(ctx, tiles, tiles_length, 32ull * (entry & 0x3FF) + 4 * row + column / 2);
            const uint32_t value = column % 2 != 0 ? byte >> 4 : byte & 15;
            // Bank 14 maps to indices 1 to 15 and bank 15 to 17 to 31; value 5 under entry 0xF103
            // gives 16 * 1 + 5 = 21. Value 0 of either bank becomes 255.
            ri_u8(ctx, out, value == 0 ? 255 : 16 * ((entry >> 12) - 14) + value);
        }
    const ri_bytes colours = ri_span(ctx, palette->data, palette->length, kHighBanksAt, 64);
    ri_put(ctx, out, colours.data, colours.size);
    return out;
}

// Looks up the label's code, then registers two images for the slot, a normal one and an indexed
// highlighted one. The ids follow the slot, not the label.
void pause_label(ri_context* ctx, const ri_buffer* tiles, const ri_buffer* palette, uint32_t label, uint32_t slot) {
    const uint32_t code = ri_get_u8(ctx, ctx->source, ctx->source_size, kLabelCodes + label);
    uint32_t entries[kLabelWidth * kLabelHeight];
    for (uint32_t i = 0; i < kLabelWidth * kLabelHeight; ++i)
        entries[i] = ri_get_u16(ctx, ctx->source, ctx->source_size, kLabelEntries + kLabelStride * code + 2 * i);
    image(ctx, kLabelIds + slot, rectangle(ctx, tiles, palette, entries, kLabelWidth, kLabelHeight));
    // Done in place after the normal image is built, since both share the array. Tile number and
    // flips stay and only the bank changes, so 0xF045 becomes 0xE045. An entry of 0 becomes 0xE000
    // and is then drawn from tile 0 instead of being skipped.
    for (uint32_t& e : entries) e = (e & 0x0FFF) | kHighlightBank << 12;
    image(ctx, kHighlightIds + slot,
          failure_indexed_rectangle(ctx, tiles->data, tiles->length, palette, entries, kLabelWidth, kLabelHeight));
}

void ri_fe_pause_sections(ri_context* ctx) {
    ri_buffer* tiles = joined(ctx, 0, kPauseTiles, 3);
    ri_buffer* palette = high_bank_palette(ctx);
    check_pause_layout(ctx);
    for (uint32_t w = 0; w < 3; ++w) {
        // Sized for the tallest frame, so a larger value in kFrameHeights needs a larger array.
        uint32_t entries[kFrameWidth * 12];
        window_frame(kFrameHeights[w], entries);
        image(ctx, kWindowIds + w, rectangle(ctx, tiles, palette, entries, kFrameWidth, kFrameHeights[w]));
    }
    for (uint32_t slot = 0; slot < 5; ++slot)
        pause_label(ctx, tiles, palette, ri_get_u8(ctx, ctx->source, ctx->source_size, kFiveItems + slot), slot);
    // Label 5 comes from the checked three-item list {0, 5, 1}. It takes the slot after the five
    // listed ones, giving ids 0x24105 and 0x24205.
    pause_label(ctx, tiles, palette, 5, 5);
    const uint32_t cursor[2] = {ri_get_u16(ctx, ctx->source, ctx->source_size, kCursorEntries[0]),
                                ri_get_u16(ctx, ctx->source, ctx->source_size, kCursorEntries[1])};
    image(ctx, kCursorId, rectangle(ctx, tiles, palette, cursor, 1, 2));
    ri_buf_free(ctx, palette);
    ri_buf_free(ctx, tiles);
}

void ri_fe_failure_sections(ri_context* ctx) {
    ri_buffer* tiles = joined(ctx, kFailureBlankTiles, kFailureTiles, 2);
    ri_buffer* palette = high_bank_palette(ctx);
    for (uint32_t p = 0; p < 2; ++p) {
        const uint64_t at = kPatterns[p];
        // A pattern starts with its width and height as 16-bit values, and the 72 entries follow
        // at offset 4. The check keeps the fixed-size arrays and the selection columns valid.
        if (ri_get_u16(ctx, ctx->source, ctx->source_size, at) != kPatternWidth ||
            ri_get_u16(ctx, ctx->source, ctx->source_size, at + 2) != kPatternHeight)
            ri_fail(ctx, "invalid GP failure menu pattern");
        uint32_t pattern[kPatternWidth * kPatternHeight];
        for (uint32_t i = 0; i < kPatternWidth * kPatternHeight; ++i)
            pattern[i] = ri_get_u16(ctx, ctx->source, ctx->source_size, at + 4 + 2ull * i);
        for (const selection& s : kSelections) {
            if (s.pattern != p) continue;
            uint32_t entries[kPatternWidth * kPatternHeight];
            // Each selection edits a fresh copy, otherwise the highlight of one would remain in
            // the next.
            std::memcpy(entries, pattern, sizeof entries);
            // For id 0x25003 this recolours entries 43 to 45 and 55 to 57 and puts the cursor
            // halves at 42 and 54.
            for (uint32_t r = s.first_row; r < s.first_row + 2; ++r) {
                for (uint32_t c = s.first_column; c <= s.last_column; ++c) {
                    uint32_t& e = entries[kPatternWidth * r + c];
                    e = (e & 0x0FFF) | kHighlightBank << 12;
                }
                entries[kPatternWidth * r + s.cursor_column] = r == s.first_row ? kCursorTop : kCursorBottom;
            }
            image(ctx, s.id,
                  failure_indexed_rectangle(ctx, tiles->data, tiles->length, palette, entries, kPatternWidth,
                                            kPatternHeight));
        }
    }

    // 4096 zero bytes are 128 blank tiles, so the unpacked block begins at tile 128.
    ri_buffer* background_tiles = ri_buf_zero(ctx, kBackgroundBlankTiles);
    ri_buffer* block = ri_fe_lz(ctx, kBackgroundTiles);
    ri_put_buf(ctx, background_tiles, block);
    ri_buf_free(ctx, block);
    ri_buffer* background_palette = ri_buf_zero(ctx, kPaletteBytes);
    const ri_bytes bank10 = ri_span(ctx, ctx->source, ctx->source_size, kBackgroundBank10, 32);
    // Bank 10 occupies bytes 10 * 32 = 0x140 up to 0x160.
    ri_fe_splice(ctx, background_palette, 0x140, 0x160, bank10.data, bank10.size);
    ri_buffer* map = ri_fe_lz(ctx, kBackgroundMap);
    // The map needs 32 x 32 two-byte entries, 2048 bytes. A shorter one is grown to that, a longer
    // one keeps its length.
    if (map->length < kBackgroundMapBytes) ri_resize(ctx, map, kBackgroundMapBytes);
    ri_buffer* picture = ri_tile_map(ctx, background_tiles->data, background_tiles->length, background_palette->data,
                                     background_palette->length, 32, map->data, map->length, 32, 4);
    ri_buffer* screen = ri_fe_crop_screen(ctx, picture, 256);
    image(ctx, kBackgroundId, ri_image_asset(ctx, 240, 160, screen, 0, 0));
    ri_buf_free(ctx, screen);
    ri_buf_free(ctx, picture);
    ri_buf_free(ctx, map);
    ri_buf_free(ctx, background_palette);
    ri_buf_free(ctx, background_tiles);

    const ri_bytes flag_tiles = ri_fe_rom_slice(ctx, kFlagTiles.from, kFlagTiles.from + kFlagTiles.length);
    const ri_bytes flag_palette = ri_fe_rom_slice(ctx, kFlagPalette.from, kFlagPalette.from + kFlagPalette.length);
    // The sizes are compared because a slice may come back shorter than asked; all four tiles and
    // the whole 16-colour bank are required.
    if (flag_tiles.size != kFlagTiles.length || flag_palette.size != kFlagPalette.length)
        ri_fail(ctx, "truncated GP credit flag graphics");
    const uint32_t flag[4] = {0, 1, 2, 3};
    image(ctx, kFlagId,
          cell_rectangle(ctx, flag_tiles.data, flag_tiles.size, flag_palette.data, flag_palette.size, flag, 2, 2, 0, 0,
                         0));
    ri_buf_free(ctx, palette);
    ri_buf_free(ctx, tiles);
}
