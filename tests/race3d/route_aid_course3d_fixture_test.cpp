// The route aid on the fixture ring and on variants of it made with the table editor: the plain
// pilot drives three laps inside the tick budget and replays byte for byte, the budget follows
// the route length, the continuous step keeps its controller per tick, the nominal route prices
// the closed routes, and refusals leave everything as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "race3d/route_aid.h"
#include "support/allocation_counter.h"
#include "support/course3d_ring.h"

namespace {

// One metre in 16.16 fixed point, the unit of the node coordinates.
constexpr int32_t M = 0x10000;

// A racer at tick 0 in the given mode. It uses EXPECT because ASSERT cannot be used in a function
// that returns a value.
orvane_mesh_racer started(const course3d_ring_under_test& r, uint32_t mode) {
    orvane_mesh_racer racer{};
    char message[256] = "";
    EXPECT_EQ(orvane_mesh_racer_init(&racer, &r.course, &r.rules, 0, mode, message, sizeof message), 0) << message;
    return racer;
}

// Packs steering into the low 16 bits and buttons above them. The cast to uint16_t keeps a
// negative steering out of the buttons: -1 becomes 0x0000FFFF, not 0xFFFFFFFF.
uint32_t word(const orvane_mesh_drive_input& d) {
    return static_cast<uint32_t>(static_cast<uint16_t>(d.steering)) | (uint32_t{d.buttons} << 16);
}

// One tick of a racer driven by the input word.
void advance(orvane_mesh_racer& racer, uint32_t input) {
    // The move fills the report and publish consumes it, so the order matters. A failed ASSERT
    // leaves only this function; loops that must stop as well check HasFatalFailure.
    orvane_mesh_tick_report report{};
    char message[256] = "";
    ASSERT_EQ(orvane_mesh_racer_move(&racer, input, &report, message, sizeof message), 0) << message;
    ASSERT_EQ(orvane_mesh_racer_publish(&racer, &report, message, sizeof message), 0) << message;
}

// Moves the CPU route's four nodes (RTND rows 0..3) to a square of side 2h metres.
void square(c3d_course& c, int32_t h) {
    // Neighbouring corners differ in one coordinate, so each side is 2h and a lap 8h: h = 125
    // gives 1,000 m.
    const int32_t corners[4][2] = {{h, h}, {h, -h}, {-h, -h}, {-h, h}};
    for (uint32_t n = 0; n < 4; ++n) {
        c.set_word("RTND", n, 0, static_cast<uint32_t>(corners[n][0] * M));
        c.set_word("RTND", n, 1, static_cast<uint32_t>(corners[n][1] * M));
    }
}

// Appends a closed route of kind `kind` over a new square of side 2h metres (4 m/s, radius 2 m);
// with `branch` its first node also leads to the third. Its RTHD row.
uint32_t add_square_route(c3d_course& c, int32_t h, uint32_t kind = 0, bool branch = false) {
    // The row counts before anything is appended are the indices that the new nodes and edges will
    // get, so they must be read first.
    const uint32_t node = c.rows("RTND"), edge = c.rows("RTED");
    const int32_t corners[4][2] = {{h, h}, {h, -h}, {-h, -h}, {-h, h}};
    uint32_t next_edge = edge;
    for (uint32_t n = 0; n < 4; ++n) {
        // Each node stores its first edge row and its edge count. With `branch` the counts are 2,
        // 1, 1, 1 and the first edges are edge + 0, + 2, + 3 and + 4.
        const uint32_t count = branch && n == 0 ? 2 : 1;
        c.add_row("RTND", {static_cast<uint32_t>(corners[n][0] * M), static_cast<uint32_t>(corners[n][1] * M), 0,
                           0x20000, 0x40000, next_edge, count, 0});
        next_edge += count;
    }
    // Edges must be appended in the order the nodes counted them, with the extra one straight
    // after node 0's own. The modulo sends node 3 back to node 0 and closes the loop.
    for (uint32_t n = 0; n < 4; ++n) {
        c.add_row("RTED", {node + (n + 1) % 4});
        if (branch && n == 0) c.add_row("RTED", {node + 2});
    }
    return c.add_row("RTHD", {kind, node, 4, node, 1, 0, 0, 0});
}

// Marks route row 0 only; routes added later do not carry the property. Another `type` gives a
// property of the right name that the pilot must refuse.
void continuous(c3d_course& c, uint32_t type = ORVANE_COURSE_3D_PROPERTY_BOOLEAN) {
    c.add_row_property("RTHD", 0, 5, "tova:route-pilot-continuous", type, 1);
}

}  // namespace

TEST(RouteAid, PlainPilotFinishesTheRingWithinItsBudget) {
    auto r = course3d_ring(course3d_ring_crossing_route);
    ASSERT_TRUE(r->opened);
    const uint32_t budget = orvane_mesh_time_trial_pilot_tick_budget(&r->course);
    EXPECT_EQ(budget, 12000u);
    // Drives a whole race from a fresh racer, so that two calls can be compared.
    const auto drive = [&]() {
        orvane_mesh_racer racer = started(*r, 2);
        char message[256] = "x";
        // Phase 0 is the countdown, 1 the race and 2 the finish. The tick limit turns a stuck
        // pilot into a failed check instead of an endless loop.
        while (racer.run.phase != 2 && racer.run.tick < budget) {
            // Starts non-zero so that the countdown check proves the pilot wrote zeros and did not
            // merely leave the input alone.
            orvane_mesh_drive_input d{1, 1};
            const int status = orvane_mesh_time_trial_pilot(&racer, &d, message, sizeof message);
            EXPECT_EQ(status, 0) << message;
            if (racer.run.phase == 0) {
                EXPECT_EQ(word(d), 0u);
            }
            advance(racer, word(d));
            if (status != 0 || ::testing::Test::HasFatalFailure()) break;
        }
        EXPECT_EQ(racer.run.phase, 2u);
        EXPECT_EQ(racer.run.laps, 3u);
        EXPECT_LE(racer.run.tick, budget);
        return racer;
    };
    // Equal bytes in the run state show that the pilot depends on nothing but the racer it is
    // given.
    const orvane_mesh_racer a = drive(), b = drive();
    EXPECT_EQ(std::memcmp(&a.run, &b.run, sizeof a.run), 0);
}

TEST(RouteAid, TickBudgetFollowsTheLapLength) {
    struct budget_case {
        const char* name;
        // Left empty for the unchanged ring.
        std::function<void(c3d_course&)> edit;
        uint32_t budget;
    };
    // The expected values fit 600 ticks plus 20 per metre of the whole race, held between 12,000
    // and 180,000. Three laps of 1,000 m give 600 + 60,000 = 60,600; the 64 m ring gives 4,440 and
    // is raised to 12,000; three laps of 3,000 m give 180,600 and are cut to 180,000.
    const budget_case cases[] = {
        {"the 64 m ring", {}, 12000},
        {"3 laps of a 1,000 m square", [](c3d_course& c) { square(c, 125); }, 60600},
        {"3 laps of a 2,000 m square", [](c3d_course& c) { square(c, 250); }, 120600},
        {"3 laps of a 3,000 m square", [](c3d_course& c) { square(c, 375); }, 180000},
        {"3 laps of a 4,000 m square", [](c3d_course& c) { square(c, 500); }, 180000},
        {"first route not a CPU route",
         [](c3d_course& c) {
             // This square would earn 60,600 as a CPU route, so getting 12,000 shows that the
             // route kind is what decides.
             square(c, 125);
             c.set_word("RTHD", 0, 0, 2);
         },
         12000},
        {"one lap", [](c3d_course& c) {
             // One lap of the same square: 600 + 20 * 1,000 = 20,600.
             square(c, 125);
             c.set_word("META", 0, 4, 1);
         },
         20600},
    };
    for (const budget_case& k : cases) {
        SCOPED_TRACE(k.name);
        auto r = course3d_ring(k.edit);
        ASSERT_TRUE(r->opened);
        EXPECT_EQ(orvane_mesh_time_trial_pilot_tick_budget(&r->course), k.budget);
    }
    // Without a course the budget is the lower limit.
    EXPECT_EQ(orvane_mesh_time_trial_pilot_tick_budget(nullptr), 12000u);
}

TEST(RouteAid, WithoutTheContinuousPropertyTheStepIsThePlainPilot) {
    auto r = course3d_ring();
    ASSERT_TRUE(r->opened);
    orvane_mesh_racer racer = started(*r, 2);
    orvane_mesh_time_trial_pilot_state state{};
    // A marker in the spare space. The step must carry it over while it leaves the rest of the
    // state reset.
    state.spare[0] = 7;
    // Long enough to cover the countdown and the start of the race, as the phase check after the
    // loop confirms.
    for (int t = 0; t < 260; ++t) {
        orvane_mesh_drive_input plain{};
        // Both pilots are asked about the same tick, before the racer advances, so their inputs
        // must be equal.
        ASSERT_EQ(orvane_mesh_time_trial_pilot(&racer, &plain, nullptr, 0), 0);
        // A value the pilot would not produce by chance, so a step that forgets to write its
        // output is noticed.
        uint32_t output = 0xDEADBEEF;
        char message[256] = "x";
        ASSERT_EQ(orvane_mesh_time_trial_pilot_step(&state, &state, &racer, &output, message, sizeof message), 0)
            << message;
        EXPECT_STREQ(message, "");
        ASSERT_EQ(output, word(plain));
        // Expected state after each step: all zero but for the marker. No controller may build up
        // without the property.
        orvane_mesh_time_trial_pilot_state zero{};
        zero.spare[0] = 7;
        ASSERT_EQ(std::memcmp(&state, &zero, sizeof state), 0);
        advance(racer, output);
    }
    EXPECT_EQ(racer.run.phase, 1u);
}

TEST(RouteAid, StepRefusals) {
    // One refused call. A hint of -1 means that no route is named. Status 1 reports a bad
    // property, state or argument, and 2 a route that cannot be followed or a hint that is not
    // allowed.
    struct refusal {
        const char* name;
        std::function<void(c3d_course&)> edit;
        uint32_t mode;
        int32_t hint;
        int status;
        const char* text;
    };
    const refusal cases[] = {
        {"integer continuous property", [](c3d_course& c) { continuous(c, ORVANE_COURSE_3D_PROPERTY_INTEGER); }, 2, -1,
         1, "3D route pilot course=300 tick=0: invalid continuous route property/state"},
        {"explicit hint in Time Trial", [](c3d_course& c) { continuous(c); }, 2, 0, 2,
         "3D route pilot course=300 mode=2 hint=0: explicit hint requires a closed continuous racing CPU route"},
        {"hint without the continuous property", {}, 1, 0, 2, "3D route pilot course=300 mode=1 hint=0: explicit hint requires a closed continuous racing CPU route"},
        {"hint naming the item route", [](c3d_course& c) { continuous(c); }, 1, 1, 2,
         "3D route pilot course=300 mode=1 hint=1: explicit hint requires a closed continuous racing CPU route"},
        {"no CPU route", [](c3d_course& c) { c.set_word("RTHD", 0, 0, 2); }, 2, -1, 2,
         "3D TT course=300: route aid requires a connected CPU route"},
    };
    for (const refusal& k : cases) {
        SCOPED_TRACE(k.name);
        auto r = course3d_ring(k.edit);
        ASSERT_TRUE(r->opened);
        orvane_mesh_racer racer = started(*r, k.mode);
        // The plain pilot's own refusal needs a racing kart; the others refuse at once.
        if (k.status == 2 && k.hint == -1)
            while (racer.run.phase == 0) advance(racer, 0);
        // Read after any countdown has been driven, so it is the tick at which the step is asked.
        const uint32_t tick = racer.run.tick;
        // The memset also clears padding, which the byte comparisons below include. The 9 in the
        // spare space makes the state differ from a reset one, so a refusal that cleared it would
        // show.
        orvane_mesh_time_trial_pilot_state state;
        std::memset(&state, 0, sizeof state);
        state.spare[1] = 9;
        const orvane_mesh_time_trial_pilot_state before = state;
        uint32_t output = 0x12345678;
        char message[256] = "x";
        EXPECT_EQ(orvane_mesh_time_trial_pilot_step_route(&state, &state, &racer, k.hint, &output, message,
                                                          sizeof message),
                  k.status);
        // The marker tick=0 in a row's text stands for the tick the racer is at; rows without it
        // are compared as written.
        std::string expected = k.text;
        const std::string marker = "tick=0";
        if (expected.find(marker) != std::string::npos)
            expected.replace(expected.find(marker), marker.size(), "tick=" + std::to_string(tick));
        EXPECT_EQ(message, expected);
        EXPECT_EQ(std::memcmp(&state, &before, sizeof state), 0);
        EXPECT_EQ(output, 0x12345678u);
        // No buffer: the same status and nothing written.
        char untouched[4] = "abc";
        EXPECT_EQ(orvane_mesh_time_trial_pilot_step_route(&state, &state, &racer, k.hint, &output, untouched, 0),
                  k.status);
        EXPECT_STREQ(untouched, "abc");
        EXPECT_EQ(orvane_mesh_time_trial_pilot_step_route(&state, &state, &racer, k.hint, &output, nullptr, 0),
                  k.status);
    }

    // A state that is neither reset nor computed is refused; so are missing arguments.
    auto r = course3d_ring([](c3d_course& c) { continuous(c); });
    ASSERT_TRUE(r->opened);
    orvane_mesh_racer racer = started(*r, 2);
    orvane_mesh_time_trial_pilot_state state{};
    // Computed states carry 1 here and reset ones 0. The refusal shares its message with the bad
    // property.
    state.valid = 2;
    const orvane_mesh_time_trial_pilot_state before = state;
    uint32_t output = 5;
    char message[256] = "";
    EXPECT_EQ(orvane_mesh_time_trial_pilot_step(&state, &state, &racer, &output, message, sizeof message), 1);
    EXPECT_STREQ(message, "3D route pilot course=300 tick=0: invalid continuous route property/state");
    EXPECT_EQ(std::memcmp(&state, &before, sizeof state), 0);
    EXPECT_EQ(output, 5u);
    // Missing arguments return 1, like a bad state. The first parameter is the state read and the
    // second the state written.
    EXPECT_EQ(orvane_mesh_time_trial_pilot_step(&state, &state, &racer, nullptr, message, sizeof message), 1);
    EXPECT_EQ(orvane_mesh_time_trial_pilot_step(nullptr, &state, &racer, &output, message, sizeof message), 1);
    // The pilot must leave the caller's input alone when it has no racer.
    orvane_mesh_drive_input d{3, 3};
    EXPECT_EQ(orvane_mesh_time_trial_pilot(nullptr, &d, message, sizeof message), 1);
    EXPECT_EQ(d.steering, 3);
}

TEST(RouteAid, ContinuousPilotKeepsItsControllerAndFinishes) {
    auto r = course3d_ring([](c3d_course& c) {
        course3d_ring_crossing_route(c);
        continuous(c);
    });
    ASSERT_TRUE(r->opened);
    const uint32_t budget = orvane_mesh_time_trial_pilot_tick_budget(&r->course);
    // The same race as for the plain pilot, but with the state handed from tick to tick; the step
    // reads and writes the same object.
    const auto drive = [&]() {
        orvane_mesh_racer racer = started(*r, 2);
        orvane_mesh_time_trial_pilot_state state{};
        // Highest segment count seen so far, used to check that the controller never goes back.
        uint32_t segments = 0;
        while (racer.run.phase != 2 && racer.run.tick < budget) {
            uint32_t output = 0;
            char message[256] = "x";
            const int status = orvane_mesh_time_trial_pilot_step(&state, &state, &racer, &output, message, sizeof message);
            EXPECT_EQ(status, 0) << message;
            EXPECT_EQ(state.valid, 1);
            EXPECT_EQ(state.tick, racer.run.tick);
            EXPECT_EQ(state.output, output);
            // A second call on the same tick hands out the stored input and changes nothing.
            const orvane_mesh_time_trial_pilot_state kept = state;
            // Separate input and output states show that a repeated call hands over the whole
            // stored state and does not touch its source.
            orvane_mesh_time_trial_pilot_state copy{};
            uint32_t again = 0;
            EXPECT_EQ(orvane_mesh_time_trial_pilot_step(&state, &copy, &racer, &again, nullptr, 0), 0);
            EXPECT_EQ(again, output);
            EXPECT_EQ(std::memcmp(&copy, &kept, sizeof copy), 0);
            EXPECT_EQ(std::memcmp(&state, &kept, sizeof state), 0);
            // The controller only moves on.
            EXPECT_GE(state.controller.segments, segments);
            segments = state.controller.segments;
            advance(racer, output);
            // Stops at the first mismatch, so that one fault does not repeat its failures for
            // thousands of ticks.
            if (status != 0 || again != output || ::testing::Test::HasFatalFailure()) break;
        }
        EXPECT_EQ(racer.run.phase, 2u);
        EXPECT_EQ(racer.run.laps, 3u);
        // Three laps of a route with four nodes pass at least 3 * 4 = 12 segments.
        EXPECT_GE(segments, 12u);
        return racer;
    };
    const orvane_mesh_racer a = drive(), b = drive();
    EXPECT_EQ(std::memcmp(&a.run, &b.run, sizeof a.run), 0);

    // A tick reset starts a new controller.
    orvane_mesh_racer racer = started(*r, 2);
    // A state that matches this racer in mode, hint, course and rules profile, and differs only in
    // its tick: 50 against 0. The reset can then be due to nothing but the tick, and the 77
    // segments must be gone.
    orvane_mesh_time_trial_pilot_state state{};
    state.valid = 1;
    state.tick = 50;
    state.mode = 2;
    state.hint = -1;
    state.controller.course = 300;
    state.controller.profile[0] = r->rules.profile_id;
    state.controller.profile[1] = r->rules.profile_tag;
    state.controller.segments = 77;
    uint32_t output = 0;
    ASSERT_EQ(orvane_mesh_time_trial_pilot_step(&state, &state, &racer, &output, nullptr, 0), 0);
    EXPECT_EQ(state.tick, 0u);
    EXPECT_EQ(state.controller.segments, 0u);
}

TEST(RouteAid, NominalRouteChoosesTheCheapestClosedRoute) {
    // `add` edits the course and returns the route row that the pilot should then pick.
    struct choice {
        const char* name;
        std::function<uint32_t(c3d_course&)> add;  // the RTHD row expected
    };
    // The added squares share one speed, so length decides: h = 4 makes a 32 m lap, h = 8 makes 64
    // m like the ring itself, and h = 12 makes 96 m.
    const choice cases[] = {
        {"a shorter second route wins", [](c3d_course& c) { return add_square_route(c, 4); }},
        {"an equal second route loses to the lower row",
         [](c3d_course& c) {
             add_square_route(c, 8);
             return 0u;
         }},
        {"a longer second route loses",
         [](c3d_course& c) {
             add_square_route(c, 12);
             return 0u;
         }},
        {"a branching route: the first CPU route, unpriced",
         [](c3d_course& c) {
             // On price this 32 m route would win. The branching route added next stops the
             // pricing, and the choice falls back to row 0.
             add_square_route(c, 4);
             add_square_route(c, 6, 0, true);
             return 0u;
         }},
    };
    for (const choice& k : cases) {
        SCOPED_TRACE(k.name);
        // Filled in by the edit while the ring is being built, so it is valid only once
        // course3d_ring has returned.
        uint32_t expected = 0;
        auto r = course3d_ring([&](c3d_course& c) {
            // Needed in each case: without the property the step is the plain pilot, which keeps
            // no controller and so shows no chosen route.
            continuous(c);
            expected = k.add(c);
        });
        ASSERT_TRUE(r->opened);
        // Racing modes, in which the routes compete on cost. Mode 2, Time Trial, is checked on its
        // own below.
        for (uint32_t mode : {1u, 4u, 8u}) {
            orvane_mesh_racer racer = started(*r, mode);
            orvane_mesh_time_trial_pilot_state state{};
            uint32_t output = 0;
            char message[256] = "x";
            ASSERT_EQ(orvane_mesh_time_trial_pilot_step(&state, &state, &racer, &output, message, sizeof message), 0)
                << message;
            EXPECT_EQ(state.controller.route, static_cast<int32_t>(expected)) << "mode " << mode;
        }
        // Time Trial follows the first CPU route whatever the others cost.
        orvane_mesh_racer racer = started(*r, 2);
        orvane_mesh_time_trial_pilot_state state{};
        uint32_t output = 0;
        ASSERT_EQ(orvane_mesh_time_trial_pilot_step(&state, &state, &racer, &output, nullptr, 0), 0);
        EXPECT_EQ(state.controller.route, 0);
    }

    // A second closed route that no computer driver can follow (an edge to a node at the same
    // place) spoils the choice. Each route costs 12 work steps to check: 4 nodes, 4 edges, 4
    // steps round the cycle.
    auto broken = course3d_ring([](c3d_course& c) {
        continuous(c);
        // As a 32 m lap this would be the cheapest route, until its second node is moved onto its
        // first and the edge between them has no length.
        const uint32_t row = add_square_route(c, 4);
        const uint32_t first = c.word("RTHD", row, 1);
        c.set_word("RTND", first + 1, 0, c.word("RTND", first, 0));
        c.set_word("RTND", first + 1, 1, c.word("RTND", first, 1));
    });
    ASSERT_TRUE(broken->opened);
    {
        orvane_mesh_racer racer = started(*broken, 1);
        orvane_mesh_time_trial_pilot_state state{};
        const orvane_mesh_time_trial_pilot_state before = state;
        uint32_t output = 3;
        char message[256] = "";
        // The message gives the work left over: two routes at 12 steps each take 24 from
        // 4,194,304, which leaves 4,194,280. The whole step is refused; it does not fall back to
        // the sound first route.
        EXPECT_EQ(orvane_mesh_time_trial_pilot_step(&state, &state, &racer, &output, message, sizeof message), 2);
        EXPECT_STREQ(message,
                     "3D route pilot course=300: invalid route or nominal cost work budget exhausted (work=4194280)");
        EXPECT_EQ(std::memcmp(&state, &before, sizeof state), 0);
        EXPECT_EQ(output, 3u);
    }

    // An explicit hint follows the named route in the racing modes.
    uint32_t small = 0;
    auto r = course3d_ring([&](c3d_course& c) {
        continuous(c);
        // At 96 m a lap this route costs more than the ring and would lose on price, so only the
        // hint can make the pilot follow it.
        small = add_square_route(c, 12);
    });
    ASSERT_TRUE(r->opened);
    orvane_mesh_racer racer = started(*r, 8);
    orvane_mesh_time_trial_pilot_state state{};
    uint32_t output = 0;
    char message[256] = "x";
    ASSERT_EQ(orvane_mesh_time_trial_pilot_step_route(&state, &state, &racer, static_cast<int32_t>(small), &output,
                                                      message, sizeof message),
              0)
        << message;
    EXPECT_EQ(state.controller.route, static_cast<int32_t>(small));
    // The hint is kept in the state along with the route it led to.
    EXPECT_EQ(state.hint, static_cast<int32_t>(small));
}

TEST(RouteAid, NothingAllocates) {
    auto r = course3d_ring([](c3d_course& c) {
        continuous(c);
        // A second closed route makes the step compare costs, so that work falls inside the
        // counted calls too.
        add_square_route(c, 4);
    });
    ASSERT_TRUE(r->opened);
    orvane_mesh_racer racer = started(*r, 1);
    orvane_mesh_time_trial_pilot_state state{};
    uint32_t allocations = 0;
    for (int t = 0; t < 400; ++t) {
        uint32_t output = 0;
        orvane_mesh_drive_input plain{};
        char message[256];
        // Only the three calls under test are counted. Advancing the racer and the test's own
        // checks stay outside, as they may allocate.
        allocation_count_begin();
        const int a = orvane_mesh_time_trial_pilot_step(&state, &state, &racer, &output, message, sizeof message);
        const int b = orvane_mesh_time_trial_pilot(&racer, &plain, message, sizeof message);
        const uint32_t budget = orvane_mesh_time_trial_pilot_tick_budget(&r->course);
        // The count is closed and added before any ASSERT runs, and the total is checked once
        // after the loop.
        allocations += static_cast<uint32_t>(allocation_count_end());
        ASSERT_EQ(a, 0);
        ASSERT_EQ(b, 0);
        ASSERT_EQ(budget, 12000u);
        advance(racer, output);
    }
    EXPECT_EQ(allocations, 0u);
}
