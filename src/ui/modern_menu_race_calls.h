// The race hosts' modern screens through the menu host: the calls record (for the shell and the
// developer runner) that lets a race host own a modern menu host without knowing its type.
#pragma once

#include <cstdint>

#include "hosts/race_menu_calls.h"

// A fixed canvas size for the race hosts' menu hosts (0 x 0 follows the output).
struct modern_menu_race_sizing {
    int32_t width, height;
};

// Every call filled; with sizing (kept alive by the caller while races run) every menu host
// created gets its fixed canvas size.
orvane_race_menu_calls modern_menu_race_calls(const modern_menu_race_sizing* sizing = nullptr);
