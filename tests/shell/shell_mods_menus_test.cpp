// Mods in the running shell over menus.pack: the mod load at start, and new content prepared
// behind the loading screen and committed in one swap (the old content freed once, the record's
// pointers re-aimed, the records keyed by the new identity). The loading screen's result is
// forced for the cancel case by a link-time wrapper that otherwise runs it unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "devruns/aid_hooks.h"
#include "shell/game_application.h"
#include "shell/game_shell_fixture.h"
#include "shell/shell_mods.h"
#include "mod_loader/mods_load.h"
#include "mods/mod_identity_record.h"
#include "platform/launch_options.h"
#include "support/mod_tree.h"

namespace {
// The wrapper reads this after the worker has finished. SetUp clears it, so a test that stops
// early while it is true cannot cancel the preparations of the next one.
bool force_cancel = false;
}

// The linker's wrap option sends calls of the mangled name to the __wrap_ symbol and resolves the
// __real_ one to the wrapped function. The text after either prefix is the C++ mangled signature,
// so a changed parameter list needs both names changed too. extern "C" keeps the compiler from
// mangling them again.
extern "C" int __real__Z25orvane_loading_run_detailP10SDL_WindowP12SDL_RendererPKcS4_PKS4_jPFiPvP15orvane_load_jobES7_(
    SDL_Window*, SDL_Renderer*, const char*, const char*, const char* const*, uint32_t, orvane_load_job_fn, void*);

// The worker runs to its end; a forced cancel then answers as if the player had pressed Escape.
extern "C" int __wrap__Z25orvane_loading_run_detailP10SDL_WindowP12SDL_RendererPKcS4_PKS4_jPFiPvP15orvane_load_jobES7_(
    SDL_Window* window, SDL_Renderer* renderer, const char* title, const char* detail, const char* const* phases,
    uint32_t count, orvane_load_job_fn job, void* data) {
    const int result =
        __real__Z25orvane_loading_run_detailP10SDL_WindowP12SDL_RendererPKcS4_PKS4_jPFiPvP15orvane_load_jobES7_(
            window, renderer, title, detail, phases, count, job, data);
    return force_cancel ? -1 : result;
}

namespace {

const std::string script_manifest =
    R"({"id":"s","name":"Script Mod","version":"1.0.0","api_version":1,"script":"main.lua"})";

// Adds one script mod, left off, and a settings file path to the base fixture. Each test writes
// its own settings.json before it starts the shell.
class ShellModsRun : public GameShell {
protected:
    void SetUp() override {
        GameShell::SetUp();
        force_cancel = false;
        // Aid runs need this variable before they write settings.json. The tests that read the
        // saved selection back depend on it.
        setenv("TOVA_AID_PERSIST_SETTINGS", "1", 1);
        mods = (work / "data" / "mods").string();
        // The right operand has to be a path: mods is a std::string, and operator/ is found
        // through the path argument.
        std::filesystem::create_directories(mods / std::filesystem::path("s"));
        write(mods + "/s/mod.json", script_manifest);
        write(mods + "/s/main.lua", "-- nothing to do\n");
        settings_path = (work / "data" / "settings.json").string();
    }
    // The variable belongs to the whole process, so it is removed here to keep it from reaching
    // tests of other fixtures.
    void TearDown() override {
        unsetenv("TOVA_AID_PERSIST_SETTINGS");
        GameShell::TearDown();
    }

    // The stream closes on return, so the text is on disk before the shell reads it. Binary mode
    // keeps the bytes as given, and truncation lets a test replace a file it wrote earlier.
    static void write(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }

    // settings.json with these mods on and, optionally, a drivers source.
    void save_settings(std::initializer_list<const char*> ids, const char* drivers = "") {
        orvane_settings s;
        orvane_settings_defaults(&s);
        // mod_count serves as the write index, so the ids are saved in the order given, which is
        // the load order. An id longer than 63 characters would be cut.
        for (const char* id : ids) std::snprintf(s.mods[s.mod_count++], 64, "%s", id);
        std::snprintf(s.asset_sources[0], 64, "%s", drivers);
        // A failed ASSERT leaves only this helper. The failure is recorded, but the calling test
        // goes on.
        ASSERT_EQ(orvane_settings_save(settings_path.c_str(), &s), 1);
    }

    // Every pointer-sized word of the content part that still aims into the freed replacement.
    int stale_words(const void* freed) const {
        // Reads the record as an array of words instead of naming members, so a pointer added
        // before `base` is covered without a change here. The freed address is used for the range
        // check and is not dereferenced.
        const auto* words = reinterpret_cast<const uintptr_t*>(app);
        const uintptr_t begin = reinterpret_cast<uintptr_t>(freed);
        int stale = 0;
        // The content part is what lies before `base`, so the scan stops at that member's offset.
        // Pointers placed after it are not counted.
        for (size_t i = 0; i < offsetof(game_application, base) / sizeof(uintptr_t); ++i)
            if (words[i] >= begin && words[i] < begin + sizeof(game_application)) ++stale;
        return stale;
    }

    std::string mods;
    std::string settings_path;
};

// Each row saves the same selection, starts the shell with other overrides or sources, and
// compares the record with what that start should have loaded.
TEST_F(ShellModsRun, StartLoadsTheEnabledMods) {
    struct row {
        const char* what;
        bool no_mods;
        const char* drivers;
        // -1 means the shell is running and app is set. Another value is the status the start
        // ended with, and app stays null.
        int status;
        const char* out;  // a line stdout must hold
        const char* err;  // a line stderr must hold
        bool loaded;
    } rows[] = {
        {"a script mod", false, "", -1, "mod scripts: 1 of 1 active\n", "", true},
        {"--no-mods", true, "", -1, "", "", false},
        {"a source the mods cannot give", false, "other", 1, "", "could not allocate or compose enabled mods\n", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        save_settings({"s"}, r.drivers);
        const std::string before = read_file(settings_path);
        orvane_settings_overrides overrides{};
        overrides.no_mods = r.no_mods ? 1 : 0;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = game_shell_start(&pack->view, &aid, &overrides, &app);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, r.status);
        EXPECT_NE(out.find(r.out), std::string::npos) << out;
        EXPECT_NE(err.find(r.err), std::string::npos) << err;
        EXPECT_EQ(read_file(settings_path), before) << "the start never rewrites the selection";
        // A start that ended by itself left no record, so there is nothing to settle or close for
        // this row.
        if (status != -1) {
            EXPECT_EQ(app, nullptr);
            continue;
        }
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(app->mods != nullptr, r.loaded);
        // With --no-mods the running selection is empty, while saved_settings below still holds
        // the one mod from the file. Keeping the two apart is what lets a later save preserve the
        // player's choice.
        EXPECT_EQ(app->settings.mod_count, r.loaded ? 1 : 0);
        EXPECT_EQ(app->saved_settings.mod_count, 1);
        EXPECT_EQ(app->race_scripts, app->scripts);
        EXPECT_EQ(app->scripts != nullptr, r.loaded);
        // Without mods the pack pointer aims at the record's own `base`; with mods it aims at the
        // pack the loaded mods own.
        EXPECT_EQ(app->pack, r.loaded ? orvane_mods_pack(app->mods) : &app->base);
        EXPECT_EQ(orvane_mod_identity_current()->count, r.loaded ? 1u : 0u);
        if (r.loaded) {
            EXPECT_STREQ(orvane_mod_identity_current()->entries[0].id, "s");
        }
        settle();
        // The next row starts into the same app pointer, so this shell has to end first.
        close();
    }
}

// Runs prepare and commit as two separate calls, so the replacement can be looked at between them,
// then turns the mod off again through the loop's own entry point.
TEST_F(ShellModsRun, ApplyNowSwapsInTheNewContent) {
    save_settings({});
    ASSERT_TRUE(start());
    settle();
    ASSERT_EQ(game_shell_open_mod_manager(app), 1);
    ASSERT_EQ(orvane_mod_manager_enable(app->manager, "s"), 1);
    // Leaves the loading title in the record, which the test passes to the preparation itself
    // instead of waiting for the loop to take up the request.
    game_shell_apply_now(app, "Turning on Script Mod");

    // The commit is watched through the replacement it consumes.
    const orvane_asset_pack* old_pack = app->pack;
    const orvane_course_3d_host* old_host = app->course_host;
    ASSERT_NE(old_host, nullptr);
    testing::internal::CaptureStdout();
    // On success the new content waits in app->replacement and the running content is still in
    // use. The commit further down is what exchanges them.
    ASSERT_EQ(game_application_prepare_async(app, 0, 0, app->loading_title), 1);
    // The replacement has a 3D course host of its own, made as at start-up.
    const orvane_course_3d_host* new_host = app->replacement->course_host;
    ASSERT_NE(new_host, nullptr);
    EXPECT_NE(new_host, old_host);
    // Kept as a bare address because the commit frees the replacement and clears the member.
    // Afterwards it serves only as the start of the range that stale_words looks for.
    const void* replacement = app->replacement;
    // A store download in progress goes with the old content.
    const std::string download = (work / "data" / "store-download.part").string();
    write(download, "partial");
    std::snprintf(app->download_path, sizeof app->download_path, "%s", download.c_str());
    ASSERT_EQ(game_application_commit_mods(app, nullptr, 0), 1);
    EXPECT_FALSE(std::filesystem::exists(download));
    EXPECT_STREQ(app->download_path, "");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("mod selection validated: count=1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("mod selection applied: count=1; records and ghosts use this content identity\n"),
              std::string::npos)
        << out;

    EXPECT_EQ(app->replacement, nullptr);
    EXPECT_EQ(app->candidate, nullptr);
    ASSERT_NE(app->mods, nullptr);
    EXPECT_NE(app->pack, old_pack);
    EXPECT_EQ(app->pack, orvane_mods_pack(app->mods));
    // The host built during preparation is taken over by pointer, not built a second time at the
    // commit.
    EXPECT_EQ(app->course_host, new_host);
    EXPECT_EQ(app->race_scripts, app->scripts);
    EXPECT_NE(app->scripts, nullptr);
    EXPECT_EQ(app->settings.mod_count, 1);
    EXPECT_STREQ(app->settings.mods[0], "s");
    EXPECT_EQ(app->shell_page, 4u);
    EXPECT_STREQ(app->notice, "Applied and saved 1 mods");
    EXPECT_NE(read_file(settings_path).find("\"s\""), std::string::npos) << read_file(settings_path);
    // Records follow the new content's identity.
    EXPECT_EQ(std::memcmp(orvane_mod_identity_current(), orvane_mods_identity(app->mods), sizeof(orvane_mod_identity)),
              0);
    // Nothing of the record aims into the replacement any more, and the shell runs on.
    EXPECT_EQ(stale_words(replacement), 0);
    // A null or otherwise wrong pointer would pass the stale count, so these three are checked for
    // their exact target inside the record.
    EXPECT_EQ(app->flow.config.slots, app->slots);
    EXPECT_EQ(app->audio_stream.buffer, app->audio_commands);
    EXPECT_EQ(app->aid, &app->aid_copy);
    iterate(5);

    // Turned off at once through the loop: the same swap back to the original content.
    game_shell_toggle_now(app, "s");
    testing::internal::CaptureStdout();
    game_shell_content_changes(app);
    testing::internal::GetCapturedStdout();
    // The notice is built from the loading title the toggle left and the number of mods on after
    // the swap, here 0.
    EXPECT_STREQ(app->notice, "Done: Turning off Script Mod. 0 mods on.");
    EXPECT_EQ(app->mods, nullptr);
    EXPECT_EQ(app->scripts, nullptr);
    // With no mods left the pack goes back to the address of the record's own `base`, as after a
    // start without mods.
    EXPECT_EQ(app->pack, &app->base);
    EXPECT_EQ(orvane_mod_identity_current()->count, 0u);
    iterate(5);
    EXPECT_EQ(close(), 1) << "an aid run without its PASS line still ends with 1";
}

// Goes through two failures at different stages: a cancel, which drops the prepared content, and a
// failed save at the commit, which keeps it. In both the running pack and the settings file stay
// as they were.
TEST_F(ShellModsRun, FailedPreparationsLeaveTheRunningContent) {
    save_settings({});
    ASSERT_TRUE(start());
    settle();
    ASSERT_EQ(game_shell_open_mod_manager(app), 1);
    ASSERT_EQ(orvane_mod_manager_enable(app->manager, "s"), 1);
    const orvane_asset_pack* old_pack = app->pack;
    const std::string before = read_file(settings_path);

    // Cancelled behind the loading screen.
    force_cancel = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(game_application_prepare_async(app, 0, 1, nullptr), 0);
    testing::internal::GetCapturedStdout();
    // Cleared before the next preparation, which has to succeed for the commit failure to be
    // reached.
    force_cancel = false;
    EXPECT_STREQ(app->notice, "Cancelled. Previous mods remain active.");
    EXPECT_EQ(app->replacement, nullptr);
    EXPECT_EQ(app->candidate, nullptr);
    EXPECT_EQ(app->shell_page, 4u);

    // A settings file that cannot be written.
    testing::internal::CaptureStdout();
    // The same call now succeeds without enabling the mod again, because the cancel left the
    // staged selection in the manager.
    ASSERT_EQ(game_application_prepare_async(app, 0, 1, nullptr), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(app->shell_page, 5u) << "the review page shows the validated order";
    // The whole path buffer is put aside and copied back at the end, so the frames that follow
    // work with the real settings path again. The folder "missing" is not created, which makes the
    // save fail.
    char kept[GAME_SHELL_PATH_SIZE];
    std::memcpy(kept, app->settings_path, sizeof kept);
    std::snprintf(app->settings_path, sizeof app->settings_path, "%s", (work / "missing" / "settings.json").c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(game_application_commit_mods(app, nullptr, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "mod selection save failed; previous mods remain active\n");
    EXPECT_STREQ(app->notice, "Cannot save mod selection; previous mods remain active");
    EXPECT_EQ(app->notice_is_error, 1);
    EXPECT_EQ(app->mods, nullptr);
    // The save comes before the swap takes effect, so a failed save leaves both the running pack
    // and the selection in memory untouched.
    EXPECT_EQ(app->pack, old_pack);
    EXPECT_EQ(app->settings.mod_count, 0);
    EXPECT_EQ(read_file(settings_path), before);
    EXPECT_NE(app->replacement, nullptr) << "the prepared pair still waits";
    std::memcpy(app->settings_path, kept, sizeof kept);
    // The shell has to keep drawing with the prepared content still held beside the running one.
    iterate(3);
}

// Destination 3 is quitting. It has to survive the prompt and the review page, and quit is raised
// once the new content is committed.
TEST_F(ShellModsRun, ApplyFromTheExitPromptLeavesTowardItsDestination) {
    save_settings({});
    ASSERT_TRUE(start());
    settle();
    ASSERT_EQ(game_shell_open_mod_manager(app), 1);
    ASSERT_EQ(orvane_mod_manager_enable(app->manager, "s"), 1);
    testing::internal::CaptureStdout();
    game_shell_mod_exit(app, 3);
    EXPECT_EQ(app->quit, 0u);
    EXPECT_EQ(app->exit_prompt, 1);
    // The prompt's Apply validates, the review page's A commits.
    game_shell_mod_action(app, 1);
    EXPECT_EQ(app->shell_page, 5u);
    game_shell_mod_action(app, 2);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("mod changes pending: choose Apply, Discard or Keep editing\n"), std::string::npos) << out;
    EXPECT_NE(out.find("mod selection validated: count=1; awaiting confirmation\n"), std::string::npos) << out;
    EXPECT_EQ(app->quit, 1u);
    EXPECT_EQ(app->exit_prompt, 0);
    EXPECT_NE(app->mods, nullptr);
}

TEST_F(ShellModsRun, ReloadFromDiskKeepsTheSelectionAndCursor) {
    save_settings({"s"});
    testing::internal::CaptureStdout();
    ASSERT_TRUE(start());
    settle();
    ASSERT_EQ(game_shell_open_mod_manager(app), 1);
    // Rewritten after the start, so the running script and the file differ and the reload has
    // something to pick up.
    write(mods + "/s/main.lua", "-- changed on disk\n");
    app->mods_cursor = 1;
    // A copy, since the reload changes what orvane_mod_identity_current() reports.
    const orvane_mod_identity before = *orvane_mod_identity_current();
    // Action 3 is the reload from disk. It is set directly, as a key or the watch would request
    // it, and game_shell_content_changes carries it out.
    app->pending_mod_action = 3;
    game_shell_content_changes(app);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("mod reload applied: content rebuilt from disk; selection saved\n"), std::string::npos) << out;
    EXPECT_STREQ(app->notice, "Reloaded content from disk. Selection saved.");
    EXPECT_EQ(app->mods_cursor, 1u);
    EXPECT_EQ(app->settings.mod_count, 1);
    // The script changed, so records move to another identity.
    EXPECT_NE(std::memcmp(&before, orvane_mod_identity_current(), sizeof before), 0);
    iterate(3);
}

}  // namespace
