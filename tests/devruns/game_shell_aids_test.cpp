// The game shell's aid steps on an application record without a window: the iteration
// bookkeeping (page log, clock, limit, the tour's race guard), the hand-off checks of the Time
// Trial and GP hosts' results, and the Battle aid's failure report.
#include "devruns/game_shell_aids.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "hosts/gp_host_result.h"
#include "hosts/time_trial_host.h"

namespace {

// Owns one application record with its aid switched on. The arguments pick the kind of run: shell
// route (1, null), tour (0, script) or another walk (0, null).
struct aid_app {
    std::unique_ptr<game_application> app = std::make_unique<game_application>();
    aid_app(uint8_t shell_route, const char* script) {
        app->aid_copy.shell_route = shell_route;
        app->aid_copy.script = script;
        // The aid pointer refers to a member of the same record, so it is valid as long as that
        // record lives and does not follow a copy of it.
        app->aid = &app->aid_copy;
    }
};

TEST(GameShellAids, BookkeepingLogsPagesAdvancesTheClockAndStopsAtTheLimit) {
    aid_app route(1, nullptr);
    game_application& app = *route.app;
    app.flow.page = 2;
    app.flow.mode = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(game_shell_aid_bookkeeping(&app), 1);
    EXPECT_EQ(game_shell_aid_bookkeeping(&app), 1);  // same page: no second line
    app.flow.page = 3;
    EXPECT_EQ(game_shell_aid_bookkeeping(&app), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Game shell menu: page=2 mode=1 course=0\nGame shell menu: page=3 mode=1 course=0\n");
    // The clock moves on every call, also on the one that printed nothing. A step is the tick of
    // 4389/262144 s, 16742706.3 ns, rounded up.
    EXPECT_EQ(app.aid_clock_ns, 3u * 16742707u);
    EXPECT_EQ(app.aid_iterations, 3u);

    // With 299999 iterations counted, one more call still passes and the next one fails, so
    // exactly 300000 iterations fit.
    app.aid_iterations = 299999;
    EXPECT_EQ(game_shell_aid_bookkeeping(&app), 1);
    EXPECT_EQ(app.failed, 0u);
    EXPECT_EQ(game_shell_aid_bookkeeping(&app), 0);
    EXPECT_EQ(app.failed, 1u);
    EXPECT_STREQ(app.failed_step, "GP cup aid timeout");
}

TEST(GameShellAids, TourRaceGuard) {
    // The environment belongs to the whole process; an inherited 1 would lift the guard and let
    // pages 7 to 9 pass.
    unsetenv("TOVA_MENU_TOUR_RACES");
    for (uint32_t page = 1; page <= 10; ++page) {
        aid_app tour(0, "A");
        tour.app->flow.page = page;
        bool race = page >= 7 && page <= 9;
        testing::internal::CaptureStdout();
        // Bookkeeping runs the race guard itself: pages 7, 8 and 9 give 0, while their neighbours
        // 6 and 10 give 1.
        EXPECT_EQ(game_shell_aid_bookkeeping(tour.app.get()), race ? 0 : 1) << page;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // no page log without the shell route
        if (race) {
            EXPECT_STREQ(tour.app->failed_step, "menu tour left the menus for a race");
        }
    }
    // Races allowed, or no tour: the guard stands aside.
    aid_app tour(0, "A");
    tour.app->flow.page = 7;
    setenv("TOVA_MENU_TOUR_RACES", "1", 1);
    EXPECT_EQ(game_shell_tour_race_guard(tour.app.get()), 1);
    // The value has to be exactly 1: "11" begins with it and still leaves the guard on.
    setenv("TOVA_MENU_TOUR_RACES", "11", 1);
    EXPECT_EQ(game_shell_tour_race_guard(tour.app.get()), 0);
    unsetenv("TOVA_MENU_TOUR_RACES");
    aid_app route(1, nullptr);
    route.app->flow.page = 7;
    EXPECT_EQ(game_shell_tour_race_guard(route.app.get()), 1);
}

TEST(GameShellAids, TimeTrialHandOffCheck) {
    orvane_time_trial_host_result result{};
    result.ticks = 1234;
    result.finished = 1;

    // Ordinary runs and walk aids other than the shell route check nothing.
    auto ordinary = std::make_unique<game_application>();
    // The aid pointer is null here. A tour or shell route would fail on this same result for its
    // missing audio, so a 1 shows that the check was skipped.
    EXPECT_EQ(game_shell_aid_time_trial_check(ordinary.get(), &result), 1);
    aid_app walk(0, nullptr);
    EXPECT_EQ(game_shell_aid_time_trial_check(walk.app.get(), &result), 1);

    for (int route = 0; route < 2; ++route) {
        // Each copy spoils one field of a good result, which shows that the finished flag and a
        // nonzero tick count are both required.
        orvane_time_trial_host_result unfinished = result;
        unfinished.finished = 0;
        orvane_time_trial_host_result no_ticks = result;
        no_ticks.ticks = 0;
        for (const orvane_time_trial_host_result* r : {&unfinished, &no_ticks}) {
            aid_app run(uint8_t(route), route ? nullptr : "A");
            EXPECT_EQ(game_shell_aid_time_trial_check(run.app.get(), r), 0);
            EXPECT_STREQ(run.app->failed_step, "shell Time Trial did not finish");
            EXPECT_EQ(run.app->aid_time_trial_finished, 0);
        }
        // A finished Time Trial is marked, then needs its finish music: without route audio, no
        // PASS.
        aid_app run(uint8_t(route), route ? nullptr : "A");
        testing::internal::CaptureStdout();
        EXPECT_EQ(game_shell_aid_time_trial_check(run.app.get(), &result), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        // The mark is set before the audio is checked and stays set when that check fails. The GP
        // route needs it later.
        EXPECT_EQ(run.app->aid_time_trial_finished, 1);
        EXPECT_STREQ(run.app->failed_step, "shell Time Trial finish audio");
        EXPECT_EQ(run.app->aid_passed, 0);
    }
}

TEST(GameShellAids, GpRouteNeedsTheTimeTrialAndResults) {
    orvane_gp_host_result result{};
    result.finished_with_results = 1;
    aid_app tour(0, "A");
    // Here 0 means that the route does not apply to this run. A shell route gets 1 even when it
    // fails, as below, so the outcome has to be read from the failed fields.
    EXPECT_EQ(game_shell_aid_gp_route(tour.app.get(), &result), 0);  // not a shell route run

    aid_app early(1, nullptr);  // no Time Trial finished before
    EXPECT_EQ(game_shell_aid_gp_route(early.app.get(), &result), 1);
    EXPECT_STREQ(early.app->failed_step, "shell GP did not finish");
    aid_app unfinished(1, nullptr);
    unfinished.app->aid_time_trial_finished = 1;
    orvane_gp_host_result no_results{};
    EXPECT_EQ(game_shell_aid_gp_route(unfinished.app.get(), &no_results), 1);
    EXPECT_STREQ(unfinished.app->failed_step, "shell GP did not finish");

    aid_app route(1, nullptr);
    // Set by hand, because the Time Trial check would mark it and then fail on the missing audio.
    route.app->aid_time_trial_finished = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(game_shell_aid_gp_route(route.app.get(), &result), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Game shell: PASS title -> Time Trial -> results -> GP race -> results\n");
    EXPECT_EQ(route.app->aid_passed, 1);
    EXPECT_EQ(route.app->quit, 1u);
    EXPECT_EQ(route.app->failed, 0u);
}

TEST(GameShellAids, GpResultsLineAndTheWalksThatEndOnAMenuPage) {
    orvane_gp_host_result result{};
    result.next_action = 4;
    aid_app walk(0, nullptr);
    game_application& app = *walk.app;
    app.flow.race_course_id = 7;
    app.retry_credits = 2;
    app.cup_in_progress = 1;
    // The index goes into the line unchanged, as track=3. The course comes from the flow, the
    // credits from the application and next from the host's result.
    app.cup_progress.race_index = 3;
    testing::internal::CaptureStdout();
    game_shell_aid_gp_results(&app, &result);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "GP menu results: course=7 track=3 credits=2 next=4 cirrel_pulses=0 course_loops=0 lap_cues=0 "
              "final_lap=0/0\n");

    // A Grand Prix walk ends when the player leaves the cup (action 4); other actions go on.
    app.aid_copy.cup = 2;
    app.aid_copy.engine_class = 1;
    app.aid_copy.character = 5;
    // Action 3 is also answered with 1 but leaves the walk unpassed, so the return value alone
    // does not mean PASS.
    result.next_action = 3;
    EXPECT_EQ(game_shell_aid_gp_returned(&app, &result), 1);
    EXPECT_EQ(app.aid_passed, 0);
    result.next_action = 4;
    testing::internal::CaptureStdout();
    EXPECT_EQ(game_shell_aid_gp_returned(&app, &result), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "GP menu cup: PASS cup=2 class=1 character=5 end=game-over\n");
    EXPECT_EQ(app.aid_passed, 1);

    // Battle and Quick Run walks end on the course page without a cup.
    struct walk_case {
        // A Quick Run that asks for a replay also needs replay_used: with replay=1 and
        // replay_used=0 it fails even on the right page.
        uint8_t battle, quick_run, replay, replay_used;
        uint32_t page;
        uint8_t has_cup;
        const char* line;    // the PASS line, or null
        const char* failed;  // the failed step, or null
    };
    // Page 6 without a cup session is the good end. The Battle rows break first the page (5), then
    // the cup flag; the Quick Run rows break first the replay, then the page (3).
    const walk_case cases[] = {
        {1, 0, 0, 0, 6, 0, "Battle menu: PASS arena=3 class=1 character=5 end=arena-select\n", nullptr},
        {1, 0, 0, 0, 5, 0, nullptr, "Battle result handoff"},
        {1, 0, 0, 0, 6, 1, nullptr, "Battle result handoff"},
        {0, 1, 0, 0, 6, 0, "Quick Run menu: PASS cup=2 class=1 character=5 end=course-select\n", nullptr},
        {0, 1, 1, 1, 6, 0, "Quick Run menu: PASS cup=2 class=1 character=5 end=course-select\n", nullptr},
        {0, 1, 1, 0, 6, 0, nullptr, "Quick Run result handoff"},
        {0, 1, 0, 0, 3, 0, nullptr, "Quick Run result handoff"},
    };
    for (const walk_case& c : cases) {
        aid_app run(0, nullptr);
        game_application& a = *run.app;
        // Carries over cup 2, class 1 and character 5 from the walk above. The cup stays set in
        // these rows too, so the battle and quick_run flags must decide which end check applies.
        a.aid_copy = app.aid_copy;
        a.aid = &a.aid_copy;
        a.aid_copy.battle = c.battle;
        a.aid_copy.quick_run = c.quick_run;
        a.aid_copy.replay = c.replay;
        a.aid_copy.arena = 3;
        a.quick_run_replay_used = c.replay_used;
        a.flow.page = c.page;
        orvane_gp_host_result r{};
        r.has_cup_session = c.has_cup;
        testing::internal::CaptureStdout();
        EXPECT_EQ(game_shell_aid_gp_returned(&a, &r), c.failed ? 0 : 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line ? c.line : "");
        EXPECT_EQ(a.aid_passed, c.line ? 1 : 0);
        if (c.failed) {
            EXPECT_STREQ(a.failed_step, c.failed);
        }
    }

    // Tours and ordinary runs check nothing here.
    aid_app tour(0, "A");
    EXPECT_EQ(game_shell_aid_gp_returned(tour.app.get(), &result), 1);
    EXPECT_EQ(tour.app->aid_passed, 0);
}

TEST(GameShellAids, BattleAidFailureReport) {
    game_shell_battle_aid_racer racers[9]{};
    // Positional values in the order of the struct's fields, so reordering the struct breaks this
    // line. held 0x12 prints as four hex digits, 0012, and the actor masks as sixteen; the top bit
    // of the first mask shows that all 64 bits get through.
    racers[0] = {3, {1, -2, 3}, {0, 0, -4096}, -120, 7, 0x12, 1, -5, 2, 0, 30, 0x8000000000000001ull, 0x2ull, 0, -1, 5, -32767, 4, {1, 0}, "no target"};
    testing::internal::CaptureStderr();
    game_shell_battle_aid_failure('G', 12001, racers, 9);
    std::string text = testing::internal::GetCapturedStderr();
    // Compares the first racer's line alone. Without a newline, find gives npos, npos + 1 wraps to
    // 0 and the empty string fails the comparison.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              "3D Battle aid failure: token=G tick=12001 racer=0 balloons=3 position=1,-2,3 forward=0,0,-4096 "
              "speed=-120 steer_filtered=7 held=0012 active=1 timeline=-5 phase=2 respawn=0 grace=30 "
              "actors_held=8000000000000001 actors_orbit=0000000000000002 actors_pending=0000000000000000 "
              "pilot=-1 buttons=5 steer=-32767 item=4 aim=1,0 detail=no target\n");
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    EXPECT_EQ(lines, 8u);  // at most eight racers
}

}  // namespace
