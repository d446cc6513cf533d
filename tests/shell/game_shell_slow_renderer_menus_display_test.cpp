// The ordinary start's shell in a real window under Xvfb, on the SDL GPU renderer it begins with,
// its menu frames made slow on purpose (the renderer watch's clock moves 150 ms at every reading):
// twenty slow frames in a row leave the GPU renderer for OpenGL ES with one line. Without the GPU
// renderer the program reports skipped (exit 77).
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <string>

#include "devruns/aid_hooks.h"
#include "shell/game_application.h"
#include "shell/game_shell_fixture.h"
#include "shell/renderer_watch_fixture.h"

namespace {

TEST_F(GameShell, SlowMenuFramesLeaveTheGpuRendererForOpenGlEs) {
    ASSERT_TRUE(started_on_gpu(*pack, &app));
    orvane_renderer_watch_set_clock(watch_clock_slow);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 5000 && std::string(SDL_GetRendererName(app->renderer)) == "gpu"; ++i) iterate(1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    orvane_renderer_watch_set_clock(nullptr);
    EXPECT_EQ(count_of(said, "renderer gpu given up: cannot present frames in time; using the next one\n"), 1u)
        << said;
    EXPECT_EQ(count_of(said, "given up"), 1u) << said;
    EXPECT_STREQ(SDL_GetRendererName(app->renderer), "opengles2");
    EXPECT_EQ(app->failed, 0);
}

}  // namespace
