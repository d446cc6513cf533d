// The game shell in-process over menus.pack (the fixture of game_shell_fixture.h): start-up,
// the main loop's events and pages, and the settings at start-up. The close's order is tested
// by game_shell_close_menus_test.cpp.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "devruns/aid_hooks.h"
#include "shell/game_application.h"
#include "shell/game_shell_fixture.h"
#include "shell/game_shell_internal.h"
#include "shell/host_handoffs.h"
#include "shell/race_start.h"
#include "platform/launch_options.h"
#include "platform/touch_overlay.h"
#include "frontend/input_replay.h"
#include "hosts/ghost_library.h"
#include "support/fixture_pack.h"
#include "support/ceremony_cup.h"
#include "support/menus_pack.h"
#include "shell/shell_pages.h"
#include "platform/menu_input.h"
#include "mods/mod_identity.h"
#include "support/golden_pictures.h"
#include "support/virtual_pad.h"

// Presentations of the renderer, counted.
uint32_t presents = 0;
// These two names follow the GNU linker's --wrap convention: with SDL_RenderPresent wrapped at
// link time, calls to it land in the __wrap_ function and the __real_ name reaches SDL's own. Both
// need C linkage, since the linker matches plain unmangled names.
extern "C" bool __real_SDL_RenderPresent(SDL_Renderer* renderer);
extern "C" bool __wrap_SDL_RenderPresent(SDL_Renderer* renderer) {
    // The call is counted before it is forwarded, so a presentation that SDL refuses counts too.
    // The counter is shared by the whole test program and is not reset between tests, so a test
    // that measures sets it to zero first.
    ++presents;
    return __real_SDL_RenderPresent(renderer);
}

namespace {

namespace fs = std::filesystem;

// One menu tick of the shell's pages with a console word whose buttons are their own actions.
int tick_settings(game_application* app, uint16_t word) {
    // The result tells who took the word: 1 when a settings page used the tick, 0 when no page is
    // open and the menu flow should get the word instead.
    return game_shell_tick_settings(app, word, orvane_menu_button_actions(word));
}

// The classic menus present a picture only when it differs from the one the window shows: over
// frames of the title (whose art moves now and then) and a moved cursor, every new picture is
// presented once and no other frame is; a window that must be drawn again (exposed) is.
TEST_F(GameShell, AClassicPictureIsPresentedOnlyWhenItChanged) {
    ASSERT_TRUE(start());
    ASSERT_EQ(app->settings.classic_menus, 1) << "aid runs show the classic menus";
    settle();
    iterate(1);
    // The baseline is read before the counter is cleared, so the first pass of the loop compares
    // with a picture already drawn, and each later pass with the one just before it.
    uint32_t shown = orvane_software_frame_checksum(&app->target.frame);
    presents = 0;
    uint32_t changes = 0;
    for (int frame = 0; frame < 240; ++frame) {
        // Halfway through, a tap moves the cursor. This gives the run a change that does not
        // depend on when the title's art happens to move.
        if (frame == 120) {
            push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_DOWN);
            push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_DOWN);
        }
        iterate(1);
        const uint32_t now = orvane_software_frame_checksum(&app->target.frame);
        // Changes are counted between neighbouring frames, not against the first picture: a
        // sequence A, B, A makes two changes and needs two presentations, because the window
        // showed B in between.
        if (now != shown) ++changes;
        shown = now;
    }
    EXPECT_GT(changes, 0u);
    // Equality checks both directions at once: a new picture that was not presented makes the
    // counter too small, and an unchanged one that was presented makes it too large.
    EXPECT_EQ(presents, changes);
    EXPECT_LT(presents, 120u) << "far fewer than the frames";
    // Drawn again unchanged, the exposed window still gets its picture.
    const uint32_t before = presents;
    SDL_Event exposed{};
    exposed.type = SDL_EVENT_WINDOW_EXPOSED;
    exposed.window.windowID = SDL_GetWindowID(app->window);
    SDL_PushEvent(&exposed);
    iterate(1);
    // The art may happen to move in this same iteration. One presentation is due in either case,
    // so the comparison serves just to word the failure message and does not change what is
    // expected.
    const bool changed = orvane_software_frame_checksum(&app->target.frame) != shown;
    EXPECT_EQ(presents, before + 1) << (changed ? "changed too" : "unchanged");
}

// The ordinary start's modern menus, left alone for five seconds, draw at most ten frames a
// second and still draw; the next key brings the full rate back at once: a frame drawn a moment
// ago no longer holds the next one back.
TEST_F(GameShell, IdleMenusDrawTenFramesASecondUntilTheNextKey) {
    // A null aid makes this an ordinary start on the real clock, with the stored menu style
    // instead of an aid run's classic one. The fixture's start() always passes its aid, so the
    // shell is started directly here; -1 means the main loop can begin.
    ASSERT_EQ(game_shell_start(&pack->view, nullptr, nullptr, &app), -1);
    ASSERT_NE(app, nullptr);
    ASSERT_EQ(app->settings.classic_menus, 0) << "the modern menus draw every frame they are let";
    iterate(3);
    // Runs the loop for one second of real time and returns how many pictures were presented.
    // Iterations are not limited here, so the count shows the pace the shell itself keeps.
    const auto presentations_in_a_second = [&] {
        presents = 0;
        const uint64_t end = SDL_GetTicksNS() + 1000000000ull;
        while (SDL_GetTicksNS() < end) iterate(1);
        return presents;
    };
    // Moves the last input back by 6,000,000,000 ns, which is six seconds and so past the
    // five-second limit, instead of making the test wait that long.
    app->last_input_ns -= 6000000000ull;  // six seconds without input
    const uint32_t idle = presentations_in_a_second();
    EXPECT_GE(idle, 2u) << "idle menus still draw";
    // Eleven and not ten, because a one-second window can hold a frame at both of its ends: frames
    // at 0, 100, 200 and so on up to 1000 ms are eleven. The lower bound is kept loose for slow
    // machines.
    EXPECT_LE(idle, 11u);
    // Both events are queued before the single iteration, so the key is already up again when the
    // second measurement begins and what counts is the time of the input, not a held key.
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_LSHIFT);
    push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_LSHIFT);
    iterate(1);
    // Over 50 ms each frame is made to look just drawn: idle menus would hold every one back,
    // while at the full rate the ticks due in that time draw (however slow the machine).
    presents = 0;
    const uint64_t end = SDL_GetTicksNS() + 50000000ull;
    while (SDL_GetTicksNS() < end) {
        // Ten frames a second means 100 ms between frames. With the last frame stamped as now
        // before every iteration, that wait could never run out inside the 50 ms loop, so any
        // presentation proves that the idle limit is off.
        app->last_menu_frame_ns = game_shell_now(app);
        iterate(1);
    }
    EXPECT_GE(presents, 1u) << "the full rate, not ten frames a second";
}

TEST_F(GameShell, StartupMarksShellReadyThenFirstMenuFrame) {
    // The variable has to be set before start(), because the first timing line is printed while
    // the shell starts. SetUp clears it again for the next test.
    setenv("TOVA_STARTUP_TIMING", "1", 1);
    ::testing::internal::CaptureStderr();
    // The result is kept and asserted after the capture has been collected. An assertion that
    // failed between the two would leave the test early with stderr still captured.
    bool started = start();
    std::string before = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started);
    EXPECT_TRUE(std::regex_search(before, std::regex("startup timing: shell ready [0-9]+\\.[0-9]{3} ms\n")));
    EXPECT_EQ(before.find("first menu frame"), std::string::npos);
    EXPECT_EQ(before.find("running without sound"), std::string::npos) << "the dummy driver is a sound device";
    EXPECT_EQ(app->flow.page, uint32_t(ORVANE_PAGE_TITLE_MENU));
    ::testing::internal::CaptureStderr();
    // Two iterations are needed: the first starts the clock and ticks nothing. The capture spans
    // both, so the test does not depend on which of them draws the first frame.
    iterate(1);
    iterate(1);
    std::string after = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_search(after, std::regex("startup timing: first menu frame [0-9]+\\.[0-9]{3} ms\n")));
    // The first and the last occurrence being at the same position means that the text appears
    // once.
    EXPECT_EQ(after.find("first menu frame"), after.rfind("first menu frame")) << "marked once";
}

// The ordinary start's modern menus choose their UI back end before the first menu frame: that
// choice times its own phase and leaves the launch time alone, so the first menu frame is counted
// from the launch, as shell ready is, and comes after it.
TEST_F(GameShell, ModernMenusFirstMenuFrameCountsFromTheLaunch) {
    setenv("TOVA_STARTUP_TIMING", "1", 1);
    ::testing::internal::CaptureStderr();
    const int status = game_shell_start(&pack->view, nullptr, nullptr, &app);
    // The loop runs only if the start worked, since the iterations need an app. The status itself
    // is asserted further down, after the capture has been closed and the variable removed.
    if (status == -1 && app) {
        iterate(1);
        iterate(1);
    }
    const std::string out = ::testing::internal::GetCapturedStderr();
    unsetenv("TOVA_STARTUP_TIMING");
    ASSERT_EQ(status, -1);
    ASSERT_NE(app, nullptr);
    ASSERT_EQ(app->settings.classic_menus, 0);
    // Takes the milliseconds out of one timing line, so "startup timing: shell ready 12.345 ms"
    // gives 12.345. A missing line gives -1, which the assertions on zero or more below turn into
    // a failure that prints the output.
    const auto figure = [&](const char* name) {
        std::smatch m;
        const std::regex line(std::string("startup timing: ") + name + " ([0-9]+\\.[0-9]{3}) ms\n");
        return std::regex_search(out, m, line) ? std::stod(m[1].str()) : -1.0;
    };
    const double ready = figure("shell ready"), first = figure("first menu frame");
    ASSERT_GE(ready, 0.0) << out;
    ASSERT_GE(first, 0.0) << out;
    EXPECT_NE(out.find("UI shader/pipeline creation"), std::string::npos) << "the back-end choice was timed";
    // Both figures are measured from the launch, so the later event must have the larger one. If
    // timing the back end had restarted that clock, the first menu frame would be counted from a
    // later moment and could come out smaller than shell ready.
    EXPECT_GE(first, ready) << out;
}

TEST_F(GameShell, AnAidRunThatDidNotPassExitsWithOne) {
    ASSERT_TRUE(start());
    settle();
    push(SDL_EVENT_QUIT);
    // An iteration returns 1 while the loop should go on and 0 when it should end. The quit itself
    // is no failure; the exit code 1 comes from an aid run closing without aid_passed set, and
    // other tests set that field to get 0.
    EXPECT_EQ(game_shell_iteration(app), 0);
    EXPECT_EQ(close(), 1);
}

TEST_F(GameShell, FocusLossStopsTheTicksAndRegainingItCatchesNothingUp) {
    ASSERT_TRUE(start());
    settle();
    uint32_t ticks = app->menu_ticks;
    iterate(5);
    EXPECT_EQ(app->menu_ticks, ticks + 5) << "one tick per iteration on the aid clock";
    // The iteration that takes the event also clears the running flag, so the tick count is
    // sampled after it. The next hundred iterations must then leave that count alone.
    push(SDL_EVENT_WINDOW_FOCUS_LOST);
    iterate(1);
    EXPECT_EQ(app->running, 0u);
    ticks = app->menu_ticks;
    iterate(100);
    EXPECT_EQ(app->menu_ticks, ticks);
    push(SDL_EVENT_WINDOW_FOCUS_GAINED);
    // The aid clock gives one tick per iteration, so the hundred paused iterations would be a debt
    // of about a hundred ticks if paused time counted. Checking each iteration by itself catches a
    // burst that a total would hide.
    for (int i = 0; i < 20; ++i) {
        uint32_t before = app->menu_ticks;
        iterate(1);
        EXPECT_LE(app->menu_ticks - before, 1u) << "iteration " << i;
    }
    // Nineteen of twenty leaves room for one iteration that does no more than start the clock
    // again after the pause.
    EXPECT_GE(app->menu_ticks - ticks, 19u);
}

TEST_F(GameShell, LifecycleEventsPauseResumeAndEnd) {
    ASSERT_TRUE(start());
    settle();
    // Puts a button into the held state without a key event. Going to the background has to clear
    // it, because the release may never reach a program in the background and the button would
    // stay down after the return.
    orvane_menu_presses_press(&app->menu_input.buttons, 0x10);
    push(SDL_EVENT_DID_ENTER_BACKGROUND);
    iterate(1);
    EXPECT_EQ(app->running, 0u);
    EXPECT_EQ(app->menu_input.buttons.held, 0u);
    uint32_t ticks = app->menu_ticks;
    iterate(10);
    EXPECT_EQ(app->menu_ticks, ticks);
    push(SDL_EVENT_DID_ENTER_FOREGROUND);
    iterate(1);
    EXPECT_EQ(app->running, 1u);
    ticks = app->menu_ticks;
    iterate(3);
    EXPECT_EQ(app->menu_ticks, ticks + 3);
    // The system's termination event ends the loop like a quit: quit is set and failed stays
    // clear, so it is not reported as an error.
    push(SDL_EVENT_TERMINATING);
    EXPECT_EQ(game_shell_iteration(app), 0);
    EXPECT_EQ(app->quit, 1u);
    EXPECT_EQ(app->failed, 0u);
}

TEST_F(GameShell, ATapBetweenFramesReachesTheNextTick) {
    ASSERT_TRUE(start());
    settle();
    // Press and release are both queued before one iteration, so by the time of the tick the key
    // is up and held is already 0. The press is latched apart from the held state, which is why
    // the tick still sees Down (0x80), and sees it once.
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_DOWN);
    push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_DOWN);
    iterate(1);
    EXPECT_EQ(app->flow.buttons, 0x80);
    EXPECT_EQ(app->menu_input.buttons.held, 0);
    iterate(1);
    EXPECT_EQ(app->flow.buttons, 0) << "the latch was taken by the tick";
}

// A key held over an input reset (a hand-off, a page change) waits for its release; a key pressed
// after the reset counts at once, and so does the held one once released and pressed again.
TEST_F(GameShell, AKeyHeldOverAnInputResetWaitsForItsReleaseWhileANewPressCounts) {
    ASSERT_TRUE(start());
    settle();
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_DOWN);
    iterate(1);
    EXPECT_EQ(app->flow.buttons, 0x80);
    app->input_reset = 1;  // as after a hand-off
    // The key is still physically down in these iterations, but the reset has marked it as
    // waiting. The flag itself is used up on the way and reads 0 afterwards, so the wait is
    // remembered per button and not by the flag.
    for (int i = 0; i < 5; ++i) {
        iterate(1);
        EXPECT_EQ(app->flow.buttons, 0) << "iteration " << i;
    }
    EXPECT_EQ(app->input_reset, 0u);
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_UP);
    iterate(1);
    // The word is exactly 0x40, Up alone. Down (0x80) is still held but masked; had the reset
    // blocked all input until everything was released, the word would be 0, and without any mask
    // it would be 0xC0.
    EXPECT_EQ(app->flow.buttons, 0x40) << "a press after the reset counts while the held key waits";
    push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_UP);
    // Releasing Down lifts its mask. The release alone must give no press, which the next
    // iteration checks before the key is pressed again.
    push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_DOWN);
    iterate(1);
    EXPECT_EQ(app->flow.buttons, 0);
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_DOWN);
    iterate(1);
    EXPECT_EQ(app->flow.buttons, 0x80);
}

// A tour's press is held for a second frame; an input reset in between (a page change, a race's
// hand-off) ends it, or the held frame would come back after the reset as a new press.
TEST_F(GameShell, AnInputResetEndsATourPressStillHeld) {
    // A script is needed for the tour to run at all. One that only waits presses nothing by
    // itself, so a button seen below can come only from the hold fields set by hand.
    aid.script = ".";  // a tour whose only token waits
    ASSERT_TRUE(start());
    settle();
    // The pass without a reset is the control: the held Down must show up there. Without it the
    // second pass could succeed merely because the hold fields had no effect.
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset);
        app->tour.held = ORVANE_BUTTON_DOWN;
        app->tour.hold_remaining = 1;
        app->tour.waited = 0;
        app->input_reset = reset ? 1 : 0;
        uint16_t seen = 0;
        for (int i = 0; i < 3; ++i) {
            iterate(1);
            // The words of three iterations are joined, so the press is found in whichever of them
            // it appears, also if it returned one or two frames after the reset.
            seen |= app->flow.buttons;
        }
        EXPECT_EQ(seen, reset ? 0 : ORVANE_BUTTON_DOWN);
        EXPECT_EQ(app->tour.hold_remaining, 0u);
    }
}

TEST_F(GameShell, TheTitleIntroIsSettledAtOnce) {
    ASSERT_TRUE(start());
    settle();
    // A transition that lands on the title intro in the next tick.
    app->flow.target_page = ORVANE_PAGE_TITLE_INTRO;
    // One tick left of a length of one: the next tick finishes the transition and lands on the
    // intro. The same iteration must settle it, so the page read afterwards is already the title
    // menu and the timer is 0.
    app->flow.transition_timer = 1;
    app->flow.transition_length = 1;
    iterate(1);
    EXPECT_EQ(app->flow.page, uint32_t(ORVANE_PAGE_TITLE_MENU));
    EXPECT_EQ(app->flow.transition_timer, 0);
}

TEST_F(GameShell, ADropOnTheTitlePageBecomesTheReceivedGhost) {
    ASSERT_TRUE(start());
    settle();
    // A drop event carries just the pointer that push_drop was given, so the text must stay alive
    // until the loop has read the event. Static storage outlives both the queue and the test body.
    static std::string ghost;
    ghost = (work / "friend.ghost").string();
    push_drop(ghost.c_str());
    iterate(1);
    EXPECT_STREQ(app->records_notice, "FILE READY - CHOOSE RECEIVED SLOT");
    EXPECT_EQ(std::string(app->received_ghost), ghost);
    static std::string long_path;
    // With its slash the path is 4201 characters long, more than the shell accepts. The refusal
    // also empties received_ghost, so the file from the earlier drop cannot be taken by mistake
    // after a failed one.
    long_path = "/" + std::string(4200, 'g');
    push_drop(long_path.c_str());
    iterate(1);
    EXPECT_STREQ(app->records_notice, "FILE PATH TOO LONG");
    EXPECT_STREQ(app->received_ghost, "");
}

TEST_F(GameShell, RecordsPageActionsGiveTheirNotices) {
    ASSERT_TRUE(start());
    settle();
    // Queues one page event and runs the iteration that carries it out, so the notices and flags
    // can be checked directly after each call.
    auto act = [&](uint8_t code, int32_t value) {
        ASSERT_EQ(orvane_frontend_flow_queue_event(&app->flow, code, value), 1);
        iterate(1);
    };
    fs::path data = work / "data";
    act(ORVANE_EVENT_EXPORT_GHOST, 1);
    EXPECT_STREQ(app->records_notice, "NO FILE - DROP A GHOST FILE HERE");
    act(ORVANE_EVENT_RECEIVE_GHOST, 1);  // no drop: the data directory's incoming.ghost
    EXPECT_STREQ(app->records_notice, "NO FILE - DROP A GHOST FILE HERE");
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the next event reads the file.
    std::ofstream(data / "incoming.ghost") << "not a ghost";
    act(ORVANE_EVENT_RECEIVE_GHOST, 1);
    EXPECT_STREQ(app->records_notice, "INVALID GHOST - SLOT KEPT");
    EXPECT_EQ(app->records_erase_failed, 0);
    // A received slot that cannot be removed (a folder with a file in it).
    char received[4096];
    ASSERT_EQ(orvane_time_trial_ghost_received_path(received, data.c_str(), 1), 1);
    // A folder with something in it cannot be removed by a plain file removal, whatever rights the
    // user running the test has, which makes the erase fail reliably.
    fs::create_directories(fs::path(received) / "inside");
    act(ORVANE_EVENT_ERASE_RECEIVED_GHOST, 1);
    EXPECT_EQ(app->records_erase_failed, 1);
    EXPECT_EQ(app->records_notice, nullptr);
    fs::remove_all(received);
    // The slot is empty now, and erasing nothing counts as success. That clears the failure flag
    // of the attempt before; the two erases after it likewise find no file and report no failure.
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
    flow.page = ORVANE_PAGE_RACE;
    flow.transition_timer = 0;
    // Mode 1 is Time Trial. Tests that need another kind of race overwrite the field after this
    // call: 0 for Grand Prix, 2 for Quick Run and 3 for Battle.
    flow.mode = 1;
    flow.players = 1;
    flow.race_course_id = FIXTURE_PACK_COURSE_ID;
    flow.character_id = 1;
}

// Puts the flow on a settled Time Trial records list of that course: the course page's list of
// records and ghosts, or the records page's times board.
void to_records_list(orvane_frontend_flow& flow, uint32_t page) {
    flow.page = page;
    flow.transition_timer = 0;
    flow.mode = 1;
    flow.course_view = 2;
    flow.race_course_id = FIXTURE_PACK_COURSE_ID;
}

TEST_F(GameShell, TheRaceStartChoosesItsBranchByPlayersAndMode) {
    ASSERT_TRUE(start());
    settle();
    // The call has three results: 0 when there is no race to begin, 1 when a host has begun and -1
    // when it failed, with the reason left in failed_step.
    EXPECT_EQ(game_shell_begin_race(app), 0) << "not on the race page";
    // Two players or more: the local host's branch, whatever the mode. A launch it refuses fails
    // silently; a Battle on a race course fails inside the host with its own line.
    const struct {
        uint8_t players, mode;
        const char* err;
    } cases[] = {
        {5, 1, ""},
        {2, 3, "Local race failed: players=2 course=1 tick=0: course/mode mismatch\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        to_time_trial_race_page(app->flow);
        app->flow.players = c.players;
        app->flow.mode = c.mode;
        app->flow.player_choices[0] = app->flow.player_choices[1] = 1;
        // A failure stays on the app until it is cleared, so each case clears it first; otherwise
        // the check after the call could be met by the case before.
        app->failed = 0;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(game_shell_begin_race(app), -1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(app->failed, 1u);
        EXPECT_STREQ(app->failed_step, "local multiplayer race");
        EXPECT_EQ(app->session, nullptr);
    }
    // The choices made for the local players are put back to 0 so that they do not reach the
    // one-player cases that follow.
    app->flow.player_choices[0] = app->flow.player_choices[1] = 0;
    // One player in Grand Prix, Quick Run or Battle: the GP host's branch, which begins its host
    // or fails at one of its own steps, never the Time Trial's.
    int gp_begun = 0;
    // The three one-player modes that are not Time Trial. Whether a host can begin depends on what
    // the pack offers for the mode, so each case accepts a begun host or a failure in one of the
    // GP steps.
    for (uint8_t mode : {uint8_t(0), uint8_t(2), uint8_t(3)}) {
        SCOPED_TRACE(mode);
        to_time_trial_race_page(app->flow);
        app->flow.players = 1;
        app->flow.mode = mode;
        app->failed = 0;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int begun = game_shell_begin_race(app);
        ::testing::internal::GetCapturedStderr();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(app->session, nullptr);
        if (begun == 1) {
            ASSERT_NE(app->gp_host, nullptr);
            // The pause menu's graphics page edits the settings through the shell pages' calls.
            const orvane_graphics_host& graphics = app->gp_host->launch.graphics;
            // The graphics host is the app as context plus two functions. The pause menu calls
            // back through them, so a change made during a race goes through the same commit as
            // one made on the settings pages.
            EXPECT_EQ(graphics.context, app);
            EXPECT_EQ(graphics.settings, &game_shell_graphics_current);
            EXPECT_EQ(graphics.step, &game_shell_graphics_edit);
            ++gp_begun;
            ::testing::internal::CaptureStdout();
            // The host is ended by hand and its pointer cleared, so that the next case starts with
            // no host running and the final close does not end this one a second time.
            orvane_gp_host_end(app->gp_host, nullptr);
            ::testing::internal::GetCapturedStdout();
            app->gp_host = nullptr;
        } else {
            EXPECT_EQ(begun, -1);
            // Compares the first three characters only: any step whose name begins with "GP " is
            // accepted, while a failure from the Time Trial branch would not match.
            EXPECT_EQ(std::strncmp(app->failed_step, "GP ", 3), 0) << app->failed_step;
        }
    }
    // Makes sure the graphics checks above ran at least once. If all three modes had failed, the
    // loop would have passed without looking at a single launch.
    EXPECT_GT(gp_begun, 0) << "no GP host began, so no launch was looked at";
    app->failed = 0;
    to_time_trial_race_page(app->flow);
    // The Time Trial is begun last and left running on purpose, so that the close below has a live
    // host to end. It must do so without printing anything.
    EXPECT_EQ(game_shell_begin_race(app), 1);
    ASSERT_NE(app->session, nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(close(), 1) << "an aid run that did not pass";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the close ends the running host quietly";
}

TEST_F(GameShell, ATimeTrialBeginsTheHostWithItsAudioDirector) {
    ASSERT_TRUE(start());
    settle();
    // Two recognisable values that have to arrive in the launch's frame_counter, which shows that
    // the words left by the last race are handed on to the next one.
    app->last_race_words[0] = 7;
    app->last_race_words[1] = 9;
    // A button held at the moment of the hand-off; the checks at the end expect it to be gone.
    orvane_menu_presses_press(&app->menu_input.buttons, 0x1);
    to_time_trial_race_page(app->flow);
    iterate(1);
    ASSERT_NE(app->session, nullptr);
    ASSERT_NE(app->session->host, nullptr);
    const orvane_time_trial_host_launch& launch = app->session->launch;
    // The race audio began on the course with engine class 2; the host reaches the director
    // through its six operations after the audio lead.
    ASSERT_NE(app->audio, nullptr);
    EXPECT_EQ(app->audio->course, app->flow.race_course_id);
    EXPECT_EQ(app->audio->engine_class, 2);
    // The hold is there because an audio director exists. A session prepared without one gets 0,
    // as TheGhostFieldsFollowTheFlowsChoice checks.
    EXPECT_EQ(launch.intro_hold_ticks, 244);
    EXPECT_EQ(launch.callbacks.context, app->audio);
    // The six callbacks have different function types. Casting each to a plain pointer lets one
    // list and one check cover them all.
    for (const void* operation :
         {(const void*)launch.callbacks.set_paused, (const void*)launch.callbacks.restart,
          (const void*)launch.callbacks.result_replay, (const void*)launch.callbacks.cue,
          (const void*)launch.callbacks.horn, (const void*)launch.callbacks.render})
        EXPECT_NE(operation, nullptr);
    EXPECT_EQ(launch.window, app->window);
    EXPECT_EQ(launch.renderer, app->renderer);
    EXPECT_EQ(launch.texture, app->texture);
    // The host gets the address of the shell's gamepad slot and not the pad in it, so a pad that
    // is put into the slot later can still be reached by the running host.
    EXPECT_EQ(launch.gamepad_slot, &app->gamepad);
    // The launch points into the session itself, for the rules as for the results art and the
    // ghost context. The session therefore has to outlive the host that uses them.
    EXPECT_EQ(launch.rules, &app->session->rules);
    EXPECT_EQ(launch.prepare_ghost_race, &prepare_ghost_race);
    EXPECT_EQ(launch.results_art, &app->session->results_art.view) << "menus.pack carries the results art";
    EXPECT_EQ(launch.ghost_race_context, &app->session->ghost);
    EXPECT_EQ(launch.frame_counter[0], 7u);
    EXPECT_EQ(launch.frame_counter[1], 9u);
    EXPECT_EQ(launch.developer_run, 1);
    EXPECT_EQ(launch.modern_menus, 0);
    EXPECT_EQ(launch.ghost_requested, 0) << "the course offers no ghost";
    EXPECT_EQ(app->menu_input.buttons.held, 0) << "a change of owner clears the held buttons";
    // The reset stays pending while the race runs, since the menus do not tick to use it up. It
    // takes effect at their first tick after the race, which keeps a button held in the race from
    // acting there.
    EXPECT_EQ(app->input_reset, 1u);
    // While the host runs it owns the frames: the menus tick nothing.
    uint32_t ticks = app->menu_ticks;
    iterate(2);
    EXPECT_EQ(app->menu_ticks, ticks);
    EXPECT_EQ(app->flow.page, uint32_t(ORVANE_PAGE_RACE));
}

TEST_F(GameShell, RacesTakeTheirScreensFromTheMenuStyle) {
    ASSERT_TRUE(start());
    settle();
    app->settings.classic_menus = 1;
    orvane_time_trial_host_launch classic{};
    // Filling an empty launch is enough to see the style, since modern_menus is simply the
    // opposite of classic_menus: 1 gives 0 here, and 0 gives 1 in the race begun below.
    game_shell_fill_launch_options(app, &classic);
    EXPECT_EQ(classic.modern_menus, 0);
    app->settings.classic_menus = 0;
    to_time_trial_race_page(app->flow);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(game_shell_begin_race(app), 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(app->session, nullptr);
    EXPECT_EQ(app->session->launch.modern_menus, 1);
    // The modern screens need the whole set of menu calls, so a set with a gap would not do. The
    // captured output must also hold no "not available" line.
    EXPECT_EQ(orvane_race_menu_calls_complete(&app->session->launch.menu_calls), 1);
    EXPECT_EQ(err.find("not available"), std::string::npos) << err;
}

TEST_F(GameShell, TheGhostFieldsFollowTheFlowsChoice) {
    ASSERT_TRUE(start());
    settle();
    to_time_trial_race_page(app->flow);
    // The mask has one bit per ghost, and the cursor picks the bit. Cursor 1 with mask 2 meets its
    // own bit, so the ghost is unavailable and not requested; cursor 2 with mask 1 meets another
    // ghost's bit, so it is requested. With no choices at all both fields are 0.
    const struct {
        uint8_t cursor, choices, off_mask, requested, unavailable;
    } cases[] = {
        {0, 1, 0, 1, 0},
        {0, 1, 1, 0, 1},
        {0, 1, 2, 1, 0},
        {1, 2, 2, 0, 1},
        {2, 4, 1, 1, 0},
        {0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "cursor " << int(c.cursor) << " off " << int(c.off_mask));
        // The session is prepared directly, without an audio director, and belongs to the test: it
        // is never stored in the app, so each pass releases it itself.
        selected_session* session =
            prepare_selected_session(&pack->view, FIXTURE_PACK_COURSE_ID, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->launch.intro_hold_ticks, 0) << "no audio lead without an audio director";
        EXPECT_EQ(session->launch.callbacks.render, nullptr);
        EXPECT_EQ(session->launch.callbacks.context, nullptr);
        app->flow.ghost_cursor = c.cursor;
        app->flow.ghost_choices = c.choices;
        app->flow.time_trial_options = c.off_mask;
        game_shell_fill_launch_options(app, &session->launch);
        EXPECT_EQ(session->launch.ghost_slot, c.cursor);
        EXPECT_EQ(session->launch.ghost_requested, c.requested);
        EXPECT_EQ(session->launch.ghost_unavailable, c.unavailable);
        release_selected_session(session);
    }
}

// The content observer is a plain function pointer with no context argument, so the count it
// should write has to be passed through a variable outside it.
uint64_t selector_count = 0;
void set_selector_count(orvane_race_rules*, orvane_presentation* presentation) {
    presentation->hud.item_graphic_count = selector_count;
}

TEST_F(GameShell, AnItemHudSelectorTableOf16Or18EntriesIsRefused) {
    ASSERT_TRUE(start());
    settle();
    // The observer changes the presentation after it has been built and before it is checked. It
    // is set for the whole process, so it is removed again at the end; otherwise later tests would
    // race with the altered count.
    selected_session_observe_content(set_selector_count);
    for (uint64_t count : {16u, 18u}) {
        SCOPED_TRACE(count);
        selector_count = count;
        to_time_trial_race_page(app->flow);
        app->failed = 0;
        ::testing::internal::CaptureStderr();
        // The refusal comes while the content is checked, before a host exists, which is why the
        // session is null and the failed step names the content and not the host.
        EXPECT_EQ(game_shell_begin_race(app), -1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Course 1 mode Time Trial: missing item HUD palette selectors; reimport your ROM.\n");
        EXPECT_STREQ(app->failed_step, "race content");
        EXPECT_EQ(app->session, nullptr);
    }
    selected_session_observe_content(nullptr);
}

// Begins a Time Trial from the race page and lets its host end with the given result.
class TimeTrialHandOff : public GameShell {
protected:
    // Starts a new shell and overwrites the app pointer, so a test that calls this in a loop has
    // to close the previous app first. The one iteration on the race page is what begins the host.
    void begin() {
        ASSERT_TRUE(start());
        settle();
        to_time_trial_race_page(app->flow);
        iterate(1);
        ASSERT_NE(app->session, nullptr);
    }
    // Writes the outcome straight into the host, as if the player had left the race. The shell
    // notices done at its next iteration, so nothing happens until the caller runs one.
    void end_host(uint32_t return_to_menu, uint32_t target) {
        orvane_time_trial_host* host = app->session->host;
        host->done = 1;
        host->result.return_to_menu = return_to_menu;
        host->result.return_target = target;
    }
};

TEST_F(TimeTrialHandOff, EscapeInTheRacePausesItAndAtTheResultsReturnsToTheCoursePage) {
    begin();
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_ESCAPE);
    push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_ESCAPE);
    iterate(1);
    ASSERT_NE(app->session, nullptr) << "one key throws no race away";
    orvane_time_trial_host* host = app->session->host;
    EXPECT_EQ(host->pause_open, 1u);
    EXPECT_EQ(host->race.paused, 1);
    // The race is over and its results are up (no pause menu over them).
    host->pause_open = 0;
    host->race.paused = 0;
    // Sets up the end of a race without driving one. With the race finished, the results up and no
    // pause menu open, the same Escape that paused above now means leaving.
    host->race.runtime.session.phase = ORVANE_RACE_PHASE_FINISHED;
    host->results_shown = 1;
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_ESCAPE);
    // The host belongs to the session that ends in this iteration, so the host pointer taken above
    // must not be used after it.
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
        // Each target needs a race of its own, because the return ends the session. The close at
        // the end of the pass frees the way for the next begin().
        begin();
        end_host(1, c.target);
        iterate(1);
        EXPECT_EQ(app->session, nullptr);
        EXPECT_EQ(app->flow.page, c.page);
        EXPECT_EQ(app->failed, 0u);
        // With the aid marked as passed, an exit code of 0 shows that the return left no failure
        // behind.
        app->aid_passed = 1;
        EXPECT_EQ(close(), 0);
    }
}

TEST_F(TimeTrialHandOff, AButtonHeldFromTheRaceIsIgnoredUntilReleased) {
    begin();
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_DOWN);  // pressed in the race, still held
    iterate(1);
    end_host(1, 1);
    iterate(1);
    ASSERT_EQ(app->flow.page, uint32_t(ORVANE_PAGE_COURSE));
    for (int i = 0; i < 4; ++i) {
        // SDL sends repeats of a held key as further key-down events with repeat set. If they
        // counted as new presses, the mask on the held key would be lost and the course page's
        // cursor would run on.
        SDL_Event repeat{};  // the held key's repeats reach the menus
        repeat.type = SDL_EVENT_KEY_DOWN;
        repeat.key.scancode = SDL_SCANCODE_DOWN;
        repeat.key.down = true;
        repeat.key.repeat = true;
        SDL_PushEvent(&repeat);
        iterate(1);
        EXPECT_EQ(app->flow.buttons, 0) << "iteration " << i;
    }
    // The release ends the wait but is no press itself. The next key down is the first one the
    // menus may act on.
    push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_DOWN);
    iterate(1);
    EXPECT_EQ(app->flow.buttons, 0);
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_DOWN);  // pressed again in the menus
    iterate(1);
    EXPECT_EQ(app->flow.buttons, 0x80);
}

TEST_F(TimeTrialHandOff, WhileTheHostRunsADropIsIgnored) {
    begin();
    static std::string ghost;
    ghost = (work / "friend.ghost").string();
    push_drop(ghost.c_str());
    iterate(1);
    EXPECT_EQ(app->records_notice, nullptr);
    EXPECT_STREQ(app->received_ghost, "");
    EXPECT_NE(app->session, nullptr);
}

TEST_F(GameShell, AGrandPrixReturnTheFlowRefusesFailsTheHandOff) {
    ASSERT_TRUE(start());
    settle();
    to_time_trial_race_page(app->flow);
    app->flow.mode = 0;
    // Action 4 with these results leads to the mode page when the flow is at rest, as
    // TheGrandPrixResultsActionsByMode checks. The running transition is the one thing that makes
    // the flow refuse here.
    app->flow.transition_timer = 3;  // a transition still runs: the flow refuses to leave
    app->cup_in_progress = 1;
    orvane_gp_host_result result{};
    result.finished_with_results = 1;
    result.results_scene_request = 1;
    result.next_action = 4;
    game_shell_gp_finished(app, 1, 0, &result);
    EXPECT_STREQ(app->failed_step, "GP results frontend handoff");
    EXPECT_EQ(app->flow.page, uint32_t(ORVANE_PAGE_RACE));
}

TEST_F(TimeTrialHandOff, EndsWithoutAMenuReturnFailWithFixedTexts) {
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
        // Leaves an old SDL error behind. The text printed at the close must be exactly the fixed
        // line, so an unrelated error message may not be added to it.
        SDL_SetError("a stale error");
        end_host(c.return_to_menu, c.target);
        // A return needs both the flag and a target from 1 to 3. Target 0 or a missing flag counts
        // as no return at all, while 4 is a return to a page that does not exist, hence the two
        // texts.
        EXPECT_EQ(game_shell_iteration(app), 0);
        EXPECT_STREQ(app->failed_step, c.step);
        // Even a passed aid run exits with 1 here: the failure weighs more than the aid's result.
        app->aid_passed = 1;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(close(), 1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  std::string("faithful Time Trial host failed: ") + c.step + "\n");
    }
}

TEST_F(TimeTrialHandOff, AQuitRequestEndsTheShellWithZero) {
    begin();
    push(SDL_EVENT_QUIT);  // the host takes it and asks to quit
    // The quit goes to the running host first and comes back in its result. The shell then
    // releases the session and ends the loop without marking a failure.
    EXPECT_EQ(game_shell_iteration(app), 0);
    EXPECT_EQ(app->session, nullptr);
    EXPECT_EQ(app->quit, 1u);
    EXPECT_EQ(app->failed, 0u);
    app->aid_passed = 1;
    EXPECT_EQ(close(), 0);
}

TEST_F(GameShell, TheGrandPrixResultsActionsByMode) {
    ASSERT_TRUE(start());
    settle();
    const uint32_t stay = ORVANE_PAGE_RACE;
    // The rows pair each results action with the modes it is allowed in. Action 1 in a Grand Prix
    // needs a credit, so 2 credits stay on the race page and 0 fails, while Quick Run retries
    // freely. Without finished results the action is not looked at: action 4 then ends at the
    // course page, not the mode page.
    const struct {
        const char* name;
        uint8_t mode, action, credits, cup_session, standings, has_replay, finished;
        uint32_t request;
        uint32_t page;     // where the flow ends up
        const char* step;  // the failed step, or null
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
        {"ceremony of an unfinished cup", 0, 7, 3, 1, 8, 0, 1, 1, stay, "GP ceremony setup"},
        {"ceremony without a cup", 0, 7, 3, 0, 8, 0, 1, 1, stay, "GP ceremony setup"},
        {"next race without standings", 0, 8, 3, 1, 0, 0, 1, 1, stay, "GP standings transition"},
        {"next race without a cup", 0, 8, 3, 0, 8, 0, 1, 1, stay, "GP standings transition"},
        {"no results", 0, 4, 3, 0, 0, 0, 0, 1, ORVANE_PAGE_COURSE, nullptr},
        {"results scene request 2", 0, 4, 3, 0, 0, 0, 1, 2, stay, "GP results scene request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one app, so everything a row could leave behind is set again first. The
        // replay request starts at 1 so that its clearing can be seen.
        to_time_trial_race_page(app->flow);
        app->flow.mode = c.mode;
        app->failed = 0;
        app->failed_step = nullptr;
        app->retry_credits = c.credits;
        app->retry_in_progress = 0;
        app->quick_run_has_replay = c.has_replay;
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
        // The race words are taken over before the action is judged, so they are checked for the
        // failing rows as well.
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
        // Leaving for another page drops a pending replay, or the next Quick Run would begin as a
        // replay of the old one. Rows that stay on the race page are not checked, because a replay
        // is meant to keep the request.
        if (c.page != stay) {
            EXPECT_EQ(app->quick_run_replay_requested, 0);
        }
    }
    // A retry spends one credit, also the cup's own copy while a cup runs.
    to_time_trial_race_page(app->flow);
    app->flow.mode = 0;
    app->failed = 0;
    app->retry_credits = 2;
    // During a cup the credits exist twice, in the app and in the cup's own copy. Both go from 2
    // to 1; if one stayed behind, the credit would come back when the cup's state is restored from
    // it.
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
    EXPECT_EQ(app->cup_race_words[0], 5u);
    // A quit request, and a host that failed.
    orvane_gp_host_result quit{};
    quit.quit_requested = 1;
    game_shell_gp_finished(app, 1, 0, &quit);
    EXPECT_EQ(app->quit, 1u);
    EXPECT_EQ(app->failed, 0u);
    // The same result still asks to quit, but the host's status is -1 now. The failure is looked
    // at first, so this is reported as a failed race frame and not as a normal quit.
    game_shell_gp_finished(app, -1, 0, &quit);
    EXPECT_STREQ(app->failed_step, "GP race frame");
}

// The Quick Run replay is offered by the recording itself: a record that reached its results is
// replayed (and stays replayable after its replay), one that did not ends the shell.
TEST_F(GameShell, AQuickRunReplaysOnlyARecordingThatReachedItsResults) {
    ASSERT_TRUE(start());
    settle();
    // A zeroed record is enough, because the only field this decision needs is complete, which
    // each case sets.
    app->quick_run_input = static_cast<orvane_quick_run_input*>(std::calloc(1, sizeof(orvane_quick_run_input)));
    ASSERT_NE(app->quick_run_input, nullptr);
    const struct {
        const char* name;
        uint8_t complete, replaying;
        const char* step;
    } cases[] = {
        {"a complete recording", 1, 0, nullptr},
        {"after its replay", 1, 1, nullptr},
        {"a recording without results", 0, 0, "Quick Run replay unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        to_time_trial_race_page(app->flow);
        app->flow.mode = 2;
        app->failed = 0;
        app->failed_step = nullptr;
        // The old flag is set to the opposite of what the record says: a complete recording starts
        // with 0 and an incomplete one with 1. A shell that trusted the flag would get all three
        // cases wrong.
        app->quick_run_has_replay = 1 - c.complete;  // the record decides, not what was left here
        app->quick_run_replay_requested = c.replaying;
        app->quick_run_input->complete = c.complete;
        orvane_gp_host_result result{};
        result.finished_with_results = 1;
        result.results_scene_request = 1;
        result.next_action = 6;
        game_shell_gp_finished(app, 1, 0, &result);
        if (c.step) {
            EXPECT_STREQ(app->failed_step, c.step);
            continue;
        }
        EXPECT_EQ(app->failed, 0u) << (app->failed_step ? app->failed_step : "");
        EXPECT_EQ(app->flow.page, uint32_t(ORVANE_PAGE_RACE));
        EXPECT_EQ(app->quick_run_replay_requested, 1);
    }
}

TEST_F(GameShell, TheNextRaceOfACupStaysOnTheRacePageWithTheNextCourse) {
    ASSERT_TRUE(start());
    settle();
    to_time_trial_race_page(app->flow);
    app->flow.mode = 0;
    // The cup's four courses are 11, 12, 13 and 14. The result below says that 11 was just raced,
    // so the next race must be 12, at race index 1.
    app->cup = {{11, 12, 13, 14}, {0, 1, 2, 3}, 0, 0};
    orvane_gp_host_result result{};
    result.finished_with_results = 1;
    result.results_scene_request = 1;
    result.next_action = 8;
    result.has_cup_session = 1;
    result.standings_page = 8;
    result.cup_flags = 0x0100;
    orvane_gp_cup_session& cup = result.cup_session;
    cup.course_id = 11;
    cup.mode_word = 0x0100;
    cup.state = ORVANE_GP_CUP_STANDINGS;
    cup.follow_up = ORVANE_GP_FOLLOW_UP_NEXT_RACE;
    // The refused results are copies of the good one with a single field changed, and they are
    // tried first, because the accepted hand-off moves the cup on to its next course.
    orvane_gp_host_result refused = result;
    refused.cup_flags = 0x0200;
    game_shell_gp_finished(app, 1, 0, &refused);
    EXPECT_STREQ(app->failed_step, "GP standings transition") << "the next race is not allowed";
    app->failed = 0;
    orvane_gp_host_result stale = result;
    // The cup still stands at its first course, 11, so a result that claims to come from 12 does
    // not belong to it. It passes the standings check and fails later, at the hand-off.
    stale.cup_session.course_id = 12;
    game_shell_gp_finished(app, 1, 0, &stale);
    EXPECT_STREQ(app->failed_step, "GP next-race handoff");
    app->failed = 0;
    game_shell_gp_finished(app, 1, 0, &result);
    EXPECT_EQ(app->failed, 0u);
    EXPECT_EQ(app->flow.page, uint32_t(ORVANE_PAGE_RACE));
    EXPECT_EQ(app->cup_in_progress, 1);
    EXPECT_EQ(app->cup_progress.course_id, 12u);
    EXPECT_EQ(app->cup_progress.race_index, 1);
    // The cup's progress and the flow must name the same course, since the next race begins from
    // the flow's race_course_id.
    EXPECT_EQ(app->flow.race_course_id, 12u);
}

TEST_F(GameShell, AGhostsDriverIsOpenedForItsOwnRules) {
    selected_session* session =
        prepare_selected_session(&pack->view, FIXTURE_PACK_COURSE_ID, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(session, nullptr);
    const orvane_race_rules* rules = nullptr;
    // Without a context there is nothing to open, and without a place for the rules nothing to
    // return. Both are answered with 0 instead of a crash.
    EXPECT_EQ(prepare_ghost_race(nullptr, 0, 0, &rules, nullptr), 0);
    EXPECT_EQ(prepare_ghost_race(&session->ghost, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(prepare_ghost_race(&session->ghost, 0, 0, &rules, nullptr), 1) << "the class's own character";
    // The rules returned point into the session's own ghost storage, so they are valid only as
    // long as the session is.
    EXPECT_EQ(rules, &session->ghost.rules);
    EXPECT_EQ(session->ghost.selection.course_id, FIXTURE_PACK_COURSE_ID);
    rules = nullptr;
    // A driver index the roster lacks is refused, and the caller's pointer is left as it was, null
    // here, so no rules of another driver can be used by mistake.
    EXPECT_EQ(prepare_ghost_race(&session->ghost, 0, 250, &rules, nullptr), 0) << "no such roster driver";
    EXPECT_EQ(rules, nullptr);
    release_selected_session(session);
    // Releasing null is allowed and does nothing, so a caller can release without asking first.
    release_selected_session(nullptr);
}

TEST_F(TimeTrialHandOff, ARecordedSessionNotesTheReturnToTheMenus) {
    std::string path = (work / "record.txt").string();
    // The record is created while the shell starts, so the path has to be in place before begin().
    setenv("TOVA_FRONTEND_RECORD", path.c_str(), 1);
    begin();
    end_host(1, 2);
    iterate(1);
    EXPECT_EQ(app->flow.page, uint32_t(ORVANE_PAGE_CHARACTER));
    EXPECT_EQ(app->replay_status, 0);
    app->aid_passed = 1;
    // The file is read only after the close, when the recorder has finished writing it.
    EXPECT_EQ(close(), 0);
    std::string text = read_file(path);
    // A return from a race is no button press, so it gets a line of its own: C, eight hexadecimal
    // digits, and 5 for the page it led to.
    EXPECT_TRUE(std::regex_search(text, std::regex("\nC [0-9a-f]{8} 5\n"))) << "a cancel line to the character page";
}

TEST_F(GameShell, MenuRecordsOfTheShownCourseAreNotReadAgain) {
    ASSERT_TRUE(start());
    settle();
    orvane_frontend_flow& flow = app->flow;
    flow.race_course_id = FIXTURE_PACK_COURSE_ID;
    // The new object starts zeroed, and course 0 stands for no course loaded, so the first call
    // has to read.
    auto records = std::make_unique<orvane_time_trial_records>();
    std::string directory = (work / "records" / "").string();
    fs::create_directories(directory);
    ASSERT_EQ(load_menu_records(&pack->view, &flow, records.get(), directory.c_str()), 1);
    EXPECT_EQ(records->course, FIXTURE_PACK_COURSE_ID);
    // A marker the load would overwrite, and no directory left to read.
    records->ghost_time = 12345;
    records->erase_failed = 1;
    records->notice = "KEPT";
    // With the folder gone and a made-up ghost time in place, a second read would show at once.
    // The marker surviving proves that the loaded course was recognised and the disk left alone.
    fs::remove_all(directory);
    EXPECT_EQ(load_menu_records(&pack->view, &flow, records.get(), directory.c_str()), 1);
    EXPECT_EQ(records->ghost_time, 12345u) << "nothing was read";
    EXPECT_EQ(records->erase_failed, 1);
    // Once invalidated the records are read again: the notice survives, the erase flag of a
    // view that held no course survives too.
    records->course = 0;
    fs::create_directories(directory);
    ASSERT_EQ(load_menu_records(&pack->view, &flow, records.get(), directory.c_str()), 1);
    // The marker is gone because the data was read this time. The notice and the erase flag are
    // not part of what is read, so they are kept over a reload of the same view.
    EXPECT_EQ(records->ghost_time, 0u);
    EXPECT_STREQ(records->notice, "KEPT");
    EXPECT_EQ(records->erase_failed, 1);
    // Reading the flow's course over another course's records clears the erase flag.
    records->course = 99;
    // Course 99 stands for another course's records. An erase failure belongs to the course it
    // happened on, so it is dropped here, unlike in the reload from 0 just before.
    ASSERT_EQ(load_menu_records(&pack->view, &flow, records.get(), directory.c_str()), 1);
    EXPECT_EQ(records->course, FIXTURE_PACK_COURSE_ID);
    EXPECT_EQ(records->erase_failed, 0);
    // A course that cannot be opened (course 6 names sections the pack lacks) fails and leaves
    // the view as it was.
    flow.race_course_id = 6;
    EXPECT_EQ(load_menu_records(&pack->view, &flow, records.get(), directory.c_str()), 0);
    EXPECT_EQ(records->course, FIXTURE_PACK_COURSE_ID);
}

TEST_F(GameShell, TheCoursePagesRecordsListLoadsTheRecordsAndActionsInvalidateThem) {
    ASSERT_TRUE(start());
    settle();
    to_records_list(app->flow, ORVANE_PAGE_COURSE);
    // Showing the list is enough: the iteration finds the course page in its records view and
    // loads the records, without any button.
    iterate(1);
    EXPECT_EQ(app->menu_records.course, FIXTURE_PACK_COURSE_ID);
    EXPECT_EQ(app->flow.ghost_choices, 0) << "no ghost on a fresh data folder";
    ASSERT_EQ(orvane_frontend_flow_queue_event(&app->flow, ORVANE_EVENT_ERASE_RECORDS, 1), 1);
    iterate(1);
    EXPECT_EQ(app->flow.course_view, 2);
    // The iteration that erased leaves course at 0, the mark for nothing loaded. The next one that
    // shows the list therefore reads the files again instead of showing the erased times.
    EXPECT_EQ(app->menu_records.course, 0u);
    EXPECT_FALSE(app->failed);
}

TEST_F(GameShell, TheRecordsPageLoadsAndDrawsTheRecordsAndOtherPagesForgetThem) {
    ASSERT_TRUE(start());
    settle();
    orvane_frontend_flow& flow = app->flow;
    to_records_list(flow, ORVANE_PAGE_RECORDS);
    flow.records_option = 0;
    app->records_notice = "FILE READY - CHOOSE RECEIVED SLOT";
    // Drawing does nothing while the redraw flag is clear, and a finished draw clears it, so it is
    // set before both calls.
    app->redraw = 1;
    ASSERT_EQ(game_shell_render_menu(app), 1) << app->failed_step;
    EXPECT_EQ(app->menu_records.course, FIXTURE_PACK_COURSE_ID);
    EXPECT_STREQ(app->menu_records.notice, "FILE READY - CHOOSE RECEIVED SLOT");
    flow.page = ORVANE_PAGE_MODE;
    app->redraw = 1;
    ASSERT_EQ(game_shell_render_menu(app), 1) << app->failed_step;
    // Forgetting the records on other pages means that coming back reads them anew, so times set
    // in between are shown.
    EXPECT_EQ(app->menu_records.course, 0u);
}

TEST_F(GameShell, AFinishedCupIsRecordedInTheProgressFileOrReported) {
    orvane_gp_ceremony_outcome outcome{};
    outcome.cup = 1;
    outcome.engine_class = 2;
    outcome.trophy_place = 0;
    outcome.rank_grade = 3;
    std::string path = (work / "progress.bin").string();
    setenv("TOVA_GP_PROGRESS", path.c_str(), 1);
    EXPECT_EQ(persist_cup_ceremony(&outcome), 1);
    orvane_gp_progress progress{};
    ASSERT_EQ(orvane_gp_progress_load(path.c_str(), &progress), ORVANE_GP_PROGRESS_OK);
    // Cup 1 in class 2 is stored at [1][2] after the first index, and place 0 is gold.
    EXPECT_EQ(progress.trophies[0][1][2], 0) << "gold in cup 1, class 2";
    std::string unwritable = (work / "missing" / "progress.bin").string();
    setenv("TOVA_GP_PROGRESS", unwritable.c_str(), 1);
    ::testing::internal::CaptureStderr();
    // The folder in the path does not exist, so the save fails and returns 0 with one line that
    // names the file. A missing outcome also gives 0, without a file being touched.
    EXPECT_EQ(persist_cup_ceremony(&outcome), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "GP progress save failed: " + unwritable + " (I/O error)\n");
    EXPECT_EQ(persist_cup_ceremony(nullptr), 0);
}

// A results action 7 with a completed cup: the outcome is saved, the ceremony host plays (the aid's
// Return presses end it) and the flow returns to the mode page; a second identical cup saves nothing.
// The results of a cup's last race that leave for its ceremony (action 7).
orvane_gp_host_result completed_cup() {
    orvane_gp_host_result result{};
    result.finished_with_results = 1;
    result.results_scene_request = 1;
    result.next_action = 7;
    result.has_cup_session = 1;
    result.cup_session = ceremony_cup(0);
    return result;
}

// Runs the shell while the ceremony host plays: it ends at the mode page with nothing failed.
void play_ceremony_to_the_mode_page(game_application* app) {
    // The limit keeps a ceremony that never ends from hanging the test: after 4000 iterations the
    // loop stops, and the check for a null host fails instead.
    int iterations = 0;
    while (app->ceremony_host && iterations < 4000 && game_shell_iteration(app) == 1) ++iterations;
    EXPECT_EQ(app->ceremony_host, nullptr);
    EXPECT_EQ(app->failed, 0u) << app->failed_step;
    EXPECT_EQ(app->flow.page, uint32_t(ORVANE_PAGE_MODE));
}

TEST_F(GameShell, ACompletedCupPlaysTheCeremonyAndReturnsToTheModePage) {
    const fs::path progress = work / "progress.bin";
    setenv("TOVA_GP_PROGRESS", progress.c_str(), 1);
    ASSERT_TRUE(start());
    settle();
    orvane_gp_host_result result = completed_cup();
    // Puts the flow back on the race page with a cup running before each hand-off, because the
    // ceremony before has moved the page and cleared the cup. The result is the same object every
    // time, so every cup is identical.
    const auto hand_off = [&] {
        to_time_trial_race_page(app->flow);
        app->flow.mode = 0;
        app->cup_in_progress = 1;
        game_shell_gp_finished(app, 1, 0, &result);
    };
    ::testing::internal::CaptureStdout();
    hand_off();
    ASSERT_EQ(app->failed, 0u) << app->failed_step;
    ASSERT_NE(app->ceremony_host, nullptr);
    EXPECT_EQ(app->flow.page, uint32_t(ORVANE_PAGE_RACE));
    orvane_gp_progress saved{};
    ASSERT_EQ(orvane_gp_progress_load(progress.c_str(), &saved), ORVANE_GP_PROGRESS_OK);
    EXPECT_EQ(saved.trophies[0][0][0], 0) << "gold in cup 0, 50cc";
    // The output is collected after this call and not before, because the line that reports the
    // pass is printed when the flow is back on the mode page.
    play_ceremony_to_the_mode_page(app);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(app->cup_in_progress, 0);
    EXPECT_EQ(app->aid_passed, 1);
    EXPECT_NE(out.find("GP menu ceremony: coins=100 extra-unlocked=0 rank=0 rating=5 score=30\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("GP menu cup: PASS cup=" + std::to_string(aid.cup) + " class=" +
                       std::to_string(aid.engine_class) + " character=" + std::to_string(aid.character) +
                       " end=ceremony seeded=0\n"),
              std::string::npos)
        << out;
    // The same cup again improves nothing: the file is not rewritten.
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Sets the file's time back by an hour, so that a rewrite would be visible even where file
    // times are coarse and both saves fall into the same second.
    fs::last_write_time(progress, old_time);
    // Clears a quit request left from the aid run that has just passed, so that the loop can play
    // another ceremony.
    app->quit = 0;
    ::testing::internal::CaptureStdout();
    hand_off();
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(app->ceremony_host, nullptr);
    EXPECT_EQ(fs::last_write_time(progress), old_time);
    // Escape backs out of the ceremony to the mode page (where the aid passes, as after a
    // watched ceremony; a quit would end the game before it); a quit request during the next
    // ceremony ends the game.
    SDL_Event escape{};
    // The event carries a key code and no scancode, so the ceremony has to recognise Escape by its
    // key code.
    escape.type = SDL_EVENT_KEY_DOWN;
    escape.key.key = SDLK_ESCAPE;
    escape.key.down = true;
    SDL_PushEvent(&escape);
    ::testing::internal::CaptureStdout();
    game_shell_iteration(app);
    const std::string backed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(app->ceremony_host, nullptr);
    EXPECT_EQ(app->failed, 0u) << app->failed_step;
    EXPECT_EQ(app->flow.page, uint32_t(ORVANE_PAGE_MODE));
    EXPECT_NE(backed.find("GP menu cup: PASS "), std::string::npos) << backed;
    app->quit = 0;
    ::testing::internal::CaptureStdout();
    hand_off();
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(app->ceremony_host, nullptr);
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&quit);
    game_shell_iteration(app);
    EXPECT_EQ(app->ceremony_host, nullptr);
    EXPECT_EQ(app->quit, 1u);
    EXPECT_EQ(app->failed, 0u);
    // The flow stays on the race page after a quit. That separates it from Escape, which ends the
    // same ceremony by moving on to the mode page.
    EXPECT_EQ(app->flow.page, uint32_t(ORVANE_PAGE_RACE));
}

// The same cup where its progress cannot be written (the file's folder is missing): one line, and
// the ceremony plays and ends at the mode page all the same; nothing is written.
TEST_F(GameShell, ACupWhoseProgressCannotBeSavedStillPlaysItsCeremony) {
    const fs::path progress = work / "missing" / "progress.bin";
    setenv("TOVA_GP_PROGRESS", progress.c_str(), 1);
    ASSERT_TRUE(start());
    settle();
    orvane_gp_host_result result = completed_cup();
    to_time_trial_race_page(app->flow);
    app->flow.mode = 0;
    app->cup_in_progress = 1;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    game_shell_gp_finished(app, 1, 0, &result);
    // The two captures end at different times. The one for stderr closes right after the hand-off,
    // so the save error must be its whole content, while the one for stdout runs on to catch the
    // pass line after the ceremony.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "GP progress save failed: " + progress.string() + " (I/O error)\n");
    ASSERT_EQ(app->failed, 0u) << app->failed_step;
    ASSERT_NE(app->ceremony_host, nullptr);
    // The player is told as well: the failure does not stop the ceremony but travels with it as a
    // notice.
    EXPECT_STREQ(app->ceremony_host->notice, "Cup progress could not be saved");
    play_ceremony_to_the_mode_page(app);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" end=ceremony seeded=0\n"), std::string::npos) << out;
    // The save must not create the missing folder on its own, or the failure would turn into a
    // file in a place nobody set up.
    EXPECT_FALSE(fs::exists(progress.parent_path()));
}

TEST_F(GameShell, F5ReloadsTheModsFromDisk) {
    // An aid run has a settings file and a mods folder only when asked to persist, and a reload
    // needs both. The variable is read at the start, so it can be removed directly afterwards.
    setenv("TOVA_AID_PERSIST_SETTINGS", "1", 1);
    ASSERT_TRUE(start());
    unsetenv("TOVA_AID_PERSIST_SETTINGS");
    settle();
    push_key_press(SDLK_F5, SDL_SCANCODE_F5);
    ::testing::internal::CaptureStdout();
    iterate(1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("mod reload applied: content rebuilt from disk; selection saved\n"), std::string::npos) << out;
    EXPECT_STREQ(app->notice_pointer, "Reloaded content from disk. Selection saved.");
    // The reload leaves the shell on the mods page (4), where its notice can be read, also when F5
    // was pressed on the title menu as here.
    EXPECT_EQ(app->shell_page, 4u);
    EXPECT_EQ(app->pending_mod_action, 0);
    // Not on the review page.
    app->shell_page = 5;
    // The old notice is emptied, so that any text found after the second F5 would have to come
    // from that press.
    app->notice[0] = '\0';
    push_key_press(SDLK_F5, SDL_SCANCODE_F5);
    iterate(1);
    EXPECT_STREQ(app->notice, "");
}

TEST_F(GameShell, BindingCaptureBindsForTheSessionOrCancels) {
    ASSERT_TRUE(start());
    settle();
    // Without a settings path nothing can be saved. That explains the notice below: the binding
    // fails to reach a file but is still active for this session.
    ASSERT_STREQ(app->settings_path, "");
    app->capture_active = 1;
    app->binding_index = 8;  // player two's accelerate key
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_J);
    iterate(1);
    EXPECT_EQ(app->capture_active, 0u);
    EXPECT_STREQ(app->notice_pointer, "SAVE FAILED - CHANGE ACTIVE THIS SESSION");
    EXPECT_EQ(orvane_setting_get(&app->settings, ORVANE_SETTING_KEY2_ACCELERATE), uint32_t(SDL_SCANCODE_J));
    // The saved copy follows as well although no file was written, so a later save carries the
    // binding along instead of losing it.
    EXPECT_EQ(orvane_setting_get(&app->saved_settings, ORVANE_SETTING_KEY2_ACCELERATE), uint32_t(SDL_SCANCODE_J));
    EXPECT_EQ(app->flow.buttons, 0) << "the press was consumed by the capture";
    app->capture_active = 1;
    app->binding_index = 0;
    // The old key is remembered because a cancelled capture must leave the binding exactly as it
    // was, and without a notice.
    uint32_t before = orvane_setting_get(&app->settings, ORVANE_SETTING_KEY_ACCELERATE);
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
    // The expected text is made by the same save function from the defaults, so the test does not
    // need to know the file's layout.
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
    // The text breaks off before its closing brace. The 99 in it must not be used either: the
    // scale checked at the end is the default 4.
    std::ofstream(file) << "{\"window_scale\": 99";
    std::string before = read_file(file);
    ::testing::internal::CaptureStderr();
    bool started = start();
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started);
    EXPECT_TRUE(std::regex_search(err, std::regex("^" + file.string() + ": .+; using defaults\n",
                                                  std::regex::multiline)))
        << err;
    // The damaged file is left byte for byte as it was, so whoever edited it can repair it instead
    // of finding the defaults in its place.
    EXPECT_EQ(read_file(file), before);
    EXPECT_EQ(app->settings.window_scale, 4);
}

TEST_F(GameShell, WithoutADataDirectoryTheDefaultsAreUsed) {
    setenv("TOVA_AID_PERSIST_SETTINGS", "1", 1);
    // A file stands where the data folder's parent should be. Creating a folder below a file fails
    // for every user, even one whose rights would get past a write-protected folder.
    std::ofstream(work / "plain") << "a file, not a folder";
    setenv("TOVA_DATA_DIR", (work / "plain" / "data").c_str(), 1);
    // The GP progress has no default place without a data directory.
    setenv("TOVA_GP_PROGRESS", (work / "progress.bin").c_str(), 1);
    ::testing::internal::CaptureStderr();
    bool started = start();
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started);
    // One line says which folder is unusable and why.
    EXPECT_NE(err.find("data folder unusable: " + (work / "plain" / "data").string() +
                       " cannot be created ("),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("GP progress"), std::string::npos) << err;
    // No usable folder means an empty settings path, and this is how the later commits know that
    // they cannot save.
    EXPECT_STREQ(app->settings_path, "");
}

TEST_F(GameShell, LaunchOptionsChangeOnlyTheActiveCopyAndNoModsEmptiesOnlyItsList) {
    setenv("TOVA_AID_PERSIST_SETTINGS", "1", 1);
    orvane_settings stored;
    orvane_settings_defaults(&stored);
    stored.mod_count = 1;
    std::snprintf(stored.mods[0], sizeof stored.mods[0], "extra");
    fs::path file = work / "data" / "settings.json";
    ASSERT_EQ(orvane_settings_save(file.c_str(), &stored), 1);
    std::string before = read_file(file);
    const char* words[] = {"--window-scale", "3", "--no-mods"};
    orvane_settings_overrides overrides{};
    ASSERT_EQ(orvane_settings_cli(3, words, &overrides, nullptr), 1);
    // The options are laid over the loaded settings for this run. The active copy gets scale 3 and
    // no mods, while the saved copy keeps 4 and its mod, so a later save of one setting does not
    // write the launch options into the file.
    ASSERT_TRUE(start(&overrides));
    EXPECT_EQ(app->settings.window_scale, 3);
    EXPECT_EQ(app->saved_settings.window_scale, 4);
    EXPECT_EQ(app->settings.mod_count, 0);
    EXPECT_EQ(app->saved_settings.mod_count, 1);
    EXPECT_STREQ(app->saved_settings.mods[0], "extra");
    EXPECT_EQ(read_file(file), before);
}

TEST_F(GameShell, EnabledModsWithoutAModsFolderEndTheStart) {
    const char* words[] = {"--mod", "extra"};
    orvane_settings_overrides overrides{};
    ASSERT_EQ(orvane_settings_cli(2, words, &overrides, nullptr), 1);
    ::testing::internal::CaptureStderr();
    // The fixture's start() expects -1, so the shell is started directly here. The result 1 is the
    // exit code, and app stays null, which leaves TearDown nothing to close.
    int status = game_shell_start(&pack->view, &aid, &overrides, &app);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(app, nullptr);
    // Without persisted settings an aid run has no mods folder to load them from.
    EXPECT_NE(err.find("mod directory unavailable\n"), std::string::npos) << err;
}

TEST_F(GameShell, AnAidRunThatAsksForTheModernMenusDrawsThemThroughTheHost) {
    setenv("TOVA_AID_MODERN_MENUS", "1", 1);
    ::testing::internal::CaptureStderr();
    bool started = start();
    std::string err = ::testing::internal::GetCapturedStderr();
    // SetUp does not clear this variable, so the test removes it itself, and does so before the
    // first assertion can end it early.
    unsetenv("TOVA_AID_MODERN_MENUS");
    ASSERT_TRUE(started) << err;
    EXPECT_EQ(app->settings.classic_menus, 0);
    EXPECT_EQ(err.find("modern menus"), std::string::npos) << err;
    settle();
    // Aid runs fix the modern canvas at 1280 x 720; the frame is the host's.
    EXPECT_NE(app->menu_host.menu, nullptr);
    EXPECT_EQ(app->menu_host.canvas_width, 1280);
    EXPECT_EQ(app->menu_host.canvas_height, 720);
    EXPECT_EQ(app->flow.instant_transitions, 1) << "the modern menus skip the classic fades";
}

TEST_F(GameShell, AnAidRunUsesTheClassicMenusSilently) {
    ::testing::internal::CaptureStderr();
    bool started = start();
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started);
    // The classic style is set in the active copy alone. The saved copy keeps the player's choice,
    // so an aid run cannot change it.
    EXPECT_EQ(app->saved_settings.classic_menus, 0) << "the defaults choose the modern menus";
    EXPECT_EQ(app->settings.classic_menus, 1);
    EXPECT_EQ(err.find("modern menus"), std::string::npos);
}

TEST_F(GameShell, AFrontendRecordThatCannotBeCreatedEndsTheStartWithOne) {
    std::string path = (work / "missing" / "record.txt").string();
    setenv("TOVA_FRONTEND_RECORD", path.c_str(), 1);
    ::testing::internal::CaptureStderr();
    int status = game_shell_start(&pack->view, &aid, nullptr, &app);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("could not create frontend replay: " + path + "\n"), std::string::npos) << err;
    // The start reports its own reason, and the general failure line must not follow it.
    EXPECT_EQ(err.find("faithful Time Trial host failed"), std::string::npos) << "the message is printed once";
}

TEST_F(GameShell, ARecordedSessionWritesItsTicks) {
    std::string path = (work / "record.txt").string();
    setenv("TOVA_FRONTEND_RECORD", path.c_str(), 1);
    ASSERT_TRUE(start());
    settle();
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_DOWN);
    push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_DOWN);
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_RETURN);
    push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_RETURN);
    iterate(40);
    // The count is read before the close, which releases the app.
    uint32_t recorded = app->menu_ticks;
    app->aid_passed = 1;
    EXPECT_EQ(close(), 0);
    // Replayed against a flow prepared as the shell prepares it, every checksum holds.
    orvane_frontend_driver_slot slots[ORVANE_FRONTEND_SLOT_CAPACITY]{};
    orvane_frontend_course_set sets[ORVANE_FRONTEND_COURSE_SET_CAPACITY]{};
    orvane_frontend_config config{};
    auto flow = std::make_unique<orvane_frontend_flow>();
    orvane_gp_progress progress{};
    // The flow is prepared in the same steps as the shell's own: configuration, title settled, cup
    // access from empty progress, then motion. The replay compares checksums of the flow's state,
    // so a missing step would make them differ even though the input is right.
    ASSERT_EQ(build_frontend_config(&pack->view, slots, sets, &config), 1);
    ASSERT_EQ(orvane_frontend_flow_init(flow.get(), &config), 1);
    ASSERT_EQ(orvane_frontend_flow_settle_title(flow.get()), 1);
    ASSERT_EQ(refresh_gp_cup_access_with_suffix(flow.get(), &progress, ""), 1);
    ASSERT_EQ(orvane_frontend_configure_motion(&pack->view, flow.get()), 1);
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    uint32_t ticks = 0;
    uint8_t cancelled = 0;
    // A result of 0 means that every recorded line was reproduced. The function also reports the
    // ticks it replayed, which must equal those the shell counted.
    EXPECT_EQ(orvane_frontend_input_replay_read_file(file, flow.get(), &ticks, &cancelled), 0);
    std::fclose(file);
    EXPECT_EQ(ticks, recorded);
    // One tick per iteration gives 40, and settle() adds two more, as the first of its three
    // iterations ticks nothing. So the count is above 40.
    EXPECT_GT(recorded, 40u);
}

// ---- The shell's settings pages: button words through the settings tick, key and pad events
// through the loop, and the classic pictures ----

class ShellPages : public GameShell {
protected:
    // Starts the shell on the title menu with the Options page open.
    void open_options() {
        ASSERT_TRUE(start());
        settle();
        // The page is opened by setting it, because an aid run without a script does not open the
        // settings pages from the title menu.
        app->shell_page = 1;
        app->settings_cursor = 0;
    }

    // One tick with the word, then one without, so the next press is new again.
    int press(uint16_t word) {
        int result = tick_settings(app, word);
        // The second tick is the release; without it the same button in the next call would count
        // as still held. It also expects a page to be open still, so a press that closes the last
        // page has to use tick_settings directly.
        EXPECT_EQ(tick_settings(app, 0), 1) << app->failed_step;
        return result;
    }

    void on_row(uint32_t row) { app->settings_cursor = row; }
};

TEST_F(ShellPages, OptionsStepTheirRowsAndBothDirectionsStepBack) {
    open_options();
    struct step_case {
        uint32_t row;
        uint32_t from;
        uint16_t word;
        uint32_t expected;
    };
    // Volume-like rows move by 5 and stop at their ends: 3 goes down to 0, 98 up to 100, and Left
    // with Right together steps back from 50 to 45. Choice rows wrap instead: 144 to the right
    // becomes 0, and a switch turns over in either direction.
    const step_case cases[] = {
        {4, 3, ORVANE_BUTTON_LEFT, 0},
        {4, 98, ORVANE_BUTTON_RIGHT, 100},
        {4, 50, ORVANE_BUTTON_LEFT | ORVANE_BUTTON_RIGHT, 45},
        {8, 144, ORVANE_BUTTON_RIGHT, 0},
        {5, 1000, ORVANE_BUTTON_LEFT, 1},
        {14, 0, ORVANE_BUTTON_LEFT, 1},
        {14, 1, ORVANE_BUTTON_RIGHT, 0},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + " from " + std::to_string(c.from));
        const orvane_setting_id id = game_shell_options_rows[c.row].setting;
        // Only the active copy gets the starting value. The saved copy matching afterwards is
        // therefore the work of the commit.
        ASSERT_EQ(orvane_setting_set(&app->settings, id, c.from), 1);
        on_row(c.row);
        EXPECT_EQ(press(c.word), 1);
        EXPECT_EQ(orvane_setting_get(&app->settings, id), c.expected);
        EXPECT_EQ(orvane_setting_get(&app->saved_settings, id), c.expected);
        EXPECT_STREQ(app->notice_pointer, "SAVE FAILED - CHANGE ACTIVE THIS SESSION") << "no settings path";
    }
    EXPECT_EQ(orvane_mod_identity_mirror(), 0) << "the mirror flag follows the last commit";
    EXPECT_EQ(app->shell_page, 1u);
}

TEST_F(ShellPages, AWindowScaleOutOfRangeIsRefusedWithoutNotice) {
    open_options();
    ASSERT_EQ(orvane_setting_set(&app->settings, ORVANE_SETTING_WINDOW_SCALE, 8), 1);
    const char* notice = nullptr;
    // Scale 9 lies outside the setting's range, so it is refused before the display is asked, and
    // without a notice. A scale inside the range that is too large for the display gives one.
    EXPECT_EQ(game_shell_commit_setting(app, ORVANE_SETTING_WINDOW_SCALE, 9, &notice), 0);
    EXPECT_EQ(notice, nullptr);
    // An old notice is left standing to show that the refused step removes it; otherwise "SAVED"
    // would seem to belong to a change that was not made.
    app->notice_pointer = "SAVED";
    on_row(0);
    press(ORVANE_BUTTON_RIGHT);
    EXPECT_EQ(app->notice_pointer, nullptr);
    EXPECT_EQ(app->settings.window_scale, 8);
}

TEST_F(ShellPages, TheAspectCycleResizesTheWindowExceptForAuto) {
    open_options();
    ASSERT_EQ(orvane_setting_set(&app->settings, ORVANE_SETTING_WINDOW_SCALE, 2), 1);
    ASSERT_EQ(orvane_setting_set(&app->settings, ORVANE_SETTING_ASPECT_WIDTH, 373), 1);
    // No scale of the picture gives 500x300, so a resize in the auto step could not go unnoticed.
    // The sync waits until the window system has applied the size.
    ASSERT_TRUE(SDL_SetWindowSize(app->window, 500, 300));
    SDL_SyncWindow(app->window);
    on_row(11);
    press(ORVANE_BUTTON_RIGHT);
    EXPECT_EQ(app->settings.aspect_width, 0);
    int w = 0, h = 0;
    SDL_GetWindowSize(app->window, &w, &h);
    EXPECT_EQ(w, 500) << "auto changes no window";
    EXPECT_EQ(h, 300);
    press(ORVANE_BUTTON_RIGHT);
    EXPECT_EQ(app->settings.aspect_width, 240);
    SDL_SyncWindow(app->window);
    SDL_GetWindowSize(app->window, &w, &h);
    // Scale 2 on the 240-wide picture gives 240 x 2 = 480 by 160 x 2 = 320.
    EXPECT_EQ(w, 480);
    EXPECT_EQ(h, 320);
}

TEST_F(ShellPages, ARefusedPlatformChangeKeepsTheSettings) {
    open_options();
    SDL_Window* window = app->window;
    app->window = nullptr;  // a window that cannot go fullscreen
    on_row(1);
    ::testing::internal::CaptureStderr();
    press(ORVANE_BUTTON_RIGHT);
    std::string err = ::testing::internal::GetCapturedStderr();
    // The real window goes back before the first check, so a failing test still closes the shell
    // with it.
    app->window = window;
    EXPECT_TRUE(std::regex_search(err, std::regex("^option fullscreen: .+\n$"))) << err;
    EXPECT_STREQ(app->notice_pointer, "OPTION UNAVAILABLE ON THIS DISPLAY");
    // The platform is asked first and the settings change only after it agreed, so neither copy
    // claims a fullscreen that is not there.
    EXPECT_EQ(app->settings.fullscreen, 0);
    EXPECT_EQ(app->saved_settings.fullscreen, 0);
    // Settings without an immediate effect here are refused the same way.
    const char* notice = nullptr;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(game_shell_commit_setting(app, ORVANE_SETTING_DRIVING_PROFILE, 1, &notice), 0);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("option driving_profile: "), std::string::npos);
    EXPECT_STREQ(notice, "OPTION UNAVAILABLE ON THIS DISPLAY");
}

TEST_F(ShellPages, TouchControlsSwitchOnFromTheirRowAndTheMenusKeepPresenting) {
    open_options();
    const std::string path = (work / "settings.json").string();
    // Filling the path after the start gives the commits a file to write to, in a run that
    // otherwise persists nothing.
    std::snprintf(app->settings_path, sizeof app->settings_path, "%s", path.c_str());
    on_row(16);
    // Guards the row number: if the table is reordered, the test stops here instead of switching
    // some other setting.
    ASSERT_EQ(game_shell_options_rows[16].setting, ORVANE_SETTING_TOUCH_CONTROLS);
    press(ORVANE_BUTTON_RIGHT);
    EXPECT_STREQ(app->notice_pointer, "SAVED");
    EXPECT_EQ(app->settings.touch_controls, 1);
    orvane_settings loaded;
    ASSERT_EQ(orvane_settings_load(path.c_str(), &loaded, nullptr), 1);
    EXPECT_EQ(loaded.touch_controls, 1);
    // Frames are presented with the overlay on top: the run does not stop at the next one.
    app->redraw = 1;
    iterate(2);
    EXPECT_EQ(app->failed, 0) << app->failed_step;
    // The overlay's state belongs to the process and not to the app, so it is switched off for the
    // tests that follow.
    orvane_mobile_touch_configure(0);
}

TEST_F(GameShell, ASavedTouchOverlayStartsTheShellAndItsFramesPresent) {
    setenv("TOVA_AID_PERSIST_SETTINGS", "1", 1);
    const fs::path file = work / "data" / "settings.json";
    orvane_settings stored;
    orvane_settings_defaults(&stored);
    stored.touch_controls = 1;
    ASSERT_EQ(orvane_settings_save(file.c_str(), &stored), 1);
    const std::string before = read_file(file);
    ASSERT_TRUE(start());
    settle();
    app->redraw = 1;
    iterate(2);
    EXPECT_EQ(app->settings.touch_controls, 1);
    // Starting with a valid file only reads it; the shell does not write it back in its own words.
    EXPECT_EQ(read_file(file), before);
    app->aid_passed = 1;
    EXPECT_EQ(close(), 0);
    orvane_mobile_touch_configure(0);
}

TEST_F(ShellPages, ACommitWithASettingsPathSavesIt) {
    open_options();
    const std::string path = (work / "settings.json").string();
    std::snprintf(app->settings_path, sizeof app->settings_path, "%s", path.c_str());
    on_row(12);
    // Row 12 is the rumble switch. The file is loaded again below, so the check sees what reached
    // the disk and not the copy in memory.
    press(ORVANE_BUTTON_RIGHT);
    EXPECT_STREQ(app->notice_pointer, "SAVED");
    orvane_settings loaded;
    ASSERT_EQ(orvane_settings_load(path.c_str(), &loaded, nullptr), 1);
    EXPECT_EQ(loaded.rumble, 1);
}

TEST_F(ShellPages, AMirrorCommitShowsTheRecordsOfTheMirroredDomain) {
    open_options();
    // Records of both domains: none for the ordinary one, an unreadable table for the mirrored.
    std::ofstream(work / "data" / ("course-" + std::to_string(FIXTURE_PACK_COURSE_ID) + "-solo-mirror.pb"))
        << "not a table";
    app->shell_page = 0;
    to_records_list(app->flow, ORVANE_PAGE_COURSE);
    iterate(1);
    ASSERT_EQ(app->menu_records.course, FIXTURE_PACK_COURSE_ID);
    // The two domains are told apart by their status: the ordinary one has no file and reads as
    // missing, the mirrored one has a file that cannot be read and is invalid.
    EXPECT_EQ(app->menu_records.personal_best_status, uint32_t(ORVANE_TIME_TRIAL_STORE_MISSING));

    app->shell_page = 1;
    on_row(14);
    EXPECT_EQ(tick_settings(app, ORVANE_BUTTON_RIGHT), 1);
    EXPECT_EQ(app->settings.mirror_mode, 1);
    EXPECT_EQ(orvane_mod_identity_mirror(), 1);
    // The flow behind the page ticked and read the records again, now of the mirrored domain.
    EXPECT_EQ(app->menu_records.course, FIXTURE_PACK_COURSE_ID);
    EXPECT_EQ(app->menu_records.personal_best_status, uint32_t(ORVANE_TIME_TRIAL_STORE_INVALID));
    app->shell_page = 0;
    iterate(1);
    EXPECT_EQ(app->menu_records.personal_best_status, uint32_t(ORVANE_TIME_TRIAL_STORE_INVALID));
    EXPECT_FALSE(app->failed);
    // The mirror flag is kept for the whole process, so it is put back for later tests.
    orvane_mod_identity_set_mirror(0);
}

TEST_F(ShellPages, OptionsLeadToTheOtherPagesAndBackToTheMenus) {
    open_options();
    press(ORVANE_BUTTON_SELECT);
    EXPECT_EQ(app->shell_page, 3u);
    press(ORVANE_BUTTON_B);
    EXPECT_EQ(app->shell_page, 1u);
    press(ORVANE_BUTTON_A);
    EXPECT_EQ(app->shell_page, 1u) << "A edits bindings only on the stick row";
    // Seven steps and then twenty more: the cursor stops at 16, the last of the seventeen rows,
    // and does not wrap to the top.
    for (int i = 0; i < 7; ++i) press(ORVANE_BUTTON_DOWN);
    EXPECT_EQ(app->settings_cursor, 7u);
    for (int i = 0; i < 20; ++i) press(ORVANE_BUTTON_DOWN);
    EXPECT_EQ(app->settings_cursor, 16u);
    // The row labelled as the stick's opens the bindings, wherever it stands.
    uint32_t stick = GAME_SHELL_OPTIONS_ROWS;
    for (uint32_t row = 0; row < GAME_SHELL_OPTIONS_ROWS; ++row)
        if (std::string(orvane_setting_row_of(game_shell_options_rows[row].setting)->label) == "Stick Deadzone")
            stick = row;
    ASSERT_LT(stick, GAME_SHELL_OPTIONS_ROWS);
    app->settings_cursor = stick;
    press(ORVANE_BUTTON_START);
    EXPECT_EQ(app->shell_page, 2u);
    EXPECT_EQ(app->controls_cursor, 0u);
    press(ORVANE_BUTTON_B);
    EXPECT_EQ(app->shell_page, 1u);
    // This press closes the last page, so the plain tick is used; press() would expect a page to
    // be open on its release, where the answer is now 0.
    EXPECT_EQ(tick_settings(app, ORVANE_BUTTON_B), 1);
    EXPECT_EQ(app->shell_page, 0u);
    EXPECT_EQ(tick_settings(app, 0), 0) << "no page: the flow takes the word";
}

// Escape through the loop: the modern menus show Options, Controls, Enhancements, Mods and Games
// as tabs, and Escape leaves them from every tab; the classic pages step back to Options first.
TEST_F(ShellPages, EscapeLeavesTheModernSettingsFromEveryTab) {
    open_options();
    // Each key stays down for two iterations and up for two, so the loop sees a clear press and a
    // clear release, and two taps never run together.
    auto tap = [&](SDL_Scancode key) {
        push_key(SDL_EVENT_KEY_DOWN, key);
        iterate(2);
        push_key(SDL_EVENT_KEY_UP, key);
        iterate(2);
    };
    app->settings.classic_menus = 0;
    // The page numbers behind the five tabs. The fifth is 7 and not 5, because pages between them,
    // such as the review page 5, are no tabs. Three taps from Options, for example, arrive at page
    // 4.
    const uint32_t tab_pages[] = {1, 2, 3, 4, 7};
    testing::internal::CaptureStdout();
    for (uint32_t tab = 0; tab < 5; ++tab) {
        SCOPED_TRACE(tab);
        app->shell_page = 1;
        for (uint32_t i = 0; i < tab; ++i) tap(SDL_SCANCODE_S);  // the right shoulder: next tab
        ASSERT_EQ(app->shell_page, tab_pages[tab]);
        tap(SDL_SCANCODE_ESCAPE);
        EXPECT_EQ(app->shell_page, 0u);
        EXPECT_EQ(app->flow.page, uint32_t(ORVANE_PAGE_TITLE_MENU)) << "Escape left the settings only";
    }
    testing::internal::GetCapturedStdout();
    app->settings.classic_menus = 1;
    app->shell_page = 3;
    tap(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(app->shell_page, 1u) << "the classic Enhancements page steps back to Options";
    tap(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(app->shell_page, 0u);
}

// The dummy display's usable area is 1024x768: scale 4 (960x640) fits, 5 (1200x800) does not.
TEST_F(ShellPages, WindowScalesStopAtTheLargestThatFitsTheDisplay) {
    open_options();
    SDL_Rect area{};
    ASSERT_TRUE(SDL_GetDisplayUsableBounds(SDL_GetDisplayForWindow(app->window), &area)) << SDL_GetError();
    ASSERT_EQ(area.w, 1024);
    ASSERT_EQ(area.h, 768);
    // At width 240 the height decides as much as the width: 960x640 fits and 1200x800 does not. At
    // width 373, scale 2 is 746 wide and scale 3 would be 1119, more than the 1024 available.
    EXPECT_EQ(game_shell_window_scale_fit(app->window, 240), 4u);
    EXPECT_EQ(game_shell_window_scale_fit(app->window, 373), 2u);
    int min_w = 0, min_h = 0;
    ASSERT_TRUE(SDL_GetWindowMinimumSize(app->window, &min_w, &min_h));
    EXPECT_EQ(min_w, 240) << "never smaller than the handheld's picture";
    EXPECT_EQ(min_h, 160);

    ASSERT_EQ(orvane_setting_set(&app->settings, ORVANE_SETTING_WINDOW_SCALE, 4), 1);
    on_row(0);
    ::testing::internal::CaptureStderr();
    press(ORVANE_BUTTON_RIGHT);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "option window_scale: a 1200x800 window does not fit the display's usable area\n");
    EXPECT_STREQ(app->notice_pointer, "OPTION UNAVAILABLE ON THIS DISPLAY");
    EXPECT_EQ(app->settings.window_scale, 4);
    // Stepping down still works after a refusal. Scale 3 resizes the window to 720x480.
    press(ORVANE_BUTTON_LEFT);
    EXPECT_EQ(app->settings.window_scale, 3);
    SDL_SyncWindow(app->window);
    int w = 0, h = 0;
    SDL_GetWindowSize(app->window, &w, &h);
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 480);
    // The pause menus' graphics page (row 1, Window Scale) edits through the same refusal.
    ASSERT_EQ(orvane_setting_set(&app->settings, ORVANE_SETTING_WINDOW_SCALE, 4), 1);
    const char* notice = nullptr;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(game_shell_graphics_edit(app, 1, 1, &notice), nullptr);
    ::testing::internal::GetCapturedStderr();
    EXPECT_STREQ(notice, "OPTION UNAVAILABLE ON THIS DISPLAY");
}

// A saved scale too large for the display is lowered for the run (settings.json keeps it), and
// the Options page shows the refusal's notice the first time it opens.
TEST_F(ShellPages, ASavedScaleTooLargeForTheDisplayIsLoweredOnceWithTheNotice) {
    open_options();
    app->shell_page = 0;
    app->settings.window_scale = 5;
    app->saved_settings.window_scale = 5;
    ::testing::internal::CaptureStderr();
    game_shell_fit_window_scale(app, app->window, 240);
    // The second call finds scale 4, which fits, and so prints nothing. The expected text holds
    // the line once.
    game_shell_fit_window_scale(app, app->window, 240);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "option window_scale: a 1200x800 window does not fit the display's usable area; scale 4 used\n");
    EXPECT_EQ(app->settings.window_scale, 4);
    EXPECT_EQ(app->saved_settings.window_scale, 5);

    app->aid_copy.script = "tour";  // aid runs without a script never open the pages
    app->flow.title_cursor = 3;
    app->flow.instant_transitions = 1;
    // An empty tick first, so that the A after it counts as a new press and not as one still held.
    tick_settings(app, 0);
    EXPECT_EQ(tick_settings(app, ORVANE_BUTTON_A), 1);
    ASSERT_EQ(app->shell_page, 1u);
    EXPECT_STREQ(app->notice_pointer, "OPTION UNAVAILABLE ON THIS DISPLAY");
    app->shell_page = 0;
    tick_settings(app, 0);
    EXPECT_EQ(tick_settings(app, ORVANE_BUTTON_A), 1);
    // Opening the page uses up the waiting notice, so it is gone at the second visit.
    EXPECT_EQ(app->notice_pointer, nullptr) << "shown once";
    app->aid_copy.script = nullptr;
}

TEST_F(ShellPages, OptionsOpenFromTheTitleMenuOnceItIsReady) {
    ASSERT_TRUE(start());
    settle();
    app->aid_copy.script = "tour";  // aid runs without a script never open the pages
    ASSERT_EQ(app->flow.page, uint32_t(ORVANE_PAGE_TITLE_MENU));
    app->flow.title_cursor = 3;
    app->flow.instant_transitions = 0;
    // The title menu accepts the press from its 70th tick on; at 69 the word is left to the flow.
    // With instant transitions the wait falls away, as the case with page_ticks at 0 shows.
    app->flow.page_ticks = 69;
    EXPECT_EQ(tick_settings(app, ORVANE_BUTTON_A), 0);
    EXPECT_EQ(app->shell_page, 0u);
    tick_settings(app, 0);
    app->flow.page_ticks = 70;
    EXPECT_EQ(tick_settings(app, ORVANE_BUTTON_A), 1);
    EXPECT_EQ(app->shell_page, 1u);
    EXPECT_EQ(app->notice_pointer, nullptr);

    app->shell_page = 0;
    tick_settings(app, 0);
    app->flow.page_ticks = 0;
    app->flow.instant_transitions = 1;  // fast menus
    EXPECT_EQ(tick_settings(app, ORVANE_BUTTON_START), 1);
    EXPECT_EQ(app->shell_page, 1u);

    app->shell_page = 0;
    tick_settings(app, 0);
    app->flow.title_cursor = 2;
    // Title entry 3 is the one that opens Options. For any other the tick answers 0, so the flow
    // gets the button and can act on its own entry.
    EXPECT_EQ(tick_settings(app, ORVANE_BUTTON_A), 0) << "another title entry";
    app->aid_copy.script = nullptr;
    app->flow.title_cursor = 3;
    tick_settings(app, 0);
    EXPECT_EQ(tick_settings(app, ORVANE_BUTTON_A), 0) << "an aid run without a script";
}

TEST_F(ShellPages, ControlsCaptureABindingThroughTheLoop) {
    open_options();
    app->shell_page = 2;
    app->controls_cursor = 0;
    EXPECT_EQ(tick_settings(app, ORVANE_BUTTON_A), 1);
    EXPECT_EQ(app->capture_active, 1u);
    EXPECT_EQ(app->binding_index, 0u);
    // Return is a menu key: refused, and the capture keeps waiting.
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_RETURN);
    iterate(1);
    // The refused key changes nothing and the capture stays open, so the player can try another
    // key at once. 29 is the binding from before.
    EXPECT_STREQ(app->notice_pointer, "RESERVED SYSTEM CONTROL - TRY ANOTHER");
    EXPECT_EQ(app->capture_active, 1u);
    EXPECT_EQ(app->settings.keys[0], 29);
    // Escape cancels.
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_ESCAPE);
    iterate(1);
    EXPECT_EQ(app->capture_active, 0u);
    EXPECT_EQ(app->notice_pointer, nullptr);
    EXPECT_EQ(app->settings.keys[0], 29);
    EXPECT_EQ(app->shell_page, 2u) << "the Escape went to the capture, not to the page";
}

// A virtual pad held by the shell, for pad events during captures.
SDL_Gamepad* attach_pad() {
    // Returns null when the virtual pad cannot be attached or opened; the test that uses it
    // asserts on that and prints SDL's reason.
    SDL_JoystickID id = virtual_pad_attach("shell test pad");
    return id ? SDL_OpenGamepad(id) : nullptr;
}

void push_pad(SDL_Gamepad* pad, SDL_GamepadButton button) {
    SDL_Event event{};
    event.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    // The event names the pad by its SDL instance id, which must be that of the pad the shell
    // holds for the press to count as its own.
    event.gbutton.which = SDL_GetGamepadID(pad);
    event.gbutton.button = uint8_t(button);
    event.gbutton.down = true;
    SDL_PushEvent(&event);
}

TEST_F(ShellPages, APadButtonDuringAKeyCaptureIsSwallowed) {
    open_options();
    // A pad the shell has already opened is used as it is. Otherwise a virtual one goes into the
    // same slot, where the shell looks for it.
    if (!app->gamepad) app->gamepad = attach_pad();
    ASSERT_NE(app->gamepad, nullptr) << SDL_GetError();
    SDL_PumpEvents();
    // Attaching a pad queues device events of its own. They are thrown away, so that the loop sees
    // nothing but the button pushed below.
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    app->shell_page = 2;
    app->controls_cursor = 0;
    tick_settings(app, ORVANE_BUTTON_A);
    ASSERT_EQ(app->capture_active, 1u);
    push_pad(app->gamepad, SDL_GAMEPAD_BUTTON_SOUTH);
    iterate(1);
    EXPECT_EQ(app->capture_active, 1u) << "still waiting for a key";
    EXPECT_EQ(app->settings.keys[0], 29);
    EXPECT_EQ(app->notice_pointer, nullptr);
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_J);
    iterate(1);
    EXPECT_EQ(app->capture_active, 0u);
    EXPECT_EQ(app->settings.keys[0], uint32_t(SDL_SCANCODE_J));
    // A pad row takes pad buttons; START cancels it.
    app->capture_active = 1;
    // Rows 0 to 15 are keys, eight for each player, and the pad rows follow. Row 17 is therefore
    // pads[1], since 17 - 16 = 1.
    app->binding_index = 17;
    push_pad(app->gamepad, SDL_GAMEPAD_BUTTON_START);
    iterate(1);
    EXPECT_EQ(app->capture_active, 0u);
    EXPECT_EQ(app->settings.pads[1], 1);
    app->capture_active = 1;
    push_pad(app->gamepad, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER);
    iterate(1);
    EXPECT_EQ(app->capture_active, 0u);
    // 10 is SDL's number for the right shoulder button, so the binding stores the button code
    // itself.
    EXPECT_EQ(app->settings.pads[1], 10);
}

TEST_F(ShellPages, AHeldAArmsTheCaptureOnce) {
    open_options();
    app->shell_page = 2;
    app->controls_cursor = 3;
    tick_settings(app, ORVANE_BUTTON_A);
    EXPECT_EQ(app->capture_active, 1u);
    EXPECT_EQ(app->binding_index, 3u);
    // B would normally leave the page. While a capture waits, the settings tick ignores the whole
    // word, because the loop hands keys and buttons to the capture.
    tick_settings(app, ORVANE_BUTTON_A | ORVANE_BUTTON_B);
    EXPECT_EQ(app->shell_page, 2u) << "buttons are ignored while capturing";
    app->capture_active = 0;  // the loop ended the capture
    // The capture is over but A has not been released since it began. Without the check for a new
    // press, the button that started the capture would start it again at once.
    tick_settings(app, ORVANE_BUTTON_A);
    EXPECT_EQ(app->capture_active, 0u) << "still held";
    tick_settings(app, 0);
    tick_settings(app, ORVANE_BUTTON_A);
    EXPECT_EQ(app->capture_active, 1u);
}

TEST_F(ShellPages, SelectRestoresTheDefaultBinding) {
    open_options();
    app->shell_page = 2;
    ASSERT_EQ(orvane_setting_set(&app->settings, ORVANE_SETTING_PAD_HOP, 3), 1);
    ASSERT_EQ(orvane_setting_set(&app->saved_settings, ORVANE_SETTING_PAD_HOP, 3), 1);
    // Row 18 is pads[2], the hop button. Both copies were set to 3 above, so the 10 in both
    // afterwards shows that the default was restored and committed.
    app->controls_cursor = 18;
    press(ORVANE_BUTTON_SELECT);
    EXPECT_EQ(app->settings.pads[2], 10);
    EXPECT_EQ(app->saved_settings.pads[2], 10);
    EXPECT_STREQ(app->notice_pointer, "SAVE FAILED - CHANGE ACTIVE THIS SESSION");
    for (int i = 0; i < 5; ++i) press(ORVANE_BUTTON_DOWN);
    // From row 18 five steps down stop at 19: sixteen keys and four pad buttons make twenty rows.
    EXPECT_EQ(app->controls_cursor, 19u);
}

TEST_F(ShellPages, EnhancementsEditTheirRowsAndAnnounceWhatIsMissing) {
    open_options();
    app->shell_page = 3;
    press(ORVANE_BUTTON_SELECT);
    EXPECT_EQ(app->shell_page, 4u) << "SELECT opens the mods page";
    EXPECT_NE(app->manager, nullptr);
    app->shell_page = 3;
    press(ORVANE_BUTTON_RIGHT);
    EXPECT_EQ(app->settings.wide_ui_backgrounds, 1);
    EXPECT_EQ(app->saved_settings.wide_ui_backgrounds, 1);
    press(ORVANE_BUTTON_DOWN);
    EXPECT_EQ(app->notice_pointer, nullptr);
    // Drift Extras only asks the loop for the next (RIGHT) or previous (LEFT) profile.
    press(ORVANE_BUTTON_RIGHT);
    EXPECT_EQ(app->settings.driving_profile, 0);
    // The request is stored as the profile plus one, so that 0 can mean no request. From profile
    // 0, Right asks for 1 and stores 2; Left wraps to profile 2 and stores 3. The setting itself
    // stays 0, because the loop does the switch.
    EXPECT_EQ(app->pending_profile, 1 + 1);
    press(ORVANE_BUTTON_LEFT);
    EXPECT_EQ(app->pending_profile, 1 + 2);
    app->pending_profile = 0;
    press(ORVANE_BUTTON_DOWN);
    press(ORVANE_BUTTON_LEFT);
    // Left from 0 wraps to the last level, 2, and A steps forward from there to 0 again.
    EXPECT_EQ(app->settings.artwork_lod, 2);
    press(ORVANE_BUTTON_A);
    EXPECT_EQ(app->settings.artwork_lod, 0);
    press(ORVANE_BUTTON_DOWN);
    press(ORVANE_BUTTON_START);
    EXPECT_EQ(app->settings.race_renderer, 1);
    press(ORVANE_BUTTON_DOWN);
    press(ORVANE_BUTTON_RIGHT);
    EXPECT_EQ(app->settings.immersive_camera, 1);
    EXPECT_STREQ(app->notice_pointer, "SAVE FAILED - CHANGE ACTIVE THIS SESSION");
    press(ORVANE_BUTTON_DOWN);
    // One step beyond the last of the five classic rows stays on row 4.
    EXPECT_EQ(app->enhancements_cursor, 4u);
    press(ORVANE_BUTTON_B);
    EXPECT_EQ(app->shell_page, 1u);
}

TEST_F(ShellPages, TheModernEnhancementsListHasTwentyOneRowsAndMenuStyleShortensIt) {
    open_options();
    app->settings.classic_menus = 0;
    app->shell_page = 3;
    for (int i = 0; i < 25; ++i) press(ORVANE_BUTTON_DOWN);
    EXPECT_EQ(app->enhancements_cursor, 20u);
    modern_menu_options_view view{};
    game_shell_describe_page(app, &view);
    EXPECT_EQ(view.tab, 3u);
    EXPECT_STREQ(view.title, "Enhancements");
    EXPECT_STREQ(view.footer_message, "Select: mods");
    ASSERT_EQ(view.row_count, 21u);
    EXPECT_EQ(view.cursor, 20u);
    struct {
        uint32_t row;
        const char* label;
        const char* value;
    } rows[] = {{2, "Menu Style", "Modern"}, {5, "3D Effects", "Full"}, {11, "Skid Marks & Dust", "On"}, {12, "Immersive Camera", "Off"}, {13, "HD-2D Graphics", "Off"}, {20, "3D Resolution", "Game setting"}};
    for (const auto& r : rows) {
        EXPECT_STREQ(view.rows[r.row].label, r.label) << r.row;
        EXPECT_STREQ(view.rows[r.row].value, r.value) << r.row;
    }
    press(ORVANE_BUTTON_RIGHT);
    EXPECT_EQ(app->settings.hd2d_scale, 1) << "row 20 edits its effect switch";
    game_shell_describe_page(app, &view);
    // Turning on one effect no longer matches the Off preset, so row 13 reads Custom although
    // nobody touched that row.
    EXPECT_STREQ(view.rows[13].value, "Custom");
    EXPECT_STREQ(view.rows[20].value, "High (6x+)");

    app->enhancements_cursor = 2;
    // Short transitions are switched off first, so that instant transitions could only remain from
    // the modern style.
    app->settings.short_transitions = 0;
    press(ORVANE_BUTTON_A);
    EXPECT_EQ(app->settings.classic_menus, 1);
    EXPECT_EQ(app->saved_settings.classic_menus, 1);
    EXPECT_EQ(app->flow.instant_transitions, 0) << "the classic menus keep their fades";
    // The list is the classic five now: a cursor beyond it comes back to its last row.
    app->enhancements_cursor = 20;
    press(ORVANE_BUTTON_DOWN);
    // The list became shorter while the cursor stood on row 20. The next press brings it to the
    // last valid row, 4, so it never points outside the list.
    EXPECT_EQ(app->enhancements_cursor, 4u);
    app->enhancements_cursor = 2;
    press(ORVANE_BUTTON_RIGHT);
    // Row 2 is Menu Style in the modern list and Artwork Detail in the classic one. The row number
    // has to be read with the list now shown, or this press would switch the style back.
    EXPECT_EQ(app->settings.artwork_lod, 1) << "classic row 2 is Artwork Detail";
    EXPECT_EQ(app->settings.classic_menus, 1);
}

TEST_F(ShellPages, ShoulderTabsSwitchTheModernPages) {
    open_options();
    app->settings.classic_menus = 0;
    constexpr uint16_t L = 0x100, R = 0x200;
    const struct {
        uint32_t page;
        uint16_t word;
        uint32_t expected;
        const char* notice;
    } cases[] = {
        {1, R, 2, nullptr},
        {2, R, 3, nullptr},
        {2, L, 1, nullptr},
        {2, L | R, 1, nullptr},  // both: back
        {3, R, 4, nullptr},      // the Mods tab opens the mod manager
        {1, L, 7, nullptr},      // wraps to the Games tab
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.page) + " word " + std::to_string(c.word));
        app->shell_page = c.page;
        app->controls_cursor = 3;
        app->enhancements_cursor = 3;
        app->notice_pointer = "SAVED";
        // Down is sent together with the shoulder. If the new page also saw the word, its cursor
        // would move to 1; the checks below expect 0, so the tab change takes the whole word.
        EXPECT_EQ(press(c.word | ORVANE_BUTTON_DOWN), 1);
        EXPECT_EQ(app->shell_page, c.expected);
        EXPECT_EQ(app->controls_cursor, 0u) << "the new page sees no buttons";
        EXPECT_EQ(app->enhancements_cursor, 0u);
        if (c.notice) {
            EXPECT_STREQ(app->notice_pointer, c.notice);
        } else EXPECT_EQ(app->notice_pointer, nullptr);
        // Mods and Games are both shown by the manager, and the library flag tells them apart: 1
        // on page 7, 0 on page 4.
        EXPECT_EQ(app->library, c.expected == 7 ? 1 : 0);
        EXPECT_EQ(app->manager != nullptr, c.expected >= 4);
    }
    app->shell_page = 1;
    app->capture_active = 1;
    // While a capture waits, a shoulder button may be the very button to bind, so it must not
    // change the tab.
    press(R);
    EXPECT_EQ(app->shell_page, 1u) << "not while a binding is captured";
    app->capture_active = 0;
    app->settings.classic_menus = 1;
    press(R);
    EXPECT_EQ(app->shell_page, 1u) << "the classic menus have no tabs";
}

TEST_F(ShellPages, TheModernPageDescriptionsCarryLabelsValuesAndHelp) {
    open_options();
    modern_menu_options_view view{};
    app->shell_page = 0;
    game_shell_describe_page(app, &view);
    // With no page open the description has tab 0, which tells the host that there is nothing to
    // show.
    EXPECT_EQ(view.tab, 0u);
    app->shell_page = 1;
    app->settings_cursor = 16;
    app->notice_pointer = "SAVED";
    game_shell_describe_page(app, &view);
    EXPECT_STREQ(view.title, "Options");
    ASSERT_EQ(view.row_count, 17u);
    EXPECT_EQ(view.cursor, 16u);
    EXPECT_STREQ(view.notice, "SAVED");
    EXPECT_STREQ(view.rows[2].label, "VSync");
    EXPECT_STREQ(view.rows[4].help, "Overall game volume.");
    app->shell_page = 2;
    app->controls_cursor = 17;
    game_shell_describe_page(app, &view);
    EXPECT_STREQ(view.title, "Controls");
    EXPECT_STREQ(view.footer_message, "Select resets");
    ASSERT_EQ(view.row_count, 20u);
    EXPECT_STREQ(view.rows[0].label, "Player 1 Accelerate");
    EXPECT_STREQ(view.rows[15].label, "Player 2 Aim Down");
    EXPECT_STREQ(view.rows[18].label, "Controller Hop");
    // The help depends on the kind of row: pad rows from 16 on ask for a button and are cancelled
    // with Start, key rows ask for a key and are cancelled with Escape.
    EXPECT_STREQ(view.rows[18].help, "Press (A), then the new controller button. Start cancels.");
    EXPECT_STREQ(view.rows[0].help, "Press (A), then the new key. Esc cancels.");
    app->capture_active = 1;
    game_shell_describe_page(app, &view);
    EXPECT_EQ(view.footer_message, nullptr) << "no hint while capturing";
    EXPECT_EQ(view.key_capture, 1);
    app->capture_active = 0;
}

TEST_F(ShellPages, EffectPresetsAndTheGraphicsHost) {
    open_options();
    app->settings.camera_shake = 0;
    // The preset has two states for six switches. Unless all six are on it turns them all on, so
    // five on becomes six; only then does the next step turn them all off.
    EXPECT_STREQ(edit_effects(app, 5), "SAVE FAILED - CHANGE ACTIVE THIS SESSION");
    EXPECT_EQ(app->settings.camera_shake, 1) << "five on: all six on";
    EXPECT_EQ(app->saved_settings.kart_trails, 1);
    edit_effects(app, 5);
    EXPECT_EQ(app->settings.smooth_3d + app->settings.dynamic_camera + app->settings.camera_shake +
                  app->settings.drift_sparks + app->settings.boost_effects + app->settings.kart_trails,
              0)
        << "six on: all off";
    edit_effects(app, 14);
    EXPECT_EQ(app->settings.hd2d_dof, 1);
    edit_effects(app, 13);
    // One hand-set effect makes the preset a custom one. The step from there goes to preset 1, and
    // the pause menu's edit below goes on from 1 to 0.
    EXPECT_EQ(orvane_settings_hd2d_preset(&app->settings), 1);

    EXPECT_EQ(game_shell_graphics_current(app), &app->settings);
    const char* notice = nullptr;
    // An accepted edit returns the active settings for the host to apply, a refused one returns
    // null. The notice comes separately, since a change that is active but unsaved still counts as
    // accepted.
    EXPECT_EQ(game_shell_graphics_edit(app, 10, 1, &notice), &app->settings);
    EXPECT_EQ(orvane_settings_hd2d_preset(&app->settings), 0);
    EXPECT_STREQ(notice, "SAVE FAILED - CHANGE ACTIVE THIS SESSION");
    ASSERT_EQ(orvane_setting_set(&app->settings, ORVANE_SETTING_RENDER_FPS, 144), 1);
    EXPECT_EQ(game_shell_graphics_edit(app, 8, 1, &notice), &app->settings);
    EXPECT_EQ(app->settings.render_fps, 0);
    ASSERT_EQ(orvane_setting_set(&app->settings, ORVANE_SETTING_WINDOW_SCALE, 1), 1);
    notice = nullptr;
    // 1 - 1 = 0 is below the range and is refused silently, just like a scale above it on the
    // Options page.
    EXPECT_EQ(game_shell_graphics_edit(app, 1, -1, &notice), nullptr) << "scale 0 is refused";
    EXPECT_EQ(notice, nullptr);
}

TEST_F(ShellPages, BindingNames) {
    orvane_settings s;
    orvane_settings_defaults(&s);
    char name[GAME_SHELL_BINDING_NAME_SIZE];
    // SDL has no name for this scancode, so the number itself is shown and the row does not stay
    // blank.
    ASSERT_EQ(orvane_setting_set(&s, ORVANE_SETTING_KEY_ACCELERATE, 300), 1);
    binding_name(&s, 0, name);
    EXPECT_STREQ(name, "CODE 300");
    ASSERT_EQ(orvane_setting_set(&s, ORVANE_SETTING_KEY2_ACCELERATE, 221), 1);
    binding_name(&s, 8, name);
    // SDL's name is longer than the column, so it is cut to 15 characters and put in capitals.
    EXPECT_STREQ(name, "KEYPAD HEXADECI");
    binding_name(&s, 18, name);
    EXPECT_STREQ(name, "RIGHTSHOULDER");
    binding_name(&s, 1, name);
    EXPECT_STREQ(name, "DOWN");
}

// ---- Drawing ----

const std::map<std::string, uint32_t> goldens = {
    {"shell-options-0", 0xd9e0bf45u},
    {"shell-options-5", 0x7d763bc5u},
    {"shell-options-16", 0x7aa5e9c5u},
    {"shell-enhancements-1", 0x9f29c4f5u},
    {"shell-bindings-17", 0x5b816d05u},
    {"shell-bindings-7-capture", 0x2c9d0c45u},
};

// Holds one picture together with the memory it is drawn into. The frame points at this object's
// pixels, so a copy would still draw into the original; the test keeps the pictures behind
// unique_ptr for that reason.
struct page_picture {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(240 * 160, 0xFF000000u);
    orvane_software_frame frame{};
    explicit page_picture(const orvane_ui_text_overrides* ui_text) {
        orvane_software_frame_init(&frame, pixels.data(), 240, 160);
        frame.ui_text = ui_text;
    }
    // Pixels lie row after row, 240 to a row, so (14, 34) is number 34 x 240 + 14 = 8174.
    uint32_t at(int x, int y) const { return pixels[size_t(y) * 240 + size_t(x)]; }
};

TEST_F(ShellPages, ClassicPagesDrawTheirRowsAndFeet) {
    ASSERT_TRUE(start());
    orvane_settings s;
    orvane_settings_defaults(&s);
    std::map<uint32_t, std::unique_ptr<page_picture>> options;
    for (uint32_t cursor : {0u, 5u, 16u}) {
        options[cursor] = std::make_unique<page_picture>(&app->ui_text);
        render_settings(&pack->view, &options[cursor]->frame, &s, cursor, nullptr);
        check_golden_picture(options[cursor]->frame, "shell-options-" + std::to_string(cursor), goldens);
    }
    // A pixel of the cursor's marker on the first visible row. Rows are 14 pixels apart, so the
    // sixth row has its marker at y = 34 + 14 x 5 = 104.
    const uint32_t marker = options[0]->at(14, 34);
    EXPECT_EQ(options[5]->at(14, 34 + 14 * 5), marker) << "row 5 is the last visible row";
    EXPECT_EQ(options[16]->at(14, 34 + 14 * 5), marker) << "rows 11 to 16: the marker on the last";
    EXPECT_NE(options[16]->at(14, 34), marker);
    EXPECT_NE(options[16]->at(204, 22), options[0]->at(204, 22)) << "more above";
    EXPECT_NE(options[16]->at(220, 22), options[0]->at(220, 22)) << "nothing more below";
    EXPECT_EQ(options[5]->at(204, 22), options[0]->at(204, 22)) << "not scrolled at row 5";

    page_picture noticed(&app->ui_text);
    render_settings(&pack->view, &noticed.frame, &s, 0, "SAVED");
    // The pictures differ in the notice alone, so different checksums mean that the notice was
    // drawn.
    EXPECT_NE(orvane_software_frame_checksum(&noticed.frame), orvane_software_frame_checksum(&options[0]->frame));

    page_picture enhancements(&app->ui_text);
    // A profile other than the default puts a different value into the picture, so the golden also
    // covers the row's text.
    s.driving_profile = 2;
    render_enhancements(&pack->view, &enhancements.frame, &s, 1, nullptr);
    check_golden_picture(enhancements.frame, "shell-enhancements-1", goldens);
    page_picture bindings(&app->ui_text);
    render_bindings(&pack->view, &bindings.frame, &s, 17, 0, nullptr);
    check_golden_picture(bindings.frame, "shell-bindings-17", goldens);
    page_picture capturing(&app->ui_text);
    render_bindings(&pack->view, &capturing.frame, &s, 7, 1, nullptr);
    check_golden_picture(capturing.frame, "shell-bindings-7-capture", goldens);
}

TEST_F(ShellPages, TheMenuFrameDrawsTheOpenPageOnTop) {
    open_options();
    app->settings_cursor = 16;
    app->redraw = 1;
    ASSERT_EQ(game_shell_render_menu(app), 1);
    page_picture expected(&app->ui_text);
    render_settings(&pack->view, &expected.frame, &app->settings, 16, nullptr);
    // The expected picture is drawn without a menu behind it. Equal checksums show that the
    // settings page covers the whole frame and nothing of the title menu shows through.
    EXPECT_EQ(orvane_software_frame_checksum(&app->target.frame), orvane_software_frame_checksum(&expected.frame));
    EXPECT_EQ(app->redraw, 0u);
}

TEST_F(ShellPages, AClearRedrawFlagPresentsNothing) {
    ASSERT_TRUE(start());
    settle();
    app->redraw = 0;
    orvane_software_frame& frame = app->target.frame;
    ASSERT_NE(frame.pixels, nullptr);
    // Marks one pixel with a value of its own. Any drawing would replace it and change the
    // checksum, so the same checksum proves that the frame was left alone.
    frame.pixels[0] = 0x12345678u;
    const uint32_t before = orvane_software_frame_checksum(&frame);
    EXPECT_EQ(game_shell_render_menu(app), 1);
    EXPECT_EQ(orvane_software_frame_checksum(&frame), before);
}

TEST_F(ShellPages, WideBackgroundsAtWidth240LoadNoTitlePack) {
    ASSERT_TRUE(start());
    settle();
    app->settings.wide_ui_backgrounds = 1;
    // 240 is the ordinary picture width, so there is no extra space at the sides to fill even
    // though wide backgrounds are switched on.
    app->settings.aspect_width = 240;
    app->redraw = 1;
    ASSERT_EQ(game_shell_render_menu(app), 1);
    EXPECT_EQ(app->target.frame.width, 240u);
    EXPECT_EQ(app->presentation->title_backgrounds, nullptr);
    EXPECT_EQ(app->presentation->wide_backgrounds, 1);
    EXPECT_EQ(app->backgrounds.load_attempted, 0) << "the title pack is not even looked for";
}

}  // namespace
