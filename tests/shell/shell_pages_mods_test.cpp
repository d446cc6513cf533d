// The mods pages' input on an application record without a window: the store view's rows and
// notices, removing an installed archive, the exit prompt, the load-order view, the review page,
// the choosers (and their refusal in automated runs), the workshop row, and a workshop test drive
// that swaps the 3D course host and puts it back. The store and library operations belong to
// another part of the shell: link-time doubles count their calls here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <SDL3/SDL_events.h>

#include "shell/game_application.h"
#include "shell/shell_mods.h"
#include "shell/shell_pages.h"
#include "platform/menu_input.h"
#include "host3d/course_host.h"
#include "mod_manager/mod_store.h"
#include "mod_manager/mods_menu.h"
#include "platform/file_dialogs.h"
#include "platform/settings.h"
#include "support/host3d_pack.h"
#include "support/mod_tree.h"
#include "workshop/course_editor_host.h"

namespace {
// Both counters are raised by the link-time doubles below. They are globals and outlive a test, so
// SetUp and the row loop set them to zero; a count in a row's check therefore covers that row
// alone.
int store_loads = 0, store_adds = 0;
}

// The symbol is the Itanium-mangled form of game_shell_store_load(game_application*) behind the
// linker's __wrap_ prefix; 21 and 16 are the lengths of the two names. A change to the function's
// name or parameters needs this spelling changed too, or calls no longer reach the double. extern
// "C" keeps the compiler from mangling the name a second time.
extern "C" void __wrap__Z21game_shell_store_loadP16game_application(game_application*) { ++store_loads; }
// PKc in the symbol is the second parameter, const char*.
extern "C" void __wrap__Z20game_shell_store_addP16game_applicationPKc(game_application*, const char*) { ++store_adds; }

namespace {

constexpr uint16_t A = ORVANE_BUTTON_A, B = ORVANE_BUTTON_B, DOWN = ORVANE_BUTTON_DOWN,
                   SELECT = ORVANE_BUTTON_SELECT, START = ORVANE_BUTTON_START, L = 0x100, R = 0x200;

// Releases what a record gathered during a test. The two shell calls take the whole record, so
// they come before its manager and catalog are freed, and the record itself goes last. The manager
// can already be null here: the rows that discard from the exit prompt end that way.
struct record_free {
    void operator()(game_application* app) const {
        game_shell_discard_mod_candidate(app);
        game_shell_close_course_hosts(app);
        if (app->dialog) orvane_file_dialog_free(app->dialog);
        orvane_mod_manager_free(app->manager);
        // Matches the plain new in store_of; rows without a catalog leave the pointer null, which
        // delete accepts.
        delete app->store_catalog;
        delete app;
    }
};
using record_ptr = std::unique_ptr<game_application, record_free>;

// A chooser that the player cancels at once, so that no dialog stays behind.
void cancelled_chooser(SDL_DialogFileCallback callback, void* request, SDL_Window*, const SDL_DialogFileFilter*, int,
                       bool) {
    // A list whose first pointer is null is SDL's form of a cancelled dialog; a null list would
    // report an error instead. The callback runs before this function returns, so no thread or
    // window is involved.
    static const char* const none[] = {nullptr};
    callback(request, none, -1);
}

// Keeps the manager's order, so comparing the result with a vector checks the load order as well
// as which mods are on.
std::vector<std::string> staged(const game_application* app) {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < orvane_mod_manager_count(app->manager); ++i)
        out.emplace_back(orvane_mod_manager_id(app->manager, i));
    return out;
}

// Gives each test a tree of five mods: the folders a, b, c and y, and the archive z. Tests drive a
// bare record over it through the input functions, without a running loop.
class ModsPages : public ::testing::Test {
protected:
    void SetUp() override {
        store_loads = store_adds = 0;
        for (const char* id : {"a", "b", "c"}) tree.folder_mod(id, mod_manifest_text(id));
        write_z();
        // The one dependency in the tree. It lets the removal of z show that y is turned off along
        // with it.
        tree.folder_mod("y", mod_manifest_text("y", ",\"depends\":[\"z\"]"));
        // The replacement is process-wide, which is why TearDown passes null to take it away
        // again.
        orvane_file_dialog_use_show(cancelled_chooser);
    }
    void TearDown() override { orvane_file_dialog_use_show(nullptr); }

    // An archive mod in the primary folder.
    void write_z() {
        // Separate from SetUp because the row loop calls it again after a row has deleted the
        // archive.
        zip_writer_entry manifest;
        manifest.name = "mod.json";
        manifest.data = text_bytes(mod_manifest_text("z"));
        tree.zip_mod("z", {manifest});
    }

    // The mods page open over the tree with these mods on (and staged).
    record_ptr open(const std::vector<std::string>& enabled) {
        // The braces value-initialise the record, so pointers that a test never sets are null when
        // record_free looks at them.
        record_ptr app(new game_application{});
        orvane_settings_defaults(&app->settings);
        std::snprintf(app->mods_folder, sizeof app->mods_folder, "%s", tree.root.c_str());
        for (const std::string& id : enabled)
            std::snprintf(app->settings.mods[app->settings.mod_count++], 64, "%s", id.c_str());
        // Copied after the ids are written, so the live and the saved selection start out equal
        // and a row begins with no staged change.
        app->saved_settings = app->settings;
        // Comes after the folder and the selection are filled in, as opening the page builds the
        // manager from them. A non-fatal check is used because GoogleTest's fatal ones cannot
        // stand in a function that returns a value.
        EXPECT_EQ(game_shell_open_mod_manager(app.get()), 1);
        return app;
    }

    // A loaded catalog listing these ids, with the store view open.
    static void store_of(game_application* app, const std::vector<std::string>& ids) {
        // The record owns the catalog and record_free deletes it. Call this once for a record: the
        // pointer is overwritten without freeing an earlier catalog.
        app->store_catalog = new orvane_store_catalog{};
        for (const std::string& id : ids)
            std::snprintf(app->store_catalog->entries[app->store_catalog->count++].id, 64, "%s", id.c_str());
        app->store_view = 1;
    }

    // Makes one input call for each word, in order, and returns the result of the last one, or 1
    // when the list is empty.
    static int press(game_application* app, std::initializer_list<uint16_t> presses) {
        int result = 1;
        for (uint16_t p : presses) result = game_shell_mods_pages_input(app, p);
        return result;
    }

    // The plain list's row of an action.
    static uint32_t row_of(const game_application* app, uint32_t action) {
        // The rows depend on app->advanced, so a setup that wants an advanced row must set that
        // flag before it asks for the row's number.
        for (uint32_t r = 0; r < orvane_mod_menu_row_count(app->manager, app->advanced); ++r)
            if (orvane_mod_menu_row(app->manager, r, app->advanced) == action) return r;
        // Records a failure without stopping the test; the caller goes on with row 0.
        ADD_FAILURE() << "no row for action " << action;
        return 0;
    }

    // One tree serves all rows of a test, so files that a row adds or deletes are still added or
    // gone for the next one.
    mod_tree tree;
};

// Table test: each row opens a fresh record, prepares it, feeds its button words, compares the
// notice and then runs its own check. A new case needs just another row, as long as it leaves the
// tree usable for the rows after it.
TEST_F(ModsPages, NoticesAndCursorRules) {
    // Just the row that must save successfully copies this path into its record.
    const std::string settings_path = tree.path("settings.json");
    struct row {
        const char* what;
        // Ids that are on in both the live and the saved settings before the page opens.
        std::vector<std::string> enabled;
        // Runs after the manager exists, so it can stage changes in it; null when the opened page
        // is enough.
        std::function<void(game_application*)> setup;
        std::vector<uint16_t> presses;
        const char* notice;  // null: not checked
        // Gets the record while it is still alive and may press further buttons on it.
        std::function<void(game_application*)> check;
    } rows[] = {
        {"an empty catalog reaches the forget row at 3; the built-in store stays",
         {},
         [](game_application* app) { app->store_view = 1; },
         {DOWN, DOWN, DOWN, DOWN, DOWN, A},
         "The built-in store is always available",
         [](game_application* app) {
             // The forget row lies three below the end of the mod rows, so with no mods it is 0 +
             // 3 = 3. Five DOWNs would give 5 if the cursor did not stop at the last row.
             EXPECT_EQ(app->store_cursor, 3u);
             EXPECT_EQ(app->store_index, 0u);
             // The refusal must not reload the store that is already shown.
             EXPECT_EQ(store_loads, 0);
         }},
        {"forgetting an added store that cannot be saved keeps it",
         {},
         [](game_application* app) {
             app->store_view = 1;
             // Index 0 is the built-in store, so index n belongs to store_urls[n - 1]; 1 is the
             // first added store.
             app->store_index = 1;
             // No settings_path is set in this row, unlike the next one, and the save is expected
             // to fail. Both copies hold the store beforehand so that the check can tell a kept
             // store from a lost one.
             app->settings.store_url_count = app->saved_settings.store_url_count = 1;
             std::snprintf(app->settings.store_urls[0], 4096, "https://one.example/c.json");
             std::snprintf(app->saved_settings.store_urls[0], 4096, "https://one.example/c.json");
             app->store_cursor = 3;
         },
         {A},
         "Cannot save settings; store kept",
         [](game_application* app) {
             // The live settings must still hold the store after the failed save, and the view
             // must still point at it.
             EXPECT_EQ(app->settings.store_url_count, 1);
             EXPECT_EQ(app->store_index, 1u);
         }},
        {"forgetting the second of two stores saves the first alone and loads the built-in store",
         {},
         [&](game_application* app) {
             // One listed mod moves the forget row down by one, to 1 + 3 = 4, where the cursor is
             // put below.
             store_of(app, {"x"});
             std::snprintf(app->settings_path, sizeof app->settings_path, "%s", settings_path.c_str());
             // Index 2 stands for store_urls[1], the second address, so the first must be the one
             // that survives.
             app->store_index = 2;
             app->settings.store_url_count = 2;
             std::snprintf(app->settings.store_urls[0], 4096, "https://one.example/c.json");
             std::snprintf(app->settings.store_urls[1], 4096, "https://two.example/c.json");
             app->saved_settings = app->settings;
             app->store_cursor = 4;
         },
         {A},
         nullptr,
         [&](game_application* app) {
             EXPECT_EQ(app->store_index, 0u);
             // The double counted one call: after the forget the shell asks for the catalog of the
             // store it fell back to.
             EXPECT_EQ(store_loads, 1);
             EXPECT_EQ(app->settings.store_url_count, 1);
             EXPECT_STREQ(app->settings.store_urls[0], "https://one.example/c.json");
             EXPECT_EQ(app->saved_settings.store_url_count, 1);
             orvane_settings read;
             // Reads the file back, since the record alone would not show that the shorter list
             // reached the disk. A fatal check here ends just this lambda, not the whole test.
             ASSERT_EQ(orvane_settings_load(settings_path.c_str(), &read, nullptr), 1);
             EXPECT_EQ(read.store_url_count, 1);
             EXPECT_STREQ(read.store_urls[0], "https://one.example/c.json");
         }},
        {"the row after the mods goes to the next store, wrapping to the built-in one",
         {},
         [](game_application* app) {
             // The two ids fill rows 0 and 1, which makes row 2 the one that changes stores.
             store_of(app, {"x", "z"});
             app->settings.store_url_count = 1;
             // One added store leaves the indices 0 and 1; the step after 1 wraps to 0.
             app->store_index = 1;
             app->store_cursor = 2;
         },
         {A},
         nullptr,
         [](game_application* app) {
             EXPECT_EQ(app->store_index, 0u);
             EXPECT_EQ(store_loads, 1);
         }},
        {"the first remove only asks; B disarms it and keeps the details open",
         {},
         [](game_application* app) {
             // The id is that of the archive in the tree, so the details show a mod that is
             // installed.
             store_of(app, {"z"});
             app->store_detail = 1;
         },
         {DOWN, A},
         "Remove this installed ZIP? Confirm again, or Back to cancel.",
         [](game_application* app) {
             EXPECT_EQ(app->store_remove_armed, 1);
             // This B is used up by the disarming. If it also acted as a normal Back, the details
             // or the store view would close and the checks below would fail.
             press(app, {B});
             EXPECT_EQ(app->store_remove_armed, 0);
             EXPECT_EQ(app->store_detail, 1);
             EXPECT_EQ(app->store_view, 1);
         }},
        {"a confirmed remove of an archive that is off deletes it",
         {},
         [](game_application* app) {
             // The mod is off, so the second A can delete the file at once, without staging an
             // apply. The row loop writes the archive again for the rows that follow.
             store_of(app, {"z"});
             app->store_detail = 1;
         },
         {DOWN, A, A},
         "Archive removed",
         [&](game_application*) { EXPECT_FALSE(std::filesystem::exists(tree.path("z.zip"))); }},
        {"an enabled archive with other changes staged is kept",
         {"z"},
         [](game_application* app) {
             // Staged and never applied, so the selection already differs from the saved one when
             // the removal is confirmed.
             ASSERT_EQ(orvane_mod_manager_enable(app->manager, "a"), 1);
             store_of(app, {"z"});
             app->store_detail = 1;
         },
         {DOWN, A, A},
         "Apply or discard staged load-order changes first.",
         [&](game_application* app) {
             // The refusal comes before anything is scheduled: there is no pending action, and the
             // archive stays on disk.
             EXPECT_EQ(app->notice_is_error, 1);
             EXPECT_EQ(app->pending_mod_action, 0);
             EXPECT_TRUE(std::filesystem::exists(tree.path("z.zip")));
         }},
        {"an enabled archive is turned off with the mods that need it, then removed by the apply",
         {"z", "y"},
         [](game_application* app) {
             store_of(app, {"z"});
             app->store_detail = 1;
         },
         {DOWN, A, A},
         "Loading: Removing Mod z and turning off 1 mods that need it",
         [](game_application* app) {
             // An enabled mod is not deleted straight away. Both z and the dependent y leave the
             // staged list, store_archive remembers which file to take away, and the pending
             // action carries the removal to the apply.
             EXPECT_EQ(app->pending_mod_action, 4);
             EXPECT_STREQ(app->store_archive, "z");
             EXPECT_EQ(staged(app), std::vector<std::string>{});
         }},
        {"only archives of the primary folder are removed here",
         {},
         [](game_application* app) {
             // The id a belongs to a folder mod, so the first A already gets the refusal and never
             // arms the removal.
             store_of(app, {"a"});
             app->store_detail = 1;
         },
         {DOWN, A},
         "Only ZIPs in the primary mods folder can be removed here.",
         [](game_application* app) { EXPECT_EQ(app->store_remove_armed, 0); }},
        {"the file chooser opens outside automated runs; B closes it",
         {},
         [](game_application* app) { app->mods_cursor = row_of(app, ORVANE_MODS_MENU_INSTALL); },
         {A},
         "Choose a mod ZIP archive. B cancels.",
         [](game_application* app) {
             EXPECT_NE(app->dialog, nullptr);
             // An open chooser is modal: DOWN must not move the list beneath it. The B then closes
             // the chooser alone, so page 4 is still shown afterwards.
             press(app, {DOWN});
             EXPECT_EQ(app->mods_cursor, row_of(app, ORVANE_MODS_MENU_INSTALL)) << "the chooser holds the page";
             press(app, {B});
             EXPECT_EQ(app->dialog, nullptr);
             EXPECT_EQ(app->shell_page, 4u);
         }},
        {"an automated run cannot answer the file chooser",
         {},
         [](game_application* app) {
             // A non-null aid marks an automated run. It points into the record itself, so there
             // is nothing extra to free.
             app->aid = &app->aid_copy;
             app->mods_cursor = row_of(app, ORVANE_MODS_MENU_INSTALL);
         },
         {A},
         nullptr,
         [](game_application* app) {
             // The run is marked as failed with a named step, as no player is there to answer a
             // native dialog.
             EXPECT_EQ(app->failed, 1u);
             EXPECT_STREQ(app->failed_step, "native file chooser requested in an automated run");
             EXPECT_EQ(app->dialog, nullptr);
         }},
        {"nor the folder chooser",
         {},
         [](game_application* app) {
             app->aid = &app->aid_copy;
             // Set before row_of is called, because the row is looked up in the list for the
             // current value of the flag.
             app->advanced = 1;
             app->mods_cursor = row_of(app, ORVANE_MODS_MENU_ADD_FOLDER);
         },
         {A},
         nullptr,
         [](game_application* app) {
             EXPECT_STREQ(app->failed_step, "native file chooser requested in an automated run");
         }},
        {"a folder is not added over staged changes",
         {},
         [](game_application* app) {
             ASSERT_EQ(orvane_mod_manager_enable(app->manager, "a"), 1);
             app->advanced = 1;
             app->mods_cursor = row_of(app, ORVANE_MODS_MENU_ADD_FOLDER);
         },
         {A},
         "Apply or discard staged changes before adding a folder.",
         [](game_application* app) { EXPECT_EQ(app->dialog, nullptr); }},
        {"the workshop does not open over staged changes",
         {},
         [](game_application* app) {
             ASSERT_EQ(orvane_mod_manager_enable(app->manager, "a"), 1);
             app->mods_cursor = row_of(app, ORVANE_MODS_MENU_WORKSHOP);
         },
         {A},
         "Apply or discard staged mods before opening the editor.",
         [](game_application* app) {
             EXPECT_EQ(app->editor, nullptr);
             // Set although no editor opened, so the refused A does not go on to act elsewhere.
             EXPECT_EQ(app->input_reset, 1u);
         }},
        {"the store row opens the store view and loads the current store",
         {},
         [](game_application* app) { app->mods_cursor = row_of(app, ORVANE_MODS_MENU_STORE); },
         {A},
         nullptr,
         [](game_application* app) {
             EXPECT_EQ(app->store_view, 1);
             EXPECT_EQ(store_loads, 1);
         }},
        {"the shoulders move the selected mod in the load-order view",
         {"a", "b", "c"},
         [](game_application* app) {
             // The cursor starts on b, the middle of a, b, c, so it can be moved either way.
             app->load_order_view = 1;
             app->mods_cursor = 1;
         },
         {L},
         nullptr,
         [](game_application* app) {
             EXPECT_EQ(staged(app), (std::vector<std::string>{"b", "a", "c"}));
             EXPECT_EQ(app->mods_cursor, 0u);
             // The selected mod carries the cursor with it. L turned a, b, c into b, a, c with the
             // cursor at 0; the first R gives a, b, c at 1 and the second a, c, b at 2. The 0 is
             // an empty word between the two presses.
             press(app, {R, 0, R});
             EXPECT_EQ(staged(app), (std::vector<std::string>{"a", "c", "b"}));
             EXPECT_EQ(app->mods_cursor, 2u);
         }},
        {"START in the load-order view asks for validation",
         {"a"},
         [](game_application* app) { app->load_order_view = 1; },
         {START},
         "Validating pending mod selection",
         [](game_application* app) { EXPECT_EQ(app->pending_mod_action, 1); }},
        {"A on a mod in the modern load-order view opens its actions; the third removes it",
         {"a", "b"},
         [](game_application* app) { app->load_order_view = 1; },
         {A, DOWN, DOWN, A},
         nullptr,
         [](game_application* app) {
             // The menu opened on a, the first mod; two DOWNs reach the third action, and after it
             // has run the menu is closed and b remains.
             EXPECT_EQ(app->action_menu, 0);
             EXPECT_EQ(staged(app), std::vector<std::string>{"b"});
         }},
        {"B on the modern list with nothing staged leaves the settings: their pages are tabs",
         {},
         nullptr,
         {B},
         nullptr,
         [](game_application* app) {
             // Page 0 here against page 3 in the classic row below: the menu style decides where B
             // leads.
             EXPECT_EQ(app->shell_page, 0u);
             EXPECT_EQ(app->notice_pointer, nullptr);
         }},
        {"B on the classic list with nothing staged returns to Enhancements",
         {},
         [](game_application* app) { app->settings.classic_menus = 1; },
         {B},
         nullptr,
         [](game_application* app) {
             EXPECT_EQ(app->shell_page, 3u);
             EXPECT_EQ(app->notice_pointer, nullptr);
         }},
        {"B with staged changes asks; keeping them closes the prompt for good",
         {},
         [](game_application* app) { ASSERT_EQ(orvane_mod_manager_enable(app->manager, "a"), 1); },
         {B, DOWN, DOWN, A},
         nullptr,
         [](game_application* app) {
             // Two DOWNs pass Apply and Discard to reach the third choice. The pending destination
             // has to be cleared as well, otherwise a later apply would still leave the page.
             EXPECT_EQ(app->exit_prompt, 0);
             EXPECT_EQ(app->shell_page, 4u);
             EXPECT_EQ(app->pending_destination, 0u);
             EXPECT_EQ(app->input_reset, 1u) << "the A that closed it acts no further";
             EXPECT_EQ(app->pending_mod_action, 0);
             EXPECT_EQ(staged(app), std::vector<std::string>{"a"});
         }},
        {"discarding from the prompt leaves toward its destination",
         {},
         [](game_application* app) {
             app->settings.classic_menus = 1;
             ASSERT_EQ(orvane_mod_manager_enable(app->manager, "a"), 1);
         },
         {B, DOWN, A},
         nullptr,
         [](game_application* app) {
             // Discard is the second choice, one DOWN away. The manager with its staged changes is
             // gone, so nothing may use app->manager until the page is opened again.
             EXPECT_EQ(app->shell_page, 3u);
             EXPECT_EQ(app->manager, nullptr);
         }},
        {"discarding from the modern prompt leaves the settings",
         {},
         [](game_application* app) { ASSERT_EQ(orvane_mod_manager_enable(app->manager, "a"), 1); },
         {B, DOWN, A},
         nullptr,
         [](game_application* app) {
             EXPECT_EQ(app->shell_page, 0u);
             EXPECT_EQ(app->manager, nullptr);
         }},
        {"the review page commits on A and ignores SELECT",
         {"a"},
         [](game_application* app) { app->shell_page = 5; },
         {SELECT, A},
         nullptr,
         [](game_application* app) {
             // Had SELECT acted, the A after it might have met another page. The action is 2 here,
             // while asking for validation gives 1.
             EXPECT_EQ(app->pending_mod_action, 2);
             EXPECT_EQ(app->load_order_view, 0);
         }},
        {"the advanced switch shows three more rows and the cursor stays on them",
         {},
         [](game_application* app) { app->mods_cursor = row_of(app, ORVANE_MODS_MENU_ADVANCED); },
         {A, DOWN, DOWN, DOWN, DOWN},
         nullptr,
         [](game_application* app) {
             // Four DOWNs are one more than the three rows that appear, so the last one meets the
             // end of the list and must not wrap to the top.
             EXPECT_EQ(app->advanced, 1);
             EXPECT_EQ(app->mods_cursor, orvane_mod_menu_row_count(app->manager, 1) - 1);
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        store_loads = store_adds = 0;
        // Restores the archive that the removal row deleted; it comes before open so that the new
        // manager finds it.
        if (!std::filesystem::exists(tree.path("z.zip"))) write_z();
        record_ptr app = open(r.enabled);
        // Rescans the folder before setup, so that ids staged there are looked up in the current
        // listing.
        ASSERT_EQ(orvane_mod_manager_refresh(app->manager), 1);
        if (r.setup) r.setup(app.get());
        // Keeps the shell's console lines out of the test log; the text is dropped, as rows check
        // the notice instead.
        testing::internal::CaptureStdout();
        for (uint16_t p : r.presses) game_shell_mods_pages_input(app.get(), p);
        testing::internal::GetCapturedStdout();
        // Compared before the check runs, because a check that presses more buttons may change the
        // notice.
        if (r.notice) {
            EXPECT_STREQ(app->notice, r.notice);
        }
        if (r.check) r.check(app.get());
    }
}

TEST_F(ModsPages, TheExitPromptSaysWhatBecomesOfTheChanges) {
    record_ptr app = open({});
    ASSERT_EQ(orvane_mod_manager_enable(app->manager, "a"), 1);
    // Marks the page as opened from the games library, which decides where the second B goes.
    app->library = 1;
    testing::internal::CaptureStdout();
    // The first B raises the prompt and the second answers it like Keep editing, as the two
    // printed lines show.
    press(app.get(), {B, B});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "mod changes pending: choose Apply, Discard or Keep editing\nmod changes kept for editing\n");
    EXPECT_EQ(app->shell_page, 7u) << "the games library shows again";
    testing::internal::CaptureStdout();
    // Opens the prompt directly with destination 3. The choice starts on Apply, so a single A
    // takes it.
    game_shell_mod_exit(app.get(), 3);
    press(app.get(), {A});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(app->pending_mod_action, 1) << "Apply validates first";
    // The destination has to survive the validation step, since the page is left only after the
    // changes are applied.
    EXPECT_EQ(app->pending_destination, 3u);
    EXPECT_EQ(app->quit, 0u);
}

// Follows the course host pointers through a whole drive: the menu's host is set aside, the
// drive's host takes its place, and the same menu object has to come back at the end.
TEST_F(ModsPages, AWorkshopTestDriveSwapsTheHostAndPutsItBack) {
    const std::string data = tree.folder("data");
    // The environment belongs to the whole process, hence the unsetenv at the end.
    setenv("TOVA_DATA_DIR", data.c_str(), 1);
    // Declared before the record, so it is destroyed after it: the hosts that the record closes
    // still have their pack at that moment.
    c3d_pack pack;
    host3d_pack_build_with({}, pack);
    ASSERT_EQ(pack.status, 0);
    record_ptr app = open({});
    app->base = pack.view;
    // Both pointers refer to the record's own copy of the view, so they stay valid as long as the
    // record does.
    app->pack = app->pack_3d = &app->base;
    char message[256] = {};
    app->course_host = orvane_course_3d_host_create(&app->base, message, sizeof message);
    ASSERT_NE(app->course_host, nullptr) << message;
    // Remembered so that the test can prove the very same object returns, not merely some host.
    orvane_course_3d_host* menu_host = app->course_host;

    // The result tells who owns the tick: 0 leaves it to the rest of the shell, 1 means the
    // workshop used it.
    EXPECT_EQ(game_shell_tick_workshop(app.get(), 0), 0) << "no workshop, no tick taken";
    app->mods_cursor = row_of(app.get(), ORVANE_MODS_MENU_WORKSHOP);
    press(app.get(), {A});
    ASSERT_NE(app->editor, nullptr);
    EXPECT_STREQ(app->editor->root, tree.root.c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();  // the drive's host reports the catalog rows it skips
    // A press of A between two empty words. The cast is needed because a braced list must have one
    // element type, and a plain 0 is an int while A is a uint16_t.
    for (uint16_t word : {0, int(A), 0}) EXPECT_EQ(game_shell_tick_workshop(app.get(), word), 1);
    SDL_Event f6{};
    f6.type = SDL_EVENT_KEY_DOWN;
    f6.key.key = SDLK_F6;
    f6.key.down = true;
    // The event is handed to the editor alone, which has no access to the record here; the swap of
    // the record's hosts shows after the next workshop tick.
    ASSERT_EQ(course_editor_host_event(app->editor, &f6, nullptr), 1);
    EXPECT_EQ(game_shell_tick_workshop(app.get(), 0), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("editor test drive: workshop-1\n"), std::string::npos);
    ASSERT_EQ(app->kept_course_host, menu_host) << app->editor->status;
    // The record and the editor now point at one and the same host, while the menu's host waits in
    // kept_course_host.
    EXPECT_EQ(app->course_host, app->editor->drive);
    EXPECT_EQ(orvane_course_3d_host_driving(app->course_host), 1);
    // While the drive runs, the 3D host takes the ticks.
    EXPECT_EQ(game_shell_tick_workshop(app.get(), A), 0);

    // The player leaves the drive: the menu's host comes back and the workshop takes the ticks.
    app->course_host->active = 0;
    // Cleared first, so that the 1 checked below must come from the tick that ends the drive.
    app->input_reset = 0;
    EXPECT_EQ(game_shell_tick_workshop(app.get(), 0), 1);
    EXPECT_EQ(app->course_host, menu_host);
    EXPECT_EQ(app->kept_course_host, nullptr);
    EXPECT_EQ(app->editor->drive, nullptr);
    EXPECT_EQ(app->input_reset, 1u);

    // Leaving the workshop shows the mods saved meanwhile.
    tree.folder_mod("w", mod_manifest_text("w"));
    // The folder w is already on disk, but this manager has not scanned it yet, so the count
    // leaves it out. Finding one more after the workshop closes proves the rescan.
    const uint64_t listed = orvane_mod_manager_catalog(app->manager)->count;
    // The tick that closes the workshop is still taken by it; the one after that goes back to the
    // shell.
    app->editor->active = 0;
    EXPECT_EQ(game_shell_tick_workshop(app.get(), 0), 1);
    EXPECT_EQ(app->editor, nullptr);
    EXPECT_EQ(orvane_mod_manager_catalog(app->manager)->count, listed + 1);
    EXPECT_EQ(game_shell_tick_workshop(app.get(), 0), 0);
    unsetenv("TOVA_DATA_DIR");
}

}  // namespace

// Mods installed or taken away above the list's action rows leave its cursor on the row it was
// on: after a store install the cursor is still on "Store...", a mod row keeps its place.
TEST_F(ModsPages, TheCursorStaysOnItsRowWhenModRowsComeAndGo) {
    struct row {
        const char* what;
        uint32_t action;  // the cursor's action row, or 0 for the first mod row
        bool add;         // a mod added (else one taken away)
    } rows[] = {
        {"a store install", ORVANE_MODS_MENU_STORE, true},
        {"an archive removed", ORVANE_MODS_MENU_STORE, false},
        {"a mod row", 0, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The row's index makes the id, giving n0, n1 and n2, so the rows never share a folder.
        const std::string id = std::string("n") + std::to_string(&r - rows);
        // A mod that is to vanish has to be listed first, so it is written before the page opens.
        if (!r.add) tree.folder_mod(id, mod_manifest_text(id));
        record_ptr app = open({});
        app->shell_page = 4;
        app->mods_cursor = r.action ? row_of(app.get(), r.action) : 0;
        // An empty word runs the page once on the old list, before rows are added or taken away,
        // without moving the cursor.
        press(app.get(), {0});
        const uint32_t before = orvane_mod_menu_mod_rows(app->manager);
        if (r.add) tree.folder_mod(id, mod_manifest_text(id));
        else std::filesystem::remove_all(tree.path(id));
        ASSERT_EQ(orvane_mod_manager_refresh(app->manager), 1);
        // Makes sure the list really changed by one row; otherwise an unmoved cursor would pass
        // for the wrong reason.
        ASSERT_EQ(orvane_mod_menu_mod_rows(app->manager), r.add ? before + 1 : before - 1);
        press(app.get(), {0});
        // The action's row is looked up afresh, as it shifts with the mod rows above it. The first
        // mod row has nothing above it and stays at 0.
        EXPECT_EQ(app->mods_cursor, r.action ? row_of(app.get(), r.action) : 0u);
        // A removed mod is already gone; an added one is deleted so that the next row starts from
        // the same tree.
        if (!r.add) continue;
        std::filesystem::remove_all(tree.path(id));
    }
}
