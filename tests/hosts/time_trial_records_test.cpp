/*
 * Checks loading and erasing of a course's record files against real files in a temporary
 * directory. The fixture opens the test course once to learn its record key, because a stored
 * ghost counts as usable only under a matching key and mod identity. The loading test then writes
 * files through the store functions, loads them again and compares the statuses and the ghost
 * choice bits drawn from them. Across these checks status 0 is a usable file, 1 a missing one and
 * 4 one made for other content.
 */
#include "hosts/time_trial_records.h"

#include <gtest/gtest.h>

#include "pack/content_registry.h"
#include "pack/course_open.h"
#include "pack/recovered_race.h"
#include "record_files_kit.h"
#include "support/fixture_pack.h"

namespace {

using namespace record_kit;

class RecordsScreen : public ::testing::Test {
protected:
    void SetUp() override {
        pack_ = fixture_pack_build();
        ASSERT_EQ(pack_->status, 0);
        orvane_content_selection selection{};
        ASSERT_EQ(orvane_content_registry_select(&pack_->view, FIXTURE_PACK_COURSE_ID, 1, &selection), 0);
        // The race and rules live only as long as this function; the key is copied out and the
        // target times are reduced to a flag.
        auto race = std::make_unique<orvane_recovered_race>();
        auto rules = std::make_unique<orvane_race_rules>();
        ASSERT_EQ(orvane_course_open_race(&pack_->view, &selection, race.get(), rules.get(), 0), 0);
        key_ = rules->setup.record_key;
        has_targets_ = rules->default_records != nullptr;
    }
    std::unique_ptr<fixture_pack_file> pack_;
    orvane_time_trial_record_key key_{};
    bool has_targets_ = false;
};

TEST_F(RecordsScreen, LoadsTheCourseFilesAndGivesGhostChoices) {
    temp_dir dir;
    identity_scope scope;
    auto records = std::make_unique<orvane_time_trial_records>();
    ASSERT_EQ(orvane_time_trial_records_load(&pack_->view, 1, 1, dir.path().c_str(), records.get()), 1);
    EXPECT_EQ(records->course, 1u);
    EXPECT_EQ(records->personal_best_status, 1u);
    EXPECT_EQ(records->ghost_status, 1u);
    EXPECT_EQ(records->received_count, 0);
    EXPECT_EQ(records->board_valid, has_targets_ ? 1 : 0);
    EXPECT_EQ(orvane_time_trial_records_ghost_choices(records.get()), 0);

    // Building the block from the course's own key is what lets the files written below load with
    // status 0.
    const orvane_time_trial_record_key_block block{key_, 0};
    orvane_personal_best_table table;
    uint32_t new_best = 0;
    ASSERT_EQ(orvane_personal_best_update_table(dir.file("course-1-solo.pb").c_str(), &block, 3000, 900, &table, &new_best), 0u);
    orvane_time_trial_ghost_record stored;
    // This one save accounts for both results checked later: the course's own ghost with time 30
    // and the single library entry.
    ASSERT_EQ(orvane_time_trial_ghost_library_save(dir.path().c_str(), &block, ghost(1, 0, 30, 0).get(), &stored), 0u);
    ASSERT_EQ(orvane_time_trial_ghost_store_replace(dir.file("received-1.ghost").c_str(), &key_, ghost(1, 0, 32).get(), &stored), 0u);
    const auto other = key(9, 0);  // a course this pack does not have
    ASSERT_EQ(orvane_time_trial_ghost_store_replace(dir.file("received-2.ghost").c_str(), &other, ghost(9, 0, 32).get(), &stored), 0u);

    ASSERT_EQ(orvane_time_trial_records_load(&pack_->view, 1, 1, dir.path().c_str(), records.get()), 1);
    EXPECT_EQ(records->personal_best_status, 0u);
    EXPECT_EQ(records->personal_bests.rows[0].ticks, 3000u);
    EXPECT_EQ(records->ghost_status, 0u);
    EXPECT_EQ(records->ghost_time, 30u);
    EXPECT_EQ(records->library.count, 1u);
    // Both received files are counted, including the one for the unknown course. That one has
    // status 4 and therefore gives no choice bit.
    EXPECT_EQ(records->received_count, 2);
    EXPECT_EQ(records->received[1].status, 4u);
    EXPECT_EQ(orvane_time_trial_records_ghost_choices(records.get()),
              ORVANE_GHOST_CHOICE_OWN | ORVANE_GHOST_CHOICE_RECEIVED_1);

    // Other mods: the own ghost is refused and flagged as such.
    const orvane_mod_identity mods = one_mod();
    // The ghost is written while one mod is current and loaded after the identity is cleared. Its
    // key is the course's own, so the mods are the only difference, and the flag tells this case
    // from other refusals with status 4.
    orvane_mod_identity_set_current(&mods);
    ASSERT_EQ(orvane_time_trial_ghost_store_replace(dir.file("course-1-solo.ghost").c_str(), &key_, ghost(1, 0, 30).get(), &stored), 0u);
    orvane_mod_identity_set_current(nullptr);
    ASSERT_EQ(orvane_time_trial_records_load(&pack_->view, 1, 1, dir.path().c_str(), records.get()), 1);
    EXPECT_EQ(records->ghost_status, 4u);
    EXPECT_EQ(records->ghost_needs_other_mods, 1);

    // A course the pack does not have leaves the record untouched.
    records->notice = "kept";
    // The notice serves as a marker: a load that cleared the record before finding the course
    // missing would lose it.
    EXPECT_EQ(orvane_time_trial_records_load(&pack_->view, 2, 1, dir.path().c_str(), records.get()), 0);
    EXPECT_STREQ(records->notice, "kept");
    EXPECT_EQ(orvane_time_trial_records_load(&pack_->view, 0, 1, dir.path().c_str(), records.get()), 0);
    EXPECT_EQ(orvane_time_trial_records_ghost_choices(nullptr), 0);
}

TEST(RecordsErase, RemovesBothFilesAndReportsAGhostThatStays) {
    temp_dir dir;
    write_text(dir.file("course-3-solo.pb"), "x");
    write_text(dir.file("course-3-solo.ghost"), "x");
    EXPECT_EQ(orvane_time_trial_records_erase(dir.path().c_str(), 3), 1);
    EXPECT_FALSE(exists(dir.file("course-3-solo.pb")));
    EXPECT_FALSE(exists(dir.file("course-3-solo.ghost")));
    EXPECT_EQ(orvane_time_trial_records_erase_ghost(dir.path().c_str(), 3), 1);  // already gone

    // A ghost that cannot be removed (a non-empty directory in its place).
    write_text(dir.file("course-4-solo.pb"), "x");
    ::mkdir(dir.file("course-4-solo.ghost").c_str(), 0755);
    // The file inside keeps the directory from being removed, whatever rights the test runs with.
    // The result is 0, yet the personal best is still gone, so one failed removal does not hold
    // back the other.
    write_text(dir.file("course-4-solo.ghost/inside"), "x");
    EXPECT_EQ(orvane_time_trial_records_erase(dir.path().c_str(), 4), 0);
    EXPECT_FALSE(exists(dir.file("course-4-solo.pb")));
    EXPECT_EQ(orvane_time_trial_records_erase_ghost("", 4), 0);
    // Course 0 is refused, as it is by the loader.
    EXPECT_EQ(orvane_time_trial_records_erase_ghost(dir.path().c_str(), 0), 0);
}

}  // namespace
