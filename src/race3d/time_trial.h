// The 3D Time Trial: one racer alone on a mesh course, optionally with the course's item world
// and actor world. Its run record serialises to 176 bytes (44 little-endian words) that replays
// and ghosts store and whose FNV-1a 64 hash is the per-tick state checksum. The three tick
// variants are transactional: they work on copies and commit racer, worlds and outputs together
// only when every step succeeded. Nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "course3d_actors/actor_events.h"
#include "course3d_actors/actor_world.h"
#include "race3d/racer.h"
#include "race3d_state/item_world.h"

constexpr uint32_t ORVANE_MESH_TIME_TRIAL_STATE_WORDS = 44;
constexpr uint32_t ORVANE_MESH_TIME_TRIAL_STATE_SIZE = 176;
// The first 14 bytes of the racer's tick report: the kart's event flags.
constexpr uint32_t ORVANE_MESH_TIME_TRIAL_PUBLICATION = 14;

// 1 with the 44 words written to `out` (capacity in bytes, at least 176), 0 refused.
int orvane_mesh_time_trial_state_write(const orvane_mesh_time_trial* run, uint32_t* out, size_t capacity);
// 1 with `out` replaced by the record the 176 bytes describe, 0 refused (`out` untouched). Kart
// fields that are not serialised come back zero.
int orvane_mesh_time_trial_state_read(orvane_mesh_time_trial* out, const void* state, size_t size);
// FNV-1a 64 over the 176 serialised bytes; 0 for a null record.
uint64_t orvane_mesh_time_trial_checksum(const orvane_mesh_time_trial* run);

// orvane_mesh_racer_init in Time Trial mode (2).
int orvane_mesh_time_trial_init(orvane_mesh_racer* out, const orvane_course_3d* course,
                                const orvane_mesh_kart_rules* rules, int32_t grid, char* message,
                                size_t message_size);

// Statuses are orvane_mesh_status codes: 0 committed, 1 invalid, 2 a world the course declares
// was not supplied, 3 the item world's budget, or the racer move's, publish's or hold's code. With
// the item world, a committed racing tick writes its item events from the start of the block and
// their count, and leaves the rest of the block unwritten; a tick outside racing clears it.
int orvane_mesh_time_trial_tick(orvane_mesh_racer* racer, uint32_t input, uint8_t publication[14], char* message,
                                size_t message_size);
int orvane_mesh_time_trial_tick_items(orvane_mesh_racer* racer, orvane_mesh_items* items,
                                      const orvane_mesh_items_config* config, uint32_t input,
                                      const uint8_t item_input[4], uint8_t publication[14],
                                      orvane_mesh_item_events* item_events, char* message, size_t message_size);
int orvane_mesh_time_trial_tick_actors(orvane_mesh_racer* racer, orvane_mesh_items* items,
                                       const orvane_mesh_items_config* config, orvane_mesh_course_actors* actors,
                                       const orvane_mesh_course_actors_config* actors_config, uint32_t input,
                                       const uint8_t item_input[4], uint8_t publication[14],
                                       orvane_mesh_item_events* item_events,
                                       orvane_mesh_course_actor_events* actor_events, char* message,
                                       size_t message_size);

// 1 when the course's own properties name actor rules, coin rules or sky motion; 0 also when its
// metadata cannot be read.
int orvane_mesh_time_trial_declares_actors(const orvane_course_3d* course);
// 1 when the item world and its configuration are this racer's one-racer Time Trial world: the
// racer's course, rules and mesh, mode 2, one local racer, not mid-tick, valid rules, and a top
// speed whose boosted and star products stay within 2^40.
int orvane_mesh_time_trial_items_valid(const orvane_mesh_racer* racer, const orvane_mesh_items* items,
                                       const orvane_mesh_items_config* config);
// 1 when the kart's top speed times each of the item rules' two speed scales stays within 2^40.
int orvane_mesh_item_speeds_fit(const orvane_mesh_kart_rules* kart, const orvane_mesh_item_rules* items);
// 1 when the actor world was initialised from this configuration: the same identity word and
// family counts, and a sky and coin state the configuration accepts.
int orvane_mesh_course_actors_match(const orvane_mesh_course_actors* world,
                                    const orvane_mesh_course_actors_config* config);
// The same match on a configuration the caller has validated (config_valid) and not changed
// since: the counts, and the sky and coin states against it.
int orvane_mesh_course_actors_match_checked(const orvane_mesh_course_actors* world,
                                            const orvane_mesh_course_actors_config* config);
