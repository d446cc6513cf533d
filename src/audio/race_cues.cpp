/*
 * Chooses race songs and jingles as plain records, without playing anything itself. The caller
 * keeps a small state record per function group; a step reads the race's values, updates that
 * record and fills its output. The timeline is armed once, gives the intro and character song by
 * counting calls, and is disarmed by the countdown step when the course song starts or the race
 * finishes. The special music functions share one byte of request bits, where a higher bit
 * outranks a lower one. Counters move by one per call, so the steps rely on one call per tick.
 */
#include "audio/race_cues.h"

namespace {

constexpr uint16_t kCourseLoop = 36;  // given back as 28
constexpr uint16_t kCourseLoopReplacement = 28;

bool pallo_gp_family(uint32_t mode) { return (mode & 0xF00) == 0x100; }
bool battle(uint32_t mode) { return (mode & 0xF00) == 0x800; }

// The course song given back, at the final-lap tempo when the flag is set.
orvane_audio_music_change course_back(uint16_t course_song, int final_lap) {
    // The swap happens only when the song is given back; a direct course request in
    // orvane_race_music_request keeps 36.
    return {course_song == kCourseLoop ? kCourseLoopReplacement : course_song,
            static_cast<uint16_t>(final_lap ? 320 : 256)};
}

// The special song of the highest request below `limit`, or the course song when none is left.
orvane_audio_music_change highest(uint8_t bits, uint8_t limit, uint16_t course_song, int final_lap) {
    // Sorted from the highest bit down, because the search below returns its first match.
    static constexpr struct {
        uint8_t bit;
        uint16_t song;
    } ranks[] = {{32, 19}, {16, 10}, {8, 12}, {4, 11}, {2, 13}};
    // The limit is exclusive: bits 18 (16 and 2) with limit 16 skip song 10 and give song 13. Bit
    // 1 has no entry, so it ends at the course song.
    for (const auto& r : ranks)
        if (r.bit < limit && (bits & r.bit)) return {r.song, 256};
    return course_back(course_song, final_lap);
}

// Song 0 means no song, so such a change takes no slot.
int append(orvane_audio_music_change* out, int n, orvane_audio_music_change change) {
    if (change.song == 0) return n;
    out[n] = change;
    return n + 1;
}

}  // namespace

int orvane_race_audio_timeline_begin(orvane_race_audio* timeline, uint16_t course_song, uint16_t character_song) {
    // A refused call leaves the old timeline as it was.
    if (timeline == nullptr || course_song == 0 || character_song == 0) return 0;
    *timeline = orvane_race_audio{0, course_song, character_song, 1, 0, 0};
    return 1;
}

int orvane_race_audio_timeline_step(orvane_race_audio* timeline, uint32_t race_mode, orvane_audio_cue out[2]) {
    if (timeline == nullptr || out == nullptr || !timeline->active) return 0;
    if (timeline->step == 0) {
        // The mask keeps the family and bit 0x10: mode 0x100 gives song 3, while 0x110 or another
        // family gives song 4.
        out[0] = {static_cast<uint16_t>((race_mode & 0xF10) == 0x100 ? 3 : 4), 255, 0};
        timeline->step = 1;
        return 1;
    }
    // The first call sets step to 1 and later calls add one, so this is reached 144 calls after
    // the intro.
    if (timeline->step == 144) {
        int n = 0;
        if (pallo_gp_family(race_mode)) out[n++] = {150, 0, 0};
        out[n++] = {timeline->character_song, 255, 0};
        timeline->step = 145;
        return n;
    }
    timeline->step = static_cast<uint16_t>(timeline->step + 1);
    return 0;
}

int orvane_race_audio_countdown_step(orvane_race_audio* timeline, uint32_t phase, uint32_t countdown, int skip,
                                     orvane_audio_cue* out) {
    if (timeline == nullptr || out == nullptr || skip || !timeline->active) return 0;
    orvane_race_audio& t = *timeline;
    switch (phase) {
        case ORVANE_RACE_AUDIO_PHASE_COUNTDOWN: {
            // The bit remembers a beep already given, so a countdown that stays at 120 for several
            // ticks beeps once.
            const uint8_t bit = countdown == 120 ? 1 : countdown == 60 ? 2
                                                                       : 0;
            if (bit == 0 || (t.countdown_bits & bit)) return 0;
            t.countdown_bits |= bit;
            *out = {114, 7, 0};
            return 1;
        }
        case ORVANE_RACE_AUDIO_PHASE_RACING:
            if (!(t.countdown_bits & 4)) {
                t.countdown_bits |= 4;
                // Counting starts on the next call, so the course song follows exactly 80 racing
                // calls after the go signal.
                t.go_delay = 80;
                *out = {115, 7, 0};
                return 1;
            }
            if (t.go_delay > 0 && --t.go_delay == 0) {
                *out = {t.course_song, 0, 0};
                t.active = 0;
                return 1;
            }
            return 0;
        case ORVANE_RACE_AUDIO_PHASE_FINISHED:
            // Finishing within the delay cancels the course song that was still to come.
            t.active = 0;
            t.go_delay = 0;
            return 0;
        default: return 0;
    }
}

int orvane_race_music_request(orvane_race_music* music, uint8_t request, int finished, uint16_t course_song,
                              orvane_audio_music_change* out) {
    if (music == nullptr || out == nullptr || finished) return 0;
    const uint8_t old = music->request_bits;
    // The request is recorded even when it is outranked, so its song can come up later when the
    // higher one is released.
    music->request_bits = static_cast<uint8_t>(old | request);
    uint16_t song = 0;
    // With single-bit requests this holds only when no equal or higher bit is set: bits 4 let
    // request 8 play song 12, but request 2 stays quiet.
    if (old < request) {
        switch (request) {
            case 1: song = course_song; break;
            case 2: song = 13; break;
            case 4: song = 11; break;
            case 8: song = 12; break;
            case 16: song = 10; break;
            case 32: song = 19; break;
            default: break;
        }
    } else if (request == 16 && old < 32) {
        song = 10;  // a repeated request restarts the song
    }
    if (song == 0) return 0;
    *out = {song, 256};
    return 1;
}

int orvane_race_music_release(orvane_race_music* music, uint8_t request, int finished, uint16_t course_song,
                              int final_lap, orvane_audio_music_change* out) {
    if (music == nullptr || out == nullptr || finished) return 0;
    music->request_bits = static_cast<uint8_t>(music->request_bits & ~request);
    // A remaining value this large means a higher request still owns the music. Releasing 8 from
    // 40 leaves 32 and changes nothing; releasing 8 from 10 leaves 2 and gives song 13.
    if (music->request_bits >= request) return 0;
    const orvane_audio_music_change change = highest(music->request_bits, 64, course_song, final_lap);
    if (change.song == 0) return 0;
    *out = change;
    return 1;
}

int orvane_race_music_step(orvane_race_music* music, const orvane_race_music_inputs* inputs,
                           orvane_audio_music_change out[4]) {
    if (music == nullptr || inputs == nullptr || out == nullptr) return 0;
    const orvane_race_music_inputs& in = *inputs;
    uint8_t& bits = music->request_bits;
    // At most three changes fit in one call: the first block appends only with bits below 8, which
    // rules out the second, and event a sets bit 16, which keeps event b quiet.
    int n = 0;
    if (!in.song11_condition && (bits & 4) && !in.finished) {
        bits &= static_cast<uint8_t>(~4);
        if (bits < 8) n = append(out, n, (bits & 2) ? orvane_audio_music_change{13, 256} : course_back(in.course_song, in.final_lap));
    }
    if (!in.song10_condition && (bits & 16) && !in.finished) {
        bits &= static_cast<uint8_t>(~16);
        if (bits < 16) n = append(out, n, highest(bits, 16, in.course_song, in.final_lap));
    }
    if (in.song12_condition && !(bits & 8) && !in.finished) {
        // With bit 16 or 32 held, the bit is only recorded and the current song plays on.
        const uint8_t old = bits;
        bits |= 8;
        if (old < 8) n = append(out, n, {12, 256});
    } else if (!in.song12_condition && (bits & 8) && !in.finished) {
        bits &= static_cast<uint8_t>(~8);
        if (bits < 8) n = append(out, n, highest(bits, 8, in.course_song, in.final_lap));
    }
    // Any difference counts as one event, however far the counter moved. The new value is stored
    // after the finish too, so the event is not seen again.
    if (static_cast<uint32_t>(in.event_counter_a) != music->event_counter_a) {
        music->event_counter_a = static_cast<uint32_t>(in.event_counter_a);
        if (!in.finished) {
            const uint8_t old = bits;
            bits |= 16;
            // Up to 31 includes bit 16 itself, so a new event restarts song 10; only the final-lap
            // bit holds it back.
            if (old <= 31) n = append(out, n, {10, 256});
        }
    }
    if (static_cast<uint32_t>(in.event_counter_b) != music->event_counter_b) {
        music->event_counter_b = static_cast<uint32_t>(in.event_counter_b);
        if (!in.finished) {
            const uint8_t old = bits;
            bits |= 4;
            // Unlike event a, this does not restart its own song while bit 4 is held.
            if (old <= 3) n = append(out, n, {11, 256});
        }
    }
    return n;
}

void orvane_nearby_star_audio_step(uint8_t* state, int32_t player_x, int32_t player_y, uint32_t driver_flags,
                                   const orvane_star_audio_rival* rivals, uint32_t rival_count,
                                   orvane_star_audio_out* out) {
    if (out == nullptr) return;
    *out = orvane_star_audio_out{};
    if (state == nullptr || rivals == nullptr || rival_count == 0 || (driver_flags & 0x20)) return;
    // Starts above the cutoff below, so without an active star the step stays silent.
    int64_t nearest = 0x40000;
    for (uint32_t i = 0; i < rival_count; ++i) {
        if (!rivals[i].star_active) continue;
        // Widening to 64 bits keeps the difference and the squares from overflowing; the division
        // drops the 16.16 fraction.
        const int64_t dx = (int64_t{player_x} - rivals[i].x) / 65536;
        const int64_t dy = (int64_t{player_y} - rivals[i].y) / 65536;
        const int64_t d = dx * dx + dy * dy;
        if (d < nearest) nearest = d;
    }
    // This is a squared distance, so the reach is 181 whole units (32761). Out of reach the
    // counter keeps its value.
    if (nearest > 0x7FFF) return;
    // One play and 24 countdown calls make a repeat every 25 calls within reach.
    if (*state == 0) {
        out->play = 1;
        *state = 24;
    } else {
        --*state;
    }
    out->set_volume = 1;
    // At distance 100, 10000 / 1024 is 9, giving volume 247; at the edge of reach it is 225.
    out->volume = static_cast<uint16_t>(256 - nearest / 1024);
}

void orvane_lap_audio_step(orvane_lap_audio_state* state, const orvane_finish_sound_rules* rules, uint32_t lap,
                           uint32_t lap_count, int finished, orvane_lap_audio_out* out) {
    if (out == nullptr) return;
    *out = orvane_lap_audio_out{};
    if (state == nullptr || rules == nullptr) return;
    // Runs before the lap checks, because most ticks return there without a lap change.
    if (state->final_lap_countdown > 0 && --state->final_lap_countdown == 0) out->release = 32;
    if (lap == state->last_lap) return;
    state->last_lap = static_cast<uint16_t>(lap);
    if (lap == 0 || lap >= lap_count || lap_count <= 1 || finished) return;
    // With a lap count of 3, lap 1 gives the lap song, lap 2 the final-lap request, and lap 3 was
    // already turned away above.
    if (lap + 1 == lap_count) {
        out->request = 32;
        state->final_lap_countdown = rules->final_lap_duration;
    } else {
        out->song = rules->lap_song;
    }
}

void orvane_finish_audio_step(orvane_finish_audio_state* state, const orvane_finish_sound_rules* rules, int finished,
                              uint32_t race_stage, uint32_t race_mode, uint32_t place, uint32_t racer_count,
                              int record_flag, orvane_finish_audio_out* out) {
    if (out == nullptr) return;
    *out = orvane_finish_audio_out{};
    if (state == nullptr || rules == nullptr) return;
    // After the one-time trigger, only the delayed song is still counted down.
    if (state->fired) {
        if (state->countdown > 0 && --state->countdown == 0) out->song = state->delayed_song;
        return;
    }
    // A battle must reach stage 4; other modes may also trigger in stage 3.
    if ((race_stage != 3 && race_stage != 4) || !finished || (race_stage != 4 && battle(race_mode))) return;
    state->fired = 1;
    // Bits 0, 5, 6, 7, 9 and 10.
    out->stop_mask = 0x6E1;
    const bool first = place == 0;
    if (battle(race_mode)) {
        out->song = first ? rules->battle_win_song : rules->battle_lose_song;
        return;
    }
    int entry = -1;
    switch (race_mode & 0xF00) {
        case 0x400:
            // Places count from 0. With 8 racers, place 7 takes entry 3; a racer count of 0 is
            // checked first so the subtraction cannot wrap.
            entry = first ? 0 : (racer_count != 0 && place >= racer_count - 1) ? 3
                                                                               : 1;
            break;
        case 0x200: entry = (!record_flag || (race_mode & 0x4000)) ? 1 : 0; break;
        case 0x100:
            if (race_mode & 0x10)
                entry = first ? 0 : 1;
            else
                entry = first ? 0 : place <= 3 ? 1
                                               : 2;
            break;
        default: break;
    }
    if (entry < 0) return;
    const orvane_finish_entry& e = rules->entries[entry];
    // Without a delay, the second song plays at once and the first is left out.
    if (e.delay == 0) {
        out->song = e.delayed_song;
        return;
    }
    out->song = e.first_song;
    state->countdown = e.delay;
    state->delayed_song = e.delayed_song;
}

uint16_t orvane_cirrel_audio_step(uint16_t* state, uint32_t race_stage, uint32_t official_state, int32_t official_height) {
    if (state == nullptr) return 0;
    // Bits 0x8000 and 0x4000 must be set and 0x1000 clear. Resetting the counter makes the next
    // signal sound on its first tick.
    if (race_stage != 3 || official_height < -23 || (official_state & 0xD000) != 0xC000) {
        *state = 0;
        return 0;
    }
    const uint16_t answer = *state == 0 ? 105 : 0;
    *state = static_cast<uint16_t>(*state >= 21 ? 0 : *state + 1);
    return answer;
}
