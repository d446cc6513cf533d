// The award ceremony section (kind 24, version 4): a "GPC4" block of the cup results art and a
// "CER1" block of the ceremony's own images, image references, actor animations, screen
// positions and palettes, all from the base game's art.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "import/frontend.h"
#include "import/image_encode.h"
#include "import/import_engine.h"

namespace {

// 43 is the number of images results_images writes: 8 + 8 + 3 + 10 + 2 + 1 + 11. The two must
// change together, or the references in CER1 point to the wrong images.
constexpr uint32_t kReferenceBase = 43;  // CER1 image n is referenced as n + 43
// The steps below store at most 282: 120 for the sets, 8 swaps, 48 palette-set cells, 2 single
// cells, 24 row cells, up to 32 actor frames and 48 from summary_art.
constexpr uint32_t kMaxImages = 341;
constexpr uint32_t kMaxActorFrames = 32;
// 1024 tiles of 32 bytes, as many as a 10-bit tile number can name; the palette's 512 bytes are 16
// banks of 16 colours.
constexpr uint64_t kTileBytes = 32768;
constexpr uint64_t kPaletteBytes = 512;

// Ceremony tiles and palette.
struct block_at {
    uint64_t block;  // LZ77 block
    uint64_t at;
};
constexpr uint64_t kCeremonyPalette = 0xBF5A4;
constexpr block_at kCeremonyTiles[] = {{0xBF788, 8192}, {0xBF7EC, 10240}, {0xBFFA8, 24576}, {0xC0910, 0}};
constexpr uint64_t kSetBlocks = 0xDC4F0;
constexpr uint64_t kSetBlockAt = 9728;
constexpr uint64_t kSetHeaderList = 0xC9944;
constexpr uint64_t kSetLists = 0xDBA64;
constexpr uint32_t kSets = 5;
constexpr uint32_t kSetCells = 23;
constexpr uint64_t kSwapBlocks = 0xDBCE0;
constexpr uint64_t kSwapAt = 22528;
constexpr uint64_t kSwapList = 0xC9974;
constexpr uint64_t kPaletteSetColours = 0xDBE38;
constexpr uint64_t kPaletteSetTables = 0xDBE28;
// Offsets into a palette are bank times 32, so 480 replaces bank 15; likewise kRowPaletteAt, 224,
// replaces bank 7.
constexpr uint64_t kPaletteSetColoursAt = 480;
constexpr uint64_t kPaletteSetTilesAt = 8704;
constexpr uint64_t kPaletteSetList = 0xC996C;
constexpr uint64_t kLoneList = 0xC979C;
constexpr uint64_t kBarList = 0xC9954;
constexpr uint64_t kRowBlock = 0xC17B8;
constexpr uint64_t kRowBlockAt = 8192;
constexpr uint64_t kRowPalettes = 0xDBD38;  // twelve pointers
constexpr uint64_t kRowPaletteAt = 224;
constexpr uint64_t kRowLists[2] = {0xC993C, 0xC9934};
constexpr uint64_t kActors = 0xDC014;
constexpr uint32_t kActorCount = 8;
constexpr uint64_t kTableBlock = 0xC17E0;
constexpr uint64_t kTableLists = 0xDBBB8;
constexpr uint64_t kCopied3 = 0xDBE34;
constexpr uint64_t kCopied36 = 0xDC22C;
constexpr uint64_t kPositionListA = 0xC97AC;
constexpr uint64_t kPositionListB = 0xC9890;
constexpr uint32_t kPositionsA = 16;
constexpr uint32_t kPositionsB = 7;
constexpr int32_t kPositionOffsetA = 160;
constexpr int32_t kPositionOffsetB = 136;
constexpr uint64_t kCeremonyPalettes[4] = {0xAAD9C, 0xAADDC, 0xAAD3C, 0xAAD7C};

// The second tile buffer (full-screen art, small images, indexed maps).
constexpr uint64_t kRawGraphics[2] = {0x62834, 0x66834};
constexpr uint64_t kRawFollowup = 0xABEFC;
constexpr uint64_t kRawFollowupAt = 8192;
constexpr uint64_t kRawFollowupBytes = 4096;
// Written in list order over the raw graphics, so a later block wins where two overlap. Seven of
// the nine blocks sit at the same offsets in kResultsTiles, where 0x2A0 appears as 672.
constexpr block_at kSummaryUploads[] = {{0xC19C4, 0}, {0xC2858, 0x160}, {0xC1A10, 0x2A0}, {0xC1A38, 0x700}, {0xC1AD8, 0xB00}, {0xC1B44, 0xF00}, {0xC1BCC, 0x1300}, {0xC1C50, 0x1E40}, {0xC2E60, 0x2180}};
constexpr uint64_t kSummaryPalette = 0xC18FC;
constexpr uint64_t kSummaryPaletteAt = 288;
constexpr uint64_t kFullScreenMaps[3] = {0xC2E60, 0xC2420, 0xC2654};
constexpr uint64_t kResultsMap = 0xC2330;
constexpr uint64_t kBannerMap = 0xC2830;

// The results tile buffer of the GPC4 images.
constexpr block_at kResultsTiles[] = {{0xC19C4, 0}, {0xC1A10, 672}, {0xC1A38, 1792}, {0xC1AD8, 2816}, {0xC1B44, 3840}, {0xC1BCC, 4864}, {0xC1C50, 7744}};
constexpr uint64_t kPlaceTiles = 0xEE704;
constexpr uint64_t kPlaceTilesAt = 7168;
constexpr uint64_t kPlaceTileBytes = 352;
constexpr uint64_t kRatingArt = 0xDC504;
constexpr uint64_t kRatingArtBytes = 288;
constexpr uint64_t kCupList[2] = {0xC997C, 0xC9984};
constexpr uint64_t kCupTiles = 0xC0910;
constexpr uint64_t kGlyphPalettes[2][2] = {{0x62794, 352}, {0x627B4, 384}};


}  // namespace

// The ceremony's working state: its images with their flags, the current tile and palette
// buffers, and the reference tables of the "CER1" block.
struct ceremony_record {
    // Held until the payload is written; ri_fe_ceremony_payload then frees them. An image's index
    // here is also the index of its flag, and its reference is that index plus 43.
    ri_buffer* images[kMaxImages];
    uint8_t flags[kMaxImages];
    uint32_t image_count;
    ri_buffer* tiles;
    ri_buffer* palette;
    uint16_t set_cells[kSets][kSetCells];
    uint16_t set_headers[kSets];
    uint16_t swap_cells[8];
    uint16_t palette_set_cells[3][16];
    uint16_t lone_cell;
    uint16_t bar_cell;
    uint16_t row_cells[2][12];
    // Per actor: the halfwords at entry offsets 0, 2 and 12, the index of its first frame in
    // actor_frames, its frame count, the halfwords at 8 and 10, then 0.
    uint16_t actors[kActorCount][8];
    uint16_t actor_frames[kMaxActorFrames][2];
    uint32_t actor_frame_count;
    uint16_t full_screen[3];
    uint16_t small[20];
    uint16_t tall;
    uint16_t table_cells[10];
    uint16_t indexed[14];
};

namespace {

// Takes over the image and gives back the number the payload will use for it: the first stored
// image is 43. The order of the calls is therefore visible in the output.
uint16_t store(ri_context* ctx, ceremony_record& r, ri_buffer* image, uint8_t flag) {
    if (r.image_count >= kMaxImages) ri_fail(ctx, "ceremony source images exceed bound");
    r.images[r.image_count] = image;
    r.flags[r.image_count] = flag;
    return static_cast<uint16_t>(kReferenceBase + r.image_count++);
}

void write_block(ri_context* ctx, ri_buffer* buffer, uint64_t block, uint64_t at) {
    ri_buffer* b = ri_fe_lz(ctx, block);
    ri_fe_place(ctx, buffer, at, b->data, b->length);
    ri_buf_free(ctx, b);
}

void write_pointed_block(ri_context* ctx, ri_buffer* buffer, uint64_t pointer_at, uint64_t at) {
    write_block(ctx, buffer, ri_fe_pointer(ctx, pointer_at), at);
}

void write_colours(ri_context* ctx, ri_buffer* palette, uint64_t from, uint64_t at) {
    const ri_bytes b = ri_span(ctx, ctx->source, ctx->source_size, from, 32);
    ri_fe_place(ctx, palette, at, b.data, b.size);
}

template <size_t N>
ri_buffer* tiles_with(ri_context* ctx, const block_at (&blocks)[N]) {
    ri_buffer* out = ri_buf_zero(ctx, kTileBytes);
    for (const block_at& b : blocks) write_block(ctx, out, b.block, b.at);
    return out;
}

// The ceremony tiles and palette: the blocks written over the tile buffer (a new one when there
// is none yet), the palette block afresh.
void reset_graphics(ri_context* ctx, ceremony_record& r) {
    // A later call does not clear the buffer: tiles outside the four ceremony blocks keep what the
    // steps since the last reset wrote. The palette is replaced whole, so recoloured banks do
    // return to their first values.
    if (r.tiles == nullptr) {
        r.tiles = ri_buf_zero(ctx, kTileBytes);
    } else {
        write_block(ctx, r.tiles, kCeremonyTiles[0].block, kCeremonyTiles[0].at);
    }
    for (const block_at& b : kCeremonyTiles) write_block(ctx, r.tiles, b.block, b.at);
    ri_buf_free(ctx, r.palette);
    r.palette = ri_fe_lz(ctx, kCeremonyPalette);
}

// A list's cell count and its attribute words.
uint32_t list_cells(ri_context* ctx, uint64_t list) { return ri_get_u16(ctx, ctx->source, ctx->source_size, list); }
uint32_t cell_word(ri_context* ctx, uint64_t list, uint32_t cell, uint32_t word) {
    // A list is a 16-bit count followed by cells of three 16-bit words. Word 1 of cell 2 is at 2 +
    // 12 + 2 = 16 bytes from the start.
    return ri_get_u16(ctx, ctx->source, ctx->source_size, list + 2 + 6ull * cell + 2ull * word);
}

// A palette can be recoloured freely when no cell uses banks 5 to 7 or 12 and up.
uint8_t plain_palette(ri_context* ctx, uint64_t list) {
    // The bank is the top four bits of a cell's third word: 0xC005 gives 12 and the answer 0. A
    // list without cells gives 1.
    const uint32_t n = list_cells(ctx, list);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t bank = cell_word(ctx, list, i, 2) >> 12;
        if (bank >= 12 || (bank >= 5 && bank <= 7)) return 0;
    }
    return 1;
}

// Writes `count` positions (x, y) of a cell list's cells, the last cell repeated.
void put_positions(ri_context* ctx, ri_buffer* out, uint64_t list, uint32_t count, int32_t offset) {
    const uint32_t n = list_cells(ctx, list);
    if (n == 0) ri_fail(ctx, "empty ceremony header geometry");
    for (uint32_t k = 0; k < count; ++k) {
        // k past the last cell reuses cell n - 1, so exactly count positions are written; the
        // empty list is refused above because n - 1 would wrap.
        const uint32_t cell = k < n ? k : n - 1;
        // x is a 9-bit field. 100 with offset 160 gives 260; 0x1F0 becomes 0xFFF0, then 0xFFF1,
        // and with 160 added its low 16 bits are 145.
        const uint32_t field = cell_word(ctx, list, cell, 1) & 0x1FF;
        // Fields of 256 and up take bits 9-15 and one more, as the base game's writer did.
        const uint32_t x = field < 256 ? field + offset : (field | 0xFE00u) + 1 + offset;
        const int32_t y = static_cast<int8_t>(cell_word(ctx, list, cell, 0) & 0xFF) + 32;
        ri_u16(ctx, out, x);
        ri_u16(ctx, out, static_cast<uint32_t>(y));
    }
}

// Turns eight 16-byte entries into records and one shared frame list. It draws with the current
// r.tiles and r.palette, so the graphics must have been reset first.
void actors(ri_context* ctx, ceremony_record& r) {
    for (uint32_t a = 0; a < kActorCount; ++a) {
        const uint64_t entry = kActors + 16ull * a;
        const auto u16_at = [&](uint64_t o) { return ri_get_u16(ctx, ctx->source, ctx->source_size, entry + o); };
        uint16_t* record = r.actors[a];
        record[0] = static_cast<uint16_t>(u16_at(0));
        record[1] = static_cast<uint16_t>(u16_at(2));
        record[2] = static_cast<uint16_t>(u16_at(12));
        record[3] = static_cast<uint16_t>(r.actor_frame_count);
        record[5] = static_cast<uint16_t>(u16_at(8));
        record[6] = static_cast<uint16_t>(u16_at(10));
        record[7] = 0;
        const uint64_t table = ri_fe_pointer(ctx, entry + 4);
        uint32_t count = 0;
        for (; count < kMaxActorFrames; ++count) {
            const uint64_t at = table + 8ull * count;
            // Frame entries are 8 bytes, a list pointer and a halfword at 4. A zero pointer ends
            // the table and has to be caught before ri_fe_pointer follows it.
            if (ri_get_u32(ctx, ctx->source, ctx->source_size, at) == 0) break;
            // The 32 places are shared by the eight actors, so this can fail well before a single
            // table reaches 32.
            if (r.actor_frame_count >= kMaxActorFrames) ri_fail(ctx, "ceremony actor frames exceed bound");
            const uint16_t reference = ceremony_cell(ctx, &r, ri_fe_pointer(ctx, at));
            r.actor_frames[r.actor_frame_count][0] = reference;
            r.actor_frames[r.actor_frame_count][1] =
                static_cast<uint16_t>(ri_get_u16(ctx, ctx->source, ctx->source_size, at + 4));
            ++r.actor_frame_count;
        }
        if (count == 0 || record[5] >= count) ri_fail(ctx, "invalid ceremony actor sequence");
        record[4] = static_cast<uint16_t>(count);
    }
}

// A rectangle of 16-bit map entries (32 per row) as a cell rectangle with the entries' banks.
ri_buffer* map_rectangle(ri_context* ctx, const ri_buffer* map, const ri_buffer* tiles, const ri_buffer* palette,
                         uint32_t column, uint32_t row, uint32_t width, uint32_t height) {
    // Room for one full 32 by 32 map; width times height must stay within it. Row 2, column 2 is
    // entry 66, read at byte 132.
    uint32_t entries[32 * 32];
    for (uint32_t r = 0; r < height; ++r)
        for (uint32_t c = 0; c < width; ++c)
            entries[width * r + c] = ri_get_u16(ctx, map->data, map->length, 2ull * (32 * (row + r) + column + c));
    return cell_rectangle(ctx, tiles->data, tiles->length, palette->data, palette->length, entries, width, height, -1,
                          0, 0);
}

// The full-screen art and the images made from the second tile buffer.
void summary_art(ri_context* ctx, ceremony_record& r) {
    // A second tile buffer, separate from r.tiles. The 16384 raw bytes go in first, the 4096
    // follow-up bytes replace those from 8192, and the blocks come last; another order would leave
    // different tiles on top.
    ri_buffer* tiles = ri_buf_zero(ctx, kTileBytes);
    const ri_bytes raw = ri_span(ctx, ctx->source, ctx->source_size, kRawGraphics[0], kRawGraphics[1] - kRawGraphics[0]);
    ri_fe_place(ctx, tiles, 0, raw.data, raw.size);
    const ri_bytes followup = ri_span(ctx, ctx->source, ctx->source_size, kRawFollowup, kRawFollowupBytes);
    ri_fe_place(ctx, tiles, kRawFollowupAt, followup.data, followup.size);
    for (const block_at& b : kSummaryUploads) write_block(ctx, tiles, b.block, b.at);
    ri_buffer* palette = ri_buf_zero(ctx, kPaletteBytes);
    write_block(ctx, palette, kSummaryPalette, kSummaryPaletteAt);

    for (uint32_t i = 0; i < 3; ++i) {
        ri_buffer* map = ri_fe_lz(ctx, kFullScreenMaps[i]);
        // Short maps are lengthened to 2048 bytes, the 32 x 32 entries of two bytes that the call
        // below is told to expect.
        if (map->length < 2048) ri_resize(ctx, map, 2048);
        ri_buffer* picture = ri_tile_map(ctx, tiles->data, tiles->length, palette->data, palette->length, 32, map->data,
                                         2048, 32, 4);
        ri_buffer* screen = ri_fe_crop_screen(ctx, picture, 256);
        r.full_screen[i] = store(ctx, r, ri_image_asset(ctx, 240, 160, screen, 0, 0), 0);
        ri_buf_free(ctx, screen);
        ri_buf_free(ctx, picture);
        ri_buf_free(ctx, map);
    }
    // Small images of the results map: twelve 1 x 2 tile columns (map row 0, columns 0-11) and
    // eight 2 x 2 blocks (map rows 2-3, columns 2n and 2n + 1).
    ri_buffer* map = ri_fe_lz(ctx, kResultsMap);
    for (uint32_t m = 0; m < 12; ++m) r.small[m] = store(ctx, r, map_rectangle(ctx, map, tiles, palette, m, 0, 1, 2), 0);
    for (uint32_t n = 0; n < 8; ++n)
        r.small[12 + n] = store(ctx, r, map_rectangle(ctx, map, tiles, palette, 2 * n, 2, 2, 2), 0);
    // No map is read for this one: the entries are written out as tiles 21 and 22 in bank 12,
    // 0xC015 and 0xC016.
    const uint32_t tall[2] = {21 | 12u << 12, 22 | 12u << 12};
    r.tall = store(ctx, r,
                   cell_rectangle(ctx, tiles->data, tiles->length, palette->data, palette->length, tall, 1, 2, -1, 0, 0),
                   0);

    // This goes into the ceremony buffer at the place the swap blocks used, so it must follow the
    // cells drawn from them. Images already stored stay as they are.
    write_block(ctx, r.tiles, kTableBlock, kSwapAt);
    for (uint32_t k = 0; k < 10; ++k) r.table_cells[k] = ceremony_cell(ctx, &r, ri_fe_pointer(ctx, kTableLists + 4ull * k));

    uint32_t n = 0;
    for (uint32_t c = 0; c < 10; ++c)
        r.indexed[n++] = store(ctx, r, ceremony_indexed_map(ctx, map->data, map->length, tiles->data, tiles->length, palette->data, palette->length, c, 10, 8, 16, 15), 0);
    // Widths are in pixels, so these cover columns 1-2, 3-5 and 6-8 of map row 5, the same cells
    // that results_images takes from entry 161 on.
    const uint32_t columns[3] = {1, 3, 6}, widths[3] = {16, 24, 24};
    for (uint32_t i = 0; i < 3; ++i)
        r.indexed[n++] = store(ctx, r, ceremony_indexed_map(ctx, map->data, map->length, tiles->data, tiles->length, palette->data, palette->length, columns[i], 5, widths[i], 16, 14), 0);
    ri_buffer* banner = ri_fe_lz(ctx, kBannerMap);
    r.indexed[n++] = store(ctx, r, ceremony_indexed_map(ctx, banner->data, banner->length, tiles->data, tiles->length, palette->data, palette->length, 0, 0, 120, 8, 14), 0);
    ri_buf_free(ctx, banner);
    ri_buf_free(ctx, map);
    ri_buf_free(ctx, palette);
    ri_buf_free(ctx, tiles);
}

void put_image(ri_context* ctx, ri_buffer* out, const ri_buffer* image) {
    ri_u32(ctx, out, static_cast<uint32_t>(image->length));
    ri_put_buf(ctx, out, image);
}

void put_u16s(ri_context* ctx, ri_buffer* out, const uint16_t* values, size_t count) {
    for (size_t i = 0; i < count; ++i) ri_u16(ctx, out, values[i]);
}

// The cup results art: 43 images.
void results_images(ri_context* ctx, ri_buffer* out) {
    ri_buffer* tiles = tiles_with(ctx, kResultsTiles);
    ri_buffer* palette = ri_buf_zero(ctx, kPaletteBytes);
    write_block(ctx, palette, kSummaryPalette, kSummaryPaletteAt);
    for (uint32_t j = 0; j < 8; ++j) {
        // The place tiles are patched into a copy, because the map images further down still need
        // the unpatched buffer. 352 bytes are 11 tiles, and 7168 / 32 makes the first of them tile
        // 224.
        ri_buffer* place = ri_buf_copy(ctx, tiles->data, tiles->length);
        const ri_bytes b = ri_span(ctx, ctx->source, ctx->source_size, ri_fe_pointer(ctx, kPlaceTiles + 4ull * j),
                                   kPlaceTileBytes);
        ri_fe_place(ctx, place, kPlaceTilesAt, b.data, b.size);
        // Eleven tiles go into fifteen cells: rows 0 and 1 take 224-226 and 227-229 with their
        // last two cells marked 0xFFFFFFFF, and row 2 takes 230-234.
        uint32_t entries[15];
        for (uint32_t row = 0; row < 3; ++row)
            for (uint32_t column = 0; column < 5; ++column)
                entries[5 * row + column] =
                    column < 3 || row == 2 ? (224 + 3 * row + column) | 12u << 12 : 0xFFFFFFFFu;
        ri_buffer* image =
            cell_rectangle(ctx, place->data, place->length, palette->data, palette->length, entries, 5, 3, -1, 0, 0);
        put_image(ctx, out, image);
        ri_buf_free(ctx, image);
        ri_buf_free(ctx, place);
    }
    for (uint32_t j = 0; j < 8; ++j) {
        ri_buffer* art = ri_fe_lz(ctx, ri_fe_pointer(ctx, kRatingArt + 4ull * j));
        // 3 x 3 tiles of 32 bytes; a shorter block would leave some of the entries 0 to 8 pointing
        // past its end.
        if (art->length != kRatingArtBytes) ri_fail(ctx, "invalid ceremony rating art");
        uint32_t entries[9];
        for (uint32_t i = 0; i < 9; ++i) entries[i] = i | 13u << 12;
        ri_buffer* image =
            cell_rectangle(ctx, art->data, art->length, palette->data, palette->length, entries, 3, 3, -1, 0, 0);
        put_image(ctx, out, image);
        ri_buf_free(ctx, image);
        ri_buf_free(ctx, art);
    }
    ri_buffer* map = ri_fe_lz(ctx, kResultsMap);
    const uint32_t firsts[3] = {161, 163, 166}, widths[3] = {2, 3, 3};
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t entries[6];
        for (uint32_t c = 0; c < widths[i]; ++c) {
            entries[c] = ri_get_u16(ctx, map->data, map->length, 2ull * (firsts[i] + c));
            entries[widths[i] + c] = ri_get_u16(ctx, map->data, map->length, 2ull * (firsts[i] + 32 + c));
        }
        ri_buffer* image =
            cell_rectangle(ctx, tiles->data, tiles->length, palette->data, palette->length, entries, widths[i], 2, -1, 0, 0);
        put_image(ctx, out, image);
        ri_buf_free(ctx, image);
    }
    ri_buf_free(ctx, map);
    // These ready-made sections are written as they are and not freed, unlike the images built in
    // this function.
    for (uint32_t id : {0x23200u, 0x23201u, 0x23202u, 0x23203u, 0x23204u, 0x23100u, 0x23101u, 0x23102u, 0x23103u,
                        0x23104u})
        put_image(ctx, out, ri_fe_section(ctx, 15, id));
    ri_buffer* cup_tiles = ri_fe_lz(ctx, kCupTiles);
    // Zeros after the unpacked tiles let a cell name a tile number past the block without running
    // off the buffer.
    ri_put_zero(ctx, cup_tiles, kTileBytes);
    ri_buffer* cup_palette = ri_fe_lz(ctx, kCeremonyPalette);
    for (uint64_t list : kCupList) {
        ri_buffer* image = ri_cell_image(ctx, ctx->source, ctx->source_size, list, cup_tiles->data, cup_tiles->length,
                                         cup_palette->data, cup_palette->length);
        put_image(ctx, out, image);
        ri_buf_free(ctx, image);
    }
    ri_buf_free(ctx, cup_palette);
    ri_buf_free(ctx, cup_tiles);
    put_image(ctx, out, ri_fe_section(ctx, 15, 0x24200));
    ri_buffer* glyph_palette = ri_buf_zero(ctx, kPaletteBytes);
    for (const auto& g : kGlyphPalettes) write_colours(ctx, glyph_palette, g[0], g[1]);
    const ri_bytes raw = ri_span(ctx, ctx->source, ctx->source_size, kRawGraphics[0], 8192);
    for (uint32_t g = 0; g < 11; ++g) {
        // Glyph 0 is tile 32 in bank 12; glyphs 1 to 10 are tiles 16 to 25 in bank 11. Those two
        // banks are the ones kGlyphPalettes fills, at 384 and 352.
        const uint32_t entry = g == 0 ? (32 | 12u << 12) : ((15 + g) | 11u << 12);
        ri_buffer* image = cell_rectangle(ctx, raw.data, raw.size, glyph_palette->data, glyph_palette->length, &entry,
                                          1, 1, -1, 0, 0);
        put_image(ctx, out, image);
        ri_buf_free(ctx, image);
    }
    ri_buf_free(ctx, glyph_palette);
    ri_buf_free(ctx, palette);
    ri_buf_free(ctx, tiles);
}

}  // namespace

// Draws the list from whatever tiles and colours are in the record at this moment, so callers
// upload first and draw second. The flag comes from the list itself, through plain_palette.
uint16_t ceremony_cell(ri_context* ctx, ceremony_record* r, uint64_t list) {
    ri_buffer* image = ri_cell_image(ctx, ctx->source, ctx->source_size, list, r->tiles->data, r->tiles->length,
                                     r->palette->data, r->palette->length);
    return store(ctx, *r, image, plain_palette(ctx, list));
}

// Unpacks 4-bit tiles to one byte per pixel and appends the 16 colours of one bank. Header 32,
// pixels width * height, colours 32: an 8 x 16 image is 192 bytes. The bank in the map entries is
// ignored; the bank argument decides.
ri_buffer* ceremony_indexed_map(ri_context* ctx, const uint8_t* map, uint64_t map_length, const uint8_t* tiles,
                                uint64_t tiles_length, const uint8_t* palettes, uint64_t palettes_length,
                                uint32_t column, uint32_t row, uint32_t width, uint32_t height, uint32_t bank) {
    ri_buffer* out = ri_buf(ctx);
    ri_reserve(ctx, out, 64 + uint64_t{width} * height);
    ri_put(ctx, out, "TOVAIMG2", 8);
    ri_u16(ctx, out, 32);
    ri_u16(ctx, out, 2);
    ri_u16(ctx, out, width);
    ri_u16(ctx, out, height);
    ri_u16(ctx, out, 0);
    ri_u16(ctx, out, 0);
    ri_words(ctx, out, 3, 16, 32, 64 + width * height);
    for (uint32_t py = 0; py < height; ++py)
        for (uint32_t px = 0; px < width; ++px) {
            const uint32_t entry =
                ri_get_u16(ctx, map, map_length, 2ull * ((row + py / 8) * 32 + column + px / 8));
            // Bit 0x400 mirrors a tile left to right: pixel 1 reads column 6.
            const uint32_t x = (entry & 0x400) != 0 ? 7 - px % 8 : px % 8;
            const uint32_t y = py % 8;
            // Four bytes per row, 32 per tile, and XOR with 28 turns row y into 7 - y. For tile 3
            // flipped vertically, y = 2 and x = 5 give 20 | 96 | 2 = 118, and the odd x takes the
            // high half of that byte.
            const uint64_t at = ((y * 4) ^ ((entry & 0x800) != 0 ? 28u : 0u)) | (uint64_t{entry & 0x3FF} * 32) | (x / 2);
            if (at >= tiles_length) ri_fail(ctx, "ceremony indexed tile outside graphics");
            const uint32_t value = x % 2 == 0 ? tiles[at] & 15 : tiles[at] >> 4;
            // Value 0 becomes 255, outside the 16 colours, so a reader can tell it from the
            // colours 1 to 15.
            ri_u8(ctx, out, value == 0 ? 255 : value);
        }
    if (palettes_length < 32ull * bank + 32) ri_fail(ctx, "ceremony indexed palette outside colors");
    ri_put(ctx, out, palettes + 32ull * bank, 32);
    return out;
}

// The order of the writes is the format. The image and frame counts in the CER1 header size the
// parts that vary, so they must match the lists written later.
ri_buffer* ceremony_emit_payload(ri_context* ctx, const ceremony_record* record) {
    const ceremony_record& r = *record;
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "GPC4", 4);
    ri_words(ctx, out, 7, 43, 120, 180, 32, 0xFF182848u, 0xFF506830u, 0xFFE8D890u);
    results_images(ctx, out);

    ri_put(ctx, out, "CER1", 4);
    ri_words(ctx, out, 3, 100, r.image_count, r.actor_frame_count);
    for (const auto& set : r.set_cells) put_u16s(ctx, out, set, kSetCells);
    put_u16s(ctx, out, r.swap_cells, 8);
    for (const auto& set : r.palette_set_cells) put_u16s(ctx, out, set, 16);
    ri_u16(ctx, out, 0);
    ri_u16(ctx, out, r.lone_cell);
    ri_u16(ctx, out, r.row_cells[0][0]);
    ri_u16(ctx, out, r.row_cells[1][0]);
    const ri_bytes three = ri_span(ctx, ctx->source, ctx->source_size, kCopied3, 3);
    ri_put(ctx, out, three.data, 3);
    // Fills the three copied bytes up to four, which keeps the actor records at an even distance
    // from the CER1 tag.
    ri_u8(ctx, out, 0);
    for (const auto& actor : r.actors) put_u16s(ctx, out, actor, 8);
    for (uint32_t f = 0; f < r.actor_frame_count; ++f) put_u16s(ctx, out, r.actor_frames[f], 2);
    put_u16s(ctx, out, r.full_screen, 3);
    ri_u16(ctx, out, 0);
    put_u16s(ctx, out, r.row_cells[0], 12);
    put_u16s(ctx, out, r.row_cells[1], 12);
    const ri_bytes copied = ri_span(ctx, ctx->source, ctx->source_size, kCopied36, 36);
    ri_put(ctx, out, copied.data, 36);
    ri_u16(ctx, out, r.bar_cell);
    ri_u16(ctx, out, r.tall);
    put_positions(ctx, out, kPositionListA, kPositionsA, kPositionOffsetA);
    put_positions(ctx, out, kPositionListB, kPositionsB, kPositionOffsetB);
    put_u16s(ctx, out, r.set_headers, kSets);
    put_u16s(ctx, out, r.small, 20);
    put_u16s(ctx, out, r.table_cells, 10);
    put_u16s(ctx, out, r.indexed, 14);
    for (uint64_t from : kCeremonyPalettes) {
        const ri_bytes colours = ri_span(ctx, ctx->source, ctx->source_size, from, 32);
        ri_put(ctx, out, colours.data, 32);
    }
    // Flags and images go out in store order, so reference 43 + i means flag i and image i.
    ri_put(ctx, out, r.flags, r.image_count);
    for (uint32_t i = 0; i < r.image_count; ++i) put_image(ctx, out, r.images[i]);
    return out;
}

ri_buffer* ri_fe_ceremony_payload(ri_context* ctx) {
    // The record lives in a context buffer, so a failure anywhere below frees it with the rest.
    ri_buffer* holder = ri_buf_zero(ctx, sizeof(ceremony_record));
    // The zeroed buffer makes an empty record: no images, and a null tiles pointer, which tells
    // reset_graphics to make the buffer.
    auto* r = reinterpret_cast<ceremony_record*>(holder->data);
    reset_graphics(ctx, *r);

    for (uint32_t d = 0; d < kSets; ++d) {
        // A set overwrites the tiles of the one before, so its 24 images are drawn before the next
        // upload. Set 0 gets references 43 (header) to 66, and set 1 starts at 67.
        write_pointed_block(ctx, r->tiles, kSetBlocks + 4ull * d, kSetBlockAt);
        r->set_headers[d] = ceremony_cell(ctx, r, kSetHeaderList);
        for (uint32_t k = 0; k < kSetCells; ++k)
            r->set_cells[d][k] = ceremony_cell(ctx, r, ri_fe_pointer(ctx, kSetLists + 4ull * k));
    }
    for (uint32_t j = 0; j < 8; ++j) {
        write_pointed_block(ctx, r->tiles, kSwapBlocks + 4ull * j, kSwapAt);
        r->swap_cells[j] = ceremony_cell(ctx, r, kSwapList);
    }
    for (uint32_t i = 0; i < 3; ++i) {
        write_colours(ctx, r->palette, ri_fe_pointer(ctx, kPaletteSetColours + 4ull * i), kPaletteSetColoursAt);
        const uint64_t table = ri_fe_pointer(ctx, kPaletteSetTables + 4ull * i);
        for (uint32_t j = 0; j < 16; ++j) {
            // Three colour sets times sixteen tile blocks make 48 images from the same list, which
            // differ through what is loaded in bank 15 and at 8704.
            write_pointed_block(ctx, r->tiles, table + 4ull * j, kPaletteSetTilesAt);
            r->palette_set_cells[i][j] = ceremony_cell(ctx, r, kPaletteSetList);
        }
    }
    // These two are drawn with the last uploads still in place, so moving them would change the
    // state they are drawn from.
    r->lone_cell = ceremony_cell(ctx, r, kLoneList);
    r->bar_cell = ceremony_cell(ctx, r, kBarList);
    write_block(ctx, r->tiles, kRowBlock, kRowBlockAt);
    for (uint32_t k = 0; k < 12; ++k) {
        write_colours(ctx, r->palette, ri_fe_pointer(ctx, kRowPalettes + 4ull * k), kRowPaletteAt);
        r->row_cells[0][k] = ceremony_cell(ctx, r, kRowLists[0]);
        r->row_cells[1][k] = ceremony_cell(ctx, r, kRowLists[1]);
    }
    // Puts back banks 7 and 15 and the ceremony tiles before the actors are drawn. summary_art
    // comes after them because it overwrites part of the tile buffer.
    reset_graphics(ctx, *r);
    actors(ctx, *r);
    summary_art(ctx, *r);

    // The payload has to be written before the images are freed; it is the one buffer handed to
    // the caller.
    ri_buffer* payload = ceremony_emit_payload(ctx, r);
    for (uint32_t i = 0; i < r->image_count; ++i) ri_buf_free(ctx, r->images[i]);
    ri_buf_free(ctx, r->tiles);
    ri_buf_free(ctx, r->palette);
    ri_buf_free(ctx, holder);
    return payload;
}
