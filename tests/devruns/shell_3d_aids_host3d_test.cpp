// The 3D aids of the game shell that are not race input: the subframe clock, the tour's look at
// its current 3D token (refusals, waits, the item aid, the GP retry rewind) over races launched
// from host3d.pack, the tour's end checks, the race shots and the benchmark with a fake host.
#include "devruns/shell_3d_aids.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/game_application.h"
#include "devruns/game_shell_aids.h"
#include "host3d/course_host.h"
#include "ui/modern_menu_host.h"
#include "shell/shell_3d_fixture.h"

namespace {

using ::testing::HasSubstr;
using namespace shell_3d_test;

TEST(Shell3dAidClock, SubframesSplitOneTickAndKeepTheRemainder) {
    // Carries the part of a nanosecond that whole-number steps cut off. A step that is not split
    // leaves it at zero.
    uint64_t accumulator = 0;
    // Without a live 3D world (or without subframes) every step is the plain frame.
    EXPECT_EQ(shell_3d_aid_clock_step(2, 0, &accumulator), 16742707u);
    EXPECT_EQ(shell_3d_aid_clock_step(0, 1, &accumulator), 16742707u);
    EXPECT_EQ(accumulator, 0u);
    // A tick is 4389000000000/262144 ns, so a step with n subframes divides by n x 262144. For
    // n=2, 4389000000000 / 524288 = 8371353, remainder 78336; for n=3, / 786432 = 5580902 with the
    // same remainder.
    const struct {
        uint32_t n;
        uint64_t first, remainder;
    } cases[] = {{2, 8371353, 78336}, {3, 5580902, 78336}};
    for (const auto& c : cases) {
        accumulator = 0;
        EXPECT_EQ(shell_3d_aid_clock_step(c.n, 1, &accumulator), c.first) << c.n;
        EXPECT_EQ(accumulator, c.remainder) << c.n;
        // n x 262144 steps make 262144 ticks of 4389/262144 s: exactly 4389 s.
        accumulator = 0;
        uint64_t total = 0;
        // Steps of the bare quotient would end 78336 ns short. The carried remainder gives 78336
        // of the steps one extra nanosecond, so the clock does not drift from the ticks.
        for (uint32_t i = 0; i < c.n * 262144u; ++i) total += shell_3d_aid_clock_step(c.n, 1, &accumulator);
        EXPECT_EQ(total, 4389000000000u) << c.n;
        EXPECT_EQ(accumulator, 0u) << c.n;
    }
}

TEST(Shell3dAidClock, AnAidRunWithoutALiveWorldStepsWholeFramesAtAlphaOne) {
    auto app = std::make_unique<game_application>();
    app->aid = &app->aid_copy;
    // Subframes are asked for, but the record has no course host, so the frame must not be split.
    app->aid_environment.subframes = 3;
    shell_3d_aid_clock(app.get());
    shell_3d_aid_clock(app.get());
    EXPECT_EQ(app->aid_clock_ns, 2u * 16742707u);
    EXPECT_EQ(app->aid_3d.world_live, 0);
    // 0x10000 is 1.0 in 16.16 fixed point: the whole tick is shown.
    EXPECT_EQ(shell_3d_aid_alpha(app.get()), 0x10000u);
    EXPECT_EQ(shell_3d_tour_tick_due(app.get(), app->aid_clock_ns), 1);
}

// A new tour standing on `script`'s token at `position`.
void tour_at(game_application& app, const char* script, uint64_t position = 0) {
    app.aid = &app.aid_copy;
    app.aid_copy.script = script;
    // Clears the hold counters and remembered presses of the last case. The position is set after
    // this, because the reset wipes it too.
    app.tour = menu_tour_state{};
    app.aid_3d = shell_3d_aid_state{};
    app.tour.position = position;
    // A refusal is reported through these two fields, and callers reuse one record for many cases,
    // so a leftover would look like a new failure.
    app.failed = 0;
    app.failed_step = nullptr;
}

TEST(Shell3dTourTokens, WithoutALiveThreeDRaceTheAidTokensAreRefused) {
    auto record = std::make_unique<game_application>();
    game_application& app = *record;
    // want is the answer of shell_3d_tour_examine: -1 refuses the token and sets the failed step,
    // 0 holds the tour on it, 1 lets it go on.
    const struct {
        const char* script;
        int want;
        const char* step;
    } cases[] = {
        {"G", -1, "mesh race aid requires a live compatible 3D race"},
        {"J", -1, "mesh race aid requires a live compatible 3D race"},
        {"T", -1, "mesh race aid requires a live compatible 3D race"},
        {"V", -1, "mesh race aid requires a live compatible 3D race"},
        {"I", -1, "mesh item capture aid requires a live declared item owner"},
        {"Y", -1, "sky phase aid requires a live progress TT or two-player speed-pan VS"},
        {"K", -1, "K item aid requires a live shared 3D GP race"},
        {"A", 1, nullptr},
        {".", 1, nullptr},
        {"H", 1, nullptr},
        {"x", 1, nullptr},
        {"", 1, nullptr},  // the end of the script
    };
    for (const auto& c : cases) {
        tour_at(app, c.script);
        EXPECT_EQ(shell_3d_tour_examine(&app), c.want) << c.script;
        if (c.step) {
            EXPECT_STREQ(app.failed_step, c.step) << c.script;
        } else EXPECT_EQ(app.failed, 0u) << c.script;
    }
    // The second frame of a held press is not looked at.
    tour_at(app, "AG", 1);
    // Position 1 is the "G", which the table shows refused without a race. While a hold is
    // running, the same token gives 1.
    app.tour.hold_remaining = 1;
    EXPECT_EQ(shell_3d_tour_examine(&app), 1);
}

// A one-player 3D race or Time Trial launched from the course page and ticked until it races.
std::unique_ptr<Prepared> racing(uint8_t flow_mode, uint32_t course) {
    auto p = prepare({}, false);
    // ASSERT needs a function that returns void, so a failed setup is reported with EXPECT and the
    // function goes on.
    EXPECT_EQ(p->status, 0) << p->err;
    game_application& app = *p->app;
    app.aid = &app.aid_copy;
    request(app, 1, course, flow_mode, 1, 3);
    app.flow.kart_id = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(game_shell_launch_3d(&app, 0), 1);
    // Gives up after 2000 ticks or on the first tick that does not return 1, so a stuck launch
    // ends in the check below instead of hanging.
    for (int i = 0; i < 2000 && !shell_3d_world_live(&app); ++i)
        if (game_shell_tick_3d(&app, 0) != 1) break;
    testing::internal::GetCapturedStdout();
    // Capturing ends before the check, and the kept error text then explains a world that did not
    // go live.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(shell_3d_world_live(&app), 1) << err;
    // Callers reach the application through this object, so they keep it for the whole test.
    return p;
}

// Ticks the host with no input, quietly.
void tick_quietly(game_application& app, int ticks) {
    testing::internal::CaptureStdout();
    for (int i = 0; i < ticks; ++i) ASSERT_EQ(game_shell_tick_3d(&app, 0), 1);
    testing::internal::GetCapturedStdout();
}

TEST(Shell3dTourTokens, ATimeTrialHoldsRaceTokensUntilItIsThroughAndRefusesTheOthers) {
    auto p = racing(1, HOST3D_PLAIN_ID);
    game_application& app = *p->app;
    // With a live race the answer depends on its kind: a Time Trial is no GP, so "K" is still
    // refused, while "T" and "V" may go on at once.
    const struct {
        const char* script;
        int want;
        const char* step;
    } cases[] = {
        {"G", 0, nullptr},  // waits for the finish
        {"J", 0, nullptr},
        {"T", 1, nullptr},
        {"V", 1, nullptr},
        {"K", -1, "K item aid requires a live shared 3D GP race"},
        {"I", -1, "mesh item capture aid requires a live declared item owner"},  // course 101 has no items
        {"Y", -1, "sky phase aid requires a live progress TT or two-player speed-pan VS"},
    };
    for (const auto& c : cases) {
        tour_at(app, c.script);
        EXPECT_EQ(shell_3d_tour_examine(&app), c.want) << c.script;
        if (c.step) {
            EXPECT_STREQ(app.failed_step, c.step) << c.script;
        } else EXPECT_EQ(app.failed, 0u) << c.script;
    }
    // "V" waits while its hold flag is set and the session stands still.
    tour_at(app, "V");
    // With hold set, a look is compared with the tick of the look before. The first has nothing to
    // compare with and passes, the second sees the same tick and waits, and one host tick releases
    // it.
    app.tour.hold = 1;
    EXPECT_EQ(shell_3d_tour_examine(&app), 1);  // first look
    EXPECT_EQ(shell_3d_tour_examine(&app), 0);  // no tick since
    tick_quietly(app, 1);
    EXPECT_EQ(shell_3d_tour_examine(&app), 1);
    app.tour.hold = 0;
    // No tick has passed since the last look, yet the tour goes on, because the wait applies just
    // while hold is set.
    EXPECT_EQ(shell_3d_tour_examine(&app), 1);
    // Once the run is through, "G" lets the tour go on.
    app.course_host->trial_racer.run.phase = orvane_mesh_phase_finished;
    tour_at(app, "G");
    EXPECT_EQ(shell_3d_tour_examine(&app), 1);
}

TEST(Shell3dTourTokens, RaceTokensWaitForARaceLaunchedFromTheCoursePage) {
    auto p = prepare({}, false);
    ASSERT_EQ(p->status, 0) << p->err;
    game_application& app = *p->app;
    // Puts the request into the flow without launching it. Tokens that were refused on an empty
    // record now have a race to wait for.
    request(app, 1, HOST3D_PLAIN_ID, 1, 1, 3);
    app.flow.kart_id = 0;
    // The flow holds the request, then the host the launch; neither has a race yet.
    for (const char* script : {"G", "J", "K", "T", "V"}) {
        tour_at(app, script);
        EXPECT_EQ(shell_3d_tour_examine(&app), 0) << script;
        EXPECT_EQ(app.failed, 0u) << script;
    }
    testing::internal::CaptureStdout();
    ASSERT_EQ(game_shell_launch_3d(&app, 0), 1);
    testing::internal::GetCapturedStdout();
    tour_at(app, "G");
    EXPECT_EQ(shell_3d_tour_examine(&app), 0);
    EXPECT_EQ(app.failed, 0u);
    // The host's first tick starts the run: "G" holds until it is through, "T" goes on.
    tick_quietly(app, 1);
    ASSERT_NE(orvane_course_3d_host_session(app.course_host), nullptr);
    tour_at(app, "T");
    EXPECT_EQ(shell_3d_tour_examine(&app), 1);
    // A launch that failed leaves no race to wait for.
    app.course_host->launch_failed = 1;
    app.course_host->active = 0;
    tour_at(app, "G");
    EXPECT_EQ(shell_3d_tour_examine(&app), -1);
    EXPECT_STREQ(app.failed_step, "mesh race aid requires a live compatible 3D race");
}

TEST(Shell3dTourTokens, TheItemAidWaitsForASettledItem) {
    auto p = racing(1, HOST3D_ITEMS_ID);
    game_application& app = *p->app;
    // On a course without items "I" is refused at once, and the wait could not be tested.
    ASSERT_EQ(app.course_host->items_enabled, 1);
    tour_at(app, "IA");
    // Nothing held: the aid waits.
    testing::internal::CaptureStdout();
    EXPECT_EQ(shell_3d_tour_examine(&app), 0);
    // The player holds item 0x1003 from now on: two looks on different ticks, then 30 ticks.
    app.course_host->items.inventory.slots[0].held = 0x1003;
    uint32_t looks = 0;
    int examined = 0;
    for (; looks < 100 && examined == 0; ++looks) {
        examined = shell_3d_tour_examine(&app);
        if (examined == 0) {
            // Ticks just after a look that still waits, so each look falls on a new tick and none
            // follows the accepted one. The racer's tick then still equals the one in the printed
            // line.
            game_shell_tick_3d(&app, 0);
            // Written back after the tick, so that each look sees the same item whatever the tick
            // did to the slot.
            app.course_host->items.inventory.slots[0].held = 0x1003;
        }
    }
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(examined, 1) << app.failed_step;
    // If the first look is on tick t, the item is stable on t+1 and accepted 30 ticks later, on
    // t+31, the 32nd look. The counter includes the accepted look.
    EXPECT_EQ(looks, 32u);  // the first look, the stable second one, then the 30-tick delay
    const uint32_t tick = app.course_host->trial_racer.run.tick;
    EXPECT_THAT(out, HasSubstr("3D item aid: settled course=102 item=1003 tick=" + std::to_string(tick) + "\n"));
    // Accepted once: later looks at the same press go on without a second line.
    testing::internal::CaptureStdout();
    EXPECT_EQ(shell_3d_tour_examine(&app), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Shell3dTourTokens, RetryTokensRewindToTheCoursePressAfterARetryWasUsed) {
    // Flow mode 0 gives the GP race that has retry credits; the Time Trial tests pass 1.
    auto p = racing(0, HOST3D_PLAIN_ID);
    game_application& app = *p->app;
    ASSERT_EQ(orvane_course_3d_host_gp_course_index(app.course_host), 0);
    const int credits = orvane_course_3d_host_gp_retry_credits(app.course_host);
    ASSERT_GT(credits, 0);
    // The same steps run with the variable unset and then set to 1. Without it, a used credit
    // changes neither the position nor the output.
    for (int enabled = 0; enabled <= 1; ++enabled) {
        if (enabled) setenv("TOVA_AID_GP_RETRY_TOKENS", "1", 1);
        else unsetenv("TOVA_AID_GP_RETRY_TOKENS");
        app.aid_3d = shell_3d_aid_state{};
        app.course_host->cup.retry_credits = uint8_t(credits);
        // The two race presses stand at positions 0 and 3, so a rewind from the second to the
        // first is visible in the position.
        tour_at(app, "G..G");
        testing::internal::CaptureStdout();
        EXPECT_EQ(shell_3d_tour_examine(&app), 0);  // remembered; the race is not through
        app.tour.position = 3;
        // One credit less than at the remembered press marks a retry: the second "G" meets course
        // 0 again, so the tour goes back from 3 to 0.
        app.course_host->cup.retry_credits = uint8_t(credits - 1);  // a retry was used
        EXPECT_EQ(shell_3d_tour_examine(&app), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        if (!enabled) {
            EXPECT_EQ(out, "");
            EXPECT_EQ(app.tour.position, 3u);
            continue;
        }
        EXPECT_EQ(out, "3D GP aid retry: course=0 token=0 replaces=3 attempt=1\n");
        EXPECT_EQ(app.tour.position, 0u);
        // Back at the remembered press: no second rewind, the attempt stays.
        testing::internal::CaptureStdout();
        // The lower credit count is now the known one. If it still counted as a new retry, the
        // tour would rewind at each look and never get past this press.
        EXPECT_EQ(shell_3d_tour_examine(&app), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(app.aid_3d.retry_attempt[0], 1u);
    }
    unsetenv("TOVA_AID_GP_RETRY_TOKENS");
}

TEST(Shell3dTourTokens, SubframeWorldLiveOnlyWhileRacing) {
    auto p = racing(1, HOST3D_PLAIN_ID);
    game_application& app = *p->app;
    app.aid_environment.subframes = 2;
    const uint64_t before = app.aid_clock_ns;
    shell_3d_aid_clock(&app);
    EXPECT_EQ(app.aid_3d.world_live, 1);
    EXPECT_EQ(app.aid_clock_ns - before, 8371353u);
    // With the world live the tour asks a copy of the scheduler: half a tick is not due yet.
    orvane_frame_scheduler_reset(&app.scheduler, app.aid_clock_ns, 1);
    app.running = 1;
    EXPECT_EQ(shell_3d_tour_tick_due(&app, app.aid_clock_ns + 8371353u), 0);
    // Two steps of 8371354 make 16742708 ns, just over the tick of 16742706.3 ns. Two of 8371353
    // would make 16742706 and fall short.
    EXPECT_EQ(shell_3d_tour_tick_due(&app, app.aid_clock_ns + 2u * 8371354u), 1);
    EXPECT_EQ(app.scheduler.accumulator, 0u);  // the real scheduler is untouched
    game_shell_present_3d(&app, app.aid_clock_ns, false);
    EXPECT_EQ(app.course_host->interpolate, 1);
    EXPECT_EQ(app.redraw, 1u);
    // A paused race is no longer a live world, so the next presentation shows the whole tick with
    // interpolation off.
    app.course_host->paused = 1;
    shell_3d_aid_clock(&app);
    EXPECT_EQ(app.aid_3d.world_live, 0);
    game_shell_present_3d(&app, app.aid_clock_ns, false);
    EXPECT_EQ(app.course_host->presentation_alpha, 0x10000u);
    EXPECT_EQ(app.course_host->interpolate, 0);
}

TEST(Shell3dDrawnFrame, ShotsAreWrittenFromTheHostsFrameAndSubframesRefuseASoftwareRenderer) {
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("3D aids", 320, 180, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_Renderer* renderer = SDL_CreateRenderer(window, "software");
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    // A folder of this process's own: the same test of another build may run beside it.
    const std::filesystem::path dir = testing::TempDir() + "shell_3d_shots-" + std::to_string(getpid());
    // Process numbers are reused, so an old folder of the same name could hold files that satisfy
    // the exists checks.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        // The inner block ends the use of the application before the renderer and the window are
        // destroyed.
        auto p = racing(1, HOST3D_PLAIN_ID);
        game_application& app = *p->app;
        app.renderer = renderer;
        shell_3d_aid_state& s = app.aid_3d;
        // Borrows the text inside dir, which outlives this block and is not changed in it.
        s.race_shots_dir = dir.c_str();
        s.race_shots_every = SHELL_3D_RACE_SHOT_EVERY;
        s.subframe_dir = dir.c_str();
        // Asked for at 230, but the first frame is drawn at 240. A shot is still taken when its
        // tick has passed, with 230 in the file name and 240 in the log line.
        s.shot_ticks[0] = 230;
        s.shot_count = 1;
        const uint32_t start = app.course_host->trial_racer.run.tick;
        // A later start would already be past the shot's tick, and beyond 240 the unsigned
        // subtraction below would wrap.
        ASSERT_LT(start, 230u);
        tick_quietly(app, int(240 - start));
        ASSERT_EQ(app.course_host->trial_racer.run.tick, 240u);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(game_shell_render_3d(&app), 1) << app.failed_step;
        EXPECT_EQ(game_shell_render_3d(&app), 1) << app.failed_step;  // once per tick and shot
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        const std::string line = "3D shot: tick=240 file=" + (dir / "mesh-shot-230.ppm").string() + "\n";
        EXPECT_THAT(out, HasSubstr(line));
        // The first and the last match are at the same place, so two renders of one tick printed
        // the line once.
        EXPECT_EQ(out.find(line), out.rfind(line));
        EXPECT_TRUE(std::filesystem::exists(dir / "race-101-00240.ppm"));
        EXPECT_TRUE(std::filesystem::exists(dir / "mesh-shot-230.ppm"));
        // Two files exist, but this counter covers the periodic shots alone, not the one from
        // shot_ticks.
        EXPECT_EQ(s.race_shots, 1u);
        // Fractional presentations need the GPU or OpenGL ES renderer.
        app.aid_environment.subframes = 2;
        shell_3d_aid_clock(&app);
        ASSERT_EQ(s.world_live, 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(game_shell_render_3d(&app), 0);
        testing::internal::GetCapturedStderr();
        EXPECT_STREQ(app.failed_step, "fractional GPU presentation changed simulation");
        game_shell_close_3d(&app);
        modern_menu_host_close(&app.menu_host);
    }
    std::filesystem::remove_all(dir);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

// The tour's end after `presentations` with the benchmark (and subframes) on.
std::string tour_end(uint32_t presentations, uint8_t subframes, game_application& app) {
    // An empty script puts the tour at its end, so the frames below go straight to the end checks.
    tour_at(app, "");
    app.aid_environment.benchmark = 1;
    app.aid_environment.subframes = subframes;
    app.aid_presentations = presentations;
    app.aid_between_ticks = 7;
    app.aid_moving = 5;
    testing::internal::CaptureStdout();
    for (int frame = 0; frame < 60 && !app.quit && !app.failed; ++frame) {
        uint16_t word = 0;
        game_shell_aid_menu_input(&app, &word);
    }
    return testing::internal::GetCapturedStdout();
}

TEST(Shell3dTourEnd, TheBenchmarkNeedsExactlyThreeHundredPresentations) {
    auto short_run = std::make_unique<game_application>();
    // One presentation short fails without a PASS line, although the tour itself had no press
    // left.
    EXPECT_EQ(tour_end(299, 0, *short_run), "");
    EXPECT_STREQ(short_run->failed_step, "3D benchmark incomplete300presentations");
    EXPECT_EQ(short_run->aid_passed, 0);
    auto full_run = std::make_unique<game_application>();
    EXPECT_EQ(tour_end(300, 2, *full_run),
              "Menu tour: PASS presses=0 screens=0 page=0 ticks=0 short=0\n"
              "3D GPU pacing: subframes=2 between=7 moving=5 immutable=1\n");
    EXPECT_EQ(full_run->failed, 0u);
    EXPECT_EQ(full_run->aid_passed, 1);
}

TEST(Shell3dTourEnd, NoPressWhileAStoreJobRuns) {
    auto app = std::make_unique<game_application>();
    tour_at(*app, "A");
    app->store_job = reinterpret_cast<orvane_store_job*>(app.get());  // any non-null job
    for (int frame = 0; frame < 60; ++frame) {
        // Starts nonzero, so a 0 afterwards shows that the call cleared the input.
        uint16_t word = 1;
        ASSERT_EQ(game_shell_aid_menu_input(app.get(), &word), 1);
        EXPECT_EQ(word, 0);
    }
    // The "A" is still to come: the tour waits for the job and loses no press.
    EXPECT_EQ(app->tour.position, 0u);
    app->store_job = nullptr;
}

TEST(Shell3dRaceShots, PeriodNearItemsFirstTickOnceAndTheCap) {
    shell_3d_aid_state s{};
    s.race_shots_every = SHELL_3D_RACE_SHOT_EVERY;
    EXPECT_EQ(shell_3d_race_shot_due(&s, 240, 0), 0);  // no folder
    s.race_shots_dir = "shots";
    // Ticks 0 and 240 are due without an item near. 260 is due just with one near, and 250 is not
    // due even then.
    const struct {
        uint32_t tick;
        int near, want;
    } cases[] = {{0, 0, 1}, {240, 0, 1}, {241, 0, 0}, {260, 0, 0}, {260, 1, 1}, {250, 1, 0}, {480, 1, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(shell_3d_race_shot_due(&s, c.tick, c.near), c.want) << c.tick << " near=" << c.near;
    s.race_shots_from = 300;
    EXPECT_EQ(shell_3d_race_shot_due(&s, 240, 0), 0);
    EXPECT_EQ(shell_3d_race_shot_due(&s, 480, 0), 1);
    // Asking does not mark a shot as taken, as 480 was due twice above. The mark is therefore set
    // by hand here.
    s.race_shot_taken = 1;
    s.race_shot_tick = 480;
    EXPECT_EQ(shell_3d_race_shot_due(&s, 480, 0), 0);  // once per tick
    // One below the cap still allows a shot. Tick 720 differs from the last one taken, so the
    // once-per-tick rule plays no part in these two checks.
    s.race_shots = SHELL_3D_RACE_SHOTS - 1;
    EXPECT_EQ(shell_3d_race_shot_due(&s, 720, 0), 1);
    s.race_shots = SHELL_3D_RACE_SHOTS;
    EXPECT_EQ(shell_3d_race_shot_due(&s, 720, 0), 0);

    char path[64];
    ASSERT_EQ(shell_3d_race_shot_path(path, sizeof path, "shots", 101, 240), 1);
    EXPECT_STREQ(path, "shots/race-101-00240.ppm");
    // The path has 24 characters and needs 25 bytes with its terminator, so 16 are refused.
    EXPECT_EQ(shell_3d_race_shot_path(path, 16, "shots", 101, 240), 0);
}

TEST(Shell3dRaceShots, ItemActorsNearTheKartOrInTheAir) {
    auto items = std::make_unique<orvane_mesh_items>();
    // Positions are 16.16 fixed point, so this kart stands at x=10.
    const int32_t kart[3] = {10 << 16, 0, 0};
    EXPECT_EQ(shell_3d_item_near(items.get(), kart), 0);
    orvane_mesh_item_actor& a = items->actors[3];
    a.serial = 9;
    a.body.grounded = 1;
    // Near means a straight-line distance below 20 units: x=29 is 19 away, x=30 exactly 20 and
    // out. (22, 14) gives the root of 144 + 196, 18.4, near although the offsets add up to 26. An
    // actor off the ground counts even 90 units away.
    const struct {
        int32_t x, z;
        uint8_t grounded;
        int want;
    } cases[] = {{29, 0, 1, 1}, {30, 0, 1, 0}, {22, 14, 1, 1}, {10, 20, 1, 0}, {100, 0, 0, 1}};
    for (const auto& c : cases) {
        a.body.position = {c.x << 16, 0, c.z << 16};
        a.body.grounded = c.grounded;
        EXPECT_EQ(shell_3d_item_near(items.get(), kart), c.want) << c.x << "," << c.z;
    }
    // The last case left the actor in the air and near, so the cleared serial alone makes the
    // difference.
    a.serial = 0;  // a free slot is nowhere
    EXPECT_EQ(shell_3d_item_near(items.get(), kart), 0);
}

TEST(Shell3dShots, TickListParsing) {
    uint32_t ticks[SHELL_3D_SHOT_TICKS];
    uint32_t count = 0;
    // The order is kept and need not rise; 0 and the largest 32-bit value are both valid ticks.
    ASSERT_EQ(shell_3d_shot_ticks_parse("240,0,4294967295", ticks, &count), 1);
    EXPECT_EQ(std::vector<uint32_t>(ticks, ticks + count), (std::vector<uint32_t>{240, 0, 4294967295u}));
    // Builds 1,1,2,...,31: 32 entries, the most that is accepted, with the repeated 1 counted
    // twice.
    std::string many = "1";
    for (int i = 1; i < 32; ++i) many += "," + std::to_string(i);
    EXPECT_EQ(shell_3d_shot_ticks_parse(many.c_str(), ticks, &count), 1);
    EXPECT_EQ(count, 32u);
    const std::string too_many = many + ",33";
    // An empty entry, a non-digit, a sign, a value one above 32 bits or a 33rd entry refuses the
    // whole list.
    for (const char* bad : {"", "1,", ",1", "1,,2", "x", "4294967296", "-1", too_many.c_str()})
        EXPECT_EQ(shell_3d_shot_ticks_parse(bad, ticks, &count), 0) << bad;
}

// A benchmark host that fails where it is told to.
struct fake_host {
    uint32_t presents = 0;
    uint32_t fail_present_at = 0;  // 1-based; 0 never
    uint32_t waits = 0;
    uint32_t fail_wait_at = 0;
    uint32_t change_checksum_at_present = 0;
    uint64_t checksum = 5;
    uint64_t clock = 0;
};
int fake_present(void* c) {
    auto* h = static_cast<fake_host*>(c);
    ++h->presents;
    // The change comes with a successful return, so the benchmark has to find it by comparing
    // checksums.
    if (h->presents == h->change_checksum_at_present) ++h->checksum;
    return h->presents != h->fail_present_at;
}
int fake_wait(void* c, char* message, size_t size) {
    auto* h = static_cast<fake_host*>(c);
    // A wait costs 1000 ns, also when it fails.
    h->clock += 1000;
    if (++h->waits != h->fail_wait_at) return 1;
    std::snprintf(message, size, "device lost");
    return 0;
}
int fake_info(void*, uint32_t* w, uint32_t* h, uint32_t* v) {
    *w = 640;
    *h = 480;
    *v = 1;
    return 1;
}
uint64_t fake_checksum(void* c) { return static_cast<fake_host*>(c)->checksum; }
// A reading moves the clock by 10 ns first, so two readings in a row differ by 10.
uint64_t fake_now(void* c) { return static_cast<fake_host*>(c)->clock += 10; }

TEST(Shell3dBenchmark, ThreeHundredTimedPresentationsOrTheFailure) {
    const struct {
        const char* name;
        // Counted over the whole run. 64 warm-up presentations come first, so 64 + 300 is the last
        // timed one. Wait 1 belongs to the warm-up and wait 2 to batch 0, so wait 3 fails in batch
        // 1.
        uint32_t fail_present_at, fail_wait_at, change_at;
        const char* step;
        // A failed presentation is not counted, hence 299. A changed checksum is found at the end
        // of its batch: timed presentation 20 lies in the second batch of 16, so 32 samples are
        // reported.
        uint32_t samples;
        const char* line;
    } cases[] = {
        {"passes", 0, 0, 0, nullptr, 300,
         "3D offscreen completed throughput: width=640 height=480 views=1 samples=300 batches=19 cpu_submit_ns=190 "
         "completed_ns=19380 worst_batch_ns=1020 worst_batch_frame_ns=63 immutable=1\n"},
        {"a warm-up presentation fails", 10, 0, 0, "3D benchmark interrupted or warmup failed", 0,
         "3D benchmark warmup: presentation 9 failed\n"},
        {"the warm-up wait fails", 0, 1, 0, "3D benchmark interrupted or warmup failed", 0,
         "3D benchmark warmup: device lost\n"},
        {"the 299th presentation is the last", 64 + 300, 0, 0, "3D benchmark interrupted or warmup failed", 299,
         "3D benchmark interrupted batch=18 sample=299\n"},
        {"a batch wait fails", 0, 3, 0, "3D benchmark immutable/batch completion failed", 32,
         "3D benchmark batch=1 sample=32: device lost\n"},
        {"a presentation changes the simulation", 0, 0, 64 + 20, "3D benchmark immutable/batch completion failed", 32,
         "3D benchmark batch=1 sample=32: presentation changed the simulation\n"},
    };
    for (const auto& c : cases) {
        fake_host host;
        host.fail_present_at = c.fail_present_at;
        host.fail_wait_at = c.fail_wait_at;
        host.change_checksum_at_present = c.change_at;
        const shell_3d_benchmark_ops ops{&host, fake_present, fake_wait, fake_info, fake_checksum, fake_now};
        shell_3d_benchmark_result result{};
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Returns null on success or the name of the failed step; result holds the samples reached
        // in both cases.
        const char* failed = shell_3d_benchmark_run(ops, &result);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.step) {
            EXPECT_STREQ(failed, c.step) << c.name;
        } else EXPECT_EQ(failed, nullptr) << c.name;
        EXPECT_EQ(result.samples, c.samples) << c.name;
        // A pass reports on stdout and a failure on stderr, and the other stream has to stay
        // empty.
        EXPECT_EQ(c.step ? err : out, c.line) << c.name;
        EXPECT_EQ(c.step ? out : err, "") << c.name;
    }
}

}  // namespace
