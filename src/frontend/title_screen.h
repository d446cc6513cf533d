// The title intro and title menu: the animated title picture in one of three unlockable variants,
// the menu entries with a blinking selection, the player-count step, and on wide frames the
// background that continues the title picture to both sides (from the game pack, or from the
// separate title-backgrounds pack when its copy of the stock title pictures matches).
#pragma once

#include <cstdint>

#include "frontend/frontend_flow.h"
#include "frontend/menu_image.h"

// The 240 x 160 title page (1 intro, 2 menu); image result codes.
int orvane_title_render(const orvane_asset_pack* pack, const orvane_frontend_flow* flow, uint32_t page,
                        orvane_software_frame* frame);
// Cell (frame counter / 6) mod 16 of chrome strip 0x20800 + strip at x 120, or the fallback
// picture when the strip is missing.
int title_chrome_draw(const orvane_asset_pack* pack, uint32_t frame_counter, uint32_t fallback_id, uint32_t strip,
                      orvane_software_frame* frame, int32_t y, int32_t clip_x0, int32_t clip_y0, int32_t clip_x1,
                      int32_t clip_y1);
// Fills a frame at least 240 x 160 with the wide title background; `title_backgrounds` may be null.
int orvane_title_background_render(const orvane_asset_pack* pack, const orvane_asset_pack* title_backgrounds,
                                   const orvane_frontend_flow* flow, orvane_software_frame* frame);
// The same on a frame wider than 240, cleared to black first, leaving its centred 240 columns as
// they are: the presentation draws the title there, which clears its view.
int title_background_render_around_view(const orvane_asset_pack* pack, const orvane_asset_pack* title_backgrounds,
                                        const orvane_frontend_flow* flow, orvane_software_frame* frame);
// 1 when the title-backgrounds pack holds the same stock title pictures as the game pack.
int title_stock_identity(const orvane_asset_pack* pack, const orvane_asset_pack* title_backgrounds, uint32_t variant);
