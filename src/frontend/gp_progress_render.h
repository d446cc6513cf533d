// The GP progress on the classic cup page: the best rank grade and the animated trophy won in the
// selected cup and engine class.
#pragma once

#include "frontend/frontend_flow.h"
#include "frontend/gp_progress.h"
#include "frontend/menu_image.h"

// 1 drawn, or nothing to draw (custom cups); 0 for a refused input, stored values out of range or
// a failed draw. Needs a 240 x 160 frame and the flow on the Pallo GP cup list (page 6, mode 0,
// course view 0).
int orvane_gp_progress_render(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                              const orvane_gp_progress* progress, orvane_software_frame* frame);
