// fixture.pack as the tests of later subsystems see it: the file written by the CTest fixture
// opens, its course opens for a race and a presentation for every character, the course is the
// drivable loop, and the file is the same bytes on every run.
#include "support/fixture_pack.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "import/import_engine.h"
#include "pack/asset_pack_kind.h"
#include "pack/content_registry.h"
#include "pack/course_open.h"
#include "pack/presentation.h"
#include "pack/race_opener.h"

namespace {

// The race record, race rules and presentation of one racer (large: on the heap).
struct opened_course {
    // make_unique value-initialises the records, so an opener starts from a fresh record and not
    // from what an earlier character left behind.
    std::unique_ptr<orvane_recovered_race> race = std::make_unique<orvane_recovered_race>();
    std::unique_ptr<orvane_race_rules> rules = std::make_unique<orvane_race_rules>();
    std::unique_ptr<orvane_presentation_store> store = std::make_unique<orvane_presentation_store>();
    std::unique_ptr<orvane_presentation> presentation = std::make_unique<orvane_presentation>();
};

// The pack is loaded once for the suite and shared by its tests through the static pointer. Tests
// read it through view() and must not change it, since a later test would see the change.
class FixturePackFile : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without a path the pointer stays null, and the first assertion in SetUp reports that.
        // release() passes ownership to the raw static pointer, so TearDownTestSuite has to delete
        // it.
        if (fixture_pack_path() != nullptr) pack_ = fixture_pack_load(fixture_pack_path()).release();
    }
    static void TearDownTestSuite() {
        delete pack_;
        // Cleared after the delete so that a repeated run of the suite in the same process cannot
        // meet a dangling pointer.
        pack_ = nullptr;
    }
    void SetUp() override {
        // The order matters: a failed assertion leaves SetUp at once, so the null pointer is not
        // dereferenced by the next two checks, and GoogleTest skips the test body after a fatal
        // failure here.
        ASSERT_NE(fixture_pack_path(), nullptr) << "TOVA_FIXTURE_PACK is not set: run this test through ctest";
        ASSERT_EQ(pack_->read_status, 0) << "cannot read " << fixture_pack_path();
        ASSERT_EQ(pack_->status, 0) << orvane_asset_pack_status_name(pack_->status);
    }
    static const orvane_asset_pack* view() { return &pack_->view; }

    static fixture_pack_file* pack_;
};

fixture_pack_file* FixturePackFile::pack_ = nullptr;

// Returns a copy of the bytes, as the loaded file is freed on return. The check is an EXPECT
// because the fatal ASSERT macros can be used only in functions that return void.
std::vector<uint8_t> read_back(const std::string& path) {
    const std::unique_ptr<fixture_pack_file> file = fixture_pack_load(path.c_str());
    EXPECT_EQ(file->read_status, 0) << path;
    return file->bytes;
}

TEST_F(FixturePackFile, IsTheSameBytesOnEveryRun) {
    // The process id keeps test processes that run at the same time from writing over each other's
    // files.
    const std::string base = ::testing::TempDir() + "fixture-pack-" + std::to_string(getpid());
    const std::string first = base + "-1.pack", second = base + "-2.pack";
    ASSERT_EQ(fixture_pack_write(first.c_str()), 0);
    ASSERT_EQ(fixture_pack_write(second.c_str()), 0);
    const std::vector<uint8_t> a = read_back(first), b = read_back(second);
    // Both files are already in memory, so they are removed before the comparisons and do not stay
    // behind when one of those fails.
    std::remove(first.c_str());
    std::remove(second.c_str());
    // Two failed reads would both give empty vectors and compare equal, so emptiness is checked
    // separately.
    EXPECT_FALSE(a.empty());
    // Comparing inside EXPECT_TRUE keeps a failure to one line; EXPECT_EQ would print the contents
    // of both vectors.
    EXPECT_TRUE(a == b) << "two writes differ";
    // The file that the fixture program wrote in its own process.
    EXPECT_TRUE(a == pack_->bytes) << "the fixture file differs from a fresh build";
}

TEST_F(FixturePackFile, CarriesTheCurrentImportStamp) {
    EXPECT_EQ(orvane_content_import_version(view()), RI_CONVERTER_VERSION);
    // Keeps the check above from passing with 0 on both sides.
    EXPECT_NE(orvane_content_import_version(view()), 0u);
}

TEST_F(FixturePackFile, RegistersOneCourseAndOneCharacterPerClass) {
    orvane_content_selection first{};
    // Zero for both ids picks a default, which in this pack is course 1 with character 1. ASSERT
    // is used because the ids read next mean nothing if the selection failed.
    ASSERT_EQ(orvane_content_registry_select(view(), 0, 0, &first), ORVANE_CONTENT_OK);
    EXPECT_EQ(first.course_id, 1u);
    EXPECT_EQ(first.character_id, 1u);

    // Only course 1 exists.
    orvane_content_selection other{};
    EXPECT_EQ(orvane_content_registry_select(view(), 2, 1, &other), ORVANE_CONTENT_NOT_FOUND);

    // Classes count from 0 and ids from 1, so class 3 must give character, graphics and motion id
    // 4.
    for (uint32_t cls = 0; cls < 8; ++cls) {
        SCOPED_TRACE("class " + std::to_string(cls));
        orvane_content_character c{};
        ASSERT_EQ(orvane_content_registry_find_character_class(view(), cls, &c), ORVANE_CONTENT_OK);
        EXPECT_EQ(c.character_id, cls + 1);
        EXPECT_EQ(c.graphics_id, cls + 1);
        EXPECT_EQ(c.motion_id, cls + 1);
    }
    orvane_driver_roster roster{};
    // A pack without roster drivers still answers OK, with a count of 0, so callers have to look
    // at the count and not just at the status.
    ASSERT_EQ(orvane_content_registry_driver_roster(view(), &roster), ORVANE_CONTENT_OK);
    EXPECT_EQ(roster.count, 0u);
}

TEST_F(FixturePackFile, EveryCharacterRacesTheLoopCourse) {
    for (uint32_t id = 1; id <= 8; ++id) {
        SCOPED_TRACE("character " + std::to_string(id));
        orvane_content_selection selection{};
        ASSERT_EQ(orvane_content_registry_select(view(), 1, id, &selection), ORVANE_CONTENT_OK);
        EXPECT_EQ(selection.character_class, id - 1);

        // Made anew for each character, so a section missing for one racer cannot be hidden by
        // what the previous racer's open filled in.
        opened_course c;
        // The race has to be opened first, because the presentation opener is handed the race and
        // rules records filled here. The assertion stops the test before it would pass on records
        // from a failed open.
        const int race = orvane_recovered_pack_open_race(view(), &selection, c.race.get(), c.rules.get());
        ASSERT_EQ(race, 0) << orvane_recovered_pack_status_name(race);
        const int presentation = orvane_presentation_pack_open(view(), &selection, c.race.get(), c.rules.get(),
                                                               c.store.get(), c.presentation.get());
        ASSERT_EQ(presentation, 0) << orvane_recovered_pack_status_name(presentation);

        // The loop: start (800, 560) heading up at checkpoint 5, six route points, three laps.
        const orvane_race_session_setup& setup = c.rules->setup;
        EXPECT_EQ(setup.start_x_q16, 800 << 16);
        // Positions are 16.16 fixed point: 560 pixels are stored as 560 * 65536 = 36,700,160. The
        // route points below are whole pixels and carry no shift.
        EXPECT_EQ(setup.start_y_q16, 560 << 16);
        EXPECT_EQ(setup.start_heading, 0);
        EXPECT_EQ(setup.start_checkpoint, 5);
        ASSERT_EQ(setup.point_count, 6u);
        EXPECT_EQ(setup.points[0].x, 800);
        EXPECT_EQ(setup.points[0].y, 400);
        EXPECT_EQ(setup.points[2].x, 200);
        EXPECT_EQ(setup.points[2].y, 200);
        EXPECT_EQ(setup.lap_count, 3);
        // Word 6 of the record key follows the character, so two racers on the same course get
        // different keys.
        EXPECT_EQ(setup.record_key.words[6], id - 1);
        EXPECT_EQ(setup.roster_driver, 0u);
        // Drivable motion tables for every character: a Q15 sine table.
        ASSERT_NE(c.rules->driver_tables.sine, nullptr);
        // In Q15, 32768 stands for exactly 1.0, the peak of the sine. It is one more than a signed
        // 16-bit value can hold, so the table needs a wider element type.
        EXPECT_EQ(c.rules->driver_tables.sine[256], 32768);
        EXPECT_EQ(c.race->terrain_grid.width, 128u);
        EXPECT_EQ(c.race->track_raster.width, 64u);

        // The optional race sections are all there.
        EXPECT_EQ(c.rules->start_grid_count, 8u);
        EXPECT_EQ(c.rules->item_box_count, 2u);
        EXPECT_EQ(c.rules->coin_count, 3u);
        EXPECT_NE(c.rules->default_records, nullptr);
        EXPECT_NE(c.rules->sky_motion, nullptr);
        EXPECT_NE(c.rules->ambient, nullptr);
        EXPECT_NE(c.rules->roulette_rules, nullptr);
        EXPECT_NE(c.rules->engine_sound_rules, nullptr);
        EXPECT_NE(c.rules->hazard_sound_rules, nullptr);
        EXPECT_EQ(c.rules->actor_lists.prop_count, 1u);
        EXPECT_EQ(c.rules->actor_lists.lava_bubble_count, 1u);

        // The racer's own "CAR3" sheet and every presentation section.
        EXPECT_EQ(c.presentation->character.character, id - 1);
        EXPECT_EQ(c.presentation->character.frame_count, 34u);
        EXPECT_NE(c.presentation->driver_projection, nullptr);
        EXPECT_EQ(c.presentation->route_points.point_count, 6);
        EXPECT_NE(c.presentation->minimap.map, nullptr);
        EXPECT_NE(c.presentation->gp_opening.tiles, nullptr);
    }
}

// Through the course openers, plain and mirrored: the loop is 128 tiles (1,024 pixels) wide, so
// a 16.16 x becomes 0x3FFFFFF - x and a whole-pixel x becomes 1,024 - x.
TEST_F(FixturePackFile, EveryCharacterOpensPlainAndMirrored) {
    for (uint32_t id = 1; id <= 8; ++id) {
        orvane_content_selection selection{};
        ASSERT_EQ(orvane_content_registry_select(view(), 1, id, &selection), ORVANE_CONTENT_OK);
        // Both variants stay alive through the iteration, since the checks after the inner loop
        // compare one with the other.
        opened_course plain, mirrored;
        for (int mirror = 0; mirror <= 1; ++mirror) {
            SCOPED_TRACE("character " + std::to_string(id) + (mirror ? " mirrored" : " plain"));
            opened_course& c = mirror ? mirrored : plain;
            // The same mirror flag goes to the race opener and the presentation opener, so the
            // picture and the driving data face the same way.
            const int race = orvane_course_open_race(view(), &selection, c.race.get(), c.rules.get(), mirror);
            ASSERT_EQ(race, 0) << orvane_recovered_pack_status_name(race);
            const int presentation = orvane_course_open_presentation(view(), &selection, c.race.get(), c.rules.get(),
                                                                     c.store.get(), c.presentation.get(), mirror);
            ASSERT_EQ(presentation, 0) << orvane_recovered_pack_status_name(presentation);
        }
        SCOPED_TRACE("character " + std::to_string(id));
        const orvane_race_session_setup& p = plain.rules->setup;
        const orvane_race_session_setup& m = mirrored.rules->setup;
        EXPECT_EQ(p.start_x_q16, 800 << 16);
        // Worked through: 1,024 pixels are 0x4000000 in 16.16, so the last position is 0x3FFFFFF =
        // 67,108,863. Less 800 << 16 = 52,428,800, that leaves 14,680,063, one unit below pixel
        // 224.
        EXPECT_EQ(m.start_x_q16, 0x3FFFFFF - (800 << 16));
        EXPECT_EQ(m.start_y_q16, 560 << 16);
        // Heading 0 points up, and a left-right mirror leaves up unchanged. The y position stays
        // the same for the same reason.
        EXPECT_EQ(m.start_heading, 0);
        ASSERT_EQ(m.point_count, 6u);
        // Whole pixels are taken from 1,024 without the extra 1: 800 becomes 224, and 200 becomes
        // 824.
        EXPECT_EQ(m.points[0].x, 1024 - 800);
        EXPECT_EQ(m.points[2].x, 1024 - 200);
        EXPECT_EQ(m.points[2].y, 200);
        // The driver's starting state repeats the start position, so it has to be mirrored
        // together with the setup; otherwise the kart and the course would disagree on the first
        // tick.
        EXPECT_EQ(mirrored.rules->initial_driver.position.position_x_q16, m.start_x_q16);
        // Mirrored records are kept apart from plain ones.
        EXPECT_NE(0, std::memcmp(p.record_key.content_digest, m.record_key.content_digest, 32));
        // The race HUD's minimap is drawn from the mirrored copy.
        EXPECT_EQ(mirrored.presentation->gp_race_hud.minimap_image, mirrored.store->mirrored_race_hud_minimap);
        // The mirrored image lives in the store and the presentation only points at it, so the
        // store must outlive the presentation. A plain open must not point at that buffer.
        EXPECT_NE(plain.presentation->gp_race_hud.minimap_image, plain.store->mirrored_race_hud_minimap);
    }
}

}  // namespace
