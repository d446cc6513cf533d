/*
 * Exercises the path from registered sections to a finished pack: group functions hand payloads to
 * a context, the build sorts them, writes header, directory and payloads, and returns 1, or
 * returns 0 with a message and no bytes. Expected offsets and digests are worked out here
 * independently and then compared with what the pack reader finds. Further tests cover the
 * cartridge check that comes before the groups, and the view build, which passes the same sections
 * to a visitor. Tests that use mark_group share the group_ran flag, so it must be reset before
 * each build.
 */
#include "import/pack_build.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/sha.h"
#include "pack/asset_pack.h"
#include "base/payload_bytes.h"
#include "support/import_harness.h"
#include "support/synthetic_cartridge.h"

namespace {

using bytes = std::vector<uint8_t>;

// The buffer has one character more than the digits need, and that last one is dropped again. A
// 32-byte digest thus uses 65 characters and returns 64, which lets it compare equal to a plain
// literal.
std::string hex(const uint8_t* digest, size_t length) {
    std::string out(2 * length + 1, '\0');
    tova_hex(digest, length, out.data());
    out.pop_back();
    return out;
}

// Owns a result for the length of a test.
struct built_pack {
    // Zeroed at the start, so the destructor gets an empty record when an ASSERT leaves the test
    // before a pack was made.
    tova_rom_import_result result{};
    ~built_pack() { tova_rom_import_free(&result); }
};

void register_payloads(ri_context* ctx) {
    // Registered out of order: sorting puts (13, 2) first, then (13, 10), then (23, 1).
    ri_section(ctx, 23, 1, 1, ri_buf_copy(ctx, "0123456789ABCDEF", 16));
    // The length is given without the terminator. The payload sizes 16, 9 and 1 cover an exact
    // multiple of eight, one byte over, and a single byte, so both padded and unpadded ends occur.
    ri_section(ctx, 13, 10, 2, ri_buf_copy(ctx, "ninebytes", 9));
    ri_section(ctx, 13, 2, 1, ri_buf_copy(ctx, "!", 1));
}

TEST(PackBuild, LaysOutSortedAlignedSectionsWithBothDigests) {
    static constexpr ri_group_fn groups[] = {register_payloads};
    built_pack pack;
    // The old text proves that a successful build clears the message, since the buffer must read
    // as empty afterwards.
    char message[128] = "stale";
    // With a third argument of 0 the build accepts a missing source. The identity tests pass 1
    // there and get the cartridge check.
    ASSERT_EQ(ri_build(nullptr, 0, 0, groups, 1, &pack.result, message, sizeof message), 1) << message;
    EXPECT_STREQ(message, "");
    const uint8_t* p = pack.result.bytes;
    // Header 112 plus three directory entries of 40 gives 232. The payloads start at 232, 240 and
    // 256, each on a multiple of eight, and the last one ends at 256 + 16 = 272.
    ASSERT_EQ(pack.result.size, 272u);
    EXPECT_EQ(pack.result.section_count, 3u);

    EXPECT_EQ(std::memcmp(p, "TOVAPACK", 8), 0);
    EXPECT_EQ(orvane_le16(p + 8), 1u);
    // The header length appears here and again at 32 as the directory offset, because the
    // directory follows the header directly. The word at 28 is the size of one entry.
    EXPECT_EQ(orvane_le16(p + 10), 112u);
    EXPECT_EQ(orvane_le32(p + 12), 0x12345678u);
    EXPECT_EQ(orvane_le64(p + 16), 272u);
    EXPECT_EQ(orvane_le32(p + 24), 3u);
    EXPECT_EQ(orvane_le32(p + 28), 40u);
    EXPECT_EQ(orvane_le64(p + 32), 112u);
    EXPECT_EQ(orvane_le64(p + 104), 0u);

    struct entry_expect {
        uint32_t kind, content_id, version;
        uint64_t offset, size;
        const char* payload;
    };
    // Listed in sorted order, not in the order of registration. Each offset is the end of the
    // payload before it rounded up to eight: 232 + 1 = 233 becomes 240, and 240 + 9 = 249 becomes
    // 256.
    const entry_expect entries[] = {
        {13, 2, 1, 232, 1, "!"},
        {13, 10, 2, 240, 9, "ninebytes"},
        {23, 1, 1, 256, 16, "0123456789ABCDEF"},
    };
    for (int i = 0; i < 3; ++i) {
        const uint8_t* e = p + 112 + 40 * i;
        const entry_expect& x = entries[i];
        EXPECT_EQ(orvane_le32(e + 0), x.kind) << i;
        EXPECT_EQ(orvane_le32(e + 4), x.content_id) << i;
        EXPECT_EQ(orvane_le32(e + 8), x.version) << i;
        // The groups pass no value for this word or for the one at 32. The build supplies both,
        // and the reader returns them as flags and entry_word.
        EXPECT_EQ(orvane_le32(e + 12), 3u) << i;
        EXPECT_EQ(orvane_le64(e + 16), x.offset) << i;
        EXPECT_EQ(orvane_le64(e + 24), x.size) << i;
        EXPECT_EQ(orvane_le32(e + 32), 1u) << i;
        EXPECT_EQ(orvane_le32(e + 36), 0u) << i;
        EXPECT_EQ(std::memcmp(p + x.offset, x.payload, x.size), 0) << i;
    }
    // First and last byte of the two gaps, 233 to 239 and 249 to 255. Padding has to be zero
    // because the whole-pack digest includes it.
    for (uint64_t gap : {233u, 239u, 249u, 255u}) EXPECT_EQ(p[gap], 0) << gap;

    // The digests as the container defines them, computed here from the finished bytes.
    uint8_t deterministic[32];
    tova_hash_state h;
    tova_hash_init(&h, TOVA_HASH_SHA256);
    // Each directory entry is hashed together with its payload, in directory order. Header and
    // padding stay out of this digest, so changing the order of the two updates or of the entries
    // changes the result.
    for (int i = 0; i < 3; ++i) {
        tova_hash_update(&h, p + 112 + 40 * i, 40);
        tova_hash_update(&h, p + entries[i].offset, entries[i].size);
    }
    tova_hash_final(&h, deterministic);
    EXPECT_EQ(std::memcmp(p + 72, deterministic, 32), 0);
    EXPECT_EQ(std::memcmp(pack.result.deterministic_sha256, deterministic, 32), 0);
    // The pack digest cannot include itself, so its 32 bytes at offset 40 count as zero. The
    // deterministic digest at 72 is not zeroed here, which means the build must store it before it
    // computes this one.
    bytes zeroed(p, p + 272);
    std::memset(zeroed.data() + 40, 0, 32);
    uint8_t whole[32];
    tova_sha256(zeroed.data(), zeroed.size(), whole);
    EXPECT_EQ(std::memcmp(p + 40, whole, 32), 0);
    EXPECT_EQ(std::memcmp(pack.result.pack_sha256, whole, 32), 0);

    orvane_asset_pack view{};
    // The reader reports success as 0, while the build functions report it as 1.
    ASSERT_EQ(orvane_asset_pack_open(p, pack.result.size, &view), 0);
    EXPECT_EQ(view.section_count, 3u);
    orvane_asset_pack_section section{};
    ASSERT_EQ(orvane_asset_pack_find_section(&view, 13, 10, &section), 0);
    // The section points into the pack's own bytes rather than at a copy, so it is valid only as
    // long as the result is not freed.
    EXPECT_EQ(section.data, p + 240);
    EXPECT_EQ(section.size, 9u);
    EXPECT_EQ(section.version, 2u);
    EXPECT_EQ(section.flags, 3u);
    EXPECT_EQ(section.entry_word, 1u);
}

// The values with the top bit set would sort to the front under a signed comparison: 0x80000000
// would come before content id 1, and kind 0x80000001 before kind 15.
TEST(PackBuild, SortsByKindThenUnsignedContentId) {
    static constexpr ri_group_fn groups[] = {[](ri_context* ctx) {
        ri_section(ctx, 80, 1, 1, ri_buf_copy(ctx, "c", 1));
        ri_section(ctx, 15, 0x80000000u, 1, ri_buf_copy(ctx, "b", 1));
        ri_section(ctx, 15, 1, 1, ri_buf_copy(ctx, "a", 1));
        ri_section(ctx, 0x80000001u, 3, 1, ri_buf_copy(ctx, "d", 1));
    }};
    built_pack pack;
    // A caller that wants no message may pass a null buffer with size 0.
    ASSERT_EQ(ri_build(nullptr, 0, 0, groups, 1, &pack.result, nullptr, 0), 1);
    const uint8_t* dir = pack.result.bytes + 112;
    const uint32_t expected[4][2] = {{15, 1}, {15, 0x80000000u}, {80, 1}, {0x80000001u, 3}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(orvane_le32(dir + 40 * i), expected[i][0]) << i;
        EXPECT_EQ(orvane_le32(dir + 40 * i + 4), expected[i][1]) << i;
    }
}

// A null group table is accepted when its count is 0. With a count of 2 the same null pointer is
// refused, as a later test shows.
TEST(PackBuild, AnEmptyTableGivesTheBareHeader) {
    built_pack pack;
    ASSERT_EQ(ri_build(nullptr, 0, 0, nullptr, 0, &pack.result, nullptr, 0), 1);
    EXPECT_EQ(pack.result.size, 112u);
    EXPECT_EQ(pack.result.section_count, 0u);
    // This is the SHA-256 of no input at all. The deterministic digest takes in entries and
    // payloads only, so without sections nothing is hashed.
    EXPECT_EQ(hex(pack.result.deterministic_sha256, 32),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(orvane_le32(pack.result.bytes + 24), 0u);
    orvane_asset_pack view{};
    ASSERT_EQ(orvane_asset_pack_open(pack.result.bytes, pack.result.size, &view), 0);
    orvane_asset_pack_section section{};
    // Looking up a section in an empty but valid pack gives a nonzero status instead of a section.
    EXPECT_EQ(orvane_asset_pack_find_section(&view, 15, 1, &section), 14);
}

TEST(PackBuild, TheStampGroupWritesTheImportStamp) {
    static constexpr ri_group_fn groups[] = {ri_group_stamp};
    built_pack pack;
    ASSERT_EQ(ri_build(nullptr, 0, 0, groups, 1, &pack.result, nullptr, 0), 1);
    orvane_asset_pack view{};
    ASSERT_EQ(orvane_asset_pack_open(pack.result.bytes, pack.result.size, &view), 0);
    orvane_asset_pack_section section{};
    ASSERT_EQ(orvane_asset_pack_find_section(&view, 80, 1, &section), 0);
    EXPECT_EQ(section.version, 1u);
    EXPECT_EQ(bytes(section.data, section.data + section.size), (bytes{'I', 'M', 'P', '1', 28, 0, 0, 0}));
    // 112 for the header, 40 for one entry and 8 for the payload. The payload starts at 152,
    // already a multiple of eight, so no padding is added.
    EXPECT_EQ(pack.result.size, 160u);
}

struct registration {
    uint32_t kind, content_id;
    int payload;  // bytes of payload; -1 for no buffer at all
};

// The registrations are made in the order listed, and failure is the complete message expected
// from the build.
struct section_fault_case {
    const char* name;
    std::vector<registration> registrations;
    const char* failure;
};

// Faults are reported in sorted order, not in the order of registration. In the last case the
// empty 23/1 is registered first, yet the message names the duplicate 15/2 because kind 15 sorts
// before 23.
TEST(PackBuild, RefusesBadRegistrationsWithoutAPack) {
    const section_fault_case cases[] = {
        {"kind 0", {{15, 1, 4}, {0, 3, 4}}, "section kind and content_id must be positive"},
        {"content id 0", {{15, 1, 4}, {15, 0, 4}}, "section kind and content_id must be positive"},
        {"empty payload", {{15, 1, 4}, {15, 3, 0}}, "empty section 15/3"},
        {"first entry empty", {{15, 3, 0}}, "empty section 15/3"},
        {"no payload buffer", {{23, 4, -1}, {15, 1, 4}}, "empty section 23/4"},
        {"duplicate, others between", {{23, 5, 4}, {15, 1, 4}, {23, 5, 2}}, "duplicate imported section 23/5"},
        {"duplicate, other order", {{23, 5, 2}, {80, 1, 4}, {23, 5, 4}}, "duplicate imported section 23/5"},
        {"first fault in sorted order wins", {{23, 1, 0}, {15, 2, 4}, {15, 2, 4}}, "duplicate imported section 15/2"},
    };
    for (const section_fault_case& fc : cases) {
        tova_rom_import_result result{};
        std::string message;
        const int status = run_import(
            {}, [&](ri_context* ctx) {
                for (const registration& r : fc.registrations) {
                    // A size of -1 passes a null buffer and 0 passes a buffer without bytes. Both
                    // must end in the same empty section message.
                    ri_buffer* payload = r.payload < 0 ? nullptr : ri_buf_zero(ctx, static_cast<uint64_t>(r.payload));
                    ri_section(ctx, r.kind, r.content_id, 1, payload);
                }
            },
            &message, &result);
        EXPECT_EQ(status, 0) << fc.name;
        EXPECT_EQ(message, fc.failure) << fc.name;
        // A refused build leaves the record empty, so there is nothing to free here.
        EXPECT_EQ(result.bytes, nullptr) << fc.name;
        EXPECT_EQ(result.size, 0u) << fc.name;
    }
}

// Kept outside the tests because a group function receives just the context and has no other way
// to report back.
bool group_ran = false;
void mark_group(ri_context*) { group_ran = true; }

TEST(PackBuildIdentity, UnsupportedCartridgesFailBeforeAnyGroup) {
    const std::string expected_message =
        "import requires the unmodified US revision 0 ROM (SHA-1 9d327c030c3e2d9007990518594f70c3340ac56f)";
    static constexpr ri_group_fn groups[] = {mark_group};
    const synthetic_cartridge cart = synthetic_cartridge_make();
    // One byte more gives the wrong size, while the unchanged cartridge has the supported size but
    // the wrong digest. Both must end in the same message.
    bytes longer = cart.bytes;
    longer.push_back(0);
    char message[160];
    // The cast gives both pointers the same type, which the braced list needs: cart is const, but
    // longer is not.
    for (const bytes* image : {&cart.bytes, static_cast<const bytes*>(&longer)}) {
        group_ran = false;
        tova_rom_import_result result{};
        EXPECT_EQ(ri_build(image->data(), image->size(), 1, groups, 1, &result, message, sizeof message), 0);
        EXPECT_EQ(message, expected_message);
        EXPECT_FALSE(group_ran);
        EXPECT_EQ(result.bytes, nullptr);
    }
    tova_rom_import_result result{};
    // The public entry points must refuse with the same text as the inner build, and a null image
    // of size 0 gets that text too rather than the one about a missing source.
    EXPECT_EQ(tova_rom_import(cart.bytes.data(), cart.bytes.size(), &result, message, sizeof message), 0);
    EXPECT_EQ(message, expected_message);
    EXPECT_EQ(tova_rom_import_title_presentation(cart.bytes.data(), cart.bytes.size(), &result, message,
                                                 sizeof message),
              0);
    EXPECT_EQ(message, expected_message);
    EXPECT_EQ(tova_rom_import(nullptr, 0, &result, message, sizeof message), 0);
    EXPECT_EQ(message, expected_message);
}

TEST(PackBuildIdentity, AMatchingDigestLetsTheGroupsRun) {
    // SHA-1 of the synthetic image: 4 MiB of zeros with "RQTE" at 0xAC.
    const char* digest = "f45ca2e9a61d321492080f268bb009827d895d29";
    static constexpr ri_group_fn groups[] = {mark_group, ri_group_stamp};
    synthetic_cartridge cart = synthetic_cartridge_make();
    char message[160];
    built_pack pack;
    group_ran = false;
    // The accepted digest is a parameter here, so a made-up image can pass the check and the
    // groups can run without a real cartridge.
    ASSERT_EQ(ri_build_expecting(cart.bytes.data(), cart.bytes.size(), digest, groups, 2, &pack.result, message,
                                 sizeof message),
              1)
        << message;
    EXPECT_TRUE(group_ran);
    // mark_group registers nothing, so the stamp is the one section.
    EXPECT_EQ(pack.result.section_count, 1u);

    // Offset 0x3FFFFF is the last byte of the 4 MiB image, so a digest that stopped short of the
    // end would miss the change.
    ASSERT_TRUE(cart_plant_u8(cart, 0x3FFFFF, 1));  // one byte different
    group_ran = false;
    // A separate record is used because pack still owns the bytes of the successful build.
    tova_rom_import_result result{};
    EXPECT_EQ(ri_build_expecting(cart.bytes.data(), cart.bytes.size(), digest, groups, 2, &result, message,
                                 sizeof message),
              0);
    // The message quotes the digest passed in by the caller, not the built-in one.
    EXPECT_STREQ(message,
                 "import requires the unmodified US revision 0 ROM (SHA-1 f45ca2e9a61d321492080f268bb009827d895d29)");
    EXPECT_FALSE(group_ran);
}

TEST(PackBuildIdentity, SupportedMeansExactSizeAndDigestText) {
    const bytes zeros(4194304, 0);
    const char* zeros_sha1 = "2bccbd2f38f15c13eb7d5a89fd9d85f595e23bc3";
    EXPECT_EQ(ri_rom_matches(zeros.data(), zeros.size(), zeros_sha1), 1);
    // The digest is compared as exact lower-case text. The next two strings have 39 and 41 digits
    // and agree with the right one as far as they go, so a comparison of prefixes would wrongly
    // accept them.
    EXPECT_EQ(ri_rom_matches(zeros.data(), zeros.size(), "2BCCBD2F38F15C13EB7D5A89FD9D85F595E23BC3"), 0);
    EXPECT_EQ(ri_rom_matches(zeros.data(), zeros.size(), "2bccbd2f38f15c13eb7d5a89fd9d85f595e23bc"), 0);
    EXPECT_EQ(ri_rom_matches(zeros.data(), zeros.size(), "2bccbd2f38f15c13eb7d5a89fd9d85f595e23bc30"), 0);
    EXPECT_EQ(ri_rom_matches(zeros.data(), zeros.size() - 1, zeros_sha1), 0);
    EXPECT_EQ(tova_rom_import_supported(zeros.data(), zeros.size()), 0);
    // The size is right but the pointer is null, so the pointer has to be checked before hashing.
    EXPECT_EQ(tova_rom_import_supported(nullptr, 4194304), 0);

    EXPECT_STREQ(TOVA_SUPPORTED_ROM_SHA1, "9d327c030c3e2d9007990518594f70c3340ac56f");
    // The digest exists both as text and as bytes, and the two must agree. Byte 12 corresponds to
    // text digits 24 and 25, which are 59.
    EXPECT_EQ(TOVA_SUPPORTED_ROM_SHA1_BYTES[0], 0x9D);
    EXPECT_EQ(TOVA_SUPPORTED_ROM_SHA1_BYTES[1], 0x32);
    EXPECT_EQ(TOVA_SUPPORTED_ROM_SHA1_BYTES[12], 0x59);
    EXPECT_EQ(TOVA_SUPPORTED_ROM_SHA1_BYTES[19], 0x6F);
}

TEST(PackBuild, ResultsAreSafeToFreeAndBadArgumentsAreOneLine) {
    tova_rom_import_free(nullptr);
    tova_rom_import_result result{};
    tova_rom_import_free(&result);
    tova_rom_import_free(&result);
    EXPECT_EQ(result.bytes, nullptr);

    char message[64];
    // The missing record is the only fault here, since a null table with count 0 is accepted.
    EXPECT_EQ(ri_build(nullptr, 0, 0, nullptr, 0, nullptr, message, sizeof message), 0);
    EXPECT_STREQ(message, "import result record missing");
    EXPECT_EQ(ri_build(nullptr, 0, 0, nullptr, 2, &result, message, sizeof message), 0);
    EXPECT_STREQ(message, "import source or group table missing");
    // A null source counts as missing when its size is not 0, even if no cartridge check is asked
    // for.
    EXPECT_EQ(ri_build(nullptr, 5, 0, nullptr, 0, &result, message, sizeof message), 0);
    EXPECT_STREQ(message, "import source or group table missing");
}

}  // namespace

namespace {

struct seen_sections {
    std::vector<std::string> lines;  // "kind/id v version flags entry_word: payload"
    // Tells a visitor that never ran apart from one that ran on an empty view.
    int calls = 0;
};

// Serves both as the visitor of a view build and as a direct reader of an opened pack, so the two
// can be compared line by line. The text copies the payloads, which keeps the lines usable after
// the view is gone. A failed ASSERT leaves only this function, not the calling test.
void record_view(const orvane_asset_pack& view, void* user) {
    auto* seen = static_cast<seen_sections*>(user);
    ++seen->calls;
    for (uint32_t i = 0; i < view.section_count; ++i) {
        orvane_asset_pack_section s{};
        ASSERT_EQ(orvane_asset_pack_section_at(&view, i, &s), 0);
        orvane_asset_pack_section found{};
        // Lookup by kind and content id must reach the same bytes as access by index.
        ASSERT_EQ(orvane_asset_pack_find_section(&view, s.kind, s.content_id, &found), 0);
        EXPECT_EQ(found.data, s.data);
        seen->lines.push_back(std::to_string(s.kind) + "/" + std::to_string(s.content_id) + " v" +
                              std::to_string(s.version) + " " + std::to_string(s.flags) + " " +
                              std::to_string(s.entry_word) + ": " +
                              std::string(reinterpret_cast<const char*>(s.data), s.size));
    }
}

void register_then_free(ri_context* ctx) {
    // A buffer given back in the middle of a build is reused by the next one.
    ri_buf_free(ctx, ri_buf_zero(ctx, 4096));
    register_payloads(ctx);
}

void fail_after_payloads(ri_context* ctx) {
    // The three sections are valid on their own, so the refusal can come from the ri_fail call
    // alone.
    register_payloads(ctx);
    ri_fail(ctx, "stopped after %d sections", 3);
}

}  // namespace

// The view build hands over what the pack would hold, in the pack's order and with its flags,
// build after build from one pool, and refuses exactly as the pack build does.
TEST(PackBuild, AViewBuildGivesThePacksSectionsWithoutAPack) {
    static constexpr ri_group_fn groups[] = {register_then_free};
    built_pack pack;
    char message[128];
    ASSERT_EQ(ri_build(nullptr, 0, 0, groups, 1, &pack.result, message, sizeof message), 1) << message;
    orvane_asset_pack opened{};
    ASSERT_EQ(orvane_asset_pack_open(pack.result.bytes, pack.result.size, &opened), 0);
    seen_sections from_pack;
    record_view(opened, &from_pack);
    ASSERT_EQ(from_pack.lines.size(), 3u);
    EXPECT_EQ(from_pack.lines[0], "13/2 v1 3 1: !");

    // The pool outlives the single builds: round 0 starts with it empty, and rounds 1 and 2 start
    // with the buffers left by the round before.
    ri_buffer_pool pool{};
    for (int round = 0; round < 3; ++round) {
        seen_sections seen;
        std::strcpy(message, "stale");
        EXPECT_EQ(ri_build_view(nullptr, 0, groups, 1, record_view, &seen, &pool, message, sizeof message), 1);
        EXPECT_STREQ(message, "");
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.lines, from_pack.lines) << "round " << round;
        // Buffers return to the pool after a build, so the owner of the pool must release them at
        // the end.
        EXPECT_NE(pool.spares, nullptr);
    }
    seen_sections without_pool;
    // The pool is optional, and a null one must not change the sections.
    EXPECT_EQ(ri_build_view(nullptr, 0, groups, 1, record_view, &without_pool, nullptr, message, sizeof message), 1);
    EXPECT_EQ(without_pool.lines, from_pack.lines);

    static constexpr ri_group_fn failing[] = {fail_after_payloads};
    seen_sections refused;
    EXPECT_EQ(ri_build_view(nullptr, 0, failing, 1, record_view, &refused, &pool, message, sizeof message), 0);
    EXPECT_STREQ(message, "stopped after 3 sections");
    // The visitor must not see sections of a build that failed, even those registered before the
    // failure.
    EXPECT_EQ(refused.calls, 0);
    EXPECT_EQ(ri_build_view(nullptr, 0, groups, 1, nullptr, nullptr, &pool, message, sizeof message), 0);
    EXPECT_STREQ(message, "section visitor missing");
    ri_buffer_pool_free(&pool);
    EXPECT_EQ(pool.spares, nullptr);
    ri_buffer_pool_free(nullptr);
}
