// The one JSON text cursor: a bounded view of a text that small readers advance. Each reader
// takes exactly one token (after whitespace) and reports 1 on success, 0 otherwise. Nothing
// here allocates and nothing reads past the end pointer.
#pragma once

#include <cstddef>
#include <cstdint>

struct orvane_json_cursor {
    const char* at;   // current position
    const char* end;  // one past the last byte
};

// Skips space, tab, line feed and carriage return; returns the new position.
const char* orvane_json_whitespace(orvane_json_cursor* cursor);

// Skips whitespace, then consumes `byte` and returns 1; returns 0 (position after the
// whitespace) when the next byte differs or the text has ended.
int orvane_json_take(orvane_json_cursor* cursor, char byte);

// Skips whitespace and reads the literal true (1) or false (0).
int orvane_json_boolean(orvane_json_cursor* cursor, int* out);

// Skips whitespace and reads an unsigned decimal integer: at least one digit, no sign, no
// leading zero (a lone 0 is allowed), fitting 32 bits. The byte after the digits is not consumed.
int orvane_json_number(orvane_json_cursor* cursor, uint32_t* out);

// Skips whitespace and reads one ASCII string into `destination` (NUL-terminated, at most
// capacity - 1 bytes). Escapes: \" \/ \\ \b \f \n \r \t and \uXXXX for code points 1 to 127.
// Fails on control bytes, bytes from 0x80 up, other escapes, a text that would not fit and
// the end of the input. The closing quote is consumed on success.
int orvane_json_string(orvane_json_cursor* cursor, char* destination, size_t capacity);

// The value of one hexadecimal digit, or -1.
int orvane_json_hex_digit(char c);
