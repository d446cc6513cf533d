// Ghost playback: a ghost is raced by re-simulating it. The playback owns a second, complete
// Time Trial built from the same race rules as the player's race and feeds it, tick by tick,
// the control words decoded from a stored ghost input record. Because the race is
// deterministic, the ghost drives exactly the recorded run. The mods' scripts do not run in it:
// the record holds the words as the race used them, after the scripts had decided (a mushroom a
// script cancelled is recorded without its press), so the recorded run is driven again without
// them; asked again, they would see only the presses that went through and decide otherwise.
#pragma once

#include <cstdint>

#include "race2d/ghost_record.h"
#include "race2d/time_trial.h"

enum orvane_time_trial_ghost_playback_status : int {
    ORVANE_GHOST_PLAYBACK_OK = 0,
    ORVANE_GHOST_PLAYBACK_INVALID_ARGUMENT = 1,
    ORVANE_GHOST_PLAYBACK_INCOMPATIBLE_RECORD = 2,  // the record does not belong to this race
    ORVANE_GHOST_PLAYBACK_RUNTIME_ERROR = 3,        // the race or the decoder failed
};

struct orvane_time_trial_ghost_playback {
    orvane_recovered_time_trial race;
    orvane_time_trial_ghost_decoder decoder;  // reads the stream of `record`
    orvane_time_trial_ghost_record record;    // the playback's own copy
    uint32_t ticks_played;                    // ticks driven from recorded input
    uint8_t paused;
    uint8_t input_exhausted;  // the decoder ran out; the race then gets control word 0
};

// Starts the playback of `record` over a race built from `rules`. 1 for a null argument; 2 for
// a record without a finish time or of another course, driver slot or roster driver (nothing is
// written then); 3 when the race or the decoder cannot start. The record may lie anywhere, also
// inside the playback.
int orvane_time_trial_ghost_playback_init(orvane_time_trial_ghost_playback* playback, const orvane_race_rules* rules,
                                          const orvane_time_trial_ghost_record* record);

// One tick of the ghost's race from its next recorded word (0 once the input has run out).
// While paused, or once the race finished, nothing runs and *out_phase is 3 for a finished
// race, else 0. 0 ok, 1 a null argument, 3 the race tick failed.
int orvane_time_trial_ghost_playback_tick(orvane_time_trial_ghost_playback* playback, uint32_t* out_phase);

// 0, or 1 for a null playback.
int orvane_time_trial_ghost_playback_pause(orvane_time_trial_ghost_playback* playback, int paused);

// Back to the start with the same record: 0 ok, 1 a null playback, 3 the race or the decoder
// could not restart.
int orvane_time_trial_ghost_playback_restart(orvane_time_trial_ghost_playback* playback);

// "ok", "invalid_argument", "incompatible_record", "runtime_error"; "invalid_status" otherwise.
const char* orvane_time_trial_ghost_playback_status_name(int code);
