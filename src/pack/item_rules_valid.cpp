/*
 * Checks rules records already in memory, without changing them. Three validators compare fields
 * with fixed limits, the red shell's also one field with another; the banana's goes on to compute
 * the throw arc and is called by the banana parser too. The other limits repeat the parsers' range
 * tables and must move with them.
 */
#include "pack/item_rules_valid.h"

namespace {

constexpr uint32_t kMaxQ16 = 0xFFFFFF;

bool in(uint64_t v, uint64_t lo, uint64_t hi) { return v >= lo && v <= hi; }

}  // namespace

int orvane_mushroom_rules_valid(const orvane_mushroom_rules* r) {
    if (!r) return 0;
    return r->boost_ticks != 0 && r->golden_actor_ticks != 0 && r->acceleration_units > 0 &&
                   in(r->max_speed_q16, 1, 0x7E00000)
               ? 1
               : 0;
}

int orvane_green_shell_rules_valid(const orvane_green_shell_rules* r) {
    if (!r) return 0;
    return r->launch_speed_bonus >= 0 && in(r->max_speed, 1, 255) && in(r->wall_contact_budget, 1, 7) &&
                   r->release_lock_ticks > 0 && r->cpu_hold_ticks > 0 &&
                   in(r->destruction_velocity_q16, 1, kMaxQ16) && in(r->destruction_gravity_q16, 1, kMaxQ16)
               ? 1
               : 0;
}

int orvane_red_shell_rules_valid(const orvane_red_shell_rules* r) {
    if (!r) return 0;
    return in(r->launch_speed_bonus, 0, 32767) && in(r->max_launch_speed, 1, 255) &&
                   in(r->collision_grace_ticks, 0, 65535) && in(r->route_budget, 1, 255) &&
                   in(r->release_lock_ticks, 1, 32767) && r->release_lock_ticks <= r->trap_arm_ticks &&
                   in(r->cpu_hold_ticks, 1, 32767) && in(r->flight_speed_50, 1, 255) &&
                   in(r->flight_speed_100, 1, 255) && in(r->flight_speed_150, 1, 255) &&
                   in(r->acceleration, 1, 255) && in(r->deceleration, 1, 255) &&
                   in(r->trap_arm_ticks, 1, 32767) && in(r->trap_lifetime_ticks, 1, 32767) &&
                   in(r->trap_lock_ticks, 1, 32767) && in(r->destruction_velocity_q16, 1, kMaxQ16) &&
                   in(r->destruction_gravity_q16, 1, kMaxQ16)
               ? 1
               : 0;
}

int orvane_banana_rules_valid(const orvane_banana_rules* r) {
    if (!r) return 0;
    if (!(in(r->throw_speed_q16, 1, kMaxQ16) && in(r->cpu_flight_ticks, 1, 32767) &&
          in(r->throw_velocity_q16, 1, kMaxQ16) && in(r->throw_gravity_q16, 1, kMaxQ16) &&
          in(r->collision_grace_ticks, 0, 65535) && in(r->release_lock_ticks, 1, 32767) &&
          in(r->cpu_hold_ticks, 1, 32767) && in(r->destruction_velocity_q16, 1, kMaxQ16) &&
          in(r->destruction_gravity_q16, 1, kMaxQ16)))
        return 0;
    // With the ranges above every product fits comfortably in 64 bits.
    const int64_t v = r->throw_velocity_q16;
    // At least 1 after the range test, so the division below is defined.
    const int64_t g = r->throw_gravity_q16;
    const int64_t lock = r->release_lock_ticks;
    // Speed drops by g after each tick, so this is the last tick that does not descend: v = 100
    // and g = 30 give steps 100, 70, 40, 10 and m = 4.
    int64_t m = v / g + 1;
    if (m > lock) m = lock;
    // The sum of the first m steps plus 1.0; m * (m - 1) is even, so the shift drops nothing.
    const int64_t peak = v * m - ((g * m * (m - 1)) >> 1) + 0x10000;
    if (peak > 0x7FFFFFFF) return 0;
    const int64_t fall = (g * lock * (lock - 1)) >> 1;
    // Height must still be above zero after lock ticks. With v = 2.0 and g = 1.0, lock 5 passes
    // (10 < 11) and lock 6 fails (15 against 13).
    if (!(fall < v * lock + 0x10000)) return 0;
    return 1;
}
