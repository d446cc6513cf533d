// The race hosts' drawn copy of the course map: box marks at the start, refusal of a box off the
// map, and the refresh that takes the race's changed cells and marks the standing boxes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "hosts/race_tile_map.h"
#include "present2d/race_scene.h"

namespace {

// A 6 x 4 course map (cell value = its index) and a session whose live plane starts as a copy
// of it with a wider row stride; boxes are placed by cell.
struct tile_map_race {
    std::vector<uint8_t> course = std::vector<uint8_t>(24);
    orvane_road_map_asset map{};
    std::unique_ptr<orvane_gp_race_session, void (*)(void*)> session{
        static_cast<orvane_gp_race_session*>(std::calloc(1, sizeof(orvane_gp_race_session))), std::free};

    tile_map_race() {
        for (uint8_t i = 0; i < 24; ++i) course[i] = i;
        map = {course.data(), 24, 6, 4, 0};
        orvane_terrain_plane& t = session->terrain;
        t.grid = {t.cells, 8, 6, 4};
        t.size = 32;
        for (uint64_t y = 0; y < 4; ++y)
            for (uint64_t x = 0; x < 6; ++x) t.cells[y * 8 + x] = course[y * 6 + x];
    }
    void box_at(int64_t cx, int64_t cy, uint8_t active = 1) {
        orvane_gp_item_box_state& b = session->boxes[session->box_count++];
        b.box.x_q16 = int32_t(cx * 0x80000 + 0x40000);
        b.box.y_q16 = int32_t(cy * 0x80000 + 0x40000);
        b.active = active;
    }
    uint8_t& live(uint64_t x, uint64_t y) { return session->terrain.cells[y * 8 + x]; }
};

TEST(RaceTileMap, OpenCopiesTheCourseAndMarksEveryBox) {
    tile_map_race race;
    race.box_at(1, 0);
    race.box_at(5, 3);
    uint8_t* copy = nullptr;
    ASSERT_EQ(race_tile_map_open(&race.map, race.session.get(), &copy), RACE_TILE_MAP_OK);
    std::vector<uint8_t> want = race.course;
    want[1] = ORVANE_ITEM_BOX_TILE;
    want[23] = ORVANE_ITEM_BOX_TILE;
    EXPECT_EQ(std::vector<uint8_t>(copy, copy + 24), want);
    orvane_race_scene scene{};
    race_tile_map_attach(&scene, copy, &race.map);
    EXPECT_EQ(scene.road_map_copy, copy);
    EXPECT_EQ(scene.road_map_copy_bytes, 24u);
    EXPECT_EQ(scene.road_map_width, 6u);
    EXPECT_EQ(scene.road_map_height, 4u);
    std::free(copy);
}

TEST(RaceTileMap, ABoxOffTheMapIsRefused) {
    const struct {
        const char* name;
        int64_t x, y;
    } cases[] = {{"left", -1, 0}, {"above", 0, -1}, {"right", 6, 0}, {"below", 0, 4}};
    for (const auto& c : cases) {
        tile_map_race race;
        race.box_at(2, 2);
        race.box_at(c.x, c.y);
        uint8_t* copy = reinterpret_cast<uint8_t*>(&race);
        EXPECT_EQ(race_tile_map_open(&race.map, race.session.get(), &copy), RACE_TILE_MAP_BOX_OUTSIDE) << c.name;
        EXPECT_EQ(copy, nullptr) << c.name;
    }
}

// Cells the race changed come over (and only those: a cell the copy changed itself and the race
// did not stays); standing boxes show 193, a taken box keeps its start mark, and a box off the
// map is passed over.
TEST(RaceTileMap, RefreshTakesTheRaceCellsAndTheStandingBoxes) {
    tile_map_race race;
    race.box_at(1, 0);
    race.box_at(2, 1);
    uint8_t* copy = nullptr;
    ASSERT_EQ(race_tile_map_open(&race.map, race.session.get(), &copy), RACE_TILE_MAP_OK);
    race.session->boxes[1].active = 0;
    race.box_at(9, 9);  // added after the start: off the map
    race.live(4, 2) = 0xC0;
    race.live(0, 3) = 0xC1;
    copy[7] = 0x55;
    race.live(7, 0) = 0x99;  // in the stride's padding, outside the map
    race_tile_map_refresh(copy, &race.map, race.session.get());
    std::vector<uint8_t> want = race.course;
    want[1] = ORVANE_LIVE_ITEM_BOX_TILE;
    want[8] = ORVANE_ITEM_BOX_TILE;
    want[16] = 0xC0;
    want[18] = 0xC1;
    want[7] = 0x55;
    EXPECT_EQ(std::vector<uint8_t>(copy, copy + 24), want);
    race_tile_map_refresh(nullptr, &race.map, race.session.get());  // no copy: nothing to do
    std::free(copy);
}

}  // namespace
