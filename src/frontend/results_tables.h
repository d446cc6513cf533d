// The results table of a finished Quick Run, Battle or VS race, built from the race-end record
// for the results screens and the hosts' reports, and the staggered slide-in of the Quick Run
// rows. Each builder validates the whole race before it writes: a table is either whole and
// consistent or not written at all.
#pragma once

#include <cstdint>

#include "scoring/race_end.h"

struct orvane_quick_results_row {
    uint16_t time;  // centiseconds, at most 59999
    uint8_t racer;
    uint8_t character;
    uint8_t estimated;  // 1 when the racer had not finished
};

struct orvane_quick_results {
    orvane_quick_results_row rows[8];  // by standings place
    uint8_t engine_class;
};

struct orvane_battle_results_row {
    uint8_t racer;
    uint8_t character;
    uint8_t balloons;
    uint8_t rank;  // rank slot halved
};

struct orvane_battle_results {
    orvane_battle_results_row rows[4];  // by standings place; rows beyond the count are zero
    uint8_t count;                      // 2..4
};

struct orvane_vs_results_row {
    uint32_t time;  // centiseconds; 0 for a racer that did not finish
    uint8_t racer;
    uint8_t character;
    uint8_t unfinished;
};

struct orvane_vs_results {
    orvane_vs_results_row rows[4];  // finishers in standings order, then the others
    uint8_t count;                  // 2..4
};

enum orvane_race_results_form : uint8_t {
    ORVANE_RACE_RESULTS_QUICK_RUN = 1,
    ORVANE_RACE_RESULTS_BATTLE = 2,
    ORVANE_RACE_RESULTS_VS = 3,
};

struct orvane_race_results {
    uint8_t form;  // the builder that filled it
    union {
        orvane_quick_results quick;
        orvane_battle_results battle;
        orvane_vs_results vs;
    };
};

enum : int {
    ORVANE_RACE_RESULTS_OK = 0,
    ORVANE_RACE_RESULTS_INVALID = 1,
    ORVANE_RACE_RESULTS_NOT_FINISHED = 2,
};

// 0 built; 1 for a missing pointer or an invalid race; 2 when the race has not finished the
// way the mode requires. out is written only on success.
int orvane_quick_run_results_build(const orvane_gp_race_end* race, orvane_race_results* out);
int orvane_battle_results_build(const orvane_gp_race_end* race, orvane_race_results* out);
int orvane_vs_results_build(const orvane_gp_race_end* race, orvane_race_results* out);

struct orvane_quick_results_opening {
    uint8_t state;  // 5 slide-in, 6 settle, 7 snap, 9 flash, 8 flash done, 10 finished
    uint8_t timer;
    uint8_t step;
    uint8_t offsets[8];  // row slide offsets, from 32
    uint8_t delays[8];   // row start delays 0, 3, ..., 21
};

void orvane_quick_results_opening_init(orvane_quick_results_opening* opening);
// 0; 1 for a missing opening; 2 for a state outside 5..10 (nothing changes then).
int orvane_quick_results_opening_tick(orvane_quick_results_opening* opening, int skip);
