// From buttons to the control word, the speed target, each tick's acceleration and the kart's
// motion components. The table steps work on the driver's sub-blocks and take the tables as
// pointer-and-count pairs; a table shorter than the step needs is refused before anything
// changes.
#pragma once

#include <cstdint>

#include "pack/driver_tables.h"
#include "pack/driver.h"

// Bits of the driver control word. The button conversions never set ORVANE_CONTROL_HOP_PRESSED;
// the race that owns the driver adds it.
enum orvane_driver_control_word : uint16_t {
    ORVANE_CONTROL_ACCELERATE = 0x8000,
    ORVANE_CONTROL_BRAKE = 0x4000,
    ORVANE_CONTROL_UP = 0x0800,
    ORVANE_CONTROL_DOWN = 0x0400,
    ORVANE_CONTROL_LEFT = 0x0200,
    ORVANE_CONTROL_RIGHT = 0x0100,
    ORVANE_CONTROL_ITEM = 0x0040,
    ORVANE_CONTROL_HOP = 0x0010,
    ORVANE_CONTROL_HOP_PRESSED = 0x0004,
};

constexpr int32_t ORVANE_KART_SPEED_CAP_Q16 = 0x7E00000;  // 7.875 pixels per tick

// The 8-bit driving buttons (0x01 left, 0x02 right, 0x04 up, 0x08 down, 0x10 accelerate,
// 0x20 brake, 0x40 hop, 0x80 item) as a control word.
uint16_t orvane_driver_control_word_from_semantic_buttons(uint8_t buttons);

// The console key word (A 0x1, B 0x2, RIGHT 0x10, LEFT 0x20, UP 0x40, DOWN 0x80, R 0x100,
// L 0x200) as a control word; SELECT and START are ignored.
uint16_t orvane_driver_control_word_from_vhx_keys(uint16_t keys);

// Speed target = base speed + the bonus of the speed level; stores the control word.
// 0; 1 null; 2 the input lock is set (nothing changes).
int orvane_driver_input_tick(orvane_driver_input_block* input, uint16_t control_word);

// Coasting: the high half of the auto acceleration from coast[row x 8 + speed band].
// 0; 1 null; 2 fewer than 64 entries; 3 auto_mode above 4; 4 a pedal in the control word copy.
int orvane_driver_acceleration_tick(orvane_driver_auto_block* block, const int16_t* coast, uint64_t count);

// Braking: table B with accelerate held, else table A, by speed band.
// 0; 1 null; 2 a table with fewer than 8 entries; 3 the control word copy lacks the brake bit.
int orvane_driver_brake_acceleration_tick(orvane_driver_brake_block* block, const int16_t* table_a,
                                          uint64_t count_a, const int16_t* table_b, uint64_t count_b);

// Scales the forward response and picks the forward acceleration by integer speed.
// 0; 1 null; 2 fewer than 8 factors; 3 fewer than 16 forward entries.
int orvane_driver_forward_acceleration_tick(orvane_driver_forward_block* block, const int16_t* factors,
                                            uint64_t factor_count, const int16_t* forward, uint64_t forward_count);

// A surface speed limit below the integer forward speed brakes with table A.
// 0 no limit; 1 limited; 2 null or fewer than 8 entries.
int orvane_driver_forward_limit(int16_t limit, int32_t forward_speed_q16, orvane_driver_forward_block* block,
                                const int16_t* brake_a, uint64_t count);

// 2 null output; 0 a negative word; 1 with *out = bits 25-28 of the word.
int orvane_driver_forward_limit_select(int32_t word, uint8_t* out);

// The acceleration a special mode or response status imposes. -1 failure; 0 the control
// acceleration decides; 1 the acceleration is set (and copied into the auto, brake and forward
// blocks).
int compute_source_mode_acceleration(orvane_driver* driver, const orvane_driver_tables* tables);

// The acceleration the pedals choose, left in the auto acceleration. 0, or 3 for a missing or
// short table.
int compute_control_acceleration(orvane_driver* driver, uint16_t control_word, const orvane_driver_tables* tables);

// Outside mode 1, stops the kart when speed plus acceleration would not stay positive.
void apply_source_normal_speed_floor(orvane_driver* driver);

// speed += acceleration (capped at 7.875 pixels per tick), then the motion components along the
// heading. 0; 1 null; 2 fewer than 1024 sine entries.
int orvane_kart_motion_tick(orvane_kart_motion_block* kart, const int32_t* sine, uint64_t count);
