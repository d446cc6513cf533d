#include "base/message.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void tova_message(char* message, size_t message_size, const char* format, ...) {
    if (message == nullptr || message_size == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, message_size, format, args);
    va_end(args);
}

void tova_escape_controls(const char* text, char* out, size_t size) {
    if (out == nullptr || size == 0) return;
    size_t used = 0;
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        char piece[5] = {static_cast<char>(c), '\0'};
        if (c == '\t' || c == '\n' || c == '\r')
            std::snprintf(piece, sizeof piece, "\\%c", c == '\t' ? 't' : c == '\n' ? 'n'
                                                                                   : 'r');
        else if (c < 0x20 || c == 0x7F)
            std::snprintf(piece, sizeof piece, "\\x%02X", c);
        const size_t n = std::strlen(piece);
        if (used + n > size - 1) break;
        std::memcpy(out + used, piece, n);
        used += n;
    }
    out[used] = '\0';
}
