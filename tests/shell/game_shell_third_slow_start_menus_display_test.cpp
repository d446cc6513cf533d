// The ordinary start's shell in a real window under Xvfb, on the SDL GPU renderer, slow on the two
// starts before (as "renderer-failures.txt" counts them) and on this one too, its menu frames made
// slow on purpose: the third slow start in a row notes the GPU renderer in the file for later
// starts, and the one line that says so names the file and what deleting it does. Without the GPU
// renderer the program reports skipped (exit 77).
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <string>

#include "devruns/aid_hooks.h"
#include "shell/game_application.h"
#include "shell/game_shell_fixture.h"
#include "shell/renderer_watch_fixture.h"

namespace {

TEST_F(GameShell, ThreeSlowStartsInARowLeaveTheGpuRendererForLaterStarts) {
    const std::string older = "3002010 wayland gles2\n";  // another driver's line, kept
    write_file(work / "data" / "renderer-failures.txt", older + renderer_memory_key() + "gpu slow 2\n");
    ASSERT_TRUE(started_on_gpu(*pack, &app));
    orvane_renderer_watch_set_clock(watch_clock_slow);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 5000 && std::string(SDL_GetRendererName(app->renderer)) == "gpu"; ++i) iterate(1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    orvane_renderer_watch_set_clock(nullptr);
    const std::string file = (work / "data" / "renderer-failures.txt").string();
    EXPECT_EQ(count_of(said, "renderer gpu given up: cannot present frames in time on 3 starts in a row; later "
                             "starts skip it as " +
                                 file +
                                 " notes (deleting that file makes the next start try it again); using the next "
                                 "one\n"),
              1u)
        << said;
    EXPECT_EQ(count_of(said, "given up"), 1u) << said;
    EXPECT_STREQ(SDL_GetRendererName(app->renderer), "opengles2");
    EXPECT_EQ(read_file(file), older + renderer_memory_key() + "gpu\n");
    EXPECT_EQ(orvane_renderer_fallback_cause(), ORVANE_RENDERER_FAILED_FOR_GOOD)
        << "what a course that needs it says: deleting the file brings it back";
    EXPECT_EQ(app->failed, 0);
}

}  // namespace
