// One-line failure messages written into a caller's buffer (pointer and size, often absent).
#pragma once

#include <cstddef>

void tova_message(char* message, size_t message_size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
