/*
 * Reads JSON tokens straight from a character range, moving the cursor's position towards its end.
 * The token readers first skip whitespace, and that shared step also turns down a null cursor or
 * position for them. They return 1 on a match and 0 otherwise. A refused token leaves the cursor
 * on its first character, so the caller can try another reader there.
 */
#include "base/json_cursor.h"

static bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* orvane_json_whitespace(orvane_json_cursor* cursor) {
    if (!cursor || !cursor->at) return nullptr;
    while (cursor->at < cursor->end && is_json_space(*cursor->at)) ++cursor->at;
    return cursor->at;
}

int orvane_json_take(orvane_json_cursor* cursor, char byte) {
    if (!orvane_json_whitespace(cursor)) return 0;
    if (cursor->at >= cursor->end || *cursor->at != byte) return 0;
    ++cursor->at;
    return 1;
}

static bool take_literal(orvane_json_cursor* cursor, const char* word, size_t length) {
    // Compares the remaining length first, so a word cut off by the end is never read past it.
    if (static_cast<size_t>(cursor->end - cursor->at) < length) return false;
    for (size_t i = 0; i < length; ++i)
        if (cursor->at[i] != word[i]) return false;
    cursor->at += length;
    return true;
}

int orvane_json_boolean(orvane_json_cursor* cursor, int* out) {
    if (!out || !orvane_json_whitespace(cursor)) return 0;
    if (take_literal(cursor, "true", 4)) {
        *out = 1;
        return 1;
    }
    if (take_literal(cursor, "false", 5)) {
        *out = 0;
        return 1;
    }
    return 0;
}

int orvane_json_number(orvane_json_cursor* cursor, uint32_t* out) {
    if (!out || !orvane_json_whitespace(cursor)) return 0;
    const char* p = cursor->at;
    if (p >= cursor->end || *p < '0' || *p > '9') return 0;
    if (*p == '0') {
        // A leading zero must stand alone: "0" gives 0, while "01" is refused.
        if (p + 1 < cursor->end && p[1] >= '0' && p[1] <= '9') return 0;
        cursor->at = p + 1;
        *out = 0;
        return 1;
    }
    uint64_t value = 0;
    while (p < cursor->end && *p >= '0' && *p <= '9') {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        // Checked after each digit, so the 64-bit value cannot wrap: 4294967295 passes and
        // 4294967296 is refused. A sign is refused earlier; a fraction stays unread, so "1.5"
        // gives 1 and leaves ".5".
        if (value > 0xFFFFFFFFull) return 0;
        ++p;
    }
    cursor->at = p;
    *out = static_cast<uint32_t>(value);
    return 1;
}

int orvane_json_hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Works on a local pointer and moves the cursor only after the closing quote. On failure the
// destination may hold an unterminated part of the text.
int orvane_json_string(orvane_json_cursor* cursor, char* destination, size_t capacity) {
    if (!destination || capacity == 0 || !orvane_json_whitespace(cursor)) return 0;
    const char* p = cursor->at;
    if (p >= cursor->end || *p != '"') return 0;
    ++p;
    size_t length = 0;
    while (true) {
        if (p >= cursor->end) return 0;
        unsigned char c = static_cast<unsigned char>(*p++);
        if (c == '"') break;
        // Only ASCII passes unescaped, and control characters must be escaped.
        if (c < 0x20 || c >= 0x80) return 0;
        if (c == '\\') {
            if (p >= cursor->end) return 0;
            char e = *p++;
            switch (e) {
                case '"':
                case '/':
                case '\\': c = static_cast<unsigned char>(e); break;
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                case 'n': c = '\n'; break;
                case 'r': c = '\r'; break;
                case 't': c = '\t'; break;
                case 'u': {
                    if (cursor->end - p < 4) return 0;
                    int code = 0;
                    for (int i = 0; i < 4; ++i) {
                        int digit = orvane_json_hex_digit(p[i]);
                        if (digit < 0) return 0;
                        code = code * 16 + digit;
                    }
                    p += 4;
                    // Zero is refused because it would end the C string early; above 127 is not
                    // ASCII.
                    if (code < 1 || code > 127) return 0;
                    c = static_cast<unsigned char>(code);
                    break;
                }
                default: return 0;
            }
        }
        // Keeps room for the terminator: a capacity of 4 takes three characters and refuses a
        // fourth.
        if (length + 1 >= capacity) return 0;
        destination[length++] = static_cast<char>(c);
    }
    destination[length] = '\0';
    cursor->at = p;
    return 1;
}
