#include "mods/text_readers.h"

namespace {

bool is_blank(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// The value of an alphanumeric digit, or 36 (no digit of any base) for anything else.
unsigned digit_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a') + 10;
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A') + 10;
    return 36;
}

bool hex_prefix(const char* p, const char* end) {
    return end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
}

// Shared body of both readers once the sign is known: resolves the base, reads the digits and
// keeps the magnitude within `limit`. `p` is advanced only on success.
bool read_magnitude(const char*& p, const char* end, int base, uint64_t limit, uint64_t& magnitude) {
    const char* q = p;
    if (base == 0) {
        if (hex_prefix(q, end)) {
            base = 16;
            q += 2;
        } else if (q < end && *q == '0') {
            base = 8;
        } else {
            base = 10;
        }
    } else if (base < 2 || base > 36) {
        return false;
    } else if (base == 16 && hex_prefix(q, end)) {
        q += 2;
    }
    if (q >= end) return false;

    const uint64_t b = static_cast<uint64_t>(base);
    uint64_t value = 0;
    const char* first = q;
    for (; q < end; ++q) {
        const uint64_t d = digit_value(*q);
        if (d >= b) break;
        // value * b + d <= limit, checked without a division per digit.
        uint64_t next = 0;
        if (__builtin_mul_overflow(value, b, &next) || __builtin_add_overflow(next, d, &next) || next > limit)
            return false;
        value = next;
    }
    if (q == first) return false;
    p = q;
    magnitude = value;
    return true;
}

const char* skip_blanks(const char* p, const char* end) {
    while (p < end && is_blank(*p)) ++p;
    return p;
}

}  // namespace

int orvane_text_u64(const char** cursor, const char* end, int base, uint64_t maximum, uint64_t* out) {
    if (cursor == nullptr || *cursor == nullptr || end == nullptr || out == nullptr || *cursor > end) return 0;
    const char* p = skip_blanks(*cursor, end);
    if (p < end && *p == '+') ++p;
    uint64_t value = 0;
    if (!read_magnitude(p, end, base, maximum, value)) return 0;
    *out = value;
    *cursor = p;
    return 1;
}

int orvane_text_i64(const char** cursor, const char* end, int base, int64_t minimum, int64_t maximum,
                    int64_t* out) {
    if (cursor == nullptr || *cursor == nullptr || end == nullptr || out == nullptr || *cursor > end) return 0;
    if (maximum < minimum) return 0;
    const char* p = skip_blanks(*cursor, end);
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    uint64_t limit;
    if (negative)
        limit = minimum >= 0 ? 0 : static_cast<uint64_t>(-(minimum + 1)) + 1;  // -INT64_MIN is 2^63
    else
        limit = maximum < 1 ? 0 : static_cast<uint64_t>(maximum);
    uint64_t magnitude = 0;
    if (!read_magnitude(p, end, base, limit, magnitude)) return 0;
    // Two's complement negation in unsigned arithmetic: 2^63 becomes the smallest value.
    const int64_t value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    if (value < minimum || value > maximum) return 0;
    *out = value;
    *cursor = p;
    return 1;
}
