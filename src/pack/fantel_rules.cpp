/*
 * Range-checks a Fantel rules record and builds one from its payload words. Building checks
 * nothing, so validate the result before use.
 */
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

orvane_fantel_rules orvane_fantel_rules_from_words(const uint32_t (&v)[7]) {
    orvane_fantel_rules r{};
    // Casts keep the low 16 bits: 0x8000 becomes -32768, which the validity check then refuses.
    r.invisibility_ticks = int16_t(v[0]);
    r.lock_ticks = int16_t(v[1]);
    r.orbit_ticks = uint16_t(v[2]);
    r.orbit_step = int16_t(v[3]);
    r.bob_step = int16_t(v[4]);
    r.repel_velocity_q16 = v[5];
    r.repel_gravity_q16 = v[6];
    return r;
}
