// Page 6, the course select (cup icons, the chosen cup's picture and preview panel, course map and
// names, heading; the battle courses in Battle; the 3D cup list when a 3D group is chosen), and
// page 10, the list of courses with Time Trial records. Drawn from the flow's course-page state.
#pragma once

#include <cstdint>

#include "frontend/frontend_flow.h"
#include "frontend/menu_image.h"

constexpr uint32_t ORVANE_MENU_LIST_CURSOR = 0x26061;

// Image result codes; 1 for an invalid cup, course or focus.
int orvane_course_menu_render(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                              orvane_software_frame* frame);
int orvane_records_menu_render(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                               orvane_software_frame* frame);
// Scaled draw of `id`, or of `fallback_id` when `id` is missing and differs.
int draw_or(const orvane_asset_pack* pack, uint32_t id, uint32_t fallback_id, orvane_software_frame* frame, int32_t x,
            int32_t y, int32_t scale);
// The first character shown of a text of `length` scrolling back and forth through a window of
// `window` characters at frame counter `frame_counter`; 0 when the text fits.
uint32_t orvane_menu_scroll_start(uint32_t length, uint32_t window, uint32_t frame_counter);
