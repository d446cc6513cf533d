/*
 * Checks which texts pass as mod IDs, one table row at a time, with null and empty text refused.
 */
#include "mods/mod_id.h"

#include <gtest/gtest.h>

#include <string>

TEST(ModId, AcceptsLowerCaseDigitsUnderscoreAndDashAfterAnAlphanumericStart) {
    // The longest valid length and one beyond it; the table keeps pointers into both strings.
    const std::string max(63, 'a');
    const std::string over(64, 'a');
    struct Case {
        const char* text;
        int valid;
    };
    const Case cases[] = {
        {"a", 1},
        {"9lives", 1},
        {"my_mod-2", 1},
        {max.c_str(), 1},
        {over.c_str(), 0},
        {"", 0},
        {"_mod", 0},
        {"-mod", 0},
        {"Mod", 0},
        {"mod.x", 0},
        {"mod id", 0},
        {"m\xc3\xa9", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(orvane_mod_id_valid(c.text), c.valid) << (c.text ? c.text : "null");
}
