#include "frontend/results_screens.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "frontend/pause_render.h"
#include "pack/native_image.h"

namespace {

constexpr uint16_t BANK_HIGHLIGHT_TIME = 0xA000;  // bank 10
constexpr uint16_t BANK_TIME = 0xC000;            // bank 12
constexpr uint16_t BANK_MENU_HIGHLIGHT = 0x4000;  // bank 4
constexpr uint16_t BANK_PULSE = 0xE000;           // bank 14
constexpr uint16_t BANK_RECORD = 0xF000;          // bank 15
constexpr uint32_t PATTERN_WORDS = ORVANE_GP_RESULTS_PATTERN_WORDS;
constexpr uint32_t PATTERN_BYTES = 2 * PATTERN_WORDS;
constexpr uint32_t LAYOUT_WORDS = ORVANE_GP_RESULTS_SCORE_LAYOUT_WORDS;
constexpr uint32_t TOTAL_LAP_PIECE = 5;

bool has_pixels(const orvane_software_frame* frame) { return frame != nullptr && frame->pixels != nullptr; }

bool scoreboard_art_ready(const orvane_gp_results_asset* a) {
    return a != nullptr && a->tiles != nullptr && a->palette != nullptr && a->digit_glyphs != nullptr &&
           a->score_layouts != nullptr && a->time_pieces != nullptr && a->time_piece_sizes != nullptr &&
           a->main_map != nullptr && a->tile_bytes == ORVANE_GP_RESULTS_TILE_BYTES &&
           a->colour_count == ORVANE_GP_RESULTS_COLOURS && a->digit_glyph_count == ORVANE_GP_RESULTS_DIGIT_WORDS &&
           a->score_layout_count == ORVANE_GP_RESULTS_SCORE_LAYOUTS &&
           a->time_piece_count == ORVANE_GP_RESULTS_TIME_PIECES && a->main_map_count == ORVANE_RESULTS_MAP_CELLS;
}

bool menu_art_ready(const orvane_gp_results_asset* a) {
    return a != nullptr && a->menu_tiles != nullptr && a->menu_palette != nullptr && a->menu_map_top != nullptr &&
           a->menu_map_bottom != nullptr && a->menu_tile_bytes == ORVANE_GP_RESULTS_TILE_BYTES &&
           a->menu_colour_count == ORVANE_GP_RESULTS_COLOURS &&
           a->menu_map_top_count == ORVANE_GP_RESULTS_MENU_MAP_TOP_WORDS &&
           a->menu_map_bottom_count == ORVANE_GP_RESULTS_MENU_MAP_BOTTOM_WORDS;
}

bool pulse_ready(const orvane_gp_results_asset* a) {
    return a != nullptr && a->pulse_base_palette != nullptr && a->highlight_palette != nullptr &&
           a->pulse_weights != nullptr && a->pulse_base_colour_count == 16 && a->highlight_colour_count == 16 &&
           a->pulse_weight_count == ORVANE_GP_RESULTS_PULSE_WEIGHTS;
}

// A stamp of a pattern kept in a fixed-size slot: its stated size must also fit the slot.
bool stamp_piece(uint16_t* map, const uint16_t* record, uint16_t size, uint32_t column, uint32_t row) {
    return size <= PATTERN_BYTES && copy_pattern(map, record, size, column, row) == 1;
}

void board_map_of(const orvane_gp_results_asset* a, uint16_t* map) {
    std::memcpy(map, a->menu_map_top, ORVANE_GP_RESULTS_MENU_MAP_TOP_WORDS * sizeof(uint16_t));
    std::memcpy(map + ORVANE_GP_RESULTS_MENU_MAP_TOP_WORDS, a->menu_map_bottom,
                ORVANE_GP_RESULTS_MENU_MAP_BOTTOM_WORDS * sizeof(uint16_t));
}

int record_map_row(uint8_t kind) { return kind == 6 ? 17 : 2 * kind + 4; }

// The small lap digits of the lap board on one row: minutes, mark, seconds, mark, hundredths.
void draw_lap_digits(uint16_t* map, uint16_t time, uint32_t x, uint32_t y) {
    const uint32_t t = std::min<uint32_t>(time, 59999);
    const uint32_t m = t / 6000, s = (t / 100) % 60, h = t % 100;
    uint16_t* row = map + y * 32 + x;
    const uint16_t cells[7] = {static_cast<uint16_t>(0xC010 | m), 0xC01D, static_cast<uint16_t>(0xC010 | (s / 10)),
                               static_cast<uint16_t>(0xC010 | (s % 10)), 0xC01C,
                               static_cast<uint16_t>(0xC010 | (h / 10)), static_cast<uint16_t>(0xC010 | (h % 10))};
    for (uint32_t k = 0; k < 7; ++k) row[5 + k] = cells[k];
}

// The lap board for lap counts other than three: the layout, the big total, and one label per
// time entry with small digits for the laps.
int compose_lap_map(const orvane_gp_results_asset* a, const orvane_gp_results_flow* flow, const uint16_t* times,
                    uint32_t laps, uint16_t* map) {
    if (a->lap_pieces == nullptr || a->lap_piece_sizes == nullptr ||
        a->lap_piece_count != ORVANE_GP_RESULTS_LAP_PIECES || flow->time_entry_count > laps + 1 ||
        flow->time_entry_count > 6 || flow->score_layout > 1)
        return 0;
    if (copy_pattern(map, a->score_layouts + LAYOUT_WORDS * flow->score_layout, 16, flow->score_column,
                     flow->score_row) != 1)
        return 0;
    if (draw_time(map, a->digit_glyphs, times[laps], flow->score_column + 4u, flow->score_row, BANK_TIME) != 1)
        return 0;
    for (uint32_t i = 0; i < flow->time_entry_count; ++i) {
        const orvane_gp_results_time_entry& e = flow->time_entries[i];
        if (e.piece > laps) return 0;
        const uint32_t record = e.piece == laps ? TOTAL_LAP_PIECE : e.piece;
        if (!stamp_piece(map, a->lap_pieces + PATTERN_WORDS * record, a->lap_piece_sizes[record], e.column, e.row))
            return 0;
        if (e.piece < laps && e.column <= 20 && e.row <= 31) draw_lap_digits(map, times[e.piece], e.column, e.row);
    }
    return 1;
}

// A picture placed over a masked hole of the record board.
struct placed_picture {
    const orvane_native_image* image;
    int32_t x, y;
};

bool picture_fits(const orvane_native_image* image, uint16_t max_width) {
    return image->pixels != nullptr && image->width >= 1 && image->width <= max_width && image->height >= 1 &&
           image->height <= 16;
}

void draw_picture(const placed_picture& p, orvane_software_frame* frame) {
    const int64_t s = static_cast<int64_t>(orvane_software_frame_scale(frame));
    const int64_t pw = 240 * s, ph = 160 * s;
    for (int64_t j = 0; j < p.image->height * s; ++j) {
        const int64_t py = p.y * s + j;
        if (py < 0 || py >= ph) continue;
        for (int64_t i = 0; i < p.image->width * s; ++i) {
            const int64_t px = p.x * s + i;
            if (px < 0 || px >= pw) continue;
            const uint32_t c = orvane_native_image_pixel(p.image, static_cast<uint32_t>(i / s), static_cast<uint32_t>(j / s));
            if ((c >> 24) != 0) orvane_software_frame_store_physical(frame, px, py, c);
        }
    }
}

// The menu palette copy with the pulse in bank 14 and, when asked, the highlight in bank 4 and
// item 1 recoloured to it.
int prepare_menu_palette(const orvane_gp_results_asset* a, uint32_t tick, bool highlight_item1, uint16_t* palette,
                         uint16_t* map) {
    std::memcpy(palette, a->menu_palette, ORVANE_GP_RESULTS_COLOURS * sizeof(uint16_t));
    if (orvane_gp_results_menu_colors(a, tick, palette + 224) != 1) return 0;
    if (highlight_item1) {
        std::memcpy(palette + 64, a->highlight_palette, 16 * sizeof(uint16_t));
        recolor_menu_row(map, 1, BANK_MENU_HIGHLIGHT);
    }
    return 1;
}

void place_arrow(const orvane_gp_results_asset* a, uint16_t* map, uint32_t item) {
    map[(9 + 2 * item) * 32 + 21] = a->menu_map_bottom[10 * 32 + 27];
    map[(10 + 2 * item) * 32 + 21] = a->menu_map_bottom[11 * 32 + 27];
}

}  // namespace

// --- GP scoreboard ---

int compose_scoreboard(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow, const uint16_t* times,
                       uint8_t highlight, uint16_t* map, bool with_background) {
    if (!scoreboard_art_ready(asset) || flow == nullptr || times == nullptr || map == nullptr ||
        flow->score_layout > 1 || flow->time_entry_count > 6)
        return 0;
    const uint16_t* layout = asset->score_layouts + LAYOUT_WORDS * flow->score_layout;
    if (2u * layout[0] * layout[1] != 12) return 0;
    copy_pattern(map, layout, 16, flow->score_column, flow->score_row);
    for (uint32_t i = 0; i < flow->time_entry_count; ++i) {
        const orvane_gp_results_time_entry& e = flow->time_entries[i];
        if (e.piece >= 4) return 0;
        const uint16_t size = asset->time_piece_sizes[e.piece];
        if (size <= 3 || !stamp_piece(map, asset->time_pieces + PATTERN_WORDS * e.piece, size, e.column, e.row)) return 0;
        const uint32_t total = e.piece == 3 ? 1 : 0;
        const uint16_t bank = e.piece == highlight ? BANK_HIGHLIGHT_TIME : BANK_TIME;
        if (draw_time(map, asset->digit_glyphs, times[e.piece], e.column + 4u + total, e.row + total, bank) != 1)
            return 0;
    }
    if (with_background) copy_background(asset, map, flow->reveal_rows);
    return 1;
}

int orvane_gp_results_render(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow,
                             const uint16_t* times, uint8_t highlight, orvane_software_frame* frame) {
    if (!scoreboard_art_ready(asset) || flow == nullptr || times == nullptr || !has_pixels(frame)) return 0;
    if (flow->reveal_rows < 1 || flow->reveal_rows > 8 || flow->time_entry_count > 6 || flow->score_layout > 1)
        return 0;
    uint16_t map[ORVANE_RESULTS_MAP_CELLS] = {};
    if (compose_scoreboard(asset, flow, times, highlight, map, true) != 1) return 0;
    return render_map(asset, map, frame);
}

// --- Exit wipe and record board ---

int orvane_gp_results_render_exit_wipe(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow,
                                       const uint16_t* times, uint32_t laps, uint32_t highlight,
                                       orvane_software_frame* frame) {
    if (!has_pixels(frame) || times == nullptr || flow == nullptr || !scoreboard_art_ready(asset) || laps > 5 ||
        flow->wipe_visible == 0 || flow->wipe_step < 1 || flow->wipe_step > 43 || flow->wipe_band_count > 5)
        return 0;
    for (uint32_t b = 0; b < flow->wipe_band_count; ++b) {
        const orvane_gp_results_wipe_band& band = flow->wipe_bands[b];
        if (band.first_row > 19 || band.row_count < 1 || band.first_row + band.row_count > 20) return 0;
    }
    // The board as its last reveal step left it.
    orvane_gp_results_flow last{};
    last.reveal_rows = 8;
    last.score_layout = 1;
    last.score_column = 9;
    last.score_row = 8;
    last.time_entry_count = static_cast<uint8_t>(laps + 1);
    for (uint32_t i = 0; i <= laps; ++i) {
        const uint32_t row = laps <= 3 ? 2 * i + 1 : i + 2;
        last.time_entries[i] = {static_cast<uint8_t>(std::min(i, laps)), static_cast<uint8_t>(i < laps ? 9 : 8),
                                static_cast<uint8_t>(row)};
    }
    uint16_t map[ORVANE_RESULTS_MAP_CELLS] = {};
    if (laps <= 3) {
        if (compose_scoreboard(asset, &last, times, static_cast<uint8_t>(highlight), map, true) != 1) return 0;
    } else {
        // Four and five laps are shown on the lap board; its rows are wiped by the same bands.
        if (compose_lap_map(asset, &last, times, laps, map) != 1) return 0;
        copy_background(asset, map, last.reveal_rows);
    }
    for (uint32_t b = 0; b < flow->wipe_band_count; ++b) {
        const orvane_gp_results_wipe_band& band = flow->wipe_bands[b];
        for (uint32_t r = band.first_row; r < band.first_row + band.row_count; ++r)
            for (int32_t k = 0; k < 32; ++k) {
                const int32_t target = k + band.column_shift;
                if (target >= 0 && target <= 29) map[r * 32 + target] = asset->main_map[r * 32 + k];
            }
    }
    return render_map(asset, map, frame);
}

int orvane_gp_results_render_followup_setup(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow,
                                            orvane_software_frame* frame) {
    if (flow == nullptr || !menu_art_ready(asset) || flow->followup_visible[0] == 0 ||
        flow->followup_visible[1] == 0 || flow->followup_visible[2] == 0)
        return 0;
    uint16_t map[ORVANE_RESULTS_MAP_CELLS];
    board_map_of(asset, map);
    return render_map_data_masked(asset->menu_tiles, asset->menu_tile_bytes, asset->menu_palette,
                                  asset->menu_colour_count, map, frame, nullptr);
}

int compose_record_map(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow, uint16_t* map) {
    if (asset == nullptr || flow == nullptr || map == nullptr || flow->record_visible == 0 || flow->record_count != 6 ||
        asset->name_plates == nullptr || asset->name_plate_count != ORVANE_GP_RESULTS_NAME_PLATES ||
        asset->record_block == nullptr || asset->record_block_bytes != ORVANE_GP_RESULTS_RECORD_BLOCK_BYTES ||
        asset->record_table == nullptr || asset->record_table_count != ORVANE_GP_RESULTS_RECORD_TABLE_WORDS ||
        asset->menu_map_top == nullptr || asset->menu_map_bottom == nullptr ||
        asset->menu_map_top_count != ORVANE_GP_RESULTS_MENU_MAP_TOP_WORDS ||
        asset->menu_map_bottom_count != ORVANE_GP_RESULTS_MENU_MAP_BOTTOM_WORDS)
        return 0;
    board_map_of(asset, map);
    for (const orvane_gp_results_record& rec : flow->records) {
        const int r = record_map_row(rec.kind);
        if (rec.plate >= 10 || r >= 19) return 0;
        const uint16_t a = rec.highlight != 0 ? BANK_PULSE : BANK_RECORD;
        const uint16_t* plate = asset->name_plates + 18 * rec.plate;
        uint16_t* upper = map + r * 32;
        uint16_t* lower = upper + 32;
        const uint16_t k = rec.kind <= 4 ? rec.kind : 0;
        upper[1] = static_cast<uint16_t>(a + 0x101 + k);
        lower[1] = static_cast<uint16_t>(a + 0x121 + k);
        for (int i = 0; i < 4; ++i) {
            upper[2 + i] = plate[i];
            lower[2 + i] = plate[9 + i];
        }
        for (int i = 4; i < 9; ++i) {
            upper[2 + i] = static_cast<uint16_t>((plate[i] & 0x0FFF) | a);
            lower[2 + i] = static_cast<uint16_t>((plate[9 + i] & 0x0FFF) | a);
        }
        draw_board_time_at(map, static_cast<uint32_t>(r), 13, rec.time, a);
    }
    return 1;
}

int render_record_map(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow, const uint16_t* palette,
                      const uint16_t* map, orvane_software_frame* frame, bool use_slide_columns) {
    if (asset == nullptr || flow == nullptr || palette == nullptr || map == nullptr || !has_pixels(frame) ||
        asset->menu_tiles == nullptr)
        return 0;
    orvane_results_mask_list masks{};
    placed_picture pictures[ORVANE_RESULTS_MASKS];
    uint32_t placed = 0;
    for (uint32_t i = 0; i < ORVANE_GP_RESULTS_RECORD_IMAGES; ++i) {
        const orvane_gp_results_record& rec = flow->records[i];
        const orvane_gp_results_record_image& slot = asset->record_images[i];
        if (rec.record_id == 0 || rec.record_id != slot.record_id || rec.plate == 9) continue;
        const int32_t r = record_map_row(rec.kind);
        int32_t d = 0;
        if (use_slide_columns) {
            bool found = false;
            for (uint32_t b = 0; b < std::min<uint32_t>(flow->slide_band_count, 9) && !found; ++b)
                if (flow->slide_bands[b].map_row == r) {
                    d = flow->slide_bands[b].column;
                    found = true;
                }
            if (!found) continue;
        }
        if (slot.face != nullptr) {
            if (!picture_fits(slot.face, 16)) return 0;
            pictures[placed++] = {slot.face, 8 * d + 16, 8 * r};
            masks.entries[masks.count++] = {slot.face, 8 * d + 16, 8 * r, 16};
        }
        if (slot.name != nullptr) {
            if (!picture_fits(slot.name, 40)) return 0;
            pictures[placed++] = {slot.name, 8 * d + 48, 8 * r};
            masks.entries[masks.count++] = {slot.name, 8 * d + 48, 8 * r, 40};
        }
    }
    if (render_map_data_masked(asset->menu_tiles, asset->menu_tile_bytes, palette, asset->menu_colour_count, map, frame,
                               &masks) != 1)
        return 0;
    for (uint32_t i = 0; i < placed; ++i) draw_picture(pictures[i], frame);
    return 1;
}

int orvane_gp_results_render_record_setup(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow,
                                          orvane_software_frame* frame) {
    if (!has_pixels(frame) || !menu_art_ready(asset)) return 0;
    uint16_t map[ORVANE_RESULTS_MAP_CELLS];
    if (compose_record_map(asset, flow, map) != 1) return 0;
    return render_record_map(asset, flow, asset->menu_palette, map, frame, false);
}

int orvane_gp_results_render_record_slide(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow,
                                          orvane_software_frame* frame) {
    if (flow == nullptr || !menu_art_ready(asset) || flow->slide_visible == 0 || flow->board_visible == 0 ||
        flow->slide_step < 1 || flow->slide_step > 59 || flow->slide_band_count != 9)
        return 0;
    uint16_t a[ORVANE_RESULTS_MAP_CELLS];
    if (compose_record_map(asset, flow, a) != 1) return 0;
    uint16_t b[ORVANE_RESULTS_MAP_CELLS] = {};
    for (const orvane_gp_results_slide_band& band : flow->slide_bands) {
        if (band.map_row > 18 || band.count != 2) return 0;
        for (uint32_t r = band.map_row; r <= band.map_row + 1u; ++r)
            for (uint32_t k = 0; k < 20 && band.column + k < 30; ++k) b[r * 32 + band.column + k] = a[r * 32 + k];
    }
    return render_record_map(asset, flow, asset->menu_palette, b, frame, true);
}

int orvane_gp_results_render_menu_reveal(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow,
                                         orvane_software_frame* frame) {
    if (flow == nullptr || !menu_art_ready(asset) || flow->menu_reveal_visible == 0 || flow->board_visible == 0 ||
        flow->menu_reveal_step < 1 || flow->menu_reveal_step > 5)
        return 0;
    uint16_t a[ORVANE_RESULTS_MAP_CELLS];
    if (compose_record_map(asset, flow, a) != 1) return 0;
    uint16_t b[ORVANE_RESULTS_MAP_CELLS] = {};
    for (uint32_t r = 0; r <= 18; ++r)
        if (r != 14) std::memcpy(b + r * 32, a + r * 32, 20 * sizeof(uint16_t));
    const uint32_t f = flow->menu_reveal_step;
    for (uint32_t i = 0; i < 2 * f; ++i)
        for (uint32_t j = 0; j < 2 * f; ++j) {
            const uint32_t row = i < f ? 8 + i : 20 - 2 * f + i, column = j < f ? 20 + j : 30 - 2 * f + j;
            b[row * 32 + column] = a[(14 - f + i) * 32 + 25 - f + j];
        }
    return render_record_map(asset, flow, asset->menu_palette, b, frame, false);
}

// --- Results menu window ---

int orvane_gp_results_menu_colors(const orvane_gp_results_asset* asset, uint32_t tick, uint16_t out[16]) {
    if (out == nullptr || !pulse_ready(asset)) return 0;
    const orvane_menu_palette_source source{asset->pulse_base_palette, asset->highlight_palette, asset->pulse_weights};
    return orvane_menu_palette_colors(&source, tick, out);
}

void recolor_menu_row(uint16_t* map, uint32_t item, uint16_t bank_bits) {
    if (map == nullptr || item > 4) return;
    for (uint32_t r = 9 + 2 * item; r <= 10 + 2 * item; ++r)
        for (uint32_t c = 22; c <= 28; ++c) map[r * 32 + c] = static_cast<uint16_t>((map[r * 32 + c] & 0x0FFF) | bank_bits);
}

int orvane_gp_results_render_menu_setup(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow,
                                        orvane_software_frame* frame) {
    if (flow == nullptr || flow->menu_visible[0] == 0 || flow->menu_visible[1] == 0 || flow->menu_visible[2] == 0 ||
        !menu_art_ready(asset))
        return 0;
    uint16_t map[ORVANE_RESULTS_MAP_CELLS];
    board_map_of(asset, map);
    uint16_t palette[ORVANE_GP_RESULTS_COLOURS];
    std::memcpy(palette, asset->menu_palette, sizeof palette);
    if (flow->menu_box_enabled != 0) {
        if (flow->menu_box_present == 0 || asset->highlight_palette == nullptr || asset->highlight_colour_count != 16 ||
            flow->menu_box_column + flow->menu_box_width > 32 || flow->menu_box_row + flow->menu_box_height > 32 ||
            flow->menu_box_bank >= 16)
            return 0;
        std::memcpy(palette + 16 * flow->menu_box_bank, asset->highlight_palette, 16 * sizeof(uint16_t));
        const uint16_t bits = static_cast<uint16_t>(flow->menu_box_bank << 12);
        for (uint32_t r = flow->menu_box_row; r < flow->menu_box_row + flow->menu_box_height; ++r)
            for (uint32_t c = flow->menu_box_column; c < flow->menu_box_column + flow->menu_box_width; ++c)
                map[r * 32 + c] = static_cast<uint16_t>((map[r * 32 + c] & 0x0FFF) | bits);
    }
    return render_map_data_masked(asset->menu_tiles, asset->menu_tile_bytes, palette, asset->menu_colour_count, map,
                                  frame, nullptr);
}

int orvane_gp_results_render_menu_selection(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow,
                                            uint32_t flags, uint32_t tick, orvane_software_frame* frame) {
    if (flow == nullptr || !has_pixels(frame) || !menu_art_ready(asset) || flow->board_visible == 0 ||
        flow->cursor > 4 || flow->shown_cursor > 4 || !pulse_ready(asset))
        return 0;
    uint16_t map[ORVANE_RESULTS_MAP_CELLS];
    if (compose_record_map(asset, flow, map) != 1) return 0;
    uint16_t palette[ORVANE_GP_RESULTS_COLOURS];
    if (prepare_menu_palette(asset, tick, (flags & ORVANE_GP_RESULTS_MENU_HIGHLIGHT_ITEM1) != 0, palette, map) != 1)
        return 0;
    if (flow->cursor_moving == 0) {
        if (flow->cursor_pulse != 0) recolor_menu_row(map, flow->cursor, BANK_PULSE);
        if (flow->arrow_visible != 0) place_arrow(asset, map, flow->cursor);
    }
    return render_record_map(asset, flow, palette, map, frame, false);
}

int orvane_gp_results_render_terminal(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow,
                                      uint32_t flags, uint32_t tick, orvane_software_frame* frame) {
    if (flow == nullptr || !has_pixels(frame) || !menu_art_ready(asset) || flow->state != 13 || flow->cursor >= 5 ||
        flow->dispatched == 0 || !pulse_ready(asset))
        return 0;
    uint16_t map[ORVANE_RESULTS_MAP_CELLS];
    if (compose_record_map(asset, flow, map) != 1) return 0;
    const bool highlight = (flags & ORVANE_GP_RESULTS_MENU_HIGHLIGHT_ITEM1) != 0;
    uint16_t palette[ORVANE_GP_RESULTS_COLOURS];
    if (prepare_menu_palette(asset, tick, highlight, palette, map) != 1) return 0;
    if (!(highlight && flow->cursor == 1)) recolor_menu_row(map, flow->cursor, BANK_PULSE);
    return render_record_map(asset, flow, palette, map, frame, false);
}

int orvane_gp_results_render_action_window(const orvane_gp_results_asset* asset, uint32_t cursor,
                                           uint8_t highlight_item1, uint32_t tick, orvane_software_frame* frame) {
    if (cursor > 4 || !menu_art_ready(asset) || !pulse_ready(asset)) return 0;
    uint16_t map[ORVANE_RESULTS_MAP_CELLS] = {};
    for (uint32_t r = 8; r <= 19; ++r)
        std::memcpy(map + r * 32 + 20, asset->menu_map_top + r * 32 + 20, 10 * sizeof(uint16_t));
    uint16_t palette[ORVANE_GP_RESULTS_COLOURS];
    if (prepare_menu_palette(asset, tick, highlight_item1 != 0, palette, map) != 1) return 0;
    if (!(highlight_item1 != 0 && cursor == 1)) recolor_menu_row(map, cursor, BANK_PULSE);
    place_arrow(asset, map, cursor);
    // Only the window's own cells: the board under it stays in view.
    return render_map_window(asset->menu_tiles, asset->menu_tile_bytes, palette, asset->menu_colour_count, map, frame,
                             20, 8, 10, 12);
}

int orvane_gp_results_render_action_window_open(const orvane_gp_results_asset* asset, uint32_t step,
                                                uint8_t highlight_item1, orvane_software_frame* frame) {
    if (step > 6 || asset == nullptr || asset->menu_tiles == nullptr || asset->menu_palette == nullptr ||
        asset->menu_map_top == nullptr || asset->highlight_palette == nullptr ||
        asset->menu_tile_bytes != ORVANE_GP_RESULTS_TILE_BYTES || asset->menu_colour_count != ORVANE_GP_RESULTS_COLOURS ||
        asset->menu_map_top_count != ORVANE_GP_RESULTS_MENU_MAP_TOP_WORDS || asset->highlight_colour_count != 16)
        return 0;
    uint16_t source[ORVANE_RESULTS_MAP_CELLS] = {};
    std::memcpy(source, asset->menu_map_top, ORVANE_GP_RESULTS_MENU_MAP_TOP_WORDS * sizeof(uint16_t));
    uint16_t palette[ORVANE_GP_RESULTS_COLOURS];
    std::memcpy(palette, asset->menu_palette, sizeof palette);
    if (highlight_item1 != 0) {
        std::memcpy(palette + 64, asset->highlight_palette, 16 * sizeof(uint16_t));
        recolor_menu_row(source, 1, BANK_MENU_HIGHLIGHT);
    }
    uint16_t map[ORVANE_RESULTS_MAP_CELLS] = {};
    const uint32_t a = step, m = std::min<uint32_t>(step, 5);
    for (uint32_t j = 0; j < 2 * a; ++j)
        for (uint32_t k = 0; k < 2 * m; ++k) {
            const uint32_t row = j < a ? 8 + j : 20 - 2 * a + j, column = k < m ? 20 + k : 30 - 2 * m + k;
            map[(14 - a + j) * 32 + 25 - m + k] = source[row * 32 + column];
        }
    return render_map_window(asset->menu_tiles, asset->menu_tile_bytes, palette, asset->menu_colour_count, map, frame,
                             20, 8, 10, 12);
}

// --- Lap board over the race HUD ---

namespace {

struct hud_region {
    int32_t source_column, source_row, width, height;
    int32_t column, row;  // destination at slide 0
    int32_t dx, dy;       // destination change per slide step
    int align;            // 0 left-anchored, 2 right-anchored
};

constexpr hud_region HUD_REGIONS[5] = {
    {0, 2, 4, 13, 0, 2, -1, 0, 0},
    {4, 0, 13, 4, 4, 0, 0, -1, 0},
    {22, 12, 9, 9, 22, 12, 1, 1, 2},
    {1, 16, 5, 3, 1, 16, 0, 0, 0},
    {0, 1, 3, 1, 0, 1, 0, 0, 0},
};

// The layer's logical store into a view without depth target.
void store_logical(orvane_software_frame* view, int32_t x, int32_t y, uint32_t colour) {
    const size_t s = orvane_software_frame_scale(view), stride = orvane_software_frame_stride(view);
    uint32_t* p = view->pixels + static_cast<size_t>(y) * s * stride + static_cast<size_t>(x) * s;
    for (size_t j = 0; j < s; ++j, p += stride) std::fill_n(p, s, colour);
}

}  // namespace

void lap_hud_regions(uint8_t* mask, const uint32_t* hud, uint32_t slide, orvane_software_frame* frame) {
    if (!has_pixels(frame)) return;
    const int32_t n = static_cast<int32_t>(slide);
    const int32_t w = static_cast<int32_t>(frame->width);
    orvane_software_frame left{}, right{};
    if (mask == nullptr) {
        if (hud == nullptr) return;
        orvane_software_frame_native_view(&left, frame, 0);
        orvane_software_frame_native_view(&right, frame, 2);
    }
    for (const hud_region& g : HUD_REGIONS) {
        int32_t e = w <= 240 ? 0 : -((w - 240) / 2);
        if (g.align == 2 && w > 240) e += w - 240;
        for (int32_t j = 0; j < g.height; ++j) {
            for (int32_t k = 0; k < g.width; ++k) {
                const int32_t c = g.column + g.dx * n + k, r = g.row + g.dy * n + j;
                if (c < 0 || c > 29 || r < 0 || r > 19) continue;
                for (int32_t l = 0; l < 8; ++l) {
                    for (int32_t i = 0; i < 8; ++i) {
                        if (mask != nullptr) {
                            const int32_t x = e + 8 * c + i;
                            if (x >= 0 && x <= 239) mask[(8 * r + l) * 240 + x] = 1;
                            continue;
                        }
                        const int32_t x = 8 * (g.source_column + k) + i, y = 8 * (g.source_row + j) + l;
                        if (x > 239 || y > 159) continue;
                        const uint32_t p = hud[y * 240 + x];
                        if (p != ORVANE_LAP_HUD_EMPTY) store_logical(g.align == 2 ? &right : &left, 8 * c + i, 8 * r + l, p);
                    }
                }
            }
        }
    }
}

int render_lap_map(const orvane_gp_results_asset* asset, const uint16_t* map, const uint32_t* hud, uint32_t slide,
                   orvane_software_frame* frame) {
    if (asset == nullptr || map == nullptr || !has_pixels(frame)) return 0;
    constexpr size_t AREA = 240 * 160;
    // One block: the board's scratch pixels, then the byte mask of the HUD regions.
    std::unique_ptr<uint32_t[]> block(new (std::nothrow) uint32_t[AREA + AREA / 4]());
    if (!block) return 0;
    uint32_t* scratch = block.get();
    uint8_t* mask = reinterpret_cast<uint8_t*>(scratch + AREA);
    std::fill_n(scratch, AREA, ORVANE_LAP_HUD_EMPTY);
    orvane_software_frame board{};
    orvane_software_frame_init(&board, scratch, 240, 160);
    if (render_map(asset, map, &board) != 1) return 0;
    lap_hud_regions(mask, hud, slide, frame);
    orvane_software_frame view{};
    orvane_software_frame_native_view(&view, frame, 1);
    for (int32_t y = 0; y < 160; ++y)
        for (int32_t x = 0; x < 240; ++x) {
            const size_t i = static_cast<size_t>(y) * 240 + x;
            if (mask[i] == 0 && scratch[i] != ORVANE_LAP_HUD_EMPTY) store_logical(&view, x, y, scratch[i]);
        }
    lap_hud_regions(nullptr, hud, slide, frame);
    return 1;
}

int render_laps(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow, const uint16_t* times,
                uint32_t laps, const uint32_t* hud, orvane_software_frame* frame, bool with_background) {
    if (!scoreboard_art_ready(asset) || flow == nullptr || times == nullptr || !has_pixels(frame) ||
        frame->width < 240 || frame->height < 160 || laps < 1 || laps > 5)
        return 0;
    orvane_software_frame centred{};
    uint16_t map[ORVANE_RESULTS_MAP_CELLS] = {};
    if (laps == 3) {
        if (with_background && hud == nullptr)
            return orvane_gp_results_render(asset, flow, times, ORVANE_RESULTS_NO_HIGHLIGHT, frame);
        if (flow->reveal_rows < 1 || flow->reveal_rows > 8 || flow->time_entry_count > 6 || flow->score_layout > 1)
            return 0;
        if (compose_scoreboard(asset, flow, times, ORVANE_RESULTS_NO_HIGHLIGHT, map, false) != 1) return 0;
        if (hud != nullptr) return render_lap_map(asset, map, hud, flow->reveal_rows, frame);
        return render_map(asset, map, orvane_software_frame_native_view(&centred, frame, 1));
    }
    if (flow->reveal_rows < 1 || flow->reveal_rows > 8) return 0;
    if (compose_lap_map(asset, flow, times, laps, map) != 1) return 0;
    if (hud != nullptr) return render_lap_map(asset, map, hud, flow->reveal_rows, frame);
    if (with_background) {
        copy_background(asset, map, flow->reveal_rows);
        return render_map(asset, map, frame);
    }
    return render_map(asset, map, orvane_software_frame_native_view(&centred, frame, 1));
}

int orvane_gp_results_render_laps_with_hud(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow,
                                           const uint16_t* times, uint32_t laps, const uint32_t* hud,
                                           orvane_software_frame* frame) {
    return render_laps(asset, flow, times, laps, hud, frame, false);
}

int orvane_gp_results_render_laps(const orvane_gp_results_asset* asset, const orvane_gp_results_flow* flow,
                                  const uint16_t* times, uint32_t laps, orvane_software_frame* frame) {
    return render_laps(asset, flow, times, laps, nullptr, frame, true);
}
