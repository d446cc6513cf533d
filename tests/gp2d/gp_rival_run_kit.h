// The long run of seven rivals around a hand-moved player on a course of a test pack: every CPU
// racer finishes the course's laps within 60,000 ticks, the standings stay a permutation of the
// eight racers every tick, nothing allocates during a tick, and a twin run ticked alike keeps
// the same roster identity all the way, while one byte of a rival's speed changed in a third
// run shows in its identity from that tick on.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "gp2d/gp_roster_identity.h"
#include "gp2d/gp_roster_tick.h"
#include "support/allocation_counter.h"
#include "support/gp_rival_run.h"

constexpr uint32_t GP_RIVAL_RUN_TICK_LIMIT = 60000;

// The route section of `course_id` in `pack` holds the same bytes as the one in `entries`: the
// pack the rivals race is the written test pack but for its routes.
inline void gp_expect_same_route(const orvane_asset_pack& pack, const std::vector<raw_pack_entry>& entries,
                                 uint32_t course_id) {
    orvane_asset_pack_section s{};
    ASSERT_EQ(orvane_asset_pack_find_section(&pack, ORVANE_KIND_ROUTE, course_id, &s), 0);
    for (const raw_pack_entry& e : entries) {
        if (e.kind == ORVANE_KIND_ROUTE && e.content_id == course_id) {
            EXPECT_EQ(std::vector<uint8_t>(s.data, s.data + s.size), e.payload);
        }
    }
}

// Ticks at which a third run, ticked alike so far, gets one byte of a rival's speed changed,
// and how long it is followed afterwards.
constexpr uint32_t GP_RIVAL_RUN_CHANGE_TICK = 600;
constexpr uint32_t GP_RIVAL_RUN_CHANGE_FOLLOW = 20;

inline void gp_expect_rivals_finish(const orvane_asset_pack* pack, uint32_t course_id) {
    gp_rival_run run, twin, changed;
    ASSERT_EQ(gp_rival_run_open(&run, pack, course_id), 0);
    ASSERT_EQ(gp_rival_run_open(&twin, pack, course_id), 0);
    ASSERT_EQ(gp_rival_run_open(&changed, pack, course_id), 0);
    ASSERT_GT(run.block.setup.lap_count, 0);
    ASSERT_TRUE(gp_rival_run_standings_ok(*run.roster));
    std::array<uint32_t, 8> finished_at{};
    uint32_t finished = 0;
    uint64_t allocations = 0;
    for (uint32_t tick = 0; tick < GP_RIVAL_RUN_TICK_LIMIT && finished < 7; ++tick) {
        allocation_count_begin();
        const int status = gp_rival_run_tick(&run);
        allocations += allocation_count_end();
        ASSERT_EQ(status, 0) << "tick " << tick;
        ASSERT_EQ(gp_rival_run_tick(&twin), 0) << "twin, tick " << tick;
        ASSERT_TRUE(gp_rival_run_standings_ok(*run.roster)) << "tick " << tick;
        const uint64_t identity = orvane_gp_race_roster_identity(run.roster.get());
        ASSERT_EQ(identity, orvane_gp_race_roster_identity(twin.roster.get())) << "tick " << tick;
        if (tick < GP_RIVAL_RUN_CHANGE_TICK + GP_RIVAL_RUN_CHANGE_FOLLOW) {
            if (tick == GP_RIVAL_RUN_CHANGE_TICK) changed.roster->racers[3].speed_q16 ^= 0x800000;  // one byte: 128 speed units
            ASSERT_EQ(gp_rival_run_tick(&changed), 0) << "changed run, tick " << tick;
            if (tick < GP_RIVAL_RUN_CHANGE_TICK)
                ASSERT_EQ(orvane_gp_race_roster_identity(changed.roster.get()), identity) << "tick " << tick;
            else
                EXPECT_NE(orvane_gp_race_roster_identity(changed.roster.get()), identity) << "tick " << tick;
        }
        for (uint32_t k = 1; k < 8; ++k) {
            if (finished_at[k] == 0 && (run.roster->racers[k].flags & ORVANE_GP_RACER_FINISHED) != 0) {
                finished_at[k] = tick + 1;
                ++finished;
            }
        }
    }
    EXPECT_EQ(allocations, 0u);
    for (uint32_t k = 1; k < 8; ++k) EXPECT_NE(finished_at[k], 0u) << "racer " << k << " has not finished";
    // The player went round too: it crossed the finish line at least once.
    EXPECT_GE(run.roster->racers[0].lap, 128);
}
