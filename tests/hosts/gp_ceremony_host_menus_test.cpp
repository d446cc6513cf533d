// The award ceremony host on menus.pack (classic art, no stage) in a dummy SDL window, started
// from a completed cup record: refusals of begin, continue and quit input, the skip, the focus
// clock, the audio it asks for, the frame file and the determinism of its frames.
#include "hosts/gp_ceremony_host.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pack/asset_pack_kind.h"
#include "support/ceremony_cup.h"
#include "support/ceremony_host_kit.h"
#include "support/fixture_pack.h"
#include "support/menus_pack.h"
#include "support/raw_pack.h"
#include "support/synthetic_course.h"

namespace {

constexpr uint64_t kTick = 16'750'000;  // a little over one ceremony tick

using audio_log = ceremony_audio_log;

orvane_gp_audio_calls logging_audio(audio_log* log) { return ceremony_logging_audio(log); }
SDL_Event key(SDL_Keycode k) { return ceremony_key(k); }
SDL_Event typed(uint32_t type) { return ceremony_event(type); }
SDL_Event pad(SDL_GamepadButton b) { return ceremony_pad(b); }
void send(orvane_gp_ceremony_host* host, SDL_Event e) { orvane_gp_ceremony_host_event(host, &e); }

class CeremonyHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(ceremony_sdl_start()); }
    static void TearDownTestSuite() { SDL_Quit(); }
    void SetUp() override {
        ASSERT_NE(menus_pack_path(), nullptr) << "TOVA_MENUS_PACK is not set: run this test through ctest";
        pack_ = fixture_pack_load(menus_pack_path());
        ASSERT_EQ(pack_->status, 0);
        ASSERT_TRUE(sdl_.open());
        window_ = sdl_.window;
        renderer_ = sdl_.renderer;
        texture_ = sdl_.texture;
    }
    void TearDown() override { sdl_.close(); }
    orvane_gp_ceremony_session session(uint8_t place) {
        const orvane_gp_cup_session cup = ceremony_cup(place);
        orvane_gp_ceremony_session s{};
        EXPECT_EQ(orvane_gp_ceremony_session_init(&s, &cup), 0);
        return s;
    }
    orvane_gp_ceremony_host* begin(const orvane_gp_ceremony_session& s, audio_log* log = nullptr,
                                   const orvane_asset_pack* pack = nullptr) {
        audio_ = logging_audio(log ? log : &ignored_);
        return orvane_gp_ceremony_host_begin(pack ? pack : &pack_->view, &s, 0, window_, renderer_, texture_, &audio_);
    }
    // Frames until the result is non-zero or the limit; the last result.
    int run(orvane_gp_ceremony_host* host, uint32_t frames, uint64_t step = 4 * kTick) {
        int result = 0;
        for (uint32_t i = 0; i < frames && result == 0; ++i) result = orvane_gp_ceremony_host_frame(host, now_ += step);
        return result;
    }
    // Frames until the presentation waits for the player.
    void run_to_waiting(orvane_gp_ceremony_host* host) {
        for (int i = 0; i < 2000 && host->presentation.state < ORVANE_CEREMONY_WAITING; ++i)
            ASSERT_EQ(orvane_gp_ceremony_host_frame(host, now_ += 4 * kTick), 0);
        ASSERT_EQ(host->presentation.state, ORVANE_CEREMONY_WAITING);
    }

    std::unique_ptr<fixture_pack_file> pack_;
    ceremony_window sdl_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    orvane_gp_audio_calls audio_{};
    audio_log ignored_;
    uint64_t now_ = 1'000'000'000;
};

TEST_F(CeremonyHost, BeginRefusals) {
    // A branch that does not match the place (and other values out of range) give no host and no word.
    orvane_gp_ceremony_session bad = session(3);
    bad.branch = ORVANE_CEREMONY_BRANCH_PODIUM;
    orvane_gp_ceremony_session grade = session(0);
    grade.rank_grade = 8;
    for (const orvane_gp_ceremony_session* s : {&bad, &grade}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(begin(*s), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    // A pack without the ceremony art says why.
    std::vector<raw_pack_entry> entries = menus_pack_entries();
    std::erase_if(entries, [](const raw_pack_entry& e) { return e.kind == ORVANE_KIND_AWARD_CEREMONY; });
    const std::vector<uint8_t> image = raw_pack_write(entries);
    orvane_asset_pack bare{};
    ASSERT_EQ(orvane_asset_pack_open(image.data(), image.size(), &bare), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(begin(session(3), nullptr, &bare), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "GP ceremony setup failed: cup=0 course-header=4 branch=11: the pack has no award ceremony art\n");
}

TEST_F(CeremonyHost, ReturnWhileWaitingFadesThenFinishes) {
    audio_log log;
    orvane_gp_ceremony_host* host = begin(session(3), &log);
    ASSERT_NE(host, nullptr);
    // Without the skip, Return during the entrance does nothing.
    send(host, key(SDLK_RETURN));
    ASSERT_EQ(run(host, 3), 0);
    EXPECT_EQ(host->presentation.state, ORVANE_CEREMONY_ENTRANCE);
    run_to_waiting(host);
    EXPECT_EQ(host->song_tick, 1300u);  // the classic screen waits from the staged waiting tick
    ASSERT_EQ(run(host, 20), 0);
    EXPECT_EQ(host->presentation.state, ORVANE_CEREMONY_WAITING);
    send(host, key(SDLK_RETURN));
    ASSERT_EQ(run(host, 1, kTick), 0);
    EXPECT_EQ(host->presentation.state, ORVANE_CEREMONY_FADE);
    EXPECT_EQ(log.fades, 1);
    EXPECT_EQ(run(host, 100), 1);
    uint8_t quit = 9;
    EXPECT_EQ(orvane_gp_ceremony_host_end(host, &quit), 0);
    EXPECT_EQ(quit, 0);
    // Fourth place: the intro song, then the cue schedule and the main song through the waiting.
    EXPECT_EQ(log.begun, std::vector<uint16_t>{57});
    const std::vector<uint16_t> heard = {174, 175, 175, 175, 101, 101, 101, 101, 59};
    EXPECT_EQ(log.cues, heard);
    EXPECT_GT(log.frames, 1300);
}

TEST_F(CeremonyHost, PodiumVoiceComesFromTheDirectorsTableAndClassicStays240Wide) {
    // The winner (character 1) hears entry 57 + 1 of the table at tick 1171 + 124; without a table, nothing.
    orvane_character_audio_rules voices{};
    for (uint16_t c = 0; c < 8; ++c) voices.character_songs[c] = uint16_t(300 + c);
    const orvane_gp_ceremony_session won = session(0);
    for (const bool with_table : {true, false}) {
        audio_log log;
        audio_ = ceremony_logging_audio(&log, with_table ? &voices : nullptr);
        orvane_gp_ceremony_host* host =
            orvane_gp_ceremony_host_begin(&pack_->view, &won, 0, window_, renderer_, texture_, &audio_);
        ASSERT_NE(host, nullptr);
        orvane_gp_ceremony_host_aspect(host, 320);
        while (host->song_tick < 1296) ASSERT_EQ(run(host, 1), 0);
        EXPECT_EQ(orvane_gp_ceremony_host_width(host), 240u);
        EXPECT_EQ(host->target.frame.width, 240u);
        EXPECT_EQ(std::count(log.cues.begin(), log.cues.end(), uint16_t(301)), with_table ? 1 : 0);
        for (uint16_t c = 300; c < 308; ++c) {
            if (c == 301) continue;
            EXPECT_EQ(std::count(log.cues.begin(), log.cues.end(), c), 0) << c;
        }
        orvane_gp_ceremony_host_end(host, nullptr);
    }
}

// The back keys and buttons of the menus' table end the ceremony for the menus; only a quit
// request ends the game.
TEST_F(CeremonyHost, BackAndQuitInputs) {
    const struct {
        SDL_Event event;
        uint8_t quit;
    } cases[] = {{key(SDLK_ESCAPE), 0}, {key(SDLK_X), 0}, {pad(SDL_GAMEPAD_BUTTON_EAST), 0}, {pad(SDL_GAMEPAD_BUTTON_BACK), 0}, {typed(SDL_EVENT_QUIT), 1}};
    for (const auto& c : cases) {
        orvane_gp_ceremony_host* host = begin(session(0));
        ASSERT_NE(host, nullptr);
        ASSERT_EQ(run(host, 2), 0);
        orvane_gp_ceremony_host_event(host, &c.event);
        EXPECT_EQ(orvane_gp_ceremony_host_frame(host, now_ += kTick), 1) << c.event.type;
        uint8_t quit = 9;
        EXPECT_EQ(orvane_gp_ceremony_host_end(host, &quit), 0);
        EXPECT_EQ(quit, c.quit) << c.event.type;
    }
    // A repeated key does nothing; nor does a key while the window has no focus.
    orvane_gp_ceremony_host* host = begin(session(0));
    SDL_Event repeated = key(SDLK_ESCAPE);
    repeated.key.repeat = true;
    orvane_gp_ceremony_host_event(host, &repeated);
    send(host, typed(SDL_EVENT_WINDOW_FOCUS_LOST));
    send(host, key(SDLK_ESCAPE));
    EXPECT_EQ(run(host, 2), 0);
    EXPECT_EQ(orvane_gp_ceremony_host_end(host, nullptr), 0);
}

TEST_F(CeremonyHost, SkipStartsTheMainSongAndJumpsToWaiting) {
    const struct {
        uint8_t place;
        uint32_t waiting;
        uint16_t song;
    } cases[] = {{3, 1300, 59}, {0, 1517, 56}};  // no stage: no trophy delay
    for (const auto& c : cases) {
        audio_log log;
        orvane_gp_ceremony_host* host = begin(session(c.place), &log);
        ASSERT_NE(host, nullptr);
        orvane_gp_ceremony_host_allow_skip(host);
        ASSERT_EQ(run(host, 2), 0);
        send(host, pad(SDL_GAMEPAD_BUTTON_SOUTH));
        ASSERT_EQ(run(host, 1, kTick), 0);
        EXPECT_EQ(host->presentation.state, ORVANE_CEREMONY_WAITING);
        EXPECT_EQ(host->song_tick, c.waiting + 1);
        ASSERT_FALSE(log.cues.empty());
        EXPECT_EQ(log.cues.front(), c.song);
        // The skip consumed the press: the ceremony still waits, and past the main song's tick
        // (1338 off the podium) the song is not started a second time.
        ASSERT_EQ(run(host, 30), 0);
        EXPECT_EQ(host->presentation.state, ORVANE_CEREMONY_WAITING);
        EXPECT_GT(host->song_tick, 1338u);
        EXPECT_EQ(std::count(log.cues.begin(), log.cues.end(), c.song), 1) << int(c.place);
        orvane_gp_ceremony_host_end(host, nullptr);
    }
}

TEST_F(CeremonyHost, FocusLossStopsTheClockWithoutCatchUp) {
    orvane_gp_ceremony_host* host = begin(session(3));
    ASSERT_EQ(run(host, 5), 0);
    const uint32_t before = host->song_tick;
    send(host, typed(SDL_EVENT_WINDOW_FOCUS_LOST));
    ASSERT_EQ(run(host, 30, 60 * kTick), 0);
    EXPECT_EQ(host->song_tick, before);
    send(host, typed(SDL_EVENT_WINDOW_FOCUS_GAINED));
    ASSERT_EQ(run(host, 1, kTick), 0);
    EXPECT_LE(host->song_tick, before + 1);
    orvane_gp_ceremony_host_end(host, nullptr);
}

TEST_F(CeremonyHost, FrameFileWrittenOnceWhileWaiting) {
    const std::string path = testing::TempDir() + "ceremony_frame.ppm";
    std::remove(path.c_str());
    setenv("TOVA_CEREMONY_FRAME", path.c_str(), 1);
    orvane_gp_ceremony_host* host = begin(session(3));
    ASSERT_EQ(run(host, 100), 0);
    EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr) << "written before the waiting state";
    run_to_waiting(host);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char magic[3] = {};
    EXPECT_EQ(std::fread(magic, 1, 2, f), 2u);
    EXPECT_STREQ(magic, "P6");
    std::fclose(f);
    std::remove(path.c_str());
    ASSERT_EQ(run(host, 10), 0);
    EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr) << "written twice";
    orvane_gp_ceremony_host_end(host, nullptr);
    // Empty: nothing written.
    setenv("TOVA_CEREMONY_FRAME", "", 1);
    host = begin(session(3));
    run_to_waiting(host);
    ASSERT_EQ(run(host, 3), 0);
    EXPECT_EQ(host->frame_written, 0);
    orvane_gp_ceremony_host_end(host, nullptr);
    unsetenv("TOVA_CEREMONY_FRAME");
}

TEST_F(CeremonyHost, FramesAreTheSameOnEveryRun) {
    std::vector<uint32_t> sums[2];
    for (auto& run_sums : sums) {
        orvane_gp_ceremony_host* host = begin(session(1));
        ASSERT_NE(host, nullptr);
        for (int i = 0; i < 500; ++i) {
            ASSERT_EQ(orvane_gp_ceremony_host_frame(host, now_ += 4 * kTick), 0);
            run_sums.push_back(orvane_software_frame_checksum(&host->target.frame));
        }
        orvane_gp_ceremony_host_end(host, nullptr);
    }
    EXPECT_EQ(sums[0], sums[1]);
    EXPECT_NE(sums[0].front(), sums[0].back());
}

// A presenter that records the cards it was asked to show.
struct card_log {
    std::vector<std::string> captures;
    std::vector<uint32_t> elapsed, totals;
    std::vector<std::string> details;
    int direct = 0;
};
card_log* g_cards = nullptr;

orvane_race_menu_calls recording_presenter(card_log* log) {
    g_cards = log;
    orvane_race_menu_calls c{};
    c.create = [](void*) -> void* { return g_cards; };
    c.event = [](void*, const SDL_Event*) {};
    c.present_pause = [](void*, SDL_Renderer*, const orvane_software_frame*, int, const orvane_pause_menu*, const char*,
                         const char*) { return 1; };
    c.pause_closed = [](void*) {};
    c.present_results = [](void*, SDL_Renderer*, const orvane_software_frame*, int, const orvane_race_results_card*,
                           const char*) { return 1; };
    c.results_closed = [](void*) {};
    c.present_transition = [](void* host, SDL_Renderer*, const orvane_software_frame*, int,
                              const orvane_race_entry_card* card, const char* capture) {
        auto* log = static_cast<card_log*>(host);
        log->captures.push_back(capture);
        log->elapsed.push_back(card->elapsed);
        log->totals.push_back(card->total);
        log->details.push_back(card->detail);
        return card->kind == 3 && std::string(card->label) == "Cup Complete" ? 1 : 0;
    };
    c.write_ppm = [](void*, const char*) { return 1; };
    c.close = [](void*) {};
    return c;
}

// The opening card, the frame presented directly, then the exit card in the fade; a notice (a cup
// whose progress could not be saved) takes the place of both cards' details.
TEST_F(CeremonyHost, ModernCardsOpenAndCloseTheCeremony) {
    for (const char* notice : {static_cast<const char*>(nullptr), "Cup progress could not be saved"}) {
        SCOPED_TRACE(notice ? notice : "no notice");
        card_log cards;
        const orvane_race_menu_calls calls = recording_presenter(&cards);
        orvane_gp_ceremony_host* host = begin(session(3));
        orvane_gp_ceremony_host_modern(host, 1, &calls);
        orvane_gp_ceremony_host_allow_skip(host);
        orvane_gp_ceremony_host_notice(host, notice);
        orvane_gp_ceremony_host_notice(nullptr, "ignored");
        ASSERT_EQ(run(host, 3, kTick), 0);
        ASSERT_EQ(cards.captures.size(), 3u);
        EXPECT_EQ(cards.captures[0], "ceremony-card-modern");
        EXPECT_EQ(cards.details[0], notice ? notice : "Grand Prix Ceremony");
        EXPECT_EQ(cards.elapsed[2], host->song_tick);
        EXPECT_EQ(cards.totals[0], 48u);
        // Skip to the waiting state: the frame is presented directly, then the exit card in the fade.
        send(host, key(SDLK_RETURN));
        ASSERT_EQ(run(host, 2, kTick), 0);
        EXPECT_EQ(cards.captures.size(), 3u);
        send(host, key(SDLK_RETURN));
        ASSERT_EQ(run(host, 1, kTick), 0);
        ASSERT_EQ(host->presentation.state, uint32_t(ORVANE_CEREMONY_FADE));
        ASSERT_EQ(cards.captures.back(), "ceremony-exit-modern");
        EXPECT_EQ(cards.details.back(), notice ? notice : "Returning to menus");
        EXPECT_EQ(cards.totals.back(), 20u);
        EXPECT_EQ(cards.elapsed.back(), 20u - host->presentation.timer);
        EXPECT_EQ(run(host, 60, kTick), 1);
        EXPECT_EQ(orvane_gp_ceremony_host_end(host, nullptr), 0);
    }
}

TEST_F(CeremonyHost, ModernWithoutPresenterFails) {
    orvane_gp_ceremony_host* host = begin(session(3));
    orvane_gp_ceremony_host_modern(host, 1, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_gp_ceremony_host_frame(host, now_ += kTick), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("GP ceremony modern menus are not available in this build"), std::string::npos) << err;
    EXPECT_EQ(orvane_gp_ceremony_host_end(host, nullptr), 1);
    EXPECT_EQ(orvane_gp_ceremony_host_video(nullptr, 2, 0), 0);
}

}  // namespace
