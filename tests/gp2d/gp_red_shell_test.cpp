// Red and Nettik shells: use, holding, the three releases, orbit firing, flight, the route
// budget, homing turns, the trap, collisions, kart hits and cues.
#include "gp2d/gp_red_shell.h"

#include <gtest/gtest.h>

#include <vector>

#include "gp_item_kit.h"
#include "gp2d/gp_item_pool.h"
#include "support/allocation_counter.h"

namespace {

// Racer k of the kit ranks 7 - k: racer 7 leads, racer 5 is third.
struct red_kit {
    // The constructor stores raw pointers into this kit in route and flight, so a copied red_kit
    // would still point at the vectors of the one it came from. Each test builds its own in place.
    gp_item_kit k;
    std::vector<orvane_gp_route_point> points;
    // Every entry holds the same direction, so the value read does not depend on which cell of the
    // table a shell looks up.
    std::vector<int16_t> directions = std::vector<int16_t>(128 * 16, 0x1000);
    orvane_gp_red_shell_route route{};
    orvane_gp_red_shell_flight flight{};
    red_kit() {
        // The points run from (16, 8) to (100, 8) in steps of 12. They must all be added before
        // the next line takes points.data(), because push_back may move the storage.
        for (int i = 0; i < 8; ++i) points.push_back({16 + 12 * i, 8});
        route = {points.data(), 8, {64, 64}, directions.data(), directions.size()};
        flight.track = k.track;
        flight.sine = k.sine();
        flight.sine_count = k.sine_count();
        flight.engine_class = 1;
        // This is a copy, so a test that switches roster->mode later has to set flight.mode as
        // well if the flight code should see the new mode.
        flight.mode = k.roster->mode;
        // Cell 1 is also the route floor the shells report in these tests. The trap test moves
        // karts to cell 2 or 5 to take them out of the trap's reach.
        for (int i = 0; i < 8; ++i) k.racer(i).track_cell = 1;
    }
    // A held shell shares its number with its racer: held(r) is the shell that tick(r) advances,
    // both before and after its release.
    orvane_gp_red_shell& held(int r) { return k.racer(r).held_red_shell; }
    int use(int r) { return orvane_gp_race_roster_use_red_shell(k.roster.get(), static_cast<uint8_t>(r), k.sine(), k.sine_count()); }
    int tick(uint32_t index) { return orvane_gp_race_roster_tick_red_shell_actor(k.roster.get(), index, &flight, &route); }
    // Racer r uses the code and lets go of it with the given buttons and CPU intent.
    int throw_with(int r, uint16_t code, uint16_t buttons, uint8_t intent) {
        // The result is 0 when both ticks succeed. Failures of the first two steps become -1 and
        // -2, which keeps them apart from the last tick's own status, which is passed on as it is.
        k.hand(r, code);
        if (use(r) != 0) return -1;
        if (tick(static_cast<uint32_t>(r)) != 0) return -2;  // attached
        // Both inputs are written whatever kind of racer r is. The table below shows racer 0
        // answering to the buttons and racer 3 to the intent.
        k.racer(r).control_word = buttons;
        k.racer(r).held_shell_state = intent;
        return tick(static_cast<uint32_t>(r));  // held, then the release decision
    }
};

}  // namespace

// Covers the outcome of the release decision: state 2 is still held, 3 dropped behind, 4 thrown
// without a target and 5 thrown at one. Target 255 means none.
TEST(GpRedShell, ReleaseTargets) {
    struct row {
        const char* name;
        int racer;
        uint16_t code;
        uint16_t mode;
        uint16_t buttons;
        uint8_t intent;
        uint8_t state;
        uint8_t target;
        uint16_t release_sound;
    };
    // Targets follow from rank = 7 - racer. Racer 5 has rank 2, so its red shell aims at rank 1,
    // which is racer 6, while its Nettik aims at rank 0, which is racer 7. Racer 7 has nobody
    // ahead and throws without a target.
    const row rows[] = {
        {"leader's red shell has no target", 7, 0x1002, ORVANE_GP_MODE_PALLO_GP, 0, 0, 4, 255, 123},
        {"leader's Nettik has no target", 7, 0x1004, ORVANE_GP_MODE_PALLO_GP, 0, 0, 4, 255, 123},
        {"third place targets rank 1", 5, 0x1002, ORVANE_GP_MODE_PALLO_GP, 0, 0, 5, 6, 123},
        {"third place's Nettik targets rank 0", 5, 0x1004, ORVANE_GP_MODE_PALLO_GP, 0, 0, 5, 7, 123},
        {"Battle shells never target", 1, 0x1002, ORVANE_GP_MODE_BATTLE, 0, 0, 4, 255, 123},
        {"human holding down drops it", 0, 0x1002, ORVANE_GP_MODE_PALLO_GP, 0x400, 0, 3, 255, 134},
        {"CPU backward intent drops it", 3, 0x1002, ORVANE_GP_MODE_PALLO_GP, 0, 2, 3, 255, 134},
        {"CPU keeping it holds on", 3, 0x1002, ORVANE_GP_MODE_PALLO_GP, 0, 1, 2, 255, 0},
        {"human button held holds on", 0, 0x1002, ORVANE_GP_MODE_PALLO_GP, 0x40, 0, 2, 255, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        red_kit t;
        t.k.roster->mode = r.mode;
        // The roster and the flight each carry a mode, so both are switched before the throw.
        t.flight.mode = r.mode;
        ASSERT_EQ(t.throw_with(r.racer, r.code, r.buttons, r.intent), 0);
        const orvane_gp_red_shell& s = t.held(r.racer);
        EXPECT_EQ(s.state, r.state);
        EXPECT_EQ(s.target, r.target);
        EXPECT_EQ(s.has_target, r.target != 255 ? 1 : 0);
        // The sound tells the releases apart: 123 for a throw, 134 for a drop, and 0 while the
        // shell is still held.
        EXPECT_EQ(s.release_sound, r.release_sound);
        EXPECT_EQ(s.nettik, r.code == 0x1004 ? 1 : 0);
        EXPECT_EQ(s.body_tag, r.code == 0x1004 ? 0x8403 : 0x8402);
        // Rows that end in state 2 have released nothing, so the effects of a release are checked
        // only for the others: no shell left in the count, the throw lock set and the shell able
        // to collide.
        if (r.state != 2) {
            EXPECT_EQ(t.k.racer(r.racer).held_shell_count, 0);
            EXPECT_NE(t.k.racer(r.racer).flags & ORVANE_GP_RACER_THROW_LOCK, 0u);
            EXPECT_EQ(s.flight_collidable, 1);
        }
    }
    // Dropped 8 pixels behind a kart facing up, pointing down the screen.
    red_kit d;
    // With y growing down the screen, 8 pixels behind (40, 60) is (40, 68). Angles run clockwise
    // from up with 0x10000 as a full turn, so 0x8000 is straight down.
    d.k.place(0, 40, 60);
    ASSERT_EQ(d.throw_with(0, 0x1002, 0x400, 0), 0);
    EXPECT_EQ(d.held(0).x_q16, 40 << 16);
    EXPECT_EQ(d.held(0).y_q16, 68 << 16);
    EXPECT_EQ(d.held(0).angle, 0x8000);
    EXPECT_EQ(d.held(0).z_q16, 0);
}

TEST(GpRedShell, ForwardThrowWithoutATargetRankIsRefused) {
    red_kit t;
    t.k.hand(5, 0x1002);
    ASSERT_EQ(t.use(5), 0);
    ASSERT_EQ(t.tick(5), 0);
    // Racer 5 is at rank 2 and needs somebody at rank 1. Racer 6 was that racer, and moving it to
    // slot 14 leaves the rank empty.
    t.k.racer(6).rank_slot = 14;  // nobody ranks 1 any more
    t.k.racer(5).held_shell_state = 0;
    // The snapshot comes after the setup, so any difference found later was made by the refused
    // release itself.
    const auto before = t.k.copy();
    // The release is called directly instead of through the actor tick, which pins down the status
    // of this one function.
    EXPECT_EQ(orvane_gp_race_roster_release_red_shell_forward_target(t.k.roster.get(), 5, t.k.sine(), t.k.sine_count()),
              ORVANE_GP_ROSTER_ITEM_INELIGIBLE);
    EXPECT_TRUE(same_roster(*before, *t.k.roster));
    EXPECT_EQ(t.held(5).state, 2);
    // The leader may not throw at a target at all; a throw without one needs the lead.
    EXPECT_EQ(orvane_gp_race_roster_release_red_shell_forward_leader(t.k.roster.get(), 5, t.k.sine(), t.k.sine_count()),
              ORVANE_GP_ROSTER_ITEM_INELIGIBLE);
    EXPECT_TRUE(same_roster(*before, *t.k.roster));
}

// A use must be all or nothing: status 1 marks unusable rules, tables or delays, status 4 a racer
// who may not use the item now, and either way the roster has to stay as it was.
TEST(GpRedShell, UseRefusalsChangeNothing) {
    struct row {
        const char* name;
        // A plain function pointer is enough because the lambdas in the rows capture nothing; they
        // reach the kit through their parameter.
        void (*setup)(red_kit&);
        uint64_t sine_count;
        int result;
    };
    const row rows[] = {
        {"invalid rules", [](red_kit& t) { t.k.red.trap_arm_ticks = 19; }, 1024, 1},
        {"short sine table", [](red_kit&) {}, 1000, 1},
        {"wrong item", [](red_kit& t) { t.k.racer(2).item_slot.item = 0x1000; }, 1024, 4},
        {"throw lock", [](red_kit& t) { t.k.racer(2).flags |= ORVANE_GP_RACER_THROW_LOCK; }, 1024, 4},
        {"shell already held", [](red_kit& t) {
             t.k.racer(2).held_red_shell.active = 1;
             t.k.racer(2).held_red_shell.state = 2;
         },
         1024, 4},
        {"triple without delays", [](red_kit& t) {
             t.k.racer(2).item_slot.item = 0x1003;
             // The triple shell depends on the orbit delays, and a single zero among them is
             // enough to refuse it.
             t.k.roster->orbit_delays[6] = 0;
         },
         1024, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        red_kit t;
        // Racer 2 gets a valid red shell first and the row then spoils the setup, so the refusal
        // comes from what the row changed or from its sine count.
        t.k.hand(2, 0x1002);
        r.setup(t);
        const auto before = t.k.copy();
        // The kit's use() passes the full sine count, so the library is called directly here to
        // let a row hand in 1000 instead of 1024.
        EXPECT_EQ(orvane_gp_race_roster_use_red_shell(t.k.roster.get(), 2, t.k.sine(), r.sine_count), r.result);
        EXPECT_TRUE(same_roster(*before, *t.k.roster));
    }
    // Wrong states give 4 and change nothing.
    red_kit t;
    // The leader's throw leaves the shell in state 4, in free flight. Ticking it as attached,
    // dropping it and ticking its destruction each belong to another state.
    ASSERT_EQ(t.throw_with(7, 0x1002, 0, 0), 0);
    const auto before = t.k.copy();
    EXPECT_EQ(orvane_gp_race_roster_tick_red_shell_attached(t.k.roster.get(), 7, t.k.sine(), t.k.sine_count()), 4);
    EXPECT_EQ(orvane_gp_race_roster_release_red_shell_backward(t.k.roster.get(), 7, t.k.sine(), t.k.sine_count()), 4);
    EXPECT_EQ(orvane_gp_race_roster_tick_red_shell_destroying(t.k.roster.get(), 7), 4);
    EXPECT_TRUE(same_roster(*before, *t.k.roster));
}

// Racer 7 leads, so a shell fired from the orbit has no target and flies in state 4. That makes
// state 4 the mark of a fired shell below.
TEST(GpRedShell, TripleOrbitFiresOneShellPerPress) {
    red_kit t;
    t.k.hand(7, 0x1003);
    ASSERT_EQ(t.use(7), 0);
    EXPECT_EQ(t.k.racer(7).held_shell_count, 3);
    EXPECT_EQ(t.k.roster->item_counters[ORVANE_GP_COUNTER_TRIPLE_REDS], 1u);
    EXPECT_EQ(t.held(7).state, 12);
    EXPECT_EQ(t.held(7).bounce_budget, 9);
    t.k.racer(7).control_word = 0;
    // Eleven rounds with no button pressed bring all three shells from state 12 to state 13, where
    // they are ready to be fired.
    for (int tick = 0; tick < 11; ++tick) {
        uint8_t order[ORVANE_GP_POOL_INDICES];
        // The order is asked for again in every round, so the loop follows the roster as it stands
        // at that moment and not a list from an earlier tick.
        const uint32_t n = orvane_gp_red_actor_order(t.k.roster.get(), order);
        for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(t.tick(order[i]), 0);
    }
    // Actor 7 is the racer's own held shell; actors 8 and 9 are the other two of the triple.
    for (uint32_t i : {7u, 8u, 9u}) EXPECT_EQ(orvane_gp_red_actor(t.k.roster.get(), i)->state, 13);
    t.k.racer(7).control_word = 0x80;
    uint8_t order[ORVANE_GP_POOL_INDICES];
    const uint32_t n = orvane_gp_red_actor_order(t.k.roster.get(), order);
    // All the shells are ticked while the same press is visible to them. Only one may react, and
    // the count below would show 2 or 3 if the others fired as well.
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(t.tick(order[i]), 0);
    int flying = 0;
    for (uint32_t i : {7u, 8u, 9u}) flying += orvane_gp_red_actor(t.k.roster.get(), i)->state == 4 ? 1 : 0;
    EXPECT_EQ(flying, 1);
    EXPECT_EQ(t.held(7).state, 4);
    EXPECT_EQ(t.held(7).orbiting, 0);
    // The count drops from 3 to 2 because the fired shell no longer belongs to the orbit.
    EXPECT_EQ(t.k.racer(7).held_shell_count, 2);
}

TEST(GpRedShell, FlightTurnsAndRouteBudget) {
    // Limited turns toward a target straight up and far away.
    struct turn {
        uint16_t from;
        uint16_t to;
    };
    // A turn moves the angle by at most 0x400 unless the target direction is less than 0x800 away,
    // when it is taken at once. Up is 0: from 0xF800 the gap is exactly 0x800, so the shell turns
    // to 0xFC00, while 0xF801 is 0x7FF short and goes straight to 0.
    const turn turns[] = {{0xF800, 0xFC00}, {0x0800, 0x0400}, {0xF801, 0}, {0x07FF, 0}, {0x4000, 0x3C00}, {0xC000, 0xC400}};
    for (const turn& c : turns) {
        SCOPED_TRACE(testing::Message() << std::hex << c.from);
        red_kit t;
        // This shell stands alone, outside any roster. Its rules pointer has to be filled in,
        // since a shell without rules is refused with status 1.
        orvane_gp_red_shell s{};
        s.rules = &t.k.red;
        s.state = 5;
        s.has_target = 1;
        s.target = 7;
        s.angle = c.from;
        s.x_q16 = 64 << 16;
        s.y_q16 = 100 << 16;
        // The target is 60 pixels above the shell, at the same x, so the wanted angle is 0 and the
        // far variant of the tick applies.
        orvane_gp_red_shell_target target{64 << 16, 40 << 16, 0, 0, 0, 1, 0};
        ASSERT_EQ(orvane_gp_red_shell_tick_forward_target_far_clear(&s, &t.flight, &target), 0);
        EXPECT_EQ(s.angle, c.to);
        EXPECT_EQ(s.speed, 4);  // one acceleration step toward the class speed
        // The close variant refuses the same pair with status 2. A caller has to choose the
        // variant by distance before ticking.
        EXPECT_EQ(orvane_gp_red_shell_tick_forward_target_close_clear(&s, &t.flight, &target), 2);
    }
    // A budget of 1 ends the shell on the first new route floor.
    red_kit b;
    // The first floor the shell meets counts as new and takes the budget from 1 to 0, which sends
    // it to state 6 and stops it from colliding.
    b.k.red.route_budget = 1;
    ASSERT_EQ(b.throw_with(5, 0x1002, 0, 0), 0);
    ASSERT_EQ(b.held(5).state, 5);
    ASSERT_EQ(b.tick(5), 0);
    EXPECT_EQ(b.held(5).state, 6);
    EXPECT_EQ(b.held(5).route_budget, 0);
    EXPECT_EQ(b.held(5).flight_collidable, 0);
    // With a larger budget it flies on along the route and counts the floor once.
    red_kit f;
    ASSERT_EQ(f.throw_with(5, 0x1002, 0, 0), 0);
    ASSERT_EQ(f.tick(5), 0);
    ASSERT_EQ(f.tick(5), 0);
    EXPECT_EQ(f.held(5).state, 5);
    // Two ticks over floor 1 cost one unit, from 5 to 4, because the budget falls only when the
    // floor differs from last_route_floor.
    EXPECT_EQ(f.held(5).route_budget, 4);
    EXPECT_EQ(f.held(5).last_route_floor, 1);
    // Only the two flight ticks are counted; those that throw_with spent on attaching and
    // releasing are not.
    EXPECT_EQ(f.held(5).tick_counter, 2);
}

// Close to its target a shell points straight at it only if the target is near, on the ground and
// no homing delay is running. Otherwise it turns by the usual 0x400. Its top speed depends on the
// engine class and on whether a human or a CPU is chased.
TEST(GpRedShell, CloseHomingSpeeds) {
    struct row {
        const char* name;
        uint8_t engine_class;
        uint32_t target_flags;
        int32_t target_dx;
        // This goes in without a shift, unlike the positions, so a height of 1 is the smallest
        // step above the ground and already counts as airborne.
        int32_t target_z;
        uint8_t homing_delay;
        uint8_t speed;
        bool snapped;
    };
    const row rows[] = {
        {"class 0 human", 0, 0x8000, 5, 0, 0, 52, true},
        {"class 1 human", 1, 0x8000, 5, 0, 0, 60, true},
        {"class 2 human", 2, 0x8000, 5, 0, 0, 70, true},
        {"class 1 cpu", 1, 0x2000, 5, 0, 0, 76, true},
        {"far component limits the turn", 1, 0x2000, 13, 0, 0, 76, false},
        {"airborne target limits the turn", 1, 0x2000, 5, 1, 0, 76, false},
        {"homing delay limits the turn", 1, 0x2000, 5, 0, 3, 76, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        red_kit t;
        t.flight.engine_class = r.engine_class;
        // So large a step reaches the speed limit in a single tick, and the speed read afterwards
        // is the limit itself.
        t.k.red.acceleration = 200;
        orvane_gp_red_shell s{};
        s.rules = &t.k.red;
        s.state = 5;
        s.has_target = 1;
        s.target = 3;
        s.angle = 0;
        s.homing_delay = r.homing_delay;
        s.x_q16 = 50 << 16;
        s.y_q16 = 50 << 16;
        // A positive dx at the same y puts the target exactly to the right, at angle 0x4000. The
        // shell starts at 0, so a limited turn ends at 0x400.
        orvane_gp_red_shell_target target{(50 + r.target_dx) << 16, 50 << 16, r.target_z, r.target_flags, 0, 1, 3};
        ASSERT_EQ(orvane_gp_red_shell_tick_forward_target_close_clear(&s, &t.flight, &target), 0);
        EXPECT_EQ(s.speed, r.speed);
        EXPECT_EQ(s.angle, r.snapped ? 0x4000 : 0x400);
        if (r.homing_delay) {
            // The delay falls by one per tick, here from 3 to 2, and limits the turn even during
            // the tick that lowers it.
            EXPECT_EQ(s.homing_delay, r.homing_delay - 1);
        }
    }
}

TEST(GpRedShell, WallContactEndsAThrownShell) {
    red_kit t;
    // The wall lies to the right of the thrower at (60, 82), in the path of a shell thrown at
    // angle 0x4000.
    t.k.course->paint(72, 80, 0x80);
    t.k.place(7, 60, 82);
    t.k.racer(7).facing = 0x4000;  // the CPU leader aims right
    t.k.racer(7).speed_q16 = 0x3000000;
    ASSERT_EQ(t.throw_with(7, 0x1002, 0, 0), 0);
    ASSERT_EQ(t.held(7).state, 4);
    int ticks = 0;
    // The limit of 20 keeps a shell that misses the wall from looping forever; the state check
    // after the loop then fails.
    while (t.held(7).state == 4 && ticks < 20) {
        ASSERT_EQ(t.tick(7), 0);
        ++ticks;
    }
    EXPECT_EQ(t.held(7).state, 11);
    EXPECT_EQ(t.held(7).wall_contact, 0x8001);
    EXPECT_EQ(t.held(7).contact_cue, 1);
    // State 11 lasts one tick. The contact is recorded first, and the next tick starts the
    // destruction in state 6.
    ASSERT_EQ(t.tick(7), 0);
    EXPECT_EQ(t.held(7).state, 6);
    // The counter carries on from the first loop, so 60 bounds both together. The shell ends
    // inactive, in state 7 and back on the ground.
    while (t.held(7).active && ticks < 60) {
        ASSERT_EQ(t.tick(7), 0);
        ++ticks;
    }
    EXPECT_EQ(t.held(7).state, 7);
    EXPECT_EQ(t.held(7).z_q16, 0);
}

TEST(GpRedShell, TrapArmsTriggersAndChases) {
    red_kit t;
    t.k.place(0, 40, 60);
    ASSERT_EQ(t.throw_with(0, 0x1002, 0x400, 0), 0);
    ASSERT_EQ(t.held(0).state, 3);
    // Forty ticks are enough for the dropped shell to settle and arm, which is state 8. By then
    // the thrower's lock has been lifted too.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(t.tick(0), 0);
    EXPECT_EQ(t.held(0).state, 8);
    EXPECT_EQ(t.held(0).route_floor, 1);
    EXPECT_EQ(t.k.racer(0).flags & ORVANE_GP_RACER_THROW_LOCK, 0u);
    // Move the thrower away, then bring four karts near the trap at (40, 68).
    t.k.place(0, 120, 120);
    t.k.place(2, 50, 80);
    t.k.place(3, 20, 50);
    t.k.place(4, 40, 70);
    // Racers 4 and 5 stand closer to the trap than the others but must be passed over: racer 4 is
    // under protection, and racer 5 is on cell 2 while the trap lies on floor 1.
    t.k.racer(4).protection_timer = 5;
    t.k.place(5, 41, 69);
    t.k.racer(5).track_cell = 2;
    for (int r : {1, 6, 7}) t.k.place(r, 120, 10);
    ASSERT_EQ(t.tick(0), 0);
    EXPECT_EQ(t.held(0).state, 9);
    // Racer 2 is 10 and 12 pixels away and racer 3 is 20 and 18, so the choice goes by the higher
    // number and not by distance.
    EXPECT_EQ(t.held(0).target, 3);  // the higher of racers 2 and 3
    EXPECT_EQ(t.held(0).alert_cues, 2);
    // Ten ticks of state 9 pass between the trigger and the chase in state 10.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(t.tick(0), 0);
    EXPECT_EQ(t.held(0).state, 10);
    EXPECT_EQ(t.held(0).speed, 72);
    // The arguments are target minus shell: 20 - 40 = -20 and 50 - 68 = -18. That points up and to
    // the left, so y has to shrink on the next tick.
    EXPECT_EQ(t.held(0).angle, orvane_gp_red_shell_target_angle(-20, -18));
    const int32_t y = t.held(0).y_q16;
    ASSERT_EQ(t.tick(0), 0);
    EXPECT_LT(t.held(0).y_q16, y);
    // Nobody near: an armed red trap lives out its lifetime and falls.
    red_kit q;
    q.k.red.trap_lifetime_ticks = 3;
    q.k.place(0, 40, 60);
    ASSERT_EQ(q.throw_with(0, 0x1002, 0x400, 0), 0);
    // No kart shares the trap's floor 1 any more, so nothing can trigger it and only the lifetime
    // is left to end it.
    for (int r = 0; r < 8; ++r) q.k.racer(r).track_cell = 5;
    for (int i = 0; i < 40; ++i) ASSERT_EQ(q.tick(0), 0);
    ASSERT_EQ(q.held(0).state, 8);
    // With a lifetime of 3 the armed trap survives two ticks and goes to state 6 on the third.
    ASSERT_EQ(q.tick(0), 0);
    ASSERT_EQ(q.tick(0), 0);
    EXPECT_EQ(q.held(0).state, 8);
    ASSERT_EQ(q.tick(0), 0);
    EXPECT_EQ(q.held(0).state, 6);
}

TEST(GpRedShell, NettikSpinsTheMidPackAndDiesAtTheLeader) {
    red_kit t;
    ASSERT_EQ(t.throw_with(5, 0x1004, 0, 0), 0);
    orvane_gp_red_shell& s = t.held(5);
    ASSERT_EQ(s.state, 5);
    // The shell is set onto racer 6, who is at rank 1 between the thrower and the leader. The
    // Nettik spins this racer and stays in flight towards racer 7.
    s.x_q16 = t.k.racer(6).position_x_q16;
    s.y_q16 = t.k.racer(6).position_y_q16;
    ASSERT_EQ(orvane_gp_race_roster_resolve_red_shell_kart_hit(t.k.roster.get(), 5, 6, 0, 0, t.k.sine(), t.k.sine_count()), 0);
    EXPECT_EQ(t.k.racer(6).shell_hit_result, 1);
    EXPECT_EQ(t.k.racer(6).contact_timer_38, 8);
    EXPECT_EQ(s.state, 5);
    EXPECT_EQ(s.active, 1);
    EXPECT_EQ(s.grace_ticks, 8);
    // In 16.16 fixed point this is half a pixel per tick.
    EXPECT_EQ(s.velocity_x_q16, 0x8000);
    s.x_q16 = t.k.racer(7).position_x_q16;
    ASSERT_EQ(orvane_gp_race_roster_resolve_red_shell_kart_hit(t.k.roster.get(), 5, 7, 0, 0, t.k.sine(), t.k.sine_count()), 0);
    EXPECT_EQ(s.state, 6);
    EXPECT_EQ(s.hit_result, 3);
    EXPECT_EQ(t.k.racer(7).shell_hit_result, 1);
    // Both victims are counted, the one the shell went through and the one that ended it.
    EXPECT_EQ(t.k.roster->item_counters_b[3], 2u);
    // The victim cue: a hit sounds 132, a star bump 124, taken once.
    orvane_gp_item_cue cue{};
    ASSERT_EQ(orvane_gp_race_roster_take_red_shell_hit_audio(t.k.roster.get(), 7, 0, 256, &cue), 0);
    EXPECT_EQ(cue.sound, 132);
    // Taking the cue clears the pending result, so a second call finds nothing and answers 4.
    EXPECT_EQ(orvane_gp_race_roster_take_red_shell_hit_audio(t.k.roster.get(), 7, 0, 256, &cue), 4);
    t.k.racer(7).shell_hit_result = 2;
    ASSERT_EQ(orvane_gp_race_roster_take_red_shell_hit_audio(t.k.roster.get(), 7, 0, 100, &cue), 0);
    EXPECT_EQ(cue.sound, 124);
    EXPECT_EQ(cue.volume, 100);
    t.k.racer(7).shell_hit_result = 1;
    // With 1 as the third argument no cue is given, yet the pending result is still used up, so it
    // cannot sound later.
    EXPECT_EQ(orvane_gp_race_roster_take_red_shell_hit_audio(t.k.roster.get(), 7, 1, 256, &cue), 4);
    EXPECT_EQ(t.k.racer(7).shell_hit_result, 0);
}

// In the hit column 1 means the contact is ignored, 2 that the shell met its owner, 3 that it hit
// a kart and 4 that it struck another item. Results 3 and 4 end the shell in state 6.
TEST(GpRedShell, CollisionTable) {
    struct row {
        const char* name;
        uint8_t nettik;
        uint8_t state;
        uint8_t has_target;
        uint16_t tag;
        // The height difference is in 16.16 fixed point: 0x42000 is 4.125 pixels, enough for the
        // shell to pass a kart.
        int32_t height;
        uint8_t flag;
        uint8_t rank;
        uint16_t star;
        uint8_t hit;
        uint8_t state_after;
        uint8_t nettik_after;
    };
    const row rows[] = {
        {"red into a kart", 0, 5, 1, 0x2002, 0, 0, 3, 0, 3, 6, 0},
        {"red into a banana", 0, 4, 0, 0x8001, 0, 0, 0, 0, 4, 6, 0},
        {"red over a high kart", 0, 5, 1, 0x2002, 0x42000, 0, 3, 0, 1, 5, 0},
        {"red past its owner's kart", 0, 5, 1, 0x2001, 0, 1, 3, 0, 2, 5, 0},
        {"Nettik through a mid-pack kart", 1, 5, 1, 0x2002, 0, 0, 3, 0, 1, 5, 1},
        {"Nettik into the leader", 1, 5, 1, 0x2002, 0, 0, 0, 0, 3, 6, 1},
        {"Nettik into a starred kart", 1, 5, 1, 0x2002, 0, 0, 4, 20, 3, 6, 1},
        {"Nettik into a Nettik", 1, 5, 1, 0x8403, 0, 0, 0, 0, 4, 6, 1},
        {"Nettik past its owner turns red", 1, 5, 1, 0x2001, 0, 1, 3, 0, 2, 4, 0},
        {"aimless Nettik is a red shell", 1, 4, 0, 0x2002, 0, 0, 3, 0, 3, 6, 1},
        {"an item box never counts", 1, 5, 1, 0x8800, 0, 0, 3, 0, 1, 5, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        gp_item_kit k;
        orvane_gp_red_shell s{};
        s.rules = &k.red;
        // A shell has to be in flight to collide at all; without these flags the call answers 2,
        // as the end of the test shows.
        s.active = 1;
        s.flight_collidable = 1;
        s.nettik = r.nettik;
        s.state = r.state;
        s.has_target = r.has_target;
        s.target = r.has_target ? 2 : 255;
        orvane_gp_red_shell_owner o{};
        // The same function serves both kinds. It applies the red rules when the shell is no
        // Nettik or has no target, which is why the aimless Nettik stops at a kart of rank 3.
        ASSERT_EQ(orvane_gp_nettik_shell_collide(&o, &s, r.tag, r.height, r.flag, r.rank, r.star), 0);
        EXPECT_EQ(s.hit_result, r.hit);
        EXPECT_EQ(s.state, r.state_after);
        EXPECT_EQ(s.nettik, r.nettik_after);
        EXPECT_EQ(s.contact_cue, r.hit == 4 ? 1 : 0);
    }
    orvane_gp_red_shell s{};
    gp_item_kit k;
    s.rules = &k.red;
    orvane_gp_red_shell_owner o{};
    EXPECT_EQ(orvane_gp_red_shell_collide(&o, &s, 0x2002, 0, 0), 2);  // not in flight
    s.rules = nullptr;
    // The missing rules are reported before the missing flight: the shell is still not flying, but
    // the answer changes from 2 to 1.
    EXPECT_EQ(orvane_gp_red_shell_collide(&o, &s, 0x2002, 0, 0), 1);
}

TEST(GpRedShell, BattleShellPicksANearbyKart) {
    red_kit t;
    t.k.roster->mode = ORVANE_GP_MODE_BATTLE;
    t.k.roster->racer_count = 4;
    // The four karts go to the corners (20, 20), (120, 20), (20, 100) and (120, 100), which puts
    // the thrower, racer 1, at the top right.
    for (int r = 0; r < 4; ++r) t.k.place(r, 20 + 100 * (r & 1), 20 + 80 * (r >> 1));
    t.k.place(2, 30, 30);
    t.k.racer(1).rank_slot = 4;
    ASSERT_EQ(t.throw_with(1, 0x1002, 0, 0), 0);
    ASSERT_EQ(t.held(1).state, 4);
    allocation_count_begin();
    // A plain red shell in Battle looks for karts near it and never reads the route, so an empty
    // one is accepted.
    const orvane_gp_red_shell_route none{nullptr, 0, {0, 0}, nullptr, 0};
    ASSERT_EQ(orvane_gp_race_roster_tick_red_shell_actor(t.k.roster.get(), 1, &t.flight, &none), 0);
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(t.held(1).state, 4);  // the owner is not a candidate; nobody else within 64
    // Racer 3 was 80 pixels below the thrower. At (130, 60) it is 10 across and 40 down, inside
    // the range of 64.
    t.k.place(3, 130, 60);
    ASSERT_EQ(orvane_gp_race_roster_tick_red_shell_actor(t.k.roster.get(), 1, &t.flight, &none), 0);
    EXPECT_EQ(t.held(1).state, 5);
    EXPECT_EQ(t.held(1).target, 3);
    // A Nettik shell flies the route even in Battle; with a target but a route count of 0 it
    // cannot tell what is near and refuses instead of dividing by zero.
    t.held(1).nettik = 1;
    EXPECT_EQ(orvane_gp_race_roster_tick_red_shell_actor(t.k.roster.get(), 1, &t.flight, &none), 1);
}
