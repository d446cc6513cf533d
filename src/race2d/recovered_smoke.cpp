/*
 * Runs a whole Time Trial without a player and reports how it ended. A run makes its own race on
 * the heap from a copy of the rules, and the shared drive loop ticks it until it fails, finishes,
 * stalls or hits the tick limit. The live run takes its input from the smoke control and can write
 * a trace and a ghost; the playback run is steered by a recorded ghost instead. Afterwards report
 * copies the outcome and the final driver to the caller, which must happen before the race is
 * deleted.
 */
#include "race2d/recovered_smoke.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/diagnostic.h"
#include "race2d/driving_aids.h"

namespace {

// The 24 columns match the arguments of write_trace_line one for one; a change to either needs the
// same change in the other.
constexpr const char* kTraceHeader =
    "tick,phase,x,y,speed,heading,flags,route,lap,checkpoint,material,timer,input,hop,height,driver_mode,response,"
    "contact_state,contact_direction,hold_timer,component_x,component_y,wall_mutations,wall_cell\n";

// The trace file named by the environment, created exclusively: 1 none asked for, 1 with
// *out open, 0 when it cannot be created or its header written.
bool open_trace(FILE** out, const char** path_out) {
    *out = nullptr;
    const char* path = std::getenv(ORVANE_SMOKE_TRACE_VARIABLE);
    *path_out = path;
    // An unset or empty variable is a success with *out left null, and the run then skips tracing.
    if (!path || path[0] == '\0') return true;
    // Cleared so that the EEXIST test below reflects this fopen and not an earlier call.
    errno = 0;
    // The x flag makes fopen fail when the file already exists, so the check and the creation are
    // one step.
    FILE* file = std::fopen(path, "wx");
    if (!file) {
        // A trace already there is someone's earlier run: it is never overwritten.
        if (errno == EEXIST) orvane_diagnostic_printf("trace file exists and is kept: %s\n", path);
        else orvane_diagnostic_printf("could not create trace file: %s (%s)\n", path, std::strerror(errno));
        return false;
    }
    if (std::fputs(kTraceHeader, file) < 0 || std::ferror(file)) {
        orvane_diagnostic_printf("could not write trace file: %s\n", path);
        std::fclose(file);
        return false;
    }
    *out = file;
    return true;
}

bool write_trace_line(FILE* file, uint32_t tick, const orvane_recovered_time_trial& race, uint16_t input) {
    const orvane_driver& d = race.driver;
    const orvane_race_session& s = race.runtime.session;
    // The heading goes through uint16_t so that it prints as 0 to 65535 and not as a negative
    // number.
    const int n = std::fprintf(
        file, "%u,%u,%d,%d,%d,%u,%u,%zu,%u,%u,%u,%u,%u,%u,%d,%u,%u,%u,%u,%u,%d,%d,%u,%u\n", tick, s.phase,
        d.position.position_x_q16, d.position.position_y_q16, d.kart.speed_q16,
        static_cast<unsigned>(static_cast<uint16_t>(d.kart.heading)), d.steering.steering_response_flags,
        static_cast<size_t>(s.next_route_index), s.laps_completed, s.checkpoint_raw, d.last_material,
        d.contact_timer_38, input, d.motion.hop_mode, d.position.position_z_q16, d.steering.steering_driver_mode,
        d.steering.steering_response_status, d.contact_scheduler, d.contact_direction, d.contact_timer_62,
        static_cast<int>(d.kart.motion_component_x), static_cast<int>(d.kart.motion_component_y),
        d.wall_mutation_count, d.wall_mutation_cell);
    return n >= 0 && !std::ferror(file);
}

// The rules with the caller's driver as the initial image.
orvane_race_rules private_rules(const orvane_race_rules& rules, const orvane_driver& driver) {
    // The race starts from the driver the caller passed, not from the one stored in the rules, and
    // the caller's rules stay unchanged.
    orvane_race_rules copy = rules;
    copy.initial_driver = driver;
    return copy;
}

// The result of an ended run from its race, and the race's driver handed back to the caller.
void report(orvane_recovered_smoke_result& r, uint32_t status, uint32_t detail, uint32_t ticks,
            const orvane_recovered_time_trial& race, uint32_t last_progress, orvane_driver& driver) {
    const orvane_driver& d = race.driver;
    const orvane_race_session& s = race.runtime.session;
    // Resetting first means that a field not set below reads as its default, not as a leftover of
    // an earlier run.
    r = orvane_recovered_smoke_result{};
    r.status = status;
    r.detail = detail;
    r.ticks = ticks;
    r.driver_status = race.runtime.last_driver_status;
    // Stays 0 when the run ended before the first lap started, whereas ticks counts the countdown
    // too.
    r.race_ticks = orvane_race_session_total_ticks(&s);
    r.last_progress_tick = last_progress;
    r.laps = s.laps_completed;
    r.heading = static_cast<uint16_t>(d.kart.heading);
    r.route_index = static_cast<uint32_t>(s.next_route_index);
    r.x_q16 = d.position.position_x_q16;
    r.y_q16 = d.position.position_y_q16;
    r.speed_q16 = d.kart.speed_q16;
    r.track_cell_valid = d.position.track_cell_valid;
    r.checkpoint_raw = s.checkpoint_raw;
    r.lap_raw = s.lap_raw;
    r.finish_armed = s.finish_armed;
    r.checkpoint_next_index = s.checkpoint_next_index;
    r.max_progress_raw = s.max_progress_raw;
    // The race owns its driver, so this copy is what lets the final state survive the deletion of
    // the race.
    driver = d;
}

// Ticks until an ending: `tick`(k) runs tick k and gives 0 or the status that ends the run;
// `finish`() gives the status of a finished race. Then the two watchdogs: 3 when the route index
// stood still for 10000 ticks, 4 at the tick limit. *ticks counts the ticks run.
template <typename Tick, typename Finish>
uint32_t drive(const orvane_race_session& s, Tick tick, Finish finish, uint32_t& ticks, uint32_t& last_progress) {
    // s refers to the live session inside the race, so each tick's changes show up here without
    // being passed back.
    uint64_t previous = s.next_route_index;
    last_progress = 0;
    for (uint32_t k = 0;; ++k) {
        // Set before the tick runs, so a tick that fails is counted as well.
        ticks = k + 1;
        const uint32_t failed = tick(k);
        if (failed != ORVANE_SMOKE_OK) return failed;
        // Tested ahead of both watchdogs, so a race that finishes on the very last allowed tick
        // still counts as finished.
        if (s.phase == ORVANE_RACE_PHASE_FINISHED) return finish();
        if (s.next_route_index != previous) {
            last_progress = k;
            previous = s.next_route_index;
        }
        // With a limit of 10000 and the last progress at k = 50, this fires at k = 10050, since
        // 10000 > 9999. Countdown ticks count as standing still too, because the route index does
        // not move during them.
        if (k - last_progress > ORVANE_SMOKE_PROGRESS_TICKS - 1) return ORVANE_SMOKE_PROGRESS_BLOCK;
        if (k + 1 == ORVANE_SMOKE_TICK_LIMIT) return ORVANE_SMOKE_TIMEOUT;
    }
}

}  // namespace

uint32_t recovered_race_smoke_run(const orvane_race_rules* rules, orvane_driver* driver,
                                  orvane_recovered_smoke_result* result, orvane_time_trial_ghost_record* ghost) {
    if (!rules || !driver || !result) return ORVANE_SMOKE_INVALID_ARGUMENT;
    *result = orvane_recovered_smoke_result{};
    const orvane_race_rules own = private_rules(*rules, *driver);
    auto* race = new (std::nothrow) orvane_recovered_time_trial;
    if (!race) return ORVANE_SMOKE_INVALID_ARGUMENT;
    FILE* trace = nullptr;
    const char* trace_path = nullptr;
    // The trace is opened only once the race has initialised, so refused rules leave no empty
    // trace file behind.
    if (orvane_recovered_time_trial_init(race, &own) != 0 || !open_trace(&trace, &trace_path)) {
        delete race;
        return ORVANE_SMOKE_INVALID_ARGUMENT;
    }

    const orvane_race_session& s = race->runtime.session;
    uint32_t detail = 0;
    uint32_t ticks = 0;
    uint32_t last_progress = 0;
    auto tick = [&](uint32_t k) -> uint32_t {
        // Reads the phase left by the previous tick, so the countdown runs on a zero word and the
        // smoke control takes over on the first racing tick.
        const uint16_t word = s.phase == ORVANE_RACE_PHASE_RACING ? orvane_recovered_race_smoke_control(&race->runtime) : 0;
        uint32_t phase = 0;
        const int tick_status = orvane_recovered_time_trial_tick_source(race, word, &phase);
        // Written before the tick status is looked at, so the trace also holds the row of a tick
        // that failed.
        if (trace && !write_trace_line(trace, k + 1, *race, word)) return ORVANE_SMOKE_INVALID_ARGUMENT;
        if (tick_status == 0) return ORVANE_SMOKE_OK;
        const orvane_driver& d = race->driver;
        // k counts from 0 here while the trace counts from 1: tick 41 in this message is trace row
        // 42.
        orvane_diagnostic_printf(
            "course %u Time Trial tick %u: session=%u driver=%d hop=%u material=%02x requests=%04x Cirrel=%u/%u\n",
            s.record_key.words[0], k, static_cast<unsigned>(tick_status), race->runtime.last_driver_status,
            d.motion.hop_mode, d.last_material, d.motion.recovery_requests, race->cirrel.cirrel_phase,
            race->cirrel.cirrel_callback);
        detail = race->last_runtime_status;
        return ORVANE_SMOKE_RUNTIME_ERROR;
    };
    auto finish = [&]() -> uint32_t {
        // Reached only with a finished race. Without a ghost buffer there is nothing to extract;
        // with one, any answer other than 1 turns the finished race into a runtime error.
        if (!ghost || orvane_recovered_time_trial_ghost_candidate(race, reinterpret_cast<uint8_t*>(ghost)) == 1)
            return ORVANE_SMOKE_OK;
        detail = ORVANE_SMOKE_DETAIL_GHOST;
        return ORVANE_SMOKE_RUNTIME_ERROR;
    };
    const uint32_t status = drive(s, tick, finish, ticks, last_progress);
    // Neither finish nor a failed race tick gives this status, so the trace is known to be open
    // here. The result keeps its cleared values and the caller's driver is not updated.
    if (status == ORVANE_SMOKE_INVALID_ARGUMENT) {  // the trace could not be written
        orvane_diagnostic_printf("could not write trace file: %s\n", trace_path);
        std::fclose(trace);
        delete race;
        return status;
    }

    // Also runs for errors, stalls and timeouts, so the caller can see where the driver got to.
    report(*result, status, detail, ticks, *race, last_progress, *driver);
    if (trace) std::fclose(trace);
    delete race;
    return status;
}

uint32_t orvane_recovered_race_smoke_run(const orvane_race_rules* rules, orvane_driver* driver,
                                         orvane_recovered_smoke_result* result) {
    // The null ghost tells the shared run to skip the extraction at the finish.
    return recovered_race_smoke_run(rules, driver, result, nullptr);
}

uint32_t orvane_recovered_race_smoke_run_with_ghost(const orvane_race_rules* rules, orvane_driver* driver,
                                                    orvane_recovered_smoke_result* result,
                                                    orvane_time_trial_ghost_record* ghost) {
    // Checked here because the shared run takes a null ghost as a wish for none and would succeed
    // without recording.
    if (!ghost) return ORVANE_SMOKE_INVALID_ARGUMENT;
    return recovered_race_smoke_run(rules, driver, result, ghost);
}

uint32_t orvane_recovered_race_ghost_playback_smoke(const orvane_race_rules* rules, orvane_driver* driver,
                                                    const orvane_time_trial_ghost_record* ghost,
                                                    orvane_recovered_smoke_result* result) {
    // On this and the other invalid-argument returns *result is left untouched, unlike in the live
    // run, which clears it once its arguments are accepted.
    if (!rules || !driver || !ghost || !result) return ORVANE_SMOKE_INVALID_ARGUMENT;
    const orvane_race_rules own = private_rules(*rules, *driver);
    auto* playback = new (std::nothrow) orvane_time_trial_ghost_playback;
    if (!playback) return ORVANE_SMOKE_INVALID_ARGUMENT;
    if (orvane_time_trial_ghost_playback_init(playback, &own, ghost) != ORVANE_GHOST_PLAYBACK_OK) {
        delete playback;
        return ORVANE_SMOKE_INVALID_ARGUMENT;
    }

    // The playback owns the race it drives, so the loop watches that session for progress and the
    // finish.
    const orvane_race_session& s = playback->race.runtime.session;
    uint32_t detail = 0;
    uint32_t ticks = 0;
    uint32_t last_progress = 0;
    auto tick = [&](uint32_t) -> uint32_t {
        uint32_t phase = 0;
        // Any other playback status ends the run as a runtime error with the ghost detail; the
        // exact status is not passed on.
        if (orvane_time_trial_ghost_playback_tick(playback, &phase) == ORVANE_GHOST_PLAYBACK_OK) return ORVANE_SMOKE_OK;
        detail = ORVANE_SMOKE_DETAIL_GHOST;
        return ORVANE_SMOKE_RUNTIME_ERROR;
    };
    // A finished playback needs no further step, so the finish function returns ok directly.
    // Nothing here yields the invalid-argument status, so report runs for every ending.
    const uint32_t status = drive(
        s, tick, [] { return static_cast<uint32_t>(ORVANE_SMOKE_OK); }, ticks, last_progress);

    report(*result, status, detail, ticks, playback->race, last_progress, *driver);
    delete playback;
    return status;
}

const char* orvane_recovered_smoke_status_name(uint32_t code) {
    // The names are string literals, so the caller must not free them; a code outside the list
    // still gets a printable name.
    switch (code) {
        case ORVANE_SMOKE_OK: return "ok";
        case ORVANE_SMOKE_INVALID_ARGUMENT: return "invalid_argument";
        case ORVANE_SMOKE_RUNTIME_ERROR: return "runtime_error";
        case ORVANE_SMOKE_PROGRESS_BLOCK: return "progress_block";
        case ORVANE_SMOKE_TIMEOUT: return "timeout";
        default: return "invalid_status";
    }
}
