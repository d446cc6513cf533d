// Page headings assembled from the flow's animated heading pieces, and the start lights that the
// race hosts put over a starting race.
#pragma once

#include <cstdint>

#include "frontend/frontend_flow.h"
#include "frontend/menu_image.h"

constexpr uint32_t ORVANE_COUNTDOWN_IMAGE = 0x27000;

// Heading 0..3 of the flow's heading rules, or the fallback picture at (x, y) when the flow has
// no rules or draws that heading as one static picture. Image result codes.
int orvane_frontend_heading_draw(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                                 orvane_software_frame* frame, uint32_t heading, uint32_t fallback_image_id, int32_t x,
                                 int32_t y);
// Race phase 1 (countdown) or 2 (racing); 1 when drawn or nothing is to be drawn, 0 when a draw failed.
int orvane_gp_countdown_render(const orvane_asset_pack* pack, uint32_t race_phase, uint32_t countdown_length,
                               uint32_t countdown_remaining, uint32_t ticks_since_start, orvane_software_frame* frame);
