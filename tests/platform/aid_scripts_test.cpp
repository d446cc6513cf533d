/*
 * Tests the text formats that drive scripted input: a button script with one character per step,
 * and a list of timed segments that is parsed once and then sampled by tick. Sampling packs two
 * values into one 32-bit word and can be limited to a single race. Return codes are checked
 * closely, because a null argument, bad text and a full list are reported differently.
 */
#include "platform/aid_scripts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AidScripts, ButtonScriptAlphabetAndLimits) {
    orvane_input_script_step steps[8];
    size_t count = 99;
    orvane_input_script_result r = orvane_input_script_parse(".ABLRlr", steps, 8, &count);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(count, 7u);
    // A capital L or R is the lower-case one with A held: 0x10 | 0x01 gives 0x11, and in the
    // control word 0x8000 | 0x0200 gives 0x8200.
    const uint16_t buttons[7] = {0x00, 0x10, 0x20, 0x11, 0x12, 0x01, 0x02};
    const uint16_t words[7] = {0x0000, 0x8000, 0x4000, 0x8200, 0x8100, 0x0200, 0x0100};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(steps[i].buttons, buttons[i]) << i;
        EXPECT_EQ(steps[i].control_word, words[i]) << i;
    }
    EXPECT_EQ(orvane_input_script_parse("AAx", steps, 8, &count).status, 2);
    // The detail is the zero-based position of the character that was refused.
    EXPECT_EQ(orvane_input_script_parse("AAx", steps, 8, &count).detail, 2u);
    EXPECT_EQ(orvane_input_script_parse("a", steps, 8, &count).status, 2);
    EXPECT_EQ(orvane_input_script_parse("AAAAAAAAA", steps, 8, &count).status, 3);
    // A null step array is fine with capacity 0, and an empty script then succeeds. With capacity
    // 4 the same null is an argument error.
    EXPECT_EQ(orvane_input_script_parse("", nullptr, 0, &count).status, 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(orvane_input_script_parse("A", nullptr, 0, &count).status, 3);
    EXPECT_EQ(orvane_input_script_parse(nullptr, steps, 8, &count).status, 1);
    EXPECT_EQ(orvane_input_script_parse("A", steps, 8, nullptr).status, 1);
    EXPECT_EQ(orvane_input_script_parse("A", nullptr, 4, &count).status, 1);
}

TEST(AidScripts, SegmentGrammarAndOrder) {
    std::string many;
    for (int i = 0; i < 33; ++i) many += (i ? ";" : "") + std::to_string(i) + ":1:0:0";
    // Cutting at the last semicolon drops the 33rd segment, which leaves exactly the 32 that fit.
    std::string thirty_two = many.substr(0, many.rfind(';'));
    struct Case {
        std::string text;
        int status;
    };
    // The fields are start, length, a value within ±32767 and a number from 0 to 7. Segments may
    // touch but not overlap: 0:60 covers ticks 0 to 59, so 60 is a valid next start and 59 is not.
    // Start plus length must fit 32 bits, so 4294967294 with length 1 is the last that passes.
    const Case cases[] = {
        {"0:60:-32767:1;60:1:0:0", 0},
        {"0:60:0:1;59:1:0:0", 2},
        {"0:0:0:0", 2},
        {"0:4097:0:0", 2},
        {"0:4096:0:0;4096:1:0:0", 2},
        {"0:4096:0:7", 0},
        {"0:1:32768:0", 2},
        {"0:1:-32768:0", 2},
        {"0:1:0:8", 2},
        {"0:1:0:007", 0},
        {"5:10:0:1;", 2},
        {"", 2},
        {"0:1:0", 2},
        {"0:1: 0:0", 2},
        {"0:1:+5:0", 2},
        {"0:1:-:0", 2},
        {"4294967295:1:0:0", 2},
        {"4294967294:1:0:0", 0},
        {"4294967296:1:0:0", 2},
        {"0:1:0:0;;1:1:0:0", 2},
        {thirty_two, 0},
        {many, 3},
        {std::string(2049, '0'), 2},
    };
    for (const Case& c : cases) {
        orvane_mesh_input_segments list{};
        EXPECT_EQ(orvane_mesh_input_segments_parse(c.text.c_str(), &list), c.status) << c.text.substr(0, 40);
    }
    orvane_mesh_input_segments list{};
    EXPECT_EQ(orvane_mesh_input_segments_parse(nullptr, &list), 1);
    EXPECT_EQ(orvane_mesh_input_segments_parse("0:1:0:0", nullptr), 1);
}

TEST(AidScripts, SamplingFindsCoveringSegmentsAndGapsGiveNothing) {
    orvane_mesh_input_segments list{};
    ASSERT_EQ(orvane_mesh_input_segments_parse("10:5:-32767:1;20:2:300:7", &list), 0);
    ASSERT_EQ(list.count, 2u);
    struct Case {
        uint32_t tick;
        int result;
        uint32_t word;
    };
    // The second value fills the upper half and the first the lower half in two's complement:
    // -32767 is 0x8001, so with 1 the word is 0x00018001. Segment 10:5 covers ticks 10 to 14.
    const Case cases[] = {{0, 0, 0}, {9, 0, 0}, {10, 1, 0x00018001}, {14, 1, 0x00018001}, {15, 0, 0}, {19, 0, 0}, {21, 1, 0x0007012C}, {22, 0, 0}};
    for (const Case& c : cases) {
        // A non-zero start value proves that a gap writes zero instead of leaving the word alone.
        uint32_t word = 0xDEAD;
        EXPECT_EQ(orvane_mesh_input_segments_sample(&list, c.tick, &word), c.result) << c.tick;
        EXPECT_EQ(word, c.word) << c.tick;
    }
    orvane_mesh_input_segments empty{};
    uint32_t word = 0;
    EXPECT_EQ(orvane_mesh_input_segments_sample(&empty, 0, &word), 0);
    orvane_mesh_input_segments broken = list;
    // Start 12 falls inside the first segment. The sampler must notice this itself, since the list
    // was changed after parsing.
    broken.segments[1].start = 12;
    EXPECT_EQ(orvane_mesh_input_segments_sample(&broken, 21, &word), -1);
    EXPECT_EQ(orvane_mesh_input_segments_sample(&list, 10, nullptr), -1);
}

TEST(AidScripts, RaceScope) {
    int race = 9;
    EXPECT_EQ(orvane_mesh_input_race_parse(nullptr, &race), 0);
    // No text means no restriction, stored as -1; otherwise exactly one digit from 0 to 3 is
    // accepted.
    EXPECT_EQ(race, -1);
    EXPECT_EQ(orvane_mesh_input_race_parse("3", &race), 0);
    EXPECT_EQ(race, 3);
    for (const char* bad : {"4", "03", "", "-1", "3 "}) EXPECT_EQ(orvane_mesh_input_race_parse(bad, &race), 2) << bad;
    EXPECT_EQ(orvane_mesh_input_race_parse("1", nullptr), 1);

    orvane_mesh_input_segments list{};
    ASSERT_EQ(orvane_mesh_input_segments_parse("0:10:100:2", &list), 0);
    uint32_t word = 0;
    // The first number is the wanted race, the second the current one. Wanted -1 matches any, even
    // an unknown current race of -1. With a wanted race set, an unknown current race is an error,
    // while a different one just gives no input.
    EXPECT_EQ(orvane_mesh_input_segments_sample_race(&list, 3, 3, 5, &word), 1);
    EXPECT_EQ(word, 0x00020064u);
    EXPECT_EQ(orvane_mesh_input_segments_sample_race(&list, 3, 2, 5, &word), 0);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(orvane_mesh_input_segments_sample_race(&list, -1, 2, 5, &word), 1);
    EXPECT_EQ(orvane_mesh_input_segments_sample_race(&list, -1, -1, 5, &word), 1);
    EXPECT_EQ(orvane_mesh_input_segments_sample_race(&list, 3, -1, 5, &word), -1);
    EXPECT_EQ(orvane_mesh_input_segments_sample_race(&list, 4, 4, 5, &word), -1);
    EXPECT_EQ(orvane_mesh_input_segments_sample_race(&list, 0, -2, 5, &word), -1);
}

}  // namespace
