/*
 * Feeds short in-memory texts to the JSON cursor readers and checks the return code, the decoded
 * value and the place where the cursor stops. A cursor is only a pair of pointers into a string
 * owned by the test, so that string has to outlive the reads. The table-driven tests build a fresh
 * cursor for every row. The test of mixed tokens moves one cursor through a single text, so its
 * calls depend on their order.
 */
#include "base/json_cursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The cursor borrows the bytes of the string, so pass a named one; a temporary would be gone
// before the first read. The end is data plus size, which makes the pointer and not a terminator
// the limit.
orvane_json_cursor over(const std::string& text) { return {text.data(), text.data() + text.size()}; }

TEST(JsonCursor, NumbersAcceptOnlyPlainUnsigned32BitDecimals) {
    // The consumed count includes leading whitespace: four blanks and one digit give 5. Refused
    // rows hold zeros that are not compared.
    struct Case {
        const char* text;
        int ok;
        uint32_t value;
        size_t consumed;
    };
    // 4294967295 is the largest 32-bit value, and one more is refused instead of wrapping to 0. A
    // number stops at the first byte that cannot continue it, so "12x" gives 12 and leaves the "x"
    // for the caller.
    const Case cases[] = {
        {" \t\r\n0", 1, 0, 5},
        {"4294967295,", 1, 4294967295u, 10},
        {"4294967296", 0, 0, 0},
        {"04", 0, 0, 0},
        {"-1", 0, 0, 0},
        {"+1", 0, 0, 0},
        {"", 0, 0, 0},
        {"12x", 1, 12, 2},
        {"0.5", 1, 0, 1},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        orvane_json_cursor cursor = over(text);
        uint32_t value = 99;
        EXPECT_EQ(orvane_json_number(&cursor, &value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(static_cast<size_t>(cursor.at - text.data()), c.consumed) << c.text;
        }
    }
}

TEST(JsonCursor, StringsDecodeEscapesAndRefuseWhatIsNotAscii) {
    struct Case {
        const char* text;
        int ok;
        const char* value;
    };
    const Case cases[] = {
        {"\"abc\"", 1, "abc"},
        {"  \"a\\\"b\\/c\\\\\"", 1, "a\"b/c\\"},
        {"\"\\b\\f\\n\\r\\t\"", 1, "\b\f\n\r\t"},
        {"\"\\u0041\\u007f\"", 1, "A\x7f"},
        {"\"\\u0000\"", 0, nullptr},
        {"\"\\u0080\"", 0, nullptr},
        {"\"\\u00e9\"", 0, nullptr},
        {"\"\\x\"", 0, nullptr},
        {"\"\xc3\xa9\"", 0, nullptr},
        {"\"a\nb\"", 0, nullptr},
        {"\"open", 0, nullptr},
        {"\"\\u00", 0, nullptr},
        {"abc", 0, nullptr},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        orvane_json_cursor cursor = over(text);
        char out[16];
        EXPECT_EQ(orvane_json_string(&cursor, out, sizeof out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_STREQ(out, c.value);
            // Reaching the end shows that the closing quote was consumed as well.
            EXPECT_EQ(cursor.at, cursor.end);
        }
    }
}

TEST(JsonCursor, StringMustStayBelowCapacity) {
    // Five characters and a terminator need six bytes, so capacity 5 is refused and 6 is enough.
    std::string text = "\"abcde\"";
    char out[6];
    orvane_json_cursor cursor = over(text);
    EXPECT_EQ(orvane_json_string(&cursor, out, 5), 0);
    // Starting over keeps the second read independent of where the refused one stopped.
    cursor = over(text);
    EXPECT_EQ(orvane_json_string(&cursor, out, 6), 1);
    EXPECT_STREQ(out, "abcde");
}

TEST(JsonCursor, BooleansTakeAndWhitespace) {
    std::string text = " true ,false}tru";
    orvane_json_cursor cursor = over(text);
    int flag = -1;
    EXPECT_EQ(orvane_json_boolean(&cursor, &flag), 1);
    EXPECT_EQ(flag, 1);
    // A refused take still skips whitespace, so the cursor now rests on the comma that the next
    // take consumes.
    EXPECT_EQ(orvane_json_take(&cursor, '}'), 0);
    EXPECT_EQ(*cursor.at, ',');  // left after the whitespace
    EXPECT_EQ(orvane_json_take(&cursor, ','), 1);
    EXPECT_EQ(orvane_json_boolean(&cursor, &flag), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(orvane_json_take(&cursor, '}'), 1);
    EXPECT_EQ(orvane_json_boolean(&cursor, &flag), 0);
    // Set by hand, so the last two checks do not depend on where the refused "tru" left the
    // cursor.
    cursor.at = cursor.end;
    EXPECT_EQ(orvane_json_take(&cursor, '}'), 0);
    EXPECT_EQ(orvane_json_whitespace(&cursor), cursor.end);
}

// The boundary cases of each reader: a 63-character string in 64 bytes, numbers with
// leading zeros or a fraction, broken literals, and what each leaves unread.
TEST(JsonCursor, BoundariesAndWhatIsLeftUnread) {
    const std::string fits = "\"" + std::string(63, 'x') + "\"";
    const std::string too_long = "\"" + std::string(64, 'x') + "\"";
    char out[64];
    orvane_json_cursor cursor = over(fits);
    EXPECT_EQ(orvane_json_string(&cursor, out, sizeof out), 1);
    EXPECT_EQ(std::strlen(out), 63u);
    cursor = over(too_long);
    EXPECT_EQ(orvane_json_string(&cursor, out, sizeof out), 0);

    for (const char* bad : {"00", "01", "-1", "4294967296"}) {
        std::string text = bad;
        cursor = over(text);
        uint32_t value = 7;
        EXPECT_EQ(orvane_json_number(&cursor, &value), 0) << bad;
    }
    std::string fraction = "12.5";
    cursor = over(fraction);
    uint32_t value = 0;
    EXPECT_EQ(orvane_json_number(&cursor, &value), 1);
    EXPECT_EQ(value, 12u);
    EXPECT_EQ(std::string(cursor.at, cursor.end), ".5");

    for (const char* bad : {"null", "True", "fals"}) {
        std::string text = bad;
        cursor = over(text);
        // 9 is neither false nor true, so a reader that writes the flag before refusing would show
        // up.
        int flag = 9;
        EXPECT_EQ(orvane_json_boolean(&cursor, &flag), 0) << bad;
        EXPECT_EQ(flag, 9) << bad;
    }
    std::string comma = "true,";
    cursor = over(comma);
    int flag = 0;
    EXPECT_EQ(orvane_json_boolean(&cursor, &flag), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(std::string(cursor.at, cursor.end), ",");

    std::string brace = "  }";
    cursor = over(brace);
    EXPECT_EQ(orvane_json_take(&cursor, '}'), 1);
    EXPECT_EQ(cursor.at, cursor.end);
    std::string bracket = "  ]";
    cursor = over(bracket);
    EXPECT_EQ(orvane_json_take(&cursor, '}'), 0);
    // The two blanks are skipped even though the bracket is refused, hence offset 2.
    EXPECT_EQ(cursor.at, bracket.data() + 2);

    // Vertical tab and form feed are not JSON whitespace.
    for (const char* text : {"\v}", "\f}"}) {
        std::string t = text;
        cursor = over(t);
        EXPECT_EQ(orvane_json_take(&cursor, '}'), 0);
        EXPECT_EQ(cursor.at, t.data());
    }
}

}  // namespace
