// The mode page (game modes, then the engine class) and the Time Trial menu: background, heading,
// the item pictures with their entrance and exit motion, the pulsing selected item, and the
// players picture that flies in when the mode page is entered from the title.
#pragma once

#include <cstdint>

#include "frontend/frontend_flow.h"
#include "frontend/menu_image.h"

// Page 3 or 4; image result codes (3 for a bad motion section, 1 for a cursor beyond its set).
int orvane_menu_render(const orvane_asset_pack* pack, const orvane_frontend_flow* flow, uint32_t page,
                       orvane_software_frame* frame);
