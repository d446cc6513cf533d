// The 3D item rules record (decoded from a MIR1 section) and its validity rule, which every item
// operation of the 3D engine runs before it trusts a field.
#pragma once

#include <cstdint>

#include "pack/gp_item.h"
#include "pack/item_table.h"

constexpr uint32_t ORVANE_MESH_ITEM_RULE_WORDS = 48;
constexpr uint32_t ORVANE_MESH_ITEM_FACES = 10;
constexpr uint32_t ORVANE_MESH_ITEM_STEPS = 27;
constexpr uint32_t ORVANE_MESH_ITEM_ODDS_TABLES = 8;
constexpr uint32_t ORVANE_MESH_ITEM_ODDS_ENTRIES = 16;

// Index of each rule word in orvane_mesh_item_rules::rules.
enum orvane_mesh_item_rule : uint32_t {
    ORVANE_MESH_ITEM_ACTOR_LIMIT,
    ORVANE_MESH_ITEM_ITEM_RADIUS,
    ORVANE_MESH_ITEM_ACTOR_LIFETIME,
    ORVANE_MESH_ITEM_OWNER_IMMUNITY,
    ORVANE_MESH_ITEM_USE_COOLDOWN,
    ORVANE_MESH_ITEM_TRAIL_DISTANCE,
    ORVANE_MESH_ITEM_ATTACH_HEIGHT,
    ORVANE_MESH_ITEM_ORBIT_RADIUS,
    ORVANE_MESH_ITEM_ORBIT_RATE,
    ORVANE_MESH_ITEM_DEPLOY_TICKS_0,
    ORVANE_MESH_ITEM_DEPLOY_TICKS_1,
    ORVANE_MESH_ITEM_DEPLOY_TICKS_2,
    ORVANE_MESH_ITEM_HOMING_MAX_SPEED,
    ORVANE_MESH_ITEM_THROW_SPEED_BONUS,
    ORVANE_MESH_ITEM_HOMING_ACCEL,
    ORVANE_MESH_ITEM_BOUNCE_RESTITUTION,
    ORVANE_MESH_ITEM_BOUNCE_LIMIT,
    ORVANE_MESH_ITEM_HOMING_TURN_RATE,
    ORVANE_MESH_ITEM_HOMING_DIRECT_RANGE,
    ORVANE_MESH_ITEM_SUPPORT_REACH,
    ORVANE_MESH_ITEM_SUPPORT_REACH_SHORT,
    ORVANE_MESH_ITEM_STRAIGHT_TICKS,
    ORVANE_MESH_ITEM_LONG_PHASE_TICKS,
    ORVANE_MESH_ITEM_SHORT_PHASE_TICKS,
    ORVANE_MESH_ITEM_TOSS_SPEED,
    ORVANE_MESH_ITEM_TOSS_LIFT,
    ORVANE_MESH_ITEM_GRAVITY,
    ORVANE_MESH_ITEM_SPIN_TICKS,
    ORVANE_MESH_ITEM_RECOVER_TICKS,
    ORVANE_MESH_ITEM_HIT_PUSH_BLEND,
    ORVANE_MESH_ITEM_HIT_PUSH_SPEED,
    ORVANE_MESH_ITEM_BOOST_TICKS,
    ORVANE_MESH_ITEM_BOOST_ACCEL,
    ORVANE_MESH_ITEM_BOOST_SPEED_SCALE,
    ORVANE_MESH_ITEM_GOLDEN_TICKS,
    ORVANE_MESH_ITEM_STAR_TICKS_PLAYER,
    ORVANE_MESH_ITEM_STAR_TICKS_CPU,
    ORVANE_MESH_ITEM_STAR_ACCEL,
    ORVANE_MESH_ITEM_STAR_SPEED_SCALE,
    ORVANE_MESH_ITEM_SHRINK_TICKS,
    ORVANE_MESH_ITEM_SLOW_SPEED_FACTOR,
    ORVANE_MESH_ITEM_SHRINK_SECOND_FACTOR,
    ORVANE_MESH_ITEM_FANTEL_TICKS,
    ORVANE_MESH_ITEM_HOLD_TICKS,
    ORVANE_MESH_ITEM_CPU_DECISION_TICKS,
    ORVANE_MESH_ITEM_CPU_HOLD_TICKS,
    ORVANE_MESH_ITEM_AIM_RANGE,
    ORVANE_MESH_ITEM_REAR_RANGE,
};

struct orvane_mesh_item_rules {
    uint32_t profile;
    uint32_t revision;
    uint32_t rules[ORVANE_MESH_ITEM_RULE_WORDS];
    uint16_t roulette_faces[ORVANE_MESH_ITEM_FACES];
    int16_t roulette_steps[ORVANE_MESH_ITEM_STEPS];
    orvane_gp_item_odds_entry player_odds[ORVANE_MESH_ITEM_ODDS_TABLES][ORVANE_MESH_ITEM_ODDS_ENTRIES];
    orvane_gp_item_odds_entry cpu_odds[ORVANE_MESH_ITEM_ODDS_TABLES][ORVANE_MESH_ITEM_ODDS_ENTRIES];
};

int orvane_mesh_item_rules_valid(const orvane_mesh_item_rules* rules);

// Rules checked once by orvane_mesh_item_rules_check, for a caller that runs many item operations
// over the same rules: the operations' `_checked` forms take it and skip the rules check the plain
// forms make on every call. The rules must not change while it is in use; check them again after.
struct orvane_mesh_item_checked_rules {
    const orvane_mesh_item_rules* rules;
};
// 1 with `out` naming the rules when they are valid; else 0 with `out` naming none.
int orvane_mesh_item_rules_check(const orvane_mesh_item_rules* rules, orvane_mesh_item_checked_rules* out);

// The item codes of the 3D engine are the item table's; ORVANE_GP_ITEM_NONE exists nowhere.
constexpr uint16_t ORVANE_MESH_ITEM_CODE_FIRST = ORVANE_ITEM_CODE_FIRST;
constexpr uint16_t ORVANE_MESH_ITEM_CODE_LAST = ORVANE_ITEM_CODE_LAST;
constexpr uint16_t ORVANE_MESH_ITEM_CODE_NONE = ORVANE_GP_ITEM_NONE;
constexpr uint16_t ORVANE_MESH_ITEM_CODE_RESERVED = ORVANE_GP_ITEM_RESERVED;

// A code's row of the item table as the 3D engine reads it.
struct orvane_mesh_item_code_info {
    uint16_t code;
    uint8_t exists;
    uint8_t held;        // a racer may hold it
    uint8_t face;        // the roulette may show it
    uint8_t drawn;       // an odds entry may name it
    uint8_t use;         // orvane_mesh_item_use_kind
    uint8_t reserved;    // flagged in the use event
    uint16_t follow_up;  // held after a use that becomes another code, else 0
    uint8_t actors;      // item actors one use puts into the world (a golden window counts as one)
    uint8_t owner;       // orvane_mesh_item_effect_owner
    int8_t status_type;  // the status activation type of the use, -1 none
};

// 1 with the row of a code FIRST..LAST (NONE included, with exists 0); 0 for any other code or a
// null output, which is left untouched.
int orvane_mesh_item_code_info_of(uint16_t code, orvane_mesh_item_code_info* out);
// 1 when the code is a 3D item code with that property; 0 for every other value.
int orvane_mesh_item_code_held(uint16_t code);
int orvane_mesh_item_code_face(uint16_t code);
int orvane_mesh_item_code_drawn(uint16_t code);
