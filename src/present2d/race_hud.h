// The race HUD, drawn the way the base game draws it: 8x8 tiles of the course's HUD art in fixed
// cells of the 240x160 screen, coloured through the HUD palette. On a wider frame each tile goes
// into the left, centred or right 240-column view by its x (below 104, 104 to 143, 144 on).
// Also the fallback HUD without HUD art, the course map background, the Time Trial speedometer
// and the slide-in of the HUD bands, and the GP layers (rank column, portraits, coin counter).
// Nothing here allocates; every call draws straight into the caller's frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/gp_screen_assets.h"
#include "pack/hud_layout.h"
#include "pack/native_image.h"
#include "pack/presentation.h"
#include "frame/software_frame.h"

// The GP HUD views of the course presentation: portrait slots and tiles (tile numbers 0x080 to
// 0x09F), the course map tiles (0x100 to 0x13F), rank layouts and the colour tables.
using orvane_gp_hud_art = orvane_gp_race_hud_asset;

// Filled by the race scene renderer every frame.
struct orvane_hud_state {
    uint8_t lap;  // 0-based
    uint8_t lap_count;
    uint32_t race_ticks;
    uint8_t roulette;        // non-zero while the item roulette spins
    uint8_t roulette_frame;  // the roulette's picture step
    uint8_t item_visible;
    uint8_t hide_laps;
    uint16_t item;
    uint8_t clock_mode;  // 0 race time, 1 and 3 no clock digits, 2 clock_number
    uint16_t clock_number;
    uint32_t clock_centiseconds;
    uint8_t use_clock_centiseconds;
};

// The top HUD: 0 drawn, 1 not drawn (missing state, frame pixels or a minimap view of 6 x 5
// entries, or an item to show without the asset's item graphics). Without a HUD asset the
// fallback HUD is drawn.
int orvane_hud_render_with_asset(const orvane_minimap_asset* minimap, const orvane_hud_asset* hud,
                                 const orvane_hud_state* state, orvane_software_frame* frame);
int orvane_hud_render_without_minimap_with_asset(const orvane_minimap_asset* minimap, const orvane_hud_asset* hud,
                                                 const orvane_hud_state* state, orvane_software_frame* frame);
// The fallback HUD after the same checks; 0 drawn, 1 not drawn.
int orvane_hud_render(const orvane_minimap_asset* minimap, const orvane_hud_state* state,
                      orvane_software_frame* frame);
// The course map background at (176, 96). 1 drawn; 0 for a missing argument or pixels, art
// without course map tiles or an asset without 96 colours.
int orvane_hud_render_course_map(const orvane_gp_hud_art* art, const orvane_hud_asset* hud,
                                 orvane_software_frame* frame);
// The needle's sine-table index for a speed: 128 at rest, 896 from 0x6000800 on.
uint32_t orvane_hud_speedometer_index(int32_t speed);
// The Time Trial speedometer in the left view. 1 drawn; 0 for a missing image, a sine table
// under 1024 entries or a missing frame.
int orvane_hud_render_speedometer(const orvane_native_image* dial, const orvane_native_image* needle, int32_t speed,
                                  const int32_t* sine, size_t sine_entries, orvane_software_frame* frame);
// Copies a fully drawn HUD layer into the frame with its three bands slid in (step 10 in place,
// step 0 80 pixels out). 1 drawn; 0 for missing pixels, a step above 10, frames that differ in
// size or scale, or frames under 240 x 160.
int orvane_hud_render_entry_bands(const orvane_software_frame* layer, uint32_t step, uint32_t key_colour,
                                  orvane_software_frame* frame);

// --- GP layers: the rank column with portraits, the coin counter and the course map, drawn
// from the GP HUD art with the HUD palette patched per frame by the live colours. ---

// The coin counter at (0, 8) with the asset's own palette. 1 drawn; 0 without 96 colours, frame
// pixels, or for more than 99 coins.
int orvane_hud_render_gp_coins(const orvane_hud_asset* hud, uint32_t coins, orvane_software_frame* frame);
// The GP layer from a rank (0 = first): steady layout, four portraits (0xFF leaves a place
// empty), course map and coin counter. options bit 0x04 flashes palette 11's colours 9 and 10
// (the race tick count is passed). 1 drawn; 0 without the art's rank colours or 96 colours, for
// more than 99 coins, a rank above 7, or a failed background layer.
int orvane_hud_render_gp_race(const orvane_gp_hud_art* art, const orvane_hud_asset* hud, uint32_t rank,
                              const uint8_t characters[4], uint32_t coins, uint32_t options,
                              orvane_software_frame* frame);
// The GP layer from the live rank and coin records: 52 rank map entries (tile number 255 is the
// art's dynamic tile), 4 rank colours, 3 coin tiles, 3 coin colours, 2 separator colours.
int orvane_hud_render_gp_race_owned(const orvane_gp_hud_art* art, const orvane_hud_asset* hud, uint32_t rank,
                                    const uint8_t characters[4], const uint16_t* rank_map,
                                    const uint16_t* rank_colours, const uint16_t* coin_tiles,
                                    const uint16_t* coin_colours, const uint16_t* separator_colours,
                                    orvane_software_frame* frame);
// The background layer without a live map.
int orvane_hud_render_gp_race_bg0(const orvane_gp_hud_art* art, const orvane_hud_asset* hud, uint32_t rank,
                                  const uint8_t characters[4], uint32_t options, orvane_software_frame* frame);
// The turn cue: 12 entries (palette 12, tile numbers 100 to 111, 0 skipped) from the cue pixels
// at (104 + 8 (i mod 4), 40 + 8 (i div 4)) with palette entries 41 to 44 set to the 4 colours.
// 1 drawn; 0 for a missing argument, an asset without 96 colours or a bad entry.
int orvane_hud_render_gp_turn_cue(const orvane_hud_asset* hud, const uint16_t* entries, const uint8_t* cue_pixels,
                                  const uint16_t* colours, orvane_software_frame* frame);

// --- The entrance: the first ticks of the base game's GP HUD, drawn from a race tick. Nothing
// in the system calls these yet. Each draws nothing and returns 0 outside its window (from its
// first tick to the given tick limit, inclusive: the base game's limits are 2629, and 2749 for
// the hit continuation) or without its art;
// tile numbers resolve as for the GP layers, and 0x070 to 0x073 to the given item picture. ---

constexpr uint32_t ORVANE_GP_ENTRANCE_LIMIT = 2629;
constexpr uint32_t ORVANE_GP_ENTRANCE_HIT_LIMIT = 2749;

// What the live entrance draws besides the top HUD.
struct orvane_gp_live_entrance {
    const uint8_t* item_tiles;     // 128 bytes: tile numbers 0x070 to 0x073, or null
    uint32_t rank;                 // 0 = first
    uint8_t characters[4];         // 0xFF leaves a portrait place empty
    const uint16_t* rank_colours;  // 4, or null: the entrance's own blink
    const uint16_t* rank_map;      // 52 precomputed entries, or null: the steady layout
    const uint16_t* coin_tiles;    // 3, or null: 0xC020, 0xB010, 0xB012
    const uint16_t* coin_colours;  // 3, or null: the palette's own
    uint32_t clock_value;          // hundredths
    const uint8_t* extra_tiles;    // tile numbers 224 to 234 (11 tiles), or null
};

// The course map sliding in from the right edge from tick 1339, in place from 1346.
int orvane_hud_render_gp_course_map_entrance(const orvane_gp_hud_art* art, const orvane_hud_asset* hud,
                                             uint32_t tick, uint32_t limit, orvane_software_frame* frame);
// From tick 1343: the course map entrance, the item box descending and the lap and clock labels
// and lap figures dropping in.
int orvane_hud_render_gp_top_entrance(const orvane_gp_hud_art* art, const orvane_hud_asset* hud,
                                      const uint8_t* item_tiles, uint32_t tick, uint32_t limit,
                                      orvane_software_frame* frame);
// From tick 1349: the top entrance, the background layer, the coin tiles, the clock and the
// extra tile block.
int orvane_hud_render_gp_live_entrance(const orvane_gp_hud_art* art, const orvane_hud_asset* hud,
                                       const orvane_gp_live_entrance* live, uint32_t tick, uint32_t limit,
                                       orvane_software_frame* frame);
// The same with a precomputed rank map and rank colours (latched), and with coin data too
// (coin latched, hit continuation); 0 when those are missing.
int orvane_hud_render_gp_live_latched(const orvane_gp_hud_art* art, const orvane_hud_asset* hud,
                                      const orvane_gp_live_entrance* live, uint32_t tick, uint32_t limit,
                                      orvane_software_frame* frame);
int orvane_hud_render_gp_live_coin_latched(const orvane_gp_hud_art* art, const orvane_hud_asset* hud,
                                           const orvane_gp_live_entrance* live, uint32_t tick, uint32_t limit,
                                           orvane_software_frame* frame);
int orvane_hud_render_gp_live_coin_hit_continuation(const orvane_gp_hud_art* art, const orvane_hud_asset* hud,
                                                    const orvane_gp_live_entrance* live, uint32_t tick,
                                                    uint32_t limit, orvane_software_frame* frame);
