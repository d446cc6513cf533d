// The ordinary start's shell in a real window under Xvfb, on the SDL GPU renderer it begins with:
// a device loss that SDL reports leaves that renderer for OpenGL ES with one line, however often
// SDL says so, and a note in "renderer-failures.txt"; the menus go on drawing with OpenGL ES.
// Without the GPU renderer the program reports skipped (exit 77).
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "devruns/aid_hooks.h"
#include "shell/game_application.h"
#include "shell/game_shell_fixture.h"

// The X session's and the drivers' own buffers live until exit; not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libvulkan_lvp.so\nleak:libLLVM\nleak:libgallium\nleak:libGLX_mesa\n"
           "leak:libEGL_mesa\nleak:libglapi\nleak:libX11\nleak:swrast_dri\nleak:libxcb\n";
}

namespace {

size_t count(const std::string& text, const std::string& line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

TEST_F(GameShell, ALostGpuDeviceLeavesTheRendererForOpenGlEsWithOneLine) {
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(game_shell_start(&pack->view, nullptr, nullptr, &app), -1);
    ASSERT_NE(app, nullptr);
    if (std::string(SDL_GetRendererName(app->renderer)) != "gpu") {
        ::testing::internal::GetCapturedStdout();
        std::printf("skipped: no SDL GPU renderer under this display (%s)\n", SDL_GetRendererName(app->renderer));
        std::exit(77);
    }
    iterate(3);
    SDL_Event lost{};
    lost.type = SDL_EVENT_RENDER_DEVICE_LOST;
    SDL_PushEvent(&lost);
    SDL_PushEvent(&lost);
    ::testing::internal::CaptureStderr();
    iterate(30);
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(said, "renderer gpu given up: device lost; using the next one\n"), 1u) << said;
    EXPECT_EQ(count(said, "given up"), 1u) << said;
    EXPECT_STREQ(SDL_GetRendererName(app->renderer), "opengles2");
    EXPECT_EQ(count(out, "GPU UI compositor: driver=opengles2 "), 1u) << "the menus draw with OpenGL ES: " << out;
    const std::string key = std::to_string(SDL_GetVersion()) + " " + SDL_GetCurrentVideoDriver() + " ";
    EXPECT_EQ(read_file(work / "data" / "renderer-failures.txt"), key + "gpu\n");
    EXPECT_EQ(app->failed, 0);
}

}  // namespace
