// The GP standings screen and the time, Battle, VS and GP time boards: eight racer rows of
// position glyph, name plate with face and name pictures, and a time, balloon count or points,
// drawn from the standings art into a frame of exactly 240 x 160 logical pixels with opaque
// colours. Each render returns 1 drawn or 0 refused and prints nothing.
#pragma once

#include <cstdint>

#include "frontend/results_flow.h"
#include "frontend/results_tables.h"
#include "scoring/results_layer.h"
#include "frontend/standings.h"

// --- standings screen ---
int orvane_gp_standings_render(const orvane_gp_standings_asset* asset, const orvane_gp_standings_session* session,
                               orvane_software_frame* frame);
int orvane_gp_standings_render_over(const orvane_gp_standings_asset* asset,
                                    const orvane_gp_standings_session* session, orvane_software_frame* frame);
void draw_row(const orvane_gp_standings_asset* asset, const orvane_gp_standings_session* session, uint16_t* map,
              uint32_t position);
// The position glyph and name plate of board position `position` (0..7), leaving room for the
// pictures of racer `slot`.
void draw_name(const orvane_gp_standings_asset* asset, uint16_t* map, uint32_t position, uint32_t slot,
               uint32_t character, uint8_t highlight, uint32_t glyph);
void draw_name_image(const orvane_gp_standings_asset* asset, orvane_software_frame* target, uint32_t position,
                     uint32_t slot);
// The fully opaque pixels of at most `max_width` x 16 of the picture at logical (x, y).
void blit(orvane_software_frame* target, const orvane_native_image* image, int32_t x, int32_t y, uint32_t max_width);
// Every pixel of the 240 x 160 area, opaque colours or 0, into a scale-1 target.
void paint_map(const orvane_gp_standings_asset* asset, const uint16_t* map, orvane_software_frame* target);

// --- time boards ---
struct orvane_time_board_row {
    uint32_t value;     // hundredths (kind 1) or a number 0..9 (kind 2)
    uint8_t slot;       // racer whose pictures are drawn; above 7 none
    uint8_t character;  // name plate 0..7
    uint8_t glyph;      // position glyph 0..7
    uint8_t kind;       // 0 name only, 1 time, 2 number
    uint8_t highlight;  // 0 or 1
};

void draw_board_time(uint16_t* map, uint32_t row, uint32_t time, uint16_t bank_bits);
// `pulse` is null, or 16 colours that replace the highlight bank (14) while the board's menu
// colours pulse.
int orvane_time_board_render_slide(const orvane_gp_standings_asset* standings, const orvane_gp_results_asset* results,
                                   const orvane_time_board_row* rows, uint32_t count, uint32_t header_variant,
                                   const uint8_t* offsets, orvane_software_frame* frame,
                                   const uint16_t* pulse = nullptr);
int orvane_time_board_render(const orvane_gp_standings_asset* standings, const orvane_gp_results_asset* results,
                             const orvane_time_board_row* rows, uint32_t count, uint32_t header_variant,
                             orvane_software_frame* frame);
int orvane_battle_board_render(const orvane_gp_standings_asset* standings, const orvane_gp_results_asset* results,
                               const orvane_race_results* battle, uint32_t header_variant, orvane_software_frame* frame);
int orvane_vs_board_render(const orvane_gp_standings_asset* standings, const orvane_gp_results_asset* results,
                           const orvane_race_results* vs, uint32_t header_variant, orvane_software_frame* frame);
// In display state 10 a wipe step above 3 is refused (the board logic never goes there).
int orvane_gp_time_board_render(const orvane_gp_standings_asset* standings, const orvane_time_board_row* rows,
                                const uint8_t* points, const uint8_t* earned, const orvane_gp_time_board* board,
                                uint32_t header_variant, orvane_software_frame* frame);
