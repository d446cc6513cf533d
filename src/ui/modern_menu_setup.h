// Pieces of the first-run setup screens that other screens may share: the cartridge picture and
// the status pill.
#pragma once

#include "canvas/ui_canvas.h"
#include "ui/modern_menu.h"
#include "ui/modern_menu_core.h"

// The cartridge picture centred on a canvas point; scale is canvas pixels per design unit and
// size a further factor (the body is 250 x 200 design units at size 1).
void cartridge(ui_canvas* canvas, float scale, float centre_x, float centre_y, float size, float opacity);
// The status pill centred on design y; nothing for an empty status. Over 1500 design units of
// text it is 1500 wide and grows to hold the wrapped lines: 100 high for two, 38 more for each
// further line, growing upwards from the two-line pill's bottom edge.
void status_line(mm_context* context, const modern_menu_setup_view* view, float centre_y);
