/*
 * Runs an unsigned and a signed number reader over tables of text and checks the returned flag,
 * the value written and where the cursor stops. Each reader takes a pointer to a cursor, an end
 * pointer, a base, its limits and an output. On success the cursor moves past the digits; on
 * refusal the cursor and the output must stay as they were.
 */
#include "mods/text_readers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct u64_case {
    const char* text;
    int base;
    uint64_t maximum;
    bool ok;
    uint64_t value;   // when ok
    size_t consumed;  // when ok: bytes up to the first byte after the digits
};

TEST(TextU64, ReadsBasesSignsAndLimits) {
    // Base 0 lets the prefix choose: "0x1F" is 16 + 15 = 31, "017" is 8 + 7 = 15 and "17" is
    // decimal. An explicit base 16 still accepts the 0x. "zZ" in base 36 is 35 * 36 + 35 = 1295,
    // so letter case does not matter.
    const u64_case cases[] = {
        {"0x1F", 0, UINT64_MAX, true, 31, 4},
        {"017", 0, UINT64_MAX, true, 15, 3},
        {"17", 0, UINT64_MAX, true, 17, 2},
        {"017", 10, UINT64_MAX, true, 17, 3},
        {"0XfF", 16, UINT64_MAX, true, 255, 4},
        {"fF", 16, UINT64_MAX, true, 255, 2},
        {"zZ", 36, UINT64_MAX, true, 1295, 2},
        {"101", 2, UINT64_MAX, true, 5, 3},
        {" \t\n\v\f\r+7", 10, UINT64_MAX, true, 7, 8},
        {"08", 0, UINT64_MAX, true, 0, 1},  // a leading 0 means octal, so the 8 ends the number
        {"42 ", 10, UINT64_MAX, true, 42, 2},
        {"255", 10, 255, true, 255, 3},
        {"18446744073709551615", 10, UINT64_MAX, true, UINT64_MAX, 20},
        {"256", 10, 255, false, 0, 0},
        {"18446744073709551616", 10, UINT64_MAX, false, 0, 0},
        {"0x", 0, UINT64_MAX, false, 0, 0},
        {"0x", 16, UINT64_MAX, false, 0, 0},
        {"0xg", 0, UINT64_MAX, false, 0, 0},
        {"-5", 10, UINT64_MAX, false, 0, 0},
        {"+-5", 10, UINT64_MAX, false, 0, 0},
        {"++5", 10, UINT64_MAX, false, 0, 0},
        {"   ", 10, UINT64_MAX, false, 0, 0},
        {"", 10, UINT64_MAX, false, 0, 0},
        {"x1", 10, UINT64_MAX, false, 0, 0},
        {"1", 1, UINT64_MAX, false, 0, 0},
        {"1", 37, UINT64_MAX, false, 0, 0},
        {"1", -1, UINT64_MAX, false, 0, 0},
    };
    for (const u64_case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" base " + std::to_string(c.base));
        // The copy supplies a start and a length, so the empty row passes a valid cursor equal to
        // the end, not a null one.
        const std::string text = c.text;
        const char* cursor = text.data();
        // No row expects 99, so finding it afterwards shows that a refused read wrote nothing.
        uint64_t value = 99;
        const int ok = orvane_text_u64(&cursor, text.data() + text.size(), c.base, c.maximum, &value);
        EXPECT_EQ(ok, c.ok ? 1 : 0);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(cursor, text.data() + c.consumed);
        } else {
            EXPECT_EQ(value, 99u);
            EXPECT_EQ(cursor, text.data());
        }
    }
}

TEST(TextU64, StopsAtTheEndPointerWithoutATerminator) {
    const char digits[] = {'1', '2', '3'};
    const char* cursor = digits;
    uint64_t value = 0;
    // The end pointer hides the 3, so the result is 12 and the reader cannot rely on a zero byte
    // to stop it.
    ASSERT_EQ(orvane_text_u64(&cursor, digits + 2, 10, UINT64_MAX, &value), 1);
    EXPECT_EQ(value, 12u);
    EXPECT_EQ(cursor, digits + 2);
    // "0x" split by the end pointer is a lone 0, not a prefix.
    const char hex[] = {'0', 'x', '5'};
    cursor = hex;
    // The value still holds 12 from the read above, so a 0 here proves a write.
    ASSERT_EQ(orvane_text_u64(&cursor, hex + 1, 0, UINT64_MAX, &value), 1);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(cursor, hex + 1);
}

TEST(TextU64, RefusesMissingArgumentsAndACursorPastTheEnd) {
    const char text[] = "5";
    const char* cursor = text;
    const char* none = nullptr;
    uint64_t value = 0;
    EXPECT_EQ(orvane_text_u64(nullptr, text + 1, 10, 9, &value), 0);
    EXPECT_EQ(orvane_text_u64(&none, text + 1, 10, 9, &value), 0);
    EXPECT_EQ(orvane_text_u64(&cursor, nullptr, 10, 9, &value), 0);
    EXPECT_EQ(orvane_text_u64(&cursor, text + 1, 10, 9, nullptr), 0);
    // With the cursor one byte after the end, the remaining length would be negative; the call
    // must refuse and leave the cursor alone.
    cursor = text + 1;
    EXPECT_EQ(orvane_text_u64(&cursor, text, 10, 9, &value), 0);
    EXPECT_EQ(cursor, text + 1);
}

// Accepted rows use up their whole text, so no consumed count is kept.
struct i64_case {
    const char* text;
    int base;
    int64_t minimum, maximum;
    bool ok;
    int64_t value;
};

TEST(TextI64, ReadsSignedValuesWithinTheRange) {
    // INT64_MIN has a magnitude one greater than INT64_MAX, so it must be read without forming its
    // positive value as an int64_t. With base 0 the prefix follows the sign: "-010" is octal 8,
    // negated to -8. "-0" fits a minimum of 0 because only the value is compared.
    const i64_case cases[] = {
        {"-128", 10, -128, 127, true, -128},
        {"127", 10, -128, 127, true, 127},
        {"+127", 10, -128, 127, true, 127},
        {"-129", 10, -128, 127, false, 0},
        {"128", 10, -128, 127, false, 0},
        {"-9223372036854775808", 10, INT64_MIN, INT64_MAX, true, INT64_MIN},
        {"9223372036854775807", 10, INT64_MIN, INT64_MAX, true, INT64_MAX},
        {"-9223372036854775809", 10, INT64_MIN, INT64_MAX, false, 0},
        {"9223372036854775808", 10, INT64_MIN, INT64_MAX, false, 0},
        {"-0x10", 0, -16, 0, true, -16},
        {"-010", 0, -100, 100, true, -8},
        {"-1", 10, 0, 100, false, 0},  // no room below zero
        {"-0", 10, 0, 100, true, 0},
        {"1", 10, -100, 0, false, 0},   // no room above zero
        {"-5", 10, -10, -6, false, 0},  // magnitude fits, value outside the range
        {"--5", 10, -10, 10, false, 0},
        {"-", 10, -10, 10, false, 0},
        {"5", 10, 10, -10, false, 0},  // maximum below minimum
    };
    for (const i64_case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        const std::string text = c.text;
        const char* cursor = text.data();
        int64_t value = 99;
        const int ok = orvane_text_i64(&cursor, text.data() + text.size(), c.base, c.minimum, c.maximum, &value);
        EXPECT_EQ(ok, c.ok ? 1 : 0);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(cursor, text.data() + text.size());
        } else {
            EXPECT_EQ(value, 99);
            EXPECT_EQ(cursor, text.data());
        }
    }
}

TEST(TextI64, LeavesTheCursorAfterTheDigits) {
    const std::string text = " -42 rest";
    const char* cursor = text.data();
    int64_t value = 0;
    ASSERT_EQ(orvane_text_i64(&cursor, text.data() + text.size(), 10, INT64_MIN, INT64_MAX, &value), 1);
    EXPECT_EQ(value, -42);
    // One space, the sign and two digits make 4 bytes; the blank before "rest" is left for the
    // caller.
    EXPECT_EQ(cursor, text.data() + 4);
}

}  // namespace
