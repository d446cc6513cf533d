// Seven rivals race fixture.pack's course around a hand-moved player and all of them finish.
#include <gtest/gtest.h>

#include "gp_rival_run_kit.h"
#include "pack/course_open.h"
#include "gp2d/gp_roster_tick.h"
#include "support/allocation_counter.h"
#include "support/fixture_pack.h"

// Checks that the written pack and the entries in memory hold the same route, then builds a second
// pack from those entries with the course's route replaced and races on that one. The pack path
// comes from the environment, so a missing one stops the test before anything is loaded.
TEST(GpRivalRunFixture, EveryRivalFinishesTheCourse) {
    ASSERT_NE(fixture_pack_path(), nullptr) << "TOVA_FIXTURE_PACK is not set: run this test through ctest";
    const std::unique_ptr<fixture_pack_file> written = fixture_pack_load(fixture_pack_path());
    ASSERT_EQ(written->status, 0);
    const std::vector<raw_pack_entry> entries = fixture_pack_entries();
    gp_expect_same_route(written->view, entries, FIXTURE_PACK_COURSE_ID);
    const std::vector<uint8_t> image = gp_rival_run_exit_route_pack(entries, {FIXTURE_PACK_COURSE_ID});
    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(image.data(), image.size(), &pack), 0);
    gp_expect_rivals_finish(&pack, FIXTURE_PACK_COURSE_ID);
}
