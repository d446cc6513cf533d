// What each racer of a 3D race carries: the held item code and the roulette that spins after an
// item box. The roulette, the weighted draw and the use dispatch are the 2D race's own, so a 3D
// roulette shows, times and draws exactly like a 2D one. Operations never change the inventory
// directly: they fill a proposal that the item world commits once it knows which uses happen.
// Pure, deterministic and allocation-free; every call validates the rules and the inventory (the
// `_checked` forms take rules checked once, orvane_mesh_item_rules_check, and skip only that).
#pragma once

#include <cstdint>
#include <type_traits>

#include "course3d_format/item_rules.h"

constexpr uint32_t ORVANE_MESH_ITEM_MAX_RACERS = 8;

enum orvane_mesh_item_inventory_status : uint32_t {
    ORVANE_MESH_ITEM_INVENTORY_OK = 0,
    ORVANE_MESH_ITEM_INVENTORY_INVALID = 1,
    ORVANE_MESH_ITEM_INVENTORY_INELIGIBLE = 2,
    ORVANE_MESH_ITEM_INVENTORY_STALE = 3,
};

struct orvane_mesh_item_inventory_slot {
    int16_t held;            // 0 nothing, 1 roulette spinning, else the held code
    int16_t shown;           // the face the roulette shows
    int16_t last_drawn;      // the code the roulette last settled on, or the code left after a use
    uint16_t reserved0;      // always 0
    uint32_t spin_step;      // human face counter, 0..42
    uint32_t step_ticks;     // ticks left on the current face, 0..32767
    uint32_t step_index;     // faces a human roulette has moved, 0..27
    uint32_t cpu_countdown;  // ticks left of a CPU roulette, 0..30
    uint8_t prev_use;        // the use button at the previous tick
    uint8_t spinning;        // 1 exactly when held is 1
    uint8_t reserved1[2];
};
static_assert(std::has_unique_object_representations_v<orvane_mesh_item_inventory_slot>);

struct orvane_mesh_item_inventory {
    uint32_t seed;  // the roulette's random state
    orvane_mesh_item_inventory_slot slots[ORVANE_MESH_ITEM_MAX_RACERS];
    uint8_t racer_count;
    uint8_t human_mask;
    uint8_t zero;
    uint8_t reserved;
};
static_assert(std::has_unique_object_representations_v<orvane_mesh_item_inventory>);

struct orvane_mesh_item_inventory_input {
    uint32_t strength_cap;  // passed unchanged to the weighted draw
    uint8_t position;       // race position 1..8
    uint8_t use;            // the use button this tick
    uint8_t may_use;        // a use may be asked for this tick
    uint8_t cpu_use;        // a CPU racer asks to use its item
};

struct orvane_mesh_item_use {
    int16_t code;
    int16_t follow_up;
    uint8_t racer;
    uint8_t mode;      // 0 keep the item, 1 single use, 2 replace by the follow-up code
    uint8_t reserved;  // 1 for ORVANE_GP_ITEM_RESERVED
    uint8_t pad;
};
static_assert(std::has_unique_object_representations_v<orvane_mesh_item_use>);

struct orvane_mesh_item_inventory_proposal {
    orvane_mesh_item_inventory before;
    orvane_mesh_item_inventory after;
    orvane_mesh_item_use uses[ORVANE_MESH_ITEM_MAX_RACERS];
    uint8_t use_count;
    uint8_t pad[3];
};

uint32_t orvane_mesh_item_inventory_init(orvane_mesh_item_inventory* inventory, uint32_t racer_count,
                                         uint32_t human_mask, uint32_t seed);
// 1 when the inventory passes every check the operations run on it.
int orvane_mesh_item_inventory_valid(const orvane_mesh_item_inventory* inventory);
uint32_t orvane_mesh_item_inventory_collect(const orvane_mesh_item_inventory* inventory,
                                            const orvane_mesh_item_rules* rules, uint32_t racer, uint32_t grant,
                                            uint32_t step_seed, orvane_mesh_item_inventory_proposal* out);
uint32_t orvane_mesh_item_inventory_collect_checked(const orvane_mesh_item_inventory* inventory,
                                                    const orvane_mesh_item_checked_rules* rules, uint32_t racer, uint32_t grant,
                                                    uint32_t step_seed, orvane_mesh_item_inventory_proposal* out);
uint32_t orvane_mesh_item_inventory_tick(const orvane_mesh_item_inventory* inventory,
                                         const orvane_mesh_item_rules* rules,
                                         const orvane_mesh_item_inventory_input* inputs, uint32_t input_count,
                                         orvane_mesh_item_inventory_proposal* out);
uint32_t orvane_mesh_item_inventory_tick_checked(const orvane_mesh_item_inventory* inventory,
                                                 const orvane_mesh_item_checked_rules* rules,
                                                 const orvane_mesh_item_inventory_input* inputs, uint32_t input_count,
                                                 orvane_mesh_item_inventory_proposal* out);
uint32_t orvane_mesh_item_inventory_commit(orvane_mesh_item_inventory* inventory,
                                           const orvane_mesh_item_inventory_proposal* proposal,
                                           uint32_t applied_mask);
uint32_t orvane_mesh_item_inventory_hud(const orvane_mesh_item_inventory* inventory, uint32_t racer, int16_t* out);
