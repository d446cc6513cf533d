// Short output lines built from text pieces and unsigned decimals, for lines written at a high
// rate: the same bytes as printf with "%u" (and "%04x" through tova_hex4), without parsing a
// format for every line.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

struct tova_line {
    char text[256];
    size_t size = 0;
};

// Text that would not fit is dropped; the callers' lines are far shorter.
inline tova_line& operator<<(tova_line& line, const char* piece) {
    const size_t n = std::strlen(piece);
    if (n <= sizeof line.text - line.size) {
        std::memcpy(line.text + line.size, piece, n);
        line.size += n;
    }
    return line;
}

inline tova_line& operator<<(tova_line& line, uint32_t value) {
    const std::to_chars_result r = std::to_chars(line.text + line.size, line.text + sizeof line.text, value);
    if (r.ec == std::errc{}) line.size = static_cast<size_t>(r.ptr - line.text);
    return line;
}

// An unsigned value written as lowercase hex of at least four digits, as "%04x" would.
struct tova_hex4 {
    uint32_t value;
};

inline tova_line& operator<<(tova_line& line, tova_hex4 hex) {
    char digits[8];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, hex.value, 16);
    const size_t n = static_cast<size_t>(r.ptr - digits);
    const size_t pad = n < 4 ? 4 - n : 0;
    if (pad + n <= sizeof line.text - line.size) {
        std::memset(line.text + line.size, '0', pad);
        std::memcpy(line.text + line.size + pad, digits, n);
        line.size += pad + n;
    }
    return line;
}

inline void tova_line_write(const tova_line& line, std::FILE* to) { std::fwrite(line.text, 1, line.size, to); }
