// The game shell in-process over menus.pack: a hidden aid run on the deterministic clock, driven
// one main-loop iteration at a time with events pushed into SDL's queue.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/game_application.h"
#include "app/game_shell_internal.h"
#include "app/host_handoffs.h"
#include "app/race_start.h"
#include "app/platform/launch_options.h"
#include "frontend/input_replay.h"
#include "hosts/ghost_library.h"
#include "support/fixture_pack.h"
#include "support/menus_pack.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so two files can be compared byte for byte. A file that
// cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Queues an event that needs nothing but its type, such as a quit or a focus change. SDL copies
// the event into its queue, so the local may go out of scope; the next iteration finds it there.
void push(SDL_EventType type) {
    SDL_Event event{};
    event.type = type;
    SDL_PushEvent(&event);
}

// Fills in the scancode and the down flag and leaves the keycode at zero. Code that looks at the
// keycode sees no key here, which is why the F5 test builds its event by hand.
void push_key(SDL_EventType type, SDL_Scancode scancode) {
    SDL_Event event{};
    event.type = type;
    event.key.scancode = scancode;
    event.key.down = type == SDL_EVENT_KEY_DOWN;
    SDL_PushEvent(&event);
}

// The queued event holds the pointer, not a copy of the text, so the string must stay alive until
// an iteration has handled the drop. The callers pass static strings for that reason.
void push_drop(const char* path) {
    SDL_Event event{};
    event.type = SDL_EVENT_DROP_FILE;
    event.drop.data = path;
    SDL_PushEvent(&event);
}

// Filled by log_close_step. It is a global because the close observer is a plain function that
// receives nothing but the step number. It keeps its content between tests, so a test clears it
// before closing.
std::vector<int> close_steps;
void log_close_step(int step) {
    close_steps.push_back(step);
}

// Gives each test its own pack, data directory and shell. A test calls start, usually settle, then
// pushes events and iterates, and reads the application's fields directly. A start that must be
// refused calls game_shell_start itself, since start() records a failure for a status other than
// -1.
class GameShell : public ::testing::Test {
protected:
    // The last argument 0 keeps a driver already chosen in the environment. This runs before the
    // first test starts a shell, so the variable is in place when the shell comes up.
    static void SetUpTestSuite() { setenv("SDL_VIDEO_DRIVER", "dummy", 0); }

    void SetUp() override {
        const char* path = menus_pack_path();
        ASSERT_NE(path, nullptr) << "TOVA_MENUS_PACK is not set";
        pack = fixture_pack_load(path);
        ASSERT_EQ(pack->status, 0);
        // The process id and the test name together keep test processes that run side by side out
        // of each other's folders.
        work = fs::temp_directory_path() /
               ("tova-shell-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier run that was cut short may have left a folder of the same name, and its
        // settings or ghosts would change what the shell finds at start-up.
        fs::remove_all(work);
        fs::create_directories(work / "data");
        setenv("TOVA_DATA_DIR", (work / "data").c_str(), 1);
        // Environment variables belong to the process and outlive a test. Tests below set these
        // four, so each set-up removes them again; without that, one test's persistence or
        // recording would leak into the next.
        unsetenv("TOVA_AID_PERSIST_SETTINGS");
        unsetenv("TOVA_STARTUP_TIMING");
        unsetenv("TOVA_FRONTEND_RECORD");
        unsetenv("TOVA_GP_PROGRESS");
    }

    void TearDown() override {
        // The pointer is null when the test has closed the shell itself or the start was refused.
        // The close comes before the folder is removed, because a running shell can still have a
        // file open there, such as the frontend record.
        if (app) game_application_close(app);
        // The observer is shared by the process; left in place, it would keep logging the closes
        // of later tests.
        game_shell_observe_close(nullptr);
        fs::remove_all(work);
    }

    // Starts the shell as an aid run; false when the main loop could not begin.
    bool start(const orvane_settings_overrides* overrides = nullptr) {
        // A status of -1 means the start went through and the main loop may run; the refused
        // starts further down give 1, the exit status. On -1 the application is left in app, which
        // the iterations and the close then use.
        int status = game_shell_start(&pack->view, &aid, overrides, &app);
        EXPECT_EQ(status, -1);
        return status == -1 && app;
    }

    // An iteration returns 1 to go on and 0 to end the loop, so a test that expects the end calls
    // game_shell_iteration directly. A failed assertion here leaves this helper but not the
    // calling test, which carries on with its next line.
    void iterate(int count) {
        for (int i = 0; i < count; ++i) ASSERT_EQ(game_shell_iteration(app), 1) << app->failed_step;
    }

    // Runs iterations until the flow stands still on the title menu (the first iteration
    // starts the clock and ticks nothing).
    void settle() { iterate(3); }

    // Returns the exit status and clears the pointer, so that TearDown does not close the same
    // application a second time. A test may call start again afterwards.
    int close() {
        int result = game_application_close(app);
        app = nullptr;
        return result;
    }

    std::unique_ptr<fixture_pack_file> pack;
    fs::path work;
    game_shell_aid aid{};
    game_application* app = nullptr;
};

// Captures stderr in two windows, one around the start and one around the first two iterations, to
// show on which side of the start each timing line falls.
TEST_F(GameShell, StartupMarksShellReadyThenFirstMenuFrame) {
    setenv("TOVA_STARTUP_TIMING", "1", 1);
    ::testing::internal::CaptureStderr();
    bool started = start();
    std::string before = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started);
    EXPECT_TRUE(std::regex_search(before, std::regex("startup timing: shell ready [0-9]+\\.[0-9]{3} ms\n")));
    EXPECT_EQ(before.find("first menu frame"), std::string::npos);
    EXPECT_NE(before.find("audio is not available in this build; running without sound\n"), std::string::npos);
    EXPECT_EQ(app->flow.page, uint32_t(ORVANE_PAGE_TITLE_MENU));
    ::testing::internal::CaptureStderr();
    iterate(1);
    iterate(1);
    std::string after = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_search(after, std::regex("startup timing: first menu frame [0-9]+\\.[0-9]{3} ms\n")));
    // The first and the last occurrence being at the same place means there is at most one; with
    // the match above that makes exactly one.
    EXPECT_EQ(after.find("first menu frame"), after.rfind("first menu frame")) << "marked once";
}

TEST_F(GameShell, QuitEndsTheLoopInThatIterationAndTheCloseRunsItsStepsInOrder) {
    ASSERT_TRUE(start());
    settle();
    // Taken before the quit is pushed, so the comparison below shows that the iteration which sees
    // the quit returns before it ticks the menus.
    uint32_t ticks = app->menu_ticks;
    push(SDL_EVENT_QUIT);
    EXPECT_EQ(game_shell_iteration(app), 0);
    EXPECT_EQ(app->quit, 1u);
    EXPECT_EQ(app->failed, 0u);
    EXPECT_EQ(app->menu_ticks, ticks) << "no tick after the quit";
    // The walk that would pass this aid run is not part of this test.
    app->aid_passed = 1;
    game_shell_observe_close(log_close_step);
    // Empties what an earlier close in this process may have logged, right before the close under
    // test.
    close_steps.clear();
    EXPECT_EQ(close(), 0);
    // The steps are numbered 1 to 15. Comparing the whole list catches a step that is left out,
    // repeated or moved, not just a wrong total.
    std::vector<int> expected;
    for (int i = 1; i <= 15; ++i) expected.push_back(i);
    EXPECT_EQ(close_steps, expected);
}

// The quit itself is in order, but aid_passed is still 0, and that alone turns the exit status
// into 1. Tests that expect 0 from close set the field first.
TEST_F(GameShell, AnAidRunThatDidNotPassExitsWithOne) {
    ASSERT_TRUE(start());
    settle();
    push(SDL_EVENT_QUIT);
    EXPECT_EQ(game_shell_iteration(app), 0);
    EXPECT_EQ(close(), 1);
}

TEST_F(GameShell, FocusLossStopsTheTicksAndRegainingItCatchesNothingUp) {
    ASSERT_TRUE(start());
    settle();
    uint32_t ticks = app->menu_ticks;
    iterate(5);
    EXPECT_EQ(app->menu_ticks, ticks + 5) << "one tick per iteration on the aid clock";
    // The loss is handled inside the next iteration, and the tick count is read again after it, so
    // the test does not depend on whether that iteration still ticked.
    push(SDL_EVENT_WINDOW_FOCUS_LOST);
    iterate(1);
    EXPECT_EQ(app->running, 0u);
    ticks = app->menu_ticks;
    // A hundred iterations pass on the aid clock without focus. If that time were kept as a debt,
    // it would show as a burst of ticks after the focus returns.
    iterate(100);
    EXPECT_EQ(app->menu_ticks, ticks);
    push(SDL_EVENT_WINDOW_FOCUS_GAINED);
    // Checks the step of each iteration on its own, since a total could hide one iteration that
    // ran several ticks.
    for (int i = 0; i < 20; ++i) {
        uint32_t before = app->menu_ticks;
        iterate(1);
        EXPECT_LE(app->menu_ticks - before, 1u) << "iteration " << i;
    }
    // Twenty iterations may give 19 ticks: the one that regains the focus is allowed to restart
    // the clock without ticking.
    EXPECT_GE(app->menu_ticks - ticks, 19u);
}

TEST_F(GameShell, LifecycleEventsPauseResumeAndEnd) {
    ASSERT_TRUE(start());
    settle();
    // Set by hand as if a button were down. Going to the background has to clear it, because the
    // release may never arrive while the application is away.
    app->held_word = 0x10;
    push(SDL_EVENT_DID_ENTER_BACKGROUND);
    iterate(1);
    EXPECT_EQ(app->running, 0u);
    EXPECT_EQ(app->held_word, 0u);
    uint32_t ticks = app->menu_ticks;
    iterate(10);
    EXPECT_EQ(app->menu_ticks, ticks);
    push(SDL_EVENT_DID_ENTER_FOREGROUND);
    iterate(1);
    EXPECT_EQ(app->running, 1u);
    // Read after the iteration that handled the return, so the three iterations that follow must
    // give exactly three ticks.
    ticks = app->menu_ticks;
    iterate(3);
    EXPECT_EQ(app->menu_ticks, ticks + 3);
    push(SDL_EVENT_TERMINATING);
    EXPECT_EQ(game_shell_iteration(app), 0);
    EXPECT_EQ(app->quit, 1u);
    EXPECT_EQ(app->failed, 0u);
}

// Both events wait in the queue before the iteration runs, so the key is up again by the time the
// menus tick. The held word alone would lose the press; the latch carries it into that one tick,
// where the down button is 0x80.
TEST_F(GameShell, ATapBetweenFramesReachesTheNextTick) {
    ASSERT_TRUE(start());
    settle();
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_DOWN);
    push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_DOWN);
    iterate(1);
    EXPECT_EQ(app->flow.buttons, 0x80);
    EXPECT_EQ(app->held_word, 0);
    iterate(1);
    EXPECT_EQ(app->flow.buttons, 0) << "the latch was taken by the tick";
}

TEST_F(GameShell, AKeyHeldOverAnInputResetIsIgnoredUntilReleased) {
    ASSERT_TRUE(start());
    settle();
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_DOWN);
    // The key goes down while a reset is pending. Until every button is up, the flow is given 0,
    // and the reset stays set for as long as that takes; here that is five iterations.
    app->input_reset = 1;  // as after a hand-off
    for (int i = 0; i < 5; ++i) {
        iterate(1);
        EXPECT_EQ(app->flow.buttons, 0) << "iteration " << i;
    }
    EXPECT_EQ(app->input_reset, 1u);
    push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_DOWN);
    iterate(1);
    EXPECT_EQ(app->input_reset, 0u);
    // With the reset gone a new press counts at once. Using the up key, 0x40, keeps it apart from
    // the earlier down key, 0x80.
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_UP);
    iterate(1);
    EXPECT_EQ(app->flow.buttons, 0x40);
}

TEST_F(GameShell, TheTitleIntroIsSettledAtOnce) {
    ASSERT_TRUE(start());
    settle();
    // A transition that lands on the title intro in the next tick.
    app->flow.target_page = ORVANE_PAGE_TITLE_INTRO;
    // A timer of 1 runs out in the very next tick, so the page change and the move on to the menu
    // must both happen within that single iteration.
    app->flow.transition_timer = 1;
    app->flow.transition_length = 1;
    iterate(1);
    EXPECT_EQ(app->flow.page, uint32_t(ORVANE_PAGE_TITLE_MENU));
    EXPECT_EQ(app->flow.transition_timer, 0);
}

TEST_F(GameShell, ADropOnTheTitlePageBecomesTheReceivedGhost) {
    ASSERT_TRUE(start());
    settle();
    // Static, because the drop event keeps a pointer into this string. The file itself is not
    // created: the drop just notes the path, and reading it is left to the receive action.
    static std::string ghost;
    ghost = (work / "friend.ghost").string();
    push_drop(ghost.c_str());
    iterate(1);
    EXPECT_STREQ(app->records_notice, "FILE READY - CHOOSE RECEIVED SLOT");
    EXPECT_EQ(std::string(app->received_ghost), ghost);
    static std::string long_path;
    // One slash and 4200 letters make 4201 characters, too many for the shell to keep. The refusal
    // also empties received_ghost, so the ghost dropped before is no longer on offer.
    long_path = "/" + std::string(4200, 'g');
    push_drop(long_path.c_str());
    iterate(1);
    EXPECT_STREQ(app->records_notice, "FILE PATH TOO LONG");
    EXPECT_STREQ(app->received_ghost, "");
}

TEST_F(GameShell, RecordsPageActionsGiveTheirNotices) {
    ASSERT_TRUE(start());
    settle();
    // Queues a page event as a menu action would and runs the one iteration that carries it out.
    // The queue call must return 1, or the checks after it would be looking at the previous
    // action's notice.
    auto act = [&](uint8_t code, int32_t value) {
        ASSERT_EQ(orvane_frontend_flow_queue_event(&app->flow, code, value), 1);
        iterate(1);
    };
    fs::path data = work / "data";
    act(ORVANE_EVENT_EXPORT_GHOST, 1);
    EXPECT_STREQ(app->records_notice, "NO FILE - DROP A GHOST FILE HERE");
    act(ORVANE_EVENT_RECEIVE_GHOST, 1);  // no drop: the data directory's incoming.ghost
    EXPECT_STREQ(app->records_notice, "NO FILE - DROP A GHOST FILE HERE");
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the next action reads it.
    std::ofstream(data / "incoming.ghost") << "not a ghost";
    act(ORVANE_EVENT_RECEIVE_GHOST, 1);
    EXPECT_STREQ(app->records_notice, "INVALID GHOST - SLOT KEPT");
    EXPECT_EQ(app->records_erase_failed, 0);
    // A received slot that cannot be removed (a folder with a file in it).
    char received[4096];
    // Asks the library for the path of received slot 1 instead of spelling it out, so the folder
    // made below sits exactly where the erase looks.
    ASSERT_EQ(orvane_time_trial_ghost_received_path(received, data.c_str(), 1), 1);
    fs::create_directories(fs::path(received) / "inside");
    act(ORVANE_EVENT_ERASE_RECEIVED_GHOST, 1);
    // A failed erase is told through its own flag and leaves the notice empty; the earlier invalid
    // ghost text must be gone.
    EXPECT_EQ(app->records_erase_failed, 1);
    EXPECT_EQ(app->records_notice, nullptr);
    fs::remove_all(received);
    // The slot is now empty. Erasing something that does not exist counts as success and clears
    // the flag left by the failure before it; the same holds for the records and the ghost below.
    act(ORVANE_EVENT_ERASE_RECEIVED_GHOST, 1);
    EXPECT_EQ(app->records_erase_failed, 0);
    act(ORVANE_EVENT_ERASE_RECORDS, 1);
    EXPECT_EQ(app->records_erase_failed, 0);
    act(ORVANE_EVENT_ERASE_GHOST, 1);
    EXPECT_EQ(app->records_erase_failed, 0);
    EXPECT_FALSE(app->failed);
}

// ---- Race start and host hand-offs ----

// Puts the flow on the race page with a one-player Time Trial of menus.pack's course.
void to_time_trial_race_page(orvane_frontend_flow& flow) {
    // Also used by tests that call game_shell_begin_race themselves. The timer is 0 because the
    // flow has to stand on the page, not be on its way to it. Mode 1 is Time Trial; tests change
    // the mode and the players afterwards where they need another branch.
    flow.page = ORVANE_PAGE_RACE;
    flow.transition_timer = 0;
    flow.mode = 1;
    flow.players = 1;
    flow.race_course_id = FIXTURE_PACK_COURSE_ID;
    flow.character_id = 1;
}

TEST_F(GameShell, TheRaceStartChoosesItsBranchByPlayersAndMode) {
    ASSERT_TRUE(start());
    settle();
    // The result has three values: 0 when there is no race to begin, -1 when the race is refused,
    // with the reason in failed_step, and 1 when a host now runs in session.
    EXPECT_EQ(game_shell_begin_race(app), 0) << "not on the race page";
    // The number of players decides before the mode does: two players in mode 1 are refused as
    // multiplayer although a single player in mode 1 gets a Time Trial. For one player, modes 0, 2
    // and 3 share one refusal.
    const struct {
        uint8_t players, mode;
        const char* step;
    } cases[] = {
        {2, 1, "local multiplayer races are not available in this build"},
        {4, 3, "local multiplayer races are not available in this build"},
        {1, 0, "Grand Prix races are not available in this build"},
        {1, 2, "Grand Prix races are not available in this build"},
        {1, 3, "Grand Prix races are not available in this build"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        to_time_trial_race_page(app->flow);
        app->flow.players = c.players;
        app->flow.mode = c.mode;
        // The failure of the previous row stays in the application, so it is cleared before each
        // attempt.
        app->failed = 0;
        EXPECT_EQ(game_shell_begin_race(app), -1);
        EXPECT_EQ(app->failed, 1u);
        EXPECT_STREQ(app->failed_step, c.step);
        EXPECT_EQ(app->session, nullptr);
    }
    app->failed = 0;
    to_time_trial_race_page(app->flow);
    EXPECT_EQ(game_shell_begin_race(app), 1);
    ASSERT_NE(app->session, nullptr);
    ::testing::internal::CaptureStderr();
    // The session is still running at this point, so this also covers a close that has to end a
    // live host before the rest of the shell.
    EXPECT_EQ(close(), 1) << "an aid run that did not pass";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the close ends the running host quietly";
}

TEST_F(GameShell, ATimeTrialBeginsTheHostWithoutAnAudioDirector) {
    ASSERT_TRUE(start());
    settle();
    // The two words are handed to the host as its starting frame counter, so distinct values show
    // that neither is dropped or swapped.
    app->last_race_words[0] = 7;
    app->last_race_words[1] = 9;
    app->held_word = 0x1;
    to_time_trial_race_page(app->flow);
    // No direct call here: an ordinary iteration that finds the flow on the race page begins the
    // race itself.
    iterate(1);
    ASSERT_NE(app->session, nullptr);
    ASSERT_NE(app->session->host, nullptr);
    const orvane_time_trial_host_launch& launch = app->session->launch;
    EXPECT_EQ(launch.intro_hold_ticks, 0) << "no audio lead without an audio director";
    EXPECT_EQ(launch.callbacks.context, nullptr);
    EXPECT_EQ(launch.callbacks.set_paused, nullptr);
    EXPECT_EQ(launch.callbacks.render, nullptr);
    EXPECT_EQ(launch.window, app->window);
    EXPECT_EQ(launch.renderer, app->renderer);
    EXPECT_EQ(launch.texture, app->texture);
    // The host gets the address of the shell's own gamepad slot, not a copy of its value, so both
    // look at the same gamepad.
    EXPECT_EQ(launch.gamepad_slot, &app->gamepad);
    EXPECT_EQ(launch.rules, &app->session->rules);
    EXPECT_EQ(launch.prepare_ghost_race, &prepare_ghost_race);
    EXPECT_EQ(launch.ghost_race_context, &app->session->ghost);
    EXPECT_EQ(launch.frame_counter[0], 7u);
    EXPECT_EQ(launch.frame_counter[1], 9u);
    EXPECT_EQ(launch.developer_run, 1);
    EXPECT_EQ(launch.modern_menus, 0);
    EXPECT_EQ(launch.ghost_requested, 0) << "the course offers no ghost";
    EXPECT_EQ(app->held_word, 0) << "a change of owner clears the held buttons";
    EXPECT_EQ(app->input_reset, 1u);
    // While the host runs it owns the frames: the menus tick nothing.
    uint32_t ticks = app->menu_ticks;
    iterate(2);
    EXPECT_EQ(app->menu_ticks, ticks);
    EXPECT_EQ(app->flow.page, uint32_t(ORVANE_PAGE_RACE));
}

TEST_F(GameShell, TheGhostFieldsFollowTheFlowsChoice) {
    ASSERT_TRUE(start());
    settle();
    to_time_trial_race_page(app->flow);
    // The cursor picks a bit of off_mask. Cursor 1 with mask 2 hits bit 1, so that ghost is
    // unavailable and not requested; cursor 2 with mask 1 misses, so the ghost is requested.
    // Without choices both results are 0, whatever the cursor says.
    const struct {
        uint8_t cursor, choices, off_mask, requested, unavailable;
    } cases[] = {
        {0, 1, 0, 1, 0}, {0, 1, 1, 0, 1}, {0, 1, 2, 1, 0}, {1, 2, 2, 0, 1}, {2, 4, 1, 1, 0}, {0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "cursor " << int(c.cursor) << " off " << int(c.off_mask));
        // A fresh session for each row, so no field can be left over from the row before. It is
        // not stored in the application and no host is begun, so the test has to release it
        // itself.
        selected_session* session =
            prepare_selected_session(&pack->view, FIXTURE_PACK_COURSE_ID, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(session, nullptr);
        app->flow.ghost_cursor = c.cursor;
        app->flow.ghost_choices = c.choices;
        app->flow.time_trial_options = c.off_mask;
        game_shell_fill_launch_options(app, &session->launch);
        // The slot follows the cursor in each row, also when no ghost is requested.
        EXPECT_EQ(session->launch.ghost_slot, c.cursor);
        EXPECT_EQ(session->launch.ghost_requested, c.requested);
        EXPECT_EQ(session->launch.ghost_unavailable, c.unavailable);
        release_selected_session(session);
    }
}

// Read by set_selector_count. The content observer takes no context argument, so the loop below
// passes its count through this global.
uint64_t selector_count = 0;
// Runs on the content prepared for a race and overwrites the table's entry count before the shell
// checks it. This gives a pack with a bad table without needing one on disk.
void set_selector_count(orvane_race_rules*, orvane_presentation* presentation) {
    presentation->hud.item_graphic_count = selector_count;
}

TEST_F(GameShell, AnItemHudSelectorTableOf16Or18EntriesIsRefused) {
    ASSERT_TRUE(start());
    settle();
    // The observer is shared by the process. It is taken out again at the end of the test, or
    // later tests would have their races refused as well.
    selected_session_observe_content(set_selector_count);
    for (uint64_t count : {16u, 18u}) {
        SCOPED_TRACE(count);
        selector_count = count;
        to_time_trial_race_page(app->flow);
        app->failed = 0;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(game_shell_begin_race(app), -1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Course 1 mode Time Trial: missing item HUD palette selectors; reimport your ROM.\n");
        // The step name is general; the text on stderr is what tells the user the course, the mode
        // and the cause.
        EXPECT_STREQ(app->failed_step, "race content");
        // A refused race must not leave a half-prepared session behind, or the next iteration
        // would treat it as a running host.
        EXPECT_EQ(app->session, nullptr);
    }
    selected_session_observe_content(nullptr);
}

// Begins a Time Trial from the race page and lets its host end with the given result.
class TimeTrialHandOff : public GameShell {
protected:
    // Leaves the shell with a running host in session. A failed assertion in here returns to the
    // test instead of ending it, as in iterate.
    void begin() {
        ASSERT_TRUE(start());
        settle();
        to_time_trial_race_page(app->flow);
        iterate(1);
        ASSERT_NE(app->session, nullptr);
    }
    // Writes the outcome straight into the live host and marks it done, so the next iteration
    // collects it as it would after a real race. Needs begin first, because it follows the session
    // pointer without a check.
    void end_host(uint32_t return_to_menu, uint32_t target, uint32_t quit = 0) {
        orvane_time_trial_host* host = app->session->host;
        host->done = 1;
        host->result.return_to_menu = return_to_menu;
        host->result.return_target = target;
        host->result.quit_requested = quit;
    }
};

TEST_F(TimeTrialHandOff, EscapeInTheRaceReturnsToTheCoursePage) {
    begin();
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_ESCAPE);
    // One iteration covers the whole way back: the host takes the key and ends, the session is
    // released and the flow is put on the course page.
    iterate(1);
    EXPECT_EQ(app->session, nullptr);
    EXPECT_EQ(app->flow.page, uint32_t(ORVANE_PAGE_COURSE));
    EXPECT_EQ(app->input_reset, 1u);
    EXPECT_EQ(app->redraw, 1u);
}

TEST_F(TimeTrialHandOff, ReturnTargetsLeadToTheirPages) {
    const struct {
        uint32_t target, page;
    } cases[] = {{1, ORVANE_PAGE_COURSE}, {2, ORVANE_PAGE_CHARACTER}, {3, ORVANE_PAGE_MODE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // Each row starts and closes a shell of its own, which keeps one row's page and reset from
        // reaching the next.
        begin();
        end_host(1, c.target);
        iterate(1);
        EXPECT_EQ(app->session, nullptr);
        EXPECT_EQ(app->flow.page, c.page);
        EXPECT_EQ(app->failed, 0u);
        // Marks the aid run as passed, so a status other than 0 can come from nothing but a
        // failure in the hand-off.
        app->aid_passed = 1;
        EXPECT_EQ(close(), 0);
    }
}

TEST_F(TimeTrialHandOff, AButtonHeldFromTheRaceIsIgnoredUntilReleased) {
    begin();
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_DOWN);  // pressed in the race, still held
    // The press goes to the host, which owns the input during the race. The menus do not see it,
    // so they can know of the held key just through the repeat sent later.
    iterate(1);
    end_host(1, 1);
    iterate(1);
    ASSERT_EQ(app->flow.page, uint32_t(ORVANE_PAGE_COURSE));
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_DOWN);  // the key's repeat reaches the menus
    for (int i = 0; i < 4; ++i) {
        iterate(1);
        EXPECT_EQ(app->flow.buttons, 0) << "iteration " << i;
    }
    push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_DOWN);
    iterate(1);
    EXPECT_EQ(app->input_reset, 0u);
}

TEST_F(TimeTrialHandOff, EndsWithoutAMenuReturnFailWithFixedTexts) {
    // A normal end needs the return flag and a known target together. The flag with target 0 and
    // target 1 without the flag give the same text; target 4 has both but names no page, so the
    // step differs.
    const struct {
        uint32_t return_to_menu, target;
        const char* step;
    } cases[] = {
        {1, 0, "Time Trial ended without a menu return"},
        {0, 1, "Time Trial ended without a menu return"},
        {1, 4, "Time Trial menu return"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        begin();
        // Leaves an unrelated message in SDL's error slot. The expected output below ends right
        // after the step, so the check fails if that message is appended.
        SDL_SetError("a stale error");
        end_host(c.return_to_menu, c.target);
        EXPECT_EQ(game_shell_iteration(app), 0);
        EXPECT_STREQ(app->failed_step, c.step);
        // With the aid run marked as passed, the exit status 1 can come from the failure alone.
        app->aid_passed = 1;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(close(), 1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  std::string("faithful Time Trial host failed: ") + c.step + "\n");
    }
}

TEST_F(TimeTrialHandOff, AQuitRequestEndsTheShellWithZero) {
    begin();
    // Without the quit flag these same values would be the failure tested above. The request is
    // therefore looked at before the missing menu return.
    end_host(0, 0, 1);
    EXPECT_EQ(game_shell_iteration(app), 0);
    EXPECT_EQ(app->quit, 1u);
    EXPECT_EQ(app->failed, 0u);
    app->aid_passed = 1;
    EXPECT_EQ(close(), 0);
}

// Calls game_shell_gp_finished with hand-made results, so every action can be tried without
// running a Grand Prix race. The mode matters as much as the action: a retry costs a credit in
// mode 0 but not in mode 2, and a replay needs mode 2 and a stored replay.
TEST_F(GameShell, TheGrandPrixResultsActionsByMode) {
    ASSERT_TRUE(start());
    settle();
    // The flow starts each row on the race page, so this value means that the action left the page
    // alone.
    const uint32_t stay = ORVANE_PAGE_RACE;
    // The finished and request columns come before the action. The row without results goes to the
    // course page although its action 4 would lead to the mode page, and a request of 2 fails with
    // that same action.
    const struct {
        const char* name;
        uint8_t mode, action, credits, cup_session, standings, has_replay, finished;
        uint32_t request;
        uint32_t page;      // where the flow ends up
        const char* step;   // the failed step, or null
    } cases[] = {
        {"GP retry with credit", 0, 1, 2, 0, 0, 0, 1, 1, stay, nullptr},
        {"GP retry without credit", 0, 1, 0, 0, 0, 0, 1, 1, stay, "GP retry without credit"},
        {"Quick Run try again", 2, 1, 0, 0, 0, 0, 1, 1, stay, nullptr},
        {"GP change selection", 0, 2, 3, 0, 0, 0, 1, 1, stay, nullptr},
        {"Quick Run change selection", 2, 2, 3, 0, 0, 0, 1, 1, ORVANE_PAGE_CHARACTER, nullptr},
        {"Battle change selection", 3, 2, 3, 0, 0, 0, 1, 1, ORVANE_PAGE_CHARACTER, nullptr},
        {"GP change course", 0, 3, 3, 0, 0, 0, 1, 1, ORVANE_PAGE_COURSE, nullptr},
        {"Quick Run change course", 2, 3, 3, 0, 0, 0, 1, 1, ORVANE_PAGE_COURSE, nullptr},
        {"quit to the mode page", 0, 4, 3, 0, 0, 0, 1, 1, ORVANE_PAGE_MODE, nullptr},
        {"action 5", 0, 5, 3, 0, 0, 0, 1, 1, stay, "GP results action"},
        {"action 9", 2, 9, 3, 0, 0, 0, 1, 1, stay, "GP results action"},
        {"GP replay", 0, 6, 3, 0, 0, 1, 1, 1, stay, "Quick Run replay unavailable"},
        {"Quick Run replay", 2, 6, 3, 0, 0, 1, 1, 1, stay, nullptr},
        {"Quick Run without a replay", 2, 6, 3, 0, 0, 0, 1, 1, stay, "Quick Run replay unavailable"},
        {"Battle replay", 3, 6, 3, 0, 0, 1, 1, 1, stay, "Quick Run replay unavailable"},
        {"ceremony", 0, 7, 3, 1, 8, 0, 1, 1, stay, "award ceremony is not available in this build"},
        {"ceremony without a cup", 0, 7, 3, 0, 8, 0, 1, 1, stay, "GP ceremony setup"},
        {"next race without standings", 0, 8, 3, 1, 0, 0, 1, 1, stay, "GP standings transition"},
        {"next race without a cup", 0, 8, 3, 0, 8, 0, 1, 1, stay, "GP standings transition"},
        {"no results", 0, 4, 3, 0, 0, 0, 0, 1, ORVANE_PAGE_COURSE, nullptr},
        {"results scene request 2", 0, 4, 3, 0, 0, 0, 1, 2, stay, "GP results scene request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        to_time_trial_race_page(app->flow);
        app->flow.mode = c.mode;
        app->failed = 0;
        app->failed_step = nullptr;
        app->retry_credits = c.credits;
        app->retry_in_progress = 0;
        app->quick_run_has_replay = c.has_replay;
        // Set beforehand, so the check at the end of the loop can see it being cleared when the
        // flow leaves the race page.
        app->quick_run_replay_requested = 1;
        app->input_reset = 0;
        orvane_gp_host_result result{};
        result.finished_with_results = c.finished;
        result.results_scene_request = c.request;
        result.next_action = c.action;
        result.has_cup_session = c.cup_session;
        result.standings_page = c.standings;
        result.cup_flags = 0x0100;
        result.race_words[0] = 11;
        result.race_words[1] = 12;
        game_shell_gp_finished(app, 1, 0, &result);
        // The race words are taken over before the action is judged, so the rows that fail have
        // them too.
        EXPECT_EQ(app->last_race_words[0], 11u);
        EXPECT_EQ(app->last_race_words[1], 12u);
        if (c.step) {
            EXPECT_EQ(app->failed, 1u);
            EXPECT_STREQ(app->failed_step, c.step);
            continue;
        }
        EXPECT_EQ(app->failed, 0u) << (app->failed_step ? app->failed_step : "");
        EXPECT_EQ(app->flow.page, c.page);
        EXPECT_EQ(app->input_reset, 1u);
        if (c.page != stay) {
            EXPECT_EQ(app->quick_run_replay_requested, 0);
        }
    }
    // A retry spends one credit, also the cup's own copy while a cup runs.
    to_time_trial_race_page(app->flow);
    app->flow.mode = 0;
    app->failed = 0;
    // Both counters start at 2 and must both read 1 afterwards. The separate copy for the cup is
    // touched because cup_in_progress is set.
    app->retry_credits = 2;
    app->cup_in_progress = 1;
    app->cup_retry_credits = 2;
    orvane_gp_host_result retry{};
    retry.finished_with_results = 1;
    retry.results_scene_request = 1;
    retry.next_action = 1;
    retry.race_words[0] = 5;
    game_shell_gp_finished(app, 1, 0, &retry);
    EXPECT_EQ(app->retry_credits, 1);
    EXPECT_EQ(app->cup_retry_credits, 1);
    EXPECT_EQ(app->retry_in_progress, 1);
    // During a cup the race words are kept a second time with the cup, here the 5 from the result.
    EXPECT_EQ(app->cup_race_words[0], 5u);
    // A quit request, and a host that failed.
    orvane_gp_host_result quit{};
    quit.quit_requested = 1;
    // The result says neither finished nor anything else, which on its own would lead to the
    // course page; the quit request comes first and is no failure.
    game_shell_gp_finished(app, 1, 0, &quit);
    EXPECT_EQ(app->quit, 1u);
    EXPECT_EQ(app->failed, 0u);
    // The second argument is the host's status. With -1 the failure is reported even though the
    // same result still asks to quit.
    game_shell_gp_finished(app, -1, 0, &quit);
    EXPECT_STREQ(app->failed_step, "GP race frame");
}

TEST_F(GameShell, MenuRecordsOfTheShownCourseAreNotReadAgain) {
    ASSERT_TRUE(start());
    settle();
    orvane_frontend_flow& flow = app->flow;
    flow.race_course_id = FIXTURE_PACK_COURSE_ID;
    auto records = std::make_unique<orvane_time_trial_records>();
    // Joining an empty name adds a trailing separator, so the loader is given the folder as a
    // prefix that a file name can follow directly.
    std::string directory = (work / "records" / "").string();
    fs::create_directories(directory);
    // An empty folder is not an error: the load returns 1 and the view now belongs to this course.
    ASSERT_EQ(load_menu_records(&pack->view, &flow, records.get(), directory.c_str()), 1);
    EXPECT_EQ(records->course, FIXTURE_PACK_COURSE_ID);
    // A marker the load would overwrite, and no directory left to read.
    records->ghost_time = 12345;
    records->erase_failed = 1;
    records->notice = "KEPT";
    // With the folder gone, a real read could not bring back these values. That they survive shows
    // that the matching course number ended the call early.
    fs::remove_all(directory);
    EXPECT_EQ(load_menu_records(&pack->view, &flow, records.get(), directory.c_str()), 1);
    EXPECT_EQ(records->ghost_time, 12345u) << "nothing was read";
    EXPECT_EQ(records->erase_failed, 1);
    // Once invalidated the records are read again: the notice survives, the erase flag of a
    // view that held no course survives too.
    records->course = 0;
    fs::create_directories(directory);
    ASSERT_EQ(load_menu_records(&pack->view, &flow, records.get(), directory.c_str()), 1);
    // The marker 12345 is gone, which proves that the read took place this time.
    EXPECT_EQ(records->ghost_time, 0u);
    EXPECT_STREQ(records->notice, "KEPT");
    EXPECT_EQ(records->erase_failed, 1);
    // Reading the flow's course over another course's records clears the erase flag.
    records->course = 99;
    ASSERT_EQ(load_menu_records(&pack->view, &flow, records.get(), directory.c_str()), 1);
    EXPECT_EQ(records->course, FIXTURE_PACK_COURSE_ID);
    EXPECT_EQ(records->erase_failed, 0);
    // A course that cannot be opened fails and leaves the view as it was.
    flow.race_course_id = 2;
    EXPECT_EQ(load_menu_records(&pack->view, &flow, records.get(), directory.c_str()), 0);
    EXPECT_EQ(records->course, FIXTURE_PACK_COURSE_ID);
}

TEST_F(GameShell, TheCoursePagesRecordsListLoadsTheRecordsAndActionsInvalidateThem) {
    ASSERT_TRUE(start());
    settle();
    orvane_frontend_flow& flow = app->flow;
    flow.page = ORVANE_PAGE_COURSE;
    flow.transition_timer = 0;
    flow.mode = 1;
    // View 2 of the course page is the records list; showing it makes the next iteration load the
    // records of the chosen course.
    flow.course_view = 2;
    flow.race_course_id = FIXTURE_PACK_COURSE_ID;
    iterate(1);
    EXPECT_EQ(app->menu_records.course, FIXTURE_PACK_COURSE_ID);
    EXPECT_EQ(app->flow.ghost_choices, 0) << "no ghost on a fresh data folder";
    ASSERT_EQ(orvane_frontend_flow_queue_event(&app->flow, ORVANE_EVENT_ERASE_RECORDS, 1), 1);
    iterate(1);
    EXPECT_EQ(app->flow.course_view, 2);
    // The erase sets the course back to 0 while the list stays open, so the records are read again
    // instead of showing the erased ones.
    EXPECT_EQ(app->menu_records.course, 0u);
    EXPECT_FALSE(app->failed);
}

TEST_F(GameShell, F5AnnouncesThatModsAreMissing) {
    ASSERT_TRUE(start());
    settle();
    // Sets the keycode as well as the scancode, which push_key does not do.
    SDL_Event event{};
    event.type = SDL_EVENT_KEY_DOWN;
    event.key.key = SDLK_F5;
    event.key.scancode = SDL_SCANCODE_F5;
    event.key.down = true;
    SDL_PushEvent(&event);
    iterate(1);
    EXPECT_STREQ(app->notice_pointer, "MODS ARE NOT AVAILABLE IN THIS BUILD");
    // The key gives a notice and leaves no action waiting that a later iteration would try to
    // carry out.
    EXPECT_EQ(app->pending_mod_action, 0);
}

TEST_F(GameShell, BindingCaptureBindsForTheSessionOrCancels) {
    ASSERT_TRUE(start());
    settle();
    // An empty path means there is no file to save to. The outcome below depends on it: the
    // binding takes effect, but the notice says that it was not saved.
    ASSERT_STREQ(app->settings_path, "");
    // Puts the shell into the state in which the next key press is taken as a binding, without
    // walking through the settings page.
    app->capture_active = 1;
    app->binding_index = 8;  // player two's accelerate key
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_J);
    iterate(1);
    EXPECT_EQ(app->capture_active, 0u);
    EXPECT_STREQ(app->notice_pointer, "SAVE FAILED - CHANGE ACTIVE THIS SESSION");
    EXPECT_EQ(orvane_setting_get(&app->settings, ORVANE_SETTING_KEY2_ACCELERATE), uint32_t(SDL_SCANCODE_J));
    // The saved copy takes the new key too, although no file was written, so both copies agree for
    // the rest of the session.
    EXPECT_EQ(orvane_setting_get(&app->saved_settings, ORVANE_SETTING_KEY2_ACCELERATE), uint32_t(SDL_SCANCODE_J));
    EXPECT_EQ(app->flow.buttons, 0) << "the press was consumed by the capture";
    app->capture_active = 1;
    app->binding_index = 0;
    uint32_t before = orvane_setting_get(&app->settings, ORVANE_SETTING_KEY_ACCELERATE);
    // Escape ends the capture without becoming the binding: the old key stays, and the notice from
    // the first capture is cleared.
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_ESCAPE);
    iterate(1);
    EXPECT_EQ(app->capture_active, 0u);
    EXPECT_EQ(app->notice_pointer, nullptr);
    EXPECT_EQ(orvane_setting_get(&app->settings, ORVANE_SETTING_KEY_ACCELERATE), before);
}

// ---- Settings at start-up (persisted in aid runs only when asked) ----

TEST_F(GameShell, AMissingSettingsFileIsCreatedAsTheDefaults) {
    setenv("TOVA_AID_PERSIST_SETTINGS", "1", 1);
    ASSERT_TRUE(start());
    orvane_settings defaults;
    orvane_settings_defaults(&defaults);
    // The same save function writes the expected file, so the test compares bytes without fixing
    // the file's format here.
    fs::path reference = work / "reference.json";
    ASSERT_EQ(orvane_settings_save(reference.c_str(), &defaults), 1);
    EXPECT_EQ(read_file(work / "data" / "settings.json"), read_file(reference));
    EXPECT_EQ(std::string(app->settings_path), (work / "data" / "settings.json").string());
}

TEST_F(GameShell, WithoutPersistenceAnAidRunWritesNothing) {
    ASSERT_TRUE(start());
    EXPECT_FALSE(fs::exists(work / "data" / "settings.json"));
    EXPECT_STREQ(app->settings_path, "");
}

TEST_F(GameShell, AMalformedSettingsFileIsReportedAndKept) {
    setenv("TOVA_AID_PERSIST_SETTINGS", "1", 1);
    fs::path file = work / "data" / "settings.json";
    // The closing brace is missing, so the text does not parse, and the value 99 must not get
    // through either; the default 4 is checked at the end.
    std::ofstream(file) << "{\"window_scale\": 99";
    std::string before = read_file(file);
    ::testing::internal::CaptureStderr();
    bool started = start();
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started);
    EXPECT_TRUE(std::regex_search(err, std::regex("^" + file.string() + ": .+; using defaults\n",
                                                  std::regex::multiline)))
        << err;
    // The start must not write the defaults over a file it could not read, or the user's own
    // settings would be lost.
    EXPECT_EQ(read_file(file), before);
    EXPECT_EQ(app->settings.window_scale, 4);
}

TEST_F(GameShell, WithoutADataDirectoryTheDefaultsAreUsed) {
    setenv("TOVA_AID_PERSIST_SETTINGS", "1", 1);
    // An ordinary file stands where the parent folder would have to be, so the data directory
    // cannot be created, whatever the rights of the user running the test.
    std::ofstream(work / "plain") << "a file, not a folder";
    // Replaces the value from SetUp. The next set-up writes its own value again, so nothing needs
    // to be restored here.
    setenv("TOVA_DATA_DIR", (work / "plain" / "data").c_str(), 1);
    // The GP progress has no default place without a data directory.
    setenv("TOVA_GP_PROGRESS", (work / "progress.bin").c_str(), 1);
    ::testing::internal::CaptureStderr();
    bool started = start();
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started);
    EXPECT_NE(err.find("settings folder unavailable; using defaults\n"), std::string::npos) << err;
    EXPECT_STREQ(app->settings_path, "");
}

TEST_F(GameShell, LaunchOptionsChangeOnlyTheActiveCopyAndNoModsEmptiesOnlyItsList) {
    setenv("TOVA_AID_PERSIST_SETTINGS", "1", 1);
    // Stored on disk before the start: the default window scale and one mod, so that each launch
    // option has something to differ from.
    orvane_settings stored;
    orvane_settings_defaults(&stored);
    stored.mod_count = 1;
    std::snprintf(stored.mods[0], sizeof stored.mods[0], "extra");
    fs::path file = work / "data" / "settings.json";
    ASSERT_EQ(orvane_settings_save(file.c_str(), &stored), 1);
    std::string before = read_file(file);
    const char* words[] = {"--window-scale", "3", "--no-mods"};
    orvane_settings_overrides overrides{};
    // Goes through the real option parser, so the overrides have the form a command line would
    // give them.
    ASSERT_EQ(orvane_settings_cli(3, words, &overrides, nullptr), 1);
    ASSERT_TRUE(start(&overrides));
    EXPECT_EQ(app->settings.window_scale, 3);
    // The saved copy keeps 4 while the active one has 3. A later save from the saved copy
    // therefore does not make a launch option permanent.
    EXPECT_EQ(app->saved_settings.window_scale, 4);
    EXPECT_EQ(app->settings.mod_count, 0);
    EXPECT_EQ(app->saved_settings.mod_count, 1);
    EXPECT_STREQ(app->saved_settings.mods[0], "extra");
    EXPECT_EQ(read_file(file), before);
}

TEST_F(GameShell, EnabledModsEndTheStart) {
    const char* words[] = {"--mod", "extra"};
    orvane_settings_overrides overrides{};
    ASSERT_EQ(orvane_settings_cli(2, words, &overrides, nullptr), 1);
    ::testing::internal::CaptureStderr();
    // Called directly because this start is meant to fail. It returns the exit status 1 and leaves
    // app null, so TearDown has nothing to close.
    int status = game_shell_start(&pack->view, &aid, &overrides, &app);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(app, nullptr);
    EXPECT_NE(err.find("mods are not available in this build\n"), std::string::npos) << err;
}

TEST_F(GameShell, AnAidRunThatAsksForTheModernMenusCannotStart) {
    setenv("TOVA_AID_MODERN_MENUS", "1", 1);
    ::testing::internal::CaptureStderr();
    int status = game_shell_start(&pack->view, &aid, nullptr, &app);
    std::string err = ::testing::internal::GetCapturedStderr();
    // SetUp does not clear this variable, so the test has to; left set, it would stop the aid runs
    // of later tests from starting.
    unsetenv("TOVA_AID_MODERN_MENUS");
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("modern menus are not available in this build; using the classic menus\n"), std::string::npos)
        << err;
}

TEST_F(GameShell, AnAidRunUsesTheClassicMenusSilently) {
    ::testing::internal::CaptureStderr();
    bool started = start();
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started);
    // The choice of the classic menus goes into the active copy alone. The saved copy keeps the
    // default, so the aid run does not change what the user chose.
    EXPECT_EQ(app->saved_settings.classic_menus, 0) << "the defaults choose the modern menus";
    EXPECT_EQ(app->settings.classic_menus, 1);
    EXPECT_EQ(err.find("modern menus"), std::string::npos);
}

TEST_F(GameShell, AFrontendRecordThatCannotBeCreatedEndsTheStartWithOne) {
    // The folder is not created anywhere, so opening the file for writing must fail.
    std::string path = (work / "missing" / "record.txt").string();
    setenv("TOVA_FRONTEND_RECORD", path.c_str(), 1);
    ::testing::internal::CaptureStderr();
    int status = game_shell_start(&pack->view, &aid, nullptr, &app);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("could not create frontend replay: " + path + "\n"), std::string::npos) << err;
    // The specific message has already been printed by then, so the general failure line must not
    // follow it.
    EXPECT_EQ(err.find("faithful Time Trial host failed"), std::string::npos) << "the message is printed once";
}

TEST_F(GameShell, ARecordedSessionWritesItsTicks) {
    std::string path = (work / "record.txt").string();
    setenv("TOVA_FRONTEND_RECORD", path.c_str(), 1);
    ASSERT_TRUE(start());
    settle();
    // Two complete taps wait in the queue before a single iteration, so the recording includes
    // input that exists just as a latch.
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_DOWN);
    push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_DOWN);
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_RETURN);
    push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_RETURN);
    iterate(40);
    uint32_t recorded = app->menu_ticks;
    app->aid_passed = 1;
    // The file is read after the close, when the recording is complete.
    EXPECT_EQ(close(), 0);
    // Replayed against a flow prepared as the shell prepares it, every checksum holds.
    orvane_frontend_driver_slot slots[ORVANE_FRONTEND_SLOT_CAPACITY]{};
    orvane_frontend_course_set sets[ORVANE_FRONTEND_COURSE_SET_CAPACITY]{};
    orvane_frontend_config config{};
    auto flow = std::make_unique<orvane_frontend_flow>();
    orvane_gp_progress progress{};
    // The flow is built by the same calls in the same order as at start-up. A replay compares
    // checksums of the flow's state, so a step left out here would show up as a mismatch.
    ASSERT_EQ(build_frontend_config(&pack->view, slots, sets, &config), 1);
    ASSERT_EQ(orvane_frontend_flow_init(flow.get(), &config), 1);
    ASSERT_EQ(orvane_frontend_flow_settle_title(flow.get()), 1);
    ASSERT_EQ(refresh_gp_cup_access_with_suffix(flow.get(), &progress, ""), 1);
    ASSERT_EQ(orvane_frontend_configure_motion(&pack->view, flow.get()), 1);
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    uint32_t ticks = 0;
    uint8_t cancelled = 0;
    // A result of 0 means the whole file was replayed without a mismatch; the number of ticks
    // comes back through the pointer.
    EXPECT_EQ(orvane_frontend_input_replay_read_file(file, flow.get(), &ticks, &cancelled), 0);
    std::fclose(file);
    EXPECT_EQ(ticks, recorded);
    // The three settling iterations give two ticks, since the first one just starts the clock, and
    // the 40 after them give one each: 42 in all. The check makes sure that the replay did not
    // succeed on an almost empty file.
    EXPECT_GT(recorded, 40u);
}

}  // namespace
