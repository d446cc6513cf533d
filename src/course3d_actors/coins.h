// Coins on 3D courses: the MCR1 coin rules (kind 105), the coin placements a course declares on
// its objects, the per-race coin state, the per-tick coin turn (losses from the item system's
// outcomes, collection by sweeping through a coin's box), the speed cap and the state's hash.
#pragma once

#include <cstddef>
#include <cstdint>

#include "course3d_format/course_3d.h"
#include "course3d_format/kart_rules.h"
#include "course3d_physics/kart_state.h"
#include "race3d_state/item_world.h"
#include "race3d_state/run_record.h"

constexpr uint32_t ORVANE_MESH_COIN_RULES_KIND = 105;
constexpr uint32_t ORVANE_MESH_COIN_RULES_SIZE = 452;
constexpr uint32_t ORVANE_MESH_COIN_PLACEMENTS = 64;
constexpr uint32_t ORVANE_MESH_COIN_RACERS = 8;
constexpr uint32_t ORVANE_MESH_COIN_LOSS_KINDS = 5;
constexpr uint32_t ORVANE_MESH_COIN_ROWS = 10;  // rows 0-4 strike before collection, 5-9 after
constexpr uint32_t ORVANE_MESH_COIN_MAX_OUTCOMES = 1024;

struct orvane_mesh_coin_placement {
    int32_t coin_id;  // placements sharing an id are one coin
    uint32_t object;  // OBJS row
    uint32_t model_id;
    int32_t position[3];     // Q16.16
    int32_t half_extent[3];  // Q16.16, 1 to 0x100000
};

struct orvane_mesh_course_coins_config {
    uint32_t course_id;
    uint32_t enabled;
    uint32_t rules_id;
    uint32_t revision;
    uint32_t mode_mask;
    uint32_t cap;
    uint32_t initial;
    uint32_t placement_count;
    int32_t ratio[100];  // Q16.16 speed ratio by coins held
    uint8_t loss[ORVANE_MESH_COIN_LOSS_KINDS];
    orvane_mesh_coin_placement placements[ORVANE_MESH_COIN_PLACEMENTS];
};

struct orvane_mesh_course_coins_state {
    uint64_t available;  // bit i: placement i not yet collected
    uint8_t enabled;
    uint8_t coins[ORVANE_MESH_COIN_RACERS];
    uint8_t lock[ORVANE_MESH_COIN_RACERS];   // ticks before loss kind 2 may strike again
    int32_t scale[ORVANE_MESH_COIN_RACERS];  // body scale at the previous turn
};

struct orvane_mesh_coin_turn_result {
    uint64_t picked[ORVANE_MESH_COIN_RACERS];
    uint8_t before[ORVANE_MESH_COIN_RACERS];
    uint8_t after[ORVANE_MESH_COIN_RACERS];
    uint8_t lost[ORVANE_MESH_COIN_RACERS];
    uint8_t causes[ORVANE_MESH_COIN_RACERS];  // bit k: loss kind k struck
};

// One entry of the item system's outcome list as the coin turn reads it.
struct orvane_mesh_coin_outcome {
    uint8_t kind;    // 0 to 13
    uint8_t source;  // racer
    uint8_t target;  // racer, or 255 for none
};

// What the coin turn reads of the item system's tick; the caller fills it from the item worlds
// before and after the tick, the item tick report and the outcome list.
struct orvane_mesh_coin_item_tick {
    uint32_t racers_before;  // racer count of the item world before the tick
    uint32_t racers_after;   // and after it
    uint32_t failed;         // 1 when either item world carries a failure
    uint8_t first_mask;      // the report's first racer mask
    uint8_t second_mask;     // the report's second racer mask
    uint8_t excluded_mask;   // the report's exclusion masks, combined
    uint8_t marker_mask;     // racers whose item markers allow coin pick-up and the clock loss
    uint16_t source_lock_clock[ORVANE_MESH_COIN_RACERS];
    const orvane_mesh_coin_outcome* outcomes;
    uint32_t outcome_count;
};

// Fills the coin turn's view of one item tick from the item world before and after it and the
// tick's item events (kind, source racer, target racer), which become the outcome list written
// to `outcomes` (room for 1,024). The item world keeps no loss or exclusion masks and no source
// lock clocks, so those stay 0, and every racer's markers allow pick-up. 1 filled; 0 for a
// missing argument or more events than the list holds.
int orvane_mesh_coin_item_tick_fill(const orvane_mesh_items* before, const orvane_mesh_items* after,
                                    const orvane_mesh_item_events* events, orvane_mesh_coin_outcome* outcomes,
                                    orvane_mesh_coin_item_tick* out);

int orvane_mesh_course_coins_config_open(const orvane_course_3d* course, orvane_mesh_course_coins_config* out,
                                         char* message, size_t message_size);
int orvane_mesh_course_coins_config_valid(const orvane_mesh_course_coins_config* config);
int orvane_mesh_course_coins_init(const orvane_mesh_course_coins_config* config, orvane_mesh_course_coins_state* out);
int orvane_mesh_course_coins_valid(const orvane_mesh_course_coins_config* config,
                                   const orvane_mesh_course_coins_state* state);
int orvane_mesh_course_coins_advance(const orvane_mesh_course_coins_config* config,
                                     orvane_mesh_course_coins_state* state);
int orvane_mesh_course_coins_effect(const orvane_mesh_course_coins_config* config,
                                    const orvane_mesh_course_coins_state* state, uint32_t mode_bit, uint32_t racer,
                                    orvane_mesh_kart_effects* effects);
int orvane_mesh_course_coin_turn(const orvane_mesh_course_coins_config* config, orvane_mesh_course_coins_state* state,
                                 uint32_t mode_bit, const orvane_mesh_kart_rules* rules, const int32_t* body_scales,
                                 const orvane_mesh_time_trial* before, const orvane_mesh_time_trial* after,
                                 uint32_t racer_count, const orvane_mesh_coin_item_tick* items,
                                 uint8_t locked_loss_mask, orvane_mesh_coin_turn_result* out, char* message,
                                 size_t message_size);
int orvane_mesh_course_coins_resolve(const orvane_mesh_course_coins_config* config,
                                     orvane_mesh_course_coins_state* state, uint32_t mode_bit,
                                     const orvane_mesh_kart_rules* rules, const int32_t* body_scales,
                                     const orvane_mesh_time_trial* before, const orvane_mesh_time_trial* after,
                                     uint32_t racer_count, uint8_t collect_mask,
                                     const uint8_t rows[ORVANE_MESH_COIN_ROWS][ORVANE_MESH_COIN_RACERS],
                                     orvane_mesh_coin_turn_result* out, char* message, size_t message_size);
uint64_t orvane_mesh_course_coins_hash(const orvane_mesh_course_coins_state* state, uint64_t hash);
