// The second game's sequence player: up to 16 tracks read the event stream and start notes on
// 16 voices (samples, square waves, noise) with decibel envelopes, bend, sweep, portamento and a
// sine modulator, rendered at 10512 Hz in fixed point. One plain record, all zero when stopped.
#pragma once

#include <cstdint>

#include "audio/wrz_sequence.h"

constexpr int ORVANE_WRZ_TRACKS = 16;
constexpr int ORVANE_WRZ_VOICES = 16;
constexpr int ORVANE_WRZ_FRAME = 176;
constexpr int32_t ORVANE_WRZ_SILENCE = -92544;  // -723 x 128

struct orvane_wrz_track {
    uint32_t position;
    uint32_t return_position[3];
    uint32_t loop_start[3];
    int32_t wait;
    uint16_t program;
    uint16_t modulation_delay;
    int16_t sweep_pitch;
    uint8_t active;
    uint8_t stack_depth;
    uint8_t loop_counter[3];
    uint8_t note_wait;
    uint8_t tie;
    uint8_t portamento_on;
    uint8_t condition;
    uint8_t waiting_for_voices;
    uint8_t volume;
    uint8_t expression;
    uint8_t pan;
    uint8_t priority;
    uint8_t bend_range;
    uint8_t portamento_key;
    uint8_t portamento_time;
    int8_t transpose;
    int8_t pitch_bend;
    uint8_t attack;
    uint8_t decay;
    uint8_t sustain;
    uint8_t release;
    uint8_t modulation_depth;
    uint8_t modulation_speed;
    uint8_t modulation_type;
    uint8_t modulation_range;
    uint8_t tied_voice;
};

struct orvane_wrz_voice {
    const uint8_t* data;  // borrowed from the payload
    uint32_t length;
    uint32_t loop_start;
    uint32_t position;
    uint32_t sweep_length;
    uint32_t sweep_counter;
    uint64_t phase;  // 32.32: 2^32 is one source sample
    uint64_t step;
    int32_t envelope_level;
    int32_t sustain_level;
    int32_t note_length;  // tempo ticks left, -1 for no limit
    int32_t adpcm_predictor;
    int32_t adpcm_index;
    int32_t saved_predictor;
    int32_t saved_index;
    int32_t left_gain;  // 16.16
    int32_t right_gain;
    uint16_t decay_rate;
    uint16_t release_rate;
    uint16_t timer;
    uint16_t modulation_phase;
    uint16_t modulation_delay_counter;
    uint16_t modulation_delay;
    uint16_t noise;
    int16_t previous;
    int16_t current;
    int16_t sweep_pitch;
    uint8_t active;
    uint8_t kind;
    uint8_t format;
    uint8_t loops;
    uint8_t ended;
    uint8_t loop_saved;
    uint8_t owner;
    uint8_t envelope_phase;  // 0 attack, 1 decay, 2 sustain, 3 release
    uint8_t key;
    uint8_t root_key;
    uint8_t velocity;
    uint8_t region_pan;
    uint8_t priority;
    uint8_t attack_rate;
    uint8_t duty;
    uint8_t square_step;
    uint8_t modulation_depth;
    uint8_t modulation_speed;
    uint8_t modulation_type;
    uint8_t modulation_range;
};

struct orvane_wrz_player {
    orvane_wrz_sequence view;
    orvane_wrz_track tracks[ORVANE_WRZ_TRACKS];
    orvane_wrz_voice voices[ORVANE_WRZ_VOICES];
    int16_t variables[32];
    uint64_t tick_accumulator;
    uint32_t random_state;
    uint32_t tempo_accumulator;
    uint32_t error_position;
    uint16_t tempo;
    uint16_t tempo_rate;
    uint16_t gain;
    int16_t pitch_offset;  // 1/256 semitone
    uint8_t master_volume;
    uint8_t playing;
    uint8_t paused;
    uint32_t status;
};

void orvane_wrz_player_start(orvane_wrz_player* player, const orvane_wrz_sequence* view);
void orvane_wrz_player_stop(orvane_wrz_player* player);
int orvane_wrz_player_playing(const orvane_wrz_player* player);
// Adds up to 176 stereo frames (left, right) to frame, which the caller has filled already.
uint32_t orvane_wrz_player_mix(orvane_wrz_player* player, int16_t* frame);

// The 16.16 power of two the player uses for gains and pitch.
int64_t orvane_wrz_exp2(int32_t x);
// The 16.16 amplitude of an attenuation in tenths of a decibel (0 below -722).
int64_t orvane_wrz_amplitude(int32_t attenuation);
