// Every back of the menus as SDL delivers it: Escape and X from the keyboard, the east and back
// buttons of a gamepad, and the system back key. The tests of each results, standings, ceremony,
// retry and pause menu run the whole list through their host.
#pragma once

#include <SDL3/SDL.h>

#include <vector>

struct menu_back_input {
    const char* name;
    SDL_Event down, up;  // up.type is 0 for the system back key, which arrives as one event
};

inline SDL_Event menu_back_key(SDL_Scancode scancode, SDL_Keycode key, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.scancode = scancode;
    e.key.key = key;
    e.key.down = down;
    return e;
}

inline SDL_Event menu_back_button(SDL_JoystickID pad, SDL_GamepadButton button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
    e.gbutton.which = pad;
    e.gbutton.button = uint8_t(button);
    e.gbutton.down = down;
    return e;
}

// The list with the gamepad buttons of `pad` (an SDL joystick id).
inline std::vector<menu_back_input> menu_back_inputs(SDL_JoystickID pad) {
    return {
        {"Escape", menu_back_key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true),
         menu_back_key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false)},
        {"X", menu_back_key(SDL_SCANCODE_X, SDLK_X, true), menu_back_key(SDL_SCANCODE_X, SDLK_X, false)},
        {"gamepad east", menu_back_button(pad, SDL_GAMEPAD_BUTTON_EAST, true),
         menu_back_button(pad, SDL_GAMEPAD_BUTTON_EAST, false)},
        {"gamepad back", menu_back_button(pad, SDL_GAMEPAD_BUTTON_BACK, true),
         menu_back_button(pad, SDL_GAMEPAD_BUTTON_BACK, false)},
        {"system back", menu_back_key(SDL_SCANCODE_AC_BACK, SDLK_AC_BACK, true), SDL_Event{}},
    };
}
