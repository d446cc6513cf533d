// Keyboards and gamepads become the driving buttons of races and the menu button word.
// The input layer's configuration is one process-wide record, read and written on the main
// thread only.
#pragma once

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>

#include "platform/settings.h"
#include "audio_state/driver_audio.h"

// Driving buttons (8 bits, carried in 16).
enum : uint16_t {
    ORVANE_DRIVE_LEFT = 0x01,
    ORVANE_DRIVE_RIGHT = 0x02,
    ORVANE_DRIVE_UP = 0x04,
    ORVANE_DRIVE_DOWN = 0x08,
    ORVANE_DRIVE_ACCELERATE = 0x10,
    ORVANE_DRIVE_BRAKE = 0x20,
    ORVANE_DRIVE_HOP = 0x40,
    ORVANE_DRIVE_ITEM = 0x80,
};
using orvane_driving_buttons = uint16_t;

// The sampled controls of one gamepad: held flags and signed 16-bit axis values.
struct orvane_controller_controls {
    uint8_t accelerate, brake, dpad_left, dpad_right;
    int16_t stick_x, left_trigger, right_trigger;
    uint8_t dpad_up, dpad_down, hop, item;
};

// The input layer's private settings copy; a null record loads the defaults.
void orvane_sdl_input_configure(const orvane_settings* settings);

// Pure mappings from a keyboard state (one byte per scancode, non-zero while held).
orvane_driving_buttons orvane_keyboard_driving_buttons(const uint8_t* state, size_t length, const orvane_settings* settings);
orvane_driving_buttons orvane_keyboard2_driving_buttons(const uint8_t* state, size_t length, const orvane_settings* settings);
orvane_driving_buttons orvane_sdl_keyboard_driving();
orvane_driving_buttons orvane_sdl_keyboard2_driving();

orvane_driving_buttons orvane_controller_driving_buttons_deadzone(const orvane_controller_controls* controls, int deadzone);
orvane_driving_buttons orvane_controller_driving_buttons(const orvane_controller_controls* controls);
orvane_driving_buttons orvane_sdl_gamepad_driving(SDL_Gamepad* pad);
// 1 and stored for 1..30000; 0 and unchanged otherwise.
int orvane_sdl_gamepad_set_deadzone(int deadzone);

uint16_t orvane_sdl_gamepad_frontend_button(int button);
uint16_t orvane_sdl_gamepad_frontend(SDL_Gamepad* pad);
void orvane_sdl_gamepad_stick(SDL_Gamepad* pad, int16_t* x, int16_t* y);

SDL_Gamepad* orvane_sdl_gamepad_open_first();
SDL_JoystickID orvane_sdl_gamepad_id(SDL_Gamepad* pad);
// Keeps one held pad in step with device events (removal of the held pad, arrival of a pad).
void orvane_sdl_gamepad_device_event(SDL_Gamepad** slot, const SDL_Event* event);

// Steps the rumble state and plays its pulse on the pad when there is one, `enabled` is set and
// the kind is not 0. Returns the kind when nothing is played, 0 for a disconnected pad, else
// the result of SDL_RumbleGamepad.
int orvane_sdl_gamepad_race_rumble(SDL_Gamepad* pad, orvane_rumble_state* state,
                                   const orvane_driver_audio_block* block, const orvane_sound_request* sound,
                                   const orvane_sound_request* voice, int enabled);
