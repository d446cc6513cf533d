/*
 * Checks the text form of a mod identity in both directions, its readable description, and the
 * suffixes derived from the current identity. Most tests start from the two_mods() sample and
 * compare against literal text, so a change of format shows up at once. The current identity and
 * the mirror flag are global state: the suffix test sets them and must put them back, because the
 * empty-identity test expects to find no current mods.
 */
#include "mods/mod_identity_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/fnv.h"

namespace {

// The digests count up from 0x10 and 0xA0, so a swapped byte or entry is easy to see in the text.
orvane_mod_identity two_mods() {
    orvane_mod_identity id{};
    id.format = 1;
    id.count = 2;
    std::strcpy(id.entries[0].id, "cool");
    std::strcpy(id.entries[0].version, "1.0.0");
    for (int i = 0; i < 8; ++i) id.entries[0].digest[i] = static_cast<uint8_t>(0x10 + i);
    std::strcpy(id.entries[1].id, "neat");
    std::strcpy(id.entries[1].version, "2.1.0");
    for (int i = 0; i < 8; ++i) id.entries[1].digest[i] = static_cast<uint8_t>(0xA0 + i);
    return id;
}

// A refused format has length 0 and so becomes an empty string here.
std::string format(const orvane_mod_identity& id) {
    char buffer[4097];
    const size_t n = orvane_mod_identity_format(&id, buffer, sizeof buffer);
    return std::string(buffer, n);
}

TEST(ModIdentityText, EmptyIdentityFormatsAndParsesBack) {
    orvane_mod_identity empty{1, 0, {}};
    EXPECT_EQ(format(empty), "MODS1 1 0");
    // Starts with two mods, so the parse has to replace the old content.
    orvane_mod_identity parsed = two_mods();
    ASSERT_EQ(orvane_mod_identity_parse("MODS1 1 0", 9, &parsed), 1);
    EXPECT_EQ(orvane_mod_identity_equal(&parsed, orvane_mod_identity_current()), 1);
}

TEST(ModIdentityText, TwoModsRoundTrip) {
    const orvane_mod_identity id = two_mods();
    const std::string text = format(id);
    EXPECT_EQ(text, "MODS1 1 2 cool 1.0.0 1011121314151617 neat 2.1.0 a0a1a2a3a4a5a6a7");
    orvane_mod_identity parsed{};
    ASSERT_EQ(orvane_mod_identity_parse(text.data(), text.size(), &parsed), 1);
    EXPECT_EQ(orvane_mod_identity_equal(&parsed, &id), 1);
    // A single flipped bit in the last digest byte of the last entry must break equality.
    parsed.entries[1].digest[7] ^= 1;
    EXPECT_EQ(orvane_mod_identity_equal(&parsed, &id), 0);
}

TEST(ModIdentityText, ParseRefusesMalformedTexts) {
    const char* bad[] = {
        "MODS1 1 0 ",
        "MODS1 2 0",
        "MODS1 1 33",
        "MODS1  1 0",
        "MODS1 1 1 cool 1.0 1011121314151617 ",
        "MODS1 1 1 cool 1.0 101112131415161A",
        "MODS1 1 1 cool 1.0 101112131415161",
        "MODS1 1 1 _cool 1.0 1011121314151617",
        "MODS1 1 1 Cool 1.0 1011121314151617",
        "MODS1 1 1 cool 1.0",
        "MODS1 1 1 cool\t1.0 1011121314151617",
        "MODS2 1 0",
        "MODS1 ",
    };
    for (const char* text : bad) {
        orvane_mod_identity out = two_mods();
        EXPECT_EQ(orvane_mod_identity_parse(text, std::strlen(text), &out), 0) << text;
        // A refused text leaves the caller's two mods in place.
        EXPECT_EQ(out.count, 2u) << text;
    }
    orvane_mod_identity out{};
    // Numbers are read leniently, with a plus sign or a leading zero, while spacing and digests
    // are strict.
    const char* good = "MODS1 +1 02 cool_1 v 1011121314151617 a-b x.y 0000000000000000";
    EXPECT_EQ(orvane_mod_identity_parse(good, std::strlen(good), &out), 1);
    EXPECT_EQ(out.count, 2u);
    EXPECT_STREQ(out.entries[0].id, "cool_1");
}

TEST(ModIdentityText, FormatNeedsRoomForTheWholeText) {
    const orvane_mod_identity id = two_mods();
    char buffer[80];
    EXPECT_EQ(orvane_mod_identity_format(&id, buffer, 65), 0u);  // 65 characters and a terminator
    EXPECT_EQ(orvane_mod_identity_format(&id, buffer, 66), 65u);
    orvane_mod_identity big = id;
    big.count = 33;
    EXPECT_EQ(orvane_mod_identity_format(&big, buffer, sizeof buffer), 0u);
}

TEST(ModIdentityText, DescribeListsModsOrNone) {
    const orvane_mod_identity id = two_mods();
    char buffer[64];
    orvane_mod_identity_describe(&id, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "cool 1.0.0, neat 2.1.0");
    orvane_mod_identity_describe(nullptr, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "none");
    // Eight bytes hold seven characters and the terminator, so the list is cut instead of refused.
    orvane_mod_identity_describe(&id, buffer, 8);
    EXPECT_STREQ(buffer, "cool 1.");
}

TEST(ModIdentitySuffix, RecordSuffixCarriesMirrorAndModsHash) {
    EXPECT_STREQ(orvane_mod_identity_record_suffix(), "");
    const orvane_mod_identity id = two_mods();
    orvane_mod_identity_set_current(&id);
    orvane_mod_identity_set_mirror(1);
    const std::string text = "MODS1 1 2 cool 1.0.0 1011121314151617 neat 2.1.0 a0a1a2a3a4a5a6a7";
    char expected[64];
    // The mods part is the FNV-1a hash of the whole formatted text, printed as eight hex digits.
    std::snprintf(expected, sizeof expected, "-mirror-mods-%08x", tova_fnv1a32(text.data(), text.size()));
    EXPECT_STREQ(orvane_mod_identity_record_suffix(), expected);
    // The progress suffix leaves the mods out.
    EXPECT_STREQ(orvane_mod_identity_progress_suffix(), "-mirror");

    orvane_mod_identity big = id;
    big.count = 33;
    // An identity with too many entries is not ignored: it replaces the previous one with the
    // empty identity.
    orvane_mod_identity_set_current(&big);
    EXPECT_EQ(orvane_mod_identity_current()->count, 0u);
    EXPECT_STREQ(orvane_mod_identity_record_suffix(), "-mirror");
    orvane_mod_identity_set_mirror(0);
    orvane_mod_identity_set_current(nullptr);
}

}  // namespace
