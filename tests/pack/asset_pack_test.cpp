/*
 * Tests opening a pack image and finding sections in it. raw_pack_write builds a good image or one
 * with chosen fields broken, and orvane_asset_pack_open must answer with the status of the first
 * broken rule, in its own order of checks and not that of the status numbers. After success the
 * view points into the image, so the image must stay alive and in place while sections are looked
 * up by index or by kind and id. Further tests run the lookups on a view made from a section
 * array, and check the status names and the digest over several buffers.
 */
#include "pack/asset_pack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <functional>
#include <string>
#include <vector>

#include "base/sha.h"
#include "support/le_bytes.h"
#include "support/raw_pack.h"

namespace {

// Values count up from first and wrap after 255, so neighbouring bytes differ and a payload read
// from a shifted offset shows.
std::vector<uint8_t> bytes_of(size_t n, uint8_t first) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(first + i);
    return v;
}

raw_pack_entry entry(uint32_t kind, uint32_t id, size_t payload_size, uint32_t flags = 3, uint32_t version = 1) {
    raw_pack_entry e;
    e.kind = kind;
    e.content_id = id;
    e.version = version;
    e.flags = flags;
    // The first byte is kind * 16 + id modulo 256, for example 101 for (6,5) and 82 for (117,2),
    // so a lookup can be checked by content.
    e.payload = bytes_of(payload_size, uint8_t(kind * 16 + id));
    return e;
}

std::string hex(const uint8_t* digest) {
    char text[65];
    tova_hex(digest, 32, text);
    return text;
}


// Stores a correct pack digest over the image as it is, leaving the deterministic digest alone.
void fix_pack_digest_only(std::vector<uint8_t>& image) {
    // The pack digest lies at bytes 40 to 71 and is taken with that field zeroed, because it
    // cannot cover itself. It does cover the deterministic digest at byte 72, so changes there
    // must be made before this call.
    std::memset(image.data() + 40, 0, 32);
    uint8_t digest[32];
    tova_sha256(image.data(), image.size(), digest);
    std::memcpy(image.data() + 40, digest, 32);
}

int open_status(const std::vector<uint8_t>& image) {
    orvane_asset_pack pack;
    return orvane_asset_pack_open(image.data(), image.size(), &pack);
}

// A small, well-formed pack: two deterministic sections and one that is neither required nor deterministic.
std::vector<raw_pack_entry> sample_entries() {
    // The directory ends at 112 + 3 * 40 = 232 and the payloads start at 232, 248 and 264, which
    // makes a file of 269 bytes. Version 16 is the highest that a required kind 6 may have, and
    // kind 117 opens only while its required bit is clear; the cases below rely on both.
    return {entry(1, 1, 10), entry(6, 5, 16, 3, 16), entry(117, 2, 5, 0, 9)};
}

std::vector<raw_pack_entry> many_entries(uint32_t count) {
    std::vector<raw_pack_entry> entries;
    // Each i gives a different pair: 0 gives (1,1), 999 gives (1,1000), 1000 gives (2,1) and 4096
    // gives (5,97). Flags 0 keep the table of known kinds and versions out of play.
    for (uint32_t i = 0; i < count; ++i) entries.push_back(entry(1 + i / 1000, 1 + i % 1000, 8, 0));
    return entries;
}

struct open_case {
    const char* name;
    // The status number; AssetPackStatus below ties each number to its name.
    int expected;
    // A function instead of bytes, so that an image exists just while its case runs.
    std::function<std::vector<uint8_t>()> make;
};

std::vector<uint8_t> with(std::vector<raw_pack_entry> entries, raw_pack_options options = {}) {
    // raw_pack_write stores matching digests unless compute_digests is false, so a case that sets
    // an option or entry field breaks that rule and not the digests.
    return raw_pack_write(entries, options);
}

// Every malformed image, in the order in which the reader checks; several cases break two rules
// to show that the earlier check decides.
const std::vector<open_case>& open_cases() {
    // The statuses are checked in the order 2, 3, 4, 5, 6, 7, 8, 11, then 10 and 9 together, then
    // 13 and 12. A new case that breaks several rules must expect the one that comes first in this
    // order, whatever its number.
    static const std::vector<open_case> cases = {
        {"111 bytes", 2, [] { auto v = with(sample_entries()); v.resize(111); return v; }},
        {"empty image", 2, [] { return std::vector<uint8_t>(1, 0); }},
        {"bad magic", 3, [] { raw_pack_options o; o.magic_ok = false; o.format_version = 2; return with(sample_entries(), o); }},
        {"format version 2", 4, [] { raw_pack_options o; o.format_version = 2; o.marker = 1; return with(sample_entries(), o); }},
        {"header size 113", 4, [] { raw_pack_options o; o.header_size = 113; return with(sample_entries(), o); }},
        {"byte-swapped marker", 5, [] { raw_pack_options o; o.marker = 0x78563412; o.file_size = 1; return with(sample_entries(), o); }},
        {"file size one more", 6, [] { auto v = with(sample_entries()); le_put64(v, 16, v.size() + 1); raw_pack_fix_digests(v); return v; }},
        {"file size before trailing bytes", 6, [] {
             // The count 4097 alone would give 7, but the file size is checked before the
             // directory fields.
             raw_pack_options o; o.trailing_bytes = 8; o.section_count = 4097;
             // The stored size now ends where the trailing bytes begin, 8 less than the length
             // passed to the reader.
             auto v = with(sample_entries(), o); le_put64(v, 16, v.size() - 8); return v; }},
        {"section count 4097", 7, [] { return with(many_entries(4097)); }},
        {"entry size 32", 7, [] { raw_pack_options o; o.entry_size = 32; return with(sample_entries(), o); }},
        {"directory offset 116", 7, [] { raw_pack_options o; o.directory_offset = 116; return with(sample_entries(), o); }},
        {"directory offset 104", 7, [] { raw_pack_options o; o.directory_offset = 104; return with(sample_entries(), o); }},
        {"directory one byte past the end", 7, [] {
             // One 40-byte entry behind the header needs 152 bytes, and the file has 112 + 39 =
             // 151.
             raw_pack_options o; o.section_count = 1; o.trailing_bytes = 39; return with({}, o); }},
        {"directory offset wraps", 7, [] {
             // The offset is a multiple of 8, so alignment does not reject it. Adding the 120
             // directory bytes in 64 bits wraps to 112, which would look like a directory that
             // ends inside the file.
             raw_pack_options o; o.directory_offset = 0xFFFFFFFFFFFFFFF8ull; return with(sample_entries(), o); }},
        {"reserved header byte 104", 7, [] { raw_pack_options o; o.reserved = 1; return with(sample_entries(), o); }},
        {"reserved header byte 111", 7, [] { raw_pack_options o; o.reserved = 1ull << 56; return with(sample_entries(), o); }},
        {"directory exactly fits, zero entry", 8, [] {
             // At 152 bytes the directory fits, so the check moves on to the entry itself, whose
             // kind 0 is refused.
             raw_pack_options o; o.section_count = 1; o.trailing_bytes = 40; return with({}, o); }},
        {"kind 0", 8, [] { auto e = sample_entries(); e[1].kind = 0; return with(e); }},
        {"content id 0", 8, [] { auto e = sample_entries(); e[2].content_id = 0; return with(e); }},
        {"payload size 0", 8, [] { auto e = sample_entries(); e[1].payload.clear(); return with(e); }},
        {"flags 4", 8, [] { auto e = sample_entries(); e[0].flags = 4; return with(e); }},
        {"reserved entry word", 8, [] { auto e = sample_entries(); e[2].reserved = 1; return with(e); }},
        {"payload inside the directory", 8, [] { auto e = sample_entries(); e[0].offset = 224; return with(e); }},
        {"payload offset past the file", 8, [] { auto e = sample_entries(); e[2].offset = 1ull << 40; return with(e); }},
        {"payload size one past the file", 8, [] {
             // The last payload starts at 264 and has 5 bytes; a size of 6 would end at 270 in a
             // file of 269 bytes.
             auto e = sample_entries(); e[2].size = e[2].payload.size() + 1; return with(e); }},
        {"payload size wraps", 8, [] { auto e = sample_entries(); e[0].size = ~0ull; return with(e); }},
        {"payload offset 4 mod 8", 8, [] { auto e = sample_entries(); e[0].offset = 236; return with(e); }},
        {"bad entry before unknown required", 8, [] {
             // Flags 1 on kind 117 would give 11, but the reserved word makes the entry itself
             // malformed, which is found earlier.
             auto e = sample_entries(); e[2].flags = 1; e[2].reserved = 7; return with(e); }},
        {"kind 117 flags 1", 11, [] { auto e = sample_entries(); e[2].flags = 1; return with(e); }},
        {"kind 117 flags 3", 11, [] { auto e = sample_entries(); e[2].flags = 3; return with(e); }},
        {"kind 6 version 17", 11, [] { auto e = sample_entries(); e[1].version = 17; return with(e); }},
        {"required version 0", 11, [] { auto e = sample_entries(); e[0].version = 0; return with(e); }},
        {"unknown required before duplicate", 11, [] {
             // The added entry repeats the pair (1,1) and is also required with version 99. The
             // version decides, because required sections are checked before duplicates.
             auto e = sample_entries(); e.push_back(entry(1, 1, 4, 1, 99)); return with(e); }},
        {"duplicate far apart", 10, [] { auto e = many_entries(200); e.push_back(entry(1, 1, 8, 0)); return with(e); }},
        {"duplicate of an earlier, smaller key", 10, [] { return with({entry(5, 1, 8), entry(1, 1, 8), entry(3, 1, 8), entry(1, 1, 8)}); }},
        {"duplicate of the largest key after smaller ones", 10, [] { return with({entry(5, 1, 8), entry(1, 1, 8), entry(3, 1, 8), entry(5, 1, 8)}); }},
        {"one shared byte", 9, [] {
             // Directory ends at 192; the first payload covers 192..200, the second starts at 200.
             auto e = std::vector<raw_pack_entry>{entry(1, 1, 9), entry(2, 1, 8)};
             // 200 is a multiple of 8, so the entry passes the alignment rule and fails for the
             // overlap alone.
             e[1].offset = 200; return with(e); }},
        {"overlap with an entry before the last", 9, [] {
             auto e = std::vector<raw_pack_entry>{entry(1, 1, 16), entry(2, 1, 8), entry(3, 1, 8)};
             // Directory ends at 232: the third payload overlaps the first one only.
             e[0].offset = 264; e[1].offset = 232; e[2].offset = 272;
             // The ranges are 264 to 279, 232 to 239 and 272 to 279. Comparing each entry just
             // with the one before it in the directory would miss this overlap.
             return with(e); }},
        {"duplicate and overlap with one entry", 10, [] {
             auto e = std::vector<raw_pack_entry>{entry(1, 1, 8), entry(1, 1, 8)};
             // Both payloads start at 192 under the same pair (1,1). Within one pair of entries
             // the duplicate is reported before the overlap.
             e[1].offset = 192; return with(e); }},
        {"overlap with an earlier entry than the duplicate", 9, [] {
             auto e = std::vector<raw_pack_entry>{entry(1, 1, 8), entry(2, 1, 8), entry(2, 1, 8)};
             // The third entry overlaps the first at 232 and repeats the key of the second. The
             // earlier entry decides, so the overlap wins here.
             e[2].offset = 232; return with(e); }},
        {"duplicate of an earlier entry than the overlap", 10, [] {
             auto e = std::vector<raw_pack_entry>{entry(1, 1, 8), entry(2, 1, 8), entry(1, 1, 8)};
             // The mirror of the case above: the third entry repeats the key of the first and
             // overlaps the second at 240, so the duplicate wins.
             e[2].offset = 240; return with(e); }},
        {"deterministic digest wrong, pack digest right", 13, [] {
             // Byte 72 is the first of the deterministic digest. With the pack digest made right
             // again, 13 can come only from the deterministic one.
             auto v = with(sample_entries()); v[72] ^= 1; fix_pack_digest_only(v); return v; }},
        {"deterministic payload byte changed", 13, [] {
             // Entry 1 has flags 3, so the changed byte spoils both digests, and the deterministic
             // one is compared first.
             auto v = with(sample_entries()); v[raw_pack_payload_offset(v, 1) + 3] ^= 0x80; return v; }},
        {"both digests wrong", 13, [] { auto v = with(sample_entries()); v[40] ^= 1; v[72] ^= 1; return v; }},
        {"non-deterministic payload byte changed", 12, [] {
             // Entry 2 has flags 0, so its bytes count in the pack digest but not in the
             // deterministic one. The gap byte 112 + 120 + 10 = 242 below, the first after the
             // 10-byte payload, is likewise covered by the pack digest alone.
             auto v = with(sample_entries()); v[raw_pack_payload_offset(v, 2)] ^= 1; return v; }},
        {"gap byte changed", 12, [] { auto v = with(sample_entries()); v[112 + 120 + 10] = 1; return v; }},
        {"pack digest byte changed", 12, [] { auto v = with(sample_entries()); v[71] ^= 1; return v; }},
        {"digests left zero", 13, [] { raw_pack_options o; o.compute_digests = false; return with(sample_entries(), o); }},
    };
    return cases;
}

TEST(AssetPackOpen, EachMalformedImageFailsWithTheFirstBrokenRuleAndLeavesTheViewUntouched) {
    for (const open_case& c : open_cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> image = c.make();
        orvane_asset_pack view;
        // The pattern makes a write to the view visible, padding included, so an open that fills
        // in fields before its last check would fail here.
        std::memset(&view, 0xA5, sizeof view);
        orvane_asset_pack before;
        std::memcpy(&before, &view, sizeof view);
        EXPECT_EQ(orvane_asset_pack_open(image.data(), image.size(), &view), c.expected);
        EXPECT_EQ(std::memcmp(&view, &before, sizeof view), 0);
    }
}

TEST(AssetPackOpen, MissingArgumentsGiveInvalidArgument) {
    const auto image = with(sample_entries());
    orvane_asset_pack view;
    EXPECT_EQ(orvane_asset_pack_open(nullptr, image.size(), &view), 1);
    EXPECT_EQ(orvane_asset_pack_open(image.data(), image.size(), nullptr), 1);
    // Length 0 would also be too small, but missing pointers are reported first, with 1 and not 2.
    EXPECT_EQ(orvane_asset_pack_open(nullptr, 0, nullptr), 1);
}

TEST(AssetPackOpen, WriterLaysPayloadsOutInDirectoryOrderAtAlignedOffsets) {
    auto image = with({entry(1, 1, 5), entry(2, 1, 3)});
    // Directory of two entries ends at 192; 5 bytes at 192, zero gap to 200, 3 bytes, no trailing fill.
    EXPECT_EQ(raw_pack_payload_offset(image, 0), 192u);
    EXPECT_EQ(raw_pack_payload_offset(image, 1), 200u);
    ASSERT_EQ(image.size(), 203u);
    // The OR is 0 only if all three gap bytes are 0.
    EXPECT_EQ(image[197] | image[198] | image[199], 0);
    orvane_asset_pack view;
    ASSERT_EQ(orvane_asset_pack_open(image.data(), image.size(), &view), 0);
    EXPECT_EQ(view.size, 203u);
    EXPECT_EQ(view.directory_offset, 112u);
    EXPECT_EQ(view.section_count, 2u);
}

TEST(AssetPackOpen, HeaderOnlyPackOpensWithTheEmptyDeterministicDigest) {
    const auto image = with({});
    ASSERT_EQ(image.size(), 112u);
    orvane_asset_pack view;
    // Filling the view first means that the null sections and mode 0 expected below must be
    // written by the open itself.
    std::memset(&view, 0x5A, sizeof view);
    ASSERT_EQ(orvane_asset_pack_open(image.data(), image.size(), &view), 0);
    EXPECT_EQ(view.section_count, 0u);
    EXPECT_EQ(view.sections, nullptr);
    EXPECT_EQ(view.handling_mode, 0);
    EXPECT_EQ(hex(view.deterministic_sha256), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The view carries the digest stored in the header at byte 40.
    EXPECT_EQ(std::memcmp(view.pack_sha256, image.data() + 40, 32), 0);
    orvane_asset_pack_section s;
    // An empty pack is a valid view, so lookups answer not found (14) and not invalid argument
    // (1).
    EXPECT_EQ(orvane_asset_pack_find_section(&view, 1, 1, &s), 14);
    EXPECT_EQ(orvane_asset_pack_section_at(&view, 0, &s), 14);
}

TEST(AssetPackOpen, AcceptsTheLargestSectionCountAndAnyPlacementWithoutOverlap) {
    // 4096 is the limit; the case with 4097 entries above gives 7.
    const auto full = with(many_entries(4096));
    EXPECT_EQ(open_status(full), 0);

    // Payloads in reverse order with a gap, a directory that does not follow the header, and trailing bytes.
    auto e = std::vector<raw_pack_entry>{entry(1, 1, 8), entry(2, 1, 9), entry(3, 1, 4)};
    // The directory at 120 ends at 240. The payloads cover 256 to 259, 272 to 280 and 288 to 295,
    // each from a multiple of 8, with gaps that the reader accepts.
    e[2].offset = 256;
    e[1].offset = 272;
    e[0].offset = 288;
    raw_pack_options o;
    o.directory_offset = 120;
    o.trailing_bytes = 3;
    const auto placed = with(e, o);
    EXPECT_EQ(open_status(placed), 0);

    // Duplicates of the same kind with other ids, and the same id in other kinds, are no duplicates.
    EXPECT_EQ(open_status(with({entry(2, 7, 8), entry(2, 1, 8), entry(1, 7, 8), entry(7, 2, 8)})), 0);
}

TEST(AssetPackOpen, KnownSectionTableDecidesOnlyForRequiredSections) {
    // Most rows sit on either side of a version limit: kind 6 opens as required with version 16
    // and gives 11 with 17. The same version 17 opens with flags 2, because without bit 1 neither
    // the kind nor the version is held against the table.
    struct row {
        uint32_t kind, version, flags;
        int expected;
    } rows[] = {
        {117, 1, 0, 0},
        {117, 1, 2, 0},
        {117, 1, 1, 11},
        {117, 1, 3, 11},
        {6, 16, 3, 0},
        {6, 17, 3, 11},
        {6, 17, 2, 0},
        {1, 0, 1, 11},
        {1, 0, 0, 0},
        {7, 1, 3, 0},
        {35, 2, 3, 0},
        {35, 3, 3, 11},
        {3, 2, 1, 0},
        {3, 3, 1, 11},
        {4, 4, 1, 0},
        {4, 5, 1, 11},
        {5, 2, 1, 11},
        {13, 8, 1, 0},
        {13, 9, 1, 11},
        {33, 36, 1, 0},
        {33, 37, 1, 11},
        {36, 27, 1, 0},
        {36, 28, 1, 11},
        {114, 3, 1, 0},
        {114, 4, 1, 11},
        {116, 1, 1, 0},
        {116, 2, 1, 11},
        {0xFFFFFFFF, 1, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << r.kind << " version " << r.version << " flags " << r.flags);
        // One entry with a nonzero id and 8 payload bytes breaks no other rule, so the status
        // depends on kind, version and flags alone.
        EXPECT_EQ(open_status(with({entry(r.kind, 3, 8, r.flags, r.version)})), r.expected);
    }
}

class AssetPackLookup : public testing::Test {
protected:
    // A fatal failure here keeps GoogleTest from running the test body, so the lookups do not run
    // on a view that failed to open.
    void SetUp() override {
        auto e = sample_entries();
        // Differs from the default entry word 1 of the other entries, so a lookup that takes the
        // word from the wrong entry shows. It is set before writing, so the digests match.
        e[0].entry_word = 0xDEADBEEF;
        image_ = with(e);
        ASSERT_EQ(orvane_asset_pack_open(image_.data(), image_.size(), &view_), 0);
    }
    // view_ points into this buffer, so it must not be resized or reassigned after SetUp.
    std::vector<uint8_t> image_;
    orvane_asset_pack view_{};
};

TEST_F(AssetPackLookup, FindReturnsTheSectionInPlace) {
    orvane_asset_pack_section s;
    ASSERT_EQ(orvane_asset_pack_find_section(&view_, 6, 5, &s), 0);
    EXPECT_EQ(s.kind, 6u);
    EXPECT_EQ(s.content_id, 5u);
    EXPECT_EQ(s.version, 16u);
    EXPECT_EQ(s.flags, 3u);
    EXPECT_EQ(s.entry_word, 1u);
    EXPECT_EQ(s.size, 16u);
    // Directory of three entries ends at 232; the first payload (10 bytes) is followed by the second at 248.
    EXPECT_EQ(s.data, image_.data() + 248);
    EXPECT_EQ(s.data[0], 6 * 16 + 5);

    ASSERT_EQ(orvane_asset_pack_find_section(&view_, 117, 2, &s), 0);
    EXPECT_EQ(s.flags, 0u);
    EXPECT_EQ(s.version, 9u);
    // The second payload ends at 248 + 16 = 264, already a multiple of 8, so no gap follows it.
    EXPECT_EQ(s.data, image_.data() + 264);
    EXPECT_EQ(s.size, 5u);

    ASSERT_EQ(orvane_asset_pack_find_section(&view_, 1, 1, &s), 0);
    EXPECT_EQ(s.entry_word, 0xDEADBEEFu);
    EXPECT_EQ(s.data, image_.data() + 232);
}

TEST_F(AssetPackLookup, FindRejectsBadArgumentsBeforeSearching) {
    orvane_asset_pack_section s;
    // 0 is refused as a kind or id when a pack is opened, so a search for it is a bad argument (1)
    // and not a missing section (14).
    EXPECT_EQ(orvane_asset_pack_find_section(&view_, 0, 1, &s), 1);
    EXPECT_EQ(orvane_asset_pack_find_section(&view_, 1, 0, &s), 1);
    EXPECT_EQ(orvane_asset_pack_find_section(nullptr, 1, 1, &s), 1);
    EXPECT_EQ(orvane_asset_pack_find_section(&view_, 1, 1, nullptr), 1);
    // Kind 1 and id 5 both occur in the pack but in different entries; a match needs both in the
    // same one.
    EXPECT_EQ(orvane_asset_pack_find_section(&view_, 1, 5, &s), 14);
    EXPECT_EQ(orvane_asset_pack_find_section(&view_, 5, 6, &s), 14);
    orvane_asset_pack unusable{};
    // Three sections are claimed without image bytes or a section array, so both lookups refuse
    // the view before they compare keys or the index.
    unusable.section_count = 3;
    EXPECT_EQ(orvane_asset_pack_find_section(&unusable, 1, 1, &s), 1);
    EXPECT_EQ(orvane_asset_pack_section_at(&unusable, 0, &s), 1);
}

TEST_F(AssetPackLookup, SectionAtWalksTheDirectoryInOrder) {
    const uint32_t kinds[] = {1, 6, 117};
    for (uint32_t i = 0; i < 3; ++i) {
        orvane_asset_pack_section s, f;
        ASSERT_EQ(orvane_asset_pack_section_at(&view_, i, &s), 0);
        EXPECT_EQ(s.kind, kinds[i]);
        // Looking the section up again by its own key must lead to the same entry, which holds
        // because an opened pack has no duplicate keys.
        ASSERT_EQ(orvane_asset_pack_find_section(&view_, s.kind, s.content_id, &f), 0);
        // Field by field: the record's padding is not part of what the lookups return.
        EXPECT_EQ(std::tie(s.kind, s.content_id, s.version, s.flags, s.entry_word, s.data, s.size),
                  std::tie(f.kind, f.content_id, f.version, f.flags, f.entry_word, f.data, f.size));
    }
    orvane_asset_pack_section s;
    EXPECT_EQ(orvane_asset_pack_section_at(&view_, 3, &s), 14);
    // The largest index must fail on the count; turned into a byte offset in 32 bits, it would
    // wrap.
    EXPECT_EQ(orvane_asset_pack_section_at(&view_, 0xFFFFFFFF, &s), 14);
    EXPECT_EQ(orvane_asset_pack_section_at(nullptr, 0, &s), 1);
    EXPECT_EQ(orvane_asset_pack_section_at(&view_, 0, nullptr), 1);
}

TEST(AssetPackLookupComposed, SectionArraySearchedInsteadOfTheDirectory) {
    const uint8_t a[] = {1, 2}, b[] = {3};
    const orvane_asset_pack_section sections[] = {
        {4, 1, 2, 3, 1, a, 2},
        {4, 1, 7, 3, 1, b, 1},  // a later element with the same key is never returned
        {9, 2, 1, 0, 5, b, 1},
    };
    orvane_asset_pack view{};
    // A non-null sections array is enough for a usable view: bytes stays null and no directory is
    // read.
    view.sections = sections;
    view.section_count = 3;
    orvane_asset_pack_section s;
    ASSERT_EQ(orvane_asset_pack_find_section(&view, 4, 1, &s), 0);
    EXPECT_EQ(s.data, a);
    EXPECT_EQ(s.version, 2u);
    ASSERT_EQ(orvane_asset_pack_section_at(&view, 2, &s), 0);
    EXPECT_EQ(s.entry_word, 5u);
    // The only section of kind 9 has id 2, so the kind alone does not match.
    EXPECT_EQ(orvane_asset_pack_find_section(&view, 9, 1, &s), 14);
    // With the count at 0 the array is not searched, although it still holds (4,1). The view stays
    // valid, hence 14 and not 1.
    view.section_count = 0;
    EXPECT_EQ(orvane_asset_pack_find_section(&view, 4, 1, &s), 14);
}

TEST(AssetPackStatus, NamesOfEveryCode) {
    // The index is the status code, so the order here must follow the numbers that the tests
    // expect.
    const char* names[] = {"ok",
                           "invalid_argument",
                           "too_small",
                           "bad_magic",
                           "unsupported_version",
                           "bad_endian_marker",
                           "size_mismatch",
                           "bad_section_table",
                           "bad_section",
                           "overlapping_section",
                           "duplicate_section",
                           "unknown_required_section",
                           "digest_mismatch",
                           "deterministic_digest_mismatch",
                           "not_found",
                           "insufficient_capacity"};
    for (int code = 0; code < 16; ++code) EXPECT_STREQ(orvane_asset_pack_status_name(code), names[code]);
    // 16 is the first number past the table and -1 lies below it; both must get the fallback name
    // and not read outside the table.
    EXPECT_STREQ(orvane_asset_pack_status_name(16), "invalid_status");
    EXPECT_STREQ(orvane_asset_pack_status_name(-1), "invalid_status");
}

TEST(AssetPackSha256, HashesTheConcatenationOfBuffers) {
    const uint8_t a[] = {'a'}, bc[] = {'b', 'c'};
    // A null buffer is allowed when its length is 0 and adds nothing, so the result is the SHA-256
    // of "abc".
    const uint8_t* buffers[] = {a, nullptr, bc};
    const uint64_t lengths[] = {1, 0, 2};
    uint8_t out[32];
    orvane_asset_pack_sha256(buffers, lengths, 3, out);
    EXPECT_EQ(hex(out), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // With a count of 0 the two arrays may be null as well, and the result is the digest of empty
    // input.
    orvane_asset_pack_sha256(nullptr, nullptr, 0, out);
    EXPECT_EQ(hex(out), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
