// A Pallo GP cup carried from race to race in one plain record: nothing of a race session
// survives the race, so the points, standings, the player's per-race results, the driving
// quality and the few session values the base game keeps running across a cup travel here.
// Every operation checks all its inputs before it writes, copies the record whole and never
// allocates.
#pragma once

#include <cstdint>

#include "frontend/frontend_config.h"
#include "scoring/driving_quality.h"
#include "scoring/race_end.h"
#include "race_view/gp_item_hud.h"

struct orvane_gp_standings_row {
    uint8_t racer;
    uint8_t character;
    uint8_t position;  // finishing position in the race just scored
    uint8_t standing;  // racers with strictly more points
    uint8_t points_before;
    uint8_t points_earned;
    uint8_t points_after;
};

struct orvane_gp_cup_session {
    uint32_t course_id;
    uint32_t trail_counter;  // 0..3
    uint32_t trail_toggle;   // 0..1
    orvane_gp_item_art_clock item_art_clock;
    uint32_t racing_ticks;
    uint32_t racing_ticks_previous;
    uint16_t mode_word;
    uint8_t cup;      // 0..4
    uint8_t catalog;  // 0 GP, 1 Extra, 3 custom
    uint8_t race_index;
    uint8_t base_number;
    uint8_t player_character;
    uint8_t engine_class;
    uint8_t rating_level;
    uint8_t characters[8];
    uint8_t finish_order[8];
    uint8_t points[8];
    uint8_t race_coins[4];
    uint8_t race_positions[4];
    uint8_t race_points[4];
    uint32_t race_course_ids[4];
    uint32_t race_centiseconds[4];
    uint32_t race_ticks[4];
    uint8_t standings[8];
    orvane_gp_driving_quality quality;
    uint8_t quality_races;            // bit r: race r produced a score
    orvane_gp_standings_row rows[8];  // by racer
    uint8_t follow_up;                // 8 another race follows, 7 the cup is complete
    uint32_t state;                   // 1 standings built, 2 advanced to the next race
};

enum : int {
    ORVANE_GP_CUP_OK = 0,
    ORVANE_GP_CUP_MISSING = 1,
    ORVANE_GP_CUP_NOT_FINISHED = 2,
    ORVANE_GP_CUP_INVALID = 3,
};

constexpr uint8_t ORVANE_GP_FOLLOW_UP_CEREMONY = 7;
constexpr uint8_t ORVANE_GP_FOLLOW_UP_NEXT_RACE = 8;
constexpr uint32_t ORVANE_GP_CUP_STANDINGS = 1;
constexpr uint32_t ORVANE_GP_CUP_ADVANCED = 2;

// 0 while the race runs or a pointer is missing; once the player has finished, 1 for places 1
// to 4 (standings) and 2 otherwise (the retry window).
int orvane_gp_cup_session_finish_route(const orvane_gp_race_end* race);

// Scores the finished race into a new record. previous is the advanced record of this race, or
// null for the first race of the cup. out is written only on success.
int orvane_gp_cup_session_begin_standings(const orvane_gp_race_end* race, const orvane_gp_cup_session* previous,
                                          uint8_t cup, uint8_t race_index, uint8_t base_number, uint8_t catalog,
                                          orvane_gp_cup_session* out);

// How far the player trailed the leader before this race: 0, 1 or 2; 0 without a record.
int standings_gap_class(const orvane_gp_cup_session* previous);

// Moves a standings record with follow-up 8 to the next race of the cup. out may be record.
int orvane_gp_cup_session_advance(const orvane_gp_cup_session* record, const orvane_frontend_cup* cup,
                                  orvane_gp_cup_session* out);

// Writes the carried values of an advanced record into a fresh race before its countdown ticks.
int orvane_gp_cup_session_resume_race(const orvane_gp_cup_session* record, orvane_gp_race_end* race);
