/*
 * Checks how racers and their extras reach the frame: a 3D model bound in a catalog, or a result
 * of 0 that leaves the racer to its billboard, and also the balloons and the bomb's pose table.
 * One fixture supplies the 2D race scene and its pixels; a second wraps it, packs a small mesh and
 * begins a 3D scene that draws into those same pixels. Tests judge by return values, frame pixels
 * and captured stderr. Setup order matters: the frame is initialised before the 3D scene begins on
 * it, and the camera is updated before its projection is built.
 */
#include "present2d/racer_models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "pack/asset_pack_kind.h"
#include "present2d/race_presentation.h"
#include "present2d/race_scene.h"
#include "scene3d/scene_3d.h"
#include "support/model_payloads.h"

namespace {

// The art and the scene point at this object's own members, so a moved instance would still refer
// to the old one; build it in place.
struct balloon_world {
    std::vector<int32_t> sine = std::vector<int32_t>(1024, 0);
    uint8_t pixel[4] = {0x30, 0x20, 0x10, 0xFF};  // 0xFF102030
    orvane_effect_art art{};
    orvane_race_scene scene{};
    std::unique_ptr<orvane_gp_race_presentation> presentation = std::make_unique<orvane_gp_race_presentation>();
    std::vector<uint32_t> pixels = std::vector<uint32_t>(240 * 160, 0);
    orvane_software_frame frame{};

    balloon_world() {
        art.balloon.pixels = pixel;
        art.balloon.width = 1;
        art.balloon.height = 1;
        scene.effect_art = &art;
        scene.sine = sine.data();
        scene.sine_count = sine.size();
        presentation->battle = 1;
        orvane_software_frame_init(&frame, pixels.data(), 240, 160);
    }
    // Finds the topmost non-zero pixel of a column, or -1 if there is none. This works because the
    // frame starts as all zeros and the balloon's colour is not 0.
    int lit_row(uint32_t column) const {
        for (int r = 0; r < 160; ++r)
            if (pixels[static_cast<size_t>(r) * 240 + column] != 0) return r;
        return -1;
    }
};

TEST(RacerModels, BoundModelFallsBackToTheBillboardWithoutA3DScene) {
    balloon_world w;
    orvane_race_camera camera{};
    orvane_camera_projection projection{};
    orvane_model_placement placement{};
    EXPECT_EQ(render_bound_model(&w.scene, w.presentation.get(), &camera, &projection, &w.frame,
                                 ORVANE_MODEL_BINDING_COURSE_OBJECT, 1, 0, 0, &placement),
              0);
    world_sprite_context context{};
    context.scene = &w.scene;
    context.presentation = w.presentation.get();
    context.camera = &camera;
    context.frame = &w.frame;
    EXPECT_EQ(render_driver_model(&context, 3, 0, 0, 0, 0, 256, 0, 0, 0, 0, 0, 0), 0);
}

// A race frame with its 3D scene begun, the camera looking at (1000, 1000), and a catalog binding
// a 8 m cube to driver 3.
struct model_world {
    // Declared first, so it is destroyed last and the frame outlives the 3D scene that draws into
    // it.
    balloon_world w;
    model_pack pack;
    orvane_model_catalog_entry entry{};
    orvane_model_catalog catalog{};
    orvane_scene_3d scene_3d{};
    orvane_race_camera camera{};
    orvane_camera_projection projection{};

    explicit model_world(uint32_t material_flags) {
        // Replaces the flat table, which would make both the heading's sine and cosine 0 and leave
        // no usable projection.
        for (size_t i = 0; i < w.sine.size(); ++i)
            w.sine[i] = static_cast<int32_t>(std::lround(std::sin(2 * 3.14159265358979323846 * i / 1024.0) * 32768.0));
        pack.add(ORVANE_KIND_MATERIAL_3D, 1, mtl1_payload(0xFFFF0000u, material_flags, {}));
        std::vector<model_vertex> v;
        // Bits 0, 1 and 2 of the index choose the x, y and z side. In 16.16 units the box spans -4
        // to 4 across and 0 to 8 in height; vertex 5, binary 101, is at (4, -4, 8).
        for (int i = 0; i < 8; ++i)
            v.push_back({(i & 1) ? 0x40000 : -0x40000, (i & 2) ? 0x40000 : -0x40000, (i & 4) ? 0x80000 : 0, 0, 0});
        // Only the two sides facing along y get triangles: 0, 1, 5, 4 at y = -4 and 2, 3, 7, 6 at
        // y = 4.
        pack.add(ORVANE_KIND_MESH_3D, 7, msh1_payload({1}, v, {{0, 1, 5, 0}, {0, 5, 4, 0}, {2, 3, 7, 0}, {2, 7, 6, 0}}));
        entry.kind = ORVANE_MODEL_BINDING_DRIVER;
        entry.target = 3;
        entry.mesh_id = 7;
        entry.scale_x = entry.scale_y = entry.scale_z = 0x10000;
        // ASSERT macros cannot be used in a constructor, so a failed step is recorded here and the
        // setup carries on.
        EXPECT_EQ(orvane_model_mesh_open(&pack.pack, 7, &entry.mesh), 1);
        catalog = {&entry, 1};
        EXPECT_EQ(orvane_scene_3d_begin(&scene_3d, &w.frame), 1);
        w.scene.scene_3d = &scene_3d;
        w.scene.model_catalog = &catalog;
        w.scene.course_id = 12;
        orvane_camera_state_update(&camera, 1000 << 16, 1000 << 16, 0);
        int32_t s = 0, c = 0;
        EXPECT_EQ(orvane_camera_heading_trig(w.sine.data(), w.sine.size(), 0, &s, &c), 1);
        // This call reports success as 0, while the other setup calls report it as 1.
        EXPECT_EQ(orvane_camera_projection_build(&camera, s, c, ORVANE_CAMERA_PITCH_COSINE, ORVANE_CAMERA_PITCH_SINE,
                                                 &projection),
                  0);
    }
    ~model_world() { orvane_scene_3d_close(&scene_3d); }
    int draw(uint32_t target) {
        // Placed exactly at the camera's look point, so the cube is in view.
        const orvane_model_placement placement = driver_model_placement(1000 << 16, 1000 << 16, 0, 0, 256, 0, 0, 0, 0, 0);
        return render_bound_model(&w.scene, w.presentation.get(), &camera, &projection, &w.frame,
                                  ORVANE_MODEL_BINDING_DRIVER, target, 0, 0, &placement);
    }
    // Counts the exact material colour, alpha included, so it relies on the model being drawn
    // without shading.
    size_t lit() const { return static_cast<size_t>(std::count(w.pixels.begin(), w.pixels.end(), 0xFFFF0000u)); }
};

TEST(RacerModels, BoundModelDrawsThroughThe3DScene) {
    model_world m(0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(m.draw(3), 1);
    EXPECT_GT(m.lit(), 50u);
    EXPECT_EQ(m.draw(4), 0);  // nothing bound to driver 4: the billboard, silently
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Drawing must leave the shared scene's depth mode at 0 for whatever is drawn next.
    EXPECT_EQ(m.scene_3d.depth_mode, 0);
}

// Driver 3 does have a binding here, so falling back is worth a message, unlike the unbound driver
// 4 above. Two refused draws must still print a single line.
TEST(RacerModels, RefusedModelSaysSoOncePerScene) {
    model_world m(0x4);  // a lit flag: not drawable here
    testing::internal::CaptureStderr();
    EXPECT_EQ(m.draw(3), 0);
    EXPECT_EQ(m.draw(3), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "race scene: model unavailable; using billboard (course=12 kind=1 target=3 art=0 pose=0)\n");
    EXPECT_EQ(m.lit(), 0u);
}

TEST(RacerModels, DriverPlacementDefaultsItsSteps) {
    // Steps passed as 0 default to 256; the squash then turns them into 224, seven eighths, and
    // 384, one and a half times. The lift of 5 becomes 16.16.
    const orvane_model_placement squashed = driver_model_placement(1, 2, 3, 4, 256, 0, 0, 1, -2, 5);
    EXPECT_EQ(squashed.step_x, 224);
    EXPECT_EQ(squashed.step_y, 384);
    EXPECT_EQ(squashed.lift, 5 << 16);
    EXPECT_EQ(squashed.driver, 1);
    // Without a squash the zero step still becomes 256, while the explicit 300 is kept.
    const orvane_model_placement plain = driver_model_placement(1, 2, 3, 4, 256, 0, 300, 0, 0, 0);
    EXPECT_EQ(plain.step_x, 256);
    EXPECT_EQ(plain.step_y, 300);
}

TEST(RacerModels, HorizonRowFollowsTheSkyView) {
    auto p = std::make_unique<orvane_gp_race_presentation>();
    orvane_race_camera camera{};
    camera.row_offset = 6;
    orvane_software_frame frame{};
    frame.scale = 2;
    EXPECT_EQ(bound_model_horizon_row(p.get(), &camera, &frame), 160);  // 2 * (6 + 74)
    // Once the sky view is initialised its road line replaces the camera's row offset: 2 * 73 =
    // 146. A line past 160 gives -1.
    p->sky.sky_view_initialized = 1;
    p->sky.sky_road_line = 73;
    EXPECT_EQ(bound_model_horizon_row(p.get(), &camera, &frame), 146);
    p->sky.sky_road_line = 161;
    EXPECT_EQ(bound_model_horizon_row(p.get(), &camera, &frame), -1);
}

// A turn has 16 sectors, and the balloons sit at offsets 0, 2 and -1 from the first. Half a turn,
// 32768, adds 8 and wraps: 15 + 8 = 23, which is sector 7.
TEST(RacerModels, BalloonSectorsFromBehindAndFront) {
    const uint32_t behind[3] = {0, 2, 15};
    const uint32_t front[3] = {8, 10, 7};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(balloon_sector(0x1234, 0x1234, i), behind[i]) << i;
        EXPECT_EQ(balloon_sector(0x1234, 0x1234 + 32768, i), front[i]) << i;
    }
}

TEST(RacerModels, FirstBalloonFloatsSixPixelsHigher) {
    // Seen from behind all three are in front (pass 1); with a flat sine table the swing and the
    // bob are 0, so only balloon 0's raise remains.
    balloon_world w;
    w.presentation->camera_heading = 0;
    const orvane_projected_point point{100, 80, 256};
    ASSERT_EQ(render_balloons(&w.scene, w.presentation.get(), &w.frame, &point, 0, 0, 3, 0), 1);
    EXPECT_EQ(w.lit_row(100), -1);  // nothing behind
    ASSERT_EQ(render_balloons(&w.scene, w.presentation.get(), &w.frame, &point, 0, 0, 1, 1), 1);
    EXPECT_EQ(w.lit_row(100), 74);
    // The art's alpha byte of 0xFF is not carried into the frame.
    EXPECT_EQ(w.pixels[74 * 240 + 100], 0x00102030u);
    // Cleared so that the pixel left at row 74 by the single balloon cannot satisfy the last
    // check.
    std::fill(w.pixels.begin(), w.pixels.end(), 0);
    // Balloon 1 alone would stand at the point's row: draw all three and look at row 80.
    ASSERT_EQ(render_balloons(&w.scene, w.presentation.get(), &w.frame, &point, 0, 0, 3, 1), 1);
    EXPECT_NE(w.pixels[80 * 240 + 100], 0u);
    EXPECT_NE(w.pixels[74 * 240 + 100], 0u);
}

TEST(RacerModels, BalloonCountsAndMissingArt) {
    balloon_world w;
    const orvane_projected_point point{100, 80, 256};
    // Four balloons are refused with 0. Outside battle a valid count returns 1 and draws nothing,
    // so 1 does not prove that pixels were written.
    EXPECT_EQ(render_balloons(&w.scene, w.presentation.get(), &w.frame, &point, 0, 0, 4, 1), 0);
    w.presentation->battle = 0;
    EXPECT_EQ(render_balloons(&w.scene, w.presentation.get(), &w.frame, &point, 0, 0, 3, 1), 1);
    EXPECT_EQ(w.lit_row(100), -1);
}

// Every pose maps to frame 2, whose walking partner is frame 3; both fit within the four frames.
struct bomb_art {
    uint8_t sheet[2048 * 4] = {};
    uint8_t map[64] = {};
    orvane_character_asset view{};
    bomb_art() {
        for (uint8_t& m : map) m = 2;
        view.sheet = sheet;
        view.frame_count = 4;
        view.frame_table = map;
        view.frame_table_length = 64;
    }
};

TEST(RacerModels, BombWalkThresholdTenAtSpeedZero) {
    // Pose byte 0 (straight on) with a negative turn: phase 0.
    for (uint32_t counter = 0; counter < 12; ++counter) {
        // A successful call points the view's frame table at the buffer, which lasts for one
        // iteration, so each counter needs fresh art.
        bomb_art art;
        uint8_t buffer[64] = {};
        ASSERT_EQ(bomb_walk_view(&art.view, buffer, counter, 0, 0, -1), 1);
        EXPECT_EQ(art.view.frame_table, buffer);
        EXPECT_EQ(buffer[0], counter < 10 ? 3 : 2) << counter;
        EXPECT_EQ(buffer[63], buffer[0]);
    }
    bomb_art art;
    uint8_t buffer[64] = {};
    ASSERT_EQ(bomb_walk_view(&art.view, buffer, 0, 0, 0, 0), 1);  // turn 0: phase 1 flips it
    EXPECT_EQ(buffer[0], 2);
    // This call reads the table the previous one wrote. That works because it holds only 2s; a
    // table of 3s would be refused as odd.
    ASSERT_EQ(bomb_walk_view(&art.view, buffer, 0, 0, 0x45, -1), 1);  // bit 6 of a turned pose
    EXPECT_EQ(buffer[0], 2);
}

// Each entry must be even, with its partner, one higher, inside the frame count, and the table
// must cover 64 poses. One bad entry anywhere refuses the whole map, and the view keeps its own
// table.
TEST(RacerModels, BombWalkRefusesBadPoseMaps) {
    uint8_t buffer[64] = {};
    bomb_art odd;
    odd.map[5] = 1;
    EXPECT_EQ(bomb_walk_view(&odd.view, buffer, 0, 0, 0, 0), 0);
    EXPECT_EQ(odd.view.frame_table, odd.map);
    bomb_art beyond;
    beyond.map[0] = 4;  // partner 5 lies beyond 4 frames
    EXPECT_EQ(bomb_walk_view(&beyond.view, buffer, 0, 0, 0, 0), 0);
    bomb_art short_map;
    short_map.view.frame_table_length = 63;
    EXPECT_EQ(bomb_walk_view(&short_map.view, buffer, 0, 0, 0, 0), 0);
}

}  // namespace
