// The mods page's operations on an application record without a window: the folder list,
// staged changes, the load order, turning a mod off with its dependents, the exit prompt, the
// watch stamp and the watch's timing on its own clock, and the requests the loop refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/game_application.h"
#include "shell/shell_mods.h"
#include "platform/settings.h"
#include "support/mod_tree.h"

namespace {

// Frees what a record owns in these tests: first a prepared candidate, then the manager, then the
// record itself, whose members the first two steps still read. The manager may be null, as in
// tests that do not open one or that leave the mods page.
struct record_free {
    void operator()(game_application* app) const {
        game_shell_discard_mod_candidate(app);
        orvane_mod_manager_free(app->manager);
        delete app;
    }
};
using record_ptr = std::unique_ptr<game_application, record_free>;

// Builds a field to append to a manifest: needs("a") gives ,"depends":["a"] with the leading
// comma. The id is not escaped, so it must be plain text.
std::string needs(const std::string& id) { return ",\"depends\":[\"" + id + "\"]"; }

// Builds a zeroed record with default settings, the given primary folder and these ids switched on
// in order. There is no window, no loaded content and no manager until a test opens one.
record_ptr record(const std::string& folder, const std::vector<std::string>& enabled) {
    record_ptr app(new game_application{});
    orvane_settings_defaults(&app->settings);
    std::snprintf(app->mods_folder, sizeof app->mods_folder, "%s", folder.c_str());
    for (const std::string& id : enabled)
        std::snprintf(app->settings.mods[app->settings.mod_count++], 64, "%s", id.c_str());
    // Copied after the ids are added, so the saved and the running selection agree and a fresh
    // record has no staged changes.
    app->saved_settings = app->settings;
    return app;
}

// Lists the manager's selection in load order, not the selection in app->settings, which staged
// changes leave alone.
std::vector<std::string> staged(const game_application* app) {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < orvane_mod_manager_count(app->manager); ++i)
        out.emplace_back(orvane_mod_manager_id(app->manager, i));
    return out;
}

// Five mods for each test: a, b and c stand alone, d needs a, and e needs d. Turning on e
// therefore brings in d and a, and turning off a takes d and e with it.
class ShellMods : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* id : {"a", "b", "c"}) tree.folder_mod(id, mod_manifest_text(id));
        tree.folder_mod("d", mod_manifest_text("d", needs("a")));
        tree.folder_mod("e", mod_manifest_text("e", needs("d")));
    }
    mod_tree tree;
};

TEST_F(ShellMods, FolderListKeepsEachFolderOnce) {
    record_ptr app = record(tree.root, {});
    const std::string extra = tree.folder("extra");
    // The primary folder comes first and repeats are dropped. In the last row the extras {extra,
    // root, extra} give {root, extra}.
    struct row {
        std::vector<std::string> extras;
        std::vector<std::string> expected;
    } rows[] = {
        {{}, {tree.root}},
        {{tree.root}, {tree.root}},
        {{extra, tree.root, extra}, {tree.root, extra}},
    };
    for (const row& r : rows) {
        // The rows share one record, so the count goes back to zero and the loop below overwrites
        // the entries from the start.
        app->settings.mod_directory_count = 0;
        for (const std::string& folder : r.extras)
            std::snprintf(app->settings.mod_directories[app->settings.mod_directory_count++], 4096, "%s",
                          folder.c_str());
        orvane_mod_roots roots;
        game_shell_mod_roots(&roots, app.get());
        std::vector<std::string> got(roots.paths, roots.paths + roots.count);
        EXPECT_EQ(got, r.expected);
        EXPECT_EQ(orvane_mod_roots_valid(&roots), 1);
    }
}

// A workshop slot an older build left without its course is no broken mod on the Mods page: it
// is kept aside under a hidden name before the mods are listed.
TEST_F(ShellMods, AnUnfinishedWorkshopSlotIsNotListed) {
    // The slot holds just the temporary file of a save and no finished course.pack, which is what
    // marks it as unfinished.
    tree.file("workshop-2/course.pack.tmp", std::string("TOVAPA"));
    record_ptr app = record(tree.root, {});
    // Opening the manager is what moves the slot aside, so the capture surrounds that call alone.
    testing::internal::CaptureStderr();
    ASSERT_EQ(game_shell_open_mod_manager(app.get()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "workshop-2 was an unfinished save; kept as " + tree.path(".workshop-2.bad") + "\n");
    const orvane_mod_catalog* catalog = orvane_mod_manager_catalog(app->manager);
    ASSERT_NE(catalog, nullptr);
    std::vector<std::string> names;
    for (uint64_t i = 0; i < catalog->count; ++i) names.emplace_back(catalog->entries[i].name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_TRUE(std::filesystem::exists(tree.path(".workshop-2.bad/course.pack.tmp")));
}

// Each row replaces the whole selection or a source through the manager and checks whether that
// counts as a change against the saved settings.
TEST_F(ShellMods, StagedChangesAreOrderAndSourceSensitive) {
    struct row {
        const char* what;
        std::vector<std::string> selection;
        const char* items_source;
        int dirty;
    } rows[] = {
        {"as saved", {"a", "b"}, "", 0},
        {"same ids in another order", {"b", "a"}, "", 1},
        {"one more mod", {"a", "b", "c"}, "", 1},
        {"one mod less", {"a"}, "", 1},
        {"a changed items source alone", {"a", "b"}, "b", 1},
    };
    for (const row& r : rows) {
        record_ptr app = record(tree.root, {"a", "b"});
        // Without a manager nothing can be staged, so the answer is 0 and not an error. The page
        // code can ask before the mods page has been opened.
        EXPECT_EQ(game_shell_mods_dirty(app.get()), 0) << "no manager yet";
        ASSERT_EQ(game_shell_open_mod_manager(app.get()), 1);
        EXPECT_EQ(app->shell_page, 4u);
        EXPECT_EQ(game_shell_mods_dirty(app.get()), 0) << r.what;
        // The select call takes fixed rows of 64 characters, so the ids are copied into an array
        // of that shape. Zeroing it ends unused rows.
        char ids[32][64] = {};
        for (size_t i = 0; i < r.selection.size(); ++i) std::snprintf(ids[i], 64, "%s", r.selection[i].c_str());
        ASSERT_EQ(orvane_mod_manager_select(app->manager, ids, r.selection.size()), 1) << r.what;
        // Zeroed first, so slot 1, the items source, is the one slot a row can change.
        orvane_asset_source_ids sources{};
        std::snprintf(sources.ids[1], 64, "%s", r.items_source);
        ASSERT_EQ(orvane_mod_manager_set_sources(app->manager, &sources), 1);
        EXPECT_EQ(game_shell_mods_dirty(app.get()), r.dirty) << r.what;
    }
}

// Moves one mod a step in the load order, from both views of the page. A move past either end
// leaves the order and the cursor alone and is no error.
TEST_F(ShellMods, LoadOrderMovesStayInsideTheSelection) {
    struct row {
        const char* what;
        // With 1 the cursor counts rows of the load order; with 0 it counts rows of the folder's
        // catalog.
        uint8_t load_order_view;
        uint32_t cursor;
        int direction;
        std::vector<std::string> expected;
        // In the load order view the cursor follows the moved mod, from 1 to 0 when b goes
        // earlier. In the catalog view it stays, since the catalog rows do not move when the load
        // order changes.
        uint32_t cursor_after;
        const char* notice;
    } rows[] = {
        {"first earlier", 1, 0, -1, {"a", "b", "c"}, 0, ""},
        {"last later", 1, 2, 1, {"a", "b", "c"}, 2, ""},
        {"middle earlier, the cursor follows", 1, 1, -1, {"b", "a", "c"}, 0, ""},
        {"catalog row later", 0, 0, 1, {"b", "a", "c"}, 0, ""},
        {"a mod that is not on", 0, 3, -1, {"a", "b", "c"}, 3, "Enable this mod before changing order"},
    };
    for (const row& r : rows) {
        record_ptr app = record(tree.root, {"a", "b", "c"});
        ASSERT_EQ(game_shell_open_mod_manager(app.get()), 1);
        app->load_order_view = r.load_order_view;
        app->mods_cursor = r.cursor;
        // In the last row the cursor is at catalog row 3, which is d. It is in the folder but not
        // selected, so there is no position to move and the page gives an error notice.
        game_shell_move_mod(app.get(), r.direction);
        EXPECT_EQ(staged(app.get()), r.expected) << r.what;
        EXPECT_EQ(app->mods_cursor, r.cursor_after) << r.what;
        EXPECT_STREQ(app->notice, r.notice) << r.what;
        EXPECT_EQ(app->notice_is_error, r.notice[0] ? 1 : 0) << r.what;
    }
}

TEST_F(ShellMods, TurningAModOffTakesItsDependentsAndRequestsAnApply) {
    record_ptr app = record(tree.root, {"a", "d", "e"});
    ASSERT_EQ(game_shell_open_mod_manager(app.get()), 1);
    game_shell_toggle_now(app.get(), "a");
    // a is needed by d, and d by e, so all three go. The title names a and counts the other two.
    EXPECT_EQ(staged(app.get()), std::vector<std::string>{});
    EXPECT_STREQ(app->loading_title, "Turning off Mod a and 2 mods that need it");
    EXPECT_STREQ(app->notice, "Loading: Turning off Mod a and 2 mods that need it");
    // Action 4 asks the loop to apply the staged selection. The toggle itself loads nothing, which
    // is why this test needs no window.
    EXPECT_EQ(app->pending_mod_action, 4);

    // No loop runs here to take up the request, so it is cleared by hand. Otherwise the check
    // below could pass on the old value.
    app->pending_mod_action = 0;
    game_shell_toggle_now(app.get(), "e");
    // e brings in what it needs, each mod after the one it depends on. The title still names just
    // the mod the player chose.
    EXPECT_EQ(staged(app.get()), (std::vector<std::string>{"a", "d", "e"}));
    EXPECT_STREQ(app->loading_title, "Turning on Mod e");
    EXPECT_EQ(app->pending_mod_action, 4);

    // A refused enable changes nothing and requests nothing.
    app->pending_mod_action = 0;
    // The folder is written after the manager has listed the mods, so the refresh below is needed
    // before this id can be toggled. Its dependency "ghost" is not in the folder, so the enable is
    // refused.
    tree.folder_mod("lonely", mod_manifest_text("lonely", needs("ghost")));
    ASSERT_EQ(orvane_mod_manager_refresh(app->manager), 1);
    testing::internal::CaptureStderr();
    game_shell_toggle_now(app.get(), "lonely");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(app->pending_mod_action, 0);
    EXPECT_EQ(app->notice_is_error, 1);
    EXPECT_EQ(err, "mod selection rejected: " + std::string(app->notice) + "\n");
    EXPECT_EQ(staged(app.get()), (std::vector<std::string>{"a", "d", "e"}));
}

// Without staged changes the exit takes effect at once. With them the page stays, the prompt opens
// and the destination is remembered until the player answers.
TEST_F(ShellMods, LeavingWithStagedChangesAsksFirst) {
    struct row {
        // As the unstaged rows show, 3 quits, 1 goes to page 3, 2 goes to page 0, and 4 stays on
        // the mods page and keeps the manager.
        uint32_t destination;
        bool stage;
        uint32_t page;
        uint32_t quit;
        bool prompt;
        bool manager_kept;
    } rows[] = {
        {3, true, 4, 0, true, true},
        {1, true, 4, 0, true, true},
        {3, false, 0, 1, false, false},
        {1, false, 3, 0, false, false},
        {2, false, 0, 0, false, false},
        {4, false, 4, 0, false, true},
    };
    for (const row& r : rows) {
        record_ptr app = record(tree.root, {"a"});
        ASSERT_EQ(game_shell_open_mod_manager(app.get()), 1);
        if (r.stage) {
            ASSERT_EQ(orvane_mod_manager_enable(app->manager, "b"), 1);
        }
        testing::internal::CaptureStdout();
        game_shell_mod_exit(app.get(), r.destination);
        const std::string out = testing::internal::GetCapturedStdout();
        SCOPED_TRACE("destination " + std::to_string(r.destination) + (r.stage ? " staged" : ""));
        EXPECT_EQ(app->shell_page, r.page);
        EXPECT_EQ(app->quit, r.quit);
        EXPECT_EQ(app->exit_prompt, r.prompt ? 1 : 0);
        // Holds a destination while the prompt is open and is 0 otherwise, so a direct exit leaves
        // nothing for a later prompt to act on.
        EXPECT_EQ(app->pending_destination, r.prompt ? r.destination : 0u);
        EXPECT_EQ(app->manager != nullptr, r.manager_kept);
        EXPECT_EQ(out, r.prompt ? "mod changes pending: choose Apply, Discard or Keep editing\n" : "");
        // Raised on both paths, whether the exit happens or the prompt opens.
        EXPECT_EQ(app->input_reset, 1u);
    }
}

TEST_F(ShellMods, StampFollowsAPathsStatus) {
    const std::string pack = tree.file("a/content.pack", std::string("1234"));
    auto stamp_of = [](const std::string& path) {
        // The stamp is folded into the caller's value, so several paths can be chained into one.
        // This start value is the 64-bit FNV offset basis.
        uint64_t stamp = 0xcbf29ce484222325ULL;
        game_shell_mod_path_stamp(&stamp, path.c_str());
        return stamp;
    };
    const uint64_t first = stamp_of(pack);
    EXPECT_EQ(stamp_of(pack), first) << "an unchanged file keeps its stamp";
    // One byte longer than before, so the file differs in size and the check does not hang on how
    // finely the file system records change times.
    tree.file("a/content.pack", std::string("12345"));
    const uint64_t touched = stamp_of(pack);
    EXPECT_NE(touched, first);
    std::filesystem::remove(pack);
    const uint64_t missing = stamp_of(pack);
    EXPECT_NE(missing, touched);
    // A missing path folds in four zero words.
    uint64_t expected = 0xcbf29ce484222325ULL;
    // FNV-1a xors a word in and then multiplies by the prime. Xor with zero changes nothing, so
    // four zero words leave four multiplications.
    for (int i = 0; i < 4; ++i) expected *= 0x100000001b3ULL;
    EXPECT_EQ(missing, expected);
}

// Drives the watch with made-up times, so no real waiting is needed. Polls less than 250 ms after
// the last one are skipped, and a reload is asked for once the stamp has held for 500 ms: seen at
// 1550, due at 2050.
TEST_F(ShellMods, WatchReloadsOnceAfterTheFolderSettles) {
    record_ptr app = record(tree.root, {});
    app->watch.enabled = 1;
    struct step {
        uint64_t now;
        const char* edit;  // a file rewritten before the poll, or null
        uint8_t action;
    } steps[] = {
        {1000, nullptr, 0},  // the first poll stores the stamp, whatever the folders hold
        {1100, "x", 0},      // under 250 ms since the last poll: no poll at all
        {1250, nullptr, 0},  // sees the first edit
        {1550, "xy", 0},     // a second edit 300 ms later moves the change time
        {1800, nullptr, 0},  // stable for 250 ms only
        {2049, nullptr, 0},  // too early to poll again
        {2050, nullptr, 3},  // stable for 500 ms since the poll that saw the last edit
        {2300, nullptr, 0},  // one reload per change
    };
    for (const step& s : steps) {
        if (s.edit) tree.file("b/content.pack", std::string(s.edit));
        // Cleared before each poll so that every step sees its own request. A request left
        // standing would also stop the watch.
        app->pending_mod_action = 0;
        game_shell_mod_watch_poll(app.get(), s.now);
        EXPECT_EQ(app->pending_mod_action, s.action) << "poll at " << s.now;
    }
    // No step opened the mods page. The watch did so along with its reload request, and the enable
    // below uses the manager that came with it.
    EXPECT_EQ(app->shell_page, 4u);

    // Staged changes or a pending action stop the watch.
    app->pending_mod_action = 0;
    ASSERT_EQ(orvane_mod_manager_enable(app->manager, "a"), 1);
    tree.file("b/content.pack", std::string("xyz"));
    // Six polls from 2600 to 3850 ms, far longer than the 500 ms a change needs to settle, so the
    // missing request is due to the staged mod and not to the clock.
    for (uint64_t now = 2600; now < 4000; now += 250) game_shell_mod_watch_poll(app.get(), now);
    EXPECT_EQ(app->pending_mod_action, 0);
}

TEST_F(ShellMods, PickerBackedFoldersWarnOnceAndReloadOnlyByHand) {
    record_ptr app = record(tree.root, {});
    app->watch.enabled = 1;
    std::snprintf(app->settings.mod_directories[0], 4096, "content://picked/mods");
    app->settings.mod_directory_count = 1;
    testing::internal::CaptureStderr();
    // Twelve polls, each far enough from the last to count. The exact comparison of stderr below
    // therefore also proves that the warning comes once.
    for (uint64_t now = 1000; now < 4000; now += 250) game_shell_mod_watch_poll(app.get(), now);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "mod watch: picker-backed folders require Reload from disk or F5\n");
    EXPECT_STREQ(app->notice, "Picker folders: use Reload from disk or F5 after editing.");
    EXPECT_EQ(app->pending_mod_action, 0);
    // With a picker folder in the list no stamp is stored at all, so the primary folder is not
    // watched either.
    EXPECT_EQ(app->watch.stamp_valid, 0);
    EXPECT_EQ(app->manager, nullptr);
}

// Checks two requests that game_shell_content_changes turns down before it prepares anything,
// which is why a record without a window is enough.
TEST_F(ShellMods, RequestsTheLoopRefuses) {
    // A reload from disk while changes are staged.
    record_ptr app = record(tree.root, {"a"});
    ASSERT_EQ(game_shell_open_mod_manager(app.get()), 1);
    ASSERT_EQ(orvane_mod_manager_enable(app->manager, "b"), 1);
    testing::internal::CaptureStdout();
    app->pending_mod_action = 3;
    game_shell_content_changes(app.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "mod reload rejected: apply or discard staged changes first\n");
    EXPECT_STREQ(app->notice, "Apply or discard staged changes before Reload.");
    EXPECT_EQ(app->notice_is_error, 1);
    // The refused reload keeps the staged mod b, so the player can still apply it or discard it.
    EXPECT_EQ(staged(app.get()), (std::vector<std::string>{"a", "b"}));

    // A driving-profile change while a frontend recording runs; the active profile is no change.
    std::FILE* recording = std::tmpfile();
    // Any open stream will do: the record counts as recording while record_file is not null.
    ASSERT_NE(recording, nullptr);
    app->record_file = recording;
    // Emptied so that the check after the call cannot be met or spoiled by the reload message from
    // above.
    app->notice[0] = '\0';
    // The request holds the profile number plus one, so that 0 can mean no request. 1 + 0 asks for
    // profile 0, the active one, and 1 + 1 further down asks for profile 1.
    app->pending_profile = 1 + 0;
    app->pending_mod_action = 3;
    game_shell_content_changes(app.get());
    EXPECT_STREQ(app->notice, "") << "asking for the active profile does nothing";
    EXPECT_EQ(app->pending_mod_action, 0) << "a profile request drops the mod action of the same frame";
    app->pending_profile = 1 + 1;
    game_shell_content_changes(app.get());
    EXPECT_STREQ(app->notice, "Finish recording before changing driving profile");
    EXPECT_EQ(app->settings.driving_profile, 0);
    EXPECT_EQ(app->replacement, nullptr);
    // Cleared before the stream is closed, so the record is not left with a pointer to a closed
    // file when it is freed.
    app->record_file = nullptr;
    std::fclose(recording);
}

TEST_F(ShellMods, DetailLineNamesTheStagedMods) {
    record_ptr app = record(tree.root, {});
    ASSERT_EQ(game_shell_open_mod_manager(app.get()), 1);
    char detail[512];
    game_shell_prepare_detail(app.get(), detail);
    EXPECT_STREQ(detail, "No mods: original game content");
    ASSERT_EQ(orvane_mod_manager_enable(app->manager, "b"), 1);
    game_shell_prepare_detail(app.get(), detail);
    EXPECT_STREQ(detail, "1 mod: Mod b");
    // d needs a, which is not on yet, so one enable adds two mods. a is placed before d and after
    // b, which was already on, giving the order b, a, d.
    ASSERT_EQ(orvane_mod_manager_enable(app->manager, "d"), 1);
    game_shell_prepare_detail(app.get(), detail);
    EXPECT_STREQ(detail, "3 mods: Mod b, Mod a, Mod d");
}

// A name with a line break and terminal escapes is shown with them escaped: in the detail line
// and in the label the rows and loading titles use.
TEST_F(ShellMods, NamesAreShownWithControlCharactersEscaped) {
    tree.folder_mod("loud", R"({"id":"loud","name":"Loud\nName\u001b[2J","version":"1.0.0","api_version":1,)"
                            R"("pack":"content.pack"})");
    record_ptr app = record(tree.root, {});
    ASSERT_EQ(game_shell_open_mod_manager(app.get()), 1);
    ASSERT_EQ(orvane_mod_manager_enable(app->manager, "loud"), 1);
    char detail[512];
    game_shell_prepare_detail(app.get(), detail);
    EXPECT_STREQ(detail, "1 mod: Loud\\nName\\x1B[2J");
    EXPECT_STREQ(game_shell_mod_label(app->manager, "loud"), "Loud\\nName\\x1B[2J");
}

// Tries to remove archives by id. A mod that is still on is refused first, ids that would form a
// path are refused next, and just the plain id of an archive in the primary folder deletes a file.
TEST_F(ShellMods, ArchiveRemovalOnlyFormsNamesFromValidIds) {
    // The primary folder is "<root>/mods"; "<root>/keep.zip" lies outside it.
    tree.zip_mod("mods/z", {});
    // "../keep" with ".zip" added would reach this file from the mods folder, so its survival at
    // the end shows that no such path was used.
    const std::string outside = tree.file("keep.zip", std::string("outside"));
    record_ptr app = record(tree.path("mods"), {"a"});
    struct row {
        const char* id;
        int removed;
        const char* notice;
    } rows[] = {
        {"a", 0, "a is still on; nothing removed."},
        {"../keep", 0, "Could not remove archive"},
        {"mods/../keep", 0, "Could not remove archive"},
        {"", 0, "Could not remove archive"},
        {"missing", 0, "Could not remove archive"},
        {"z", 1, "Archive removed"},
    };
    // The rows share one record, so each call must replace the notice of the one before. The last
    // row also has to clear the error flag the refusals set.
    for (const row& r : rows) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(game_shell_store_remove_archive(app.get(), r.id), r.removed) << r.id;
        testing::internal::GetCapturedStdout();
        EXPECT_STREQ(app->notice, r.notice) << r.id;
        EXPECT_EQ(app->notice_is_error, r.removed ? 0 : 1) << r.id;
    }
    EXPECT_FALSE(std::filesystem::exists(tree.path("mods/z.zip")));
    EXPECT_TRUE(std::filesystem::exists(outside));
}

}  // namespace
