/*
 * Exercises the loading screen's helpers without a display and then the screen itself over SDL's
 * dummy video driver. The canvas and failure-file tests are pure calls on numbers and text
 * buffers. The window tests share SDL for the whole suite and run jobs that push events or wait
 * while orvane_loading_run polls, then check its result, the events left in SDL's queue or the
 * pictures written to a temporary folder. The capture tests steer the code through environment
 * variables and depend on running in the order written here, since captures are numbered across
 * the process.
 */
#include "shell/loading_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "shell/pushed_events.h"

namespace {

// Events the jobs below push carry this window id, so the test finds its own among SDL's.
constexpr SDL_WindowID marker_window = 4242;

// SDL starts once for the suite, while events and the loading window are cleared around each test,
// so no test sees what another left behind.
class LoadingWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The last argument 0 keeps a driver already named in the environment. This has to come
        // before SDL_Init, which picks the driver.
        setenv("SDL_VIDEO_DRIVER", "dummy", 0);
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_Quit(); }
    // Without the flush, a quit or key press still queued from an earlier test could cancel the
    // next loading run.
    void SetUp() override { SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST); }
    // Also runs when an ASSERT has ended a test early, so a window begun there does not leak into
    // the next test.
    void TearDown() override { orvane_loading_close(); }
};

// The budget is 2304000 pixels. Outputs above it shrink with both sides scaled by the same factor,
// and outputs at or below it keep their size, down to 1 x 1.
TEST(LoadingCanvas, LargeOutputsAreDrawnSmaller) {
    struct case_ {
        int32_t output_width, output_height, width, height;
    };
    const case_ cases[] = {
        {3840, 2160, 2023, 1138},  // sqrt(2304000 / 8294400) per side, truncated
        {1920, 1200, 1920, 1200},  // exactly the budget: full size
        {960, 640, 960, 640},
        {1, 1, 1, 1},
    };
    for (const case_& c : cases) {
        int32_t width = 0, height = 0;
        ASSERT_EQ(orvane_loading_canvas_size(c.output_width, c.output_height, &width, &height), 1);
        EXPECT_EQ(width, c.width) << c.output_width;
        EXPECT_EQ(height, c.height) << c.output_width;
    }
    int32_t width = 0, height = 0;
    // An output without width has no canvas, and the call reports that with 0.
    EXPECT_EQ(orvane_loading_canvas_size(0, 100, &width, &height), 0);
}

// Failures remembered across runs are kept per SDL version and video driver: an upgrade or
// another driver tries everything again, and a damaged file skips nothing.
TEST(RendererFailures, OnlyLinesOfThisSdlAndDriverCount) {
    // The key ends in a space because the attempt's name follows it directly on a line.
    const char* key = "3002010 x11 ";
    struct row {
        const char* text;
        unsigned mask;
    };
    // The mask has bit 0 for gpu, bit 1 for gles3 and bit 2 for gles2, so all three give 1 + 2 + 4
    // = 7. The match is exact over the whole line: an extra letter, another case, a leading space
    // or a missing name counts for nothing. The last line counts even without a line ending.
    const row rows[] = {
        {"", 0u},
        {"3002010 x11 gpu\n", 1u},
        {"3002010 x11 gpu\n3002010 x11 gles3\n3002010 x11 gles2", 7u},
        {"3002010 wayland gpu\n3002011 x11 gpu\n3002010 x11 gles2\n", 4u},
        {"3002010 x11 gpux\n3002010 x11 \n3002010 x11 GPU\n 3002010 x11 gpu\n", 0u},
        {"\n\n3002010 x11 gles3\r\n", 0u},  // a foreign line ending is another line
    };
    for (const row& r : rows) {
        EXPECT_EQ(orvane_renderer_failures_parse(r.text, std::strlen(r.text), key), r.mask) << r.text;
    }
}

TEST(RendererFailures, AppendedLinesReadBack) {
    const char* key = "3002010 offscreen ";
    char text[128] = "3002010 x11 gpu";  // an unterminated last line is ended first
    // Returns the new length of the text, or 0 when nothing was added. The attempt is a number, 0
    // for gpu, 1 for gles3 and 2 for gles2, in the order of the mask's bits.
    size_t length = orvane_renderer_failures_append(text, std::strlen(text), sizeof text, key, 0);
    ASSERT_EQ(std::string(text, length), "3002010 x11 gpu\n3002010 offscreen gpu\n");
    length = orvane_renderer_failures_append(text, length, sizeof text, key, 2);
    ASSERT_GT(length, 0u);
    // Attempts 0 and 2 are now noted under this key, so the mask is 1 + 4 = 5. The x11 line in the
    // same text shows up only under its own key.
    EXPECT_EQ(orvane_renderer_failures_parse(text, length, key), 5u);
    EXPECT_EQ(orvane_renderer_failures_parse(text, length, "3002010 x11 "), 1u);
    // No room, or an unknown attempt: nothing written.
    EXPECT_EQ(orvane_renderer_failures_append(text, length, length + 4, key, 1), 0u);
    EXPECT_EQ(orvane_renderer_failures_append(text, 0, sizeof text, key, 3), 0u);
}

// A renderer that was only slow is counted per start ("ATTEMPT slow N"); those lines leave the
// failure mask alone (so builds before them read them as no failure), and damaged ones count 0.
TEST(RendererFailures, SlowStartsAreCountedPerAttempt) {
    const char* key = "3002010 x11 ";
    struct row {
        const char* text;
        unsigned gpu, gles3, gles2;
    };
    // Only "slow", one space and a plain number right up to the line's end is counted. The third
    // row shows that a failure line for gpu is no slow start, so gpu reads 0 there, and the last
    // row that unreadable bytes on one line do not spoil the next.
    const row rows[] = {
        {"", 0, 0, 0},
        {"3002010 x11 gpu slow 1\n", 1, 0, 0},
        {"3002010 x11 gpu\n3002010 x11 gles3 slow 2\n3002010 x11 gles2 slow 1", 0, 2, 1},
        {"3002010 wayland gpu slow 2\n3002011 x11 gpu slow 2\n", 0, 0, 0},
        {"3002010 x11 gpu slow\n3002010 x11 gpu slow x\n3002010 x11 gpu slow -1\n3002010 x11 gpu slow 123\n", 0, 0, 0},
        {"3002010 x11 gpu slow 1 \n3002010 x11 gpu  slow 1\n3002010 x11 gpuslow 1\n", 0, 0, 0},
        {"\x01\xff garbage\n3002010 x11 gles3 slow 2\n", 0, 2, 0},
    };
    for (const row& r : rows) {
        const size_t length = std::strlen(r.text);
        EXPECT_EQ(orvane_renderer_failures_slow_starts(r.text, length, key, 0), r.gpu) << r.text;
        EXPECT_EQ(orvane_renderer_failures_slow_starts(r.text, length, key, 1), r.gles3) << r.text;
        EXPECT_EQ(orvane_renderer_failures_slow_starts(r.text, length, key, 2), r.gles2) << r.text;
        // Bit 0 is left out because the third row holds a real gpu failure. The same row's slow
        // lines for gles3 and gles2 must leave bits 1 and 2 clear.
        EXPECT_EQ(orvane_renderer_failures_parse(r.text, length, key) & ~1u, 0u) << "a slow line is no failure";
    }
    EXPECT_EQ(orvane_renderer_failures_slow_starts("3002010 x11 gpu slow 1\n", 23, key, 3), 0u);
}

TEST(RendererFailures, SettingSlowStartsKeepsEveryOtherLine) {
    const char* key = "3002010 x11 ";
    const std::string others = "3002010 wayland gpu slow 1\n3002010 x11 gles2\n# a note\n";
    char text[256];
    // Copies the text in without a terminator, so the call has to go by the length alone; bytes of
    // an earlier case may still follow it in the shared buffer. The length is passed by address
    // and comes back as that of the rewritten text.
    auto set = [&](const std::string& before, int attempt, unsigned slow) {
        std::memcpy(text, before.data(), before.size());
        size_t length = before.size();
        EXPECT_EQ(orvane_renderer_failures_set_slow(text, &length, sizeof text, key, attempt, slow), 1) << before;
        return std::string(text, length);
    };
    EXPECT_EQ(set("", 0, 1), "3002010 x11 gpu slow 1\n");
    EXPECT_EQ(set(others, 0, 1), others + "3002010 x11 gpu slow 1\n");
    // The old count is taken out where it stood and the new one goes at the end, so the other
    // lines move up but keep their order.
    EXPECT_EQ(set("3002010 x11 gpu slow 1\n" + others, 0, 2), others + "3002010 x11 gpu slow 2\n");
    // A count of 0 writes no line at all; it only removes the old one.
    EXPECT_EQ(set(others + "3002010 x11 gpu slow 2", 0, 0), others) << "an unterminated last line";
    EXPECT_EQ(set(others + "3002010 x11 gles3 slow 1\n", 0, 0), others + "3002010 x11 gles3 slow 1\n");
    EXPECT_EQ(set("3002010 x11 gpu slow 1\n3002010 x11 gpu slow 2\n", 0, 0), "") << "every slow line of it";
    EXPECT_EQ(set("3002010 x11 gles2", 1, 1), "3002010 x11 gles2\n3002010 x11 gles3 slow 1\n");
    // No room, or an unknown attempt: refused.
    size_t length = 0;
    // The line "3002010 x11 gpu slow 1" with its ending takes 23 bytes, more than the 10 offered.
    EXPECT_EQ(orvane_renderer_failures_set_slow(text, &length, 10, key, 0, 1), 0);
    EXPECT_EQ(orvane_renderer_failures_set_slow(text, &length, sizeof text, key, 3, 1), 0);
}

// The second begin succeeds without opening another window. After the take, the caller owns window
// and renderer and must destroy both.
TEST_F(LoadingWindow, TwoBeginsMakeOneWindowUntilTaken) {
    ASSERT_EQ(orvane_loading_begin(1), 1) << SDL_GetError();
    ASSERT_EQ(orvane_loading_begin(1), 1);
    int count = 0;
    SDL_Window** windows = SDL_GetWindows(&count);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(SDL_GetWindowTitle(windows[0]), "TOVA Tivel - Loading");
    EXPECT_TRUE(SDL_GetWindowFlags(windows[0]) & SDL_WINDOW_HIDDEN);
    // SDL hands the caller the array to free; the windows in it are not touched.
    SDL_free(windows);

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    ASSERT_EQ(orvane_loading_take(&window, &renderer), 1);
    EXPECT_NE(window, nullptr);
    EXPECT_STREQ(SDL_GetRendererName(renderer), "software");
    EXPECT_EQ(orvane_loading_take(&window, &renderer), 0);  // handed over: nothing left
    orvane_loading_close();                                 // safe without a window
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
}

void push_quit() {
    SDL_Event event{};
    event.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&event);
}

// The player's acts, pushed from the job's thread while the loading screen polls.
enum class act { escape,
                 escape_twice,
                 escape_then_quit,
                 quit,
                 nothing };

// The act to push and the value the job returns, 1 for success unless a test sets 0.
struct player_job {
    act what;
    int returned = 1;
};

// After pushing its events the job waits until the screen marks it cancelled, so an act that the
// screen failed to notice would leave this loop running. The act "nothing" returns at once and
// lets the job's own result through.
int act_then_wait(void* user_data, orvane_load_job* job) {
    auto* player = static_cast<player_job*>(user_data);
    switch (player->what) {
        case act::escape: push_key_press(SDL_SCANCODE_ESCAPE); break;
        case act::escape_twice:
            push_key_press(SDL_SCANCODE_ESCAPE);
            push_key_press(SDL_SCANCODE_ESCAPE);
            break;
        case act::escape_then_quit:
            push_key_press(SDL_SCANCODE_ESCAPE);
            push_quit();
            break;
        case act::quit: push_quit(); break;
        case act::nothing: return player->returned;
    }
    while (!orvane_load_cancelled(job)) SDL_Delay(1);
    return player->returned;  // what the job says after a cancel does not count
}

TEST_F(LoadingWindow, EscapeCancelsAndQuitCloses) {
    ASSERT_EQ(orvane_loading_begin(1), 1) << SDL_GetError();
    static const char* const phases[] = {"Reading game data", "Checking game data"};
    struct case_ {
        act what;
        int result;
    };
    // A cancel gives -1 and a quit -2, and the quit wins even when Escape came first. Without
    // either, the result is the job's own.
    const case_ cases[] = {
        {act::escape, -1},
        {act::escape_twice, -1},
        {act::escape_then_quit, -2},
        {act::quit, -2},
        {act::nothing, 1},
    };
    for (const case_& c : cases) {
        player_job player{c.what};
        EXPECT_EQ(orvane_loading_run(nullptr, nullptr, "Starting your game", phases, 2, act_then_wait, &player), c.result)
            << int(c.what);
    }
    player_job failing{act::nothing, 0};
    EXPECT_EQ(orvane_loading_run(nullptr, nullptr, "Starting your game", phases, 2, act_then_wait, &failing), 0);
    // Nothing to draw with, or nothing to show: refused at once.
    player_job idle{act::nothing};
    // The idle job would return 1, so a result of 0 shows that the call was refused and not that
    // the job had failed.
    EXPECT_EQ(orvane_loading_run(nullptr, nullptr, "Starting your game", nullptr, 2, act_then_wait, &idle), 0);
    EXPECT_EQ(orvane_loading_run(nullptr, nullptr, "Starting your game", phases, 0, act_then_wait, &idle), 0);
}

struct focus_job {
    SDL_AtomicInt drained;
};

// Pushes 33 focus changes, each numbered, and stays until the screen has polled past them.
int push_focus_changes(void* user_data, orvane_load_job*) {
    for (int i = 0; i < 33; ++i) {
        SDL_Event event{};
        // Even numbers are gains and odd ones losses, so the reader can check each type against
        // its number.
        event.type = (i % 2) ? SDL_EVENT_WINDOW_FOCUS_LOST : SDL_EVENT_WINDOW_FOCUS_GAINED;
        event.window.windowID = marker_window;
        event.window.data1 = i;
        SDL_PushEvent(&event);
    }
    // Returning at once could end the run with some events not yet polled, and the expected count
    // of 32 relies on the screen having taken them all.
    SDL_Delay(300);
    return 1;
}

TEST_F(LoadingWindow, FocusChangesReachTheNextOwnerInOrder) {
    ASSERT_EQ(orvane_loading_begin(1), 1) << SDL_GetError();
    static const char* const phases[] = {"Reading game data"};
    focus_job job{};
    ASSERT_EQ(orvane_loading_run(nullptr, nullptr, "Starting your game", phases, 1, push_focus_changes, &job), 1);
    std::vector<int> numbers;
    SDL_Event event;
    // Other events may be queued as well, so only focus changes with the marker's window id are
    // collected.
    while (SDL_PollEvent(&event))
        if ((event.type == SDL_EVENT_WINDOW_FOCUS_GAINED || event.type == SDL_EVENT_WINDOW_FOCUS_LOST) &&
            event.window.windowID == marker_window) {
            EXPECT_EQ(event.type, (event.window.data1 % 2) ? SDL_EVENT_WINDOW_FOCUS_LOST : SDL_EVENT_WINDOW_FOCUS_GAINED);
            numbers.push_back(event.window.data1);
        }
    ASSERT_EQ(numbers.size(), 32u);  // the 33rd is dropped
    // The numbers 0 to 31 in order show that it is the newest change that gets lost when there are
    // too many, not the oldest.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(numbers[size_t(i)], i);
}

// Runs until the 61st frame was captured (or a generous time passed).
int wait_for_live_capture(void* user_data, orvane_load_job*) {
    const auto* live = static_cast<const std::filesystem::path*>(user_data);
    // Gives up after 3000 sleeps of 10 ms, about 30 seconds. The job succeeds either way, and a
    // picture that never came is found by the header check in the test.
    for (int waited = 0; waited < 30000 && !std::filesystem::exists(*live); waited += 10) SDL_Delay(10);
    return 1;
}

// Reads just the first three words of the picture. A missing file leaves them empty, which gives
// two spaces and matches no expected header.
std::string ppm_header(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string magic, width, height;
    file >> magic >> width >> height;
    return magic + " " + width + " " + height;
}

TEST_F(LoadingWindow, CapturesTheFirstAndTheSixtyFirstFrame) {
    char pattern[] = "/tmp/tova-loading-XXXXXX";
    // mkdtemp fills in the X characters in place, so the pattern holds the real folder name from
    // here on.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::filesystem::path dir = pattern;
    setenv("TOVA_SCREEN_DIR", pattern, 1);
    setenv("TOVA_STARTUP_TIMING", "", 1);
    // Takes the place of the window's own 640 x 360 as the output size, which is why the captures
    // below are larger than the window.
    setenv("TOVA_MODERN_MENU_SIZE", "3840x2160", 1);
    SDL_Window* window = SDL_CreateWindow("capture", 640, 360, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_Renderer* renderer = SDL_CreateRenderer(window, "software");
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    static const char* const phases[] = {"Reading game data", "Checking game data"};
    // The 1 is the capture's number within the process, so another capturing test placed before
    // this one would change the name.
    std::filesystem::path live = dir / "loading-1-live.ppm";
    int result = orvane_loading_run(window, renderer, "Starting your game", phases, 2, wait_for_live_capture, &live);
    // Cleared before the checks, so that later tests in the process do not capture too.
    unsetenv("TOVA_SCREEN_DIR");
    unsetenv("TOVA_STARTUP_TIMING");
    unsetenv("TOVA_MODERN_MENU_SIZE");
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    EXPECT_EQ(result, 1);
    // The canvas of a 3840 x 2160 output.
    EXPECT_EQ(ppm_header(dir / "loading-1.ppm"), "P6 2023 1138");
    EXPECT_EQ(ppm_header(dir / "loading-1-live.ppm"), "P6 2023 1138");
    std::filesystem::remove_all(dir);
}

// (After the test above: the captures are numbered across the process.)
// The first frame of the start-up window is drawn while its renderer starts and is the one
// presented: captured at the canvas of the output (here forced), with the loading screen on it.
TEST_F(LoadingWindow, FirstFrameIsTheLoadingScreenAtTheOutputsCanvas) {
    char pattern[] = "/tmp/tova-loading-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::filesystem::path dir = pattern;
    // Set before the begin call, because the first frame is drawn and captured inside it.
    setenv("TOVA_SCREEN_DIR", pattern, 1);
    setenv("TOVA_STARTUP_TIMING", "", 1);
    setenv("TOVA_MODERN_MENU_SIZE", "3840x2160", 1);
    ::testing::internal::CaptureStderr();
    const int begun = orvane_loading_begin(1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    unsetenv("TOVA_SCREEN_DIR");
    unsetenv("TOVA_STARTUP_TIMING");
    unsetenv("TOVA_MODERN_MENU_SIZE");
    ASSERT_EQ(begun, 1) << SDL_GetError();
    EXPECT_NE(err.find("loading renderer: software\n"), std::string::npos) << err;
    EXPECT_NE(err.find("startup timing: first loading frame "), std::string::npos) << err;
    std::vector<std::filesystem::path> captures;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) captures.push_back(entry.path());
    // The picture is found by listing the folder, which also proves that beginning captures one
    // frame and no more.
    ASSERT_EQ(captures.size(), 1u);
    std::ifstream file(captures[0], std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    file >> magic >> width >> height >> maximum;
    // Skips the single whitespace byte after the maximum; otherwise the pixel data would be read
    // one byte off.
    file.get();
    EXPECT_EQ(magic + " " + std::to_string(width) + " " + std::to_string(height), "P6 2023 1138");
    // Three bytes per pixel: 2023 * 1138 * 3 = 6906522. A shorter file makes the read fail and
    // stops the test below.
    std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3);
    file.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    ASSERT_TRUE(file) << captures[0];
    // Background, logo, panel and text: a picture of many colours, not a cleared canvas.
    std::vector<uint32_t> colours;
    // Samples every 97th pixel, about 23700 of them, and packs each into one number as red, green,
    // blue. Both the step and the buffer's size are multiples of 3, so i + 2 stays inside.
    for (size_t i = 0; i < rgb.size(); i += 3 * 97)
        colours.push_back(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    // std::unique drops only equal neighbours, so the colours must be sorted before they are
    // counted.
    std::sort(colours.begin(), colours.end());
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 200);
    std::filesystem::remove_all(dir);
}

}  // namespace
