#include "frame/software_text.h"

#include "pack/ui_text.h"

int32_t orvane_software_font_glyph(unsigned char c) {
    switch (c) {
        case ' ': return 0x0000; case '!': return 0x2482; case '+': return 0x05D0; case ',': return 0x0014;
        case '-': return 0x01C0; case '.': return 0x0002; case '/': return 0x12A4; case '0': return 0x7B6F;
        case '1': return 0x2C97; case '2': return 0x62A7; case '3': return 0x628E; case '4': return 0x5BC9;
        case '5': return 0x798E; case '6': return 0x39EF; case '7': return 0x7292; case '8': return 0x7BEF;
        case '9': return 0x7BCE; case ':': return 0x0410; case '<': return 0x1151; case '>': return 0x4454;
        case '?': return 0x62A2; case 'A': return 0x2BED; case 'B': return 0x6BAE; case 'C': return 0x3923;
        case 'D': return 0x6B6E; case 'E': return 0x79A7; case 'F': return 0x79A4; case 'G': return 0x396B;
        case 'H': return 0x5BED; case 'I': return 0x7497; case 'J': return 0x126A; case 'K': return 0x5BAD;
        case 'L': return 0x4927; case 'M': return 0x5FED; case 'N': return 0x5FFD; case 'O': return 0x2B6A;
        case 'P': return 0x6BA4; case 'Q': return 0x2B7B; case 'R': return 0x6BAD; case 'S': return 0x388E;
        case 'T': return 0x7492; case 'U': return 0x5B6F; case 'V': return 0x5B6A; case 'W': return 0x5BFD;
        case 'X': return 0x5AAD; case 'Y': return 0x5A92; case 'Z': return 0x72A7; case '_': return 0x0007;
        default: return -1;
    }
}

void orvane_software_frame_text(orvane_software_frame* frame, int32_t x, int32_t y, const char* text,
                                uint32_t colour) {
    const char* resolved = orvane_ui_text_resolve(frame != nullptr ? frame->ui_text : nullptr, text);
    if (frame == nullptr || resolved == nullptr) return;
    int64_t pen = x;
    for (const char* p = resolved; *p != '\0'; ++p, pen += 4) {
        const int32_t glyph = orvane_software_font_glyph(static_cast<unsigned char>(*p));
        if (glyph <= 0) continue;
        for (int bit = 0; bit < 15; ++bit) {
            if ((glyph & (1 << (14 - bit))) == 0) continue;
            const int64_t px = pen + bit % 3, py = static_cast<int64_t>(y) + bit / 3;
            if (px < 0 || py < 0) continue;
            orvane_software_frame_rect(frame, static_cast<uint64_t>(px), static_cast<uint64_t>(py), 1, 1, colour);
        }
    }
}
