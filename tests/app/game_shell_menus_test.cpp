// The game shell in-process over menus.pack: a hidden aid run on the deterministic clock, driven
// one main-loop iteration at a time with events pushed into SDL's queue.
#include "app/game_shell_fixture.h"

namespace {

TEST_F(GameShell, StartupMarksShellReadyThenFirstMenuFrame) {
    setenv("TOVA_STARTUP_TIMING", "1", 1);
    ::testing::internal::CaptureStderr();
    bool started = start();
    std::string before = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started);
    EXPECT_TRUE(std::regex_search(before, std::regex("startup timing: shell ready [0-9]+\\.[0-9]{3} ms\n")));
    EXPECT_EQ(before.find("first menu frame"), std::string::npos);
    EXPECT_NE(before.find("audio is not available in this build; running without sound\n"), std::string::npos);
    EXPECT_EQ(app->flow.page, uint32_t(ORVANE_PAGE_TITLE_MENU));
    ::testing::internal::CaptureStderr();
    iterate(1);
    iterate(1);
    std::string after = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_search(after, std::regex("startup timing: first menu frame [0-9]+\\.[0-9]{3} ms\n")));
    EXPECT_EQ(after.find("first menu frame"), after.rfind("first menu frame")) << "marked once";
}

TEST_F(GameShell, QuitEndsTheLoopInThatIterationAndTheCloseRunsItsStepsInOrder) {
    ASSERT_TRUE(start());
    settle();
    uint32_t ticks = app->menu_ticks;
    push(SDL_EVENT_QUIT);
    EXPECT_EQ(game_shell_iteration(app), 0);
    EXPECT_EQ(app->quit, 1u);
    EXPECT_EQ(app->failed, 0u);
    EXPECT_EQ(app->menu_ticks, ticks) << "no tick after the quit";
    // The walk that would pass this aid run is not part of this test.
    app->aid_passed = 1;
    game_shell_observe_close(log_close_step);
    close_steps.clear();
    EXPECT_EQ(close(), 0);
    std::vector<int> expected;
    for (int i = 1; i <= 15; ++i) expected.push_back(i);
    EXPECT_EQ(close_steps, expected);
}

TEST_F(GameShell, AnAidRunThatDidNotPassExitsWithOne) {
    ASSERT_TRUE(start());
    settle();
    push(SDL_EVENT_QUIT);
    EXPECT_EQ(game_shell_iteration(app), 0);
    EXPECT_EQ(close(), 1);
}

TEST_F(GameShell, FocusLossStopsTheTicksAndRegainingItCatchesNothingUp) {
    ASSERT_TRUE(start());
    settle();
    uint32_t ticks = app->menu_ticks;
    iterate(5);
    EXPECT_EQ(app->menu_ticks, ticks + 5) << "one tick per iteration on the aid clock";
    push(SDL_EVENT_WINDOW_FOCUS_LOST);
    iterate(1);
    EXPECT_EQ(app->running, 0u);
    ticks = app->menu_ticks;
    iterate(100);
    EXPECT_EQ(app->menu_ticks, ticks);
    push(SDL_EVENT_WINDOW_FOCUS_GAINED);
    for (int i = 0; i < 20; ++i) {
        uint32_t before = app->menu_ticks;
        iterate(1);
        EXPECT_LE(app->menu_ticks - before, 1u) << "iteration " << i;
    }
    EXPECT_GE(app->menu_ticks - ticks, 19u);
}

TEST_F(GameShell, LifecycleEventsPauseResumeAndEnd) {
    ASSERT_TRUE(start());
    settle();
    app->held_word = 0x10;
    push(SDL_EVENT_DID_ENTER_BACKGROUND);
    iterate(1);
    EXPECT_EQ(app->running, 0u);
    EXPECT_EQ(app->held_word, 0u);
    uint32_t ticks = app->menu_ticks;
    iterate(10);
    EXPECT_EQ(app->menu_ticks, ticks);
    push(SDL_EVENT_DID_ENTER_FOREGROUND);
    iterate(1);
    EXPECT_EQ(app->running, 1u);
    ticks = app->menu_ticks;
    iterate(3);
    EXPECT_EQ(app->menu_ticks, ticks + 3);
    push(SDL_EVENT_TERMINATING);
    EXPECT_EQ(game_shell_iteration(app), 0);
    EXPECT_EQ(app->quit, 1u);
    EXPECT_EQ(app->failed, 0u);
}

TEST_F(GameShell, ATapBetweenFramesReachesTheNextTick) {
    ASSERT_TRUE(start());
    settle();
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_DOWN);
    push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_DOWN);
    iterate(1);
    EXPECT_EQ(app->flow.buttons, 0x80);
    EXPECT_EQ(app->held_word, 0);
    iterate(1);
    EXPECT_EQ(app->flow.buttons, 0) << "the latch was taken by the tick";
}

TEST_F(GameShell, AKeyHeldOverAnInputResetIsIgnoredUntilReleased) {
    ASSERT_TRUE(start());
    settle();
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_DOWN);
    app->input_reset = 1;  // as after a hand-off
    for (int i = 0; i < 5; ++i) {
        iterate(1);
        EXPECT_EQ(app->flow.buttons, 0) << "iteration " << i;
    }
    EXPECT_EQ(app->input_reset, 1u);
    push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_DOWN);
    iterate(1);
    EXPECT_EQ(app->input_reset, 0u);
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_UP);
    iterate(1);
    EXPECT_EQ(app->flow.buttons, 0x40);
}

TEST_F(GameShell, TheTitleIntroIsSettledAtOnce) {
    ASSERT_TRUE(start());
    settle();
    // A transition that lands on the title intro in the next tick.
    app->flow.target_page = ORVANE_PAGE_TITLE_INTRO;
    app->flow.transition_timer = 1;
    app->flow.transition_length = 1;
    iterate(1);
    EXPECT_EQ(app->flow.page, uint32_t(ORVANE_PAGE_TITLE_MENU));
    EXPECT_EQ(app->flow.transition_timer, 0);
}

TEST_F(GameShell, ADropOnTheTitlePageBecomesTheReceivedGhost) {
    ASSERT_TRUE(start());
    settle();
    static std::string ghost;
    ghost = (work / "friend.ghost").string();
    push_drop(ghost.c_str());
    iterate(1);
    EXPECT_STREQ(app->records_notice, "FILE READY - CHOOSE RECEIVED SLOT");
    EXPECT_EQ(std::string(app->received_ghost), ghost);
    static std::string long_path;
    long_path = "/" + std::string(4200, 'g');
    push_drop(long_path.c_str());
    iterate(1);
    EXPECT_STREQ(app->records_notice, "FILE PATH TOO LONG");
    EXPECT_STREQ(app->received_ghost, "");
}

TEST_F(GameShell, RecordsPageActionsGiveTheirNotices) {
    ASSERT_TRUE(start());
    settle();
    auto act = [&](uint8_t code, int32_t value) {
        ASSERT_EQ(orvane_frontend_flow_queue_event(&app->flow, code, value), 1);
        iterate(1);
    };
    fs::path data = work / "data";
    act(ORVANE_EVENT_EXPORT_GHOST, 1);
    EXPECT_STREQ(app->records_notice, "NO FILE - DROP A GHOST FILE HERE");
    act(ORVANE_EVENT_RECEIVE_GHOST, 1);  // no drop: the data directory's incoming.ghost
    EXPECT_STREQ(app->records_notice, "NO FILE - DROP A GHOST FILE HERE");
    std::ofstream(data / "incoming.ghost") << "not a ghost";
    act(ORVANE_EVENT_RECEIVE_GHOST, 1);
    EXPECT_STREQ(app->records_notice, "INVALID GHOST - SLOT KEPT");
    EXPECT_EQ(app->records_erase_failed, 0);
    // A received slot that cannot be removed (a folder with a file in it).
    char received[4096];
    ASSERT_EQ(orvane_time_trial_ghost_received_path(received, data.c_str(), 1), 1);
    fs::create_directories(fs::path(received) / "inside");
    act(ORVANE_EVENT_ERASE_RECEIVED_GHOST, 1);
    EXPECT_EQ(app->records_erase_failed, 1);
    EXPECT_EQ(app->records_notice, nullptr);
    fs::remove_all(received);
    act(ORVANE_EVENT_ERASE_RECEIVED_GHOST, 1);
    EXPECT_EQ(app->records_erase_failed, 0);
    act(ORVANE_EVENT_ERASE_RECORDS, 1);
    EXPECT_EQ(app->records_erase_failed, 0);
    act(ORVANE_EVENT_ERASE_GHOST, 1);
    EXPECT_EQ(app->records_erase_failed, 0);
    EXPECT_FALSE(app->failed);
}

TEST_F(GameShell, TheRacePageFailsTheRunUntilRacesArrive) {
    ASSERT_TRUE(start());
    settle();
    app->flow.page = ORVANE_PAGE_RACE;
    EXPECT_EQ(game_shell_iteration(app), 0);
    EXPECT_STREQ(app->failed_step, "races are not available in this build");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(close(), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "faithful Time Trial host failed: races are not available in this build\n");
}

TEST_F(GameShell, F5AnnouncesThatModsAreMissing) {
    ASSERT_TRUE(start());
    settle();
    SDL_Event event{};
    event.type = SDL_EVENT_KEY_DOWN;
    event.key.key = SDLK_F5;
    event.key.scancode = SDL_SCANCODE_F5;
    event.key.down = true;
    SDL_PushEvent(&event);
    iterate(1);
    EXPECT_STREQ(app->notice_pointer, "MODS ARE NOT AVAILABLE IN THIS BUILD");
    EXPECT_EQ(app->pending_mod_action, 0);
}

TEST_F(GameShell, BindingCaptureBindsForTheSessionOrCancels) {
    ASSERT_TRUE(start());
    settle();
    ASSERT_STREQ(app->settings_path, "");
    app->capture_active = 1;
    app->binding_index = 8;  // player two's accelerate key
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_J);
    iterate(1);
    EXPECT_EQ(app->capture_active, 0u);
    EXPECT_STREQ(app->notice_pointer, "SAVE FAILED - CHANGE ACTIVE THIS SESSION");
    EXPECT_EQ(orvane_setting_get(&app->settings, ORVANE_SETTING_KEY2_ACCELERATE), uint32_t(SDL_SCANCODE_J));
    EXPECT_EQ(orvane_setting_get(&app->saved_settings, ORVANE_SETTING_KEY2_ACCELERATE), uint32_t(SDL_SCANCODE_J));
    EXPECT_EQ(app->flow.buttons, 0) << "the press was consumed by the capture";
    app->capture_active = 1;
    app->binding_index = 0;
    uint32_t before = orvane_setting_get(&app->settings, ORVANE_SETTING_KEY_ACCELERATE);
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_ESCAPE);
    iterate(1);
    EXPECT_EQ(app->capture_active, 0u);
    EXPECT_EQ(app->notice_pointer, nullptr);
    EXPECT_EQ(orvane_setting_get(&app->settings, ORVANE_SETTING_KEY_ACCELERATE), before);
}

// ---- Settings at start-up (persisted in aid runs only when asked) ----

TEST_F(GameShell, AMissingSettingsFileIsCreatedAsTheDefaults) {
    setenv("TOVA_AID_PERSIST_SETTINGS", "1", 1);
    ASSERT_TRUE(start());
    orvane_settings defaults;
    orvane_settings_defaults(&defaults);
    fs::path reference = work / "reference.json";
    ASSERT_EQ(orvane_settings_save(reference.c_str(), &defaults), 1);
    EXPECT_EQ(read_file(work / "data" / "settings.json"), read_file(reference));
    EXPECT_EQ(std::string(app->settings_path), (work / "data" / "settings.json").string());
}

TEST_F(GameShell, WithoutPersistenceAnAidRunWritesNothing) {
    ASSERT_TRUE(start());
    EXPECT_FALSE(fs::exists(work / "data" / "settings.json"));
    EXPECT_STREQ(app->settings_path, "");
}

TEST_F(GameShell, AMalformedSettingsFileIsReportedAndKept) {
    setenv("TOVA_AID_PERSIST_SETTINGS", "1", 1);
    fs::path file = work / "data" / "settings.json";
    std::ofstream(file) << "{\"window_scale\": 99";
    std::string before = read_file(file);
    ::testing::internal::CaptureStderr();
    bool started = start();
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started);
    EXPECT_TRUE(std::regex_search(err, std::regex("^" + file.string() + ": .+; using defaults\n",
                                                  std::regex::multiline)))
        << err;
    EXPECT_EQ(read_file(file), before);
    EXPECT_EQ(app->settings.window_scale, 4);
}

TEST_F(GameShell, WithoutADataDirectoryTheDefaultsAreUsed) {
    setenv("TOVA_AID_PERSIST_SETTINGS", "1", 1);
    std::ofstream(work / "plain") << "a file, not a folder";
    setenv("TOVA_DATA_DIR", (work / "plain" / "data").c_str(), 1);
    // The GP progress has no default place without a data directory.
    setenv("TOVA_GP_PROGRESS", (work / "progress.bin").c_str(), 1);
    ::testing::internal::CaptureStderr();
    bool started = start();
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started);
    EXPECT_NE(err.find("settings folder unavailable; using defaults\n"), std::string::npos) << err;
    EXPECT_STREQ(app->settings_path, "");
}

TEST_F(GameShell, LaunchOptionsChangeOnlyTheActiveCopyAndNoModsEmptiesOnlyItsList) {
    setenv("TOVA_AID_PERSIST_SETTINGS", "1", 1);
    orvane_settings stored;
    orvane_settings_defaults(&stored);
    stored.mod_count = 1;
    std::snprintf(stored.mods[0], sizeof stored.mods[0], "extra");
    fs::path file = work / "data" / "settings.json";
    ASSERT_EQ(orvane_settings_save(file.c_str(), &stored), 1);
    std::string before = read_file(file);
    const char* words[] = {"--window-scale", "3", "--no-mods"};
    orvane_settings_overrides overrides{};
    ASSERT_EQ(orvane_settings_cli(3, words, &overrides, nullptr), 1);
    ASSERT_TRUE(start(&overrides));
    EXPECT_EQ(app->settings.window_scale, 3);
    EXPECT_EQ(app->saved_settings.window_scale, 4);
    EXPECT_EQ(app->settings.mod_count, 0);
    EXPECT_EQ(app->saved_settings.mod_count, 1);
    EXPECT_STREQ(app->saved_settings.mods[0], "extra");
    EXPECT_EQ(read_file(file), before);
}

TEST_F(GameShell, EnabledModsEndTheStart) {
    const char* words[] = {"--mod", "extra"};
    orvane_settings_overrides overrides{};
    ASSERT_EQ(orvane_settings_cli(2, words, &overrides, nullptr), 1);
    ::testing::internal::CaptureStderr();
    int status = game_shell_start(&pack->view, &aid, &overrides, &app);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(app, nullptr);
    EXPECT_NE(err.find("mods are not available in this build\n"), std::string::npos) << err;
}

TEST_F(GameShell, AnAidRunThatAsksForTheModernMenusCannotStart) {
    setenv("TOVA_AID_MODERN_MENUS", "1", 1);
    ::testing::internal::CaptureStderr();
    int status = game_shell_start(&pack->view, &aid, nullptr, &app);
    std::string err = ::testing::internal::GetCapturedStderr();
    unsetenv("TOVA_AID_MODERN_MENUS");
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("modern menus are not available in this build; using the classic menus\n"), std::string::npos)
        << err;
}

TEST_F(GameShell, AnAidRunUsesTheClassicMenusSilently) {
    ::testing::internal::CaptureStderr();
    bool started = start();
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started);
    EXPECT_EQ(app->saved_settings.classic_menus, 0) << "the defaults choose the modern menus";
    EXPECT_EQ(app->settings.classic_menus, 1);
    EXPECT_EQ(err.find("modern menus"), std::string::npos);
}

TEST_F(GameShell, AFrontendRecordThatCannotBeCreatedEndsTheStartWithOne) {
    std::string path = (work / "missing" / "record.txt").string();
    setenv("TOVA_FRONTEND_RECORD", path.c_str(), 1);
    ::testing::internal::CaptureStderr();
    int status = game_shell_start(&pack->view, &aid, nullptr, &app);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("could not create frontend replay: " + path + "\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("faithful Time Trial host failed"), std::string::npos) << "the message is printed once";
}

TEST_F(GameShell, ARecordedSessionWritesItsTicks) {
    std::string path = (work / "record.txt").string();
    setenv("TOVA_FRONTEND_RECORD", path.c_str(), 1);
    ASSERT_TRUE(start());
    settle();
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_DOWN);
    push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_DOWN);
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_RETURN);
    push_key(SDL_EVENT_KEY_UP, SDL_SCANCODE_RETURN);
    iterate(40);
    uint32_t recorded = app->menu_ticks;
    app->aid_passed = 1;
    EXPECT_EQ(close(), 0);
    // Replayed against a flow prepared as the shell prepares it, every checksum holds.
    orvane_frontend_driver_slot slots[ORVANE_FRONTEND_SLOT_CAPACITY]{};
    orvane_frontend_course_set sets[ORVANE_FRONTEND_COURSE_SET_CAPACITY]{};
    orvane_frontend_config config{};
    auto flow = std::make_unique<orvane_frontend_flow>();
    orvane_gp_progress progress{};
    ASSERT_EQ(build_frontend_config(&pack->view, slots, sets, &config), 1);
    ASSERT_EQ(orvane_frontend_flow_init(flow.get(), &config), 1);
    ASSERT_EQ(orvane_frontend_flow_settle_title(flow.get()), 1);
    ASSERT_EQ(refresh_gp_cup_access_with_suffix(flow.get(), &progress, ""), 1);
    ASSERT_EQ(orvane_frontend_configure_motion(&pack->view, flow.get()), 1);
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    uint32_t ticks = 0;
    uint8_t cancelled = 0;
    EXPECT_EQ(orvane_frontend_input_replay_read_file(file, flow.get(), &ticks, &cancelled), 0);
    std::fclose(file);
    EXPECT_EQ(ticks, recorded);
    EXPECT_GT(recorded, 40u);
}

}  // namespace
