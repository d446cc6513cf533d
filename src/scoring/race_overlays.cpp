/*
 * Draws 4-bit tile art straight into a software frame: a zoomable banner, racer markers on the
 * course map and a record of up to three sprites. Art and arguments are checked first, then
 * logical positions are multiplied by the frame's scale to reach physical pixels. The banner and
 * the sprite record walk the target pixels and look up the source pixel for each, while a marker
 * fills one scaled block per source pixel; value 0 stays transparent in all three. Lists are drawn
 * from last to first, so entry 0 ends on top. The two minimap functions only build entries for the
 * race marker function, and no state is kept between calls.
 */
#include "scoring/race_overlays.h"

#include <algorithm>

#include "base/int_math.h"
#include "base/payload_bytes.h"

namespace {

bool has_pixels(const orvane_software_frame* frame) { return frame != nullptr && frame->pixels != nullptr; }

// Reads the frame without a null check, so has_pixels has to pass first.
bool depth_active(const orvane_software_frame* frame) {
    return frame->depth != nullptr && frame->depth->current != 0;
}

int64_t scale_of(const orvane_software_frame* frame) {
    return static_cast<int64_t>(orvane_software_frame_scale(frame));
}

// Rounds towards minus infinity, as the affine sampling needs for pixels left of the centre.

uint8_t nibble(const uint8_t* tiles, uint64_t byte, int64_t sx) {
    // One byte holds two pixels with the left one in the low half: column 5 lies in byte 2 of its
    // row and takes the high half.
    const uint8_t v = tiles[byte];
    return static_cast<uint8_t>((sx & 1) != 0 ? v >> 4 : v & 0x0F);
}

// Width and height by [shape][size]; shape 1 with size 3 gives 64 x 32. There is no row for shape
// 3, so it has to be refused before the lookup.
constexpr uint8_t SPRITE_DIMENSIONS[3][4][2] = {
    {{8, 8}, {16, 16}, {32, 32}, {64, 64}},
    {{16, 8}, {32, 8}, {32, 16}, {64, 32}},
    {{8, 16}, {8, 32}, {16, 32}, {32, 64}},
};

// 768 bytes are 24 tiles of 32 bytes, which matches the tile numbers 320..343. A sprite's tile
// number less 320 is therefore its tile within one frame's art.
constexpr uint32_t CIRREL_FRAME_BYTES = 768;
constexpr uint32_t CIRREL_FIRST_TILE = 320;
constexpr uint32_t CIRREL_LAST_TILE = 343;
constexpr uint16_t CIRREL_PRIORITY_PALETTE = 0x1D;  // attribute 2 bits 10..15: priority 1, palette 7

// One recorded sprite after the whole record has been checked.
struct cirrel_sprite {
    // Top left corner of the box in logical pixels, negative when the sprite starts left of or
    // above the screen.
    int64_t x, y;
    int64_t w, h;
    // The area walked on screen. It equals w x h except for a doubled affine sprite, where it
    // leaves room for rotated or enlarged corners.
    int64_t box_w, box_h;
    bool affine;
    bool flip_x, flip_y;
    uint32_t tile;
};

// Decodes one sprite from its three attribute words. On refusal `out` is left unwritten, so the
// caller must not use it.
bool cirrel_sprite_of(const uint16_t attributes[3], cirrel_sprite* out) {
    const uint16_t a0 = attributes[0], a1 = attributes[1], a2 = attributes[2];
    const uint32_t shape = a0 >> 14, size = a1 >> 14;
    // Bit 13 of attribute 0 selects 8-bit pixels, which the 4-bit reader here cannot decode.
    if (shape == 3 || (a0 & 0x2000) != 0 || (a2 >> 10) != CIRREL_PRIORITY_PALETTE) return false;
    cirrel_sprite s{};
    s.w = SPRITE_DIMENSIONS[shape][size][0];
    s.h = SPRITE_DIMENSIONS[shape][size][1];
    s.affine = (a0 & 0x100) != 0;
    const bool twice = s.affine && (a0 & 0x200) != 0;
    s.box_w = twice ? 2 * s.w : s.w;
    s.box_h = twice ? 2 * s.h : s.h;
    // Positions are stored unsigned and wrap: y 250 becomes -6 and x 500 becomes -12, which lets a
    // sprite slide in over the top or left edge.
    const int64_t y = a0 & 0xFF;
    s.y = y >= 160 ? y - 256 : y;
    const int64_t x = a1 & 0x1FF;
    s.x = x >= 256 ? x - 512 : x;
    // In an affine sprite these bits are part of the matrix number, so they count as flips only
    // without the affine bit.
    s.flip_x = !s.affine && (a1 & 0x1000) != 0;
    s.flip_y = !s.affine && (a1 & 0x2000) != 0;
    s.tile = a2 & 0x3FF;
    *out = s;
    return true;
}

}  // namespace

uint32_t rgb(uint16_t colour) {
    // The factor is 255/31 in 18-bit fixed point, slightly rounded up so that 31 reaches 255 and
    // not 254. The largest product, 31 * 2156535, still fits 32 bits.
    const auto widen = [](uint32_t c) { return (c * 2156535u) >> 18; };
    const uint32_t r = colour & 0x1F, g = (colour >> 5) & 0x1F, b = (colour >> 10) & 0x1F;
    return (widen(r) << 16) | (widen(g) << 8) | widen(b);
}

// Scales the banner by inverse sampling: the target size is worked out from the zoom, clipped to
// the frame, and each remaining pixel is traced back to a source pixel.
int orvane_gp_finish_banner_render(const orvane_gp_finish_banner_asset* art, orvane_software_frame* frame,
                                   uint32_t index, uint16_t zoom, int32_t centre_x, int32_t centre_y) {
    if (art == nullptr || art->tiles == nullptr || art->palette == nullptr || art->entries == nullptr ||
        !has_pixels(frame))
        return 0;
    if (art->tile_bytes != ORVANE_GP_BANNER_TILE_BYTES || art->colour_count != ORVANE_GP_BANNER_COLOURS ||
        art->entry_bytes != ORVANE_GP_BANNER_ENTRY_BYTES || zoom == 0 || index >= 2 || art->height != 160)
        return 0;
    // An entry is four little-endian 16-bit words: a presence word, which must be 1, and three
    // sprite attributes.
    const uint8_t* entry = art->entries + 8 * index;
    const uint16_t present = orvane_le16(entry), a0 = orvane_le16(entry + 2), a1 = orvane_le16(entry + 4),
                   a2 = orvane_le16(entry + 6);
    const uint32_t tile = a2 & 0x3FF;
    // Only a 64 x 32 sprite passes (shape 1, size 3). It spans 32 tiles, so with a first tile of
    // 160..192 the highest tile read is 32 + 31 = 63. The last test keeps the palette bank at
    // 0..2.
    if (present != 1 || (a0 >> 14) != 1 || (a1 >> 14) != 3 || tile < 160 || tile > 192 || (a2 >> 8) >= 0x30)
        return 0;
    const uint32_t base = tile - 160, bank = a2 >> 12;

    const int64_t s = scale_of(frame), q = zoom;
    // Sizes are rounded up: at scale 1, zoom 512 gives 32 x 16 and zoom 128 gives 128 x 64. The
    // last column c still satisfies c * q < 64 * 256 * s, so the sampled column stays below 64,
    // and rows likewise stay below 32.
    const int64_t w = (64 * 256 * s + q - 1) / q, h = (32 * 256 * s + q - 1) / q;
    const int64_t left = s * centre_x - w / 2, top = s * centre_y - h / 2;
    const int64_t pw = s * static_cast<int64_t>(frame->width), ph = s * static_cast<int64_t>(frame->height);
    if (left >= pw || top >= ph || left + w <= 0 || top + h <= 0) return 1;
    // Tested after the art and the entry, so bad input is refused with or without a depth target.
    if (depth_active(frame)) return 1;

    const size_t stride = orvane_software_frame_stride(frame);
    // The row clip works in frame rows, so `top` is added before the call and taken off again in
    // the loop. Together with c0 and c1 this keeps the writes inside the frame without a test per
    // pixel.
    int64_t r0 = std::max<int64_t>(0, -top) + top, r1 = std::min(h, ph - top) + top;
    orvane_software_frame_clip_rows(frame, &r0, &r1);
    const int64_t c0 = std::max<int64_t>(0, -left), c1 = std::min(w, pw - left);
    for (int64_t r = r0 - top; r < r1 - top; ++r) {
        const int64_t sy = r * q / (256 * s);
        uint32_t* row = frame->pixels + static_cast<size_t>(top + r) * stride;
        for (int64_t c = c0; c < c1; ++c) {
            const int64_t sx = c * q / (256 * s);
            // Tiles follow one another in rows of eight, the banner's width in tiles: source pixel
            // (17, 9) lies in tile base + 8 + 2.
            const uint64_t t = base + 8 * static_cast<uint64_t>(sy / 8) + static_cast<uint64_t>(sx / 8);
            const uint8_t v = nibble(art->tiles, 32 * t + 4 * static_cast<uint64_t>(sy % 8) + (sx % 8) / 2, sx);
            if (v != 0) row[left + c] = rgb(art->palette[16 * bank + v]);
        }
    }
    return 1;
}

int orvane_gp_results_render_race_markers(const orvane_gp_minimap_markers_asset* art,
                                          const orvane_gp_marker_entry* entries, uint32_t count, uint32_t shift,
                                          uint32_t flags, orvane_software_frame* frame) {
    if (art == nullptr || art->tiles == nullptr || art->palette_a == nullptr || entries == nullptr ||
        !has_pixels(frame) || count < 1 || count > 8 || (shift != 20 && shift != 21))
        return 0;
    for (uint32_t i = 0; i < count; ++i)
        if ((entries[i].player != 0) != (i == 0)) return 0;  // exactly one player, and first

    // From here on size, scale and stride come from the view and not from the frame, because the
    // markers are placed relative to the view's left edge.
    orvane_software_frame view{};
    orvane_software_frame_native_view(&view, frame, 2);
    const int64_t s = scale_of(&view);
    const size_t stride = orvane_software_frame_stride(&view);
    const int64_t pw = s * static_cast<int64_t>(std::min<size_t>(view.width, ORVANE_NATIVE_WIDTH));
    const int64_t ph = s * static_cast<int64_t>(std::min<size_t>(view.height, 160));
    // Bit 3 drops an entry only while the player's own entry lacks it. Once the player has the bit
    // too, such entries are drawn, with tile 1 unless the highlight applies.
    const bool player_hidden = (entries[0].flags & 8) != 0;
    const uint16_t* rival_palette = art->palette_b != nullptr ? art->palette_b : art->palette_a;

    for (uint32_t k = count; k-- > 0;) {
        const orvane_gp_marker_entry& e = entries[k];
        if ((e.flags & 8) != 0 && !player_hidden) continue;
        uint32_t tile = 0;
        const uint16_t* palette = art->palette_a;
        // The order of the cases matters: the highlight wins over the player's status and flags.
        // Without it the player falls through to the same cases as the rivals and can take the
        // rival palette.
        if ((flags & ORVANE_GP_MARKER_HIGHLIGHT_PLAYER) != 0 && k == 0) {
            tile = 0;
        } else if ((e.status & 0x20) != 0 || (e.flags & 8) != 0) {
            tile = 1;
        } else {
            tile = (k != 0 && (e.status & 0x8000) != 0) ? 1 : 0;
            palette = rival_palette;
        }
        // Multiplying by the scale before the shift keeps half-pixel steps: 1.5 in fixed point at
        // scale 2 lands on physical pixel 3, while shifting first would give 2. The product needs
        // 64 bits. (172, 92) is the map origin in the view.
        const int64_t px = ((static_cast<int64_t>(e.x) * s) >> shift) + 172 * s;
        const int64_t py = ((static_cast<int64_t>(e.y) * s) >> shift) + 92 * s;
        for (int64_t j = 0; j < 8; ++j) {
            for (int64_t i = 0; i < 8; ++i) {
                const uint8_t v = nibble(art->tiles, 32 * tile + 4 * static_cast<uint64_t>(j) + i / 2, i);
                if (v == 0) continue;
                const uint32_t colour = color_to_rgb(palette[v]);
                int64_t y0 = std::max<int64_t>(0, py + s * j), y1 = std::min(ph, py + s * j + s);
                orvane_software_frame_clip_rows(&view, &y0, &y1);
                // For a block beyond the left or right edge x1 falls below x0; the std::max in the
                // fill then makes the range empty instead of reversed.
                const int64_t x0 = std::max<int64_t>(0, px + s * i), x1 = std::min(pw, px + s * i + s);
                for (int64_t y = y0; y < y1; ++y)
                    std::fill(view.pixels + static_cast<size_t>(y) * stride + x0,
                              view.pixels + static_cast<size_t>(y) * stride + std::max(x0, x1), colour);
            }
        }
    }
    return 1;
}

int orvane_gp_results_render_minimap_markers_count(const orvane_gp_minimap_markers_asset* art, const int32_t* xs,
                                                   const int32_t* ys, uint32_t count, uint32_t flags,
                                                   uint8_t uniform, const uint32_t* status,
                                                   orvane_software_frame* frame) {
    // The upper limit is the size of the local entry array, so it must hold before the loop fills
    // it.
    if (xs == nullptr || ys == nullptr || count < 1 || count > 8) return 0;
    orvane_gp_marker_entry entries[8]{};
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t word = 0;
        // A status table takes precedence over `uniform`. Without one, 0x8000 is the bit that
        // makes the marker function pick tile 1 for a rival.
        if (status != nullptr) word = status[k];
        else if (uniform == 0 && k != 0) word = 0x8000;
        entries[k] = orvane_gp_marker_entry{xs[k], ys[k], word, 0, static_cast<uint8_t>(k == 0 ? 1 : 0)};
    }
    return orvane_gp_results_render_race_markers(art, entries, count, 21, flags, frame);
}

int orvane_gp_results_render_minimap_markers(const orvane_gp_minimap_markers_asset* art, const int32_t* xs,
                                             const int32_t* ys, uint32_t flags, uint8_t uniform,
                                             const uint32_t* status, orvane_software_frame* frame) {
    // The count is fixed at 8, so both coordinate arrays, and the status array when given, must
    // hold eight values.
    return orvane_gp_results_render_minimap_markers_count(art, xs, ys, 8, flags, uniform, status, frame);
}

int orvane_gp_results_render_cirrel_record(const orvane_gp_results_asset* art, const orvane_gp_cirrel_record* record,
                                           orvane_software_frame* frame) {
    if (art == nullptr || record == nullptr || !has_pixels(frame) || frame->width < 240 || frame->height < 160)
        return 0;
    // Absent art or an empty record counts as nothing to draw and returns 1, while the malformed
    // records tested below return 0.
    if (art->cirrel_tiles == nullptr || art->cirrel_palette == nullptr || record->entry_count == 0) return 1;
    if (record->entry_count > 3 || record->frame_index >= art->cirrel_frame_count) return 0;
    // Art shorter than the frame it names, or a short palette, would be read past its end.
    if (art->cirrel_tile_bytes < static_cast<uint64_t>(CIRREL_FRAME_BYTES) * (record->frame_index + 1u) ||
        art->cirrel_colour_count < 16)
        return 0;
    cirrel_sprite sprites[3];
    // The whole record is decoded before the first pixel is written, so a bad attribute in a later
    // sprite leaves the frame untouched.
    for (uint32_t i = 0; i < record->entry_count; ++i)
        if (!cirrel_sprite_of(record->attributes[i], &sprites[i])) return 0;

    const int64_t s = scale_of(frame);
    const int64_t pw = 240 * s, ph = 160 * s;
    const size_t stride = orvane_software_frame_stride(frame);
    // An active depth target suppresses only the write. The loops still run, so a tile number out
    // of range is refused either way.
    const bool hidden = depth_active(frame);
    const uint8_t* tiles = art->cirrel_tiles + CIRREL_FRAME_BYTES * static_cast<uint64_t>(record->frame_index);
    for (uint32_t i = record->entry_count; i-- > 0;) {
        const cirrel_sprite& sp = sprites[i];
        for (int64_t r = 0; r < sp.box_h * s; ++r) {
            const int64_t ty = s * sp.y + r;
            if (ty < 0 || ty >= ph) continue;
            for (int64_t c = 0; c < sp.box_w * s; ++c) {
                const int64_t tx = s * sp.x + c;
                if (tx < 0 || tx >= pw) continue;
                int64_t sx = 0, sy = 0;
                if (sp.affine) {
                    // The matrix works on offsets from the box centre, and the result is moved to
                    // the sprite's centre. With scale 2, a 32-pixel box and sprite, and pb 0, c =
                    // 40 gives dx 8: pa 256 samples column 4 + 16 = 20, and pa 512 samples column
                    // 24, drawing at half size.
                    const int64_t dx = c - s * (sp.box_w / 2), dy = r - s * (sp.box_h / 2);
                    sx = tova_floor_div(record->pa * dx + record->pb * dy, 256 * s) + sp.w / 2;
                    sy = tova_floor_div(record->pc * dx + record->pd * dy, 256 * s) + sp.h / 2;
                } else {
                    sx = c / s;
                    sy = r / s;
                    if (sp.flip_x) sx = sp.w - 1 - sx;
                    if (sp.flip_y) sy = sp.h - 1 - sy;
                }
                // The matrix can point outside the art, for example in the margin of a doubled
                // box; those pixels stay as they were.
                if (sx < 0 || sx >= sp.w || sy < 0 || sy >= sp.h) continue;
                // Tile rows are as wide as the sprite: at width 32, pixel (17, 9) is tile 4 + 2 =
                // 6 after the first.
                const int64_t tile = sp.tile + (sy / 8) * (sp.w / 8) + sx / 8;
                // Checked per sampled pixel, because the matrix decides which tiles are reached.
                // Pixels drawn before a refusal remain in the frame.
                if (tile < CIRREL_FIRST_TILE || tile > CIRREL_LAST_TILE) return 0;
                const uint8_t v = nibble(tiles, 32 * static_cast<uint64_t>(tile - CIRREL_FIRST_TILE) + 4 * static_cast<uint64_t>(sy % 8) + (sx % 8) / 2,
                                         sx);
                if (v != 0 && !hidden)
                    frame->pixels[static_cast<size_t>(ty) * stride + static_cast<size_t>(tx)] =
                        color_to_rgb(art->cirrel_palette[v]);
            }
        }
    }
    return 1;
}
