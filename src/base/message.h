// One-line failure messages written into a caller's buffer (pointer and size, often absent), and
// outside text made safe to print and show in one.
#pragma once

#include <cstddef>

void tova_message(char* message, size_t message_size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// `text` with its control bytes (1 to 31 and 127) written as "\t", "\n", "\r" or "\xHH", so that
// a line naming it can neither break nor drive a terminal; cut to `size` - 1 bytes, never inside
// an escape. Other bytes are copied as they are.
void tova_escape_controls(const char* text, char* out, size_t size);
