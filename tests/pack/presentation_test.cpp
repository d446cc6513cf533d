/*
 * Checks how the pack opener fills a presentation record from an asset pack, the selected ids and
 * what the race record already holds. Tests edit a default list of sections; the fixture's open()
 * turns the list into a pack image and calls the opener, reusing the same records within a test.
 * The views it fills can point into the store, the race record or the pack image, so these must
 * outlive the presentation. Expected results are 0 for success, 1 for a null argument, 2 for a
 * needed section that is absent and 3 for content that is refused.
 */
#include "pack/presentation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pack/asset_pack_kind.h"
#include "pack/race_opener.h"
#include "support/course_actor_payloads.h"
#include "support/driver_payloads.h"
#include "support/effect_payloads.h"
#include "support/hud_payloads.h"
#include "support/presentation_payloads.h"

namespace {

using entries_t = std::vector<raw_pack_entry>;

// Serves both as the selected course and as the content id of the sections kept per course, such
// as scenery, standings, race HUD and opening.
constexpr uint32_t COURSE_ID = 1;
// The thunderclouds' index in the presentation's course_actor_art array.
constexpr uint32_t THUNDERCLOUD_FAMILY = 7;

// Takes the list by value, so the caller's list is unchanged. The other sections keep their order,
// and a section that is not there is no error.
entries_t without(entries_t entries, uint32_t kind, uint32_t content_id) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const raw_pack_entry& e) { return e.kind == kind && e.content_id == content_id; }),
                  entries.end());
    return entries;
}

// The section replaced, and moved last so that its payload ends the pack image.
entries_t replaced(const entries_t& entries, uint32_t kind, uint32_t content_id, uint32_t version,
                   std::vector<uint8_t> payload, uint32_t flags = 3) {
    // Removing the old section first keeps a kind and id from appearing twice. When there is none
    // to remove, the call simply adds the new section, as the thundercloud case does.
    entries_t out = without(entries, kind, content_id);
    raw_pack_entry e{};
    e.kind = kind;
    e.content_id = content_id;
    e.version = version;
    e.flags = flags;
    e.payload = std::move(payload);
    out.push_back(std::move(e));
    return out;
}

// The section's own payload one byte short, moved last.
entries_t truncated(const entries_t& entries, uint32_t kind, uint32_t content_id) {
    // The payload is copied before the last byte goes, because the list is const and shared by
    // many cases. It must not be empty, as pop_back needs an element.
    for (const raw_pack_entry& e : entries)
        if (e.kind == kind && e.content_id == content_id) {
            std::vector<uint8_t> payload = e.payload;
            payload.pop_back();
            // The version is carried over, so the shortened section still counts as the same
            // format. Flags are not carried over and take the default of 3.
            return replaced(entries, kind, content_id, e.version, std::move(payload));
        }
    // Reports the mistake in the test itself; the unchanged list is returned because a value is
    // needed, and the case then runs on a whole pack.
    ADD_FAILURE() << "no section " << kind << "/" << content_id;
    return entries;
}

// Makes a payload one byte longer than its contents call for, to show that leftover bytes are
// refused and not ignored.
std::vector<uint8_t> with_extra_byte(std::vector<uint8_t> payload) {
    payload.push_back(0);
    return payload;
}

// The six main route points of a small loop, all on the 8-pixel grid.
const std::vector<orvane_route_point> LOOP_ROUTE = {{800, 400}, {800, 200}, {200, 200}, {200, 800}, {800, 800}, {800, 600}};

// Each test gets a fresh fixture, and make_unique value-initialises the four records. Within one
// test they are reused by every open() call, so a later opening meets what an earlier one left
// behind.
struct PresentationTest : ::testing::Test {
    std::unique_ptr<orvane_recovered_race> race = std::make_unique<orvane_recovered_race>();
    std::unique_ptr<orvane_race_rules> rules = std::make_unique<orvane_race_rules>();
    std::unique_ptr<orvane_presentation_store> store = std::make_unique<orvane_presentation_store>();
    std::unique_ptr<orvane_presentation> presentation = std::make_unique<orvane_presentation>();
    orvane_content_selection selection{};
    std::vector<orvane_route_point> route = LOOP_ROUTE;
    // The pack image in an allocation of exactly its size, so that reading past the last
    // payload is a heap overflow.
    std::unique_ptr<uint8_t[]> bytes;
    // Length of the image in bytes; in_pack and the end-of-image check in open() rely on it
    // matching the allocation.
    uint64_t size = 0;
    orvane_asset_pack pack{};

    // Runs before each test. All selected ids are 1, the id the required sections are looked up
    // under.
    void SetUp() override {
        selection.course_id = COURSE_ID;
        selection.road_id = 1;
        selection.sky_id = 1;
        selection.minimap_id = 1;
        selection.hud_id = 1;
        selection.graphics_id = 1;

        // What the race opener leaves behind for a 128 x 96-tile course.
        for (uint32_t i = 0; i < 128 * 96; ++i) race->terrain_plane[i] = uint8_t(i % 251);
        race->terrain_grid = {race->terrain_plane, 128, 128, 96};
        // The rules hold pointers into the race record, not copies. The presentation must pass
        // these same addresses on, which is why the full-course test compares pointers.
        rules->character_view = &race->character_view;
        rules->finish = &race->finish;
        rules->weather = &race->weather;
        rules->recovery_fx = &race->recovery_fx;
        rules->surface_trail = &race->surface_trail;
        rules->finish_cirrel_rules = &race->finish_cirrel_rules;
        rules->default_records = race->default_records;
        rules->ambient = &race->ambient;
        rules->ambient_palette = race->ambient.initial_palette;
    }

    // The coin and impact effect records whose sequence lengths the default particle sections match.
    void with_effect_records() {
        const uint16_t coin[4] = {21, 8, 6, 6};
        const uint16_t impact[6] = {2, 4, 6, 8, 10, 12};
        std::copy(coin, coin + 4, race->coin_effect.sequence_lengths);
        std::copy(impact, impact + 6, race->impact_effect.sequence_lengths);
        // Tests that skip this helper leave both pointers null, and the time-trial test expects
        // the null coin pointer to come through.
        rules->coin_effect = &race->coin_effect;
        rules->impact_effect = &race->impact_effect;
    }

    // Writes the entries as a pack, opens it and returns the presentation opener's status. The
    // list must not be empty, since its last entry is looked up.
    int open(const entries_t& entries) {
        const std::vector<uint8_t> image = raw_pack_write(entries);
        size = image.size();
        // Replaces the image of the previous call. Views into the old image dangle from here until
        // the opener resets the presentation.
        bytes = std::make_unique<uint8_t[]>(size);
        std::memcpy(bytes.get(), image.data(), size);
        pack = {};
        if (orvane_asset_pack_open(bytes.get(), size, &pack) != ORVANE_ASSET_PACK_OK) {
            ADD_FAILURE() << "the test pack does not open";
            // No status the tests expect is -1, so a case whose pack does not open also fails its
            // own comparison.
            return -1;
        }
        // The last entry (the one a case replaced) must end the image for over-reads to show.
        orvane_asset_pack_section last{};
        EXPECT_EQ(orvane_asset_pack_find_section(&pack, entries.back().kind, entries.back().content_id, &last), 0);
        // Holds only if nothing follows the last payload, neither padding nor a table; a reader
        // going one byte too far then leaves the allocation.
        EXPECT_EQ(last.data + last.size, bytes.get() + size);
        // The rules borrow the vector's storage. Setting it on each call lets a test change or
        // grow the route between openings.
        rules->setup.points = route.data();
        rules->setup.point_count = route.size();
        return orvane_presentation_pack_open(&pack, &selection, race.get(), rules.get(), store.get(),
                                             presentation.get());
    }

    // Tells views that point straight into the pack image from those whose data was copied to the
    // store. The address one past the end counts as outside.
    bool in_pack(const void* p) const {
        const auto* b = static_cast<const uint8_t*>(p);
        return b >= bytes.get() && b < bytes.get() + size;
    }
};

TEST_F(PresentationTest, FullCourseOpensWithEveryViewInItsPlace) {
    with_effect_records();
    road_spec road;
    road.tile_bytes = 128;
    // Both values are wider than a byte on purpose: the view must keep the low bytes, 0xA2 and
    // 0x04.
    road.road_byte_a = 0x1A2;
    road.road_byte_b = 0x304;
    road.colours[63] = 0x7FFF;
    ASSERT_EQ(open(replaced(presentation_entries(), ORVANE_KIND_ROAD, 1, 1, road_payload(road))), 0);
    const orvane_presentation& p = *presentation;
    const orvane_presentation_store& s = *store;

    // Route point block: 5-byte header, then {x / 8, y / 8, 0} per point from byte 5.
    EXPECT_EQ(p.route_points.block, s.route_points);
    // The block has room for 256 records of 8 bytes after the 5-byte header: 5 + 8 x 256 = 2053.
    // Its size does not shrink with the 6 points in use.
    EXPECT_EQ(p.route_points.block_size, 2053u);
    EXPECT_EQ(p.route_points.point_count, 6u);
    EXPECT_EQ(p.route_points.word, 0u);
    EXPECT_EQ(p.route_points.header_length, 5u);
    EXPECT_EQ(p.route_points.value, 32u);
    // The header is 0, 0, 0, 5, 0. Point 0 at (800, 400) follows as 100 and 50, point 1 at (800,
    // 200) as 100 and 25, each a 16-bit value with the low byte first and then four zero bytes.
    const uint8_t head[21] = {0, 0, 0, 5, 0, 100, 0, 50, 0, 0, 0, 0, 0, 100, 0, 25, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(s.route_points, head, sizeof head));
    const uint8_t last[8] = {100, 0, 75, 0, 0, 0, 0, 0};  // point 5 at (800, 600)
    EXPECT_EQ(0, std::memcmp(s.route_points + 5 + 8 * 5, last, 8));

    // The road map is the race record's terrain plane.
    EXPECT_EQ(p.road_map.data, race->terrain_plane);
    EXPECT_EQ(p.road_map.size, 12288u);
    EXPECT_EQ(p.road_map.width, 128u);
    EXPECT_EQ(p.road_map.height, 96u);
    EXPECT_EQ(p.road_map.word, 0u);

    EXPECT_EQ(p.road.tiles, s.road_tiles);
    EXPECT_EQ(p.road.tile_bytes, 128u);
    // The last of the 128 tile bytes shows that the copy reached the end of the tiles.
    EXPECT_EQ(s.road_tiles[127], 127);
    EXPECT_EQ(p.road.palette, s.road_palette);
    EXPECT_EQ(p.road.colour_count, 64u);
    EXPECT_EQ(s.road_palette[0], 0x0421);
    EXPECT_EQ(s.road_palette[63], 0x7FFF);
    EXPECT_EQ(p.road.road_byte_a, 0xA2);
    EXPECT_EQ(p.road.road_byte_b, 0x04);

    EXPECT_EQ(p.sky.tiles, s.sky_tiles);
    EXPECT_EQ(p.sky.palette, s.sky_palette);
    EXPECT_EQ(p.sky.layer_maps[2], s.sky_maps[2]);
    EXPECT_EQ(p.sky.motion, &s.sky_motion);

    EXPECT_EQ(p.ambient, &race->ambient);
    EXPECT_EQ(p.character_view, &race->character_view);
    EXPECT_EQ(p.finish, &race->finish);
    EXPECT_EQ(p.weather, &race->weather);
    EXPECT_EQ(p.recovery_effect, &race->recovery_fx);
    EXPECT_EQ(p.surface_trail, &race->surface_trail);
    EXPECT_EQ(p.coin_effect, &race->coin_effect);
    EXPECT_EQ(p.impact_effect, &race->impact_effect);
    EXPECT_EQ(p.finish_cirrel_rules, &race->finish_cirrel_rules);
    EXPECT_EQ(p.default_time_trial_records, race->default_records);
    EXPECT_EQ(p.ambient_initial_palette, race->ambient.initial_palette);

    EXPECT_EQ(p.character.sheet, s.character.sheet);
    EXPECT_EQ(p.character.frame_count, 34u);
    ASSERT_EQ(p.driver_projection, &s.driver_projection);
    EXPECT_EQ(p.driver_projection->records[0].depth_limit, 511);

    EXPECT_EQ(p.effect_art.particles[0].tiles, s.effect_art.particles[0].tiles);
    EXPECT_EQ(p.effect_art.particles[0].entry_count, 5u);
    // Index and content id do not keep a fixed distance: index 0 is id 1, but index 20 is id 22.
    EXPECT_EQ(p.effect_art.particles[20].tiles, s.effect_art.particles[20].tiles);  // content id 22
    // Balloon pixels are used in place, unlike the bomb palette on the next line, which lives in
    // the store. The same holds for the minimap image of the race HUD and the opening tiles below.
    EXPECT_TRUE(in_pack(p.effect_art.balloon.pixels));
    EXPECT_EQ(p.effect_art.battle_bomb.palette, s.effect_art.battle_bomb_palette);

    EXPECT_EQ(p.item_box.tiles, s.item_box_tiles);
    EXPECT_EQ(p.item_box.palette, s.item_box_palette);
    EXPECT_EQ(s.item_box_palette[15], 0x7C0F);
    EXPECT_EQ(p.scenery.entries, s.scenery_entries);
    EXPECT_EQ(p.scenery.entry_count, 1u);
    EXPECT_EQ(p.scenery.image_sets, s.scenery_sets);
    EXPECT_EQ(p.scenery.set_count, 1u);
    // The fixture sets no actor lists, so no family has art.
    for (const orvane_actor_art* art : p.course_actor_art) EXPECT_EQ(art, nullptr);

    EXPECT_EQ(p.gp_minimap_markers.tiles, s.gp_minimap_markers.tiles);
    EXPECT_TRUE(in_pack(p.gp_race_hud.minimap_image));
    EXPECT_TRUE(in_pack(p.gp_opening.tiles));
    EXPECT_EQ(p.lightning.tiles, s.lightning.tiles);
    EXPECT_EQ(p.gp_finish_banner.tiles, s.gp_finish_banner.tiles);
    EXPECT_EQ(p.gp_results.tiles, s.gp_results.tiles);
    EXPECT_EQ(p.gp_standings.tiles, s.gp_standings.tiles);
    EXPECT_EQ(p.gp_standings.course_id, COURSE_ID);

    EXPECT_EQ(p.minimap.map, s.minimap_map);
    EXPECT_EQ(p.minimap.entry_count, 30u);
    EXPECT_EQ(p.minimap.width, 6u);
    EXPECT_EQ(p.minimap.height, 5u);
    EXPECT_EQ(p.minimap.word, 0u);
    EXPECT_EQ(p.minimap.tiles, s.minimap_tiles);
    EXPECT_EQ(p.minimap.tile_bytes, 576u);
    EXPECT_EQ(p.minimap.tile_word, 0u);
    EXPECT_EQ(s.minimap_map[0], 0x3000);
    // The default map counts up from 0x3000, so entry 29 is 0x3000 + 0x1D. It is the last cell of
    // the 6 x 5 map.
    EXPECT_EQ(s.minimap_map[29], 0x301D);
    EXPECT_EQ(s.minimap_tiles[575], 0xB9);

    EXPECT_EQ(p.hud.tiles, s.hud_tiles);
    EXPECT_EQ(p.hud.tile_bytes, 4096u);
    EXPECT_EQ(p.hud.item_graphics, s.hud_item_graphics);
    EXPECT_EQ(p.hud.item_graphic_count, 17u);
}

TEST_F(PresentationTest, TimeTrialPackWithoutOptionalSectionsLeavesTheirViewsZero) {
    presentation_pack_spec spec;
    // These switches drop the optional sections; road, sky, character graphics, minimap, HUD and
    // race particles id 1 stay, since a pack without one of them is refused.
    spec.with_driver_projection = false;
    spec.with_effect_art = false;
    spec.with_gp_screens = false;
    spec.with_item_box = false;
    spec.with_scenery = false;
    spec.with_gp_opening = false;
    // A reopen must not keep anything of the full course opened before.
    ASSERT_EQ(open(presentation_entries()), 0);
    ASSERT_EQ(open(presentation_entries(spec)), 0);
    const orvane_presentation& p = *presentation;
    EXPECT_EQ(p.driver_projection, nullptr);
    EXPECT_EQ(p.effect_art.particles[1].tiles, nullptr);
    EXPECT_EQ(p.effect_art.balloon.pixels, nullptr);
    EXPECT_EQ(p.effect_art.battle_bomb.sheet, nullptr);
    EXPECT_EQ(p.lightning.tiles, nullptr);
    EXPECT_EQ(p.gp_finish_banner.tiles, nullptr);
    EXPECT_EQ(p.gp_results.tiles, nullptr);
    EXPECT_EQ(p.gp_standings.tiles, nullptr);
    EXPECT_EQ(p.item_box.tiles, nullptr);
    EXPECT_EQ(p.scenery.entries, nullptr);
    EXPECT_EQ(p.gp_minimap_markers.tiles, nullptr);
    EXPECT_EQ(p.gp_race_hud.hud_tiles, nullptr);
    EXPECT_EQ(p.gp_opening.tiles, nullptr);
    EXPECT_EQ(p.coin_effect, nullptr);
    // Looks at the store's own bytes, not at a view: the copied data of the earlier course has to
    // be cleared as well as the pointers.
    EXPECT_EQ(store->lightning.tiles[1], 0);
    // Particles id 1 belong to the required sections and are filled even though the effect art
    // switch is off.
    EXPECT_EQ(p.effect_art.particles[0].tiles, store->effect_art.particles[0].tiles);
    EXPECT_EQ(p.minimap.map, store->minimap_map);
}

// One pack to open and the status expected for it. The entries are a complete list, so a case does
// not depend on the one before it.
struct status_case {
    const char* name;
    entries_t entries;
    int status;
};

// The cases fix the limits from both sides: a road of 16384 tile bytes and 64 colours opens, 16385
// or 65 does not, and a minimap may have 30 entries and 576 tile bytes but not 31 or 577. The two
// accepted cases also show that a refused opening does not spoil the next one.
TEST_F(PresentationTest, EachRequiredSectionMissingOrMalformedGivesItsStatus) {
    with_effect_records();
    const entries_t full = presentation_entries();
    auto road = [](uint32_t tiles, uint32_t colours) {
        road_spec r;
        r.tile_bytes = tiles;
        r.colours.assign(colours, 0x0421);
        return road_payload(r);
    };
    // The shape and the entry count are set apart from each other so that they can disagree: 6 x 6
    // needs 36 entries and fails with 30. For 0x10000 x 0x10000 the product is 2^32, which a
    // 32-bit multiplication would turn into 0 and so let past a check against 4 entries.
    auto minimap = [](uint32_t entries, uint32_t width, uint32_t height, uint32_t tiles) {
        minimap_spec m;
        m.entries = entries;
        m.width = width;
        m.height = height;
        m.tile_bytes = tiles;
        return minimap_payload(m);
    };
    minimap_spec huge_count;
    // The stored count is false while the payload stays short, so the count has to be checked
    // before it is used as a length. A sum made with it in 32 bits could wrap round to a small
    // number.
    huge_count.entry_count_field = 0xFFFFFFFF;
    minimap_spec huge_tiles;
    huge_tiles.tile_count_field = 0xFFFFFFFF;
    std::vector<uint8_t> road_bad_tag = road_payload();
    // Only the fourth character of the tag changes; the rest of the payload stays as built.
    road_bad_tag[3] = '2';
    std::vector<uint8_t> road_huge_tiles = road_payload();
    // Bytes 4 to 7 hold the tile count, which becomes 0xFFFFFFFF.
    road_huge_tiles[4] = road_huge_tiles[5] = road_huge_tiles[6] = road_huge_tiles[7] = 0xFF;
    const std::vector<uint8_t> road_short = road_payload();
    const std::vector<uint8_t> minimap_short = minimap_payload();
    std::vector<uint8_t> minimap_bad_tag = minimap_payload();
    minimap_bad_tag[0] = 'N';
    sky_spec bad_sky;
    bad_sky.tag = "SKY2";
    hud_layout_spec hud1_v2;
    // The tag is paired with section version 2 below, and the pair is refused: the version has to
    // fit the tag.
    hud1_v2.tag = "HUD1";
    std::vector<uint8_t> projection = driver_projection_payload();
    // This section is optional, as the time-trial test shows, yet a damaged one fails the whole
    // opening rather than being treated as absent.
    projection[0] = 'X';

    const std::vector<status_case> cases = {
        {"road missing", without(full, ORVANE_KIND_ROAD, 1), 2},
        {"sky missing", without(full, ORVANE_KIND_SKY, 1), 2},
        {"character graphics missing", without(full, ORVANE_KIND_CHARACTER_GRAPHICS, 1), 2},
        {"minimap missing", without(full, ORVANE_KIND_MINIMAP, 1), 2},
        {"HUD missing", without(full, ORVANE_KIND_HUD_LAYOUT, 1), 2},
        {"race particles id 1 missing", without(full, ORVANE_KIND_RACE_EFFECT_ART, 1), 2},

        {"largest road", replaced(full, ORVANE_KIND_ROAD, 1, 1, road(16384, 64)), 0},
        {"road of 65 colours", replaced(full, ORVANE_KIND_ROAD, 1, 1, road(64, 65)), 3},
        {"road of 16,385 tile bytes", replaced(full, ORVANE_KIND_ROAD, 1, 1, road(16385, 64)), 3},
        {"road one byte long", replaced(full, ORVANE_KIND_ROAD, 1, 1, with_extra_byte(road_payload())), 3},
        {"road one byte short", truncated(full, ORVANE_KIND_ROAD, 1), 3},
        {"road tile count past the payload", replaced(full, ORVANE_KIND_ROAD, 1, 1, road_huge_tiles), 3},
        {"road header only 23 bytes",
         replaced(full, ORVANE_KIND_ROAD, 1, 1, std::vector<uint8_t>(road_short.begin(), road_short.begin() + 23)), 3},
        {"road tag", replaced(full, ORVANE_KIND_ROAD, 1, 1, road_bad_tag), 3},
        {"road version 2", replaced(full, ORVANE_KIND_ROAD, 1, 2, road_payload(), 2), 3},
        {"sky tag", replaced(full, ORVANE_KIND_SKY, 1, 2, sky_payload(bad_sky)), 3},
        {"character graphics one byte short", truncated(full, ORVANE_KIND_CHARACTER_GRAPHICS, 1), 3},

        {"minimap 6 x 5 of 30 entries", replaced(full, ORVANE_KIND_MINIMAP, 1, 1, minimap(30, 6, 5, 576)), 0},
        {"minimap of 31 entries", replaced(full, ORVANE_KIND_MINIMAP, 1, 1, minimap(31, 6, 5, 576)), 3},
        {"minimap of 577 tile bytes", replaced(full, ORVANE_KIND_MINIMAP, 1, 1, minimap(30, 6, 5, 577)), 3},
        {"minimap one byte long", replaced(full, ORVANE_KIND_MINIMAP, 1, 1, with_extra_byte(minimap_payload())), 3},
        {"minimap one byte short", truncated(full, ORVANE_KIND_MINIMAP, 1), 3},
        {"minimap entry count past the payload", replaced(full, ORVANE_KIND_MINIMAP, 1, 1, minimap_payload(huge_count)),
         3},
        {"minimap tile count past the payload", replaced(full, ORVANE_KIND_MINIMAP, 1, 1, minimap_payload(huge_tiles)),
         3},
        {"minimap 6 x 6 over 30 entries", replaced(full, ORVANE_KIND_MINIMAP, 1, 1, minimap(30, 6, 6, 576)), 3},
        {"minimap 1 x 1 without entries", replaced(full, ORVANE_KIND_MINIMAP, 1, 1, minimap(0, 1, 1, 0)), 3},
        {"minimap shape wrapping 32 bits", replaced(full, ORVANE_KIND_MINIMAP, 1, 1, minimap(4, 0x10000, 0x10000, 0)),
         3},
        {"minimap tag", replaced(full, ORVANE_KIND_MINIMAP, 1, 1, minimap_bad_tag), 3},
        {"minimap header only 20 bytes",
         replaced(full, ORVANE_KIND_MINIMAP, 1, 1, std::vector<uint8_t>(minimap_short.begin(), minimap_short.begin() + 20)),
         3},
        {"HUD1 of version 2", replaced(full, ORVANE_KIND_HUD_LAYOUT, 1, 2, hud_layout_payload(hud1_v2)), 3},
        {"race particles id 1 with the wrong entries",
         replaced(full, ORVANE_KIND_RACE_EFFECT_ART, 1, 1, effect_particle_payload(effect_particle_lists(2))), 3},
        {"driver projection malformed", replaced(full, ORVANE_KIND_DRIVER_PROJECTION, 1, 1, projection), 3},
    };
    // EXPECT lets the remaining cases run after a mismatch, and the name says which one failed.
    for (const status_case& c : cases) EXPECT_EQ(open(c.entries), c.status) << c.name;
}

// An optional section may be left out, but one that is present and damaged gives 3. Impact
// sequence 22 also gives 3 when it is missing, not the 2 of a required section; the effect records
// are set in this test.
TEST_F(PresentationTest, PresentOptionalSectionsMustOpen) {
    with_effect_records();
    const entries_t full = presentation_entries();
    std::vector<uint8_t> old_opening = effect_gp_opening_payload();
    // Cut to 100 bytes, this opening could not be read as version 27. Under version 26 it is not
    // read at all, so the pack still opens.
    old_opening.resize(100);
    const std::vector<status_case> cases = {
        {"effect sequence id 6", truncated(full, ORVANE_KIND_RACE_EFFECT_ART, 6), 3},
        {"impact sequence id 22 missing", without(full, ORVANE_KIND_RACE_EFFECT_ART, 22), 3},
        {"lightning", truncated(full, ORVANE_KIND_LIGHTNING_EFFECT, 1), 3},
        {"finish banner", truncated(full, ORVANE_KIND_GP_FINISH_BANNER, 1), 3},
        {"results", truncated(full, ORVANE_KIND_GP_RESULTS_SCREEN, 1), 3},
        {"standings", truncated(full, ORVANE_KIND_GP_STANDINGS, COURSE_ID), 3},
        {"item box art", truncated(full, ORVANE_KIND_ITEM_BOX_ART, 1), 3},
        {"scenery", truncated(full, ORVANE_KIND_SCENERY, COURSE_ID), 3},
        {"minimap markers", truncated(full, ORVANE_KIND_GP_MINIMAP_MARKERS, 1), 3},
        {"race HUD", truncated(full, ORVANE_KIND_GP_RACE_HUD, COURSE_ID), 3},
        {"opening of version 27", truncated(full, ORVANE_KIND_GP_OPENING, COURSE_ID), 3},
        {"opening of version 26 is skipped", replaced(full, ORVANE_KIND_GP_OPENING, COURSE_ID, 26, old_opening), 0},
    };
    for (const status_case& c : cases) EXPECT_EQ(open(c.entries), c.status) << c.name;
    // The skipped opening (the last case) leaves its view zero.
    EXPECT_EQ(presentation->gp_opening.tiles, nullptr);
}

TEST_F(PresentationTest, CourseActorArtFollowsTheActorLists) {
    // The rules keep the address of this local, so it has to live through the open calls below.
    orvane_hazard_thundercloud cloud{};
    rules->actor_lists.thunderclouds = &cloud;
    rules->actor_lists.thundercloud_count = 1;
    const entries_t full = presentation_entries();
    // The list alone makes the art required: the same sections open with 0 in tests that have no
    // thunderclouds.
    EXPECT_EQ(open(full), 2) << "thunderclouds without art";

    EXPECT_EQ(open(replaced(full, ORVANE_KIND_THUNDERCLOUD_ART, COURSE_ID, 1, effect_actor_art_payload("TCA1", 71, 8))),
              3)
        << "71 thundercloud frames";

    presentation_pack_spec spec;
    // Adds thundercloud art to the default pack, which now satisfies the list set above.
    spec.actor_art_families = {THUNDERCLOUD_FAMILY};
    ASSERT_EQ(open(presentation_entries(spec)), 0);
    // The slot is chosen by family number and points to the first thundercloud art in the store.
    // Family 0 has no actors here and stays null.
    EXPECT_EQ(presentation->course_actor_art[THUNDERCLOUD_FAMILY], &store->course_actor_art.thundercloud[0]);
    EXPECT_EQ(presentation->course_actor_art[0], nullptr);
}

TEST_F(PresentationTest, RoutePointsFillTheBlockAndMustSitOnTheGrid) {
    route.clear();
    // Steps of 8 and 16 keep every point on the grid, and 256 points fill the block exactly.
    for (int32_t i = 0; i < 256; ++i) route.push_back({8 * i, 16 * i});
    ASSERT_EQ(open(presentation_entries()), 0);
    EXPECT_EQ(presentation->route_points.point_count, 256u);
    // Point 255 at (2040, 4080) is the block's last record, bytes 2045 to 2052.
    const uint8_t last[8] = {0xFF, 0x00, 0xFE, 0x01, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(store->route_points + 2045, last, 8));

    route = LOOP_ROUTE;
    // 12 / 8 leaves a remainder, so storing 1 would move the point by 4 pixels; the opener must
    // refuse it. The next case does the same for y with 801.
    route[2].x = 12;
    EXPECT_EQ(open(presentation_entries()), 3) << "x = 12";
    route = LOOP_ROUTE;
    route[4].y = 801;
    EXPECT_EQ(open(presentation_entries()), 3) << "y = 801";

    // More points than the block holds never come from the race opener; they are refused.
    route.assign(257, orvane_route_point{8, 8});
    EXPECT_EQ(open(presentation_entries()), 3);
}

TEST_F(PresentationTest, NullArgumentsLeaveTheRecordsUntouched) {
    const std::vector<uint8_t> image = raw_pack_write(presentation_entries());
    // The pack is opened directly, because the fixture's open() would run the presentation opener
    // and write to the records.
    ASSERT_EQ(orvane_asset_pack_open(image.data(), image.size(), &pack), ORVANE_ASSET_PACK_OK);
    // A fill other than zero is needed here: a zeroed record could not show whether the opener had
    // cleared it before looking at its arguments.
    std::memset(static_cast<void*>(store.get()), 0xA5, sizeof *store);
    std::memset(static_cast<void*>(presentation.get()), 0xA5, sizeof *presentation);
    orvane_presentation_store* s = store.get();
    orvane_presentation* p = presentation.get();
    // Each call leaves out one argument. Even when only the store or only the presentation is
    // null, the other one must stay as it was, so the null checks come before any clearing.
    EXPECT_EQ(orvane_presentation_pack_open(nullptr, &selection, race.get(), rules.get(), s, p), 1);
    EXPECT_EQ(orvane_presentation_pack_open(&pack, nullptr, race.get(), rules.get(), s, p), 1);
    EXPECT_EQ(orvane_presentation_pack_open(&pack, &selection, nullptr, rules.get(), s, p), 1);
    EXPECT_EQ(orvane_presentation_pack_open(&pack, &selection, race.get(), nullptr, s, p), 1);
    EXPECT_EQ(orvane_presentation_pack_open(&pack, &selection, race.get(), rules.get(), nullptr, p), 1);
    EXPECT_EQ(orvane_presentation_pack_open(&pack, &selection, race.get(), rules.get(), s, nullptr), 1);
    const auto* a = reinterpret_cast<const uint8_t*>(s);
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    EXPECT_TRUE(std::all_of(a, a + sizeof *s, [](uint8_t v) { return v == 0xA5; }));
    EXPECT_TRUE(std::all_of(b, b + sizeof *p, [](uint8_t v) { return v == 0xA5; }));
}

// The order is to clear both records, look up the required sections, and only then read them. The
// missing HUD stops the second opening at the lookups, so the minimap and route views stay null
// although their data is fine.
TEST_F(PresentationTest, FailedOpenStartsFromZeroedRecords) {
    // Stale views of an earlier course are gone even when the next opening fails early.
    ASSERT_EQ(open(presentation_entries()), 0);
    // Makes sure the first opening really filled this view; without that, the null check after the
    // failed opening would prove nothing.
    ASSERT_NE(presentation->lightning.tiles, nullptr);
    EXPECT_EQ(open(without(presentation_entries(), ORVANE_KIND_HUD_LAYOUT, 1)), 2);
    EXPECT_EQ(presentation->lightning.tiles, nullptr);
    EXPECT_EQ(presentation->minimap.map, nullptr) << "every lookup comes before any reader";
    EXPECT_EQ(presentation->route_points.block, nullptr);
    EXPECT_EQ(store->lightning.tiles[1], 0);
}

}  // namespace
