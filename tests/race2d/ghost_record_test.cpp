/*
 * Pins down the byte layout of a 4096-byte ghost record and of the run-length stream of 16-bit
 * words inside it. The header tests set fields, then read them back both as raw bytes and through
 * the accessors. The stream tests append words with the encoder, compare the bytes and pass
 * several of the results to decode_all, so encoder and decoder are also checked against each
 * other. An encoder or decoder must be initialised on a stream before use; 1 means accepted, 0
 * means refused or exhausted.
 */
#include "race2d/ghost_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// make_unique has already zeroed the record before init runs, and the checks that untouched stream
// bytes are 0 build on that. It therefore can't show that init clears anything; the first header
// test dirties the memory itself for that.
std::unique_ptr<orvane_time_trial_ghost_record> fresh_record(uint32_t slot = 0, uint32_t course = 0) {
    auto record = std::make_unique<orvane_time_trial_ghost_record>();
    orvane_time_trial_ghost_record_init(record.get(), slot, course);
    return record;
}

// Collects one word per call until next returns 0, so an entry with run 254 comes back as 254
// equal words. EXPECT is used because the ASSERT macros only work in functions returning void.
std::vector<uint16_t> decode_all(const uint8_t* stream, uint64_t length) {
    orvane_time_trial_ghost_decoder decoder{};
    EXPECT_EQ(orvane_time_trial_ghost_decoder_init(&decoder, stream, length), 1);
    std::vector<uint16_t> words;
    uint16_t word = 0;
    while (orvane_time_trial_ghost_decoder_next(&decoder, &word) == 1) words.push_back(word);
    // Exhausted stays exhausted.
    EXPECT_EQ(orvane_time_trial_ghost_decoder_next(&decoder, &word), 0);
    return words;
}

TEST(GhostRecordHeader, InitAndAccessorsUseTheFixedOffsets) {
    auto record = std::make_unique<orvane_time_trial_ghost_record>();
    // A byte that init skipped would still hold 0xAA and fail the zero check in the loop below.
    std::memset(record.get(), 0xAA, sizeof *record);
    // The values are wider than their fields, so the cut is visible: slot 13 keeps three bits and
    // becomes 5, course 0x1A5 becomes 0xA5, and further down driver 0x106 becomes 6 and time
    // 0x12345 becomes 0x2345.
    orvane_time_trial_ghost_record_init(record.get(), 13, 0x1A5);
    orvane_time_trial_ghost_record_set_roster_driver(record.get(), 0x106);
    orvane_time_trial_ghost_record_set_time(record.get(), 0x12345);

    const auto* raw = reinterpret_cast<const uint8_t*>(record.get());
    for (size_t i = 0; i < 4096; ++i) {
        uint8_t expected = 0;
        if (i == 8) expected = 5;
        if (i == 9) expected = 6;
        // The time lies low byte first: 0x2345 is 0x45 at offset 10 and 0x23 at offset 11.
        if (i == 10) expected = 0x45;
        if (i == 11) expected = 0x23;
        if (i == 17) expected = 0xA5;
        // ASSERT stops at the first wrong byte; a shifted field would otherwise print a failure
        // for many offsets.
        ASSERT_EQ(raw[i], expected) << "byte " << i;
    }
    EXPECT_EQ(orvane_time_trial_ghost_record_driver(record.get()), 5);
    EXPECT_EQ(orvane_time_trial_ghost_record_roster_driver(record.get()), 6);
    EXPECT_EQ(orvane_time_trial_ghost_record_time(record.get()), 0x2345);
    EXPECT_EQ(orvane_time_trial_ghost_record_course(record.get()), 0xA5);

    // Readers take only bits 0..2 of the driver byte.
    record->driver_slot = 0xFB;
    // 0xFB is 11111011 in binary, and its low three bits give 3. The field is written directly
    // because init would already have masked the value.
    EXPECT_EQ(orvane_time_trial_ghost_record_driver(record.get()), 3);
}

// Setters on null do nothing and readers give 0, so a 0 from a reader doesn't tell a null record
// from one that holds 0.
TEST(GhostRecordHeader, NullRecordIsTolerated) {
    orvane_time_trial_ghost_record_init(nullptr, 1, 2);
    orvane_time_trial_ghost_record_set_roster_driver(nullptr, 3);
    orvane_time_trial_ghost_record_set_time(nullptr, 4);
    EXPECT_EQ(orvane_time_trial_ghost_record_driver(nullptr), 0);
    EXPECT_EQ(orvane_time_trial_ghost_record_roster_driver(nullptr), 0);
    EXPECT_EQ(orvane_time_trial_ghost_record_course(nullptr), 0);
    EXPECT_EQ(orvane_time_trial_ghost_record_time(nullptr), 0);
}

// A candidate needs a nonzero time to replace anything. Given that, it wins if the stored time is
// 0, if the courses differ, or if its time is strictly lower.
TEST(GhostRecordReplace, FollowsTheReplaceRule) {
    struct replace_case {
        uint16_t stored_time;
        uint8_t stored_course;
        uint16_t candidate_time;
        uint8_t candidate_course;
        int expected;
    };
    const replace_case cases[] = {
        {1200, 4, 1200, 4, 0},  // equal times keep the stored ghost
        {1200, 4, 1199, 4, 1},
        {1200, 4, 1201, 4, 0},
        {1200, 4, 5000, 9, 1},  // another course always replaces a finished one
        {0, 4, 5000, 4, 1},     // nothing finished stored
        {0, 4, 0, 4, 0},        // an unfinished candidate never replaces
        {1200, 4, 0, 9, 0},
    };
    for (const replace_case& c : cases) {
        auto stored = fresh_record(0, c.stored_course);
        auto candidate = fresh_record(0, c.candidate_course);
        orvane_time_trial_ghost_record_set_time(stored.get(), c.stored_time);
        orvane_time_trial_ghost_record_set_time(candidate.get(), c.candidate_time);
        // The stored record comes first, the candidate second. The courses are widened to int in
        // the message because a uint8_t would be printed as a character.
        EXPECT_EQ(orvane_time_trial_ghost_should_replace(stored.get(), candidate.get()), c.expected)
            << c.stored_time << "/" << int{c.stored_course} << " vs " << c.candidate_time << "/"
            << int{c.candidate_course};
    }
    // A finished ghost is used so that the 0 comes from the null argument and not from an
    // unfinished candidate.
    auto finished = fresh_record(0, 1);
    orvane_time_trial_ghost_record_set_time(finished.get(), 100);
    EXPECT_EQ(orvane_time_trial_ghost_should_replace(nullptr, finished.get()), 0);
    EXPECT_EQ(orvane_time_trial_ghost_should_replace(finished.get(), nullptr), 0);
}

TEST(GhostEncoder, InitWritesTheFreshStream) {
    auto record = fresh_record(2, 7);
    // Dirties exactly the two entries that init has to write: an empty one (word 0, run 0) and the
    // end entry (0, 0, 0xFF). The seventh byte compared below was not dirtied and must still be 0.
    std::memset(record->stream, 0x5A, 6);
    orvane_time_trial_ghost_encoder encoder{};
    ASSERT_EQ(orvane_time_trial_ghost_encoder_init(&encoder, record->stream, 4056), 1);
    EXPECT_EQ(bytes(record->stream, record->stream + 7), (bytes{0, 0, 0, 0, 0, 0xFF, 0}));
    // The current entry is the empty one at offset 0, not the end entry at 3. A first word of 0
    // can thus raise its run in place, while another first word leaves it empty and starts at
    // offset 3.
    EXPECT_EQ(encoder.write_offset, 0u);
    EXPECT_EQ(encoder.budget, 4048);
    EXPECT_EQ(encoder.ticks, 0u);
    EXPECT_EQ(encoder.overflow, 0u);
    EXPECT_TRUE(decode_all(record->stream, 4056).empty());

    // One byte short of the required 4056, to pin the exact limit.
    uint8_t small[4055] = {};
    EXPECT_EQ(orvane_time_trial_ghost_encoder_init(&encoder, small, sizeof small), 0);
    EXPECT_EQ(orvane_time_trial_ghost_encoder_init(&encoder, nullptr, 4056), 0);
    EXPECT_EQ(orvane_time_trial_ghost_encoder_init(nullptr, record->stream, 4056), 0);
    EXPECT_EQ(orvane_time_trial_ghost_encoder_append(nullptr, 1), 0);
}

TEST(GhostEncoder, RunsAreCodedAndDecodeBack) {
    struct encode_case {
        const char* name;
        std::vector<uint16_t> words;
        bytes expected;  // the stream up to and including the end entry
    };
    const std::vector<uint16_t> three_hundred_a(300, 0x1234);
    const std::vector<uint16_t> three_hundred_zero(300, 0);
    // An entry is the word, low byte first, then its run, which stops at 254. So 300 equal words
    // split into 254 + 46, and 0x0300 is stored as 0, 3. Streams whose first word isn't 0 keep the
    // empty leading entry.
    const encode_case cases[] = {
        {"300 equal nonzero words", three_hundred_a, {0, 0, 0, 0x34, 0x12, 254, 0x34, 0x12, 46, 0, 0, 0xFF}},
        {"300 zero words", three_hundred_zero, {0, 0, 254, 0, 0, 46, 0, 0, 0xFF}},
        {"0, 0, 5", {0, 0, 5}, {0, 0, 2, 5, 0, 1, 0, 0, 0xFF}},
        {"5, 5", {5, 5}, {0, 0, 0, 5, 0, 2, 0, 0, 0xFF}},
        {"alternating", {0x0300, 0x0200, 0x0300}, {0, 0, 0, 0, 3, 1, 0, 2, 1, 0, 3, 1, 0, 0, 0xFF}},
    };
    for (const encode_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = fresh_record();
        orvane_time_trial_ghost_encoder encoder{};
        ASSERT_EQ(orvane_time_trial_ghost_encoder_init(&encoder, record->stream, 4056), 1);
        for (uint16_t w : c.words) ASSERT_EQ(orvane_time_trial_ghost_encoder_append(&encoder, w), 1);
        // ticks counts words, not entries: 300 equal words give 300 although they take two
        // entries.
        EXPECT_EQ(encoder.ticks, c.words.size());
        EXPECT_EQ(bytes(record->stream, record->stream + c.expected.size()), c.expected);
        // Everything after the end entry stays zero.
        for (size_t i = c.expected.size(); i < 4056; ++i) ASSERT_EQ(record->stream[i], 0) << "stream byte " << i;
        EXPECT_EQ(decode_all(record->stream, 4056), c.words);
    }
}

// 4056 bytes hold 1352 entries of three bytes. The empty leading entry and the end entry take two
// of them, which leaves 1350.
TEST(GhostEncoder, TheRecordHolds1350NewEntries) {
    auto record = fresh_record();
    orvane_time_trial_ghost_encoder encoder{};
    ASSERT_EQ(orvane_time_trial_ghost_encoder_init(&encoder, record->stream, 4056), 1);
    std::vector<uint16_t> words;
    for (int i = 0; i < 1350; ++i) {
        // Alternating 1 and 2 keeps any run from growing, so each append needs an entry of its
        // own.
        const uint16_t w = static_cast<uint16_t>(1 + (i & 1));
        ASSERT_EQ(orvane_time_trial_ghost_encoder_append(&encoder, w), 1) << "entry " << i + 1;
        words.push_back(w);
    }
    // The last entry and the end entry fill the stream exactly.
    EXPECT_EQ(bytes(record->stream + 4050, record->stream + 4056), (bytes{2, 0, 1, 0, 0, 0xFF}));
    EXPECT_EQ(orvane_time_trial_ghost_encoder_append(&encoder, 1), 0);  // the 1,351st entry
    // The last stored word is 2, so this would only raise a run from 1 to 2 and need no new bytes.
    // It is still refused: once overflow is set, the encoder takes nothing more, and ticks stays
    // at 1350.
    EXPECT_EQ(orvane_time_trial_ghost_encoder_append(&encoder, 2), 0);  // not even a longer run
    EXPECT_NE(encoder.overflow, 0u);
    EXPECT_EQ(encoder.ticks, 1350u);
    EXPECT_EQ(decode_all(record->stream, 4056), words);
}

TEST(GhostEncoder, NothingIsWrittenPastAWiderBuffer) {
    // A budget-sized run stays inside the 4056 bytes even with a larger buffer.
    std::vector<uint8_t> buffer(5000, 0);
    orvane_time_trial_ghost_encoder encoder{};
    ASSERT_EQ(orvane_time_trial_ghost_encoder_init(&encoder, buffer.data(), buffer.size()), 1);
    int accepted = 0;
    // All 2000 words differ from their neighbours, so each asks for a new entry and the sum of the
    // return values is the number of entries that fitted.
    for (int i = 0; i < 2000; ++i) accepted += orvane_time_trial_ghost_encoder_append(&encoder, static_cast<uint16_t>(i + 1));
    EXPECT_EQ(accepted, 1350);
    for (size_t i = 4056; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0) << "byte " << i;
}

TEST(GhostDecoder, StopsAtRunZeroEndOrTheLastWholeEntry) {
    struct decode_case {
        const char* name;
        bytes stream;
        std::vector<uint16_t> words;
    };
    // A run of 0 is skipped in the first entry but ends the stream in a later one. The end entry
    // is known by its run byte 0xFF alone, so a word of 0xFFFF beside it makes no difference, and
    // bytes short of a whole entry are ignored.
    const decode_case cases[] = {
        {"second entry has run 0", {5, 0, 2, 7, 0, 0, 9, 0, 3, 0, 0, 0xFF}, {5, 5}},
        {"leading empty entry", {0, 0, 0, 9, 0, 1, 0, 0, 0xFF}, {9}},
        {"first entry is the end", {0, 0, 0xFF, 9, 0, 1}, {}},
        {"no end entry", {5, 0, 1, 6, 0, 1}, {5, 6}},
        {"trailing partial entry", {5, 0, 1, 6, 0, 1, 7, 0}, {5, 6}},
        {"254 is a run, 0xFF is not", {0xFF, 0xFF, 254, 0xFF, 0xFF, 0xFF}, std::vector<uint16_t>(254, 0xFFFF)},
    };
    for (const decode_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_all(c.stream.data(), c.stream.size()), c.words);
    }

    orvane_time_trial_ghost_decoder decoder{};
    const uint8_t tiny[3] = {1, 0, 1};
    uint16_t word = 0;
    EXPECT_EQ(orvane_time_trial_ghost_decoder_init(&decoder, tiny, 2), 0);
    EXPECT_EQ(orvane_time_trial_ghost_decoder_init(&decoder, nullptr, 3), 0);
    EXPECT_EQ(orvane_time_trial_ghost_decoder_init(nullptr, tiny, 3), 0);
    ASSERT_EQ(orvane_time_trial_ghost_decoder_init(&decoder, tiny, 3), 1);
    // A null output doesn't use up a word: the entry has a run of 1, and the next call still
    // delivers it.
    EXPECT_EQ(orvane_time_trial_ghost_decoder_next(&decoder, nullptr), 0);
    EXPECT_EQ(orvane_time_trial_ghost_decoder_next(&decoder, &word), 1);
    EXPECT_EQ(word, 1);
    EXPECT_EQ(orvane_time_trial_ghost_decoder_next(nullptr, &word), 0);
}

}  // namespace
