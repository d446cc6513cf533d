// Driving profiles over fixture.pack built in memory: the built-in payloads byte for byte, the
// composed view and its rules, the refusals, the published and progress suffixes.
#include "race2d/driving_profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/sha.h"
#include "mods/mod_identity.h"
#include "pack/course_open.h"
#include "support/fixture_pack.h"

namespace {

// The pack is built on the first call and then shared by the tests as a const object; a test that
// needs a different pack copies the view and changes the copy.
const fixture_pack_file& base() {
    static const std::unique_ptr<fixture_pack_file> pack = fixture_pack_build();
    return *pack;
}

// Ties the profile's lifetime to a unique_ptr, so a test that stops at a failed ASSERT still frees
// it through orvane_driving_profile_free.
struct profile_deleter {
    void operator()(orvane_driving_profile* p) const { orvane_driving_profile_free(p); }
};
using profile_ptr = std::unique_ptr<orvane_driving_profile, profile_deleter>;

// Numbers are stored low byte first: 0x20, 0x01 reads as 0x0120 = 288, and 0, 0, 3, 0 as 0x30000.
// Byte 8 is the one byte of these 48 that differs in the second profile.
const uint8_t kModernPayload[48] = {
    'M', 'D', 'R', '1', 0x01, 0x00, 0x44, 0x4D, 1, 0, 0, 0,  // magic, identity words
    30, 0, 90, 0, 180, 0,                                    // charge thresholds
    20, 0, 40, 0, 60, 0,                                     // boost ticks
    0x20, 0x01, 0x30, 0x01, 0x40, 0x01,                      // 288, 304, 320
    128, 0,                                                  // minimum speed scale
    0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0,                      // 0x30000, 0x40000, 0x50000
    0, 0, 0, 0};
// Follows the 48 shared bytes in the second profile's payload, which makes it 64 bytes long.
const uint8_t kAirPart[16] = {2, 0, 45, 0, 30, 0, 0x30, 0x01, 0, 0, 4, 0, 128, 0, 3, 0};

// Hashes the bytes and keeps the first 8 of the 32 digest bytes, which give 16 hex digits; the
// 17th char is the terminator. The suffix tests expect this shortened form.
std::string hex16_of_sha256(const uint8_t* bytes, size_t size) {
    uint8_t digest[32];
    tova_sha256(bytes, size, digest);
    char hex[17];
    tova_hex(digest, 8, hex);
    return hex;
}

TEST(DrivingProfile, BuiltInPayloadsByteForByte) {
    uint64_t size = 0;
    const uint8_t* modern = orvane_driving_profile_payload(1, &size);
    ASSERT_EQ(size, 48u);
    EXPECT_EQ(std::memcmp(modern, kModernPayload, 48), 0);
    const uint8_t* air = orvane_driving_profile_payload(2, &size);
    ASSERT_EQ(size, 64u);
    std::vector<uint8_t> expected(kModernPayload, kModernPayload + 48);
    // The second payload is expected to be the first with byte 8 set to 2 and the air part
    // appended, so the two must stay in step when a shared value changes.
    expected[8] = 2;
    expected.insert(expected.end(), kAirPart, kAirPart + 16);
    EXPECT_EQ(std::vector<uint8_t>(air, air + 64), expected);
    // Profile 0 has no payload. The size still held 64 from the call before, so reading 0 shows
    // that it is written on this path too.
    EXPECT_EQ(orvane_driving_profile_payload(0, &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(DrivingProfile, ComposesTheRulesIntoTheBaseView) {
    ASSERT_EQ(base().status, 0);
    for (uint32_t profile = 1; profile <= 2; ++profile) {
        SCOPED_TRACE(profile);
        profile_ptr p(orvane_driving_profile_create(&base().view, profile));
        ASSERT_NE(p, nullptr);
        const orvane_asset_pack* view = orvane_driving_profile_pack(p.get());
        // The view lies at the very start of the profile, so both pointers hold the same address.
        // Moving another member in front of it would break this.
        EXPECT_EQ(static_cast<const void*>(view), static_cast<const void*>(p.get()));
        EXPECT_EQ(view->handling_mode, profile);
        // Composing keeps the base's sections and adds exactly one, the rules section looked up
        // below.
        EXPECT_EQ(view->section_count, base().view.section_count + 1);
        orvane_asset_pack_section section{};
        // Both profiles keep their rules under the same pair, 95 and 1. The version, the entry
        // word and the size tell them apart.
        ASSERT_EQ(orvane_asset_pack_find_section(view, 95, 1, &section), ORVANE_ASSET_PACK_OK);
        EXPECT_EQ(section.version, profile);
        EXPECT_EQ(section.flags, 2u);
        EXPECT_EQ(section.entry_word, profile);
        EXPECT_EQ(section.size, profile == 1 ? 48u : 64u);

        // The rules are read back from the composed view, not from the payload: 180 is the third
        // charge threshold (bytes 180, 0) and 0x40000 the second acceleration (bytes 0, 0, 4, 0).
        orvane_modern_drift_rules rules{};
        ASSERT_EQ(orvane_driving_profile_rules(view, &rules), 1);
        EXPECT_EQ(rules.charge_ticks[2], 180);
        EXPECT_EQ(rules.boost_acceleration[1], 0x40000);
        // Profile 1 ends after 48 bytes and has no air part, so its air rules must read as off.
        EXPECT_EQ(orvane_modern_air_rules_enabled(&rules.air), profile == 2 ? 1 : 0);

        // A race opened from the profile's view races with the rules.
        orvane_content_selection selection{};
        ASSERT_EQ(orvane_content_registry_select(view, FIXTURE_PACK_COURSE_ID, 1, &selection), ORVANE_CONTENT_OK);
        auto race = std::make_unique<orvane_recovered_race>();
        auto race_rules = std::make_unique<orvane_race_rules>();
        ASSERT_EQ(orvane_course_open_race(view, &selection, race.get(), race_rules.get(), 0), 0);
        // The pointer is checked before it is followed, and the identity then shows that the race
        // got the rules of this profile and not of the other one.
        ASSERT_NE(race_rules->modern_drift_rules, nullptr);
        EXPECT_EQ(race_rules->modern_drift_rules->identity_2, profile);
    }
}

TEST(DrivingProfile, Refusals) {
    EXPECT_EQ(orvane_driving_profile_create(nullptr, 1), nullptr);
    EXPECT_EQ(orvane_driving_profile_create(&base().view, 0), nullptr);
    // The accepted profile numbers are 1 and 2, so 0 and 3 test both sides of the range.
    EXPECT_EQ(orvane_driving_profile_create(&base().view, 3), nullptr);
    profile_ptr p(orvane_driving_profile_create_modern(&base().view));
    ASSERT_NE(p, nullptr);
    // Profile 2 is a valid number here; the refusal comes from the base, whose view already
    // carries a profile.
    EXPECT_EQ(orvane_driving_profile_create(orvane_driving_profile_pack(p.get()), 2), nullptr)
        << "a profile of a profile";
    orvane_driving_profile_free(nullptr);
    EXPECT_EQ(orvane_driving_profile_pack(nullptr), nullptr);

    // A base that leaves no room for the rules section: the block is freed again (the leak
    // check of the test run sees anything left behind).
    std::vector<orvane_asset_pack_section> full(ORVANE_DRIVING_PROFILE_ENTRIES);
    // Each entry gets its own id under type 200, so none of them matches the 95 and 1 of the rules
    // section, and the refusal comes from the full table.
    for (uint32_t i = 0; i < full.size(); ++i) full[i] = {200, i + 1, 1, 0, 0, nullptr, 0};
    orvane_asset_pack crowded{};
    crowded.sections = full.data();
    crowded.section_count = ORVANE_DRIVING_PROFILE_ENTRIES;
    EXPECT_EQ(orvane_driving_profile_create(&crowded, 1), nullptr);

    orvane_modern_drift_rules rules{};
    EXPECT_EQ(orvane_driving_profile_rules(nullptr, &rules), -1);
    EXPECT_EQ(orvane_driving_profile_rules(&base().view, nullptr), -1);
    // Three results are told apart: 1 when rules were read, 0 for a classic view that has none,
    // which is no error, and -1 for a bad argument or a view that contradicts itself.
    EXPECT_EQ(orvane_driving_profile_rules(&base().view, &rules), 0);
    // Copies the view's struct but not the sections it points to, so the handling mode can change
    // here without touching the shared pack.
    orvane_asset_pack odd = base().view;
    odd.handling_mode = 3;
    EXPECT_EQ(orvane_driving_profile_rules(&odd, &rules), -1);
    // Mode 1 is valid by itself, but the base has no rules section to back it, so this is an error
    // and not the 0 of a classic view.
    odd.handling_mode = 1;
    EXPECT_EQ(orvane_driving_profile_rules(&odd, &rules), -1) << "no rules section";
}

TEST(DrivingProfile, PublishedAndProgressSuffixes) {
    profile_ptr modern(orvane_driving_profile_create(&base().view, 1));
    profile_ptr air(orvane_driving_profile_create(&base().view, 2));
    ASSERT_NE(modern, nullptr);
    ASSERT_NE(air, nullptr);
    const std::string modern_hex = hex16_of_sha256(orvane_driving_profile_payload(1, nullptr), 48);
    const std::string air_hex = hex16_of_sha256(orvane_driving_profile_payload(2, nullptr), 64);
    // Were the two hashes equal, the checks below could not tell which profile had been published.
    ASSERT_NE(modern_hex, air_hex);

    // The mirror setting is shared state outside the profile, so it is cleared first to keep the
    // expected suffix free of a mirror part.
    orvane_mod_identity_set_mirror(0);
    ASSERT_EQ(orvane_driving_profile_publish(orvane_driving_profile_pack(modern.get())), 1);
    EXPECT_EQ(std::string(orvane_mod_identity_progress_suffix()), "-modern-" + modern_hex);
    // Publishing a second profile replaces the suffix of the first; the two are not joined.
    ASSERT_EQ(orvane_driving_profile_publish(orvane_driving_profile_pack(air.get())), 1);
    EXPECT_EQ(std::string(orvane_mod_identity_progress_suffix()), "-modern-" + air_hex);

    // A view that says profile 2 but whose rules lack the air part leaves the suffix alone.
    orvane_asset_pack no_air = modern->view;
    // The copy still points to the 48-byte rules of profile 1, while its mode now claims profile
    // 2.
    no_air.handling_mode = 2;
    EXPECT_EQ(orvane_driving_profile_publish(&no_air), 0);
    EXPECT_EQ(orvane_driving_profile_publish(nullptr), 0);
    EXPECT_EQ(std::string(orvane_mod_identity_progress_suffix()), "-modern-" + air_hex);
    // Publishing a classic view clears it.
    ASSERT_EQ(orvane_driving_profile_publish(&base().view), 1);
    EXPECT_EQ(std::string(orvane_mod_identity_progress_suffix()), "");

    char text[ORVANE_DRIVING_PROFILE_SUFFIX_SIZE];
    // Unlike publishing, this call takes the mirror flag as an argument and writes to the caller's
    // buffer. When both parts are present, the mirror part comes first.
    ASSERT_EQ(orvane_driving_profile_progress_suffix(orvane_driving_profile_pack(modern.get()), 0, text), 1);
    EXPECT_STREQ(text, ("-modern-" + modern_hex).c_str());
    ASSERT_EQ(orvane_driving_profile_progress_suffix(orvane_driving_profile_pack(air.get()), 1, text), 1);
    EXPECT_STREQ(text, ("-mirror-modern-" + air_hex).c_str());
    ASSERT_EQ(orvane_driving_profile_progress_suffix(&base().view, 1, text), 1);
    EXPECT_STREQ(text, "-mirror");
    ASSERT_EQ(orvane_driving_profile_progress_suffix(&base().view, 0, text), 1);
    EXPECT_STREQ(text, "");
    // The mirror flag must be 0 or 1.
    EXPECT_EQ(orvane_driving_profile_progress_suffix(&base().view, 2, text), 0);
    EXPECT_EQ(orvane_driving_profile_progress_suffix(nullptr, 0, text), 0);
    // The same mismatch that publishing refused is refused here too.
    EXPECT_EQ(orvane_driving_profile_progress_suffix(&no_air, 0, text), 0);
}

}  // namespace
