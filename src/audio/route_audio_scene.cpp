/*
 * Turns one tick of a race into sound commands and then has the audio director render and queue
 * that tick's frame. A race snapshot is first flattened into a view, and the steps compare the
 * view with state kept in the director (trackers, lap, finish, music and engine records) to decide
 * what starts, stops or changes. Grand Prix ticks run `gp_steps` first and then the common
 * `scene`; other ticks go straight to `scene`. The steps run in a fixed order and a step that
 * returns false ends the tick before the frame is submitted. Serials are remembered from tick to
 * tick, so a view shown again does not repeat its requests and lists.
 */
#include "audio/route_audio_scene.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "race2d/driver_input.h"
#include "gp2d/gp_items.h"

namespace {

constexpr uint8_t kDefault = ORVANE_AUDIO_DEFAULT_PLAYER;
constexpr uint8_t kPlayers = ORVANE_AUDIO_PLAYER_COUNT;
// Stands in for the race mode in the finish and timeline steps whenever there is no Grand Prix
// view.
constexpr uint32_t kTimeTrialMode = 0x200;
// Bit of the driver block's flags that holds back the engine cut, the splash and song 181 in
// `route_audio_driver_events`. `scene` sets it itself once a time trial has finished.
constexpr uint32_t kSilent = 0x20;

// Trackers kept in route_audio::scene_trackers and list_sequences.
enum { kViewEvents = 0,
       kVoiceRequest = 1,
       kSoundRequest = 2 };
// These values index `list_sequences`, which has room for 5, as the ones above index
// `scene_trackers`, which has room for 3; a new entry needs the array in route_audio.h to grow
// with it.
enum { kImpactList = 0,
       kVoiceList = 1,
       kSong384List = 2,
       kHazardList = 3,
       kPropList = 4 };

uint32_t now(const route_audio& a) { return a.session.frame_counter; }

// Stamps the command with the current frame counter, so the commands of one tick share one tick
// number, and turns the int status into the bool that the steps pass upwards.
bool apply(route_audio& a, uint32_t operation, uint8_t player, uint16_t argument) {
    return route_audio_apply(&a, now(a), operation, player, argument) != 0;
}

bool play(route_audio& a, uint16_t song, uint8_t player = kDefault) {
    return apply(a, ORVANE_AUDIO_OP_PLAY, player, song);
}

// Gives a value of `kPlayers` or more when the song has no usable player, so callers must test the
// result before using it as a player index.
uint8_t player_of(const route_audio& a, uint16_t song) { return orvane_audio_session_song_player(a.session.pack, song); }

bool playing(const route_audio& a, uint8_t player) {
    return orvane_audio_session_player_playing(&a.session, player);
}

bool song_playing(const route_audio& a, uint16_t song) { return orvane_audio_session_song_playing(&a.session, song); }

// Race music lives on player 0. The tempo is sent only after the play went through, so a failed
// play leaves the tempo untouched and fails the step.
bool music_change(route_audio& a, const orvane_audio_music_change& change) {
    return play(a, change.song, 0) && apply(a, ORVANE_AUDIO_OP_TEMPO, 0, change.tempo);
}

bool paused(const route_audio& a) { return a.paused != 0; }
bool race_runs(const route_audio& a) { return a.course != 0; }

// A base-game sequence raises shared variable 2 each time the course song loops.
bool course_loop_step(route_audio& a) {
    // While the race is paused the variable stays raised, so a loop seen during a pause is
    // answered on the first tick after it.
    if (!race_runs(a) || paused(a) || a.session.variables[2] == 0) return true;
    // Cleared before the play so that one loop gives one play of song 28; left raised, it would
    // start the song again on each tick.
    a.session.variables[2] = 0;
    a.course_loops += 1;
    return play(a, 28, 0);
}

// Plays the lap cue and moves the race music for the final lap and for the time trial's special
// music. Nothing is stepped during a pause, so `a.lap` still holds the state from before it and a
// lap change is noticed afterwards.
bool lap_step(route_audio& a, const route_audio_race_view& v, int finished, bool time_trial) {
    if (!race_runs(a) || paused(a)) return true;
    orvane_lap_audio_out out{};
    orvane_lap_audio_step(&a.lap, &a.finish_rules, v.lap, v.lap_count, finished, &out);
    if (out.song != 0) {
        if (!play(a, out.song)) return false;
        a.lap_cues += 1;
    }
    // `v.lap` counts completed laps. With 5 laps, 3 completed gives 3 + 1 < 5 and 0, and 4
    // completed gives 1. A race of a single lap has no final lap here, hence the first test.
    const int final_lap = v.lap_count > 1 && v.lap + 1 >= v.lap_count ? 1 : 0;
    const uint16_t course_song = a.timeline.course_song;
    orvane_audio_music_change change{};
    if (out.request != 0) {
        // Counts the requests made, including those that end up changing no music: the music
        // record decides that by its return value, and `change` is used only when it says yes.
        a.final_lap_requests += 1;
        if (orvane_race_music_request(&a.music, out.request, finished, course_song, &change) &&
            !music_change(a, change))
            return false;
    }
    if (out.release != 0) {
        a.final_lap_releases += 1;
        if (orvane_race_music_release(&a.music, out.release, finished, course_song, final_lap, &change) &&
            !music_change(a, change))
            return false;
    }
    // Only time trials take this path, since a Grand Prix gets its special music from
    // `orvane_race_music_step` in `gp_steps`. Comparing with the remembered value makes a request
    // or release go out on a change and not on each tick.
    if (time_trial && v.special_music != a.special_music) {
        a.special_music = v.special_music;
        const int changed = v.special_music != 0
                                ? orvane_race_music_request(&a.music, 2, finished, course_song, &change)
                                : orvane_race_music_release(&a.music, 2, finished, course_song, final_lap, &change);
        if (changed && !music_change(a, change)) return false;
    }
    return true;
}

// Runs the finish logic and carries out its result. The stops come before the song, so a finish
// song placed on one of the stopped players is not cut off by them.
bool finish_step(route_audio& a, int finished, uint32_t stage, uint32_t mode, uint32_t place, uint32_t racers,
                 int record_flag) {
    orvane_finish_audio_out out{};
    orvane_finish_audio_step(&a.finish, &a.finish_rules, finished, stage, mode, place, racers, record_flag, &out);
    // Bit p of the mask stands for player p: a mask of 0x5 stops players 0 and 2.
    for (uint8_t p = 0; p < kPlayers; ++p)
        if ((out.stop_mask >> p) & 1u)
            if (!apply(a, ORVANE_AUDIO_OP_STOP, p, 0)) return false;
    return out.song == 0 || play(a, out.song);
}

bool play_cue(route_audio& a, const orvane_audio_cue& cue, uint32_t remaining) {
    if ((cue.song == 114 || cue.song == 115)) {
        // The variable is looked up at each of these cues, and an empty value counts as unset, so
        // normal play prints nothing.
        const char* capture = std::getenv("TOVA_AUDIO_CAPTURE");
        if (capture != nullptr && capture[0] != '\0') {
            std::printf("Race countdown cue: song=%u player=%u tick=%u remaining=%u\n", unsigned(cue.song),
                        unsigned(cue.player), now(a), remaining);
            // Flushed at once so that a program reading stdout through a pipe sees the cue when it
            // happens and not when the buffer fills.
            std::fflush(stdout);
        }
    }
    return play(a, cue.song, cue.player);
}

// Advances the race's start timeline and plays what falls due. The countdown step needs a view and
// is left out without one, while the timeline step runs either way. An inactive or paused timeline
// returns before either step, so its position is held.
bool timeline_step(route_audio& a, const route_audio_race_view* v, uint32_t phase, uint32_t countdown,
                   uint32_t mode) {
    if (!a.timeline.active || paused(a)) return true;
    orvane_audio_cue cue{};
    if (v != nullptr && orvane_race_audio_countdown_step(&a.timeline, phase, countdown, 0, &cue) &&
        !play_cue(a, cue, countdown))
        return false;
    // The step writes into this array and returns how many cues it filled in, so the room here has
    // to match the most it can give in one tick.
    orvane_audio_cue cues[2]{};
    const int n = orvane_race_audio_timeline_step(&a.timeline, mode, cues);
    for (int i = 0; i < n; ++i)
        if (!play_cue(a, cues[i], countdown)) return false;
    return true;
}

// Plays one published request, once per sequence number. The request names a song and may name a
// second one to be stopped, either before the new song starts or after it.
bool request_step(route_audio& a, const orvane_sound_request* r, uint32_t& tracker) {
    if (r == nullptr || r->sequence == tracker) return true;
    // Remembered before anything is played, so a request that fails or whose song has no player is
    // not tried again on the next tick.
    tracker = r->sequence;
    const uint8_t player = player_of(a, r->song);
    if (player >= kPlayers) return route_audio_silent(&a, r->song) != 0;
    // With `stop_other` the second song's player is stopped first and whatever it holds. Doing
    // this after the play would silence the new song if both songs use the same player.
    if (r->stop_other && r->other_song != 0) {
        const uint8_t other = player_of(a, r->other_song);
        if (other < kPlayers && !apply(a, ORVANE_AUDIO_OP_STOP, other, 0)) return false;
    }
    // Without `force`, a song that is already sounding is left as it is, its volume and pitch
    // included. The pitch travels in an unsigned 16-bit argument, so a negative one goes as two's
    // complement: -256 is sent as 65280.
    if (r->force || !song_playing(a, r->song)) {
        if (!play(a, r->song, player) || !apply(a, ORVANE_AUDIO_OP_VOLUME, player, r->volume) ||
            !apply(a, ORVANE_AUDIO_OP_PITCH, player, static_cast<uint16_t>(r->pitch)))
            return false;
    }
    // Checked after the play and against the song itself: if the new song has just replaced the
    // other one on a shared player, there is nothing left to stop and the new song goes on.
    if (!r->stop_other && r->other_song != 0 && song_playing(a, r->other_song)) {
        const uint8_t other = player_of(a, r->other_song);
        if (other < kPlayers && !apply(a, ORVANE_AUDIO_OP_STOP, other, 0)) return false;
    }
    return true;
}

// The player is looked up here and not left to the default, because the volume command must name
// the same player as the play. A song without a usable player is reported and counts as success.
bool play_with_volume(route_audio& a, uint16_t song, uint16_t volume) {
    const uint8_t player = player_of(a, song);
    if (player >= kPlayers) return route_audio_silent(&a, song) != 0;
    return play(a, song, player) && apply(a, ORVANE_AUDIO_OP_VOLUME, player, volume);
}

// Tests for a different number and not a larger one, so a serial that starts over at a lower value
// still counts as new. A serial equal to the stored one is taken as already handled, which
// includes a first serial of 0 against a zeroed tracker.
bool changed(uint32_t sequence, uint32_t& tracker) {
    if (sequence == tracker) return false;
    tracker = sequence;
    return true;
}

// Plays the five published sound lists, each once per serial. A null list is skipped and its
// tracker kept. A count above the list's capacity fails the tick before an entry is read, which
// keeps the loops inside their arrays.
bool lists_step(route_audio& a, const route_audio_race_view& v) {
    uint32_t* t = a.list_sequences;
    if (const orvane_contact_voice_list* l = v.impact_voices; l != nullptr && changed(l->serial, t[kImpactList])) {
        if (l->count > ORVANE_CONTACT_VOICE_CAPACITY) return false;
        for (uint32_t i = 0; i < l->count; ++i) {
            const orvane_contact_voice& e = l->voices[i];
            // These limits keep the table index below within 0 to 31.
            if (e.voice_character > 7 || e.remote > 1 || e.alternate > 1) return false;
            // Each character has four songs in a row, picked by `remote` and then `alternate`.
            // Character 3 with `remote` 1 and `alternate` 0 gives 12 + 2 + 0 = 14. An entry of 0
            // or less means there is no song and fails the tick.
            const int16_t song = a.hazard_rules.hazard_songs[1][4 * e.voice_character + 2 * e.remote + e.alternate];
            if (song <= 0 || !play_with_volume(a, static_cast<uint16_t>(song), e.volume)) return false;
        }
    }
    if (const orvane_course_prop_sound_list* l = v.voices; l != nullptr && changed(l->serial, t[kVoiceList])) {
        if (l->count > ORVANE_PROP_SOUND_CAPACITY) return false;
        for (uint32_t i = 0; i < l->count; ++i)
            if (!play_with_volume(a, l->sounds[i], l->volumes[i])) return false;
    }
    if (const orvane_dolmar_thump_list* l = v.song384; l != nullptr && changed(l->tick_counter, t[kSong384List])) {
        if (l->count > ORVANE_HAZARD_FAMILY_MAX) return false;
        // All entries use song 384 and so the same player: each one starts it again, and the
        // volume of the last entry is the one that remains.
        for (uint32_t i = 0; i < l->count; ++i)
            if (!play_with_volume(a, 384, l->volumes[i])) return false;
    }
    if (const orvane_hazard_sound_list* l = v.hazard_cues; l != nullptr && changed(l->tick_counter, t[kHazardList])) {
        if (l->count > ORVANE_HAZARD_SOUND_CAPACITY) return false;
        for (uint32_t i = 0; i < l->count; ++i) {
            const uint16_t song = l->sounds[i];
            // A closed set: a new song in this list must be added here, or its first appearance
            // fails the whole tick.
            if (song != 162 && song != 183 && song != 373 && song != 378) return false;
            const uint8_t player = player_of(a, song);
            if (player >= kPlayers) {
                route_audio_silent(&a, song);
                continue;
            }
            // Song 183 gives way when its player is busy with another song but restarts over
            // itself. Song 162 is the reverse case: it is not restarted while it sounds, yet it
            // replaces another song. Songs 373 and 378 start regardless.
            if (song == 183 && playing(a, player) && !song_playing(a, 183)) continue;
            if (song == 162 && song_playing(a, 162)) continue;
            if (!play(a, song, player)) return false;
        }
    }
    if (const orvane_cannonball_sound_list* l = v.prop_sounds; l != nullptr && changed(l->tick_counter, t[kPropList])) {
        if (l->count > ORVANE_HAZARD_FAMILY_MAX) return false;
        for (uint32_t i = 0; i < l->count; ++i) {
            const orvane_cannonball_sound& e = l->entries[i];
            const uint8_t player = player_of(a, e.sound);
            if (player >= kPlayers) {
                route_audio_silent(&a, e.sound);
                continue;
            }
            // A launch sound is dropped, not delayed, when its player is busy; other entries take
            // the player over. The pitch is set to 0 after the play so that a value set earlier by
            // another sound does not colour this one.
            if (e.launch && playing(a, player)) continue;
            if (!play(a, e.sound, player) || !apply(a, ORVANE_AUDIO_OP_VOLUME, player, e.volume) ||
                !apply(a, ORVANE_AUDIO_OP_PITCH, player, 0))
                return false;
        }
    }
    return true;
}

// Sounds the player's kart (engine, surface, tires), the nearest rivals and the official. Without
// a view it still runs the engine on an empty block, as before the start. When `gp` is given, `v`
// must be given too, because the nearby step reads the player's position and flags from it.
bool engine_step(route_audio& a, uint16_t buttons, int prestart, const route_audio_race_view* v,
                 const route_audio_gp_view* gp) {
    const orvane_driver_audio_block empty{};
    const orvane_driver_audio_block& block = v != nullptr ? v->block : empty;
    const bool in_prestart = prestart != 0 || (v != nullptr && v->phase == ORVANE_RACE_AUDIO_PHASE_COUNTDOWN);
    const int mute = v != nullptr ? v->engine_mute : 0;
    // The rev value has one source per tick, in this order: a value the race supplies, the model
    // used before the start, the racing model. If none applies, as in a paused time trial
    // snapshot, the last value stays.
    if (v != nullptr && v->engine_value_supplied) {
        a.engine.rev = static_cast<int16_t>(v->engine_value);
    } else if (in_prestart && (v != nullptr || prestart != 0)) {
        // Only the low 8 bits of the buttons reach the control word.
        orvane_engine_control_prestart_tick(
            &a.engine, orvane_driver_control_word_from_semantic_buttons(static_cast<uint8_t>(buttons)));
    } else if (v != nullptr && v->race_tick) {
        // The modulo keeps the group index within 0 to 2 whatever the class byte holds.
        orvane_engine_control_race_tick(&a.engine, &a.engine_rules.rev_groups[a.engine_class % 3], &block);
    }
    // Characters are stored as 1 to 8 and the engine rules take 0 to 7, so 5 becomes 4. A value
    // outside the range falls back to the first character's engine.
    const uint32_t character = a.character >= 1 && a.character <= 8 ? a.character - 1 : 0;
    orvane_engine_audio_out out{};
    if (!orvane_engine_audio_control(&a.engine, &a.engine_rules, character, &block, mute, in_prestart ? 0 : 1, &out) ||
        !route_audio_engine_apply(&a, now(a), &out))
        return false;
    if (gp != nullptr) {
        orvane_nearby_rival rivals[ROUTE_AUDIO_RIVALS]{};
        for (uint32_t i = 0; i < ROUTE_AUDIO_RIVALS; ++i) {
            const route_audio_gp_rival& r = gp->rivals[i];
            rivals[i] = {r.x, r.y, r.block, 0, r.pitch_offset, r.character, r.present};
        }
        orvane_nearby_audio_out near{};
        if (!orvane_engine_nearby_tick(&a.nearby, &a.engine_rules, rivals, ROUTE_AUDIO_RIVALS, v->x, v->y, gp->height,
                                       v->block.flags, gp->race_stage, gp->race_mode, &near))
            return false;
        const uint8_t player = player_of(a, near.song);
        // A missing player is named on stderr and the rest of the step goes on. The player matters
        // only when there is something to do, so an idle tick reports nothing.
        if ((near.stop || near.start || near.set) && player >= kPlayers) {
            route_audio_silent(&a, near.song);
        } else if (near.stop || near.start || near.set) {
            // Stop, start and set may come in the same tick, and this order is needed: a stop
            // after the start would end the new song, and the volume and pitch are meant for the
            // song that is sounding by then.
            if (near.stop && !apply(a, ORVANE_AUDIO_OP_STOP, player, 0)) return false;
            if (near.start && !play(a, near.song, player)) return false;
            if (near.set && (!apply(a, ORVANE_AUDIO_OP_VOLUME, player, near.volume) ||
                             !apply(a, ORVANE_AUDIO_OP_PITCH, player, static_cast<uint16_t>(near.pitch))))
                return false;
        }
    }
    if (v != nullptr) {
        orvane_surface_audio_out surface{};
        orvane_engine_surface_audio_tick(&a.engine, &a.surface_state, &a.surface_rules, &block, v->x, v->y, mute,
                                         &surface);
        // Stopped before the new surface song is played, in case that song belongs to player 5 as
        // well.
        if (surface.stop_player5 && !apply(a, ORVANE_AUDIO_OP_STOP, 5, 0)) return false;
        if (surface.song != 0 && !play(a, surface.song)) return false;
    }
    orvane_tire_audio_out tire{};
    orvane_engine_tire_audio_tick(&a.engine, &a.engine_rules, &block, mute, &tire);
    if (tire.stop_song != 0) {
        const uint8_t player = player_of(a, tire.stop_song);
        // Player 0 is read only to keep the index in range when the song has no player; the test
        // on the next line then discards the result. With `only_when_current` the stop goes out
        // only if the player still holds that song, so a sound that has since taken it over is not
        // cut.
        const bool current = a.session.players[player < kPlayers ? player : 0].song == tire.stop_song;
        if (player < kPlayers && (!tire.only_when_current || current) && !apply(a, ORVANE_AUDIO_OP_STOP, player, 0))
            return false;
    }
    if (tire.song != 0 && !play(a, tire.song)) return false;
    if (tire.set_volume) {
        // The volume goes to the player of song 164, whichever song the tire step has just
        // started.
        const uint8_t player = player_of(a, 164);
        if (player >= kPlayers) route_audio_silent(&a, 164);
        else if (!apply(a, ORVANE_AUDIO_OP_VOLUME, player, tire.volume)) return false;
    }
    if (v != nullptr && race_runs(a)) {
        // A Grand Prix gives its stage directly. For a time trial it is worked out from the phase:
        // 3 while racing and 2 otherwise, including after the finish.
        uint32_t stage = gp != nullptr ? gp->race_stage : in_prestart                              ? 2
                                                      : v->phase == ORVANE_RACE_AUDIO_PHASE_RACING ? 3
                                                                                                   : 2;
        // Returns the song to play or 0, and keeps the official's last state in `official_state`
        // so that it can react to changes.
        const uint16_t pulse = orvane_cirrel_audio_step(&a.official_state, stage, v->official_state, v->official_height);
        if (pulse != 0) {
            if (!play(a, pulse)) return false;
            a.official_pulses += 1;
        }
    }
    return true;
}

// Runs the common part of a tick and submits the frame. The music steps come first, then the
// driver's events and published sounds, and the engine last. A pause holds the sound steps back
// but the frame is still submitted, so the output queue keeps being fed.
bool scene(route_audio& a, uint16_t buttons, int prestart, const route_audio_race_view* v,
           const route_audio_gp_view* gp) {
    if (!course_loop_step(a)) return false;
    // The absence of a Grand Prix view is what marks a time trial, including ticks that have no
    // view at all.
    const bool time_trial = gp == nullptr;
    if (v != nullptr) {
        const int finished = time_trial ? (v->phase == ORVANE_RACE_AUDIO_PHASE_FINISHED ? 1 : 0) : gp->finished;
        if (!lap_step(a, *v, finished, time_trial)) return false;
    }
    if (!paused(a)) {
        if (gp != nullptr) {
            // Counts the player too: three present rivals give 4.
            uint32_t racers = 1;
            for (const route_audio_gp_rival& r : gp->rivals) racers += r.present ? 1 : 0;
            if (!finish_step(a, gp->finished, gp->race_stage, gp->race_mode, gp->place, racers, 0)) return false;
        } else if (v != nullptr && v->finished) {
            // A replayed result keeps the time trial bit and adds one more: 0x4200 is 0x4000 +
            // 0x200.
            const uint32_t mode = v->result_replay ? 0x4200 : kTimeTrialMode;
            if (!finish_step(a, 1, 4, mode, 0, 1, v->record_flag)) return false;
        }
    }
    const uint32_t mode = gp != nullptr ? gp->race_mode : kTimeTrialMode;
    if (!timeline_step(a, v, v != nullptr ? v->phase : 0, v != nullptr ? v->countdown : 0, mode)) return false;
    // Outside a race the steps below have nothing to work on, but the frame must still go out or
    // sounds already playing would not be rendered.
    if (!race_runs(a)) return route_audio_submit_frame(&a) != 0;
    if (!paused(a) && v != nullptr) {
        // Worked on as a copy, so the silent flag reaches the driver events and nothing else;
        // `engine_step` below still sees the view's own flags.
        orvane_driver_audio_block block = v->block;
        if (time_trial && v->finished) block.flags |= kSilent;
        if (!route_audio_driver_events(&a, &block, v->engine_mute)) return false;
        // Several counts between two ticks give a single play, since only the difference from the
        // stored counter is looked at.
        if (changed(v->view_event_counter, a.scene_trackers[kViewEvents]) && !play(a, 140, 6)) return false;
        if (!request_step(a, v->voice_request, a.scene_trackers[kVoiceRequest]) ||
            !request_step(a, v->sound_request, a.scene_trackers[kSoundRequest]) || !lists_step(a, *v))
            return false;
    }
    if (!paused(a) && !engine_step(a, buttons, prestart, v, gp)) return false;
    return route_audio_submit_frame(&a) != 0;
}

// Does what only a Grand Prix has: the player's one-off events, special music, rivals' hazards,
// the race's event list and the rivals' stars. It must run before `scene`, which is then given a
// view with those one-off events cleared.
bool gp_steps(route_audio& a, const route_audio_gp_view& gp) {
    const route_audio_race_view& v = gp.view;
    if (!paused(a)) {
        if (!route_audio_driver_events(&a, &v.block, v.engine_mute)) return false;
        const orvane_race_music_inputs inputs{gp.music_counter_a, gp.music_counter_b, a.timeline.course_song,
                                              gp.song10_condition, gp.song11_condition, gp.finished,
                                              gp.final_lap, gp.song12_condition};
        // All changes go to player 0 in turn, so if there are several in a tick the last one is
        // the music that stays.
        orvane_audio_music_change changes[4]{};
        const int n = orvane_race_music_step(&a.music, &inputs, changes);
        for (int i = 0; i < n; ++i)
            if (!music_change(a, changes[i])) return false;
        for (uint32_t i = 0; i < ROUTE_AUDIO_RIVALS; ++i) {
            const route_audio_gp_rival& r = gp.rivals[i];
            if (r.hazard_sequence == a.racer_hazard_sequences[i]) continue;
            // Stored before the test for presence, so a hazard of an absent rival is dropped and
            // not voiced late when that rival appears again.
            a.racer_hazard_sequences[i] = r.hazard_sequence;
            if (!r.present) continue;
            if (r.character > 7) return false;
            // Worked out from the rival's and the player's positions, unlike the player's own
            // hazards, which are sent at 256.
            const uint16_t volume = orvane_gp_item_spatial_volume(r.x, r.y, v.x, v.y);
            if (!route_audio_hazard_apply(&a, r.character, 1, r.hazard_variant, 1, v.block.flags, volume))
                return false;
        }
    }
    // This loop runs in a paused tick too. The entries carry no serial, so each call plays them
    // all: a view must be rendered once, or its events sound again.
    for (uint32_t i = 0; i < gp.event_count; ++i) {
        const route_audio_gp_event& e = gp.events[i];
        if (e.kind == 0) {
            // An unusable player means two things. If the event named it, the data is wrong and
            // the tick fails; if it came from the song's default, the song is reported as silent
            // and the loop goes on.
            const uint8_t player = e.player == kDefault ? player_of(a, e.song) : e.player;
            if (player >= kPlayers) {
                if (e.player != kDefault) return false;
                route_audio_silent(&a, e.song);
                continue;
            }
            const uint16_t current = a.session.players[player].song;
            // With `idle_or_same` an event leaves a player alone that is busy with another song,
            // but starts its own song again from the beginning.
            if (e.idle_or_same && playing(a, player) && current != e.song) continue;
            if (!play(a, e.song, player) || !apply(a, ORVANE_AUDIO_OP_VOLUME, player, e.volume) ||
                !apply(a, ORVANE_AUDIO_OP_PITCH, player, e.pitch))
                return false;
        } else if (e.kind == 1 || e.kind == 2) {
            orvane_audio_music_change change{};
            const int made = e.kind == 1 ? orvane_race_music_request(&a.music, e.request_bit, gp.finished,
                                                                     a.timeline.course_song, &change)
                                         : orvane_race_music_release(&a.music, e.request_bit, gp.finished,
                                                                     a.timeline.course_song, gp.final_lap, &change);
            if (made && !music_change(a, change)) return false;
        } else {
            return false;
        }
    }
    if (!paused(a)) {
        orvane_star_audio_rival stars[ROUTE_AUDIO_RIVALS]{};
        for (uint32_t i = 0; i < ROUTE_AUDIO_RIVALS; ++i)
            stars[i] = {gp.rivals[i].x, gp.rivals[i].y,
                        static_cast<uint8_t>(gp.rivals[i].present && gp.rivals[i].star ? 1 : 0)};
        orvane_star_audio_out star{};
        orvane_nearby_star_audio_step(&a.star_state, v.x, v.y, v.block.flags, stars, ROUTE_AUDIO_RIVALS, &star);
        // The star step decides on its own state and the positions; the play and the volume are
        // sent separately because an already sounding song 136 may need only a new volume.
        const uint8_t player = player_of(a, 136);
        if ((star.play || star.set_volume) && player >= kPlayers) return route_audio_silent(&a, 136) != 0;
        if (star.play && !play(a, 136, player)) return false;
        if (star.set_volume && !apply(a, ORVANE_AUDIO_OP_VOLUME, player, star.volume)) return false;
    }
    return true;
}

// The braces fill the request by position, so this list must follow the order in which
// `orvane_sound_request` declares its fields.
orvane_sound_request request_of(const orvane_driver_audio_request& r) {
    return {r.serial, r.sound, r.sound2, r.volume, r.pitch, r.flag, r.flag2};
}

// What both race snapshots publish alike for the player's driver: the pose, then the effect
// view, whose fields stand in the order of the driver's audio block. The steering response flags
// carry the start's high revs, the top-step permit and the burnout (the surface flags); the spin
// delay the ramp; the speed level the pitch bias; the hazard timer the volume scale; the shrink
// the pitch lift; the steering source mode, the driver mode and the response status the state,
// pitch kind and ground kind; the surface class the traction; the selector flags (bit 3 for a
// Battle bomb) the air flags; the flattening the hold; the Pallo GP bomb's HUD blink the landing
// sound flags; the last road material the surface bits; the turning response the reverse value.
// Its event bytes follow in the block's order: water entry (the engine is cut), a hazard or
// rescue beginning or ending (the engine stops), the lift out of the water (the splash), the
// recovery flash (event 181), the hazard report, then the jump launch (the landing event, whose
// songs 157 and 158 are the jump's), the hop (event 156) and the landing (event 159). The
// official's height is its screen row.
template <typename Snapshot>
void race_view_from(const Snapshot& s, route_audio_race_view& v) {
    // The view has to arrive zeroed: the fields not set here, such as the pause and finish marks,
    // are left to the caller or stay 0.
    v.phase = s.phase;
    v.x = s.driver.position_x_q16;
    v.y = s.driver.position_y_q16;
    orvane_driver_audio_block& b = v.block;
    b.flags = s.driver.steering_state_flags;
    b.height = s.driver.height_q16;
    b.speed = s.driver.speed_q16;
    b.control_word = s.driver.steering_control_word;
    b.surface_flags = s.driver.steering_response_flags;
    b.ramp_value = s.driver.steering_spin_delay;
    b.pitch_bias = static_cast<int16_t>(s.driver.input_speed_level);
    b.volume_scale = s.driver.drift_charge;
    b.pitch_lift = s.driver.lightning_timer;
    b.state = s.driver.steering_source_mode;
    b.pitch_kind = s.driver.steering_driver_mode;
    b.ground_kind = s.driver.steering_response_status;
    b.traction = s.driver.steering_response_selector_index;
    b.air_flags = s.driver.steering_response_selector_flags;
    b.hold_flag = s.driver.flattened_64;
    // Decided at compile time: a snapshot type without `bomb_hud` leaves the field at the 0 it
    // came with.
    if constexpr (requires { s.bomb_hud; }) b.landing_sound_flags = s.bomb_hud;
    b.surface_bits = s.driver.last_material;
    b.reverse_value = s.driver.steering_response_q8;
    b.engine_cut_event = s.driver.water_fell_in;
    b.engine_stop_event = s.driver.recovery_event;
    b.splash_event = s.driver.water_lifted;
    b.event_181 = s.driver.recovery_flash;
    // Kinds above 2 are passed on as 0 and so as no hazard, for example 3 becomes 0.
    b.hazard_kind = s.driver.hazard_report_kind <= 2 ? s.driver.hazard_report_kind : 0;
    b.hazard_variant = s.driver.hazard_report_plain;
    b.landing_event = s.driver.jump_launched;
    b.event_156 = s.driver.hop_started;
    b.event_159 = s.driver.landed;
    // The same source as `ramp_value`, here narrowed to 16 bits.
    b.spin_timer = static_cast<int16_t>(s.driver.steering_spin_delay);
    v.lap = s.laps_completed;
    v.lap_count = s.lap_count;
    v.countdown = s.countdown_remaining;
    v.official_state = s.cirrel_source_state;
    v.official_height = s.cirrel_y;
    v.view_event_counter = s.charged_audio_cue_count;
}

// The race stage the race gives (the low nibble of its state byte), or while it gives 0 the one
// its phase stands for.
uint32_t race_stage(uint32_t given, uint32_t phase) {
    if (given != 0) return given;
    return phase == ORVANE_RACE_AUDIO_PHASE_RACING ? 3 : phase == ORVANE_RACE_AUDIO_PHASE_COUNTDOWN ? 2
                                                                                                    : 0;
}

// The seven published records: the two requests copied into `requests` (sound, then voice),
// the five lists referenced in place.
template <typename Snapshot>
void published_from(const Snapshot& s, orvane_sound_request requests[2], route_audio_race_view& v) {
    // The view ends up holding pointers into `requests` and into the snapshot, so both must live,
    // unmoved, for as long as the view is used.
    requests[0] = request_of(s.sound_request);
    requests[1] = request_of(s.voice_request);
    v.sound_request = &requests[0];
    v.voice_request = &requests[1];
    v.prop_sounds = &s.cannonball_motion;
    v.hazard_cues = &s.actor_sounds;
    v.song384 = &s.dolmar_motion;
    // The names cross over here: the view's `voices` are the snapshot's `prop_sounds`, while the
    // view's `prop_sounds` above come from `cannonball_motion`.
    v.voices = &s.prop_sounds;
    v.impact_voices = &s.contact_voices;
}

}  // namespace

// Asks the hazard rules for a song and plays it with its volume on the player they name, or on the
// song's own for the default value. No song is a success; a null director or a player out of range
// returns 0.
int route_audio_hazard_apply(route_audio* audio, uint32_t character, uint32_t kind, uint32_t variant, int rival,
                             uint32_t flags, uint16_t volume) {
    if (audio == nullptr) return 0;
    route_audio& a = *audio;
    orvane_hazard_audio_out out{};
    orvane_engine_hazard_audio(&a.hazard_rules, character, kind, variant, rival, flags, volume, &out);
    if (out.song == 0) return 1;
    const uint8_t player = out.player == kDefault ? player_of(a, out.song) : out.player;
    if (player >= kPlayers) return 0;
    return play(a, out.song, player) && apply(a, ORVANE_AUDIO_OP_VOLUME, player, out.volume) ? 1 : 0;
}

// Sounds the one-off events of the player's kart: jump, engine cut, splash, song 181 and hazard.
// Event fields are acted on each time they are seen, so a caller that passes the same block twice
// must clear them in between, as `route_audio_render_gp_view` does.
int route_audio_driver_events(route_audio* audio, const orvane_driver_audio_block* block, int engine_mute) {
    if (audio == nullptr || block == nullptr) return 0;
    route_audio& a = *audio;
    const orvane_driver_audio_block& b = *block;
    const bool silent = (b.flags & kSilent) != 0;
    a.driver_flags = b.flags;
    orvane_jump_audio_out jump{};
    orvane_engine_jump_audio(&a.engine, &a.surface_state, &b, &jump);
    // Comes before the jump song so that a song on player 5 is not stopped right after it started.
    if (jump.stop_player5 && !apply(a, ORVANE_AUDIO_OP_STOP, 5, 0)) return 0;
    if (jump.song != 0) {
        const uint8_t player = player_of(a, jump.song);
        if (player >= kPlayers) return 0;
        if (!(jump.only_when_idle && playing(a, player)) && !play(a, jump.song, player)) return 0;
    }
    // Runs the engine control straight away with the event still in the block, so the engine
    // reacts in this tick even though the Grand Prix path clears the event before `engine_step`.
    if (!silent && (b.engine_cut_event || b.engine_stop_event)) {
        const uint32_t character = a.character >= 1 && a.character <= 8 ? a.character - 1 : 0;
        orvane_engine_audio_out out{};
        if (!orvane_engine_audio_control(&a.engine, &a.engine_rules, character, &b, engine_mute, 1, &out) ||
            !route_audio_engine_apply(&a, now(a), &out))
            return 0;
    }
    // Needs the surface rules' `extra` to be 8 as well; on other courses the event passes without
    // a sound.
    if (b.splash_event && a.surface_rules.extra == 8 && !silent && !play(a, 182, 5)) return 0;
    if (b.event_181 && !silent) {
        const uint8_t player = player_of(a, 181);
        if (player >= kPlayers) return 0;
        if (!playing(a, player) && !play(a, 181, player)) return 0;
    }
    // An unknown character becomes 8 here, one past the valid 0 to 7, and not the first character
    // as for the engine, so it is not voiced under another character's number.
    const uint32_t character = a.character >= 1 && a.character <= 8 ? a.character - 1 : 8;
    return route_audio_hazard_apply(&a, character, b.hazard_kind, b.hazard_variant, 0, b.flags, 256);
}

int route_audio_render_view(route_audio* audio, uint16_t driving_buttons, int prestart,
                            const route_audio_race_view* view) {
    if (audio == nullptr) return 0;
    return scene(*audio, driving_buttons, prestart, view, nullptr) ? 1 : 0;
}

// Renders a Grand Prix tick in two passes over the same view, `gp_steps` and then `scene`. A null
// view gives a plain tick without race data.
int route_audio_render_gp_view(route_audio* audio, uint16_t driving_buttons, const route_audio_gp_view* gp) {
    if (audio == nullptr) return 0;
    route_audio& a = *audio;
    if (gp == nullptr) return scene(a, driving_buttons, 0, nullptr, nullptr) ? 1 : 0;
    // A pause the race reports counts like the director's own for this tick.
    const uint32_t was_paused = a.paused;
    if (gp->paused) a.paused = 1;
    bool ok = gp_steps(a, *gp);
    if (ok) {
        route_audio_race_view v = gp->view;
        orvane_driver_audio_block& b = v.block;
        // The first pass has already sounded these events, and `scene` calls
        // `route_audio_driver_events` again, so without the clearing they would be acted on twice.
        // The work is done on a copy, which leaves the caller's view whole.
        b.engine_cut_event = b.engine_stop_event = b.splash_event = 0;
        b.hazard_kind = 0;
        b.landing_event = b.event_156 = b.event_159 = 0;
        ok = scene(a, driving_buttons, 0, &v, gp);
    }
    // Restored after a failed tick as well; otherwise a pause reported by the race would stay on
    // as the director's own.
    a.paused = was_paused;
    return ok ? 1 : 0;
}

// Fills a view from a time trial snapshot. The result is zeroed first, so a null snapshot or null
// `requests` leaves an empty view and not old data. `requests` is the caller's storage for the two
// records that the view points to.
void route_audio_time_trial_view(const orvane_time_trial_snapshot* snapshot, int result_replay,
                                 orvane_sound_request requests[2], route_audio_race_view* out) {
    if (out == nullptr) return;
    *out = route_audio_race_view{};
    if (snapshot == nullptr || requests == nullptr) return;
    const orvane_time_trial_snapshot& s = *snapshot;
    route_audio_race_view& v = *out;
    race_view_from(s, v);
    // 0 during a pause, which keeps the racing rev model from advancing.
    v.race_tick = s.phase == ORVANE_RACE_AUDIO_PHASE_RACING && !s.paused ? 1 : 0;
    // Waits for the result as well as the phase. Until the result is known the lap step already
    // sees a finished race, but the finish step is not run.
    v.finished = s.phase == ORVANE_RACE_AUDIO_PHASE_FINISHED && s.result_known ? 1 : 0;
    v.record_flag = s.new_record;
    v.result_replay = result_replay ? 1 : 0;
    v.special_music = s.fantel_music;
    published_from(s, requests, v);
}

int route_audio_render(route_audio* audio, uint16_t driving_buttons, int prestart,
                       const orvane_time_trial_snapshot* snapshot) {
    if (audio == nullptr) return 0;
    if (snapshot == nullptr) return route_audio_render_view(audio, driving_buttons, prestart, nullptr);
    // Both locals must outlive the call below, since the view points into `requests`.
    orvane_sound_request requests[2];
    route_audio_race_view view;
    route_audio_time_trial_view(snapshot, audio->replay_saved, requests, &view);
    return route_audio_render_view(audio, driving_buttons, prestart, &view);
}

// Fills a Grand Prix view from a snapshot. The view then points at its own `requests` array and
// into the snapshot, so it must not be copied elsewhere and used after the original is gone.
void route_audio_gp_view_from_snapshot(const orvane_gp_race_snapshot* snapshot, route_audio_gp_view* out) {
    if (out == nullptr) return;
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    if (snapshot == nullptr) return;
    const orvane_gp_race_snapshot& s = *snapshot;
    route_audio_gp_view& g = *out;
    route_audio_race_view& v = g.view;
    race_view_from(s, v);
    // The race's rev counter keeps following the driving after the launch; the race state byte's
    // bit 6 mutes the engine.
    v.engine_value = s.launch_revs;
    // When non-zero, `engine_step` takes the rev value from the line above and runs neither of its
    // own rev models.
    v.engine_value_supplied = s.always_one;
    v.engine_mute = s.finish_mark;
    v.race_tick = s.phase == ORVANE_RACE_AUDIO_PHASE_RACING ? 1 : 0;
    published_from(s, g.requests, v);
    g.finished = s.finished;
    g.final_lap = s.final_lap;
    // The stage falls back to the phase when the race gives 0: racing counts as 3, the countdown
    // as 2 and anything else as 0.
    g.race_stage = race_stage(s.finish_state, s.phase);
    g.race_mode = s.race_mode;
    g.place = s.rank;
    g.height = s.driver.height_q16;
    // The special music: a star of the player's starts song 10 and holds it while it runs, a
    // lightning strike song 11 while the strike lasts, and the player's ghost cover song 12.
    g.music_counter_a = static_cast<int32_t>(s.player_stars);
    g.music_counter_b = static_cast<int32_t>(s.lightning_uses);
    g.song10_condition = s.star;
    g.song11_condition = s.lightning_active;
    g.song12_condition = s.protection;
    for (uint32_t i = 0; i < ROUTE_AUDIO_RIVALS; ++i) {
        const orvane_gp_snapshot_racer& r = s.racers[i];
        route_audio_gp_rival& o = g.rivals[i];
        o.x = r.position_x_q16;
        o.y = r.position_y_q16;
        // A rival's block as its entry gives it: its shrink lifts the pitch, its driver mode is
        // the pitch kind and its bomb mark the air flags, as for the player.
        o.block.flags = r.flags;
        o.block.height = r.height_q16;
        o.block.speed = r.speed_q16;
        o.block.pitch_lift = static_cast<int16_t>(r.lightning_timer);
        o.block.pitch_kind = r.steering_driver_mode;
        o.block.air_flags = r.bomb_mark;
        // The pan is the Doppler step between the two karts' speeds toward each other.
        o.pitch_offset = r.pan;
        o.character = r.character;
        // A racer whose character is above 7 is treated as absent, so `gp_steps`, which fails on
        // such a character, does not meet one in a view made here.
        o.present = r.visible && r.character <= 7 ? 1 : 0;
        o.star = r.star;
        // Each fall into a pit is a hazard, voiced small while the kart is shrunk.
        o.hazard_sequence = r.fall_count;
        o.hazard_variant = r.fall_shrunk;
    }
    // The race's events are sounds on the player their class names (else the song's own), with
    // their pan as the pitch, or, by their value word, music requests (1) and releases (2) of the
    // bit in the low byte of their last word. A value above 2 stays an unknown kind, which fails
    // the tick.
    const uint32_t count = s.event_count < ROUTE_AUDIO_GP_EVENTS ? s.event_count : ROUTE_AUDIO_GP_EVENTS;
    // Events beyond the view's room are left out. In each entry a `kind` above 10 becomes the
    // default player and a `value` above 2 becomes 3. A `last` of 0x0102 splits into 2 for the
    // request bit and 1 for `idle_or_same`.
    for (uint32_t i = 0; i < count; ++i) {
        const orvane_gp_race_event& e = s.events[i];
        g.events[i] = {e.sound,
                       e.level,
                       static_cast<uint16_t>(e.pan),
                       static_cast<uint8_t>(e.kind <= 10 ? e.kind : kDefault),
                       static_cast<int32_t>(e.value <= 2 ? e.value : 3),
                       static_cast<uint8_t>(e.last & 0xFF),
                       static_cast<uint8_t>(e.last >> 8)};
    }
    g.event_count = count;
}

int route_audio_render_gp(route_audio* audio, uint16_t driving_buttons, const orvane_gp_race_snapshot* snapshot) {
    if (audio == nullptr) return 0;
    if (snapshot == nullptr) return route_audio_render_gp_view(audio, driving_buttons, nullptr);
    route_audio_gp_view gp;
    route_audio_gp_view_from_snapshot(snapshot, &gp);
    return route_audio_render_gp_view(audio, driving_buttons, &gp);
}

// Returns 1 also when no loop was due; 0 means a null director or a failed play.
int route_audio_course_loop(route_audio* audio) { return audio != nullptr && course_loop_step(*audio) ? 1 : 0; }

int route_audio_music_apply(route_audio* audio, const orvane_audio_music_change* change) {
    return audio != nullptr && change != nullptr && music_change(*audio, *change) ? 1 : 0;
}
