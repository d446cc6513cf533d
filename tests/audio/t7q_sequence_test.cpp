/*
 * Checks how a T7Q sequence payload is opened and how its sample frames are decoded. The opening
 * tests take a known good song, change one thing and compare the status that comes back; edits to
 * the spec happen before it is written to bytes, raw edits after. The decoding tests bypass the
 * sequence and hand single frames, a coefficient table and a two-value state straight to the frame
 * decoder, which leaves its last two outputs in that state for the next call.
 */
#include "audio/t7q_sequence.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "support/audio_payloads.h"
#include "support/le_bytes.h"

namespace {

uint32_t open_status(const std::vector<uint8_t>& bytes) {
    orvane_t7q_sequence view{};
    return orvane_t7q_sequence_open(&view, bytes.data(), bytes.size());
}

// Appends a codebook and points sample 0 at it.
void use_codebook(t7q_sequence_spec& spec, uint32_t order, size_t predictors) {
    // The returned offset is stored in the sample, so this has to run before the spec is written
    // to bytes. The coefficients are all zero because these cases turn on the order and the
    // predictor count, not on sound.
    spec.samples[0].codebook =
        t7q_put_codebook(spec.data, std::vector<std::array<int16_t, 16>>(predictors, std::array<int16_t, 16>{}), order);
}

// Each entry is a pair of a delay and a value. In the cases below a delay of 0 ends the list, -2
// jumps to the entry whose index is the value, -3 restarts, and -4 is refused.
void use_envelope(t7q_sequence_spec& spec, const std::vector<std::pair<int16_t, int16_t>>& entries) {
    spec.instruments[0].envelope = t7q_put_envelope(spec.data, entries);
}

}  // namespace

TEST(T7qSequence, FixtureOpensWithEveryField) {
    const t7q_sequence_spec spec = t7q_two_channel_song();
    const std::vector<uint8_t> bytes = t7q_write_sequence(spec);
    orvane_t7q_sequence view{};
    ASSERT_EQ(orvane_t7q_sequence_open(&view, bytes.data(), bytes.size()), 0u);
    EXPECT_EQ(view.payload, bytes.data());
    EXPECT_EQ(view.payload_size, bytes.size());
    EXPECT_EQ(view.script_offset, 72u);
    EXPECT_EQ(view.script_size, spec.script.size());
    EXPECT_EQ(view.instrument_count, 1u);
    EXPECT_EQ(view.drum_count, 0u);
    EXPECT_EQ(view.sample_count, 1u);
    EXPECT_EQ(view.data_size, spec.data.size());
    // The data area is the last section and ends exactly with the payload, which is why one extra
    // byte in its size is enough to be refused in the table below.
    EXPECT_EQ(view.data_offset + view.data_size, bytes.size());
    EXPECT_EQ(view.effect_entries[0], 0x11);
    EXPECT_EQ(view.effect_players[0], 10);
    EXPECT_EQ(view.effect_players[1], 255);

    EXPECT_EQ(orvane_t7q_sequence_open(nullptr, bytes.data(), bytes.size()), 1u);
    EXPECT_EQ(orvane_t7q_sequence_open(&view, nullptr, bytes.size()), 1u);
    // A failure leaves the view cleared.
    std::vector<uint8_t> broken = bytes;
    broken[10] = 2;
    EXPECT_EQ(orvane_t7q_sequence_open(&view, broken.data(), broken.size()), 2u);
    EXPECT_EQ(view.payload, nullptr);
    EXPECT_EQ(view.script_size, 0u);
}

TEST(T7qSequence, RulesAcceptAndRefuse) {
    // One table row. Either edit or raw is set, not both: edit changes the spec before it is
    // written, raw changes the finished bytes.
    struct change {
        std::string name;
        std::function<void(t7q_sequence_spec&)> edit;
        std::function<void(std::vector<uint8_t>&)> raw;
        uint32_t expected;
    };
    auto spec_edit = [](std::string name, std::function<void(t7q_sequence_spec&)> f, uint32_t expected) {
        return change{std::move(name), std::move(f), nullptr, expected};
    };
    auto raw_edit = [](std::string name, std::function<void(std::vector<uint8_t>&)> f, uint32_t expected) {
        return change{std::move(name), nullptr, std::move(f), expected};
    };
    const t7q_instrument_spec absent{0, 0, 0, 0, 0, {}, {}, {}};
    // Sample 0xFFFF is far beyond the fixture's single sample and passes just because an absent
    // drum's sample is not checked.
    const t7q_drum_spec absent_drum{0, 0, 0, 0, 0xFFFF, 1.0f};
    // Many limits are tested in pairs, the last accepted value and the first refused one, such as
    // 127 and 128 instruments. Header field 24 holds the script offset and field 60 the data size.
    // The offset 0xFFFFFFF0 looks for sums that wrap: adding a size of 16 in 32 bits gives 0,
    // which would pass for an end inside the payload. Loop end 64 is the limit because a frame
    // decodes to 16 samples and 4 x 16 = 64.
    const std::vector<change> cases = {
        raw_edit(
            "71 bytes", [](auto& b) { b.resize(71); }, 2),
        raw_edit(
            "magic", [](auto& b) { b[7] = 'X'; }, 2),
        spec_edit(
            "header size 76", [](auto& s) { s.header_size = 76; }, 2),
        spec_edit(
            "version 2", [](auto& s) { s.version = 2; }, 2),
        spec_edit(
            "script size 0", [](auto& s) { s.script_size = 0; }, 2),
        spec_edit(
            "script size 65537", [](auto& s) { s.script_size = 65537; }, 2),
        raw_edit(
            "script past the end", [](auto& b) { le_put32(b, 24, static_cast<uint32_t>(b.size())); }, 2),
        raw_edit(
            "script offset near 2^32", [](auto& b) { le_put32(b, 24, 0xFFFFFFF0u); }, 2),
        raw_edit(
            "data area past the end", [](auto& b) { le_put32(b, 60, orvane_le32(b.data() + 60) + 1); }, 2),
        spec_edit(
            "127 instruments", [&](auto& s) { s.instruments.resize(127, absent); }, 0),
        spec_edit(
            "128 instruments", [&](auto& s) { s.instruments.resize(128, absent); }, 2),
        spec_edit(
            "256 drums", [&](auto& s) { s.drums.resize(256, absent_drum); }, 0),
        spec_edit(
            "257 drums", [&](auto& s) { s.drums.resize(257, absent_drum); }, 2),
        spec_edit(
            "instrument count beyond its table", [](auto& s) { s.instrument_count = 100; }, 2),
        spec_edit(
            "effect 0x97", [](auto& s) { s.effect_entries[3] = 0x97; }, 0),
        spec_edit(
            "effect 0x98", [](auto& s) { s.effect_entries[3] = 0x98; }, 2),
        spec_edit(
            "effect 0xF2", [](auto& s) { s.effect_entries[7] = 0xF2; }, 2),
        spec_edit(
            "envelope jump to itself", [](auto& s) { use_envelope(s, {{10, 100}, {-2, 1}}); }, 0),
        spec_edit(
            "envelope jump back", [](auto& s) { use_envelope(s, {{10, 100}, {5, 10}, {-2, 0}}); }, 0),
        spec_edit(
            "envelope jump forward", [](auto& s) { use_envelope(s, {{10, 100}, {-2, 2}, {0, 0}}); }, 2),
        spec_edit(
            "envelope jump negative", [](auto& s) { use_envelope(s, {{-2, -1}}); }, 2),
        spec_edit(
            "envelope delay -4", [](auto& s) { use_envelope(s, {{-4, 0}}); }, 2),
        spec_edit(
            "envelope restart", [](auto& s) { use_envelope(s, {{3, 7}, {-3, 0}}); }, 0),
        spec_edit(
            "envelope ends at entry 32",
            [](auto& s) {
                // 31 waits and an end make 32 entries, so the end sits at index 31, the last one
                // that may hold it.
                std::vector<std::pair<int16_t, int16_t>> e(31, {1, 1});
                e.push_back({0, 0});
                use_envelope(s, e);
            },
            0),
        spec_edit(
            "envelope without an end in 32 entries",
            [](auto& s) {
                // Here the end comes at index 32, one too late. It still lies inside the data
                // area, so it is the entry limit that refuses it.
                std::vector<std::pair<int16_t, int16_t>> e(32, {1, 1});
                e.push_back({0, 0});
                use_envelope(s, e);
            },
            2),
        spec_edit(
            "envelope running off the data area",
            [](auto& s) { s.instruments[0].envelope = static_cast<uint32_t>(s.data.size()) - 2; }, 2),
        spec_edit(
            "absent instrument's envelope is not read",
            [](auto& s) {
                s.instruments[0].present = 0;
                s.instruments[0].envelope = 0xFFFFFF;
            },
            0),
        spec_edit(
            "instrument present 2", [](auto& s) { s.instruments[0].present = 2; }, 2),
        spec_edit(
            "absent instrument's sample still checked",
            [](auto& s) {
                // Absence does not excuse the sample index of an instrument, unlike that of a
                // drum. The fixture has one sample, so 0 is the only valid index.
                s.instruments[0].present = 0;
                s.instruments[0].high.sample = 1;
            },
            2),
        spec_edit(
            "low sound beyond the samples", [](auto& s) { s.instruments[0].low.sample = 1; }, 2),
        spec_edit(
            "drum sample beyond the samples", [](auto& s) { s.drums.push_back({1, 0, 64, 0, 1, 1.0f}); }, 2),
        spec_edit(
            "absent drum's sample not checked", [](auto& s) { s.drums.push_back({0, 0, 64, 0, 1, 1.0f}); }, 0),
        spec_edit(
            "codebook order 3", [](auto& s) { use_codebook(s, 3, 1); }, 2),
        spec_edit(
            "codebook of 0 predictors", [](auto& s) { use_codebook(s, 2, 0); }, 2),
        spec_edit(
            "codebook of 16 predictors", [](auto& s) { use_codebook(s, 2, 16); }, 0),
        spec_edit(
            "codebook of 17 predictors", [](auto& s) { use_codebook(s, 2, 17); }, 2),
        spec_edit(
            "codebook head at the data end",
            [](auto& s) { s.samples[0].codebook = static_cast<uint32_t>(s.data.size()) - 7; }, 2),
        spec_edit(
            "frames past the data area", [](auto& s) { s.samples[0].frames_size += 1000; }, 2),
        spec_edit(
            "loop end at the last frame's end", [](auto& s) { s.samples[0].loop_end = 64; }, 0),
        spec_edit(
            "loop end past the frames", [](auto& s) { s.samples[0].loop_end = 65; }, 2),
        spec_edit(
            "loop start at the loop end", [](auto& s) { s.samples[0].loop_start = 64; }, 2),
        spec_edit(
            "unlooped sample ignores loop start and state",
            [](auto& s) {
                // With a loop count of 0, a start of 64 and a state offset outside the data are
                // both let through; the rows on either side show that a live loop is refused for
                // each of them.
                s.samples[0].loop_count = 0;
                s.samples[0].loop_start = 64;
                s.samples[0].loop_state = 0xFFFFFF;
            },
            0),
        spec_edit(
            "loop state past the data area",
            [](auto& s) { s.samples[0].loop_state = static_cast<uint32_t>(s.data.size()) - 31; }, 2),
    };
    for (const change& c : cases) {
        t7q_sequence_spec spec = t7q_two_channel_song();
        // Calling an empty std::function throws, so the unused one of the pair has to be skipped.
        if (c.edit) c.edit(spec);
        std::vector<uint8_t> bytes = t7q_write_sequence(spec);
        if (c.raw) c.raw(bytes);
        EXPECT_EQ(open_status(bytes), c.expected) << c.name;
    }
}

TEST(T7qSequence, StatusNames) {
    const std::pair<uint32_t, const char*> names[] = {{0, "ok"}, {1, "invalid argument"}, {2, "bad section"}, {3, "bad command"}, {4, "bad address"}, {5, "runaway script"}, {6, "unknown status"}};
    for (const auto& [status, text] : names) EXPECT_STREQ(orvane_t7q_status_name(status), text) << status;
}

TEST(T7qSequence, VadpcmFrames) {
    // A predictor is 16 coefficients: the first eight weigh the older state value, the last eight
    // weigh the newer one and the inputs already read in the same half.
    std::vector<uint8_t> book;
    std::array<int16_t, 16> first{};
    std::array<int16_t, 16> second{};
    // The seven coefficients after this one stay zero, so the state reaches only the first output
    // of a half. Later outputs take in just the input before them, not the output: 4 + 4 = 8, and
    // not 104 + 4.
    second[8] = 2048;  // b[0] = 1.0 in 5.11: each output carries the newer one on
    t7q_put_codebook(book, {first, second});
    const uint8_t* coefficients = book.data() + 8;

    int16_t out[16];
    int16_t state[2] = {0, 0};
    const std::vector<uint8_t> silent = t7q_frame(0, 0, {});
    orvane_t7q_vadpcm_frame(silent.data(), coefficients, 2, state, out);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], 0) << i;

    std::array<int8_t, 16> ones;
    ones.fill(1);
    const std::vector<uint8_t> frame_ones = t7q_frame(0, 0, ones);
    orvane_t7q_vadpcm_frame(frame_ones.data(), coefficients, 2, state, out);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], 1) << i;
    EXPECT_EQ(state[0], 1);
    EXPECT_EQ(state[1], 1);

    // Predictor 1 with state (0, 100), codes 1 at scale 2 (inputs of 4): output 0 is 100 + 4,
    // 1 to 7 are 4 + 4, then the second half starts from 8: 8 + 4, then 8.
    const std::vector<uint8_t> carried = t7q_frame(2, 1, ones);
    // The newer value comes second. Were the order swapped, 100 would meet the zero first half of
    // the predictor and output 0 would be 4, not 104.
    int16_t from[2] = {0, 100};
    orvane_t7q_vadpcm_frame(carried.data(), coefficients, 2, from, out);
    const int16_t expected[16] = {104, 8, 8, 8, 8, 8, 8, 8, 12, 8, 8, 8, 8, 8, 8, 8};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], expected[i]) << i;
    EXPECT_EQ(from[0], 8);
    EXPECT_EQ(from[1], 8);

    // Predictor 5 of a 2-predictor book falls back to predictor 0 (all zero: outputs are inputs).
    const std::vector<uint8_t> beyond = t7q_frame(2, 5, ones);
    // Taken at face value, index 5 would start at byte 5 x 32 = 160 of a 64-byte table. The 100
    // shows which predictor ran, since predictor 1 would make the first output 104.
    int16_t kept[2] = {0, 100};
    orvane_t7q_vadpcm_frame(beyond.data(), coefficients, 2, kept, out);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], 4) << i;
}

TEST(T7qSequence, VadpcmWrapsInThirtyTwoBitsAtScaleFifteen) {
    // Extreme coefficients with scale 15 overflow 32 bits; the sums wrap like the game's
    // decoder. The model below keeps 64-bit sums and cuts them to 32 bits by hand.
    std::array<int16_t, 16> row;
    for (int i = 0; i < 16; ++i) row[i] = static_cast<int16_t>(i % 2 ? -32768 : 32767);
    std::vector<uint8_t> book;
    t7q_put_codebook(book, {row});
    std::array<int8_t, 16> codes;
    for (int i = 0; i < 16; ++i) codes[i] = static_cast<int8_t>(i % 3 == 0 ? -8 : 7);
    const std::vector<uint8_t> frame = t7q_frame(15, 0, codes);

    int64_t o2 = -32768;
    int64_t o1 = 32767;
    int16_t expected[16];
    for (int half = 0; half < 2; ++half) {
        int64_t x[8];
        // Multiplying stands in for a shift by 15, since shifting a negative number left is
        // undefined before C++20. A code of -8 becomes -262144 and 7 becomes 229376.
        for (int k = 0; k < 8; ++k) x[k] = int64_t{codes[half * 8 + k]} * 32768;
        for (int j = 0; j < 8; ++j) {
            int64_t sum = int64_t{row[j]} * o2 + int64_t{row[8 + j]} * o1;
            for (int k = 0; k < j; ++k) sum += int64_t{row[8 + j - 1 - k]} * x[k];
            // Only the weighted sum is cut to 32 bits; the input is added after the shift. In the
            // first half at j = 1 the sum is 32768 - 8589672448 = -8589639680, which wraps to
            // 294912. Shifted by 11 that is 144, and 144 + 229376 clamps to 32767. Without the
            // wrap the result would clamp to -32768 instead.
            const auto wrapped = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(sum)));
            const int64_t v = (wrapped >> 11) + x[j];
            expected[half * 8 + j] = static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767
                                                                                          : v);
        }
        // The next half starts from the clamped outputs, not from the wide sums.
        o2 = expected[half * 8 + 6];
        o1 = expected[half * 8 + 7];
    }
    for (int run = 0; run < 2; ++run) {
        int16_t state[2] = {-32768, 32767};
        int16_t out[16];
        orvane_t7q_vadpcm_frame(frame.data(), book.data() + 8, 1, state, out);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], expected[i]) << run << " " << i;
        EXPECT_EQ(state[0], expected[14]);
        EXPECT_EQ(state[1], expected[15]);
    }
}
