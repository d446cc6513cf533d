// The award ceremony host on fixture.pack, whose ceremony art has a stage on the pack's course:
// the stage course opened with its eight start positions, the scripted scene played through the
// race renderer to the wait and the fade, the skip to the final tableau, the captures of the
// stages, the logical width of the aspect setting, and equal frames on every run.
#include "hosts/gp_ceremony_host.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/ceremony_cup.h"
#include "support/ceremony_host_kit.h"
#include "support/fixture_pack.h"

namespace {

constexpr uint64_t kTick = 16'750'000;  // a little over one ceremony tick

class StagedCeremony : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(ceremony_sdl_start()); }
    static void TearDownTestSuite() { SDL_Quit(); }
    void SetUp() override {
        ASSERT_NE(fixture_pack_path(), nullptr) << "TOVA_FIXTURE_PACK is not set: run this test through ctest";
        pack_ = fixture_pack_load(fixture_pack_path());
        ASSERT_EQ(pack_->status, 0);
        ASSERT_TRUE(sdl_.open());
        window_ = sdl_.window;
        renderer_ = sdl_.renderer;
        texture_ = sdl_.texture;
    }
    void TearDown() override { sdl_.close(); }
    orvane_gp_ceremony_host* begin(uint8_t place, ceremony_audio_log* log,
                                   const orvane_character_audio_rules* voices = nullptr) {
        const orvane_gp_cup_session cup = ceremony_cup(place);
        EXPECT_EQ(orvane_gp_ceremony_session_init(&session_, &cup), 0);
        audio_ = ceremony_logging_audio(log, voices);
        return orvane_gp_ceremony_host_begin(&pack_->view, &session_, 0, window_, renderer_, texture_, &audio_);
    }
    void send(orvane_gp_ceremony_host* host, SDL_Event e) { orvane_gp_ceremony_host_event(host, &e); }
    int frame(orvane_gp_ceremony_host* host, uint64_t step = 4 * kTick) {
        return orvane_gp_ceremony_host_frame(host, now_ += step);
    }

    std::unique_ptr<fixture_pack_file> pack_;
    ceremony_window sdl_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    orvane_gp_audio_calls audio_{};
    orvane_gp_ceremony_session session_{};
    uint64_t now_ = 1'000'000'000;
};

TEST_F(StagedCeremony, WinnerPlaysTheSceneWaitsThenFades) {
    const std::string folder = testing::TempDir() + "ceremony_captures";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    setenv("TOVA_SCREEN_DIR", folder.c_str(), 1);
    orvane_character_audio_rules voices{};
    for (uint16_t c = 0; c < 8; ++c) voices.character_songs[c] = uint16_t(300 + c);
    ceremony_audio_log log;
    orvane_gp_ceremony_host* host = begin(0, &log, &voices);
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->stage, nullptr);
    // The stage positions: the course's eight start positions, then the art's podium spots.
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(host->stage->positions[i].z, 0);
    EXPECT_EQ(host->stage->positions[8].x, host->asset->podium_spots[0].x);
    std::set<int> stages;
    for (int i = 0; i < 1000 && host->presentation.state < ORVANE_CEREMONY_WAITING; ++i) {
        ASSERT_EQ(frame(host), 0) << "stage " << int(host->stage->live.script.stage);
        stages.insert(host->stage->live.script.stage);
    }
    ASSERT_EQ(host->presentation.state, ORVANE_CEREMONY_WAITING);
    EXPECT_EQ(host->stage->live.script.stage, 14);
    for (int s : {1, 4, 6, 10, 12, 13}) EXPECT_TRUE(stages.count(s)) << s;
    EXPECT_EQ(host->stage->live.script.trophy_state, 4);
    EXPECT_EQ(host->stage->live.script.darkening, 16);
    // The winner's own voice (character 1) came from the director's table, once.
    EXPECT_EQ(std::count(log.cues.begin(), log.cues.end(), uint16_t(301)), 1);
    ASSERT_EQ(frame(host), 0);
    send(host, ceremony_key(SDLK_RETURN));
    ASSERT_EQ(frame(host, kTick), 0);
    EXPECT_EQ(host->presentation.state, ORVANE_CEREMONY_FADE);
    EXPECT_EQ(log.fades, 1);
    int result = 0;
    for (int i = 0; i < 100 && result == 0; ++i) result = frame(host);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(host->stage->live.script.stage, 16);
    EXPECT_EQ(orvane_gp_ceremony_host_end(host, nullptr), 0);
    unsetenv("TOVA_SCREEN_DIR");
    for (const char* name : {"ceremony-entrance", "ceremony-podium", "ceremony-trophy", "ceremony-summary", "ceremony"})
        EXPECT_TRUE(std::filesystem::exists(folder + "/" + name + ".ppm")) << name;
    EXPECT_FALSE(std::filesystem::exists(folder + "/ceremony-unplaced600.ppm"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/ceremony-unlock.ppm"));
}

TEST_F(StagedCeremony, SkipOffThePodiumShowsTheFinalTableau) {
    ceremony_audio_log log;
    orvane_gp_ceremony_host* host = begin(3, &log);
    ASSERT_NE(host, nullptr);
    orvane_gp_ceremony_host_allow_skip(host);
    for (int i = 0; i < 60; ++i) ASSERT_EQ(frame(host), 0);
    send(host, ceremony_pad(SDL_GAMEPAD_BUTTON_SOUTH));
    ASSERT_EQ(frame(host, kTick), 0);
    const orvane_ceremony_script& sc = host->stage->live.script;
    EXPECT_EQ(host->presentation.state, ORVANE_CEREMONY_WAITING);
    EXPECT_EQ(sc.stage, 14);
    EXPECT_EQ(sc.coin_total_shown, 100);
    for (const orvane_ceremony_coin_counter& c : sc.coins) EXPECT_EQ(c.value, 255);
    EXPECT_EQ(host->stage->live.world.actor_count, 4);
    EXPECT_EQ(sc.trophy_state, 0);
    EXPECT_EQ(log.cues.front(), 59);
    orvane_gp_ceremony_host_end(host, nullptr);
}

TEST_F(StagedCeremony, FramesAreTheSameOnEveryRunAtTheAspectWidth) {
    std::vector<uint32_t> sums[2];
    for (auto& run_sums : sums) {
        ceremony_audio_log log;
        orvane_gp_ceremony_host* host = begin(1, &log);
        ASSERT_NE(host, nullptr);
        orvane_gp_ceremony_host_aspect(host, 320);
        EXPECT_EQ(orvane_gp_ceremony_host_width(host), 320u);
        // One tick a frame through the drive-up, the drop and the hops.
        for (int i = 0; i < 900; ++i) {
            ASSERT_EQ(frame(host, kTick), 0);
            run_sums.push_back(orvane_software_frame_checksum(&host->target.frame));
        }
        EXPECT_GE(host->stage->live.script.stage, 6);
        EXPECT_EQ(host->target.frame.width, 320u);
        orvane_gp_ceremony_host_end(host, nullptr);
    }
    EXPECT_EQ(sums[0], sums[1]);
    EXPECT_GT(std::set<uint32_t>(sums[0].begin(), sums[0].end()).size(), 20u);
}

// The staged screen drawn straight from the host's stage at the final tableau of a winner.
struct staged_frame {
    std::vector<uint32_t> pixels;
    orvane_software_frame frame{};
    staged_frame(size_t width, size_t height = 160) : pixels(width * height) {
        orvane_software_frame_init(&frame, pixels.data(), width, height);
    }
    uint32_t at(size_t x, size_t y) const { return pixels[y * frame.width + x]; }
};

TEST_F(StagedCeremony, StagedScreenCentresOnWideFramesAndPulsesLargeTotals) {
    ceremony_audio_log log;
    orvane_gp_ceremony_host* host = begin(0, &log);
    ASSERT_NE(host, nullptr);
    orvane_gp_ceremony_host_allow_skip(host);
    ASSERT_EQ(frame(host), 0);
    send(host, ceremony_key(SDLK_RETURN));
    ASSERT_EQ(frame(host, kTick), 0);
    ASSERT_EQ(host->stage->live.script.stage, 14);
    orvane_gp_ceremony_stage& st = *host->stage;
    orvane_gp_ceremony_stage_presentation shown = st.live;
    orvane_gp_ceremony_asset& art = *host->asset;
    const orvane_gp_ceremony_stage_scene bundle{&st.scene, &st.world_view, &shown, nullptr};
    const auto render = [&](staged_frame& f, const orvane_gp_ceremony_asset* a = nullptr) {
        return orvane_gp_ceremony_render(nullptr, a ? a : &art, &session_, &shown.timeline, nullptr, &bundle, &f.frame);
    };
    // The whole picture, course and racers included, moves right by (320 - 240) / 2 on a 320-wide frame.
    staged_frame narrow(240), wide(320);
    ASSERT_EQ(render(narrow), 1);
    ASSERT_EQ(render(wide), 1);
    size_t differing = 0;
    for (size_t y = 0; y < 160; ++y)
        for (size_t x = 0; x < 240; ++x) differing += wide.at(x + 40, y) != narrow.at(x, y);
    EXPECT_EQ(differing, 0u);
    // Sizes the staged screen refuses.
    for (const auto& [w, h] : {std::pair<size_t, size_t>{200, 160}, {240, 150}}) {
        staged_frame odd(w, h);
        EXPECT_EQ(render(odd), 0) << w << "x" << h;
    }

    // The shown total's large digits take the pulse palette from 100 on, their own colours below.
    // Index 0 of an indexed digit: the pulse at phase 16 is half way from red (A) to blue (B).
    const uint8_t index_zero[64] = {};
    const uint8_t own_colour[2] = {0xE0, 0x03};  // 0x03E0: green
    std::unique_ptr<orvane_gp_ceremony_asset> indexed = std::make_unique<orvane_gp_ceremony_asset>(art);
    for (uint16_t d = 0; d < 10; ++d)
        indexed->images[indexed->large_digits[d]] = orvane_native_image{index_zero, 8, 8, 0, 0, own_colour, 1, 0};
    shown.script.palette_phase = 16;
    const struct {
        uint16_t total;
        uint32_t colour;
    } totals[] = {{396, 0xFF7B007Bu}, {100, 0xFF7B007Bu}, {99, 0xFF00FF00u}};
    for (const auto& t : totals) {
        shown.script.coin_total_shown = t.total;
        staged_frame f(240);
        ASSERT_EQ(render(f, indexed.get()), 1);
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(f.at(216 + 8 * i + 3, 75), t.colour) << t.total << " digit " << i;
    }
    orvane_gp_ceremony_host_end(host, nullptr);
}

}  // namespace
