// The race frame drawn on the row workers is the one drawn on one thread, byte for byte: both
// records of fixture.pack's course, plain and mirrored, 240 and 428 wide, at internal scales 1, 4
// and 8, each matched against the checksum the single-thread drawing gave before the workers
// existed. Also run under ThreadSanitizer (see ARCHITECTURE.md).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "frame/software_frame.h"
#include "present2d/race_scene_render.h"
#include "race_scene_fixture.h"
#include "scene3d/scene_3d.h"
#include "support/fixture_pack.h"

namespace {

const std::map<std::string, uint32_t>& goldens() {
    static const std::map<std::string, uint32_t> table = {
        {"tt-plain-240-s1", 0x1f3fd794u},
        {"tt-plain-240-s4", 0xb11249ddu},
        {"tt-plain-240-s8", 0xbd70e94au},
        {"tt-plain-428-s1", 0xd3ee5e7u},
        {"tt-plain-428-s4", 0xbc6bdd28u},
        {"tt-plain-428-s8", 0xdd706339u},
        {"tt-mirrored-240-s1", 0x36f885feu},
        {"tt-mirrored-240-s4", 0xcccba81fu},
        {"tt-mirrored-240-s8", 0xbb10c463u},
        {"tt-mirrored-428-s1", 0xca83813du},
        {"tt-mirrored-428-s4", 0x9b9b47b5u},
        {"tt-mirrored-428-s8", 0x4753a079u},
        {"gp-plain-240-s1", 0xa95bb0e6u},
        {"gp-plain-240-s4", 0xb61f537eu},
        {"gp-plain-240-s8", 0xe3b377b3u},
        {"gp-plain-428-s1", 0x55090e9bu},
        {"gp-plain-428-s4", 0x15b20d46u},
        {"gp-plain-428-s8", 0xc568c8a9u},
        {"gp-mirrored-240-s1", 0x1db3a302u},
        {"gp-mirrored-240-s4", 0x5b9adfb7u},
        {"gp-mirrored-240-s8", 0x49c292adu},
        {"gp-mirrored-428-s1", 0xf3b0d2f2u},
        {"gp-mirrored-428-s4", 0xe30ad369u},
        {"gp-mirrored-428-s8", 0x5f396cf7u},
    };
    return table;
}

class RaceSceneRows : public ::testing::Test {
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
        ASSERT_EQ(plain_.open(&pack_->view, 0), 0);
        ASSERT_EQ(mirrored_.open(&pack_->view, 1), 0);
    }
    static fixture_pack_file* pack_;
    race_scene_fixture plain_;
    race_scene_fixture mirrored_;
};

fixture_pack_file* RaceSceneRows::pack_ = nullptr;

uint32_t draw(const orvane_race_scene& scene, const orvane_gp_race_presentation& record, size_t width, uint8_t scale) {
    std::vector<uint32_t> pixels(width * 160 * scale * scale, 0xFF00FF00u);
    orvane_software_frame frame{};
    orvane_software_frame_init(&frame, pixels.data(), width, 160);
    frame.scale = scale;
    EXPECT_EQ(orvane_race_scene_render(&scene, &record, &frame), 1);
    return orvane_software_frame_checksum(&frame);
}

TEST_F(RaceSceneRows, WorkersDrawTheSingleThreadFrame) {
    // Three workers besides the caller, whatever the machine has.
    orvane_scene_3d workers{};
    ASSERT_EQ(orvane_scene_3d_workers_open(&workers, 3), 3u);
    for (auto style : {race_record_style::time_trial, race_record_style::grand_prix})
        for (int mirror : {0, 1}) {
            const race_scene_fixture& course = mirror ? mirrored_ : plain_;
            const auto record = race_scene_fixture_record(course, style);
            for (size_t width : {240u, 428u})
                for (uint8_t scale : {1, 4, 8}) {
                    const std::string name = std::string(style == race_record_style::time_trial ? "tt" : "gp") +
                                             (mirror ? "-mirrored-" : "-plain-") + std::to_string(width) + "-s" +
                                             std::to_string(scale);
                    const uint32_t single = draw(course.scene, *record, width, scale);
                    const auto golden = goldens().find(name);
                    if (golden == goldens().end()) {
                        ADD_FAILURE() << "{\"" << name << "\", 0x" << std::hex << single << "u},";
                        continue;
                    }
                    EXPECT_EQ(single, golden->second) << name << " on one thread";
                    orvane_race_scene shared = course.scene;
                    shared.row_workers = &workers;
                    EXPECT_EQ(draw(shared, *record, width, scale), golden->second) << name << " on the workers";
                }
        }
    orvane_scene_3d_close(&workers);
}

// A frame whose background fails on every band says so once and draws the same as on one
// thread: without sky art the back sky fails after the backdrop is cleared.
TEST_F(RaceSceneRows, FailingBackgroundFailsAlikeOnTheWorkers) {
    orvane_scene_3d workers{};
    ASSERT_EQ(orvane_scene_3d_workers_open(&workers, 3), 3u);
    const auto record = race_scene_fixture_record(plain_, race_record_style::grand_prix);
    orvane_race_scene broken = plain_.scene;
    broken.sky = nullptr;
    std::vector<uint32_t> alone(240 * 160 * 16, 0xFF00FF00u), shared_pixels(alone);
    orvane_software_frame a{}, b{};
    orvane_software_frame_init(&a, alone.data(), 240, 160);
    orvane_software_frame_init(&b, shared_pixels.data(), 240, 160);
    a.scale = b.scale = 4;
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_race_scene_render(&broken, record.get(), &a), 0);
    const std::string single_message = testing::internal::GetCapturedStderr();
    broken.row_workers = &workers;
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_race_scene_render(&broken, record.get(), &b), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), single_message);
    EXPECT_EQ(single_message, "race scene sky failed\n");
    EXPECT_EQ(alone, shared_pixels);
    orvane_scene_3d_close(&workers);
}

}  // namespace
