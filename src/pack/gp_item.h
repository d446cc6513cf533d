// Item vocabulary of the 2D race shared by the odds tables that the pack views fill.
//
// Owned by the pack, not the 2D engine: the race opener fills it from the course's sections and
// the engines above only read and tick it, so the views and the engines never need each other
// both ways.
#pragma once

#include <cstdint>

// One row of an odds table: an item code (0 ends the table) and its draw weight.
struct orvane_gp_item_odds_entry {
    uint16_t item;
    uint16_t weight;
};
