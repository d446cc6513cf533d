// Lifecycle notices: the operating system may send the program to the background, bring it
// back or end it, and may tell us on another thread before the main loop looks. An SDL event
// watch ORs the notices into one atomic set that the running screen's loop takes once per
// frame. The system back key is trapped so that it arrives as a key event.
#pragma once

#include <SDL3/SDL_events.h>

enum orvane_mobile_lifecycle_flags : int {
    ORVANE_LIFECYCLE_BACKGROUND = 1,
    ORVANE_LIFECYCLE_FOREGROUND = 2,
    ORVANE_LIFECYCLE_TERMINATING = 4,
};

// Asks SDL to deliver the back button as a key event instead of ending the activity.
void orvane_mobile_lifecycle_hint(void);

// Installs the event watch unless it is installed already.
void orvane_mobile_lifecycle_start(void);

// Removes the watch when installed and discards notices not yet taken.
void orvane_mobile_lifecycle_stop(void);

// Takes the pending notices (orvane_mobile_lifecycle_flags) and leaves none.
int orvane_mobile_lifecycle_take(void);

// 1 for a fresh key-down of the system back key (no repeat); 0 otherwise and for null.
int orvane_mobile_back(const SDL_Event* event);
