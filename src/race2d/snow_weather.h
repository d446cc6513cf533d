// Snow weather of a 2D race: up to twelve flakes falling over the race picture, moved by the
// camera (turning shifts them, driving forward makes them fall faster, spread and grow) and
// copied each tick into 16-byte render entries. Randomness comes from the race's main visual
// random state, so the flakes are part of the race's deterministic state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/track_effect_assets.h"

constexpr uint32_t ORVANE_SNOW_FLAKES = 12;

struct orvane_snow_flake {
    int32_t x;  // 16.16 screen pixels
    int32_t y;
    uint16_t kind;   // size class 0 to 3; 4 can arise and behaves as 3
    int16_t active;  // 1 falling, 0 waiting
    int16_t phase;   // sway phase while falling, respawn countdown while waiting
    uint16_t flags;  // bit 0 visible
    int32_t growth;
};

// Read by the renderer.
struct orvane_snow_render_entry {
    uint8_t x;     // integer x, low 8 bits
    uint8_t y;     // integer y, low 8 bits
    uint8_t size;  // 0 kinds 0 and 1, 1 kind 2, 2 kinds 3 and up
    uint8_t blink;
    int32_t x_q16;  // x & 0xFFFFFF
    int32_t y_q16;  // y & 0xFFFFFF, negative for rows above the screen
    uint8_t shown;
    uint8_t reserved[3];
};
static_assert(sizeof(orvane_snow_render_entry) == 16);

struct orvane_snow_weather {
    orvane_snow_flake flakes[ORVANE_SNOW_FLAKES];
    int32_t anchor_x;  // camera position of the previous tick, 16.16
    int32_t anchor_y;
    int16_t anchor_yaw;
    uint8_t initialized;
    uint8_t enabled;
    orvane_snow_render_entry render[ORVANE_SNOW_FLAKES];
    uint8_t render_count;
    uint8_t render_parity;
    uint8_t render_enabled;
    uint8_t render_valid;
};

struct orvane_snow_input {
    int32_t camera_x;  // 16.16
    int32_t camera_y;
    uint16_t camera_yaw;
    uint8_t skip;  // nonzero leaves the weather untouched this tick
    uint8_t parity;
};

// -1 for a null state or invalid rules; 0 without rules or with the weather disabled; 1 when
// snow falls.
int orvane_snow_weather_init(orvane_snow_weather* state, const orvane_snow_weather_rules* rules, int32_t camera_x,
                             int32_t camera_y, uint16_t camera_yaw);
// The race session's form: the weather is enabled only when the rules enable it and allowed
// is nonzero.
int orvane_snow_weather_init_allowed(orvane_snow_weather* state, const orvane_snow_weather_rules* rules,
                                     int32_t camera_x, int32_t camera_y, uint16_t camera_yaw, int allowed);

// -1 for a null state or input, an uninitialised state, invalid rules or a missing or short
// sine table when flakes must move; 0 without rules or when disabled; 1 skipped or ran.
int orvane_snow_weather_tick(orvane_snow_weather* state, const orvane_snow_weather_rules* rules,
                             const orvane_snow_input* input, const int32_t* sine, size_t sine_length,
                             uint32_t* random_state);

// Rewrites the render entries from the flakes (rules must be present).
void orvane_snow_weather_snapshot(orvane_snow_weather* state, const orvane_snow_weather_rules* rules, uint8_t parity);
