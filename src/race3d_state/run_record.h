// The race3d_state module: the run record of one racer on a 3D course and the report of its last
// move (this header), and the item pieces of 3D races, transactional and allocation-free: held items
// and roulettes (`item_inventory`), timed effects (`item_status`), item boxes (`item_boxes`), homing
// (`item_homing`), the course tables as a mesh (`course_tables`) and the item world (`item_world`).
//
// The run record of one racer on a 3D course and the report of its last move. Plain records,
// copied whole by value; the race, the Time Trial and the course actors read them.
#pragma once

#include "course3d_physics/kart_state.h"

#include <cstdint>
#include <type_traits>

enum orvane_mesh_run_phase : uint32_t {
    orvane_mesh_phase_countdown = 0,
    orvane_mesh_phase_racing = 1,
    orvane_mesh_phase_finished = 2,
};

constexpr uint32_t orvane_mesh_countdown_ticks = 180;

struct orvane_mesh_time_trial {
    orvane_mesh_kart_state kart;  // hold_ticks is the respawn freeze counter
    uint32_t tick;                // calls of the move since set-up
    uint32_t run_ticks;           // ticks spent racing
    uint32_t phase;
    uint32_t countdown;
    uint32_t laps;
    int32_t checkpoint;  // CPNT row, -1 in Battle
    uint32_t stage;
    int32_t recovery_point;  // RESP row, -1 = the grid slot
    uint32_t hazard_grace;
    uint32_t finish_ticks;
    int32_t previous_position[3];
    uint8_t lap_armed;
    uint8_t reserved[3];
};
// Equal records are equal bytes: run records are compared and hashed as bytes.
static_assert(std::has_unique_object_representations_v<orvane_mesh_time_trial>);

// The kart tick's 14 event bytes (7 the hazard push, 13 the hazard reaction kind), then what the
// racer adds.
struct orvane_mesh_tick_report {
    orvane_mesh_kart_events events;
    uint8_t reserved0[2];
    int32_t finish_fraction;  // Q2.30 along the move, -1 = none
    uint8_t moved;
    uint8_t may_touch;
    uint8_t reserved1[2];
};
static_assert(sizeof(orvane_mesh_tick_report) == 24);
static_assert(std::has_unique_object_representations_v<orvane_mesh_tick_report>);
