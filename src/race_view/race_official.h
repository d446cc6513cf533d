// The race official Cirrel: fishes a fallen kart out and sets it back on the road, shows the
// wrong-way warning and waves the finish flag. A small integer state machine that both 2D races
// embed and tick once per race tick; renderers only read its position, visibility, art and
// scale. Every call leaves the record and the words it was given untouched when it fails.
#pragma once

#include <cstdint>
#include <span>

#include "pack/gp_rules.h"

// Zeroed with the race that embeds it (phase 0, not visible); it has no initialiser of its own.
struct orvane_gp_cirrel {
    int16_t cirrel_x;         // screen x of the sprite anchor in the 240-wide view; -128 when parked
    int16_t cirrel_y;         // -128 when parked
    uint16_t cirrel_visible;  // bit 0
    uint16_t cirrel_wait;     // ticks before the pending script step runs
    uint16_t cirrel_finish_turn;
    uint16_t cirrel_inverse_q8;  // inverse scale during the finish: 256 normal, 128 double size
    uint16_t cirrel_warning_turn;
    uint16_t cirrel_cleared_requests;  // request bits the caller clears after this tick
    uint32_t cirrel_counter;           // descent countdown, hover tick counter
    uint8_t cirrel_art_bank;           // art frame 15 to 28; 0 before the first use
    uint8_t cirrel_flags;              // 0x02: the motion routine was just started
    uint8_t cirrel_phase;              // 0 to 9
    uint8_t cirrel_retrieval_effect_started;
    uint8_t cirrel_drop_started;
    uint8_t cirrel_coin_loss_kind;  // 2 on the tick the kart is set back down
    int32_t cirrel_exit_velocity;   // 16.16, upward while flying away
    uint32_t cirrel_callback;       // motion routine 0 to 7
    uint32_t cirrel_script;         // script step 3 to 10 when the wait has run out
};

constexpr uint32_t ORVANE_CIRREL_HOVER_STEPS = 16;

struct orvane_gp_cirrel_hover_step {
    int32_t dx;
    int32_t dy;
};

// The course's hover path: a hover step reads entry (counter >> 3) & 15.
struct orvane_gp_cirrel_hover_path {
    orvane_gp_cirrel_hover_step steps[ORVANE_CIRREL_HOVER_STEPS];
};

// Fills the path from the course's 32 little-endian start values (dx, dy pairs); 0 for absent
// arguments.
int orvane_gp_cirrel_hover_path_read(const uint8_t* start_values, orvane_gp_cirrel_hover_path* out);

// Request bits of the driver's recovery request word.
constexpr uint16_t ORVANE_CIRREL_REQUEST_FINISH = 0x4000;
constexpr uint16_t ORVANE_CIRREL_REQUEST_WRONG_WAY = 0x1000;
constexpr uint16_t ORVANE_CIRREL_REQUEST_WRONG_WAY_ENDED = 0x0800;
constexpr uint16_t ORVANE_CIRREL_REQUEST_APPROACH = 0x0400;
constexpr uint16_t ORVANE_CIRREL_REQUEST_CALL_OFF = 0x0200;
constexpr uint16_t ORVANE_CIRREL_REQUEST_DROP = 0x0040;
constexpr uint16_t ORVANE_CIRREL_REQUEST_PICK_UP = 0x0020;
constexpr uint16_t ORVANE_CIRREL_REQUEST_PICK_UP_AT_HOVER = 0x0010;
// Bits no recovery call accepts; the finish bit must be consumed first.
constexpr uint16_t ORVANE_CIRREL_REQUEST_ERRORS = 0xE18F;

// Calls return 1 on success and -1 on failure unless stated.

// Starts the finish flag when the word has the finish bit. Without rules only that bit is
// cleared; invalid rules fail.
int orvane_gp_finish_cirrel_consume(orvane_gp_cirrel* cirrel, uint16_t* word,
                                    const orvane_gp_finish_cirrel_rules* rules);
// One tick of the finish flag (phase 9 only).
int orvane_gp_finish_cirrel_tick(orvane_gp_cirrel* cirrel, const orvane_gp_finish_cirrel_rules* rules,
                                 const orvane_gp_cirrel_hover_path* hover_path, const int32_t* sine);
// Takes at most one rescue request and starts the matching phase; starts the warning.
int orvane_gp_recovery_cirrel_consume(orvane_gp_cirrel* cirrel, uint16_t* word, uint32_t driver_flags);
// One tick of phases 0 to 8 (returns at once in phase 9). kart_y is 140 minus the integer part
// of the recovery height; height is the driver's 16.16 lift height, effect_state the race's
// recovery effect word.
int orvane_gp_recovery_cirrel_tick(orvane_gp_cirrel* cirrel, uint16_t* word, uint32_t driver_flags, int16_t kart_y,
                                   int32_t* height, uint16_t* effect_state,
                                   const orvane_gp_cirrel_hover_path* hover_path, const int32_t* sine);

// The base game's state value of the phase, for snapshots; 0 for an absent record.
uint16_t orvane_gp_cirrel_source_state(const orvane_gp_cirrel* cirrel);
// Q8 sprite scale, 256 normal size; 0 for an absent record.
uint16_t orvane_gp_cirrel_scale(const orvane_gp_cirrel* cirrel);
// Pack image id (kind 15) of an art bank, taken modulo 256; 0 for none.
uint32_t orvane_gp_cirrel_image(uint32_t art_bank);

// Height of the start-signal official at a race tick: 1 with out written, 0 when none shows,
// -1 for a tick outside 1471 to 2629 (2749 for the hit continuation) or an absent pointer.
int orvane_gp_start_cirrel_y(uint32_t tick, const orvane_gp_cirrel_hover_path* hover_path, const int32_t* sine,
                             int32_t* out_y);
int orvane_gp_start_cirrel_y_hit_continuation(uint32_t tick, const orvane_gp_cirrel_hover_path* hover_path,
                                              const int32_t* sine, int32_t* out_y);

// One sprite in the base console's attribute form.
struct orvane_gp_cirrel_sprite_piece {
    uint8_t y;
    uint8_t attr0_high;
    uint8_t x_low;
    uint8_t attr1_high;
    uint16_t attr2;
};

struct orvane_gp_cirrel_sprite_record {
    uint8_t pose;  // art bank - 19
    uint8_t piece_count;
    orvane_gp_cirrel_sprite_piece pieces[3];
    int16_t affine[4];  // 261, 0, 0, 261: a scale of 256/261
};

// The rescue pose as sprite attributes from a layout of a 16-bit piece count and 6-byte pieces
// (two 8x32, then one 32x32). 1 filled, or 1 with out zero when the official does not show;
// 0 for absent arguments, an art bank other than 19 or 20, or another layout.
int orvane_gp_recovery_cirrel_record(const orvane_gp_cirrel* cirrel, std::span<const uint8_t> layout,
                                     orvane_gp_cirrel_sprite_record* out);
