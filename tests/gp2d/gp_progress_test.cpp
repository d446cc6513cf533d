// Route progress and laps, standings, CPU behaviour rows, the rank publication and the finish
// transition of the Grand Prix roster.
#include "gp2d/gp_progress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "gp_roster_kit.h"
#include "support/allocation_counter.h"

namespace {

// An 8 x 8-cell raster (128 pixels square): cell 5 everywhere, the rows beside the finish
// line at y = 64 are zone 0 with bit 7, cell (0, 0) is off the route and (1, 0) off the route
// beside the line; cell (2, 0) is zone 50, beyond the 40-point route.
struct course {
    // The raster and the setup block keep pointers into this object, so it must stay in place and
    // outlive them; a copied course would still refer to the cells of the first.
    uint8_t cells[64];
    orvane_track_raster raster{};
    // The table holds 40 entries for each of two tiers, so tier 1 begins at index 40. On tier 0,
    // cell 5 reads 1 from here.
    std::vector<uint8_t> zones = std::vector<uint8_t>(80, 1);
    uint8_t cpu_table[ORVANE_GP_CPU_TABLE_SIZE] = {};
    orvane_route_point points[40] = {};
    // The table is kept at 15 entries, five for each of three ranks, so that a lower-ranked
    // racer's index runs past its end.
    uint8_t choices[15] = {};
    course() {
        // The fill has to come first, since the special cells below overwrite parts of it.
        std::memset(cells, 5, sizeof cells);
        // Cells are 16 pixels high, so rows 3 and 4 cover y 48 to 79 and meet at the line, y = 64.
        // The crossings between y = 60 and y = 70 therefore start and end in these rows.
        for (int x = 0; x < 8; ++x) cells[3 * 8 + x] = cells[4 * 8 + x] = 0x80;
        cells[0] = 0x7F;
        cells[1] = 0xFF;
        cells[2] = 50;
        raster = {cells, sizeof cells, 8, 8, 0, 0};
        zones[40 + 5] = 0x82;  // tier 1: cell 5 is a gap
        for (int i = 0; i < 15; ++i) choices[i] = static_cast<uint8_t>(i % 3);
    }
    // The block only borrows the tables, so a change to the course after this call is seen through
    // the block too.
    orvane_gp_setup_block block(const uint8_t* lineup) {
        orvane_gp_setup_block b = gp_kit_block(lineup);
        b.setup.points = points;
        b.setup.point_count = 40;
        b.setup.row_table = zones.data();
        b.setup.row_table_size = zones.size();
        b.setup.class_motion_profile = cpu_table;
        b.setup.finish_line_y_q16 = 64 << 16;
        // Lap 128 is the first lap after the start, so three laps end when the count reaches 128 +
        // 3 = 131.
        b.setup.lap_count = 3;
        b.setup.cpu_target_rows = choices;
        b.setup.cpu_target_row_count = sizeof choices;
        return b;
    }
};

// The two y values stand for one step of movement: pixel_y still holds the old place while
// position_y_q16 already holds the new one. From 70 to 60 crosses the line at 64 forwards, from 60
// to 70 backwards. Track cell 9 appears nowhere in the raster, so a cell left unchanged can be
// told from one that was read.
orvane_gp_racer at(int32_t x, int32_t before_y, int32_t after_y, uint8_t lap, uint16_t max_progress, uint32_t flags) {
    orvane_gp_racer r{};
    r.position_x_q16 = x << 16;
    r.position_y_q16 = after_y << 16;
    r.pixel_x = static_cast<int16_t>(x);
    r.pixel_y = static_cast<int16_t>(before_y);
    r.lap = lap;
    r.max_progress = max_progress;
    r.flags = flags;
    r.track_cell = 9;
    return r;
}

// Members are initialised in the order of declaration, and the block is built from the lineup and
// the course, so both must stay declared above it.
struct kit {
    std::array<uint8_t, ORVANE_GP_LINEUP_TABLE_SIZE> lineup = gp_kit_lineup();
    course c;
    orvane_gp_setup_block block = c.block(lineup.data());
    std::unique_ptr<orvane_gp_race_roster> roster = std::make_unique<orvane_gp_race_roster>();
    kit() {
        // ASSERT_EQ returns from the enclosing function and cannot be used in a constructor, so a
        // failed init is reported but the test goes on.
        EXPECT_EQ(orvane_gp_race_roster_init_for_rules(roster.get(), &block, 0), 0);
        roster->racers[0].track_cell = 0;  // level with the others
    }
};

// Comparing bytes covers fields that no test names, and also any padding, so the expected value
// should start as a copy of the object under test.
bool same(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

}  // namespace

// The high byte of max_progress is the highest lap reached: lap 128 gives 128 x 256 = 0x8000 and
// lap 129 gives 0x8100. The lap flags and events go with a new maximum, not with the crossing
// alone.
TEST(GpProgress, ProgressTable) {
    struct progress_case {
        const char* name;
        orvane_gp_racer racer;
        uint8_t tier;
        uint32_t progress_mode;
        int status;
        uint8_t lap;
        uint16_t max_progress;
        uint32_t flags;
        uint8_t track_cell;
        uint8_t zone;
        uint8_t route_row;
        uint8_t lap_flags;
        uint8_t lap_events;
    };
    orvane_gp_racer airborne = at(40, 20, 20, 128, 0x8000, 0x2000);
    // This height is 5.0 in 16.16 fixed point and the grounded copy's is 4.0, which brackets the
    // height at which a racer counts as being over the gap.
    airborne.position_z_q16 = 0x50000;
    orvane_gp_racer grounded = airborne;
    grounded.position_z_q16 = 0x40000;
    orvane_gp_racer lifted = at(40, 70, 60, 128, 0x8000, 0x2000);
    // The racer does cross the line from 70 to 60, so the unchanged lap in its row is due to the
    // hop mode alone.
    lifted.hop_mode = 6;
    orvane_gp_racer cpu_ranked_2 = at(40, 70, 60, 128, 0x8000, 0x2000);
    // The rank slot is twice the rank, so 4 means rank 2. The crossing takes the racer to lap 129,
    // and the table index is 2 x 5 + (129 - 128) = 11.
    cpu_ranked_2.rank_slot = 4;
    orvane_gp_racer cpu_ranked_1 = cpu_ranked_2;
    cpu_ranked_1.lap = 129;
    cpu_ranked_1.max_progress = 0x8100;
    cpu_ranked_1.rank_slot = 3;  // rank 1: index 1 x 5 + 2 = 7
    orvane_gp_racer cpu_last = at(40, 70, 60, 129, 0x8100, 0x2000);
    cpu_last.rank_slot = 14;  // index 7 x 5 + 2 = 37: beyond the 15-byte table
    // Flag 0x4 marks a new lap and 0x8 the final one; a CPU racer gets the same flags, but its
    // lap_events stays 0 on a new lap. Going forward again from 128 to 129 with a maximum of
    // 0x8200 raises the lap but sets no flag, because 0x8100 is below that maximum.
    const progress_case cases[] = {
        {"grid to the start: 127 to 128", at(40, 70, 60, 127, 0x7F00, 0x8000), 0, 1, 0, 128, 0x8000, 0x8000, 0, 0, 0, 0, 0},
        {"a new lap for a human", at(40, 70, 60, 128, 0x8000, 0x8000), 0, 1, 0, 129, 0x8100, 0x8004, 0, 0, 0, 0, 1},
        {"the final lap of three", at(40, 70, 60, 129, 0x8100, 0x8000), 0, 1, 0, 130, 0x8200, 0x8008, 0, 0, 0, 0x80, 0},
        // Finished, the racer is CPU-driven and takes route row 1 for having been human-driven.
        {"131 of 3 laps finishes", at(40, 70, 60, 130, 0x8200, 0x8000), 0, 1, 0, 131, 0x8300, 0xA038, 0, 0, 1, 0, 0},
        {"back across at 117 gives 116", at(40, 60, 70, 117, 0x8000, 0), 0, 1, 0, 116, 0x8000, 0, 0, 0, 0, 0, 0},
        {"back across at 116 stays", at(40, 60, 70, 116, 0x8000, 0), 0, 1, 0, 116, 0x8000, 0, 0, 0, 0, 0, 0},
        {"forward again below the maximum", at(40, 70, 60, 128, 0x8200, 0x8000), 0, 1, 0, 129, 0x8200, 0x8000, 0, 0, 0, 0, 0},
        {"progress mode 3 counts nothing", at(40, 70, 60, 127, 0x7F00, 0x8000), 0, 3, 0, 127, 0x7F00, 0x8000, 0, 0, 0, 0, 0},
        {"rescue lift counts nothing", lifted, 0, 1, 0, 128, 0x8000, 0x2000, 0, 0, 0, 0, 0},
        {"a finished racer counts nothing", at(40, 70, 60, 131, 0x8300, 0x2038), 0, 1, 0, 131, 0x8300, 0x2038, 0, 0, 0, 0, 0},
        {"a gap in the air keeps the cell", airborne, 1, 1, 0, 128, 0x8000, 0x2002, 9, 0x82, 0, 0, 0},
        {"a gap on the ground takes it", grounded, 1, 1, 0, 128, 0x8000, 0x2000, 5, 0x82, 0, 0, 0},
        {"a plain cell and its zone", at(40, 20, 20, 128, 0x8000, 0), 0, 1, 0, 128, 0x8000, 0, 5, 1, 0, 0, 0},
        {"outside the raster", at(200, 20, 20, 128, 0x8000, 3), 0, 1, 0, 128, 0x8000, 1, 9, 0, 0, 0, 0},
        {"off the route", at(4, 4, 4, 128, 0x8000, 0), 0, 1, 0, 128, 0x8000, 2, 9, 0, 0, 0, 0},
        {"off the route beside the line", at(20, 4, 4, 128, 0x8000, 0), 0, 1, 0, 128, 0x8000, 2, 9, 0, 0, 0, 0},
        {"a CPU racer takes its route row", cpu_ranked_2, 0, 1, 0, 129, 0x8100, 0x2004, 0, 0, 11 % 3, 0, 0},
        {"a CPU racer on its final lap", cpu_ranked_1, 0, 1, 0, 130, 0x8200, 0x2008, 0, 0, 7 % 3, 0x80, 0},
    };
    // One kit serves the whole table because the calls work on a copied racer and block and leave
    // the roster out of it.
    kit k;
    for (const progress_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy keeps one row's progress mode from reaching the next, while its pointers still
        // lead to the same course tables.
        orvane_gp_setup_block block = k.block;
        block.setup.progress_mode = c.progress_mode;
        orvane_gp_racer r = c.racer;
        // The counted span holds only the progress call, which has to run without touching the
        // heap.
        allocation_count_begin();
        EXPECT_EQ(orvane_gp_race_roster_track_progress(&r, &block, &k.c.raster, c.tier), c.status);
        EXPECT_EQ(allocation_count_end(), 0u);
        EXPECT_EQ(r.lap, c.lap);
        EXPECT_EQ(r.max_progress, c.max_progress);
        EXPECT_EQ(r.flags, c.flags);
        EXPECT_EQ(r.track_cell, c.track_cell);
        // This field receives the zone of the cell: 1 for cell 5 on tier 0 and 0x82 on tier 1.
        // Cells with bit 7 give 0 even though the table holds 1 at index 0, and so do places off
        // the raster or the route.
        EXPECT_EQ(r.source_speed_variant_19b, c.zone);
        EXPECT_EQ(r.route_row, c.route_row);
        EXPECT_EQ(r.lap_flags, c.lap_flags);
        EXPECT_EQ(r.lap_events, c.lap_events);
    }
    // Failures keep everything but the cleared off-route bits and zone.
    struct failure {
        const char* name;
        orvane_gp_racer racer;
    };
    // Both off-route bits are set beforehand so that the failing call can be seen to clear them.
    orvane_gp_racer beyond_route = at(40, 4, 4, 128, 0x8000, 3);
    beyond_route.position_x_q16 = 36 << 16;  // cell (2, 0): zone 50 of a 40-point route
    const failure failures[] = {{"cell beyond the route", beyond_route}, {"route-row choice beyond its table", cpu_last}};
    for (const failure& f : failures) {
        SCOPED_TRACE(f.name);
        orvane_gp_racer r = f.racer;
        // A non-zero zone is planted so that the expected 0 shows it was cleared before the
        // failure was found.
        r.source_speed_variant_19b = 7;
        // The expected racer is copied before the call. In the route-row case the crossing would
        // make the lap 130, yet 129 must remain, so a failed table lookup may not leave a
        // half-made lap change.
        orvane_gp_racer expect = r;
        expect.flags &= ~3u;
        expect.source_speed_variant_19b = 0;
        EXPECT_EQ(orvane_gp_race_roster_track_progress(&r, &k.block, &k.c.raster, 0), 3);
        EXPECT_TRUE(same(&r, &expect, sizeof r));
    }
    orvane_gp_racer r = at(40, 20, 20, 128, 0x8000, 0);
    // The CPU table is required even for this racer, which crosses no line; leaving it out is a
    // bad argument (1), not a bad cell or table index (3).
    orvane_gp_setup_block no_cpu = k.block;
    no_cpu.setup.class_motion_profile = nullptr;
    EXPECT_EQ(orvane_gp_race_roster_track_progress(&r, &no_cpu, &k.c.raster, 0), 1);
    EXPECT_EQ(orvane_gp_race_roster_track_progress(&r, &k.block, nullptr, 0), 1);
}

// Racers are taken in index order and climb past those ahead that they beat, so the result depends
// on the starting order as well as on the values compared.
TEST(GpProgress, StandingsTable) {
    struct standings_case {
        const char* name;
        std::function<void(orvane_gp_race_roster&)> set;
        uint8_t balloons;
        uint8_t standings[8];
    };
    // The grid ranks racer 7 first, racer 0 last.
    const standings_case cases[] = {
        {"equal progress never swaps", [](orvane_gp_race_roster&) {}, 0, {7, 6, 5, 4, 3, 2, 1, 0}},
        {"racer 0 ahead on progress passes all", [](orvane_gp_race_roster& r) { r.racers[0].lap = 128; }, 0, {0, 7, 6, 5, 4, 3, 2, 1}},
        {"a finished racer is never passed",
         [](orvane_gp_race_roster& r) { r.racers[0].lap = 130; r.racers[6].flags |= 0x20; },
         0,
         {7, 6, 0, 5, 4, 3, 2, 1}},
        // One pass in index order: racer 3 climbs to the top, then racer 6 passes racer 7.
        {"the balloons flag ranks by balloons",
         [](orvane_gp_race_roster& r) { r.racers[0].lap = 128; r.racers[7].balloons = 2; r.racers[3].balloons = 4; },
         1,
         {3, 6, 7, 5, 4, 2, 1, 0}},
    };
    for (const standings_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The update reorders the standings it starts from, so a shared kit would carry one row's
        // order into the next.
        kit k;
        c.set(*k.roster);
        ASSERT_EQ(orvane_gp_race_roster_update_standings(k.roster.get(), c.balloons), 0);
        EXPECT_TRUE(same(k.roster->standings, c.standings, 8));
        // The standings and the rank slots are two views of one order and must be changed
        // together; the slot holds twice the rank, so the last racer has 14.
        for (uint32_t rank = 0; rank < 8; ++rank) EXPECT_EQ(k.roster->racers[c.standings[rank]].rank_slot, 2 * rank);
    }
    // Battle ranks by balloons only, ties keeping their order.
    kit battle;
    battle.block.setup.route_mode = 3;
    // The kit's constructor has already set up a race, so the roster is initialised again for the
    // changed route mode to take effect.
    ASSERT_EQ(orvane_gp_race_roster_init_for_rules(battle.roster.get(), &battle.block, 0), 0);
    battle.roster->racers[0].balloons = 1;
    battle.roster->racers[2].balloons = 4;
    // The high lap must count for nothing here: racer 3 stays behind racer 1 in the expected
    // order.
    battle.roster->racers[3].lap = 200;
    ASSERT_EQ(orvane_gp_race_roster_update_standings(battle.roster.get(), 0), 0);
    const uint8_t battle_order[8] = {2, 1, 3, 0, 4, 5, 6, 7};
    EXPECT_TRUE(same(battle.roster->standings, battle_order, 8));

    // An inconsistent order is refused and changes nothing.
    kit k;
    // Racer 5 is now listed twice and racer 4 not at all, so racer 4's rank slot, 6 for rank 3,
    // leads to an entry naming another racer.
    k.roster->standings[3] = 5;
    k.roster->racers[2].lap = 200;
    const orvane_gp_race_roster before = *k.roster;
    EXPECT_EQ(update_standings_for_racer(k.roster.get(), 4, 0), 1);
    // An index past the last racer gets the same result as the broken order, and the comparison
    // below covers both calls.
    EXPECT_EQ(update_standings_for_racer(k.roster.get(), 8, 0), 1);
    EXPECT_TRUE(same(k.roster.get(), &before, sizeof before));
}

// The choice depends on the racer's place (leader, last or in between), and then on stars, local
// neighbours, levels and distances. The rows change just enough of the grid to reach one branch,
// so the order in which the conditions are tested matters as much as the limits.
TEST(GpProgress, BehaviourRowsTable) {
    struct row_case {
        const char* name;
        int racer;  // on the grid racer k has rank 7 - k
        std::function<void(orvane_gp_race_roster&)> set;
        uint8_t row;
    };
    // Grid levels: racers 7..4 have 9, 7, 5, 3; racers 3..1 have 0; racer 0 has 4. Laps 127: L = 0.
    const row_case cases[] = {
        {"finished", 5, [](orvane_gp_race_roster& r) { r.racers[5].flags |= 0x20; }, 3},
        {"star with a human ahead", 1, [](orvane_gp_race_roster& r) { r.racers[1].star_timer = 5; r.racers[4].flags |= 0x8000; }, 4},
        {"star, last", 0, [](orvane_gp_race_roster& r) { r.racers[0].star_timer = 5; }, 2},
        {"star, same cell behind", 4, [](orvane_gp_race_roster& r) { r.racers[4].star_timer = 5; }, 0},
        {"star, other cell behind", 4, [](orvane_gp_race_roster& r) { r.racers[4].star_timer = 5; r.racers[3].track_cell = 2; }, 2},
        {"haunted", 4, [](orvane_gp_race_roster& r) { r.racers[4].haunt_timer = 1; }, 3},
        {"leader with a local second and level 9", 7, [](orvane_gp_race_roster& r) { r.racers[6].local_player = 1; }, 1},
        {"leader on lap 1 at level 9", 7, [](orvane_gp_race_roster& r) { r.racers[7].lap = 128; }, 1},
        {"leader on lap 1 at level 2", 7, [](orvane_gp_race_roster& r) { r.racers[7].lap = 128; r.racers[7].ai_level = 2; }, 0},
        {"leader far ahead of the last", 7, [](orvane_gp_race_roster& r) { r.racers[7].track_cell = 20; }, 2},
        {"leader by level 9", 7, [](orvane_gp_race_roster&) {}, 1},
        {"leader by level 6", 7, [](orvane_gp_race_roster& r) { r.racers[7].ai_level = 6; }, 0},
        {"leader by level 1", 7, [](orvane_gp_race_roster& r) { r.racers[7].ai_level = 1; }, 3},
        {"leader by level 3", 7, [](orvane_gp_race_roster& r) { r.racers[7].ai_level = 3; }, 2},
        {"last behind a local racer", 0, [](orvane_gp_race_roster& r) { r.racers[1].local_player = 1; }, 1},
        {"last above the racer ahead", 0, [](orvane_gp_race_roster& r) { r.racers[0].local_player = 0; r.racers[0].ai_level = 2; }, 0x41},
        {"last close behind", 0, [](orvane_gp_race_roster& r) { r.racers[0].ai_level = 0; }, 2},
        {"last far behind the leader", 0,
         [](orvane_gp_race_roster& r) { r.racers[0].ai_level = 0; r.racers[1].track_cell = 30; r.racers[7].track_cell = 30; }, 1},
        {"last a little behind the leader", 0,
         [](orvane_gp_race_roster& r) { r.racers[0].ai_level = 0; r.racers[1].track_cell = 5; r.racers[7].track_cell = 5; }, 2},
        {"last halfway behind the leader", 0,
         [](orvane_gp_race_roster& r) { r.racers[0].ai_level = 0; r.racers[1].track_cell = 10; r.racers[7].track_cell = 10; }, 0},
        {"middle in front of a local racer", 1,
         [](orvane_gp_race_roster& r) { r.racers[1].ai_level = 7; r.racers[0].local_player = 1; }, 1},
        {"second behind a local leader far ahead", 6,
         [](orvane_gp_race_roster& r) { r.racers[7].local_player = 1; r.racers[7].track_cell = 12; }, 4},
        {"second behind a local leader close", 6, [](orvane_gp_race_roster& r) { r.racers[7].local_player = 1; }, 1},
        {"middle above the racer ahead", 2, [](orvane_gp_race_roster& r) { r.racers[2].ai_level = 1; }, 0x41},
        {"middle far below the racer behind", 2, [](orvane_gp_race_roster& r) { r.racers[1].ai_level = 4; }, 0x82},
        {"middle level with both", 2, [](orvane_gp_race_roster&) {}, 1},
        {"middle far ahead of the racer behind", 2,
         [](orvane_gp_race_roster& r) { r.racers[3].track_cell = 3; r.racers[2].track_cell = 2; }, 3},
        {"middle between them", 2,
         [](orvane_gp_race_roster& r) { r.racers[3].track_cell = 14; r.racers[2].track_cell = 10; r.racers[1].track_cell = 3; }, 0},
    };
    for (const row_case& c : cases) {
        SCOPED_TRACE(c.name);
        kit k;
        c.set(*k.roster);
        // The function is called directly, without the publishing step, so the returned value is
        // checked whole: 0x41 and 0x82 include their high bits. The 40 is the number of route
        // points.
        EXPECT_EQ(initial_rank_row(k.roster.get(), &k.roster->racers[c.racer], 40), c.row);
    }
}

// Publishing handles one racer per call, the one at the cursor, so a full round of the roster
// takes eight calls. The second half checks the finish states, which move from 0x83 through 0x84
// to 0x85.
TEST(GpProgress, PublishAndFinishTransition) {
    kit k;
    k.roster->racers[4].ai_level = 6;  // rank 3 above the racer ahead (5): row 0x41
    k.roster->cpu_items_enabled = 1;
    k.roster->cpu_item_cooldown = 2;
    k.roster->cpu_item_clock = 9;  // racer 1: CPU-driven
    EXPECT_EQ(k.roster->behaviour_cursor, 3);
    // This first call serves racer 3, moves the cursor to 4 and takes the item cooldown from 2 to
    // 1.
    cpu_roster_publish_rank_row(k.roster.get(), &k.block);
    EXPECT_EQ(k.roster->racers[3].behaviour_row, 1);  // level with both neighbours
    EXPECT_EQ(k.roster->behaviour_cursor, 4);
    EXPECT_EQ(k.roster->publish_count, 1u);
    EXPECT_EQ(k.roster->cpu_item_cooldown, 1);
    cpu_roster_publish_rank_row(k.roster.get(), &k.block);
    EXPECT_EQ(k.roster->racers[4].behaviour_row, 0x41);
    // These calls serve racers 5, 6 and 7, after which the cursor wraps to 0 instead of reaching
    // 8.
    for (int i = 0; i < 3; ++i) cpu_roster_publish_rank_row(k.roster.get(), &k.block);
    EXPECT_EQ(k.roster->behaviour_cursor, 0);
    // A marker value no row in these tests uses shows whether the next call writes to racer 0.
    k.roster->racers[0].behaviour_row = 0x55;
    cpu_roster_publish_rank_row(k.roster.get(), &k.block);  // racer 0 is skipped
    EXPECT_EQ(k.roster->racers[0].behaviour_row, 0x55);
    // The cursor moves on even past a skipped racer; otherwise it would stay on racer 0 and the
    // others would get no new rows.
    EXPECT_EQ(k.roster->behaviour_cursor, 1);

    struct finish_case {
        const char* name;
        uint16_t mode;
        uint8_t state;
        uint16_t countdown;
        bool player_finished;
        int status;
        uint8_t state_after;
        uint16_t countdown_after;
        uint32_t other_flags;
    };
    // Leaving 0x83 sets the countdown to 0, as 9 becomes 0 in the first row. In 0x84 a countdown
    // of 3 drops to 2, and one of 0 moves on to 0x85 without asking again whether the player has
    // finished. Status 4 means that nothing was advanced.
    const finish_case cases[] = {
        {"player finishes in Pallo GP", 0x100, 0x83, 9, true, 0, 0x84, 0, 0x2000},
        {"class 0x200 finishes everyone", 0x200, 0x83, 9, true, 0, 0x84, 0, 0x2030},
        {"countdown", 0x110, 0x84, 3, true, 0, 0x84, 2, 0x2000},
        {"countdown over", 0x100, 0x84, 0, false, 0, 0x85, 0, 0x2000},
        {"player still racing", 0x100, 0x83, 9, false, 4, 0x83, 9, 0x2000},
        {"Battle is not this transition", 0x800, 0x84, 3, true, 4, 0x84, 3, 0x2000},
        {"VS likewise", 0x400, 0x83, 3, true, 4, 0x83, 3, 0x2000},
        {"nothing to advance", 0x100, 0x85, 0, true, 4, 0x85, 0, 0x2000},
    };
    for (const finish_case& c : cases) {
        SCOPED_TRACE(c.name);
        kit f;
        orvane_gp_race_roster& r = *f.roster;
        r.mode = c.mode;
        r.finish_state = c.state;
        r.finish_countdown = c.countdown;
        // Only racer 0 is marked as finished, so the flags seen on another racer come from the
        // transition itself.
        if (c.player_finished) r.racers[0].flags |= 0x20;
        EXPECT_EQ(orvane_gp_race_roster_tick_finish_transition(&r), c.status);
        EXPECT_EQ(r.finish_state, c.state_after);
        EXPECT_EQ(r.finish_countdown, c.countdown_after);
        // Racer 5 stands for the rest of the field: class 0x200 adds 0x30 to its 0x2000, while the
        // other modes leave it alone.
        EXPECT_EQ(r.racers[5].flags, c.other_flags);
        // The rank is stored on the step out of 0x83, so only those rows check it. Racer 0 is last
        // on the grid, which is rank 7 counting from 0.
        if (c.status == 0 && c.state == 0x83) { EXPECT_EQ(r.player_final_rank, 7); }
    }
    EXPECT_EQ(orvane_gp_race_roster_tick_finish_transition(nullptr), 1);
}
