// Deciding what a finished Time Trial run means for the records: whether it is sound enough to
// record, whether it sets a record for the results screen, folding it into the personal-best
// file, and merging personal bests with the course's target times for the records screen.
// The decisions read a handful of the snapshot's fields, gathered in orvane_time_trial_run.
#pragma once

#include <cstdint>

#include "hosts/personal_best.h"
#include "hosts/record_store.h"
#include "pack/recovered_race.h"
#include "race2d/time_trial_snapshot.h"

// The snapshot fields that the decisions read.
struct orvane_time_trial_run {
    uint32_t phase;  // 3 finished
    uint16_t laps_completed;
    uint16_t lap_count;  // 1..5
    uint32_t total_ticks;
    uint32_t lap_ticks[5];  // lap 1 first
    orvane_time_trial_record_key_block key;
};

// One row of the results and records screens.
struct orvane_time_trial_result_row {
    uint32_t character;     // 0..7 a personal best's driver slot, 0x10 + slot a target, 16 empty
    uint16_t centiseconds;  // 0 for an empty row
    uint8_t new_record;
    uint32_t extra;  // a personal best's roster driver, 0 for a target
};

// Target times: the race rules' six default records; 0..4 ascending race targets, 5 the lap.
constexpr uint32_t ORVANE_TIME_TRIAL_TARGET_COUNT = 6;
constexpr uint16_t ORVANE_TIME_TRIAL_CENTISECONDS_MAX = 59999;  // 9'59"99

// min(floor(ticks x 438900 / 262144), 59999).
uint16_t orvane_time_trial_centiseconds(uint32_t ticks);

// 1 for a complete, consistent finished run.
int orvane_time_trial_run_is_valid(const orvane_time_trial_run* run);
// The smallest of the run's lap times (0 for a null run or a lap count outside 1..5).
uint32_t orvane_time_trial_run_best_lap(const orvane_time_trial_run* run);

// 1 when the run sets a record for the results screen against the personal bests and, when
// given, the target times (six); 0 also for invalid input or a malformed target table.
int orvane_time_trial_run_sets_record_with_defaults(const orvane_time_trial_run* run,
                                                    const orvane_personal_best_table* table,
                                                    const orvane_default_time_trial_record* target_times);
// The decision against the personal bests alone, in ticks, with the best lap.
int orvane_time_trial_run_sets_record(const orvane_time_trial_run* run, const orvane_personal_best_table* table,
                                      uint32_t* out_best_lap);

// Validates the run and folds it into the personal-best file: the resulting best total on 0.
orvane_time_trial_store_status orvane_time_trial_run_personal_best_update(const char* path,
                                                                          const orvane_time_trial_run* run,
                                                                          uint32_t* out_best_total,
                                                                          uint32_t* out_new_best);

// The run a Time Trial snapshot holds: phase, laps, total and lap ticks and the record key block
// (the record key followed by the roster driver).
orvane_time_trial_run orvane_time_trial_run_from_snapshot(const orvane_time_trial_snapshot& snapshot);

// The host's entry points: the decisions above over a Time Trial snapshot (null: 0, or 2 for the
// update).
int orvane_time_trial_result_is_valid(const orvane_time_trial_snapshot* snapshot);
int orvane_time_trial_finish_record_with_defaults(const orvane_time_trial_snapshot* snapshot,
                                                  const orvane_personal_best_table* table,
                                                  const orvane_default_time_trial_record* target_times);
int orvane_time_trial_finish_record(const orvane_time_trial_snapshot* snapshot,
                                    const orvane_personal_best_table* table, uint32_t* out_best_lap);
orvane_time_trial_store_status orvane_time_trial_personal_best_update(const char* path,
                                                                      const orvane_time_trial_snapshot* snapshot,
                                                                      uint32_t* out_best_total,
                                                                      uint32_t* out_new_best);

// Personal rows merged with the target times (null: the personal rows unchanged); equal times
// list the target first.
void orvane_time_trial_results_merge(const orvane_default_time_trial_record* target_times, const orvane_time_trial_result_row personal[6],
                                     orvane_time_trial_result_row out[6]);
