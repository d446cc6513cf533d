// The menu screens: backgrounds, the main menu picture with its doubled logo, the menu entry
// sprites, option windows and frame pieces, tab sets, heading letters, and the frontend motion
// payload ("FEM1" + "MHG1") that the classic menus animate with.
#include <cstdint>
#include <cstring>

#include "base/fnv.h"
#include "import/frontend.h"
#include "import/image_encode.h"
#include "import/import_engine.h"

namespace {

constexpr uint32_t kKindImage = 15;
constexpr uint32_t kKindMotion = 92;
constexpr uint32_t kMotionVersion = 3;
constexpr uint64_t kPaletteBytes = 512;
constexpr uint32_t kLayerSide = 256;

// Working graphics.
struct range_source {
    uint64_t begin;  // buffer bytes [begin, end) ...
    uint64_t end;
    uint64_t from;  // ... replaced by the cartridge slice [from, from + end - begin)
};
struct block_at {
    uint64_t block;  // LZ77 block
    uint64_t at;     // byte offset in the working buffer
};
// A palette bank is 32 bytes, 16 colours of 2 bytes, so byte offsets divide by 32 to give banks.
// Here 0xA0..0xC0 is bank 5 and 0xE0..0x120 is banks 7 and 8. Whatever no slice covers stays zero.
constexpr range_source kBackgroundPalette[] = {{0xA0, 0xC0, 0xAE03C}, {0xE0, 0x120, 0x7CD48}};
constexpr uint64_t kBackgroundTiles = 0x7D1E8;
constexpr uint64_t kObjectTileBytes = 0x8000;
constexpr block_at kObjectTiles[] = {{0xAF320, 0}, {0xC2FA8, 0x1000}, {0xAF778, 0x6C00}};
constexpr range_source kObjectPalette[] = {{0, 0x40, 0xAF2C0}, {0x60, 0x80, 0xAF300}};
constexpr uint64_t kAffineTileBytes = 0x4000;
constexpr block_at kAffineTiles[] = {{0xAE180, 0}, {0xAE7C8, 0x2000}};
constexpr uint64_t kAffineBlockBytes = 8192;
constexpr uint64_t kAffineMap = 0xAEE04;
constexpr uint64_t kAffineMapBytes = 1024;
constexpr uint64_t kWindowTileBytes = 0x6000;
constexpr block_at kWindowTiles[] = {{0xA97F8, 0x1000}, {0xA9E2C, 0x2800}, {0xAA56C, 0x4000}};
constexpr range_source kWindowPalette[] = {{0x1F6, 0x200, 0xAAD30}};

// Main menu picture and the plain images.
constexpr uint64_t kBackgroundMap1 = 0x7DA94;
constexpr uint64_t kBackgroundMap2 = 0x7DB98;
constexpr uint64_t kLogoList = 0xC860C;
constexpr int32_t kLogoCentreX = 176;
constexpr int32_t kLogoCentreY = 92;
constexpr uint64_t kSatelliteList = 0xC8614;
constexpr uint64_t kHeadingStripList = 0xC86F4;
constexpr uint32_t kMainMenuId = 0x21000;
constexpr uint32_t kHeadingStripId = 0x21001;
constexpr uint32_t kBackground1Id = 0x21002;
constexpr uint32_t kRotatingId = 0x21003;
constexpr uint32_t kLogoId = 0x21004;
constexpr uint32_t kSatelliteId = 0x21005;
constexpr uint32_t kBackground2Id = 0x21006;

// Menu entry groups: first id, record table, first record, count.
struct entry_group {
    uint32_t first_id;
    uint64_t table;
    uint32_t first_record;
    uint32_t count;
};
// first_record picks both the record in the table and the working slot the entry is drawn in.
// Group 0x21103 starts at record 2, so it reads 0xD9020 + 40 = 0xD9048 and uses slot 2, while its
// image id still counts from first_id. With 0x21100 to 0x21102 and 0x21104 this makes one unbroken
// run of five ids.
constexpr entry_group kEntryGroups[] = {
    {0x21100, 0xD8FE4, 0, 3},
    {0x21200, 0xD9094, 0, 3},
    {0x21300, 0xD90D0, 0, 2},
    {0x21103, 0xD9020, 2, 1},
    {0x21104, 0xD905C, 0, 1},
    {0x21400, 0xD8F94, 0, 1},
    {0x21401, 0xD8FA8, 0, 1},
    {0x21402, 0xD8FBC, 0, 1},
    {0x21403, 0xD8FD0, 0, 1},
};
// An entry record starts with three pointers: the cell list at +0, the packed tiles at +4 and the
// 32 palette bytes at +8. The word at +12 goes into the motion payload through
// kMenuPositionSources.
constexpr uint64_t kEntryRecordBytes = 20;
constexpr uint64_t kEntryLeadBlock = 0xB69EC;
constexpr uint64_t kEntryTailBlock = 0xB6A5C;
// Within a slot of 0x800 bytes the lead block starts at +0, the entry's own tiles at +0x100 and
// the tail block at +0x700. Slot 1 therefore has them at 0x4400, 0x4500 and 0x4B00.
constexpr uint64_t kEntryLeadAt = 0x3C00;
constexpr uint64_t kEntryTilesAt = 0x3D00;
constexpr uint64_t kEntryTailAt = 0x4300;
constexpr uint64_t kEntryStride = 2048;
constexpr uint64_t kEntryPaletteAt = 0x100;

constexpr uint64_t kChromeLists[3] = {0xC8758, 0xC87A0, 0xC8784};
constexpr uint32_t kChromeIds = 0x26060;

// Option windows.
struct option_window {
    uint32_t code;
    uint64_t map;
};
// Code 2 must stay last, because drawing it overwrites part of the window tiles and palette that
// the other two windows are drawn from. Code 5 must be present once, since its map is handed on
// for the frame pieces.
constexpr option_window kWindows[3] = {{1, 0xAFBC0}, {5, 0xAFAA8}, {2, 0xAFCD4}};
constexpr range_source kCode2Tiles = {0x5200, 0x5300, 0xAF914};
constexpr range_source kCode2Palette = {0x180, 0x1A0, 0x627F4};
constexpr uint64_t kWindowMapMinimum = 1280;
constexpr uint32_t kWindowColumns = 32;
constexpr uint32_t kWindowRows = 20;
constexpr uint32_t kWindowIds = 0x26070;
constexpr uint32_t kWindowStripId = 0x26080;
constexpr uint32_t kWindowStripColumns = 96;
// As GBA map entries these are bank 15 with tiles 0x80, 0xA0 and so on. Each start is followed by
// 31 consecutive entries, so the strip shows tiles 0x80 to 0x13F. At 32 bytes a tile that is
// 0x1000 up to 0x2800 in the window tiles, exactly the stretch between the first two entries of
// kWindowTiles.
constexpr uint32_t kStripRowStarts[2][3] = {{0xF080, 0xF0C0, 0xF100}, {0xF0A0, 0xF0E0, 0xF120}};
constexpr uint32_t kFramePiecesId = 0x26081;
constexpr uint32_t kFrameRows[3] = {6, 7, 13};
constexpr uint32_t kFrameColumns[3] = {5, 6, 24};

// Banners.
constexpr uint64_t kBannerEntries = 0xD8E9C;
constexpr block_at kBannerBlocks[2] = {{0xB7E00, 0x2400}, {0xB7E40, 0x2700}};
constexpr uint64_t kBannerTilesAt = 0x2500;
constexpr uint64_t kBannerList = 0xC8634;
constexpr uint32_t kBannerIds = 0x26050;
constexpr uint64_t kSmallTileBytes = 0x4000;

// Tab sets: first id, entry table, entries, cell list, tile offset, bank.
struct tab_set {
    uint32_t first_id;
    uint64_t table;
    uint32_t entries;
    uint64_t list;
    uint64_t tiles_at;
    uint32_t bank;
};
// The last two sets share cell list, tile offset and bank and differ only in their entry tables.
// That is harmless because tab_sets draws every tab from fresh buffers.
constexpr tab_set kTabSets[4] = {
    {0x26000, 0xD8EBC, 4, 0xC8644, 0x3000, 4},
    {0x26010, 0xD8EDC, 6, 0xC864C, 0x3200, 5},
    {0x26020, 0xD8F0C, 3, 0xC8654, 0x3400, 6},
    {0x26030, 0xD8F24, 2, 0xC8654, 0x3400, 6},
};
constexpr uint64_t kTabLeadBlock = 0xB7564;
constexpr uint64_t kTabTailBlock = 0xB7594;

// Tile variants of list 0xC865C.
constexpr uint64_t kVariantSlices[8] = {0x63834, 0x638B4, 0x639B4, 0x63934, 0x63A34, 0x63AB4, 0x63B34, 0x63BB4};
constexpr uint64_t kVariantTiles[2] = {0x2C00, 0x2C80};  // replaced by the variant's 128 bytes
constexpr block_at kVariantBlock = {0xB8534, 0x3600};
constexpr uint64_t kVariantBank3 = 0x627D4;
// This is the palette pointer of the first tab entry, 0xD8EBC + 4 in kTabSets, so the variants get
// the same colours in bank 4 as that tab.
constexpr uint64_t kVariantBank4Pointer = 0xD8EC0;
constexpr uint64_t kVariantList = 0xC865C;
constexpr uint32_t kVariantIds = 0x26040;

// Motion payload.
constexpr uint32_t kSlotMotions = 9;
constexpr uint32_t kMenuPositions = 14;
constexpr uint32_t kCupPositions = 5;
constexpr uint64_t kSlotStarts = 0xD91E8;
constexpr uint64_t kSlotEnds = 0xD913C;
// Each address is byte 12 of a 20-byte record in one of the kEntryGroups tables, for example
// 0xD9004 = 0xD8FE4 + 20 + 12. The order here is the order of the words in the payload, so it is
// part of the format.
constexpr uint64_t kMenuPositionSources[kMenuPositions] = {0xD8FF0, 0xD9004, 0xD9018, 0xD90A0, 0xD90B4,
                                                           0xD90C8, 0xD90DC, 0xD90F0, 0xD9068, 0xD907C,
                                                           0xD8FA0, 0xD8FB4, 0xD8FC8, 0xD8FDC};
constexpr uint64_t kMotionTargets = 0xD8E88;
constexpr uint64_t kSine = 0xE645C;
constexpr uint64_t kSineBytes = 4096;
constexpr uint64_t kCupPositionSources = 0xD9508;
constexpr uint32_t kHeadings = 4;
constexpr uint64_t kHeadingHeaders[kHeadings] = {0xD90F8, 0xD9230, 0xD95BC, 0xD9588};
constexpr uint32_t kHeadingStripIds[kHeadings] = {0x21001, 0x22000, 0x23010, 0x23011};
constexpr uint32_t kLetterIds = 0x29000;
// Must not exceed 32, the distance between the letter ids of two headings, and the reserve in
// motion_payload counts on 4 * 16 letters at most.
constexpr uint32_t kMaxLetters = 16;

// The section refers to the payload without copying it, so a buffer passed here must not be freed
// or changed afterwards. That is why the registered images have no matching ri_buf_free in this
// code.
void image(ri_context* ctx, uint32_t id, ri_buffer* payload) { ri_section(ctx, kKindImage, id, 1, payload); }

// The result points straight into the cartridge bytes and needs no freeing. A range that leaves
// the cartridge fails the import here, so callers use the data unchecked.
ri_bytes source(ri_context* ctx, uint64_t offset, uint64_t length) {
    return ri_span(ctx, ctx->source, ctx->source_size, offset, length);
}

// A zero-filled buffer with cartridge slices spliced over byte ranges.
template <size_t N>
ri_buffer* with_slices(ri_context* ctx, uint64_t size, const range_source (&ranges)[N]) {
    // Starting from zeros keeps the uncovered ranges defined. For {0xA0, 0xC0, 0xAE03C} the loop
    // reads cartridge bytes 0xAE03C to 0xAE05B and lays them over bytes 0xA0 to 0xBF.
    ri_buffer* out = ri_buf_zero(ctx, size);
    for (const range_source& r : ranges) {
        const ri_bytes s = ri_fe_rom_slice(ctx, r.from, r.from + (r.end - r.begin));
        ri_fe_splice(ctx, out, r.begin, r.end, s.data, s.size);
    }
    return out;
}

// Unpacks one LZ77 block into a temporary buffer, lays it over the working graphics at byte offset
// at and frees the temporary. Where two blocks overlap, the one placed later wins, so the order of
// calls is part of the result.
void place_block(ri_context* ctx, ri_buffer* buffer, uint64_t block, uint64_t at) {
    ri_buffer* b = ri_fe_lz(ctx, block);
    ri_fe_place(ctx, buffer, at, b->data, b->length);
    ri_buf_free(ctx, b);
}

// Replaces palette bank `bank` (32 bytes) with 32 cartridge bytes.
void set_bank(ri_context* ctx, ri_buffer* palette, uint32_t bank, uint64_t from) {
    const ri_bytes b = source(ctx, from, 32);
    ri_fe_splice(ctx, palette, 32ull * bank, 32ull * bank + 32, b.data, b.size);
}

// Draws a cartridge cell list into a finished image payload of its own. Callers may free or
// overwrite the tiles and palette as soon as it returns, which the per-image loops below rely on.
ri_buffer* cells(ri_context* ctx, uint64_t list, const ri_buffer* tiles, const ri_buffer* palette) {
    return ri_cell_image(ctx, ctx->source, ctx->source_size, list, tiles->data, tiles->length, palette->data,
                         palette->length);
}

// Takes over pixels: the buffer is freed once the image payload is built, so the caller must
// finish reading it before the call and use only the result afterwards.
ri_buffer* wrap(ri_context* ctx, ri_buffer* pixels, uint32_t width, uint32_t height) {
    ri_buffer* payload = ri_image_asset(ctx, width, height, pixels, 0, 0);
    ri_buf_free(ctx, pixels);
    return payload;
}

struct menu_graphics {
    ri_buffer* background_palette;
    ri_buffer* background_tiles;
    ri_buffer* object_tiles;
    ri_buffer* object_palette;
    ri_buffer* window_tiles;
    ri_buffer* window_palette;
};

// Returns bare 256 by 256 pixels without an image header, because main_menu still has to crop
// them. The caller turns them into an image with wrap.
ri_buffer* background(ri_context* ctx, const menu_graphics& g, uint64_t map_block) {
    ri_buffer* map = ri_fe_lz(ctx, map_block);
    ri_buffer* out = ri_tile_map(ctx, g.background_tiles->data, g.background_tiles->length,
                                 g.background_palette->data, g.background_palette->length, 32, map->data, map->length,
                                 32, 4);
    ri_buf_free(ctx, map);
    return out;
}

// The main menu picture: background 1 cropped, with the logo drawn at twice its size centred on
// (176, 92).
ri_buffer* main_menu(ri_context* ctx, const ri_buffer* background1, const ri_buffer* logo) {
    ri_buffer* picture = ri_fe_crop_screen(ctx, background1, kLayerSide);
    // The logo is already an image payload: width and height are 16-bit values at bytes 12 and 14,
    // and the pixels follow from byte 32, 4 bytes each.
    const int32_t w = ri_le16(logo->data + 12), h = ri_le16(logo->data + 14);
    for (int32_t y = 0; y < 160; ++y)
        for (int32_t x = 0; x < 240; ++x) {
            // Works backwards from each screen pixel to the logo pixel it shows, so two
            // neighbouring columns share one source column. With w = 64, x = 176 and 177 give u =
            // 32, and x = 174 and 175 give u = 31. Rounding toward zero instead would make column
            // 32 three pixels wide, as x = 175 would also land on it.
            const int32_t u = ri_fe_floordiv(x - kLogoCentreX, 2) + w / 2;
            const int32_t v = ri_fe_floordiv(y - kLogoCentreY, 2) + h / 2;
            if (u < 0 || u >= w || v < 0 || v >= h) continue;
            const uint8_t* p = logo->data + 32 + 4 * (uint64_t(v) * w + u);
            // An all-zero logo pixel is transparent, so the background stays visible there.
            if (ri_le32(p) != 0) std::memcpy(picture->data + 4 * (uint64_t(y) * 240 + x), p, 4);
        }
    return wrap(ctx, picture, 240, 160);
}

ri_buffer* rotating_layer(ri_context* ctx, const menu_graphics& g) {
    ri_buffer* tiles = ri_buf_zero(ctx, kAffineTileBytes);
    for (const block_at& b : kAffineTiles) {
        ri_buffer* block = ri_fe_lz(ctx, b.block);
        // Two blocks of exactly 8192 bytes fill the 0x4000-byte buffer, which is 256 tiles of 64
        // bytes. Every value a map byte can take then names a whole tile, and with the 1024-byte
        // map checked below the layer takes the direct path of ri_fe_affine_layer.
        if (block->length != kAffineBlockBytes) ri_fail(ctx, "invalid menu affine graphics size");
        ri_fe_place(ctx, tiles, b.at, block->data, block->length);
        ri_buf_free(ctx, block);
    }
    ri_buffer* map = ri_fe_lz(ctx, kAffineMap);
    if (map->length != kAffineMapBytes) ri_fail(ctx, "invalid menu affine map size");
    ri_buffer* layer = ri_fe_affine_layer(ctx, tiles, map, g.background_palette);
    ri_buf_free(ctx, map);
    ri_buf_free(ctx, tiles);
    return layer;
}

}  // namespace

// Draws a 32 by 32 map of one-byte tile numbers, with 64-byte tiles of one palette index per
// pixel, into a 256 by 256 image. Inputs proven to be in range go through a loop without checks,
// and all others through the checked readers. Both loops must give the same pixels. The inputs
// stay with the caller.
ri_buffer* ri_fe_affine_layer(ri_context* ctx, const ri_buffer* tiles, const ri_buffer* map, const ri_buffer* palette) {
    ri_buffer* pixels = ri_buf_zero(ctx, 4ull * kLayerSide * kLayerSide);
    // A map whose tiles all lie inside the graphics, over a whole 256-colour palette, cannot
    // fail: its pixels are drawn a tile row at a time with the colours looked up once.
    constexpr uint64_t kMapSide = kLayerSide / 8;
    bool in_bounds = map->length >= kMapSide * kMapSide && palette->length >= 512;
    // The + 1 tests the end of the tile, not its start: tile 255 needs 64 * 256 = 16384 bytes of
    // graphics. One tile number out of range sends the whole layer to the checked loop.
    for (uint64_t n = 0; in_bounds && n < kMapSide * kMapSide; ++n) in_bounds = 64 * uint64_t{map->data[n] + 1u} <= tiles->length;
    if (in_bounds) {
        uint32_t colours[256];
        for (uint32_t v = 0; v < 256; ++v) colours[v] = ri_color(ri_le16(palette->data + 2 * v));
        for (uint32_t y = 0; y < kLayerSide; ++y) {
            uint8_t* out = pixels->data + 4ull * kLayerSide * y;
            for (uint32_t x = 0; x < kLayerSide; ++x) {
                // For x = 10, y = 9 the map cell is 1 * 32 + 1 = 33, and the pixel is byte 8 * 1 +
                // 2 = 10 of that cell's tile.
                const uint32_t value = tiles->data[64 * uint64_t{map->data[(y / 8) * kMapSide + x / 8]} + 8 * (y % 8) + x % 8];
                // Palette index 0 is transparent whatever colour is stored there; the pixel keeps
                // the zeros of the fresh buffer.
                if (value == 0) continue;
                ri_store_argb(out + 4 * x, colours[value]);
            }
        }
        return wrap(ctx, pixels, kLayerSide, kLayerSide);
    }
    for (uint32_t y = 0; y < kLayerSide; ++y)
        for (uint32_t x = 0; x < kLayerSide; ++x) {
            // A map that is too short fails the import at its first missing cell, so the loop
            // above must not be entered for one.
            const uint32_t tile = ri_get_u8(ctx, map->data, map->length, (y / 8) * 32 + x / 8);
            const uint32_t colour =
                ri_tile_pixel(ctx, tiles->data, tiles->length, palette->data, palette->length, tile, x % 8, y % 8, 0, 8);
            if (colour != 0) ri_set_pixel(ctx, pixels, uint64_t{kLayerSide} * y + x, colour);
        }
    return wrap(ctx, pixels, kLayerSide, kLayerSide);
}

namespace {

// Draws each menu entry from tiles and colours written into its slot of the shared object
// graphics. Later groups reuse the slots of earlier ones, so an entry has to be drawn before the
// next record is placed. The writes are not undone: whatever is drawn from the object graphics
// afterwards, such as the chrome lists and the headings, sees the last contents of the slots.
void entry_groups(ri_context* ctx, menu_graphics& g) {
    for (const entry_group& group : kEntryGroups) {
        for (uint32_t k = 0; k < group.count; ++k) {
            const uint32_t e = group.first_record + k;
            const uint64_t record = group.table + kEntryRecordBytes * e;
            place_block(ctx, g.object_tiles, kEntryLeadBlock, kEntryLeadAt + kEntryStride * e);
            place_block(ctx, g.object_tiles, ri_fe_pointer(ctx, record + 4), kEntryTilesAt + kEntryStride * e);
            place_block(ctx, g.object_tiles, kEntryTailBlock, kEntryTailAt + kEntryStride * e);
            const ri_bytes colours = source(ctx, ri_fe_pointer(ctx, record + 8), 32);
            // Slot e owns palette bank 8 + e, so slot 2 writes bytes 0x140 to 0x15F.
            ri_fe_splice(ctx, g.object_palette, kEntryPaletteAt + 32ull * e, kEntryPaletteAt + 32ull * e + 32,
                         colours.data, colours.size);
            image(ctx, group.first_id + k, cells(ctx, ri_fe_pointer(ctx, record), g.object_tiles, g.object_palette));
        }
    }
}

// Entries of a window map as 32-bit cell entries.
void widen(const uint8_t* map, const uint32_t* rows, const uint32_t* columns, uint32_t height, uint32_t width,
           uint32_t* out) {
    for (uint32_t r = 0; r < height; ++r)
        for (uint32_t c = 0; c < width; ++c) out[r * width + c] = ri_le16(map + 2 * (kWindowColumns * rows[r] + columns[c]));
}

// Registers the option windows; returns the code-5 window's map (the frame pieces' source).
ri_buffer* option_windows(ri_context* ctx, menu_graphics& g) {
    ri_buffer* frame_map = nullptr;
    for (const option_window& w : kWindows) {
        if (w.code == 2) {
            const ri_bytes t = ri_fe_rom_slice(ctx, kCode2Tiles.from, kCode2Tiles.from + 0x100);
            ri_fe_splice(ctx, g.window_tiles, kCode2Tiles.begin, kCode2Tiles.end, t.data, t.size);
            const ri_bytes p = ri_fe_rom_slice(ctx, kCode2Palette.from, kCode2Palette.from + 0x20);
            ri_fe_splice(ctx, g.window_palette, kCode2Palette.begin, kCode2Palette.end, p.data, p.size);
        }
        ri_buffer* map = ri_fe_lz(ctx, w.map);
        // 1280 is 32 columns * 20 rows * 2 bytes, the area scanned below; the check makes the
        // unchecked ri_le16 reads there valid.
        if (map->length < kWindowMapMinimum) ri_fail(ctx, "settings window map is short");
        // The bounds start inverted, so the first nonzero cell sets all four. Cells used in
        // columns 3 to 20 and rows 2 to 9 give a rectangle of 18 by 8 cells, passed on with its
        // pixel position 24, 16.
        uint32_t left = kWindowColumns, top = kWindowRows, right = 0, bottom = 0;
        bool any = false;
        for (uint32_t r = 0; r < kWindowRows; ++r)
            for (uint32_t c = 0; c < kWindowColumns; ++c) {
                if (ri_le16(map->data + 2 * (kWindowColumns * r + c)) == 0) continue;
                any = true;
                if (c < left) left = c;
                if (c > right) right = c;
                if (r < top) top = r;
                if (r > bottom) bottom = r;
            }
        // Without a used cell the bounds would still be inverted and the unsigned width and height
        // below would wrap around.
        if (!any) ri_fail(ctx, "settings window map is empty");
        const uint32_t width = right - left + 1, height = bottom - top + 1;
        uint32_t rows[kWindowRows], columns[kWindowColumns];
        for (uint32_t r = 0; r < height; ++r) rows[r] = top + r;
        for (uint32_t c = 0; c < width; ++c) columns[c] = left + c;
        uint32_t entries[kWindowRows * kWindowColumns];
        widen(map->data, rows, columns, height, width, entries);
        image(ctx, kWindowIds + w.code,
              cell_rectangle(ctx, g.window_tiles->data, g.window_tiles->length, g.window_palette->data,
                             g.window_palette->length, entries, width, height, -1, static_cast<int32_t>(8 * left),
                             static_cast<int32_t>(8 * top)));
        // The code 5 map leaves the loop alive and passes to the caller; the others are finished
        // with here.
        if (w.code == 5) {
            frame_map = map;
        } else {
            ri_buf_free(ctx, map);
        }
    }
    return frame_map;
}

void window_strip_and_frame(ri_context* ctx, const menu_graphics& g, const ri_buffer* frame_map) {
    uint32_t strip[2 * kWindowStripColumns];
    // Each strip row joins three runs of 32 consecutive entries. Row 0 holds 0xF080 to 0xF09F,
    // then 0xF0C0 to 0xF0DF, then 0xF100 to 0xF11F.
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t part = 0; part < 3; ++part)
            for (uint32_t i = 0; i < 32; ++i) strip[r * kWindowStripColumns + 32 * part + i] = kStripRowStarts[r][part] + i;
    image(ctx, kWindowStripId,
          cell_rectangle(ctx, g.window_tiles->data, g.window_tiles->length, g.window_palette->data,
                         g.window_palette->length, strip, kWindowStripColumns, 2, -1, 0, 0));
    uint32_t pieces[9];
    // Picks nine single cells out of the window at the crossings of rows 6, 7, 13 and columns 5,
    // 6, 24. The last one is read at byte 2 * (32 * 13 + 24) = 880 of the map.
    widen(frame_map->data, kFrameRows, kFrameColumns, 3, 3, pieces);
    image(ctx, kFramePiecesId,
          cell_rectangle(ctx, g.window_tiles->data, g.window_tiles->length, g.window_palette->data,
                         g.window_palette->length, pieces, 3, 3, -1, 0, 0));
}

// Each 8-byte banner entry holds a pointer to packed tiles and one to 32 palette bytes. The
// banner's tiles go between two blocks common to all four, and fresh buffers keep one banner's
// graphics out of the next.
void banners(ri_context* ctx) {
    for (uint32_t k = 0; k < 4; ++k) {
        ri_buffer* tiles = ri_buf_zero(ctx, kSmallTileBytes);
        place_block(ctx, tiles, kBannerBlocks[0].block, kBannerBlocks[0].at);
        place_block(ctx, tiles, ri_fe_pointer(ctx, kBannerEntries + 8ull * k), kBannerTilesAt);
        place_block(ctx, tiles, kBannerBlocks[1].block, kBannerBlocks[1].at);
        ri_buffer* palette = ri_buf_zero(ctx, kPaletteBytes);
        set_bank(ctx, palette, 2, ri_fe_pointer(ctx, kBannerEntries + 8ull * k + 4));
        image(ctx, kBannerIds + k, cells(ctx, kBannerList, tiles, palette));
        ri_buf_free(ctx, palette);
        ri_buf_free(ctx, tiles);
    }
}

void tab_sets(ri_context* ctx) {
    for (const tab_set& set : kTabSets) {
        for (uint32_t j = 0; j < set.entries; ++j) {
            const uint64_t entry = set.table + 8ull * j;
            // A zero word names no cartridge address, so the tab does not exist and must be
            // skipped before its pointer is followed. The id still counts with j, which leaves a
            // gap and keeps the ids of the later tabs fixed.
            if (ri_get_u32(ctx, ctx->source, ctx->source_size, entry) == 0) continue;
            ri_buffer* tiles = ri_buf_zero(ctx, kSmallTileBytes);
            place_block(ctx, tiles, kTabLeadBlock, set.tiles_at);
            place_block(ctx, tiles, ri_fe_pointer(ctx, entry), set.tiles_at + 0x80);
            place_block(ctx, tiles, kTabTailBlock, set.tiles_at + 0x180);
            ri_buffer* palette = ri_buf_zero(ctx, kPaletteBytes);
            set_bank(ctx, palette, set.bank, ri_fe_pointer(ctx, entry + 4));
            image(ctx, set.first_id + j, cells(ctx, set.list, tiles, palette));
            ri_buf_free(ctx, palette);
            ri_buf_free(ctx, tiles);
        }
    }
}

// The eight images share cell list, tile block and colours and differ only in the 128 bytes
// spliced in at 0x2C00.
void tile_variants(ri_context* ctx) {
    for (uint32_t k = 0; k < 8; ++k) {
        ri_buffer* tiles = ri_buf_zero(ctx, kSmallTileBytes);
        const ri_bytes slice = ri_fe_rom_slice(ctx, kVariantSlices[k], kVariantSlices[k] + 128);
        ri_fe_splice(ctx, tiles, kVariantTiles[0], kVariantTiles[1], slice.data, slice.size);
        place_block(ctx, tiles, kVariantBlock.block, kVariantBlock.at);
        ri_buffer* palette = ri_buf_zero(ctx, kPaletteBytes);
        set_bank(ctx, palette, 3, kVariantBank3);
        set_bank(ctx, palette, 4, ri_fe_pointer(ctx, kVariantBank4Pointer));
        image(ctx, kVariantIds + k, cells(ctx, kVariantList, tiles, palette));
        ri_buf_free(ctx, palette);
        ri_buf_free(ctx, tiles);
    }
}

void put_source(ri_context* ctx, ri_buffer* out, uint64_t offset, uint64_t length) {
    const ri_bytes b = source(ctx, offset, length);
    ri_put(ctx, out, b.data, b.size);
}

// The "MHG1" block: per heading its letter count, strip id and strip hash, then its letters,
// each registered as an image of its own.
void headings(ri_context* ctx, const menu_graphics& g, ri_buffer* out) {
    ri_put(ctx, out, "MHG1", 4);
    ri_u32(ctx, out, kHeadings);
    for (uint32_t q = 0; q < kHeadings; ++q) {
        const uint64_t header = kHeadingHeaders[q];
        // A heading header holds the pointer to the whole strip's cell list, followed by one cell
        // list pointer per letter. The strip list starts with its 16-bit part count and then has 6
        // bytes for each part.
        const uint64_t list = ri_fe_pointer(ctx, header);
        const uint32_t n = ri_get_u16(ctx, ctx->source, ctx->source_size, list);
        if (n < 1 || n > kMaxLetters) ri_fail(ctx, "heading letter count outside1..16");
        // The strip is drawn only to hash it and is not registered here. The hash covers the whole
        // payload, so the anchor changes for headings 1 to 3 have to come before it.
        ri_buffer* strip = cells(ctx, list, g.object_tiles, g.object_palette);
        if (q == 1) ri_fe_move_anchor(ctx, strip, 128, 16);
        if (q >= 2) ri_fe_set_anchor(ctx, strip, 0, 0);
        ri_words(ctx, out, 3, n, kHeadingStripIds[q], tova_fnv1a32(strip->data, strip->length));
        ri_buf_free(ctx, strip);
        for (uint32_t i = 0; i < n; ++i) {
            // The parts are stored in the reverse order of the letter pointers. With n = 5, letter
            // 0 takes the record at list + 26 and letter 4 the one at list + 2.
            const uint64_t record = list + 2 + 6ull * (n - 1 - i);
            const uint32_t a0 = ri_get_u16(ctx, ctx->source, ctx->source_size, record);
            const uint32_t a1 = ri_get_u16(ctx, ctx->source, ctx->source_size, record + 2);
            const uint32_t field = a1 & 0x1FF;
            // Fields of 256 and up count as field - 511, as the base game places them.
            const int32_t x = (field >= 256 ? static_cast<int32_t>(field) - 511 : static_cast<int32_t>(field)) + 128;
            // The low byte is a signed vertical position, so 0xF0 means -16 and gives y = 8.
            const int32_t y = static_cast<int8_t>(a0 & 0xFF) + 24;
            // Headings are 32 ids apart: heading 3, letter 15 gets 0x29000 + 96 + 15 = 0x2906F.
            const uint32_t id = kLetterIds + 32 * q + i;
            ri_u32(ctx, out, id);
            ri_i16(ctx, out, x);
            ri_i16(ctx, out, y);
            image(ctx, id, cells(ctx, ri_fe_pointer(ctx, header + 4 + 4ull * i), g.object_tiles, g.object_palette));
        }
    }
}

// Writes the payload in a fixed order without offsets, so a reader finds each part by position:
// slot pairs at byte 16, menu positions at 88, targets at 144, the sine table at 164, cup
// positions at 4260 and the heading block at 4280. Moving or resizing a part shifts all that
// follow and changes the format. The table words are copied as they stand in the cartridge.
ri_buffer* motion_payload(ri_context* ctx, const menu_graphics& g) {
    ri_buffer* out = ri_buf(ctx);
    // This is the largest possible size, so the buffer need not grow: 4288 bytes up to the heading
    // count, 12 for each of 4 headings, and 8 for each of at most 64 letters.
    ri_reserve(ctx, out, 4288 + 48 + 8 * 64);
    ri_put(ctx, out, "FEM1", 4);
    ri_words(ctx, out, 3, kSlotMotions, kMenuPositions, kCupPositions);
    for (uint32_t h = 0; h < kSlotMotions; ++h) {
        put_source(ctx, out, kSlotStarts + 4ull * h, 4);
        put_source(ctx, out, kSlotEnds + 20ull * h, 4);
    }
    for (uint64_t at : kMenuPositionSources) put_source(ctx, out, at, 4);
    put_source(ctx, out, kMotionTargets, 20);
    put_source(ctx, out, kSine, kSineBytes);
    for (uint32_t c = 0; c < kCupPositions; ++c) put_source(ctx, out, kCupPositionSources + 20ull * c, 4);
    headings(ctx, g, out);
    return out;
}

}  // namespace

// Builds the shared background, object and window graphics once, then draws and registers the
// images from them and ends with the motion payload. The order matters, because entry_groups and
// option_windows change these graphics for everything drawn after them. Banners, tabs and tile
// variants use buffers of their own. If a step fails, the frees at the end are skipped and the
// context releases the buffers.
void ri_fe_menu_sections(ri_context* ctx) {
    menu_graphics g{};
    g.background_palette = with_slices(ctx, kPaletteBytes, kBackgroundPalette);
    g.background_tiles = ri_fe_lz(ctx, kBackgroundTiles);
    g.object_tiles = ri_buf_zero(ctx, kObjectTileBytes);
    for (const block_at& b : kObjectTiles) place_block(ctx, g.object_tiles, b.block, b.at);
    g.object_palette = with_slices(ctx, kPaletteBytes, kObjectPalette);
    g.window_tiles = ri_buf_zero(ctx, kWindowTileBytes);
    for (const block_at& b : kWindowTiles) place_block(ctx, g.window_tiles, b.block, b.at);
    g.window_palette = with_slices(ctx, kPaletteBytes, kWindowPalette);

    ri_buffer* background1 = background(ctx, g, kBackgroundMap1);
    ri_buffer* logo = cells(ctx, kLogoList, g.object_tiles, g.object_palette);
    // Must come before background1 is wrapped, which frees its pixels. The logo is only read here
    // and is registered as an image of its own further down, so it must not be freed.
    image(ctx, kMainMenuId, main_menu(ctx, background1, logo));
    image(ctx, kBackground1Id, wrap(ctx, background1, kLayerSide, kLayerSide));
    ri_buffer* background2 = background(ctx, g, kBackgroundMap2);
    image(ctx, kRotatingId, rotating_layer(ctx, g));
    image(ctx, kLogoId, logo);
    image(ctx, kSatelliteId, cells(ctx, kSatelliteList, g.object_tiles, g.object_palette));
    image(ctx, kBackground2Id, wrap(ctx, background2, kLayerSide, kLayerSide));
    // Drawn before entry_groups, while the object graphics hold only the blocks and colours loaded
    // above.
    image(ctx, kHeadingStripId, cells(ctx, kHeadingStripList, g.object_tiles, g.object_palette));

    entry_groups(ctx, g);
    for (uint32_t i = 0; i < 3; ++i) image(ctx, kChromeIds + i, cells(ctx, kChromeLists[i], g.object_tiles, g.object_palette));
    ri_buffer* frame_map = option_windows(ctx, g);
    window_strip_and_frame(ctx, g, frame_map);
    ri_buf_free(ctx, frame_map);
    banners(ctx);
    tab_sets(ctx);
    tile_variants(ctx);
    // The call registers the letter images while it builds the payload, so it needs the object
    // graphics and must run before they are freed.
    ri_section(ctx, kKindMotion, 1, kMotionVersion, motion_payload(ctx, g));

    ri_buf_free(ctx, g.window_palette);
    ri_buf_free(ctx, g.window_tiles);
    ri_buf_free(ctx, g.object_palette);
    ri_buf_free(ctx, g.object_tiles);
    ri_buf_free(ctx, g.background_tiles);
    ri_buf_free(ctx, g.background_palette);
}
