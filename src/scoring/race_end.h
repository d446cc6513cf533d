// The plain values of a GP race session that the cup session and the results tables read when
// a race ends, and that resuming a cup writes back before the next race's countdown. The race
// session fills one from itself and copies the carried values back; the cup and results code
// never sees the session.
#pragma once

#include <cstdint>

#include "scoring/driving_quality.h"
#include "pack/gp_rules.h"
#include "race_view/gp_item_hud.h"

struct orvane_gp_race_end_racer {
    uint8_t flags;       // bit 0x20 finished
    uint8_t character;   // 0..7
    uint8_t checkpoint;  // checkpoint byte
    uint8_t lap;         // lap byte
    uint16_t rank_slot;  // rank x 2
    uint16_t coins;
    uint8_t balloons;  // 0..3
    uint8_t reserved;
    uint16_t lap_times[5];  // centiseconds; racers 1..7 only (the player's come from the source clock)
};

// The player's race clock.
struct orvane_gp_race_end_clock {
    uint32_t current;       // centiseconds
    uint16_t lap_times[5];  // centiseconds
    uint32_t total;         // centiseconds
    uint8_t laps_recorded;
    uint8_t lap_count;
};

struct orvane_gp_race_end {
    // Setup
    uint64_t checkpoints_per_lap;          // 2..65535 in a valid race
    uint32_t lap_count;                    // 1..5 in races, 0 in Battle
    uint8_t engine_class;                  // 0..2
    uint8_t rating_level;                  // 0..3
    uint8_t battle;                        // nonzero in Battle
    const orvane_gp_scoring* points_view;  // null when the race has none
    // Roster
    uint32_t course_id;
    uint32_t racer_count;  // low byte 0 means 8
    uint8_t standings[8];  // racer by place
    uint16_t mode_word;    // bits 8..11: 1 GP and Quick Run (Quick Run 0x110), 8 Battle, 4 VS
    uint8_t roster_phase;  // low nibble 5 once the race has ended
    orvane_gp_race_end_racer racers[8];
    // Race runtime
    uint32_t race_phase;  // 1 countdown, 2 racing, 3 finished
    uint16_t lap;
    uint16_t race_lap_count;
    uint16_t countdown_counter;  // starts at the length and counts down
    uint16_t countdown_length;
    uint32_t race_ticks;  // the race tick counter
    orvane_gp_race_end_clock clock;
    orvane_gp_driving_quality quality;
    // Local players (VS)
    uint8_t local_count;             // 1..4
    uint32_t local_finish_times[4];  // centiseconds of each player's own clock
    uint8_t local_closed_out[4];     // had not finished when the race ended
    // Carried from race to race of a cup
    uint32_t item_random;
    uint32_t session_ticks;
    uint8_t trail_counter;  // 0..3
    uint8_t trail_toggle;   // 0..1
    orvane_gp_item_art_clock item_art_clock;
    uint32_t racing_ticks;
    uint32_t racing_ticks_previous;
};

constexpr uint32_t ORVANE_GP_RACE_PHASE_COUNTDOWN = 1;
constexpr uint32_t ORVANE_GP_RACE_PHASE_FINISHED = 3;
constexpr uint8_t ORVANE_GP_ROSTER_PHASE_ENDED = 5;
