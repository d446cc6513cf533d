/*
 * Checks that the no-replace flag lets an atomic write create a new target but refuses an existing
 * one, leaves no temporary file either way, and does not affect a later call without the flag.
 */
#include "base/atomic_write.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AtomicWriteNoReplace, WritesANewTargetButNeverReplacesOne) {
    char pattern[] = "/tmp/tova-no-replace-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path dir = pattern;
    fs::path target = dir / "out.bin", temp = dir / "out.bin.new";
    const unsigned flags = ORVANE_ATOMIC_WRITE_EXCLUSIVE | ORVANE_ATOMIC_WRITE_NO_REPLACE;

    EXPECT_EQ(orvane_atomic_write(target.c_str(), temp.c_str(), "first", 5, flags), ORVANE_ATOMIC_WRITE_OK);
    EXPECT_EQ(read_text(target), "first");
    EXPECT_FALSE(fs::exists(temp));

    // The exclusive flag would report a leftover temporary as TEMP_EXISTS, so this result also
    // relies on the first call having moved its own away.
    EXPECT_EQ(orvane_atomic_write(target.c_str(), temp.c_str(), "second", 6, flags), ORVANE_ATOMIC_WRITE_TARGET_EXISTS);
    EXPECT_EQ(read_text(target), "first");
    EXPECT_FALSE(fs::exists(temp));

    // Without the flag the same call replaces the target as usual.
    EXPECT_EQ(orvane_atomic_write(target.c_str(), temp.c_str(), "third", 5, 0), ORVANE_ATOMIC_WRITE_OK);
    EXPECT_EQ(read_text(target), "third");
    fs::remove_all(dir);
}

}  // namespace
