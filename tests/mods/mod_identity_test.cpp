/*
 * Checks the global mirror flag and the progress suffix built from that flag and the driving
 * profile. The flag is stored as 0 or 1 whatever value is passed in. Each test sets it back to 0,
 * since the first one expects to find it off.
 */
#include "mods/mod_identity.h"

#include <gtest/gtest.h>

namespace {

TEST(ModIdentityMirror, StartsOffAndKeepsAnyNonZeroFlagAsOne) {
    EXPECT_EQ(orvane_mod_identity_mirror(), 0);
    orvane_mod_identity_set_mirror(5);
    EXPECT_EQ(orvane_mod_identity_mirror(), 1);
    orvane_mod_identity_set_mirror(-1);
    EXPECT_EQ(orvane_mod_identity_mirror(), 1);
    orvane_mod_identity_set_mirror(0);
    EXPECT_EQ(orvane_mod_identity_mirror(), 0);
}

TEST(ModIdentityMirror, SuffixFollowsTheFlag) {
    EXPECT_STREQ(orvane_mod_identity_mirror_suffix(), "");
    orvane_mod_identity_set_mirror(7);
    EXPECT_STREQ(orvane_mod_identity_mirror_suffix(), "-mirror");
    orvane_mod_identity_set_mirror(0);
    EXPECT_STREQ(orvane_mod_identity_mirror_suffix(), "");
}

}  // namespace

TEST(ModIdentitySuffix, MirrorThenDrivingProfile) {
    const uint8_t digest[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    struct row {
        int mirror;
        const uint8_t* profile;
        const char* suffix;
    } rows[] = {
        {0, nullptr, ""},
        {1, nullptr, "-mirror"},
        {0, digest, "-modern-0123456789abcdef"},
        {1, digest, "-mirror-modern-0123456789abcdef"},
        {1, nullptr, "-mirror"},  // clearing the profile drops its part
    };
    for (const row& r : rows) {
        orvane_mod_identity_set_mirror(r.mirror);
        orvane_mod_identity_set_driving_profile(r.profile);
        EXPECT_STREQ(orvane_mod_identity_progress_suffix(), r.suffix);
    }
    orvane_mod_identity_set_mirror(0);
    EXPECT_STREQ(orvane_mod_identity_progress_suffix(), "");
}
