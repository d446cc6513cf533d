// The built-in 3x5 pixel font of the classic screens: upper case, digits and a little
// punctuation; every byte advances 4 columns, and texts pass through the frame's UI text table.
#pragma once

#include <cstdint>

#include "frame/software_frame.h"
#include "pack/ui_text.h"  // orvane_software_font_glyph: the one glyph table

// Draws `text` (after the frame's replacements) with its top-left at logical (x, y). Each lit
// pixel is a 1x1 rectangle: clipped, scaled, depth tested; negative coordinates are skipped.
void orvane_software_frame_text(orvane_software_frame* frame, int32_t x, int32_t y, const char* text,
                                uint32_t colour);
