// Biting plants that catch karts: a racing kart that drives onto one of the course's capture
// surfaces beside a plant that can bite is taken into a capture, pulled to the mouth over 33
// ticks, held, and launched on the 92nd tick after its admission with the course's forward and
// upward launch speeds. Failures write "3D course=%u capture: %s" and change nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "course3d_actors/actor_world.h"
#include "course3d_format/course_3d.h"
#include "course3d_format/item_rules.h"
#include "course3d_format/kart_rules.h"
#include "race3d_state/item_status.h"
#include "race3d_state/run_record.h"

constexpr uint32_t ORVANE_MESH_CAPTURE_TICKS = 92;

// Admission of all racers for this tick; racers whose skip-mask bit is set are not caught and
// lose their capture. 1 done, 0 failed.
int orvane_mesh_course_capture_admit(const orvane_mesh_course_actors_config* config,
                                     orvane_mesh_course_actors* world, const orvane_course_3d* course,
                                     const orvane_mesh_kart_rules* kart_rules,
                                     const orvane_mesh_item_rules* item_rules,
                                     const orvane_mesh_item_status* status, const orvane_mesh_time_trial* racers,
                                     uint32_t racer_count, uint8_t skip_mask, orvane_mesh_course_actor_events* events,
                                     char* message, size_t message_size);

// The capture's move of racer `racer` for this tick. *held is 1 when the racer stays held and
// skips its own kart tick; the report then carries no kart events.
int orvane_mesh_course_capture_move(const orvane_mesh_course_actors_config* config,
                                    orvane_mesh_course_actors* world, uint32_t racer,
                                    orvane_mesh_time_trial* record, uint32_t input,
                                    orvane_mesh_tick_report* kart_events, uint32_t* held,
                                    orvane_mesh_course_actor_events* events, char* message, size_t message_size);
