// Sky motion of a 2D race: turns the race camera and the course's sky motion rules into the
// scroll positions, blend settings and horizon of the three sky layers for one tick. Every
// value here is part of the race's deterministic state (the replay log records it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/driver.h"

#include "pack/sky_asset.h"

constexpr size_t ORVANE_SKY_MOTION_SINE_LENGTH = 1024;

// Built by the race for every call.
struct orvane_sky_motion_input {
    uint32_t clock;   // the race's scene clock
    uint16_t yaw;     // camera yaw, 65,536 a turn
    int8_t vertical;  // camera vertical offset in pixels
    uint16_t progress_a;
    uint16_t progress_b;
    uint8_t checkpoint;  // of the camera's racer
    uint8_t lap;
    uint16_t race_mode;    // bit 8 delays controller 3
    uint8_t flash;         // 2 hides the rules' flash layer
    uint8_t hold;          // nonzero keeps the stored layer positions
    int32_t vertical_q16;  // used when precise is nonzero
    uint8_t precise;
};

// The sky state; 16-bit scroll fields keep the low 16 bits of their values, the Q16 fields
// the full 32-bit values for interpolated drawing.
struct orvane_sky_motion {
    uint8_t sky_initialized;
    uint8_t sky_phase;  // the controller's phase or sunset stage
    int8_t sky_prior_vertical_offset;
    int32_t sky_prior_vertical_offset_q16;
    int32_t sky_elapsed;
    int32_t sky_transition_counter;  // the sunset's sub-step counter, 0 to 3
    int32_t sky_horizon_y;           // 184 at start
    uint32_t sky_transition_clock;
    int16_t sky_raw_y0;
    int16_t sky_raw_y1;
    int16_t sky_raw_y2;
    int32_t sky_raw_y0_q16;
    int32_t sky_raw_y1_q16;
    int32_t sky_raw_y2_q16;
    int32_t sky_horizon_q16;  // 0xB80000 at start
    int16_t sky_view_scroll_x_0;
    int16_t sky_view_scroll_x_1;
    int16_t sky_view_scroll_x_2;
    int16_t sky_view_scroll_y_0;
    int16_t sky_view_scroll_y_1;
    int16_t sky_view_scroll_y_2;
    uint8_t sky_view_layer_mask;
    uint8_t sky_view_blend_mode;
    uint8_t sky_view_blend_a;
    uint8_t sky_view_blend_b;
    int16_t sky_view_split_y;  // -1 for none
    uint8_t sky_view_split_layer;
    int16_t sky_view_split_scroll_x;
    int16_t sky_split_scroll_y;
    uint8_t sky_split_vertical;
    int16_t sky_road_line;
    uint8_t sky_road_mode;
    uint8_t sky_view_layer_source_0;
    uint8_t sky_view_layer_source_1;
    uint8_t sky_view_layer_source_2;
    uint8_t sky_view_initialized;
    int32_t sky_view_scroll_x_0_q16;
    int32_t sky_view_scroll_x_1_q16;
    int32_t sky_view_scroll_x_2_q16;
    int32_t sky_view_scroll_y_0_q16;
    int32_t sky_view_scroll_y_1_q16;
    int32_t sky_view_scroll_y_2_q16;
    int32_t sky_view_split_scroll_x_q16;
    int32_t sky_split_scroll_y_q16;
    uint8_t sky_precise_scrolls_valid;
    int16_t sky_prior_road_line;
    int32_t sky_road_line_q16;
    uint8_t sky_precise_road_valid;
};

// 1 when every field of the rules lies within its range, else 0 (also for null).
int orvane_sky_motion_rules_valid(const orvane_sky_motion_rules* rules);

// 0 without rules (state untouched); -1 for a null state; otherwise zeroes the state and
// resolves once without advancing (the resolve's result).
int orvane_sky_motion_init(orvane_sky_motion* state, const orvane_sky_motion_rules* rules,
                           const orvane_sky_motion_input* input, const int32_t* sine, size_t sine_length);

// Resolves with advancing.
int orvane_sky_motion_tick(orvane_sky_motion* state, const orvane_sky_motion_rules* rules,
                           const orvane_sky_motion_input* input, const int32_t* sine, size_t sine_length);

// 1 resolved; 0 without rules; -1 for a null state or input, rules out of range, or a missing or
// wrong-sized sine table for controllers 1, 2, 4 and 7 (the state is then untouched). advance
// is 1 for a race tick, 0 for a resolve that only places the layers.
int orvane_sky_motion_resolve(orvane_sky_motion* state, const orvane_sky_motion_rules* rules,
                              const orvane_sky_motion_input* input, const int32_t* sine, size_t sine_length,
                              int advance);

// One step of the five-stage sunset (controller 4). The sine table has 1,024 entries.
void orvane_sky_motion_sunset_advance(orvane_sky_motion* state, const orvane_sky_motion_input* input,
                                      const int32_t* sine);

// The camera part of the sky input: the finish camera's yaw and vertical byte while it is active,
// else the character camera's yaw and the vertical offset from the driver's height and surface.
void orvane_sky_motion_camera_input(orvane_sky_motion_input* input, const orvane_driver* driver,
                                    uint8_t finish_active, uint16_t finish_yaw, int8_t finish_vertical,
                                    uint16_t character_yaw);
