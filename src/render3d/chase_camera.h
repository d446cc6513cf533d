// The chase camera of each racer of a 3D race: advanced once per accepted tick from the kart's
// lowered pose and a few per-tick facts, deterministically, and presented between two accepted
// ticks by interpolation. It swings out on slides, pulls back and widens with speed, eases its
// pitch, shakes on landings and bumps, and never sits inside or looks through the course: the
// camera segment is clipped against the collision triangles near the kart. A failed step leaves
// the caller's state as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "course3d_physics/mesh.h"
#include "render3d/render_pose.h"

// Metres. All zero means the defaults (back 3.9, up 1.7, look 0.85, ahead 1.9).
struct orvane_render_chase_offsets {
    double back;   // eye behind the kart, 0.25..8
    double up;     // eye height, look..16
    double look;   // look-at anchor height, >= 0
    double ahead;  // target beyond the anchor, 0..16
};

struct orvane_render_chase_input {
    orvane_render_pose kart_pose;  // the lowered pose of the kart's support
    orvane_render_chase_offsets rig;
    double gravity_up[3];  // (0, 0, 1) is used when degenerate
    uint32_t tick;
    int32_t slide_angle;   // 65536ths of a turn, -16384..16384
    uint32_t speed_ratio;  // Q16.16, 0..0x20000
    uint8_t grounded;
    uint8_t boosting;
    uint8_t item_effect;
    uint8_t reset;
    uint8_t dynamic_camera;
    uint8_t camera_shake;
    uint8_t immersive_camera;
};

struct orvane_render_chase {
    double eye[3];
    double target[3];
    double heading[3];  // unit, the smoothed forward flattened against up
    double up[3];       // unit
    double pivot[3];    // the kart position of this tick
    double smoothed_forward[3];
    double offset[3];  // eye - anchor
    double reach;      // 0..1
    double swing;      // radians, within +-0.65
    double focal;      // 0.7..1
    double clear_blend;
    double distance;         // 0.25..8
    double pitch;            // 0..1
    double shake;            // 0..0.25
    double previous_speed;   // 0..2
    double pitch_nudge;      // within +-0.025
    double roll;             // within +-0.03
    double shake_offset[3];  // immersive mode only
    uint32_t tick;
    uint16_t airborne_ticks;
    uint8_t valid;
    uint8_t cut;  // 1: the eye is not interpolated from the previous state
    uint8_t previous_boosting;
    uint8_t previous_item_effect;
    uint8_t immersive;
};

struct orvane_render_chase_view {
    double eye[3];
    double target[3];
    double right[3];
    double up[3];
    double forward[3];
    double swing;
    double focal;
};

constexpr int ORVANE_RENDER_CHASE_DONE = 0;
constexpr int ORVANE_RENDER_CHASE_INVALID = 1;
constexpr int ORVANE_RENDER_CHASE_BUDGET = 2;
constexpr int ORVANE_RENDER_CHASE_NO_CLEAR_POSITION = 3;

// The rig of a kart scale (0.125..4), from the course's eye and target points (kart space: y
// forward, z up) when both are given, else the defaults times the scale.
int orvane_render_chase_rig(orvane_render_chase_offsets* out, const double* eye, const double* target,
                            double kart_scale);
// One accepted tick: a status above; on a nonzero status `out` is untouched and the text holds
// "chase camera: %s".
int orvane_render_chase_step(orvane_render_chase* out, const orvane_render_chase* previous,
                             const orvane_render_chase_input* input, const orvane_mesh* mesh, char* text,
                             size_t text_size);
int orvane_render_chase_snapshot(orvane_render_chase_view* out, const orvane_render_chase* previous,
                                 const orvane_render_chase* current, uint32_t fraction);
