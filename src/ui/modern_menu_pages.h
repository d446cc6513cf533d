// One frame of the modern menus drawn from a private copy of the frontend flow (the flow alone
// handles input): the page dispatch with its early page entry during transitions, page keys and
// the fade into a race, and the pages that belong to the menu core: the title intro, the title
// menu, the mode page with its class gauge and information card, the quick options card, the
// kart showcase and the title logo.
#pragma once

#include <cstdint>

#include "ui/modern_menu_core.h"

constexpr int32_t MM_TITLE_LOGO_WIDTH = 1024;
constexpr int32_t MM_TITLE_LOGO_HEIGHT = 317;

// 1 when a page was drawn; 0 for a null menu or frame, a frame without pack or flow, a canvas
// without area, a page without a modern face, or a page that failed.
int modern_menu_render(modern_menu* menu, const modern_menu_frame* frame, ui_canvas* canvas);

// The embedded title logo, inflated once per run; null when it does not inflate to exactly
// 1024 x 317 pixels (reported once on stderr; the failure is final).
const ui_image* modern_menu_logo_image();
// The logo centred on a canvas point, k times its design width of 1040 units, bobbing gently.
void mm_title_logo(mm_context* context, float centre_x, float centre_y, float relative_size, float opacity);
// A kart animation frame on a pedestal; canvas pixels. No image draws only the pedestal.
void mm_kart_showcase(mm_context* context, uint32_t animation_id, uint32_t tick, float centre_x, float top_y,
                      float width, float opacity, float lift);
// The title intro (press non-zero) or the title menu; returns 1.
int mm_page_title(mm_context* context, int press);
// The mode page in its two stages (mode, then engine class); returns 1.
int mm_page_mode(mm_context* context);
// The information card beside the mode tabs; the note may be null.
void info_card(mm_context* context, uint32_t icon, const char* name, const char* body, const char* note);
// The race rules or ghost display card over the mode page.
void mm_quick_options(mm_context* context);
