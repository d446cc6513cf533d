// Start-up timing: with TOVA_STARTUP_TIMING present in the environment (any value, even
// empty), each measured step prints "startup timing: NAME MS ms" on stderr. Without it the
// calls print nothing and cost one environment lookup.
#pragma once

#include <cstdint>

// The monotonic clock in nanoseconds; callers keep it as the start of a phase.
uint64_t orvane_startup_clock(void);

// Stores the clock as the launch time and returns it. `main` calls it before anything else.
uint64_t orvane_startup_begin(void);

// Prints the time since `start`; returns the print's result, 0 when timing is off.
int orvane_startup_phase(const char* name, uint64_t start);

// Prints the time since the launch time; returns the print's result, 0 when timing is off.
int orvane_startup_mark(const char* name);
