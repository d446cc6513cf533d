/*
 * Checks the timing lines printed on stderr for startup phases, for marks since launch and for
 * race starts. Each test sets or removes the environment variable through timing_env, captures
 * stderr around the calls, and has printed_ms read the milliseconds back from the text. Only the
 * shape and rough bounds of a time are compared, as real clocks are used.
 */
#include "platform/startup_timing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

namespace {

// Holds the variable in the wanted state for one scope. A null value removes it, which differs
// from setting it to an empty string. The destructor removes it instead of restoring an earlier
// value.
struct timing_env {
    explicit timing_env(const char* value) {
        if (value) setenv("TOVA_STARTUP_TIMING", value, 1);
        else unsetenv("TOVA_STARTUP_TIMING");
    }
    ~timing_env() { unsetenv("TOVA_STARTUP_TIMING"); }
};

// Returns -1, which no printed time can be, unless the entire line matches, including three
// decimals and the newline. The name goes into the pattern unescaped, so it must hold no regex
// operators.
double printed_ms(const std::string& line, const char* name) {
    std::smatch m;
    const std::regex shape(std::string("startup timing: ") + name + " ([0-9]+\\.[0-9]{3}) ms\n");
    if (!std::regex_match(line, m, shape)) return -1;
    return std::strtod(m[1].str().c_str(), nullptr);
}

TEST(StartupTiming, PrintsOnlyWhenTheVariableIsPresent) {
    struct case_ {
        const char* value;  // null: the variable is absent
        bool prints;
    };
    // Presence alone decides: even "0" and an empty value turn printing on.
    const case_ cases[] = {{nullptr, false}, {"", true}, {"0", true}, {"yes", true}};
    orvane_startup_begin();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(absent)");
        timing_env env(c.value);
        testing::internal::CaptureStderr();
        int phase = orvane_startup_phase("pack read/validate", orvane_startup_clock());
        int mark = orvane_startup_mark("first loading frame");
        std::string out = testing::internal::GetCapturedStderr();
        if (!c.prints) {
            EXPECT_EQ(phase, 0);
            EXPECT_EQ(mark, 0);
            EXPECT_EQ(out, "");
            continue;
        }
        // Cuts after the first newline. With no newline at all, npos + 1 wraps to 0 and the first
        // line is empty, so the checks fail cleanly.
        size_t split = out.find('\n') + 1;
        std::string first = out.substr(0, split), second = out.substr(split);
        EXPECT_GE(printed_ms(first, "pack read/validate"), 0.0) << first;
        EXPECT_GE(printed_ms(second, "first loading frame"), 0.0) << second;
        // The result is the print's own.
        EXPECT_EQ(phase, static_cast<int>(first.size()));
        EXPECT_EQ(mark, static_cast<int>(second.size()));
    }
}

TEST(StartupTiming, PhasesMeasureFromTheirStartAndMarksFromTheLaunch) {
    timing_env env("");
    uint64_t launch = orvane_startup_begin();
    EXPECT_LE(launch, orvane_startup_clock());
    // A start 2.5 ms ago reads at least 2.500 ms; the launch was just now.
    uint64_t start = orvane_startup_clock() - 2500000;
    testing::internal::CaptureStderr();
    orvane_startup_phase("SDL init", start);
    std::string phase = testing::internal::GetCapturedStderr();
    EXPECT_GE(printed_ms(phase, "SDL init"), 2.5) << phase;
    // The upper bound catches a time measured from some origin other than the given start.
    EXPECT_LT(printed_ms(phase, "SDL init"), 1000.0) << phase;
}

// A race start is timed from its confirm: its steps print while it runs, the first race frame
// prints once and ends it, and a start begun without the variable prints nothing at all.
TEST(StartupTiming, ARaceStartPrintsItsStepsAndItsFirstFrameOnce) {
    for (const bool timed : {true, false}) {
        SCOPED_TRACE(timed ? "timed" : "untimed");
        timing_env env(timed ? "" : nullptr);
        orvane_race_start_timing_begin();
        testing::internal::CaptureStderr();
        const int step = orvane_race_start_timing_phase("host begin");
        const int first = orvane_race_start_timing_frame();
        const int again = orvane_race_start_timing_frame();
        const int late = orvane_race_start_timing_phase("audio");
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(again, 0);
        EXPECT_EQ(late, 0) << "no race start is timed after its first frame";
        if (!timed) {
            EXPECT_EQ(step + first, 0);
            EXPECT_EQ(out, "");
            continue;
        }
        // The phase was named "host begin", and the printed line puts "race" in front of it.
        const size_t split = out.find('\n') + 1;
        EXPECT_GE(printed_ms(out.substr(0, split), "race host begin"), 0.0) << out;
        EXPECT_GE(printed_ms(out.substr(split), "first race frame"), 0.0) << out;
    }
}

}  // namespace
