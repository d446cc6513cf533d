// The per-tick input of one local player that the 3D course host hands to the race and Time
// Trial ticks. Both are plain words so that recorders, replays and the host share one layout.
#pragma once

#include <cstdint>

// Driving input of one tick: steering in the low 16 bits (signed, -32767..32767), buttons in
// bits 16..19, higher bits zero.
using orvane_course_3d_local_input = uint32_t;

constexpr uint32_t orvane_course_3d_input_accelerate = 1u << 16;
constexpr uint32_t orvane_course_3d_input_brake = 2u << 16;
constexpr uint32_t orvane_course_3d_input_hop = 4u << 16;
constexpr uint32_t orvane_course_3d_input_recover = 8u << 16;
constexpr uint32_t orvane_course_3d_input_button_mask = 0xFu << 16;

// Item input of one tick: use item, aim down and aim up are 0 or 1; the fourth byte is the
// recover press, filled by the ticks themselves.
struct orvane_course_3d_item_input {
    uint8_t use_item;
    uint8_t aim_down;
    uint8_t aim_up;
    uint8_t recover;
};
static_assert(sizeof(orvane_course_3d_item_input) == 4);

// Steering is the signed low half of the word.
constexpr int16_t orvane_course_3d_input_steering(orvane_course_3d_local_input word) {
    return static_cast<int16_t>(word & 0xFFFFu);
}

// A word is well formed when no bit above the four buttons is set and steering is not -32768.
constexpr bool orvane_course_3d_input_valid(orvane_course_3d_local_input word) {
    return (word >> 20) == 0 && (word & 0xFFFFu) != 0x8000u;
}
