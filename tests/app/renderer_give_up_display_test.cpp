// A renderer that cannot keep up, or whose device is lost, is left for the next one of the order,
// in a real window under Xvfb: twenty slow frames in a row (not nineteen, not broken by a quick
// one) mean it cannot keep up; giving the SDL GPU renderer up prints one line, notes it in
// "renderer-failures.txt" as a failed start, and the window goes on with OpenGL ES, which later
// windows also begin with; the default renderer, the last resort, is never given up. Without the
// GPU renderer the program reports skipped (exit 77).
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "shell/loading_window.h"

// The X session's and the drivers' own buffers live until exit; not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libvulkan_lvp.so\nleak:libLLVM\nleak:libgallium\nleak:libGLX_mesa\n"
           "leak:libEGL_mesa\nleak:libglapi\nleak:libX11\nleak:swrast_dri\nleak:libxcb\n";
}

namespace {

std::filesystem::path data_folder() {
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tova-renderer-give-up-" + std::to_string(::getpid()));
    return folder;
}

class RendererGiveUp : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        std::filesystem::remove_all(data_folder());
        std::filesystem::create_directories(data_folder());
        setenv("TOVA_DATA_DIR", data_folder().c_str(), 1);
        if (!SDL_Init(SDL_INIT_VIDEO)) {
            std::printf("skipped: no video (%s)\n", SDL_GetError());
            std::exit(77);
        }
    }
    static void TearDownTestSuite() {
        SDL_Quit();
        std::filesystem::remove_all(data_folder());
    }
};

std::string failures_file() {
    std::ifstream in(data_folder() / "renderer-failures.txt");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RendererWatch, TwentySlowFramesInARowCannotKeepUp) {
    orvane_renderer_watch watch{};
    for (int i = 0; i < 19; ++i) EXPECT_EQ(orvane_renderer_watch_frame(&watch, 100000001), 0) << i;
    EXPECT_EQ(orvane_renderer_watch_frame(&watch, 100000000), 0) << "100 ms is in time";
    for (int i = 0; i < 19; ++i) EXPECT_EQ(orvane_renderer_watch_frame(&watch, 250000000), 0) << i;
    EXPECT_EQ(orvane_renderer_watch_frame(&watch, 250000000), 1);
    EXPECT_EQ(orvane_renderer_watch_frame(nullptr, 250000000), 0);
}

// A watched frame lasts from start to end on the watch clock, which a test sets: 101 ms a reading
// apart makes every frame slow, a clock that stands still every frame in time.
uint64_t clock_ns = 0, clock_step = 0;
uint64_t test_clock() { return clock_ns += clock_step; }

TEST(RendererWatch, FramesAreTimedOnTheWatchClock) {
    orvane_renderer_watch_set_clock(test_clock);
    orvane_renderer_watch watch{};
    clock_step = 101000000;
    for (int i = 0; i < 19; ++i) {
        orvane_renderer_watch_start(&watch);
        EXPECT_EQ(orvane_renderer_watch_end(&watch), 0) << i;
    }
    clock_step = 0;
    orvane_renderer_watch_start(&watch);
    EXPECT_EQ(orvane_renderer_watch_end(&watch), 0) << "an instant frame breaks the row";
    EXPECT_EQ(watch.slow_frames, 0u);
    clock_step = 101000000;
    for (int i = 0; i < 20; ++i) {
        orvane_renderer_watch_start(&watch);
        EXPECT_EQ(orvane_renderer_watch_end(&watch), i == 19 ? 1 : 0) << i;
    }
    // SDL's clock again: one frame alone never says the renderer cannot keep up.
    orvane_renderer_watch_set_clock(nullptr);
    watch = orvane_renderer_watch{};
    orvane_renderer_watch_start(&watch);
    EXPECT_EQ(orvane_renderer_watch_end(&watch), 0);
}

TEST_F(RendererGiveUp, TheGpuRendererGivenUpLeavesItsWindowWithOpenGlEs) {
    SDL_Window* window = SDL_CreateWindow("give up", 320, 200, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_Renderer* renderer = orvane_loading_create_renderer(window, 0);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    if (std::string(SDL_GetRendererName(renderer)) != "gpu") {
        std::printf("skipped: no SDL GPU renderer under this display (%s)\n", SDL_GetRendererName(renderer));
        std::exit(77);
    }
    EXPECT_EQ(orvane_renderer_replaceable(renderer), 1);
    EXPECT_EQ(failures_file(), "");

    ::testing::internal::CaptureStderr();
    SDL_Renderer* next = orvane_renderer_give_up(window, renderer, "device lost");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "renderer gpu given up: device lost; using the next one\n");
    ASSERT_NE(next, nullptr) << SDL_GetError();
    EXPECT_STREQ(SDL_GetRendererName(next), "opengles2");
    const std::string key = std::to_string(SDL_GetVersion()) + " " + SDL_GetCurrentVideoDriver() + " ";
    EXPECT_EQ(failures_file(), key + "gpu\n") << "noted as a renderer that failed to start";
    // The window draws and presents with the next renderer.
    EXPECT_TRUE(SDL_SetRenderDrawColor(next, 10, 20, 30, 255) && SDL_RenderClear(next) && SDL_RenderPresent(next));

    // A later window of this run begins with OpenGL ES, and so does the next start (the file).
    SDL_Window* later = SDL_CreateWindow("later", 320, 200, 0);
    ASSERT_NE(later, nullptr);
    SDL_Renderer* later_renderer = orvane_loading_create_renderer(later, 0);
    ASSERT_NE(later_renderer, nullptr);
    EXPECT_STREQ(SDL_GetRendererName(later_renderer), "opengles2");
    SDL_DestroyRenderer(later_renderer);
    SDL_DestroyWindow(later);

    // The last resort is never given up: SDL's default renderer is no attempt of the order.
    SDL_DestroyRenderer(next);
    SDL_Renderer* fallback = SDL_CreateRenderer(window, nullptr);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(orvane_renderer_replaceable(fallback), 0);
    SDL_DestroyRenderer(fallback);
    SDL_DestroyWindow(window);
}

}  // namespace
