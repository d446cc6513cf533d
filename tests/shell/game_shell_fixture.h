// The game shell in-process over menus.pack: a hidden aid run on the deterministic clock, driven
// one main-loop iteration at a time with events pushed into SDL's queue. A test that includes
// this also includes "shell/game_application.h" itself, so that it links the shell module, and
// "devruns/aid_hooks.h", so that its aid runs have the developer aids (their clock, walks and tour).
#pragma once

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "shell/game_application.h"
#include "shell/game_shell_internal.h"
#include "support/fixture_pack.h"
#include "support/menus_pack.h"

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void push(SDL_EventType type) {
    SDL_Event event{};
    event.type = type;
    SDL_PushEvent(&event);
}

inline void push_key(SDL_EventType type, SDL_Scancode scancode) {
    SDL_Event event{};
    event.type = type;
    event.key.scancode = scancode;
    event.key.down = type == SDL_EVENT_KEY_DOWN;
    SDL_PushEvent(&event);
}

// A key press that the menus read by its key code (F5 and the like).
inline void push_key_press(SDL_Keycode key, SDL_Scancode scancode) {
    SDL_Event event{};
    event.type = SDL_EVENT_KEY_DOWN;
    event.key.key = key;
    event.key.scancode = scancode;
    event.key.down = true;
    SDL_PushEvent(&event);
}

inline void push_drop(const char* path) {
    SDL_Event event{};
    event.type = SDL_EVENT_DROP_FILE;
    event.drop.data = path;
    SDL_PushEvent(&event);
}

// Each test gets a data folder of its own under a temporary work folder.
class GameShell : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("SDL_VIDEO_DRIVER", "dummy", 0); }

    void SetUp() override {
        const char* path = menus_pack_path();
        ASSERT_NE(path, nullptr) << "TOVA_MENUS_PACK is not set";
        pack = fixture_pack_load(path);
        ASSERT_EQ(pack->status, 0);
        work = std::filesystem::temp_directory_path() /
               ("tova-shell-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(work);
        std::filesystem::create_directories(work / "data");
        setenv("TOVA_DATA_DIR", (work / "data").c_str(), 1);
        unsetenv("TOVA_AID_PERSIST_SETTINGS");
        unsetenv("TOVA_STARTUP_TIMING");
        unsetenv("TOVA_FRONTEND_RECORD");
        unsetenv("TOVA_GP_PROGRESS");
    }

    void TearDown() override {
        if (app) game_application_close(app);
        std::filesystem::remove_all(work);
    }

    // Starts the shell as an aid run; false when the main loop could not begin.
    bool start(const orvane_settings_overrides* overrides = nullptr) {
        int status = game_shell_start(&pack->view, &aid, overrides, &app);
        EXPECT_EQ(status, -1);
        return status == -1 && app;
    }

    void iterate(int count) {
        for (int i = 0; i < count; ++i) ASSERT_EQ(game_shell_iteration(app), 1) << app->failed_step;
    }

    // Runs iterations until the flow stands still on the title menu (the first iteration
    // starts the clock and ticks nothing).
    void settle() { iterate(3); }

    int close() {
        int result = game_application_close(app);
        app = nullptr;
        return result;
    }

    std::unique_ptr<fixture_pack_file> pack;
    std::filesystem::path work;
    game_shell_aid aid{};
    game_application* app = nullptr;
};
