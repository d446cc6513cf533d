// Outside text made safe for a line: controls escaped byte by byte, UTF-8 text kept, and the cut
// never inside an escape or a character.
#include "base/message.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string escaped(const char* text, size_t size = 256) {
    std::string out(size, '#');
    tova_escape_controls(text, out.data(), size);
    return out.c_str();
}

TEST(EscapeControls, ControlsEscapedAndTextKept) {
    const struct {
        const char* name;
        const char* text;
        const char* shown;
    } cases[] = {
        {"plain ASCII", "mod 1.2 (ok)", "mod 1.2 (ok)"},
        {"tab, newline, return", "a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {"a clear-screen sequence", "\x1b[2J", "\\x1B[2J"},
        {"other C0 bytes and delete", "\x01\x1f\x7f", "\\x01\\x1F\\x7F"},
        {"an 8-bit control sequence introducer", "\x9b[J", "\\x9B[J"},
        {"raw bytes 0x80 and 0x9F", "\x80|\x9f", "\\x80|\\x9F"},
        {"C1 controls written in UTF-8", "\xc2\x80|\xc2\x9b|\xc2\x9f", "\\xC2\\x80|\\xC2\\x9B|\\xC2\\x9F"},
        {"the first character after the C1 controls", "\xc2\xa0", "\xc2\xa0"},
        {"two-, three- and four-byte characters", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8f\x81",
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8f\x81"},
        {"continuation bytes of a character stay", "\xe2\x80\x9cq\xe2\x80\x9d", "\xe2\x80\x9cq\xe2\x80\x9d"},
        {"a lone continuation byte", "a\x85!", "a\\x85!"},
        {"a character cut short before a control byte", "\xe2\x9b", "\xe2\\x9B"},
        {"an overlong form of a C1 control", "\xe0\x82\x9b", "\xe0\\x82\\x9B"},
        {"a surrogate", "\xed\xa0\x80", "\xed\xa0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\xf4\\x90\\x80\\x80"},
        {"Latin-1 bytes outside any character", "caf\xe9!", "caf\xe9!"},
    };
    for (const auto& c : cases) EXPECT_EQ(escaped(c.text), c.shown) << c.name;
}

TEST(EscapeControls, CutNeverSplitsAnEscapeOrACharacter) {
    const struct {
        const char* text;
        size_t size;
        const char* shown;
    } cases[] = {
        {"ab\x1b", 6, "ab"},        // room for five bytes: "\x1B" does not fit after "ab"
        {"ab\x1b", 7, "ab\\x1B"},   // it fits
        {"a\xc2\x9b", 8, "a"},      // an escaped C1 control is eight bytes or nothing
        {"a\xe2\x82\xac", 4, "a"},  // the euro sign is three bytes or nothing
        {"a\xe2\x82\xac", 5, "a\xe2\x82\xac"},
        {"abc", 1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(escaped(c.text, c.size), c.shown) << c.text << " " << c.size;
    EXPECT_EQ(escaped(nullptr), "");
    tova_escape_controls("x", nullptr, 4);  // no output: nothing happens
}

}  // namespace
