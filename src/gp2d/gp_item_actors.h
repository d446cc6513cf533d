// The item actor records of the 2D race: green shells, red and Nettik shells, bananas and the
// boost actors of mushrooms and the reserved item. Each racer carries one held actor of each
// shell and banana kind; the roster keeps pools of sixteen of each kind with an owner byte.
// Their behaviour belongs to the item steps; these are the records only.
#pragma once

#include <cstdint>

#include "pack/item_rules.h"
#include "pack/item_rules_valid.h"

constexpr uint32_t ORVANE_GP_ITEM_POOL_SIZE = 16;

// Draw flags of an actor.
constexpr uint16_t ORVANE_GP_ACTOR_DRAWN = 0x0001;
constexpr uint16_t ORVANE_GP_ACTOR_COLLIDABLE = 0x0002;

// States 1 attached, 2 held, 3 flying, 4 destroyed and falling, 5 gone, 6 wall budget spent,
// 7 waiting to orbit, 8 orbiting.
struct orvane_gp_green_shell {
    int32_t x_q16;
    int32_t y_q16;
    int32_t z_q16;
    int32_t velocity_x_q16;
    int32_t velocity_y_q16;
    int32_t velocity_z_q16;  // only ever cleared
    int32_t destroyed_velocity_q16;
    uint32_t stamp;     // item sequence value at creation; larger is newer
    uint16_t body_tag;  // 0x8401
    uint16_t angle;
    uint16_t draw_flags;
    uint16_t tick_counter;
    uint16_t grace_ticks;
    uint16_t wall_contact;   // low three bits count, 0x4000 counting stopped, 0x8000 in contact
    uint16_t terrain_phase;  // the terrain effect's current cell
    uint16_t destruction_mark;
    uint8_t route_floor;
    uint8_t frame;
    uint8_t previous_frame;
    uint8_t speed;
    uint8_t material_flags;
    uint8_t bounce_budget;  // doubles as the orbit launch delay
    uint8_t state;
    uint8_t active;
    uint8_t hit_result;  // 0 none, 1 touched, 2 hit, 3 hit on an item
    uint8_t contact_cue;
    uint8_t release_cue;
    uint8_t orbit_cue;
    uint8_t orbiting;
    const orvane_shell_orbit_rules* orbit_rules;
    const orvane_green_shell_rules* rules;
};

// States 1 attached, 2 held, 3 dropped and arming, 4 flying without a target, 5 flying at a
// target, 6 destroyed and falling, 7 gone, 8 trap armed, 9 trap triggered, 10 trap chasing,
// 11 destruction requested, 12 waiting to orbit, 13 orbiting.
struct orvane_gp_red_shell {
    const orvane_shell_orbit_rules* orbit_rules;
    const orvane_red_shell_rules* rules;
    int32_t x_q16;
    int32_t y_q16;
    int32_t z_q16;
    uint32_t stamp;
    uint16_t body_tag;  // 0x8402 red, 0x8403 Nettik
    uint16_t angle;
    uint16_t draw_flags;
    uint16_t tick_counter;
    uint8_t material_flags;
    uint16_t wall_contact;
    uint16_t terrain_phase;
    uint8_t alert_cues;
    uint16_t grace_ticks;
    int32_t velocity_x_q16;
    int32_t velocity_y_q16;
    int32_t destroyed_velocity_q16;
    uint8_t route_floor;
    uint8_t frame;
    uint8_t previous_frame;
    uint8_t state;
    uint8_t active;
    uint8_t bounce_budget;  // doubles as the orbit launch delay
    uint8_t speed;
    uint8_t route_budget;
    uint8_t last_route_floor;
    uint8_t homing_delay;
    uint8_t target;  // racer index, 255 none
    uint8_t has_target;
    uint8_t nettik;
    uint16_t destruction_mark;
    uint8_t flight_collidable;
    uint8_t hit_result;
    uint8_t contact_cue;
    uint16_t release_sound;  // 123 thrown forward, 134 dropped backward
    int32_t trail_x_q16;
    int32_t trail_y_q16;
    uint16_t trail_angle;
    uint8_t trail_speed;
    uint8_t trail_cue;
    uint8_t orbit_cue;
    uint8_t orbiting;
};

// States 1 held, 2 lying, 3 destroyed and falling, 4 gone, 5 in the air after a throw.
struct orvane_gp_banana {
    const orvane_banana_rules* rules;
    int32_t x_q16;
    int32_t y_q16;
    int32_t z_q16;
    uint32_t stamp;
    uint16_t immunity;
    uint16_t grace_ticks;
    uint16_t motion_sound;  // 123 thrown, 122 landed or lying, 0 none
    int32_t velocity_x_q16;
    int32_t velocity_y_q16;
    uint8_t material_flags;  // 38 off the terrain grid
    uint16_t body_tag;       // 0x8001
    uint16_t angle;
    uint16_t draw_flags;
    uint16_t tick_counter;
    uint8_t route_floor;
    uint8_t state;
    uint8_t active;
    uint8_t flight_collidable;
    int32_t velocity_z_q16;
    uint16_t destruction_mark;
    uint8_t hit_result;
    uint8_t contact_cue;
};

// A mushroom boost (state 2) or the reserved item (state 0).
struct orvane_gp_boost_actor {
    uint32_t stamp;
    uint16_t ticks_left;  // 0 never expires
    uint16_t state;
    uint8_t owner;
    uint8_t golden;
    uint8_t active;
};

// A sound an item actor asks for; the session queues it as a race event.
struct orvane_gp_item_cue {
    uint16_t sound;
    uint16_t volume;
    int16_t pan;
    uint8_t kind;
};

// Pool entries carry the racer that owns them.
struct orvane_gp_pooled_green_shell {
    orvane_gp_green_shell shell;
    uint8_t owner;
};
struct orvane_gp_pooled_red_shell {
    orvane_gp_red_shell shell;
    uint8_t owner;
};
struct orvane_gp_pooled_banana {
    orvane_gp_banana banana;
    uint8_t owner;
};
