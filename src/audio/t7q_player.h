// The third game's sequence player: a sequence script starts up to 16 channel scripts, each
// channel up to 4 layer scripts, and layers play their notes on 24 note slots with envelope
// scripts, vibrato and portamento, fed from VADPCM samples or synthetic waves, resampled,
// panned into a dry and a reverb mix and added to the session's frame. One plain record with no
// pointer into itself, so it may be copied as plain memory.
#pragma once

#include <cstdint>

#include "audio/t7q_sequence.h"

constexpr int ORVANE_T7Q_CHANNELS = 16;
constexpr int ORVANE_T7Q_LAYERS = 4;
constexpr int ORVANE_T7Q_SLOTS = 24;
constexpr int ORVANE_T7Q_PATCHES = 64;
constexpr int ORVANE_T7Q_FRAME = 176;
constexpr int ORVANE_T7Q_REVERB_LENGTH = 1004;

struct orvane_t7q_layer {
    uint8_t enabled;
    uint8_t finished;
    int8_t note;       // slot index, -1 none
    int8_t last_note;  // the slot this layer last held, for taking it back
    uint32_t position;
    uint32_t return_position[4];
    uint8_t stack_depth;
    uint8_t loop_counter[4];
    uint16_t delay;
    uint16_t duration;
    uint16_t last_delay;
    uint16_t short_delay;
    uint8_t gate;
    float velocity;  // squared, 0 to 1
    int8_t transposition;
    uint8_t instrument;  // 255: the channel's
    int16_t program;
    uint8_t release_rate;
    uint8_t pan;
    uint8_t ignore_drum_pan;
    uint8_t continuous;
    uint8_t released_early;
    uint8_t init_note;  // note properties need initialising
    uint8_t note_playing;
    uint8_t portamento_mode;
    uint8_t portamento_target;
    uint16_t portamento_time;
    float portamento_extent;
    float portamento_position;
    float portamento_speed;
    uint16_t sound_sample;
    float sound_tuning;
    uint8_t sound_instrument;  // the instrument byte the current note played with
    float frequency_scale;
    float note_frequency_scale;
    float note_volume;
    uint8_t note_pan;
    uint32_t envelope_position;
};

struct orvane_t7q_channel {
    uint32_t position;
    uint32_t return_position[4];
    uint8_t stack_depth;
    uint8_t loop_counter[4];
    uint32_t envelope_position;
    uint8_t release_rate;
    uint8_t sustain;
    orvane_t7q_layer layers[ORVANE_T7Q_LAYERS];
    float volume;
    float volume_scale;
    float frequency_scale;
    float applied_volume;
    uint16_t dynamic_table;
    uint16_t delay;
    uint16_t vibrato_rate_target;
    uint16_t vibrato_rate_start;
    uint16_t vibrato_extent_target;
    uint16_t vibrato_extent_start;
    uint16_t vibrato_rate_time;
    uint16_t vibrato_extent_time;
    uint16_t vibrato_delay;
    int16_t program;
    int8_t ports[8];
    int8_t value;
    int8_t transposition;
    uint8_t enabled;
    uint8_t active;
    uint8_t finished;
    uint8_t stop_script;
    uint8_t has_instrument;
    uint8_t instrument;
    uint8_t large_notes;
    uint8_t changes;  // bit 1 volume, 2 pan, 4 frequency
    uint8_t pan;
    uint8_t pan_weight;
    uint8_t note_priority;
    uint8_t allocation_policy;
    uint8_t mute_behaviour;
    uint8_t reverb;
    uint8_t book_offset;
};

struct orvane_t7q_slot {
    float envelope_current;
    float envelope_target;
    float envelope_step;
    float release_step;
    float sustain;
    uint32_t envelope_position;  // 0: the built-in envelope
    int16_t envelope_delay;
    uint8_t envelope_state;    // 0 off, 1 initial, 2 start loop, 3 read, 4 fading, 5 hanging, 6 decaying, 7 releasing, 8 sustaining
    uint8_t envelope_actions;  // 0x40 hang, 0x20 decay, 0x10 release
    uint8_t envelope_index;
    float vibrato_extent;
    float vibrato_rate;
    float vibrato_time;
    uint16_t vibrato_delay;
    uint16_t vibrato_extent_time;
    uint16_t vibrato_rate_time;
    uint8_t vibrato_active;
    uint8_t vibrato_channel;
    float portamento_extent;
    float portamento_position;
    float portamento_speed;
    uint8_t portamento_mode;
    float vibrato_factor;
    float portamento_factor;
    float frequency_scale;  // own copies, taken when the layer lets the note go
    float volume;
    uint8_t pan;
    uint32_t position;    // in samples; 0 to 63 for synthetic waves
    int32_t frame_index;  // -1 none
    int16_t decoded[16];
    uint64_t resample_position;  // 16.16
    int16_t previous;
    int16_t current;
    int32_t order_key;
    int16_t parent;  // layer numbers: channel x 4 + layer, -1 none
    int16_t previous_layer;
    int16_t wanted_layer;
    uint16_t sample_index;
    uint32_t step;  // 16.16 source samples per output sample
    int32_t last_left;
    int32_t last_right;
    int32_t new_left;
    int32_t new_right;
    uint8_t priority;    // 0 unused, 1 releasing, else the channel's note priority
    uint8_t pool_state;  // 0 free, 1 playing, 2 releasing, 3 stolen, waiting for its wanted layer
    uint8_t rendering;
    uint8_t new_note;
    uint8_t finished;
    uint8_t reverb;
    uint8_t synthetic;
    uint8_t wave;  // 0 sawtooth, 1 triangle, 2 sine, 3 and above square
    uint8_t octave;
    uint8_t ended;
};

struct orvane_t7q_patch {
    uint16_t position;
    uint8_t value;
};

struct orvane_t7q_player {
    orvane_t7q_sequence view;
    uint32_t position;
    uint32_t return_position[4];
    uint8_t loop_counter[4];
    uint8_t stack_depth;
    uint16_t delay;
    int32_t value;
    orvane_t7q_channel channels[ORVANE_T7Q_CHANNELS];
    orvane_t7q_slot slots[ORVANE_T7Q_SLOTS];
    orvane_t7q_patch patches[ORVANE_T7Q_PATCHES];
    uint16_t gate_table;
    uint16_t velocity_table;
    float master_volume;
    float fade_volume_scale;
    float fade_step;
    float applied_volume;
    float mute_volume_scale;
    uint32_t error_position;
    uint32_t up_counter;
    uint32_t down_counter;
    int16_t reverb_line[ORVANE_T7Q_REVERB_LENGTH][2];
    uint32_t tempo_accumulator;
    uint16_t tempo;
    uint16_t sequence_delay;
    uint16_t fade_remaining;
    uint16_t fade_in_time;
    uint16_t tempo_rate;
    uint16_t gain;
    int16_t pitch_offset;  // 1/256 semitone
    uint16_t reverb_index;
    uint8_t patch_count;
    uint8_t playing;
    uint8_t sounding;
    uint8_t paused;
    uint8_t muted;
    uint8_t mute_behaviour;
    uint8_t volume_changed;
    uint8_t fade_state;  // 0 none, 1 the next volume fades in from 0, 2 fading out
    int8_t transposition;
    uint8_t variation;
    uint8_t effect_channel;  // 255 none
    uint8_t effect_parameter;
    uint8_t effect_pending;
    uint32_t status;
};

void orvane_t7q_player_start(orvane_t7q_player* player, const orvane_t7q_sequence* view);
uint32_t orvane_t7q_player_start_effect(orvane_t7q_player* player, const orvane_t7q_sequence* view, uint32_t effect,
                                        uint32_t parameter);
void orvane_t7q_player_stop(orvane_t7q_player* player);
int orvane_t7q_player_playing(const orvane_t7q_player* player);
// Adds 176 stereo frames (left, right) to frame, which the caller has filled already; on an
// error nothing of the frame is added.
uint32_t orvane_t7q_player_mix(orvane_t7q_player* player, int16_t* frame);
