// The timed effects items and course hazards put on the racers of a 3D race: mushroom boosts,
// golden mushroom windows, star, Fantel invisibility, lightning shrink, spin-out with its short
// protection, holds, Ramshot and squid ink; and the kart effect inputs they make each tick. Every
// operation validates the rules and the whole record, works on a copy and writes it back only on
// success; nothing allocates. The `_checked` forms take rules checked once
// (orvane_mesh_item_rules_check) and skip only the rules check.
#pragma once

#include <cstdint>
#include <type_traits>

#include "course3d_format/item_rules.h"
#include "course3d_physics/kart_state.h"

constexpr uint32_t ORVANE_MESH_ITEM_GOLDEN_GRANTS = 64;
constexpr uint32_t ORVANE_MESH_ITEM_STATUS_RACERS = 8;

enum orvane_mesh_item_status_code : uint32_t {
    ORVANE_MESH_ITEM_STATUS_OK = 0,
    ORVANE_MESH_ITEM_STATUS_INVALID = 1,
    ORVANE_MESH_ITEM_STATUS_REFUSED = 2,
    ORVANE_MESH_ITEM_STATUS_NO_GRANT = 3,
};

// The activation types (orvane_mesh_item_status_type) stand in the item table, whose rows name them.

// Damage outcomes.
enum orvane_mesh_item_damage_outcome : uint32_t {
    ORVANE_MESH_ITEM_HIT_IGNORED = 0,
    ORVANE_MESH_ITEM_HIT_BLOCKED = 1,
    ORVANE_MESH_ITEM_HIT_DAMAGED = 2,
};

// Fixed timers of the effects that course actors, Ramshot and squid start.
constexpr uint16_t ORVANE_MESH_ITEM_ACTOR_TICKS = 360;
constexpr uint16_t ORVANE_MESH_ITEM_BULLET_TICKS = 420;
constexpr uint16_t ORVANE_MESH_ITEM_INK_TICKS = 300;

struct orvane_mesh_item_golden_grant {
    uint16_t ticks;  // ticks left, 0 = a free entry
    uint8_t racer;
    uint8_t reserved;
};

struct orvane_mesh_item_racer_status {
    uint16_t boost_left;
    uint16_t golden_left;  // the smallest ticks left of the racer's grants (derived)
    uint16_t star_left;
    uint16_t shrink_left;
    uint16_t spin_left;
    uint16_t recover_left;
    uint16_t fantel_left;
    int16_t hold_left;
    uint16_t bullet_left;
    uint16_t ink_left;
    uint8_t boost_request;  // a boost asked for and not yet started
    uint8_t reserved;
};
static_assert(std::has_unique_object_representations_v<orvane_mesh_item_racer_status>);

struct orvane_mesh_item_status {
    orvane_mesh_item_golden_grant golden_grants[ORVANE_MESH_ITEM_GOLDEN_GRANTS];
    orvane_mesh_item_racer_status racers[ORVANE_MESH_ITEM_STATUS_RACERS];
    uint8_t racer_count;
    uint8_t human_mask;
    uint8_t reserved[2];
};
static_assert(std::has_unique_object_representations_v<orvane_mesh_item_status>);

uint32_t orvane_mesh_item_status_init(orvane_mesh_item_status* status, uint32_t racer_count, uint32_t human_mask);
// 1 when the record passes every check the operations run on it under these rules.
int orvane_mesh_item_status_valid(const orvane_mesh_item_status* status, const orvane_mesh_item_rules* rules);
int orvane_mesh_item_status_valid_checked(const orvane_mesh_item_status* status, const orvane_mesh_item_checked_rules* rules);
uint32_t orvane_mesh_item_status_activate(orvane_mesh_item_status* status, const orvane_mesh_item_rules* rules,
                                          uint32_t racer, uint32_t type);
uint32_t orvane_mesh_item_status_activate_checked(orvane_mesh_item_status* status, const orvane_mesh_item_checked_rules* rules,
                                                  uint32_t racer, uint32_t type);
// A haunting course actor holds the racer for `ticks`; it never grants protection.
uint32_t orvane_mesh_item_status_source_haunt_lock(orvane_mesh_item_status* status, const orvane_mesh_item_rules* rules,
                                                   uint32_t racer, int16_t ticks);
uint32_t orvane_mesh_item_status_source_haunt_lock_checked(orvane_mesh_item_status* status, const orvane_mesh_item_checked_rules* rules,
                                                           uint32_t racer, int16_t ticks);
uint32_t orvane_mesh_item_status_damage(orvane_mesh_item_status* status, const orvane_mesh_item_rules* rules,
                                        uint32_t racer, uint32_t hit, uint32_t* outcome);
uint32_t orvane_mesh_item_status_damage_checked(orvane_mesh_item_status* status, const orvane_mesh_item_checked_rules* rules,
                                                uint32_t racer, uint32_t hit, uint32_t* outcome);
// As damage, but protection after a hit and Fantel do not ignore it.
uint32_t orvane_mesh_item_status_lightning_impact(orvane_mesh_item_status* status, const orvane_mesh_item_rules* rules,
                                                  uint32_t racer, uint32_t hit, uint32_t* outcome);
uint32_t orvane_mesh_item_status_lightning_impact_checked(orvane_mesh_item_status* status, const orvane_mesh_item_checked_rules* rules,
                                                          uint32_t racer, uint32_t hit, uint32_t* outcome);
uint32_t orvane_mesh_item_status_lightning(orvane_mesh_item_status* status, const orvane_mesh_item_rules* rules,
                                           uint32_t user, const uint8_t* affected, uint32_t flag_count,
                                           uint32_t* struck_mask);
uint32_t orvane_mesh_item_status_lightning_checked(orvane_mesh_item_status* status, const orvane_mesh_item_checked_rules* rules,
                                                   uint32_t user, const uint8_t* affected, uint32_t flag_count,
                                                   uint32_t* struck_mask);
uint32_t orvane_mesh_item_status_advance(orvane_mesh_item_status* status, const orvane_mesh_item_rules* rules,
                                         uint32_t* expired_mask);
uint32_t orvane_mesh_item_status_advance_checked(orvane_mesh_item_status* status, const orvane_mesh_item_checked_rules* rules,
                                                 uint32_t* expired_mask);
uint32_t orvane_mesh_item_status_prepare_drive(orvane_mesh_item_status* status, const orvane_mesh_item_rules* rules,
                                               uint32_t racer, uint32_t allow_boost, orvane_mesh_kart_effects* effects);
uint32_t orvane_mesh_item_status_prepare_drive_checked(orvane_mesh_item_status* status, const orvane_mesh_item_checked_rules* rules,
                                                       uint32_t racer, uint32_t allow_boost, orvane_mesh_kart_effects* effects);
// The same on a record just left by a successful prepare_drive call on it (that call checked it,
// and its changes, a spent boost request and the rules' boost ticks, keep it valid): a loop over
// the racers checks the record once.
uint32_t orvane_mesh_item_status_prepare_drive_again(orvane_mesh_item_status* status,
                                                     const orvane_mesh_item_checked_rules* rules, uint32_t racer,
                                                     uint32_t allow_boost, orvane_mesh_kart_effects* effects);
uint32_t orvane_mesh_item_status_clear_transient(orvane_mesh_item_status* status, const orvane_mesh_item_rules* rules,
                                                 uint32_t racer);
uint32_t orvane_mesh_item_status_clear_transient_checked(orvane_mesh_item_status* status, const orvane_mesh_item_checked_rules* rules,
                                                         uint32_t racer);
uint32_t orvane_mesh_item_status_auxiliary_count(const orvane_mesh_item_status* status,
                                                 const orvane_mesh_item_rules* rules, uint32_t* count);
uint32_t orvane_mesh_item_status_auxiliary_count_checked(const orvane_mesh_item_status* status,
                                                         const orvane_mesh_item_checked_rules* rules, uint32_t* count);
