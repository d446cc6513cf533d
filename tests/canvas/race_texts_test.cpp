// The small texts the race screens share: results action labels and race times.
#include <gtest/gtest.h>

#include <string>

#include "canvas/menu_names.h"

// Just the low eight bits of the index count: 260 becomes 4, "Quit". Values from 5 to 255 that are
// tried give "Continue".
TEST(RaceTexts, ActionLabelsWrapAt256) {
    const struct {
        uint32_t index;
        const char* label;
    } cases[] = {{0, "Try Again"}, {1, "Change Course"}, {2, "Change Driver"}, {3, "Replay"}, {4, "Quit"}, {5, "Continue"}, {255, "Continue"}, {260, "Quit"}};
    for (const auto& c : cases) EXPECT_STREQ(modern_menu_host_result_action_label(c.index), c.label) << c.index;
}

// 12345 hundredths are 2 minutes and 3.45 seconds. Minutes are not carried into hours, so 600000
// reads 100:00.00.
TEST(RaceTexts, TimesAreMinutesSecondsHundredths) {
    const struct {
        uint32_t centiseconds;
        const char* text;
    } cases[] = {{12345, "2:03.45"}, {0, "0:00.00"}, {5999, "0:59.99"}, {600000, "100:00.00"}};
    for (const auto& c : cases) {
        char buffer[32];
        EXPECT_EQ(modern_menu_host_format_time(buffer, sizeof buffer, c.centiseconds), int(std::string(c.text).size()));
        EXPECT_STREQ(buffer, c.text);
    }
    char small[4];
    // The result is the full length, 7, while four bytes hold three characters and the terminator.
    EXPECT_EQ(modern_menu_host_format_time(small, sizeof small, 12345), 7) << "the formatter's result, truncated";
    EXPECT_STREQ(small, "2:0");
}
