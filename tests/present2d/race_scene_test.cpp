// The race scene's pixel store, its fill from a presentation and the player's projection.
#include "present2d/race_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A smaller depth is nearer. With a non-zero current depth, the store writes when the colour's
// alpha is not 0 and the stored depth is at least the current one: 100 over 100 passes, 100 over
// 50 fails. A current depth of 0 skips both tests and leaves the depth buffer as it was.
TEST(PhysicalPixelStore, DepthTargetCases) {
    struct row {
        const char* name;
        uint32_t current, stored, colour;
        bool written;
        uint32_t depth_after;
    };
    const row rows[] = {
        {"alpha 0 is never written with an active target", 100, 200, 0x00FF0000u, false, 200},
        {"a nearer stored depth keeps colour and depth", 100, 50, 0xFFFF0000u, false, 50},
        {"an equal stored depth is overwritten", 100, 100, 0xFFFF0000u, true, 100},
        {"a farther stored depth takes the current one", 100, 300, 0x80FF0000u, true, 100},
        {"current depth 0: every colour, alpha 0 too", 0, 50, 0x00FF0000u, true, 50},
    };
    for (const row& r : rows) {
        uint32_t pixels[4] = {0x11111111u, 0x11111111u, 0x11111111u, 0x11111111u};
        uint32_t depth[4] = {r.stored, r.stored, r.stored, r.stored};
        uint32_t copy[4] = {};
        orvane_software_frame frame{};
        orvane_software_frame_init(&frame, pixels, 2, 2);
        orvane_software_depth_target target{depth, 2, r.current, copy};
        frame.depth = &target;
        // Column 1 of row 1 in a frame two pixels wide is index 1 * 2 + 1 = 3, so the checks read
        // element 3 and use element 0 to catch a stray write.
        orvane_software_frame_store_physical(&frame, 1, 1, r.colour);
        EXPECT_EQ(pixels[3], r.written ? r.colour : 0x11111111u) << r.name;
        EXPECT_EQ(depth[3], r.depth_after) << r.name;
        EXPECT_EQ(copy[3], r.written && r.current != 0 ? r.current : 0u) << r.name;
        EXPECT_EQ(pixels[0], 0x11111111u) << r.name;
        // Plain indexing would turn column 2 into the first pixel of row 1, and column -1 into the
        // element before the array.
        orvane_software_frame_store_physical(&frame, 2, 0, r.colour);  // outside: ignored
        orvane_software_frame_store_physical(&frame, -1, 0, r.colour);
    }
    // Without a depth target there is no alpha test either, so a colour with alpha 0 is stored
    // unchanged.
    uint32_t pixel = 0;
    orvane_software_frame plain{};
    orvane_software_frame_init(&plain, &pixel, 1, 1);
    orvane_software_frame_store_physical(&plain, 0, 0, 0x00ABCDEFu);
    EXPECT_EQ(pixel, 0x00ABCDEFu);
}

std::vector<int32_t> sine_table() {
    std::vector<int32_t> sine(1024);
    for (int i = 0; i < 1024; ++i) sine[i] = static_cast<int32_t>(std::lround(std::sin(i * 6.283185307179586 / 1024) * 32767));
    return sine;
}

// The scene keeps pointers into the presentation, so the presentation must outlive it; the road
// map's bytes go into the caller's buffer.
TEST(RaceScene, FillsFromThePresentationAndCopiesTheRoadMap) {
    const std::vector<int32_t> sine = sine_table();
    orvane_presentation presentation{};
    uint8_t map[6] = {1, 2, 3, 4, 5, 6};
    presentation.road_map = {map, 6, 3, 2, 0};
    orvane_driver_projection_asset bands{};
    presentation.driver_projection = &bands;
    orvane_race_scene scene{};
    uint8_t copy[8] = {};
    orvane_road_map_buffer buffer{copy, sizeof copy};
    ASSERT_EQ(orvane_race_scene_from_presentation(&scene, &presentation, sine.data(), 1024, &buffer), 1);
    EXPECT_EQ(scene.player, &presentation.character);
    EXPECT_EQ(scene.hud, &presentation.hud);
    EXPECT_EQ(scene.gp_hud_art, &presentation.gp_race_hud);
    EXPECT_EQ(scene.depth_bands, &bands);
    EXPECT_EQ(scene.road_map_copy, copy);
    EXPECT_EQ(scene.road_map_copy_bytes, 6u);
    EXPECT_EQ(scene.road_map_width, 3u);
    EXPECT_EQ(copy[5], 6);
    EXPECT_EQ(scene.scene_3d, nullptr);
    EXPECT_EQ(scene.model_catalog, nullptr);
    EXPECT_EQ(scene.rank_display_art, nullptr);
    EXPECT_EQ(scene.sine_count, 1024u);
    // Five bytes cannot take the six-byte map. The refused fill also clears the player pointer
    // that the earlier success had set.
    orvane_road_map_buffer small{copy, 5};
    EXPECT_EQ(orvane_race_scene_from_presentation(&scene, &presentation, sine.data(), 1024, &small), 0);
    EXPECT_EQ(scene.player, nullptr);
    EXPECT_EQ(orvane_race_scene_from_presentation(&scene, &presentation, sine.data(), 1023, nullptr), 0);
    EXPECT_EQ(orvane_race_scene_from_presentation(&scene, nullptr, sine.data(), 1024, nullptr), 0);
}

TEST(RaceScene, PlayerProjectionAtTheLookPoint) {
    const std::vector<int32_t> sine = sine_table();
    orvane_race_scene scene{};
    scene.sine = sine.data();
    scene.sine_count = 1024;
    orvane_race_scene_player_view view{};
    // The player stands at the camera's look point, so a far-off position and a turned heading
    // must still give column 120, half of 240, and row 140.
    view.camera.player_x = 0x1230000;
    view.camera.player_y = 0x4560000;
    view.camera.camera_heading = 0x2000;
    int32_t x = 0, y = 0;
    uint16_t scale = 0;
    ASSERT_EQ(orvane_race_scene_player_projection(&scene, &view, &x, &y, &scale), 1);
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 140);
    EXPECT_EQ(scale, 256);  // size 64 at depth 256, no lightning scale

    orvane_driver_projection_asset bands{};
    // The first band whose limit reaches the depth supplies the size: 256 is past 128 but within
    // 512, so size 32 applies instead of 64.
    bands.records[0] = {128, 64, 0, 0, 0};
    bands.records[1] = {512, 32, 0, 0, 0};
    bands.records[2] = {4096, 16, 0, 0, 0};
    scene.depth_bands = &bands;
    view.player_height = 65536;  // four rows up at the look point
    ASSERT_EQ(orvane_race_scene_player_projection(&scene, &view, &x, &y, &scale), 1);
    EXPECT_EQ(y, 136);
    EXPECT_EQ(scale, 128);           // size 32: q = 256 / 2
    // A scale of 256 means unchanged, so 512 doubles the result: 128 * 512 / 256 = 256.
    view.lightning_scale = 0x10200;  // low 16 bits: 512
    ASSERT_EQ(orvane_race_scene_player_projection(&scene, &view, &x, &y, &scale), 1);
    EXPECT_EQ(scale, 256);

    view.camera.sky_view_valid = 1;
    // The offset is the road line's distance from row 74, which gives 140 - 4 + 6 = 142.
    view.camera.sky_road_line = 80;  // row offset 6
    ASSERT_EQ(orvane_race_scene_player_projection(&scene, &view, &x, &y, &scale), 1);
    EXPECT_EQ(y, 142);
    view.camera.sky_road_line = 161;
    EXPECT_EQ(orvane_race_scene_player_projection(&scene, &view, &x, &y, &scale), 0);
    // Switched off again, since a road line of 161 would go on refusing the projection and hide
    // the band checks below.
    view.camera.sky_view_valid = 0;

    // Limits 128, 150 and 200 all fall short of depth 256.
    bands.records[2].depth_limit = 200;
    bands.records[1].depth_limit = 150;
    EXPECT_EQ(orvane_race_scene_player_projection(&scene, &view, &x, &y, &scale), 0);  // beyond the third band
    // The limit is raised again so that depth 256 reaches the third band and the refusal comes
    // from its size.
    bands.records[2].depth_limit = 4096;
    bands.records[2].frame_size = 0x130;  // low byte 0x30
    EXPECT_EQ(orvane_race_scene_player_projection(&scene, &view, &x, &y, &scale), 0);
    scene.sine_count = 1000;
    EXPECT_EQ(orvane_race_scene_player_projection(&scene, &view, &x, &y, &scale), 0);
}

}  // namespace
