// The game shell's close, watched from outside: every function the close calls in the other
// libraries and in SDL is replaced at link time (GNU ld --wrap, see tests/CMakeLists.txt) by a
// wrapper below that logs the call and forwards it. The close's calls then stand in the log in
// the order they were made; calls that those functions make in turn are not logged.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "devruns/aid_hooks.h"
#include "shell/game_application.h"
#include "shell/game_shell_fixture.h"
#include "shell/game_shell_internal.h"
#include "platform/file_dialogs.h"
#include "frontend/input_replay.h"
#include "mods/mod_identity.h"
#include "present2d/software_render_target.h"
#include "race2d/driving_profile.h"

namespace {

struct call_log {
    std::atomic<bool> on{false};
    std::thread::id thread;
    std::vector<std::string> calls;
    std::map<const void*, std::string> names;  // what the test knows each pointer as
    bool fail_flush = false;
};
call_log watch;
thread_local int depth = 0;

std::string named(const void* pointer) {
    if (!pointer) return "null";
    auto found = watch.names.find(pointer);
    return found == watch.names.end() ? "unknown" : found->second;
}

// One wrapped call: logged when the close itself made it (not a callee of another wrapped call).
class logged_call {
public:
    // The depth rises first: the logging itself allocates and frees.
    explicit logged_call(const char* function, const void* argument = nullptr, bool with_argument = false) {
        if (depth++ == 0 && watch.on && std::this_thread::get_id() == watch.thread)
            watch.calls.push_back(std::string(function) + "(" + (with_argument ? named(argument) : "") + ")");
    }
    ~logged_call() { --depth; }
    logged_call(const logged_call&) = delete;
    logged_call& operator=(const logged_call&) = delete;
};

}  // namespace

// The wrappers. C++ functions are wrapped under their mangled names.
extern "C" {
void __real__Z20orvane_loading_closev();
void __wrap__Z20orvane_loading_closev() {
    logged_call call("orvane_loading_close");
    __real__Z20orvane_loading_closev();
}

int __real_fflush(FILE* file);
int __wrap_fflush(FILE* file) {
    logged_call call("fflush", file, true);
    int result = __real_fflush(file);
    // A full disk, as the close would meet it.
    return watch.fail_flush && named(file) == "frontend record" ? EOF : result;
}

int __real_fclose(FILE* file);
int __wrap_fclose(FILE* file) {
    logged_call call("fclose", file, true);
    return __real_fclose(file);
}

const char* __real__Z40orvane_frontend_input_replay_status_namei(int status);
const char* __wrap__Z40orvane_frontend_input_replay_status_namei(int status) {
    logged_call call("orvane_frontend_input_replay_status_name");
    return __real__Z40orvane_frontend_input_replay_status_namei(status);
}

void __real_SDL_CloseGamepad(SDL_Gamepad* gamepad);
void __wrap_SDL_CloseGamepad(SDL_Gamepad* gamepad) {
    logged_call call("SDL_CloseGamepad", gamepad, true);
    __real_SDL_CloseGamepad(gamepad);
}

void __real__Z35orvane_software_render_target_closeP29orvane_software_render_target(orvane_software_render_target*);
void __wrap__Z35orvane_software_render_target_closeP29orvane_software_render_target(
    orvane_software_render_target* target) {
    logged_call call("orvane_software_render_target_close", target, true);
    __real__Z35orvane_software_render_target_closeP29orvane_software_render_target(target);
}

void __real__Z27orvane_course_3d_host_closeP21orvane_course_3d_host(orvane_course_3d_host* host);
void __wrap__Z27orvane_course_3d_host_closeP21orvane_course_3d_host(orvane_course_3d_host* host) {
    logged_call call("orvane_course_3d_host_close", host, true);
    __real__Z27orvane_course_3d_host_closeP21orvane_course_3d_host(host);
}

void __real__Z22modern_menu_host_closeP16modern_menu_host(modern_menu_host* host);
void __wrap__Z22modern_menu_host_closeP16modern_menu_host(modern_menu_host* host) {
    logged_call call("modern_menu_host_close", host, true);
    __real__Z22modern_menu_host_closeP16modern_menu_host(host);
}

void __real__Z28orvane_mobile_lifecycle_stopv();
void __wrap__Z28orvane_mobile_lifecycle_stopv() {
    logged_call call("orvane_mobile_lifecycle_stop");
    __real__Z28orvane_mobile_lifecycle_stopv();
}

void __real__Z25orvane_mobile_touch_closev();
void __wrap__Z25orvane_mobile_touch_closev() {
    logged_call call("orvane_mobile_touch_close");
    __real__Z25orvane_mobile_touch_closev();
}

void __real_SDL_DestroyTexture(SDL_Texture* texture);
void __wrap_SDL_DestroyTexture(SDL_Texture* texture) {
    logged_call call("SDL_DestroyTexture", texture, true);
    __real_SDL_DestroyTexture(texture);
}

void __real_SDL_DestroyRenderer(SDL_Renderer* renderer);
void __wrap_SDL_DestroyRenderer(SDL_Renderer* renderer) {
    logged_call call("SDL_DestroyRenderer", renderer, true);
    __real_SDL_DestroyRenderer(renderer);
}

void __real_SDL_DestroyWindow(SDL_Window* window);
void __wrap_SDL_DestroyWindow(SDL_Window* window) {
    logged_call call("SDL_DestroyWindow", window, true);
    __real_SDL_DestroyWindow(window);
}

void __real_SDL_Quit();
void __wrap_SDL_Quit() {
    logged_call call("SDL_Quit");
    __real_SDL_Quit();
}

// operator delete(void*, std::size_t): what `delete` of a whole record calls.
void __real__ZdlPvm(void* pointer, std::size_t size);
void __wrap__ZdlPvm(void* pointer, std::size_t size) {
    logged_call call("delete", pointer, true);
    __real__ZdlPvm(pointer, size);
}

void __real__Z31orvane_ui_background_host_closeP25orvane_ui_background_host(orvane_ui_background_host*);
void __wrap__Z31orvane_ui_background_host_closeP25orvane_ui_background_host(orvane_ui_background_host* host) {
    logged_call call("orvane_ui_background_host_close", host, true);
    __real__Z31orvane_ui_background_host_closeP25orvane_ui_background_host(host);
}

void __real__Z32game_shell_discard_mod_candidateP16game_application(game_application*);
void __wrap__Z32game_shell_discard_mod_candidateP16game_application(game_application* app) {
    logged_call call("game_shell_discard_mod_candidate", app, true);
    __real__Z32game_shell_discard_mod_candidateP16game_application(app);
}

void __real__Z23orvane_file_dialog_freeP18orvane_file_dialog(orvane_file_dialog*);
void __wrap__Z23orvane_file_dialog_freeP18orvane_file_dialog(orvane_file_dialog* request) {
    logged_call call("orvane_file_dialog_free", request, true);
    __real__Z23orvane_file_dialog_freeP18orvane_file_dialog(request);
}

void __real__Z27orvane_driving_profile_freeP22orvane_driving_profile(orvane_driving_profile*);
void __wrap__Z27orvane_driving_profile_freeP22orvane_driving_profile(orvane_driving_profile* profile) {
    logged_call call("orvane_driving_profile_free", profile, true);
    __real__Z27orvane_driving_profile_freeP22orvane_driving_profile(profile);
}

void __real__Z39orvane_mod_identity_set_driving_profilePKh(const uint8_t* digest8);
void __wrap__Z39orvane_mod_identity_set_driving_profilePKh(const uint8_t* digest8) {
    logged_call call("orvane_mod_identity_set_driving_profile", digest8, true);
    __real__Z39orvane_mod_identity_set_driving_profilePKh(digest8);
}

void __real_free(void* pointer);
void __wrap_free(void* pointer) {
    logged_call call("free", pointer, true);
    __real_free(pointer);
}
}  // extern "C"

namespace {

// The dialog is answered at once (cancelled), so that only the caller's reference is left.
void answer_cancelled(SDL_DialogFileCallback callback, void* request, SDL_Window*, const SDL_DialogFileFilter*, int,
                      bool) {
    const char* const none[] = {nullptr};
    callback(request, none, -1);
}

struct close_call {
    int step;
    const char* call;
};

// What the close of a shell that holds everything this run holds calls, step by step. Steps 2,
// 9, 13 and 14 call nothing here: this run starts no race host, store job, mod manager or Quick
// Run replay, and step 14 only computes. Step 4 calls out only when it prints a
// frontend replay failure.
const close_call every_step[] = {
    {1, "orvane_loading_close()"},
    {3, "fflush(frontend record)"},
    {3, "fclose(frontend record)"},
    {5, "SDL_CloseGamepad(gamepad)"},
    {5, "free(route audio)"},
    {6, "orvane_software_render_target_close(software render target)"},
    {6, "orvane_course_3d_host_close(3D course host)"},
    {7, "modern_menu_host_close(modern menu host)"},
    {7, "orvane_mobile_lifecycle_stop()"},
    {7, "orvane_mobile_touch_close()"},
    {8, "SDL_DestroyTexture(240x160 texture)"},
    {8, "SDL_DestroyRenderer(renderer)"},
    {8, "SDL_DestroyWindow(window)"},
    {10, "SDL_Quit()"},
    {11, "delete(presentation options)"},
    {11, "orvane_ui_background_host_close(title-background cache host)"},
    {12, "game_shell_discard_mod_candidate(record)"},
    {12, "orvane_file_dialog_free(file dialog)"},
    {15, "orvane_driving_profile_free(null)"},
    {15, "orvane_mod_identity_set_driving_profile(null)"},
    {15, "free(null)"},  // the Quick Run input, never allocated without a Quick Run
    {15, "free(aid save directory)"},
    {15, "free(aid script)"},
    {15, "free(aid frame directory)"},
    {15, "delete(record)"},
};

std::vector<close_call> all_steps() {
    return std::vector<close_call>(std::begin(every_step), std::end(every_step));
}

std::vector<std::string> calls_of(const std::vector<close_call>& steps) {
    std::vector<std::string> result;
    int last = 0;
    for (const close_call& c : steps) {
        EXPECT_LE(last, c.step) << "the table itself is in step order";
        last = c.step;
        result.push_back(c.call);
    }
    return result;
}

class GameShellClose : public GameShell {
protected:
    void SetUp() override {
        GameShell::SetUp();
        aid.save_directory = "saves/";
        aid.script = "tour.txt";
        aid.frame_directory = "frames";
        orvane_file_dialog_use_show(answer_cancelled);
    }

    void TearDown() override {
        watch.on = false;
        watch.fail_flush = false;
        watch.names.clear();
        orvane_file_dialog_use_show(nullptr);
        GameShell::TearDown();
    }

    // A started shell that also holds a frontend record, a gamepad and a file dialog.
    void start_holding_everything() {
        setenv("TOVA_FRONTEND_RECORD", (work / "record.txt").c_str(), 1);
        ASSERT_TRUE(start());
        ASSERT_NE(app->record_file, nullptr);
        settle();
        SDL_VirtualJoystickDesc pad;
        SDL_INIT_INTERFACE(&pad);
        pad.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        pad.naxes = SDL_GAMEPAD_AXIS_COUNT;
        pad.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        ASSERT_NE(SDL_AttachVirtualJoystick(&pad), 0u) << SDL_GetError();
        iterate(1);  // the shell opens the gamepad that arrived
        ASSERT_NE(app->gamepad, nullptr);
        app->dialog = orvane_file_dialog_choose(app->window, "Ghosts", "ghost");
        ASSERT_NE(app->dialog, nullptr);
    }

    // Logs the calls of the close from here on.
    void watch_close() {
        watch.names = {
            {app->record_file, "frontend record"},
            {app->gamepad, "gamepad"},
            {app->audio, "route audio"},
            {&app->target, "software render target"},
            {app->course_host, "3D course host"},
            {app->texture, "240x160 texture"},
            {app->renderer, "renderer"},
            {app->window, "window"},
            {app->presentation, "presentation options"},
            {&app->backgrounds, "title-background cache host"},
            {&app->menu_host, "modern menu host"},
            {app, "record"},
            {app->dialog, "file dialog"},
            {app->aid_save_directory, "aid save directory"},
            {app->aid_script, "aid script"},
            {app->aid_frame_directory, "aid frame directory"},
        };
        watch.calls.clear();
        watch.thread = std::this_thread::get_id();
        watch.on = true;
    }

    std::vector<std::string> stop_watching() {
        watch.on = false;
        return watch.calls;
    }
};

TEST_F(GameShellClose, AQuitEndsTheLoopAndTheCloseRunsItsStepsInOrder) {
    ASSERT_NO_FATAL_FAILURE(start_holding_everything());
    uint32_t ticks = app->menu_ticks;
    push(SDL_EVENT_QUIT);
    EXPECT_EQ(game_shell_iteration(app), 0);
    EXPECT_EQ(app->quit, 1u);
    EXPECT_EQ(app->failed, 0u);
    EXPECT_EQ(app->menu_ticks, ticks) << "no tick after the quit";
    // The walk that would pass this aid run is not part of this test.
    app->aid_passed = 1;
    // The capture flushes and closes files of its own: it stands outside the watch.
    ::testing::internal::CaptureStderr();
    watch_close();
    int result = close();
    std::vector<std::string> logged = stop_watching();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(logged, calls_of(all_steps()));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(err, "");
}

TEST_F(GameShellClose, AFailedRecordFlushIsPrintedAtItsStepAndEndsWithOne) {
    ASSERT_NO_FATAL_FAILURE(start_holding_everything());
    push(SDL_EVENT_QUIT);
    EXPECT_EQ(game_shell_iteration(app), 0);
    app->aid_passed = 1;
    watch.fail_flush = true;
    ::testing::internal::CaptureStderr();
    watch_close();
    int result = close();
    std::vector<std::string> logged = stop_watching();
    std::string err = ::testing::internal::GetCapturedStderr();
    std::vector<close_call> expected = all_steps();
    expected.insert(expected.begin() + 3, {4, "orvane_frontend_input_replay_status_name()"});
    EXPECT_EQ(logged, calls_of(expected));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(err, "faithful Time Trial host failed: frontend replay I/O error\n");
}

}  // namespace
