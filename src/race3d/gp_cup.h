// One Grand Prix cup on mesh courses across its four races: the courses, the eight drivers (racer
// 0 is the player), the engine class, the scoring record, the next race's start grid, the cup
// points and standings, the player's results per race and the retry credits. Every operation
// checks the whole record and writes it back only on success; nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "race3d/race_session.h"

constexpr uint32_t ORVANE_MESH_CUP_RACES = 4;
constexpr uint32_t ORVANE_MESH_CUP_RACERS = 8;
constexpr uint32_t ORVANE_MESH_CUP_SCORING_SIZE = 104;

enum orvane_mesh_cup_state : uint32_t {
    orvane_mesh_cup_racing = 0,
    orvane_mesh_cup_scored = 1,    // the player in the top four
    orvane_mesh_cup_failed = 2,    // fifth or worse, credits left
    orvane_mesh_cup_complete = 3,  // after the fourth race
    orvane_mesh_cup_lost = 4,      // failed with no credit left
};

struct orvane_mesh_cup_definition {
    uint32_t cup_id;
    uint32_t courses[ORVANE_MESH_CUP_RACES];
};

struct orvane_mesh_cup {
    uint32_t cup_id;
    uint32_t courses[ORVANE_MESH_CUP_RACES];
    uint32_t roster[ORVANE_MESH_CUP_RACERS];  // driver ids
    uint32_t engine_class;                    // 0..2
    uint32_t race_index;                      // 0..3
    // Bytes 0..7 the points of places 1..8, byte 8 the retry credits of a new cup, the rest kept.
    uint8_t scoring[ORVANE_MESH_CUP_SCORING_SIZE];
    uint32_t state;
    uint8_t retry_credits;
    uint8_t grid[ORVANE_MESH_CUP_RACERS];  // GRID row per racer for the next race
    uint8_t points[ORVANE_MESH_CUP_RACERS];
    uint8_t awarded[ORVANE_MESH_CUP_RACERS];
    uint8_t last_finish_order[ORVANE_MESH_CUP_RACERS];
    uint8_t standings_order[ORVANE_MESH_CUP_RACERS];
    uint8_t standings_place[ORVANE_MESH_CUP_RACERS];  // 0-based
    uint8_t player_place;                             // 0-based, 0xFF none
    uint32_t player_ticks;
    uint32_t player_ticks_per_race[ORVANE_MESH_CUP_RACES];
    uint8_t player_place_per_race[ORVANE_MESH_CUP_RACES];  // 0xFF not scored
};

// 0 done, 2 refused with "3D GP cup=%u course=%u state=%u: %s".
int orvane_mesh_cup_init(orvane_mesh_cup* out, const orvane_mesh_cup_definition* definition, const uint32_t* roster,
                         uint32_t engine_class, const uint8_t* scoring, char* message, size_t message_size);
int orvane_mesh_cup_finish(orvane_mesh_cup* cup, const orvane_mesh_race* race, char* message, size_t message_size);
int orvane_mesh_cup_advance(orvane_mesh_cup* cup, char* message, size_t message_size);
int orvane_mesh_cup_retry(orvane_mesh_cup* cup, char* message, size_t message_size);
// 1 when every rule the operations check holds.
int orvane_mesh_cup_valid(const orvane_mesh_cup* cup);
