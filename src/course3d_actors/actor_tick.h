// One tick of the actor world: the families move in their fixed order (props, thunderclouds by
// placement order, falling stars, coins, then the own families and the rocks), report what they
// did in the tick's event record, count down the per-racer cooldowns, follow the floor and add
// one to the tick. Works on a private copy; the world and the caller's events change only when
// every step succeeded. Failures write "3D course=%u source actors: %s". Nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "course3d_actors/actor_world.h"

// racers and racer_count (0..8) come together or not at all; the mesh may be absent only when
// the configuration does not follow the floor; events are optional.
int orvane_mesh_course_actors_advance_events_on_course(const orvane_mesh_course_actors_config* config,
                                                       const orvane_mesh* mesh, orvane_mesh_course_actors* world,
                                                       const orvane_mesh_time_trial* racers, uint32_t racer_count,
                                                       orvane_mesh_course_actor_events* events, char* message,
                                                       size_t message_size);
// The same tick on a configuration the caller has validated and not changed since; the world is
// still checked. With `supports` (zeroed by the caller for this configuration and mesh), the
// ground follow keeps the starting supports it finds there for the next ticks.
int orvane_actor_advance_in(const orvane_mesh_course_actors_config& config, const orvane_mesh* mesh,
                            orvane_mesh_course_actors* world, const orvane_mesh_time_trial* racers,
                            uint32_t racer_count, orvane_mesh_course_actor_events* events, char* message,
                            size_t message_size, orvane_actor_ground_supports* supports = nullptr);
// The tick of advance_events_on_course on a world the caller already works on as its own copy
// (kept only when the caller's whole tick succeeds): the world changes in place, with no copy of
// it in and out, and may be left part-way on failure. The events still change only on success.
int orvane_mesh_course_actors_advance_events_in_place(const orvane_mesh_course_actors_config* config,
                                                      const orvane_mesh* mesh, orvane_mesh_course_actors* world,
                                                      const orvane_mesh_time_trial* racers, uint32_t racer_count,
                                                      orvane_mesh_course_actor_events* events, char* message,
                                                      size_t message_size);
// The in-place tick on a configuration the caller has validated (config_valid) in this tick and
// not changed since; the world is still checked.
int orvane_actor_advance_in_place(const orvane_mesh_course_actors_config& config, const orvane_mesh* mesh,
                                  orvane_mesh_course_actors* world, const orvane_mesh_time_trial* racers,
                                  uint32_t racer_count, orvane_mesh_course_actor_events* events, char* message,
                                  size_t message_size);
// The same on a world the checked steps of the caller's committed tick left (its families'
// advances checked what they wrote): the world is not checked again on entry.
int orvane_actor_advance_trusted(const orvane_mesh_course_actors_config& config, const orvane_mesh* mesh,
                                 orvane_mesh_course_actors* world, const orvane_mesh_time_trial* racers,
                                 uint32_t racer_count, orvane_mesh_course_actor_events* events, char* message,
                                 size_t message_size);
int orvane_mesh_course_actors_advance_events(const orvane_mesh_course_actors_config* config,
                                             orvane_mesh_course_actors* world, const orvane_mesh_time_trial* racers,
                                             uint32_t racer_count, orvane_mesh_course_actor_events* events,
                                             char* message, size_t message_size);
int orvane_mesh_course_actors_advance(const orvane_mesh_course_actors_config* config,
                                      orvane_mesh_course_actors* world, char* message, size_t message_size);
