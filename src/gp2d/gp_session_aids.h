// The automatic drivers of a Grand Prix or Battle player: the hosts' automatic driving and the
// developer runs use them. Like the 2D race's own aids (race2d/driving_aids.h, which these build
// on), they read the session and return driving buttons, and never write anything.
#pragma once

#include <cstdint>

struct orvane_gp_race_session;
struct orvane_battle_navigation_scratch;

// The Grand Prix aid: the steering aid on the session's race runtime as driving buttons, with the
// item pressed every second tick while the active player holds something to use. 0 for a null
// session or during the countdown.
uint16_t orvane_gp_race_smoke_control(const orvane_gp_race_session* session, uint32_t tick);
// The Battle aid: toward item boxes while empty-handed, toward the nearest rival with an item,
// which it fires when lined up and near (or once in 512 ticks). 0 for a null session or scratch,
// outside racing, or for a player without balloons or finished. The scratch is the route search's.
uint16_t orvane_battle_local_aid(const orvane_gp_race_session* session, orvane_battle_navigation_scratch* scratch,
                                 uint32_t tick);
