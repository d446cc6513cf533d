// What the award ceremony host's tests drive it with: SDL on its dummy drivers with a window,
// renderer and 240x160 streaming texture as the shell hands them over, an audio record that logs
// what the host asks for (songs begun, cues, fades, audio frames) and the SDL events of continue
// and quit.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <vector>

#include "hosts/gp_results_host.h"

// SDL video on the dummy drivers, with no frame file asked for; true when SDL started.
bool ceremony_sdl_start();

struct ceremony_window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool open();
    void close();
};

struct ceremony_audio_log {
    std::vector<uint16_t> begun, cues;
    int fades = 0, frames = 0;
};

// Every call logs and succeeds; voice_cues (may be null) is handed to the host as the director's table.
orvane_gp_audio_calls ceremony_logging_audio(ceremony_audio_log* log,
                                             const orvane_character_audio_rules* voice_cues = nullptr);
SDL_Event ceremony_key(SDL_Keycode k);
SDL_Event ceremony_event(uint32_t type);
SDL_Event ceremony_pad(SDL_GamepadButton b);
