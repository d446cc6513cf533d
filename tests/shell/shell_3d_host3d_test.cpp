// 3D courses in the game shell: the provider table behind the 3D cup groups, the stick and
// button mapping of the 3D driving input, the roster, and the start-up preparation and course
// page launch over host3d.pack (with driver and kart rows added where the case needs them).
#include "shell/shell_3d.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/game_application.h"
#include "host3d/course_host.h"
#include "platform/input_devices.h"
#include "support/course3d_tables.h"
#include "support/driver_kart_rows.h"
#include "support/host3d_pack.h"
#include "shell/shell_3d_fixture.h"

#include <SDL3/SDL_events.h>

namespace {

using ::testing::HasSubstr;
using namespace shell_3d_test;

// Feeds the ids to the table in the order given and returns just the filled part, so the expected
// lists check the number of entries as well as their order.
std::vector<int32_t> table_of(const std::vector<int32_t>& ids) {
    int32_t table[SHELL_3D_PROVIDERS] = {};
    uint32_t count = 0;
    for (int32_t id : ids) shell_3d_provider_insert(table, &count, id);
    return std::vector<int32_t>(table, table + count);
}

// Both ends are included: range(0, 15) gives sixteen ids, exactly a full table, and range(0, 16)
// gives one too many.
std::vector<int32_t> range(int32_t first, int32_t last) {
    std::vector<int32_t> ids;
    for (int32_t i = first; i <= last; ++i) ids.push_back(i);
    return ids;
}

TEST(Shell3dProviders, TableKeepsTheSixteenSmallestIdsWithNoProviderRankedLast) {
    // Descending order is the hardest for the insert: 16 down to 1 fill the table, each id going
    // in front of the earlier ones, and then 0 must still get in by pushing out 16.
    std::vector<int32_t> reversed = range(0, 16);
    std::reverse(reversed.begin(), reversed.end());
    std::vector<int32_t> with_none = range(0, 15);
    // The -1 goes in fourth, while there is room. After 14 the table holds 0 to 14 and -1, sixteen
    // entries, so 15 must displace the -1. A plain numeric order would rank -1 first and drop 15
    // instead.
    with_none.insert(with_none.begin() + 3, -1);
    const struct {
        const char* name;
        std::vector<int32_t> ids;
        std::vector<int32_t> want;
    } cases[] = {
        {"no mods: one group of courses without a provider", {-1, -1, -1}, {-1}},
        {"ascending with repeats", {4, 2, 4, -1, 2, 0}, {0, 2, 4, -1}},
        {"seventeen providers: the last in load order is left out", range(0, 16), range(0, 15)},
        {"a smaller id pushes the largest out", reversed, range(0, 15)},
        {"sixteen providers and unprovided courses: the unprovided are left out", with_none, range(0, 15)},
    };
    for (const auto& c : cases) EXPECT_EQ(table_of(c.ids), c.want) << c.name;
    const std::vector<int32_t> full = range(0, 15);
    // The lookup gives the position in the table, or -1 for an id that is not there. Asking for -1
    // is no exception: this full table has no entry for courses without a provider. Ids equal
    // positions here, hence 15 for 15.
    EXPECT_EQ(shell_3d_provider_group(full.data(), 16, 16), -1);
    EXPECT_EQ(shell_3d_provider_group(full.data(), 16, -1), -1);
    EXPECT_EQ(shell_3d_provider_group(full.data(), 16, 15), 15);
}

TEST(Shell3dInput, StickSteeringScalesPastTheDeadzone) {
    // The rows agree with (|x| - deadzone) * 32767 / (32768 - deadzone), cut toward zero and given
    // the sign of x. For x = 32767 and deadzone 8000 that is 24767 * 32767 / 24768, or 32765. Only
    // -32768 reaches the full 32767 in size, because the positive side of an int16_t ends one step
    // earlier. A stick exactly at the deadzone still gives 0.
    const struct {
        int16_t x;
        uint32_t deadzone;
        int16_t want;
    } cases[] = {
        {8000, 8000, 0},
        {8001, 8000, 1},
        {32767, 8000, 32765},
        {-32768, 8000, -32767},
        {-8000, 8000, 0},
        {-8001, 8000, -1},
        {0, 0, 0},
        {32767, 0, 32766},
        {-32768, 0, -32767},
        {-32767, 0, -32766},
        {16384, 0, 16383},
        {30000, 30000, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell_3d_stick_steering(c.x, c.deadzone), c.want) << "x=" << c.x << " d=" << c.deadzone;
}

TEST(Shell3dInput, ButtonsAndDpadSetDrivingFlagsSteeringAndItemAim) {
    constexpr uint32_t A = orvane_course_3d_input_accelerate, B = orvane_course_3d_input_brake,
                       H = orvane_course_3d_input_hop;
    // Each row goes through both functions with a deadzone of 8000: x reaches only the driving
    // word and y only the item word. Digital steering replaces the stick instead of adding to it,
    // and right wins over left whichever device each comes from. Left steering is written as
    // uint16_t(-32767), which is 0x8001, because a sign extended over the whole word would also
    // set the bits above the low sixteen.
    const struct {
        const char* name;
        uint16_t buttons, dpad;
        int16_t x, y;
        uint32_t driving, item;
    } cases[] = {
        {"idle", 0, 0, 0, 0, 0, 0},
        {"accelerate brake hop", ORVANE_DRIVE_ACCELERATE | ORVANE_DRIVE_BRAKE | ORVANE_DRIVE_HOP, 0, 0, 0, A | B | H, 0},
        {"stick right", 0, 0, 32767, 0, 32765, 0},
        {"keyboard left over the stick", ORVANE_DRIVE_LEFT, 0, 32767, 0, uint16_t(-32767), 0},
        {"left and right together steer right", ORVANE_DRIVE_LEFT | ORVANE_DRIVE_RIGHT, 0, 0, 0, 32767, 0},
        {"d-pad left and right together steer right", 0, ORVANE_DRIVE_LEFT | ORVANE_DRIVE_RIGHT, 0, 0, 32767, 0},
        {"keyboard left with d-pad right", ORVANE_DRIVE_LEFT, ORVANE_DRIVE_RIGHT, 0, 0, 32767, 0},
        {"item", ORVANE_DRIVE_ITEM, 0, 0, 0, 0, 0x1},
        {"down aims backwards", ORVANE_DRIVE_DOWN, 0, 0, 0, 0, 0x100},
        {"d-pad down aims backwards", 0, ORVANE_DRIVE_DOWN, 0, 0, 0, 0x100},
        {"stick y past the deadzone aims backwards", 0, 0, 0, 8001, 0, 0x100},
        {"stick y at the deadzone aims nowhere", 0, 0, 0, 8000, 0, 0},
        {"up aims forwards", ORVANE_DRIVE_UP, 0, 0, 0, 0, 0x10000},
        {"stick y below minus the deadzone aims forwards", 0, 0, 0, -8001, 0, 0x10000},
        {"item while aiming forwards", ORVANE_DRIVE_ITEM, ORVANE_DRIVE_UP, 0, 0, 0, 0x10001},
    };
    for (const auto& c : cases) {
        // The keyboard and pad buttons come in one mask and the d-pad in another, yet both use the
        // same direction bits, so a direction must have the same effect from either.
        EXPECT_EQ(shell_3d_driving_input(c.buttons, c.dpad, c.x, 8000), c.driving) << c.name;
        EXPECT_EQ(shell_3d_item_word(c.buttons, c.dpad, c.y, 8000), c.item) << c.name;
    }
    // Of these three inputs the latch keeps accelerate alone; steering and the item button leave
    // no flag in the driving latch.
    EXPECT_EQ(shell_3d_latch_flags(ORVANE_DRIVE_ACCELERATE | ORVANE_DRIVE_LEFT | ORVANE_DRIVE_ITEM), A);
}

TEST(Shell3dRoster, PresentDriversOfThePlatformOnceInSlotOrder) {
    orvane_frontend_driver_slot slots[8] = {};
    // Each row tests one rule for platform 0: the second 3 is a repeat, 7 is not present, the
    // first 9 belongs to platform 2 and id 0 is no driver. The last 9 must still be taken, so a
    // driver skipped for its platform must not count as already seen.
    const struct {
        uint32_t id;
        uint8_t present, platform;
    } rows[] = {{3, 1, 0}, {5, 1, 0}, {3, 1, 0}, {7, 0, 0}, {9, 1, 2}, {0, 1, 0}, {2, 1, 0}, {9, 1, 0}};
    for (size_t i = 0; i < 8; ++i) {
        slots[i].character_id = rows[i].id;
        slots[i].present = rows[i].present;
        slots[i].platform = rows[i].platform;
    }
    uint32_t out[SHELL_3D_DRIVERS];
    // The return value is the number of ids written. The rest of the array is left uninitialized
    // here, so nothing past n may be read.
    uint64_t n = shell_3d_roster(slots, 8, 0, out);
    EXPECT_EQ(std::vector<uint32_t>(out, out + n), (std::vector<uint32_t>{3, 5, 2, 9}));
    // The same slots asked for platform 2 yield the 9 that the first call passed over.
    n = shell_3d_roster(slots, 8, 2, out);
    EXPECT_EQ(std::vector<uint32_t>(out, out + n), (std::vector<uint32_t>{9}));
}

TEST(Shell3dPrepare, CupsDriversAndKartsComeFromTheThreeDPack) {
    std::vector<raw_pack_entry> rows;
    // Kind 110 rows are drivers and kind 111 rows are karts. The second argument of drv3 decides
    // the listing: 1 puts driver 40 on the grid, 0 keeps 41 off it.
    rows.push_back(host3d_row_entry(110, 40, drv3(2, 1, 0x10000, "Listed")));
    rows.push_back(host3d_row_entry(110, 41, drv3(3, 0, 0x10000, "Hidden")));
    // The last argument holds two flags: 1 lists the kart and 2 makes it the default. Kart 51 has
    // only the default flag and stays out, while 52 has both (3), so the expected list is 50 and
    // then 52 as default.
    rows.push_back(host3d_row_entry(111, 50, krt3(40, 1)));
    rows.push_back(host3d_row_entry(111, 51, krt3(40, 2)));
    rows.push_back(host3d_row_entry(111, 52, krt3(40, 3)));
    rows.push_back(host3d_row_entry(111, 53, krt3(40, 0)));
    // Passing true gives app.pack_3d a view object of its own. The bytes are those of app.pack,
    // but the separate view is what lets the driver and kart rows take effect.
    auto p = prepare(std::move(rows), true);
    ASSERT_EQ(p->status, 0) << p->err;
    const game_application& app = *p->app;
    EXPECT_THAT(p->out, HasSubstr("3D cups: groups=1 cups="));
    EXPECT_EQ(p->err.find("3D cups: more than"), std::string::npos);
    // The cups are counted both in the application record and in the menu flow, and the two counts
    // must agree.
    EXPECT_EQ(app.flow.mesh_cup_count, app.mesh_cup_count);
    EXPECT_GT(app.mesh_cup_count, 0u);
    EXPECT_STREQ(app.mesh_group_names[0], "3D courses");
    EXPECT_EQ(app.mesh_group_platforms[0], 0);
    // Karts with the listed flag only, in list order, with the default flag.
    ASSERT_EQ(app.flow.kart_count, 2);
    EXPECT_EQ(app.flow.karts[0].kart_id, 50u);
    EXPECT_EQ(app.flow.karts[0].is_default, 0);
    EXPECT_EQ(app.flow.karts[1].kart_id, 52u);
    EXPECT_EQ(app.flow.karts[1].is_default, 1);
    // The listed 3D driver joins the grid as a plain 3D driver; the unlisted one does not.
    const orvane_frontend_driver_slot* listed = orvane_frontend_flow_find_driver(&app.config, 40);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->is_3d, 1);
    EXPECT_EQ(listed->platform, 0);
}

TEST(Shell3dPrepare, WithoutADistinctThreeDPackNoDriversOrKartsAreAdded) {
    std::vector<raw_pack_entry> rows;
    rows.push_back(host3d_row_entry(110, 40, drv3(2, 1)));
    rows.push_back(host3d_row_entry(111, 50, krt3(40, 1)));
    // With false, pack_3d and pack are the same pointer. The added rows are in the pack all the
    // same, so the absence of driver 40 and kart 50 comes from the shared view and not from
    // missing data. The course cups are still built.
    auto p = prepare(std::move(rows), false);
    ASSERT_EQ(p->status, 0) << p->err;
    EXPECT_EQ(p->app->flow.kart_count, 0);
    EXPECT_EQ(orvane_frontend_flow_find_driver(&p->app->config, 40), nullptr);
    EXPECT_THAT(p->out, HasSubstr("3D cups: groups=1 cups="));
}

TEST(Shell3dPrepare, RecordsAreKeyedByTheDeterministicDigestOfTheThreeDView) {
    auto p = prepare({}, true);
    ASSERT_EQ(p->status, 0) << p->err;
    // This precondition gives the next check its meaning: if the two digests were equal, a record
    // keyed by the wrong one would pass too.
    ASSERT_NE(std::memcmp(p->view_3d.pack_sha256, p->view_3d.deterministic_sha256, 32), 0);
    EXPECT_EQ(std::memcmp(p->app->digest_3d, p->view_3d.deterministic_sha256, 32), 0);
}

TEST(Shell3dPrepare, TooManyGridDriversAreListedNone) {
    std::vector<raw_pack_entry> rows;
    // Ids run upward from 100, so no driver repeats another and none can be dropped as a
    // duplicate.
    for (uint32_t k = 0; k < SHELL_3D_DRIVERS; ++k) rows.push_back(host3d_row_entry(110, 100 + k, drv3(1 + k % 8, 1)));
    auto p = prepare(std::move(rows), true);
    ASSERT_EQ(p->status, 0) << p->err;
    EXPECT_THAT(p->err, HasSubstr("3D drivers do not fit the character grid; listing none\n"));
    // The limit is all or nothing: even driver 100, the first one added, is missing, instead of
    // the list being cut where the grid is full. Preparation itself still succeeds, as the status
    // above shows.
    EXPECT_EQ(orvane_frontend_flow_find_driver(&p->app->config, 100), nullptr);
}

TEST(Shell3dLaunch, RequestsAreConsumedAndRefusalsFailTheRun) {
    auto p = prepare({}, false);
    ASSERT_EQ(p->status, 0) << p->err;
    game_application& app = *p->app;
    app.aid = &app.aid_copy;
    // A null step means the run must not be marked as failed, and a null line means the error
    // output is not checked. In the second row character 0 stands for no driver, which is refused
    // before the course is tried.
    const struct {
        const char* name;
        uint8_t kind;
        uint32_t course;
        uint8_t mode, players;
        uint32_t character;
        int want;
        const char* step;
        const char* line;
    } cases[] = {
        {"no request", 0, 0, 1, 1, 3, 0, nullptr, nullptr},
        {"refused configuration (no driver)", 1, HOST3D_PLAIN_ID, 1, 1, 0, -1,
         "3D selected mode/player/driver configuration", nullptr},
        {"unknown course", 1, 999, 1, 1, 3, -1, "3D cup course could not start in the selected mode",
         "3D cup launch failed: "},
    };
    for (const auto& c : cases) {
        // One application record serves all the cases, so the failure left by one row has to be
        // cleared before the next.
        app.failed = 0;
        app.failed_step = nullptr;
        request(app, c.kind, c.course, c.mode, c.players, c.character);
        testing::internal::CaptureStderr();
        EXPECT_EQ(game_shell_launch_3d(&app, 0), c.want) << c.name;
        const std::string err = testing::internal::GetCapturedStderr();
        // The request must be cleared on refusal as well as on success; if it stayed set, the next
        // call would find the same launch again.
        EXPECT_EQ(app.flow.mesh_request, 0) << c.name;
        if (c.step) {
            EXPECT_STREQ(app.failed_step, c.step) << c.name;
        } else EXPECT_EQ(app.failed, 0u) << c.name;
        if (c.line) {
            EXPECT_THAT(err, HasSubstr(c.line)) << c.name;
        }
        // A refused launch must not leave a half-started course active in the host.
        EXPECT_EQ(orvane_course_3d_host_active(app.course_host), 0) << c.name;
    }
}

TEST(Shell3dLaunch, TwoPlayersGetDefaultKartsAndOnePlayerKeepsTheChosenKartUntilItFails) {
    const struct {
        uint8_t mode, players;
        uint32_t kart0;
    } cases[] = {{1, 1, 52}, {2, 2, 0}};
    for (const auto& c : cases) {
        // Each case gets a fresh record, because the one-player case ends with a failed run.
        auto p = prepare({}, false);
        ASSERT_EQ(p->status, 0) << p->err;
        game_application& app = *p->app;
        app.aid = &app.aid_copy;
        // The request always names kart 52. One player keeps it, while for two players the launch
        // writes 0, which leaves the kart to the default.
        request(app, 1, HOST3D_PLAIN_ID, c.mode, c.players, 3);
        // Set beforehand so that the zero after the launch proves the latch was cleared; otherwise
        // a button pressed in the menus would carry over into the race.
        app.driving_latch = ORVANE_DRIVE_ACCELERATE;
        testing::internal::CaptureStderr();
        const int launched = game_shell_launch_3d(&app, 0);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(launched, 1) << err;
        EXPECT_EQ(app.course_host->karts.kart[0], c.kart0) << int(c.players);
        EXPECT_EQ(app.course_host->karts.kart[1], 0u);
        EXPECT_EQ(app.driving_latch, 0);
        EXPECT_EQ(app.redraw, 1u);
        EXPECT_EQ(orvane_course_3d_host_active(app.course_host), 1);
        // Kart 52 is not in the pack: the one-player launch fails at the host's first tick,
        // while the two-player race (default karts) starts.
        testing::internal::CaptureStderr();
        // The launch above returns 1 even for the missing kart, so callers must check the result
        // of the tick too before they treat the race as started.
        const int ticked = game_shell_tick_3d(&app, 0);
        const std::string tick_err = testing::internal::GetCapturedStderr();
        if (c.players == 1) {
            EXPECT_EQ(ticked, -1);
            EXPECT_THAT(tick_err, HasSubstr("3D cup launch failed: "));
            EXPECT_STREQ(app.failed_step, "3D cup course could not start in the selected mode");
        } else {
            EXPECT_EQ(ticked, 1) << tick_err;
            EXPECT_EQ(app.failed, 0u);
        }
    }
}

// The empty braces zero the event, so fields not set here hold no stray values. Key and scancode
// are both filled in, as in a real key press.
SDL_Event key_down(SDL_Keycode key, SDL_Scancode scancode, bool repeat) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = key;
    e.key.scancode = scancode;
    e.key.repeat = repeat;
    return e;
}

SDL_Event of_type(uint32_t type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

TEST(Shell3dRouting, PausingEventsAndPadBindings) {
    // Only the first press of a pause key counts. The repeats sent while Escape is held are
    // ignored, or holding the key would keep asking for a pause.
    const struct {
        const char* name;
        SDL_Event event;
        int pauses;
    } cases[] = {
        {"Escape", key_down(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, false), 1},
        {"P", key_down(SDLK_P, SDL_SCANCODE_P, false), 1},
        {"Space", key_down(SDLK_SPACE, SDL_SCANCODE_SPACE, false), 1},
        {"repeated Escape", key_down(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, true), 0},
        {"another key", key_down(SDLK_Q, SDL_SCANCODE_Q, false), 0},
        {"focus lost", of_type(SDL_EVENT_WINDOW_FOCUS_LOST), 1},
        {"gamepad removed", of_type(SDL_EVENT_GAMEPAD_REMOVED), 1},
        {"focus gained", of_type(SDL_EVENT_WINDOW_FOCUS_GAINED), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(shell_3d_pausing_event(&c.event), c.pauses) << c.name;

    // Each pads entry holds the button bound to one action, so the lookup must go through all the
    // actions and join the matches: button 4 is bound to both accelerate and hop and gives both
    // flags. Button 7 is bound to nothing and gives 0.
    orvane_settings settings{};
    settings.pads[0] = 4;  // accelerate
    settings.pads[1] = 5;  // brake
    settings.pads[2] = 4;  // hop shares the accelerate button
    settings.pads[3] = 9;  // item
    EXPECT_EQ(shell_3d_pad_latch(&settings, 4), ORVANE_DRIVE_ACCELERATE | ORVANE_DRIVE_HOP);
    EXPECT_EQ(shell_3d_pad_latch(&settings, 5), ORVANE_DRIVE_BRAKE);
    EXPECT_EQ(shell_3d_pad_latch(&settings, 9), ORVANE_DRIVE_ITEM);
    EXPECT_EQ(shell_3d_pad_latch(&settings, 7), 0);
}

TEST(Shell3dRouting, BackgroundAndAidPresentationOfALaunchedRace) {
    auto p = prepare({}, false);
    ASSERT_EQ(p->status, 0) << p->err;
    game_application& app = *p->app;
    app.aid = &app.aid_copy;
    app.running = 1;
    app.settings.interpolate = 1;
    request(app, 1, HOST3D_PLAIN_ID, 1, 1, 3);
    // The request asked for kart 52, which this pack lacks, and the first tick would fail on it.
    // Zero selects the default kart.
    app.flow.kart_id = 0;
    testing::internal::CaptureStdout();
    ASSERT_EQ(game_shell_launch_3d(&app, 0), 1);
    testing::internal::GetCapturedStdout();
    // Aid runs present whole ticks even with interpolation on.
    game_shell_present_3d(&app, 1000000, false);
    EXPECT_EQ(app.course_host->presentation_alpha, 0x10000u);
    EXPECT_EQ(app.course_host->interpolate, 0);
    // The launch becomes a driven race after the host's first ticks.
    for (int i = 0; i < 600 && !orvane_course_3d_host_driving(app.course_host); ++i)
        ASSERT_EQ(game_shell_tick_3d(&app, 0), 1);
    // The loop above also ends after 600 ticks without a driven race, so this check is needed
    // before the pause tests.
    ASSERT_EQ(orvane_course_3d_host_driving(app.course_host), 1);
    const SDL_Event repeated = key_down(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, true);
    game_shell_route_3d_event(&app, &repeated);
    EXPECT_EQ(app.course_host->paused, 0);
    const SDL_Event escape = key_down(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, false);
    game_shell_route_3d_event(&app, &escape);
    EXPECT_EQ(app.course_host->paused, 1);
    // The race is resumed and the latch filled, so that the pause and the cleared latch below can
    // only come from the move to the background.
    orvane_course_3d_host_set_paused(app.course_host, 0);
    app.driving_latch = ORVANE_DRIVE_ACCELERATE;
    game_shell_background_3d(&app);
    EXPECT_EQ(app.course_host->paused, 1);
    EXPECT_EQ(app.driving_latch, 0);
}

// A race whose world cannot be shown ends with the course page's notice and the game goes on; a
// lost device instead waits for the next renderer with the race kept.
TEST(Shell3dRouting, AFailedPresentationEndsTheRaceNotTheGame) {
    auto p = prepare({}, false);
    ASSERT_EQ(p->status, 0) << p->err;
    game_application& app = *p->app;
    app.aid = &app.aid_copy;
    request(app, 1, HOST3D_PLAIN_ID, 1, 1, 3);
    app.flow.kart_id = 0;
    // The output is captured until the race is driven. GoogleTest allows one capture of a stream
    // at a time, so each must be fetched before the next begins.
    testing::internal::CaptureStdout();
    ASSERT_EQ(game_shell_launch_3d(&app, 0), 1);
    for (int i = 0; i < 600 && !orvane_course_3d_host_driving(app.course_host); ++i)
        ASSERT_EQ(game_shell_tick_3d(&app, 0), 1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(orvane_course_3d_host_driving(app.course_host), 1);
    // No renderer: every presentation fails.
    ASSERT_EQ(app.renderer, nullptr);
    // A reason set here marks the renderer as lost. The missing renderer alone would end the race,
    // so this field is what makes the same call keep it.
    app.renderer_give_up = "device lost";
    EXPECT_EQ(game_shell_render_3d(&app), 1);
    EXPECT_EQ(orvane_course_3d_host_driving(app.course_host), 1);
    EXPECT_EQ(game_shell_course_notice(&app, false), nullptr);

    app.renderer_give_up = nullptr;
    // The launch had set redraw to 1; clearing it shows that the ended race asks for the menu page
    // to be drawn again.
    app.redraw = 0;
    testing::internal::CaptureStderr();
    // The result is 1 both when the race is kept and when it ends, so it does not tell the two
    // apart; the host's state and the notice do.
    EXPECT_EQ(game_shell_render_3d(&app), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("3D course ended: its world could not be drawn; back to the menus\n"));
    EXPECT_EQ(app.failed, 0u);
    EXPECT_EQ(app.redraw, 1u);
    EXPECT_EQ(orvane_course_3d_host_active(app.course_host), 0);
    EXPECT_EQ(orvane_course_3d_host_driving(app.course_host), 0);
    EXPECT_STREQ(game_shell_course_notice(&app, false), "This course could not be drawn, so the race ended.");
    EXPECT_STREQ(game_shell_course_notice(&app, true), "COURSE COULD NOT BE DRAWN. THE RACE ENDED.");
    // A course the renderer cannot draw says why the faster modes are gone and what brings them back.
    const struct {
        uint8_t notice;
        const char* modern;
    } refusals[] = {
        {1, "This course needs the GPU or OpenGL ES graphics mode. To bring it back, close the game and delete "
            "renderer-failures.txt in the data folder."},
        {3, "This course needs the GPU or OpenGL ES graphics mode, which this run gave up as too slow. The next "
            "start tries it again by itself."},
        {4, "This course needs the GPU or OpenGL ES graphics mode, which this display does not offer."},
    };
    // The notice number is set directly, without a failing renderer. The second argument picks the
    // wording: false gives the full sentence, and true gives another text that is only checked to
    // exist.
    for (const auto& r : refusals) {
        app.course_notice = r.notice;
        EXPECT_STREQ(game_shell_course_notice(&app, false), r.modern);
        EXPECT_NE(game_shell_course_notice(&app, true), nullptr);
    }
    // Leaves a notice standing, so that the null at the end shows the new launch removed it.
    app.course_notice = 2;

    // The page's next start races afresh, the notice gone.
    request(app, 1, HOST3D_PLAIN_ID, 1, 1, 3);
    // The request has just written kart 52 again, so it must be reset once more.
    app.flow.kart_id = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(game_shell_launch_3d(&app, 0), 1);
    for (int i = 0; i < 600 && !orvane_course_3d_host_driving(app.course_host); ++i)
        ASSERT_EQ(game_shell_tick_3d(&app, 0), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(orvane_course_3d_host_driving(app.course_host), 1);
    EXPECT_EQ(game_shell_course_notice(&app, false), nullptr);
}

}  // namespace
