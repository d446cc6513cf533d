// The hooks record through which the scripts take part in a 2D race. The script host owns it;
// a race holds a pointer to it, null while no script runs.
#pragma once

#include <cstddef>
#include <cstdint>

struct orvane_script_race_hooks {
    void* context;  // the script host
    // Called once after every completed race tick; no result.
    void (*after_tick)(void* context);
    // Asked before an item is used (may be absent): 0 cancels the use, the held code keeps it,
    // any other code is the item to use instead.
    uint16_t (*item_use)(void* context, size_t kart_index, uint16_t item_code);
    // Called by whoever restarts the race outside its owner (a replay's restart line), after the
    // restart (may be absent): the scripts begin afresh, as the owner begins them for a restart.
    void (*restart)(void* context);
};
