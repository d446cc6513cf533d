/*
 * Records a failure through a local 256-byte buffer, so its arguments may point into SDL's error
 * slot.
 */
#include "hosts/host_error.h"

#include <SDL3/SDL_error.h>

#include <cstdio>

void race_host_fail_v(uint8_t* failed, const char* format, va_list args) {
    if (!*failed) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        SDL_SetError("%s", text);
    }
    *failed = 1;
}
