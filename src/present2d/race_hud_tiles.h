// The HUD's tile drawing shared by the HUD layers and the finish strip (internal to present2d).
#pragma once

#include <cstdint>

#include "present2d/race_hud.h"

// One 8 x 8 tile from given pixel data at (x, y) of the 240-column view chosen by x, each visible
// pixel filling its scale-by-scale block; nothing while the frame's depth test is active. Option
// bit 0x04 flashes palette 11's colours 9 and 10.
void draw_gp_bg0_tile(orvane_software_frame* frame, const orvane_hud_asset* hud, uint16_t entry, int64_t x,
                      int64_t y, uint32_t options, const uint8_t* pixels);
// The pixels a tile number refers to: the HUD asset's tiles up to 127, the GP HUD art's portrait
// tiles (0x080 to 0x09F) and course map tiles (0x100 to 0x13F); null for none.
const uint8_t* resolve_tile(const orvane_hud_asset* hud, const orvane_gp_hud_art* art, uint32_t n);
