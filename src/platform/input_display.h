// The input display: a small panel over the race picture that shows one player's driving
// buttons and stick, drawn into a software frame.
#pragma once

#include <cstdint>

#include "frame/software_frame.h"

// Draws the 60 x 22 panel with its top-left at logical (x, y); `buttons` are driving buttons and
// the stick values signed 16-bit axis values. Parts whose corner would be negative are skipped.
// A null frame does nothing.
void orvane_input_display_render(orvane_software_frame* frame, int32_t x, int32_t y, uint16_t buttons,
                                 int16_t stick_x, int16_t stick_y);
// The panel at (42, height - 25) of the frame's left-aligned 240-column view.
void orvane_input_display_render_corner(orvane_software_frame* frame, uint16_t buttons, int16_t stick_x,
                                        int16_t stick_y);
