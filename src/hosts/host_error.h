// The race hosts' error text: the first failure of a run is kept in SDL's error slot, where the
// host's own failure line reads it.
#pragma once

#include <cstdarg>
#include <cstdint>

// Formats the text into SDL's error slot unless *failed is already set, then sets *failed.
void race_host_fail_v(uint8_t* failed, const char* format, va_list args);
