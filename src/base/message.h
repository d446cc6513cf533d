// One-line failure messages written into a caller's buffer (pointer and size, often absent), and
// outside text made safe to print and show in one.
#pragma once

#include <cstddef>

void tova_message(char* message, size_t message_size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// `text` with its controls written as "\t", "\n", "\r" or "\xHH" per byte, so that a line naming
// it can neither break nor drive a terminal: the bytes 1 to 31 and 127, the C1 controls U+0080 to
// U+009F written in UTF-8, and the bytes 0x80 to 0x9F that are not part of a UTF-8 character (8-bit
// controls to some terminals). Other characters and bytes are copied as they are. Cut to `size` - 1
// bytes, never inside an escape or a character.
void tova_escape_controls(const char* text, char* out, size_t size);
