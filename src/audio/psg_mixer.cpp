/*
 * Synthesises square, wave and noise notes on channels fixed by the kind of voice, so a start
 * competes with the note on its own channel and doesn't search for a free one. Start and update
 * both turn the key into a phase step, and loudness into a 4-bit peak, a sustain level and a
 * switch for each side. Rendering steps the envelopes, then sums the channels and advances their
 * phases, whose overflow clocks the noise register. The tuning must be set after init, since a
 * start is refused without it.
 */
#include "audio/psg_mixer.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kDutyThreshold[4] = {1, 2, 4, 6};  // of 8 steps
// Wave loudness has five steps, counted in quarters: level 7 maps to 2, half of full.
constexpr uint8_t kWaveScale[16] = {0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4};
constexpr uint64_t kRate = 10512;
constexpr uint32_t kLevelMax = 15;

// Returns the phase advance per output sample, where 2^32 is one full wave or one clock of the
// noise register.
uint64_t psg_step(const orvane_audio_tuning& tuning, uint8_t kind, uint32_t key, uint32_t fine) {
    if (kind == ORVANE_AUDIO_VOICE_NOISE) {
        const uint32_t index = key < 21 ? 0 : std::min(key - 21, 59u);
        const uint8_t b = tuning.noise[index];
        // The low three bits give the divisor and the high four its shift: 0x21 gives 2 << 2 = 8,
        // so 524288 / 8 = 65536 clocks a second, about 6 per output sample.
        const uint64_t r = b & 7u;
        const uint64_t s = b >> 4;
        const uint64_t divisor = (r == 0 ? 1 : r * 2) << s;
        return (uint64_t{1} << 51) / (divisor * kRate);
    }
    int64_t x;
    if (key < 36) {
        x = 2048 + tuning.tone[0];
    } else {
        const uint32_t j = std::min(key - 36, 130u);
        const uint32_t j1 = std::min(key - 35, 130u);
        // A tone entry is the negative distance from 2048, halved for each octave up. An entry of
        // -1024 gives period 1024: 128 Hz for a square, 64 Hz for a wave. Shifting rounds down, so
        // a negative entry can't reach 0 and the period stays positive.
        const int32_t u = tuning.tone[j % 12] >> (j / 12);  // arithmetic shifts of negative values
        const int32_t w = tuning.tone[j1 % 12] >> (j1 / 12);
        x = static_cast<uint16_t>(2048 + u + (w - u) * static_cast<int32_t>(fine) / 256);
    }
    const int64_t period = 2048 - x;
    if (period <= 0) return 0;  // unreachable with valid tables; keeps the division defined
    const uint64_t n = uint64_t{1} << (kind == ORVANE_AUDIO_VOICE_SQUARE ? 49 : 48);
    return n / (static_cast<uint64_t>(period) * kRate);
}

// Peak, sustain level and side switches from the two bases (right, left).
void psg_levels(orvane_audio_psg_channel& ch, uint8_t voice_pan, uint8_t sustain, uint32_t velocity,
                int64_t right_base, int64_t left_base) {
    const int64_t c = voice_pan >= 128 ? 2 * int64_t{voice_pan} - 384 : 0;
    const int64_t r_wide = (c + 128) * int64_t{velocity} * right_base;
    const int64_t l_wide = (127 - c) * int64_t{velocity} * left_base;
    const int64_t r = r_wide / 16384;
    const int64_t l = l_wide / 16384;
    ch.left_on = 1;
    ch.right_on = 1;
    // A side goes silent when the other is at least twice as loud: r 100 with l 50 leaves only the
    // right, l 51 keeps both.
    if (r >= l && r_wide / 32768 >= l) ch.left_on = 0;
    else if (l > r && l_wide / 32768 >= r) ch.right_on = 0;
    // Both sides share one level: r 126 and l 124 give 250 / 16 = 15.
    ch.peak = static_cast<uint8_t>(std::min<int64_t>((r + l) / 16, kLevelMax));
    // Kept within the level's 4 bits: a sustain byte above 16 would otherwise raise the level
    // past 15 and index beyond the wave's volume table.
    ch.sustain_level = static_cast<uint8_t>(std::min<uint32_t>((uint32_t{ch.peak} * sustain + 15) / 16, kLevelMax));
}

void step_envelope(orvane_audio_psg_channel& ch) {
    if (ch.active == 0 || ch.envelope_phase == ORVANE_AUDIO_ENVELOPE_SUSTAIN) return;
    // A countdown of 2 lets two steps pass and moves the level on the third.
    if (ch.countdown != 0) {
        ch.countdown -= 1;
        return;
    }
    switch (ch.envelope_phase) {
        case ORVANE_AUDIO_ENVELOPE_ATTACK:
            if (ch.level < ch.peak) ch.level += 1;
            if (ch.level < ch.peak) {
                ch.countdown = ch.attack;
            } else {
                // An update may have lowered the peak below the current level, so the level is
                // pulled down to it here.
                ch.level = ch.peak;
                ch.envelope_phase = ORVANE_AUDIO_ENVELOPE_DECAY;
                ch.countdown = ch.decay;
            }
            break;
        case ORVANE_AUDIO_ENVELOPE_DECAY:
            // A decay of 0 jumps straight to the sustain level; a sustain of 0 frees the channel
            // once the decay is over.
            if (ch.decay != 0 && ch.level > ch.sustain_level) {
                ch.level -= 1;
                ch.countdown = ch.decay;
            } else if (ch.sustain != 0) {
                ch.level = ch.sustain_level;
                ch.envelope_phase = ORVANE_AUDIO_ENVELOPE_SUSTAIN;
            } else {
                ch.active = 0;
            }
            break;
        default:  // release
            if (ch.level != 0) {
                ch.level -= 1;
                ch.countdown = ch.release;
            }
            if (ch.level == 0) ch.active = 0;
            break;
    }
}

int32_t channel_value(const orvane_audio_psg_channel& ch) {
    const int32_t loud = int32_t{ch.level} * 384;
    switch (ch.kind) {
        case ORVANE_AUDIO_VOICE_SQUARE: {
            const uint32_t position = static_cast<uint32_t>(ch.phase >> 29) & 7u;
            return position < kDutyThreshold[ch.parameter & 3u] ? loud : -loud;
        }
        case ORVANE_AUDIO_VOICE_WAVE: {
            // The top four phase bits pick a byte and the next bit a half of it, high half first,
            // making 32 points per wave.
            const uint32_t byte = static_cast<uint32_t>(ch.phase >> 28) & 15u;
            const uint8_t packed = ch.sample.data[byte];
            const int32_t nibble = ((ch.phase >> 27) & 1u) == 0 ? packed >> 4 : packed & 15;
            const int32_t k = kWaveScale[ch.level & 15u];
            // At full scale the nibbles 0 to 15 span -6144 to 5376; 2 * k moves the midpoint to
            // zero.
            return ((nibble * k) / 4 - 2 * k) * 768;
        }
        default:
            return (ch.noise & 1u) == 0 ? loud : -loud;
    }
}

// A shift register fed by the XOR of its two lowest bits. The narrow form also writes the new bit
// to bit 6, which shortens the pattern to 127 clocks.
void clock_noise(orvane_audio_psg_channel& ch, uint64_t clocks) {
    uint32_t reg = ch.noise;
    const bool narrow = ch.parameter == 1;
    for (uint64_t i = 0; i < clocks; ++i) {
        const uint32_t bit = (reg ^ (reg >> 1)) & 1u;
        if (narrow) reg = ((reg >> 1) & ~0x40u) | (bit << 14) | (bit << 6);
        else reg = (reg >> 1) | (bit << 14);
    }
    ch.noise = static_cast<uint16_t>(reg);
}

// Three channels at 15 * 384 and a wave at 6144 sum to 23424 at most, so the range holds with
// levels up to 15.
int16_t clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

}  // namespace

void orvane_audio_psg_mixer_init(orvane_audio_psg_mixer* mixer) {
    if (mixer == nullptr) return;
    std::memset(mixer, 0, sizeof *mixer);
    mixer->next_serial = 1;
}

uint32_t orvane_audio_psg_mixer_start_owned_control(orvane_audio_psg_mixer* mixer, const orvane_audio_voice* voice,
                                                    const orvane_audio_sample* sample, uint32_t key, uint32_t fine,
                                                    uint32_t velocity, uint32_t volume, uint32_t volume_factor,
                                                    uint32_t pan, uint8_t priority, uint16_t owner,
                                                    orvane_audio_mixer_handle* out) {
    if (velocity >= 128 || volume >= 128 || pan >= 128 || key > ORVANE_AUDIO_MAX_KEY || mixer == nullptr ||
        voice == nullptr || out == nullptr)
        return ORVANE_AUDIO_MIXER_INVALID_ARGUMENT;
    if (mixer->tuning == nullptr) return ORVANE_AUDIO_MIXER_UNSUPPORTED_VOICE;
    uint32_t index;
    switch (voice->kind) {
        case ORVANE_AUDIO_VOICE_SQUARE:
            if ((voice->type_bits & 7u) == 1) index = 0;
            else if ((voice->type_bits & 7u) == 2) index = 1;
            else return ORVANE_AUDIO_MIXER_UNSUPPORTED_VOICE;
            break;
        case ORVANE_AUDIO_VOICE_WAVE: index = 2; break;
        case ORVANE_AUDIO_VOICE_NOISE: index = 3; break;
        default: return ORVANE_AUDIO_MIXER_UNSUPPORTED_VOICE;
    }
    orvane_audio_psg_channel& ch = mixer->channels[index];
    // A note in release can be replaced by any start. Otherwise the new note needs a higher
    // priority, or the same priority and an owner number no larger than the current one.
    if (ch.active != 0 && ch.envelope_phase != ORVANE_AUDIO_ENVELOPE_RELEASE &&
        !(priority > ch.priority || (priority == ch.priority && owner <= ch.owner)))
        return ORVANE_AUDIO_MIXER_NO_CHANNEL;
    // Only a wave reads sample data, so squares and noise may pass a null sample.
    if (voice->kind == ORVANE_AUDIO_VOICE_WAVE) {
        if (sample == nullptr || sample->data == nullptr || sample->data_size != ORVANE_AUDIO_WAVE_DATA_SIZE ||
            sample->length != ORVANE_AUDIO_WAVE_LENGTH || sample->encoding != ORVANE_AUDIO_ENCODING_WAVE)
            return ORVANE_AUDIO_MIXER_UNSUPPORTED_VOICE;
        if (voice->value != sample->sample_id) return ORVANE_AUDIO_MIXER_SAMPLE_MISMATCH;
    }
    // Cleared after the last refusal, so a rejected start leaves the current note playing.
    std::memset(&ch, 0, sizeof ch);
    if (sample != nullptr) ch.sample = *sample;
    ch.kind = voice->kind;
    ch.parameter = voice->value;
    ch.step = psg_step(*mixer->tuning, ch.kind, key, fine);
    orvane_audio_note_begin(mixer, ch, *voice, priority, owner);
    // The register must start nonzero: from zero the feedback bit would stay 0 and the noise would
    // be constant.
    ch.noise = 0x7FFF;
    // Must follow orvane_audio_note_begin, which copies the attack in.
    ch.countdown = ch.attack;
    const int64_t e = std::min<int64_t>(2 * int64_t{pan}, 255);
    const int64_t a = int64_t{volume} * volume_factor / 32;
    psg_levels(ch, voice->pan, voice->sustain, velocity, a * e / 256, a * (255 - e) / 256);
    // Without an attack the note begins at its peak, ready for the first rendered sample.
    if (ch.attack == 0) {
        ch.level = ch.peak;
        ch.envelope_phase = ORVANE_AUDIO_ENVELOPE_DECAY;
        ch.countdown = ch.decay;
    }
    out->channel = static_cast<uint8_t>(index);
    out->serial = ch.serial;
    return ORVANE_AUDIO_MIXER_OK;
}

uint32_t orvane_audio_psg_mixer_update_control(orvane_audio_psg_mixer* mixer, orvane_audio_mixer_handle handle,
                                               const orvane_audio_voice* voice, uint32_t key, uint32_t fine,
                                               uint32_t velocity, uint32_t volume, uint32_t volume_factor,
                                               uint32_t pan, int8_t volume_modulation, int8_t pan_modulation) {
    if (handle.channel >= ORVANE_AUDIO_PSG_CHANNELS || mixer == nullptr || voice == nullptr ||
        key > ORVANE_AUDIO_MAX_KEY || velocity >= 128 || volume >= 128 || pan >= 128)
        return ORVANE_AUDIO_MIXER_INVALID_ARGUMENT;
    uint32_t status = ORVANE_AUDIO_MIXER_OK;
    orvane_audio_psg_channel* ch = orvane_audio_live_channel(mixer, handle, &status);
    if (ch == nullptr) return status;
    // An update can't change the duty, wave or noise width, so the voice must match what the
    // channel is playing.
    if (mixer->tuning == nullptr || voice->kind != ch->kind || voice->value != ch->parameter)
        return ORVANE_AUDIO_MIXER_UNSUPPORTED_VOICE;
    ch->step = psg_step(*mixer->tuning, ch->kind, key, fine);
    const int64_t a = (int64_t{volume} * volume_factor / 32) * (volume_modulation + 128) / 128;
    const int64_t g = std::clamp<int64_t>(2 * int64_t{pan} + pan_modulation - 128, -128, 127);
    // With no modulation, g + 128 equals 2 * pan, so this gives the same bases as the start.
    psg_levels(*ch, voice->pan, voice->sustain, velocity, (g + 128) * a / 256, (127 - g) * a / 256);
    return ORVANE_AUDIO_MIXER_OK;
}

uint32_t orvane_audio_psg_mixer_release(orvane_audio_psg_mixer* mixer, orvane_audio_mixer_handle handle) {
    uint32_t status = ORVANE_AUDIO_MIXER_OK;
    orvane_audio_psg_channel* ch = orvane_audio_live_channel(mixer, handle, &status);
    if (ch == nullptr) return status;
    ch->envelope_phase = ORVANE_AUDIO_ENVELOPE_RELEASE;
    // The first drop comes after this wait, and releasing again restarts it. A release of 0 ends
    // the note at once, leaving its handle stale.
    ch->countdown = ch->release;
    if (ch->release == 0) ch->active = 0;
    return ORVANE_AUDIO_MIXER_OK;
}

void orvane_audio_psg_mixer_render_frame(orvane_audio_psg_mixer* mixer, int16_t* out) {
    if (out == nullptr) return;
    std::memset(out, 0, 2 * 176 * sizeof(int16_t));
    if (mixer == nullptr || mixer->paused != 0) return;
    // Fifteen frames take 16 envelope steps, the extra one when the clock is at 14: at 10512 / 176
    // frames a second, about 64 steps.
    const int steps = mixer->envelope_clock == 14 ? 2 : 1;
    mixer->envelope_clock = mixer->envelope_clock >= 14 ? 0 : static_cast<uint8_t>(mixer->envelope_clock + 1);
    for (orvane_audio_psg_channel& ch : mixer->channels) {
        if (ch.active == 0 || ch.paused != 0) continue;
        for (int i = 0; i < steps; ++i) step_envelope(ch);
    }
    for (uint32_t pair = 0; pair < 176; ++pair) {
        int64_t left = 0, right = 0;
        for (orvane_audio_psg_channel& ch : mixer->channels) {
            if (ch.active == 0 || ch.paused != 0) continue;
            const int32_t value = channel_value(ch);
            if (ch.left_on != 0) left += value;
            if (ch.right_on != 0) right += value;
            // The low 32 bits stay as the phase. The carry above them is the number of noise
            // clocks due, often several per output sample; tones just wrap.
            const uint64_t t = ch.phase + ch.step;
            ch.phase = t & 0xFFFFFFFFu;
            if (ch.kind == ORVANE_AUDIO_VOICE_NOISE) clock_noise(ch, t >> 32);
        }
        out[2 * pair] = clamp16(left);
        out[2 * pair + 1] = clamp16(right);
    }
}
