// Driver art effects: the affine scaling animations of the kart sprite (grow-back after a
// lightning shrink, squash after a crush and its recovery, stretch), requested by race events
// and advanced once per tick on the driver's affine block.
#pragma once

#include <cstdint>

#include "pack/gp_rules.h"
#include "pack/track_effect_assets.h"
#include "pack/driver.h"

// Affine animation kinds.
constexpr uint8_t ORVANE_AFFINE_ROSTER = 1;
constexpr uint8_t ORVANE_AFFINE_GROW = 4;
constexpr uint8_t ORVANE_AFFINE_SQUASH = 5;
constexpr uint8_t ORVANE_AFFINE_SQUASH_RECOVERY = 6;
constexpr uint8_t ORVANE_AFFINE_STRETCH = 7;

// Starts the animation of a kind (the Time Trial's rules: a grow-back waits while a roster,
// grow, squash or recovery animation runs). 1 started; 0 no table set, or refused; -1 a missing
// block, a pending kind other than 5, or a missing or invalid table entry.
int orvane_driver_affine_request(orvane_driver_affine_block* block, const orvane_driver_affine_tables* tables,
                                 uint8_t kind);

// One tick of the running animation. 1 when a stretch finished its first row (the race then
// queues sound 133), 0 otherwise or without a table set, -1 a missing block or an invalid
// table or state.
int orvane_driver_affine_tick(orvane_driver_affine_block* block, const orvane_driver_affine_tables* tables);

// ---- Recovery effect, art motion, finish animation, finish camera, lava smoke ----

constexpr uint32_t ORVANE_EFFECT_PUFFS = 4;

// One smoke or recovery puff; age 0 is a free slot.
struct orvane_effect_puff {
    int8_t x;
    int8_t y;
    uint8_t age;
};

// The recovery effect the presentation draws while the official carries a kart (sparkles) or
// while it waits (puffs); held in the race record.
struct orvane_recovery_fx_state {
    orvane_effect_puff puffs[ORVANE_EFFECT_PUFFS];
    uint16_t puff_timer;
    uint8_t puff_delay;
    uint8_t sparkle_counter;  // 0, or 1 to 12 while sparkling
    uint8_t sparkle_trigger;
    uint8_t visible;
};

// Lava smoke of a kart that touched lava; the race sets timer 181 on the touch.
struct orvane_lava_smoke_state {
    orvane_effect_puff puffs[ORVANE_EFFECT_PUFFS];
    uint8_t timer;
    uint8_t puff_delay;
    uint8_t visible;
};

// Wheel periods by integer speed in pixels per tick (15 for faster), and the race session's
// update-rate bytes (3 or 7) by racer.
struct orvane_driver_art_motion_table {
    uint16_t wheel_periods[16];
    uint8_t update_rates[16];
};

// The recovery effect word: bits 0 to 3 the kind; kind 12 keeps its stage in bits 4 to 8 and
// its countdown in bits 9 to 15; bit 8 is a flag the clears keep outside kind 12.
constexpr uint16_t ORVANE_RECOVERY_FX_DONE = 3;
constexpr uint16_t ORVANE_RECOVERY_FX_WATER = 11;
constexpr uint16_t ORVANE_RECOVERY_FX_CARRY = 12;
constexpr uint16_t ORVANE_RECOVERY_FX_ICE = 13;
constexpr uint16_t ORVANE_RECOVERY_FX_PUFFING = 14;
constexpr int ORVANE_RECOVERY_FX_CARRY_ENDED = 1;
constexpr int ORVANE_RECOVERY_FX_PUFF_STARTED = 2;

// Sets the effect word for a kind (3, 11 to 14); 1, or 0 for invalid rules, a missing argument
// or another kind (nothing changes). allowed lets kind 14 start puffing.
int orvane_recovery_fx_request(orvane_recovery_fx_state* state, const orvane_recovery_fx_asset* rules,
                               uint16_t* effect_word, uint16_t kind, int allowed);

// One tick: event bits (carry ended, puff started), or -1 for invalid rules or arguments or a
// carry stage above 2.
int orvane_recovery_fx_tick(orvane_recovery_fx_state* state, const orvane_recovery_fx_asset* rules,
                            uint16_t* effect_word, uint16_t forward_flags, uint16_t* palette_requests, uint32_t clock,
                            uint8_t visible, int not_retired);

// The motion table of a course's driver art: its speed spans and refresh masks.
orvane_driver_art_motion_table orvane_driver_art_motion_table_of(const orvane_driver_art& art);

// The wheel and bob of the kart body (the driver's art fields), once a tick.
void orvane_driver_art_motion_step(orvane_driver* driver, const orvane_driver_art_motion_table* table,
                                   int32_t speed_q16, uint32_t steering_state_flags, uint16_t forward_flags,
                                   uint8_t last_material, uint16_t palette_requests, uint32_t clock);

// The race session's copy: other racers update their cell bob only on their rate's ticks, and
// the wheel waits while the racer skips or bit 6 of the race stage byte is set.
void orvane_gp_driver_art_motion_step(orvane_driver* driver, const orvane_driver_art_motion_table* table,
                                      int32_t speed_q16, uint32_t steering_state_flags, uint16_t forward_flags,
                                      uint8_t last_material, uint16_t palette_requests, uint32_t clock,
                                      uint8_t racer_phase, uint32_t racer_index, int is_player, uint8_t race_stage,
                                      int skip);

// Starts a racer's finish animation: 1 started, 0 already running (low nibble 2) or no table,
// -1 missing bytes or an invalid table.
int orvane_finish_animation_request(uint8_t* state, uint8_t* timer, uint8_t* flags,
                                    const orvane_finish_schedule* table);
// One tick of a running finish animation. The row index lives where the contact animation keeps
// its step (state bits 4-7, timer bit 0) and the ticks left in timer bits 1-7. The frame byte
// takes the current row's pose, then the row's ticks count down; a row that has run out moves
// to its next row, and the row that ends the schedule (next 255) holds its pose. 1 stepped; 0 not running (low nibble not 2) or no table;
// -1 missing bytes, an invalid table or a row index past the table.
int orvane_finish_animation_tick(uint8_t* state, uint8_t* timer, uint8_t* frame, const orvane_finish_schedule* table);

// The finish camera's view: a position, an angle and an offset turned by it.
struct orvane_finish_camera_view {
    int32_t x;
    int32_t y;
    int16_t angle;
    int32_t u;
    int32_t v;
};

// x = view x + (u C + v S) / 2, y = view y + (u S - v C) / 2 on the 1,024-entry sine table.
void orvane_finish_camera_position(int32_t* out_x, int32_t* out_y, const orvane_finish_camera_view* view,
                                   const int32_t* sine);

// Ages the puffs and, while the smoke timer runs, starts one on each elapsed delay; 1 when a
// puff started (the race then queues its sound), else 0.
int orvane_lava_smoke_tick_eligible(orvane_lava_smoke_state* state, uint32_t clock, uint8_t visible);
