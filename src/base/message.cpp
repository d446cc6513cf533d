#include "base/message.h"

#include <cstdarg>
#include <cstdio>

void tova_message(char* message, size_t message_size, const char* format, ...) {
    if (message == nullptr || message_size == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, message_size, format, args);
    va_end(args);
}
