// Every back of the menus (Escape, X, a gamepad's east and back buttons, the system back key)
// through the results, standings, retry and ceremony menus of the 2D hosts on menus.pack, as SDL
// delivers them to each host's event call: each goes back as its menu allows, and none drops a
// Grand Prix cup without asking "Quit Grand Prix?".
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <memory>

#include "frontend/ceremony_session.h"
#include "hosts/gp_ceremony_host.h"
#include "hosts/gp_host.h"
#include "hosts/gp_results_host.h"
#include "support/ceremony_cup.h"
#include "support/fixture_pack.h"
#include "support/menu_backs.h"
#include "support/menus_pack.h"
#include "support/virtual_pad.h"

namespace {

constexpr uint64_t kTickNs = ORVANE_FRAME_TICK_UNITS / 262144;

class MenuBacks : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEO_DRIVER", "dummy", 1);
        setenv("SDL_AUDIO_DRIVER", "dummy", 1);
        ASSERT_NE(menus_pack_path(), nullptr) << "TOVA_MENUS_PACK is not set: run this test through ctest";
        pack_ = fixture_pack_load(menus_pack_path());
        ASSERT_EQ(pack_->status, 0);
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) << SDL_GetError();
        pad_ = virtual_pad_attach("menu backs pad");
        ASSERT_NE(pad_, 0u) << SDL_GetError();
        launch_ = std::make_unique<orvane_gp_host_launch>();
        launch_->pack = &pack_->view;
        launch_->course_id = FIXTURE_PACK_COURSE_ID;
        launch_->character_id = 1;
        launch_->automation = 1;
        launch_->aspect_width = 240;
        launch_->internal_scale = 1;
        // A race host lends the results hosts its renderer, texture, texts and results art.
        host_ = orvane_gp_host_begin(launch_.get());
        ASSERT_NE(host_, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        testing::internal::CaptureStdout();
        orvane_gp_host_end(host_, nullptr);
        testing::internal::GetCapturedStdout();
        SDL_DetachVirtualJoystick(pad_);
        SDL_Quit();
    }
    // One back, down then up, as SDL delivers it to the results host.
    static void back(orvane_gp_results_host* results, const menu_back_input& input) {
        orvane_gp_results_host_event(results, &input.down);
        if (input.up.type) orvane_gp_results_host_event(results, &input.up);
    }
    // Frames until `done` holds or the results host finishes (at most `limit`); the last frame's result.
    template <typename Done>
    int frames_until(orvane_gp_results_host* results, Done done, int limit = 400) {
        int frame = 0;
        for (int i = 0; i < limit && frame == 0 && !done(); ++i) frame = orvane_gp_results_host_frame(results, now_ += kTickNs);
        return frame;
    }

    std::unique_ptr<fixture_pack_file> pack_;
    std::unique_ptr<orvane_gp_host_launch> launch_;
    orvane_gp_host* host_ = nullptr;
    SDL_JoystickID pad_ = 0;
    uint64_t now_ = 1;
};

// On the Quick Run and Battle menus every back is Change Course, whether pressed on the board or
// the menu.
TEST_F(MenuBacks, QuickRunAndBattleResultsGoBackToTheCourses) {
    orvane_race_results quick{};
    quick.form = ORVANE_RACE_RESULTS_QUICK_RUN;
    for (uint8_t i = 0; i < 8; ++i) quick.quick.rows[i] = {uint16_t(3000 + 250 * i), i, i, 0};
    orvane_race_results battle{};
    battle.form = ORVANE_RACE_RESULTS_BATTLE;
    battle.battle.count = 2;
    battle.battle.rows[0] = {0, 0, 2, 0};
    battle.battle.rows[1] = {1, 1, 0, 1};
    static const uint32_t black[240 * 160] = {};
    const orvane_gp_results_asset* art = &host_->presentations[0].gp_results;
    for (const bool on_battle : {false, true}) {
        for (const menu_back_input& input : menu_back_inputs(pad_)) {
            SCOPED_TRACE(std::string(on_battle ? "Battle: " : "Quick Run: ") + input.name);
            orvane_gp_results_host* results =
                on_battle ? orvane_battle_results_begin(&host_->ui_text, black, nullptr, host_->renderer,
                                                        host_->texture, art, &battle, 0)
                          : orvane_quick_results_begin(&host_->ui_text, black, 0, nullptr, host_->renderer,
                                                       host_->texture, art, &quick);
            ASSERT_NE(results, nullptr);
            ASSERT_NE(results->gamepad, nullptr) << "the host opened the virtual gamepad";
            orvane_gp_results_board_art(results, &host_->presentations[0].gp_standings, 0);
            testing::internal::CaptureStdout();
            ASSERT_EQ(orvane_gp_results_host_frame(results, now_), 0);
            back(results, input);
            const int frame = frames_until(
                results, [] { return false; }, 60);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(frame, 1) << "one back leaves the results";
            uint8_t action = 0, quit = 9;
            EXPECT_EQ(orvane_gp_results_host_end(results, &action, &quit), 0);
            EXPECT_EQ(action, ORVANE_GP_RESULTS_ACTION_CHANGE_COURSE);
            EXPECT_EQ(quit, 0) << "back never ends the game";
        }
    }
}

// On the Grand Prix standings back goes on with the cup, never out of it.
TEST_F(MenuBacks, StandingsGoOnWithTheCup) {
    const orvane_gp_cup_session cup = ceremony_cup(1);
    for (const menu_back_input& input : menu_back_inputs(pad_)) {
        SCOPED_TRACE(input.name);
        orvane_gp_results_host* results = orvane_gp_standings_begin(
            &host_->ui_text, &host_->presentations[0].gp_standings, &cup, host_->renderer, host_->texture, nullptr);
        ASSERT_NE(results, nullptr);
        orvane_gp_results_allow_skip(results);
        testing::internal::CaptureStdout();
        ASSERT_EQ(orvane_gp_results_host_frame(results, now_), 0);
        int frame = 0;
        for (int i = 0; i < 40 && frame == 0; ++i) {
            back(results, input);
            frame = frames_until(
                results, [] { return false; }, 20);
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(frame, 1) << "back went on through the standings";
        uint8_t action = 0, quit = 9;
        EXPECT_EQ(orvane_gp_results_host_end(results, &action, &quit), 0);
        EXPECT_EQ(action, cup.follow_up) << "the cup goes on";
        EXPECT_EQ(quit, 0);
    }
}

// After a lost race back asks "Quit Grand Prix?" and a second back answers no.
TEST_F(MenuBacks, TheRetryWindowAsksAndASecondBackAnswersNo) {
    static const uint32_t black[240 * 160] = {};
    for (const menu_back_input& input : menu_back_inputs(pad_)) {
        SCOPED_TRACE(input.name);
        orvane_gp_results_host* retry =
            orvane_gp_retry_begin(launch_->pack, black, 2, host_->renderer, host_->texture, nullptr);
        ASSERT_NE(retry, nullptr);
        testing::internal::CaptureStdout();
        ASSERT_EQ(frames_until(retry, [&] { return retry->failure_menu.state == 0; }), 0);
        back(retry, input);
        EXPECT_EQ(frames_until(retry, [&] { return retry->failure_menu.state == 1; }), 0);
        EXPECT_EQ(retry->failure_menu.state, 1u) << "the quit question";
        back(retry, input);
        EXPECT_EQ(frames_until(retry, [&] { return retry->failure_menu.state == 0; }), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(retry->failure_menu.state, 0u) << "answered no: the cup goes on";
        uint8_t action = 9, quit = 9;
        EXPECT_EQ(orvane_gp_results_host_end(retry, &action, &quit), 0);
        EXPECT_EQ(action, 0);
        EXPECT_EQ(quit, 0);
    }
}

// The award ceremony, after the cup is counted: back leaves it for the menus.
TEST_F(MenuBacks, TheCeremonyIsLeftForTheMenus) {
    const orvane_gp_cup_session cup = ceremony_cup(1);
    orvane_gp_ceremony_session session{};
    ASSERT_EQ(orvane_gp_ceremony_session_init(&session, &cup), 0);
    for (const menu_back_input& input : menu_back_inputs(pad_)) {
        SCOPED_TRACE(input.name);
        orvane_gp_ceremony_host* ceremony = orvane_gp_ceremony_host_begin(&pack_->view, &session, 0, nullptr,
                                                                          host_->renderer, host_->texture, nullptr);
        ASSERT_NE(ceremony, nullptr) << SDL_GetError();
        testing::internal::CaptureStdout();
        ASSERT_EQ(orvane_gp_ceremony_host_frame(ceremony, now_ += kTickNs), 0);
        orvane_gp_ceremony_host_event(ceremony, &input.down);
        if (input.up.type) orvane_gp_ceremony_host_event(ceremony, &input.up);
        EXPECT_EQ(orvane_gp_ceremony_host_frame(ceremony, now_ += kTickNs), 1);
        testing::internal::GetCapturedStdout();
        uint8_t quit = 9;
        EXPECT_EQ(orvane_gp_ceremony_host_end(ceremony, &quit), 0);
        EXPECT_EQ(quit, 0) << "back never ends the game";
    }
}

}  // namespace
