// The small state machines that choose a race's music and jingles: the music timeline (intro,
// character song, countdown beeps, go signal, course song), the special music requests that take
// the course music over and give it back, and the per-tick cues of a nearby star, laps, the
// finish and the race official. They only produce cue records; the audio director turns them
// into commands.
#pragma once

#include <cstdint>

#include "pack/race_sound_rules.h"

// A song on a player (0 to 10, or 255 for the song's default player).
struct orvane_audio_cue {
    uint16_t song;
    uint8_t player;
    uint8_t reserved;
};
static_assert(sizeof(orvane_audio_cue) == 4);

// A play on player 0 followed by a tempo command (256 normal, 320 fast).
struct orvane_audio_music_change {
    uint16_t song;
    uint16_t tempo;
};

struct orvane_race_audio {
    uint16_t step;  // ticks since arming
    uint16_t course_song;
    uint16_t character_song;
    uint8_t active;
    uint8_t countdown_bits;  // 1 first beep, 2 second beep, 4 go signal
    uint16_t go_delay;
};

struct orvane_race_music {
    uint8_t request_bits;  // 1 course, 2 song 13, 4 song 11, 8 song 12, 16 song 10, 32 final lap (19)
    uint32_t event_counter_a;
    uint32_t event_counter_b;
};

struct orvane_race_music_inputs {
    int32_t event_counter_a;
    int32_t event_counter_b;
    uint16_t course_song;
    uint8_t song10_condition;
    uint8_t song11_condition;
    uint8_t finished;
    uint8_t final_lap;
    uint8_t song12_condition;
};

struct orvane_star_audio_rival {
    int32_t x;  // 16.16
    int32_t y;
    uint8_t star_active;
};

struct orvane_star_audio_out {
    uint16_t volume;
    uint8_t play;
    uint8_t set_volume;
};

struct orvane_lap_audio_state {
    uint16_t last_lap;
    uint16_t final_lap_countdown;
};

struct orvane_lap_audio_out {
    uint16_t song;
    uint8_t request;
    uint8_t release;
};

struct orvane_finish_audio_state {
    uint16_t countdown;
    uint16_t delayed_song;
    uint8_t fired;
};

struct orvane_finish_audio_out {
    uint16_t stop_mask;  // bit p: stop player p
    uint16_t song;
};

// Race phases and mode words as the races give them.
constexpr uint32_t ORVANE_RACE_AUDIO_PHASE_COUNTDOWN = 1;
constexpr uint32_t ORVANE_RACE_AUDIO_PHASE_RACING = 2;
constexpr uint32_t ORVANE_RACE_AUDIO_PHASE_FINISHED = 3;

int orvane_race_audio_timeline_begin(orvane_race_audio* timeline, uint16_t course_song, uint16_t character_song);
int orvane_race_audio_timeline_step(orvane_race_audio* timeline, uint32_t race_mode, orvane_audio_cue out[2]);
int orvane_race_audio_countdown_step(orvane_race_audio* timeline, uint32_t phase, uint32_t countdown, int skip,
                                     orvane_audio_cue* out);
int orvane_race_music_request(orvane_race_music* music, uint8_t request, int finished, uint16_t course_song,
                              orvane_audio_music_change* out);
int orvane_race_music_release(orvane_race_music* music, uint8_t request, int finished, uint16_t course_song,
                              int final_lap, orvane_audio_music_change* out);
int orvane_race_music_step(orvane_race_music* music, const orvane_race_music_inputs* inputs,
                           orvane_audio_music_change out[4]);
void orvane_nearby_star_audio_step(uint8_t* state, int32_t player_x, int32_t player_y, uint32_t driver_flags,
                                   const orvane_star_audio_rival* rivals, uint32_t rival_count,
                                   orvane_star_audio_out* out);
void orvane_lap_audio_step(orvane_lap_audio_state* state, const orvane_finish_sound_rules* rules, uint32_t lap,
                           uint32_t lap_count, int finished, orvane_lap_audio_out* out);
void orvane_finish_audio_step(orvane_finish_audio_state* state, const orvane_finish_sound_rules* rules, int finished,
                              uint32_t race_stage, uint32_t race_mode, uint32_t place, uint32_t racer_count,
                              int record_flag, orvane_finish_audio_out* out);
// 105 when the official's signal starts or repeats (every 22 ticks), else 0.
uint16_t orvane_cirrel_audio_step(uint16_t* state, uint32_t race_stage, uint32_t official_state, int32_t official_height);
