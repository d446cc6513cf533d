// The local multiplayer host on menus.pack in a dummy SDL window, driven through its test seam:
// launch refusals, the pane layout, the local replay check and its limits, the events of the
// loop, the automation pause, the player assignment, the three-player panel and the race frame.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hosts/multi_race_host.h"
#include "mod_scripts/script_host.h"
#include "support/allocation_counter.h"
#include "support/fixture_pack.h"
#include "support/menu_backs.h"
#include "support/menus_pack.h"
#include "support/virtual_pad.h"

// A catalog that cannot be opened, on request: the host must go on with billboard art.
bool g_refuse_catalog = false;
// The linker's --wrap option sends calls of the named symbol to the __wrap_ function and keeps the
// real one reachable under __real_. Both names carry the C++ mangled name, in which 25 is the
// length of orvane_model_catalog_open, so a change to that function's name or parameter types must
// be repeated in them. extern "C" keeps the compiler from mangling them a second time.
extern "C" int __real__Z25orvane_model_catalog_openP20orvane_model_catalogPK17orvane_asset_pack(orvane_model_catalog* catalog,
                                                                                                const orvane_asset_pack* pack);
extern "C" int __wrap__Z25orvane_model_catalog_openP20orvane_model_catalogPK17orvane_asset_pack(orvane_model_catalog* catalog,
                                                                                                const orvane_asset_pack* pack) {
    // 0 is the failure result. The catalog argument is left untouched, and with the flag clear the
    // call passes straight through, so the other tests get the real catalog.
    if (g_refuse_catalog) return 0;
    return __real__Z25orvane_model_catalog_openP20orvane_model_catalogPK17orvane_asset_pack(catalog, pack);
}

namespace {

constexpr uint32_t kVsCourse = 1;  // GP cup 0's first course
constexpr uint32_t kArena = 5;     // the battle catalogue's arena

// Runs the host with a hook called at the start of every loop iteration.
struct seamed_run {
    // Returning 1 lets the loop go on and returning 0 ends the run with status 1. To end a run
    // with status 0, a hook sets host->leave and still returns 1.
    std::function<int(multi_race_host*)> hook;
    // Starts at a value no test expects, so it cannot pass for a status the host returned.
    int status = -1;
    multi_race_outcome outcome{};
    std::string out, err;
};

// The seam carries only a plain function pointer and a void pointer, so the run travels as the
// context and is cast back here. A run without a hook answers 1, because calling an empty
// std::function would throw.
int call_hook(void* context, multi_race_host* host) {
    auto* run = static_cast<seamed_run*>(context);
    return run->hook ? run->hook(host) : 1;
}

// Installs a seam for the length of one run and collects status, outcome and both output streams
// in the run. The seam is a local variable, so it has to be taken out again before returning, or
// the host would keep a dangling pointer.
void run_host(const multi_race_launch& launch, seamed_run& run, uint8_t refuse_layout = 0) {
    multi_race_test_seam seam{&run, call_hook, refuse_layout};
    multi_race_set_test_seam(&seam);
    // GoogleTest reports failures on stdout, so the text of an expectation that fails inside a
    // hook ends up in run.out. The failure itself still counts.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run.status = run_multi_race_sdl(&launch, &run.outcome);
    run.out = testing::internal::GetCapturedStdout();
    run.err = testing::internal::GetCapturedStderr();
    multi_race_set_test_seam(nullptr);
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t count_of(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// Fills in the ID of the renderer's window, so that the event names the test window as one from
// SDL itself would.
SDL_Event window_event(SDL_Renderer* renderer, uint32_t type) {
    SDL_Event e{};
    e.type = type;
    e.window.windowID = SDL_GetWindowID(SDL_GetRenderWindow(renderer));
    return e;
}

SDL_Event key_event(SDL_Keycode key, SDL_Scancode code) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = key;
    e.key.scancode = code;
    e.key.down = true;
    return e;
}

class MultiRaceHost : public ::testing::Test {
protected:
    // SDL reads the driver variables when a subsystem is initialised, so they must be set before
    // the SDL_Init in SetUp. The dummy drivers let the tests run without a display or a sound
    // device.
    static void SetUpTestSuite() {
        setenv("SDL_VIDEO_DRIVER", "dummy", 1);
        setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    }
    void SetUp() override {
        // The environment belongs to the whole process and several tests set these variables
        // without clearing them. Removing them here keeps a setting from an earlier test or the
        // calling shell out of the next run.
        for (const char* name : {"TOVA_AID_VERIFY_LOCAL_REPLAY", "TOVA_AID_LOCAL_RESIZE", "TOVA_AID_LOCAL_PRESENTATION",
                                 "TOVA_REQUIRE_KART_CONTACT", "TOVA_RACE_FRAME", "TOVA_SCREEN_DIR",
                                 "TOVA_AID_MODERN_DRIFT", "TOVA_AID_MODERN_AIR"})
            unsetenv(name);
        ASSERT_NE(menus_pack_path(), nullptr) << "TOVA_MENUS_PACK is not set: run this test through ctest";
        pack_ = fixture_pack_load(menus_pack_path());
        ASSERT_EQ(pack_->status, 0);
        // The gamepad subsystem is needed as well as video, since one test attaches a virtual pad.
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) << SDL_GetError();
        // The tests' numbers rest on this size: 960x640 with two players gives one column, two
        // rows and panes 480 wide, and with three players a 2x2 grid of panes 240 wide.
        ASSERT_TRUE(SDL_CreateWindowAndRenderer("multi", 960, 640, 0, &window_, &renderer_)) << SDL_GetError();
        launch_ = multi_race_launch{};
        launch_.pack = &pack_->view;
        launch_.course = kVsCourse;
        launch_.players = 2;
        // Four different characters let the scene test tell the players apart, by pane and by
        // order among the opponents.
        launch_.characters[0] = 1;
        launch_.characters[1] = 2;
        launch_.characters[2] = 3;
        launch_.characters[3] = 4;
        // Under automation the host opens the pause menu by itself at tick 240 and continues on
        // the twentieth pause tick. Tests that need an undisturbed race act before tick 240, and
        // the pause tests measure against the 20.
        launch_.automation = 1;
        launch_.renderer = renderer_;
    }
    // Runs even when an ASSERT in SetUp stopped it halfway, hence the null checks. The renderer
    // goes before its window, and both go before SDL_Quit.
    void TearDown() override {
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }

    // Owns the pack that launch_.pack points into, so it has to outlive every run of the test.
    std::unique_ptr<fixture_pack_file> pack_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    // A valid launch that each test starts from. GoogleTest builds a new fixture object per test,
    // so changing it in place does not reach other tests.
    multi_race_launch launch_{};
};

// Each case spoils one field of a launch that is otherwise valid, so a refusal can only come from
// that field. The lambdas capture nothing, which lets the table hold them as plain function
// pointers.
TEST_F(MultiRaceHost, InvalidLaunchesReturnOneSilentlyBeforeAllocating) {
    const struct {
        const char* name;
        void (*change)(multi_race_launch&);
    } cases[] = {
        {"one player", [](multi_race_launch& l) { l.players = 1; }},
        {"five players", [](multi_race_launch& l) { l.players = 5; }},
        {"class 3", [](multi_race_launch& l) { l.engine_class = 3; }},
        {"aspect 200", [](multi_race_launch& l) { l.aspect_width = 200; }},
        {"aspect 1025", [](multi_race_launch& l) { l.aspect_width = 1025; }},
        {"render rate 1001", [](multi_race_launch& l) { l.render_fps = 1001; }},
        {"battle 2", [](multi_race_launch& l) { l.battle = 2; }},
        {"scale 9", [](multi_race_launch& l) { l.internal_scale = 9; }},
        {"artwork 3", [](multi_race_launch& l) { l.artwork_lod = 3; }},
        {"renderer 2", [](multi_race_launch& l) { l.race_renderer = 2; }},
        {"interpolate 2", [](multi_race_launch& l) { l.interpolate = 2; }},
        {"no pack", [](multi_race_launch& l) { l.pack = nullptr; }},
        {"no renderer", [](multi_race_launch& l) { l.renderer = nullptr; }},
    };
    for (const auto& c : cases) {
        multi_race_launch l = launch_;
        c.change(l);
        // Both fields start at 1, so reading 0 afterwards proves that the host cleared them even
        // though it refused the launch.
        multi_race_outcome outcome{1, 1};
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Only the host call lies between begin and end. Fetching the captured output and building
        // failure messages allocate strings themselves and would spoil the count of 0.
        allocation_count_begin();
        const int status = run_multi_race_sdl(&l, &outcome);
        const uint64_t allocations = allocation_count_end();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
        EXPECT_EQ(status, 1) << c.name;
        EXPECT_EQ(allocations, 0u) << c.name;
        EXPECT_EQ(outcome.completed, 0) << c.name << ": the outcome is zeroed first";
        EXPECT_EQ(outcome.quit, 0) << c.name;
    }
    // With neither launch nor outcome the result is still 1, so a missing outcome pointer must be
    // tolerated on the refusal path.
    EXPECT_EQ(run_multi_race_sdl(nullptr, nullptr), 1);
}

// The expected numbers follow from panes 160 high. For two players at 1920x1080, side by side
// gives cells of 960x1080 and a scale of min(960/240, 1080/160) = 4, while stacked cells of
// 1920x540 give min(8, 3.375), so side by side wins. The pane width is 160 times cell width over
// cell height, within 240 to 1024: three players get 960x540 cells and 160 * 960 / 540 = 284.
TEST(MultiRaceLayout, PaneGridOfTheOutputSize) {
    const struct {
        uint32_t players;
        uint16_t aspect;
        int width, height;
        size_t columns, rows, pane;
    } table[] = {
        {2, 0, 1920, 1080, 2, 1, 240},  // side by side: 4 against 3.375
        {2, 0, 960, 1280, 1, 2, 240},   // stacked: 2 against 4
        {2, 0, 960, 640, 1, 2, 480},    // equal scales stay stacked
        {3, 0, 1920, 1080, 2, 2, 284},  // always 2x2 beyond two
        {4, 0, 960, 640, 2, 2, 240},
        {2, 0, 240, 2000, 1, 2, 240},     // a narrow window clamps up to 240
        {4, 0, 8000, 160, 2, 2, 1024},    // a wide one clamps down to 1024
        {2, 480, 1920, 1080, 1, 2, 480},  // an aspect width is the pane width and decides
        {2, 240, 1920, 1080, 2, 1, 240},
        {2, 0, 0, 0, 1, 2, 480},  // an unknown size reads as 960x640
    };
    for (const auto& t : table) {
        size_t c = 0, r = 0, w = 0;
        multi_race_pane_geometry(t.players, t.aspect, t.width, t.height, &c, &r, &w);
        EXPECT_EQ(c, t.columns) << t.players << " " << t.width << "x" << t.height;
        EXPECT_EQ(r, t.rows) << t.players << " " << t.width << "x" << t.height;
        EXPECT_EQ(w, t.pane) << t.players << " " << t.width << "x" << t.height;
    }
}

// The number served counts the leading players who have an input. The first two have key sets 1
// and 2 and need no pad, while a third or fourth is served only with a pad of their own. A pad
// value of 255 means none.
TEST(MultiRacePlayers, PlayersWithoutAnInputStandStill) {
    const struct {
        int players, pads, served;
        uint8_t keys[4];
        uint8_t pad[4];
    } table[] = {
        {2, 0, 2, {1, 2, 0, 0}, {255, 255, 255, 255}},
        {3, 1, 2, {1, 2, 0, 0}, {0, 255, 255, 255}},  // players 3 and 4 wait for pads
        {4, 1, 2, {1, 2, 0, 0}, {0, 255, 255, 255}},
        {3, 2, 2, {1, 2, 0, 0}, {0, 1, 255, 255}},
        {3, 3, 3, {1, 2, 0, 0}, {0, 1, 2, 255}},
        {4, 4, 4, {1, 2, 0, 0}, {0, 1, 2, 3}},
    };
    for (const auto& t : table) {
        orvane_local_players slots{};
        EXPECT_EQ(multi_race_assign_players(t.players, t.pads, &slots), t.served) << t.players << "/" << t.pads;
        uint16_t words[4] = {};
        // Each source has a bit of its own, so any input reaching a player who is not served would
        // show up as a nonzero word.
        const uint16_t pad_words[4] = {0x10, 0x20, 0x40, 0x80};
        orvane_local_players_buttons(&slots, t.served, 0x1, 0x2, pad_words, words);
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(slots.slots[p].key_set, t.keys[p]) << t.players << "/" << t.pads << " player " << p;
            EXPECT_EQ(slots.slots[p].pad, t.pad[p]) << t.players << "/" << t.pads << " player " << p;
            if (p >= t.served) { EXPECT_EQ(words[p], 0) << t.players << "/" << t.pads << " player " << p; }
        }
    }
}

TEST_F(MultiRaceHost, FailedLayoutKeepsTheOldPanes) {
    seamed_run run;
    int checked = 0;
    // A second seam without a hook, whose last field refuses the layout. It is installed around
    // one direct call only, so the layouts the host makes for itself still succeed.
    multi_race_test_seam refusing{nullptr, nullptr, 1};
    run.hook = [&](multi_race_host* host) {
        if (host->tick < 8) return 1;
        uint32_t* pixels = host->pixels;
        SDL_Texture* texture = host->texture;
        const size_t pane = host->pane_width, columns = host->columns, rows = host->rows;
        EXPECT_EQ(columns, 1u);
        EXPECT_EQ(rows, 2u);
        EXPECT_EQ(pane, 480u);
        // At 1920x1080 a successful layout would change one column of 480 into two of 240, so
        // unchanged values prove that the old panes were kept. Window resizing may be asynchronous
        // in SDL, and SDL_SyncWindow waits for it, so the layout sees the new size.
        SDL_SetWindowSize(window_, 1920, 1080);
        SDL_SyncWindow(window_);
        // The seam of run_host is saved and put back, because the host still has to find this
        // run's hook when it goes on.
        const multi_race_test_seam* own = multi_race_active_seam();
        multi_race_set_test_seam(&refusing);
        EXPECT_EQ(multi_race_layout(host), 0);
        multi_race_set_test_seam(own);
        EXPECT_EQ(host->pixels, pixels);
        EXPECT_EQ(host->texture, texture);
        EXPECT_EQ(host->pane_width, pane);
        EXPECT_EQ(host->columns, columns);
        checked = 1;
        // Ends the run as a failure, so that the error left by the refused layout is reported. The
        // text checked below names the kept width of 480, not the 240 that the larger window calls
        // for.
        return 0;
    };
    run_host(launch_, run);
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(count_of(run.err, "Local race failed: players=2 course=1 tick="), 1u) << run.err;
    EXPECT_NE(run.err.find(": local pane layout 480x160"), std::string::npos) << run.err;
}

TEST_F(MultiRaceHost, ReplayOfTheRecordedInputsMatchesAndAChangedInputDoesNot) {
    setenv("TOVA_AID_VERIFY_LOCAL_REPLAY", "1", 1);
    for (uint8_t players : {2, 4}) {
        multi_race_launch l = launch_;
        l.players = players;
        seamed_run same;
        // The two start out different, so a run that never reaches tick 200 fails the comparison
        // instead of passing on equal defaults.
        uint64_t live = 0, replayed = 1;
        same.hook = [&](multi_race_host* host) {
            if (host->tick < 200) return 1;
            live = host->digest;
            // Called directly from the hook at a moment when the live race stands still between
            // ticks, so the digest taken just before belongs to the same tick as the end of the
            // recording. Tick 200 also lies before the automation pause at 240.
            EXPECT_EQ(multi_race_replay_digest(host, &replayed), 1);
            host->leave = 1;
            return 1;
        };
        run_host(l, same);
        EXPECT_EQ(same.status, 0) << same.err;
        EXPECT_NE(live, 0u) << same.out << same.err;
        EXPECT_EQ(replayed, live) << unsigned(players) << " players: the copy replays to the live digest";
    }
    seamed_run run;
    run.hook = [&](multi_race_host* host) {
        if (host->tick < 200) return 1;
        // One input record is kept per race tick, so at tick 200 the entry with index 100 has been
        // played and lies inside the range that is replayed.
        EXPECT_EQ(host->replay_count, host->tick);
        // Flip one recorded input of player 2: the replay's digest must leave the live one.
        host->replay_inputs[100][1] ^= 0x0010;
        // Building the results runs the replay check. Its result is handed on as the hook's own,
        // so the mismatch ends the run with status 1.
        return multi_race_build_results(host);
    };
    run_host(launch_, run);
    EXPECT_EQ(run.status, 1);
    // The text stops at "live=" because the digest values that follow are not fixed by the test.
    const std::string want = "Local race failed: players=2 course=1 tick=200: local replay mismatch ticks=200 live=";
    EXPECT_NE(run.err.find(want), std::string::npos) << run.err;
    EXPECT_EQ(count_of(run.err, "Local race failed:"), 1u) << run.err;
}

// Running up to the real limits would take far too long, so the hook moves the counters there and
// lets the host run into the limit by itself. The last part shows that replay verification and a
// script host exclude each other.
TEST_F(MultiRaceHost, ReplayLimitsAndScriptsFailTheRun) {
    setenv("TOVA_AID_VERIFY_LOCAL_REPLAY", "1", 1);
    const struct {
        const char* name;
        uint32_t tick;
        void (*change)(multi_race_host*);
        const char* error;
    } cases[] = {
        {"131,072 recorded ticks", 16, [](multi_race_host* h) { h->replay_count = MULTI_RACE_REPLAY_CAPACITY; },
         "local replay recording limit reached"},
        {"72,000 ticks under automation", 16,
         [](multi_race_host* h) {
             // One below the limit, so the next race tick reaches it. The replay count moves
             // along, since the two advance together while inputs are being recorded.
             h->tick = MULTI_RACE_TICK_LIMIT - 1;
             h->replay_count = h->tick;
         },
         "local race did not finish"},
    };
    for (const auto& c : cases) {
        seamed_run run;
        run.hook = [&](multi_race_host* host) {
            // The change is made in an iteration that starts at exactly this tick. Repeating it
            // does no harm, because it assigns fixed values.
            if (host->tick == c.tick) c.change(host);
            return 1;
        };
        run_host(launch_, run);
        EXPECT_EQ(run.status, 1) << c.name;
        // The leading ": " and the closing newline pin the whole message, not just a part of it.
        EXPECT_NE(run.err.find(std::string(": ") + c.error + "\n"), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(count_of(run.err, "Local race failed: players=2 course=1 tick="), 1u) << c.name << ": " << run.err;
    }
    // The mere presence of a script host is enough for the refusal, which comes at tick 0, before
    // any race tick. The launch holds only a pointer, so the host is freed after the run.
    orvane_script_host* scripts = orvane_script_host_create(nullptr, 0);
    ASSERT_NE(scripts, nullptr);
    launch_.script_host = scripts;
    seamed_run run;
    run_host(launch_, run);
    orvane_script_host_free(scripts);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Local race failed: players=2 course=1 tick=0: local replay verification does not support "
                           "scripts\n"),
              std::string::npos)
        << run.err;
}

TEST_F(MultiRaceHost, EscapePausesTheRaceGoesBackOnItsMenuAndEveryBackLeavesTheResults) {
    // Racing: Escape opens the pause menu; on the graphics page it steps back to the items, and on
    // the items it continues the race once the menu has opened. Nothing is left.
    seamed_run run;
    // The hook runs at the start of an iteration and the host handles pushed events after it. The
    // effect of an event is therefore checked one stage later, in a following iteration.
    int stage = 0;
    uint32_t paused_at = 0;
    run.hook = [&](multi_race_host* host) {
        SDL_Event e = key_event(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        if (stage == 0 && host->tick >= 40) {
            SDL_PushEvent(&e);
            stage = 1;
        } else if (stage == 1) {
            EXPECT_EQ(host->paused, 1) << "Escape opens the pause menu";
            paused_at = host->tick;
            // A back is honoured only once the menu has finished opening, so the next Escape waits
            // for the timer. The graphics page is then opened by setting its flag rather than by
            // walking through the menu.
            if (host->pause_menu.opening_timer >= ORVANE_PAUSE_OPENING_TICKS) {
                host->pause_menu.graphics.open = 1;
                SDL_PushEvent(&e);
                stage = 2;
            }
        } else if (stage == 2) {
            EXPECT_EQ(host->pause_menu.graphics.open, 0) << "the graphics page steps back";
            // The page used up this Escape itself. A request left standing here would close the
            // pause menu as well, two steps for one key press.
            EXPECT_EQ(host->pause_back_request, 0);
            EXPECT_EQ(host->paused, 1);
            SDL_PushEvent(&e);
            stage = 3;
        } else if (stage == 3 && !host->paused) {
            EXPECT_EQ(host->tick, paused_at) << "no race tick ran while paused";
            // The automation would continue the race on pause tick 20, so a smaller count shows
            // that the key press did it.
            EXPECT_LT(host->pause_ticks, 20u) << "Escape, not the automation's A, continued the race";
            // From here the race must advance eight more ticks before the run is left, which
            // proves that it really resumed.
            stage = 4;
        } else if (stage == 4 && host->tick >= paused_at + 8) {
            host->leave = 1;
        }
        return 1;
    };
    run_host(launch_, run);
    EXPECT_EQ(stage, 4);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.outcome.completed, 0);

    // Results: every back of the menus (Escape, X, a gamepad's east and back buttons, the system
    // back key) leaves them, the race completed.
    for (const menu_back_input& input : menu_back_inputs(1)) {
        SCOPED_TRACE(input.name);
        seamed_run results;
        results.hook = [&](multi_race_host* host) {
            if (host->tick != 40) return 1;
            // Shows the results by setting the flag, so the race need not be driven to its finish.
            // Leaving from here reports the race as completed, unlike host->leave during racing
            // above.
            host->results_shown = 1;
            SDL_Event e = input.down;
            SDL_PushEvent(&e);
            return 1;
        };
        run_host(launch_, results);
        EXPECT_EQ(results.status, 0) << results.err;
        EXPECT_EQ(results.outcome.completed, 1);
        EXPECT_EQ(results.outcome.quit, 0);
    }
    // Closing the application is a normal end with status 0. The caller tells it from a finished
    // race by the outcome alone: quit is 1 and completed is 0.
    seamed_run quit;
    quit.hook = [&](multi_race_host* host) {
        if (host->tick != 40) return 1;
        SDL_Event e{};
        e.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&e);
        return 1;
    };
    run_host(launch_, quit);
    EXPECT_EQ(quit.status, 0);
    EXPECT_EQ(quit.outcome.quit, 1);
    EXPECT_EQ(quit.outcome.completed, 0);
}

// The focus events are pushed by hand, since the dummy driver has no desktop that could move the
// focus.
TEST_F(MultiRaceHost, FocusLossPausesAndFocusGainKeepsThePause) {
    seamed_run run;
    int stage = 0;
    uint32_t paused_at = 0;
    run.hook = [&](multi_race_host* host) {
        if (stage == 0 && host->tick >= 40) {
            SDL_Event e = window_event(renderer_, SDL_EVENT_WINDOW_FOCUS_LOST);
            SDL_PushEvent(&e);
            stage = 1;
        } else if (stage == 1) {
            EXPECT_EQ(host->focused, 0);
            EXPECT_EQ(host->paused, 1);
            // Remembered while paused and compared in the iterations that follow, so a single race
            // tick run behind the menu would be noticed.
            paused_at = host->tick;
            SDL_Event e = window_event(renderer_, SDL_EVENT_WINDOW_FOCUS_GAINED);
            SDL_PushEvent(&e);
            stage = 2;
        } else if (stage >= 2 && stage < 12) {
            EXPECT_EQ(host->focused, 1);
            EXPECT_EQ(host->paused, 1) << "focus gain does not resume by itself";
            EXPECT_EQ(host->tick, paused_at) << "the race clock stops while paused";
            // Stage doubles as a counter: going from 2 to 12 keeps the pause under watch for ten
            // iterations after the focus came back.
            if (++stage == 12) host->leave = 1;
        }
        return 1;
    };
    run_host(launch_, run);
    EXPECT_EQ(stage, 12);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.outcome.completed, 0);
}

TEST_F(MultiRaceHost, AutomationPausesAtTick240AndContinuesOnTheTwentiethPauseTick) {
    seamed_run run;
    uint32_t opened_at = 0, closed_after = 0, ticks_on_close = 0;
    uint8_t was_paused = 0;
    // Opening and closing are found by comparing the paused flag with its value in the previous
    // iteration, so was_paused has to be updated after both comparisons.
    run.hook = [&](multi_race_host* host) {
        if (host->paused && !was_paused) opened_at = host->tick;
        if (!host->paused && was_paused) {
            closed_after = host->pause_ticks;
            ticks_on_close = host->tick;
        }
        was_paused = host->paused;
        // A nonzero closed_after also serves as the sign that the menu has closed. The eight
        // further ticks show that the race went on.
        if (closed_after && host->tick > ticks_on_close + 8) {
            host->leave = 1;
        }
        return 1;
    };
    run_host(launch_, run);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(opened_at, 240u);
    EXPECT_EQ(closed_after, 20u);
    EXPECT_EQ(ticks_on_close, 240u) << "no race tick runs while the menu is open";
    const std::string launch_line = "VS local launch: players=2 course=1 class=0\n"
                                    "Local video: players=2 width=480 aspect=0 fps=0 interpolate=0 scale=1 renderer=0\n";
    // rfind with position 0 tries only the very start of the text, so this checks that the output
    // begins with the two lines. Whatever is printed later does not matter.
    EXPECT_EQ(run.out.rfind(launch_line, 0), 0u) << run.out;
}

TEST_F(MultiRaceHost, BackWhilePausedContinuesOnlyOnceTheMenuHasOpened) {
    seamed_run run;
    uint32_t opening_at_close = 0, pause_ticks_at_close = 0;
    uint8_t opening_seen = 0, was_paused = 0;
    run.hook = [&](multi_race_host* host) {
        // Made in the first iteration that sees the menu open, while it is still opening. The
        // pause itself comes from the automation at tick 240.
        if (host->paused && !was_paused) host->pause_back_request = 1;  // B at once
        if (host->paused) {
            // Sampled in every paused iteration, so that after the close the last values seen with
            // the menu open are at hand, whatever the host does to its menu afterwards.
            opening_seen = host->pause_menu.opening_timer;
            pause_ticks_at_close = host->pause_ticks;
        }
        if (!host->paused && was_paused) {
            opening_at_close = opening_seen;
            host->leave = 1;
        }
        was_paused = host->paused;
        return 1;
    };
    run_host(launch_, run);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(opening_at_close, ORVANE_PAUSE_OPENING_TICKS) << "the request waits for the opening animation";
    EXPECT_LT(pause_ticks_at_close, 20u) << "the request, not the automation's A, continued the race";
}

TEST_F(MultiRaceHost, ThreePlayersShowTheModePanelInTheFourthPaneAndTheFrameIsWrittenOnce) {
    const std::string path = std::string(::testing::TempDir()) + "multi_race_frame.ppm";
    // A file left by an earlier run would otherwise be counted as a write of this one.
    std::remove(path.c_str());
    setenv("TOVA_RACE_FRAME", path.c_str(), 1);
    const struct {
        const char* name;
        uint8_t battle;
        uint32_t course;
    } cases[] = {{"VS", 0, kVsCourse}, {"BATTLE", 1, kArena}};
    for (const auto& c : cases) {
        multi_race_launch l = launch_;
        l.players = 3;
        l.battle = c.battle;
        l.course = c.course;
        seamed_run run;
        int writes = 0;
        uint32_t panel_pixels = 0;
        run.hook = [&](multi_race_host* host) {
            // Being able to open the file means that the host has written it since the last
            // iteration. It is closed and deleted after counting, so each further write adds one
            // and the expected total of 1 rules out a repeat.
            FILE* f = std::fopen(path.c_str(), "rb");
            if (f) {
                std::fclose(f);
                ++writes;
                std::remove(path.c_str());  // a second write would bring it back
            }
            if (host->tick == 296 && host->pixels) {
                // The fourth pane (column 1, row 1), inside the panel: not all black.
                const size_t stride = host->pane_width * 2;
                // The buffer is two panes wide and each pane is 160 rows high. With panes of 240
                // the stride is 480 and x0 is 240 + 0 + 56 = 296, so columns 296 to 423 and rows
                // 216 to 263 are searched. The middle term centres a 240 wide area in wider panes.
                const size_t x0 = host->pane_width + (host->pane_width - 240) / 2 + 56;
                for (size_t y = 160 + 56; y < 160 + 104; ++y)
                    for (size_t x = x0; x < x0 + 128; ++x)
                        if (host->pixels[y * stride + x] != 0xFF000000u) ++panel_pixels;
            }
            // The run goes on past the panel check, which leaves time for an unwanted second write
            // of the frame to show up.
            if (host->tick >= 330) {
                host->leave = 1;
            }
            return 1;
        };
        run_host(l, run);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_GT(panel_pixels, 0u) << c.name;
        EXPECT_EQ(writes, 1) << c.name;
    }
    unsetenv("TOVA_RACE_FRAME");
}

// The launch leaves interpolate at 0, so the aid is refused at tick 0. The empty stdout shows that
// this comes before the launch lines are printed.
TEST_F(MultiRaceHost, PresentationAidNeedsInterpolation) {
    setenv("TOVA_AID_LOCAL_PRESENTATION", "1", 1);
    seamed_run run;
    run_host(launch_, run);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Local race failed: players=2 course=1 tick=0: local presentation aid requires interpolation\n");
    EXPECT_EQ(run.out, "");
}

TEST_F(MultiRaceHost, KartContactIsRequiredWhenAsked) {
    setenv("TOVA_REQUIRE_KART_CONTACT", "1", 1);
    seamed_run run;
    run.hook = [&](multi_race_host* host) {
        if (host->tick >= 16) {
            // The karts may have touched by now, so the flag is cleared to make the result
            // certain. Leaving then fails the run, although host->leave otherwise ends it with
            // status 0.
            host->kart_contact_seen = 0;
            host->leave = 1;
        }
        return 1;
    };
    run_host(launch_, run);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(": missing local kart contact\n"), std::string::npos) << run.err;
}

TEST_F(MultiRaceHost, LaunchSettingsReachTheSessionAndEveryPanesScene) {
    const struct {
        const char* name;
        uint8_t fix_doppler_wrap, race_renderer, players;
        bool refuse_catalog, models;
    } cases[] = {
        {"billboards", 0, 0, 2, false, false},
        {"doppler fix", 1, 0, 2, false, false},
        {"3D models, two players", 1, 1, 2, false, true},
        {"3D models, four players", 0, 1, 4, false, true},
        {"catalog unavailable", 1, 1, 3, true, false},
    };
    for (const auto& c : cases) {
        multi_race_launch l = launch_;
        l.fix_doppler_wrap = c.fix_doppler_wrap;
        l.race_renderer = c.race_renderer;
        l.players = c.players;
        g_refuse_catalog = c.refuse_catalog;
        seamed_run run;
        int checked = 0;
        run.hook = [&](multi_race_host* host) {
            // The session may not exist yet in the first iterations, so the hook waits for it
            // before reading anything through it.
            if (!host->session) return 1;
            if (!checked++) {
                EXPECT_EQ(host->session->pan_tie, c.fix_doppler_wrap) << c.name;
                for (uint8_t p = 0; p < c.players; ++p) {
                    const orvane_race_scene& scene = host->scenes[p];
                    // The panes share the one catalog and the one 3D scene held by the host, so
                    // the addresses are compared. Both must be null for billboards, and also when
                    // 3D was asked for but the catalog could not be opened.
                    EXPECT_EQ(scene.model_catalog, c.models ? &host->model_catalog : nullptr) << c.name << " p" << +p;
                    EXPECT_EQ(scene.scene_3d, c.models ? &host->scene_3d : nullptr) << c.name << " p" << +p;
                    if (!c.models) continue;
                    EXPECT_EQ(scene.player_model, l.characters[p]) << c.name << " p" << +p;
                    // The others' models in player order with this pane's player left out.
                    std::vector<uint32_t> others, expected;
                    // For pane 1 of four players with characters 1, 2, 3 and 4 this expects 1, 3,
                    // 4.
                    for (uint8_t q = 0; q < c.players; ++q)
                        if (q != p) expected.push_back(l.characters[q]);
                    for (uint32_t k = 0; k < uint32_t(c.players - 1); ++k) others.push_back(scene.opponent_models[k]);
                    EXPECT_EQ(others, expected) << c.name << " p" << +p;
                }
            }
            host->leave = 1;
            // The 3D runs stop before their first picture: the kit's road maps name tiles beyond
            // their tile sets, which the 2D road skips and the 3D ground refuses.
            return c.race_renderer ? 0 : 1;
        };
        run_host(l, run);
        // Reset before the expectations, so the real catalog is back for whatever runs next.
        g_refuse_catalog = false;
        // The status follows the requested renderer, not the models in use: the case without a
        // catalog asks for 3D too, so its hook also returns 0 and its run ends with 1.
        EXPECT_EQ(run.status, c.race_renderer ? 1 : 0) << c.name << ": " << run.err;
        EXPECT_EQ(checked > 0, true) << c.name;
        EXPECT_EQ(run.err.find("Optional model catalog unavailable; using billboard art.\n") != std::string::npos,
                  c.refuse_catalog)
            << c.name << ": " << run.err;
    }
}

// Pulses a virtual pad received, as (low, high) motor strengths.
struct rumble_log {
    std::vector<std::pair<uint16_t, uint16_t>> pulses;
};

// SDL calls this when the virtual pad is told to rumble. Both strengths at zero mean stop, which
// is no pulse and is not logged.
bool record_rumble(void* userdata, Uint16 low, Uint16 high) {
    if (low || high) static_cast<rumble_log*>(userdata)->pulses.emplace_back(low, high);
    return true;
}

TEST_F(MultiRaceHost, APadRumblesForItsPlayersDriverWhileRacing) {
    // A spin that starts while racing is the driver fact with the strong pulse (0xC000, 0x8000).
    const std::pair<uint16_t, uint16_t> spin_pulse{0xC000, 0x8000};
    const struct {
        const char* name;
        uint8_t rumble;
        bool spin;
        bool expect_spin_pulse;
    } cases[] = {
        {"spin with rumble", 1, true, true},
        {"no spin", 1, false, false},
        {"spin without rumble", 0, true, false},
    };
    for (const auto& c : cases) {
        rumble_log log;
        // Attached before the run, so that the host finds it when it assigns the players. The pad
        // keeps a pointer to the log, so it is detached before the log goes out of scope.
        const SDL_JoystickID id = virtual_pad_attach("local rumble pad", &log, record_rumble);
        ASSERT_NE(id, 0u) << SDL_GetError();
        multi_race_launch l = launch_;
        l.rumble = c.rumble;
        seamed_run run;
        uint32_t spun_at = 0;
        int pad_player = -1;
        run.hook = [&](multi_race_host* host) {
            if (!host->session) return 1;
            // A slot without a pad holds 255, so the index is checked before it is used on the
            // gamepads.
            for (uint8_t p = 0; p < l.players; ++p)
                if (host->assignment.slots[p].pad < 4 && host->gamepads[host->assignment.slots[p].pad]) pad_player = p;
            const bool racing = host->tick > 0 && host->snapshots[0].phase == ORVANE_RACE_PHASE_RACING;
            if (racing && spun_at == 0) {
                // Recorded in every case, even without a spin, since it also marks that the racing
                // phase was reached and starts the countdown to leaving.
                spun_at = host->tick;
                if (c.spin) {
                    // Set on the session's own driver and on every local player's block, so the
                    // spin reaches the pad's player whichever slot they hold.
                    host->session->driver.steering.steering_spin_delay = 40;
                    for (orvane_gp_local_player_block& b : host->session->blocks) b.driver.steering.steering_spin_delay = 40;
                }
            }
            // Eight ticks give the spin time to become a pulse. The bound of 2000 ends a race that
            // never starts racing, which then fails on spun_at being 0 instead of running on.
            if ((spun_at && host->tick >= spun_at + 8) || host->tick >= 2000) {
                host->leave = 1;
            }
            return 1;
        };
        run_host(l, run);
        SDL_DetachVirtualJoystick(id);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_GE(pad_player, 0) << c.name << ": the pad was not assigned";
        EXPECT_NE(spun_at, 0u) << c.name << ": the race never reached its racing phase";
        // Looks for this exact pair among the pulses, so rumble from other causes does not upset
        // the cases that expect no spin pulse.
        const bool spin_pulse_seen =
            std::find(log.pulses.begin(), log.pulses.end(), spin_pulse) != log.pulses.end();
        EXPECT_EQ(spin_pulse_seen, c.expect_spin_pulse) << c.name;
    }
}

}  // namespace
