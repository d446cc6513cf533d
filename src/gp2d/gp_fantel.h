// The Fantel item in the race roster: its use makes the user intangible for a while, takes the
// item of the best-placed other racer that holds one and sends a ghost to the leader; a haunt
// starts the same ghost on a kart without any item. The roster keeps sixteen ghost slots, which
// these operations fill, advance and whose haunt timers they count. Each returns an
// orvane_gp_roster_status and checks every argument before it writes. Nothing allocates.
#pragma once

#include <cstdint>

#include "gp2d/gp_roster.h"

// 0 used; 1 a bad argument, unusable rules, inconsistent standings or no free ghost slot; 4 the
// racer may not use a Fantel now.
int orvane_gp_race_roster_use_fantel(orvane_gp_race_roster* roster, uint8_t racer);
// 0; 1 a missing roster, an index at or above the racer count, or no free slot.
int orvane_gp_race_roster_haunt(orvane_gp_race_roster* roster, uint8_t racer);
// 0 every active slot advanced; 1 bad arguments, a victim out of range or a refused slot (the
// slots before it keep their advance).
int orvane_gp_race_roster_tick_fantel_attacks(orvane_gp_race_roster* roster, const int32_t* sine, uint64_t count);
// 0; 1 a missing roster or an index at or above the racer count. A press shakes a player's
// ghost off by 10 ticks; a CPU racer waits it out.
int orvane_gp_race_roster_tick_fantel_timers(orvane_gp_race_roster* roster, uint8_t racer, uint8_t press);
