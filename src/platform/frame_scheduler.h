// Fixed-tick pacing: the game advances in ticks of 4389/262144 s whatever the display rate.
// The scheduler turns wall-clock time into at most four due ticks per presented frame and keeps
// the leftover fraction for interpolation; paused time is never caught up.
#pragma once

#include <cstdint>

#include "base/game_tick.h"

// Accumulator unit: nanoseconds times 262144, so one tick is exactly 4389 * 10^9.
constexpr uint64_t ORVANE_FRAME_TICK_UNITS = uint64_t{TOVA_TICK_NUMERATOR} * 1000000000u;
constexpr uint64_t ORVANE_FRAME_CEILING_UNITS = 5 * ORVANE_FRAME_TICK_UNITS;
constexpr uint32_t ORVANE_FRAME_MAX_TICKS = 4;

enum orvane_frame_scheduler_status : int {
    ORVANE_FRAME_SCHEDULER_OK = 0,
    ORVANE_FRAME_SCHEDULER_INVALID = 1,
    ORVANE_FRAME_SCHEDULER_CLOCK_BACKWARDS = 2,
};

struct orvane_frame_scheduler {
    uint64_t last_ns;
    uint64_t accumulator;  // owed time in ns * 262144
    uint32_t started;
    uint32_t running;
};

void orvane_frame_scheduler_init(orvane_frame_scheduler* scheduler);
// Starts over from `now_ns` with nothing owed; hosts call it after anything that blocked.
void orvane_frame_scheduler_reset(orvane_frame_scheduler* scheduler, uint64_t now_ns, int running);
// Stores `value` into values[0 .. ticks - 1] for each due tick (0 to 4). `out_count` and
// `out_dropped` are cleared first. Status 1 for bad arguments (capacity below 4), 2 when the
// clock went backwards (nothing changes).
int orvane_frame_scheduler_update(orvane_frame_scheduler* scheduler, uint64_t now_ns, int running, uint16_t value,
                                  uint16_t* values, uint32_t capacity, uint32_t* out_count, uint32_t* out_dropped);
// Interpolation weight in 16.16; 65536 (the latest state) when null, unstarted or paused.
uint32_t orvane_frame_scheduler_alpha(const orvane_frame_scheduler* scheduler);
// The render frame-rate gate: 1 when a frame is due now (fps 0 is uncapped); keeps `next_ns`.
int orvane_present_due(uint64_t now_ns, uint16_t fps, uint64_t* next_ns);
// SDL's performance counter in nanoseconds, exact for any realistic counter.
uint64_t frontend_now_ns(uint64_t frequency);
