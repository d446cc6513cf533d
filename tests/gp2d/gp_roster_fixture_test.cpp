// The Grand Prix roster on fixture.pack's course: the race rules lend everything the roster
// reads, the racers take the course grid, and every racer's progress, rank and behaviour row
// come out of the course's own tables.
#include <gtest/gtest.h>

#include "gp_course_kit.h"
#include "pack/course_open.h"
#include "gp2d/gp_items.h"
#include "gp2d/gp_progress.h"
#include "gp2d/gp_roster.h"
#include "support/allocation_counter.h"
#include "support/fixture_pack.h"

TEST(GpRosterFixture, TheFixtureCourseIsReadyForAGrandPrix) {
    ASSERT_NE(fixture_pack_path(), nullptr) << "TOVA_FIXTURE_PACK is not set: run this test through ctest";
    const std::unique_ptr<fixture_pack_file> pack = fixture_pack_load(fixture_pack_path());
    ASSERT_EQ(pack->status, 0);
    auto course = gp_open_course(&pack->view, FIXTURE_PACK_COURSE_ID);
    ASSERT_EQ(course->status, 0);
    gp_expect_ready_race(*course);
    // The item vocabulary's tables are there too: Battle odds and the three CPU item tables.
    EXPECT_NE(course->rules->balloon_item_tables, nullptr);
    EXPECT_EQ(course->rules->cpu_item_table_count, 3u);
    EXPECT_EQ(course->rules->item_box_count, 2u);
}
