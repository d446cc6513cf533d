/*
 * Draws the finishing order as a row of framed portraits, four tile rows high. The rival pass
 * checks the standings, composes frames and portrait tiles in a tile map, draws the map through a
 * centred view and then lays the supplied images on top. The player pass has no map: it draws one
 * frame straight over the result, with a template chosen by whether it and the next entry have
 * settled. It relies on the rival pass's checks, so it has to run second.
 */
#include "present2d/finish_portraits.h"

#include <cstring>

#include "base/payload_bytes.h"
#include "present2d/race_hud_tiles.h"

namespace {

constexpr uint32_t k_rows = 4;
constexpr uint32_t k_columns = 32;
// Thirty columns of 8 pixels fill the 240-pixel view; map columns 30 and 31 only take the part of
// a frame that runs off the right edge.
constexpr uint32_t k_drawn_columns = 30;
constexpr int64_t k_strip_y = 80;
constexpr uint32_t k_bank_a = 4;
constexpr uint32_t k_bank_b = 148;
constexpr uint32_t k_template_stride = ORVANE_GP_RACE_HUD_FINISH_FRAME_BYTES;

using strip_map = uint16_t[k_rows][k_columns];

bool has_finish_board(const orvane_gp_hud_art* art) {
    return art->finish_frames != nullptr && art->finish_patterns != nullptr;
}

uint16_t template_entry(const orvane_gp_hud_art* art, uint32_t bank, uint32_t index, uint32_t tile) {
    return orvane_le16(art->finish_frames + bank + index * k_template_stride + 2 * tile);
}

// The portrait record's tile: 0 upper left, 1 upper right, 2 lower left, 3 lower right.
uint16_t portrait_tile(const orvane_gp_hud_art* art, int16_t portrait, uint32_t corner) {
    return orvane_le16(art->finish_patterns + portrait * ORVANE_GP_RACE_HUD_FINISH_PATTERN_BYTES + 4 + 2 * corner);
}

bool has_image(const orvane_native_image* portraits, uint8_t racer) {
    return portraits != nullptr && portraits[racer].pixels != nullptr && portraits[racer].width > 0 &&
           portraits[racer].height > 0;
}

// One strip tile through the HUD's given-pixels drawer in the centred view.
void draw_strip_tile(orvane_software_frame* centre, const orvane_hud_asset* hud, const orvane_gp_hud_art* art,
                     uint16_t entry, uint32_t column, uint32_t row) {
    if (entry == 0) return;
    const uint8_t* pixels = resolve_tile(hud, art, entry & 0x3FF);
    if (pixels != nullptr) draw_gp_bg0_tile(centre, hud, entry, 8 * column, k_strip_y + 8 * row, 0, pixels);
}

// The racer's image at (8 d + 8, 88): opaque pixels only, through the frame's depth test.
void draw_portrait_image(orvane_software_frame* frame, const orvane_native_image* image, uint32_t d) {
    const size_t offset = frame->width > ORVANE_NATIVE_WIDTH ? (frame->width - ORVANE_NATIVE_WIDTH) / 2 : 0;
    for (uint32_t y = 0; y < 16 && y < image->height; ++y)
        for (uint32_t x = 0; x < 16 && x < image->width; ++x) {
            // The image starts one tile inside the frame: with d = 3 it covers x 32 to 47, over
            // the strip's middle two tile rows.
            const uint32_t sx = 8 * d + 8 + x;
            if (sx > 239) continue;
            const uint32_t colour = orvane_native_image_pixel(image, x, y);
            if ((colour >> 24) != 0xFF) continue;
            orvane_software_frame_rect(frame, offset + sx, 88 + y, 1, 1, colour);
        }
}

void place(strip_map map, uint32_t row, uint32_t column, uint16_t entry) {
    // Only the column is checked, so row must be below k_rows. A frame at column 30 keeps its
    // first two columns and loses the other two.
    if (column < k_columns) map[row][column] = entry;
}

int render_gp_finish_rivals(const orvane_gp_hud_art* art, const orvane_hud_asset* hud,
                            const orvane_finish_standings* standings, const orvane_native_image* portraits,
                            orvane_software_frame* frame) {
    if (frame == nullptr || frame->pixels == nullptr || standings == nullptr || hud == nullptr || art == nullptr)
        return 0;
    if (standings->count == 0 || standings->count > 8 || standings->player >= standings->count) return 0;
    if (hud->palette == nullptr || hud->colour_count < 96) return 0;
    if (!has_finish_board(art)) return 1;

    strip_map map{};
    for (uint32_t i = 0; i < standings->count; ++i) {
        const orvane_finish_standing& e = standings->entries[i];
        if (e.portrait < 0) continue;
        // This comes before the player is skipped, so the player's entry is checked too, and
        // before any drawing, so a bad entry leaves the frame untouched.
        if (e.portrait > 7 || e.racer >= standings->count) return 0;
        if (e.racer == standings->player || e.column >= k_columns) continue;
        // The first entry of each group of four gets template 0, the others template 3. Settled
        // frames are 4 columns wide but 3 apart: entries 0 and 1 at columns 0 and 3 both write
        // column 3, and the later entry wins.
        const uint32_t t = (i == 0 || i == 4) ? 0 : 3;
        for (uint32_t r = 0; r < k_rows; ++r)
            for (uint32_t c = 0; c < 4; ++c) place(map, r, e.column + c, template_entry(art, k_bank_a, t, 4 * r + c));
        const bool image = has_image(portraits, e.racer);
        // Corner 2 lands in row 2, column + 1. With an image the four inner cells are emptied, so
        // no portrait tile shows through its transparent pixels.
        for (uint32_t corner = 0; corner < 4; ++corner)
            place(map, 1 + corner / 2, e.column + 1 + corner % 2, image ? 0 : portrait_tile(art, e.portrait, corner));
    }

    orvane_software_frame centre{};
    if (orvane_software_frame_native_view(&centre, frame, 1) == nullptr) return 0;
    if (frame->depth != nullptr) centre.depth = frame->depth;  // the tile drawer skips depth-tested frames
    for (uint32_t r = 0; r < k_rows; ++r)
        for (uint32_t c = 0; c < k_drawn_columns; ++c) draw_strip_tile(&centre, hud, art, map[r][c], c, r);

    // Images wait for a second pass so that the tiles of an overlapping neighbour are not drawn
    // after them.
    for (uint32_t i = 0; i < standings->count; ++i) {
        const orvane_finish_standing& e = standings->entries[i];
        if (e.portrait < 0 || e.racer == standings->player || e.column >= k_columns) continue;
        if (has_image(portraits, e.racer)) draw_portrait_image(frame, &portraits[e.racer], e.column);
    }
    return 1;
}

// The column a racer in place k settles in: three columns a place, five more for the second
// group of four.
uint32_t settled_column(uint32_t k) { return 3 * k + (k > 3 ? 5 : 0); }

void draw_player(const orvane_gp_hud_art* art, const orvane_hud_asset* hud,
                 const orvane_finish_standings* standings, const orvane_native_image* portraits, uint32_t tick,
                 orvane_software_frame* frame) {
    for (uint32_t j = 0; j < standings->count; ++j) {
        const orvane_finish_standing& e = standings->entries[j];
        if (e.racer != standings->player || e.portrait < 0) continue;
        // Place 3 settles in column 9, place 4 in 17 and place 7 in 26, whose frame ends in column
        // 29, the last one drawn.
        const bool settled = e.column == settled_column(j);
        const bool next_settled = j + 1 < standings->count && standings->entries[j + 1].portrait >= 0 &&
                                  standings->entries[j + 1].column == settled_column(j + 1);
        // Clearing bit 2 gives the position within the group of four, so 5 becomes 1. With entry 5
        // at column 20 and entry 6 at 23, t is 2; if entry 6 is elsewhere, t is 3. An unsettled
        // player keeps template 0.
        const uint32_t u = j & ~4u;
        uint32_t t = 0;
        if (settled && next_settled)
            t = u == 0 ? 1 : u == 3 ? 3
                                    : 2;
        else if (settled)
            t = u != 0 ? 3 : 0;
        const uint32_t bank = tick % 12 < 6 ? k_bank_a : k_bank_b;

        orvane_software_frame centre{};
        if (orvane_software_frame_native_view(&centre, frame, 1) == nullptr) return;
        if (frame->depth != nullptr) centre.depth = frame->depth;
        for (uint32_t r = 0; r < k_rows; ++r)
            for (uint32_t c = 0; c < 4; ++c)
                if (e.column + c <= 29)
                    draw_strip_tile(&centre, hud, art, template_entry(art, bank, t, 4 * r + c), e.column + c, r);
        if (has_image(portraits, e.racer)) {
            draw_portrait_image(frame, &portraits[e.racer], e.column);
        } else {
            // These tiles go over the full template, so a portrait entry of 0 leaves the frame's
            // own tile showing; in the rivals' map it empties the cell.
            for (uint32_t corner = 0; corner < 4; ++corner)
                if (e.column + 1 + corner % 2 <= 29)
                    draw_strip_tile(&centre, hud, art, portrait_tile(art, e.portrait, corner),
                                    e.column + 1 + corner % 2, 1 + corner / 2);
        }
        return;
    }
}

}  // namespace

int orvane_hud_render_quick_finish_portraits(const orvane_gp_hud_art* art, const orvane_hud_asset* hud,
                                             const orvane_finish_standings* standings,
                                             const orvane_native_image* portraits, orvane_software_frame* frame) {
    return render_gp_finish_rivals(art, hud, standings, portraits, frame);
}

int orvane_hud_render_gp_finish_portraits(const orvane_gp_hud_art* art, const orvane_hud_asset* hud,
                                          const orvane_finish_standings* standings,
                                          const orvane_native_image* portraits, uint32_t tick,
                                          orvane_software_frame* frame) {
    if (!render_gp_finish_rivals(art, hud, standings, portraits, frame)) return 0;
    // The rival pass also returns 1 without a finish board, and draw_player would then read
    // through null art pointers.
    if (has_finish_board(art)) draw_player(art, hud, standings, portraits, tick, frame);
    return 1;
}
