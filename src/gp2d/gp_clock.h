// The race time a 2D Grand Prix race shows: centiseconds advanced each tick by a 60-entry
// step table, the lap times and the total, each read out at most 9:59.99. Independent of the
// race session's tick count; one clock per local player. Pure steps; nothing allocates.
#pragma once

#include <cstdint>

constexpr uint32_t ORVANE_GP_CLOCK_MAX_LAPS = 5;
constexpr uint32_t ORVANE_GP_CLOCK_TABLE_LENGTH = 60;
constexpr uint16_t ORVANE_GP_CLOCK_MAX_TIME = 59999;

struct orvane_gp_source_clock {
    uint32_t clock;                                // centiseconds since enabled
    uint32_t lap_start;                            // clock value when the current lap began
    uint32_t total;                                // clock value when the last lap was recorded; 0 until then
    uint16_t lap_times[ORVANE_GP_CLOCK_MAX_LAPS];  // at most 59,999 each
    uint8_t frame_index;                           // 0..59, the table entry of the next tick
    uint8_t enabled;
    uint8_t laps_recorded;
    uint8_t lap_count;  // 0..5 (0 in Battle)
};

// Every operation returns 1 done, 0 refused; a refusal changes nothing.

// Zeroes the clock and stores the lap count; refused above 5 laps.
int orvane_gp_source_clock_init(orvane_gp_source_clock* clock, uint8_t lap_count);
// Refused for a clock already enabled.
int orvane_gp_source_clock_enable(orvane_gp_source_clock* clock);
// A disabled clock succeeds without change; an enabled one needs the 60-entry table.
int orvane_gp_source_clock_tick(orvane_gp_source_clock* clock, const uint8_t* table, uint64_t table_length);
// Laps strictly in order, each once, on an enabled clock of 1 to 5 laps.
int orvane_gp_source_clock_record_lap(orvane_gp_source_clock* clock, uint8_t lap_index);
// Once every lap is recorded: the lap times into out[0 .. lap count - 1], the total (capped)
// into out[lap count].
int orvane_gp_source_clock_times(const orvane_gp_source_clock* clock, uint16_t* out);
