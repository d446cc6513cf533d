// The store and games-library operations on an application record without a window or
// content: added catalogs in the settings, the games library's buttons, the
// file chooser refused in automated runs, and the install check's digest cache.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/game_application.h"
#include "shell/shell_mods.h"
#include "mod_manager/mod_store.h"
#include "platform/settings.h"
#include "support/mod_tree.h"

namespace {

struct record_free {
    void operator()(game_application* app) const {
        game_shell_close_store(app);
        game_shell_close_installs(app);
        orvane_mod_manager_free(app->manager);
        delete app;
    }
};
using record_ptr = std::unique_ptr<game_application, record_free>;

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ShellStore : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* id : {"a", "b"}) tree.folder_mod("mods/" + std::string(id), mod_manifest_text(id));
    }

    // A record over "<root>/mods" with settings saved at "<root>/settings.json".
    record_ptr record(const std::vector<std::string>& enabled) {
        record_ptr app(new game_application{});
        orvane_settings_defaults(&app->settings);
        std::snprintf(app->mods_folder, sizeof app->mods_folder, "%s", tree.path("mods").c_str());
        std::snprintf(app->settings_path, sizeof app->settings_path, "%s", tree.path("settings.json").c_str());
        for (const std::string& id : enabled)
            std::snprintf(app->settings.mods[app->settings.mod_count++], 64, "%s", id.c_str());
        app->saved_settings = app->settings;
        return app;
    }

    // Waits for the store job the record started and collects it.
    static void finish_store_job(game_application* app) {
        for (int i = 0; i < 500 && app->store_job; ++i) {
            game_shell_poll_store_job(app);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(app->store_job, nullptr);
    }

    mod_tree tree;
};

TEST_F(ShellStore, AddedCatalogsAreSavedSelectedAndCapped) {
    record_ptr app = record({});
    const char* hint = "Copy an HTTPS index URL, or drop a local index.json onto Store.";
    for (const char* url : {"http://store.test/index.json", "builtin://official", "https://", "relative/index.json"}) {
        game_shell_store_add(app.get(), url);
        EXPECT_STREQ(app->notice, hint) << url;
        EXPECT_EQ(app->notice_is_error, 1) << url;
    }
    EXPECT_FALSE(std::filesystem::exists(tree.path("settings.json"))) << "nothing saved for a refused URL";

    // Local catalogs that do not exist: each is saved and selected, and its load fails.
    std::vector<std::string> urls;
    for (int i = 0; i < 5; ++i) urls.push_back("file://" + tree.path("store" + std::to_string(i) + ".json"));
    testing::internal::CaptureStderr();
    for (int i = 0; i < 4; ++i) {
        game_shell_store_add(app.get(), urls[i].c_str());
        EXPECT_EQ(app->store_index, uint32_t(i) + 1);
        EXPECT_EQ(app->store_view, 1);
        EXPECT_STREQ(app->notice, "Loading catalog...");
        finish_store_job(app.get());
        EXPECT_EQ(app->notice_is_error, 1) << "a missing catalog fails its load";
        EXPECT_EQ(app->store_index, 0u) << "the selection returns to the catalog shown (none)";
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(app->settings.store_url_count, 4);
    EXPECT_EQ(app->saved_settings.store_url_count, 4);
    const std::string saved = read_text(tree.path("settings.json"));
    for (int i = 0; i < 4; ++i) EXPECT_NE(saved.find(urls[i]), std::string::npos) << urls[i];

    game_shell_store_add(app.get(), urls[4].c_str());
    EXPECT_STREQ(app->notice, "Four added stores maximum. Forget one first.");
    EXPECT_EQ(app->store_job, nullptr);
    EXPECT_EQ(read_text(tree.path("settings.json")), saved);

    // A stored URL is selected again and reloaded, not stored twice.
    testing::internal::CaptureStderr();
    game_shell_store_add(app.get(), urls[1].c_str());
    EXPECT_EQ(app->store_index, 2u);
    EXPECT_NE(app->store_job, nullptr);
    finish_store_job(app.get());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(app->settings.store_url_count, 4);

    // A settings file that cannot be written changes nothing.
    record_ptr unwritable = record({});
    std::snprintf(unwritable->settings_path, sizeof unwritable->settings_path, "%s",
                  tree.path("missing/settings.json").c_str());
    game_shell_store_add(unwritable.get(), urls[0].c_str());
    EXPECT_STREQ(unwritable->notice, "Cannot save store URL; settings unchanged");
    EXPECT_EQ(unwritable->settings.store_url_count, 0);
    EXPECT_EQ(unwritable->store_job, nullptr);
}

TEST_F(ShellStore, ADroppedCatalogIsRememberedOnlyOnceItLoads) {
    record_ptr app = record({});
    app->shell_page = 4;
    app->store_view = 1;
    const std::string archive = tree.path("pack.zip"), catalog = tree.path("index.json");
    std::ofstream(archive, std::ios::binary) << "PK not a catalog";
    std::ofstream(catalog, std::ios::binary) << "{\"format_version\":1,\"id\":\"dropped\",\"name\":\"Dropped\",\"mods\":[]}";

    // A file that is no catalog fails its load and is not kept as a store.
    testing::internal::CaptureStderr();
    game_shell_drop_file(app.get(), archive.c_str());
    EXPECT_STREQ(app->notice, "Loading catalog...");
    finish_store_job(app.get());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(app->notice_is_error, 1);
    EXPECT_EQ(app->settings.store_url_count, 0);
    EXPECT_EQ(app->saved_settings.store_url_count, 0);
    EXPECT_EQ(app->store_index, 0u);
    EXPECT_FALSE(std::filesystem::exists(tree.path("settings.json")));

    // A catalog that loads is saved and selected; dropped again it is reused.
    for (int drop = 0; drop < 2; ++drop) {
        testing::internal::CaptureStdout();
        game_shell_drop_file(app.get(), catalog.c_str());
        finish_store_job(app.get());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "store catalog: dropped (0 mods)\n");
        ASSERT_NE(app->store_catalog, nullptr);
        EXPECT_EQ(app->settings.store_url_count, 1);
        EXPECT_EQ(app->store_index, 1u);
        EXPECT_EQ(app->saved_settings.store_url_count, 1);
        EXPECT_STREQ(app->settings.store_urls[0], ("file://" + catalog).c_str());
        EXPECT_NE(read_text(tree.path("settings.json")).find("file://" + catalog), std::string::npos);
    }

    // With four stores added a new one is refused before it loads.
    for (int i = 1; i < 4; ++i)
        std::snprintf(app->saved_settings.store_urls[i], sizeof app->saved_settings.store_urls[i], "file:///s%d.json", i);
    app->saved_settings.store_url_count = 4;
    app->settings = app->saved_settings;
    game_shell_drop_file(app.get(), archive.c_str());
    EXPECT_STREQ(app->notice, "Four added stores maximum. Forget one first.");
    EXPECT_EQ(app->store_job, nullptr);
}

TEST_F(ShellStore, BuiltInCatalogLoadsIntoTheStoreView) {
    record_ptr app = record({});
    app->tour.hold_remaining = 1;  // a tour's A that opened the store is still held
    testing::internal::CaptureStdout();
    game_shell_store_load(app.get());
    finish_store_job(app.get());
    EXPECT_EQ(app->tour.hold_remaining, 0u) << "the held A would open the first entry after the load";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "store catalog: official (3 mods)\n");
    ASSERT_NE(app->store_catalog, nullptr);
    EXPECT_STREQ(app->store_catalog->source_url, "builtin://official");
    EXPECT_EQ(app->store_job_catalog, nullptr);
    EXPECT_EQ(app->input_reset, 1u);
}

TEST_F(ShellStore, RemovingAnArchiveOnlyInTheSavedSelectionIsRefused) {
    // Under --no-mods the active selection is empty while the saved one keeps the mod.
    tree.zip_mod("mods/z", {});
    record_ptr app = record({});
    std::snprintf(app->saved_settings.mods[app->saved_settings.mod_count++], 64, "z");
    EXPECT_EQ(game_shell_store_remove_archive(app.get(), "z"), 0);
    EXPECT_STREQ(app->notice, "z is still on; nothing removed.");
    EXPECT_TRUE(std::filesystem::exists(tree.path("mods/z.zip")));
}

TEST_F(ShellStore, GamesLibraryButtons) {
    constexpr uint16_t a = 0x1, select = 0x4, start = 0x8, right = 0x10, left = 0x20, up = 0x40, down = 0x80;
    record_ptr app = record({"a"});
    ASSERT_EQ(game_shell_open_mod_manager(app.get()), 1);
    app->shell_page = 7;

    // Rows stop at 0 and 4; the game wraps both ways.
    game_shell_library_input(app.get(), up);
    EXPECT_EQ(app->library_row, 0u);
    game_shell_library_input(app.get(), left);
    EXPECT_EQ(app->library_game, 2u);
    game_shell_library_input(app.get(), right);
    EXPECT_EQ(app->library_game, 0u);
    game_shell_library_input(app.get(), a);
    EXPECT_STREQ(app->notice, "Quorrel is the base game and is always available.");
    for (int i = 0; i < 6; ++i) game_shell_library_input(app.get(), down);
    EXPECT_EQ(app->library_row, 4u);

    // The items source steps through automatic, the base game and each staged mod.
    app->library_row = 2;
    testing::internal::CaptureStdout();
    game_shell_library_input(app.get(), right);
    game_shell_library_input(app.get(), a);
    game_shell_library_input(app.get(), a);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "game asset source staged: kind=1 source=@base\n"
              "game asset source staged: kind=1 source=a\n"
              "game asset source staged: kind=1 source=\n");

    game_shell_library_input(app.get(), start);
    EXPECT_EQ(app->library, 1);
    EXPECT_EQ(app->pending_mod_action, 1);

    // Another game that is not installed asks for its cartridge: never in an automated run.
    game_shell_aid aid{};
    app->aid = &aid;
    app->pending_mod_action = 0;
    app->library_row = 0;
    app->library_game = 1;
    game_shell_library_input(app.get(), select);
    EXPECT_EQ(app->failed, 1u);
    EXPECT_STREQ(app->failed_step, "native file chooser requested in an automated run");
    EXPECT_EQ(app->dialog, nullptr);
}

TEST_F(ShellStore, InstallCheckAcceptsAPassedCompositionAtOnce) {
    orvane_asset_pack pack{};
    for (size_t i = 0; i < sizeof pack.pack_sha256; ++i) pack.pack_sha256[i] = uint8_t(i);
    // No record to build content from: only the cache can answer.
    game_shell_install_context context{nullptr, {}, 1};
    std::memcpy(context.digest, pack.pack_sha256, sizeof context.digest);
    char message[256];
    EXPECT_EQ(game_shell_validate_install_pack(&pack, &context, message), 1);
    context.digest[0] ^= 1;
    EXPECT_EQ(game_shell_validate_install_pack(&pack, &context, message), 0);
}

}  // namespace
