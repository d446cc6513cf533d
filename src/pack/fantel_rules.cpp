#include "pack/fantel_rules.h"

int orvane_fantel_rules_valid(const orvane_fantel_rules* rules) {
    if (rules == nullptr) return 0;
    const orvane_fantel_rules& r = *rules;
    return r.invisibility_ticks > 0 && r.lock_ticks > 0 && r.orbit_ticks >= 1 && r.orbit_ticks <= 255 &&
                   r.orbit_step > 0 && r.bob_step > 0 && r.repel_velocity_q16 >= 1 &&
                   r.repel_velocity_q16 <= 0xFFFFFF && r.repel_gravity_q16 >= 1 && r.repel_gravity_q16 <= 0xFFFFFF
               ? 1
               : 0;
}
