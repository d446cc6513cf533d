// The automatic drivers of the 2D race. The steering aid turns a race runtime's state into a
// control word that drives the player toward the course route; the hosts' automatic driving
// and the developer runs use it. Aids are pure functions of their arguments: they read the
// race and return buttons, and never write anything.
#pragma once

#include <cstdint>

#include "race2d/race_runtime.h"

// The control word that steers the runtime's driver toward its target route point: in route
// mode 2 the point of the zone the driver is in, otherwise the session's next route point.
// Sets only accelerate, brake, left, right and hop. The runtime must be initialised with its
// driver; 0 for a missing runtime, driver or route, or a target index beyond the route.
uint16_t orvane_recovered_race_smoke_control(const orvane_race_runtime* runtime);

// The hop button of a driving-buttons word held or released so that drift tiers are reached:
// successive drifts are let go at tier 1, 2, 3, 1 and so on, and no hop is held while a drift
// boost runs. `rules` are the modern driving rules (null in classic races); with `enabled` 0, a
// null driver or null rules the buttons come back unchanged.
uint16_t orvane_recovered_modern_drift_aid(uint16_t buttons, int enabled, const orvane_driver* driver,
                                           const orvane_modern_drift_rules* rules);
// The hop button held or released so that air boosts are reached: a fresh hop as a trick once
// the kart has been airborne long enough, and a hop from the ground when fast enough. Mode 0
// off, 1 always, 2 only until the driver's first charged drift exit.
uint16_t orvane_recovered_modern_air_aid(uint16_t buttons, int mode, const orvane_driver* driver,
                                         const orvane_modern_drift_rules* rules);
