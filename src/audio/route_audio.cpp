/*
 * Turns race, menu and ceremony events into commands for one audio session, then renders it frame
 * by frame into an SDL queue and, on request, a WAV file. Commands made here pass through
 * route_audio_apply, which may remap them for a 3D course, numbers them and hands them to the
 * session. Begin race loads the sound rules that the horn and engine functions read later.
 * Restart, replay and the return to the menus reset shared race state through common helpers. Log
 * lines can be held in a buffer and written together.
 */
#include "audio/route_audio.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "audio/t7q_sequence.h"
#include "base/line_text.h"
#include "base/payload_bytes.h"
#include "frontend/frontend_config.h"

namespace {

constexpr uint32_t kPlayers = ORVANE_AUDIO_SESSION_PLAYERS;
constexpr uint8_t kDefault = ORVANE_AUDIO_DEFAULT_PLAYER;
constexpr uint16_t kPauseJingle = 142;
constexpr uint8_t kPauseJinglePlayer = 9;
constexpr uint16_t kMenuSong = 2;
// Base-game songs are the stock a sound set remaps; the lap cue has a key of its own.
constexpr uint16_t kHighestStockSong = 0x3FFF;
// Lies above the stock range, so it cannot collide with a stock song number used as a key.
constexpr int32_t kLapCueKey = 0xFF07;
constexpr uint16_t kNormalTempo = 256;

uint32_t now(const route_audio& a) { return a.session.frame_counter; }

int apply_now(route_audio& a, uint32_t operation, uint8_t player, uint16_t argument) {
    return route_audio_apply(&a, now(a), operation, player, argument);
}

int play(route_audio& a, uint16_t song, uint8_t player = kDefault) {
    return apply_now(a, ORVANE_AUDIO_OP_PLAY, player, song);
}

// Pausing the queue clears what was queued; resuming at once keeps it open for the next frame.
void flush_output(route_audio& a) {
    orvane_sdl_audio_queue_pause(&a.output, 1);
    orvane_sdl_audio_queue_pause(&a.output, 0);
}

// Ending the session's sounds alone would still let frames already queued be heard.
void stop_and_flush(route_audio& a) {
    orvane_audio_session_stop_all(&a.session);
    flush_output(a);
}

// The race state that every race start and every return to the menus or the ceremony clears.
void clear_race_music_state(route_audio& a) {
    a.paused = 0;
    a.music = orvane_race_music{};
    a.special_music = 0;
    a.finish = orvane_finish_audio_state{};
    // This also forgets a saved finish, so the result replay sets the flag only after its clears
    // are done.
    a.replay_saved = 0;
    a.lap = orvane_lap_audio_state{};
    a.star_state = 0;
    a.official_state = 0;
    std::memset(a.scene_trackers, 0, sizeof a.scene_trackers);
    std::memset(a.racer_hazard_sequences, 0, sizeof a.racer_hazard_sequences);
    std::memset(a.list_sequences, 0, sizeof a.list_sequences);
}

// What return to menu and begin ceremony clear.
void clear_menu_fields(route_audio& a) {
    clear_race_music_state(a);
    a.timeline.active = 0;
    // Course 0 stands for no race: the horn then stays quiet, and capture stops unless a 3D mode
    // is set.
    a.course = 0;
}

// What begin race, restart and the result replay clear.
void clear_race_fields(route_audio& a) {
    // The timeline is left out on purpose of order: begin race has already stored an armed one
    // when it calls this.
    clear_race_music_state(a);
    a.official_pulses = a.course_loops = a.lap_cues = a.final_lap_requests = a.final_lap_releases = 0;
    orvane_engine_control_init(&a.engine);
    a.nearby = orvane_nearby_audio_state{};
    a.surface_state = orvane_surface_audio_state{};
    a.session.variables[2] = 0;  // the course-loop signal
}

// Returns 0 so that a failing check can report and leave in one statement.
int begin_failed(uint32_t course, uint32_t character, uint32_t engine_class, const char* step) {
    std::fprintf(stderr, "route audio begin race failed: course=%u character=%u class=%u: %s\n", course, character,
                 engine_class, step);
    return 0;
}

bool race_capturing(const route_audio& a) { return (a.course != 0 || a.course3d.mode_3d != 0) && a.paused == 0; }

bool write_header(std::FILE* file, uint32_t frames) {
    uint8_t header[ROUTE_AUDIO_WAV_HEADER_SIZE];
    route_audio_wav_header(frames, header);
    // Seeking to the start serves both uses: the first header leaves the position ready for
    // samples, and the last one overwrites it with the real length.
    return std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof header, file) == sizeof header;
}

int finalize_capture(route_audio& a) {
    std::FILE* file = a.capture_file;
    // Cleared first, so the capture is over whatever happens below.
    a.capture_file = nullptr;
    const bool rewritten = write_header(file, a.capture_frames);
    // Closed even when the header could not be rewritten; joining the two calls with && would
    // leave the file open in that case.
    const bool closed = std::fclose(file) == 0;
    if (!rewritten || !closed) {
        std::fprintf(stderr, "Race audio capture finalize failed\n");
        return 0;
    }
    std::printf("Race audio capture: frames=%u rate=%u stereo16 peak=%u\n", a.capture_frames, ORVANE_AUDIO_RATE,
                static_cast<unsigned>(a.capture_peak));
    std::fflush(stdout);
    return 1;
}

// Opens the capture on the first race frame of the director's life; 0 when it was named but
// could not be opened.
int try_open_capture(route_audio& a) {
    // Set before the attempt, so an unset variable or a failed open is not tried again every
    // frame.
    a.capture_tried = 1;
    const char* path = std::getenv("TOVA_AUDIO_CAPTURE");
    // No path means no capture is wanted, which counts as success.
    if (path == nullptr || path[0] == '\0') return 1;
    std::FILE* file = std::fopen(path, "wb");
    // The length is not known yet, so a header for 0 frames holds the place until finalize_capture
    // rewrites it.
    if (file == nullptr || !write_header(file, 0)) {
        std::fprintf(stderr, "Race audio capture open failed: %s\n", path);
        if (file != nullptr) std::fclose(file);
        return 0;
    }
    a.capture_file = file;
    a.capture_frames = 0;
    a.capture_peak = 0;
    return 1;
}

int capture_frame(route_audio& a) {
    uint16_t peak = a.capture_peak;
    for (uint32_t i = 0; i < 2 * ORVANE_AUDIO_FRAME_PAIRS; ++i) {
        // Widened so that -32768 can be negated; 32768 still fits the unsigned 16-bit peak.
        const int32_t v = a.frame[i];
        const uint16_t magnitude = static_cast<uint16_t>(v < 0 ? -v : v);
        if (magnitude > peak) peak = magnitude;
        // The file needs little-endian samples whatever the byte order of the machine.
        orvane_put_le16(a.frame_bytes + 2 * i, static_cast<uint16_t>(a.frame[i]));
    }
    a.capture_peak = peak;
    if (std::fwrite(a.frame_bytes, 1, sizeof a.frame_bytes, a.capture_file) != sizeof a.frame_bytes) {
        std::fprintf(stderr, "Race audio capture write failed\n");
        // Closes the file with a header for the frames written in full; the failed one was not
        // counted.
        finalize_capture(a);
        return 0;
    }
    a.capture_frames += 1;
    // At the limit the file is closed and the pointer cleared, so later frames skip the capture
    // while sound goes on.
    if (a.capture_frames >= ROUTE_AUDIO_CAPTURE_FRAMES) finalize_capture(a);
    return 1;
}

void report_render_failure(const route_audio& a) {
    const orvane_audio_session& ss = a.session;
    std::fprintf(stderr, "route audio render failed: frame=%u status=%s\n", ss.frame_counter,
                 orvane_audio_session_status_name(ss.status));
    for (uint32_t p = 0; p < kPlayers; ++p) {
        // Limits the report to active players whose T7Q sequence has stopped with an error status.
        if (!ss.players[p].active || !ss.players[p].third_game || ss.t7q[p].status == 0) continue;
        std::fprintf(stderr, "  T7Q song 0x%04x on player %u: %s at sequence offset 0x%x\n", ss.players[p].song, p,
                     orvane_t7q_status_name(ss.t7q[p].status), ss.t7q[p].error_position);
    }
}

}  // namespace

void route_audio_lines_hold(route_audio* audio) {
    if (audio != nullptr) audio->lines.held = 1;
}

// Hands out space inside the held buffer, after writing out the buffer if a full line might not
// fit. The size grows only on close, so a line must be closed before the next is opened, or both
// would share the same bytes.
tova_line_in route_audio_line_open(route_audio& audio) {
    route_audio_lines& held = audio.lines;
    static_assert(sizeof held.text >= TOVA_LINE_SIZE);
    if (TOVA_LINE_SIZE > sizeof held.text - held.size) {
        std::fwrite(held.text, 1, held.size, stdout);
        held.size = 0;
    }
    return tova_line_in{held.text + held.size};
}

void route_audio_line_close(route_audio& audio, const tova_line_in& line) {
    route_audio_lines& held = audio.lines;
    // When lines are not held, this one is written at once and the size stays put, so its space is
    // used again by the next line.
    if (held.held != 0) {
        held.size += static_cast<uint32_t>(line.size);
    } else {
        std::fwrite(line.text, 1, line.size, stdout);
    }
}

void route_audio_line(route_audio* audio, const tova_line& line) {
    if (audio == nullptr) {
        tova_line_write(line, stdout);
        return;
    }
    tova_line_in in = route_audio_line_open(*audio);
    std::memcpy(in.text, line.text, line.size);
    in.size = line.size;
    route_audio_line_close(*audio, in);
}

// Also ends the holding, so a caller that wants to collect more lines must call
// route_audio_lines_hold again. Error paths call this first to put earlier lines ahead of the
// message.
void route_audio_lines_flush(route_audio* audio) {
    if (audio == nullptr) return;
    route_audio_lines& held = audio->lines;
    if (held.size != 0) std::fwrite(held.text, 1, held.size, stdout);
    held.size = 0;
    held.held = 0;
}

void route_audio_wav_header(uint32_t frames, uint8_t out[ROUTE_AUDIO_WAV_HEADER_SIZE]) {
    const uint32_t data_size = frames * ORVANE_SDL_AUDIO_FRAME_SIZE;
    std::memcpy(out, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 36 bytes of header remain, plus the samples.
    orvane_put_le32(out + 4, 36 + data_size);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    orvane_put_le32(out + 16, 16);
    orvane_put_le16(out + 20, 1);
    orvane_put_le16(out + 22, 2);
    orvane_put_le32(out + 24, ORVANE_AUDIO_RATE);
    // The 4 is the size of one stereo pair, two channels of two bytes; the block size below
    // repeats it.
    orvane_put_le32(out + 28, ORVANE_AUDIO_RATE * 4);
    orvane_put_le16(out + 32, 4);
    orvane_put_le16(out + 34, 16);
    std::memcpy(out + 36, "data", 4);
    orvane_put_le32(out + 40, data_size);
}

// Only a 3D course with a sound set changes a command here: stock songs are looked up in the set,
// and a fast tempo may be replaced. Other commands go through as given. A song the session cannot
// play still counts as success, by way of route_audio_session_apply.
int route_audio_apply(route_audio* audio, uint32_t tick, uint32_t operation, uint8_t player, uint16_t argument) {
    if (audio == nullptr) return 0;
    const route_audio_course3d& c = audio->course3d;
    if (c.mode_3d != 0 && c.sound_set != 0) {
        if (operation == ORVANE_AUDIO_OP_PLAY && argument <= kHighestStockSong) {
            orvane_audio_song_id mapped = 0;
            // The song's own number is tried first; only the lap song has a second chance under
            // its separate key.
            const bool found = orvane_sound_set_cue(&c.set, argument, &mapped) != 0 ||
                               (argument == audio->finish_rules.lap_song &&
                                orvane_sound_set_cue(&c.set, kLapCueKey, &mapped) != 0);
            if (!found) {
                tova_line_in line = route_audio_line_open(*audio);  // written for every item cue
                line << "3D stock song kept: course=" << audio->course << " song=" << uint32_t{argument}
                     << " player=" << uint32_t{player} << "\n";
                route_audio_line_close(*audio, line);
            } else {
                // The player is settled from the stock number before it is replaced, so the mapped
                // song sounds on the player the stock song would have used.
                if (player == kDefault) player = orvane_audio_session_default_player(&audio->session, argument);
                tova_line_in line = route_audio_line_open(*audio);
                line << "3D sound-set cue: course=" << audio->course << " stock=" << uint32_t{argument}
                     << " song=" << uint32_t{mapped} << " player=" << uint32_t{player} << "\n";
                route_audio_line_close(*audio, line);
                if (mapped == 0) return 1;  // the set silences this stock song
                argument = static_cast<uint16_t>(mapped);
            }
        } else if (operation == ORVANE_AUDIO_OP_TEMPO && player == 0 && argument != kNormalTempo &&
                   (c.fast_tempo & 0xFFFFu) != 0) {
            // Normal tempo is excluded by the test above, so giving back the course song still
            // slows the music to 256. A course value of 0 keeps the requested tempo.
            argument = static_cast<uint16_t>(c.fast_tempo & 0xFFFFu);
        }
    }
    const orvane_audio_command command{tick, audio->serial, argument, static_cast<uint8_t>(operation), player};
    // Goes up even when the session refuses the command, so no two commands from here share a
    // serial until it wraps.
    audio->serial += 1;
    const uint32_t status = route_audio_session_apply(audio, &command);
    if (status == 0) return 1;
    route_audio_lines_flush(audio);
    std::fprintf(stderr, "route audio command failed: tick=%u operation=%u player=%u argument=%u status=%s\n", tick,
                 operation, static_cast<unsigned>(player), static_cast<unsigned>(argument),
                 orvane_audio_session_status_name(status));
    return 0;
}

uint32_t route_audio_session_apply(route_audio* audio, const orvane_audio_command* command) {
    if (audio == nullptr || command == nullptr) return ORVANE_AUDIO_SESSION_INVALID_ARGUMENT;
    orvane_audio_session& session = audio->session;
    const uint32_t status = orvane_audio_session_apply(&session, command);
    // Only a play with a bad song is forgiven; other errors go back to the caller with the session
    // status left as it is.
    if (status != ORVANE_AUDIO_SESSION_BAD_SONG || command->operation != ORVANE_AUDIO_OP_PLAY) return status;
    // A refused start leaves every player as it was (at most its own slot emptied): the song is
    // left out, and the session's refusal does not stop the sound that can play.
    session.status = ORVANE_AUDIO_SESSION_OK;
    route_audio_silent(audio, command->argument);
    return ORVANE_AUDIO_SESSION_OK;
}

int route_audio_silent(route_audio* audio, uint16_t song) {
    if (audio == nullptr) return 1;
    // One bit per song number keeps the message to once per song. Song 142, for example, is byte
    // 17, bit 6. The result is 1 either way, so callers can return it as success.
    uint8_t& reported = audio->silenced_songs[song / 8];
    const uint8_t bit = static_cast<uint8_t>(1u << (song % 8));
    if ((reported & bit) == 0) {
        reported = static_cast<uint8_t>(reported | bit);
        route_audio_lines_flush(audio);
        std::fprintf(stderr, "sound %u cannot be played; it stays silent\n", static_cast<unsigned>(song));
    }
    return 1;
}

int route_audio_cue(route_audio* audio, uint16_t song) { return audio == nullptr ? 0 : play(*audio, song); }

// Differs from route_audio_cue only when there is no director: a silent menu is a success here.
int route_audio_menu_cue(route_audio* audio, uint16_t song) { return audio == nullptr ? 1 : play(*audio, song); }

int route_audio_horn(route_audio* audio) {
    if (audio == nullptr) return 0;
    route_audio& a = *audio;
    // Outside a race, while paused or without a valid character, the horn does nothing and reports
    // success.
    if (a.course == 0 || a.paused != 0 || a.character < 1 || a.character > 8) return 1;
    const uint16_t song = orvane_engine_horn_song(a.hazard_rules.character.horn_songs, a.character - 1, a.driver_flags);
    return song == 0 ? 1 : play(a, song);
}

int route_audio_begin_race(route_audio* audio, uint32_t course, uint32_t character, uint32_t engine_class) {
    if (audio == nullptr) return 0;
    if (engine_class > 2 || character < 1 || character > 8)
        return begin_failed(course, character, engine_class, "bad character or class");
    route_audio& a = *audio;
    const orvane_asset_pack* pack = a.session.pack;
    // Everything is loaded aside first, so that a failure leaves the running race untouched.
    orvane_engine_sound_rules engine{};
    orvane_surface_sound_rules surface{};
    orvane_hazard_sound_rules hazard{};
    orvane_finish_sound_rules finish{};
    if (!orvane_engine_sound_rules_load(pack, &engine))
        return begin_failed(course, character, engine_class, "engine sound rules");
    if (!orvane_surface_sound_rules_load(pack, course, &surface))
        return begin_failed(course, character, engine_class, "surface sound rules");
    if (!orvane_hazard_sound_rules_load(pack, &hazard))
        return begin_failed(course, character, engine_class, "hazard sound rules");
    if (!orvane_finish_sound_rules_load(pack, &finish))
        return begin_failed(course, character, engine_class, "finish sound rules");
    uint16_t course_song = 0;
    if (!orvane_frontend_course_song(pack, course, &course_song))
        return begin_failed(course, character, engine_class, "course song");
    orvane_race_audio timeline{};
    // Row 1 holds the songs for the music timeline; route_audio_engine_apply takes the running
    // engine sound from row 2. Characters count from 1, the columns from 0.
    const uint16_t character_song = static_cast<uint16_t>(engine.engine_songs[1][character - 1]);
    // Refuses a song number of 0, so a missing course or character song fails the start here.
    if (!orvane_race_audio_timeline_begin(&timeline, course_song, character_song))
        return begin_failed(course, character, engine_class, "race music timeline");

    // Nothing from here on can fail, so the rules, timeline and course change together. Sounds
    // already playing are not stopped; restart and replay do that before they call.
    a.engine_rules = engine;
    a.surface_rules = surface;
    a.hazard_rules = hazard;
    a.finish_rules = finish;
    a.timeline = timeline;
    a.course = course;
    a.character = character;
    a.engine_class = static_cast<uint8_t>(engine_class);
    clear_race_fields(a);
    return 1;
}

int route_audio_restart(route_audio* audio) {
    if (audio == nullptr) return 0;
    route_audio& a = *audio;
    stop_and_flush(a);
    // Begin race clears the same fields, but only once its loading succeeds; clearing here covers
    // a failed reload as well.
    clear_race_fields(a);
    return route_audio_begin_race(audio, a.course, a.character, a.engine_class);
}

int route_audio_result_replay(route_audio* audio, int start) {
    if (audio == nullptr) return 0;
    route_audio& a = *audio;
    if (start != 0) {
        if (a.replay_saved != 0) {
            std::fprintf(stderr, "route audio result replay refused: a replay is already running\n");
            return 0;
        }
        // Copied out before the clears below wipe both, and stored back only after the race has
        // begun.
        const orvane_finish_audio_state finish = a.finish;
        const orvane_race_music music = a.music;
        stop_and_flush(a);
        clear_race_fields(a);
        if (!route_audio_begin_race(audio, a.course, a.character, a.engine_class)) return 0;
        a.saved_finish = finish;
        a.saved_music = music;
        a.replay_saved = 1;
        return 1;
    }
    // Ending a replay that never started is harmless and must not cut off the current sound.
    if (a.replay_saved == 0) return 1;
    stop_and_flush(a);
    a.finish = a.saved_finish;
    a.music = a.saved_music;
    a.replay_saved = 0;
    // A finish that fired without a jingle (a mode with no finish entry) has no song to replay.
    if (a.finish.fired != 0 && a.finish.delayed_song != 0) return play(a, a.finish.delayed_song);
    return 1;
}

int route_audio_return_menu(route_audio* audio) {
    if (audio == nullptr) return 0;
    route_audio& a = *audio;
    // Done first, so a capture that cannot be finished returns before any menu state changes.
    if (a.capture_file != nullptr && !finalize_capture(a)) return 0;
    clear_menu_fields(a);
    // Must come before the menu song, which would otherwise be stopped with the rest.
    stop_and_flush(a);
    return play(a, kMenuSong);
}

int route_audio_begin_ceremony(route_audio* audio, uint16_t song) {
    if (audio == nullptr) return 1;
    route_audio& a = *audio;
    orvane_hazard_sound_rules hazard{};
    // Loaded into a local first, so a failure leaves the current rules and sounds alone.
    if (!orvane_hazard_sound_rules_load(a.session.pack, &hazard)) {
        std::fprintf(stderr, "route audio begin ceremony failed: hazard sound rules\n");
        return 0;
    }
    a.hazard_rules = hazard;
    clear_menu_fields(a);
    stop_and_flush(a);
    return play(a, song);
}

int route_audio_fade_ceremony(route_audio* audio) {
    if (audio == nullptr) return 1;
    for (uint8_t p = 0; p < kPlayers; ++p) {
        if (p == 7) continue;  // the ceremony's own jingle keeps playing
        if (!apply_now(*audio, ORVANE_AUDIO_OP_FADE, p, 1)) return 0;
    }
    return 1;
}

int route_audio_set_paused(route_audio* audio, int paused) {
    if (audio == nullptr) return 0;
    route_audio& a = *audio;
    a.paused = paused != 0 ? 1 : 0;
    if (a.paused != 0) {
        for (uint8_t p = 0; p < kPlayers; ++p)
            if (!apply_now(a, ORVANE_AUDIO_OP_PAUSE, p, 0)) return 0;
        // Drops frames rendered before the pause, so the silence is immediate instead of waiting
        // for the queue to run out.
        flush_output(a);
        // Stamped one tick later because the loop above has just paused player 9 too, and the
        // jingle plays there.
        return route_audio_apply(audio, now(a) + 1, ORVANE_AUDIO_OP_PLAY, kPauseJinglePlayer, kPauseJingle);
    }
    if (!apply_now(a, ORVANE_AUDIO_OP_STOP, kPauseJinglePlayer, 0)) return 0;
    for (uint8_t p = 0; p < kPlayers; ++p) {
        // This player was just stopped along with the jingle, so there is nothing to resume on it.
        if (p == kPauseJinglePlayer) continue;
        if (!apply_now(a, ORVANE_AUDIO_OP_RESUME, p, 0)) return 0;
    }
    return 1;
}

int route_audio_rebind_pack(route_audio* audio, const orvane_asset_pack* pack) {
    if (audio == nullptr) return 0;
    route_audio& a = *audio;
    const char* failure = nullptr;
    // The new session is built and checked on the side, so a failure leaves the old one playing.
    std::unique_ptr<orvane_audio_session> fresh(new (std::nothrow) orvane_audio_session);
    if (!fresh) {
        failure = "mixer allocation failed";
    } else if (orvane_audio_session_init(fresh.get(), pack) != 0 || fresh->pcm.tuning == nullptr ||
               fresh->psg.tuning == nullptr) {
        failure = "invalid audio player/tuning profile";
    }
    if (failure != nullptr) {
        std::fprintf(stderr, "3D audio course=%u mode=mesh tick=%u: %s\n", a.course, 0u, failure);
        return 0;
    }
    std::memcpy(static_cast<void*>(&a.session), fresh.get(), sizeof a.session);
    // The copied tuning pointers still refer to the temporary session, which is freed on return,
    // so both are aimed at the copy's own tables.
    a.session.pcm.tuning = a.session.tuning.frequency;
    a.session.psg.tuning = &a.session.tuning;
    flush_output(a);
    // Resets the 3D settings, so a caller must fill them in after the rebind, not before.
    a.course3d = route_audio_course3d{};
    a.paused = 0;
    a.course = 0;
    return 1;
}

int route_audio_submit_frame(route_audio* audio) {
    if (audio == nullptr) return 0;
    route_audio& a = *audio;
    if (orvane_audio_session_render_frame(&a.session, a.frame) != 0) {
        report_render_failure(a);
        return 0;
    }
    if (race_capturing(a)) {
        // A capture that was asked for but fails makes the whole call fail, and the frame is not
        // queued.
        if (a.capture_tried == 0 && !try_open_capture(a)) return 0;
        if (a.capture_file != nullptr && !capture_frame(a)) return 0;
    }
    // An output that never opened (no device) plays nothing; the frame is simply not queued.
    if (a.output.stream == nullptr) return 1;
    const uint32_t status = orvane_sdl_audio_queue_submit(&a.output, a.frame);
    // A full queue drops the frame; a queue the shell paused (application in the background)
    // discards it. Neither is a failure of the tick.
    if (status == ORVANE_SDL_AUDIO_OK || status == ORVANE_SDL_AUDIO_DROPPED || status == ORVANE_SDL_AUDIO_PAUSED)
        return 1;
    std::fprintf(stderr, "route audio queue failed: frame=%u status=%s\n", a.session.frame_counter,
                 orvane_sdl_audio_status_name(status));
    return 0;
}

int route_audio_capture_close(route_audio* audio) {
    if (audio == nullptr) return 0;
    if (audio->capture_file == nullptr) return 1;
    return finalize_capture(*audio);
}

int route_audio_engine_apply(route_audio* audio, uint32_t tick, const orvane_engine_audio_out* out) {
    if (audio == nullptr || out == nullptr) return 0;
    route_audio& a = *audio;
    const orvane_asset_pack* pack = a.session.pack;
    // A character outside 1 to 8 falls back to the first column to keep the index in range.
    const uint32_t k = a.character >= 1 && a.character <= 8 ? a.character - 1 : 0;
    const uint16_t engine_song = static_cast<uint16_t>(a.engine_rules.engine_songs[2][k]);
    // Without its engine song the kart races silent; the other sounds go on.
    const uint8_t engine_player = orvane_audio_session_song_player(pack, engine_song);
    // A player number outside the range marks a song without a usable player; the engine's stop,
    // volume and pitch are then skipped.
    const bool engine = engine_player < kPlayers;
    if (!engine) route_audio_silent(audio, engine_song);
    // Stops go out before the plays below, so a new song on the same player is not cut off by
    // them.
    if (engine && out->stop_engine && !route_audio_apply(audio, tick, ORVANE_AUDIO_OP_STOP, engine_player, 0)) return 0;
    if (out->stop_player5 && !route_audio_apply(audio, tick, ORVANE_AUDIO_OP_STOP, 5, 0)) return 0;
    if (engine && out->set_volume_and_pitch) {
        if (!route_audio_apply(audio, tick, ORVANE_AUDIO_OP_VOLUME, engine_player, out->volume)) return 0;
        if (!route_audio_apply(audio, tick, ORVANE_AUDIO_OP_PITCH, engine_player, out->second_value)) return 0;
    }
    if (out->second_song != 0 && !route_audio_apply(audio, tick, ORVANE_AUDIO_OP_PLAY, kDefault, out->second_song))
        return 0;
    if (out->song != 0) {
        // Looked up here instead of passing the default player, so an unavailable song is reported
        // once and skipped without sending a command.
        const uint8_t player = orvane_audio_session_song_player(pack, out->song);
        if (player >= kPlayers) return route_audio_silent(audio, out->song);
        if (!route_audio_apply(audio, tick, ORVANE_AUDIO_OP_PLAY, player, out->song)) return 0;
    }
    return 1;
}
