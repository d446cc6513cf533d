// Mushrooms and the reserved item of the 2D race: a use steps the racer's item slot to its
// follow-up code, marks the boost for the driver code, counts the use and, for the single and
// golden mushrooms, makes a boost actor in the roster's boost pool; a per-racer tick counts the
// actors down and ends a golden mushroom when its actor runs out. The reserved item occupies a
// boost actor that never expires. Each returns an orvane_gp_roster_status; a refusal changes
// nothing. Nothing allocates.
#pragma once

#include <cstdint>

#include "gp2d/gp_roster.h"

// 0 used; 1 a bad argument or invalid mushroom rules; 4 not usable now.
int orvane_gp_race_roster_use_mushroom(orvane_gp_race_roster* roster, uint8_t racer);
// 0 used; 1 a bad argument; 4 not usable now.
int orvane_gp_race_roster_use_reserved_item(orvane_gp_race_roster* roster, uint8_t racer);
// 0; 1 a bad argument. Refreshes the racer's boost_word from its golden actors.
int orvane_gp_race_roster_tick_mushroom_actors(orvane_gp_race_roster* roster, uint8_t racer);
