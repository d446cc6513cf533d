/*
 * Replays a stored run by feeding its decoded control words to a race of its own. Starting checks
 * that the record fits the rules, copies it, and then sets up the race and the decoder. Each tick
 * takes one word from the decoder and passes it to the race, until the race finishes. A restart
 * rewinds both together, because words and ticks must stay in step for the run to repeat.
 */
#include "race2d/ghost_playback.h"

#include <cstring>

namespace {

// The record keeps only the low byte of the course id, so only that byte is compared: courses
// above 255 can then race their own ghosts.
bool compatible(const orvane_race_rules& rules, const orvane_time_trial_ghost_record& record) {
    const orvane_time_trial_record_key& key = rules.setup.record_key;
    // A time of 0 marks a record without a finished run, so it is refused before the other fields
    // are compared.
    return orvane_time_trial_ghost_record_time(&record) != 0 &&
           orvane_time_trial_ghost_record_course(&record) == (key.words[0] & 0xFFu) &&
           orvane_time_trial_ghost_record_driver(&record) == key.words[6] &&
           orvane_time_trial_ghost_record_roster_driver(&record) == rules.setup.roster_driver;
}

bool start_decoder(orvane_time_trial_ghost_playback& p) {
    // The decoder reads from the playback's own copy, so the caller's record is not needed after
    // init.
    p.decoder = orvane_time_trial_ghost_decoder{};
    return orvane_time_trial_ghost_decoder_init(&p.decoder, p.record.stream, sizeof p.record.stream) == 1;
}

}  // namespace

int orvane_time_trial_ghost_playback_init(orvane_time_trial_ghost_playback* playback, const orvane_race_rules* rules,
                                          const orvane_time_trial_ghost_record* record) {
    if (!playback || !rules || !record) return ORVANE_GHOST_PLAYBACK_INVALID_ARGUMENT;
    if (!compatible(*rules, *record)) return ORVANE_GHOST_PLAYBACK_INCOMPATIBLE_RECORD;
    orvane_time_trial_ghost_playback& p = *playback;
    // The copy must come before the race is cleared, since the record may lie inside this
    // playback; memmove allows the overlap.
    std::memmove(&p.record, record, sizeof p.record);
    std::memset(static_cast<void*>(&p.race), 0, sizeof p.race);
    p.decoder = orvane_time_trial_ghost_decoder{};
    p.ticks_played = 0;
    p.paused = 0;
    p.input_exhausted = 0;
    if (!start_decoder(p) || orvane_recovered_time_trial_init(&p.race, rules) != 0)
        return ORVANE_GHOST_PLAYBACK_RUNTIME_ERROR;
    // Cleared after the race init so that the init cannot overwrite it, and again after a restart.
    p.race.ghost_recording = 0;  // a ghost does not capture a ghost
    if (!start_decoder(p)) return ORVANE_GHOST_PLAYBACK_RUNTIME_ERROR;
    return ORVANE_GHOST_PLAYBACK_OK;
}

int orvane_time_trial_ghost_playback_tick(orvane_time_trial_ghost_playback* playback, uint32_t* out_phase) {
    if (!playback || !out_phase) return ORVANE_GHOST_PLAYBACK_INVALID_ARGUMENT;
    orvane_time_trial_ghost_playback& p = *playback;
    const bool finished = p.race.runtime.session.phase == ORVANE_RACE_PHASE_FINISHED;
    // Returning before the decoder is read keeps the next word for the tick after the pause.
    if (p.paused || finished) {
        *out_phase = finished ? 3u : 0u;
        return ORVANE_GHOST_PLAYBACK_OK;
    }
    uint16_t word = 0;
    // Any result but 1 ends the input for good, and the race runs on with word 0. After a record
    // of 100 words, tick 101 still drives the race but ticks_played stays at 100.
    if (!p.input_exhausted && orvane_time_trial_ghost_decoder_next(&p.decoder, &word) != 1) {
        p.input_exhausted = 1;
        word = 0;
    }
    // The recorded words already hold the hop edge bit: no buttons conversion.
    if (orvane_recovered_time_trial_tick_source(&p.race, word, out_phase) != 0)
        return ORVANE_GHOST_PLAYBACK_RUNTIME_ERROR;
    if (!p.input_exhausted) p.ticks_played += 1;
    return ORVANE_GHOST_PLAYBACK_OK;
}

int orvane_time_trial_ghost_playback_pause(orvane_time_trial_ghost_playback* playback, int paused) {
    if (!playback) return ORVANE_GHOST_PLAYBACK_INVALID_ARGUMENT;
    playback->paused = paused != 0 ? 1 : 0;
    return ORVANE_GHOST_PLAYBACK_OK;
}

int orvane_time_trial_ghost_playback_restart(orvane_time_trial_ghost_playback* playback) {
    if (!playback) return ORVANE_GHOST_PLAYBACK_INVALID_ARGUMENT;
    orvane_time_trial_ghost_playback& p = *playback;
    // If either part fails, the flags and the tick count below keep their old values.
    if (orvane_recovered_time_trial_restart(&p.race) != 0 || !start_decoder(p))
        return ORVANE_GHOST_PLAYBACK_RUNTIME_ERROR;
    p.race.ghost_recording = 0;
    p.ticks_played = 0;
    p.paused = 0;
    p.input_exhausted = 0;
    return ORVANE_GHOST_PLAYBACK_OK;
}

const char* orvane_time_trial_ghost_playback_status_name(int code) {
    switch (code) {
        case ORVANE_GHOST_PLAYBACK_OK: return "ok";
        case ORVANE_GHOST_PLAYBACK_INVALID_ARGUMENT: return "invalid_argument";
        case ORVANE_GHOST_PLAYBACK_INCOMPATIBLE_RECORD: return "incompatible_record";
        case ORVANE_GHOST_PLAYBACK_RUNTIME_ERROR: return "runtime_error";
        default: return "invalid_status";
    }
}
