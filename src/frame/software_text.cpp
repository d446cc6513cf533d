/*
 * Draws a string as glyphs 3 pixels wide and 5 high through the frame's rectangle fill, so scale,
 * clipping and depth apply to text too.
 */
#include "frame/software_text.h"

#include "pack/ui_text.h"

void orvane_software_frame_text(orvane_software_frame* frame, int32_t x, int32_t y, const char* text,
                                uint32_t colour) {
    const char* resolved = orvane_ui_text_resolve(frame != nullptr ? frame->ui_text : nullptr, text);
    if (frame == nullptr || resolved == nullptr) return;
    int64_t pen = x;
    for (const char* p = resolved; *p != '\0'; ++p, pen += 4) {
        const int32_t glyph = orvane_software_font_glyph(static_cast<unsigned char>(*p));
        // A character without a glyph still advances the pen by 4.
        if (glyph <= 0) continue;
        for (int bit = 0; bit < 15; ++bit) {
            if ((glyph & (1 << (14 - bit))) == 0) continue;
            // Bit 7 lands in column 1 of row 2.
            const int64_t px = pen + bit % 3, py = static_cast<int64_t>(y) + bit / 3;
            if (px < 0 || py < 0) continue;
            orvane_software_frame_rect(frame, static_cast<uint64_t>(px), static_cast<uint64_t>(py), 1, 1, colour);
        }
    }
}
