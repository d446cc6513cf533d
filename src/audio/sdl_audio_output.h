// The audio output: frames pushed from the main thread into an SDL audio stream on the default
// playback device. The queue is kept short: above a small backlog new frames are dropped rather
// than letting latency grow.
#pragma once

#include <cstdint>

#include <SDL3/SDL_audio.h>
#include <SDL3/SDL_events.h>

enum orvane_sdl_audio_status : uint32_t {
    ORVANE_SDL_AUDIO_OK = 0,
    ORVANE_SDL_AUDIO_INVALID_ARGUMENT = 1,
    ORVANE_SDL_AUDIO_INIT_FAILED = 2,
    ORVANE_SDL_AUDIO_OPEN_FAILED = 3,
    ORVANE_SDL_AUDIO_QUEUE_FAILED = 4,
    ORVANE_SDL_AUDIO_PAUSED = 5,
    ORVANE_SDL_AUDIO_DROPPED = 6,
};

constexpr uint32_t ORVANE_AUDIO_FRAME_PAIRS = 176;
constexpr uint32_t ORVANE_AUDIO_RATE = 10512;
constexpr uint32_t ORVANE_SDL_AUDIO_CAPACITY = 5256;  // one eighth of a second
constexpr uint32_t ORVANE_SDL_AUDIO_FRAME_SIZE = 704;

struct orvane_sdl_audio_queue {
    SDL_AudioDeviceID device;
    SDL_AudioStream* stream;
    SDL_AudioSpec device_format;
    uint32_t capacity;
    uint32_t frame_size;
    uint32_t submitted;
    uint32_t dropped;
    uint8_t paused;
    uint8_t owns_audio;
};

uint32_t orvane_sdl_audio_queue_open(orvane_sdl_audio_queue* queue);
// frame: 176 stereo pairs, left first.
uint32_t orvane_sdl_audio_queue_submit(orvane_sdl_audio_queue* queue, const int16_t* frame);
void orvane_sdl_audio_queue_pause(orvane_sdl_audio_queue* queue, int flag);
void orvane_sdl_audio_queue_close(orvane_sdl_audio_queue* queue);

enum orvane_sdl_audio_device_change : uint32_t {
    ORVANE_SDL_AUDIO_DEVICE_UNCHANGED = 0,
    ORVANE_SDL_AUDIO_DEVICE_LOST = 1,      // the output's device went away: the output is closed
    ORVANE_SDL_AUDIO_DEVICE_REOPENED = 2,  // a playback device came while the output was closed
};
// Follows SDL's device events: the removal of the output's device closes the output's stream
// (frames are then not submitted; SDL's audio stays initialised, so that later devices are
// reported); a playback device added while there is no stream opens one again on the default
// device, paused when the output was. Other events change nothing.
uint32_t orvane_sdl_audio_queue_device_event(orvane_sdl_audio_queue* queue, const SDL_Event* event);
const char* orvane_sdl_audio_status_name(uint32_t code);
