#include "pack/driver.h"

int orvane_driver_effects_visible(const orvane_driver* driver) {
    if (driver == nullptr) return 0;
    const uint8_t hop = driver->motion.hop_mode;
    // A grabbed driver (hop mode 8) vanishes once the spin ends; a boosting one never does.
    if (hop == 8 && driver->drift_charge < 61) return 0;
    if (driver->fall_frames_76 == 15) return 0;
    if ((hop == 3 || hop == 4) && driver->position.position_z_q16 == 0) return 0;
    return 1;
}
