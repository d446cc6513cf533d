// The course prop record of a 2D course: the placed scenery objects that take part in the race
// (common props that can be bumped or knocked over, teepees, Gearnot toys, the flying Zebbin,
// pier ghosts and lake rocks). The race opener fills one set inside the race record from the
// course's scenery section; each race copies it and advances its own copy (race2d/course_props.h).
// Owned here, beside the opener that fills it, so that the pack's race views never need the
// engine that advances the props.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t ORVANE_COURSE_PROPS_MAX = 64;
constexpr int32_t ORVANE_COURSE_PROP_MAX_COORD = 0x8000000;  // 16.16 pixels

// Prop types (the upper 16 bits of a prop code; the lower 16 bits are the variant).
constexpr uint16_t ORVANE_PROP_TYPE_SINKING = 1;  // starts 8 pixels below the road
constexpr uint16_t ORVANE_PROP_TYPE_TEEPEE = 3;
constexpr uint16_t ORVANE_PROP_TYPE_SOUNDING = 134;
constexpr uint16_t ORVANE_PROP_TYPE_ZEBBIN = 160;
constexpr uint16_t ORVANE_PROP_TYPE_GEARNOT = 161;
constexpr uint16_t ORVANE_PROP_TYPE_LAKE_ROCK = 162;
constexpr uint16_t ORVANE_PROP_TYPE_PIER_GHOST = 163;

// Flags byte of a prop.
constexpr uint8_t ORVANE_PROP_SHOWN = 1;  // drawn and advanced
constexpr uint8_t ORVANE_PROP_SOLID = 2;

// One placed prop. Fields after `order` belong to one prop kind each and stay 0 for the others.
struct orvane_course_prop {
    int32_t x_q16;  // 0 to 0x8000000
    int32_t y_q16;
    int32_t height_q16;
    uint32_t code;           // type << 16 | variant
    uint32_t timer;          // hop timer of a hit common prop, flight timer of the Zebbin
    int16_t scale;           // 1 to 256 from the placement
    int16_t vertical_scale;  // 0xFF00 (upside down) once knocked over
    uint8_t state;
    uint8_t flags;
    uint8_t art_frame;
    uint8_t checkpoint;  // from the placement, set by the race opener
    uint8_t order;       // placement order, set by the race opener
    // Gearnot
    int32_t walk_speed;  // 0x8000 for variant 0, -0x8000 for variant 1
    uint16_t patrol_cycle;
    uint16_t walk_facing;
    uint8_t stride_frame;
    uint8_t stride_side;
    uint8_t walking;
    // Zebbin
    int32_t fly_speed;
    int32_t fly_vertical_speed;
    uint16_t fly_phase;
    uint16_t fly_facing;
    uint8_t flying;
    uint8_t fly_reverse;  // mirrors the flight direction
    // pier ghost
    int32_t ghost_vertical_speed;
    uint16_t ghost_phase;
    // teepee and its rider
    int32_t tent_drift_x;
    int32_t tent_drift_y;
    int32_t rider_x;
    int32_t rider_y;
    int32_t rider_height;
    int32_t rider_vx;
    int32_t rider_vy;
    int32_t rider_vspeed;
    uint16_t rider_angle;
    uint16_t rider_spin;
    uint16_t rider_gravity;
    uint16_t rider_heading;
    uint8_t tent_frame;
    uint8_t tent_pose;
    uint8_t victim_index;
    uint8_t rider_state;
    // lake rock
    int32_t rock_home_x;
    int32_t rock_home_y;
    int32_t rock_vertical_speed;
    int16_t rock_countdown;
    int16_t rock_period;
    uint8_t splash_frame;
    uint8_t rock_drift;  // nonzero drifts -x while airborne
    // sounding prop
    uint8_t sound_toggle;
};

// One race's props: the slots, the array they were copied from (borrowed) and the count.
struct orvane_course_props {
    orvane_course_prop props[ORVANE_COURSE_PROPS_MAX];
    const orvane_course_prop* source;
    uint64_t count;  // at most 64
};

// Fills one prop from its placement: 1 when the code names a known prop type and variant and
// every value is in range, else 0 with the prop untouched.
int orvane_course_prop_init(orvane_course_prop* prop, int32_t x_q16, int32_t y_q16, uint32_t code, uint16_t scale,
                            uint8_t art_frame);
