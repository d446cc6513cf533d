// What the two base-game mixers share: the handle that names a note's channel, and the status
// codes with their names.
#pragma once

#include <cstdint>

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
