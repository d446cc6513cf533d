// Short output lines built from text pieces and unsigned decimals, for lines written at a high
// rate: the same bytes as printf with "%u" (and "%04x" through tova_hex4), without parsing a
// format for every line. A tova_line owns its bytes; a tova_line_in is the same line built in
// place in a buffer its owner keeps (a held output buffer), so that it needs no copy.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

constexpr size_t TOVA_LINE_SIZE = 256;

struct tova_line {
    char text[TOVA_LINE_SIZE];
    size_t size = 0;
};

// `text` names TOVA_LINE_SIZE bytes of room.
struct tova_line_in {
    char* text;
    size_t size = 0;
};

// An unsigned value written as lowercase hex of at least four digits, as "%04x" would.
struct tova_hex4 {
    uint32_t value;
};

namespace tova_line_detail {
// 0 to 999 as their digits, the digit count in the fourth byte: most values a line carries.
struct small_decimals {
    char digits[1000][4];
    constexpr small_decimals() : digits{} {
        for (int v = 0; v < 1000; ++v) {
            const int n = v >= 100 ? 3 : v >= 10 ? 2
                                                 : 1;
            for (int i = n - 1, x = v; i >= 0; --i, x /= 10) digits[v][i] = static_cast<char>('0' + x % 10);
            digits[v][3] = static_cast<char>(n);
        }
    }
};
inline constexpr small_decimals small{};

// The pieces, for both kinds of line. Text that would not fit is dropped; the callers' lines are
// far shorter. Each piece reads the size and text once and writes the size once: the bytes it
// writes may alias them, as far as the compiler knows, and a reload after each would chain the
// pieces of a line through memory.
template <typename Line>
inline void put(Line& line, const char* piece) {
    const size_t n = std::strlen(piece);
    const size_t at = line.size;
    char* const text = line.text;
    if (n <= TOVA_LINE_SIZE - at) {
        std::memcpy(text + at, piece, n);
        line.size = at + n;
    }
}

template <typename Line>
inline void put(Line& line, uint32_t value) {
    const size_t at = line.size;
    char* const text = line.text;
    if (value < 1000 && TOVA_LINE_SIZE - at >= 4) {
        // Four bytes copied at once; the one past the digits lies beyond the size.
        const char* digits = small.digits[value];
        const size_t count = static_cast<size_t>(digits[3]);
        std::memcpy(text + at, digits, 4);
        line.size = at + count;
        return;
    }
    const std::to_chars_result r = std::to_chars(text + at, text + TOVA_LINE_SIZE, value);
    if (r.ec == std::errc{}) line.size = static_cast<size_t>(r.ptr - text);
}

template <typename Line>
inline void put(Line& line, tova_hex4 hex) {
    char digits[8];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, hex.value, 16);
    const size_t n = static_cast<size_t>(r.ptr - digits);
    const size_t pad = n < 4 ? 4 - n : 0;
    const size_t at = line.size;
    char* const text = line.text;
    if (pad + n <= TOVA_LINE_SIZE - at) {
        std::memset(text + at, '0', pad);
        std::memcpy(text + at + pad, digits, n);
        line.size = at + pad + n;
    }
}
}  // namespace tova_line_detail

inline tova_line& operator<<(tova_line& line, const char* piece) {
    tova_line_detail::put(line, piece);
    return line;
}
inline tova_line& operator<<(tova_line& line, uint32_t value) {
    tova_line_detail::put(line, value);
    return line;
}
inline tova_line& operator<<(tova_line& line, tova_hex4 hex) {
    tova_line_detail::put(line, hex);
    return line;
}
inline tova_line_in& operator<<(tova_line_in& line, const char* piece) {
    tova_line_detail::put(line, piece);
    return line;
}
inline tova_line_in& operator<<(tova_line_in& line, uint32_t value) {
    tova_line_detail::put(line, value);
    return line;
}
inline tova_line_in& operator<<(tova_line_in& line, tova_hex4 hex) {
    tova_line_detail::put(line, hex);
    return line;
}

inline void tova_line_write(const tova_line& line, std::FILE* to) { std::fwrite(line.text, 1, line.size, to); }
