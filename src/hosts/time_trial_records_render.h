// The classic records page's overlays (times board, ghost board, their dialogs and the presence
// icons) and the course page's ghost choice panel, drawn from the shell's records record after the
// classic menu itself.
#pragma once

#include <cstdint>

#include "frontend/frontend_flow.h"
#include "frontend/menu_image.h"
#include "hosts/time_trial_records.h"

constexpr uint32_t ORVANE_TIME_GLYPHS = 0x23803;  // 8 x 16 cells: digits, minutes and seconds marks, filler

// 0 drawn; 1 nothing to draw here (not the records page or its lists, another course's record,
// an option above 2); else the failing draw's status.
int orvane_time_trial_records_render(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                                     const orvane_time_trial_records* records, orvane_software_frame* frame);
// The ghost row's status; 1 when there is nothing to draw; else the panel's failure.
int orvane_time_trial_ghost_choice_render(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                                          const orvane_time_trial_records* records, orvane_software_frame* frame);
// Seven time cells M'SS"CC at x, x + 8, ..., x + 48; time 0 shows the blank pattern.
int orvane_time_trial_time_draw(const orvane_asset_pack* pack, orvane_software_frame* frame, int32_t x, int32_t y,
                                uint32_t centiseconds);
