// The roster tick, the initial decisions and the stationary tick: argument refusals, the local
// players' standings pass, a failing racer, and two rosters ticked alike.
#include "gp2d/gp_roster_tick.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "gp_item_kit.h"
#include "gp2d/gp_roster_identity.h"
#include "support/allocation_counter.h"

namespace {

// These tests run the roster tick on a small synthetic course and check its return codes, the
// standings and the state it leaves behind. The kit fills the tables the tick reads, hooks them
// into the block, makes racer 0 the local player and takes the initial decisions, so a test starts
// with a roster that is ready to tick. The block points into the kit's own arrays, so a copied or
// moved kit would still refer to the old one's memory. A tick takes its roster as an argument,
// which lets a twin run on the same course inputs.
struct tick_kit {
    gp_item_kit k;
    std::array<uint8_t, ORVANE_GP_CPU_TABLE_SIZE> cpu{};
    std::array<int16_t, 8> turn{{1, 0, 0, -1, -1, -2, -2, -3}};
    std::array<int32_t, 28> boost{};
    std::array<orvane_route_point, 40> points{};
    std::vector<int16_t> directions = std::vector<int16_t>(128 * 16, 0x1000);
    orvane_course_props props{};
    tick_kit() {
        for (int i = 0; i < 128; ++i) cpu[i] = 8;
        for (int i = 128; i < 288; ++i) cpu[i] = 12;
        for (int row = 0; row < 5; ++row) cpu[295 + row * 8] = 16;
        for (int i = 0; i < 40; ++i) points[i] = {16 + 2 * i, 60};
        k.block.setup.points = points.data();
        k.block.setup.class_motion_profile = cpu.data();
        k.block.tables = {turn.data(), turn.size(), boost.data(), boost.size()};
        for (int i = 0; i < 8; ++i) k.racer(i).flags |= ORVANE_GP_RACER_CPU_DRIVEN;
        k.racer(0).flags &= ~ORVANE_GP_RACER_CPU_DRIVEN;
        k.racer(0).local_player = 1;
        k.racer(0).track_cell_valid = 1;
        // A constructor cannot use the ASSERT macros, which return from the function, so a failure
        // here is recorded and the test goes on.
        EXPECT_EQ(orvane_gp_race_roster_decide_initial(k.roster.get(), &k.block, &k.course->raster), 0);
    }
    int tick(orvane_gp_race_roster* roster, bool with_material = true) {
        return orvane_gp_race_roster_tick_initial_all_terrain(
            roster, &k.block, &k.course->raster, k.sine(), k.sine_count(), &k.course->grid,
            with_material ? &k.course->material : nullptr, nullptr, 0, 0x40000, directions.data(), directions.size(),
            &props, nullptr, nullptr);
    }
};

}  // namespace

TEST(GpRosterTick, RefusedArgumentsChangeNothing) {
    struct refusal {
        const char* what;
        void (*spoil)(tick_kit&);
        int expected;
    };
    // The first case spoils nothing in the kit; its refusal comes from the null material table
    // that the loop passes to the tick. In the last case rank slot 0x20 halves to standing 16,
    // past the eight racers.
    const refusal refusals[] = {
        {"no material table", [](tick_kit&) {}, 1},
        {"other course", [](tick_kit& t) { t.k.roster->course_id = 99; }, 1},
        {"no CPU table", [](tick_kit& t) { t.k.block.setup.class_motion_profile = nullptr; }, 1},
        {"local player out of the standings", [](tick_kit& t) { t.k.racer(0).rank_slot = 0x20; }, 1},
    };
    for (const refusal& f : refusals) {
        SCOPED_TRACE(f.what);
        tick_kit t;
        f.spoil(t);
        // The copy is taken after the spoiling, so the comparison shows what the refused tick
        // itself wrote.
        const auto before = t.k.copy();
        EXPECT_EQ(t.tick(t.k.roster.get(), std::strcmp(f.what, "no material table") != 0), f.expected);
        EXPECT_TRUE(same_roster(*before, *t.k.roster));
    }
    tick_kit t;
    EXPECT_EQ(orvane_gp_race_roster_tick_initial_all_terrain(t.k.roster.get(), &t.k.block, &t.k.course->raster,
                                                             t.k.sine(), t.k.sine_count(), nullptr, nullptr, nullptr, 3,
                                                             0, nullptr, 0, nullptr, nullptr, nullptr),
              1);  // coins counted without a list
    t.k.roster->course_id = 99;
    // The initial decisions answer a foreign course with 2, where the tick answers the same
    // mismatch with 1.
    EXPECT_EQ(orvane_gp_race_roster_decide_initial(t.k.roster.get(), &t.k.block, &t.k.course->raster), 2);
    EXPECT_EQ(orvane_gp_race_roster_tick_stationary(nullptr), 1);
}

TEST(GpRosterTick, LocalPlayerPassesOnlyRacersItStrictlyBeats) {
    struct pass_case {
        const char* what;
        uint8_t ahead_cell;
        uint8_t ahead_finished;
        bool passes;
    };
    const pass_case cases[] = {
        {"more progress", 3, 0, true},
        {"equal progress", 5, 0, false},
        {"less progress", 9, 0, false},
        {"ahead has finished", 3, 1, false},
    };
    for (const pass_case& p : cases) {
        SCOPED_TRACE(p.what);
        tick_kit t;
        orvane_gp_race_roster& roster = *t.k.roster;
        orvane_gp_racer& me = t.k.racer(0);
        // A rank slot holds twice the index into the standings, so slot 14 means standing 7.
        const uint32_t rank = me.rank_slot >> 1;
        // With rank 0 the unsigned rank - 1 below would wrap and index far outside the standings.
        ASSERT_GT(rank, 0u);
        const uint8_t ahead_index = roster.standings[rank - 1];
        orvane_gp_racer& ahead = t.k.racer(ahead_index);
        // Equal laps leave the track cell to decide: cell 5 beats 3, but not 5 or 9. The finished
        // case also uses cell 3, so the finished flag alone accounts for its different result.
        me.lap = ahead.lap = 128;
        me.track_cell = 5;
        ahead.track_cell = p.ahead_cell;
        if (p.ahead_finished) ahead.flags |= ORVANE_GP_RACER_FINISHED;
        const int32_t x = me.position_x_q16;
        t.tick(&roster);
        EXPECT_EQ(me.position_x_q16, x);  // the roster tick never drives a local player
        // CPU racers may still pass it afterwards; only the human pass moves it up.
        EXPECT_EQ((me.rank_slot >> 1) < rank, p.passes);
        // Rank slots and standings must stay inverse to each other: the entry at racer 0's own
        // rank has to name racer 0, whether or not it moved.
        EXPECT_EQ(roster.standings[me.rank_slot >> 1], 0);
    }
}

TEST(GpRosterTick, FailingRacerStopsTheTick) {
    tick_kit t;
    orvane_gp_race_roster& roster = *t.k.roster;
    // This row makes racer 3's step fail. Racers run in index order and nothing is rolled back, so
    // 1 and 2 keep their new stamps while the publish count stays put.
    t.k.racer(3).behaviour_row = 0x07;
    const auto before = t.k.copy();
    EXPECT_EQ(t.tick(&roster), 1);
    EXPECT_NE(t.k.racer(1).update_stamp, before->racers[1].update_stamp);
    EXPECT_NE(t.k.racer(2).update_stamp, before->racers[2].update_stamp);
    // Racers 3 and 4 are as they were but for the rank slots the racers before them moved past.
    for (int i : {3, 4}) {
        // Taking over the new rank slot lets a single memcmp cover all the other bytes of the
        // racer.
        orvane_gp_racer was = before->racers[i];
        was.rank_slot = t.k.racer(i).rank_slot;
        EXPECT_EQ(std::memcmp(&t.k.racer(i), &was, sizeof was), 0) << i;
    }
    EXPECT_EQ(roster.publish_count, before->publish_count);

    // The stationary tick stamps every racer and counts the publish.
    tick_kit s;
    const uint32_t serial = s.k.roster->update_serial;
    ASSERT_EQ(orvane_gp_race_roster_tick_stationary(s.k.roster.get()), 0);
    // The serial rises by one for each of the eight racers and the last stamp equals its final
    // value: from 100, both end at 108.
    EXPECT_EQ(s.k.racer(7).update_stamp, serial + 8);
    EXPECT_EQ(s.k.roster->update_serial, serial + 8);
}

TEST(GpRosterTick, TwoRostersTickedAlikeHaveOneIdentity) {
    tick_kit t;
    auto twin = t.k.copy();
    const int32_t start_x = t.k.racer(4).position_x_q16;
    const int32_t start_y = t.k.racer(4).position_y_q16;
    for (int tick = 0; tick < 120; ++tick) {
        // The count brackets the two ticks and closes before the identities are computed, so the
        // ticks themselves must not allocate.
        allocation_count_begin();
        ASSERT_EQ(t.tick(t.k.roster.get()), 0) << tick;
        ASSERT_EQ(t.tick(twin.get()), 0) << tick;
        EXPECT_EQ(allocation_count_end(), 0u);
        ASSERT_EQ(orvane_gp_race_roster_identity(t.k.roster.get()), orvane_gp_race_roster_identity(twin.get())) << tick;
    }
    // Without movement the equal identities above would prove little, so racer 4 must have left
    // its start on at least one axis.
    EXPECT_TRUE(t.k.racer(4).position_x_q16 != start_x || t.k.racer(4).position_y_q16 != start_y);
    // One changed byte of a CPU racer's speed makes them differ from that tick on.
    twin->racers[4].speed_q16 ^= 0x100;
    for (int tick = 0; tick < 20; ++tick) {
        ASSERT_EQ(t.tick(t.k.roster.get()), 0);
        ASSERT_EQ(t.tick(twin.get()), 0);
        EXPECT_NE(orvane_gp_race_roster_identity(t.k.roster.get()), orvane_gp_race_roster_identity(twin.get())) << tick;
    }
}
