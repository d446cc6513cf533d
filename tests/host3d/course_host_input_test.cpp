// The local players' input of the 3D course host through SDL's virtual gamepads and events:
// stick deadzone, presses latched between ticks, keyboard steering, item input, the players'
// pad assignment and pausing.
#include "host3d/course_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/input_devices.h"
#include "support/fixture_pack.h"
#include "support/virtual_pad.h"

namespace {

// The keyboard half of player one as the host reads it; the test holds keys through it.
uint16_t g_keys1 = 0;

}  // namespace

// The linker's --wrap option sends calls to orvane_sdl_keyboard_driving here. C linkage keeps the
// name unmangled, so it has to spell out the mangled target exactly: 27 is the length of the
// wrapped name and the final v means no parameters. Changing that function's signature means
// changing this name too.
extern "C" uint16_t __wrap__Z27orvane_sdl_keyboard_drivingv() { return g_keys1; }

namespace {

struct HostDeleter {
    void operator()(orvane_course_3d_host* h) const { orvane_course_3d_host_close(h); }
};
using Host = std::unique_ptr<orvane_course_3d_host, HostDeleter>;

const uint8_t kDigest[32] = {7};

class CourseHostInput : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument 0 leaves a video driver already chosen in the environment alone.
        setenv("SDL_VIDEO_DRIVER", "dummy", 0);
        ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
        // The held keys are a global, so a value left by an earlier test would otherwise steer
        // this one.
        g_keys1 = 0;
        pack = fixture_pack_build();
        ASSERT_EQ(pack->status, 0);
        // The host is built on the view inside pack, so pack has to outlive it. TearDown closes
        // the host first, and the member order gives the same result on destruction.
        host.reset(orvane_course_3d_host_create(&pack->view, nullptr, 0));
        ASSERT_NE(host, nullptr);
        orvane_settings_defaults(&settings);
        // Set after the defaults so that they can't overwrite it. The 8000 and 8001 cases of the
        // stick test sit on the two sides of this value.
        settings.steering_deadzone = 8000;
    }
    // The host holds open gamepads, so it goes before the virtual joysticks are detached and
    // before SDL shuts down.
    void TearDown() override {
        host.reset();
        for (SDL_JoystickID id : attached) SDL_DetachVirtualJoystick(id);
        SDL_Quit();
    }
    // Call this before configure to have the pad opened there; a pad attached later needs an added
    // event passed to the host. The check is an EXPECT because ASSERT can't be used in a function
    // that returns a value.
    SDL_JoystickID attach() {
        const SDL_JoystickID id = virtual_pad_attach("host pad");
        EXPECT_NE(id, 0u) << SDL_GetError();
        attached.push_back(id);
        return id;
    }
    // A failed ASSERT in here leaves this helper but not the calling test, which runs on with the
    // failure recorded.
    void configure(uint32_t mode, uint32_t players) {
        const uint32_t drivers[4] = {1, 2, 3, 4};
        ASSERT_EQ(orvane_course_3d_host_configure_race(host.get(), kDigest, mode, players, 0, drivers, nullptr, &settings),
                  1);
    }
    // `pad` is an index into host->pads and that entry must be open. The value goes to the
    // joystick beneath the gamepad, and SDL_UpdateGamepads makes it visible to the next read.
    void set_axis(int pad, SDL_GamepadAxis axis, int16_t value) {
        SDL_SetJoystickVirtualAxis(SDL_GetGamepadJoystick(host->pads[pad]), axis, value);
        SDL_UpdateGamepads();
    }
    void set_button(int pad, SDL_GamepadButton button, bool down) {
        SDL_SetJoystickVirtualButton(SDL_GetGamepadJoystick(host->pads[pad]), button, down);
        SDL_UpdateGamepads();
    }
    std::vector<orvane_course_3d_local_input> sample() {
        // The filler shows up any word that sampling fails to write: an unserved player has to
        // read as 0, not 0xDEADBEEF. The item half of the input lands in host->item_inputs instead
        // of the returned words.
        std::vector<orvane_course_3d_local_input> out(4, 0xDEADBEEF);
        orvane_course_3d_host_sample_locals(host.get(), out.data(), nullptr);
        return out;
    }
    // The event is built by hand and passed straight to the host, so no SDL queue or real key
    // state is involved.
    static SDL_Event key_down(SDL_Scancode code, bool repeat) {
        SDL_Event e{};
        e.type = SDL_EVENT_KEY_DOWN;
        e.key.scancode = code;
        e.key.down = true;
        e.key.repeat = repeat;
        return e;
    }
    std::unique_ptr<fixture_pack_file> pack;
    Host host;
    orvane_settings settings{};
    std::vector<SDL_JoystickID> attached;
};

TEST_F(CourseHostInput, StickSteeringLeavesTheDeadzone) {
    attach();
    configure(ORVANE_MESH_MODE_QUICK, 1);
    ASSERT_NE(host->pads[0], nullptr);
    // The expected values fit (|x| - 8000) * 32767 / 24768, cut to a whole number with the sign
    // put back. 8001 gives 1.3, so 1; 32767 gives 32765.7, so 32765; -32768 reaches the full
    // -32767.
    const struct {
        int16_t x;
        int16_t steering;
    } cases[] = {{0, 0}, {8000, 0}, {-8000, 0}, {8001, 1}, {-8001, -1}, {32767, 32765}, {-32768, -32767}};
    for (const auto& c : cases) {
        set_axis(0, SDL_GAMEPAD_AXIS_LEFTX, c.x);
        const std::vector<orvane_course_3d_local_input> out = sample();
        EXPECT_EQ(orvane_course_3d_input_steering(out[0]), c.steering) << c.x;
        // Steering fills the low 16 bits and the buttons lie above, so a negative value must not
        // spread its sign into the upper half.
        EXPECT_EQ(out[0] >> 16, 0u) << c.x;
        EXPECT_EQ(out[1], 0u);
    }
    // The stick's vertical half aims items; the D-pad steers fully and wins over the stick.
    set_axis(0, SDL_GAMEPAD_AXIS_LEFTX, 20000);
    // SDL's vertical axis grows downwards, so 8001 is the smallest push that aims down and -8001
    // the smallest that aims up.
    set_axis(0, SDL_GAMEPAD_AXIS_LEFTY, 8001);
    set_button(0, SDL_GAMEPAD_BUTTON_DPAD_LEFT, true);
    std::vector<orvane_course_3d_local_input> out = sample();
    EXPECT_EQ(orvane_course_3d_input_steering(out[0]), -32767);
    EXPECT_EQ(host->item_inputs[0].aim_down, 1);
    EXPECT_EQ(host->item_inputs[0].aim_up, 0);
    set_button(0, SDL_GAMEPAD_BUTTON_DPAD_LEFT, false);
    set_axis(0, SDL_GAMEPAD_AXIS_LEFTY, -8001);
    out = sample();
    EXPECT_EQ(host->item_inputs[0].aim_down, 0);
    EXPECT_EQ(host->item_inputs[0].aim_up, 1);
}

TEST_F(CourseHostInput, PressesBetweenTicksAreLatchedOnce) {
    const SDL_JoystickID id = attach();
    configure(ORVANE_MESH_MODE_VS, 2);
    const SDL_Scancode accelerate = static_cast<SDL_Scancode>(settings.keys[0]);
    uint8_t state[512] = {};
    state[accelerate] = 1;
    // Confirms that keys[0] is the accelerate binding, so a failure further down points at the
    // latch and not at the key map.
    ASSERT_EQ(orvane_keyboard_driving_buttons(state, sizeof state, &settings), ORVANE_DRIVE_ACCELERATE);

    // A tap: pressed and released before the tick still accelerates that one tick.
    const SDL_Event tap = key_down(accelerate, false);
    EXPECT_EQ(orvane_course_3d_host_device_event(host.get(), &tap), 0);
    std::vector<orvane_course_3d_local_input> out = sample();
    // g_keys1 is still 0 here, so the accelerate bit can come only from the latched event. The
    // next sample shows that reading it used it up.
    EXPECT_EQ(out[0], orvane_course_3d_input_accelerate);
    EXPECT_EQ(sample()[0], 0u);

    // A key repeat latches nothing.
    const SDL_Event repeat = key_down(accelerate, true);
    orvane_course_3d_host_device_event(host.get(), &repeat);
    EXPECT_EQ(sample()[0], 0u);

    // A pad's item press between ticks reaches its player's item input once.
    SDL_Event press{};
    press.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    // The event names its pad by joystick id. With one pad for two players it belongs to player 0,
    // so player 1's item input stays clear.
    press.gbutton.which = id;
    press.gbutton.button = settings.pads[3];
    press.gbutton.down = true;
    orvane_course_3d_host_device_event(host.get(), &press);
    sample();
    EXPECT_EQ(host->item_inputs[0].use_item, 1);
    EXPECT_EQ(host->item_inputs[1].use_item, 0);
    sample();
    EXPECT_EQ(host->item_inputs[0].use_item, 0);

    // Outside the local race modes events and sampling do nothing.
    configure(ORVANE_MESH_MODE_TIME_TRIAL, 1);
    const SDL_Event again = key_down(accelerate, false);
    orvane_course_3d_host_device_event(host.get(), &again);
    // The press is dropped on arrival, not kept for a later race. Sampling still writes zeros over
    // all four words.
    EXPECT_EQ(host->latched_buttons[0], 0);
    EXPECT_EQ(sample(), std::vector<orvane_course_3d_local_input>(4, 0));
}

TEST_F(CourseHostInput, LeftAndRightTogetherSteerRight) {
    configure(ORVANE_MESH_MODE_QUICK, 1);
    // 0x8001 is -32767 as a signed 16-bit value and 0x7FFF is 32767. Three held buttons fill bits
    // 16 to 18, which makes 0x70000.
    const struct {
        uint16_t keys;
        orvane_course_3d_local_input word;
    } cases[] = {
        {ORVANE_DRIVE_LEFT, 0x8001u},
        {ORVANE_DRIVE_RIGHT, 0x7FFFu},
        {ORVANE_DRIVE_LEFT | ORVANE_DRIVE_RIGHT, 0x7FFFu},
        {ORVANE_DRIVE_ACCELERATE | ORVANE_DRIVE_BRAKE | ORVANE_DRIVE_HOP, 0x70000u},
    };
    for (const auto& c : cases) {
        g_keys1 = c.keys;
        EXPECT_EQ(sample()[0], c.word) << c.keys;
    }
}

TEST_F(CourseHostInput, ItemInputTakesOnlyTheThreeBitsOfAPlayer) {
    configure(ORVANE_MESH_MODE_QUICK, 1);
    // The rows depend on their order. Bit 0 is use, bit 8 aim down and bit 16 aim up. The three
    // refused rows (a stray bit, a player not in the race, a player out of range) must leave the
    // aim_up set by the second row, and the final zero word clears it.
    const struct {
        uint32_t player, word;
        int accepted;
        uint8_t use, down, up;
    } cases[] = {
        {0, 0x000101, 1, 1, 1, 0},
        {0, 0x010000, 1, 0, 0, 1},
        {0, 0x000200, 0, 0, 0, 1},
        {1, 0x000001, 0, 0, 0, 1},
        {4, 0x000001, 0, 0, 0, 1},
        {0, 0x000000, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orvane_course_3d_host_item_input(host.get(), c.player, c.word), c.accepted) << std::hex << c.word;
        const orvane_course_3d_item_input& item = host->item_inputs[0];
        EXPECT_EQ(item.use_item, c.use) << std::hex << c.word;
        EXPECT_EQ(item.aim_down, c.down) << std::hex << c.word;
        EXPECT_EQ(item.aim_up, c.up) << std::hex << c.word;
        EXPECT_EQ(item.recover, 0);
    }
}

TEST_F(CourseHostInput, PlayersGetTheAssignmentOrTheTwoPlayerOne) {
    attach();
    attach();
    configure(ORVANE_MESH_MODE_VS, 3);
    orvane_local_players expected{};
    // Three players can't be assigned to two pads, so the host is expected to hold the same record
    // as a two-player assignment.
    ASSERT_EQ(orvane_local_players_assign(3, 2, &expected), 0);
    ASSERT_EQ(orvane_local_players_assign(2, 2, &expected), 1);
    EXPECT_EQ(std::memcmp(&host->local_players, &expected, sizeof expected), 0);
    EXPECT_NE(host->pads[0], nullptr);
    EXPECT_NE(host->pads[1], nullptr);
    EXPECT_EQ(host->pads[2], nullptr);

    // A third pad arrives: the pads are reopened and three players served.
    const SDL_JoystickID third = attach();
    SDL_Event added{};
    added.type = SDL_EVENT_GAMEPAD_ADDED;
    added.gdevice.which = third;
    // The event alone is enough: without another configure the host goes back to the three players
    // first asked for. It returns 1 here, where a key press returned 0.
    EXPECT_EQ(orvane_course_3d_host_device_event(host.get(), &added), 1);
    ASSERT_EQ(orvane_local_players_assign(3, 3, &expected), 1);
    EXPECT_EQ(std::memcmp(&host->local_players, &expected, sizeof expected), 0);
    EXPECT_NE(host->pads[2], nullptr);

    // Three players' sticks steer their own racers.
    set_axis(2, SDL_GAMEPAD_AXIS_LEFTX, 32767);
    const std::vector<orvane_course_3d_local_input> out = sample();
    EXPECT_EQ(orvane_course_3d_input_steering(out[0]), 0);
    EXPECT_EQ(orvane_course_3d_input_steering(out[2]), 32765);
    EXPECT_EQ(out[3], 0u);
}

TEST_F(CourseHostInput, PauseOnlyChangesARunningRace) {
    configure(ORVANE_MESH_MODE_TIME_TRIAL, 1);
    orvane_course_3d_host* h = host.get();
    // Returns what the call printed. A change of state prints one line, so an empty string means
    // the request was ignored.
    const auto pause = [&](int paused) {
        ::testing::internal::CaptureStdout();
        orvane_course_3d_host_set_paused(h, paused);
        return ::testing::internal::GetCapturedStdout();
    };
    EXPECT_EQ(pause(1), "");  // nothing runs
    // The race state is written straight into the host, so no course has to be started.
    h->active = 1;
    h->driving = 1;
    h->trial_racer.run.phase = 2;
    h->trial_racer.run.tick = 40;
    EXPECT_EQ(pause(1), "");  // a finished Time Trial
    // With a replay running the pause is allowed again, and the printed tick is the replay's 12,
    // not the finished trial's 40.
    h->replay_active = 1;
    h->replay_racer.run.tick = 12;
    h->menu_cursor = 3;
    h->snapshot_valid = 1;
    EXPECT_EQ(pause(1), "3D Time Trial pause: paused=1 tick=12\n");
    EXPECT_EQ(h->paused, 1);
    EXPECT_EQ(h->wait_release, 1);
    EXPECT_EQ(h->menu_cursor, 0u);
    EXPECT_EQ(h->snapshot_valid, 0);
    EXPECT_EQ(orvane_course_3d_host_world_active(h), 0);
    // Any non-zero value counts as paused, so 5 asks for the state the host is already in.
    EXPECT_EQ(pause(5), "");  // already paused
    EXPECT_EQ(pause(0), "3D Time Trial pause: paused=0 tick=12\n");

    h->driving = 0;
    configure(ORVANE_MESH_MODE_BATTLE, 2);
    h->driving = 1;
    // In Battle the tick comes from the shared race record, so the line shows 77 and no longer the
    // replay's 12.
    h->race.tick = 77;
    EXPECT_EQ(pause(1), "3D Battle pause: paused=1 tick=77\n");
    EXPECT_NE(orvane_course_3d_host_race(h), nullptr);
    EXPECT_EQ(orvane_course_3d_host_session(h), nullptr);
    h->race.over = 1;
    EXPECT_EQ(pause(0), "");  // a finished race keeps its state
    EXPECT_EQ(h->paused, 1);
}

}  // namespace
