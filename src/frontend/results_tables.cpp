/*
 * Turns a finished race's end record into the table its results screen shows, and times how the
 * Quick Run rows slide in. The three builders check the record, fill a zeroed local table and copy
 * it to the caller as the last step, so a refusal at any point leaves the caller's table as it
 * was. They tell a malformed race apart from one that has not ended the way its mode needs. The
 * slide-in is a small state machine: init must run once, then tick moves it one step per call
 * until state 10, where it rests.
 */
#include "frontend/results_tables.h"

#include <cstring>

namespace {

// The cap is 9:59.99 in centiseconds, and keeps the sum inside the 16-bit time field.
constexpr uint32_t kTimeCap = 59999;

// Only the low byte holds the count, and a zero there means a full field of eight.
uint32_t racer_count(const orvane_gp_race_end& race) {
    const uint32_t low = race.racer_count & 0xFF;
    return low ? low : 8;
}

bool finished(const orvane_gp_race_end_racer& racer) { return (racer.flags & ORVANE_GP_RACER_FINISHED) != 0; }

bool roster_ended(const orvane_gp_race_end& race) {
    return (race.roster_phase & 0xF) == ORVANE_GP_ROSTER_PHASE_ENDED;
}

// A finisher's time is the sum of five lap slots, whatever the lap count, so unused slots must
// hold zero. Racer 0's laps come from the race clock, not from its racer entry. The others get an
// estimate: with 3 laps, lap byte 0x82, 10 checkpoints per lap and checkpoint 4, laps_left is 1
// and remaining is 10 - 4 - 1 = 5, which adds 65 to the clock and the halved rank slot.
uint16_t quick_time(const orvane_gp_race_end& race, uint8_t r) {
    const orvane_gp_race_end_racer& racer = race.racers[r];
    uint32_t time = 0;
    if (finished(racer)) {
        const uint16_t* laps = r == 0 ? race.clock.lap_times : racer.lap_times;
        for (int i = 0; i < 5; ++i) time += laps[i];
    } else {
        // Checkpoints still to pass, 13 centiseconds each; the lap byte carries 0x80 as the
        // count does here.
        const uint32_t laps_left = (race.lap_count | 0x80u) - racer.lap;
        // The count is cut to 16 bits, so a result of -1 becomes 65535; times 13 that is far over
        // the cap, and the time ends up as 59999.
        const uint32_t remaining = uint16_t(uint32_t(race.checkpoints_per_lap) * laps_left - racer.checkpoint - 1);
        time = racer.rank_slot / 2u + race.clock.current + 13u * remaining;
    }
    return uint16_t(time < kTimeCap ? time : kTimeCap);
}

}  // namespace

int orvane_quick_run_results_build(const orvane_gp_race_end* race, orvane_race_results* out) {
    if (!race || !out) return ORVANE_RACE_RESULTS_INVALID;
    const orvane_gp_race_end& r = *race;
    if (r.checkpoints_per_lap < 1 || r.checkpoints_per_lap > 65535 || r.engine_class > 2 || r.lap_count < 1 ||
        r.lap_count > 5)
        return ORVANE_RACE_RESULTS_INVALID;
    // Only racer 0 has to be finished here; any other racer may still be driving and gets an
    // estimated time.
    if (!finished(r.racers[0]) || r.clock.laps_recorded < r.lap_count) return ORVANE_RACE_RESULTS_NOT_FINISHED;
    bool seen[8] = {};
    // Eight entries below 8 without a repeat make the standings a full permutation, so the later
    // loop can index racers by them. The character check uses p as a racer number, which covers
    // the same eight racers.
    for (int p = 0; p < 8; ++p) {
        const uint8_t racer = r.standings[p];
        if (racer > 7 || seen[racer]) return ORVANE_RACE_RESULTS_INVALID;
        seen[racer] = true;
        if (r.racers[p].character > 7) return ORVANE_RACE_RESULTS_INVALID;
    }
    orvane_race_results results;
    std::memset(&results, 0, sizeof results);
    results.form = ORVANE_RACE_RESULTS_QUICK_RUN;
    for (int p = 0; p < 8; ++p) {
        const uint8_t racer = r.standings[p];
        results.quick.rows[p] = {quick_time(r, racer), racer, r.racers[racer].character,
                                 uint8_t(finished(r.racers[racer]) ? 0 : 1)};
    }
    results.quick.engine_class = r.engine_class;
    *out = results;
    return ORVANE_RACE_RESULTS_OK;
}

int orvane_battle_results_build(const orvane_gp_race_end* race, orvane_race_results* out) {
    if (!race || !out) return ORVANE_RACE_RESULTS_INVALID;
    const orvane_gp_race_end& r = *race;
    // A battle has no laps and carries 8 in bits 8 to 11 of its mode word.
    if (!r.battle || r.lap_count != 0 || ((r.mode_word >> 8) & 0xF) != 8) return ORVANE_RACE_RESULTS_INVALID;
    if (r.race_phase != ORVANE_GP_RACE_PHASE_FINISHED || !roster_ended(r)) return ORVANE_RACE_RESULTS_NOT_FINISHED;
    const uint32_t count = racer_count(r);
    if (count < 2 || count > 4) return ORVANE_RACE_RESULTS_INVALID;
    orvane_race_results results;
    std::memset(&results, 0, sizeof results);
    results.form = ORVANE_RACE_RESULTS_BATTLE;
    bool seen[8] = {};
    for (uint32_t p = 0; p < count; ++p) {
        const uint8_t racer = r.standings[p];
        // Racers must be numbered below the count, so a three-player battle accepts only 0, 1 and
        // 2, each once.
        if (racer >= count || seen[racer]) return ORVANE_RACE_RESULTS_INVALID;
        seen[racer] = true;
        const orvane_gp_race_end_racer& who = r.racers[racer];
        // Rank slots go in twos: slot 4 gives rank 2, which is valid with three racers but refused
        // with two.
        if (who.character > 7 || who.balloons > 3 || who.rank_slot / 2u >= count) return ORVANE_RACE_RESULTS_INVALID;
        results.battle.rows[p] = {racer, who.character, who.balloons, uint8_t(who.rank_slot / 2u)};
    }
    results.battle.count = uint8_t(count);
    *out = results;
    return ORVANE_RACE_RESULTS_OK;
}

int orvane_vs_results_build(const orvane_gp_race_end* race, orvane_race_results* out) {
    if (!race || !out) return ORVANE_RACE_RESULTS_INVALID;
    const orvane_gp_race_end& r = *race;
    const uint32_t count = r.local_count;
    if (count < 2 || count > 4 || r.mode_word != 0x400 || racer_count(r) != count) return ORVANE_RACE_RESULTS_INVALID;
    if (!roster_ended(r)) return ORVANE_RACE_RESULTS_NOT_FINISHED;
    bool seen[4] = {};
    for (uint32_t p = 0; p < count; ++p) {
        const uint8_t racer = r.standings[p];
        if (racer >= count || seen[racer] || r.racers[racer].character > 7) return ORVANE_RACE_RESULTS_INVALID;
        seen[racer] = true;
    }
    orvane_race_results results;
    std::memset(&results, 0, sizeof results);
    results.form = ORVANE_RACE_RESULTS_VS;
    uint32_t rows = 0;
    // Finishers first in standings order, then everyone closed out or still racing.
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t p = 0; p < count; ++p) {
            // With standings 2, 0, 1 and racer 0 closed out, the first pass writes 2 and 1 and the
            // second writes 0. A racer closed out counts as unfinished even if its finished flag
            // is set, and its time is 0.
            const uint8_t racer = r.standings[p];
            const bool done = finished(r.racers[racer]) && !r.local_closed_out[racer];
            if (done != (pass == 0) || rows >= 4) continue;
            results.vs.rows[rows++] = {done ? r.local_finish_times[racer] : 0u, racer, r.racers[racer].character,
                                       uint8_t(done ? 0 : 1)};
        }
    if (rows != count) return ORVANE_RACE_RESULTS_INVALID;
    results.vs.count = uint8_t(count);
    *out = results;
    return ORVANE_RACE_RESULTS_OK;
}

void orvane_quick_results_opening_init(orvane_quick_results_opening* opening) {
    if (!opening) return;
    std::memset(opening, 0, sizeof *opening);
    opening->state = 5;
    for (uint8_t i = 0; i < 8; ++i) {
        opening->offsets[i] = 32;
        // Row 7 waits 21 ticks and then slides for 32, so it arrives on tick 53, before the timer
        // ends the state at 61.
        opening->delays[i] = uint8_t(3 * i);
    }
}

// Without a skip the whole run takes 70 ticks: 61 in state 5, one each in 6 and 7, six in 9 and
// one in 8.
int orvane_quick_results_opening_tick(orvane_quick_results_opening* opening, int skip) {
    if (!opening) return 1;
    orvane_quick_results_opening& o = *opening;
    switch (o.state) {
        case 5:
            for (int i = 0; i < 8; ++i) {
                if (o.delays[i]) --o.delays[i];
                else if (o.offsets[i]) --o.offsets[i];
            }
            ++o.timer;
            if (skip || o.timer >= 61) {
                o.timer = 0;
                o.state = 6;
            }
            break;
        case 6: o.state = 7; break;
        case 7:
            // A skip can leave state 5 with rows still on their way; clearing the offsets puts
            // them all in place.
            std::memset(o.offsets, 0, sizeof o.offsets);
            o.state = 9;
            break;
        case 9:
            if (skip || o.step > 4) o.state = 8;
            else ++o.step;
            break;
        case 8:
            // Set outright, so the final step is 6 whether state 9 ran to its end or was skipped.
            o.step = 6;
            o.state = 10;
            break;
        case 10: break;
        default: return 2;
    }
    return 0;
}
