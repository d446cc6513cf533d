// Opening a course of a test pack for the Grand Prix roster, and the checks that show the
// course is ready for one: the roster initialises from its rules, takes its grid, and every
// racer's progress is found on every route tier.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "pack/course_open.h"
#include "gp2d/gp_items.h"
#include "gp2d/gp_progress.h"
#include "gp2d/gp_roster.h"
#include "support/allocation_counter.h"
#include "support/fixture_pack.h"

struct gp_opened_course {
    std::unique_ptr<orvane_recovered_race> race = std::make_unique<orvane_recovered_race>();
    std::unique_ptr<orvane_race_rules> rules = std::make_unique<orvane_race_rules>();
    std::unique_ptr<orvane_gp_race_roster> roster = std::make_unique<orvane_gp_race_roster>();
    orvane_gp_setup_block block{};
    int status = -1;
};

inline std::unique_ptr<gp_opened_course> gp_open_course(const orvane_asset_pack* pack, uint32_t course_id) {
    auto c = std::make_unique<gp_opened_course>();
    orvane_content_selection selection{};
    if (orvane_content_registry_select(pack, course_id, 1, &selection) != ORVANE_CONTENT_OK) return c;
    c->status = orvane_course_open_race(pack, &selection, c->race.get(), c->rules.get(), 0);
    c->block.setup = c->rules->setup;
    c->block.tables = c->rules->roster_tables;
    return c;
}

// Every racer of the course grid finds its route cell on every route tier, and the standings
// and behaviour rows follow without a failure or an allocation.
inline void gp_expect_ready_race(gp_opened_course& c) {
    const orvane_race_rules& rules = *c.rules;
    ASSERT_NE(rules.setup.rival_class_rows, nullptr);
    ASSERT_NE(rules.setup.class_motion_profile, nullptr);
    ASSERT_NE(rules.setup.cpu_target_rows, nullptr);
    EXPECT_EQ(rules.setup.variant_count, 2u);
    EXPECT_EQ(rules.setup.route_start_mask, 7);
    EXPECT_EQ(rules.roster_tables.cpu_turn_length, 8u);
    EXPECT_EQ(rules.roster_tables.boost_speed_length, 28u);
    ASSERT_EQ(rules.start_grid_count, 8u);
    ASSERT_NE(rules.roulette_rules, nullptr);
    ASSERT_NE(rules.player_item_odds, nullptr);
    const uint8_t slot = static_cast<uint8_t>(rules.setup.record_key.words[6]);
    ASSERT_EQ(orvane_gp_race_roster_init_for_rules(c.roster.get(), &c.block, slot), 0);
    EXPECT_EQ(c.roster->racers[0].character, rules.setup.rival_class_rows[8 * slot + 7]);
    const uint8_t first_race[8] = {7, 6, 5, 4, 3, 2, 1, 0};
    ASSERT_EQ(orvane_gp_race_roster_apply_course_grid(c.roster.get(), rules.start_grid, first_race), 0);
    uint32_t failed = 0;     // progress updates that failed
    uint32_t off_route = 0;  // racers found off the raster or the route
    allocation_count_begin();
    for (uint8_t tier = 0; tier < 3; ++tier) {
        for (uint32_t k = 0; k < 8; ++k) {
            orvane_gp_racer& r = c.roster->racers[k];
            r.pixel_y = static_cast<int16_t>(r.position_y_q16 >> 16);
            if (orvane_gp_race_roster_track_progress(&r, &c.block, rules.driver_tables.raster, tier) != 0) ++failed;
            if ((r.flags & 3u) != 0) ++off_route;
        }
    }
    const int standings = orvane_gp_race_roster_update_standings(c.roster.get(), 0);
    for (int i = 0; i < 8; ++i) cpu_roster_publish_rank_row(c.roster.get(), &c.block);
    uint32_t state = 0;
    const uint16_t code = orvane_gp_item_select_player(rules.player_item_odds, rules.roulette_rules, 0, 3, 8, &state);
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(off_route, 0u);
    EXPECT_EQ(standings, 0);
    EXPECT_GE(code, 0x1000);
    EXPECT_LE(code, 0x100C);
}
