// settings.json is outside input: any bytes must parse or fail with one message.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/settings.h"

static orvane_settings record;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char message[96];
    if (orvane_settings_parse(reinterpret_cast<const char*>(data), size, &record, message) == 0 && message[0] == '\0')
        __builtin_trap();
    if (memchr(message, '\0', sizeof message) == nullptr) __builtin_trap();
    return 0;
}
