// The third-game player's note side: 24 note slots with their allocation and stealing, envelope
// scripts, vibrato and portamento, VADPCM and synthetic sources, resampling into a dry and a
// reverb mix, and the frame rendered in three parts.
#include "audio/t7q_player.h"

#include <cmath>
#include <cstring>

#include "audio/t7q_internal.h"
#include "base/payload_bytes.h"

namespace {

constexpr float kPi = 3.14159265f;
// At this step an envelope at 1.0 falls to zero in three updates, the length of one frame.
constexpr float kFastRelease = 1.0f / 3.0f;
constexpr uint8_t kHang = 0x40;
// kDecay and kRelease are requests. The release functions set them and run_envelope turns them
// into state 6 or 7 after its own step, so the new state starts to act at the following update.
constexpr uint8_t kDecay = 0x20;
constexpr uint8_t kRelease = 0x10;
// Delay 4 to level 32000, delay 1000 to level 32000, then hang.
constexpr int16_t kBuiltInEnvelope[3][2] = {{4, 32000}, {1000, 32000}, {-1, 0}};
// Limits how many entries one update may follow through jumps, so an envelope script that jumps in
// a circle cannot hang the mixer.
constexpr int kMaxEnvelopeJumps = 32;

// Takes 64-bit input so that a sum too large for 32 bits is clamped before it is narrowed.
int32_t clamp32(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(v < lo ? lo : v > hi ? hi
                                                                                                      : v); }

float clamp_unit(float v) {
    if (!(v >= 0.0f)) return 0.0f;  // also NaN from a malformed tuning
    return v > 1.0f ? 1.0f : v;
}

// A layer number is channel times 4 plus the layer within it: 37 gives channel 9, layer 1. The
// mask keeps the index inside the 16 channels, as in t7q_layer.
orvane_t7q_channel& channel_of(orvane_t7q_player& pl, int layer) { return pl.channels[(layer >> 2) & 15]; }

// Starts an envelope from silence in state 1, which makes run_envelope begin at entry 0. It also
// drops pending decay and release requests left by the slot's former note. Position 0 selects the
// built-in envelope in read_entry.
void clear_envelope(orvane_t7q_slot& s, uint32_t position) {
    s.envelope_current = 0.0f;
    s.envelope_target = 0.0f;
    s.envelope_step = 0.0f;
    s.release_step = 0.0f;
    s.sustain = 0.0f;
    s.envelope_delay = 0;
    s.envelope_actions = 0;
    s.envelope_index = 0;
    s.envelope_position = position;
    s.envelope_state = 1;
}

// A layer with its own release rate uses its own envelope as well; otherwise both come from the
// channel. t7q_release_note picks the rate by the same test, and the two must stay in step.
uint32_t layer_envelope(orvane_t7q_player& pl, int layer) {
    const orvane_t7q_layer& l = t7q_layer(pl, layer);
    return l.release_rate != 0 ? l.envelope_position : channel_of(pl, layer).envelope_position;
}

// A synthetic instrument picks the octave of its 64-step wave that keeps the step in range.
void build_wave(orvane_t7q_slot& s, orvane_t7q_layer& l) {
    s.synthetic = l.sound_instrument >= 0x80 ? 1 : 0;
    if (!s.synthetic) return;
    const int wave = l.sound_instrument - 0x80;
    s.wave = static_cast<uint8_t>(wave > 3 ? 3 : wave);
    // The octave is chosen for the far end of a rising portamento, so the wave need not change
    // octave during the slide.
    float f = l.frequency_scale;
    if (l.portamento_mode != 0 && l.portamento_extent > 0.0f) f *= 1.0f + l.portamento_extent;
    float factor;
    if (f < 1.0f) {
        s.octave = 0;
        factor = 1.0465f;
    } else if (f < 2.0f) {
        s.octave = 1;
        factor = 0.52325f;
    } else if (f < 4.0f) {
        s.octave = 2;
        factor = 0.26263f;
    } else {
        s.octave = 3;
        factor = 0.13081f;
    }
    // Each octave up doubles the stride through the wave and about halves the factor, so the pitch
    // stays the same: 1.5 picks octave 1 and becomes about 0.785. The layer's value is scaled in
    // place, so a second call without a fresh frequency_scale would scale it again.
    l.frequency_scale *= factor;
}

// The slot starts sounding for its layer (a free slot taken, or a stolen one handed over).
void begin_note(orvane_t7q_player& pl, int index, int layer) {
    orvane_t7q_slot& s = pl.slots[index];
    orvane_t7q_layer& l = t7q_layer(pl, layer);
    s.parent = static_cast<int16_t>(layer);
    s.previous_layer = -1;
    s.wanted_layer = -1;
    s.priority = channel_of(pl, layer).note_priority;
    // The layer's note and the slot's parent point at each other. last_note outlives the release,
    // which lets t7q_allocate_note find the same slot again.
    l.note = static_cast<int8_t>(index);
    l.last_note = static_cast<int8_t>(index);
    clear_envelope(s, layer_envelope(pl, layer));
    // Makes render_slot rewind the source and start its gains from zero.
    s.new_note = 1;
    s.rendering = 1;
    s.finished = 0;
    s.sample_index = l.sound_sample;
    build_wave(s, l);
    // Pool states: 0 free, 1 held by a layer, 2 fading out, 3 fading out with a layer waiting for
    // it. t7q_allocate_note searches by these.
    s.pool_state = 1;
}

// The slot takes the layer's current values as its own before it stops belonging to it.
void copy_layer_values(orvane_t7q_player& pl, orvane_t7q_slot& s, int layer) {
    const orvane_t7q_layer& l = t7q_layer(pl, layer);
    s.frequency_scale = l.note_frequency_scale;
    s.volume = l.note_volume;
    s.pan = l.note_pan;
    s.reverb = channel_of(pl, layer).reverb;
}

// The layer lets its slot go at once (stolen, layer gone, muted).
void fast_release(orvane_t7q_player& pl, int index) {
    orvane_t7q_slot& s = pl.slots[index];
    const int layer = s.parent;
    // The link is cleared only if it still names this slot, since the layer may have moved on to
    // another one.
    if (layer >= 0 && t7q_layer(pl, layer).note == index) t7q_layer(pl, layer).note = -1;
    // State 6 is entered through t7q_release_note, which has already copied the values and
    // detached the slot. In that case just the release speed changes. Pool state and order key are
    // left to the caller.
    if (s.envelope_state != 6) {
        if (layer >= 0) copy_layer_values(pl, s, layer);
        s.priority = 1;
        s.previous_layer = static_cast<int16_t>(layer);
        s.parent = -1;
    }
    s.release_step = kFastRelease;
    s.envelope_actions |= kRelease;
}

// Returns the slot to the free pool. The rising order key makes the slot freed last the first to
// be taken again, because the free search picks the highest key.
void clear_slot(orvane_t7q_player& pl, int index) {
    orvane_t7q_slot& s = pl.slots[index];
    if (s.parent >= 0 && t7q_layer(pl, s.parent).note == index) t7q_layer(pl, s.parent).note = -1;
    s.priority = 0;
    s.pool_state = 0;
    s.parent = -1;
    s.previous_layer = -1;
    s.wanted_layer = -1;
    s.rendering = 0;
    s.finished = 0;
    s.order_key = t7q_key_up(pl);
}

// ---- Envelope ----

bool read_entry(orvane_t7q_player& pl, orvane_t7q_slot& s, int16_t& delay, int16_t& level) {
    // The built-in envelope ends in a hang entry, and an index past it stays on that entry.
    if (s.envelope_position == 0) {
        const int i = s.envelope_index < 3 ? s.envelope_index : 2;
        delay = kBuiltInEnvelope[i][0];
        level = kBuiltInEnvelope[i][1];
        return true;
    }
    // An entry is four bytes: a big-endian 16-bit delay, then the level. The sum is done in 64
    // bits so a large position cannot wrap past the bounds check below.
    const uint64_t at = uint64_t{s.envelope_position} + uint64_t{s.envelope_index} * 4;
    if (at + 4 > pl.view.payload_size) {
        t7q_fail(pl, ORVANE_T7Q_BAD_ADDRESS, s.envelope_position);
        s.envelope_state = 0;
        return false;
    }
    delay = orvane_be16s(pl.view.payload + at);
    level = orvane_be16s(pl.view.payload + at + 2);
    return true;
}

// Counts the step it has just made, so a delay of 3 gives three steps and the next entry is read
// at the fourth update.
void fade_step(orvane_t7q_slot& s) {
    s.envelope_current += s.envelope_step;
    if (--s.envelope_delay < 1) s.envelope_state = 3;
}

// Advances the envelope by one update. States 1 to 3 read entries, 4 fades toward a target, 5
// hangs, 6 decays to the sustain level, 8 holds there, 7 releases to silence and 0 is off.
// update_slot does not call it in state 0 except for a note that has just begun.
void run_envelope(orvane_t7q_player& pl, orvane_t7q_slot& s) {
    switch (s.envelope_state) {
        case 1:
            if (s.envelope_actions & kHang) {
                s.envelope_state = 5;
                break;
            }
            [[fallthrough]];
        case 2:
            s.envelope_index = 0;
            s.envelope_state = 3;
            [[fallthrough]];
        case 3:
            for (int jumps = 0; s.envelope_state == 3; ++jumps) {
                int16_t delay;
                int16_t level;
                if (!read_entry(pl, s, delay, level)) break;
                // Control entries: 0 switches the envelope off at its current level, -1 hangs, -3
                // restarts from entry 0 at the next update and -2 jumps to the entry numbered by
                // the level.
                if (delay == 0) {
                    s.envelope_state = 0;
                } else if (delay == -1) {
                    s.envelope_state = 5;
                } else if (delay == -3) {
                    s.envelope_state = 1;
                } else if (delay == -2) {
                    // Leaves state 3 in place, so a long chain of jumps carries on at the next
                    // update.
                    if (jumps >= kMaxEnvelopeJumps) break;
                    s.envelope_index = static_cast<uint8_t>(level);
                } else {
                    // Delays of 4 and more are scaled by 3/4, so the built-in 4 and 1000 become 3
                    // and 750 updates. Delays 1 to 3 stay as they are, and other negative values
                    // count as 1, which keeps the division below away from zero.
                    const int32_t d = delay >= 4 ? delay * 3 / 4 : (delay < 1 ? 1 : delay);
                    const float l = static_cast<float>(level) / 32767.0f;
                    // Squaring the level gives a softer curve at the low end: 32000 becomes about
                    // 0.977, then a target of about 0.954.
                    s.envelope_target = l * l;
                    s.envelope_step = (s.envelope_target - s.envelope_current) / static_cast<float>(d);
                    s.envelope_delay = static_cast<int16_t>(d);
                    ++s.envelope_index;
                    s.envelope_state = 4;
                    fade_step(s);
                    break;  // the next entry is read at a later update
                }
            }
            break;
        case 4: fade_step(s); break;
        case 6:
        case 7:
            // Both states fall by the same step. State 6 stops at the sustain level if there is
            // one and holds for 128 updates in state 8, after which state 7 carries on to zero.
            // With no sustain, state 6 runs straight down to off.
            s.envelope_current -= s.release_step;
            if (s.envelope_state == 6 && s.sustain > 0.0f) {
                if (s.envelope_current < s.sustain) {
                    s.envelope_current = s.sustain;
                    s.envelope_delay = 128;
                    s.envelope_state = 8;
                }
            } else if (s.envelope_current < 0.00001f) {
                s.envelope_current = 0.0f;
                s.envelope_state = 0;
            }
            break;
        case 8:
            if (--s.envelope_delay <= 0) s.envelope_state = 7;
            break;
        default: break;  // 0 off, 5 hanging
    }
    // Requests are handled after the state step, decay before release, so when both are set the
    // release wins.
    if (s.envelope_actions & kDecay) {
        s.envelope_actions &= static_cast<uint8_t>(~kDecay);
        s.envelope_state = 6;
    }
    if (s.envelope_actions & kRelease) {
        s.envelope_actions &= static_cast<uint8_t>(~kRelease);
        s.envelope_state = 7;
    }
}

// ---- Vibrato ----

// Moves a value toward its target over the channel's change time, in whole steps.
void approach(float& value, uint16_t& time, uint16_t target, uint16_t channel_time) {
    // With no change under way, a differing target only starts the timer here and the value first
    // moves at the next call. A channel time of 0 jumps to the target at once.
    if (time == 0) {
        if (value != static_cast<float>(target)) {
            time = channel_time;
            if (time == 0) value = static_cast<float>(target);
        }
        return;
    }
    // The last step lands exactly on the target and so makes up for the whole-number division.
    // From 10 to 20 in 3 steps the value goes 13, 16, 20.
    if (time == 1)
        value = static_cast<float>(target);
    else
        value += static_cast<float>((int32_t{target} - static_cast<int32_t>(value)) / int32_t{time});
    --time;
}

// Returns the factor for the note's pitch, 1 while the delay runs or the extent is zero. It
// follows the channel noted by t7q_start_vibrato, so changed targets reach notes that are already
// sounding.
float vibrato_factor(orvane_t7q_player& pl, orvane_t7q_slot& s) {
    if (s.vibrato_delay != 0) {
        --s.vibrato_delay;
        return 1.0f;
    }
    const orvane_t7q_channel& c = pl.channels[s.vibrato_channel & 15];
    approach(s.vibrato_extent, s.vibrato_extent_time, c.vibrato_extent_target, c.vibrato_extent_time);
    approach(s.vibrato_rate, s.vibrato_rate_time, c.vibrato_rate_target, c.vibrato_rate_time);
    if (s.vibrato_extent == 0.0f) return 1.0f;
    // Only bits 10 to 15 of the time choose the phase, so it is kept to 16 bits rather than
    // left to grow past what a float holds exactly.
    const uint32_t time =
        (static_cast<uint32_t>(static_cast<int32_t>(s.vibrato_rate)) + static_cast<uint32_t>(s.vibrato_time)) & 0xFFFF;
    s.vibrato_time = static_cast<float>(time);
    // The phase has 64 steps. A rate of 1024 moves one step per update, which is a full cycle in
    // 64 updates.
    const float sine = sinf(static_cast<float>((time >> 10) & 63) * 2.0f * kPi / 64.0f);
    // Maps the sine to 0 to 255 with 128 as the middle. The next line turns that into an
    // exponential curve: 128 gives 0, 255 gives 1 and 1 gives -0.5. An extent of 4096 therefore
    // swings from half to twice the frequency, an octave either way.
    const int32_t i = (static_cast<int32_t>(sine * 32767.0f) >> 8) + 128;
    const float c_value = i == 0 ? -0.5f : exp2f(static_cast<float>(i - 1) / 127.0f) * 0.5f - 1.0f;
    return 1.0f + s.vibrato_extent / 4096.0f * c_value;
}

// ---- Slot update ----

void update_slot(orvane_t7q_player& pl, int index) {
    orvane_t7q_slot& s = pl.slots[index];
    // A slot without a layer is worked on only at priority 1, the mark of a fading slot. One with
    // a layer is skipped at priority 0.
    if (s.parent < 0 ? s.priority != 1 : s.priority == 0) return;

    if (s.parent >= 0) {
        const orvane_t7q_layer& l = t7q_layer(pl, s.parent);
        const orvane_t7q_channel& c = channel_of(pl, s.parent);
        if ((!l.enabled && s.priority > 1) || (pl.muted && c.mute_behaviour >= 64)) {
            // This detaches the slot, so the code below goes on with the copied values while it
            // fades. The pool state and the falling order key then put it among the slots that
            // t7q_allocate_note may hand to a waiting layer.
            fast_release(pl, index);
            s.pool_state = 2;
            s.priority = 1;
            s.order_key = t7q_key_down(pl);
        }
    }

    bool run = s.envelope_state != 0;
    // Priority 1 means the slot is fading, and finished means its source has run out. Once it is
    // silent or finished it goes to the layer that waits for it, or back to the free pool.
    if (s.priority == 1 || s.finished) {
        if (s.envelope_state == 0 || s.finished) {
            if (s.wanted_layer < 0) {
                clear_slot(pl, index);
                return;
            }
            // Read before begin_note, which resets wanted_layer.
            const int layer = s.wanted_layer;
            orvane_t7q_layer& l = t7q_layer(pl, layer);
            begin_note(pl, index, layer);
            // begin_note may have scaled the layer's frequency for a synthetic wave.
            // pass_channel_values has already run in this part, so the flag makes it work out the
            // note's values again at the next one.
            l.init_note = 1;
            t7q_start_vibrato(pl, index, layer);
            s.order_key = t7q_key_up(pl);
            // The slot was silent until now, so the envelope has to take its first step here for
            // the new note to sound in this part.
            run = true;
        }
    }
    if (run) run_envelope(pl, s);
    // An envelope entry outside the payload fails the player, and nothing more is derived from the
    // slot.
    if (pl.status != 0) return;
    const float envelope = clamp_unit(s.envelope_current);

    if (s.portamento_mode != 0) {
        // The factor moves from 1 to 1 + extent as the position goes from 0 to 127, so an extent
        // of 0.5 ends at 1.5. A negative or NaN position counts as the end of the slide.
        s.portamento_position += s.portamento_speed;
        const float p = s.portamento_position;
        const int v = !(p >= 0.0f) || p >= 127.0f ? 127 : static_cast<int>(p);
        s.portamento_factor = 1.0f + s.portamento_extent * (exp2f(static_cast<float>(v) / 127.0f) - 1.0f);
    }
    // A detached slot keeps its last vibrato factor while it fades.
    if (s.vibrato_active && s.parent >= 0) s.vibrato_factor = vibrato_factor(pl, s);

    const bool owned = s.parent >= 0;
    const orvane_t7q_layer* l = owned ? &t7q_layer(pl, s.parent) : nullptr;
    // A slot with a layer follows the layer's live values; a detached one uses those saved by
    // copy_layer_values.
    float frequency = s.vibrato_factor * s.portamento_factor * (owned ? l->note_frequency_scale : s.frequency_scale);
    // 3072 units make an octave, so 256 make a semitone.
    if (pl.pitch_offset != 0) frequency *= exp2f(static_cast<float>(pl.pitch_offset) / 3072.0f);
    // Written so that NaN also becomes 0, because converting NaN to an integer below would be
    // undefined.
    if (!(frequency >= 0.0f)) frequency = 0.0f;
    if (frequency < 2.0f)
        frequency = frequency > 1.99996f ? 1.99996f : frequency;
    else
        frequency = frequency > 3.99992f ? 3.99992f : frequency;
    // Source samples per output sample in 16.16 fixed point. A frequency of 1.0 gives 167081,
    // about 2.55 samples.
    s.step = static_cast<uint32_t>(frequency * 2.5494673f * 65536.0f);

    const float volume = clamp_unit(envelope * (owned ? l->note_volume : s.volume));
    // Pan 0 is full left and 127 full right. The two cosines keep the total power about even
    // across the range, with both sides near 0.7 in the middle. The gains reach at most 4095 << 4
    // = 65520, just under 1.0 in 16-bit fixed point.
    const int p = (owned ? l->note_pan : s.pan) & 0x7F;
    s.new_left = static_cast<int32_t>(volume * cosf(static_cast<float>(p) * kPi / 254.0f) * 4095.999f) << 4;
    s.new_right = static_cast<int32_t>(volume * cosf(static_cast<float>(127 - p) * kPi / 254.0f) * 4095.999f) << 4;
    if (owned) s.reverb = channel_of(pl, s.parent).reverb;
}

// ---- Sources ----

int16_t synthetic_sample(orvane_t7q_slot& s) {
    // The octave is a stride through the 64 steps: octave 2 visits 0, 4, 8 and so on, which makes
    // a cycle of 16 fetches.
    const uint32_t c = (s.position << s.octave) & 63;
    s.position = (s.position + 1) & 63;
    switch (s.wave) {
        // Sawtooth: the product passes 32767 at step 32 and wraps to -32768.
        case 0: return static_cast<int16_t>(static_cast<uint16_t>(c * 1024));
        case 1:
            // Triangle: up to 30720 at step 15, down from 32767 at step 16 to -30721 at step 47,
            // then from -32768 back toward zero. The casts rely on 16-bit wrapping.
            return static_cast<int16_t>(static_cast<uint16_t>(c <= 15 || c >= 48 ? c * 2048 : 65535 - c * 2048));
        case 2: return static_cast<int16_t>(sinf(static_cast<float>(c) * 2.0f * kPi / 64.0f) * 32767.0f);
        // Square wave, high for the first 32 steps.
        default: return c > 31 ? int16_t{-32767} : int16_t{32767};
    }
}

// Returns the next sample of a compressed source. The slot holds one decoded frame of 16 samples,
// and a new 9-byte frame is decoded when the position leaves it.
int16_t vadpcm_sample(orvane_t7q_player& pl, orvane_t7q_slot& s) {
    const orvane_t7q_sequence& v = pl.view;
    const uint8_t* e = v.payload + v.sample_offset + s.sample_index * ORVANE_T7Q_SAMPLE_SIZE;
    const uint8_t* data = v.payload + v.data_offset;
    const uint32_t loop_start = orvane_le32(e + 12);
    const uint32_t loop_end = orvane_le32(e + 16);
    // loop_end is exclusive. A zero word at offset 20 marks a sample that plays once; it yields
    // silence here, and render_slot then retires the slot.
    if (s.position >= loop_end) {
        if (orvane_le32(e + 20) == 0) {
            s.ended = 1;
            return 0;
        }
        s.position = loop_start;
        // The 16 samples stored with the loop stand in for the decoded frame at the loop start.
        // Decoding depends on the samples before a frame, so the loop resumes from this saved
        // state rather than from the compressed data.
        s.frame_index = static_cast<int32_t>(loop_start / 16);
        const uint8_t* state = data + orvane_le32(e + 24);
        for (int i = 0; i < 16; ++i) s.decoded[i] = orvane_be16s(state + 2 * i);
    }
    const auto frame = static_cast<int32_t>(s.position / 16);
    if (frame != s.frame_index) {
        const uint8_t* frames = data + orvane_le32(e);
        const uint8_t* book = data + orvane_le32(e + 8);
        const uint32_t predictors = orvane_be32(book + 4);
        // A following frame needs just the last two samples of the one before. They are copied
        // first because the decoder writes over s.decoded.
        if (s.frame_index >= 0 && frame == s.frame_index + 1) {
            int16_t state[2] = {s.decoded[14], s.decoded[15]};
            orvane_t7q_vadpcm_frame(frames + 9 * frame, book + 8, predictors, state, s.decoded);
        } else {
            int16_t state[2] = {0, 0};
            // Without the preceding frame there is no valid history, so decoding restarts at frame
            // 0 with zeros. For a new note, whose frame_index is -1, this is a single frame.
            for (int32_t f = 0; f <= frame; ++f)
                orvane_t7q_vadpcm_frame(frames + 9 * f, book + 8, predictors, state, s.decoded);
        }
        s.frame_index = frame;
    }
    const int16_t value = s.decoded[s.position % 16];
    ++s.position;
    return value;
}

int16_t fetch(orvane_t7q_player& pl, orvane_t7q_slot& s) {
    return s.synthetic ? synthetic_sample(s) : vadpcm_sample(pl, s);
}

using stereo = int32_t[2];

void render_slot(orvane_t7q_player& pl, orvane_t7q_slot& s, stereo* dry, stereo* wet, int n) {
    // The check comes before the first fetch because vadpcm_sample indexes the sample table
    // without one. update_slot retires the slot at the next part.
    if (!s.synthetic && s.sample_index >= pl.view.sample_count) {
        s.finished = 1;
        s.rendering = 0;
        return;
    }
    if (s.new_note) {
        s.new_note = 0;
        s.position = 0;
        s.frame_index = -1;
        s.ended = 0;
        s.resample_position = 0;
        // Starting from zero gain ramps the new note in over the part instead of letting it click.
        s.last_left = 0;
        s.last_right = 0;
        s.previous = 0;
        s.current = fetch(pl, s);
    }
    for (int i = 0; i < n; ++i) {
        if (s.ended) {
            s.finished = 1;
            s.rendering = 0;
            break;
        }
        // Linear interpolation by the low 16 bits of the position: halfway between 100 and 200
        // gives 150.
        const int64_t v = s.previous + ((static_cast<int64_t>(s.resample_position & 0xFFFF) * (s.current - s.previous)) >> 16);
        // The gain slides from the last part's value and reaches the new one exactly at the last
        // sample, so parts join without a jump.
        const int64_t gl = s.last_left + int64_t{s.new_left - s.last_left} * (i + 1) / n;
        const int64_t gr = s.last_right + int64_t{s.new_right - s.last_right} * (i + 1) / n;
        const int64_t left = (gl * v) >> 16;
        const int64_t right = (gr * v) >> 16;
        dry[i][0] += static_cast<int32_t>(left);
        dry[i][1] += static_cast<int32_t>(right);
        if (s.reverb > 0) {
            wet[i][0] += static_cast<int32_t>((left * s.reverb) >> 7);
            wet[i][1] += static_cast<int32_t>((right * s.reverb) >> 7);
        }
        // A step can pass several source samples, and each must be fetched in turn because a
        // compressed frame builds on the one before. With a step of 2.5 from 0, the first two
        // outputs pass 2 and then 3 samples.
        const uint64_t before = s.resample_position >> 16;
        s.resample_position += s.step;
        for (uint64_t passed = (s.resample_position >> 16) - before; passed > 0; --passed) {
            s.previous = s.current;
            s.current = fetch(pl, s);
        }
    }
    s.last_left = s.new_left;
    s.last_right = s.new_right;
}

// ---- Frame ----

void reset(orvane_t7q_player& pl, const orvane_t7q_sequence& view) {
    pl = orvane_t7q_player{};
    pl.view = view;
    pl.tempo = 5760;
    pl.tempo_rate = 256;
    pl.gain = 256;
    pl.master_volume = 1.0f;
    pl.fade_volume_scale = 1.0f;
    pl.applied_volume = 1.0f;
    pl.mute_volume_scale = 0.5f;
    pl.mute_behaviour = 0xE0;
    pl.fade_state = 1;
    pl.variation = view.initial_variation;
    pl.effect_channel = 255;
    // -1 means no slot; the zero left by the clearing above would name slot 0.
    for (orvane_t7q_channel& c : pl.channels)
        for (orvane_t7q_layer& l : c.layers) l.note = l.last_note = -1;
    for (int i = 0; i < ORVANE_T7Q_SLOTS; ++i) {
        orvane_t7q_slot& s = pl.slots[i];
        // Keys start at 1 to 24 and the highest free key is taken first, so the first note gets
        // the last slot. The counters set below continue above and below this range.
        s.order_key = i + 1;
        s.parent = s.previous_layer = s.wanted_layer = -1;
        s.frame_index = -1;
        s.vibrato_factor = 1.0f;
        s.portamento_factor = 1.0f;
    }
    pl.up_counter = ORVANE_T7Q_SLOTS;
    pl.down_counter = 1;
    // playing covers the script, sounding the output. sounding stays set after the script ends
    // until the last notes have faded.
    pl.playing = 1;
    pl.sounding = 1;
}

// Combines channel and layer settings into the values that update_slot reads. Channels without
// changes are skipped, apart from layers whose note has just been set up.
void pass_channel_values(orvane_t7q_player& pl) {
    for (orvane_t7q_channel& c : pl.channels) {
        if (!c.enabled || !c.active) continue;
        const bool changed = c.changes != 0 || pl.volume_changed;
        if (changed) {
            // The product is squared, so half volume gives a quarter of the amplitude. The mute
            // scale goes in before the squaring, and its default of 0.5 has the same effect.
            float v = c.volume * c.volume_scale * pl.applied_volume;
            if (pl.muted && (c.mute_behaviour & 0x20)) v *= pl.mute_volume_scale;
            c.applied_volume = v * v;
        }
        for (orvane_t7q_layer& l : c.layers) {
            if (!changed && !l.init_note) continue;
            l.note_frequency_scale = l.frequency_scale * c.frequency_scale;
            l.note_volume = l.velocity * c.applied_volume;
            // pan_weight is the channel's share out of 128. With weight 64, layer pan 32 and
            // channel pan 96 the result is 64.
            l.note_pan = static_cast<uint8_t>(((128 - c.pan_weight) * l.pan + c.pan * c.pan_weight) >> 7);
            l.init_note = 0;
        }
        c.changes = 0;
    }
    pl.volume_changed = 0;
}

// One of the frame's three parts; false when the player failed.
bool render_part(orvane_t7q_player& pl, stereo* dry, stereo* wet, int n) {
    // The request waits until the script has brought up the effect's channel, and is tried again
    // at each part until then.
    if (pl.effect_pending && pl.effect_channel < ORVANE_T7Q_CHANNELS) {
        orvane_t7q_channel& c = pl.channels[pl.effect_channel];
        if (c.enabled && c.active) {
            c.ports[0] = 1;
            c.ports[4] = static_cast<int8_t>(pl.effect_parameter);
            c.ports[3] = 127;
            pl.effect_pending = 0;
        }
    }
    if (pl.playing && !(pl.muted && (pl.mute_behaviour & 0x80))) {
        // At the default tempo each part adds 5760: the first gives no tick, and the second
        // reaches 11520, runs one and leaves 750. A part runs at most one tick, and capping the
        // remainder stops a high tempo from piling up a backlog.
        pl.tempo_accumulator += uint32_t{pl.tempo} * pl.tempo_rate / 256;
        if (pl.tempo_accumulator > 10769) {
            const uint32_t left = pl.tempo_accumulator - 10770;
            pl.tempo_accumulator = left < 10769 ? left : 10769;
            t7q_script_tick(pl);
            if (pl.status != 0) return false;
        }
    }
    if (pl.playing && pl.fade_remaining != 0) {
        float v = pl.master_volume + pl.fade_step;
        pl.master_volume = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f
                                                      : v;
        pl.volume_changed = 1;
        // Fade state 2 ends the song when the fade is done. The slots still update below, so their
        // notes can fade out.
        if (--pl.fade_remaining == 0 && pl.fade_state == 2) {
            for (int c = 0; c < ORVANE_T7Q_CHANNELS; ++c) t7q_disable_channel(pl, c);
            pl.playing = 0;
        }
    }
    // The order matters from here: the applied volume feeds pass_channel_values, whose results
    // feed update_slot, which sets the steps and gains that render_slot uses.
    if (pl.volume_changed) pl.applied_volume = pl.master_volume * pl.fade_volume_scale;
    pass_channel_values(pl);
    for (int i = 0; i < ORVANE_T7Q_SLOTS; ++i) {
        update_slot(pl, i);
        if (pl.status != 0) return false;
    }
    // The effect's script signals its end by setting port 7 to -128. The port is not looked at
    // while the request is still pending.
    if (pl.playing && pl.effect_channel < ORVANE_T7Q_CHANNELS && !pl.effect_pending &&
        pl.channels[pl.effect_channel].ports[7] == -128) {
        for (int c = 0; c < ORVANE_T7Q_CHANNELS; ++c) t7q_disable_channel(pl, c);
        pl.playing = 0;
    }
    for (orvane_t7q_slot& s : pl.slots)
        if (s.rendering) render_slot(pl, s, dry, wet, n);
    return true;
}

}  // namespace

// Ends a layer's note with its normal release. The slot is detached with a copy of the layer's
// values and fades by itself, which leaves the layer free to start another note at once.
void t7q_release_note(orvane_t7q_player& pl, int layer) {
    orvane_t7q_layer& l = t7q_layer(pl, layer);
    const int index = l.note;
    l.note = -1;
    // Withdraws the layer from a slot it was still waiting for, or the released note would start
    // later.
    for (orvane_t7q_slot& s : pl.slots)
        if (s.wanted_layer == layer) s.wanted_layer = -1;
    // The slot may have been stolen in the meantime and belong to another layer.
    if (index < 0 || index >= ORVANE_T7Q_SLOTS || pl.slots[index].parent != layer) return;
    orvane_t7q_slot& s = pl.slots[index];
    const orvane_t7q_channel& c = channel_of(pl, layer);
    if (s.envelope_state != 6) {
        copy_layer_values(pl, s, layer);
        s.priority = 1;
        s.parent = -1;
        s.previous_layer = static_cast<int16_t>(layer);
        const uint8_t rate = l.release_rate != 0 ? l.release_rate : c.release_rate;
        // A rate of 128 lowers the envelope by 0.05 per update, so a full level lasts 20 updates.
        // The sustain is a share of the level at the moment of release: 64 at level 0.8 holds at
        // 0.2.
        s.release_step = static_cast<float>(rate) / 2560.0f;
        s.sustain = static_cast<float>(c.sustain) * s.envelope_current / 256.0f;
        s.envelope_actions |= kDecay;
    }
    s.pool_state = 2;
    s.order_key = t7q_key_down(pl);
}

// Finds a slot for the layer's note. It tries the layer's former slot if the policy asks for it,
// then a free slot, then a fading one, and last steals from a note of lower priority. Except with
// a free slot, the note starts later, when update_slot finds the old sound finished. If nothing
// fits, the note is dropped.
void t7q_allocate_note(orvane_t7q_player& pl, int layer) {
    orvane_t7q_layer& l = t7q_layer(pl, layer);
    const orvane_t7q_channel& c = channel_of(pl, layer);
    auto wait_for_layer = [&](orvane_t7q_slot& s) {
        s.wanted_layer = static_cast<int16_t>(layer);
        s.pool_state = 3;
        s.order_key = t7q_key_up(pl);
    };
    if ((c.allocation_policy & 1) && l.last_note >= 0 && l.last_note < ORVANE_T7Q_SLOTS) {
        orvane_t7q_slot& s = pl.slots[l.last_note];
        // The slot must have last belonged to this layer and have no other layer waiting for it.
        if (s.previous_layer == layer && s.wanted_layer < 0) {
            s.priority = 1;
            s.release_step = kFastRelease;
            s.envelope_actions |= kRelease;
            wait_for_layer(s);
            return;
        }
    }
    int best = -1;
    for (int i = 0; i < ORVANE_T7Q_SLOTS; ++i)
        if (pl.slots[i].pool_state == 0 && (best < 0 || pl.slots[i].order_key > pl.slots[best].order_key)) best = i;
    if (best >= 0) {
        orvane_t7q_slot& s = pl.slots[best];
        begin_note(pl, best, layer);
        l.note_playing = 1;
        s.portamento_position = 0.0f;
        s.order_key = t7q_key_down(pl);
        return;
    }
    // Released slots get falling keys, so the highest key is the one that has been fading longest.
    for (int i = 0; i < ORVANE_T7Q_SLOTS; ++i)
        if (pl.slots[i].pool_state == 2 && (best < 0 || pl.slots[i].order_key > pl.slots[best].order_key)) best = i;
    if (best >= 0) {
        orvane_t7q_slot& s = pl.slots[best];
        s.priority = 1;
        s.release_step = kFastRelease;
        s.envelope_actions |= kRelease;
        wait_for_layer(s);
        return;
    }
    for (int i = 0; i < ORVANE_T7Q_SLOTS; ++i) {
        const orvane_t7q_slot& s = pl.slots[i];
        if (s.pool_state != 1) continue;
        // The lowest priority goes first, and the highest order key decides between equals.
        if (best < 0 || s.priority < pl.slots[best].priority ||
            (s.priority == pl.slots[best].priority && s.order_key > pl.slots[best].order_key))
            best = i;
    }
    // An equal priority is not enough to steal a slot.
    if (best < 0 || pl.slots[best].priority >= c.note_priority) return;
    fast_release(pl, best);
    wait_for_layer(pl.slots[best]);
}

void t7q_start_vibrato(orvane_t7q_player& pl, int index, int layer) {
    orvane_t7q_slot& s = pl.slots[index];
    const orvane_t7q_layer& l = t7q_layer(pl, layer);
    const orvane_t7q_channel& c = channel_of(pl, layer);
    s.vibrato_factor = 1.0f;
    s.portamento_factor = 1.0f;
    s.vibrato_active = 1;
    s.vibrato_time = 0.0f;
    s.vibrato_channel = static_cast<uint8_t>(layer >> 2);
    // With a change time the value starts from the channel's start value, and approach then moves
    // it to the target; without one it begins at the target.
    s.vibrato_extent = static_cast<float>(c.vibrato_extent_time == 0 ? c.vibrato_extent_target : c.vibrato_extent_start);
    s.vibrato_rate = static_cast<float>(c.vibrato_rate_time == 0 ? c.vibrato_rate_target : c.vibrato_rate_start);
    s.vibrato_delay = c.vibrato_delay;
    s.vibrato_extent_time = 0;
    s.vibrato_rate_time = 0;
    s.portamento_extent = l.portamento_extent;
    s.portamento_position = l.portamento_position;
    s.portamento_speed = l.portamento_speed;
    s.portamento_mode = l.portamento_mode;
}

void t7q_rebuild_wave(orvane_t7q_player& pl, int index, int layer) {
    orvane_t7q_slot& s = pl.slots[index];
    const uint32_t old_length = 64u >> s.octave;
    build_wave(s, t7q_layer(pl, layer));
    const uint32_t new_length = 64u >> s.octave;
    if (old_length != new_length) {
        const uint64_t r = s.resample_position;
        // Rescales the position to the new cycle length; from 64 to 32 steps it is halved.
        // Quotient and remainder are multiplied separately so the product stays small. render_slot
        // compares positions within a single step, so this causes no extra fetches.
        s.resample_position = r / old_length * new_length + r % old_length * new_length / old_length;
    }
}

void orvane_t7q_player_start(orvane_t7q_player* player, const orvane_t7q_sequence* view) {
    if (player == nullptr || view == nullptr || view->payload == nullptr) return;
    reset(*player, *view);
}

uint32_t orvane_t7q_player_start_effect(orvane_t7q_player* player, const orvane_t7q_sequence* view, uint32_t effect,
                                        uint32_t parameter) {
    if (player == nullptr || view == nullptr || view->payload == nullptr || effect > 7 || parameter >= 128 ||
        view->effect_entries[effect] == 0)
        return ORVANE_T7Q_INVALID_ARGUMENT;
    // The reset clears the whole player, so the effect fields have to be set after it.
    reset(*player, *view);
    // The channel is held above the low four bits of the entry: 0x93 means channel 9.
    player->effect_channel = static_cast<uint8_t>(view->effect_entries[effect] >> 4);
    player->effect_parameter = static_cast<uint8_t>(parameter);
    player->effect_pending = 1;
    return ORVANE_T7Q_OK;
}

// Silences the player at once, since mix returns early when sounding is clear. Notes get no
// release.
void orvane_t7q_player_stop(orvane_t7q_player* player) {
    if (player == nullptr) return;
    player->playing = 0;
    player->sounding = 0;
}

int orvane_t7q_player_playing(const orvane_t7q_player* player) { return player != nullptr ? player->sounding : 0; }

// Adds one frame to what the buffer already holds. When the player is stopped, paused or failed,
// or fails during this call, the buffer is left as it was.
uint32_t orvane_t7q_player_mix(orvane_t7q_player* player, int16_t* frame) {
    if (player == nullptr || frame == nullptr) return ORVANE_T7Q_INVALID_ARGUMENT;
    orvane_t7q_player& pl = *player;
    if (pl.status != 0) return pl.status;
    if (!pl.sounding || pl.paused) return 0;
    stereo dry[ORVANE_T7Q_FRAME] = {};
    stereo wet[ORVANE_T7Q_FRAME] = {};
    for (int k = 0; k < 3; ++k) {
        // Multiplying before dividing spreads the frame over the three parts without losing
        // samples when its length is not a multiple of 3.
        const int begin = k * ORVANE_T7Q_FRAME / 3;
        const int end = (k + 1) * ORVANE_T7Q_FRAME / 3;
        if (!render_part(pl, dry + begin, wet + begin, end - begin)) return pl.status;
    }
    for (int i = 0; i < ORVANE_T7Q_FRAME; ++i) {
        for (int side = 0; side < 2; ++side) {
            // The line gives back what was written one line length ago. It is fed again with 5/8
            // of that plus the new reverb mix, so each echo is weaker than the last.
            int16_t& line = pl.reverb_line[pl.reverb_index][side];
            const int32_t d = line;
            line = static_cast<int16_t>(clamp32(int64_t{d} * 5 / 8 + wet[i][side], -32768, 32767));
            // A gain of 256 leaves the level unchanged.
            const int64_t added = (int64_t{d} + dry[i][side]) * pl.gain >> 8;
            frame[2 * i + side] = static_cast<int16_t>(clamp32(frame[2 * i + side] + added, -32768, 32767));
        }
        pl.reverb_index = static_cast<uint16_t>((pl.reverb_index + 1) % ORVANE_T7Q_REVERB_LENGTH);
    }
    // Once the script has ended, the output goes on until no slot is held, fading or rendering.
    if (!pl.playing) {
        bool busy = false;
        for (const orvane_t7q_slot& s : pl.slots) busy = busy || s.priority > 0 || s.rendering;
        if (!busy) pl.sounding = 0;
    }
    return 0;
}
