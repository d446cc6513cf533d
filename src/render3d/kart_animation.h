// Kart and driver animation of 3D races: wheels turned by the distance driven, the body leaning
// into steering and drifts, bobbing on the road, stretching on a hop and squashing on landing,
// and two effect counters cycling while drifting and boosting. Advanced once per accepted tick
// (validated, staged and written only on success) and interpolated for presentation; for each
// view the animation becomes a driver art pose (the direction from which the camera sees the
// driver, by the 2D race's sprite rules) and a small tilt.
#pragma once

#include <cstddef>
#include <cstdint>

#include "course3d_physics/kart_state.h"
#include "pack/track_effect_assets.h"
#include "race_view/character_pose.h"
#include "render3d/driver_art.h"
#include "render3d/render_frame.h"
#include "render3d/render_pose.h"

// The wheel frame cycle of the driver art.
struct orvane_driver_art_motion {
    uint16_t countdown;  // ticks
    uint8_t phase;       // 0..2
    uint8_t cycle;       // 0..7
    uint16_t marker;     // 271 at each advance
    uint8_t initialised;
    uint8_t spare;
};

struct orvane_render_kart_animation_input {
    orvane_render_pose pose;  // the lowered pose of the kart's support; orthonormal within 1e-6
    orvane_mesh_kart_state kart;
    const uint16_t* wheel_schedule;  // 16 tick intervals, or null
    uint32_t tick;
    uint32_t count_a;  // 0 or 2..0xFFFF: cycle lengths of the two effect counters
    uint32_t count_b;
    uint32_t reference_speed;  // Q16, 1..0x1000000
    uint32_t bob_scale;        // Q16, 0..0x10000
    double spin_angle;         // radians
    double art_scale[3];       // 0 means 1
    double effect_progress;
    uint8_t boosting;
    uint8_t reset;
};

struct orvane_render_kart_animation {
    orvane_render_pose pose;  // bobbed and leaned
    double scale[3];          // 0.8..1.13
    double lean;              // radians, within +-0.18
    double bob;               // metres, 0..0.025
    double wheel_phase;       // radians, 0 <= phase < 2 pi
    double distance;          // metres driven, signed
    double spin_angle;
    double art_scale[3];
    double effect_progress;
    orvane_driver_art_motion wheel_motion;
    int32_t steering;
    int32_t speed;
    uint32_t reference_speed;
    uint32_t tick;
    uint32_t count_a;
    uint32_t count_b;
    uint16_t stretch;  // 0..6
    uint16_t squash;   // 0..10
    uint16_t counter_a;
    uint16_t counter_b;
    uint8_t grounded;
    uint8_t drifting;
    uint8_t drift_level;  // 0..3
    uint8_t boosting;
    uint8_t wheel_frame;  // 0..2
    uint8_t valid;
};

struct orvane_render_kart_animation_frame {
    orvane_render_pose pose;
    double scale[3];
    double lean;
    double bob;
    double distance;
    double tick;
    double spin_angle;
    double art_scale[3];
    double effect_progress;
    int32_t steering;
    int32_t speed;
    uint32_t reference_speed;
    uint16_t counter_a;
    uint16_t counter_b;
    uint16_t counter_a_previous;  // counter - 1, not below 0
    uint16_t counter_b_previous;
    uint8_t counter_a_active;
    uint8_t counter_b_active;
    uint8_t drift_level;
    uint8_t wheel_frame;
};

// 1 done; 0 with "kart animation: %s" in the text and `out` untouched.
int orvane_render_kart_animation_step(orvane_render_kart_animation* out,
                                      const orvane_render_kart_animation* previous,
                                      const orvane_render_kart_animation_input* input, char* text, size_t text_size);
int orvane_render_kart_animation_snapshot(orvane_render_kart_animation_frame* out,
                                          const orvane_render_kart_animation* previous,
                                          const orvane_render_kart_animation* current, uint32_t fraction);
// The sprite-rule request the view hands to the pose selector (bearing, heading, steering step,
// speed level); 1/0.
int orvane_render_kart_animation_view_request(const orvane_render_kart_animation_frame* frame,
                                              const orvane_render_view* view, uint8_t has_data,
                                              orvane_character_view_input* out);
int orvane_render_kart_animation_view(const orvane_render_kart_animation_frame* frame,
                                      const orvane_render_view* view, const orvane_character_view_asset* data,
                                      uint32_t use_data, orvane_mesh_driver_art_pose* out_pose, double* out_tilt);
// How far the second instance's lowest box corner along `v` lies under the first's (0 or more).
int orvane_render_kart_animation_foot_lift(const orvane_render_instance* first, const orvane_render_instance* second,
                                           const orvane_render_view* view, const double box[6], const double v[3],
                                           double* out_lift);
// Advances the wheel frame cycle by one tick at a Q16 speed index; 0 only without a record.
int orvane_driver_art_motion_tick_palette(orvane_driver_art_motion* motion, const uint16_t* schedule,
                                          int32_t speed_index);
