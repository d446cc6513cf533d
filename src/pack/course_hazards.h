// Instance records of the twelve course hazard families of a 2D course. The race record holds
// up to 64 initial records per family, built from the course's placement sections; each race
// copies them and owns its copies from then on. Every record starts with its 16.16 position
// and keeps the placement's checkpoint and order bytes; flags bit 0 shows the instance and
// bit 1 makes it solid.
//
// Owned by the pack, not the 2D engine: the race opener fills it from the course's sections and
// the engines above only read and tick it, so the views and the engines never need each other
// both ways.
#pragma once

#include <cstdint>

constexpr uint32_t ORVANE_HAZARD_FAMILY_MAX = 64;

struct orvane_hazard_lava_bubble {
    int32_t x_q16;
    int32_t y_q16;
    int32_t height_q16;
    int32_t velocity_x;
    int32_t velocity_y;
    int32_t vertical_speed;
    int32_t timer;
    uint16_t period;
    uint8_t state;  // 0 to 6
    uint8_t flags;
    uint8_t falling;
    uint8_t checkpoint;
    uint8_t order;
};

// Dolmar, the crushing block.
struct orvane_hazard_dolmar {
    int32_t x_q16;
    int32_t y_q16;
    int32_t height_q16;
    int32_t step_x;
    int32_t step_y;
    int32_t vertical_speed;
    int32_t timer;
    uint8_t variant;  // 0 to 11
    uint8_t state;
    uint8_t flags;
    uint8_t checkpoint;
    uint8_t order;
};

struct orvane_hazard_crab {
    int32_t x_q16;
    int32_t y_q16;
    int32_t height_q16;
    int32_t velocity_x;
    int32_t velocity_y;
    uint32_t timer;
    uint16_t code;  // 0, 1, 2, or the same with bit 15 set
    uint8_t checkpoint;
    uint8_t order;
    uint8_t flags;
    uint8_t pose;  // frame bit 0, plus 2 when code bit 15 is set
    uint8_t frame;
    uint8_t step;
    uint8_t hit;
};

struct orvane_hazard_seagull {
    int32_t x_q16;
    int32_t y_q16;
    int32_t height_q16;
    int32_t vertical_speed;
    uint32_t state;
    uint32_t beat;
    uint32_t flap;
    uint16_t scale;
    uint16_t vertical_scale;
    uint8_t checkpoint;
    uint8_t order;
    uint8_t flags;
    uint8_t pose;
    uint8_t knocked;
};

// Gulpa, the biting plant.
struct orvane_hazard_gulpa {
    int32_t x_q16;
    int32_t y_q16;
    int32_t height_q16;
    int32_t vertical_speed;
    uint32_t state;
    uint32_t timer;
    uint32_t step;
    uint16_t scale;
    uint16_t vertical_scale;
    uint8_t checkpoint;
    uint8_t order;
    uint8_t flags;
    uint8_t pose;
    uint8_t knocked;
    uint8_t audible;  // set by the contact that provoked the bite
};

struct orvane_hazard_snowman {
    int32_t x_q16;
    int32_t y_q16;
    uint32_t spare;
    uint32_t state;
    uint32_t timer;
    uint8_t checkpoint;
    uint8_t order;
    uint8_t flags;
    uint8_t pose;
};

struct orvane_hazard_penguin {
    int32_t x_q16;
    int32_t y_q16;
    int32_t height_q16;
    uint32_t timer;
    uint16_t scale;  // 0xFF00 after a hit
    uint8_t checkpoint;
    uint8_t order;
    uint8_t flags;
    uint8_t pose;
};

// Fantel, the course ghost.
struct orvane_hazard_fantel {
    int32_t x_q16;
    int32_t y_q16;
    int32_t height_q16;
    int32_t base_height_q16;
    int32_t vertical_speed;
    int32_t bob_phase;
    uint32_t state;
    uint16_t art_word;
    uint16_t vertical_scale;
    uint8_t checkpoint;
    uint8_t order;
    uint8_t flags;
};

struct orvane_hazard_mouse {
    int32_t x_q16;
    int32_t y_q16;
    int32_t height_q16;
    int32_t velocity_x;
    int32_t velocity_y;
    int32_t vertical_speed;
    int32_t start_velocity_x;  // the velocity at the start of the tick
    int32_t start_velocity_y;
    uint16_t timer;
    uint16_t scale;  // 0xFF00 after a hit
    uint16_t code;   // 0 and 1 walk, 0x8001 jumps
    uint8_t checkpoint;
    uint8_t order;
    uint8_t flags;
    uint8_t pose;
    uint8_t facing;
    uint8_t step;
    uint8_t jumping;
    uint8_t alert;
};

struct orvane_hazard_thundercloud {
    int32_t x_q16;
    int32_t y_q16;
    int32_t height_q16;  // fixed 0x40000
    uint32_t state;
    uint32_t timer;
    uint32_t lane_timer;
    uint8_t variant;  // 0 to 3
    uint8_t checkpoint;
    uint8_t order;
    uint8_t flags;  // bit 1 while the cloud strikes
    uint8_t pose;
};

struct orvane_hazard_falling_star {
    int32_t x_q16;
    int32_t y_q16;
    int32_t height_q16;
    int32_t base_x_q16;
    int32_t swing;
    int32_t horizontal_speed;
    int32_t vertical_speed;
    int16_t timer;
    uint16_t pause;
    uint16_t scale;
    uint16_t spin_angle;
    uint8_t state;
    uint8_t variant;  // 0 to 5
    uint8_t checkpoint;
    uint8_t order;
    uint8_t flags;
    uint8_t pose;
};

struct orvane_hazard_cannonball {
    int32_t x_q16;
    int32_t y_q16;
    int32_t height_q16;
    int32_t vertical_speed;
    uint32_t state;
    uint32_t timer;
    uint16_t scale_x;  // 256 = 1.0
    uint16_t scale_y;
    uint8_t checkpoint;
    uint8_t order;
    uint8_t flags;
    uint8_t pose;
    uint8_t art_bank;
};

// The record sizes are part of what the placement readers and the presentation copy.
static_assert(sizeof(orvane_hazard_lava_bubble) == 36);
static_assert(sizeof(orvane_hazard_dolmar) == 36);
static_assert(sizeof(orvane_hazard_crab) == 36);
static_assert(sizeof(orvane_hazard_seagull) == 40);
static_assert(sizeof(orvane_hazard_gulpa) == 40);
static_assert(sizeof(orvane_hazard_snowman) == 24);
static_assert(sizeof(orvane_hazard_penguin) == 24);
static_assert(sizeof(orvane_hazard_fantel) == 36);
static_assert(sizeof(orvane_hazard_mouse) == 48);
static_assert(sizeof(orvane_hazard_thundercloud) == 32);
static_assert(sizeof(orvane_hazard_falling_star) == 44);
static_assert(sizeof(orvane_hazard_cannonball) == 36);
