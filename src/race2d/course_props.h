// Course props of a 2D course: the placed scenery objects that take part in the race (common
// props that can be bumped or knocked over, teepees, Gearnot toys, the flying Zebbin, pier
// ghosts and lake rocks). The race opener fills one set inside the race record from the
// course's scenery section; each race copies it and advances its own copy.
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
    uint32_t code;   // type << 16 | variant
    uint32_t timer;  // hop timer of a hit common prop, flight timer of the Zebbin
    int16_t scale;   // 1 to 256 from the placement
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

// Sounds the props left this tick for the race audio.
constexpr unsigned ORVANE_PROP_SOUND_CAPACITY = 16;
struct orvane_course_prop_sound_list {
    uint32_t serial;  // grows by one with every advance
    uint16_t sounds[ORVANE_PROP_SOUND_CAPACITY];
    uint16_t volumes[ORVANE_PROP_SOUND_CAPACITY];
    uint8_t count;  // back to 0 at every advance
};

// Where the race hears the props from this tick.
struct orvane_course_prop_listener {
    int32_t x_q16;
    int32_t y_q16;
    uint32_t flags;  // the driver's steering_state_flags; bit 0x20 (retired) silences it
    orvane_course_prop_sound_list* sounds;  // may be null
};

// One kart as the teepee tick sees it.
struct orvane_teepee_victim {
    int32_t x_q16;
    int32_t y_q16;
    int32_t height_q16;
    uint32_t speed_q16;
    int16_t motion_x;  // pixels x 256 per tick
    int16_t motion_y;
    uint16_t invulnerable;  // nonzero while the kart has a star
    uint16_t heading;
    int16_t ride_timer;  // read and written: ticks the rider stays on the kart
    uint8_t counted;     // launches of this kart are counted
    uint8_t retired;     // launches are not counted
};

// Lake rock sounds: dropping in, hitting the water, leaping out, bouncing.
constexpr uint16_t ORVANE_PROP_SOUND_ROCK_DROP = 386;
constexpr uint16_t ORVANE_PROP_SOUND_ROCK_SPLASH = 387;
constexpr uint16_t ORVANE_PROP_SOUND_ROCK_LEAP = 388;
constexpr uint16_t ORVANE_PROP_SOUND_ROCK_BOUNCE = 389;

// A value source for the pier ghosts' starting phases; the races pass their visual random
// generator with its state as the context.
using orvane_course_prop_generator = uint32_t (*)(void* context);

// Fills one prop from its placement: 1 when the code names a known prop type and variant and
// every value is in range, else 0 with the prop untouched.
int orvane_course_prop_init(orvane_course_prop* prop, int32_t x_q16, int32_t y_q16, uint32_t code, uint16_t scale,
                            uint8_t art_frame);

// Copies count source props into a race's set (the slots after them zeroed) and remembers the
// source for restart; with a generator each pier ghost, in prop order, draws its bob phase
// (value & 0xFC00). 1 done; 0 for a missing set, a count above 64 or a nonzero count without
// a source, leaving the set zeroed when there is one.
int orvane_course_props_init_with_random(orvane_course_props* props, const orvane_course_prop* source, uint64_t count,
                                         orvane_course_prop_generator generator, void* context);
int orvane_course_props_init(orvane_course_props* props, const orvane_course_prop* source, uint64_t count);

// The last contact-capable prop (types 4, 5, 6, 8, 9, 10, 12, 14, 134, 152) standing in the
// 8-pixel cell of whole-pixel (x, y), shown or not; null when there is none.
orvane_course_prop* orvane_course_prop_at(orvane_course_props* props, int32_t pixel_x, int32_t pixel_y);

// Starts a prop's hit reaction (knocked over, or knocked away for the Zebbin and pier ghosts).
void orvane_course_prop_damage(orvane_course_prop* prop);
// Takes away a pier ghost that haunted a kart.
void orvane_pier_fantel_vanish(orvane_course_prop* prop);
// Starts a teepee's collapse; its rider goes to the kart victim_index.
void orvane_teepee_hit(orvane_course_prop* prop, uint8_t victim_index, int16_t motion_x, int16_t motion_y);

// One tick of every prop but the teepees, with their sounds heard from the listener. 1 done;
// 0 for a missing set, a sine table below 1,024 entries or a count above 64, or when a prop's
// fields are out of range (the advance stops at that prop).
int orvane_course_props_advance_heard(orvane_course_props* props, const int32_t* sine, uint64_t sine_count,
                                      const orvane_course_prop_listener* listener);
int orvane_course_props_advance(orvane_course_props* props, const int32_t* sine, uint64_t sine_count);

// The flying magician's step. 1 done; 0 for a missing prop or sine table, or fields out of range.
int orvane_zebbin_advance(orvane_course_prop* prop, const int32_t* sine);

// One tick of the teepees and their riders against the karts. The number of counted rider
// launches, or -1 for a missing set or sine table, a table below 1,024 entries, a count above
// 64, missing victims, a victim index beyond them or a teepee's fields out of range.
int orvane_course_props_tick_teepees(orvane_course_props* props, orvane_teepee_victim* victims, uint64_t victim_count,
                                     const int32_t* sine, uint64_t sine_count, uint32_t clock);

// Places a riding rider on its kart.
void orvane_teepee_ride(orvane_course_prop* prop, const orvane_teepee_victim* victim, const int32_t* sine,
                        uint32_t clock);

// The art frame to draw a prop, and a teepee's rider, seen from view angle v.
uint32_t orvane_course_prop_view_art(const orvane_course_prop* prop, uint16_t view_angle);
uint32_t orvane_teepee_rider_art(const orvane_course_prop* prop, uint16_t view_angle);

// One airborne step of a lake rock (states 7 and 9 of its cycle). 1 when it reached the water.
int orvane_lake_rock_bounce(orvane_course_prop* prop);

// Prints the course props' failure lines through the diagnostic printer: the count line with
// the race's mode name ("Time Trial", "Pallo GP"), then one line per shown prop among the first
// 64. Nothing for a missing set or mode name.
void orvane_course_props_print_failure(const orvane_course_props* props, uint32_t course, const char* mode);
