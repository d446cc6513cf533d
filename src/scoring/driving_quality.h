// The player's hidden per-race driving score in a Pallo GP cup. The race session counts ticks
// and driving events into the record; scoring a race for the standings turns the counters, the
// result and the points view's rating table into one signed score, and after the fourth race
// into the cup average that the ceremony grades.
#pragma once

#include <cstdint>

struct orvane_gp_driving_quality {
    int16_t race_scores[4];  // by race index; survives the start of a new race
    int16_t cup_average;     // written when race index 3 is scored
    uint8_t event_10;
    uint32_t ticks_unaccelerated;  // accelerate bit 0x8000 of the control word clear
    uint32_t ticks_braking;        // brake bit 0x4000 set
    uint8_t events_20_28[9];
    uint32_t ticks_rough;  // terrain material 90 or more
    uint8_t event_36;
};

// What scoring a race reads besides the counters, filled by the cup session from the race.
struct orvane_gp_driving_quality_input {
    // The points view's 23 rating words: position bonus [gap class 0..2][position 0..3], time
    // factor per class 0..2, character bonus per character 0..7.
    const int32_t* rating;
    uint8_t race_index;    // 0..3
    uint8_t gap_class;     // 0..2
    uint8_t position;      // 0..7; only 0..3 earn a bonus
    uint8_t engine_class;  // 0..2
    uint8_t character;     // 0..7
    uint8_t catalog_1;     // the cup is an Extra cup
    uint8_t rating_level;  // 0..3
    uint16_t coins;
    uint16_t checkpoints;  // per lap, nonzero
    uint32_t race_ticks;
};

// Tick counters stop here.
constexpr uint32_t ORVANE_GP_QUALITY_TICK_LIMIT = 65536;
// Only a Pallo GP race counts; Quick Run (0x110) does not.
constexpr uint16_t ORVANE_GP_QUALITY_MODE = 0x100;
constexpr uint8_t ORVANE_GP_RACER_FINISHED = 0x20;

void orvane_gp_driving_quality_init(orvane_gp_driving_quality* quality);
// Zeroes every field except race_scores.
void orvane_gp_driving_quality_begin_race(orvane_gp_driving_quality* quality);
// 1 without a record, else 0.
int orvane_gp_driving_quality_tick(orvane_gp_driving_quality* quality, uint16_t mode_word, uint8_t racer_flags,
                                   uint16_t control_word, uint8_t material);
// 1 without a record; 2 for a code outside 10, 20..28, 36; else 0. Codes 20..22 (three red
// shells, star, lightning) count also after the finish.
int orvane_gp_driving_quality_record_event(orvane_gp_driving_quality* quality, uint8_t code, uint16_t mode_word,
                                           uint8_t racer_flags);
// Item uses reported by item code: 1 without a record; 2 for any other item; 0 otherwise.
int orvane_gp_driving_quality_record_item_use(orvane_gp_driving_quality* quality, uint16_t item_code,
                                              uint16_t mode_word);
// 0 with the race's score stored (and written to out_score when given); 1 for a missing record,
// input or rating table; 2 for an input out of range. The record is untouched on a refusal.
int orvane_gp_driving_quality_finish_race(orvane_gp_driving_quality* quality,
                                          const orvane_gp_driving_quality_input* input, int16_t* out_score);
