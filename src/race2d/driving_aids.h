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
