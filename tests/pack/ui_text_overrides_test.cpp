/*
 * Checks how the UI text override loader turns sections of kind 66 into a table of text pointers,
 * and what it does with records it must refuse. One test builds a real pack image and opens it;
 * others hand the loader a composed view made from in-memory sections. Such a view only borrows:
 * the pack points at the section array and each section points at its payload, so both vectors
 * must outlive the load. Output tables are usually filled with a stale pointer first, which lets a
 * test tell a cleared entry from an untouched one.
 */
#include "pack/ui_text_overrides.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/le_bytes.h"
#include "support/raw_pack.h"

namespace {

// A UIT1 record: tag, stored length, text, zero byte.
std::vector<uint8_t> uit1(const std::string& text) {
    std::vector<uint8_t> p = {'U', 'I', 'T', '1'};
    // The stored length leaves out the final zero byte. For "ABC" it is 3 while the whole payload
    // is 12 bytes: 4 for the tag, 4 for the length, 3 for the text and 1 for the zero.
    le_append32(p, static_cast<uint32_t>(text.size()));
    p.insert(p.end(), text.begin(), text.end());
    p.push_back(0);
    return p;
}

raw_pack_entry entry(uint32_t kind, uint32_t content_id, std::vector<uint8_t> payload) {
    raw_pack_entry e;
    e.kind = kind;
    e.content_id = content_id;
    e.payload = std::move(payload);
    return e;
}

// Keeps a pointer into the payload without copying it, so pass a named vector that outlives the
// section, not a temporary.
orvane_asset_pack_section section(uint32_t content_id, const std::vector<uint8_t>& payload, uint32_t version = 1,
                                  uint32_t kind = 66) {
    orvane_asset_pack_section s{};
    s.kind = kind;
    s.content_id = content_id;
    s.version = version;
    s.flags = 3;
    s.entry_word = 1;
    s.data = payload.data();
    s.size = payload.size();
    return s;
}

// A composed view over hand-made sections, in the given order.
orvane_asset_pack view_of(const std::vector<orvane_asset_pack_section>& sections) {
    // The other fields stay zero, so the loader has to work from the section array alone.
    orvane_asset_pack pack{};
    pack.sections = sections.data();
    pack.section_count = static_cast<uint32_t>(sections.size());
    return pack;
}

// Overrides whose every entry is a recognisable stale pointer.
orvane_ui_text_overrides stale() {
    static const char marker[] = "STALE";
    // Static storage keeps the pointers valid after the table is returned by value.
    orvane_ui_text_overrides o;
    for (const char*& t : o.text) t = marker;
    return o;
}

TEST(UiTextLoad, NoPackClearsTheOverrides) {
    orvane_ui_text_overrides o = stale();
    // A missing pack is a normal case: the load succeeds and empties the table. A missing output
    // table is an error and returns 0.
    ASSERT_EQ(orvane_ui_text_load(nullptr, &o), 1);
    for (const char* t : o.text) EXPECT_EQ(t, nullptr);
    EXPECT_EQ(orvane_ui_text_load(nullptr, nullptr), 0);
}

TEST(UiTextLoad, PointsEachIdAtItsTextInsideThePack) {
    // Id 1's built-in text is "100CC" (5 characters), id 142's "GAMEPAD BUTTONS" (15).
    const std::vector<uint8_t> image = raw_pack_write({
        entry(66, 1, uit1("ABCDE")),
        entry(3, 7, {1, 2, 3, 4}),
        entry(66, 142, uit1("A+B,-./09:<>?_!")),
    });
    // Both texts are exactly as long as their built-in ones, 5 and 15 characters, so they also
    // test the upper length limit. The kind 3 entry between them must be passed over.
    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(image.data(), image.size(), &pack), ORVANE_ASSET_PACK_OK);
    orvane_ui_text_overrides o = stale();
    ASSERT_EQ(orvane_ui_text_load(&pack, &o), 1);
    ASSERT_NE(o.text[0], nullptr);
    ASSERT_NE(o.text[141], nullptr);
    EXPECT_STREQ(o.text[0], "ABCDE");
    EXPECT_STREQ(o.text[141], "A+B,-./09:<>?_!");
    // Read in place: the overrides point into the pack bytes.
    const char* first = reinterpret_cast<const char*>(image.data());
    EXPECT_GE(o.text[0], first);
    EXPECT_LT(o.text[0], first + image.size());
    // Entry i belongs to id i + 1, so this loop covers ids 2 to 141, which have no record and must
    // lose their stale pointer.
    for (uint32_t i = 1; i < 141; ++i) EXPECT_EQ(o.text[i], nullptr) << i;
}

TEST(UiTextLoad, TheLaterRecordForAnIdWins) {
    const std::vector<uint8_t> a = uit1("FIRST"), b = uit1("LAST");
    const std::vector<orvane_asset_pack_section> sections = {section(22, a), section(22, b)};
    const orvane_asset_pack pack = view_of(sections);
    orvane_ui_text_overrides o = stale();
    ASSERT_EQ(orvane_ui_text_load(&pack, &o), 1);
    // Comparing addresses shows which record won. The text starts at byte 8, after the tag and the
    // length.
    EXPECT_EQ(o.text[21], reinterpret_cast<const char*>(b.data() + 8));
}

TEST(UiTextLoad, OneBadRecordFailsTheWholeLoadAndLeavesTheOutputAlone) {
    struct bad_case {
        const char* what;
        uint32_t content_id;
        uint32_t version;
        std::vector<uint8_t> payload;
    };
    std::vector<uint8_t> short_length = uit1("ABC");
    // Bytes 4 to 7 hold the length in little-endian order, so for these short texts changing byte
    // 4 is enough.
    short_length[4] = 2;  // one less than the payload size minus 9
    std::vector<uint8_t> long_length = uit1("ABC");
    long_length[4] = 4;
    std::vector<uint8_t> unterminated = uit1("ABC");
    unterminated.back() = 'D';
    std::vector<uint8_t> inner_zero = uit1("ABC");
    // Byte 9 is the second text character, the B of "ABC"; the final zero stays in place.
    inner_zero[9] = 0;
    std::vector<uint8_t> bad_tag = uit1("ABC");
    bad_tag[3] = '2';
    std::vector<uint8_t> too_long_payload = uit1(std::string(58, 'A'));
    too_long_payload.insert(too_long_payload.end() - 1, 'A');  // 68 bytes
    too_long_payload[4] = 59;
    // The last text is split into two literals because a hex escape takes in every hex digit after
    // it, and B is one.
    const std::vector<bad_case> cases = {
        {"version 2", 1, 2, uit1("ABC")},
        {"version 0", 1, 0, uit1("ABC")},
        {"empty text (9 bytes)", 1, 1, uit1("")},
        {"68-byte payload", 1, 1, too_long_payload},
        {"tag UIT2", 1, 1, bad_tag},
        {"stored length one short", 1, 1, short_length},
        {"stored length one long", 1, 1, long_length},
        {"no final zero", 1, 1, unterminated},
        {"zero inside the text", 1, 1, inner_zero},
        {"content id 0", 0, 1, uit1("ABC")},
        {"content id 143", 143, 1, uit1("ABC")},
        {"longer than the built-in text", 1, 1, uit1("ABCDEF")},
        {"lower case", 1, 1, uit1("Abc")},
        {"unsupported glyph", 1, 1, uit1("A#B")},
        {"tab", 1, 1, uit1("A\tB")},
        {"byte above 0x7F", 1, 1, uit1("A\xC3"
                                       "B")},
    };
    const std::vector<uint8_t> good = uit1("OK");
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The bad record comes after a good one, so nothing may have been stored on the way.
        const std::vector<orvane_asset_pack_section> sections = {section(2, good),
                                                                 section(c.content_id, c.payload, c.version)};
        const orvane_asset_pack pack = view_of(sections);
        orvane_ui_text_overrides o = stale();
        const orvane_ui_text_overrides before = o;
        EXPECT_EQ(orvane_ui_text_load(&pack, &o), 0);
        // Compares the whole table, so the slot of the good record for id 2 must still hold the
        // stale pointer too.
        EXPECT_EQ(std::memcmp(&o, &before, sizeof o), 0);
    }
}

// Kinds 65 and 67 sit on either side of 66. Their three junk bytes and version 9 would fail the
// record checks, yet the load succeeds and clears the table.
TEST(UiTextLoad, OtherKindsAreNotChecked) {
    const std::vector<uint8_t> junk = {0, 0, 0};
    const std::vector<orvane_asset_pack_section> sections = {section(1, junk, 9, 65), section(1, junk, 9, 67)};
    const orvane_asset_pack pack = view_of(sections);
    orvane_ui_text_overrides o = stale();
    ASSERT_EQ(orvane_ui_text_load(&pack, &o), 1);
    for (const char* t : o.text) EXPECT_EQ(t, nullptr);
}

// The count promises one section but there is nothing to read it from. That must count as a
// failure, not as a pack without overrides.
TEST(UiTextLoad, ASectionThatCannotBeReadFails) {
    orvane_asset_pack unusable{};  // neither bytes nor sections
    unusable.section_count = 1;
    orvane_ui_text_overrides o = stale();
    const orvane_ui_text_overrides before = o;
    EXPECT_EQ(orvane_ui_text_load(&unusable, &o), 0);
    EXPECT_EQ(std::memcmp(&o, &before, sizeof o), 0);
}

}  // namespace
