// Seven rivals race the courses of menus.pack's cup 0 around a hand-moved player and all of
// them finish every course.
#include <gtest/gtest.h>

#include "gp_rival_run_kit.h"
#include "pack/course_open.h"
#include "gp2d/gp_roster_tick.h"
#include "support/allocation_counter.h"
#include "support/fixture_pack.h"
#include "support/menus_pack.h"

// Runs the same race check on each course of the cup in turn. All routes are compared with the
// written pack first, and then one image with replaced routes serves every race.
TEST(GpRivalRunMenus, EveryRivalFinishesTheCupCourses) {
    ASSERT_NE(menus_pack_path(), nullptr) << "TOVA_MENUS_PACK is not set: run this test through ctest";
    const std::unique_ptr<fixture_pack_file> written = fixture_pack_load(menus_pack_path());
    ASSERT_EQ(written->status, 0);
    const std::vector<raw_pack_entry> entries = menus_pack_entries();
    // This list chooses both the routes to replace and the courses to race, so a course added here
    // is covered by both steps.
    const std::vector<uint32_t> cup = {2, 3, 4};
    for (const uint32_t id : cup) gp_expect_same_route(written->view, entries, id);
    const std::vector<uint8_t> image = gp_rival_run_exit_route_pack(entries, cup);
    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(image.data(), image.size(), &pack), 0);
    for (const uint32_t id : cup) {
        // The race check is shared by all courses, and the trace adds the course id to its failure
        // messages.
        SCOPED_TRACE(id);
        gp_expect_rivals_finish(&pack, id);
    }
}
