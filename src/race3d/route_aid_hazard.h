// Hazard seek of the route aid: for aid runs that exercise the course actors, the racer is sent
// into them. Each tick the nearest live actor of the requested families ahead of the kart becomes
// the target; the seek steers and regulates speed to meet it, notices when it touched the kart,
// marks it and its neighbours as visited until the next lap and moves on. While it has a target
// its input replaces the route aid's; otherwise the route aid's input passes. An item press can
// be held back until the kart is lined up with the target. Integer only, no allocation.
#pragma once

#include "course3d_actors/actor_events.h"
#include "course3d_actors/actor_world.h"
#include "race3d/cpu_driver.h"
#include "race3d/racer.h"
#include "race3d_state/item_world.h"

#include <cstdint>

constexpr uint32_t ORVANE_MESH_SEEK_ACTORS = 1152;

// Caller-owned and zero-initialised; it resets itself on a new course or a tick that went back.
struct orvane_mesh_time_trial_pilot_seek_state {
    uint64_t visited[ORVANE_MESH_SEEK_ACTORS / 64];  // one bit per actor index
    uint32_t course;
    uint32_t lap;           // the racer's laps when the visited set was last cleared
    uint32_t tick;          // the racer's tick at the last update
    uint32_t target;        // actor index + 1, 0 = none
    uint32_t target_ticks;  // updates spent on the current target
    int32_t aim[3];         // where the kart is steered to
    int32_t last_position[3];
    int32_t previous_height;  // the target's z at the update before
    int16_t output_steering;
    uint16_t output_buttons;
    uint8_t initialised;
    uint8_t output_valid;  // the last update produced its own input
    uint8_t actor_flag;    // the target's first view flag at the last update
    uint8_t item_latch;    // an item press held back
    uint8_t approach_registered;
    uint8_t has_last_position;
    uint8_t target_moved;
    uint8_t descending;  // 0..2
    uint8_t lined_up;
    uint8_t contacts;  // saturating at 255
    uint8_t spare[2];
};

// 1 done (`input` may have been replaced), 0 refused with state and input untouched: a missing
// argument, a racer index above 7 or not below the item world's racer count, or more than 1,152
// live actors. `family_mask` selects families by bit number, 0 every family.
int orvane_mesh_time_trial_pilot_seek_hazard(orvane_mesh_time_trial_pilot_seek_state* state,
                                             const orvane_mesh_racer* racer, uint32_t racer_index,
                                             const orvane_mesh_items* items,
                                             const orvane_mesh_course_actors_config* config,
                                             const orvane_mesh_course_actors* world,
                                             const orvane_mesh_course_actor_events* events, uint32_t family_mask,
                                             orvane_mesh_drive_input* input);
// The item decision after the seek: a press while the kart approaches a target it is not lined
// up with is held back (0) and released (1) on the first call where it is lined up or has none.
uint8_t orvane_mesh_time_trial_pilot_seek_item(orvane_mesh_time_trial_pilot_seek_state* state, uint8_t decision);
