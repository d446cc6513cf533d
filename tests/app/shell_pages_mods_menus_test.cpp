// The mods pages in the running shell over menus.pack: files dropped on the Mods page go by kind
// (a folder, an archive, another game's cartridge, a catalog while the store view is open), the
// import they start is cancelled with B, and an open course workshop takes the screen, the keys
// it knows and no drops. Installing, adding folders and adding stores belong to another part of
// the shell: link-time doubles note their calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/game_application.h"
#include "app/game_shell_fixture.h"
#include "app/shell_mods.h"
#include "import_game/game_import.h"
#include "workshop/course_editor_host.h"

namespace {
std::vector<std::string> installs, folders, stores;
}

extern "C" void __wrap__Z18game_shell_installP16game_applicationPKcS2_S2_(game_application*, const char* path,
                                                                          const char* id, const char* version) {
    installs.push_back(std::string(path) + (id || version ? " (expected)" : ""));
}
extern "C" void __wrap__Z25game_shell_add_mod_folderP16game_applicationPKc(game_application*, const char* folder) {
    folders.emplace_back(folder);
}

extern "C" void __wrap__Z20game_shell_store_addP16game_applicationPKc(game_application*, const char* url) {
    stores.emplace_back(url);
}

namespace {

void push_f5() { push_key_press(SDLK_F5, SDL_SCANCODE_F5); }

TEST_F(GameShell, FilesDroppedOnTheModsPageGoByKind) {
    installs.clear();
    folders.clear();
    stores.clear();
    ASSERT_TRUE(start());
    settle();
    ASSERT_EQ(game_shell_open_mod_manager(app), 1);
    static std::string folder, archive, cartridge;
    folder = (work / "extra").string();
    archive = (work / "pack.zip").string();
    cartridge = (work / "other.T7B").string();
    std::filesystem::create_directories(folder);
    std::ofstream(archive) << "zip";
    std::ofstream(cartridge) << "not a cartridge";

    push_drop(folder.c_str());
    push_drop(archive.c_str());
    iterate(1);
    EXPECT_EQ(folders, std::vector<std::string>{folder});
    EXPECT_EQ(installs, std::vector<std::string>{archive});

    testing::internal::CaptureStdout();
    push_drop(cartridge.c_str());
    iterate(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "game import started: " + cartridge + "\n");
    ASSERT_NE(app->game_import, nullptr);
    EXPECT_STREQ(app->notice, "Reading the game. B cancels.");
    EXPECT_EQ(installs.size(), 1u);
    EXPECT_STREQ(app->received_ghost, "") << "the mods page keeps drops from the records";
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_ESCAPE);
    iterate(2);
    push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_ESCAPE);
    iterate(1);
    EXPECT_EQ(app->shell_page, 4u) << "B cancels the import and stays";
    orvane_game_import_free(app->game_import);
    app->game_import = nullptr;

    // With the store view open a dropped file is a store's catalog.
    app->store_view = 1;
    push_drop(archive.c_str());
    iterate(1);
    EXPECT_EQ(stores, std::vector<std::string>{"file://" + archive});
    EXPECT_EQ(installs.size(), 1u);
}

TEST_F(GameShell, AnOpenWorkshopTakesTheScreenItsKeysAndNoDrops) {
    installs.clear();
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
    iterate(3);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("mod reload"), std::string::npos) << out;
    EXPECT_TRUE(installs.empty());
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
