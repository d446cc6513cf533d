/*
 * Checks how a file dialog request goes from pending to chosen, cancelled or failed, and when it
 * is freed. The fixture swaps the real dialog for record_show, which only stores the callback and
 * request pointer in the global shown. A test then plays the dialog by calling that callback from
 * a second thread, polls the request and frees it. The last test leaves the swap out and goes
 * through SDL itself.
 */
#include "platform/file_dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_timer.h>

namespace {

// The stand-in dialog: keeps what it was shown with; the test reports later, from a thread of
// its own, the way SDL's dialog thread does.
struct shown_dialog {
    SDL_DialogFileCallback callback = nullptr;
    void* request = nullptr;
    std::vector<std::pair<std::string, std::string>> filters;
    bool folder = false;
    int shows = 0;
};
// Each show overwrites the callback and request of the one before, so a test has to answer a
// dialog before it opens the next.
shown_dialog shown;

void record_show(SDL_DialogFileCallback callback, void* request, SDL_Window*, const SDL_DialogFileFilter* filters,
                 int filter_count, bool folder) {
    shown.callback = callback;
    shown.request = request;
    shown.filters.clear();
    for (int i = 0; i < filter_count; ++i) shown.filters.emplace_back(filters[i].name, filters[i].pattern);
    shown.folder = folder;
    ++shown.shows;
}

// What the dialog reports: none (error), an empty list (cancel) or the given paths.
enum class report { error,
                    cancel,
                    paths };

// Answers the dialog shown last. The join means the callback has returned by the time this does,
// so a poll right after it sees the final state and needs no waiting.
void report_from_other_thread(report kind, std::vector<std::string> paths = {}) {
    SDL_DialogFileCallback callback = shown.callback;
    void* request = shown.request;
    std::thread dialog_thread([=] {
        std::vector<const char*> list;
        // These pointers live only as long as the thread's copy of paths, so the callback has to
        // copy the path it keeps before it returns.
        for (const auto& p : paths) list.push_back(p.c_str());
        // SDL ends the list with a null. Without paths that null is the only entry, which is how a
        // cancel looks; an error passes no list at all.
        list.push_back(nullptr);
        callback(request, kind == report::error ? nullptr : list.data(), 0);
    });
    dialog_thread.join();
}

class FileDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        shown = shown_dialog{};
        orvane_file_dialog_use_show(record_show);
    }
    // The show function outlasts a test, and the SDL test below must not reach record_show.
    void TearDown() override { orvane_file_dialog_use_show(nullptr); }
};

TEST_F(FileDialogs, WhatTheDialogReportsBecomesTheState) {
    // Both sides of the length limit: 4095 path bytes and their terminator take 4096, while one
    // byte more turns the choice into a failure.
    const std::string path4095 = "/" + std::string(4094, 'p');
    const std::string path4096 = "/" + std::string(4095, 'p');
    struct case_ {
        const char* name;
        report kind;
        std::vector<std::string> paths;
        int state;
        std::string delivered;
    };
    const case_ cases[] = {
        {"error", report::error, {}, ORVANE_FILE_DIALOG_FAILED, ""},
        {"cancelled", report::cancel, {}, ORVANE_FILE_DIALOG_CANCELLED, ""},
        {"chosen", report::paths, {"/roms/game.vhx"}, ORVANE_FILE_DIALOG_CHOSEN, "/roms/game.vhx"},
        {"first of several", report::paths, {"/a", "/b"}, ORVANE_FILE_DIALOG_CHOSEN, "/a"},
        {"4095 bytes", report::paths, {path4095}, ORVANE_FILE_DIALOG_CHOSEN, path4095},
        {"4096 bytes", report::paths, {path4096}, ORVANE_FILE_DIALOG_FAILED, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orvane_file_dialog* request = orvane_file_dialog_choose(nullptr, "Pelmo Vista ROM", "vhx");
        ASSERT_NE(request, nullptr);
        char out[ORVANE_FILE_DIALOG_PATH_CAPACITY] = "";
        EXPECT_EQ(orvane_file_dialog_poll(request, out, sizeof out), ORVANE_FILE_DIALOG_PENDING);
        report_from_other_thread(c.kind, c.paths);
        EXPECT_EQ(orvane_file_dialog_poll(request, out, sizeof out), c.state);
        if (c.state == ORVANE_FILE_DIALOG_CHOSEN) {
            EXPECT_EQ(std::string(out), c.delivered);
        }
        EXPECT_EQ(orvane_file_dialog_poll(request, out, sizeof out), c.state);  // polling changes nothing
        orvane_file_dialog_free(request);
    }
}

TEST_F(FileDialogs, ShowsTheCallersFilterAndAllFiles) {
    std::string name = "Pelmo Vista ROM", pattern = "vhx";
    orvane_file_dialog* request = orvane_file_dialog_choose(nullptr, name.c_str(), pattern.c_str());
    ASSERT_NE(request, nullptr);
    name.assign("overwritten");  // the request keeps copies
    pattern.assign("zzz");
    using filter = std::pair<std::string, std::string>;
    EXPECT_EQ(shown.filters, (std::vector<filter>{{"Pelmo Vista ROM", "vhx"}, {"All files", "*"}}));
    EXPECT_FALSE(shown.folder);
    // The dialog side still holds the request, so it has to answer as well before the record can
    // go.
    report_from_other_thread(report::cancel);
    orvane_file_dialog_free(request);

    orvane_file_dialog* folder = orvane_file_dialog_choose_folder(nullptr);
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(shown.folder);
    report_from_other_thread(report::paths, {"/mods/extra"});
    char out[64];
    EXPECT_EQ(orvane_file_dialog_poll(folder, out, sizeof out), ORVANE_FILE_DIALOG_CHOSEN);
    EXPECT_STREQ(out, "/mods/extra");
    orvane_file_dialog_free(folder);

    // A missing filter string shows nothing and makes no request.
    EXPECT_EQ(orvane_file_dialog_choose(nullptr, nullptr, "vhx"), nullptr);
    EXPECT_EQ(orvane_file_dialog_choose(nullptr, "ROM", nullptr), nullptr);
    // One file dialog and one folder dialog; a refused call that still showed something would
    // raise the count.
    EXPECT_EQ(shown.shows, 2);
}

TEST_F(FileDialogs, AShortBufferFailsThePollButKeepsThePath) {
    orvane_file_dialog* request = orvane_file_dialog_choose(nullptr, "ROM", "vhx");
    ASSERT_NE(request, nullptr);
    report_from_other_thread(report::paths, {"/roms/g.vhx"});  // 11 bytes and the terminator
    char small[11];
    EXPECT_EQ(orvane_file_dialog_poll(request, small, sizeof small), ORVANE_FILE_DIALOG_FAILED);
    // A null buffer fails the same way. Neither failure uses up the answer, so the poll with 12
    // bytes still gets the whole path.
    EXPECT_EQ(orvane_file_dialog_poll(request, nullptr, 0), ORVANE_FILE_DIALOG_FAILED);
    char fits[12];
    EXPECT_EQ(orvane_file_dialog_poll(request, fits, sizeof fits), ORVANE_FILE_DIALOG_CHOSEN);
    EXPECT_STREQ(fits, "/roms/g.vhx");
    orvane_file_dialog_free(request);
    EXPECT_EQ(orvane_file_dialog_poll(nullptr, fits, sizeof fits), ORVANE_FILE_DIALOG_FAILED);
    orvane_file_dialog_free(nullptr);
}

// The leak checker and the address checker watch both orders of letting go.
TEST_F(FileDialogs, WhicheverSideLetsGoLastFreesTheRecord) {
    // The caller gives up first; the dialog closes later.
    orvane_file_dialog* early = orvane_file_dialog_choose(nullptr, "ROM", "vhx");
    ASSERT_NE(early, nullptr);
    // The dialog has not answered yet, so this must leave the record alive for the callback that
    // follows.
    orvane_file_dialog_free(early);
    report_from_other_thread(report::paths, {"/roms/late.vhx"});

    // Both at once, many times: one of the two frees, never both, never neither.
    for (int round = 0; round < 200; ++round) {
        orvane_file_dialog* request = orvane_file_dialog_choose_folder(nullptr);
        ASSERT_NE(request, nullptr);
        SDL_DialogFileCallback callback = shown.callback;
        // The callback runs while this thread calls free, with no order forced between them, so
        // over the rounds either side may come last.
        std::thread dialog_thread([callback, request] {
            const char* list[] = {"/mods/x", nullptr};
            callback(request, list, 0);
        });
        orvane_file_dialog_free(request);
        dialog_thread.join();
    }
}

TEST(FileDialogsWithSdl, AnUnavailableDialogReportsFailure) {
    // No dialog back end can be had under this driver name: SDL reports an error at once.
    SDL_SetHint(SDL_HINT_FILE_DIALOG_DRIVER, "none-such");
    // SDL picks its video driver in SDL_Init, so the hint has to be set first; dummy needs no
    // display.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    orvane_file_dialog* request = orvane_file_dialog_choose(nullptr, "ROM", "vhx");
    ASSERT_NE(request, nullptr);
    char out[64];
    int state = ORVANE_FILE_DIALOG_PENDING;
    // Gives up after 2000 polls with a delay of at least 1 ms after each, about two seconds; state
    // is then still pending and the check below fails.
    for (int i = 0; i < 2000 && state == ORVANE_FILE_DIALOG_PENDING; ++i) {
        // On some platforms SDL delivers the dialog's answer through the event loop, so it has to
        // run while waiting.
        SDL_PumpEvents();
        state = orvane_file_dialog_poll(request, out, sizeof out);
        if (state == ORVANE_FILE_DIALOG_PENDING) SDL_Delay(1);
    }
    EXPECT_EQ(state, ORVANE_FILE_DIALOG_FAILED);
    orvane_file_dialog_free(request);
    SDL_Quit();
}

}  // namespace
