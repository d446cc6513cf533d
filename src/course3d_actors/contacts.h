// Kart-actor contacts of one race tick: every racing kart against every touchable obstacle, in
// placement order (largest first), with the family's reaction (knock-out, rebound, bump, strong
// hit, crush, lightning, haunt, teepee ride), the racers' item status, the haunting ghosts and
// the teepees ticked, and the tick's event fields. Works on copies of the world, item status,
// run records and events and commits all four only when every step succeeded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "course3d_actors/actor_world.h"
#include "race3d_state/item_world.h"
#include "race3d_state/run_record.h"

// 1 resolved and committed; 0 with nothing changed and one line "3D course=%u source actors: %s"
// (crush and rebound failures of a crushing block carry their own "3D Dolmar crush: %s" line).
// The owner is the race's item configuration.
int orvane_mesh_course_actors_resolve(const orvane_mesh_course_actors_config* config,
                                      orvane_mesh_course_actors* world, orvane_mesh_items* items,
                                      const orvane_mesh_items_config* owner, orvane_mesh_time_trial* racers,
                                      uint32_t racer_count, orvane_mesh_course_actor_events* events, char* message,
                                      size_t message_size);
// The same resolution on a world the caller already works on as its own copy (kept only when the
// caller's whole tick succeeds): the world, the item status, the run records and the events
// change in place, with no copy in and out, and may be left part-way on failure.
// The configuration and the world are ones the caller has validated and only its tick has
// changed since (a racing tick's advance checks both first), so neither is checked again.
int orvane_mesh_course_actors_resolve_in_place(const orvane_mesh_course_actors_config* config,
                                               orvane_mesh_course_actors* world, orvane_mesh_items* items,
                                               const orvane_mesh_items_config* owner, orvane_mesh_time_trial* racers,
                                               uint32_t racer_count, orvane_mesh_course_actor_events* events,
                                               char* message, size_t message_size);
// The resolution on a world the caller has validated since its last change (the configuration and
// the world are not checked again; every other input is).
int resolve_checked(const orvane_mesh_course_actors_config* config, orvane_mesh_course_actors* world,
                    orvane_mesh_items* items, const orvane_mesh_items_config* owner, orvane_mesh_time_trial* racers,
                    uint32_t racer_count, orvane_mesh_course_actor_events* events, char* message,
                    size_t message_size);
// resolve_checked with the owner's item rules checked once by the caller (`rules` from
// orvane_mesh_item_rules_check of owner->item_rules, unchanged since): a race's ticks check the
// rules once rather than every tick. Rules that name other rules are checked as usual.
int resolve_checked(const orvane_mesh_course_actors_config* config, orvane_mesh_course_actors* world,
                    orvane_mesh_items* items, const orvane_mesh_items_config* owner, orvane_mesh_time_trial* racers,
                    uint32_t racer_count, orvane_mesh_course_actor_events* events, char* message,
                    size_t message_size, const orvane_mesh_item_checked_rules* rules);

// The base game's 16-bit heading of a Q2.30 forward vector (x f, y g), by a 16-step vectoring
// rotation.
uint16_t orvane_actor_source_heading(int32_t f, int32_t g);
// A Q16.16 m/s velocity component as 8.8 source pixels per tick for m metres per source unit.
int16_t orvane_actor_source_velocity(int32_t v, int32_t m);
