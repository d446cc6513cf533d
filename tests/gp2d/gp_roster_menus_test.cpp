// menus.pack's Grand Prix cup 0 and its Battle arena: courses 2 to 4 drive like course 1, and
// course 5 opens as an arena of four karts with Battle odds and two item boxes.
#include <gtest/gtest.h>

#include "gp_course_kit.h"
#include "pack/course_open.h"
#include "gp2d/gp_items.h"
#include "gp2d/gp_progress.h"
#include "gp2d/gp_roster.h"
#include "support/allocation_counter.h"
#include "support/fixture_pack.h"
#include "support/menus_pack.h"

// Opens courses 2 to 5 from the pack that TOVA_MENUS_PACK names. The first three go through the
// shared race check; the last is followed from its rules to a four-kart roster, its start grid and
// its item draws. The pack must load before a course can be opened, and the roster must be
// initialised before the grid is applied.
TEST(GpRosterMenus, CupCoursesAndTheArena) {
    ASSERT_NE(menus_pack_path(), nullptr) << "TOVA_MENUS_PACK is not set: run this test through ctest";
    const std::unique_ptr<fixture_pack_file> pack = fixture_pack_load(menus_pack_path());
    ASSERT_EQ(pack->status, 0);
    for (uint32_t id = 2; id <= 4; ++id) {
        SCOPED_TRACE(id);
        auto course = gp_open_course(&pack->view, id);
        ASSERT_EQ(course->status, 0);
        EXPECT_EQ(course->rules->setup.record_key.words[0], id);
        gp_expect_ready_race(*course);
    }

    auto arena = gp_open_course(&pack->view, 5);
    ASSERT_EQ(arena->status, 0);
    const orvane_race_rules& rules = *arena->rules;
    EXPECT_EQ(rules.setup.route_mode, 3u);
    EXPECT_EQ(rules.setup.lap_count, 0);
    // This stops the test on a wrong count, since start_grid[3] is read below.
    ASSERT_EQ(rules.start_grid_count, 4u);
    EXPECT_EQ(rules.item_box_count, 2u);
    ASSERT_NE(rules.balloon_item_tables, nullptr);
    const uint8_t slot = static_cast<uint8_t>(rules.setup.record_key.words[6]);
    ASSERT_EQ(orvane_gp_race_roster_init_for_rules(arena->roster.get(), &arena->block, slot), 0);
    EXPECT_EQ(arena->roster->racer_count, 4);
    EXPECT_EQ(arena->roster->mode, 0x800);
    // The order is the identity, so racer 3 must stand exactly on grid slot 3.
    const uint8_t arena_order[4] = {0, 1, 2, 3};
    ASSERT_EQ(orvane_gp_race_roster_apply_course_grid(arena->roster.get(), rules.start_grid, arena_order), 0);
    EXPECT_EQ(arena->roster->racers[3].position_x_q16, rules.start_grid[3].x_q16);
    // One state runs through all four draws, so each balloon count draws from where the last one
    // left off.
    uint32_t state = 0;
    for (uint8_t balloons = 0; balloons < 4; ++balloons) {
        const uint16_t code = orvane_gp_item_select_battle(rules.balloon_item_tables, balloons, 8, &state);
        EXPECT_GE(code, 0x1000);
        EXPECT_LE(code, 0x100C);
    }
}
