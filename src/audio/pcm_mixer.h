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
uint32_t orvane_audio_pcm_mixer_start_owned_control(orvane_audio_pcm_mixer* mixer, const orvane_audio_voice* voice,
                                                    const orvane_audio_sample* sample, uint32_t key, uint32_t fine,
                                                    uint32_t velocity, uint32_t volume, uint32_t volume_factor,
                                                    uint32_t pan, uint8_t priority, uint16_t owner,
                                                    orvane_audio_mixer_handle* out);
uint32_t orvane_audio_pcm_mixer_start(orvane_audio_pcm_mixer* mixer, const orvane_audio_voice* voice,
                                      const orvane_audio_sample* sample, uint32_t key, uint32_t velocity,
                                      uint32_t volume, uint32_t pan, uint8_t priority, orvane_audio_mixer_handle* out);
uint32_t orvane_audio_pcm_mixer_start_pitch(orvane_audio_pcm_mixer* mixer, const orvane_audio_voice* voice,
                                            const orvane_audio_sample* sample, uint32_t key, uint32_t fine,
                                            uint32_t velocity, uint32_t volume, uint32_t pan, uint8_t priority,
                                            orvane_audio_mixer_handle* out);
uint32_t orvane_audio_pcm_mixer_start_control(orvane_audio_pcm_mixer* mixer, const orvane_audio_voice* voice,
                                              const orvane_audio_sample* sample, uint32_t key, uint32_t fine,
                                              uint32_t velocity, uint32_t volume, uint32_t volume_factor, uint32_t pan,
                                              uint8_t priority, orvane_audio_mixer_handle* out);
uint32_t orvane_audio_pcm_mixer_update_control(orvane_audio_pcm_mixer* mixer, orvane_audio_mixer_handle handle,
                                               const orvane_audio_voice* voice, uint32_t key, uint32_t fine,
                                               uint32_t velocity, uint32_t volume, uint32_t volume_factor,
                                               uint32_t pan, int8_t volume_modulation, int8_t pan_modulation);
uint32_t orvane_audio_pcm_mixer_update(orvane_audio_pcm_mixer* mixer, orvane_audio_mixer_handle handle,
                                       const orvane_audio_voice* voice, uint32_t key, uint32_t fine, uint32_t velocity,
                                       uint32_t volume, uint32_t pan, int8_t volume_modulation, int8_t pan_modulation);
uint32_t orvane_audio_pcm_mixer_release(orvane_audio_pcm_mixer* mixer, orvane_audio_mixer_handle handle);
uint32_t orvane_audio_pcm_mixer_stop(orvane_audio_pcm_mixer* mixer, orvane_audio_mixer_handle handle);
void orvane_audio_pcm_mixer_pause(orvane_audio_pcm_mixer* mixer, int flag);
// out: 176 stereo pairs, left first.
void orvane_audio_pcm_mixer_render_frame(orvane_audio_pcm_mixer* mixer, int16_t* out);
uint32_t orvane_audio_pcm_checksum(const int16_t* values, uint64_t count);
