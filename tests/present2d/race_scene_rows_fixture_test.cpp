// The race frame drawn on the row workers is the one drawn on one thread, byte for byte: both
// records of fixture.pack's course, plain and mirrored, 240 and 428 wide, at internal scales 1, 4
// and 8, each matched against the checksum the single-thread drawing gave before the workers
// existed; and the frames of a Grand Prix race driven on the course, drawn on one thread and on
// two to eight, at every internal scale, both widths. Also run under ThreadSanitizer (see
// ARCHITECTURE.md).
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/software_frame.h"
#include "gp2d/gp_session_kit.h"
#include "gp2d/gp_session_snapshot.h"
#include "present2d/race_presentation.h"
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

std::vector<uint32_t> pixels_of(const orvane_race_scene& scene, const orvane_gp_race_presentation& record,
                                size_t width, uint8_t scale) {
    std::vector<uint32_t> pixels(width * 160 * scale * scale, 0xFF00FF00u);
    orvane_software_frame frame{};
    orvane_software_frame_init(&frame, pixels.data(), width, 160);
    frame.scale = scale;
    EXPECT_EQ(orvane_race_scene_render(&scene, &record, &frame), 1);
    return pixels;
}

// A race as the player sees it: the session ticked with the throttle held and the steering
// swung, its record built every tick, and every 60th frame drawn at all eight scales, each on
// one thread and on the workers (two to eight threads in turn), 240 or 428 wide in turn.
TEST_F(RaceSceneRows, RaceFramesMatchOnEveryThreadCount) {
    GP_SESSION_COURSE_OR_SKIP(c);
    std::array<orvane_scene_3d, 7> pools{};
    for (uint32_t n = 1; n <= 7; ++n) ASSERT_EQ(orvane_scene_3d_workers_open(&pools[n - 1], n), n);
    auto session = gp_new_session();
    auto snapshot = std::make_unique<orvane_gp_race_snapshot>();
    auto record = std::make_unique<orvane_gp_race_presentation>();
    ASSERT_EQ(orvane_gp_race_session_init(session.get(), c->course->rules.get(), c->slot), 0);
    ASSERT_EQ(orvane_gp_race_session_configure_hud(session.get(), nullptr, &kClockHud.view), 0);
    // The single-thread frames of each scale folded into one value, pinned as the code before
    // the stacked sky drew them.
    std::array<uint32_t, 9> folded{};
    int drawn = 0, motion_sky = 0;
    uint32_t phase = 0;
    for (uint32_t tick = 1; tick <= 720; ++tick) {
        const uint16_t steer = (tick / 90) % 3 == 1 ? 0x10 : (tick / 90) % 3 == 2 ? 0x20 : 0;
        ASSERT_EQ(orvane_gp_race_session_tick(session.get(), static_cast<uint16_t>(0x01 | steer), &phase), 0)
            << "tick " << tick;
        if (tick % 60 != 0) continue;
        ASSERT_EQ(orvane_gp_race_session_snapshot(session.get(), snapshot.get()), 0);
        ASSERT_EQ(orvane_gp_race_presentation_build(session.get(), snapshot.get(), record.get()), 1);
        motion_sky += record->sky.sky_view_initialized;
        for (uint8_t scale = 1; scale <= 8; ++scale) {
            const size_t width = (tick / 60 + scale) % 2 ? 428 : 240;
            const uint32_t threads = 2 + (tick / 60 + scale) % 7;
            SCOPED_TRACE(testing::Message() << "tick " << tick << ", " << width << " wide at scale " << int(scale)
                                            << " on " << threads << " threads");
            const std::vector<uint32_t> single = pixels_of(plain_.scene, *record, width, scale);
            orvane_software_frame view{};
            orvane_software_frame_init(&view, const_cast<uint32_t*>(single.data()), width, 160);
            view.scale = scale;
            folded[scale] = (folded[scale] ^ orvane_software_frame_checksum(&view)) * 16777619u;
            orvane_race_scene shared = plain_.scene;
            shared.row_workers = &pools[threads - 2];
            EXPECT_TRUE(pixels_of(shared, *record, width, scale) == single);
            ++drawn;
        }
    }
    EXPECT_EQ(drawn, 96);
    const std::array<uint32_t, 9> pinned = {0u,          0x822fb237u, 0xc324f8eau, 0x5a11e15cu, 0x3af1e558u,
                                            0xca742761u, 0x3581d618u, 0xcf4c00d1u, 0x716f5584u};
    for (uint8_t scale = 1; scale <= 8; ++scale)
        EXPECT_EQ(folded[scale], pinned[scale]) << "scale " << int(scale) << ": 0x" << std::hex << folded[scale] << "u";
    EXPECT_GT(motion_sky, 0) << "the race never drew its sky motion";
    for (orvane_scene_3d& pool : pools) orvane_scene_3d_close(&pool);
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
