/*
 * Stands in for the shell around the ceremony host: it starts SDL without a display, creates the
 * window, renderer and texture, supplies audio callbacks that write to a log, and makes input
 * events. SDL must be started before a window is opened. The log must outlive the callbacks, which
 * reach it through the raw context pointer.
 */
#include "support/ceremony_host_kit.h"

#include <cstdlib>

bool ceremony_sdl_start() {
    // SDL picks its drivers when a subsystem starts, so these must be set before SDL_Init; the
    // final 1 replaces values inherited from the environment.
    setenv("SDL_VIDEO_DRIVER", "dummy", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    unsetenv("TOVA_CEREMONY_FRAME");
    return SDL_Init(SDL_INIT_VIDEO);
}

bool ceremony_window::open() {
    if (!SDL_CreateWindowAndRenderer("ceremony", 240, 160, 0, &window, &renderer)) return false;
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 240, 160);
    return texture != nullptr;
}

void ceremony_window::close() {
    // Released in reverse order of creation; the reset to null pointers afterwards leaves no stale
    // handles.
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    *this = ceremony_window{};
}

orvane_gp_audio_calls ceremony_logging_audio(ceremony_audio_log* log, const orvane_character_audio_rules* voice_cues) {
    orvane_gp_audio_calls a{};
    a.context = log;
    a.menu_cue = [](void* c, uint16_t cue) {
        static_cast<ceremony_audio_log*>(c)->cues.push_back(cue);
        return 1;
    };
    a.render = [](void* c) {
        ++static_cast<ceremony_audio_log*>(c)->frames;
        return 1;
    };
    a.begin_ceremony = [](void* c, uint16_t song) {
        static_cast<ceremony_audio_log*>(c)->begun.push_back(song);
        return 1;
    };
    a.fade_ceremony = [](void* c) {
        ++static_cast<ceremony_audio_log*>(c)->fades;
        return 1;
    };
    a.voice_cues = voice_cues;
    return a;
}

SDL_Event ceremony_key(SDL_Keycode k) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = k;
    e.key.down = true;
    return e;
}

SDL_Event ceremony_event(uint32_t type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

SDL_Event ceremony_pad(SDL_GamepadButton b) {
    SDL_Event e{};
    e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    e.gbutton.button = static_cast<uint8_t>(b);
    e.gbutton.down = true;
    return e;
}
