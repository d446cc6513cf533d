// The Fantel (haunting ghost) rules record: one record serves the 2D races and the 3D course
// actors alike.
//
// Owned by the pack, below the 2D and 3D engines that read it: the race opener validates it with
// the course, so the opener never needs an engine.
#pragma once

#include <cstdint>

struct orvane_fantel_rules {
    int16_t invisibility_ticks;   // above 0
    int16_t lock_ticks;           // above 0
    uint16_t orbit_ticks;         // 1 to 255
    int16_t orbit_step;           // above 0
    int16_t bob_step;             // above 0
    uint32_t repel_velocity_q16;  // 1 to 0xFFFFFF
    uint32_t repel_gravity_q16;   // 1 to 0xFFFFFF
};

// 1 when the record is present and every range above holds, else 0.
int orvane_fantel_rules_valid(const orvane_fantel_rules* rules);

// The record from the seven FAN1 field words in payload order (no checks).
orvane_fantel_rules orvane_fantel_rules_from_words(const uint32_t (&words)[7]);
