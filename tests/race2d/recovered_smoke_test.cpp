// The developer Time Trial runs on the synthetic loop: a whole aided race, its ghost and the
// ghost's playback run, a capture stopped by a toppled snowman, a failing tick's line, a course
// without progress, the trace file and the status names.
#include "race2d/recovered_smoke.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "race2d/driving_aids.h"
#include "support/allocation_counter.h"
#include "support/hazard_families.h"
#include "support/time_trial_loop.h"

namespace {

// Reads in binary mode so the bytes compare exactly. A file that cannot be opened gives an empty
// string, not an error, so a missing trace shows up in the caller as a wrong row count.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An unset or empty TMPDIR falls back to /tmp. The process id at the end keeps two test processes
// running at once from meeting on one path, which matters because the run refuses a trace path
// that already exists.
std::string temp_path(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && dir[0] ? dir : "/tmp") + "/" + name + "." + std::to_string(::getpid());
}

// Clears the trace variable for the test and restores nothing: no test here wants it set.
struct no_trace {
    // A value inherited from the environment would make a run open a trace file, and with it
    // change the allocation count or refuse the start, so the variable goes before the race is
    // made.
    no_trace() { unsetenv(ORVANE_SMOKE_TRACE_VARIABLE); }
    ~no_trace() { unsetenv(ORVANE_SMOKE_TRACE_VARIABLE); }
};

// Codes 0 to 4 are the statuses that the other tests compare as bare numbers: 1 for a refused
// call, 2 for a runtime error, 3 for no progress. Code 5 is the first past them and 0xFFFFFFFF the
// last possible one, and both fall back to the same name.
TEST(RecoveredSmoke, StatusNames) {
    const char* names[] = {"ok", "invalid_argument", "runtime_error", "progress_block", "timeout", "invalid_status"};
    for (uint32_t code = 0; code < 6; ++code) EXPECT_STREQ(orvane_recovered_smoke_status_name(code), names[code]);
    EXPECT_STREQ(orvane_recovered_smoke_status_name(0xFFFFFFFFu), "invalid_status");
}

// One lap is driven three times from the same start: with a ghost capture, plainly, and from the
// captured ghost. Equal tick counts and times tie the three together, and the refused calls follow
// once there is a finished driver and a valid ghost to pass.
TEST(RecoveredSmoke, AWholeRaceItsGhostAndThePlaybackRun) {
    no_trace guard;
    auto loop = time_trial_loop_make(1, 1);
    orvane_driver driver = loop->rules->initial_driver;
    orvane_recovered_smoke_result result{};
    auto ghost = std::make_unique<orvane_time_trial_ghost_record>();
    ASSERT_EQ(orvane_recovered_race_smoke_run_with_ghost(loop->rules.get(), &driver, &result, ghost.get()), 0u);
    EXPECT_EQ(result.status, 0u);
    EXPECT_EQ(result.detail, 0u);
    EXPECT_EQ(result.laps, 1);
    // The tick count starts with the countdown, while the race time does not include it, so the
    // first must be strictly greater. The ghost stores the race time, not the tick count.
    EXPECT_GT(result.ticks, result.race_ticks);
    EXPECT_EQ(orvane_time_trial_ghost_record_time(ghost.get()), result.race_ticks);
    EXPECT_EQ(driver.position.position_x_q16, result.x_q16) << "the driver comes back as it ended";
    EXPECT_EQ(driver.kart.speed_q16, result.speed_q16);
    // The cast compares the heading as 16 unsigned bits; a heading held as -1 would otherwise
    // compare as a negative number and not as 65535.
    EXPECT_EQ(static_cast<uint16_t>(driver.kart.heading), result.heading);
    EXPECT_GT(result.last_progress_tick, 0u);

    // The plain run ends the same way, allocating its race and nothing else.
    orvane_driver again = loop->rules->initial_driver;
    orvane_recovered_smoke_result plain{};
    // Counting starts after the driver and the result exist and stops right after the call, so
    // only what the run itself allocates is counted.
    allocation_count_begin();
    ASSERT_EQ(orvane_recovered_race_smoke_run(loop->rules.get(), &again, &plain), 0u);
    EXPECT_EQ(allocation_count_end(), 1u);
    // The same tick count and time as the run above show that capturing a ghost does not change
    // the race.
    EXPECT_EQ(plain.ticks, result.ticks);
    EXPECT_EQ(plain.race_ticks, result.race_ticks);

    // Playback needs a driver at the course's start again, since the earlier ones now hold their
    // finishing state and a start that differs from the course's is refused.
    orvane_driver ghost_driver = loop->rules->initial_driver;
    orvane_recovered_smoke_result played{};
    ASSERT_EQ(orvane_recovered_race_ghost_playback_smoke(loop->rules.get(), &ghost_driver, ghost.get(), &played), 0u);
    EXPECT_EQ(played.ticks, result.ticks);
    EXPECT_EQ(played.race_ticks, result.race_ticks);
    EXPECT_EQ(played.laps, 1);
    EXPECT_EQ(played.x_q16, result.x_q16);

    // Refusals: nothing written.
    orvane_recovered_smoke_result untouched{};
    // 99 is no status code, so a result that still holds it was not written at all. A zeroed
    // result would look the same as status 0.
    untouched.status = 99;
    // Each call has exactly one null argument, so each check is reached on its own. Status 1 is
    // returned before the result is touched.
    EXPECT_EQ(orvane_recovered_race_smoke_run(nullptr, &driver, &untouched), 1u);
    EXPECT_EQ(orvane_recovered_race_smoke_run(loop->rules.get(), nullptr, &untouched), 1u);
    EXPECT_EQ(orvane_recovered_race_smoke_run(loop->rules.get(), &driver, nullptr), 1u);
    EXPECT_EQ(orvane_recovered_race_smoke_run_with_ghost(loop->rules.get(), &driver, &untouched, nullptr), 1u);
    EXPECT_EQ(orvane_recovered_race_ghost_playback_smoke(loop->rules.get(), &driver, nullptr, &untouched), 1u);
    EXPECT_EQ(untouched.status, 99u);
    // A ghost of another course does not start.
    orvane_time_trial_ghost_record other = *ghost;
    // The loop is course 1, so a record set up for course 2 does not match it. It is given a time
    // as well, which leaves the course as the difference under test.
    orvane_time_trial_ghost_record_init(&other, 0, 2);
    orvane_time_trial_ghost_record_set_time(&other, 100);
    EXPECT_EQ(orvane_recovered_race_ghost_playback_smoke(loop->rules.get(), &driver, &other, &untouched), 1u);
    EXPECT_EQ(untouched.status, 99u);
    // A driver whose start differs from the course's: the race refuses to start.
    orvane_driver elsewhere = loop->rules->initial_driver;
    // 0x10000 is one whole unit in 16.16 fixed point, so the driver stands one unit to the side of
    // the start. Unlike the refusals above, this one comes after the result has been cleared: its
    // status goes from 99 to 0 while the driver keeps its position.
    elsewhere.position.position_x_q16 += 0x10000;
    const orvane_driver before = elsewhere;
    EXPECT_EQ(orvane_recovered_race_smoke_run(loop->rules.get(), &elsewhere, &untouched), 1u);
    EXPECT_EQ(untouched.status, 0u) << "zeroed";
    EXPECT_EQ(elsewhere.position.position_x_q16, before.position.position_x_q16);
}

// A first race without hazards finds a point on the aided driver's path, and a snowman is put
// there. The second race then hits it, which the race survives but the ghost capture does not.
TEST(RecoveredSmoke, ACaptureStoppedByASnowmanGivesNoGhost) {
    no_trace guard;
    auto loop = time_trial_loop_make(1, 1);
    // Where the aided driver passes 300 ticks into the run.
    auto probe = std::make_unique<orvane_recovered_time_trial>();
    orvane_driver driver = loop->rules->initial_driver;
    orvane_recovered_smoke_result result{};
    std::vector<hazard_placement> placements;
    {
        orvane_recovered_time_trial* race = probe.get();
        ASSERT_EQ(orvane_recovered_time_trial_init(race, loop->rules.get()), 0);
        uint32_t phase = 0;
        for (int k = 0; k < 300; ++k) {
            // Input is zero until the racing phase and comes from the driving aid after that. The
            // probe has to steer as the smoke run does, or the snowman would stand beside the path
            // and not on it.
            const uint16_t word = race->runtime.session.phase == ORVANE_RACE_PHASE_RACING
                                      ? orvane_recovered_race_smoke_control(&race->runtime)
                                      : 0;
            ASSERT_EQ(orvane_recovered_time_trial_tick_source(race, word, &phase), 0);
        }
        // The position is read after the 300th tick, so the snowman stands where the driver will
        // be at that moment in the real run.
        placements.push_back({HAZARD_SNOWMAN_KIND, race->driver.position.position_x_q16,
                              race->driver.position.position_y_q16, 0, 2, 0});
    }
    const hazard_families built = build_hazard_families(placements);
    ASSERT_EQ(built.status, 0);
    // The lists hold pointers into what was built, so that object has to outlive both runs below.
    // The probe was started before this assignment and therefore never met the snowman.
    loop->rules->actor_lists = built.lists;
    auto ghost = std::make_unique<orvane_time_trial_ghost_record>();
    EXPECT_EQ(orvane_recovered_race_smoke_run_with_ghost(loop->rules.get(), &driver, &result, ghost.get()), 2u);
    EXPECT_EQ(result.status, 2u);
    EXPECT_EQ(result.detail, 4u);
    EXPECT_EQ(result.laps, 1) << "the race itself finished";
    // Without a ghost the same run is fine.
    driver = loop->rules->initial_driver;
    // The driver was put back to the start first, because the run above left it at the finish.
    // Status 0 here shows that the snowman alone does not fail a race; the capture does.
    EXPECT_EQ(orvane_recovered_race_smoke_run(loop->rules.get(), &driver, &result), 0u);
}

TEST(RecoveredSmoke, AFailingTickPrintsItsLine) {
    no_trace guard;
    auto loop = time_trial_loop_make(1, 1);
    std::vector<hazard_placement> placements = {{HAZARD_LAVA_BUBBLE_KIND, 800 << 16, 400 << 16, 7, 2, 0}};
    hazard_families built = build_hazard_families(placements);
    ASSERT_EQ(built.status, 0);
    // A bubble in a state its motion refuses.
    std::vector<orvane_hazard_lava_bubble> bubbles(built.lists.lava_bubbles,
                                                   built.lists.lava_bubbles + built.lists.lava_bubble_count);
    // The bubble is changed in a copy of the array, which must live until the run is over.
    bubbles[0].state = 200;
    loop->rules->actor_lists = built.lists;
    // The pointer is redirected after the whole struct was assigned; the other way round, the
    // assignment would put the unchanged bubbles back. The count still fits because the copy has
    // the same length.
    loop->rules->actor_lists.lava_bubbles = bubbles.data();
    orvane_driver driver = loop->rules->initial_driver;
    orvane_recovered_smoke_result result{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_recovered_race_smoke_run(loop->rules.get(), &driver, &result), 2u);
    const std::string err = testing::internal::GetCapturedStderr();
    // The two searches leave out the value after "material=", so the test does not depend on the
    // surface at the start. The line feed in the second one pins the end of the line.
    EXPECT_NE(err.find("course 1 Time Trial tick 0: session=2 driver=0 hop=0 material="), std::string::npos) << err;
    EXPECT_NE(err.find(" requests=0000 Cirrel=0/0\n"), std::string::npos) << err;
    EXPECT_EQ(result.status, 2u);
    // The printed line counts ticks from 0 while the result counts ticks begun, so a failure in
    // tick 0 gives 1 here.
    EXPECT_EQ(result.ticks, 1u);
}

TEST(RecoveredSmoke, ACourseWithoutProgressEndsAfter10001Ticks) {
    no_trace guard;
    auto loop = time_trial_loop_make(1, 1);
    // A route whose points all stand at the start has no direction to progress along.
    std::vector<orvane_route_point> points(loop->rules->setup.point_count);
    for (orvane_route_point& p : points) p = {SYNTHETIC_COURSE_START_X, SYNTHETIC_COURSE_START_Y};
    // Only the points are replaced and the point count stays, so the vector is sized from that
    // count and must outlive the run.
    loop->rules->setup.points = points.data();
    orvane_driver driver = loop->rules->initial_driver;
    orvane_recovered_smoke_result result{};
    EXPECT_EQ(orvane_recovered_race_smoke_run(loop->rules.get(), &driver, &result), 3u);
    EXPECT_EQ(result.status, 3u);
    // With the last progress at tick 0, tick 10001 is the first one more than 10000 ticks after
    // it.
    EXPECT_EQ(result.ticks, 10001u);
    EXPECT_EQ(result.last_progress_tick, 0u);
    EXPECT_EQ(result.laps, 0);
}

TEST(RecoveredSmoke, TraceFile) {
    auto loop = time_trial_loop_make(1, 1);
    const std::string path = temp_path("tova_smoke_trace.csv");
    // A file left at this path would make the run refuse to start, as the second half of the test
    // shows.
    std::remove(path.c_str());
    setenv(ORVANE_SMOKE_TRACE_VARIABLE, path.c_str(), 1);
    orvane_driver driver = loop->rules->initial_driver;
    orvane_recovered_smoke_result result{};
    ASSERT_EQ(orvane_recovered_race_smoke_run(loop->rules.get(), &driver, &result), 0u);
    const std::string trace = read_file(path);
    std::vector<std::string> rows;
    std::stringstream lines(trace);
    for (std::string row; std::getline(lines, row);) rows.push_back(row);
    // One row for each tick plus the header row. A run that returned before its file was
    // completely written would fall short here.
    ASSERT_EQ(rows.size(), result.ticks + 1);
    EXPECT_EQ(rows[0],
              "tick,phase,x,y,speed,heading,flags,route,lap,checkpoint,material,timer,input,hop,height,driver_mode,"
              "response,contact_state,contact_direction,hold_timer,component_x,component_y,wall_mutations,wall_cell");
    // Tick 1 is in the countdown at the start, with no input: every column from a twin race.
    EXPECT_EQ(rows[1].rfind("1,1,52428800,36700160,0,0,", 0), 0u) << rows[1];
    auto twin = std::make_unique<orvane_recovered_time_trial>();
    ASSERT_EQ(orvane_recovered_time_trial_init(twin.get(), loop->rules.get()), 0);
    uint32_t phase = 0;
    ASSERT_EQ(orvane_recovered_time_trial_tick_source(twin.get(), 0, &phase), 0);
    const orvane_driver& d = twin->driver;
    const orvane_race_session& s = twin->runtime.session;
    // The order must follow the header row above. The wide type holds signed and unsigned members
    // alike without wrapping, and the thirteenth entry is the literal 0 that was passed as input
    // to the twin's tick.
    const long long columns[24] = {1, s.phase, d.position.position_x_q16, d.position.position_y_q16,
                                   d.kart.speed_q16, static_cast<uint16_t>(d.kart.heading),
                                   d.steering.steering_response_flags, static_cast<long long>(s.next_route_index),
                                   s.laps_completed, s.checkpoint_raw, d.last_material, d.contact_timer_38, 0,
                                   d.motion.hop_mode, d.position.position_z_q16, d.steering.steering_driver_mode,
                                   d.steering.steering_response_status, d.contact_scheduler, d.contact_direction,
                                   d.contact_timer_62, d.kart.motion_component_x, d.kart.motion_component_y,
                                   d.wall_mutation_count, d.wall_mutation_cell};
    std::string expected;
    for (long long c : columns) expected += (expected.empty() ? "" : ",") + std::to_string(c);
    EXPECT_EQ(rows[1], expected);
    // The last row is the finishing tick.
    EXPECT_EQ(rows.back().rfind(std::to_string(result.ticks) + ",3,", 0), 0u) << rows.back();

    // An existing path: 1, and the file stays as it was.
    orvane_recovered_smoke_result refused{};
    // The driver is put back to the start so that the existing file is the one reason left for
    // refusing.
    driver = loop->rules->initial_driver;
    EXPECT_EQ(orvane_recovered_race_smoke_run(loop->rules.get(), &driver, &refused), 1u);
    EXPECT_EQ(refused.status, 0u);
    EXPECT_EQ(refused.ticks, 0u);
    EXPECT_EQ(read_file(path), trace);
    std::remove(path.c_str());
    // An empty value means no trace.
    setenv(ORVANE_SMOKE_TRACE_VARIABLE, "", 1);
    driver = loop->rules->initial_driver;
    EXPECT_EQ(orvane_recovered_race_smoke_run(loop->rules.get(), &driver, &refused), 0u);
    unsetenv(ORVANE_SMOKE_TRACE_VARIABLE);
}

}  // namespace
