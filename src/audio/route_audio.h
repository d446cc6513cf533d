// The audio module: the audio core (SDL3): audio commands, the audio session over the shared mixers
// (`audio_session`), race cues (`race_cues`) and 2D engine sound (`engine_audio`), the base game's
// song sections, sequence player and song runtime, the PCM and tone mixers, the SDL output queue,
// the other games' sequence players (`wrz_*`, `t7q_*`), the audio director (this header), the 2D
// race scene it renders each tick (`route_audio_scene`) and the classic menus' sound
// (`frontend_audio`).
//
// The audio director: the one object through which the shell, the race hosts, the result screens
// and the ceremony drive sound. It owns the audio session and the SDL output queue, keeps the few
// bytes of race state that turn race events into commands, renders and queues one frame per game
// tick, and can record the first 600 frames of race audio to a WAV file named by
// TOVA_AUDIO_CAPTURE. Commands it builds are stamped with the session's frame counter and its
// own serial and applied at once; it never uses a command stream.
//
// The record is large and is allocated once, zero-filled, by its owner; the session must stay
// its first field, because several operations hand the director on as the session.
#pragma once

#include <cstdint>
#include <cstdio>

#include "audio/audio_session.h"
#include "audio/engine_audio.h"
#include "audio/race_cues.h"
#include "audio/sdl_audio_output.h"
#include "base/line_text.h"
#include "pack/asset_pack.h"
#include "pack/race_sound_rules.h"
#include "pack/sound_sets.h"
#include "race_view/gp_item_hud.h"

constexpr uint32_t ROUTE_AUDIO_3D_RACERS = 8;

// The item slot display and held items of every racer, kept between 3D item audio steps.
struct orvane_mesh_item_audio_state {
    uint64_t last_item_tick;
    orvane_gp_item_hud displays[ROUTE_AUDIO_3D_RACERS];
    uint16_t last_held[ROUTE_AUDIO_3D_RACERS];
    uint8_t initialized;  // 0 or 1
    uint8_t shrunk_mask;  // racers shrunk by lightning at the last step
};

struct route_audio_item_voice {
    uint16_t normal;
    uint16_t small;
};

// The 3D course audio state: plain data, set by the 3D race begin and zeroed by a pack rebind.
// While mode_3d and sound_set are both set, play and tempo commands go through the sound set.
struct route_audio_course3d {
    uint32_t last_accepted_tick;
    uint32_t race_mode;
    uint16_t engine_song;
    uint8_t mode_3d;
    uint8_t tick_accepted;
    uint8_t respawning;
    uint8_t engine_player;  // 255 none
    uint8_t item_audio;
    uint8_t local_mask;
    uint8_t voice_donors[ROUTE_AUDIO_3D_RACERS];
    uint8_t item_special_music;
    route_audio_item_voice item_voices[ROUTE_AUDIO_3D_RACERS];
    orvane_mesh_item_audio_state items;
    orvane_sound_set set;
    uint16_t engine_pitch_scale;
    uint16_t engine_pitch_offset;
    uint32_t fast_tempo;
    uint8_t sound_set;
    uint8_t drift_player;        // default player of song 157
    uint8_t drift_boost_player;  // default player of song 140
    uint8_t drift_sound_on;
    uint8_t drift_tier;
    uint16_t set_engine_song;
    uint16_t final_lap_song;
    uint16_t held_drift_song;
    uint16_t held_run_song;
    uint16_t emitter_song;
    uint8_t run_player;      // 3
    uint8_t emitter_player;  // 9
    uint8_t last_place;      // 255 none
    uint8_t finish_voice_given;
    uint8_t start_voice_given;
    int32_t emitter_index;  // -1 none
    uint32_t emitter_start_tick;
    uint32_t last_place_voice_tick;
    uint32_t racer_voice_ids[ROUTE_AUDIO_3D_RACERS];  // racer 0 is the player's driver id
};

constexpr uint32_t ROUTE_AUDIO_CAPTURE_FRAMES = 600;
constexpr uint32_t ROUTE_AUDIO_LINES_SIZE = 65536;

// Output lines held back while a batch of commands runs (a 3D item tick writes thousands), so
// that stdout takes them in a few large writes: the same bytes in the same order.
struct route_audio_lines {
    uint32_t size;
    uint8_t held;
    char text[ROUTE_AUDIO_LINES_SIZE];
};
constexpr uint32_t ROUTE_AUDIO_WAV_HEADER_SIZE = 44;

struct route_audio {
    orvane_audio_session session;  // must stay first
    orvane_sdl_audio_queue output;
    uint32_t serial;
    route_audio_course3d course3d;

    // WAV capture.
    std::FILE* capture_file;
    uint32_t capture_frames;
    uint16_t capture_peak;
    uint8_t capture_tried;

    orvane_race_audio timeline;
    uint32_t course;     // non-zero while a race runs
    uint32_t character;  // 1 to 8
    uint32_t paused;
    uint32_t driver_flags;
    orvane_race_music music;
    uint8_t special_music;
    orvane_finish_audio_state finish;

    // Result replay save.
    orvane_finish_audio_state saved_finish;
    orvane_race_music saved_music;
    uint8_t replay_saved;

    orvane_lap_audio_state lap;
    orvane_finish_sound_rules finish_rules;
    uint8_t star_state;
    uint16_t official_state;

    // Counted for the shell's developer summary line.
    uint32_t official_pulses;
    uint32_t course_loops;
    uint32_t lap_cues;
    uint32_t final_lap_requests;
    uint32_t final_lap_releases;

    orvane_engine_control engine;
    orvane_nearby_audio_state nearby;
    orvane_engine_sound_rules engine_rules;
    orvane_surface_sound_rules surface_rules;
    orvane_hazard_sound_rules hazard_rules;    // with the character audio rules
    orvane_surface_audio_state surface_state;  // shared by the surface and jump steps
    uint8_t engine_class;                      // 0 to 2

    // 2D scene trackers.
    uint32_t scene_trackers[3];
    uint32_t racer_hazard_sequences[7];
    uint32_t list_sequences[5];

    // The frame being rendered and its little-endian bytes for the capture (no allocation per tick).
    int16_t frame[2 * ORVANE_AUDIO_FRAME_PAIRS];
    uint8_t frame_bytes[ORVANE_SDL_AUDIO_FRAME_SIZE];

    route_audio_lines lines;

    // Songs whose play was left out (one bit per song id), each named once on stderr.
    uint8_t silenced_songs[65536 / 8];
};

// Every operation returns 1 on success and 0 on failure unless noted; a failure has already been
// reported on stderr.
int route_audio_apply(route_audio* audio, uint32_t tick, uint32_t operation, uint8_t player, uint16_t argument);
// One command to the session: its status, 0 when applied. A play of a song the pack cannot play
// (no such song, no usable default player, a sequence that does not open) is left out and counts
// as applied: the player keeps what it had, "sound %u cannot be played; it stays silent" is
// written once per song on stderr, and the session goes on.
uint32_t route_audio_session_apply(route_audio* audio, const orvane_audio_command* command);
// A sound asked for whose song the pack cannot play: named once on stderr as above and left out.
// Returns 1, so that the race's audio goes on.
int route_audio_silent(route_audio* audio, uint16_t song);
int route_audio_cue(route_audio* audio, uint16_t song);       // 0 without a director
int route_audio_menu_cue(route_audio* audio, uint16_t song);  // 1 without a director
int route_audio_horn(route_audio* audio);
int route_audio_begin_race(route_audio* audio, uint32_t course, uint32_t character, uint32_t engine_class);
int route_audio_restart(route_audio* audio);
int route_audio_result_replay(route_audio* audio, int start);
int route_audio_return_menu(route_audio* audio);
int route_audio_begin_ceremony(route_audio* audio, uint16_t song);  // 1 without a director
int route_audio_fade_ceremony(route_audio* audio);                  // 1 without a director
int route_audio_set_paused(route_audio* audio, int paused);         // 0 without a director
int route_audio_rebind_pack(route_audio* audio, const orvane_asset_pack* pack);
int route_audio_submit_frame(route_audio* audio);
// 0 without a director; 1 when no capture is open; else finalises it (0 when that failed).
int route_audio_capture_close(route_audio* audio);
// Applies one engine output of the player's kart.
int route_audio_engine_apply(route_audio* audio, uint32_t tick, const orvane_engine_audio_out* out);

// Lines given to route_audio_line wait in the director from a hold until the flush, which writes
// them to stdout and holds no more; without a hold each line is written at once. Whoever holds
// flushes before anything else reaches stdout or stderr.
void route_audio_lines_hold(route_audio* audio);
void route_audio_line(route_audio* audio, const tova_line& line);
void route_audio_lines_flush(route_audio* audio);
// The same for a line built in place in the director's buffer (thousands a tick, no copy): open
// gives it a whole line's room, close keeps or writes it as route_audio_line would. Nothing else
// may write a line between the two.
tova_line_in route_audio_line_open(route_audio& audio);
void route_audio_line_close(route_audio& audio, const tova_line_in& line);

// The 44-byte WAV header of a capture of `frames` frames (stereo 16-bit at 10512 Hz).
void route_audio_wav_header(uint32_t frames, uint8_t out[ROUTE_AUDIO_WAV_HEADER_SIZE]);
