// How the race addresses its item actors: one pool index per kind (0..7 a racer's held actor,
// 8..23 the roster's pool entries), the owner of an index, the count of live actors, the
// newest-first order the item tick visits them in, the eviction that keeps at most sixteen
// alive, the copy of a held actor into the pool and the construction of a boost actor.
// Nothing allocates.
#pragma once

#include <cstdint>

#include "gp2d/gp_roster.h"

constexpr uint32_t ORVANE_GP_POOL_INDICES = 24;
constexpr uint32_t ORVANE_GP_ITEM_ACTORS = 88;  // 24 green, 24 red, 24 banana, 16 boost
constexpr uint8_t ORVANE_GP_NO_OWNER = 8;

// Null for an index above 23 or an absent roster.
const orvane_gp_green_shell* orvane_gp_green_actor(const orvane_gp_race_roster* roster, uint32_t index);
const orvane_gp_red_shell* orvane_gp_red_actor(const orvane_gp_race_roster* roster, uint32_t index);
const orvane_gp_banana* orvane_gp_banana_actor(const orvane_gp_race_roster* roster, uint32_t index);
orvane_gp_green_shell* orvane_gp_green_actor_mutable(orvane_gp_race_roster* roster, uint32_t index);
orvane_gp_red_shell* orvane_gp_red_actor_mutable(orvane_gp_race_roster* roster, uint32_t index);
orvane_gp_banana* orvane_gp_banana_actor_mutable(orvane_gp_race_roster* roster, uint32_t index);

// Racer 0..7, or 8 for an invalid index or absent roster.
uint8_t orvane_gp_green_actor_owner(const orvane_gp_race_roster* roster, uint32_t index);
uint8_t orvane_gp_red_actor_owner(const orvane_gp_race_roster* roster, uint32_t index);
uint8_t orvane_gp_banana_actor_owner(const orvane_gp_race_roster* roster, uint32_t index);

// Active actors among the 88 (0 for an absent roster).
uint32_t orvane_gp_item_pool_count(const orvane_gp_race_roster* roster);

// The active actors of one kind, newest first (equal stamps keep index order); returns how
// many were written into out.
uint32_t orvane_gp_green_actor_order(const orvane_gp_race_roster* roster, uint8_t out[ORVANE_GP_POOL_INDICES]);
uint32_t orvane_gp_red_actor_order(const orvane_gp_race_roster* roster, uint8_t out[ORVANE_GP_POOL_INDICES]);
uint32_t orvane_gp_banana_actor_order(const orvane_gp_race_roster* roster, uint8_t out[ORVANE_GP_POOL_INDICES]);

// Evicts the oldest actors until at most 15 are active.
void orvane_gp_item_pool_reserve(orvane_gp_race_roster* roster);

// Copies the racer's active held actor into the first free pool entry of its kind.
void orvane_gp_item_pool_retain_green(orvane_gp_race_roster* roster, uint8_t racer);
void orvane_gp_item_pool_retain_red(orvane_gp_race_roster* roster, uint8_t racer);
void orvane_gp_item_pool_retain_banana(orvane_gp_race_roster* roster, uint8_t racer);

// Reserves, advances the item sequence counter and, for nonzero ticks and a free slot, makes a
// mushroom boost actor stamped with the new value, which is returned (0 for an absent roster).
uint32_t orvane_gp_item_pool_construct_mushroom(orvane_gp_race_roster* roster, uint8_t racer, uint16_t ticks,
                                                uint8_t golden);
