// The closing stage of every pilot tick: settles the steering response on the reduced path,
// applies a latched vector effect, arms a pending normal response, counts the drift charge,
// watches for wrong-way driving, runs the modern drift and air rules when the race has them,
// and hands the motion components to the next pose tick.
#pragma once

#include <cstdint>

#include "pack/driver_tables.h"
#include "pack/driver.h"
#include "race2d/driver_tick_context.h"
#include "race2d/modern_drift_tick.h"

// The modern rule inputs as the closing stage builds them from the driver and this tick.
void pilot_modern_drift_input(const orvane_driver* driver, const orvane_driver_tick_context* context,
                              orvane_modern_drift_input* out);
void pilot_modern_air_input(const orvane_driver* driver, const orvane_driver_tick_context* context,
                            orvane_modern_air_input* out);

// 0; 2 a drift-charge or modern-rules failure; 6 a steering failure; or the code of the
// latched vector effect's apply. 1 for a missing argument.
int pilot_finish_tick(orvane_driver* driver, const orvane_driver_tables* tables, orvane_driver_tick_context* context);
