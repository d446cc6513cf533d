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
#include "present2d/frame/software_frame.h"

// The GP HUD views of the course presentation: portrait slots and tiles (tile numbers 0x080 to
// 0x09F), the course map tiles (0x100 to 0x13F), rank layouts and the colour tables.
using orvane_gp_hud_art = orvane_gp_race_hud_asset;

// Filled by the race scene renderer every frame.
struct orvane_hud_state {
    uint8_t lap;        // 0-based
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
