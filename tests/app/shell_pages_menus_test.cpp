// The shell's Options, Controls and Enhancements pages over menus.pack: fed with button words
// through the settings tick, with key events through the main loop, and drawn in the classic
// style.
#include "app/game_shell_fixture.h"

#include "app/shell_pages.h"
#include "frontend/buttons.h"
#include "mods/mod_identity.h"
#include "present2d/golden_pictures.h"

namespace {

// These tests drive the shell's pages without a player: they place the app on a page, feed it
// button words or key events, and read the result from its state. The page number is 0 for none, 1
// for Options, 2 for Controls and 3 for Enhancements. An accepted change shows in both the live
// and the saved settings, and a notice tells how the save went. With no settings path the save
// fails but the change stays. The drawing tests at the end render pages into small software frames
// and compare checksums and single pixels.
class ShellPages : public GameShell {
protected:
    // Starts the shell on the title menu with the Options page open.
    void open_options() {
        ASSERT_TRUE(start());
        settle();
        // The page is set directly, so these tests do not depend on the title menu's waiting time,
        // which has a test of its own.
        app->shell_page = 1;
        app->settings_cursor = 0;
    }

    // One tick with the word, then one without, so the next press is new again.
    int press(uint16_t word) {
        // A held button is not a new press, hence the empty tick that follows. That tick must
        // return 1, meaning a page is still open, so this helper does not suit the press that
        // closes the last page.
        int result = game_shell_tick_settings(app, word);
        EXPECT_EQ(game_shell_tick_settings(app, 0), 1) << app->failed_step;
        return result;
    }

    // Sets the cursor without walking to the row, so a test does not depend on the rows above it.
    void on_row(uint32_t row) { app->settings_cursor = row; }
};

TEST_F(ShellPages, OptionsStepTheirRowsAndBothDirectionsStepBack) {
    open_options();
    struct step_case {
        uint32_t row;
        uint32_t from;
        uint16_t word;
        uint32_t expected;
    };
    // Row 4 moves by five and stops at its ends: 50 - 5 = 45, while 3 - 5 stops at 0 and 98 + 5 at
    // 100. With both directions held, left wins. Row 8 wraps from 144 to 0, and row 14 toggles
    // whichever direction is pressed.
    const step_case cases[] = {
        {4, 3, ORVANE_BUTTON_LEFT, 0},
        {4, 98, ORVANE_BUTTON_RIGHT, 100},
        {4, 50, ORVANE_BUTTON_LEFT | ORVANE_BUTTON_RIGHT, 45},
        {8, 144, ORVANE_BUTTON_RIGHT, 0},
        {5, 1000, ORVANE_BUTTON_LEFT, 1},
        {14, 0, ORVANE_BUTTON_LEFT, 1},
        {14, 1, ORVANE_BUTTON_RIGHT, 0},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + " from " + std::to_string(c.from));
        const orvane_setting_id id = game_shell_options_rows[c.row].setting;
        // Only the live settings are seeded, so a saved value that follows the step below was put
        // there by the commit.
        ASSERT_EQ(orvane_setting_set(&app->settings, id, c.from), 1);
        on_row(c.row);
        EXPECT_EQ(press(c.word), 1);
        EXPECT_EQ(orvane_setting_get(&app->settings, id), c.expected);
        EXPECT_EQ(orvane_setting_get(&app->saved_settings, id), c.expected);
        EXPECT_STREQ(app->notice_pointer, "SAVE FAILED - CHANGE ACTIVE THIS SESSION") << "no settings path";
    }
    // Row 14 is the mirror setting: its first case turns the flag on and the last case turns it
    // off again.
    EXPECT_EQ(orvane_mod_identity_mirror(), 0) << "the mirror flag follows the last commit";
    EXPECT_EQ(app->shell_page, 1u);
}

TEST_F(ShellPages, AWindowScaleOutOfRangeIsRefusedWithoutNotice) {
    open_options();
    ASSERT_EQ(orvane_setting_set(&app->settings, ORVANE_SETTING_WINDOW_SCALE, 8), 1);
    const char* notice = nullptr;
    // The scale ends at 8, so 9 is out of range: the commit returns 0 and leaves the notice
    // pointer as it was.
    EXPECT_EQ(game_shell_commit_setting(app, ORVANE_SETTING_WINDOW_SCALE, 9, &notice), 0);
    EXPECT_EQ(notice, nullptr);
    // An old notice is planted so that the null below shows two things: the press cleared it, and
    // the refusal put nothing in its place.
    app->notice_pointer = "SAVED";
    on_row(0);
    press(ORVANE_BUTTON_RIGHT);
    EXPECT_EQ(app->notice_pointer, nullptr);
    EXPECT_EQ(app->settings.window_scale, 8);
}

TEST_F(ShellPages, TheAspectCycleResizesTheWindowExceptForAuto) {
    open_options();
    ASSERT_EQ(orvane_setting_set(&app->settings, ORVANE_SETTING_WINDOW_SCALE, 2), 1);
    ASSERT_EQ(orvane_setting_set(&app->settings, ORVANE_SETTING_ASPECT_WIDTH, 373), 1);
    // A size that scale 2 does not give for either width stepped to below, so a resize cannot go
    // unnoticed.
    ASSERT_TRUE(SDL_SetWindowSize(app->window, 500, 300));
    // Window sizes may change asynchronously in SDL; without waiting, the later size query could
    // still see the old one.
    SDL_SyncWindow(app->window);
    on_row(11);
    press(ORVANE_BUTTON_RIGHT);
    EXPECT_EQ(app->settings.aspect_width, 0);
    int w = 0, h = 0;
    SDL_GetWindowSize(app->window, &w, &h);
    EXPECT_EQ(w, 500) << "auto changes no window";
    EXPECT_EQ(h, 300);
    // The cycle goes from 373 to 0 (auto) and then on to 240, the first step with a definite
    // width.
    press(ORVANE_BUTTON_RIGHT);
    EXPECT_EQ(app->settings.aspect_width, 240);
    SDL_SyncWindow(app->window);
    SDL_GetWindowSize(app->window, &w, &h);
    // Width 240 at scale 2 gives 480, and the height of 160 gives 320.
    EXPECT_EQ(w, 480);
    EXPECT_EQ(h, 320);
}

TEST_F(ShellPages, ARefusedPlatformChangeKeepsTheSettings) {
    open_options();
    SDL_Window* window = app->window;
    app->window = nullptr;  // a window that cannot go fullscreen
    on_row(1);
    ::testing::internal::CaptureStderr();
    press(ORVANE_BUTTON_RIGHT);
    std::string err = ::testing::internal::GetCapturedStderr();
    // The pointer is put back before the checks; the window itself was never touched, so the app
    // has it again whatever they find.
    app->window = window;
    // The pattern needs at least one character after the colon, so a message without a reason
    // fails.
    EXPECT_TRUE(std::regex_search(err, std::regex("^option fullscreen: .+\n$"))) << err;
    EXPECT_STREQ(app->notice_pointer, "OPTION UNAVAILABLE ON THIS DISPLAY");
    EXPECT_EQ(app->settings.fullscreen, 0);
    EXPECT_EQ(app->saved_settings.fullscreen, 0);
    // Settings without an immediate effect here are refused the same way.
    const char* notice = nullptr;
    ::testing::internal::CaptureStderr();
    // Unlike a value out of range, a change that cannot take effect comes back with a notice.
    // Called directly, the commit hands it over through the pointer argument.
    EXPECT_EQ(game_shell_commit_setting(app, ORVANE_SETTING_DRIVING_PROFILE, 1, &notice), 0);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("option driving_profile: "), std::string::npos);
    EXPECT_STREQ(notice, "OPTION UNAVAILABLE ON THIS DISPLAY");
}

TEST_F(ShellPages, ACommitWithASettingsPathSavesIt) {
    open_options();
    const std::string path = (work / "settings.json").string();
    // The path is what turns the failed save of the other tests into "SAVED".
    std::snprintf(app->settings_path, sizeof app->settings_path, "%s", path.c_str());
    on_row(12);
    press(ORVANE_BUTTON_RIGHT);
    EXPECT_STREQ(app->notice_pointer, "SAVED");
    orvane_settings loaded;
    // Reading the file back shows that the value reached the disk and not only the app's two
    // copies.
    ASSERT_EQ(orvane_settings_load(path.c_str(), &loaded, nullptr), 1);
    EXPECT_EQ(loaded.rumble, 1);
}

TEST_F(ShellPages, AMirrorCommitInvalidatesTheMenuRecords) {
    open_options();
    // Both fields get the opposite of what the commit should leave, so the checks below cannot
    // pass by chance.
    app->menu_records_stale = 0;
    app->records_notice = "GHOST RECEIVED - TIMES KEPT";
    on_row(14);
    press(ORVANE_BUTTON_RIGHT);
    EXPECT_EQ(app->settings.mirror_mode, 1);
    EXPECT_EQ(orvane_mod_identity_mirror(), 1);
    EXPECT_EQ(app->menu_records_stale, 1) << "the loaded records are of the other domain now";
    EXPECT_EQ(app->records_notice, nullptr);
    // The second press toggles the mirror off again. The flag is read without the app, so it is
    // left at 0 when the test ends.
    press(ORVANE_BUTTON_RIGHT);
    EXPECT_EQ(orvane_mod_identity_mirror(), 0);
}

TEST_F(ShellPages, OptionsLeadToTheOtherPagesAndBackToTheMenus) {
    open_options();
    press(ORVANE_BUTTON_SELECT);
    EXPECT_EQ(app->shell_page, 3u);
    press(ORVANE_BUTTON_B);
    EXPECT_EQ(app->shell_page, 1u);
    press(ORVANE_BUTTON_A);
    EXPECT_EQ(app->shell_page, 1u) << "A edits bindings only on the stick row";
    for (int i = 0; i < 7; ++i) press(ORVANE_BUTTON_DOWN);
    EXPECT_EQ(app->settings_cursor, 7u);
    // The cursor stops at the last row instead of wrapping: 7 + 20 would be 27, but it stays at
    // 16.
    for (int i = 0; i < 20; ++i) press(ORVANE_BUTTON_DOWN);
    EXPECT_EQ(app->settings_cursor, 16u);
    app->settings_cursor = 5;
    // Start opens Controls from row 5, and the cursor there begins at 0, not at the Options row.
    press(ORVANE_BUTTON_START);
    EXPECT_EQ(app->shell_page, 2u);
    EXPECT_EQ(app->controls_cursor, 0u);
    press(ORVANE_BUTTON_B);
    EXPECT_EQ(app->shell_page, 1u);
    // The tick that closes the page still returns 1 because the page used the word; only the next
    // one returns 0. The press helper expects 1 from both, so the ticks are written out here.
    EXPECT_EQ(game_shell_tick_settings(app, ORVANE_BUTTON_B), 1);
    EXPECT_EQ(app->shell_page, 0u);
    EXPECT_EQ(game_shell_tick_settings(app, 0), 0) << "no page: the flow takes the word";
}

TEST_F(ShellPages, OptionsOpenFromTheTitleMenuOnceItIsReady) {
    ASSERT_TRUE(start());
    settle();
    app->aid_copy.script = "tour";  // aid runs without a script never open the pages
    ASSERT_EQ(app->flow.page, uint32_t(ORVANE_PAGE_TITLE_MENU));
    app->flow.title_cursor = 3;
    app->flow.instant_transitions = 0;
    // One tick short of the 70 that the title menu must have been shown before it opens the page.
    app->flow.page_ticks = 69;
    EXPECT_EQ(game_shell_tick_settings(app, ORVANE_BUTTON_A), 0);
    EXPECT_EQ(app->shell_page, 0u);
    // Releases A. Held over, it would not count as a new press at tick 70.
    game_shell_tick_settings(app, 0);
    app->flow.page_ticks = 70;
    EXPECT_EQ(game_shell_tick_settings(app, ORVANE_BUTTON_A), 1);
    EXPECT_EQ(app->shell_page, 1u);
    EXPECT_EQ(app->notice_pointer, nullptr);

    app->shell_page = 0;
    game_shell_tick_settings(app, 0);
    // With instant transitions the wait is dropped, so even tick 0 opens the page, here with Start
    // instead of A.
    app->flow.page_ticks = 0;
    app->flow.instant_transitions = 1;  // fast menus
    EXPECT_EQ(game_shell_tick_settings(app, ORVANE_BUTTON_START), 1);
    EXPECT_EQ(app->shell_page, 1u);

    app->shell_page = 0;
    game_shell_tick_settings(app, 0);
    app->flow.title_cursor = 2;
    EXPECT_EQ(game_shell_tick_settings(app, ORVANE_BUTTON_A), 0) << "another title entry";
    app->aid_copy.script = nullptr;
    app->flow.title_cursor = 3;
    // The release comes first, so that the refusal below is due to the absent script and not to an
    // A still held.
    game_shell_tick_settings(app, 0);
    EXPECT_EQ(game_shell_tick_settings(app, ORVANE_BUTTON_A), 0) << "an aid run without a script";
}

TEST_F(ShellPages, ControlsCaptureABindingThroughTheLoop) {
    open_options();
    app->shell_page = 2;
    app->controls_cursor = 0;
    EXPECT_EQ(game_shell_tick_settings(app, ORVANE_BUTTON_A), 1);
    EXPECT_EQ(app->capture_active, 1u);
    EXPECT_EQ(app->binding_index, 0u);
    // Return is a menu key: refused, and the capture keeps waiting.
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_RETURN);
    // Key events reach the capture through the main loop, so one pass is run here instead of a
    // settings tick with a word.
    iterate(1);
    EXPECT_STREQ(app->notice_pointer, "RESERVED SYSTEM CONTROL - TRY ANOTHER");
    EXPECT_EQ(app->capture_active, 1u);
    EXPECT_EQ(app->settings.keys[0], 29);
    // Escape cancels.
    push_key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_ESCAPE);
    iterate(1);
    EXPECT_EQ(app->capture_active, 0u);
    EXPECT_EQ(app->notice_pointer, nullptr);
    EXPECT_EQ(app->settings.keys[0], 29);
    EXPECT_EQ(app->shell_page, 2u) << "the Escape went to the capture, not to the page";
}

TEST_F(ShellPages, AHeldAArmsTheCaptureOnce) {
    open_options();
    app->shell_page = 2;
    app->controls_cursor = 3;
    game_shell_tick_settings(app, ORVANE_BUTTON_A);
    EXPECT_EQ(app->capture_active, 1u);
    EXPECT_EQ(app->binding_index, 3u);
    // B would normally leave the page, which makes it a good probe that the capture takes no
    // buttons.
    game_shell_tick_settings(app, ORVANE_BUTTON_A | ORVANE_BUTTON_B);
    EXPECT_EQ(app->shell_page, 2u) << "buttons are ignored while capturing";
    app->capture_active = 0;  // the loop ended the capture
    game_shell_tick_settings(app, ORVANE_BUTTON_A);
    EXPECT_EQ(app->capture_active, 0u) << "still held";
    game_shell_tick_settings(app, 0);
    // After one tick without A, the same button is new again and arms the capture a second time.
    game_shell_tick_settings(app, ORVANE_BUTTON_A);
    EXPECT_EQ(app->capture_active, 1u);
}

TEST_F(ShellPages, SelectRestoresTheDefaultBinding) {
    open_options();
    app->shell_page = 2;
    // Both copies start from 3, so finding 10 in each shows that the restore was committed and not
    // just applied to the live settings.
    ASSERT_EQ(orvane_setting_set(&app->settings, ORVANE_SETTING_PAD_HOP, 3), 1);
    ASSERT_EQ(orvane_setting_set(&app->saved_settings, ORVANE_SETTING_PAD_HOP, 3), 1);
    // Cursor 18 is the pad binding for hop, held in pads[2]. The same index names a pad button in
    // the binding names test.
    app->controls_cursor = 18;
    press(ORVANE_BUTTON_SELECT);
    EXPECT_EQ(app->settings.pads[2], 10);
    EXPECT_EQ(app->saved_settings.pads[2], 10);
    EXPECT_STREQ(app->notice_pointer, "SAVE FAILED - CHANGE ACTIVE THIS SESSION");
    // Five steps from 18 would reach 23; the cursor stops at 19, the last binding.
    for (int i = 0; i < 5; ++i) press(ORVANE_BUTTON_DOWN);
    EXPECT_EQ(app->controls_cursor, 19u);
}

TEST_F(ShellPages, EnhancementsEditTheirRowsAndAnnounceWhatIsMissing) {
    open_options();
    app->shell_page = 3;
    press(ORVANE_BUTTON_SELECT);
    EXPECT_STREQ(app->notice_pointer, "MODS ARE NOT AVAILABLE IN THIS BUILD");
    EXPECT_EQ(app->shell_page, 3u);
    press(ORVANE_BUTTON_RIGHT);
    EXPECT_EQ(app->settings.wide_ui_backgrounds, 1);
    EXPECT_EQ(app->saved_settings.wide_ui_backgrounds, 1);
    press(ORVANE_BUTTON_DOWN);
    EXPECT_EQ(app->notice_pointer, nullptr);
    // This row is refused with its own notice, and neither the active nor the pending profile
    // changes.
    press(ORVANE_BUTTON_RIGHT);
    EXPECT_STREQ(app->notice_pointer, "DRIFT EXTRAS CHANGE IS NOT AVAILABLE IN THIS BUILD");
    EXPECT_EQ(app->settings.driving_profile, 0);
    EXPECT_EQ(app->pending_profile, 0);
    press(ORVANE_BUTTON_DOWN);
    // Left from 0 wraps to 2, and A then steps forward from 2 to 0. Start steps forward too, as
    // the next row shows.
    press(ORVANE_BUTTON_LEFT);
    EXPECT_EQ(app->settings.artwork_lod, 2);
    press(ORVANE_BUTTON_A);
    EXPECT_EQ(app->settings.artwork_lod, 0);
    press(ORVANE_BUTTON_DOWN);
    press(ORVANE_BUTTON_START);
    EXPECT_EQ(app->settings.race_renderer, 1);
    press(ORVANE_BUTTON_DOWN);
    press(ORVANE_BUTTON_RIGHT);
    EXPECT_EQ(app->settings.immersive_camera, 1);
    EXPECT_STREQ(app->notice_pointer, "SAVE FAILED - CHANGE ACTIVE THIS SESSION");
    // The cursor is already on row 4, the last one, so Down leaves it there.
    press(ORVANE_BUTTON_DOWN);
    EXPECT_EQ(app->enhancements_cursor, 4u);
    press(ORVANE_BUTTON_B);
    EXPECT_EQ(app->shell_page, 1u);
}

TEST_F(ShellPages, EffectPresetsAndTheGraphicsHost) {
    open_options();
    // Switching one of the six effects off leaves five on. Entry 5 switches all on unless they are
    // all on already, so a second edit switches all off.
    app->settings.camera_shake = 0;
    EXPECT_STREQ(edit_effects(app, 5), "SAVE FAILED - CHANGE ACTIVE THIS SESSION");
    EXPECT_EQ(app->settings.camera_shake, 1) << "five on: all six on";
    EXPECT_EQ(app->saved_settings.kart_trails, 1);
    edit_effects(app, 5);
    EXPECT_EQ(app->settings.smooth_3d + app->settings.dynamic_camera + app->settings.camera_shake +
                  app->settings.drift_sparks + app->settings.boost_effects + app->settings.kart_trails,
              0) << "six on: all off";
    edit_effects(app, 14);
    EXPECT_EQ(app->settings.hd2d_dof, 1);
    // The single effect was changed first, so preset 1 here comes from this entry.
    edit_effects(app, 13);
    EXPECT_EQ(orvane_settings_hd2d_preset(&app->settings), 1);

    EXPECT_EQ(game_shell_graphics_current(app), &app->settings);
    const char* notice = nullptr;
    // A successful edit returns the live settings and a refused one returns null. Here entry 10
    // steps the preset from 1 to 0.
    EXPECT_EQ(game_shell_graphics_edit(app, 10, 1, &notice), &app->settings);
    EXPECT_EQ(orvane_settings_hd2d_preset(&app->settings), 0);
    EXPECT_STREQ(notice, "SAVE FAILED - CHANGE ACTIVE THIS SESSION");
    ASSERT_EQ(orvane_setting_set(&app->settings, ORVANE_SETTING_RENDER_FPS, 144), 1);
    // The frame rate wraps from 144 to 0, as it does on row 8 of the Options page.
    EXPECT_EQ(game_shell_graphics_edit(app, 8, 1, &notice), &app->settings);
    EXPECT_EQ(app->settings.render_fps, 0);
    ASSERT_EQ(orvane_setting_set(&app->settings, ORVANE_SETTING_WINDOW_SCALE, 1), 1);
    // The earlier edits left a text here; it is cleared so that the null below shows that the
    // refusal wrote none.
    notice = nullptr;
    EXPECT_EQ(game_shell_graphics_edit(app, 1, -1, &notice), nullptr) << "scale 0 is refused";
    EXPECT_EQ(notice, nullptr);
}

TEST_F(ShellPages, BindingNames) {
    orvane_settings s;
    orvane_settings_defaults(&s);
    char name[GAME_SHELL_BINDING_NAME_SIZE];
    ASSERT_EQ(orvane_setting_set(&s, ORVANE_SETTING_KEY_ACCELERATE, 300), 1);
    // Code 300 has no key name, so the number is shown instead.
    binding_name(&s, 0, name);
    EXPECT_STREQ(name, "CODE 300");
    ASSERT_EQ(orvane_setting_set(&s, ORVANE_SETTING_KEY2_ACCELERATE, 221), 1);
    // Index 8 is the second key for accelerate, index 0 being the first. SDL's "Keypad
    // Hexadecimal" is put in capitals and cut to 15 characters.
    binding_name(&s, 8, name);
    EXPECT_STREQ(name, "KEYPAD HEXADECI");
    binding_name(&s, 18, name);
    EXPECT_STREQ(name, "RIGHTSHOULDER");
    binding_name(&s, 1, name);
    EXPECT_STREQ(name, "DOWN");
}

// ---- Drawing ----

const std::map<std::string, uint32_t> goldens = {
    {"shell-options-0", 0xd9e0bf45u},      {"shell-options-5", 0x7d763bc5u},
    {"shell-options-16", 0x7aa5e9c5u},     {"shell-enhancements-1", 0x9f29c4f5u},
    {"shell-bindings-17", 0x5b816d05u},    {"shell-bindings-7-capture", 0x2c9d0c45u},
};

// A 240 by 160 picture that starts opaque black. The frame points into the pixel vector, so a
// copied picture would still draw into the pixels of the first. The vector is declared before the
// frame and is ready when the constructor takes its address.
struct page_picture {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(240 * 160, 0xFF000000u);
    orvane_software_frame frame{};
    explicit page_picture(const orvane_ui_text_overrides* ui_text) {
        orvane_software_frame_init(&frame, pixels.data(), 240, 160);
        frame.ui_text = ui_text;
    }
    // Pixels lie row by row: (14, 34) is element 34 * 240 + 14 = 8174. The position is not checked
    // and must be inside the picture.
    uint32_t at(int x, int y) const { return pixels[size_t(y) * 240 + size_t(x)]; }
};

TEST_F(ShellPages, ClassicPagesDrawTheirRowsAndFeet) {
    ASSERT_TRUE(start());
    orvane_settings s;
    orvane_settings_defaults(&s);
    std::map<uint32_t, std::unique_ptr<page_picture>> options;
    for (uint32_t cursor : {0u, 5u, 16u}) {
        // Held by pointer, so each picture stays in place with the frame that refers to its
        // pixels.
        options[cursor] = std::make_unique<page_picture>(&app->ui_text);
        render_settings(&pack->view, &options[cursor]->frame, &s, cursor, nullptr);
        check_golden_picture(options[cursor]->frame, "shell-options-" + std::to_string(cursor), goldens);
    }
    // With the cursor at 0 this pixel lies on the first row's marker. Rows are 14 pixels apart, so
    // the sixth visible row has its marker pixel at y = 34 + 14 * 5 = 104.
    const uint32_t marker = options[0]->at(14, 34);
    EXPECT_EQ(options[5]->at(14, 34 + 14 * 5), marker) << "row 5 is the last visible row";
    EXPECT_EQ(options[16]->at(14, 34 + 14 * 5), marker) << "rows 11 to 16: the marker on the last";
    EXPECT_NE(options[16]->at(14, 34), marker);
    // The pixels at x = 204 and x = 220 belong to the signs for more rows above and below.
    EXPECT_NE(options[16]->at(204, 22), options[0]->at(204, 22)) << "more above";
    EXPECT_NE(options[16]->at(220, 22), options[0]->at(220, 22)) << "nothing more below";
    EXPECT_EQ(options[5]->at(204, 22), options[0]->at(204, 22)) << "not scrolled at row 5";

    page_picture noticed(&app->ui_text);
    // The notice is the only difference from the first picture, so a different checksum means that
    // it was drawn.
    render_settings(&pack->view, &noticed.frame, &s, 0, "SAVED");
    EXPECT_NE(orvane_software_frame_checksum(&noticed.frame), orvane_software_frame_checksum(&options[0]->frame));

    page_picture enhancements(&app->ui_text);
    s.driving_profile = 2;
    render_enhancements(&pack->view, &enhancements.frame, &s, 1, nullptr);
    check_golden_picture(enhancements.frame, "shell-enhancements-1", goldens);
    page_picture bindings(&app->ui_text);
    render_bindings(&pack->view, &bindings.frame, &s, 17, 0, nullptr);
    check_golden_picture(bindings.frame, "shell-bindings-17", goldens);
    page_picture capturing(&app->ui_text);
    // The argument after the cursor is 1 here, which draws row 7 as waiting for a new binding.
    render_bindings(&pack->view, &capturing.frame, &s, 7, 1, nullptr);
    check_golden_picture(capturing.frame, "shell-bindings-7-capture", goldens);
}

TEST_F(ShellPages, TheMenuFrameDrawsTheOpenPageOnTop) {
    open_options();
    app->settings_cursor = 16;
    // Without this flag the menu frame would not be drawn at all.
    app->redraw = 1;
    ASSERT_EQ(game_shell_render_menu(app), 1);
    page_picture expected(&app->ui_text);
    // The page is drawn alone on black here. Equal checksums therefore mean that nothing of the
    // menu beneath shows through.
    render_settings(&pack->view, &expected.frame, &app->settings, 16, nullptr);
    EXPECT_EQ(orvane_software_frame_checksum(&app->target.frame), orvane_software_frame_checksum(&expected.frame));
    EXPECT_EQ(app->redraw, 0u);
}

TEST_F(ShellPages, AClearRedrawFlagPresentsNothing) {
    ASSERT_TRUE(start());
    settle();
    app->redraw = 0;
    orvane_software_frame& frame = app->target.frame;
    ASSERT_NE(frame.pixels, nullptr);
    // A changed pixel marks the frame: a fresh drawing would replace it and alter the checksum.
    frame.pixels[0] = 0x12345678u;
    const uint32_t before = orvane_software_frame_checksum(&frame);
    // Having nothing to draw still counts as success.
    EXPECT_EQ(game_shell_render_menu(app), 1);
    EXPECT_EQ(orvane_software_frame_checksum(&frame), before);
}

TEST_F(ShellPages, WideBackgroundsAtWidth240LoadNoTitlePack) {
    ASSERT_TRUE(start());
    settle();
    // Both values are written straight into the settings, without a commit, so only the rendering
    // reacts to them.
    app->settings.wide_ui_backgrounds = 1;
    app->settings.aspect_width = 240;
    app->redraw = 1;
    ASSERT_EQ(game_shell_render_menu(app), 1);
    EXPECT_EQ(app->target.frame.width, 240u);
    // The wide option is passed on to the presentation, yet at width 240 no title backgrounds are
    // attached.
    EXPECT_EQ(app->presentation->title_backgrounds, nullptr);
    EXPECT_EQ(app->presentation->wide_backgrounds, 1);
    EXPECT_EQ(app->backgrounds.load_attempted, 0) << "the title pack is not even looked for";
}

}  // namespace
