// A computer driver of a 3D racer: it follows the course's CPU route (RTHD/RTND/RTED), works out
// where the kart's foot is on the route, picks a target some distance ahead (pulled back at
// corners), derives a speed cap from node limits, corner arcs and braking distance, and emits the
// steering and buttons a person would. Integer only, deterministic, no allocation; a refused call
// leaves the controller and the output as they were.
#pragma once

#include "race3d/racer.h"

#include <cstddef>
#include <cstdint>

// The driving input of one tick as two 16-bit words.
struct orvane_mesh_drive_input {
    int16_t steering;  // -0x7FFF..0x7FFF, positive toward the kart's left axis
    uint16_t buttons;  // 1 accelerate, 2 brake, 0 coast
};

// The kart rules' reference speed and reference acceleration are the coasting and braking
// decelerations the computer drivers plan with; the base scale is the engine-class multiplier.
constexpr int32_t orvane_mesh_cpu_coast(const orvane_mesh_kart_rules& r) { return r.reference_speed; }
constexpr int32_t orvane_mesh_cpu_brake(const orvane_mesh_kart_rules& r) { return r.reference_accel; }
constexpr int32_t orvane_mesh_cpu_class_scale(const orvane_mesh_kart_rules& r) { return r.base_scale; }

constexpr int32_t orvane_mesh_cpu_default_lookahead = 0x20000;     // 2.0 m
constexpr int32_t orvane_mesh_cpu_default_corner_speed = 0x30000;  // 3.0 m/s
constexpr uint32_t orvane_mesh_cpu_default_recovery_ticks = 30;

struct orvane_mesh_cpu {
    uint32_t course;            // course number at init
    uint32_t profile[2];        // the kart rules' first two words
    int32_t route;              // RTHD row followed
    uint32_t from_node;         // RTND row where the current segment starts
    uint32_t to_node;           // RTND row where it ends
    uint32_t edge;              // RTED row of the current segment
    uint32_t segments;          // segments advanced (wraps)
    uint32_t segment_position;  // Q16 0..0x10000 along the segment
    uint32_t off_route_ticks;
    uint32_t recovery_ticks;  // 1..600
    uint32_t freeze_seen;     // the kart's respawn freeze counter at the last input
    int32_t recovery_seen;    // the racer's recovery point at the last input
    int32_t previous_foot[3];
    int32_t lookahead;     // Q16 metres, 3277..4194304
    int32_t corner_speed;  // Q16 m/s, 3277..16777216
};

// 0 ready, 2 refused. route -1 takes the first CPU route (kind 0).
int orvane_mesh_cpu_init(orvane_mesh_cpu* out, const orvane_mesh_racer* racer, int32_t route, char* message,
                         size_t message_size);
// 0 with the input written, 2 refused. The racer is only read.
int orvane_mesh_cpu_input(orvane_mesh_cpu* cpu, const orvane_mesh_racer* racer, orvane_mesh_drive_input* out,
                          char* message, size_t message_size);
// orvane_mesh_cpu_input for a caller that has checked the racer's kart rules this tick.
int orvane_mesh_cpu_input_checked(orvane_mesh_cpu* cpu, const orvane_mesh_racer* racer, orvane_mesh_drive_input* out,
                                  char* message, size_t message_size);

// Shared route geometry, also used by the route aid.
// The point where the kart stands: its position lowered along up by the two body heights.
void orvane_mesh_cpu_foot(const orvane_mesh_kart_state& kart, const orvane_mesh_kart_rules& rules, int64_t out[3]);
// A node's speed limit, or the top speed when the limit is 0, negative or above it.
int32_t orvane_mesh_cpu_limit(int32_t limit, int32_t top_speed);
// The speed a kart can hold on an arc of radius r (Q16), from its grip yaw rate.
int64_t orvane_mesh_cpu_arc_speed(const orvane_mesh_kart_rules& rules, int64_t radius);
