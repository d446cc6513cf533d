/*
 * Checks how orvane_asset_pack_compose lays a list of packs over one another, using images written
 * by raw_pack_write and opened by orvane_asset_pack_open. Kind and content id together identify a
 * section: a later pack's section takes the slot of an earlier one with the same pair, and a new
 * pair goes to the end. Payloads are not copied, so the images and the caller's section array must
 * outlive the composed view. Digests are compared with a message that expected_effective builds
 * independently from the composed sections. Further tests cover capacity, single packs, bad
 * arguments and an output left untouched on failure.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/sha.h"
#include "pack/asset_pack.h"
#include "support/le_bytes.h"
#include "support/raw_pack.h"

namespace {

// The default flags 3 set bit 1 (required) and bit 2 (deterministic), so an entry without explicit
// flags counts in both digests. Fields not set here keep the defaults of raw_pack_entry, which
// lets a test replace a section by one that differs in a single field.
raw_pack_entry entry(uint32_t kind, uint32_t id, std::vector<uint8_t> payload, uint32_t flags = 3) {
    raw_pack_entry e;
    e.kind = kind;
    e.content_id = id;
    e.flags = flags;
    e.payload = std::move(payload);
    return e;
}

std::string hex(const uint8_t* digest) {
    char text[65];
    // tova_hex needs room for 64 digits and the terminating zero at which the conversion to
    // std::string stops.
    tova_hex(digest, 32, text);
    return text;
}

// The effective digest written out from its definition: domain text with its zero byte, then per
// selected section six little-endian u64 fields and the payload.
std::string expected_effective(const std::vector<orvane_asset_pack_section>& sections, bool deterministic_only) {
    const char domain[] = "TOVA effective sections v1";
    // For the fixture's base pack the full message has 27 + 3 * 48 + 4 + 3 + 2 = 180 bytes.
    std::vector<uint8_t> message(domain, domain + 27);
    for (const auto& s : sections) {
        // A skipped section leaves nothing in the message, not even its fields, so sections
        // without bit 2 can come and go without changing the deterministic result.
        if (deterministic_only && !(s.flags & 2)) continue;
        for (uint64_t v : {uint64_t(s.kind), uint64_t(s.content_id), uint64_t(s.version), uint64_t(s.flags),
                           uint64_t(s.entry_word), s.size})
            le_append64(message, v);
        // The size field written before the payload fixes where it ends, so bytes cannot move
        // between neighbouring sections and still give the same message.
        message.insert(message.end(), s.data, s.data + s.size);
    }
    uint8_t digest[32];
    tova_sha256(message.data(), message.size(), digest);
    return hex(digest);
}

// Owns the bytes of an opened pack.
struct opened {
    // view points into this buffer. Moving an opened keeps the vector's heap block and with it the
    // pointers; a copy's view would still point into the bytes of the original.
    std::vector<uint8_t> image;
    orvane_asset_pack view{};
};

opened open_pack(const std::vector<raw_pack_entry>& entries) {
    opened p;
    p.image = raw_pack_write(entries);
    // Returning p elides the copy or moves the vector, so the addresses stored in the view stay
    // right. EXPECT is used because the fatal ASSERT macros need a function that returns void.
    EXPECT_EQ(orvane_asset_pack_open(p.image.data(), p.image.size(), &p.view), 0);
    return p;
}

std::vector<orvane_asset_pack_section> sections_of(const orvane_asset_pack& view) {
    // Reads through orvane_asset_pack_section_at, so it serves opened and composed views alike. An
    // element whose lookup fails stays zeroed.
    std::vector<orvane_asset_pack_section> out(view.section_count);
    for (uint32_t i = 0; i < view.section_count; ++i) EXPECT_EQ(orvane_asset_pack_section_at(&view, i, &out[i]), 0);
    return out;
}

// Tells which pack a payload comes from. Each image has its own allocation, so a pointer in this
// half-open range also shows that the payload was not copied.
bool inside(const uint8_t* p, const opened& pack) {
    return p >= pack.image.data() && p < pack.image.data() + pack.image.size();
}

// GoogleTest builds a new fixture for each test, so a test may change base_.view or overwrite
// storage_ without affecting the others.
class AssetPackCompose : public testing::Test {
protected:
    // Base: A (3,1), B (4,1), C (5,1), all deterministic.
    opened base_ = open_pack({entry(3, 1, {1, 1, 1, 1}), entry(4, 1, {2, 2, 2}), entry(5, 1, {3, 3})});
    // A composed view points into this array instead of holding sections itself, so composing into
    // it again changes what an earlier result shows.
    std::vector<orvane_asset_pack_section> storage_ = std::vector<orvane_asset_pack_section>(64);
};

TEST_F(AssetPackCompose, ModReplacesInPlaceAndAppendsNewSections) {
    opened mod = open_pack({entry(4, 1, {9, 9, 9, 9, 9}), entry(6, 1, {7})});
    const orvane_asset_pack* packs[] = {&base_.view, &mod.view};
    orvane_asset_pack out;
    ASSERT_EQ(orvane_asset_pack_compose(packs, 2, storage_.data(), 64, &out), 0);
    // A composed view has no image of its own: these three fields are cleared and the sections
    // come from the caller's array.
    EXPECT_EQ(out.bytes, nullptr);
    EXPECT_EQ(out.size, 0u);
    EXPECT_EQ(out.directory_offset, 0u);
    EXPECT_EQ(out.sections, storage_.data());
    ASSERT_EQ(out.section_count, 4u);

    // (4,1) keeps the second place it had in the base although the mod lists it first, and the new
    // (6,1) goes behind (5,1).
    const uint32_t kinds[] = {3, 4, 5, 6};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(storage_[i].kind, kinds[i]);
    EXPECT_TRUE(inside(storage_[0].data, base_));
    EXPECT_TRUE(inside(storage_[1].data, mod));
    EXPECT_TRUE(inside(storage_[3].data, mod));

    orvane_asset_pack_section b;
    ASSERT_EQ(orvane_asset_pack_find_section(&out, 4, 1, &b), 0);
    EXPECT_TRUE(inside(b.data, mod));
    EXPECT_EQ(b.size, 5u);
    EXPECT_EQ(b.data[0], 9);

    // Both digests follow the effective formula here, because the mod gives (4,1) other bytes and
    // adds a deterministic (6,1).
    EXPECT_EQ(hex(out.pack_sha256), expected_effective(sections_of(out), false));
    EXPECT_EQ(hex(out.deterministic_sha256), expected_effective(sections_of(out), true));
    EXPECT_NE(std::memcmp(out.deterministic_sha256, base_.view.deterministic_sha256, 32), 0);
}

TEST_F(AssetPackCompose, LaterModWinsAndComposedViewsComposeAgain) {
    opened first = open_pack({entry(4, 1, {5}), entry(8, 2, {6})});
    opened second = open_pack({entry(4, 1, {7, 7})});
    const orvane_asset_pack* packs[] = {&base_.view, &first.view, &second.view};
    orvane_asset_pack out;
    ASSERT_EQ(orvane_asset_pack_compose(packs, 3, storage_.data(), 64, &out), 0);
    orvane_asset_pack_section s;
    ASSERT_EQ(orvane_asset_pack_find_section(&out, 4, 1, &s), 0);
    EXPECT_TRUE(inside(s.data, second));
    // Three base sections plus (8,2); the two replacements of (4,1) share one slot.
    EXPECT_EQ(out.section_count, 4u);

    // The composed view as the base of another composition.
    opened third = open_pack({entry(8, 2, {1, 2, 3})});
    // out still reads its sections from storage_, so the second composition gets an array of its
    // own.
    std::vector<orvane_asset_pack_section> more(8);
    const orvane_asset_pack* again[] = {&out, &third.view};
    orvane_asset_pack out2;
    ASSERT_EQ(orvane_asset_pack_compose(again, 2, more.data(), 8, &out2), 0);
    ASSERT_EQ(orvane_asset_pack_find_section(&out2, 8, 2, &s), 0);
    EXPECT_TRUE(inside(s.data, third));
    // The pointer to this payload is carried through both compositions, so second must outlive
    // out2 as well.
    ASSERT_EQ(orvane_asset_pack_find_section(&out2, 4, 1, &s), 0);
    EXPECT_TRUE(inside(s.data, second));
}

TEST_F(AssetPackCompose, UnchangedDeterministicSectionsKeepTheBaseDigest) {
    // Only a non-deterministic section added.
    opened art = open_pack({entry(15, 7, {1, 2, 3}, 1)});
    // A deterministic section replaced by byte-identical content from another pack.
    opened same = open_pack({entry(4, 1, {2, 2, 2}), entry(16, 1, {4}, 0)});
    // Going through pointers avoids copying an opened. Reusing storage_ is fine because each
    // result is checked before the next round overwrites it.
    for (const opened* mod : {&art, &same}) {
        const orvane_asset_pack* packs[] = {&base_.view, &mod->view};
        orvane_asset_pack out;
        ASSERT_EQ(orvane_asset_pack_compose(packs, 2, storage_.data(), 64, &out), 0);
        // The base digest is carried over, not recomputed: the effective message starts with the
        // domain text, so recomputing would give another value even for equal sections. In the
        // second round (4,1) points into another image, so equality is decided by content and not
        // by address.
        EXPECT_EQ(std::memcmp(out.deterministic_sha256, base_.view.deterministic_sha256, 32), 0);
        EXPECT_NE(std::memcmp(out.pack_sha256, base_.view.pack_sha256, 32), 0);
        EXPECT_EQ(hex(out.pack_sha256), expected_effective(sections_of(out), false));
    }
}

TEST_F(AssetPackCompose, RealDeterministicChangesGiveTheEffectiveDigest) {
    // Each case changes the deterministic set in one way. Comparing payloads alone would miss two
    // of them: the entry-word case keeps the bytes and flags, and the dropped bit keeps the bytes
    // but takes (4,1) out of the set.
    struct change {
        const char* name;
        std::vector<raw_pack_entry> entries;
    } changes[] = {
        {"different bytes, same size", {entry(4, 1, {2, 2, 3})}},
        {"entry word differs", {[] { auto e = entry(4, 1, {2, 2, 2}); e.entry_word = 2; return e; }()}},
        {"deterministic bit dropped", {entry(4, 1, {2, 2, 2}, 1)}},
        {"deterministic section added", {entry(9, 1, {1})}},
    };
    for (const change& c : changes) {
        SCOPED_TRACE(c.name);
        opened mod = open_pack(c.entries);
        const orvane_asset_pack* packs[] = {&base_.view, &mod.view};
        orvane_asset_pack out;
        ASSERT_EQ(orvane_asset_pack_compose(packs, 2, storage_.data(), 64, &out), 0);
        // With the bit dropped, the expected message holds just (3,1) and (5,1): 27 + 2 * 48 + 4 +
        // 2 = 129 bytes.
        EXPECT_EQ(hex(out.deterministic_sha256), expected_effective(sections_of(out), true));
        EXPECT_NE(std::memcmp(out.deterministic_sha256, base_.view.deterministic_sha256, 32), 0);
    }
}

TEST_F(AssetPackCompose, CapacityCountsDistinctSections) {
    // Of the five input sections two share the pair (4,1), so four slots are enough.
    opened mod = open_pack({entry(4, 1, {9}), entry(6, 1, {7})});
    const orvane_asset_pack* packs[] = {&base_.view, &mod.view};
    orvane_asset_pack out;
    ASSERT_EQ(orvane_asset_pack_compose(packs, 2, storage_.data(), 4, &out), 0);
    EXPECT_EQ(out.section_count, 4u);

    orvane_asset_pack untouched;
    std::memset(&untouched, 0x3C, sizeof untouched);
    orvane_asset_pack before;
    // memcpy keeps the padding bytes too, which a struct assignment need not do; the memcmp below
    // compares them as well.
    std::memcpy(&before, &untouched, sizeof before);
    EXPECT_EQ(orvane_asset_pack_compose(packs, 2, storage_.data(), 3, &untouched), 15);
    EXPECT_EQ(std::memcmp(&untouched, &before, sizeof before), 0);
    EXPECT_EQ(orvane_asset_pack_compose(packs, 2, storage_.data(), 0, &untouched), 15);
}

TEST_F(AssetPackCompose, OnePackIsCopiedWithoutTouchingStorage) {
    // orvane_asset_pack_open sets the mode to 0, so a nonzero value is put on the view to see it
    // copied.
    base_.view.handling_mode = 2;
    const orvane_asset_pack* packs[] = {&base_.view};
    orvane_asset_pack out;
    // One pack needs neither storage nor capacity: its view is copied with its stored digests, and
    // no effective digest is computed.
    ASSERT_EQ(orvane_asset_pack_compose(packs, 1, nullptr, 0, &out), 0);
    EXPECT_EQ(out.bytes, base_.view.bytes);
    EXPECT_EQ(out.size, base_.view.size);
    EXPECT_EQ(out.section_count, 3u);
    EXPECT_EQ(out.directory_offset, 112u);
    EXPECT_EQ(std::memcmp(out.pack_sha256, base_.view.pack_sha256, 32), 0);
    EXPECT_EQ(std::memcmp(out.deterministic_sha256, base_.view.deterministic_sha256, 32), 0);
    EXPECT_EQ(out.handling_mode, 2);

    // A composed view is copied with its section array.
    orvane_asset_pack composed{};
    // storage_[0] is still zeroed, kind 0 included, and the copy succeeds all the same.
    composed.sections = storage_.data();
    composed.section_count = 1;
    composed.handling_mode = 1;
    const orvane_asset_pack* one_composed[] = {&composed};
    ASSERT_EQ(orvane_asset_pack_compose(one_composed, 1, nullptr, 0, &out), 0);
    EXPECT_EQ(out.sections, storage_.data());
    EXPECT_EQ(out.section_count, 1u);
    EXPECT_EQ(out.handling_mode, 1);

    std::vector<uint8_t> pattern(sizeof(orvane_asset_pack_section) * 4, 0xEE);
    std::memcpy(storage_.data(), pattern.data(), pattern.size());
    // out still holds the composed view from above, so the copy has to overwrite sections with
    // null. The 0xEE pattern shows that storage_ stays unwritten even when it is passed.
    ASSERT_EQ(orvane_asset_pack_compose(packs, 1, storage_.data(), 4, &out), 0);
    EXPECT_EQ(std::memcmp(storage_.data(), pattern.data(), pattern.size()), 0);
    EXPECT_EQ(out.sections, nullptr);
    EXPECT_EQ(out.bytes, base_.view.bytes);
}

TEST_F(AssetPackCompose, HandlingModeComesFromTheFirstPack) {
    opened mod = open_pack({entry(6, 1, {7})});
    base_.view.handling_mode = 1;
    mod.view.handling_mode = 2;
    const orvane_asset_pack* packs[] = {&base_.view, &mod.view};
    orvane_asset_pack out;
    ASSERT_EQ(orvane_asset_pack_compose(packs, 2, storage_.data(), 64, &out), 0);
    EXPECT_EQ(out.handling_mode, 1);
    // Reversed, mod is the base and its mode 2 wins over the mode 1 of base_.
    const orvane_asset_pack* reversed[] = {&mod.view, &base_.view};
    ASSERT_EQ(orvane_asset_pack_compose(reversed, 2, storage_.data(), 64, &out), 0);
    EXPECT_EQ(out.handling_mode, 2);
}

TEST_F(AssetPackCompose, EmptyViewsHaveTheDigestOfTheDomainTextAlone) {
    opened empty = open_pack({});
    opened empty2 = open_pack({});
    const orvane_asset_pack* packs[] = {&empty.view, &empty2.view};
    orvane_asset_pack out;
    // Capacity 0 suffices when no section results, but two packs still need a non-null storage
    // pointer.
    ASSERT_EQ(orvane_asset_pack_compose(packs, 2, storage_.data(), 0, &out), 0);
    EXPECT_EQ(out.section_count, 0u);
    // SHA-256 of the 27 bytes "TOVA effective sections v1" and a zero byte.
    EXPECT_EQ(hex(out.pack_sha256), "0634b19786d1f1764f72339bde8b641300330f9acc8d67478d658e639da547c1");
    // The SHA-256 of no bytes at all, taken over from the first pack. The effective formula would
    // instead give the same value as pack_sha256 above.
    EXPECT_EQ(hex(out.deterministic_sha256), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // A base of only non-deterministic sections keeps its stored deterministic digest.
    opened art = open_pack({entry(15, 1, {1}, 0)});
    // Neither side has a deterministic section, so the deterministic set counts as unchanged even
    // though the two packs differ.
    const orvane_asset_pack* with_art[] = {&art.view, &empty.view};
    ASSERT_EQ(orvane_asset_pack_compose(with_art, 2, storage_.data(), 1, &out), 0);
    EXPECT_EQ(hex(out.deterministic_sha256), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(AssetPackCompose, BadArgumentsLeaveTheOutputUntouched) {
    orvane_asset_pack unusable{};
    // A section count with neither image bytes nor a section array behind it makes the view
    // unusable.
    unusable.section_count = 1;
    std::vector<const orvane_asset_pack*> many(34, &base_.view);
    const orvane_asset_pack* with_null[] = {&base_.view, nullptr};
    // Starting at the second element, this list also serves as a one-pack list that holds just the
    // unusable view.
    const orvane_asset_pack* with_unusable[] = {&base_.view, &unusable};
    const orvane_asset_pack* two[] = {&base_.view, &base_.view};
    struct bad {
        const char* name;
        const orvane_asset_pack* const* packs;
        uint32_t count;
        orvane_asset_pack_section* storage;
    } cases[] = {
        {"count 0", many.data(), 0, storage_.data()},
        {"count 34", many.data(), 34, storage_.data()},
        {"no pack list", nullptr, 2, storage_.data()},
        {"missing pack", with_null, 2, storage_.data()},
        {"unusable pack", with_unusable, 2, storage_.data()},
        {"unusable single pack", with_unusable + 1, 1, storage_.data()},
        {"no storage for two packs", two, 2, nullptr},
    };
    for (const bad& c : cases) {
        SCOPED_TRACE(c.name);
        orvane_asset_pack out;
        std::memset(&out, 0x77, sizeof out);
        orvane_asset_pack before;
        std::memcpy(&before, &out, sizeof before);
        // Capacity 64 is ample for these lists, so status 1 comes from the bad argument and cannot
        // be confused with the capacity status 15.
        EXPECT_EQ(orvane_asset_pack_compose(c.packs, c.count, c.storage, 64, &out), 1);
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    }
    EXPECT_EQ(orvane_asset_pack_compose(two, 2, storage_.data(), 64, nullptr), 1);

    // The largest list is accepted; the same pack 33 times composes to the base sections.
    orvane_asset_pack out;
    // The 99 input sections have three distinct pairs, so capacity 3 is enough, and identical
    // replacements keep the base's deterministic digest.
    ASSERT_EQ(orvane_asset_pack_compose(many.data(), 33, storage_.data(), 3, &out), 0);
    EXPECT_EQ(out.section_count, 3u);
    EXPECT_EQ(std::memcmp(out.deterministic_sha256, base_.view.deterministic_sha256, 32), 0);
}

}  // namespace
