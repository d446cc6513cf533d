// The Grand Prix roster's initialisers: rules, local players and the course grid; and the cup
// AI setup that the rules initialiser runs.
#include "gp2d/gp_roster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "gp_roster_kit.h"
#include "support/allocation_counter.h"

namespace {

// Checks how a roster is filled from a setup block, then rearranged by a course grid or by local
// players, and how the cup AI setup derives levels and a route tier from it. The kit builds a
// table, a block and an initialised roster, with route mode 3 selecting Battle. Tests change that
// roster and call one step at a time. Refused calls are judged against a snapshot, because a
// refusal must leave the roster as it was.
struct kit {
    std::array<uint8_t, ORVANE_GP_LINEUP_TABLE_SIZE> lineup = gp_kit_lineup();
    std::unique_ptr<orvane_gp_race_roster> roster = std::make_unique<orvane_gp_race_roster>();
    orvane_gp_setup_block block;
    // The block reads lineup.data() here, so lineup must remain declared before block.
    explicit kit(uint32_t route_mode = 1, uint8_t slot = 0) : block(gp_kit_block(lineup.data(), route_mode)) {
        EXPECT_EQ(orvane_gp_race_roster_init_for_rules(roster.get(), &block, slot), ORVANE_GP_ROSTER_OK);
    }
};

// A bytewise comparison also covers fields that no test names, so a stray write anywhere in the
// roster is caught.
bool same(const orvane_gp_race_roster& a, const orvane_gp_race_roster& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(GpRoster, RulesInitialiserLaysEightKartsBehindTheStart) {
    for (uint8_t slot : {0, 3, 7}) {
        SCOPED_TRACE(slot);
        allocation_count_begin();
        kit k(1, slot);
        (void)allocation_count_end();  // the kit's own roster allocation
        const orvane_gp_race_roster& r = *k.roster;
        for (uint32_t i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            const orvane_gp_racer& racer = r.racers[i];
            // A line-up row is read backwards, from byte 7 - i. For slot 3 and racer 5 that is
            // byte 24 + 2, which holds (3 + 7 - 2) & 7 = 0, the same as (3 + 5) & 7.
            EXPECT_EQ(racer.character, k.lineup[8 * slot + 7 - i]);
            EXPECT_EQ(racer.character, (slot + i) & 7);
            // The status word comes from the table entry of the character, not of the racer index;
            // character 7 gives 0x8017.
            EXPECT_EQ(racer.status_word, ((slot + i) & 7) | 0x10 | (((slot + i) & 7) == 7 ? 0x8000 : 0));
            // Rank slots are twice the rank. Racer 0 holds 14 and starts last, racer 7 holds 0 and
            // starts first.
            EXPECT_EQ(racer.rank_slot, (7 - i) * 2);
            EXPECT_EQ(racer.grid_slot, (7 - i) * 2);
            EXPECT_EQ(racer.heading, 0x1234);
            EXPECT_EQ(racer.facing, 0x1234);
            EXPECT_EQ(racer.balloons, 3);
            EXPECT_EQ(racer.coins, 5);
            EXPECT_EQ(racer.lap, 127);
            EXPECT_EQ(racer.view_distance, 256 + 92 * i);
            EXPECT_EQ(racer.recovery_event_flags, 3);
            EXPECT_EQ(racer.flags, i == 0 ? 0x8000u : 0x2000u);
            EXPECT_EQ(racer.source_speed_variant_19b, (i == 1 || i == 2) ? 2 : 0);
        }
        // The start is at (500, 300). Racer 0 stands 20 to one side and 176 behind it, racer 7 20
        // to the other side and 8 behind.
        EXPECT_EQ(r.racers[0].position_x_q16, 520 << 16);
        EXPECT_EQ(r.racers[0].position_y_q16, 476 << 16);
        EXPECT_EQ(r.racers[7].position_x_q16, 480 << 16);
        EXPECT_EQ(r.racers[7].position_y_q16, 308 << 16);
        // Standings are the inverse of the ranks: the index is the rank and the value is the
        // racer, so both must change together.
        const uint8_t standings[8] = {7, 6, 5, 4, 3, 2, 1, 0};
        EXPECT_EQ(std::memcmp(r.standings, standings, 8), 0);
        // The high byte is the lap, 127 or 0x7F. For racer 0 the low byte is 5, from the start
        // checkpoint 0x0105; racer 1 begins at 0.
        EXPECT_EQ(r.racers[0].max_progress, 0x7F05);
        EXPECT_EQ(r.racers[1].max_progress, 0x7F00);
        EXPECT_EQ(r.racers[0].track_cell, 5);
        EXPECT_EQ(r.racers[0].track_cell_valid, 1);
        EXPECT_EQ(r.behaviour_cursor, 3);
        EXPECT_EQ(r.course_id, 1u);
        // The roster points at the caller's table and does not copy it, so the table must outlive
        // the roster.
        EXPECT_EQ(r.driver_table, k.lineup.data());
        // An eight-kart race stores 0 as its count; Battle stores 4 and a two-player VS race 2.
        // Code that loops up to racer_count must allow for this.
        EXPECT_EQ(r.racer_count, 0);
        EXPECT_EQ(r.mode, 0);
        // The neutral cup AI call on this grid.
        const uint16_t levels[8] = {4, 0, 0, 0, 3, 5, 7, 9};
        // Racer 7 leads the grid and gets 9; the next CPU racers get 7, 5 and 3 and the remaining
        // ones 0. Racer 0 has a fixed 4.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(r.racers[i].ai_level, levels[i]);
        EXPECT_EQ(r.route_tier, 0);
    }
}

TEST(GpRoster, BattleKeepsFourKartsAndEmptySlots) {
    kit k(3);
    const orvane_gp_race_roster& r = *k.roster;
    EXPECT_EQ(r.racer_count, 4);
    EXPECT_EQ(r.mode, 0x800);
    EXPECT_EQ(r.battle_state, 3);
    // Unlike the race, Battle ranks its karts in index order, and the unused slots keep their own
    // ranks too.
    const uint8_t standings[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(std::memcmp(r.standings, standings, 8), 0);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(r.racers[i].rank_slot, 2 * i);
    // Only the two fields set in the loop may differ from zero in an unused slot, so the
    // comparison covers the whole struct.
    orvane_gp_racer empty{};
    for (uint32_t i = 4; i < 8; ++i) {
        empty.flags = 0x20;
        empty.rank_slot = static_cast<uint16_t>(2 * i);
        EXPECT_EQ(std::memcmp(&r.racers[i], &empty, sizeof empty), 0);
    }
    EXPECT_EQ(r.racers[3].lap, 127);
}

TEST(GpRoster, RefusalsLeaveTheRosterByteIdentical) {
    kit k;
    // Each bad block is a copy of the valid one with a single field spoiled, so nothing else can
    // be the reason for the refusal.
    orvane_gp_setup_block no_course = k.block;
    no_course.setup.record_key.words[0] = 0;
    orvane_gp_setup_block no_table = k.block;
    no_table.setup.rival_class_rows = nullptr;
    struct init_case {
        const char* name;
        const orvane_gp_setup_block* block;
        uint8_t slot;
    };
    const init_case inits[] = {{"zero course id", &no_course, 0}, {"no line-up table", &no_table, 0}, {"slot 8", &k.block, 8}, {"no setup", nullptr, 0}};
    for (const init_case& c : inits) {
        SCOPED_TRACE(c.name);
        // The roster already holds a race at this point. A refused initialisation must keep it and
        // not clear it first.
        const orvane_gp_race_roster before = *k.roster;
        EXPECT_EQ(orvane_gp_race_roster_init_for_rules(k.roster.get(), c.block, c.slot), 1);
        EXPECT_TRUE(same(*k.roster, before));
    }
    EXPECT_EQ(orvane_gp_race_roster_init_for_rules(nullptr, &k.block, 0), 1);

    orvane_start_grid_slot grid[8];
    for (int s = 0; s < 8; ++s) grid[s] = {(100 + s) << 16, (200 + s) << 16, static_cast<uint32_t>(0x100 * s)};
    orvane_start_grid_slot bad_heading[8];
    std::memcpy(bad_heading, grid, sizeof grid);
    // 0x10000 is the first heading that does not fit in 16 bits. It sits at slot 6, so a call that
    // moved karts while still checking would be caught with the earlier ones already moved.
    bad_heading[6].heading = 0x10000;
    struct grid_case {
        const char* name;
        const orvane_start_grid_slot* grid;
        uint8_t order[8];
    };
    // Both bad orders go wrong only in their last entry, for the same reason: the whole order has
    // to be checked before the first write.
    const grid_case grids[] = {
        {"repeated slot", grid, {0, 1, 2, 3, 4, 5, 6, 6}},
        {"slot 8", grid, {0, 1, 2, 3, 4, 5, 6, 8}},
        {"heading above 0xFFFF", bad_heading, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const grid_case& c : grids) {
        SCOPED_TRACE(c.name);
        const orvane_gp_race_roster before = *k.roster;
        EXPECT_EQ(orvane_gp_race_roster_apply_course_grid(k.roster.get(), c.grid, c.order), 1);
        EXPECT_TRUE(same(*k.roster, before));
    }
    // Battle: a slot at or above the racer count of 4.
    kit battle(3);
    // Slot 4 exists in the eight-entry grid, but a Battle roster accepts slots 0 to 3 only.
    const uint8_t order[4] = {0, 1, 2, 4};
    const orvane_gp_race_roster before = *battle.roster;
    EXPECT_EQ(orvane_gp_race_roster_apply_course_grid(battle.roster.get(), grid, order), 1);
    EXPECT_TRUE(same(*battle.roster, before));

    const uint8_t chars[4] = {1, 2, 3, 4};
    kit moved;
    moved.roster->racers[1].rank_slot = 4;  // racer 1 no longer at rank 1
    moved.roster->racers[2].rank_slot = 2;
    const orvane_gp_race_roster moved_before = *moved.roster;
    // A count of 2 is accepted in CourseGridAndLocalPlayers, where racer k holds rank slot 2 * k.
    // Here racer 1 holds 4, so even that count is refused.
    for (uint8_t count : {1, 2, 5}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(orvane_gp_race_roster_set_locals(moved.roster.get(), chars, count), 1);
        EXPECT_TRUE(same(*moved.roster, moved_before));
    }
    EXPECT_STREQ(orvane_gp_roster_status_name(0), "ok");
    EXPECT_STREQ(orvane_gp_roster_status_name(1), "invalid_argument");
    EXPECT_STREQ(orvane_gp_roster_status_name(2), "unsupported_course");
    EXPECT_STREQ(orvane_gp_roster_status_name(3), "route_lookup_failed");
    EXPECT_STREQ(orvane_gp_roster_status_name(4), "item_ineligible");
    // 5 is past the last status; the function answers with a fixed name and not a null pointer.
    EXPECT_STREQ(orvane_gp_roster_status_name(5), "invalid_status");
}

TEST(GpRoster, CourseGridAndLocalPlayers) {
    kit k;
    orvane_start_grid_slot grid[8];
    for (int s = 0; s < 8; ++s) grid[s] = {(100 + s) << 16, (200 + s) << 16, static_cast<uint32_t>(0x100 * s)};
    // The entry for a racer is its grid slot and also its rank. Racer 0 takes slot 7, which gives
    // x = 100 + 7, heading 0x700 and rank slot 14; racer 1 takes slot 0 and leads.
    const uint8_t order[8] = {7, 0, 1, 2, 3, 4, 5, 6};
    allocation_count_begin();
    ASSERT_EQ(orvane_gp_race_roster_apply_course_grid(k.roster.get(), grid, order), 0);
    EXPECT_EQ(allocation_count_end(), 0u);
    const orvane_gp_race_roster& r = *k.roster;
    EXPECT_EQ(r.racers[0].position_x_q16, 107 << 16);
    EXPECT_EQ(r.racers[0].heading, 0x700);
    EXPECT_EQ(r.racers[0].rank_slot, 14);
    EXPECT_EQ(r.racers[1].rank_slot, 0);
    EXPECT_EQ(r.standings[0], 1);
    EXPECT_EQ(r.standings[7], 0);

    // VS takes the course grid in index order first, so racer k stands at rank k.
    kit vs;
    const uint8_t identity[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    // This step cannot be left out: the initialiser alone ranks the karts in reverse, and
    // set_locals needs them in index order.
    ASSERT_EQ(orvane_gp_race_roster_apply_course_grid(vs.roster.get(), grid, identity), 0);
    const uint8_t chars[4] = {9, 2, 0, 0};
    ASSERT_EQ(orvane_gp_race_roster_set_locals(vs.roster.get(), chars, 2), 0);
    const orvane_gp_race_roster& v = *vs.roster;
    EXPECT_EQ(v.racer_count, 2);
    EXPECT_EQ(v.racers[0].character, 1);  // above 7 becomes 1
    EXPECT_EQ(v.racers[1].character, 2);
    EXPECT_EQ(v.racers[1].local_player, 1);
    EXPECT_EQ(v.racers[1].flags, 0x8000u);
    EXPECT_EQ(v.racers[1].status_word, 2 | 0x10);
    // The racers beyond the two players are emptied and flagged 0x20, but keep distinct ranks so
    // that the standings remain a full permutation.
    for (uint32_t i = 2; i < 8; ++i) {
        EXPECT_EQ(v.racers[i].flags, 0x20u);
        EXPECT_EQ(v.racers[i].rank_slot, 2 * i);
        EXPECT_EQ(v.racers[i].character, 0);
        EXPECT_EQ(v.standings[i], i);
    }
}

TEST(GpCupAi, LevelsAndTiersTable) {
    struct ai_case {
        const char* name;
        uint8_t points[8];
        uint8_t race_index;
        uint8_t engine_class;
        bool player_first;  // racer 0 leads the standings instead of trailing
        uint16_t levels[8];
        uint8_t tier;
    };
    // A CPU racer in first place gets 8 + C + B, and the next two get 2 less each time. With C = 1
    // and B = 2 that is 11, 9, 7; the fourth gets 5 and the rest B = 2. When the player leads, the
    // fourth CPU racer gets 2 + B instead. The tier looks at the player's lead over the best CPU
    // racer: at race index 1, a lead of 2 gives tier 0 and 3 gives tier 1.
    const ai_case cases[] = {
        {"neutral call on the grid", {}, 0, 0, false, {4, 0, 0, 0, 3, 5, 7, 9}, 0},
        {"race 0 orders by standings even with points", {0, 9, 8, 7, 6, 5, 4, 3}, 0, 0, false, {4, 0, 0, 0, 3, 5, 7, 9}, 0},
        // Points 0..7 by index: racer 7 first, ... racer 0 last; C = 1, B = 2 (class 1).
        {"race 1 orders by points", {0, 1, 2, 3, 4, 5, 6, 7}, 1, 1, false, {4, 2, 2, 2, 5, 7, 9, 11}, 0},
        {"race 5 acts as race 1", {0, 1, 2, 3, 4, 5, 6, 7}, 5, 1, false, {4, 2, 2, 2, 5, 7, 9, 11}, 0},
        {"class 3 adds nothing", {0, 1, 2, 3, 4, 5, 6, 7}, 2, 3, false, {4, 0, 0, 0, 4, 6, 8, 10}, 0},
        // The player leads on points: CPU racers 1..7 in index order (ties keep the earlier).
        {"lead 3 gives tier 1", {10, 7, 7, 0, 0, 0, 0, 0}, 1, 0, false, {4, 9, 7, 5, 2, 0, 0, 0}, 1},
        {"lead 9 gives tier 2", {20, 11, 0, 0, 0, 0, 0, 0}, 3, 0, false, {4, 11, 9, 7, 2, 0, 0, 0}, 2},
        {"lead 2 gives tier 0", {9, 7, 0, 0, 0, 0, 0, 0}, 1, 0, false, {4, 9, 7, 5, 2, 0, 0, 0}, 0},
        {"player at position 0: next CPU gets 8 + C + B", {}, 0, 2, true, {4, 13, 11, 9, 6, 4, 4, 4}, 0},
    };
    for (const ai_case& c : cases) {
        SCOPED_TRACE(c.name);
        kit k;
        // Only rank_slot is turned round, not the standings array, so the expected levels also
        // show that the order is read from rank_slot.
        if (c.player_first)
            for (uint32_t i = 0; i < 8; ++i) k.roster->racers[i].rank_slot = static_cast<uint16_t>(2 * i);
        ASSERT_EQ(orvane_gp_race_roster_apply_cup_ai_setup(k.roster.get(), c.points, c.race_index, c.engine_class), 0);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(k.roster->racers[i].ai_level, c.levels[i]) << "racer " << i;
        EXPECT_EQ(k.roster->route_tier, c.tier);
    }
}

TEST(GpCupAi, RefusalsChangeNothing) {
    const uint8_t points[8] = {9, 1, 2, 3, 4, 5, 6, 7};
    struct refusal {
        const char* name;
        void (*spoil)(orvane_gp_race_roster&);
        uint8_t engine_class;
    };
    // Class 4 and rank slot 16 are the first values past their ranges. In the shared rank row,
    // racer 3 holds slot 8 and racer 2 gets 9: the numbers differ, but both halve to rank 4.
    const refusal cases[] = {
        {"class 4", [](orvane_gp_race_roster&) {}, 4},
        {"Battle roster", [](orvane_gp_race_roster& r) { r.racer_count = 4; }, 0},
        {"VS roster", [](orvane_gp_race_roster& r) { r.racer_count = 2; }, 0},
        {"racer 0 not local", [](orvane_gp_race_roster& r) { r.racers[0].local_player = 0; }, 0},
        {"a CPU racer local", [](orvane_gp_race_roster& r) { r.racers[3].local_player = 1; }, 0},
        {"rank slot 16", [](orvane_gp_race_roster& r) { r.racers[2].rank_slot = 16; }, 0},
        {"shared rank", [](orvane_gp_race_roster& r) { r.racers[2].rank_slot = r.racers[3].rank_slot + 1; }, 0},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        kit k;
        c.spoil(*k.roster);
        // Taken after spoil, so that only changes made by the refused call count.
        const orvane_gp_race_roster before = *k.roster;
        EXPECT_EQ(orvane_gp_race_roster_apply_cup_ai_setup(k.roster.get(), points, 1, c.engine_class), 1);
        EXPECT_TRUE(same(*k.roster, before));
    }
    kit k;
    EXPECT_EQ(orvane_gp_race_roster_apply_cup_ai_setup(k.roster.get(), nullptr, 0, 0), 1);
    EXPECT_EQ(orvane_gp_race_roster_apply_cup_ai_setup(nullptr, points, 0, 0), 1);
}
