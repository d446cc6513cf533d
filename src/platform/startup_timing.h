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

// The race start's clock, on the same switch: the shell starts it at the confirm that begins a
// race, each step of the start prints "startup timing: race NAME MS ms" since the confirm, and the
// first race frame presented prints "startup timing: first race frame MS ms" once and stops it.
void orvane_race_start_timing_begin(void);
int orvane_race_start_timing_phase(const char* name);
// Costs one load when no race start is being timed, so the hosts call it on every presented frame.
int orvane_race_start_timing_frame(void);
