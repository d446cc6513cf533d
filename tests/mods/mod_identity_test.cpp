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

}  // namespace
