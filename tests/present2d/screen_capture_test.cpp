/*
 * Checks the calls that save a software frame as a PPM file while the game runs. A folder named in
 * TOVA_SCREEN_DIR switches on named captures, and a registry of saved names lets each name be
 * written once until it is reset. The drift, air and hop calls build a name from the game state
 * and go through the same path. Motion capture uses TOVA_MOTION_DIR instead and writes a fixed run
 * of 16 ticks without the registry. The environment and the registry are shared by the whole
 * process, so the fixture clears both before and after a test.
 */
#include "present2d/screen_capture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each test works in a fresh folder, starts with an empty registry and leaves both variables unset.
class ScreenCapture : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep parallel runs and different tests out of
        // each other's folders.
        dir = fs::temp_directory_path() / ("tova_capture_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The frame keeps a pointer to this buffer, so the vector is filled before the frame is
        // set up and is not resized later.
        pixels.assign(240 * 160, 0xFF203040);
        orvane_software_frame_init(&frame, pixels.data(), 240, 160);
        orvane_screen_capture_reset();
        unsetenv("TOVA_SCREEN_DIR");
        unsetenv("TOVA_MOTION_DIR");
    }
    // GoogleTest also runs this after a failed assertion in the test body, so a failing test does
    // not pass its variables or names on to the next one.
    void TearDown() override {
        unsetenv("TOVA_SCREEN_DIR");
        unsetenv("TOVA_MOTION_DIR");
        orvane_screen_capture_reset();
        fs::remove_all(dir);
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        // A directory iterator has no defined order. Sorting makes the list comparable with a
        // fixed one.
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir;
    std::vector<uint32_t> pixels;
    orvane_software_frame frame{};
};

TEST_F(ScreenCapture, SwitchedOffWritesNothingAndSucceeds) {
    // Both states hold values that would give a capture name if capturing were on, so the silence
    // below comes from the switch. Even a null mode succeeds then, although the same call fails
    // once the folder is set.
    orvane_modern_drift_state drift{};
    drift.modern_charge_tier = 2;
    orvane_modern_air_state air{};
    air.air_armed = 1;
    // The cast gives both list elements one type, which the braced list needs. setenv may not be
    // given null, so the first round leaves the variable unset, as SetUp did.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        if (value) setenv("TOVA_SCREEN_DIR", value, 1);
        testing::internal::CaptureStdout();
        EXPECT_EQ(orvane_screen_capture(&frame, "title"), 1);
        EXPECT_EQ(orvane_screen_capture_drift(&frame, nullptr, &drift), 1);
        EXPECT_EQ(orvane_screen_capture_air(&frame, "tt", &air), 1);
        EXPECT_EQ(orvane_race_hop_capture(&frame, "gp", 163840), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    EXPECT_TRUE(files().empty());
}

TEST_F(ScreenCapture, EachNameOnceUntilReset) {
    setenv("TOVA_SCREEN_DIR", dir.c_str(), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(orvane_screen_capture(&frame, "title"), 1);
    // A repeated name still succeeds, but it prints nothing and writes nothing.
    EXPECT_EQ(orvane_screen_capture(&frame, "title"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Screen capture: title\n");
    EXPECT_EQ(files(), std::vector<std::string>{"title.ppm"});
    // A binary PPM of the physical pixels.
    EXPECT_EQ(fs::file_size(dir / "title.ppm"), std::string("P6\n240 160\n255\n").size() + 240 * 160 * 3);

    // With the old file gone, its return after the reset proves that it was written again and not
    // merely left over.
    fs::remove(dir / "title.ppm");
    orvane_screen_capture_reset();
    testing::internal::CaptureStdout();
    EXPECT_EQ(orvane_screen_capture(&frame, "title"), 1);
    EXPECT_EQ(orvane_screen_capture(&frame, "title"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Screen capture: title\n");
    EXPECT_EQ(files(), std::vector<std::string>{"title.ppm"});
    // Null frame or name: nothing to do.
    EXPECT_EQ(orvane_screen_capture(nullptr, "menu"), 1);
    EXPECT_EQ(orvane_screen_capture(&frame, nullptr), 1);
    EXPECT_EQ(files().size(), 1u);
}

TEST_F(ScreenCapture, NamesOf24BytesAreIgnored) {
    setenv("TOVA_SCREEN_DIR", dir.c_str(), 1);
    // With its terminating zero the 23-character name fills 24 bytes, the longest that is kept.
    // One character more is skipped, and the call still returns 1.
    const std::string name23(23, 'n'), name24(24, 'm');
    testing::internal::CaptureStdout();
    EXPECT_EQ(orvane_screen_capture(&frame, name23.c_str()), 1);
    EXPECT_EQ(orvane_screen_capture(&frame, name24.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Screen capture: " + name23 + "\n");
    EXPECT_EQ(files(), std::vector<std::string>{name23 + ".ppm"});
}

TEST_F(ScreenCapture, ManyNamesGrowTheRegistry) {
    setenv("TOVA_SCREEN_DIR", dir.c_str(), 1);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 130; ++i) EXPECT_EQ(orvane_screen_capture(&frame, ("s" + std::to_string(i)).c_str()), 1);
    // The second round adds no lines, which shows that names stored early are still found after
    // the registry has grown. A lost name would push the count above 130.
    for (int i = 0; i < 130; ++i) EXPECT_EQ(orvane_screen_capture(&frame, ("s" + std::to_string(i)).c_str()), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 130);
    EXPECT_EQ(files().size(), 130u);
}

TEST_F(ScreenCapture, MomentNames) {
    setenv("TOVA_SCREEN_DIR", dir.c_str(), 1);
    testing::internal::CaptureStdout();
    orvane_modern_drift_state drift{};
    EXPECT_EQ(orvane_screen_capture_drift(&frame, "tt", &drift), 1);  // no tier: nothing
    drift.modern_charge_tier = 2;
    EXPECT_EQ(orvane_screen_capture_drift(&frame, "tt", &drift), 1);
    // The charge tier is still 2 here, so an applied boost takes precedence over the charge in the
    // name.
    drift.modern_last_applied_tier = 3;
    EXPECT_EQ(orvane_screen_capture_drift(&frame, "tt", &drift), 1);
    EXPECT_EQ(orvane_screen_capture_drift(&frame, nullptr, &drift), 0);
    EXPECT_EQ(orvane_screen_capture_drift(&frame, "tt", nullptr), 0);

    orvane_modern_air_state air{};
    EXPECT_EQ(orvane_screen_capture_air(&frame, "vs", &air), 1);
    // The flags are added one at a time without clearing the earlier ones. The later stage wins:
    // ready, then trick, then boost.
    air.air_armed = 1;
    EXPECT_EQ(orvane_screen_capture_air(&frame, "vs", &air), 1);
    air.air_tricked = 1;
    EXPECT_EQ(orvane_screen_capture_air(&frame, "vs", &air), 1);
    air.air_last_applied = 1;
    EXPECT_EQ(orvane_screen_capture_air(&frame, "vs", &air), 1);
    EXPECT_EQ(orvane_screen_capture_air(&frame, nullptr, &air), 0);

    // The height is 16.16 and the name takes its whole part, so 2.5 gives 2. The 10.0 below is
    // capped at 7, and heights of 0 or less produce no capture but still succeed.
    EXPECT_EQ(orvane_race_hop_capture(&frame, "gp", 163840), 1);  // 2.5
    EXPECT_EQ(orvane_race_hop_capture(&frame, "gp", 655360), 1);  // 10.0
    EXPECT_EQ(orvane_race_hop_capture(&frame, "gp", 0), 1);
    EXPECT_EQ(orvane_race_hop_capture(&frame, "gp", -65536), 1);
    EXPECT_EQ(orvane_race_hop_capture(&frame, nullptr, 65536), 0);
    // A name that does not fit the 32-byte buffer fails; one that fits but reaches 24 bytes is ignored.
    EXPECT_EQ(orvane_race_hop_capture(&frame, std::string(30, 'p').c_str(), 65536), 0);
    // 20 letters and "-hop-1" make 26 characters, which fit the buffer but exceed the registry's
    // limit. With 30 letters the 36 characters do not fit at all.
    EXPECT_EQ(orvane_race_hop_capture(&frame, std::string(20, 'p').c_str(), 65536), 1);

    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Screen capture: tt-drift-charge-2\n"
              "Screen capture: tt-drift-boost-3\n"
              "Screen capture: vs-air-ready\n"
              "Screen capture: vs-air-trick\n"
              "Screen capture: vs-air-boost\n"
              "Screen capture: gp-hop-2\n"
              "Screen capture: gp-hop-7\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"gp-hop-2.ppm", "gp-hop-7.ppm", "tt-drift-boost-3.ppm",
                                                 "tt-drift-charge-2.ppm", "vs-air-boost.ppm", "vs-air-ready.ppm",
                                                 "vs-air-trick.ppm"}));
}

TEST_F(ScreenCapture, AFailedWriteIsTriedAgainLater) {
    const fs::path missing = dir / "later";
    setenv("TOVA_SCREEN_DIR", missing.c_str(), 1);
    testing::internal::CaptureStdout();
    // A name is registered after a successful write, so the failure leaves "results" free for
    // another attempt. The third call then finds it registered and prints no second line.
    EXPECT_EQ(orvane_screen_capture(&frame, "results"), 0);
    fs::create_directory(missing);
    EXPECT_EQ(orvane_screen_capture(&frame, "results"), 1);
    EXPECT_EQ(orvane_screen_capture(&frame, "results"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Screen capture: results\n");
    EXPECT_TRUE(fs::exists(missing / "results.ppm"));
    // A path beyond 4095 bytes fails.
    setenv("TOVA_SCREEN_DIR", std::string(4100, 'd').c_str(), 1);
    // This name has not been saved before, so the registry cannot answer for it and the path has
    // to be built.
    EXPECT_EQ(orvane_screen_capture(&frame, "long"), 0);
}

// File numbers are the tick minus 512, so 512 writes 00 and 527 writes 15. Ticks on either side of
// the window succeed without writing.
TEST_F(ScreenCapture, MotionWritesTicks512To527) {
    setenv("TOVA_MOTION_DIR", dir.c_str(), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(orvane_race_motion_capture(&frame, "tt", 511), 1);
    EXPECT_TRUE(files().empty());
    for (uint32_t tick = 512; tick <= 527; ++tick) {
        EXPECT_EQ(orvane_race_motion_capture(&frame, "tt", tick), 1);
        // Fetching the output also ends the capture, so it is restarted for each tick. The last
        // restart covers the calls after the loop.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  tick == 527 ? "Race motion capture: tt frames=16 scale=1 width=240\n" : "")
            << tick;
        testing::internal::CaptureStdout();
    }
    EXPECT_EQ(orvane_race_motion_capture(&frame, "tt", 528), 1);
    // Tick 512 lies inside the window, so these two fail because of the null argument.
    EXPECT_EQ(orvane_race_motion_capture(nullptr, "tt", 512), 0);
    EXPECT_EQ(orvane_race_motion_capture(&frame, nullptr, 512), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::vector<std::string> expected;
    // The leading zero makes alphabetical order equal to numeric order, which the sorted file list
    // relies on.
    for (int i = 0; i < 16; ++i) expected.push_back("tt-motion-" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".ppm");
    EXPECT_EQ(files(), expected);
    // Motion frames bypass the registry and switch on by their own variable only.
    unsetenv("TOVA_MOTION_DIR");
    setenv("TOVA_SCREEN_DIR", dir.c_str(), 1);
    EXPECT_EQ(orvane_race_motion_capture(&frame, "gp", 512), 1);
    EXPECT_FALSE(fs::exists(dir / "gp-motion-00.ppm"));
    // A missing folder fails.
    setenv("TOVA_MOTION_DIR", (dir / "none").c_str(), 1);
    EXPECT_EQ(orvane_race_motion_capture(&frame, "gp", 520), 0);
}

}  // namespace
