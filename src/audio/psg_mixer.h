// The tone generator (PSG) mixer: the base game's two square channels, the programmable wave
// and the noise generator, with 4-bit envelopes at 16 steps per 15 frames and on/off sides;
// 176 stereo pairs per frame at 10512 Hz.
#pragma once

#include <cstdint>

#include "audio/mixer_handle.h"
#include "audio/song_sections.h"

constexpr uint32_t ORVANE_AUDIO_PSG_CHANNELS = 4;  // square 1, square 2, wave, noise

struct orvane_audio_psg_channel {
    orvane_audio_sample sample;  // the wave channel's 16-byte wave
    uint64_t phase;              // a 32-bit fraction of one period
    uint64_t step;               // periods per output sample, in 2^-32
    uint32_t serial;
    uint32_t parameter;  // square duty, wave sample id or noise width
    uint16_t owner;
    uint8_t paused;
    uint16_t noise;  // shift register
    uint8_t kind;
    uint8_t level;
    uint8_t peak;
    uint8_t countdown;
    uint8_t sustain_level;
    uint8_t attack;
    uint8_t decay;
    uint8_t sustain;
    uint8_t release;
    uint8_t priority;
    uint8_t envelope_phase;
    uint8_t active;
    uint8_t left_on;
    uint8_t right_on;
};

struct orvane_audio_psg_mixer {
    orvane_audio_psg_channel channels[ORVANE_AUDIO_PSG_CHANNELS];
    const orvane_audio_tuning* tuning;
    uint32_t next_serial;
    uint8_t envelope_clock;  // 0 to 14
    uint8_t paused;
};

void orvane_audio_psg_mixer_init(orvane_audio_psg_mixer* mixer);
orvane_audio_mixer_start_fn<orvane_audio_psg_mixer> orvane_audio_psg_mixer_start_owned_control;
orvane_audio_mixer_update_fn<orvane_audio_psg_mixer> orvane_audio_psg_mixer_update_control;
uint32_t orvane_audio_psg_mixer_release(orvane_audio_psg_mixer* mixer, orvane_audio_mixer_handle handle);
// The short forms (mixer_handle.h).
inline constexpr auto& orvane_audio_psg_mixer_start =
    orvane_audio_mixer_start<orvane_audio_psg_mixer, orvane_audio_psg_mixer_start_owned_control>;
inline constexpr auto& orvane_audio_psg_mixer_start_pitch =
    orvane_audio_mixer_start_pitch<orvane_audio_psg_mixer, orvane_audio_psg_mixer_start_owned_control>;
inline constexpr auto& orvane_audio_psg_mixer_start_control =
    orvane_audio_mixer_start_control<orvane_audio_psg_mixer, orvane_audio_psg_mixer_start_owned_control>;
inline constexpr auto& orvane_audio_psg_mixer_update =
    orvane_audio_mixer_update<orvane_audio_psg_mixer, orvane_audio_psg_mixer_update_control>;
inline constexpr auto& orvane_audio_psg_mixer_stop = orvane_audio_mixer_stop<orvane_audio_psg_mixer>;
inline constexpr auto& orvane_audio_psg_mixer_pause = orvane_audio_mixer_pause<orvane_audio_psg_mixer>;
void orvane_audio_psg_mixer_render_frame(orvane_audio_psg_mixer* mixer, int16_t* out);
