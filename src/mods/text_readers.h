// Bounded integer reading from a text span: every read stops at the end pointer, needs no
// terminating zero and allocates nothing. The text formats of the program are built on these.
#pragma once

#include <cstdint>

// Reads one unsigned integer from [*cursor, end). Leading white space (0x09 to 0x0D, space) and
// one "+" are skipped. Base 0 chooses 16 after "0x"/"0X", 8 after a leading "0", else 10; bases
// 2 to 36 are used as given, and base 16 also skips an optional "0x"/"0X". Returns 1 with the
// value stored and *cursor on the first byte after the digits; 0 when no digit was read or the
// value would exceed `maximum`, leaving *cursor and *out unchanged. What follows the digits is
// the caller's to check.
int orvane_text_u64(const char** cursor, const char* end, int base, uint64_t maximum, uint64_t* out);

// The same for a signed integer with an optional "+" or "-", within minimum..maximum.
int orvane_text_i64(const char** cursor, const char* end, int base, int64_t minimum, int64_t maximum,
                    int64_t* out);
