// Course props in a race: each race copies the opener's set (pack/course_prop.h) and advances
// its own copy: hits, teepees and their riders, Gearnot toys, the flying Zebbin, pier ghosts,
// lake rocks and the sounds they make.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/course_prop.h"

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
    uint32_t flags;                         // the driver's steering_state_flags; bit 0x20 (retired) silences it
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
