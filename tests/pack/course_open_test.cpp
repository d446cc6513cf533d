/*
 * Opens a synthetic course pack with the mirror flag off and on and compares the two results. The
 * race has to be opened first, since the presentation is built from the race record and rules it
 * leaves behind. With the flag set, each opener does its normal work and then reflects the result,
 * and a reflection that is refused gives status 4 while the normal course stays in the records.
 * The other tests cover reopening the same records, failures of the openers themselves, and views
 * that a pack does not supply.
 */
#include "pack/course_open.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pack/asset_pack_kind.h"
#include "base/payload_bytes.h"
#include "support/course_actor_payloads.h"
#include "support/le_bytes.h"
#include "support/presentation_payloads.h"
#include "support/synthetic_course.h"

namespace {

constexpr uint32_t COURSE = 1;

// The full synthetic loop course (128 x 128 terrain tiles, a 64 x 64 track raster) with every
// presentation section, its crab and lava bubble art, and a sky whose first layer is 64 entries
// wide (4,096 bytes) and whose second is 5 wide.
synthetic_course_spec presentable_course(bool with_gp_screens = true) {
    synthetic_course_spec spec = synthetic_course_full_spec();
    presentation_pack_spec presentation;
    presentation.course_id = COURSE;
    presentation.with_gp_screens = with_gp_screens;
    presentation.actor_art_families = {0, 2};
    // Moving the entries out is fine because the temporary vector lives until the loop ends and is
    // not used again.
    for (raw_pack_entry& e : presentation_entries(presentation)) spec.extra.push_back(std::move(e));
    sky_spec sky;
    // 4,096 bytes are the two full blocks of a 64-wide map, and 30 bytes are three whole rows of
    // five 2-byte entries.
    sky.map_bytes[0] = 4096;
    sky.widths[0] = 64;
    sky.map_bytes[1] = 30;
    sky.widths[1] = 5;
    // Layer 1 entry k holds k, so that every entry of the map differs from every other.
    std::vector<uint8_t> sky_bytes = sky_payload(sky);
    // Offset of the first map in the payload: 64 bytes, then the tiles, then two bytes for each
    // colour. It is computed from the same sky values the payload was built from, so the two must
    // not drift apart.
    const size_t layer1 = 64 + sky.tile_bytes + 2 * sky.colours.size();
    // The values run to 2047 and so use bit 10, the flip bit. Entries in the second block
    // therefore start with it set, and mirroring has to toggle it, not just set it.
    for (size_t k = 0; k < 2048; ++k) le_put16(sky_bytes, layer1 + 2 * k, static_cast<uint32_t>(k));
    raw_pack_entry sky_entry = course_test_entry(ORVANE_KIND_SKY, COURSE, 2, std::move(sky_bytes));
    spec.extra.push_back(std::move(sky_entry));
    return spec;
}

// One racer's opened course: race record, race rules, presentation and its store.
struct opened_course {
    std::unique_ptr<orvane_recovered_race> race = std::make_unique<orvane_recovered_race>();
    std::unique_ptr<orvane_race_rules> rules = std::make_unique<orvane_race_rules>();
    std::unique_ptr<orvane_presentation_store> store = std::make_unique<orvane_presentation_store>();
    std::unique_ptr<orvane_presentation> presentation = std::make_unique<orvane_presentation>();
    // Stays at -1 until an opener has been called, which tells "not attempted" apart from the
    // statuses the openers return.
    int race_status = -1;
    int presentation_status = -1;
};

// Opens the race and, if that gave 0, the presentation with the same flag. It asserts nothing, so
// the callers check both statuses. The race record can point at terrain inside the pack, so the
// pack has to outlive the result.
std::unique_ptr<opened_course> open_course(const synthetic_course_pack& pack, int mirror) {
    auto c = std::make_unique<opened_course>();
    c->race_status = orvane_course_open_race(&pack.view, &pack.selection, c->race.get(), c->rules.get(), mirror);
    if (c->race_status == 0)
        c->presentation_status = orvane_course_open_presentation(&pack.view, &pack.selection, c->race.get(),
                                                                 c->rules.get(), c->store.get(),
                                                                 c->presentation.get(), mirror);
    return c;
}


// Two 4-bit pixels share a byte, so reversing a row of bytes also needs the two halves exchanged:
// 0x15 becomes 0x51.
uint8_t swap_nibbles(uint8_t b) { return uint8_t((b << 4) | (b >> 4)); }

struct CourseOpen : ::testing::Test {
    // Declared before the two courses and so destroyed after them, as their views refer to its
    // bytes.
    std::unique_ptr<synthetic_course_pack> pack;
    std::unique_ptr<opened_course> plain;
    std::unique_ptr<opened_course> mirrored;

    void SetUp() override {
        pack = synthetic_course_pack_make(presentable_course());
        // A fatal failure here makes the framework skip the test body, so the tests can use both
        // courses without checking for null.
        ASSERT_EQ(pack->status, 0);
        plain = open_course(*pack, 0);
        mirrored = open_course(*pack, 1);
    }
};

TEST_F(CourseOpen, OpensPlainAndMirroredForARaceAndAPresentation) {
    EXPECT_EQ(plain->race_status, 0);
    EXPECT_EQ(plain->presentation_status, 0);
    EXPECT_EQ(mirrored->race_status, 0);
    EXPECT_EQ(mirrored->presentation_status, 0);

    // The plain course is what the race opener makes on its own.
    auto direct = std::make_unique<opened_course>();
    // Opens the race without going through the mirror-aware call, to show that a flag of 0 adds
    // nothing of its own.
    ASSERT_EQ(orvane_recovered_pack_open_race(&pack->view, &pack->selection, direct->race.get(), direct->rules.get()), 0);
    EXPECT_EQ(0, std::memcmp(plain->race->terrain_plane, direct->race->terrain_plane, ORVANE_TERRAIN_PLANE_BYTES));
    EXPECT_EQ(plain->rules->setup.start_x_q16, 800 << 16);
    EXPECT_EQ(plain->race->route[0].x, 800);
}

TEST_F(CourseOpen, MirroredRaceIsTheCourseReflectedAcrossItsWidth) {
    const orvane_recovered_race& p = *plain->race;
    const orvane_recovered_race& m = *mirrored->race;
    ASSERT_EQ(m.terrain_grid.width, 128u);

    // Start (800, 560) heading 0, the first route point (800, 400), grid slot 0 at x 816,
    // the first item box at x 400 and the first coin on cell 60 (x 480).
    EXPECT_EQ(mirrored->rules->setup.start_x_q16, 0x00DFFFFF);
    EXPECT_EQ(mirrored->rules->setup.start_y_q16, 560 << 16);
    // A heading of 0 is its own reflection, so it has to stay 0.
    EXPECT_EQ(mirrored->rules->setup.start_heading, 0);
    EXPECT_EQ(mirrored->rules->initial_driver.position.position_x_q16, 0x00DFFFFF);
    EXPECT_EQ(m.route[0].x, 224);
    EXPECT_EQ(m.route[0].y, 400);
    EXPECT_EQ(m.start_grid[0].x_q16, 0x00CFFFFF);
    EXPECT_EQ(m.item_boxes[0].x_q16, (624 << 16) - 1);
    EXPECT_EQ(m.coins[0].x_q16, 536 << 16);
    ASSERT_GE(mirrored->rules->actor_lists.crab_count, 1u);
    // ~x + 0x4000000 equals 0x03FFFFFF - x. It is computed unsigned, where wrapping is well
    // defined, and converted back at the end.
    EXPECT_EQ(m.course_actors.crabs[0].x_q16, int32_t(~uint32_t(p.course_actors.crabs[0].x_q16) + 0x4000000u));
    EXPECT_EQ(m.course_actors.crabs[0].velocity_x, -p.course_actors.crabs[0].velocity_x);

    for (uint64_t r = 0; r < 128; ++r)
        for (uint64_t c = 0; c < 128; ++c) {
            // Two planes are checked because the record keeps its own terrain and a separate
            // mirrored copy of the plane in use. In this pack both start from the same tiles, so
            // one formula serves for both.
            ASSERT_EQ(m.terrain_plane[r * 128 + c], p.terrain_plane[r * 128 + 127 - c]) << r << "," << c;
            ASSERT_EQ(m.mirrored_terrain_plane[r * 128 + c], p.terrain_plane[r * 128 + 127 - c]) << r << "," << c;
        }
    for (uint64_t r = 0; r < 64; ++r)
        for (uint64_t c = 0; c < 64; ++c)
            ASSERT_EQ(m.track_raster_plane[r * 64 + c], p.track_raster_plane[r * 64 + 63 - c]) << r << "," << c;
    EXPECT_EQ(m.terrain_plane_in_use, m.mirrored_terrain_plane);
    EXPECT_EQ(mirrored->rules->driver_tables.terrain_plane_in_use, m.mirrored_terrain_plane);
    EXPECT_NE(p.terrain_plane_in_use, p.mirrored_terrain_plane);
}

TEST_F(CourseOpen, MirroredRecordKeyDiffersFromThePlainOneInItsDigestOnly) {
    const orvane_time_trial_record_key& p = plain->rules->setup.record_key;
    const orvane_time_trial_record_key& m = mirrored->rules->setup.record_key;
    EXPECT_EQ(0, std::memcmp(p.words, m.words, sizeof p.words));
    const std::string mask = "TOVA-MIRROR-MODE-RECORD-KEY-MASK";
    for (size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(m.content_digest[i], uint8_t(p.content_digest[i] ^ uint8_t(mask[i]))) << i;
        // No character of the mask is zero, so each digest byte has to change. This also catches a
        // mask that covers just part of the digest.
        EXPECT_NE(m.content_digest[i], p.content_digest[i]) << i;
    }
}

TEST_F(CourseOpen, MirroredPresentationIsReflectedInItsStore) {
    ASSERT_EQ(mirrored->presentation_status, 0);
    const orvane_presentation_store& ps = *plain->store;
    const orvane_presentation_store& ms = *mirrored->store;
    const orvane_presentation& mp = *mirrored->presentation;

    // Route point block from the mirrored route: (224, 400) is {28, 50}.
    EXPECT_EQ(orvane_le16(ms.route_points + 5), 28);
    EXPECT_EQ(orvane_le16(ms.route_points + 7), 50);
    // The road map refers to the race record's terrain instead of holding a copy. It is already
    // reflected through the race, and the race record has to outlive the presentation.
    EXPECT_EQ(mp.road_map.data, mirrored->race->terrain_plane);

    // The 64-wide sky layer: entry (r, 0) at byte 64 r and (r, 63) at 2048 + 64 r + 62 trade
    // places with their flip bits toggled; the 5-wide layer keeps its middle column.
    ASSERT_EQ(mp.sky.layer_maps[0], ms.sky_maps[0]);
    EXPECT_EQ(orvane_le16(ms.sky_maps[0]), 31);  // entry 1055 (0x41F) with bit 10 toggled
    EXPECT_EQ(orvane_le16(ms.sky_maps[0] + 2048 + 62), 0x0400);
    for (uint64_t r = 0; r < 32; ++r) {
        EXPECT_EQ(orvane_le16(ms.sky_maps[0] + 64 * r), orvane_le16(ps.sky_maps[0] + 2048 + 64 * r + 62) ^ 0x0400);
        EXPECT_EQ(orvane_le16(ms.sky_maps[0] + 2048 + 64 * r + 62), orvane_le16(ps.sky_maps[0] + 64 * r) ^ 0x0400);
    }
    for (uint64_t r = 0; r < 3; ++r) {
        // A row is 10 bytes: column 0 at offset 0, the middle column at 4 and column 4 at 8. The
        // outer two trade places with the flip bit toggled, and the middle one is unchanged.
        EXPECT_EQ(orvane_le16(ms.sky_maps[1] + 10 * r), orvane_le16(ps.sky_maps[1] + 10 * r + 8) ^ 0x0400);
        EXPECT_EQ(orvane_le16(ms.sky_maps[1] + 10 * r + 4), orvane_le16(ps.sky_maps[1] + 10 * r + 4));
    }

    // Road tiles: each 8-pixel row reversed.
    ASSERT_GE(mp.road.tile_bytes, 8u);
    for (uint64_t i = 0; i < mp.road.tile_bytes; ++i)
        EXPECT_EQ(ms.road_tiles[i], ps.road_tiles[(i & ~7ull) + 7 - (i & 7)]) << i;

    // The minimap 6 wide and 5 high: rows reversed (entry i is 0x3000 + i), and all 18 tiles
    // (576 bytes, byte i = 7 i) flipped.
    ASSERT_EQ(mp.minimap.width, 6u);
    ASSERT_EQ(mp.minimap.height, 5u);
    for (uint32_t r = 0; r < 5; ++r)
        for (uint32_t c = 0; c < 6; ++c) EXPECT_EQ(ms.minimap_map[6 * r + c], 0x3000 + 6 * r + 5 - c);
    const uint8_t first_row[4] = {0x51, 0xE0, 0x70, 0x00};  // bytes 0, 7, 14, 21 reversed, nibbles swapped
    EXPECT_EQ(0, std::memcmp(ms.minimap_tiles, first_row, 4));
    for (uint32_t i = 0; i < 576; ++i)
        ASSERT_EQ(ms.minimap_tiles[i], swap_nibbles(uint8_t(7 * ((i & ~3u) + 3 - (i & 3))))) << i;

    // The race HUD's minimap: a mirrored copy in the store; W = 128 fills its left 32 pixels.
    const uint8_t* image = plain->presentation->gp_race_hud.minimap_image;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(mp.gp_race_hud.minimap_image, ms.mirrored_race_hud_minimap);
    EXPECT_EQ(ms.mirrored_race_hud_minimap[0], swap_nibbles(image[99]));
    EXPECT_EQ(ms.mirrored_race_hud_minimap[99], swap_nibbles(image[0]));
    EXPECT_EQ(ms.mirrored_race_hud_minimap[128], image[128]);
    EXPECT_EQ(std::vector<uint8_t>(ps.mirrored_race_hud_minimap, ps.mirrored_race_hud_minimap + 2048),
              std::vector<uint8_t>(2048, 0));

    ASSERT_GE(mp.scenery.entry_count, 1u);
    EXPECT_EQ(ms.scenery_entries[0].x_q16, int32_t(~uint32_t(ps.scenery_entries[0].x_q16) + 0x4000000u));
    EXPECT_EQ(ms.scenery_entries[0].y_q16, ps.scenery_entries[0].y_q16);
}

// Runs the reflection by hand on a course that was opened mirrored. The race goes first and the
// presentation second, as in opening, and the result is held against the course opened without the
// flag.
TEST_F(CourseOpen, MirroringAnOpenedCourseAgainGivesBackThePlainCourse) {
    ASSERT_EQ(orvane_course_mirror_race(mirrored->race.get(), mirrored->rules.get()), 1);
    ASSERT_EQ(orvane_course_mirror_presentation(mirrored->store.get(), mirrored->presentation.get(),
                                                mirrored->rules.get()),
              1);
    const orvane_recovered_race& p = *plain->race;
    const orvane_recovered_race& m = *mirrored->race;
    EXPECT_EQ(0, std::memcmp(m.terrain_plane, p.terrain_plane, sizeof p.terrain_plane));
    // The plane in use was already the mirrored copy, so the second pass reversed it in place. It
    // should now equal the pack's tiles, which the plain race still refers to.
    EXPECT_EQ(0, std::memcmp(m.mirrored_terrain_plane, p.terrain_plane_in_use, 128 * 128));
    EXPECT_EQ(0, std::memcmp(m.track_raster_plane, p.track_raster_plane, sizeof p.track_raster_plane));
    EXPECT_EQ(0, std::memcmp(m.route, p.route, sizeof p.route));
    EXPECT_EQ(0, std::memcmp(m.item_boxes, p.item_boxes, sizeof p.item_boxes));
    EXPECT_EQ(0, std::memcmp(m.coins, p.coins, sizeof p.coins));
    EXPECT_EQ(0, std::memcmp(m.start_grid, p.start_grid, sizeof p.start_grid));
    EXPECT_EQ(0, std::memcmp(m.course_actors.crabs, p.course_actors.crabs, sizeof p.course_actors.crabs));
    EXPECT_EQ(mirrored->rules->setup.start_x_q16, plain->rules->setup.start_x_q16);
    EXPECT_EQ(0, std::memcmp(&mirrored->rules->setup.record_key, &plain->rules->setup.record_key,
                             sizeof plain->rules->setup.record_key));

    const orvane_presentation_store& ps = *plain->store;
    const orvane_presentation_store& ms = *mirrored->store;
    EXPECT_EQ(0, std::memcmp(ms.road_tiles, ps.road_tiles, sizeof ps.road_tiles));
    EXPECT_EQ(0, std::memcmp(ms.sky_maps, ps.sky_maps, sizeof ps.sky_maps));
    EXPECT_EQ(0, std::memcmp(ms.minimap_map, ps.minimap_map, sizeof ps.minimap_map));
    EXPECT_EQ(0, std::memcmp(ms.minimap_tiles, ps.minimap_tiles, sizeof ps.minimap_tiles));
    EXPECT_EQ(0, std::memcmp(ms.mirrored_race_hud_minimap, plain->presentation->gp_race_hud.minimap_image, 2048));
    EXPECT_EQ(ms.scenery_entries[0].x_q16, ps.scenery_entries[0].x_q16);
}

// Opening again into used records must overwrite what mirroring left in them, above all the
// pointers that were redirected to mirrored copies. Otherwise a normal race would go on reading
// the reflected course.
TEST_F(CourseOpen, ReopeningWithoutTheFlagStartsUnmirrored) {
    opened_course& c = *mirrored;
    ASSERT_EQ(orvane_course_open_race(&pack->view, &pack->selection, c.race.get(), c.rules.get(), 0), 0);
    ASSERT_EQ(orvane_course_open_presentation(&pack->view, &pack->selection, c.race.get(), c.rules.get(),
                                              c.store.get(), c.presentation.get(), 0),
              0);
    EXPECT_EQ(c.rules->setup.start_x_q16, 800 << 16);
    // Comparing addresses works here because both courses were opened from the same pack.
    EXPECT_EQ(c.race->terrain_plane_in_use, plain->race->terrain_plane_in_use);  // the pack's plane
    EXPECT_EQ(0, std::memcmp(c.race->terrain_plane, plain->race->terrain_plane, ORVANE_TERRAIN_PLANE_BYTES));
    EXPECT_EQ(0, std::memcmp(c.store->sky_maps, plain->store->sky_maps, sizeof c.store->sky_maps));
    EXPECT_NE(c.presentation->gp_race_hud.minimap_image, c.store->mirrored_race_hud_minimap);
}

TEST(CourseOpenRefusal, ACourseWhoseRasterIsNotHalfItsTerrainOpensOnlyUnmirrored) {
    // The same 4,096 raster bytes read as 32 cells wide and 128 high.
    std::vector<raw_pack_entry> entries = synthetic_course_entries(presentable_course());
    // 32 x 128 is still 4,096 cells, so the section's size stays right and the pack opens
    // normally. Mirroring needs a raster of half the terrain's width, which is 64 here, and so it
    // refuses.
    synthetic_course_patch32(entries, ORVANE_KIND_WORLD, COURSE, 4, 32);
    synthetic_course_patch32(entries, ORVANE_KIND_WORLD, COURSE, 8, 128);
    const auto pack = synthetic_course_pack_write(entries, synthetic_course_selection(presentable_course()));
    ASSERT_EQ(pack->status, 0);

    const auto plain = open_course(*pack, 0);
    EXPECT_EQ(plain->race_status, 0);
    EXPECT_EQ(plain->presentation_status, 0);

    const auto refused = open_course(*pack, 1);
    // The race did open, but the requested mirroring could not be done, and that counts as a
    // failure. open_course therefore does not go on to the presentation.
    EXPECT_EQ(refused->race_status, 4);
    EXPECT_STREQ(orvane_recovered_pack_status_name(refused->race_status), "unsupported_content");
    // The records hold the normal course: nothing was mirrored.
    const orvane_recovered_race& r = *refused->race;
    EXPECT_EQ(0, std::memcmp(r.terrain_plane, plain->race->terrain_plane, ORVANE_TERRAIN_PLANE_BYTES));
    EXPECT_EQ(0, std::memcmp(r.track_raster_plane, plain->race->track_raster_plane, ORVANE_TRACK_RASTER_PLANE_BYTES));
    EXPECT_EQ(0, std::memcmp(r.route, plain->race->route, sizeof r.route));
    EXPECT_EQ(r.terrain_plane_in_use, plain->race->terrain_plane_in_use);
    EXPECT_EQ(std::vector<uint8_t>(r.mirrored_terrain_plane, r.mirrored_terrain_plane + ORVANE_TERRAIN_PLANE_BYTES),
              std::vector<uint8_t>(ORVANE_TERRAIN_PLANE_BYTES, 0));
    EXPECT_EQ(refused->rules->setup.start_x_q16, 800 << 16);
    EXPECT_EQ(0, std::memcmp(&refused->rules->setup.record_key, &plain->rules->setup.record_key,
                             sizeof plain->rules->setup.record_key));
}

TEST(CourseOpenRefusal, PresentationMirrorNeedsTheRaceRulesTerrainGrid) {
    const auto pack = synthetic_course_pack_make(presentable_course());
    ASSERT_EQ(pack->status, 0);
    auto c = open_course(*pack, 1);
    ASSERT_EQ(c->race_status, 0);
    // The race is already mirrored at this point. Removing the grid takes away the course width,
    // which the presentation needs for mirroring but not for opening, as the last call with a flag
    // of 0 shows.
    c->rules->driver_tables.terrain_grid = nullptr;
    EXPECT_EQ(orvane_course_open_presentation(&pack->view, &pack->selection, c->race.get(), c->rules.get(),
                                              c->store.get(), c->presentation.get(), 1),
              4);
    // The presentation opened as for normal play and was left so.
    EXPECT_NE(c->presentation->gp_race_hud.minimap_image, c->store->mirrored_race_hud_minimap);
    // A reflected first row would start with 0x3005, the last of its six entries.
    EXPECT_EQ(c->store->minimap_map[0], 0x3000);
    EXPECT_EQ(orvane_course_open_presentation(&pack->view, &pack->selection, c->race.get(), c->rules.get(),
                                              c->store.get(), c->presentation.get(), 0),
              0);
}

TEST(CourseOpenRefusal, OpenerStatusesPassThroughUnchanged) {
    struct status_case {
        const char* name;
        uint32_t omit_kind;
        uint32_t omit_id;
        int race_status;
        int presentation_status;  // when the race opened
    };
    const status_case cases[] = {
        {"no world section", ORVANE_KIND_WORLD, COURSE, 2, -1},
        {"no character graphics", ORVANE_KIND_CHARACTER_GRAPHICS, 1, 0, 2},
        {"no minimap", ORVANE_KIND_MINIMAP, COURSE, 0, 2},
    };
    for (const status_case& c : cases)
        for (int mirror : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << (mirror ? " mirrored" : ""));
            synthetic_course_spec spec = presentable_course();
            spec.omit.push_back({c.omit_kind, c.omit_id});
            const auto pack = synthetic_course_pack_make(spec);
            ASSERT_EQ(pack->status, 0);
            const auto opened = open_course(*pack, mirror);
            EXPECT_EQ(opened->race_status, c.race_status);
            EXPECT_EQ(opened->presentation_status, c.presentation_status);
        }

    const auto pack = synthetic_course_pack_make(presentable_course());
    opened_course c;
    // A null argument gives 1 even with the mirror flag set, so the check has to come before any
    // reflecting.
    EXPECT_EQ(orvane_course_open_race(nullptr, &pack->selection, c.race.get(), c.rules.get(), 1), 1);
    EXPECT_EQ(orvane_course_open_race(&pack->view, &pack->selection, nullptr, c.rules.get(), 1), 1);
    EXPECT_EQ(orvane_course_open_presentation(&pack->view, &pack->selection, c.race.get(), c.rules.get(), nullptr,
                                              c.presentation.get(), 1),
              1);
}

// A pack without these screens leaves the image pointer null. Mirroring has to skip it and still
// succeed, without making a copy in the store or pointing the view at one.
TEST(CourseOpenOptional, AbsentOptionalViewsAreNotMirrored) {
    const auto pack = synthetic_course_pack_make(presentable_course(/*with_gp_screens=*/false));
    ASSERT_EQ(pack->status, 0);
    const auto c = open_course(*pack, 1);
    ASSERT_EQ(c->race_status, 0);
    ASSERT_EQ(c->presentation_status, 0);
    EXPECT_EQ(c->presentation->gp_race_hud.minimap_image, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(c->store->mirrored_race_hud_minimap, c->store->mirrored_race_hud_minimap + 2048),
              std::vector<uint8_t>(2048, 0));
}

}  // namespace
