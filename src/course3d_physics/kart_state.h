// The 3D kart state between ticks with its validation and initialiser, the start-line rules
// (countdown, rocket tiers, GO), the boost and slipstream tests, travel direction and speed, the
// turn rate; the tick's input word, dynamics effects, events and status codes. Everything here is
// pure or changes a state in one documented way; nothing allocates.
#pragma once

#include "course3d_format/fixed_3d.h"
#include "course3d_format/kart_rules.h"

#include <cstdint>
#include <type_traits>

// Positions Q16.16 m, speeds Q16.16 m/s, directions Q2.30, angles 16-bit, times in ticks.
struct orvane_mesh_kart_state {
    orvane_fixed_3d_vec position;
    orvane_fixed_3d_vec velocity;
    orvane_fixed_3d_vec forward;
    orvane_fixed_3d_vec up;
    int32_t steering;
    int32_t speed;
    int32_t slip_angle;
    uint32_t drift_charge;
    uint32_t mini_turbo_ticks[3];
    uint32_t dash_ticks;
    uint32_t air_ticks;
    uint32_t hold_ticks;
    int32_t floor_triangle;
    int32_t floor_surface;
    int32_t floor_respawn;
    uint16_t previous_buttons;
    int8_t drift_direction;
    uint8_t drift_tier;
    uint8_t grounded;
    uint8_t boost_tier;
    uint8_t reserved0[2];
    uint32_t drift_steer_ramp;
    int32_t hop_steer;
    uint8_t slide_ticks;
    uint8_t reserved1[3];
    uint32_t rocket_charge;
    uint16_t go_boost_ticks;
    uint8_t burnout_ticks;
    uint8_t reserved2[1];
    uint32_t grip;
    uint8_t grip_delay;
    uint8_t reserved3[3];
    orvane_fixed_3d_vec push_velocity;
    orvane_fixed_3d_vec pending_push;
    int32_t yaw_rate;
    uint8_t pending_push_ticks;
    uint8_t wall_hit_ticks;
    uint8_t drafting;
    uint8_t draft_linger_ticks;
    uint8_t draft_charge;
    uint8_t draft_boost_ticks;
    uint8_t rough_ticks;
    uint8_t trick_surface;
    uint8_t trick_ticks;
    uint8_t trick_boost_ticks;
    int8_t trick_direction;
    uint8_t reserved4[1];
    orvane_fixed_3d_vec path_up;
    uint8_t on_gravity_path;
    uint8_t gravity_path_ticks;
    uint8_t spin_ticks;
    uint8_t spin_total;
    uint8_t spin_boost;
    uint8_t recovery_boost_ticks;
    int8_t spin_direction;
    uint8_t reserved5[1];
    orvane_fixed_3d_vec glide_point;
    orvane_fixed_3d_vec glide_direction;
    orvane_fixed_3d_vec glide_up;
    int32_t glide_radius;
    uint8_t glide_segment;
    uint8_t glide_final;
    uint8_t reserved6[2];
    orvane_fixed_3d_vec glide_heading;
    uint32_t glide_stall;
    int32_t glide_pitch;
    int32_t glide_pitch_rate;
    int32_t glide_pitch_smooth;
    int32_t glide_input;
    uint16_t glide_ticks;
    uint8_t path_mode;
    uint8_t reserved7[1];
    int32_t cannon_index;
    uint16_t cannon_tick;
    uint16_t cannon_ticks;
    orvane_fixed_3d_vec cannon_start;
    orvane_fixed_3d_vec surface_up;
};
// The reserved bytes stand where padding would; they stay 0, so equal states are equal bytes
// (replays compare and hash states as bytes).
static_assert(std::has_unique_object_representations_v<orvane_mesh_kart_state>);

// Bits 0..15 signed steering, 16 accelerate, 17 brake, 18 hop/drift, 19 kept through a loss of
// control; a word at or above this limit is invalid.
constexpr uint32_t orvane_mesh_kart_input_limit = 0x100000;
constexpr uint32_t orvane_mesh_kart_button_accelerate = 1;
constexpr uint32_t orvane_mesh_kart_button_brake = 2;
constexpr uint32_t orvane_mesh_kart_button_hop = 4;
constexpr uint32_t orvane_mesh_kart_button_fourth = 8;

// How items and status change the kart for one tick; a neutral record acts as absent.
struct orvane_mesh_kart_effects {
    uint32_t speed_scale;
    uint32_t boost_scale;
    uint32_t boost_accel;
    uint32_t size_scale;
    uint32_t extra_scale;
    uint32_t extra_accel;
    uint8_t boost_active;
    uint8_t cancel_drift;
    uint8_t no_control;
    uint8_t extra_active;
};

enum orvane_mesh_kart_event : uint32_t {
    orvane_mesh_event_left_ground = 0,
    orvane_mesh_event_landed = 1,
    orvane_mesh_event_drift_tier = 2,
    orvane_mesh_event_mini_turbo = 3,
    orvane_mesh_event_boost_panel = 4,
    orvane_mesh_event_wall = 5,
    orvane_mesh_event_cannon = 6,
    orvane_mesh_event_hazard = 7,
    orvane_mesh_event_trick = 8,
    orvane_mesh_event_trick_boost = 9,
    orvane_mesh_event_recovery_boost = 10,
    orvane_mesh_event_glider_open = 11,
    orvane_mesh_event_glide_end = 12,
    orvane_mesh_event_hazard_reaction = 13,
    orvane_mesh_event_count = 14,
};

// The 14 one-byte flags of a tick (flag 13 holds the hazard reaction kind 0..4).
struct orvane_mesh_kart_events {
    uint8_t flags[orvane_mesh_event_count];
};

enum orvane_mesh_status : int {
    orvane_mesh_status_ok = 0,
    orvane_mesh_status_invalid = 1,
    orvane_mesh_status_unsupported = 2,
    orvane_mesh_status_budget = 3,
    orvane_mesh_status_outside = 4,
};

constexpr uint32_t orvane_mesh_kart_min_radius = 95735;

// 1 when v is a Q2.30 unit vector (squared length within 1/1024 of 1.0).
int orvane_mesh_kart_unit(const orvane_fixed_3d_vec* v);

int orvane_mesh_kart_state_valid(const orvane_mesh_kart_state* state);
int orvane_mesh_kart_init(orvane_mesh_kart_state* out, const orvane_mesh_kart_rules* rules,
                          const int32_t position[3], const int32_t heading[3]);
void orvane_mesh_kart_gravity_up(const orvane_mesh_kart_state* state, orvane_fixed_3d_vec* out);
uint32_t orvane_mesh_kart_countdown(orvane_mesh_kart_state* state, uint32_t buttons);
uint32_t orvane_mesh_kart_rocket_tier(uint32_t charge);
void orvane_mesh_kart_go(orvane_mesh_kart_state* state);
uint32_t orvane_mesh_kart_rocket_hold_ticks(uint32_t tier);
int orvane_mesh_kart_rocket_buttons(uint32_t ticks_left, uint32_t tier);
int orvane_mesh_kart_boosting(const orvane_mesh_kart_state* state);
int orvane_mesh_kart_drafting(const orvane_mesh_kart_state* follower, const orvane_mesh_kart_rules* follower_rules,
                              const orvane_mesh_kart_state* leader, const orvane_mesh_kart_rules* leader_rules,
                              uint32_t step);
// The same answer for rules the caller has already checked in this tick (the states are checked).
int orvane_mesh_kart_drafting_checked(const orvane_mesh_kart_state* follower,
                                      const orvane_mesh_kart_rules* follower_rules,
                                      const orvane_mesh_kart_state* leader, const orvane_mesh_kart_rules* leader_rules,
                                      uint32_t step);
int orvane_mesh_kart_travel_direction(const orvane_mesh_kart_state* state, orvane_fixed_3d_vec* out);
int orvane_mesh_kart_project_travel_speed(const orvane_mesh_kart_state* state, int32_t* out);
int32_t orvane_mesh_kart_turn_rate(const orvane_mesh_kart_rules* rules, int32_t speed);
int32_t orvane_mesh_kart_min_turn_radius(const orvane_mesh_kart_rules* rules);
int orvane_mesh_kart_effects_valid(const orvane_mesh_kart_rules* rules, const orvane_mesh_kart_effects* effects);
// The effects against non-null rules the caller has already checked in this tick.
int orvane_mesh_kart_effects_valid_checked(const orvane_mesh_kart_rules* rules, const orvane_mesh_kart_effects* effects);
// 1 when the effects are present and not neutral (both scales exactly 1.0 and no flag set).
int orvane_mesh_kart_effects_active(const orvane_mesh_kart_effects* effects);
const char* orvane_mesh_status_name(int status);
