// The PCM mixer: base-game 8-bit samples on up to 12 channels, with a per-frame envelope,
// linear interpolation, and left and right gains; 176 stereo pairs per frame at 10512 Hz.
#pragma once

#include <cstdint>

#include "audio/mixer_handle.h"
#include "audio/song_sections.h"

constexpr uint32_t ORVANE_AUDIO_PCM_CHANNELS = 12;

struct orvane_audio_pcm_channel {
    orvane_audio_sample sample;
    uint32_t position;  // whole samples
    uint32_t fraction;  // 23 bits
    uint32_t step;      // per output sample, in 2^-23 samples
    uint32_t serial;
    uint16_t owner;
    uint8_t paused;
    uint8_t left_gain;
    uint8_t right_gain;
    uint8_t level;
    uint8_t attack;
    uint8_t decay;
    uint8_t sustain;
    uint8_t release;
    uint8_t priority;
    uint8_t envelope_phase;
    uint8_t active;
};

struct orvane_audio_pcm_mixer {
    orvane_audio_pcm_channel channels[ORVANE_AUDIO_PCM_CHANNELS];
    const uint32_t* tuning;  // the 12-word frequency table, or null
    uint32_t next_serial;
    uint8_t channel_limit;  // channels 0 to limit-1 can be allocated
    uint8_t paused;
};

void orvane_audio_pcm_mixer_init(orvane_audio_pcm_mixer* mixer);
orvane_audio_mixer_start_fn<orvane_audio_pcm_mixer> orvane_audio_pcm_mixer_start_owned_control;
orvane_audio_mixer_update_fn<orvane_audio_pcm_mixer> orvane_audio_pcm_mixer_update_control;
uint32_t orvane_audio_pcm_mixer_release(orvane_audio_pcm_mixer* mixer, orvane_audio_mixer_handle handle);
// The short forms (mixer_handle.h).
inline constexpr auto& orvane_audio_pcm_mixer_start =
    orvane_audio_mixer_start<orvane_audio_pcm_mixer, orvane_audio_pcm_mixer_start_owned_control>;
inline constexpr auto& orvane_audio_pcm_mixer_start_pitch =
    orvane_audio_mixer_start_pitch<orvane_audio_pcm_mixer, orvane_audio_pcm_mixer_start_owned_control>;
inline constexpr auto& orvane_audio_pcm_mixer_start_control =
    orvane_audio_mixer_start_control<orvane_audio_pcm_mixer, orvane_audio_pcm_mixer_start_owned_control>;
inline constexpr auto& orvane_audio_pcm_mixer_update =
    orvane_audio_mixer_update<orvane_audio_pcm_mixer, orvane_audio_pcm_mixer_update_control>;
inline constexpr auto& orvane_audio_pcm_mixer_stop = orvane_audio_mixer_stop<orvane_audio_pcm_mixer>;
inline constexpr auto& orvane_audio_pcm_mixer_pause = orvane_audio_mixer_pause<orvane_audio_pcm_mixer>;
// out: 176 stereo pairs, left first.
void orvane_audio_pcm_mixer_render_frame(orvane_audio_pcm_mixer* mixer, int16_t* out);
uint32_t orvane_audio_pcm_checksum(const int16_t* values, uint64_t count);
