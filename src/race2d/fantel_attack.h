// The Fantel ghost attack: a ghost spirals down onto its victim, circles it while the victim's
// haunt timer runs, then spirals up and away; a victim with star power repels it, and it flies
// off and sinks out of the picture. One slot is one ghost; the roster and the Time Trial each
// keep 16 slots of their own and advance every active slot once a game tick.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/fantel_rules.h"

constexpr uint32_t ORVANE_FANTEL_ATTACK_SLOTS = 16;

// phase: 0 new, 1 descending, 2 haunt begins, 3 circling, 4 ascent begins, 5 ascending,
// 6 repelled, 7 flying off. The field order is the order snapshots and hashes take.
struct orvane_fantel_attack {
    int32_t x_q16;
    int32_t y_q16;
    int32_t height_q16;
    int32_t repel_dx_q16;
    int32_t repel_dy_q16;
    int32_t repel_rise_q16;
    uint16_t angle;      // direction from the victim to the ghost
    uint16_t bob_phase;  // read as signed for the bob
    int16_t countdown;   // descent: ticks still to go; ascent: ticks done
    int16_t radius;      // orbit radius step
    uint16_t art_word;   // 0x100 from the first tick, 0xFF00 once repelled
    uint8_t phase;
    uint8_t victim;  // roster index of the haunted kart
    uint8_t active;
    uint8_t visible;
    uint8_t far_side;  // the ghost is behind the victim's heading
    uint8_t spare;
};

// What the tick sees of the haunted kart; it writes only haunt_timer, when the haunt begins.
struct orvane_fantel_victim {
    int32_t x_q16;
    int32_t y_q16;
    int32_t z_q16;
    int16_t motion_x;  // 1/256 pixel per tick
    int16_t motion_y;
    int16_t star_timer;
    uint16_t heading;
    int16_t haunt_timer;
};

// 1 advanced; 0 refused with nothing changed (missing or invalid rules, a sine table missing or
// shorter than 1024 entries, a missing slot or victim, an inactive slot or a phase above 7).
int orvane_fantel_attack_tick(orvane_fantel_attack* ghost, orvane_fantel_victim* victim, const int32_t* sine,
                              size_t sine_count, const orvane_fantel_rules* rules);

// 2 when the haunt music starts (phase below 2 becomes 2), -2 when it ends (2 or 3 becomes 4 or
// 6), else 0.
int orvane_fantel_attack_music_transition(uint8_t phase_before, uint8_t phase_after);
