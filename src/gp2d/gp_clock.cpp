/*
 * Keeps a race clock that advances by a repeating table of per-frame steps and splits it into lap
 * times. A clock is initialised, enabled once, ticked each frame and told of each lap in order;
 * the times can be read only after the last lap. These functions return 1 on success and 0 on
 * refusal.
 */
#include "gp2d/gp_clock.h"

#include <cstring>

namespace {

uint16_t capped(uint32_t centiseconds) {
    // Compared before narrowing, since a plain cast would wrap 65546 to 10.
    return static_cast<uint16_t>(centiseconds > ORVANE_GP_CLOCK_MAX_TIME ? ORVANE_GP_CLOCK_MAX_TIME : centiseconds);
}

bool laps_counted(const orvane_gp_source_clock* clock) {
    return clock->lap_count != 0 && clock->lap_count <= ORVANE_GP_CLOCK_MAX_LAPS;
}

}  // namespace

int orvane_gp_source_clock_init(orvane_gp_source_clock* clock, uint8_t lap_count) {
    if (clock == nullptr || lap_count > ORVANE_GP_CLOCK_MAX_LAPS) return 0;
    std::memset(clock, 0, sizeof *clock);
    clock->lap_count = lap_count;
    return 1;
}

int orvane_gp_source_clock_enable(orvane_gp_source_clock* clock) {
    if (clock == nullptr || clock->enabled) return 0;
    clock->enabled = 1;
    return 1;
}

int orvane_gp_source_clock_tick(orvane_gp_source_clock* clock, const uint8_t* table, uint64_t table_length) {
    if (clock == nullptr || clock->frame_index >= ORVANE_GP_CLOCK_TABLE_LENGTH) return 0;
    // A clock not yet enabled succeeds without advancing or looking at the table.
    if (!clock->enabled) return 1;
    if (table == nullptr || table_length != ORVANE_GP_CLOCK_TABLE_LENGTH) return 0;
    clock->clock += table[clock->frame_index];
    clock->frame_index = static_cast<uint8_t>(clock->frame_index == ORVANE_GP_CLOCK_TABLE_LENGTH - 1 ? 0
                                                                                                     : clock->frame_index + 1);
    return 1;
}

int orvane_gp_source_clock_record_lap(orvane_gp_source_clock* clock, uint8_t lap_index) {
    // Laps must arrive in order, so a repeated or skipped index is refused.
    if (clock == nullptr || !clock->enabled || !laps_counted(clock) || lap_index >= clock->lap_count ||
        lap_index != clock->laps_recorded)
        return 0;
    clock->lap_times[lap_index] = capped(clock->clock - clock->lap_start);
    clock->lap_start = clock->clock;
    clock->laps_recorded = static_cast<uint8_t>(lap_index + 1);
    // Taken from the running clock, not summed from laps that may have been capped.
    if (clock->laps_recorded == clock->lap_count) clock->total = clock->clock;
    return 1;
}

int orvane_gp_source_clock_times(const orvane_gp_source_clock* clock, uint16_t* out) {
    if (clock == nullptr || out == nullptr || !laps_counted(clock) || clock->laps_recorded != clock->lap_count) return 0;
    // out needs room for lap_count + 1 values, the total coming last.
    for (uint32_t i = 0; i < clock->lap_count; ++i) out[i] = clock->lap_times[i];
    out[clock->lap_count] = capped(clock->total);
    return 1;
}
