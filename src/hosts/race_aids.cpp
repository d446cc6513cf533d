/*
 * Reworks one tick's button word for automated runs, one aid after another, so each aid works on
 * what the ones before it left. Wall steering and water rescue replace the word outright, then the
 * drift and air helpers each take it and return the next.
 */
#include "hosts/race_aids.h"

#include <cstdlib>
#include <cstring>

#include "race2d/driving_aids.h"

namespace {
bool env_is(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}
}  // namespace

uint16_t race_driving_aids(uint16_t buttons, bool wall_window, const orvane_driver* driver,
                           const orvane_modern_drift_rules* rules) {
    if (wall_window) {
        if (env_is("TOVA_AID_WALL_CONTACT", "left")) buttons = 0x11;
        if (env_is("TOVA_AID_WALL_CONTACT", "right")) buttons = 0x12;
    }
    // Brake alone while the kart is in the water, so the official fishes it out.
    if (driver && env_is("TOVA_AID_WATER_RESCUE", "1") && driver->water_active) {
        const uint8_t hop = driver->motion.hop_mode;
        // Replaces a wall steer chosen above too.
        if (hop == 3 || hop == 4 || hop == 6 || hop == 7) buttons = 0x20;
    }
    buttons = orvane_recovered_modern_drift_aid(buttons, env_is("TOVA_AID_MODERN_DRIFT", "1") ? 1 : 0, driver, rules);
    // "1" gives mode 1, "once" mode 2, anything else or no variable 0.
    const int air_mode = env_is("TOVA_AID_MODERN_AIR", "1") ? 1 : env_is("TOVA_AID_MODERN_AIR", "once") ? 2
                                                                                                        : 0;
    return orvane_recovered_modern_air_aid(buttons, air_mode, driver, rules);
}
