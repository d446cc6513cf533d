/*
 * Drives the WRZ player with small hand-written event streams and checks its state and its sound.
 * A rig writes a sequence spec to bytes, opens a view on them and starts a player on that view;
 * each mix call then moves an unpaused player on by one block of interleaved stereo samples. Tests
 * read the player's fields after a few mixes, or collect the left channel and look at its shape.
 * Later tests compare whole renders by value or by hash, and feed in random streams.
 */
#include "audio/wrz_player.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/fnv.h"
#include "support/audio_payloads.h"

namespace {

// Command 0x80 waits; its length comes in 7-bit groups whose top bit means that more follow. Four
// full groups give 2^28 - 1 = 268435455 ticks, so a track that ends in this neither runs off the
// end nor spins during a test.
constexpr uint8_t kWaitForEver[] = {0x80, 0xFF, 0xFF, 0xFF, 0x7F};

// The view points into bytes, so bytes is declared first and has to stay unchanged while the
// player is in use.
struct rig {
    std::vector<uint8_t> bytes;
    orvane_wrz_sequence view{};
    std::unique_ptr<orvane_wrz_player> player = std::make_unique<orvane_wrz_player>();
    std::vector<int16_t> frame = std::vector<int16_t>(2 * ORVANE_WRZ_FRAME, 0);

    explicit rig(const wrz_sequence_spec& spec) : bytes(wrz_write_sequence(spec)) {
        EXPECT_EQ(orvane_wrz_sequence_open(&view, bytes.data(), bytes.size()), 0u);
        orvane_wrz_player_start(player.get(), &view);
    }
    orvane_wrz_player& p() { return *player; }
    // The refill keeps one block's output out of the next; a nonzero fill stands for sound already
    // in the buffer.
    uint32_t mix(int16_t fill = 0) {
        std::fill(frame.begin(), frame.end(), fill);
        return orvane_wrz_player_mix(player.get(), frame.data());
    }
    std::vector<int16_t> left(int frames) {
        std::vector<int16_t> out;
        while (static_cast<int>(out.size()) < frames) {
            mix();
            for (int i = 0; i < ORVANE_WRZ_FRAME; ++i) out.push_back(frame[2 * i]);
        }
        out.resize(frames);
        return out;
    }
};

// Tests that expect a track to fail pass false, since the added bytes would serve as missing
// operands and keep it from running off the end.
wrz_sequence_spec with_events(std::vector<uint8_t> events, bool wait_for_ever = true) {
    wrz_sequence_spec spec = wrz_square_song();
    spec.events = std::move(events);
    if (wait_for_ever) spec.events.insert(spec.events.end(), std::begin(kWaitForEver), std::end(kWaitForEver));
    return spec;
}

}  // namespace

TEST(WrzPlayer, StartStopAndArguments) {
    rig r(wrz_square_song());
    const orvane_wrz_player& p = r.p();
    EXPECT_EQ(p.tempo, 120);
    EXPECT_EQ(p.tempo_rate, 256);
    EXPECT_EQ(p.gain, 256);
    EXPECT_EQ(p.master_volume, 127);
    EXPECT_EQ(p.random_state, 0x12345678u);
    // The accumulator starts with one whole tick in it, so the first tick falls on frame 0.
    EXPECT_EQ(p.tick_accumulator, 1835311104u);
    EXPECT_EQ(p.tracks[0].active, 1);
    EXPECT_EQ(p.tracks[0].tied_voice, 255);
    EXPECT_EQ(p.tracks[1].active, 0);
    EXPECT_EQ(orvane_wrz_player_playing(&p), 1);
    EXPECT_EQ(orvane_wrz_player_mix(nullptr, r.frame.data()), 1u);
    EXPECT_EQ(orvane_wrz_player_mix(r.player.get(), nullptr), 1u);
    r.p().paused = 1;
    EXPECT_EQ(orvane_wrz_player_playing(&p), 0);
    EXPECT_EQ(r.mix(), 0u);
    EXPECT_EQ(p.tracks[0].position, 0u);  // paused: nothing ran
    orvane_wrz_player_stop(r.player.get());
    EXPECT_EQ(orvane_wrz_player_playing(&p), 0);
    EXPECT_EQ(p.tempo, 0);
    orvane_wrz_player_start(nullptr, &r.view);
    orvane_wrz_player_stop(nullptr);
    EXPECT_EQ(orvane_wrz_player_playing(nullptr), 0);
}

TEST(WrzPlayer, FirstFrameTicksAndTrackZeroRunsAtTheSecondTick) {
    rig r(wrz_square_song());
    const auto out = r.left(176);
    // Ticks fall at frames 0, 54, 109 and 164; the note starts at the second.
    for (int i = 0; i < 54; ++i) ASSERT_EQ(out[i], 0) << i;
    bool sounded = false;
    for (int i = 54; i < 70; ++i) sounded = sounded || out[i] != 0;
    EXPECT_TRUE(sounded);
    // 7733771936 is the starting tick of 1835311104 plus 176 frames of 33513982 each. Four ticks
    // come off and 392527520 is left, too little for a fifth. A tick lasts 1835311104 / 33513982 =
    // 54.76 frames, which gives the places 54, 109 and 164.
    EXPECT_EQ(r.p().tick_accumulator, 7733771936ull - 4ull * 1835311104ull);
    EXPECT_EQ(r.p().tempo_accumulator, 0u);
}

TEST(WrzPlayer, ConditionsLoopsAndReturns) {
    // 0xA2 before any comparison has no effect; after v0 == 0 it has.
    rig a(with_events({0xA2, 0xC2, 5, 0xC1, 9}));
    a.mix();
    // 0xA2 guards the command after it. With the condition unset, 0xC2 is skipped together with
    // its operand 5 and reading goes on at 0xC1; if the operand stayed behind, 5 would be taken
    // for a command.
    EXPECT_EQ(a.p().master_volume, 127);
    EXPECT_EQ(a.p().tracks[0].volume, 9);
    rig b(with_events({0xB8, 0, 0, 0, 0xA2, 0xC2, 5}));
    b.mix();
    EXPECT_EQ(b.p().master_volume, 5);

    // Loop counter 2 runs its body twice; 0 for ever (one pass a tempo tick).
    rig two(with_events({0xD4, 2, 0xB1, 0, 1, 0, 0xFC}));
    two.mix();
    two.mix();
    EXPECT_EQ(two.p().variables[0], 2);
    EXPECT_EQ(two.p().tracks[0].stack_depth, 0);
    // The body needs its wait of 1, as an endless loop without one stops with status 5.
    rig ever(with_events({0xD4, 0, 0xB1, 0, 1, 0, 0x80, 1, 0xFC}));
    for (int i = 0; i < 20; ++i) ever.mix();
    // 20 mixes are 3520 frames, about 65 ticks. With a track run every second tick that makes
    // about 32 passes, so the limit of 30 leaves little room.
    EXPECT_GT(ever.p().variables[0], 30);
    EXPECT_EQ(ever.p().status, 0u);

    // Loop end and return on an empty stack do nothing; a call returns after its operand.
    rig empty(with_events({0xFC, 0xFD, 0xC2, 7}));
    empty.mix();
    EXPECT_EQ(empty.p().master_volume, 7);
    EXPECT_EQ(empty.p().status, 0u);
    // The call at 0 goes to 10, where 0xC2 sets 4, and 0xFD returns to 4, the byte after the
    // three-byte operand. There 0xC1 sets 3, and the wait at 6 keeps the track from running on
    // into the subroutine.
    rig call(with_events({0x95, 10, 0, 0, 0xC1, 3, 0x80, 0xFF, 0xFF, 0x7F, 0xC2, 4, 0xFD}, false));
    call.mix();
    EXPECT_EQ(call.p().master_volume, 4);
    EXPECT_EQ(call.p().tracks[0].volume, 3);
}

TEST(WrzPlayer, VariableOperationsWrapAsSixteenBits) {
    // v0 = 32767; v0 += 1 wraps; v1 = -3; v1 >>= 1 (arithmetic); v2 = 300 * 300 wraps; v3 = 7 / 0 stays.
    rig r(with_events({0xB0, 0, 0xFF, 0x7F, 0xB1, 0, 1, 0, 0xB0, 1, 0xFD, 0xFF, 0xB5, 1, 0xFF, 0xFF,
                       0xB0, 2, 0x2C, 0x01, 0xB3, 2, 0x2C, 0x01, 0xB0, 3, 7, 0, 0xB4, 3, 0, 0}));
    r.mix();
    EXPECT_EQ(r.p().variables[0], -32768);
    // An arithmetic shift rounds down, so -3 becomes -2; dividing by 2 would give -1.
    EXPECT_EQ(r.p().variables[1], -2);
    EXPECT_EQ(r.p().variables[2], static_cast<int16_t>(static_cast<uint16_t>(90000 & 0xFFFF)));
    EXPECT_EQ(r.p().variables[3], 7);
}

TEST(WrzPlayer, ErrorsKeepTheirPositionAndStick) {
    struct error_case {
        std::vector<uint8_t> events;
        uint32_t status;
        // Offset of the command that failed, not of its bad operand: for variable index 32 it is
        // 2, where 0xB0 stands, and not 3. A prefix counts as the start, so a bad argument behind
        // 0xA1 is reported at 0.
        uint32_t position;
    };
    // In the depth case the second call targets itself at 4. The call at 0 fills one stack entry,
    // the one at 4 fills two more, and its third try fails.
    const std::vector<error_case> cases = {
        {{0xC1, 1, 0x90}, 3, 2},                 // unknown command
        {{0xC1, 1, 0xB0, 32, 0, 0}, 3, 2},       // variable index 32
        {{0xA1, 0xC1, 40}, 3, 0},                // variable argument 40
        {{0xC1, 1, 0x94, 0xFF, 0, 0}, 4, 2},     // jump out
        {{0xC1, 1, 0x93, 16, 0, 0, 0}, 4, 2},    // open track 16
        {{0x95, 4, 0, 0, 0x95, 4, 0, 0}, 4, 4},  // call beyond depth 3
        {{0xC1}, 4, 0},                          // argument past the end
        {{0x80, 0xFF, 0xFF, 0xFF, 0xFF}, 4, 0},  // five-byte length
        {{0xD4, 0, 0xFC}, 5, 2},                 // runs without waiting
        {{0xC1, 1}, 4, 2},                       // runs off the end
    };
    for (const error_case& c : cases) {
        rig r(with_events(c.events, false));
        uint32_t status = 0;
        for (int i = 0; i < 4 && status == 0; ++i) status = r.mix();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(r.p().error_position, c.position);
        EXPECT_EQ(r.p().playing, 0);
        // The error outlives playing, so a later mix reports it again.
        EXPECT_EQ(r.mix(), c.status);
    }
}

TEST(WrzPlayer, PriorityStealing) {
    // Sixteen held notes at priority 64 (the first at 65); a 64 note is dropped, a 65 one takes
    // voice 1, the lowest-numbered of the lowest priority.
    std::vector<uint8_t> ev = {0xC7, 0, 0xC6, 65};
    // 0xC7 0 at the head of the stream turns note wait off, so the notes start together and hold
    // their voices.
    wrz_put_note(ev, 40, 100, 0);
    ev.insert(ev.end(), {0xC6, 64});
    for (uint8_t k = 41; k < 56; ++k) wrz_put_note(ev, k, 100, 0);
    // All voices are busy and none is below 64, so key 90 finds nothing to take: a note needs a
    // higher priority than the voice it replaces, not an equal one.
    wrz_put_note(ev, 90, 100, 0);
    ev.insert(ev.end(), {0xC6, 65});
    wrz_put_note(ev, 91, 100, 0);
    rig r(with_events(ev));
    r.mix();
    EXPECT_EQ(r.p().voices[0].key, 40);
    EXPECT_EQ(r.p().voices[1].key, 91);
    EXPECT_EQ(r.p().voices[1].priority, 65);
    for (int i = 2; i < 16; ++i) EXPECT_EQ(r.p().voices[i].key, 40 + i) << i;
}

TEST(WrzPlayer, ZeroLengthNoteUnderNoteWaitHoldsUntilSilent) {
    wrz_sequence_spec spec = wrz_square_song();
    wrz_sample_spec s;
    s.data = std::vector<uint8_t>(2000, 64);  // about eleven mixes long
    spec.samples.push_back(s);
    // Kind 1 with value 0, the last field, makes the region play sample 0. That is the one just
    // pushed, as the square song brings none.
    spec.regions[0] = {0, 127, 1, 60, 127, 127, 127, 127, 64, 0, 0};
    spec.events.clear();
    wrz_put_note(spec.events, 60, 127, 0);
    spec.events.insert(spec.events.end(), {0xC2, 9});
    spec.events.insert(spec.events.end(), std::begin(kWaitForEver), std::end(kWaitForEver));
    rig r(spec);
    r.mix();
    // Note wait is on here, so the track stops at the note, and the volume command behind it shows
    // when it goes on: 127 before, 9 after. The checks fall after 1, 9 and 17 mixes, on both sides
    // of the sample's end.
    EXPECT_EQ(r.p().tracks[0].waiting_for_voices, 1);
    EXPECT_EQ(r.p().master_volume, 127);
    for (int i = 0; i < 8; ++i) r.mix();
    EXPECT_EQ(r.p().voices[0].active, 1);
    EXPECT_EQ(r.p().master_volume, 127);
    for (int i = 0; i < 8; ++i) r.mix();
    EXPECT_EQ(r.p().voices[0].active, 0);
    EXPECT_EQ(r.p().master_volume, 9);
}

TEST(WrzPlayer, UnloopedSampleEndsOneStepTowardZero) {
    wrz_sequence_spec spec = wrz_square_song();
    wrz_sample_spec s;
    s.data = std::vector<uint8_t>(40, 100);
    spec.samples.push_back(s);
    spec.regions[0] = {0, 127, 1, 60, 127, 127, 127, 127, 64, 0, 0};
    spec.events.clear();
    spec.events.insert(spec.events.end(), {0xC7, 0});
    wrz_put_note(spec.events, 60, 127, 0);
    spec.events.insert(spec.events.end(), std::begin(kWaitForEver), std::end(kWaitForEver));
    rig r(spec);
    const auto out = r.left(176 * 2);
    int peak = 0;
    for (int16_t v : out) peak = std::max<int>(peak, v);
    ASSERT_GT(peak, 0);
    // Past the plateau the output falls through values between it and zero, then stays at zero.
    int last_peak = 0;
    for (int i = 0; i < static_cast<int>(out.size()); ++i)
        if (out[i] == peak) last_peak = i;
    // Keeps the indexes below inside the buffer and makes sure that the fall to zero was captured.
    ASSERT_LT(last_peak + 3, static_cast<int>(out.size()));
    EXPECT_GT(out[last_peak + 1], 0);
    EXPECT_LT(out[last_peak + 1], peak);
    for (size_t i = last_peak + 3; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(r.p().voices[0].active, 0);
}

TEST(WrzPlayer, DutyThreeSquareAtItsRootKeyRunsAt440Hz) {
    rig r(wrz_square_song());
    const auto out = r.left(176 * 8);
    // Skip the start; 100 frames hold 100 x 440 / 10512 = 4.19 periods, two sign changes each.
    int changes = 0;
    int high = 0;
    int low = 0;
    for (int i = 300; i < 400; ++i) changes += (out[i] > 0) != (out[i + 1] > 0);
    // 1051 frames are about 44 periods (1051 x 440 / 10512), so a part period at either edge
    // hardly shifts the balance.
    for (int i = 300; i < 300 + 1051; ++i) (out[i] > 0 ? high : low) += 1;
    EXPECT_GE(changes, 8);
    EXPECT_LE(changes, 9);
    EXPECT_NEAR(high, low, 60);  // high for 4 of 8 steps
    // 65536 is a pitch factor of 1.0, right for the root key. The result, 1438192896, is about 440
    // x 8 / 10512 = 0.3349 of a duty step per frame, scaled by 2^32. The product needs 64 bits on
    // the way.
    EXPECT_EQ(r.p().voices[0].step, (uint64_t{5617941} * 65536) >> 8);
}

TEST(WrzPlayer, AmplitudeAndSaturation) {
    EXPECT_EQ(orvane_wrz_exp2(0), 65536);
    EXPECT_EQ(orvane_wrz_exp2(65536), 131072);
    EXPECT_EQ(orvane_wrz_exp2(-65536), 32768);
    EXPECT_EQ(orvane_wrz_amplitude(0), 65536);
    // The argument is in tenths of a decibel. At -72.2 dB the factor works out at about 16 of
    // 65536; one tenth further down it is cut to 0.
    EXPECT_GT(orvane_wrz_amplitude(-722), 0);
    EXPECT_LT(orvane_wrz_amplitude(-722), 65536 / 1000);
    EXPECT_EQ(orvane_wrz_amplitude(-723), 0);
    EXPECT_NEAR(orvane_wrz_amplitude(-200), 6554, 4);  // -20 dB is about a tenth

    rig r(wrz_square_song());
    r.mix(32767);
    r.mix(32767);
    int at_top = 0;
    // The buffer came in full at 32767, so the high part of the square has to stick there; a
    // wrapped sum would turn negative.
    for (int i = 0; i < ORVANE_WRZ_FRAME; ++i) {
        ASSERT_GT(r.frame[2 * i], 0) << i;  // never wraps round
        at_top += r.frame[2 * i] == 32767;
    }
    EXPECT_GT(at_top, 40);
}

TEST(WrzPlayer, FixturesRenderTheSameFromPlainMemoryCopies) {
    for (const wrz_sequence_spec& spec : {wrz_square_song(), wrz_adpcm_loop_song()}) {
        rig a(spec);
        const auto first = a.left(176 * 120);
        const std::vector<uint8_t> copy = a.bytes;
        orvane_wrz_sequence view{};
        ASSERT_EQ(orvane_wrz_sequence_open(&view, copy.data(), copy.size()), 0u);
        auto other = std::make_unique<orvane_wrz_player>();
        orvane_wrz_player_start(other.get(), &view);
        std::vector<int16_t> frame(2 * ORVANE_WRZ_FRAME);
        std::vector<int16_t> second;
        for (int f = 0; f < 120; ++f) {
            std::fill(frame.begin(), frame.end(), 0);
            ASSERT_EQ(orvane_wrz_player_mix(other.get(), frame.data()), 0u);
            for (int i = 0; i < ORVANE_WRZ_FRAME; ++i) second.push_back(frame[2 * i]);
        }
        EXPECT_EQ(first, second);
        // Two silent renders would also be equal, so more than 17600 of the 21120 samples must
        // carry sound.
        int nonzero = 0;
        for (int16_t v : first) nonzero += v != 0;
        EXPECT_GT(nonzero, 176 * 100);
    }
}

TEST(WrzPlayer, HighPitchedVoicesStayCheapAndRepeatable) {
    // Key 127 on root 0 moves a voice over a hundred thousand source samples an output frame.
    std::vector<wrz_region_spec> regions = {{0, 127, 2, 0, 127, 127, 127, 127, 64, 0, 3},
                                            {0, 127, 3, 0, 127, 127, 127, 127, 64, 0, 0},
                                            {0, 127, 1, 0, 127, 127, 127, 127, 64, 0, 0}};
    wrz_sequence_spec spec = wrz_adpcm_loop_song();
    spec.samples[0].timer = 1;
    spec.regions = regions;
    // Each program is a first region and a count, so command 0x81 picks a different region for
    // each of the three notes.
    spec.programs = {{0, 1}, {1, 1}, {2, 1}};
    spec.events = {0xC7, 0};
    for (uint8_t program = 0; program < 3; ++program) {
        spec.events.insert(spec.events.end(), {0x81, program});
        wrz_put_note(spec.events, 127, 127, 0);
    }
    spec.events.insert(spec.events.end(), std::begin(kWaitForEver), std::end(kWaitForEver));
    rig a(spec);
    rig b(spec);
    const auto out = a.left(176 * 2);
    EXPECT_EQ(out, b.left(176 * 2));
    EXPECT_EQ(a.p().status, 0u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.p().voices[i].active, 1) << i;
}

TEST(WrzPlayer, FixtureHashes) {
    struct named {
        wrz_sequence_spec spec;
        uint32_t hash;
    };
    const named fixtures[] = {{wrz_square_song(), 3140303282u}, {wrz_adpcm_loop_song(), 4205333335u}};
    for (const named& f : fixtures) {
        rig r(f.spec);
        // The hash runs on through 120 blocks of both channels, so one changed sample is enough to
        // fail. A deliberate change to the sound needs new values here.
        uint32_t hash = TOVA_FNV1A32_OFFSET;
        for (int i = 0; i < 120; ++i) {
            ASSERT_EQ(r.mix(), 0u);
            hash = tova_fnv1a32_update(hash, r.frame.data(), r.frame.size() * sizeof(int16_t));
        }
        EXPECT_EQ(hash, f.hash);
    }
}

TEST(WrzPlayer, RandomEventStreamsPlayCleanly) {
    // Seeded random streams over the command bytes; the sanitizers watch every wrap and read.
    uint32_t seed = 12345;
    // Unsigned overflow wraps by definition, and the top byte is used because the low bits of such
    // a generator repeat quickly. The fixed seed gives the same streams on each run.
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
    for (int round = 0; round < 300; ++round) {
        wrz_sequence_spec spec = (round & 1) ? wrz_adpcm_loop_song() : wrz_square_song();
        spec.events.clear();
        const int length = 1 + static_cast<int>(next() % 64);
        for (int i = 0; i < length; ++i) spec.events.push_back(static_cast<uint8_t>(next()));
        rig r(spec);
        for (int i = 0; i < 60; ++i) {
            const uint32_t status = r.mix();
            // 0 and 3 to 5 are fair results for random bytes. 1 and 2 stand for a bad argument and
            // a bad section, which would point at the setup and not at the events.
            ASSERT_LE(status, 5u);
            ASSERT_NE(status, 1u);
            ASSERT_NE(status, 2u);
        }
    }
}
