/*
 * Turns a byte stream of track commands into stereo samples that are added to the caller's buffer.
 * The mix call walks the output frames and, once in 54 or 55 of them, runs a sequencer tick. That
 * tick first converts the tempo into zero or more tempo ticks, which count down note lengths and
 * run track commands, and then moves the envelopes and recomputes the gains and step that voices
 * use until the next tick. Notes claim a voice from a shared pool or retune a tied one. All state
 * sits in the player record, so start has to fill it before mixing, and a failed command leaves a
 * status that later mix calls return unchanged.
 */
#include "audio/wrz_player.h"

#include <cstdint>

#include "base/payload_bytes.h"

namespace {

// Tenths of a decibel for a 7-bit level: 127 gives 0 and 64 gives about -60, half amplitude. Entry
// 0 is so low that a sum containing it stays under the -722 cutoff and comes out silent.
constexpr int16_t kAttenuation[128] = {
    -32768, -421, -361, -325, -300, -281, -265, -252, -240, -230, -221, -212, -205, -198, -192, -186, -180, -175, -170,
    -165, -161, -156, -152, -148, -145, -141, -138, -134, -131, -128, -125, -122, -120, -117, -114, -112, -110, -107,
    -105, -103, -100, -98, -96, -94, -92, -90, -88, -86, -85, -83, -81, -79, -78, -76, -74, -73, -71,
    -70, -68, -67, -65, -64, -62, -61, -60, -58, -57, -56, -54, -53, -52, -51, -49, -48, -47, -46,
    -45, -43, -42, -41, -40, -39, -38, -37, -36, -35, -34, -33, -32, -31, -30, -29, -28, -27, -26,
    -25, -24, -23, -23, -22, -21, -20, -19, -18, -17, -17, -16, -15, -14, -13, -13, -12, -11, -10,
    -10, -9, -8, -7, -7, -6, -5, -4, -4, -3, -2, -1, -1, 0};
// Attack multipliers for settings 109 to 127, indexed by 127 minus the setting, so 127 maps to 0
// and reaches full level in one step.
constexpr uint8_t kSlowAttack[19] = {0, 1, 5, 14, 26, 38, 51, 63, 73, 84, 92, 100, 109, 116, 123, 127, 132, 137, 143};
// Has 33 entries rather than 32 because the mirrored quarters read index 32, the peak.
constexpr int8_t kQuarterSine[33] = {0, 6, 12, 19, 25, 31, 37, 43, 49, 54, 60, 65, 71, 76, 81, 85, 90,
                                     94, 98, 102, 106, 109, 112, 115, 117, 120, 122, 123, 125, 126, 126, 127, 127};
constexpr int16_t kImaStep[89] = {
    7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28,
    31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80, 88, 97, 107, 118,
    130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494,
    544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066,
    2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int8_t kImaIndex[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

constexpr uint64_t kTickPeriod = 1835311104u;
constexpr uint64_t kTickAdd = 33513982u;
// Limit for one track within one tempo tick; it stops a jump loop that contains no wait from
// hanging the mix call.
constexpr uint32_t kCommandBudget = 4096;
constexpr uint64_t kNoisePeriod = 32767;  // the noise register's cycle from 0x7FFF

int32_t clamp32(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(v < lo ? lo : v > hi ? hi
                                                                                                      : v); }
// The mask keeps the index inside the table for full-byte settings from the stream, so 128 reads
// entry 0 and is silent.
int16_t att(int index) { return kAttenuation[index & 0x7F]; }

// One cycle is 128 steps, folded onto the quarter table: 16 reads entry 16 (90), 48 mirrors to the
// same entry, and 80 and 112 give -90.
int32_t sine7(uint32_t m) {
    m &= 0x7F;
    if (m < 32) return kQuarterSine[m];
    if (m < 64) return kQuarterSine[64 - m];
    if (m < 96) return -kQuarterSine[m - 64];
    return -kQuarterSine[128 - m];
}

// ---- Voices ----

void adpcm_decode(orvane_wrz_voice& v) {
    // The decoder state depends on all earlier codes, so the state from just before the loop's
    // first sample is kept here and put back when advance wraps. Without it the second pass would
    // start from the state at the loop's end.
    if (v.loops && v.position == v.loop_start && !v.loop_saved) {
        v.saved_predictor = v.adpcm_predictor;
        v.saved_index = v.adpcm_index;
        v.loop_saved = 1;
    }
    // Two samples share a byte, low half first, after a 4-byte header that holds the starting
    // predictor and step index.
    const uint8_t byte = v.data[4 + v.position / 2];
    const uint32_t code = (v.position & 1) ? (byte >> 4) : (byte & 0x0F);
    const int32_t step = kImaStep[v.adpcm_index];
    // The eighth of a step is added even for code 0. With step 7, code 7 gives 0 + 7 + 3 + 1 = 11
    // and code 15 gives -11.
    int32_t diff = step >> 3;
    if (code & 4) diff += step;
    if (code & 2) diff += step >> 1;
    if (code & 1) diff += step >> 2;
    if (code & 8) diff = -diff;
    v.adpcm_predictor = clamp32(int64_t{v.adpcm_predictor} + diff, -32767, 32767);
    // The clamp keeps the next lookup inside the 89-entry step table.
    v.adpcm_index = clamp32(int64_t{v.adpcm_index} + kImaIndex[code & 7], 0, 88);
    v.current = static_cast<int16_t>(v.adpcm_predictor);
}

// Loads the sample at the current position. For the compressed format this also changes the
// decoder state, so it must run exactly once per position and in order; the plain formats can be
// read at any position.
void decode(orvane_wrz_voice& v) {
    switch (v.format) {
        case 0: v.current = static_cast<int16_t>(static_cast<int8_t>(v.data[v.position]) * 256); break;
        case 1: v.current = orvane_le16s(v.data + 2 * size_t{v.position}); break;
        default: adpcm_decode(v); break;
    }
}

// Moves the voice one source sample on; false when the voice has finished.
bool advance(orvane_wrz_voice& v) {
    v.previous = v.current;
    if (v.kind == 3) {
        const uint16_t s = v.noise;
        // The output comes from the bit about to be shifted out. A set bit also feeds back through
        // 0x6000, which keeps the register from reaching zero.
        v.current = (s & 1) ? -32767 : 32767;
        v.noise = static_cast<uint16_t>((s >> 1) ^ ((s & 1) ? 0x6000 : 0));
        return true;
    }
    if (v.kind == 2) {
        v.square_step = static_cast<uint8_t>((v.square_step + 1) & 7);
        // The wave has 8 steps and is high while the step is at most duty, so duty 3 gives four
        // high and four low steps, and duty 7 or more stays high.
        v.current = v.square_step > v.duty ? -32767 : 32767;
        return true;
    }
    // Second stage of ending a sample: the step before set current to 0, so the output has already
    // slid from the last sample to silence and the voice can be freed.
    if (v.ended) {
        v.active = 0;
        return false;
    }
    ++v.position;
    if (v.position >= v.length) {
        if (v.loops) {
            v.position = v.loop_start;
            if (v.format == 2) {
                v.adpcm_predictor = v.saved_predictor;
                v.adpcm_index = v.saved_index;
                v.loop_saved = 0;
            }
            decode(v);
        } else {
            // The voice stays active for one more source sample, so interpolation runs down to 0
            // instead of cutting off with a click.
            v.ended = 1;
            v.current = 0;
        }
        return true;
    }
    decode(v);
    return true;
}

// A high pitch can move a voice hundreds of thousands of source samples in one output frame.
// Square waves, noise and sample loops repeat, so whole periods are skipped: the last two values
// (all the output uses) come out the same.
uint64_t shorten(const orvane_wrz_voice& v, uint64_t n) {
    uint64_t period = 0;
    if (v.kind == 2) period = 8;
    if (v.kind == 3) period = kNoisePeriod;
    // A sample repeats only from its loop start on, so a voice still in its lead-in gets no
    // shortcut. Once inside, the restored decoder state makes compressed loops repeat exactly as
    // well.
    if (v.kind == 1 && v.loops && v.position >= v.loop_start) period = v.length - v.loop_start;
    if (period == 0 || n <= period + 1) return n;
    // At least period + 1 steps remain, and what is dropped is a whole number of periods. With
    // period 8 and n = 20 this gives 9 + 11 % 8 = 12, which leaves out 8 steps.
    return period + 1 + (n - period - 1) % period;
}

// Runs once per sequencer tick. Levels are 1/128 of a tenth of a decibel, 0 being full. Attack
// shrinks the level by a factor, decay and release subtract a fixed amount, and of these phases
// only release frees the voice, so a voice that has decayed to silence still occupies its slot.
void envelope_step(orvane_wrz_voice& v) {
    switch (v.envelope_phase) {
        case 0: {
            const int64_t p = int64_t{v.attack_rate} * v.envelope_level;
            v.envelope_level = static_cast<int32_t>(p / 256);
            // This range means the division above gave 0, so full level is reached. The rate is at
            // most 255, so truncation towards zero makes the level shrink each time and the attack
            // is sure to end.
            if (p >= -255 && p <= 255) v.envelope_phase = 1;
            break;
        }
        case 1:
            v.envelope_level -= v.decay_rate;
            if (v.envelope_level <= v.sustain_level) {
                v.envelope_level = v.sustain_level;
                v.envelope_phase = 2;
            }
            break;
        case 2: break;
        default:
            v.envelope_level -= v.release_rate;
            if (v.envelope_level <= ORVANE_WRZ_SILENCE) v.active = 0;
            break;
    }
}

// Recomputes what the mixer needs from the voice and from its track's current settings, so volume,
// pan and bend changes reach notes that already sound. Must follow envelope_step in a tick to use
// the new level.
void gains_and_step(orvane_wrz_player& pl, orvane_wrz_voice& v) {
    const orvane_wrz_track& t = pl.tracks[v.owner & 15];
    int32_t m = 0;
    // The phase stands still until the delay has run out, so modulation enters at the sine's zero
    // crossing without a jump.
    if (v.modulation_depth != 0 && v.modulation_delay_counter >= v.modulation_delay)
        m = int32_t{v.modulation_depth} * v.modulation_range * sine7(v.modulation_phase >> 8);
    if (v.modulation_delay_counter < v.modulation_delay)
        ++v.modulation_delay_counter;
    else
        v.modulation_phase = static_cast<uint16_t>((v.modulation_phase + v.modulation_speed * 64u) & 0x7FFF);

    // Pitch is in 1/64 semitone. A bend of -128 with range 2 gives -128, two semitones down; the
    // player's offset is in 1/256 semitone, hence the division by 4.
    int64_t pitch = (int32_t{v.key} - v.root_key) * 64 + int32_t{t.pitch_bend} * t.bend_range / 2 + pl.pitch_offset / 4;
    if (v.sweep_length != 0 && v.sweep_counter < v.sweep_length) {
        // The offset shrinks linearly, from all of sweep_pitch on the first tick towards 0, so the
        // note lands on its own key.
        pitch += int64_t{v.sweep_pitch} * (v.sweep_length - v.sweep_counter) / v.sweep_length;
        ++v.sweep_counter;
    }
    // Decibels add where gains would multiply, so all volume stages are summed here and converted
    // once below.
    int32_t attenuation = att(v.velocity) + (v.envelope_level >> 7) + att(t.volume) + att(t.expression) +
                          att(pl.master_volume) + att(pl.view.sequence_volume);
    // Both pans are centred on 64, so one 64 is taken off to keep two centred values at 64.
    int32_t pan = int32_t{t.pan} + v.region_pan - 64;
    if (v.modulation_type == 2)
        pan += m >> 8;
    else if (v.modulation_type == 1)
        attenuation += (m * 60) >> 14;
    else
        pitch += m >> 8;

    const int64_t amplitude = orvane_wrz_amplitude(attenuation);
    // Gain 256 is unity, so the result stays 16.16.
    const int64_t scaled = (int64_t{pl.gain} * amplitude) >> 8;
    const int32_t p = clamp32(pan, 0, 127);
    v.left_gain = static_cast<int32_t>((127 - p) * scaled / 127);
    v.right_gain = static_cast<int32_t>(p * scaled / 127);

    // Limits the shift to ten octaves either way, which bounds the ratio and keeps the 64-bit
    // product below from overflowing.
    const int64_t clamped = pitch < -7680 ? -7680 : pitch > 7680 ? 7680
                                                                 : pitch;
    // An octave is 768 pitch units, and 768 x 256 / 3 = 65536 is exactly 1.0 in the exponent's
    // 16.16 form.
    const uint64_t ratio = static_cast<uint64_t>(orvane_wrz_exp2(static_cast<int32_t>(clamped * 256 / 3)));
    // Steps per output frame with 24 fraction bits. 5617941 / 2^24 x 10512 is 3520 steps a second,
    // so an 8-step square wave at its root key sounds at 440 Hz.
    uint64_t base = 5617941;
    // The source rate is 16756991 / timer. Timer 1594 gives about 10512.5 a second, nearly one
    // source sample per output frame.
    if (v.kind == 1) base = ((uint64_t{16756991} << 32) / (uint64_t{v.timer} * 10512)) >> 8;
    // 24 + 16 fraction bits less 8 leaves the 32 that phase uses.
    v.step = (base * ratio) >> 8;
}

// Voices move to the release phase and fade out rather than stop. The tie is dropped too, so the
// next tied note claims a fresh voice.
void release_track_voices(orvane_wrz_player& pl, int track) {
    for (orvane_wrz_voice& v : pl.voices)
        if (v.active && v.owner == track && v.envelope_phase != 3) v.envelope_phase = 3;
    pl.tracks[track].tied_voice = 255;
}

// ---- Tracks ----

void reset_track(orvane_wrz_track& t, uint32_t position) {
    t = orvane_wrz_track{};
    t.position = position;
    t.active = 1;
    t.note_wait = 1;
    t.volume = 127;
    t.expression = 127;
    t.pan = 64;
    t.priority = 64;
    t.bend_range = 2;
    t.portamento_key = 60;
    // 255 stands for no override: note then takes the value from the region.
    t.attack = t.decay = t.sustain = t.release = 255;
    t.modulation_speed = 16;
    t.modulation_range = 1;
    t.tied_voice = 255;
}

// Reads operands at the track's position. The first failure sticks: later reads return 0 without
// moving, and later fail calls keep the first status, so a command can read all its operands and
// test failed once.
struct reader {
    orvane_wrz_player& pl;
    orvane_wrz_track& t;
    bool failed = false;

    void fail(uint32_t status) {
        if (failed) return;
        failed = true;
        pl.status = status;
        pl.playing = 0;
    }
    uint8_t byte() {
        if (failed) return 0;
        if (t.position >= pl.view.event_size) {
            fail(ORVANE_WRZ_OUT_OF_RANGE);
            return 0;
        }
        return pl.view.payload[pl.view.event_offset + t.position++];
    }
    int32_t u16() {
        // The low byte is read in its own statement because the operands of | have no fixed
        // evaluation order.
        const uint32_t lo = byte();
        return static_cast<int32_t>(lo | (uint32_t{byte()} << 8));
    }
    int32_t i16() { return static_cast<int16_t>(static_cast<uint16_t>(u16())); }
    uint32_t u24() {
        const uint32_t a = byte();
        const uint32_t b = byte();
        return a | (b << 8) | (uint32_t{byte()} << 16);
    }
    // Seven bits per byte, highest group first, with bit 7 meaning that more follow: 0x81 0x00 is
    // 128. Four bytes give at most 28 bits, so the result is not negative; a fourth byte that
    // still asks for more is a failure.
    int32_t varlen() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t b = byte();
            value = (value << 7) | (b & 0x7F);
            if (!(b & 0x80)) return static_cast<int32_t>(value);
        }
        fail(ORVANE_WRZ_OUT_OF_RANGE);
        return 0;
    }
};

enum arg_kind { ARG_BYTE,
                ARG_SBYTE,
                ARG_U16,
                ARG_I16,
                ARG_VARLEN };

uint32_t next_random(orvane_wrz_player& pl) {
    // Wraps modulo 2^32. The upper half is returned because the low bits of such a generator
    // repeat with short periods.
    pl.random_state = pl.random_state * 1664525u + 1013904223u;
    return pl.random_state >> 16;
}

// A prefix changes how the operand is encoded, not just its value: mode 1 reads two 16-bit bounds
// and mode 2 a variable index, whatever kind says. Results may then lie outside the range of kind,
// so callers clamp or narrow them.
int32_t argument(reader& r, int mode, arg_kind kind) {
    if (mode == 1) {
        const int32_t lo = r.i16();
        const int32_t hi = r.i16();
        if (r.failed || lo > hi) return lo;
        // Both bounds are included: -2 and 3 give a remainder of 0 to 5, hence -2 to 3.
        return lo + static_cast<int32_t>(next_random(r.pl) % static_cast<uint32_t>(hi - lo + 1));
    }
    if (mode == 2) {
        const uint8_t index = r.byte();
        if (index > 31) {
            r.fail(ORVANE_WRZ_UNSUPPORTED_COMMAND);
            return 0;
        }
        return r.pl.variables[index];
    }
    switch (kind) {
        case ARG_BYTE: return r.byte();
        case ARG_SBYTE: return static_cast<int8_t>(r.byte());
        case ARG_U16: return r.u16();
        case ARG_I16: return r.i16();
        default: return r.varlen();
    }
}

// Prefers a free voice, then the quietest one in release whatever its priority, then the lowest
// priority strictly below the new note's. Equal priority does not steal, and -1 means the note
// gets no voice.
int pick_voice(const orvane_wrz_player& pl, uint8_t priority) {
    for (int i = 0; i < ORVANE_WRZ_VOICES; ++i)
        if (!pl.voices[i].active) return i;
    int best = -1;
    for (int i = 0; i < ORVANE_WRZ_VOICES; ++i) {
        const orvane_wrz_voice& v = pl.voices[i];
        if (v.envelope_phase == 3 && (best < 0 || v.envelope_level < pl.voices[best].envelope_level)) best = i;
    }
    if (best >= 0) return best;
    for (int i = 0; i < ORVANE_WRZ_VOICES; ++i) {
        const orvane_wrz_voice& v = pl.voices[i];
        if (v.priority < priority && (best < 0 || v.priority < pl.voices[best].priority)) best = i;
    }
    return best;
}

uint16_t rate_of(uint8_t d) {
    d &= 0x7F;
    if (d == 127) return 65535;
    if (d == 126) return 15360;
    // Splitting off 126 above avoids a zero divisor. The two formulas nearly meet: 49 gives 99 and
    // 50 gives 7680 / 76 = 101.
    if (d >= 50) return static_cast<uint16_t>(7680 / (126 - d));
    return static_cast<uint16_t>(2 * d + 1);
}

// Starts a note, or retunes the track's tied voice while that still sounds. Retuning keeps the
// envelope, sample position and phase and replaces key, velocity, length and sweep. Even when no
// region or voice is found, the track still waits for the length, so its timing holds.
void note(orvane_wrz_player& pl, int ti, uint8_t k, uint8_t velocity, int32_t length) {
    orvane_wrz_track& t = pl.tracks[ti];
    const uint8_t key = static_cast<uint8_t>(clamp32(int32_t{k} + t.transpose, 0, 127));
    int vi = -1;
    // The owner test matters because another track may have taken the voice since the tie was
    // made.
    if (t.tie && t.tied_voice < 16 && pl.voices[t.tied_voice].active && pl.voices[t.tied_voice].owner == ti)
        vi = t.tied_voice;
    if (vi < 0) {
        const uint8_t* region = nullptr;
        if (t.program < pl.view.program_count) {
            const uint8_t* prog = pl.view.payload + pl.view.program_offset + t.program * 4u;
            const uint32_t first = orvane_le16(prog);
            const uint32_t count = orvane_le16(prog + 2);
            for (uint32_t i = 0; i < count && region == nullptr; ++i) {
                const uint8_t* r = pl.view.payload + pl.view.region_offset + (first + i) * 12u;
                // The first region whose key range holds the key wins. With no match, or a program
                // past the table, region stays null and no voice is claimed.
                if (r[0] <= key && key <= r[1]) region = r;
            }
        }
        if (region != nullptr) vi = pick_voice(pl, t.priority);
        if (vi >= 0) {
            orvane_wrz_voice& v = pl.voices[vi];
            // Clears everything left by the former note, including phase, gains and loop state;
            // the zero envelope_phase is the attack.
            v = orvane_wrz_voice{};
            v.kind = region[2];
            v.root_key = region[3];
            v.region_pan = region[8];
            const uint8_t a = (t.attack != 255 ? t.attack : region[4]) & 0x7F;
            const uint8_t d = (t.decay != 255 ? t.decay : region[5]) & 0x7F;
            const uint8_t s = (t.sustain != 255 ? t.sustain : region[6]) & 0x7F;
            const uint8_t rl = (t.release != 255 ? t.release : region[7]) & 0x7F;
            // Settings below 109 give 255 down to 147, and the table carries on from 143: setting
            // 100 gives 155, setting 120 gives entry 7, which is 63.
            v.attack_rate = a < 109 ? static_cast<uint8_t>(255 - a) : kSlowAttack[127 - a];
            v.decay_rate = rate_of(d);
            v.release_rate = rate_of(rl);
            v.sustain_level = att(s) * 128;
            v.envelope_level = ORVANE_WRZ_SILENCE;
            v.priority = t.priority;
            // The field's meaning depends on the kind: a duty for square waves, an index into the
            // 24-byte sample records for samples.
            const uint16_t value = orvane_le16(region + 10);
            if (v.kind == 2) v.duty = static_cast<uint8_t>(value);
            if (v.kind == 1) {
                const uint8_t* smp = pl.view.payload + pl.view.sample_offset + value * 24u;
                v.format = smp[0];
                v.loops = smp[1];
                v.timer = orvane_le16(smp + 4);
                v.loop_start = orvane_le32(smp + 8);
                v.length = orvane_le32(smp + 12);
                v.data = pl.view.payload + orvane_le32(smp + 16);
                if (v.format == 2) {
                    // The header state must be in place before the first decode, which also saves
                    // it when the loop starts at sample 0.
                    v.adpcm_predictor = orvane_le16s(v.data);
                    v.adpcm_index = v.data[2] > 88 ? 88 : v.data[2];
                }
                decode(v);
            }
            if (v.kind == 3) v.noise = 0x7FFF;
            // Equal values make interpolation begin on the first sample instead of ramping up from
            // 0.
            v.previous = v.current;
            v.active = 1;
            v.owner = static_cast<uint8_t>(ti);
            v.modulation_depth = t.modulation_depth;
            v.modulation_speed = t.modulation_speed;
            v.modulation_type = t.modulation_type;
            v.modulation_range = t.modulation_range;
            v.modulation_delay = t.modulation_delay;
            if (t.tie) t.tied_voice = static_cast<uint8_t>(vi);
        }
    }
    if (vi >= 0) {
        orvane_wrz_voice& v = pl.voices[vi];
        v.key = key;
        v.velocity = velocity & 0x7F;
        // Tied notes and lengths of 0 or less do not time out; they end through a release, the end
        // of their sample or a steal.
        v.note_length = (t.tie && t.tied_voice == vi) || length <= 0 ? -1 : length;
        int64_t sweep = t.sweep_pitch;
        // Starts the glide at the earlier key: from 60 to 72 adds -768, an octave below the new
        // note.
        if (t.portamento_on) sweep += (int32_t{t.portamento_key} - key) * 64;
        v.sweep_pitch = static_cast<int16_t>(clamp32(sweep, -32768, 32767));
        v.sweep_counter = 0;
        const uint64_t magnitude = static_cast<uint64_t>(sweep < 0 ? -sweep : sweep);
        if (sweep == 0)
            v.sweep_length = 0;
        else if (t.portamento_time != 0)
            v.sweep_length = static_cast<uint32_t>((uint64_t{t.portamento_time} * t.portamento_time * magnitude) >> 11);
        else
            v.sweep_length = pl.tempo == 0 ? 0 : static_cast<uint32_t>(uint64_t(uint32_t(length)) * 240 / pl.tempo);
    }
    t.portamento_key = key;
    if (t.note_wait) {
        t.wait = length;
        // A zero length holds the track until its voices have all ended, release tails included.
        if (length == 0) t.waiting_for_voices = 1;
    }
}

// Variables are shared by all tracks, while the comparison result belongs to the track and is what
// a conditional prefix tests later.
void variable_op(orvane_wrz_player& pl, orvane_wrz_track& t, uint8_t op, uint8_t index, int32_t n) {
    int16_t& var = pl.variables[index];
    const int32_t v = var;
    // Results are kept as signed 16-bit values; the arithmetic wraps in unsigned form.
    auto store = [&](uint32_t value) { var = static_cast<int16_t>(static_cast<uint16_t>(value)); };
    switch (op) {
        case 0xB0: store(static_cast<uint32_t>(n)); break;
        case 0xB1: store(static_cast<uint32_t>(v) + static_cast<uint32_t>(n)); break;
        case 0xB2: store(static_cast<uint32_t>(v) - static_cast<uint32_t>(n)); break;
        case 0xB3: store(static_cast<uint32_t>(v) * static_cast<uint32_t>(n)); break;
        case 0xB4:
            // Division by zero leaves the variable as it was.
            if (n != 0) store(static_cast<uint32_t>(v / n));
            break;
        case 0xB5:
            // A negative count shifts right and keeps the sign. Counts are taken modulo 16, so 16
            // shifts by nothing.
            if (n >= 0)
                store(static_cast<uint32_t>(v) << (n & 15));
            else
                store(static_cast<uint32_t>(v >> ((-n) & 15)));
            break;
        case 0xB6: {
            const uint32_t h = next_random(pl);
            // The range includes n on both sides of zero: 5 gives 0 to 5 and -5 gives -5 to 0.
            if (n >= 0)
                store(h % static_cast<uint32_t>(n + 1));
            else
                store(0u - h % static_cast<uint32_t>(1 - n));
            break;
        }
        case 0xB8: t.condition = v == n; break;
        case 0xB9: t.condition = v >= n; break;
        case 0xBA: t.condition = v > n; break;
        case 0xBB: t.condition = v <= n; break;
        case 0xBC: t.condition = v < n; break;
        case 0xBD: t.condition = v != n; break;
        default: break;
    }
}

// Runs one command of track ti; false when the player has failed.
bool command(orvane_wrz_player& pl, int ti) {
    orvane_wrz_track& t = pl.tracks[ti];
    reader r{pl, t};
    const uint32_t start = t.position;
    bool conditional = false;
    int mode = 0;
    uint8_t op = r.byte();
    // Prefixes may be stacked in any order, and the later of 0xA0 and 0xA1 wins.
    while (!r.failed && op >= 0xA0 && op <= 0xA2) {
        if (op == 0xA2) conditional = true;
        else mode = op == 0xA0 ? 1 : 2;
        op = r.byte();
    }
    // Operands are read even when the condition is false, because the position must move past them
    // to the next command. A random operand therefore still advances the generator.
    const bool effect = !conditional || t.condition;
    auto fail_here = [&](uint32_t status) { r.fail(status); };
    if (!r.failed) {
        if (op < 0x80) {
            const uint8_t velocity = r.byte();
            // The prefix applies to the length, not to the velocity.
            const int32_t length = argument(r, mode, ARG_VARLEN);
            if (!r.failed && effect) note(pl, ti, op, velocity, length);
        } else if (op >= 0xB0 && op <= 0xBD && op != 0xB7) {
            const uint8_t index = r.byte();
            const int32_t n = argument(r, mode, ARG_I16);
            if (!r.failed && index > 31) fail_here(ORVANE_WRZ_UNSUPPORTED_COMMAND);
            if (!r.failed && effect) variable_op(pl, t, op, index, n);
        } else if (op == 0x93) {
            const uint8_t track = r.byte();
            const uint32_t pos = r.u24();
            if (!r.failed && effect) {
                if (track > 15 || pos >= pl.view.event_size)
                    fail_here(ORVANE_WRZ_OUT_OF_RANGE);
                else if (track != ti)
                    reset_track(pl.tracks[track], pos);
            }
        } else if (op == 0x94 || op == 0x95) {
            const uint32_t pos = r.u24();
            if (!r.failed && effect) {
                // Calls and loops share one three-entry stack, so they can nest three deep in
                // total.
                if (pos >= pl.view.event_size || (op == 0x95 && t.stack_depth >= 3)) {
                    fail_here(ORVANE_WRZ_OUT_OF_RANGE);
                } else {
                    if (op == 0x95) {
                        t.return_position[t.stack_depth] = t.position;
                        t.loop_counter[t.stack_depth] = 0;
                        ++t.stack_depth;
                    }
                    t.position = pos;
                }
            }
        } else if (op == 0xFC || op == 0xFD) {
            if (effect && t.stack_depth > 0) {
                const int top = t.stack_depth - 1;
                if (op == 0xFD) {
                    t.stack_depth = static_cast<uint8_t>(top);
                    t.position = t.return_position[top];
                } else if (t.loop_counter[top] == 0) {
                    t.position = t.loop_start[top];
                } else if (t.loop_counter[top]-- == 1) {
                    t.stack_depth = static_cast<uint8_t>(top);
                } else {
                    t.position = t.loop_start[top];
                }
            }
        } else if (op == 0xFF) {
            if (effect) {
                t.active = 0;
                release_track_voices(pl, ti);
            }
        } else if (op == 0x80 || op == 0x81 || (op >= 0xC0 && op <= 0xD6) || op == 0xE0 || op == 0xE1 ||
                   op == 0xE3 || op == 0xFE) {
            const arg_kind kind = (op == 0x80 || op == 0x81)   ? ARG_VARLEN
                                  : (op == 0xC3 || op == 0xC4) ? ARG_SBYTE
                                  : (op == 0xE3)               ? ARG_I16
                                  : (op >= 0xE0)               ? ARG_U16
                                                               : ARG_BYTE;
            const int32_t n = argument(r, mode, kind);
            const auto b = static_cast<uint8_t>(n);
            if (!r.failed && effect) {
                switch (op) {
                    // A wait of 0 or less does not pause: the track carries on with its next
                    // command in the same tick.
                    case 0x80: t.wait = n; break;
                    case 0x81: t.program = static_cast<uint16_t>(n); break;
                    case 0xC0: t.pan = static_cast<uint8_t>(clamp32(n, 0, 127)); break;
                    case 0xC1: t.volume = b; break;
                    case 0xC2: pl.master_volume = b; break;
                    case 0xC3: t.transpose = static_cast<int8_t>(b); break;
                    case 0xC4: t.pitch_bend = static_cast<int8_t>(b); break;
                    case 0xC5: t.bend_range = b; break;
                    case 0xC6: t.priority = b; break;
                    case 0xC7: t.note_wait = n != 0; break;
                    case 0xC8:
                        // Tied voices have no length, so they are released before the mode
                        // changes; otherwise they could hang.
                        release_track_voices(pl, ti);
                        t.tie = n != 0;
                        break;
                    case 0xC9:
                        t.portamento_key = static_cast<uint8_t>(clamp32(int64_t{n} + t.transpose, 0, 127));
                        t.portamento_on = 1;
                        break;
                    case 0xCA: t.modulation_depth = b; break;
                    case 0xCB: t.modulation_speed = b; break;
                    case 0xCC: t.modulation_type = b; break;
                    case 0xCD: t.modulation_range = b; break;
                    case 0xCE: t.portamento_on = n != 0; break;
                    case 0xCF: t.portamento_time = b; break;
                    case 0xD0: t.attack = b; break;
                    case 0xD1: t.decay = b; break;
                    case 0xD2: t.sustain = b; break;
                    case 0xD3: t.release = b; break;
                    case 0xD4:
                        if (t.stack_depth >= 3) {
                            fail_here(ORVANE_WRZ_OUT_OF_RANGE);
                        } else {
                            // The position is already past the count, so a repeat does not push
                            // the loop again.
                            t.loop_start[t.stack_depth] = t.position;
                            t.loop_counter[t.stack_depth] = b;
                            ++t.stack_depth;
                        }
                        break;
                    case 0xD5: t.expression = b; break;
                    case 0xE0: t.modulation_delay = static_cast<uint16_t>(n); break;
                    case 0xE1: pl.tempo = static_cast<uint16_t>(n); break;
                    case 0xE3: t.sweep_pitch = static_cast<int16_t>(static_cast<uint16_t>(n)); break;
                    default: break;  // 0xD6 and 0xFE are read and ignored
                }
            }
        } else {
            fail_here(ORVANE_WRZ_UNSUPPORTED_COMMAND);
        }
    }
    if (r.failed) {
        // Points at the command's first byte, prefixes included, not at the byte that failed.
        pl.error_position = start;
        return false;
    }
    return true;
}

bool tempo_tick(orvane_wrz_player& pl) {
    // Lengths are counted before tracks run, so a note ending on this tick is already in release
    // and its voice can go to the note that follows.
    for (orvane_wrz_voice& v : pl.voices) {
        if (!v.active || v.note_length <= 0) continue;
        if (--v.note_length == 0 && v.envelope_phase != 3) v.envelope_phase = 3;
    }
    for (int ti = 0; ti < ORVANE_WRZ_TRACKS; ++ti) {
        orvane_wrz_track& t = pl.tracks[ti];
        if (!t.active) continue;
        if (t.waiting_for_voices) {
            bool sounding = false;
            for (const orvane_wrz_voice& v : pl.voices) sounding = sounding || (v.active && v.owner == ti);
            if (sounding) continue;
            t.waiting_for_voices = 0;
        }
        if (t.wait > 0) {
            const int32_t was = t.wait--;
            // A wait of 1 ends on this tick, so the track goes on at once; a wait of n thus lasts
            // exactly n ticks.
            if (was != 1) continue;
        }
        uint32_t commands = 0;
        while (t.active && t.wait < 1 && !t.waiting_for_voices) {
            if (commands == kCommandBudget || t.position >= pl.view.event_size) {
                pl.status = commands == kCommandBudget ? ORVANE_WRZ_RUNAWAY_TRACK : ORVANE_WRZ_OUT_OF_RANGE;
                pl.error_position = t.position;
                pl.playing = 0;
                return false;
            }
            ++commands;
            if (!command(pl, ti)) return false;
        }
    }
    return true;
}

bool sequencer_tick(orvane_wrz_player& pl) {
    // At tempo 120 and rate 256 each call adds 120, so a tempo tick falls on every second call.
    // Fast tempos can run several in one call.
    pl.tempo_accumulator += uint32_t{pl.tempo} * pl.tempo_rate / 256;
    while (pl.tempo_accumulator >= 240) {
        pl.tempo_accumulator -= 240;
        if (!tempo_tick(pl)) return false;
    }
    bool any = false;
    for (orvane_wrz_voice& v : pl.voices) {
        if (!v.active) continue;
        envelope_step(v);
        // The envelope may just have ended the voice, so it is tested again.
        if (!v.active) continue;
        gains_and_step(pl, v);
        any = true;
    }
    for (const orvane_wrz_track& t : pl.tracks) any = any || t.active;
    // Playing ends once no track is active and no voice sounds, so final releases are heard in
    // full.
    if (!any) pl.playing = 0;
    return true;
}

}  // namespace

int64_t orvane_wrz_exp2(int32_t x) {
    // The whole part becomes a shift and the fraction, from 0 up to just under 1, goes through a
    // cubic. For x = 32768 the cubic gives 92659, against an exact 92682. Results too large
    // saturate and those too small become 0.
    const int32_t i = x >> 16;  // floor
    const int64_t f = int64_t{x} - int64_t{i} * 65536;
    const int64_t p = ((((((f * 5125) >> 16) + 14824) * f >> 16) + 45554) * f >> 16) + 65536;
    if (i >= 0) return i >= 32 ? INT64_MAX : p << i;
    return -i >= 63 ? 0 : p >> -i;
}

int64_t orvane_wrz_amplitude(int32_t attenuation) {
    // For -60, 6 dB down, x is -65311 and the result is 32846, about 0.501 of full scale.
    if (attenuation < -722) return 0;
    // Tenths of a decibel below full scale give a negative power of two, never above unity.
    const int32_t x = attenuation < 0 ? -static_cast<int32_t>(int64_t{-attenuation} * 108853 / 100) : 0;
    return orvane_wrz_exp2(x);
}

void orvane_wrz_player_start(orvane_wrz_player* player, const orvane_wrz_sequence* view) {
    // A null argument leaves the player as it was.
    if (player == nullptr || view == nullptr) return;
    *player = orvane_wrz_player{};
    // The view is copied, but voices point into its payload, so those bytes must stay valid until
    // the player is stopped or restarted.
    player->view = *view;
    reset_track(player->tracks[0], view->start_offset);
    // A full accumulator makes the first output frame run a tick, so the music starts without
    // delay.
    player->tick_accumulator = kTickPeriod;
    // The seed is fixed, so each start gives the same run of random values.
    player->random_state = 0x12345678u;
    player->tempo = 120;
    player->tempo_rate = 256;
    player->gain = 256;
    player->master_volume = 127;
    player->playing = 1;
}

void orvane_wrz_player_stop(orvane_wrz_player* player) {
    if (player != nullptr) *player = orvane_wrz_player{};
}

int orvane_wrz_player_playing(const orvane_wrz_player* player) {
    return player != nullptr && player->playing && !player->paused ? 1 : 0;
}

// The buffer must hold 352 values. When the music ends or a command fails partway, the remaining
// frames keep what the caller put there and the frames already mixed stay.
uint32_t orvane_wrz_player_mix(orvane_wrz_player* player, int16_t* frame) {
    if (player == nullptr || frame == nullptr) return ORVANE_WRZ_INVALID_ARGUMENT;
    orvane_wrz_player& pl = *player;
    if (pl.status != 0) return pl.status;
    if (!pl.playing || pl.paused) return 0;
    for (int i = 0; i < ORVANE_WRZ_FRAME; ++i) {
        if (!pl.playing) break;
        pl.tick_accumulator += kTickAdd;
        if (pl.tick_accumulator >= kTickPeriod) {
            pl.tick_accumulator -= kTickPeriod;
            if (!sequencer_tick(pl)) break;
        }
        int64_t left = 0;
        int64_t right = 0;
        for (orvane_wrz_voice& v : pl.voices) {
            if (!v.active) continue;
            // Linear interpolation by the top 16 bits of the fraction: halfway from 0 to 1000
            // gives 32768 x 1000 >> 16 = 500.
            const int64_t value = v.previous + ((static_cast<int64_t>(v.phase >> 16) * (v.current - v.previous)) >> 16);
            left += (value * v.left_gain) >> 16;
            right += (value * v.right_gain) >> 16;
            v.phase += v.step;
            if (v.phase >= (uint64_t{1} << 32)) {
                uint64_t n = shorten(v, v.phase >> 32);
                // The whole source samples were taken out above; the fraction stays so that pitch
                // does not drift.
                v.phase &= 0xFFFFFFFFu;
                // Stops early when the voice ends, which also bounds the work for a sample that
                // does not loop.
                while (n-- > 0 && advance(v)) {
                }
            }
        }
        // Halving leaves headroom for several voices, and the sum is clamped so that loud passages
        // clip instead of wrapping round.
        frame[2 * i] = static_cast<int16_t>(clamp32(frame[2 * i] + left / 2, -32768, 32767));
        frame[2 * i + 1] = static_cast<int16_t>(clamp32(frame[2 * i + 1] + right / 2, -32768, 32767));
    }
    return pl.status;
}
