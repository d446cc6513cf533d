/*
 * Runs the ghost folder calls against real files in a temporary directory. The first tests show
 * that a ghost is counted by its file name alone, how a full library limits saving, and how
 * received ghosts get their slots. The fixture tests open a race on a built pack to get its record
 * key, store ghosts under that key or an altered one, and pass them to inspect, receive and
 * export. The mirror flag and the current mod identity are shared state: the first changes which
 * names count, the second is written into saved files and compared on receipt.
 */
#include "hosts/ghost_library.h"

#include <gtest/gtest.h>

#include "pack/content_registry.h"
#include "pack/course_open.h"
#include "pack/recovered_race.h"
#include "record_files_kit.h"
#include "support/fixture_pack.h"

namespace {

using namespace record_kit;

constexpr auto OK = ORVANE_TIME_TRIAL_STORE_OK;
constexpr auto INVALID = ORVANE_TIME_TRIAL_STORE_INVALID;
constexpr auto INCOMPATIBLE = ORVANE_TIME_TRIAL_STORE_INCOMPATIBLE;

TEST(GhostLibrary, CountsOnlyCourseGhostsOfTheCurrentSuffix) {
    temp_dir dir;
    identity_scope scope;
    // Eleven courses, out of order and one more than the ten listed, so the count and the list
    // must differ: 11 are counted, while 250, the largest, drops off the sorted list.
    const uint32_t courses[] = {40, 3, 17, 9, 250, 1, 88, 12, 5, 61, 2};
    for (uint32_t c : courses) write_text(dir.file("course-" + std::to_string(c) + "-solo.ghost"), "x");
    // Each name breaks one rule: a leading zero, course 0, a tail after the suffix, the mirror
    // suffix, another extension, a number too large for 32 bits, another prefix, no digits. Three
    // of them carry course 4, which the query below must still report as absent.
    for (const char* other : {"course-07-solo.ghost", "course-0-solo.ghost", "course-4-solo.ghost.tmp",
                              "course-4-solo-mirror.ghost", "course-4-solo.pb", "course-99999999999-solo.ghost",
                              "received-1.ghost", "course--solo.ghost"})
        write_text(dir.file(other), "x");
    orvane_time_trial_ghost_library library{};
    EXPECT_EQ(orvane_time_trial_ghost_library_query(dir.path().c_str(), 17, &library), 1);
    EXPECT_EQ(library.count, 11u);
    const uint32_t smallest[10] = {1, 2, 3, 5, 9, 12, 17, 40, 61, 88};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(library.courses[i], smallest[i]) << i;
    // 250 is not among the ten listed, yet the answer is 1: presence is decided while scanning the
    // folder, not by searching the list afterwards. A trailing slash on the folder is accepted.
    EXPECT_EQ(orvane_time_trial_ghost_library_query((dir.path() + "/").c_str(), 250, &library), 1);
    // The library is full and course 4 has no ghost, which gives 2; a course that has one gets 1
    // even then. Course 0, an empty folder path and a folder that does not exist give 3.
    EXPECT_EQ(orvane_time_trial_ghost_library_query(dir.path().c_str(), 4, &library), 2);
    EXPECT_EQ(orvane_time_trial_ghost_library_query(dir.path().c_str(), 0, &library), 3);
    EXPECT_EQ(orvane_time_trial_ghost_library_query("", 4, &library), 3);
    EXPECT_EQ(orvane_time_trial_ghost_library_query(dir.file("nothing").c_str(), 4, &library), 3);

    // Mirror mode has its own ten.
    orvane_mod_identity_set_mirror(1);
    // The mirror file that was ignored above is now the one that counts, and the eleven plain ones
    // no longer do. Course 5 therefore finds room and gets 0, although its plain ghost is still in
    // the folder.
    EXPECT_EQ(orvane_time_trial_ghost_library_query(dir.path().c_str(), 4, &library), 1);
    EXPECT_EQ(library.count, 1u);
    EXPECT_EQ(orvane_time_trial_ghost_library_query(dir.path().c_str(), 5, &library), 0);
    EXPECT_EQ(library.courses[0], 4u);
    // The same struct listed ten courses earlier, so entries past the count must be zeroed and not
    // left over.
    EXPECT_EQ(library.courses[1], 0u);
}

TEST(GhostLibrary, SaveWritesTheCourseFileUnlessFull) {
    temp_dir dir;
    orvane_time_trial_record_key_block block{key(7, 1), 0};
    orvane_time_trial_ghost_record stored;
    ASSERT_EQ(orvane_time_trial_ghost_library_save(dir.path().c_str(), &block, ghost(7, 1, 300).get(), &stored), OK);
    orvane_time_trial_ghost_record loaded;
    // Loading by the literal name proves that save built the file name from the course in the key.
    EXPECT_EQ(orvane_time_trial_ghost_store_load(dir.file("course-7-solo.ghost").c_str(), &block.key, &loaded), OK);
    // With course 7 this makes eleven files. Their content is no valid ghost, but they use up the
    // library because names are what is counted.
    for (uint32_t c = 20; c < 30; ++c) write_text(dir.file("course-" + std::to_string(c) + "-solo.ghost"), "x");
    // Full, but this course already has one: it is overwritten.
    EXPECT_EQ(orvane_time_trial_ghost_library_save(dir.path().c_str(), &block, ghost(7, 1, 200).get(), &stored), OK);
    orvane_time_trial_record_key_block other{key(8, 1), 0};
    EXPECT_EQ(orvane_time_trial_ghost_library_save(dir.path().c_str(), &other, ghost(8, 1, 200).get(), &stored),
              ORVANE_TIME_TRIAL_STORE_IO_ERROR);
    EXPECT_FALSE(exists(dir.file("course-8-solo.ghost")));
    // The library is still full here, so INVALID shows that the missing key block is noticed
    // before the lack of room.
    EXPECT_EQ(orvane_time_trial_ghost_library_save(dir.path().c_str(), nullptr, ghost(8, 1, 200).get(), &stored), INVALID);
}

TEST(GhostLibrary, ReceivedPathsAndErase) {
    char path[ORVANE_GHOST_PATH_CAPACITY];
    // The slash is added only when the folder lacks one. Slots 1 and 2 are accepted; slot 3 and an
    // empty folder return 0.
    ASSERT_EQ(orvane_time_trial_ghost_received_path(path, "/data/", 1), 1);
    EXPECT_STREQ(path, "/data/received-1.ghost");
    ASSERT_EQ(orvane_time_trial_ghost_received_path(path, "/data", 2), 1);
    EXPECT_STREQ(path, "/data/received-2.ghost");
    EXPECT_EQ(orvane_time_trial_ghost_received_path(path, "/data", 3), 0);
    EXPECT_EQ(orvane_time_trial_ghost_received_path(path, "", 1), 0);
    // 4090 characters plus the 17 of "/received-1.ghost" make 4107 before the terminator. A path
    // that does not fit is refused, not cut short, since a cut path would name another file.
    EXPECT_EQ(orvane_time_trial_ghost_received_path(path, std::string(4090, 'a').c_str(), 1), 0);

    temp_dir dir;
    EXPECT_EQ(orvane_time_trial_ghost_received_erase(dir.path().c_str(), 1), 1);  // empty slot
    write_text(dir.file("received-2.ghost"), "x");
    EXPECT_EQ(orvane_time_trial_ghost_received_erase(dir.path().c_str(), 2), 1);
    EXPECT_FALSE(exists(dir.file("received-2.ghost")));
    // Slot 0 does not exist and gives 0, unlike the empty slot 1 above, where having nothing to
    // erase counts as success.
    EXPECT_EQ(orvane_time_trial_ghost_received_erase(dir.path().c_str(), 0), 0);
}

// The fixture course's record key as the race opener fills it for driver slot 0.
class GhostExchange : public ::testing::Test {
protected:
    // Each step feeds the next: the saved driver gives a character id, the selection joins it to
    // the course, and opening the race fills the rules that hold the key.
    void SetUp() override {
        pack_ = fixture_pack_build();
        ASSERT_EQ(pack_->status, 0);
        orvane_content_character character{};
        ASSERT_EQ(orvane_content_registry_saved_driver(&pack_->view, 0, 0, &character), 0);
        orvane_content_selection selection{};
        ASSERT_EQ(orvane_content_registry_select(&pack_->view, FIXTURE_PACK_COURSE_ID, character.character_id, &selection), 0);
        auto race = std::make_unique<orvane_recovered_race>();
        auto rules = std::make_unique<orvane_race_rules>();
        ASSERT_EQ(orvane_course_open_race(&pack_->view, &selection, race.get(), rules.get(), 0), 0);
        // Copied by value because race and rules are freed when SetUp returns.
        key_ = rules->setup.record_key;
    }

    // Stores under whatever key is passed, so a test can make a file that does not belong to the
    // pack. The file also records the mod identity current at the call, which therefore has to be
    // set first.
    std::string save(const temp_dir& dir, const std::string& name, const orvane_time_trial_ghost_record& record,
                     orvane_time_trial_record_key k) {
        const std::string path = dir.file(name);
        orvane_time_trial_ghost_record stored;
        EXPECT_EQ(orvane_time_trial_ghost_store_replace(path.c_str(), &k, &record, &stored), OK);
        return path;
    }

    std::unique_ptr<fixture_pack_file> pack_;
    orvane_time_trial_record_key key_{};
};

TEST_F(GhostExchange, AcceptsAGhostOfThisPackAndReceivesIt) {
    temp_dir dir;
    identity_scope scope;
    const std::string source = save(dir, "dropped.ghost", *ghost(1, 0, 30, 0), key_);
    auto record = std::make_unique<orvane_time_trial_ghost_record>();
    const auto verdict = orvane_time_trial_ghost_exchange_inspect(&pack_->view, source.c_str(), record.get());
    EXPECT_EQ(verdict.status, 0u);
    EXPECT_EQ(verdict.time, 30u);
    EXPECT_EQ(verdict.needs_other_mods, 0);
    EXPECT_EQ(verdict.info.key.words[0], 1u);

    // A received ghost is a byte-for-byte copy of the source, put under the name of its slot. The
    // same good file is refused for slot 3.
    ASSERT_EQ(orvane_time_trial_ghost_receive(&pack_->view, source.c_str(), dir.path().c_str(), 2), OK);
    EXPECT_EQ(read_bytes(dir.file("received-2.ghost")), read_bytes(source));
    EXPECT_EQ(orvane_time_trial_ghost_receive(&pack_->view, source.c_str(), dir.path().c_str(), 3), INVALID);

    // Export copies the course's own ghost under its time; the name carries no mods part.
    save(dir, "course-1-solo.ghost", *ghost(1, 0, 35), key_);
    ASSERT_EQ(orvane_time_trial_ghost_export(&pack_->view, dir.path().c_str(), 1), OK);
    EXPECT_TRUE(exists(dir.file("shared-course-1-35.ghost")));
    // Course 0 is a bad argument, while course 2 is a valid number with no ghost in the folder, so
    // the two statuses differ.
    EXPECT_EQ(orvane_time_trial_ghost_export(&pack_->view, dir.path().c_str(), 0), INVALID);
    EXPECT_EQ(orvane_time_trial_ghost_export(&pack_->view, dir.path().c_str(), 2), ORVANE_TIME_TRIAL_STORE_MISSING);
}

TEST_F(GhostExchange, RefusesBadStreamsOtherContentAndOtherMods) {
    temp_dir dir;
    identity_scope scope;
    auto record = std::make_unique<orvane_time_trial_ghost_record>();

    // The fixture ghost's runs sum to 40 ticks: a finish time above that is refused.
    const std::string slow = save(dir, "slow.ghost", *ghost(1, 0, 41), key_);
    // save() got OK for this file, so the store does not weigh the time against the runs; inspect
    // does. 41 is one above the sum, while the time of 30 in the test above passes.
    EXPECT_EQ(orvane_time_trial_ghost_exchange_inspect(&pack_->view, slow.c_str(), record.get()).status, 2u);
    // Runs beyond 66559 ticks.
    auto long_run = ghost(1, 0, 30);
    orvane_time_trial_ghost_encoder encoder{};
    // The encoder writes over the record's own stream and leaves the time at 30, which the new
    // runs cover, so the length is what gets refused.
    orvane_time_trial_ghost_encoder_init(&encoder, long_run->stream, sizeof long_run->stream);
    for (uint32_t i = 0; i < 66560; ++i) orvane_time_trial_ghost_encoder_append(&encoder, 0);
    const std::string too_long = save(dir, "long.ghost", *long_run, key_);
    EXPECT_EQ(orvane_time_trial_ghost_exchange_inspect(&pack_->view, too_long.c_str(), record.get()).status, 2u);

    auto other_content = key_;
    other_content.content_digest[0] ^= 1;
    const std::string content = save(dir, "content.ghost", *ghost(1, 0, 30), other_content);
    testing::internal::CaptureStderr();
    // Changing mods could not make this ghost fit, so the refusal prints nothing and
    // needs_other_mods stays 0.
    EXPECT_EQ(orvane_time_trial_ghost_receive(&pack_->view, content.c_str(), dir.path().c_str(), 1), INCOMPATIBLE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(orvane_time_trial_ghost_exchange_inspect(&pack_->view, content.c_str(), record.get()).needs_other_mods, 0);

    const orvane_mod_identity mods = one_mod();
    // The identity is set only around the save and then cleared, so the file carries mods that the
    // reader does not have.
    orvane_mod_identity_set_current(&mods);
    const std::string modded = save(dir, "modded.ghost", *ghost(1, 0, 30), key_);
    orvane_mod_identity_set_current(nullptr);
    // Fills the slot beforehand to show that a refused ghost leaves the one already received
    // untouched.
    write_text(dir.file("received-1.ghost"), "kept");
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_time_trial_ghost_receive(&pack_->view, modded.c_str(), dir.path().c_str(), 1), INCOMPATIBLE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ghost " + modded + " refused: recorded with mods [cool 1.0.0]; enabled mods [none]\n");
    EXPECT_EQ(read_text(dir.file("received-1.ghost")), "kept");
    const auto verdict = orvane_time_trial_ghost_exchange_inspect(&pack_->view, modded.c_str(), record.get());
    EXPECT_EQ(verdict.status, 4u);
    // Status 4 is also the answer for a missing course below, so this flag is what tells a mod
    // difference apart.
    EXPECT_EQ(verdict.needs_other_mods, 1);

    // A course the pack does not have.
    const std::string missing_course = save(dir, "c9.ghost", *ghost(9, 0, 30), key(9, 0));
    EXPECT_EQ(orvane_time_trial_ghost_exchange_inspect(&pack_->view, missing_course.c_str(), record.get()).status, 4u);
}

TEST(GhostStream, EntryRules) {
    auto r = ghost(1, 0, 10);
    EXPECT_EQ(orvane_time_trial_ghost_stream_valid(r.get()), 1);
    auto zero_run = ghost(1, 0, 10);
    // Entries are three bytes with the run in the last one, so index 5 is the run of the second
    // entry.
    zero_run->stream[3 + 2] = 0;  // a run of 0 after the first entry
    EXPECT_EQ(orvane_time_trial_ghost_stream_valid(zero_run.get()), 0);
    auto no_end = ghost(1, 0, 10);
    for (size_t i = 0; i < sizeof no_end->stream; i += 3) {
        // Skips a last entry that would not fit whole, so the loop cannot write past the stream
        // when its size is no multiple of 3.
        if (i + 2 < sizeof no_end->stream) {
            no_end->stream[i] = 1;
            no_end->stream[i + 1] = 0;
            no_end->stream[i + 2] = 1;
        }
    }
    EXPECT_EQ(orvane_time_trial_ghost_stream_valid(no_end.get()), 0);
}

}  // namespace
