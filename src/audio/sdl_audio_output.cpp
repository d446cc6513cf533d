/*
 * Pushes fixed-size stereo frames into an SDL stream on the default playback device and keeps the
 * backlog short. Open fills the queue record and starts the device; submit then looks at the pause
 * flag and the bytes still waiting before it hands over a frame. Losing the device leaves a record
 * without a stream, which submit refuses until an added playback device opens a new one. The
 * record also remembers whether SDL's audio was started here, so that only such a start is undone.
 */
#include "audio/sdl_audio_output.h"

#include <SDL3/SDL_init.h>

#include <cstring>

namespace {

void zero(orvane_sdl_audio_queue* queue) { std::memset(queue, 0, sizeof *queue); }

}  // namespace

// The record is wiped first, so a queue that is open must be closed before this call, or its
// stream is forgotten.
uint32_t orvane_sdl_audio_queue_open(orvane_sdl_audio_queue* queue) {
    if (queue == nullptr) return ORVANE_SDL_AUDIO_INVALID_ARGUMENT;
    zero(queue);
    if ((SDL_WasInit(SDL_INIT_AUDIO) & SDL_INIT_AUDIO) == 0) {
        if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) return ORVANE_SDL_AUDIO_INIT_FAILED;
        queue->owns_audio = 1;
    }
    const SDL_AudioSpec spec{SDL_AUDIO_S16LE, 2, static_cast<int>(ORVANE_AUDIO_RATE)};
    queue->stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
    bool ok = queue->stream != nullptr;
    if (ok) {
        queue->device = SDL_GetAudioStreamDevice(queue->stream);
        int sample_frames = 0;
        ok = SDL_GetAudioDeviceFormat(queue->device, &queue->device_format, &sample_frames);
    }
    if (ok) {
        queue->capacity = ORVANE_SDL_AUDIO_CAPACITY;
        queue->frame_size = ORVANE_SDL_AUDIO_FRAME_SIZE;
        // SDL opens a device stream paused, so without this the frames would queue up and never
        // play.
        ok = SDL_ResumeAudioDevice(queue->device);
    }
    // Undoes as much as was done: the stream first, then the audio subsystem if this call started
    // it.
    if (!ok) {
        const bool owns = queue->owns_audio != 0;
        if (queue->stream != nullptr) SDL_DestroyAudioStream(queue->stream);
        if (owns) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        zero(queue);
        return ORVANE_SDL_AUDIO_OPEN_FAILED;
    }
    return ORVANE_SDL_AUDIO_OK;
}

uint32_t orvane_sdl_audio_queue_submit(orvane_sdl_audio_queue* queue, const int16_t* frame) {
    if (queue == nullptr || frame == nullptr || queue->stream == nullptr) return ORVANE_SDL_AUDIO_INVALID_ARGUMENT;
    if (queue->paused != 0) return ORVANE_SDL_AUDIO_PAUSED;
    const int queued = SDL_GetAudioStreamQueued(queue->stream);
    if (queued < 0) return ORVANE_SDL_AUDIO_QUEUE_FAILED;
    // There must be room for a whole frame: 5256 - 704 = 4552 bytes. With six frames waiting (4224
    // bytes) a seventh is taken; with seven (4928) the new one is dropped.
    if (static_cast<uint32_t>(queued) > queue->capacity - queue->frame_size) {
        queue->dropped += 1;
        return ORVANE_SDL_AUDIO_DROPPED;
    }
    if (!SDL_PutAudioStreamData(queue->stream, frame, static_cast<int>(queue->frame_size)))
        return ORVANE_SDL_AUDIO_QUEUE_FAILED;
    queue->submitted += 1;
    return ORVANE_SDL_AUDIO_OK;
}

void orvane_sdl_audio_queue_pause(orvane_sdl_audio_queue* queue, int flag) {
    if (queue == nullptr) return;
    queue->paused = flag != 0 ? 1 : 0;  // kept without a stream too: a reopened one starts so
    if (queue->stream == nullptr) return;
    if (queue->paused != 0) {
        // Nothing waits for later: what was queued is discarded.
        SDL_PauseAudioDevice(queue->device);
        SDL_ClearAudioStream(queue->stream);
    } else {
        SDL_ResumeAudioDevice(queue->device);
    }
}

void orvane_sdl_audio_queue_close(orvane_sdl_audio_queue* queue) {
    if (queue == nullptr) return;
    if (queue->stream != nullptr) SDL_DestroyAudioStream(queue->stream);
    if (queue->owns_audio != 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    zero(queue);
}

uint32_t orvane_sdl_audio_queue_device_event(orvane_sdl_audio_queue* queue, const SDL_Event* event) {
    if (queue == nullptr || event == nullptr) return ORVANE_SDL_AUDIO_DEVICE_UNCHANGED;
    const bool removed = event->type == SDL_EVENT_AUDIO_DEVICE_REMOVED;
    const bool added = event->type == SDL_EVENT_AUDIO_DEVICE_ADDED && !event->adevice.recording;
    // Both flags are saved because the wipe, here or in open, clears them. A reopen finds SDL's
    // audio already running and leaves owns_audio 0, so without the saved value close would never
    // quit it.
    const uint8_t owns = queue->owns_audio, paused = queue->paused;
    if (removed && queue->stream != nullptr && event->adevice.which == queue->device) {
        SDL_DestroyAudioStream(queue->stream);
        zero(queue);
        queue->owns_audio = owns;
        queue->paused = paused;
        return ORVANE_SDL_AUDIO_DEVICE_LOST;
    }
    if (!added || queue->stream != nullptr || (SDL_WasInit(SDL_INIT_AUDIO) & SDL_INIT_AUDIO) == 0)
        return ORVANE_SDL_AUDIO_DEVICE_UNCHANGED;
    const bool opened = orvane_sdl_audio_queue_open(queue) == ORVANE_SDL_AUDIO_OK;
    queue->owns_audio |= owns;
    queue->paused = paused;
    if (!opened) return ORVANE_SDL_AUDIO_DEVICE_UNCHANGED;
    // Open has just resumed the device, so an output that was paused must be stopped again.
    if (paused) orvane_sdl_audio_queue_pause(queue, 1);
    return ORVANE_SDL_AUDIO_DEVICE_REOPENED;
}

const char* orvane_sdl_audio_status_name(uint32_t code) {
    switch (code) {
        case 0: return "ok";
        case 1: return "invalid argument";
        case 2: return "init failed";
        case 3: return "open failed";
        case 4: return "queue failed";
        case 5: return "paused";
        case 6: return "dropped";
        default: return "unknown status";
    }
}
