// Small effects around the player's kart that the race computes and the presentation draws:
// the surface trail thrown off the kart's wheels, the ageing of the impact effects the pilot
// spawns on contacts, and the coin effects of a kart that loses coins.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/driver.h"
#include "pack/driver_tables.h"
#include "pack/track_effect_assets.h"

constexpr uint32_t ORVANE_SURFACE_TRAIL_ENTRIES = 6;
constexpr uint32_t ORVANE_COIN_EFFECT_SLOTS = 32;
constexpr uint32_t ORVANE_IMPACT_KINDS = 6;

// Built each tick from the driver.
struct orvane_surface_trail_input {
    int16_t camera_yaw;
    uint16_t heading;
    uint16_t reference_angle;  // low 16 bits of the driver's normal offset
    uint16_t forward_flags;
    int16_t screen_x;  // projected and raised by the height; 0 for a retired driver
    int16_t screen_y;
    int32_t height_q16;
    int32_t speed_q16;
    uint32_t state_flags;
    uint8_t material;
    uint8_t response_status;
    uint8_t response_slot;
    uint8_t clock_parity;
};

struct orvane_surface_trail_entry {
    int16_t x;  // 1/128 screen pixel
    int16_t y;
    uint16_t angle;  // a 128-direction step
    uint8_t age;     // 0 free, 1 to 29 alive
    uint8_t kind;    // 1 to 5
};

struct orvane_surface_trail {
    orvane_surface_trail_entry entries[ORVANE_SURFACE_TRAIL_ENTRIES];
    uint8_t spawn_counter;  // 0 to 3
    uint8_t side;           // the wheel of the next spawn
    uint8_t splash;         // the presentation shows a splash at the kart this tick
    uint8_t visible;        // 0 while the driver is retired
};

// States of a coin effect.
constexpr uint8_t ORVANE_COIN_EFFECT_FREE = 0;
constexpr uint8_t ORVANE_COIN_EFFECT_FALLING = 1;
constexpr uint8_t ORVANE_COIN_EFFECT_RISING = 2;
constexpr uint8_t ORVANE_COIN_EFFECT_SPRAY = 3;
constexpr uint8_t ORVANE_COIN_EFFECT_FOUNTAIN = 4;

struct orvane_coin_effect {
    int32_t height_q16;
    int32_t vertical_speed_q16;
    uint16_t x;
    int16_t y;
    uint16_t depth;
    uint16_t scale;  // 8.8
    uint16_t age;
    uint8_t state;
    uint8_t step;   // launch step 0 to 8
    uint8_t cause;  // coin-loss cause 0 to 5
    uint8_t counter;
    uint8_t count;  // coins the effect emits
    uint8_t bounces;
    uint8_t shown;
};

struct orvane_coin_effect_request_record {
    uint32_t cause;  // 0 to 5
    uint32_t value;
    uint16_t x;
    int16_t y;
    uint16_t depth;
    uint8_t coins_lost;  // at most 8
    uint8_t coins_left;
};

// The finish camera as the trail reads it: while active the trail projects from its position
// and yaw instead of the driver's and the character camera's.
struct orvane_trail_finish_camera {
    int32_t x_q16;
    int32_t y_q16;
    uint16_t yaw;
    uint8_t active;
};

// Fills the trail input from the driver and projects it (Time Trial). 1 filled; 0 refused: a
// missing driver, finish camera, sine table or output, fewer than 1024 sine entries, or a failed
// projection (the input then stays partly filled).
int orvane_surface_trail_driver_inputs(const orvane_driver* driver, uint16_t camera_yaw,
                                       const orvane_trail_finish_camera* finish_camera, uint32_t scene_clock,
                                       uint8_t horizon, const int32_t* sine, size_t sine_count,
                                       orvane_surface_trail_input* out);

// -1 refused (missing argument, short sine table, invalid rules; nothing changes), 1 when an
// entry was spawned this tick, else 0.
int orvane_surface_trail_tick(orvane_surface_trail* trail, const orvane_surface_trail_asset* rules,
                              const orvane_surface_trail_input* input, const int32_t* sine, size_t sine_count);

// Ages the driver's impact slots against the six lifetimes (each 1 to 8192): 1 done, 0 refused
// (a missing driver or lifetimes, a lifetime out of range, or an active slot of a kind above 5,
// which stops the loop with the slots before it aged).
int orvane_impact_effect_tick(orvane_driver* driver, const uint16_t* lifetimes);
// The driver projected from a camera at (camera_x, camera_y) turned to yaw, with the horizon
// byte as the row offset: 1 with the screen x, y and depth in the driver's impact anchor; 0 for
// a missing or short sine table or a failed projection, the anchor unchanged.
int orvane_impact_anchor_project(orvane_driver* driver, const orvane_driver_tables* tables, int32_t camera_x,
                                 int32_t camera_y, uint16_t yaw, uint8_t horizon);

// Starts the effect of a coin loss: 1 done (also when nothing starts), 0 refused.
int orvane_coin_effect_request(orvane_coin_effect* slots, const orvane_coin_effect_asset* rules,
                               const orvane_coin_effect_request_record* request);

// Starts one falling coin at launch step 3 or 4 and returns its slot.
orvane_coin_effect* orvane_coin_effect_bounce(orvane_coin_effect* slots, const orvane_coin_effect_asset* rules,
                                              uint16_t x, int16_t y, uint16_t depth, uint8_t launch_step,
                                              uint8_t cause);

// The first free slot of 0 to 30, else slot 31; cleared and returned.
orvane_coin_effect* orvane_coin_effect_allocate(orvane_coin_effect* slots);

// The terrain cell of a 16.16 position (8-pixel cells): 1 found (index written), 0 not.
int coin_terrain_cell(const orvane_driver_tables* tables, int32_t x_q16, int32_t y_q16, uint64_t* out_cell);
