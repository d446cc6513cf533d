// Capture and launch: biting plants take karts on capture surfaces, pull them for 33 ticks,
// hold them for 58 and launch them on the 92nd; the priority byte picks between plants; every
// refusal has its line and changes nothing.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "course3d_actors/capture.h"
#include "support/actor_race.h"

namespace {

// Drives the capture code through its two entry points: admission decides which karts a plant
// takes, and the per-racer move then pulls, holds and launches them. The tests share a small race
// whose config, world and racers they edit directly before a call. Order matters: a racer is
// placed, admitted, and then moved with the world tick advanced before each later move. The
// refusal tests break one input at a time and compare the state byte for byte around the call.
constexpr int32_t M = 0x10000;
constexpr int32_t SURFACE = 5;
// The two speeds differ, so a launch that swapped them would fail the velocity checks. In units of
// M they are 8 forward and 4 up.
constexpr uint32_t FORWARD = 0x80000, UP = 0x40000;

// Plants on the ring with one capture surface and both launch speeds; racers on that surface.
std::unique_ptr<actor_race> plants(std::vector<actor_spec> specs, uint32_t racers = 2) {
    // Returns a null pointer when the race cannot be opened, so each test asserts the result
    // before using it. Every racer starts on the capture surface, which means the surface alone
    // cannot explain why a racer far from the plant stays free.
    auto race = actor_race_open(specs, racers);
    if (!race) return race;
    race->config->capture_count = 1;
    race->config->capture_surfaces[0] = SURFACE;
    race->config->capture_forward = FORWARD;
    race->config->capture_up = UP;
    for (uint32_t r = 0; r < racers; ++r) race->racers[r].kart.floor_surface = SURFACE;
    return race;
}

// Puts racer r at anchor 0, shifted by dx along x. The surface is written after the placement, so
// the kart ends on the capture surface whatever placing it does to that field.
void place_on_plant(actor_race& race, uint32_t r, int32_t dx = 0) {
    const int32_t* a = race.config->gulpas.at.anchors[0];
    const int32_t at[3] = {a[0] + dx, a[1], a[2]};
    actor_race_place(race, r, at);
    race.racers[r].kart.floor_surface = SURFACE;
}

// Runs admission over the whole race. A count of 0 stands for race.count, so a test cannot pass a
// real zero through here. The skip argument is a bit mask by racer index: 2 leaves out racer 1.
int admit(actor_race& race, uint8_t skip = 0, uint32_t count = 0) {
    return orvane_mesh_course_capture_admit(race.config.get(), race.world.get(), &race.course->course,
                                            &race.kart_rules, &race.item_rules, &race.items->status, race.racers,
                                            count ? count : race.count, skip, &race.events, race.message,
                                            sizeof race.message);
}

// Moves one racer for one tick. Both held and report are outputs, and r also picks the racer
// record, so it must be a valid index here.
int move(actor_race& race, uint32_t r, uint32_t& held, orvane_mesh_tick_report& report, uint32_t input = 0) {
    return orvane_mesh_course_capture_move(race.config.get(), race.world.get(), r, &race.racers[r], input, &report,
                                           &held, &race.events, race.message, sizeof race.message);
}

TEST(Capture, NoPlantsAdmitsNothing) {
    auto race = plants({actor_at("crabs", 1, 0)});
    ASSERT_TRUE(race);
    // Copied to the heap before the call, so the comparison shows that admission wrote nothing at
    // all to the world.
    auto world = std::make_unique<orvane_mesh_course_actors>(*race->world);
    EXPECT_EQ(admit(*race), 1) << race->message;
    EXPECT_EQ(std::memcmp(world.get(), race->world.get(), sizeof *world), 0);
    EXPECT_EQ(race->events.captured_racers, 0);
}

TEST(Capture, PullHoldAndLaunch) {
    auto race = plants({actor_at("gulpas", 1, 0)});
    ASSERT_TRUE(race);
    // The half-M offset gives the pull a distance to cover. Right on the anchor the kart might not
    // move, and the pulled ticks could not be told from the held ones.
    place_on_plant(*race, 1, M / 2);
    race->world->tick = 40;
    ASSERT_EQ(admit(*race), 1) << race->message;
    // A bit mask by racer index: racer 1 gives 1 << 1 = 2.
    EXPECT_EQ(race->events.captured_racers, 2);
    // Kept as a copy because the launch clears the live record, while the step is still needed for
    // the final position check.
    const orvane_mesh_course_capture k = race->world->captures[1];
    EXPECT_EQ(k.ticks, 92u);
    // Plants are numbered from one in the record, so the first plant in the table is 1.
    EXPECT_EQ(k.plant, 1u);
    EXPECT_EQ(k.stamp, 40u);
    EXPECT_EQ(race->world->captures[0].ticks, 0u);  // racer 0 is far from the plant

    // Caught this tick: it does not move, but it is held.
    const orvane_fixed_3d_vec start = race->racers[1].kart.position;
    orvane_mesh_tick_report report;
    // Filled with a nonzero pattern so that the zero flag and the -1 fraction checked below must
    // have been written by the move.
    std::memset(&report, 0x33, sizeof report);
    uint32_t held = 0;
    ASSERT_EQ(move(*race, 1, held, report, 0x30000), 1) << race->message;
    EXPECT_EQ(held, 1u);
    EXPECT_EQ(std::memcmp(&start, &race->racers[1].kart.position, sizeof start), 0);
    EXPECT_EQ(report.events.flags[0], 0);
    EXPECT_EQ(report.finish_fraction, -1);
    EXPECT_EQ(race->racers[1].tick, 1u);
    // The buttons come from the upper half of the input word: 0x30000 >> 16 = 3.
    EXPECT_EQ(race->racers[1].kart.previous_buttons, 3);

    int pulled = 0, still = 0, launched_on = 0;
    // The bound of 100 ends the loop even if the launch never comes; launched_on then stays 0 and
    // the check after the loop fails.
    for (int t = 1; t <= 100 && launched_on == 0; ++t) {
        // The catch tick itself does not count towards the pull, so the world tick must leave the
        // record's stamp before the first step is taken.
        race->world->tick += 1;
        const orvane_fixed_3d_vec before = race->racers[1].kart.position;
        ASSERT_EQ(move(*race, 1, held, report), 1) << race->message;
        if (held == 0) {
            launched_on = t;
            break;
        }
        EXPECT_EQ(race->racers[1].previous_position[0], before.x);
        if (std::memcmp(&before, &race->racers[1].kart.position, sizeof before) != 0) {
            ++pulled;
            EXPECT_EQ(still, 0);  // the pull comes first
        } else {
            ++still;
        }
    }
    EXPECT_EQ(pulled, 33);
    EXPECT_EQ(still, 58);
    EXPECT_EQ(launched_on, 92);
    // The step is added as a whole integer each time, so the sum is exact and allows no rounding
    // drift over the 33 pulls.
    EXPECT_EQ(race->racers[1].kart.position.x, start.x + 33 * k.step[0]);
    const orvane_mesh_kart_state& kart = race->racers[1].kart;
    EXPECT_EQ(kart.velocity.x, int32_t(FORWARD));  // heading +x, up +z
    EXPECT_EQ(kart.velocity.y, 0);
    EXPECT_EQ(kart.velocity.z, int32_t(UP));
    EXPECT_EQ(kart.speed, int32_t(FORWARD));
    // The kart leaves airborne and off the capture surface. Admission takes neither kind of kart,
    // so the plant cannot catch it again straight away.
    EXPECT_EQ(kart.grounded, 0);
    EXPECT_EQ(kart.floor_surface, -1);
    EXPECT_EQ(race->events.capture_byte, 2);
    EXPECT_EQ(race->world->captures[1].ticks, 0u);
    // The catch tick counts 1 and the 91 held moves (33 + 58) add one each, giving 92. The
    // launching move adds nothing.
    EXPECT_EQ(race->racers[1].tick, 92u);  // the launch tick is the kart's own again
    // A free record: nothing held, nothing changed.
    const orvane_mesh_time_trial r = race->racers[1];
    ASSERT_EQ(move(*race, 1, held, report), 1);
    EXPECT_EQ(held, 0u);
    EXPECT_EQ(std::memcmp(&r, &race->racers[1], sizeof r), 0);
}

// Each row is tried twice: once before any capture, where it must prevent one, and once on a kart
// already held, where only some conditions release it. Star, hit timers, spin, airborne and a
// changed surface block a new capture but leave an existing one alone.
TEST(Capture, ProtectedOrOutOfTheRaceIsNeverCaught) {
    const struct {
        const char* what;
        std::function<void(actor_race&)> change;
        uint8_t skip;
        bool clears;  // a capture already held is cleared
    } rows[] = {
        {"star", [](actor_race& r) { r.items->status.racers[1].star_left = 5; }, 0, false},
        {"hit timer A", [](actor_race& r) { r.items->status.racers[1].recover_left = 5; }, 0, false},
        {"hit timer B", [](actor_race& r) { r.items->status.racers[1].fantel_left = 5; }, 0, false},
        {"spinning", [](actor_race& r) { r.items->status.racers[1].spin_left = 5; }, 0, false},
        {"airborne", [](actor_race& r) { r.racers[1].kart.grounded = 0; }, 0, false},
        {"other surface", [](actor_race& r) { r.racers[1].kart.floor_surface = SURFACE + 1; }, 0, false},
        {"finished", [](actor_race& r) { r.racers[1].phase = orvane_mesh_phase_finished; }, 0, true},
        {"respawning", [](actor_race& r) { r.racers[1].kart.hold_ticks = 3; }, 0, true},
        {"hazard grace", [](actor_race& r) { r.racers[1].hazard_grace = 3; }, 0, true},
        {"skipped", {}, 2, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto race = plants({actor_at("gulpas", 1, 0)});
        ASSERT_TRUE(race);
        place_on_plant(*race, 1);
        auto fresh = std::make_unique<actor_race>();
        // The skipped row has an empty function, and calling an empty std::function throws, hence
        // the test. That row acts through its mask instead.
        if (row.change) row.change(*race);
        ASSERT_EQ(admit(*race, row.skip), 1) << race->message;
        EXPECT_EQ(race->world->captures[1].ticks, 0u);
        EXPECT_EQ(race->events.captured_racers, 0);
        // Caught first, then the change: only leaving the race clears the capture.
        auto again = plants({actor_at("gulpas", 1, 0)});
        ASSERT_TRUE(again);
        place_on_plant(*again, 1);
        ASSERT_EQ(admit(*again), 1);
        ASSERT_EQ(again->world->captures[1].ticks, 92u);
        if (row.change) row.change(*again);
        again->world->tick += 1;
        ASSERT_EQ(admit(*again, row.skip), 1) << again->message;
        // Admission does not count the ticks down; that is left to the move, which is not called
        // here. A surviving record therefore still reads 92, and since the change blocks a new
        // catch, it must be the old capture.
        EXPECT_EQ(again->world->captures[1].ticks, row.clears ? 0u : 92u);
    }
}

// The checkpoint field serves as the priority and the lower value wins: with 5 and 3 the second
// plant takes the kart, and with 4 and 4 the tie goes to the first in the table. The racer stands
// at anchor 0 in every row, so the result follows the priority and not the place.
TEST(Capture, PriorityByteThenTableOrder) {
    const struct {
        uint32_t first, second;
        uint32_t plant;
    } rows[] = {{5, 3, 2}, {3, 5, 1}, {4, 4, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.first << " " << row.second);
        actor_spec a = actor_at("gulpas", 1, 0), b = actor_at("gulpas", 2, 0);
        a.checkpoint = row.first;
        b.checkpoint = row.second;
        auto race = plants({a, b});
        ASSERT_TRUE(race);
        place_on_plant(*race, 0);
        ASSERT_EQ(admit(*race), 1) << race->message;
        EXPECT_EQ(race->world->captures[0].plant, row.plant);
    }
    // A plant that cannot bite (flags bit 1 clear) takes nobody, even when it wins.
    actor_spec a = actor_at("gulpas", 1, 0);
    auto race = plants({a});
    ASSERT_TRUE(race);
    place_on_plant(*race, 0);
    race->world->gulpas.records[0].flags = 0;
    // Admission is checked only if the world with cleared flags still counts as valid; otherwise
    // this part is passed over.
    if (world_valid(race->config.get(), race->world.get())) {
        ASSERT_EQ(admit(*race), 1) << race->message;
        EXPECT_EQ(race->world->captures[0].ticks, 0u);
    }
}

TEST(Capture, AdmissionRefusals) {
    // The course number stays 300 even in the row that sets the course's own id to 301, so the
    // message does not take it from that field.
    const std::string prefix = "3D course=300 capture: ";
    // Each row makes one change to a race that would otherwise catch racer 1. Some sit just past a
    // limit: skip 4 is bit 2 while only racers 0 and 1 exist, and 93 ticks is one more than a new
    // capture holds. The kart state row damages racer 0, showing that one bad racer refuses the
    // whole call.
    const struct {
        const char* what;
        std::function<void(actor_race&, uint32_t&, uint8_t&)> change;
        const char* reason;
    } rows[] = {
        {"no racers", [](actor_race&, uint32_t& n, uint8_t&) { n = 9; }, "invalid admission owner"},
        {"status count", [](actor_race& r, uint32_t&, uint8_t&) { r.items->status.racer_count = 3; },
         "invalid admission owner"},
        {"skip beyond the racers", [](actor_race&, uint32_t&, uint8_t& s) { s = 4; }, "invalid admission owner"},
        {"other course", [](actor_race& r, uint32_t&, uint8_t&) { r.course->course.course_id = 301; },
         "invalid admission owner"},
        {"surface budget", [](actor_race& r, uint32_t&, uint8_t&) { r.config->capture_count = 257; },
         "invalid admission owner"},
        {"source scale", [](actor_race& r, uint32_t&, uint8_t&) { r.config->metres_per_unit = 1310; },
         "invalid SI profile"},
        {"kart rules", [](actor_race& r, uint32_t&, uint8_t&) { r.kart_rules.body_radius = 0; },
         "invalid SI profile"},
        {"item rules", [](actor_race& r, uint32_t&, uint8_t&) { r.item_rules.profile = 0; }, "invalid SI profile"},
        {"kart state", [](actor_race& r, uint32_t&, uint8_t&) { r.racers[0].kart.up = {0, 0, 0}; },
         "invalid capture/racer state"},
        {"capture record", [](actor_race& r, uint32_t&, uint8_t&) { r.world->captures[0].ticks = 93; },
         "invalid capture/racer state"},
        {"launch speed", [](actor_race& r, uint32_t&, uint8_t&) { r.config->capture_up = 0; },
         "missing bounded launch speeds"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto race = plants({actor_at("gulpas", 1, 0)});
        ASSERT_TRUE(race);
        place_on_plant(*race, 1);
        uint32_t count = 2;
        uint8_t skip = 0;
        row.change(*race, count, skip);
        // The copies are taken after the row's change, so the comparison covers only what
        // admission itself did.
        auto world = std::make_unique<orvane_mesh_course_actors>(*race->world);
        const orvane_mesh_course_actor_events events = race->events;
        EXPECT_EQ(admit(*race, skip, count), 0);
        EXPECT_EQ(std::string(race->message), prefix + row.reason);
        EXPECT_EQ(std::memcmp(world.get(), race->world.get(), sizeof *world), 0);
        EXPECT_EQ(std::memcmp(&events, &race->events, sizeof events), 0);
    }
}

TEST(Capture, MoveRefusals) {
    const std::string prefix = "3D course=300 capture: ";
    const struct {
        const char* what;
        std::function<void(actor_race&, uint32_t&, uint32_t&)> change;
        const char* reason;
    } rows[] = {
        {"input word", [](actor_race&, uint32_t& in, uint32_t&) { in = 0x100000; }, "invalid motion owner"},
        {"racer 8", [](actor_race&, uint32_t&, uint32_t& r) { r = 8; }, "invalid motion owner"},
        {"plant count", [](actor_race& r, uint32_t&, uint32_t&) { r.config->gulpas.count = 2; },
         "invalid motion owner"},
        {"capture record", [](actor_race& r, uint32_t&, uint32_t&) { r.world->captures[1].plant = 2; },
         "invalid motion owner"},
        {"launch speed", [](actor_race& r, uint32_t&, uint32_t&) { r.config->capture_forward = 0x1000001; },
         "invalid active SI profile"},
        {"no capture surfaces", [](actor_race& r, uint32_t&, uint32_t&) { r.config->capture_count = 0; },
         "invalid motion owner"},
        {"finished", [](actor_race& r, uint32_t&, uint32_t&) { r.racers[1].phase = orvane_mesh_phase_finished; },
         "invalid held kart"},
        {"tick counter", [](actor_race& r, uint32_t&, uint32_t&) { r.racers[1].run_ticks = 0xFFFFFFFFu; },
         "invalid held kart"},
        {"world edge",
         [](actor_race& r, uint32_t&, uint32_t&) {
             // One below 0x10000000, so a step of 2 lands on 0x10000001, past the edge.
             r.racers[1].kart.position.x = 0x10000000 - 1;
             r.world->captures[1].step[0] = 2;
         },
         "pull outside world bounds"},
        {"launch sum",
         [](actor_race& r, uint32_t&, uint32_t&) {
             orvane_mesh_course_capture& k = r.world->captures[1];
             // With one tick left the next move is the launch. Both directions then point along x,
             // so the two speeds add up instead of staying on separate axes. Each speed alone
             // passes the profile check, which refuses 0x1000001, so only the sum is at fault.
             k.ticks = 1;
             k.forward[0] = k.up[0] = 0x40000000;
             r.config->capture_forward = r.config->capture_up = 0x1000000;
         },
         "launch velocity outside SI bounds"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto race = plants({actor_at("gulpas", 1, 0)});
        ASSERT_TRUE(race);
        place_on_plant(*race, 1);
        ASSERT_EQ(admit(*race), 1);
        // Without this the move would fall on the catch tick, when the kart stays still, and the
        // pull and launch rows would not reach their checks.
        race->world->tick += 1;
        uint32_t input = 0, racer = 1;
        row.change(*race, input, racer);
        auto world = std::make_unique<orvane_mesh_course_actors>(*race->world);
        const orvane_mesh_time_trial record = race->racers[1];
        const orvane_mesh_course_actor_events events = race->events;
        orvane_mesh_tick_report report{};
        // The value 7 is neither of the results a move gives, 0 or 1, so any write to held on
        // refusal would show.
        uint32_t held = 7;
        // Called directly because the helper would use the racer number to index the array too.
        // Here racer 8 reaches the function as a bad number alongside a valid record.
        EXPECT_EQ(orvane_mesh_course_capture_move(race->config.get(), race->world.get(), racer, &race->racers[1],
                                                  input, &report, &held, &race->events, race->message,
                                                  sizeof race->message),
                  0);
        EXPECT_EQ(std::string(race->message), prefix + row.reason);
        EXPECT_EQ(held, 7u);
        EXPECT_EQ(std::memcmp(world.get(), race->world.get(), sizeof *world), 0);
        EXPECT_EQ(std::memcmp(&record, &race->racers[1], sizeof record), 0);
        EXPECT_EQ(std::memcmp(&events, &race->events, sizeof events), 0);
    }
}

}  // namespace
