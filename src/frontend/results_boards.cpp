/*
 * Draws result tables for a 240 x 160 screen by filling a 32-column tile map and turning it into
 * pixels. Each board checks its input, copies the art's map with the right header, writes two map
 * rows per racer, and adds the face and name pictures after the tiles. The standings and the GP
 * time board paint into a scratch picture first, so that wipes and slides can move finished lines;
 * the slide board writes to the frame directly. No state is kept between calls, and a result of 0
 * means the input was refused or the scratch memory could not be had.
 */
#include "frontend/results_boards.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "pack/native_image.h"

namespace {

constexpr size_t AREA = 240 * 160;
constexpr uint8_t EMPTY_BAND = 0xFF;
constexpr uint16_t BANK_HIGHLIGHT = 0xE000;  // bank 14
constexpr uint16_t BANK_PLAIN = 0xF000;      // bank 15

// The drawing below uses fixed positions and indexes pixels as y * 240 + x, so no other size will
// do.
bool exact_frame(const orvane_software_frame* f) {
    return f != nullptr && f->pixels != nullptr && f->width == 240 && f->height == 160;
}

// The counts must match exactly because later code copies and indexes these arrays by the
// constants, mostly without checking again.
bool standings_art_ready(const orvane_gp_standings_asset* a) {
    return a != nullptr && a->tiles != nullptr && a->palette != nullptr && a->map != nullptr &&
           a->name_plates != nullptr && a->footer != nullptr && a->tile_bytes == ORVANE_GP_STANDINGS_TILE_BYTES &&
           a->colour_count == ORVANE_GP_STANDINGS_COLOURS && a->map_count == ORVANE_RESULTS_MAP_CELLS &&
           a->name_plate_count == ORVANE_GP_STANDINGS_NAME_PLATES &&
           a->name_plate_words == ORVANE_GP_STANDINGS_NAME_PLATE_WORDS &&
           a->footer_count == ORVANE_GP_STANDINGS_FOOTER_WORDS;
}

uint16_t bank_of(uint8_t highlight) { return highlight != 0 ? BANK_HIGHLIGHT : BANK_PLAIN; }

// Keeps the tile number and both flip bits and replaces only the palette bank: 0x1234 with bank 14
// becomes 0xE234.
uint16_t rebank(uint16_t cell, uint16_t bits) { return static_cast<uint16_t>((cell & 0x0FFF) | bits); }

// The board map: the art's map with the class (or header variant) block on `header_row` and
// `header_row + 1`, columns `header_column` .. + 2, and rows 3..19 cleared.
void board_base(const uint16_t* source, uint16_t* map, uint32_t header_row, uint32_t header_column, uint32_t variant) {
    std::memcpy(map, source, ORVANE_RESULTS_MAP_CELLS * sizeof(uint16_t));
    // The header variants lie side by side in rows 28 and 29 of the art's map, three columns each;
    // variant 2 is taken from columns 6..8.
    for (uint32_t j = 0; j < 2; ++j)
        for (uint32_t k = 0; k < 3; ++k) map[(header_row + j) * 32 + header_column + k] = source[(28 + j) * 32 + 3 * variant + k];
    std::fill(map + 3 * 32, map + 20 * 32, uint16_t{0});
}

// Has to follow board_base, which clears row 19.
void put_footer(const orvane_gp_standings_asset* a, uint16_t* map) {
    std::memcpy(map + 19 * 32 + 3, a->footer, ORVANE_GP_STANDINGS_FOOTER_WORDS * sizeof(uint16_t));
}

uint32_t opaque(uint16_t colour) { return 0xFF000000u | color_to_rgb(colour); }

// A zeroed, fully transparent picture. The allocation does not throw, so ready() must be called
// and must succeed before `frame` is used; `frame` borrows the memory owned by `pixels`.
struct scratch_frame {
    std::unique_ptr<uint32_t[]> pixels{new (std::nothrow) uint32_t[AREA]()};
    orvane_software_frame frame{};
    bool ready() {
        if (!pixels) return false;
        orvane_software_frame_init(&frame, pixels.get(), 240, 160);
        return true;
    }
};

// Digits are two tiles high, from 0x100 for the upper half and 0x120 for the lower. 47 uses tiles
// 0x104 and 0x107 over 0x124 and 0x127, and 5 is shown as 05. There is room for two digits, so
// points must stay below 100.
void board_points(uint16_t* map, uint32_t row, uint32_t column, uint16_t a, uint32_t points) {
    map[row * 32 + column] = static_cast<uint16_t>(a + 0x100 + points / 10);
    map[row * 32 + column + 1] = static_cast<uint16_t>(a + 0x100 + points % 10);
    map[(row + 1) * 32 + column] = static_cast<uint16_t>(a + 0x120 + points / 10);
    map[(row + 1) * 32 + column + 1] = static_cast<uint16_t>(a + 0x120 + points % 10);
}

// Column 26 takes the sign and column 27 a single digit, so `earned` must be 0..9.
void board_plus(uint16_t* map, uint32_t row, uint16_t a, uint32_t earned) {
    map[row * 32 + 26] = static_cast<uint16_t>(a | 0x10C);
    map[row * 32 + 27] = static_cast<uint16_t>((a + 0x100) | earned);
    map[(row + 1) * 32 + 26] = static_cast<uint16_t>(a | 0x12C);
    map[(row + 1) * 32 + 27] = static_cast<uint16_t>((a | 0x120) + earned);
}

}  // namespace

// --- standings screen ---

void draw_name(const orvane_gp_standings_asset* asset, uint16_t* map, uint32_t position, uint32_t slot,
               uint32_t character, uint8_t highlight, uint32_t glyph) {
    const uint16_t a = bank_of(highlight);
    // A plate is nine upper cells followed by nine lower ones: the first four are the face, the
    // other five the name. The callers make sure that `character` is at most 7.
    const uint16_t* p = asset->name_plates + ORVANE_GP_STANDINGS_NAME_PLATE_WORDS * character;
    const uint16_t* q = p + 9;
    uint16_t* upper = map + (3 + 2 * position) * 32;
    uint16_t* lower = upper + 32;
    // `glyph` counts from 0: glyph 0 picks tile 0x101, the same one board_points uses for the
    // digit 1.
    upper[1] = static_cast<uint16_t>(a + 0x101 + glyph);
    lower[1] = static_cast<uint16_t>(a + 0x121 + glyph);
    const bool face = slot < 8 && asset->face_images[slot] != nullptr;
    const bool name = slot < 8 && asset->name_images[slot] != nullptr;
    // The face picture covers columns 4 and 5, so only the cells on either side of it are written.
    if (face) {
        upper[3] = p[0];
        upper[6] = p[3];
        lower[3] = q[0];
        lower[6] = q[3];
    } else {
        for (int k = 0; k < 4; ++k) {
            upper[3 + k] = p[k];
            lower[3 + k] = q[k];
        }
    }
    if (name) return;  // columns 7..11 are the name picture's
    for (int k = 4; k < 9; ++k) {
        // Only the name follows the highlight; the face cells keep the bank stored in the plate.
        upper[3 + k] = rebank(p[k], a);
        lower[3 + k] = rebank(q[k], a);
    }
}

void draw_row(const orvane_gp_standings_asset* asset, const orvane_gp_standings_session* session, uint16_t* map,
              uint32_t position) {
    const orvane_gp_cup_session& r = session->record;
    const bool switched = session->order_switched != 0;
    // Before the switch the rows follow the finish order, afterwards the cup standings. `s` is a
    // racer slot and also indexes the points arrays; slot 0 is the highlighted one.
    const uint32_t s = switched ? r.standings[position] : r.finish_order[position];
    const orvane_gp_standings_row& row = r.rows[s];
    const uint8_t highlight = s == 0 ? 1 : 0;
    draw_name(asset, map, position, s, row.character, highlight, switched ? row.standing : row.position);
    const uint16_t a = bank_of(highlight);
    const uint32_t y = 3 + 2 * position;
    board_points(map, y, 23, a, session->points_shown[s]);
    map[y * 32 + 25] = 0;
    map[(y + 1) * 32 + 25] = 0;
    // Positions count from 0, so the first four finishers show the points still to be added, and
    // only until the order switches.
    if (!switched && row.position <= 3) board_plus(map, y, a, session->points_pending[s]);
}

// Copies at most 16 lines and `max_width` columns, clipped to the target. A missing image draws
// nothing, which leaves the plate cells from draw_name visible.
void blit(orvane_software_frame* target, const orvane_native_image* image, int32_t x, int32_t y, uint32_t max_width) {
    if (target == nullptr || target->pixels == nullptr || image == nullptr) return;
    const uint32_t rows = std::min<uint32_t>(image->height, 16), columns = std::min<uint32_t>(image->width, max_width);
    for (uint32_t j = 0; j < rows; ++j) {
        const int64_t ty = static_cast<int64_t>(y) + j;
        if (ty < 0 || ty >= static_cast<int64_t>(target->height)) continue;
        for (uint32_t k = 0; k < columns; ++k) {
            const int64_t tx = static_cast<int64_t>(x) + k;
            if (tx < 0 || tx >= static_cast<int64_t>(target->width)) continue;
            const uint32_t c = orvane_native_image_pixel(image, k, j);
            // Only fully opaque pixels are copied; partly transparent ones are dropped, not
            // blended.
            if ((c >> 24) == 0xFF)
                orvane_software_frame_store(target, static_cast<size_t>(ty) * target->width + static_cast<size_t>(tx), c);
        }
    }
}

void draw_name_image(const orvane_gp_standings_asset* asset, orvane_software_frame* target, uint32_t position,
                     uint32_t slot) {
    if (slot >= 8) return;
    // Matches map row 3 + 2 * position: position 2 is at y 56, which is map row 7. The x values 32
    // and 56 are columns 4 and 7.
    const int32_t y = 24 + 16 * static_cast<int32_t>(position);
    blit(target, asset->face_images[slot], 32, y, 16);
    blit(target, asset->name_images[slot], 56, y, 40);
}

void paint_map(const orvane_gp_standings_asset* asset, const uint16_t* map, orvane_software_frame* target) {
    for (uint32_t y = 0; y < 160; ++y) {
        for (uint32_t x = 0; x < 240; ++x) {
            // A cell holds the tile number in bits 0..9, the horizontal and vertical flip in bits
            // 10 and 11, and the palette bank in bits 12..15.
            const uint16_t e = map[(y / 8) * 32 + x / 8];
            const uint32_t u = (e & 0x400) != 0 ? 7 - x % 8 : x % 8;
            const uint32_t v = (e & 0x800) != 0 ? 7 - y % 8 : y % 8;
            // A tile is 32 bytes, four per line and two pixels per byte, with the left pixel in
            // the low half. For tile 0x104, u = 3 and v = 2 give byte 8320 + 8 + 1 = 8329, high
            // half.
            const uint64_t offset = static_cast<uint64_t>(e & 0x3FF) * 32 + v * 4 + u / 2;
            uint32_t colour = 0;
            if (offset < asset->tile_bytes) {
                const uint8_t byte = asset->tiles[offset];
                const uint32_t value = (u & 1) != 0 ? byte >> 4 : byte & 0x0F;
                const uint32_t index = static_cast<uint32_t>(e >> 12) * 16 + value;
                if (value != 0 && index < asset->colour_count) colour = opaque(asset->palette[index]);
            }
            // Transparent pixels are stored too, as 0, so this overwrites the whole target and
            // must run before the face and name pictures are drawn.
            orvane_software_frame_store(target, static_cast<size_t>(y) * target->width + x, colour);
        }
    }
}

int orvane_gp_standings_render_over(const orvane_gp_standings_asset* asset,
                                    const orvane_gp_standings_session* session, orvane_software_frame* frame) {
    if (session == nullptr || !exact_frame(frame) || !standings_art_ready(asset) || session->record.engine_class >= 3)
        return 0;
    const orvane_gp_cup_session& r = session->record;
    const bool switched = session->order_switched != 0;
    // Checked for all eight places before anything is drawn, because draw_row uses these values as
    // indexes unchecked.
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t s = switched ? r.standings[i] : r.finish_order[i];
        if (s > 7 || r.rows[s].character > 7) return 0;
    }
    uint16_t map[ORVANE_RESULTS_MAP_CELLS];
    board_base(asset->map, map, 1, 15, r.engine_class);
    for (uint32_t i = 0; i < 8; ++i) draw_row(asset, session, map, i);
    put_footer(asset, map);
    scratch_frame scratch;
    if (!scratch.ready()) return 0;
    paint_map(asset, map, &scratch.frame);
    for (uint32_t i = 0; i < 8; ++i) draw_name_image(asset, &scratch.frame, i, switched ? r.standings[i] : r.finish_order[i]);

    // For each 8-pixel band of the screen, the scratch band to show there. Outside state 4 each
    // band shows itself.
    uint8_t table[20];
    for (uint8_t k = 0; k < 20; ++k) table[k] = k;
    if (session->state == 4) {
        const uint32_t e = session->wipe_mode, f = session->wipe_step;
        // Closes the racer rows from the top, one band per step. An odd step shows the upper half
        // of a row in its lower band: at 3, bands 3..5 are empty and band 6 shows band 5. At 14
        // only the last racer row and the footer are left.
        if (e == 16) {
            const uint32_t m = std::min<uint32_t>(f, 14);
            for (uint32_t k = 3; k < 3 + m; ++k) table[k] = EMPTY_BAND;
            if (m % 2 == 1) table[3 + m] = static_cast<uint8_t>(2 + m);
        } else if (e >= 17 && e <= 23) {
            // Bands 0..2, which hold the header, stay in all of these modes.
            for (uint32_t k = 3; k < 20; ++k) table[k] = EMPTY_BAND;
            // Moves bands 16..19 down and off the screen: at step 1 band 17 shows band 16, and at
            // step 4 nothing is left.
            if (e == 17) {
                for (uint32_t k = 0; k < 4; ++k)
                    if (16 + f + k <= 19) table[16 + f + k] = static_cast<uint8_t>(16 + k);
            } else if (e == 21) {
                for (int64_t k = 0; k < 3; ++k) {
                    // Brings the last racer row and the footer up from below: step 3 puts band 17
                    // on band 19, and step 5 has all three in place.
                    const int64_t row = 22 - static_cast<int64_t>(f) + k;
                    if (row >= 0 && row <= 19) table[row] = static_cast<uint8_t>(17 + k);
                }
            } else if (e == 22) {
                for (uint8_t k = 17; k < 20; ++k) table[k] = k;
                // Opens the other rows from the bottom up, two steps each. Step 5 shows band 15 in
                // band 16, and step 6 puts both halves of that row in place; from step 18 all rows
                // are open.
                if (f > 4)
                    for (uint32_t i = 4; i < std::min<uint32_t>(f, 18); ++i) {
                        if (i % 2 == 1) {
                            table[20 - i] = static_cast<uint8_t>(20 - i);
                            table[21 - i] = static_cast<uint8_t>(21 - i);
                        } else {
                            table[20 - i] = static_cast<uint8_t>(19 - i);
                        }
                    }
            }
        }
    }
    const uint32_t* source = scratch.pixels.get();
    for (uint32_t y = 0; y < 160; ++y) {
        const uint8_t b = table[y / 8];
        if (b == EMPTY_BAND) continue;
        const uint32_t* row = source + (8 * b + y % 8) * 240;
        // Transparent pixels are skipped, so whatever the frame already holds shows through.
        for (uint32_t x = 0; x < 240; ++x)
            if ((row[x] >> 24) != 0) orvane_software_frame_store(frame, y * 240 + x, row[x]);
    }
    return 1;
}

int orvane_gp_standings_render(const orvane_gp_standings_asset* asset, const orvane_gp_standings_session* session,
                               orvane_software_frame* frame) {
    if (asset == nullptr || asset->palette == nullptr || asset->colour_count == 0 || frame == nullptr ||
        frame->pixels == nullptr)
        return 0;
    // The frame is cleared before the session is checked, so a refused session leaves a plain
    // background, not the old picture.
    orvane_software_frame_clear(frame, opaque(asset->palette[0]));
    return orvane_gp_standings_render_over(asset, session, frame);
}

// --- time boards ---

void draw_board_time(uint16_t* map, uint32_t row, uint32_t time, uint16_t bank_bits) {
    draw_board_time_at(map, 3 + 2 * row, 13, time, bank_bits);
}

int orvane_time_board_render_slide(const orvane_gp_standings_asset* standings, const orvane_gp_results_asset* results,
                                   const orvane_time_board_row* rows, uint32_t count, uint32_t header_variant,
                                   const uint8_t* offsets, orvane_software_frame* frame, const uint16_t* pulse) {
    if (!exact_frame(frame) || !standings_art_ready(standings) || results == nullptr || results->board_map == nullptr ||
        results->board_map_count != ORVANE_RESULTS_MAP_CELLS || results->menu_tiles == nullptr ||
        results->menu_tile_bytes < ORVANE_GP_STANDINGS_TILE_BYTES || header_variant >= 3 || count < 1 || count > 8 ||
        rows == nullptr)
        return 0;
    for (uint32_t i = 0; i < count; ++i) {
        const orvane_time_board_row& r = rows[i];
        // Kind 2 is drawn as one digit, hence the limit of 9.
        if (r.character > 7 || r.glyph > 7 || r.highlight > 1 || r.kind > 2 || (r.kind == 2 && r.value > 9)) return 0;
    }
    // The board's tiles: the results menu tiles 0..77, then standings tiles 1..18, 32..63, 128..383.
    uint8_t tiles[ORVANE_GP_STANDINGS_TILE_BYTES];
    std::memcpy(tiles, results->menu_tiles, 78 * 32);
    // The first two standings blocks move to new places, 78..95 and 96..127. The last keeps its
    // numbers, so the digit tiles from 0x100 on work in this set as they do in the standings.
    std::memcpy(tiles + 78 * 32, standings->tiles + 1 * 32, 18 * 32);
    std::memcpy(tiles + 96 * 32, standings->tiles + 32 * 32, 32 * 32);
    std::memcpy(tiles + 128 * 32, standings->tiles + 128 * 32, 256 * 32);
    uint16_t map[ORVANE_RESULTS_MAP_CELLS];
    board_base(results->board_map, map, 0, 13, header_variant);
    for (uint32_t i = 0; i < count; ++i) {
        const orvane_time_board_row& r = rows[i];
        draw_name(standings, map, i, r.slot, r.character, r.highlight, r.glyph);
        const uint16_t a = bank_of(r.highlight);
        // Kind 2 shows a digit and kind 1 a time; kind 0 leaves the value blank.
        if (r.kind == 2) {
            map[(3 + 2 * i) * 32 + 13] = static_cast<uint16_t>(a | (0x100 + r.value));
            map[(4 + 2 * i) * 32 + 13] = static_cast<uint16_t>(a | (0x120 + r.value));
        } else if (r.kind == 1) {
            draw_board_time(map, i, r.value, a);
        }
    }
    if (count == 8) put_footer(standings, map);
    for (uint32_t y = 0; y < 160; ++y) {
        uint32_t o = 0;
        if (y >= 24 && offsets != nullptr) o = 8u * offsets[y >= 152 ? 7 : ((y / 8) - 3) / 2];
        // Starting at `o` leaves the uncovered left part of the frame as it was. Since `o` is a
        // multiple of 8, x % 8 is still the right column inside the tile.
        for (uint32_t x = o; x < 240; ++x) {
            const uint16_t e = map[(y / 8) * 32 + (x - o) / 8];
            // Guards the local tile array, which holds just 384 tiles while a cell can name 1024.
            if ((e & 0x3FF) >= 384) continue;
            const uint32_t u = (e & 0x400) != 0 ? 7 - x % 8 : x % 8;
            const uint32_t v = (e & 0x800) != 0 ? 7 - y % 8 : y % 8;
            const uint8_t byte = tiles[(e & 0x3FF) * 32 + v * 4 + u / 2];
            const uint32_t value = (u & 1) != 0 ? byte >> 4 : byte & 0x0F;
            if (value == 0) continue;
            const uint32_t bank = e >> 12;
            // The pulse colours replace bank 14 only, the bank of the highlighted rows.
            const uint16_t colour = pulse != nullptr && bank == 14 ? pulse[value] : standings->palette[bank * 16 + value];
            orvane_software_frame_store(frame, y * 240 + x, opaque(colour));
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (rows[i].slot > 7) continue;
        // The pictures take the same shift as their row, so they stay lined up with the tiles.
        const int32_t o = offsets != nullptr ? 8 * offsets[i] : 0, y = 24 + 16 * static_cast<int32_t>(i);
        blit(frame, standings->face_images[rows[i].slot], o + 32, y, 16);
        blit(frame, standings->name_images[rows[i].slot], o + 56, y, 40);
    }
    return 1;
}

int orvane_time_board_render(const orvane_gp_standings_asset* standings, const orvane_gp_results_asset* results,
                             const orvane_time_board_row* rows, uint32_t count, uint32_t header_variant,
                             orvane_software_frame* frame) {
    return orvane_time_board_render_slide(standings, results, rows, count, header_variant, nullptr, frame);
}

int orvane_battle_board_render(const orvane_gp_standings_asset* standings, const orvane_gp_results_asset* results,
                               const orvane_race_results* battle, uint32_t header_variant, orvane_software_frame* frame) {
    if (battle == nullptr || battle->form != ORVANE_RACE_RESULTS_BATTLE) return 0;
    const orvane_battle_results& b = battle->battle;
    if (b.count < 2 || b.count > 4) return 0;
    orvane_time_board_row rows[4]{};
    for (uint32_t k = 0; k < b.count; ++k) {
        const orvane_battle_results_row& r = b.rows[k];
        if (r.balloons > 3) return 0;
        // Balloons become a single digit, and racer 0 is highlighted. The rank is used as a glyph,
        // so it counts from 0.
        rows[k] = {r.balloons, r.racer, r.character, r.rank, 2, static_cast<uint8_t>(r.racer == 0 ? 1 : 0)};
    }
    return orvane_time_board_render(standings, results, rows, b.count, header_variant, frame);
}

int orvane_vs_board_render(const orvane_gp_standings_asset* standings, const orvane_gp_results_asset* results,
                           const orvane_race_results* vs, uint32_t header_variant, orvane_software_frame* frame) {
    if (vs == nullptr || vs->form != ORVANE_RACE_RESULTS_VS) return 0;
    const orvane_vs_results& v = vs->vs;
    if (v.count < 1 || v.count > 4) return 0;
    orvane_time_board_row rows[4]{};
    for (uint32_t k = 0; k < v.count; ++k) {
        const orvane_vs_results_row& r = v.rows[k];
        // The place shown is the row's index, so the rows must already be in finishing order. An
        // unfinished racer gets kind 0 and so has no time.
        rows[k] = {r.time, r.racer, r.character, static_cast<uint8_t>(k), static_cast<uint8_t>(r.unfinished == 0 ? 1 : 0),
                   static_cast<uint8_t>(r.racer == 0 ? 1 : 0)};
    }
    return orvane_time_board_render(standings, results, rows, v.count, header_variant, frame);
}

int orvane_gp_time_board_render(const orvane_gp_standings_asset* standings, const orvane_time_board_row* rows,
                                const uint8_t* points, const uint8_t* earned, const orvane_gp_time_board* board,
                                uint32_t header_variant, orvane_software_frame* frame) {
    if (!exact_frame(frame) || !standings_art_ready(standings) || header_variant >= 3 || rows == nullptr ||
        points == nullptr || earned == nullptr || board == nullptr)
        return 0;
    // A hidden board counts as success and leaves the frame alone.
    if (board->visible == 0) return 1;
    if (board->state == 10 && board->wipe_step > 3) return 0;
    // The slot must be in range here, since it indexes `points` and `earned`.
    for (uint32_t i = 0; i < 8; ++i)
        if (rows[i].character > 7 || rows[i].slot > 7 || rows[i].glyph > 7 || rows[i].highlight > 1) return 0;
    uint16_t map[ORVANE_RESULTS_MAP_CELLS];
    board_base(standings->map, map, 1, 15, header_variant);
    for (uint32_t i = 0; i < 8; ++i) {
        const orvane_time_board_row& r = rows[i];
        draw_name(standings, map, i, r.slot, r.character, r.highlight, r.glyph);
        const uint16_t a = bank_of(r.highlight);
        const uint32_t y = 3 + 2 * i;
        // Times are shown up to state 9 and points from state 10 on, so the two wipes below hide
        // the change between them.
        if (board->state < 10) {
            draw_board_time_at(map, y, 22, r.value, a);
        } else {
            board_points(map, y, 23, a, points[r.slot]);
            if (r.glyph <= 3) board_plus(map, y, a, earned[r.slot]);
        }
    }
    const auto clear_columns = [&](uint32_t first, uint32_t last) {
        for (uint32_t y = 3; y <= 18; ++y)
            for (uint32_t c = first; c <= last; ++c) map[y * 32 + c] = 0;
    };
    const uint32_t w = board->wipe_step;
    if (board->state == 9) {
        // Closes from both sides towards the middle: step 1 clears columns 21 and 28, and by step
        // 4 all of 21..28 are gone.
        for (uint32_t k = 1; k <= std::min<uint32_t>(w, 4); ++k) {
            clear_columns(20 + k, 20 + k);
            clear_columns(29 - k, 29 - k);
        }
    } else if (board->state == 10 && w < 4) {
        // Opens from the middle outwards: step 0 leaves only columns 24 and 25 between the cleared
        // sides, and step 3 hides just columns 20 and 29.
        const uint32_t c = 4 - w;
        if (c > 0) {
            clear_columns(20, 19 + c);
            clear_columns(30 - c, 29);
        }
    }
    put_footer(standings, map);
    scratch_frame scratch;
    if (!scratch.ready()) return 0;
    paint_map(standings, map, &scratch.frame);
    for (uint32_t i = 0; i < 8; ++i) draw_name_image(standings, &scratch.frame, i, rows[i].slot);
    const uint32_t* source = scratch.pixels.get();
    for (uint32_t y = 0; y < 160; ++y) {
        const uint32_t o = board->state == 5 && y >= 24 && y < 152 ? 8u * board->offsets[(y - 24) / 16] : 0;
        for (uint32_t x = o; x < 240; ++x) {
            const uint32_t p = source[y * 240 + x - o];
            if ((p >> 24) != 0) orvane_software_frame_store(frame, y * 240 + x, p);
        }
    }
    return 1;
}
