// The race session of a 2D race: phase, countdown, race clock, route progress, laps and
// rescues. A plain caller-owned record that is told, once per racing tick, where the driver was
// before and after its move; it never moves the driver and never allocates.
//
// Route modes: 1 progress along the nearest route segment with a finish line crossed upwards;
// 2 the base game's checkpoint zones and lap line (raster bit 7 marks the finish zones); 3
// zones without laps (battle arenas; the owner ends the race).
#pragma once

#include <cstdint>

#include "pack/race_session_setup.h"
#include "pack/race_progress_sample.h"
#include "pack/track_route.h"

enum orvane_race_phase : uint32_t {
    ORVANE_RACE_PHASE_NONE = 0,  // no tick could be opened
    ORVANE_RACE_PHASE_COUNTDOWN = 1,
    ORVANE_RACE_PHASE_RACING = 2,
    ORVANE_RACE_PHASE_FINISHED = 3,
};

constexpr unsigned ORVANE_RACE_MAX_LAPS = 5;

struct orvane_race_session {
    const orvane_route_point* points;  // borrowed from the race record
    uint64_t point_count;
    int32_t start_x_q16;
    int32_t start_y_q16;
    uint16_t start_heading;
    uint16_t start_checkpoint;
    uint8_t start_checkpoint_raw;
    uint32_t route_mode;
    uint32_t progress_mode;
    int32_t finish_line_y_q16;
    uint16_t lap_count;
    uint16_t countdown_ticks;
    uint16_t rescue_penalty_ticks;
    orvane_time_trial_record_key record_key;
    uint32_t roster_driver;

    uint64_t next_route_index;
    uint32_t phase;  // orvane_race_phase
    uint16_t laps_completed;
    uint16_t countdown_remaining;
    uint8_t lap_started;
    uint8_t finish_armed;
    uint8_t motion_pending;
    uint8_t checkpoint_raw;     // modes 2 and 3: zone of the last sampled cell
    uint8_t lap_raw;            // modes 2 and 3: 0x7F before the start line, 0x80 + laps after
    uint16_t max_progress_raw;  // modes 2 and 3: highest lap_raw x 256 reached
    uint16_t checkpoint_next_index;
    uint32_t elapsed_ticks;  // racing ticks plus rescue penalties
    uint32_t lap_start_ticks;
    uint32_t lap_ticks[ORVANE_RACE_MAX_LAPS];
    uint32_t rescue_count;
    int32_t rescue_x_q16;
    int32_t rescue_y_q16;
    uint16_t rescue_heading;
};

// Checks the setup and fills *session whole. 1 on success; 0 (nothing written) for a missing
// argument or route, a point count outside 2..65,535, a start checkpoint beyond the route, a
// route mode other than 1..3 or a progress mode that differs, a start raster byte whose zone is
// not the start checkpoint (modes 2 and 3), a lap count outside 1..5 (0 in mode 3), a zero
// countdown or rescue penalty, or a route point outside the 16-bit range.
int orvane_race_session_init(orvane_race_session* session, const orvane_race_session_setup* setup);

// Back to the start of the countdown, keeping the copied setup.
void orvane_race_session_restart(orvane_race_session* session);

// Opens a tick: 1 countdown (also on the tick that ends it), 2 racing (the clock counts one
// tick and a commit is due), 3 finished, 0 refused (also while a racing tick awaits its commit).
uint32_t orvane_race_session_begin_tick(orvane_race_session* session);

// Commits the racing tick's move. 1 accepted, whether or not progress was made; 0 refused.
int orvane_race_session_commit_motion(orvane_race_session* session, const orvane_race_progress_sample* sample);

// The zone and lap-line rule of modes 2 and 3.
void source_sample_checkpoint(orvane_race_session* session, const orvane_race_progress_sample* sample);

// The finish-line rule of mode 1.
void commit_finish_crossing(orvane_race_session* session, const orvane_race_progress_sample* sample);

// A second zone sample after the rescue lifted the driver (hop mode 6) in modes 2 and 3.
int orvane_race_session_resample_checkpoint(orvane_race_session* session, const orvane_race_progress_sample* sample);

// After the finish, keeps the zone following the driver (modes 2 and 3).
int orvane_race_session_update_finished_checkpoint(orvane_race_session* session,
                                                   const orvane_race_progress_sample* sample);

// Moves the rescue target to the route point before the next one and charges the penalty.
// Only between racing ticks.
int orvane_race_session_apply_rescue(orvane_race_session* session);

// The race time in ticks: 0 before the first lap starts; after the finish, the sum of the laps.
uint32_t orvane_race_session_total_ticks(const orvane_race_session* session);

// Ticks of the lap in progress; 0 before the first lap and after the finish.
uint32_t orvane_race_session_current_lap_ticks(const orvane_race_session* session);
