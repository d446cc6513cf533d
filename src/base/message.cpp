#include "base/message.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

void tova_message(char* message, size_t message_size, const char* format, ...) {
    if (message == nullptr || message_size == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, message_size, format, args);
    va_end(args);
}

namespace {

// The length of the well-formed UTF-8 sequence of two to four bytes at `p` (shortest form, no
// surrogate, at most U+10FFFF) and its code point; 0 when the bytes there are none.
size_t utf8_sequence(const unsigned char* p, uint32_t* code_point) {
    struct lead {
        unsigned char first, last;
        size_t length;
        uint32_t bits, lowest;
    };
    static constexpr lead leads[] = {
        {0xC2, 0xDF, 2, 0x1F, 0x80}, {0xE0, 0xEF, 3, 0x0F, 0x800}, {0xF0, 0xF4, 4, 0x07, 0x10000}};
    const lead* form = nullptr;
    for (const lead& l : leads)
        if (p[0] >= l.first && p[0] <= l.last) form = &l;
    if (form == nullptr) return 0;
    const size_t length = form->length;
    const uint32_t lowest = form->lowest;
    uint32_t value = p[0] & form->bits;
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;  // the terminator stops here too
        value = value << 6 | (p[i] & 0x3Fu);
    }
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *code_point = value;
    return length;
}

// "\xHH" for each of `count` bytes.
size_t hex_bytes(const unsigned char* p, size_t count, char* piece, size_t piece_size) {
    size_t n = 0;
    for (size_t i = 0; i < count; ++i)
        n += static_cast<size_t>(std::snprintf(piece + n, piece_size - n, "\\x%02X", p[i]));
    return n;
}

}  // namespace

void tova_escape_controls(const char* text, char* out, size_t size) {
    if (out == nullptr || size == 0) return;
    size_t used = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    while (*p != '\0') {
        char piece[17];
        size_t n = 1, taken = 1;
        const unsigned char c = *p;
        uint32_t code_point = 0;
        if (c == '\t' || c == '\n' || c == '\r') {
            piece[0] = '\\';
            piece[1] = c == '\t' ? 't' : c == '\n' ? 'n'
                                                   : 'r';
            n = 2;
        } else if (c < 0x20 || c == 0x7F) {
            n = hex_bytes(p, 1, piece, sizeof piece);
        } else if (c < 0x80) {
            piece[0] = static_cast<char>(c);
        } else if ((taken = utf8_sequence(p, &code_point)) != 0) {
            // A character is copied whole, or escaped whole when it is a C1 control.
            if (code_point <= 0x9F) n = hex_bytes(p, taken, piece, sizeof piece);
            else std::memcpy(piece, p, n = taken);
        } else {
            // A byte outside any character: 0x80 to 0x9F is a control to a terminal that takes
            // 8-bit controls; the others are shown as they are.
            taken = 1;
            if (c <= 0x9F) n = hex_bytes(p, 1, piece, sizeof piece);
            else piece[0] = static_cast<char>(c);
        }
        if (used + n > size - 1) break;
        std::memcpy(out + used, piece, n);
        used += n;
        p += taken;
    }
    out[used] = '\0';
}
