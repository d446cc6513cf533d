// A virtual SDL gamepad with every axis and button of the standard layout, for tests that need
// pad events from a pad SDL knows. 0 with SDL's error when it cannot be attached.
#pragma once

#include <SDL3/SDL.h>

inline SDL_JoystickID virtual_pad_attach(const char* name, void* userdata = nullptr,
                                         decltype(SDL_VirtualJoystickDesc::Rumble) rumble = nullptr) {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = name;
    desc.userdata = userdata;
    desc.Rumble = rumble;
    return SDL_AttachVirtualJoystick(&desc);
}
