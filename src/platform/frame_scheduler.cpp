/*
 * Converts clock readings into due ticks: an update adds the elapsed time to the accumulator,
 * takes out whole ticks and leaves the remainder, which orvane_frame_scheduler_alpha turns into a
 * weight. The first update after init only records the time. The presentation gate is separate and
 * keeps its schedule in the caller's next_ns.
 */
#include "platform/frame_scheduler.h"

#include <SDL3/SDL_timer.h>

namespace {

// About 83.7 ms and more counts as the whole ceiling; below it the shift cannot overflow.
constexpr uint64_t CEILING_ELAPSED_NS = 83713532;

}  // namespace

void orvane_frame_scheduler_init(orvane_frame_scheduler* scheduler) {
    if (scheduler != nullptr) *scheduler = orvane_frame_scheduler{};
}

void orvane_frame_scheduler_reset(orvane_frame_scheduler* scheduler, uint64_t now_ns, int running) {
    if (scheduler == nullptr) return;
    *scheduler = orvane_frame_scheduler{now_ns, 0, 1, running != 0 ? 1u : 0u};
}

int orvane_frame_scheduler_update(orvane_frame_scheduler* scheduler, uint64_t now_ns, int running, uint16_t value,
                                  uint16_t* values, uint32_t capacity, uint32_t* out_count, uint32_t* out_dropped) {
    if (out_count != nullptr) *out_count = 0;
    if (out_dropped != nullptr) *out_dropped = 0;
    if (scheduler == nullptr || values == nullptr || out_count == nullptr || capacity < ORVANE_FRAME_MAX_TICKS)
        return ORVANE_FRAME_SCHEDULER_INVALID;
    if (scheduler->started == 0) {
        orvane_frame_scheduler_reset(scheduler, now_ns, running);
        return ORVANE_FRAME_SCHEDULER_OK;
    }
    if (now_ns < scheduler->last_ns) return ORVANE_FRAME_SCHEDULER_CLOCK_BACKWARDS;
    // Both flags count, so the first update after a pause also yields no ticks.
    if (running == 0 || scheduler->running == 0) {
        // Pausing drops the owed fraction; resuming starts from now, so pauses are never caught up.
        scheduler->last_ns = now_ns;
        scheduler->accumulator = 0;
        scheduler->running = running != 0 ? 1 : 0;
        return ORVANE_FRAME_SCHEDULER_OK;
    }
    const uint64_t elapsed = now_ns - scheduler->last_ns;
    scheduler->last_ns = now_ns;
    // The shift by 18 multiplies by 262144, giving accumulator units. Comparing with the room
    // left, rather than adding first, caps the sum at five ticks.
    const uint64_t added = elapsed < CEILING_ELAPSED_NS ? elapsed << 18 : ORVANE_FRAME_CEILING_UNITS;
    const uint64_t owed = added >= ORVANE_FRAME_CEILING_UNITS - scheduler->accumulator ? ORVANE_FRAME_CEILING_UNITS
                                                                                       : scheduler->accumulator + added;
    uint32_t ticks = 0;
    if (owed < ORVANE_FRAME_CEILING_UNITS) {
        // From an empty accumulator, 20 ms gives one tick and a remainder that alpha turns into
        // 12750 of 65536.
        scheduler->accumulator = owed % ORVANE_FRAME_TICK_UNITS;
        ticks = static_cast<uint32_t>(owed / ORVANE_FRAME_TICK_UNITS);
    } else {
        // After a stall run four ticks and go on at normal speed rather than racing to catch up.
        scheduler->accumulator = 0;
        ticks = ORVANE_FRAME_MAX_TICKS;
        if (out_dropped != nullptr) *out_dropped = 1;
    }
    for (uint32_t i = 0; i < ticks; ++i) values[i] = value;
    *out_count = ticks;
    return ORVANE_FRAME_SCHEDULER_OK;
}

uint32_t orvane_frame_scheduler_alpha(const orvane_frame_scheduler* scheduler) {
    if (scheduler == nullptr || scheduler->started == 0 || scheduler->running == 0) return 65536;
    // The accumulator stays below one tick, so the product fits 64 bits and the weight stays below
    // 65536.
    return static_cast<uint32_t>(scheduler->accumulator * 65536 / ORVANE_FRAME_TICK_UNITS);
}

int orvane_present_due(uint64_t now_ns, uint16_t fps, uint64_t* next_ns) {
    if (fps == 0) return 1;
    if (next_ns == nullptr) return 1;
    if (now_ns < *next_ns) return 0;
    const uint64_t interval = (1000000000ull + fps - 1) / fps;
    // Stepping from the old due time keeps the average rate when a frame is slightly late; a zero
    // due time or a delay of a whole interval starts again from now. At 60 fps the rounded-up
    // interval is 16,666,667 ns.
    if (*next_ns != 0 && now_ns - *next_ns < interval)
        *next_ns += interval;
    else
        *next_ns = now_ns + interval;
    return 1;
}

uint64_t frontend_now_ns(uint64_t frequency) {
    if (frequency == 0) return 0;
    const uint64_t counter = SDL_GetPerformanceCounter();
    // Whole seconds and the rest are converted apart, because multiplying the full counter by 10^9
    // could overflow.
    return (counter / frequency) * 1000000000ull + ((counter % frequency) * 1000000000ull) / frequency;
}
