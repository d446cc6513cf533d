// The title screen: three animated background variants (the third with a palette-cycled region
// drawn as patches), the menu entries, the chrome with its colour-cycle atlases and two sprites;
// and the separate title-background pack with the wide layers and its release stamp.
#include <cstdint>
#include <cstring>

#include "base/sha.h"
#include "import/frontend.h"
#include "import/image_encode.h"
#include "import/import_engine.h"
#include "import/import_groups.h"

namespace {

constexpr uint32_t kKindImage = 15;
constexpr uint32_t kScreenWidth = 240;
constexpr uint32_t kScreenHeight = 160;
constexpr uint32_t kLayerSide = 256;
// Room for 256 colours of two bytes each, so byte offset 2n in a palette is colour n.
constexpr uint64_t kPaletteBytes = 512;

// Palettes.
constexpr uint64_t kVariantPalettes[3] = {0xCDAE4, 0xCDB78, 0xCDC0C};
constexpr uint64_t kCommonPalette = 0xCD9A0;
constexpr uint64_t kCommonPaletteAt = 0x80;
constexpr uint64_t kVariant1Blocks[2] = {0xCDA9C, 0xCDAC4};
constexpr uint64_t kVariant2Slices[2][2] = {{0xD5CA0, 0xD5CC0}, {0xD5CC0, 0xD5CE0}};
// Byte ranges, end exclusive: colours 64-79 and 112-127. Both lie at or beyond kCommonPaletteAt,
// so they replace colours that the common palette may have set.
constexpr uint64_t kReplacedRanges[2][2] = {{0x80, 0xA0}, {0xE0, 0x100}};
// Step 0 lies 0x14 bytes into the second variant 2 slice, which title_palette puts at 0xE0. It
// therefore lands at 0xF4, the start of the cycled colours, and the unstepped variant 2 palette
// already is step 0. That is why the stepping loops build a new palette only from step 1 on.
constexpr uint64_t kCycleSteps = 0xD5CD4;             // 8 bytes per step, 32 apart
constexpr uint64_t kCycledColours[2] = {0xF4, 0xFC};  // colours 122-125

// Backgrounds.
constexpr uint64_t kBackgroundTiles[2] = {0xCEBB4, 0xD0060};
constexpr uint64_t kExtraTiles[4] = {0xD0DE0, 0xD1D20, 0xD2BA8, 0xD3A90};
constexpr uint64_t kExtraTilesAt = 0x2800;
// Covers tile 0 when the tiles are read at 8 bits per pixel, and tiles 0 and 1 at 4 bits; compose
// reads the same buffer both ways.
constexpr uint64_t kClearedTileBytes = 64;
constexpr uint64_t kOverlayTiles = 0xCDCA0;
constexpr uint64_t kMapA[3] = {0xD4E10, 0xD4E10, 0xD53D8};
constexpr uint64_t kMapB = 0xD58F8;
constexpr uint64_t kOverlayMap = 0xD4794;
constexpr uint64_t kFrameMap = 0xD455C;
constexpr uint64_t kWideMap = 0xD49FC;
constexpr uint32_t kWideMapRows = 64;
constexpr uint64_t kFrameTilePointers = 0xD8E6C;
constexpr uint64_t kFrameTileFloor = 8192;  // frame blocks start at tile 256
constexpr uint32_t kFrames = 5;
constexpr uint32_t kLayerARowShift = 80;
constexpr uint32_t kLayerBRowShift = 96;
constexpr uint32_t kFrameRowShift = 32;
constexpr uint32_t kVariant0FrameIds = 0x20300;
constexpr uint32_t kPatchIds = 0x20600;
constexpr uint32_t kPaletteSteps = 8;

// Sprites.
constexpr uint64_t kObjectTileBytes = 0x8000;
constexpr uint64_t kObjectTiles[7][2] = {{0xCAE78, 0x1400}, {0xCB62C, 0x2900}, {0xCBA10, 0x3E00}, {0xCC1F0, 0x5300}, {0xCC748, 0x6800}, {0xCCCEC, 0x6C00}, {0xCC8F4, 0x7400}};
constexpr uint64_t kObjectPalette = 0xCAC64;
constexpr uint64_t kCycleTable = 0xCADC4;
// One 32-byte row for each of the 16 chrome frames; title_palette_atlas takes the upper 16 bytes
// of each row.
constexpr uint64_t kCycleTableBytes = 512;
constexpr uint64_t kRotationColours[2] = {0xCAE70, 0xCAE78};
constexpr uint64_t kEntryIndexes = 0xD8E64;
constexpr uint64_t kPlainEntries = 0xD8E4C;
constexpr uint64_t kSelectedEntries = 0xD8E34;
constexpr uint64_t kChromeLists[4] = {0xD8B14, 0xD8BAC, 0xD8BA4, 0xD8C44};
constexpr uint64_t kSpriteLists[2] = {0xD8DDC, 0xD8B9C};
constexpr uint32_t kPlainEntryIds = 0x20000;
constexpr uint32_t kSelectedEntryIds = 0x20100;
constexpr uint32_t kChromeIds = 0x20200;
constexpr uint32_t kSpriteIds = 0x20700;
constexpr uint32_t kChromeAtlasIds = 0x20800;
constexpr uint32_t kShimmerAtlasIds = 0x20810;
constexpr uint32_t kChromeFrames = 16;
constexpr uint32_t kShimmerFrames = 4;
constexpr uint64_t kChromeCycleAt[2] = {0x130, 0x140};  // colours 152-159
constexpr uint64_t kRotatedColour = 172;

// Title-background pack.
constexpr uint32_t kWideIds = 0x20900;
constexpr uint32_t kStampId = 0x209FF;

void image(ri_context* ctx, uint32_t id, ri_buffer* payload) { ri_section(ctx, kKindImage, id, 1, payload); }

// Takes over pixels and frees it once the payload is built, so a caller must not use or free that
// buffer afterwards. The position is narrowed to 16 signed bits.
ri_buffer* registered_image(ri_context* ctx, ri_buffer* pixels, uint32_t width, uint32_t height, int32_t x, int32_t y) {
    ri_buffer* payload =
        ri_image_asset(ctx, width, height, pixels, static_cast<int16_t>(x), static_cast<int16_t>(y));
    ri_buf_free(ctx, pixels);
    return payload;
}

// Colour 0 is what shows where no layer draws. A palette shorter than one entry counts as raw
// colour value 0 instead of being read past its end.
uint32_t colour0(const ri_buffer* palette) {
    return ri_color(palette->length >= 2 ? ri_le16(palette->data) : 0);
}

// Draws a map 32 tiles wide into a new buffer that the caller frees. The callers index it as rows
// of 256 four-byte pixels, in which the value 0 means transparent.
ri_buffer* map_picture(ri_context* ctx, const ri_buffer* tiles, const ri_buffer* palette, const ri_buffer* map,
                       uint32_t rows, uint32_t bits) {
    return ri_tile_map(ctx, tiles->data, tiles->length, palette->data, palette->length, 32, map->data, map->length,
                       rows, bits);
}

uint32_t pixel(const ri_buffer* argb, uint64_t index) { return ri_le32(argb->data + 4 * index); }
// Stores the low byte first, matching the little-endian read in pixel, so the buffer layout does
// not depend on the host's byte order.
void set_pixel(ri_buffer* argb, uint64_t index, uint32_t colour) {
    uint8_t* p = argb->data + 4 * index;
    p[0] = static_cast<uint8_t>(colour);
    p[1] = static_cast<uint8_t>(colour >> 8);
    p[2] = static_cast<uint8_t>(colour >> 16);
    p[3] = static_cast<uint8_t>(colour >> 24);
}

// The palette with colours 122-125 taken from cycle step s.
ri_buffer* stepped_palette(ri_context* ctx, const ri_buffer* palette, uint32_t step) {
    ri_buffer* out = ri_buf_copy(ctx, palette->data, palette->length);
    const ri_bytes colours = ri_span(ctx, ctx->source, ctx->source_size, kCycleSteps + 32ull * step, 8);
    ri_fe_splice(ctx, out, kCycledColours[0], kCycledColours[1], colours.data, colours.size);
    return out;
}

// Copies a 240x160 window of a 256-pixel-wide layer, starting row_shift rows down. Zero pixels are
// skipped so that what was drawn earlier stays visible. There is no wrap-around: with a 256-row
// layer the shift may be at most 96, since 159 + 96 = 255 is the last row.
void draw_shifted(ri_buffer* out, const ri_buffer* layer, uint32_t row_shift) {
    for (uint32_t y = 0; y < kScreenHeight; ++y)
        for (uint32_t x = 0; x < kScreenWidth; ++x) {
            const uint32_t c = pixel(layer, uint64_t{kLayerSide} * (y + row_shift) + x);
            if (c != 0) set_pixel(out, uint64_t{kScreenWidth} * y + x, c);
        }
}

}  // namespace

// Builds the palette in layers, and the order matters: the variant's own colours first, then the
// common block from colour 64 up, then the two replaced ranges. Variant 0 skips the last stage and
// keeps the common colours there. The caller frees the result.
ri_buffer* title_palette(ri_context* ctx, uint32_t variant) {
    ri_buffer* out = ri_buf_zero(ctx, kPaletteBytes);
    ri_buffer* own = ri_fe_lz(ctx, kVariantPalettes[variant]);
    ri_buffer* common = ri_fe_lz(ctx, kCommonPalette);
    ri_fe_place(ctx, out, 0, own->data, own->length);
    ri_fe_place(ctx, out, kCommonPaletteAt, common->data, common->length);
    ri_buf_free(ctx, common);
    ri_buf_free(ctx, own);
    for (uint32_t r = 0; r < 2; ++r) {
        if (variant == 2) {
            const ri_bytes s = ri_fe_rom_slice(ctx, kVariant2Slices[r][0], kVariant2Slices[r][1]);
            ri_fe_splice(ctx, out, kReplacedRanges[r][0], kReplacedRanges[r][1], s.data, s.size);
        } else if (variant == 1) {
            ri_buffer* block = ri_fe_lz(ctx, kVariant1Blocks[r]);
            ri_fe_splice(ctx, out, kReplacedRanges[r][0], kReplacedRanges[r][1], block->data, block->length);
            ri_buf_free(ctx, block);
        }
    }
    return out;
}

// Paints back to front: colour 0 everywhere, layer A, layer B, then the overlay. Layers A and B
// are rendered here from the palette passed in, but layers.overlay is a finished picture, so a
// stepped palette does not change the overlay. Nothing in layers is freed, which lets
// title_backgrounds call this again for every palette step.
ri_buffer* compose(ri_context* ctx, const title_layers& layers, const ri_buffer* palette) {
    ri_buffer* out = ri_buf_zero(ctx, 4ull * kScreenWidth * kScreenHeight);
    const uint32_t background = colour0(palette);
    for (uint64_t i = 0; i < uint64_t{kScreenWidth} * kScreenHeight; ++i) set_pixel(out, i, background);
    ri_buffer* a = map_picture(ctx, layers.tiles, palette, layers.map_a, 32, 4);
    draw_shifted(out, a, kLayerARowShift);
    ri_buf_free(ctx, a);
    // Layer B reads the same tile bytes as layer A, but at 8 bits per pixel, and from 16 rows
    // further down its map.
    ri_buffer* b = map_picture(ctx, layers.tiles, palette, layers.map_b, 32, 8);
    draw_shifted(out, b, kLayerBRowShift);
    ri_buf_free(ctx, b);
    draw_shifted(out, layers.overlay, 0);
    return out;
}

// Each channel of an overlay pixel f over a base pixel a: (10 f + 6 a) / 16, opaque.
uint32_t title_blend(uint32_t f, uint32_t a) {
    uint32_t out = 0xFF000000u;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        // The weights add up to 16, so a channel cannot exceed 255: 255 over 255 gives 4080 / 16 =
        // 255, and 255 over 0 gives 2550 / 16 = 159, rounded down. No carry reaches the next
        // channel.
        const uint32_t c = (10 * ((f >> shift) & 0xFF) + 6 * ((a >> shift) & 0xFF)) / 16;
        out |= c << shift;
    }
    return out;
}

// Registers five full-screen frames for one variant, and for variant 2 also seven patches for the
// palette steps. The still picture is composed once as base; each frame is a copy of it with one
// animation picture blended in, and each patch holds the pixels that a palette step changes
// against it.
void title_backgrounds(ri_context* ctx, uint32_t variant, uint32_t first_id) {
    ri_buffer* palette = title_palette(ctx, variant);
    ri_buffer* overlay_tiles = ri_fe_lz(ctx, kOverlayTiles);

    title_layers layers{};
    layers.tiles = ri_fe_lz(ctx, kBackgroundTiles[0]);
    ri_buffer* second = ri_fe_lz(ctx, kBackgroundTiles[1]);
    ri_put_buf(ctx, layers.tiles, second);
    ri_buf_free(ctx, second);
    ri_buffer* extra = ri_buf(ctx);
    for (uint64_t block : kExtraTiles) {
        ri_buffer* b = ri_fe_lz(ctx, block);
        ri_put_buf(ctx, extra, b);
        ri_buf_free(ctx, b);
    }
    // The extra blocks are joined first and placed as one run. This has to follow the appending of
    // the second block, because offset 0x2800 refers to the joined buffer, and it has to precede
    // the clearing of the first 64 bytes, which then holds whatever was loaded.
    ri_fe_place(ctx, layers.tiles, kExtraTilesAt, extra->data, extra->length);
    ri_buf_free(ctx, extra);
    const uint8_t zeros[kClearedTileBytes] = {};
    ri_fe_splice(ctx, layers.tiles, 0, kClearedTileBytes, zeros, kClearedTileBytes);

    layers.map_a = ri_fe_lz(ctx, kMapA[variant]);
    layers.map_b = ri_fe_lz(ctx, kMapB);
    ri_buffer* overlay_map = ri_fe_lz(ctx, kOverlayMap);
    layers.overlay = map_picture(ctx, overlay_tiles, palette, overlay_map, 32, 4);
    ri_buf_free(ctx, overlay_map);
    ri_buffer* base = compose(ctx, layers, palette);

    const uint64_t screen = uint64_t{kScreenWidth} * kScreenHeight;
    // One byte per screen pixel, set where at least one of the five frames blends something. It
    // collects over all frames and is read later by the patch loop.
    ri_buffer* mask = ri_buf_zero(ctx, screen);
    ri_buffer* frame_map = ri_fe_lz(ctx, kFrameMap);
    for (uint32_t i = 0; i < kFrames; ++i) {
        ri_buffer* tiles = ri_buf_copy(ctx, overlay_tiles->data, overlay_tiles->length);
        // The frame's block is appended at the buffer's end, so padding to 8192 bytes, 256 tiles
        // of 32 bytes, fixes the tile number at which it starts. The shared frame map relies on
        // that number.
        if (tiles->length < kFrameTileFloor) ri_resize(ctx, tiles, kFrameTileFloor);
        ri_buffer* block = ri_fe_lz(ctx, ri_fe_pointer(ctx, kFrameTilePointers + 4ull * i));
        ri_put_buf(ctx, tiles, block);
        ri_buf_free(ctx, block);
        ri_buffer* frame = map_picture(ctx, tiles, palette, frame_map, 32, 4);
        ri_buf_free(ctx, tiles);
        ri_buffer* out = ri_buf_copy(ctx, base->data, base->length);
        for (uint32_t y = 0; y < kScreenHeight; ++y)
            for (uint32_t x = 0; x < kScreenWidth; ++x) {
                const uint32_t f = pixel(frame, uint64_t{kLayerSide} * (y + kFrameRowShift) + x);
                // The overlay lies in front of the animation, so a frame pixel beneath an opaque
                // overlay pixel is dropped and also stays out of the mask.
                if (f == 0 || pixel(layers.overlay, uint64_t{kLayerSide} * y + x) != 0) continue;
                const uint64_t at = uint64_t{kScreenWidth} * y + x;
                mask->data[at] = 1;
                set_pixel(out, at, title_blend(f, pixel(out, at)));
            }
        ri_buf_free(ctx, frame);
        // Frame 0 takes first_id itself. Variant 0 is called with first_id 1, and its later frames
        // go to 0x20301-0x20304; the other variants number all five in a row, such as
        // 0x20400-0x20404 for variant 2.
        const uint32_t id = i == 0 ? first_id : (variant == 0 ? kVariant0FrameIds : first_id) + i;
        image(ctx, id, registered_image(ctx, out, kScreenWidth, kScreenHeight, 0, 0));
    }
    ri_buf_free(ctx, frame_map);

    if (variant == 2) {
        // Starts at 1 because base already shows step 0. The patches get ids 0x20601 to 0x20607.
        for (uint32_t s = 1; s < kPaletteSteps; ++s) {
            ri_buffer* stepped = stepped_palette(ctx, palette, s);
            ri_buffer* picture = compose(ctx, layers, stepped);
            ri_buf_free(ctx, stepped);
            // The box starts inside out, so the first differing pixel sets left and top; right and
            // bottom are inclusive.
            uint32_t left = kScreenWidth, top = kScreenHeight, right = 0, bottom = 0;
            bool any = false;
            for (uint32_t y = 0; y < kScreenHeight; ++y)
                for (uint32_t x = 0; x < kScreenWidth; ++x) {
                    const uint64_t at = uint64_t{kScreenWidth} * y + x;
                    // Masked pixels are left out because a patch holds unblended colours and would
                    // cover the animation there. The same test must be used again when the box is
                    // filled, or the box and its contents would disagree.
                    if (mask->data[at] != 0 || pixel(picture, at) == pixel(base, at)) continue;
                    any = true;
                    if (x < left) left = x;
                    if (x > right) right = x;
                    if (y < top) top = y;
                    if (y > bottom) bottom = y;
                }
            ri_buffer* patch;
            // A step that changes nothing still gets a one-pixel image with the picture's own
            // corner colour, so that every patch id exists.
            if (!any) {
                ri_buffer* one = ri_buf_zero(ctx, 4);
                set_pixel(one, 0, pixel(picture, 0));
                patch = registered_image(ctx, one, 1, 1, 0, 0);
            } else {
                const uint32_t w = right - left + 1, h = bottom - top + 1;
                // Pixels in the box that did not change stay 0, which is transparent. If the
                // changes span (10, 20) to (14, 22), the box is 5 by 3 and pixel (14, 22) goes to
                // index 5 * 2 + 4 = 14.
                ri_buffer* box = ri_buf_zero(ctx, 4ull * w * h);
                for (uint32_t y = top; y <= bottom; ++y)
                    for (uint32_t x = left; x <= right; ++x) {
                        const uint64_t at = uint64_t{kScreenWidth} * y + x;
                        if (mask->data[at] != 0 || pixel(picture, at) == pixel(base, at)) continue;
                        set_pixel(box, uint64_t{w} * (y - top) + (x - left), pixel(picture, at));
                    }
                patch = registered_image(ctx, box, w, h, static_cast<int32_t>(left), static_cast<int32_t>(top));
            }
            ri_buf_free(ctx, picture);
            image(ctx, kPatchIds + s, patch);
        }
    }
    ri_buf_free(ctx, mask);
    ri_buf_free(ctx, base);
    ri_buf_free(ctx, layers.overlay);
    ri_buf_free(ctx, layers.map_b);
    ri_buf_free(ctx, layers.map_a);
    ri_buf_free(ctx, layers.tiles);
    ri_buf_free(ctx, overlay_tiles);
    ri_buf_free(ctx, palette);
}

// Draws the same cell list once per frame, each time with a differently altered copy of the
// palette, and stacks the pictures top to bottom in one image. Mode 0 swaps in colours 152-159
// from the cycle table; other modes rotate colours 172-175. The atlas takes its position from
// frame 0.
ri_buffer* title_palette_atlas(ri_context* ctx, uint64_t list, const ri_buffer* tiles, const ri_buffer* palette,
                               const ri_buffer* cycle, uint32_t frames, uint32_t mode) {
    ri_buffer* rows = ri_buf(ctx);
    uint32_t width = 0, height = 0;
    int32_t anchor_x = 0, anchor_y = 0;
    const ri_bytes rotation = ri_fe_rom_slice(ctx, kRotationColours[0], kRotationColours[1]);
    for (uint32_t k = 0; k < frames; ++k) {
        ri_buffer* frame_palette = ri_buf_copy(ctx, palette->data, palette->length);
        if (mode == 0) {
            // Skips the first half of row k. Frame 15 reads bytes 496 to 511, so cycle must hold
            // the full 512 bytes, which ri_fe_title_sections checks before calling.
            const uint64_t from = 32ull * k + 16;
            ri_fe_splice(ctx, frame_palette, kChromeCycleAt[0], kChromeCycleAt[1], cycle->data + from, 16);
        } else {
            // Colours 172-175 rotate one place per frame.
            const uint32_t order[4] = {2, 1, 0, 3};
            uint8_t words[8] = {};
            for (uint32_t c = 0; c < 4; ++c) {
                // Adding 4 before subtracting keeps the unsigned value from wrapping below zero.
                // The source colours run 2, 1, 0, 3 in frame 0, then 1, 0, 3, 2 in frame 1 and 0,
                // 3, 2, 1 in frame 2, and the pattern repeats after four frames.
                const uint32_t t = (order[c] + 4 - k % 4) % 4;
                if (2 * t + 2 <= rotation.size) std::memcpy(words + 2 * c, rotation.data + 2 * t, 2);
            }
            ri_fe_place(ctx, frame_palette, 2 * kRotatedColour, words, sizeof words);
        }
        ri_buffer* cell = ri_cell_image(ctx, ctx->source, ctx->source_size, list, tiles->data, tiles->length,
                                        frame_palette->data, frame_palette->length);
        ri_buf_free(ctx, frame_palette);
        // The cell payload carries width, height and signed x and y as 16-bit values at bytes 12
        // to 19, with its pixels from byte 32.
        const uint32_t w = ri_le16(cell->data + 12), h = ri_le16(cell->data + 14);
        if (k == 0) {
            width = w;
            height = h;
            anchor_x = static_cast<int16_t>(ri_le16(cell->data + 16));
            anchor_y = static_cast<int16_t>(ri_le16(cell->data + 18));
        } else if (w != width || h != height) {
            ri_fail(ctx, "title palette atlas geometry changed");
        }
        ri_put(ctx, rows, cell->data + 32, 4ull * w * h);
        ri_buf_free(ctx, cell);
    }
    return registered_image(ctx, rows, width, frames * height, anchor_x, anchor_y);
}

// Registers the backgrounds, then everything drawn from the object tiles. The tile buffer, the
// palette and the cycle table are loaded once, shared by all the cell pictures and atlases, and
// freed at the end.
void ri_fe_title_sections(ri_context* ctx) {
    title_backgrounds(ctx, 0, 1);
    title_backgrounds(ctx, 1, 0x20500);
    title_backgrounds(ctx, 2, 0x20400);

    ri_buffer* tiles = ri_buf_zero(ctx, kObjectTileBytes);
    for (const auto& block : kObjectTiles) {
        ri_buffer* b = ri_fe_lz(ctx, block[0]);
        // Each block goes to its fixed offset in the zeroed 32 KiB buffer, so gaps between blocks
        // stay blank.
        ri_fe_place(ctx, tiles, block[1], b->data, b->length);
        ri_buf_free(ctx, b);
    }
    ri_buffer* palette = ri_fe_lz(ctx, kObjectPalette);
    const auto cells = [&](uint64_t list) {
        return ri_cell_image(ctx, ctx->source, ctx->source_size, list, tiles->data, tiles->length, palette->data,
                             palette->length);
    };
    // Goes through two tables: byte k of the index table gives n, and the nth four-byte pointer of
    // the given table leads to the cell list. With n = 2 the pointer is read at table + 8. Plain
    // and selected entries share the index, so the same k names the same entry in both.
    const auto entry_list = [&](uint64_t table, uint32_t k) {
        const uint32_t n = ri_get_u8(ctx, ctx->source, ctx->source_size, kEntryIndexes + k);
        return ri_fe_pointer(ctx, table + 4ull * n);
    };
    for (uint32_t k = 0; k < 3; ++k) {
        image(ctx, kPlainEntryIds + k, cells(entry_list(kPlainEntries, k)));
        image(ctx, kSelectedEntryIds + k, cells(entry_list(kSelectedEntries, k)));
    }
    ri_buffer* cycle = ri_fe_lz(ctx, kCycleTable);
    if (cycle->length != kCycleTableBytes) ri_fail(ctx, "title palette cycle size is invalid");
    for (uint32_t c = 0; c < 4; ++c)
        image(ctx, kChromeAtlasIds + c, title_palette_atlas(ctx, kChromeLists[c], tiles, palette, cycle, kChromeFrames, 0));
    for (uint32_t k = 0; k < 3; ++k)
        image(ctx, kShimmerAtlasIds + k,
              title_palette_atlas(ctx, entry_list(kSelectedEntries, k), tiles, palette, cycle, kShimmerFrames, 1));
    for (uint32_t c = 0; c < 4; ++c) image(ctx, kChromeIds + c, cells(kChromeLists[c]));
    for (uint32_t s = 0; s < 2; ++s) image(ctx, kSpriteIds + s, cells(kSpriteLists[s]));
    ri_buf_free(ctx, cycle);
    ri_buf_free(ctx, palette);
    ri_buf_free(ctx, tiles);
}

// Registers the same background ids as ri_fe_title_sections, so running both on one context would
// register them twice. It then adds layers A and B of each variant at full map size, uncropped,
// and the stamp.
void ri_fe_title_presentation_sections(ri_context* ctx) {
    title_backgrounds(ctx, 0, 1);
    title_backgrounds(ctx, 1, 0x20500);
    title_backgrounds(ctx, 2, 0x20400);

    ri_buffer* tiles = ri_fe_lz(ctx, kBackgroundTiles[0]);
    ri_buffer* second = ri_fe_lz(ctx, kBackgroundTiles[1]);
    ri_put_buf(ctx, tiles, second);
    ri_buf_free(ctx, second);
    ri_buffer* wide_map = ri_fe_lz(ctx, kWideMap);
    const uint64_t layer_pixels = uint64_t{kLayerSide} * kLayerSide;
    for (uint32_t v = 0; v < 3; ++v) {
        ri_buffer* palette = title_palette(ctx, v);
        ri_buffer* map_a = ri_fe_lz(ctx, kMapA[v]);
        // Only variant 2 has cycled colours. Its layer A becomes a strip of eight 256x256
        // pictures, 2048 rows high, with step s starting at row 256 * s.
        const uint32_t steps = v == 2 ? kPaletteSteps : 1;
        ri_buffer* strip = ri_buf(ctx);
        for (uint32_t s = 0; s < steps; ++s) {
            // Step 0 borrows palette itself, which is still needed for layer B below; hence only
            // the copies from later steps are freed inside the loop.
            ri_buffer* step_palette = s == 0 ? palette : stepped_palette(ctx, palette, s);
            ri_buffer* layer = map_picture(ctx, tiles, step_palette, map_a, 32, 4);
            // Layer A is opaque: its transparent pixels show the palette's colour 0.
            const uint32_t background = colour0(step_palette);
            for (uint64_t i = 0; i < layer_pixels; ++i)
                if (pixel(layer, i) == 0) set_pixel(layer, i, background);
            ri_put_buf(ctx, strip, layer);
            ri_buf_free(ctx, layer);
            if (s != 0) ri_buf_free(ctx, step_palette);
        }
        // Even ids hold layer A and odd ids layer B, giving 0x20900 to 0x20905 over the three
        // variants.
        image(ctx, kWideIds + 2 * v, registered_image(ctx, strip, kLayerSide, kLayerSide * steps, 0, 0));
        // Layer B keeps its zero pixels, unlike layer A, so layer A can show through. Its 64 map
        // rows make it 512 pixels high.
        ri_buffer* layer_b = map_picture(ctx, tiles, palette, wide_map, kWideMapRows, 4);
        image(ctx, kWideIds + 2 * v + 1, registered_image(ctx, layer_b, kLayerSide, 8 * kWideMapRows, 0, 0));
        ri_buf_free(ctx, map_a);
        ri_buf_free(ctx, palette);
    }
    ri_buf_free(ctx, wide_map);
    ri_buf_free(ctx, tiles);

    // The stamp is 32 bytes: an 8-byte tag without a terminator, a 32-bit 1, and the 20-byte SHA-1
    // of the whole source, which ties the pack to the source it was built from. It is stored under
    // the image kind like the rest, though its payload is not a picture.
    ri_buffer* stamp = ri_buf(ctx);
    ri_put(ctx, stamp, "TOVAWUI1", 8);
    ri_u32(ctx, stamp, 1);
    uint8_t digest[20];
    tova_sha1(ctx->source, ctx->source_size, digest);
    ri_put(ctx, stamp, digest, sizeof digest);
    image(ctx, kStampId, stamp);
}
