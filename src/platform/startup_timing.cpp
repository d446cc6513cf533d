#include "platform/startup_timing.h"

#include <cstdio>
#include <cstdlib>

#include <SDL3/SDL_timer.h>

namespace {

// Written once on the main thread before any other thread exists.
uint64_t launch_time = 0;

// The confirm's time while a race start is timed, else 0; main thread only.
uint64_t race_start_time = 0;

int print_since(const char* name, uint64_t start) {
    // Looked up every time, so a test or a developer can switch it on at any point.
    if (std::getenv("TOVA_STARTUP_TIMING") == nullptr) return 0;
    uint64_t elapsed = orvane_startup_clock() - start;
    return std::fprintf(stderr, "startup timing: %s %.3f ms\n", name ? name : "",
                        static_cast<double>(elapsed) / 1000000.0);
}

}  // namespace

uint64_t orvane_startup_clock(void) {
    return SDL_GetTicksNS();
}

uint64_t orvane_startup_begin(void) {
    launch_time = orvane_startup_clock();
    return launch_time;
}

int orvane_startup_phase(const char* name, uint64_t start) {
    return print_since(name, start);
}

int orvane_startup_mark(const char* name) {
    return print_since(name, launch_time);
}

void orvane_race_start_timing_begin(void) {
    race_start_time = std::getenv("TOVA_STARTUP_TIMING") != nullptr ? orvane_startup_clock() : 0;
}

int orvane_race_start_timing_phase(const char* name) {
    if (race_start_time == 0) return 0;
    char line[96];
    std::snprintf(line, sizeof line, "race %s", name ? name : "");
    return print_since(line, race_start_time);
}

int orvane_race_start_timing_frame(void) {
    if (race_start_time == 0) return 0;
    const int printed = print_since("first race frame", race_start_time);
    race_start_time = 0;
    return printed;
}
