/*
 * Drives a mixer of four tone channels and checks status codes, channel fields and output samples.
 * Kind and type bits fix a voice's channel: squares with type bits 1 and 2 play on 0 and 1, a wave
 * on 2, noise on 3, so a second note of the same sort has to compete with the first. Starts need a
 * tuning table, which the fixture sets after init. Rendering a frame runs the envelope steps and
 * writes 176 stereo pairs; a note ends through its envelope, a release or a stop.
 */
#include "audio/psg_mixer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "support/allocation_counter.h"
#include "support/audio_payloads.h"

namespace {

orvane_audio_tuning standard_tuning() {
    const std::vector<uint8_t> bytes = audio_tuning_table_bytes(audio_standard_tuning());
    orvane_audio_tuning t{};
    // EXPECT, since a failing ASSERT returns no value and so does not compile in a function that
    // has to return one.
    EXPECT_TRUE(orvane_audio_tuning_open(&t, bytes.data(), bytes.size()));
    return t;
}

// Attack 0 and sustain 15 put a note at its peak on the start and hold it there; release 0 ends it
// inside the release call. value is the duty of a square and the sample id of a wave.
orvane_audio_voice tone_voice(uint8_t kind, uint8_t type_bits, uint32_t value) {
    orvane_audio_voice v{};
    v.kind = kind;
    v.type_bits = type_bits;
    v.value = value;
    v.attack = 0;
    v.decay = 0;
    v.sustain = 15;
    v.release = 0;
    return v;
}

struct psg_fixture {
    orvane_audio_tuning tuning = standard_tuning();
    orvane_audio_psg_mixer mixer{};
    psg_fixture() {
        orvane_audio_psg_mixer_init(&mixer);
        // Points at this fixture's own member, so a copied fixture would still use the original's
        // tuning.
        mixer.tuning = &tuning;
    }
};

TEST(PsgMixer, StartChecks) {
    psg_fixture f;
    orvane_audio_mixer_handle h{};
    orvane_audio_voice square = tone_voice(ORVANE_AUDIO_VOICE_SQUARE, 3, 2);
    EXPECT_EQ(orvane_audio_psg_mixer_start(&f.mixer, &square, nullptr, 36, 127, 127, 64, 1, &h), 2u);
    // Type bits 3 name neither square channel. With 1 the voice is valid, so the next two starts
    // fail on key 179 and on 128, one above the top of 127.
    square.type_bits = 1;
    EXPECT_EQ(orvane_audio_psg_mixer_start(&f.mixer, &square, nullptr, 179, 127, 127, 64, 1, &h), 1u);
    EXPECT_EQ(orvane_audio_psg_mixer_start(&f.mixer, &square, nullptr, 36, 127, 128, 64, 1, &h), 1u);
    orvane_audio_voice pcm = tone_voice(ORVANE_AUDIO_VOICE_PCM, 0, 1);
    EXPECT_EQ(orvane_audio_psg_mixer_start(&f.mixer, &pcm, nullptr, 36, 127, 127, 64, 1, &h), 2u);

    std::vector<uint8_t> wave_bytes(16, 0x5A);
    // A wave has 32 steps of 4 bits and needs 16 bytes, so 15 are refused.
    orvane_audio_sample wave{wave_bytes.data(), 15, 0x8000, ORVANE_AUDIO_ENCODING_WAVE, 0, 0, 32, 0};
    const orvane_audio_voice wave_voice = tone_voice(ORVANE_AUDIO_VOICE_WAVE, 0, 0x8000);
    EXPECT_EQ(orvane_audio_psg_mixer_start(&f.mixer, &wave_voice, &wave, 60, 127, 127, 64, 1, &h), 2u);
    wave.data_size = 16;
    wave.sample_id = 0x8001;
    EXPECT_EQ(orvane_audio_psg_mixer_start(&f.mixer, &wave_voice, &wave, 60, 127, 127, 64, 1, &h), 3u);
    // A missing sample is status 2 here, while the PCM mixer answers 1.
    EXPECT_EQ(orvane_audio_psg_mixer_start(&f.mixer, &wave_voice, nullptr, 60, 127, 127, 64, 1, &h), 2u);
    wave.sample_id = 0x8000;
    EXPECT_EQ(orvane_audio_psg_mixer_start(&f.mixer, &wave_voice, &wave, 60, 127, 127, 64, 1, &h), 0u);
    EXPECT_EQ(h.channel, 2);

    f.mixer.tuning = nullptr;
    EXPECT_EQ(orvane_audio_psg_mixer_start(&f.mixer, &square, nullptr, 36, 127, 127, 64, 1, &h), 2u);
}

TEST(PsgMixer, PriorityOnABusyChannel) {
    struct busy_case {
        const char* name;
        uint8_t priority;
        uint16_t owner;
        bool releasing;
        uint32_t expected;
    };
    // At equal priority an owner number no higher than the present one takes over: 2 or 3 against
    // 3, but not 4. A higher priority wins even with owner 9, and a releasing note gives way even
    // to priority 1.
    const busy_case cases[] = {
        {"lower priority", 19, 3, false, 4},
        {"equal priority, lower owner", 20, 2, false, 0},
        {"equal priority, equal owner", 20, 3, false, 0},
        {"equal priority, higher owner", 20, 4, false, 4},
        {"higher priority", 21, 9, false, 0},
        {"releasing channel", 1, 9, true, 0},
    };
    for (const busy_case& c : cases) {
        SCOPED_TRACE(c.name);
        psg_fixture f;
        orvane_audio_voice square = tone_voice(ORVANE_AUDIO_VOICE_SQUARE, 1, 2);
        // With release 0 the release call would end the first note, and the releasing case would
        // just find a free channel.
        square.release = 5;
        orvane_audio_mixer_handle first{}, second{};
        ASSERT_EQ(orvane_audio_psg_mixer_start_owned_control(&f.mixer, &square, nullptr, 36, 0, 127, 127, 64, 64, 20, 3,
                                                             &first),
                  0u);
        if (c.releasing) {
            ASSERT_EQ(orvane_audio_psg_mixer_release(&f.mixer, first), 0u);
        }
        EXPECT_EQ(orvane_audio_psg_mixer_start_owned_control(&f.mixer, &square, nullptr, 36, 0, 127, 127, 64, 64,
                                                             c.priority, c.owner, &second),
                  c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(second.channel, 0);
            EXPECT_EQ(orvane_audio_psg_mixer_stop(&f.mixer, first), 5u);  // the old note's handle is stale
        }
    }
}

TEST(PsgMixer, SquareDutyTwoAtLevelFifteen) {
    psg_fixture f;
    const orvane_audio_voice square = tone_voice(ORVANE_AUDIO_VOICE_SQUARE, 1, 2);
    orvane_audio_mixer_handle h{};
    ASSERT_EQ(orvane_audio_psg_mixer_start(&f.mixer, &square, nullptr, 36, 127, 127, 64, 1, &h), 0u);
    // Attack 0: the note starts at its peak.
    EXPECT_EQ(f.mixer.channels[0].level, 15);
    EXPECT_EQ(f.mixer.channels[0].peak, 15);
    EXPECT_EQ(f.mixer.channels[0].left_on, 1);
    EXPECT_EQ(f.mixer.channels[0].right_on, 1);
    const uint64_t step = f.mixer.channels[0].step;
    // Key 36 is 128 Hz and a period is 2^32 of phase: 128 x 2^32 / 10512 is the same as this
    // quotient, 52297927.
    EXPECT_EQ(step, (uint64_t{1} << 49) / (1024u * 10512u));
    int16_t out[352];
    orvane_audio_psg_mixer_render_frame(&f.mixer, out);
    uint64_t phase = 0;
    for (int i = 0; i < 176; ++i) {
        // The top three phase bits number the eighths of a period, and duty 2 is high in the first
        // four. 41 steps make 2144215007, still below 2^31, so pairs 0 to 41 are at 5760 and pair
        // 42 is the first at -5760.
        const int16_t expected = (phase >> 29) < 4 ? 5760 : -5760;
        ASSERT_EQ(out[2 * i], expected) << i;
        ASSERT_EQ(out[2 * i + 1], expected) << i;
        phase = (phase + step) & 0xFFFFFFFFu;
    }
}

TEST(PsgMixer, SquareSignChangesFollowTheToneRule) {
    // Key 36 with tone -1024 gives x = 1024: 131072 / (2048 - 1024) = 128 Hz, two sign changes a period.
    psg_fixture f;
    const orvane_audio_voice square = tone_voice(ORVANE_AUDIO_VOICE_SQUARE, 2, 2);
    orvane_audio_mixer_handle h{};
    ASSERT_EQ(orvane_audio_psg_mixer_start(&f.mixer, &square, nullptr, 36, 127, 127, 64, 1, &h), 0u);
    EXPECT_EQ(h.channel, 1);
    int16_t out[352];
    int changes = 0;
    int16_t previous = 0;
    const int frames = 597;  // 597 x 176 = 105072 samples, 9.995 s: 1279.5 periods
    for (int frame = 0; frame < frames; ++frame) {
        orvane_audio_psg_mixer_render_frame(&f.mixer, out);
        for (int i = 0; i < 176; ++i) {
            // previous is 0 only before the very first pair. It is kept across frames, so sign
            // changes on a frame boundary are counted too.
            if (previous != 0 && out[2 * i] != previous) ++changes;
            previous = out[2 * i];
        }
    }
    const double seconds = frames * 176.0 / 10512.0;
    EXPECT_NEAR(changes, 2 * 128 * seconds, 2.0);
}

TEST(PsgMixer, WaveNibblesAtLevelFifteen) {
    psg_fixture f;
    std::vector<uint8_t> wave_bytes(16, 0xF0);  // high nibble 15, low nibble 0
    const orvane_audio_sample wave{wave_bytes.data(), 16, 0x8000, ORVANE_AUDIO_ENCODING_WAVE, 0, 0, 32, 0};
    const orvane_audio_voice voice = tone_voice(ORVANE_AUDIO_VOICE_WAVE, 0, 0x8000);
    orvane_audio_mixer_handle h{};
    ASSERT_EQ(orvane_audio_psg_mixer_start(&f.mixer, &voice, &wave, 60, 127, 127, 64, 1, &h), 0u);
    int16_t out[352];
    orvane_audio_psg_mixer_render_frame(&f.mixer, out);
    std::set<int16_t> values;
    for (int i = 0; i < 176; ++i) values.insert(out[2 * i]);
    // Both values fit (nibble - 8) x 768 at level 15: 7 x 768 = 5376 and -8 x 768 = -6144.
    EXPECT_EQ(values, (std::set<int16_t>{-6144, 5376}));
    EXPECT_EQ(out[0], 5376);  // phase 0: the high nibble
}

TEST(PsgMixer, HardRightSwitchesLeftOff) {
    psg_fixture f;
    const orvane_audio_voice noise = tone_voice(ORVANE_AUDIO_VOICE_NOISE, 0, 0);
    orvane_audio_mixer_handle h{};
    ASSERT_EQ(orvane_audio_psg_mixer_start(&f.mixer, &noise, nullptr, 40, 127, 127, 127, 1, &h), 0u);
    EXPECT_EQ(h.channel, 3);
    // The sides are switches, not gains: pan 127 turns the left off and its output is exactly 0.
    EXPECT_EQ(f.mixer.channels[3].left_on, 0);
    EXPECT_EQ(f.mixer.channels[3].right_on, 1);
    int16_t out[352];
    orvane_audio_psg_mixer_render_frame(&f.mixer, out);
    bool right_sounds = false;
    for (int i = 0; i < 176; ++i) {
        EXPECT_EQ(out[2 * i], 0);
        right_sounds |= out[2 * i + 1] != 0;
    }
    EXPECT_TRUE(right_sounds);
    // The update switches back by the new pan.
    ASSERT_EQ(orvane_audio_psg_mixer_update(&f.mixer, h, &noise, 40, 0, 127, 127, 64, 0, 0), 0u);
    EXPECT_EQ(f.mixer.channels[3].left_on, 1);
    const orvane_audio_voice other = tone_voice(ORVANE_AUDIO_VOICE_NOISE, 0, 1);
    // An update cannot change which noise is playing: a voice with another value is refused.
    EXPECT_EQ(orvane_audio_psg_mixer_update(&f.mixer, h, &other, 40, 0, 127, 127, 64, 0, 0), 2u);
}

TEST(PsgMixer, SixteenEnvelopeStepsPerFifteenFrames) {
    psg_fixture f;
    orvane_audio_voice square = tone_voice(ORVANE_AUDIO_VOICE_SQUARE, 1, 2);
    square.attack = 1;  // one level every second step
    orvane_audio_mixer_handle h{};
    ASSERT_EQ(orvane_audio_psg_mixer_start(&f.mixer, &square, nullptr, 36, 127, 127, 64, 1, &h), 0u);
    EXPECT_EQ(f.mixer.channels[0].level, 0);
    int16_t out[352];
    for (int frame = 1; frame <= 15; ++frame) {
        orvane_audio_psg_mixer_render_frame(&f.mixer, out);
        // Fifteen frames hold sixteen steps, the extra one in frame 15. At one level every second
        // step, frame 14 ends on 14 / 2 = 7 and frame 15 on 16 / 2 = 8.
        const int steps = frame == 15 ? 16 : frame;
        EXPECT_EQ(f.mixer.channels[0].level, steps / 2) << frame;
    }
    EXPECT_EQ(f.mixer.envelope_clock, 0);
}

TEST(PsgMixer, DecayAndRelease) {
    psg_fixture f;
    orvane_audio_voice square = tone_voice(ORVANE_AUDIO_VOICE_SQUARE, 1, 2);
    square.sustain = 0;  // ends when the decay is done
    orvane_audio_mixer_handle h{};
    ASSERT_EQ(orvane_audio_psg_mixer_start(&f.mixer, &square, nullptr, 36, 127, 127, 64, 1, &h), 0u);
    int16_t out[352];
    // With decay 0 the level falls to the sustain in the first step, and at sustain 0 the note
    // ends without a release call.
    orvane_audio_psg_mixer_render_frame(&f.mixer, out);
    EXPECT_EQ(f.mixer.channels[0].active, 0);

    square.sustain = 15;
    square.release = 0;
    ASSERT_EQ(orvane_audio_psg_mixer_start(&f.mixer, &square, nullptr, 36, 127, 127, 64, 1, &h), 0u);
    ASSERT_EQ(orvane_audio_psg_mixer_release(&f.mixer, h), 0u);
    EXPECT_EQ(f.mixer.channels[0].active, 0);  // release 0 stops on the call
    // The note is over, so its handle is stale even though no other note has taken the channel.
    EXPECT_EQ(orvane_audio_psg_mixer_release(&f.mixer, h), 5u);
    // Channels are 0 to 3, so 4 is a bad argument whatever the serial.
    EXPECT_EQ(orvane_audio_psg_mixer_release(&f.mixer, orvane_audio_mixer_handle{4, h.serial}), 1u);
}

TEST(PsgMixer, LargeSustainKeepsTheLevelInRange) {
    // A sustain byte of 255 would give a sustain level of 240; the wave's volume table has 16 rows.
    psg_fixture f;
    std::vector<uint8_t> wave_bytes(16, 0xF0);
    const orvane_audio_sample wave{wave_bytes.data(), 16, 0x8000, ORVANE_AUDIO_ENCODING_WAVE, 0, 0, 32, 0};
    orvane_audio_voice voice = tone_voice(ORVANE_AUDIO_VOICE_WAVE, 0, 0x8000);
    voice.sustain = 255;
    orvane_audio_mixer_handle h{};
    ASSERT_EQ(orvane_audio_psg_mixer_start(&f.mixer, &voice, &wave, 60, 127, 127, 64, 1, &h), 0u);
    // The limit is already applied by the start, before a render can use the level as a row
    // number.
    EXPECT_EQ(f.mixer.channels[2].sustain_level, 15);
    int16_t out[352];
    for (int i = 0; i < 3; ++i) orvane_audio_psg_mixer_render_frame(&f.mixer, out);
    EXPECT_EQ(f.mixer.channels[2].level, 15);
    // The output of nibble 15 at level 15, as in the wave test, so the row in use is the last one.
    EXPECT_EQ(out[0], 5376);
}

TEST(PsgMixer, RenderDoesNotAllocate) {
    psg_fixture f;
    std::vector<uint8_t> wave_bytes(16, 0x3C);
    const orvane_audio_sample wave{wave_bytes.data(), 16, 0x8000, ORVANE_AUDIO_ENCODING_WAVE, 0, 0, 32, 0};
    const orvane_audio_voice voices[4] = {tone_voice(2, 1, 0), tone_voice(2, 2, 3), tone_voice(3, 0, 0x8000),
                                          tone_voice(4, 0, 1)};
    orvane_audio_mixer_handle h{};
    int16_t out[352];
    // The tuning and the wave bytes allocate, so they are built before the count begins. All four
    // starts get the same wave, though only the third voice carries its id.
    allocation_count_begin();
    for (const orvane_audio_voice& v : voices) orvane_audio_psg_mixer_start(&f.mixer, &v, &wave, 90, 100, 100, 64, 1, &h);
    for (int i = 0; i < 20; ++i) orvane_audio_psg_mixer_render_frame(&f.mixer, out);
    EXPECT_EQ(allocation_count_end(), 0u);
}

}  // namespace
