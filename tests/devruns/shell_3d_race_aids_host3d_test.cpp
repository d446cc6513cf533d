// The 3D race aids of a menu tour over host3d.pack: a tour whose current token names an aid
// launches course 101 from the course page and the shell's 3D tick drives it; the aid lines and
// failures are read from stdout and the failed step.
#include "devruns/shell_3d_race_aids.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "shell/shell_3d_fixture.h"
#include "host3d/course_host.h"

namespace {

using ::testing::HasSubstr;
using namespace shell_3d_test;

// Aggregate filled by position in the case tables, so the field order is part of each row's
// meaning; a new field belongs at the end or the rows shift. Trailing fields left out keep the
// defaults below, which is why `AidCase{"trace 10:12"}` is already a complete Time Trial run.
struct AidCase {
    const char* name;
    const char* script = "G";
    uint8_t mode = 1;  // the flow's mode: 1 Time Trial, 2 with two players VS
    uint8_t players = 1;
    const char* trace = nullptr;    // TOVA_AID_MESH_TRACE
    const char* hazards = nullptr;  // TOVA_AID_MESH_HAZARDS
    const char* inputs = nullptr;   // TOVA_AID_MESH_INPUTS
    uint32_t ticks = 40;            // session or race ticks to drive
    uint32_t course = HOST3D_PLAIN_ID;
    const char* routes = nullptr;  // TOVA_AID_MESH_GP_ROUTES
};

// What is left of a run once its application is gone: `run_aid` destroys the prepared application
// on return, so the failed step and the item input are held here as copies.
struct AidRun {
    int launched = 0;
    int failed = 0;
    std::string step;
    std::string out, err;
    uint32_t tick = 0;                   // the last tick reached
    orvane_course_3d_item_input item{};  // player 0's item input of the last tick
};

// Looks for a shared race first and falls back to the session. Without either it gives 0, which
// cannot be told from a run standing at tick 0.
uint32_t host_tick(orvane_course_3d_host* h) {
    if (const orvane_mesh_race* race = orvane_course_3d_host_race(h)) return race->tick;
    if (const orvane_mesh_racer* session = orvane_course_3d_host_session(h)) return session->run.tick;
    return 0;
}

// Prepares a fresh application, puts the aid settings where the shell reads them, launches, and
// ticks until the wanted tick, a stop or the frame limit. Nothing in here asserts fatally, so a
// failed launch still comes back as a filled `AidRun` for the caller to judge.
AidRun run_aid(const AidCase& c) {
    AidRun r;
    auto p = prepare({}, false);
    EXPECT_EQ(p->status, 0) << p->err;
    game_application& app = *p->app;
    app.aid = &app.aid_copy;
    app.aid_copy.script = c.script;
    game_shell_aid_environment& e = app.aid_environment;
    // The -1 in `hazard_target` stays when no hazards are given; the parser below overwrites it
    // only for a case that has some.
    e.mesh_input_race = -1;
    e.hazard_target = -1;
    if (c.hazards) {
        EXPECT_EQ(aid_mesh_hazards_parse(c.hazards, &e.hazard_target, &e.hazard_families), 1);
    }
    // The set flags are separate from the parsed values and are written for both outcomes, so a
    // case without the setting turns its aid off explicitly.
    e.hazard_seek = c.hazards ? 1 : 0;
    if (c.inputs) {
        EXPECT_EQ(orvane_mesh_input_segments_parse(c.inputs, &e.mesh_inputs), 0);
    }
    e.mesh_inputs_set = c.inputs ? 1 : 0;
    if (c.routes) {
        EXPECT_EQ(aid_mesh_routes_parse(c.routes, e.mesh_routes), 1);
    }
    e.mesh_routes_set = c.routes ? 1 : 0;
    // Unlike the hazards, inputs and routes, which are parsed straight into the application, the
    // trace range travels as a process environment variable. Clearing it here keeps a value from
    // the surrounding environment out of a case without a trace.
    if (c.trace) setenv("TOVA_AID_MESH_TRACE", c.trace, 1);
    else unsetenv("TOVA_AID_MESH_TRACE");
    request(app, 1, c.course, c.mode, c.players, 3);
    app.flow.kart_id = 0;
    // Capturing starts before the launch so that launch messages are included. GoogleTest allows
    // one capture per stream at a time, so both must be collected before another run begins.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.launched = game_shell_launch_3d(&app, 0);
    // The 600 extra frames leave room for frames that pass before the host is driving, and they
    // bound the loop if it never does: 40 ticks give at most 640 frames. A launch that did not
    // return 1 runs no frame.
    for (int frame = 0; r.launched == 1 && frame < int(c.ticks) + 600; ++frame) {
        if (orvane_course_3d_host_driving(app.course_host) && host_tick(app.course_host) >= c.ticks) break;
        if (game_shell_tick_3d(&app, 0) != 1) break;
    }
    r.tick = host_tick(app.course_host);
    r.item = app.course_host->item_inputs[0];
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    unsetenv("TOVA_AID_MESH_TRACE");
    r.failed = int(app.failed);
    r.step = app.failed_step ? app.failed_step : "";
    return r;
}

// `rfind` with position 0 can only match at the start of the line, so this is a prefix test and a
// prefix in the middle of a line does not count.
std::vector<std::string> lines_with(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

// The range is inclusive: 10:12 gives 3 lines, and 10:4105 is exactly 4096 ticks and accepted, but
// the run stops at tick 20 and so traces only ticks 10 to 19. 10:4106 is one tick too long. The
// printed mode is not the flow's: flow modes 0, 1 and 2 print as 1, 2 and 8 in this suite.
TEST(Shell3dRaceAids, TraceSeekAndSegmentLinesOfATimeTrial) {
    const char* refused = "aid: invalid TOVA_AID_MESH_TRACE; expected START:END inclusive, at most4096 ticks";
    const struct {
        AidCase run;
        const char* step;  // the failed step, or null
        const char* line;  // a line the run prints (stdout)
        size_t traces;     // "3D aid trace:" lines
    } cases[] = {
        {{"trace 10:12", "G", 1, 1, "10:12"}, nullptr, "3D aid trace: course=101 mode=2 tick=10 player=0 token=G pos=", 3},
        {{"trace 10:4105", "G", 1, 1, "10:4105", nullptr, nullptr, 20}, nullptr, "3D aid trace: course=101 mode=2 tick=19 ", 10},
        {{"trace 10:4106", "G", 1, 1, "10:4106"}, "invalid bounded 3D aid trace range", refused, 0},
        {{"trace 20:10", "G", 1, 1, "20:10"}, "invalid bounded 3D aid trace range", refused, 0},
        {{"seek without actors", "G", 1, 1, nullptr, "seek"}, "3D Time Trial hazard seek aid", "3D course=101 mode=2 tick=0 hazard seek requires live course actors\n", 0},
        {{"input segment", "Y", 1, 1, nullptr, nullptr, "200:10:1000:1", 215}, nullptr, "3D input segment: course=101 mode=2 player=0 tick=200 count=10 steering=1000 buttons=1\n", 0},
        {{"no aid token", "A", 1, 1, "10:12"}, nullptr, nullptr, 0},
    };
    for (const auto& c : cases) {
        const AidRun r = run_aid(c.run);
        // A refused aid still launches with 1, so the refusal has to be read from the failed step.
        // This assertion ends the whole test at the first bad case, while the checks below carry
        // on.
        ASSERT_EQ(r.launched, 1) << c.run.name << r.err;
        EXPECT_EQ(r.step, c.step ? c.step : "") << c.run.name << r.err;
        if (c.line) {
            EXPECT_THAT(r.out, HasSubstr(c.line)) << c.run.name;
        }
        EXPECT_EQ(lines_with(r.out, "3D aid trace:").size(), c.traces) << c.run.name;
    }
}

TEST(Shell3dRaceAids, TraceLinesAreFollowedByTheCurrentGatesEdges) {
    AidCase c{"trace 10:12"};
    c.trace = "10:12";
    const AidRun r = run_aid(c);
    ASSERT_EQ(r.step, "") << r.err;
    const auto traces = lines_with(r.out, "3D aid trace:");
    ASSERT_EQ(traces.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_THAT(traces[i], HasSubstr(" tick=" + std::to_string(10 + i) + " player=0 token=G ")) << traces[i];
    // The run goes on to tick 40, so the missing gate lines at tick 13 show that gates obey the
    // trace range and did not just stop with the race.
    const auto gates = lines_with(r.out, "3D aid gate: course=101 tick=10 player=0 from=");
    ASSERT_FALSE(gates.empty()) << r.out;
    EXPECT_THAT(gates[0], HasSubstr(" center="));
    EXPECT_TRUE(lines_with(r.out, "3D aid gate: course=101 tick=13 ").empty());
}

TEST(Shell3dRaceAids, ItemTokensPressInTheFirstThirtyOfEvery120Ticks) {
    const struct {
        const char* script;
        uint32_t ticks;  // the last aid tick is one less
        uint8_t use;
    } cases[] = {{"Y", 241, 1}, {"G", 270, 1}, {"Y", 271, 0}, {"J", 241, 0}, {"I", 241, 0}};
    for (const auto& c : cases) {
        AidCase run{"items"};
        run.script = c.script;
        run.ticks = c.ticks;
        run.course = HOST3D_ITEMS_ID;
        const AidRun r = run_aid(run);
        ASSERT_EQ(r.step, "") << c.script << r.err;
        EXPECT_EQ(r.item.use_item, c.use) << c.script << " tick " << c.ticks - 1;
    }
}

// The expected text stops at "tick=", so the respawn may come at any tick within the 3700 driven.
TEST(Shell3dRaceAids, NaturalFallLeavesTheCourseAndRespawns) {
    AidCase c{"natural fall"};
    c.script = "V";
    c.ticks = 3700;
    const AidRun r = run_aid(c);
    EXPECT_EQ(r.step, "") << r.err;
    EXPECT_THAT(r.out, HasSubstr("3D route aid: natural respawn course=101 tick="));
}

// Here `line` must not be null, because `expect_lines` hands it to `HasSubstr` unconditionally.
struct LineCase {
    AidCase run;
    const char* step;  // the failed step, or null
    const char* line;  // a line the run prints
};

void expect_lines(const LineCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const LineCase& c = cases[i];
        const AidRun r = run_aid(c.run);
        ASSERT_EQ(r.launched, 1) << c.run.name << r.err;
        EXPECT_EQ(r.step, c.step ? c.step : "") << c.run.name << r.err;
        EXPECT_THAT(r.out, HasSubstr(c.line)) << c.run.name;
    }
}

// The hints list one entry per race of the cup. "auto" is resolved to a route and printed, while
// asking for route 5 on this course stops the run with a failed step.
TEST(Shell3dRaceAids, GrandPrixRouteHints) {
    const LineCase cases[] = {
        {{"GP automatic route", "G", 0, 1, nullptr, nullptr, nullptr, 20, HOST3D_PLAIN_ID, "auto,auto,auto,auto"},
         nullptr,
         "3D GP route hint: course=101 index=0 requested=auto route="},
        {{"GP route 5 of none", "G", 0, 1, nullptr, nullptr, nullptr, 20, HOST3D_PLAIN_ID, "5,auto,auto,auto"},
         "3D shared race ordinary route inputs",
         "3D course=101 mode=1 player=0 aid: "},
    };
    expect_lines(cases, std::size(cases));
}

// A plain "seek" applies to the Time Trial, and "seek:N" names a race of the cup by its index from
// 0. The same lack of actors ends in a different failed step for a Time Trial and for a shared
// race.
TEST(Shell3dRaceAids, HazardSeekFollowsItsTarget) {
    const LineCase cases[] = {
        {{"seek on actors", "G", 1, 1, nullptr, "seek", nullptr, 280, HOST3D_ACTORS_ID}, nullptr, "3D hazard seek: course=103 tick=273 lap=0 target="},
        // The cup's first race is course 101, without actors; a seek aimed at race 2 waits.
        {{"GP seek targets race 0", "G", 0, 1, nullptr, "seek:0", nullptr, 40, HOST3D_ACTORS_ID},
         "3D shared race hazard seek aid",
         "3D course=101 mode=1 tick=0 hazard seek requires live course actors\n"},
        {{"GP seek targets race 2", "G", 0, 1, nullptr, "seek:2", nullptr, 40, HOST3D_ACTORS_ID}, nullptr, "3D GP race: cup=7 index=0 course=101 "},
    };
    expect_lines(cases, std::size(cases));
}

// Drives the launch directly instead of through `run_aid`, because the application must still
// exist afterwards: a refused launch has to clear the pending request and leave the host inactive.
TEST(Shell3dRaceAids, RouteHintsNeedAGrandPrixCup) {
    auto p = prepare({}, false);
    ASSERT_EQ(p->status, 0) << p->err;
    game_application& app = *p->app;
    app.aid = &app.aid_copy;
    app.aid_copy.script = "G";
    ASSERT_EQ(aid_mesh_routes_parse("auto,0,auto,1", app.aid_environment.mesh_routes), 1);
    app.aid_environment.mesh_routes_set = 1;
    request(app, 1, HOST3D_PLAIN_ID, 1, 1, 3);
    EXPECT_EQ(game_shell_launch_3d(&app, 0), -1);
    EXPECT_STREQ(app.failed_step, "GP route hints require a 3D GP cup");
    EXPECT_EQ(app.flow.mesh_request, 0);
    EXPECT_EQ(orvane_course_3d_host_active(app.course_host), 0);
}

TEST(Shell3dRaceAids, SharedRaceRouteLinesAndEqualRuns) {
    AidCase c{"VS"};
    c.mode = 2;
    c.players = 2;
    // The loop stops once the host reaches this tick, so 601 is needed for the route lines of tick
    // 600 to be printed.
    c.ticks = 601;
    c.trace = "300:301";
    const AidRun first = run_aid(c);
    ASSERT_EQ(first.step, "") << first.err;
    ASSERT_GE(first.tick, 601u);
    EXPECT_THAT(first.out, HasSubstr("3D shared route aid: course=101 tick=600 player=0 lap="));
    EXPECT_THAT(first.out, HasSubstr("3D shared route aid: course=101 tick=600 player=1 lap="));
    // Both players are driven by the route pilot: past the countdown they accelerate.
    EXPECT_THAT(first.out, HasSubstr("tick=300 player=1 token=G pos="));
    EXPECT_THAT(lines_with(first.out, "3D aid trace: course=101 mode=8 tick=300 player=1 ")[0], HasSubstr(" phase=1 "));
    EXPECT_EQ(lines_with(first.out, "3D aid trace: course=101 mode=8 tick=300 player=").size(), 2u);
    // Two fresh runs with equal settings must print equal lines, which shows that the race and its
    // aids carry no state from one run to the next. Only lines starting with "3D " are compared,
    // so other output may differ.
    const AidRun second = run_aid(c);
    EXPECT_EQ(lines_with(second.out, "3D "), lines_with(first.out, "3D "));

    // Assigning a new case also puts the mode and the player count back to their Time Trial
    // defaults.
    c = AidCase{"Time Trial"};
    c.ticks = 601;
    c.trace = "10:12";
    const AidRun trial = run_aid(c);
    ASSERT_EQ(trial.step, "") << trial.err;
    EXPECT_EQ(lines_with(trial.out, "3D "), lines_with(run_aid(c).out, "3D "));
}

}  // namespace
