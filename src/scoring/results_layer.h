// The tile-map layer of the classic results screens: 32 x 32 maps of 16-bit cells (tile number
// in bits 0..9, flips in bits 10 and 11, palette bank in bits 12..15) over 4-bit tiles and BGR555
// palettes, painted into the left 240 x 160 logical pixels of a frame; and the two panels the race
// picture shows with it, the finishing rank and the coin count. It stands here, below the race
// drawing, because the race HUD draws the rank panel as its position display.
//
// Every render reads its inputs without changing them, allocates nothing, and returns 1 drawn or
// 0 refused. Under an active depth target the layer writes nothing (and still returns 1).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/gp_screen_assets.h"
#include "frame/software_frame.h"

constexpr size_t ORVANE_RESULTS_MAP_CELLS = 1024;  // 32 x 32
constexpr uint32_t ORVANE_RESULTS_MAP_SIDE = 32;
constexpr uint32_t ORVANE_RESULTS_MASKS = 12;
constexpr uint8_t ORVANE_RESULTS_NO_HIGHLIGHT = 255;

// A 16-pixel-high hole in the map where a picture is drawn afterwards.
struct orvane_results_mask {
    const orvane_native_image* image;
    int32_t x;
    int32_t y;
    int32_t width;
};

struct orvane_results_mask_list {
    orvane_results_mask entries[ORVANE_RESULTS_MASKS];
    uint32_t count;
};

// Paints the 240 x 160 area row by row; 0 (keeping the rows drawn) at the first cell whose tile
// lies beyond `tile_bytes` or whose bank lies beyond `palette_count`, or for a frame below 240 x 160.
int render_map_data_masked(const uint8_t* tiles, uint64_t tile_bytes, const uint16_t* palette, uint64_t palette_count,
                           const uint16_t* map, orvane_software_frame* frame, const orvane_results_mask_list* masks);
// The same for the map's cells from (column, row), `columns` x `rows` of them: a window drawn
// over a picture leaves the picture outside it as it was.
int render_map_window(const uint8_t* tiles, uint64_t tile_bytes, const uint16_t* palette, uint64_t palette_count,
                      const uint16_t* map, orvane_software_frame* frame, uint32_t column, uint32_t row,
                      uint32_t columns, uint32_t rows);

// The results palette with bank 12 taken from the rank palette when both are complete, else the
// results palette itself; `scratch` holds the copy.
const uint16_t* results_palette_with_rank_bank(const orvane_gp_results_asset* asset,
                                               uint16_t scratch[ORVANE_GP_RESULTS_COLOURS]);

// `map` over the results tiles and the palette above, without masks; 0 for missing art.
int render_map(const orvane_gp_results_asset* asset, const uint16_t* map, orvane_software_frame* frame);

// Stamps a pattern record (16-bit width, 16-bit height, cells) of `byte_size` bytes: non-zero
// cells only, those past column or row 31 dropped. 0 for a missing record or a size that is not
// 4 + 2 * width * height.
int copy_pattern(uint16_t* map, const uint16_t* record, uint64_t byte_size, uint32_t column, uint32_t row);

// The big two-row time (empty column, minutes, mark, seconds, mark, hundredths) at (column, row),
// each cell ORed with `bank_bits`; 60000 and above show 9'59"99. 0, writing nothing, when the
// cells would leave the map (column above 24 or row above 30).
int draw_time(uint16_t* map, const uint16_t* glyphs, uint16_t time, uint32_t column, uint32_t row,
              uint16_t bank_bits);

// The board digits of the record board and the time boards on map rows `row` and `row + 1` from
// `column`: minutes, mark 0x10A, two seconds digits, mark 0x10B, two hundredths digits, upper
// tiles from 0x100 and lower from 0x120, each ORed with `bank_bits`; the time is capped at
// 59999. Callers keep the seven cells inside the map.
void draw_board_time_at(uint16_t* map, uint32_t row, uint32_t column, uint32_t time, uint16_t bank_bits);

// The background pieces of `main_map` for a reveal step: the top band moving up, the lower
// right block moving right and down, and the fixed block.
void copy_background(const orvane_gp_results_asset* asset, uint16_t* map, uint32_t step);

// The finishing rank (0..7) at (8, 128); a colour table (8 x 4 BGR555) replaces the pixel values
// 9..12 for the rank.
int orvane_gp_results_render_rank(const orvane_gp_results_asset* asset, uint32_t rank, orvane_software_frame* frame);
int orvane_gp_results_render_rank_with_colors(const orvane_gp_results_asset* asset, uint32_t rank,
                                              const uint16_t* colours, orvane_software_frame* frame);

// The coin count (0..99) in two digits beside the coin tile, on map row 1.
int orvane_gp_results_render_coins(const orvane_gp_results_asset* asset, uint32_t coins, orvane_software_frame* frame);
