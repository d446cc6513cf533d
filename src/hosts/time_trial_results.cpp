/*
 * Decides whether a finished run is sound, whether it beats the records, and how record rows are
 * listed. The snapshot entry points copy the needed fields into a run and pass it to the run-level
 * functions, which validate it before any decision or file update. Record tables share one layout:
 * entries 0 to 4 hold race totals and entry 5 the best lap. Comparisons against personal bests
 * alone use ticks, while those involving target times use capped hundredths; in both, an equal
 * time counts as a record. The merge is separate and works on rows already in hundredths.
 */
#include "hosts/time_trial_results.h"

#include <iterator>

#include "base/game_tick.h"

namespace {

constexpr uint32_t FINISHED = 3;

using targets_view = const orvane_default_time_trial_record*;

uint8_t target_driver(targets_view targets, int i) { return targets[i].character_class; }
uint16_t target_time(targets_view targets, int i) { return targets[i].time; }

bool targets_well_formed(targets_view targets) {
    for (int i = 0; i < 6; ++i) {
        const uint16_t t = target_time(targets, i);
        if (target_driver(targets, i) > 7 || t < 1 || t > ORVANE_TIME_TRIAL_CENTISECONDS_MAX) return false;
        // Neighbouring race targets may be equal but not falling. Entry 5 is left out because it
        // is a lap time, which is normally shorter than the race total in entry 4.
        if (i >= 1 && i <= 4 && t < target_time(targets, i - 1)) return false;
    }
    return true;
}

orvane_time_trial_result_row target_row(targets_view targets, int i) {
    // Driver 3 becomes 0x13. Driver 0 becomes 0x10, which is also the code of an empty row, so
    // only the time can tell those two apart.
    return {static_cast<uint32_t>(target_driver(targets, i) | 0x10u), target_time(targets, i), 0, 0};
}

}  // namespace

uint16_t orvane_time_trial_centiseconds(uint32_t ticks) {
    const uint64_t cs = tova_ticks_hundredths(ticks);
    // The cap is applied before narrowing: 70000 hundredths would wrap to 4464 in 16 bits, but
    // comes out as 59999.
    return static_cast<uint16_t>(cs < ORVANE_TIME_TRIAL_CENTISECONDS_MAX ? cs : ORVANE_TIME_TRIAL_CENTISECONDS_MAX);
}

int orvane_time_trial_run_is_valid(const orvane_time_trial_run* run) {
    if (run == nullptr || run->phase != FINISHED) return 0;
    if (run->lap_count < 1 || run->lap_count > 5 || run->lap_count != run->laps_completed) return 0;
    if (run->total_ticks == 0) return 0;
    // Five 32-bit laps can exceed 32 bits, and a wrapped sum could match the total by accident.
    uint64_t sum = 0;
    for (uint32_t i = 0; i < run->lap_count; ++i) {
        if (run->lap_ticks[i] == 0) return 0;
        sum += run->lap_ticks[i];
    }
    return sum == run->total_ticks ? 1 : 0;
}

uint32_t orvane_time_trial_run_best_lap(const orvane_time_trial_run* run) {
    if (run == nullptr || run->lap_count < 1 || run->lap_count > 5) return 0;
    uint32_t best = run->lap_ticks[0];
    for (uint32_t i = 1; i < run->lap_count; ++i)
        if (run->lap_ticks[i] < best) best = run->lap_ticks[i];
    return best;
}

int orvane_time_trial_run_sets_record_with_defaults(const orvane_time_trial_run* run,
                                                    const orvane_personal_best_table* table,
                                                    const orvane_default_time_trial_record* target_times) {
    if (target_times != nullptr && !targets_well_formed(target_times)) return 0;
    if (orvane_time_trial_run_is_valid(run) != 1 || table == nullptr) return 0;
    if (target_times == nullptr) return orvane_time_trial_run_sets_record(run, table, nullptr);
    uint32_t reference_total = target_time(target_times, 0);
    // Zero ticks means no personal best yet. Converted, it would be 0 hundredths and no valid
    // total could match it, so the target stays as the reference.
    if (table->rows[0].ticks != 0) {
        const uint32_t personal = orvane_time_trial_centiseconds(table->rows[0].ticks);
        if (personal < reference_total) reference_total = personal;
    }
    uint32_t reference_lap = target_time(target_times, 5);
    if (table->rows[5].ticks != 0) {
        const uint32_t personal = orvane_time_trial_centiseconds(table->rows[5].ticks);
        if (personal < reference_lap) reference_lap = personal;
    }
    // Each reference is the faster of target and personal best. With a target of 6000 and a
    // personal best of 5950, a total of 5950 counts and 5951 does not, though a good enough lap
    // can still set a record.
    return (reference_total >= orvane_time_trial_centiseconds(run->total_ticks) ||
            reference_lap >= orvane_time_trial_centiseconds(orvane_time_trial_run_best_lap(run)))
               ? 1
               : 0;
}

int orvane_time_trial_run_sets_record(const orvane_time_trial_run* run, const orvane_personal_best_table* table,
                                      uint32_t* out_best_lap) {
    if (out_best_lap != nullptr) *out_best_lap = 0;
    if (orvane_time_trial_run_is_valid(run) != 1 || table == nullptr) return 0;
    const uint32_t best_lap = orvane_time_trial_run_best_lap(run);
    // Written before the comparison, so the caller gets the best lap of a valid run even when it
    // sets no record.
    if (out_best_lap != nullptr) *out_best_lap = best_lap;
    const auto& total = table->rows[0];
    const auto& lap = table->rows[5];
    if (total.ticks == 0 || total.ticks >= run->total_ticks) return 1;
    return (lap.ticks == 0 || lap.ticks >= best_lap) ? 1 : 0;
}

orvane_time_trial_store_status orvane_time_trial_run_personal_best_update(const char* path,
                                                                          const orvane_time_trial_run* run,
                                                                          uint32_t* out_best_total,
                                                                          uint32_t* out_new_best) {
    // Both outputs stay unwritten on this return, so callers must look at the status first.
    if (orvane_time_trial_run_is_valid(run) != 1 || out_best_total == nullptr || out_new_best == nullptr)
        return ORVANE_TIME_TRIAL_STORE_INVALID;
    orvane_personal_best_table table{};
    const orvane_time_trial_store_status status = orvane_personal_best_update_table(
        path, &run->key, run->total_ticks, orvane_time_trial_run_best_lap(run), &table, out_new_best);
    *out_best_total = status == ORVANE_TIME_TRIAL_STORE_OK ? table.rows[0].ticks : 0;
    return status;
}

orvane_time_trial_run orvane_time_trial_run_from_snapshot(const orvane_time_trial_snapshot& snapshot) {
    orvane_time_trial_run run{};
    run.phase = snapshot.phase;
    run.laps_completed = snapshot.laps_completed;
    run.lap_count = snapshot.lap_count;
    run.total_ticks = snapshot.total_ticks;
    // The copy loop takes its bound from the run's array, so a snapshot array of another size
    // would be read past its end or cut short.
    static_assert(sizeof run.lap_ticks == sizeof snapshot.lap_ticks);
    for (size_t i = 0; i < std::size(run.lap_ticks); ++i) run.lap_ticks[i] = snapshot.lap_ticks[i];
    run.key = {snapshot.record_key, snapshot.roster_driver};
    return run;
}

int orvane_time_trial_result_is_valid(const orvane_time_trial_snapshot* snapshot) {
    if (snapshot == nullptr) return 0;
    const orvane_time_trial_run run = orvane_time_trial_run_from_snapshot(*snapshot);
    return orvane_time_trial_run_is_valid(&run);
}

int orvane_time_trial_finish_record_with_defaults(const orvane_time_trial_snapshot* snapshot,
                                                  const orvane_personal_best_table* table,
                                                  const orvane_default_time_trial_record* target_times) {
    if (snapshot == nullptr) return 0;
    const orvane_time_trial_run run = orvane_time_trial_run_from_snapshot(*snapshot);
    return orvane_time_trial_run_sets_record_with_defaults(&run, table, target_times);
}

int orvane_time_trial_finish_record(const orvane_time_trial_snapshot* snapshot,
                                    const orvane_personal_best_table* table, uint32_t* out_best_lap) {
    if (snapshot == nullptr) {
        // The run-level function that normally clears this output is not reached for a null
        // snapshot.
        if (out_best_lap != nullptr) *out_best_lap = 0;
        return 0;
    }
    const orvane_time_trial_run run = orvane_time_trial_run_from_snapshot(*snapshot);
    return orvane_time_trial_run_sets_record(&run, table, out_best_lap);
}

orvane_time_trial_store_status orvane_time_trial_personal_best_update(const char* path,
                                                                      const orvane_time_trial_snapshot* snapshot,
                                                                      uint32_t* out_best_total,
                                                                      uint32_t* out_new_best) {
    if (snapshot == nullptr) return ORVANE_TIME_TRIAL_STORE_INVALID;
    const orvane_time_trial_run run = orvane_time_trial_run_from_snapshot(*snapshot);
    return orvane_time_trial_run_personal_best_update(path, &run, out_best_total, out_new_best);
}

void orvane_time_trial_results_merge(const orvane_default_time_trial_record* target_times, const orvane_time_trial_result_row personal[6],
                                     orvane_time_trial_result_row out[6]) {
    if (personal == nullptr || out == nullptr) return;
    if (target_times == nullptr) {
        for (int i = 0; i < 6; ++i) out[i] = personal[i];
        return;
    }
    // p and t are the next unused personal and target rows. Personal 5000, 5500 against targets
    // 5200, 5400, 5500, 6000, 6100 gives 5000, 5200, 5400, the target's 5500, then the personal
    // 5500. out must not overlap personal here, since a row could be overwritten before it is
    // read.
    int p = 0;
    int t = 0;
    for (int row = 0; row < 5; ++row) {
        // An empty personal row does not advance p, so filled rows after it are not listed; the
        // personal rows must come sorted with empty ones last.
        if (p < 5 && personal[p].centiseconds != 0 && (t >= 5 || personal[p].centiseconds < target_time(target_times, t))) {
            out[row] = personal[p++];
        } else {
            out[row] = target_row(target_times, t++);
        }
    }
    const bool personal_lap = personal[5].centiseconds != 0 && personal[5].centiseconds < target_time(target_times, 5);
    out[5] = personal_lap ? personal[5] : target_row(target_times, 5);
}
