/*
 * Paints 32 x 32 cell maps of 4-bit tiles into a frame and fills such maps with patterns, times
 * and background pieces. Callers compose a map first with the writing helpers and then pass it to
 * a render function; those share one cell painter, which applies flips, palette banks, masks and
 * the frame's scale. The writers overwrite cells in call order, so a later stamp covers an earlier
 * one. The rank panel bypasses the map and draws its tiles directly, while the coin panel builds a
 * small map of its own.
 */
#include "scoring/results_layer.h"

#include <algorithm>
#include <cstring>

namespace {

bool has_pixels(const orvane_software_frame* frame) { return frame != nullptr && frame->pixels != nullptr; }

bool depth_active(const orvane_software_frame* frame) {
    return frame->depth != nullptr && frame->depth->current != 0;
}

// The layer's logical store: the s x s block, nothing under an active depth target (checked by
// the callers once per render).
void store_block(orvane_software_frame* frame, size_t s, size_t stride, size_t x, size_t y, uint32_t colour) {
    // Does no clipping: callers keep x below 240 and y below 160 and have checked that the frame
    // is at least that large.
    uint32_t* p = frame->pixels + (y * s) * stride + x * s;
    for (size_t j = 0; j < s; ++j, p += stride) std::fill_n(p, s, colour);
}

bool masked(const orvane_results_mask_list* masks, int32_t x, int32_t y) {
    if (masks == nullptr) return false;
    // The clamp keeps a count above the array size from reading past the entries.
    const uint32_t n = std::min(masks->count, ORVANE_RESULTS_MASKS);
    for (uint32_t i = 0; i < n; ++i) {
        const orvane_results_mask& m = masks->entries[i];
        if (x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + 16) return true;
    }
    return false;
}

// Sizes must match exactly, so art of another layout is refused rather than drawn with wrong
// tiles.
bool results_tiles_ready(const orvane_gp_results_asset* asset) {
    return asset != nullptr && asset->tiles != nullptr && asset->palette != nullptr &&
           asset->tile_bytes == ORVANE_GP_RESULTS_TILE_BYTES && asset->colour_count == ORVANE_GP_RESULTS_COLOURS;
}

constexpr uint32_t RANK_TILES = 11;
// 11 tiles of 32 bytes per rank, stored one after another.
constexpr uint32_t RANK_BYTES = 352;
// Tiles in each row of the rank picture, from top to bottom; the rows start at the same left edge.
constexpr uint32_t RANK_ROW_LENGTHS[3] = {3, 3, 5};

}  // namespace

namespace {

// The map's cells from (column, row), `columns` x `rows` of them, as render_map_data_masked
// paints them.
int render_cells(const uint8_t* tiles, uint64_t tile_bytes, const uint16_t* palette, uint64_t palette_count,
                 const uint16_t* map, orvane_software_frame* frame, const orvane_results_mask_list* masks,
                 uint32_t column, uint32_t row, uint32_t columns, uint32_t rows) {
    if (tiles == nullptr || palette == nullptr || map == nullptr || !has_pixels(frame)) return 0;
    if (frame->width < 240 || frame->height < 160) return 0;
    // Under a depth target the cells are still walked and checked, so the return value does not
    // depend on it.
    const bool hidden = depth_active(frame);
    const size_t s = orvane_software_frame_scale(frame), stride = orvane_software_frame_stride(frame);
    // The window is cut to the visible 30 x 20 cells. One that starts beyond them paints nothing
    // and still returns 1.
    const uint32_t y_end = std::min<uint32_t>(8 * (row + rows), 160), x_end = std::min<uint32_t>(8 * (column + columns), 240);
    for (uint32_t y = 8 * row; y < y_end; ++y) {
        for (uint32_t x = 8 * column; x < x_end; ++x) {
            // Masked pixels are skipped before their cell is looked at, so a bad cell lying wholly
            // under a mask does not cause a refusal.
            if (masked(masks, static_cast<int32_t>(x), static_cast<int32_t>(y))) continue;
            // Map rows are 32 cells long although only 30 are visible, hence the factor 32.
            const uint16_t e = map[(y / 8) * 32 + x / 8];
            const uint32_t u = (e & 0x400) != 0 ? 7 - x % 8 : x % 8;
            const uint32_t v = (e & 0x800) != 0 ? 7 - y % 8 : y % 8;
            // 32 bytes per tile and 4 per pixel row: tile 5, row 3, column 6 is byte 160 + 12 + 3
            // = 175.
            const uint64_t offset = static_cast<uint64_t>(e & 0x3FF) * 32 + v * 4 + u / 2;
            if (offset >= tile_bytes) return 0;
            const uint32_t bank_base = static_cast<uint32_t>(e >> 12) * 16;
            // The full bank of 16 has to fit, whatever value the pixel has; bank 12 needs colours
            // 192..207.
            if (bank_base + 15 >= palette_count) return 0;
            const uint8_t byte = tiles[offset];
            const uint32_t value = (u & 1) != 0 ? byte >> 4 : byte & 0x0F;
            if (value == 0 || hidden) continue;
            store_block(frame, s, stride, x, y, color_to_rgb(palette[bank_base + value]));
        }
    }
    return 1;
}

}  // namespace

int render_map_data_masked(const uint8_t* tiles, uint64_t tile_bytes, const uint16_t* palette, uint64_t palette_count,
                           const uint16_t* map, orvane_software_frame* frame, const orvane_results_mask_list* masks) {
    return render_cells(tiles, tile_bytes, palette, palette_count, map, frame, masks, 0, 0, 30, 20);
}

int render_map_window(const uint8_t* tiles, uint64_t tile_bytes, const uint16_t* palette, uint64_t palette_count,
                      const uint16_t* map, orvane_software_frame* frame, uint32_t column, uint32_t row,
                      uint32_t columns, uint32_t rows) {
    return render_cells(tiles, tile_bytes, palette, palette_count, map, frame, nullptr, column, row, columns, rows);
}

// Reads `asset` unchecked, so callers test it first. The result may point into `scratch`, which
// then has to live as long as the palette is used.
const uint16_t* results_palette_with_rank_bank(const orvane_gp_results_asset* asset,
                                               uint16_t scratch[ORVANE_GP_RESULTS_COLOURS]) {
    if (asset->rank_palette == nullptr || asset->rank_colour_count != 16 || asset->palette == nullptr ||
        asset->colour_count != ORVANE_GP_RESULTS_COLOURS)
        return asset->palette;
    std::memcpy(scratch, asset->palette, ORVANE_GP_RESULTS_COLOURS * sizeof(uint16_t));
    // Bank 12 starts at colour 12 * 16 = 192. The change goes into the copy because the asset's
    // palette must stay as it is.
    std::memcpy(scratch + 192, asset->rank_palette, 16 * sizeof(uint16_t));
    return scratch;
}

int render_map(const orvane_gp_results_asset* asset, const uint16_t* map, orvane_software_frame* frame) {
    if (asset == nullptr || asset->tiles == nullptr || asset->palette == nullptr) return 0;
    uint16_t scratch[ORVANE_GP_RESULTS_COLOURS];
    const uint16_t* palette = results_palette_with_rank_bank(asset, scratch);
    return render_map_data_masked(asset->tiles, asset->tile_bytes, palette, asset->colour_count, map, frame, nullptr);
}

int copy_pattern(uint16_t* map, const uint16_t* record, uint64_t byte_size, uint32_t column, uint32_t row) {
    // Four bytes are the two size words, so this has to hold before they are read.
    if (map == nullptr || record == nullptr || byte_size < 4) return 0;
    const uint32_t w = record[0], h = record[1];
    // The product is taken in 64 bits so large sizes cannot wrap into a match. A 3 x 2 pattern
    // must be 4 + 12 = 16 bytes.
    if (byte_size != 4 + 2 * static_cast<uint64_t>(w) * h) return 0;
    for (uint32_t j = 0; j < h; ++j) {
        for (uint32_t i = 0; i < w; ++i) {
            const uint16_t cell = record[2 + j * w + i];
            // A zero cell is a gap that lets the map's earlier content show through, and the
            // bounds keep a pattern from wrapping into the next row.
            if (cell == 0 || column + i >= 32 || row + j >= 32) continue;
            map[(row + j) * 32 + column + i] = cell;
        }
    }
    return 1;
}

int draw_time(uint16_t* map, const uint16_t* glyphs, uint16_t time, uint32_t column, uint32_t row,
              uint16_t bank_bits) {
    // The time covers eight columns and two rows, so column 24 ends at 31 and row 30 ends at 31,
    // the last cells of the map.
    if (map == nullptr || glyphs == nullptr || column > 24 || row > 30) return 0;
    uint32_t m = 9, s = 59, h = 99;
    // Hundredths split by 6000 and 100: 8345 becomes 1 minute, 23 seconds and 45. Larger times
    // keep the preset 9, 59 and 99, since minutes have a single digit.
    if (time < 60000) {
        m = time / 6000u;
        s = (time / 100u) % 60u;
        h = time % 100u;
    }
    uint16_t* upper = map + row * 32 + column;
    uint16_t* lower = upper + 32;
    // `glyphs` holds 20 cells: the upper halves of 0..9 first, then the lower halves.
    const auto digit = [&](uint32_t k, uint32_t d) {
        upper[k] = static_cast<uint16_t>(glyphs[d] | bank_bits);
        lower[k] = static_cast<uint16_t>(glyphs[10 + d] | bank_bits);
    };
    upper[0] = 0;
    lower[0] = 0;
    digit(1, m);
    // The marks take only the upper row; the lower cells at offsets 2 and 5 keep what the map
    // held.
    upper[2] = static_cast<uint16_t>(bank_bits | 0x5A);
    digit(3, s / 10);
    digit(4, s % 10);
    upper[5] = static_cast<uint16_t>(bank_bits | 0x57);
    digit(6, h / 10);
    digit(7, h % 10);
    return 1;
}

void draw_board_time_at(uint16_t* map, uint32_t row, uint32_t column, uint32_t time, uint16_t bank_bits) {
    // The cap keeps minutes to one digit; ten minutes would otherwise select the mark at 0xA.
    const uint32_t t = std::min<uint32_t>(time, 59999);
    const uint32_t m = t / 6000, s = (t / 100) % 60, h = t % 100;
    // 12345 gives 2, mark, 0, 3, mark, 4, 5. The marks sit right after the ten digits in the tile
    // set, so one formula serves digits and marks alike.
    const uint32_t cells[7] = {m, 0xA, s / 10, s % 10, 0xB, h / 10, h % 10};
    uint16_t* upper = map + row * 32 + column;
    for (int i = 0; i < 7; ++i) {
        upper[i] = static_cast<uint16_t>(bank_bits | (0x100 + cells[i]));
        upper[32 + i] = static_cast<uint16_t>(bank_bits | (0x120 + cells[i]));
    }
}

void copy_background(const orvane_gp_results_asset* asset, uint16_t* map, uint32_t step) {
    if (asset == nullptr || asset->main_map == nullptr || asset->main_map_count < ORVANE_RESULTS_MAP_CELLS ||
        map == nullptr)
        return;
    const uint16_t* m = asset->main_map;
    // Source rows `step`..4 move up to start at row 0: at step 2, rows 2, 3 and 4 land on 0, 1 and
    // 2, and from step 5 on nothing is copied. Cells outside the copied pieces are not cleared, so
    // older content stays there.
    for (uint32_t k = step; k <= 4; ++k) std::memcpy(map + (k - step) * 32, m + k * 32, 18 * sizeof(uint16_t));
    // The limit also keeps 29 - step from wrapping below zero for large steps.
    if (step < 8) {
        for (uint32_t j = 0; j <= 8; ++j) {
            const uint32_t target = step + 12 + j;
            if (target >= 20) break;
            // Source columns end at 29 - step so the shifted block stops at column 29: at step 3,
            // columns 22..26 go to 25..29 and row 12 goes to row 15.
            for (uint32_t c = 22; c <= 29 - step; ++c) map[target * 32 + c + step] = m[(12 + j) * 32 + c];
        }
    }
    for (uint32_t r = 16; r <= 18; ++r) std::memcpy(map + r * 32 + 1, m + r * 32 + 1, 5 * sizeof(uint16_t));
}

int orvane_gp_results_render_rank(const orvane_gp_results_asset* asset, uint32_t rank, orvane_software_frame* frame) {
    return orvane_gp_results_render_rank_with_colors(asset, rank, nullptr, frame);
}

int orvane_gp_results_render_rank_with_colors(const orvane_gp_results_asset* asset, uint32_t rank,
                                              const uint16_t* colours, orvane_software_frame* frame) {
    if (asset == nullptr || !has_pixels(frame) || asset->rank_tiles == nullptr || asset->rank_palette == nullptr ||
        asset->rank_tile_bytes != ORVANE_GP_RESULTS_RANK_TILE_BYTES || asset->rank_colour_count != 16 || rank >= 8 ||
        frame->width < 240 || frame->height < 160)
        return 0;
    // Comes after the checks, so missing or wrongly sized art returns 0 even when nothing would be
    // drawn.
    if (depth_active(frame)) return 1;
    const size_t s = orvane_software_frame_scale(frame), stride = orvane_software_frame_stride(frame);
    const uint8_t* tile = asset->rank_tiles + rank * RANK_BYTES;
    for (uint32_t i = 0; i < 3; ++i) {
        // `tile` runs on through the three rows without a reset, so the row lengths have to add up
        // to the tiles stored per rank.
        for (uint32_t j = 0; j < RANK_ROW_LENGTHS[i]; ++j, tile += 32) {
            for (uint32_t v = 0; v < 8; ++v) {
                for (uint32_t u = 0; u < 8; ++u) {
                    const uint8_t byte = tile[v * 4 + u / 2];
                    const uint32_t value = (u & 1) != 0 ? byte >> 4 : byte & 0x0F;
                    if (value == 0) continue;
                    // Four replacement colours per rank: for rank 2, value 11 reads entry 2 * 4 +
                    // 2 = 10. Other values keep the rank palette.
                    const uint16_t c = colours != nullptr && value >= 9 && value <= 12 ? colours[rank * 4 + value - 9]
                                                                                       : asset->rank_palette[value];
                    store_block(frame, s, stride, 8 + 8 * j + u, 128 + 8 * i + v, color_to_rgb(c));
                }
            }
        }
    }
    static_assert(RANK_TILES == 3 + 3 + 5);
    return 1;
}

int orvane_gp_results_render_coins(const orvane_gp_results_asset* asset, uint32_t coins, orvane_software_frame* frame) {
    // Above 99 the tens would no longer be one digit and would spill into other tile numbers.
    if (!results_tiles_ready(asset) || !has_pixels(frame) || coins > 99) return 0;
    uint16_t map[ORVANE_RESULTS_MAP_CELLS] = {};
    // Index 32 is the first cell of row 1. 0xC020 is tile 0x20 in bank 12, and the digits are
    // tiles 0x10..0x19 in bank 11: 47 coins give 0xB014 and 0xB017.
    map[32] = 0xC020;
    map[33] = static_cast<uint16_t>(0xB010 | (coins / 10));
    map[34] = static_cast<uint16_t>(0xB010 | (coins % 10));
    return render_map_data_masked(asset->tiles, asset->tile_bytes, asset->palette, asset->colour_count, map, frame,
                                  nullptr);
}
