// The ordinary start's shell in a real window under Xvfb, on the SDL GPU renderer it begins with:
// a device loss that SDL reports leaves that renderer for OpenGL ES with one line, however often
// SDL says so, and a note in "renderer-failures.txt"; the menus go on drawing with OpenGL ES.
// OpenGL ES, slow on two starts before, keeps up through its watched frames: the file forgets
// its slow starts.
// The renderer watch runs on a clock that stands still: however busy the machine, no frame is slow.
// Without the GPU renderer the program reports skipped (exit 77).
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <string>

#include "devruns/aid_hooks.h"
#include "shell/game_application.h"
#include "shell/game_shell_fixture.h"
#include "shell/renderer_watch_fixture.h"

namespace {

TEST_F(GameShell, ALostGpuDeviceLeavesTheRendererForOpenGlEsWithOneLine) {
    const std::string slow_before = renderer_memory_key() + "gles3 slow 2\n";
    write_file(work / "data" / "renderer-failures.txt", slow_before);
    ASSERT_TRUE(started_on_gpu(*pack, &app));
    iterate(3);
    SDL_Event lost{};
    lost.type = SDL_EVENT_RENDER_DEVICE_LOST;
    SDL_PushEvent(&lost);
    SDL_PushEvent(&lost);
    ::testing::internal::CaptureStderr();
    iterate(30);
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_of(said, "renderer gpu given up: device lost; using the next one\n"), 1u) << said;
    EXPECT_EQ(count_of(said, "given up"), 1u) << said;
    EXPECT_STREQ(SDL_GetRendererName(app->renderer), "opengles2");
    EXPECT_EQ(count_of(out, "GPU UI compositor: driver=opengles2 "), 1u) << "the menus draw with OpenGL ES: " << out;
    EXPECT_EQ(read_file(work / "data" / "renderer-failures.txt"), slow_before + renderer_memory_key() + "gpu\n");
    EXPECT_EQ(orvane_renderer_fallback_cause(), ORVANE_RENDERER_FAILED_FOR_GOOD);
    EXPECT_EQ(app->failed, 0);
    for (int i = 0; i < 5000 && app->watched_frames < 120; ++i) iterate(1);
    EXPECT_EQ(app->watched_frames, 120u);
    EXPECT_EQ(read_file(work / "data" / "renderer-failures.txt"), renderer_memory_key() + "gpu\n");
}

}  // namespace
