// What the third-game player's script side and note side share inside the audio module.
#pragma once

#include <cstdint>

#include "audio/t7q_player.h"

inline orvane_t7q_layer& t7q_layer(orvane_t7q_player& pl, int number) {
    return pl.channels[(number >> 2) & 15].layers[number & 3];
}

// Keeps the first error with the position it happened at and stops playing.
inline void t7q_fail(orvane_t7q_player& pl, uint32_t status, uint32_t position) {
    if (pl.status != 0) return;
    pl.status = status;
    pl.error_position = position;
    pl.playing = 0;
}

// Order keys of the note slots; the counters wrap rather than overflow.
inline int32_t t7q_key_up(orvane_t7q_player& pl) { return static_cast<int32_t>(++pl.up_counter); }
inline int32_t t7q_key_down(orvane_t7q_player& pl) { return static_cast<int32_t>(--pl.down_counter); }

// Script side (t7q_script.cpp).
void t7q_script_tick(orvane_t7q_player& pl);
void t7q_disable_channel(orvane_t7q_player& pl, int channel);
// 2^((key - 39) / 12), an octave lower from key 117.
float t7q_key_frequency(int key);

// Note side (t7q_player.cpp).
void t7q_release_note(orvane_t7q_player& pl, int layer);
void t7q_allocate_note(orvane_t7q_player& pl, int layer);
void t7q_start_vibrato(orvane_t7q_player& pl, int slot, int layer);
// A continuous note kept its slot: the synthetic wave follows the new frequency.
void t7q_rebuild_wave(orvane_t7q_player& pl, int slot, int layer);
