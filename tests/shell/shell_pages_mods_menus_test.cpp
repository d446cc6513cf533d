// The mods pages in the running shell over menus.pack: files dropped on the Mods page go by kind
// (a folder, an archive, another game's cartridge, a catalog while the store view is open), the
// import they start is cancelled with B, and an open course workshop takes the screen, the keys
// it knows and no drops.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <SDL3/SDL_timer.h>

#include "devruns/aid_hooks.h"
#include "shell/game_application.h"
#include "shell/game_shell_fixture.h"
#include "shell/game_shell_internal.h"
#include "shell/shell_mods.h"
#include "shell/shell_pages.h"
#include "platform/menu_input.h"
#include "import_game/game_import.h"
#include "workshop/course_editor_host.h"

namespace {

void push_f5() { push_key_press(SDLK_F5, SDL_SCANCODE_F5); }

// A converter that reports progress until the job asks it to stop (bounded at ten seconds).
int converter_until_cancelled(const uint8_t*, uint64_t, ri_progress_fn progress, void* user, tova_rom_import_result*,
                              tova_frrw_import_summary*, char* message, size_t message_size) {
    for (uint64_t step = 1; step <= 10000; ++step) {
        if (progress(user, step, 10000)) return -1;
        SDL_Delay(1);
    }
    std::snprintf(message, message_size, "never cancelled");
    return 0;
}
int no_tundrel(const uint8_t*, uint64_t, ri_progress_fn, void*, tova_rom_import_result*, tova_tndl_import_summary*,
               char* message, size_t message_size) {
    std::snprintf(message, message_size, "not this game");
    return 0;
}
const orvane_game_converters until_cancelled{converter_until_cancelled, no_tundrel};

TEST_F(GameShell, FilesDroppedOnTheModsPageGoByKind) {
    setenv("TOVA_AID_PERSIST_SETTINGS", "1", 1);  // a remembered folder is saved
    ASSERT_TRUE(start());
    unsetenv("TOVA_AID_PERSIST_SETTINGS");
    settle();
    ASSERT_EQ(game_shell_open_mod_manager(app), 1);
    static std::string folder, archive, cartridge;
    folder = (work / "extra").string();
    archive = (work / "pack.zip").string();
    cartridge = (work / "other.T7B").string();
    std::filesystem::create_directories(folder);
    std::ofstream(archive) << "zip";
    std::ofstream(cartridge) << "not a cartridge";

    // A folder is remembered and an archive goes to the installer, which refuses this one.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    push_drop(folder.c_str());
    push_drop(archive.c_str());
    iterate(1);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("mod folder remembered: " + folder + "\n"), std::string::npos) << out << app->notice;
    EXPECT_NE(err.find("mod archive rejected: "), std::string::npos) << err;

    testing::internal::CaptureStdout();
    push_drop(cartridge.c_str());
    iterate(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("game import started: " + cartridge + "\n", 0), 0u);
    EXPECT_STREQ(app->received_ghost, "") << "the mods page keeps drops from the records";
    orvane_game_import_free(app->game_import);
    app->game_import = nullptr;

    // While an import runs, B cancels it and the page stays; the shell reports the cancel once the
    // converter (a stand-in that runs until it is told to stop) has given up.
    static std::string dump;
    dump = (work / "long.wrz").string();
    std::ofstream(dump) << std::string(600, '\x11');
    app->game_import = orvane_game_import_start_with(dump.c_str(), app->mods_folder, &until_cancelled);
    ASSERT_NE(app->game_import, nullptr);
    EXPECT_EQ(game_shell_mods_pages_input(app, ORVANE_BUTTON_B), 1);
    EXPECT_EQ(app->shell_page, 4u) << "B cancels the import and stays";
    testing::internal::CaptureStdout();
    for (int i = 0; i < 10000 && app->game_import; ++i) {
        game_shell_poll_game_import(app);
        SDL_Delay(1);
    }
    EXPECT_EQ(app->game_import, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "game import cancelled: Import cancelled.\n");
    EXPECT_STREQ(app->notice, "Import cancelled.");
    EXPECT_EQ(app->shell_page, 4u);
    EXPECT_FALSE(std::filesystem::exists(std::string(app->mods_folder) + "/ferrow-content")) << "nothing installed";

    // With the store view open a dropped file is a store's catalog.
    app->store_view = 1;
    testing::internal::CaptureStderr();
    push_drop(archive.c_str());
    iterate(1);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("mod archive"), std::string::npos)
        << "a file dropped on the store view is a catalog, never an archive to install";
}

TEST_F(GameShell, AnOpenWorkshopTakesTheScreenItsKeysAndNoDrops) {
    setenv("TOVA_AID_PERSIST_SETTINGS", "1", 1);  // a reload saves the selection
    ASSERT_TRUE(start());
    unsetenv("TOVA_AID_PERSIST_SETTINGS");
    settle();
    ASSERT_EQ(game_shell_open_mod_manager(app), 1);
    app->editor = course_editor_host_create(app->mods_folder);
    ASSERT_NE(app->editor, nullptr);
    static std::string archive;
    archive = (work / "pack.zip").string();
    push_drop(archive.c_str());
    push_f5();  // the workshop keeps the reload from running under it
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    iterate(3);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("mod reload"), std::string::npos) << out;
    EXPECT_EQ(err.find("mod archive"), std::string::npos) << "the workshop keeps drops from the installer";
    EXPECT_NE(app->editor, nullptr);
    // Once it is left, the mods page has the keys again.
    app->editor->active = 0;
    iterate(1);
    EXPECT_EQ(app->editor, nullptr);
    push_f5();
    testing::internal::CaptureStdout();
    iterate(1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("mod reload applied"), std::string::npos);
}

// A key a workshop shortcut took (S of Ctrl+S, Z of Ctrl+Z) is no menu button while it stays
// down: the save does not also turn or select through the key poll's word.
TEST_F(GameShell, AWorkshopShortcutsKeyIsNoMenuButtonWhileHeld) {
    ASSERT_TRUE(start());
    settle();
    ASSERT_EQ(game_shell_open_mod_manager(app), 1);
    app->editor = course_editor_host_create(app->mods_folder);
    ASSERT_NE(app->editor, nullptr);
    iterate(1);                                         // the workshop's first tick counts nothing as newly pressed
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_RETURN);  // opens slot 1
    iterate(2);
    push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_RETURN);
    iterate(2);
    ASSERT_EQ(app->editor->chooser, 0u) << app->editor->status;

    bool keys[SDL_SCANCODE_COUNT] = {};
    keys[SDL_SCANCODE_S] = keys[SDL_SCANCODE_Z] = keys[SDL_SCANCODE_UP] = true;
    EXPECT_EQ(game_shell_polled_keys(app, keys, SDL_SCANCODE_COUNT), 0x241) << "plain S and Z are menu keys";
    for (SDL_Keycode key : {SDLK_S, SDLK_Z}) {
        SDL_Event e{};
        e.type = SDL_EVENT_KEY_DOWN;
        e.key.key = key;
        e.key.scancode = key == SDLK_S ? SDL_SCANCODE_S : SDL_SCANCODE_Z;
        e.key.mod = SDL_KMOD_LCTRL;
        e.key.down = true;
        SDL_PushEvent(&e);
    }
    testing::internal::CaptureStdout();
    iterate(1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("editor saved: workshop-1 pieces="), std::string::npos);
    EXPECT_EQ(game_shell_polled_keys(app, keys, SDL_SCANCODE_COUNT), 0x40) << "the shortcuts' keys stay out";
    // A repeat of the held key changes nothing; its release gives the key back to the menus.
    SDL_Event repeat{};
    repeat.type = SDL_EVENT_KEY_DOWN;
    repeat.key.key = SDLK_S;
    repeat.key.scancode = SDL_SCANCODE_S;
    repeat.key.mod = SDL_KMOD_LCTRL;
    repeat.key.repeat = true;
    repeat.key.down = true;
    SDL_PushEvent(&repeat);
    iterate(1);
    EXPECT_EQ(game_shell_polled_keys(app, keys, SDL_SCANCODE_COUNT), 0x40);
    push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_S);
    push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_Z);
    iterate(1);
    EXPECT_EQ(game_shell_polled_keys(app, keys, SDL_SCANCODE_COUNT), 0x241);
}

TEST_F(GameShell, TheClassicModsPagesDrawTheListThePromptAndTheReview) {
    ASSERT_TRUE(start());
    settle();
    ASSERT_EQ(app->settings.classic_menus, 1) << "aid runs draw the classic menus";
    ASSERT_EQ(game_shell_open_mod_manager(app), 1);
    iterate(2);
    app->load_order_view = 1;
    app->redraw = 1;
    iterate(1);
    app->load_order_view = 0;
    app->exit_prompt = 1;
    app->redraw = 1;
    iterate(1);
    app->exit_prompt = 0;
    app->shell_page = 5;
    app->redraw = 1;
    iterate(1);
}

}  // namespace
