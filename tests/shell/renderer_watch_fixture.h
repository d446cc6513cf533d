// The ordinary start's shell in a real window, with the renderer watch on a clock the test sets:
// how busy the machine is decides nothing, the test says whether frames are slow or in time.
#pragma once

#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/game_application.h"
#include "shell/loading_window.h"
#include "support/fixture_pack.h"

// Included by one test program's one source: the X session's and the drivers' own buffers live
// until exit; not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libvulkan_lvp.so\nleak:libLLVM\nleak:libgallium\nleak:libGLX_mesa\n"
           "leak:libEGL_mesa\nleak:libglapi\nleak:libX11\nleak:swrast_dri\nleak:libxcb\n";
}

// A clock that stands still: every watched frame is in time.
inline uint64_t watch_clock_still() { return 0; }
// A clock that moves 150 ms at every reading: every watched frame is slow.
inline uint64_t watch_clock_slow() {
    static uint64_t now = 0;
    return now += 150000000ull;
}

inline size_t count_of(const std::string& text, const std::string& line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// "SDL_VERSION VIDEO_DRIVER ", the start of this process's lines in "renderer-failures.txt"
// (before SDL starts, the driver its variable names).
inline std::string renderer_memory_key() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) driver = std::getenv("SDL_VIDEO_DRIVER");
    return std::to_string(SDL_GetVersion()) + " " + (driver ? driver : "") + " ";
}

// An ordinary start (its loading screens watched on the still clock) whose stdout is being
// captured; false when it failed. Without the SDL GPU renderer to begin with, the whole program
// reports skipped (exit 77).
inline bool started_on_gpu(const fixture_pack_file& pack, game_application** app) {
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    orvane_renderer_watch_set_clock(watch_clock_still);
    ::testing::internal::CaptureStdout();
    const int started = game_shell_start(&pack.view, nullptr, nullptr, app);
    EXPECT_EQ(started, -1);
    if (started == -1 && *app && std::string(SDL_GetRendererName((*app)->renderer)) == "gpu") return true;
    ::testing::internal::GetCapturedStdout();
    if (started == -1 && *app) {
        std::printf("skipped: no SDL GPU renderer under this display (%s)\n", SDL_GetRendererName((*app)->renderer));
        std::exit(77);
    }
    return false;
}
