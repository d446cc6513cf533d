// The Time Trial host on menus.pack's course (fixture.pack's loop with the menu art the pause
// menu and the countdown draw) in a dummy SDL window: begin refuses bad launches before it
// allocates, a requested ghost that does not exist fails begin with its line, Escape unwinds
// the ghost prompt before it leaves, key repeats toggle nothing, focus loss pauses, the frame
// seams fail the host with their lines, and the picture's composition rules.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "hosts/time_trial_compose.h"
#include "hosts/time_trial_host.h"
#include "race2d/ghost_record.h"
#include "pack/course_open.h"
#include "present2d/race_scene.h"
#include "platform/settings.h"
#include "support/menu_backs.h"
#include "support/fixture_pack.h"
#include "support/menus_pack.h"

// A catalog that cannot be opened, on request.
bool g_refuse_catalog = false;
extern "C" int __real__Z25orvane_model_catalog_openP20orvane_model_catalogPK17orvane_asset_pack(
    orvane_model_catalog* catalog, const orvane_asset_pack* pack);
extern "C" int __wrap__Z25orvane_model_catalog_openP20orvane_model_catalogPK17orvane_asset_pack(
    orvane_model_catalog* catalog, const orvane_asset_pack* pack) {
    if (g_refuse_catalog) return 0;
    return __real__Z25orvane_model_catalog_openP20orvane_model_catalogPK17orvane_asset_pack(catalog, pack);
}

namespace {

struct course_kit {
    std::unique_ptr<fixture_pack_file> pack;
    std::unique_ptr<orvane_recovered_race> race = std::make_unique<orvane_recovered_race>();
    std::unique_ptr<orvane_race_rules> rules = std::make_unique<orvane_race_rules>();
    std::string data = (std::filesystem::temp_directory_path() / ("tt_host_" + std::to_string(getpid()) + "/")).string();
};

class TimeTrialHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEO_DRIVER", "dummy", 1);
        setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    }
    void SetUp() override {
        ASSERT_NE(menus_pack_path(), nullptr) << "TOVA_MENUS_PACK is not set: run this test through ctest";
        kit_.pack = fixture_pack_load(menus_pack_path());
        ASSERT_EQ(kit_.pack->status, 0);
        orvane_content_selection selection{};
        ASSERT_EQ(orvane_content_registry_select(&kit_.pack->view, FIXTURE_PACK_COURSE_ID, 1, &selection),
                  ORVANE_CONTENT_OK);
        ASSERT_EQ(orvane_course_open_race(&kit_.pack->view, &selection, kit_.race.get(), kit_.rules.get(), 0), 0);
        std::filesystem::create_directories(kit_.data);
        launch_ = std::make_unique<orvane_time_trial_host_launch>();
        launch_->rules = kit_.rules.get();
        launch_->pack = &kit_.pack->view;
        launch_->data_directory = kit_.data.c_str();
        launch_->developer_run = 1;
    }
    void TearDown() override { std::filesystem::remove_all(kit_.data); }

    course_kit kit_;
    std::unique_ptr<orvane_time_trial_host_launch> launch_;
};

SDL_Event key_event(SDL_Scancode key, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.scancode = key;
    e.key.down = down;
    e.key.repeat = repeat;
    return e;
}

int ok_callback(void*, int) { return 1; }
int ok_render(void*, uint16_t, int, const orvane_time_trial_snapshot*) { return 1; }

TEST_F(TimeTrialHost, BeginRefusesBadLaunchesBeforeAllocating) {
    EXPECT_EQ(orvane_time_trial_host_begin(nullptr), nullptr);
    SDL_Window* window = reinterpret_cast<SDL_Window*>(0x10);
    const struct {
        const char* name;
        void (*change)(orvane_time_trial_host_launch&, SDL_Window*);
    } cases[] = {
        {"null rules", [](orvane_time_trial_host_launch& l, SDL_Window*) { l.rules = nullptr; }},
        {"internal scale 9", [](orvane_time_trial_host_launch& l, SDL_Window*) { l.internal_scale = 9; }},
        {"frame mode 3", [](orvane_time_trial_host_launch& l, SDL_Window*) { l.frame_mode = 3; }},
        {"models 2", [](orvane_time_trial_host_launch& l, SDL_Window*) { l.models_3d = 2; }},
        {"width 239", [](orvane_time_trial_host_launch& l, SDL_Window*) { l.logical_width = 239; }},
        {"width 1025", [](orvane_time_trial_host_launch& l, SDL_Window*) { l.logical_width = 1025; }},
        {"window alone", [](orvane_time_trial_host_launch& l, SDL_Window* w) { l.window = w; }},
        {"set_paused alone", [](orvane_time_trial_host_launch& l, SDL_Window*) { l.callbacks.set_paused = ok_callback; }},
        {"render alone", [](orvane_time_trial_host_launch& l, SDL_Window*) { l.callbacks.render = ok_render; }},
        {"intro hold without audio", [](orvane_time_trial_host_launch& l, SDL_Window*) { l.intro_hold_ticks = 244; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orvane_time_trial_host_launch launch = *launch_;
        c.change(launch, window);
        EXPECT_EQ(orvane_time_trial_host_begin(&launch), nullptr);
    }
}

TEST_F(TimeTrialHost, ModernMenusWithoutTheMenuHostCallsAreRefused) {
    launch_->modern_menus = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_time_trial_host_begin(launch_.get()), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Time Trial modern menus need the menu host calls"),
              std::string::npos);
}

TEST_F(TimeTrialHost, RequestedMissingGhostFailsBegin) {
    launch_->ghost_requested = 1;
    launch_->ghost_slot = 2;
    testing::internal::CaptureStdout();
    EXPECT_EQ(orvane_time_trial_host_begin(launch_.get()), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "course=1 mode=Time Trial state=selected ghost unavailable slot=2"),
              std::string::npos);
}

TEST_F(TimeTrialHost, BeginsWithoutGhostAndEndsCleanly) {
    orvane_time_trial_host* host = orvane_time_trial_host_begin(launch_.get());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->ghost_active, 0u);
    EXPECT_NE(std::string(SDL_GetWindowTitle(host->window)).find("no saved ghost"), std::string::npos);
    EXPECT_EQ(host->frame.width, 240u);
    EXPECT_EQ(host->frame.pixels, host->native_pixels);
    EXPECT_EQ(std::string(host->personal_best_path), kit_.data + "course-1-solo.pb");
    EXPECT_EQ(std::string(host->ghost_path), kit_.data + "course-1-solo.ghost");
    orvane_time_trial_host_result result{};
    EXPECT_EQ(orvane_time_trial_host_end(host, &result), 0);
    EXPECT_EQ(orvane_time_trial_host_end(nullptr, nullptr), 1);
}

// One step of the host's developer clock through its menu ticks; false when the host stopped.
bool menu_tick(orvane_time_trial_host* host) {
    host->developer_clock_ns += ORVANE_TIME_TRIAL_DEVELOPER_FRAME_NS;
    uint32_t due = 0;
    return trial_advance_presentation_ticks(host, host->developer_clock_ns, &due) == 1;
}

// Menu ticks until the condition holds, at most `limit`; false when it never did.
template <typename Condition>
bool ticks_until(orvane_time_trial_host* host, Condition condition, int limit = 60) {
    for (int i = 0; i < limit && !condition(); ++i)
        if (!menu_tick(host)) return false;
    return condition();
}

// Back on the ghost prompt, Escape as X and the system back key (the gamepad's back buttons read
// the same table), unwinds it a step a press in the menu ticks: the question, the erase list, the
// prompt; then back leaves the results for the course page.
TEST_F(TimeTrialHost, BackUnwindsTheGhostPromptThenLeaves) {
    for (const menu_back_input& input : menu_back_inputs(0)) {
        if (input.down.type != SDL_EVENT_KEY_DOWN) continue;  // this host has no gamepad here
        SCOPED_TRACE(input.name);
        orvane_time_trial_host* host = orvane_time_trial_host_begin(launch_.get());
        ASSERT_NE(host, nullptr);
        host->race.runtime.session.phase = ORVANE_RACE_PHASE_FINISHED;
        host->results_shown = 1;
        host->ghost_prompt_open = 1;
        host->ghost_save.erase_list_open = 1;
        host->ghost_save.stored_count = 1;  // a list with a ghost stays open
        host->ghost_save.confirm_open = 1;
        menu_tick(host);  // the menus' clock starts
        // A tap between two ticks (down and up before the tick reads them), then a tick without it.
        auto back = [&] {
            orvane_time_trial_host_event(host, &input.down);
            if (input.up.type) orvane_time_trial_host_event(host, &input.up);
            menu_tick(host);
            menu_tick(host);
        };
        back();
        EXPECT_EQ(host->ghost_save.confirm_open, 0);
        EXPECT_EQ(host->ghost_save.erase_list_open, 1);
        EXPECT_EQ(host->done, 0u);
        back();
        EXPECT_EQ(host->ghost_save.erase_list_open, 0);
        EXPECT_EQ(host->done, 0u);
        for (int i = 0; i < 2 && !host->done; ++i) back();
        EXPECT_EQ(host->done, 1u);
        EXPECT_EQ(orvane_time_trial_host_frame(host), 1);
        orvane_time_trial_host_result result{};
        EXPECT_EQ(orvane_time_trial_host_end(host, &result), 0);
        EXPECT_EQ(result.return_to_menu, 1u);
        EXPECT_EQ(result.return_target, 1u);
        EXPECT_EQ(result.finished, 0u);
    }
}

// A graphics host that counts the edits the pause menu's graphics page asks for.
struct graphics_edits {
    orvane_settings settings{};
    int steps = 0;
};
const orvane_settings* current_settings(void* context) { return &static_cast<graphics_edits*>(context)->settings; }
const orvane_settings* count_step(void* context, uint32_t, int, const char**) {
    auto* edits = static_cast<graphics_edits*>(context);
    ++edits->steps;
    return &edits->settings;
}

// The audio's lead (the intro hold) keeps a begun race from ticking for 244 ticks: its starting
// picture shows meanwhile, not black, and no race tick runs; then the race ticks on from it. The
// launch carries the course's scene, as the shell's does.
TEST_F(TimeTrialHost, TheIntroHoldShowsTheStartingPictureWithoutATick) {
    orvane_content_selection selection{};
    ASSERT_EQ(orvane_content_registry_select(&kit_.pack->view, FIXTURE_PACK_COURSE_ID, 1, &selection),
              ORVANE_CONTENT_OK);
    auto store = std::make_unique<orvane_presentation_store>();
    auto presentation = std::make_unique<orvane_presentation>();
    ASSERT_EQ(orvane_course_open_presentation(&kit_.pack->view, &selection, kit_.race.get(), kit_.rules.get(),
                                              store.get(), presentation.get(), 0),
              0);
    const orvane_driver_tables& tables = kit_.rules->driver_tables;
    ASSERT_TRUE(orvane_race_scene_from_presentation(&launch_->scene, presentation.get(), tables.sine,
                                                    tables.sine_count, nullptr));
    launch_->callbacks.set_paused = ok_callback;
    launch_->callbacks.render = ok_render;
    launch_->intro_hold_ticks = 244;
    orvane_time_trial_host* host = orvane_time_trial_host_begin(launch_.get());
    ASSERT_NE(host, nullptr);
    const orvane_software_frame& frame = host->frame;
    auto lit = [&frame] {
        const size_t scale = frame.scale ? frame.scale : 1;
        const size_t count = size_t(frame.width) * frame.height * scale * scale;
        return size_t(std::count_if(frame.pixels, frame.pixels + count, [](uint32_t p) { return (p & 0xFFFFFFu) != 0; }));
    };
    const size_t half = size_t(frame.width) * frame.height / 2;
    for (int i = 0; i < 30; ++i) ASSERT_EQ(orvane_time_trial_host_frame(host), 0) << host->failure;
    ASSERT_GT(host->intro_hold, 0u);
    EXPECT_EQ(host->replay_tick, 0u) << "no race tick inside the hold";
    EXPECT_GT(lit(), half) << "the hold shows the course";
    EXPECT_TRUE(ticks_until(
        host, [host] { return host->intro_hold == 0; }, 400));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(orvane_time_trial_host_frame(host), 0) << host->failure;
    EXPECT_EQ(host->race_started, 1u);
    EXPECT_GT(host->replay_tick, 0u);
    EXPECT_GT(lit(), half);
    EXPECT_EQ(orvane_time_trial_host_end(host, nullptr), 0);
}

TEST_F(TimeTrialHost, EscapePausesTheRaceAndGoesBackOnItsMenu) {
    launch_->callbacks.set_paused = ok_callback;
    launch_->callbacks.render = ok_render;
    graphics_edits edits;
    orvane_settings_defaults(&edits.settings);
    launch_->graphics = {&edits, current_settings, count_step};
    orvane_time_trial_host* host = orvane_time_trial_host_begin(launch_.get());
    ASSERT_NE(host, nullptr);
    const SDL_Event escape = key_event(SDL_SCANCODE_ESCAPE, true);
    const SDL_Event escape_up = key_event(SDL_SCANCODE_ESCAPE, false);

    // Racing: Escape opens the pause menu; the race stays.
    orvane_time_trial_host_event(host, &escape);
    orvane_time_trial_host_event(host, &escape_up);
    EXPECT_EQ(host->pause_open, 1u);
    EXPECT_EQ(host->race.paused, 1);
    EXPECT_EQ(host->done, 0u);
    // On the menu, Escape is its footer's Resume: Continue, once the menu has opened.
    orvane_time_trial_host_event(host, &escape);
    orvane_time_trial_host_event(host, &escape_up);
    EXPECT_EQ(host->pause_back_request, 1);
    ASSERT_TRUE(ticks_until(host, [&] { return host->pause_menu.opening_timer >= 11; }));
    EXPECT_EQ(host->pause_open, 1u) << "nothing is chosen during the opening";
    ASSERT_TRUE(ticks_until(host, [&] { return host->pause_open == 0; })) << host->failure;
    EXPECT_EQ(host->race.paused, 0);
    EXPECT_EQ(host->done, 0u);

    // From the graphics page (Tab opens it), Escape steps back to the items, then resumes.
    orvane_time_trial_host_event(host, &escape);
    orvane_time_trial_host_event(host, &escape_up);
    ASSERT_TRUE(ticks_until(host, [&] { return host->pause_menu.opening_timer >= 12; }));
    const SDL_Event tab = key_event(SDL_SCANCODE_TAB, true), tab_up = key_event(SDL_SCANCODE_TAB, false);
    orvane_time_trial_host_event(host, &tab);
    ASSERT_TRUE(ticks_until(host, [&] { return host->pause_menu.graphics.open != 0; }));
    orvane_time_trial_host_event(host, &tab_up);
    orvane_time_trial_host_event(host, &escape);
    orvane_time_trial_host_event(host, &escape_up);
    EXPECT_EQ(host->pause_menu.graphics.open, 0);
    EXPECT_EQ(host->pause_back_request, 0);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(menu_tick(host));
    EXPECT_EQ(edits.steps, 0) << "Back edits no setting";
    EXPECT_EQ(host->pause_open, 1u) << "the items show again";
    orvane_time_trial_host_event(host, &escape);
    ASSERT_TRUE(ticks_until(host, [&] { return host->pause_open == 0; }));
    EXPECT_EQ(host->done, 0u);

    // A race held paused with no menu over it (restarted while the window had no focus): Escape
    // opens the menu instead of waiting on one that is not there.
    host->focused = 0;
    const SDL_Event restart = key_event(SDL_SCANCODE_R, true), restart_up = key_event(SDL_SCANCODE_R, false);
    orvane_time_trial_host_event(host, &restart);
    orvane_time_trial_host_event(host, &restart_up);
    host->focused = 1;
    ASSERT_EQ(host->race.paused, 1);
    ASSERT_EQ(host->pause_open, 0u);
    orvane_time_trial_host_event(host, &escape);
    orvane_time_trial_host_event(host, &escape_up);
    EXPECT_EQ(host->pause_open, 1u);
    EXPECT_EQ(host->pause_back_request, 0);
    orvane_time_trial_host_event(host, &escape);
    ASSERT_TRUE(ticks_until(host, [&] { return host->pause_open == 0; }));
    EXPECT_EQ(host->race.paused, 0);

    // At the results Escape leaves for the course page.
    host->race.runtime.session.phase = ORVANE_RACE_PHASE_FINISHED;
    host->results_shown = 1;
    orvane_time_trial_host_event(host, &escape);
    EXPECT_EQ(host->done, 1u);
    orvane_time_trial_host_result result{};
    EXPECT_EQ(orvane_time_trial_host_end(host, &result), 0);
    EXPECT_EQ(result.return_to_menu, 1u);
    EXPECT_EQ(result.return_target, 1u);
}

// With Escape pausing the race, the race is left from the pause menu's rows: Down to the row, then
// Return, all as key events; each row leaves for its page, and no row is chosen on the way.
TEST_F(TimeTrialHost, ThePauseRowsEscapeOpenedLeaveForTheirPages) {
    const struct {
        const char* row;
        int downs;
        uint32_t target;
    } rows[] = {{"Change Course", 2, 1}, {"Change Driver", 3, 2}, {"Quit", 4, 3}};
    launch_->callbacks.set_paused = ok_callback;
    launch_->callbacks.render = ok_render;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        orvane_time_trial_host* host = orvane_time_trial_host_begin(launch_.get());
        ASSERT_NE(host, nullptr);
        auto tap = [&](SDL_Scancode key) {
            const SDL_Event down = key_event(key, true), up = key_event(key, false);
            orvane_time_trial_host_event(host, &down);
            ASSERT_TRUE(menu_tick(host));
            orvane_time_trial_host_event(host, &up);
            ASSERT_TRUE(menu_tick(host));
        };
        tap(SDL_SCANCODE_ESCAPE);
        ASSERT_EQ(host->pause_open, 1u);
        ASSERT_TRUE(ticks_until(host, [&] { return host->pause_menu.opening_timer >= 12; }));
        for (int i = 0; i < r.downs; ++i) tap(SDL_SCANCODE_DOWN);
        EXPECT_EQ(host->done, 0u) << "moving over the rows chooses none";
        EXPECT_EQ(host->pause_menu.cursor, uint8_t(r.downs));
        const SDL_Event enter = key_event(SDL_SCANCODE_RETURN, true);
        orvane_time_trial_host_event(host, &enter);
        for (int i = 0; i < 4 && menu_tick(host);) ++i;  // the ticks stop once the host is done
        EXPECT_EQ(host->failed, 0u) << host->failure;
        EXPECT_EQ(host->done, 1u);
        orvane_time_trial_host_result result{};
        EXPECT_EQ(orvane_time_trial_host_end(host, &result), 0);
        EXPECT_EQ(result.return_to_menu, 1u);
        EXPECT_EQ(result.return_target, r.target);
        EXPECT_EQ(result.finished, 0u);
    }
}

TEST_F(TimeTrialHost, KeyRepeatsToggleNothing) {
    orvane_time_trial_host* host = orvane_time_trial_host_begin(launch_.get());
    ASSERT_NE(host, nullptr);
    const SDL_Event escape_repeat = key_event(SDL_SCANCODE_ESCAPE, true, true);
    orvane_time_trial_host_event(host, &escape_repeat);
    EXPECT_EQ(host->done, 0u);
    const SDL_Event restart_repeat = key_event(SDL_SCANCODE_R, true, true);
    host->new_best = 1;
    orvane_time_trial_host_event(host, &restart_repeat);
    EXPECT_EQ(host->new_best, 1u);
    const SDL_Event p_down = key_event(SDL_SCANCODE_P, true);
    orvane_time_trial_host_event(host, &p_down);
    EXPECT_EQ(host->menu_input.actions.held, ORVANE_MENU_PAUSE);
    const SDL_Event p_up = key_event(SDL_SCANCODE_P, false);
    orvane_time_trial_host_event(host, &p_up);
    EXPECT_EQ(host->menu_input.actions.held, 0);
    EXPECT_EQ(orvane_time_trial_host_end(host, nullptr), 0);
}

int g_paused_calls = 0;
int g_last_paused = -1;
int count_paused(void*, int paused) {
    ++g_paused_calls;
    g_last_paused = paused;
    return 1;
}

TEST_F(TimeTrialHost, FocusLossPausesWithoutCatchUpAndOnlyRacesOpenThePauseMenu) {
    launch_->callbacks.set_paused = count_paused;
    launch_->callbacks.render = ok_render;
    for (int finished = 0; finished <= 1; ++finished) {
        SCOPED_TRACE(finished ? "finished" : "racing");
        orvane_time_trial_host* host = orvane_time_trial_host_begin(launch_.get());
        ASSERT_NE(host, nullptr);
        if (finished) host->race.runtime.session.phase = ORVANE_RACE_PHASE_FINISHED;
        g_paused_calls = 0;
        SDL_Event lost{};
        lost.type = SDL_EVENT_WINDOW_FOCUS_LOST;
        orvane_time_trial_host_event(host, &lost);
        EXPECT_EQ(host->focused, 0u);
        EXPECT_EQ(g_paused_calls, 1);
        EXPECT_EQ(g_last_paused, 1);
        EXPECT_EQ(host->pause_open, finished ? 0u : 1u);
        EXPECT_EQ(host->race.paused, finished ? 0 : 1);
        // Frames while away run no race tick, however long the absence.
        if (!finished) {
            const uint32_t ticks = host->replay_tick;
            for (int i = 0; i < 20; ++i) EXPECT_EQ(orvane_time_trial_host_frame(host), 0);
            EXPECT_EQ(host->replay_tick, ticks);
        }
        EXPECT_EQ(orvane_time_trial_host_end(host, nullptr), 0);
    }
}

TEST_F(TimeTrialHost, AidFramesTimeOut) {
    orvane_time_trial_host* host = orvane_time_trial_host_begin(launch_.get());
    ASSERT_NE(host, nullptr);
    host->aid_frames = ORVANE_TIME_TRIAL_AID_FRAME_LIMIT;
    testing::internal::CaptureStdout();
    EXPECT_EQ(orvane_time_trial_host_frame(host), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Time Trial course=1 input aid timed out"),
              std::string::npos);
    // SDL's last error has nothing to do with this failure: end says the host's own step.
    SDL_SetError("stale SDL text");
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_time_trial_host_end(host, nullptr), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "recovered Time Trial presentation failed: input aid timed out\n");
}

TEST_F(TimeTrialHost, InvalidFinishedResultIsRejected) {
    orvane_time_trial_host* host = orvane_time_trial_host_begin(launch_.get());
    ASSERT_NE(host, nullptr);
    // A finish without laps does not add up.
    host->race.runtime.session.phase = ORVANE_RACE_PHASE_FINISHED;
    host->redraw = 1;
    testing::internal::CaptureStderr();
    const orvane_time_trial_frame_clock clock{0, 1};
    EXPECT_EQ(trial_frame_present(host, &clock), 0);
    EXPECT_EQ(host->failed, 1u);
    SDL_SetError("stale SDL text");
    EXPECT_EQ(orvane_time_trial_host_end(host, nullptr), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("rejected invalid finished Time Trial result"), std::string::npos);
    EXPECT_NE(err.find("recovered Time Trial presentation failed: rejected invalid finished result\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("stale"), std::string::npos);
}

// A finished three-lap race whose laps add up: what the results accept.
void finish_race(orvane_time_trial_host* host) {
    orvane_race_session& s = host->race.runtime.session;
    s.phase = ORVANE_RACE_PHASE_FINISHED;
    s.lap_started = 1;
    s.lap_count = 3;
    s.laps_completed = 3;
    s.lap_ticks[0] = 1000;
    s.lap_ticks[1] = 1100;
    s.lap_ticks[2] = 1200;
    host->race.mushrooms_remaining = 0;
    host->race.driver.item_requests_b2 = 0;
    host->redraw = 1;
}

TEST_F(TimeTrialHost, PersonalBestWriteFailureIsSaidAndTheRunGoesOn) {
    orvane_time_trial_host* host = orvane_time_trial_host_begin(launch_.get());
    ASSERT_NE(host, nullptr);
    // A folder where the personal-best file should be: the write cannot replace it.
    const std::string pb = host->personal_best_path;
    ASSERT_FALSE(pb.empty());
    std::filesystem::create_directories(pb + "/blocker");
    finish_race(host);
    testing::internal::CaptureStderr();
    const orvane_time_trial_frame_clock clock{0, 1};
    EXPECT_EQ(trial_frame_present(host, &clock), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("failed to save personal best: " + pb), std::string::npos) << err;
    EXPECT_EQ(host->failed, 0u);
    EXPECT_EQ(host->results_shown, 1u);
    EXPECT_TRUE(std::filesystem::is_directory(pb));
    orvane_time_trial_host_result result{};
    EXPECT_EQ(orvane_time_trial_host_end(host, &result), 0);
    EXPECT_EQ(result.finished, 1u);
    EXPECT_EQ(result.ticks, 3300u);
}

TEST_F(TimeTrialHost, GhostSaveAidWithoutACandidateSaysWhatFailed) {
    setenv("TOVA_AID_TT_SAVE_GHOST", "1", 1);
    orvane_time_trial_host* host = orvane_time_trial_host_begin(launch_.get());
    unsetenv("TOVA_AID_TT_SAVE_GHOST");
    ASSERT_NE(host, nullptr);
    finish_race(host);  // laps that add up, but no ghost record behind them
    const orvane_time_trial_frame_clock clock{0, 1};
    ASSERT_EQ(trial_frame_present(host, &clock), 1);
    host->ghost_prompt_open = 1;
    host->ghost_save.status = 1;  // as the prompt says when the race left no ghost candidate
    testing::internal::CaptureStdout();
    // Presentation ticks alone: the aid gives up on the open prompt at the first one.
    uint32_t ticks = 0;
    for (uint64_t i = 1; i <= 10 && !host->failed; ++i)
        trial_advance_presentation_ticks(host, i * ORVANE_TIME_TRIAL_DEVELOPER_FRAME_NS * 2, &ticks);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(host->failed, 1u);
    EXPECT_NE(out.find("course=1 mode=Time Trial state=ghost-save aid failed status=1 record_valid=1"),
              std::string::npos)
        << out;
    SDL_ClearError();  // an empty last error, as no SDL call failed
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_time_trial_host_end(host, nullptr), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "recovered Time Trial presentation failed: ghost-save aid failed with ghost save status 1\n");
}

TEST_F(TimeTrialHost, PersonalBestIsWrittenWhenThePathIsFree) {
    orvane_time_trial_host* host = orvane_time_trial_host_begin(launch_.get());
    ASSERT_NE(host, nullptr);
    const std::string pb = host->personal_best_path;
    finish_race(host);
    const orvane_time_trial_frame_clock clock{0, 1};
    EXPECT_EQ(trial_frame_present(host, &clock), 1);
    EXPECT_EQ(host->failed, 0u);
    EXPECT_TRUE(std::filesystem::is_regular_file(pb));
    EXPECT_EQ(host->personal_bests.rows[0].ticks, 3300u);
    EXPECT_EQ(orvane_time_trial_host_end(host, nullptr), 0);
}

TEST_F(TimeTrialHost, MobileResultsAidLeavesNoHiddenPauseAndSendsBack) {
    orvane_time_trial_host* host = orvane_time_trial_host_begin(launch_.get());
    ASSERT_NE(host, nullptr);
    finish_race(host);
    const orvane_time_trial_frame_clock clock{0, 1};
    ASSERT_EQ(trial_frame_present(host, &clock), 1);
    host->results_flow.state = 11;  // the results menu's selection
    setenv("TOVA_AID_MOBILE_RESULTS", "1", 1);
    // The trip to the background and back is queued; the next frame lives through it.
    EXPECT_EQ(trial_frame_input_aid(host), 1);
    EXPECT_EQ(host->mobile_aid_stage, 1);
    EXPECT_EQ(orvane_time_trial_host_frame(host), 0);
    unsetenv("TOVA_AID_MOBILE_RESULTS");
    EXPECT_EQ(host->focused, 1u);
    EXPECT_EQ(host->race.paused, 0);
    EXPECT_EQ(host->pause_open, 0u);
    // Back was sent and waits for the selection to take it as Change Course.
    EXPECT_EQ(host->mobile_aid_stage, 2);
    EXPECT_EQ(host->failed, 0u);
    EXPECT_EQ(orvane_time_trial_host_end(host, nullptr), 0);
}

// The modern menu host's calls as a link-time double: the results cards and the frames they
// were handed are kept.
struct modern_double {
    int object = 0;
    uint32_t results_presented = 0;
    orvane_race_results_card card{};
    std::string capture;
    uint32_t frame_first_pixel = 0;
};
modern_double* modern = nullptr;

orvane_race_menu_calls modern_calls(modern_double* d) {
    modern = d;
    orvane_race_menu_calls c{};
    c.create = [](void*) -> void* { return &modern->object; };
    c.event = [](void*, const SDL_Event*) {};
    c.present_pause = [](void*, SDL_Renderer*, const orvane_software_frame*, int, const orvane_pause_menu*,
                         const char*, const char*) { return 1; };
    c.pause_closed = [](void*) {};
    c.present_results = [](void*, SDL_Renderer*, const orvane_software_frame* frame, int,
                           const orvane_race_results_card* card, const char* capture) {
        ++modern->results_presented;
        modern->card = *card;
        modern->capture = capture ? capture : "";
        modern->frame_first_pixel = frame->pixels[0];
        return 1;
    };
    c.results_closed = [](void*) {};
    c.present_transition = [](void*, SDL_Renderer*, const orvane_software_frame*, int, const orvane_race_entry_card*,
                              const char*) { return 1; };
    c.write_ppm = [](void*, const char*) { return 1; };
    c.close = [](void*) {};
    return c;
}

// The ghost-save prompt over the modern results: its status, the erase list of a full library
// and the yes/no question, each with its texts, row, choices and capture name.
TEST_F(TimeTrialHost, ModernGhostPromptShowsItsStatusEraseListAndQuestion) {
    modern_double d;
    launch_->modern_menus = 1;
    launch_->menu_calls = modern_calls(&d);
    orvane_time_trial_host* host = orvane_time_trial_host_begin(launch_.get());
    ASSERT_NE(host, nullptr);
    finish_race(host);
    const orvane_time_trial_frame_clock clock{0, 1};
    ASSERT_EQ(trial_frame_present(host, &clock), 1);
    ASSERT_EQ(d.capture, "tt-laps-modern");
    host->ghost_library.courses[9] = 42;
    struct prompt_case {
        uint32_t status;
        uint8_t erase_list, erase_failed, confirm, yes, replace;
        const char* subtitle;
        const char* message;
        const char* row;  // the one row's name and text, or null for the lap rows beneath
        const char* row_text;
        const char* hint;
        const char* capture;
    };
    const char* const save_hint = "Enter / A: Save   Esc / B: Close";
    const char* const erase_hint = "Up/Down: Choose   Enter / A: Erase   Esc / B: Back";
    const char* const confirm_hint = "Left/Right: Choose   Enter / A: OK   Esc / B: Back";
    const prompt_case cases[] = {
        {0, 0, 0, 0, 0, 0, "Lap Times", "Confirm to save this race's ghost.", nullptr, nullptr, save_hint, "tt-ghost-modern"},
        {1, 0, 0, 0, 0, 0, "Lap Times", "Ghost recording unavailable", nullptr, nullptr, save_hint, "tt-ghost-modern"},
        {3, 0, 0, 0, 0, 0, "Lap Times", "Save failed. Confirm to retry.", nullptr, nullptr, save_hint, "tt-ghost-modern"},
        {4, 0, 0, 0, 0, 0, "Lap Times", "Ghost saved", nullptr, nullptr, save_hint, "tt-ghost-modern"},
        {2, 1, 0, 0, 0, 0, "Ghost Storage Full", "Select a ghost to erase; its times are kept.", "Course 42", "10 / 10",
         erase_hint, "tt-ghost-full-modern"},
        {2, 1, 1, 0, 0, 0, "Ghost Storage Full", "Erase failed. Confirm to retry.", "Course 42", "10 / 10", erase_hint,
         "tt-ghost-full-modern"},
        {2, 1, 0, 1, 1, 0, "Ghost Storage Full", "Erase this ghost? Times are kept.", "Course 42", "10 / 10",
         confirm_hint, "tt-ghost-prompt-modern"},
        {0, 0, 0, 1, 0, 1, "Lap Times", "Replace this course's ghost?", nullptr, nullptr, confirm_hint,
         "tt-ghost-prompt-modern"},
        {0, 0, 0, 1, 1, 0, "Lap Times", "Save this ghost?", nullptr, nullptr, confirm_hint, "tt-ghost-prompt-modern"},
    };
    for (const prompt_case& c : cases) {
        SCOPED_TRACE(c.message);
        host->ghost_prompt_open = 1;
        host->ghost_save = orvane_time_trial_ghost_save_prompt{};
        host->ghost_save.status = c.status;
        host->ghost_save.stored_count = 12;  // more than the library shows
        host->ghost_save.erase_cursor = 9;
        host->ghost_save.erase_list_open = c.erase_list;
        host->ghost_save.erase_failed = c.erase_failed;
        host->ghost_save.confirm_open = c.confirm;
        host->ghost_save.confirm_yes = c.yes;
        host->ghost_save.replace = c.replace;
        host->redraw = 1;
        ASSERT_EQ(trial_frame_present(host, &clock), 1);
        const orvane_race_results_card& card = d.card;
        EXPECT_STREQ(card.title, "Save Ghost");
        EXPECT_STREQ(card.subtitle, c.subtitle);
        EXPECT_STREQ(card.message, c.message);
        EXPECT_STREQ(card.hint, c.hint);
        EXPECT_EQ(d.capture, c.capture);
        if (c.row) {
            ASSERT_EQ(card.row_count, 1u);
            EXPECT_STREQ(card.rows[0].name, c.row);
            EXPECT_STREQ(card.rows[0].time, c.row_text);
            EXPECT_EQ(card.rows[0].highlight, 1);
        } else {
            EXPECT_EQ(card.row_count, 4u) << "three laps and the total stay beneath";
        }
        if (c.confirm) {
            ASSERT_EQ(card.action_count, 2u);
            EXPECT_STREQ(card.action_labels[0], "No");
            EXPECT_STREQ(card.action_labels[1], "Yes");
            EXPECT_EQ(card.selection, c.yes ? 1u : 0u);
        } else {
            EXPECT_EQ(card.action_count, 0u);
        }
    }
    EXPECT_EQ(orvane_time_trial_host_end(host, nullptr), 0);
}

// Once the modern results cover the race, a frame neither takes a new snapshot nor draws the
// race: the results keep the frame they froze. Their clock counts presentation ticks, with the
// modern menus only.
TEST_F(TimeTrialHost, ModernResultsCoverTheRaceAndCountPresentationTicks) {
    for (uint8_t modern_menus = 0; modern_menus <= 1; ++modern_menus) {
        SCOPED_TRACE(modern_menus ? "modern" : "classic");
        modern_double d;
        launch_->modern_menus = modern_menus;
        launch_->menu_calls = modern_menus ? modern_calls(&d) : orvane_race_menu_calls{};
        orvane_time_trial_host* host = orvane_time_trial_host_begin(launch_.get());
        ASSERT_NE(host, nullptr);
        finish_race(host);
        constexpr uint32_t marker = 0x00ABCDEFu;  // no drawing leaves it
        host->frame.pixels[0] = marker;
        const orvane_time_trial_frame_clock clock{0, 1};
        ASSERT_EQ(trial_frame_present(host, &clock), 1);
        EXPECT_NE(host->frame.pixels[0], marker) << "the finish frame is drawn";
        uint32_t ticks = 0, total = 0;
        for (uint64_t i = 1; i <= 6; ++i) {
            ASSERT_EQ(trial_advance_presentation_ticks(host, i * ORVANE_TIME_TRIAL_DEVELOPER_FRAME_NS * 2, &ticks), 1);
            total += ticks;
        }
        ASSERT_GT(total, 0u);
        EXPECT_EQ(host->results_ticks, modern_menus ? total : 0u);
        host->frame.pixels[0] = marker;
        host->snapshot.total_ticks = 1;  // a snapshot taken again would put the race's back
        host->redraw = 1;
        ASSERT_EQ(trial_frame_present(host, &clock), 1);
        if (modern_menus) {
            EXPECT_EQ(d.results_presented, 2u);
            EXPECT_EQ(d.frame_first_pixel, marker) << "the covered race is not drawn";
            EXPECT_EQ(host->snapshot.total_ticks, 1u) << "nor snapshot";
            EXPECT_EQ(d.card.tick, total);
        } else {
            EXPECT_NE(host->frame.pixels[0], marker);
            EXPECT_EQ(host->snapshot.total_ticks, 3300u);
        }
        EXPECT_EQ(orvane_time_trial_host_end(host, nullptr), 0);
    }
}

// The 3D models setting gives the race scene the host's 3D scene and model catalog; a catalog
// that cannot be read is said once and leaves the catalog empty, so every sprite stays a
// billboard over the 3D ground. Without the setting neither is handed on and nothing is said.
TEST_F(TimeTrialHost, TheModelsSettingOpensTheCatalogBesideTheScene) {
    const struct {
        const char* name;
        uint8_t models;
        bool refuse;
    } cases[] = {{"billboards", 0, false}, {"models", 1, false}, {"unreadable catalog", 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launch_->models_3d = c.models;
        g_refuse_catalog = c.refuse;
        testing::internal::CaptureStderr();
        orvane_time_trial_host* host = orvane_time_trial_host_begin(launch_.get());
        const std::string err = testing::internal::GetCapturedStderr();
        g_refuse_catalog = false;
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(err.find("Optional model catalog unavailable; using billboard art.\n") != std::string::npos,
                  c.refuse)
            << err;
        EXPECT_EQ(host->launch.scene.scene_3d, c.models ? &host->scene_3d : nullptr);
        EXPECT_EQ(host->launch.scene.model_catalog, c.models ? &host->model_catalog : nullptr);
        EXPECT_EQ(host->model_catalog.count, 0u) << "menus.pack binds no model";
        EXPECT_EQ(orvane_time_trial_host_frame(host), 0);
        EXPECT_EQ(host->failed, 0u);
        EXPECT_EQ(orvane_time_trial_host_end(host, nullptr), 0);
    }
}

const orvane_race_rules* g_ghost_rules = nullptr;
int ghost_rules_of(void*, uint32_t, uint32_t, const orvane_race_rules** out, void*) {
    *out = g_ghost_rules;
    return 1;
}

TEST_F(TimeTrialHost, SavedGhostIsLoadedRacedAndNamedInTheTitle) {
    // Where the course's ghost lives and under which key, from a host without one.
    orvane_time_trial_host* first = orvane_time_trial_host_begin(launch_.get());
    ASSERT_NE(first, nullptr);
    const std::string path = first->ghost_path;
    const orvane_time_trial_record_key key = first->snapshot.record_key;
    EXPECT_EQ(orvane_time_trial_host_end(first, nullptr), 0);

    // A finished run of character 1 (driver slot 0): a few seconds of accelerating, then nothing.
    auto record = std::make_unique<orvane_time_trial_ghost_record>();
    orvane_time_trial_ghost_record_init(record.get(), 0, 1);
    orvane_time_trial_ghost_encoder encoder{};
    ASSERT_EQ(orvane_time_trial_ghost_encoder_init(&encoder, record->stream, sizeof(record->stream)), 1);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(orvane_time_trial_ghost_encoder_append(&encoder, 0x8000), 1);
    orvane_time_trial_ghost_record_set_time(record.get(), 5895);
    auto stored = std::make_unique<orvane_time_trial_ghost_record>();
    ASSERT_EQ(orvane_time_trial_ghost_store_save(path.c_str(), &key, record.get(), stored.get()),
              ORVANE_TIME_TRIAL_STORE_OK);

    g_ghost_rules = kit_.rules.get();
    launch_->prepare_ghost_race = ghost_rules_of;
    launch_->ghost_requested = 1;
    setenv("TOVA_AID_TT_SAVE_GHOST", "1", 1);
    testing::internal::CaptureStdout();
    orvane_time_trial_host* host = orvane_time_trial_host_begin(launch_.get());
    const std::string out = testing::internal::GetCapturedStdout();
    unsetenv("TOVA_AID_TT_SAVE_GHOST");
    ASSERT_NE(host, nullptr);
    EXPECT_NE(out.find("Time Trial ghost loaded: path=" + path + " active=1 ticks=5895"), std::string::npos) << out;
    EXPECT_EQ(host->ghost_active, 1u);
    EXPECT_EQ(host->launch.scene.ghost_model, 1u) << "the ghost's bound model is its driver's";
    EXPECT_NE(std::string(SDL_GetWindowTitle(host->window)).find("| ghost D0 5895 ticks |"), std::string::npos);
    // The ghost races along from the first tick on.
    host->race_started = 1;
    host->intro_hold = 0;
    orvane_frame_scheduler_reset(&host->race_clock, 0, 1);
    ASSERT_EQ(trial_advance_race_ticks(host, 4 * ORVANE_TIME_TRIAL_DEVELOPER_FRAME_NS), 1);
    EXPECT_EQ(host->failed, 0u);
    EXPECT_EQ(orvane_time_trial_host_end(host, nullptr), 0);
}

TEST_F(TimeTrialHost, ResultReplayOneTickOffFailsAndAMatchingOneCounts) {
    for (int off = 0; off <= 1; ++off) {
        SCOPED_TRACE(off ? "one tick off" : "matching");
        orvane_time_trial_host* host = orvane_time_trial_host_begin(launch_.get());
        ASSERT_NE(host, nullptr);
        // A replay whose race has just finished, against a live race that took `off` more ticks.
        host->result_replay_active = 1;
        ASSERT_EQ(orvane_recovered_time_trial_init(&host->result_replay.race, kit_.rules.get()), 0);
        host->result_replay.race.runtime.session.phase = ORVANE_RACE_PHASE_FINISHED;
        host->result_replay.paused = 1;  // the playback tick then only reports the finish
        host->snapshot.total_ticks = static_cast<uint32_t>(off);
        host->developer_clock_ns = 100000000;
        testing::internal::CaptureStderr();
        orvane_frame_scheduler_reset(&host->race_clock, 0, 1);
        EXPECT_EQ(trial_advance_race_ticks(host, host->developer_clock_ns), 1);
        const std::string err = testing::internal::GetCapturedStderr();
        if (off) {
            EXPECT_EQ(host->failed, 1u);
            EXPECT_NE(err.find("finished Time Trial replay time mismatch"), std::string::npos);
        } else {
            EXPECT_EQ(host->failed, 0u);
            EXPECT_EQ(host->result.result_replays, 1u);
            EXPECT_EQ(host->result_replay_active, 0);
        }
        orvane_time_trial_host_end(host, nullptr);
    }
}

TEST(TimeTrialComposition, SpeedometerHiddenFromTheThirdPausedTick) {
    orvane_time_trial_snapshot s{};
    s.phase = 2;
    EXPECT_EQ(trial_speedometer_shown(&s, 0), 1);
    s.paused = 1;
    EXPECT_EQ(trial_speedometer_shown(&s, 1), 1);
    EXPECT_EQ(trial_speedometer_shown(&s, 2), 1);
    EXPECT_EQ(trial_speedometer_shown(&s, 3), 0);
    s.paused = 0;
    s.phase = 3;
    EXPECT_EQ(trial_speedometer_shown(&s, 0), 0);
}

TEST(TimeTrialComposition, HiddenGhostIsNotDrawnAndNoRulesMeansNoBanking) {
    auto player = std::make_unique<orvane_time_trial_snapshot>();
    auto ghost = std::make_unique<orvane_time_trial_snapshot>();
    player->view_yaw = 0x4000;
    player->heading = 0x5000;
    player->driver.steering_response_q8 = 0x0C00;  // hard turn: would lean with a lean table
    player->driver.speed_q16 = 0x40000;
    auto view = std::make_unique<orvane_gp_race_presentation>();
    orvane_race_rules rules{};
    trial_race_view(nullptr, player.get(), ghost.get(), &rules, view.get());
    EXPECT_EQ(view->ghost_visible, 1);
    const uint8_t plain = view->view_frame;
    ghost->driver_hidden = 1;
    trial_race_view(nullptr, player.get(), ghost.get(), &rules, view.get());
    EXPECT_EQ(view->ghost_visible, 0);
    trial_race_view(nullptr, player.get(), ghost.get(), nullptr, view.get());
    EXPECT_EQ(view->ghost_visible, 0);
    // Without rules the turn changes nothing: the plain heading pose.
    player->driver.steering_response_q8 = -0x0C00;
    trial_race_view(nullptr, player.get(), nullptr, nullptr, view.get());
    EXPECT_EQ(view->view_frame, plain);
}

}  // namespace
