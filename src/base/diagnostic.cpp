/*
 * Prints diagnostics to stderr unless the calling thread is muted; orvane_diagnostic_mute returns
 * the earlier setting so that nested callers can restore it.
 */
#include "base/diagnostic.h"

#include <cstdarg>
#include <cstdio>

namespace {

thread_local int t_muted = 0;

}  // namespace

int orvane_diagnostic_printf(const char* format, ...) {
    if (t_muted != 0) return 0;
    va_list args;
    va_start(args, format);
    const int written = std::vfprintf(stderr, format, args);
    va_end(args);
    return written;
}

int orvane_diagnostic_mute(int muted) {
    const int before = t_muted;
    t_muted = muted != 0 ? 1 : 0;
    return before;
}
