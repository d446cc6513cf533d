/*
 * Starts, takes over, updates, releases and renders PCM voices on a mixer held in a plain struct,
 * and checks status codes, channel fields and exact output. A test initialises a mixer, gets a
 * handle from a start call and passes that handle on to update, release or stop. Envelopes and
 * sample positions advance as frames of 176 stereo pairs are rendered. The expected amplitudes are
 * sample x gain x level / 256, with the gains that the first test pins down.
 */
#include "audio/pcm_mixer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/allocation_counter.h"

namespace {

// Attack and sustain 255 give full level from the first rendered frame on. A fixed voice plays at
// the sample's own rate; any other needs a tuning table in the mixer, or the start returns 2.
orvane_audio_voice pcm_voice(uint16_t sample_id, bool fixed = true) {
    orvane_audio_voice v{};
    v.kind = ORVANE_AUDIO_VOICE_PCM;
    v.type_bits = fixed ? ORVANE_AUDIO_VOICE_FIXED_RATE : 0;
    v.value = sample_id;
    v.attack = 255;
    v.sustain = 255;
    return v;
}

struct sample_data {
    std::vector<uint8_t> bytes;
    orvane_audio_sample view{};
};

sample_data make_sample(uint32_t length, bool loop = false, uint32_t loop_start = 0, int8_t value = 100) {
    sample_data s;
    s.bytes.assign(length, static_cast<uint8_t>(value));
    // Points into the vector's heap buffer. Returning s moves or elides the vector, which keeps
    // that buffer; a copy of the struct would have a view that still points into the original's
    // bytes.
    s.view.data = s.bytes.data();
    s.view.data_size = length;
    s.view.sample_id = 1;
    s.view.encoding = ORVANE_AUDIO_ENCODING_PCM8;
    s.view.loop = loop ? 1 : 0;
    // Rates are in 1/1024 Hz. 10512 Hz is also the output rate, so a fixed voice advances one
    // sample per pair: a step of 0x800000, as the step has 23 fraction bits.
    s.view.rate = 10512 * 1024;
    s.view.length = length;
    s.view.loop_start = loop_start;
    return s;
}

TEST(PcmMixer, GainsAtFullVelocityCentre) {
    orvane_audio_pcm_mixer m;
    orvane_audio_pcm_mixer_init(&m);
    const sample_data s = make_sample(100);
    const orvane_audio_voice v = pcm_voice(1);
    orvane_audio_mixer_handle h{};
    ASSERT_EQ(orvane_audio_pcm_mixer_start_control(&m, &v, &s.view, 60, 0, 127, 127, 64, 64, 1, &h), 0u);
    EXPECT_EQ(m.channels[h.channel].left_gain, 124);
    EXPECT_EQ(m.channels[h.channel].right_gain, 126);
    EXPECT_EQ(m.channels[h.channel].step, 0x800000u);
    EXPECT_EQ(h.serial, 1u);
    EXPECT_EQ(m.next_serial, 2u);
}

TEST(PcmMixer, StartChecks) {
    orvane_audio_pcm_mixer m;
    orvane_audio_pcm_mixer_init(&m);
    sample_data s = make_sample(100);
    orvane_audio_voice v = pcm_voice(1);
    orvane_audio_mixer_handle h{};
    // Status 1 is a bad argument, 2 a voice the mixer cannot play as it is set up, 3 a sample that
    // is not the voice's. A fault is repaired where it would hide the next one.
    EXPECT_EQ(orvane_audio_pcm_mixer_start(&m, &v, &s.view, 179, 1, 1, 1, 1, &h), 1u);
    EXPECT_EQ(orvane_audio_pcm_mixer_start(&m, &v, &s.view, 60, 128, 1, 1, 1, &h), 1u);
    EXPECT_EQ(orvane_audio_pcm_mixer_start(&m, &v, nullptr, 60, 1, 1, 1, 1, &h), 1u);
    s.view.rate = 1023;
    EXPECT_EQ(orvane_audio_pcm_mixer_start(&m, &v, &s.view, 60, 1, 1, 1, 1, &h), 1u);
    // The lowest rate accepted: the next start gets past the rate check and fails on the sample id
    // instead.
    s.view.rate = 1024;
    v.value = 2;
    EXPECT_EQ(orvane_audio_pcm_mixer_start(&m, &v, &s.view, 60, 1, 1, 1, 1, &h), 3u);
    v = pcm_voice(1, false);  // pitched voice, no tuning
    EXPECT_EQ(orvane_audio_pcm_mixer_start(&m, &v, &s.view, 60, 1, 1, 1, 1, &h), 2u);
    v.kind = ORVANE_AUDIO_VOICE_SQUARE;
    EXPECT_EQ(orvane_audio_pcm_mixer_start(&m, &v, &s.view, 60, 1, 1, 1, 1, &h), 2u);
    m.channel_limit = 13;
    v = pcm_voice(1);
    EXPECT_EQ(orvane_audio_pcm_mixer_start(&m, &v, &s.view, 60, 1, 1, 1, 1, &h), 1u);
    EXPECT_STREQ(orvane_audio_mixer_status_name(5), "stale handle");
    EXPECT_STREQ(orvane_audio_mixer_status_name(6), "unknown status");
}

TEST(PcmMixer, PriorityAndOwnerWithLimitSix) {
    const sample_data s = make_sample(100);
    const orvane_audio_voice v = pcm_voice(1);
    struct priority_case {
        const char* name;
        uint16_t owners[6];
        uint8_t priority;
        uint16_t owner;
        uint32_t expected;
        int channel;
    };
    // At equal priority a channel can be taken if its owner number is at least the new one's.
    // Among those the highest owner goes, and on a tie the later channel: owner 5 against 1, 7, 5,
    // 9, 3, 6 takes the 9 on channel 3.
    const priority_case cases[] = {
        {"lower priority refused", {1, 2, 3, 4, 5, 6}, 9, 0, 4, -1},
        {"highest owner at least 5", {1, 7, 5, 9, 3, 6}, 10, 5, 0, 3},
        {"later channel on a tie", {9, 7, 5, 9, 3, 6}, 10, 5, 0, 3},
        {"every owner below 5", {1, 2, 3, 4, 0, 4}, 10, 5, 4, -1},
        {"higher priority takes the highest owner", {4, 2, 3, 4, 0, 1}, 11, 0, 0, 3},
    };
    for (const priority_case& c : cases) {
        SCOPED_TRACE(c.name);
        orvane_audio_pcm_mixer m;
        orvane_audio_pcm_mixer_init(&m);
        m.channel_limit = 6;
        orvane_audio_mixer_handle h{};
        // The six starts fill channels 0 to 5 in order, so an index into owners is also a channel
        // number.
        for (uint16_t owner : c.owners)
            ASSERT_EQ(orvane_audio_pcm_mixer_start_owned_control(&m, &v, &s.view, 60, 0, 100, 100, 64, 64, 10, owner, &h), 0u);
        const orvane_audio_pcm_mixer before = m;
        EXPECT_EQ(orvane_audio_pcm_mixer_start_owned_control(&m, &v, &s.view, 60, 0, 100, 100, 64, 64, c.priority,
                                                             c.owner, &h),
                  c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(h.channel, c.channel);
            EXPECT_EQ(m.channels[c.channel].owner, c.owner);
        } else {
            // A refused start has to leave the whole mixer as it was, the serial counter included.
            EXPECT_EQ(std::memcmp(&before, &m, sizeof m), 0);
        }
    }
}

TEST(PcmMixer, ReleasingChannelsAreTakenFirst) {
    const sample_data s = make_sample(100);
    const orvane_audio_voice v = pcm_voice(1);
    orvane_audio_pcm_mixer m;
    orvane_audio_pcm_mixer_init(&m);
    m.channel_limit = 4;
    orvane_audio_mixer_handle h[4];
    const uint8_t priorities[4] = {1, 50, 50, 50};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(orvane_audio_pcm_mixer_start(&m, &v, &s.view, 60, 100, 100, 64, priorities[i], &h[i]), 0u);
    ASSERT_EQ(orvane_audio_pcm_mixer_release(&m, h[2]), 0u);
    ASSERT_EQ(orvane_audio_pcm_mixer_release(&m, h[3]), 0u);
    orvane_audio_mixer_handle n{};
    // Channel 0 has the lowest priority, but the first releasing channel goes first.
    ASSERT_EQ(orvane_audio_pcm_mixer_start(&m, &v, &s.view, 60, 100, 100, 64, 1, &n), 0u);
    EXPECT_EQ(n.channel, 2);
    // The old handle of channel 2 is now stale.
    EXPECT_EQ(orvane_audio_pcm_mixer_release(&m, h[2]), 5u);
    // A handle is a channel plus a serial. The new start gave channel 2 another serial, so the old
    // handle cannot reach the new note.
    EXPECT_EQ(orvane_audio_pcm_mixer_stop(&m, h[2]), 5u);
    orvane_audio_voice other = v;
    EXPECT_EQ(orvane_audio_pcm_mixer_update(&m, h[2], &other, 60, 0, 1, 1, 1, 0, 0), 5u);
    // Channels end at 11, so this is a bad argument, not a stale handle.
    EXPECT_EQ(orvane_audio_pcm_mixer_release(&m, orvane_audio_mixer_handle{12, 1}), 1u);
}

TEST(PcmMixer, EnvelopeAttackDecayRelease) {
    sample_data s = make_sample(1000, true, 0);
    orvane_audio_voice v = pcm_voice(1);
    v.attack = 255;
    v.decay = 128;
    v.sustain = 100;
    v.release = 1;  // release x level <= 255 at once
    orvane_audio_pcm_mixer m;
    orvane_audio_pcm_mixer_init(&m);
    orvane_audio_mixer_handle h{};
    ASSERT_EQ(orvane_audio_pcm_mixer_start(&m, &v, &s.view, 60, 127, 127, 64, 1, &h), 0u);
    int16_t out[352];
    // The envelope steps once per frame, ahead of the mixing: the attack lifts the level from 0 to
    // 255 and this same frame already sounds at 255.
    orvane_audio_pcm_mixer_render_frame(&m, out);
    EXPECT_EQ(m.channels[0].level, 255);
    EXPECT_EQ(m.channels[0].envelope_phase, ORVANE_AUDIO_ENVELOPE_DECAY);
    orvane_audio_pcm_mixer_render_frame(&m, out);
    EXPECT_EQ(m.channels[0].level, 127);  // 128 x 255 / 256
    orvane_audio_pcm_mixer_render_frame(&m, out);
    EXPECT_EQ(m.channels[0].level, 100);  // x = 63 is not above the sustain: level = sustain
    EXPECT_EQ(m.channels[0].envelope_phase, ORVANE_AUDIO_ENVELOPE_SUSTAIN);
    ASSERT_EQ(orvane_audio_pcm_mixer_release(&m, h), 0u);
    orvane_audio_pcm_mixer_render_frame(&m, out);
    EXPECT_EQ(m.channels[0].active, 0);
    // The release step, 1 x 100 / 256 = 0, ends the channel before the mixing, so its last frame
    // is silent.
    for (int16_t x : out) EXPECT_EQ(x, 0);

    // With release 255 and level 100: x = 25500, level 99, still sounding.
    v.release = 255;
    // The release call takes no voice, so the new release value has to go in through a fresh
    // start.
    ASSERT_EQ(orvane_audio_pcm_mixer_start(&m, &v, &s.view, 60, 127, 127, 64, 1, &h), 0u);
    for (int i = 0; i < 3; ++i) orvane_audio_pcm_mixer_render_frame(&m, out);
    ASSERT_EQ(orvane_audio_pcm_mixer_release(&m, h), 0u);
    orvane_audio_pcm_mixer_render_frame(&m, out);
    EXPECT_EQ(m.channels[0].active, 1);
    EXPECT_EQ(m.channels[0].level, 99);
}

TEST(PcmMixer, OneShotPlaysItsLengthThenStops) {
    sample_data s = make_sample(100, false, 0, 64);
    const orvane_audio_voice v = pcm_voice(1);
    orvane_audio_pcm_mixer m;
    orvane_audio_pcm_mixer_init(&m);
    orvane_audio_mixer_handle h{};
    ASSERT_EQ(orvane_audio_pcm_mixer_start(&m, &v, &s.view, 60, 127, 127, 64, 1, &h), 0u);
    int16_t out[352];
    orvane_audio_pcm_mixer_render_frame(&m, out);
    // Level 255 from the first frame: 64 x 124 x 255 / 256 on the left of each sounding pair.
    int sounding = 0;
    // At one sample per pair, pairs 0 to 99 hold 7905 left and 8032 right and the other 76 are
    // silent. Silent pairs are skipped here, so it is the count after the loop that catches a
    // sound of the wrong length.
    for (int i = 0; i < 176; ++i) {
        if (out[2 * i] != 0) {
            ++sounding;
            EXPECT_EQ(out[2 * i], 64 * 124 * 255 / 256);
            EXPECT_EQ(out[2 * i + 1], 64 * 126 * 255 / 256);
        }
    }
    EXPECT_EQ(sounding, 100);
    EXPECT_NE(out[198], 0);  // pair 99, the last sample
    EXPECT_EQ(out[200], 0);
    EXPECT_EQ(m.channels[0].active, 0);
    EXPECT_EQ(m.channels[0].position, 0u);
    EXPECT_EQ(m.channels[0].fraction, 0u);
}

TEST(PcmMixer, LoopResumesAtLoopStartPlusOverrun) {
    sample_data s = make_sample(100, true, 40);
    // Each byte holds its own index, so an output value shows which sample was read.
    for (uint32_t i = 0; i < 100; ++i) s.bytes[i] = static_cast<uint8_t>(i);
    const orvane_audio_voice v = pcm_voice(1);
    orvane_audio_pcm_mixer m;
    orvane_audio_pcm_mixer_init(&m);
    orvane_audio_mixer_handle h{};
    ASSERT_EQ(orvane_audio_pcm_mixer_start(&m, &v, &s.view, 60, 127, 127, 64, 1, &h), 0u);
    m.channels[0].position = 98;
    m.channels[0].step = 5u << 23;  // 98 + 5 = 103: 3 past the end
    int16_t out[352];
    orvane_audio_pcm_mixer_render_frame(&m, out);
    // After the first pair the channel went on from 43; 175 more pairs of 5 steps within 40..99.
    EXPECT_EQ(m.channels[0].active, 1);
    // (3 + 875) % 60 = 38, so the frame ends at position 78.
    EXPECT_EQ(m.channels[0].position, 40u + (3u + 175u * 5u) % 60u);
    EXPECT_EQ(out[0], 98 * 124 * 255 / 256);
    EXPECT_EQ(out[2], 43 * 124 * 255 / 256);
}

TEST(PcmMixer, PitchedStepFromTheTable) {
    // 2^31 at semitone 0: key 60 gives 2^31 >> 9 = 2^22; rate 10512 x 1024 gives 10512 x 798.
    uint32_t table[12];
    for (uint32_t i = 0; i < 12; ++i) table[i] = 0x80000000u + i * 0x08000000u;
    sample_data s = make_sample(100);
    const orvane_audio_voice v = pcm_voice(1, false);
    orvane_audio_pcm_mixer m;
    orvane_audio_pcm_mixer_init(&m);
    m.tuning = table;
    orvane_audio_mixer_handle h{};
    ASSERT_EQ(orvane_audio_pcm_mixer_start(&m, &v, &s.view, 60, 127, 127, 64, 1, &h), 0u);
    // 8388576, just under the 0x800000 of a fixed voice: key 60 plays the sample at almost its own
    // rate.
    EXPECT_EQ(m.channels[0].step, 10512u * 798u);
    // Halfway to key 61: 2^22 + (0x88000000 >> 9 - 2^22) / 2.
    ASSERT_EQ(orvane_audio_pcm_mixer_update(&m, h, &v, 60, 128, 127, 127, 64, 0, 0), 0u);
    // Key 61 gives 4456448, so halfway is 4325376. Times the rate and shifted down by 32 that is
    // 10840.5, cut to 10840 before the factor 798: step 8650320. The product does not fit in 32
    // bits.
    const uint64_t interp = (0x80000000u >> 9) + ((0x88000000u >> 9) - (0x80000000u >> 9)) / 2;
    EXPECT_EQ(m.channels[0].step, static_cast<uint32_t>((uint64_t{10512 * 1024} * interp) >> 32) * 798u);
}

TEST(PcmMixer, PausedMixerAndChecksum) {
    sample_data s = make_sample(100);
    const orvane_audio_voice v = pcm_voice(1);
    orvane_audio_pcm_mixer m;
    orvane_audio_pcm_mixer_init(&m);
    orvane_audio_mixer_handle h{};
    ASSERT_EQ(orvane_audio_pcm_mixer_start(&m, &v, &s.view, 60, 127, 127, 64, 1, &h), 0u);
    orvane_audio_pcm_mixer_pause(&m, 1);
    int16_t out[352];
    orvane_audio_pcm_mixer_render_frame(&m, out);
    EXPECT_EQ(m.channels[0].level, 0);  // frozen
    // The checksum is 32-bit FNV-1a: a count of 0 returns its start value, while null data returns
    // 0.
    EXPECT_EQ(orvane_audio_pcm_checksum(out, 0), 0x811C9DC5u);
    EXPECT_EQ(orvane_audio_pcm_checksum(nullptr, 1), 0u);
    const int16_t one[1] = {0x0102};
    // Each 16-bit value is hashed low byte first, here 0x02 and then 0x01.
    EXPECT_EQ(orvane_audio_pcm_checksum(one, 1), ((0x811C9DC5u ^ 0x02) * 0x01000193u ^ 0x01) * 0x01000193u);
}

TEST(PcmMixer, RenderDoesNotAllocate) {
    sample_data s = make_sample(100, true, 10);
    const orvane_audio_voice v = pcm_voice(1);
    orvane_audio_pcm_mixer m;
    orvane_audio_pcm_mixer_init(&m);
    orvane_audio_mixer_handle h{};
    int16_t out[352];
    // make_sample allocates, so it has to run before the count begins. Ten frames read 1760
    // samples per channel, which takes them round the loop 10..99 many times.
    allocation_count_begin();
    for (int i = 0; i < 12; ++i) orvane_audio_pcm_mixer_start(&m, &v, &s.view, 60, 100, 100, 64, 1, &h);
    for (int i = 0; i < 10; ++i) orvane_audio_pcm_mixer_render_frame(&m, out);
    orvane_audio_pcm_mixer_update(&m, h, &v, 62, 0, 100, 100, 64, 3, -3);
    orvane_audio_pcm_mixer_release(&m, h);
    EXPECT_EQ(allocation_count_end(), 0u);
}

}  // namespace
