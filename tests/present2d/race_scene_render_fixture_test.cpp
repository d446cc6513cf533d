// Whole 2D race frames of fixture.pack's course through the race scene renderer: the Time Trial
// and Grand Prix style records on the plain and the mirrored course at 240x160 and 400x160,
// scales 1 and 2. Each picture is matched against the checksum of the first run (a regression
// guard; with TOVA_TEST_PICTURES set it is also written there); beside the goldens, what an outside reader
// sees: the wide frame is the narrow one shifted by 80 columns outside the edge-anchored HUD,
// the mirrored course differs, the drift lamps stand where and in the colours they should, the
// lap-board capture, and the failures with their messages.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/golden_pictures.h"
#include "pack/presentation.h"
#include "frame/software_frame.h"
#include "present2d/race_scene_render.h"
#include "race_scene_fixture.h"
#include "support/allocation_counter.h"
#include "support/fixture_pack.h"
#include "support/hud_payloads.h"

namespace {

constexpr uint32_t k_unset = 0xFF00FF00u;

struct picture {
    std::vector<uint32_t> pixels;
    orvane_software_frame frame{};
    picture(size_t w, size_t h, uint8_t scale = 1) : pixels(w * h * scale * scale, k_unset) {
        orvane_software_frame_init(&frame, pixels.data(), w, h);
        frame.scale = scale;
    }
    uint32_t at(size_t x, size_t y) const {
        const size_t s = frame.scale;
        return pixels[y * s * frame.width * s + x * s];
    }
};

const std::map<std::string, uint32_t>& goldens() {
    static const std::map<std::string, uint32_t> table = {
        {"race-tt-plain-240-s1", 0x1f3fd794u},
        {"race-tt-plain-240-s2", 0x2480286fu},
        {"race-tt-plain-400-s1", 0x41a74af6u},
        {"race-tt-plain-400-s2", 0xceb34ae1u},
        {"race-tt-mirrored-240-s1", 0x36f885feu},
        {"race-tt-mirrored-240-s2", 0x91ac4883u},
        {"race-tt-mirrored-400-s1", 0x57b0829du},
        {"race-tt-mirrored-400-s2", 0xf6b60cd6u},
        {"race-gp-plain-240-s1", 0xa95bb0e6u},
        {"race-gp-plain-240-s2", 0xbcddac24u},
        {"race-gp-plain-400-s1", 0x9790d6f6u},
        {"race-gp-plain-400-s2", 0x2bcccb60u},
        {"race-gp-mirrored-240-s1", 0x1db3a302u},
        {"race-gp-mirrored-240-s2", 0x61d292dfu},
        {"race-gp-mirrored-400-s1", 0x6b6628f2u},
        {"race-gp-mirrored-400-s2", 0x948528abu},
    };
    return table;
}

void check_picture(const picture& p, const std::string& name) { check_golden_picture(p.frame, name, goldens()); }

class RaceSceneFrames : public ::testing::Test {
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
    const race_scene_fixture& course(int mirror) const { return mirror ? mirrored_ : plain_; }

    static fixture_pack_file* pack_;
    race_scene_fixture plain_;
    race_scene_fixture mirrored_;
};

fixture_pack_file* RaceSceneFrames::pack_ = nullptr;

const char* style_name(race_record_style s) { return s == race_record_style::time_trial ? "tt" : "gp"; }

TEST_F(RaceSceneFrames, EveryRecordRendersStably) {
    for (auto style : {race_record_style::time_trial, race_record_style::grand_prix})
        for (int mirror : {0, 1}) {
            const auto record = race_scene_fixture_record(course(mirror), style);
            uint32_t first_sum = 0;
            for (size_t width : {240u, 400u})
                for (uint8_t scale : {1, 2}) {
                    picture p(width, 160, scale);
                    ASSERT_EQ(orvane_race_scene_render(&course(mirror).scene, record.get(), &p.frame), 1);
                    EXPECT_EQ(p.frame.depth, nullptr);
                    const uint32_t sum = orvane_software_frame_checksum(&p.frame);
                    picture again(width, 160, scale);
                    ASSERT_EQ(orvane_race_scene_render(&course(mirror).scene, record.get(), &again.frame), 1);
                    EXPECT_EQ(orvane_software_frame_checksum(&again.frame), sum) << "the same record draws the same";
                    if (first_sum == 0) first_sum = sum;
                    check_picture(p, std::string("race-") + style_name(style) + (mirror ? "-mirrored-" : "-plain-") +
                                         std::to_string(width) + "-s" + std::to_string(scale));
                }
        }
}

// Away from the HUD pieces anchored at the frame's edges (the left column and lap display, the
// clock and the course map), a 400-wide frame is the 240-wide one moved 80 columns right.
TEST_F(RaceSceneFrames, WideFrameIsTheNarrowOneShifted) {
    for (auto style : {race_record_style::time_trial, race_record_style::grand_prix}) {
        const auto record = race_scene_fixture_record(course(0), style);
        picture narrow(240, 160), wide(400, 160);
        ASSERT_EQ(orvane_race_scene_render(&course(0).scene, record.get(), &narrow.frame), 1);
        ASSERT_EQ(orvane_race_scene_render(&course(0).scene, record.get(), &wide.frame), 1);
        size_t differing = 0;
        for (size_t y = 16; y < 160; ++y)
            for (size_t x = 32; x < 176; ++x)
                if (narrow.at(x, y) != wide.at(x + 80, y)) ++differing;
        EXPECT_EQ(differing, 0u) << style_name(style);
    }
}

// The finish banner stands on the art's centre column, moved by half the extra width. fixture.pack's
// banner art is not drawable, so the scene borrows the test kit's drawable banner.
TEST_F(RaceSceneFrames, FinishBannerMovesWithTheWideFrame) {
    hud_drawable_screens screens;
    hud_open_drawable_screens(screens);
    orvane_race_scene scene = course(0).scene;
    scene.finish_banner = &screens.banner;
    auto record = race_scene_fixture_record(course(0), race_record_style::grand_prix);
    picture without(240, 160);
    ASSERT_EQ(orvane_race_scene_render(&scene, record.get(), &without.frame), 1);
    record->finish_banner_shown = 1;
    record->banner_style = 0;
    record->banner_word_a = 256;  // natural size
    record->banner_word_b = 70;   // centre row
    picture narrow(240, 160), wide(400, 160);
    ASSERT_EQ(orvane_race_scene_render(&scene, record.get(), &narrow.frame), 1);
    ASSERT_EQ(orvane_race_scene_render(&scene, record.get(), &wide.frame), 1);
    size_t banner = 0, differing = 0;
    for (size_t y = 54; y < 86; ++y)
        for (size_t x = 88; x < 152; ++x) {
            banner += narrow.at(x, y) != without.at(x, y);
            differing += narrow.at(x, y) != wide.at(x + 80, y);
        }
    EXPECT_GT(banner, 0u);
    EXPECT_EQ(differing, 0u);
}

TEST_F(RaceSceneFrames, MirroredCourseDiffers) {
    for (auto style : {race_record_style::time_trial, race_record_style::grand_prix}) {
        picture plain(240, 160), mirrored(240, 160);
        const auto a = race_scene_fixture_record(course(0), style);
        const auto b = race_scene_fixture_record(course(1), style);
        ASSERT_EQ(orvane_race_scene_render(&course(0).scene, a.get(), &plain.frame), 1);
        ASSERT_EQ(orvane_race_scene_render(&course(1).scene, b.get(), &mirrored.frame), 1);
        EXPECT_NE(orvane_software_frame_checksum(&plain.frame), orvane_software_frame_checksum(&mirrored.frame));
    }
}

// Tier 2: lamps 1 and 2 lit in the tier's colour, lamp 3 dark, each on its dark background;
// centred on m = 120 or 200.
TEST_F(RaceSceneFrames, DriftLampsAtTierTwo) {
    const auto record = race_scene_fixture_record(course(0), race_record_style::grand_prix);
    for (size_t width : {240u, 400u})
        for (uint8_t scale : {1, 2}) {
            picture p(width, 160, scale);
            ASSERT_EQ(orvane_race_scene_render(&course(0).scene, record.get(), &p.frame), 1);
            const size_t m = width / 2, h = 160;
            EXPECT_EQ(p.at(m - 5, h - 8), 0xFF2090FFu) << width;
            EXPECT_EQ(p.at(m - 18, h - 8), 0xFF2090FFu) << width;
            EXPECT_EQ(p.at(m + 8, h - 8), 0xFF605858u) << width;
            EXPECT_EQ(p.at(m + 7, h - 9), 0xFF181818u) << width;
            EXPECT_EQ(p.at(m - 19, h - 3), 0xFF181818u) << width;
        }
}

TEST_F(RaceSceneFrames, LapBoardCaptureShowsOnlyTheHud) {
    auto record = race_scene_fixture_record(course(0), race_record_style::grand_prix);
    record->hud_hidden = 1;  // the capture ignores it, and the coin display
    record->coin_display = 1;
    std::vector<uint32_t> pixels(240 * 160, k_unset);
    ASSERT_EQ(orvane_race_scene_capture_lap_board_hud(&course(0).scene, record.get(), pixels.data()), 1);
    EXPECT_EQ(pixels[80 * 240 + 120], 0x01000000u);   // the middle of the road: nothing
    EXPECT_EQ(pixels[152 * 240 + 115], 0x01000000u);  // no drift lamps
    EXPECT_EQ(pixels[151 * 240 + 127], 0x01000000u);
    size_t drawn = 0;
    for (size_t y = 0; y < 16; ++y)
        for (size_t x = 32; x < 88; ++x) drawn += pixels[y * 240 + x] != 0x01000000u;
    EXPECT_GT(drawn, 0u) << "the lap display";
    for (uint32_t px : pixels) ASSERT_NE(px, k_unset);
}

struct failure_case {
    const char* what;
    const char* message;  // the whole stderr text, or "" for none
    void (*change)(orvane_race_scene&, orvane_gp_race_presentation&);
};

TEST_F(RaceSceneFrames, FailuresPrintTheirLineAndLeaveNoDepthTarget) {
    const failure_case cases[] = {
        {"drift tier 4", "", [](orvane_race_scene&, orvane_gp_race_presentation& p) { p.drift.modern_charge_tier = 4; }},
        {"no sky", "race scene sky failed\n", [](orvane_race_scene& s, orvane_gp_race_presentation&) { s.sky = nullptr; }},
        {"no road art", "race scene road failed\n",
         [](orvane_race_scene& s, orvane_gp_race_presentation&) { s.road = nullptr; }},
        {"no minimap", "race scene HUD failed\n",
         [](orvane_race_scene& s, orvane_gp_race_presentation&) { s.minimap = nullptr; }},
        {"banner without art", "race scene GP finish banner failed\n",
         [](orvane_race_scene& s, orvane_gp_race_presentation& p) {
             s.finish_banner = nullptr;
             p.finish_banner_shown = 1;
         }},
        {"opponent palette",
         "race scene opponent=6 palette=200 unavailable; reimport assets\nrace scene world sprites failed\n",
         [](orvane_race_scene&, orvane_gp_race_presentation& p) {
             for (auto& r : p.racers) r.palette = 200;
         }},
        {"impact of kind 6", "race scene impacts failed\n",
         [](orvane_race_scene&, orvane_gp_race_presentation& p) { p.impacts[3] = {120, 90, 257, 256, 2, 6, 1}; }},
        {"snow without flake art", "race scene snow weather failed\n",
         [](orvane_race_scene& s, orvane_gp_race_presentation& p) {
             s.snow_art = nullptr;
             p.snow.render_enabled = 1;
         }},
        {"short sine table", "", [](orvane_race_scene& s, orvane_gp_race_presentation&) { s.sine_count = 1023; }},
    };
    for (const auto& c : cases) {
        orvane_race_scene scene = course(0).scene;
        auto record = race_scene_fixture_record(course(0), race_record_style::grand_prix);
        c.change(scene, *record);
        picture p(240, 160);
        std::vector<uint32_t> depth(240 * 160, 0xFFFFFFFFu);
        orvane_software_depth_target target{depth.data(), 240, 0, nullptr};
        p.frame.depth = &target;
        testing::internal::CaptureStderr();
        EXPECT_EQ(orvane_race_scene_render(&scene, record.get(), &p.frame), 0) << c.what;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.message) << c.what;
        EXPECT_EQ(p.frame.depth, nullptr) << c.what;
    }
}

// The finish camera looks away from the player: the player does not project, and the frame is
// still drawn (without the player's kart).
TEST_F(RaceSceneFrames, PlayerOffScreenStillDrawsTheFrame) {
    auto record = race_scene_fixture_record(course(0), race_record_style::grand_prix);
    picture on(240, 160);
    ASSERT_EQ(orvane_race_scene_render(&course(0).scene, record.get(), &on.frame), 1);
    record->finish_camera_active = 1;
    record->finish_camera_x = 800 << 16;
    record->finish_camera_y = 700 << 16;  // looking on down the course, away from the player
    picture off(240, 160);
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_race_scene_render(&course(0).scene, record.get(), &off.frame), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(orvane_software_frame_checksum(&on.frame), orvane_software_frame_checksum(&off.frame));
}

// The scene has no item art until the pack offers it: shells, bananas, the Fantel attack and
// the lightning flash in view are left out, and the frame is the one drawn without them.
TEST_F(RaceSceneFrames, ItemsWithoutItemArtAreLeftOut) {
    ASSERT_EQ(course(0).scene.item_art, nullptr);
    const auto bare = race_scene_fixture_record(course(0), race_record_style::grand_prix);
    picture without(240, 160);
    ASSERT_EQ(orvane_race_scene_render(&course(0).scene, bare.get(), &without.frame), 1);
    struct item_case {
        const char* what;
        void (*add)(orvane_gp_race_presentation&);
    };
    // 100 pixels in front of the camera, which looks back over the grid.
    const item_case cases[] = {
        {"green shell", [](orvane_gp_race_presentation& p) { p.green_shells[0] = {p.player_x, p.player_y + (100 << 16), 0, 1, 0, 0}; }},
        {"banana", [](orvane_gp_race_presentation& p) { p.bananas[3] = {p.player_x, p.player_y + (100 << 16), 0, 1, 0, 0}; }},
        {"red shell", [](orvane_gp_race_presentation& p) { p.red_shells[1] = {p.player_x, p.player_y + (100 << 16), 0, 1, 2, 0x8402}; }},
        {"Nettik shell", [](orvane_gp_race_presentation& p) { p.red_shells[1] = {p.player_x, p.player_y + (100 << 16), 0, 1, 2, 0x8403}; }},
        {"Fantel attack",
         [](orvane_gp_race_presentation& p) {
             orvane_fantel_attack& a = p.fantel_attacks[0];
             a.x_q16 = p.player_x;
             a.y_q16 = p.player_y + (100 << 16);
             a.height_q16 = 8 << 16;
             a.active = 1;
             a.visible = 1;
         }},
        {"lightning flash", [](orvane_gp_race_presentation& p) { p.lightning_shown = 1; }},
    };
    for (const item_case& c : cases) {
        auto record = race_scene_fixture_record(course(0), race_record_style::grand_prix);
        c.add(*record);
        picture with(240, 160);
        testing::internal::CaptureStderr();
        EXPECT_EQ(orvane_race_scene_render(&course(0).scene, record.get(), &with.frame), 1) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        EXPECT_EQ(orvane_software_frame_checksum(&with.frame), orvane_software_frame_checksum(&without.frame)) << c.what;
    }
}

TEST_F(RaceSceneFrames, KartsAloneForThePodium) {
    const auto record = race_scene_fixture_record(course(0), race_record_style::grand_prix);
    picture p(240, 160);
    ASSERT_EQ(orvane_race_scene_render_racers(&course(0).scene, record.get(), &p.frame), 1);
    size_t drawn = 0;
    for (uint32_t px : p.pixels) drawn += px != k_unset;
    EXPECT_GT(drawn, 0u);
    picture narrow(200, 160);
    EXPECT_EQ(orvane_race_scene_render_racers(&course(0).scene, record.get(), &narrow.frame), 0);
}

TEST_F(RaceSceneFrames, DrawingAFrameAllocatesNothing) {
    const auto record = race_scene_fixture_record(course(0), race_record_style::grand_prix);
    picture p(400, 160, 2);
    allocation_count_begin();
    const int ok = orvane_race_scene_render(&course(0).scene, record.get(), &p.frame);
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(ok, 1);
}

}  // namespace
