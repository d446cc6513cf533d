// Rules records of the 2D race's mushrooms, shells and bananas, and the validators that every
// race start and item operation applies to them. An all-zero record (no rules section) fails.
//
// Owned by the pack, not the 2D engine: the race opener fills it from the course's sections and
// the engines above only read and tick it, so the views and the engines never need each other
// both ways.
#pragma once

#include <cstdint>

struct orvane_mushroom_rules {
    uint16_t boost_ticks;         // 1 to 65,535
    uint16_t single_actor_ticks;  // any; 0 gives a mushroom use no boost actor
    uint16_t golden_actor_ticks;  // 1 to 65,535
    int16_t acceleration_units;   // above 0
    uint32_t max_speed_q16;       // 1 to 0x7E00000
};

struct orvane_green_shell_rules {
    int16_t launch_speed_bonus;         // 0 to 32,767
    uint16_t max_speed;                 // 1 to 255
    uint16_t collision_grace_ticks;     // any
    uint16_t wall_contact_budget;       // 1 to 7
    int16_t release_lock_ticks;         // above 0
    int16_t cpu_hold_ticks;             // above 0
    uint32_t destruction_velocity_q16;  // 1 to 0xFFFFFF
    uint32_t destruction_gravity_q16;   // 1 to 0xFFFFFF
};

// Also the rules of the Nettik shell.
struct orvane_red_shell_rules {
    uint32_t launch_speed_bonus;        // 0 to 32,767
    uint32_t max_launch_speed;          // 1 to 255
    uint32_t collision_grace_ticks;     // 0 to 65,535
    uint32_t route_budget;              // 1 to 255
    uint32_t release_lock_ticks;        // 1 to 32,767, at most trap_arm_ticks
    uint32_t cpu_hold_ticks;            // 1 to 32,767
    uint32_t flight_speed_50;           // 1 to 255
    uint32_t flight_speed_100;          // 1 to 255
    uint32_t flight_speed_150;          // 1 to 255
    uint32_t acceleration;              // 1 to 255
    uint32_t deceleration;              // 1 to 255
    uint32_t trap_arm_ticks;            // 1 to 32,767
    uint32_t trap_lifetime_ticks;       // 1 to 32,767
    uint32_t trap_lock_ticks;           // 1 to 32,767
    uint32_t destruction_velocity_q16;  // 1 to 0xFFFFFF
    uint32_t destruction_gravity_q16;   // 1 to 0xFFFFFF
};

struct orvane_banana_rules {
    uint32_t throw_speed_q16;           // 1 to 0xFFFFFF
    uint32_t cpu_flight_ticks;          // 1 to 32,767
    uint32_t throw_velocity_q16;        // 1 to 0xFFFFFF
    uint32_t throw_gravity_q16;         // 1 to 0xFFFFFF
    uint32_t collision_grace_ticks;     // 0 to 65,535
    uint32_t release_lock_ticks;        // 1 to 32,767
    uint32_t cpu_hold_ticks;            // 1 to 32,767
    uint32_t destruction_velocity_q16;  // 1 to 0xFFFFFF
    uint32_t destruction_gravity_q16;   // 1 to 0xFFFFFF
};

// 1 when every field is in range, else 0 (also for null).
int orvane_mushroom_rules_valid(const orvane_mushroom_rules* rules);
int orvane_green_shell_rules_valid(const orvane_green_shell_rules* rules);
int orvane_red_shell_rules_valid(const orvane_red_shell_rules* rules);
// Adds the throw-arc tests: the arc's peak stays within 32 bits and the banana is still in
// the air when its release lock ends.
int orvane_banana_rules_valid(const orvane_banana_rules* rules);
