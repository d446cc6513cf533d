/*
 * Plays sampled notes: a start claims a channel, copies the sample's description into it and sets
 * its step and gains, and rendering then walks the sample data to fill frames. The serial in a
 * handle lets an update or release be refused once the channel has ended or been retaken. The
 * envelope moves once per rendered frame, the position once per output pair. Init clears the
 * tuning pointer, so it must be set afterwards, before a note without a fixed rate can start.
 */
#include "audio/pcm_mixer.h"

#include <algorithm>
#include <cstring>

#include "base/fnv.h"

namespace {

constexpr uint32_t kFractionBits = 23;
constexpr uint32_t kFractionMask = (1u << kFractionBits) - 1;
constexpr uint32_t kFixedStep = 1u << kFractionBits;
// Turns a frequency in Hz into a step: 5256 * 798 = 4194288, about half of kFixedStep, so half a
// sample per output pair.
constexpr uint32_t kStepScale = 798;  // 2^23 / 10512, rounded down

bool fixed_rate(const orvane_audio_voice& voice) { return (voice.type_bits & ORVANE_AUDIO_VOICE_FIXED_RATE) != 0; }

// The table holds the top octave, and an octave lower is one more right shift: key 179 shifts by
// 0, key 60 by 9. Above 179 the shift count would wrap below zero.
uint32_t table_pitch(const uint32_t* table, uint32_t k) { return table[k % 12] >> (14 - k / 12); }

uint32_t pcm_step(const orvane_audio_voice& voice, const orvane_audio_sample& sample, const uint32_t* table,
                  uint32_t key, uint32_t fine) {
    if (fixed_rate(voice)) return kFixedStep;
    const uint32_t k = std::min(key, 179u);
    const uint32_t k1 = std::min(key + 1, 179u);
    const int64_t f = table_pitch(table, k);
    const int64_t f1 = table_pitch(table, k1);
    // fine counts 256ths of the way to the next key: f 1000, f1 1060 and fine 128 give 1030.
    const uint64_t interp = static_cast<uint64_t>(f + (f1 - f) * static_cast<int64_t>(fine) / 256);
    // Unsigned 32-bit throughout, as the step has always wrapped.
    const uint32_t scaled = static_cast<uint32_t>((uint64_t{sample.rate} * interp) >> 32);
    return scaled * kStepScale;
}

// Volume 127, factor 64, velocity 127, pan 64 and a centred voice give g 0 and a 254, hence right
// 126 and left 124. Each division truncates, so reordering them changes the gains.
void pcm_gains(orvane_audio_pcm_channel& ch, uint8_t voice_pan, uint32_t velocity, uint32_t volume,
               uint32_t volume_factor, uint32_t pan, int8_t volume_modulation, int8_t pan_modulation) {
    const int64_t g = std::clamp<int64_t>(2 * int64_t{pan} + pan_modulation - 128, -128, 127);
    const int64_t a = (int64_t{volume} * volume_factor / 32) * (volume_modulation + 128) / 128;
    // A voice pan below 128 counts as centred; above that, 128 gives -128, 192 gives 0 and 255
    // gives 126.
    const int64_t c = voice_pan >= 128 ? 2 * int64_t{voice_pan} - 384 : 0;
    const int64_t v = velocity;
    const int64_t right = (c + 128) * v * (((g + 128) * a) / 256) / 16384;
    const int64_t left = (127 - c) * v * (((127 - g) * a) / 256) / 16384;
    // Modulation and factor can push the product past 255, which the 8-bit cast would wrap to a
    // quiet gain.
    ch.right_gain = static_cast<uint8_t>(std::min<int64_t>(255, right));
    ch.left_gain = static_cast<uint8_t>(std::min<int64_t>(255, left));
}

// A loop start below the length keeps the loop length, which next_value divides by, above zero.
bool sample_usable(const orvane_audio_sample& s) {
    return s.data != nullptr && s.length != 0 && s.data_size == s.length && s.rate >= ORVANE_AUDIO_MIN_PCM_RATE &&
           !(s.loop != 0 && s.loop_start >= s.length);
}

// The channel for a new note of priority `priority` and owner `owner`, or -1.
int choose_channel(const orvane_audio_pcm_mixer& m, uint8_t priority, uint16_t owner) {
    // A free channel wins at once, then the first in release, then the weakest note that doesn't
    // outrank the new one. For priority 5 and owner 3, a channel with priority 5 and owner 4 can
    // be taken, one with owner 2 can't.
    int best = -1;
    bool releasing = false;
    uint32_t best_priority = priority, best_owner = owner;
    for (uint32_t i = 0; i < m.channel_limit; ++i) {
        const orvane_audio_pcm_channel& ch = m.channels[i];
        if (ch.active == 0) return static_cast<int>(i);
        if (ch.envelope_phase == ORVANE_AUDIO_ENVELOPE_RELEASE) {
            if (!releasing) best = static_cast<int>(i);
            releasing = true;
            continue;
        }
        if (releasing) continue;
        if (ch.priority < best_priority || (ch.priority == best_priority && ch.owner >= best_owner)) {
            best = static_cast<int>(i);
            best_priority = ch.priority;
            best_owner = ch.owner;
        }
    }
    return best;
}

// Attack adds, while decay and release scale by 256ths: attack 100 gives levels 100, 200, 255,
// decay 128 then takes 255 to 127, and release 200 takes 100 to 78.
void step_envelope(orvane_audio_pcm_channel& ch) {
    switch (ch.envelope_phase) {
        case ORVANE_AUDIO_ENVELOPE_ATTACK:
            if (uint32_t{ch.level} + ch.attack >= 255) {
                ch.level = 255;
                ch.envelope_phase = ORVANE_AUDIO_ENVELOPE_DECAY;
            } else {
                ch.level = static_cast<uint8_t>(ch.level + ch.attack);
            }
            break;
        case ORVANE_AUDIO_ENVELOPE_DECAY: {
            const uint32_t x = uint32_t{ch.decay} * ch.level / 256;
            if (ch.sustain < x) {
                ch.level = static_cast<uint8_t>(x);
            } else {
                ch.level = ch.sustain;
                ch.envelope_phase = ORVANE_AUDIO_ENVELOPE_SUSTAIN;
            }
            break;
        }
        case ORVANE_AUDIO_ENVELOPE_RELEASE: {
            const uint32_t x = uint32_t{ch.release} * ch.level;
            ch.level = static_cast<uint8_t>(x / 256);
            // A product up to 255 has just made the level 0, so the channel is freed in the same
            // step.
            if (x <= 255) ch.active = 0;
            break;
        }
        default:
            break;
    }
}

// The channel's value at its position, then one output sample's advance.
int32_t next_value(orvane_audio_pcm_channel& ch) {
    const orvane_audio_sample& s = ch.sample;
    int32_t value = 0;
    if (ch.position < s.length) {
        const int32_t d = static_cast<int8_t>(s.data[ch.position]);
        int32_t e = d;
        // The last sample blends toward the loop start, or holds its own value without a loop, so
        // no read passes the end of the data.
        if (uint64_t{ch.position} + 1 < s.length) e = static_cast<int8_t>(s.data[ch.position + 1]);
        else if (s.loop != 0) e = static_cast<int8_t>(s.data[s.loop_start]);
        // Rounded down, also for a falling slope.
        value = d + static_cast<int32_t>((int64_t{e - d} * ch.fraction) >> kFractionBits);
    }
    const uint64_t t = uint64_t{ch.fraction} + ch.step;
    const uint64_t position = uint64_t{ch.position} + (t >> kFractionBits);
    ch.fraction = static_cast<uint32_t>(t & kFractionMask);
    if (position >= s.length) {
        if (s.loop != 0) {
            // The modulo covers a step longer than the loop: with length 100 and loop start 90,
            // position 123 lands on 90 + 23 % 10 = 93.
            ch.position = static_cast<uint32_t>(s.loop_start + (position - s.length) % (s.length - s.loop_start));
        } else {
            // From here the note's handle is stale; the value computed above is still mixed.
            ch.active = 0;
            ch.position = 0;
            ch.fraction = 0;
        }
    } else {
        ch.position = static_cast<uint32_t>(position);
    }
    return value;
}

// One channel can reach 127 * 255 * 255 / 256 = 32258, so two loud ones would wrap without
// saturation.
int16_t clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

}  // namespace

const char* orvane_audio_mixer_status_name(uint32_t code) {
    // Indexed by status code, so the order must match the enum.
    static constexpr const char* names[] = {"ok", "invalid argument", "unsupported voice",
                                            "sample mismatch", "no channel", "stale handle"};
    return code < sizeof names / sizeof names[0] ? names[code] : "unknown status";
}

void orvane_audio_pcm_mixer_init(orvane_audio_pcm_mixer* mixer) {
    if (mixer == nullptr) return;
    std::memset(mixer, 0, sizeof *mixer);
    // With serials starting at 1, a zeroed handle matches no active channel.
    mixer->next_serial = 1;
    mixer->channel_limit = ORVANE_AUDIO_PCM_CHANNELS;
}

uint32_t orvane_audio_pcm_mixer_start_owned_control(orvane_audio_pcm_mixer* mixer, const orvane_audio_voice* voice,
                                                    const orvane_audio_sample* sample, uint32_t key, uint32_t fine,
                                                    uint32_t velocity, uint32_t volume, uint32_t volume_factor,
                                                    uint32_t pan, uint8_t priority, uint16_t owner,
                                                    orvane_audio_mixer_handle* out) {
    // The checks run before a channel is touched, so a refused start leaves playing notes as they
    // were.
    if (key > ORVANE_AUDIO_MAX_KEY || velocity >= 128 || volume >= 128 || pan >= 128 || mixer == nullptr ||
        voice == nullptr || sample == nullptr || out == nullptr || mixer->channel_limit < 1 ||
        mixer->channel_limit > ORVANE_AUDIO_PCM_CHANNELS)
        return ORVANE_AUDIO_MIXER_INVALID_ARGUMENT;
    if (!sample_usable(*sample)) return ORVANE_AUDIO_MIXER_INVALID_ARGUMENT;
    if (voice->kind != ORVANE_AUDIO_VOICE_PCM || sample->encoding != ORVANE_AUDIO_ENCODING_PCM8)
        return ORVANE_AUDIO_MIXER_UNSUPPORTED_VOICE;
    if (voice->value != sample->sample_id) return ORVANE_AUDIO_MIXER_SAMPLE_MISMATCH;
    if (!fixed_rate(*voice) && mixer->tuning == nullptr) return ORVANE_AUDIO_MIXER_UNSUPPORTED_VOICE;
    const int index = choose_channel(*mixer, priority, owner);
    if (index < 0) return ORVANE_AUDIO_MIXER_NO_CHANNEL;

    orvane_audio_pcm_channel& ch = mixer->channels[index];
    std::memset(&ch, 0, sizeof ch);
    // Only the description is copied; the sample bytes must stay valid while the note plays.
    ch.sample = *sample;
    ch.step = pcm_step(*voice, *sample, mixer->tuning, key, fine);
    orvane_audio_note_begin(mixer, ch, *voice, priority, owner);
    pcm_gains(ch, voice->pan, velocity, volume, volume_factor, pan, 0, 0);
    out->channel = static_cast<uint8_t>(index);
    out->serial = ch.serial;
    return ORVANE_AUDIO_MIXER_OK;
}

uint32_t orvane_audio_pcm_mixer_update_control(orvane_audio_pcm_mixer* mixer, orvane_audio_mixer_handle handle,
                                               const orvane_audio_voice* voice, uint32_t key, uint32_t fine,
                                               uint32_t velocity, uint32_t volume, uint32_t volume_factor,
                                               uint32_t pan, int8_t volume_modulation, int8_t pan_modulation) {
    if (key > ORVANE_AUDIO_MAX_KEY || mixer == nullptr || voice == nullptr ||
        handle.channel >= ORVANE_AUDIO_PCM_CHANNELS || velocity >= 128 || volume >= 128 || pan >= 128)
        return ORVANE_AUDIO_MIXER_INVALID_ARGUMENT;
    uint32_t status = ORVANE_AUDIO_MIXER_OK;
    orvane_audio_pcm_channel* ch = orvane_audio_live_channel(mixer, handle, &status);
    if (ch == nullptr) return status;
    if (voice->kind != ORVANE_AUDIO_VOICE_PCM || voice->value != ch->sample.sample_id)
        return ORVANE_AUDIO_MIXER_UNSUPPORTED_VOICE;
    if (!fixed_rate(*voice) && mixer->tuning == nullptr) return ORVANE_AUDIO_MIXER_UNSUPPORTED_VOICE;
    // Position, level and envelope rates stay as they are, so pitch and loudness change without
    // restarting the note.
    ch->step = pcm_step(*voice, ch->sample, mixer->tuning, key, fine);
    pcm_gains(*ch, voice->pan, velocity, volume, volume_factor, pan, volume_modulation, pan_modulation);
    return ORVANE_AUDIO_MIXER_OK;
}

uint32_t orvane_audio_pcm_mixer_release(orvane_audio_pcm_mixer* mixer, orvane_audio_mixer_handle handle) {
    uint32_t status = ORVANE_AUDIO_MIXER_OK;
    orvane_audio_pcm_channel* ch = orvane_audio_live_channel(mixer, handle, &status);
    if (ch == nullptr) return status;
    // The fade starts from the current level at the next rendered frame; a release rate of 0 ends
    // the note there.
    ch->envelope_phase = ORVANE_AUDIO_ENVELOPE_RELEASE;
    return ORVANE_AUDIO_MIXER_OK;
}

void orvane_audio_pcm_mixer_render_frame(orvane_audio_pcm_mixer* mixer, int16_t* out) {
    if (out == nullptr) return;
    std::memset(out, 0, 2 * 176 * sizeof(int16_t));
    if (mixer == nullptr || mixer->paused != 0) return;
    // Stepping first lets a new note sound at its attack level in its first frame. The loop
    // ignores channel_limit, so notes above a lowered limit still play out.
    for (orvane_audio_pcm_channel& ch : mixer->channels)
        if (ch.active != 0 && ch.paused == 0) step_envelope(ch);
    for (uint32_t pair = 0; pair < 176; ++pair) {
        int64_t left = 0, right = 0;
        for (orvane_audio_pcm_channel& ch : mixer->channels) {
            // Tested again for each pair, because next_value can end a note in mid-frame.
            if (ch.active == 0 || ch.paused != 0) continue;
            const int64_t s = next_value(ch);
            // Rounded down: an arithmetic shift floors negative values too.
            left += (s * ch.left_gain * ch.level) >> 8;
            right += (s * ch.right_gain * ch.level) >> 8;
        }
        out[2 * pair] = clamp16(left);
        out[2 * pair + 1] = clamp16(right);
    }
}

uint32_t orvane_audio_pcm_checksum(const int16_t* values, uint64_t count) {
    if (values == nullptr && count != 0) return 0;
    uint32_t hash = TOVA_FNV1A32_OFFSET;
    for (uint64_t i = 0; i < count; ++i) {
        const uint16_t v = static_cast<uint16_t>(values[i]);
        // Hashing the low byte first gives the same checksum on hosts of either byte order.
        const uint8_t bytes[2] = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
        hash = tova_fnv1a32_update(hash, bytes, 2);
    }
    return hash;
}
