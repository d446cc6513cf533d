// Item vocabulary of the 2D race shared by the odds tables that the pack views fill.
#pragma once

#include <cstdint>

// One row of an odds table: an item code (0 ends the table) and its draw weight.
struct orvane_gp_item_odds_entry {
    uint16_t item;
    uint16_t weight;
};
