// What a 2D race publishes for a driver's sounds each tick, and the rumble pulses chosen from it.
#pragma once

#include <cstdint>

struct orvane_driver_audio_block {
    uint32_t flags;         // 0x20 silent, 0x2000 rival pitch from speed, 0x4000 no tire sounds
    int32_t height;         // 16.16 above the ground
    int32_t speed;          // 16.16
    uint16_t control_word;  // orvane_driver_control_word
    uint16_t surface_flags;
    uint16_t ramp_value;
    int16_t pitch_bias;
    uint16_t volume_scale;
    int16_t pitch_lift;
    uint8_t state;
    uint8_t pitch_kind;
    uint8_t ground_kind;
    uint8_t traction;
    uint8_t air_flags;  // 0x08 airborne
    uint8_t hold_flag;
    uint8_t landing_sound_flags;
    uint8_t surface_bits;
    int16_t reverse_value;
    uint8_t engine_cut_event;
    uint8_t engine_stop_event;
    uint8_t splash_event;
    uint8_t event_181;
    uint8_t hazard_kind;  // 1 or 2, 0 for none
    uint8_t hazard_variant;
    uint8_t landing_event;  // a landing this tick
    uint8_t event_156;
    uint8_t event_159;
    // Read by the rumble pulses only.
    int16_t spin_timer;
    uint8_t fall_flag;
    uint8_t chain_hit_flag;
};

// The driver's sound request and voice request: a new request has a changed sequence.
struct orvane_sound_request {
    uint32_t sequence;
    uint16_t song;
    uint16_t other_song;
    uint16_t volume;
    int16_t pitch;
    uint8_t force;
    uint8_t stop_other;
};

struct orvane_rumble_pulse_values {
    uint16_t low_frequency;
    uint16_t high_frequency;
    uint32_t duration_ms;
};

// One per local player, zeroed at the start of a race: the first step never pulses.
struct orvane_rumble_state {
    uint32_t last_sound_sequence;
    uint32_t last_voice_sequence;
    int16_t last_spin;
    uint8_t last_ground_kind;
    uint8_t last_fall;
    uint8_t chain_latch;
    uint8_t primed;
};

struct orvane_rumble_inputs {
    const orvane_driver_audio_block* block;
    const orvane_sound_request* sound;
    const orvane_sound_request* voice;
};

// The pulse kind 0 to 6 of this race tick; 0 when anything is missing.
int orvane_rumble_step(orvane_rumble_state* state, const orvane_rumble_inputs* inputs);
// Motor strengths and duration of a kind; all zero for 0 and above 6.
orvane_rumble_pulse_values orvane_rumble_pulse(int kind);
