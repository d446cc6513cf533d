// The GP host and its results host on menus.pack's course in a dummy SDL window: launches begin
// refuses before it allocates, the Quick Run record's replay checks and overflow, the shell's
// action for each results action, the automation clock, a stalled frame, a refused session
// init, the results aid's target and the game-over screen's confirmation.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/fnv.h"
#include "frontend/character_menu.h"
#include "frontend/option_rows.h"
#include "frontend/pause_render.h"
#include "hosts/gp_host.h"
#include "hosts/gp_host_entry.h"
#include "hosts/gp_results_host.h"
#include "hosts/race_aids.h"
#include "scoring/race_end.h"
#include "mod_scripts/script_host.h"
#include "platform/settings.h"
#include "platform/touch_overlay.h"
#include "present2d/screen_capture.h"
#include "support/allocation_counter.h"
#include "support/fixture_pack.h"
#include "support/menus_pack.h"
#include "support/model_kit_pack.h"

namespace {

// Every test gets a fresh fixture object, so it may change launch_ freely before begin without
// touching the next test. SetUp leaves a launch that begin accepts: the fixture course, character
// 1, automation on, native size. A test then states what it needs as changes to that launch, and
// reaches later moments of a race by writing host fields directly.
class GpHost : public ::testing::Test {
protected:
    // SDL picks its video and audio drivers from these variables when the subsystems start, so
    // they have to be set before the first begin of the suite. The last argument replaces a value
    // already in the environment, so a developer's own driver choice does not open a real window.
    static void SetUpTestSuite() {
        setenv("SDL_VIDEO_DRIVER", "dummy", 1);
        setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    }
    void SetUp() override {
        ASSERT_NE(menus_pack_path(), nullptr) << "TOVA_MENUS_PACK is not set: run this test through ctest";
        pack_ = fixture_pack_load(menus_pack_path());
        ASSERT_EQ(pack_->status, 0);
        // make_unique value-initialises the launch, so each field not assigned below starts at
        // zero: no Quick Run, no Battle, no replay, no window of its own and no script host. Tests
        // rely on those zeros, for example when they set just quick_run.
        launch_ = std::make_unique<orvane_gp_host_launch>();
        launch_->pack = &pack_->view;
        launch_->course_id = FIXTURE_PACK_COURSE_ID;
        launch_->character_id = 1;
        // Under automation the host's clock moves by a computed step per frame instead of
        // following real time, which makes tick counts repeatable. It also means the pause menu
        // reads no buttons, so the graphics page test switches it off and drives the menu through
        // the touch pad.
        launch_->automation = 1;
        // 240 wide at scale 1 is the native size: the picture is then drawn into native_pixels and
        // no wide texture exists. Tests that read native_pixels after a frame depend on this pair
        // of values.
        launch_->aspect_width = 240;
        launch_->internal_scale = 1;
    }

    // An empty capture folder set as TOVA_SCREEN_DIR, with no capture taken yet; the test's end
    // unsets it, forgets the captures taken and removes the folder.
    void fresh_screens(const std::filesystem::path& dir) {
        // The folder goes first because table tests call this once per row with the same path. A
        // picture left by an earlier row would otherwise satisfy an exists check, or break one
        // that expects the picture to be absent.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        orvane_screen_capture_reset();
        setenv("TOVA_SCREEN_DIR", dir.c_str(), 1);
        screens_ = dir;
    }
    // An empty path means that the test asked for no capture folder, so there is nothing to undo.
    // googletest runs TearDown after a failed ASSERT too, so the variable does not leak into the
    // next test when a test returns early.
    void TearDown() override {
        if (screens_.empty()) return;
        unsetenv("TOVA_SCREEN_DIR");
        orvane_screen_capture_reset();
        std::filesystem::remove_all(screens_);
    }
    // A host that ran one frame and is paused, so that no tick changes the moment a test sets up
    // next; stdout is being captured. Null (with a failure) when begin refused.
    orvane_gp_host* begin_paused() {
        orvane_gp_host* host = orvane_gp_host_begin(launch_.get());
        if (host == nullptr) {
            ADD_FAILURE() << SDL_GetError();
            return nullptr;
        }
        // The capture starts once begin has succeeded, so a null return leaves no capture open.
        // googletest allows one stdout capture at a time: a caller that gets a host must call
        // GetCapturedStdout before it starts another.
        testing::internal::CaptureStdout();
        EXPECT_EQ(orvane_gp_host_frame(host), 0);
        gp_set_paused(host, 1);
        return host;
    }

    // The fixture course has its opening picture, so a Pallo GP begins with the course entry;
    // tests of the race itself start past it.
    static void skip_course_entry(orvane_gp_host* host) { host->entry.done = 1; }

    // launch_->pack points into this object. Members are destroyed in reverse order of
    // declaration, so the pack declared first outlives the launch that refers to it.
    std::unique_ptr<fixture_pack_file> pack_;
    std::unique_ptr<orvane_gp_host_launch> launch_;
    std::filesystem::path screens_;
};

// Each row copies the accepted launch and breaks one rule, so a refusal can be put down to that
// rule. The bounds are tried just outside their range: 239 and 1025 are refused here, while
// SurfaceFollowsWidthAndScale begins hosts at 240 and 1024.
TEST_F(GpHost, BeginRefusesBadLaunchesBeforeAllocating) {
    // The record is made before any counting starts, so its own allocation does not show up in the
    // totals that must be zero.
    auto input = std::make_unique<orvane_quick_run_input>();
    orvane_quick_run_input* record = input.get();
    // The changes are plain function pointers, which a lambda converts to only when it captures
    // nothing. That is why the record is handed to each change as an argument instead of being
    // captured.
    const struct {
        const char* name;
        void (*change)(orvane_gp_host_launch&, orvane_quick_run_input*);
    } cases[] = {
        {"no pack", [](orvane_gp_host_launch& l, orvane_quick_run_input*) { l.pack = nullptr; }},
        {"aspect 239", [](orvane_gp_host_launch& l, orvane_quick_run_input*) { l.aspect_width = 239; }},
        {"aspect 1025", [](orvane_gp_host_launch& l, orvane_quick_run_input*) { l.aspect_width = 1025; }},
        {"reserved 1", [](orvane_gp_host_launch& l, orvane_quick_run_input*) { l.reserved = 1; }},
        {"Battle outside the arena set", [](orvane_gp_host_launch& l, orvane_quick_run_input*) { l.battle = 1; }},
        {"arena set without Battle", [](orvane_gp_host_launch& l, orvane_quick_run_input*) { l.cup_set = 2; }},
        {"four credits", [](orvane_gp_host_launch& l, orvane_quick_run_input*) { l.retry_credits = 4; }},
        {"cup set 4", [](orvane_gp_host_launch& l, orvane_quick_run_input*) { l.cup_set = 4; }},
        {"scale 9", [](orvane_gp_host_launch& l, orvane_quick_run_input*) { l.internal_scale = 9; }},
        {"artwork 3", [](orvane_gp_host_launch& l, orvane_quick_run_input*) { l.artwork_lod = 3; }},
        {"renderer 2", [](orvane_gp_host_launch& l, orvane_quick_run_input*) { l.race_renderer = 2; }},
        {"replay without a Quick Run", [](orvane_gp_host_launch& l, orvane_quick_run_input* r) {
             // A replay needs both the Quick Run flag and a record. This row supplies the record
             // without the flag and the next one the flag without the record, so each check is met
             // alone.
             l.replay = 1;
             l.quick_run_input = r;
         }},
        {"replay without a record", [](orvane_gp_host_launch& l, orvane_quick_run_input*) {
             l.replay = 1;
             l.quick_run = 1;
         }},
        {"window without renderer", [](orvane_gp_host_launch& l, orvane_quick_run_input*) {
             // The address is not a real window. Begin has to notice that the renderer is missing
             // before it uses the pointer, since reading through 0x10 would crash the test.
             l.window = reinterpret_cast<SDL_Window*>(0x10);
         }},
    };
    for (const auto& c : cases) {
        orvane_gp_host_launch l = *launch_;
        c.change(l, record);
        // The count brackets the call to begin alone. The launch copy and the change come before
        // it and the expectations after it, because googletest may allocate while it builds its
        // messages.
        allocation_count_begin();
        orvane_gp_host* host = orvane_gp_host_begin(&l);
        const uint64_t allocations = allocation_count_end();
        EXPECT_EQ(host, nullptr) << c.name;
        EXPECT_EQ(allocations, 0u) << c.name;
    }
    // Null is an accepted argument at both ends: begin answers with no host, and end reports 1,
    // the same value it gives for a run that failed.
    EXPECT_EQ(orvane_gp_host_begin(nullptr), nullptr);
    EXPECT_EQ(orvane_gp_host_end(nullptr, nullptr), 1);
}

TEST_F(GpHost, ReplayNeedsACompleteRecordOfThisPack) {
    auto input = std::make_unique<orvane_quick_run_input>();
    orvane_quick_run_input& r = *input;
    launch_->quick_run = 1;
    launch_->replay = 1;
    launch_->quick_run_input = input.get();
    // Rebuilds the whole record before each row, so a change made by one row cannot carry over to
    // the next. Handling mode and digest are taken from the loaded pack, which keeps the record
    // acceptable whatever the fixture pack contains.
    auto good = [&] {
        r = orvane_quick_run_input{};
        r.complete = 1;
        r.count = 10;
        r.handling_mode = pack_->view.handling_mode;
        std::memcpy(r.pack_digest, pack_->view.deterministic_sha256, 32);
    };
    good();
    EXPECT_EQ(orvane_gp_host_replay_acceptable(launch_.get()), 1);
    // 131,073 is one more than the record's capacity of 131,072. The mode and digest rows flip
    // bits with XOR, so they differ from the pack whatever value it holds, and touching digest
    // byte 5 shows that the comparison goes past the first bytes.
    const struct {
        const char* name;
        void (*change)(orvane_quick_run_input&);
    } cases[] = {
        {"no entries", [](orvane_quick_run_input& x) { x.count = 0; }},
        {"more entries than the record holds", [](orvane_quick_run_input& x) { x.count = 131073; }},
        {"another handling mode", [](orvane_quick_run_input& x) { x.handling_mode ^= 1; }},
        {"another pack", [](orvane_quick_run_input& x) { x.pack_digest[5] ^= 0xFF; }},
        {"overflowed", [](orvane_quick_run_input& x) { x.overflow = 1; }},
        {"incomplete", [](orvane_quick_run_input& x) { x.complete = 0; }},
    };
    for (const auto& c : cases) {
        good();
        c.change(r);
        // The rule is asked directly and then through begin. The second call shows that begin
        // really applies the same check and does not start a host that would fail later.
        EXPECT_EQ(orvane_gp_host_replay_acceptable(launch_.get()), 0) << c.name;
        EXPECT_EQ(orvane_gp_host_begin(launch_.get()), nullptr) << c.name;
    }
}

TEST(GpHostRules, ShellActionOfEachResultsAction) {
    // The results menu's codes stay its own; the shell's change driver and change course are the
    // other way round, so only those two swap.
    const struct {
        uint8_t results;
        uint8_t shell;
    } table[] = {{1, 1}, {2, 3}, {3, 2}, {4, 4}, {6, 6}, {7, 7}, {8, 8}, {0, 0}};
    // The cast makes a failure print the code as a number; a uint8_t would be streamed as a
    // character.
    for (const auto& t : table) EXPECT_EQ(gp_host_shell_action(t.results), t.shell) << unsigned(t.results);
}

// What one tick's snapshot of the player tells the next picture, and the coin pictures by cause.
TEST(GpHostRules, TickMomentsAndCoinPictures) {
    // A contact gives a moment once its count has gone up and its timer stands at 2 or more: hold
    // 2 reports, hold 1 does not. The count moves to 4 in both rows, so a contact too short to
    // report is not taken for a new one on the next tick. Lava reports at 181 and not at 180, and
    // moments of one tick are combined as bits.
    const struct {
        const char* name;
        uint32_t contacts_before, contacts;
        uint16_t hold;
        uint8_t water, lava_timer, landed;
        uint8_t want;
        uint32_t count_after;
    } cases[] = {
        {"quiet", 3, 3, 5, 0, 0, 0, 0, 3},
        {"a new contact held", 3, 4, 2, 0, 0, 0, GP_MOMENT_KART_CONTACT, 4},
        {"a new contact of one tick", 3, 4, 1, 0, 0, 0, 0, 4},
        {"an old contact still held", 4, 4, 8, 0, 0, 0, 0, 4},
        {"into the water", 0, 0, 0, 1, 0, 0, GP_MOMENT_WATER_ENTRY, 0},
        {"the lava touch", 0, 0, 0, 0, 181, 0, GP_MOMENT_LAVA_ENTRY, 0},
        {"lava smoke after the touch", 0, 0, 0, 0, 180, 0, 0, 0},
        {"a landing with a contact", 0, 1, 3, 0, 0, 1, GP_MOMENT_LANDING | GP_MOMENT_KART_CONTACT, 1},
    };
    auto snapshot = std::make_unique<orvane_gp_race_snapshot>();
    auto player = std::make_unique<orvane_gp_racer>();
    for (const auto& c : cases) {
        *snapshot = orvane_gp_race_snapshot{};
        *player = orvane_gp_racer{};
        snapshot->contact_count = c.contacts;
        snapshot->driver.water_fell_in = c.water;
        snapshot->lava_smoke.timer = c.lava_timer;
        snapshot->driver.landed = c.landed;
        player->contact_timer_38 = c.hold;
        // The count goes in and out through the pointer: it enters as the number of contacts
        // already seen and must leave as the snapshot's number, even when no moment results.
        uint32_t count = c.contacts_before;
        EXPECT_EQ(gp_tick_moments(snapshot.get(), player.get(), &count), c.want) << c.name;
        EXPECT_EQ(count, c.count_after) << c.name;
    }
    // Causes 1 to 5 have names. 0 and 6 sit on either side of that range and must give a null
    // name, which the comparison below turns into an empty string so that it can be printed.
    const struct {
        uint8_t cause;
        const char* name;
    } coins[] = {{0, nullptr}, {1, "gp-coin-hit"}, {2, "gp-coin-rise"}, {3, "gp-coin-contact"}, {4, "gp-coin-crush"}, {5, "gp-coin-haunt"}, {6, nullptr}};
    for (const auto& c : coins) {
        const char* got = gp_coin_capture_name(c.cause);
        EXPECT_STREQ(got ? got : "", c.name ? c.name : "") << unsigned(c.cause);
    }
}

// Without interpolation a step is one tick: 1,004,562,420 / 60 = 16,742,707 ns, a little longer
// than a sixtieth of a second. With it the step is a second divided by the rate and cut down to a
// whole number: 1,000,000,000 / 60 gives 16,666,666, and rate 0 is divided as 240, which gives
// 4,166,666.
TEST(GpHostRules, AutomationClockSteps) {
    EXPECT_EQ(60 * gp_host_aid_frame_ns(0, 0), 1004562420ull);
    EXPECT_EQ(60 * gp_host_aid_frame_ns(0, 144), 1004562420ull) << "the rate matters only with interpolation";
    EXPECT_EQ(gp_host_aid_frame_ns(1, 60), 16666666ull);
    EXPECT_EQ(gp_host_aid_frame_ns(1, 0), 4166666ull) << "an unlimited rate counts as 240";
}

// The second argument chooses the direction: 0 appends the buttons to the record, 1 reads the next
// entry into them. The same position variable serves both parts and is not reset in between, so
// the replay can start at entry 0 only if recording leaves the position alone.
TEST(GpHostRules, QuickRunRecordOverflowsAndReplaysInOrder) {
    auto input = std::make_unique<orvane_quick_run_input>();
    orvane_quick_run_input& r = *input;
    uint32_t position = 0;
    for (uint32_t t = 0; t < ORVANE_QUICK_RUN_INPUT_CAPACITY; ++t) {
        // The buttons are the tick number's low ten bits, so the first entries hold 0, 1, 2 and
        // the replay below can tell each entry from its neighbours.
        uint16_t b = uint16_t(t & 0x3FF);
        ASSERT_EQ(gp_quick_run_record_tick(&r, 0, &position, &b), 1);
    }
    EXPECT_EQ(r.count, ORVANE_QUICK_RUN_INPUT_CAPACITY);
    EXPECT_EQ(r.overflow, 0);
    // One tick past a full record: the call still returns 1, the overflow flag goes up and the
    // count stays at the capacity. Nothing is written beyond the last entry, and a flagged record
    // is refused for replay, as the row "overflowed" shows above.
    uint16_t b = 0x10;
    EXPECT_EQ(gp_quick_run_record_tick(&r, 0, &position, &b), 1) << "the race keeps running";
    EXPECT_EQ(r.overflow, 1) << "tick 131,073 overflows the record";
    EXPECT_EQ(r.count, ORVANE_QUICK_RUN_INPUT_CAPACITY);

    // Cutting the count to three makes the end of the record reachable in a few calls. The buttons
    // start at 0xFFFF, a value that none of the three entries holds, so a call that forgot to
    // write them would be noticed.
    r.count = 3;
    for (uint32_t t = 0; t < 3; ++t) {
        uint16_t got = 0xFFFF;
        ASSERT_EQ(gp_quick_run_record_tick(&r, 1, &position, &got), 1);
        EXPECT_EQ(got, t);
    }
    // Three entries have been read and the count is three, so the fourth read has nothing left and
    // returns 0. The host turns this into its "input exhausted" failure.
    uint16_t got = 0;
    EXPECT_EQ(gp_quick_run_record_tick(&r, 1, &position, &got), 0) << "an exhausted record";
}

TEST(GpHostRules, ResultsAidPicksReplayOnlyWhileOneIsWanted) {
    EXPECT_EQ(orvane_quick_results_aid_target(1), ORVANE_GP_RESULTS_REPLAY);
    EXPECT_EQ(orvane_quick_results_aid_target(0), ORVANE_GP_RESULTS_CHANGE_COURSE);
}

// The race ticks and the results hand-off without the pictures, four ticks a step, until the
// results host takes over or the host fails (at most 60,000 steps); the frame's value then.
int race_to_results(orvane_gp_host* host) {
    // The time is kept in a local variable and not written back to the host. A caller that goes on
    // to run whole frames afterwards would have to move automation_clock up itself, as the mobile
    // results test does.
    uint64_t now = host->automation_clock;
    for (int n = 0; n < 60000 && host->results_host == nullptr; ++n) {
        now += 4 * gp_host_aid_frame_ns(0, 0);
        // The ticks come first and the hand-off second, as the hand-off looks at the state those
        // ticks leave. A failure of either gives -1 at once; in a replay this is where a digest
        // mismatch or a record that has run out shows up.
        if (!gp_frame_advance_ticks(host, now) || !gp_frame_begin_results(host)) return -1;
    }
    // A host that used up its 60,000 steps without a results host counts as failed too. At four
    // ticks a step that is 240,000 ticks, more than a Quick Run record can hold.
    return host->results_host ? 0 : -1;
}

// A Quick Run recorded to its results replays to the same digest; a record changed afterwards
// makes the replay fail at the results (or run out of input when the race ends later).
TEST_F(GpHost, QuickRunReplaysMatchTheirRecordingAndChangedRecordsDiverge) {
    auto input = std::make_unique<orvane_quick_run_input>();
    orvane_quick_run_input& r = *input;
    launch_->quick_run = 1;
    launch_->quick_run_input = input.get();
    orvane_gp_host* host = orvane_gp_host_begin(launch_.get());
    ASSERT_NE(host, nullptr) << SDL_GetError();
    testing::internal::CaptureStdout();
    const int recorded = race_to_results(host);
    // The tick count and the digest are read before end, which takes the host away. They are
    // compared afterwards with what the recording stored in the record: one entry for each tick,
    // and the digest of the last tick as final_digest.
    const uint32_t ticks = host->ticks_run;
    const uint64_t digest = host->tick_digest;
    EXPECT_EQ(orvane_gp_host_end(host, nullptr), 0);
    testing::internal::GetCapturedStdout();
    // The fatal checks wait until the host has been ended and the capture closed, so a race that
    // never finished does not leave either of them open for the next test.
    ASSERT_EQ(recorded, 0) << "the recorded race never reached its results";
    ASSERT_EQ(r.complete, 1);
    EXPECT_EQ(r.overflow, 0);
    EXPECT_EQ(r.count, ticks) << "one entry per race tick";
    EXPECT_EQ(r.final_digest, digest);
    // The untouched recording is set aside because the launch keeps pointing at r. Every row below
    // restores r from this copy and then changes it in place.
    const orvane_quick_run_input kept = r;

    launch_->replay = 1;
    // The changed digest and the surplus entry let the race run as recorded and fail at the
    // comparison: the first has another end value, the second one entry unread. Sixty ticks of
    // other buttons change the race itself, which then lasts longer than its recorded input, so
    // the failure is an empty record instead of a divergence.
    const struct {
        const char* name;
        void (*change)(orvane_quick_run_input&);
        const char* line;  // on stdout for a pass, else SDL's error text in the failure line
    } cases[] = {
        {"unchanged", [](orvane_quick_run_input&) {}, "Quick Run replay: PASS fixed-tick snapshot/RNG digest matches"},
        {"another final digest", [](orvane_quick_run_input& x) { x.final_digest ^= 1; },
         ": Quick Run replay diverged: tick="},
        {"one entry more", [](orvane_quick_run_input& x) { x.entries[x.count++] = 0; },
         ": Quick Run replay diverged: tick="},
        {"braking through the first lap", [](orvane_quick_run_input& x) {
             for (uint32_t t = 600; t < 660; ++t) x.entries[t] = 0x20;
         },
         ": Quick Run replay input exhausted at tick "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        r = kept;
        c.change(r);
        host = orvane_gp_host_begin(launch_.get());
        ASSERT_NE(host, nullptr) << SDL_GetError();
        // Both streams are captured across the replay and the end, since the pass line goes to
        // stdout and the failure line, with SDL's error text in it, to stderr.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int replayed = race_to_results(host);
        const int ended = orvane_gp_host_end(host, nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        // The expected text decides the whole row: a line with PASS means results reached, end
        // value 0 and a look at stdout; any other means -1, end value 1 and a look at stderr.
        const bool pass = std::strstr(c.line, "PASS") != nullptr;
        EXPECT_EQ(replayed, pass ? 0 : -1);
        EXPECT_EQ(ended, pass ? 0 : 1);
        EXPECT_NE((pass ? out : err).find(c.line), std::string::npos) << out << err;
        if (!pass) {
            EXPECT_EQ(out.find("Quick Run replay: PASS"), std::string::npos);
            EXPECT_NE(err.find("GP race host failed: course="), std::string::npos) << err;
        }
    }
}

// Begin draws the course from its own copy of the map with every item box marked, the first
// picture shows the standing boxes, the player's roster icon is its finish-strip portrait, and
// the model renderer opens the model catalog with the 3D scene.
TEST_F(GpHost, BeginMarksTheBoxesTakesTheRosterImagesAndOpensTheModels) {
    // Two runs are enough to see each setting at both values, and since renderer and pan tie are
    // opposite in each row, a field filled from the wrong setting would be noticed.
    const struct {
        uint8_t renderer, doppler;
    } cases[] = {{0, 1}, {1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.renderer ? "model renderer" : "billboards");
        launch_->race_renderer = c.renderer;
        launch_->fix_doppler_wrap = c.doppler;
        testing::internal::CaptureStderr();
        orvane_gp_host* host = orvane_gp_host_begin(launch_.get());
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(host, nullptr) << SDL_GetError();
        EXPECT_EQ(host->session.pan_tie, c.doppler);  // the setting reaches the race session as its pan tie
        EXPECT_EQ(err.find("Optional model catalog unavailable"), std::string::npos) << err;
        ASSERT_NE(host->tile_map, nullptr);
        EXPECT_EQ(host->scene.road_map_copy, host->tile_map);
        const orvane_road_map_asset& map = host->presentations[0].road_map;
        ASSERT_GT(host->session.box_count, 0u) << "the course has item boxes";
        // Box positions are 16.16 fixed point and map cells are 8 units wide, so a shift of 16 + 3
        // = 19 gives the cell. A box at x = 100 lies in column 12 (100 / 8, cut down), and the row
        // is multiplied by the map's width to index the flat map.
        const auto box_cell = [&](uint64_t b) {
            const orvane_course_item_box& box = host->session.boxes[b].box;
            return uint64_t(box.y_q16 >> 19) * map.width + uint64_t(box.x_q16 >> 19);
        };
        // Begin has written 192 into every box cell of the host's own map copy. The first picture
        // then turns the cells of standing boxes into 193, which the loop after the frame checks,
        // so the order of these two loops around the frame matters.
        for (uint64_t b = 0; b < host->session.box_count; ++b) EXPECT_EQ(host->tile_map[box_cell(b)], 192) << b;
        testing::internal::CaptureStdout();
        // The kit's road has one tile, which the 3D ground cannot draw this map with: the model
        // renderer's picture is not drawn here.
        if (!c.renderer) {
            EXPECT_EQ(orvane_gp_host_frame(host), 0);
            for (uint64_t b = 0; b < host->session.box_count; ++b) EXPECT_EQ(host->tile_map[box_cell(b)], 193) << b;
        }

        orvane_native_image icon{};
        // The pack itself is asked whether it has an icon for the player's character, so the
        // expectation follows the fixture: without an icon the loaded flag must be 0 and the
        // portrait pointer null. With one, the portrait must share the pack's pixels and not hold
        // a copy.
        const int has_icon = orvane_character_roster_image(&pack_->view, 1, 5, &icon);
        EXPECT_EQ(host->roster_loaded[0], has_icon);
        EXPECT_EQ(host->strip_portraits[0].pixels, has_icon ? icon.pixels : nullptr);
        for (int k = 1; k < 8; ++k) EXPECT_EQ(host->strip_portraits[k].pixels, nullptr) << "only the player's";

        // Scene and catalog are tied to the host's own objects with the model renderer and stay
        // null without it, so the scene code can tell the two renderers apart by these pointers.
        EXPECT_EQ(host->models_open, c.renderer);
        EXPECT_EQ(host->scene.scene_3d, c.renderer ? &host->scene_3d : nullptr);
        EXPECT_EQ(host->scene.model_catalog, c.renderer ? &host->model_catalog : nullptr);
        EXPECT_EQ(orvane_gp_host_end(host, nullptr), 0);
        testing::internal::GetCapturedStdout();
    }
}

// With the model renderer, over a kit that binds a model to every character, the race draws its
// racers (the rivals on the grid before it) as that model over the 3D ground; the original
// renderer draws their sprites.
TEST_F(GpHost, TheModelRendererDrawsTheRacersBoundModels) {
    // The kit replaces the fixture pack for this test. It is a local that lives until the test
    // returns, after both hosts have ended, because the launch keeps a plain pointer to its view.
    const auto kit = model_kit_pack({1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(kit->status, 0);
    launch_->pack = &kit->view;
    for (uint8_t renderer = 0; renderer <= 1; ++renderer) {
        SCOPED_TRACE(renderer ? "model renderer" : "billboards");
        launch_->race_renderer = renderer;
        testing::internal::CaptureStderr();
        orvane_gp_host* host = orvane_gp_host_begin(launch_.get());
        ASSERT_NE(host, nullptr) << SDL_GetError();
        testing::internal::CaptureStdout();
        // Taking the peak over 30 pictures means that a picture in which few racers are in view
        // does not fail the model case. For the sprite case the same peak must be 0, so one pixel
        // of the colour in any picture is enough to fail.
        size_t model_pixels = 0;  // the most in one picture
        for (int frame = 0; frame < 30; ++frame) {
            ASSERT_EQ(orvane_gp_host_frame(host), 0) << frame;
            const orvane_software_frame& f = host->frame;
            // The pixel buffer has the physical size, so both sides are multiplied by the scale:
            // 240 x 160 at scale 1 is 38,400 pixels, at scale 2 it would be four times that.
            const size_t count = size_t(f.width) * f.height * f.scale * f.scale;
            model_pixels = std::max(model_pixels, size_t(std::count(f.pixels, f.pixels + count, MODEL_KIT_COLOUR)));
        }
        EXPECT_EQ(orvane_gp_host_end(host, nullptr), 0);
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("model unavailable"), std::string::npos) << err;
        EXPECT_EQ(err.find("Optional model catalog unavailable"), std::string::npos) << err;
        if (renderer) {
            EXPECT_GT(model_pixels, 1000u) << "the racers are the magenta cube";
        } else EXPECT_EQ(model_pixels, 0u) << "the original renderer draws the racers' sprites";
    }
}

// The mobile results aid runs only for an automated Pallo GP with the variable exactly "1".
TEST_F(GpHost, MobileResultsAidNeedsAnAutomatedGrandPrix) {
    // The first row is the one that passes. The next three vary the variable, where a trailing
    // space or a second digit shows that the whole string is compared and not its start; the last
    // three switch off automation or pick another kind of race.
    const struct {
        const char* value;
        uint8_t automation, quick_run, battle;
        int enabled;
    } cases[] = {{"1", 1, 0, 0, 1}, {"1 ", 1, 0, 0, 0}, {"11", 1, 0, 0, 0}, {nullptr, 1, 0, 0, 0}, {"1", 0, 0, 0, 0}, {"1", 1, 1, 0, 0}, {"1", 1, 0, 1, 0}};
    // The rule is asked on a zeroed block instead of a host from begin, with only three launch
    // flags filled in. The block comes from calloc, so the deleter is free, and orvane_gp_host_end
    // must not be called on it.
    auto host = std::unique_ptr<orvane_gp_host, void (*)(void*)>(
        static_cast<orvane_gp_host*>(std::calloc(1, sizeof(orvane_gp_host))), std::free);
    for (const auto& c : cases) {
        if (c.value) setenv("TOVA_AID_MOBILE_RESULTS", c.value, 1);
        else unsetenv("TOVA_AID_MOBILE_RESULTS");
        host->launch.automation = c.automation;
        host->launch.quick_run = c.quick_run;
        host->launch.battle = c.battle;
        EXPECT_EQ(gp_mobile_results_aid_enabled(host.get()), c.enabled) << (c.value ? c.value : "unset");
    }
    unsetenv("TOVA_AID_MOBILE_RESULTS");
}

// A Pallo GP raced to its finish board: the aid sends the app to the background and back, the
// watcher sees both, the platform Back key confirms the board and the aid passes.
TEST_F(GpHost, MobileResultsAidConfirmsTheBoardWithBack) {
    setenv("TOVA_AID_MOBILE_RESULTS", "1", 1);
    orvane_gp_host* host = orvane_gp_host_begin(launch_.get());
    ASSERT_NE(host, nullptr) << SDL_GetError();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The race and the boards without pictures up to the board that may be confirmed.
    uint64_t now = host->automation_clock;
    // This loop stops at the board that may be confirmed and does not call gp_frame_begin_results
    // as race_to_results does, because here the board has to stay up for the aid. It also stops on
    // a failed host, whose text the checks below then print.
    for (int n = 0; n < 60000 && !gp_board_confirm_allowed(host) && !host->failed; ++n) {
        now += 4 * gp_host_aid_frame_ns(0, 0);
        gp_frame_advance_ticks(host, now);
    }
    // The ticks above were driven by the local time, and the host's clock has stayed where it was.
    // It is moved up and the scheduler restarted at the same moment, so the whole frames that
    // follow neither go back in time nor owe ticks for the race already run.
    host->automation_clock = now;
    orvane_frame_scheduler_reset(&host->race_scheduler, now, 1);
    int frame = 0;
    // The aid posts its background, foreground and Back events to SDL's queue, so the test has to
    // pump the queue into the host before each frame, as a main loop would. Stage 4 is the end of
    // the aid; 400 frames are the limit if it never gets there.
    for (int n = 0; n < 400 && frame == 0 && host->mobile_aid_stage != 4; ++n) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) orvane_gp_host_event(host, &e);
        frame = orvane_gp_host_frame(host);
    }
    // Read before end takes the host away. The variable is unset before the expectations, so it is
    // gone for later tests whatever they find.
    const uint8_t stage = host->mobile_aid_stage;
    const int ended = orvane_gp_host_end(host, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("TOVA_AID_MOBILE_RESULTS");
    EXPECT_EQ(frame, 0) << err;
    EXPECT_EQ(stage, 4);
    EXPECT_EQ(ended, 0) << err;
    EXPECT_NE(out.find("GP mobile results: PASS\n"), std::string::npos) << out;
    EXPECT_NE(out.find("GP results: confirmed advance\n"), std::string::npos) << out;
}

TEST_F(GpHost, RefusedSessionInitFailsBeginWithItsStatus) {
    launch_->engine_class = 3;  // no class table of the course takes it
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_gp_host_begin(launch_.get()), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("GP race host failed: course="), std::string::npos) << err;
    // The failure line is the race's head followed by the reason, so head and reason are looked
    // for separately. That leaves the status number itself out of the check.
    EXPECT_NE(err.find(": GP race session init status="), std::string::npos) << err;
}

TEST_F(GpHost, AStalledFrameRunsFourTicks) {
    // With interpolation at one frame a second the clock steps a whole second per frame: far
    // more than four ticks are owed, and only four run.
    launch_->interpolate = 1;
    // One frame a second makes each clock step 1,000,000,000 ns, which is about 59 ticks of
    // 16,742,707 ns. The course entry is skipped first, so that the ticks counted here are race
    // ticks.
    launch_->render_fps = 1;
    orvane_gp_host* host = orvane_gp_host_begin(launch_.get());
    ASSERT_NE(host, nullptr) << SDL_GetError();
    skip_course_entry(host);
    EXPECT_EQ(orvane_gp_host_frame(host), 0);
    // The end line below reports ticks=8 while two later frames ran four ticks each, so the first
    // frame ran none: it starts the clock. Differences from this value keep the checks independent
    // of that.
    const uint32_t first = host->ticks_run;
    EXPECT_EQ(orvane_gp_host_frame(host), 0);
    EXPECT_EQ(host->ticks_run - first, 4u);
    EXPECT_EQ(orvane_gp_host_frame(host), 0);
    // The second stalled frame again runs four ticks: a long stall slows the race down instead of
    // being caught up in one burst.
    EXPECT_EQ(host->ticks_run - first, 8u);
    const uint64_t digest = host->tick_digest;
    EXPECT_NE(digest, TOVA_FNV1A64_OFFSET) << "automation folds every tick into the digest";
    orvane_gp_host_result result{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(orvane_gp_host_end(host, &result), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("GP rendered race: course="), std::string::npos) << out;
    // One line: the head, then the session's counters.
    EXPECT_TRUE(std::regex_search(out, std::regex("GP rendered race: course=1 class=0 ticks=8 frames=[0-9]+ "
                                                  "snapshot_digest=[0-9a-f]{16} smooth=1 fps=1 rank=[0-7] rescues=0 "
                                                  "race_ticks=[0-9]+ .* laps=3 completed_laps=0 .* contacts=[0-9]+\n")))
        << out;
    // The race was ended in its first lap, so the caller is told that there are no results to act
    // on.
    EXPECT_EQ(result.finished_with_results, 0);
}

// The zeroed event leaves repeat false, so it counts as a fresh press. The key and the scancode
// are both filled in, because a handler may look at either of them.
SDL_Event key_press(SDL_Keycode key, SDL_Scancode scancode) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = key;
    e.key.scancode = scancode;
    e.key.down = true;
    return e;
}

// Escape, and X beside it, go back: a running race opens the pause menu, the open menu's graphics
// page steps back to the items and the items resume the race; a finished race is left.
TEST_F(GpHost, EscapeAndXPauseTheRaceAndGoBackOnItsMenus) {
    // The same steps run for both keys on a new host each time, so X is held to exactly what
    // Escape does.
    const SDL_Event keys[] = {key_press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), key_press(SDLK_X, SDL_SCANCODE_X)};
    for (const SDL_Event& key : keys) {
        SCOPED_TRACE(key.key.key == SDLK_X ? "X" : "Escape");
        orvane_gp_host* host = orvane_gp_host_begin(launch_.get());
        ASSERT_NE(host, nullptr) << SDL_GetError();
        testing::internal::CaptureStdout();
        skip_course_entry(host);
        EXPECT_EQ(orvane_gp_host_frame(host), 0);
        orvane_gp_host_event(host, &key);
        EXPECT_EQ(host->pause_open, 1u);
        EXPECT_EQ(host->done, 0u);
        for (int i = 0; i < 60 && host->pause_menu.opening_timer < ORVANE_PAUSE_OPENING_TICKS; ++i)
            EXPECT_EQ(orvane_gp_host_frame(host), 0);
        ASSERT_EQ(host->pause_open, 1u);
        // The page is opened by writing its flag, because under automation the pause menu reads no
        // buttons and SELECT would have no effect. The press that follows closes the page and
        // leaves pending_back at 0, so one press takes one step back.
        host->pause_menu.graphics.open = 1;
        orvane_gp_host_event(host, &key);
        EXPECT_EQ(host->pause_menu.graphics.open, 0);
        EXPECT_EQ(host->pending_back, 0);
        EXPECT_EQ(host->pause_open, 1u);
        orvane_gp_host_event(host, &key);
        EXPECT_EQ(host->pending_back, 1);
        // The press leaves pending_back for a later menu tick, so the menu closes some frames
        // after the event and not within it.
        for (int i = 0; i < 60 && host->pause_open; ++i) EXPECT_EQ(orvane_gp_host_frame(host), 0);
        EXPECT_EQ(host->pause_open, 0u) << "the items' Back is Continue";
        EXPECT_EQ(host->paused, 0);
        EXPECT_EQ(host->done, 0u);
        // A finished Grand Prix's board goes on to the standings or retry page (which asks before
        // the cup is left), as its confirm does; a finished Quick Run's is left for the course page.
        host->snapshot.phase = ORVANE_RACE_PHASE_FINISHED;
        // The race is declared finished by writing the snapshot. In a Grand Prix the press becomes
        // a pending confirm, and done stays 0. That confirm is then cleared by hand, so that the
        // Quick Run case below is ended by its own press and not by a leftover one.
        orvane_gp_host_event(host, &key);
        EXPECT_EQ(host->done, 0u) << "one back drops no cup";
        EXPECT_EQ(host->pending_confirm, 1u);
        host->pending_confirm = 0;
        host->launch.quick_run = 1;
        orvane_gp_host_event(host, &key);
        // The frame returns 1 when the host is done. End still returns 0, and its result says
        // neither finished nor quit: the race was left, which is not a failure and not a request
        // to close the game.
        EXPECT_EQ(orvane_gp_host_frame(host), 1);
        orvane_gp_host_result result{};
        EXPECT_EQ(orvane_gp_host_end(host, &result), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(result.finished_with_results, 0);
        EXPECT_EQ(result.quit_requested, 0);
    }
}

// The settings behind the pause menu's graphics page, edited as the game shell edits them: one
// step of the row's setting, refused when the setter refuses it.
struct gp_graphics_settings {
    // The context pointer in the launch leads to this object, so it has to outlive the host. The
    // test keeps it as a local declared before begin.
    orvane_settings settings{};
};
const orvane_settings* gp_graphics_current(void* context) {
    return &static_cast<gp_graphics_settings*>(context)->settings;
}
// Null means that nothing was changed: either the row has no setting behind it, or the setter
// refused the stepped value. Otherwise the whole settings object comes back, which lets the host
// take over all its values and not just the edited one.
const orvane_settings* gp_graphics_step(void* context, uint32_t row, int direction, const char**) {
    orvane_settings& s = static_cast<gp_graphics_settings*>(context)->settings;
    orvane_setting_id id{};
    if (!orvane_graphics_row_field(row, &id)) return nullptr;
    return orvane_setting_set(&s, id, orvane_option_step(id, orvane_setting_get(&s, id), direction)) ? &s : nullptr;
}

// The modern menu host's calls as a link-time double that keeps the graphics page the pause
// screen was last handed.
orvane_graphics_page gp_modern_pause_graphics{};
// The callbacks below are lambdas without captures, as the C function pointers need, so they reach
// their data through globals. The integer exists to give create an address to return.
int gp_modern_pause_object = 0;
orvane_race_menu_calls gp_modern_pause_calls() {
    orvane_race_menu_calls c{};
    c.create = [](void*) -> void* { return &gp_modern_pause_object; };
    c.event = [](void*, const SDL_Event*) {};
    c.present_pause = [](void*, SDL_Renderer*, const orvane_software_frame*, int, const orvane_pause_menu* pause,
                         const char*, const char*) {
        // The page is copied by value, so a test can compare it after the call has returned and
        // the host's menu has moved on.
        gp_modern_pause_graphics = pause->graphics;
        return 1;
    };
    c.pause_closed = [](void*) {};
    c.present_results = [](void*, SDL_Renderer*, const orvane_software_frame*, int, const orvane_race_results_card*,
                           const char*) { return 1; };
    c.results_closed = [](void*) {};
    c.present_transition = [](void*, SDL_Renderer*, const orvane_software_frame*, int, const orvane_race_entry_card*,
                              const char*) { return 1; };
    c.write_ppm = [](void*, const char*) { return 1; };
    c.close = [](void*) {};
    return c;
}

// A tap on one of the on-screen pad's buttons, through the host's events: the pause menu reads
// held keys from SDL's keyboard state, which no event sets under the dummy video driver, while
// the pad's presses come from events and are latched for the next menu tick.
void pad_tap(orvane_gp_host* host, const char* label) {
    // The layout is computed from the current output size, the one the host draws its pad for. SDL
    // gives finger positions as fractions of the window, so the button's place is divided by that
    // size: x = 60 in an output 240 wide becomes 0.25.
    int w = 0, h = 0;
    ASSERT_TRUE(SDL_GetCurrentRenderOutputSize(host->renderer, &w, &h)) << SDL_GetError();
    orvane_touch_button buttons[ORVANE_TOUCH_BUTTON_COUNT];
    ASSERT_EQ(orvane_mobile_touch_layout(w, h, buttons, ORVANE_TOUCH_BUTTON_COUNT), ORVANE_TOUCH_BUTTON_COUNT);
    const orvane_touch_button* b = nullptr;
    for (const orvane_touch_button& candidate : buttons)
        if (std::strcmp(candidate.label, label) == 0) b = &candidate;
    // An ASSERT in a helper returns from the helper alone. After an unknown label the caller
    // carries on, and its own wait then fails.
    ASSERT_NE(b, nullptr) << label;
    SDL_Event e{};
    e.type = SDL_EVENT_FINGER_DOWN;
    e.tfinger.touchID = 1;
    e.tfinger.fingerID = 1;
    e.tfinger.x = b->x / float(w);
    e.tfinger.y = b->y / float(h);
    orvane_gp_host_event(host, &e);
    // The same event is reused with its type changed, so the release carries the finger id and
    // position of the press and the pad can match the two.
    e.type = SDL_EVENT_FINGER_UP;
    orvane_gp_host_event(host, &e);
}

// Frames on the host's own clock until the condition holds (for at most half a minute: a slow,
// busy machine draws few frames a second under the sanitizers).
template <typename Condition>
bool frames_until(orvane_gp_host* host, Condition condition) {
    const uint64_t start = SDL_GetTicks();
    // The condition is tested before each frame, so one that already holds runs no frame at all.
    // The one-millisecond pause lets real time pass, which these tests need because automation is
    // off. After the loop it is tested once more, so success on the last frame within the limit
    // still counts.
    while (!condition() && SDL_GetTicks() - start < 30000) {
        if (orvane_gp_host_frame(host) != 0) return false;
        SDL_Delay(1);
    }
    return condition();
}

// One tap, frames until the menu tick took it, and frames until a tick saw the button released
// (two taps inside one press would be one press).
template <typename Condition>
void pad_step(orvane_gp_host* host, const char* label, Condition condition) {
    // The condition has to be false before the tap. If it held already, no frame would run, and
    // last_buttons could still be 0 from before the press, so the next tap would merge with this
    // one.
    pad_tap(host, label);
    ASSERT_TRUE(frames_until(host, condition)) << label << ": " << SDL_GetError();
    ASSERT_TRUE(frames_until(host, [&] { return host->pause_menu.last_buttons == 0; })) << label;
}

// SDL_SCALEMODE_INVALID stands for "no wide texture", so a comparison with a real mode fails at
// the native size instead of reading a null texture.
SDL_ScaleMode wide_scale_mode(const orvane_gp_host* host) {
    SDL_ScaleMode mode = SDL_SCALEMODE_INVALID;
    if (host->wide.texture) SDL_GetTextureScaleMode(host->wide.texture, &mode);
    return mode;
}

// The pause menu's graphics page (SELECT on the items) shows the settings and edits them: the
// internal scale reaches the launch copy and the next picture's surface, the filter the wide
// texture; the classic page and the modern pause screen show the values. Back leaves the page.
TEST_F(GpHost, PauseGraphicsPageShowsAndEditsTheSettings) {
    const struct {
        const char* what;
        uint8_t quick_run, modern_ui;
    } cases[] = {
        {"Pallo GP, classic pause", 0, 0},
        {"Quick Run, modern pause", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the host and handed to it as context, so it lives longer. The fit,
        // interpolation and rate values differ from the zeros in the launch, which is how the test
        // can see when the host takes them over.
        gp_graphics_settings graphics;
        orvane_settings_defaults(&graphics.settings);
        graphics.settings.aspect_width = 240;
        graphics.settings.internal_scale = 1;
        graphics.settings.filter = 0;
        graphics.settings.fit_scaling = 1;  // unlike the launch: the first edit carries them over
        graphics.settings.interpolate = 1;
        graphics.settings.render_fps = 120;
        launch_->automation = 0;  // the pause menu reads no buttons under automation
        launch_->quick_run = c.quick_run;
        launch_->modern_ui = c.modern_ui;
        if (c.modern_ui) launch_->menu_calls = gp_modern_pause_calls();
        launch_->graphics = {&graphics, gp_graphics_current, gp_graphics_step};
        // The overlay is global state. The destructor turns it off even when an ASSERT leaves the
        // loop early, so later rows and tests do not start with the touch pad on.
        struct touch_pad {
            touch_pad() { orvane_mobile_touch_configure(1); }
            ~touch_pad() { orvane_mobile_touch_configure(0); }
        } pad;
        orvane_gp_host* host = orvane_gp_host_begin(launch_.get());
        ASSERT_NE(host, nullptr) << SDL_GetError();
        skip_course_entry(host);
        ASSERT_EQ(orvane_gp_host_frame(host), 0) << SDL_GetError();
        const SDL_Event p = key_press(SDLK_P, SDL_SCANCODE_P);
        orvane_gp_host_event(host, &p);
        ASSERT_EQ(host->pause_open, 1u);
        ASSERT_TRUE(frames_until(host, [&] { return host->pause_menu.opening_timer >= ORVANE_PAUSE_OPENING_TICKS; }));

        // A reference into the host's own menu: it shows each edit without being fetched again,
        // and it must not be used once the host has ended.
        orvane_graphics_page& page = host->pause_menu.graphics;
        pad_step(host, "SEL", [&] { return page.open != 0; });
        // The expected page is filled from the same settings object by the same filling function,
        // so the loop checks that the host filled its page when SELECT opened it. The two literal
        // values below pin the filling itself.
        orvane_graphics_page shown{};
        shown.open = 1;
        orvane_graphics_fill(&shown, &graphics.settings);
        for (uint32_t row = 0; row < ORVANE_GRAPHICS_PAGE_ROW_COUNT; ++row)
            EXPECT_STREQ(page.values[row], shown.values[row]) << orvane_graphics_label(row);
        EXPECT_STREQ(page.values[3], "NEAREST");
        EXPECT_STREQ(page.values[6], "1");
        // The next picture shows the page with its values: the classic page drawn over the race,
        // or the page handed to the modern pause screen.
        const uint32_t presented = host->frames_presented;
        // The copy is cleared first, so that what it holds afterwards must come from a picture
        // presented after this point.
        gp_modern_pause_graphics = orvane_graphics_page{};
        ASSERT_TRUE(frames_until(host, [&] { return host->frames_presented > presented; }));
        if (c.modern_ui) {
            EXPECT_EQ(gp_modern_pause_graphics.open, 1);
            for (uint32_t row = 0; row < ORVANE_GRAPHICS_PAGE_ROW_COUNT; ++row)
                EXPECT_STREQ(gp_modern_pause_graphics.values[row], shown.values[row]) << orvane_graphics_label(row);
        } else {
            // The expected picture is drawn on a zeroed buffer, while the host drew its page over
            // a race. Equal bytes therefore show that the page covers the whole picture as well as
            // that its values agree. This works at 240 and scale 1, where the host draws into
            // native_pixels.
            std::vector<uint32_t> expected(240 * 160, 0);
            orvane_software_frame f{};
            f.pixels = expected.data();
            f.width = 240;
            f.height = 160;
            f.ui_text = &host->ui_text;
            orvane_graphics_render_classic(launch_->pack, &f, &shown);
            EXPECT_EQ(std::memcmp(host->native_pixels, expected.data(), expected.size() * 4), 0)
                << "the drawn page is the page of these settings";
        }

        // Internal Scale (row 6) up: the settings, the launch copy and the next picture's surface.
        for (uint8_t row = 1; row <= 6; ++row) pad_step(host, "DN", [&] { return page.cursor == row; });
        uint32_t presented_before = host->frames_presented;
        // The wait is on the launch copy and not on the settings, because the copy is what the
        // host draws from. The checks that follow show that the first edit brought the other
        // settings along: fit scaling, interpolation and a rate of 120, none of which this launch
        // had.
        pad_step(host, ">", [&] { return host->launch.internal_scale == 2; });
        EXPECT_GT(host->frames_presented, presented_before) << "the edit's frame drew a picture";
        EXPECT_EQ(graphics.settings.internal_scale, 2u);
        EXPECT_STREQ(page.values[6], "2");
        EXPECT_EQ(host->launch.aspect_width, 240u);
        EXPECT_EQ(host->launch.fit_scaling, 1u);
        EXPECT_EQ(host->launch.interpolate, 1u);
        EXPECT_EQ(host->launch.render_fps, 120u);
        // The launch copy changes with the edit, but the surface is rebuilt when the next picture
        // is drawn, so the new scale has to be waited for. Scale 2 also moves the picture from
        // native_pixels to the wide surface, which is why a wide texture exists from here on.
        ASSERT_TRUE(frames_until(host, [&] { return orvane_software_frame_scale(&host->frame) == 2; }))
            << "the edit asked for a picture at the new scale";
        ASSERT_NE(host->wide.texture, nullptr);
        EXPECT_EQ(host->frame.pixels, host->wide.frame.pixels);
        EXPECT_EQ(wide_scale_mode(host), SDL_SCALEMODE_NEAREST);

        // Filter (row 3) on and off: the wide texture follows at once.
        for (uint8_t row = 5; row >= 3; --row) pad_step(host, "UP", [&] { return page.cursor == row; });
        presented_before = host->frames_presented;
        // The filter is applied to the existing texture with the edit itself, so no wait comes
        // before the check. The later wait for another picture shows that drawing does not put the
        // old mode back.
        pad_step(host, ">", [&] { return graphics.settings.filter == 1; });
        EXPECT_EQ(wide_scale_mode(host), SDL_SCALEMODE_LINEAR);
        EXPECT_STREQ(page.values[3], "LINEAR");
        EXPECT_GT(host->frames_presented, presented_before) << "the edit's frame drew a picture";
        const uint32_t drawn = host->frames_presented;
        ASSERT_TRUE(frames_until(host, [&] { return host->frames_presented > drawn; }));
        EXPECT_EQ(wide_scale_mode(host), SDL_SCALEMODE_LINEAR) << "the next picture keeps the filter";
        pad_step(host, "<", [&] { return graphics.settings.filter == 0; });
        EXPECT_EQ(wide_scale_mode(host), SDL_SCALEMODE_NEAREST);
        EXPECT_EQ(host->launch.internal_scale, 2u);

        // Escape (Back) leaves the page for the items; the race stays paused.
        const SDL_Event escape = key_press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        orvane_gp_host_event(host, &escape);
        EXPECT_EQ(page.open, 0);
        EXPECT_EQ(host->pause_open, 1u);
        EXPECT_EQ(host->failed, 0);
        EXPECT_EQ(orvane_gp_host_end(host, nullptr), 0);
    }
}

// The results host in its retry form without credits: the game-over screen takes a confirmation
// only once its timer has passed 59.
TEST_F(GpHost, GameOverConfirmsOnTick61) {
    // The results host is given a renderer and a texture directly, without a race host, so the
    // test starts SDL and takes it down itself. The third argument, 0, is the number of credits,
    // which leads to the game-over screen.
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) << SDL_GetError();
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    ASSERT_TRUE(SDL_CreateWindowAndRenderer("gp results", 240, 160, 0, &window, &renderer)) << SDL_GetError();
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 240, 160);
    ASSERT_NE(texture, nullptr);
    static uint32_t picture[240 * 160] = {};
    orvane_gp_results_host* results = orvane_gp_retry_begin(&pack_->view, picture, 0, renderer, texture, nullptr);
    ASSERT_NE(results, nullptr);
    uint64_t now = 1;
    uint32_t ticks = 0;
    int frame = 0;
    SDL_Event key{};
    key.type = SDL_EVENT_KEY_DOWN;
    key.key.key = SDLK_RETURN;
    key.key.down = true;
    testing::internal::CaptureStdout();
    // The first frame gives the host its starting time and lets no tick pass. Without it the first
    // step of the loop would be lost from the count.
    EXPECT_EQ(orvane_gp_results_host_frame(results, now), 0);  // the clock starts
    while (frame == 0 && ticks < 200) {
        // Return is sent before every frame, so the screen leaves on the first tick on which it
        // takes a confirmation. The number of ticks reached is therefore the wait itself.
        orvane_gp_results_host_event(results, &key);
        now += ORVANE_FRAME_TICK_UNITS / 262144;  // one tick's nanoseconds
        // Ticks are counted in states 8 and 12 alone, so that the time spent reaching the
        // game-over screen is left out. The state is read before the frame, and the frame that
        // confirms is thus counted as well.
        if (results->failure_menu.state == 8 || results->failure_menu.state == 12) ++ticks;
        frame = orvane_gp_results_host_frame(results, now);
    }
    testing::internal::GetCapturedStdout();
    // Both values start out different from what is expected, so the checks also show that end
    // wrote them.
    uint8_t action = 0, quit = 1;
    EXPECT_EQ(orvane_gp_results_host_end(results, &action, &quit), 0);
    EXPECT_EQ(frame, 1);
    EXPECT_EQ(action, 4) << "game over quits the cup";
    EXPECT_EQ(quit, 0);
    EXPECT_GE(ticks, 61u) << "confirmed before its timer passed 59";
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace

namespace {

// The required HUD moments without the captures that take them: the end fails the run with the
// line that names what is missing.
TEST_F(GpHost, RequiredHudMomentsWithoutCapturesFail) {
    // The capture starts after the frame, so that the text compared is what the end prints. 7fff
    // stands for the fifteen moments in the low bits of hud_moment_bits, and the separate 7 for
    // the three finish ages kept from bit 16 up.
    setenv("TOVA_REQUIRE_HUD_MOMENTS", "1", 1);
    orvane_gp_host* host = orvane_gp_host_begin(launch_.get());
    ASSERT_NE(host, nullptr) << SDL_GetError();
    EXPECT_EQ(orvane_gp_host_frame(host), 0);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(orvane_gp_host_end(host, nullptr), 1);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("TOVA_REQUIRE_HUD_MOMENTS");
    EXPECT_NE(err.find("GP HUD moments missing: course=1 captured=0000 expected=7fff finish=0 expected=7\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("GP race host failed: course=1 "), std::string::npos) << err;
}

// The pause aid's variable must be exactly "1".
TEST_F(GpHost, PauseAidNeedsExactlyOne) {
    // These values all come close to "1", and each must leave the aid off: the end then asks for
    // no pause and returns 0.
    for (const char* value : {"1 ", "11", ""}) {
        setenv("TOVA_AID_GP_PAUSE", value, 1);
        orvane_gp_host* host = orvane_gp_host_begin(launch_.get());
        ASSERT_NE(host, nullptr) << SDL_GetError();
        EXPECT_EQ(orvane_gp_host_frame(host), 0);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        EXPECT_EQ(orvane_gp_host_end(host, nullptr), 0) << "'" << value << "' is off";
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr().find("GP pause input missing"), std::string::npos) << value;
    }
    // With the aid on, the end demands that the pause was reached. No frame is run here, so the
    // aid is still at stage 0, and the end reports that and fails.
    setenv("TOVA_AID_GP_PAUSE", "1", 1);
    orvane_gp_host* host = orvane_gp_host_begin(launch_.get());
    ASSERT_NE(host, nullptr);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(orvane_gp_host_end(host, nullptr), 1) << "on, a race that never paused fails";
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("TOVA_AID_GP_PAUSE");
    EXPECT_NE(err.find("GP pause input missing: course=1 stage=0\n"), std::string::npos) << err;
}

// The scripts' race: bound at begin with the race's mode, course and class, their message drawn
// over the race as a notice and captured, the paused panel captured, and unbound at the end.
TEST_F(GpHost, ScriptsBindShowTheirMessageAndUnbind) {
    // The script speaks on race tick 2 and keeps its message for 300 ticks, longer than the 20
    // frames the test allows. The text is put together from the mode, course and class the script
    // is given, so one string shows whether all three arrived; class 0 reads as 50.
    const std::string text =
        "function on_tick(r)\n"
        "  if r.tick == 2 then race.message(r.mode .. ' ' .. r.course .. ' ' .. r.class, 300) end\n"
        "end\n";
    // The entry holds a pointer and a length into the string above and no copy of its own, so the
    // string stays alive for the whole test.
    const orvane_script_entry entry{"notice", reinterpret_cast<const uint8_t*>(text.data()), text.size()};
    const struct {
        uint8_t quick_run;
        uint32_t mode;
        const char* message;
    } cases[] = {
        {0, 0, "GP 1 50"},
        {1, 1, "QUICK_RUN 1 50"},
    };
    // The process id in the name keeps test processes that run side by side from emptying each
    // other's folder.
    const std::filesystem::path screens =
        std::filesystem::temp_directory_path() / ("gp_scripts_" + std::to_string(getpid()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        fresh_screens(screens);
        orvane_script_host* scripts = orvane_script_host_create(&entry, 1);
        ASSERT_NE(scripts, nullptr);
        launch_->quick_run = c.quick_run;
        launch_->script_host = scripts;
        orvane_gp_host* host = orvane_gp_host_begin(launch_.get());
        ASSERT_NE(host, nullptr) << SDL_GetError();
        skip_course_entry(host);
        // The binding goes both ways: the race session has the hooks to call, and the script host
        // has the session to act on. At the end the script host's side must be null again, because
        // it lives longer than the race.
        EXPECT_EQ(host->session.script_hooks, &scripts->hooks);
        EXPECT_EQ(scripts->session, &host->session);
        EXPECT_EQ(scripts->mode, c.mode);
        EXPECT_EQ(scripts->course, uint32_t(FIXTURE_PACK_COURSE_ID));
        testing::internal::CaptureStdout();
        for (int frame = 0; frame < 20 && !std::filesystem::exists(screens / "script-message.ppm"); ++frame) {
            // The flag asks for a picture even when the frame would otherwise have nothing new to
            // draw, so each frame is a chance for the capture.
            host->redraw = 1;
            ASSERT_EQ(orvane_gp_host_frame(host), 0);
        }
        EXPECT_STREQ(orvane_script_host_message(scripts), c.message);
        EXPECT_TRUE(std::filesystem::exists(screens / "script-message.ppm"));
        EXPECT_FALSE(std::filesystem::exists(screens / "race-freeze.ppm")) << "drawn before any pause";
        gp_set_paused(host, 1);
        host->redraw = 1;
        EXPECT_EQ(orvane_gp_host_frame(host), 0);
        EXPECT_TRUE(std::filesystem::exists(screens / "race-freeze.ppm"));
        EXPECT_EQ(orvane_gp_host_end(host, nullptr), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(scripts->session, nullptr);
        EXPECT_EQ(orvane_script_host_live_count(scripts), 0u);
        // The race host unbinds the script host but does not free it. The test created it and
        // frees it once the end has cleared its session and its live count is 0.
        orvane_script_host_free(scripts);
    }
}

// The frame follows the aspect width and internal scale: the native pixels at 240 and scale 1,
// else a wide surface and texture of the physical size; a change at run time moves it, and a
// refused size keeps the old surface and fails the frame.
TEST_F(GpHost, SurfaceFollowsWidthAndScale) {
    // The physical size is the aspect width and the 160 rows, each times the scale: 1024 x 3 =
    // 3072 and 160 x 3 = 480. The scale alone also needs a wide surface, as the row 240 at scale 2
    // shows.
    const struct {
        uint16_t aspect;
        uint8_t scale;
        float texture_w, texture_h;  // 0: no wide texture
    } cases[] = {
        {240, 1, 0, 0},
        {400, 1, 400, 160},
        {240, 2, 480, 320},
        {1024, 3, 3072, 480},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.aspect) + "x" + std::to_string(c.scale));
        launch_->aspect_width = c.aspect;
        launch_->internal_scale = c.scale;
        orvane_gp_host* host = orvane_gp_host_begin(launch_.get());
        ASSERT_NE(host, nullptr) << SDL_GetError();
        EXPECT_EQ(host->frame.width, c.aspect);
        EXPECT_EQ(orvane_software_frame_scale(&host->frame), c.scale);
        float w = 0, h = 0;
        if (c.texture_w == 0) {
            EXPECT_EQ(host->frame.pixels, host->native_pixels);
            EXPECT_EQ(host->wide.texture, nullptr);
        } else {
            ASSERT_NE(host->wide.texture, nullptr);
            EXPECT_EQ(host->frame.pixels, host->wide.frame.pixels);
            ASSERT_TRUE(SDL_GetTextureSize(host->wide.texture, &w, &h));
            EXPECT_EQ(w, c.texture_w);
            EXPECT_EQ(h, c.texture_h);
        }
        testing::internal::CaptureStdout();
        EXPECT_EQ(orvane_gp_host_frame(host), 0);
        // Back to the native size at run time: the wide surface goes.
        host->launch.aspect_width = 240;
        host->launch.internal_scale = 1;
        // The new size is taken over when a picture is drawn, so the frame is told to draw one.
        host->redraw = 1;
        EXPECT_EQ(orvane_gp_host_frame(host), 0);
        EXPECT_EQ(host->frame.pixels, host->native_pixels);
        EXPECT_EQ(host->frame.width, 240u);
        EXPECT_EQ(host->wide.texture, nullptr);
        EXPECT_EQ(orvane_gp_host_end(host, nullptr), 0);
        testing::internal::GetCapturedStdout();
    }

    launch_->aspect_width = 400;
    launch_->internal_scale = 1;
    orvane_gp_host* host = orvane_gp_host_begin(launch_.get());
    ASSERT_NE(host, nullptr) << SDL_GetError();
    uint32_t* const pixels = host->frame.pixels;
    // Written into the host's own copy, this value gets past begin's check of the launch and
    // reaches the resize itself. The old pointer, width and scale are compared afterwards to show
    // that the failed resize left the frame as it was.
    host->launch.internal_scale = 9;  // beyond any surface
    host->redraw = 1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_gp_host_frame(host), -1);
    EXPECT_EQ(host->frame.pixels, pixels);
    EXPECT_EQ(host->frame.width, 400u);
    EXPECT_EQ(orvane_software_frame_scale(&host->frame), 1u);
    EXPECT_EQ(orvane_gp_host_end(host, nullptr), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(testing::internal::GetCapturedStderr().find(": GP surface resize failed"), std::string::npos);
}

// The Quick Run board slides in row by row over a black picture and stays once the opening is
// done; the Battle board is drawn from the first frame. Both are captured; a results host
// without the standings art draws no board.
TEST_F(GpHost, ResultsBoardsSlideInAndShow) {
    orvane_gp_host* host = orvane_gp_host_begin(launch_.get());
    ASSERT_NE(host, nullptr) << SDL_GetError();
    const orvane_presentation& player = host->presentations[0];
    const std::filesystem::path screens =
        std::filesystem::temp_directory_path() / ("gp_boards_" + std::to_string(getpid()));
    fresh_screens(screens);
    static const uint32_t black[240 * 160] = {};
    // Counts pixels whose colour is not black. The alpha byte is masked off, so an opaque black
    // pixel counts as unlit and the sum over a black background is what the board drew.
    const auto lit = [](const uint32_t* pixels) {
        size_t n = 0;
        for (size_t i = 0; i < 240 * 160; ++i) n += (pixels[i] & 0xFFFFFFu) != 0;
        return n;
    };

    orvane_race_results quick{};
    quick.form = ORVANE_RACE_RESULTS_QUICK_RUN;
    // Eight rows with times from 3000 up in steps of 250, so the last is 3000 + 250 x 7 = 4750,
    // and each row has its own racer.
    for (uint8_t i = 0; i < 8; ++i) quick.quick.rows[i] = {uint16_t(3000 + 250 * i), i, i, 0};
    const struct {
        bool art;
    } quick_cases[] = {{true}, {false}};
    for (const auto& c : quick_cases) {
        SCOPED_TRACE(c.art ? "with standings art" : "without standings art");
        orvane_gp_results_host* results = orvane_quick_results_begin(&host->ui_text, black, 0, nullptr, host->renderer,
                                                                     host->texture, &player.gp_results, &quick);
        ASSERT_NE(results, nullptr);
        if (c.art) orvane_gp_results_board_art(results, &player.gp_standings, 0);
        std::vector<uint32_t> sliding, settled;
        uint64_t now = 1;
        testing::internal::CaptureStdout();
        for (int frame = 0; frame < 200 && results->opening.state != 10; ++frame) {
            ASSERT_EQ(orvane_gp_results_host_frame(results, now), 0);
            now += ORVANE_FRAME_TICK_UNITS / 262144;
            // Takes one picture in the middle of the slide: state 5 with its timer at 10. The
            // sample is taken after the frame, so it shows the drawing of exactly that moment; if
            // the opening never passed it, the vector stays empty and the check below fails.
            if (sliding.empty() && results->opening.state == 5 && results->opening.timer == 10)
                sliding.assign(results->frame_pixels, results->frame_pixels + 240 * 160);
        }
        // The loop ends as soon as the state reads 10. One more frame makes sure that the settled
        // picture was drawn in that state.
        ASSERT_EQ(orvane_gp_results_host_frame(results, now), 0);
        testing::internal::GetCapturedStdout();
        settled.assign(results->frame_pixels, results->frame_pixels + 240 * 160);
        ASSERT_FALSE(sliding.empty());
        if (c.art) {
            EXPECT_GT(lit(settled.data()), 240u * 40) << "eight rows drawn over black";
            EXPECT_NE(sliding, settled) << "the late rows were still out while sliding";
            EXPECT_TRUE(std::filesystem::exists(screens / "quick-board.ppm"));
            EXPECT_TRUE(std::filesystem::exists(screens / "quick-window.ppm"));
        } else {
            EXPECT_EQ(lit(sliding.data()), 0u);
        }
        EXPECT_EQ(orvane_gp_results_host_end(results, nullptr, nullptr), 0);
    }

    orvane_race_results battle{};
    battle.form = ORVANE_RACE_RESULTS_BATTLE;
    battle.battle.count = 2;
    battle.battle.rows[0] = {0, 0, 2, 0};
    battle.battle.rows[1] = {1, 1, 0, 1};
    orvane_gp_results_host* results = orvane_battle_results_begin(&host->ui_text, black, nullptr, host->renderer,
                                                                  host->texture, &player.gp_results, &battle, 0);
    ASSERT_NE(results, nullptr);
    orvane_gp_results_board_art(results, &player.gp_standings, 0);
    EXPECT_EQ(orvane_gp_results_host_frame(results, 1), 0);
    const size_t board_lit = lit(results->frame_pixels);
    EXPECT_GT(board_lit, 240u * 10) << "two rows drawn over black";
    EXPECT_TRUE(std::filesystem::exists(screens / "battle-board.ppm"));
    // The board stays under the menu once it opens.
    uint64_t now = 1;
    testing::internal::CaptureStdout();
    // At a board timer of 61 the menu opens over the Battle board. The further frame after the
    // loop draws it, and the lit pixels may then not be fewer than those of the board alone.
    for (int frame = 0; frame < 100 && results->board_timer < 61; ++frame)
        ASSERT_EQ(orvane_gp_results_host_frame(results, now += ORVANE_FRAME_TICK_UNITS / 262144), 0);
    ASSERT_EQ(orvane_gp_results_host_frame(results, now += ORVANE_FRAME_TICK_UNITS / 262144), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::filesystem::exists(screens / "battle-menu.ppm"));
    EXPECT_GE(lit(results->frame_pixels), board_lit) << "the board and the menu over black";
    EXPECT_EQ(orvane_gp_results_host_end(results, nullptr, nullptr), 0);

    // The race host goes last: the results hosts were given its text, renderer, texture and art,
    // and none of them may outlive it.
    testing::internal::CaptureStdout();
    EXPECT_EQ(orvane_gp_host_end(host, nullptr), 0);
    testing::internal::GetCapturedStdout();
}

// The retry window unfolds from (120, 136): while it opens nothing is drawn outside the growing
// rectangle, and each opening capture is taken; once open, one credit icon per credit sits at
// the bottom right.
TEST_F(GpHost, RetryWindowUnfoldsAndShowsCredits) {
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) << SDL_GetError();
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    ASSERT_TRUE(SDL_CreateWindowAndRenderer("gp retry", 240, 160, 0, &window, &renderer)) << SDL_GetError();
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 240, 160);
    ASSERT_NE(texture, nullptr);
    const std::filesystem::path screens =
        std::filesystem::temp_directory_path() / ("gp_retry_" + std::to_string(getpid()));
    fresh_screens(screens);
    static const uint32_t black[240 * 160] = {};
    const auto lit_in = [](const uint32_t* pixels, int x0, int y0, int x1, int y1) {
        size_t n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += (pixels[y * 240 + x] & 0xFFFFFFu) != 0;
        return n;
    };
    // Indexed by the number of credits, so entries 1 and 3 are used and the others stay at 0.
    size_t icons[4] = {};
    for (uint8_t credits : {uint8_t(1), uint8_t(3)}) {
        SCOPED_TRACE(int(credits));
        orvane_screen_capture_reset();
        orvane_gp_results_host* results = orvane_gp_retry_begin(&pack_->view, black, credits, renderer, texture, nullptr);
        ASSERT_NE(results, nullptr);
        EXPECT_EQ(results->credit_image, 1);
        uint64_t now = 1;
        testing::internal::CaptureStdout();
        int opening_frames = 0;
        for (int frame = 0; frame < 40; ++frame) {
            ASSERT_EQ(orvane_gp_results_host_frame(results, now), 0);
            now += ORVANE_FRAME_TICK_UNITS / 262144;
            const orvane_gp_failure_menu& m = results->failure_menu;
            if (m.state != 10) continue;
            ++opening_frames;
            // Half the width and half the height grow by 8 a tick, up to 48 and 24. At timer 2 the
            // rectangle is x 104 to 136 and y 120 to 152; from timer 6 on it is x 72 to 168 and y
            // 112 to 160, the bottom of the picture.
            const int w = 8 * std::min<int>(m.timer, 6), h = 8 * std::min<int>(m.timer, 3);
            const size_t inside = lit_in(results->frame_pixels, 120 - w, 136 - h, 120 + w, std::min(160, 136 + h));
            // The lit pixels of the whole picture equal those inside the rectangle, so none lies
            // outside it. At timer 0 the rectangle is empty and the picture must be black.
            EXPECT_EQ(lit_in(results->frame_pixels, 0, 0, 240, 160), inside) << "timer " << m.timer;
            if (m.timer >= 1) {
                EXPECT_GT(inside, 0u) << "timer " << m.timer;
            }
        }
        testing::internal::GetCapturedStdout();
        EXPECT_GT(opening_frames, 3);
        for (const char* name : {"gp-retry-open-1.ppm", "gp-retry-open-3.ppm", "gp-retry-open-5.ppm"})
            EXPECT_TRUE(std::filesystem::exists(screens / name)) << name;
        EXPECT_NE(results->failure_menu.state, 10u) << "the window has opened";
        // The area for the icons starts at x = 170, to the right of the unfolded window's edge at
        // 168, so that edge does not count as an icon.
        icons[credits] = lit_in(results->frame_pixels, 170, 140, 240, 160);
        EXPECT_EQ(orvane_gp_results_host_end(results, nullptr, nullptr), 0);
    }
    EXPECT_GT(icons[1], 0u);
    EXPECT_GT(icons[3], icons[1]) << "three icons against one";
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

// The Pallo GP time board draws over the finished race once the lap board flow has passed its
// hold and the lap board is down, and its stages are captured; while the lap board shows, or in
// Quick Run, it is not drawn.
TEST_F(GpHost, TimeBoardDrawsOnlyWhenUp) {
    const std::filesystem::path screens =
        std::filesystem::temp_directory_path() / ("gp_time_board_" + std::to_string(getpid()));
    const struct {
        uint8_t quick_run;
        uint8_t lap_board_shown;
        bool drawn;
    } cases[] = {{0, 0, true}, {0, 1, false}, {1, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.quick_run) + "/" + std::to_string(c.lap_board_shown));
        fresh_screens(screens);
        launch_->quick_run = c.quick_run;
        orvane_gp_host* host = begin_paused();
        ASSERT_NE(host, nullptr);
        // The host is paused, so the moment written here stays as it is while frames draw it. Flow
        // state 4 is the hold after the lap board, and the board rows are filled by hand because
        // no race was run.
        host->snapshot.phase = ORVANE_RACE_PHASE_FINISHED;
        host->results_flow.state = 4;
        host->lap_board_shown = c.lap_board_shown;
        for (uint8_t i = 0; i < 8; ++i) {
            host->board_rows[i] = orvane_time_board_row{uint32_t(6000 + 300 * i), i, i, i, 1, uint8_t(i == 0)};
            host->board_points[i] = uint8_t(9 - i);
            host->board_earned[i] = uint8_t(8 - i);
        }
        // Stage 8 is the board of times and stage 10 the points, each with its own capture. Both
        // go through one host, so the second picture also shows that the first capture does not
        // block another name.
        for (uint8_t stage : {uint8_t(8), uint8_t(10)}) {
            host->time_board.state = stage;
            host->time_board.visible = 1;
            host->redraw = 1;
            EXPECT_EQ(orvane_gp_host_frame(host), 0);
        }
        EXPECT_EQ(std::filesystem::exists(screens / "gp-time-board.ppm"), c.drawn);
        EXPECT_EQ(std::filesystem::exists(screens / "gp-points-reveal.ppm"), c.drawn);
        EXPECT_EQ(orvane_gp_host_end(host, nullptr), 0);
        testing::internal::GetCapturedStdout();
    }
}

// A finished race's end record: racers in place order by `order`, the first `finished` of them
// over the line, racer r of character class 7 - r.
orvane_gp_race_end finish_end(const uint8_t (&order)[8], std::initializer_list<uint8_t> finished_places) {
    // Character 7 - r makes a racer's class differ from its index, so a test can tell whether the
    // code stored one or the other. Racer 3, for example, has class 4.
    orvane_gp_race_end end{};
    end.racer_count = 8;
    for (uint8_t i = 0; i < 8; ++i) {
        end.standings[i] = order[i];
        end.racers[i].character = uint8_t(7 - i);
    }
    // The places are turned into racers through the order before the flag is set. With order {3,
    // 0, ...}, place 0 marks racer 3 as over the line.
    for (uint8_t place : finished_places) end.racers[order[place]].flags |= 0x20;
    return end;
}

TEST(GpFinishPortraits, PlaceFinishedRacersAndSlideAfterTheirDelay) {
    const uint8_t order[8] = {3, 0, 1, 2, 4, 5, 6, 7};
    orvane_gp_finish_portraits p{};
    gp_finish_portraits_reset(&p);
    // Places 1, 2 and 4 are over the line; place 3 is not, so place 4 waits unslid behind it.
    const orvane_gp_race_end end = finish_end(order, {0, 1, 3});
    // The rows start at x = 35, 38, 41 and 44, three apart, with delays of 0, 3, 6 and 9 ticks.
    // After one tick the first row has taken step 1 and the second has counted its delay down to
    // 2. The fourth is placed but keeps its full 9, as the place in front of it is still open.
    ASSERT_EQ(gp_finish_portraits_step(&p, &end), 1);
    EXPECT_EQ(p.rows[0].slot, 4);  // racer 3's class
    EXPECT_EQ(p.rows[0].racer, 3);
    EXPECT_EQ(p.rows[0].step, 1);
    EXPECT_EQ(p.rows[0].x, 34);  // 35 - 35 * 1 / 32
    EXPECT_EQ(p.rows[1].slot, 7);
    EXPECT_EQ(p.rows[1].delay, 2);
    EXPECT_EQ(p.rows[1].x, 38);
    EXPECT_EQ(p.rows[2].slot, -1);
    EXPECT_EQ(p.rows[3].slot, 5);
    EXPECT_EQ(p.rows[3].x, 44);
    EXPECT_EQ(p.rows[3].delay, 9);
    // 39 more ticks make 40 in all. The second row needs 3 + 32 = 35 of them, so both leading rows
    // have finished their 32 steps and moved 35 to the left: 35 becomes 0 and 38 becomes 3.
    for (int i = 1; i < 40; ++i) ASSERT_EQ(gp_finish_portraits_step(&p, &end), 1);
    EXPECT_EQ(p.ticks, 40);
    EXPECT_EQ(p.rows[0].step, 32);
    EXPECT_EQ(p.rows[0].x, 0);
    EXPECT_EQ(p.rows[1].step, 32);  // three ticks of delay, then 32 steps
    EXPECT_EQ(p.rows[1].x, 3);
    EXPECT_EQ(p.rows[3].step, 0);
    EXPECT_EQ(p.rows[3].delay, 9);
    // Place 3 finishes: from the next tick on both rows move; place 5 (start 52, not 47) follows.
    const orvane_gp_race_end later = finish_end(order, {0, 1, 2, 3, 4});
    // 29 ticks, less each row's delay of 6, 9 and 12, leave 23, 20 and 17 steps. The offsets are
    // cut down to whole pixels: 35 x 23 / 32 = 25 gives x = 16, 35 x 20 / 32 = 21 gives 23, and 35
    // x 17 / 32 = 18 takes the fifth row from 52 to 34.
    for (int i = 0; i < 13 + 16; ++i) ASSERT_EQ(gp_finish_portraits_step(&p, &later), 1);
    EXPECT_EQ(p.rows[2].x, 41 - 35 * 23 / 32);
    EXPECT_EQ(p.rows[3].x, 44 - 35 * 20 / 32);
    EXPECT_EQ(p.rows[4].slot, 3);
    EXPECT_EQ(p.rows[4].x, 52 - 35 * 17 / 32);
}

TEST(GpFinishPortraits, InvalidFinishingOrdersChangeNothing) {
    // Each row spoils one entry of a record that is good otherwise; the remaining values repeat
    // what finish_end wrote, such as character 5 for racer 2. The last row has an index that would
    // fit the array but not a roster of four.
    const uint8_t order[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const struct {
        const char* what;
        uint8_t place, racer, character;
        uint32_t count;
    } cases[] = {
        {"racer index above 7", 2, 8, 5, 8},
        {"character class above 7", 2, 2, 8, 8},
        {"racer outside a roster of four", 1, 5, 6, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        orvane_gp_race_end end = finish_end(order, {0, 1, 2});
        end.racer_count = c.count;
        end.standings[c.place] = c.racer;
        end.racers[c.place].character = c.character;
        orvane_gp_finish_portraits p{};
        gp_finish_portraits_reset(&p);
        // A refusal returns 0 before anything is stored: the tick count stays 0 and place 0, which
        // was valid, has no portrait either. The whole order is therefore checked before the first
        // row is filled.
        EXPECT_EQ(gp_finish_portraits_step(&p, &end), 0);
        EXPECT_EQ(p.ticks, 0);
        for (const auto& row : p.rows) EXPECT_EQ(row.slot, -1);
    }
}

// After the finish the player's coins and rank stand over the race: another rank or coin count
// changes only the picture's rows of that counter.
TEST_F(GpHost, FinishedRacesShowTheCoinsAndTheRank) {
    orvane_gp_host* host = begin_paused();
    ASSERT_NE(host, nullptr);
    skip_course_entry(host);
    // Ends the capture that begin_paused opened, because the pictures below print nothing the test
    // wants to look at. The end of the host gets a capture of its own.
    testing::internal::GetCapturedStdout();
    EXPECT_NE(host->presentations[0].gp_results.tiles, nullptr) << "the kit has results art";
    host->snapshot.phase = ORVANE_RACE_PHASE_FINISHED;
    host->results_flow.state = 1;  // no board up yet
    // Presents directly instead of running a frame, so no tick can replace the rank and coins just
    // written. The pixels are copied out because the next picture is drawn into the same buffer.
    const auto picture = [&](uint8_t rank, uint8_t coins) {
        host->snapshot.rank = rank;
        host->session.roster.racers[0].coins = coins;
        host->redraw = 1;
        EXPECT_EQ(gp_frame_present(host, host->automation_clock), 1) << SDL_GetError();
        return std::vector<uint32_t>(host->native_pixels, host->native_pixels + 240 * 160);
    };
    // The rows where two pictures differ.
    const auto rows = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        // Compares the two pictures one line of 240 pixels at a time and returns the numbers of
        // the lines that differ, in rising order; front() is therefore the topmost one.
        std::vector<int> out;
        for (int y = 0; y < 160; ++y)
            if (!std::equal(a.begin() + 240 * y, a.begin() + 240 * (y + 1), b.begin() + 240 * y)) out.push_back(y);
        return out;
    };
    const std::vector<uint32_t> first = picture(0, 3);
    EXPECT_EQ(rows(first, picture(0, 3)), std::vector<int>{}) << "the same counters, the same picture";
    const std::vector<int> rank_rows = rows(first, picture(5, 3));
    EXPECT_FALSE(rank_rows.empty());
    if (!rank_rows.empty()) {
        EXPECT_GE(rank_rows.front(), 128) << "the rank stands at (8, 128)";
    }
    // Without the results art neither counter is drawn: the coins' row of tiles (8..15) and the
    // rank's rows change.
    host->presentations[0].gp_results.tiles = nullptr;
    const std::vector<int> bare_rows = rows(first, picture(0, 3));
    EXPECT_NE(std::find(bare_rows.begin(), bare_rows.end(), 8), bare_rows.end()) << "the coin count";
    EXPECT_NE(std::find(bare_rows.begin(), bare_rows.end(), 128), bare_rows.end()) << "the rank";
    for (int y : bare_rows) EXPECT_TRUE((y >= 8 && y < 16) || y >= 128) << y;
    testing::internal::CaptureStdout();
    EXPECT_EQ(orvane_gp_host_end(host, nullptr), 0);
    testing::internal::GetCapturedStdout();
}

TEST_F(GpHost, LapBoardShowsOverItsHudWithThePortraits) {
    const std::filesystem::path screens =
        std::filesystem::temp_directory_path() / ("gp_lap_board_" + std::to_string(getpid()));
    const struct {
        const char* what;
        uint8_t quick_run, flow_state, lap_board_shown;
        std::vector<const char*> captured;
        std::vector<const char*> absent;
    } cases[] = {
        {"Pallo GP portraits", 0, 3, 1, {"gp-finish-settled"}, {"quick-finish-portraits"}},
        {"Quick Run portraits", 1, 3, 1, {"quick-finish-portraits"}, {"gp-finish-settled"}},
        {"reveal, before the portraits", 0, 2, 1, {}, {"gp-finish-settled", "gp-time-board"}},
        {"lap board down at the hold", 0, 4, 0, {"gp-time-board"}, {"gp-finish-settled", "lap-board", "lap-board-long"}},
    };
    const uint8_t order[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const orvane_gp_race_end end = finish_end(order, {0, 1, 2, 3, 4, 5, 6, 7});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_screens(screens);
        launch_->quick_run = c.quick_run;
        orvane_gp_host* host = begin_paused();
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(host->lap_hud_captured, 0) << "no lap board HUD before the finish";
        host->snapshot.phase = ORVANE_RACE_PHASE_FINISHED;
        host->snapshot.lap_count = 3;
        host->results_flow.state = c.flow_state;
        host->lap_board_shown = c.lap_board_shown;
        orvane_gp_results_flow& lap = host->lap_flow;
        lap.state = 8;
        lap.reveal_rows = 8;
        lap.score_layout = 1;
        lap.score_column = 9;
        lap.score_row = 8;
        // Three laps and their sum: 3012 + 2987 + 3105 = 9104. The unused entries stay 0.
        const uint16_t times[6] = {3012, 2987, 3105, 9104, 0, 0};
        std::memcpy(host->finish_times, times, sizeof times);
        // The portraits are stepped by hand, as a paused host runs no ticks. A hundred steps are
        // well past the slide: the fifth row, for one, is done after its delay of 12 and its 32
        // steps.
        for (int i = 0; i < 100; ++i) ASSERT_EQ(gp_finish_portraits_step(&host->finish_portraits, &end), 1);
        host->board_clock = 540;  // past the Quick Run portraits capture, before its results
        host->time_board.state = 8;
        host->time_board.visible = 1;
        host->redraw = 1;
        EXPECT_EQ(orvane_gp_host_frame(host), 0) << SDL_GetError();
        EXPECT_EQ(host->lap_hud_captured, 1);
        EXPECT_EQ(host->presentation_draw.results_overlay, c.lap_board_shown);
        // The race HUD gives way to the time board in a Grand Prix from flow state 4 on. Quick Run
        // has no time board and keeps its HUD at any flow state.
        EXPECT_EQ(host->presentation_draw.hud_hidden, c.flow_state >= 4 && !c.quick_run ? 1 : 0);
        EXPECT_EQ(std::filesystem::exists(screens / "lap-board.ppm"), c.lap_board_shown == 1);
        for (const char* name : c.captured)
            EXPECT_TRUE(std::filesystem::exists(screens / (std::string(name) + ".ppm"))) << name;
        for (const char* name : c.absent)
            EXPECT_FALSE(std::filesystem::exists(screens / (std::string(name) + ".ppm"))) << name;
        EXPECT_EQ(orvane_gp_host_end(host, nullptr), 0);
        testing::internal::GetCapturedStdout();
    }
}

TEST_F(GpHost, RumbleStepsOnlyWhenSwitchedOn) {
    for (uint8_t rumble : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(rumble));
        launch_->rumble = rumble;
        orvane_gp_host* host = orvane_gp_host_begin(launch_.get());
        ASSERT_NE(host, nullptr) << SDL_GetError();
        skip_course_entry(host);
        testing::internal::CaptureStdout();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(orvane_gp_host_frame(host), 0);
        // Shows that race ticks did run. Without it, an unprimed rumble state in the first round
        // would prove nothing.
        EXPECT_GT(host->ticks_run, 0u);
        EXPECT_EQ(host->rumble_state.primed, rumble);
        EXPECT_EQ(orvane_gp_host_end(host, nullptr), 0);
        testing::internal::GetCapturedStdout();
    }
}

// The modern menu host's calls as a link-time double: the last card of each kind and the name
// of the last capture it was asked for.
struct gp_modern_double {
    int object = 0;
    orvane_race_results_card results{};
    orvane_race_entry_card entry{};
    std::string capture;
    uint32_t results_closed = 0;
};
// Set by gp_modern_calls for the callbacks, which capture nothing. It points at a local of the
// running test row, so it is good as long as that row's host is open.
gp_modern_double* gp_modern = nullptr;

orvane_race_menu_calls gp_modern_calls(gp_modern_double* d) {
    gp_modern = d;
    orvane_race_menu_calls c{};
    c.create = [](void*) -> void* { return &gp_modern->object; };
    c.event = [](void*, const SDL_Event*) {};
    c.present_pause = [](void*, SDL_Renderer*, const orvane_software_frame*, int, const orvane_pause_menu*,
                         const char*, const char* capture) {
        gp_modern->capture = capture;
        return 1;
    };
    c.pause_closed = [](void*) {};
    c.present_results = [](void*, SDL_Renderer*, const orvane_software_frame*, int,
                           const orvane_race_results_card* card, const char* capture) {
        // The card is copied, because the caller's pointer is known to be good during the call
        // alone. The test reads the copy while the host is still open.
        gp_modern->results = *card;
        gp_modern->capture = capture;
        return 1;
    };
    c.results_closed = [](void*) { ++gp_modern->results_closed; };
    c.present_transition = [](void*, SDL_Renderer*, const orvane_software_frame*, int,
                              const orvane_race_entry_card* card, const char* capture) {
        gp_modern->entry = *card;
        gp_modern->capture = capture;
        return 1;
    };
    c.write_ppm = [](void*, const char*) { return 1; };
    c.close = [](void*) {};
    return c;
}

TEST_F(GpHost, ModernCardsShowTheEntryLapsAndTimeBoard) {
    const struct {
        const char* what;
        uint8_t quick_run, finished, flow_state, lap_board_shown, board_stage;
        const char* capture;
        uint32_t rows;
    } cases[] = {
        {"Pallo GP countdown", 0, 0, 0, 0, 0, "gp-entry-modern", 0},
        {"Quick Run countdown", 1, 0, 0, 0, 0, "quick-entry-modern", 0},
        {"Pallo GP laps", 0, 1, 3, 1, 0, "gp-laps-modern", 4},
        {"Quick Run laps", 1, 1, 3, 1, 0, "quick-laps-modern", 4},
        {"time board", 0, 1, 4, 0, 8, "gp-time-board-modern", 8},
        {"points", 0, 1, 4, 0, 10, "gp-points-modern", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gp_modern_double d;
        launch_->modern_ui = 1;
        launch_->menu_calls = gp_modern_calls(&d);
        launch_->quick_run = c.quick_run;
        orvane_gp_host* host = orvane_gp_host_begin(launch_.get());
        ASSERT_NE(host, nullptr) << SDL_GetError();
        testing::internal::CaptureStdout();
        EXPECT_EQ(orvane_gp_host_frame(host), 0);
        if (c.finished) {
            gp_set_paused(host, 1);  // no ticks: the finished moment set below stays
            host->snapshot.phase = ORVANE_RACE_PHASE_FINISHED;
            host->snapshot.lap_count = 3;
            host->results_flow.state = c.flow_state;
            host->lap_board_shown = c.lap_board_shown;
            const uint16_t times[6] = {3012, 2987, 3105, 9104, 0, 0};
            std::memcpy(host->finish_times, times, sizeof times);
            for (uint8_t i = 0; i < 8; ++i) {
                // Row i belongs to racer 7 - i, and the earned points are stored by racer. Row 2
                // is thus racer 5 with 5 + 1 = 6 points; indexing the points by row would give 3
                // and fail the check on the card.
                host->board_rows[i] = orvane_time_board_row{uint32_t(6000 + 300 * i), uint8_t(7 - i), i, i, 1,
                                                            uint8_t(i == 3)};
                host->board_earned[i] = uint8_t(i + 1);
            }
            host->time_board.state = c.board_stage;
            host->time_board.visible = 1;
            host->redraw = 1;
            EXPECT_EQ(orvane_gp_host_frame(host), 0) << SDL_GetError();
        }
        EXPECT_EQ(d.capture, c.capture);
        if (!c.finished) {
            EXPECT_STREQ(d.entry.detail, "Ready to race");
            EXPECT_STREQ(d.entry.label, c.quick_run ? "Quick Run" : "Grand Prix");
            // The entry card is shown for 48 ticks, and after one frame the elapsed part must
            // still lie below that.
            EXPECT_EQ(d.entry.total, 48u);
            EXPECT_LT(d.entry.elapsed, 48u);
            EXPECT_EQ(d.entry.kind, 1u);
        } else {
            const orvane_race_results_card& card = d.results;
            EXPECT_STREQ(card.title, c.quick_run ? "Quick Run results" : "Grand Prix results");
            ASSERT_EQ(card.row_count, c.rows);
            ASSERT_EQ(card.action_count, 1u);
            EXPECT_STREQ(card.action_labels[0], "Continue");
            // Four rows mean a lap card: three laps and their total, the last one highlighted.
            // Each names the player's character as its driver.
            if (c.rows == 4) {
                EXPECT_STREQ(card.rows[0].name, "Lap 1");
                EXPECT_STREQ(card.rows[3].name, "Total");
                EXPECT_EQ(card.rows[3].highlight, 1);
                EXPECT_EQ(card.rows[0].driver_id, launch_->character_id);
                EXPECT_STRNE(card.rows[3].time, card.rows[0].time);
            } else {
                EXPECT_EQ(card.rows[2].position, 3u);
                EXPECT_EQ(card.rows[2].driver_id, host->racer_characters[5]);
                EXPECT_EQ(card.rows[3].highlight, 1);
                // Racer 7 - 2 = 5 earned 6 points.
                EXPECT_STREQ(card.rows[2].second_line, c.board_stage >= 10 ? "+6 points" : "");
            }
        }
        EXPECT_EQ(host->failed, 0);
        EXPECT_EQ(orvane_gp_host_end(host, nullptr), 0);
        testing::internal::GetCapturedStdout();
    }
}

TEST(RaceSnapshotCaptures, NamesFollowTheSnapshot) {
    // Snow and wheels are left out in the countdown even when they are enabled. An impact is taken
    // from its second tick on: age 1 gives no name, age 2 does. The sink names need the sinking
    // flag, as the last row has the same mode and timer without it and gives nothing.
    const struct {
        const char* what;
        uint32_t phase, clock;
        uint8_t snow, wheels, impact_age, sinking, hop_mode, hazard_timer, hidden;
        std::vector<std::string> names;
    } cases[] = {
        {"countdown: no snow, no wheels", ORVANE_RACE_PHASE_COUNTDOWN, 10, 1, 1, 0, 0, 0, 0, 0, {}},
        {"snow early", ORVANE_RACE_PHASE_RACING, 239, 1, 0, 0, 0, 0, 0, 0, {"gp-snow-0"}},
        {"snow late, wheels", ORVANE_RACE_PHASE_RACING, 360, 1, 1, 0, 0, 0, 0, 0, {"gp-snow-2", "gp-wheels-1"}},
        {"impact shown one tick", ORVANE_RACE_PHASE_RACING, 5, 0, 0, 1, 0, 0, 0, 0, {}},
        {"impact held", ORVANE_RACE_PHASE_RACING, 5, 0, 0, 2, 0, 0, 0, 0, {"gp-impact-2"}},
        {"sinking", ORVANE_RACE_PHASE_RACING, 5, 0, 0, 0, 1, 2, 14, 0, {"gp-sink-14"}},
        {"gone under", ORVANE_RACE_PHASE_RACING, 5, 0, 0, 0, 1, 2, 15, 1, {"gp-sink-15"}},
        {"back up", ORVANE_RACE_PHASE_RACING, 5, 0, 0, 0, 1, 6, 0, 0, {"gp-sink-return"}},
        {"other hazard", ORVANE_RACE_PHASE_RACING, 5, 0, 0, 0, 0, 2, 14, 0, {}},
    };
    auto s = std::make_unique<orvane_gp_race_snapshot>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        *s = orvane_gp_race_snapshot{};
        s->phase = c.phase;
        s->art.snow_render_enabled = c.snow;
        s->art.wheel_valid = c.wheels;
        s->art.wheel_phase = 1;
        s->driver.speed_q16 = 0x20000;
        s->impact_slots[0].active = c.impact_age != 0;
        s->impact_slots[0].age = c.impact_age;
        s->impact_slots[0].kind = 2;
        s->hazard_hop_mode = c.hop_mode;
        s->hazard_timer = c.hazard_timer;
        s->driver_hidden = c.hidden;
        std::vector<std::string> taken;
        // Collects the names in the order they are asked for and reports success, so both
        // functions return 1 and the list can be compared as a whole.
        const auto take = [&taken](const char* name) {
            taken.emplace_back(name);
            return true;
        };
        EXPECT_EQ(race_snapshot_captures(*s, c.clock, c.sinking != 0, "gp", take), 1);
        EXPECT_EQ(race_wheel_capture(*s, "gp", take), 1);
        EXPECT_EQ(taken, c.names);
    }
    // A failing impact capture is told apart from the others.
    s->impact_slots[0] = orvane_impact_slot{};
    s->impact_slots[0].active = 1;
    s->impact_slots[0].age = 3;
    // Every capture fails here. The snapshot still holds the last row's values, which ask for no
    // other picture, so the -1 comes from the impact added above.
    EXPECT_EQ(race_snapshot_captures(*s, 0, false, "gp", [](const char*) { return false; }), -1);
}

TEST_F(GpHost, HudMomentsCaptureEachBitOnce) {
    const std::filesystem::path screens =
        std::filesystem::temp_directory_path() / ("gp_hud_moments_" + std::to_string(getpid()));
    orvane_gp_host* host = begin_paused();
    ASSERT_NE(host, nullptr);
    // Called after the host has drawn its first frame, so that frame puts nothing into the folder
    // and sets no capture aside before the test begins.
    fresh_screens(screens);
    setenv("TOVA_CAPTURE_HUD", "1", 1);
    // A moment picture is drawn from the record it is given, once per bit.
    ASSERT_EQ(gp_hud_capture(host, &host->presentation_now, 5, "gp-hud-lap-pre"), 1);
    EXPECT_EQ(host->hud_moment_bits, 1u << 5);
    // Deleting the file makes a second drawing visible. The repeated call still returns 1, since a
    // moment already taken is no failure, and it leaves the folder empty.
    std::filesystem::remove(screens / "gp-hud-lap-pre.ppm");
    ASSERT_EQ(gp_hud_capture(host, &host->presentation_now, 5, "gp-hud-lap-pre"), 1);
    EXPECT_FALSE(std::filesystem::exists(screens / "gp-hud-lap-pre.ppm")) << "a taken bit is not drawn again";
    // Finish ages: above 31 and 79 ticks after the finish, not yet above 219.
    host->snapshot.phase = ORVANE_RACE_PHASE_FINISHED;
    host->finish_clock = 1000;
    // The age is the scene clock less the finish clock: 1080 - 1000 = 80. The moments for 32 and
    // 80 are both due at once, and the one for 220 is not.
    host->snapshot.scene_clock = 1080;
    host->redraw = 1;
    EXPECT_EQ(orvane_gp_host_frame(host), 0) << SDL_GetError();
    host->redraw = 1;
    EXPECT_EQ(orvane_gp_host_frame(host), 0) << SDL_GetError();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("GP HUD moment: gp-hud-lap-pre clock="), std::string::npos) << out;
    EXPECT_NE(out.find("GP finish moment: age=80 "), std::string::npos) << out;
    size_t moments = 0;
    for (size_t at = out.find("GP finish moment:"); at != std::string::npos; at = out.find("GP finish moment:", at + 1))
        ++moments;
    EXPECT_EQ(moments, 2u) << "each age is printed once over two frames: " << out;
    // The finish ages use the bits from 16 up, apart from the HUD moments in the low bits such as
    // bit 5 above. 3 means that the first two ages are taken.
    EXPECT_EQ(host->hud_moment_bits >> 16, 3u);
    EXPECT_TRUE(std::filesystem::exists(screens / "gp-finish-age-32.ppm"));
    EXPECT_TRUE(std::filesystem::exists(screens / "gp-finish-age-80.ppm"));
    EXPECT_FALSE(std::filesystem::exists(screens / "gp-finish-age-220.ppm"));
    unsetenv("TOVA_SCREEN_DIR");
    unsetenv("TOVA_CAPTURE_HUD");
    testing::internal::CaptureStdout();
    EXPECT_EQ(orvane_gp_host_end(host, nullptr), 0);
    testing::internal::GetCapturedStdout();
}

}  // namespace

namespace {

// A Battle's race phase reaches "finished" well before the roster ends it (its closing countdown):
// until then the host keeps the race going and builds no results; once the roster has ended,
// the results come.
TEST_F(GpHost, BattleResultsWaitForTheRosterToEnd) {
    launch_->course_id = 5;  // the battle catalogue's arena
    launch_->battle = 1;
    launch_->cup_set = 2;
    orvane_gp_host* host = begin_paused();
    ASSERT_NE(host, nullptr);
    orvane_gp_race_session& s = host->session;
    // The live session and the host's snapshot of it are both set to finished. The roster's
    // finish_state is the third value, and the one that decides here whether results are built.
    s.runtime.session.phase = ORVANE_RACE_PHASE_FINISHED;
    host->snapshot.phase = ORVANE_RACE_PHASE_FINISHED;
    s.roster.finish_state = 3;  // still counting down
    // Three frames show that the wait holds and is not just a delay of one frame. After the roster
    // state is changed, a single frame is enough to bring the results host.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(orvane_gp_host_frame(host), 0) << "frame " << i;
    EXPECT_EQ(host->failed, 0);
    EXPECT_EQ(host->results_host, nullptr);
    s.roster.finish_state = ORVANE_GP_ROSTER_PHASE_ENDED;
    EXPECT_EQ(orvane_gp_host_frame(host), 0);
    EXPECT_EQ(host->failed, 0);
    EXPECT_NE(host->results_host, nullptr);
    orvane_gp_host_end(host, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Battle ended: course=5 "), std::string::npos) << out;
}

}  // namespace

namespace {

// Press and release arrive before the next frame runs, so the key is up again by the time the menu
// ticks. The menu has to keep the press from the event and cannot rely on the key's state.
void tap(orvane_gp_results_host* results, SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = key;
    e.key.down = true;
    orvane_gp_results_host_event(results, &e);
    e.type = SDL_EVENT_KEY_UP;
    e.key.down = false;
    orvane_gp_results_host_event(results, &e);
}

// On the Battle board's menu a tapped direction moves the cursor at once (a held one repeats),
// so the results aid walks to its entry and confirms it.
TEST_F(GpHost, BattleMenuTapsMoveTheCursorAndTheAidConfirms) {
    orvane_gp_host* host = orvane_gp_host_begin(launch_.get());
    ASSERT_NE(host, nullptr) << SDL_GetError();
    static const uint32_t black[240 * 160] = {};
    orvane_race_results battle{};
    battle.form = ORVANE_RACE_RESULTS_BATTLE;
    battle.battle.count = 2;
    battle.battle.rows[0] = {0, 0, 2, 0};
    battle.battle.rows[1] = {1, 1, 0, 1};
    orvane_gp_results_host* results = orvane_battle_results_begin(
        &host->ui_text, black, nullptr, host->renderer, host->texture, &host->presentations[0].gp_results, &battle, 0);
    ASSERT_NE(results, nullptr);
    const uint64_t step = ORVANE_FRAME_TICK_UNITS / 262144;  // one tick's nanoseconds
    uint64_t now = 1;
    testing::internal::CaptureStdout();
    ASSERT_EQ(orvane_gp_results_host_frame(results, now), 0);
    for (int i = 0; i < 100 && results->board_timer < 61; ++i)
        ASSERT_EQ(orvane_gp_results_host_frame(results, now += step), 0);
    ASSERT_EQ(results->board_timer, 61);
    // The starting row is read instead of assumed, and the sum is taken modulo 5, since the menu
    // has five rows and wraps.
    const uint8_t first = results->flow.cursor;
    tap(results, SDLK_DOWN);
    ASSERT_EQ(orvane_gp_results_host_frame(results, now += step), 0);
    EXPECT_EQ(results->flow.cursor, (first + 1) % 5) << "one tap, one row";
    tap(results, SDLK_UP);
    ASSERT_EQ(orvane_gp_results_host_frame(results, now += step), 0);
    EXPECT_EQ(results->flow.cursor, first);
    int frame = 0;
    for (int i = 0; i < 400 && frame == 0; ++i) {
        // The aid is called on every fourth frame, which leaves ticks in between for the menu to
        // act on its last key. Each call either moves the cursor towards the target or confirms
        // it.
        if (i % 4 == 0) orvane_quick_results_aid(results, 0);
        frame = orvane_gp_results_host_frame(results, now += step);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(frame, 1) << "the aid confirmed its entry";
    EXPECT_EQ(results->flow.choice, orvane_quick_results_aid_target(0));
    EXPECT_EQ(orvane_gp_results_host_end(results, nullptr, nullptr), 0);
    testing::internal::CaptureStdout();
    orvane_gp_host_end(host, nullptr);
    testing::internal::GetCapturedStdout();
}

}  // namespace

TEST_F(GpHost, CourseEntryRunsBeforeTheRaceAndCapturesItsMoments) {
    const std::filesystem::path screens =
        std::filesystem::temp_directory_path() / ("gp_course_entry_" + std::to_string(getpid()));
    fresh_screens(screens);
    orvane_gp_host* host = orvane_gp_host_begin(launch_.get());
    ASSERT_NE(host, nullptr) << SDL_GetError();
    ASSERT_TRUE(gp_entry_running(host)) << "a Pallo GP course with its opening picture begins with the entry";
    const uint32_t clock = host->snapshot.scene_clock;
    testing::internal::CaptureStdout();
    uint32_t frames = 0;
    // The limit of 1000 frames keeps an entry that never ends from hanging the test; the check of
    // entry.done below then fails.
    while (gp_entry_running(host) && frames < 1000) {
        ASSERT_EQ(orvane_gp_host_frame(host), 0) << SDL_GetError();
        ++frames;
    }
    EXPECT_EQ(host->entry.done, 1);
    // Entry ticks are the host's ticks, never the race's: the race clock and the digest wait.
    EXPECT_EQ(host->ticks_run, host->entry.ticks);
    EXPECT_EQ(host->snapshot.scene_clock, clock);
    EXPECT_EQ(host->tick_digest, TOVA_FNV1A64_OFFSET);
    for (const char* name : {"gp-entry-reveal", "gp-entry-panel", "gp-entry-arrival", "gp-entry-hud"})
        EXPECT_TRUE(std::filesystem::exists(screens / (std::string(name) + ".ppm"))) << name;
    // Then the race itself ticks.
    ASSERT_EQ(orvane_gp_host_frame(host), 0);
    EXPECT_GT(host->ticks_run, host->entry.ticks);
    EXPECT_NE(host->tick_digest, TOVA_FNV1A64_OFFSET);
    EXPECT_EQ(orvane_gp_host_end(host, nullptr), 0);
    testing::internal::GetCapturedStdout();

    // Quick Run and Battle have no course entry.
    launch_->quick_run = 1;
    // The pointer is used again for a second host, which is possible because the first was ended
    // above. It is asked for its entry before any frame has run.
    host = orvane_gp_host_begin(launch_.get());
    ASSERT_NE(host, nullptr);
    EXPECT_FALSE(gp_entry_running(host));
    testing::internal::CaptureStdout();
    EXPECT_EQ(orvane_gp_host_end(host, nullptr), 0);
    testing::internal::GetCapturedStdout();
}

TEST(GpCourseEntry, OpeningStateAndCaptureNamesFollowTheEntry) {
    orvane_gp_entry entry{};
    entry.zoom = 300;
    entry.intro_frame = 4;
    entry.holding = 1;
    orvane_gp_opening_state s = gp_entry_opening_state(&entry);
    EXPECT_EQ(s.scroll, 300);
    EXPECT_EQ(s.veil_step, 4);
    EXPECT_EQ(s.top_row, 20);
    EXPECT_EQ(s.bottom_row, 140);
    EXPECT_EQ(s.show_picture, 1);
    entry.intro_frame = 11;
    entry.holding = 0;
    s = gp_entry_opening_state(&entry);
    EXPECT_EQ(s.top_row, 0) << "an opened veil leaves the letterbox";
    EXPECT_EQ(s.bottom_row, 160);
    EXPECT_EQ(s.show_picture, 0);
    // The ticks are picked on both sides of each change: 15 and 16, 99 and 100, 158 and 159. A
    // name lasts until the next one begins, so it does not depend on a picture being drawn on one
    // exact tick.
    const struct {
        uint32_t ticks;
        const char* name;
    } names[] = {{15, nullptr}, {16, "gp-entry-reveal"}, {99, "gp-entry-reveal"}, {100, "gp-entry-panel"}, {158, "gp-entry-panel"}, {159, "gp-entry-arrival"}};
    for (const auto& n : names) {
        const char* got = gp_entry_capture_name(n.ticks);
        EXPECT_EQ(got ? std::string(got) : "", n.name ? std::string(n.name) : "") << n.ticks;
    }
}

// A kart is seen from the entry's camera by the difference of the two angles: from behind, from
// its side (the far side mirrored) and from the front; straight views take the mirrored art.
TEST(GpCourseEntry, PosesFollowTheCameraAndTheHeading) {
    // The rows fit (camera - heading), taken as 16 bits, shifted right by 9: 0x1234 - 0x1034 =
    // 0x0200 gives frame 1, and 0 - 0x0100 wraps to 0xFF00 and gives 127. Frame 0 and the frames
    // from 64 up are mirrored, 1 and 32 are not.
    const struct {
        uint16_t camera, heading;
        uint8_t frame;
        bool mirrored;
    } cases[] = {
        {0x0000, 0x0000, 0, true},
        {0x4000, 0x0000, 32, false},
        {0xC000, 0x0000, 96, true},
        {0x0000, 0x4000, 96, true},
        {0x8000, 0x0000, 64, true},
        {0x1234, 0x1034, 1, false},
        {0x0000, 0x0100, 127, true},
    };
    for (const auto& c : cases) {
        const orvane_character_pose pose = gp_entry_pose(c.camera, c.heading);
        EXPECT_EQ(pose & 0x7F, c.frame) << std::hex << c.camera << "/" << c.heading;
        EXPECT_EQ((pose & ORVANE_CHARACTER_POSE_MIRROR) != 0, c.mirrored) << std::hex << c.camera << "/" << c.heading;
        EXPECT_EQ(pose & 0xFF00u, 0u) << "no scripted frame";
    }
}

// During the entry every racer keeps the heading it had on the grid and is seen from the entry's
// circling camera; a scene or record with more than seven rivals fails the frame.
TEST_F(GpHost, CourseEntryShowsEveryRacerFromTheEntryCamera) {
    orvane_gp_host* host = orvane_gp_host_begin(launch_.get());
    ASSERT_NE(host, nullptr) << SDL_GetError();
    ASSERT_TRUE(gp_entry_running(host));
    // Index 0 is the player and k is rival k - 1 of the snapshot. This offset by one holds for
    // entry_headings and entry_grid, while the racers of the presentation record start with the
    // first rival.
    EXPECT_EQ(host->entry_headings[0], host->snapshot.heading);
    for (uint32_t k = 1; k < 8; ++k) EXPECT_EQ(host->entry_headings[k], host->snapshot.racers[k - 1].heading) << k;
    testing::internal::CaptureStdout();
    std::set<uint8_t> rival_frames;
    auto record = std::make_unique<orvane_gp_race_presentation>();
    for (uint32_t frame = 0; frame < 200 && gp_entry_running(host); ++frame) {
        ASSERT_EQ(orvane_gp_host_frame(host), 0) << SDL_GetError();
        *record = host->presentation_now;
        // Works out the record again from the state the frame left and compares it with the pose
        // rule. The last check in the loop ties it to the record the host itself drew from.
        ASSERT_EQ(gp_entry_draw_record(host, record.get()), 1);
        const uint16_t camera = host->entry.camera_angle;
        EXPECT_EQ(record->camera_heading, camera);
        const orvane_character_pose player = gp_entry_pose(camera, host->entry_headings[0]);
        EXPECT_EQ(record->view_frame, player & 0x7F);
        EXPECT_EQ(record->pose_flag, (player & ORVANE_CHARACTER_POSE_MIRROR) ? 1 : 0);
        for (uint32_t k = 0; k < 7; ++k) {
            const orvane_racer_pose& r = record->racers[k];
            const orvane_character_pose pose = gp_entry_pose(camera, host->entry_headings[k + 1]);
            EXPECT_EQ(r.heading, host->entry_headings[k + 1]);
            EXPECT_EQ(r.x, host->entry_grid[k + 1].x);
            EXPECT_EQ(r.view_frame, pose & 0x7F) << k;
            EXPECT_EQ(r.pose_flip, (pose & ORVANE_CHARACTER_POSE_MIRROR) ? 1 : 0) << k;
        }
        rival_frames.insert(record->racers[0].view_frame);
        EXPECT_EQ(host->presentation_draw.racers[0].view_frame, record->racers[0].view_frame) << "present drew it";
    }
    EXPECT_GT(rival_frames.size(), 1u) << "the circling camera sees the rivals from changing sides";

    // An eighth rival is refused: by the record and by the scene.
    record->racer_count = 8;
    // A copy of the whole record, compared byte for byte after the refusal, so that a function
    // that wrote some fields before it looked at the count would fail.
    const orvane_gp_race_presentation before = *record;
    EXPECT_EQ(gp_entry_draw_record(host, record.get()), 0);
    EXPECT_EQ(std::memcmp(&before, record.get(), sizeof before), 0) << "nothing written";
    ASSERT_TRUE(gp_entry_running(host));
    host->scene.opponent_count = 8;
    host->redraw = 1;
    // The entry must still be running at this point, since the count is checked on the way to the
    // entry's picture. The frame fails, and the host stays failed, so its end returns 1 as well.
    EXPECT_EQ(orvane_gp_host_frame(host), -1);
    EXPECT_EQ(host->failed, 1);
    EXPECT_STREQ(SDL_GetError(), "GP presentation snapshot=0 build=13");
    host->scene.opponent_count = 7;
    EXPECT_EQ(orvane_gp_host_end(host, nullptr), 1);
    testing::internal::GetCapturedStdout();
}

// The ambient effect pictures follow the snapshot: the freeze, then its thaw sparkles from their
// second tick, a drip from its second tick, the finish camera's orbit past 8191, a night sky.
TEST(GpAmbientEffectCaptures, NamesFollowTheSnapshot) {
    // Each threshold is tried from both sides: sparkle and drip at 1 and 2, the orbit at 8191 and
    // 8192. The first row has ice and a drip set but is not visible, so neither is taken. Ice and
    // drip can both be due, and then come in this order.
    const struct {
        const char* what;
        uint8_t visible;
        uint16_t effect_word;
        uint8_t sparkle, drip_age, camera_phase;
        int32_t orbit;
        uint8_t night;
        std::vector<std::string> names;
    } cases[] = {
        {"nothing shows", 0, 0x140C, 5, 3, 0, 0, 0, {}},
        {"frozen, sparkles ignored", 1, 0x140C, 5, 0, 0, 0, 0, {"gp-ice-frozen"}},
        {"thaw on its first tick", 1, 0x0100, 1, 0, 0, 0, 0, {}},
        {"thawing", 1, 0x0100, 2, 0, 0, 0, 0, {"gp-ice-thaw"}},
        {"drip on its first tick", 1, 0, 0, 1, 0, 0, 0, {}},
        {"drip", 1, 0, 0, 2, 0, 0, 0, {"gp-water-drip"}},
        {"frozen and dripping", 1, 0x020C, 0, 8, 0, 0, 0, {"gp-ice-frozen", "gp-water-drip"}},
        {"orbit at 8191", 0, 0, 0, 0, 9, 8191, 0, {}},
        {"orbit past 8191", 0, 0, 0, 0, 9, 8192, 0, {"gp-finish-orbit"}},
        {"orbit in the hold", 0, 0, 0, 0, 13, 9000, 0, {}},
        {"night", 0, 0, 0, 0, 0, 0, 1, {"gp-sky-night"}},
    };
    auto s = std::make_unique<orvane_gp_race_snapshot>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        *s = orvane_gp_race_snapshot{};
        s->recovery_fx.visible = c.visible;
        // The table's effect_word goes into official_pose. The rows with 0x0C in its low byte
        // count as frozen whatever the high byte is; 0x0100 does not, and there the sparkle
        // counter decides.
        s->official_pose = c.effect_word;
        s->recovery_fx.sparkle_counter = c.sparkle;
        // The age is put into the fourth puff, so the drip is found by looking through the puffs
        // and not at the first one alone.
        s->recovery_fx.puffs[3].age = c.drip_age;
        s->finish_camera.phase = c.camera_phase;
        s->finish_camera.orbit = c.orbit;
        s->sky_night = c.night;
        std::vector<std::string> taken;
        // This interface passes a context pointer with each name, so the list travels through it
        // and the lambda needs no capture.
        const auto take = [](void* context, const char* name) {
            static_cast<std::vector<std::string>*>(context)->emplace_back(name);
            return 1;
        };
        EXPECT_EQ(gp_ambient_effect_captures(s.get(), take, &taken), 1);
        EXPECT_EQ(taken, c.names);
    }
    s->sky_night = 1;
    EXPECT_EQ(gp_ambient_effect_captures(
                  s.get(), [](void*, const char*) { return 0; }, nullptr),
              0);
}

// The player's roster label (and icon) replace its pictures on the boards: the Pallo GP time board
// draws the label on the player's row.
TEST_F(GpHost, RosterLabelShowsOnThePlayersBoardRow) {
    // Entry 0 is the icon and entry 1 the label, each with its own loaded flag. The asset keeps
    // pointers to these images and no copies, so the array has to live as long as the asset is
    // used.
    const orvane_native_image images[2] = {};
    const uint8_t loaded[2] = {0, 1};
    orvane_gp_standings_asset standings{};
    gp_standings_take_roster_images(&standings, 3, images, loaded);
    EXPECT_EQ(standings.face_images[3], nullptr) << "an icon not loaded changes nothing";
    EXPECT_EQ(standings.name_images[3], &images[1]);
    // Slots run from 0 to 7. With 8 the function must return without writing, as there is no ninth
    // entry to point at.
    gp_standings_take_roster_images(&standings, 8, images, loaded);  // no such slot: nothing happens

    launch_->character_id = MENUS_PACK_FIRST_ROSTER_DRIVER;
    orvane_gp_host* host = begin_paused();
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->roster_loaded[1], 1) << "the roster driver has its label";
    const orvane_gp_standings_asset& art = host->presentations[0].gp_standings;
    EXPECT_EQ(art.name_images[0], &host->roster_images[1]);
    EXPECT_EQ(art.face_images[0], &host->roster_images[0]);
    for (int k = 1; k < 8; ++k) EXPECT_EQ(art.name_images[k], nullptr) << "only the player's";

    for (uint8_t i = 0; i < 8; ++i) {
        host->board_rows[i] = orvane_time_board_row{uint32_t(6000 + 300 * i), i, i, i, 1, uint8_t(i == 0)};
        host->board_points[i] = uint8_t(9 - i);
        host->board_earned[i] = uint8_t(8 - i);
    }
    host->time_board.state = 8;
    host->time_board.visible = 1;
    // Draws the board straight into a buffer of its own, without a frame of the host, so the asset
    // passed in is the one thing that differs between two calls.
    const auto board = [&](const orvane_gp_standings_asset& standings) {
        std::vector<uint32_t> pixels(240 * 160, 0);
        orvane_software_frame f{};
        f.pixels = pixels.data();
        f.width = 240;
        f.height = 160;
        EXPECT_EQ(orvane_gp_time_board_render(&standings, host->board_rows, host->board_points, host->board_earned,
                                              &host->time_board, 0, &f),
                  1);
        return pixels;
    };
    // A copy of the art with the player's label taken out. The host's own art is left unchanged,
    // and any difference between the two pictures comes from the label.
    orvane_gp_standings_asset without = art;
    without.name_images[0] = nullptr;
    EXPECT_NE(board(art), board(without)) << "the label is drawn on the player's row";
    EXPECT_EQ(orvane_gp_host_end(host, nullptr), 0);
    testing::internal::GetCapturedStdout();
}

namespace {

// What the modern results card was last given.
struct card_seen {
    std::vector<std::string> labels;
    std::vector<std::string> rows;  // "position|time"
    uint32_t selection = 0;
    uint8_t disabled = 0;
};

int record_card(void* menu_host, SDL_Renderer*, const orvane_software_frame*, int, const orvane_race_results_card* card,
                const char*) {
    auto* seen = static_cast<card_seen*>(menu_host);
    // The host presents the card again with each frame, so the lists are emptied first and hold
    // the latest card alone. The texts are copied into strings, which keeps them good after the
    // call.
    seen->labels.clear();
    seen->rows.clear();
    for (uint32_t i = 0; i < card->action_count; ++i) seen->labels.emplace_back(card->action_labels[i]);
    for (uint32_t i = 0; i < card->row_count; ++i)
        seen->rows.push_back(std::to_string(card->rows[i].position) + "|" + card->rows[i].time);
    seen->selection = card->selection;
    seen->disabled = card->disabled_actions;
    return 1;
}

// The third value of a row is the number of balloons and the first the place, counted from 0: the
// card shows these two rows as "1|2 balloons" and "2|0 balloons".
orvane_race_results two_player_battle() {
    orvane_race_results battle{};
    battle.form = ORVANE_RACE_RESULTS_BATTLE;
    battle.battle.count = 2;
    battle.battle.rows[0] = {0, 0, 2, 0};
    battle.battle.rows[1] = {1, 1, 0, 1};
    return battle;
}

}  // namespace

// Whatever order the art gives its five item codes, each row of the modern card says the action
// its code carries: the row labelled "Quit" quits, the one labelled "Replay" is the one refused.
// The Battle card lists each player's place and balloons.
TEST_F(GpHost, ResultsMenuRowsSayTheActionTheyCarry) {
    orvane_gp_host* host = orvane_gp_host_begin(launch_.get());
    ASSERT_NE(host, nullptr) << SDL_GetError();
    static const uint32_t black[240 * 160] = {};
    const orvane_race_results battle = two_player_battle();
    // The art takes a pointer to one of these rows, so they are static and outlive each results
    // host. The third order is neither the plain one nor its reverse, which would catch a mapping
    // that is right in those two cases only.
    static const uint8_t orders[][5] = {{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {2, 4, 0, 3, 1}};
    static const char* const names[5] = {"Try Again", "Change Course", "Change Driver", "Replay", "Quit"};
    const uint8_t actions[5] = {ORVANE_GP_RESULTS_ACTION_TRY_AGAIN, ORVANE_GP_RESULTS_ACTION_CHANGE_COURSE,
                                ORVANE_GP_RESULTS_ACTION_CHANGE_DRIVER, ORVANE_GP_RESULTS_ACTION_REPLAY,
                                ORVANE_GP_RESULTS_ACTION_QUIT};
    for (const auto& order : orders) {
        for (const char* wanted : {"Quit", "Change Driver"}) {
            SCOPED_TRACE(std::string(wanted) + " in order " + std::to_string(order[0]) + std::to_string(order[1]) +
                         std::to_string(order[2]) + std::to_string(order[3]) + std::to_string(order[4]));
            // The art is copied so that the changed order does not reach the host's own. The copy
            // is declared before the results host that points at it and lives until that has
            // ended.
            orvane_gp_results_asset art = host->presentations[0].gp_results;
            art.menu_options = order;
            orvane_gp_results_host* results = orvane_battle_results_begin(&host->ui_text, black, nullptr,
                                                                          host->renderer, host->texture, &art, &battle, 0);
            ASSERT_NE(results, nullptr);
            card_seen seen;
            orvane_race_menu_calls calls{};
            // Only the results callback is filled in. The others stay null, because no pause
            // screen or transition is shown here.
            calls.present_results = record_card;
            orvane_gp_results_host_modern(results, launch_->pack, 1, launch_->character_id, 0, &calls, &seen);
            const uint64_t step = ORVANE_FRAME_TICK_UNITS / 262144;
            uint64_t now = 1;
            ASSERT_EQ(orvane_gp_results_host_frame(results, now), 0);
            EXPECT_EQ(seen.rows, (std::vector<std::string>{"1|2 balloons", "2|0 balloons"})) << "the board";
            for (int i = 0; i < 100 && results->board_timer < 61; ++i)
                ASSERT_EQ(orvane_gp_results_host_frame(results, now += step), 0);
            ASSERT_EQ(orvane_gp_results_host_frame(results, now += step), 0);
            ASSERT_EQ(seen.labels.size(), 5u);
            for (int i = 0; i < 5; ++i) {
                EXPECT_EQ(seen.labels[i], names[order[i]]) << "row " << i;
                // Bit i of disabled belongs to row i and not to item code i. In the order {2, 4,
                // 0, 3, 1} Replay has code 3 and is on row 3; in {4, 3, 2, 1, 0} it is row 1 that
                // must be refused.
                EXPECT_EQ((seen.disabled >> i) & 1, order[i] == ORVANE_GP_RESULTS_REPLAY ? 1 : 0) << "row " << i;
            }
            EXPECT_EQ(seen.rows.size(), 2u) << "the board stays under the menu";
            int frame = 0;
            // Looks for the wanted label on the card and walks down to it, as a player would. Ten
            // steps cover the five rows twice. In the order {4, 3, 2, 1, 0} "Quit" is the first
            // row.
            for (int i = 0; i < 10 && seen.labels[seen.selection] != wanted; ++i) {
                tap(results, SDLK_DOWN);
                ASSERT_EQ(orvane_gp_results_host_frame(results, now += step), 0);
            }
            ASSERT_EQ(seen.labels[seen.selection], wanted);
            tap(results, SDLK_RETURN);
            for (int i = 0; i < 10 && frame == 0; ++i) frame = orvane_gp_results_host_frame(results, now += step);
            EXPECT_EQ(frame, 1);
            uint8_t action = 0, quit = 9;
            EXPECT_EQ(orvane_gp_results_host_end(results, &action, &quit), 0);
            // The label's index in names is its item code, and actions is listed by the same
            // codes: "Quit" is 4 and "Change Driver" 2. The action must follow the code and not
            // the row the cursor was on.
            const int code = int(std::find(names, names + 5, std::string(wanted)) - names);
            EXPECT_EQ(action, actions[code]);
            EXPECT_EQ(quit, 0);
        }
    }
    testing::internal::CaptureStdout();
    orvane_gp_host_end(host, nullptr);
    testing::internal::GetCapturedStdout();
}

// Esc and X leave the Quick Run and Battle results as the platform back does,
// through the menu's Change Course, from the first frame of the board on: one press, and the game
// goes on. Only a quit request ends it.
TEST_F(GpHost, EscapeBacksOutOfTheResultsAndOnlyAQuitRequestQuits) {
    orvane_gp_host* host = orvane_gp_host_begin(launch_.get());
    ASSERT_NE(host, nullptr) << SDL_GetError();
    static const uint32_t black[240 * 160] = {};
    const orvane_race_results battle = two_player_battle();
    orvane_race_results quick{};
    quick.form = ORVANE_RACE_RESULTS_QUICK_RUN;
    for (uint8_t i = 0; i < 8; ++i) quick.quick.rows[i] = {uint16_t(3000 + 250 * i), i, i, 0};
    SDL_Event quit_request{};
    quit_request.type = SDL_EVENT_QUIT;
    // The key is pressed at two moments, on the first frame of the board and once the menu is
    // open, for both kinds of results. A key of 0 marks the row that sends the quit request
    // instead.
    const struct {
        const char* name;
        bool battle;
        SDL_Keycode key;  // 0: the quit request
        int at_menu;      // pressed once the menu is open, else on the first frame
    } cases[] = {{"Esc on the Battle board", true, SDLK_ESCAPE, 0}, {"X on the Battle menu", true, SDLK_X, 1}, {"Esc on the Quick Run opening", false, SDLK_ESCAPE, 0}, {"Esc on the Quick Run menu", false, SDLK_ESCAPE, 1}, {"quit request", true, 0, 0}};
    const orvane_gp_results_asset* art = &host->presentations[0].gp_results;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orvane_gp_results_host* results =
            c.battle ? orvane_battle_results_begin(&host->ui_text, black, nullptr, host->renderer, host->texture, art,
                                                   &battle, 0)
                     : orvane_quick_results_begin(&host->ui_text, black, 0, nullptr, host->renderer, host->texture, art,
                                                  &quick);
        ASSERT_NE(results, nullptr);
        orvane_gp_results_board_art(results, &host->presentations[0].gp_standings, 0);
        const uint64_t step = ORVANE_FRAME_TICK_UNITS / 262144;
        uint64_t now = 1;
        testing::internal::CaptureStdout();
        ASSERT_EQ(orvane_gp_results_host_frame(results, now), 0);
        // For rows pressed on the first frame the condition is false at once and no further frame
        // runs. 400 steps leave room for the Quick Run opening, which comes before its board
        // timer.
        for (int i = 0; c.at_menu && i < 400 && results->board_timer < 61; ++i)
            ASSERT_EQ(orvane_gp_results_host_frame(results, now += step), 0);
        if (c.key) tap(results, c.key);
        else orvane_gp_results_host_event(results, &quit_request);
        int frame = 0, frames = 0;
        // One press is all that is sent, and the host has to find its own way out within 40
        // frames. The last counter value goes into the failure text.
        for (; frames < 40 && frame == 0; ++frames) frame = orvane_gp_results_host_frame(results, now += step);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(frame, 1) << "left within " << frames << " frames";
        uint8_t action = 0, quit = 9;
        EXPECT_EQ(orvane_gp_results_host_end(results, &action, &quit), 0);
        // A key leaves with quit at 0 and the Change Course action. The quit request sets quit to
        // 1, and its action is left unchecked, since the game ends in any case.
        EXPECT_EQ(quit, c.key ? 0 : 1);
        if (c.key) EXPECT_EQ(action, ORVANE_GP_RESULTS_ACTION_CHANGE_COURSE);
    }
    // After a lost Grand Prix race Esc asks whether to quit the cup, and a second Esc answers no:
    // the window stays, and nothing quits.
    orvane_gp_results_host* retry =
        orvane_gp_retry_begin(launch_->pack, black, 2, host->renderer, host->texture, nullptr);
    ASSERT_NE(retry, nullptr);
    const uint64_t step = ORVANE_FRAME_TICK_UNITS / 262144;
    uint64_t now = 1;
    testing::internal::CaptureStdout();
    // State 0 is the opened retry window and state 1 the quit question. Each wait ends on the
    // state it looks for, so the next press falls on the intended screen and not on an animation
    // between the two.
    for (int i = 0; i < 200 && retry->failure_menu.state != 0; ++i)
        ASSERT_EQ(orvane_gp_results_host_frame(retry, now += step), 0);
    ASSERT_EQ(retry->failure_menu.state, 0u);
    tap(retry, SDLK_ESCAPE);
    for (int i = 0; i < 200 && retry->failure_menu.state != 1; ++i)
        ASSERT_EQ(orvane_gp_results_host_frame(retry, now += step), 0);
    EXPECT_EQ(retry->failure_menu.state, 1u) << "the quit question";
    tap(retry, SDLK_ESCAPE);
    for (int i = 0; i < 200 && retry->failure_menu.state != 0; ++i)
        ASSERT_EQ(orvane_gp_results_host_frame(retry, now += step), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(retry->failure_menu.state, 0u) << "answered no: back on the window";
    uint8_t quit = 9;
    // The retry host is ended while its window is still open and reports no quit. It goes before
    // the race host, whose renderer and texture it was given.
    EXPECT_EQ(orvane_gp_results_host_end(retry, nullptr, &quit), 0);
    EXPECT_EQ(quit, 0);
    testing::internal::CaptureStdout();
    orvane_gp_host_end(host, nullptr);
    testing::internal::GetCapturedStdout();
}
