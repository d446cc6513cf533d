// The ordinary start's shell in a real window under Xvfb, on the SDL GPU renderer it begins with,
// its menu frames made slow on purpose (the renderer watch's clock moves 150 ms at every reading):
// twenty slow frames in a row leave the GPU renderer for OpenGL ES with one line, for this run:
// "renderer-failures.txt" counts the slow start and notes no failure, so the next start tries the
// GPU renderer again. The next renderer is slow as well, and stays: one busy machine leaves one
// renderer at most. Without the GPU renderer the program reports skipped (exit 77).
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <string>

#include "devruns/aid_hooks.h"
#include "shell/game_application.h"
#include "shell/game_shell_fixture.h"
#include "shell/renderer_watch_fixture.h"

namespace {

TEST_F(GameShell, SlowMenuFramesLeaveTheGpuRendererForThisRunOnly) {
    // Lines of other drivers, of an older build and of no build stay as they are.
    const std::string kept = "3002010 wayland gpu\n3002010 wayland gles3 slow 2\nnot a line\n";
    write_file(work / "data" / "renderer-failures.txt", kept);
    ASSERT_TRUE(started_on_gpu(*pack, &app));
    orvane_renderer_watch_set_clock(watch_clock_slow);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 5000 && std::string(SDL_GetRendererName(app->renderer)) == "gpu"; ++i) iterate(1);
    ASSERT_STREQ(SDL_GetRendererName(app->renderer), "opengles2");
    // OpenGL ES through all its watched frames, every one slow.
    for (int i = 0; i < 5000 && app->watched_frames < 120; ++i) iterate(1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    orvane_renderer_watch_set_clock(nullptr);
    EXPECT_EQ(app->watched_frames, 120u);
    EXPECT_EQ(count_of(said, "renderer gpu given up for this run: cannot present frames in time; using the next "
                             "one\n"),
              1u)
        << said;
    EXPECT_EQ(count_of(said, "given up"), 1u) << said;
    EXPECT_STREQ(SDL_GetRendererName(app->renderer), "opengles2");
    EXPECT_EQ(read_file(work / "data" / "renderer-failures.txt"), kept + renderer_memory_key() + "gpu slow 1\n");
    EXPECT_EQ(orvane_renderer_fallback_cause(), ORVANE_RENDERER_LEFT_THIS_RUN)
        << "what a course that needs it says: the next start tries it again";
    EXPECT_EQ(app->failed, 0);
}

}  // namespace
