// The classic pause menu drawn over the frozen race picture: the picture darkens, a window opens
// from the centre and the items appear, the highlighted one optionally cycling through a palette.
// The graphics options sub-page, when open, is drawn in its place.
#pragma once

#include <cstdint>

#include "frontend/graphics_page.h"
#include "frontend/menu_image.h"
#include "frontend/pause_menu.h"

constexpr uint32_t ORVANE_PAUSE_WINDOW_FIVE = 0x24000;
constexpr uint32_t ORVANE_PAUSE_WINDOW_THREE = 0x24001;
constexpr uint32_t ORVANE_PAUSE_WINDOW_TWO = 0x24002;
constexpr uint32_t ORVANE_PAUSE_LABEL = 0x240FF;  // + item id
constexpr uint32_t ORVANE_PAUSE_LABEL_HIGHLIGHT = 0x241FF;
constexpr uint32_t ORVANE_PAUSE_CURSOR = 0x24300;

// Two 16-colour BGR555 palettes and 64 Q15 weights, borrowed from the course's presentation.
struct orvane_menu_palette_source {
    const uint16_t* first;
    const uint16_t* second;
    const uint16_t* weights;
};

// 1 with the 16 blended colours for `tick`; 0 when the source or any of its pointers is null.
int orvane_menu_palette_colors(const orvane_menu_palette_source* source, uint32_t tick, uint16_t out[16]);
int orvane_pause_menu_render_menu_palette(const orvane_asset_pack* pack, const orvane_pause_menu* menu,
                                          const orvane_menu_palette_source* source, orvane_software_frame* frame);
int orvane_pause_menu_render_menu(const orvane_asset_pack* pack, const orvane_pause_menu* menu,
                                  orvane_software_frame* frame);
// The standard five-item menu at `cursor` (0..4, else 1) and opening timer.
int orvane_pause_menu_render(const orvane_asset_pack* pack, uint32_t cursor, uint8_t opening_timer,
                             orvane_software_frame* frame);

// The graphics options page in the classic style, into a 240 x 160 frame: a full-screen panel
// headed "GRAPHICS", six of the eleven rows around the cursor, and the notice or the key hint.
void orvane_graphics_render_classic(const orvane_asset_pack* pack, orvane_software_frame* frame,
                                    const orvane_pause_graphics_page* page);
