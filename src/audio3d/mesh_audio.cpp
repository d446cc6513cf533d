/*
 * Turns the state of a 3D race into audio commands, one frame for each accepted tick.
 * route_audio_mesh_begin checks the configuration and loads the rules into locals, then rebinds
 * the pack and resets the race state. route_audio_mesh_tick runs the steps in a fixed order and
 * submits the frame at the end. The steps share route_audio.course3d, which remembers what the
 * held sounds last played, so that a sound starts on a change and not again on each tick. A step
 * that fails ends the tick with a reported reason.
 */
#include "audio3d/mesh_audio.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/route_audio_scene.h"
#include "audio3d/mesh_item_audio.h"
#include "base/line_text.h"
#include "base/payload_bytes.h"
#include "pack/course_material.h"

namespace {

constexpr uint8_t kDefault = ORVANE_AUDIO_DEFAULT_PLAYER;
constexpr uint8_t kPlayers = ORVANE_AUDIO_SESSION_PLAYERS;
// Lies above 10, so the "player <= 10" tests below treat it as no player at all.
constexpr uint8_t kNone = 255;
constexpr uint32_t kBattle = 16;
constexpr uint8_t kFinalLapBit = 32;
constexpr uint8_t kHauntMusicBit = 2;
constexpr int32_t kFinalLapCue = 19;
constexpr uint16_t kHop = 157, kHopBoost = 140, kLanding = 159, kRespawnA = 138, kRespawnB = 161;
constexpr uint32_t kPlaceVoiceGap = 120;
constexpr uint32_t kEngineKeys[3] = {0xFF01, 0xFF02, 0xFF03};  // idle, running, boost
constexpr int32_t kDriftKey = 0xFF04, kDriftTier1Key = 0xFF05, kDriftTier2Key = 0xFF06;
// Each base is 0x40 above the one before it. Surface ids 1 to 63 are added to a base, so landing
// on surface 5 looks up 0xFC45 and no id reaches the next block.
constexpr int32_t kDriftSurfaceKeys = 0xFC00, kLandingSurfaceKeys = 0xFC40, kRunSurfaceKeys = 0xFC80;

// ---- shared small helpers ----

uint32_t now(const route_audio& a) { return a.session.frame_counter; }

// Stamps the command with the session's current frame counter; play and stop go through here too.
bool apply(route_audio& a, uint32_t operation, uint8_t player, uint16_t argument) {
    return route_audio_apply(&a, now(a), operation, player, argument) != 0;
}
bool play(route_audio& a, uint16_t song, uint8_t player) { return apply(a, ORVANE_AUDIO_OP_PLAY, player, song); }
bool stop(route_audio& a, uint8_t player) { return apply(a, ORVANE_AUDIO_OP_STOP, player, 0); }
uint8_t player_of(route_audio& a, uint16_t song) { return orvane_audio_session_default_player(&a.session, song); }
bool playing(const route_audio& a, uint8_t player) {
    return player < kPlayers && orvane_audio_session_player_playing(&a.session, player);
}
// Gives 0 when the player is out of range or idle. Callers compare the result with a song they
// started, so that they stop a player only while it still carries that song.
uint16_t current_song(const route_audio& a, uint8_t player) {
    return player < kPlayers && playing(a, player) ? static_cast<uint16_t>(a.session.players[player].song) : 0;
}

// The director's output lines held over a loop of cues (thousands a tick), written when it ends:
// before any failure is reported.
class held_lines {
public:
    explicit held_lines(route_audio& a) : a_(a) { route_audio_lines_hold(&a_); }
    // Runs on early returns as well, so a loop that fails halfway still writes the lines it held.
    ~held_lines() { route_audio_lines_flush(&a_); }
    // A copy would flush the same held lines a second time, so copying is ruled out.
    held_lines(const held_lines&) = delete;
    held_lines& operator=(const held_lines&) = delete;

private:
    route_audio& a_;
};

// Gives 0 both without a sound set and without an entry for the key. Callers take 0 as the sign to
// use their built-in song or to stay silent.
uint16_t set_cue(const route_audio_course3d& c, int32_t key) {
    orvane_audio_song_id song = 0;
    if (c.sound_set == 0 || orvane_sound_set_cue(&c.set, key, &song) == 0) return 0;
    return static_cast<uint16_t>(song);
}

// ---- begin ----

int begin_failed(const route_audio_mesh_config* config, const char* reason) {
    std::fprintf(stderr, "3D audio course=%u mode=mesh tick=%u: %s\n", config != nullptr ? config->course_id : 0u, 0u,
                 reason);
    return 0;
}

// Exactly one mode bit may be set; a combination such as 3 is rejected.
bool mode_known(uint32_t mode) { return mode == 1 || mode == 2 || mode == 4 || mode == 8 || mode == 16; }

// The music song of the META music kind and id: 1 with it (0 for no music); 0 when unsupported.
bool music_song(int32_t kind, int32_t id, uint16_t* out) {
    if (kind == -1 && id == -1) return (*out = 0), true;
    if (kind == 16 && id >= 1 && id <= 0xFFFF) return (*out = static_cast<uint16_t>(id)), true;
    // The kind selects high bits that are joined to the id: id 5 becomes 0x8005 here and 0x4005
    // for kind 115. The id limits keep an id from running into those bits.
    if (kind == 112 && id >= 1 && id <= 0x7FFF) return (*out = static_cast<uint16_t>(0x8000 | id)), true;
    if (kind == 115 && id >= 1 && id <= 0x1FFF) return (*out = static_cast<uint16_t>(0x4000 | id)), true;
    return false;
}

// A song the race's rules name must be a song id. One the pack cannot play (no sequence, no
// usable default player, a voice bank or sample missing) does not stop the race: it is left out
// with one line when the race asks for it (route_audio_session_apply, route_audio_silent).
bool named(uint32_t song) { return song != 0 && song <= 0xFFFF; }

bool has_local(uint8_t mask, uint32_t racer) { return ((mask >> racer) & 1u) != 0; }

// ---- tick ----

int tick_failed(const route_audio& a, const route_audio_mesh_frame* frame, const char* reason) {
    std::fprintf(stderr, "3D audio course=%u mode=mesh tick=%u: %s\n", a.course,
                 frame != nullptr ? frame->accepted_tick : 0u, reason);
    return 0;
}

// Checks the ranges the steps rely on without testing again, so it must run before any of them.
bool frame_valid(const route_audio& a, const route_audio_mesh_frame& f) {
    const route_audio_course3d& c = a.course3d;
    if (c.mode_3d == 0 || f.race_phase > 2 || f.bomb > 1 || (f.bomb != 0 && c.race_mode != kBattle)) return false;
    // speed_limit is the divisor in engine_step and must not be 0.
    if (f.speed_limit < 1 || f.speed_limit > 0x1000000 || f.speed < -0x1000000 || f.speed > 0x1000000) return false;
    if (f.countdown > 0xFFFF || f.lap > 0xFFFF || f.lap_count > 0xFFFF || f.lap_count < f.lap) return false;
    // A lap count of 0 is accepted in battle mode alone, and then lap must be 0 too.
    if (f.lap_count == 0 && (c.race_mode != kBattle || f.lap != 0)) return false;
    if (f.racer_count < 1 || f.racer_count > 8 || f.place >= f.racer_count || f.kart_flags >= 16) return false;
    // route_audio_mesh_begin checked voices for the racers in its own mask, so the mask may not
    // change during a race.
    return f.local_mask == c.local_mask;
}

void stop_engine_state(route_audio_course3d& c) {
    c.engine_song = 0;
    c.engine_player = kNone;
}

// Does nothing but succeed when no engine plays. Clearing engine_song makes the next engine_step
// see a changed song and start the engine again, which is how it returns after a respawn or bomb.
bool stop_engine(route_audio& a) {
    route_audio_course3d& c = a.course3d;
    if (c.engine_player <= 10 && !stop(a, c.engine_player)) return false;
    stop_engine_state(c);
    return true;
}

// Keeps `song` going on `player`: 0 stops what is held; another song plays unless it already runs.
bool hold(route_audio& a, uint8_t player, uint16_t song, uint16_t& held) {
    const route_audio_course3d& c = a.course3d;
    // The engine owns its player: a held sound that shares it is given up without an error, and
    // `held` keeps its value.
    if (player > 10 || player == c.engine_player) return true;
    if (song == 0) {
        if (held != 0) {
            held = 0;
            return stop(a, player);
        }
        return true;
    }
    // All three tests are needed: the song may have ended, or another song may have taken the
    // player since. In both cases it is started again.
    if (held == song && playing(a, player) && a.session.players[player].song == song) return true;
    held = song;
    return play(a, song, player);
}

// Picks the engine song from the kart's state, starts it only when it differs from the running
// one, then sets volume and pitch on each tick. A cue in the sound set replaces the built-in song,
// and the set's own engine song, if there is one, goes before that cue.
bool engine_step(route_audio& a, const route_audio_mesh_frame& f) {
    route_audio_course3d& c = a.course3d;
    // character is voice_index + 1, as set in route_audio_mesh_begin, so this is 0 to 7.
    const uint32_t voice = a.character - 1;
    // The boost bit wins over speed: 2 for boost, 1 for any movement, 0 for standing still. The
    // same index picks the row of engine_songs and the entry of kEngineKeys.
    const uint32_t which = (f.kart_flags & 1u) != 0 ? 2 : f.speed != 0 ? 1
                                                                       : 0;
    uint16_t song = static_cast<uint16_t>(a.engine_rules.engine_songs[which][voice]);
    const uint16_t cue = set_cue(c, static_cast<int32_t>(kEngineKeys[which]));
    if (cue != 0) song = c.set_engine_song != 0 ? c.set_engine_song : cue;
    const uint8_t player = player_of(a, song);
    if (player > 10) {
        // An engine song the pack cannot play is left out: the kart races without its engine.
        if (!stop_engine(a)) return false;
        route_audio_silent(&a, song);
        return true;
    }
    if (song != c.engine_song) {
        // The old player is stopped first, because the new song may have a different default
        // player and both engines would then sound together.
        if (c.engine_player <= 10 && !stop(a, c.engine_player)) return false;
        if (!play(a, song, player)) return false;
        c.engine_song = song;
        c.engine_player = player;
    }
    // Reversing sounds like driving forward at the same speed. The 64-bit type leaves room for the
    // product with 256.
    const int64_t magnitude = f.speed < 0 ? -int64_t{f.speed} : int64_t{f.speed};
    // Speed as a share of the limit in 256ths, capped at 256: half the limit gives 128, and a
    // boost to twice the limit still gives 256.
    int64_t ratio = magnitude * 256 / f.speed_limit;
    if (ratio > 256) ratio = 256;
    // Maps 0..256 to the curve indexes 0..15: a ratio of 128 gives 7, and only the full 256
    // reaches 15.
    const uint16_t volume = a.engine_rules.volume_curve[voice][ratio * 15 / 256];
    const int32_t rev_limit = a.engine_rules.rev_groups[a.engine_class].rev_limit;
    uint32_t base = static_cast<uint32_t>(rev_limit), offset = 0;
    if (cue != 0) {
        // With a cue from the sound set, its scale replaces the class's rev limit unless it is 0,
        // and its offset is added on top. A ratio of 128 with scale 1000 and offset 50 gives 500 +
        // 50 = 550.
        base = c.engine_pitch_scale != 0 ? c.engine_pitch_scale : static_cast<uint32_t>(rev_limit);
        offset = c.engine_pitch_offset;
    }
    const uint16_t pitch = static_cast<uint16_t>(static_cast<uint32_t>(ratio) * base / 256 + offset);
    return apply(a, ORVANE_AUDIO_OP_VOLUME, player, volume) && apply(a, ORVANE_AUDIO_OP_PITCH, player, pitch);
}

// Plays a landing once for each frame that reports it and keeps the running sound of the surface
// going. The landing looks for a surface cue first and falls back to the plain landing song.
bool surface_step(route_audio& a, const route_audio_mesh_frame& f) {
    route_audio_course3d& c = a.course3d;
    const bool surface_known = f.surface_id >= 1 && f.surface_id <= 63;
    if (f.landing != 0) {
        const uint16_t song = surface_known ? set_cue(c, kLandingSurfaceKeys + f.surface_id) : 0;
        if (song != 0) {
            std::printf("3D landing sound: course=%u tick=%u surface=%u song=0x%04x\n", a.course, f.accepted_tick,
                        unsigned(f.surface_id), unsigned(song));
            // The surface's song goes to the player of the plain landing song, so either kind of
            // landing uses the same one.
            if (!play(a, song, player_of(a, kLanding))) return false;
        } else if (!play(a, kLanding, kDefault)) {
            return false;
        }
    }
    // Running needs ground contact and more than 65536 of speed in either direction; at exactly
    // 65536 the sound is off.
    const bool running = f.on_surface != 0 && (f.speed > 65536 || f.speed < -65536);
    const uint16_t run = running && surface_known ? set_cue(c, kRunSurfaceKeys + f.surface_id) : 0;
    if (run != c.held_run_song)
        std::printf("3D run sound: course=%u tick=%u surface=%u song=0x%04x\n", a.course, f.accepted_tick,
                    unsigned(f.surface_id), unsigned(run));
    // A run of 0 makes hold stop the sound, so leaving the ground, slowing down or reaching a
    // surface without a cue all end it here.
    return hold(a, c.run_player, run, c.held_run_song);
}

// Keeps the drift sound going and plays a boost sound when the tier rises. The
// route_audio_mesh_tick code also calls it with drifting cleared, which ends the sound and resets
// the tier.
bool drift_step(route_audio& a, const route_audio_mesh_frame& f) {
    route_audio_course3d& c = a.course3d;
    if (c.sound_set == 0) return true;
    // The sound waits until the hop is over, even if the kart is already drifting.
    const bool drifting = f.drifting != 0 && f.hop == 0;
    uint16_t song = 0;
    if (drifting) {
        if (f.surface_id >= 1 && f.surface_id <= 63) song = set_cue(c, kDriftSurfaceKeys + f.surface_id);
        // A surface without a drift cue of its own, or an unknown surface, uses the general drift
        // cue.
        if (song == 0) song = set_cue(c, kDriftKey);
    }
    if (c.drift_player != c.engine_player) {
        if (song != c.held_drift_song)
            std::printf("3D drift sound: course=%u tick=%u surface=%u song=0x%04x\n", a.course, f.accepted_tick,
                        unsigned(f.surface_id), unsigned(song));
        if (!hold(a, c.drift_player, song, c.held_drift_song)) return false;
        c.drift_sound_on = c.held_drift_song != 0 ? 1 : 0;
    }
    const uint8_t tier = drifting ? f.drift_tier : 0;
    // Only a rise makes a sound. A jump from 0 to 2 plays the tier 2 cue alone, and since tier is
    // 0 outside a drift, the next drift starts again from nothing.
    if (tier > c.drift_tier) {
        const uint16_t boost = set_cue(c, tier == 1 ? kDriftTier1Key : kDriftTier2Key);
        if (boost != 0 && c.drift_boost_player <= 10 && c.drift_boost_player != c.engine_player) {
            if (!play(a, boost, c.drift_boost_player)) return false;
            std::printf("3D drift sound: course=%u tick=%u drifting=%u tier=%u\n", a.course, f.accepted_tick,
                        unsigned(f.drifting), unsigned(tier));
        }
    }
    c.drift_tier = tier;
    return true;
}

// Carries out one change on the music player, player 0; song 0 means silence. `silenced` tells the
// caller which of the two ways was taken, so that it can name the one that failed.
bool music_changes(route_audio& a, const orvane_audio_music_change& change, bool& silenced) {
    silenced = change.song == 0;
    if (change.song == 0) return stop(a, 0);
    return route_audio_music_apply(&a, &change) != 0;
}

// 0 ok; else the failure text.
const char* lap_step(route_audio& a, const route_audio_mesh_frame& f) {
    route_audio_course3d& c = a.course3d;
    // Looks at which song player 0 was last given, whether or not it still sounds; the next line
    // needs to tell these two apart.
    const bool final_song_held = c.final_lap_song != 0 && a.session.players[0].song == c.final_lap_song;
    // The song has ended before its countdown did, so the countdown is cut to 1 and the release
    // need not wait for the rest.
    if (final_song_held && !playing(a, 0) && a.lap.final_lap_countdown > 1) a.lap.final_lap_countdown = 1;
    orvane_lap_audio_out out{};
    orvane_lap_audio_step(&a.lap, &a.finish_rules, f.lap, f.lap_count, f.finished, &out);
    if (out.song != 0) {
        if (!play(a, out.song, kDefault)) return "lap cue failed";
        a.lap_cues += 1;
    }
    // The opposite case: the countdown has ended while the song still sounds. The final-lap bit is
    // taken out of the release, and any other bits in it still go through below.
    if (final_song_held && (out.release & kFinalLapBit) != 0 && playing(a, 0)) {
        // The final-lap song still plays: its release comes again next tick.
        out.release = static_cast<uint8_t>(out.release & ~kFinalLapBit);
        a.lap.final_lap_countdown = 1;
    }
    // lap counts from 0: with 3 laps, lap 2 gives 3 >= 3 and is the final one. A race of a single
    // lap has no final lap here.
    const int final_lap = f.lap_count >= 2 && f.lap + 1 >= f.lap_count ? 1 : 0;
    const uint16_t course_song = a.timeline.course_song;
    orvane_audio_music_change change{};
    bool silenced = false;
    // The request is handled before the release, so when one tick brings both, the music state
    // sees them in that order. Commands are sent only when the state reports a change.
    if (out.request != 0) {
        a.final_lap_requests += 1;
        if (orvane_race_music_request(&a.music, out.request, f.finished, course_song, &change) &&
            !music_changes(a, change, silenced))
            return silenced ? "lap music silence failed" : "lap music failed";
    }
    if (out.release != 0) {
        a.final_lap_releases += 1;
        if (orvane_race_music_release(&a.music, out.release, f.finished, course_song, final_lap, &change) &&
            !music_changes(a, change, silenced))
            return silenced ? "lap music silence failed" : "lap music failed";
    }
    return nullptr;
}

// Plays the voice of one racer for one event on the given player. A racer without an entry for the
// event stays silent, which counts as success.
bool say(route_audio& a, const route_audio_mesh_frame& f, uint8_t voice_player, uint32_t racer, uint32_t event) {
    const route_audio_course3d& c = a.course3d;
    orvane_audio_song_id song = 0;
    if (orvane_sound_set_voice_event(&c.set, c.racer_voice_ids[racer], event, &song) == 0) return true;
    tova_line_in line = route_audio_line_open(a);  // a voice line for each item hit
    line << "3D voice: course=" << a.course << " tick=" << f.accepted_tick << " racer=" << racer << " event=" << event
         << " song=0x" << tova_hex4{song} << "\n";
    route_audio_line_close(a, line);
    return play(a, static_cast<uint16_t>(song), voice_player);
}

// Uses the second song of the racer's voice pair, and its default player instead of the shared
// voice player. Nothing is played when the pair is absent or the second song is 0.
bool struck_voice(route_audio& a, const route_audio_mesh_frame& f, uint32_t racer) {
    const route_audio_course3d& c = a.course3d;
    orvane_audio_song_id second = 0;
    if (orvane_sound_set_voice(&c.set, c.racer_voice_ids[racer], nullptr, &second) == 0 || second == 0) return true;
    tova_line line;
    line << "3D voice: course=" << a.course << " tick=" << f.accepted_tick << " racer=" << racer
         << " event=struck song=0x" << tova_hex4{second} << "\n";
    route_audio_line(&a, line);
    return play(a, static_cast<uint16_t>(second), kDefault);
}

// Gives the racers' spoken reactions: start, item hits, gained places and the finish. Each kind
// has its own guard in course3d or comes from an event list, so a state that lasts many ticks
// speaks once.
bool voice_step(route_audio& a, const route_audio_mesh_frame& f) {
    route_audio_course3d& c = a.course3d;
    if (c.sound_set == 0 || c.set.row_size != 32) return true;
    // Voices share the player that belongs to the first hazard impact voice.
    const uint8_t voice_player = player_of(a, static_cast<uint16_t>(a.hazard_rules.hazard_songs[1][0]));
    if (f.start_voice != 0 && c.start_voice_given == 0 && !say(a, f, voice_player, 0, 0)) return false;
    // Follows the input, so the start voice can be given again once start_voice has dropped to 0.
    c.start_voice_given = f.start_voice != 0 ? 1 : 0;
    if (f.struck != 0 && !struck_voice(a, f, 0)) return false;
    if (f.item_events != nullptr) {
        const held_lines held(a);
        const orvane_mesh_item_events& list = *f.item_events;
        // The count is held to the array's size, so a larger count cannot lead past its end.
        const uint32_t count = list.count < ORVANE_MESH_ITEM_EVENTS ? list.count : ORVANE_MESH_ITEM_EVENTS;
        for (uint32_t i = 0; i < count; ++i) {
            const orvane_mesh_item_event& e = list.events[i];
            if (e.kind != ORVANE_MESH_ITEM_EVENT_BOMB_CONTACT && e.kind != ORVANE_MESH_ITEM_EVENT_DAMAGED) continue;
            // A local racer who was hit speaks first. Racer numbers are tested against 8 before
            // the mask is shifted by them.
            if (e.racer < 8 && has_local(c.local_mask, e.racer)) {
                const bool banana_hit = e.kind == ORVANE_MESH_ITEM_EVENT_DAMAGED && e.code == ORVANE_GP_ITEM_BANANA;
                if (!(banana_hit ? struck_voice(a, f, e.racer) : say(a, f, voice_player, e.racer, 1))) return false;
            } else if (e.kind == ORVANE_MESH_ITEM_EVENT_DAMAGED && e.other < 8 && e.other != e.racer &&
                       has_local(c.local_mask, e.other)) {
                if (!say(a, f, voice_player, e.other, 2)) return false;
            }
        }
    }
    const bool done = f.finished != 0 || f.race_phase == 2;
    if (f.race_phase == 1 && !done) {
        // A lower number is a better place. The first racing tick has kNone and only records the
        // place.
        if (c.last_place != kNone && f.place < c.last_place &&
            f.accepted_tick - c.last_place_voice_tick >= kPlaceVoiceGap) {
            if (!say(a, f, voice_player, 0, 3)) return false;
            c.last_place_voice_tick = f.accepted_tick;
        }
        // Stored even when the gap kept the voice back, so a place gained too early is not
        // announced later. With a voice at tick 500, a gain at tick 600 is silent, and the next
        // one can speak from tick 620 on.
        c.last_place = f.place;
    }
    if (done && c.finish_voice_given == 0) {
        // Set before the voice is played, so it is tried once in a race.
        c.finish_voice_given = 1;
        // First place gives event 4, second and third give 5, the rest 6. Battle mode replaces
        // this with 7 for the winner and 8 for the others.
        uint32_t event = f.place == 0 ? 4 : f.place <= 2 ? 5
                                                         : 6;
        if (c.race_mode == kBattle) event = f.place == 0 ? 7 : 8;
        if (!say(a, f, voice_player, 0, event)) return false;
    }
    return true;
}

// Lets the loudest emitter in reach of the listener use the one emitter player, and sets its
// volume anew each tick. The player is given up when no emitter is in reach.
bool emitter_step(route_audio& a, const route_audio_mesh_frame& f) {
    route_audio_course3d& c = a.course3d;
    if (c.emitter_player > 10) return true;
    int32_t best = -1;
    int64_t best_volume = 0;
    for (uint32_t i = 0; f.emitters != nullptr && i < f.emitter_count; ++i) {
        const route_audio_mesh_emitter& e = f.emitters[i];
        // A reach of 255 or less would become 0 after the shift by 8 and then be the divisor of
        // the volume.
        if (e.song == 0 || e.reach <= 255) continue;
        // The differences are widened before subtracting so that distant points cannot wrap, and
        // the shift keeps the squares small enough to add.
        const int64_t dx = (int64_t{e.x} - f.listener_x) >> 8, dy = (int64_t{e.y} - f.listener_y) >> 8,
                      dz = (int64_t{e.z} - f.listener_z) >> 8;
        const uint64_t d2 = static_cast<uint64_t>(dx * dx + dy * dy + dz * dz);
        const int64_t r = e.reach >> 8;
        if (d2 >= static_cast<uint64_t>(r * r)) continue;
        // Falls in a line from 256 at the emitter: with r = 100 and a distance of 25 it is 256 -
        // 64 = 192. Points at or beyond r were skipped above, so the result stays at 1 or more.
        const int64_t volume = 256 - static_cast<int64_t>(std::floor(std::sqrt(static_cast<double>(d2)))) * 256 / r;
        // On equal volume the earlier emitter in the list stays chosen.
        if (best < 0 || volume > best_volume) {
            best = static_cast<int32_t>(i);
            best_volume = volume;
        }
    }
    if (best < 0) {
        // Stops the player only if it still carries the emitter's song, so a song that has since
        // taken it over plays on.
        if (c.emitter_song != 0 && current_song(a, c.emitter_player) == c.emitter_song && !stop(a, c.emitter_player))
            return false;
        c.emitter_song = 0;
        c.emitter_index = -1;
        return true;
    }
    const route_audio_mesh_emitter& e = f.emitters[best];
    bool start = true;
    // Both index and song must match, so a list entry that now carries another song counts as a
    // new emitter.
    if (best == c.emitter_index && e.song == c.emitter_song) {
        // Without a period the song is started again once it is no longer playing. With one, it
        // restarts on time even if it still sounds: started at tick 100 with period 60, it starts
        // again at tick 160.
        start = (e.period == 0 && current_song(a, c.emitter_player) != e.song) ||
                (e.period != 0 && f.accepted_tick - c.emitter_start_tick >= e.period);
    } else {
        std::printf("3D emitter sound: course=%u tick=%u emitter=%u song=0x%04x\n", a.course, f.accepted_tick,
                    static_cast<unsigned>(best), unsigned(e.song));
    }
    if (start) {
        if (!play(a, e.song, c.emitter_player)) return false;
        c.emitter_index = best;
        c.emitter_song = e.song;
        c.emitter_start_tick = f.accepted_tick;
    }
    // Sent on ticks without a start too, because the listener moves while the song plays.
    return apply(a, ORVANE_AUDIO_OP_VOLUME, c.emitter_player, static_cast<uint16_t>(best_volume));
}

// Plays what the item step gave, one line a cue.
bool play_item_cues(route_audio& a, const route_audio_mesh_frame& f, const orvane_mesh_item_audio_output& out) {
    const held_lines held(a);
    for (uint32_t i = 0; i < out.cue_count; ++i) {
        const orvane_mesh_item_audio_cue& cue = out.cues[i];
        // The default player is resolved to a real number first, since the idle test and the
        // volume command need the player itself.
        const uint8_t player = cue.player == kDefault ? player_of(a, cue.song) : cue.player;
        if (cue.idle_only != 0 && player <= 10 && playing(a, player)) continue;
        // Song 162 is not started again while it plays on any player of the session.
        if (cue.song == 162 && orvane_audio_session_song_playing(&a.session, 162)) continue;
        if (player > 10) {  // a song the pack cannot play is left out
            route_audio_silent(&a, cue.song);
            continue;
        }
        if (!play(a, cue.song, player) || !apply(a, ORVANE_AUDIO_OP_VOLUME, player, cue.volume)) return false;
        tova_line_in line = route_audio_line_open(a);  // printf's format parse would cost more than the cue
        line << "3D item cue: course=" << a.course << " tick=" << f.accepted_tick << " song=" << uint32_t{cue.song}
             << " player=" << uint32_t{player} << " volume=" << uint32_t{cue.volume} << "\n";
        route_audio_line_close(a, line);
    }
    return true;
}

// The item and course-actor audio of the tick; false on a failure (already reported).
bool item_step(route_audio& a, const route_audio_mesh_frame& f) {
    route_audio_course3d& c = a.course3d;
    if (c.item_audio == 0) return true;
    orvane_mesh_item_audio_request r{};
    r.items = f.items;
    r.item_config = f.item_config;
    r.events = f.item_events;
    r.karts = f.karts;
    r.item_voices = c.item_voices;
    // Without an item state the item tick is 0.
    r.item_tick = f.items != nullptr ? f.items->tick : 0;
    r.course_song = a.timeline.course_song;
    r.racer_count = f.racer_count;
    r.local_mask = c.local_mask;
    r.listener = 0;
    r.active_mask = f.active_mask;
    std::memcpy(r.donors, c.voice_donors, sizeof r.donors);
    r.final_lap = f.lap_count >= 2 && f.lap + 1 >= f.lap_count ? 1 : 0;
    r.finished = f.finished != 0 ? 1 : 0;
    r.actor_events = f.actor_events;
    r.actor_config = f.actor_config;
    r.actors = f.actors;
    r.impact_voices = a.hazard_rules.hazard_songs[1];
    orvane_mesh_item_audio_output out;
    char text[256];
    if (!orvane_mesh_item_audio_step(&c.items, &r, &out, text, sizeof text)) {
        std::fprintf(stderr, "%s\n", text);
        return false;
    }
    if (out.stop_164 != 0) {
        const uint8_t p = player_of(a, 164);
        // The stop comes before the cues, so a cue that uses this player in the same tick is not
        // cut off by it.
        if (p <= 10 && current_song(a, p) == 164 && !stop(a, p)) return false;
    }
    if (!play_item_cues(a, f, out)) return false;
    const int final_lap = r.final_lap;
    const uint16_t course_song = a.timeline.course_song;
    orvane_audio_music_change change{};
    bool silenced = false;
    // special_music is a level, not an event. It is compared with the stored value, so the music
    // is requested once when it turns on and released once when it turns off.
    if (out.special_music != c.item_special_music) {
        c.item_special_music = out.special_music;
        const int changed =
            out.special_music != 0
                ? orvane_race_music_request(&a.music, kHauntMusicBit, r.finished, course_song, &change)
                : orvane_race_music_release(&a.music, kHauntMusicBit, r.finished, course_song, final_lap, &change);
        if (changed && !music_changes(a, change, silenced)) return false;
    }
    orvane_audio_music_change changes[4]{};
    // n tells how many of the changes were filled in; they are applied in that order.
    const int n = orvane_race_music_step(&a.music, &out.music, changes);
    for (int i = 0; i < n; ++i)
        if (!music_changes(a, changes[i], silenced)) return false;
    return true;
}

// Mode 16, battle, takes the default branch, as would a mode not listed; route_audio_mesh_begin
// rejects those.
uint32_t finish_mode_word(uint32_t mode) {
    switch (mode) {
        case 1: return 0x100;
        case 2: return 0x200;
        case 4: return 0x110;
        case 8: return 0x400;
        default: return 0x800;
    }
}

// Runs on each tick after the finish. The engine is stopped while the finish has not fired yet;
// after that engine_step no longer runs to start it again.
const char* finish_step(route_audio& a, const route_audio_mesh_frame& f) {
    if (a.finish.fired == 0 && !stop_engine(a)) return "finish engine stop failed";
    orvane_finish_audio_out out{};
    orvane_finish_audio_step(&a.finish, &a.finish_rules, 1, 4, finish_mode_word(a.course3d.race_mode), f.place,
                             f.racer_count, f.record_flag, &out);
    // The players in the mask are silenced before the finish song starts, since the song may use
    // one of them.
    for (uint8_t p = 0; p < kPlayers; ++p)
        if (((out.stop_mask >> p) & 1u) != 0 && !stop(a, p)) return "finish stop failed";
    if (out.song != 0 && !play(a, out.song, kDefault)) return "finish cue failed";
    return nullptr;
}

}  // namespace

// Checks and loads everything it can before it touches *audio, so a configuration refused up to
// the rebind leaves the running audio as it was. Returns 1 on success and 0 after a reported
// failure.
int route_audio_mesh_begin(route_audio* audio, const route_audio_mesh_config* config) {
    if (audio == nullptr || config == nullptr || config->pack == nullptr || config->course_id == 0 ||
        config->driver_id == 0 || config->voice_index > 7 || config->engine_class > 2 || !mode_known(config->race_mode))
        return begin_failed(config, "invalid audio configuration");
    const route_audio_mesh_config& cfg = *config;
    uint16_t music = 0;
    if (!music_song(cfg.music_kind, cfg.music_id, &music)) return begin_failed(config, "unsupported META music kind/id");
    const orvane_asset_pack* pack = cfg.pack;
    orvane_engine_sound_rules engine{};
    orvane_finish_sound_rules finish{};
    if (!orvane_engine_sound_rules_load(pack, &engine) || !orvane_finish_sound_rules_load(pack, &finish))
        return begin_failed(config, "missing engine/finish audio rules");
    orvane_hazard_sound_rules hazard{};
    if (!orvane_hazard_sound_rules_load(pack, &hazard)) return begin_failed(config, "missing hazard impact voices");
    uint16_t voices[ORVANE_MATERIAL_VOICE_COUNT] = {};
    route_audio_item_voice item_voices[ROUTE_AUDIO_3D_RACERS] = {};
    if (cfg.item_audio != 0) {
        // Item audio needs racer 0 to be local, because item_step uses racer 0 as the listener.
        if ((cfg.local_mask & 1u) == 0 || !orvane_recovered_mushroom_voices(pack, voices))
            return begin_failed(config, "missing/ambiguous item voice table");
        // The table holds pairs, normal then small: entry 3 takes voices[6] and voices[7].
        for (uint32_t i = 0; i < ROUTE_AUDIO_3D_RACERS; ++i) item_voices[i] = {voices[2 * i], voices[2 * i + 1]};
    }

    constexpr const char* kMissing = "missing/unsupported song, voice bank or sample";
    for (uint32_t list = 0; list < 3; ++list)
        if (!named(static_cast<uint16_t>(engine.engine_songs[list][cfg.voice_index])))
            return begin_failed(config, kMissing);
    for (const orvane_finish_entry& e : finish.entries)
        if (!named(e.delayed_song))
            return begin_failed(config, kMissing);
    if (!named(finish.lap_song) || !named(finish.battle_win_song) || !named(finish.battle_lose_song))
        return begin_failed(config, kMissing);
    if (cfg.item_audio != 0) {
        for (uint32_t i = 0; i < ROUTE_AUDIO_3D_RACERS; ++i) {
            if (!has_local(cfg.local_mask, i)) continue;
            // The mask keeps this read inside the array; a donor above 7 is then refused on the
            // next line, before the pair is used.
            const route_audio_item_voice& pair = item_voices[cfg.voice_donors[i] & 7u];
            if (cfg.voice_donors[i] > 7 || !named(pair.normal) || !named(pair.small))
                return begin_failed(config, kMissing);
        }
    }
    orvane_sound_set set{};
    uint16_t set_engine = 0, final_lap_song = 0;
    if (cfg.sound_set_id != 0) {
        if (!orvane_sound_set_find(pack, cfg.sound_set_id, &set))
            return begin_failed(config, "META tova:sound-set names no valid sound set");
        orvane_audio_song_id song = 0;
        // The set need not have an engine song for the driver; set_engine then stays 0 and
        // engine_step uses the cue it found.
        if (orvane_sound_set_engine(&set, cfg.driver_id, &song)) {
            if (!named(song)) return begin_failed(config, kMissing);
            set_engine = static_cast<uint16_t>(song);
        }
        for (uint32_t event = 0; event < ORVANE_SOUND_SET_VOICE_EVENTS; ++event)
            if (orvane_sound_set_voice_event(&set, cfg.driver_id, event, &song) && !named(song))
                return begin_failed(config, kMissing);
        for (uint32_t i = 0; i < ROUTE_AUDIO_3D_RACERS; ++i) {
            if (!has_local(cfg.local_mask, i)) continue;
            orvane_audio_song_id first = 0, second = 0;
            // Racer 0 speaks with the driver's voice whatever the configuration lists for it;
            // racer_voice_ids[0] is overwritten the same way below.
            const uint32_t id = i == 0 ? cfg.driver_id : cfg.racer_voice_ids[i];
            if (!orvane_sound_set_voice(&set, id, &first, &second)) continue;
            if (!named(first) || !named(second)) return begin_failed(config, kMissing);
            // The set's first song stands for both normal and small, replacing the pair loaded
            // from the pack's table.
            item_voices[cfg.voice_donors[i] & 7u] = {static_cast<uint16_t>(first), static_cast<uint16_t>(first)};
        }
        orvane_audio_song_id final_cue = 0;
        if (orvane_sound_set_cue(&set, kFinalLapCue, &final_cue) && final_cue != 0)
            final_lap_song = static_cast<uint16_t>(final_cue);
    }
    route_audio& a = *audio;
    // The pack must be bound before player_of is asked below, as default players come from the
    // session.
    if (!route_audio_rebind_pack(audio, pack)) return 0;

    a.engine_rules = engine;
    a.finish_rules = finish;
    a.hazard_rules = hazard;
    a.course = cfg.course_id;
    a.character = cfg.voice_index + 1u;
    a.engine_class = cfg.engine_class;
    a.timeline = orvane_race_audio{0, music, 0, 1, 0, 0};
    a.finish = orvane_finish_audio_state{};
    a.lap = orvane_lap_audio_state{};
    a.music = orvane_race_music{};
    a.special_music = 0;
    a.paused = 0;
    a.replay_saved = 0;
    a.session.variables[2] = 0;

    route_audio_course3d& c = a.course3d;
    // Clears all that the last race held, including tick_accepted, so the first tick of this race
    // may have any number. The fields set below are the ones that must not start at 0.
    c = route_audio_course3d{};
    c.race_mode = cfg.race_mode;
    c.mode_3d = 1;
    c.engine_player = kNone;
    c.item_audio = cfg.item_audio != 0 ? 1 : 0;
    c.local_mask = cfg.local_mask;
    std::memcpy(c.voice_donors, cfg.voice_donors, sizeof c.voice_donors);
    std::memcpy(c.item_voices, item_voices, sizeof c.item_voices);
    c.run_player = 3;
    c.emitter_player = 9;
    c.last_place = kNone;
    c.emitter_index = -1;
    std::memcpy(c.racer_voice_ids, cfg.racer_voice_ids, sizeof c.racer_voice_ids);
    c.racer_voice_ids[0] = cfg.driver_id;
    // Without a sound set, sound_set stays 0, which keeps set_cue at 0 and turns drift_step and
    // voice_step off.
    if (cfg.sound_set_id != 0) {
        c.set = set;
        c.sound_set = 1;
        c.engine_pitch_scale = static_cast<uint16_t>(set.parameter_a);
        c.engine_pitch_offset = set.parameter_b;
        c.fast_tempo = set.parameter_c;
        c.set_engine_song = set_engine;
        c.final_lap_song = final_lap_song;
        std::printf("3D sound set: course=%u set=0x%08x cues=%u voices=%u engine=0x%04x final_lap=0x%04x\n",
                    cfg.course_id, cfg.sound_set_id, set.cue_count, set.row_count, unsigned(set_engine),
                    unsigned(final_lap_song));
    }
    c.drift_player = player_of(a, kHop);
    c.drift_boost_player = player_of(a, kHopBoost);
    if (c.item_audio != 0)
        for (uint32_t i = 0; i < ROUTE_AUDIO_3D_RACERS; ++i)
            if (has_local(c.local_mask, i)) {
                const route_audio_item_voice& v = c.item_voices[c.voice_donors[i] & 7u];
                std::printf("3D item voice: racer=%u donor=%u normal=%u small=%u\n", i, unsigned(c.voice_donors[i]),
                            unsigned(v.normal), unsigned(v.small));
            }
    std::printf("3D audio begin: course=%u driver=%u voice=%u music=%u\n", cfg.course_id, cfg.driver_id,
                unsigned(cfg.voice_index), unsigned(music));
    std::fflush(stdout);
    return 1;
}

// Runs one tick and returns 1 when it was handled, also when it was paused or a repeat. The steps
// run in a fixed order, and the first failure ends the tick before the frame is submitted.
int route_audio_mesh_tick(route_audio* audio, const route_audio_mesh_frame* frame) {
    if (audio == nullptr) return 0;
    route_audio& a = *audio;
    if (frame == nullptr || !frame_valid(a, *frame)) return tick_failed(a, frame, "invalid mesh audio frame");
    const route_audio_mesh_frame& f = *frame;
    route_audio_course3d& c = a.course3d;
    // The pause is applied before the tick number is looked at, so it can change even on a
    // repeated tick. Only a difference from the stored state leads to a call.
    if ((f.paused != 0 ? 1u : 0u) != a.paused && !route_audio_set_paused(audio, f.paused))
        return tick_failed(a, frame, "pause transition failed");
    if (a.paused != 0) return 1;
    if (c.tick_accepted != 0) {
        // The same tick given twice is accepted but does nothing, so its cues are not played
        // again.
        if (f.accepted_tick == c.last_accepted_tick) return 1;
        if (f.accepted_tick < c.last_accepted_tick) return tick_failed(a, frame, "accepted tick regressed");
    }
    if (!route_audio_course_loop(audio)) return tick_failed(a, frame, "course music loop failed");

    orvane_audio_cue cue{};
    if (orvane_race_audio_countdown_step(&a.timeline, f.race_phase + 1, f.countdown, 0, &cue) && cue.song != 0) {
        if (!play(a, cue.song, cue.player)) return tick_failed(a, frame, "countdown/music command failed");
        std::printf("3D countdown cue: course=%u tick=%u remaining=%u song=%u\n", a.course, f.accepted_tick,
                    f.countdown, unsigned(cue.song));
    }
    // Battle mode has no lap music or lap cues.
    if (c.race_mode != kBattle)
        if (const char* failure = lap_step(a, f)) return tick_failed(a, frame, failure);

    // Acts on the change into a respawn, not on each tick of it. The engine is silenced and both
    // respawn songs start.
    if (f.respawning != 0 && c.respawning == 0) {
        if (!stop_engine(a) || !play(a, kRespawnA, kDefault) || !play(a, kRespawnB, kDefault))
            return tick_failed(a, frame, "respawn cue failed");
    } else if (f.respawning == 0 && c.respawning != 0) {
        const uint8_t p = player_of(a, kRespawnB);
        // When the respawn ends, only the second song is stopped, and only if its player still
        // carries it.
        if (current_song(a, p) == kRespawnB && !stop(a, p)) return tick_failed(a, frame, "respawn stop failed");
    }
    c.respawning = f.respawning != 0 ? 1 : 0;

    if (f.bomb != 0 && !stop_engine(a)) return tick_failed(a, frame, "Bomb engine stop failed");
    // In these states the kart makes no driving sounds. A drift or run sound may still be held
    // from before and has to be ended here, because the steps in the other branch do not run.
    if (f.finished != 0 || f.race_phase == 2 || f.respawning != 0 || f.bomb != 0) {
        if (c.drift_sound_on != 0 || c.held_run_song != 0) {
            // A copy of the frame with landing, ground contact and drift cleared makes both steps
            // work out song 0, so hold stops their players and the stored state stays in line.
            route_audio_mesh_frame quiet = f;
            quiet.landing = 0;
            quiet.on_surface = 0;
            quiet.drifting = 0;
            if (!drift_step(a, quiet) || !surface_step(a, quiet)) return tick_failed(a, frame, "drift stop failed");
        }
    } else {
        // Evaluated from left to right, so the engine comes first: drift_step and hold must know
        // the engine's player for this tick to keep off it.
        const bool ok = engine_step(a, f) && (f.hop == 0 || play(a, kHop, kDefault)) && surface_step(a, f) &&
                        ((f.hop_boost1 == 0 && f.hop_boost2 == 0) || play(a, kHopBoost, kDefault)) &&
                        drift_step(a, f);
        if (!ok) return tick_failed(a, frame, "engine/hop/boost cue failed");
    }
    if (!item_step(a, f)) return tick_failed(a, frame, "item audio frame failed");
    if (!voice_step(a, f) || !emitter_step(a, f)) return tick_failed(a, frame, "voice/positional sound failed");
    if (f.finished != 0 || f.race_phase == 2)
        if (const char* failure = finish_step(a, f)) return tick_failed(a, frame, failure);
    if (!route_audio_submit_frame(audio)) return tick_failed(a, frame, "mixer/queue failed");
    // Recorded only after all steps and the submit succeeded, so a failed tick does not count as
    // accepted.
    c.last_accepted_tick = f.accepted_tick;
    c.tick_accepted = 1;
    return 1;
}
