// The faithful driver record of the 2D race: one per simulated player. Plain data without
// pointers, copied by value (initial image, rescue and restart snapshots) and never built by a
// constructor. Groups that driver sub-steps receive as one unit are blocks of their own type,
// kept in the record's order.
//
// Owned by the pack, not the 2D engine: the race opener fills it from the course's sections and
// the engines above only read and tick it, so the views and the engines never need each other
// both ways.
#pragma once

#include <cstdint>
#include <type_traits>

#include "pack/race_progress_sample.h"

constexpr unsigned ORVANE_DRIVER_IMPACT_SLOTS = 32;

struct orvane_impact_slot {
    uint16_t x;  // screen x (240-pixel frame)
    uint16_t y;
    uint16_t depth;  // the driver's projected depth at spawn, plus 1
    uint16_t scale;  // 8.8; 256 at spawn
    uint16_t age;    // ticks since spawn
    uint8_t kind;    // 0 to 5
    uint8_t active;
};

struct orvane_driver_input_block {
    int32_t input_base_speed_q16;
    uint16_t input_speed_level;  // 0 to 64
    uint32_t input_lock;         // nonzero refuses the input tick
    uint16_t input_control_word;
    int32_t input_speed_target_q16;
};

struct orvane_driver_auto_block {
    int32_t auto_speed_q16;
    int32_t auto_acceleration_q16;
    uint16_t auto_control_word;
    uint8_t auto_mode;
    uint8_t auto_table_row;  // 0 to 7
};

struct orvane_driver_brake_block {
    int32_t brake_speed_q16;
    int32_t brake_acceleration_q16;
    uint16_t brake_control_word;
};

struct orvane_driver_forward_block {
    int32_t forward_speed_q16;
    int16_t forward_response_q8;
    uint16_t forward_flags;
    int32_t forward_acceleration_q16;
};

struct orvane_driver_steering_block {
    int32_t steering_speed_q16;
    uint8_t steering_drift_enable;  // 1 lets a drift start below the speed target (Time Trial)
    int16_t steering_response_q8;
    uint16_t steering_control_word;
    uint32_t steering_state_flags;
    uint8_t steering_source_mode;
    int16_t steering_angle;
    int16_t steering_offset;
    int16_t steering_base_angle;
    int16_t steering_turn_angle;
    int16_t steering_heading;
    uint8_t steering_response_status;
    uint8_t steering_response_slot;
    uint16_t steering_response_flags;
    uint16_t steering_spin_delay;
    uint16_t steering_audio_cue;
    uint16_t steering_drift_angle;
    uint16_t steering_exit_timer;
    uint8_t steering_driver_mode;
    uint8_t steering_response_selector_index;
    uint8_t steering_response_selector_flags;
    uint8_t steering_response_row;
};

// The vertical state; computer racers carry a block of the same shape.
struct orvane_driver_motion {
    int32_t recovery_height;  // 16.16 pixels above the road
    uint32_t motion_flags;
    int16_t hop_velocity_q8;
    uint8_t hop_mode;
    uint16_t motion_forward_flags;
    uint8_t jump_launched;
    uint8_t hop_started;
    uint8_t landed;
    uint8_t fell_in;
    uint16_t recovery_requests;
    uint8_t recovery_event;
    uint8_t rescue_moving;
    uint8_t rescue_landed;
    uint8_t deep_water_countdown;
    uint8_t deep_water_expired;
};

struct orvane_modern_drift_state {
    uint16_t modern_charge_ticks;
    uint16_t modern_boost_ticks;
    uint8_t modern_charge_tier;
    uint8_t modern_boost_tier;
    uint8_t modern_previous_held;
    uint8_t modern_last_applied_tier;
};

struct orvane_modern_air_state {
    uint16_t air_ticks;
    uint16_t air_boost_ticks;
    uint8_t air_armed;
    uint8_t air_tricked;
    uint8_t air_previous_hop;
    uint8_t air_last_applied;
};

struct orvane_kart_motion_block {
    int32_t speed_q16;  // capped at 0x7E00000
    int32_t acceleration_q16;
    int16_t heading;
    int16_t motion_component_x;
    int16_t motion_component_y;
};

struct orvane_driver_position_block {
    int32_t position_x_q16;
    int32_t position_y_q16;
    int32_t position_z_q16;
    int16_t pose_component_x;
    int16_t pose_component_y;
    int32_t pixel_x;
    int32_t pixel_y;
    uint8_t track_cell;
    uint8_t track_cell_valid;
};

struct orvane_vector_effect_result {
    int32_t direction;
    uint8_t first_material;   // probed at (x offset, 0)
    uint8_t second_material;  // probed at (0, y offset)
    uint8_t reflection_bits;
    uint8_t applied;
    uint8_t reflection;  // bit 0 the reflected sign, bit 1 y was reflected
};

struct orvane_vector_effect_trigger {
    uint16_t from_cell;
    uint16_t to_cell;
    int16_t cell_step;
    int32_t direction;  // 0 to 7, or -1
    uint8_t material;
    uint8_t triggered;
    uint8_t eligible;
    uint8_t scheduled;
};

// The affine request block of the driver art.
struct orvane_driver_affine_block {
    uint16_t affine_x;
    uint16_t affine_y;
    uint8_t affine_mode;
    uint8_t affine_row;
    uint8_t affine_remaining;
    uint8_t affine_pending;
};

// A sound or voice request; the audio side acts when the serial changes.
struct orvane_driver_audio_request {
    uint32_t serial;
    uint16_t sound;
    uint16_t sound2;
    uint16_t volume;
    int16_t pitch;
    uint8_t flag;
    uint8_t flag2;
};

struct orvane_normal_collision_result {
    uint32_t flags;
    int16_t angle;
    int16_t base_angle;
    int32_t offset;  // low half an angle copy, high half the offset
    int16_t response;
    int32_t speed_q16;
    uint8_t mode;
    uint8_t status;
    uint8_t mode_valid;
};

struct orvane_driver {
    // Impact effects.
    orvane_impact_slot impact_slots[ORVANE_DRIVER_IMPACT_SLOTS];
    uint16_t impact_anchor_x;
    uint16_t impact_anchor_y;
    uint16_t impact_anchor_depth;
    uint8_t impact_effects_enabled;
    uint8_t impact_spawned;

    // Item requests.
    uint16_t item_requests_b2;
    uint16_t item_cue_flags_58;

    orvane_driver_input_block input;
    orvane_driver_auto_block auto_accel;
    orvane_driver_brake_block brake;
    orvane_driver_forward_block forward;
    uint8_t surface_class;  // 0 to 15
    orvane_driver_steering_block steering;
    orvane_driver_motion motion;
    uint16_t drift_charge;  // also the hazard and rescue timer

    // Modern profiles only; zero in classic races.
    orvane_modern_drift_state modern_drift;
    orvane_modern_air_state modern_air;

    // Charged exit and boost particles.
    uint32_t charged_exit_count;
    uint32_t charged_audio_cue_count;
    uint32_t charged_particle_count;
    uint8_t charged_particle_age;
    uint8_t boost_particle_age;
    uint8_t boost_particle_count;
    int32_t boost_particle_birth_height_q16;
    uint8_t charged_exit_active;

    orvane_kart_motion_block kart;
    orvane_driver_position_block position;
    int16_t contact_anchor_x;
    int16_t contact_anchor_y;
    orvane_race_progress_sample progress_sample;

    // Race configuration and hazard state.
    uint8_t full_rules;
    uint8_t item_slot_active;
    uint8_t item_count;
    uint8_t item_kind;
    int32_t item_use_result;
    uint8_t water_enabled;
    uint8_t water_active;
    uint8_t hazards_enabled;
    uint8_t hazard_kind;
    uint8_t rescue_route_index;
    int16_t rescue_target_x;
    int16_t rescue_target_y;
    uint16_t rescue_heading;
    uint16_t recovery_flags_74;
    uint8_t recovery_event_flags;
    uint16_t fall_frames_76;
    uint8_t eighth_tick;
    uint8_t input_hold;
    uint8_t off_raster_tolerated;
    uint8_t vector_effect_latched;
    uint8_t last_material;
    uint8_t last_material_valid;
    uint8_t source_speed_variant_19b;
    uint8_t source_speed_offset_19d;
    uint8_t source_steering_selector_9a;
    uint16_t finished_target_angle_ca;
    uint8_t finished_initialized;
    uint8_t finished_route_row_191;
    uint8_t latched_effect_direction;

    // Vector effects.
    orvane_vector_effect_result vector_effect_result;
    uint16_t contact_word;
    orvane_vector_effect_trigger vector_effect_trigger;

    // Driver art state.
    orvane_driver_affine_block affine;
    uint16_t wheel_countdown;
    uint8_t wheel_phase;
    uint8_t bob_phase;
    uint8_t wheel_bank;
    uint8_t wheel_valid;
    uint8_t art_initialized;
    int8_t cell_bob;
    uint8_t flattened_64;
    uint16_t contact_guard_66;
    uint16_t invulnerability_timer;
    int16_t lightning_timer;
    uint16_t shrink_timer;
    uint16_t palette_requests;
    uint16_t recovery_fx_timer;
    uint8_t squash_countdown;
    uint8_t palette_bank;

    orvane_driver_audio_request sound_request;
    orvane_driver_audio_request voice_request;

    uint8_t hazard_report_kind;
    uint8_t hazard_report_plain;

    // Wall and contact state.
    uint32_t wall_mutation_count;
    uint32_t wall_mutation_digest;
    uint32_t wall_mutation_cell;
    uint32_t vector_effects_triggered;
    uint32_t vector_effects_applied;
    uint16_t contact_cell;
    uint8_t contact_cell_valid;
    uint16_t contact_scheduler;
    uint16_t contact_direction;
    uint8_t alternate_effect_latched;

    // Normal collision.
    orvane_normal_collision_result normal_collision;
    int32_t normal_offset;
    int16_t normal_base_angle;
    int32_t normal_response_acceleration;
    uint16_t normal_response_pending;
    uint8_t normal_response_status;
    uint32_t normal_collisions_applied;
    uint8_t collision_armed;
    uint8_t collision_pending;
    uint32_t collision_ticks;
    uint8_t collision_from_contact;
    uint8_t keep_motion;
    uint8_t contact_active;
    uint8_t contact_push;
    uint16_t strong_spin_rate;
    uint16_t contact_timer_38;
    uint16_t contact_timer_62;
    int16_t pending_normal_x;
    int16_t pending_normal_y;

    // Normal collision source snapshot.
    int32_t source_motion;
    int16_t source_steering_offset;
    uint32_t source_steering_flags;
    int16_t source_steering_angle;
    int16_t source_base_angle;
    int16_t source_turn;
    int32_t source_speed_q16;
    uint8_t source_mode;
    uint8_t source_status;
};

static_assert(std::is_trivially_copyable_v<orvane_driver> && std::is_standard_layout_v<orvane_driver>,
              "the driver record is copied and reset by value");

// 1 when the driver's body and effects are drawn this tick; 0 while a capture hold hides it
// (hop mode 8 with drift_charge below 61), at fall frame 15, sunk at height 0 (hop modes 3 and 4),
// or for a missing driver.
int orvane_driver_effects_visible(const orvane_driver* driver);
