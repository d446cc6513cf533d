// Golden pictures: a picture's checksum held to the value its test states, a regression guard
// beside the checks a person can read. A checksum that moved fails with the literal to paste in
// place of the old one (or the whole row, where a table keeps its pictures by name). With
// TOVA_TEST_PICTURES naming a folder, every picture checked through here is also written there as
// NAME.ppm, to be looked at before a new value is pasted.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "frame/software_frame.h"
#include "support/golden_picture_files.h"

// A checksum as the tests write it: "0x0123ABCDu".
inline std::string golden_literal(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08Xu", value);
    return text;
}

// Passes when the picture `what` drew `expected`; otherwise the failure names it and what to
// paste: `row` when given (the test's row written with the new value), else the new literal.
inline ::testing::AssertionResult same_picture(const std::string& what, uint32_t actual, uint32_t expected,
                                               const std::string& row = {}) {
    if (actual == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << " drew " << golden_literal(actual) << ", not "
                                         << golden_literal(expected) << "; if the picture is meant to change, "
                                         << "paste: " << (row.empty() ? golden_literal(actual) : row);
}

// A frame kept for a look and its checksum held to `expected`, as same_picture: the row to paste
// is `before` + the new literal + `after` when the test's row holds more than the checksum.
inline ::testing::AssertionResult same_frame(const std::string& what, const orvane_software_frame& frame,
                                             uint32_t expected, const std::string& before = {},
                                             const std::string& after = {}) {
    if (golden_picture_keep(what, frame) != 1)
        return ::testing::AssertionFailure() << what << ": its picture could not be written";
    const uint32_t sum = orvane_software_frame_checksum(&frame);
    const std::string row = before.empty() && after.empty() ? std::string() : before + golden_literal(sum) + after;
    return same_picture(what, sum, expected, row);
}

// The checks of a frame: kept for a look, and its checksum against the one the table gives its
// name; a name without one fails with the row to add, {"name", 0x...u},.
inline void check_golden_picture(const orvane_software_frame& frame, const std::string& name,
                                 const std::map<std::string, uint32_t>& goldens) {
    EXPECT_EQ(golden_picture_keep(name, frame), 1) << name;
    const uint32_t sum = orvane_software_frame_checksum(&frame);
    const auto it = goldens.find(name);
    if (it == goldens.end()) {
        ADD_FAILURE() << "no golden for " << name << "; add: {\"" << name << "\", " << golden_literal(sum) << "},";
        return;
    }
    EXPECT_TRUE(same_picture(name, sum, it->second, "{\"" + name + "\", " + golden_literal(sum) + "},"));
}
