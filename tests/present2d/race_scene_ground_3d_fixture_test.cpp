// The 2D race frame with a 3D scene: the road is drawn as a perspective quad with depth, the
// sprites are tested against it, the frame is the same on the row workers as on one thread, and
// the scene gives the frame back when done. Frames are compared by checksum.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <string>
#include <vector>

#include "frame/software_frame.h"
#include "frame/software_text.h"
#include "present2d/race_scene_render.h"
#include "race_scene_fixture.h"
#include "scene3d/scene_3d.h"
#include "support/fixture_pack.h"

// The scene's answers, forced by the table of cases below.
int g_begin_fails = 0;
int g_ground_status = 0;

extern "C" {
int __real__Z21orvane_scene_3d_beginP15orvane_scene_3dPK21orvane_software_frame(orvane_scene_3d*,
                                                                                const orvane_software_frame*);
int __wrap__Z21orvane_scene_3d_beginP15orvane_scene_3dPK21orvane_software_frame(orvane_scene_3d* scene,
                                                                                const orvane_software_frame* frame) {
    if (g_begin_fails) return 0;
    return __real__Z21orvane_scene_3d_beginP15orvane_scene_3dPK21orvane_software_frame(scene, frame);
}

int __real__Z28orvane_race_ground_3d_renderP15orvane_scene_3dPK25orvane_race_ground_3d_mapPK18orvane_race_cameraPK24orvane_camera_projectionddd(
    orvane_scene_3d*, const orvane_race_ground_3d_map*, const orvane_race_camera*, const orvane_camera_projection*,
    double, double, double);
int __wrap__Z28orvane_race_ground_3d_renderP15orvane_scene_3dPK25orvane_race_ground_3d_mapPK18orvane_race_cameraPK24orvane_camera_projectionddd(
    orvane_scene_3d* scene, const orvane_race_ground_3d_map* map, const orvane_race_camera* camera,
    const orvane_camera_projection* projection, double offset, double near, double far) {
    if (g_ground_status != 0) return g_ground_status;
    return __real__Z28orvane_race_ground_3d_renderP15orvane_scene_3dPK25orvane_race_ground_3d_mapPK18orvane_race_cameraPK24orvane_camera_projectionddd(
        scene, map, camera, projection, offset, near, far);
}
}  // extern "C"

namespace {

class RaceSceneGround3d : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (fixture_pack_path() != nullptr) pack_ = fixture_pack_load(fixture_pack_path()).release();
    }
    static void TearDownTestSuite() {
        delete pack_;
        pack_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(fixture_pack_path(), nullptr) << "TOVA_FIXTURE_PACK is not set: run this test through ctest";
        ASSERT_EQ(pack_->status, 0);
        ASSERT_EQ(course_.open(&pack_->view, 0), 0);
        ASSERT_TRUE(SDL_Init(0));
    }
    void TearDown() override { SDL_Quit(); }
    static fixture_pack_file* pack_;
    race_scene_fixture course_;
};

fixture_pack_file* RaceSceneGround3d::pack_ = nullptr;

struct drawn {
    int ok;
    uint32_t sum;
    std::string messages;
    std::vector<uint32_t> pixels;
};

drawn draw(const orvane_race_scene& scene, const orvane_gp_race_presentation& record, uint8_t scale) {
    drawn d{};
    d.pixels.assign(240 * 160 * scale * scale, 0xFF00FF00u);
    orvane_software_frame frame{};
    orvane_software_frame_init(&frame, d.pixels.data(), 240, 160);
    frame.scale = scale;
    testing::internal::CaptureStderr();
    d.ok = orvane_race_scene_render(&scene, &record, &frame);
    d.messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(frame.depth, nullptr);
    d.sum = orvane_software_frame_checksum(&frame);
    return d;
}

TEST_F(RaceSceneGround3d, GroundIsDrawnInDepthAndAloneOrOnTheWorkersAlike) {
    const auto record = race_scene_fixture_record(course_, race_record_style::time_trial);
    for (uint8_t scale : {1, 4}) {
        const drawn flat = draw(course_.scene, *record, scale);
        ASSERT_EQ(flat.ok, 1);

        orvane_scene_3d alone{};
        alone.workers_tried = 1;  // no workers
        orvane_race_scene with_3d = course_.scene;
        with_3d.scene_3d = &alone;
        const drawn ground = draw(with_3d, *record, scale);
        EXPECT_EQ(ground.ok, 1) << ground.messages;
        EXPECT_EQ(ground.messages, "");
        EXPECT_NE(ground.sum, flat.sum);          // the perspective road is not the affine one
        EXPECT_EQ(alone.target.pixels, nullptr);  // the frame was only lent
        // The ground left depths below the horizon row only.
        const size_t w = alone.width;
        EXPECT_EQ(alone.depth[w * (10 * scale) + w / 2], 0xFFFFFFFFu);
        EXPECT_LT(alone.depth[w * (150 * scale) + w / 2], 0xFFFFFFFFu);
        // Above the road the sky is the affine frame's.
        for (size_t i = 0; i < 240 * scale * 40 * scale; ++i) ASSERT_EQ(ground.pixels[i], flat.pixels[i]) << i;

        orvane_scene_3d workers{};
        ASSERT_EQ(orvane_scene_3d_workers_open(&workers, 3), 3u);
        with_3d.scene_3d = &workers;
        with_3d.row_workers = &workers;
        const drawn shared = draw(with_3d, *record, scale);
        EXPECT_EQ(shared.ok, 1);
        EXPECT_EQ(shared.sum, ground.sum) << "scale " << int(scale);
        orvane_scene_3d_close(&workers);
        orvane_scene_3d_close(&alone);
    }
}

// A 3D scene that cannot be used leaves the frame to the road plane, says so once per scene and
// marks the frame; a ground that fails outright fails the frame.
TEST_F(RaceSceneGround3d, UnusableSceneFallsBackToTheRoadPlane) {
    const auto record = race_scene_fixture_record(course_, race_record_style::time_trial);
    const drawn flat = draw(course_.scene, *record, 1);
    std::vector<uint32_t> marked_pixels(flat.pixels);
    orvane_software_frame marked{};
    orvane_software_frame_init(&marked, marked_pixels.data(), 240, 160);
    orvane_software_frame_text(&marked, 4, 150, "Original renderer: 3D unavailable", 0xFFFFFF);
    const uint32_t expected = orvane_software_frame_checksum(&marked);
    ASSERT_NE(expected, flat.sum);
    const std::string notice = "race scene: 3D unavailable; using Original renderer (map=128x128)\n";

    struct row {
        const char* name;
        int begin_fails;
        int ground_status;
        int ok;
        const char* message;
    };
    const row rows[] = {
        {"begin refused", 1, 0, 1, nullptr},
        {"ground cannot see the view", 0, 3, 1, nullptr},
        {"ground map invalid", 0, 2, 0, "race scene 3D ground failed: status=2 map=128x128\n"},
    };
    for (const row& r : rows) {
        orvane_scene_3d scene{};
        orvane_race_scene with_3d = course_.scene;
        with_3d.scene_3d = &scene;
        g_begin_fails = r.begin_fails;
        g_ground_status = r.ground_status;
        for (int frame = 0; frame < 2; ++frame) {
            const drawn d = draw(with_3d, *record, 1);
            EXPECT_EQ(d.ok, r.ok) << r.name;
            if (r.message != nullptr) {
                EXPECT_EQ(d.messages, r.message) << r.name;
                continue;
            }
            EXPECT_EQ(d.sum, expected) << r.name;
            EXPECT_EQ(d.messages, frame == 0 ? notice : "") << r.name;  // once per scene
        }
        orvane_scene_3d_close(&scene);
    }
    g_begin_fails = 0;
    g_ground_status = 0;
}

}  // namespace
