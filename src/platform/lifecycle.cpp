#include "platform/lifecycle.h"

#include <SDL3/SDL_atomic.h>
#include <SDL3/SDL_hints.h>

namespace {

struct lifecycle_watch {
    SDL_AtomicInt pending;  // orvane_mobile_lifecycle_flags not yet taken
    bool installed;         // touched only by start and stop, on the main thread
};

lifecycle_watch watch{};

void add_flag(int flag) {
    int seen;
    do {
        seen = SDL_GetAtomicInt(&watch.pending);
    } while (!SDL_CompareAndSwapAtomicInt(&watch.pending, seen, seen | flag));
}

// May run on whichever thread SDL delivers the notice on: it touches only the atomic set.
bool SDLCALL lifecycle_event_watch(void*, SDL_Event* event) {
    switch (event->type) {
        case SDL_EVENT_TERMINATING: add_flag(ORVANE_LIFECYCLE_TERMINATING); break;
        case SDL_EVENT_WILL_ENTER_BACKGROUND:
        case SDL_EVENT_DID_ENTER_BACKGROUND: add_flag(ORVANE_LIFECYCLE_BACKGROUND); break;
        case SDL_EVENT_WILL_ENTER_FOREGROUND:
        case SDL_EVENT_DID_ENTER_FOREGROUND: add_flag(ORVANE_LIFECYCLE_FOREGROUND); break;
        default: break;  // low memory and everything else: not ours
    }
    return true;  // the event still reaches the queue
}

}  // namespace

void orvane_mobile_lifecycle_hint(void) {
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
}

void orvane_mobile_lifecycle_start(void) {
    if (watch.installed) return;
    watch.installed = SDL_AddEventWatch(lifecycle_event_watch, nullptr);
}

void orvane_mobile_lifecycle_stop(void) {
    if (watch.installed) SDL_RemoveEventWatch(lifecycle_event_watch, nullptr);
    watch.installed = false;
    SDL_SetAtomicInt(&watch.pending, 0);
}

int orvane_mobile_lifecycle_take(void) {
    return SDL_SetAtomicInt(&watch.pending, 0);
}

int orvane_mobile_back(const SDL_Event* event) {
    return event && event->type == SDL_EVENT_KEY_DOWN && !event->key.repeat &&
                   event->key.scancode == SDL_SCANCODE_AC_BACK
               ? 1
               : 0;
}
