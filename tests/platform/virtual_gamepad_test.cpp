// Gamepads through SDL's virtual joysticks: no hardware and no video needed.
#include "platform/input_devices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "support/virtual_pad.h"

namespace {

// Collects the rumble strengths sent to a virtual pad, in call order as low and high motor pairs.
struct RumbleLog {
    std::vector<std::pair<uint16_t, uint16_t>> calls;
};

// SDL hands back the pointer given at attach time, so the log must live for as long as the pad can
// still rumble.
bool SDLCALL record_rumble(void* userdata, Uint16 low, Uint16 high) {
    static_cast<RumbleLog*>(userdata)->calls.emplace_back(low, high);
    return true;
}

class VirtualGamepad : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument 0 keeps a driver already chosen in the environment. The variable has
        // to be set before SDL_Init, where SDL would read it.
        setenv("SDL_VIDEO_DRIVER", "dummy", 0);
        ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
        // Button mapping and deadzone are shared by all pads and outlast a test, so each test
        // starts by returning them to the defaults.
        orvane_sdl_input_configure(nullptr);
    }
    void TearDown() override {
        // Devices are detached while the joystick subsystem still runs, since their ids mean
        // nothing after SDL_Quit.
        for (SDL_JoystickID id : attached) SDL_DetachVirtualJoystick(id);
        SDL_Quit();
    }
    SDL_JoystickID attach(RumbleLog* log = nullptr) {
        // Without a log the callback is left out as well, because record_rumble dereferences its
        // pointer unchecked.
        SDL_JoystickID id = virtual_pad_attach("test pad", log, log ? record_rumble : nullptr);
        EXPECT_NE(id, 0u) << SDL_GetError();
        attached.push_back(id);
        return id;
    }
    static void set_button(SDL_Gamepad* pad, int button, bool down) {
        SDL_SetJoystickVirtualButton(SDL_GetGamepadJoystick(pad), button, down);
        // SDL applies virtual button and axis values at the next update, so without this call the
        // following read would still see the old state.
        SDL_UpdateGamepads();
    }
    static void set_axis(SDL_Gamepad* pad, SDL_GamepadAxis axis, int16_t value) {
        SDL_SetJoystickVirtualAxis(SDL_GetGamepadJoystick(pad), axis, value);
        SDL_UpdateGamepads();
    }
    std::vector<SDL_JoystickID> attached;
};

TEST_F(VirtualGamepad, OpenFirstAndWordsFromButtonsAndAxes) {
    EXPECT_EQ(orvane_sdl_gamepad_open_first(), nullptr);
    SDL_JoystickID id = attach();
    SDL_Gamepad* pad = orvane_sdl_gamepad_open_first();
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    EXPECT_EQ(orvane_sdl_gamepad_id(pad), id);
    EXPECT_EQ(orvane_sdl_gamepad_driving(pad), 0);

    set_button(pad, SDL_GAMEPAD_BUTTON_SOUTH, true);
    set_button(pad, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, true);
    // The driving and frontend words use different bit layouts: the same two buttons give 0x10 +
    // 0x80 here and 0x001 + 0x100 below.
    EXPECT_EQ(orvane_sdl_gamepad_driving(pad), 0x90);  // accelerate and item
    EXPECT_EQ(orvane_sdl_gamepad_frontend(pad), 0x101);
    set_button(pad, SDL_GAMEPAD_BUTTON_SOUTH, false);
    set_button(pad, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, false);

    set_axis(pad, SDL_GAMEPAD_AXIS_LEFTX, -8000);
    set_axis(pad, SDL_GAMEPAD_AXIS_LEFTY, 1234);
    EXPECT_EQ(orvane_sdl_gamepad_driving(pad), 0x01);
    int16_t x = 0, y = 0;
    // The stick call returns raw axis values, so 1234 comes through although it is too small to
    // add a direction to the driving word.
    orvane_sdl_gamepad_stick(pad, &x, &y);
    EXPECT_EQ(x, -8000);
    EXPECT_EQ(y, 1234);
    // With the limit raised to 9000 the unchanged axis value -8000 no longer counts as steering
    // left.
    ASSERT_EQ(orvane_sdl_gamepad_set_deadzone(9000), 1);
    EXPECT_EQ(orvane_sdl_gamepad_driving(pad), 0x00);
    set_axis(pad, SDL_GAMEPAD_AXIS_LEFTX, 0);
    set_axis(pad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
    set_button(pad, SDL_GAMEPAD_BUTTON_DPAD_RIGHT, true);
    set_button(pad, SDL_GAMEPAD_BUTTON_START, true);
    // The trigger accelerates (0x10) and the d-pad steers right (0x02), so both have alternatives
    // to the south button and the stick.
    EXPECT_EQ(orvane_sdl_gamepad_driving(pad), 0x12);
    EXPECT_EQ(orvane_sdl_gamepad_frontend(pad), 0x18);
    SDL_CloseGamepad(pad);
}

TEST_F(VirtualGamepad, ConfiguredPadButtonsAndDeadzoneApply) {
    attach();
    SDL_Gamepad* pad = orvane_sdl_gamepad_open_first();
    ASSERT_NE(pad, nullptr);
    orvane_settings settings;
    orvane_settings_defaults(&settings);
    ASSERT_EQ(orvane_setting_set(&settings, ORVANE_SETTING_PAD_ACCELERATE, 3), 1);  // north
    ASSERT_EQ(orvane_setting_set(&settings, ORVANE_SETTING_STEERING_DEADZONE, 20000), 1);
    orvane_sdl_input_configure(&settings);
    // Accelerate has moved to north, so south gives nothing. It stays pressed for the check after
    // the defaults return.
    set_button(pad, SDL_GAMEPAD_BUTTON_SOUTH, true);
    EXPECT_EQ(orvane_sdl_gamepad_driving(pad), 0);
    set_button(pad, SDL_GAMEPAD_BUTTON_NORTH, true);
    set_axis(pad, SDL_GAMEPAD_AXIS_LEFTX, 19999);
    EXPECT_EQ(orvane_sdl_gamepad_driving(pad), 0x10);
    // The deadzone limit is inclusive: 19999 is still ignored, 20000 steers right and adds 0x02.
    set_axis(pad, SDL_GAMEPAD_AXIS_LEFTX, 20000);
    EXPECT_EQ(orvane_sdl_gamepad_driving(pad), 0x12);
    orvane_sdl_input_configure(nullptr);  // back to the defaults
    // The word stays 0x12 but for another reason: accelerate now comes from south, which is still
    // down. Releasing south leaves 0x02 even though north is held, which proves that the old
    // mapping is gone.
    EXPECT_EQ(orvane_sdl_gamepad_driving(pad), 0x12);
    set_button(pad, SDL_GAMEPAD_BUTTON_SOUTH, false);
    EXPECT_EQ(orvane_sdl_gamepad_driving(pad), 0x02);
    SDL_CloseGamepad(pad);
}

TEST_F(VirtualGamepad, DeviceEventsKeepOneHeldPad) {
    SDL_JoystickID first = attach();
    SDL_JoystickID second = attach();
    // The handler receives the address of this pointer because it fills it on arrival and empties
    // it on removal. The events are built by hand, so their order does not depend on SDL's queue.
    SDL_Gamepad* slot = nullptr;

    SDL_Event added{};
    added.type = SDL_EVENT_GAMEPAD_ADDED;
    added.gdevice.which = first;
    orvane_sdl_gamepad_device_event(&slot, &added);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(orvane_sdl_gamepad_id(slot), first);

    added.gdevice.which = second;  // a second pad leaves the held one in place
    orvane_sdl_gamepad_device_event(&slot, &added);
    EXPECT_EQ(orvane_sdl_gamepad_id(slot), first);

    SDL_Event removed{};
    removed.type = SDL_EVENT_GAMEPAD_REMOVED;
    removed.gdevice.which = second;  // another pad: nothing changes
    orvane_sdl_gamepad_device_event(&slot, &removed);
    EXPECT_EQ(orvane_sdl_gamepad_id(slot), first);

    removed.gdevice.which = first;
    // Removal of the held pad resets the slot to null, so there is no pad left for this test to
    // close.
    orvane_sdl_gamepad_device_event(&slot, &removed);
    EXPECT_EQ(slot, nullptr);
}

TEST_F(VirtualGamepad, RacePulseReachesThePad) {
    // The log is local and is gone before TearDown runs, so the pad has to be closed at the end of
    // the test body.
    RumbleLog log;
    attach(&log);
    SDL_Gamepad* pad = orvane_sdl_gamepad_open_first();
    ASSERT_NE(pad, nullptr);
    orvane_rumble_state state{};
    orvane_driver_audio_block block{};
    // Both requests stay zero throughout, leaving the change of ground as the one thing that can
    // start a pulse.
    orvane_sound_request sound{}, voice{};
    block.ground_kind = 2;
    EXPECT_EQ(orvane_sdl_gamepad_race_rumble(pad, &state, &block, &sound, &voice, 1), 0);  // primes only
    block.ground_kind = 7;                                                                 // kind 4
    // The result names the kind of pulse even when the last argument forbids playing it, so it
    // does not prove that the pad was driven.
    EXPECT_EQ(orvane_sdl_gamepad_race_rumble(pad, &state, &block, &sound, &voice, 0), 4);  // not played
    EXPECT_TRUE(log.calls.empty());
    block.ground_kind = 2;
    // Going back to ground 2 makes the next value a fresh change. It must send nothing itself,
    // since the log is expected to hold a single call afterwards.
    orvane_sdl_gamepad_race_rumble(pad, &state, &block, &sound, &voice, 1);
    block.ground_kind = 8;
    EXPECT_EQ(orvane_sdl_gamepad_race_rumble(pad, &state, &block, &sound, &voice, 1), 1);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].first, 0x9000);
    EXPECT_EQ(log.calls[0].second, 0x5000);
    block.ground_kind = 2;
    // A null pad still advances the state: ground 2 is remembered here, so the step to 7 is again
    // reported as kind 4.
    orvane_sdl_gamepad_race_rumble(nullptr, &state, &block, &sound, &voice, 1);
    block.ground_kind = 7;
    EXPECT_EQ(orvane_sdl_gamepad_race_rumble(nullptr, &state, &block, &sound, &voice, 1), 4);
    SDL_CloseGamepad(pad);
}

}  // namespace
