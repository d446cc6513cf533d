// The two small choices that feed a racer's sprite every tick: which of the 128 view poses (and
// which mirror flag) it shows, and which palette variant it is drawn with. The race ticks make
// them when they build their snapshots; the sprite renderers only read the results.
#pragma once

#include <cstdint>

#include "pack/track_effect_assets.h"

// The pose word: bits 0-6 the pose index 0..127, bits 8-15 an explicit frame index (0 none),
// bit 16 the mirror flag.
using orvane_character_pose = uint32_t;

constexpr orvane_character_pose ORVANE_CHARACTER_POSE_MIRROR = 0x10000u;

// What the pose selector reads of one racer.
struct orvane_character_view_input {
    uint16_t view_yaw;  // 65536 per turn
    uint16_t heading;
    int16_t turn;          // |turn| / 256 indexes the lean table's first half
    int32_t slide;         // |slide| / 2^21 indexes its second half
    uint16_t lean_word_1;  // high byte (signed) limits the lean
    int16_t lean_word_2;   // high byte (signed) adds to the lean
    uint32_t status;       // bit 5 forces the plain heading pose
    uint8_t lean_switch;   // 0 forces the plain heading pose
    uint8_t art_state[2];  // motion mode in bits 0-3; scripted-art bits 4-8 of the 16-bit value
    uint8_t scripted_frame;
    uint8_t scripted_mirror;  // bit 0
};

// The pose word for one racer seen from the view yaw. The lean table (the character view
// asset) is needed unless the plain heading pose is forced; 0 for a missing input, or a missing
// table when the pose needs it.
orvane_character_pose orvane_character_view_pose(const orvane_character_view_input* input,
                                                 const orvane_character_view_asset* lean_table);

// The lean the pose selector adds to the view direction, in 256ths of a turn (signed): 0 when the
// plain heading pose is forced, for a scripted pose, or without a table.
int32_t orvane_character_view_correction(const orvane_character_view_input* input,
                                         const orvane_character_view_asset* lean_table);

// The palette variant 0..9 of a racer this tick. A star cycles 1..4 with the tick; a lightning
// timer of 296 or more flashes 1; otherwise the flash requests decide and the bits used are
// cleared from `request_flags` (bit 11 -> 9; bit 13 -> 5, bit 14 -> 6; bit 15 -> 7).
uint8_t orvane_driver_palette_select(uint16_t* request_flags, int16_t star, int16_t timer, uint8_t tick);
