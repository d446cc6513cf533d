// Store and installs in the running shell over menus.pack: a dropped archive installs, turns on
// and is applied; store downloads must be the catalog's entry; an archive that breaks a menu page
// is refused; remembered folders; the built-in store's catalog, download and install carry into the next start; a
// dropped cartridge starts a game import whose failure the loop reports.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "devruns/aid_hooks.h"
#include "shell/game_application.h"
#include "shell/game_shell_fixture.h"
#include "shell/shell_mods.h"
#include "shell/shell_pages.h"
#include "mod_loader/mods_load.h"
#include "mod_manager/mod_store.h"
#include "mods/mod_identity_record.h"
#include "support/mod_tree.h"
#include "support/raw_pack.h"

namespace {

// Builds the JSON by joining strings without escaping, so ids and versions must not contain quotes
// or backslashes. The id "dropped" gives the name "Mod dropped", which the shell's notices repeat.
std::string script_manifest(const std::string& id, const std::string& version) {
    return R"({"id":")" + id + R"(","name":"Mod )" + id + R"(","version":")" + version +
           R"(","api_version":1,"script":"main.lua"})";
}

// A script-only archive mod.
std::vector<zip_writer_entry> script_archive(const std::string& id, const std::string& version) {
    // The second entry's name has to match the manifest's script field. The script is a lone Lua
    // comment and changes nothing when it runs.
    return {zip_file("mod.json", text_bytes(script_manifest(id, version))), zip_file("main.lua", text_bytes("-- nothing\n"))};
}

// Runs the real shell loop over a temporary data folder. The tests watch three places for each
// result: the record, the console lines and the files on disk.
class ShellStoreRun : public GameShell {
protected:
    void SetUp() override {
        GameShell::SetUp();
        // The tests read settings.json back from disk, which this automated run would otherwise
        // leave unwritten. The base SetUp comes first because the paths below need its work
        // folder.
        setenv("TOVA_AID_PERSIST_SETTINGS", "1", 1);
        mods = work / "data" / "mods";
        settings_path = work / "data" / "settings.json";
    }
    void TearDown() override {
        unsetenv("TOVA_AID_PERSIST_SETTINGS");
        GameShell::TearDown();
    }

    // A started shell on the mods page.
    void open_mods() {
        ASSERT_TRUE(start());
        settle();
        ASSERT_EQ(game_shell_open_mod_manager(app), 1);
    }

    // Iterates until the condition holds (background jobs end on their own threads).
    template <class Done>
    void iterate_until(Done done) {
        // The condition is tested before each step, so one that already holds costs no iteration.
        // The limit of 2000 steps with 2 ms of sleep gives a job at least 4 seconds.
        for (int i = 0; i < 2000 && !done(); ++i) {
            iterate(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Evaluates the condition once more, which turns a timeout into a failure; it must
        // therefore be repeatable and change nothing.
        ASSERT_TRUE(done());
    }

    // A path only: tests that put files there themselves create the folder first.
    std::filesystem::path mods;
    std::filesystem::path settings_path;
    mod_tree tree;  // archives arrive from outside the data folder
};

TEST_F(ShellStoreRun, DroppedArchiveInstallsTurnsOnAndApplies) {
    open_mods();
    const std::string archive = tree.zip_mod("incoming", script_archive("dropped", "1.0.0"));
    testing::internal::CaptureStdout();
    push_drop(archive.c_str());
    // The drop is just queued until the loop runs. The install leaves a pending action behind, and
    // the loop has to go on for it to be applied.
    iterate(2);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("mod archive installed: dropped 1.0.0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("mod selection applied: count=1; records and ghosts use this content identity\n"),
              std::string::npos)
        << out;
    // The stored file is named after the id in the manifest, not after the incoming archive.
    EXPECT_TRUE(std::filesystem::exists(mods / "dropped.zip"));
    EXPECT_STREQ(app->notice, "Done: Installing Mod dropped 1.0.0. 1 mod on.");
    ASSERT_EQ(app->settings.mod_count, 1);
    EXPECT_STREQ(app->settings.mods[0], "dropped");
    EXPECT_NE(read_file(settings_path).find("\"dropped\""), std::string::npos);
    EXPECT_EQ(orvane_mod_identity_current()->count, 1u);
}

TEST_F(ShellStoreRun, StoreDownloadMustBeTheCatalogEntry) {
    open_mods();
    // Version 1.0.0 is installed; a download of 1.1.0 arrives.
    const std::string installed = tree.zip_mod("old", script_archive("kept", "1.0.0"));
    std::filesystem::create_directories(mods);
    // Copied by hand and not through the shell, so version 1.0.0 is present while no selection has
    // changed.
    std::filesystem::copy_file(installed, mods / "kept.zip");
    ASSERT_EQ(orvane_mod_manager_refresh(app->manager), 1);
    // Whole contents, so that even a partial overwrite by a rejected download would show.
    const std::string before = read_file(mods / "kept.zip");
    const std::string download = tree.zip_mod("download", script_archive("kept", "1.1.0"));
    // The download really is kept 1.1.0. The first row is wrong in the version alone and the
    // second in the id alone, so each comparison is tested by itself.
    struct row {
        const char* id;
        const char* version;
    } rows[] = {{"kept", "1.2.0"}, {"other", "1.1.0"}};
    for (const row& r : rows) {
        testing::internal::CaptureStderr();
        game_shell_install(app, download.c_str(), r.id, r.version);
        const std::string err = testing::internal::GetCapturedStderr();
        SCOPED_TRACE(std::string(r.id) + " " + r.version);
        EXPECT_STREQ(app->notice, "Archive manifest differs from store ID/version; nothing installed");
        EXPECT_EQ(app->notice_is_error, 1);
        EXPECT_EQ(err, "mod archive rejected: Archive manifest differs from store ID/version; nothing installed\n");
        // A rejection must leave nothing half done: no waiting install and no action for the loop
        // to pick up.
        EXPECT_EQ(app->pending_install, nullptr);
        EXPECT_EQ(app->pending_mod_action, 0);
        EXPECT_EQ(read_file(mods / "kept.zip"), before) << "the installed archive stays";
    }
    // The promised entry installs as an update.
    testing::internal::CaptureStdout();
    // Comes last because it replaces the installed archive that the rows above compare against.
    game_shell_install(app, download.c_str(), "kept", "1.1.0");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("mod archive installed: kept 1.1.0\n"), std::string::npos) << out;
    EXPECT_EQ(read_file(mods / "kept.zip"), read_file(download));
    // The call has replaced the file but not yet applied the selection; that is left to a later
    // pass of the loop, which this test does not run.
    EXPECT_EQ(app->pending_mod_action, 4);
}

TEST_F(ShellStoreRun, ArchiveBreakingAMenuPageIsRefused) {
    open_mods();
    // The Time Trial menu's first item picture, replaced by bytes no image reader accepts.
    raw_pack_entry broken;
    broken.kind = 15;
    broken.content_id = 0x21300;
    broken.payload = text_bytes("TOVAIMG1 not an image");
    const std::vector<uint8_t> pack = raw_pack_write({broken});
    const std::string archive = tree.zip_mod(
        "broken", {zip_file("mod.json", text_bytes(mod_manifest_text("broken"))), zip_file("content.pack", pack)});
    testing::internal::CaptureStderr();
    // Null id and version mean there is no store entry to compare the manifest with, as for an
    // archive the player supplies.
    game_shell_install(app, archive.c_str(), nullptr, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(app->notice, "Invalid menu content: page 4");
    EXPECT_EQ(err, "mod archive rejected: Invalid menu content: page 4\n");
    EXPECT_FALSE(std::filesystem::exists(mods / "broken.zip"));
    EXPECT_EQ(orvane_mod_manager_count(app->manager), 0u);

    // A working version is installed and on only in the saved selection (as under --no-mods): the
    // broken replacement is refused and the installed archive and the saved selection stay.
    const std::string working = tree.zip_mod("working", script_archive("broken", "0.9.0"));
    std::filesystem::create_directories(mods);
    std::filesystem::copy_file(working, mods / "broken.zip");
    ASSERT_EQ(orvane_mod_manager_refresh(app->manager), 1);
    // Written to the saved selection alone, so it differs on purpose from the live one, which
    // stays empty. A refusal that restored one copy from the other would be caught by the counts
    // below.
    std::snprintf(app->saved_settings.mods[app->saved_settings.mod_count++], 64, "broken");
    const std::string before = read_file(mods / "broken.zip");
    testing::internal::CaptureStderr();
    game_shell_install(app, archive.c_str(), nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "mod archive rejected: Invalid menu content: page 4\n");
    EXPECT_EQ(read_file(mods / "broken.zip"), before) << "the installed archive is kept";
    ASSERT_EQ(app->saved_settings.mod_count, 1);
    EXPECT_STREQ(app->saved_settings.mods[0], "broken");
    EXPECT_EQ(app->settings.mod_count, 0);
    // Lets the loop run on, to show that the shell still works after the refusals.
    iterate(2);
}

TEST_F(ShellStoreRun, BuiltInStoreDownloadInstallsAndTheNextStartLoadsIt) {
    open_mods();
    app->store_view = 1;
    testing::internal::CaptureStdout();
    game_shell_store_load(app);
    // Checked before any iteration, as the job's result replaces this notice once the loop
    // collects it.
    EXPECT_STREQ(app->notice, "Loading catalog...");
    iterate_until([&] { return app->store_job == nullptr; });
    ASSERT_NE(app->store_catalog, nullptr);
    // A copy, not a reference: the id is still needed after close() has ended the shell that owns
    // the catalog.
    const orvane_store_entry entry = app->store_catalog->entries[0];
    // The store page starts the download into the data folder, never a mod folder.
    std::snprintf(app->download_path, sizeof app->download_path, "%s",
                  (work / "data" / "store-download.part").c_str());
    // From here the test sets by hand what the store page would set. Index 0 is the entry copied
    // above.
    app->store_job = orvane_store_job_download(app->store_catalog, 0, app->download_path);
    ASSERT_NE(app->store_job, nullptr);
    app->store_download_pending = 1;
    app->store_view = 0;
    // The download's end only begins the install. Waiting for the job alone could stop before the
    // selection is applied and its line is printed.
    iterate_until([&] { return app->store_job == nullptr && app->pending_mod_action == 0; });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("store catalog: official (3 mods)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("mod archive installed: " + std::string(entry.id) + " 1.0.0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("mod selection applied: count=1; records and ghosts use this content identity\n"),
              std::string::npos)
        << out;
    EXPECT_FALSE(std::filesystem::exists(work / "data" / "store-download.part")) << "the download goes either way";
    EXPECT_STREQ(app->download_path, "");
    EXPECT_NE(read_file(settings_path).find("\"" + std::string(entry.id) + "\""), std::string::npos);
    close();

    testing::internal::CaptureStdout();
    // A new start on the same data folder: the selection can now come only from what the first run
    // saved.
    ASSERT_TRUE(start());
    testing::internal::GetCapturedStdout();
    ASSERT_NE(app->mods, nullptr);
    ASSERT_EQ(app->settings.mod_count, 1);
    EXPECT_STREQ(app->settings.mods[0], entry.id);
}

TEST_F(ShellStoreRun, RememberedFoldersAreCheckedAndSaved) {
    // The mods lie one level down, so the folder to remember is the parent, extra or other, and
    // not the mod's own.
    tree.folder_mod("extra/x", script_manifest("x", "1.0.0"), {{"main.lua", "-- nothing\n"}});
    tree.folder_mod("other/y", script_manifest("y", "1.0.0"), {{"main.lua", "-- nothing\n"}});
    open_mods();
    const std::string extra = tree.path("extra");

    // Staged changes first.
    std::filesystem::create_directories(mods / "s");
    std::ofstream(mods / "s" / "mod.json") << script_manifest("s", "1.0.0");
    std::ofstream(mods / "s" / "main.lua") << "-- nothing\n";
    ASSERT_EQ(orvane_mod_manager_refresh(app->manager), 1);
    ASSERT_EQ(orvane_mod_manager_enable(app->manager, "s"), 1);
    game_shell_add_mod_folder(app, extra.c_str());
    EXPECT_STREQ(app->notice, "Apply or discard staged changes before adding a folder.");
    // Takes the staged change back, so that the refusals below are given for the folder itself.
    ASSERT_EQ(orvane_mod_manager_disable(app->manager, "s"), 1u);

    // Refusals with their notices. The path of 4096 characters is one byte longer than the limit
    // of 4095.
    struct row {
        std::string folder;
        const char* notice;
    } refused[] = {
        {mods.string(), "Folder is already present or its path is invalid."},
        {"", "Folder is already present or its path is invalid."},
        {std::string(4096, 'p'), "At most four extra folders; paths must fit 4095 bytes."},
    };
    const std::string before = read_file(settings_path);
    for (const row& r : refused) {
        game_shell_add_mod_folder(app, r.folder.c_str());
        // Cuts the path in the failure message, which would otherwise print thousands of
        // characters.
        EXPECT_STREQ(app->notice, r.notice) << r.folder.substr(0, 40);
        EXPECT_EQ(app->notice_is_error, 1);
        EXPECT_EQ(app->settings.mod_directory_count, 0);
    }
    // A refused folder must not cause a write of the settings either.
    EXPECT_EQ(read_file(settings_path), before);

    testing::internal::CaptureStdout();
    game_shell_add_mod_folder(app, extra.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "mod folder remembered: " + extra + "\n");
    EXPECT_STREQ(app->notice, "Folder remembered. Turn its mods on in the list.");
    EXPECT_EQ(app->notice_is_error, 0);
    ASSERT_EQ(app->settings.mod_directory_count, 1);
    EXPECT_STREQ(app->settings.mod_directories[0], extra.c_str());
    EXPECT_EQ(app->saved_settings.mod_directory_count, 1);
    EXPECT_NE(read_file(settings_path).find(extra), std::string::npos);
    // Remembering a folder replaces the manager, so it has to be read from the record again and
    // not kept from before the call.
    EXPECT_NE(orvane_mod_manager_entry(app->manager, "x"), nullptr) << "the new manager lists the folder's mods";
    // The folder's mods are listed but off, so there is nothing to apply.
    EXPECT_EQ(game_shell_mods_dirty(app), 0);

    game_shell_add_mod_folder(app, extra.c_str());
    EXPECT_STREQ(app->notice, "Folder is already remembered.");

    // A folder dropped on the mods page is remembered the same way.
    const std::string other = tree.path("other");
    testing::internal::CaptureStdout();
    push_drop(other.c_str());
    iterate(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "mod folder remembered: " + other + "\n");
    EXPECT_EQ(app->settings.mod_directory_count, 2);
}

TEST_F(ShellStoreRun, ModsAndGamesTabsDrawFromTheRecord) {
    open_mods();
    app->settings.classic_menus = 0;
    // Page and prompt flag go in, the expected view state comes out; page 4 appears twice because
    // an open prompt changes its state from 0 to 3.
    struct row {
        uint32_t page;
        uint8_t prompt;
        uint32_t state;
    } rows[] = {{4, 0, 0}, {4, 1, 3}, {5, 0, 1}, {7, 0, 0}};
    for (const row& r : rows) {
        app->shell_page = r.page;
        app->exit_prompt = r.prompt;
        // Set in each row but expected to show as the cursor only while the prompt is open;
        // otherwise the view carries the list's cursor.
        app->exit_choice = 2;
        // The views are filled while drawing, so a redraw is forced before they are compared.
        app->redraw = 1;
        iterate(1);
        SCOPED_TRACE(r.page);
        EXPECT_EQ(app->mods_view.manager, app->manager);
        EXPECT_EQ(app->mods_view.state, r.state);
        EXPECT_EQ(app->mods_view.cursor, r.prompt ? 2u : app->mods_cursor);
        EXPECT_EQ(app->games_view.source_cursor, app->library_row);
        modern_menu_options_view view{};
        game_shell_describe_page(app, &view);
        // Pages 4 and 5 share tab 4, and page 7 has tab 5.
        EXPECT_EQ(view.tab, r.page == 7 ? 5u : 4u);
    }
    // No game content is installed: no library row has a picture to copy.
    for (const ui_image& image : app->games_view.previews) EXPECT_EQ(image.pixels, nullptr);
    app->shell_page = 0;
    app->exit_prompt = 0;
    app->redraw = 1;
    iterate(1);
}

TEST_F(ShellStoreRun, DroppedCartridgeStartsAnImportWhoseFailureIsReported) {
    open_mods();
    app->shell_page = 7;
    // The name is that of a cartridge, but the 64 equal bytes are no game, so the import starts
    // and then fails.
    const std::string cartridge = tree.file("game.WRZ", std::string(64, 'x'));
    testing::internal::CaptureStdout();
    push_drop(cartridge.c_str());
    iterate(1);
    // The import runs in the background; the pointer becomes null once the loop has collected its
    // result.
    iterate_until([&] { return app->game_import == nullptr; });
    const std::string out = testing::internal::GetCapturedStdout();
    // Position 0 means the start line comes first, with nothing printed before it.
    EXPECT_EQ(out.find("game import started: " + cartridge + "\n"), 0u) << out;
    // The console line must carry the same text as the notice the player sees.
    EXPECT_NE(out.find("game import failed: " + std::string(app->notice) + "\n"), std::string::npos) << out;
    EXPECT_EQ(app->notice_is_error, 1);
    EXPECT_EQ(app->pending_mod_action, 0);
    EXPECT_EQ(app->shell_page, 7u);
}

}  // namespace
