// The developer Time Trial runs: a whole Time Trial driven by the steering aid (optionally with
// a per-tick trace file and a ghost capture), and a stored ghost played to its end. Each run
// creates one race or playback, ticks it until it finishes, stalls, times out or fails, reports
// a status and a result, and frees what it created.
#pragma once

#include <cstdint>

#include "race2d/ghost_playback.h"

enum orvane_recovered_smoke_status : uint32_t {
    ORVANE_SMOKE_OK = 0,                // the race finished
    ORVANE_SMOKE_INVALID_ARGUMENT = 1,  // bad arguments, no memory, no start, or the trace file failed
    ORVANE_SMOKE_RUNTIME_ERROR = 2,     // a tick failed, or the finished run gave no ghost
    ORVANE_SMOKE_PROGRESS_BLOCK = 3,    // next_route_index stood still for 10000 ticks
    ORVANE_SMOKE_TIMEOUT = 4,           // 60000 ticks without the finish
};

constexpr uint32_t ORVANE_SMOKE_PROGRESS_TICKS = 10000;
constexpr uint32_t ORVANE_SMOKE_TICK_LIMIT = 60000;
constexpr uint32_t ORVANE_SMOKE_DETAIL_GHOST = 4;  // a ghost playback tick failed, or no ghost
constexpr const char* ORVANE_SMOKE_TRACE_VARIABLE = "TOVA_RECOVERED_SMOKE_TRACE_PATH";

struct orvane_recovered_smoke_result {
    uint32_t status;
    uint32_t detail;  // with status 2: the race's last runtime status, or 4 (ghost)
    int32_t driver_status;
    uint32_t ticks;  // ticks run, the last one included
    uint32_t race_ticks;
    uint32_t last_progress_tick;  // index of the last tick after which the route index changed
    uint16_t laps;
    uint16_t heading;
    uint32_t route_index;  // low 32 bits
    int32_t x_q16;
    int32_t y_q16;
    int32_t speed_q16;
    uint8_t track_cell_valid;
    uint8_t checkpoint_raw;
    uint8_t lap_raw;
    uint8_t finish_armed;
    uint16_t checkpoint_next_index;
    uint16_t max_progress_raw;
};

// The Time Trial run. `driver` is the driver the race begins with (its start must match the
// rules' setup) and receives the race's driver at the end. When "TOVA_RECOVERED_SMOKE_TRACE_PATH"
// names a path, a trace is written there; the file must not exist yet.
uint32_t orvane_recovered_race_smoke_run(const orvane_race_rules* rules, orvane_driver* driver,
                                         orvane_recovered_smoke_result* result);
// The same, copying the finished run's ghost to `ghost` (1 when it is null).
uint32_t orvane_recovered_race_smoke_run_with_ghost(const orvane_race_rules* rules, orvane_driver* driver,
                                                    orvane_recovered_smoke_result* result,
                                                    orvane_time_trial_ghost_record* ghost);
// The common body; `ghost` may be null.
uint32_t recovered_race_smoke_run(const orvane_race_rules* rules, orvane_driver* driver,
                                  orvane_recovered_smoke_result* result, orvane_time_trial_ghost_record* ghost);

// A stored ghost played to its end, reported the same way.
uint32_t orvane_recovered_race_ghost_playback_smoke(const orvane_race_rules* rules, orvane_driver* driver,
                                                    const orvane_time_trial_ghost_record* ghost,
                                                    orvane_recovered_smoke_result* result);

// "ok", "invalid_argument", "runtime_error", "progress_block", "timeout"; else "invalid_status".
const char* orvane_recovered_smoke_status_name(uint32_t code);
