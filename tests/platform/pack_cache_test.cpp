#include "platform/pack_cache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <SDL3/SDL_timer.h>

#include "support/le_bytes.h"
#include "support/raw_pack.h"

namespace {

// The stand-in loading screen: runs the job on the content-load worker and acts as the player.
enum class player { waits,
                    escapes,
                    quits };
// The window and act fields are set by a test to steer the screen; the others record what the
// screen was asked to do.
struct screen_log {
    int begins = 0;
    int runs = 0;
    bool window = true;
    player act = player::waits;
    std::string title;
    std::vector<std::string> phases;
};
// Global because the screen callbacks get no context of their own: the user_data passed to run
// belongs to the job.
screen_log screen_state;

// Returning 0 plays a window that could not open; run must then not be called, which the "no
// window" row checks.
int stand_in_begin(int) {
    ++screen_state.begins;
    return screen_state.window ? 1 : 0;
}

int stand_in_run(const char* title, const char* const* phase_names, uint32_t phase_count, orvane_load_job_fn fn,
                 void* user_data) {
    ++screen_state.runs;
    screen_state.title = title;
    screen_state.phases.assign(phase_names, phase_names + phase_count);
    // The record lives on this stack frame while the worker uses it, so the function may not
    // return before the job is final and finished.
    orvane_load_job job{};
    if (!orvane_load_start(&job, fn, user_data)) return 0;
    // Races with the worker: the job may already have succeeded, in which case the cancel has no
    // effect.
    if (screen_state.act == player::escapes) orvane_load_cancel(&job);
    while (orvane_load_state(&job) < ORVANE_LOAD_SUCCEEDED) SDL_Delay(1);
    // Finish does not block; on a job still running it would return 0 and leave the worker going.
    int final_state = orvane_load_finish(&job);
    if (screen_state.act == player::escapes) return -1;  // Escape cancels whatever the job did
    // The job was not cancelled here and may have loaded a valid pack, which the cache must still
    // not keep.
    if (screen_state.act == player::quits) return -2;
    return final_state == ORVANE_LOAD_SUCCEEDED ? 1 : 0;
}

const orvane_startup_pack_screen stand_in{stand_in_begin, stand_in_run};

// A null version leaves out the stamp entry, giving a valid pack that probes as version 0.
std::vector<uint8_t> pack_with_version(const uint32_t* version, uint32_t marker_section_id) {
    std::vector<raw_pack_entry> entries;
    raw_pack_entry marker;
    marker.kind = 1;
    marker.content_id = marker_section_id;  // tells two packs apart
    marker.payload = {'C', 'R', 'S', '1'};
    entries.push_back(marker);
    if (version) {
        raw_pack_entry stamp;
        stamp.kind = 80;
        stamp.content_id = 1;
        stamp.payload = {'I', 'M', 'P', '1'};
        le_append32(stamp.payload, *version);
        entries.push_back(stamp);
    }
    return raw_pack_write(entries);
}

class PackCache : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tova-pack-cache-XXXXXX";
        // mkdtemp writes the final name into its argument, so the pattern has to be a writable
        // array.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        screen_state = screen_log{};
        orvane_startup_pack_use_screen(&stand_in);
        // Turns on the timing line that the first test counts; the failure test unsets it to
        // compare stderr exactly.
        setenv("TOVA_STARTUP_TIMING", "", 1);
    }
    void TearDown() override {
        // Frees a pack that the test's last probe left held, so the next test starts with an empty
        // cache.
        orvane_startup_pack_discard();
        orvane_startup_pack_use_screen(nullptr);
        unsetenv("TOVA_STARTUP_TIMING");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string put(const char* name, const std::vector<uint8_t>& bytes) {
        std::string p = dir_ + "/" + name;
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before its path is returned.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }
    std::string dir_;
};

// Matches anywhere in the text, so the fixed start of a line is enough and the varying rest can be
// left out.
size_t count_lines(const std::string& text, const std::string& line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

TEST_F(PackCache, ProbeThenTakeReadsAndValidatesOnce) {
    const uint32_t version = 27;
    std::vector<uint8_t> image = pack_with_version(&version, 1);
    std::string path = put("game.pack", image);
    // The capture spans both the probe and the take, so a single timing line proves that the take
    // reused the probe's read.
    testing::internal::CaptureStderr();
    uint32_t probed = 0;
    EXPECT_EQ(orvane_startup_pack_probe(path.c_str(), 1, &probed), 1);
    EXPECT_EQ(probed, 27u);
    uint8_t* bytes = nullptr;
    size_t size = 0;
    orvane_asset_pack view{};
    EXPECT_EQ(orvane_startup_pack_take(path.c_str(), 1, &bytes, &size, &view), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_lines(err, "startup timing: pack read/validate "), 1u) << err;
    EXPECT_EQ(screen_state.runs, 1);
    EXPECT_EQ(screen_state.title, "Starting your game");
    EXPECT_EQ(screen_state.phases, (std::vector<std::string>{"Reading game data", "Checking game data"}));
    ASSERT_EQ(size, image.size());
    EXPECT_EQ(std::memcmp(bytes, image.data(), size), 0);
    EXPECT_EQ(view.bytes, bytes);  // the view borrows the taken bytes: nothing was copied
    // A take passes ownership to the caller, to be released with free; the view points into these
    // bytes and dies with them.
    std::free(bytes);

    // The take emptied the cache: the next probe reads again.
    EXPECT_EQ(orvane_startup_pack_probe(path.c_str(), 1, &probed), 1);
    EXPECT_EQ(screen_state.runs, 2);
}

TEST_F(PackCache, ADifferentPathReplacesTheHeldPack) {
    const uint32_t version = 28;
    std::string first = put("first.pack", pack_with_version(&version, 1));
    std::vector<uint8_t> second_image = pack_with_version(nullptr, 2);
    std::string second = put("second.pack", second_image);
    uint32_t probed = 99;
    EXPECT_EQ(orvane_startup_pack_probe(first.c_str(), 1, &probed), 1);
    EXPECT_EQ(probed, 28u);
    uint8_t* bytes = nullptr;
    size_t size = 0;
    orvane_asset_pack view{};
    // Taking another path needs no probe first: it reads the file itself, hence the second run.
    EXPECT_EQ(orvane_startup_pack_take(second.c_str(), 1, &bytes, &size, &view), 1);
    EXPECT_EQ(screen_state.runs, 2);
    ASSERT_EQ(size, second_image.size());
    EXPECT_EQ(std::memcmp(bytes, second_image.data(), size), 0);
    std::free(bytes);

    // A pack without an import stamp probes as version 0.
    probed = 99;
    EXPECT_EQ(orvane_startup_pack_probe(second.c_str(), 1, &probed), 1);
    EXPECT_EQ(probed, 0u);
}

TEST_F(PackCache, FailuresLeaveTheCacheEmpty) {
    const uint32_t version = 28;
    std::string good = put("good.pack", pack_with_version(&version, 1));
    // This file reads without error and fails only in validation, unlike the missing one.
    std::string zeros = put("zeros.pack", std::vector<uint8_t>(4096, 0));
    std::string missing = dir_ + "/missing.pack";
    struct case_ {
        const char* name;
        std::string path;
        player act;
        bool window;
        int result;
        std::string message;  // on stderr, besides timing lines
        int runs;
    };
    // The good pack appears in three rows, so there the result comes from the screen and not from
    // the file.
    const case_ cases[] = {
        {"missing file", missing, player::waits, true, 0, missing + ": Could not read game pack\n", 1},
        {"zero-filled pack", zeros, player::waits, true, 0, zeros + ": Pack rejected: bad_magic\n", 1},
        {"Escape while reading", good, player::escapes, true, -1, "", 1},
        {"quit while reading", good, player::quits, true, -2, "", 1},
        {"no window", good, player::waits, false, 0, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screen_state = screen_log{};
        screen_state.act = c.act;
        screen_state.window = c.window;
        unsetenv("TOVA_STARTUP_TIMING");
        testing::internal::CaptureStderr();
        // An arbitrary start value that shows whether a failed probe writes its output.
        uint32_t probed = 12345;
        EXPECT_EQ(orvane_startup_pack_probe(c.path.c_str(), 1, &probed), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(probed, 12345u);  // left unset
        EXPECT_EQ(screen_state.runs, c.runs);
        // Nothing was cached: the next ensure of the same path reads again.
        screen_state = screen_log{};
        uint8_t* bytes = nullptr;
        size_t size = 0;
        orvane_asset_pack view{};
        testing::internal::CaptureStderr();  // the retry's own messages are not this case's
        // The screen is back to waiting with a window, so the good pack now loads while the
        // missing and zero-filled ones fail again. One run in either case shows that neither a
        // pack nor a failure was remembered.
        int again = orvane_startup_pack_take(c.path.c_str(), 1, &bytes, &size, &view);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(screen_state.runs, 1);
        if (again == 1) std::free(bytes);
    }
}

TEST_F(PackCache, WithoutTheLoadingWindowTheReadIsRefused) {
    const uint32_t version = 28;
    std::string good = put("good.pack", pack_with_version(&version, 1));
    orvane_startup_pack_use_screen(nullptr);
    testing::internal::CaptureStderr();
    uint32_t probed = 0;
    EXPECT_EQ(orvane_startup_pack_probe(good.c_str(), 0, &probed), 0);
    // Timing is on in this test, so the exact match also shows that no timing line was printed.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "loading window is not available in this build\n");
}

}  // namespace
