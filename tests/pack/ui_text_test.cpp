/*
 * Pins down the built-in UI texts and the two operations built on them: checking a proposed
 * replacement and swapping a text for its override. Ids run from 1 to 142, and an override table
 * stores the text for an id at index id - 1. The validity check and the swap are tested on their
 * own, without loading a pack.
 */
#include "pack/ui_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "pack/ui_text_overrides.h"

namespace {

TEST(UiTextDefault, KnowsIds1To142Only) {
    EXPECT_STREQ(orvane_ui_text_default(1), "100CC");
    EXPECT_STREQ(orvane_ui_text_default(7), "> ESTIMATE   A / START: MENU");
    // The length guards the run of three spaces in the middle: 10 characters, 3 spaces, then 15
    // characters make 28.
    EXPECT_EQ(std::strlen(orvane_ui_text_default(7)), 28u);
    EXPECT_STREQ(orvane_ui_text_default(22), "B: BACK");
    EXPECT_STREQ(orvane_ui_text_default(75), "TOVA_FRONTEND_RECORD");
    EXPECT_STREQ(orvane_ui_text_default(100), "RACE CONTROL BINDINGS");
    EXPECT_STREQ(orvane_ui_text_default(116), "SAVE FAILED - CHANGE ACTIVE THIS SESSION");
    EXPECT_STREQ(orvane_ui_text_default(141), "PLAYER 2 KEYS");
    EXPECT_STREQ(orvane_ui_text_default(142), "GAMEPAD BUTTONS");
    EXPECT_EQ(orvane_ui_text_default(0), nullptr);
    EXPECT_EQ(orvane_ui_text_default(143), nullptr);
    EXPECT_EQ(orvane_ui_text_default(UINT32_MAX), nullptr);
}

TEST(UiTextDefault, EveryTextFitsTheImportedSectionRules) {
    // The import writes each default as a UI text section that the loader must accept: 1 to
    // 58 characters from the built-in font's set. The longest default has 42.
    const std::string allowed = " !+,-./0123456789:<>?ABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    size_t longest = 0;
    for (uint32_t id = 1; id <= 142; ++id) {
        const char* text = orvane_ui_text_default(id);
        ASSERT_NE(text, nullptr) << id;
        const std::string s = text;
        EXPECT_GE(s.size(), 1u) << id;
        EXPECT_EQ(s.find_first_not_of(allowed), std::string::npos) << id << ": " << s;
        longest = std::max(longest, s.size());
    }
    // An exact match, so both a longer new text and a shortened longest one show up here.
    EXPECT_EQ(longest, 42u);
}

// For id 19 the limit lies at 5 characters: "SOUND" passes and "SOUNDS" fails. Null, empty text
// and ids outside 1 to 142 give 0.
TEST(UiTextValid, AcceptsOnlyDrawableTextsNoLongerThanTheDefault) {
    const struct {
        uint32_t id;
        const char* text;
        int valid;
    } cases[] = {
        {19, "SOUND", 1},
        {19, "SOUNDS", 0},
        {19, "sound", 0},
        {19, "", 0},
        {19, nullptr, 0},
        {19, "A_B?", 1},
        {19, "A\tB", 0},
        {0, "A", 0},
        {143, "A", 0},
        {142, "GAMEPAD BUTTONS", 1},
        {19, "\xC3\x89", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(orvane_ui_text_valid(c.id, c.text), c.valid) << (c.text ? c.text : "(null)");
    }
}

TEST(UiTextResolve, SwapsADefaultForItsReplacementByContent) {
    orvane_ui_text_overrides table{};
    table.text[22 - 1] = "BACK";
    // A separate string has its own address, so the match can only come from comparing characters.
    const std::string copy = "B: BACK";
    EXPECT_STREQ(orvane_ui_text_resolve(&table, copy.c_str()), "BACK");
    const char* trailing = "B: BACK ";
    // Compares pointers, not characters: a text without a replacement must come back as the very
    // same pointer. One trailing space is enough to prevent a match.
    EXPECT_EQ(orvane_ui_text_resolve(&table, trailing), trailing);
    const char* other = "AUDIO";
    EXPECT_EQ(orvane_ui_text_resolve(&table, other), other);
    EXPECT_EQ(orvane_ui_text_resolve(nullptr, copy.c_str()), copy.c_str());
    EXPECT_EQ(orvane_ui_text_resolve(&table, nullptr), nullptr);
}

}  // namespace
