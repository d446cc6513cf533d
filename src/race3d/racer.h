// One racer on a 3D mesh course: set-up on a start slot, the per-tick move (countdown, respawn
// freeze, recover button, falls, course hazards), the publication that counts gates, laps and the
// finish and registers recovery points, and the respawn. Every operation works on a copy and
// writes the racer back only on success; nothing allocates.
#pragma once

#include "course3d_format/course_3d.h"
#include "course3d_format/kart_rules.h"
#include "course3d_physics/kart_state.h"
#include "course3d_physics/mesh.h"
#include "race3d_state/course_tables.h"
#include "race3d_state/run_record.h"

#include <cstddef>
#include <cstdint>

// Mode bits of a racer: 1 Grand Prix, 2 Time Trial, 4 Quick race, 8 Versus, 16 Battle.
constexpr uint32_t orvane_mesh_racer_battle = 16;

struct orvane_mesh_course_actors_config;
struct orvane_mesh_course_actors;
struct orvane_mesh_items;
struct orvane_mesh_items_config;

struct orvane_mesh_racer {
    const orvane_course_3d* course;       // not owned
    const orvane_mesh_kart_rules* rules;  // not owned
    int32_t fall_height;                  // Q16.16 on the vertical axis
    int32_t grid;                         // GRID row of the start slot
    uint32_t mode;
    orvane_mesh_time_trial run;
    const orvane_mesh* collision_mesh;  // null = the course's own tables
    // Whether the course declares source actors, found once by the init (2 yes, 1 no); 0 on a
    // record made otherwise, whose ticks look it up each time.
    uint8_t actors_declared;
    // The actor configuration a committed tick of this racer found valid (null: none yet): later
    // ticks with the same configuration, which the caller owns and does not change during a race,
    // take that check as made.
    const orvane_mesh_course_actors_config* actors_config_checked;
    // The item and actor worlds a committed racing tick of this racer left after checking them
    // (its entry checks, or trusted ones before it), with the item configuration it checked and
    // the ticks of racer, item world and actor world it left: the next tick on these same
    // records, still at those ticks, takes them as checked. Null: none yet.
    const orvane_mesh_items* items_checked;
    const orvane_mesh_items_config* items_config_checked;
    const orvane_mesh_course_actors* actors_checked;
    uint32_t checked_ticks[3];
};

int orvane_mesh_racer_init(orvane_mesh_racer* out, const orvane_course_3d* course, const orvane_mesh_kart_rules* rules,
                           int32_t grid, uint32_t mode, char* message, size_t message_size);
int orvane_mesh_racer_move_effects(orvane_mesh_racer* racer, uint32_t input, const orvane_mesh_kart_effects* effects,
                                   orvane_mesh_tick_report* report, char* message, size_t message_size);
// The same move for a racer whose rules the caller has already checked in this tick.
int orvane_mesh_racer_move_effects_checked(orvane_mesh_racer* racer, uint32_t input,
                                           const orvane_mesh_kart_effects* effects, orvane_mesh_tick_report* report,
                                           char* message, size_t message_size);
int orvane_mesh_racer_move(orvane_mesh_racer* racer, uint32_t input, orvane_mesh_tick_report* report, char* message,
                           size_t message_size);
int orvane_mesh_racer_publish(orvane_mesh_racer* racer, orvane_mesh_tick_report* report, char* message,
                              size_t message_size);
int orvane_mesh_racer_respawn(orvane_mesh_racer* racer, char* message, size_t message_size);
// The heading (Q2.30) a start or recovery quaternion (x, y, z, w) faces.
void orvane_mesh_racer_heading(const int32_t quaternion[4], int32_t out[3]);
// 1 when the course's gates form a well-formed lap, with the start/finish gate.
int orvane_mesh_racer_ordered_gates(const orvane_course_3d* course, uint32_t* start_gate);
