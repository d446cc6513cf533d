// What the two base-game mixers share: the handle that names a note's channel, the status codes
// with their names, the start of a note on a channel, and the short forms each mixer offers
// beside its full start and update (one definition here for both).
#pragma once

#include <cstdint>

#include "audio/song_sections.h"

enum orvane_audio_mixer_status : uint32_t {
    ORVANE_AUDIO_MIXER_OK = 0,
    ORVANE_AUDIO_MIXER_INVALID_ARGUMENT = 1,
    ORVANE_AUDIO_MIXER_UNSUPPORTED_VOICE = 2,
    ORVANE_AUDIO_MIXER_SAMPLE_MISMATCH = 3,
    ORVANE_AUDIO_MIXER_NO_CHANNEL = 4,
    ORVANE_AUDIO_MIXER_STALE_HANDLE = 5,
};

// Valid while the channel is active and carries the same serial.
struct orvane_audio_mixer_handle {
    uint8_t channel;
    uint32_t serial;
};

// Envelope phases of both mixers.
enum orvane_audio_envelope_phase : uint8_t {
    ORVANE_AUDIO_ENVELOPE_RELEASE = 0,
    ORVANE_AUDIO_ENVELOPE_SUSTAIN = 1,
    ORVANE_AUDIO_ENVELOPE_DECAY = 2,
    ORVANE_AUDIO_ENVELOPE_ATTACK = 3,
};

constexpr uint32_t ORVANE_AUDIO_MAX_KEY = 178;

const char* orvane_audio_mixer_status_name(uint32_t code);

// The next serial after `serial`: 0 is never handed out.
inline uint32_t orvane_audio_next_serial(uint32_t serial) { return serial == 0xFFFFFFFFu ? 1u : serial + 1u; }

// The channel a handle names while it still holds that note; else null, with status 1 for a
// null mixer or an index beyond the channels and 5 for an ended or retaken channel.
template <typename Mixer>
auto* orvane_audio_live_channel(Mixer* mixer, orvane_audio_mixer_handle handle, uint32_t* status) {
    using Channel = decltype(&mixer->channels[0]);
    constexpr uint32_t count = sizeof(Mixer::channels) / sizeof(Mixer::channels[0]);
    if (mixer == nullptr || handle.channel >= count) {
        *status = ORVANE_AUDIO_MIXER_INVALID_ARGUMENT;
        return static_cast<Channel>(nullptr);
    }
    Channel ch = &mixer->channels[handle.channel];
    if (ch->active == 0 || ch->serial != handle.serial) {
        *status = ORVANE_AUDIO_MIXER_STALE_HANDLE;
        return static_cast<Channel>(nullptr);
    }
    return ch;
}

// A channel taking a new note: the next serial, the voice's envelope, the priority and owner, the
// attack phase and the active flag. The rest of the channel is the mixer's own.
template <typename Mixer, typename Channel>
void orvane_audio_note_begin(Mixer* mixer, Channel& ch, const orvane_audio_voice& voice, uint8_t priority,
                             uint16_t owner) {
    ch.serial = mixer->next_serial;
    mixer->next_serial = orvane_audio_next_serial(mixer->next_serial);
    ch.attack = voice.attack;
    ch.decay = voice.decay;
    ch.sustain = voice.sustain;
    ch.release = voice.release;
    ch.priority = priority;
    ch.owner = owner;
    ch.envelope_phase = ORVANE_AUDIO_ENVELOPE_ATTACK;
    ch.active = 1;
}

// The full start and update of a mixer (each mixer defines its own; its header declares them
// with these types): a note on a channel the mixer chooses, and a playing note changed.
template <typename Mixer>
using orvane_audio_mixer_start_fn = uint32_t(Mixer* mixer, const orvane_audio_voice* voice,
                                             const orvane_audio_sample* sample, uint32_t key, uint32_t fine,
                                             uint32_t velocity, uint32_t volume, uint32_t volume_factor, uint32_t pan,
                                             uint8_t priority, uint16_t owner, orvane_audio_mixer_handle* out);
template <typename Mixer>
using orvane_audio_mixer_update_fn = uint32_t(Mixer* mixer, orvane_audio_mixer_handle handle,
                                              const orvane_audio_voice* voice, uint32_t key, uint32_t fine,
                                              uint32_t velocity, uint32_t volume, uint32_t volume_factor, uint32_t pan,
                                              int8_t volume_modulation, int8_t pan_modulation);

// The short forms of a mixer: the full start with fine 0, volume factor 64 and owner 0 (start),
// with a fine value (start_pitch), with fine and volume factor (start_control); the full update
// with volume factor 64 (update); stop silences a note's channel at once; pause holds or resumes
// the whole mixer.
template <typename Mixer, orvane_audio_mixer_start_fn<Mixer>* full>
uint32_t orvane_audio_mixer_start(Mixer* mixer, const orvane_audio_voice* voice, const orvane_audio_sample* sample,
                                  uint32_t key, uint32_t velocity, uint32_t volume, uint32_t pan, uint8_t priority,
                                  orvane_audio_mixer_handle* out) {
    return full(mixer, voice, sample, key, 0, velocity, volume, 64, pan, priority, 0, out);
}
template <typename Mixer, orvane_audio_mixer_start_fn<Mixer>* full>
uint32_t orvane_audio_mixer_start_pitch(Mixer* mixer, const orvane_audio_voice* voice,
                                        const orvane_audio_sample* sample, uint32_t key, uint32_t fine,
                                        uint32_t velocity, uint32_t volume, uint32_t pan, uint8_t priority,
                                        orvane_audio_mixer_handle* out) {
    return full(mixer, voice, sample, key, fine, velocity, volume, 64, pan, priority, 0, out);
}
template <typename Mixer, orvane_audio_mixer_start_fn<Mixer>* full>
uint32_t orvane_audio_mixer_start_control(Mixer* mixer, const orvane_audio_voice* voice,
                                          const orvane_audio_sample* sample, uint32_t key, uint32_t fine,
                                          uint32_t velocity, uint32_t volume, uint32_t volume_factor, uint32_t pan,
                                          uint8_t priority, orvane_audio_mixer_handle* out) {
    return full(mixer, voice, sample, key, fine, velocity, volume, volume_factor, pan, priority, 0, out);
}
template <typename Mixer, orvane_audio_mixer_update_fn<Mixer>* full>
uint32_t orvane_audio_mixer_update(Mixer* mixer, orvane_audio_mixer_handle handle, const orvane_audio_voice* voice,
                                   uint32_t key, uint32_t fine, uint32_t velocity, uint32_t volume, uint32_t pan,
                                   int8_t volume_modulation, int8_t pan_modulation) {
    return full(mixer, handle, voice, key, fine, velocity, volume, 64, pan, volume_modulation, pan_modulation);
}
template <typename Mixer>
uint32_t orvane_audio_mixer_stop(Mixer* mixer, orvane_audio_mixer_handle handle) {
    uint32_t status = ORVANE_AUDIO_MIXER_OK;
    auto* ch = orvane_audio_live_channel(mixer, handle, &status);
    if (ch == nullptr) return status;
    ch->active = 0;
    return ORVANE_AUDIO_MIXER_OK;
}
template <typename Mixer>
void orvane_audio_mixer_pause(Mixer* mixer, int flag) {
    if (mixer != nullptr) mixer->paused = flag != 0 ? 1 : 0;
}
