// Events a test pushes into SDL's queue as if the player had acted.
#pragma once

#include <SDL3/SDL_events.h>

// One key press (down only: the screens under test react to presses).
inline void push_key_press(SDL_Scancode scancode) {
    SDL_Event event{};
    event.type = SDL_EVENT_KEY_DOWN;
    event.key.scancode = scancode;
    event.key.down = true;
    SDL_PushEvent(&event);
}
