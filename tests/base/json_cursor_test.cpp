#include "base/json_cursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

orvane_json_cursor over(const std::string& text) { return {text.data(), text.data() + text.size()}; }

TEST(JsonCursor, NumbersAcceptOnlyPlainUnsigned32BitDecimals) {
    struct Case {
        const char* text;
        int ok;
        uint32_t value;
        size_t consumed;
    };
    const Case cases[] = {
        {" \t\r\n0", 1, 0, 5},         {"4294967295,", 1, 4294967295u, 10}, {"4294967296", 0, 0, 0},
        {"04", 0, 0, 0},               {"-1", 0, 0, 0},                     {"+1", 0, 0, 0},
        {"", 0, 0, 0},                 {"12x", 1, 12, 2},                   {"0.5", 1, 0, 1},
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
            EXPECT_EQ(cursor.at, cursor.end);
        }
    }
}

TEST(JsonCursor, StringMustStayBelowCapacity) {
    std::string text = "\"abcde\"";
    char out[6];
    orvane_json_cursor cursor = over(text);
    EXPECT_EQ(orvane_json_string(&cursor, out, 5), 0);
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
    EXPECT_EQ(orvane_json_take(&cursor, '}'), 0);
    EXPECT_EQ(*cursor.at, ',');  // left after the whitespace
    EXPECT_EQ(orvane_json_take(&cursor, ','), 1);
    EXPECT_EQ(orvane_json_boolean(&cursor, &flag), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(orvane_json_take(&cursor, '}'), 1);
    EXPECT_EQ(orvane_json_boolean(&cursor, &flag), 0);
    cursor.at = cursor.end;
    EXPECT_EQ(orvane_json_take(&cursor, '}'), 0);
    EXPECT_EQ(orvane_json_whitespace(&cursor), cursor.end);
}

}  // namespace
